/*
 * Orders and filters the rows of the attribute table for its views. Sorting compares the values
 * under SortRole, not the displayed texts; filtering turns a source row into a feature id and
 * looks that up in the layer's selection.
 */
#include "skrattributetablefiltermodel.h"

#include "skrattributetablemodel.h"
#include "skrvectorlayer.h"

SkrAttributeTableFilterModel::SkrAttributeTableFilterModel( SkrVectorLayer *theLayer, QObject *parent )
  : QSortFilterProxyModel( parent )
  , mLayer( theLayer )
{
  setSortRole( SkrAttributeTableModel::SortRole );
}

SkrAttributeTableModel *SkrAttributeTableFilterModel::tableModel() const
{
  return qobject_cast<SkrAttributeTableModel *>( sourceModel() );
}

bool SkrAttributeTableFilterModel::filterAcceptsRow( int sourceRow, const QModelIndex &sourceParent ) const
{
  Q_UNUSED( sourceParent )
  if ( !mHideUnselected )
    return true;
  const SkrAttributeTableModel *model = tableModel();
  // With the flag set, no row passes when the layer is gone or the source is another kind of
  // model.
  if ( !mLayer || !model )
    return false;
  return mLayer->selectedFeaturesIds().contains( model->rowToId( sourceRow ) );
}

bool SkrAttributeTableFilterModel::lessThan( const QModelIndex &left, const QModelIndex &right ) const
{
  const QVariant a = left.data( SkrAttributeTableModel::SortRole );
  const QVariant b = right.data( SkrAttributeTableModel::SortRole );
  // Two nulls count as equal, which keeps the ordering strict: (null, 5) is true, (5, null) and
  // (null, null) are false.
  if ( a.isNull() || b.isNull() )
    return a.isNull() && !b.isNull();

  switch ( a.type() )
  {
    case QVariant::Int:
    case QVariant::LongLong:
    case QVariant::UInt:
    case QVariant::ULongLong:
      // Compared as integers, 2 and 2.4 would be equal.
      if ( b.type() == QVariant::Double )
        return a.toDouble() < b.toDouble();
      return a.toLongLong() < b.toLongLong();
    case QVariant::Double:
      return a.toDouble() < b.toDouble();
    case QVariant::Date:
      return a.toDate() < b.toDate();
    case QVariant::DateTime:
      return a.toDateTime() < b.toDateTime();
    case QVariant::Time:
      return a.toTime() < b.toTime();
    default:
      return a.toString().localeAwareCompare( b.toString() ) < 0;
  }
}
