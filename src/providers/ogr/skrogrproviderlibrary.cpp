#include "skrogrprovider.h"
#include "skrvectorfilewriter.h"
#include "skrvectorlayerimport.h"

#include "skrmessagelog.h"
#include "skrogrconversions.h"
#include "skrogrutils.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <ogr_srs_api.h>

// The provider class lives in a library of its own (the WFS provider is made on it too);
// this file makes the "ogr" provider library of it.

//
// Functions the provider registry resolves by name
//

namespace
{
  const char *SHAPEFILE_DRIVER = "ESRI Shapefile";

  OGRwkbGeometryType ogrGeometryType( Skerry::WkbType type )
  {
    if ( type == Skerry::WKBNoGeometry )
      return wkbNone;
    OGRwkbGeometryType flat = wkbUnknown;
    switch ( Skerry::flatType( type ) )
    {
      case Skerry::WKBPoint:
        flat = wkbPoint;
        break;
      case Skerry::WKBLineString:
        flat = wkbLineString;
        break;
      case Skerry::WKBPolygon:
        flat = wkbPolygon;
        break;
      case Skerry::WKBMultiPoint:
        flat = wkbMultiPoint;
        break;
      case Skerry::WKBMultiLineString:
        flat = wkbMultiLineString;
        break;
      case Skerry::WKBMultiPolygon:
        flat = wkbMultiPolygon;
        break;
      default:
        return wkbUnknown;
    }
    return Skerry::hasZ( type ) ? OGR_GT_SetZ( flat ) : flat;
  }

  bool createFailed( const QString &message )
  {
    SkrMessageLog::logMessage( message, QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
    return false;
  }
}

extern "C"
{
  Q_DECL_EXPORT QString providerKey()
  {
    return QStringLiteral( "ogr" );
  }

  Q_DECL_EXPORT QString description()
  {
    return SkrOgrProvider::providerDescription();
  }

  Q_DECL_EXPORT bool isProvider()
  {
    return true;
  }

  Q_DECL_EXPORT SkrDataProvider *classFactory( const QString *uri )
  {
    return new SkrOgrProvider( uri ? *uri : QString() );
  }

  Q_DECL_EXPORT QString fileVectorFilters()
  {
    static const QString sFilters = SkrOgrUtils::fileVectorFilters();
    return sFilters;
  }

  Q_DECL_EXPORT QString databaseDrivers()
  {
    return SkrOgrUtils::databaseDrivers();
  }

  Q_DECL_EXPORT QString directoryDrivers()
  {
    return SkrOgrUtils::directoryDrivers();
  }

  Q_DECL_EXPORT QString protocolDrivers()
  {
    return SkrOgrUtils::protocolDrivers();
  }

  /**
   * Creates an empty vector data set \a uri with the OGR driver \a format: one layer
   * named after the file, of geometry type \a vectortype, with the fields of
   * \a attributes (name, "type;width;precision" with an OGR type name such as
   * "Integer", "Real", "String" or "Date") and the reference system \a srs (may be null).
   * \a encoding is the text encoding of a new shapefile ("System" for the locale's).
   * An existing data set of that name is replaced. False (with a message-log entry) when
   * it cannot be created.
   */
  Q_DECL_EXPORT bool createEmptyDataSource( const QString &uri, const QString &format, const QString &encoding,
      Skerry::WkbType vectortype, const QList<QPair<QString, QString>> &attributes,
      const SkrCoordinateReferenceSystem *srs )
  {
    SkrOgrUtils::registerDrivers();
    GDALDriverH driver = GDALGetDriverByName( format.toUtf8().constData() );
    if ( !driver )
      return createFailed( QObject::tr( "Cannot create %1: there is no OGR driver %2." ).arg( uri, format ) );

    const bool shapefile = format == QLatin1String( SHAPEFILE_DRIVER );
    QString path = uri;
    if ( shapefile && !path.endsWith( QLatin1String( ".shp" ), Qt::CaseInsensitive ) )
      path += QLatin1String( ".shp" );

    // the fields first, so that a bad definition creates nothing
    struct FieldSpec
    {
      QByteArray name;
      OGRFieldType type;
      OGRFieldSubType subType;
      int width;
      int precision;
    };
    QList<FieldSpec> fields;
    for ( const QPair<QString, QString> &attribute : attributes )
    {
      const QStringList spec = attribute.second.split( QLatin1Char( ';' ) );
      FieldSpec field { attribute.first.toUtf8(), OFTString, OFSTNone, spec.value( 1 ).toInt(), spec.value( 2 ).toInt() };
      if ( attribute.first.isEmpty() || !SkrOgrUtils::ogrFieldType( QVariant::Invalid, spec.value( 0 ), field.type, field.subType ) )
        return createFailed( QObject::tr( "Cannot create %1: field %2 has the unknown type %3." ).arg( path, attribute.first, attribute.second ) );
      fields << field;
    }

    SkrOgrUtils::ErrorCapture capture;
    const QByteArray pathBytes = QFile::encodeName( path );
    if ( QFileInfo::exists( path ) )
      GDALDeleteDataset( driver, pathBytes.constData() );
    capture.clear();

    GDALDatasetH dataset = GDALCreate( driver, pathBytes.constData(), 0, 0, 0, GDT_Unknown, nullptr );
    if ( !dataset )
      return createFailed( QObject::tr( "Cannot create %1: %2" ).arg( path, capture.message() ) );

    OGRSpatialReferenceH reference = nullptr;
    if ( srs && srs->isValid() )
    {
      reference = OSRNewSpatialReference( nullptr );
      if ( OSRSetFromUserInput( reference, srs->toWkt().toUtf8().constData() ) != OGRERR_NONE )
      {
        OSRDestroySpatialReference( reference );
        reference = nullptr;
      }
      else
      {
        OSRSetAxisMappingStrategy( reference, OAMS_TRADITIONAL_GIS_ORDER );
      }
    }

    QList<QByteArray> options;
    if ( shapefile )
    {
      QTextCodec *codec = SkrOgrConversions::isSystemEncoding( encoding ) ? QTextCodec::codecForLocale() : QTextCodec::codecForName( encoding.toLatin1() );
      const QString name = SkrOgrConversions::iconvName( codec );
      if ( !name.isEmpty() )
        options << QStringLiteral( "ENCODING=%1" ).arg( name ).toUtf8();
    }
    QVector<char *> optionPtrs;
    for ( QByteArray &o : options )
      optionPtrs << o.data();
    optionPtrs << nullptr;

    const QByteArray layerName = QFileInfo( path ).completeBaseName().toUtf8();
    OGRLayerH layer = GDALDatasetCreateLayer( dataset, layerName.constData(), reference, ogrGeometryType( vectortype ), optionPtrs.data() );
    if ( reference )
      OSRDestroySpatialReference( reference );
    bool ok = layer != nullptr;
    for ( const FieldSpec &field : qAsConst( fields ) )
    {
      if ( !ok )
        break;
      OGRFieldDefnH fd = OGR_Fld_Create( field.name.constData(), field.type );
      OGR_Fld_SetSubType( fd, field.subType );
      if ( field.width > 0 )
        OGR_Fld_SetWidth( fd, field.width );
      if ( field.precision > 0 )
        OGR_Fld_SetPrecision( fd, field.precision );
      ok = OGR_L_CreateField( layer, fd, TRUE ) == OGRERR_NONE;
      OGR_Fld_Destroy( fd );
    }
    GDALClose( dataset );
    if ( !ok || capture.hasFailure() )
    {
      const QString reason = capture.message();
      SkrOgrUtils::ErrorCapture quiet;
      GDALDeleteDataset( driver, pathBytes.constData() );
      return createFailed( QObject::tr( "Cannot create %1: %2" ).arg( path, reason ) );
    }
    return true;
  }

  /**
   * Creates the empty layer \a uri (a file path; "|layername=..." ignored) for an import:
   * the OGR driver comes from the option "driverName" or from the file's extension
   * (shapefile when it has none), the file encoding from the option "fileEncoding"
   * (UTF-8 by default). An existing file is replaced only when \a overwrite is set.
   */
  Q_DECL_EXPORT SkrVectorLayerImport::ImportError createEmptyLayer( const QString &uri,
      const SkrFieldMap &fields,
      Skerry::WkbType geometryType,
      const SkrCoordinateReferenceSystem *destCRS,
      bool overwrite,
      QMap<int, int> *oldToNewAttrIdxMap,
      QString *errorMessage,
      const QMap<QString, QVariant> *options )
  {
    const QString path = uri.section( QLatin1Char( '|' ), 0, 0 );
    QString driverName = options ? options->value( QStringLiteral( "driverName" ) ).toString() : QString();
    if ( driverName.isEmpty() )
    {
      const QString suffix = QFileInfo( path ).suffix().toLower();
      driverName = QString::fromLatin1( SHAPEFILE_DRIVER );
      const QMap<QString, QString> drivers = SkrVectorFileWriter::ogrDriverList();
      for ( const QString &driver : drivers )
      {
        QString longName, glob;
        QStringList extensions;
        if ( SkrVectorFileWriter::driverMetadata( driver, longName, glob, extensions ) && extensions.contains( suffix, Qt::CaseInsensitive ) )
        {
          driverName = driver;
          break;
        }
      }
    }
    if ( QFileInfo::exists( path ) && !overwrite )
    {
      if ( errorMessage )
        *errorMessage = QObject::tr( "%1 exists already." ).arg( path );
      return SkrVectorLayerImport::ErrCreateDataSource;
    }
    const QString encoding = options && options->contains( QStringLiteral( "fileEncoding" ) )
                             ? options->value( QStringLiteral( "fileEncoding" ) ).toString()
                             : QStringLiteral( "UTF-8" );
    SkrVectorFileWriter writer( path, encoding, fields, geometryType, destCRS, driverName );
    const SkrVectorFileWriter::WriterError error = writer.hasError();
    if ( error != SkrVectorFileWriter::NoError )
    {
      if ( errorMessage )
        *errorMessage = writer.errorMessage();
      return static_cast<SkrVectorLayerImport::ImportError>( error );
    }
    if ( oldToNewAttrIdxMap )
    {
      oldToNewAttrIdxMap->clear();
      const QMap<int, int> &map = writer.attrIdxToOgrIdx();
      for ( auto it = map.constBegin(); it != map.constEnd(); ++it )
        oldToNewAttrIdxMap->insert( it.key(), it.value() );
    }
    return SkrVectorLayerImport::NoError;
  }
}
