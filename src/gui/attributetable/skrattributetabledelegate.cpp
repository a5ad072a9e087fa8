/*
 * Connects table cells with the widgets of SkrAttributeEditor: a widget is made for a cell, loaded
 * with the cell's edit value and read back into the model. Each step asks the index for
 * FieldIndexRole, because a column number need not equal a field index. Without a layer nothing
 * happens.
 */
#include "skrattributetabledelegate.h"

#include <QWidget>

#include "skrattributeeditor.h"
#include "skrattributetablemodel.h"
#include "skrvectorlayer.h"

SkrAttributeTableDelegate::SkrAttributeTableDelegate( SkrVectorLayer *layer, QObject *parent )
  : QItemDelegate( parent )
  , mLayer( layer )
{
}

QWidget *SkrAttributeTableDelegate::createEditor( QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index ) const
{
  Q_UNUSED( option )
  if ( !mLayer )
    return nullptr;
  const int fieldIdx = index.data( SkrAttributeTableModel::FieldIndexRole ).toInt();
  emit aboutToCreateEditor();
  QWidget *editor = SkrAttributeEditor::createAttributeEditor( parent, nullptr, mLayer, fieldIdx, index.data( Qt::EditRole ) );
  // A filled background keeps the cell's own text from showing through the editor.
  if ( editor )
    editor->setAutoFillBackground( true );
  return editor;
}

void SkrAttributeTableDelegate::setEditorData( QWidget *editor, const QModelIndex &index ) const
{
  if ( !mLayer )
    return;
  const int fieldIdx = index.data( SkrAttributeTableModel::FieldIndexRole ).toInt();
  SkrAttributeEditor::setValue( editor, mLayer, fieldIdx, index.data( Qt::EditRole ) );
}

void SkrAttributeTableDelegate::setModelData( QWidget *editor, QAbstractItemModel *model, const QModelIndex &index ) const
{
  if ( !mLayer || !model )
    return;
  const int fieldIdx = index.data( SkrAttributeTableModel::FieldIndexRole ).toInt();
  QVariant value;
  QString reason;
  // A refused value never reaches the model, so the cell needs no restoring; a refusal without a
  // reason stays silent.
  if ( SkrAttributeEditor::retrieveValue( editor, mLayer, fieldIdx, value, &reason ) )
    model->setData( index, value, Qt::EditRole );
  else if ( !reason.isEmpty() )
    emit valueRefused( reason );
}
