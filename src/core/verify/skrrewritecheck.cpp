#include "skrrewritecheck.h"

#include "skrcsvreader.h"
#include "skrgeojsonreader.h"
#include "skrsequentialmap.h"
#include "skrwriteverifier.h"

#include <QFileInfo>
#include <QHash>
#include <QObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_p.h>

namespace
{
  using Json = SkrGeoJsonReader::Value;

  //! \a text as a JSON text in canonical form (quotes, backslashes and control characters escaped).
  std::string jsonText( std::string_view text )
  {
    static const char sHex[] = "0123456789abcdef";
    std::string escaped = "\"";
    for ( const char c : text )
    {
      if ( c == '"' || c == '\\' )
        escaped += '\\';
      if ( static_cast<unsigned char>( c ) < 0x20 )
      {
        escaped += "\\u00";
        escaped += sHex[( c >> 4 ) & 0xf];
        escaped += sHex[c & 0xf];
        continue;
      }
      escaped += c;
    }
    escaped += '"';
    return escaped;
  }

  //! \a text as a JSON text, for a message.
  QString quotedText( std::string_view text )
  {
    const std::string quoted = jsonText( text );
    return QString::fromUtf8( quoted.data(), static_cast<int>( quoted.size() ) );
  }

  //! The value \a value of the file as the file writes it.
  QString shownInFile( const Json &value )
  {
    char digits[32];
    switch ( value.kind )
    {
      case Json::Missing:
        return QObject::tr( "nothing" );
      case Json::Null:
        return QStringLiteral( "null" );
      case Json::True:
        return QStringLiteral( "true" );
      case Json::False:
        return QStringLiteral( "false" );
      case Json::Integer:
        return QString::number( value.integer );
      case Json::Real:
      {
        const auto result = std::to_chars( digits, digits + sizeof( digits ), value.real );
        return QString::fromLatin1( digits, static_cast<int>( result.ptr - digits ) );
      }
      case Json::String:
        return quotedText( value.text );
      case Json::LargeInteger:
      case Json::OutOfRange:
      case Json::Json:
        return QString::fromUtf8( value.text.data(), static_cast<int>( value.text.size() ) );
    }
    return QString();
  }

  //! The value of field \a index of \a feature as the driver holds it.
  QString shownHeld( OGRFeatureH feature, int index )
  {
    if ( !OGR_F_IsFieldSet( feature, index ) )
      return QObject::tr( "nothing" );
    if ( OGR_F_IsFieldNull( feature, index ) )
      return QStringLiteral( "null" );
    OGRFieldDefnH defn = OGR_F_GetFieldDefnRef( feature, index );
    const char *text = OGR_F_GetFieldAsString( feature, index );
    if ( OGR_Fld_GetType( defn ) == OFTString && OGR_Fld_GetSubType( defn ) != OFSTJSON )
      return quotedText( text );
    return QString::fromUtf8( text );
  }

  //! The date, time or date and time of field \a index of \a feature as the GeoJSON driver writes it.
  std::string writtenDate( OGRFeatureH feature, int index, OGRFieldType type )
  {
    const OGRField *raw = OGR_F_GetRawFieldRef( feature, index );
    if ( type == OFTDate )
    {
      char text[32];
      std::snprintf( text, sizeof( text ), "%04d-%02d-%02d", raw->Date.Year, raw->Date.Month, raw->Date.Day );
      return text;
    }
    char *xml = OGRGetXMLDateTime( raw );
    std::string text = xml ? xml : "";
    CPLFree( xml );
    if ( type == OFTTime )
    {
      // the time alone, without its zone
      const size_t t = text.find( 'T' );
      text = t == std::string::npos ? std::string() : text.substr( t + 1 );
      const size_t zone = text.find_first_of( "Z+-" );
      if ( zone != std::string::npos )
        text.resize( zone );
    }
    return text;
  }

  //! Whether the texts \a a and \a b read as the same date and time (GDAL's reading of both).
  bool sameDate( const std::string &a, const std::string &b )
  {
    if ( a == b )
      return true;
    OGRField first;
    OGRField second;
    if ( !OGRParseDate( a.c_str(), &first, 0 ) || !OGRParseDate( b.c_str(), &second, 0 ) )
      return false;
    return first.Date.Year == second.Date.Year && first.Date.Month == second.Date.Month && first.Date.Day == second.Date.Day
           && first.Date.Hour == second.Date.Hour && first.Date.Minute == second.Date.Minute && first.Date.Second == second.Date.Second
           && first.Date.TZFlag == second.Date.TZFlag;
  }

  //! The list or JSON text of field \a index of \a feature in canonical JSON; false for another kind of field.
  bool heldJson( OGRFeatureH feature, int index, OGRFieldType type, OGRFieldSubType subType, std::string &out )
  {
    out.clear();
    char digits[32];
    const auto list = [&out]( int count, const auto &item )
    {
      out += '[';
      for ( int i = 0; i < count; ++i )
      {
        if ( i > 0 )
          out += ',';
        item( i );
      }
      out += ']';
    };
    switch ( type )
    {
      case OFTIntegerList:
      {
        int count = 0;
        const int *values = OGR_F_GetFieldAsIntegerList( feature, index, &count );
        list( count, [&]( int i )
        {
          if ( subType == OFSTBoolean )
            out += values[i] ? "true" : "false";
          else
            out += std::to_string( values[i] );
        } );
        return true;
      }
      case OFTInteger64List:
      {
        int count = 0;
        const GIntBig *values = OGR_F_GetFieldAsInteger64List( feature, index, &count );
        list( count, [&]( int i ) { out += std::to_string( static_cast<long long>( values[i] ) ); } );
        return true;
      }
      case OFTRealList:
      {
        int count = 0;
        const double *values = OGR_F_GetFieldAsDoubleList( feature, index, &count );
        list( count, [&]( int i )
        {
          const auto result = std::to_chars( digits, digits + sizeof( digits ), values[i] );
          out.append( digits, result.ptr );
        } );
        return true;
      }
      case OFTStringList:
      {
        char **values = OGR_F_GetFieldAsStringList( feature, index );
        out += '[';
        for ( char **value = values; value && *value; ++value )
        {
          if ( value != values )
            out += ',';
          out += jsonText( *value );
        }
        out += ']';
        return true;
      }
      case OFTString:
        return subType == OFSTJSON && SkrGeoJsonReader::canonicalJson( OGR_F_GetFieldAsString( feature, index ), out );
      default:
        return false;
    }
  }

  //! Whether the driver writes field \a index of \a feature as \a value, which the file holds.
  bool carried( const Json &value, OGRFeatureH feature, int index )
  {
    const bool set = OGR_F_IsFieldSet( feature, index );
    const bool null = set && OGR_F_IsFieldNull( feature, index );
    if ( value.kind == Json::Missing )
      return !set;
    if ( value.kind == Json::Null )
      return null;
    if ( !set || null )
      return false;
    OGRFieldDefnH defn = OGR_F_GetFieldDefnRef( feature, index );
    const OGRFieldType type = OGR_Fld_GetType( defn );
    const OGRFieldSubType subType = OGR_Fld_GetSubType( defn );
    switch ( value.kind )
    {
      case Json::True:
      case Json::False:
        return type == OFTInteger && subType == OFSTBoolean && OGR_F_GetFieldAsInteger( feature, index ) == ( value.kind == Json::True ? 1 : 0 );
      case Json::Integer:
      {
        if ( ( type == OFTInteger || type == OFTInteger64 ) && subType != OFSTBoolean )
          return OGR_F_GetFieldAsInteger64( feature, index ) == value.integer;
        if ( type != OFTReal )
          return false;
        // a whole number among decimal ones: written as a decimal one of the same value
        const double real = OGR_F_GetFieldAsDouble( feature, index );
        return std::fabs( real ) < 9.2e18 && real == static_cast<double>( value.integer ) && static_cast<qint64>( real ) == value.integer;
      }
      case Json::Real:
        return type == OFTReal && OGR_F_GetFieldAsDouble( feature, index ) == value.real;
      case Json::String:
      {
        const std::string text( value.text );
        if ( type == OFTDate || type == OFTTime || type == OFTDateTime )
          return sameDate( writtenDate( feature, index, type ), text );
        if ( type != OFTString || subType == OFSTJSON )
          return false;
        // a NUL ends the driver's text
        return OGR_F_GetFieldAsString( feature, index ) == text && std::strlen( text.c_str() ) == text.size();
      }
      case Json::Json:
      {
        std::string held;
        return heldJson( feature, index, type, subType, held ) && held == value.text;
      }
      case Json::LargeInteger:
      case Json::OutOfRange:
      case Json::Missing:
      case Json::Null:
        return false;
    }
    return false;
  }

  //! The geometry of \a feature as ISO WKB; empty for none.
  QByteArray heldWkb( OGRFeatureH feature )
  {
    OGRGeometryH geometry = OGR_F_GetGeometryRef( feature );
    if ( !geometry || OGR_G_IsEmpty( geometry ) )
      return QByteArray();
    QByteArray wkb( OGR_G_WkbSize( geometry ), Qt::Uninitialized );
    if ( OGR_G_ExportToIsoWkb( geometry, wkbNDR, reinterpret_cast<unsigned char *>( wkb.data() ) ) != OGRERR_NONE )
      return QByteArray();
    return wkb;
  }

  //! Frees an OGR feature as it goes.
  struct HeldFeature
  {
    explicit HeldFeature( OGRFeatureH feature ) : f( feature ) {}
    ~HeldFeature()
    {
      if ( f )
        OGR_F_Destroy( f );
    }
    HeldFeature( const HeldFeature & ) = delete;
    HeldFeature &operator=( const HeldFeature & ) = delete;
    OGRFeatureH f;
  };
}

bool SkrRewriteCheck::checks( const QString &driverName )
{
  return driverName == QLatin1String( "GeoJSON" ) || driverName == QLatin1String( "CSV" );
}

bool SkrRewriteCheck::idsArePlaces( const QString &driverName, const QString &path )
{
  if ( driverName == QLatin1String( "CSV" ) )
    return true;
  // GeoJSON: no "id" anywhere in the file (escaped, one is seen as the file is compared)
  SkrSequentialMap file;
  if ( !file.open( path ) )
    return false;
  static const char sId[] = "\"id\"";
  constexpr size_t length = sizeof( sId ) - 1;
  const char *at = file.begin();
  const char *end = file.end();
  while ( true )
  {
    if ( ::memmem( at, static_cast<size_t>( end - at ), sId, length ) )
      return false;
    // on past what was looked at, but for the bytes an "id" across the window's end needs
    if ( static_cast<size_t>( end - at ) < length )
      break;
    at = end - ( length - 1 );
    file.moveOn( at, end );
    if ( static_cast<size_t>( end - at ) < length )
      break;
  }
  if ( file.shorter() )
    return false;
  return true;
}

QVector<qint64> SkrRewriteCheck::idsInFileOrder( OGRLayerH layer )
{
  QVector<qint64> ids;
  if ( !layer )
    return ids;
  // the ids alone: nothing else of the features is read out
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  QList<QByteArray> names { QByteArrayLiteral( "OGR_GEOMETRY" ) };
  for ( int i = 0; i < OGR_FD_GetFieldCount( defn ); ++i )
    names << OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, i ) );
  QVector<const char *> ignored;
  for ( const QByteArray &name : qAsConst( names ) )
    ignored << name.constData();
  ignored << nullptr;
  OGR_L_SetIgnoredFields( layer, ignored.data() );
  OGR_L_ResetReading( layer );
  while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
  {
    ids << OGR_F_GetFID( f );
    OGR_F_Destroy( f );
  }
  OGR_L_SetIgnoredFields( layer, nullptr );
  OGR_L_ResetReading( layer );
  return ids;
}

namespace
{
  //! What a check compares: the file, the driver's features, what the commit changed.
  struct Checked
  {
    QString driverName;
    QString path;
    QString file;
    const QVector<qint64> &fileIds;
    OGRLayerH layer;
    const SkrRewriteCheck::Changes &changes;
    //! The names of the driver's fields, by index.
    QStringList fields;
    //! What is handed each feature of the layer read (may be empty).
    std::function<void( OGRFeatureH )> held;

    //! A refusal for a file this program cannot pair with the driver's features.
    QString cannotTell( const QString &why ) const
    {
      return QObject::tr( "the %1 driver writes %2 anew from what it read of it, and this program cannot tell that it writes back every feature "
                          "not changed as the file holds it (%3)" ).arg( driverName, file, why );
    }

    //! A refusal for the value \a value of \a field of feature \a fid, which the driver reads as \a held.
    QString notCarried( qint64 fid, const QString &value, const QString &field, const QString &held ) const
    {
      return QObject::tr( "feature %1 of %2 holds %3 in \"%4\", which the %5 driver reads as %6: written anew, the file would hold that" )
             .arg( fid ).arg( file, value, field, driverName, held );
    }

    /**
     * The feature of the file at \a place (from 0) as the driver holds it, into \a held; false
     * with \a refusal set when it cannot be, or (\a refusal empty) when it is not compared.
     */
    bool heldAt( int place, qint64 &fid, OGRFeatureH &held, QString &refusal ) const
    {
      fid = idAt( place );
      held = nullptr;
      if ( changes.features.contains( fid ) )
        return false;
      held = OGR_L_GetFeature( layer, fid );
      if ( !held )
        refusal = cannotTell( QObject::tr( "the driver holds no feature %1" ).arg( fid ) );
      else if ( this->held )
        this->held( held );
      return held;
    }

    //! What the comparison does with the next feature of the file (nextHeld()).
    enum class Next
    {
      Compare,   //!< compared with the feature the driver holds
      PassOver,  //!< one the commit changed: not compared
      End,       //!< the comparison ends here, with its verdict
    };

    /**
     * The feature of the file at \a place (from 0, then moved on past it) as the driver holds it,
     * into \a held (heldAt()). Past the features the driver read, the comparison ends: the file
     * holds as it should where the commit added features (the driver wrote them at the end),
     * else it holds \a more (a text to translate) than the driver read.
     */
    Next nextHeld( int &place, const char *more, qint64 &fid, OGRFeatureH &held, QString &verdict ) const
    {
      if ( !read( place ) )
      {
        verdict = changes.added > 0 ? QString() : cannotTell( QObject::tr( more ) );
        return Next::End;
      }
      if ( !heldAt( place++, fid, held, verdict ) )
        return verdict.isEmpty() ? Next::PassOver : Next::End;
      return Next::Compare;
    }

    //! The id the driver gave the feature at \a place (from 0) of the file.
    qint64 idAt( int place ) const
    {
      if ( !fileIds.isEmpty() )
        return fileIds.at( place );
      return driverName == QLatin1String( "CSV" ) ? place + 1 : place;
    }

    //! Whether the feature at \a place of the file is one the driver read (those past them are the commit's additions).
    bool read( int place ) const
    {
      if ( !fileIds.isEmpty() )
        return place < fileIds.size();
      return changes.firstAdded < 0 || idAt( place ) < changes.firstAdded;
    }

    //! Whether the value of the field \a field of feature \a fid is compared.
    bool compared( qint64 fid, const QString &field ) const
    {
      return !changes.fields.contains( field ) && !changes.values.value( fid ).contains( field );
    }
  };

  QString checkGeoJson( const Checked &checked )
  {
    // a field the driver made of the features' own ids ("id" of texts)
    const int idField = checked.fields.indexOf( QStringLiteral( "id" ) );
    SkrGeoJsonReader reader( checked.path, checked.fields );
    reader.setWhole( true );
    if ( !reader.start() )
      return checked.cannotTell( QObject::tr( "it does not read as GeoJSON" ) );
    int place = 0;
    while ( reader.next() )
    {
      qint64 fid = -1;
      OGRFeatureH f = nullptr;
      QString verdict;
      const Checked::Next next = checked.nextHeld( place, QT_TR_NOOP( "it holds more features than the driver read" ), fid, f, verdict );
      if ( next == Checked::Next::End )
        return verdict;
      if ( next == Checked::Next::PassOver )
        continue;
      const HeldFeature held( f );
      if ( checked.fileIds.isEmpty() && ( reader.featureId().kind != Json::Missing || idField >= 0 ) )
        return checked.cannotTell( QObject::tr( "its features have ids the program did not take as the commit began" ) );
      for ( const std::string &name : reader.unknownProperties() )
      {
        const QString property = QString::fromStdString( name );
        if ( checked.changes.fields.contains( property ) )
          continue;
        return checked.fields.contains( property )
               ? QObject::tr( "feature %1 of %2 names the property \"%3\" twice: the %4 driver would write one of its values" )
               .arg( fid ).arg( checked.file, property, checked.driverName )
               : QObject::tr( "feature %1 of %2 holds the property \"%3\", which the %4 driver does not read: it would write the feature without it" )
               .arg( fid ).arg( checked.file, property, checked.driverName );
      }
      const std::vector<Json> &values = reader.values();
      for ( int i = 0; i < checked.fields.size(); ++i )
      {
        if ( !checked.compared( fid, checked.fields.at( i ) ) )
          continue;
        const Json &value = i == idField && values[static_cast<size_t>( i )].kind == Json::Missing ? reader.featureId() : values[static_cast<size_t>( i )];
        if ( !carried( value, held.f, i ) )
          return checked.notCarried( fid, shownInFile( value ), checked.fields.at( i ), shownHeld( held.f, i ) );
      }
      if ( reader.geometryRead() && !checked.changes.geometries.contains( fid )
           && !SkrWriteVerifier::sameGeometry( checked.driverName, heldWkb( held.f ), reader.wkb() ) )
        return QObject::tr( "the geometry of feature %1 of %2 is not what the %3 driver read of it: written anew, the file would hold another" )
               .arg( fid ).arg( checked.file, checked.driverName );
    }
    if ( !reader.atEnd() && !( !checked.read( place ) && checked.changes.added > 0 ) )
      return checked.cannotTell( QObject::tr( "its feature %1 does not read as GeoJSON" ).arg( place + 1 ) );
    if ( !checked.fileIds.isEmpty() && place < checked.fileIds.size() )
      return checked.cannotTell( QObject::tr( "it holds fewer features than the driver read" ) );
    return QString();
  }

  //! \a text without the spaces about it.
  std::string_view trimmed( std::string_view text )
  {
    while ( !text.empty() && ( text.front() == ' ' || text.front() == '\t' ) )
      text.remove_prefix( 1 );
    while ( !text.empty() && ( text.back() == ' ' || text.back() == '\t' ) )
      text.remove_suffix( 1 );
    return text;
  }

  /**
   * Whether the CSV driver writes field \a index of \a feature as the value \a text of the
   * file (\a present: the record holds it) reads: the same text, or for a column a .csvt
   * types, the same number, date or time.
   */
  bool carriedInCsv( bool present, std::string_view text, OGRFeatureH feature, int index )
  {
    if ( !OGR_F_IsFieldSetAndNotNull( feature, index ) )
      return !present || text.empty();
    if ( !present )
      return false;
    OGRFieldDefnH defn = OGR_F_GetFieldDefnRef( feature, index );
    const OGRFieldType type = OGR_Fld_GetType( defn );
    switch ( type )
    {
      case OFTInteger:
      case OFTInteger64:
      case OFTReal:
      {
        const std::string_view number = trimmed( text );
        if ( OGR_Fld_GetSubType( defn ) == OFSTBoolean && ( number == "true" || number == "false" ) )
          return OGR_F_GetFieldAsInteger( feature, index ) == ( number == "true" ? 1 : 0 );
        const char *begin = number.data() + ( !number.empty() && number.front() == '+' ? 1 : 0 );
        const char *end = number.data() + number.size();
        qint64 whole = 0;
        const auto asWhole = std::from_chars( begin, end, whole );
        if ( type != OFTReal && asWhole.ec == std::errc() && asWhole.ptr == end )
          return OGR_F_GetFieldAsInteger64( feature, index ) == whole;
        double real = 0;
        const auto asReal = std::from_chars( begin, end, real );
        return asReal.ec == std::errc() && asReal.ptr == end && OGR_F_GetFieldAsDouble( feature, index ) == real;
      }
      case OFTDate:
      case OFTTime:
      case OFTDateTime:
      {
        OGRField read;
        const OGRField *held = OGR_F_GetRawFieldRef( feature, index );
        return OGRParseDate( std::string( trimmed( text ) ).c_str(), &read, 0 ) && read.Date.Year == held->Date.Year && read.Date.Month == held->Date.Month
               && read.Date.Day == held->Date.Day && read.Date.Hour == held->Date.Hour && read.Date.Minute == held->Date.Minute
               && read.Date.Second == held->Date.Second && read.Date.TZFlag == held->Date.TZFlag;
      }
      default:
        return OGR_F_GetFieldAsString( feature, index ) == text;
    }
  }

  QString checkCsv( const Checked &checked )
  {
    SkrCsvReader reader( checked.path );
    reader.setWhole( true );
    if ( !reader.start() )
      return checked.cannotTell( QObject::tr( "it does not read as CSV" ) );
    // the column of each field; the text of the geometry is written from the geometry
    QVector<int> columns;
    for ( const QString &field : checked.fields )
    {
      const QByteArray name = field.toUtf8();
      int column = -1;
      for ( size_t c = 0; c < reader.columns().size(); ++c )
      {
        if ( reader.columns()[c] == name.constData() )
          column = static_cast<int>( c );
      }
      // a column without a name: GDAL names it after its place
      bool numbered = false;
      const int place = field.startsWith( QLatin1String( "field_" ) ) ? field.mid( 6 ).toInt( &numbered ) : 0;
      if ( column < 0 && numbered && place >= 1 && static_cast<size_t>( place ) <= reader.columns().size() && reader.columns()[static_cast<size_t>( place - 1 )].empty() )
        column = place - 1;
      const bool geometryText = EQUAL( name.constData(), "WKT" ) || STARTS_WITH_CI( name.constData(), "_WKT" );
      if ( column < 0 && !geometryText && !checked.changes.fields.contains( field ) )
        return checked.cannotTell( QObject::tr( "the driver reads a field \"%1\" it has no column of" ).arg( field ) );
      columns << ( geometryText ? -1 : column );
    }
    int place = 0;
    while ( reader.next() )
    {
      qint64 fid = -1;
      OGRFeatureH f = nullptr;
      QString verdict;
      const Checked::Next next = checked.nextHeld( place, QT_TR_NOOP( "it holds more records than the driver read" ), fid, f, verdict );
      if ( next == Checked::Next::End )
        return verdict;
      if ( next == Checked::Next::PassOver )
        continue;
      const HeldFeature held( f );
      if ( reader.extraValues() > 0 )
        return QObject::tr( "feature %1 of %2 holds %3 values past its columns, which the %4 driver does not read: it would write the record without them" )
               .arg( fid ).arg( checked.file ).arg( reader.extraValues() ).arg( checked.driverName );
      for ( int i = 0; i < checked.fields.size(); ++i )
      {
        const int column = columns.at( i );
        if ( column < 0 || !checked.compared( fid, checked.fields.at( i ) ) )
          continue;
        const bool present = static_cast<size_t>( column ) < reader.present();
        const std::string_view text = reader.values()[static_cast<size_t>( column )];
        if ( !carriedInCsv( present, text, held.f, i ) )
          return checked.notCarried( fid, present ? quotedText( text ) : QObject::tr( "nothing" ), checked.fields.at( i ), shownHeld( held.f, i ) );
      }
    }
    if ( !reader.atEnd() && !( !checked.read( place ) && checked.changes.added > 0 ) )
      return checked.cannotTell( QObject::tr( "its record %1 does not read as CSV" ).arg( place + 1 ) );
    if ( !checked.fileIds.isEmpty() && place < checked.fileIds.size() )
      return checked.cannotTell( QObject::tr( "it holds fewer records than the driver read" ) );
    return QString();
  }
}

QString SkrRewriteCheck::check( const QString &driverName, const QString &path, const QVector<qint64> &fileIds, OGRLayerH layer, const Changes &changes,
                               const std::function<void( OGRFeatureH )> &held )
{
  if ( !checks( driverName ) || !layer )
    return QString();
  Checked checked { driverName, path, QFileInfo( path ).fileName(), fileIds, layer, changes, QStringList(), held };
  {
    QSet<qint64> seen;
    for ( qint64 id : fileIds )
    {
      if ( seen.contains( id ) )
        return checked.cannotTell( QObject::tr( "the driver read two of its features as feature %1" ).arg( id ) );
      seen.insert( id );
    }
  }
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  for ( int i = 0; i < OGR_FD_GetFieldCount( defn ); ++i )
    checked.fields << QString::fromUtf8( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, i ) ) );
  return driverName == QLatin1String( "CSV" ) ? checkCsv( checked ) : checkGeoJson( checked );
}
