#include "skrexpressionvalues.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>

bool SkrExpressionValues::toNumber( const QVariant &v, bool &isInt, qlonglong &i, double &d )
{
  switch ( v.userType() )
  {
    case QMetaType::Int:
      isInt = true;
      i = v.toInt();
      return true;
    case QMetaType::Double:
      isInt = false;
      d = v.toDouble();
      return true;
    case QMetaType::LongLong:
      isInt = true;
      i = v.toLongLong();
      return true;
    default:
      break;
  }
  if ( isIntegerType( v ) )
  {
    isInt = true;
    i = v.toLongLong();
    return true;
  }
  if ( isRealType( v ) )
  {
    isInt = false;
    d = v.toDouble();
    return true;
  }
  if ( v.userType() != QMetaType::QString && v.userType() != QMetaType::QByteArray )
    return false;

  const QString s = v.toString().trimmed();
  if ( s.isEmpty() )
    return false;
  bool ok = false;
  i = s.toLongLong( &ok );
  if ( ok )
  {
    isInt = true;
    return true;
  }
  d = s.toDouble( &ok );
  if ( ok )
  {
    isInt = false;
    return true;
  }
  return false;
}

void SkrExpressionValues::setError( SkrExpression *parent, const QString &message )
{
  if ( parent && !parent->hasEvalError() )
    parent->setEvalErrorString( message );
}

bool SkrExpressionValues::toDouble( const QVariant &v, SkrExpression *parent, double &d )
{
  bool isInt = false;
  qlonglong i = 0;
  if ( !toNumber( v, isInt, i, d ) )
  {
    setError( parent, QCoreApplication::translate( "SkrExpression", "Cannot convert '%1' to a number" ).arg( v.toString() ) );
    return false;
  }
  if ( isInt )
    d = static_cast<double>( i );
  return true;
}

bool SkrExpressionValues::toInteger( const QVariant &v, SkrExpression *parent, qlonglong &i )
{
  bool isInt = false;
  double d = 0.0;
  if ( !toNumber( v, isInt, i, d ) )
  {
    setError( parent, QCoreApplication::translate( "SkrExpression", "Cannot convert '%1' to an integer" ).arg( v.toString() ) );
    return false;
  }
  if ( !isInt )
  {
    if ( !std::isfinite( d ) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18 )
    {
      setError( parent, QCoreApplication::translate( "SkrExpression", "Cannot convert '%1' to an integer" ).arg( realText( d ) ) );
      return false;
    }
    i = static_cast<qlonglong>( d );
  }
  return true;
}

QString SkrExpressionValues::realText( double d )
{
  if ( std::isnan( d ) )
    return QStringLiteral( "nan" );
  if ( std::isinf( d ) )
    return d > 0 ? QStringLiteral( "inf" ) : QStringLiteral( "-inf" );
  char buffer[40];
  for ( int precision = 15; precision <= 17; ++precision )
  {
    std::snprintf( buffer, sizeof( buffer ), "%.*g", precision, d );
    if ( std::strtod( buffer, nullptr ) == d )
      break;
  }
  return QString::fromLatin1( buffer );
}

QString SkrExpressionValues::toText( const QVariant &v )
{
  switch ( v.userType() )
  {
    case QMetaType::QString:
      return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
      return realText( v.toDouble() );
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral( "1" ) : QStringLiteral( "0" );
    default:
      return v.toString();
  }
}

int SkrExpressionValues::truth( const QVariant &v, SkrExpression *parent )
{
  if ( isNull( v ) )
    return -1;
  if ( v.userType() == QMetaType::Int )
    return v.toInt() != 0 ? 1 : 0;
  bool isInt = false;
  qlonglong i = 0;
  double d = 0.0;
  if ( toNumber( v, isInt, i, d ) )
    return ( isInt ? i != 0 : d != 0.0 ) ? 1 : 0;
  setError( parent, QCoreApplication::translate( "SkrExpression", "Cannot convert '%1' to a truth value" ).arg( v.toString() ) );
  return -2;
}

int SkrExpressionValues::compare( const QVariant &a, const QVariant &b )
{
  const int ta = a.userType();
  const int tb = b.userType();
  if ( ta == QMetaType::Int && tb == QMetaType::Int )
  {
    const int x = a.toInt();
    const int y = b.toInt();
    return x < y ? -1 : ( x > y ? 1 : 0 );
  }

  const bool na = isNumericType( a );
  const bool nb = isNumericType( b );
  if ( na || nb )
  {
    bool ia = false, ib = false;
    qlonglong xa = 0, xb = 0;
    double da = 0.0, db = 0.0;
    if ( toNumber( a, ia, xa, da ) && toNumber( b, ib, xb, db ) )
    {
      if ( ia && ib )
        return xa < xb ? -1 : ( xa > xb ? 1 : 0 );
      const double x = ia ? static_cast<double>( xa ) : da;
      const double y = ib ? static_cast<double>( xb ) : db;
      if ( x < y )
        return -1;
      if ( x > y )
        return 1;
      if ( x == y )
        return 0;
      // NaN: order it after every number, equal to itself
      return std::isnan( x ) ? ( std::isnan( y ) ? 0 : 1 ) : -1;
    }
  }

  if ( ta == QMetaType::QString && tb == QMetaType::QString )
  {
    const QString sa = a.toString();
    const QString sb = b.toString();
    return sa.compare( sb, Qt::CaseSensitive );
  }
  return toText( a ).compare( toText( b ), Qt::CaseSensitive );
}

QString SkrExpressionValues::textTooLong( const QString &what, qint64 length )
{
  return QCoreApplication::translate( "SkrExpression", "The result of %1 would be %2 characters long; a text may have at most %3." )
         .arg( what ).arg( length ).arg( maxTextLength() );
}

bool SkrExpressionValues::textFits( SkrExpression *parent, const QString &what, qint64 length )
{
  if ( length <= maxTextLength() )
    return true;
  setError( parent, textTooLong( what, length ) );
  return false;
}

qint64 SkrExpressionValues::replacedLength( const QString &text, const QString &before, const QString &after )
{
  const qint64 occurrences = before.isEmpty() ? text.size() + 1 : text.count( before );
  return text.size() + occurrences * ( static_cast<qint64>( after.size() ) - before.size() );
}

qint64 SkrExpressionValues::regexpReplacedBound( const QString &text, const QRegularExpression &re, const QString &after )
{
  qint64 matches = 0;
  QRegularExpressionMatchIterator it = re.globalMatch( text );
  while ( it.hasNext() && matches <= text.size() + 1 )
  {
    it.next();
    ++matches;
  }
  qint64 references = 0;
  for ( int i = 0; i + 1 < after.size(); ++i )
  {
    if ( after.at( i ) == QLatin1Char( '\\' ) && after.at( i + 1 ).isDigit() )
      ++references;
  }
  return text.size() + matches * ( after.size() + references * text.size() );
}
