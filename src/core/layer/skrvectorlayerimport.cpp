#include "skrvectorlayerimport.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrdataprovider.h"
#include "skrdatasourceuri.h"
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

#include <atomic>

#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <limits>

namespace
{
  const char *const OGR_KEY = "ogr";
  const char *const IMPORT_SHAPEFILE_DRIVER = "ESRI Shapefile";

  /**
   * The OGR driver an import into the local file \a path writes with: the option
   * "driverName", or the writer's driver of the file's extension (a shapefile when none has
   * it). Empty when the driver named cannot write vector data sets.
   */
  QString importDriver( const QString &path, const QMap<QString, QVariant> *options )
  {
    const QString named = options ? options->value( QStringLiteral( "driverName" ) ).toString() : QString();
    QString longName;
    QString glob;
    QStringList extensions;
    if ( !named.isEmpty() )
      return SkrVectorFileWriter::driverMetadata( named, longName, glob, extensions ) ? named : QString();
    const QString lower = QFileInfo( path ).fileName().toLower();
    const QMap<QString, QString> drivers = SkrVectorFileWriter::ogrDriverList();
    for ( const QString &driver : drivers )
    {
      if ( !SkrVectorFileWriter::driverMetadata( driver, longName, glob, extensions ) )
        continue;
      for ( const QString &extension : qAsConst( extensions ) )
      {
        if ( lower.endsWith( QLatin1Char( '.' ) + extension.toLower() ) )
          return driver;
      }
    }
    return QString::fromLatin1( IMPORT_SHAPEFILE_DRIVER );
  }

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

  /**
   * The OGR driver an import into the database the connection \a connection names writes
   * with (OGR's forms of connection strings); empty for a form of none of them.
   */
  QString databaseDriver( const QString &connection )
  {
    SkrOgrConnectionString::Connection parsed;
    if ( !SkrOgrConnectionString::parse( connection, parsed ) )
      return QString();
    static const QMap<QString, QString> sDrivers
    {
      { QStringLiteral( "PG" ), QStringLiteral( "PostgreSQL" ) },
      { QStringLiteral( "MySQL" ), QStringLiteral( "MySQL" ) },
      { QStringLiteral( "MSSQL" ), QStringLiteral( "MSSQLSpatial" ) },
      { QStringLiteral( "OCI" ), QStringLiteral( "OCI" ) },
    };
    return sDrivers.value( parsed.form );
  }

  /**
   * The OGR driver the import of \a uri with the provider \a provider writes with (as the
   * import object finds it); empty for a table of another provider (a database's).
   */
  QString copyDriver( const QString &uri, const QString &provider, const QMap<QString, QVariant> *options )
  {
    if ( provider != QLatin1String( OGR_KEY ) )
      return QString();
    const QString path = localFileOf( uri );
    if ( !path.isEmpty() )
      return importDriver( path, options );
    const int optionsAt = SkrOgrConnectionString::optionsStart( uri );
    const QString named = options ? options->value( QStringLiteral( "driverName" ) ).toString() : QString();
    return named.isEmpty() ? databaseDriver( optionsAt < 0 ? uri : uri.left( optionsAt ) ) : named;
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
}

//
// The new layer an import (and its copies) writes to
//

struct SkrVectorLayerImport::Target
{
  //! A local file of the "ogr" provider is written by the vector file writer (staged, read back, one transaction).
  std::unique_ptr<SkrVectorFileWriter> writer;
  //! Any other layer is written by its provider.
  std::unique_ptr<SkrVectorDataProvider> provider;
  QString providerKey;
  //! The local file the import writes (for a database: its connection without the password), and the layer in it.
  QString path;
  QString layerName;
  //! The import writes into a database (in one transaction) rather than a local file.
  bool database = false;
  //! The import writes a layer into a database file in place, in one transaction of it.
  bool inPlace = false;
  bool finished = false;
  bool finishedWell = false;
  QString finishError;
  //! Field index of the source mapped to the field index of the new layer.
  QMap<int, int> oldToNewAttrIdx;
  //! The geometry type of the new layer of a provider: the features' geometries must be of it (single parts of a multi type are made multi-parts of one).
  Skerry::WkbType geometryType = Skerry::WKBUnknown;
  SkrFeatureList buffer;
  //! The estimated bytes of the queued features.
  qint64 bufferBytes = 0;
  //! Features queued per batch at most.
  int bufferSize = SkrVectorLayerImport::featureBufferSize();
  //! Features handed to the provider so far (written or refused).
  int flushed = 0;
  //! Features the provider (or the writer) refused.
  int failed = 0;
  //! Why the first of them was refused.
  QString firstFailure;
  //! What the format could not hold of what was written whole (m values), for the message.
  QString leftOut;
  //! The provider's commit (beginCommit()) the features are written in, ended by finish().
  bool inCommit = false;
  /**
   * The provider's commit is the one transaction the table was made in
   * (SkrCreateImportLayerFunction): rolled back, it leaves the database as it was.
   */
  bool madeInCommit = false;
  //! The import replaces an earlier table of its name (within its transaction).
  bool replaces = false;
  //! The field of the new layer that is its key, given by a field of the layer imported; -1 for none.
  int keyField = -1;
  //! Whether features gave keys (KeysGiven) or left them to the database (KeysNumbered) so far.
  enum KeyUse
  {
    KeysUnknown,
    KeysGiven,
    KeysNumbered,
  } keyUse = KeysUnknown;
  //! The largest key given so far.
  qint64 largestKey = std::numeric_limits<qint64>::min();
  //! What the import did beside the rows, for the message of an import that ended well.
  QStringList notes;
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
    bufferBytes = 0;
    if ( !ok )
    {
      failed += count;
      error = QObject::tr( "Creation error for features from #%1 to #%2. Provider errors:\n%3" )
              .arg( first ).arg( first + count - 1 ).arg( provider->errors().join( QLatin1Char( '\n' ) ) );
      if ( firstFailure.isEmpty() )
        firstFailure = error;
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
    if ( writer )
    {
      // a feature refused: nothing is written; else the file takes its place once it reads back whole
      bool ok = failed == 0;
      if ( !ok )
      {
        writer->discardOutput();
        finishError = database ? QObject::tr( "The layer %1 was not written to %2: %3 Its transaction was rolled back: the database was left as it was." )
                      .arg( layerName, path, firstFailure.trimmed() )
                      : inPlace ? QObject::tr( "The layer %1 was not written to %2: %3 Its transaction was rolled back: the file was left as it was." )
                      .arg( layerName, path, firstFailure.trimmed() )
                      : QObject::tr( "%1 was not written: %2 %3" ).arg( path, firstFailure.trimmed(), SkrReplacingFile::unwrittenNote( path ) );
      }
      else if ( !writer->close() )
      {
        ok = false;
        finishError = writer->errorMessage();
      }
      if ( ok && writer->mMeasuresLeftOut )
        leftOut = QObject::tr( "The format of %1 holds no m values: they were not written." ).arg( path );
      if ( ok && !writer->mRenamedFields.isEmpty() )
        leftOut = ( QStringList( leftOut ) + writer->mRenamedFields ).join( QLatin1Char( ' ' ) ).trimmed();
      if ( ok )
        leftOut = ( QStringList( leftOut ) + writer->dimensionsLeftOut( layerName ) ).join( QLatin1Char( ' ' ) ).trimmed();
      writer.reset();
      finishedWell = ok;
      error = finishError;
      return ok;
    }
    // a layer that is no local file (a database): the provider's one transaction commits
    // only when every batch was taken and what it wrote reads back as written
    QString flushError;
    bool ok = failed == 0 && flush( flushError );
    if ( !ok && flushError.isEmpty() )
      flushError = firstFailure;
    // the spatial index the database's own tools build, after the rows, in the transaction
    if ( ok && madeInCommit && ( provider->capabilities() & SkrVectorDataProvider::CreateSpatialIndex ) )
    {
      provider->clearErrors();
      if ( provider->createSpatialIndex() )
        notes << QObject::tr( "The spatial index of %1 was built." ).arg( layerName );
      else
      {
        ok = false;
        flushError = QObject::tr( "its spatial index could not be built: %1" ).arg( provider->errors().join( QLatin1Char( '\n' ) ) );
      }
    }
    if ( provider && inCommit )
    {
      provider->clearErrors();
      const bool committed = provider->endCommit( ok );
      inCommit = false;
      if ( ok && !committed )
      {
        ok = false;
        flushError = provider->errors().join( QLatin1Char( '\n' ) );
        if ( flushError.isEmpty() )
          flushError = QObject::tr( "The features could not be committed." );
      }
    }
    // closing writes what the provider kept (a database's counts)
    provider.reset();
    flushError = flushError.trimmed();
    if ( !ok && !flushError.isEmpty() && !flushError.endsWith( QLatin1Char( '.' ) ) )
      flushError += QLatin1Char( '.' );
    if ( !ok && madeInCommit )
    {
      flushError = replaces
                   ? QObject::tr( "The layer %1 was not written: %2 Its transaction was rolled back: the database was left as it was, the earlier table %1 included." )
                   .arg( layerName, flushError )
                   : QObject::tr( "The layer %1 was not written: %2 Its transaction was rolled back: the database was left as it was." )
                   .arg( layerName, flushError );
    }
    else if ( !ok )
      flushError = QObject::tr( "The layer %1 was not written: %2" ).arg( layerName, flushError );
    if ( ok && keyUse == KeysGiven && largestKey == std::numeric_limits<qint64>::max() )
      notes << QObject::tr( "The key %1 given is the largest a key can be: the database cannot number the features added to %2 later, they need keys given." )
            .arg( largestKey ).arg( layerName );
    finishedWell = ok;
    finishError = flushError;
    error = finishError;
    return ok;
  }

  /**
   * Whether \a feature, whose attributes are those of the new layer, may go in as the key
   * rule has it: features give their keys (the largest noted), or all leave them to the
   * database; a feature that breaks the rule is refused, with the reason in \a error.
   */
  bool keyAllowed( const SkrFeature &feature, const SkrFeatureId sourceId, QString &error )
  {
    if ( keyField < 0 )
      return true;
    const QVariant key = feature.attribute( keyField );
    const bool given = key.isValid() && !key.isNull();
    if ( given && keyUse == KeysNumbered )
    {
      error = QObject::tr( "Feature %1 has the key %2 while the features before it had none, which the database numbered: "
                           "give every feature a key, or name another key column in the data source (key='…', a name no field has)." )
              .arg( sourceId ).arg( key.toString() );
      return false;
    }
    if ( !given && keyUse == KeysGiven )
    {
      error = QObject::tr( "Feature %1 has no key (its field %2 is NULL) while the features before it have theirs, and the database "
                           "would number it with a key another feature may be given: give every feature a key, or name another key column "
                           "in the data source (key='…', a name no field has)." )
              .arg( sourceId ).arg( provider->fields().value( keyField ).name() );
      return false;
    }
    keyUse = given ? KeysGiven : KeysNumbered;
    if ( given )
      largestKey = std::max( largestKey, key.toLongLong() );
    return true;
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

  SkrCreateImportLayerFunction *createImportLayer =
    reinterpret_cast<SkrCreateImportLayerFunction *>( registry->function( provider, QStringLiteral( "createImportLayer" ) ) );
  SkrCreateEmptyLayerFunction *createEmptyLayer =
    reinterpret_cast<SkrCreateEmptyLayerFunction *>( registry->function( provider, QStringLiteral( "createEmptyLayer" ) ) );
  if ( !createEmptyLayer && !createImportLayer )
  {
    setError( ErrProviderUnsupportedFeature, QObject::tr( "The %1 provider cannot create layers." ).arg( provider ) );
    return;
  }

  // A local file of the "ogr" provider is written by the vector file writer, beside its name,
  // and takes the name once the import ended well and the file read back whole: a new file,
  // or a copy of the existing one that gets (or, overwriting, replaces) the named layer while
  // every other layer stays. A failed import leaves no new file and the file as it was.
  QString path;
  const QString layerName = layerNameOf( uri );
  if ( provider == QLatin1String( OGR_KEY ) )
    path = localFileOf( uri );

  // A database the "ogr" provider names by its connection string gets the layer, its
  // features and their read-back in one transaction, committed only when what it holds
  // is what was written: a refused import leaves the database as it was (a layer it
  // replaced included).
  const int optionsAt = SkrOgrConnectionString::optionsStart( uri );
  const QString connection = optionsAt < 0 ? uri : uri.left( optionsAt );
  if ( provider == QLatin1String( OGR_KEY ) && path.isEmpty() && SkrOgrConnectionString::isConnectionString( connection ) )
  {
    const QString shown = SkrOgrConnectionString::removePassword( connection );
    const QString named = options ? options->value( QStringLiteral( "driverName" ) ).toString() : QString();
    const QString driverName = named.isEmpty() ? databaseDriver( connection ) : named;
    if ( driverName.isEmpty() )
    {
      setError( ErrDriverNotFound, QObject::tr( "There is no OGR driver that writes to %1." ).arg( shown ) );
      return;
    }
    if ( layerName.isEmpty() )
    {
      setError( ErrCreateLayer, QObject::tr( "The import into %1 names no layer (\"|layername=\")." ).arg( shown ) );
      return;
    }
    SkrVectorFileWriter::Placement placement;
    placement.database = true;
    placement.layerName = layerName;
    placement.overwrite = overwrite;
    const bool hasM = options && options->value( QStringLiteral( "hasM" ) ).toBool();
    std::unique_ptr<SkrVectorFileWriter> writer( new SkrVectorFileWriter( connection, QStringLiteral( "UTF-8" ), fields, geometryType,
        crs && crs->isValid() ? crs : nullptr, driverName, hasM, placement ) );
    if ( writer->hasError() != SkrVectorFileWriter::NoError )
    {
      setError( static_cast<ImportError>( writer->hasError() ), writer->errorMessage() );
      return;
    }
    mTarget = std::make_shared<Target>();
    mTarget->writer = std::move( writer );
    // all or nothing; what the layer's type does not hold of the geometries is left out and said
    mTarget->writer->writeWholeLayer();
    mTarget->providerKey = provider;
    mTarget->path = shown;
    mTarget->layerName = layerName;
    mTarget->database = true;
    return;
  }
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
    const QString driverName = importDriver( path, options );
    if ( driverName.isEmpty() )
    {
      setError( ErrDriverNotFound, QObject::tr( "There is no OGR driver %1 that creates vector data sets." )
                .arg( options ? options->value( QStringLiteral( "driverName" ) ).toString() : QString() ) );
      return;
    }
    // a shapefile holds one layer: a layer name names nothing in it
    const bool intoExisting = info.exists() && !layerName.isEmpty() && driverName != QLatin1String( IMPORT_SHAPEFILE_DRIVER );
    if ( info.exists() && !intoExisting && !overwrite )
    {
      setError( ErrCreateDataSource, QObject::tr( "%1 exists already." ).arg( path ) );
      return;
    }
    if ( !QFileInfo( info.absolutePath() ).isDir() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of the layer %1 failed: the directory %2 does not exist." ).arg( uri, info.absolutePath() ) );
      return;
    }
    const QString encoding = options && options->contains( QStringLiteral( "fileEncoding" ) )
                             ? options->value( QStringLiteral( "fileEncoding" ) ).toString() : QStringLiteral( "UTF-8" );
    const bool hasM = options && options->value( QStringLiteral( "hasM" ) ).toBool();
    if ( intoExisting && SkrVectorFileWriter::addsLayersInPlace( driverName ) )
    {
      // a layer into an existing database file (a GeoPackage, SQLite) goes into the file
      // itself in one transaction of it, read back before it commits, as into a database:
      // the file's other layers, and the layers of the program that read them, stay as they
      // are (a layer that reads the one replaced refuses it)
      SkrVectorFileWriter::Placement placement;
      placement.database = true;
      placement.layerName = layerName;
      placement.overwrite = overwrite;
      std::unique_ptr<SkrVectorFileWriter> writer( new SkrVectorFileWriter( path, encoding, fields, geometryType, crs && crs->isValid() ? crs : nullptr,
          driverName, hasM, placement ) );
      if ( writer->hasError() != SkrVectorFileWriter::NoError )
      {
        setError( static_cast<ImportError>( writer->hasError() ), writer->errorMessage() );
        return;
      }
      mTarget = std::make_shared<Target>();
      mTarget->writer = std::move( writer );
      // all or nothing; what the layer's type does not hold of the geometries is left out and said
      mTarget->writer->writeWholeLayer();
      mTarget->providerKey = provider;
      mTarget->path = path;
      mTarget->layerName = layerName;
      mTarget->inPlace = true;
      return;
    }
    SkrVectorFileWriter::Placement placement;
    placement.group.reset( new SkrReplacingFile::Group( info.absolutePath() ) );
    if ( !placement.group->isValid() )
    {
      setError( ErrCreateDataSource, QObject::tr( "Creation of the layer %1 failed: %2" ).arg( uri, placement.group->error() ) );
      return;
    }
    if ( driverName != QLatin1String( IMPORT_SHAPEFILE_DRIVER ) )
      placement.layerName = layerName;
    placement.overwrite = overwrite;
    const QString stagedPath = placement.group->stagingPath( info.fileName() );
    if ( intoExisting )
    {
      // a layer into an existing file: the file is copied, and the copy changed
      for ( const QString &file : dataSetFiles( path ) )
      {
        if ( !placement.group->stageCopy( file ) )
        {
          setError( ErrCreateDataSource, QObject::tr( "Creation of the layer %1 failed: %2" ).arg( uri, placement.group->error() ) );
          return;
        }
      }
      placement.existing = true;
      // a journal SQLite kept beside the file would be applied to the new file: it goes
      placement.obsolete << info.fileName() + QStringLiteral( "-wal" ) << info.fileName() + QStringLiteral( "-shm" ) << info.fileName() + QStringLiteral( "-journal" );
    }
    else if ( info.exists() )
    {
      // a whole data set replaced: what the earlier one had beside it goes with it
      placement.obsolete = SkrVectorFileWriter::filesBeside( path );
    }
    std::unique_ptr<SkrVectorFileWriter> writer( new SkrVectorFileWriter( path, encoding, fields, geometryType, crs && crs->isValid() ? crs : nullptr,
        driverName, hasM, placement ) );
    if ( writer->hasError() != SkrVectorFileWriter::NoError )
    {
      QString shown = writer->errorMessage();
      shown.replace( stagedPath, path );
      setError( static_cast<ImportError>( writer->hasError() ), shown );
      return;
    }
    mTarget = std::make_shared<Target>();
    mTarget->writer = std::move( writer );
    // all or nothing; what the layer's type does not hold of the geometries is left out and said
    mTarget->writer->writeWholeLayer();
    mTarget->providerKey = provider;
    mTarget->path = path;
    mTarget->layerName = layerName;
    return;
  }

  // the table by its name (the data source may hold a password)
  const QString tableName = layerName.isEmpty() ? SkrDataSourceURI( uri ).table() : layerName;
  if ( createImportLayer )
  {
    // A database's table is made in the transaction its features then go into: the import
    // commits whole, or leaves the database as it was.
    QMap<int, int> oldToNew;
    bool replaces = false;
    ImportError result = NoError;
    QString message;
    std::unique_ptr<SkrVectorDataProvider> made( createImportLayer( uri, fields, geometryType, crs && crs->isValid() ? crs : nullptr,
        overwrite, &oldToNew, &replaces, &result, &message, options ) );
    if ( !made )
    {
      setError( result == NoError ? ErrCreateLayer : result,
                message.isEmpty() ? QObject::tr( "Creation of the layer %1 failed." ).arg( tableName ) : message );
      return;
    }
    mTarget = std::make_shared<Target>();
    mTarget->provider = std::move( made );
    mTarget->providerKey = provider;
    mTarget->oldToNewAttrIdx = oldToNew;
    mTarget->geometryType = geometryType;
    mTarget->layerName = tableName;
    mTarget->inCommit = true;
    mTarget->madeInCommit = true;
    mTarget->replaces = replaces;
    // a field of the layer imported that becomes the table's key
    const SkrAttributeList keys = mTarget->provider->pkAttributeIndexes();
    for ( auto it = oldToNew.constBegin(); it != oldToNew.constEnd(); ++it )
    {
      if ( keys.size() == 1 && it.value() == keys.first() )
        mTarget->keyField = it.value();
    }
    return;
  }

  QMap<int, int> oldToNew;
  QString message;
  const ImportError result = createEmptyLayer( uri, fields, geometryType, crs && crs->isValid() ? crs : nullptr,
                             overwrite, &oldToNew, &message, options );
  if ( result != NoError )
  {
    setError( result, message.isEmpty() ? QObject::tr( "Creation of the layer %1 failed." ).arg( tableName ) : message );
    return;
  }

  std::unique_ptr<SkrDataProvider> dataProvider( registry->provider( provider, uri ) );
  SkrVectorDataProvider *vectorProvider = qobject_cast<SkrVectorDataProvider *>( dataProvider.get() );
  if ( !vectorProvider || !vectorProvider->isValid() )
  {
    setError( ErrInvalidLayer, QObject::tr( "Loading of the new layer %1 failed." ).arg( tableName ) );
    return;
  }
  if ( !( vectorProvider->capabilities() & SkrVectorDataProvider::AddFeatures ) )
  {
    setError( ErrProviderUnsupportedFeature, QObject::tr( "The %1 provider cannot add features to %2." ).arg( provider, tableName ) );
    return;
  }

  mTarget = std::make_shared<Target>();
  dataProvider.release();
  mTarget->provider.reset( vectorProvider );
  mTarget->providerKey = provider;
  mTarget->oldToNewAttrIdx = oldToNew;
  mTarget->geometryType = geometryType;
  mTarget->layerName = tableName;
  // the features go in in one commit of the provider where it has them
  mTarget->inCommit = vectorProvider->beginCommit();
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

  if ( mTarget->writer )
  {
    // written as it comes, within the one transaction of the import; the first refusal ends the import
    if ( mTarget->failed > 0 )
    {
      setError( ErrFeatureWriteFailed, mTarget->firstFailure );
      return false;
    }
    if ( mTarget->writer->addFeature( feature ) )
      return true;
    ++mTarget->failed;
    mTarget->firstFailure = mTarget->writer->errorMessage();
    setError( ErrFeatureWriteFailed, mTarget->firstFailure );
    return false;
  }

  // a batch refused, or a feature, ends the import
  if ( mTarget->failed > 0 )
  {
    setError( ErrFeatureWriteFailed, mTarget->firstFailure );
    return false;
  }
  // a geometry the table's type does not hold is refused with both named
  const SkrGeometry *given = feature.geometry();
  if ( given && !given->isNull() )
  {
    const QString kind = SkrVectorFileWriter::geometryKindRefusal( given->wkbType(), mTarget->geometryType, false );
    if ( !kind.isEmpty() )
    {
      ++mTarget->failed;
      // (by its id, and its place among the features of the import)
      mTarget->firstFailure = QObject::tr( "Feature %1 (#%2) could not be written: %3" )
                              .arg( feature.id() ).arg( mTarget->flushed + mTarget->buffer.size() + 1 ).arg( kind );
      setError( ErrFeatureWriteFailed, mTarget->firstFailure );
      return false;
    }
  }
  // made in its place in the batch (a copy of it would copy its geometry again)
  mTarget->buffer.append( SkrFeature( feature.id() ) );
  SkrFeature &newFeature = mTarget->buffer.last();
  if ( given )
  {
    newFeature.setGeometry( *given );
    // a single part of the table's multi type goes as a multi-part of one, as the table holds it
    const unsigned int target = static_cast<unsigned int>( Skerry::flatType( mTarget->geometryType ) );
    unsigned int flat = static_cast<unsigned int>( given->wkbType() ) & 0x7fffffffu;
    if ( flat >= 1000 && flat < 4000 )
      flat %= 1000;
    if ( !given->isNull() && target >= Skerry::WKBMultiPoint && target <= Skerry::WKBMultiPolygon && flat + 3 == target )
      newFeature.geometry()->convertToMultiType();
  }
  const SkrAttributeMap &attributes = feature.attributeMap();
  for ( SkrAttributeMap::const_iterator it = attributes.constBegin(); it != attributes.constEnd(); ++it )
  {
    // attributes of fields the new layer did not get are dropped
    const QMap<int, int>::const_iterator target = mTarget->oldToNewAttrIdx.constFind( it.key() );
    if ( target != mTarget->oldToNewAttrIdx.constEnd() )
      newFeature.addAttribute( target.value(), it.value() );
  }
  QString keyError;
  if ( !mTarget->keyAllowed( newFeature, feature.id(), keyError ) )
  {
    mTarget->buffer.removeLast();
    ++mTarget->failed;
    mTarget->firstFailure = keyError;
    setError( ErrFeatureWriteFailed, keyError );
    return false;
  }
  // the geometry's bytes, and a guess for each value
  mTarget->bufferBytes += 64 + 32 * qint64( newFeature.attributeMap().size() ) + ( newFeature.geometry() ? qint64( newFeature.geometry()->wkbSize() ) : 0 );

  if ( mTarget->buffer.size() >= mTarget->bufferSize || mTarget->bufferBytes >= FEATURE_BUFFER_BYTES )
    return flushBuffer();
  return true;
}

namespace
{
  const int DEFAULT_FEATURE_BUFFER_SIZE = 5000;
  std::atomic<int> sFeatureBufferSize( DEFAULT_FEATURE_BUFFER_SIZE );
}

int SkrVectorLayerImport::featureBufferSize()
{
  return sFeatureBufferSize.load();
}

void SkrVectorLayerImport::setFeatureBufferSize( int size )
{
  sFeatureBufferSize.store( size > 0 ? size : DEFAULT_FEATURE_BUFFER_SIZE );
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
  // a table without geometries has no coordinates to transform
  const SkrCoordinateReferenceSystem *asked = layer->wkbType() == Skerry::WKBNoGeometry ? nullptr : destCRS;
  if ( !SkrExportCrs::resolve( layerCrs, asked, outputCrs, transform, crsError ) )
    return fail( ErrProjection, crsError );

  const SkrFieldMap fields = skipAttributeCreation ? SkrFieldMap() : layer->pendingFields();
  // a shapefile's polygons of several parts among those of one go into a table of one type as multi-polygons
  const Skerry::WkbType wkbType = SkrVectorFileWriter::copyGeometryType( layer, copyDriver( uri, providerKey, options ) );
  // the new layer has the m values of the layer's geometries
  if ( wkbType != Skerry::WKBNoGeometry && !providerOptions.contains( QStringLiteral( "hasM" ) ) && layer->dataProvider()->hasM() )
    providerOptions.insert( QStringLiteral( "hasM" ), true );

  SkrVectorLayerImport writer( uri, providerKey, fields, wkbType, outputCrs.isValid() ? &outputCrs : nullptr,
                               overwrite, providerOptions.isEmpty() ? nullptr : &providerOptions );
  if ( writer.hasError() != NoError )
    return fail( writer.hasError(), writer.errorMessage() );

  // what the layer's reading changes of the geometries is counted for this read, to be said
  const SkrVectorDataProvider::GeometryFormCount countForms( layer->dataProvider() );
  layer->select( fields.keys(), SkrRectangle(), wkbType != Skerry::WKBNoGeometry, false );
  const SkrFeatureIds selected = onlySelected ? layer->selectedFeaturesIds() : SkrFeatureIds();

  // all or nothing: the first feature that cannot be transformed or written ends the import,
  // and a local file is then not written at all (an earlier file stays as it was)
  auto abandon = [&]( ImportError error, const QString &reason )
  {
    writer.mTarget->failed = std::max( 1, writer.mTarget->failed );
    if ( writer.mTarget->firstFailure.isEmpty() )
      writer.mTarget->firstFailure = reason;
    QString finishError;
    writer.mTarget->finish( finishError );
    return fail( error, finishError.isEmpty() ? reason : finishError );
  };
  SkrFeature feature;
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

    if ( !writer.addFeature( feature ) )
      return abandon( ErrFeatureWriteFailed, writer.errorMessage() );
  }
  if ( !writer.flushBuffer() )
    return abandon( ErrFeatureWriteFailed, writer.errorMessage() );

  // the new layer is closed, and a file takes its place, only when every feature was written
  // and it read back as written
  QString finishError;
  if ( !writer.mTarget->finish( finishError ) )
    return fail( ErrFeatureWriteFailed, finishError );
  if ( errorMessage )
  {
    // what the layer's own reading changed of its geometries is said as well
    QStringList said;
    if ( !writer.mTarget->leftOut.isEmpty() )
      said << writer.mTarget->leftOut;
    said << writer.mTarget->notes;
    if ( wkbType != Skerry::WKBNoGeometry )
      said << layer->dataProvider()->geometryFormsChanged();
    *errorMessage = said.join( QLatin1Char( ' ' ) );
  }
  return NoError;
}

SkrVectorLayerImport::ImportError skrCreateEmptyLayerThroughImport( SkrCreateImportLayerFunction *createImportLayer,
    const QString &uri,
    const SkrFieldMap &fields,
    Skerry::WkbType geometryType,
    const SkrCoordinateReferenceSystem *destCRS,
    bool overwrite,
    QMap<int, int> *oldToNewAttrIdxMap,
    QString *errorMessage,
    const QMap<QString, QVariant> *options )
{
  SkrVectorLayerImport::ImportError result = SkrVectorLayerImport::NoError;
  std::unique_ptr<SkrVectorDataProvider> provider( createImportLayer( uri, fields, geometryType, destCRS, overwrite, oldToNewAttrIdxMap, nullptr,
      &result, errorMessage, options ) );
  if ( !provider )
    return result;
  if ( !provider->endCommit( true ) )
  {
    if ( errorMessage )
      *errorMessage = provider->errors().join( QLatin1Char( '\n' ) );
    return SkrVectorLayerImport::ErrCreateLayer;
  }
  return SkrVectorLayerImport::NoError;
}
