/*
 * Holds a copy of a layer's attribute values and serves it to views as a table. The values lie row
 * after row in one flat block, mValues, while mRowIds and mIdRowMap translate between rows and
 * feature ids. The constructor builds only the columns; loadLayer() fills the rows in batches,
 * after which the layer's signals update single cells and rows or schedule another load. Signals
 * emitted during a load can run other code, so mLoading and mLoadAgain prevent nested loads, and
 * mAlive reveals that the model was destroyed meanwhile.
 */
#include "skrattributetablemodel.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "skrattributeaction.h"
#include "skrattributeeditor.h"
#include "skrgeometry.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

namespace
{
  //! Rows of the first batch: what a view shows at once.
  const int SKR_TABLE_FIRST_BATCH = 500;
  //! Longest time between two batches of a load, in milliseconds.
  const int SKR_TABLE_BATCH_MS = 150;
  //! Above this many rows, reload() reads the layer in one pass instead of feature by feature.
  const int SKR_TABLE_RELOAD_PASS = 200;

  bool attributeTableIsNumeric( QVariant::Type type )
  {
    return type == QVariant::Int || type == QVariant::LongLong || type == QVariant::UInt
           || type == QVariant::ULongLong || type == QVariant::Double;
  }
}

SkrAttributeTableModel::SkrAttributeTableModel( SkrVectorLayer *theLayer, QObject *parent )
  : QAbstractTableModel( parent )
  , mLayer( theLayer )
  , mAlive( std::make_shared<bool>( true ) )
{
  mNullText = SkrAttributeEditor::nullText();
  if ( mLayer )
  {
    connect( mLayer, &SkrVectorLayer::attributeValueChanged, this, &SkrAttributeTableModel::attributeValueChanged );
    connect( mLayer, &SkrVectorLayer::featureAdded, this, &SkrAttributeTableModel::featureAdded );
    connect( mLayer, &SkrVectorLayer::featureDeleted, this, &SkrAttributeTableModel::featureDeleted );
    // A field that comes or goes can change the number of columns, and with it the position of
    // every value in the block, so the table is loaded anew.
    connect( mLayer, &SkrVectorLayer::attributeAdded, this, &SkrAttributeTableModel::scheduleLoad );
    connect( mLayer, &SkrVectorLayer::attributeDeleted, this, &SkrAttributeTableModel::scheduleLoad );
    // a commit gives added features their ids, a roll back drops every edit
    connect( mLayer, &SkrVectorLayer::editingStopped, this, &SkrAttributeTableModel::scheduleLoad );
    connect( mLayer, &SkrVectorLayer::layerDeleted, this, &SkrAttributeTableModel::layerDeleted );
  }
  buildColumns();
}

SkrAttributeTableModel::~SkrAttributeTableModel()
{
  *mAlive = false;
}

// Fills containers that must stay in step: mAttributes, mEditTypes, mNumeric and mValueMapTexts
// are indexed by column, and mFieldColumns is the inverse of mAttributes. Since the column count
// determines the layout of mValues, a call on a filled model belongs inside a reset that also
// empties the block, as in loadLayer().
void SkrAttributeTableModel::buildColumns()
{
  mAttributes.clear();
  mFieldColumns.clear();
  mEditTypes.clear();
  mValueMapTexts.clear();
  mNumeric.clear();
  if ( !mLayer )
    return;

  const SkrFieldMap &fields = mLayer->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    const SkrVectorLayer::EditType type = mLayer->editType( it.key() );
    if ( type == SkrVectorLayer::Hidden )
      continue;
    // The size before the append is the new column's number. With fields 0, 1 and 2, of which 1 is
    // hidden, mAttributes becomes [0, 2] and field 2 maps to column 1.
    mFieldColumns.insert( it.key(), mAttributes.size() );
    mAttributes << it.key();
    mEditTypes << type;
    mNumeric << attributeTableIsNumeric( it.value().type() );
    QHash<QString, QString> texts;
    if ( type == SkrVectorLayer::ValueMap )
    {
      const QMap<QString, QVariant> map = mLayer->valueMap( it.key() );
      // The layer maps descriptions to values, while display needs the reverse: an entry "Yes"
      // with value 1 is kept as "1" to "Yes". If two descriptions share a value, the later one in
      // key order wins.
      for ( auto entry = map.constBegin(); entry != map.constEnd(); ++entry )
        texts.insert( entry.value().toString(), entry.key() );
    }
    mValueMapTexts << texts;
  }
}

int SkrAttributeTableModel::rowCount( const QModelIndex &parent ) const
{
  // Cells have no children, hence 0 for a valid parent. mRowCount is used instead of the size of
  // mRowIds because a load appends ids before it announces their rows.
  return parent.isValid() ? 0 : mRowCount;
}

int SkrAttributeTableModel::columnCount( const QModelIndex &parent ) const
{
  return parent.isValid() ? 0 : mAttributes.size();
}

QVariant SkrAttributeTableModel::headerData( int section, Qt::Orientation orientation, int role ) const
{
  if ( role != Qt::DisplayRole )
    return QVariant();
  if ( orientation == Qt::Vertical )
    return section + 1;
  if ( section < 0 || section >= mAttributes.size() || !mLayer )
    return QVariant();
  return mLayer->attributeDisplayName( mAttributes.at( section ) );
}

QVariant SkrAttributeTableModel::displayValue( int col, const QVariant &value ) const
{
  if ( value.isNull() )
    return mNullText;
  // A value missing from the value map falls through and is shown as stored.
  const QHash<QString, QString> &texts = mValueMapTexts.at( col );
  if ( !texts.isEmpty() )
  {
    const auto it = texts.constFind( value.toString() );
    if ( it != texts.constEnd() )
      return it.value();
  }
  return value.toString();
}

QVariant SkrAttributeTableModel::data( const QModelIndex &index, int role ) const
{
  const int row = index.row();
  const int col = index.column();
  if ( !index.isValid() || row >= mRowCount || col >= mAttributes.size() )
    return QVariant();

  // With 4 columns, the cell at row 2, column 1 is entry 2 * 4 + 1 = 9.
  const QVariant &value = mValues.at( row * mAttributes.size() + col );
  switch ( role )
  {
    case Qt::DisplayRole:
      return displayValue( col, value );
    case Qt::EditRole:
    case SortRole:
      return value;
    case Qt::TextAlignmentRole:
      return mNumeric.at( col ) ? QVariant( Qt::AlignRight | Qt::AlignVCenter ) : QVariant( Qt::AlignLeft | Qt::AlignVCenter );
    case FeatureIdRole:
      return mRowIds.at( row );
    case FieldIndexRole:
      return mAttributes.at( col );
    default:
      return QVariant();
  }
}

Qt::ItemFlags SkrAttributeTableModel::flags( const QModelIndex &index ) const
{
  if ( !index.isValid() )
    return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if ( !mLayer || !mLayer->isEditable() || index.column() >= mEditTypes.size() )
    return f;
  if ( mEditTypes.at( index.column() ) == SkrVectorLayer::Immutable )
    return f;
  const SkrVectorDataProvider *provider = mLayer->dataProvider();
  // Negative ids mark added features that are not committed yet. Their values live in the edit
  // buffer, so they can be edited even if the provider cannot change attribute values.
  const bool added = rowToId( index.row() ) < 0;
  if ( added || ( provider && ( provider->capabilities() & SkrVectorDataProvider::ChangeAttributeValues ) ) )
    f |= Qt::ItemIsEditable;
  return f;
}

bool SkrAttributeTableModel::setData( const QModelIndex &index, const QVariant &value, int role )
{
  if ( role != Qt::EditRole || !index.isValid() || !mLayer || !mLayer->isEditable() )
    return false;
  const int row = index.row();
  const int col = index.column();
  if ( row >= mRowCount || col >= mAttributes.size() )
    return false;

  const QVariant &old = mValues.at( row * mAttributes.size() + col );
  // The null states are compared separately because QVariant can treat a null integer and 0 as
  // equal; replacing null with 0 must still count as an edit. An unchanged value opens no edit
  // command.
  if ( old.isNull() == value.isNull() && old == value )
    return false;

  mLayer->beginEditCommand( tr( "Attribute changed" ) );
  // the layer announces the change: attributeValueChanged() updates the cell
  const bool ok = mLayer->changeAttributeValue( mRowIds.at( row ), mAttributes.at( col ), value );
  if ( ok )
    mLayer->endEditCommand();
  else
    mLayer->destroyEditCommand();
  return ok;
}

// Writes one row by walking the columns and the feature's attributes side by side; the row's
// entries must already exist in mValues. With columns for fields 0, 2 and 5 and attributes 0, 1
// and 5, attribute 1 is skipped, field 2 becomes null and the other two are copied.
void SkrAttributeTableModel::storeFeature( int row, const SkrFeature &f )
{
  // the attributes come in ascending field index, like the columns
  const SkrAttributeMap &attributes = f.attributeMap();
  auto it = attributes.constBegin();
  const int columns = mAttributes.size();
  QVariant *values = mValues.data() + row * columns;
  for ( int c = 0; c < columns; ++c )
  {
    const int idx = mAttributes.at( c );
    while ( it != attributes.constEnd() && it.key() < idx )
      ++it;
    values[c] = it != attributes.constEnd() && it.key() == idx ? it.value() : QVariant();
  }
}

// Renumbers the rows from the given one on; inserting overwrites the old row of an id. Unless it
// starts at 0 it removes nothing, so the caller must take out the id of a deleted row itself.
void SkrAttributeTableModel::rebuildIdRowMap( int from )
{
  if ( from == 0 )
  {
    mIdRowMap.clear();
    mIdRowMap.reserve( mRowIds.size() );
  }
  for ( int row = from; row < mRowIds.size(); ++row )
    mIdRowMap.insert( mRowIds.at( row ), row );
}

// Merges any number of requests into one load that runs from the event loop, after the code that
// emitted the signal has returned. During a load the request is only noted, and loadLayer()
// schedules it at its end.
void SkrAttributeTableModel::scheduleLoad()
{
  if ( mLoading )
  {
    mLoadAgain = true;
    return;
  }
  if ( mLoadScheduled )
    return;
  mLoadScheduled = true;
  QTimer::singleShot( 0, this, [this]
  {
    // A direct call of loadLayer() in the meantime clears the flag, and the pending timer then has
    // nothing left to do.
    if ( mLoadScheduled )
      loadLayer();
  } );
}

void SkrAttributeTableModel::loadLayer()
{
  if ( mLoading )
  {
    mLoadAgain = true;
    return;
  }
  mLoadScheduled = false;
  mLoading = true;
  // This copy keeps the flag itself in existence after the model is gone. The destructor sets it
  // to false, so the checks after the signals below can return without touching a member.
  const std::shared_ptr<bool> alive = mAlive;

  // The table is first reset to no rows with the new columns, so views never see old values in a
  // new layout; the batches then arrive as ordinary row insertions.
  beginResetModel();
  buildColumns();
  mRowIds.clear();
  mIdRowMap.clear();
  mValues.clear();
  mValues.squeeze();
  mRowCount = 0;
  endResetModel();

  if ( !mLayer )
  {
    mLoading = false;
    emit finished();
    return;
  }

  emit aboutToReadLayer();
  if ( !*alive )
    return;

  const int columns = mAttributes.size();
  const long expected = mLayer->featureCount();
  // The count serves only to reserve memory, for example 8000 values for 1000 features and 8
  // columns; the loop ends by nextFeature(), not by this number. The upper bounds keep the results
  // within int.
  if ( expected > 0 )
  {
    mRowIds.reserve( static_cast<int>( std::min<long>( expected, 50000000 ) ) );
    mValues.reserve( static_cast<int>( std::min<long>( expected * std::max( columns, 1 ), 200000000 ) ) );
  }

  mLayer->select( mAttributes, SkrRectangle(), false, false );

  SkrFeature f;
  QElapsedTimer batchClock;
  batchClock.start();
  bool cancel = false;
  bool more = true;
  while ( more && !cancel )
  {
    // read a batch straight into the block; the rows are announced afterwards
    const int limit = mRowCount == 0 ? SKR_TABLE_FIRST_BATCH : std::numeric_limits<int>::max();
    int read = 0;
    while ( read < limit )
    {
      more = mLayer->nextFeature( f );
      if ( !more )
        break;
      mRowIds.append( f.id() );
      mValues.resize( mValues.size() + columns );
      storeFeature( mRowIds.size() - 1, f );
      ++read;
      // The clock is checked once every 256 rows, as reading it for each would cost time. The
      // first batch ignores it, since mRowCount is still 0, and stops at 500 rows or at the end of
      // the layer.
      if ( ( read & 255 ) == 0 && mRowCount > 0 && batchClock.elapsed() >= SKR_TABLE_BATCH_MS )
        break;
    }
    // Happens when the layer ends exactly at a batch boundary: after 500 features the second round
    // reads none, and an empty range must not be announced to views.
    if ( read == 0 )
      break;

    // the rows already sit in the block; rowCount() shows them from here on
    const int first = mRowCount;
    const int last = mRowIds.size() - 1;
    beginInsertRows( QModelIndex(), first, last );
    rebuildIdRowMap( first );
    mRowCount = last + 1;
    endInsertRows();

    // A handler can set cancel to stop after this batch; the rows read so far stay. It can also
    // cause the model or the layer to be deleted, hence the two checks that follow.
    emit progress( mRowCount, cancel );
    if ( !*alive )
      return;
    if ( !mLayer )
      break;
    batchClock.restart();
  }

  // Cleared before the signals, so that a handler may call reload() or request another load.
  mLoading = false;
  emit layerReadDone();
  if ( !*alive )
    return;
  emit modelChanged();
  if ( !*alive )
    return;
  emit finished();
  if ( !*alive )
    return;
  if ( mLoadAgain )
  {
    mLoadAgain = false;
    scheduleLoad();
  }
}

// Reads the values of a rectangle of cells again, without adding or removing rows. The two corners
// may come in any order and are clamped to the table; two invalid indexes give rows 0 to -1 and
// end the call.
void SkrAttributeTableModel::reload( const QModelIndex &index1, const QModelIndex &index2 )
{
  if ( !mLayer || mLoading || mRowIds.isEmpty() || mAttributes.isEmpty() )
    return;
  const int firstRow = std::max( 0, std::min( index1.row(), index2.row() ) );
  const int lastRow = std::min( mRowIds.size() - 1, std::max( index1.row(), index2.row() ) );
  const int firstCol = std::max( 0, std::min( index1.column(), index2.column() ) );
  const int lastCol = std::min( mAttributes.size() - 1, std::max( index1.column(), index2.column() ) );
  if ( firstRow > lastRow || firstCol > lastCol )
    return;

  const int columns = mAttributes.size();
  emit aboutToReadLayer();
  SkrFeature f;
  bool incomplete = false;
  if ( lastRow - firstRow + 1 > SKR_TABLE_RELOAD_PASS )
  {
    // one pass over the layer: features are looked up by id
    mLayer->select( mAttributes, SkrRectangle(), false, false );
    int seen = 0;
    while ( mLayer->nextFeature( f ) )
    {
      const int row = mIdRowMap.value( f.id(), -1 );
      if ( row < 0 )
      {
        incomplete = true;
        continue;
      }
      // Counts each known feature, also outside the requested rows, which is why the pass runs to
      // its end: 998 seen for 1000 rows means that two are gone and a full load is due.
      ++seen;
      if ( row < firstRow || row > lastRow )
        continue;
      if ( firstCol == 0 && lastCol == columns - 1 )
      {
        storeFeature( row, f );
      }
      else
      {
        for ( int c = firstCol; c <= lastCol; ++c )
          mValues[row * columns + c] = f.attribute( mAttributes.at( c ) );
      }
    }
    if ( seen != mRowIds.size() )
      incomplete = true;
  }
  else
  {
    for ( int row = firstRow; row <= lastRow; ++row )
    {
      if ( !mLayer->featureAtId( mRowIds.at( row ), f, false, true ) )
      {
        incomplete = true;
        continue;
      }
      for ( int c = firstCol; c <= lastCol; ++c )
        mValues[row * columns + c] = f.attribute( mAttributes.at( c ) );
    }
  }
  emit layerReadDone();
  emit dataChanged( index( firstRow, firstCol ), index( lastRow, lastCol ) );
  // features came or went behind the model's back: read everything again
  if ( incomplete )
    scheduleLoad();
}

void SkrAttributeTableModel::revert()
{
  // Without cells reload() would return at once, so an empty table is loaded from the start
  // instead.
  if ( mRowIds.isEmpty() || mAttributes.isEmpty() )
  {
    scheduleLoad();
    return;
  }
  reload( index( 0, 0 ), index( mRowIds.size() - 1, mAttributes.size() - 1 ) );
}

int SkrAttributeTableModel::idToRow( SkrFeatureId id ) const
{
  return mIdRowMap.value( id, -1 );
}

SkrFeatureId SkrAttributeTableModel::rowToId( int row ) const
{
  return row >= 0 && row < mRowCount ? mRowIds.at( row ) : 0;
}

// Exchanges two rows without telling the views. Calls belong between incomingChangeLayout() and
// resetModel(), which move the persistent indexes and announce the new order.
void SkrAttributeTableModel::swapRows( SkrFeatureId a, SkrFeatureId b )
{
  const int rowA = idToRow( a );
  const int rowB = idToRow( b );
  if ( rowA < 0 || rowB < 0 || rowA == rowB )
    return;
  const int columns = mAttributes.size();
  std::swap( mRowIds[rowA], mRowIds[rowB] );
  for ( int c = 0; c < columns; ++c )
    std::swap( mValues[rowA * columns + c], mValues[rowB * columns + c] );
  mIdRowMap.insert( a, rowB );
  mIdRowMap.insert( b, rowA );
}

void SkrAttributeTableModel::incomingChangeLayout()
{
  emit layoutAboutToBeChanged();
  // remember the feature of every index that views keep, to move them with their rows
  mLayoutPersistent.clear();
  const QModelIndexList persistent = persistentIndexList();
  for ( const QModelIndex &index : persistent )
    mLayoutPersistent << qMakePair( index, rowToId( index.row() ) );
}

// Ends the layout change begun by incomingChangeLayout(); it is no reset in Qt's sense, so views
// can keep selection and current cell. The persistent indexes have to be moved before
// layoutChanged() is emitted.
void SkrAttributeTableModel::resetModel()
{
  QModelIndexList from;
  QModelIndexList to;
  for ( const auto &entry : qAsConst( mLayoutPersistent ) )
  {
    const int row = idToRow( entry.second );
    from << entry.first;
    // A feature that no longer has a row gets an invalid index.
    to << ( row >= 0 ? index( row, entry.first.column() ) : QModelIndex() );
  }
  mLayoutPersistent.clear();
  changePersistentIndexList( from, to );
  emit layoutChanged();
  emit modelChanged();
}

int SkrAttributeTableModel::fieldIdx( int col ) const
{
  return col >= 0 && col < mAttributes.size() ? mAttributes.at( col ) : -1;
}

int SkrAttributeTableModel::fieldCol( int idx ) const
{
  return mFieldColumns.value( idx, -1 );
}

SkrVectorLayer *SkrAttributeTableModel::layer() const
{
  return mLayer;
}

SkrFeature SkrAttributeTableModel::feature( const QModelIndex &idx )
{
  SkrFeature f( 0 );
  if ( !mLayer || !idx.isValid() || idx.row() >= mRowCount )
    return f;
  emit aboutToReadLayer();
  // If the read fails, the caller still gets a feature with the right id, but without attributes.
  if ( !mLayer->featureAtId( mRowIds.at( idx.row() ), f, true, true ) )
    f = SkrFeature( mRowIds.at( idx.row() ) );
  emit layerReadDone();
  return f;
}

void SkrAttributeTableModel::executeAction( int action, const QModelIndex &idx )
{
  if ( !mLayer || !idx.isValid() || idx.row() >= mRowCount )
    return;
  SkrFeature f = feature( idx );
  // An index without a field gives -1, which is raised to field 0.
  mLayer->actions()->doAction( action, f, std::max( fieldIdx( idx.column() ), 0 ) );
}

void SkrAttributeTableModel::attributeValueChanged( qint64 fid, int idx, const QVariant &value )
{
  const int row = idToRow( fid );
  const int col = fieldCol( idx );
  // Changes to hidden fields, or to features without a row yet, have no cell to update.
  if ( row < 0 || col < 0 )
    return;
  mValues[row * mAttributes.size() + col] = value;
  const QModelIndex cell = index( row, col );
  emit dataChanged( cell, cell );
}

void SkrAttributeTableModel::featureAdded( qint64 fid )
{
  // An id that already has a row is ignored, so a repeated signal cannot add a second one.
  if ( !mLayer || idToRow( fid ) >= 0 )
    return;
  if ( mLoading )
  {
    mLoadAgain = true;
    return;
  }
  SkrFeature f;
  // an added feature lives in the edit buffer: no read of the data source
  if ( !mLayer->featureAtId( fid, f, false, true ) )
    return;
  const int row = mRowIds.size();
  beginInsertRows( QModelIndex(), row, row );
  mRowIds.append( fid );
  mValues.resize( mValues.size() + mAttributes.size() );
  storeFeature( row, f );
  mIdRowMap.insert( fid, row );
  mRowCount = mRowIds.size();
  endInsertRows();
  emit modelChanged();
}

void SkrAttributeTableModel::featureDeleted( qint64 fid )
{
  const int row = idToRow( fid );
  if ( row < 0 )
    return;
  // Removing a row now would shift the arrays that loadLayer() is filling, so a fresh load
  // afterwards takes care of it.
  if ( mLoading )
  {
    mLoadAgain = true;
    return;
  }
  const int columns = mAttributes.size();
  beginRemoveRows( QModelIndex(), row, row );
  mRowIds.remove( row );
  mValues.remove( row * columns, columns );
  mIdRowMap.remove( fid );
  // Deleting row 3 of 10 moves rows 4 to 9 up by one; rows 0 to 2 keep their entries.
  rebuildIdRowMap( row );
  mRowCount = mRowIds.size();
  endRemoveRows();
  emit modelChanged();
}

// Columns go together with the rows, because their names and edit types came from the layer.
void SkrAttributeTableModel::layerDeleted()
{
  beginResetModel();
  mRowIds.clear();
  mIdRowMap.clear();
  mValues.clear();
  mRowCount = 0;
  mAttributes.clear();
  mFieldColumns.clear();
  mEditTypes.clear();
  mValueMapTexts.clear();
  mNumeric.clear();
  endResetModel();
}
