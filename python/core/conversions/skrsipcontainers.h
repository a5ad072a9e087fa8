/*
 * Shared conversion code for the container mapped types of skerry.core.
 *
 * Each %MappedType in conversions.sip is one call of these templates in each direction, so a
 * new container is a few lines of .sip. The templates cover:
 *
 *  - sequences of wrapped values (QList<T>, QVector<T>, and nested vectors, where the element
 *    type is itself one of our mapped types): a Python list of copies out; in, either any
 *    sequence or a list only, None refused as element
 *  - sequences of 64-bit integers (QList<qint64>, QSet<qint64>): a list of int both ways
 *  - maps with a number key and a wrapped value (QMap<int,T>, QMap<qint64,T>): a dict both ways
 *
 * Every ConvertTo helper follows the mapped-type protocol of the binding runtime: without an
 * error flag it only answers whether the object converts (no exception left set); with one it
 * builds a new container, or sets the flag, leaves a Python exception and builds nothing.
 *
 * Include only from %TypeHeaderCode of the module (needs the generated API header).
 */

#ifndef SKRSIPCONTAINERS_H
#define SKRSIPCONTAINERS_H

#include "sipAPIcore.h"

#include <QList>
#include <QtGlobal>

#include <climits>

namespace SkrSip
{
  //! Which Python objects a sequence conversion accepts as the container itself.
  enum SequenceRule
  {
    AnySequence, //!< any object of the sequence protocol (list, tuple, ...), strings excepted
    ListOnly,    //!< a list (or a subclass of list) only
  };

  //! Number types usable as map keys or integer elements.
  template <typename N> struct Number;

  template <> struct Number<int>
  {
    static bool check( PyObject *o )
    {
      if ( !PyLong_Check( o ) )
        return false;
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow( o, &overflow );
      if ( v == -1 && PyErr_Occurred() )
      {
        PyErr_Clear();
        return false;
      }
      return !overflow && v >= INT_MIN && v <= INT_MAX;
    }
    //! Sets a Python exception and returns false when \a o does not fit.
    static bool toCpp( PyObject *o, int &out )
    {
      const long v = PyLong_AsLong( o );
      if ( v == -1 && PyErr_Occurred() )
        return false;
      if ( v < INT_MIN || v > INT_MAX )
      {
        PyErr_Format( PyExc_OverflowError, "%ld does not fit a C++ int", v );
        return false;
      }
      out = static_cast<int>( v );
      return true;
    }
    static PyObject *fromCpp( int v ) { return PyLong_FromLong( v ); }
  };

  template <> struct Number<qint64>
  {
    static bool check( PyObject *o )
    {
      if ( !PyLong_Check( o ) )
        return false;
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow( o, &overflow );
      if ( v == -1 && PyErr_Occurred() )
      {
        PyErr_Clear();
        return false;
      }
      return !overflow;
    }
    static bool toCpp( PyObject *o, qint64 &out )
    {
      const long long v = PyLong_AsLongLong( o );
      if ( v == -1 && PyErr_Occurred() )
        return false;
      out = static_cast<qint64>( v );
      return true;
    }
    static PyObject *fromCpp( qint64 v ) { return PyLong_FromLongLong( v ); }
  };

  template <> struct Number<double>
  {
    static bool check( PyObject *o ) { return PyFloat_Check( o ); }
    static bool toCpp( PyObject *o, double &out )
    {
      out = PyFloat_AsDouble( o );
      return !( out == -1.0 && PyErr_Occurred() );
    }
    static PyObject *fromCpp( double v ) { return PyFloat_FromDouble( v ); }
  };

  namespace Detail
  {
    inline bool acceptsSequence( PyObject *obj, SequenceRule rule )
    {
      if ( rule == ListOnly )
        return PyList_Check( obj );
      // A string is a sequence too, but never a container of wrapped values.
      return PySequence_Check( obj ) && !PyUnicode_Check( obj ) && !PyBytes_Check( obj );
    }

    //! Transfer object for element conversions from C++: an inner container is always
    //! released after its conversion, so it must not be handed an owner.
    inline PyObject *elementTransfer( const sipTypeDef *type, PyObject *transferObj )
    {
      return sipTypeIsMapped( type ) ? nullptr : transferObj;
    }

    template <typename Container, typename T>
    void add( Container &c, const T &v ) { c << v; }
  }

  /**
   * Python sequence of wrapped values -> new C++ container of copies.
   * \a elementType is the type of Container::value_type (a class or one of our mapped types).
   */
  template <typename Container>
  int valuesToCpp( PyObject *sipPy, Container **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj,
                   const sipTypeDef *elementType, SequenceRule rule )
  {
    typedef typename Container::value_type Element;

    if ( !sipIsErr )
    {
      if ( !Detail::acceptsSequence( sipPy, rule ) )
        return 0;
      const Py_ssize_t n = PySequence_Size( sipPy );
      if ( n < 0 )
      {
        PyErr_Clear();
        return 0;
      }
      for ( Py_ssize_t i = 0; i < n; ++i )
      {
        PyObject *item = PySequence_GetItem( sipPy, i );
        if ( !item )
        {
          PyErr_Clear();
          return 0;
        }
        const bool ok = sipCanConvertToType( item, elementType, SIP_NOT_NONE );
        Py_DECREF( item );
        if ( !ok )
          return 0;
      }
      return 1;
    }

    const Py_ssize_t n = PySequence_Size( sipPy );
    if ( n < 0 )
    {
      *sipIsErr = 1;
      return 0;
    }

    Container *c = new Container;
    c->reserve( static_cast<int>( n ) );
    for ( Py_ssize_t i = 0; i < n; ++i )
    {
      PyObject *item = PySequence_GetItem( sipPy, i );
      if ( !item )
      {
        delete c;
        *sipIsErr = 1;
        return 0;
      }
      int state = 0;
      Element *e = reinterpret_cast<Element *>( sipConvertToType( item, elementType, sipTransferObj, SIP_NOT_NONE, &state, sipIsErr ) );
      Py_DECREF( item );
      if ( *sipIsErr )
      {
        sipReleaseType( e, elementType, state );
        delete c;
        return 0;
      }
      Detail::add( *c, *e );
      sipReleaseType( e, elementType, state );
    }
    *sipCppPtr = c;
    return sipGetState( sipTransferObj );
  }

  //! C++ container of values -> new Python list of new objects (copies owned by Python).
  template <typename Container>
  PyObject *valuesFromCpp( const Container *sipCpp, const sipTypeDef *elementType, PyObject *sipTransferObj )
  {
    typedef typename Container::value_type Element;

    PyObject *list = PyList_New( sipCpp->size() );
    if ( !list )
      return nullptr;
    PyObject *transfer = Detail::elementTransfer( elementType, sipTransferObj );
    Py_ssize_t i = 0;
    for ( const Element &value : *sipCpp )
    {
      Element *copy = new Element( value );
      PyObject *obj = sipConvertFromNewType( copy, elementType, transfer );
      if ( !obj )
      {
        delete copy; // nothing took it over
        Py_DECREF( list );
        return nullptr;
      }
      PyList_SET_ITEM( list, i++, obj );
    }
    return list;
  }

  //! Python list of ints -> new C++ container of numbers (a set merges duplicates).
  template <typename Container>
  int numbersToCpp( PyObject *sipPy, Container **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj )
  {
    typedef typename Container::value_type N;

    if ( !sipIsErr )
    {
      if ( !PyList_Check( sipPy ) )
        return 0;
      for ( Py_ssize_t i = 0; i < PyList_GET_SIZE( sipPy ); ++i )
      {
        if ( !Number<N>::check( PyList_GET_ITEM( sipPy, i ) ) )
          return 0;
      }
      return 1;
    }

    Container *c = new Container;
    c->reserve( static_cast<int>( PyList_GET_SIZE( sipPy ) ) );
    for ( Py_ssize_t i = 0; i < PyList_GET_SIZE( sipPy ); ++i )
    {
      N v;
      if ( !Number<N>::toCpp( PyList_GET_ITEM( sipPy, i ), v ) )
      {
        delete c;
        *sipIsErr = 1;
        return 0;
      }
      Detail::add( *c, v );
    }
    *sipCppPtr = c;
    return sipGetState( sipTransferObj );
  }

  //! C++ container of numbers -> new Python list (in the container's iteration order).
  template <typename Container>
  PyObject *numbersFromCpp( const Container *sipCpp )
  {
    typedef typename Container::value_type N;

    PyObject *list = PyList_New( sipCpp->size() );
    if ( !list )
      return nullptr;
    Py_ssize_t i = 0;
    for ( const N v : *sipCpp )
    {
      PyObject *obj = Number<N>::fromCpp( v );
      if ( !obj )
      {
        Py_DECREF( list );
        return nullptr;
      }
      PyList_SET_ITEM( list, i++, obj );
    }
    return list;
  }

  //! Python dict {number: wrapped value} -> new C++ map of copies. Only dicts pass.
  template <typename Map>
  int numberKeyedValuesToCpp( PyObject *sipPy, Map **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj,
                              const sipTypeDef *valueType )
  {
    typedef typename Map::key_type Key;
    typedef typename Map::mapped_type Value;

    Py_ssize_t pos = 0;
    PyObject *key = nullptr;
    PyObject *value = nullptr;

    if ( !sipIsErr )
    {
      if ( !PyDict_Check( sipPy ) )
        return 0;
      while ( PyDict_Next( sipPy, &pos, &key, &value ) )
      {
        if ( !Number<Key>::check( key ) || !sipCanConvertToType( value, valueType, SIP_NOT_NONE ) )
          return 0;
      }
      return 1;
    }

    Map *m = new Map;
    while ( PyDict_Next( sipPy, &pos, &key, &value ) )
    {
      Key k;
      if ( !Number<Key>::toCpp( key, k ) )
      {
        delete m;
        *sipIsErr = 1;
        return 0;
      }
      int state = 0;
      Value *v = reinterpret_cast<Value *>( sipConvertToType( value, valueType, sipTransferObj, SIP_NOT_NONE, &state, sipIsErr ) );
      if ( *sipIsErr )
      {
        sipReleaseType( v, valueType, state );
        delete m;
        return 0;
      }
      m->insert( k, *v );
      sipReleaseType( v, valueType, state );
    }
    *sipCppPtr = m;
    return sipGetState( sipTransferObj );
  }

  //! C++ map {number: value} -> new Python dict of new objects (copies owned by Python).
  template <typename Map>
  PyObject *numberKeyedValuesFromCpp( const Map *sipCpp, const sipTypeDef *valueType, PyObject *sipTransferObj )
  {
    typedef typename Map::key_type Key;
    typedef typename Map::mapped_type Value;

    PyObject *dict = PyDict_New();
    if ( !dict )
      return nullptr;
    PyObject *transfer = Detail::elementTransfer( valueType, sipTransferObj );
    for ( auto it = sipCpp->constBegin(); it != sipCpp->constEnd(); ++it )
    {
      PyObject *key = Number<Key>::fromCpp( it.key() );
      Value *copy = new Value( it.value() );
      PyObject *value = key ? sipConvertFromNewType( copy, valueType, transfer ) : nullptr;
      if ( !value )
        delete copy; // nothing took it over
      const bool ok = key && value && PyDict_SetItem( dict, key, value ) == 0;
      Py_XDECREF( key );
      Py_XDECREF( value );
      if ( !ok )
      {
        Py_DECREF( dict );
        return nullptr;
      }
    }
    return dict;
  }
  /**
   * C++ list of object pointers -> new Python list: the existing Python object of each
   * object, else a new wrapper that does not own it (None for a null pointer).
   */
  template <typename T>
  PyObject *pointersFromCpp( const QList<T *> *sipCpp, const sipTypeDef *elementType, PyObject *sipTransferObj )
  {
    PyObject *list = PyList_New( sipCpp->size() );
    if ( !list )
      return nullptr;
    Py_ssize_t i = 0;
    for ( T *p : *sipCpp )
    {
      PyObject *obj = sipConvertFromType( p, elementType, sipTransferObj );
      if ( !obj )
      {
        Py_DECREF( list );
        return nullptr;
      }
      PyList_SET_ITEM( list, i++, obj );
    }
    return list;
  }

  /**
   * Python sequence of wrapped objects (None allowed) -> new C++ list of their pointers. With
   * \a sipTransferObj the objects are handed to it.
   */
  template <typename T>
  int pointersToCpp( PyObject *sipPy, QList<T *> **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj, const sipTypeDef *elementType )
  {
    if ( !sipIsErr )
    {
      if ( !Detail::acceptsSequence( sipPy, AnySequence ) )
        return 0;
      const Py_ssize_t n = PySequence_Size( sipPy );
      if ( n < 0 )
      {
        PyErr_Clear();
        return 0;
      }
      for ( Py_ssize_t i = 0; i < n; ++i )
      {
        PyObject *item = PySequence_GetItem( sipPy, i );
        if ( !item )
        {
          PyErr_Clear();
          return 0;
        }
        const bool ok = sipCanConvertToType( item, elementType, 0 );
        Py_DECREF( item );
        if ( !ok )
          return 0;
      }
      return 1;
    }

    const Py_ssize_t n = PySequence_Size( sipPy );
    if ( n < 0 )
    {
      *sipIsErr = 1;
      return 0;
    }
    QList<T *> *c = new QList<T *>;
    for ( Py_ssize_t i = 0; i < n; ++i )
    {
      PyObject *item = PySequence_GetItem( sipPy, i );
      if ( !item )
      {
        delete c;
        *sipIsErr = 1;
        return 0;
      }
      T *p = reinterpret_cast<T *>( sipConvertToType( item, elementType, sipTransferObj, 0, nullptr, sipIsErr ) );
      Py_DECREF( item );
      if ( *sipIsErr )
      {
        delete c;
        return 0;
      }
      c->append( p );
    }
    *sipCppPtr = c;
    return sipGetState( sipTransferObj );
  }
}

#endif // SKRSIPCONTAINERS_H
