// The selection, identify, feature-action and measuring tools of the main window.

#include "skerryapp.h"

#include "skrattributeaction.h"
#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrmaptoolfeatureaction.h"
#include "skrmaptoolidentify.h"
#include "skrmaptoolmeasureangle.h"
#include "skrmaptoolselect.h"
#include "skrmaptoolselectfreehand.h"
#include "skrmaptoolselectpolygon.h"
#include "skrmaptoolselectradius.h"
#include "skrmaptoolselectrectangle.h"
#include "skrmeasuretool.h"
#include "skrvectorlayer.h"

#include <QMenu>

// Creates the tools, ties each to its action and connects the actions to the slots below. The
// slots read mMapTools when they run, and activateDeactivateLayerRelatedActions keeps an action
// off while its tool is null, so the tools have to be created here before those rules can enable
// them.
void SkerryApp::buildInspectionTools()
{
  mMapTools.mIdentify = new SkrMapToolIdentify( mMapCanvas );
  mMapTools.mIdentify->setAction( mActionIdentify );
  mMapTools.mFeatureAction = new SkrMapToolFeatureAction( mMapCanvas );
  mMapTools.mFeatureAction->setAction( mActionFeatureAction );
  // One class serves both kinds of measuring: false makes the tool for distances, true the one for
  // areas.
  mMapTools.mMeasureDist = new SkrMeasureTool( mMapCanvas, false );
  mMapTools.mMeasureDist->setAction( mActionMeasure );
  mMapTools.mMeasureArea = new SkrMeasureTool( mMapCanvas, true );
  mMapTools.mMeasureArea->setAction( mActionMeasureArea );
  mMapTools.mMeasureAngle = new SkrMapToolMeasureAngle( mMapCanvas );
  mMapTools.mMeasureAngle->setAction( mActionMeasureAngle );
  mMapTools.mSelect = new SkrMapToolSelect( mMapCanvas );
  mMapTools.mSelect->setAction( mActionSelect );
  mMapTools.mSelectRectangle = new SkrMapToolSelectRectangle( mMapCanvas );
  mMapTools.mSelectRectangle->setAction( mActionSelectRectangle );
  mMapTools.mSelectPolygon = new SkrMapToolSelectPolygon( mMapCanvas );
  mMapTools.mSelectPolygon->setAction( mActionSelectPolygon );
  mMapTools.mSelectFreehand = new SkrMapToolSelectFreehand( mMapCanvas );
  mMapTools.mSelectFreehand->setAction( mActionSelectFreehand );
  mMapTools.mSelectRadius = new SkrMapToolSelectRadius( mMapCanvas );
  mMapTools.mSelectRadius->setAction( mActionSelectRadius );

  // enabled by the layer-related rules (activateDeactivateLayerRelatedActions)
  const QList<QPair<QAction *, void ( SkerryApp::* )()>> tools
  {
    { mActionIdentify, &SkerryApp::identify }, { mActionFeatureAction, &SkerryApp::doFeatureAction },
    { mActionMeasure, &SkerryApp::measure }, { mActionMeasureArea, &SkerryApp::measureArea },
    { mActionMeasureAngle, &SkerryApp::measureAngle }, { mActionSelect, &SkerryApp::select },
    { mActionSelectRectangle, &SkerryApp::selectByRectangle }, { mActionSelectPolygon, &SkerryApp::selectByPolygon },
    { mActionSelectFreehand, &SkerryApp::selectByFreehand }, { mActionSelectRadius, &SkerryApp::selectByRadius },
  };
  // Each entry pairs an action with a pointer to a member function, so a new tool needs a row in
  // the table and a slot, but no connect call of its own.
  for ( const auto &entry : tools )
    connect( entry.first, &QAction::triggered, this, entry.second );
  // the measuring tools work without a layer
  for ( QAction *action : { mActionMeasure, mActionMeasureArea, mActionMeasureAngle } )
    action->setEnabled( true );

  // The menu is refilled each time it is about to open, so it shows the actions of the layer that
  // is active at that moment. Choosing an entry changes the default action of that layer.
  connect( mFeatureActionMenu, &QMenu::triggered, this, &SkerryApp::updateDefaultFeatureAction );
  connect( mFeatureActionMenu, &QMenu::aboutToShow, this, &SkerryApp::refreshFeatureActions );
}

// This slot and the ones after it hand a tool to setCanvasMapTool and do nothing else.
void SkerryApp::identify()
{
  setCanvasMapTool( mMapTools.mIdentify );
}

void SkerryApp::doFeatureAction()
{
  setCanvasMapTool( mMapTools.mFeatureAction );
}

void SkerryApp::measure()
{
  setCanvasMapTool( mMapTools.mMeasureDist );
}

void SkerryApp::measureArea()
{
  setCanvasMapTool( mMapTools.mMeasureArea );
}

void SkerryApp::measureAngle()
{
  setCanvasMapTool( mMapTools.mMeasureAngle );
}

void SkerryApp::select()
{
  setCanvasMapTool( mMapTools.mSelect );
}

void SkerryApp::selectByRectangle()
{
  setCanvasMapTool( mMapTools.mSelectRectangle );
}

void SkerryApp::selectByPolygon()
{
  setCanvasMapTool( mMapTools.mSelectPolygon );
}

void SkerryApp::selectByFreehand()
{
  setCanvasMapTool( mMapTools.mSelectFreehand );
}

void SkerryApp::selectByRadius()
{
  setCanvasMapTool( mMapTools.mSelectRadius );
}

// Adds one entry for each action of the layer, in the layer's own order.
// updateDefaultFeatureAction relies on that order, because it takes the position in the menu as
// the index of the action; a separator or a heading put in front would shift it.
void SkerryApp::refreshFeatureActions()
{
  // Cleared before the layer is looked at, so that a raster layer or no layer leaves an empty menu
  // and not the entries of the layer before.
  mFeatureActionMenu->clear();

  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( activeLayer() );
  if ( !vlayer )
    return;

  SkrAttributeAction *actions = vlayer->actions();
  for ( int i = 0; i < actions->size(); i++ )
  {
    QAction *action = mFeatureActionMenu->addAction( actions->at( i ).name() );
    // Marks the current default, so that the menu opens with it highlighted.
    if ( i == actions->defaultAction() )
      mFeatureActionMenu->setActiveAction( action );
  }
}

// Makes the chosen entry the layer's default and then switches to the tool that runs it.
void SkerryApp::updateDefaultFeatureAction( QAction *action )
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( activeLayer() );
  if ( !vlayer )
    return;

  mFeatureActionMenu->setActiveAction( action );
  // The third entry, for example, gives index 2 and so becomes action 2 of the layer, matching the
  // order in which refreshFeatureActions filled the menu.
  const int index = mFeatureActionMenu->actions().indexOf( action );
  vlayer->actions()->setDefaultAction( index );

  // Choosing an action is also taken as the wish to use it, so the user need not press the tool
  // button as well.
  doFeatureAction();
}
