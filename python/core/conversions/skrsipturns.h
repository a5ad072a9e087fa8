/*
 * The turns of the threads that read and edit a layer and its provider (SkrAccessLock), for
 * the calls that reach them from Python.
 *
 * The layer takes its turn in each of its own reads and edits. The provider's calls from
 * Python run in the provider's turn through inProviderTurn(), which also counts them as reads
 * of the provider (SkrConcurrentReads): a provider that its layer deletes meanwhile on another
 * thread raises RuntimeError, its step in progress ends before it goes, and a call still
 * waiting for its turn gives up. A call whose answer sip converts once it has returned (a
 * reference to the object's own fields or selection) copies the answer in the object's turn
 * (copyInTurn()), so that the conversion never reads what another thread is changing.
 *
 * The interpreter lock is given up while a call waits for its turn and while it runs, so that
 * the thread whose turn it is can run Python code (a provider or renderer written in Python,
 * the receivers of signals) to its end.
 *
 * Include only from %ModuleHeaderCode or %TypeHeaderCode (needs the generated API header).
 */

#ifndef SKRSIPTURNS_H
#define SKRSIPTURNS_H

#include "sipAPIcore.h"
#include "skrsipownership.h"

#include <skrconcurrentreads.h>
#include <skrvectordataprovider.h>
#include <skrvectorlayer.h>

namespace SkrSip
{
  /**
   * Runs \a call in the turn of \a provider, without the interpreter lock. False, with
   * RuntimeError set, when the provider is being deleted (before or while the call waits).
   */
  template <typename Call>
  bool inProviderTurn( PyObject *self, const SkrVectorDataProvider *provider, Call call )
  {
    bool ran = false;
    {
      const SkrConcurrentReads::Read read( provider );
      if ( read.started() )
      {
        const ReleasedLock released;
        const SkrVectorDataProvider::Access turn( provider, [provider] { return SkrConcurrentReads::isClosing( provider ); } );
        if ( turn.taken() )
        {
          call();
          ran = true;
        }
      }
    }
    if ( !ran )
      PyErr_Format( PyExc_RuntimeError, "the %s is being deleted", Py_TYPE( self )->tp_name );
    return ran;
  }

  //! inProviderTurn() for a vector provider; \a call as it is (without the interpreter lock) for another.
  template <typename Call>
  bool inTurnOf( PyObject *self, SkrDataProvider *provider, Call call )
  {
    if ( const SkrVectorDataProvider *vector = qobject_cast<const SkrVectorDataProvider *>( provider ) )
      return inProviderTurn( self, vector, call );
    const ReleasedLock released;
    call();
    return true;
  }

  //! Copies what \a answer returns into \a copy in the turn of \a layer, without the interpreter lock.
  template <typename Result, typename Answer>
  void copyInTurn( const SkrVectorLayer *layer, Result &copy, Answer answer )
  {
    const ReleasedLock released;
    const SkrVectorLayer::Turn turn( layer );
    copy = answer();
  }

  //! Copies what \a answer returns into \a copy in the turn of \a provider (see inProviderTurn()).
  template <typename Result, typename Answer>
  bool copyInTurn( PyObject *self, const SkrVectorDataProvider *provider, Result &copy, Answer answer )
  {
    return inProviderTurn( self, provider, [&] { copy = answer(); } );
  }
}

#endif // SKRSIPTURNS_H
