#ifndef SKRADDREMOVEITEMCOMMAND_H
#define SKRADDREMOVEITEMCOMMAND_H

#include <QObject>
#include <QPointer>
#include <QUndoCommand>

#include "skerry_core_export.h"

class SkrComposerItem;
class SkrComposition;

/**
 * Undo command that adds an item to a composition or removes it. While the command stands
 * "removed" (a removal done, or an addition undone) the item is out of the scene and the
 * command owns it; while it stands "added" the composition has it. An item still held by
 * the command when the command is deleted is deleted with it.
 */
class SKERRY_CORE_EXPORT SkrAddRemoveItemCommand : public QObject, public QUndoCommand
{
    Q_OBJECT

  public:
    //! What the command did when it was pushed.
    enum State
    {
      Added = 0,
      Removed
    };

    SkrAddRemoveItemCommand( State s, SkrComposerItem *item, SkrComposition *c, const QString &text, QUndoCommand *parent = nullptr );
    ~SkrAddRemoveItemCommand() override;

    void redo() override;
    void undo() override;

  signals:
    void itemRemoved( SkrComposerItem * );
    void itemAdded( SkrComposerItem * );

  private:
    void switchState();

    QPointer<SkrComposerItem> mItem;
    SkrComposition *mComposition = nullptr;
    State mState;
    bool mFirstRun = true;
    //! Place of the item in the stacking order when it was taken out.
    int mZIndex = -1;
};

#endif // SKRADDREMOVEITEMCOMMAND_H
