#include "skrundostack.h"

#include "skraccesslock.h"
#include "skrbusyobjects.h"

SkrUndoStack::SkrUndoStack( QObject *owner, QObject *parent )
  : QUndoStack( parent )
  , mOwner( owner )
{
}

template <typename Call>
bool SkrUndoStack::run( Call call )
{
  // Held first, ended last: an owner removed by the command is deleted as the Hold ends,
  // and may take this stack with it; nothing of the stack is touched after that. The
  // owner's turn is taken inside it (a call of another thread runs once this one is done).
  const SkrBusyObjects::Hold holdOwner( mOwner );
  const SkrAccessLock::Scope turn( mAccessLock );
  if ( mRunning > 0 )
    return false;
  ++mRunning;
  call();
  --mRunning;
  return true;
}

bool SkrUndoStack::push( QUndoCommand *command )
{
  if ( !command )
    return false;
  if ( run( [this, command] { QUndoStack::push( command ); } ) )
    return true;
  delete command;
  return false;
}

bool SkrUndoStack::undo()
{
  return run( [this] { QUndoStack::undo(); } );
}

bool SkrUndoStack::redo()
{
  return run( [this] { QUndoStack::redo(); } );
}

bool SkrUndoStack::setIndex( int index )
{
  return run( [this, index] { QUndoStack::setIndex( index ); } );
}

bool SkrUndoStack::clear()
{
  return run( [this] { QUndoStack::clear(); } );
}
