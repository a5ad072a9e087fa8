/*
 * Lists a layer's pending fields by name and carries the field index in the item data, so a
 * selection leads back to indexes without a name lookup.
 */
#include "skrdelattrdialog.h"

#include "skrvectorlayer.h"

SkrDelAttrDialog::SkrDelAttrDialog( const SkrVectorLayer *vl )
  : QDialog()
{
  setupUi( this );
  if ( !vl )
    return;
  listBox2->clear();
  const SkrFieldMap &fields = vl->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    QListWidgetItem *item = new QListWidgetItem( it.value().name(), listBox2 );
    // The field map's key can differ from the row when indexes have gaps.
    item->setData( Qt::UserRole, it.key() );
  }
}

QList<int> SkrDelAttrDialog::selectedFieldIndexes()
{
  QList<int> indexes;
  const QList<QListWidgetItem *> items = listBox2->selectedItems();
  for ( const QListWidgetItem *item : items )
    indexes << item->data( Qt::UserRole ).toInt();
  return indexes;
}
