/*
 * Handing objects made or held in Python over to a library owner.
 *
 * A library object has one owner that deletes it: its Python object (Python owns it), or a
 * library object it was handed to (a renderer owns its symbol, a layer its renderer, a
 * registry its metadata). An object can be handed over only while Python owns it: one that
 * a library object keeps already (handed over before, or reached through its owner, such
 * as layer.rendererV2()) is refused with ValueError, since both owners would delete it.
 *
 * The Python object of an object handed over lives on as a view of it. When the library
 * deletes the object (the owner is deleted, or replaces it), the Python object is told
 * (skrdeletionwatch.sip) and raises RuntimeError from then on instead of reading freed
 * memory.
 *
 * A method that hands its argument over takes it with /GetWrapper/ and calls handOver():
 *
 *   void setSymbol( SkrSymbolV2 *s /GetWrapper/ );
 *   %MethodCode
 *     sipIsErr = !SkrSip::handOver( a0Wrapper, sipSelf, [&] { sipCpp->setSymbol( a0 ); } );
 *   %End
 *
 * Include only from %ModuleHeaderCode (needs the generated API header).
 */

#ifndef SKRSIPOWNERSHIP_H
#define SKRSIPOWNERSHIP_H

#include "sipAPIcore.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <vector>

/**
 * From now on the Python object \a wrapper learns when the library deletes its object
 * (objects of the kinds the library reports; others are left alone). Needs the
 * interpreter lock.
 */
void skrWatchDeletion( PyObject *wrapper );

namespace SkrSip
{
  //! Releases the interpreter lock for its lifetime (also when the library throws).
  class ReleasedLock
  {
    public:
      ReleasedLock() : mState( PyEval_SaveThread() ) {}
      ~ReleasedLock() { PyEval_RestoreThread( mState ); }
      ReleasedLock( const ReleasedLock & ) = delete;
      ReleasedLock &operator=( const ReleasedLock & ) = delete;

    private:
      PyThreadState *mState;
  };

  /**
   * Whether the object of \a wrapper was handed to an owner from Python: its Python object
   * lives with another Python object or with the library. (An object the library made and
   * wrapped without an owner has none here, whatever holds it in the library.)
   */
  inline bool hasOwner( PyObject *wrapper )
  {
    sipSimpleWrapper *simple = reinterpret_cast<sipSimpleWrapper *>( wrapper );
    if ( sipIsOwnedByPython( simple ) )
      return false;
    const bool child = PyObject_TypeCheck( wrapper, sipWrapper_Type ) && reinterpret_cast<sipWrapper *>( wrapper )->parent;
    return child || sipCppHasRef( simple );
  }

  /**
   * Whether the object of \a wrapper may be handed to a new owner: None (nothing is handed
   * over) or an object that Python owns. Otherwise raises ValueError and returns false.
   */
  inline bool mayHandOver( PyObject *wrapper )
  {
    if ( !wrapper || wrapper == Py_None || sipIsOwnedByPython( reinterpret_cast<sipSimpleWrapper *>( wrapper ) ) )
      return true;
    PyErr_Format( PyExc_ValueError, "the %s belongs to a library object already and cannot have a second owner",
                  Py_TYPE( wrapper )->tp_name );
    return false;
  }

  /**
   * Whether Python may delete the QObject of \a wrapper (deleteLater()) or give it a parent
   * of its own (setParent()): only when Python owns it. An object that a library object
   * owns (a layer's provider, a composition's item, a registry's layer, a singleton) raises
   * ValueError instead, since its owner would go on using it after its deletion.
   */
  inline bool mayDeleteFromPython( PyObject *wrapper, const char *what )
  {
    if ( sipIsOwnedByPython( reinterpret_cast<sipSimpleWrapper *>( wrapper ) ) )
      return true;
    PyErr_Format( PyExc_ValueError, "the %s belongs to a library object, which deletes it: it cannot be %s from Python",
                  Py_TYPE( wrapper )->tp_name, what );
    return false;
  }

  /**
   * Hands the objects of \a wrappers over (None: nothing) through \a call, which runs with
   * the interpreter lock released and answers whether the library took them (a call that
   * answers nothing always takes them). When it did, their Python objects are given to
   * \a owner: a Python object that keeps them alive (usually the receiving object's own),
   * or Py_None for an owner without one (the library keeps them for good). Objects the
   * library did not take stay Python's.
   *
   * Returns false, with ValueError set and nothing called, when mayHandOver() refuses one of
   * them or one object is given twice.
   */
  template <typename Call>
  bool handOverAll( const std::vector<PyObject *> &wrappers, PyObject *owner, Call call )
  {
    for ( auto it = wrappers.begin(); it != wrappers.end(); ++it )
    {
      if ( !mayHandOver( *it ) )
        return false;
      if ( *it && *it != Py_None && std::find( wrappers.begin(), it, *it ) != it )
      {
        PyErr_Format( PyExc_ValueError, "the same %s cannot be handed over twice", Py_TYPE( *it )->tp_name );
        return false;
      }
    }
    // watched before the call: the library may delete an object it refuses
    for ( PyObject *wrapper : wrappers )
    {
      if ( wrapper && wrapper != Py_None )
        skrWatchDeletion( wrapper );
    }
    bool taken = true;
    {
      ReleasedLock unlocked;
      if constexpr ( std::is_void_v<decltype( call() )> )
        call();
      else
        taken = call();
    }
    for ( PyObject *wrapper : wrappers )
    {
      if ( taken && wrapper && wrapper != Py_None && sipGetAddress( reinterpret_cast<sipSimpleWrapper *>( wrapper ) ) )
        sipTransferTo( wrapper, owner );
    }
    return true;
  }

  //! handOverAll() for one object.
  template <typename Call>
  bool handOver( PyObject *wrapper, PyObject *owner, Call call )
  {
    return handOverAll( { wrapper }, owner, call );
  }

  /**
   * handOver() through a library call that links the object of \a wrapper into a tree and
   * refuses (answers false) a link that would make the tree a cycle: the object itself or
   * one of its ancestors as its own descendant. Such a refusal raises ValueError; the
   * object stays Python's. None is handed over as the library takes it.
   */
  template <typename Call>
  bool linkIntoTree( PyObject *wrapper, PyObject *owner, Call call )
  {
    bool linked = true;
    if ( !handOver( wrapper, owner, [&] { return linked = call(); } ) )
      return false;
    if ( linked || !wrapper || wrapper == Py_None )
      return true;
    PyErr_Format( PyExc_ValueError, "the %s cannot be linked below itself: the tree would become a cycle", Py_TYPE( wrapper )->tp_name );
    return false;
  }

  /**
   * Keys under which a Python object keeps alive the Python objects of what its C++ object
   * only points to (sipKeepReference()). Far from the small keys of the generated
   * /KeepReference/ code.
   */
  enum ReferenceKey
  {
    KeyRenderContext = 0x534b0101, //!< the render context of a symbol render context
    KeyFeature,                    //!< the feature of a symbol render context
    KeyLayer,                      //!< the layer of a symbol render context, snapping settings or a snapping result
    KeyPainter,                    //!< the painter of a render context
    KeyCoordinateTransform,        //!< the coordinate transform of a render context
    KeyLabelingEngine,             //!< the labelling engine of a render context
    KeyEditedLayer,                //!< ( layer, its address ) given to a symbol layer editor
  };

  //! Keeps \a value alive with \a self under \a key; None or null drops what was kept.
  inline void keepReference( PyObject *self, int key, PyObject *value )
  {
    sipKeepReference( self, key, value && value != Py_None ? value : nullptr );
  }

  /**
   * Whether the object that \a self keeps under \a key still exists (true when it keeps
   * none). One deleted by its owner meanwhile (its Python object was told, see
   * skrdeletionwatch.sip) raises RuntimeError naming \a what, and the answer is false.
   */
  inline bool keptObjectExists( PyObject *self, int key, const char *what )
  {
    PyObject *kept = sipGetReference( self, key ); // new reference, or null
    const bool gone = kept && PyObject_TypeCheck( kept, sipSimpleWrapper_Type )
                      && !sipGetAddress( reinterpret_cast<sipSimpleWrapper *>( kept ) );
    Py_XDECREF( kept );
    if ( gone )
      PyErr_Format( PyExc_RuntimeError, "the %s of this %s has been deleted", what, Py_TYPE( self )->tp_name );
    return !gone;
  }

  /**
   * Makes \a self keep, under \a key, the Python object of \a object (of \a type) when it
   * keeps nothing there yet: an object that the library lends (the render context of a
   * context it made) is then a view that learns of its deletion, so that
   * keptObjectExists() can tell. Null keeps nothing.
   */
  inline void keepViewOf( PyObject *self, int key, void *object, const sipTypeDef *type )
  {
    if ( !self || !object )
      return;
    PyObject *kept = sipGetReference( self, key ); // new reference, or null
    const bool keeps = kept && kept != Py_None; // a reference dropped reads as None
    Py_XDECREF( kept );
    if ( keeps )
      return;
    PyObject *view = sipConvertFromType( object, type, nullptr );
    if ( !view )
    {
      PyErr_Clear();
      return;
    }
    keepReference( self, key, view );
    Py_DECREF( view );
  }

  /**
   * Makes \a copy, a new copy of the C++ object of \a original (which holds the same
   * addresses), keep alive what \a original keeps under \a keys.
   */
  inline void copyReferences( PyObject *original, PyObject *copy, std::initializer_list<int> keys )
  {
    if ( !original || !copy )
      return;
    for ( int key : keys )
    {
      PyObject *kept = sipGetReference( original, key ); // new reference, or null
      keepReference( copy, key, kept );
      Py_XDECREF( kept );
    }
  }
}

#endif // SKRSIPOWNERSHIP_H
