/*
 * Builds a polygon from successive presses in a rubber band and passes it to the shared selection
 * code when another button is pressed. The band itself holds the whole state: null means that no
 * polygon is in progress.
 */
#include "skrmaptoolselectpolygon.h"

#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaptoolselectutils.h"
#include "skrrubberband.h"

#include <QMouseEvent>

#include <memory>

SkrMapToolSelectPolygon::SkrMapToolSelectPolygon( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  mCursor = Qt::ArrowCursor;
}

SkrMapToolSelectPolygon::~SkrMapToolSelectPolygon()
{
  // a canvas that went first took the band with it
  if ( mCanvas )
    delete mRubberBand;
}

void SkrMapToolSelectPolygon::clearDrawings()
{
  delete mRubberBand;
  mRubberBand = nullptr;
}

void SkrMapToolSelectPolygon::canvasPressEvent( QMouseEvent *e )
{
  if ( !mRubberBand )
    mRubberBand = new SkrRubberBand( mCanvas, true );

  if ( e->button() == Qt::LeftButton )
  {
    mRubberBand->addPoint( toMapCoordinates( e->pos() ) );
    return;
  }

  // A finish with too few vertices discards the band without touching the selection, also when the
  // first press was not a left one.
  if ( mRubberBand->numberOfVertices() > 2 )
  {
    std::unique_ptr<SkrGeometry> polygonGeom( mRubberBand->asGeometry() );
    SkrMapToolSelectUtils::setSelectFeatures( mCanvas, polygonGeom.get(), e );
  }
  mRubberBand->reset( true );
  delete mRubberBand;
  mRubberBand = nullptr;
}

void SkrMapToolSelectPolygon::canvasMoveEvent( QMouseEvent *e )
{
  if ( !mRubberBand || mRubberBand->numberOfVertices() == 0 )
    return;
  // the band's trailing vertex follows the pointer; the clicked ones stay
  mRubberBand->movePoint( toMapCoordinates( e->pos() ) );
}
