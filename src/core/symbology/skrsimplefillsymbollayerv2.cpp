/*
 * Draws polygons with one brush and one outline pen, and converts these settings to and from
 * property maps and SLD. Both startRender() and renderPolygon() go through preparePaint(), which
 * keeps brushes, pens and raw pixel values for the normal and the selected state in mPaint and
 * reuses them while their inputs stay the same. For polygons without rings or offset,
 * renderPolygon() first tries drawSmallPolygon(), which writes pixels straight into the target
 * image; what that refuses goes to the painter. A change to the brush or pen must therefore be
 * made for both routes. create() and properties() share one set of keys.
 */
#include "skrsimplefillsymbollayerv2.h"

#include <QLocale>
#include <QPainter>

#include <climits>
#include <cmath>
#include <limits>

#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"

namespace
{
  //! A vertex of a small polygon in 1/64 of a pixel (left uninitialised in arrays, unlike QPointF).
  struct Vertex
  {
    double px;
    double py;
    double x() const { return px; }
    double y() const { return py; }
    bool operator!=( const Vertex &other ) const { return px != other.px || py != other.py; }
  };

  //! \a v to the nearest 1/64, halves away from zero as std::round(), without a library call.
  inline double toSubpixel( double v )
  {
    const double s = v * 64;
    // The cast truncates towards zero, so adding half with the sign of s rounds to nearest: 1.01
    // gives 64.64, then 65.14, then 65 / 64 = 1.015625. The limit keeps s inside the range of
    // qint64 and small enough for a double to still hold halves. Larger values and NaN fail the
    // comparison and take std::round().
    if ( std::abs( s ) < 4.0e15 )
      return static_cast<double>( static_cast<qint64>( s + ( s >= 0 ? 0.5 : -0.5 ) ) ) / 64;
    return std::round( s ) / 64;
  }
}

SkrSimpleFillSymbolLayerV2::SkrSimpleFillSymbolLayerV2( const QColor &color, Qt::BrushStyle style, const QColor &borderColor,
    Qt::PenStyle borderStyle, double borderWidth )
  : mBrushStyle( style )
  , mBorderColor( borderColor )
  , mBorderStyle( borderStyle )
  , mBorderWidth( borderWidth )
{
  mColor = color;
}

SkrSymbolLayerV2 *SkrSimpleFillSymbolLayerV2::create( const SkrStringMap &props )
{
  // The caller gets a bare pointer to a new layer. Keys that are absent, and colours or numbers
  // that do not decode, leave the constructor's defaults in place.
  SkrSimpleFillSymbolLayerV2 *l = new SkrSimpleFillSymbolLayerV2();
  if ( props.contains( QStringLiteral( "color" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color" ) ) );
    if ( c.isValid() )
      l->setColor( c );
  }
  if ( props.contains( QStringLiteral( "style" ) ) )
    l->setBrushStyle( SkrSymbolLayerV2Utils::decodeBrushStyle( props.value( QStringLiteral( "style" ) ) ) );
  if ( props.contains( QStringLiteral( "color_border" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color_border" ) ) );
    if ( c.isValid() )
      l->setBorderColor( c );
  }
  if ( props.contains( QStringLiteral( "style_border" ) ) )
    l->setBorderStyle( SkrSymbolLayerV2Utils::decodePenStyle( props.value( QStringLiteral( "style_border" ) ) ) );
  bool ok = false;
  // No contains() test is needed here: the empty string returned for a missing key does not parse,
  // so ok becomes false. The angle below relies on the same.
  const double w = props.value( QStringLiteral( "width_border" ) ).toDouble( &ok );
  if ( ok && std::isfinite( w ) && w >= 0 )
    l->setBorderWidth( w );
  if ( props.contains( QStringLiteral( "offset" ) ) )
    l->setOffset( SkrSymbolLayerV2Utils::decodePoint( props.value( QStringLiteral( "offset" ) ) ) );
  const double angle = props.value( QStringLiteral( "angle" ) ).toDouble( &ok );
  if ( ok && std::isfinite( angle ) )
    l->setAngle( angle );
  return l;
}

void SkrSimpleFillSymbolLayerV2::startRender( SkrSymbolV2RenderContext &context )
{
  // Forces a rebuild at the start of a pass, even when the values that preparePaint() compares are
  // unchanged.
  mPaint.valid = false;
  preparePaint( context, context.outputLineWidth( mBorderWidth ) );
}

void SkrSimpleFillSymbolLayerV2::stopRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
}

void SkrSimpleFillSymbolLayerV2::preparePaint( SkrSymbolV2RenderContext &context, double borderWidthPixels )
{
  const QColor selection = SkrSymbolV2RenderContext::selectionColor();
  const double alpha = context.alpha();
  // Each value that the code below reads from the layer or the context has to be compared here, or
  // a change to it would go on drawing with old pens and brushes. NaN differs from itself, so two
  // NaN widths are matched explicitly; otherwise such a layer would rebuild for every polygon.
  if ( mPaint.valid && mPaint.color == mColor && mPaint.borderColor == mBorderColor && mPaint.selectionColor == selection
       && mPaint.brushStyle == mBrushStyle && mPaint.borderStyle == mBorderStyle && mPaint.angle == mAngle && mPaint.alpha == alpha
       && ( mPaint.borderWidthPixels == borderWidthPixels || ( std::isnan( borderWidthPixels ) && std::isnan( mPaint.borderWidthPixels ) ) ) )
    return;

  mPaint.valid = true;
  mPaint.color = mColor;
  mPaint.borderColor = mBorderColor;
  mPaint.selectionColor = selection;
  mPaint.brushStyle = mBrushStyle;
  mPaint.borderStyle = mBorderStyle;
  mPaint.angle = mAngle;
  mPaint.alpha = alpha;
  mPaint.borderWidthPixels = borderWidthPixels;

  // The loop switches the context's selected flag because drawColor() is asked once for each
  // state. The caller's value is put back after the loop.
  const bool selected = context.selected();
  for ( bool sel : { false, true } )
  {
    context.setSelected( sel );
    // A selected polygon is filled solid whatever its pattern, but one without a fill stays
    // without.
    QBrush brush( context.drawColor( mColor ), sel && mBrushStyle != Qt::NoBrush ? Qt::SolidPattern : mBrushStyle );
    if ( mAngle != 0 && mBrushStyle != Qt::SolidPattern && mBrushStyle != Qt::NoBrush )
      brush.setTransform( QTransform().rotate( mAngle ) );
    // The outline keeps its own colour when selected.
    QPen pen( sel ? mBorderColor : context.drawColor( mBorderColor ) );
    pen.setStyle( mBorderStyle );
    // A width that is zero, negative or not finite becomes 0, which Qt draws as a one-pixel line
    // at any scale.
    pen.setWidthF( std::isfinite( borderWidthPixels ) && borderWidthPixels > 0 ? borderWidthPixels : 0 );
    pen.setJoinStyle( Qt::BevelJoin );
    ( sel ? mPaint.selectedBrush : mPaint.brush ) = brush;
    ( sel ? mPaint.selectedPen : mPaint.pen ) = pen;

    // Direct drawing knows plain fills and single-pixel opaque solid outlines; with those
    // the painter draws every pixel once.
    const int i = sel ? 1 : 0;
    const bool fillOk = brush.style() == Qt::NoBrush || brush.style() == Qt::SolidPattern;
    const bool outlineOk = pen.style() == Qt::NoPen || ( pen.style() == Qt::SolidLine && pen.widthF() <= 1.0 && pen.color().alpha() == 255 );
    // A fully transparent solid fill still allows direct drawing; it just leaves nothing to blend.
    mPaint.drawFill[i] = brush.style() == Qt::SolidPattern && brush.color().alpha() > 0;
    mPaint.drawOutline[i] = pen.style() == Qt::SolidLine;
    mPaint.pixel[i][0] = qPremultiply( brush.color().rgba() );
    // The painter covers a pixel with a line thinner than one in proportion to its width.
    const int coverage = pen.widthF() > 0 && pen.widthF() < 1 ? static_cast<int>( 256 * pen.widthF() ) : 256;
    const quint32 premultiplied = qPremultiply( pen.color().rgba() );
    // Scales all four premultiplied channels by coverage / 256, two at a time: red and blue in the
    // first half, alpha and green in the second, with masks dropping what spills into the
    // neighbouring channel. A width of 0.5 gives a coverage of 128, so opaque black 0xff000000
    // becomes 0x7f000000. Width 0 counts as full coverage.
    mPaint.pixel[i][1] = coverage >= 256 ? premultiplied
                         : ( ( ( premultiplied & 0xff00ff ) * coverage >> 8 ) & 0xff00ff ) | ( ( ( ( premultiplied >> 8 ) & 0xff00ff ) * coverage ) & 0xff00ff00 );
    mPaint.direct[i] = fillOk && outlineOk;
  }
  context.setSelected( selected );
}

void SkrSimpleFillSymbolLayerV2::renderPolygon( const QPolygonF &points, QList<QPolygonF> *rings, SkrSymbolV2RenderContext &context )
{
  QPainter *p = context.renderContext().painter();
  if ( !p || points.size() < 3 )
    return;

  // Repeated for each polygon because the layer's settings or the context may have changed since
  // startRender(). When nothing did, this costs only the comparison.
  preparePaint( context, context.outputLineWidth( mBorderWidth ) );
  const bool selected = context.selected();
  p->setBrush( selected ? mPaint.selectedBrush : mPaint.brush );
  p->setPen( selected ? mPaint.selectedPen : mPaint.pen );

  if ( mOffset.isNull() )
  {
    // Direct drawing handles a single ring only, so a polygon with holes goes to the painter. A
    // false result means that nothing has been drawn yet, and the painter then draws the whole
    // polygon.
    if ( ( !rings || rings->isEmpty() ) && mPaint.direct[selected ? 1 : 0] && drawSmallPolygon( p, points, selected ) )
      return;
    drawPolygon( p, points, rings );
    return;
  }
  // The offset goes through the same conversion to output units as the border width.
  const QPointF shift( context.outputLineWidth( mOffset.x() ), context.outputLineWidth( mOffset.y() ) );
  const QPolygonF moved = points.translated( shift );
  if ( !rings )
  {
    drawPolygon( p, moved, nullptr );
    return;
  }
  // The rings are shifted in a copy, so the caller's list stays as it was.
  QList<QPolygonF> movedRings;
  for ( const QPolygonF &ring : qAsConst( *rings ) )
    movedRings << ring.translated( shift );
  drawPolygon( p, moved, &movedRings );
}

// Returns true when the polygon is dealt with, including when it lies outside the image, and false
// when the painter has to draw it. Every refusal comes before the first pixel is written; keep it
// so, or the painter would draw over a half-finished polygon and blend translucent pixels twice.
bool SkrSimpleFillSymbolLayerV2::drawSmallPolygon( QPainter *p, const QPolygonF &points, bool selected ) const
{
  // Beyond these the painter's own set-up costs little next to the drawing.
  constexpr int MAX_POINTS = 64;
  constexpr double MAX_SIZE = 48;

  // With antialiasing, only polygons within a couple of pixels: at that size the blur of
  // the edges shows no more than the pixels themselves, and costs far more.
  constexpr double MAX_ANTIALIASED_SIZE = 2;

  const int n = points.size();
  if ( n < 3 || n > MAX_POINTS )
    return false;
  const double maxSize = p->testRenderHint( QPainter::Antialiasing ) ? MAX_ANTIALIASED_SIZE : MAX_SIZE;
  double dx = 0, dy = 0;
  QImage *image = directTarget( p, dx, dy );
  if ( !image )
    return false;

  // The extra element leaves room for the closing vertex added to a ring of MAX_POINTS points.
  Vertex pts[MAX_POINTS + 1];
  // Starting from the opposite extremes lets the first vertex replace all four bounds.
  double xmin = std::numeric_limits<double>::max(), xmax = -xmin, ymin = xmin, ymax = -xmin;
  for ( int i = 0; i < n; ++i )
  {
    // The painter works in 1/64 of a pixel; so does this, for the same pixels at the edges.
    const QPointF &pt = points.at( i );
    pts[i] = Vertex { toSubpixel( pt.x() + dx ), toSubpixel( pt.y() + dy ) };
    xmin = std::min( xmin, pts[i].x() );
    xmax = std::max( xmax, pts[i].x() );
    ymin = std::min( ymin, pts[i].y() );
    ymax = std::max( ymax, pts[i].y() );
  }
  if ( !( xmax - xmin <= maxSize ) || !( ymax - ymin <= maxSize ) )
    return false;
  const int width = image->width();
  const int height = image->height();
  // The margin of two pixels keeps polygons that only touch the border of the image. True rather
  // than false spares the painter the work of drawing something invisible.
  if ( xmax < -2 || ymax < -2 || xmin > width + 2 || ymin > height + 2 )
    return true;  // nothing of it shows

  // The ring is drawn closed.
  int count = n;
  if ( pts[n - 1] != pts[0] )
    pts[count++] = pts[0];

  const int sel = selected ? 1 : 0;
  uchar *bits = image->bits();
  const qsizetype stride = image->bytesPerLine();
  // Format_RGB32 expects its unused top byte to be 0xff, so that byte is set again after each
  // blend. For other formats the mask is 0 and changes nothing.
  const quint32 opaque = image->format() == QImage::Format_RGB32 ? 0xff000000u : 0u;

  // The fill comes first so that the outline lies on top of it.
  if ( mPaint.drawFill[sel] )
  {
    const quint32 src = mPaint.pixel[sel][0];
    const quint32 srcAlpha = qAlpha( src );
    // Rows whose pixel centres lie within the polygon's height.
    const int rowFirst = std::max( 0, static_cast<int>( std::ceil( ymin - 0.5 ) ) );
    // With ymin 2.25 and ymax 5.75 the rows are 2 to 5, whose centres run from 2.5 to 5.5.
    // Clamping to the image keeps the row pointer below inside the buffer.
    const int rowLast = std::min( height - 1, static_cast<int>( std::floor( ymax - 0.5 ) ) );
    double cross[MAX_POINTS + 1];
    for ( int row = rowFirst; row <= rowLast; ++row )
    {
      const double yc = row + 0.5;
      int nc = 0;
      for ( int i = 1; i < count; ++i )
      {
        const Vertex &a = pts[i - 1];
        const Vertex &b = pts[i];
        // Counting one end as inclusive makes a vertex exactly on the row centre count once where
        // the ring passes through it. Horizontal edges never pass the test, so the division below
        // cannot be by zero. As the ring is closed, the crossings come in pairs.
        if ( ( a.y() <= yc ) != ( b.y() <= yc ) )
        {
          const double x = a.x() + ( yc - a.y() ) * ( b.x() - a.x() ) / ( b.y() - a.y() );
          // Insertion sort: larger crossings move up one place until x fits, which keeps cross
          // ascending for the pairing below.
          int k = nc++;
          for ( ; k > 0 && cross[k - 1] > x; --k )
            cross[k] = cross[k - 1];
          cross[k] = x;
        }
      }
      quint32 *line = reinterpret_cast<quint32 *>( bits + row * stride );
      // Taking the crossings in pairs fills by the even-odd rule, so an area that the ring covers
      // twice stays empty.
      for ( int k = 0; k + 1 < nc; k += 2 )
      {
        // Pixels whose centre x + 0.5 lies in [ cross[k], cross[k + 1] ).
        const int first = std::max( 0, static_cast<int>( std::ceil( cross[k] - 0.5 ) ) );
        // Crossings at 1.5 and 4.5 give pixels 1 to 3. A neighbour starting at 4.5 begins with
        // pixel 4, so polygons sharing an edge neither overlap nor leave a gap there.
        const int last = std::min( width - 1, static_cast<int>( std::ceil( cross[k + 1] - 0.5 ) ) - 1 );
        for ( int x = first; x <= last; ++x )
        {
          blendPixel( line + x, src, srcAlpha );
          line[x] |= opaque;
        }
      }
    }
  }

  if ( mPaint.drawOutline[sel] )
  {
    const quint32 src = mPaint.pixel[sel][1];
    const quint32 srcAlpha = qAlpha( src );
    // Where one segment ends the next begins: each pixel is blended once.
    int firstX = INT_MIN, firstY = INT_MIN, lastX = INT_MIN, lastY = INT_MIN;
    auto plot = [&]( int x, int y )
    {
      // A pixel is compared only with the last one plotted and with the very first one, which is
      // where joints between segments and the closing of the ring repeat pixels.
      if ( x == lastX && y == lastY )
        return;
      if ( firstX == INT_MIN )
      {
        firstX = x;
        firstY = y;
      }
      else if ( x == firstX && y == firstY )
        return;
      // Remembered before the bounds test, so pixels outside the image count in these comparisons
      // too.
      lastX = x;
      lastY = y;
      if ( x >= 0 && y >= 0 && x < width && y < height )
      {
        quint32 *pixel = reinterpret_cast<quint32 *>( bits + y * stride ) + x;
        blendPixel( pixel, src, srcAlpha );
        *pixel |= opaque;
      }
    };
    for ( int i = 1; i < count; ++i )
    {
      const Vertex &a = pts[i - 1];
      const Vertex &b = pts[i];
      const double ddx = b.x() - a.x();
      const double ddy = b.y() - a.y();
      // A pixel in each column (or row) the segment crosses, from its start to its end, at
      // the segment's height (or place) there.
      const bool alongX = std::abs( ddx ) >= std::abs( ddy );
      const double from = alongX ? a.x() : a.y();
      const double to = alongX ? b.x() : b.y();
      const double lo = std::min( from, to );
      const double hi = std::max( from, to );
      // Stepping along the longer axis keeps the slope between -1 and 1, so the line has no gaps.
      // When ddx is 0 in the first case, ddy is 0 as well and the segment is a single point; in
      // the second case ddy cannot be 0.
      const double slope = alongX ? ( ddx != 0 ? ddy / ddx : 0 ) : ddx / ddy;
      const int first = static_cast<int>( std::floor( from ) );
      const int last = static_cast<int>( std::floor( to ) );
      // Walking from start to end, even backwards, lets the segment finish near where the next one
      // begins, which the repeat test in plot() depends on.
      const int step = last >= first ? 1 : -1;
      for ( int k = first;; k += step )
      {
        // Samples at the pixel centre but never beyond the segment's ends. From 2.8 to 5.3 the
        // positions are 2.8, 3.5, 4.5 and 5.3; unclamped, a steep corner could be drawn past its
        // vertex.
        const double c = std::min( std::max( k + 0.5, lo ), hi );
        const double other = alongX ? a.y() + ( c - a.x() ) * slope : a.x() + ( c - a.y() ) * slope;
        const int o = static_cast<int>( std::floor( other ) );
        if ( alongX )
          plot( k, o );
        else
          plot( o, k );
        // Tested after plotting, so a segment within a single pixel still draws that pixel.
        if ( k == last )
          break;
      }
    }
  }
  return true;
}

SkrStringMap SkrSimpleFillSymbolLayerV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "color" )] = SkrSymbolLayerV2Utils::encodeColor( mColor );
  map[QStringLiteral( "style" )] = SkrSymbolLayerV2Utils::encodeBrushStyle( mBrushStyle );
  map[QStringLiteral( "color_border" )] = SkrSymbolLayerV2Utils::encodeColor( mBorderColor );
  map[QStringLiteral( "style_border" )] = SkrSymbolLayerV2Utils::encodePenStyle( mBorderStyle );
  // The shortest form that reads back as the same double, so saving and loading does not alter the
  // width.
  map[QStringLiteral( "width_border" )] = QString::number( mBorderWidth, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "offset" )] = SkrSymbolLayerV2Utils::encodePoint( mOffset );
  map[QStringLiteral( "angle" )] = QString::number( mAngle, 'g', QLocale::FloatingPointShortest );
  return map;
}

SkrSymbolLayerV2 *SkrSimpleFillSymbolLayerV2::clone() const
{
  // The constructor takes only five of the settings; offset, angle and the common properties must
  // be copied separately. A new member needs a line here too.
  SkrSimpleFillSymbolLayerV2 *l = new SkrSimpleFillSymbolLayerV2( mColor, mBrushStyle, mBorderColor, mBorderStyle, mBorderWidth );
  l->setOffset( mOffset );
  l->setAngle( mAngle );
  copyCommonProperties( l );
  return l;
}

void SkrSimpleFillSymbolLayerV2::toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  Q_UNUSED( props )
  if ( mBrushStyle == Qt::NoBrush && mBorderStyle == Qt::NoPen )
    return;
  QDomElement symbolizer = doc.createElement( QStringLiteral( "se:PolygonSymbolizer" ) );
  element.appendChild( symbolizer );
  // The calls follow the order in which Symbology Encoding lists these elements: fill, stroke,
  // displacement. The angle is not passed on.
  SkrSymbolLayerV2Utils::fillToSld( doc, symbolizer, mBrushStyle, mColor );
  SkrSymbolLayerV2Utils::lineToSld( doc, symbolizer, mBorderStyle, mBorderColor, mBorderWidth );
  SkrSymbolLayerV2Utils::createDisplacementElement( doc, symbolizer, mOffset );
}

SkrSymbolLayerV2 *SkrSimpleFillSymbolLayerV2::createFromSld( QDomElement &element )
{
  Qt::BrushStyle brushStyle = Qt::SolidPattern;
  QColor color( 128, 128, 128 );
  Qt::PenStyle borderStyle = Qt::SolidLine;
  QColor borderColor( 0, 0, 0 );
  double borderWidth = 0;
  const bool hasFill = SkrSymbolLayerV2Utils::fillFromSld( element, brushStyle, color );
  const bool hasStroke = SkrSymbolLayerV2Utils::lineFromSld( element, borderStyle, borderColor, borderWidth );
  // Either a fill or a stroke alone is enough for a layer. With neither, the result is null, which
  // callers have to check for.
  if ( !hasFill && !hasStroke )
  {
    SkrLogger::warning( QStringLiteral( "SLD: a polygon symbolizer without fill and stroke was skipped" ) );
    return nullptr;
  }
  SkrSimpleFillSymbolLayerV2 *l = new SkrSimpleFillSymbolLayerV2( color, brushStyle, borderColor, borderStyle, borderWidth );
  QPointF offset;
  if ( SkrSymbolLayerV2Utils::displacementFromSldElement( element, offset ) )
    l->setOffset( offset );
  return l;
}
