/*
 * Records the pointer's path in a rubber band between press and release and hands the outline to
 * the shared selection code. The band exists only while a shape is drawn, and mDragging lets moves
 * add to it.
 */
#include "skrmaptoolselectfreehand.h"

#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaptoolselectutils.h"
#include "skrrubberband.h"

#include <QMouseEvent>

#include <memory>

SkrMapToolSelectFreehand::SkrMapToolSelectFreehand( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  mCursor = Qt::ArrowCursor;
}

SkrMapToolSelectFreehand::~SkrMapToolSelectFreehand()
{
  // a canvas that went first took the band with it
  if ( mCanvas )
    delete mRubberBand;
}

void SkrMapToolSelectFreehand::clearDrawings()
{
  delete mRubberBand;
  mRubberBand = nullptr;
  mDragging = false;
}

void SkrMapToolSelectFreehand::canvasPressEvent( QMouseEvent *e )
{
  if ( e->button() != Qt::LeftButton )
    return;
  if ( !mRubberBand )
    mRubberBand = new SkrRubberBand( mCanvas, true );
  mRubberBand->addPoint( toMapCoordinates( e->pos() ) );
  mDragging = true;
}

void SkrMapToolSelectFreehand::canvasMoveEvent( QMouseEvent *e )
{
  // Moves without a started shape are ignored.
  if ( !mDragging || !mRubberBand )
    return;
  mRubberBand->addPoint( toMapCoordinates( e->pos() ) );
}

void SkrMapToolSelectFreehand::canvasReleaseEvent( QMouseEvent *e )
{
  if ( !mRubberBand )
    return;
  // Fewer than three vertices enclose no area, so the selection is left as it is and the band is
  // just dropped.
  if ( mRubberBand->numberOfVertices() > 2 )
  {
    std::unique_ptr<SkrGeometry> shapeGeom( mRubberBand->asGeometry() );
    SkrMapToolSelectUtils::setSelectFeatures( mCanvas, shapeGeom.get(), e );
  }
  mRubberBand->reset( true );
  delete mRubberBand;
  mRubberBand = nullptr;
  mDragging = false;
}
