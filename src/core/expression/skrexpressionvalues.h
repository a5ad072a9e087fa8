#ifndef SKREXPRESSIONVALUES_H
#define SKREXPRESSIONVALUES_H

#include <QString>
#include <QVariant>

#include <limits>

#include "skrexpression.h"
#include "skrevaluationbudget.h"
#include "skrexpressionregexp.h"
#include "skerry_core_export.h"

/**
 * How expression values convert and compare: the rules every node and function shares.
 *
 * NULL is an invalid variant or a null one of any type (a field without a value). Numbers
 * are the integer, real and boolean variants; a string takes part in arithmetic when all of
 * it reads as a number (blanks around it allowed). Conversions that fail report an error to
 * the expression (when there is one) and give false.
 */
class SKERRY_CORE_EXPORT SkrExpressionValues
{
  public:
    //! Whether \a v is NULL.
    static inline bool isNull( const QVariant &v ) { return !v.isValid() || v.isNull(); }

    //! Whether \a v holds an integer (or boolean) variant.
    static inline bool isIntegerType( const QVariant &v )
    {
      switch ( v.userType() )
      {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Bool:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::ULong:
          return true;
        case QMetaType::ULongLong:
          return v.toULongLong() <= static_cast<qulonglong>( std::numeric_limits<qlonglong>::max() );
        default:
          return false;
      }
    }

    //! Whether \a v holds a real variant.
    static inline bool isRealType( const QVariant &v )
    {
      return v.userType() == QMetaType::Double || v.userType() == QMetaType::Float ||
             ( v.userType() == QMetaType::ULongLong && !isIntegerType( v ) );
    }

    //! Whether \a v holds a number variant.
    static inline bool isNumericType( const QVariant &v ) { return isIntegerType( v ) || isRealType( v ); }

    /**
     * Reads \a v as a number: \a isInt tells whether it is an integer (in \a i) or a real
     * (in \a d). False when \a v is a string (or other value) that is not a number.
     */
    static bool toNumber( const QVariant &v, bool &isInt, qlonglong &i, double &d );

    //! \a v as a real; false with an error in \a parent when it is not a number.
    static bool toDouble( const QVariant &v, SkrExpression *parent, double &d );
    //! \a v as an integer (reals truncated toward zero); false with an error when it is not a number.
    static bool toInteger( const QVariant &v, SkrExpression *parent, qlonglong &i );

    //! \a v as text (numbers in the C locale, reals with up to 17 significant digits).
    static QString toText( const QVariant &v );

    /**
     * Truth of \a v: 1 true, 0 false, -1 NULL. A value that is neither a number nor a string
     * holding one is an error (-2, reported to \a parent).
     */
    static int truth( const QVariant &v, SkrExpression *parent );

    /**
     * Compares two values that are not NULL: numbers numerically (a string that reads as a
     * number is compared as that number with a number), dates, times and date-times by
     * their values (a string that reads as one of the same type, see compareTemporal(), is
     * compared as that value), everything else as text, case sensitive. Negative, zero or
     * positive.
     */
    static int compare( const QVariant &a, const QVariant &b );

    //! Whether \a v is a date, a time or a date-time.
    static inline bool isTemporalType( const QVariant &v )
    {
      return v.userType() == QMetaType::QDate || v.userType() == QMetaType::QTime || v.userType() == QMetaType::QDateTime;
    }

    /**
     * Compares the date, time or date-time \a value with \a text read as a value of its
     * type in ISO 8601 form: "2024-03-01"; "08:05", "08:05:00" or "08:05:00.250";
     * "2024-03-01 08:05:00" or with a "T" and a zone (a date-time without one is taken in
     * the zone of \a value). False when \a text does not read as one; \a result is
     * negative, zero or positive otherwise.
     */
    static bool compareTemporal( const QVariant &value, const QString &text, int &result );

    /**
     * The longest text one operation of an expression or a search string builds, in
     * characters (16 Mi). A few nested replacements of a short text would otherwise build
     * texts of gigabytes: an operation whose result would be longer fails with
     * textTooLong() instead, before it builds it.
     */
    static qint64 maxTextLength() { return qint64( 1 ) << 24; }
    //! The error of an operation \a what whose result would be longer than maxTextLength().
    static QString textTooLong( const QString &what, qint64 length );
    /**
     * Whether a text of \a length characters, the result of \a what, is no longer than
     * maxTextLength(); when it is longer, reports textTooLong() to \a parent.
     */
    static bool textFits( SkrExpression *parent, const QString &what, qint64 length );
    //! The length of \a text with every \a before replaced by \a after (an empty \a before stands between all characters).
    static qint64 replacedLength( const QString &text, const QString &before, const QString &after );
    /**
     * The most the text \a text can grow to when every match of \a re is replaced by
     * \a after, whose back references (\\1 ...) may each bring the whole text, into \a bound;
     * the outcome of the search for the matches (NoMatch once all were found).
     */
    static SkrExpressionRegexp::Outcome regexpReplacedBound( const QString &text, const SkrExpressionRegexp &re, const QString &after, qint64 &bound );

    /**
     * The most steps (the backtracking points of the matcher) one try of a regular
     * expression of an expression or a search string at one place of a text may take. A
     * pattern that backtracks without end on a text ("^(a|aa)+$" on sixty "a" and a "!"
     * takes some 10^12 ways) fails its match there instead, in well under a millisecond;
     * ordinary patterns take a few hundred steps. A search through a long text tries many
     * places: that it ends with the draw it is part of is SkrEvaluationBudget's.
     */
    static int maxRegexpSteps() { return 100000; }
    //! The most memory one try may take for its backtracking, in kibibytes.
    static int maxRegexpHeap() { return 64 * 1024; }

    /**
     * The regular expression \a pattern as expressions and search strings match it: each
     * try bounded by maxRegexpSteps() and maxRegexpHeap(), so that a match that would run
     * past them fails (RanOut) instead of holding the draw, and a search that a draw's budget
     * stops ends (Stopped). A pattern that sets limits of its own ("(*LIMIT_MATCH=...)" at its
     * start) is refused: an invalid expression, with the reason in \a error, as is a pattern
     * that is no valid one.
     */
    static SkrExpressionRegexp regexp( const QString &pattern, QString *error = nullptr );
    /**
     * The evaluation error of a match of \a pattern that ended as \a outcome (RanOut: past
     * its bounds; Stopped: the draw's budget); empty for a match or none.
     */
    static QString regexpFailure( SkrExpressionRegexp::Outcome outcome, const QString &pattern );

    /**
     * Whether an operation on \a value is to stop before it starts: \a value is a long text
     * (where operations take long) and the evaluation is to stop (SkrEvaluationBudget).
     */
    static bool stopsAt( const QVariant &value )
    {
      // (the type as the variant holds it: this is looked at for every operand)
      return value.data_ptr().type == QMetaType::QString
             && SkrEvaluationBudget::spentFor( reinterpret_cast<const QString *>( value.constData() )->size() );
    }

    //! The variant of integer \a i: an int when it fits, a 64-bit integer otherwise.
    static inline QVariant integer( qlonglong i )
    {
      if ( i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max() )
        return QVariant( static_cast<int>( i ) );
      return QVariant( i );
    }

    //! A truth value: the integer 1 or 0.
    static inline QVariant boolean( bool b ) { return QVariant( b ? 1 : 0 ); }

    //! Reports \a message to \a parent when there is one and it has no error yet.
    static void setError( SkrExpression *parent, const QString &message );

    //! Whether \a parent (may be null) has an evaluation error.
    static inline bool failed( SkrExpression *parent ) { return parent && parent->hasEvalError(); }

    //! The shortest text of \a d that reads back to the same real (C locale).
    static QString realText( double d );
};

#endif // SKREXPRESSIONVALUES_H
