/*
 * Connects the controls of a form to one font marker layer and edits that layer directly, without
 * a copy. setSymbolLayer accepts a layer and shows its properties with the signals blocked; from
 * then on the slots write the changed control into the layer and emit changed. Until a layer has
 * been accepted they do nothing.
 */
#include "skrfontmarkersymbollayerv2widget.h"

#include "skrfontmarkersymbollayerv2.h"

SkrFontMarkerSymbolLayerV2Widget::SkrFontMarkerSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent )
  : SkrSymbolLayerV2Widget( parent, vl )
{
  setupUi( this );
  btnColor->setColorDialogEnabled( true );
  btnColor->setColorDialogAlphaEnabled( true );
  btnColor->setColorDialogTitle( tr( "Marker color" ) );
  connect( cboFont, &QFontComboBox::currentFontChanged, this, &SkrFontMarkerSymbolLayerV2Widget::setFontFamily );
  // textEdited reports typing by the user, not text set by the program.
  connect( leCharacter, &QLineEdit::textEdited, this, &SkrFontMarkerSymbolLayerV2Widget::setCharacter );
  connect( btnColor, &SkrColorButton::colorChanged, this, &SkrFontMarkerSymbolLayerV2Widget::setColor );
  connect( spinSize, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrFontMarkerSymbolLayerV2Widget::setSize );
  connect( spinAngle, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrFontMarkerSymbolLayerV2Widget::setAngle );
  connect( spinOffsetX, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrFontMarkerSymbolLayerV2Widget::setOffset );
  connect( spinOffsetY, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrFontMarkerSymbolLayerV2Widget::setOffset );
}

void SkrFontMarkerSymbolLayerV2Widget::setSymbolLayer( SkrSymbolLayerV2 *layer )
{
  // by the layer's class too: a layer written in Python may give this type's name
  SkrFontMarkerSymbolLayerV2 *typed = dynamic_cast<SkrFontMarkerSymbolLayerV2 *>( layer );
  // A null layer fails the cast, so layerType is not called on it. A rejected layer leaves the
  // previous one in place.
  if ( !typed || layer->layerType() != QLatin1String( "FontMarker" ) )
    return;
  mLayer = typed;

  // Unblocked, filling the form would write to the layer while it is still being read. For an
  // offset of (3, 4) and fields at 0, setting X would run setOffset and store (3, 0), and Y would
  // then be read back as 0.
  const QSignalBlocker b1( cboFont ), b2( leCharacter ), b3( btnColor ), b4( spinSize ), b5( spinAngle ), b6( spinOffsetX ), b7( spinOffsetY );
  cboFont->setCurrentFont( QFont( mLayer->fontFamily() ) );
  leCharacter->setText( QString( mLayer->character() ) );
  btnColor->setColor( mLayer->color() );
  spinSize->setValue( mLayer->size() );
  spinAngle->setValue( mLayer->angle() );
  spinOffsetX->setValue( mLayer->offset().x() );
  spinOffsetY->setValue( mLayer->offset().y() );
}

SkrSymbolLayerV2 *SkrFontMarkerSymbolLayerV2Widget::symbolLayer()
{
  return mLayer;
}

void SkrFontMarkerSymbolLayerV2Widget::setFontFamily( const QFont &font )
{
  if ( !mLayer )
    return;
  mLayer->setFontFamily( font.family() );
  emit changed();
}

void SkrFontMarkerSymbolLayerV2Widget::setCharacter()
{
  // an emptied field keeps the character until a new one is typed
  if ( !mLayer || leCharacter->text().isEmpty() )
    return;
  // Just the first character counts: "AB" gives A.
  mLayer->setCharacter( leCharacter->text().at( 0 ) );
  emit changed();
}

void SkrFontMarkerSymbolLayerV2Widget::setColor( const QColor &color )
{
  if ( !mLayer )
    return;
  mLayer->setColor( color );
  emit changed();
}

void SkrFontMarkerSymbolLayerV2Widget::setSize()
{
  if ( !mLayer )
    return;
  mLayer->setSize( spinSize->value() );
  emit changed();
}

void SkrFontMarkerSymbolLayerV2Widget::setAngle()
{
  if ( !mLayer )
    return;
  mLayer->setAngle( spinAngle->value() );
  emit changed();
}

// Serves both offset fields, since the layer takes x and y together as one point.
void SkrFontMarkerSymbolLayerV2Widget::setOffset()
{
  if ( !mLayer )
    return;
  mLayer->setOffset( QPointF( spinOffsetX->value(), spinOffsetY->value() ) );
  emit changed();
}
