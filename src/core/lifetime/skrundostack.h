#ifndef SKRUNDOSTACK_H
#define SKRUNDOSTACK_H

#include <QUndoStack>

#include "skerry_core_export.h"

class SkrAccessLock;

/**
 * The undo stack of a layer or a composition. Its commands (the library's, or a plugin's)
 * may do anything while they run, removing the stack's owner included: push(), undo(),
 * redo(), setIndex() and clear() hold the owner for the length of the call (see
 * SkrBusyObjects), so that an owner removed meanwhile is deleted once the stack is done.
 * A call of these from within a command of the same stack is refused (false): the stack
 * does not run one command inside another, nor drops the command it runs.
 *
 * They hide QUndoStack's functions of the same names: code that reaches the stack as a
 * QUndoStack (an undo view, the undo action) runs Qt's own, which the library's commands
 * guard themselves.
 *
 * An owner whose reads and edits take turns across threads (SkrAccessLock) gives the stack
 * its lock: the calls above run in a turn of it, so that a thread's undo never meets
 * another's edit of the owner half made.
 */
class SKERRY_CORE_EXPORT SkrUndoStack : public QUndoStack
{
    Q_OBJECT

  public:
    //! The stack of \a owner's commands (the owner is held while a command runs).
    explicit SkrUndoStack( QObject *owner, QObject *parent = nullptr );

    //! Whether the stack runs a command (a call of push(), undo(), redo(), setIndex() or clear() is in progress).
    bool isRunning() const { return mRunning > 0; }

    //! Pushes and runs \a command; false (and \a command deleted) while the stack runs a command.
    bool push( QUndoCommand *command );
    //! Undoes the current command; false while the stack runs a command.
    bool undo();
    //! Redoes the next command; false while the stack runs a command.
    bool redo();
    //! Undoes or redoes up to \a index; false while the stack runs a command.
    bool setIndex( int index );
    //! Deletes the commands; false while the stack runs a command.
    bool clear();

    //! The lock of the owner's turns (null: none), which outlives the stack's calls.
    void setAccessLock( SkrAccessLock *lock ) { mAccessLock = lock; }

  private:
    template <typename Call>
    bool run( Call call );

    QObject *mOwner = nullptr;
    SkrAccessLock *mAccessLock = nullptr;
    int mRunning = 0;
};

#endif // SKRUNDOSTACK_H
