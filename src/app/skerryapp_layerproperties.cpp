// The layer properties dialogs opened from the main window.

#include "skerryapp.h"

#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerproperties.h"

void SkerryApp::layerProperties()
{
  openLayerProperties( activeLayer() );
}

void SkerryApp::openLayerProperties( SkrMapLayer *layer )
{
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
