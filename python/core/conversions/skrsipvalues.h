/*
 * Attribute values between Python and the library: one conversion both ways for every call
 * that takes or returns the values of features (a feature's attributes, a provider's or a
 * layer's values of a field, changes of attribute values).
 *
 * To Python: NULL (an invalid or null variant, whatever its type) is None; any other value
 * goes as the Qt bindings convert it (int, float, str, bytes, QDate...).
 *
 * From Python: None is NULL (an invalid variant); bool, int and float are their own kind,
 * an int as a 32-bit or 64-bit integer, an unsigned 64-bit one above that and its decimal
 * digits (a text) beyond; numpy scalars are the Python value they hold; a Decimal is the
 * whole number it holds, or the text of its digits (which a decimal field reads as the
 * nearest double, a text field keeps as it is); everything else goes as the Qt bindings
 * convert it. Whether a field can hold the value is the provider's to say.
 *
 * Include only from %TypeHeaderCode of the module (needs the generated API header).
 */

#ifndef SKRSIPVALUES_H
#define SKRSIPVALUES_H

#include "sipAPIcore.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <climits>

//! One attribute value, as the module converts it (see above); the library's QVariant.
typedef QVariant SkrAttributeValue;
//! A list of attribute values (the values of a field).
typedef QList<QVariant> SkrAttributeValueList;

namespace SkrSip
{
  namespace Detail
  {
    /**
     * The class decimal.Decimal, looked up once (null when it cannot be imported). Called
     * with the interpreter lock, which guards the lookup: not a static's initialiser, whose
     * guard a second thread would wait on with the interpreter lock while the first, in the
     * import, waits for that lock.
     */
    inline PyObject *decimalType()
    {
      static PyObject *type = nullptr;
      static bool looked = false;
      if ( looked )
        return type;
      PyObject *cls = nullptr;
      if ( PyObject *module = PyImport_ImportModule( "decimal" ) )
      {
        cls = PyObject_GetAttrString( module, "Decimal" );
        Py_DECREF( module );
      }
      if ( !cls )
        PyErr_Clear();
      // another thread may have looked it up while the import let the lock go
      if ( looked )
      {
        Py_XDECREF( cls );
        return type;
      }
      type = cls; // kept for the life of the process
      looked = true;
      return type;
    }

    //! Whether \a o is a numpy scalar or array (its type comes from the numpy package).
    inline bool isNumpy( PyObject *o )
    {
      PyObject *module = PyObject_GetAttrString( reinterpret_cast<PyObject *>( Py_TYPE( o ) ), "__module__" );
      if ( !module )
      {
        PyErr_Clear();
        return false;
      }
      bool numpy = false;
      if ( PyUnicode_Check( module ) )
      {
        const char *name = PyUnicode_AsUTF8( module );
        numpy = name && ( qstrcmp( name, "numpy" ) == 0 || qstrncmp( name, "numpy.", 6 ) == 0 );
        if ( !name )
          PyErr_Clear();
      }
      Py_DECREF( module );
      return numpy;
    }

    //! The text of \a o (its str()) as a variant: a number's digits. False (with a Python error) when Python fails.
    inline bool textToCpp( PyObject *o, QVariant &out )
    {
      PyObject *text = PyObject_Str( o );
      if ( !text )
        return false;
      const char *digits = PyUnicode_AsUTF8( text );
      if ( digits )
        out = QVariant( QString::fromUtf8( digits ) );
      Py_DECREF( text );
      return digits != nullptr;
    }

    //! A Python int as a variant: 32 or 64 bits, unsigned 64 bits, or its digits beyond.
    inline bool integerToCpp( PyObject *o, QVariant &out )
    {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow( o, &overflow );
      if ( v == -1 && PyErr_Occurred() )
        return false;
      if ( !overflow )
      {
        if ( v >= INT_MIN && v <= INT_MAX )
          out = QVariant( static_cast<int>( v ) );
        else
          out = QVariant( static_cast<qlonglong>( v ) );
        return true;
      }
      if ( overflow > 0 )
      {
        const unsigned long long u = PyLong_AsUnsignedLongLong( o );
        if ( !PyErr_Occurred() )
        {
          out = QVariant( static_cast<qulonglong>( u ) );
          return true;
        }
        PyErr_Clear();
      }
      // beyond 64 bits: the digits, which a text field keeps and a number field refuses
      return textToCpp( o, out );
    }
  }

  inline bool valueToCpp( PyObject *o, QVariant &out, int depth = 0 );

  /**
   * A decimal.Decimal: a whole number as an int, NaN and infinities as floats, any other
   * as the text of its digits. False (with a Python error) when Python fails.
   */
  inline bool decimalToCpp( PyObject *o, QVariant &out, int depth )
  {
    PyObject *finite = PyObject_CallMethod( o, "is_finite", nullptr );
    if ( !finite )
      return false;
    const int isFinite = PyObject_IsTrue( finite );
    Py_DECREF( finite );
    if ( isFinite < 0 )
      return false;
    if ( !isFinite )
    {
      const double d = PyFloat_AsDouble( o ); // Decimal has __float__: nan, inf
      if ( d == -1.0 && PyErr_Occurred() )
        return false;
      out = QVariant( d );
      return true;
    }
    PyObject *integral = PyObject_CallMethod( o, "to_integral_value", nullptr );
    if ( !integral )
      return false;
    const int whole = PyObject_RichCompareBool( o, integral, Py_EQ );
    Py_DECREF( integral );
    if ( whole < 0 )
      return false;
    if ( whole )
    {
      PyObject *number = PyNumber_Long( o );
      if ( !number )
        return false;
      const bool ok = valueToCpp( number, out, depth + 1 );
      Py_DECREF( number );
      return ok;
    }
    return Detail::textToCpp( o, out );
  }

  /**
   * A Python object as an attribute value (see the top of this file). False, with a Python
   * error set, when Python fails while the object is read.
   */
  inline bool valueToCpp( PyObject *o, QVariant &out, int depth )
  {
    if ( o == Py_None )
    {
      out = QVariant();
      return true;
    }
    if ( PyBool_Check( o ) )
    {
      out = QVariant( o == Py_True );
      return true;
    }
    if ( PyLong_Check( o ) )
      return Detail::integerToCpp( o, out );
    if ( PyFloat_Check( o ) )
    {
      out = QVariant( PyFloat_AsDouble( o ) );
      return true;
    }

    if ( depth < 2 && Detail::isNumpy( o ) )
    {
      // a numpy scalar (or an array of one item) is the Python value it holds
      PyObject *item = PyObject_CallMethod( o, "item", nullptr );
      if ( item )
      {
        const bool ok = valueToCpp( item, out, depth + 1 );
        Py_DECREF( item );
        return ok;
      }
      PyErr_Clear(); // an array of several items: the Qt bindings' conversion below
    }

    if ( PyObject *decimal = Detail::decimalType() )
    {
      const int isDecimal = PyObject_IsInstance( o, decimal );
      if ( isDecimal < 0 )
        return false;
      if ( isDecimal )
        return decimalToCpp( o, out, depth );
    }

    if ( !PyUnicode_Check( o ) && !PyBytes_Check( o ) && !PyByteArray_Check( o ) && PyIndex_Check( o ) )
    {
      // another whole-number type
      PyObject *number = PyNumber_Index( o );
      if ( !number )
        return false;
      const bool ok = Detail::integerToCpp( number, out );
      Py_DECREF( number );
      return ok;
    }

    int state = 0;
    int isErr = 0;
    QVariant *v = reinterpret_cast<QVariant *>( sipConvertToType( o, sipType_QVariant, nullptr, SIP_NOT_NONE, &state, &isErr ) );
    if ( isErr )
      return false;
    out = *v;
    sipReleaseType( v, sipType_QVariant, state );
    return true;
  }

  //! An attribute value as a Python object: None for NULL.
  inline PyObject *valueFromCpp( const QVariant &value )
  {
    if ( !value.isValid() || value.isNull() )
    {
      Py_INCREF( Py_None );
      return Py_None;
    }
    return sipConvertFromNewType( new QVariant( value ), sipType_QVariant, nullptr );
  }

  //! The role of an attribute value in the container conversions (skrsipcontainers.h): None allowed.
  struct AttributeValue
  {
    bool check( PyObject * ) const { return true; }
    bool toCpp( PyObject *o, QVariant &out, PyObject * ) const { return valueToCpp( o, out ); }
    PyObject *fromCpp( const QVariant &v, PyObject * ) const { return valueFromCpp( v ); }
  };
}

#endif // SKRSIPVALUES_H
