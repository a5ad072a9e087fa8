/*
 * Draws a copy of one feature's geometry over the map. The constructor copies the geometry,
 * converts it to the map's CRS if needed and sets the item's rectangle from its bounding box.
 * paint() then picks a drawing method by geometry type, and each of these sends its points through
 * itemPoint() to get pixels relative to the item. Without a geometry the rectangle is empty and
 * nothing is painted.
 */
#include "skrhighlight.h"

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrvectorlayer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

SkrHighlight::SkrHighlight( SkrMapCanvas *mapCanvas, SkrGeometry *geom, SkrVectorLayer *layer )
  : SkrMapCanvasItem( mapCanvas )
  , mLayer( layer )
{
  mPen = QPen( QColor( Qt::lightGray ) );
  mBrush = QBrush( QColor( 211, 211, 211, 63 ) );

  // A copy, so the caller may let its feature go afterwards, and the conversion below does not
  // alter the caller's geometry.
  if ( geom )
    mGeometry.reset( new SkrGeometry( *geom ) );

  SkrMapRenderer *renderer = mapCanvas ? mapCanvas->mapRenderer() : nullptr;
  if ( mGeometry && mLayer && renderer && renderer->hasCrsTransformEnabled() )
  {
    try
    {
      const SkrCoordinateTransform transform( mLayer->crs(), renderer->destinationCrs() );
      mGeometry->transform( transform );
    }
    catch ( SkrCsException &e )
    {
      // shown in the wrong place it would point at another feature: better none
      SkrDebug( QStringLiteral( "Highlight not reprojectable: %1" ).arg( e.what() ) );
      mGeometry.reset();
    }
  }

  fitRectToGeometry();
  updateCanvas();
  setOutlineAndFillColor( QColor( Qt::lightGray ) );
}

SkrHighlight::~SkrHighlight() = default;

void SkrHighlight::setOutlineAndFillColor( const QColor &color )
{
  mPen.setColor( color );
  // The colour's own alpha is replaced by 63 for the fill, while the outline keeps it.
  QColor fill( color.red(), color.green(), color.blue(), 63 );
  mBrush.setColor( fill );
  mBrush.setStyle( Qt::SolidPattern );
  update();
}

void SkrHighlight::setOutlineWidth( int width )
{
  mPen.setWidth( width );
  update();
}

void SkrHighlight::fitRectToGeometry()
{
  if ( !mGeometry )
  {
    setRect( SkrRectangle( 0, 0, 0, 0 ) );
    return;
  }
  SkrRectangle r = mGeometry->boundingBox();
  if ( r.isEmpty() && mMapCanvas )
  {
    // The box of a point is empty, so it is grown by the same amount that drawPointSquare() uses.
    // With a map 1000 units wide, d is 5 and the square 10 units wide.
    const double d = mMapCanvas->extent().width() * 0.005;
    r.setXMinimum( r.xMinimum() - d );
    r.setYMinimum( r.yMinimum() - d );
    r.setXMaximum( r.xMaximum() + d );
    r.setYMaximum( r.yMaximum() + d );
  }
  setRect( r );
  setVisible( true );
}

QPointF SkrHighlight::itemPoint( const SkrPoint &point ) const
{
  // The painter works in the item's own coordinates, so the item's position on the canvas is taken
  // off.
  return toCanvasCoordinates( point ) - pos();
}

void SkrHighlight::paint( QPainter *p )
{
  if ( !mGeometry || !p )
    return;

  p->setPen( mPen );
  p->setBrush( mBrush );

  switch ( Skerry::flatType( mGeometry->wkbType() ) )
  {
    case Skerry::WKBPoint:
      drawPointSquare( p, mGeometry->asPoint() );
      break;
    case Skerry::WKBMultiPoint:
    {
      const SkrMultiPoint points = mGeometry->asMultiPoint();
      for ( const SkrPoint &point : points )
        drawPointSquare( p, point );
      break;
    }
    case Skerry::WKBLineString:
      drawLineString( p, mGeometry->asPolyline() );
      break;
    case Skerry::WKBMultiLineString:
    {
      const SkrMultiPolyline lines = mGeometry->asMultiPolyline();
      for ( const SkrPolyline &line : lines )
        drawLineString( p, line );
      break;
    }
    case Skerry::WKBPolygon:
      drawPolygonRings( p, mGeometry->asPolygon() );
      break;
    case Skerry::WKBMultiPolygon:
    {
      const SkrMultiPolygon polygons = mGeometry->asMultiPolygon();
      for ( const SkrPolygon &polygon : polygons )
        drawPolygonRings( p, polygon );
      break;
    }
    default:
      break;
  }
}

void SkrHighlight::drawPointSquare( QPainter *p, const SkrPoint &point )
{
  const double d = mMapCanvas ? mMapCanvas->extent().width() * 0.005 : 0.0;
  QPolygonF square;
  // The corners are map coordinates, converted one by one; the first is repeated to close the
  // outline.
  square << itemPoint( point + SkrPoint( -d, -d ) ) << itemPoint( point + SkrPoint( d, -d ) )
         << itemPoint( point + SkrPoint( d, d ) ) << itemPoint( point + SkrPoint( -d, d ) )
         << itemPoint( point + SkrPoint( -d, -d ) );
  p->drawPolygon( square, Qt::OddEvenFill );
}

void SkrHighlight::drawLineString( QPainter *p, const SkrPolyline &line )
{
  QPolygonF polyline;
  polyline.reserve( line.size() );
  for ( const SkrPoint &point : line )
    polyline << itemPoint( point );
  p->drawPolyline( polyline );
}

void SkrHighlight::drawPolygonRings( QPainter *p, const SkrPolygon &polygon )
{
  // Needed for each polygon: filling the previous part of a multipolygon leaves the painter
  // without a pen.
  p->setPen( mPen );
  p->setBrush( Qt::NoBrush );

  QPainterPath fill;
  for ( int i = 0; i < polygon.size(); ++i )
  {
    const SkrPolyline &ring = polygon.at( i );
    if ( ring.isEmpty() )
      continue;
    QPolygonF ringPolygon;
    ringPolygon.reserve( ring.size() + 1 );
    for ( const SkrPoint &point : ring )
      ringPolygon << itemPoint( point );
    // Closes the ring; the empty rings skipped above would have no first point to add.
    ringPolygon << ringPolygon.first();
    p->drawPolygon( ringPolygon, Qt::OddEvenFill );

    QPainterPath ringPath;
    ringPath.addPolygon( ringPolygon );
    ringPath.setFillRule( Qt::OddEvenFill );
    // The first ring gives the area and later rings are cut out of it as holes.
    fill = i == 0 ? ringPath : fill.subtracted( ringPath );
  }

  // The rings are already outlined, so the fill goes on without a pen.
  p->setPen( Qt::NoPen );
  p->setBrush( mBrush );
  fill.setFillRule( Qt::OddEvenFill );
  p->drawPath( fill );
}
