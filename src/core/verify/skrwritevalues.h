#ifndef SKRWRITEVALUES_H
#define SKRWRITEVALUES_H

// The write verifier's own (SkrWriteVerifier): not exported, not installed, not in the Python module.

#include "skrgivenrecords.h"
#include "skrwriteformats.h"

#include "skrvalueconversion.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextCodec>
#include <QTime>
#include <QVariant>

#include <ogr_api.h>
#include <ogr_core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace SkrWriteVerifierDetail
{
  inline QString number( double value )
  {
    return QString::number( value, 'g', 17 );
  }

  //! The type and subtype of a field of the layer read back, looked up once for the layer.
  struct StoredKind
  {
    bool known = false;
    quint8 type = 0;
    quint8 subType = 0;
  };

  //! The kind of the field \a index of the layer \a defn read back (not known for none).
  inline StoredKind storedKindOf( OGRFeatureDefnH defn, int index )
  {
    StoredKind kind;
    OGRFieldDefnH field = defn && index >= 0 ? OGR_FD_GetFieldDefn( defn, index ) : nullptr;
    if ( field )
    {
      kind.known = true;
      kind.type = static_cast<quint8>( OGR_Fld_GetType( field ) );
      kind.subType = static_cast<quint8>( OGR_Fld_GetSubType( field ) );
    }
    return kind;
  }

  /**
   * Whether field \a index (one of its definition's fields) of the OGR feature \a feature
   * holds a value, neither unset nor NULL, as OGR_F_IsFieldSetAndNotNull() says, read on the
   * raw value, which \a raw is set to.
   */
  inline bool rawValueSet( OGRFeatureH feature, int index, const OGRField *&raw )
  {
    raw = OGR_F_GetRawFieldRef( feature, index );
    // OGR_RawField_IsUnset() and OGR_RawField_IsNull(), on the markers they read
    const bool marked = raw && raw->Set.nMarker2 == raw->Set.nMarker1 && raw->Set.nMarker3 == raw->Set.nMarker1
                        && ( raw->Set.nMarker1 == OGRUnsetMarker || raw->Set.nMarker1 == OGRNullMarker );
    return raw && !marked;
  }

  /**
   * Whether field \a index of the OGR feature \a feature read back, a field of the kind \a kind,
   * holds the very value \a view kept: of the same kind, null alike or with the same bytes.
   * Such a value reads as the same variant as the one given, which the value rule takes as the same.
   */
  inline bool sameAsKept( const ValueView &view, OGRFeatureH feature, int index, const StoredKind &kind )
  {
    if ( view.form != ValueForm::OgrNull && view.form != ValueForm::OgrSet )
      return false;
    if ( !kind.known || kind.type != view.type || kind.subType != view.subType )
      return false;
    const OGRField *raw = nullptr;
    const bool storedNull = !rawValueSet( feature, index, raw );
    if ( view.form == ValueForm::OgrNull || storedNull )
      return view.form == ValueForm::OgrNull && storedNull;
    auto sameBytes = [&view]( const void *bytes, size_t size )
    {
      return view.size == size && ( size == 0 || std::memcmp( bytes, view.data, size ) == 0 );
    };
    switch ( static_cast<OGRFieldType>( view.type ) )
    {
      case OFTInteger:
        return sameBytes( &raw->Integer, sizeof raw->Integer );
      case OFTInteger64:
        return sameBytes( &raw->Integer64, sizeof raw->Integer64 );
      case OFTReal:
        return !std::isnan( raw->Real ) && sameBytes( &raw->Real, sizeof raw->Real );
      case OFTDate:
      case OFTTime:
      case OFTDateTime:
      {
        if ( view.size != sizeof raw->Date )
          return false;
        decltype( raw->Date ) kept;
        std::memcpy( &kept, view.data, sizeof kept );
        return kept.Year == raw->Date.Year && kept.Month == raw->Date.Month && kept.Day == raw->Date.Day && kept.Hour == raw->Date.Hour
               && kept.Minute == raw->Date.Minute && kept.TZFlag == raw->Date.TZFlag && kept.Second == raw->Date.Second;
      }
      case OFTString:
        return raw->String && sameBytes( raw->String, std::strlen( raw->String ) + 1 );
      case OFTBinary:
        return raw->Binary.nCount >= 0 && sameBytes( raw->Binary.paData, static_cast<size_t>( raw->Binary.nCount ) );
      case OFTIntegerList:
        return raw->IntegerList.nCount >= 0 && sameBytes( raw->IntegerList.paList, raw->IntegerList.nCount * sizeof( int ) );
      case OFTInteger64List:
        return raw->Integer64List.nCount >= 0 && sameBytes( raw->Integer64List.paList, raw->Integer64List.nCount * sizeof( GIntBig ) );
      case OFTRealList:
        return raw->RealList.nCount >= 0 && sameBytes( raw->RealList.paList, raw->RealList.nCount * sizeof( double ) );
      case OFTStringList:
      {
        quint32 at = 0;
        for ( int i = 0; i < raw->StringList.nCount; ++i )
        {
          const char *item = raw->StringList.paList[i];
          const size_t size = std::strlen( item ) + 1;
          if ( at + size > view.size || std::memcmp( item, view.data + at, size ) != 0 )
            return false;
          at += static_cast<quint32>( size );
        }
        return at == view.size;
      }
      default:
        return false;
    }
  }

  /**
   * Whether the date kept as \a view reads back from the field \a index of \a feature, of the
   * kind \a kind, as that day's midnight, local or at UTC, in a format without a date type
   * (Reading::DateAsDateTime): sameInFormatForm()'s rule on the raw values, which spares
   * turning each into a local date and time (the system's time zone looked up for every value).
   */
  inline bool dateKeptAsMidnight( const ValueView &view, OGRFeatureH feature, int index, const StoredKind &kind )
  {
    if ( view.form != ValueForm::OgrSet || view.type != OFTDate || view.size != sizeof( OGRField::Date ) )
      return false;
    if ( !kind.known || kind.type != OFTDateTime || !OGR_F_IsFieldSetAndNotNull( feature, index ) )
      return false;
    const OGRField *raw = OGR_F_GetRawFieldRef( feature, index );
    decltype( raw->Date ) kept;
    std::memcpy( &kept, view.data, sizeof kept );
    // no offset but none (unknown, local) or UTC's: another one is another instant
    const bool atUtc = raw->Date.TZFlag <= 1 || raw->Date.TZFlag == 100;
    return atUtc && kept.Year == raw->Date.Year && kept.Month == raw->Date.Month && kept.Day == raw->Date.Day
           && raw->Date.Hour == 0 && raw->Date.Minute == 0 && raw->Date.Second == 0.0f;
  }

  /*
   * What a text format (CSV) reads back as text, compared on the bytes read: a value kept as
   * OGR's own (a whole number, a decimal number, a date) is the same when the text read back
   * is, in the form GDAL writes it, exactly that value. The value rule asks no more of it, so
   * such a value needs no variant of either side; any other text goes on to the value rule.
   */

  //! Whether \a codec (null: UTF-8) reads the characters of numbers and dates as they are.
  inline bool readsNumbersAsIs( QTextCodec *codec )
  {
    if ( !codec )
      return true;
    // codecs live as long as the program: the last one asked about is remembered
    static thread_local QTextCodec *sCodec = nullptr;
    static thread_local bool sAsIs = false;
    if ( codec != sCodec )
    {
      static const char sCharacters[] = "0123456789 -+.eE/:+0.5e+1";
      sAsIs = codec->toUnicode( sCharacters ) == QLatin1String( sCharacters );
      sCodec = codec;
    }
    return sAsIs;
  }

  //! Whether the text \a text is a whole number as GDAL writes one ("-12"), read into \a value.
  inline bool wholeText( const char *text, qint64 &value )
  {
    const char *digits = text[0] == '-' ? text + 1 : text;
    const char *at = digits;
    quint64 magnitude = 0;
    // up to 18 digits are read here (they do not overflow), more by the library
    for ( unsigned digit = static_cast<unsigned char>( *at ) - '0'; digit < 10 && at - digits < 18; digit = static_cast<unsigned char>( *++at ) - '0' )
      magnitude = magnitude * 10 + digit;
    if ( at == digits )
      return false;
    if ( *at == '\0' )
    {
      value = digits == text ? static_cast<qint64>( magnitude ) : -static_cast<qint64>( magnitude );
      return true;
    }
    while ( *at >= '0' && *at <= '9' )
      ++at;
    if ( *at != '\0' )
      return false;
    const std::from_chars_result read = std::from_chars( text, at, value );
    return read.ec == std::errc() && read.ptr == at;
  }

  /**
   * Whether the text \a text is a decimal number as GDAL writes one ("-1.25", "3e+20":
   * digits, a point and digits, an exponent), read into \a value: the double nearest to it.
   * A text of at most 15 significant digits and a power of ten of at most 22 is read here, by
   * one division or multiplication of two doubles that hold the digits and the power exactly
   * (its one rounding is that of the nearest double); any other by the library.
   */
  inline bool realText( const char *text, double &value )
  {
    static const double sPowers[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22
                                    };
    const char *at = text;
    const bool negative = *at == '-';
    if ( negative )
      ++at;
    quint64 digits = 0;
    int significant = 0;
    int scale = 0;
    auto digit = [&]( bool fraction )
    {
      // zeros before the first other digit count for nothing but the place of the point
      if ( digits == 0 && *at == '0' )
      {
        scale -= fraction ? 1 : 0;
        return;
      }
      if ( ++significant > 15 )
        return;
      digits = digits * 10 + static_cast<quint64>( *at - '0' );
      scale -= fraction ? 1 : 0;
    };
    const char *whole = at;
    for ( ; *at >= '0' && *at <= '9'; ++at )
      digit( false );
    if ( at == whole )
      return false;
    if ( *at == '.' )
    {
      const char *fraction = ++at;
      for ( ; *at >= '0' && *at <= '9'; ++at )
        digit( true );
      if ( at == fraction )
        return false;
    }
    int exponent = 0;
    if ( *at == 'e' || *at == 'E' )
    {
      ++at;
      const bool down = *at == '-';
      if ( *at == '+' || *at == '-' )
        ++at;
      const char *power = at;
      for ( ; *at >= '0' && *at <= '9'; ++at )
        exponent = std::min( exponent * 10 + ( *at - '0' ), 1000 );
      if ( at == power )
        return false;
      exponent = down ? -exponent : exponent;
    }
    if ( *at != '\0' )
      return false;
    // digits beyond what a double holds exactly, the power of ten of one that is rounded when made, an integer shift beyond the table: the library
    if ( significant > 15 || std::abs( exponent ) > 400 || scale + exponent < -22 || scale + exponent > 22 )
    {
      const std::from_chars_result read = std::from_chars( text, at, value );
      return read.ec == std::errc() && read.ptr == at;
    }
    const int power = scale + exponent;
    value = power < 0 ? static_cast<double>( digits ) / sPowers[-power] : static_cast<double>( digits ) * sPowers[power];
    if ( negative )
      value = -value;
    return true;
  }

  //! Whether the text \a text is a date as GDAL writes one (2024/01/31, or with hyphens), read into its parts.
  inline bool dateText( const char *text, int &year, int &month, int &day )
  {
    auto isDigit = []( char c ) { return c >= '0' && c <= '9'; };
    // each character in turn: a shorter text ends (NUL) where a digit or a separator is asked for
    if ( !isDigit( text[0] ) || !isDigit( text[1] ) || !isDigit( text[2] ) || !isDigit( text[3] ) || ( text[4] != '/' && text[4] != '-' )
         || !isDigit( text[5] ) || !isDigit( text[6] ) || text[7] != text[4] || !isDigit( text[8] ) || !isDigit( text[9] ) || text[10] != '\0' )
      return false;
    year = ( text[0] - '0' ) * 1000 + ( text[1] - '0' ) * 100 + ( text[2] - '0' ) * 10 + ( text[3] - '0' );
    month = ( text[5] - '0' ) * 10 + ( text[6] - '0' );
    day = ( text[8] - '0' ) * 10 + ( text[9] - '0' );
    return true;
  }

  //! Whether \a view (an OGR value given) is of a kind written as a text the value rule takes as the value: a whole number, a decimal number, a date.
  inline bool keptAsText( const ValueView &view )
  {
    if ( view.form != ValueForm::OgrSet )
      return false;
    switch ( static_cast<OGRFieldType>( view.type ) )
    {
      case OFTInteger:
        // a boolean reads back from its own words only
        return view.subType != OFSTBoolean && view.size == sizeof( int );
      case OFTInteger64:
        return view.size == sizeof( GIntBig );
      case OFTReal:
        return view.size == sizeof( double );
      case OFTDate:
        return view.size == sizeof( OGRField::Date );
      default:
        return false;
    }
  }

  //! Whether the text \a text is, exactly, the value kept as \a view (one keptAsText()).
  inline bool textIsValue( const ValueView &view, const char *text )
  {
    switch ( static_cast<OGRFieldType>( view.type ) )
    {
      case OFTInteger:
      {
        qint64 whole = 0;
        return wholeText( text, whole ) && whole == readAs<int>( view.data );
      }
      case OFTInteger64:
      {
        qint64 whole = 0;
        return wholeText( text, whole ) && whole == readAs<GIntBig>( view.data );
      }
      case OFTReal:
      {
        double real = 0;
        const double kept = readAs<double>( view.data );
        return std::isfinite( kept ) && realText( text, real ) && real == kept && std::signbit( real ) == std::signbit( kept );
      }
      case OFTDate:
      {
        decltype( OGRField::Date ) kept;
        std::memcpy( &kept, view.data, sizeof kept );
        int year = 0;
        int month = 0;
        int day = 0;
        // a date that is no date of the calendar reads as none (QDate::isValid(), for the years of four digits)
        static const int sDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        if ( !dateText( text, year, month, day ) || year != kept.Year || month != kept.Month || day != kept.Day || year < 1 || month < 1 || month > 12 )
          return false;
        const bool leap = year % 4 == 0 && ( year % 100 != 0 || year % 400 == 0 );
        return day >= 1 && day <= sDays[month - 1] + ( month == 2 && leap ? 1 : 0 );
      }
      default:
        return false;
    }
  }

  /**
   * Whether the text \a text, read back, is the value set \a view: a text exactly, or a value of
   * a kind written as a text (keptAsText()) that the text is exactly.
   */
  inline bool textHolds( const ValueView &view, std::string_view text )
  {
    if ( view.type == OFTString )
      return view.size > 0 && text == std::string_view( view.data, view.size - 1 );
    if ( !keptAsText( view ) || text.size() >= 64 )
      return false;
    char value[64];
    std::memcpy( value, text.data(), text.size() );
    value[text.size()] = '\0';
    return textIsValue( view, value );
  }

  /**
   * Whether the text field \a index (a field of type OFTString) of the OGR feature \a feature
   * read back (through \a codec) is, exactly, the whole number, decimal number or date kept as
   * \a view (an OGR value given): the value rule takes such a text as the value given. False
   * for any other text, kind or codec, which the value rule compares.
   */
  inline bool textIsKept( const ValueView &view, OGRFeatureH feature, int index, QTextCodec *codec )
  {
    // the kinds written as such texts, before anything is asked of the feature
    if ( !keptAsText( view ) )
      return false;
    const OGRField *raw = nullptr;
    if ( !rawValueSet( feature, index, raw ) )
      return false;
    const char *text = raw->String;
    return text && readsNumbersAsIs( codec ) && textIsValue( view, text );
  }

  /**
   * \a text as the number a column of SQLite's numeric affinity keeps it as (a well-formed
   * integer or real literal, blanks around it allowed); an invalid variant when it is none.
   */
  QVariant numericText( const QString &text );

  //! Whether \a variant is a whole number kind.
  inline bool isWhole( const QVariant &variant )
  {
    switch ( variant.userType() )
    {
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Short:
      case QMetaType::UShort:
      case QMetaType::Long:
      case QMetaType::ULong:
        return true;
      default:
        return false;
    }
  }

  inline bool isNull( const QVariant &value )
  {
    return !value.isValid() || value.isNull();
  }

  QString shown( const QVariant &value );

  //! The items of a list value in the text forms lists are read in (SkrListValue): OGR's "(3:a,b,c)", a JSON array (CSV), a PostgreSQL array; false when it is none.
  bool listItems( const QString &text, QStringList &items );

  //! Whether the list items \a given and \a stored agree: texts as they are, numbers by the value rule.
  bool sameItems( const QStringList &given, const QStringList &stored );

  /**
   * \a text, read back from a format that reads every value as text (CSV), as a value of
   * the kind of \a given; an invalid variant when it does not read as one.
   */
  inline QVariant asKindOf( const QString &text, const QVariant &given )
  {
    const QString trimmed = text.trimmed();
    bool ok = false;
    if ( given.userType() == QMetaType::Bool )
    {
      if ( trimmed == QLatin1String( "1" ) || trimmed.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0 )
        return true;
      if ( trimmed == QLatin1String( "0" ) || trimmed.compare( QLatin1String( "false" ), Qt::CaseInsensitive ) == 0 )
        return false;
      return QVariant();
    }
    if ( isWhole( given ) )
    {
      const qlonglong whole = trimmed.toLongLong( &ok );
      return ok ? QVariant( whole ) : QVariant();
    }
    if ( given.userType() == QMetaType::Double || given.userType() == QMetaType::Float )
    {
      const double real = trimmed.toDouble( &ok );
      return ok ? QVariant( real ) : QVariant();
    }
    if ( given.userType() == QMetaType::QDate || given.userType() == QMetaType::QTime || given.userType() == QMetaType::QDateTime )
    {
      OGRField field;
      if ( !OGRParseDate( trimmed.toUtf8().constData(), &field, 0 ) )
        return QVariant();
      const float second = field.Date.Second;
      const int wholeSecond = static_cast<int>( second );
      const int ms = std::min( 999, static_cast<int>( std::lround( ( second - wholeSecond ) * 1000 ) ) );
      const QDate date( field.Date.Year, field.Date.Month, field.Date.Day );
      const QTime time( field.Date.Hour, field.Date.Minute, wholeSecond, ms );
      if ( given.userType() == QMetaType::QDate )
        return date;
      if ( given.userType() == QMetaType::QTime )
        return time;
      if ( field.Date.TZFlag == 100 )
        return QDateTime( date, time, Qt::UTC );
      if ( field.Date.TZFlag > 1 )
        return QDateTime( date, time, Qt::OffsetFromUTC, ( field.Date.TZFlag - 100 ) * 15 * 60 );
      return QDateTime( date, time );
    }
    return QVariant();
  }

  //! Whether \a given and \a stored, one of them NULL, agree by the format's rule \a rule.
  inline bool sameNull( const QVariant &given, const QVariant &stored, NullRule rule )
  {
    if ( isNull( given ) == isNull( stored ) )
      return true;
    const QVariant &value = isNull( given ) ? stored : given;
    switch ( rule )
    {
      case NullKept:
      case EmptyTextRefused:
        return false;
      case EmptyTextAsNull:
        return isNull( stored ) && value.userType() == QMetaType::QString && value.toString().isEmpty();
      case NullAsEmptyCell:
        return value.userType() == QMetaType::QString && value.toString().isEmpty();
      case NullAsZeroOrEmpty:
        if ( !isNull( given ) )
          return false;
        if ( value.userType() == QMetaType::QString )
          return value.toString().isEmpty();
        if ( isWhole( value ) || value.userType() == QMetaType::Double || value.userType() == QMetaType::Bool )
          return value.toDouble() == 0;
        return false;
    }
    return false;
  }

  inline bool isTemporal( const QVariant &value )
  {
    return value.userType() == QMetaType::QDate || value.userType() == QMetaType::QTime || value.userType() == QMetaType::QDateTime;
  }

  /**
   * Whether \a stored, read back, is \a given in a form of the format \a forms that is not the
   * kind given (see Reading): a date as that day's midnight, a text as the date or time it
   * reads as. False where there is no such form, or it holds another value.
   */
  inline bool sameInFormatForm( const QVariant &given, const QVariant &stored, const FormatForms &forms )
  {
    switch ( forms.reading )
    {
      case Reading::DateAsDateTime:
      {
        if ( given.userType() != QMetaType::QDate || stored.userType() != QMetaType::QDateTime )
          return false;
        // midnight of that day, local or at UTC (no other offset: that is another instant)
        const QDateTime back = stored.toDateTime();
        const bool atUtc = back.timeSpec() != Qt::OffsetFromUTC || back.offsetFromUtc() == 0;
        return atUtc && back.date() == given.toDate() && back.time() == QTime( 0, 0 );
      }
      case Reading::TextsTyped:
      {
        if ( given.userType() != QMetaType::QString || !isTemporal( stored ) )
          return false;
        // the text GDAL types is its strict form of the value: another text of it is another text
        const QVariant typed = asKindOf( given.toString(), stored );
        QString text;
        if ( !typed.isValid() || !SkrValueConversion::sameValue( typed, stored ) || !SkrValueConversion::toText( stored, text ) )
          return false;
        const QString written = given.toString();
        return written == text || written == QString( text ).replace( QLatin1Char( 'T' ), QLatin1Char( ' ' ) );
      }
      case Reading::AsWritten:
      case Reading::DatesAsStrings:
        return false;
    }
    return false;
  }

  //! Whether \a stored, read back, is \a given: by the value rule, \a whole numbers exactly, in the forms of the format \a forms.
  inline bool sameValue( const QVariant &given, const QVariant &stored, bool whole, const FormatForms &forms )
  {
    if ( isNull( given ) || isNull( stored ) )
      return sameNull( given, stored, forms.nulls );
    if ( given.userType() != stored.userType() && sameInFormatForm( given, stored, forms ) )
      return true;
    QVariant back = stored;
    if ( stored.userType() == QMetaType::QString && given.userType() != QMetaType::QString )
    {
      back = asKindOf( stored.toString(), given );
      if ( !back.isValid() )
        return false;
    }
    if ( whole || isWhole( given ) )
    {
      // a whole number comes back exactly, whatever column holds it
      const double givenReal = given.toDouble();
      qlonglong givenWhole = given.toLongLong();
      if ( !isWhole( given ) )
      {
        if ( !std::isfinite( givenReal ) || givenReal != std::trunc( givenReal ) || std::fabs( givenReal ) >= 9.2e18 )
          return SkrValueConversion::sameValue( given, back );
        givenWhole = static_cast<qlonglong>( givenReal );
      }
      if ( isWhole( back ) )
        return back.toLongLong() == givenWhole;
      if ( back.userType() == QMetaType::Double || back.userType() == QMetaType::Float )
      {
        const double real = back.toDouble();
        return std::isfinite( real ) && std::fabs( real ) < 9.2e18 && real == std::trunc( real ) && static_cast<qlonglong>( real ) == givenWhole;
      }
      if ( back.userType() == QMetaType::Bool )
        return givenWhole == ( back.toBool() ? 1 : 0 );
    }
    return SkrValueConversion::sameValue( given, back );
  }
}

#endif // SKRWRITEVALUES_H
