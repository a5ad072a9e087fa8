/*
 * Implements the built-in functions of the expression language and builds the table that makes
 * them known by name. The functions share one signature: the argument values, their count, the
 * current feature and the expression being evaluated, which is where errors are reported. A NULL
 * argument gives NULL quietly, while a value that cannot be used sets an error on the expression
 * and also gives NULL, so the result alone does not tell the two apart. State kept between calls
 * is limited to two function-local statics: a fallback planar calculator and the table itself.
 */
#include "skrexpressionfunctions.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

#include "skrcsexception.h"
#include "skrdistancearea.h"
#include "skrexpressionvalues.h"
#include "skrfeature.h"
#include "skrgeometry.h"

typedef SkrExpressionValues SkrFnV;

// Looks texts up under the context "SkrExpression", since free functions have no tr() of their
// own. Translations must be filed under that same context or the source text is shown.
static QString skrFnTr( const char *text )
{
  return QCoreApplication::translate( "SkrExpression", text );
}

//! Whether one of the \a count values is NULL (the function then gives NULL).
static bool skrFnAnyNull( const QVariant *values, int count )
{
  // Reads exactly count values, so the caller must pass the real size of the array. With a count
  // of 0 the answer is false.
  for ( int i = 0; i < count; ++i )
  {
    if ( SkrFnV::isNull( values[i] ) )
      return true;
  }
  return false;
}

//
// Math
//

//! A real function of one real: NULL for NULL, an error when \a fn is not defined for the value.
static QVariant skrFnMath( const QVariant *values, SkrExpression *parent, double ( *fn )( double ), const char *name )
{
  if ( SkrFnV::isNull( values[0] ) )
    return QVariant();
  double x = 0.0;
  if ( !SkrFnV::toDouble( values[0], parent, x ) )
    return QVariant();
  const double r = fn( x );
  // A NaN that comes out of a value that was not NaN means the function has no result there:
  // sqrt(-1) ends here as an error. A NaN passed in goes through as NaN without an error, and so
  // does an infinite result such as exp(1000).
  if ( std::isnan( r ) && !std::isnan( x ) )
  {
    SkrFnV::setError( parent, skrFnTr( "%1 is not defined for %2" ).arg( QLatin1String( name ), SkrFnV::realText( x ) ) );
    return QVariant();
  }
  return QVariant( r );
}

// std::log(0) is minus infinity, which the NaN test in skrFnMath would let through. Turning zero
// and negative values into NaN makes ln(0) an error just like ln(-1).
static double skrFnLn( double x )
{
  return x <= 0.0 ? std::nan( "" ) : std::log( x );
}

static double skrFnLog10( double x )
{
  return x <= 0.0 ? std::nan( "" ) : std::log10( x );
}

// These wrappers give each calculation the signature the table needs. The cast names the double
// overload among the several that std::sqrt and its siblings have. The last string is the name the
// user sees in the error message, so it should match the name in the table.
static QVariant skrFnSqrt( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, static_cast<double ( * )( double )>( std::sqrt ), "sqrt" ); }
static QVariant skrFnSin( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, static_cast<double ( * )( double )>( std::sin ), "sin" ); }
static QVariant skrFnCos( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, static_cast<double ( * )( double )>( std::cos ), "cos" ); }
static QVariant skrFnTan( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, static_cast<double ( * )( double )>( std::tan ), "tan" ); }
static QVariant skrFnAsin( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, static_cast<double ( * )( double )>( std::asin ), "asin" ); }
static QVariant skrFnAcos( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, static_cast<double ( * )( double )>( std::acos ), "acos" ); }
static QVariant skrFnAtan( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, static_cast<double ( * )( double )>( std::atan ), "atan" ); }
static QVariant skrFnExp( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, static_cast<double ( * )( double )>( std::exp ), "exp" ); }
static QVariant skrFnLnF( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, skrFnLn, "ln" ); }
static QVariant skrFnLog10F( const QVariant *v, int, SkrFeature *, SkrExpression *p ) { return skrFnMath( v, p, skrFnLog10, "log10" ); }

static QVariant skrFnAtan2( const QVariant *values, int count, SkrFeature *, SkrExpression *parent )
{
  // Both arguments are checked for NULL before either is converted, so atan2(NULL, 'abc') is NULL
  // and not a conversion error.
  if ( skrFnAnyNull( values, count ) )
    return QVariant();
  double y = 0.0, x = 0.0;
  // The vertical coordinate comes first, as in std::atan2: atan2(1, 0) is half of pi.
  if ( !SkrFnV::toDouble( values[0], parent, y ) || !SkrFnV::toDouble( values[1], parent, x ) )
    return QVariant();
  return QVariant( std::atan2( y, x ) );
}

static QVariant skrFnAbs( const QVariant *values, int, SkrFeature *, SkrExpression *parent )
{
  if ( SkrFnV::isNull( values[0] ) )
    return QVariant();
  bool isInt = false;
  qlonglong i = 0;
  double d = 0.0;
  // toNumber() fills either i or d and tells which through isInt, so an integer argument stays an
  // integer instead of passing through a double and losing digits above 2^53.
  if ( !SkrFnV::toNumber( values[0], isInt, i, d ) )
  {
    SkrFnV::setError( parent, skrFnTr( "Cannot convert '%1' to a number" ).arg( values[0].toString() ) );
    return QVariant();
  }
  // The smallest 64-bit integer has no positive counterpart: negating -9223372036854775808 would
  // overflow, which is undefined in C++. That one value skips this branch and is returned as the
  // real 9223372036854775808.
  if ( isInt && i != std::numeric_limits<qlonglong>::min() )
    return SkrFnV::integer( i < 0 ? -i : i );
  return QVariant( std::fabs( isInt ? static_cast<double>( i ) : d ) );
}

//
// Conversions
//

static QVariant skrFnToInt( const QVariant *values, int, SkrFeature *, SkrExpression *parent )
{
  if ( SkrFnV::isNull( values[0] ) )
    return QVariant();
  qlonglong i = 0;
  // A string that holds no number makes toInteger() return false, and the result is NULL with the
  // error left on the expression.
  if ( !SkrFnV::toInteger( values[0], parent, i ) )
    return QVariant();
  return SkrFnV::integer( i );
}

static QVariant skrFnToReal( const QVariant *values, int, SkrFeature *, SkrExpression *parent )
{
  if ( SkrFnV::isNull( values[0] ) )
    return QVariant();
  double d = 0.0;
  if ( !SkrFnV::toDouble( values[0], parent, d ) )
    return QVariant();
  return QVariant( d );
}

static QVariant skrFnToString( const QVariant *values, int, SkrFeature *, SkrExpression * )
{
  if ( SkrFnV::isNull( values[0] ) )
    return QVariant();
  // Every value is taken to have a text form, so there is no failure path and the expression
  // parameter stays unnamed.
  return QVariant( SkrFnV::toText( values[0] ) );
}

//
// Strings
//

static QVariant skrFnLower( const QVariant *values, int, SkrFeature *, SkrExpression * )
{
  if ( SkrFnV::isNull( values[0] ) )
    return QVariant();
  // QString maps case independently of the user's locale, so the same expression gives the same
  // text on every system.
  return QVariant( SkrFnV::toText( values[0] ).toLower() );
}

static QVariant skrFnUpper( const QVariant *values, int, SkrFeature *, SkrExpression * )
{
  if ( SkrFnV::isNull( values[0] ) )
    return QVariant();
  return QVariant( SkrFnV::toText( values[0] ).toUpper() );
}

static QVariant skrFnLength( const QVariant *values, int, SkrFeature *, SkrExpression * )
{
  if ( SkrFnV::isNull( values[0] ) )
    return QVariant();
  // Counts UTF-16 units, as QString does: a character outside the basic plane counts as two.
  // skrFnSubstr counts positions in the same units, so the two can be combined.
  return QVariant( SkrFnV::toText( values[0] ).length() );
}

static QVariant skrFnReplace( const QVariant *values, int count, SkrFeature *, SkrExpression *parent )
{
  if ( skrFnAnyNull( values, count ) )
    return QVariant();
  QString text = SkrFnV::toText( values[0] );
  const QString before = SkrFnV::toText( values[1] );
  const QString after = SkrFnV::toText( values[2] );
  // The length of the result is worked out before anything is replaced, so an oversized text is
  // refused without being built. Replacing 'a' by 'bb' in 'aaa', for instance, grows it from 3 to
  // 6. This has to come before the replace() below, which changes text in place.
  if ( !SkrFnV::textFits( parent, QStringLiteral( "replace()" ), SkrFnV::replacedLength( text, before, after ) ) )
    return QVariant();
  return QVariant( text.replace( before, after ) );
}

static QVariant skrFnRegexpReplace( const QVariant *values, int count, SkrFeature *, SkrExpression *parent )
{
  if ( skrFnAnyNull( values, count ) )
    return QVariant();
  const QString pattern = SkrFnV::toText( values[1] );
  QString invalid;
  // The message for a bad pattern is returned through invalid, and isValid() has to be checked
  // before the expression is used for matching.
  const SkrExpressionRegexp re = SkrFnV::regexp( pattern, &invalid );
  if ( !re.isValid() )
  {
    SkrFnV::setError( parent, invalid );
    return QVariant();
  }
  QString text = SkrFnV::toText( values[0] );
  const QString after = SkrFnV::toText( values[2] );
  qint64 bound = 0;
  // First of two passes over the matches. This one only finds an upper bound for the length of the
  // result, so that the size can be checked before the second pass builds it.
  SkrExpressionRegexp::Outcome outcome = SkrFnV::regexpReplacedBound( text, re, after, bound );
  // NoMatch is the normal end of a pass: the search ran until nothing more matched. Only then does
  // bound mean something; after any other outcome the check is skipped and the failure is reported
  // further down.
  if ( outcome == SkrExpressionRegexp::NoMatch && !SkrFnV::textFits( parent, QStringLiteral( "regexp_replace()" ), bound ) )
    return QVariant();
  // (the same matches again: each was made within its bounds just now)
  QString replaced;
  if ( outcome == SkrExpressionRegexp::NoMatch )
    outcome = re.replace( text, after, replaced );
  // Reached with a failure from either pass, because both store their result in the same variable.
  // The message is made from the outcome and the pattern, and a partly filled replaced is dropped.
  if ( outcome != SkrExpressionRegexp::NoMatch )
  {
    SkrFnV::setError( parent, SkrFnV::regexpFailure( outcome, pattern ) );
    return QVariant();
  }
  return QVariant( replaced );
}

static QVariant skrFnSubstr( const QVariant *values, int count, SkrFeature *, SkrExpression *parent )
{
  if ( skrFnAnyNull( values, count ) )
    return QVariant();
  const QString text = SkrFnV::toText( values[0] );
  qlonglong start = 0, length = 0;
  if ( !SkrFnV::toInteger( values[1], parent, start ) || !SkrFnV::toInteger( values[2], parent, length ) )
    return QVariant();
  // 1-based start; characters before the first one count against the length, as in SQL
  if ( start < 1 )
  {
    // substr('abcdef', -1, 4) covers positions -1, 0, 1 and 2. The two before the first character
    // are taken off the length, 4 - 2 = 2, and the result is 'ab'. The length must be reduced
    // before start is overwritten.
    length -= 1 - start;
    start = 1;
  }
  // Also protects the casts below: past this point start lies between 1 and the length of the
  // text, so it fits an int.
  if ( length <= 0 || start > text.length() )
    return QVariant( QString( QLatin1String( "" ) ) );
  const int from = static_cast<int>( start - 1 );
  // The minimum is taken in 64 bits, before the cast, because length may be far larger than an
  // int. With 'abcdef', start 5 and length 10, from is 4 and n is min(10, 2) = 2, giving 'ef'.
  const int n = static_cast<int>( std::min<qlonglong>( length, text.length() - from ) );
  return QVariant( text.mid( from, n ) );
}

//
// Geometry
//

static SkrDistanceArea *skrFnCalculator( SkrExpression *parent )
{
  // The returned calculator is only borrowed: it belongs to the expression, or it is the static
  // below, and must not be deleted.
  if ( parent )
    return parent->geomCalculator();
  // Created on the first evaluation without an expression and shared by all later ones. Changing
  // its settings would affect every such caller.
  static SkrDistanceArea planar;
  return &planar;
}

// Folds three cases into one null pointer: no feature, a feature without geometry, and a geometry
// that is itself null. Callers need a single test before they look at the type.
static SkrGeometry *skrFnGeometry( SkrFeature *f )
{
  if ( !f )
    return nullptr;
  SkrGeometry *g = f->geometry();
  return g && !g->isNull() ? g : nullptr;
}

//! Runs \a measure on the calculator; an error when the calculator cannot transform.
template<typename Measure>
static QVariant skrFnMeasure( SkrExpression *parent, Measure measure )
{
  // The measurement has to run inside the try block, which is why it is handed over as a callable
  // rather than as a finished number. Only SkrCsException is turned into an expression error;
  // other exceptions pass on to the caller.
  try
  {
    return QVariant( measure( skrFnCalculator( parent ) ) );
  }
  catch ( const SkrCsException &e )
  {
    SkrFnV::setError( parent, skrFnTr( "The geometry could not be measured: %1" ).arg( e.what() ) );
    return QVariant();
  }
}

static QVariant skrFnArea( const QVariant *, int, SkrFeature *f, SkrExpression *parent )
{
  SkrGeometry *g = skrFnGeometry( f );
  // The type is checked here because the same measure() call also serves $length. Without it,
  // $area on a line would return a length instead of NULL.
  if ( !g || g->type() != Skerry::Polygon )
    return QVariant();
  return skrFnMeasure( parent, [g]( SkrDistanceArea * calc ) { return calc->measure( g ); } );
}

static QVariant skrFnLengthGeom( const QVariant *, int, SkrFeature *f, SkrExpression *parent )
{
  SkrGeometry *g = skrFnGeometry( f );
  if ( !g || g->type() != Skerry::Line )
    return QVariant();
  return skrFnMeasure( parent, [g]( SkrDistanceArea * calc ) { return calc->measure( g ); } );
}

static QVariant skrFnPerimeter( const QVariant *, int, SkrFeature *f, SkrExpression *parent )
{
  SkrGeometry *g = skrFnGeometry( f );
  if ( !g || g->type() != Skerry::Polygon )
    return QVariant();
  // Uses its own calculator method, since measure() on a polygon is what $area relies on.
  return skrFnMeasure( parent, [g]( SkrDistanceArea * calc ) { return calc->measurePerimeter( g ); } );
}

static QVariant skrFnX( const QVariant *, int, SkrFeature *f, SkrExpression * )
{
  SkrGeometry *g = skrFnGeometry( f );
  // A multipoint gives NULL even if it holds a single point, as asPoint() is used for single-part
  // geometries only. Its vertices can still be read with xat() and yat().
  if ( !g || g->type() != Skerry::Point || g->isMultipart() )
    return QVariant();
  return QVariant( g->asPoint().x() );
}

static QVariant skrFnY( const QVariant *, int, SkrFeature *f, SkrExpression * )
{
  SkrGeometry *g = skrFnGeometry( f );
  if ( !g || g->type() != Skerry::Point || g->isMultipart() )
    return QVariant();
  return QVariant( g->asPoint().y() );
}

//! Vertex \a values[0] (0-based) of the feature's geometry; false when there is none.
static bool skrFnVertex( const QVariant *values, SkrFeature *f, SkrExpression *parent, SkrPoint &vertex )
{
  SkrGeometry *g = skrFnGeometry( f );
  if ( !g || SkrFnV::isNull( values[0] ) )
    return false;
  qlonglong index = 0;
  // Unlike an index out of range, which is just NULL, an index that is not a number leaves an
  // error on the expression.
  if ( !SkrFnV::toInteger( values[0], parent, index ) )
    return false;
  // The range is checked in 64 bits first: cast straight to int, 4294967296 would typically become
  // 0 and pass for the first vertex.
  if ( index < 0 || index > std::numeric_limits<int>::max() )
    return false;
  const int i = static_cast<int>( index );
  // Serves purely as an existence test: a squared distance cannot be negative, so a negative
  // result marks an index without a vertex. The origin is an arbitrary point and the distance is
  // not used.
  if ( g->sqrDistToVertexAt( SkrPoint( 0, 0 ), i ) < 0 )
    return false;
  vertex = g->vertexAt( i );
  return true;
}

static QVariant skrFnXAt( const QVariant *values, int, SkrFeature *f, SkrExpression *parent )
{
  SkrPoint p;
  // A false return covers both a missing vertex and a failed conversion; p is then unset by the
  // helper and must not be used.
  if ( !skrFnVertex( values, f, parent, p ) )
    return QVariant();
  return QVariant( p.x() );
}

static QVariant skrFnYAt( const QVariant *values, int, SkrFeature *f, SkrExpression *parent )
{
  SkrPoint p;
  if ( !skrFnVertex( values, f, parent, p ) )
    return QVariant();
  return QVariant( p.y() );
}

//
// Record
//

static QVariant skrFnRowNumber( const QVariant *, int, SkrFeature *, SkrExpression *parent )
{
  // The row number is kept by the expression, not by the feature, so without an expression there
  // is none to give.
  if ( !parent )
    return QVariant();
  return QVariant( parent->currentRowNumber() );
}

static QVariant skrFnId( const QVariant *, int, SkrFeature *f, SkrExpression * )
{
  if ( !f )
    return QVariant();
  // Needs just the feature, not its geometry, so features without geometry have an $id too.
  return SkrFnV::integer( f->id() );
}

//
// The table
//

static QString skrFnHelp( const QString &name, const QString &syntax, const QString &description )
{
  // The four texts go into one arg() call, which fills the places in a single pass; a percent sign
  // with a digit inside a text is therefore not taken for a place. Name and syntax are escaped,
  // but the description is inserted as it is and may contain HTML, so a literal < in it must be
  // written as an entity.
  return QStringLiteral( "<h3>%1</h3>\n<p>%2</p>\n<p><b>%3</b> <code>%4</code></p>" )
         .arg( name.toHtmlEscaped(), description, skrFnTr( "Syntax:" ), syntax.toHtmlEscaped() );
}

const QList<SkrExpression::FunctionDef> &SkrExpressionFunctions::functions()
{
  typedef SkrExpression::FunctionDef F;
  // Built once, on the first call, and then returned by reference for the rest of the run. Group
  // names and help texts keep the language in force at that moment, so translators have to be
  // installed before the first call.
  static const QList<F> table = []
  {
    const QString math = skrFnTr( "Math" );
    const QString conversions = skrFnTr( "Conversions" );
    const QString string = skrFnTr( "String" );
    const QString geometry = skrFnTr( "Geometry" );
    const QString record = skrFnTr( "Record" );

    QList<F> list;
    // A function's position here is its index, so inserting or moving an entry shifts those after
    // it. The number after the name is the argument count; the functions read values by fixed
    // position without checking it, so it must cover the highest one they use: skrFnSubstr reads
    // values[2] and needs 3. The trailing true is given to exactly those entries whose function
    // reads the feature's geometry.
    list
        << F( "sqrt", 1, skrFnSqrt, math, skrFnHelp( "sqrt", "sqrt(a)", skrFnTr( "Square root of a number." ) ) )
        << F( "abs", 1, skrFnAbs, math, skrFnHelp( "abs", "abs(a)", skrFnTr( "Absolute value of a number." ) ) )
        << F( "sin", 1, skrFnSin, math, skrFnHelp( "sin", "sin(a)", skrFnTr( "Sine of an angle in radians." ) ) )
        << F( "cos", 1, skrFnCos, math, skrFnHelp( "cos", "cos(a)", skrFnTr( "Cosine of an angle in radians." ) ) )
        << F( "tan", 1, skrFnTan, math, skrFnHelp( "tan", "tan(a)", skrFnTr( "Tangent of an angle in radians." ) ) )
        << F( "asin", 1, skrFnAsin, math, skrFnHelp( "asin", "asin(a)", skrFnTr( "Arc sine, in radians, of a value between -1 and 1." ) ) )
        << F( "acos", 1, skrFnAcos, math, skrFnHelp( "acos", "acos(a)", skrFnTr( "Arc cosine, in radians, of a value between -1 and 1." ) ) )
        << F( "atan", 1, skrFnAtan, math, skrFnHelp( "atan", "atan(a)", skrFnTr( "Arc tangent of a value, in radians." ) ) )
        << F( "atan2", 2, skrFnAtan2, math, skrFnHelp( "atan2", "atan2(y, x)", skrFnTr( "Angle in radians of the point (x, y) from the x axis, between -pi and pi." ) ) )
        << F( "exp", 1, skrFnExp, math, skrFnHelp( "exp", "exp(a)", skrFnTr( "e raised to the power of a number." ) ) )
        << F( "ln", 1, skrFnLnF, math, skrFnHelp( "ln", "ln(a)", skrFnTr( "Natural logarithm of a positive number." ) ) )
        << F( "log10", 1, skrFnLog10F, math, skrFnHelp( "log10", "log10(a)", skrFnTr( "Base 10 logarithm of a positive number." ) ) )
        << F( "toint", 1, skrFnToInt, conversions, skrFnHelp( "toint", "toint(a)", skrFnTr( "Converts a number or a string holding one to an integer; reals are truncated toward zero." ) ) )
        << F( "toreal", 1, skrFnToReal, conversions, skrFnHelp( "toreal", "toreal(a)", skrFnTr( "Converts a number or a string holding one to a real number." ) ) )
        << F( "tostring", 1, skrFnToString, conversions, skrFnHelp( "tostring", "tostring(a)", skrFnTr( "Converts a value to a string." ) ) )
        << F( "lower", 1, skrFnLower, string, skrFnHelp( "lower", "lower(s)", skrFnTr( "The string in lower case." ) ) )
        << F( "upper", 1, skrFnUpper, string, skrFnHelp( "upper", "upper(s)", skrFnTr( "The string in upper case." ) ) )
        << F( "length", 1, skrFnLength, string, skrFnHelp( "length", "length(s)", skrFnTr( "Number of characters of a string." ) ) )
        << F( "replace", 3, skrFnReplace, string, skrFnHelp( "replace", "replace(s, before, after)", skrFnTr( "Replaces every occurrence of a text by another." ) ) )
        << F( "regexp_replace", 3, skrFnRegexpReplace, string, skrFnHelp( "regexp_replace", "regexp_replace(s, pattern, after)", skrFnTr( "Replaces every match of a regular expression; after may name captured groups as \\1, \\2..." ) ) )
        << F( "substr", 3, skrFnSubstr, string, skrFnHelp( "substr", "substr(s, start, length)", skrFnTr( "Part of a string: length characters from position start (the first character is 1)." ) ) )
        << F( "$area", 0, skrFnArea, geometry, skrFnHelp( "$area", "$area", skrFnTr( "Area of the feature's polygon (NULL for other geometries)." ) ), true )
        << F( "$length", 0, skrFnLengthGeom, geometry, skrFnHelp( "$length", "$length", skrFnTr( "Length of the feature's line (NULL for other geometries)." ) ), true )
        << F( "$perimeter", 0, skrFnPerimeter, geometry, skrFnHelp( "$perimeter", "$perimeter", skrFnTr( "Perimeter of the feature's polygon (NULL for other geometries)." ) ), true )
        << F( "$x", 0, skrFnX, geometry, skrFnHelp( "$x", "$x", skrFnTr( "X coordinate of the feature's point (NULL for other geometries)." ) ), true )
        << F( "$y", 0, skrFnY, geometry, skrFnHelp( "$y", "$y", skrFnTr( "Y coordinate of the feature's point (NULL for other geometries)." ) ), true )
        << F( "xat", 1, skrFnXAt, geometry, skrFnHelp( "xat", "xat(n)", skrFnTr( "X coordinate of vertex n of the feature's geometry (the first vertex is 0)." ) ), true )
        << F( "yat", 1, skrFnYAt, geometry, skrFnHelp( "yat", "yat(n)", skrFnTr( "Y coordinate of vertex n of the feature's geometry (the first vertex is 0)." ) ), true )
        << F( "$rownum", 0, skrFnRowNumber, record, skrFnHelp( "$rownum", "$rownum", skrFnTr( "Number of the current row (set by the tool that evaluates the expression)." ) ) )
        << F( "$id", 0, skrFnId, record, skrFnHelp( "$id", "$id", skrFnTr( "Id of the current feature." ) ) );
    return list;
  }();
  return table;
}
