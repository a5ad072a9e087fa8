/*
 * Builds the form and passes the texts of its two line edits through unchanged, without checking
 * that they are numbers or in order.
 */
#include "skrludialog.h"

SkrLUDialog::SkrLUDialog( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );
}

SkrLUDialog::~SkrLUDialog() = default;

QString SkrLUDialog::lowerValue() const
{
  return mLowerEdit->text();
}

void SkrLUDialog::setLowerValue( const QString &val )
{
  mLowerEdit->setText( val );
}

QString SkrLUDialog::upperValue() const
{
  return mUpperEdit->text();
}

void SkrLUDialog::setUpperValue( const QString &val )
{
  mUpperEdit->setText( val );
}
