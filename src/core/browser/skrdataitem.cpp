/*
 * Implements the tree nodes: making their children, now or on a worker thread, and announcing each
 * change of rows. A first listing goes from populate() to childrenCreated(), which adds all rows
 * in one insertion; a refresh goes to mergeChildren(), which keeps the children that are still
 * there. A worker's result comes back through the future watcher, whose pointer also serves as the
 * busy mark. Listing, refreshing and deleting all check that mark, since the worker still uses the
 * item. Rows change only between a begin and an end signal.
 */
#include "skrdataitem.h"

#include "skrapplication.h"

#include <QFutureWatcher>
#include <QHash>
#include <QMultiHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

// The parent is only remembered: the item is not yet among its children, and it has no QObject
// parent, which moveToThread() would not allow.
SkrDataItem::SkrDataItem( Type type, SkrDataItem *parent, const QString &name, const QString &path )
  : mType( type )
  , mParent( parent )
  , mName( name )
  , mPath( path )
{
}

SkrDataItem::~SkrDataItem()
{
  const QVector<SkrDataItem *> children = mChildren;
  mChildren.clear();
  for ( SkrDataItem *child : children )
  {
    disconnect( child, nullptr, this, nullptr );
    child->mParent = nullptr;
    destroy( child );
  }
}

void SkrDataItem::destroy( SkrDataItem *item )
{
  if ( !item )
    return;
  item->mParent = nullptr;
  if ( item->isBusy() )
  {
    // the worker still reads the item: it goes when the worker is done, and says nothing meanwhile
    item->mDeleteWhenIdle = true;
    // This cuts the item's own outgoing signals. The watcher's finished signal has another sender
    // and still arrives, so workerFinished() can delete the item.
    item->disconnect();
    return;
  }
  delete item;
}

QIcon SkrDataItem::icon() const
{
  if ( mIconName.isEmpty() )
    return QIcon();
  // the same few images serve thousands of rows
  static QHash<QString, QIcon> sIcons;
  // The cache key is the resolved path, not the icon name, so a name that resolves to another
  // image gets its own entry.
  const QString path = SkrApplication::iconPath( mIconName );
  auto it = sIcons.constFind( path );
  if ( it != sIcons.constEnd() )
    return *it;
  const QIcon icon( path );
  sIcons.insert( path, icon );
  return icon;
}

bool SkrDataItem::hasChildren() const
{
  return mState == Populated ? !mChildren.isEmpty() : true;
}

QVector<SkrDataItem *> SkrDataItem::createChildren()
{
  return QVector<SkrDataItem *>();
}

void SkrDataItem::populate( bool foreground )
{
  if ( mState != NotPopulated || isBusy() )
    return;

  // Such an item goes from NotPopulated straight to Populated, without passing through Populating.
  if ( foreground || ( capabilities() & Fast ) )
  {
    childrenCreated( createChildren(), false );
    return;
  }

  setState( Populating );
  startWorker( false );
}

void SkrDataItem::refresh()
{
  if ( mState != Populated || isBusy() )
    return;

  // The state stays Populated during a refresh, so the present rows remain visible until the
  // result is merged.
  if ( capabilities() & Fast )
    mergeChildren( createChildren() );
  else
    startWorker( true );
}

void SkrDataItem::startWorker( bool isRefresh )
{
  mWatcherIsRefresh = isRefresh;
  mWatcher = new QFutureWatcher<QVector<SkrDataItem *>>( this );
  // Connected before setFuture(), so that even a worker that ends at once is noticed.
  connect( mWatcher, &QFutureWatcherBase::finished, this, &SkrDataItem::workerFinished );
  QThread *home = thread();
  mWatcher->setFuture( QtConcurrent::run( [this, home]()
  {
    QVector<SkrDataItem *> children = createChildren();
    // the new items live on the thread of their parent from now on
    for ( SkrDataItem *child : qAsConst( children ) )
    {
      // Qt lets an object be pushed only from the thread it lives on, so the worker that created
      // the child must do this.
      if ( child )
        child->moveToThread( home );
    }
    return children;
  } ) );
}

void SkrDataItem::workerFinished()
{
  QFutureWatcher<QVector<SkrDataItem *>> *watcher = mWatcher;
  // Cleared before any signal goes out, so receivers see an idle item. The watcher is deleted
  // later because its own signal is being handled.
  mWatcher = nullptr;
  const QVector<SkrDataItem *> children = watcher->result();
  watcher->deleteLater();

  if ( mDeleteWhenIdle )
  {
    // The new items were never added to a parent, so nobody else would delete them.
    qDeleteAll( children );
    deleteLater();
    return;
  }
  childrenCreated( children, mWatcherIsRefresh );
}

void SkrDataItem::childrenCreated( const QVector<SkrDataItem *> &created, bool isRefresh )
{
  QVector<SkrDataItem *> children;
  children.reserve( created.size() );
  for ( SkrDataItem *child : created )
  {
    if ( child )
      children << child;
  }

  if ( isRefresh )
  {
    mergeChildren( children );
    return;
  }

  if ( !children.isEmpty() )
  {
    // one insertion for the whole listing: a view lays out a large folder once
    const int first = mChildren.size();
    emit beginInsertItems( this, first, first + children.size() - 1 );
    for ( SkrDataItem *child : qAsConst( children ) )
    {
      child->mParent = this;
      connectChild( child );
      mChildren << child;
    }
    emit endInsertItems();
  }
  // Set after the rows are in, so that hasChildren() already gives the real answer when receivers
  // hear of it, also for an empty listing.
  setState( Populated );
}

void SkrDataItem::mergeChildren( const QVector<SkrDataItem *> &fresh )
{
  // children that the new listing no longer has go, in runs of neighbouring rows
  QMultiHash<QString, SkrDataItem *> freshByPath;
  // The hash spares a search of the whole listing for each child. Several items may share a path,
  // so equal() decides among them.
  for ( SkrDataItem *item : fresh )
    freshByPath.insert( item->path(), item );
  const auto inList = []( const QMultiHash<QString, SkrDataItem *> &byPath, const SkrDataItem *item ) -> SkrDataItem *
  {
    for ( auto it = byPath.constFind( item->path() ); it != byPath.constEnd() && it.key() == item->path(); ++it )
    {
      if ( it.value()->equal( item ) )
        return it.value();
    }
    return nullptr;
  };

  // Going from the bottom up keeps the rows still to be visited unchanged. With A B C D shown and
  // A D listed, D stays, C and B go together as rows 1 to 2, and the walk continues at row 0.
  int row = mChildren.size() - 1;
  while ( row >= 0 )
  {
    if ( inList( freshByPath, mChildren.at( row ) ) )
    {
      --row;
      continue;
    }
    int first = row;
    while ( first > 0 && !inList( freshByPath, mChildren.at( first - 1 ) ) )
      --first;
    emit beginRemoveItems( this, first, row );
    const QVector<SkrDataItem *> gone = mChildren.mid( first, row - first + 1 );
    mChildren.remove( first, row - first + 1 );
    emit endRemoveItems();
    for ( SkrDataItem *child : gone )
    {
      disconnect( child, nullptr, this, nullptr );
      destroy( child );
    }
    row = first - 1;
  }

  // new items go where the new listing has them; the ones already shown stay
  QMultiHash<QString, SkrDataItem *> existing;
  for ( SkrDataItem *child : qAsConst( mChildren ) )
    existing.insert( child->path(), child );

  // New items collect in pending until a known one turns up. With A D shown and A B C D E listed,
  // A sets cursor to 1, B and C wait for row 1, D flushes them into rows 1 to 2 and moves cursor
  // to 4, and the last flush puts E at row 4.
  int cursor = 0;
  int pendingAt = 0;
  QVector<SkrDataItem *> pending;
  const auto flush = [&]()
  {
    if ( pending.isEmpty() )
      return;
    emit beginInsertItems( this, pendingAt, pendingAt + pending.size() - 1 );
    for ( int i = 0; i < pending.size(); ++i )
    {
      SkrDataItem *child = pending.at( i );
      child->mParent = this;
      connectChild( child );
      mChildren.insert( pendingAt + i, child );
    }
    emit endInsertItems();
    cursor = pendingAt + pending.size();
    pending.clear();
  };

  for ( SkrDataItem *item : fresh )
  {
    SkrDataItem *match = inList( existing, item );
    if ( !match )
    {
      if ( pending.isEmpty() )
        pendingAt = cursor;
      pending << item;
      continue;
    }
    flush();
    // The child already shown stays with its own children and its old texts; its new double is
    // dropped.
    delete item;
    // If the source order changed, the match may lie before the cursor. Shown children are not
    // moved: with A B shown and B A listed, the order stays A B.
    int at = mChildren.indexOf( match, cursor );
    if ( at < 0 )
      at = mChildren.indexOf( match );
    cursor = at + 1;
  }
  flush();
}

void SkrDataItem::connectChild( SkrDataItem *child )
{
  connect( child, &SkrDataItem::beginInsertItems, this, &SkrDataItem::beginInsertItems );
  connect( child, &SkrDataItem::endInsertItems, this, &SkrDataItem::endInsertItems );
  connect( child, &SkrDataItem::beginRemoveItems, this, &SkrDataItem::beginRemoveItems );
  connect( child, &SkrDataItem::endRemoveItems, this, &SkrDataItem::endRemoveItems );
  connect( child, &SkrDataItem::stateChanged, this, &SkrDataItem::stateChanged );
}

void SkrDataItem::addChildItem( SkrDataItem *child )
{
  insertChildItem( mChildren.size(), child );
}

void SkrDataItem::insertChildItem( int row, SkrDataItem *child )
{
  if ( !child )
    return;
  // Out-of-range rows are clamped: -1 inserts at the front, a row that is too large appends.
  row = qBound( 0, row, mChildren.size() );
  emit beginInsertItems( this, row, row );
  child->mParent = this;
  connectChild( child );
  mChildren.insert( row, child );
  emit endInsertItems();
}

void SkrDataItem::deleteChildItem( SkrDataItem *child )
{
  // An item that is not a child here is left alone, not destroyed.
  const int row = mChildren.indexOf( child );
  if ( row < 0 )
    return;
  emit beginRemoveItems( this, row, row );
  mChildren.remove( row );
  emit endRemoveItems();
  disconnect( child, nullptr, this, nullptr );
  destroy( child );
}

bool SkrDataItem::equal( const SkrDataItem *other ) const
{
  // The name is not compared, so an item that only changed its name counts as the same. The class
  // name separates subclasses that share a type and path.
  return other && other->mType == mType && other->mPath == mPath
         && qstrcmp( other->metaObject()->className(), metaObject()->className() ) == 0;
}

int SkrDataItem::findItem( const QVector<SkrDataItem *> &items, const SkrDataItem *item )
{
  for ( int i = 0; i < items.size(); ++i )
  {
    if ( items.at( i )->equal( item ) )
      return i;
  }
  return -1;
}

QList<QAction *> SkrDataItem::contextActions()
{
  return QList<QAction *>();
}

bool SkrDataItem::handleDrop( const QMimeData *data, Qt::DropAction action )
{
  Q_UNUSED( data )
  Q_UNUSED( action )
  return false;
}

void SkrDataItem::setState( State state )
{
  if ( state == mState )
    return;
  const State old = mState;
  mState = state;
  emit stateChanged( this, old );
}
