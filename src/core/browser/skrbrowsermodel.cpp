/*
 * Serves a tree of data items to Qt views. An index carries a pointer to its item, so the tree
 * itself lives in the items and the model holds just the top-level ones. A view asks
 * canFetchMore() and fetchMore(), the item lists its children, and its insert and remove signals
 * travel up through its parents to the slots at the end, which turn them into Qt's row
 * notifications. Going from an item back to an index means searching for its row among its
 * siblings. A reload replaces the top-level items inside a model reset.
 */
#include "skrbrowsermodel.h"

#include "skrdirectoryitem.h"
#include "skrfavouritesitem.h"
#include "skrlayeritem.h"
#include "skrmimedatautils.h"
#include "skrogrconnectionsitem.h"
#include "skrproviderregistry.h"
#include "skrspatialiteconnectionsitem.h"

#include <QDir>
#include <QMimeData>

SkrBrowserModel::SkrBrowserModel( QObject *parent )
  : QAbstractItemModel( parent )
{
  addRootItems();
}

SkrBrowserModel::~SkrBrowserModel()
{
  removeRootItems();
}

void SkrBrowserModel::addRootItems()
{
  mRootItems << new SkrFavouritesItem( nullptr, tr( "Favourites" ) );

  const QString home = QDir::homePath();
  mRootItems << new SkrDirectoryItem( nullptr, QDir::toNativeSeparators( home ), home );
  const QString root = QDir::rootPath();
  // When the home directory is the root itself, one entry is enough; cleanPath() evens out
  // differences such as a trailing slash before the comparison.
  if ( QDir::cleanPath( root ) != QDir::cleanPath( home ) )
    mRootItems << new SkrDirectoryItem( nullptr, QDir::toNativeSeparators( root ), root );

  mRootItems << new SkrSpatiaLiteConnectionsItem( nullptr, tr( "SpatiaLite" ) );
  mRootItems << new SkrOgrConnectionsItem( nullptr, tr( "Database Connections" ) );

  // the stored connections of the data providers that show them (databases, web services)
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  const QStringList providers = registry->providerList();
  for ( const QString &key : providers )
  {
    // The registry's function pointer is cast unchecked, so a provider must export exactly the
    // SkrDataItemProviderFunction signature under this name; a null pointer skips the provider.
    if ( SkrDataItemProviderFunction *f = reinterpret_cast<SkrDataItemProviderFunction *>( registry->function( key, QStringLiteral( "dataItem" ) ) ) )
    {
      if ( SkrDataItem *item = f() )
        mRootItems << item;
    }
  }

  for ( SkrDataItem *item : qAsConst( mRootItems ) )
    connectItem( item );
}

void SkrBrowserModel::removeRootItems()
{
  // The list is emptied before the items go, so a lookup during the destruction finds none of
  // them.
  const QVector<SkrDataItem *> roots = mRootItems;
  mRootItems.clear();
  for ( SkrDataItem *item : roots )
  {
    // A busy item lives on until its worker ends and must not reach the model in that time.
    disconnect( item, nullptr, this, nullptr );
    SkrDataItem::destroy( item );
  }
}

// Only top-level items need this: deeper ones forward their signals through their parents, and the
// item argument still names the place of the change.
void SkrBrowserModel::connectItem( SkrDataItem *item )
{
  connect( item, &SkrDataItem::beginInsertItems, this, &SkrBrowserModel::beginInsertItems );
  connect( item, &SkrDataItem::endInsertItems, this, &SkrBrowserModel::endInsertItems );
  connect( item, &SkrDataItem::beginRemoveItems, this, &SkrBrowserModel::beginRemoveItems );
  connect( item, &SkrDataItem::endRemoveItems, this, &SkrBrowserModel::endRemoveItems );
  connect( item, &SkrDataItem::stateChanged, this, &SkrBrowserModel::itemStateChanged );
}

Qt::ItemFlags SkrBrowserModel::flags( const QModelIndex &index ) const
{
  SkrDataItem *item = dataItem( index );
  if ( !item )
    return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if ( item->type() == SkrDataItem::Layer )
    flags |= Qt::ItemIsDragEnabled;
  if ( item->acceptDrop() )
    flags |= Qt::ItemIsDropEnabled;
  return flags;
}

QVariant SkrBrowserModel::data( const QModelIndex &index, int role ) const
{
  SkrDataItem *item = dataItem( index );
  if ( !item )
    return QVariant();
  switch ( role )
  {
    case Qt::DisplayRole:
      return item->name();
    case Qt::DecorationRole:
      return item->icon();
    case Qt::ToolTipRole:
      return item->toolTip();
    case PathRole:
      return item->path();
    default:
      return QVariant();
  }
}

QVariant SkrBrowserModel::headerData( int section, Qt::Orientation orientation, int role ) const
{
  if ( section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole )
    return tr( "Name" );
  return QVariant();
}

int SkrBrowserModel::rowCount( const QModelIndex &parent ) const
{
  // By Qt's convention children hang below column 0 alone.
  if ( parent.column() > 0 )
    return 0;
  if ( !parent.isValid() )
    return mRootItems.size();
  SkrDataItem *item = dataItem( parent );
  return item ? item->rowCount() : 0;
}

int SkrBrowserModel::columnCount( const QModelIndex &parent ) const
{
  Q_UNUSED( parent )
  return 1;
}

bool SkrBrowserModel::hasChildren( const QModelIndex &parent ) const
{
  if ( !parent.isValid() )
    return !mRootItems.isEmpty();
  SkrDataItem *item = dataItem( parent );
  // This can be true while rowCount() is still 0: an item not yet listed says it may have
  // children, so a view offers to expand it and thereby triggers the fetch.
  return item && item->hasChildren();
}

QModelIndex SkrBrowserModel::index( int row, int column, const QModelIndex &parent ) const
{
  if ( column != 0 || row < 0 )
    return QModelIndex();
  if ( !parent.isValid() )
    return row < mRootItems.size() ? createIndex( row, column, mRootItems.at( row ) ) : QModelIndex();
  SkrDataItem *item = dataItem( parent );
  if ( !item || row >= item->rowCount() )
    return QModelIndex();
  // The index holds the bare item pointer and does not keep the item alive, so it must not be used
  // after the item's row was removed or the model was reset.
  return createIndex( row, column, item->children().at( row ) );
}

QModelIndex SkrBrowserModel::parent( const QModelIndex &index ) const
{
  SkrDataItem *item = dataItem( index );
  if ( !item || !item->parent() )
    return QModelIndex();
  return findItem( item->parent() );
}

QModelIndex SkrBrowserModel::findItem( SkrDataItem *item ) const
{
  if ( !item )
    return QModelIndex();
  SkrDataItem *parentItem = item->parent();
  // An item without a parent is searched among the top-level items; one that was detached is not
  // there and gives row -1, hence an invalid index.
  const int row = parentItem ? parentItem->children().indexOf( item ) : mRootItems.indexOf( item );
  if ( row < 0 )
    return QModelIndex();
  return createIndex( row, 0, item );
}

QModelIndex SkrBrowserModel::findPath( const QString &path ) const
{
  // Searches breadth first on a copy of the list, so the match nearest the top wins. Items not yet
  // listed add no children, and the search does not list them.
  QVector<SkrDataItem *> pending = mRootItems;
  while ( !pending.isEmpty() )
  {
    SkrDataItem *item = pending.takeFirst();
    if ( item->path() == path )
      return findItem( item );
    pending << item->children();
  }
  return QModelIndex();
}

SkrDataItem *SkrBrowserModel::dataItem( const QModelIndex &index ) const
{
  // An index of another model, such as a proxy, carries a different internal pointer, which the
  // cast below would misread as an item.
  if ( !index.isValid() || index.model() != this )
    return nullptr;
  return static_cast<SkrDataItem *>( index.internalPointer() );
}

bool SkrBrowserModel::canFetchMore( const QModelIndex &parent ) const
{
  SkrDataItem *item = dataItem( parent );
  // Once a listing has begun the state is no longer NotPopulated, so a view does not ask twice.
  // The invalid root index gives false, as the top-level items are already there.
  return item && item->state() == SkrDataItem::NotPopulated && !item->isBusy();
}

void SkrBrowserModel::fetchMore( const QModelIndex &parent )
{
  if ( SkrDataItem *item = dataItem( parent ) )
    item->populate();
}

QStringList SkrBrowserModel::mimeTypes() const
{
  return QStringList() << SkrMimeDataUtils::mimeType();
}

QMimeData *SkrBrowserModel::mimeData( const QModelIndexList &indexes ) const
{
  SkrMimeDataUtils::UriList layers;
  for ( const QModelIndex &index : indexes )
  {
    const SkrLayerItem *layer = qobject_cast<SkrLayerItem *>( dataItem( index ) );
    if ( layer && !layer->uri().isEmpty() )
      layers << SkrMimeDataUtils::Uri( layer );
  }
  // With null Qt starts no drag, so a selection without usable layers cannot be dragged.
  if ( layers.isEmpty() )
    return nullptr;
  return SkrMimeDataUtils::encodeUriList( layers );
}

bool SkrBrowserModel::dropMimeData( const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent )
{
  // The position between rows does not matter: the item at the parent index receives the drop, and
  // a drop on empty space is refused.
  Q_UNUSED( row )
  Q_UNUSED( column )
  SkrDataItem *item = dataItem( parent );
  if ( !item || !item->acceptDrop() )
    return false;
  return item->handleDrop( data, action );
}

Qt::DropActions SkrBrowserModel::supportedDropActions() const
{
  return Qt::CopyAction;
}

void SkrBrowserModel::refresh( const QModelIndex &index )
{
  if ( SkrDataItem *item = dataItem( index ) )
    item->refresh();
}

void SkrBrowserModel::reload()
{
  // The old items are destroyed here, so views must let go of their indexes; the reset tells them
  // to, and replaces row signals for the top level.
  beginResetModel();
  removeRootItems();
  addRootItems();
  endResetModel();
}

void SkrBrowserModel::beginInsertItems( SkrDataItem *parent, int first, int last )
{
  // The item emits this before it changes its children, as beginInsertRows() requires, and the
  // matching end signal after the change.
  beginInsertRows( findItem( parent ), first, last );
}

void SkrBrowserModel::endInsertItems()
{
  endInsertRows();
}

void SkrBrowserModel::beginRemoveItems( SkrDataItem *parent, int first, int last )
{
  beginRemoveRows( findItem( parent ), first, last );
}

void SkrBrowserModel::endRemoveItems()
{
  endRemoveRows();
}

void SkrBrowserModel::itemStateChanged( SkrDataItem *item, SkrDataItem::State oldState )
{
  Q_UNUSED( oldState )
  const QModelIndex index = findItem( item );
  // An item that is not in the model has no index and is passed over.
  if ( index.isValid() )
    emit dataChanged( index, index );
}
