#include "skrvalueconversion.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>
#include <QTime>

#include <cpl_error.h>
#include <cpl_string.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// file-local helpers in a namespace of their own: the library compiles its sources in batches
namespace SkrValueConversionDetail
{
  QString tr( const char *text )
  {
    return QCoreApplication::translate( "SkrValueConversion", text );
  }

  //! A value as a short text for messages.
  QString shown( const QVariant &value )
  {
    QString text;
    if ( value.userType() == QMetaType::QString )
    {
      text = value.toString();
      if ( text.size() > 40 )
        text = text.left( 37 ) + QStringLiteral( "..." );
      return QStringLiteral( "'%1'" ).arg( text );
    }
    if ( SkrValueConversion::toText( value, text ) )
      return text.size() > 40 ? text.left( 37 ) + QStringLiteral( "..." ) : text;
    // a day of a year ISO's text of four digits does not hold
    if ( value.userType() == QMetaType::QDate && value.toDate().isValid() )
      return value.toDate().toString( QStringLiteral( "yyyy-MM-dd" ) );
    if ( value.userType() == QMetaType::QDateTime && value.toDateTime().isValid() )
      return value.toDateTime().toString( QStringLiteral( "yyyy-MM-ddTHH:mm:ss" ) );
    return QStringLiteral( "a value of type %1" ).arg( QString::fromLatin1( value.typeName() ? value.typeName() : "?" ) );
  }

  QString typeText( const SkrField &field )
  {
    if ( !field.typeName().isEmpty() )
      return field.typeName();
    return QString::fromLatin1( QVariant::typeToName( static_cast<int>( field.type() ) ) );
  }

  bool isIntegerKind( int type )
  {
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong || type == QMetaType::ULongLong
           || type == QMetaType::Short || type == QMetaType::UShort || type == QMetaType::Long || type == QMetaType::ULong
           || type == QMetaType::Char || type == QMetaType::SChar || type == QMetaType::UChar;
  }

  bool isUnsignedKind( int type )
  {
    return type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::UShort || type == QMetaType::ULong
           || type == QMetaType::UChar;
  }

  bool isRealKind( int type )
  {
    return type == QMetaType::Double || type == QMetaType::Float;
  }

  /**
   * A whole number held by \a value (an integer, or a real or text holding one exactly):
   * its sign and magnitude. False when the value holds no whole number; \a huge tells a
   * text or real whose whole number is beyond 64 bits.
   */
  bool wholeNumber( const QVariant &value, bool &negative, quint64 &magnitude, bool &huge )
  {
    huge = false;
    const int type = value.userType();
    if ( type == QMetaType::Bool )
    {
      negative = false;
      magnitude = value.toBool() ? 1 : 0;
      return true;
    }
    if ( isIntegerKind( type ) )
    {
      if ( isUnsignedKind( type ) )
      {
        negative = false;
        magnitude = value.toULongLong();
      }
      else
      {
        const qint64 v = value.toLongLong();
        negative = v < 0;
        magnitude = negative ? quint64( 0 ) - static_cast<quint64>( v ) : static_cast<quint64>( v );
      }
      return true;
    }

    double d = 0;
    if ( isRealKind( type ) )
    {
      d = value.toDouble();
    }
    else if ( type == QMetaType::QString )
    {
      const QString text = value.toString().trimmed();
      bool ok = false;
      const qint64 v = text.toLongLong( &ok );
      if ( ok )
      {
        negative = v < 0;
        magnitude = negative ? quint64( 0 ) - static_cast<quint64>( v ) : static_cast<quint64>( v );
        return true;
      }
      const quint64 u = text.toULongLong( &ok );
      if ( ok && !text.startsWith( QLatin1Char( '-' ) ) )
      {
        negative = false;
        magnitude = u;
        return true;
      }
      static const QRegularExpression integerText( QStringLiteral( "^[+-]?[0-9]+$" ) );
      if ( integerText.match( text ).hasMatch() )
      {
        huge = true; // digits only, beyond 64 bits
        return false;
      }
      d = text.toDouble( &ok ); // "12.0", "1e3"
      if ( !ok )
        return false;
    }
    else
    {
      return false;
    }

    if ( !std::isfinite( d ) || d != std::floor( d ) )
      return false;
    if ( std::fabs( d ) >= 18446744073709551616.0 )
    {
      huge = true;
      return false;
    }
    negative = d < 0;
    magnitude = static_cast<quint64>( std::fabs( d ) );
    return true;
  }

  //! The exact decimal expansion of a double with \a decimals decimals, as the C library prints it.
  QByteArray fixedText( double d, int decimals )
  {
    // formatted once: a buffer that holds most numbers, a larger one for the others;
    // std::to_chars writes what printf's "%.*f" writes, at a fraction of its cost
    char buffer[64];
    const std::to_chars_result fast = std::to_chars( buffer, buffer + sizeof buffer, d, std::chars_format::fixed, decimals );
    if ( fast.ec == std::errc() )
      return QByteArray( buffer, static_cast<int>( fast.ptr - buffer ) );
    const int size = std::snprintf( buffer, sizeof buffer, "%.*f", decimals, d );
    if ( size < 0 )
      return QByteArray();
    if ( size < static_cast<int>( sizeof buffer ) )
      return QByteArray( buffer, size );
    QByteArray text( size + 1, '\0' );
    std::snprintf( text.data(), text.size(), "%.*f", decimals, d );
    text.chop( 1 );
    return text;
  }

  //! Whether a double read from an integer text (digits with an optional sign) is that integer exactly.
  bool doubleHoldsIntegerText( double d, QString text )
  {
    text = text.trimmed();
    bool negative = false;
    if ( text.startsWith( QLatin1Char( '+' ) ) || text.startsWith( QLatin1Char( '-' ) ) )
    {
      negative = text.startsWith( QLatin1Char( '-' ) );
      text.remove( 0, 1 );
    }
    int zeros = 0;
    while ( zeros < text.size() - 1 && text.at( zeros ) == QLatin1Char( '0' ) )
      ++zeros;
    text.remove( 0, zeros );
    if ( text == QLatin1String( "0" ) )
      return d == 0;
    if ( ( d < 0 ) != negative )
      return false;
    return QString::fromLatin1( fixedText( std::fabs( d ), 0 ) ) == text;
  }

  //! Whether two doubles agree in their first fifteen significant digits (all a double surely holds).
  bool sameDigits( double a, double b )
  {
    if ( a == b )
      return true;
    char x[32];
    char y[32];
    std::snprintf( x, sizeof( x ), "%.14e", a );
    std::snprintf( y, sizeof( y ), "%.14e", b );
    return qstrcmp( x, y ) == 0;
  }

  /**
   * Whether rounding \a d to the \a text a fixed number of decimals makes of it keeps it:
   * equal, or different only beyond the fifteen significant digits every double holds.
   */
  bool keptByDecimals( double d, const QByteArray &text )
  {
    // (the text fixedText() writes is read as strtod() reads it, rounded the same, at a
    // fraction of its cost; anything else goes to strtod())
    double read = 0;
    const std::from_chars_result fast = std::from_chars( text.constData(), text.constData() + text.size(), read );
    if ( fast.ec != std::errc() || fast.ptr != text.constData() + text.size() )
      read = std::strtod( text.constData(), nullptr );
    return sameDigits( d, read );
  }

  /**
   * The characters OGR's text of a field's value holds at most (the buffer it formats a number
   * into): a real written with a field's decimals is cut after them.
   */
  constexpr int OGR_VALUE_TEXT = 79;

  bool checkNonFinite( double d, const SkrValueConversion::Storage &storage, QString &reason )
  {
    if ( std::isnan( d ) && !storage.nan )
    {
      reason = tr( "NaN cannot be stored in this data source" );
      return false;
    }
    if ( std::isinf( d ) && !storage.infinities )
    {
      reason = tr( "infinite numbers cannot be stored in this data source" );
      return false;
    }
    return true;
  }

  //! Whether \a d, a number for a decimal field, keeps its sign in \a storage (a zero may lose it); false with the reason.
  bool checkSign( double d, const SkrValueConversion::Storage &storage, QString &reason )
  {
    if ( d != 0 || !std::signbit( d ) || storage.negativeZero )
      return true;
    reason = tr( "-0 cannot be stored in this data source: it keeps zero without its sign" );
    return false;
  }

  //! Whether \a year is one of the years of the dates \a storage keeps; false with the reason, which names \a value.
  bool checkYear( int year, const QVariant &value, const SkrValueConversion::Storage &storage, QString &reason )
  {
    if ( year >= storage.firstYear && year <= storage.lastYear )
      return true;
    reason = tr( "%1 is of the year %2: this data source keeps dates of the years %3 to %4 only" )
             .arg( shown( value ) ).arg( year ).arg( storage.firstYear ).arg( storage.lastYear );
    return false;
  }

  //! Width and precision of a decimal number, as the storage writes it.
  bool checkRealWidth( double d, const SkrField &field, const SkrValueConversion::Storage &storage, QString &reason )
  {
    typedef SkrValueConversion::Storage Storage;
    if ( storage.realWidth == Storage::RealUnbounded || field.length() <= 0 || !std::isfinite( d ) )
      return true;
    const int precision = std::max( 0, field.precision() );

    if ( storage.realWidth == Storage::RealDigits )
    {
      // numeric(length, precision)
      const QByteArray text = fixedText( std::fabs( d ), precision );
      const int point = text.indexOf( '.' );
      QByteArray whole = point < 0 ? text : text.left( point );
      while ( whole.startsWith( '0' ) )
        whole.remove( 0, 1 );
      if ( whole.size() > field.length() - precision )
      {
        reason = tr( "%1 has more than the %2 digits before the point the field has" ).arg( shown( d ) ).arg( field.length() - precision );
        return false;
      }
      if ( !keptByDecimals( std::fabs( d ), text ) )
      {
        reason = tr( "%1 has more decimals than the field's %2" ).arg( shown( d ) ).arg( precision );
        return false;
      }
      return true;
    }

    if ( d == std::floor( d ) && std::fabs( d ) < 1e15 )
    {
      // a whole number: its digits, the point and zeros; what a cut leaves of it keeps it
      int whole = d < 0 ? 2 : 1;
      for ( double rest = std::fabs( d ); rest >= 10; rest = std::floor( rest / 10 ) )
        ++whole;
      const int length = whole + ( precision > 0 ? precision + 1 : 0 );
      if ( length <= field.length() || storage.realWidth == Storage::RealDecimals || ( storage.realWidth == Storage::RealCut && whole <= field.length() ) )
        return true;
    }

    QByteArray text = fixedText( d, precision );
    const int needed = text.size();
    if ( storage.realWidth == Storage::RealDecimals && text.size() > OGR_VALUE_TEXT )
    {
      // OGR's text of the value keeps its first characters only
      const int point = text.indexOf( '.' );
      if ( ( point < 0 ? text.size() : point ) > OGR_VALUE_TEXT )
      {
        reason = tr( "%1 needs %2 characters before its decimals; GDAL writes the text of a number of this format in %3 at most" )
                 .arg( shown( d ) ).arg( point < 0 ? text.size() : point ).arg( OGR_VALUE_TEXT );
        return false;
      }
      text.truncate( OGR_VALUE_TEXT );
      if ( !keptByDecimals( d, text ) )
      {
        reason = tr( "%1 needs %2 characters with the field's %3 decimals; GDAL writes the text of a number of this format in %4 at most: it would be cut to %5" )
                 .arg( shown( d ) ).arg( needed ).arg( precision ).arg( OGR_VALUE_TEXT ).arg( QString::fromLatin1( text ) );
        return false;
      }
      return true;
    }
    if ( text.size() > field.length() )
    {
      if ( storage.realWidth == Storage::RealBounded )
      {
        reason = tr( "%1 needs %2 characters with %3 decimals; the field has %4" )
                 .arg( shown( d ) ).arg( text.size() ).arg( precision ).arg( field.length() );
        return false;
      }
      if ( storage.realWidth == Storage::RealCut )
      {
        // what the format keeps: the first length characters
        const int point = text.indexOf( '.' );
        const int wholeLength = point < 0 ? text.size() : point;
        if ( wholeLength > field.length() )
        {
          reason = tr( "%1 needs %2 characters before its decimals; the field has %3" )
                   .arg( shown( d ) ).arg( wholeLength ).arg( field.length() );
          return false;
        }
        text.truncate( field.length() );
      }
    }
    if ( !keptByDecimals( d, text ) )
    {
      // cut to the field's width, it would lose decimals the field's precision has room for
      if ( needed > field.length() )
        reason = tr( "%1 needs %2 characters with the field's %3 decimals, more than the width of the field (%4): it would be cut to %5" )
                 .arg( shown( d ) ).arg( needed ).arg( precision ).arg( field.length() ).arg( QString::fromLatin1( text ) );
      else
        reason = tr( "%1 has more decimals than the field (width %2, %3 decimals) keeps" ).arg( shown( d ) ).arg( field.length() ).arg( precision );
      return false;
    }
    return true;
  }

  //! Whether the digits the storage writes a real with (when it writes it as text) hold \a d.
  bool checkRealDigits( double d, const SkrField &field, const SkrValueConversion::Storage &storage, QString &reason )
  {
    if ( storage.realDigits <= 0 || field.length() > 0 || !std::isfinite( d ) )
      return true;
    char text[40];
    std::snprintf( text, sizeof( text ), "%.*g", std::min( storage.realDigits, 17 ), d );
    const double written = std::strtod( text, nullptr );
    if ( written == d )
      return true;
    reason = tr( "%1 would be stored as %2: GDAL writes a real to this database with %3 significant digits "
                 "(the database's own provider stores it exactly)" ).arg( shown( d ), shown( written ) ).arg( storage.realDigits );
    return false;
  }

  bool checkTextWidth( const QString &text, const SkrField &field, const SkrValueConversion::Storage &storage, QString &reason )
  {
    typedef SkrValueConversion::Storage Storage;
    if ( !storage.nulCharacters && text.contains( QChar( 0 ) ) )
    {
      reason = tr( "the text holds a NUL character, which this data source cannot store" );
      return false;
    }
    // the encoded length only where a bound asks for it
    int bytes = -1;
    const bool counted = storage.maxTextBytes > 0 || ( field.length() > 0 && storage.textWidth == Storage::TextDeclaredBytes );
    if ( !SkrValueConversion::textSurvives( text, storage, &reason, counted ? &bytes : nullptr ) )
      return false;
    if ( storage.maxTextBytes > 0 && bytes > storage.maxTextBytes )
    {
      reason = tr( "the text takes %1 bytes; this format holds at most %2" ).arg( bytes ).arg( storage.maxTextBytes );
      return false;
    }
    if ( field.length() <= 0 || storage.textWidth == Storage::TextUnbounded )
      return true;
    if ( storage.textWidth == Storage::TextDeclaredBytes )
    {
      if ( bytes > field.length() )
      {
        reason = tr( "the text takes %1 bytes; the field holds %2" ).arg( bytes ).arg( field.length() );
        return false;
      }
      return true;
    }
    // no more characters than UTF-16 units: counted only for a text of more units than the field holds
    const int characters = text.size() <= field.length() ? text.size() : text.toUcs4().size();
    if ( characters > field.length() )
    {
      reason = tr( "the text is %1 characters long; the field holds %2" ).arg( characters ).arg( field.length() );
      return false;
    }
    return true;
  }

  bool convertWhole( const QVariant &value, const SkrField &field, QVariant &converted, QString &reason,
                     const SkrValueConversion::Storage &storage )
  {
    bool negative = false;
    quint64 magnitude = 0;
    bool huge = false;
    const int source = value.userType();
    if ( !( source == QMetaType::Bool || isIntegerKind( source ) || isRealKind( source ) || source == QMetaType::QString ) )
    {
      reason = tr( "%1 is not a whole number" ).arg( shown( value ) );
      return false;
    }
    if ( !wholeNumber( value, negative, magnitude, huge ) )
    {
      if ( huge )
        reason = tr( "%1 is beyond the range of the field's type %2" ).arg( shown( value ), typeText( field ) );
      else
        reason = tr( "%1 is not a whole number" ).arg( shown( value ) );
      return false;
    }

    quint64 maxPositive = 0;
    quint64 maxNegative = 0;
    switch ( field.type() )
    {
      case QVariant::Int:
        maxPositive = static_cast<quint64>( std::numeric_limits<int>::max() );
        maxNegative = static_cast<quint64>( std::numeric_limits<int>::max() ) + 1;
        break;
      case QVariant::UInt:
        maxPositive = std::numeric_limits<uint>::max();
        break;
      case QVariant::LongLong:
        maxPositive = static_cast<quint64>( std::numeric_limits<qint64>::max() );
        maxNegative = static_cast<quint64>( std::numeric_limits<qint64>::max() ) + 1;
        break;
      default: // ULongLong
        maxPositive = std::numeric_limits<quint64>::max();
        break;
    }
    if ( ( negative && magnitude > maxNegative ) || ( !negative && magnitude > maxPositive ) )
    {
      reason = tr( "%1 is beyond the range of the field's type %2" ).arg( shown( value ), typeText( field ) );
      return false;
    }
    if ( storage.wholeOf16Bits && ( ( negative && magnitude > 32768 ) || ( !negative && magnitude > 32767 ) ) )
    {
      reason = tr( "%1 is beyond the range of a 16-bit whole number" ).arg( shown( value ) );
      return false;
    }

    if ( storage.maxWholeWidth > 0 )
    {
      int width = negative ? 2 : 1;
      for ( quint64 rest = magnitude; rest >= 10; rest /= 10 )
        ++width;
      if ( width > storage.maxWholeWidth )
      {
        reason = tr( "%1 takes %2 characters; this format reads whole numbers of more than %3 as decimal numbers" )
                 .arg( shown( value ) ).arg( width ).arg( storage.maxWholeWidth );
        return false;
      }
    }

    const qint64 signedValue = negative ? static_cast<qint64>( quint64( 0 ) - magnitude ) : static_cast<qint64>( magnitude );
    switch ( field.type() )
    {
      case QVariant::Int:
        converted = QVariant( static_cast<int>( signedValue ) );
        break;
      case QVariant::UInt:
        converted = QVariant( static_cast<uint>( magnitude ) );
        break;
      case QVariant::LongLong:
        converted = QVariant( static_cast<qlonglong>( signedValue ) );
        break;
      default:
        converted = QVariant( static_cast<qulonglong>( magnitude ) );
        break;
    }

    return true;
  }

  bool convertReal( const QVariant &value, const SkrField &field, QVariant &converted, QString &reason,
                    const SkrValueConversion::Storage &storage )
  {
    const int source = value.userType();
    double d = 0;
    if ( isRealKind( source ) )
    {
      d = value.toDouble();
    }
    else if ( source == QMetaType::Bool )
    {
      d = value.toBool() ? 1 : 0;
    }
    else if ( isIntegerKind( source ) )
    {
      if ( isUnsignedKind( source ) )
      {
        const quint64 v = value.toULongLong();
        d = static_cast<double>( v );
        if ( d >= 18446744073709551616.0 || static_cast<quint64>( d ) != v )
        {
          reason = tr( "%1 cannot be held exactly by a decimal number" ).arg( shown( value ) );
          return false;
        }
      }
      else
      {
        const qint64 v = value.toLongLong();
        d = static_cast<double>( v );
        if ( d >= 9223372036854775808.0 || static_cast<qint64>( d ) != v )
        {
          reason = tr( "%1 cannot be held exactly by a decimal number" ).arg( shown( value ) );
          return false;
        }
      }
    }
    else if ( source == QMetaType::QString )
    {
      const QString text = value.toString().trimmed();
      bool ok = false;
      d = text.toDouble( &ok );
      if ( !ok )
      {
        reason = tr( "%1 is not a number" ).arg( shown( value ) );
        return false;
      }
      static const QRegularExpression integerText( QStringLiteral( "^[+-]?[0-9]+$" ) );
      if ( integerText.match( text ).hasMatch() && !doubleHoldsIntegerText( d, text ) )
      {
        reason = tr( "%1 cannot be held exactly by a decimal number" ).arg( shown( value ) );
        return false;
      }
    }
    else
    {
      reason = tr( "%1 is not a number" ).arg( shown( value ) );
      return false;
    }

    if ( !checkNonFinite( d, storage, reason ) || !checkSign( d, storage, reason ) || !checkRealWidth( d, field, storage, reason )
         || !checkRealDigits( d, field, storage, reason ) )
      return false;
    converted = QVariant( d );
    return true;
  }

  bool convertBool( const QVariant &value, QVariant &converted, QString &reason )
  {
    const int source = value.userType();
    if ( source == QMetaType::Bool )
    {
      converted = QVariant( value.toBool() );
      return true;
    }
    if ( isIntegerKind( source ) || isRealKind( source ) )
    {
      const double d = value.toDouble();
      if ( d == 0 || d == 1 )
      {
        converted = QVariant( d == 1 );
        return true;
      }
    }
    else if ( source == QMetaType::QString )
    {
      const QString text = value.toString().trimmed().toLower();
      if ( text == QLatin1String( "true" ) || text == QLatin1String( "1" ) )
      {
        converted = QVariant( true );
        return true;
      }
      if ( text == QLatin1String( "false" ) || text == QLatin1String( "0" ) )
      {
        converted = QVariant( false );
        return true;
      }
    }
    reason = tr( "%1 is not a boolean" ).arg( shown( value ) );
    return false;
  }

  /**
   * The value the ISO text \a text gives a field of \a target (Date, Time or DateTime); an
   * invalid variant when the text is of none of the forms below, or says more than the field
   * keeps. Qt's reading of ISO texts passes over what follows a date ("2020-01-02T13:45" reads
   * as the date), a zone after a time and a zone followed by anything else, and rounds a
   * fraction of a second to the millisecond: only these forms are read, and a fraction finer
   * than a millisecond only with zeros beyond it.
   * - a date: YYYY-MM-DD (or with slashes, as OGR writes it); for a date field also a date and
   *   time at midnight, as a date-time value is taken;
   * - a time: hh:mm, hh:mm:ss, hh:mm:ss.fff (no zone: a time field keeps none);
   * - a date and time: a date alone (midnight), or a date, "T" or a blank, a time and a zone
   *   ("Z", +hh, +hhmm, +hh:mm) or none.
   */
  QVariant fromIsoText( const QString &text, QVariant::Type target )
  {
    static const QString sDate = QStringLiteral( "[0-9]{4}([-/])[0-9]{2}\\1[0-9]{2}" );
    static const QString sTime = QStringLiteral( "[0-9]{2}:[0-9]{2}(?::[0-9]{2}(?:[.,]([0-9]+))?)?" );
    static const QRegularExpression sDateText( QStringLiteral( "^%1$" ).arg( sDate ) );
    static const QRegularExpression sTimeText( QStringLiteral( "^%1$" ).arg( sTime ) );
    static const QRegularExpression sDateTimeText( QStringLiteral( "^%1(?:[T ]%2(?:Z|[+-][0-9]{2}(?::?[0-9]{2})?)?)?$" ).arg( sDate, sTime ) );
    const QRegularExpressionMatch time = ( target == QVariant::Time ? sTimeText : sDateTimeText ).match( text );
    if ( target == QVariant::Date && sDateText.match( text ).hasMatch() )
      return QDate::fromString( text, Qt::ISODate );
    if ( !time.hasMatch() )
      return QVariant();
    // what a millisecond does not hold
    const QString fraction = time.captured( target == QVariant::Time ? 1 : 2 );
    for ( int i = 3; i < fraction.size(); ++i )
    {
      if ( fraction.at( i ) != QLatin1Char( '0' ) )
        return QVariant();
    }
    if ( target == QVariant::Time )
      return QTime::fromString( text, Qt::ISODateWithMs );
    const QDateTime dateTime = QDateTime::fromString( text, Qt::ISODateWithMs );
    if ( target == QVariant::DateTime )
      return dateTime;
    return dateTime.isValid() && dateTime.time() == QTime( 0, 0 ) ? QVariant( dateTime.date() ) : QVariant();
  }

  bool convertDateOrTime( const QVariant &value, QVariant::Type target, QVariant &converted, QString &reason, const SkrValueConversion::Storage &storage )
  {
    const int source = value.userType();
    const QVariant fromText = source == QMetaType::QString ? fromIsoText( value.toString().trimmed(), target ) : QVariant();
    if ( target == QVariant::Date )
    {
      QDate date;
      if ( source == QMetaType::QDate )
        date = value.toDate();
      else if ( source == QMetaType::QDateTime && value.toDateTime().time() == QTime( 0, 0 ) )
        date = value.toDateTime().date();
      else if ( source == QMetaType::QString )
        date = fromText.toDate();
      if ( !date.isValid() )
      {
        reason = source == QMetaType::QDateTime ? tr( "%1 has a time a date field cannot hold" ).arg( shown( value ) )
                 : tr( "%1 is not a date" ).arg( shown( value ) );
        return false;
      }
      if ( !checkYear( date.year(), value, storage, reason ) )
        return false;
      converted = QVariant( date );
      return true;
    }
    if ( target == QVariant::Time )
    {
      QTime time;
      if ( source == QMetaType::QTime )
        time = value.toTime();
      else if ( source == QMetaType::QString )
        time = fromText.toTime();
      if ( !time.isValid() )
      {
        reason = tr( "%1 is not a time" ).arg( shown( value ) );
        return false;
      }
      converted = QVariant( time );
      return true;
    }

    QDateTime dateTime;
    if ( source == QMetaType::QDateTime )
      dateTime = value.toDateTime();
    else if ( source == QMetaType::QDate && value.toDate().isValid() )
      dateTime = QDateTime( value.toDate(), QTime( 0, 0 ) );
    else if ( source == QMetaType::QString )
      dateTime = fromText.toDateTime();
    if ( !dateTime.isValid() )
    {
      reason = tr( "%1 is not a date and time" ).arg( shown( value ) );
      return false;
    }
    if ( !checkYear( dateTime.date().year(), value, storage, reason ) )
      return false;
    if ( dateTime.timeSpec() != Qt::LocalTime && !storage.timeZones )
    {
      reason = tr( "%1 has a time zone, which the format does not keep: it would be read as %2 of any zone (give it as a local time, "
                   "or write the field as text)" ).arg( dateTime.toString( Qt::ISODateWithMs ), dateTime.toString( QStringLiteral( "yyyy-MM-dd HH:mm:ss.zzz" ) ) );
      return false;
    }
    if ( dateTime.timeSpec() == Qt::LocalTime && storage.localTimesWithOffset )
      dateTime = QDateTime( dateTime.date(), dateTime.time(), Qt::OffsetFromUTC, dateTime.offsetFromUtc() );
    converted = QVariant( dateTime );
    return true;
  }

  //! Cache of the encodings whose plain ASCII texts survive (GDAL's recoding by iconv name).
  struct AsciiCache
  {
    QMutex mutex;
    QHash<QString, bool> survives;
  };

  AsciiCache &asciiCache()
  {
    static AsciiCache cache;
    return cache;
  }

  //! \a utf8 recoded by GDAL from \a from to \a to, with GDAL's warnings kept quiet.
  QByteArray recoded( const QByteArray &utf8, const char *from, const char *to )
  {
    CPLPushErrorHandler( CPLQuietErrorHandler );
    char *out = CPLRecode( utf8.constData(), from, to );
    CPLPopErrorHandler();
    QByteArray result( out ? out : "" );
    CPLFree( out );
    return result;
  }

  //! Texts that plain ASCII must survive: letters at the end catch encoders that hold the last character back.
  const QStringList &asciiProbes()
  {
    static const QStringList probes { QStringLiteral( "name" ), QStringLiteral( "Field_1" ),
                                      QStringLiteral( "0123456789 +-.,;:()/ abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ" ) };
    return probes;
  }

  bool isAscii( const QString &text )
  {
    for ( const QChar c : text )
    {
      if ( c.unicode() >= 0x80 || c.unicode() == 0 )
        return false;
    }
    return true;
  }

  //! The bytes \a text (valid UTF-16) takes in UTF-8, counted without making them.
  int utf8Size( const QString &text )
  {
    int size = 0;
    const int length = text.size();
    const QChar *chars = text.constData();
    for ( int i = 0; i < length; ++i )
    {
      const ushort unit = chars[i].unicode();
      if ( unit < 0x80 )
        size += 1;
      else if ( unit < 0x800 )
        size += 2;
      else if ( QChar::isHighSurrogate( unit ) && i + 1 < length && QChar::isLowSurrogate( chars[i + 1].unicode() ) )
      {
        size += 4;
        ++i;
      }
      else
        size += 3;
    }
    return size;
  }

  bool recodingSurvives( const QString &text, const QString &encoding, int *bytes )
  {
    const QByteArray utf8 = text.toUtf8();
    const QByteArray name = encoding.toLatin1();
    const QByteArray out = recoded( utf8, CPL_ENC_UTF8, name.constData() );
    if ( bytes )
      *bytes = out.size();
    return recoded( out, name.constData(), CPL_ENC_UTF8 ) == utf8;
  }

  bool codecSurvives( const QString &text, QTextCodec *codec, QByteArray *bytes )
  {
    QTextCodec::ConverterState state( QTextCodec::IgnoreHeader );
    const QByteArray out = codec->fromUnicode( text.constData(), text.size(), &state );
    if ( bytes )
      *bytes = out;
    if ( state.invalidChars > 0 )
      return false;
    QTextCodec::ConverterState back( QTextCodec::IgnoreHeader );
    return codec->toUnicode( out.constData(), out.size(), &back ) == text && back.invalidChars == 0;
  }
}

bool SkrValueConversion::toText( const QVariant &value, QString &text )
{
  using namespace SkrValueConversionDetail;
  const int type = value.userType();
  if ( type == QMetaType::QString )
  {
    text = value.toString();
    return true;
  }
  if ( isIntegerKind( type ) && type != QMetaType::Char && type != QMetaType::SChar && type != QMetaType::UChar )
  {
    text = isUnsignedKind( type ) ? QString::number( value.toULongLong() ) : QString::number( value.toLongLong() );
    return true;
  }
  switch ( type )
  {
    case QMetaType::Double:
    case QMetaType::Float:
    {
      const double d = value.toDouble();
      if ( std::isnan( d ) )
        text = QStringLiteral( "NaN" );
      else if ( std::isinf( d ) )
        text = d > 0 ? QStringLiteral( "inf" ) : QStringLiteral( "-inf" );
      else if ( d == 0 && std::signbit( d ) )
        text = QStringLiteral( "-0" ); // (the locale's text of it has no sign)
      else
        text = QString::number( d, 'g', QLocale::FloatingPointShortest );
      return true;
    }
    case QMetaType::Bool:
      text = value.toBool() ? QStringLiteral( "true" ) : QStringLiteral( "false" );
      return true;
    case QMetaType::QChar:
      text = QString( value.toChar() );
      return true;
    case QMetaType::QDate:
      // none for a year ISO's text of four digits does not hold
      if ( !value.toDate().isValid() )
        return false;
      text = value.toDate().toString( Qt::ISODate );
      return !text.isEmpty();
    case QMetaType::QTime:
    {
      const QTime t = value.toTime();
      if ( !t.isValid() )
        return false;
      text = t.toString( t.msec() ? Qt::ISODateWithMs : Qt::ISODate );
      return true;
    }
    case QMetaType::QDateTime:
    {
      const QDateTime dt = value.toDateTime();
      if ( !dt.isValid() )
        return false;
      text = dt.toString( dt.time().msec() ? Qt::ISODateWithMs : Qt::ISODate );
      return !text.isEmpty();
    }
    case QMetaType::QStringList:
      text = value.toStringList().join( QLatin1Char( ',' ) );
      return true;
    default:
      return false;
  }
}

bool SkrValueConversion::convert( const QVariant &value, const SkrField &field, QVariant &converted, QString &reason, const Storage &storage )
{
  using namespace SkrValueConversionDetail;
  const QVariant::Type target = field.type();
  if ( !value.isValid() || value.isNull() )
  {
    converted = QVariant( target );
    return true;
  }

  // a value of the field's own kind that nothing of the field or the storage bounds: what the
  // conversions below make of it is the value itself, which is taken as it is
  if ( keptAsIs( value, field, storage ) )
  {
    converted = value;
    return true;
  }
  if ( target == QVariant::String && value.userType() == QMetaType::QString )
  {
    // a text: as it is, where its field and its storage hold it
    if ( !checkTextWidth( *static_cast<const QString *>( value.constData() ), field, storage, reason ) )
      return false;
    converted = value;
    return true;
  }

  QVariant result;
  switch ( target )
  {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
      if ( !convertWhole( value, field, result, reason, storage ) )
        return false;
      break;

    case QVariant::Double:
      if ( !convertReal( value, field, result, reason, storage ) )
        return false;
      break;

    case QVariant::String:
    {
      QString text;
      if ( value.userType() == QMetaType::QByteArray )
      {
        reason = tr( "binary data is not text" );
        return false;
      }
      if ( !toText( value, text ) )
      {
        reason = tr( "%1 cannot be stored as text" ).arg( shown( value ) );
        return false;
      }
      if ( isRealKind( value.userType() ) && !checkNonFinite( value.toDouble(), storage, reason ) )
        return false;
      if ( !checkTextWidth( text, field, storage, reason ) )
        return false;
      result = QVariant( text );
      break;
    }

    case QVariant::Bool:
      if ( !convertBool( value, result, reason ) )
        return false;
      break;

    case QVariant::Date:
    case QVariant::Time:
    case QVariant::DateTime:
      if ( !convertDateOrTime( value, target, result, reason, storage ) )
        return false;
      break;

    case QVariant::ByteArray:
      if ( value.userType() != QMetaType::QByteArray )
      {
        reason = tr( "%1 is not binary data" ).arg( shown( value ) );
        return false;
      }
      result = value;
      break;

    case QVariant::Invalid:
      // a field of a kind the source does not say: the value as it is
      if ( value.userType() >= QMetaType::User )
      {
        reason = tr( "%1 cannot be stored" ).arg( shown( value ) );
        return false;
      }
      result = value;
      break;

    default:
    {
      if ( value.userType() == static_cast<int>( target ) )
      {
        result = value;
        break;
      }
      QVariant v = value;
      if ( value.userType() >= QMetaType::User || !v.convert( static_cast<int>( target ) ) )
      {
        reason = tr( "%1 cannot be stored in a field of type %2" ).arg( shown( value ), typeText( field ) );
        return false;
      }
      result = v;
      break;
    }
  }

  converted = std::move( result );
  return true;
}

bool SkrValueConversion::keptAsIs( const QVariant &value, const SkrField &field, const Storage &storage )
{
  // each as its conversion below keeps it: a whole number in the range of its own kind, a
  // finite decimal number in a field of no width, a valid date
  const int source = value.userType();
  switch ( field.type() )
  {
    case QVariant::Int:
      return source == QMetaType::Int && !storage.wholeOf16Bits && storage.maxWholeWidth <= 0;
    case QVariant::LongLong:
      return source == QMetaType::LongLong && !storage.wholeOf16Bits && storage.maxWholeWidth <= 0;
    case QVariant::Double:
    {
      if ( source != QMetaType::Double )
        return false;
      const double d = *static_cast<const double *>( value.constData() );
      return std::isfinite( d ) && field.length() <= 0 && storage.realDigits <= 0 && ( storage.negativeZero || d != 0 || !std::signbit( d ) );
    }
    case QVariant::Date:
    {
      if ( source != QMetaType::QDate )
        return false;
      const QDate *date = static_cast<const QDate *>( value.constData() );
      return date->isValid() && date->year() >= storage.firstYear && date->year() <= storage.lastYear;
    }
    default:
      return false;
  }
}

bool SkrValueConversion::convert( const QVariant &value, const SkrField &field, QVariant &converted, QString &reason )
{
  return convert( value, field, converted, reason, Storage() );
}

bool SkrValueConversion::textSurvives( const QString &text, const Storage &storage, QString *reason, int *bytes )
{
  using namespace SkrValueConversionDetail;
  if ( !storage.recoding.isEmpty() || ( storage.codec && storage.codec->mibEnum() != 106 ) ) // 106: UTF-8
  {
    if ( !encodingWrites( storage, reason ) )
      return false;
  }

  if ( !storage.recoding.isEmpty() )
  {
    if ( isAscii( text ) )
    {
      if ( bytes )
        *bytes = text.size();
      return true;
    }
    if ( recodingSurvives( text, storage.recoding, bytes ) )
      return true;
    if ( reason )
      *reason = tr( "the text does not survive the encoding %1" ).arg( storage.recoding );
    return false;
  }

  if ( storage.codec && storage.codec->mibEnum() != 106 )
  {
    QByteArray out;
    if ( codecSurvives( text, storage.codec, &out ) )
    {
      if ( bytes )
        *bytes = out.size();
      return true;
    }
    if ( reason )
      *reason = tr( "the text does not survive the encoding %1" ).arg( QString::fromLatin1( storage.codec->name() ) );
    return false;
  }

  if ( !text.isValidUtf16() )
  {
    if ( reason )
      *reason = tr( "the text holds a lone surrogate, which UTF-8 cannot hold" );
    return false;
  }
  if ( bytes )
    *bytes = utf8Size( text );
  return true;
}

bool SkrValueConversion::encodingWrites( const Storage &storage, QString *reason )
{
  using namespace SkrValueConversionDetail;
  QString name;
  if ( !storage.recoding.isEmpty() )
    name = storage.recoding;
  else if ( storage.codec && storage.codec->mibEnum() != 106 )
    name = QString::fromLatin1( storage.codec->name() );
  else
    return true;

  AsciiCache &cache = asciiCache();
  const QString key = QStringLiteral( "%1|%2|%3" ).arg( storage.recoding.isEmpty() ? QStringLiteral( "codec" ) : QStringLiteral( "gdal" ), name )
                      .arg( storage.asciiBytes ? 1 : 0 );
  bool ok = true;
  {
    QMutexLocker locker( &cache.mutex );
    auto it = cache.survives.constFind( key );
    if ( it != cache.survives.constEnd() )
    {
      ok = it.value();
    }
    else
    {
      const QByteArray encoding = name.toLatin1();
      for ( const QString &probe : asciiProbes() )
      {
        const QByteArray utf8 = probe.toUtf8();
        if ( !storage.recoding.isEmpty() )
        {
          const QByteArray out = recoded( utf8, CPL_ENC_UTF8, encoding.constData() );
          if ( ( storage.asciiBytes && out != utf8 ) || recoded( out, encoding.constData(), CPL_ENC_UTF8 ) != utf8 )
            ok = false;
        }
        else
        {
          QByteArray out;
          if ( !codecSurvives( probe, storage.codec, &out ) || ( storage.asciiBytes && out != utf8 ) )
            ok = false;
        }
      }
      cache.survives.insert( key, ok );
    }
  }
  if ( !ok && reason )
  {
    *reason = storage.asciiBytes ? tr( "the encoding %1 cannot write this format: it does not write plain letters and digits as single bytes" ).arg( name )
              : tr( "the encoding %1 cannot write texts: plain letters and digits do not survive it" ).arg( name );
  }
  return ok;
}

bool SkrValueConversion::sameValue( const QVariant &written, const QVariant &stored )
{
  using namespace SkrValueConversionDetail;
  const bool writtenNull = !written.isValid() || written.isNull();
  const bool storedNull = !stored.isValid() || stored.isNull();
  if ( writtenNull || storedNull )
    return writtenNull == storedNull;

  const int a = written.userType();
  const int b = stored.userType();
  if ( isRealKind( a ) || isRealKind( b ) )
  {
    if ( !( isRealKind( a ) || isIntegerKind( a ) ) || !( isRealKind( b ) || isIntegerKind( b ) ) )
      return false;
    const double x = written.toDouble();
    const double y = stored.toDouble();
    if ( std::isnan( x ) || std::isnan( y ) )
      return std::isnan( x ) && std::isnan( y );
    // -0 is not 0: a zero comes back with its sign
    if ( x == 0 && y == 0 )
      return std::signbit( x ) == std::signbit( y );
    return sameDigits( x, y );
  }
  if ( ( isIntegerKind( a ) || a == QMetaType::Bool ) && ( isIntegerKind( b ) || b == QMetaType::Bool ) )
  {
    if ( isUnsignedKind( a ) != isUnsignedKind( b ) && ( written.toLongLong() < 0 || stored.toLongLong() < 0 ) )
      return false;
    return isUnsignedKind( a ) ? written.toULongLong() == stored.toULongLong() : written.toLongLong() == stored.toLongLong();
  }
  if ( a == QMetaType::QDateTime && b == QMetaType::QDateTime )
  {
    // the same instant; a time without zone may come back as that time of day (of no zone,
    // or said to be UTC's), but a time with a zone only as the instant it is
    const QDateTime x = written.toDateTime();
    const QDateTime y = stored.toDateTime();
    return x == y || ( x.timeSpec() == Qt::LocalTime && x.date() == y.date() && x.time() == y.time() );
  }
  if ( a != b )
    return false;
  return written == stored;
}

QString SkrValueConversion::refusal( SkrFeatureId fid, const QString &fieldName, const QString &reason )
{
  using namespace SkrValueConversionDetail;
  return tr( "Feature %1: the value of field %2 was refused: %3." ).arg( fid ).arg( fieldName, reason );
}
