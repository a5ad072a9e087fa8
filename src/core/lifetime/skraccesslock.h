#ifndef SKRACCESSLOCK_H
#define SKRACCESSLOCK_H

#include "skerry_core_export.h"

#include <functional>
#include <mutex>

/**
 * The turns of the threads that read and edit one object (a vector layer with its data
 * provider and its edit buffer): every public read and edit of the object takes the lock for
 * its length, so that one thread's read never meets another's change half made. The lock is
 * recursive: an operation of the object calls the others freely on its own thread.
 *
 * A thread that finds the lock taken by another waits for its turn through the runner of
 * SkrConcurrentReads: a language binding that holds an interpreter lock gives it up while
 * it waits, so that the thread whose turn it is may run the binding's code (a provider or a
 * renderer written in Python) to its end. Taking a free lock, or one this thread holds
 * already, costs an uncontended mutex operation and no more.
 */
class SKERRY_CORE_EXPORT SkrAccessLock
{
  public:
    SkrAccessLock() = default;
    SkrAccessLock( const SkrAccessLock & ) = delete;
    SkrAccessLock &operator=( const SkrAccessLock & ) = delete;

    //! Takes the lock: at once when it is free or this thread holds it, else when the other thread's turn ends.
    void lock();

    /**
     * Takes the lock as lock() does, unless \a stopped, asked every few milliseconds while
     * this waits, tells that the caller wants it no longer (a draw that was cancelled, an
     * object that is being deleted): false then, and nothing is taken.
     */
    bool lock( const std::function<bool()> &stopped );

    //! Lets go of one lock() of this thread.
    void unlock();

    //! The lock held for a scope (nothing for a null lock).
    class Scope
    {
      public:
        explicit Scope( SkrAccessLock *lock )
          : mLock( lock )
        {
          if ( mLock )
            mLock->lock();
        }
        ~Scope()
        {
          if ( mLock )
            mLock->unlock();
        }
        Scope( const Scope & ) = delete;
        Scope &operator=( const Scope & ) = delete;

      private:
        SkrAccessLock *mLock;
    };

  private:
    std::recursive_timed_mutex mMutex;
};

#endif // SKRACCESSLOCK_H
