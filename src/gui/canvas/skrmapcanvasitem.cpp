/*
 * Keeps an item anchored in map coordinates and derives its scene position and bounding box from
 * the canvas's current map-to-pixel transform. setRect() does the conversion, and updatePosition()
 * repeats it with the stored rectangle once the view has changed. The coordinate helpers and the
 * render context read the same transform, so drawn content lines up with the map.
 */
#include "skrmapcanvasitem.h"

#include <QGraphicsScene>
#include <QPainter>

#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrrendercontext.h"

SkrMapCanvasItem::SkrMapCanvasItem( SkrMapCanvas *mapCanvas )
  : QGraphicsItem( nullptr )
  , mMapCanvas( mapCanvas )
{
  if ( mapCanvas && mapCanvas->scene() )
    mapCanvas->scene()->addItem( this );
}

SkrMapCanvasItem::~SkrMapCanvasItem()
{
  // The scene forgets the item in QGraphicsItem's destructor.
}

void SkrMapCanvasItem::paint( QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget )
{
  Q_UNUSED( option )
  Q_UNUSED( widget )
  if ( !painter )
    return;
  if ( mMapCanvas && mMapCanvas->antiAliasingEnabled() )
    painter->setRenderHint( QPainter::Antialiasing );
  paint( painter );
}

QRectF SkrMapCanvasItem::boundingRect() const
{
  return mBoundingRect;
}

// Only stores the offset; the item moves at the next setRect() or updatePosition().
void SkrMapCanvasItem::setPanningOffset( const QPoint &point )
{
  mPanningOffset = point;
}

SkrRectangle SkrMapCanvasItem::rect() const
{
  return mRect;
}

void SkrMapCanvasItem::setRect( const SkrRectangle &r )
{
  mRect = r;
  QRectF pixelRect;
  // Otherwise pixelRect stays null and the item sits at (0,0) with a 2 by 2 pixel box.
  if ( !mRect.isEmpty() && mRect.isFinite() && mMapCanvas )
  {
    pixelRect.setTopLeft( toCanvasCoordinates( SkrPoint( mRect.xMinimum(), mRect.yMaximum() ) ) );
    pixelRect.setBottomRight( toCanvasCoordinates( SkrPoint( mRect.xMaximum(), mRect.yMinimum() ) ) );
    pixelRect = pixelRect.normalized();
  }

  // the item's coordinate (0,0) is the top-left corner of its area
  prepareGeometryChange();
  setPos( pixelRect.topLeft() );
  // One pixel of margin on each side: a 100 by 50 area gives a box from (-1,-1) to (101,51). The
  // box may change only after prepareGeometryChange(), or the scene's index goes stale.
  mBoundingRect = QRectF( QPointF( -1, -1 ), pixelRect.size() + QSizeF( 2, 2 ) );
  update();
}

void SkrMapCanvasItem::updatePosition()
{
  setRect( mRect );
}

SkrPoint SkrMapCanvasItem::toMapCoordinates( const QPoint &point ) const
{
  if ( !mMapCanvas )
    return SkrPoint();
  // Undoes the shift toCanvasCoordinates() adds: with offset (10,0), pixel x 110 is looked up as
  // 100.
  return mMapCanvas->getCoordinateTransform()->toMapCoordinates( point - mPanningOffset );
}

QPointF SkrMapCanvasItem::toCanvasCoordinates( const SkrPoint &point ) const
{
  if ( !mMapCanvas )
    return QPointF();
  double x = point.x();
  double y = point.y();
  mMapCanvas->getCoordinateTransform()->transformInPlace( x, y );
  return QPointF( x, y ) + mPanningOffset;
}

void SkrMapCanvasItem::updateCanvas()
{
  update();
  if ( scene() )
    scene()->update( sceneBoundingRect() );
}

bool SkrMapCanvasItem::setRenderContextVariables( QPainter *p, SkrRenderContext &context ) const
{
  if ( !p || !mMapCanvas )
    return false;
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  context.setPainter( p );
  context.setMapToPixel( *mMapCanvas->getCoordinateTransform() );
  context.setRendererScale( mMapCanvas->scale() );
  const double dpi = renderer ? renderer->outputDpi() : 96.0;
  // Pixels per millimetre: 96 dpi gives about 3.78.
  context.setScaleFactor( dpi / 25.4 );
  context.setRasterScaleFactor( 1.0 );
  context.setExtent( mMapCanvas->extent() );
  context.setForceVectorOutput( true );
  return true;
}
