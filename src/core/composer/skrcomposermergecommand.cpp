/*
 * Merges a run of edits to one item into a single undo entry by replacing only the stored after
 * state.
 */
#include "skrcomposermergecommand.h"

#include "skrcomposeritem.h"

SkrComposerMergeCommand::SkrComposerMergeCommand( Context c, SkrComposerItem *item, const QString &text )
  : SkrComposerItemCommand( item, text )
  , mContext( c )
{
}

SkrComposerMergeCommand::~SkrComposerMergeCommand() = default;

bool SkrComposerMergeCommand::mergeWith( const QUndoCommand *command )
{
  const SkrComposerMergeCommand *other = dynamic_cast<const SkrComposerMergeCommand *>( command );
  if ( !other || other->mContext != mContext || mContext == Unknown || other->item() != item() || !item() )
    return false;
  // The before state stays, so one undo after steps 1, 2 and 3 returns to the value before step 1.
  mAfterState = other->afterState();
  return true;
}

int SkrComposerMergeCommand::id() const
{
  return mContext == Unknown ? -1 : static_cast<int>( mContext );
}
