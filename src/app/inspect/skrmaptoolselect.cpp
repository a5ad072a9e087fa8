/*
 * Turns a click into a small search rectangle around the pointer and selects with it through the
 * shared selection helpers.
 */
#include "skrmaptoolselect.h"

#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaptoolselectutils.h"
#include "skrrubberband.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>
#include <QRect>

#include <memory>

SkrMapToolSelect::SkrMapToolSelect( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  mCursor = Qt::ArrowCursor;
}

SkrMapToolSelect::~SkrMapToolSelect() = default;

void SkrMapToolSelect::canvasReleaseEvent( QMouseEvent *e )
{
  SkrVectorLayer *vlayer = SkrMapToolSelectUtils::vectorLayerForSelection( mCanvas );
  if ( !vlayer )
    return;

  SkrRubberBand rubberBand( mCanvas, true );
  QRect selectRect( 0, 0, 0, 0 );
  SkrMapToolSelectUtils::searchRectAround( selectRect, vlayer, e->pos() );
  SkrMapToolSelectUtils::rectToRubberBand( mCanvas, selectRect, &rubberBand );
  // The caller owns the geometry, so the smart pointer frees it.
  std::unique_ptr<SkrGeometry> selectGeom( rubberBand.asGeometry() );
  const bool doDifference = e->modifiers() & Qt::ControlModifier;
  // The flags are passed one by one instead of the event, so only Ctrl has an effect here and
  // Shift does not.
  SkrMapToolSelectUtils::setSelectFeatures( mCanvas, selectGeom.get(), false, doDifference, true );
  rubberBand.reset( true );
}
