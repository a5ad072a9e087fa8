/*
 * Copies an entry's text into a field and returns what was entered; the item itself stays
 * unchanged, and a null item is allowed.
 */
#include "skrcomposerlegenditemdialog.h"

#include <QStandardItem>

SkrComposerLegendItemDialog::SkrComposerLegendItemDialog( const QStandardItem *item, QWidget *parent )
  : QDialog( parent )
{
  setupUi( this );
  if ( item )
    mItemTextLineEdit->setText( item->text() );
}

SkrComposerLegendItemDialog::~SkrComposerLegendItemDialog() = default;

QString SkrComposerLegendItemDialog::enteredText() const
{
  return mItemTextLineEdit->text();
}
