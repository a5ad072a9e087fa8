/*
 * Selects with a circle drawn from a press to the pointer, or with a tiny one after a plain click.
 * The press stores only the center; the first drag move creates the band, and the release hands
 * its shape to the shared selection code and resets the tool.
 */
#include "skrmaptoolselectradius.h"

#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaptoolselectutils.h"
#include "skrrubberband.h"

#include <QMouseEvent>

#include <cmath>
#include <memory>

namespace
{
  //! Segments of the selection circle.
  const int SELECT_RADIUS_SEGMENTS = 40;
}

SkrMapToolSelectRadius::SkrMapToolSelectRadius( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  mCursor = Qt::ArrowCursor;
}

SkrMapToolSelectRadius::~SkrMapToolSelectRadius()
{
  // a canvas that went first took the band with it
  if ( mCanvas )
    delete mRubberBand;
}

void SkrMapToolSelectRadius::clearDrawings()
{
  delete mRubberBand;
  mRubberBand = nullptr;
  mDragging = false;
}

void SkrMapToolSelectRadius::canvasPressEvent( QMouseEvent *e )
{
  if ( e->button() != Qt::LeftButton )
    return;
  mRadiusCenter = toMapCoordinates( e->pos() );
}

void SkrMapToolSelectRadius::canvasMoveEvent( QMouseEvent *e )
{
  // The left button must be the only one held; with another one added, the circle stops following.
  if ( e->buttons() != Qt::LeftButton )
    return;
  if ( !mDragging )
  {
    if ( !mRubberBand )
      mRubberBand = new SkrRubberBand( mCanvas, true );
    mDragging = true;
  }
  drawCircle( toMapCoordinates( e->pos() ) );
}

void SkrMapToolSelectRadius::canvasReleaseEvent( QMouseEvent *e )
{
  if ( e->button() != Qt::LeftButton )
    return;
  if ( !mDragging )
  {
    if ( !mRubberBand )
      mRubberBand = new SkrRubberBand( mCanvas, true );
    mRadiusCenter = toMapCoordinates( e->pos() );
    // A click without a drag has no radius, so an edge point one pixel off in both directions is
    // used: about 1.41 pixels.
    drawCircle( toMapCoordinates( e->pos() + QPoint( 1, 1 ) ) );
  }
  std::unique_ptr<SkrGeometry> radiusGeometry( mRubberBand->asGeometry() );
  SkrMapToolSelectUtils::setSelectFeatures( mCanvas, radiusGeometry.get(), e );
  mRubberBand->reset( true );
  delete mRubberBand;
  mRubberBand = nullptr;
  mDragging = false;
}

// Needs an existing band and replaces its content on each call.
void SkrMapToolSelectRadius::drawCircle( const SkrPoint &radiusEdge )
{
  const double r = std::sqrt( mRadiusCenter.sqrDist( radiusEdge ) );
  mRubberBand->reset( true );
  // The loop includes the last index: 40 steps of 9 degrees give 41 points, and the last falls on
  // the first to close the ring.
  for ( int i = 0; i <= SELECT_RADIUS_SEGMENTS; ++i )
  {
    const double theta = i * ( 2.0 * M_PI / SELECT_RADIUS_SEGMENTS );
    const SkrPoint radiusPoint( mRadiusCenter.x() + r * std::cos( theta ), mRadiusCenter.y() + r * std::sin( theta ) );
    mRubberBand->addPoint( radiusPoint );
  }
}
