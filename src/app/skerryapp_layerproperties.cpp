// The layer properties dialogs opened from the main window.

#include "skerryapp.h"

#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrpluginlayer.h"
#include "skrpluginlayerregistry.h"
#include "skrproject.h"
#include "skrrasterlayer.h"
#include "skrrasterlayerproperties.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerproperties.h"

#include <QEventLoop>
#include <QMessageBox>

void SkerryApp::layerProperties()
{
  openLayerProperties( activeLayer() );
}

void SkerryApp::openLayerProperties( SkrMapLayer *layer )
{
  // a layer embedded from another project keeps the properties it has there: the project
  // refers to it and saves nothing of what a dialog would change
  if ( !layer || !SkrProject::instance()->layerIsEmbedded( layer->id() ).isEmpty() )
    return;

  if ( SkrPluginLayer *player = qobject_cast<SkrPluginLayer *>( layer ) )
  {
    SkrPluginLayerType *type = SkrPluginLayerRegistry::instance()->pluginLayerType( player->pluginLayerType() );
    if ( type && !type->showLayerProperties( player ) )
      SkrShownText::information( this, tr( "Warning" ), tr( "This layer doesn't have a properties dialog." ) );
    return;
  }

  if ( SkrRasterLayer *rlayer = qobject_cast<SkrRasterLayer *>( layer ) )
  {
    stopCanvasDrawing();
    SkrRasterLayerProperties *dialog = new SkrRasterLayerProperties( rlayer, mMapCanvas, this );
    if ( mMapLegend )
      connect( dialog, &SkrRasterLayerProperties::refreshLegend, mMapLegend, &SkrLegend::refreshLayerSymbology );
    // modal, but run in a loop of its own rather than exec(): picking transparent pixels from
    // the map hides the dialog for a moment, which would end exec()
    QEventLoop loop;
    connect( dialog, &QDialog::finished, &loop, &QEventLoop::quit );
    dialog->setWindowModality( Qt::ApplicationModal );
    dialog->show();
    loop.exec( QEventLoop::DialogExec );
    delete dialog;
    return;
  }
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  if ( !vlayer )
    return;
  // the dialog reads and changes the layer: the canvas must not draw it meanwhile
  stopCanvasDrawing();

  SkrVectorLayerProperties *dialog = new SkrVectorLayerProperties( vlayer, this );
  if ( mMapLegend )
    connect( dialog, &SkrVectorLayerProperties::refreshLegend, mMapLegend, &SkrLegend::refreshLayerSymbology );
  if ( dialog->exec() == QDialog::Accepted )
    activateDeactivateLayerRelatedActions( layer );
  delete dialog;
}
