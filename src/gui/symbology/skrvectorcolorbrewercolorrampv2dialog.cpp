/*
 * Edits a ramp directly through two linked boxes, scheme and number of colours. Choosing a scheme
 * refills the second box, then writes the resulting number to the ramp and redraws the preview.
 */
#include "skrvectorcolorbrewercolorrampv2dialog.h"

#include "skrsymbollayerv2utils.h"
#include "skrvectorcolorbrewercolorrampv2.h"

SkrVectorColorBrewerColorRampV2Dialog::SkrVectorColorBrewerColorRampV2Dialog( SkrVectorColorBrewerColorRampV2 *ramp, QWidget *parent )
  : QDialog( parent )
  , mRamp( ramp )
{
  setupUi( this );
  cboSchemeName->setIconSize( QSize( 50, 16 ) );
  const QStringList schemes = SkrVectorColorBrewerColorRampV2::listSchemeNames();
  for ( const QString &scheme : schemes )
  {
    SkrVectorColorBrewerColorRampV2 preview( scheme, 5 );
    cboSchemeName->addItem( SkrSymbolLayerV2Utils::colorRampPreviewIcon( &preview, QSize( 50, 16 ) ), scheme );
  }
  if ( mRamp )
    cboSchemeName->setCurrentIndex( cboSchemeName->findText( mRamp->schemeName() ) );
  // The boxes are filled before the signals are connected, so opening the dialog does not write to
  // the ramp.
  populateVariants();
  connect( cboSchemeName, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrVectorColorBrewerColorRampV2Dialog::setSchemeName );
  connect( cboColors, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrVectorColorBrewerColorRampV2Dialog::setColors );
  updatePreview();
}

void SkrVectorColorBrewerColorRampV2Dialog::populateVariants()
{
  // Without this, clearing and refilling would call setColors() with passing values.
  const QSignalBlocker blocker( cboColors );
  const QString current = mRamp ? QString::number( mRamp->colors() ) : cboColors->currentText();
  cboColors->clear();
  const QList<int> variants = SkrVectorColorBrewerColorRampV2::listSchemeVariants( cboSchemeName->currentText() );
  for ( int v : variants )
    cboColors->addItem( QString::number( v ), v );
  const int idx = cboColors->findText( current );
  // If a ramp of 11 colours meets a scheme listing 3 to 9, the last entry, 9, is chosen. An empty
  // list gives -1.
  cboColors->setCurrentIndex( idx >= 0 ? idx : cboColors->count() - 1 );
}

void SkrVectorColorBrewerColorRampV2Dialog::setSchemeName()
{
  if ( !mRamp )
    return;
  mRamp->setSchemeName( cboSchemeName->currentText() );
  populateVariants();
  // Called directly because populateVariants() keeps the box from signalling its new choice.
  setColors();
}

void SkrVectorColorBrewerColorRampV2Dialog::setColors()
{
  // An empty box has no number to write.
  if ( !mRamp || cboColors->currentIndex() < 0 )
    return;
  mRamp->setColors( cboColors->currentData().toInt() );
  updatePreview();
}

void SkrVectorColorBrewerColorRampV2Dialog::updatePreview()
{
  if ( mRamp )
    lblPreview->setPixmap( SkrSymbolLayerV2Utils::colorRampPreviewPixmap( mRamp, QSize( 300, 20 ) ) );
}
