// The OGR provider (SkrOgrProvider): making and destroying it, the data source text, opening
// and closing the data source, what the program knows of the files its providers share, the
// layer's fields, geometry type, capabilities and coordinate reference system, what it tells
// of itself, and its encoding. The other members are in skrogrprovider_reading.cpp (reading),
// skrogrprovider_edits.cpp (the edits), skrogrprovider_commit.cpp (the commit) and
// skrogrheldfiles.cpp (the hold on the files read).

#include "skrogrprovider.h"
#include "skrogrprovider_p.h"

#include "skrdrawbudget.h"
#include "skrdxfinserts.h"
#include "skrcommitcopy.h"
#include "skrwriteturn.h"
#include "skrcsvgeometrycolumns.h"
#include "skrgdalguard.h"
#include "skrlocalfile.h"
#include "skrmessagelog.h"
#include "skrogrconnectionstring.h"
#include "skropenbudget.h"
#include "skrpostgresconnections.h"
#include "skrpostgresfilter.h"
#include "skrsourceaccess.h"
#include "skrsqliteguard.h"
#include "skrogrconversions.h"
#include "skrogrutils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace SkrOgrProviderDetail;

namespace
{
  //! Features nextFeature() reads from OGR at a time.
  constexpr size_t READ_AHEAD = 64;
  //! Features whose geometries tell the geometry type of a layer OGR knows none for.
  constexpr int TYPE_SAMPLE = 1000;
  //! The largest .prj read beside a file (a definition of a coordinate reference system takes a few kilobytes).
  constexpr qint64 MAX_PRJ_SIZE = 1024 * 1024;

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
    // the pack takes its turn as a commit does: another process's commit of the file ends first
    SkrWriteTurn turn;
    QString error;
    if ( !turn.take( main, SkrSqliteReadBudget::configuredLimit, &error ) )
    {
      SkrMessageLog::logMessage( QObject::tr( "%1 was not packed: %2. Its records marked deleted stay so until the next pack." ).arg( main, error ),
                                 QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
      return;
    }
    SkrCommitCopy copy;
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
      // a change the file system layer refused (a link at a name the pack writes) fails it
      const QString refused = confinement.ledger()->takeRefusals();
      if ( !refused.isEmpty() )
        CPLError( CE_Failure, CPLE_FileIO, "%s", refused.toUtf8().constData() );
      else if ( !storageErrno() )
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
}

namespace SkrOgrProviderDetail
{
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
  , mNamedByFile( !SkrSourceAccess::namingFile().isEmpty() )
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
  if ( !sourceAllowed() )
    return false;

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
  // what comes out of compressed files as a source a project names opens is bounded
  const SkrOpenBudget::Scope openBudget( QFile::decodeName( path ), mNamedByFile, SkrDrawBudget::configuredLimit() );
  SkrOgrUtils::ErrorCapture capture;
  // what a database refuses to run as it is opened and its layers looked at (see below)
  const SkrSqliteGuard::Refusals openingRefusals;

  // named by a project not trusted: the driver is one of the list
  const char *const *candidates = mConfinement.driverChoice() == SkrSourceAccess::ListedDrivers ? SkrGdalGuard::listedDrivers() : nullptr;
  GDALDriverH driver = GDALIdentifyDriverEx( path.constData(), GDAL_OF_VECTOR, candidates, nullptr );
  capture.clear();

  // a database whose commit was cut short (the program writing it stopped) is put back by
  // SQLite from its journal as it is read: said once it is
  const bool sqliteFile = driver && ( qstrcmp( GDALGetDriverShortName( driver ), "GPKG" ) == 0 || qstrcmp( GDALGetDriverShortName( driver ), "SQLite" ) == 0 );
  const bool journalLeft = sqliteFile && !database && SkrOgrUtils::hasHotJournal( mFilePath );

  // A file without transactions is opened between the commits of the program's processes,
  // not halfway through one (a file being written anew): the opening shares the write turn.
  // (A commit of this provider's own holds it already: its read-back opens the file.)
  SkrWriteTurn readTurn;
  if ( driver && !sqliteFile && !database && !mInCommit && !( mWriteTurn && mWriteTurn->isTaken() ) && QFileInfo( mFilePath ).isFile() )
    readTurn.share( commitMainFile(), SkrSqliteReadBudget::configuredLimit );

  // a shapefile's files agree with each other (looked at within the turn: another process's
  // commit may be halfway through them; a commit's own files, read back as it ends, were
  // checked as they were first opened)
  if ( driver && qstrcmp( GDALGetDriverShortName( driver ), SHAPEFILE_DRIVER ) == 0 && !mInCommit )
  {
    QString error;
    if ( !SkrOgrUtils::checkShapefile( mFilePath, error ) )
    {
      reportError( tr( "Cannot open %1: %2" ).arg( mFilePath, error ) );
      return false;
    }
  }

  // a source its layer may never change (a web service's) is not opened for update either
  const bool writeProtected = mReadOnly || fileIsWriteProtected();
  GDALDatasetH dataset = openDataset( path, driver, candidates, database, writeProtected, capture );

  if ( openBudget.spent() )
  {
    if ( dataset )
      GDALClose( dataset );
    reportError( tr( "Cannot open %1: %2" ).arg( mFilePath, openBudget.message() ) );
    return false;
  }
  if ( !dataset )
  {
    const QStringList reasons = SkrSourceAccess::openFailureReasons( capture.message(), mConfinement, GDAL_OF_VECTOR );
    QString reason = reasons.join( QLatin1Char( '\n' ) );
    if ( reason.isEmpty() )
      reason = QFileInfo::exists( mFilePath ) ? tr( "not a vector data source GDAL/OGR can read" ) : tr( "the file does not exist" );
    // a database that wanted a password libpq's own credentials did not give: which were tried
    else if ( database && mNamingFile.isEmpty() )
      reason = SkrPostgresConnections::libpqCredentialsMessage( reason, mFilePath, SkrOgrConnectionString::OgrReader );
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

  if ( !chooseLayer( openingRefusals ) )
    return false;

  if ( capture.hasFailure() )
    SkrMessageLog::logMessage( capture.message(), QStringLiteral( "OGR" ), SkrMessageLog::WARNING );

  boundReads( path );
  if ( !loadLayerUnlessRefused( capture, refusedBefore, failuresBefore, openingRefusals ) )
    return false;
  if ( openBudget.spent() )
  {
    reportError( tr( "Cannot open %1: %2" ).arg( mFilePath, openBudget.message() ) );
    close();
    return false;
  }
  if ( journalLeft && !SkrOgrUtils::hasHotJournal( mFilePath ) )
    SkrMessageLog::logMessage( tr( "A commit of %1 was cut short before it landed (the program writing it stopped): SQLite rolled it back as the file was opened, "
                                   "and the file holds what it held before that commit." ).arg( mFilePath ),
                               QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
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

  noteFileUse( database );
  // a database sees what other connections wrote; a driver without transactions keeps
  // what it read of the file (a shapefile's count of records) until it opens it anew
  mKeepsFileState = !GDALDatasetTestCapability( mDataset, ODsCTransactions );
  mOpened = true;
  return true;
}

bool SkrOgrProvider::sourceAllowed()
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
  return true;
}

GDALDatasetH SkrOgrProvider::openDataset( const QByteArray &path, GDALDriverH driver, const char *const *candidates, bool database,
                                          bool writeProtected, SkrOgrUtils::ErrorCapture &capture )
{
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
  return dataset;
}

bool SkrOgrProvider::chooseLayer( const SkrSqliteGuard::Refusals &openingRefusals )
{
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
  return true;
}

bool SkrOgrProvider::loadLayerUnlessRefused( const SkrOgrUtils::ErrorCapture &capture, int refusedBefore, int failuresBefore,
                                             const SkrSqliteGuard::Refusals &openingRefusals )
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
  return true;
}

void SkrOgrProvider::noteFileUse( bool database )
{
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
}

bool SkrOgrProvider::reopen()
{
  close();
  mValid = open();
  return mValid;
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
    const QString refused = mConfinement.ledger() ? mConfinement.ledger()->takeRefusals() : QString();
    if ( !refused.isEmpty() && mInCommit && mStorageFailure.isEmpty() )
      mStorageFailure = refused;
    else if ( !refused.isEmpty() && !mInCommit )
      reportError( refused );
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
  mDataSourceFiles.clear();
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
  // the source may have changed: its features tell its type anew, and its fields are read as they are
  mTypeSampled = false;
  mFieldsChangedUnder.clear();
  mReadRefused.clear();
  // what the files hold now is what the layer reads
  openAndHold();
  if ( !mValid )
  {
    // nothing read: no features, no extent (the reason is in the errors)
    mFeatureCount = 0;
    mExtent = SkrRectangle();
    mExtentValid = false;
  }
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
  if ( mHeld.forOpening )
  {
    // opened anew by a commit that wrote the file anew: as many features, as far, as it wrote
    mFeatureCount = mHeld.count;
    mExtent = SkrRectangle();
    if ( mHeld.measured && mGeomType != Skerry::WKBNoGeometry )
      mExtent.set( mHeld.extent.MinX, mHeld.extent.MinY, mHeld.extent.MaxX, mHeld.extent.MaxY );
    mExtentValid = true;
    mExtentKept = true;
    return;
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

Skerry::WkbType SkrOgrProvider::featureGeometryType()
{
  // GDAL declares a shapefile's arcs and polygons LineString and Polygon, whatever their parts
  if ( !mShapefile )
    return mGeomType;
  const bool z = Skerry::hasZ( mGeomType );
  switch ( Skerry::flatType( mGeomType ) )
  {
    case Skerry::WKBLineString:
      return z ? Skerry::WKBMultiLineString25D : Skerry::WKBMultiLineString;
    case Skerry::WKBPolygon:
      return z ? Skerry::WKBMultiPolygon25D : Skerry::WKBMultiPolygon;
    default:
      return mGeomType;
  }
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
// Messages
//

void SkrOgrProvider::reportError( const QString &text )
{
  // neither the source nor a driver's message may show the password of a connection
  const QString message = SkrOgrConnectionString::maskPassword( text, mFilePath );
  pushError( message );
  SkrMessageLog::logMessage( message, QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
}
