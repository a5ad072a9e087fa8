#include "skrogrconversions.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTextCodec>
#include <QTime>

#include <ogr_api.h>

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <limits>

bool SkrOgrConversions::ogrTypeFromVariant( QVariant::Type type, OGRFieldType &ogrType, OGRFieldSubType &subType )
{
  subType = OFSTNone;
  switch ( type )
  {
    case QVariant::Int:
      ogrType = OFTInteger;
      return true;
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
      ogrType = OFTInteger64;
      return true;
    case QVariant::Double:
      ogrType = OFTReal;
      return true;
    case QVariant::String:
    case QVariant::Char:
      ogrType = OFTString;
      return true;
    case QVariant::Date:
      ogrType = OFTDate;
      return true;
    case QVariant::Time:
      ogrType = OFTTime;
      return true;
    case QVariant::DateTime:
      ogrType = OFTDateTime;
      return true;
    case QVariant::Bool:
      ogrType = OFTInteger;
      subType = OFSTBoolean;
      return true;
    case QVariant::ByteArray:
      ogrType = OFTBinary;
      return true;
    case QVariant::StringList:
      ogrType = OFTStringList;
      return true;
    default:
      return false;
  }
}

QString SkrOgrConversions::iconvName( QTextCodec *codec )
{
  if ( !codec )
    return QString();
  QList<QByteArray> names;
  names << codec->name() << codec->aliases();
  for ( const QByteArray &name : qAsConst( names ) )
  {
    iconv_t cd = iconv_open( "UTF-8", name.constData() );
    if ( cd != reinterpret_cast<iconv_t>( -1 ) )
    {
      iconv_close( cd );
      return QString::fromLatin1( name );
    }
  }
  return QString();
}

bool SkrOgrConversions::isSystemEncoding( const QString &encoding )
{
  return encoding.isEmpty() || encoding.compare( QLatin1String( "System" ), Qt::CaseInsensitive ) == 0;
}

bool SkrOgrConversions::setFieldValue( OGRFeatureH f, int index, const QVariant &value, QTextCodec *codec )
{
  if ( value.isNull() )
  {
    OGR_F_SetFieldNull( f, index );
    return true;
  }
  return setFieldValue( f, index, OGR_Fld_GetType( OGR_F_GetFieldDefnRef( f, index ) ), value, codec );
}

bool SkrOgrConversions::setFieldValue( OGRFeatureH f, int index, OGRFieldType type, const QVariant &value, QTextCodec *codec )
{
  if ( value.isNull() )
  {
    OGR_F_SetFieldNull( f, index );
    return true;
  }
  // OGR keeps a year in 16 bits, and leaves the field as it was for another
  auto yearHeld = [f, index]( int year )
  {
    if ( year >= std::numeric_limits<qint16>::min() && year <= std::numeric_limits<qint16>::max() )
      return true;
    OGR_F_SetFieldNull( f, index );
    return false;
  };

  switch ( type )
  {
    case OFTInteger:
      if ( value.userType() == QMetaType::Int )
      {
        OGR_F_SetFieldInteger( f, index, *static_cast<const int *>( value.constData() ) );
        return true;
      }
      OGR_F_SetFieldInteger( f, index, value.type() == QVariant::Bool ? ( value.toBool() ? 1 : 0 ) : value.toInt() );
      return true;
    case OFTInteger64:
      OGR_F_SetFieldInteger64( f, index, value.userType() == QMetaType::LongLong ? *static_cast<const qlonglong *>( value.constData() ) : value.toLongLong() );
      return true;
    case OFTReal:
      OGR_F_SetFieldDouble( f, index, value.userType() == QMetaType::Double ? *static_cast<const double *>( value.constData() ) : value.toDouble() );
      return true;
    case OFTDate:
    {
      // the day's parts at once (each of year(), month() and day() works them out anew)
      int year = 0;
      int month = 0;
      int day = 0;
      if ( value.userType() == QMetaType::QDate )
        static_cast<const QDate *>( value.constData() )->getDate( &year, &month, &day );
      else
        value.toDate().getDate( &year, &month, &day );
      if ( !yearHeld( year ) )
        return false;
      OGR_F_SetFieldDateTimeEx( f, index, year, month, day, 0, 0, 0, 0 );
      return true;
    }
    case OFTTime:
    {
      const QTime t = value.toTime();
      OGR_F_SetFieldDateTimeEx( f, index, 0, 0, 0, t.hour(), t.minute(), t.second() + t.msec() / 1000.0f, 0 );
      return true;
    }
    case OFTDateTime:
    {
      const QDateTime dt = value.toDateTime();
      int tz = 0;
      if ( dt.timeSpec() == Qt::UTC )
        tz = 100;
      else if ( dt.timeSpec() == Qt::OffsetFromUTC )
        tz = 100 + dt.offsetFromUtc() / ( 15 * 60 );
      int year = 0;
      int month = 0;
      int day = 0;
      dt.date().getDate( &year, &month, &day );
      if ( !yearHeld( year ) )
        return false;
      const QTime t = dt.time();
      OGR_F_SetFieldDateTimeEx( f, index, year, month, day, t.hour(), t.minute(), t.second() + t.msec() / 1000.0f, tz );
      return true;
    }
    case OFTBinary:
    {
      const QByteArray bytes = value.toByteArray();
      OGR_F_SetFieldBinary( f, index, bytes.size(), reinterpret_cast<const void *>( bytes.constData() ) );
      return true;
    }
    default:
    {
      if ( !codec && value.userType() == QMetaType::QString )
      {
        // a short text of ASCII characters is its own UTF-8: handed over from the stack
        const QString *text = static_cast<const QString *>( value.constData() );
        char bytes[128];
        const int size = text->size();
        const QChar *characters = text->constData();
        int i = 0;
        for ( ; i < size && size < static_cast<int>( sizeof bytes ); ++i )
        {
          const ushort u = characters[i].unicode();
          if ( u == 0 || u >= 0x80 )
            break;
          bytes[i] = static_cast<char>( u );
        }
        if ( i == size && size < static_cast<int>( sizeof bytes ) )
        {
          bytes[size] = '\0';
          OGR_F_SetFieldString( f, index, bytes );
          return true;
        }
      }
      const QByteArray text = codec ? codec->fromUnicode( value.toString() ) : value.toString().toUtf8();
      OGR_F_SetFieldString( f, index, text.constData() );
      return true;
    }
  }
}

QVariant::Type SkrOgrConversions::variantTypeFromOgr( OGRFieldType type, OGRFieldSubType subType )
{
  switch ( type )
  {
    case OFTInteger:
      return subType == OFSTBoolean ? QVariant::Bool : QVariant::Int;
    case OFTInteger64:
      return QVariant::LongLong;
    case OFTReal:
      return QVariant::Double;
    case OFTDate:
      return QVariant::Date;
    case OFTTime:
      return QVariant::Time;
    case OFTDateTime:
      return QVariant::DateTime;
    case OFTBinary:
      return QVariant::ByteArray;
    case OFTString:
    default:
      // lists are read as OGR's text form of them
      return QVariant::String;
  }
}

QVariant SkrOgrConversions::dateTimeValue( OGRFeatureH feature, int index, OGRFieldType type, QVariant::Type variantType )
{
  // the parts as OGR keeps them for a field of these types (what OGR_F_GetFieldAsDateTimeEx() gives)
  const OGRField *raw = OGR_F_GetRawFieldRef( feature, index );
  if ( !raw || OGR_RawField_IsUnset( raw ) || OGR_RawField_IsNull( raw ) )
    return QVariant( variantType );
  const int year = raw->Date.Year;
  const int month = raw->Date.Month;
  const int day = raw->Date.Day;
  if ( type == OFTDate )
    return QDate( year, month, day );
  const int hour = raw->Date.Hour;
  const int minute = raw->Date.Minute;
  const int tz = raw->Date.TZFlag;
  const float second = raw->Date.Second;
  const int wholeSecond = static_cast<int>( second );
  const int ms = std::min( 999, static_cast<int>( std::lround( ( second - wholeSecond ) * 1000 ) ) );
  const QDate date( year, month, day );
  const QTime time( hour, minute, wholeSecond, ms );
  if ( type == OFTTime )
    return time;
  if ( tz == 100 )
    return QDateTime( date, time, Qt::UTC );
  if ( tz > 1 )
    return QDateTime( date, time, Qt::OffsetFromUTC, ( tz - 100 ) * 15 * 60 );
  return QDateTime( date, time, Qt::LocalTime );
}

QVariant SkrOgrConversions::fieldValue( OGRFeatureH feature, int index, QTextCodec *codec )
{
  if ( !feature || index < 0 || index >= OGR_F_GetFieldCount( feature ) )
    return QVariant();
  OGRFieldDefnH fd = OGR_F_GetFieldDefnRef( feature, index );
  const OGRFieldType type = OGR_Fld_GetType( fd );
  const QVariant::Type variantType = variantTypeFromOgr( type, OGR_Fld_GetSubType( fd ) );
  if ( !OGR_F_IsFieldSetAndNotNull( feature, index ) )
    return QVariant( variantType );

  auto text = [&]( const char *bytes )
  {
    return codec ? codec->toUnicode( bytes ? bytes : "" ) : QString::fromUtf8( bytes ? bytes : "" );
  };
  switch ( type )
  {
    case OFTInteger:
      if ( variantType == QVariant::Bool )
        return QVariant( OGR_F_GetFieldAsInteger( feature, index ) != 0 );
      return QVariant( OGR_F_GetFieldAsInteger( feature, index ) );
    case OFTInteger64:
      return QVariant( static_cast<qlonglong>( OGR_F_GetFieldAsInteger64( feature, index ) ) );
    case OFTReal:
      return QVariant( OGR_F_GetFieldAsDouble( feature, index ) );
    case OFTDate:
    case OFTTime:
    case OFTDateTime:
      return dateTimeValue( feature, index, type, variantType );
    case OFTBinary:
    {
      int size = 0;
      const GByte *bytes = OGR_F_GetFieldAsBinary( feature, index, &size );
      return QByteArray( reinterpret_cast<const char *>( bytes ), size );
    }
    default:
      return text( OGR_F_GetFieldAsString( feature, index ) );
  }
}

SkrValueConversion::Storage SkrOgrConversions::storageForDriver( const QString &driverName )
{
  typedef SkrValueConversion::Storage Storage;
  Storage storage;
  // NaN becomes NULL in SQLite based formats and is lost or refused by most others
  storage.nan = false;
  storage.infinities = false;
  storage.nulCharacters = false;
  // the dates of four-digit years: GDAL numbers the years before 1 as ISO 8601 does (1 BC is
  // its year 0, which the program's calendar has not), and keeps no year past 32767, while
  // most formats write four digits
  storage.firstYear = 1;
  storage.lastYear = 9999;
  // SQLite keeps a whole real as a whole number, a spreadsheet a number: -0 comes back as 0
  static const QStringList unsignedZeros { QStringLiteral( "GPKG" ), QStringLiteral( "SQLite" ), QStringLiteral( "XLSX" ) };
  storage.negativeZero = !unsignedZeros.contains( driverName );
  if ( driverName == QLatin1String( "ESRI Shapefile" ) )
  {
    // dBase: a text field grows up to 254 bytes; reals are written with the field's
    // decimals and cut after its width
    storage.maxTextBytes = 254;
    storage.realWidth = Storage::RealCut;
    // GDAL reads a whole-number field wider than 18 characters as a real one
    storage.maxWholeWidth = 18;
    storage.asciiBytes = true;
    return storage;
  }
  if ( driverName == QLatin1String( "MapInfo File" ) )
  {
    storage.textWidth = Storage::TextDeclaredBytes;
    storage.realWidth = Storage::RealBounded;
    storage.asciiBytes = true;
    // a date-time keeps its time of day only
    storage.timeZones = false;
    return storage;
  }
  storage.textWidth = Storage::TextDeclaredCharacters;
  // the drivers known to keep a real as the double it is, whatever the field's width; the
  // others write it as text with the field's decimals
  static const QStringList keepDoubles { QStringLiteral( "GPKG" ), QStringLiteral( "SQLite" ), QStringLiteral( "PostgreSQL" ),
                                         QStringLiteral( "GeoJSON" ), QStringLiteral( "GeoJSONSeq" ), QStringLiteral( "FlatGeobuf" ) };
  storage.realWidth = keepDoubles.contains( driverName ) ? Storage::RealUnbounded : Storage::RealDecimals;
  // GDAL's PostgreSQL driver sends a real as its text of fifteen significant digits
  if ( driverName == QLatin1String( "PostgreSQL" ) )
  {
    storage.realDigits = 15;
    // GDAL sends a time without zone as it is, which the server takes in its own zone
    storage.localTimesWithOffset = true;
  }
  return storage;
}
