/*
 * Holds, reads and compares the values that pass between the nodes of a search string during
 * evaluation. The type decides what the shared members mean: mNumber is a number or an error code,
 * mString a text or an error message. compare() answers with a value of the same class, so an
 * error in an operand travels on as the result, and a caller has to test isError() before it reads
 * the sign from number().
 */
#include "skrsearchtreevalue.h"

#include <QCoreApplication>

#include "skrexpressionvalues.h"

SkrSearchTreeValue::SkrSearchTreeValue()
  : mType( valString )
  , mNumber( 0.0 )
{
}

SkrSearchTreeValue::SkrSearchTreeValue( QString string )
  : mType( valString )
  , mString( string.isNull() ? QString( QLatin1String( "" ) ) : string )
  , mNumber( 0.0 )
{
}

SkrSearchTreeValue::SkrSearchTreeValue( double number )
  : mType( valNumber )
  , mNumber( number )
{
}

SkrSearchTreeValue::SkrSearchTreeValue( int error, QString errorMsg )
  : mType( valError )
  , mString( errorMsg )
  , mNumber( error )
{
}

SkrSearchTreeValue SkrSearchTreeValue::temporal( const QVariant &value )
{
  SkrSearchTreeValue v( SkrExpressionValues::toText( value ) );
  v.mTemporal = value;
  return v;
}

QString SkrSearchTreeValue::toText() const
{
  switch ( mType )
  {
    case valNumber:
      return SkrExpressionValues::realText( mNumber );
    case valString:
      return mString.isNull() ? QStringLiteral( "NULL" ) : mString;
    case valError:
      break;
  }
  return mString;
}

bool SkrSearchTreeValue::toNumber( double &number ) const
{
  if ( mType == valNumber )
  {
    number = mNumber;
    return true;
  }
  if ( mType != valString || mString.isNull() )
    return false;
  bool ok = false;
  // On a failed parse number is set to 0, so only the return value tells " 0 " from "abc".
  number = mString.trimmed().toDouble( &ok );
  return ok;
}

SkrSearchTreeValue SkrSearchTreeValue::compare( SkrSearchTreeValue &value1, SkrSearchTreeValue &value2, Qt::CaseSensitivity cs )
{
  if ( value1.isError() )
    return value1;
  if ( value2.isError() )
    return value2;
  if ( value1.isNull() || value2.isNull() )
    return SkrSearchTreeValue( 1, QCoreApplication::translate( "SkrSearchTreeNode", "A NULL value cannot be compared" ) );

  const bool temporal1 = value1.mTemporal.isValid();
  const bool temporal2 = value2.mTemporal.isValid();
  // A pair that cannot be compared by date or time, such as two different types, falls through to
  // the comparisons below.
  if ( temporal1 || temporal2 )
  {
    int c = 0;
    bool compared = false;
    if ( temporal1 && temporal2 && value1.mTemporal.userType() == value2.mTemporal.userType() )
    {
      c = SkrExpressionValues::compare( value1.mTemporal, value2.mTemporal );
      compared = true;
    }
    else if ( temporal1 && !temporal2 && !value2.isNumeric() )
    {
      compared = SkrExpressionValues::compareTemporal( value1.mTemporal, value2.toText(), c );
    }
    else if ( temporal2 && !temporal1 && !value1.isNumeric() )
    {
      compared = SkrExpressionValues::compareTemporal( value2.mTemporal, value1.toText(), c );
      // The operands were passed in swapped order, so the sign is turned back to value1 against
      // value2.
      c = -c;
    }
    if ( compared )
      return SkrSearchTreeValue( c < 0 ? -1.0 : ( c > 0 ? 1.0 : 0.0 ) );
  }

  // One numeric side is enough: 10 against "9" gives 1, while the strings "10" and "9" compare as
  // text and give -1.
  if ( value1.isNumeric() || value2.isNumeric() )
  {
    double a = 0.0, b = 0.0;
    if ( value1.toNumber( a ) && value2.toNumber( b ) )
      return SkrSearchTreeValue( a < b ? -1.0 : ( a > b ? 1.0 : 0.0 ) );
  }
  const int c = QString::compare( value1.toText(), value2.toText(), cs );
  return SkrSearchTreeValue( c < 0 ? -1.0 : ( c > 0 ? 1.0 : 0.0 ) );
}
