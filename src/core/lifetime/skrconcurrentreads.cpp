/*
 * Keeps the reads in progress and the objects being deleted in one registry under one mutex, so
 * that a deletion can block until other threads stop reading. A read is registered only while its
 * object is not in the closing set. closing() inserts the object there before it looks for
 * readers, so the reads it then waits for can only dwindle.
 */
#include "skrconcurrentreads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace
{
  struct Registry
  {
    std::mutex mutex;
    std::condition_variable ended;
    //! Reads in progress: object -> the threads reading it (a thread may nest reads).
    std::unordered_multimap<const void *, std::thread::id> reads;
    //! Objects being deleted.
    std::unordered_set<const void *> closing;
  };

  // Never freed: objects may be deleted from static destructors.
  Registry &registry()
  {
    static Registry *r = new Registry();
    return *r;
  }

  std::atomic<SkrConcurrentReads::WaitRunner> sWaitRunner { nullptr };

  // Reads of the calling thread don't count, as waiting for them would block the thread on itself.
  // The registry must be locked.
  bool readByOtherThreads( const Registry &r, const void *object )
  {
    const std::thread::id self = std::this_thread::get_id();
    const auto range = r.reads.equal_range( object );
    for ( auto it = range.first; it != range.second; ++it )
    {
      if ( it->second != self )
        return true;
    }
    return false;
  }

  struct Wait
  {
    Registry *registry;
    const void *object;
  };

  void waitForReads( void *data )
  {
    Wait *w = static_cast<Wait *>( data );
    std::unique_lock<std::mutex> locker( w->registry->mutex );
    // Sleeping releases the mutex, which lets end() in; the condition is checked with it locked
    // again.
    w->registry->ended.wait( locker, [w] { return !readByOtherThreads( *w->registry, w->object ); } );
  }
}

bool SkrConcurrentReads::begin( const void *object )
{
  if ( !object )
    return false;
  Registry &r = registry();
  std::lock_guard<std::mutex> locker( r.mutex );
  if ( r.closing.count( object ) )
    return false;
  r.reads.emplace( object, std::this_thread::get_id() );
  return true;
}

void SkrConcurrentReads::end( const void *object )
{
  Registry &r = registry();
  {
    std::lock_guard<std::mutex> locker( r.mutex );
    const std::thread::id self = std::this_thread::get_id();
    const auto range = r.reads.equal_range( object );
    for ( auto it = range.first; it != range.second; ++it )
    {
      if ( it->second == self )
      {
        // Erases one entry only: after two nested reads, the first end() leaves one registered.
        r.reads.erase( it );
        break;
      }
    }
  }
  // All objects share this condition, so every waiter wakes and checks its own.
  r.ended.notify_all();
}

void SkrConcurrentReads::closing( const void *object )
{
  if ( !object )
    return;
  Registry &r = registry();
  {
    std::lock_guard<std::mutex> locker( r.mutex );
    r.closing.insert( object );
    if ( !readByOtherThreads( r, object ) )
      return;
  }
  // The lock is released by now, since waitForReads() locks the same non-recursive mutex.
  Wait wait { &r, object };
  runWait( waitForReads, &wait );
}

void SkrConcurrentReads::closed( const void *object )
{
  if ( !object )
    return;
  Registry &r = registry();
  std::lock_guard<std::mutex> locker( r.mutex );
  // Until this erase, begin() refuses even a new object allocated at the address.
  r.closing.erase( object );
}

bool SkrConcurrentReads::isClosing( const void *object )
{
  Registry &r = registry();
  std::lock_guard<std::mutex> locker( r.mutex );
  return r.closing.count( object ) > 0;
}

void SkrConcurrentReads::setWaitRunner( WaitRunner runner )
{
  sWaitRunner.store( runner );
}

void SkrConcurrentReads::runWait( void ( *wait )( void *data ), void *data )
{
  if ( WaitRunner runner = sWaitRunner.load() )
    runner( wait, data );
  else
    wait( data );
}
