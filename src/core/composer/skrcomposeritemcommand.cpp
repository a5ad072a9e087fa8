/*
 * Holds two XML snapshots of one item and feeds one of them back to it. savePreviousState() has to
 * run before the change and saveAfterState() after it; undo() and redo() then work from these
 * snapshots alone, so what the item's writeXML() leaves out does not come back.
 */
#include "skrbusyobjects.h"
#include "skrdeletionwatch.h"
#include "skrcomposeritemcommand.h"

#include "skrcomposeritem.h"

SkrComposerItemCommand::SkrComposerItemCommand( SkrComposerItem *item, const QString &text, QUndoCommand *parent )
  : QUndoCommand( text, parent )
  , mItem( item )
{
}

SkrComposerItemCommand::~SkrComposerItemCommand()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::UndoCommand, static_cast<QUndoCommand *>( this ) );
}

SkrComposerItem *SkrComposerItemCommand::item() const
{
  return mItem.data();
}

void SkrComposerItemCommand::undo()
{
  restoreState( mPreviousState );
}

void SkrComposerItemCommand::redo()
{
  if ( mFirstRun )
  {
    mFirstRun = false;
    return;
  }
  restoreState( mAfterState );
}

void SkrComposerItemCommand::savePreviousState()
{
  saveState( mPreviousState );
}

void SkrComposerItemCommand::saveAfterState()
{
  saveState( mAfterState );
}

bool SkrComposerItemCommand::containsChange() const
{
  // Compared as text, so an unchanged item has to write the same element in the same order both
  // times.
  return mPreviousState.toString() != mAfterState.toString();
}

void SkrComposerItemCommand::saveState( QDomDocument &stateDoc ) const
{
  stateDoc.clear();
  if ( !mItem )
    return;
  QDomElement stateElem = stateDoc.createElement( QStringLiteral( "ComposerItemState" ) );
  mItem->writeXML( stateElem, stateDoc );
  stateDoc.appendChild( stateElem );
}

void SkrComposerItemCommand::restoreState( QDomDocument &stateDoc ) const
{
  if ( !mItem || stateDoc.isNull() )
    return;
  const SkrBusyObjects::Hold busy( mItem.data() ); // the item's receivers may remove it for good
  // The root is only the wrapper made by saveState(); the item's own element is its first child.
  const QDomElement itemElem = stateDoc.documentElement().firstChildElement();
  if ( itemElem.isNull() )
    return;
  mItem->readXML( itemElem, stateDoc );
  mItem->updateItem();
  emit mItem->itemChanged();
}
