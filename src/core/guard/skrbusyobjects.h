#ifndef SKRBUSYOBJECTS_H
#define SKRBUSYOBJECTS_H

#include "skerry_core_export.h"

#include <atomic>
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
     * (deleteLater()) of \a object that comes while it is held, and deletes it once the
     * last Hold ends. False for other events, and while it is not held.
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
    template <typename T>
    static void deleteAs( void *object )
    {
      delete static_cast<T *>( object );
    }

    static void deleteQObject( void *object );

    //! The count of Holds alive on all threads: none, and dispose() deletes at once.
    static std::atomic<int> sHolds;
};

#endif // SKRBUSYOBJECTS_H
