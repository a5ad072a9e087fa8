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
  struct BusyEntry
  {
    //! Holds of the object, on any thread.
    int holds = 0;
    //! Set once its deletion was asked for.
    SkrBusyObjects::Deleter deleter = nullptr;
    //! The object's Uses while it is in service.
    SkrBusyObjects::Uses *uses = nullptr;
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
}

bool SkrBusyObjects::waitsForItsUses( Uses *uses )
{
  if ( !uses )
    return false;
  if ( uses->mDepth.load( std::memory_order_relaxed ) == 0 && uses->mThread == std::this_thread::get_id() )
    return false;
  uses->mPending.store( true, std::memory_order_relaxed );
  return true;
}

bool SkrBusyObjects::deletesNow( const void *object, Uses *uses )
{
  if ( waitsForItsUses( uses ) )
    return false; // the end of its outermost Use deletes it
  BusyThreadState &state = busyThreadState();
  if ( state.depth > 0 )
  {
    state.waiting.push_back( object ); // the end of the thread's outermost operation deletes it
    return false;
  }
  return true;
}

void SkrBusyObjects::runWaitingDeletions()
{
  BusyThreadState &state = busyThreadState();
  while ( state.depth == 0 && !state.waiting.empty() )
  {
    std::vector<const void *> waiting;
    waiting.swap( state.waiting );
    for ( const void *object : waiting )
    {
      Deleter deleter = nullptr;
      {
        BusyRegistry &r = busyRegistry();
        std::lock_guard<std::mutex> locker( r.mutex );
        auto it = r.entries.find( object );
        if ( it == r.entries.end() || !it->second.deleter || it->second.holds > 0 || !deletesNow( object, it->second.uses ) )
          continue; // still held elsewhere or in use: its last Hold or Use deletes it
        deleter = it->second.deleter;
        r.entries.erase( it );
      }
      deleter( const_cast<void *>( object ) );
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
  {
    BusyRegistry &r = busyRegistry();
    std::lock_guard<std::mutex> locker( r.mutex );
    auto entry = r.entries.find( object );
    if ( entry == r.entries.end() || --entry->second.holds > 0 )
      return;
    if ( !entry->second.deleter )
    {
      if ( !entry->second.uses )
        r.entries.erase( entry );
      return;
    }
    // else its outermost Use, or the end of this Hold (or of another one of this thread), deletes it
    if ( !deletesNow( object, entry->second.uses ) )
      return;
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
      {
        if ( !entry->second.uses )
          r.entries.erase( entry );
      }
      else if ( deletesNow( object, entry->second.uses ) )
      {
        now.emplace_back( object, entry->second.deleter );
        r.entries.erase( entry );
      }
    }
  }
  if ( counted )
    sHolds.fetch_sub( 1, std::memory_order_relaxed );
  for ( const auto &deletion : now )
    deletion.second( const_cast<void *>( deletion.first ) );
  runWaitingDeletions();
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
    if ( entry != r.entries.end() )
    {
      if ( entry->second.deleter )
        return false; // waiting already
      if ( entry->second.holds > 0 || waitsForItsUses( entry->second.uses ) )
      {
        entry->second.deleter = deleter;
        return false;
      }
      // in service, but not in use: it goes as any other object
    }
    if ( state.depth > 0 )
    {
      r.entries[object].deleter = deleter;
      state.waiting.push_back( object );
      return false;
    }
    if ( entry != r.entries.end() )
      r.entries.erase( entry ); // its Uses, deleted with it, find it out of the registry
  }
  deleter( const_cast<void *>( object ) );
  return true;
}

void SkrBusyObjects::Use::holdObject()
{
  mHold.emplace( mObject );
}

SkrBusyObjects::Uses::~Uses()
{
  if ( !mObject )
    return;
  BusyRegistry &r = busyRegistry();
  std::lock_guard<std::mutex> locker( r.mutex );
  auto entry = r.entries.find( mObject );
  // the object goes now: a deletion that waited for it is dropped
  if ( entry != r.entries.end() && ( entry->second.deleter || entry->second.holds == 0 ) )
    r.entries.erase( entry );
  else if ( entry != r.entries.end() )
    entry->second.uses = nullptr;
  mObject = nullptr;
  sHolds.fetch_sub( 1, std::memory_order_relaxed );
}

void SkrBusyObjects::Uses::startService( const void *object )
{
  if ( !object )
    return;
  if ( mObject == object )
  {
    mStopPending = false;
    return;
  }
  BusyRegistry &r = busyRegistry();
  std::lock_guard<std::mutex> locker( r.mutex );
  if ( mObject )
    leaveService();
  mObject = object;
  mThread = std::this_thread::get_id();
  r.entries[object].uses = this;
  sHolds.fetch_add( 1, std::memory_order_relaxed );
}

void SkrBusyObjects::Uses::stopService()
{
  if ( !mObject )
    return;
  if ( inUse() )
  {
    mStopPending = true;
    mPending.store( true, std::memory_order_relaxed );
    return;
  }
  const void *object = mObject;
  {
    BusyRegistry &r = busyRegistry();
    std::lock_guard<std::mutex> locker( r.mutex );
    leaveService();
  }
  // a deletion that waited for the end of the service
  usesEnded( *this, object );
}

void SkrBusyObjects::Uses::leaveService()
{
  BusyRegistry &r = busyRegistry();
  auto entry = r.entries.find( mObject );
  if ( entry != r.entries.end() && entry->second.uses == this )
  {
    entry->second.uses = nullptr;
    if ( !entry->second.deleter && entry->second.holds == 0 )
      r.entries.erase( entry );
  }
  mObject = nullptr;
  mStopPending = false;
  sHolds.fetch_sub( 1, std::memory_order_relaxed );
}

void SkrBusyObjects::usesEnded( Uses &uses, const void *object )
{
  Deleter deleter = nullptr;
  {
    BusyRegistry &r = busyRegistry();
    std::lock_guard<std::mutex> locker( r.mutex );
    uses.mPending.store( false, std::memory_order_relaxed );
    if ( uses.mStopPending && uses.mObject )
      uses.leaveService();
    auto entry = r.entries.find( object );
    if ( entry == r.entries.end() || !entry->second.deleter || entry->second.holds > 0 || !deletesNow( object, entry->second.uses ) )
      return;
    deleter = entry->second.deleter;
    r.entries.erase( entry );
  }
  deleter( const_cast<void *>( object ) );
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
  // as dispose(): a deletion waits while an operation runs on the thread, held or not
  if ( event->type() != QEvent::DeferredDelete || !( threadIsBusy() || isHeld( object ) ) )
    return false;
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
  return entry != r.entries.end() && ( entry->second.holds > 0 || ( entry->second.uses && entry->second.uses->inUse() ) );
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
  if ( busyThreadState().depth != 1 )
    return false;
  BusyRegistry &r = busyRegistry();
  std::lock_guard<std::mutex> locker( r.mutex );
  auto entry = r.entries.find( object );
  return entry != r.entries.end() && entry->second.holds == 1 && entry->second.deleter;
}
