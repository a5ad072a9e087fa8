/*
 * Draws a named shape, filled or made of lines, at a point, and converts its settings to and from
 * a property map and SLD. prepareShape() turns the name into geometry within -1 to 1, which
 * drawShape() scales, turns and moves into place. Where canUseImage() allows it, renderPoint()
 * draws the shape once into a stamp, one kept for plain and one for selected markers, and copies
 * that to the following points. When the painter's image can be written directly, rememberDirect()
 * records the circumstances, and directStillFits() lets later points skip the preparation while
 * these hold. startRender() and stopRender() discard both stamps and record.
 */
#include "skrsimplemarkersymbollayerv2.h"

#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <cmath>

#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"

SkrSimpleMarkerSymbolLayerV2::SkrSimpleMarkerSymbolLayerV2( const QString &name, const QColor &color, const QColor &borderColor,
    double size, double angle )
  : mName( name )
  , mBorderColor( borderColor )
{
  mColor = color;
  mSize = size;
  mAngle = angle;
}

// Numbers that are missing, unparsable or not finite keep their defaults, as do negative sizes and
// outline widths. The name is taken unchecked: an unknown one is kept, written back by
// properties() and drawn as a circle.
SkrSymbolLayerV2 *SkrSimpleMarkerSymbolLayerV2::create( const SkrStringMap &props )
{
  SkrSimpleMarkerSymbolLayerV2 *m = new SkrSimpleMarkerSymbolLayerV2();
  if ( props.contains( QStringLiteral( "name" ) ) )
    m->setName( props.value( QStringLiteral( "name" ) ) );
  if ( props.contains( QStringLiteral( "color" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color" ) ) );
    if ( c.isValid() )
      m->setColor( c );
  }
  if ( props.contains( QStringLiteral( "color_border" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color_border" ) ) );
    if ( c.isValid() )
      m->setBorderColor( c );
  }
  bool ok = false;
  double v = props.value( QStringLiteral( "size" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) && v >= 0 )
    m->setSize( v );
  v = props.value( QStringLiteral( "angle" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) )
    m->setAngle( v );
  v = props.value( QStringLiteral( "outline_width" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) && v >= 0 )
    m->setOutlineWidth( v );
  if ( props.contains( QStringLiteral( "offset" ) ) )
    m->setOffset( SkrSymbolLayerV2Utils::decodePoint( props.value( QStringLiteral( "offset" ) ) ) );
  return m;
}

// createFromSld() replaces a name not listed here with a circle, so a shape added to
// prepareShape() has to be added here as well.
QStringList SkrSimpleMarkerSymbolLayerV2::availableNames()
{
  return QStringList() << QStringLiteral( "square" ) << QStringLiteral( "rectangle" ) << QStringLiteral( "diamond" )
         << QStringLiteral( "pentagon" ) << QStringLiteral( "triangle" ) << QStringLiteral( "equilateral_triangle" )
         << QStringLiteral( "star" ) << QStringLiteral( "regular_star" ) << QStringLiteral( "arrow" )
         << QStringLiteral( "filled_arrowhead" ) << QStringLiteral( "circle" ) << QStringLiteral( "cross" )
         << QStringLiteral( "x" ) << QStringLiteral( "line" ) << QStringLiteral( "arrowhead" );
}

// Sets exactly one of three forms: a closed polygon, an open path with mFilled false, or the
// circle flag with both geometries empty. stamp() relies on that emptiness to recognise the
// circle. Names that clear mFilled must also be listed in isOutlineShape(), or SLD export and
// import would treat their colours differently from the drawing.
void SkrSimpleMarkerSymbolLayerV2::prepareShape()
{
  mPolygon.clear();
  mPath = QPainterPath();
  mFilled = true;
  mCircle = false;
  mPrepared = true;

  // Corners run clockwise from the top, because y grows downwards and the cosine is negated. For a
  // pentagon, corner 0 is (0, -1) and corner 1, at 72 degrees, is about (0.95, -0.31).
  auto regular = []( int corners, double radius, double startDeg )
  {
    QPolygonF poly;
    for ( int i = 0; i < corners; ++i )
    {
      const double a = ( startDeg + 360.0 * i / corners ) * M_PI / 180.0;
      poly << QPointF( radius * std::sin( a ), -radius * std::cos( a ) );
    }
    return poly;
  };
  // Tips and notches alternate, so five corners give ten points 36 degrees apart. With an inner
  // radius of 0.4, point 0 is the tip (0, -1) and point 1 the notch at about (0.24, -0.32).
  auto star = []( int corners, double outer, double inner )
  {
    QPolygonF poly;
    for ( int i = 0; i < corners * 2; ++i )
    {
      const double a = ( 180.0 * i / corners ) * M_PI / 180.0;
      const double r = i % 2 == 0 ? outer : inner;
      poly << QPointF( r * std::sin( a ), -r * std::cos( a ) );
    }
    return poly;
  };

  if ( mName == QLatin1String( "square" ) || mName == QLatin1String( "rectangle" ) )
    mPolygon = QPolygonF( QRectF( QPointF( -1, -1 ), QPointF( 1, 1 ) ) );
  else if ( mName == QLatin1String( "diamond" ) )
    mPolygon << QPointF( -1, 0 ) << QPointF( 0, 1 ) << QPointF( 1, 0 ) << QPointF( 0, -1 );
  else if ( mName == QLatin1String( "pentagon" ) )
    mPolygon = regular( 5, 1.0, 0 );
  else if ( mName == QLatin1String( "triangle" ) )
    mPolygon << QPointF( -1, 1 ) << QPointF( 1, 1 ) << QPointF( 0, -1 );
  else if ( mName == QLatin1String( "equilateral_triangle" ) )
    mPolygon = regular( 3, 1.0, 0 );
  else if ( mName == QLatin1String( "star" ) )
    mPolygon = star( 5, 1.0, 0.4 );
  else if ( mName == QLatin1String( "regular_star" ) )
    mPolygon = star( 5, 1.0, 0.382 );
  else if ( mName == QLatin1String( "arrow" ) )
    mPolygon << QPointF( 0, -1 ) << QPointF( 0.5, -0.5 ) << QPointF( 0.25, -0.5 ) << QPointF( 0.25, 1 ) << QPointF( -0.25, 1 )
             << QPointF( -0.25, -0.5 ) << QPointF( -0.5, -0.5 );
  else if ( mName == QLatin1String( "filled_arrowhead" ) )
    mPolygon << QPointF( 0, 0 ) << QPointF( -1, 1 ) << QPointF( -1, -1 );
  else if ( mName == QLatin1String( "cross" ) )
  {
    mFilled = false;
    mPath.moveTo( -1, 0 );
    mPath.lineTo( 1, 0 );
    mPath.moveTo( 0, -1 );
    mPath.lineTo( 0, 1 );
  }
  else if ( mName == QLatin1String( "x" ) || mName == QLatin1String( "cross2" ) )
  {
    mFilled = false;
    mPath.moveTo( -1, -1 );
    mPath.lineTo( 1, 1 );
    mPath.moveTo( 1, -1 );
    mPath.lineTo( -1, 1 );
  }
  else if ( mName == QLatin1String( "line" ) )
  {
    mFilled = false;
    mPath.moveTo( 0, -1 );
    mPath.lineTo( 0, 1 );
  }
  else if ( mName == QLatin1String( "arrowhead" ) )
  {
    // Both strokes start at the origin, so the tip, not the middle of the shape, lies on the
    // marker's centre.
    mFilled = false;
    mPath.moveTo( 0, 0 );
    mPath.lineTo( -1, -1 );
    mPath.moveTo( 0, 0 );
    mPath.lineTo( -1, 1 );
  }
  else
    mCircle = true;
}

// The geometry is built anew at each start, which picks up a name changed since the last render.
// The stamps are merely marked invalid here; stopRender() releases their images.
void SkrSimpleMarkerSymbolLayerV2::startRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
  prepareShape();
  mStamps[0].valid = false;
  mStamps[1].valid = false;
  mDirect = Direct();
}

void SkrSimpleMarkerSymbolLayerV2::stopRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
  mStamps[0] = Stamp();
  mStamps[1] = Stamp();
  mDirect = Direct();
}

// Decides whether a stamp can be used again, so a value that changes what drawShape() paints must
// be compared here. The shape itself is not part of it: startRender() invalidates the stamps when
// it prepares the geometry.
bool SkrSimpleMarkerSymbolLayerV2::Look::operator==( const Look &other ) const
{
  return half == other.half && angle == other.angle && outlineWidth == other.outlineWidth && fill == other.fill && border == other.border
         && antialiased == other.antialiased;
}

// Gathers what drawShape() needs, already converted for output. It reads mFilled, so
// prepareShape() must have run before.
SkrSimpleMarkerSymbolLayerV2::Look SkrSimpleMarkerSymbolLayerV2::look( SkrSymbolV2RenderContext &context, double half ) const
{
  Look l;
  l.half = half;
  l.angle = mAngle;
  l.outlineWidth = mOutlineWidth > 0 ? context.outputLineWidth( mOutlineWidth ) : 0;
  // Besides being undrawable, a NaN never equals itself, so the comparison of looks would fail and
  // the stamp would be redrawn for each point. An infinite width would give stamp() no usable
  // image size.
  if ( !std::isfinite( l.outlineWidth ) || l.outlineWidth < 0 )
    l.outlineWidth = 0;
  l.fill = context.drawColor( mColor );
  // Outline-only shapes take the fill colour as their line colour.
  l.border = !mFilled ? l.fill : context.selected() ? mBorderColor : context.drawColor( mBorderColor );
  const QPainter *p = context.renderContext().constPainter();
  l.antialiased = p && p->testRenderHint( QPainter::Antialiasing );
  return l;
}

void SkrSimpleMarkerSymbolLayerV2::drawShape( QPainter *p, const QPointF &center, const Look &look ) const
{
  QPen pen( look.border );
  pen.setWidthF( look.outlineWidth );
  // Qt applies these in reverse order: the unit shape is scaled, then turned about its own centre,
  // then moved. The points are mapped here rather than by the painter, so the pen width is not
  // scaled along with the shape.
  QTransform t;
  t.translate( center.x(), center.y() );
  if ( look.angle != 0 )
    t.rotate( look.angle );
  t.scale( look.half, look.half );

  if ( !mFilled )
  {
    p->setPen( pen );
    p->setBrush( Qt::NoBrush );
    p->drawPath( t.map( mPath ) );
    return;
  }
  p->setPen( pen );
  p->setBrush( QBrush( look.fill ) );
  // A circle looks the same at any angle, so it is drawn without the transform.
  if ( mCircle )
    p->drawEllipse( center, look.half, look.half );
  else
    p->drawPolygon( t.map( mPolygon ) );
}

// Tells whether a ready-made image can stand in for drawing the shape. On true, a non-null target
// means the pixels can be written straight into that image; a null one means the stamp goes
// through QPainter::drawImage(). On false the caller draws the shape itself, which keeps it as
// vectors on engines other than the raster one.
bool SkrSimpleMarkerSymbolLayerV2::canUseImage( SkrSymbolV2RenderContext &context, QPainter *p, double &dx, double &dy, QImage *&target ) const
{
  // Sizes or angles read from attributes change from feature to feature.
  if ( context.renderHints() & ( SkrSymbolV2::DataDefinedSizeScale | SkrSymbolV2::DataDefinedRotation ) )
    return false;
  // Drawn through a translucent painter, the outline over the fill would look different.
  if ( context.renderContext().forceVectorOutput() || p->opacity() < 1.0 )
    return false;
  target = directTarget( p, dx, dy );
  if ( target )
    return true;
  if ( !p->paintEngine() || p->paintEngine()->type() != QPaintEngine::Raster )
    return false;
  // Other modes would combine fill and outline with the background one after the other, which an
  // image holding both already merged cannot reproduce.
  if ( p->compositionMode() != QPainter::CompositionMode_SourceOver )
    return false;
  // Only where a pixel of the image is a pixel of the device.
  if ( p->worldTransform().type() > QTransform::TxTranslate )
    return false;
  if ( p->viewTransformEnabled() && p->combinedTransform().type() > QTransform::TxTranslate )
    return false;
  const QPaintDevice *device = p->device();
  return device && device->devicePixelRatioF() == 1.0;
}

// Returns the stored stamp if its look still matches, and otherwise draws it again in the same
// slot. Plain and selected markers have separate slots, so a mix of both does not force a redraw
// at each change. The reference points into mStamps and its content changes with the next redraw
// of that slot.
const SkrSimpleMarkerSymbolLayerV2::Stamp &SkrSimpleMarkerSymbolLayerV2::stamp( const Look &look, bool selected )
{
  Stamp &s = mStamps[selected ? 1 : 0];
  if ( s.valid && s.look == look )
    return s;
  s.valid = true;
  s.look = look;
  // Room for the shape turned any way, its outline and a pixel of antialiasing.
  const double reach = look.half * ( mPolygon.isEmpty() && mPath.isEmpty() ? 1.0 : M_SQRT2 ) + look.outlineWidth / 2 + 2;
  const int offset = static_cast<int>( std::ceil( reach ) );
  QImage image( 2 * offset, 2 * offset, QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::transparent );
  QPainter p( &image );
  p.setRenderHint( QPainter::Antialiasing, look.antialiased );
  // The centre lies in the middle of pixel (offset, offset), the pixel that renderPoint() later
  // lines up with the one containing the marker's centre.
  drawShape( &p, QPointF( offset + 0.5, offset + 0.5 ), look );
  p.end();

  // Only the pixels drawn are stamped.
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for ( int y = 0; y < image.height(); ++y )
  {
    const QRgb *line = reinterpret_cast<const QRgb *>( image.constScanLine( y ) );
    for ( int x = 0; x < image.width(); ++x )
    {
      if ( qAlpha( line[x] ) )
      {
        left = std::min( left, x );
        right = std::max( right, x );
        top = std::min( top, y );
        bottom = std::max( bottom, y );
      }
    }
  }
  s.runs.clear();
  // Nothing visible was drawn, as with fully transparent colours. The stamp stays valid with a
  // null image, so renderPoint() returns at once instead of drawing it again for each point.
  if ( right < 0 )
  {
    s.image = QImage();
    s.left = s.top = 0;
    return s;
  }
  s.image = image.copy( left, top, right - left + 1, bottom - top + 1 );
  // Stored relative to the centre's pixel. If the first drawn column is 2 and the offset 5, left
  // is -3, and a marker centred in column 20 starts in column 17.
  s.left = left - offset;
  s.top = top - offset;

  // Stretches of opaque pixels are copied as they are, the others blended one by one.
  for ( int y = 0; y < s.image.height(); ++y )
  {
    const QRgb *line = reinterpret_cast<const QRgb *>( s.image.constScanLine( y ) );
    for ( int x = 0; x < s.image.width(); )
    {
      const int a = qAlpha( line[x] );
      if ( !a )
      {
        ++x;
        continue;
      }
      // A run ends at a transparent pixel, at a change between opaque and translucent, or at the
      // row's end. Alphas 0, 128, 255, 255, 90 give three runs: one blended pixel at 1, two copied
      // from 2, one blended at 4.
      Stamp::Run run;
      run.y = y;
      run.x = x;
      run.opaque = a == 255;
      while ( x < s.image.width() && qAlpha( line[x] ) && ( qAlpha( line[x] ) == 255 ) == run.opaque )
        ++x;
      run.length = x - run.x;
      s.runs << run;
    }
  }
  return s;
}

void SkrSimpleMarkerSymbolLayerV2::blendStampRuns( QImage &target, const Stamp &stamp, int left, int top )
{
  // The fourth byte of an RGB32 pixel has to stay 0xff, so it is set again after blending. For
  // other formats the mask is 0 and the blended alpha is kept.
  const quint32 opaque = target.format() == QImage::Format_RGB32 ? 0xff000000u : 0u;
  blendStampRuns( target.bits(), target.bytesPerLine(), opaque, stamp, left, top );
}

// There is no clipping here: the whole stamp must lie inside the target, which renderPoint()
// checks first. Target pixels are taken to be 4 bytes wide, with targetStride the number of bytes
// from one row to the next.
void SkrSimpleMarkerSymbolLayerV2::blendStampRuns( uchar *bits, qsizetype targetStride, quint32 opaque, const Stamp &stamp, int left, int top )
{
  const qsizetype stampStride = stamp.image.bytesPerLine();
  uchar *targetBits = bits + top * targetStride + left * 4;
  const uchar *stampBits = stamp.image.constBits();
  for ( const Stamp::Run &run : stamp.runs )
  {
    quint32 *dst = reinterpret_cast<quint32 *>( targetBits + run.y * targetStride ) + run.x;
    const quint32 *src = reinterpret_cast<const quint32 *>( stampBits + run.y * stampStride ) + run.x;
    if ( run.opaque )
    {
      // Runs are short: a plain loop beats a call to memcpy.
      for ( int i = 0; i < run.length; ++i )
        dst[i] = src[i];
      continue;
    }
    for ( int i = 0; i < run.length; ++i )
    {
      blendPixel( dst + i, src[i], src[i] >> 24 );
      dst[i] |= opaque;
    }
  }
}

// The slower way for stamps that cross the target's edge: it visits the visible rectangle pixel by
// pixel instead of using the runs. With left -3 and a stamp 8 wide, columns 0 to 4 of the target
// are written, read from column 3 of the stamp on.
void SkrSimpleMarkerSymbolLayerV2::blendStamp( QImage &target, const QImage &stamp, int left, int top )
{
  const int x0 = std::max( 0, left );
  const int y0 = std::max( 0, top );
  const int x1 = std::min( target.width(), left + stamp.width() );
  const int y1 = std::min( target.height(), top + stamp.height() );
  if ( x0 >= x1 || y0 >= y1 )
    return;
  const quint32 opaque = target.format() == QImage::Format_RGB32 ? 0xff000000u : 0u;
  const qsizetype targetStride = target.bytesPerLine();
  const qsizetype stampStride = stamp.bytesPerLine();
  uchar *targetBits = target.bits();
  const uchar *stampBits = stamp.constBits();
  for ( int y = y0; y < y1; ++y )
  {
    quint32 *dst = reinterpret_cast<quint32 *>( targetBits + y * targetStride ) + x0;
    const quint32 *src = reinterpret_cast<const quint32 *>( stampBits + ( y - top ) * stampStride ) + ( x0 - left );
    for ( int x = x0; x < x1; ++x, ++dst, ++src )
    {
      const quint32 alpha = *src >> 24;
      if ( alpha )
      {
        blendPixel( dst, *src, alpha );
        *dst |= opaque;
      }
    }
  }
}

// Compares the recorded circumstances with the present ones, which is cheaper than working out
// look, offset and target again. A new setting or context value that affects the stamp, its place
// or the way it is blended must be recorded in rememberDirect() and compared here.
bool SkrSimpleMarkerSymbolLayerV2::directStillFits( SkrSymbolV2RenderContext &context, QPainter *p ) const
{
  const Direct &d = mDirect;
  const SkrRenderContext &rc = context.renderContext();
  if ( !d.valid || d.painter != p || d.renderContext != &rc || d.outputUnit != context.outputUnit() || d.alpha != context.alpha()
       || d.selected != context.selected() || d.renderHints != context.renderHints() || d.scaleFactor != rc.scaleFactor()
       || d.rasterScaleFactor != rc.rasterScaleFactor() || d.mapUnitsPerPixel != rc.mapToPixel().mapUnitsPerPixel()
       || rc.forceVectorOutput() )
    return false;
  if ( d.size != mSize || d.angle != mAngle || d.outlineWidth != mOutlineWidth || d.offset != mOffset || d.color != mColor
       || d.borderColor != mBorderColor )
    return false;
  // The painter's state, as directTarget() looks at it.
  if ( static_cast<int>( p->renderHints() ) != d.painterHints || !p->isActive() || p->hasClipping() || p->opacity() < 1.0
       || p->compositionMode() != QPainter::CompositionMode_SourceOver || p->device() != d.target || !d.target->isDetached()
       || d.target->constBits() != d.bits || d.target->format() != d.targetFormat || d.target->devicePixelRatio() != 1.0 )
    return false;
  const QTransform &world = p->worldTransform();
  return world.type() <= QTransform::TxTranslate && world.dx() == d.translation.x() && world.dy() == d.translation.y()
         && !p->viewTransformEnabled();
}

// Must follow stamp(), since it records which slot holds the stamp. The slot's index is stored
// along with the target's pixel pointer, stride and size, so later points can be blended without
// asking the image again.
void SkrSimpleMarkerSymbolLayerV2::rememberDirect( SkrSymbolV2RenderContext &context, QPainter *p, QImage *target, double dx, double dy,
    double offsetX, double offsetY, const Stamp &stamp )
{
  Direct &d = mDirect;
  const SkrRenderContext &rc = context.renderContext();
  d.painter = p;
  d.renderContext = &rc;
  d.target = target;
  d.targetFormat = target->format();
  d.bits = target->bits();
  d.stride = target->bytesPerLine();
  d.width = target->width();
  d.height = target->height();
  d.opaque = d.targetFormat == QImage::Format_RGB32 ? 0xff000000u : 0u;
  d.translation = QPointF( dx, dy );
  d.painterHints = static_cast<int>( p->renderHints() );
  d.outputUnit = context.outputUnit();
  d.alpha = context.alpha();
  d.selected = context.selected();
  d.renderHints = context.renderHints();
  d.scaleFactor = rc.scaleFactor();
  d.rasterScaleFactor = rc.rasterScaleFactor();
  d.mapUnitsPerPixel = rc.mapToPixel().mapUnitsPerPixel();
  d.size = mSize;
  d.angle = mAngle;
  d.outlineWidth = mOutlineWidth;
  d.offset = mOffset;
  d.color = mColor;
  d.borderColor = mBorderColor;
  d.offsetX = offsetX;
  d.offsetY = offsetY;
  d.stamp = &stamp == &mStamps[1] ? 1 : 0;
  d.valid = true;
}

// Tries three ways, fastest first: the recorded direct target, a stamp with freshly checked
// conditions, and the shape drawn by the painter. Points with an infinite or NaN coordinate are
// skipped.
void SkrSimpleMarkerSymbolLayerV2::renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context )
{
  QPainter *p = context.renderContext().painter();
  if ( !p || !std::isfinite( point.x() ) || !std::isfinite( point.y() ) )
    return;
  // Covers a call without startRender(), since the steps below need the geometry.
  if ( !mPrepared )
    prepareShape();

  if ( directStillFits( context, p ) )
  {
    // As below, with what the last point worked out.
    const Stamp &s = mStamps[mDirect.stamp];
    // The terms are added in the same order as further below, so both ways round to the same
    // pixel.
    const double x = std::floor( point.x() + mDirect.offsetX + mDirect.translation.x() ) + s.left;
    const double y = std::floor( point.y() + mDirect.offsetY + mDirect.translation.y() ) + s.top;
    // Within this limit the conversion to int cannot overflow, and there is room left to add the
    // stamp's size. Points farther out go on to the full path.
    if ( std::abs( x ) < 1e9 && std::abs( y ) < 1e9 )
    {
      if ( s.image.isNull() )
        return;
      const Direct &d = mDirect;
      const int ix = static_cast<int>( x );
      const int iy = static_cast<int>( y );
      if ( ix >= 0 && iy >= 0 && ix + s.image.width() <= d.width && iy + s.image.height() <= d.height )
        blendStampRuns( d.bits, d.stride, d.opaque, s, ix, iy );
      else
        blendStamp( *d.target, s.image, ix, iy );
      return;
    }
  }
  // The record is dropped before stamp() may redraw the slot it refers to. It becomes valid again
  // only after a new stamp and a direct target have been found.
  mDirect.valid = false;

  const double half = context.outputPixelSize( mSize ) / 2.0;
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if ( !( half > 0 ) || !std::isfinite( half ) )
    return;

  double offX = 0, offY = 0;
  markerOffset( context, offX, offY );
  const QPointF center( point.x() + offX, point.y() + offY );
  const Look l = look( context, half );

  // Markers that fit a modest image are drawn once and stamped; the centre goes to the
  // middle of its pixel, so that lines of a pixel's width stay in the pixels they cross.
  double dx = 0, dy = 0;
  QImage *target = nullptr;
  // The limit on half bounds the stamp's memory: without an outline, even a square's image stays
  // within 730 pixels each way.
  if ( half < 256 && canUseImage( context, p, dx, dy, target ) )
  {
    const Stamp &s = stamp( l, context.selected() );
    if ( target )
      rememberDirect( context, p, target, dx, dy, offX, offY, s );
    const double x = std::floor( center.x() + dx ) + s.left;
    const double y = std::floor( center.y() + dy ) + s.top;
    if ( std::abs( x ) < 1e9 && std::abs( y ) < 1e9 )
    {
      if ( s.image.isNull() )
        return;
      if ( target )
      {
        const int ix = static_cast<int>( x );
        const int iy = static_cast<int>( y );
        if ( ix >= 0 && iy >= 0 && ix + s.image.width() <= target->width() && iy + s.image.height() <= target->height() )
          blendStampRuns( *target, s, ix, iy );
        else
          blendStamp( *target, s.image, ix, iy );
      }
      else
        p->drawImage( QPointF( x - dx, y - dy ), s.image );
      return;
    }
  }
  drawShape( p, center, l );
}

SkrStringMap SkrSimpleMarkerSymbolLayerV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "name" )] = mName;
  map[QStringLiteral( "color" )] = SkrSymbolLayerV2Utils::encodeColor( mColor );
  map[QStringLiteral( "color_border" )] = SkrSymbolLayerV2Utils::encodeColor( mBorderColor );
  map[QStringLiteral( "outline_width" )] = QString::number( mOutlineWidth, 'g', QLocale::FloatingPointShortest );
  // As the shortest text that reads back as the same double, a size of 0.1 is written as 0.1 and
  // survives repeated saving.
  map[QStringLiteral( "size" )] = QString::number( mSize, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "angle" )] = QString::number( mAngle, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "offset" )] = SkrSymbolLayerV2Utils::encodePoint( mOffset );
  return map;
}

// Settings are copied, but not the stamps or the direct record, so the copy shares no drawing
// state with this layer.
SkrSymbolLayerV2 *SkrSimpleMarkerSymbolLayerV2::clone() const
{
  SkrSimpleMarkerSymbolLayerV2 *m = new SkrSimpleMarkerSymbolLayerV2( mName, mColor, mBorderColor, mSize, mAngle );
  m->setOffset( mOffset );
  m->setOutlineWidth( mOutlineWidth );
  copyCommonProperties( m );
  return m;
}

namespace
{
  // Shapes drawn as outlines in the fill colour.
  bool isOutlineShape( const QString &name )
  {
    return name == QLatin1String( "cross" ) || name == QLatin1String( "x" ) || name == QLatin1String( "cross2" )
           || name == QLatin1String( "line" ) || name == QLatin1String( "arrowhead" );
  }
}

void SkrSimpleMarkerSymbolLayerV2::writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  QDomElement graphic = doc.createElement( QStringLiteral( "se:Graphic" ) );
  element.appendChild( graphic );
  // Line shapes are exported without a fill and with mColor as the stroke, matching look(), which
  // draws them in the fill colour. createFromSld() reverses this.
  if ( isOutlineShape( mName ) )
    SkrSymbolLayerV2Utils::wellKnownMarkerToSld( doc, graphic, mName, mColor, Qt::NoBrush, mColor, Qt::SolidLine, mOutlineWidth, mSize );
  else
    SkrSymbolLayerV2Utils::wellKnownMarkerToSld( doc, graphic, mName, mColor, Qt::SolidPattern, mBorderColor, Qt::SolidLine,
        mOutlineWidth, mSize );
  SkrSymbolLayerV2Utils::createRotationElement( doc, graphic, mAngle, props.value( QStringLiteral( "angle" ) ) );
  SkrSymbolLayerV2Utils::createDisplacementElement( doc, graphic, mOffset );
}

SkrSymbolLayerV2 *SkrSimpleMarkerSymbolLayerV2::createFromSld( QDomElement &element )
{
  const QDomElement graphic = SkrSymbolLayerV2Utils::sldChild( element, QStringLiteral( "Graphic" ) );
  QString name;
  QColor color( 255, 0, 0 ), borderColor( 0, 0, 0 );
  Qt::BrushStyle brush = Qt::SolidPattern;
  Qt::PenStyle pen = Qt::SolidLine;
  double borderWidth = 0, size = DEFAULT_POINT_SIZE;
  if ( !SkrSymbolLayerV2Utils::wellKnownMarkerFromSld( graphic, name, color, brush, borderColor, pen, borderWidth, size ) )
  {
    SkrLogger::warning( QStringLiteral( "SLD: a point symbolizer without a mark was skipped" ) );
    return nullptr;
  }
  if ( !availableNames().contains( name ) )
  {
    // The name comes from the document, so at most 64 characters of it go into the log.
    SkrLogger::warning( QStringLiteral( "SLD: the mark \"%1\" is drawn as a circle" ).arg( name.left( 64 ) ) );
    name = QStringLiteral( "circle" );
  }
  // The stroke colour of a line shape becomes the layer's main colour, since that is the one
  // look() draws it with.
  if ( isOutlineShape( name ) && pen != Qt::NoPen )
    color = borderColor;
  // The layer has no brush style of its own, so a mark without a fill is kept as a fully
  // transparent colour, and its outline is still drawn.
  if ( brush == Qt::NoBrush && !isOutlineShape( name ) )
    color.setAlpha( 0 );

  SkrSimpleMarkerSymbolLayerV2 *m = new SkrSimpleMarkerSymbolLayerV2( name, color, borderColor, size );
  m->setOutlineWidth( borderWidth );
  m->setPlacementFromSld( graphic );
  return m;
}
