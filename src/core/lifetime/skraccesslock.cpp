/*
 * Tries the mutex first and, only if another thread holds it, waits through
 * SkrConcurrentReads::runWait(), with a TurnWait carrying the arguments in and the result out.
 */
#include "skraccesslock.h"

#include "skrconcurrentreads.h"

#include <chrono>

namespace
{
  //! How often a wait that may be stopped asks whether it is.
  constexpr std::chrono::milliseconds STOP_POLL { 10 };

  struct TurnWait
  {
    std::recursive_timed_mutex *mutex;
    const std::function<bool()> *stopped;
    bool taken;
  };

  void waitForTurn( void *data )
  {
    TurnWait *wait = static_cast<TurnWait *>( data );
    if ( !wait->stopped )
    {
      wait->mutex->lock();
      wait->taken = true;
      return;
    }
    // The mutex is tried for 10 ms before each question, so a lock freed in that time is taken
    // without asking; on a stop, taken stays false.
    while ( !( wait->taken = wait->mutex->try_lock_for( STOP_POLL ) ) )
    {
      if ( ( *wait->stopped )() )
        return;
    }
  }
}

void SkrAccessLock::lock()
{
  if ( mMutex.try_lock() )
    return;
  TurnWait wait { &mMutex, nullptr, false };
  SkrConcurrentReads::runWait( waitForTurn, &wait );
}

bool SkrAccessLock::lock( const std::function<bool()> &stopped )
{
  if ( mMutex.try_lock() )
    return true;
  TurnWait wait { &mMutex, &stopped, false };
  SkrConcurrentReads::runWait( waitForTurn, &wait );
  return wait.taken;
}

void SkrAccessLock::unlock()
{
  mMutex.unlock();
}
