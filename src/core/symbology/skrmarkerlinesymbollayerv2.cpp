/*
 * Draws a line as a row of markers: at a fixed interval, on the vertices, on the first or last
 * vertex, or halfway along. The layer holds a marker symbol and passes colour, width and attribute
 * queries on to it, so the marker's state is the layer's state. In a render pass startRender()
 * prepares the marker, renderPolyline() works out positions and directions and hands each one to
 * renderAt(), and stopRender() ends the marker's pass. The settings are also written to and read
 * from a property map and SLD.
 */
#include "skrmarkerlinesymbollayerv2.h"

#include <QLocale>
#include <QPainter>
#include <QTransform>
#include <cmath>

#include "skrmarkersymbolv2.h"
#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsymbollayerv2registry.h"
#include "skrsymbollayerv2utils.h"

namespace
{
  // Direction from a to b in degrees. With y growing downwards, as in output pixels, positive
  // angles turn clockwise: (0,0) to (0,10) gives 90. Two equal points give 0.
  double segmentAngle( const QPointF &a, const QPointF &b )
  {
    return std::atan2( b.y() - a.y(), b.x() - a.x() ) * 180.0 / M_PI;
  }

  /**
   * The length of one pixel of the device \a painter draws on, in the painter's units: markers
   * closer together than that show as one. 1 without a painter or with a transform that
   * says nothing.
   */
  double devicePixelLength( const QPainter *painter )
  {
    if ( !painter )
      return 1.0;
    // The determinant is the factor by which areas grow, so its root is a mean length factor:
    // scaling by 4 both ways gives 16, then 4, and a pixel is 0.25 units long. A singular
    // transform gives 0 and falls back to 1.
    const QTransform t = painter->combinedTransform();
    const double scale = std::sqrt( std::fabs( t.determinant() ) );
    return scale > 0 && std::isfinite( scale ) && std::isfinite( 1.0 / scale ) ? 1.0 / scale : 1.0;
  }
}

SkrMarkerLineSymbolLayerV2::SkrMarkerLineSymbolLayerV2( bool rotateMarker, double interval )
  : mRotateMarker( rotateMarker )
  , mInterval( interval )
  , mMarker( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleMarkerSymbolLayerV2() ) )
{
  mColor = mMarker->color();
}

// The marker is cloned, so changing or rendering the copy leaves the other layer's marker alone.
SkrMarkerLineSymbolLayerV2::SkrMarkerLineSymbolLayerV2( const SkrMarkerLineSymbolLayerV2 &other )
  : SkrLineSymbolLayerV2( other )
  , mRotateMarker( other.mRotateMarker )
  , mInterval( other.mInterval )
  , mOffset( other.mOffset )
  , mPlacement( other.mPlacement )
  , mMarker( static_cast<SkrMarkerSymbolV2 *>( other.mMarker->clone() ) )
{
}

SkrMarkerLineSymbolLayerV2::~SkrMarkerLineSymbolLayerV2() = default;

// Settings that are missing or unreadable keep the constructor's defaults. The marker itself is
// not among the properties; it comes in through setSubSymbol().
SkrSymbolLayerV2 *SkrMarkerLineSymbolLayerV2::create( const SkrStringMap &props )
{
  SkrMarkerLineSymbolLayerV2 *l = new SkrMarkerLineSymbolLayerV2();
  if ( props.contains( QStringLiteral( "rotate" ) ) )
    l->setRotateMarker( props.value( QStringLiteral( "rotate" ) ) == QLatin1String( "1" ) );
  bool ok = false;
  double v = props.value( QStringLiteral( "interval" ) ).toDouble( &ok );
  // Zero and negative intervals are refused because renderPolyline() would draw nothing with them.
  // The offset below may be negative.
  if ( ok && std::isfinite( v ) && v > 0 )
    l->setInterval( v );
  v = props.value( QStringLiteral( "offset" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) )
    l->setOffset( v );
  const QString placement = props.value( QStringLiteral( "placement" ) );
  if ( placement == QLatin1String( "vertex" ) )
    l->setPlacement( Vertex );
  else if ( placement == QLatin1String( "lastvertex" ) )
    l->setPlacement( LastVertex );
  else if ( placement == QLatin1String( "firstvertex" ) )
    l->setPlacement( FirstVertex );
  else if ( placement == QLatin1String( "centralpoint" ) )
    l->setPlacement( CentralPoint );
  else
    l->setPlacement( Interval );
  return l;
}

void SkrMarkerLineSymbolLayerV2::setColor( const QColor &color )
{
  mMarker->setColor( color );
  mColor = color;
}

// Asks the marker and not mColor, since the marker can be recoloured directly through subSymbol().
QColor SkrMarkerLineSymbolLayerV2::color() const
{
  return mMarker->color();
}

SkrSymbolV2 *SkrMarkerLineSymbolLayerV2::subSymbol()
{
  return mMarker.get();
}

// Takes the symbol over in either case: one of the wrong kind is deleted, so the caller must not
// use it after a false result. The kind check also makes the cast below valid.
bool SkrMarkerLineSymbolLayerV2::setSubSymbol( SkrSymbolV2 *symbol )
{
  if ( !SkrSymbolV2::isSymbolOfKind( symbol, SkrSymbolV2::Marker ) )
  {
    delete symbol;
    return false;
  }
  mMarker.reset( static_cast<SkrMarkerSymbolV2 *>( symbol ) );
  mColor = mMarker->color();
  return true;
}

// The width of this layer is the marker size, so a line symbol that scales its layers' widths
// resizes the markers and leaves interval and offset as they are.
void SkrMarkerLineSymbolLayerV2::setWidth( double width )
{
  mMarker->setSize( width );
}

double SkrMarkerLineSymbolLayerV2::width() const
{
  return mMarker->size();
}

QSet<QString> SkrMarkerLineSymbolLayerV2::usedAttributes() const
{
  return mMarker->usedAttributes();
}

void SkrMarkerLineSymbolLayerV2::startRender( SkrSymbolV2RenderContext &context )
{
  // Alpha and unit of the symbol being drawn replace the marker's own.
  mMarker->setAlpha( context.alpha() );
  mMarker->setOutputUnit( context.outputUnit() );
  mMarker->startRender( context.renderContext(), context.layer() );
}

void SkrMarkerLineSymbolLayerV2::stopRender( SkrSymbolV2RenderContext &context )
{
  mMarker->stopRender( context.renderContext() );
}

void SkrMarkerLineSymbolLayerV2::renderAt( const QPointF &pt, double angleDeg, SkrSymbolV2RenderContext &context )
{
  if ( mRotateMarker )
  {
    // The direction is added to the marker's own angle, which is put back afterwards; otherwise
    // the turns would add up from marker to marker. A marker at 10 on a segment at 90 is drawn at
    // 100 and returns to 10.
    const double orig = mMarker->angle();
    mMarker->setAngle( orig + angleDeg );
    mMarker->renderPoint( pt, context.feature(), context.renderContext(), -1, context.selected() );
    mMarker->setAngle( orig );
  }
  else
    mMarker->renderPoint( pt, context.feature(), context.renderContext(), -1, context.selected() );
}

void SkrMarkerLineSymbolLayerV2::renderPolyline( const QPolygonF &input, SkrSymbolV2RenderContext &context )
{
  // The placements below read the first and last point, which an empty line lacks.
  if ( input.isEmpty() || context.renderContext().renderingStopped() )
    return;
  const QPolygonF points = mOffset == 0 ? input : SkrSymbolLayerV2Utils::offsetLine( input, context.outputLineWidth( mOffset ) );
  const int n = points.size();

  switch ( mPlacement )
  {
    case FirstVertex:
      // A line of one point has no direction, so its marker gets angle 0.
      renderAt( points.first(), n > 1 ? segmentAngle( points.at( 0 ), points.at( 1 ) ) : 0, context );
      return;
    case LastVertex:
      renderAt( points.last(), n > 1 ? segmentAngle( points.at( n - 2 ), points.at( n - 1 ) ) : 0, context );
      return;
    case Vertex:
      for ( int i = 0; i < n; ++i )
      {
        double angle = 0;
        if ( n > 1 )
        {
          // Interior vertices take the mean direction of their two segments.
          if ( i == 0 )
            angle = segmentAngle( points.at( 0 ), points.at( 1 ) );
          else if ( i == n - 1 )
            angle = segmentAngle( points.at( n - 2 ), points.at( n - 1 ) );
          else
          {
            // The directions are averaged as unit vectors because degrees wrap around: 170 and
            // -170 average to 180 this way, where a plain mean would give 0.
            const double a1 = segmentAngle( points.at( i - 1 ), points.at( i ) ) * M_PI / 180.0;
            const double a2 = segmentAngle( points.at( i ), points.at( i + 1 ) ) * M_PI / 180.0;
            angle = std::atan2( std::sin( a1 ) + std::sin( a2 ), std::cos( a1 ) + std::cos( a2 ) ) * 180.0 / M_PI;
          }
        }
        renderAt( points.at( i ), angle, context );
      }
      return;
    case CentralPoint:
    {
      double total = 0;
      for ( int i = 1; i < n; ++i )
        total += std::hypot( points.at( i ).x() - points.at( i - 1 ).x(), points.at( i ).y() - points.at( i - 1 ).y() );
      // Distance still to go to the middle, reduced by each segment passed. Segments of 4 and 10
      // give 7, then 3, so the marker sits at 3/10 of the second one.
      double half = total / 2;
      for ( int i = 1; i < n; ++i )
      {
        const QPointF a = points.at( i - 1 );
        const QPointF b = points.at( i );
        const double len = std::hypot( b.x() - a.x(), b.y() - a.y() );
        if ( len >= half && len > 0 )
        {
          renderAt( a + ( b - a ) * ( half / len ), segmentAngle( a, b ), context );
          return;
        }
        half -= len;
      }
      // Reached when no segment has a length, as with a single point or points that all coincide.
      if ( n > 0 )
        renderAt( points.first(), 0, context );
      return;
    }
    case Interval:
    {
      double interval = context.outputLineWidth( mInterval );
      // Written as a negation so that NaN is turned away too.
      if ( !( interval > 0 ) || !std::isfinite( interval ) )
        return;
      // at most a marker per pixel along the line: what is closer together shows as one, and
      // an interval of a nanometre drew billions of them
      interval = std::max( interval, devicePixelLength( context.renderContext().painter() ) );
      // The first marker sits on the start of the line, then one every interval.
      double untilNext = 0;
      // Counts over the whole line, so that many short segments also reach the check for a stopped
      // rendering.
      int drawn = 0;
      for ( int i = 1; i < n; ++i )
      {
        const QPointF a = points.at( i - 1 );
        const QPointF b = points.at( i );
        const double len = std::hypot( b.x() - a.x(), b.y() - a.y() );
        // An infinite length would keep the loop below from ever reaching the end of the segment.
        if ( !std::isfinite( len ) )
          return;
        const double angle = segmentAngle( a, b );
        double pos = untilNext;
        // The end of the segment is included. With interval 5 and length 10 the markers are at 0,
        // 5 and 10, and the next segment starts 5 further on, so the shared vertex is not drawn
        // twice.
        while ( pos <= len )
        {
          renderAt( a + ( b - a ) * ( len > 0 ? pos / len : 0 ), angle, context );
          pos += interval;
          // A degenerate interval at a huge scale must not hang the renderer.
          if ( ++drawn % 1024 == 0 && context.renderContext().renderingStopped() )
            return;
        }
        // Carries the rest of the interval round the corner to keep the spacing even. With
        // interval 4, a segment of 10 has markers at 0, 4 and 8, and the next marker comes 2 into
        // the following segment.
        untilNext = pos - len;
      }
      return;
    }
  }
}

SkrStringMap SkrMarkerLineSymbolLayerV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "rotate" )] = mRotateMarker ? QStringLiteral( "1" ) : QStringLiteral( "0" );
  // The shortest text that reads back as the same double, so create() restores the exact value.
  map[QStringLiteral( "interval" )] = QString::number( mInterval, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "offset" )] = QString::number( mOffset, 'g', QLocale::FloatingPointShortest );
  switch ( mPlacement )
  {
    case Interval: map[QStringLiteral( "placement" )] = QStringLiteral( "interval" ); break;
    case Vertex: map[QStringLiteral( "placement" )] = QStringLiteral( "vertex" ); break;
    case LastVertex: map[QStringLiteral( "placement" )] = QStringLiteral( "lastvertex" ); break;
    case FirstVertex: map[QStringLiteral( "placement" )] = QStringLiteral( "firstvertex" ); break;
    case CentralPoint: map[QStringLiteral( "placement" )] = QStringLiteral( "centralpoint" ); break;
  }
  return map;
}

SkrSymbolLayerV2 *SkrMarkerLineSymbolLayerV2::clone() const
{
  return new SkrMarkerLineSymbolLayerV2( *this );
}

// The marker and the gap go inside the graphic stroke, the offset beside the stroke in the
// symbolizer. Lengths are converted from millimetres to SLD pixels.
void SkrMarkerLineSymbolLayerV2::toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  QDomElement symbolizer = doc.createElement( QStringLiteral( "se:LineSymbolizer" ) );
  element.appendChild( symbolizer );
  QDomElement stroke = doc.createElement( QStringLiteral( "se:Stroke" ) );
  symbolizer.appendChild( stroke );
  QDomElement graphicStroke = doc.createElement( QStringLiteral( "se:GraphicStroke" ) );
  stroke.appendChild( graphicStroke );

  // The first marker layer that has an SLD form stands for the marker.
  if ( mMarker )
  {
    for ( int i = 0; i < mMarker->symbolLayerCount(); ++i )
    {
      const SkrMarkerSymbolLayerV2 *markerLayer = dynamic_cast<const SkrMarkerSymbolLayerV2 *>( mMarker->symbolLayer( i ) );
      if ( !markerLayer )
        continue;
      markerLayer->writeSldMarker( doc, graphicStroke, props );
      break;
    }
  }
  // The gap is what tells interval placement apart: createFromSld() reads a stroke without one as
  // a marker on every vertex.
  if ( mPlacement == Interval )
    SkrSymbolLayerV2Utils::appendSldTextElement( doc, graphicStroke, QStringLiteral( "se:Gap" ),
        QString::number( SkrSymbolLayerV2Utils::mmToSldPixels( mInterval ), 'g', 10 ) );
  if ( mOffset != 0 )
    SkrSymbolLayerV2Utils::appendSldTextElement( doc, symbolizer, QStringLiteral( "se:PerpendicularOffset" ),
        QString::number( SkrSymbolLayerV2Utils::mmToSldPixels( mOffset ), 'g', 10 ) );
}

// Returns null, after a warning, when no marker layer can be made from the stroke, so callers must
// check the result.
SkrSymbolLayerV2 *SkrMarkerLineSymbolLayerV2::createFromSld( QDomElement &element )
{
  QDomElement graphicStroke = SkrSymbolLayerV2Utils::sldChild( SkrSymbolLayerV2Utils::sldChild( element, QStringLiteral( "Stroke" ) ),
                              QStringLiteral( "GraphicStroke" ) );
  const QString markerType = SkrSymbolLayerV2Utils::markerLayerTypeFromSld( graphicStroke );
  SkrSymbolLayerV2 *markerLayer = markerType.isEmpty() ? nullptr
                                  : SkrSymbolLayerV2Registry::instance()->createSymbolLayerFromSld( markerType, graphicStroke );
  if ( !markerLayer )
  {
    SkrLogger::warning( QStringLiteral( "SLD: a graphic stroke without a readable marker was skipped" ) );
    return nullptr;
  }

  double gapPx = 0;
  // A gap of zero or less counts as none. The interval of 3.0 is then only a stored value, as
  // vertex placement does not use it.
  const bool hasGap = SkrSymbolLayerV2Utils::sldChildNumber( graphicStroke, QStringLiteral( "Gap" ), gapPx ) && gapPx > 0;
  SkrMarkerLineSymbolLayerV2 *l = new SkrMarkerLineSymbolLayerV2( true, hasGap ? SkrSymbolLayerV2Utils::sldPixelsToMm( gapPx ) : 3.0 );
  if ( !hasGap )
    l->setPlacement( Vertex );
  // Replaces the default marker made by the constructor and takes the colour of the one read.
  l->setSubSymbol( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << markerLayer ) );
  double offsetPx = 0;
  if ( SkrSymbolLayerV2Utils::sldChildNumber( element, QStringLiteral( "PerpendicularOffset" ), offsetPx ) )
    l->setOffset( SkrSymbolLayerV2Utils::sldPixelsToMm( offsetPx ) );
  return l;
}
