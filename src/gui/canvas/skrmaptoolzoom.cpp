/*
 * Turns a left-button click or a dragged rectangle into a new map extent. The press stores the
 * start corner, the first move creates the rubber band and sets mDragging, and the release uses
 * that flag to choose between a click zoom and a rectangle zoom. Deactivating the tool drops an
 * unfinished drag.
 */
#include "skrmaptoolzoom.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QRubberBand>

#include "skrcursors.h"
#include "skrmapcanvas.h"
#include "skrmaptopixel.h"

SkrMapToolZoom::SkrMapToolZoom( SkrMapCanvas *canvas, bool zoomOut )
  : SkrMapTool( canvas )
  , mZoomOut( zoomOut )
{
  mToolName = zoomOut ? tr( "Zoom out" ) : tr( "Zoom in" );
  const QPixmap pixmap( zoomOut ? zoom_out : zoom_in );
  mCursor = QCursor( pixmap, 6, 6 );
}

SkrMapToolZoom::~SkrMapToolZoom()
{
  // The viewport is the band's parent and may have deleted it already; the QPointer is then null
  // and the delete does nothing.
  delete mRubberBand;
}

void SkrMapToolZoom::canvasMoveEvent( QMouseEvent *e )
{
  if ( !mCanvas || !( e->buttons() & Qt::LeftButton ) )
    return;

  if ( !mDragging )
  {
    mDragging = true;
    delete mRubberBand;
    mRubberBand = new QRubberBand( QRubberBand::Rectangle, mCanvas->viewport() );
  }
  // Only this corner moves, so the press point stays fixed; normalized() handles drags to the left
  // or upwards.
  mZoomRect.setBottomRight( e->pos() );
  if ( mRubberBand )
  {
    mRubberBand->setGeometry( mZoomRect.normalized() );
    mRubberBand->show();
  }
}

void SkrMapToolZoom::canvasPressEvent( QMouseEvent *e )
{
  if ( e->button() != Qt::LeftButton )
    return;
  mZoomRect.setRect( e->pos().x(), e->pos().y(), 0, 0 );
}

void SkrMapToolZoom::canvasReleaseEvent( QMouseEvent *e )
{
  if ( !mCanvas || e->button() != Qt::LeftButton )
    return;

  if ( !mDragging )
  {
    // a click zooms by the canvas's factor around the point
    mCanvas->zoomWithCenter( e->pos().x(), e->pos().y(), !mZoomOut );
    return;
  }

  mDragging = false;
  delete mRubberBand;
  mRubberBand = nullptr;
  mZoomRect.setBottomRight( e->pos() );
  const QRect pixelRect = mZoomRect.normalized();

  const SkrMapToPixel *m2p = mCanvas->getCoordinateTransform();
  // Pixel rows grow downwards, so the bottom row gives the lower map corner.
  const SkrPoint ll = m2p->toMapCoordinates( pixelRect.left(), pixelRect.bottom() );
  const SkrPoint ur = m2p->toMapCoordinates( pixelRect.right(), pixelRect.top() );
  SkrRectangle r( ll, ur );
  r.normalize();
  // a rectangle without area would be a zoom to nothing
  if ( r.width() <= 0 || r.height() <= 0 )
    return;

  if ( mZoomOut )
  {
    // the current view shrinks into the rectangle
    const SkrRectangle current = mCanvas->extent();
    // The longer pixel side sets the factor: for a wide drag covering 250 of 1000 map units it is
    // 4.
    const double sf = pixelRect.width() > pixelRect.height() ? current.width() / r.width() : current.height() / r.height();
    const SkrPoint c = r.center();
    r = current;
    r.scale( sf, &c );
  }
  mCanvas->setExtent( r );
  mCanvas->refresh();
}

void SkrMapToolZoom::deactivate()
{
  // The qualified name bypasses virtual dispatch, so this class's version runs even in a subclass.
  SkrMapToolZoom::clearDrawings();
  SkrMapTool::deactivate();
}

void SkrMapToolZoom::clearDrawings()
{
  delete mRubberBand;
  mRubberBand = nullptr;
  mDragging = false;
}
