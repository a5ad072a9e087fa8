#include "skrtreedisposal.h"

#include <vector>

namespace
{
  struct Pending
  {
    void *object;
    void ( *deleter )( void * );
  };

  //! What the destructors of the deletion in progress on this thread handed over; null when none is.
  thread_local std::vector<Pending> *tPending = nullptr;
}

void SkrTreeDisposal::dispose( void *object, void ( *deleter )( void * ) )
{
  if ( tPending )
  {
    tPending->push_back( { object, deleter } );
    return;
  }
  std::vector<Pending> pending;
  tPending = &pending;
  deleter( object );
  while ( !pending.empty() )
  {
    const Pending next = pending.back();
    pending.pop_back();
    next.deleter( next.object );
  }
  tPending = nullptr;
}
