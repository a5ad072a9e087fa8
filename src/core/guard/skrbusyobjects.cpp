/*
 * Defers deletions with two pieces of state: a table shared by all threads, under one mutex, of
 * hold counts and requested deleters by address, and a per-thread operation depth with the objects
 * queued until it is zero. dispose() deletes at once or leaves the deleter in the table; the Hold
 * that brings the count to zero then runs it or, on a thread still busy, queues the object for the
 * outermost operation's end. Deleters run with the mutex released, since a destructor may come
 * back here for other objects.
 */
#include "skrbusyobjects.h"

#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <unordered_map>

std::atomic<int> SkrBusyObjects::sHolds { 0 };

namespace
{
  // An entry stays in the table while its count is above zero or a deleter is set. A count of zero
  // with a deleter means nobody holds the object but it waits for a thread's operations to end.
  struct BusyEntry
  {
    //! Holds of the object, on any thread.
    int holds = 0;
    //! Set once its deletion was asked for.
    SkrBusyObjects::Deleter deleter = nullptr;
  };

  struct BusyRegistry
  {
    std::mutex mutex;
    std::unordered_map<const void *, BusyEntry> entries;
  };

  // Never freed: objects may be disposed of from static destructors.
  BusyRegistry &busyRegistry()
  {
    static BusyRegistry *r = new BusyRegistry();
    return *r;
  }

  //! The operations in progress on a thread, and the deletions waiting for their end.
  struct BusyThreadState
  {
    int depth = 0;
    std::vector<const void *> waiting;
  };

  BusyThreadState &busyThreadState()
  {
    static thread_local BusyThreadState state;
    return state;
  }

  //! Runs the deletions that waited for the end of this thread's operations.
  void runWaitingDeletions( BusyThreadState &state )
  {
    // A deleter can run operations of its own and queue more objects, so the list is swapped out
    // before it is walked, and the loop looks again until nothing is left.
    while ( state.depth == 0 && !state.waiting.empty() )
    {
      std::vector<const void *> waiting;
      waiting.swap( state.waiting );
      for ( const void *object : waiting )
      {
        SkrBusyObjects::Deleter deleter = nullptr;
        {
          BusyRegistry &r = busyRegistry();
          std::lock_guard<std::mutex> locker( r.mutex );
          auto it = r.entries.find( object );
          // An object is queued twice when it is disposed of unheld, then held and let go within
          // the same operation. The first pass erases its entry; the second finds none and skips
          // it.
          if ( it == r.entries.end() || it->second.holds > 0 )
            continue; // still held elsewhere: its last Hold deletes it
          deleter = it->second.deleter;
          r.entries.erase( it );
        }
        if ( deleter )
          deleter( const_cast<void *>( object ) );
      }
    }
  }
}

SkrBusyObjects::Hold::Hold()
  : Hold( Operation )
{
}

SkrBusyObjects::Hold::Hold( Kind kind )
  : mKind( kind )
{
  // sHolds counts the busy threads (not each operation of one: nested ones cost no atomic
  // operation) and the lasting Holds
  if ( mKind != Operation || busyThreadState().depth++ == 0 )
    sHolds.fetch_add( 1, std::memory_order_relaxed );
}

SkrBusyObjects::Hold::Hold( const void *object )
  : Hold()
{
  add( object );
}

SkrBusyObjects::Hold::Hold( Hold &&other ) noexcept
  : mObjects( std::move( other.mObjects ) )
  , mKind( other.mKind )
  , mActive( other.mActive )
{
  // the thread's mark moves with it: a Hold is moved on its own thread
  other.mObjects.clear();
  other.mActive = false;
}

void SkrBusyObjects::Hold::add( const void *object )
{
  if ( !object || !mActive )
    return;
  BusyRegistry &r = busyRegistry();
  std::lock_guard<std::mutex> locker( r.mutex );
  ++r.entries[object].holds;
  mObjects.push_back( object );
}

void SkrBusyObjects::Hold::remove( const void *object )
{
  auto it = std::find( mObjects.begin(), mObjects.end(), object );
  if ( it == mObjects.end() )
    return;
  mObjects.erase( it );
  Deleter deleter = nullptr;
  BusyThreadState &state = busyThreadState();
  {
    BusyRegistry &r = busyRegistry();
    std::lock_guard<std::mutex> locker( r.mutex );
    auto entry = r.entries.find( object );
    if ( entry == r.entries.end() || --entry->second.holds > 0 )
      return;
    if ( !entry->second.deleter )
    {
      r.entries.erase( entry );
      return;
    }
    // An Operation counts itself in the depth, so only a Lasting Hold on an otherwise idle thread
    // gets past this to delete at once.
    if ( state.depth > 0 )
    {
      // this Hold still runs (or another one of this thread): its end deletes it
      state.waiting.push_back( object );
      return;
    }
    deleter = entry->second.deleter;
    r.entries.erase( entry );
  }
  deleter( const_cast<void *>( object ) );
}

SkrBusyObjects::Hold::~Hold()
{
  if ( !mActive )
    return;
  BusyThreadState &state = busyThreadState();
  // The short circuit keeps a Lasting Hold from lowering a depth it never raised. For two nested
  // operations the depth goes from 2 to 1, which leaves sHolds alone, then from 1 to 0, which
  // gives back the thread's one count.
  const bool counted = mKind != Operation || --state.depth == 0;
  std::vector<std::pair<const void *, Deleter>> now;
  if ( !mObjects.empty() )
  {
    BusyRegistry &r = busyRegistry();
    std::lock_guard<std::mutex> locker( r.mutex );
    for ( const void *object : mObjects )
    {
      auto entry = r.entries.find( object );
      if ( entry == r.entries.end() || --entry->second.holds > 0 )
        continue;
      if ( !entry->second.deleter )
        r.entries.erase( entry );
      else if ( state.depth > 0 )
        state.waiting.push_back( object );
      else
      {
        now.emplace_back( object, entry->second.deleter );
        // The entry goes before the deleter runs, since the freed address may be given to a new
        // object at once.
        r.entries.erase( entry );
      }
    }
  }
  if ( counted )
    sHolds.fetch_sub( 1, std::memory_order_relaxed );
  for ( const auto &deletion : now )
    deletion.second( const_cast<void *>( deletion.first ) );
  runWaitingDeletions( state );
}

bool SkrBusyObjects::dispose( const void *object, Deleter deleter )
{
  if ( !object )
    return true;
  if ( sHolds.load( std::memory_order_relaxed ) > 0 )
  {
    BusyThreadState &state = busyThreadState();
    BusyRegistry &r = busyRegistry();
    std::lock_guard<std::mutex> locker( r.mutex );
    auto entry = r.entries.find( object );
    // With two Holds the count goes from 2 to 1 to 0, and the thread that lets go last handles the
    // deletion, which need not be the thread that asked.
    if ( entry != r.entries.end() )
    {
      // held, or waiting already
      if ( !entry->second.deleter )
        entry->second.deleter = deleter;
      return false;
    }
    if ( state.depth > 0 )
    {
      r.entries[object].deleter = deleter;
      state.waiting.push_back( object );
      return false;
    }
  }
  deleter( const_cast<void *>( object ) );
  return true;
}

void SkrBusyObjects::deleteQObject( void *object )
{
  QObject *o = static_cast<QObject *>( object );
  if ( QThread::currentThread() != o->thread() )
    o->deleteLater();
  else
    delete o;
}

bool SkrBusyObjects::deleteQObjectWhenIdle( QObject *object )
{
  return dispose( object, &deleteQObject );
}

bool SkrBusyObjects::takeDeferredDelete( QObject *object, QEvent *event )
{
  if ( event->type() != QEvent::DeferredDelete || !isHeld( object ) )
    return false;
  // The last Hold may end on another thread after the check above, and the object may then be
  // deleted right here, so the caller must not touch it once this returns true.
  deleteQObjectWhenIdle( object );
  return true;
}

bool SkrBusyObjects::isHeld( const void *object )
{
  if ( sHolds.load( std::memory_order_relaxed ) == 0 )
    return false;
  BusyRegistry &r = busyRegistry();
  std::lock_guard<std::mutex> locker( r.mutex );
  auto entry = r.entries.find( object );
  return entry != r.entries.end() && entry->second.holds > 0;
}

bool SkrBusyObjects::isDeletionPending( const void *object )
{
  BusyRegistry &r = busyRegistry();
  std::lock_guard<std::mutex> locker( r.mutex );
  auto entry = r.entries.find( object );
  return entry != r.entries.end() && entry->second.deleter;
}

bool SkrBusyObjects::threadIsBusy()
{
  return busyThreadState().depth > 0;
}

bool SkrBusyObjects::deletedWithLastHold( const void *object )
{
  // At depth 2 the end of the inner operation would only queue the object, and at 0 there is no
  // operation to end, so only the outermost one qualifies.
  if ( busyThreadState().depth != 1 )
    return false;
  BusyRegistry &r = busyRegistry();
  std::lock_guard<std::mutex> locker( r.mutex );
  auto entry = r.entries.find( object );
  return entry != r.entries.end() && entry->second.holds == 1 && entry->second.deleter;
}
