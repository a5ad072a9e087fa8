/*
 * Connects the controls of a vector field marker to the layer given by setSymbolLayer(). That
 * method loads the controls with their signals blocked; afterwards each slot writes its own group
 * of settings to the layer and emits changed(), while the line is edited through editSubSymbol().
 * Until a suitable layer is set, mLayer is null and the setting slots do nothing.
 */
#include "skrvectorfieldsymbollayerwidget.h"

#include <algorithm>

#include "skrsymbollayerv2utils.h"
#include "skrvectorfieldsymbollayer.h"
#include "skrvectorlayer.h"

SkrVectorFieldSymbolLayerWidget::SkrVectorFieldSymbolLayerWidget( const SkrVectorLayer *vl, QWidget *parent )
  : SkrSymbolLayerV2Widget( parent, vl )
{
  setupUi( this );
  for ( QComboBox *cb : { cboXAttribute, cboYAttribute } )
  {
    // The empty first entry lets a component stay without an attribute; without a vector layer it
    // is the only entry at first.
    cb->addItem( QString() );
    if ( vl )
    {
      const SkrFieldMap &fields = vl->pendingFields();
      for ( const SkrField &f : fields )
      {
        // Only whole and floating-point number fields are offered, as the values are vector
        // components.
        if ( f.type() == QVariant::Int || f.type() == QVariant::LongLong || f.type() == QVariant::Double )
          cb->addItem( f.name() );
      }
    }
  }
  connect( cboXAttribute, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrVectorFieldSymbolLayerWidget::attributesChanged );
  connect( cboYAttribute, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrVectorFieldSymbolLayerWidget::attributesChanged );
  connect( spinScale, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrVectorFieldSymbolLayerWidget::setScale );
  connect( cboType, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrVectorFieldSymbolLayerWidget::setType );
  connect( cboAngleOrientation, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrVectorFieldSymbolLayerWidget::setAngleSettings );
  connect( cboAngleUnits, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrVectorFieldSymbolLayerWidget::setAngleSettings );
  connect( btnLineStyle, &QPushButton::clicked, this, &SkrVectorFieldSymbolLayerWidget::changeLine );
}

// Adding an unlisted name protects it: attributesChanged() writes both boxes, so if one showed
// nothing, a change in the other would erase its name in the layer.
void SkrVectorFieldSymbolLayerWidget::selectAttribute( QComboBox *cb, const QString &name )
{
  int idx = cb->findText( name );
  if ( idx < 0 )
  {
    cb->addItem( name );
    idx = cb->count() - 1;
  }
  cb->setCurrentIndex( idx );
}

void SkrVectorFieldSymbolLayerWidget::setSymbolLayer( SkrSymbolLayerV2 *layer )
{
  // by the layer's class too: a layer written in Python may give this type's name
  SkrVectorFieldSymbolLayer *typed = dynamic_cast<SkrVectorFieldSymbolLayer *>( layer );
  // A null layer fails the cast first, so layerType() is not called on it. A layer that does not
  // fit leaves the previous mLayer in place.
  if ( !typed || layer->layerType() != QLatin1String( "VectorField" ) )
    return;
  mLayer = typed;

  // Selecting the X attribute would otherwise run attributesChanged() at once and store the Y
  // box's old text in the layer before its own Y attribute is read.
  const QSignalBlocker b1( cboXAttribute ), b2( cboYAttribute ), b3( spinScale ), b4( cboType ), b5( cboAngleOrientation ), b6( cboAngleUnits );
  selectAttribute( cboXAttribute, mLayer->xAttribute() );
  selectAttribute( cboYAttribute, mLayer->yAttribute() );
  spinScale->setValue( mLayer->scale() );
  // The entries of this box and the two angle boxes must stand in the order of their enums, since
  // indexes and enum values are cast into each other here and in the slots.
  cboType->setCurrentIndex( static_cast<int>( mLayer->vectorFieldType() ) );
  cboAngleOrientation->setCurrentIndex( static_cast<int>( mLayer->angleOrientation() ) );
  cboAngleUnits->setCurrentIndex( static_cast<int>( mLayer->angleUnits() ) );
  // Orientation and units of the angle can be changed for the polar type alone.
  const bool polar = mLayer->vectorFieldType() == SkrVectorFieldSymbolLayer::Polar;
  cboAngleOrientation->setEnabled( polar );
  cboAngleUnits->setEnabled( polar );
  // The height type leaves just the Y box open for choosing an attribute.
  cboXAttribute->setEnabled( mLayer->vectorFieldType() != SkrVectorFieldSymbolLayer::Height );
  updateLineIcon();
}

SkrSymbolLayerV2 *SkrVectorFieldSymbolLayerWidget::symbolLayer()
{
  return mLayer;
}

void SkrVectorFieldSymbolLayerWidget::updateLineIcon()
{
  // Without a sub-symbol the button keeps the icon it has.
  if ( mLayer && mLayer->subSymbol() )
    btnLineStyle->setIcon( SkrSymbolLayerV2Utils::symbolPreviewIcon( mLayer->subSymbol(), btnLineStyle->iconSize() ) );
}

void SkrVectorFieldSymbolLayerWidget::attributesChanged()
{
  if ( !mLayer )
    return;
  mLayer->setXAttribute( cboXAttribute->currentText() );
  mLayer->setYAttribute( cboYAttribute->currentText() );
  emit changed();
}

void SkrVectorFieldSymbolLayerWidget::setScale()
{
  if ( !mLayer )
    return;
  mLayer->setScale( spinScale->value() );
  emit changed();
}

void SkrVectorFieldSymbolLayerWidget::setType()
{
  // An index of -1 means no choice and must not be cast to a type.
  if ( !mLayer || cboType->currentIndex() < 0 )
    return;
  mLayer->setVectorFieldType( static_cast<SkrVectorFieldSymbolLayer::VectorFieldType>( cboType->currentIndex() ) );
  // Enables the same controls as setSymbolLayer() does, as the type has just changed; keep the two
  // places alike.
  const bool polar = mLayer->vectorFieldType() == SkrVectorFieldSymbolLayer::Polar;
  cboAngleOrientation->setEnabled( polar );
  cboAngleUnits->setEnabled( polar );
  cboXAttribute->setEnabled( mLayer->vectorFieldType() != SkrVectorFieldSymbolLayer::Height );
  emit changed();
}

void SkrVectorFieldSymbolLayerWidget::setAngleSettings()
{
  if ( !mLayer )
    return;
  // A box without a choice reports -1; max() turns that into 0, the first enum value. Both
  // settings are written whichever box changed.
  mLayer->setAngleOrientation( static_cast<SkrVectorFieldSymbolLayer::AngleOrientation>( std::max( 0, cboAngleOrientation->currentIndex() ) ) );
  mLayer->setAngleUnits( static_cast<SkrVectorFieldSymbolLayer::AngleUnits>( std::max( 0, cboAngleUnits->currentIndex() ) ) );
  emit changed();
}

void SkrVectorFieldSymbolLayerWidget::changeLine()
{
  // The icon is redrawn only if editSubSymbol() reports success.
  if ( editSubSymbol( mLayer ) )
    updateLineIcon();
}
