// Labelling in the main window: the labelling engine handed to the canvas's renderer, the
// labelling settings of the current layer, and the tools that move, rotate and edit labels.

#include "skerryapp.h"

#include <QMessageBox>

#include "skrlabelinggui.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptoolchangelabelproperties.h"
#include "skrmaptoolmovelabel.h"
#include "skrmaptoolrotatelabel.h"
#include "skrpallabeling.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

void SkerryApp::buildLabelingTools()
{
  // the renderer owns the engine
  mLBL = new SkrPalLabeling;
  mMapCanvas->mapRenderer()->setLabelingEngine( mLBL );

  mMapTools.mMoveLabel = new SkrMapToolMoveLabel( mMapCanvas );
  mMapTools.mRotateLabel = new SkrMapToolRotateLabel( mMapCanvas );
  mMapTools.mChangeLabelProperties = new SkrMapToolChangeLabelProperties( mMapCanvas );
  mMapTools.mMoveLabel->setAction( mActionMoveLabel );
  mMapTools.mRotateLabel->setAction( mActionRotateLabel );
  mMapTools.mChangeLabelProperties->setAction( mActionChangeLabelProperties );
  connect( mActionMoveLabel, &QAction::triggered, this, &SkerryApp::moveLabel );
  connect( mActionRotateLabel, &QAction::triggered, this, &SkerryApp::rotateLabel );
  connect( mActionChangeLabelProperties, &QAction::triggered, this, &SkerryApp::changeLabelProperties );
  connect( mActionLabeling, &QAction::triggered, this, &SkerryApp::labeling );
}

void SkerryApp::moveLabel()
{
  setCanvasMapTool( mMapTools.mMoveLabel );
}

void SkerryApp::rotateLabel()
{
  setCanvasMapTool( mMapTools.mRotateLabel );
}

void SkerryApp::changeLabelProperties()
{
  setCanvasMapTool( mMapTools.mChangeLabelProperties );
}

void SkerryApp::labeling()
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( activeLayer() );
  if ( !vlayer )
  {
    SkrShownText::warning( this, tr( "Labeling" ), tr( "Please select a vector layer first." ) );
    return;
  }
  SkrLabelingGui dlg( mLBL, vlayer, mMapCanvas, this );
  if ( dlg.exec() == QDialog::Accepted )
  {
    dlg.collectLayerSettings().writeToLayer( vlayer );
    mMapCanvas->refresh();
  }
  // the label tools depend on the layer's data-defined position and rotation
  activateDeactivateLayerRelatedActions( vlayer );
}
