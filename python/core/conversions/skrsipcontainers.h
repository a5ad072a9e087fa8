/*
 * Shared conversion code for the container mapped types of skerry.core.
 *
 * Each %MappedType (conversions.sip and the files it includes) is one call of these templates
 * in each direction, so a new container is a few lines of .sip. An element, a key or a value
 * is described by a small "role" object that knows how to check, convert and make one item:
 *
 *   Number<int>, Number<qint64>, Number<double>   Python int (float for double; an int is
 *                                                  not a float key)
 *   Wrapped<T>( sipType_T )                       a wrapped class or a mapped type, copied
 *   Pointer<T>( sipType_T, allowNone )            a pointer to an object someone else owns
 *   EnumCode<E>                                   an enumeration kept as its plain int
 *
 * and the containers are:
 *
 *   sequenceToCpp / sequenceFromCpp     QList, QVector, QSet of any role; a Python list out
 *   iterableToCpp                       QSet<QString>: any iterable (not a str)
 *   pairsToCpp / pairsFromCpp           QList<QPair<A,B>>: sequences of two items, tuples out
 *   mapToCpp / mapFromCpp               QMap<K,V>: a dict both ways
 *   multiMapToCpp / multiMapFromCpp     QMultiMap<K,V>: a dict of lists both ways
 *
 * Rules kept by all of them:
 *  - a str or bytes object is never taken for a container of items;
 *  - None is refused as an item unless the role says otherwise (pointer lists accept it);
 *  - a set comes back as a list;
 *  - without an error flag a ConvertTo helper only answers whether the object converts and
 *    leaves no exception set (and never consumes a one-shot iterator); with one it builds a
 *    new container, or sets the flag, leaves a Python exception and builds nothing;
 *  - a ConvertFrom helper never changes or deletes the C++ container or what it points to.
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

  //! Number roles: usable as elements, keys and values.
  template <typename N> struct Number;

  template <> struct Number<int>
  {
    bool check( PyObject *o ) const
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
    bool toCpp( PyObject *o, int &out, PyObject * ) const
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
    PyObject *fromCpp( int v, PyObject * ) const { return PyLong_FromLong( v ); }
  };

  template <> struct Number<qint64>
  {
    bool check( PyObject *o ) const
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
    bool toCpp( PyObject *o, qint64 &out, PyObject * ) const
    {
      const long long v = PyLong_AsLongLong( o );
      if ( v == -1 && PyErr_Occurred() )
        return false;
      out = static_cast<qint64>( v );
      return true;
    }
    PyObject *fromCpp( qint64 v, PyObject * ) const { return PyLong_FromLongLong( v ); }
  };

  template <> struct Number<double>
  {
    bool check( PyObject *o ) const { return PyFloat_Check( o ); }
    bool toCpp( PyObject *o, double &out, PyObject * ) const
    {
      out = PyFloat_AsDouble( o );
      return !( out == -1.0 && PyErr_Occurred() );
    }
    PyObject *fromCpp( double v, PyObject * ) const { return PyFloat_FromDouble( v ); }
  };

  //! An enumeration carried as its plain int (e.g. QVariant::Type codes).
  template <typename E> struct EnumCode
  {
    bool check( PyObject *o ) const { return Number<int>().check( o ); }
    bool toCpp( PyObject *o, E &out, PyObject *t ) const
    {
      int v = 0;
      if ( !Number<int>().toCpp( o, v, t ) )
        return false;
      out = static_cast<E>( v );
      return true;
    }
    PyObject *fromCpp( E v, PyObject * ) const { return PyLong_FromLong( static_cast<long>( v ) ); }
  };

  namespace Detail
  {
    //! Transfer object for element conversions from C++: an inner container is always
    //! released after its conversion, so it must not be handed an owner.
    inline PyObject *elementTransfer( const sipTypeDef *type, PyObject *transferObj )
    {
      return sipTypeIsMapped( type ) ? nullptr : transferObj;
    }
  }

  /**
   * A wrapped class or mapped type held by value: converted from Python and copied into the
   * container; out of it a new copy that Python owns. None is refused.
   */
  template <typename T> struct Wrapped
  {
    explicit Wrapped( const sipTypeDef *t ) : type( t ) {}
    const sipTypeDef *type;

    bool check( PyObject *o ) const { return sipCanConvertToType( o, type, SIP_NOT_NONE ); }
    bool toCpp( PyObject *o, T &out, PyObject *transferObj ) const
    {
      int state = 0;
      int isErr = 0;
      T *v = reinterpret_cast<T *>( sipConvertToType( o, type, transferObj, SIP_NOT_NONE, &state, &isErr ) );
      if ( !isErr )
        out = *v;
      sipReleaseType( v, type, state );
      return !isErr;
    }
    PyObject *fromCpp( const T &v, PyObject *transferObj ) const
    {
      T *copy = new T( v );
      PyObject *obj = sipConvertFromNewType( copy, type, Detail::elementTransfer( type, transferObj ) );
      if ( !obj )
        delete copy; // nothing took it over
      return obj;
    }
  };

  /**
   * A pointer to an object that the library or Python owns. Out of the container it is
   * wrapped as the object itself (its most derived bound class), ownership unchanged.
   */
  template <typename T> struct Pointer
  {
    Pointer( const sipTypeDef *t, bool noneAllowed ) : type( t ), allowNone( noneAllowed ) {}
    const sipTypeDef *type;
    bool allowNone;

    bool check( PyObject *o ) const { return sipCanConvertToType( o, type, allowNone ? 0 : SIP_NOT_NONE ); }
    bool toCpp( PyObject *o, T *&out, PyObject *transferObj ) const
    {
      int isErr = 0;
      out = reinterpret_cast<T *>( sipConvertToType( o, type, transferObj, allowNone ? 0 : SIP_NOT_NONE, nullptr, &isErr ) );
      return !isErr;
    }
    PyObject *fromCpp( T *v, PyObject *transferObj ) const { return sipConvertFromType( v, type, transferObj ); }
  };

  namespace Detail
  {
    inline bool isText( PyObject *obj )
    {
      return PyUnicode_Check( obj ) || PyBytes_Check( obj ) || PyByteArray_Check( obj );
    }

    inline bool acceptsSequence( PyObject *obj, SequenceRule rule )
    {
      if ( rule == ListOnly )
        return PyList_Check( obj );
      // A string is a sequence too, but never a container of items.
      return PySequence_Check( obj ) && !isText( obj );
    }

    template <typename Container, typename T>
    void add( Container &c, const T &v ) { c << v; }

    template <typename Container>
    void reserve( Container &c, Py_ssize_t n ) { c.reserve( static_cast<int>( n ) ); }

    //! Converts \a item with \a role and adds it to \a c; false (with a Python error) when it does not convert.
    template <typename Container, typename Role>
    bool convertAndAdd( Container &c, PyObject *item, const Role &role, PyObject *transferObj )
    {
      typename Container::value_type e {};
      if ( !role.toCpp( item, e, transferObj ) )
        return false;
      add( c, e );
      return true;
    }

    //! Wrapped values are copied straight from the converted object: they need no default constructor.
    template <typename Container, typename T>
    bool convertAndAdd( Container &c, PyObject *item, const Wrapped<T> &role, PyObject *transferObj )
    {
      int state = 0;
      int isErr = 0;
      T *v = reinterpret_cast<T *>( sipConvertToType( item, role.type, transferObj, SIP_NOT_NONE, &state, &isErr ) );
      if ( !isErr )
        add( c, *v );
      sipReleaseType( v, role.type, state );
      return !isErr;
    }
  }

  /**
   * Python sequence -> new C++ container (QList, QVector or QSet) of items of role \a element.
   */
  template <typename Container, typename Role>
  int sequenceToCpp( PyObject *sipPy, Container **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj,
                     const Role &element, SequenceRule rule )
  {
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
        const bool ok = element.check( item );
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
    Detail::reserve( *c, n );
    for ( Py_ssize_t i = 0; i < n; ++i )
    {
      PyObject *item = PySequence_GetItem( sipPy, i );
      const bool ok = item && Detail::convertAndAdd( *c, item, element, sipTransferObj );
      Py_XDECREF( item );
      if ( !ok )
      {
        delete c;
        *sipIsErr = 1;
        return 0;
      }
    }
    *sipCppPtr = c;
    return sipGetState( sipTransferObj );
  }

  //! C++ container -> new Python list (in the container's iteration order).
  template <typename Container, typename Role>
  PyObject *sequenceFromCpp( const Container *sipCpp, PyObject *sipTransferObj, const Role &element )
  {
    PyObject *list = PyList_New( sipCpp->size() );
    if ( !list )
      return nullptr;
    Py_ssize_t i = 0;
    for ( const auto &value : *sipCpp )
    {
      PyObject *obj = element.fromCpp( value, sipTransferObj );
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
   * A list of new objects made by the library for the caller -> Python list whose items own
   * them. Used for factory results such as the parts of a geometry; the pointers in \a list
   * must not be used by C++ afterwards.
   */
  template <typename T>
  PyObject *newObjectsFromCpp( const QList<T *> &list, const sipTypeDef *type )
  {
    PyObject *result = PyList_New( list.size() );
    int i = 0;
    for ( ; result && i < list.size(); ++i )
    {
      PyObject *obj = sipConvertFromNewType( list.at( i ), type, nullptr );
      if ( !obj )
      {
        Py_CLEAR( result );
        break;
      }
      PyList_SET_ITEM( result, i, obj );
    }
    // Objects that no Python object took over are freed here.
    for ( ; i < list.size(); ++i )
      delete list.at( i );
    return result;
  }

  /**
   * Any iterable of items of role \a element -> new C++ container (a set merges duplicates).
   * A str is refused. Without an error flag a one-shot iterator (a generator, iter(...)) is
   * accepted unread, so that the conversion that follows still sees its items; every other
   * iterable has its items checked.
   */
  template <typename Container, typename Role>
  int iterableToCpp( PyObject *sipPy, Container **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj, const Role &element )
  {
    typedef typename Container::value_type Element;

    if ( Detail::isText( sipPy ) )
    {
      if ( sipIsErr )
      {
        PyErr_SetString( PyExc_TypeError, "a str is not a collection of strings" );
        *sipIsErr = 1;
      }
      return 0;
    }

    if ( !sipIsErr && PyIter_Check( sipPy ) )
      return 1;

    PyObject *iterator = PyObject_GetIter( sipPy );
    if ( !iterator )
    {
      if ( sipIsErr )
        *sipIsErr = 1;
      else
        PyErr_Clear();
      return 0;
    }

    Container *c = sipIsErr ? new Container : nullptr;
    bool ok = true;
    while ( PyObject *item = PyIter_Next( iterator ) )
    {
      if ( c )
      {
        Element e {};
        ok = element.toCpp( item, e, sipTransferObj );
        if ( ok )
          Detail::add( *c, e );
      }
      else
      {
        ok = element.check( item );
      }
      Py_DECREF( item );
      if ( !ok )
        break;
    }
    if ( ok && PyErr_Occurred() )
      ok = false; // the iteration itself failed
    Py_DECREF( iterator );

    if ( !sipIsErr )
    {
      PyErr_Clear();
      return ok ? 1 : 0;
    }
    if ( !ok )
    {
      if ( !PyErr_Occurred() )
        PyErr_SetString( PyExc_TypeError, "an item cannot be converted" );
      delete c;
      *sipIsErr = 1;
      return 0;
    }
    *sipCppPtr = c;
    return sipGetState( sipTransferObj );
  }

  /**
   * Sequence of two-item sequences -> new QList<QPair<A, B>>; the outer container and each
   * pair must pass \a rule.
   */
  template <typename Container, typename RoleA, typename RoleB>
  int pairsToCpp( PyObject *sipPy, Container **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj,
                  const RoleA &first, const RoleB &second, SequenceRule rule )
  {
    typedef typename Container::value_type Pair;

    if ( !Detail::acceptsSequence( sipPy, rule ) )
    {
      if ( sipIsErr )
      {
        PyErr_SetString( PyExc_TypeError, "a sequence of pairs is expected" );
        *sipIsErr = 1;
      }
      return 0;
    }
    const Py_ssize_t n = PySequence_Size( sipPy );
    if ( n < 0 )
    {
      if ( sipIsErr )
        *sipIsErr = 1;
      else
        PyErr_Clear();
      return 0;
    }

    Container *c = sipIsErr ? new Container : nullptr;
    bool ok = true;
    for ( Py_ssize_t i = 0; ok && i < n; ++i )
    {
      PyObject *item = PySequence_GetItem( sipPy, i );
      ok = item && Detail::acceptsSequence( item, rule ) && PySequence_Size( item ) == 2;
      PyObject *a = ok ? PySequence_GetItem( item, 0 ) : nullptr;
      PyObject *b = ok ? PySequence_GetItem( item, 1 ) : nullptr;
      ok = ok && a && b;
      if ( ok && c )
      {
        Pair p;
        ok = first.toCpp( a, p.first, sipTransferObj ) && second.toCpp( b, p.second, sipTransferObj );
        if ( ok )
          c->append( p );
      }
      else if ( ok )
      {
        ok = first.check( a ) && second.check( b );
      }
      Py_XDECREF( a );
      Py_XDECREF( b );
      Py_XDECREF( item );
    }

    if ( !sipIsErr )
    {
      PyErr_Clear();
      return ok ? 1 : 0;
    }
    if ( !ok )
    {
      if ( !PyErr_Occurred() )
        PyErr_SetString( PyExc_TypeError, "each item must be a pair of two items" );
      delete c;
      *sipIsErr = 1;
      return 0;
    }
    *sipCppPtr = c;
    return sipGetState( sipTransferObj );
  }

  //! QList<QPair<A, B>> -> new Python list of two-item tuples.
  template <typename Container, typename RoleA, typename RoleB>
  PyObject *pairsFromCpp( const Container *sipCpp, PyObject *sipTransferObj, const RoleA &first, const RoleB &second )
  {
    PyObject *list = PyList_New( sipCpp->size() );
    if ( !list )
      return nullptr;
    Py_ssize_t i = 0;
    for ( const auto &p : *sipCpp )
    {
      PyObject *a = first.fromCpp( p.first, sipTransferObj );
      PyObject *b = a ? second.fromCpp( p.second, sipTransferObj ) : nullptr;
      PyObject *pair = b ? PyTuple_Pack( 2, a, b ) : nullptr;
      Py_XDECREF( a );
      Py_XDECREF( b );
      if ( !pair )
      {
        Py_DECREF( list );
        return nullptr;
      }
      PyList_SET_ITEM( list, i++, pair );
    }
    return list;
  }

  //! Python dict -> new C++ map. Only dicts (and subclasses) pass; every key and value is checked.
  template <typename Map, typename KeyRole, typename ValueRole>
  int mapToCpp( PyObject *sipPy, Map **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj,
                const KeyRole &keyRole, const ValueRole &valueRole )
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
        if ( !keyRole.check( key ) || !valueRole.check( value ) )
          return 0;
      }
      return 1;
    }

    Map *m = new Map;
    while ( PyDict_Next( sipPy, &pos, &key, &value ) )
    {
      Key k {};
      Value v {};
      if ( !keyRole.toCpp( key, k, sipTransferObj ) || !valueRole.toCpp( value, v, sipTransferObj ) )
      {
        delete m;
        *sipIsErr = 1;
        return 0;
      }
      m->insert( k, v );
    }
    *sipCppPtr = m;
    return sipGetState( sipTransferObj );
  }

  //! C++ map -> new Python dict (filled in key order).
  template <typename Map, typename KeyRole, typename ValueRole>
  PyObject *mapFromCpp( const Map *sipCpp, PyObject *sipTransferObj, const KeyRole &keyRole, const ValueRole &valueRole )
  {
    PyObject *dict = PyDict_New();
    if ( !dict )
      return nullptr;
    for ( auto it = sipCpp->constBegin(); it != sipCpp->constEnd(); ++it )
    {
      PyObject *key = keyRole.fromCpp( it.key(), sipTransferObj );
      PyObject *value = key ? valueRole.fromCpp( it.value(), sipTransferObj ) : nullptr;
      const bool ok = value && PyDict_SetItem( dict, key, value ) == 0;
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

  //! Python dict of lists -> new QMultiMap: every item of a key's list goes in under that key.
  template <typename Map, typename KeyRole, typename ValueRole>
  int multiMapToCpp( PyObject *sipPy, Map **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj,
                     const KeyRole &keyRole, const ValueRole &valueRole )
  {
    typedef typename Map::key_type Key;
    typedef typename Map::mapped_type Value;

    Py_ssize_t pos = 0;
    PyObject *key = nullptr;
    PyObject *values = nullptr;

    if ( !sipIsErr )
    {
      if ( !PyDict_Check( sipPy ) )
        return 0;
      while ( PyDict_Next( sipPy, &pos, &key, &values ) )
      {
        if ( !keyRole.check( key ) || !PyList_Check( values ) )
          return 0;
        for ( Py_ssize_t i = 0; i < PyList_GET_SIZE( values ); ++i )
        {
          if ( !valueRole.check( PyList_GET_ITEM( values, i ) ) )
            return 0;
        }
      }
      return 1;
    }

    Map *m = new Map;
    while ( PyDict_Next( sipPy, &pos, &key, &values ) )
    {
      Key k {};
      bool ok = keyRole.toCpp( key, k, sipTransferObj ) && PyList_Check( values );
      // QMultiMap::insert puts a new value before the others of its key: go backwards to
      // keep the list's order.
      for ( Py_ssize_t i = ok ? PyList_GET_SIZE( values ) - 1 : -1; ok && i >= 0; --i )
      {
        Value v {};
        ok = valueRole.toCpp( PyList_GET_ITEM( values, i ), v, sipTransferObj );
        if ( ok )
          m->insert( k, v );
      }
      if ( !ok )
      {
        if ( !PyErr_Occurred() )
          PyErr_SetString( PyExc_TypeError, "each value must be a list" );
        delete m;
        *sipIsErr = 1;
        return 0;
      }
    }
    *sipCppPtr = m;
    return sipGetState( sipTransferObj );
  }

  //! QMultiMap -> new Python dict of lists, in key order; a key's values in the map's order.
  template <typename Map, typename KeyRole, typename ValueRole>
  PyObject *multiMapFromCpp( const Map *sipCpp, PyObject *sipTransferObj, const KeyRole &keyRole, const ValueRole &valueRole )
  {
    PyObject *dict = PyDict_New();
    if ( !dict )
      return nullptr;
    for ( auto it = sipCpp->constBegin(); it != sipCpp->constEnd(); ++it )
    {
      PyObject *key = keyRole.fromCpp( it.key(), sipTransferObj );
      PyObject *value = key ? valueRole.fromCpp( it.value(), sipTransferObj ) : nullptr;
      PyObject *list = value ? PyDict_GetItemWithError( dict, key ) : nullptr; // borrowed
      bool ok = value && !PyErr_Occurred();
      if ( ok && !list )
      {
        list = PyList_New( 0 );
        ok = list && PyDict_SetItem( dict, key, list ) == 0;
        Py_XDECREF( list ); // the dict holds it
      }
      ok = ok && PyList_Append( list, value ) == 0;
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

  // Shorthands kept for the containers written before the roles.

  template <typename Container>
  int valuesToCpp( PyObject *sipPy, Container **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj,
                   const sipTypeDef *elementType, SequenceRule rule )
  {
    return sequenceToCpp( sipPy, sipCppPtr, sipIsErr, sipTransferObj, Wrapped<typename Container::value_type>( elementType ), rule );
  }

  template <typename Container>
  PyObject *valuesFromCpp( const Container *sipCpp, const sipTypeDef *elementType, PyObject *sipTransferObj )
  {
    return sequenceFromCpp( sipCpp, sipTransferObj, Wrapped<typename Container::value_type>( elementType ) );
  }

  template <typename Container>
  int numbersToCpp( PyObject *sipPy, Container **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj )
  {
    return sequenceToCpp( sipPy, sipCppPtr, sipIsErr, sipTransferObj, Number<typename Container::value_type>(), ListOnly );
  }

  template <typename Container>
  PyObject *numbersFromCpp( const Container *sipCpp )
  {
    return sequenceFromCpp( sipCpp, nullptr, Number<typename Container::value_type>() );
  }

  template <typename Map>
  int numberKeyedValuesToCpp( PyObject *sipPy, Map **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj,
                              const sipTypeDef *valueType )
  {
    return mapToCpp( sipPy, sipCppPtr, sipIsErr, sipTransferObj, Number<typename Map::key_type>(),
                     Wrapped<typename Map::mapped_type>( valueType ) );
  }

  //! Lists of object pointers: each object's own Python object (None for a null pointer).
  template <typename T>
  PyObject *pointersFromCpp( const QList<T *> *sipCpp, const sipTypeDef *elementType, PyObject *sipTransferObj )
  {
    return sequenceFromCpp( sipCpp, sipTransferObj, Pointer<T>( elementType, true ) );
  }

  //! Any sequence of wrapped objects (None allowed); with \a sipTransferObj they are handed to it.
  template <typename T>
  int pointersToCpp( PyObject *sipPy, QList<T *> **sipCppPtr, int *sipIsErr, PyObject *sipTransferObj, const sipTypeDef *elementType )
  {
    return sequenceToCpp( sipPy, sipCppPtr, sipIsErr, sipTransferObj, Pointer<T>( elementType, true ), AnySequence );
  }

  template <typename Map>
  PyObject *numberKeyedValuesFromCpp( const Map *sipCpp, const sipTypeDef *valueType, PyObject *sipTransferObj )
  {
    return mapFromCpp( sipCpp, sipTransferObj, Number<typename Map::key_type>(), Wrapped<typename Map::mapped_type>( valueType ) );
  }
}

#endif // SKRSIPCONTAINERS_H
