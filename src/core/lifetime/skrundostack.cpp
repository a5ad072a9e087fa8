#include "skrundostack.h"

#include "skrbusyobjects.h"

SkrUndoStack::SkrUndoStack( QObject *owner, QObject *parent )
  : QUndoStack( parent )
  , mOwner( owner )
{
}

template <typename Call>
bool SkrUndoStack::run( Call call )
{
  if ( mRunning > 0 )
    return false;
  // Held last: an owner removed by the command is deleted as the Hold ends, and may take
  // this stack with it; nothing of the stack is touched after that.
  const SkrBusyObjects::Hold holdOwner( mOwner );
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
