/*
 * Tells whether the GeoJSON driver, which rewrites a whole file from what it read, would write
 * back the untouched features as the file holds them. idsInFileOrder() lists the driver's feature
 * ids in reading order, and check() pairs the nth feature of the file with the nth id, then
 * compares properties and geometry, leaving out what the commit changes. carried() decides on one
 * value, with heldJson(), writtenDate() and sameDate() bringing the driver's side into a
 * comparable form. An empty result means no objection; otherwise it is the text of the first one
 * found.
 */
#include "skrrewritecheck.h"

#include "skrgeojsonreader.h"
#include "skrwriteverifier.h"

#include <QFileInfo>
#include <QHash>
#include <QObject>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include <cpl_conv.h>
#include <ogr_p.h>

namespace
{
  using Json = SkrGeoJsonReader::Value;

  //! \a text as a JSON text in canonical form (quotes, backslashes and control characters escaped).
  std::string jsonText( std::string_view text )
  {
    // Besides serving messages, this form is compared byte for byte in heldJson(), so a change to
    // the escaping also changes which lists of texts count as equal.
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
        // Without a precision, to_chars() gives the shortest digits that read back as the same
        // double, so two values that differ also look different in the message. It writes no
        // ending NUL, hence the length.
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
    // OGR tells a field that was never set from one set to null; carried() keeps the two apart in
    // the same way, as a missing property and a null one.
    if ( !OGR_F_IsFieldSet( feature, index ) )
      return QObject::tr( "nothing" );
    if ( OGR_F_IsFieldNull( feature, index ) )
      return QStringLiteral( "null" );
    OGRFieldDefnH defn = OGR_F_GetFieldDefnRef( feature, index );
    const char *text = OGR_F_GetFieldAsString( feature, index );
    // A field of JSON subtype already holds JSON, so quoting it would show it as a text it is not.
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
    // The returned text belongs to the caller and must be freed with CPLFree(), after it has been
    // copied.
    char *xml = OGRGetXMLDateTime( raw );
    std::string text = xml ? xml : "";
    CPLFree( xml );
    if ( type == OFTTime )
    {
      // the time alone, without its zone
      const size_t t = text.find( 'T' );
      // Cutting at the T first keeps the dashes of the date from being taken for a zone:
      // "0000-00-00T12:30:05Z" becomes "12:30:05Z" and then "12:30:05".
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
    // Also settles equal texts that OGRParseDate() would refuse.
    if ( a == b )
      return true;
    OGRField first;
    OGRField second;
    if ( !OGRParseDate( a.c_str(), &first, 0 ) || !OGRParseDate( b.c_str(), &second, 0 ) )
      return false;
    // The zone counts as well: 10:00Z and 11:00+01:00 are the same instant but not the same text
    // to write, so they differ here.
    return first.Date.Year == second.Date.Year && first.Date.Month == second.Date.Month && first.Date.Day == second.Date.Day
           && first.Date.Hour == second.Date.Hour && first.Date.Minute == second.Date.Minute && first.Date.Second == second.Date.Second
           && first.Date.TZFlag == second.Date.TZFlag;
  }

  //! The list or JSON text of field \a index of \a feature in canonical JSON; false for another kind of field.
  bool heldJson( OGRFeatureH feature, int index, OGRFieldType type, OGRFieldSubType subType, std::string &out )
  {
    out.clear();
    char digits[32];
    // Writes the brackets and commas around what item() appends for each index, without spaces:
    // the values 1 and 2 give [1,2], and an empty list gives [].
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
          // OGR keeps a list of booleans as integers with a subtype; without this test
          // [true,false] would come out as [1,0] and not match the file.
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
          // Shortest form again: 0.5 stays 0.5, and 2.0 comes out as 2. The 32 characters of the
          // buffer are enough for any double written so.
          const auto result = std::to_chars( digits, digits + sizeof( digits ), values[i] );
          out.append( digits, result.ptr );
        } );
        return true;
      }
      case OFTStringList:
      {
        char **values = OGR_F_GetFieldAsStringList( feature, index );
        out += '[';
        // The list ends with a null pointer, and OGR may hand out no list at all for an empty one;
        // both end as [].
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
        // A text field counts only with the JSON subtype and when canonicalJson() accepts its
        // content. A plain text field gives false, so carried() does not match it with an object
        // or array of the file.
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
    // Missing and null are settled before the type is looked at, since they fit a field of any
    // type. Past these tests the field is known to hold a value.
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
        // A JSON true matches only a Boolean field holding 1; a plain integer field holding 1
        // would be written as a number.
        return type == OFTInteger && subType == OFSTBoolean && OGR_F_GetFieldAsInteger( feature, index ) == ( value.kind == Json::True ? 1 : 0 );
      case Json::Integer:
      {
        // Boolean fields are left out because they would be written as true or false, not as the
        // number in the file.
        if ( ( type == OFTInteger || type == OFTInteger64 ) && subType != OFSTBoolean )
          return OGR_F_GetFieldAsInteger64( feature, index ) == value.integer;
        if ( type != OFTReal )
          return false;
        // a whole number among decimal ones: written as a decimal one of the same value
        const double real = OGR_F_GetFieldAsDouble( feature, index );
        // The bound keeps the cast back to 64 bits in range. That cast catches rounding:
        // 9007199254740993 becomes 9007199254740992 as a double, so the comparison as doubles
        // holds, but cast back it is not the number in the file.
        return std::fabs( real ) < 9.2e18 && real == static_cast<double>( value.integer ) && static_cast<qint64>( real ) == value.integer;
      }
      case Json::Real:
        // Compared exactly, without a tolerance: a value off by its last bit would be written with
        // other digits.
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
      // Numbers the reader could keep only as text are never taken as carried, so check() reports
      // them unless the field is among the changes. Missing and Null have been dealt with above.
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
    // No geometry and an empty one both give an empty result, and so does a failed export, which
    // then does not pass for a geometry the file holds.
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
    // Takes over the feature from OGR_L_GetFeature(), which the caller must destroy. check() can
    // return from many places within its loop, and a copy of this object would destroy the feature
    // twice.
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
  return driverName == QLatin1String( "GeoJSON" );
}

// The order matters as much as the ids, because check() matches them with the file's features by
// position alone.
QVector<qint64> SkrRewriteCheck::idsInFileOrder( OGRLayerH layer )
{
  QVector<qint64> ids;
  if ( !layer )
    return ids;
  // the ids alone: nothing else of the features is read out
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  // OGR_GEOMETRY is the name by which OGR lets the geometry be ignored like a field. The byte
  // arrays must outlive the call below, since the list handed over holds pointers into them and
  // ends with a null.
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
  // The ignored fields are a setting of the layer, not of this loop: left in place, later reads
  // would find the fields unset and the geometry gone.
  OGR_L_SetIgnoredFields( layer, nullptr );
  OGR_L_ResetReading( layer );
  return ids;
}

QString SkrRewriteCheck::check( const QString &driverName, const QString &path, const QVector<qint64> &fileIds, OGRLayerH layer, const Changes &changes )
{
  const QString file = QFileInfo( path ).fileName();
  const auto cannotTell = [&]( const QString &why )
  {
    return QObject::tr( "the %1 driver writes %2 anew from what it read of it, and this program cannot tell that it writes back every feature "
                        "not changed as the file holds it (%3)" ).arg( driverName, file, why );
  };
  // An empty answer here means that the check does not apply, not that anything was compared.
  if ( !checks( driverName ) || !layer )
    return QString();
  {
    QSet<qint64> seen;
    for ( qint64 id : fileIds )
    {
      // OGR_L_GetFeature() finds one feature for an id, so with an id used twice one of the two
      // could not be compared with its own record.
      if ( seen.contains( id ) )
        return cannotTell( QObject::tr( "the driver read two of its features as feature %1" ).arg( id ) );
      seen.insert( id );
    }
  }

  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  QStringList fields;
  for ( int i = 0; i < OGR_FD_GetFieldCount( defn ); ++i )
    fields << QString::fromUtf8( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, i ) ) );
  // a field the driver made of the features' own ids ("id" of texts)
  const int idField = fields.indexOf( QStringLiteral( "id" ) );

  SkrGeoJsonReader reader( path, fields );
  reader.setWhole( true );
  if ( !reader.start() )
    return cannotTell( QObject::tr( "it does not read as GeoJSON" ) );
  int place = 0;
  while ( reader.next() )
  {
    // All features the driver read have been compared by now. With 5 ids, the sixth feature of the
    // file ends the check: without objection when the commit adds features, else as a mismatch.
    if ( place >= fileIds.size() )
    {
      // what follows are the features the commit added, which the driver may have begun to
      // write at the end of the file
      if ( changes.added > 0 )
        return QString();
      return cannotTell( QObject::tr( "it holds more features than the driver read" ) );
    }
    // The place moves on for changed features too; skipping them without counting would pair every
    // later feature with the wrong id.
    const qint64 fid = fileIds.at( place++ );
    if ( changes.features.contains( fid ) )
      continue;
    const QSet<QString> changedValues = changes.values.value( fid );
    HeldFeature held( OGR_L_GetFeature( layer, fid ) );
    if ( !held.f )
      return cannotTell( QObject::tr( "the driver holds no feature %1" ).arg( fid ) );

    for ( const std::string &name : reader.unknownProperties() )
    {
      const QString property = QString::fromStdString( name );
      if ( changes.fields.contains( property ) )
        continue;
      // A name that is a field and still turns up among the unknown ones was given more than once
      // in the feature; any other name has no field to be kept in.
      return fields.contains( property )
             ? QObject::tr( "feature %1 of %2 names the property \"%3\" twice: the %4 driver would write one of its values" ).arg( fid ).arg( file, property, driverName )
             : QObject::tr( "feature %1 of %2 holds the property \"%3\", which the %4 driver does not read: it would write the feature without it" )
             .arg( fid ).arg( file, property, driverName );
    }
    const std::vector<Json> &values = reader.values();
    for ( int i = 0; i < fields.size(); ++i )
    {
      if ( changedValues.contains( fields.at( i ) ) || changes.fields.contains( fields.at( i ) ) )
        continue;
      // Where a feature has its id beside its properties and no property "id", the driver's field
      // "id" holds that outer id, so it is what the field is compared with. A property "id" in the
      // feature itself goes first.
      const Json &value = i == idField && values[static_cast<size_t>( i )].kind == Json::Missing ? reader.featureId() : values[static_cast<size_t>( i )];
      if ( carried( value, held.f, i ) )
        continue;
      return QObject::tr( "feature %1 of %2 holds %3 in \"%4\", which the %5 driver reads as %6: written anew, the file would hold that" )
             .arg( fid ).arg( file, shownInFile( value ), fields.at( i ), driverName, shownHeld( held.f, i ) );
    }
    if ( reader.geometryRead() && !changes.geometries.contains( fid ) && !SkrWriteVerifier::sameGeometry( driverName, heldWkb( held.f ), reader.wkb() ) )
      return QObject::tr( "the geometry of feature %1 of %2 is not what the %3 driver read of it: written anew, the file would hold another" )
             .arg( fid ).arg( file, driverName );
  }
  // The reader stopped before the end of the file. That is accepted only after the last known
  // feature and with features being added, as the driver may have written part of them. Otherwise
  // the message counts from one: after 3 features read, it names feature 4.
  if ( !reader.atEnd() && !( place >= fileIds.size() && changes.added > 0 ) )
    return cannotTell( QObject::tr( "its feature %1 does not read as GeoJSON" ).arg( place + 1 ) );
  // Reached when the file ends early: the ids left over belong to features that were never
  // compared.
  if ( place < fileIds.size() )
    return cannotTell( QObject::tr( "it holds fewer features than the driver read" ) );
  return QString();
}
