#include "skrsimplifydialog.h"

SkrSimplifyDialog::SkrSimplifyDialog( QWidget *parent )
  : QDialog( parent )
{
  // the form connects OK to accept() first: the dialog closes before the store is asked for
  setupUi( this );
  connect( horizontalSlider, &QSlider::valueChanged, this, &SkrSimplifyDialog::valueChanged );
  connect( okButton, &QPushButton::clicked, this, &SkrSimplifyDialog::simplify );
}

void SkrSimplifyDialog::valueChanged( int value )
{
  emit toleranceChanged( value );
}

void SkrSimplifyDialog::simplify()
{
  emit storeSimplified();
}

void SkrSimplifyDialog::setToleranceRange( int lowest, int highest )
{
  // in 64 bits: a range across the whole int range must not overflow
  horizontalSlider->setPageStep( static_cast<int>( ( static_cast<qint64>( highest ) - lowest ) / 20 ) );
  horizontalSlider->setMinimum( lowest <= 0 ? 0 : lowest - 1 );
  horizontalSlider->setMaximum( highest );
}

int SkrSimplifyDialog::toleranceValue() const
{
  return horizontalSlider->value();
}
