#include "skrdeletionwatch.h"
#include "skrbusyobjects.h"
#include "skraddremoveitemcommand.h"

#include "skrcomposeritem.h"
#include "skrcomposition.h"

#include <algorithm>

SkrAddRemoveItemCommand::SkrAddRemoveItemCommand( State s, SkrComposerItem *item, SkrComposition *c, const QString &text, QUndoCommand *parent )
  : QUndoCommand( text, parent )
  , mItem( item )
  , mComposition( c )
  , mState( s )
{
}

SkrAddRemoveItemCommand::~SkrAddRemoveItemCommand()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::UndoCommand, static_cast<QUndoCommand *>( this ) );
  // an item that stands removed belongs to the command
  if ( mState == Removed && mItem && ( !mItem->scene() ) )
  {
    SkrComposerItem *item = mItem.data();
    // a paint may still use it; an item of a composition that goes, which it calls back, goes now
    if ( mComposition && mComposition->isBeingDestroyed() )
      delete item;
    else
      SkrBusyObjects::deleteWhenIdle( item );
  }
}

void SkrAddRemoveItemCommand::redo()
{
  if ( mFirstRun )
  {
    // the change itself was made before the command was pushed
    mFirstRun = false;
    return;
  }
  switchState();
}

void SkrAddRemoveItemCommand::undo()
{
  mFirstRun = false;
  switchState();
}

void SkrAddRemoveItemCommand::switchState()
{
  if ( !mItem || !mComposition )
    return;
  if ( mState == Added )
  {
    if ( mItem->scene() == mComposition )
    {
      mZIndex = mComposition->mItemZList.indexOf( mItem );
      mComposition->removeItem( mItem );
      mComposition->removeItemFromZList( mItem );
      mComposition->updateZValues();
    }
    emit itemRemoved( mItem );
    mState = Removed;
  }
  else
  {
    if ( mItem->scene() != mComposition )
      mComposition->addItem( mItem );
    if ( !mComposition->mItemZList.contains( mItem ) )
    {
      // back to where it stood in the stacking order
      const int index = mZIndex >= 0 ? std::min( mZIndex, static_cast<int>( mComposition->mItemZList.size() ) ) : mComposition->mItemZList.size();
      mComposition->mItemZList.insert( index, mItem );
      mComposition->updateZValues();
    }
    emit itemAdded( mItem );
    mState = Added;
  }
}
