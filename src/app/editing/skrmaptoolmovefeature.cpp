/*
 * Drags features of a vector layer to a new place. The press chooses the features, remembers their
 * layer and the start point, and builds a rubber band; moves only shift that band; the release
 * converts the drag to layer units and translates the features in one edit command. The band
 * doubles as the sign that a drag is under way: without it, move and release do nothing.
 */
#include "skrmaptoolmovefeature.h"

#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrrubberband.h"
#include "skrtolerance.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>

#include <limits>
#include <memory>

SkrMapToolMoveFeature::SkrMapToolMoveFeature( SkrMapCanvas *canvas )
  : SkrMapToolEdit( canvas )
{
}

SkrMapToolMoveFeature::~SkrMapToolMoveFeature()
{
  deleteRubberBand();
}

void SkrMapToolMoveFeature::clearDrawings()
{
  deleteRubberBand();
  mMovedFeatures.clear();
  mMovedLayer = nullptr;
}

void SkrMapToolMoveFeature::deleteRubberBand()
{
  delete mRubberBand;
  // Callers test this pointer to see whether a drag is running, so it must be null once the band
  // is gone.
  mRubberBand = nullptr;
}

void SkrMapToolMoveFeature::canvasMoveEvent( QMouseEvent *e )
{
  if ( !mRubberBand )
    return;

  const SkrPoint pos = toMapCoordinates( e->pos() );
  // The offset is taken from the press, not from the previous move, so it never accumulates: a
  // press at x 100 and a mouse at x 130 give 30.
  mRubberBand->setTranslationOffset( pos.x() - mStartPointMapCoords.x(), pos.y() - mStartPointMapCoords.y() );
  mRubberBand->updatePosition();
  mRubberBand->update();
}

void SkrMapToolMoveFeature::canvasPressEvent( QMouseEvent *e )
{
  // A band left from an earlier press goes first, so every early return below leaves no drag for
  // the release to act on.
  deleteRubberBand();

  SkrVectorLayer *vlayer = activeVectorLayer();
  if ( !vlayer )
    return;

  if ( !checkEditable( vlayer ) )
    return;

  stopCanvasRendering();

  SkrPoint layerCoords;
  try
  {
    layerCoords = toLayerCoordinates( vlayer, e->pos() );
  }
  catch ( SkrCsException & )
  {
    reportTransformError();
    return;
  }

  SkrRubberBand *band = nullptr;
  // A selection takes precedence over the feature under the mouse; the press position then serves
  // only as the drag's start.
  if ( vlayer->selectedFeatureCount() > 0 )
  {
    mMovedFeatures = vlayer->selectedFeaturesIds();
    band = createDigitizingRubberBand( false );
    SkrFeatureList selected = vlayer->selectedFeatures();
    for ( SkrFeature &f : selected )
    {
      if ( f.geometry() )
        band->addGeometry( f.geometry(), vlayer );
    }
  }
  else
  {
    SkrFeature closest;
    if ( !closestFeature( vlayer, layerCoords, closest ) )
      return;

    mMovedFeatures.clear();
    mMovedFeatures.insert( closest.id() );
    band = createDigitizingRubberBand( false );
    band->setToGeometry( closest.geometry(), vlayer );
  }

  // The drag's state is set only after all checks have passed, so the band never exists without
  // its layer and start point.
  mRubberBand = band;
  mMovedLayer = vlayer;
  mStartPointMapCoords = toMapCoordinates( e->pos() );
  mRubberBand->setColor( Qt::red );
  mRubberBand->setWidth( 2 );
  mRubberBand->show();
}

void SkrMapToolMoveFeature::canvasReleaseEvent( QMouseEvent *e )
{
  if ( !mRubberBand )
    return;

  // the features belong to the layer of the press; it must still be edited
  SkrVectorLayer *vlayer = mMovedLayer.data();
  if ( !vlayer || !vlayer->isEditable() )
  {
    deleteRubberBand();
    mCanvas->refresh();
    return;
  }

  double dx = 0.0;
  double dy = 0.0;
  try
  {
    // Both ends are transformed before subtracting, because a map offset is no layer offset under
    // reprojection. A start at layer x 10.0 and a stop at 10.5 give dx 0.5, whatever distance the
    // band covered in map units.
    const SkrPoint startPointLayerCoords = toLayerCoordinates( vlayer, mStartPointMapCoords );
    const SkrPoint stopPointLayerCoords = toLayerCoordinates( vlayer, e->pos() );
    dx = stopPointLayerCoords.x() - startPointLayerCoords.x();
    dy = stopPointLayerCoords.y() - startPointLayerCoords.y();
  }
  catch ( SkrCsException & )
  {
    deleteRubberBand();
    reportTransformError();
    return;
  }

  stopCanvasRendering();
  vlayer->beginEditCommand( tr( "Feature moved" ) );
  // One command encloses all translations, so undo takes the whole drag back at once.
  for ( SkrFeatureId id : qAsConst( mMovedFeatures ) )
    vlayer->translateFeature( id, dx, dy );
  deleteRubberBand();
  mCanvas->refresh();
  vlayer->endEditCommand();
}

void SkrMapToolMoveFeature::deactivate()
{
  // Without the band a release that arrives later returns at once, so an abandoned drag moves
  // nothing.
  deleteRubberBand();
  SkrMapToolEdit::deactivate();
}
