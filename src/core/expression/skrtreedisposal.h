#ifndef SKRTREEDISPOSAL_H
#define SKRTREEDISPOSAL_H

#include "skerry_core_export.h"

/**
 * Deletes the nodes of trees (expressions, search strings) without descending the stack:
 * a node's destructor hands its children to dispose() instead of deleting them itself, and
 * only the outermost dispose() of a thread deletes, one object after another, what the
 * destructors handed it. A tree built by hand through a language binding may be far deeper
 * than a parser makes one; deleted by recursion, one frame per level, it would end the
 * process.
 */
class SKERRY_CORE_EXPORT SkrTreeDisposal
{
  public:
    //! Deletes \a object (null: nothing), now or once the deletion in progress on this thread is done.
    template <class T>
    static void dispose( T *object )
    {
      if ( object )
        dispose( object, []( void *p ) { delete static_cast<T *>( p ); } );
    }

  private:
    static void dispose( void *object, void ( *deleter )( void * ) );
};

#endif // SKRTREEDISPOSAL_H
