/*
 * Draws an SVG arrow centred on one position of the map. setMarkerPosition() converts longitude
 * and latitude into map coordinates and keeps the result; updatePosition() turns that into a
 * canvas pixel and moves the item there. Because the map position is kept, the pixel can be worked
 * out again without converting from WGS 84 a second time.
 */
#include "skrgpsmarker.h"

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"

#include <QPainter>

SkrGpsMarker::SkrGpsMarker( SkrMapCanvas *mapCanvas )
  : SkrMapCanvasItem( mapCanvas )
{
  mMarkerCrs.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) );
  mArrowRenderer.load( QStringLiteral( ":/images/north_arrows/gpsarrow2.svg" ) );
  if ( !mArrowRenderer.isValid() )
    SkrDebug( QStringLiteral( "GPS marker not found!" ) );
}

SkrGpsMarker::~SkrGpsMarker() = default;

void SkrGpsMarker::setMarkerSize( int size )
{
  if ( size == mMarkerSize )
    return;
  // Must come before the size changes: boundingRect() depends on mMarkerSize, and the scene has to
  // note the old rectangle first.
  prepareGeometryChange();
  mMarkerSize = size;
}

void SkrGpsMarker::setMarkerPosition( const SkrPoint &point )
{
  SkrMapCanvas *canvas = mapCanvas();
  if ( canvas && canvas->mapRenderer() )
  {
    try
    {
      const SkrCoordinateTransform transform( mMarkerCrs, canvas->mapRenderer()->destinationCrs() );
      mMapPosition = transform.transform( point );
    }
    catch ( SkrCsException & )
    {
      // a place the map cannot show: the marker stays where it is
      return;
    }
  }
  else
  {
    mMapPosition = point;
  }
  updatePosition();
}

QRectF SkrGpsMarker::boundingRect() const
{
  const float h = mMarkerSize / 2.0f;
  return QRectF( -h, -h, 2.0 * h, 2.0 * h );
}

void SkrGpsMarker::updatePosition()
{
  const QPointF pt = toCanvasCoordinates( mMapPosition );
  // A pixel that is infinite or not a number leaves the item at its last place.
  if ( std::isfinite( pt.x() ) && std::isfinite( pt.y() ) )
    setPos( pt );
}

void SkrGpsMarker::paint( QPainter *p )
{
  if ( !mArrowRenderer.isValid() )
    return;
  const float h = mMarkerSize / 2.0f;
  mArrowRenderer.render( p, QRectF( -h, -h, mMarkerSize, mMarkerSize ) );
}
