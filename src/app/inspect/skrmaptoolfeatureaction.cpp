/*
 * Runs a vector layer's action on the features under a mouse click. The work happens on button
 * release: the current layer is checked, then doAction() turns the pixel into map coordinates,
 * collects the features there and calls the action for each. Press and move events do nothing, and
 * a click that finds no feature ends in a status bar message.
 */
#include "skrmaptoolfeatureaction.h"

#include "skerryapp.h"
#include "skrattributeaction.h"
#include "skrcsexception.h"
#include "skrfeature.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaptopixel.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>

SkrMapToolFeatureAction::SkrMapToolFeatureAction( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
}

SkrMapToolFeatureAction::~SkrMapToolFeatureAction() = default;

void SkrMapToolFeatureAction::canvasMoveEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapToolFeatureAction::canvasPressEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapToolFeatureAction::canvasReleaseEvent( QMouseEvent *e )
{
  if ( !mCanvas || mCanvas->isDrawing() )
    return;

  SkrMapLayer *layer = mCanvas->currentLayer();
  if ( !layer || layer->type() != SkrMapLayer::VectorLayer )
  {
    SkrShownText::warning( mCanvas, tr( "No active vector layer" ),
                           tr( "To run an action, you must choose a vector layer by clicking on its name in the legend" ) );
    return;
  }

  if ( !mCanvas->layers().contains( layer ) )
    return; // not shown on the map: nothing to click on

  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  if ( !vlayer || vlayer->actions()->size() == 0 )
  {
    SkrShownText::warning( mCanvas, tr( "No actions available" ), tr( "The active vector layer has no defined actions" ) );
    return;
  }

  // doAction() is evaluated first, so the action runs even without an application instance, which
  // only the message needs.
  if ( !doAction( vlayer, e->x(), e->y() ) && SkerryApp::instance() )
    SkerryApp::instance()->statusBar()->showMessage( tr( "No features at this position found." ) );
}

void SkrMapToolFeatureAction::activate()
{
  SkrMapTool::activate();
}

void SkrMapToolFeatureAction::deactivate()
{
  SkrMapTool::deactivate();
}

bool SkrMapToolFeatureAction::doAction( SkrVectorLayer *layer, int x, int y )
{
  if ( !layer )
    return false;

  const SkrPoint point = mCanvas->getCoordinateTransform()->toMapCoordinates( x, y );

  QList<SkrFeature> featList;
  SkrPoint layerPoint;
  try
  {
    featList = featuresAround( layer, point );
    if ( !featList.isEmpty() )
      layerPoint = toLayerCoordinates( layer, point );
  }
  catch ( SkrCsException &cse )
  {
    SkrDebug( QStringLiteral( "Caught CRS exception %1" ).arg( cse.what() ) );
    // The search may have succeeded before toLayerCoordinates() threw; clearing the list keeps
    // actions from running with a click position that was never set.
    featList.clear();
  }

  if ( featList.isEmpty() )
    return false;

  // Index 0 exists because canvasReleaseEvent() turns away layers without actions: a default of -1
  // gives 0, a default of 2 stays 2.
  for ( SkrFeature &feat : featList )
  {
    // without a chosen default the layer's first action runs
    const int actionIdx = layer->actions()->defaultAction() >= 0 ? layer->actions()->defaultAction() : 0;

    QMap<QString, QVariant> substitutionMap;
    substitutionMap.insert( QStringLiteral( "$layerid" ), layer->id() );
    // The click is passed in layer coordinates, not map coordinates, and is the same for each
    // feature.
    substitutionMap.insert( QStringLiteral( "$clickx" ), layerPoint.x() );
    substitutionMap.insert( QStringLiteral( "$clicky" ), layerPoint.y() );

    layer->actions()->doAction( actionIdx, feat, &substitutionMap );
  }
  // True means features were found, not that the action succeeded.
  return true;
}
