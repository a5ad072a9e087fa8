#ifndef SKRCOMPOSERITEMCOMMAND_H
#define SKRCOMPOSERITEMCOMMAND_H

#include <QDomDocument>
#include <QPointer>
#include <QUndoCommand>

#include "skerry_core_export.h"

class SkrComposerItem;

/**
 * Undo command of a change to one composer item. It keeps the item's state (its element
 * written by writeXML()) before and after the change; undo() and redo() read the one or the
 * other back into the item. The first redo(), when the stack takes the command, changes
 * nothing: the change has already been made. A command whose item has been deleted does
 * nothing.
 */
class SKERRY_CORE_EXPORT SkrComposerItemCommand : public QUndoCommand
{
  public:
    SkrComposerItemCommand( SkrComposerItem *item, const QString &text, QUndoCommand *parent = nullptr );
    ~SkrComposerItemCommand() override;

    //! Reads the state before the change back into the item.
    void undo() override;
    //! Reads the state after the change back into the item (not on the first call).
    void redo() override;

    //! Keeps the item's current state as the state before the change.
    void savePreviousState();
    //! Keeps the item's current state as the state after the change.
    void saveAfterState();

    QDomDocument previousState() const { return mPreviousState.cloneNode().toDocument(); }
    QDomDocument afterState() const { return mAfterState.cloneNode().toDocument(); }

    //! Whether the states before and after differ.
    bool containsChange() const;

    //! The item the command changes; null once the item is gone.
    SkrComposerItem *item() const;

  protected:
    //! Writes the item's state into \a stateDoc.
    void saveState( QDomDocument &stateDoc ) const;
    //! Reads the state of \a stateDoc back into the item and repaints it.
    void restoreState( QDomDocument &stateDoc ) const;

    //! Guarded: undoing a change of an item deleted meanwhile does nothing.
    QPointer<SkrComposerItem> mItem;
    QDomDocument mPreviousState;
    QDomDocument mAfterState;
    //! Whether redo() has run once (the first run is the change itself).
    bool mFirstRun = true;
};

#endif // SKRCOMPOSERITEMCOMMAND_H
