/*
 * Edits a simple fill symbol layer in place. setSymbolLayer loads the layer's values into the
 * form's controls, and from then on each user edit runs a slot that writes the control's value
 * straight into that same layer and emits changed(). The slots share the layer pointer, which
 * stays null until setSymbolLayer has accepted a layer; until then they return without writing or
 * emitting. Loading blocks the controls' signals, so showing a layer does not count as editing it.
 */
#include "skrsimplefillsymbollayerv2widget.h"

#include "skrsimplefillsymbollayerv2.h"

SkrSimpleFillSymbolLayerV2Widget::SkrSimpleFillSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent )
  : SkrSymbolLayerV2Widget( parent, vl )
{
  setupUi( this );
  for ( SkrColorButton *b : { btnChangeColor, btnChangeBorderColor } )
  {
    b->setColorDialogEnabled( true );
    b->setColorDialogAlphaEnabled( true );
  }
  btnChangeColor->setColorDialogTitle( tr( "Fill color" ) );
  btnChangeBorderColor->setColorDialogTitle( tr( "Border color" ) );
  // The combos are filled before the connections are made, because adding entries moves the
  // current index and would otherwise call the slots.
  fillBrushStyleCombo( cboFillStyle );
  fillPenStyleCombo( cboBorderStyle );

  connect( btnChangeColor, &SkrColorButton::colorChanged, this, &SkrSimpleFillSymbolLayerV2Widget::setColor );
  connect( btnChangeBorderColor, &SkrColorButton::colorChanged, this, &SkrSimpleFillSymbolLayerV2Widget::setBorderColor );
  connect( cboFillStyle, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSimpleFillSymbolLayerV2Widget::setBrushStyle );
  connect( cboBorderStyle, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSimpleFillSymbolLayerV2Widget::borderStyleChanged );
  connect( spinBorderWidth, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleFillSymbolLayerV2Widget::borderStyleChanged );
  connect( spinOffsetX, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleFillSymbolLayerV2Widget::offsetChanged );
  connect( spinOffsetY, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleFillSymbolLayerV2Widget::offsetChanged );
}

void SkrSimpleFillSymbolLayerV2Widget::setSymbolLayer( SkrSymbolLayerV2 *layer )
{
  // by the layer's class too: a layer written in Python may give this type's name
  SkrSimpleFillSymbolLayerV2 *typed = dynamic_cast<SkrSimpleFillSymbolLayerV2 *>( layer );
  // A null layer fails the cast, so layerType() is called only on a real one. A rejected layer
  // leaves the previous one in place and still being edited.
  if ( !typed || layer->layerType() != QLatin1String( "SimpleFill" ) )
    return;
  mLayer = typed;

  // The slots read several controls at once, so a signal during loading would write half-loaded
  // values back. With the controls at 0, 0 and a layer offset of 3, 4, setting X would store 3, 0
  // in the layer, and Y would then be loaded as 0.
  const QSignalBlocker b1( btnChangeColor ), b2( btnChangeBorderColor ), b3( cboFillStyle ), b4( cboBorderStyle ),
        b5( spinBorderWidth ), b6( spinOffsetX ), b7( spinOffsetY );
  btnChangeColor->setColor( mLayer->color() );
  btnChangeBorderColor->setColor( mLayer->borderColor() );
  selectComboData( cboFillStyle, mLayer->brushStyle() );
  selectComboData( cboBorderStyle, mLayer->borderStyle() );
  spinBorderWidth->setValue( mLayer->borderWidth() );
  spinOffsetX->setValue( mLayer->offset().x() );
  spinOffsetY->setValue( mLayer->offset().y() );
}

SkrSymbolLayerV2 *SkrSimpleFillSymbolLayerV2Widget::symbolLayer()
{
  return mLayer;
}

void SkrSimpleFillSymbolLayerV2Widget::setColor( const QColor &color )
{
  if ( !mLayer )
    return;
  mLayer->setColor( color );
  emit changed();
}

void SkrSimpleFillSymbolLayerV2Widget::setBorderColor( const QColor &color )
{
  if ( !mLayer )
    return;
  mLayer->setBorderColor( color );
  emit changed();
}

void SkrSimpleFillSymbolLayerV2Widget::setBrushStyle()
{
  if ( !mLayer )
    return;
  // The enum value is carried in the entry's data, not its text. With no current entry the data
  // converts to 0, which is Qt::NoBrush.
  mLayer->setBrushStyle( static_cast<Qt::BrushStyle>( cboFillStyle->currentData().toInt() ) );
  emit changed();
}

void SkrSimpleFillSymbolLayerV2Widget::borderStyleChanged()
{
  if ( !mLayer )
    return;
  mLayer->setBorderStyle( static_cast<Qt::PenStyle>( cboBorderStyle->currentData().toInt() ) );
  mLayer->setBorderWidth( spinBorderWidth->value() );
  emit changed();
}

void SkrSimpleFillSymbolLayerV2Widget::offsetChanged()
{
  if ( !mLayer )
    return;
  mLayer->setOffset( QPointF( spinOffsetX->value(), spinOffsetY->value() ) );
  emit changed();
}
