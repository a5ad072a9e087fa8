#include "skrogrprovider.h"
#include "skrvectorfilewriter.h"
#include "skrvectorlayerimport.h"

#include "skrdxfinserts.h"
#include "skrcommitcopy.h"
#include "skrcsvgeometrycolumns.h"
#include "skrrewritecheck.h"
#include "skrwriteverifier.h"
#include "skrgdalguard.h"
#include "skrgeometry.h"
#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrogrconnectionstring.h"
#include "skrpostgresconnections.h"
#include "skrpostgresfilter.h"
#include "skrsourceaccess.h"
#include "skrsqliteguard.h"
#include "skrogrconversions.h"
#include "skrogrutils.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>
#include <QTime>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>


#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
  const char *SHAPEFILE_DRIVER = "ESRI Shapefile";
  //! Features nextFeature() reads from OGR at a time.
  constexpr size_t READ_AHEAD = 64;
  //! Features whose geometries tell the geometry type of a layer OGR knows none for.
  constexpr int TYPE_SAMPLE = 1000;
  //! The largest .prj read beside a file (a definition of a coordinate reference system takes a few kilobytes).
  constexpr qint64 MAX_PRJ_SIZE = 1024 * 1024;

  //! Drivers whose SQL is the database's own, not OGR's SQL dialect.
  bool hasNativeSql( const QString &driver )
  {
    static const QStringList sDrivers
    {
      QStringLiteral( "GPKG" ), QStringLiteral( "SQLite" ), QStringLiteral( "PostgreSQL" ),
      QStringLiteral( "MySQL" ), QStringLiteral( "OCI" ), QStringLiteral( "MSSQLSpatial" ),
    };
    return sDrivers.contains( driver );
  }

  //! Whether a file exists and none of its write permission bits is set, or it cannot be written.
  bool writeProtected( const QFileInfo &info )
  {
    if ( !info.exists() )
      return false;
    const QFile::Permissions writeBits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !( info.permissions() & writeBits ) || !info.isWritable();
  }

  //! Whether \a uri's piece \a part starts a data source option rather than continuing a layer name.
  bool isUriOption( const QString &part )
  {
    static const QStringList sKeys
    {
      QStringLiteral( "layerid=" ), QStringLiteral( "layername=" ), QStringLiteral( "layerindex=" ),
      QStringLiteral( "subset=" ), QStringLiteral( "geometrytype=" ),
    };
    for ( const QString &key : sKeys )
    {
      if ( part.startsWith( key, Qt::CaseInsensitive ) )
        return true;
    }
    return false;
  }

  /**
   * What the program knows of a local file its providers have open: how many have it, how
   * often they wrote to it, and whether records of a shapefile are marked deleted (it is
   * packed when the last provider lets it go: until then an id names the same feature for
   * every layer of the file).
   */
  struct FileUse
  {
    int providers = 0;
    quint64 generation = 0;
    bool deletedShapes = false;
  };

  // never destroyed: a provider may go as the program ends, after the statics
  QMutex &fileUsesMutex()
  {
    static QMutex *sMutex = new QMutex;
    return *sMutex;
  }

  QHash<QString, FileUse> &fileUses()
  {
    static QHash<QString, FileUse> *sUses = new QHash<QString, FileUse>;
    return *sUses;
  }

  //! Whether the last failed system call failed because the disk would not take the data (full, a file size limit).
  bool storageErrno()
  {
    return errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO;
  }

  //! The features of \a layer, its records marked deleted left out (nothing of them read but the mark).
  GIntBig countShapes( OGRLayerH layer )
  {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
    QList<QByteArray> names { QByteArrayLiteral( "OGR_GEOMETRY" ) };
    for ( int i = 0; i < OGR_FD_GetFieldCount( defn ); ++i )
      names << OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, i ) );
    QVector<const char *> ignored;
    for ( const QByteArray &name : qAsConst( names ) )
      ignored << name.constData();
    ignored << nullptr;
    OGR_L_SetIgnoredFields( layer, ignored.data() );
    GIntBig count = 0;
    OGR_L_ResetReading( layer );
    while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
    {
      OGR_F_Destroy( f );
      ++count;
    }
    OGR_L_SetIgnoredFields( layer, nullptr );
    return count;
  }

  /**
   * Packs the shapefile whose main file is \a main (its records marked deleted go, the others
   * get new ids). The pack writes packed files beside the shapefile's and moves them into its
   * files' places: a copy of what it changes puts them back should it fail or be cut short.
   */
  void packShapefile( const QString &main )
  {
    const QFileInfo info( main );
    const QString base = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName();
    QStringList files;
    for ( const char *ext : { "shp", "shx", "dbf", "cpg", "prj", "qix", "sbn", "sbx" } )
    {
      const QString extension = QString::fromLatin1( ext );
      files << base + QLatin1Char( '.' ) + extension << base + QLatin1Char( '.' ) + extension.toUpper()
            << base + QStringLiteral( "_packed." ) + extension << base + QStringLiteral( "_packed." ) + extension.toUpper();
    }
    SkrCommitCopy copy;
    QString error;
    if ( !copy.begin( main, files, &error ) )
    {
      // a commit of another process under way: the records stay marked, the next pack takes them
      SkrMessageLog::logMessage( QObject::tr( "%1 was not packed: %2" ).arg( main, error ), QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
      return;
    }
    const QByteArray name = QFile::encodeName( main );
    const SkrSourceAccess::Confinement confinement( name, QString() );
    const SkrSourceAccess::ConfinementScope confined( confinement, true );
    SkrOgrUtils::ErrorCapture capture;
    const char *const drivers[] = { SHAPEFILE_DRIVER, nullptr };
    const char *const options[] = { "AUTO_REPACK=NO", nullptr };
    GIntBig kept = -1;
    GIntBig packed = -2;
    GDALDatasetH dataset = GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, options, nullptr );
    if ( dataset )
    {
      if ( OGRLayerH layer = GDALDatasetGetLayer( dataset, 0 ) )
      {
        kept = countShapes( layer );
        // OGR takes everything after "REPACK " as the layer name, unquoted
        const QByteArray sql = QByteArray( "REPACK " ) + OGR_L_GetName( layer );
        if ( OGRLayerH result = GDALDatasetExecuteSQL( dataset, sql.constData(), nullptr, nullptr ) )
          GDALDatasetReleaseResultSet( dataset, result );
      }
      errno = 0;
      GDALClose( dataset );
      if ( !storageErrno() )
      {
        // read back: the records kept, and no others
        if ( GDALDatasetH back = GDALOpenEx( name.constData(), GDAL_OF_VECTOR, drivers, nullptr, nullptr ) )
        {
          if ( OGRLayerH layer = GDALDatasetGetLayer( back, 0 ) )
            packed = OGR_L_GetFeatureCount( layer, TRUE );
          GDALClose( back );
        }
      }
    }
    if ( !capture.hasFailure() && packed == kept )
    {
      copy.drop();
      return;
    }
    const bool restored = copy.restore( &error );
    const QString why = capture.hasFailure() ? capture.message() : QObject::tr( "it reads back with %1 records instead of %2" ).arg( packed ).arg( kept );
    SkrMessageLog::logMessage( restored ? QObject::tr( "Packing %1 failed: %2. Its files were put back as they were." ).arg( main, why )
                               : QObject::tr( "Packing %1 failed: %2. Its files could not be put back as they were: %3" ).arg( main, why, error ),
                               QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
  }

  //! Whether a raw field value is unset or null (the markers OGR writes into all three slots).
  inline bool isUnsetOrNull( const OGRField *raw )
  {
    const int marker = raw->Set.nMarker1;
    return ( marker == OGRUnsetMarker || marker == OGRNullMarker ) &&
           raw->Set.nMarker2 == marker && raw->Set.nMarker3 == marker;
  }

}

QString SkrOgrProvider::tableOfSyntax( const QString &path, GDALDriverH driver )
{
  // GDAL's own reading: "GPKG:file:table", the table being the last of three or more fields
  if ( !driver || qstrcmp( GDALGetDriverShortName( driver ), "GPKG" ) != 0 || !path.startsWith( QLatin1String( "GPKG:" ), Qt::CaseInsensitive ) )
    return QString();
  char **fields = CSLTokenizeString2( path.toUtf8().constData(), ":", CSLT_HONOURSTRINGS | CSLT_PRESERVEESCAPES );
  const int count = CSLCount( fields );
  const QString table = count >= 3 ? QString::fromUtf8( fields[count - 1] ) : QString();
  CSLDestroy( fields );
  return table;
}

SkrOgrProvider::SkrOgrProvider( const QString &uri )
  : SkrOgrProvider( uri, false )
{
}

SkrOgrProvider::SkrOgrProvider( const QString &uri, bool readOnly, bool countOnOpen )
  : SkrVectorDataProvider( uri )
  , mNamingFile( SkrSourceAccess::untrustedNamingFile() )
  , mReadOnly( readOnly )
  , mCountOnOpen( countOnOpen )
  , mTypeFromFeatures( countOnOpen )
{
  SkrOgrUtils::registerDrivers();
  parseUri( uri, mFilePath, mRequestedLayerIndex, mRequestedLayerName );
  openAndHold();
}

SkrOgrProvider::~SkrOgrProvider()
{
  dropGiven();
  close();
  if ( mCommitCopy )
  {
    // a commit never ended: its files are put back
    QString error;
    if ( !mCommitCopy->restore( &error ) )
      SkrMessageLog::logMessage( error, QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
    mCommitCopy.reset();
  }
  mHold.reset();
  if ( mFileKey.isEmpty() )
    return;
  // the last provider of a shapefile whose records were deleted packs it
  bool pack = false;
  {
    QMutexLocker locker( &fileUsesMutex() );
    FileUse &use = fileUses()[mFileKey];
    if ( --use.providers <= 0 )
    {
      pack = use.deletedShapes;
      fileUses().remove( mFileKey );
    }
  }
  if ( pack && mShapefile )
    packShapefile( commitMainFile() );
}

void SkrOgrProvider::parseUri( const QString &uri, QString &path, int &layerIndex, QString &layerName )
{
  layerIndex = -1;
  layerName.clear();
  // a "|" within a quoted value of a connection string (a password) is no separator
  const int bar = SkrOgrConnectionString::optionsStart( uri );
  if ( bar < 0 )
  {
    path = uri;
    return;
  }
  path = uri.left( bar );
  const QStringList parts = uri.mid( bar + 1 ).split( QLatin1Char( '|' ) );
  for ( int i = 0; i < parts.size(); ++i )
  {
    const QString &part = parts.at( i );
    if ( part.startsWith( QLatin1String( "layerid=" ), Qt::CaseInsensitive ) )
    {
      bool ok = false;
      const int index = part.mid( 8 ).toInt( &ok );
      if ( ok )
        layerIndex = index;
    }
    else if ( part.startsWith( QLatin1String( "layername=" ), Qt::CaseInsensitive ) )
    {
      layerName = part.mid( 10 );
      // a layer name may itself hold "|": take pieces up to the next option
      while ( i + 1 < parts.size() && !isUriOption( parts.at( i + 1 ) ) )
        layerName += QLatin1Char( '|' ) + parts.at( ++i );
    }
  }
}

//
// Opening and closing
//

bool SkrOgrProvider::fileIsWriteProtected() const
{
  const QFileInfo info( mFilePath );
  if ( writeProtected( info ) )
    return true;
  if ( info.isFile() && info.suffix().compare( QLatin1String( "shp" ), Qt::CaseInsensitive ) == 0 )
  {
    const QString base = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName();
    for ( const char *ext : { "dbf", "shx", "DBF", "SHX" } )
    {
      if ( writeProtected( QFileInfo( base + QLatin1Char( '.' ) + QLatin1String( ext ) ) ) )
        return true;
    }
  }
  return false;
}

QStringList SkrOgrProvider::openOptions( GDALDriverH driver ) const
{
  QStringList options;
  if ( driver && qstrcmp( GDALGetDriverShortName( driver ), SHAPEFILE_DRIVER ) == 0 )
  {
    // keep deleted records until close, so feature ids stay stable while the layer is edited
    options << QStringLiteral( "AUTO_REPACK=NO" );
    if ( !mShapeEncoding.isEmpty() )
      options << QStringLiteral( "ENCODING=%1" ).arg( mShapeEncoding );
  }
  return options;
}

bool SkrOgrProvider::open()
{
  if ( mFilePath.isEmpty() )
  {
    reportError( tr( "No data source given." ) );
    return false;
  }

  // what the source may make the program read (the network, pipes, devices)
  QString refused;
  if ( !SkrSourceAccess::check( mFilePath, &refused ) )
  {
    reportError( tr( "Cannot open %1: %2" ).arg( mFilePath, refused ) );
    return false;
  }
  // a database connection: the files libpq reads
  if ( !SkrPostgresFilter::checkGdalSource( mFilePath, &refused ) )
  {
    reportError( tr( "Cannot open %1: %2" ).arg( mFilePath, refused ) );
    return false;
  }

  // a database server off this machine is the network's
  if ( !SkrPostgresConnections::checkNetwork( mFilePath, SkrOgrConnectionString::OgrReader, mNamingFile, &refused ) )
  {
    reportError( tr( "Cannot open %1: %2" ).arg( mFilePath, refused ) );
    return false;
  }

  // a commit the program did not finish (it was stopped during it) never landed: its copy puts
  // the files back before they are read, the file itself too where the commit had moved it
  // aside (a driver that writes the file anew and renames it into place)
  if ( !mInCommit )
    recoverInterruptedCommit();

  // a database connection the user names gets libpq's own credentials as psql would; one a
  // project not trusted names, only where the user's settings send them. Its statements stop
  // at the read time limit, as the PostgreSQL provider's reads do (a lock held elsewhere).
  const QByteArray path = QFile::encodeName( SkrPostgresConnections::forVectorDriver(
                            mNamingFile.isEmpty() ? mFilePath : SkrPostgresConnections::confineLibpqCredentials( mFilePath ) ) );
  // what the source may make GDAL read and with which drivers, from now on for every call
  // that reaches OGR; it is opened for update only to be edited
  const bool database = SkrOgrConnectionString::isConnectionString( mFilePath );
  mConfinement = SkrSourceAccess::Confinement( path, mNamingFile );
  const SkrSourceAccess::ConfinementScope confined( mConfinement, mOpenForUpdate || database );
  SkrOgrUtils::ErrorCapture capture;
  // what a database refuses to run as it is opened and its layers looked at (see below)
  const SkrSqliteGuard::Refusals openingRefusals;

  // named by a project not trusted: the driver is one of the list
  const char *const *candidates = mConfinement.driverChoice() == SkrSourceAccess::ListedDrivers ? SkrGdalGuard::listedDrivers() : nullptr;
  GDALDriverH driver = GDALIdentifyDriverEx( path.constData(), GDAL_OF_VECTOR, candidates, nullptr );
  capture.clear();

  // (a commit's own files, read back as it ends, were checked as they were first opened)
  if ( driver && qstrcmp( GDALGetDriverShortName( driver ), SHAPEFILE_DRIVER ) == 0 && !mInCommit )
  {
    QString error;
    if ( !SkrOgrUtils::checkShapefile( mFilePath, error ) )
    {
      reportError( tr( "Cannot open %1: %2" ).arg( mFilePath, error ) );
      return false;
    }
  }

  // open options and driver choice as C string lists
  const QStringList options = openOptions( driver );
  QList<QByteArray> optionBytes;
  QVector<const char *> optionPtrs;
  for ( const QString &o : options )
    optionBytes << o.toUtf8();
  for ( const QByteArray &o : qAsConst( optionBytes ) )
    optionPtrs << o.constData();
  optionPtrs << nullptr;
  QByteArray driverName;
  const char *allowed[2] = { nullptr, nullptr };
  if ( driver )
  {
    driverName = GDALGetDriverShortName( driver );
    allowed[0] = driverName.constData();
  }
  const char *const *allowedDrivers = driver ? allowed : candidates;

  // A file is read without the right to change it: a driver that opens for update may
  // write to the file while it is only looked at (contents tables rewritten on close, and
  // with them triggers stored in the file run). It is opened again for update when it is
  // to be edited (makeWritable()). Database connections open as they always did.
  GDALDatasetH dataset = nullptr;
  mUpdateMode = false;
  // a source its layer may never change (a web service's) is not opened for update either
  const bool writeProtected = mReadOnly || fileIsWriteProtected();
  if ( !writeProtected && ( database || mOpenForUpdate ) )
  {
    SkrOgrUtils::ErrorCapture quiet; // a source that cannot be updated is opened read-only below
    dataset = GDALOpenEx( path.constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, allowedDrivers, optionPtrs.constData(), nullptr );
    mUpdateMode = dataset != nullptr;
  }
  if ( !dataset )
  {
    // Looking writes nothing: a database in write-ahead mode would have SQLite make its
    // write-ahead files beside it as it reads (and remove them as it closes), unless it is
    // read as a file nobody changes meanwhile.
    QVector<const char *> lookingPtrs = optionPtrs;
    QString note;
    if ( driver && ( qstrcmp( GDALGetDriverShortName( driver ), "GPKG" ) == 0 || qstrcmp( GDALGetDriverShortName( driver ), "SQLite" ) == 0 )
         && QFileInfo( mFilePath ).isFile() )
    {
      if ( SkrSqliteGuard::opensImmutable( mFilePath, &note ) )
        lookingPtrs.insert( lookingPtrs.size() - 1, "IMMUTABLE=YES" );
      else if ( !note.isEmpty() )
        SkrMessageLog::logMessage( note, QStringLiteral( "OGR" ), SkrMessageLog::INFO );
    }
    dataset = GDALOpenEx( path.constData(), GDAL_OF_VECTOR | GDAL_OF_VERBOSE_ERROR, allowedDrivers, lookingPtrs.constData(), nullptr );
  }
  if ( !dataset && !writeProtected && !database && !mOpenForUpdate && driver
       && qstrcmp( GDALGetDriverShortName( driver ), "GPKG" ) == 0 )
  {
    // a GeoPackage without any table opens for update only (there is nothing in it to read)
    const SkrSourceAccess::ConfinementScope updating( mConfinement, true );
    SkrOgrUtils::ErrorCapture quiet;
    dataset = GDALOpenEx( path.constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, allowedDrivers, optionPtrs.constData(), nullptr );
    mUpdateMode = dataset != nullptr;
    if ( dataset )
      capture.clear();
  }

  if ( !dataset )
  {
    const QStringList reasons = SkrSourceAccess::openFailureReasons( capture.message(), mConfinement, GDAL_OF_VECTOR );
    QString reason = reasons.join( QLatin1Char( '\n' ) );
    if ( reason.isEmpty() )
      reason = QFileInfo::exists( mFilePath ) ? tr( "not a vector data source GDAL/OGR can read" ) : tr( "the file does not exist" );
    reportError( tr( "Cannot open %1: %2" ).arg( mFilePath, reason ) );
    return false;
  }

  mDataset = dataset;
  mDriver = GDALGetDatasetDriver( dataset );
  // what is refused from here on is refused for the layer (see below)
  const int refusedBefore = SkrSourceAccess::refusals().size();
  const int failuresBefore = capture.failures().size();
  mShapefile = qstrcmp( GDALGetDriverShortName( mDriver ), SHAPEFILE_DRIVER ) == 0;
  mCanUpdate = mUpdateMode || ( !writeProtected && !database && driverUpdatesFiles( mDriver ) && QFileInfo( mFilePath ).isFile() );

  // SQL stored in an SQLite database (a view, which the driver runs as soon as it looks at
  // the layer) and the filter run in the driver: the reads are bounded in time like a
  // SpatiaLite layer's, the rest of the opening being one read. The database may be the
  // source's own or one the driver opens for it (a virtual file of a GeoPackage's layers):
  // the budget watches both
  sqlite3 *db = nullptr;
  if ( qstrcmp( GDALGetDriverShortName( mDriver ), "GPKG" ) == 0 || qstrcmp( GDALGetDriverShortName( mDriver ), "SQLite" ) == 0 )
    db = static_cast<sqlite3 *>( GDALGetInternalHandle( mDataset, "SQLITE_HANDLE" ) );
  // a virtual file's layer may be SQL of GDAL's SQLite dialect, over any file
  if ( qstrcmp( GDALGetDriverShortName( mDriver ), "OGR_VRT" ) == 0 )
    SkrSqliteReadBudget::prepareSqliteDialect();
  mReadBudget.setLimit( SkrSqliteReadBudget::configuredLimit() );
  mReadBudget.watch( db );
  const ReadScope read( mReadBudget, ReadScope::NewRead );

  // choose the layer: the one named after "|", or the table GDAL's open syntax names
  // ("GPKG:path:table", which GDAL itself selects among rasters only)
  const QString requestedName = !mRequestedLayerName.isEmpty() || mRequestedLayerIndex >= 0 ? mRequestedLayerName : tableOfSyntax( mFilePath, mDriver );
  const int layerCount = GDALDatasetGetLayerCount( mDataset );
  mLayer = nullptr;
  if ( !requestedName.isEmpty() )
  {
    for ( int i = 0; i < layerCount && !mLayer; ++i )
    {
      OGRLayerH layer = GDALDatasetGetLayer( mDataset, i );
      mStringsAsUtf8 = OGR_L_TestCapability( layer, OLCStringsAsUTF8 );
      if ( decoded( OGR_L_GetName( layer ) ) == requestedName )
        mLayer = layer;
    }
    if ( !mLayer )
      mLayer = GDALDatasetGetLayerByName( mDataset, requestedName.toUtf8().constData() );
    if ( !mLayer )
    {
      // a driver leaves out a layer whose table it could not read
      const QStringList refusals = openingRefusals.list();
      // the layers it has, to choose from (the first few of a file of many)
      QStringList names;
      for ( int i = 0; i < std::min( layerCount, 20 ); ++i )
        names << decoded( OGR_L_GetName( GDALDatasetGetLayer( mDataset, i ) ) );
      if ( layerCount > names.size() )
        names << tr( "and %1 more" ).arg( layerCount - names.size() );
      const QString has = names.isEmpty() ? tr( "it has no vector layer" ) : tr( "its layers: %1" ).arg( names.join( QStringLiteral( ", " ) ) );
      reportError( refusals.isEmpty() ? tr( "Cannot open %1: it has no layer named %2 (%3)." ).arg( mFilePath, requestedName, has )
                   : tr( "Cannot open %1: it has no layer named %2 that can be read (%3): %4" ).arg( mFilePath, requestedName, has, refusals.join( QLatin1Char( '\n' ) ) ) );
      close();
      return false;
    }
  }
  else if ( mRequestedLayerIndex >= 0 )
  {
    if ( mRequestedLayerIndex >= layerCount )
    {
      reportError( tr( "Cannot open %1: it has no layer %2 (it has %3)." ).arg( mFilePath ).arg( mRequestedLayerIndex ).arg( layerCount ) );
      close();
      return false;
    }
    mLayer = GDALDatasetGetLayer( mDataset, mRequestedLayerIndex );
  }
  else if ( layerCount > 0 )
  {
    mLayer = GDALDatasetGetLayer( mDataset, 0 );
  }

  if ( capture.hasFailure() )
    SkrMessageLog::logMessage( capture.message(), QStringLiteral( "OGR" ), SkrMessageLog::WARNING );

  boundReads( path );
  {
    // what a database would make the program run for the layer (a virtual table of a kind
    // that reads files of its own, a view that calls a function doing so) is refused as the
    // layer is read: the layer is not read at all, and says why
    // (or as the driver opened the database and looked at the layer's table already)
    const SkrSqliteGuard::Refusals refused;
    // a layer made of other data sets (a virtual file's) opens them as it is first looked at:
    // one that was refused (outside the source's place, a driver not listed) leaves the layer
    // without its data, and the source does not open, for that reason
    loadLayerInfo();
    QStringList refusals = SkrSourceAccess::refusals().mid( refusedBefore );
    if ( capture.failures().size() <= failuresBefore )
      refusals.clear();
    // a virtual file's layer whose definition could not be read (its SQL names a table that
    // is not there, its source layer is missing) has no fields, geometry nor features to
    // give: it does not open, and says why (a read cut short by its time limit says so below)
    if ( refusals.isEmpty() && capture.failures().size() > failuresBefore && !mReadBudget.exhausted()
         && qstrcmp( GDALGetDriverShortName( mDriver ), "OGR_VRT" ) == 0 )
      refusals = capture.failures().mid( failuresBefore );
    if ( mLayer && ( qstrcmp( GDALGetDriverShortName( mDriver ), "GPKG" ) == 0 || qstrcmp( GDALGetDriverShortName( mDriver ), "SQLite" ) == 0 ) )
    {
      // the statement that reads the features names the table: a driver may not have before
      SkrOgrUtils::ErrorCapture quiet;
      OGR_L_ResetReading( mLayer );
      if ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
        OGR_F_Destroy( f );
      OGR_L_ResetReading( mLayer );
    }
    refusals << refused.list();
    if ( mLayer )
      refusals << openingRefusals.about( decoded( OGR_L_GetName( mLayer ) ) );
    refusals.removeDuplicates();
    if ( !refusals.isEmpty() )
    {
      reportError( tr( "Cannot open %1: %2" ).arg( mRequestedLayerName.isEmpty() ? mFilePath : QStringLiteral( "%1 (%2)" ).arg( mFilePath, mRequestedLayerName ),
                   refusals.join( QLatin1Char( '\n' ) ) ) );
      close();
      return false;
    }
  }
  // the SQL of a virtual file's layer runs as the layer is taken: one that ran out of time
  // leaves a layer that reads nothing, and says why
  reportOutOfTime();
  // a PostgreSQL statement stopped at the read time limit (a lock another connection holds,
  // say) leaves a layer that knows neither its columns nor its count: it does not open, and
  // says so as the PostgreSQL provider does
  if ( database && qstrcmp( GDALGetDriverShortName( mDriver ), "PostgreSQL" ) == 0
       && capture.failures().join( QLatin1Char( '\n' ) ).contains( QLatin1String( "statement timeout" ) ) )
  {
    reportError( tr( "Cannot open %1: %2." ).arg( mFilePath, SkrPostgresConnections::readStoppedMessage() ) );
    close();
    return false;
  }

  // among the providers that have the file open, keyed by the data source's main file: a
  // shapefile named by its .dbf or .shx is the one named by its .shp
  if ( mFileKey.isEmpty() && !database && QFileInfo( mFilePath ).isFile() )
  {
    QFileInfo file( mFilePath );
    // only formats of several files may be named by another than their main file; the list
    // of other drivers costs more (a virtual file's opens every layer's source, running its SQL)
    const char *driverName = GDALGetDriverShortName( mDriver );
    if ( qstrcmp( driverName, "ESRI Shapefile" ) == 0 || qstrcmp( driverName, "MapInfo File" ) == 0 )
    {
      char **list = GDALGetFileList( mDataset );
      if ( list && *list )
        file.setFile( QFile::decodeName( *list ) );
      CSLDestroy( list );
    }
    const QString key = file.isFile() ? file.canonicalFilePath() : QFileInfo( mFilePath ).canonicalFilePath();
    if ( !key.isEmpty() )
    {
      QMutexLocker locker( &fileUsesMutex() );
      ++fileUses()[key].providers;
      mFileKey = key;
    }
  }
  if ( !mFileKey.isEmpty() )
  {
    QMutexLocker locker( &fileUsesMutex() );
    mFileGeneration = fileUses().value( mFileKey ).generation;
  }
  // a database sees what other connections wrote; a driver without transactions keeps
  // what it read of the file (a shapefile's count of records) until it opens it anew
  mKeepsFileState = !GDALDatasetTestCapability( mDataset, ODsCTransactions );
  mOpened = true;
  return true;
}

bool SkrOgrProvider::reopen()
{
  close();
  mValid = open();
  return mValid;
}

void SkrOgrProvider::refreshIfWrittenElsewhere()
{
  if ( mInCommit || mFileKey.isEmpty() || !mDataset || !mKeepsFileState )
    return;
  {
    QMutexLocker locker( &fileUsesMutex() );
    if ( fileUses().value( mFileKey ).generation == mFileGeneration )
      return;
  }
  // what the driver keeps of the file (a shapefile's record read last, its count) is stale
  reopen();
}

bool SkrOgrProvider::shapesDeleted() const
{
  if ( !mShapefile || mFileKey.isEmpty() )
    return false;
  QMutexLocker locker( &fileUsesMutex() );
  return fileUses().value( mFileKey ).deletedShapes;
}

void SkrOgrProvider::noteWritten()
{
  if ( mFileKey.isEmpty() )
    return;
  QMutexLocker locker( &fileUsesMutex() );
  mFileGeneration = ++fileUses()[mFileKey].generation;
}

QStringList SkrOgrProvider::dataSourceFiles() const
{
  QStringList files;
  if ( !mDataset || mFileKey.isEmpty() )
    return files;
  char **list = GDALGetFileList( mDataset );
  for ( char **file = list; file && *file; ++file )
  {
    const QFileInfo info( QFile::decodeName( *file ) );
    if ( info.isFile() )
      files << info.absoluteFilePath();
  }
  CSLDestroy( list );
  if ( mShapefile )
  {
    // and what the driver may make or remove beside it as it writes (an index, the encoding)
    const QFileInfo info( mFilePath );
    const QString base = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName() + QLatin1Char( '.' );
    for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg", "qix", "sbn", "sbx", "SHP", "SHX", "DBF", "PRJ", "CPG", "QIX", "SBN", "SBX" } )
      files << QFileInfo( base + QLatin1String( ext ) ).absoluteFilePath();
  }
  if ( files.isEmpty() )
    files << QFileInfo( mFilePath ).absoluteFilePath();
  if ( mDriver && qstrcmp( GDALGetDriverShortName( mDriver ), "CSV" ) == 0 )
  {
    // the types and the reference system the driver writes beside the file as it writes it anew
    for ( const char *ext : { "csvt", "prj" } )
      files << QFileInfo( QFile::decodeName( CPLResetExtension( QFile::encodeName( mFilePath ).constData(), ext ) ) ).absoluteFilePath();
  }
  files.removeDuplicates();
  return files;
}

void SkrOgrProvider::recoverInterruptedCommit()
{
  if ( SkrOgrConnectionString::isConnectionString( mFilePath ) || !QFileInfo( QFileInfo( mFilePath ).absolutePath() ).isDir() )
    return;
  QStringList mains { commitMainFile() };
  const QFileInfo info( mFilePath );
  const QString suffix = info.suffix().toLower();
  if ( suffix == QLatin1String( "dbf" ) || suffix == QLatin1String( "shx" ) )
  {
    // a shapefile named by another of its files whose .shp the commit had moved aside
    const QString base = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName() + QLatin1Char( '.' );
    mains << base + QStringLiteral( "shp" ) << base + QStringLiteral( "SHP" );
  }
  mains.removeDuplicates();
  for ( const QString &main : qAsConst( mains ) )
  {
    QString message;
    if ( !SkrCommitCopy::recover( main, &message ) )
      reportError( message );
    else if ( !message.isEmpty() )
      SkrMessageLog::logMessage( message, QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
  }
}

QString SkrOgrProvider::commitMainFile() const
{
  const QFileInfo info( mFilePath );
  const QString suffix = info.suffix().toLower();
  if ( suffix == QLatin1String( "dbf" ) || suffix == QLatin1String( "shx" ) )
  {
    const QString base = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName() + QLatin1Char( '.' );
    for ( const char *ext : { "shp", "SHP" } )
    {
      if ( QFileInfo::exists( base + QLatin1String( ext ) ) )
        return base + QLatin1String( ext );
    }
  }
  return info.absoluteFilePath();
}

bool SkrOgrProvider::clearReadState()
{
  if ( !mLayer )
    return false;
  bool skipped = geometryIgnored() || OGR_FD_IsGeometryIgnored( OGR_L_GetLayerDefn( mLayer ) );
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
  for ( int i = 0; !skipped && i < OGR_FD_GetFieldCount( defn ); ++i )
    skipped = OGR_Fld_IsIgnored( OGR_FD_GetFieldDefn( defn, i ) );
  if ( skipped )
  {
    OGR_L_SetIgnoredFields( mLayer, nullptr );
    mGeometrySkipped = false;
  }
  const bool filtered = !ogrFilter( true ).isEmpty();
  if ( filtered )
    OGR_L_SetAttributeFilter( mLayer, nullptr );
  const bool spatial = OGR_L_GetSpatialFilter( mLayer ) != nullptr;
  if ( spatial )
    OGR_L_SetSpatialFilter( mLayer, nullptr );
  // a driver may restart its reading on these changes: it goes on where it was (readAhead())
  if ( ( skipped || filtered || spatial ) && !mReadEnded )
    mReadMoved = true;
  return filtered || spatial;
}

SkrOgrProvider::WriteScope::WriteScope( SkrOgrProvider *provider )
  : mProvider( provider )
{
  SkrOgrUtils::ErrorCapture quiet;
  mFiltersCleared = mProvider->clearReadState();
}

SkrOgrProvider::WriteScope::~WriteScope()
{
  if ( !mFiltersCleared || !mProvider->mLayer )
    return;
  SkrOgrUtils::ErrorCapture quiet;
  mProvider->applyOgrFilter( true );
  mProvider->applySpatialFilter();
  if ( !mProvider->mReadEnded )
    mProvider->mReadMoved = true;
}

void SkrOgrProvider::close()
{
  const auto confined = confine();
  dropReadAhead();
  // what the driver writes as it lets go of the file (CSV's, a spreadsheet's: the whole file)
  // is every feature with every field, whatever the last read skipped or filtered
  if ( mUpdateMode )
    clearReadState();
  if ( mSelectGeometry )
  {
    OGR_G_DestroyGeometry( mSelectGeometry );
    mSelectGeometry = nullptr;
  }
  if ( mDataset )
  {
    SkrOgrUtils::ErrorCapture capture;
    // records marked deleted stay: the file is packed when the last provider of it goes
    mReadBudget.watch( nullptr );
    // what a driver writes as it lets go of the files (what it kept back) is this provider's own
    const bool asRead = mUpdateMode && !mInCommit && mHold && mHold->isAsRead();
    // the columns a .csvt types as geometry that the CSV driver writes back renamed
    const QList<QByteArray> geometryColumns = mUpdateMode && mDriver && qstrcmp( GDALGetDriverShortName( mDriver ), "CSV" ) == 0 && QFileInfo( mFilePath ).isFile()
        ? SkrCsvGeometryColumns::renamedByDriver( mLayer ) : QList<QByteArray>();
    errno = 0;
    GDALClose( mDataset );
    if ( storageErrno() && mInCommit && mStorageFailure.isEmpty() )
      mStorageFailure = tr( "Writing %1 failed: %2" ).arg( mFilePath, QString::fromLocal8Bit( std::strerror( errno ) ) );
    QString renamed;
    if ( !geometryColumns.isEmpty() && !SkrCsvGeometryColumns::restore( mFilePath, geometryColumns, &renamed ) )
    {
      renamed = tr( "Writing %1 failed: its geometry column(s) could not be given their names back: %2" ).arg( mFilePath, renamed );
      if ( mInCommit && mStorageFailure.isEmpty() )
        mStorageFailure = renamed;
      else if ( !mInCommit )
        reportError( renamed );
    }
    if ( asRead )
      filesWritten();
    if ( capture.hasFailure() && mInCommit && mStorageFailure.isEmpty() )
      mStorageFailure = tr( "Closing %1 failed: %2" ).arg( mFilePath, capture.message() );
    if ( capture.hasFailure() )
      SkrMessageLog::logMessage( SkrOgrConnectionString::maskPassword( tr( "Closing %1: %2" ).arg( mFilePath, capture.message() ), mFilePath ),
                                 QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
  }
  mDataset = nullptr;
  mLayer = nullptr;
  mGeometrySkipped = false;
  mDriver = nullptr;
  if ( mCutShortDataset )
    GDALClose( mCutShortDataset );
  mCutShortDataset = nullptr;
  mReadCutShort.clear();
}

void SkrOgrProvider::boundReads( const QByteArray &path )
{
  if ( !mLayer || qstrcmp( GDALGetDriverShortName( mDriver ), "DXF" ) != 0 )
    return;
  QString reason;
  if ( SkrDxfInserts::withinBudget( path, &reason ) )
    return;
  GDALDriverH memory = GDALGetDriverByName( "Memory" );
  mCutShortDataset = memory ? GDALCreate( memory, "", 0, 0, 0, GDT_Unknown, nullptr ) : nullptr;
  OGRLayerH empty = mCutShortDataset ? GDALDatasetCreateLayer( mCutShortDataset, OGR_L_GetName( mLayer ), OGR_L_GetSpatialRef( mLayer ),
                    OGR_L_GetGeomType( mLayer ), nullptr ) : nullptr;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
  for ( int i = 0; empty && i < OGR_FD_GetFieldCount( defn ); ++i )
    OGR_L_CreateField( empty, OGR_FD_GetFieldDefn( defn, i ), TRUE );
  mLayer = empty;
  mCanUpdate = false;
  mReadCutShort = tr( "Reading %1 was stopped: %2. Its features are not read." ).arg( mFilePath, reason );
  reportError( mReadCutShort );
}

void SkrOgrProvider::reloadData()
{
  const auto confined = confine();
  close();
  // the source may have changed: its features tell its type anew
  mTypeSampled = false;
  // what the files hold now is what the layer reads
  openAndHold();
  emit dataChanged();
}

void SkrOgrProvider::loadLayerInfo()
{
  mAttributeFields.clear();
  mGeomType = Skerry::WKBNoGeometry;
  mHasM = false;
  mCrs = SkrCoordinateReferenceSystem();
  mFeatureCount = 0;
  mExtent = SkrRectangle();
  mExtentValid = true;

  loadNativeTypes();
  if ( !mLayer )
  {
    computeCapabilities();
    return;
  }

  mStringsAsUtf8 = OGR_L_TestCapability( mLayer, OLCStringsAsUTF8 );
  syncEncoding();
  // reading ahead needs fast random reads: a change of the fields reads the batch again by id
  mReadAheadSize = OGR_L_TestCapability( mLayer, OLCRandomRead ) ? READ_AHEAD : 1;
  mRandomReadKeepsReading = randomReadKeepsReading();

  loadFields();
  const OGRwkbGeometryType layerType = OGR_L_GetGeomType( mLayer );
  mGeomType = SkrOgrUtils::wkbType( layerType );
  mHasM = OGR_GT_HasM( layerType );
  if ( mGeomType == Skerry::WKBUnknown && mTypeFromFeatures )
  {
    // read once per source: reopening it (to write, with another encoding) keeps the type
    if ( !mTypeSampled )
      mSampledType = typeOfFeatures( mSampledM );
    mTypeSampled = true;
    mGeomType = mSampledType;
    mHasM = mSampledType != Skerry::WKBUnknown && mSampledM;
  }
  readCrs();
  computeCapabilities();

  if ( !mSubsetString.isEmpty() )
  {
    const QString subset = mSubsetString;
    mSubsetString.clear();
    if ( !setSubsetString( subset, false ) )
      SkrMessageLog::logMessage( SkrOgrConnectionString::maskPassword( tr( "The subset string of %1 no longer applies and was dropped." ).arg( mFilePath ), mFilePath ),
                                 QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
  }
  if ( mCountOnOpen )
    updateFeatureCount();
  else
    mFeatureCount = -1;
  computeExtent(); // now, so that asking for it later does not disturb a selection
}

Skerry::WkbType SkrOgrProvider::typeOfFeatures( bool &measured )
{
  measured = false;
  // the features of the whole layer (no filter is set yet), from its start
  SkrOgrUtils::ErrorCapture quiet; // a feature that cannot be read is read (and reported) with the layer
  OGR_L_ResetReading( mLayer );
  Skerry::GeometryType kind = Skerry::NoGeometry;
  bool multi = false;
  bool z = false;
  bool mixed = false;
  for ( int i = 0; i < TYPE_SAMPLE && !mixed; ++i )
  {
    OGRFeatureH f = OGR_L_GetNextFeature( mLayer );
    if ( !f )
      break;
    const Skerry::WkbType type = SkrOgrUtils::exportedType( OGR_F_GetGeometryRef( f ) );
    measured = measured || ( OGR_F_GetGeometryRef( f ) && OGR_G_IsMeasured( OGR_F_GetGeometryRef( f ) ) );
    OGR_F_Destroy( f );
    if ( type == Skerry::WKBNoGeometry )
      continue;
    const Skerry::GeometryType featureKind = Skerry::geometryType( type );
    mixed = featureKind == Skerry::UnknownGeometry || ( kind != Skerry::NoGeometry && featureKind != kind );
    kind = featureKind;
    const Skerry::WkbType flat = Skerry::flatType( type );
    multi = multi || flat == Skerry::WKBMultiPoint || flat == Skerry::WKBMultiLineString || flat == Skerry::WKBMultiPolygon;
    z = z || Skerry::hasZ( type );
  }
  OGR_L_ResetReading( mLayer );
  if ( mixed || kind == Skerry::NoGeometry )
    return Skerry::WKBUnknown;

  Skerry::WkbType type = Skerry::WKBUnknown;
  switch ( kind )
  {
    case Skerry::Point:
      type = multi ? Skerry::WKBMultiPoint : Skerry::WKBPoint;
      break;
    case Skerry::Line:
      type = multi ? Skerry::WKBMultiLineString : Skerry::WKBLineString;
      break;
    default:
      type = multi ? Skerry::WKBMultiPolygon : Skerry::WKBPolygon;
      break;
  }
  return z ? static_cast<Skerry::WkbType>( static_cast<unsigned int>( type ) | 0x80000000u ) : type;
}

void SkrOgrProvider::syncEncoding()
{
  if ( !mLayer )
    return;
  if ( mShapefile )
  {
    // the encoding the file declares (.cpg or header) or the one we asked GDAL for
    const char *source = GDALGetMetadataItem( reinterpret_cast<GDALMajorObjectH>( mLayer ), "SOURCE_ENCODING", "SHAPEFILE" );
    const QString sourceName = mShapeEncoding.isEmpty() ? QString::fromUtf8( source ? source : "" ) : mShapeEncoding;
    if ( QTextCodec *codec = QTextCodec::codecForName( sourceName.toLatin1() ) )
      mEncoding = codec;
  }
  else if ( mStringsAsUtf8 )
  {
    mEncoding = QTextCodec::codecForName( "UTF-8" );
  }
}

void SkrOgrProvider::loadFields()
{
  mAttributeFields.clear();
  mFetchReaders = FieldReaders();
  if ( !mLayer )
    return;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
  const int count = OGR_FD_GetFieldCount( defn );
  for ( int i = 0; i < count; ++i )
  {
    OGRFieldDefnH fd = OGR_FD_GetFieldDefn( defn, i );
    const OGRFieldType type = OGR_Fld_GetType( fd );
    const OGRFieldSubType subType = OGR_Fld_GetSubType( fd );
    const QString typeName = subType == OFSTBoolean ? QStringLiteral( "Boolean" ) : QString::fromLatin1( OGR_GetFieldTypeName( type ) );
    mAttributeFields.insert( i, SkrField( decoded( OGR_Fld_GetNameRef( fd ) ),
                                          SkrOgrUtils::variantType( type, subType ),
                                          typeName,
                                          OGR_Fld_GetWidth( fd ),
                                          OGR_Fld_GetPrecision( fd ),
                                          decoded( OGR_Fld_GetAlternativeNameRef( fd ) ) ) );
  }
  // the fields of the selection may have moved or changed type
  mFetchReaders = fieldReaders( defn, mFetchAttributes );
}

void SkrOgrProvider::loadNativeTypes()
{
  mNativeTypes.clear();
  QStringList types;
  QStringList subTypes;
  if ( mDriver )
  {
    types = QString::fromLatin1( GDALGetMetadataItem( mDriver, GDAL_DMD_CREATIONFIELDDATATYPES, nullptr ) ).split( QLatin1Char( ' ' ), Qt::SkipEmptyParts );
    subTypes = QString::fromLatin1( GDALGetMetadataItem( mDriver, GDAL_DMD_CREATIONFIELDDATASUBTYPES, nullptr ) ).split( QLatin1Char( ' ' ), Qt::SkipEmptyParts );
  }
  if ( types.isEmpty() )
    types << QStringLiteral( "Integer" ) << QStringLiteral( "Real" ) << QStringLiteral( "String" );

  if ( types.contains( QLatin1String( "Integer" ) ) )
    mNativeTypes << NativeType( tr( "Whole number (integer)" ), QStringLiteral( "Integer" ), QVariant::Int, 1, 10 );
  if ( types.contains( QLatin1String( "Integer64" ) ) )
    mNativeTypes << NativeType( tr( "Whole number (integer 64 bit)" ), QStringLiteral( "Integer64" ), QVariant::LongLong, 1, 20 );
  if ( types.contains( QLatin1String( "Real" ) ) )
    mNativeTypes << NativeType( tr( "Decimal number (real)" ), QStringLiteral( "Real" ), QVariant::Double, 1, 32, 0, 15 );
  if ( types.contains( QLatin1String( "String" ) ) )
    mNativeTypes << NativeType( tr( "Text (string)" ), QStringLiteral( "String" ), QVariant::String, 1, 255 );
  if ( types.contains( QLatin1String( "Date" ) ) )
    mNativeTypes << NativeType( tr( "Date" ), QStringLiteral( "Date" ), QVariant::Date );
  if ( types.contains( QLatin1String( "Time" ) ) )
    mNativeTypes << NativeType( tr( "Time" ), QStringLiteral( "Time" ), QVariant::Time );
  if ( types.contains( QLatin1String( "DateTime" ) ) )
    mNativeTypes << NativeType( tr( "Date & Time" ), QStringLiteral( "DateTime" ), QVariant::DateTime );
  if ( types.contains( QLatin1String( "Binary" ) ) )
    mNativeTypes << NativeType( tr( "Binary object (BLOB)" ), QStringLiteral( "Binary" ), QVariant::ByteArray );
  if ( subTypes.contains( QLatin1String( "Boolean" ) ) )
    mNativeTypes << NativeType( tr( "Boolean" ), QStringLiteral( "Boolean" ), QVariant::Bool );
}

void SkrOgrProvider::computeCapabilities()
{
  mCapabilities = NoCapabilities;
  if ( !mLayer )
    return;

  mCapabilities |= SelectAtId | SelectGeometryAtId | SaveAsShapefile;
  mCapabilities |= OGR_L_TestCapability( mLayer, OLCRandomRead ) ? RandomSelectGeometryAtId : SequentialSelectGeometryAtId;

  if ( mUpdateMode || mCanUpdate )
  {
    // read-only, what the driver can change in a file it updates; exactly, once open for update
    if ( !mUpdateMode || OGR_L_TestCapability( mLayer, OLCSequentialWrite ) )
      mCapabilities |= AddFeatures;
    if ( !mUpdateMode || OGR_L_TestCapability( mLayer, OLCDeleteFeature ) )
      mCapabilities |= DeleteFeatures;
    if ( !mUpdateMode || OGR_L_TestCapability( mLayer, OLCRandomWrite ) )
      mCapabilities |= ChangeAttributeValues | ChangeGeometries;
    if ( !mUpdateMode || OGR_L_TestCapability( mLayer, OLCCreateField ) )
      mCapabilities |= AddAttributes;
    if ( !mUpdateMode || OGR_L_TestCapability( mLayer, OLCDeleteField ) )
      mCapabilities |= DeleteAttributes;

    const QString driver = driverName();
    if ( mGeomType != Skerry::WKBNoGeometry && ( mShapefile || driver == QLatin1String( "GPKG" ) ) )
      mCapabilities |= CreateSpatialIndex;
    if ( mShapefile || driver == QLatin1String( "GPKG" ) || driver == QLatin1String( "SQLite" ) )
      mCapabilities |= CreateAttributeIndex;
  }

  if ( mShapefile || !mStringsAsUtf8 )
    mCapabilities |= SetEncoding;
}

void SkrOgrProvider::readCrs()
{
  mCrs = SkrCoordinateReferenceSystem();
  if ( !mLayer )
    return;

  SkrOgrUtils::ErrorCapture capture;
  auto fromSrs = [this]( OGRSpatialReferenceH srs )
  {
    char *wkt = nullptr;
    if ( OSRExportToWkt( srs, &wkt ) == OGRERR_NONE && wkt && mCrs.createFromWkt( QString::fromUtf8( wkt ) ) )
    {
      CPLFree( wkt );
      return true;
    }
    CPLFree( wkt );
    wkt = nullptr;
    const char *options[] = { "FORMAT=WKT2_2019", nullptr };
    const bool ok = OSRExportToWktEx( srs, &wkt, options ) == OGRERR_NONE && wkt && mCrs.createFromWkt( QString::fromUtf8( wkt ) );
    CPLFree( wkt );
    return ok;
  };

  if ( OGRSpatialReferenceH srs = OGR_L_GetSpatialRef( mLayer ) )
  {
    if ( fromSrs( srs ) )
      return;
  }

  // a .prj beside the file, for drivers that do not read one themselves: read as a sidecar
  // of the source (in its place, a regular file, bounded), whatever the file is
  const QFileInfo info( mFilePath );
  if ( !info.isFile() )
    return;
  QString prj = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName() + QStringLiteral( ".prj" );
  if ( !QFileInfo::exists( prj ) )
    prj = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName() + QStringLiteral( ".PRJ" );
  if ( !QFileInfo::exists( prj ) )
    return;

  QByteArray text;
  QString error;
  if ( !SkrLocalFile::readSidecar( prj, text, &error, MAX_PRJ_SIZE ) )
  {
    SkrMessageLog::logMessage( tr( "The coordinate reference system of %1 is not read: %2" ).arg( mFilePath, error ), QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
    return;
  }
  // as OGR reads a .prj: its lines, in the forms it knows
  char **lines = CSLTokenizeStringComplex( text.constData(), "\r\n", FALSE, FALSE );
  if ( lines )
  {
    OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
    if ( OSRImportFromESRI( srs, lines ) == OGRERR_NONE )
      fromSrs( srs );
    OSRDestroySpatialReference( srs );
    CSLDestroy( lines );
  }
  if ( !mCrs.isValid() )
    mCrs.createFromUserInput( QString::fromUtf8( text ).trimmed() );
}

//
// Information
//

bool SkrOgrProvider::isValid()
{
  return mValid;
}

QString SkrOgrProvider::name()
{
  return QStringLiteral( "ogr" );
}

QString SkrOgrProvider::description()
{
  return providerDescription();
}

QString SkrOgrProvider::providerDescription()
{
  return QObject::tr( "OGR data provider (compiled against GDAL/OGR library version %1, running against GDAL/OGR library version %2)" )
         .arg( QStringLiteral( GDAL_RELEASE_NAME ), QString::fromUtf8( GDALVersionInfo( "RELEASE_NAME" ) ) );
}

QString SkrOgrProvider::storageType() const
{
  return driverName();
}

QString SkrOgrProvider::driverName() const
{
  return mDriver ? QString::fromUtf8( GDALGetDriverShortName( mDriver ) ) : QString();
}

QString SkrOgrProvider::layerName() const
{
  return mLayer ? decoded( OGR_L_GetName( mLayer ) ) : QString();
}

QString SkrOgrProvider::fileVectorFilters() const
{
  static const QString sFilters = SkrOgrUtils::fileVectorFilters();
  return sFilters;
}

QDateTime SkrOgrProvider::dataTimestamp() const
{
  const QFileInfo info( mFilePath );
  if ( !info.exists() )
    return QDateTime();
  QDateTime stamp = info.lastModified();
  if ( mShapefile && info.isFile() )
  {
    const QFileInfo dbf( info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName() + QStringLiteral( ".dbf" ) );
    if ( dbf.exists() && dbf.lastModified() > stamp )
      stamp = dbf.lastModified();
  }
  return stamp;
}

QString SkrOgrProvider::dataComment() const
{
  const auto confined = confine();
  if ( !mLayer )
    return QString();
  return decoded( GDALGetMetadataItem( reinterpret_cast<GDALMajorObjectH>( mLayer ), "DESCRIPTION", nullptr ) );
}

SkrCoordinateReferenceSystem SkrOgrProvider::crs()
{
  return mCrs;
}

Skerry::WkbType SkrOgrProvider::geometryType()
{
  return mGeomType;
}

bool SkrOgrProvider::hasM()
{
  return mHasM;
}

uint SkrOgrProvider::fieldCount()
{
  return static_cast<uint>( mAttributeFields.size() );
}

const SkrFieldMap &SkrOgrProvider::fields()
{
  return mAttributeFields;
}

int SkrOgrProvider::capabilities() const
{
  return mCapabilities;
}

bool SkrOgrProvider::driverUpdatesFiles( GDALDriverH driver )
{
  // drivers that change a file in place once it is opened for update
  static const char *const sDrivers[] = { "ESRI Shapefile", "GPKG", "SQLite", "MapInfo File", "CSV", "GeoJSON",
                                          "OpenFileGDB", "ODS", "XLSX"
                                        };
  if ( !driver )
    return false;
  const char *name = GDALGetDriverShortName( driver );
  for ( const char *candidate : sDrivers )
  {
    if ( qstrcmp( name, candidate ) == 0 )
      return true;
  }
  return false;
}

bool SkrOgrProvider::makeWritable()
{
  const auto confined = confine();
  if ( mUpdateMode )
    return true;
  // a source that could not be opened again since it was read (another program held it
  // locked) is read again first
  reopenLost();
  if ( !mCanUpdate || !mDataset )
  {
    reportError( mDataset ? tr( "%1 cannot be opened for writing (driver %2)." ).arg( mFilePath, driverName() )
                 : tr( "%1 cannot be written: it could not be opened again since the layer read it." ).arg( mFilePath ) );
    return false;
  }
  close();
  mOpenForUpdate = true;
  mValid = open();
  QString other;
  if ( mValid && mUpdateMode && !mLayer )
    other = tr( "%1 no longer has the layer the layer read" ).arg( mFilePath );
  else if ( mValid && mUpdateMode && !sameLayoutAsRead() )
    other = tr( "%1 no longer has the fields or the geometry type the layer read: it is another data set now" ).arg( mFilePath );
  if ( mValid && mUpdateMode && other.isEmpty() )
    return true;

  // back to reading, as it was
  const QStringList errors = this->errors();
  mOpenForUpdate = false;
  close();
  mValid = open();
  if ( !other.isEmpty() )
    reportError( tr( "%1: nothing was written. Reload the layer to edit the data as it is now." ).arg( other ) );
  else
    reportError( tr( "%1 could not be opened for writing: %2" ).arg( mFilePath, errors.isEmpty() ? tr( "the driver refused" ) : errors.last() ) );
  return false;
}

bool SkrOgrProvider::sameLayoutAsRead() const
{
  if ( !mLayoutRead )
    return true;
  if ( mTypeRead != mGeomType || mFieldsRead.size() != mAttributeFields.size() )
    return false;
  for ( auto it = mFieldsRead.constBegin(); it != mFieldsRead.constEnd(); ++it )
  {
    const auto now = mAttributeFields.constFind( it.key() );
    if ( now == mAttributeFields.constEnd() || now->name() != it->name() || now->type() != it->type() )
      return false;
  }
  return true;
}

bool SkrOgrProvider::reopenLost()
{
  if ( mDataset || !mOpened || mInCommit )
    return mDataset != nullptr;
  // the files as they are now must still be those the layer read (SkrHeldFiles): the hold stays
  mValid = open();
  return mValid;
}

bool SkrOgrProvider::ensureWritable()
{
  bool writable = mUpdateMode || ( ( mCanUpdate || !mDataset ) && makeWritable() );
  // Another provider of the file wrote to it since this one opened it: what the driver keeps
  // of the file (a shapefile's count of records) is stale, and a record added now would land
  // on one the other added. The file is opened anew first (within a commit, it was before).
  bool stale = false;
  if ( writable && !mInCommit && !mFileKey.isEmpty() && mKeepsFileState )
  {
    QMutexLocker locker( &fileUsesMutex() );
    stale = fileUses().value( mFileKey ).generation != mFileGeneration;
  }
  if ( stale )
    writable = reopen() && mUpdateMode;
  // a feature read to be written back must come whole (reopening rewinds, skipping them again)
  readGeometries();
  return writable;
}

QStringList SkrOgrProvider::subLayers() const
{
  const auto confined = confine();
  QStringList list;
  if ( !mDataset )
    return list;
  SkrOgrUtils::ErrorCapture capture;
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  const int count = GDALDatasetGetLayerCount( mDataset );
  for ( int i = 0; i < count; ++i )
  {
    OGRLayerH layer = GDALDatasetGetLayer( mDataset, i );
    const QString name = layer == mLayer ? layerName()
                         : ( OGR_L_TestCapability( layer, OLCStringsAsUTF8 ) ? QString::fromUtf8( OGR_L_GetName( layer ) ) : decoded( OGR_L_GetName( layer ) ) );
    // a source whose reads were cut short (mLayer stands in for its layer) is not read to count either
    const qlonglong features = layer == mLayer ? static_cast<qlonglong>( mFeatureCount )
                               : !mReadCutShort.isEmpty() ? -1 : static_cast<qlonglong>( OGR_L_GetFeatureCount( layer, TRUE ) );
    const QString geometry = QString::fromUtf8( OGRGeometryTypeToName( OGR_L_GetGeomType( layer ) ) );
    list << QStringLiteral( "%1:%2:%3:%4" ).arg( i ).arg( name ).arg( features ).arg( geometry );
  }
  return list;
}

//
// Encoding
//

QString SkrOgrProvider::decoded( const char *text ) const
{
  if ( !text )
    return QString();
  if ( mStringsAsUtf8 || !mEncoding )
    return QString::fromUtf8( text );
  return mEncoding->toUnicode( text );
}

QByteArray SkrOgrProvider::encoded( const QString &text ) const
{
  if ( mStringsAsUtf8 || !mEncoding )
    return text.toUtf8();
  return mEncoding->fromUnicode( text );
}

void SkrOgrProvider::setEncoding( const QString &e )
{
  const auto confined = confine();
  SkrVectorDataProvider::setEncoding( e );
  if ( !mDataset )
    return;

  if ( mShapefile )
  {
    // GDAL decodes shapefiles itself: reopen with the encoding to read, or let the
    // file's own declaration (.cpg, header) decide for "System"
    QString wanted;
    if ( !SkrOgrConversions::isSystemEncoding( e ) )
    {
      wanted = SkrOgrConversions::iconvName( mEncoding );
      if ( wanted.isEmpty() )
      {
        reportError( tr( "The encoding %1 is not available for shapefiles." ).arg( e ) );
        return;
      }
    }
    if ( wanted == mShapeEncoding )
    {
      syncEncoding();
      return;
    }
    mShapeEncoding = wanted;
    // reopened: feature ids stay (records marked deleted are packed only when the last provider of the file goes)
    close();
    mValid = open();
    // the names of the fields read through the encoding are those the layer reads
    noteLayoutRead();
    emit dataChanged();
  }
  else if ( !mStringsAsUtf8 )
  {
    // field names are read through the encoding
    loadFields();
    noteLayoutRead();
    emit dataChanged();
  }
  else
  {
    syncEncoding();
  }
}

//
// Subset
//

bool SkrOgrProvider::supportsSubsetString()
{
  return true;
}

QString SkrOgrProvider::subsetString()
{
  return mSubsetString;
}

bool SkrOgrProvider::setSubsetString( QString subset, bool updateFeatureCount )
{
  const auto confined = confine();
  if ( !mLayer )
  {
    if ( subset.trimmed().isEmpty() )
      return true;
    reportError( tr( "Cannot set a subset string: the data source has no layer." ) );
    return false;
  }

  const bool clearing = subset.trimmed().isEmpty();
  const QByteArray filter = encoded( subset );
  // another filter gets a read of its own; the old one, should it stay, stays as it was
  const bool outOfTime = mReadBudget.exhausted();
  mReadBudget.setExhausted( false );
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture;
  const OGRErr err = OGR_L_SetAttributeFilter( mLayer, clearing ? nullptr : filter.constData() );
  bool ok = err == OGRERR_NONE && !capture.hasFailure();
  if ( ok && !clearing )
  {
    // SQL databases take any filter here and fail only when reading: read once to know
    resetReading();
    if ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
      OGR_F_Destroy( f );
    ok = !capture.hasFailure();
    if ( !ok )
      OGR_L_GetFeatureCount( mLayer, TRUE ); // its failure names the cause (e.g. the unknown column)
  }

  if ( !ok )
  {
    QString reason = capture.message();
    if ( mReadBudget.exhausted() )
      reason = tr( "it took longer than the time limit of a read (%1 s)" ).arg( mReadBudget.limit() / 1000.0 );
    else if ( reason.isEmpty() )
      reason = tr( "OGR error %1" ).arg( err );
    reportError( tr( "The subset string %1 was rejected: %2" ).arg( subset, reason ) );
    SkrOgrUtils::ErrorCapture quiet;
    const QByteArray old = encoded( mSubsetString );
    OGR_L_SetAttributeFilter( mLayer, mSubsetString.isEmpty() ? nullptr : old.constData() );
    restoreLayerState();
    // the time the refused filter took is no reason to stop the filter that stays
    mReadBudget.setExhausted( outOfTime );
    return false;
  }

  mSubsetString = clearing ? QString() : subset;
  mOutOfTimeReported = false;
  mExtentValid = false;
  if ( updateFeatureCount )
  {
    this->updateFeatureCount();
    computeExtent();
  }
  restoreLayerState();
  return true;
}

//
// Counting and extent
//

long SkrOgrProvider::featureCount()
{
  return mFeatureCount;
}

long SkrOgrProvider::updateFeatureCount()
{
  const auto confined = confine();
  if ( !mLayer )
  {
    mFeatureCount = 0;
    return 0;
  }

  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture;
  if ( !mAttributeFilter.isEmpty() )
    applyOgrFilter( false );
  OGR_L_SetSpatialFilter( mLayer, nullptr );
  GIntBig count = 0;
  if ( mShapefile && shapesDeleted() && mSubsetString.isEmpty() )
  {
    // OGR counts records marked deleted until the file is packed
    resetReading();
    while ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
    {
      ++count;
      OGR_F_Destroy( f );
    }
  }
  else
  {
    count = OGR_L_GetFeatureCount( mLayer, TRUE );
  }
  if ( count < 0 )
  {
    count = 0;
    if ( capture.hasFailure() && !reportOutOfTime() )
      reportError( tr( "Counting the features failed: %1" ).arg( capture.message() ) );
  }
  mFeatureCount = static_cast<long>( count );
  if ( !mAttributeFilter.isEmpty() )
    applyOgrFilter( true );
  applySpatialFilter();
  resetReading();
  return mFeatureCount;
}

SkrRectangle SkrOgrProvider::extent()
{
  const auto confined = confine();
  if ( !mExtentValid )
    computeExtent();
  return mExtent;
}

void SkrOgrProvider::updateExtents()
{
  mExtentValid = false;
}

void SkrOgrProvider::computeExtent()
{
  mExtent = SkrRectangle();
  mExtentValid = true;
  if ( !mLayer || mGeomType == Skerry::WKBNoGeometry )
    return;

  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture;
  ignoreGeometry( false ); // the reading restarts below
  if ( !mAttributeFilter.isEmpty() )
    applyOgrFilter( false );
  OGR_L_SetSpatialFilter( mLayer, nullptr );
  OGREnvelope env;
  bool found = false;
  if ( mSubsetString.isEmpty() && !( mShapefile && shapesDeleted() ) )
  {
    found = OGR_L_GetExtent( mLayer, &env, TRUE ) == OGRERR_NONE;
  }
  else
  {
    // OGR's extent ignores the attribute filter and records marked deleted: measure the features
    resetReading();
    while ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
    {
      OGRGeometryH g = OGR_F_GetGeometryRef( f );
      if ( g && !OGR_G_IsEmpty( g ) )
      {
        OGREnvelope fe;
        OGR_G_GetEnvelope( g, &fe );
        if ( !found )
        {
          env = fe;
          found = true;
        }
        else
        {
          env.MinX = std::min( env.MinX, fe.MinX );
          env.MinY = std::min( env.MinY, fe.MinY );
          env.MaxX = std::max( env.MaxX, fe.MaxX );
          env.MaxY = std::max( env.MaxY, fe.MaxY );
        }
      }
      OGR_F_Destroy( f );
    }
  }
  if ( found )
    mExtent.set( env.MinX, env.MinY, env.MaxX, env.MaxY );
  reportOutOfTime();
  if ( !mAttributeFilter.isEmpty() )
    applyOgrFilter( true );
  applySpatialFilter();
  resetReading();
}

//
// Reading
//

void SkrOgrProvider::applySpatialFilter()
{
  if ( !mLayer )
    return;
  // A rectangle around all of the layer filters nothing out: OGR's filter (a query of the
  // spatial index, a test of every feature) would only cost. readAhead() tests the features
  // against the rectangle in every case, so a stale extent costs time, never a wrong answer.
  const bool coversLayer = mExtentValid && !mExtent.isEmpty() && mSelectRect.contains( mExtent );
  if ( mHasRectFilter && !mFetchFeaturesWithoutGeom && !coversLayer )
    OGR_L_SetSpatialFilterRect( mLayer, mSelectRect.xMinimum(), mSelectRect.yMinimum(), mSelectRect.xMaximum(), mSelectRect.yMaximum() );
  else
    OGR_L_SetSpatialFilter( mLayer, nullptr );
}

void SkrOgrProvider::restoreLayerState()
{
  if ( !mLayer )
    return;
  SkrOgrUtils::ErrorCapture quiet;
  applyOgrFilter( true );
  applySpatialFilter();
  resetReading();
}

QString SkrOgrProvider::ogrFilter( bool withRequestFilter ) const
{
  if ( !withRequestFilter || mAttributeFilter.isEmpty() )
    return mSubsetString;
  if ( mSubsetString.isEmpty() )
    return mAttributeFilter;
  return QStringLiteral( "(%1) AND (%2)" ).arg( mSubsetString, mAttributeFilter );
}

bool SkrOgrProvider::applyOgrFilter( bool withRequestFilter )
{
  if ( !mLayer )
    return false;
  const QString filter = ogrFilter( withRequestFilter );
  const QByteArray bytes = encoded( filter );
  return OGR_L_SetAttributeFilter( mLayer, filter.isEmpty() ? nullptr : bytes.constData() ) == OGRERR_NONE;
}

bool SkrOgrProvider::setAttributeFilter( const QString &filter )
{
  const auto confined = confine();
  const QString trimmed = filter.trimmed();
  if ( trimmed == mAttributeFilter )
    return true;
  if ( !mLayer )
    return trimmed.isEmpty();

  const QString previous = mAttributeFilter;
  mAttributeFilter = trimmed;
  bool ok = true;
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  {
    // a refused filter is the caller's cue to filter by itself: no message
    SkrOgrUtils::ErrorCapture quiet;
    ok = applyOgrFilter( true ) && !quiet.hasFailure();
    if ( ok && !trimmed.isEmpty() )
    {
      // SQL databases take any filter here and fail only when reading: read once to know
      OGR_L_ResetReading( mLayer );
      if ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
        OGR_F_Destroy( f );
      ok = !quiet.hasFailure();
    }
    if ( !ok )
    {
      mAttributeFilter = previous;
      applyOgrFilter( true );
    }
  }
  applySpatialFilter();
  resetReading();
  return ok;
}

void SkrOgrProvider::select( SkrAttributeList fetchAttributes, SkrRectangle rect, bool fetchGeometry, bool useIntersect )
{
  selectionStarted();
  mCurvesLinearized = 0;
  mEmptiesRead = 0;
  mMixedRead = 0;
  const auto confined = confine();
  refreshIfWrittenElsewhere();
  // a source that could not be opened again (another program held it locked) is read again,
  // a few seconds after the last try at most (each may wait for the lock that long)
  if ( !mDataset && mOpened && ( !mLostRetry.isValid() || mLostRetry.elapsed() >= LOST_RETRY_MS ) )
  {
    reopenLost();
    mLostRetry.start();
  }
  mFetchAttributes = fetchAttributes;
  mFetchReaders = fieldReaders( mLayer ? OGR_L_GetLayerDefn( mLayer ) : nullptr, mFetchAttributes );
  mFetchGeom = fetchGeometry;
  mUseIntersect = useIntersect;

  rect.normalize();
  mSelectRect = rect;
  mHasRectFilter = !rect.isEmpty() && rect.isFinite();

  if ( mSelectGeometry )
  {
    OGR_G_DestroyGeometry( mSelectGeometry );
    mSelectGeometry = nullptr;
  }
  if ( mHasRectFilter )
  {
    OGRGeometryH ring = OGR_G_CreateGeometry( wkbLinearRing );
    OGR_G_AddPoint_2D( ring, rect.xMinimum(), rect.yMinimum() );
    OGR_G_AddPoint_2D( ring, rect.xMaximum(), rect.yMinimum() );
    OGR_G_AddPoint_2D( ring, rect.xMaximum(), rect.yMaximum() );
    OGR_G_AddPoint_2D( ring, rect.xMinimum(), rect.yMaximum() );
    OGR_G_AddPoint_2D( ring, rect.xMinimum(), rect.yMinimum() );
    mSelectGeometry = OGR_G_CreateGeometry( wkbPolygon );
    OGR_G_AddGeometryDirectly( mSelectGeometry, ring );
  }

  if ( !mLayer )
    return;
  // each read of a source that is not read says why
  if ( !mReadCutShort.isEmpty() )
    reportError( mReadCutShort );
  // the selection and the features read from it are one read
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  mCutShortTold = false;
  applySpatialFilter();
  resetReading();
}

void SkrOgrProvider::rewind()
{
  const auto confined = confine();
  if ( mLayer )
    resetReading();
}

void SkrOgrProvider::resetReading()
{
  dropReadAhead();
  ++mResets;
  // the reading restarts anyway: the moment to change what OGR skips
  ignoreGeometry( !mFetchGeom && !mHasRectFilter && mGeomType != Skerry::WKBNoGeometry );
  OGR_L_ResetReading( mLayer );
  mReadPosition = 0;
  mReadEnded = false;
  mReadMoved = false;
}

bool SkrOgrProvider::randomReadKeepsReading() const
{
  // Drivers whose reads by id run apart from the sequential reading (a statement of their
  // own, a read at the record's offset): shapefiles, and GeoPackage tables with a key
  // (without one, OGR looks the feature up by reading the layer through). The others share
  // one cursor between both (MapInfo's drivers, SQLite's tables, a GeoJSON file read as a
  // stream, OGR's generic read by id that reads the layer through from its start).
  if ( !mLayer || !OGR_L_TestCapability( mLayer, OLCRandomRead ) )
    return false;
  const QString driver = driverName();
  return driver == QLatin1String( SHAPEFILE_DRIVER ) || driver == QLatin1String( "GPKG" );
}

OGRFeatureH SkrOgrProvider::readById( GIntBig id )
{
  OGRFeatureH f = OGR_L_GetFeature( mLayer, id );
  if ( mRandomReadKeepsReading )
    return f;
  // the read went through the cursor of the sequential reading: that is put back where it
  // was before it goes on (readAhead())
  if ( !mReadEnded )
    mReadMoved = true;
  if ( !f )
  {
    // a driver that reads by id from where its cursor is may fail there (MapInfo's
    // interchange files once read to their end) although the feature exists
    OGR_L_ResetReading( mLayer );
    f = OGR_L_GetFeature( mLayer, id );
  }
  return f;
}

void SkrOgrProvider::resumeReading()
{
  mReadMoved = false;
  OGR_L_ResetReading( mLayer );
  if ( mReadPosition <= 0 )
    return;
  if ( OGR_L_TestCapability( mLayer, OLCFastSetNextByIndex ) && OGR_L_SetNextByIndex( mLayer, mReadPosition ) == OGRERR_NONE )
    return;
  // read up to where the reading was: through OGR's filters, as the reading did
  OGR_L_ResetReading( mLayer );
  for ( GIntBig i = 0; i < mReadPosition; ++i )
  {
    OGRFeatureH f = OGR_L_GetNextFeature( mLayer );
    if ( !f )
    {
      // the layer holds fewer features than were read (changed meanwhile): the reading is at its end
      mReadEnded = true;
      return;
    }
    OGR_F_Destroy( f );
  }
}

bool SkrOgrProvider::geometryIgnored() const
{
  // as the provider asked: a layer of a driver that edits through a copy of its features
  // (CSV's) passes the list on without marking its own definition
  return mLayer && mGeometrySkipped;
}

void SkrOgrProvider::ignoreGeometry( bool ignore )
{
  if ( !mLayer || ignore == geometryIgnored() )
    return;
  const char *fields[] = { "OGR_GEOMETRY", nullptr };
  OGR_L_SetIgnoredFields( mLayer, ignore ? fields : nullptr );
  mGeometrySkipped = ignore;
}

void SkrOgrProvider::readGeometries()
{
  if ( !geometryIgnored() )
    return;
  ignoreGeometry( false );
  // some drivers restart their reading on this change: it goes on where it was (see
  // readAhead()); a reading at its end stays there, OGR is not asked for more
  if ( !mReadEnded )
    mReadMoved = true;
}

void SkrOgrProvider::dropReadAhead()
{
  for ( size_t i = mReadAheadPos; i < mReadAhead.size(); ++i )
    OGR_F_Destroy( mReadAhead[i] );
  mReadAhead.clear();
  mReadAheadPos = 0;
}

QVector<GIntBig> SkrOgrProvider::takeReadAhead()
{
  QVector<GIntBig> ids;
  for ( size_t i = mReadAheadPos; i < mReadAhead.size(); ++i )
    ids << OGR_F_GetFID( mReadAhead[i] );
  dropReadAhead();
  return ids;
}

void SkrOgrProvider::rereadAhead( const QVector<GIntBig> &ids )
{
  dropReadAhead();
  if ( !mLayer )
    return;
  SkrOgrUtils::ErrorCapture quiet; // a feature gone meanwhile is simply left out
  for ( GIntBig id : ids )
  {
    if ( OGRFeatureH f = readById( id ) )
      mReadAhead.push_back( f );
  }
}

bool SkrOgrProvider::readAhead()
{
  dropReadAhead();
  // Once OGR has said there is nothing more, it is not asked again until the reading
  // restarts: a driver may then start over (MapInfo's does, reading through its spatial
  // index), and a reader that asks until it gets nothing would never end.
  if ( !mLayer || mReadEnded )
    return false;
  // The statements of a read run here, a batch at a time: the read's time budget is taken
  // per batch, and handing out the features read ahead costs it nothing.
  const ReadScope read( mReadBudget, ReadScope::ContinueRead );

  // one error capture for the whole batch; OGR's reading code stays warm across it
  SkrOgrUtils::ErrorCapture capture;
  if ( mReadMoved )
  {
    // something moved OGR's cursor since the last batch (a read by id)
    resumeReading();
    if ( mReadEnded )
      return false;
  }
  while ( mReadAhead.size() < mReadAheadSize )
  {
    OGRFeatureH f = OGR_L_GetNextFeature( mLayer );
    if ( f )
      ++mReadPosition;
    if ( capture.hasFailure() )
    {
      if ( !reportOutOfTime() )
        reportError( tr( "Reading a feature of %1 failed: %2" ).arg( mFilePath, capture.message() ) );
      capture.clear();
    }
    if ( !f )
    {
      mReadEnded = true;
      break;
    }

    if ( mHasRectFilter )
    {
      OGRGeometryH g = OGR_F_GetGeometryRef( f );
      bool keep = true;
      if ( !g || OGR_G_IsEmpty( g ) )
      {
        keep = mFetchFeaturesWithoutGeom;
      }
      else
      {
        OGREnvelope env;
        OGR_G_GetEnvelope( g, &env );
        if ( env.MaxX < mSelectRect.xMinimum() || env.MinX > mSelectRect.xMaximum() ||
             env.MaxY < mSelectRect.yMinimum() || env.MinY > mSelectRect.yMaximum() )
        {
          keep = false;
        }
        else if ( mUseIntersect )
        {
          const bool inside = env.MinX >= mSelectRect.xMinimum() && env.MaxX <= mSelectRect.xMaximum() &&
                              env.MinY >= mSelectRect.yMinimum() && env.MaxY <= mSelectRect.yMaximum();
          keep = inside || OGR_G_Intersects( g, mSelectGeometry );
        }
      }
      if ( !keep )
      {
        OGR_F_Destroy( f );
        continue;
      }
    }
    mReadAhead.push_back( f );
  }
  // the readers of the fields are those of the layer's definition as it is now (once a batch, not for every feature)
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
  if ( defn != mFetchReaders.defn || OGR_FD_GetFieldCount( defn ) != mFetchReaders.fieldCount )
    mFetchReaders = fieldReaders( defn, mFetchAttributes );
  return !mReadAhead.empty();
}

bool SkrOgrProvider::nextFeature( SkrFeature &feature )
{
  feature.setValid( false );
  if ( !mLayer )
    return false;
  if ( mReadAheadPos >= mReadAhead.size() )
  {
    // only reading a batch reaches GDAL's files; a feature read ahead is in memory already
    const auto confined = confine();
    if ( !readAhead() )
      return false;
  }

  OGRFeatureH f = mReadAhead[mReadAheadPos];
  mReadAhead[mReadAheadPos++] = nullptr;
  convertFeature( f, feature, mFetchGeom, mFetchReaders, mFetchAttributes );
  OGR_F_Destroy( f );
  return true;
}

bool SkrOgrProvider::featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry, SkrAttributeList fetchAttributes )
{
  const auto confined = confine();
  // between reads (opening the file anew would end one going on)
  if ( mReadAheadPos >= mReadAhead.size() && ( mReadPosition == 0 || mReadEnded ) )
    refreshIfWrittenElsewhere();
  if ( !mLayer )
    return false;
  if ( fetchGeometry )
    readGeometries();
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture; // a missing id is an answer, not an error
  OGRFeatureH f = readById( featureId );
  if ( !f )
    return false;
  convertFeature( f, feature, fetchGeometry, fieldReaders( OGR_F_GetDefnRef( f ), fetchAttributes ), fetchAttributes );
  OGR_F_Destroy( f );
  return true;
}

SkrOgrProvider::FieldReaders SkrOgrProvider::fieldReaders( OGRFeatureDefnH defn, const SkrAttributeList &attributes )
{
  FieldReaders readers;
  if ( !defn )
    return readers;
  readers.defn = defn;
  readers.fieldCount = OGR_FD_GetFieldCount( defn );

  QVector<int> indexes;
  indexes.reserve( attributes.size() );
  for ( int index : attributes )
  {
    if ( index >= 0 && index < readers.fieldCount )
      indexes << index;
  }
  std::sort( indexes.begin(), indexes.end() );
  indexes.erase( std::unique( indexes.begin(), indexes.end() ), indexes.end() );

  readers.fields.reserve( indexes.size() );
  for ( int index : qAsConst( indexes ) )
  {
    OGRFieldDefnH fd = OGR_FD_GetFieldDefn( defn, index );
    FieldReader reader;
    reader.index = index;
    reader.type = OGR_Fld_GetType( fd );
    reader.subType = OGR_Fld_GetSubType( fd );
    reader.variantType = SkrOgrUtils::variantType( reader.type, reader.subType );
    readers.fields << reader;
  }
  return readers;
}

SkrOgrProvider::FieldReader SkrOgrProvider::fieldReader( OGRFeatureH f, int index )
{
  FieldReader reader;
  reader.index = index;
  OGRFieldDefnH fd = OGR_F_GetFieldDefnRef( f, index );
  if ( !fd )
    return reader;
  reader.type = OGR_Fld_GetType( fd );
  reader.subType = OGR_Fld_GetSubType( fd );
  reader.variantType = SkrOgrUtils::variantType( reader.type, reader.subType );
  return reader;
}

void SkrOgrProvider::convertFeature( OGRFeatureH ogrFeature, SkrFeature &feature, bool fetchGeometry,
                                     const FieldReaders &readers, const SkrAttributeList &attributes )
{
  feature.setFeatureId( OGR_F_GetFID( ogrFeature ) );
  feature.setFields( mAttributeFields );

  bool mixedKinds = false;
  const size_t size = fetchGeometry ? SkrOgrUtils::exportWkb( OGR_F_GetGeometryRef( ogrFeature ), mWkbBuffer, &mixedKinds ) : 0;
  feature.setGeometryFromWkb( size ? mWkbBuffer.data() : nullptr, size ); // nothing: no geometry
  if ( mixedKinds )
    reportMixedCollection( feature.id() );
  // what the reading changes is counted only for a writer that asks (a draw does not pay for it)
  if ( fetchGeometry && mCountGeometryForms )
    noteGeometryForm( OGR_F_GetGeometryRef( ogrFeature ), mixedKinds );

  // the readers hold for the definition they were made from: the layer's as it is (its
  // fields changed, they are made anew: loadFields(), and for each batch read, readAhead())
  OGRFeatureDefnH defn = OGR_F_GetDefnRef( ogrFeature );
  FieldReaders own;
  const FieldReaders *use = &readers;
  if ( defn != readers.defn )
  {
    own = fieldReaders( defn, attributes );
    use = &own;
  }
  const QVector<FieldReader> &fields = use->fields;

  // a feature read before with the same fields keeps its value slots (replaced in place)
  if ( feature.attributeMap().size() != fields.size() )
    feature.clearAttributeMap();
  for ( const FieldReader &reader : fields )
    feature.addAttribute( reader.index, readField( ogrFeature, reader ) );
  if ( feature.attributeMap().size() != fields.size() )
  {
    // it held values of other fields: start afresh
    feature.clearAttributeMap();
    for ( const FieldReader &reader : fields )
      feature.addAttribute( reader.index, readField( ogrFeature, reader ) );
  }
  feature.setValid( true );
  feature.clean();
}

QVariant SkrOgrProvider::fieldValue( OGRFeatureH f, int index ) const
{
  if ( index < 0 || index >= OGR_F_GetFieldCount( f ) )
    return QVariant();
  return readField( f, fieldReader( f, index ) );
}

QVariant SkrOgrProvider::readField( OGRFeatureH f, const FieldReader &reader ) const
{
  const int index = reader.index;
  // the raw value, read as its field type says (the index is one of the feature's fields)
  const OGRField *raw = OGR_F_GetRawFieldRef( f, index );
  if ( !raw || isUnsetOrNull( raw ) )
    return QVariant( reader.variantType );

  switch ( reader.type )
  {
    case OFTInteger:
      if ( reader.subType == OFSTBoolean )
        return QVariant( raw->Integer != 0 );
      return QVariant( raw->Integer );
    case OFTInteger64:
      return QVariant( static_cast<qlonglong>( raw->Integer64 ) );
    case OFTReal:
      return QVariant( raw->Real );
    case OFTString:
      return decoded( raw->String );
    case OFTDate:
    case OFTTime:
    case OFTDateTime:
      return SkrOgrConversions::dateTimeValue( f, index, reader.type, reader.variantType );
    case OFTBinary:
      return QByteArray( reinterpret_cast<const char *>( raw->Binary.paData ), raw->Binary.nCount );
    default:
      // lists: OGR's text form of them
      return decoded( OGR_F_GetFieldAsString( f, index ) );
  }
}

SkrValueConversion::Storage SkrOgrProvider::valueStorage( int index )
{
  SkrValueConversion::Storage storage = SkrOgrConversions::storageForDriver( driverName() );
  if ( mStringsAsUtf8 )
    storage.recoding = shapeWriteEncoding();
  else
    storage.codec = mEncoding;
  if ( mLayer && index >= 0 )
  {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
    storage.wholeOf16Bits = index < OGR_FD_GetFieldCount( defn ) && OGR_Fld_GetSubType( OGR_FD_GetFieldDefn( defn, index ) ) == OFSTInt16;
  }
  return storage;
}

bool SkrOgrProvider::encodingWrites( const QString &what )
{
  // a record is written whole: its texts go through the encoding even when only a number
  // changes, so an encoding that cannot write the format writes nothing
  QString reason;
  if ( SkrValueConversion::encodingWrites( valueStorage( -1 ), &reason ) )
    return true;
  reportError( tr( "%1 of %2: %3." ).arg( what, mFilePath, reason ) );
  return false;
}

QString SkrOgrProvider::shapeWriteEncoding() const
{
  if ( !mShapefile || !mLayer || !mStringsAsUtf8 )
    return QString();
  if ( !mShapeEncoding.isEmpty() )
    return mShapeEncoding;
  const char *source = GDALGetMetadataItem( reinterpret_cast<GDALMajorObjectH>( mLayer ), "SOURCE_ENCODING", "SHAPEFILE" );
  const QString name = QString::fromUtf8( source ? source : "" );
  // GDAL writes UTF-8 as it is
  return name.compare( QLatin1String( "UTF-8" ), Qt::CaseInsensitive ) == 0 ? QString() : name;
}

bool SkrOgrProvider::convertValues( SkrFeatureId fid, const SkrAttributeMap &attributes, SkrAttributeMap &converted, const QString &failure )
{
  QString error;
  if ( SkrVectorDataProvider::convertValues( fid, attributes, converted, error ) )
    return true;
  reportError( failure.arg( error ) );
  return false;
}

bool SkrOgrProvider::writtenAsGiven( OGRFeatureH written, QString &difference )
{
  SkrOgrUtils::ErrorCapture capture;
  OGRFeatureH back = OGR_L_GetFeature( mLayer, OGR_F_GetFID( written ) );
  if ( !back )
  {
    difference = tr( "the feature cannot be read back" );
    return false;
  }
  bool same = true;
  const int count = std::min( OGR_F_GetFieldCount( written ), OGR_F_GetFieldCount( back ) );
  for ( int i = 0; same && i < count; ++i )
  {
    const QVariant given = fieldValue( written, i );
    const QVariant stored = fieldValue( back, i );
    // as the format keeps it (a shapefile's empty text is NULL): only a value it altered is at fault
    if ( !SkrWriteVerifier::sameByFormat( driverName(), given, stored ) )
    {
      QString givenText;
      QString storedText;
      SkrValueConversion::toText( given, givenText );
      SkrValueConversion::toText( stored, storedText );
      difference = tr( "field %1 holds %2 instead of %3" )
                   .arg( mAttributeFields.value( i ).name(), stored.isNull() ? QStringLiteral( "NULL" ) : storedText, given.isNull() ? QStringLiteral( "NULL" ) : givenText );
      same = false;
    }
  }
  OGR_F_Destroy( back );
  return same;
}

void SkrOgrProvider::setFieldValue( OGRFeatureH f, int index, const QVariant &value )
{
  SkrOgrConversions::setFieldValue( f, index, value, mStringsAsUtf8 ? nullptr : mEncoding );
}

OGRGeometryH SkrOgrProvider::toOgrGeometry( const SkrGeometry *geometry, bool &ok ) const
{
  ok = true;
  if ( !geometry || !geometry->asWkb() || geometry->wkbSize() == 0 )
    return nullptr;

  OGRGeometryH geom = nullptr;
  if ( OGR_G_CreateFromWkbEx( geometry->asWkb(), nullptr, &geom, geometry->wkbSize() ) != OGRERR_NONE || !geom )
  {
    ok = false;
    return nullptr;
  }

  // a single part where the layer holds multi-part geometries becomes a one-part collection
  const OGRwkbGeometryType layerType = mLayer ? OGR_L_GetGeomType( mLayer ) : wkbUnknown;
  const OGRwkbGeometryType geomType = OGR_G_GetGeometryType( geom );
  if ( wkbFlatten( layerType ) != wkbUnknown && OGR_GT_GetCollection( wkbFlatten( geomType ) ) == wkbFlatten( layerType ) )
  {
    OGRwkbGeometryType multi = OGR_GT_GetCollection( geomType );
    if ( OGRGeometryH forced = OGR_G_ForceTo( OGR_G_Clone( geom ), multi, nullptr ) )
    {
      OGR_G_DestroyGeometry( geom );
      geom = forced;
    }
  }
  if ( OGR_GT_HasZ( layerType ) && !OGR_GT_HasZ( geomType ) && !mShapefile )
    OGR_G_Set3D( geom, TRUE );
  // the measures a layer holds: a geometry without them gets m 0, and a layer of a known type
  // without them gets none (GEOS-made and digitised geometries may have either)
  if ( wkbFlatten( layerType ) != wkbUnknown && !mShapefile && OGR_GT_HasM( layerType ) != OGR_GT_HasM( geomType ) )
    OGR_G_SetMeasured( geom, OGR_GT_HasM( layerType ) ? TRUE : FALSE );
  return geom;
}

//
// Statistics
//

bool SkrOgrProvider::queryValues( int index, const QString &selectExpression, bool distinct, int limit, QList<QVariant> &values )
{
  values.clear();
  if ( !mLayer || !mAttributeFields.contains( index ) )
    return false;

  QString sql = QStringLiteral( "SELECT %1%2 FROM %3" )
                .arg( distinct ? QStringLiteral( "DISTINCT " ) : QString(), selectExpression, SkrOgrUtils::quotedIdentifier( layerName() ) );
  if ( !mSubsetString.isEmpty() )
    sql += QStringLiteral( " WHERE (%1)" ).arg( mSubsetString );

  const QVariant::Type target = mAttributeFields.value( index ).type();
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrOgrUtils::ErrorCapture capture;
  // The query covers the whole layer: a spatial filter left by the last feature request
  // would make OGR's SQL find nothing.
  OGR_L_SetSpatialFilter( mLayer, nullptr );
  OGR_L_ResetReading( mLayer );
  OGRLayerH result = GDALDatasetExecuteSQL( mDataset, encoded( sql ).constData(), nullptr, nullptr );
  bool ok = result != nullptr;
  if ( result )
  {
    while ( limit < 0 || values.size() < limit )
    {
      OGRFeatureH f = OGR_L_GetNextFeature( result );
      if ( !f )
        break;
      QVariant v = fieldValue( f, 0 );
      if ( v.type() != target )
      {
        if ( v.isNull() )
          v = QVariant( target );
        else
        {
          QVariant converted = v;
          if ( converted.convert( static_cast<int>( target ) ) )
            v = converted;
        }
      }
      values << v;
      OGR_F_Destroy( f );
    }
    GDALDatasetReleaseResultSet( mDataset, result );
  }
  ok = ok && !capture.hasFailure();
  // OGR's own SQL works on the layer itself and clears its filters
  restoreLayerState();
  if ( !ok )
    values.clear();
  return ok;
}

QVariant SkrOgrProvider::minimumValue( int index )
{
  const auto confined = confine();
  return aggregateValue( index, QStringLiteral( "MIN" ) );
}

QVariant SkrOgrProvider::maximumValue( int index )
{
  const auto confined = confine();
  return aggregateValue( index, QStringLiteral( "MAX" ) );
}

QVariant SkrOgrProvider::aggregateValue( int index, const QString &function )
{
  if ( !mAttributeFields.contains( index ) )
    return QVariant();
  const QVariant::Type type = mAttributeFields.value( index ).type();
  const bool numeric = type == QVariant::Int || type == QVariant::LongLong || type == QVariant::Double;
  if ( numeric || hasNativeSql( driverName() ) )
  {
    QList<QVariant> values;
    const QString expression = QStringLiteral( "%1(%2)" ).arg( function, SkrOgrUtils::quotedIdentifier( mAttributeFields.value( index ).name() ) );
    if ( queryValues( index, expression, false, 1, values ) )
      return values.isEmpty() || values.first().isNull() ? QVariant() : values.first();
  }
  return function == QLatin1String( "MIN" ) ? SkrVectorDataProvider::minimumValue( index ) : SkrVectorDataProvider::maximumValue( index );
}

void SkrOgrProvider::uniqueValues( int index, QList<QVariant> &uniqueValues, int limit )
{
  const auto confined = confine();
  uniqueValues.clear();
  if ( limit == 0 || !mAttributeFields.contains( index ) )
    return;
  if ( queryValues( index, SkrOgrUtils::quotedIdentifier( mAttributeFields.value( index ).name() ), true, limit, uniqueValues ) )
    return;
  SkrVectorDataProvider::uniqueValues( index, uniqueValues, limit );
}

void SkrOgrProvider::enumValues( int index, QStringList &enumList )
{
  const auto confined = confine();
  enumList.clear();
  if ( !mLayer || !mAttributeFields.contains( index ) )
    return;
  OGRFieldDefnH fd = OGR_FD_GetFieldDefn( OGR_L_GetLayerDefn( mLayer ), index );
  const char *domainName = OGR_Fld_GetDomainName( fd );
  if ( !domainName || !*domainName )
    return;
  SkrOgrUtils::ErrorCapture capture;
  OGRFieldDomainH domain = GDALDatasetGetFieldDomain( mDataset, domainName ); // the data set's own
  if ( !domain || OGR_FldDomain_GetDomainType( domain ) != OFDT_CODED )
    return;
  for ( const OGRCodedValue *value = OGR_CodedFldDomain_GetEnumeration( domain ); value && value->pszCode; ++value )
    enumList << decoded( value->pszCode );
}

QVariant SkrOgrProvider::defaultValue( int fieldId )
{
  const auto confined = confine();
  if ( !mLayer || !mAttributeFields.contains( fieldId ) )
    return QVariant();
  OGRFieldDefnH fd = OGR_FD_GetFieldDefn( OGR_L_GetLayerDefn( mLayer ), fieldId );
  const char *text = OGR_Fld_GetDefault( fd );
  if ( !text || !*text || OGR_Fld_IsDefaultDriverSpecific( fd ) )
    return QVariant();

  QString literal = decoded( text ).trimmed();
  if ( literal.startsWith( QLatin1String( "CURRENT_" ), Qt::CaseInsensitive ) ||
       literal.compare( QLatin1String( "NULL" ), Qt::CaseInsensitive ) == 0 )
    return QVariant(); // filled in by the data source, or none
  if ( literal.size() >= 2 && literal.startsWith( QLatin1Char( '\'' ) ) && literal.endsWith( QLatin1Char( '\'' ) ) )
    literal = literal.mid( 1, literal.size() - 2 ).replace( QLatin1String( "''" ), QLatin1String( "'" ) );

  const QVariant::Type type = mAttributeFields.value( fieldId ).type();
  QVariant value( literal );
  if ( type != QVariant::String && !value.convert( static_cast<int>( type ) ) )
    return QVariant();
  return value;
}

bool SkrOgrProvider::doesStrictFeatureTypeCheck() const
{
  return false;
}

//
// Editing
//

void SkrOgrProvider::reportMixedCollection( SkrFeatureId id )
{
  // each feature once, and only the first few of a file: a file of thousands tells no more
  const int shown = 10;
  if ( mMixedCollections.contains( id ) || mMixedCollections.size() > shown )
    return;
  mMixedCollections.insert( id );
  const QString source = SkrOgrConnectionString::removePassword( mFilePath );
  SkrLogger::warning( mMixedCollections.size() <= shown
                      ? tr( "%1: feature %2 is read without geometry and not drawn: its geometry collection mixes points, lines and polygons" )
                      .arg( source ).arg( id )
                      : tr( "%1: more features are read without geometry: their geometry collections mix points, lines and polygons" ).arg( source ) );
}

void SkrOgrProvider::noteGeometryForm( OGRGeometryH geometry, bool mixedKinds )
{
  if ( !geometry )
    return;
  if ( mixedKinds )
    ++mMixedRead;
  else if ( OGR_G_IsEmpty( geometry ) )
    ++mEmptiesRead;
  else if ( OGR_GT_IsNonLinear( OGR_G_GetGeometryType( geometry ) ) || OGR_G_HasCurveGeometry( geometry, TRUE ) )
    ++mCurvesLinearized;
}

QStringList SkrOgrProvider::geometryFormsChanged() const
{
  QStringList changed;
  if ( mCurvesLinearized > 0 )
    changed << tr( "The curved geometries (circular arcs) of %1 features were read as straight segments, and written so." ).arg( mCurvesLinearized );
  if ( mEmptiesRead > 0 )
    changed << tr( "The empty geometries of %1 features were read as no geometry, and written so (NULL)." ).arg( mEmptiesRead );
  if ( mMixedRead > 0 )
    changed << tr( "The geometry collections of %1 features mix points, lines and polygons: they were read as no geometry, and written so (NULL)." ).arg( mMixedRead );
  return changed;
}

bool SkrOgrProvider::reportOutOfTime()
{
  if ( !mReadBudget.exhausted() )
    return false;
  // logged once; but each read cut short says so, so that what draws from it knows it is incomplete
  if ( !mOutOfTimeReported )
    reportError( mReadBudget.exhaustedMessage( mFilePath ) );
  else if ( !mCutShortTold )
    pushError( SkrOgrConnectionString::maskPassword( mReadBudget.exhaustedMessage( mFilePath ), mFilePath ) );
  mOutOfTimeReported = true;
  mCutShortTold = true;
  return true;
}

void SkrOgrProvider::reportError( const QString &text )
{
  // neither the source nor a driver's message may show the password of a connection
  const QString message = SkrOgrConnectionString::maskPassword( text, mFilePath );
  pushError( message );
  SkrMessageLog::logMessage( message, QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
}

bool SkrOgrProvider::beginTransaction()
{
  // within a commit of the layer, the commit's transaction (or snapshot) holds every write
  errno = 0;
  if ( mInCommit || !mDataset || !GDALDatasetTestCapability( mDataset, ODsCTransactions ) )
    return false;
  SkrOgrUtils::ErrorCapture capture;
  return GDALDatasetStartTransaction( mDataset, FALSE ) == OGRERR_NONE;
}

bool SkrOgrProvider::endTransaction( bool inTransaction, bool ok, int done, int total, const QString &what )
{
  if ( inTransaction )
  {
    SkrOgrUtils::ErrorCapture capture;
    if ( ok )
    {
      if ( GDALDatasetCommitTransaction( mDataset ) == OGRERR_NONE && !capture.hasFailure() )
        return true;
      reportError( tr( "Committing the %1 to %2 failed; nothing was written: %3" ).arg( what, mFilePath, capture.message() ) );
      GDALDatasetRollbackTransaction( mDataset );
      return false;
    }
    GDALDatasetRollbackTransaction( mDataset );
    reportError( tr( "The %1 failed; nothing was written to %2." ).arg( what, mFilePath ) );
    return false;
  }
  // within a commit of the layer, what was written is undone with the whole commit
  if ( !ok && done > 0 && !mInCommit )
  {
    reportError( tr( "The %1 failed after %2 of %3 changes were written to %4; the format cannot undo them." )
                 .arg( what ).arg( done ).arg( total ).arg( mFilePath ) );
  }
  return ok;
}

void SkrOgrProvider::reopenAfterRollback()
{
  // A driver of an SQLite database writes what it counted while the rows were written as
  // it closes (a GeoPackage's count of features, a SpatiaLite database's statistics of the
  // table): they are set from the rows with the source closed, and the source opened anew.
  const QByteArray driver = driverName().toUtf8();
  const QString table = layerName();
  const bool geoPackage = driver == "GPKG";
  close();
  if ( ( geoPackage || driver == "SQLite" ) && !table.isEmpty() )
  {
    const QByteArray path = QFile::encodeName( mFilePath );
    const SkrSourceAccess::ConfinementScope confined( mConfinement, true );
    SkrOgrUtils::ErrorCapture capture;
    const char *const drivers[] = { driver.constData(), nullptr };
    if ( GDALDatasetH dataset = GDALOpenEx( path.constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr ) )
    {
      QStringList statements;
      if ( geoPackage )
        statements << QStringLiteral( "UPDATE gpkg_ogr_contents SET feature_count = (SELECT COUNT(*) FROM %1) WHERE lower(table_name) = lower(%2)" )
                   .arg( SkrOgrUtils::quotedIdentifier( table ), SkrOgrUtils::quotedValue( table ) );
      else if ( GDALDatasetGetLayerByName( dataset, "geometry_columns_statistics" ) )
        // SpatiaLite computes them anew (the driver keeps statistics the last statement it ran updated)
        statements << QStringLiteral( "SELECT InvalidateLayerStatistics(%1)" ).arg( SkrOgrUtils::quotedValue( table ) )
                   << QStringLiteral( "SELECT UpdateLayerStatistics(%1)" ).arg( SkrOgrUtils::quotedValue( table ) );
      for ( const QString &statement : qAsConst( statements ) )
      {
        if ( OGRLayerH result = GDALDatasetExecuteSQL( dataset, statement.toUtf8().constData(), nullptr, "NATIVE" ) )
          GDALDatasetReleaseResultSet( dataset, result );
      }
      GDALClose( dataset );
    }
    if ( capture.hasFailure() )
      SkrMessageLog::logMessage( tr( "The count of features of %1 could not be corrected: %2" ).arg( mFilePath, capture.message() ),
                                 QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
  }
  mValid = open();
}

bool SkrOgrProvider::storageRefused()
{
  if ( !storageErrno() )
    return false;
  const QString reason = tr( "Writing to %1 failed: %2" ).arg( mFilePath, QString::fromLocal8Bit( std::strerror( errno ) ) );
  if ( mStorageFailure.isEmpty() )
    mStorageFailure = reason;
  reportError( reason );
  errno = 0;
  return true;
}

bool SkrOgrProvider::afterEdit()
{
  if ( !mLayer )
    return true;
  // a write the disk refused while the changes were made fails them, noticed by the driver or not
  bool ok = !storageRefused();
  noteWritten();
  // within a commit of a file without transactions, what it wrote reaches the disk and is
  // counted once, as it ends (a GeoJSON file is written anew each time)
  if ( mInCommit && !mCommitTransaction )
    return ok;
  ok = flushEdits() && ok;
  computeExtent();
  // a write of its own outside a commit: the files as it left them are those it reads (its
  // own fields added or deleted among them)
  if ( !mInCommit )
  {
    filesWritten();
    noteLayoutRead();
  }
  return ok;
}

bool SkrOgrProvider::flushEdits()
{
  bool ok = true;
  {
    const WriteScope writing( this );
    SkrOgrUtils::ErrorCapture capture;
    errno = 0;
    if ( OGR_L_SyncToDisk( mLayer ) != OGRERR_NONE || capture.hasFailure() )
    {
      reportError( tr( "Writing %1 to disk failed: %2" ).arg( mFilePath, capture.message() ) );
      if ( mInCommit && mStorageFailure.isEmpty() )
        mStorageFailure = tr( "Writing %1 to disk failed: %2" ).arg( mFilePath, capture.message() );
      ok = false;
    }
    if ( storageRefused() )
      ok = false;
  }
  updateFeatureCount();
  mFeatureCountWritten = mFeatureCount;
  return ok;
}

bool SkrOgrProvider::beginCommit()
{
  const auto confined = confine();
  mCommitRefused.clear();
  mStorageFailure.clear();
  mCommitCopy.reset();
  mFileOrderIds.clear();
  mRewriteChecked = false;
  dropGiven();
  mCommitTransaction = false;
  mInCommit = false;
  mIdsMoved = false;
  mFeatureCountWritten = -1;
  // the edits name records of the files the layer read: nothing is written to others (every
  // write of the commit is refused, and the edits stay with the layer)
  QString refusal;
  if ( !filesAsRead( refusal ) )
  {
    mCommitRefused = refusal;
    mInCommit = true;
    return true;
  }
  // opened for update (anew, should another provider of the file have written to it)
  if ( !mDataset || !ensureWritable() || !mUpdateMode )
    return false; // the writes say why they cannot
  mFeatureCountWritten = mFeatureCount;

  if ( GDALDatasetTestCapability( mDataset, ODsCTransactions ) )
  {
    SkrOgrUtils::ErrorCapture capture;
    if ( GDALDatasetStartTransaction( mDataset, FALSE ) != OGRERR_NONE )
      return false;
    mCommitTransaction = true;
    mInCommit = true;
    return true;
  }

  // A file without transactions: what the commit writes into its files is kept first, and put
  // back should the commit fail (or the program stop before it ends).
  const QStringList files = dataSourceFiles();
  if ( files.isEmpty() )
    return false; // no local file: each write goes as it can
  mInCommit = true;
  {
    // what the driver buffers reaches the files first
    const WriteScope writing( this );
    SkrOgrUtils::ErrorCapture quiet;
    OGR_L_SyncToDisk( mLayer );
  }
  mCommitCopy.reset( new SkrCommitCopy );
  QString error;
  if ( !mCommitCopy->begin( commitMainFile(), files, &error ) )
  {
    mCommitCopy.reset();
    mCommitRefused = tr( "Nothing was written to %1: %2" ).arg( mFilePath, error );
  }
  else if ( !filesAsRead( refusal ) )
  {
    // Another process wrote the files between the look above and the copy's lock, which no
    // commit of the program's gets past: looked at again under it, they are as read or
    // nothing is written.
    mCommitCopy->drop();
    mCommitCopy.reset();
    mCommitRefused = refusal;
  }
  else if ( SkrRewriteCheck::checks( driverName() ) )
  {
    // a driver that writes the file anew writes every feature from what it read: which of
    // its features is which in the file, before the commit changes any (their places, unless
    // they have ids)
    mRewriteChecked = true;
    if ( !SkrRewriteCheck::idsArePlaces( driverName(), mFilePath ) )
    {
      const WriteScope unfiltered( this );
      SkrOgrUtils::ErrorCapture quiet;
      dropReadAhead();
      mFileOrderIds = SkrRewriteCheck::idsInFileOrder( mLayer );
      if ( !mReadEnded )
        mReadMoved = true;
    }
  }
  return true;
}

bool SkrOgrProvider::endCommit( bool success )
{
  const auto confined = confine();
  if ( !mInCommit )
    return SkrVectorDataProvider::endCommit( success );
  return mCommitTransaction ? endTransactionCommit( success ) : endFileCommit( success );
}

bool SkrOgrProvider::endTransactionCommit( bool success )
{
  // what the transaction wrote is read back within it first: a difference rolls it back
  QString difference;
  const bool readsBack = !success || verifyTransaction( difference );
  dropGiven();
  mCommitTransaction = false;
  bool committed = false;
  {
    SkrOgrUtils::ErrorCapture capture;
    errno = 0;
    if ( success && !readsBack )
      reportError( tr( "The changes to %1 were not saved: the layer does not hold what was written: %2. The transaction was rolled back; nothing was written." )
                   .arg( mFilePath, difference ) );
    else if ( success )
    {
      committed = GDALDatasetCommitTransaction( mDataset ) == OGRERR_NONE && !capture.hasFailure() && !storageErrno();
      if ( !committed )
        reportError( tr( "Committing the changes to %1 failed; nothing was written: %2" )
                     .arg( mFilePath, capture.message().isEmpty() ? QString::fromLocal8Bit( std::strerror( errno ) ) : capture.message() ) );
    }
    if ( !committed )
      GDALDatasetRollbackTransaction( mDataset );
  }
  mInCommit = false;
  if ( committed )
  {
    afterEdit();
    return true;
  }
  // What the driver counted while the rows were written goes with them: the source is
  // opened anew, and the counts it keeps agree with its rows again.
  reopenAfterRollback();
  emit dataChanged();
  return false;
}

QString SkrOgrProvider::checkCommitHeld( bool wholeFile, SkrWriteVerifier &every )
{
  // A driver that writes the whole file anew (CSV, GeoJSON, spreadsheets) writes every
  // feature it holds: each must read back, not only those edited. What it holds is read
  // before it writes (with nothing a read left on the layer), to be compared afterwards.
  if ( wholeFile )
  {
    // the edited features as the commit gave them, then every feature as the driver holds it
    QString difference;
    if ( !verifyGiven( difference ) )
      return difference;
    // those the commit did not change are written back from what the driver read of them:
    // as the file holds them, or not at all
    if ( mRewriteChecked )
    {
      SkrRewriteCheck::Changes changes;
      changes.features = QSet<qint64>( mCommitDeleted.begin(), mCommitDeleted.end() ) + QSet<qint64>( mCommitAdded.begin(), mCommitAdded.end() );
      for ( auto it = mCommitChangedValues.constBegin(); it != mCommitChangedValues.constEnd(); ++it )
        changes.values.insert( it.key(), it.value() );
      changes.geometries = QSet<qint64>( mCommitChangedGeometries.begin(), mCommitChangedGeometries.end() );
      changes.fields = mCommitAddedFields + mCommitDeletedFields;
      changes.added = mCommitAdded.size();
      if ( !mCommitAdded.isEmpty() )
        changes.firstAdded = *std::min_element( mCommitAdded.begin(), mCommitAdded.end() );
      const WriteScope unfiltered( this );
      SkrOgrUtils::ErrorCapture quiet;
      mCommitRefused = SkrRewriteCheck::check( driverName(), mFilePath, mFileOrderIds, mLayer, changes );
      if ( !mCommitRefused.isEmpty() )
        return QString();
    }
    holdEveryFeature( every );
  }
  // what the commit wrote is counted; it reaches the disk as the driver lets go of the file
  // to read it back (a failure of the disk fails the commit then)
  if ( mSubsetString.isEmpty() && mAttributeFilter.isEmpty() && !( mShapefile && shapesDeleted() ) )
  {
    // without restarting the reading: a driver may flush what it holds as it does (a
    // shapefile writes its index then, and once more as it lets go of the file)
    const WriteScope unfiltered( this );
    SkrOgrUtils::ErrorCapture quiet;
    mFeatureCountWritten = static_cast<long>( OGR_L_GetFeatureCount( mLayer, TRUE ) );
  }
  else
  {
    updateFeatureCount();
    mFeatureCountWritten = mFeatureCount;
  }
  storageRefused();
  return QString();
}

QString SkrOgrProvider::readCommitBack( bool wholeFile, SkrWriteVerifier &every )
{
  // What the driver keeps in memory reaches the file as it closes (a GeoJSON file is
  // written anew): the file must read back as the layer holds it, every field included.
  const long expected = mFeatureCountWritten;
  QStringList fieldsBefore;
  for ( const SkrField &field : qAsConst( mAttributeFields ) )
    fieldsBefore << field.name();
  reopen();
  QStringList lost;
  for ( const QString &name : qAsConst( fieldsBefore ) )
  {
    if ( fieldNameIndex( name ) < 0 )
      lost << name;
  }
  if ( !mStorageFailure.isEmpty() )
    return mStorageFailure;
  if ( !mValid )
    return tr( "the file does not read back" );
  if ( !lost.isEmpty() )
    return lostFieldsReason( lost );
  if ( expected >= 0 && mFeatureCount != expected )
    return tr( "the file reads back with %1 features instead of %2" ).arg( mFeatureCount ).arg( expected );
  // what was written, read back: every feature of a file written anew, the edited ones
  // (with their geometries) of a file written in place
  QString difference;
  SkrOgrUtils::ErrorCapture quiet;
  const bool agrees = wholeFile ? every.verify( mFilePath, layerName(), &difference ) : verifyGiven( difference );
  if ( !agrees )
    return tr( "the file does not read back as written: %1" ).arg( difference );
  return QString();
}

QString SkrOgrProvider::lostFieldsReason( const QStringList &lost ) const
{
  const QString names = lost.join( QStringLiteral( ", " ) );
  const QString driver = driverName();
  if ( driver == QLatin1String( "GeoJSON" ) )
    return tr( "the format cannot keep the field(s) %1 (a GeoJSON file keeps a field only through the values of its features)" ).arg( names );
  if ( driver == QLatin1String( "CSV" ) )
    return tr( "the CSV driver writes the column(s) %1 back under another name: the file would no longer have them" ).arg( names );
  return tr( "the format %1 cannot keep the field(s) %2" ).arg( driver, names );
}

bool SkrOgrProvider::endFileCommit( bool success )
{
  QString why;
  const bool wholeFile = rewritesWholeFile( driverName() );
  SkrWriteVerifier every( driverName() );
  if ( success && mCommitRefused.isEmpty() && mLayer )
    why = checkCommitHeld( wholeFile, every );
  if ( !mCommitRefused.isEmpty() )
    why = mCommitRefused;
  else if ( !success )
    why = tr( "a change was refused" );
  else if ( !mStorageFailure.isEmpty() )
    why = mStorageFailure;
  else if ( !why.isEmpty() )
    why = tr( "the layer does not hold what was written: %1" ).arg( why );
  if ( why.isEmpty() )
    why = readCommitBack( wholeFile, every );
  dropGiven();
  if ( !why.isEmpty() )
  {
    restoreCommitCopy( why );
    mInCommit = false;
    return false;
  }
  mInCommit = false;
  // the state the commit left the files in is noted while its lock keeps other commits out:
  // noted later, another's write could pass for this one's
  noteWritten();
  filesWritten();
  noteLayoutRead();
  if ( mCommitCopy )
    mCommitCopy->drop();
  mCommitCopy.reset();
  return true;
}

bool SkrOgrProvider::rewritesWholeFile( const QString &driver )
{
  // the drivers that write a file anew whole as they flush what they hold
  static const QStringList sDrivers
  {
    QStringLiteral( "CSV" ), QStringLiteral( "GeoJSON" ), QStringLiteral( "GeoJSONSeq" ), QStringLiteral( "ODS" ), QStringLiteral( "XLSX" ),
    QStringLiteral( "GML" ), QStringLiteral( "KML" ), QStringLiteral( "LIBKML" ), QStringLiteral( "GPX" ),
  };
  return sDrivers.contains( driver );
}

void SkrOgrProvider::noteGiven( OGRFeatureH feature )
{
  if ( !mInCommit || !feature || OGR_F_GetFID( feature ) < 0 )
    return;
  const GIntBig fid = OGR_F_GetFID( feature );
  if ( OGRFeatureH earlier = mCommitGiven.value( fid, nullptr ) )
    OGR_F_Destroy( earlier );
  mCommitGiven.insert( fid, OGR_F_Clone( feature ) );
}

void SkrOgrProvider::forgetGiven( GIntBig fid )
{
  if ( OGRFeatureH earlier = mCommitGiven.take( fid ) )
    OGR_F_Destroy( earlier );
  if ( mInCommit )
    mCommitDeleted.insert( fid );
}

void SkrOgrProvider::refreshGiven()
{
  // the fields changed: the features given are read again as the driver holds them now
  SkrOgrUtils::ErrorCapture quiet;
  for ( auto it = mCommitGiven.begin(); it != mCommitGiven.end(); )
  {
    OGR_F_Destroy( it.value() );
    OGRFeatureH now = mLayer ? OGR_L_GetFeature( mLayer, it.key() ) : nullptr;
    if ( now )
    {
      it.value() = now;
      ++it;
    }
    else
      it = mCommitGiven.erase( it );
  }
}

void SkrOgrProvider::dropGiven()
{
  for ( OGRFeatureH feature : qAsConst( mCommitGiven ) )
    OGR_F_Destroy( feature );
  mCommitGiven.clear();
  mCommitDeleted.clear();
  mCommitAddedFields.clear();
  mCommitDeletedFields.clear();
  mCommitChangedValues.clear();
  mCommitChangedGeometries.clear();
  mCommitAdded.clear();
}

bool SkrOgrProvider::verifyTransaction( QString &difference )
{
  if ( !mLayer )
  {
    difference = tr( "the layer cannot be read back" );
    return false;
  }
  // the fields: those added are there, those deleted (and not added again) are gone
  for ( const QString &name : qAsConst( mCommitAddedFields ) )
  {
    if ( fieldNameIndex( name ) < 0 )
    {
      difference = tr( "the field %1 that was added is not there" ).arg( name );
      return false;
    }
  }
  for ( const QString &name : qAsConst( mCommitDeletedFields ) )
  {
    if ( !mCommitAddedFields.contains( name ) && fieldNameIndex( name ) >= 0 )
    {
      difference = tr( "the field %1 that was deleted is still there" ).arg( name );
      return false;
    }
  }
  // the deleted features are gone (each read by its id)
  {
    const WriteScope unfiltered( this );
    SkrOgrUtils::ErrorCapture quiet;
    for ( GIntBig fid : qAsConst( mCommitDeleted ) )
    {
      if ( mCommitGiven.contains( fid ) )
        continue; // written again after it was deleted: read back as given
      if ( OGRFeatureH still = readById( fid ) )
      {
        OGR_F_Destroy( still );
        difference = tr( "feature %1 that was deleted is still there" ).arg( fid );
        return false;
      }
    }
  }
  // the features added and changed, by id, as they were given
  return verifyGiven( difference );
}

bool SkrOgrProvider::verifyGiven( QString &difference )
{
  if ( mCommitGiven.isEmpty() || !mLayer )
    return true;
  SkrWriteVerifier verifier( driverName() );
  verifier.setPairing( SkrWriteVerifier::ByFeatureId );
  verifier.setCodec( mStringsAsUtf8 ? nullptr : mEncoding );
  for ( OGRFeatureH feature : qAsConst( mCommitGiven ) )
    verifier.addFeature( feature );
  SkrOgrUtils::ErrorCapture quiet;
  if ( driverName() == QLatin1String( "MapInfo File" ) )
  {
    // its coordinates lie on the grid of the table, which the verifier reads from the file
    verifier.setOtherFeaturesAllowed( true );
    return verifier.verify( mFilePath, layerName(), &difference );
  }
  // the edited features alone, read by id: a layer of them in memory
  const WriteScope unfiltered( this );
  GDALDriverH memory = GDALGetDriverByName( "Memory" );
  GDALDatasetH dataset = memory ? GDALCreate( memory, "", 0, 0, 0, GDT_Unknown, nullptr ) : nullptr;
  OGRLayerH edited = dataset ? GDALDatasetCreateLayer( dataset, "edited", OGR_L_GetSpatialRef( mLayer ), OGR_L_GetGeomType( mLayer ), nullptr ) : nullptr;
  if ( !edited )
  {
    if ( dataset )
      GDALClose( dataset );
    difference = tr( "the features written cannot be read back" );
    return false;
  }
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
  for ( int i = 0; i < OGR_FD_GetFieldCount( defn ); ++i )
    OGR_L_CreateField( edited, OGR_FD_GetFieldDefn( defn, i ), FALSE );
  bool ok = true;
  for ( auto it = mCommitGiven.constBegin(); ok && it != mCommitGiven.constEnd(); ++it )
  {
    OGRFeatureH back = readById( it.key() );
    if ( !back )
    {
      difference = tr( "feature %1 is not in the file" ).arg( it.key() );
      ok = false;
      break;
    }
    OGRFeatureH copy = OGR_F_Create( OGR_L_GetLayerDefn( edited ) );
    OGR_F_SetFrom( copy, back, FALSE );
    OGR_F_SetFID( copy, it.key() );
    ok = OGR_L_CreateFeature( edited, copy ) == OGRERR_NONE;
    OGR_F_Destroy( copy );
    OGR_F_Destroy( back );
  }
  if ( ok )
    ok = verifier.verify( edited, &difference );
  else if ( difference.isEmpty() )
    difference = tr( "the features written cannot be read back" );
  GDALClose( dataset );
  return ok;
}

void SkrOgrProvider::holdEveryFeature( SkrWriteVerifier &every )
{
  // every feature, in the order the driver writes them, with nothing a read left on the layer
  const WriteScope unfiltered( this );
  SkrOgrUtils::ErrorCapture quiet;
  every.setPairing( SkrWriteVerifier::InOrder );
  every.setCodec( mStringsAsUtf8 ? nullptr : mEncoding );
  dropReadAhead();
  OGR_L_ResetReading( mLayer );
  while ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
  {
    every.addFeature( f );
    OGR_F_Destroy( f );
  }
  OGR_L_ResetReading( mLayer );
  if ( !mReadEnded )
    mReadMoved = true;
}

void SkrOgrProvider::restoreCommitCopy( const QString &why )
{
  if ( !mCommitCopy )
  {
    reportError( tr( "The changes to %1 were not saved: %2" ).arg( mFilePath, why ) );
    return;
  }
  // the driver lets go of the files first (what it writes as it does is kept too): what it
  // keeps would be written over them
  close();
  QString error;
  const bool restored = mCommitCopy->restore( &error );
  mCommitCopy.reset();
  mValid = open();
  noteWritten();
  // the files are as the commit found them: those read (a copy not put back leaves them as no layer read them)
  mIdsMoved = false;
  if ( restored )
  {
    filesWritten();
    noteLayoutRead();
  }
  if ( restored )
    reportError( tr( "The changes to %1 were not saved: %2. The file was put back as it was." ).arg( mFilePath, why ) );
  else
    reportError( tr( "The changes to %1 were not saved: %2. The file could not be put back as it was: %3" ).arg( mFilePath, why, error ) );
  emit dataChanged();
}

bool SkrOgrProvider::writeNullsOf( const QList<int> &fields )
{
  if ( fields.isEmpty() || !mLayer )
    return true;
  // every feature of the file, whatever the layer's filter
  SkrOgrUtils::ErrorCapture capture;
  dropReadAhead();
  OGR_L_SetAttributeFilter( mLayer, nullptr );
  OGR_L_SetSpatialFilter( mLayer, nullptr );
  ignoreGeometry( false );
  OGR_L_ResetReading( mLayer );
  QVector<OGRFeatureH> changed;
  while ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
  {
    bool set = false;
    for ( int index : fields )
    {
      if ( index >= 0 && index < OGR_F_GetFieldCount( f ) && !OGR_F_IsFieldSet( f, index ) )
      {
        OGR_F_SetFieldNull( f, index );
        set = true;
      }
    }
    if ( set )
      changed << f;
    else
      OGR_F_Destroy( f );
  }
  bool ok = true;
  for ( OGRFeatureH f : qAsConst( changed ) )
  {
    if ( ok && OGR_L_SetFeature( mLayer, f ) != OGRERR_NONE )
    {
      reportError( tr( "Writing the new fields of %1 failed: %2" ).arg( mFilePath, capture.message() ) );
      ok = false;
    }
    OGR_F_Destroy( f );
  }
  restoreLayerState();
  return ok;
}

bool SkrOgrProvider::mayWrite( int capability, const QString &driverCannot, const QString &readOnly )
{
  if ( mInCommit && !mCommitRefused.isEmpty() )
  {
    reportError( mCommitRefused );
    return false;
  }
  // a write outside a commit lands on the records read, as a commit does
  QString refusal;
  if ( !mInCommit && !filesAsRead( refusal ) )
  {
    reportError( refusal );
    return false;
  }
  // the data set written must be open, and the one read (makeWritable() said why not)
  const bool writable = ensureWritable();
  if ( !mDataset || !mLayer )
  {
    if ( writable || errors().isEmpty() )
      reportError( tr( "%1 cannot be written: it is not open (it could not be opened again)." ).arg( mFilePath ) );
    return false;
  }
  // one that could not be opened for writing (or not as the data set read) says why it was not
  if ( !writable && mCanUpdate )
    return false;
  if ( writable && ( mCapabilities & capability ) )
    return true;
  reportError( mUpdateMode ? driverCannot.arg( driverName(), mFilePath ) : readOnly.arg( mFilePath ) );
  return false;
}

bool SkrOgrProvider::addFeatures( SkrFeatureList &flist )
{
  const auto confined = confine();
  if ( !mayWrite( AddFeatures, tr( "Cannot add features: the %1 driver cannot add features to %2." ),
                  tr( "Cannot add features: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot add features" ) ) )
    return false;
  if ( flist.isEmpty() )
    return true;

  // every value is checked before anything is written
  QVector<SkrAttributeMap> values;
  values.reserve( flist.size() );
  for ( const SkrFeature &feature : qAsConst( flist ) )
  {
    values.append( SkrAttributeMap() );
    if ( !convertValues( feature.id(), feature.attributeMap(), values.last(), tr( "Cannot add a feature: %1" ) ) )
      return false;
  }

  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn( mLayer );
  const int fieldCount = OGR_FD_GetFieldCount( defn );
  const bool keepsFieldsByValues = driverName() == QLatin1String( "GeoJSON" );
  QList<SkrFeatureId> newIds;
  bool ok = true;
  int position = 0;
  for ( const SkrFeature &feature : qAsConst( flist ) )
  {
    OGRFeatureH f = OGR_F_Create( defn );
    bool geometryOk = true;
    if ( OGRGeometryH g = toOgrGeometry( feature.geometry(), geometryOk ) )
      OGR_F_SetGeometryDirectly( f, g );
    if ( !geometryOk )
    {
      reportError( tr( "Cannot add a feature: its geometry is not readable." ) );
      ok = false;
    }

    const SkrAttributeMap &attributes = values.at( position++ );
    for ( auto it = attributes.constBegin(); ok && it != attributes.constEnd(); ++it )
    {
      if ( it.key() < 0 || it.key() >= fieldCount )
        continue;
      setFieldValue( f, it.key(), it.value() );
    }

    if ( ok && keepsFieldsByValues )
    {
      // a field the feature has no value for is written as null: GeoJSON keeps a field only through its values
      for ( int i = 0; i < fieldCount; ++i )
      {
        if ( !OGR_F_IsFieldSet( f, i ) )
          OGR_F_SetFieldNull( f, i );
      }
    }
    if ( ok )
    {
      SkrOgrUtils::ErrorCapture capture;
      QString difference;
      if ( OGR_L_CreateFeature( mLayer, f ) != OGRERR_NONE || capture.hasFailure() )
      {
        reportError( tr( "Adding a feature to %1 failed: %2" ).arg( mFilePath, capture.message() ) );
        ok = false;
      }
      else if ( !capture.warnings().isEmpty() && !writtenAsGiven( f, difference ) )
      {
        // the driver warned, and the feature does not read back as it was given
        reportError( tr( "Adding feature %1 to %2 failed: %3 (%4)" ).arg( feature.id() ).arg( mFilePath, difference, capture.warnings().join( QStringLiteral( "; " ) ) ) );
        if ( !inTransaction && OGR_L_DeleteFeature( mLayer, OGR_F_GetFID( f ) ) != OGRERR_NONE )
          reportError( tr( "Feature %1 of %2, written as it was not given, could not be taken back." ).arg( OGR_F_GetFID( f ) ).arg( mFilePath ) );
        ok = false;
      }
      else
      {
        noteGiven( f );
        if ( mInCommit )
          mCommitAdded.insert( OGR_F_GetFID( f ) );
        newIds << OGR_F_GetFID( f );
      }
    }
    OGR_F_Destroy( f );
    if ( !ok )
      break;
  }

  ok = endTransaction( inTransaction, ok, newIds.size(), flist.size(), tr( "addition of features" ) );
  if ( ok || !inTransaction )
  {
    // the features that were written get their new ids
    for ( int i = 0; i < newIds.size(); ++i )
      flist[i].setFeatureId( newIds.at( i ) );
  }
  if ( ok || ( !inTransaction && !newIds.isEmpty() ) )
    ok = afterEdit() && ok;
  return ok;
}

bool SkrOgrProvider::deleteFeatures( const SkrFeatureIds &id )
{
  const auto confined = confine();
  if ( !mayWrite( DeleteFeatures, tr( "Cannot delete features: the %1 driver cannot delete features from %2." ),
                  tr( "Cannot delete features: %1 is open read-only." ) ) )
    return false;
  if ( id.isEmpty() )
    return true;

  QList<SkrFeatureId> ids = id.values();
  std::sort( ids.begin(), ids.end() );
  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( SkrFeatureId fid : qAsConst( ids ) )
  {
    SkrOgrUtils::ErrorCapture capture;
    const OGRErr err = OGR_L_DeleteFeature( mLayer, fid );
    if ( err != OGRERR_NONE )
    {
      const QString reason = err == OGRERR_NON_EXISTING_FEATURE ? tr( "there is no such feature" ) : capture.message();
      reportError( tr( "Deleting feature %1 from %2 failed: %3" ).arg( fid ).arg( mFilePath, reason ) );
      ok = false;
      break;
    }
    forgetGiven( fid );
    ++done;
  }
  // a file written anew numbers its records by their places: those after a deleted one move
  if ( done > 0 && rewritesWholeFile( driverName() ) )
    mIdsMoved = true;

  ok = endTransaction( inTransaction, ok, done, ids.size(), tr( "deletion of features" ) );
  const bool written = ok || ( !inTransaction && done > 0 );
  if ( written )
  {
    if ( mShapefile && !mFileKey.isEmpty() )
    {
      QMutexLocker locker( &fileUsesMutex() );
      fileUses()[mFileKey].deletedShapes = true;
    }
    ok = afterEdit() && ok;
  }
  return ok;
}

bool SkrOgrProvider::changeAttributeValues( const SkrChangedAttributesMap &attr_map )
{
  const auto confined = confine();
  if ( !mayWrite( ChangeAttributeValues, tr( "Cannot change attributes: the %1 driver cannot rewrite features of %2." ),
                  tr( "Cannot change attributes: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot change attributes" ) ) )
    return false;
  if ( attr_map.isEmpty() )
    return true;

  // every value is checked before anything is written
  SkrChangedAttributesMap values;
  for ( auto it = attr_map.constBegin(); it != attr_map.constEnd(); ++it )
  {
    if ( !convertValues( it.key(), it.value(), values[it.key()], tr( "Cannot change attributes: %1" ) ) )
      return false;
  }

  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( auto it = attr_map.constBegin(); ok && it != attr_map.constEnd(); ++it )
  {
    SkrOgrUtils::ErrorCapture capture;
    OGRFeatureH f = OGR_L_GetFeature( mLayer, it.key() );
    if ( !f )
    {
      reportError( tr( "Cannot change the attributes of feature %1 of %2: there is no such feature." ).arg( it.key() ).arg( mFilePath ) );
      ok = false;
      break;
    }
    const int fieldCount = OGR_F_GetFieldCount( f );
    const SkrAttributeMap &attributes = it.value();
    const SkrAttributeMap &converted = values[it.key()];
    OGRFeatureH original = OGR_F_Clone( f );
    for ( auto a = attributes.constBegin(); ok && a != attributes.constEnd(); ++a )
    {
      if ( a.key() < 0 || a.key() >= fieldCount || !converted.contains( a.key() ) )
      {
        reportError( tr( "Cannot change attribute %1 of feature %2: there is no such field." ).arg( a.key() ).arg( it.key() ) );
        ok = false;
        break;
      }
      setFieldValue( f, a.key(), converted.value( a.key() ) );
    }
    if ( ok )
    {
      capture.clear();
      QString difference;
      if ( OGR_L_SetFeature( mLayer, f ) != OGRERR_NONE || capture.hasFailure() )
      {
        reportError( tr( "Writing the attributes of feature %1 to %2 failed: %3" ).arg( it.key() ).arg( mFilePath, capture.message() ) );
        ok = false;
      }
      else if ( !capture.warnings().isEmpty() && !writtenAsGiven( f, difference ) )
      {
        // the driver warned, and the feature does not read back as it was given: the
        // earlier values go back (a transaction rolls back instead)
        reportError( tr( "Writing the attributes of feature %1 to %2 failed: %3 (%4)" ).arg( it.key() ).arg( mFilePath, difference, capture.warnings().join( QStringLiteral( "; " ) ) ) );
        if ( !inTransaction && OGR_L_SetFeature( mLayer, original ) != OGRERR_NONE )
          reportError( tr( "The earlier values of feature %1 of %2 could not be written back." ).arg( it.key() ).arg( mFilePath ) );
        ok = false;
      }
      else
      {
        noteGiven( f );
        if ( mInCommit )
        {
          QSet<QString> &names = mCommitChangedValues[it.key()];
          for ( auto a = attributes.constBegin(); a != attributes.constEnd(); ++a )
            names.insert( decoded( OGR_Fld_GetNameRef( OGR_F_GetFieldDefnRef( f, a.key() ) ) ) );
        }
        ++done;
      }
    }
    OGR_F_Destroy( original );
    OGR_F_Destroy( f );
  }

  ok = endTransaction( inTransaction, ok, done, attr_map.size(), tr( "change of attribute values" ) );
  if ( ok || ( !inTransaction && done > 0 ) )
    ok = afterEdit() && ok;
  return ok;
}

bool SkrOgrProvider::changeGeometryValues( SkrGeometryMap &geometry_map )
{
  const auto confined = confine();
  if ( !mayWrite( ChangeGeometries, tr( "Cannot change geometries: the %1 driver cannot rewrite features of %2." ),
                  tr( "Cannot change geometries: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot change geometries" ) ) )
    return false;
  if ( geometry_map.isEmpty() )
    return true;

  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( auto it = geometry_map.constBegin(); it != geometry_map.constEnd(); ++it )
  {
    SkrOgrUtils::ErrorCapture capture;
    OGRFeatureH f = OGR_L_GetFeature( mLayer, it.key() );
    if ( !f )
    {
      reportError( tr( "Cannot change the geometry of feature %1 of %2: there is no such feature." ).arg( it.key() ).arg( mFilePath ) );
      ok = false;
      break;
    }
    bool geometryOk = true;
    OGRGeometryH g = toOgrGeometry( &it.value(), geometryOk );
    if ( !geometryOk )
    {
      reportError( tr( "Cannot change the geometry of feature %1: the new geometry is not readable." ).arg( it.key() ) );
      ok = false;
    }
    else
    {
      OGR_F_SetGeometryDirectly( f, g );
      capture.clear();
      QString difference;
      if ( OGR_L_SetFeature( mLayer, f ) != OGRERR_NONE )
      {
        reportError( tr( "Writing the geometry of feature %1 to %2 failed: %3" ).arg( it.key() ).arg( mFilePath, capture.message() ) );
        ok = false;
      }
      else if ( !capture.warnings().isEmpty() && !writtenAsGiven( f, difference ) )
      {
        // the record is written whole: its attribute values must read back as they were
        reportError( tr( "Writing the geometry of feature %1 to %2 failed: %3 (%4)" ).arg( it.key() ).arg( mFilePath, difference, capture.warnings().join( QStringLiteral( "; " ) ) ) );
        ok = false;
      }
      else
      {
        noteGiven( f );
        if ( mInCommit )
          mCommitChangedGeometries.insert( it.key() );
        ++done;
      }
    }
    OGR_F_Destroy( f );
    if ( !ok )
      break;
  }

  ok = endTransaction( inTransaction, ok, done, geometry_map.size(), tr( "change of geometries" ) );
  if ( ok || ( !inTransaction && done > 0 ) )
    ok = afterEdit() && ok;
  return ok;
}

bool SkrOgrProvider::addAttributes( const QList<SkrField> &attributes )
{
  const auto confined = confine();
  if ( !mayWrite( AddAttributes, tr( "Cannot add fields: the %1 driver cannot add fields to %2." ),
                  tr( "Cannot add fields: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot add fields" ) ) )
    return false;

  // a name the encoding cannot write would reach the file as another name
  const SkrValueConversion::Storage storage = valueStorage( -1 );
  for ( const SkrField &field : attributes )
  {
    QString reason;
    if ( !SkrValueConversion::textSurvives( field.name(), storage, &reason ) )
    {
      reportError( tr( "Cannot add field %1: %2." ).arg( field.name(), reason ) );
      return false;
    }
  }

  // features read ahead have the old field layout: they go before the layout changes
  const quint64 resets = mResets;
  const QVector<GIntBig> readAheadIds = takeReadAhead();

  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( const SkrField &field : attributes )
  {
    OGRFieldType type;
    OGRFieldSubType subType;
    if ( !SkrOgrUtils::ogrFieldType( field.type(), field.typeName(), type, subType ) )
    {
      reportError( tr( "Cannot add field %1: its type %2 is not supported." ).arg( field.name(), field.typeName() ) );
      ok = false;
      break;
    }
    const QByteArray name = encoded( field.name() );
    OGRFieldDefnH fd = OGR_Fld_Create( name.constData(), type );
    OGR_Fld_SetSubType( fd, subType );
    if ( field.length() > 0 )
      OGR_Fld_SetWidth( fd, field.length() );
    if ( field.precision() > 0 )
      OGR_Fld_SetPrecision( fd, field.precision() );
    SkrOgrUtils::ErrorCapture capture;
    const OGRErr err = OGR_L_CreateField( mLayer, fd, TRUE );
    OGR_Fld_Destroy( fd );
    if ( err != OGRERR_NONE )
    {
      reportError( tr( "Adding field %1 to %2 failed: %3" ).arg( field.name(), mFilePath, capture.message() ) );
      ok = false;
      break;
    }
    if ( !capture.warnings().isEmpty() )
      SkrMessageLog::logMessage( capture.warnings().join( QLatin1Char( '\n' ) ), QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
    if ( mInCommit )
      mCommitAddedFields << decoded( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( OGR_L_GetLayerDefn( mLayer ), OGR_FD_GetFieldCount( OGR_L_GetLayerDefn( mLayer ) ) - 1 ) ) );
    ++done;
  }

  ok = endTransaction( inTransaction, ok, done, attributes.size(), tr( "addition of fields" ) );
  loadFields();
  if ( done > 0 && mInCommit )
    refreshGiven();
  if ( ok && done > 0 && driverName() == QLatin1String( "GeoJSON" ) )
  {
    // GeoJSON keeps a field only through the values of its features: each gets a null
    QList<int> added;
    const int count = OGR_FD_GetFieldCount( OGR_L_GetLayerDefn( mLayer ) );
    for ( int i = count - done; i < count; ++i )
      added << i;
    ok = writeNullsOf( added );
  }
  if ( ok || done > 0 )
    ok = afterEdit() && ok;
  if ( resets == mResets )
    rereadAhead( readAheadIds ); // reading goes on where it was
  return ok;
}

bool SkrOgrProvider::deleteAttributes( const SkrAttributeIds &attributes )
{
  const auto confined = confine();
  if ( !mayWrite( DeleteAttributes, tr( "Cannot delete fields: the %1 driver cannot delete fields of %2." ),
                  tr( "Cannot delete fields: %1 is open read-only." ) ) )
    return false;
  if ( !encodingWrites( tr( "Cannot delete fields" ) ) )
    return false;

  QList<int> indexes = attributes.values();
  std::sort( indexes.begin(), indexes.end(), std::greater<int>() ); // later fields first: indexes stay valid
  // features read ahead have the old field layout: they go before the layout changes
  const quint64 resets = mResets;
  const QVector<GIntBig> readAheadIds = takeReadAhead();
  // nothing a read left on the layer shapes what is written
  const WriteScope writing( this );
  const bool inTransaction = beginTransaction();
  bool ok = true;
  int done = 0;
  for ( int index : qAsConst( indexes ) )
  {
    if ( !mAttributeFields.contains( index ) )
    {
      reportError( tr( "Cannot delete field %1 of %2: there is no such field." ).arg( index ).arg( mFilePath ) );
      ok = false;
      break;
    }
    SkrOgrUtils::ErrorCapture capture;
    if ( OGR_L_DeleteField( mLayer, index ) != OGRERR_NONE )
    {
      reportError( tr( "Deleting field %1 of %2 failed: %3" ).arg( mAttributeFields.value( index ).name(), mFilePath, capture.message() ) );
      ok = false;
      break;
    }
    if ( mInCommit )
      mCommitDeletedFields << mAttributeFields.value( index ).name();
    // the fields after it move
    mIdsMoved = true;
    ++done;
  }

  ok = endTransaction( inTransaction, ok, done, indexes.size(), tr( "deletion of fields" ) );
  loadFields();
  if ( done > 0 && mInCommit )
    refreshGiven();
  if ( ok || done > 0 )
    ok = afterEdit() && ok;
  if ( resets == mResets )
    rereadAhead( readAheadIds ); // reading goes on where it was
  return ok;
}

bool SkrOgrProvider::executeSql( const QString &sql, const char *dialect )
{
  dropReadAhead(); // the statement may change the layer; the reading restarts below
  clearReadState();
  SkrOgrUtils::ErrorCapture capture;
  OGRLayerH result = GDALDatasetExecuteSQL( mDataset, encoded( sql ).constData(), nullptr, dialect );
  if ( result )
    GDALDatasetReleaseResultSet( mDataset, result );
  restoreLayerState();
  if ( capture.hasFailure() )
  {
    reportError( tr( "OGR could not run %1 on %2: %3" ).arg( sql, mFilePath, capture.message() ) );
    return false;
  }
  return true;
}

bool SkrOgrProvider::createSpatialIndex()
{
  const auto confined = confine();
  const bool writable = ensureWritable();
  if ( !mLayer )
  {
    reportError( tr( "%1 cannot be written: it is not open (it could not be opened again)." ).arg( mFilePath ) );
    return false;
  }
  if ( !writable && mCanUpdate )
    return false; // makeWritable() said why
  if ( !( mCapabilities & CreateSpatialIndex ) )
  {
    reportError( tr( "Cannot create a spatial index for %1 (driver %2%3)." )
                 .arg( mFilePath, driverName(), mUpdateMode ? QString() : tr( ", open read-only" ) ) );
    return false;
  }

  if ( mShapefile )
  {
    if ( !executeSql( QStringLiteral( "CREATE SPATIAL INDEX ON %1" ).arg( SkrOgrUtils::quotedCommandToken( layerName() ) ) ) )
      return false;
    return true;
  }

  // GeoPackage
  if ( OGR_L_TestCapability( mLayer, OLCFastSpatialFilter ) )
    return true; // it has one already
  const QString column = decoded( OGR_L_GetGeometryColumn( mLayer ) );
  return executeSql( QStringLiteral( "SELECT CreateSpatialIndex(%1, %2)" )
                     .arg( SkrOgrUtils::quotedValue( layerName() ), SkrOgrUtils::quotedValue( column ) ) );
}

bool SkrOgrProvider::createAttributeIndex( int field )
{
  const auto confined = confine();
  const bool writable = ensureWritable();
  if ( !mLayer )
  {
    reportError( tr( "%1 cannot be written: it is not open (it could not be opened again)." ).arg( mFilePath ) );
    return false;
  }
  if ( !writable && mCanUpdate )
    return false; // makeWritable() said why
  if ( !( mCapabilities & CreateAttributeIndex ) )
  {
    reportError( tr( "Cannot create an attribute index for %1 (driver %2%3)." )
                 .arg( mFilePath, driverName(), mUpdateMode ? QString() : tr( ", open read-only" ) ) );
    return false;
  }
  if ( !mAttributeFields.contains( field ) )
  {
    reportError( tr( "Cannot create an attribute index: %1 has no field %2." ).arg( mFilePath ).arg( field ) );
    return false;
  }

  const QString fieldName = mAttributeFields.value( field ).name();
  if ( mShapefile )
  {
    const QString layer = SkrOgrUtils::quotedCommandToken( layerName() );
    const QString column = SkrOgrUtils::quotedCommandToken( fieldName );
    {
      // OGR refuses a second index on a field: drop an old one first
      SkrOgrUtils::ErrorCapture quiet;
      const QByteArray drop = encoded( QStringLiteral( "DROP INDEX ON %1 USING %2" ).arg( layer, column ) );
      if ( OGRLayerH result = GDALDatasetExecuteSQL( mDataset, drop.constData(), nullptr, nullptr ) )
        GDALDatasetReleaseResultSet( mDataset, result );
    }
    return executeSql( QStringLiteral( "CREATE INDEX ON %1 USING %2" ).arg( layer, column ) );
  }

  const QString indexName = QStringLiteral( "idx_%1_%2" ).arg( layerName(), fieldName );
  return executeSql( QStringLiteral( "CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)" )
                     .arg( SkrOgrUtils::quotedIdentifier( indexName ),
                           SkrOgrUtils::quotedIdentifier( layerName() ),
                           SkrOgrUtils::quotedIdentifier( fieldName ) ) );
}
