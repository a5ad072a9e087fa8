#include "skrexpressionvalues.h"

#include "skrevaluationbudget.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Only the output that isInt names is meaningful: a text that reads as a real has already set i to
// 0 by its failed integer reading. NULL is not looked for here, so a null variant of type int
// reads as 0; a caller that tells the two apart tests isNull() first, as truth() does.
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
  // An unsigned 64-bit value above the largest qlonglong lands here: isIntegerType() refuses it,
  // so it goes on as a rounded real instead of wrapping to a negative integer.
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
  // The integer reading comes first so that whole numbers keep all 64 bits. "12" becomes an
  // integer, "1.5" and "1e3" fail here and become reals, and so does "9223372036854775808", which
  // is one past the largest qlonglong.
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
  // The first error stays: later failures, often only consequences of it, do not overwrite it.
  // Without a parent the message is dropped and the caller has only the return value to go by.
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
    // The bounds are 2^63 and -2^63, and they differ on purpose: 2^63 is one too large for a
    // qlonglong, while -2^63 is its smallest value and passes. The cast below is undefined for
    // anything outside this range, NaN and infinities included, so this test must come before it.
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
  // Tries 15, 16 and then 17 digits and stops at the first text that reads back as d. 0.1 ends as
  // "0.1" in the first round, while 0.1 + 0.2 needs all 17 digits: "0.30000000000000004". 17
  // digits are enough for every finite double, so the last round needs no fallback.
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
    // A boolean prints as the integer it counts as in toNumber(), not as the "true" or "false" of
    // QVariant::toString().
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral( "1" ) : QStringLiteral( "0" );
    default:
      return v.toString();
  }
}

// The result has four states and must not be used as a bool, since both -1 (NULL) and -2 (error)
// would count as true. The text "0.0" is false because it is read as a number, and NaN is true
// because it differs from 0.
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

namespace
{
  template <typename T>
  int order( const T &x, const T &y )
  {
    return x < y ? -1 : ( y < x ? 1 : 0 );
  }
}

bool SkrExpressionValues::compareTemporal( const QVariant &value, const QString &text, int &result )
{
  // result is written only when the text could be read; on false the caller falls back to another
  // way of comparing.
  const QString t = text.trimmed();
  switch ( value.userType() )
  {
    case QMetaType::QDate:
    {
      const QDate d = QDate::fromString( t, Qt::ISODate );
      if ( !d.isValid() )
        return false;
      result = order( value.toDate(), d );
      return true;
    }
    case QMetaType::QTime:
    {
      const QTime time = QTime::fromString( t, Qt::ISODateWithMs );
      if ( !time.isValid() )
        return false;
      result = order( value.toTime(), time );
      return true;
    }
    case QMetaType::QDateTime:
    {
      QString iso = t;
      // Position 10 is the one just after "yyyy-MM-dd", so only the blank between date and time
      // becomes the "T" of the ISO form.
      if ( iso.size() > 10 && iso.at( 10 ) == QLatin1Char( ' ' ) )
        iso[10] = QLatin1Char( 'T' );
      QDateTime dt = QDateTime::fromString( iso, Qt::ISODateWithMs );
      if ( !dt.isValid() )
        return false;
      const QDateTime v = value.toDateTime();
      // The parser gives a text without a zone as local time. Its date and clock time are kept and
      // only the zone is swapped: against a UTC value, "2024-03-01 08:05:00" means 08:05 UTC,
      // whatever the zone of the machine.
      if ( dt.timeSpec() == Qt::LocalTime && v.timeSpec() != Qt::LocalTime )
      {
        // a text without a zone means the value's own
        if ( v.timeSpec() == Qt::TimeZone )
          dt = QDateTime( dt.date(), dt.time(), v.timeZone() );
        else
          dt = QDateTime( dt.date(), dt.time(), v.timeSpec(), v.offsetFromUtc() );
      }
      result = order( v, dt );
      return true;
    }
    default:
      return false;
  }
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

  // dates and times by their values: as text, "08:05:00.000" is not "08:05:00"
  if ( isTemporalType( a ) || isTemporalType( b ) )
  {
    int result = 0;
    if ( ta == tb )
    {
      switch ( ta )
      {
        case QMetaType::QDate:
          return order( a.toDate(), b.toDate() );
        case QMetaType::QTime:
          return order( a.toTime(), b.toTime() );
        default:
          return order( a.toDateTime(), b.toDateTime() );
      }
    }
    if ( tb == QMetaType::QString && compareTemporal( a, b.toString(), result ) )
      return result;
    // compareTemporal() takes the date or time as its left side, so with the text on the left the
    // sign is turned round. For the text "2024-03-01" against the date 2024-03-02 it gives 1, and
    // the result is -1.
    if ( ta == QMetaType::QString && compareTemporal( b, a.toString(), result ) )
      return -result;
  }

  const bool na = isNumericType( a );
  const bool nb = isNumericType( b );
  // One real number variant is enough to compare numerically, but two strings never are: 10
  // against "9" gives 1, while "10" against "9" is compared as text and comes out negative. If the
  // other side does not read as a number, both are compared as text at the end.
  if ( na || nb )
  {
    bool ia = false, ib = false;
    qlonglong xa = 0, xb = 0;
    double da = 0.0, db = 0.0;
    if ( toNumber( a, ia, xa, da ) && toNumber( b, ib, xb, db ) )
    {
      // Two integers are compared without going through double, which cannot tell neighbours
      // beyond 2^53 apart.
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
  // A length of exactly maxTextLength() still fits.
  if ( length <= maxTextLength() )
    return true;
  setError( parent, textTooLong( what, length ) );
  return false;
}

qint64 SkrExpressionValues::replacedLength( const QString &text, const QString &before, const QString &after )
{
  // An empty before stands at both ends too, hence the one extra place: "abc" with "-" gives 3 + 4
  // * 1 = 7, the length of "-a-b-c-".
  const qint64 occurrences = before.isEmpty() ? text.size() + 1 : text.count( before );
  return text.size() + occurrences * ( static_cast<qint64>( after.size() ) - before.size() );
}

SkrExpressionRegexp::Outcome SkrExpressionValues::regexpReplacedBound( const QString &text, const SkrExpressionRegexp &re, const QString &after, qint64 &bound )
{
  qint64 matches = 0;
  // A text of n characters has at most n + 1 places for a match to start, so counting ends once
  // that number is passed.
  const SkrExpressionRegexp::Outcome outcome = re.forEachMatch( text, [&]( const qsizetype *, int ) { return ++matches <= text.size() + 1; } );
  if ( outcome != SkrExpressionRegexp::NoMatch && outcome != SkrExpressionRegexp::Matched )
    return outcome;
  qint64 references = 0;
  for ( int i = 0; i + 1 < after.size(); ++i )
  {
    if ( after.at( i ) == QLatin1Char( '\\' ) && after.at( i + 1 ).isDigit() )
      ++references;
  }
  // Each match is charged the whole replacement plus one full text for each reference. With 10
  // characters, 2 matches and "<\1>" as the replacement, the bound is 10 + 2 * (4 + 10) = 38.
  // bound stays unset when the search ran out or was stopped.
  bound = text.size() + matches * ( after.size() + references * text.size() );
  return SkrExpressionRegexp::NoMatch;
}

SkrExpressionRegexp SkrExpressionValues::regexp( const QString &pattern, QString *error )
{
  // the settings a pattern may start with ("(*UTF)", "(*CRLF)", "(*LIMIT_MATCH=1)"...): a
  // limit there would replace the one put before them (the last one counts)
  for ( int at = 0; pattern.midRef( at, 2 ) == QLatin1String( "(*" ); )
  {
    const int end = pattern.indexOf( QLatin1Char( ')' ), at );
    if ( end < 0 )
      break;
    if ( pattern.midRef( at + 2, 6 ).compare( QLatin1String( "LIMIT_" ), Qt::CaseInsensitive ) == 0 )
    {
      if ( error )
        *error = QCoreApplication::translate( "SkrExpression", "Invalid regular expression '%1': it sets limits of its own" ).arg( pattern );
      return SkrExpressionRegexp(); // an invalid one
    }
    // Goes on to the next setting, as a limit may follow harmless ones: in
    // "(*UTF)(*LIMIT_MATCH=1)a" the second round starts at 6 and refuses the pattern.
    at = end + 1;
  }
  const SkrExpressionRegexp re( pattern, maxRegexpSteps(), maxRegexpHeap() );
  // Both texts go into one arg() call, so a "%2" inside the pattern is not taken for the
  // placeholder of the reason.
  if ( !re.isValid() && error )
    *error = QCoreApplication::translate( "SkrExpression", "Invalid regular expression '%1': %2" ).arg( pattern, re.errorString() );
  return re;
}

QString SkrExpressionValues::regexpFailure( SkrExpressionRegexp::Outcome outcome, const QString &pattern )
{
  switch ( outcome )
  {
    case SkrExpressionRegexp::RanOut:
      // Only the first 256 characters of the pattern are quoted, which keeps the message short for
      // a huge pattern.
      return QCoreApplication::translate( "SkrExpression", "The regular expression '%1' took more than %2 steps to match and was stopped." )
             .arg( pattern.left( 256 ) ).arg( maxRegexpSteps() );
    case SkrExpressionRegexp::Stopped:
      return SkrEvaluationBudget::stoppedMessage();
    case SkrExpressionRegexp::NoMatch:
    case SkrExpressionRegexp::Matched:
      break;
  }
  return QString();
}
