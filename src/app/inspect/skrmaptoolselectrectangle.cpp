/*
 * Turns a press, drag and release into a pixel rectangle and passes it as a map polygon to the
 * shared selection routine. The press makes the band, moves stretch it, and the release selects
 * with it and then deletes it. mDragging tells a drag from a plain click, so it goes back to false
 * when the gesture ends.
 */
#include "skrmaptoolselectrectangle.h"

#include "skrcursors.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaptoolselectutils.h"
#include "skrrubberband.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>
#include <QPixmap>

#include <memory>

SkrMapToolSelectRectangle::SkrMapToolSelectRectangle( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  mCursor = QCursor( QPixmap( ( const char ** ) select_cursor ), 1, 1 );
}

SkrMapToolSelectRectangle::~SkrMapToolSelectRectangle()
{
  // a canvas that went first took the band with it
  if ( mCanvas )
    delete mRubberBand;
}

void SkrMapToolSelectRectangle::clearDrawings()
{
  delete mRubberBand;
  mRubberBand = nullptr;
  mDragging = false;
}

void SkrMapToolSelectRectangle::canvasPressEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
  mSelectRect.setRect( 0, 0, 0, 0 );
  if ( !mRubberBand )
    mRubberBand = new SkrRubberBand( mCanvas, true );
}

void SkrMapToolSelectRectangle::canvasMoveEvent( QMouseEvent *e )
{
  if ( e->buttons() != Qt::LeftButton )
    return;

  if ( !mDragging )
  {
    // The first move with the left button alone fixes one corner; later moves shift the opposite
    // one.
    mDragging = true;
    mSelectRect.setTopLeft( e->pos() );
  }
  mSelectRect.setBottomRight( e->pos() );
  SkrMapToolSelectUtils::rectToRubberBand( mCanvas, mSelectRect, mRubberBand );
}

void SkrMapToolSelectRectangle::canvasReleaseEvent( QMouseEvent *e )
{
  if ( SkrVectorLayer *vlayer = SkrMapToolSelectUtils::vectorLayerForSelection( mCanvas ) )
  {
    if ( !mDragging )
    {
      SkrMapToolSelectUtils::searchRectAround( mSelectRect, vlayer, e->pos() );
    }
    else
    {
      // a one-pixel line of a rectangle still needs an extent
      if ( mSelectRect.width() == 1 )
        mSelectRect.setLeft( mSelectRect.left() + 1 );
      // QRect edges are inclusive, so height 1 means top equals bottom: 40 and 40 become 40 and
      // 41, which leaves one pixel between the corners that rectToRubberBand converts.
      if ( mSelectRect.height() == 1 )
        mSelectRect.setBottom( mSelectRect.bottom() + 1 );
    }

    if ( mRubberBand )
    {
      SkrMapToolSelectUtils::rectToRubberBand( mCanvas, mSelectRect, mRubberBand );
      std::unique_ptr<SkrGeometry> selectGeom( mRubberBand->asGeometry() );
      SkrMapToolSelectUtils::setSelectFeatures( mCanvas, selectGeom.get(), e );
    }
  }

  if ( mRubberBand )
  {
    mRubberBand->reset( true );
    delete mRubberBand;
    mRubberBand = nullptr;
  }
  mDragging = false;
}
