#ifndef SKRCONCURRENTREADS_H
#define SKRCONCURRENTREADS_H

#include "skerry_core_export.h"

/**
 * Reads of an object from threads other than its owner's, and the owner's wait for them
 * before it deletes the object: a language binding's iteration of a layer or a provider on
 * one thread while the owner (the layer registry, the layer) deletes it on another.
 *
 * A reader brackets each step of its read with begin() and end(); begin() answers false
 * when the object is already being deleted (the reader then stops: it must not read it).
 * The owner calls closing() before it deletes the object, which refuses new reads and
 * waits until the reads of other threads in progress have ended (a read of the deleting
 * thread itself is not waited for), and closed() once it is gone, so that the address may
 * be used again. Owners that report: vector layers (themselves, from their destructor, and
 * the data provider they delete).
 *
 * Only reads that are bracketed are waited for: any other use of one object from several
 * threads is the caller's to serialise.
 */
class SKERRY_CORE_EXPORT SkrConcurrentReads
{
  public:
    //! Starts a read of \a object on this thread; false (and nothing to end) when it is being deleted.
    static bool begin( const void *object );
    //! Ends a read that begin() started on this thread.
    static void end( const void *object );

    //! The owner is about to delete \a object: refuses new reads and waits for those of other threads.
    static void closing( const void *object );
    //! \a object is deleted.
    static void closed( const void *object );

    //! Whether \a object is being deleted (between closing() and closed()).
    static bool isClosing( const void *object );

    /**
     * Runs the wait of closing(), and every other wait of the library for another thread
     * (a turn of SkrAccessLock): \a wait blocks until the other thread is done. A binding
     * that holds a lock the other thread may need in order to be done (an interpreter lock)
     * installs one that releases that lock around \a wait. Null runs \a wait as it is.
     */
    typedef void ( *WaitRunner )( void ( *wait )( void *data ), void *data );
    static void setWaitRunner( WaitRunner runner );

    //! Runs \a wait with \a data through the runner installed (see setWaitRunner()).
    static void runWait( void ( *wait )( void *data ), void *data );

    //! begin() and end() for a scope.
    class Read
    {
      public:
        explicit Read( const void *object ) : mObject( object ), mStarted( begin( object ) ) {}
        ~Read()
        {
          if ( mStarted )
            end( mObject );
        }
        Read( const Read & ) = delete;
        Read &operator=( const Read & ) = delete;

        //! Whether the read may go on (the object is not being deleted).
        bool started() const { return mStarted; }

      private:
        const void *mObject;
        bool mStarted;
    };
};

#endif // SKRCONCURRENTREADS_H
