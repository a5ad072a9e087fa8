/*
 * Edits a simple line symbol layer in place. setSymbolLayer shows the layer's values with the
 * controls' signals blocked, and later edits go through slots that write to the same layer and
 * emit changed(). The pen style and the custom dash pattern exclude each other in the form: the
 * check box decides which of the two inputs is enabled. The dash pattern travels as text, a list
 * of lengths separated by semicolons, which setSymbolLayer writes and customDashChanged parses.
 */
#include "skrsimplelinesymbollayerv2widget.h"

#include "skrsimplelinesymbollayerv2.h"

SkrSimpleLineSymbolLayerV2Widget::SkrSimpleLineSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent )
  : SkrSymbolLayerV2Widget( parent, vl )
{
  setupUi( this );
  btnChangeColor->setColorDialogEnabled( true );
  btnChangeColor->setColorDialogAlphaEnabled( true );
  btnChangeColor->setColorDialogTitle( tr( "Line color" ) );
  fillPenStyleCombo( cboPenStyle );
  fillPenJoinStyleCombo( cboJoinStyle );
  fillPenCapStyleCombo( cboCapStyle );

  connect( spinWidth, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleLineSymbolLayerV2Widget::penWidthChanged );
  connect( btnChangeColor, &SkrColorButton::colorChanged, this, &SkrSimpleLineSymbolLayerV2Widget::colorChanged );
  connect( cboPenStyle, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSimpleLineSymbolLayerV2Widget::penStyleChanged );
  connect( cboJoinStyle, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSimpleLineSymbolLayerV2Widget::penStyleChanged );
  connect( cboCapStyle, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSimpleLineSymbolLayerV2Widget::penStyleChanged );
  connect( spinOffset, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrSimpleLineSymbolLayerV2Widget::offsetChanged );
  connect( chkCustomDash, &QCheckBox::toggled, this, &SkrSimpleLineSymbolLayerV2Widget::customDashChanged );
  // The text is taken over when editing ends rather than on each keystroke, so a half-typed list
  // is not applied to the layer.
  connect( leCustomDash, &QLineEdit::editingFinished, this, &SkrSimpleLineSymbolLayerV2Widget::customDashChanged );
}

void SkrSimpleLineSymbolLayerV2Widget::setSymbolLayer( SkrSymbolLayerV2 *layer )
{
  // by the layer's class too: a layer written in Python may give this type's name
  SkrSimpleLineSymbolLayerV2 *typed = dynamic_cast<SkrSimpleLineSymbolLayerV2 *>( layer );
  // The cast also rejects null before layerType() is called; after a rejection the widget keeps
  // the layer it had.
  if ( !typed || layer->layerType() != QLatin1String( "SimpleLine" ) )
    return;
  mLayer = typed;

  // penStyleChanged writes three combos together. Without the blockers, selecting the new layer's
  // pen style would store the join and cap styles still shown for the previous layer, and these
  // would then be read back as the layer's own.
  const QSignalBlocker b1( spinWidth ), b2( btnChangeColor ), b3( cboPenStyle ), b4( cboJoinStyle ), b5( cboCapStyle ),
        b6( spinOffset ), b7( chkCustomDash ), b8( leCustomDash );
  spinWidth->setValue( mLayer->width() );
  btnChangeColor->setColor( mLayer->color() );
  selectComboData( cboPenStyle, mLayer->penStyle() );
  selectComboData( cboJoinStyle, mLayer->penJoinStyle() );
  selectComboData( cboCapStyle, mLayer->penCapStyle() );
  spinOffset->setValue( mLayer->offset() );
  chkCustomDash->setChecked( mLayer->useCustomDashPattern() );
  QStringList parts;
  const QVector<qreal> dashes = mLayer->customDashVector();
  for ( qreal d : dashes )
    parts << QString::number( d );
  leCustomDash->setText( parts.join( QLatin1Char( ';' ) ) );
  leCustomDash->setEnabled( mLayer->useCustomDashPattern() );
  cboPenStyle->setEnabled( !mLayer->useCustomDashPattern() );
}

SkrSymbolLayerV2 *SkrSimpleLineSymbolLayerV2Widget::symbolLayer()
{
  return mLayer;
}

void SkrSimpleLineSymbolLayerV2Widget::penWidthChanged()
{
  if ( !mLayer )
    return;
  mLayer->setWidth( spinWidth->value() );
  emit changed();
}

void SkrSimpleLineSymbolLayerV2Widget::colorChanged( const QColor &color )
{
  if ( !mLayer )
    return;
  mLayer->setColor( color );
  emit changed();
}

void SkrSimpleLineSymbolLayerV2Widget::penStyleChanged()
{
  if ( !mLayer )
    return;
  // The three styles are written together, whichever combo changed; the other two simply get the
  // values they already show.
  mLayer->setPenStyle( static_cast<Qt::PenStyle>( cboPenStyle->currentData().toInt() ) );
  mLayer->setPenJoinStyle( static_cast<Qt::PenJoinStyle>( cboJoinStyle->currentData().toInt() ) );
  mLayer->setPenCapStyle( static_cast<Qt::PenCapStyle>( cboCapStyle->currentData().toInt() ) );
  emit changed();
}

void SkrSimpleLineSymbolLayerV2Widget::offsetChanged()
{
  if ( !mLayer )
    return;
  mLayer->setOffset( spinOffset->value() );
  emit changed();
}

void SkrSimpleLineSymbolLayerV2Widget::customDashChanged()
{
  if ( !mLayer )
    return;
  // lengths that are not positive numbers are left out
  QVector<qreal> dashes;
  // For "5; 2;;x;-1" the split gives "5", " 2", "x" and "-1", and the loop keeps 5 and 2.
  const QStringList parts = leCustomDash->text().split( QLatin1Char( ';' ), Qt::SkipEmptyParts );
  for ( const QString &part : parts )
  {
    bool ok = false;
    const double d = part.trimmed().toDouble( &ok );
    if ( ok && d > 0 )
      dashes << d;
  }
  // A pattern needs at least a dash and a gap. With the box checked and only "5" entered, the
  // layer's pattern stays off, while the inputs below follow the box alone, so the text remains
  // open for completing the list.
  const bool useDash = chkCustomDash->isChecked() && dashes.size() >= 2;
  leCustomDash->setEnabled( chkCustomDash->isChecked() );
  cboPenStyle->setEnabled( !chkCustomDash->isChecked() );
  mLayer->setUseCustomDashPattern( useDash );
  // A list without a usable length does not overwrite the layer's lengths; the pattern has been
  // switched off above in that case.
  if ( !dashes.isEmpty() )
    mLayer->setCustomDashVector( dashes );
  emit changed();
}
