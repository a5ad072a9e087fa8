/*
 * Shared code for Python reimplementations of library virtuals (%VirtualCatcherCode).
 *
 * How a reimplementation's result reaches the library, by the shape of the virtual:
 *
 *  - value results (bool, numbers, classes, containers): converted and copied; the generated
 *    code does it, nothing to write;
 *  - out-arguments (a reference or pointer the library reads back): the reimplementation
 *    returns them, after the result when there is one, as a tuple in argument order; mark
 *    them /Out/ (or /In,Out/ when the library also passes a value in, as addFeatures() does
 *    with its list: the reimplementation receives the list and returns ( bool, list ));
 *  - a new object the library takes over (clone(), create...()): mark the virtual
 *    /Factory/ and hand the result over with handOverNewObject() in the catcher (see there:
 *    the generated code would let the Python half of a Python subclass go);
 *  - a pointer the library only borrows (subSymbol(), symbolForFeature()): plain; the
 *    object must be kept alive by whoever made it. Where the library keeps such results
 *    past the call (a renderer's symbols for the whole draw), the catcher keeps a new
 *    object that only Python held with borrowedResult() / borrowedResults() until the
 *    next draw boundary calls releaseBorrowedResults();
 *  - a reference result (fields(), pen(), brush()): the converted value must outlive the
 *    call. keptResult() keeps it with the Python object, see below. (The generated default
 *    would hand the library a converted copy that is never freed, or, for a class, the
 *    object inside a Python result that may be gone when the library reads it.)
 *
 * Catcher code for a reference result, after the example of SkrVectorDataProvider::fields():
 * the generated code around %VirtualCatcherCode declares sipRes as a pointer and ends with
 * "return sipRes;", so the catcher sets sipRes to the kept value and ends with these three
 * lines, which make that one return statement dereference it (the macro removes itself as
 * soon as it has been used):
 *
 *   #pragma push_macro( "sipRes" )
 *   #undef sipRes
 *   #define sipRes ( *sipRes ) _Pragma( "pop_macro(\"sipRes\")" )
 *
 * An exception raised by a reimplementation, or a result of the wrong shape, is printed and
 * the library gets the empty value of the result type (the module's virtual error handler).
 */

#ifndef SKRSIPVIRTUALS_H
#define SKRSIPVIRTUALS_H

#include "sipAPIcore.h"
#include "skrsipownership.h"

#include <list>

namespace SkrSip
{
  namespace Detail
  {
    template <typename T>
    struct KeptResults
    {
      static constexpr const char *capsuleName = "skerry.core.keptresults";

      static void destroy( PyObject *capsule )
      {
        delete static_cast<std::list<T> *>( PyCapsule_GetPointer( capsule, capsuleName ) );
      }

      //! The store of \a self under \a key, made on first use; null (exception set) on failure.
      static std::list<T> *store( PyObject *self, int key )
      {
        sipSimpleWrapper *wrapper = reinterpret_cast<sipSimpleWrapper *>( self );
        PyObject *capsule = nullptr;
        if ( wrapper->extra_refs )
        {
          PyObject *keyObject = PyLong_FromLong( key );
          if ( !keyObject )
            return nullptr;
          capsule = PyDict_GetItemWithError( wrapper->extra_refs, keyObject ); // borrowed
          Py_DECREF( keyObject );
          if ( !capsule && PyErr_Occurred() )
            return nullptr;
        }
        if ( capsule )
          return static_cast<std::list<T> *>( PyCapsule_GetPointer( capsule, capsuleName ) );

        std::list<T> *results = new std::list<T>;
        capsule = PyCapsule_New( results, capsuleName, destroy );
        if ( !capsule )
        {
          delete results;
          return nullptr;
        }
        sipKeepReference( self, key, capsule );
        Py_DECREF( capsule );
        return results;
      }
    };
  }

  /**
   * The value a reference-returning virtual answers with when its reimplementation failed:
   * one empty value per type, shared and never changed.
   */
  template <typename T>
  const T &failedReferenceResult()
  {
    static const T empty {};
    return empty;
  }

  /**
   * A reference to a copy of \a value that lives as long as the Python object \a self (the
   * object whose virtual was reimplemented), for virtuals that return a reference.
   *
   * Each distinct value is kept once: a reimplementation that keeps returning equal values
   * (the usual case, e.g. a provider's fields) costs one copy, and every reference the
   * library got earlier stays valid. \a key tells the virtuals of one object apart; use
   * one of the Key... values below. Needs the interpreter lock and T::operator==.
   */
  template <typename T>
  const T &keptResult( PyObject *self, int key, const T &value )
  {
    std::list<T> *results = Detail::KeptResults<T>::store( self, key );
    if ( !results )
    {
      PyErr_Clear();
      return failedReferenceResult<T>();
    }
    for ( const T &kept : *results )
    {
      if ( kept == value )
        return kept;
    }
    results->push_back( value );
    return results->back();
  }

  /**
   * Hands \a result, the new object a Python reimplementation of \a self returned for the
   * library to take over (clone(), create...()), to the library: the C++ object is the
   * library's from now on, and the Python object (with the methods of a Python subclass)
   * lives until the library deletes the C++ object. None is fine (the library gets null).
   *
   * Refused, with a TypeError set, for \a self itself and for an object that Python does not
   * own (one the library or another object keeps already): the library would delete it
   * twice. The caller then makes its result null and reports the error.
   */
  inline bool handOverNewObject( PyObject *result, sipSimpleWrapper *self )
  {
    if ( !result || result == Py_None )
      return true;
    if ( result == reinterpret_cast<PyObject *>( self ) )
    {
      PyErr_SetString( PyExc_TypeError, "the new object must not be the object itself" );
      return false;
    }
    if ( !PyObject_TypeCheck( result, sipSimpleWrapper_Type ) || !sipIsOwnedByPython( reinterpret_cast<sipSimpleWrapper *>( result ) ) )
    {
      PyErr_Format( PyExc_TypeError, "the new object must be a new one owned by Python, not a %s kept elsewhere",
                    Py_TYPE( result )->tp_name );
      return false;
    }
    // An owner that is no Python object: an extra reference, dropped when the C++ object goes
    // (also for an object the library made, which says nothing when it goes by itself).
    skrWatchDeletion( result );
    sipTransferTo( result, Py_None );
    return true;
  }

  /**
   * The whole catcher of a virtual that returns a new object for the library:
   *
   *   sipRes = SkrSip::newObjectResult<SkrSymbolLayerV2>( &sipIsErr, sipMethod,
   *              sipCallMethod( &sipIsErr, sipMethod, "" ), sipType_SkrSymbolLayerV2, sipPySelf );
   *
   * \a result is the reimplementation's result (a new reference; null when it raised). A
   * result of the wrong type, or one handOverNewObject() refuses, sets \a sipIsErr and
   * gives null.
   */
  template <typename T>
  T *newObjectResult( int *sipIsErr, PyObject *method, PyObject *result, const sipTypeDef *type, sipSimpleWrapper *self )
  {
    return newObjectResult<T>( sipIsErr, method, result, type, self, []( const T * ) { return true; } );
  }

  /**
   * newObjectResult() for a copy that must be of the same kind as the original (a copy of a
   * marker layer must be a marker layer: the library reads it as one): \a sameKind answers
   * for the new object, and one of another kind is refused with a TypeError (Python
   * deletes it).
   */
  template <typename T, typename SameKind>
  T *newObjectResult( int *sipIsErr, PyObject *method, PyObject *result, const sipTypeDef *type, sipSimpleWrapper *self, SameKind sameKind )
  {
    if ( !result )
    {
      *sipIsErr = 1;
      return nullptr;
    }
    T *object = nullptr;
    if ( sipParseResult( sipIsErr, method, result, "H0", type, &object ) != 0 || *sipIsErr )
    {
      object = nullptr;
    }
    else if ( object && !sameKind( object ) )
    {
      PyErr_Format( PyExc_TypeError, "the copy is a %s of another kind than the original", Py_TYPE( result )->tp_name );
      object = nullptr;
    }
    else if ( !handOverNewObject( result, self ) )
    {
      object = nullptr;
    }
    if ( !object && result != Py_None )
      *sipIsErr = 1;
    Py_DECREF( result );
    return object;
  }

  /**
   * The Python object for \a object, a new object a library call made for the caller (a
   * factory's result), of class \a type or one derived from it. An object made in Python
   * (a type written in Python that the library created through its Python half, which the
   * library kept alive) comes back as that same Python object, owned by Python again: a
   * second, bare wrapper would lose the Python methods. Any other object gets a new
   * wrapper of its most derived class, owned by Python. None for null.
   */
  inline PyObject *newObjectToPython( void *object, const sipTypeDef *type )
  {
    if ( !object )
    {
      Py_INCREF( Py_None );
      return Py_None;
    }
    PyObject *existing = sipGetPyObject( object, type ); // borrowed
    // only an object made in Python has its Python half to come back to
    if ( existing && sipIsDerivedClass( reinterpret_cast<sipSimpleWrapper *>( existing ) ) )
    {
      Py_INCREF( existing );
      // drops the reference the library's ownership held
      sipTransferBack( existing );
      return existing;
    }
    return sipConvertFromNewType( object, type, nullptr );
  }

  //! Keys of keptResult(), one per reference-returning virtual. Far from the small keys
  //! the generated /KeepReference/ code uses.
  enum KeptResultKey
  {
    KeyFields = 0x534b0001, //!< SkrVectorDataProvider::fields()
    KeyPen,                 //!< pen() of classic symbols
    KeyBrush,               //!< brush() of classic symbols
    KeyDrawnImage,          //!< the image of a Python raster provider's draw()
    KeyRenderErrorShown,    //!< Py_True once an error of the object was printed in its render
    KeyBorrowedResults,     //!< results of its reimplementations the library borrows, see keepBorrowedResult()
  };

  /**
   * Keeps \a result, an object that a reimplementation of \a self returned and the library
   * only borrows, alive with \a self until releaseBorrowedResults(): a new object that only
   * Python held (a renderer's symbolForFeature() returning a symbol made for the call) would
   * otherwise be deleted as soon as the call returns, while the library still draws with it.
   * Objects that the library owns are left alone; each object is kept once. Needs the
   * interpreter lock.
   */
  inline void keepBorrowedResult( sipSimpleWrapper *self, PyObject *result )
  {
    if ( !self || !result || !PyObject_TypeCheck( result, sipSimpleWrapper_Type ) ||
         !sipIsOwnedByPython( reinterpret_cast<sipSimpleWrapper *>( result ) ) )
      return;
    PyObject *selfObject = reinterpret_cast<PyObject *>( self );
    PyObject *kept = sipGetReference( selfObject, KeyBorrowedResults ); // new reference, or null
    if ( !kept )
    {
      kept = PyDict_New();
      if ( !kept )
      {
        PyErr_Clear();
        return;
      }
      sipKeepReference( selfObject, KeyBorrowedResults, kept );
    }
    PyObject *key = PyLong_FromVoidPtr( result );
    if ( !key || PyDict_SetItem( kept, key, result ) < 0 )
      PyErr_Clear();
    Py_XDECREF( key );
    Py_DECREF( kept );
  }

  //! Gives up what keepBorrowedResult() kept for \a self: the library's use of it has ended.
  inline void releaseBorrowedResults( sipSimpleWrapper *self )
  {
    if ( !self )
      return;
    PyObject *kept = sipGetReference( reinterpret_cast<PyObject *>( self ), KeyBorrowedResults );
    if ( !kept )
      return;
    // cleared, not dropped: deleting the objects may run Python code that keeps new ones
    PyDict_Clear( kept );
    Py_DECREF( kept );
  }

  /**
   * The whole catcher of a virtual that returns an object the library borrows past the call:
   *
   *   sipRes = SkrSip::borrowedResult<SkrSymbolV2>( &sipIsErr, sipMethod,
   *              sipCallMethod( &sipIsErr, sipMethod, "D", &a0, sipType_SkrFeature, SIP_NULLPTR ),
   *              sipType_SkrSymbolV2, sipPySelf );
   *
   * \a result is the reimplementation's result (a new reference; null when it raised).
   */
  template <typename T>
  T *borrowedResult( int *sipIsErr, PyObject *method, PyObject *result, const sipTypeDef *type, sipSimpleWrapper *self )
  {
    if ( !result )
    {
      *sipIsErr = 1;
      return nullptr;
    }
    T *object = nullptr;
    if ( sipParseResult( sipIsErr, method, result, "H0", type, &object ) != 0 || *sipIsErr )
      object = nullptr;
    else
      keepBorrowedResult( self, result );
    Py_DECREF( result );
    return object;
  }

  //! borrowedResult() for a list of objects (\a listType: the mapped type of \a List).
  template <typename List>
  List borrowedResults( int *sipIsErr, PyObject *method, PyObject *result, const sipTypeDef *listType, sipSimpleWrapper *self )
  {
    List list;
    if ( !result )
    {
      *sipIsErr = 1;
      return list;
    }
    if ( sipParseResult( sipIsErr, method, result, "H5", listType, &list ) != 0 || *sipIsErr )
    {
      list = List();
    }
    else if ( PyObject *items = PySequence_Fast( result, "a sequence is required" ) )
    {
      for ( Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE( items ); ++i )
        keepBorrowedResult( self, PySequence_Fast_GET_ITEM( items, i ) );
      Py_DECREF( items );
    }
    else
    {
      PyErr_Clear();
    }
    Py_DECREF( result );
    return list;
  }
}

#endif // SKRSIPVIRTUALS_H
