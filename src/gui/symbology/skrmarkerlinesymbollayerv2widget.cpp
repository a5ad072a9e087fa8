/*
 * Edits a marker line layer in place: the spin boxes, the check box and the placement list run
 * slots that read the control, write one property to the layer and emit changed().
 * setSymbolLayer() must have accepted a layer first, because until then those slots return without
 * effect. It fills the controls with their signals blocked, so showing a layer doesn't write to
 * it.
 */
#include "skrmarkerlinesymbollayerv2widget.h"

#include "skrmarkerlinesymbollayerv2.h"
#include "skrsymbollayerv2utils.h"

SkrMarkerLineSymbolLayerV2Widget::SkrMarkerLineSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent )
  : SkrSymbolLayerV2Widget( parent, vl )
{
  setupUi( this );
  connect( spinInterval, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrMarkerLineSymbolLayerV2Widget::setInterval );
  connect( chkRotateMarker, &QCheckBox::toggled, this, &SkrMarkerLineSymbolLayerV2Widget::setRotate );
  connect( spinOffset, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrMarkerLineSymbolLayerV2Widget::setOffset );
  connect( cboPlacement, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrMarkerLineSymbolLayerV2Widget::setPlacement );
  connect( btnChangeMarker, &QPushButton::clicked, this, &SkrMarkerLineSymbolLayerV2Widget::setMarker );
}

void SkrMarkerLineSymbolLayerV2Widget::setSymbolLayer( SkrSymbolLayerV2 *layer )
{
  // by the layer's class too: a layer written in Python may give this type's name
  SkrMarkerLineSymbolLayerV2 *typed = dynamic_cast<SkrMarkerLineSymbolLayerV2 *>( layer );
  // A layer of another kind leaves mLayer and the controls as they were, so an earlier layer stays
  // the edited one.
  if ( !typed || layer->layerType() != QLatin1String( "MarkerLine" ) )
    return;
  mLayer = typed;

  // Unblocked, setValue() would run setInterval() halfway through loading, write the value back
  // rounded to the spin box's decimals and emit changed().
  const QSignalBlocker b1( spinInterval ), b2( chkRotateMarker ), b3( spinOffset ), b4( cboPlacement );
  spinInterval->setValue( mLayer->interval() );
  chkRotateMarker->setChecked( mLayer->rotateMarker() );
  spinOffset->setValue( mLayer->offset() );
  // The list's entries must stand in the order of the Placement values, as the index is cast both
  // ways.
  cboPlacement->setCurrentIndex( static_cast<int>( mLayer->placement() ) );
  // setPlacement() doesn't run while the list is blocked, so the interval box is enabled or
  // disabled here.
  spinInterval->setEnabled( mLayer->placement() == SkrMarkerLineSymbolLayerV2::Interval );
  updateMarkerIcon();
}

SkrSymbolLayerV2 *SkrMarkerLineSymbolLayerV2Widget::symbolLayer()
{
  return mLayer;
}

void SkrMarkerLineSymbolLayerV2Widget::updateMarkerIcon()
{
  if ( mLayer && mLayer->subSymbol() )
    btnChangeMarker->setIcon( SkrSymbolLayerV2Utils::symbolPreviewIcon( mLayer->subSymbol(), btnChangeMarker->iconSize() ) );
}

void SkrMarkerLineSymbolLayerV2Widget::setInterval()
{
  if ( !mLayer )
    return;
  mLayer->setInterval( spinInterval->value() );
  emit changed();
}

void SkrMarkerLineSymbolLayerV2Widget::setRotate()
{
  if ( !mLayer )
    return;
  mLayer->setRotateMarker( chkRotateMarker->isChecked() );
  emit changed();
}

void SkrMarkerLineSymbolLayerV2Widget::setOffset()
{
  if ( !mLayer )
    return;
  mLayer->setOffset( spinOffset->value() );
  emit changed();
}

void SkrMarkerLineSymbolLayerV2Widget::setPlacement()
{
  // The index is -1 when nothing is chosen, and that must not be cast to a Placement.
  if ( !mLayer || cboPlacement->currentIndex() < 0 )
    return;
  mLayer->setPlacement( static_cast<SkrMarkerLineSymbolLayerV2::Placement>( cboPlacement->currentIndex() ) );
  spinInterval->setEnabled( mLayer->placement() == SkrMarkerLineSymbolLayerV2::Interval );
  emit changed();
}

void SkrMarkerLineSymbolLayerV2Widget::setMarker()
{
  if ( editSubSymbol( mLayer ) )
    updateMarkerIcon();
}
