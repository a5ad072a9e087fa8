#include "skrvectorfilewriter.h"

#include "skrapplication.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrexportcrs.h"
#include "skrgeometry.h"
#include "skrheldfiles.h"
#include "skrlogger.h"
#include "skrmaplayerregistry.h"
#include "skrmessagelog.h"
#include "skrogrconnectionstring.h"
#include "skrogrconversions.h"
#include "skrrectangle.h"
#include "skrreplacingfile.h"
#include "skrvalueconversion.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrwriteverifier.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>
#include <QThread>
#include <QTime>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
  const char *const SHAPEFILE_DRIVER = "ESRI Shapefile";
  const char *const MAPINFO_DRIVER = "MapInfo File";
  const char *const SPATIALITE_FORMAT = "SpatiaLite";

  /**
   * Features written per transaction on drivers that have transactions, for a data set that is
   * no local file (a database). A local file is written in one transaction: it takes its name
   * whole or not at all.
   */
  const int FEATURES_PER_TRANSACTION = 20000;

  /**
   * Collects what GDAL reports on this thread while it lives, in place of printing it.
   */
  class GdalErrorCapture
  {
    public:
      GdalErrorCapture()
      {
        CPLErrorReset();
        CPLPushErrorHandlerEx( &GdalErrorCapture::handler, this );
      }
      ~GdalErrorCapture() { CPLPopErrorHandler(); }
      GdalErrorCapture( const GdalErrorCapture & ) = delete;
      GdalErrorCapture &operator=( const GdalErrorCapture & ) = delete;

      //! The errors joined by newlines; the last warning when there was no error.
      QString message() const
      {
        if ( !mErrors.isEmpty() )
          return mErrors.join( QLatin1Char( '\n' ) );
        return mWarnings.isEmpty() ? QString() : mWarnings.last();
      }
      bool hasError() const { return !mErrors.isEmpty(); }
      const QStringList &warnings() const { return mWarnings; }
      void clear()
      {
        if ( !mErrors.isEmpty() )
          mErrors.clear();
        if ( !mWarnings.isEmpty() )
          mWarnings.clear();
      }

    private:
      static void CPL_STDCALL handler( CPLErr level, CPLErrorNum, const char *message )
      {
        GdalErrorCapture *self = static_cast<GdalErrorCapture *>( CPLGetErrorHandlerUserData() );
        if ( !self )
          return;
        const QString text = QString::fromUtf8( message ? message : "" );
        if ( level == CE_Failure || level == CE_Fatal )
          self->mErrors << text;
        else if ( level == CE_Warning )
          self->mWarnings << text;
      }

      QStringList mErrors;
      QStringList mWarnings;
  };

  //! \a message with the OGR text appended when there is one.
  QString withOgrMessage( const QString &message, const QString &ogrMessage )
  {
    if ( ogrMessage.isEmpty() )
      return message;
    return QObject::tr( "%1 (OGR error: %2)" ).arg( message, ogrMessage );
  }

  bool driverFlag( GDALDriverH driver, const char *item )
  {
    const char *value = GDALGetMetadataItem( driver, item, nullptr );
    return value && CPLTestBool( value );
  }

  //! Whether \a driver can create vector data sets worth saving to.
  bool isVectorWriter( GDALDriverH driver )
  {
    if ( !driver || !driverFlag( driver, GDAL_DCAP_VECTOR ) || !driverFlag( driver, GDAL_DCAP_CREATE ) )
      return false;
    // a data set in memory is gone once the writer closes it
    const QString name = QString::fromUtf8( GDALGetDriverShortName( driver ) );
    return name != QLatin1String( "Memory" ) && name != QLatin1String( "MEM" );
  }

  //! The OGR driver of \a driverName when it creates vector data sets; null otherwise.
  GDALDriverH vectorWriterDriver( const QString &driverName )
  {
    SkrApplication::registerOgrDrivers();
    if ( driverName.isEmpty() )
      return nullptr;
    GDALDriverH driver = GDALGetDriverByName( driverName.toUtf8().constData() );
    return isVectorWriter( driver ) ? driver : nullptr;
  }

  //! The words of a space-separated driver metadata item (field types, extensions).
  QStringList metadataList( GDALDriverH driver, const char *item )
  {
    const char *value = GDALGetMetadataItem( driver, item, nullptr );
    if ( !value )
      return QStringList();
    return QString::fromUtf8( value ).split( QLatin1Char( ' ' ), Qt::SkipEmptyParts );
  }

  //! The file extensions of \a driver, the main one first.
  QStringList driverExtensions( GDALDriverH driver )
  {
    // shapefiles are always written as .shp (with their sidecars)
    if ( QString::fromUtf8( GDALGetDriverShortName( driver ) ) == QLatin1String( SHAPEFILE_DRIVER ) )
      return QStringList() << QStringLiteral( "shp" );
    QStringList extensions = metadataList( driver, GDAL_DMD_EXTENSIONS );
    const QString main = QString::fromUtf8( GDALGetMetadataItem( driver, GDAL_DMD_EXTENSION, nullptr ) );
    if ( !main.isEmpty() )
    {
      extensions.removeAll( main );
      extensions.prepend( main );
    }
    return extensions;
  }

  //! Display name of \a driver in the format lists.
  QString driverDisplayName( GDALDriverH driver )
  {
    const QString shortName = QString::fromUtf8( GDALGetDriverShortName( driver ) );
    // the SQLite driver is offered twice: plain, and as SpatiaLite
    if ( shortName == QLatin1String( "SQLite" ) )
      return QStringLiteral( "SQLite" );
    const QString longName = QString::fromUtf8( GDALGetDriverLongName( driver ) );
    return longName.isEmpty() ? shortName : longName;
  }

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

  //! A null-terminated array of option texts, valid while the object lives.
  class OptionArray
  {
    public:
      explicit OptionArray( const QStringList &options )
      {
        for ( const QString &option : options )
          mBytes << option.toUtf8();
        for ( QByteArray &bytes : mBytes )
          mPointers << bytes.data();
        mPointers << nullptr;
      }
      char **data() { return mPointers.data(); }

    private:
      QList<QByteArray> mBytes;
      QVector<char *> mPointers;
  };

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
   * The items of \a text, the text OGR gives of a list ("(3:a,b,c)"), into \a items. False
   * when it is none, or does not read back as its count of items (an item holding a comma).
   */
  bool listFromText( const QString &text, QStringList &items )
  {
    items.clear();
    if ( !text.startsWith( QLatin1Char( '(' ) ) || !text.endsWith( QLatin1Char( ')' ) ) )
      return false;
    const int colon = text.indexOf( QLatin1Char( ':' ) );
    bool ok = false;
    const int count = colon > 1 ? text.mid( 1, colon - 1 ).toInt( &ok ) : -1;
    if ( !ok || count < 0 )
      return false;
    const QString body = text.mid( colon + 1, text.length() - colon - 2 );
    if ( count == 0 )
      return body.isEmpty();
    items = body.split( QLatin1Char( ',' ) );
    return items.size() == count;
  }

  QString ogrTypeName( OGRFieldType type )
  {
    return QString::fromLatin1( OGR_GetFieldTypeName( type ) );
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
   * Whether \a value, given for the whole-number field \a given that the driver made a field
   * of decimal numbers \a made (a format without 64-bit integers), is a whole number \a given
   * holds: 1e20 or 2**63 would be stored as a real no 64-bit field holds. False with the reason.
   */
  bool wholeNumberKept( const QVariant &value, const SkrField &given, const SkrField &made, QString &reason )
  {
    const bool whole = given.type() == QVariant::Int || given.type() == QVariant::LongLong || given.type() == QVariant::UInt
                       || given.type() == QVariant::ULongLong;
    if ( !whole || made.type() != QVariant::Double || !value.isValid() || value.isNull() )
      return true;
    QVariant converted;
    if ( SkrValueConversion::convert( value, given, converted, reason ) )
      return true;
    reason = QObject::tr( "%1 (the field is one of whole numbers, which the format stores as decimal numbers)" ).arg( reason );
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

  //! The files of a shapefile, by what follows the base name.
  const QStringList &shapefileSidecarExtensions()
  {
    static const QStringList sExtensions
    {
      QStringLiteral( "shp" ), QStringLiteral( "shx" ), QStringLiteral( "dbf" ), QStringLiteral( "prj" ),
      QStringLiteral( "qpj" ), QStringLiteral( "cpg" ), QStringLiteral( "sbn" ), QStringLiteral( "sbx" ),
      QStringLiteral( "idx" ), QStringLiteral( "qix" ), QStringLiteral( "fbn" ), QStringLiteral( "fbx" ),
      QStringLiteral( "ain" ), QStringLiteral( "aih" ), QStringLiteral( "atx" ), QStringLiteral( "ixs" ),
      QStringLiteral( "mxs" ), QStringLiteral( "shp.xml" ),
    };
    return sExtensions;
  }

  //! Whether \a name is a plain path (not a GDAL virtual file or a connection string).
  bool isLocalPath( const QString &name )
  {
    if ( name.startsWith( QLatin1String( "/vsi" ) ) )
      return false;
    const int colon = name.indexOf( QLatin1Char( ':' ) );
    const int slash = name.indexOf( QLatin1Char( '/' ) );
    return colon < 0 || ( slash >= 0 && slash < colon );
  }

  /**
   * The file a writer with the OGR driver \a driver makes of \a fileName: the driver's
   * extension added when the name has none of them (".shp" for shapefiles).
   */
  QString writerOutputPath( const QString &fileName, GDALDriverH driver )
  {
    QString path = fileName;
    const bool shapefile = QString::fromUtf8( GDALGetDriverShortName( driver ) ) == QLatin1String( SHAPEFILE_DRIVER );
    if ( shapefile )
    {
      // a zipped shapefile (".shz", ".shp.zip") is written as GDAL writes it: one archive of its files
      if ( !path.endsWith( QLatin1String( ".shp" ), Qt::CaseInsensitive ) && !path.endsWith( QLatin1String( ".shz" ), Qt::CaseInsensitive )
           && !path.endsWith( QLatin1String( ".shp.zip" ), Qt::CaseInsensitive ) )
        path += QLatin1String( ".shp" );
    }
    else if ( isLocalPath( path ) )
    {
      const QStringList extensions = driverExtensions( driver );
      bool found = extensions.isEmpty();
      for ( const QString &ext : extensions )
      {
        if ( path.endsWith( QLatin1Char( '.' ) + ext, Qt::CaseInsensitive ) )
          found = true;
      }
      if ( !found )
        path += QLatin1Char( '.' ) + extensions.first();
    }
    return path;
  }

  /**
   * Whether writing \a output with \a driver replaces the file \a source (a layer's data
   * source; a "|" suffix naming a sublayer is left out): the same file, or for a
   * shapefile output any file of that shapefile.
   */
  bool writerReplacesSource( const QString &output, GDALDriverH driver, const QString &source )
  {
    const QString sourcePath = source.section( QLatin1Char( '|' ), 0, 0 );
    if ( sourcePath.isEmpty() || !isLocalPath( sourcePath ) || !isLocalPath( output ) )
      return false;
    const QFileInfo sourceInfo( sourcePath );
    if ( !sourceInfo.isFile() )
      return false;
    const QString sourceFile = sourceInfo.canonicalFilePath();

    const QFileInfo outputInfo( output );
    if ( outputInfo.exists() && outputInfo.canonicalFilePath() == sourceFile )
      return true;
    if ( QString::fromUtf8( GDALGetDriverShortName( driver ) ) != QLatin1String( SHAPEFILE_DRIVER ) )
      return false;

    // the shapefile "dir/base.shp" replaces every "dir/base.<shapefile extension>"
    const QString outputDir = QFileInfo( outputInfo.absolutePath() ).canonicalFilePath();
    if ( outputDir.isEmpty() || QFileInfo( sourceFile ).absolutePath() != outputDir )
      return false;
    QString base = outputInfo.fileName();
    if ( !base.endsWith( QLatin1String( ".shp" ), Qt::CaseInsensitive ) )
      return false; // a zipped shapefile is a file of its own
    base.chop( 4 ); // ".shp"
    const QString prefix = base + QLatin1Char( '.' );
    const QString sourceName = QFileInfo( sourceFile ).fileName();
    if ( !sourceName.startsWith( prefix ) )
      return false;
    const QString ext = sourceName.mid( prefix.length() );
    for ( const QString &known : shapefileSidecarExtensions() )
    {
      if ( ext.compare( known, Qt::CaseInsensitive ) == 0 )
        return true;
    }
    return false;
  }

  /**
   * The layers of the program that are the holders \a holders (SkrHeldFiles) of the data
   * sets \a sources (one each), as the layer registry names them, else by their data source.
   */
  QString heldLayerNames( const QStringList &sources, const QList<const void *> &holders )
  {
    // the registry is read on its own thread only
    SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
    const bool named = QThread::currentThread() == registry->thread();
    const QMap<QString, SkrMapLayer *> registered = named ? registry->mapLayers() : QMap<QString, SkrMapLayer *>();
    QStringList layers;
    for ( int i = 0; i < holders.size(); ++i )
    {
      QString layer = QObject::tr( "of %1" ).arg( sources.at( i ) );
      for ( SkrMapLayer *candidate : registered )
      {
        const SkrVectorLayer *vector = qobject_cast<SkrVectorLayer *>( candidate );
        if ( vector && vector->dataProvider() == holders.at( i ) )
        {
          layer = QStringLiteral( "\"%1\"" ).arg( vector->name() );
          break;
        }
      }
      layers << layer;
    }
    layers.removeDuplicates();
    return layers.join( QStringLiteral( ", " ) );
  }

  /**
   * Why the data set \a output may not take the names \a paths (absolute; those it replaces
   * and removes): one of them belongs to a data set a layer of the program reads and may
   * write, whose edits name records of the files it read. Empty when none does.
   */
  QString heldByLayers( const QString &output, const QStringList &paths )
  {
    QList<const void *> holders;
    const QStringList sources = SkrHeldFiles::holdersOf( paths, &holders );
    if ( sources.isEmpty() )
      return QString();
    return QObject::tr( "%1 was not written: it would take the place of the data the layer %2 of this program reads, whose edits name the records of those files. "
                        "Remove the layer first, or choose another name." ).arg( output, heldLayerNames( sources, holders ) );
  }

  /**
   * Why the layer \a table of the database file \a path may not be replaced in it: a layer of
   * the program reads that table (or the file without saying which table) and may write it.
   * Empty when none does; the file's other tables are no matter.
   */
  QString tableHeldByLayers( const QString &path, const QString &table )
  {
    QList<const void *> holders;
    const QStringList sources = SkrHeldFiles::holdersOfTable( path, table, &holders );
    if ( sources.isEmpty() )
      return QString();
    return QObject::tr( "The layer %1 of %2 was not replaced: it is the data the layer %3 of this program reads, whose edits name its records. "
                        "Remove the layer first, or choose another name." ).arg( table, path, heldLayerNames( sources, holders ) );
  }

  //! The files the data set \a path replaces or removes as it takes its name: the file and those beside it that belong to it.
  QStringList namesTaken( const QString &path )
  {
    const QFileInfo info( path );
    QStringList paths { info.absoluteFilePath() };
    for ( const QString &name : SkrVectorFileWriter::filesBeside( path ) )
      paths << info.absoluteDir().filePath( name );
    return paths;
  }

  //! Whether the last failed system call failed because the data could not be stored (a full disk, a file size limit).
  bool storageFailed()
  {
    return errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO;
  }

  //! A text as the bytes the layer takes.
  QByteArray encodeText( const QString &text, bool utf8, QTextCodec *codec )
  {
    if ( utf8 || !codec )
      return text.toUtf8();
    return codec->fromUnicode( text );
  }

  /**
   * Whether \a written, a feature just written to \a layer of the OGR driver \a driverName,
   * reads back with the same values as the format keeps them (a shapefile's empty text as
   * NULL); false with the first value it altered, or when the layer cannot be read back while
   * it is written.
   */
  bool writtenAsGiven( OGRLayerH layer, OGRFeatureH written, QTextCodec *codec, const QString &driverName, QString &difference, bool readBackLater )
  {
    if ( !OGR_L_TestCapability( layer, OLCRandomRead ) || OGR_F_GetFID( written ) == OGRNullFID )
    {
      // the whole file is read back before it takes its name (SkrWriteVerifier)
      if ( readBackLater )
        return true;
      difference = QObject::tr( "the format cannot read it back to check" );
      return false;
    }
    GdalErrorCapture capture;
    OGRFeatureH back = OGR_L_GetFeature( layer, OGR_F_GetFID( written ) );
    if ( !back )
    {
      // not while the file is written (a MapInfo table): the whole file is read back before it takes its name
      if ( readBackLater )
        return true;
      difference = QObject::tr( "it cannot be read back" );
      return false;
    }
    bool same = true;
    const int count = std::min( OGR_F_GetFieldCount( written ), OGR_F_GetFieldCount( back ) );
    for ( int i = 0; same && i < count; ++i )
    {
      const QVariant given = SkrOgrConversions::fieldValue( written, i, codec );
      const QVariant stored = SkrOgrConversions::fieldValue( back, i, codec );
      // as the format keeps it (a shapefile's empty text is NULL): only a value it altered is at fault
      if ( !SkrWriteVerifier::sameByFormat( driverName, given, stored ) )
      {
        QString givenText;
        QString storedText;
        SkrValueConversion::toText( given, givenText );
        SkrValueConversion::toText( stored, storedText );
        difference = QObject::tr( "field %1 holds %2 instead of %3" )
                     .arg( QString::fromUtf8( OGR_Fld_GetNameRef( OGR_F_GetFieldDefnRef( written, i ) ) ),
                           stored.isNull() ? QStringLiteral( "NULL" ) : storedText, given.isNull() ? QStringLiteral( "NULL" ) : givenText );
        same = false;
      }
    }
    OGR_F_Destroy( back );
    return same;
  }
}

//
// The data set a writer (and its copies) writes to
//

struct SkrVectorFileWriter::Output
{
  GDALDatasetH dataset = nullptr;
  OGRLayerH layer = nullptr;
  GDALDriverH driver = nullptr;
  //! The driver's short name, as the verifier's table of formats knows it.
  QString driverName;
  bool inTransaction = false;
  int pending = 0;
  //! Features the driver took.
  qint64 written = 0;
  //! The new files are written here first and take their names when whole; null for a data set that is no local file.
  std::unique_ptr<SkrReplacingFile::Group> group;
  //! A database written in one transaction, read back within it before it commits (see Placement::database).
  bool database = false;
  //! That database is a local file (a GeoPackage, SQLite) written in place.
  bool localDatabase = false;
  //! The layer of that name the transaction replaced in it; empty when none.
  QString replacedLayer;
  //! Whether SQLite's page cache of the data set grows with the features written (see growCache()), and its size now, in KiB (0: SQLite's own).
  bool growsCache = false;
  qint64 cacheKib = 0;
  //! The name the data set takes, and the one it is written under meanwhile.
  QString path;
  QString stagedPath;
  //! Why the data set cannot be whole (the disk refused what was written); empty while it can.
  QString broken;
  //! What was written, to be read back before the data set takes its name (or a database's transaction commits); null otherwise.
  std::unique_ptr<SkrWriteVerifier> verifier;
  //! The name of the layer written.
  QString layerName;
  //! Files of the target folder that go once the data set takes its place (those of an earlier data set of that name it does not have).
  QStringList obsolete;
  bool closed = false;
  //! How the closing went (see close()).
  bool closedWell = false;
  QString closeError;

  //! The OGR feature every feature is written through, made for the first (see SkrVectorFileWriter::addFeature()).
  OGRFeatureH feature = nullptr;
  //! The fields of the layer the writer does not set (a format's own): kept unset in that feature.
  QVector<int> fieldsNotSet;
  //! The number of the layer's fields when that feature was made (it is made anew should they change).
  int featureFields = 0;

  Output() = default;
  Output( const Output & ) = delete;
  Output &operator=( const Output & ) = delete;

  void startTransaction()
  {
    if ( !dataset || inTransaction )
      return;
    GdalErrorCapture quiet;
    inTransaction = GDALDatasetStartTransaction( dataset, FALSE ) == OGRERR_NONE;
    pending = 0;
  }

  //! Commits the open transaction; false with OGR's reason in \a error when that fails.
  bool commit( QString *error = nullptr )
  {
    if ( !inTransaction )
      return true;
    inTransaction = false;
    // a database file written in place commits once the program's readings of it (other
    // layers of it read part way) let go of their statements
    if ( localDatabase )
      SkrHeldFiles::letGoOfReads( path );
    GdalErrorCapture capture;
    errno = 0;
    const bool ok = GDALDatasetCommitTransaction( dataset ) == OGRERR_NONE && !capture.hasError();
    if ( !ok && error )
      *error = capture.message().isEmpty() ? QString::fromLocal8Bit( std::strerror( errno ) ) : capture.message();
    return ok;
  }

  //! Rolls the open transaction back: nothing of it stays.
  void rollBack()
  {
    if ( !inTransaction )
      return;
    inTransaction = false;
    GdalErrorCapture quiet;
    GDALDatasetRollbackTransaction( dataset );
  }

  //! The data set cannot be whole: \a reason says why.
  void breakOff( const QString &reason )
  {
    if ( broken.isEmpty() )
      broken = reason;
  }

  /**
   * SQLite's page cache of a file written in one transaction, grown with what was written:
   * it keeps the pages it works on in memory rather than writing and reading them again. The
   * pages of a table go to the file once, in order, whatever the cache; the spatial index
   * built as the layer closes works on pages here and there, some 40 bytes a feature (32 MB,
   * at most, for a million features). A small layer keeps SQLite's own 2 MB.
   */
  void growCache()
  {
    constexpr qint64 bytesPerFeature = 40;
    constexpr qint64 mostKib = 32 * 1024;
    const qint64 kib = std::min( mostKib, written * bytesPerFeature / 1024 );
    if ( !growsCache || !dataset || kib <= std::max<qint64>( cacheKib, 2000 ) )
      return;
    cacheKib = kib;
    GdalErrorCapture quiet;
    const QByteArray pragma = "PRAGMA cache_size = -" + QByteArray::number( kib );
    if ( OGRLayerH result = GDALDatasetExecuteSQL( dataset, pragma.constData(), nullptr, nullptr ) )
      GDALDatasetReleaseResultSet( dataset, result );
  }

  //! After each written feature: commits every few thousand features and starts again.
  void featureWritten()
  {
    ++written;
    if ( growsCache && ( written & 0xFFFF ) == 0 )
      growCache();
    if ( inTransaction && !group && !database && ++pending >= FEATURES_PER_TRANSACTION )
    {
      QString error;
      if ( !commit( &error ) )
        breakOff( QObject::tr( "Committing the written features failed: %1" ).arg( error ) );
      startTransaction();
    }
  }

  /**
   * Reads the closed data set back whole (SkrWriteVerifier): every feature written, its values
   * and its geometry. False with the first difference.
   */
  bool readsBack( QString &reason ) const
  {
    if ( !driver || !GDALGetMetadataItem( driver, GDAL_DCAP_OPEN, nullptr ) )
      return true; // a format that cannot be read: what was reported while writing must do
    QString difference;
    if ( verifier && !verifier->verify( stagedPath, layerName, &difference ) )
    {
      reason = difference;
      return false;
    }
    return true;
  }

  /**
   * Ends the writing: commits, closes the data set and gives the files their names. False,
   * with the reason in \a error, when any of it failed or the data set cannot be whole: then
   * the new files are gone and an earlier data set of that name is as it was. Only the
   * first call acts; later ones report how it went.
   */
  bool close( QString *error = nullptr )
  {
    if ( closed )
    {
      if ( error && !closedWell )
        *error = closeError;
      return closedWell;
    }
    closed = true;
    dropFeature();
    // the spatial index is built from here on (as the layer is read back or committed)
    growCache();
    if ( dataset && database )
    {
      // what the transaction wrote is read back within it: it commits only when it agrees
      QString difference;
      if ( broken.isEmpty() && !inTransaction )
        breakOff( QObject::tr( "the transaction was lost" ) );
      // a table a layer of the program reads is not replaced under it (one it opened meanwhile)
      const QString held = localDatabase && !replacedLayer.isEmpty() ? tableHeldByLayers( path, replacedLayer ) : QString();
      if ( broken.isEmpty() && !held.isEmpty() )
        breakOff( held );
      if ( broken.isEmpty() && verifier && !verifier->verify( layer, &difference ) )
        breakOff( difference );
      if ( !broken.isEmpty() )
        rollBack();
    }
    if ( dataset )
    {
      QString commitError;
      if ( !commit( &commitError ) )
        breakOff( QObject::tr( "Committing the written features failed: %1" ).arg( commitError ) );
      GdalErrorCapture capture;
      errno = 0;
      dropFeature();
      GDALClose( dataset );
      if ( capture.hasError() )
        breakOff( QObject::tr( "Closing the written data set failed: %1" ).arg( capture.message() ) );
      else if ( storageFailed() )
        breakOff( QObject::tr( "Closing the written data set failed: %1" ).arg( QString::fromLocal8Bit( std::strerror( errno ) ) ) );
      dataset = nullptr;
      layer = nullptr;
    }
    QString reason;
    if ( broken.isEmpty() && group && !readsBack( reason ) )
      breakOff( reason );
    if ( !broken.isEmpty() )
    {
      closeError = localDatabase ? QObject::tr( "The layer %1 was not written to %2: %3. Its transaction was rolled back: the file was left as it was." ).arg( layerName, path, broken )
                   : database ? QObject::tr( "The layer %1 was not written: %2. Its transaction was rolled back: the database was left as it was." ).arg( layerName, broken )
                   : QObject::tr( "%1 was not written: %2. %3" ).arg( path, broken, SkrReplacingFile::unwrittenNote( path ) );
      if ( group )
        group->discard();
      if ( error )
        *error = closeError;
      return false;
    }
    if ( group )
    {
      // a data set a layer of the program reads is not replaced under it
      QStringList taken;
      for ( const QString &name : group->stagedNames() + obsolete )
        taken << group->targetPath( name );
      closeError = heldByLayers( path, taken );
      if ( !closeError.isEmpty() )
      {
        group->discard();
        if ( error )
          *error = closeError;
        return false;
      }
    }
    if ( group && !group->commit( obsolete, &reason ) )
    {
      closeError = QObject::tr( "%1 was not written: %2" ).arg( path, reason );
      if ( error )
        *error = closeError;
      return false;
    }
    closedWell = true;
    return true;
  }

  //! Lets go of the feature features are written through (before the data set closes).
  void dropFeature()
  {
    if ( feature )
      OGR_F_Destroy( feature );
    feature = nullptr;
  }

  ~Output()
  {
    QString error;
    if ( !close( &error ) && !error.isEmpty() )
      SkrMessageLog::logMessage( error, QObject::tr( "Vector file writer" ), SkrMessageLog::WARNING );
    dropFeature();
  }
};

//
// Writer
//

SkrVectorFileWriter::SkrVectorFileWriter( const QString &vectorFileName,
    const QString &fileEncoding,
    const SkrFieldMap &fields,
    Skerry::WkbType geometryType,
    const SkrCoordinateReferenceSystem *srs,
    const QString &driverName,
    const QStringList &datasourceOptions,
    const QStringList &layerOptions,
    QString *newFilename,
    bool hasM )
  : mFields( fields )
  , mDriverName( driverName )
  , mWkbType( geometryType )
{
  create( vectorFileName, fileEncoding, fields, geometryType, srs, driverName, datasourceOptions, layerOptions, newFilename, hasM, nullptr );
}

SkrVectorFileWriter::SkrVectorFileWriter( const QString &vectorFileName,
    const QString &fileEncoding,
    const SkrFieldMap &fields,
    Skerry::WkbType geometryType,
    const SkrCoordinateReferenceSystem *srs,
    const QString &driverName,
    bool hasM,
    Placement &placement )
  : mFields( fields )
  , mDriverName( driverName )
  , mWkbType( geometryType )
{
  create( vectorFileName, fileEncoding, fields, geometryType, srs, driverName, QStringList(), QStringList(), nullptr, hasM, &placement );
}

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
  // 1. the driver and the options
  QString ogrDriverName = driverName;
  QStringList dsOptions;
  QStringList lyrOptions;
  QString badOption;
  if ( !cleanOptions( datasourceOptions, dsOptions, badOption ) )
  {
    setError( ErrCreateDataSource, QObject::tr( "Invalid data source option \"%1\": options take the form KEY=VALUE." ).arg( badOption ) );
    return;
  }
  if ( !cleanOptions( layerOptions, lyrOptions, badOption ) )
  {
    setError( ErrCreateLayer, QObject::tr( "Invalid layer option \"%1\": options take the form KEY=VALUE." ).arg( badOption ) );
    return;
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

  GDALDriverH driver = vectorWriterDriver( ogrDriverName );
  if ( !driver )
  {
    setError( ErrDriverNotFound, QObject::tr( "OGR driver for '%1' not found or it cannot create vector data sets." ).arg( driverName ) );
    return;
  }
  mGeometryRules = SkrWriteVerifier::geometryRules( QString::fromUtf8( GDALGetDriverShortName( driver ) ) );
  if ( geometryType == Skerry::WKBNoGeometry && ( mGeometryRules & SkrWriteVerifier::NoGeometryLeftOut ) )
  {
    setError( ErrCreateLayer, QObject::tr( "The format %1 leaves out every feature without a geometry: a table without geometries cannot be written to it." ).arg( driverName ) );
    return;
  }
  const bool shapefile = ogrDriverName == QLatin1String( SHAPEFILE_DRIVER );

  // 2. the encoding
  mCodec = SkrOgrConversions::isSystemEncoding( fileEncoding ) ? QTextCodec::codecForLocale() : QTextCodec::codecForName( fileEncoding.toLatin1() );
  if ( !mCodec )
  {
    setError( ErrCreateDataSource, QObject::tr( "The encoding %1 is not known." ).arg( fileEncoding ) );
    return;
  }
  // Shapefiles and MapInfo tables name their encoding in the file, and GDAL recodes the texts
  // into it (a MapInfo table in UTF-8 names none: its texts are written as they are).
  const bool mapInfo = ogrDriverName == QLatin1String( MAPINFO_DRIVER );
  const bool namesEncoding = shapefile || ( mapInfo && mCodec->mibEnum() != 106 ); // 106: UTF-8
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
      return;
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
      return;
    }
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      if ( !SkrValueConversion::textSurvives( it->name(), mStorage, &reason ) )
      {
        setError( ErrAttributeCreationFailed, QObject::tr( "The name of field %1 cannot be written: %2." ).arg( it->name(), reason ) );
        return;
      }
    }
  }

  // 3. the fields, checked before anything is written
  QList<OgrFieldSpec> specs;
  for ( SkrFieldMap::const_iterator it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    const SkrField &field = it.value();
    if ( field.name().trimmed().isEmpty() )
    {
      setError( ErrAttributeCreationFailed, QObject::tr( "Field %1 has no name." ).arg( it.key() ) );
      return;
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
      return;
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
      return;
    }
    specs << spec;
  }

  // 4. the output path: the driver's extension added, the directory checked
  if ( vectorFileName.trimmed().isEmpty() )
  {
    setError( ErrCreateDataSource, QObject::tr( "No file name given." ) );
    return;
  }
  // the driver gets the name as a C string: one with a NUL would be cut to another name
  QString nameError;
  if ( !SkrReplacingFile::isUsableName( vectorFileName, &nameError ) )
  {
    setError( ErrCreateDataSource, nameError );
    return;
  }
  const QString path = writerOutputPath( vectorFileName, driver );
  const bool local = isLocalPath( path );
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
      return;
    }
    if ( !dirInfo.exists() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: the directory %2 does not exist." )
                .arg( path, QDir::toNativeSeparators( info.absolutePath() ) ) );
      return;
    }
    if ( !dirInfo.isWritable() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: the directory %2 is not writable." )
                .arg( path, QDir::toNativeSeparators( info.absolutePath() ) ) );
      return;
    }
    if ( info.isDir() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: a directory of that name exists." ).arg( path ) );
      return;
    }
    // a device, a pipe or a socket under the name stays what it is
    if ( info.exists() && !info.isFile() && !placement )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: it is not a file." ).arg( path ) );
      return;
    }
  }

  // 5. the data set: written beside the name, which it takes once it is whole (an earlier
  // data set of that name stays as it was until then)
  std::unique_ptr<SkrReplacingFile::Group> group;
  QString gdalPath = path;
  const bool database = placement && placement->database;
  // a connection is shown without its password, and so are the driver's messages about it
  const QString shownPath = database ? SkrOgrConnectionString::removePassword( path ) : path;
  auto driverMessage = [&]( const QString &message ) { return database ? SkrOgrConnectionString::maskPassword( message, path ) : message; };
  if ( database )
  {
    // a database: no file is staged, its transaction stands for that
  }
  else if ( placement )
  {
    // an import staged the data set (a copy of the file it adds a layer to)
    group = std::move( placement->group );
    if ( !group || !group->isValid() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: %2" ).arg( path, group ? group->error() : QString() ) );
      return;
    }
    gdalPath = group->stagingPath( QFileInfo( path ).fileName() );
  }
  else if ( local )
  {
    group.reset( new SkrReplacingFile::Group( QFileInfo( path ).absolutePath() ) );
    if ( !group->isValid() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of data source %1 failed: %2" ).arg( path, group->error() ) );
      return;
    }
    gdalPath = group->stagingPath( QFileInfo( path ).fileName() );
  }
  GdalErrorCapture capture;
  OptionArray dsOptionArray( dsOptions );
  const bool existing = placement && ( placement->existing || database );
  GDALDatasetH dataset = nullptr;
  // a local file is written in one transaction: SQLite's page cache grows with what was
  // written (see Output::growCache()), unless the user set one
  const bool ownCache = ( group || ( database && local ) ) && !CPLGetConfigOption( "OGR_SQLITE_CACHE", nullptr );
  if ( existing )
  {
    const char *const allowed[] = { GDALGetDriverShortName( driver ), nullptr };
    dataset = GDALOpenEx( QFile::encodeName( gdalPath ).constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, allowed, nullptr, nullptr );
    if ( !dataset )
    {
      setError( ErrCreateDataSource, withOgrMessage( QObject::tr( "%1 cannot be opened to add a layer." ).arg( shownPath ), driverMessage( capture.message() ) ) );
      return;
    }
  }
  else
  {
    dataset = GDALCreate( driver, QFile::encodeName( gdalPath ).constData(), 0, 0, 0, GDT_Unknown, dsOptionArray.data() );
  }
  if ( !dataset )
  {
    setError( ErrCreateDataSource, withOgrMessage( QObject::tr( "Creation of data source %1 failed." ).arg( shownPath ), driverMessage( capture.message() ) ) );
    return;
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
  if ( database )
  {
    // everything from here on (the layer replaced, made and filled) is one transaction
    mOutput->startTransaction();
    if ( !mOutput->inTransaction )
    {
      setError( ErrCreateDataSource, withOgrMessage( QObject::tr( "%1 cannot write the layer in one transaction: nothing was written." ).arg( shownPath ), driverMessage( capture.message() ) ) );
      discardOutput();
      return;
    }
  }
  if ( placement && !placement->layerName.isEmpty() )
  {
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
        return;
      }
      // in a file written in place, the table a layer of the program reads stays (the others are no matter)
      const QString held = mOutput->localDatabase ? tableHeldByLayers( path, QString::fromUtf8( OGR_L_GetName( other ) ) ) : QString();
      if ( !held.isEmpty() )
      {
        setError( ErrCreateLayer, held );
        discardOutput();
        return;
      }
      mOutput->replacedLayer = QString::fromUtf8( OGR_L_GetName( other ) );
      if ( GDALDatasetDeleteLayer( dataset, i ) != OGRERR_NONE )
      {
        setError( ErrCreateLayer, withOgrMessage( QObject::tr( "The layer %1 of %2 could not be replaced." ).arg( placement->layerName, shownPath ), driverMessage( capture.message() ) ) );
        discardOutput();
        return;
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
      return;
    }
  }

  // 6. the reference system
  OGRSpatialReferenceH reference = nullptr;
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
      return;
    }
    OSRSetAxisMappingStrategy( reference, OAMS_TRADITIONAL_GIS_ORDER );
    QString unnamed;
    if ( geometryType != Skerry::WKBNoGeometry && !referenceNamed( ogrDriverName, reference,
         srs->description().isEmpty() ? QObject::tr( "the reference system given" ) : srs->description(), unnamed ) )
    {
      OSRDestroySpatialReference( reference );
      setError( ErrProjection, unnamed );
      discardOutput();
      return;
    }
  }
  // GML names a reference system by its authority's code only: one without names none
  mReferenceNotNamed = reference && geometryType != Skerry::WKBNoGeometry && ogrDriverName == QLatin1String( "GML" )
                       && !OSRGetAuthorityName( reference, nullptr );
  QString referenceWkt;
  if ( reference )
  {
    char *wkt = nullptr;
    if ( OSRExportToWkt( reference, &wkt ) == OGRERR_NONE && wkt )
      referenceWkt = QString::fromUtf8( wkt );
    CPLFree( wkt );
  }

  // 7. the layer, with m values where the features have them and the format holds them (as
  // GDAL's own translation does, a format that does not leaves them out)
  capture.clear();
  const bool geometries = geometryType != Skerry::WKBNoGeometry;
  mFormatHoldsM = geometries && GDALDatasetTestCapability( dataset, ODsCMeasuredGeometries );
  mMeasured = hasM && mFormatHoldsM;
  OptionArray layerOptionArray( lyrOptions );
  const QByteArray layerName = placement && !placement->layerName.isEmpty() ? placement->layerName.toUtf8() : QFileInfo( path ).completeBaseName().toUtf8();
  const OGRwkbGeometryType createdType = ogrGeometryType( geometryType, mMeasured );
  mCreatedType = static_cast<unsigned int>( createdType );
  OGRLayerH layer = GDALDatasetCreateLayer( dataset, layerName.isEmpty() ? "layer" : layerName.constData(), reference,
                    createdType, layerOptionArray.data() );
  if ( reference )
    OSRDestroySpatialReference( reference );
  if ( !layer )
  {
    setError( ErrCreateLayer, withOgrMessage( QObject::tr( "Creation of layer failed." ), capture.message() ) );
    discardOutput();
    return;
  }
  if ( geometries && OGR_FD_GetGeomFieldCount( OGR_L_GetLayerDefn( layer ) ) == 0 )
  {
    // the geometries would not arrive
    setError( ErrCreateLayer, QObject::tr( "The format %1 keeps no geometries with the options given: the layer cannot be written to it." ).arg( driverName ) );
    discardOutput();
    return;
  }
  mOutput->layer = layer;
  mOutput->layerName = QString::fromUtf8( OGR_L_GetName( layer ) );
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
  if ( !OGR_L_TestCapability( layer, OLCMeasuredGeometries ) )
  {
    mFormatHoldsM = false;
    mMeasured = false;
  }
  mMeasuresLeftOut = hasM && geometries && !mMeasured;

  // 8. the fields
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  // a field named like the driver's feature id column (a "fid" attribute of a shapefile
  // written to a GeoPackage) would be taken for the feature id: it gets a name of its own
  const QString fidColumn = QString::fromUtf8( OGR_L_GetFIDColumn( layer ) );
  QSet<QString> usedNames;
  for ( const OgrFieldSpec &spec : qAsConst( specs ) )
    usedNames.insert( QString::fromUtf8( spec.name ).toLower() );
  QSet<int> clashingWithFid;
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
      return;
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
    return;
  }
  if ( !mUtf8 )
  {
    // the program writes the texts through the encoding
    mStorage.codec = mCodec;
    QString reason;
    if ( !SkrValueConversion::encodingWrites( mStorage, &reason ) )
    {
      setError( ErrCreateDataSource, QObject::tr( "The encoding %1 cannot write %2: %3." ).arg( fileEncoding, driverName, reason ) );
      discardOutput();
      return;
    }
  }
  mOutput->startTransaction();
}

SkrVectorFileWriter::SkrVectorFileWriter( const SkrVectorFileWriter &other ) = default;

SkrVectorFileWriter &SkrVectorFileWriter::operator=( const SkrVectorFileWriter &other ) = default;

SkrVectorFileWriter::~SkrVectorFileWriter() = default;

void SkrVectorFileWriter::setError( WriterError error, const QString &message )
{
  mError = error;
  mErrorMessage = message;
  SkrDebug( message );
}

void SkrVectorFileWriter::discardOutput()
{
  if ( !mOutput )
    return;
  // what was made goes; an earlier data set of the name was never touched (a database's
  // transaction is rolled back)
  if ( mOutput->database )
    mOutput->rollBack();
  mOutput->inTransaction = false;
  mOutput->dropFeature();
  if ( mOutput->dataset )
  {
    GdalErrorCapture quiet;
    GDALClose( mOutput->dataset );
  }
  mOutput->dataset = nullptr;
  mOutput->layer = nullptr;
  mOutput->closed = true;
  // the message log says why nothing was written
  mOutput->closeError = mErrorMessage;
  if ( mOutput->group )
    mOutput->group->discard();
  mOutput.reset();
  mAttrIdxToOgrIdx.clear();
  mFieldWrites.clear();
}

bool SkrVectorFileWriter::close()
{
  if ( !mOutput )
    return mError == NoError;
  QString error;
  if ( mOutput->close( &error ) )
    return true;
  setError( ErrFeatureWriteFailed, error );
  return false;
}

SkrVectorFileWriter::WriterError SkrVectorFileWriter::hasError()
{
  return mError;
}

QString SkrVectorFileWriter::errorMessage()
{
  return mErrorMessage;
}

bool SkrVectorFileWriter::addFeature( SkrFeature &feature )
{
  if ( !mOutput || !mOutput->layer )
  {
    if ( mError == NoError )
      setError( ErrFeatureWriteFailed, QObject::tr( "The writer has no layer to write to." ) );
    return false;
  }
  if ( !mOutput->broken.isEmpty() )
  {
    setError( ErrFeatureWriteFailed, QObject::tr( "Feature %1 could not be written: %2" ).arg( feature.id() ).arg( mOutput->broken ) );
    return false;
  }

  OGRLayerH layer = mOutput->layer;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
  // one OGR feature for all (made and let go of for each, it cost what writing a point costs):
  // what a feature has besides its fields is cleared, every field written is set below, and
  // the others are kept unset (whatever a driver may have done with them); it is made anew
  // should the layer's fields change under it
  if ( mOutput->feature && mOutput->featureFields != OGR_FD_GetFieldCount( defn ) )
    mOutput->dropFeature();
  if ( !mOutput->feature )
  {
    mOutput->feature = OGR_F_Create( defn );
    mOutput->featureFields = OGR_FD_GetFieldCount( defn );
    mOutput->fieldsNotSet.clear();
    QVector<bool> set( OGR_FD_GetFieldCount( defn ) );
    for ( const FieldWrite &field : qAsConst( mFieldWrites ) )
    {
      if ( field.ogrIndex >= 0 && field.ogrIndex < set.size() )
        set[field.ogrIndex] = true;
    }
    for ( int i = 0; i < set.size(); ++i )
    {
      if ( !set.at( i ) )
        mOutput->fieldsNotSet << i;
    }
  }
  OGRFeatureH ogrFeature = mOutput->feature;
  OGR_F_SetFID( ogrFeature, OGRNullFID );
  OGR_F_SetGeometryDirectly( ogrFeature, nullptr );
  OGR_F_SetStyleString( ogrFeature, nullptr );
  for ( int index : qAsConst( mOutput->fieldsNotSet ) )
  {
    if ( OGR_F_IsFieldSet( ogrFeature, index ) )
      OGR_F_UnsetField( ogrFeature, index );
  }
  QString problem;

  // attributes: converted for the field by the one rule of values, or refused
  QTextCodec *textCodec = mUtf8 ? nullptr : mCodec;
  // the layer's name of a field, for what is said of a value refused
  auto fieldName = [defn]( int index ) { return QString::fromUtf8( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, index ) ) ); };
  QVariant converted;
  const SkrAttributeMap &attributes = feature.attributeMap();
  const QVariant none;
  for ( const FieldWrite &field : qAsConst( mFieldWrites ) )
  {
    if ( !problem.isEmpty() )
      break;
    const int ogrIdx = field.ogrIndex;
    // the feature's value as it is (an invalid one where it has none)
    const SkrAttributeMap::const_iterator given = attributes.constFind( field.attribute );
    const QVariant &value = given != attributes.constEnd() ? *given : none;
    const OGRFieldType type = static_cast<OGRFieldType>( field.ogrType );
    const bool null = !value.isValid() || value.isNull();
    if ( !field.list || null )
    {
      QString reason;
      if ( field.wholeAsText && !null )
      {
        // 64-bit whole numbers where the format has none are written as decimal numbers of
        // fifteen significant digits: a number of more would come back as another
        bool whole = false;
        const qlonglong number = value.toLongLong( &whole );
        QString digits = QString::number( number );
        digits.remove( QLatin1Char( '-' ) );
        while ( digits.endsWith( QLatin1Char( '0' ) ) && digits.length() > 1 )
          digits.chop( 1 );
        if ( whole && digits.length() > 15 )
        {
          problem = SkrValueConversion::refusal( feature.id(), fieldName( ogrIdx ),
                                                 QObject::tr( "%1 has more than the fifteen significant digits the format %2 writes whole numbers with" ).arg( number ).arg( mDriverName ) );
          break;
        }
      }
      // a value the rule keeps as it is goes to the driver as it is
      const bool asIs = !null && SkrValueConversion::keptAsIs( value, field.made, mStorage );
      if ( !wholeNumberKept( value, field.given, field.made, reason )
           || ( !asIs && !SkrValueConversion::convert( value, field.made, converted, reason, mStorage ) ) )
      {
        problem = SkrValueConversion::refusal( feature.id(), fieldName( ogrIdx ), reason );
        break;
      }
      const QVariant &written = asIs ? value : converted;
      // a value the format keeps in a form that reads back as another is refused now, not
      // found once the file is read back whole
      reason = SkrWriteVerifier::cannotHold( mOutput->driverName, written );
      if ( !reason.isEmpty() )
      {
        problem = SkrValueConversion::refusal( feature.id(), fieldName( ogrIdx ), reason );
        break;
      }
      SkrOgrConversions::setFieldValue( ogrFeature, ogrIdx, type, written, textCodec );
      continue;
    }

    bool ok = true;
    switch ( type )
    {
      case OFTStringList:
      {
        QStringList list = value.toStringList();
        if ( value.userType() == QMetaType::QString && !listFromText( value.toString(), list ) )
        {
          ok = false;
          break;
        }
        QList<QByteArray> bytes;
        for ( const QString &s : list )
          bytes << encodeText( s, mUtf8, mCodec );
        QVector<char *> pointers;
        for ( QByteArray &b : bytes )
          pointers << b.data();
        pointers << nullptr;
        OGR_F_SetFieldStringList( ogrFeature, ogrIdx, pointers.data() );
        break;
      }
      case OFTIntegerList:
      case OFTInteger64List:
      case OFTRealList:
      {
        QVariantList list = value.toList();
        QStringList texts;
        if ( value.userType() == QMetaType::QString )
        {
          list.clear();
          ok = listFromText( value.toString(), texts );
          for ( const QString &text : qAsConst( texts ) )
            list << text;
        }
        QVector<int> ints;
        QVector<GIntBig> bigs;
        QVector<double> reals;
        // each item by the rule of its kind: 12.7 is no item of a list of whole numbers
        const SkrField item( QString(), type == OFTIntegerList ? QVariant::Int : ( type == OFTInteger64List ? QVariant::LongLong : QVariant::Double ) );
        for ( const QVariant &v : list )
        {
          QVariant converted;
          QString reason;
          ok = ok && !v.isNull() && SkrValueConversion::convert( v, item, converted, reason, mStorage );
          if ( !ok )
            break;
          if ( type == OFTIntegerList )
            ints << converted.toInt();
          else if ( type == OFTInteger64List )
            bigs << converted.toLongLong();
          else
            reals << converted.toDouble();
        }
        if ( ok && type == OFTIntegerList )
          OGR_F_SetFieldIntegerList( ogrFeature, ogrIdx, ints.size(), ints.constData() );
        else if ( ok && type == OFTInteger64List )
          OGR_F_SetFieldInteger64List( ogrFeature, ogrIdx, bigs.size(), bigs.constData() );
        else if ( ok )
          OGR_F_SetFieldDoubleList( ogrFeature, ogrIdx, reals.size(), reals.constData() );
        break;
      }
      default:
        break;
    }
    if ( !ok )
      problem = QObject::tr( "The value '%1' does not fit field %2 (%3): it is no list of such items, or an item holds a comma." )
                .arg( value.toString(), fieldName( ogrIdx ), ogrTypeName( type ) );
  }

  // geometry: of the layer's type, which keeps the z it was made with where its driver
  // reports it flat (GMT does, and writes the z it is given), and the m values it was made
  // with (a format that holds none was given none)
  OGRwkbGeometryType layerType = OGR_FD_GetGeomType( defn );
  const OGRwkbGeometryType createdType = static_cast<OGRwkbGeometryType>( mCreatedType );
  if ( layerType != wkbNone && wkbFlatten( layerType ) != wkbUnknown )
  {
    const bool z = OGR_GT_HasZ( layerType ) || ( OGR_GT_HasZ( createdType ) && wkbFlatten( createdType ) == wkbFlatten( layerType ) );
    layerType = OGR_GT_SetModifier( layerType, z ? TRUE : FALSE, mMeasured ? TRUE : FALSE );
  }
  const SkrGeometry *geometry = feature.geometry();
  // one capture of what GDAL reports for the geometry and then for the write
  GdalErrorCapture capture;
  if ( problem.isEmpty() && layerType != wkbNone && geometry && !geometry->isNull() )
  {
    OGRGeometryH ogrGeometry = nullptr;
    // the stored WKB as it is: OGR reads its type codes (bit 31 for z alone, the ISO codes with m)
    if ( OGR_G_CreateFromWkbEx( geometry->asWkb(), nullptr, &ogrGeometry, geometry->wkbSize() ) != OGRERR_NONE || !ogrGeometry )
    {
      problem = withOgrMessage( QObject::tr( "The geometry could not be read." ), capture.message() );
    }
    else
    {
      if ( layerType != wkbUnknown )
      {
        // match the layer's dimension, and put single parts into a multi-type layer
        const OGRwkbGeometryType flatLayer = wkbFlatten( layerType );
        const OGRwkbGeometryType flatGeometry = wkbFlatten( OGR_G_GetGeometryType( ogrGeometry ) );
        if ( flatLayer != flatGeometry && OGR_GT_GetCollection( flatGeometry ) == flatLayer )
          ogrGeometry = OGR_G_ForceTo( ogrGeometry, flatLayer, nullptr );
        if ( ogrGeometry )
          OGR_G_Set3D( ogrGeometry, OGR_GT_HasZ( layerType ) ? TRUE : FALSE );
        if ( ogrGeometry && flatLayer != wkbUnknown )
          OGR_G_SetMeasured( ogrGeometry, OGR_GT_HasM( layerType ) ? TRUE : FALSE );
      }
      // a layer of any type keeps the m values of its geometries, where its format holds them
      if ( ogrGeometry && wkbFlatten( layerType ) == wkbUnknown && !mFormatHoldsM )
        OGR_G_SetMeasured( ogrGeometry, FALSE );
      // a geometry the format would write as none, another or several features is refused now:
      // the file keeps every feature accepted
      if ( ogrGeometry && mGeometryRules != SkrWriteVerifier::GeometriesKept )
        problem = SkrWriteVerifier::geometryRefusal( mGeometryRules, ogrGeometry, mOutput->driverName );
      if ( !problem.isEmpty() )
        OGR_G_DestroyGeometry( ogrGeometry );
      else if ( !ogrGeometry || OGR_F_SetGeometryDirectly( ogrFeature, ogrGeometry ) != OGRERR_NONE )
        problem = withOgrMessage( QObject::tr( "The geometry could not be set." ), capture.message() );
    }
  }
  else if ( problem.isEmpty() && layerType != wkbNone && mGeometryRules != SkrWriteVerifier::GeometriesKept )
  {
    problem = SkrWriteVerifier::geometryRefusal( mGeometryRules, nullptr, mOutput->driverName );
  }

  if ( problem.isEmpty() )
  {
    capture.clear();
    CPLErrorReset();
    // a write the disk refused (full, or past a size limit) leaves the data set less than
    // whole, whether the driver noticed or not: it does not take the name
    errno = 0;
    const OGRErr created = OGR_L_CreateFeature( layer, ogrFeature );
    const int writeErrno = errno; // the read back below may set its own
    if ( created != OGRERR_NONE || capture.hasError() )
    {
      problem = withOgrMessage( QObject::tr( "The driver refused the feature." ), capture.message() );
    }
    else if ( !capture.warnings().isEmpty() )
    {
      // the driver warned: the feature must read back as it was given
      QString difference;
      if ( !writtenAsGiven( layer, ogrFeature, textCodec, mOutput->driverName, difference, mOutput->verifier != nullptr ) )
        problem = withOgrMessage( QObject::tr( "The driver did not write the feature as it was given: %1." ).arg( difference ),
                                  capture.warnings().join( QStringLiteral( "; " ) ) );
    }
    errno = writeErrno;
    if ( problem.isEmpty() && mOutput->verifier )
      mOutput->verifier->addFeature( ogrFeature );
    if ( storageFailed() )
    {
      const QString reason = QString::fromLocal8Bit( std::strerror( errno ) );
      mOutput->breakOff( QObject::tr( "writing failed: %1" ).arg( reason ) );
      if ( problem.isEmpty() )
        problem = reason;
    }
  }

  if ( !problem.isEmpty() )
  {
    setError( ErrFeatureWriteFailed, QObject::tr( "Feature %1 could not be written: %2" ).arg( feature.id() ).arg( problem ) );
    return false;
  }
  mOutput->featureWritten();
  // a feature refused before this one is not in the file: the writer takes features again
  if ( mError == ErrFeatureWriteFailed && mOutput->broken.isEmpty() )
  {
    mError = NoError;
    mErrorMessage.clear();
  }
  return true;
}

//
// Whole layers
//

SkrVectorFileWriter::WriterError SkrVectorFileWriter::writeAsShapefile( SkrVectorLayer *layer,
    const QString &shapefileName,
    const QString &fileEncoding,
    const SkrCoordinateReferenceSystem *destCRS,
    bool onlySelected,
    QString *errorMessage,
    const QStringList &datasourceOptions,
    const QStringList &layerOptions )
{
  return writeAsVectorFormat( layer, shapefileName, fileEncoding, destCRS, QString::fromLatin1( SHAPEFILE_DRIVER ),
                              onlySelected, errorMessage, datasourceOptions, layerOptions );
}

SkrVectorFileWriter::WriterError SkrVectorFileWriter::writeAsVectorFormat( SkrVectorLayer *layer,
    const QString &fileName,
    const QString &fileEncoding,
    const SkrCoordinateReferenceSystem *destCRS,
    const QString &driverName,
    bool onlySelected,
    QString *errorMessage,
    const QStringList &datasourceOptions,
    const QStringList &layerOptions,
    bool skipAttributeCreation,
    QString *newFilename )
{
  auto fail = [errorMessage]( WriterError error, const QString &message )
  {
    if ( errorMessage )
      *errorMessage = message;
    return error;
  };
  if ( errorMessage )
    errorMessage->clear();
  if ( !layer || !layer->isValid() )
    return fail( ErrInvalidLayer, QObject::tr( "The layer is not valid." ) );
  if ( !layer->dataProvider() )
    return fail( ErrInvalidLayer, QObject::tr( "The layer has no data provider." ) );

  // the reference system to write in, and the transformation into it
  const SkrCoordinateReferenceSystem layerCrs = layer->crs();
  SkrCoordinateReferenceSystem outputCrs;
  std::unique_ptr<SkrCoordinateTransform> transform;
  QString crsError;
  // a table without geometries has no coordinates to transform: a destination system asked
  // for (KML's WGS 84) is no reason to refuse it
  const SkrCoordinateReferenceSystem *asked = layer->wkbType() == Skerry::WKBNoGeometry ? nullptr : destCRS;
  if ( !SkrExportCrs::resolve( layerCrs, asked, outputCrs, transform, crsError ) )
    return fail( ErrProjection, crsError );

  // The writer replaces what is there: written onto the layer's own data, it would delete
  // the data before reading it.
  {
    const QString ogrDriverName = driverName == QLatin1String( SPATIALITE_FORMAT ) ? QStringLiteral( "SQLite" ) : driverName;
    GDALDriverH driver = vectorWriterDriver( ogrDriverName );
    if ( driver && !fileName.trimmed().isEmpty() && writerReplacesSource( writerOutputPath( fileName, driver ), driver, layer->source() ) )
    {
      return fail( ErrCreateDataSource,
                   QObject::tr( "%1 holds the data of the layer %2 itself: the layer cannot be saved over its own data source. Choose another file." )
                   .arg( writerOutputPath( fileName, driver ), layer->name() ) );
    }
    // nor over the data of another layer (checked again as the file takes its name)
    const QString output = driver && !fileName.trimmed().isEmpty() ? writerOutputPath( fileName, driver ) : QString();
    const QString held = !output.isEmpty() && isLocalPath( output ) ? heldByLayers( output, namesTaken( output ) ) : QString();
    if ( !held.isEmpty() )
      return fail( ErrCreateDataSource, held );
  }

  const SkrFieldMap fields = skipAttributeCreation ? SkrFieldMap() : layer->pendingFields();
  const Skerry::WkbType wkbType = layer->wkbType();
  const bool hasM = wkbType != Skerry::WKBNoGeometry && layer->dataProvider()->hasM();

  SkrVectorFileWriter writer( fileName, fileEncoding, fields, wkbType, outputCrs.isValid() ? &outputCrs : nullptr,
                              driverName, datasourceOptions, layerOptions, newFilename, hasM );
  if ( writer.hasError() != NoError )
    return fail( writer.hasError(), writer.errorMessage() );

  const bool fetchGeometry = wkbType != Skerry::WKBNoGeometry;
  // what the layer's reading changes of the geometries is counted for this read, to be said
  const SkrVectorDataProvider::GeometryFormCount countForms( layer->dataProvider() );
  layer->select( fields.keys(), SkrRectangle(), fetchGeometry, false );
  const SkrFeatureIds selected = onlySelected ? layer->selectedFeaturesIds() : SkrFeatureIds();

  // all or nothing: the first feature that cannot be written ends the write, and nothing
  // takes the name (an earlier file of that name stays as it was, no new file is left)
  auto abandon = [&]( WriterError error, const QString &reason )
  {
    QString message = reason;
    message += QLatin1Char( '\n' ) + ( writer.mFileName.isEmpty() ? QObject::tr( "Nothing was written." )
                                       : QObject::tr( "%1 was not written. %2" ).arg( writer.mFileName, SkrReplacingFile::unwrittenNote( writer.mFileName ) ) );
    writer.setError( error, message );
    writer.discardOutput();
    return fail( error, message );
  };
  SkrFeature feature;
  const bool layerHasZ = Skerry::hasZ( wkbType ) || wkbType == Skerry::WKBUnknown;
  bool zLeftOut = false;
  while ( layer->nextFeature( feature ) )
  {
    if ( onlySelected && !selected.contains( feature.id() ) )
      continue;

    if ( transform && feature.geometry() )
    {
      try
      {
        feature.geometry()->transform( *transform );
      }
      catch ( SkrCsException &e )
      {
        return abandon( ErrProjection, QObject::tr( "Feature %1 could not be transformed: %2" ).arg( feature.id() ).arg( e.what() ) );
      }
    }
    if ( skipAttributeCreation )
      feature.clearAttributeMap();
    // z values the layer's type does not have are left out (as they are of a format without them): said
    if ( !layerHasZ && !zLeftOut && feature.geometry() && Skerry::hasZ( feature.geometry()->wkbType() ) )
      zLeftOut = true;

    if ( !writer.addFeature( feature ) )
      return abandon( ErrFeatureWriteFailed, writer.errorMessage() );
  }

  // the file takes its name once it is whole, closed and read back; until then an earlier one stays
  if ( !writer.close() )
    return fail( ErrFeatureWriteFailed, writer.errorMessage() );

  // written whole, but for what the format cannot hold: that is said
  QStringList leftOut;
  GDALDriverH written = vectorWriterDriver( driverName == QLatin1String( SPATIALITE_FORMAT ) ? QStringLiteral( "SQLite" ) : driverName );
  if ( Skerry::hasZ( wkbType ) && written && !driverFlag( written, GDAL_DCAP_Z_GEOMETRIES ) )
    leftOut << QObject::tr( "The format %1 holds no z values: the z values of layer %2 were not written." ).arg( driverName, layer->name() );
  if ( writer.mMeasuresLeftOut )
    leftOut << QObject::tr( "The format %1 holds no m values: the m values of layer %2 were not written." ).arg( driverName, layer->name() );
  if ( writer.mReferenceNotNamed )
    leftOut << QObject::tr( "The format %1 names a reference system by its EPSG code only: %2 has none, so the file names no reference system "
                            "(a reader takes its coordinates as those of the system it assumes). Give a reference system with an EPSG code to have it named." )
            .arg( driverName, outputCrs.description().isEmpty() ? QObject::tr( "the reference system written" ) : outputCrs.description() );
  if ( zLeftOut )
    leftOut << QObject::tr( "Features of layer %1 carry z values its geometry type does not have: they were written without them." ).arg( layer->name() );
  leftOut << writer.mRenamedFields;
  if ( fetchGeometry )
    leftOut << layer->dataProvider()->geometryFormsChanged();
  if ( errorMessage && !leftOut.isEmpty() )
    *errorMessage = leftOut.join( QLatin1Char( ' ' ) );
  return NoError;
}

//
// Formats
//

bool SkrVectorFileWriter::addsLayersInPlace( const QString &driverName )
{
  // SQLite's own transactions: a file of theirs is as it was until one commits
  return driverName == QLatin1String( "GPKG" ) || driverName == QLatin1String( "SQLite" ) || driverName == QLatin1String( SPATIALITE_FORMAT );
}

bool SkrVectorFileWriter::driverMetadata( const QString &driverName, QString &longName, QString &glob, QStringList &extensions )
{
  const bool spatialite = driverName == QLatin1String( SPATIALITE_FORMAT );
  GDALDriverH driver = vectorWriterDriver( spatialite ? QStringLiteral( "SQLite" ) : driverName );
  if ( !driver )
    return false;
  longName = spatialite ? QString::fromLatin1( SPATIALITE_FORMAT ) : driverDisplayName( driver );
  extensions = driverExtensions( driver );
  QStringList globs;
  for ( const QString &ext : qAsConst( extensions ) )
  {
    globs << QStringLiteral( "*.%1" ).arg( ext );
    if ( ext.toUpper() != ext )
      globs << QStringLiteral( "*.%1" ).arg( ext.toUpper() );
  }
  glob = globs.join( QLatin1Char( ' ' ) );
  return true;
}

QMap<QString, QString> SkrVectorFileWriter::ogrDriverList()
{
  SkrApplication::registerOgrDrivers();
  QMap<QString, QString> result;
  const int count = GDALGetDriverCount();
  for ( int i = 0; i < count; ++i )
  {
    GDALDriverH driver = GDALGetDriver( i );
    if ( !isVectorWriter( driver ) )
      continue;
    const QString shortName = QString::fromUtf8( GDALGetDriverShortName( driver ) );
    QString display = driverDisplayName( driver );
    if ( result.contains( display ) )
      display = QStringLiteral( "%1 (%2)" ).arg( display, shortName );
    result.insert( display, shortName );
  }
  return result;
}

QString SkrVectorFileWriter::filterForDriver( const QString &driverName )
{
  QString longName;
  QString glob;
  QStringList extensions;
  if ( !driverMetadata( driverName, longName, glob, extensions ) || glob.isEmpty() )
    return QString();
  return QStringLiteral( "%1 (%2)" ).arg( longName, glob );
}

QMap<QString, QString> SkrVectorFileWriter::supportedFiltersAndFormats()
{
  QMap<QString, QString> result;
  const QMap<QString, QString> drivers = ogrDriverList();
  for ( const QString &driverName : drivers )
  {
    const QString filter = filterForDriver( driverName );
    if ( !filter.isEmpty() )
      result.insert( filter, driverName );
    if ( driverName == QLatin1String( "SQLite" ) )
    {
      const QString spatialiteFilter = filterForDriver( QString::fromLatin1( SPATIALITE_FORMAT ) );
      if ( !spatialiteFilter.isEmpty() )
        result.insert( spatialiteFilter, QString::fromLatin1( SPATIALITE_FORMAT ) );
    }
  }
  return result;
}

QString SkrVectorFileWriter::fileFilterString()
{
  return supportedFiltersAndFormats().keys().join( QLatin1String( ";;" ) );
}

//
// Shapefiles
//

QStringList SkrVectorFileWriter::filesBeside( const QString &path )
{
  const QFileInfo info( path );
  const QString name = info.fileName();
  // what a data set of that name has beside it, by the format its extension names
  const QString suffix = info.suffix().toLower();
  QStringList extensions;
  if ( suffix == QLatin1String( "shp" ) || suffix == QLatin1String( "dbf" ) )
    extensions = shapefileSidecarExtensions();
  else if ( suffix == QLatin1String( "tab" ) )
    extensions << QStringLiteral( "dat" ) << QStringLiteral( "map" ) << QStringLiteral( "id" ) << QStringLiteral( "ind" );
  else if ( suffix == QLatin1String( "mif" ) )
    extensions << QStringLiteral( "mid" );
  else if ( suffix == QLatin1String( "gml" ) || suffix == QLatin1String( "xml" ) )
    extensions << QStringLiteral( "xsd" ) << QStringLiteral( "gfs" );
  else if ( suffix == QLatin1String( "csv" ) )
    extensions << QStringLiteral( "csvt" ) << QStringLiteral( "prj" ); // the types of its columns, its reference system

  QStringList files;
  const QString prefix = info.completeBaseName() + QLatin1Char( '.' );
  const QStringList entries = info.absoluteDir().entryList( QDir::Files | QDir::Hidden | QDir::System );
  for ( const QString &entry : entries )
  {
    if ( entry == name )
      continue;
    if ( entry == name + QLatin1String( "-journal" ) || entry == name + QLatin1String( "-wal" ) || entry == name + QLatin1String( "-shm" ) )
    {
      files << entry;
      continue;
    }
    // the base name matches exactly, the extension regardless of case
    if ( !entry.startsWith( prefix ) )
      continue;
    const QString ext = entry.mid( prefix.length() );
    for ( const QString &known : qAsConst( extensions ) )
    {
      if ( ext.compare( known, Qt::CaseInsensitive ) == 0 )
        files << entry;
    }
  }
  return files;
}

bool SkrVectorFileWriter::deleteShapeFile( const QString &fileName )
{
  const QStringList &sExtensions = shapefileSidecarExtensions();

  if ( fileName.trimmed().isEmpty() )
    return false;
  const QFileInfo info( fileName );
  QString base = info.fileName();
  if ( base.isEmpty() )
    return false;
  // "roads.shp" -> "roads"; naming any other file of the shapefile works the same way
  for ( const QString &ext : sExtensions )
  {
    const QString suffix = QLatin1Char( '.' ) + ext;
    if ( base.length() > suffix.length() && base.endsWith( suffix, Qt::CaseInsensitive ) )
    {
      base.chop( suffix.length() );
      break;
    }
  }

  const QDir dir = info.absoluteDir();
  if ( !dir.exists() )
    return true;

  bool ok = true;
  // no name filter: the base name may hold wildcard characters
  const QStringList entries = dir.entryList( QDir::Files | QDir::Hidden | QDir::System );
  const QString prefix = base + QLatin1Char( '.' );
  for ( const QString &entry : entries )
  {
    // the base name must match exactly, the extension regardless of case
    if ( !entry.startsWith( prefix ) )
      continue;
    const QString ext = entry.mid( prefix.length() );
    bool sidecar = false;
    for ( const QString &known : sExtensions )
    {
      if ( ext.compare( known, Qt::CaseInsensitive ) == 0 )
        sidecar = true;
    }
    if ( !sidecar )
      continue;
    if ( !QFile::remove( dir.filePath( entry ) ) )
    {
      SkrDebug( QStringLiteral( "Could not remove %1" ).arg( dir.filePath( entry ) ) );
      ok = false;
    }
  }
  return ok;
}
