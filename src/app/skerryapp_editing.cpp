// Feature editing in the main window: the undo panel with the Undo and Redo commands, and
// the tools that capture features, parts and rings, delete rings and parts, edit vertices,
// move, reshape, split and simplify features and rotate point symbols.

#include "skerryapp.h"

#include "skrmapcanvas.h"
#include "skrmaptooladdfeature.h"
#include "skrmaptooladdpart.h"
#include "skrmaptooladdring.h"
#include "skrmaptooldeletepart.h"
#include "skrmaptooldeletering.h"
#include "skrmaptoolmovefeature.h"
#include "skrmaptoolnodetool.h"
#include "skrmaptoolreshape.h"
#include "skrmaptoolrotatepointsymbols.h"
#include "skrmaptoolsimplify.h"
#include "skrmaptoolsplitfeatures.h"
#include "skrundowidget.h"

void SkerryApp::buildEditingTools()
{
  mUndoWidget = new SkrUndoWidget( nullptr, mMapCanvas );
  mUndoWidget->setObjectName( QStringLiteral( "Undo" ) );
  addDockWidget( Qt::LeftDockWidgetArea, mUndoWidget );
  mUndoWidget->hide();
  connect( mUndoWidget, &SkrUndoWidget::undoStackChanged, this, &SkerryApp::updateUndoActions );
  // the commands act on the stack the panel shows, also while it is hidden
  connect( mActionUndo, &QAction::triggered, mUndoWidget, &SkrUndoWidget::undo );
  connect( mActionRedo, &QAction::triggered, mUndoWidget, &SkrUndoWidget::redo );

  mMapTools.mAddFeature = new SkrMapToolAddFeature( mMapCanvas );
  mMapTools.mAddRing = new SkrMapToolAddRing( mMapCanvas );
  mMapTools.mAddPart = new SkrMapToolAddPart( mMapCanvas );
  mMapTools.mDeleteRing = new SkrMapToolDeleteRing( mMapCanvas );
  mMapTools.mDeletePart = new SkrMapToolDeletePart( mMapCanvas );
  mMapTools.mNodeTool = new SkrMapToolNodeTool( mMapCanvas );
  mMapTools.mMoveFeature = new SkrMapToolMoveFeature( mMapCanvas );
  mMapTools.mReshapeFeatures = new SkrMapToolReshape( mMapCanvas );
  mMapTools.mSplitFeatures = new SkrMapToolSplitFeatures( mMapCanvas );
  mMapTools.mSimplifyFeature = new SkrMapToolSimplify( mMapCanvas );
  mMapTools.mRotatePointSymbolsTool = new SkrMapToolRotatePointSymbols( mMapCanvas );

  const QList<QPair<QAction *, SkrMapTool *> > tools
  {
    { mActionAddFeature, mMapTools.mAddFeature }, { mActionAddRing, mMapTools.mAddRing },
    { mActionAddPart, mMapTools.mAddPart }, { mActionDeleteRing, mMapTools.mDeleteRing },
    { mActionDeletePart, mMapTools.mDeletePart }, { mActionNodeTool, mMapTools.mNodeTool },
    { mActionMoveFeature, mMapTools.mMoveFeature }, { mActionReshapeFeatures, mMapTools.mReshapeFeatures },
    { mActionSplitFeatures, mMapTools.mSplitFeatures }, { mActionSimplifyFeature, mMapTools.mSimplifyFeature },
    { mActionRotatePointSymbols, mMapTools.mRotatePointSymbolsTool },
  };
  for ( const auto &entry : tools )
  {
    SkrMapTool *tool = entry.second;
    tool->setAction( entry.first );
    connect( entry.first, &QAction::triggered, this, [this, tool] { setCanvasMapTool( tool ); } );
  }
}
