/*
 * Edits a simple marker symbol layer in place, with the shape picked from a list of icons. The
 * constructor fills the list from the shape names the layer class offers, setSymbolLayer shows a
 * layer with the controls' signals blocked, and the slots write each edit to that layer and emit
 * changed(). The icons are drawn in the layer's own colours, so they are redrawn when a layer is
 * loaded and after either colour changes.
 */
#include "skrsimplemarkersymbollayerv2widget.h"

#include "skrsimplemarkersymbollayerv2.h"
#include "skrsymbollayerv2utils.h"

SkrSimpleMarkerSymbolLayerV2Widget::SkrSimpleMarkerSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent )
  : SkrSymbolLayerV2Widget( parent, vl )
{
  setupUi( this );
  for ( SkrColorButton *b : { btnChangeColorFill, btnChangeColorBorder } )
  {
    b->setColorDialogEnabled( true );
    b->setColorDialogAlphaEnabled( true );
  }
  btnChangeColorFill->setColorDialogTitle( tr( "Fill color" ) );
  btnChangeColorBorder->setColorDialogTitle( tr( "Border color" ) );

  const QStringList names = SkrSimpleMarkerSymbolLayerV2::availableNames();
  for ( const QString &name : names )
  {
    // Passing the list to the constructor appends the item and gives the list ownership of it.
    QListWidgetItem *item = new QListWidgetItem( lstNames );
    // The shape name is kept as data and shown only as a tooltip, since the item has no text.
    // Icons, loading and setName all identify the shape by this data.
    item->setData( Qt::UserRole, name );
    item->setToolTip( name );
  }
  // No layer is set yet, so this first drawing uses the default grey fill and black border.
  updateNameIcons();

  connect( lstNames, &QListWidget::currentRowChanged, this, &SkrSimpleMarkerSymbolLayerV2Widget::setName );
  connect( btnChangeColorFill, &SkrColorButton::colorChanged, this, &SkrSimpleMarkerSymbolLayerV2Widget::setColorFill );
  connect( btnChangeColorBorder, &SkrColorButton::colorChanged, this, &SkrSimpleMarkerSymbolLayerV2Widget::setColorBorder );
  connect( spinSize, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleMarkerSymbolLayerV2Widget::setSize );
  connect( spinAngle, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleMarkerSymbolLayerV2Widget::setAngle );
  connect( spinOffsetX, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleMarkerSymbolLayerV2Widget::setOffset );
  connect( spinOffsetY, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleMarkerSymbolLayerV2Widget::setOffset );
  connect( spinOutlineWidth, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleMarkerSymbolLayerV2Widget::setOutlineWidth );
}

void SkrSimpleMarkerSymbolLayerV2Widget::updateNameIcons()
{
  const QColor fill = mLayer ? mLayer->color() : QColor( 200, 200, 200 );
  const QColor border = mLayer ? mLayer->borderColor() : QColor( 0, 0, 0 );
  for ( int i = 0; i < lstNames->count(); ++i )
  {
    QListWidgetItem *item = lstNames->item( i );
    // A temporary layer is built for each shape from its name and the two colours. Size, angle,
    // offset and outline width are not taken from the edited layer, which is why their slots do
    // not redraw the icons.
    SkrSimpleMarkerSymbolLayerV2 shape( item->data( Qt::UserRole ).toString(), fill, border, 5.0 );
    item->setIcon( SkrSymbolLayerV2Utils::symbolLayerPreviewIcon( &shape, SkrSymbolV2::MM, lstNames->iconSize() ) );
  }
}

void SkrSimpleMarkerSymbolLayerV2Widget::setSymbolLayer( SkrSymbolLayerV2 *layer )
{
  // by the layer's class too: a layer written in Python may give this type's name
  SkrSimpleMarkerSymbolLayerV2 *typed = dynamic_cast<SkrSimpleMarkerSymbolLayerV2 *>( layer );
  // Null is caught by the cast before layerType() is called. A rejected layer changes nothing: the
  // form and mLayer stay on the previous one.
  if ( !typed || layer->layerType() != QLatin1String( "SimpleMarker" ) )
    return;
  mLayer = typed;

  // setOffset reads both offset boxes, so an unblocked change of X would write the old Y into the
  // layer before Y is loaded. The blocked list likewise keeps setName from running while the row
  // is being selected.
  const QSignalBlocker b1( lstNames ), b2( btnChangeColorFill ), b3( btnChangeColorBorder ), b4( spinSize ), b5( spinAngle ),
        b6( spinOffsetX ), b7( spinOffsetY ), b8( spinOutlineWidth );
  for ( int i = 0; i < lstNames->count(); ++i )
  {
    if ( lstNames->item( i )->data( Qt::UserRole ).toString() == mLayer->name() )
      lstNames->setCurrentRow( i );
  }
  btnChangeColorFill->setColor( mLayer->color() );
  btnChangeColorBorder->setColor( mLayer->borderColor() );
  spinSize->setValue( mLayer->size() );
  spinAngle->setValue( mLayer->angle() );
  spinOffsetX->setValue( mLayer->offset().x() );
  spinOffsetY->setValue( mLayer->offset().y() );
  spinOutlineWidth->setValue( mLayer->outlineWidth() );
  // Called after mLayer is replaced, because the icon colours are read from it.
  updateNameIcons();
}

SkrSymbolLayerV2 *SkrSimpleMarkerSymbolLayerV2Widget::symbolLayer()
{
  return mLayer;
}

void SkrSimpleMarkerSymbolLayerV2Widget::setName()
{
  // The list also reports a row change when no row is current any more, and then there is no item
  // to read a name from.
  if ( !mLayer || !lstNames->currentItem() )
    return;
  mLayer->setName( lstNames->currentItem()->data( Qt::UserRole ).toString() );
  emit changed();
}

void SkrSimpleMarkerSymbolLayerV2Widget::setColorFill( const QColor &color )
{
  if ( !mLayer )
    return;
  mLayer->setColor( color );
  // The icons have to follow the new colour before listeners are told; setColorBorder keeps the
  // same order.
  updateNameIcons();
  emit changed();
}

void SkrSimpleMarkerSymbolLayerV2Widget::setColorBorder( const QColor &color )
{
  if ( !mLayer )
    return;
  mLayer->setBorderColor( color );
  updateNameIcons();
  emit changed();
}

void SkrSimpleMarkerSymbolLayerV2Widget::setSize()
{
  if ( !mLayer )
    return;
  mLayer->setSize( spinSize->value() );
  emit changed();
}

void SkrSimpleMarkerSymbolLayerV2Widget::setAngle()
{
  if ( !mLayer )
    return;
  mLayer->setAngle( spinAngle->value() );
  emit changed();
}

void SkrSimpleMarkerSymbolLayerV2Widget::setOffset()
{
  if ( !mLayer )
    return;
  mLayer->setOffset( QPointF( spinOffsetX->value(), spinOffsetY->value() ) );
  emit changed();
}

void SkrSimpleMarkerSymbolLayerV2Widget::setOutlineWidth()
{
  if ( !mLayer )
    return;
  mLayer->setOutlineWidth( spinOutlineWidth->value() );
  emit changed();
}
