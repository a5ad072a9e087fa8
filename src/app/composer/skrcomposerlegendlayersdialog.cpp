/*
 * Fills a list with the names of the given layers and ties each row to its layer, so that the
 * current row can be turned back into a layer.
 */
#include "skrcomposerlegendlayersdialog.h"

#include "skrmaplayer.h"

SkrComposerLegendLayersDialog::SkrComposerLegendLayersDialog( const QList<SkrMapLayer *> &layers, QWidget *parent )
  : QDialog( parent )
{
  setupUi( this );
  for ( SkrMapLayer *layer : layers )
  {
    // Null entries get no row.
    if ( !layer )
      continue;
    QListWidgetItem *item = new QListWidgetItem( layer->name(), listMapLayers );
    mLayerByItem.insert( item, layer );
  }
}

SkrComposerLegendLayersDialog::~SkrComposerLegendLayersDialog() = default;

SkrMapLayer *SkrComposerLegendLayersDialog::chosenLayer() const
{
  QListWidgetItem *item = listMapLayers->currentItem();
  if ( !item )
    return nullptr;
  return mLayerByItem.value( item ).data();
}
