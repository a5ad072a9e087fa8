#include "skrvectorlayerimport.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrdataprovider.h"
#include "skrexportcrs.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrogrconnectionstring.h"
#include "skrproviderregistry.h"
#include "skrrectangle.h"
#include "skrreplacingfile.h"
#include "skrsourceaccess.h"
#include "skrvectordataprovider.h"
#include "skrvectorfilewriter.h"
#include "skrvectorlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>

namespace
{
  const char *const OGR_KEY = "ogr";

  //! The file part of an "ogr" data source (before "|"); empty for what is no local file (a connection, a virtual file).
  QString localFileOf( const QString &uri )
  {
    const QString path = uri.section( QLatin1Char( '|' ), 0, 0 );
    if ( path.isEmpty() || path.startsWith( QLatin1String( "/vsi" ) ) || SkrOgrConnectionString::isConnectionString( path ) )
      return QString();
    const int colon = path.indexOf( QLatin1Char( ':' ) );
    const int slash = path.indexOf( QLatin1Char( '/' ) );
    if ( colon >= 0 && ( slash < 0 || colon < slash ) )
      return QString(); // a driver prefix ("GPKG:...") or a URL
    return path;
  }

  //! The layer named by "|layername=" in \a uri; empty when none.
  QString layerNameOf( const QString &uri )
  {
    const QStringList parts = uri.split( QLatin1Char( '|' ) );
    for ( int i = 1; i < parts.size(); ++i )
    {
      if ( parts.at( i ).startsWith( QLatin1String( "layername=" ), Qt::CaseInsensitive ) )
        return parts.at( i ).mid( 10 );
    }
    return QString();
  }

  /**
   * The files of the existing data set \a path (as GDAL lists them) that lie in its folder,
   * by name. Empty when it does not open.
   */
  QStringList dataSetFiles( const QString &path )
  {
    const QByteArray name = QFile::encodeName( path );
    const SkrSourceAccess::Confinement confinement( name, QString() );
    const SkrSourceAccess::ConfinementScope confined( confinement );
    CPLPushErrorHandler( CPLQuietErrorHandler );
    GDALDatasetH dataset = GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
    QStringList files;
    if ( dataset )
    {
      const QString folder = QFileInfo( path ).absolutePath();
      char **list = GDALGetFileList( dataset );
      for ( char **file = list; file && *file; ++file )
      {
        const QFileInfo info( QFile::decodeName( *file ) );
        if ( info.isFile() && info.absolutePath() == folder )
          files << info.fileName();
      }
      CSLDestroy( list );
      GDALClose( dataset );
    }
    CPLPopErrorHandler();
    const QString main = QFileInfo( path ).fileName();
    if ( !files.contains( main ) )
      files.prepend( main );
    // what an SQLite database wrote ahead and did not put in its file yet belongs to it
    if ( QFileInfo( path + QStringLiteral( "-wal" ) ).isFile() )
      files << main + QStringLiteral( "-wal" );
    files.removeDuplicates();
    return files;
  }

  //! The features of layer \a layerName (the first layer when empty) of the data set \a path as it reads back; -1 when it does not open.
  qint64 featuresReadBack( const QString &path, const QString &layerName, QString &reason )
  {
    const QByteArray name = QFile::encodeName( path );
    const SkrSourceAccess::Confinement confinement( name, QString() );
    const SkrSourceAccess::ConfinementScope confined( confinement );
    CPLErrorReset();
    CPLPushErrorHandler( CPLQuietErrorHandler );
    GDALDatasetH dataset = GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
    qint64 count = -1;
    if ( dataset )
    {
      OGRLayerH layer = layerName.isEmpty() ? GDALDatasetGetLayer( dataset, 0 ) : GDALDatasetGetLayerByName( dataset, layerName.toUtf8().constData() );
      if ( layer )
        count = OGR_L_GetFeatureCount( layer, TRUE );
      else
        reason = QObject::tr( "it has no layer %1" ).arg( layerName );
      GDALClose( dataset );
    }
    else
    {
      reason = QString::fromUtf8( CPLGetLastErrorMsg() );
    }
    CPLPopErrorHandler();
    return count;
  }
}

//
// The new layer an import (and its copies) writes to
//

struct SkrVectorLayerImport::Target
{
  std::unique_ptr<SkrVectorDataProvider> provider;
  QString providerKey;
  /**
   * For a local file: the data set is written (or changed) as a copy in a folder beside it
   * and takes the file's place once the import ended well; null otherwise.
   */
  std::unique_ptr<SkrReplacingFile::Group> group;
  //! The file the import writes, the copy it writes meanwhile, and the layer in it.
  QString path;
  QString stagedPath;
  QString layerName;
  //! Files of an earlier data set under the name that the new one replaces (a whole data set replaced).
  QStringList replaced;
  bool finished = false;
  bool finishedWell = false;
  QString finishError;
  //! Field index of the source mapped to the field index of the new layer.
  QMap<int, int> oldToNewAttrIdx;
  SkrFeatureList buffer;
  //! Features handed to the provider so far (written or refused).
  int flushed = 0;
  //! Features the provider refused.
  int failed = 0;

  Target() = default;
  Target( const Target & ) = delete;
  Target &operator=( const Target & ) = delete;

  //! Writes the queued features; false with the reason in \a error.
  bool flush( QString &error )
  {
    if ( buffer.isEmpty() || !provider )
      return true;
    const int first = flushed + 1;
    const int count = buffer.size();
    provider->clearErrors();
    const bool ok = provider->addFeatures( buffer );
    flushed += count;
    buffer.clear();
    if ( !ok )
    {
      failed += count;
      error = QObject::tr( "Creation error for features from #%1 to #%2. Provider errors:\n%3" )
              .arg( first ).arg( first + count - 1 ).arg( provider->errors().join( QLatin1Char( '\n' ) ) );
    }
    return ok;
  }

  /**
   * Writes what is queued, closes the new layer and, for a local file, gives the copy the
   * file's place. False, with the reason in \a error, when a feature was not written or the
   * file does not read back whole: then the copy goes and the file stays as it was. Only the
   * first call acts.
   */
  bool finish( QString &error )
  {
    if ( finished )
    {
      error = finishError;
      return finishedWell;
    }
    finished = true;
    QString flushError;
    bool ok = flush( flushError );
    const qint64 expected = flushed - failed;
    // closing writes what the provider kept (a database's counts) and lets the file go
    provider.reset();
    if ( !group )
    {
      finishedWell = ok;
      finishError = flushError;
      error = finishError;
      return ok;
    }
    if ( ok && failed > 0 )
    {
      ok = false;
      flushError = QObject::tr( "%n feature(s) could not be written.", nullptr, failed );
    }
    if ( ok )
    {
      QString reason;
      const qint64 count = featuresReadBack( stagedPath, layerName, reason );
      if ( count < expected )
      {
        ok = false;
        flushError = count < 0 ? QObject::tr( "the written file does not read back: %1" ).arg( reason )
                     : QObject::tr( "the written file reads back with %1 of the %2 features written" ).arg( count ).arg( expected );
      }
    }
    QString commitError;
    if ( ok && !group->commit( replaced, &commitError ) )
    {
      ok = false;
      flushError = commitError;
    }
    if ( !ok )
    {
      group->discard();
      finishError = QObject::tr( "%1 was not written: %2 The file was left as it was." ).arg( path, flushError.trimmed() );
    }
    finishedWell = ok;
    error = finishError;
    return ok;
  }

  ~Target()
  {
    QString error;
    if ( !finish( error ) )
      SkrMessageLog::logMessage( error, QObject::tr( "Layer import" ), SkrMessageLog::WARNING );
  }
};

//
// Import
//

SkrVectorLayerImport::SkrVectorLayerImport( const QString &uri,
    const QString &provider,
    const SkrFieldMap &fields,
    Skerry::WkbType geometryType,
    const SkrCoordinateReferenceSystem *crs,
    bool overwrite,
    const QMap<QString, QVariant> *options )
{
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  if ( provider.isEmpty() || !registry->providerMetadata( provider ) )
  {
    setError( ErrInvalidProvider, QObject::tr( "Unable to load the %1 provider." ).arg( provider ) );
    return;
  }

  SkrCreateEmptyLayerFunction *createEmptyLayer =
    reinterpret_cast<SkrCreateEmptyLayerFunction *>( registry->function( provider, QStringLiteral( "createEmptyLayer" ) ) );
  if ( !createEmptyLayer )
  {
    setError( ErrProviderUnsupportedFeature, QObject::tr( "The %1 provider cannot create layers." ).arg( provider ) );
    return;
  }

  // A local file is written beside its name and takes it once the import ended well: a new
  // file, or a copy of the existing one that gets (or, overwriting, replaces) the named layer
  // while every other layer stays. A failed import leaves no new file and the file as it was.
  std::unique_ptr<SkrReplacingFile::Group> group;
  QString createUri = uri;
  QString path;
  QString stagedPath;
  const QString layerName = layerNameOf( uri );
  QStringList replaced;
  if ( provider == QLatin1String( OGR_KEY ) )
    path = localFileOf( uri );
  if ( !path.isEmpty() )
  {
    const QFileInfo info( path );
    QString nameError;
    if ( !SkrReplacingFile::isUsableName( path, &nameError ) )
    {
      setError( ErrCreateDataSource, nameError );
      return;
    }
    if ( info.exists() && !info.isFile() )
    {
      setError( ErrCreateDataSource, QObject::tr( "%1 is not a file." ).arg( path ) );
      return;
    }
    if ( info.exists() && layerName.isEmpty() && !overwrite )
    {
      setError( ErrCreateDataSource, QObject::tr( "%1 exists already." ).arg( path ) );
      return;
    }
    if ( !QFileInfo( info.absolutePath() ).isDir() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of the layer %1 failed: the directory %2 does not exist." ).arg( uri, info.absolutePath() ) );
      return;
    }
    group.reset( new SkrReplacingFile::Group( info.absolutePath() ) );
    if ( !group->isValid() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of the layer %1 failed: %2" ).arg( uri, group->error() ) );
      return;
    }
    if ( info.exists() && !layerName.isEmpty() )
    {
      // a layer into an existing file: the file is copied, and the copy changed
      for ( const QString &file : dataSetFiles( path ) )
      {
        if ( !group->stageCopy( file ) )
        {
          setError( ErrCreateDataSource, QObject::tr( "Creation of the layer %1 failed: %2" ).arg( uri, group->error() ) );
          return;
        }
      }
      // a journal SQLite kept beside the file would be applied to the new file: it goes
      replaced << info.fileName() + QStringLiteral( "-wal" ) << info.fileName() + QStringLiteral( "-shm" ) << info.fileName() + QStringLiteral( "-journal" );
    }
    else if ( info.exists() )
    {
      // a whole data set replaced: what the earlier one had beside it goes with it
      replaced = SkrVectorFileWriter::filesBeside( path );
    }
    stagedPath = group->stagingPath( info.fileName() );
    createUri = stagedPath + uri.mid( uri.section( QLatin1Char( '|' ), 0, 0 ).length() );
  }

  QMap<int, int> oldToNew;
  QString message;
  const ImportError result = createEmptyLayer( createUri, fields, geometryType, crs && crs->isValid() ? crs : nullptr,
                             overwrite, &oldToNew, &message, options );
  if ( result != NoError )
  {
    QString shown = message.isEmpty() ? QObject::tr( "Creation of the layer %1 failed." ).arg( uri ) : message;
    if ( !stagedPath.isEmpty() )
      shown.replace( stagedPath, path );
    setError( result, shown );
    return;
  }

  std::unique_ptr<SkrDataProvider> dataProvider( registry->provider( provider, createUri ) );
  SkrVectorDataProvider *vectorProvider = qobject_cast<SkrVectorDataProvider *>( dataProvider.get() );
  if ( !vectorProvider || !vectorProvider->isValid() )
  {
    setError( ErrInvalidLayer, QObject::tr( "Loading of the new layer %1 failed." ).arg( uri ) );
    return;
  }
  if ( !( vectorProvider->capabilities() & SkrVectorDataProvider::AddFeatures ) )
  {
    setError( ErrProviderUnsupportedFeature, QObject::tr( "The %1 provider cannot add features to %2." ).arg( provider, uri ) );
    return;
  }

  mTarget = std::make_shared<Target>();
  dataProvider.release();
  mTarget->provider.reset( vectorProvider );
  mTarget->providerKey = provider;
  mTarget->oldToNewAttrIdx = oldToNew;
  mTarget->group = std::move( group );
  mTarget->path = path;
  mTarget->stagedPath = stagedPath;
  mTarget->layerName = layerName;
  mTarget->replaced = replaced;
}

SkrVectorLayerImport::SkrVectorLayerImport( const SkrVectorLayerImport &other ) = default;

SkrVectorLayerImport &SkrVectorLayerImport::operator=( const SkrVectorLayerImport &other ) = default;

SkrVectorLayerImport::~SkrVectorLayerImport() = default;

void SkrVectorLayerImport::setError( ImportError error, const QString &message )
{
  mError = error;
  mErrorMessage = message;
  SkrDebug( message );
}

SkrVectorLayerImport::ImportError SkrVectorLayerImport::hasError()
{
  return mError;
}

QString SkrVectorLayerImport::errorMessage()
{
  return mErrorMessage;
}

bool SkrVectorLayerImport::addFeature( SkrFeature &feature )
{
  if ( !mTarget )
  {
    if ( mError == NoError )
      setError( ErrFeatureWriteFailed, QObject::tr( "The import has no layer to write to." ) );
    return false;
  }

  SkrFeature newFeature( feature.id() );
  if ( feature.geometry() )
    newFeature.setGeometry( *feature.geometry() );
  const SkrAttributeMap &attributes = feature.attributeMap();
  for ( SkrAttributeMap::const_iterator it = attributes.constBegin(); it != attributes.constEnd(); ++it )
  {
    // attributes of fields the new layer did not get are dropped
    const QMap<int, int>::const_iterator target = mTarget->oldToNewAttrIdx.constFind( it.key() );
    if ( target != mTarget->oldToNewAttrIdx.constEnd() )
      newFeature.addAttribute( target.value(), it.value() );
  }
  mTarget->buffer.append( newFeature );

  if ( mTarget->buffer.size() >= FEATURE_BUFFER_SIZE )
    return flushBuffer();
  return true;
}

bool SkrVectorLayerImport::flushBuffer()
{
  if ( !mTarget )
    return mError == NoError;
  QString error;
  if ( !mTarget->flush( error ) )
  {
    setError( ErrFeatureWriteFailed, error );
    return false;
  }
  return true;
}

SkrVectorLayerImport::ImportError SkrVectorLayerImport::importLayer( SkrVectorLayer *layer,
    const QString &uri,
    const QString &providerKey,
    const SkrCoordinateReferenceSystem *destCRS,
    bool onlySelected,
    QString *errorMessage,
    bool skipAttributeCreation,
    QMap<QString, QVariant> *options )
{
  auto fail = [errorMessage]( ImportError error, const QString &message )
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

  // the caller's options stay as they are
  QMap<QString, QVariant> providerOptions = options ? *options : QMap<QString, QVariant>();
  const bool overwrite = providerOptions.take( QStringLiteral( "overwrite" ) ).toBool();

  // the reference system of the new layer, and the transformation into it
  const SkrCoordinateReferenceSystem layerCrs = layer->crs();
  SkrCoordinateReferenceSystem outputCrs;
  std::unique_ptr<SkrCoordinateTransform> transform;
  QString crsError;
  if ( !SkrExportCrs::resolve( layerCrs, destCRS, outputCrs, transform, crsError ) )
    return fail( ErrProjection, crsError );

  const SkrFieldMap fields = skipAttributeCreation ? SkrFieldMap() : layer->pendingFields();
  const Skerry::WkbType wkbType = layer->wkbType();
  // the new layer has the m values of the layer's geometries
  if ( wkbType != Skerry::WKBNoGeometry && !providerOptions.contains( QStringLiteral( "hasM" ) ) && layer->dataProvider()->hasM() )
    providerOptions.insert( QStringLiteral( "hasM" ), true );

  SkrVectorLayerImport writer( uri, providerKey, fields, wkbType, outputCrs.isValid() ? &outputCrs : nullptr,
                               overwrite, providerOptions.isEmpty() ? nullptr : &providerOptions );
  if ( writer.hasError() != NoError )
    return fail( writer.hasError(), writer.errorMessage() );

  layer->select( fields.keys(), SkrRectangle(), wkbType != Skerry::WKBNoGeometry, false );
  const SkrFeatureIds selected = onlySelected ? layer->selectedFeaturesIds() : SkrFeatureIds();

  int transformFailures = 0;
  int total = 0;
  QStringList problems; // the first few, for the message
  const int maxProblems = 5;
  SkrFeature feature;
  while ( layer->nextFeature( feature ) )
  {
    if ( onlySelected && !selected.contains( feature.id() ) )
      continue;
    ++total;

    if ( transform && feature.geometry() )
    {
      try
      {
        feature.geometry()->transform( *transform );
      }
      catch ( SkrCsException &e )
      {
        ++transformFailures;
        if ( problems.size() < maxProblems )
          problems << QObject::tr( "Feature %1 could not be transformed: %2" ).arg( feature.id() ).arg( e.what() );
        continue;
      }
    }
    if ( skipAttributeCreation )
      feature.clearAttributeMap();

    if ( !writer.addFeature( feature ) && problems.size() < maxProblems )
      problems << writer.errorMessage();
  }
  if ( !writer.flushBuffer() && problems.size() < maxProblems )
    problems << writer.errorMessage();

  const int writeFailures = writer.mTarget->failed;
  // the new layer is closed, and a file takes its place, only when every feature was written
  QString finishError;
  if ( !writer.mTarget->finish( finishError ) && writer.mTarget->group )
  {
    QString message = finishError;
    if ( !problems.isEmpty() )
      message += QLatin1Char( '\n' ) + problems.join( QLatin1Char( '\n' ) );
    return fail( ErrFeatureWriteFailed, message );
  }
  if ( transformFailures == 0 && writeFailures == 0 )
    return NoError;

  QString message = QObject::tr( "%1 of %2 features could not be imported (%3 not transformed, %4 refused by the provider)." )
                    .arg( transformFailures + writeFailures ).arg( total ).arg( transformFailures ).arg( writeFailures );
  message += QLatin1Char( '\n' ) + problems.join( QLatin1Char( '\n' ) );
  return fail( writeFailures > 0 ? ErrFeatureWriteFailed : ErrProjection, message );
}
