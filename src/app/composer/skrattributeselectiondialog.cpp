/*
 * Fills a form with one grid row for each field of the layer, a check box and an alias edit, and
 * one tree row for each sort key, then reads the choices back out of those widgets. The widgets
 * are the store: no separate copy of the choices is kept. A check box leads back to its field
 * through its text, looked up by name in the layer, while a sort row carries the field index as
 * item data. The layer isn't owned here and must still exist when the results are read.
 */
#include "skrattributeselectiondialog.h"

#include "skrfield.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QTreeWidgetItem>

SkrAttributeSelectionDialog::SkrAttributeSelectionDialog( const SkrVectorLayer *vLayer, const QSet<int> &enabledAttributes,
    const QMap<int, QString> &aliasMap, const QList<QPair<int, bool>> &sortColumns, QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
  , mVectorLayer( vLayer )
{
  setupUi( this );
  // Without a layer the grid and the sort list stay empty; displayAttributes() and fieldAliasMap()
  // then return empty results.
  if ( mVectorLayer )
  {
    const SkrFieldMap fields = mVectorLayer->pendingFields();
    // Field rows start at grid row 1, and every loop that reads the grid starts there too. The row
    // counts on separately from the field index: indexes 0, 2 and 5 land in rows 1, 2 and 3.
    int layoutRow = 1;
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it, ++layoutRow )
    {
      // The field index travels as item data, so a sort row added later can take it over without a
      // lookup by name.
      mSortColumnComboBox->addItem( it.value().name(), it.key() );
      QCheckBox *attributeCheckBox = new QCheckBox( it.value().name(), this );
      // An empty set stands for all fields, so a caller can't ask for a dialog with nothing
      // checked. With {0, 2}, fields 0 and 2 are checked and the others clear.
      attributeCheckBox->setChecked( enabledAttributes.isEmpty() || enabledAttributes.contains( it.key() ) );
      mAttributeGridLayout->addWidget( attributeCheckBox, layoutRow, 0 );
      QLineEdit *attributeLineEdit = new QLineEdit( this );
      const auto alias = aliasMap.constFind( it.key() );
      if ( alias != aliasMap.constEnd() )
        attributeLineEdit->setText( alias.value() );
      mAttributeGridLayout->addWidget( attributeLineEdit, layoutRow, 1 );
    }

    for ( const QPair<int, bool> &column : sortColumns )
    {
      QTreeWidgetItem *item = new QTreeWidgetItem();
      item->setText( 0, fields.value( column.first ).name() );
      item->setData( 0, Qt::UserRole, column.first );
      // The translated word is also the stored value: sortAttributes() compares it with tr(
      // "Ascending" ), so the wording here, there and in the order box must stay the same.
      item->setText( 1, column.second ? tr( "Ascending" ) : tr( "Descending" ) );
      mSortColumnTreeWidget->addTopLevelItem( item );
    }
  }
  mOrderComboBox->insertItem( 0, tr( "Ascending" ) );
  // Inserted at position 0 again, this pushes "Ascending" down to index 1, which is the entry
  // selected next.
  mOrderComboBox->insertItem( 0, tr( "Descending" ) );
  mOrderComboBox->setCurrentIndex( 1 );
}

SkrAttributeSelectionDialog::~SkrAttributeSelectionDialog() = default;

QSet<int> SkrAttributeSelectionDialog::displayAttributes() const
{
  QSet<int> result;
  if ( !mAttributeGridLayout || !mVectorLayer )
    return result;
  for ( int i = 1; i < mAttributeGridLayout->rowCount(); ++i )
  {
    // An empty grid cell gives a null item, and another widget fails the cast; both are passed
    // over.
    QLayoutItem *checkBoxItem = mAttributeGridLayout->itemAtPosition( i, 0 );
    QCheckBox *checkBox = checkBoxItem ? qobject_cast<QCheckBox *>( checkBoxItem->widget() ) : nullptr;
    if ( checkBox && checkBox->checkState() == Qt::Checked )
      result.insert( mVectorLayer->fieldNameIndex( checkBox->text() ) );
  }
  return result;
}

QMap<int, QString> SkrAttributeSelectionDialog::fieldAliasMap() const
{
  QMap<int, QString> result;
  if ( !mAttributeGridLayout || !mVectorLayer )
    return result;
  for ( int i = 1; i < mAttributeGridLayout->rowCount(); ++i )
  {
    QLayoutItem *lineEditItem = mAttributeGridLayout->itemAtPosition( i, 1 );
    QLayoutItem *checkBoxItem = mAttributeGridLayout->itemAtPosition( i, 0 );
    if ( !lineEditItem || !checkBoxItem )
      continue;
    QLineEdit *lineEdit = qobject_cast<QLineEdit *>( lineEditItem->widget() );
    QCheckBox *checkBox = qobject_cast<QCheckBox *>( checkBoxItem->widget() );
    if ( lineEdit && checkBox && !lineEdit->text().isEmpty() )
      result.insert( mVectorLayer->fieldNameIndex( checkBox->text() ), lineEdit->text() );
  }
  return result;
}

QList<QPair<int, bool>> SkrAttributeSelectionDialog::sortAttributes() const
{
  QList<QPair<int, bool>> result;
  for ( int i = 0; i < mSortColumnTreeWidget->topLevelItemCount(); ++i )
  {
    const QTreeWidgetItem *item = mSortColumnTreeWidget->topLevelItem( i );
    // Any order text other than the translated "Ascending" counts as descending.
    if ( item )
      result << qMakePair( item->data( 0, Qt::UserRole ).toInt(), item->text( 1 ) == tr( "Ascending" ) );
  }
  return result;
}

void SkrAttributeSelectionDialog::setAllEnabled( bool enabled )
{
  for ( int i = 1; i < mAttributeGridLayout->rowCount(); ++i )
  {
    QLayoutItem *checkBoxItem = mAttributeGridLayout->itemAtPosition( i, 0 );
    if ( QCheckBox *checkBox = checkBoxItem ? qobject_cast<QCheckBox *>( checkBoxItem->widget() ) : nullptr )
      checkBox->setChecked( enabled );
  }
}

void SkrAttributeSelectionDialog::on_mSelectAllButton_clicked()
{
  setAllEnabled( true );
}

void SkrAttributeSelectionDialog::on_mClearButton_clicked()
{
  setAllEnabled( false );
}

void SkrAttributeSelectionDialog::on_mAddPushButton_clicked()
{
  QTreeWidgetItem *item = new QTreeWidgetItem();
  item->setText( 0, mSortColumnComboBox->currentText() );
  // Uses the row layout of the constructor: name in column 0, field index under Qt::UserRole,
  // order word in column 1.
  item->setData( 0, Qt::UserRole, mSortColumnComboBox->currentData() );
  item->setText( 1, mOrderComboBox->currentText() );
  mSortColumnTreeWidget->addTopLevelItem( item );
}

void SkrAttributeSelectionDialog::on_mRemovePushButton_clicked()
{
  // With no current row the index is -1 and nothing happens. Taking an item out of the tree hands
  // its ownership over, hence the delete.
  const int currentIndex = mSortColumnTreeWidget->indexOfTopLevelItem( mSortColumnTreeWidget->currentItem() );
  if ( currentIndex != -1 )
    delete mSortColumnTreeWidget->takeTopLevelItem( currentIndex );
}

void SkrAttributeSelectionDialog::moveCurrentSortRow( int offset )
{
  QTreeWidgetItem *item = mSortColumnTreeWidget->currentItem();
  if ( !item )
    return;
  const int currentIndex = mSortColumnTreeWidget->indexOfTopLevelItem( item );
  const int newIndex = currentIndex + offset;
  // Moves past either end are ignored: with three rows, row 2 moved by 1 would become 3, which is
  // not below the count.
  if ( currentIndex < 0 || newIndex < 0 || newIndex >= mSortColumnTreeWidget->topLevelItemCount() )
    return;
  QTreeWidgetItem *taken = mSortColumnTreeWidget->takeTopLevelItem( currentIndex );
  mSortColumnTreeWidget->insertTopLevelItem( newIndex, taken );
  // Taking the row out changed the current item; setting it again lets repeated clicks move the
  // same row on.
  mSortColumnTreeWidget->setCurrentItem( taken );
}

void SkrAttributeSelectionDialog::on_mUpPushButton_clicked()
{
  moveCurrentSortRow( -1 );
}

void SkrAttributeSelectionDialog::on_mDownPushButton_clicked()
{
  moveCurrentSortRow( 1 );
}
