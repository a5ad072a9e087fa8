#include "skrwritereadings.h"

#include "skrcsvreader.h"
#include "skrgeojsonreader.h"
#include "skrlocalfile.h"
#include "skrshapefilereader.h"
#include "skrsourceaccess.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextCodec>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace SkrWriteVerifierDetail
{
  void leaveOutUncompared( OGRLayerH layer, const QStringList &names )
  {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
    const int count = OGR_FD_GetFieldCount( defn );
    QVector<bool> compared( count );
    for ( const QString &name : names )
    {
      const int index = OGR_FD_GetFieldIndex( defn, name.toUtf8().constData() );
      if ( index >= 0 && index < count )
        compared[index] = true;
    }
    QList<QByteArray> left;
    for ( int i = 0; i < count; ++i )
    {
      if ( !compared.at( i ) )
        left << QByteArray( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, i ) ) );
    }
    if ( left.isEmpty() )
      return;
    std::vector<const char *> list;
    for ( const QByteArray &name : qAsConst( left ) )
      list.push_back( name.constData() );
    list.push_back( nullptr );
    OGR_L_SetIgnoredFields( layer, const_cast<const char **>( list.data() ) );
  }

  QStringList geometryTextFields( OGRFeatureDefnH defn )
  {
    QStringList names;
    for ( int i = 0; i < OGR_FD_GetGeomFieldCount( defn ); ++i )
    {
      const QString geometry = QString::fromUtf8( OGR_GFld_GetNameRef( OGR_FD_GetGeomFieldDefn( defn, i ) ) );
      if ( geometry.isEmpty() )
        names << QStringLiteral( "WKT" );
      else if ( geometry.startsWith( QLatin1String( "geom_" ) ) )
        names << geometry.mid( 5 );
    }
    return names;
  }

  void mapInfoGrid( const QString &tabPath, double &gridX, double &gridY )
  {
    gridX = 0;
    gridY = 0;
    const QString base = tabPath.left( tabPath.length() - 4 );
    QByteArray header;
    if ( ( !SkrLocalFile::readHead( base + QStringLiteral( ".map" ), 0x180, header ) && !SkrLocalFile::readHead( base + QStringLiteral( ".MAP" ), 0x180, header ) )
         || header.size() < 0x180 )
      return;
    // the header block's scales from coordinates to grid units, little-endian doubles at 0x170 and 0x178
    double scales[2];
    std::memcpy( scales, header.constData() + 0x170, sizeof scales );
    if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian )
      return;
    if ( std::isfinite( scales[0] ) && scales[0] > 0 )
      gridX = 1 / scales[0];
    if ( std::isfinite( scales[1] ) && scales[1] > 0 )
      gridY = 1 / scales[1];
  }

  bool sameReferenceSystem( OGRSpatialReferenceH given, OGRSpatialReferenceH stored )
  {
    const char *const options[] = { "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr };
    return OSRIsSameEx( given, stored, options );
  }

  /**
   * Whether \a name, the name of a reference system a GeoJSON file gives, is one GDAL and this
   * program read alike, and reads nothing but the reference systems' own database: a code of
   * EPSG's, or OGC's CRS84.
   */
  bool plainReferenceName( const QString &name )
  {
    static const QRegularExpression sNames( QStringLiteral( "^(urn:ogc:def:crs:EPSG::[0-9]{1,6}|urn:ogc:def:crs:OGC:1\\.3:CRS84|EPSG:[0-9]{1,6})$" ) );
    return sNames.match( name ).hasMatch();
  }

  //! Whether the value a GeoJSON file holds, \a json, is NULL for GDAL (null, or no such property).
  bool jsonNull( const SkrGeoJsonReader::Value &json )
  {
    return json.kind == SkrGeoJsonReader::Value::Missing || json.kind == SkrGeoJsonReader::Value::Null;
  }

  //! Whether the whole number \a whole is held exactly by a double (and by every whole number about it).
  bool fitsDouble( qint64 whole )
  {
    const qint64 bound = qint64( 1 ) << 53;
    return whole >= -bound && whole <= bound;
  }

  //! Whether \a json is the real \a real: the very double, or by the value rule (\a whole: a whole number, exactly).
  bool jsonReal( const SkrGeoJsonReader::Value &json, double real, bool whole )
  {
    using Json = SkrGeoJsonReader::Value;
    if ( !std::isfinite( real ) || ( json.kind != Json::Integer && json.kind != Json::Real ) )
      return false;
    // a whole number beyond a double's is a 64-bit integer for GDAL
    if ( json.kind == Json::Integer && !fitsDouble( json.integer ) )
      return false;
    if ( json.real == real && std::signbit( json.real ) == std::signbit( real ) )
      return true;
    return !whole && SkrValueConversion::sameValue( QVariant( real ), QVariant( json.real ) );
  }

  //! Whether \a json is the text of the date \a year, \a month, \a day as GDAL writes it into GeoJSON.
  bool jsonDate( const SkrGeoJsonReader::Value &json, int year, int month, int day )
  {
    if ( json.kind != SkrGeoJsonReader::Value::String || year < 0 || year > 9999 )
      return false;
    if ( month < 0 || month > 99 || day < 0 || day > 99 )
      return false;
    // "%04d-%02d-%02d", put together digit by digit (the C library's formatting cost more
    // than the rest of the comparison of a feature)
    const char text[10] = { static_cast<char>( '0' + year / 1000 ), static_cast<char>( '0' + year / 100 % 10 ), static_cast<char>( '0' + year / 10 % 10 ),
                            static_cast<char>( '0' + year % 10 ), '-', static_cast<char>( '0' + month / 10 ), static_cast<char>( '0' + month % 10 ), '-',
                            static_cast<char>( '0' + day / 10 ), static_cast<char>( '0' + day % 10 )
                          };
    return json.text == std::string_view( text, sizeof text );
  }

  /**
   * Whether the value kept as \a view reads back from a GeoJSON file that holds \a json as
   * GDAL reads it (with dates as texts), by the value rule; \a whole: whole numbers exactly.
   * False where it does not, or where this cannot tell: the file is then read by GDAL.
   */
  bool sameAsJson( const ValueView &view, const SkrGeoJsonReader::Value &json, bool whole )
  {
    using Json = SkrGeoJsonReader::Value;
    switch ( view.form )
    {
      case ValueForm::Absent:
      case ValueForm::Unwritten:
        return true;
      case ValueForm::OgrNull:
        return jsonNull( json );
      case ValueForm::OgrSet:
        switch ( static_cast<OGRFieldType>( view.type ) )
        {
          case OFTInteger:
          {
            const int value = readAs<int>( view.data );
            if ( view.subType == OFSTBoolean && ( json.kind == Json::True || json.kind == Json::False ) )
              return value == ( json.kind == Json::True ? 1 : 0 );
            return json.kind == Json::Integer && json.integer == value;
          }
          case OFTInteger64:
            return json.kind == Json::Integer && json.integer == readAs<GIntBig>( view.data );
          case OFTReal:
            return jsonReal( json, readAs<double>( view.data ), whole );
          case OFTString:
            // kept with its NUL
            return json.kind == Json::String && view.size > 0 && json.text == std::string_view( view.data, view.size - 1 );
          case OFTDate:
          {
            if ( view.size != sizeof( OGRField::Date ) )
              return false;
            decltype( OGRField::Date ) kept;
            std::memcpy( &kept, view.data, sizeof kept );
            return jsonDate( json, kept.Year, kept.Month, kept.Day );
          }
          default:
            return false;
        }
      case ValueForm::Variant:
      {
        const QVariant value = variantOf( view );
        if ( isNull( value ) )
          return jsonNull( json );
        switch ( value.userType() )
        {
          case QMetaType::Int:
          case QMetaType::LongLong:
          case QMetaType::UInt:
            return json.kind == Json::Integer && json.integer == value.toLongLong();
          case QMetaType::Double:
            return jsonReal( json, value.toDouble(), whole );
          case QMetaType::Bool:
            return json.kind == ( value.toBool() ? Json::True : Json::False );
          case QMetaType::QString:
            return json.kind == Json::String && json.text == value.toString().toStdString();
          case QMetaType::QDate:
          {
            const QDate date = value.toDate();
            return jsonDate( json, date.year(), date.month(), date.day() );
          }
          default:
            return false;
        }
      }
    }
    return false;
  }

  /**
   * Finds in \a column the last of \a columns named \a name, GDAL's way (cases alike; -1 where
   * none is); false where one is named so but for its cases, which a reading of its own does
   * not decide.
   */
  bool columnNamed( const QByteArray &name, const std::vector<std::string> &columns, int &column )
  {
    column = -1;
    for ( size_t c = 0; c < columns.size(); ++c )
    {
      if ( qstricmp( columns[c].c_str(), name.constData() ) != 0 )
        continue;
      if ( columns[c] != name.constData() )
        return false;
      column = static_cast<int>( c );
    }
    return true;
  }
}

bool SkrWriteVerifier::OgrReader::next( SkrWriteVerifier::Stored &stored )
{
  release( stored );
  OGRFeatureH feature = OGR_L_GetNextFeature( mLayer );
  if ( !feature )
    return false;
  stored.feature = feature;
  stored.fid = OGR_F_GetFID( feature );
  stored.geometry = OGR_F_GetGeometryRef( feature );
  return true;
}

void SkrWriteVerifier::OgrReader::release( SkrWriteVerifier::Stored &stored )
{
  if ( stored.feature )
    OGR_F_Destroy( stored.feature );
  stored.feature = nullptr;
  stored.geometry = nullptr;
}

bool SkrWriteVerifier::FeatureListReader::next( SkrWriteVerifier::Stored &stored )
{
  release( stored );
  if ( mNext >= mFeatures.size() )
    return false;
  OGRFeatureH feature = mFeatures.at( mNext++ );
  stored.fid = OGR_F_GetFID( feature );
  stored.geometry = OGR_F_GetGeometryRef( feature );
  // (the feature stays the caller's: it is handed on, not released here)
  stored.feature = feature;
  return true;
}

void SkrWriteVerifier::FeatureListReader::release( SkrWriteVerifier::Stored &stored )
{
  stored.feature = nullptr;
  stored.geometry = nullptr;
}

bool SkrWriteVerifier::HandedReader::next( SkrWriteVerifier::Stored &stored )
{
  release( stored );
  qint64 fid = OGRNullFID;
  mWkb.clear();
  if ( !mReadBack.next( fid, stored.values, mWkb ) )
    return false;
  stored.fid = fid;
  if ( !mWkb.isEmpty() && ( OGR_G_CreateFromWkbEx( mWkb.constData(), nullptr, &stored.geometry, static_cast<size_t>( mWkb.size() ) ) != OGRERR_NONE ) )
    stored.geometry = nullptr;
  return true;
}

void SkrWriteVerifier::HandedReader::release( SkrWriteVerifier::Stored &stored )
{
  if ( stored.geometry )
    OGR_G_DestroyGeometry( stored.geometry );
  stored.geometry = nullptr;
}

bool SkrWriteVerifier::readsStraight() const
{
  if ( mPairing != InOrder || mOtherFeaturesAllowed || ( mCodec && mCodec->name() != "UTF-8" ) )
    return false;
  for ( bool numeric : mNumericTexts )
  {
    if ( numeric )
      return false;
  }
  for ( int i = 0; i < mFieldNames.size(); ++i )
  {
    for ( int j = i + 1; j < mFieldNames.size(); ++j )
    {
      if ( mFieldNames.at( i ).compare( mFieldNames.at( j ), Qt::CaseInsensitive ) == 0 )
        return false;
    }
  }
  return true;
}

bool SkrWriteVerifier::agreesAsCsv( const QString &path ) const
{
  using namespace SkrWriteVerifierDetail;
  if ( !readsStraight() )
    return false;
  SkrCsvReader reader( path );
  if ( !reader.start() )
    return false;

  // the column of each field (-1: none of its name); a field GDAL would read as a geometry too
  // is left to GDAL, but the geometry's own column "WKT" (which GDAL reads as a field too, and
  // writes from the geometry whatever the field holds): where it holds a geometry, that is
  // compared, as GDAL's reading compares it
  const std::vector<std::string> &columns = reader.columns();
  const int fieldCount = mFieldNames.size();
  std::vector<int> columnOf( static_cast<size_t>( fieldCount ), -1 );
  int geometryField = -1;
  for ( int i = 0; i < fieldCount; ++i )
  {
    const QByteArray name = mFieldNames.at( i ).toUtf8();
    if ( STARTS_WITH_CI( name.constData(), "_WKT" ) )
      return false;
    if ( EQUAL( name.constData(), "WKT" ) )
    {
      if ( !reader.hasGeometry() || columns.empty() || columns.front() != name.constData() || geometryField >= 0 )
        return false;
      geometryField = i;
    }
    if ( !columnNamed( name, columns, columnOf[static_cast<size_t>( i )] ) )
      return false;
  }

  // every value reads back as a text: the value given, exactly (an empty cell: NULL or an empty text)
  const auto sameAsCsv = []( const ValueView & view, const std::string_view * text )
  {
    switch ( view.form )
    {
      case ValueForm::Absent:
      case ValueForm::Unwritten:
        return true;
      case ValueForm::OgrNull:
        return !text || text->empty();
      case ValueForm::OgrSet:
        return text && textHolds( view, *text );
      case ValueForm::Variant:
        break;
    }
    return false;
  };

  Comparison comparison( mDriverName );
  KeptInOrder kept( *mKept );
  Given row;
  while ( reader.next() )
  {
    if ( !kept.next( row ) )
      return false;
    const std::vector<std::string_view> &values = reader.values();
    for ( int i = 0; i < fieldCount; ++i )
    {
      if ( mFieldsChosen && !mFieldWritten.value( i ) )
        continue;
      if ( i == geometryField && !row.geometryUnwritten && !reader.wkb().empty() )
        continue; // (the geometry, below)
      const int column = columnOf[static_cast<size_t>( i )];
      const std::string_view *text = column < 0 ? nullptr : &values[static_cast<size_t>( column )];
      if ( i >= row.values.size() ? text && !text->empty() : !sameAsCsv( row.values.at( i ), text ) )
        return false;
    }
    if ( row.geometryUnwritten || ( row.wkbSize == 0 && reader.wkb().empty() ) )
      continue;
    if ( !reader.hasGeometry() || !sameWkb( row, reader.wkb(), comparison ) )
      return false;
  }
  return reader.atEnd() && kept.atEnd();
}

bool SkrWriteVerifier::agreesAsShapefile( const QString &path ) const
{
  using namespace SkrWriteVerifierDetail;
  if ( !readsStraight() )
    return false;
  SkrShapefileReader reader( path );
  if ( !reader.start() )
    return false;

  // the field of each field given (-1: none of its name)
  const std::vector<std::string> &fields = reader.fields();
  const int fieldCount = mFieldNames.size();
  std::vector<int> fieldOf( static_cast<size_t>( fieldCount ), -1 );
  for ( int i = 0; i < fieldCount; ++i )
  {
    if ( !columnNamed( mFieldNames.at( i ).toUtf8(), fields, fieldOf[static_cast<size_t>( i )] ) )
      return false;
  }

  // every value reads back as the text of its field: the value given, exactly (NULL where it
  // reads as NULL, an empty text too); a date as its digits
  const auto sameAsDbf = [&reader]( const ValueView & view, int field )
  {
    switch ( view.form )
    {
      case ValueForm::Absent:
      case ValueForm::Unwritten:
        return true;
      case ValueForm::OgrNull:
        return field < 0 || reader.isNull( static_cast<size_t>( field ) );
      case ValueForm::OgrSet:
      {
        if ( field < 0 )
          return false;
        const std::string_view text = reader.values()[static_cast<size_t>( field )];
        if ( reader.isNull( static_cast<size_t>( field ) ) )
          return view.type == OFTString && view.size == 1;
        if ( reader.fieldType( static_cast<size_t>( field ) ) != 'D' )
          return textHolds( view, text );
        if ( text.size() != 8 )
          return false;
        const std::string date = std::string( text.substr( 0, 4 ) ) + '-' + std::string( text.substr( 4, 2 ) ) + '-' + std::string( text.substr( 6, 2 ) );
        return textHolds( view, date );
      }
      case ValueForm::Variant:
        break;
    }
    return false;
  };

  // each geometry as given, a ring in either direction
  Comparison comparison( mDriverName );
  KeptInOrder kept( *mKept );
  Given row;
  while ( reader.next() )
  {
    if ( !kept.next( row ) )
      return false;
    for ( int i = 0; i < fieldCount; ++i )
    {
      if ( mFieldsChosen && !mFieldWritten.value( i ) )
        continue;
      const int field = fieldOf[static_cast<size_t>( i )];
      if ( i >= row.values.size() ? field >= 0 && !reader.isNull( static_cast<size_t>( field ) ) : !sameAsDbf( row.values.at( i ), field ) )
        return false;
    }
    if ( row.geometryUnwritten || ( row.wkbSize == 0 && reader.wkb().empty() ) )
      continue;
    if ( !sameWkb( row, reader.wkb(), comparison ) && ( reader.turnedWkb().empty() || !sameWkb( row, reader.turnedWkb(), comparison ) ) )
      return false;
  }
  return reader.atEnd() && kept.atEnd();
}

bool SkrWriteVerifier::agreesAsJson( const QString &path ) const
{
  using namespace SkrWriteVerifierDetail;
  using Json = SkrGeoJsonReader::Value;
  // what this reading knows of: the features in the order given, texts in UTF-8, a field each
  // of the names given that GDAL's names (which do not tell cases apart) find alone
  if ( !readsStraight() )
    return false;
  SkrGeoJsonReader reader( path, mFieldNames );
  if ( !reader.start() )
    return false;

  Comparison comparison( mDriverName );
  if ( !mSrsWkt.isEmpty() )
  {
    // in the reference system the file names (GDAL's WGS 84 where it names none) as given: else GDAL transforms
    const QString name = reader.crsName().isEmpty() ? QStringLiteral( "OGC:CRS84" ) : reader.crsName();
    if ( !reader.crsName().isEmpty() && !plainReferenceName( name ) )
      return false;
    comparison.given = OSRNewSpatialReference( nullptr );
    comparison.stored = OSRNewSpatialReference( nullptr );
    CPLPushErrorHandler( CPLQuietErrorHandler );
    const bool read = OSRSetFromUserInput( comparison.given, mSrsWkt.toUtf8().constData() ) == OGRERR_NONE
                      && OSRSetFromUserInput( comparison.stored, name.toUtf8().constData() ) == OGRERR_NONE;
    CPLPopErrorHandler();
    if ( !read )
      return false;
    OSRSetAxisMappingStrategy( comparison.given, OAMS_TRADITIONAL_GIS_ORDER );
    OSRSetAxisMappingStrategy( comparison.stored, OAMS_TRADITIONAL_GIS_ORDER );
    if ( !sameReferenceSystem( comparison.given, comparison.stored ) )
      return false;
  }

  const int fieldCount = mFieldNames.size();
  // the kinds of each field's values: GDAL types a field by all of them
  enum Seen : quint8
  {
    SeenInteger = 1,
    SeenLargeInteger = 2,
    SeenReal = 4,
    SeenBoolean = 8,
    SeenString = 16,
  };
  std::vector<quint8> seen( static_cast<size_t>( fieldCount ) );
  KeptInOrder kept( *mKept );
  Given row;
  while ( reader.next() )
  {
    if ( !kept.next( row ) )
      return false;
    const std::vector<Json> &values = reader.values();
    for ( int i = 0; i < fieldCount; ++i )
    {
      if ( mFieldsChosen && !mFieldWritten.value( i ) )
        continue;
      const Json &json = values[static_cast<size_t>( i )];
      switch ( json.kind )
      {
        case Json::Integer:
          seen[i] |= fitsDouble( json.integer ) ? SeenInteger : SeenLargeInteger;
          break;
        case Json::Real:
          seen[i] |= SeenReal;
          break;
        case Json::True:
        case Json::False:
          seen[i] |= SeenBoolean;
          break;
        case Json::String:
          seen[i] |= SeenString;
          break;
        default:
          break;
      }
      if ( i >= row.values.size() ? !jsonNull( json ) : !sameAsJson( row.values.at( i ), json, mWholeNumbers.value( i ) ) )
        return false;
    }
    if ( row.geometryUnwritten )
      continue;
    if ( !sameWkb( row, reader.wkb(), comparison ) )
      return false;
  }
  if ( !reader.atEnd() || !kept.atEnd() )
    return false;
  for ( quint8 kinds : seen )
  {
    // a field GDAL reads as reals that holds whole numbers a double does not hold, or one of
    // booleans and other values, may read back as other values than the file's
    if ( ( kinds & SeenLargeInteger && kinds & SeenReal ) || ( kinds & SeenBoolean && kinds & ~SeenBoolean ) )
      return false;
  }
  return true;
}

bool SkrWriteVerifier::verify( const QString &path, const QString &layerName, QString *difference ) const
{
  return verify( path, layerName, difference, nullptr );
}

bool SkrWriteVerifier::verify( const QString &path, const QString &layerName, QString *difference, std::vector<qint64> *differing ) const
{
  if ( differing )
    differing->clear();
  auto fail = [difference]( const QString &message )
  {
    if ( difference )
      *difference = message;
    return false;
  };
  // a GeoJSON file is read straight from the file where it holds what this reading knows of:
  // GDAL parses such a file twice (its fields as it opens, then its features); anything else,
  // and any difference, is read back by GDAL, whose reading decides
  const SkrWriteVerifierDetail::FormatForms &forms = SkrWriteVerifierDetail::formsOf( mDriverName );
  if ( forms.straight == SkrWriteVerifierDetail::StraightReading::GeoJson && agreesAsJson( path ) )
    return true;
  // so is a CSV file (GDAL makes a feature of every record, and parses its geometry), and a
  // shapefile (a feature of every record, its geometry and a value parsed for every field)
  if ( forms.straight == SkrWriteVerifierDetail::StraightReading::Csv && agreesAsCsv( path ) )
    return true;
  if ( forms.straight == SkrWriteVerifierDetail::StraightReading::Shapefile && agreesAsShapefile( path ) )
    return true;
  const QByteArray name = QFile::encodeName( path );
  const SkrSourceAccess::Confinement confinement( name, QString() );
  const SkrSourceAccess::ConfinementScope confined( confinement );
  CPLErrorReset();
  CPLPushErrorHandler( CPLQuietErrorHandler );
  // read as GDAL reads the file back for anyone: with the driver it picks (KML files: the one
  // that reads what KML keeps beside the name and description); a format that types texts as
  // it reads them, as it wrote them
  const char *const asWritten[] = { "DATE_AS_STRING=YES", nullptr };
  const bool datesAsStrings = forms.reading == SkrWriteVerifierDetail::Reading::DatesAsStrings;
  GDALDatasetH dataset = GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, datesAsStrings ? asWritten : nullptr, nullptr );
  const QString openError = QString::fromUtf8( CPLGetLastErrorMsg() );
  CPLPopErrorHandler();
  if ( !dataset )
    return fail( QObject::tr( "the written file does not read back: %1" ).arg( openError.isEmpty() ? QObject::tr( "it does not open" ) : openError ) );
  OGRLayerH layer = layerName.isEmpty() ? nullptr : GDALDatasetGetLayerByName( dataset, layerName.toUtf8().constData() );
  const int layers = GDALDatasetGetLayerCount( dataset );
  if ( !layer && ( layerName.isEmpty() || layers == 1 ) && layers > 0 )
    layer = GDALDatasetGetLayer( dataset, 0 );
  for ( int i = 0; !layer && i < layers; ++i )
  {
    // a format that names its layers itself (GPX: waypoints, routes, tracks...): the one that holds features
    OGRLayerH candidate = GDALDatasetGetLayer( dataset, i );
    if ( OGR_L_GetFeatureCount( candidate, TRUE ) > 0 )
      layer = candidate;
  }
  bool ok = false;
  if ( !layer )
  {
    // a table of no features and no fields may leave nothing to read back (a GeoJSON file of no features)
    ok = featureCount() == 0 || fail( QObject::tr( "the written file has no layer %1" ).arg( layerName ) );
  }
  else
  {
    // the data set is read here alone: what nothing is compared with is left out
    SkrWriteVerifierDetail::leaveOutUncompared( layer, mFieldNames );
    ok = verify( layer, path, difference, differing );
  }
  CPLPushErrorHandler( CPLQuietErrorHandler );
  GDALClose( dataset );
  CPLPopErrorHandler();
  return ok;
}

bool SkrWriteVerifier::verify( OGRLayerH layer, QString *difference ) const
{
  return compare( layer, difference, 0, 0 );
}

bool SkrWriteVerifier::verify( OGRLayerH layer, const QString &path, QString *difference, std::vector<qint64> *differing ) const
{
  double gridX = 0;
  double gridY = 0;
  gridOf( path, gridX, gridY );
  return compare( layer, difference, gridX, gridY, differing );
}

void SkrWriteVerifier::gridOf( const QString &path, double &gridX, double &gridY ) const
{
  // a MapInfo table keeps its coordinates on an integer grid, which its .map file gives
  if ( SkrWriteVerifierDetail::formsOf( mDriverName ).coordinates == SkrWriteVerifierDetail::Coordinates::Grid && path.endsWith( QLatin1String( ".tab" ), Qt::CaseInsensitive ) )
    SkrWriteVerifierDetail::mapInfoGrid( path, gridX, gridY );
}

bool SkrWriteVerifier::verifyFeatures( OGRFeatureDefnH defn, const QVector<OGRFeatureH> &features, const QString &path, QString *difference ) const
{
  double gridX = 0;
  double gridY = 0;
  gridOf( path, gridX, gridY );
  FeatureListReader reader( features );
  return compare( defn, nullptr, reader, difference, gridX, gridY );
}

bool SkrWriteVerifier::verify( ReadBack &readBack, QString *difference ) const
{
  Comparison comparison( mDriverName );
  const QStringList names = readBack.fieldNames();
  comparison.storedFields.reserve( mFieldNames.size() );
  for ( const QString &fieldName : mFieldNames )
    comparison.storedFields << names.indexOf( fieldName );
  HandedReader reader( readBack );
  return compare( reader, comparison, difference );
}

bool SkrWriteVerifier::compare( OGRFeatureDefnH defn, OGRSpatialReferenceH storedSrs, Reader &reader, QString *difference, double gridX, double gridY, std::vector<qint64> *differing ) const
{
  using namespace SkrWriteVerifierDetail;
  Comparison comparison( mDriverName );
  comparison.gridX = gridX;
  comparison.gridY = gridY;
  comparison.differing = differing;
  comparison.storedFields.reserve( mFieldNames.size() );
  for ( const QString &fieldName : mFieldNames )
    comparison.storedFields << OGR_FD_GetFieldIndex( defn, fieldName.toUtf8().constData() );
  for ( int index : qAsConst( comparison.storedFields ) )
    comparison.storedKinds << storedKindOf( defn, index );
  if ( comparison.forms.derived == Derived::GeometryText )
  {
    const QStringList derived = geometryTextFields( defn );
    for ( const QString &fieldName : mFieldNames )
      comparison.geometryText << derived.contains( fieldName, Qt::CaseInsensitive );
  }

  // the geometries given are compared in the reference system the layer reads back in
  if ( !mSrsWkt.isEmpty() && storedSrs )
  {
    comparison.given = OSRNewSpatialReference( nullptr );
    comparison.stored = OSRClone( storedSrs );
    OSRSetAxisMappingStrategy( comparison.stored, OAMS_TRADITIONAL_GIS_ORDER );
    if ( OSRSetFromUserInput( comparison.given, mSrsWkt.toUtf8().constData() ) == OGRERR_NONE )
    {
      OSRSetAxisMappingStrategy( comparison.given, OAMS_TRADITIONAL_GIS_ORDER );
      if ( !sameReferenceSystem( comparison.given, comparison.stored ) )
      {
        CPLPushErrorHandler( CPLQuietErrorHandler );
        comparison.transform = OCTNewCoordinateTransformation( comparison.given, comparison.stored );
        CPLPopErrorHandler();
        if ( comparison.transform )
        {
          // GDAL transformed them as it wrote them, and wrote them as text
          comparison.precision.relative = std::max( comparison.precision.relative, 1e-11 );
          comparison.precision.absolute = std::max( comparison.precision.absolute, 1e-9 );
        }
      }
    }
  }

  CPLPushErrorHandler( CPLQuietErrorHandler );
  const bool ok = compare( reader, comparison, difference );
  CPLPopErrorHandler();
  return ok;
}

bool SkrWriteVerifier::compare( OGRLayerH layer, QString *difference, double gridX, double gridY, std::vector<qint64> *differing ) const
{
  if ( !layer )
  {
    if ( difference )
      *difference = QObject::tr( "the written layer does not read back" );
    return false;
  }
  OGR_L_ResetReading( layer );
  OgrReader reader( layer );
  const bool ok = compare( OGR_L_GetLayerDefn( layer ), OGR_L_GetSpatialRef( layer ), reader, difference, gridX, gridY, differing );
  OGR_L_ResetReading( layer );
  return ok;
}
