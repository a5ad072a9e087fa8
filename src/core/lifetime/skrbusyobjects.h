#ifndef SKRBUSYOBJECTS_H
#define SKRBUSYOBJECTS_H

#include "skerry_core_export.h"

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

class QEvent;
class QObject;

/**
 * The objects that operations in progress use, and the deletions that wait for them.
 *
 * An operation that calls code from outside (a plugin's renderer, symbol layer, labelling
 * engine, provider or undo command, the receivers of signals) may find that code deleting
 * what the operation uses: a symbol replaced in its renderer while the renderer draws with
 * it, a layer removed while it is read or written, a composer item removed while it is
 * painted. Such an operation holds what it uses with a Hold for as long as it runs; the
 * owners of these objects delete them with dispose() (or deleteWhenIdle()) in place of a
 * plain delete, and a deletion asked for while the object is held waits until the last
 * Hold of it ends.
 *
 * A Hold also marks its thread busy: a deletion asked for on a thread while an operation
 * runs there waits until the outermost operation of that thread ends, held or not. The
 * objects made and dropped during an operation (the symbols of one draw, say) are so kept
 * for its length without being named one by one. Deletions on other threads wait only for
 * the objects held by name.
 *
 * A Hold kept by an object for its life (an editor of a symbol layer, an action list of
 * a layer) keeps a deleted object alive until it lets go.
 *
 * The objects are known by address: an owner disposes of an object by the same address
 * (the same static type) that the operations hold. While nothing is held anywhere,
 * dispose() costs a relaxed atomic load before the delete.
 */
class SKERRY_CORE_EXPORT SkrBusyObjects
{
  public:
    //! Deletes an object given by address.
    typedef void ( *Deleter )( void *object );

    /**
     * Holds objects while it lives, and marks its thread busy. Holding an object twice
     * (two Holds, or one Hold twice) is fine; null objects are left out.
     */
    class SKERRY_CORE_EXPORT Hold
    {
      public:
        //! What the Hold is for.
        enum Kind
        {
          Operation, //!< an operation in progress: marks its thread busy
          Lasting,   //!< an object that uses others for its life: holds them only
        };

        //! Marks the thread busy, holding no object yet.
        Hold();
        //! Holds nothing yet; an Operation marks the thread busy.
        explicit Hold( Kind kind );
        //! Holds \a object (nothing for null) and marks the thread busy.
        explicit Hold( const void *object );
        Hold( Hold &&other ) noexcept;
        //! Lets go: deletions that waited for this Hold happen now (or at the end of the thread's outermost operation).
        ~Hold();

        Hold( const Hold & ) = delete;
        Hold &operator=( const Hold & ) = delete;
        Hold &operator=( Hold && ) = delete;

        //! Holds \a object too, until the Hold ends (nothing for null).
        void add( const void *object );

        //! Lets \a object go before the Hold ends (once for each add()).
        void remove( const void *object );

      private:
        std::vector<const void *> mObjects;
        Kind mKind = Operation;
        bool mActive = true;
    };

    class Use;

    /**
     * The count of an object's own operations in progress, kept by the object (a member):
     * the outermost Use of the object holds it with a Hold, the Uses inside that one only
     * count. An operation that emits a signal or calls out and then goes on using its object
     * opens a Use for its whole length, and so does every override that calls it: the
     * object is held from its outermost entry to its end, at the price of one Hold however
     * deep the nesting.
     *
     * An object used over and over in one longer operation (a symbol drawing each feature
     * of a layer) is put in service for that operation (startService() ... stopService()):
     * meanwhile its Uses take no Hold at all, and a deletion of the object asked for while
     * one of its Uses runs on its thread waits for the end of the outermost Use; one asked
     * for between its Uses goes ahead, and one asked for on another thread waits until the
     * object's thread is done with it (the end of a Use of it there, or of the service). An
     * object in service that is never taken out of it keeps nothing alive.
     *
     * The Uses of an object run on one thread at a time. A copy of an object starts with
     * Uses of its own.
     */
    class SKERRY_CORE_EXPORT Uses
    {
      public:
        Uses() = default;
        Uses( const Uses & )
          : Uses()
        {}
        Uses &operator=( const Uses & ) { return *this; }
        //! Takes the object out of service (it is being deleted).
        ~Uses();

        /**
         * Puts \a object (the one whose Uses these are) in service. Again for the object in
         * service: it stays in service (a stopService() asked for meanwhile is dropped).
         */
        void startService( const void *object );

        /**
         * Takes the object out of service: at the end of the outermost Use when one runs
         * (as it should: the object's own operation calls this), else now, which also runs
         * a deletion of the object that waited.
         */
        void stopService();

        //! Whether a Use of the object runs.
        bool inUse() const { return mDepth.load( std::memory_order_relaxed ) > 0; }

      private:
        friend class SkrBusyObjects;
        friend class Use;

        //! Takes the object out of service now (the registry is locked).
        void leaveService();

        //! The Uses running (written by the thread using the object, read by all).
        std::atomic<int> mDepth { 0 };
        //! The object while it is in service (written with the registry locked).
        const void *mObject = nullptr;
        //! The thread that put the object in service.
        std::thread::id mThread;
        //! stopService() asked for while a Use ran.
        bool mStopPending = false;
        //! Work for the end of the outermost Use: a deletion that waits for it, or the end of the service.
        std::atomic<bool> mPending { false };
    };

    //! An operation of an object that keeps Uses: see there.
    class SKERRY_CORE_EXPORT Use
    {
      public:
        Use( Uses &uses, const void *object )
          : mUses( uses )
          , mObject( object )
        {
          const int depth = mUses.mDepth.load( std::memory_order_relaxed );
          mUses.mDepth.store( depth + 1, std::memory_order_relaxed );
          if ( depth == 0 && !mUses.mObject )
            holdObject();
        }

        ~Use()
        {
          const int depth = mUses.mDepth.load( std::memory_order_relaxed ) - 1;
          mUses.mDepth.store( depth, std::memory_order_relaxed );
          // the last statement that touches the object: it may delete it (as mHold may)
          if ( depth == 0 && mUses.mPending.load( std::memory_order_relaxed ) )
            usesEnded( mUses, mObject );
        }

        Use( const Use & ) = delete;
        Use &operator=( const Use & ) = delete;

      private:
        //! Holds the object: the outermost Use of an object out of service.
        void holdObject();

        Uses &mUses;
        const void *mObject;
        //! The Hold of the outermost Use of an object out of service.
        std::optional<Hold> mHold;
    };

    /**
     * Deletes \a object with \a deleter: at once when it is not held and no operation runs
     * on this thread, else once the last Hold of it ends and no operation of the thread
     * that asked runs any more. A second request for an object already waiting does
     * nothing. True when the object was deleted at once.
     */
    static bool dispose( const void *object, Deleter deleter );

    //! dispose() with a plain delete of \a object as a \a T.
    template <typename T>
    static bool deleteWhenIdle( T *object )
    {
      return dispose( object, &deleteAs<T> );
    }

    //! A deleter of owning pointers (std::unique_ptr) that disposes of what they own.
    struct WhenIdle
    {
      template <typename T>
      void operator()( T *object ) const
      {
        deleteWhenIdle( object );
      }
    };

    //! deleteWhenIdle() of each object of \a objects (a container of pointers).
    template <typename Container>
    static void deleteAllWhenIdle( const Container &objects )
    {
      for ( auto *object : objects )
        deleteWhenIdle( object );
    }

    /**
     * dispose() of a QObject: it is deleted on its own thread (from another thread, it is
     * handed to its thread's event loop).
     */
    static bool deleteQObjectWhenIdle( QObject *object );

    /**
     * For the event() of a QObject that operations hold: takes a deferred delete
     * (deleteLater()) of \a object that comes while it is held or while an operation runs
     * on its thread (posted events sent from a receiver), and deletes it as dispose() does.
     * False for other events, and otherwise.
     */
    static bool takeDeferredDelete( QObject *object, QEvent *event );

    //! Whether a Hold holds \a object.
    static bool isHeld( const void *object );

    //! Whether the deletion of \a object waits for a Hold.
    static bool isDeletionPending( const void *object );

    //! Whether an operation (a Hold) runs on this thread.
    static bool threadIsBusy();

    /**
     * Whether ending one Hold of \a object on this thread, with no other Hold of this thread
     * around it, would delete it now.
     */
    static bool deletedWithLastHold( const void *object );

  private:
    //! The end of the outermost Use of \a uses, with work pending: the end of the service, a waiting deletion.
    static void usesEnded( Uses &uses, const void *object );

    /**
     * Whether an object in service (\a uses, null for one out of service) may not go now
     * on this thread: it is in use, or in service on another thread. Its Uses then learn
     * that a deletion waits for them. The registry is locked.
     */
    static bool waitsForItsUses( Uses *uses );

    /**
     * Whether the deletion of \a object, which no Hold holds any more, runs now: not while it
     * waits for its Uses (\a uses, null for an object out of service), nor while an operation
     * runs on this thread, whose end then runs it. The registry is locked.
     */
    static bool deletesNow( const void *object, Uses *uses );

    //! Runs the deletions that waited for the end of this thread's operations, once none runs.
    static void runWaitingDeletions();

    template <typename T>
    static void deleteAs( void *object )
    {
      delete static_cast<T *>( object );
    }

    static void deleteQObject( void *object );

    //! The count of Holds alive on all threads, and of objects in service: none, and dispose() deletes at once.
    static std::atomic<int> sHolds;
};

#endif // SKRBUSYOBJECTS_H
