// Feature editing in the main window: the undo panel with the Undo and Redo commands, and
// the tools that capture features, parts and rings, delete rings and parts, and edit
// vertices.

#include "skerryapp.h"

#include "skrmapcanvas.h"
#include "skrmaptooladdfeature.h"
#include "skrmaptooladdpart.h"
#include "skrmaptooladdring.h"
#include "skrmaptooldeletepart.h"
#include "skrmaptooldeletering.h"
#include "skrmaptoolnodetool.h"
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

  const QList<QPair<QAction *, SkrMapTool *> > tools
  {
    { mActionAddFeature, mMapTools.mAddFeature }, { mActionAddRing, mMapTools.mAddRing },
    { mActionAddPart, mMapTools.mAddPart }, { mActionDeleteRing, mMapTools.mDeleteRing },
    { mActionDeletePart, mMapTools.mDeletePart }, { mActionNodeTool, mMapTools.mNodeTool },
  };
  for ( const auto &entry : tools )
  {
    SkrMapTool *tool = entry.second;
    tool->setAction( entry.first );
    connect( entry.first, &QAction::triggered, this, [this, tool] { setCanvasMapTool( tool ); } );
  }
}
