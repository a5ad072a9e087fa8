#include "skrogrprovider.h"
#include "skrvectorfilewriter.h"
#include "skrvectorlayerimport.h"

#include "skrmessagelog.h"
#include "skrogrconversions.h"
#include "skrogrutils.h"
#include "skrsourceaccess.h"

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

  //! The OGR type of \a type, with m values when \a hasM.
  OGRwkbGeometryType ogrGeometryType( Skerry::WkbType type, bool hasM = false )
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
    return OGR_GT_SetModifier( flat, Skerry::hasZ( type ) ? TRUE : FALSE, hasM ? TRUE : FALSE );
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
   * It is written beside its name and takes it once whole, replacing an existing data set
   * of that name (see SkrVectorFileWriter). False (with a message-log entry) when it cannot
   * be created; an existing data set then stays as it was.
   */
  Q_DECL_EXPORT bool createEmptyDataSource( const QString &uri, const QString &format, const QString &encoding,
      Skerry::WkbType vectortype, const QList<QPair<QString, QString>> &attributes,
      const SkrCoordinateReferenceSystem *srs )
  {
    SkrOgrUtils::registerDrivers();
    if ( !GDALGetDriverByName( format.toUtf8().constData() ) )
      return createFailed( QObject::tr( "Cannot create %1: there is no OGR driver %2." ).arg( uri, format ) );

    // the fields first, so that a bad definition creates nothing
    SkrFieldMap fields;
    for ( const QPair<QString, QString> &attribute : attributes )
    {
      const QStringList spec = attribute.second.split( QLatin1Char( ';' ) );
      OGRFieldType type;
      OGRFieldSubType subType;
      if ( attribute.first.isEmpty() || !SkrOgrUtils::ogrFieldType( QVariant::Invalid, spec.value( 0 ), type, subType ) )
        return createFailed( QObject::tr( "Cannot create %1: field %2 has the unknown type %3." ).arg( uri, attribute.first, attribute.second ) );
      fields.insert( fields.size(), SkrField( attribute.first, SkrOgrUtils::variantType( type, subType ), spec.value( 0 ),
                                              spec.value( 1 ).toInt(), spec.value( 2 ).toInt() ) );
    }

    SkrVectorFileWriter writer( uri, encoding, fields, vectortype, srs && srs->isValid() ? srs : nullptr, format );
    if ( writer.hasError() != SkrVectorFileWriter::NoError || !writer.close() )
      return createFailed( QObject::tr( "Cannot create %1: %2" ).arg( uri, writer.errorMessage() ) );
    return true;
  }

}

namespace
{
  /**
   * Creates the layer "NAME" of the data set \a path (which exists already, or is made) with
   * the OGR driver \a driverName: an existing layer of that name is replaced only with
   * \a overwrite, every other layer stays. The layer holds m values when \a hasM and the
   * format holds them. The fields' indexes in the new layer go into \a oldToNewAttrIdxMap.
   */
  SkrVectorLayerImport::ImportError createNamedLayer( const QString &path, const QString &name, const QString &driverName,
      const SkrFieldMap &fields, Skerry::WkbType geometryType, bool hasM, const SkrCoordinateReferenceSystem *destCRS,
      bool overwrite, QMap<int, int> *oldToNewAttrIdxMap, QString *errorMessage )
  {
    auto fail = [errorMessage]( SkrVectorLayerImport::ImportError error, const QString &message )
    {
      if ( errorMessage )
        *errorMessage = message;
      return error;
    };
    const QByteArray pathBytes = QFile::encodeName( path );
    const SkrSourceAccess::Confinement confinement( pathBytes, QString() );
    const SkrSourceAccess::ConfinementScope confined( confinement, true );
    SkrOgrUtils::ErrorCapture capture;
    GDALDatasetH dataset = nullptr;
    if ( QFileInfo::exists( path ) )
    {
      dataset = GDALOpenEx( pathBytes.constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
      if ( !dataset )
        return fail( SkrVectorLayerImport::ErrCreateDataSource, QObject::tr( "%1 cannot be opened to add a layer: %2" ).arg( path, capture.message() ) );
    }
    else
    {
      GDALDriverH driver = GDALGetDriverByName( driverName.toUtf8().constData() );
      if ( !driver )
        return fail( SkrVectorLayerImport::ErrDriverNotFound, QObject::tr( "There is no OGR driver %1." ).arg( driverName ) );
      dataset = GDALCreate( driver, pathBytes.constData(), 0, 0, 0, GDT_Unknown, nullptr );
      if ( !dataset )
        return fail( SkrVectorLayerImport::ErrCreateDataSource, QObject::tr( "Creation of %1 failed: %2" ).arg( path, capture.message() ) );
    }
    auto closeWith = [&]( SkrVectorLayerImport::ImportError error, const QString &message )
    {
      GDALClose( dataset );
      return fail( error, message );
    };

    const QByteArray layerName = name.toUtf8();
    for ( int i = 0; i < GDALDatasetGetLayerCount( dataset ); ++i )
    {
      OGRLayerH layer = GDALDatasetGetLayer( dataset, i );
      if ( QString::fromUtf8( OGR_L_GetName( layer ) ).compare( name, Qt::CaseInsensitive ) != 0 )
        continue;
      if ( !overwrite )
        return closeWith( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "%1 has a layer %2 already." ).arg( path, name ) );
      if ( GDALDatasetDeleteLayer( dataset, i ) != OGRERR_NONE )
        return closeWith( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The layer %1 of %2 could not be replaced: %3" ).arg( name, path, capture.message() ) );
      break;
    }
    if ( !GDALDatasetTestCapability( dataset, ODsCCreateLayer ) )
      return closeWith( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The format of %1 cannot take another layer." ).arg( path ) );

    OGRSpatialReferenceH reference = nullptr;
    if ( destCRS && destCRS->isValid() )
    {
      reference = OSRNewSpatialReference( nullptr );
      if ( OSRSetFromUserInput( reference, destCRS->toWkt().toUtf8().constData() ) != OGRERR_NONE )
      {
        OSRDestroySpatialReference( reference );
        return closeWith( SkrVectorLayerImport::ErrProjection, QObject::tr( "The coordinate reference system %1 cannot be written." ).arg( destCRS->description() ) );
      }
      OSRSetAxisMappingStrategy( reference, OAMS_TRADITIONAL_GIS_ORDER );
    }
    capture.clear();
    const bool measured = hasM && GDALDatasetTestCapability( dataset, ODsCMeasuredGeometries );
    OGRLayerH layer = GDALDatasetCreateLayer( dataset, layerName.constData(), reference, ogrGeometryType( geometryType, measured ), nullptr );
    if ( reference )
      OSRDestroySpatialReference( reference );
    if ( !layer )
      return closeWith( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the layer %1 in %2 failed: %3" ).arg( name, path, capture.message() ) );

    // a field named like the feature id column would be taken for the feature id
    const QString fidColumn = QString::fromUtf8( OGR_L_GetFIDColumn( layer ) );
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
    QMap<int, int> indexes;
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      OGRFieldType type;
      OGRFieldSubType subType;
      if ( !SkrOgrUtils::ogrFieldType( it->type(), it->typeName(), type, subType ) )
        return closeWith( SkrVectorLayerImport::ErrAttributeTypeUnsupported, QObject::tr( "Unsupported type for field %1: %2" ).arg( it->name(), it->typeName() ) );
      QString fieldName = it->name();
      if ( !fidColumn.isEmpty() && fieldName.compare( fidColumn, Qt::CaseInsensitive ) == 0 )
        fieldName += QStringLiteral( "_1" );
      OGRFieldDefnH fd = OGR_Fld_Create( fieldName.toUtf8().constData(), type );
      OGR_Fld_SetSubType( fd, subType );
      if ( it->length() > 0 && ( type == OFTString || type == OFTReal || type == OFTInteger || type == OFTInteger64 ) )
        OGR_Fld_SetWidth( fd, it->length() );
      if ( it->precision() > 0 && type == OFTReal )
        OGR_Fld_SetPrecision( fd, it->precision() );
      capture.clear();
      const OGRErr err = OGR_L_CreateField( layer, fd, TRUE );
      OGR_Fld_Destroy( fd );
      if ( err != OGRERR_NONE )
        return closeWith( SkrVectorLayerImport::ErrAttributeCreationFailed, QObject::tr( "Creation of field %1 failed: %2" ).arg( it->name(), capture.message() ) );
      indexes.insert( it.key(), OGR_FD_GetFieldCount( defn ) - 1 );
    }
    capture.clear();
    GDALClose( dataset );
    if ( capture.hasFailure() )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the layer %1 in %2 failed: %3" ).arg( name, path, capture.message() ) );
    if ( oldToNewAttrIdxMap )
      *oldToNewAttrIdxMap = indexes;
    return SkrVectorLayerImport::NoError;
  }
}

extern "C"
{
  /**
   * Creates the empty layer \a uri for an import: a file path, to which "|layername=NAME"
   * adds (or, with \a overwrite, replaces) the layer NAME in the file, every other layer of
   * it staying; without a layer name the file is a new data set of one layer named after
   * it, which replaces an existing one only with \a overwrite. The OGR driver comes from the
   * option "driverName" or from the file's extension (shapefile when it has none), the file
   * encoding from the option "fileEncoding" (UTF-8 by default); the option "hasM" asks for
   * m values.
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
    QString path;
    int layerIndex = -1;
    QString layerName;
    SkrOgrProvider::parseUri( uri, path, layerIndex, layerName );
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
    const bool hasM = options && options->value( QStringLiteral( "hasM" ) ).toBool();
    if ( !layerName.isEmpty() && driverName != QLatin1String( SHAPEFILE_DRIVER ) )
      return createNamedLayer( path, layerName, driverName, fields, geometryType, hasM, destCRS, overwrite, oldToNewAttrIdxMap, errorMessage );

    if ( QFileInfo::exists( path ) && !overwrite )
    {
      if ( errorMessage )
        *errorMessage = QObject::tr( "%1 exists already." ).arg( path );
      return SkrVectorLayerImport::ErrCreateDataSource;
    }
    const QString encoding = options && options->contains( QStringLiteral( "fileEncoding" ) )
                             ? options->value( QStringLiteral( "fileEncoding" ) ).toString()
                             : QStringLiteral( "UTF-8" );
    SkrVectorFileWriter writer( path, encoding, fields, geometryType, destCRS, driverName, QStringList(), QStringList(), nullptr, hasM );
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
    if ( !writer.close() )
    {
      if ( errorMessage )
        *errorMessage = writer.errorMessage();
      return SkrVectorLayerImport::ErrCreateDataSource;
    }
    return SkrVectorLayerImport::NoError;
  }
}
