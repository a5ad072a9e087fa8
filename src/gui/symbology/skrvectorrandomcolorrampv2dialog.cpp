/*
 * Loads a colour ramp's settings into spin boxes and writes all of them back into the caller's
 * ramp whenever one changes, then redraws the preview. The ramp is edited live, so closing the
 * dialog restores nothing.
 */
#include "skrvectorrandomcolorrampv2dialog.h"

#include "skrsymbollayerv2utils.h"
#include "skrvectorrandomcolorrampv2.h"

SkrVectorRandomColorRampV2Dialog::SkrVectorRandomColorRampV2Dialog( SkrVectorRandomColorRampV2 *ramp, QWidget *parent )
  : QDialog( parent )
  , mRamp( ramp )
{
  setupUi( this );
  if ( mRamp )
  {
    spinCount->setValue( mRamp->count() );
    spinHue1->setValue( mRamp->hueMin() );
    spinHue2->setValue( mRamp->hueMax() );
    spinSat1->setValue( mRamp->satMin() );
    spinSat2->setValue( mRamp->satMax() );
    spinVal1->setValue( mRamp->valMin() );
    spinVal2->setValue( mRamp->valMax() );
  }
  // Connected only after the boxes are filled: settingsChanged() writes all seven values, so a
  // signal from the first setValue() would overwrite the ramp with boxes not loaded yet.
  for ( QSpinBox *s : { spinCount, spinHue1, spinHue2, spinSat1, spinSat2, spinVal1, spinVal2 } )
    connect( s, qOverload<int>( &QSpinBox::valueChanged ), this, &SkrVectorRandomColorRampV2Dialog::settingsChanged );
  updatePreview();
}

void SkrVectorRandomColorRampV2Dialog::settingsChanged()
{
  if ( !mRamp )
    return;
  mRamp->setCount( spinCount->value() );
  mRamp->setHueRange( spinHue1->value(), spinHue2->value() );
  mRamp->setSatRange( spinSat1->value(), spinSat2->value() );
  mRamp->setValRange( spinVal1->value(), spinVal2->value() );
  updatePreview();
}

void SkrVectorRandomColorRampV2Dialog::updatePreview()
{
  if ( mRamp )
    lblPreview->setPixmap( SkrSymbolLayerV2Utils::colorRampPreviewPixmap( mRamp, QSize( 300, 20 ) ) );
}
