#include "skrvectorfilewriter.h"
#include "skrvectorfilewriter_internal.h"

#include "skrcoordinatereferencesystem.h"
#include "skrogrconnectionstring.h"
#include "skrogrconversions.h"
#include "skrpostgresconnections.h"
#include "skrreplacingfile.h"
#include "skrsqlitetablenames.h"
#include "skrvalueconversion.h"
#include "skrwriteverifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace SkrVectorFileWriterDetail
{
  struct OgrFieldSpec
  {
    int index = 0;
    QByteArray name;
    OGRFieldType type = OFTString;
    OGRFieldSubType subType = OFSTNone;
    int width = 0;
    int precision = 0;
    //! Whole numbers in a column of decimal numbers (64-bit integers where the format has none).
    bool wholeInReal = false;
  };

  namespace
  {
    //! The key of a "KEY=VALUE" option, upper-cased.
    QString optionKey( const QString &option )
    {
      return option.section( QLatin1Char( '=' ), 0, 0 ).trimmed().toUpper();
    }

    bool hasOption( const QStringList &options, const QString &key )
    {
      for ( const QString &option : options )
      {
        if ( optionKey( option ) == key )
          return true;
      }
      return false;
    }

    //! The value of the last "KEY=VALUE" option of \a key; empty when there is none.
    QString optionValue( const QStringList &options, const QString &key )
    {
      QString value;
      for ( const QString &option : options )
      {
        if ( optionKey( option ) == key )
          value = option.section( QLatin1Char( '=' ), 1 ).trimmed();
      }
      return value;
    }

    /**
     * Checks "KEY=VALUE" options: blank entries are dropped, an entry without a key or
     * without "=" is an error (the offending entry in \a bad).
     */
    bool cleanOptions( const QStringList &options, QStringList &cleaned, QString &bad )
    {
      cleaned.clear();
      for ( const QString &option : options )
      {
        const QString trimmed = option.trimmed();
        if ( trimmed.isEmpty() )
          continue;
        const int eq = trimmed.indexOf( QLatin1Char( '=' ) );
        if ( eq <= 0 )
        {
          bad = trimmed;
          return false;
        }
        cleaned << trimmed.left( eq ).trimmed() + QLatin1Char( '=' ) + trimmed.mid( eq + 1 ).trimmed();
      }
      return true;
    }

    //! The OGR type named \a typeName (OGR's own names and a few common aliases).
    bool ogrTypeFromName( const QString &typeName, OGRFieldType &type, OGRFieldSubType &subType )
    {
      subType = OFSTNone;
      const QString name = typeName.trimmed().toLower();
      if ( name.isEmpty() )
        return false;
      for ( int t = 0; t <= OFTMaxType; ++t )
      {
        if ( t == OFTWideString || t == OFTWideStringList )
          continue;
        if ( name == QString::fromLatin1( OGR_GetFieldTypeName( static_cast<OGRFieldType>( t ) ) ).toLower() )
        {
          type = static_cast<OGRFieldType>( t );
          return true;
        }
      }
      static const QMap<QString, OGRFieldType> sAliases
      {
        { QStringLiteral( "int" ), OFTInteger },
        { QStringLiteral( "int4" ), OFTInteger },
        { QStringLiteral( "int8" ), OFTInteger64 },
        { QStringLiteral( "bigint" ), OFTInteger64 },
        { QStringLiteral( "double" ), OFTReal },
        { QStringLiteral( "float" ), OFTReal },
        { QStringLiteral( "numeric" ), OFTReal },
        { QStringLiteral( "text" ), OFTString },
        { QStringLiteral( "varchar" ), OFTString },
        { QStringLiteral( "char" ), OFTString },
        { QStringLiteral( "timestamp" ), OFTDateTime },
        { QStringLiteral( "blob" ), OFTBinary },
      };
      if ( sAliases.contains( name ) )
      {
        type = sAliases.value( name );
        return true;
      }
      if ( name == QLatin1String( "bool" ) || name == QLatin1String( "boolean" ) )
      {
        type = OFTInteger;
        subType = OFSTBoolean;
        return true;
      }
      return false;
    }

    bool isListType( OGRFieldType type )
    {
      return type == OFTStringList || type == OFTIntegerList || type == OFTInteger64List || type == OFTRealList;
    }

    /**
     * Whether the format of \a driverName names the reference system \a reference in what it
     * writes: GeoJSON names WGS 84 and those of an EPSG code only, and a reader takes the
     * coordinates of any other as WGS 84. False with the reason, which names the one to give.
     */
    bool referenceNamed( const QString &driverName, OGRSpatialReferenceH reference, const QString &description, QString &reason )
    {
      if ( driverName != QLatin1String( "GeoJSON" ) || !reference )
        return true;
      const char *authority = OSRGetAuthorityName( reference, nullptr );
      if ( authority && EQUAL( authority, "EPSG" ) )
        return true;
      // projected coordinates would read as degrees; those of another datum as WGS 84 ones (a
      // system of unknown datum, a file's "undefined geographic" one, is taken as it is read)
      bool misread = OSRIsProjected( reference );
      if ( !misread && OSRIsGeographic( reference ) )
      {
        OGRSpatialReferenceH wgs84 = OSRNewSpatialReference( nullptr );
        if ( OSRImportFromEPSG( wgs84, 4326 ) == OGRERR_NONE && !OSRIsSame( reference, wgs84 ) )
        {
          OSRSetAxisMappingStrategy( wgs84, OAMS_TRADITIONAL_GIS_ORDER );
          GdalErrorCapture quiet;
          if ( OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation( reference, wgs84 ) )
          {
            double x = 10;
            double y = 50;
            misread = !OCTTransform( transform, 1, &x, &y, nullptr ) || std::fabs( x - 10 ) > 1e-9 || std::fabs( y - 50 ) > 1e-9;
            OCTDestroyCoordinateTransformation( transform );
          }
        }
        OSRDestroySpatialReference( wgs84 );
      }
      if ( !misread )
        return true;
      reason = QObject::tr( "GeoJSON holds coordinates in WGS 84 (EPSG:4326) or in a reference system named by its EPSG code; "
                            "%1 has no EPSG code, so its coordinates would read back as WGS 84 ones: give EPSG:4326 as the "
                            "destination coordinate reference system (or one with an EPSG code)." ).arg( description );
      return false;
    }

    /**
     * Makes \a spec a type \a driver creates: a type the driver does not list is replaced by
     * one that keeps the values (dates and times as text, 64-bit integers as reals). False when
     * there is no such replacement.
     */
    bool fitToDriver( GDALDriverH driver, OgrFieldSpec &spec )
    {
      const QStringList types = metadataList( driver, GDAL_DMD_CREATIONFIELDDATATYPES );
      if ( types.isEmpty() )
        return true; // the driver does not say: let it decide

      auto supported = [&types]( OGRFieldType type ) { return types.contains( ogrTypeName( type ) ); };

      if ( !supported( spec.type ) )
      {
        switch ( spec.type )
        {
          case OFTInteger64:
            if ( supported( OFTReal ) )
            {
              spec.type = OFTReal;
              spec.precision = 0;
              spec.wholeInReal = true;
            }
            else if ( supported( OFTString ) )
            {
              spec.type = OFTString;
              spec.width = 20;
            }
            break;
          case OFTStringList:
          case OFTIntegerList:
          case OFTInteger64List:
          case OFTRealList:
            // a format without lists keeps their text, as GDAL's own translation writes it
            if ( supported( OFTString ) )
            {
              spec.type = OFTString;
              spec.width = 0;
              spec.precision = 0;
            }
            break;
          case OFTDate:
          case OFTTime:
          case OFTDateTime:
            if ( supported( OFTString ) )
            {
              // room for the text of the value: "2020-05-01T10:00:00.250+01:00"
              spec.width = spec.type == OFTDate ? 10 : ( spec.type == OFTTime ? 12 : 29 );
              spec.type = OFTString;
              spec.precision = 0;
            }
            break;
          default:
            break;
        }
        if ( !supported( spec.type ) )
          return false;
      }

      if ( spec.subType != OFSTNone )
      {
        const QStringList subTypes = metadataList( driver, GDAL_DMD_CREATIONFIELDDATASUBTYPES );
        if ( !subTypes.contains( QString::fromLatin1( OGR_GetFieldSubTypeName( spec.subType ) ) ) )
          spec.subType = OFSTNone;
      }
      return true;
    }

    //! The OGR geometry type of a WKB type, with m values when \a hasM.
    OGRwkbGeometryType ogrGeometryType( Skerry::WkbType type, bool hasM )
    {
      OGRwkbGeometryType ogrFlat = wkbUnknown;
      switch ( Skerry::flatType( type ) )
      {
        case Skerry::WKBPoint:
          ogrFlat = wkbPoint;
          break;
        case Skerry::WKBLineString:
          ogrFlat = wkbLineString;
          break;
        case Skerry::WKBPolygon:
          ogrFlat = wkbPolygon;
          break;
        case Skerry::WKBMultiPoint:
          ogrFlat = wkbMultiPoint;
          break;
        case Skerry::WKBMultiLineString:
          ogrFlat = wkbMultiLineString;
          break;
        case Skerry::WKBMultiPolygon:
          ogrFlat = wkbMultiPolygon;
          break;
        case Skerry::WKBNoGeometry:
          return wkbNone;
        default:
          return wkbUnknown;
      }
      return OGR_GT_SetModifier( ogrFlat, Skerry::hasZ( type ) ? TRUE : FALSE, hasM ? TRUE : FALSE );
    }

    /**
     * The transformation from \a reference into longitudes and latitudes of WGS 84, as a format
     * that writes those (KML) makes it of the coordinates it is given; null where \a reference
     * is WGS 84 already, or none can be made (the driver then writes the coordinates as given).
     */
    OGRCoordinateTransformationH transformToDegrees( OGRSpatialReferenceH reference )
    {
      OGRSpatialReferenceH wgs84 = OSRNewSpatialReference( nullptr );
      OGRCoordinateTransformationH transform = nullptr;
      GdalErrorCapture quiet;
      if ( OSRImportFromEPSG( wgs84, 4326 ) == OGRERR_NONE )
      {
        OSRSetAxisMappingStrategy( wgs84, OAMS_TRADITIONAL_GIS_ORDER );
        if ( !OSRIsSame( reference, wgs84 ) )
          transform = OCTNewCoordinateTransformation( reference, wgs84 );
      }
      OSRDestroySpatialReference( wgs84 );
      return transform;
    }
  }
}

/**
 * What the steps of create() pass on to those that follow: what was asked for, and what each
 * step found or made.
 */
struct SkrVectorFileWriter::Creation
{
  Creation( const QString &vectorFileName, const QString &fileEncoding, const SkrFieldMap &fields, Skerry::WkbType geometryType,
            const SkrCoordinateReferenceSystem *srs, const QString &driverName, QString *newFilename, bool hasM, Placement *placement )
    : vectorFileName( vectorFileName )
    , fileEncoding( fileEncoding )
    , fields( fields )
    , geometryType( geometryType )
    , srs( srs )
    , driverName( driverName )
    , newFilename( newFilename )
    , hasM( hasM )
    , placement( placement )
  {}

  //! A message of the driver, without the password of a database's connection.
  QString driverMessage( const QString &message ) const
  {
    return database ? SkrOgrConnectionString::maskPassword( message, path ) : message;
  }

  // what was asked for
  const QString &vectorFileName;
  const QString &fileEncoding;
  const SkrFieldMap &fields;
  const Skerry::WkbType geometryType;
  const SkrCoordinateReferenceSystem *const srs;
  const QString &driverName;
  QString *const newFilename;
  const bool hasM;
  Placement *const placement;

  // the driver and its options ("SpatiaLite" is written by "SQLite")
  QString ogrDriverName;
  QStringList dsOptions;
  QStringList lyrOptions;
  GDALDriverH driver = nullptr;
  bool shapefile = false;
  bool mapInfo = false;
  //! Whether the format names the encoding of its texts, into which GDAL recodes them.
  bool namesEncoding = false;
  //! The fields as the driver is to make them.
  QList<SkrVectorFileWriterDetail::OgrFieldSpec> specs;

  //! The name the data set takes, and whether it is a local file.
  QString path;
  bool local = false;
  //! The folder the data set is staged in (see Output::group), and the name GDAL writes it under.
  std::unique_ptr<SkrReplacingFile::Group> group;
  QString gdalPath;
  //! A database written in one transaction (see Placement::database).
  bool database = false;
  //! The path as it is shown: a connection without its password.
  QString shownPath;

  //! What GDAL reports from the creation of the data set on, said with the step that fails.
  std::optional<SkrVectorFileWriterDetail::GdalErrorCapture> capture;
  //! The options as GDAL takes them, kept while the data set and the layer are made.
  std::optional<SkrVectorFileWriterDetail::OptionArray> dsOptionArray;
  std::optional<SkrVectorFileWriterDetail::OptionArray> layerOptionArray;
  GDALDatasetH dataset = nullptr;
  //! The reference system the layer is made with (null: none), and its WKT for the read-back.
  OGRSpatialReferenceH reference = nullptr;
  QString referenceWkt;
  OGRLayerH layer = nullptr;
  //! The driver's feature id column, and the fields (by index given) renamed not to be taken for it.
  QString fidColumn;
  QSet<int> clashingWithFid;
};


void SkrVectorFileWriter::create( const QString &vectorFileName,
                                  const QString &fileEncoding,
                                  const SkrFieldMap &fields,
                                  Skerry::WkbType geometryType,
                                  const SkrCoordinateReferenceSystem *srs,
                                  const QString &driverName,
                                  const QStringList &datasourceOptions,
                                  const QStringList &layerOptions,
                                  QString *newFilename,
                                  bool hasM,
                                  Placement *placement )
{
  Creation c( vectorFileName, fileEncoding, fields, geometryType, srs, driverName, newFilename, hasM, placement );
  // 1. the driver and the options
  if ( !chooseDriver( c, datasourceOptions, layerOptions ) )
    return;
  // 2. the encoding
  if ( !chooseEncoding( c ) )
    return;
  // 3. the fields, checked before anything is written
  if ( !specifyFields( c ) )
    return;
  // 4. the output path: the driver's extension added, the directory checked
  if ( !checkDestination( c ) )
    return;
  // 5. the data set: written beside the name, which it takes once it is whole (an earlier
  // data set of that name stays as it was until then)
  if ( !stageDataSet( c ) )
    return;
  // what GDAL reports from here on is said with the failure it belongs to
  c.capture.emplace();
  if ( !openDataSet( c ) || !makePlaceForLayer( c ) )
    return;
  // 6. the reference system
  if ( !describeReference( c ) )
    return;
  // 7. the layer, with m values where the features have them and the format holds them (as
  // GDAL's own translation does, a format that does not leaves them out)
  if ( !createLayer( c ) )
    return;
  setUpVerifier( c );
  // 8. the fields
  renameFieldsNamedLikeFid( c );
  if ( !createFields( c ) )
    return;
  mapFieldWrites();
  if ( !chooseTextWrites( c ) )
    return;
  mOutput->startTransaction();
}

//! Step 1 of create(): the driver, and the options checked and completed for the format.
bool SkrVectorFileWriter::chooseDriver( Creation &c, const QStringList &datasourceOptions, const QStringList &layerOptions )
{
  using namespace SkrVectorFileWriterDetail;
  const QString &driverName = c.driverName;
  const Skerry::WkbType geometryType = c.geometryType;
  QString &ogrDriverName = c.ogrDriverName;
  QStringList &dsOptions = c.dsOptions;
  QStringList &lyrOptions = c.lyrOptions;
  GDALDriverH &driver = c.driver;
  bool &shapefile = c.shapefile;

  ogrDriverName = driverName;
  QString badOption;
  if ( !cleanOptions( datasourceOptions, dsOptions, badOption ) )
  {
    setError( ErrCreateDataSource, QObject::tr( "Invalid data source option \"%1\": options take the form KEY=VALUE." ).arg( badOption ) );
    return false;
  }
  if ( !cleanOptions( layerOptions, lyrOptions, badOption ) )
  {
    setError( ErrCreateLayer, QObject::tr( "Invalid layer option \"%1\": options take the form KEY=VALUE." ).arg( badOption ) );
    return false;
  }
  // a CSV file keeps geometries as WKT, GDAL's own form of them (else they would be left out)
  if ( driverName == QLatin1String( "CSV" ) && geometryType != Skerry::WKBNoGeometry && !hasOption( lyrOptions, QStringLiteral( "GEOMETRY" ) ) )
    lyrOptions << QStringLiteral( "GEOMETRY=AS_WKT" );
  // a GeoJSON sequence keeps seven decimals unless told otherwise (the precision of its
  // standard), where a GeoJSON file keeps fifteen: it is told the precision read back is checked with
  if ( driverName == QLatin1String( "GeoJSONSeq" ) && geometryType != Skerry::WKBNoGeometry
       && !hasOption( lyrOptions, QStringLiteral( "COORDINATE_PRECISION" ) ) && !hasOption( lyrOptions, QStringLiteral( "SIGNIFICANT_FIGURES" ) ) )
    lyrOptions << QStringLiteral( "COORDINATE_PRECISION=15" );
  if ( driverName == QLatin1String( SPATIALITE_FORMAT ) )
  {
    ogrDriverName = QStringLiteral( "SQLite" );
    if ( !hasOption( dsOptions, QStringLiteral( "SPATIALITE" ) ) )
      dsOptions << QStringLiteral( "SPATIALITE=YES" );
  }

  driver = vectorWriterDriver( ogrDriverName );
  if ( !driver )
  {
    setError( ErrDriverNotFound, QObject::tr( "OGR driver for '%1' not found or it cannot create vector data sets." ).arg( driverName ) );
    return false;
  }
  mGeometryRules = SkrWriteVerifier::geometryRules( QString::fromUtf8( GDALGetDriverShortName( driver ) ) );
  if ( geometryType == Skerry::WKBNoGeometry && ( mGeometryRules & SkrWriteVerifier::NoGeometryLeftOut ) )
  {
    setError( ErrCreateLayer, QObject::tr( "The format %1 leaves out every feature without a geometry: a table without geometries cannot be written to it." ).arg( driverName ) );
    return false;
  }
  shapefile = ogrDriverName == QLatin1String( SHAPEFILE_DRIVER );
  return true;
}

/**
 * Step 2 of create(): the encoding of the texts, named by the format where it names one, and what
 * the format keeps of values; the field names checked to survive it.
 */
bool SkrVectorFileWriter::chooseEncoding( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  const QString &fileEncoding = c.fileEncoding;
  const SkrFieldMap &fields = c.fields;
  const QString &driverName = c.driverName;
  const QString &ogrDriverName = c.ogrDriverName;
  QStringList &lyrOptions = c.lyrOptions;
  const bool shapefile = c.shapefile;
  bool &mapInfo = c.mapInfo;
  bool &namesEncoding = c.namesEncoding;

  mCodec = SkrOgrConversions::isSystemEncoding( fileEncoding ) ? QTextCodec::codecForLocale() : QTextCodec::codecForName( fileEncoding.toLatin1() );
  if ( !mCodec )
  {
    setError( ErrCreateDataSource, QObject::tr( "The encoding %1 is not known." ).arg( fileEncoding ) );
    return false;
  }
  // Shapefiles and MapInfo tables name their encoding in the file, and GDAL recodes the texts
  // into it (a MapInfo table in UTF-8 names none: its texts are written as they are).
  mapInfo = ogrDriverName == QLatin1String( MAPINFO_DRIVER );
  namesEncoding = shapefile || ( mapInfo && mCodec->mibEnum() != 106 ); // 106: UTF-8
  if ( namesEncoding && !hasOption( lyrOptions, QStringLiteral( "ENCODING" ) ) )
  {
    QString name = SkrOgrConversions::iconvName( mCodec );
    // GDAL knows MapInfo's charsets by the code page names of iconv (CP1252, not windows-1252)
    static const QRegularExpression sCodePage( QStringLiteral( "^(?:windows-|IBM)(\\d+)$" ), QRegularExpression::CaseInsensitiveOption );
    const QRegularExpressionMatch codePage = sCodePage.match( QString::fromLatin1( mCodec->name() ) );
    if ( mapInfo && codePage.hasMatch() )
      name = QStringLiteral( "CP%1" ).arg( codePage.captured( 1 ) );
    if ( name.isEmpty() )
    {
      setError( ErrCreateDataSource, shapefile ? QObject::tr( "The encoding %1 cannot be used for shapefiles." ).arg( fileEncoding )
                : QObject::tr( "The encoding %1 cannot be named in a MapInfo table." ).arg( fileEncoding ) );
      return false;
    }
    lyrOptions << QStringLiteral( "ENCODING=%1" ).arg( name );
  }

  // what the format keeps of values: widths, encodings, non-finite numbers
  mStorage = SkrOgrConversions::storageForDriver( ogrDriverName );
  if ( namesEncoding )
  {
    // GDAL recodes texts and field names into the encoding (none: UTF-8 as it is)
    const QString recoding = optionValue( lyrOptions, QStringLiteral( "ENCODING" ) );
    if ( recoding.compare( QLatin1String( "UTF-8" ), Qt::CaseInsensitive ) != 0 && recoding.compare( QLatin1String( "UTF8" ), Qt::CaseInsensitive ) != 0 )
      mStorage.recoding = recoding;
  }
  if ( namesEncoding )
  {
    QString reason;
    if ( !SkrValueConversion::encodingWrites( mStorage, &reason ) )
    {
      setError( ErrCreateDataSource, QObject::tr( "The encoding %1 cannot write %2 files: %3." ).arg( fileEncoding, driverName, reason ) );
      return false;
    }
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      if ( !SkrValueConversion::textSurvives( it->name(), mStorage, &reason ) )
      {
        setError( ErrAttributeCreationFailed, QObject::tr( "The name of field %1 cannot be written: %2." ).arg( it->name(), reason ) );
        return false;
      }
    }
  }
  return true;
}

//! Step 3 of create(): the fields as the driver is to make them, each checked to be one it can.
bool SkrVectorFileWriter::specifyFields( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  const SkrFieldMap &fields = c.fields;
  const QString &driverName = c.driverName;
  GDALDriverH driver = c.driver;
  QList<OgrFieldSpec> &specs = c.specs;

  for ( SkrFieldMap::const_iterator it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    const SkrField &field = it.value();
    if ( field.name().trimmed().isEmpty() )
    {
      setError( ErrAttributeCreationFailed, QObject::tr( "Field %1 has no name." ).arg( it.key() ) );
      return false;
    }
    OgrFieldSpec spec;
    spec.index = it.key();
    spec.name = field.name().toUtf8();
    bool known = field.type() != QVariant::Invalid
                 ? SkrOgrConversions::ogrTypeFromVariant( field.type(), spec.type, spec.subType )
                 : ogrTypeFromName( field.typeName(), spec.type, spec.subType );
    // a list field of OGR reads as the text of its list ("(3:a,b,c)"): it is written as a list
    OGRFieldType listType = OFTString;
    OGRFieldSubType listSubType = OFSTNone;
    if ( known && spec.type == OFTString && ogrTypeFromName( field.typeName(), listType, listSubType ) && isListType( listType ) )
      spec.type = listType;
    if ( !known )
    {
      const QString typeText = field.type() != QVariant::Invalid ? QString::fromLatin1( QVariant::typeToName( field.type() ) ) : field.typeName();
      setError( ErrAttributeTypeUnsupported, QObject::tr( "Unsupported type for field %1: %2" ).arg( field.name(), typeText ) );
      return false;
    }
    if ( spec.type == OFTString || spec.type == OFTReal || spec.type == OFTInteger || spec.type == OFTInteger64 )
    {
      spec.width = std::max( 0, field.length() );
      spec.precision = spec.type == OFTReal ? std::max( 0, field.precision() ) : 0;
      if ( spec.width > 0 && spec.precision >= spec.width )
        spec.precision = 0;
    }
    const OGRFieldType wanted = spec.type;
    if ( !fitToDriver( driver, spec ) )
    {
      setError( ErrAttributeTypeUnsupported,
                QObject::tr( "The format %1 cannot store field %2 of type %3." ).arg( driverName, field.name(), ogrTypeName( wanted ) ) );
      return false;
    }
    specs << spec;
  }
  return true;
}

//! Step 4 of create(): the path written (the driver's extension added), its name and folder checked.
bool SkrVectorFileWriter::checkDestination( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  const QString &vectorFileName = c.vectorFileName;
  QString *newFilename = c.newFilename;
  Placement *placement = c.placement;
  GDALDriverH driver = c.driver;
  QString &path = c.path;
  bool &local = c.local;

  if ( vectorFileName.trimmed().isEmpty() )
  {
    setError( ErrCreateDataSource, QObject::tr( "No file name given." ) );
    return false;
  }
  // the driver gets the name as a C string: one with a NUL would be cut to another name
  QString nameError;
  if ( !SkrReplacingFile::isUsableName( vectorFileName, &nameError ) )
  {
    setError( ErrCreateDataSource, nameError );
    return false;
  }
  path = writerOutputPath( vectorFileName, driver );
  local = isLocalPath( path );
  mFileName = path;
  if ( newFilename )
    *newFilename = path;

  if ( local )
  {
    const QFileInfo info( path );
    const QFileInfo dirInfo( info.absolutePath() );
    if ( dirInfo.exists() && !dirInfo.isDir() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: %2 is not a directory." )
                .arg( path, QDir::toNativeSeparators( info.absolutePath() ) ) );
      return false;
    }
    if ( !dirInfo.exists() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: the directory %2 does not exist." )
                .arg( path, QDir::toNativeSeparators( info.absolutePath() ) ) );
      return false;
    }
    if ( !dirInfo.isWritable() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: the directory %2 is not writable." )
                .arg( path, QDir::toNativeSeparators( info.absolutePath() ) ) );
      return false;
    }
    if ( info.isDir() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: a directory of that name exists." ).arg( path ) );
      return false;
    }
    // a device, a pipe or a socket under the name stays what it is
    if ( info.exists() && !info.isFile() && !placement )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: it is not a file." ).arg( path ) );
      return false;
    }
  }
  return true;
}

/**
 * Step 5 of create(), first part: where the data set is written until it takes its name (a local
 * file in a folder of its own beside it; a database in its transaction).
 */
bool SkrVectorFileWriter::stageDataSet( Creation &c )
{
  Placement *placement = c.placement;
  const QString &path = c.path;
  const bool local = c.local;
  std::unique_ptr<SkrReplacingFile::Group> &group = c.group;
  QString &gdalPath = c.gdalPath;
  bool &database = c.database;
  QString &shownPath = c.shownPath;

  gdalPath = path;
  database = placement && placement->database;
  // a connection is shown without its password, and so are the driver's messages about it
  shownPath = database ? SkrOgrConnectionString::removePassword( path ) : path;
  if ( database )
  {
    // a database: no file is staged, its transaction stands for that; a lock another session
    // holds on what it changes is waited for as long as a read may take, not for ever
    gdalPath = SkrPostgresConnections::forVectorWriter( path );
  }
  else if ( placement )
  {
    // an import staged the data set (a copy of the file it adds a layer to)
    group = std::move( placement->group );
    if ( !group || !group->isValid() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: %2" ).arg( path, group ? group->error() : QString() ) );
      return false;
    }
    gdalPath = group->stagingPath( QFileInfo( path ).fileName() );
  }
  else if ( local )
  {
    group.reset( new SkrReplacingFile::Group( QFileInfo( path ).absolutePath() ) );
    if ( !group->isValid() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: %2" ).arg( path, group->error() ) );
      return false;
    }
    gdalPath = group->stagingPath( QFileInfo( path ).fileName() );
  }
  return true;
}

/**
 * Step 5 of create(), second part: the data set created (or opened, to take a layer), and the
 * writer's output made of it; a database's transaction started.
 */
bool SkrVectorFileWriter::openDataSet( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  Placement *placement = c.placement;
  const QStringList &dsOptions = c.dsOptions;
  GDALDriverH driver = c.driver;
  const QString &path = c.path;
  const bool local = c.local;
  std::unique_ptr<SkrReplacingFile::Group> &group = c.group;
  const QString &gdalPath = c.gdalPath;
  const bool database = c.database;
  const QString &shownPath = c.shownPath;
  GdalErrorCapture &capture = *c.capture;
  GDALDatasetH &dataset = c.dataset;

  OptionArray &dsOptionArray = c.dsOptionArray.emplace( dsOptions );
  const bool existing = placement && ( placement->existing || database );
  // a local file is written in one transaction: SQLite's page cache grows with what was
  // written (see Output::growCache()), unless the user set one
  const bool ownCache = ( group || ( database && local ) ) && !CPLGetConfigOption( "OGR_SQLITE_CACHE", nullptr );
  if ( existing )
  {
    const char *const allowed[] = { GDALGetDriverShortName( driver ), nullptr };
    dataset = GDALOpenEx( QFile::encodeName( gdalPath ).constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, allowed, nullptr, nullptr );
    if ( !dataset )
    {
      setError( ErrCreateDataSource, withOgrMessage( QObject::tr( "%1 cannot be opened to add a layer." ).arg( shownPath ), c.driverMessage( capture.message() ) ) );
      return false;
    }
  }
  else
  {
    dataset = GDALCreate( driver, QFile::encodeName( gdalPath ).constData(), 0, 0, 0, GDT_Unknown, dsOptionArray.data() );
  }
  if ( !dataset )
  {
    setError( ErrCreateDataSource, withOgrMessage( QObject::tr( "Creation of data source %1 failed." ).arg( shownPath ), c.driverMessage( capture.message() ) ) );
    return false;
  }
  mOutput = std::make_shared<Output>();
  mOutput->dataset = dataset;
  mOutput->driver = driver;
  mOutput->driverName = QString::fromUtf8( GDALGetDriverShortName( driver ) );
  mOutput->path = path;
  mOutput->stagedPath = gdalPath;
  mOutput->group = std::move( group );
  mOutput->obsolete = placement ? placement->obsolete : SkrVectorFileWriter::filesBeside( path );
  mOutput->database = database;
  mOutput->localDatabase = database && local;
  mOutput->growsCache = ownCache && ( mOutput->driverName == QLatin1String( "GPKG" ) || mOutput->driverName == QLatin1String( "SQLite" ) );
  // a new file written feature by feature keeps what reads back as given (an import is all or nothing)
  mOutput->keepsAgreeing = !placement && mOutput->group;
  if ( database )
  {
    // everything from here on (the layer replaced, made and filled) is one transaction
    mOutput->startTransaction();
    if ( !mOutput->inTransaction )
    {
      setError( ErrCreateDataSource, withOgrMessage( QObject::tr( "%1 cannot write the layer in one transaction: nothing was written." ).arg( shownPath ), c.driverMessage( capture.message() ) ) );
      discardOutput();
      return false;
    }
  }
  return true;
}

/**
 * Step 5 of create(), last part: for an import into a data set, the layer of that name replaced (or
 * refused), and the data set checked to take another layer.
 */
bool SkrVectorFileWriter::makePlaceForLayer( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  Placement *placement = c.placement;
  QStringList &lyrOptions = c.lyrOptions;
  GDALDriverH driver = c.driver;
  const QString &path = c.path;
  const bool database = c.database;
  const QString &shownPath = c.shownPath;
  GdalErrorCapture &capture = *c.capture;
  GDALDatasetH dataset = c.dataset;

  if ( placement && !placement->layerName.isEmpty() )
  {
    // a layer of a database reaches no other table through the names it gets; a table it
    // replaces is its own before the driver drops it
    if ( mOutput->database && ( !checkTableNames( c ) || ( placement->overwrite && !lockReplacedTable( c, placement->layerName ) ) ) )
      return false;
    // the layer of that name: replaced with overwrite, refused otherwise; every other layer stays
    for ( int i = 0; i < GDALDatasetGetLayerCount( dataset ); ++i )
    {
      OGRLayerH other = GDALDatasetGetLayer( dataset, i );
      if ( QString::fromUtf8( OGR_L_GetName( other ) ).compare( placement->layerName, Qt::CaseInsensitive ) != 0 )
        continue;
      if ( !placement->overwrite )
      {
        setError( ErrCreateLayer, QObject::tr( "%1 has a layer %2 already." ).arg( shownPath, placement->layerName ) );
        discardOutput();
        return false;
      }
      // in a file written in place, the table a layer of the program reads stays (the others are no matter)
      const QString held = mOutput->localDatabase ? tableHeldByLayers( path, QString::fromUtf8( OGR_L_GetName( other ) ) ) : QString();
      if ( !held.isEmpty() )
      {
        setError( ErrCreateLayer, held );
        discardOutput();
        return false;
      }
      mOutput->replacedLayer = QString::fromUtf8( OGR_L_GetName( other ) );
      if ( GDALDatasetDeleteLayer( dataset, i ) != OGRERR_NONE )
      {
        setError( ErrCreateLayer, withOgrMessage( QObject::tr( "The layer %1 of %2 could not be replaced." ).arg( placement->layerName, shownPath ), c.driverMessage( capture.message() ) ) );
        discardOutput();
        return false;
      }
      break;
    }
    // a database may hold tables its driver does not list as layers (one without geometry):
    // the driver replaces one of that name as it makes the layer
    const char *creationOptions = GDALGetMetadataItem( driver, GDAL_DS_LAYER_CREATIONOPTIONLIST, nullptr );
    if ( database && placement->overwrite && creationOptions && QByteArray( creationOptions ).contains( "name='OVERWRITE'" )
         && !hasOption( lyrOptions, QStringLiteral( "OVERWRITE" ) ) )
      lyrOptions << QStringLiteral( "OVERWRITE=YES" );
    if ( !GDALDatasetTestCapability( dataset, ODsCCreateLayer ) )
    {
      setError( ErrCreateLayer, QObject::tr( "The format of %1 cannot take another layer." ).arg( shownPath ) );
      discardOutput();
      return false;
    }
  }
  return true;
}

/**
 * Step 5 of create(), for a layer that may replace the table \a table ("schema.table", or a
 * table of the connection's schema) of a PostgreSQL database through GDAL's driver: the table,
 * where it is there, locked in the transaction before the driver drops it. The driver does not
 * say when its drop fails (and the transaction is lost with it): a lock another session holds
 * on the table, waited for as long as the connection lets a lock be waited for
 * (SkrPostgresConnections::forVectorWriter()), is refused here, saying so.
 */
bool SkrVectorFileWriter::lockReplacedTable( Creation &c, const QString &table )
{
  using namespace SkrVectorFileWriterDetail;
  if ( c.ogrDriverName != QLatin1String( "PostgreSQL" ) )
    return true;
  QStringList parts;
  for ( QString part : table.split( QLatin1Char( '.' ) ) )
    parts << QLatin1Char( '"' ) + part.replace( QLatin1Char( '"' ), QLatin1String( "\"\"" ) ) + QLatin1Char( '"' );
  const QString relation = parts.join( QLatin1Char( '.' ) );
  QString literal = relation;
  literal.replace( QLatin1Char( '\\' ), QLatin1String( "\\\\" ) ).replace( QLatin1Char( '\'' ), QLatin1String( "''" ) );
  GdalErrorCapture capture;
  bool there = false;
  const QByteArray found = QStringLiteral( "SELECT to_regclass(E'%1') IS NOT NULL AS found" ).arg( literal ).toUtf8();
  if ( OGRLayerH result = GDALDatasetExecuteSQL( c.dataset, found.constData(), nullptr, nullptr ) )
  {
    if ( OGRFeatureH row = OGR_L_GetNextFeature( result ) )
    {
      const QString value = QString::fromUtf8( OGR_F_GetFieldAsString( row, 0 ) );
      there = value == QLatin1String( "1" ) || value.startsWith( QLatin1Char( 't' ), Qt::CaseInsensitive );
      OGR_F_Destroy( row );
    }
    GDALDatasetReleaseResultSet( c.dataset, result );
  }
  if ( there && !capture.hasError() )
  {
    const QByteArray lock = QStringLiteral( "LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE" ).arg( relation ).toUtf8();
    if ( OGRLayerH result = GDALDatasetExecuteSQL( c.dataset, lock.constData(), nullptr, nullptr ) )
      GDALDatasetReleaseResultSet( c.dataset, result );
  }
  if ( !capture.hasError() )
    return true;
  setError( ErrCreateLayer, withOgrMessage( QObject::tr( "The table %1 of %2 could not be locked to be replaced: a lock another session holds on it is waited "
                                            "for %3 s at most (setting PostgreSQL/readTimeLimit). Its transaction was rolled back: the database was left as it was." )
                                            .arg( table, c.shownPath ).arg( SkrPostgresConnections::readTimeLimit() ),
                                            c.driverMessage( capture.message() ) ) );
  discardOutput();
  return false;
}

/**
 * Step 5 of create(), for a layer into a database written in one transaction: in a database file
 * written in place (a GeoPackage, an SQLite or SpatiaLite file), the table of the layer and the
 * names its spatial index and triggers get after it and its geometry column reach no other table
 * (SkrSqliteTableNames), read within the transaction the layer is written in; in PostgreSQL, its
 * names are kept as given (checkServerNames()).
 */
bool SkrVectorFileWriter::checkTableNames( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  if ( c.ogrDriverName == QLatin1String( "PostgreSQL" ) )
    return checkServerNames( c );
  const bool geoPackage = c.ogrDriverName == QLatin1String( "GPKG" );
  if ( !geoPackage && c.ogrDriverName != QLatin1String( "SQLite" ) )
    return true;
  const SkrSqliteTableNames::Layout layout = geoPackage ? SkrSqliteTableNames::GeoPackage : SkrSqliteTableNames::SpatiaLite;
  GDALDatasetH dataset = c.dataset;
  const SkrSqliteTableNames::Reader reader = [dataset]( const QString & sql, QList<QStringList> &rows )
  {
    OGRLayerH result = GDALDatasetExecuteSQL( dataset, sql.toUtf8().constData(), nullptr, nullptr );
    if ( !result )
      return false;
    OGR_L_ResetReading( result );
    while ( OGRFeatureH feature = OGR_L_GetNextFeature( result ) )
    {
      QStringList row;
      for ( int i = 0; i < OGR_F_GetFieldCount( feature ); ++i )
        row << ( OGR_F_IsFieldSetAndNotNull( feature, i ) ? QString::fromUtf8( OGR_F_GetFieldAsString( feature, i ) ) : QString() );
      rows << row;
      OGR_F_Destroy( feature );
    }
    GDALDatasetReleaseResultSet( dataset, result );
    return true;
  };
  SkrSqliteTableNames::Catalogue catalogue;
  QString error;
  if ( !SkrSqliteTableNames::read( layout, reader, catalogue, error ) )
  {
    setError( ErrCreateLayer, withOgrMessage( QObject::tr( "The layer %1 cannot be made in %2: %3." ).arg( c.placement->layerName, c.shownPath, error ),
                                              c.driverMessage( c.capture->message() ) ) );
    discardOutput();
    return false;
  }
  bool exists = false;
  for ( const SkrSqliteTableNames::Object &object : qAsConst( catalogue.objects ) )
    exists = exists || ( object.type != QLatin1String( "trigger" ) && object.type != QLatin1String( "index" )
                         && SkrSqliteTableNames::folded( object.name ) == SkrSqliteTableNames::folded( c.placement->layerName ) );
  // a table that is there and not to be replaced is refused as such below
  if ( exists && !c.placement->overwrite )
    return true;
  // the geometry column as the driver names it
  QString column;
  if ( c.geometryType != Skerry::WKBNoGeometry )
  {
    column = optionValue( c.lyrOptions, QStringLiteral( "GEOMETRY_NAME" ) );
    if ( column.isEmpty() )
      column = geoPackage ? QStringLiteral( "geom" ) : QStringLiteral( "GEOMETRY" );
  }
  const QString refused = SkrSqliteTableNames::refusal( layout, catalogue, c.placement->layerName, column, exists );
  if ( refused.isEmpty() )
    return true;
  setError( ErrCreateLayer, refused );
  discardOutput();
  return false;
}

/**
 * Step 5 of create(), for a layer into a PostgreSQL database through GDAL's driver: the names the
 * layer gives or names (its table, the schema the layer or the connection names, its geometry and
 * key columns) are names the server keeps as given, asked of it within the transaction: a longer
 * one it would cut to a shorter, which may be another table's.
 */
bool SkrVectorFileWriter::checkServerNames( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  const QString &layerName = c.placement->layerName;
  // "schema.table", else the table in the connection's active schema
  QString schema = layerName.contains( QLatin1Char( '.' ) ) ? layerName.section( QLatin1Char( '.' ), 0, 0 ) : QString();
  const QString table = layerName.contains( QLatin1Char( '.' ) ) ? layerName.section( QLatin1Char( '.' ), 1 ) : layerName;
  for ( const auto &item : SkrOgrConnectionString::postgresItems( c.path ) )
  {
    if ( schema.isEmpty() && item.first == QLatin1String( "active_schema" ) )
      schema = item.second;
  }
  const QString geometry = c.geometryType == Skerry::WKBNoGeometry ? QString()
                           : optionValue( c.lyrOptions, QStringLiteral( "GEOMETRY_NAME" ) ).isEmpty() ? QStringLiteral( "wkb_geometry" )
                           : optionValue( c.lyrOptions, QStringLiteral( "GEOMETRY_NAME" ) );
  const QString key = optionValue( c.lyrOptions, QStringLiteral( "FID" ) ).isEmpty() ? QStringLiteral( "ogc_fid" ) : optionValue( c.lyrOptions, QStringLiteral( "FID" ) );
  // (the driver names the spatial index itself, after the table and the geometry column)
  const QList<std::array<QString, 4> > names
  {
    { table, QObject::tr( "The table name %1" ), QObject::tr( "layer" ), QObject::tr( "table" ) },
    { schema, QObject::tr( "The schema name %1" ), QObject::tr( "schema" ), QObject::tr( "schema" ) },
    { geometry, QObject::tr( "The name %1 of the layer's geometry column" ), QObject::tr( "geometry column" ), QObject::tr( "geometry column" ) },
    { key, QObject::tr( "The name %1 of the layer's key column" ), QObject::tr( "key column" ), QObject::tr( "key column" ) },
    {
      geometry.isEmpty() ? QString() : table + QLatin1Char( '_' ) + geometry + QStringLiteral( "_geom_idx" ),
      QObject::tr( "The name %1 GDAL's driver gives the layer's spatial index" ), QObject::tr( "layer" ), QObject::tr( "spatial index" )
    },
  };
  QString sql = QStringLiteral( "SELECT current_setting('max_identifier_length') AS n0" );
  for ( int i = 0; i < names.size(); ++i )
  {
    const QString &name = names.at( i ).at( 0 );
    if ( name.contains( QChar( 0 ) ) )
    {
      setError( ErrCreateLayer, SkrPostgresConnections::zeroNameMessage( names.at( i ).at( 3 ), name ) );
      discardOutput();
      return false;
    }
    QString literal = name;
    literal.replace( QLatin1Char( '\\' ), QLatin1String( "\\\\" ) ).replace( QLatin1Char( '\'' ), QLatin1String( "''" ) );
    sql += QStringLiteral( ", E'%1'::name::text AS n%2" ).arg( literal ).arg( i + 1 );
  }
  QStringList kept;
  if ( OGRLayerH result = GDALDatasetExecuteSQL( c.dataset, sql.toUtf8().constData(), nullptr, nullptr ) )
  {
    if ( OGRFeatureH row = OGR_L_GetNextFeature( result ) )
    {
      for ( int i = 0; i < OGR_F_GetFieldCount( row ); ++i )
        kept << QString::fromUtf8( OGR_F_GetFieldAsString( row, i ) );
      OGR_F_Destroy( row );
    }
    GDALDatasetReleaseResultSet( c.dataset, result );
  }
  if ( kept.size() != names.size() + 1 )
  {
    setError( ErrCreateLayer, withOgrMessage( QObject::tr( "The names of the layer %1 cannot be checked." ).arg( layerName ), c.driverMessage( c.capture->message() ) ) );
    discardOutput();
    return false;
  }
  for ( int i = 0; i < names.size(); ++i )
  {
    if ( kept.at( i + 1 ) == names.at( i ).at( 0 ) )
      continue;
    setError( ErrCreateLayer, SkrPostgresConnections::cutNameMessage( names.at( i ).at( 1 ), names.at( i ).at( 0 ), kept.at( i + 1 ), kept.at( 0 ).toInt(),
              names.at( i ).at( 2 ) ) );
    discardOutput();
    return false;
  }
  return true;
}

/**
 * Step 6 of create(): the reference system the layer is made with, refused where the format would
 * not name it as it is.
 */
bool SkrVectorFileWriter::describeReference( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  const SkrCoordinateReferenceSystem *srs = c.srs;
  const Skerry::WkbType geometryType = c.geometryType;
  const QString &ogrDriverName = c.ogrDriverName;
  GdalErrorCapture &capture = *c.capture;
  OGRSpatialReferenceH &reference = c.reference;
  QString &referenceWkt = c.referenceWkt;

  if ( srs && srs->isValid() )
  {
    reference = OSRNewSpatialReference( nullptr );
    OGRErr err = OGRERR_FAILURE;
    const QString authid = srs->authid();
    if ( authid.startsWith( QLatin1String( "EPSG:" ), Qt::CaseInsensitive ) )
    {
      bool ok = false;
      const int code = authid.mid( 5 ).toInt( &ok );
      if ( ok )
        err = OSRImportFromEPSG( reference, code );
    }
    if ( err != OGRERR_NONE )
      err = OSRSetFromUserInput( reference, srs->toWkt().toUtf8().constData() );
    if ( err != OGRERR_NONE )
    {
      OSRDestroySpatialReference( reference );
      setError( ErrProjection, withOgrMessage( QObject::tr( "The coordinate reference system %1 cannot be written." ).arg( srs->description() ), capture.message() ) );
      discardOutput();
      return false;
    }
    OSRSetAxisMappingStrategy( reference, OAMS_TRADITIONAL_GIS_ORDER );
    QString unnamed;
    if ( geometryType != Skerry::WKBNoGeometry && !referenceNamed( ogrDriverName, reference,
         srs->description().isEmpty() ? QObject::tr( "the reference system given" ) : srs->description(), unnamed ) )
    {
      OSRDestroySpatialReference( reference );
      setError( ErrProjection, unnamed );
      discardOutput();
      return false;
    }
  }
  // GML names a reference system by its authority's code only: one without names none
  mReferenceNotNamed = reference && geometryType != Skerry::WKBNoGeometry && ogrDriverName == QLatin1String( "GML" )
                       && !OSRGetAuthorityName( reference, nullptr );
  if ( reference )
  {
    char *wkt = nullptr;
    if ( OSRExportToWkt( reference, &wkt ) == OGRERR_NONE && wkt )
      referenceWkt = QString::fromUtf8( wkt );
    CPLFree( wkt );
  }
  return true;
}

//! Step 7 of create(): the layer, of the geometry type and dimensions the format takes.
bool SkrVectorFileWriter::createLayer( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  const Skerry::WkbType geometryType = c.geometryType;
  const QString &driverName = c.driverName;
  const bool hasM = c.hasM;
  Placement *placement = c.placement;
  const QStringList &lyrOptions = c.lyrOptions;
  const QString &path = c.path;
  GdalErrorCapture &capture = *c.capture;
  GDALDatasetH dataset = c.dataset;
  OGRSpatialReferenceH reference = c.reference;
  OGRLayerH &layer = c.layer;

  // GDAL's own translation does, a format that does not leaves them out)
  capture.clear();
  const bool geometries = geometryType != Skerry::WKBNoGeometry;
  mFormatHoldsM = geometries && GDALDatasetTestCapability( dataset, ODsCMeasuredGeometries );
  mMeasured = hasM && mFormatHoldsM;
  OptionArray &layerOptionArray = c.layerOptionArray.emplace( lyrOptions );
  const QByteArray layerName = placement && !placement->layerName.isEmpty() ? placement->layerName.toUtf8() : QFileInfo( path ).completeBaseName().toUtf8();
  const OGRwkbGeometryType createdType = ogrGeometryType( geometryType, mMeasured );
  mCreatedType = static_cast<unsigned int>( createdType );
  layer = GDALDatasetCreateLayer( dataset, layerName.isEmpty() ? "layer" : layerName.constData(), reference,
                                 createdType, layerOptionArray.data() );
  // what the data set is made anew with, should features read back otherwise (see Output::keepsAgreeing)
  mOutput->datasetOptions = c.dsOptions;
  mOutput->layerOptions = lyrOptions;
  mOutput->createdType = createdType;
  mOutput->reference = reference ? OSRClone( reference ) : nullptr;
  // a format that writes degrees of WGS 84 transforms into them what it is given
  if ( reference && ( mGeometryRules & SkrWriteVerifier::DegreesBounded ) )
    mOutput->toDegrees = transformToDegrees( reference );
  if ( reference )
    OSRDestroySpatialReference( reference );
  if ( !layer )
  {
    setError( ErrCreateLayer, withOgrMessage( QObject::tr( "Creation of layer failed." ), capture.message() ) );
    discardOutput();
    return false;
  }
  if ( geometries && OGR_FD_GetGeomFieldCount( OGR_L_GetLayerDefn( layer ) ) == 0 )
  {
    // the geometries would not arrive
    setError( ErrCreateLayer, QObject::tr( "The format %1 keeps no geometries with the options given: the layer cannot be written to it." ).arg( driverName ) );
    discardOutput();
    return false;
  }
  mOutput->layer = layer;
  mOutput->layerName = QString::fromUtf8( OGR_L_GetName( layer ) );
  if ( !OGR_L_TestCapability( layer, OLCMeasuredGeometries ) )
  {
    mFormatHoldsM = false;
    mMeasured = false;
  }
  mMeasuresLeftOut = hasM && geometries && !mMeasured;
  mKeepsMissingM = SkrWriteVerifier::keepsMissingMeasures( mOutput->driverName );
  if ( mMeasuresLeftOut )
    mNotes << QObject::tr( "The format %1 holds no m values: the m values of the features are not written." ).arg( driverName );
  return true;
}

//! Step 7 of create(), after the layer: the verifier that reads what is written back (a local file, a database).
void SkrVectorFileWriter::setUpVerifier( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  const QString &ogrDriverName = c.ogrDriverName;
  GDALDriverH driver = c.driver;
  const QString &referenceWkt = c.referenceWkt;

  if ( mOutput->group || mOutput->database )
  {
    // what is written is read back before the data set takes its name (a database: before its transaction commits)
    mOutput->verifier.reset( new SkrWriteVerifier( ogrDriverName ) );
    mOutput->verifier->setSpatialReference( referenceWkt );
    // a format that holds no z values (a MapInfo table) leaves them out, as it leaves out m
    // values; GPX keeps them as the elevation of its points, which GDAL reads back as lines
    // without z for routes and tracks
    mOutput->verifier->setZMayBeDropped( !driverFlag( driver, GDAL_DCAP_Z_GEOMETRIES ) || ogrDriverName == QLatin1String( "GPX" ) );
  }
}

//! Step 8 of create(), first part: fields named like the driver's feature id column get names of their own.
void SkrVectorFileWriter::renameFieldsNamedLikeFid( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  QList<OgrFieldSpec> &specs = c.specs;
  OGRLayerH layer = c.layer;
  QString &fidColumn = c.fidColumn;
  QSet<int> &clashingWithFid = c.clashingWithFid;

  // a field named like the driver's feature id column (a "fid" attribute of a shapefile
  // written to a GeoPackage) would be taken for the feature id: it gets a name of its own
  fidColumn = QString::fromUtf8( OGR_L_GetFIDColumn( layer ) );
  QSet<QString> usedNames;
  for ( const OgrFieldSpec &spec : qAsConst( specs ) )
    usedNames.insert( QString::fromUtf8( spec.name ).toLower() );
  for ( OgrFieldSpec &spec : specs )
  {
    if ( fidColumn.isEmpty() || QString::fromUtf8( spec.name ).compare( fidColumn, Qt::CaseInsensitive ) != 0 )
      continue;
    clashingWithFid.insert( spec.index );
    QString name;
    for ( int n = 1; name.isEmpty() || usedNames.contains( name.toLower() ); ++n )
      name = QStringLiteral( "%1_%2" ).arg( QString::fromUtf8( spec.name ) ).arg( n );
    usedNames.insert( name.toLower() );
    spec.name = name.toUtf8();
  }
}

/**
 * Step 8 of create(): the fields made, each mapped to the field the driver made (which may have
 * another name, type, width or precision than the one given).
 */
bool SkrVectorFileWriter::createFields( Creation &c )
{
  using namespace SkrVectorFileWriterDetail;
  const SkrFieldMap &fields = c.fields;
  const QList<OgrFieldSpec> &specs = c.specs;
  GdalErrorCapture &capture = *c.capture;
  OGRLayerH layer = c.layer;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  const QString &fidColumn = c.fidColumn;
  const QSet<int> &clashingWithFid = c.clashingWithFid;

  for ( const OgrFieldSpec &spec : qAsConst( specs ) )
  {
    capture.clear();
    OGRFieldDefnH fieldDefn = OGR_Fld_Create( spec.name.constData(), spec.type );
    OGR_Fld_SetSubType( fieldDefn, spec.subType );
    if ( spec.width > 0 )
      OGR_Fld_SetWidth( fieldDefn, spec.width );
    if ( spec.precision > 0 )
      OGR_Fld_SetPrecision( fieldDefn, spec.precision );
    const int before = OGR_FD_GetFieldCount( defn );
    const OGRErr err = OGR_L_CreateField( layer, fieldDefn, TRUE );
    OGR_Fld_Destroy( fieldDefn );
    const int after = OGR_FD_GetFieldCount( defn );
    if ( err != OGRERR_NONE || after != before + 1 )
    {
      setError( ErrAttributeCreationFailed,
                withOgrMessage( QObject::tr( "Creation of field %1 failed." ).arg( QString::fromUtf8( spec.name ) ), capture.message() ) );
      discardOutput();
      return false;
    }
    // the driver may have shortened or changed the name: the new field is the last one
    mAttrIdxToOgrIdx.insert( spec.index, after - 1 );
    if ( spec.wholeInReal && mOutput->verifier )
      mOutput->verifier->setWholeNumbers( after - 1 );
    if ( spec.wholeInReal && mStorage.realWidth == SkrValueConversion::Storage::RealDecimals )
      mWholeAsText.insert( spec.index );
    // values are converted for the field the driver made (its type, width and precision)
    OGRFieldDefnH made = OGR_FD_GetFieldDefn( defn, after - 1 );
    // a field written under another name than it has is said with the result
    const QString given = fields.value( spec.index ).name();
    const QString madeName = QString::fromUtf8( OGR_Fld_GetNameRef( made ) );
    if ( madeName != given )
    {
      mRenamedFields << ( clashingWithFid.contains( spec.index )
                          ? QObject::tr( "The field %1 was written as %2: the format keeps the feature ids in a column named %3." ).arg( given, madeName, fidColumn )
                          : QObject::tr( "The field %1 was written as %2: the format does not hold its name." ).arg( given, madeName ) );
    }
    mOutputFields.insert( spec.index, SkrField( QString::fromUtf8( OGR_Fld_GetNameRef( made ) ),
                          SkrOgrConversions::variantTypeFromOgr( OGR_Fld_GetType( made ), OGR_Fld_GetSubType( made ) ),
                          QString::fromLatin1( OGR_GetFieldTypeName( OGR_Fld_GetType( made ) ) ),
                          OGR_Fld_GetWidth( made ), OGR_Fld_GetPrecision( made ) ) );
  }
  // the fields as made, for the data set made anew should features read back otherwise
  mOutput->madeFields = defn;
  OGR_FD_Reference( defn );
  return true;
}

//! Step 8 of create(), after the fields: what addFeature() needs of each field written.
void SkrVectorFileWriter::mapFieldWrites()
{
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mOutput->layer );

  // what each feature's values need of their fields, in the order of the fields given
  mFieldWrites.clear();
  for ( auto it = mAttrIdxToOgrIdx.constBegin(); it != mAttrIdxToOgrIdx.constEnd(); ++it )
  {
    FieldWrite field;
    field.attribute = it.key();
    field.ogrIndex = it.value();
    field.ogrType = OGR_Fld_GetType( OGR_FD_GetFieldDefn( defn, it.value() ) );
    field.list = field.ogrType == OFTStringList || field.ogrType == OFTIntegerList || field.ogrType == OFTInteger64List || field.ogrType == OFTRealList;
    field.wholeAsText = mWholeAsText.contains( it.key() );
    field.given = mFields.value( it.key() );
    field.made = mOutputFields.value( it.key() );
    mFieldWrites << field;
  }
}

/**
 * Step 8 of create(), last: the texts go to the driver as UTF-8, where it takes them so (a
 * shapefile and a MapInfo table recode them into the encoding they name); another encoding for
 * a format that names none is refused.
 */
bool SkrVectorFileWriter::chooseTextWrites( Creation &c )
{
  const QString &fileEncoding = c.fileEncoding;
  const QString &driverName = c.driverName;
  const bool mapInfo = c.mapInfo;
  OGRLayerH layer = c.layer;

  mUtf8 = OGR_L_TestCapability( layer, OLCStringsAsUTF8 ) || mCodec->name() == QByteArray( "UTF-8" );
  if ( mOutput->verifier )
  {
    mOutput->verifier->setCodec( mUtf8 ? nullptr : mCodec );
    mOutput->verifier->setFieldsWritten( mAttrIdxToOgrIdx.values() );
  }
  if ( mapInfo && !mUtf8 )
  {
    // a MapInfo table names no encoding it has no charset for: read back, its texts would be
    // taken for others
    setError( ErrCreateDataSource, QObject::tr( "The encoding %1 cannot be named in a MapInfo table." ).arg( fileEncoding ) );
    discardOutput();
    return false;
  }
  if ( !mUtf8 )
  {
    // a format that names no encoding (a CSV file, SQLite, a spreadsheet) is read as UTF-8:
    // texts written in another would read back as other texts
    setError( ErrCreateDataSource, QObject::tr( "The format %1 names no encoding of its texts: it is read as UTF-8, and texts written in %2 "
                                                "would read back as others. Write it in UTF-8." ).arg( driverName, fileEncoding ) );
    discardOutput();
    return false;
  }
  return true;
}
