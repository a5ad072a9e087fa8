// The OGR provider's commit of the layer (beginCommit(), endCommit()): the files its copy
// keeps and the copy a commit the program did not finish left, the commit in a transaction of
// the data source or of a file without them, the read-back of what it wrote, the copy put
// back when it fails, and the opening anew after a rollback.

#include "skrogrprovider.h"
#include "skrogrprovider_p.h"

#include "skrcommitcopy.h"
#include "skrlocalwrites.h"
#include "skrsqlitereadbudget.h"
#include "skrwriteturn.h"
#include "skrrewritecheck.h"
#include "skrwriteverifier.h"
#include "skrmessagelog.h"
#include "skrogrconnectionstring.h"
#include "skrsourceaccess.h"
#include "skrogrutils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstring>

using namespace SkrOgrProviderDetail;

//
// The commit's files
//

void SkrOgrProvider::noteDataSetFiles( const QStringList &files ) const
{
  const std::shared_ptr<SkrWriteLedger> ledger = mConfinement.ledger();
  if ( !ledger )
    return;
  QStringList known = files;
  if ( mShapefile )
  {
    // the files a shapefile's driver writes anew or removes without opening them first: its indexes
    const QFileInfo info( mFilePath );
    const QString base = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName() + QLatin1Char( '.' );
    for ( const char *ext : { "qix", "sbn", "sbx", "idm", "ind", "QIX", "SBN", "SBX", "IDM", "IND" } )
      known << base + QLatin1String( ext );
    known.removeDuplicates();
  }
  // (the files of a data set mostly share its folder: resolved once)
  SkrLocalWrites::noteDataSetFiles( ledger, SkrCommitCopy::pathKeys( known ) );
}

QStringList SkrOgrProvider::dataSourceFiles() const
{
  // found once for an opening of the data source (the driver looks for each file it may
  // have beside it): a file the driver makes later beside the main file, named after it, is
  // one of the data set's files all the same (see SkrCommitCopy)
  if ( !mDataSourceFiles.isEmpty() || !mDataset || mFileKey.isEmpty() )
    return mDataSourceFiles;
  QStringList &files = mDataSourceFiles;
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

//
// The commit
//

bool SkrOgrProvider::beginCommit()
{
  const auto confined = confine();
  mCommitRefused.clear();
  mCommitAddsOnly.clear();
  mStorageFailure.clear();
  mCommitCopy.reset();
  mFileOrderIds.clear();
  mRewriteChecked = false;
  dropGiven();
  mCommitTransaction = false;
  mInCommit = false;
  mIdsMoved = false;
  mFeatureCountWritten = -1;
  mRecordsAtBegin = -1;
  // A commit of a file without transactions takes its turn first: the look at the files and
  // the writes are one, no other commit of the program's lands in between.
  mWriteTurn.reset( new SkrWriteTurn );
  QString refusal;
  if ( !takeWriteTurn( *mWriteTurn, refusal ) || !lookAtFilesForCommit() )
  {
    if ( !refusal.isEmpty() )
      mCommitRefused = refusal;
    mInCommit = true;
    return true;
  }
  // opened for update (anew, should another provider of the file have written to it)
  if ( !mDataset || !ensureWritable() || !mUpdateMode )
  {
    mWriteTurn.reset();
    return false; // the writes say why they cannot
  }
  mFeatureCountWritten = mFeatureCount;

  if ( GDALDatasetTestCapability( mDataset, ODsCTransactions ) )
  {
    // the readings of the file on this thread (this layer's among them) let go of their
    // statements first: a reading's lock would become the transaction's, and keep other
    // writers and this one waiting on each other
    QElapsedTimer waited;
    waited.start();
    for ( ;; )
    {
      if ( QFileInfo( mFilePath ).isFile() )
        SkrHeldFiles::letGoOfReads( mFilePath );
      {
        SkrOgrUtils::ErrorCapture capture;
        if ( GDALDatasetStartTransaction( mDataset, FALSE ) != OGRERR_NONE )
          return false;
      }
      mCommitTransaction = true;
      mInCommit = true;
      // the database's write lock, then the look at it again: nobody commits in between
      if ( !lockDatabaseForCommit() || waited.elapsed() >= SkrSqliteReadBudget::configuredLimit() )
        return true;
      // another wrote it between the look and the lock, and nothing is written yet: the
      // commit looks at it again, as it is now
      {
        SkrOgrUtils::ErrorCapture quiet;
        GDALDatasetRollbackTransaction( mDataset );
      }
      mCommitTransaction = false;
      mInCommit = false;
      mCommitRefused.clear();
      mCommitAddsOnly.clear();
      if ( !lookAtFilesForCommit() )
      {
        mInCommit = true;
        return true;
      }
      if ( !mDataset || !ensureWritable() || !mUpdateMode )
        return false;
    }
  }

  // A file without transactions: what the commit writes into its files is kept first, and put
  // back should the commit fail (or the program stop before it ends). What the file system
  // layer refused before it is not the commit's.
  if ( mConfinement.ledger() )
    mConfinement.ledger()->takeRefusals();
  const QStringList files = dataSourceFiles();
  noteDataSetFiles( files );
  if ( files.isEmpty() )
    return false; // no local file: each write goes as it can
  mInCommit = true;
  {
    // what the driver buffers reaches the files first
    const WriteScope writing( this );
    SkrOgrUtils::ErrorCapture quiet;
    OGR_L_SyncToDisk( mLayer );
  }
  // the records the driver holds, for the count of a commit read back in place
  mRecordsAtBegin = readsBackInPlace() ? OGR_L_GetFeatureCount( mLayer, FALSE ) : -1;
  mCommitCopy.reset( new SkrCommitCopy );
  QString error;
  if ( !mCommitCopy->begin( commitMainFile(), files, &error ) )
  {
    mCommitCopy.reset();
    mCommitRefused = tr( "Nothing was written to %1: %2" ).arg( mFilePath, error );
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

bool SkrOgrProvider::lookAtFilesForCommit()
{
  // a commit of the program that was cut short is put back first (under the turn, no commit
  // of the program's holds its journal): the files are then not those read
  if ( takesWriteTurns() )
    recoverInterruptedCommit();
  // (what is asked of the files here is asked of one look at them)
  const SkrHeldFiles::Hold::OneLook oneLook;
  // files written since they were read are read anew, to add to what they hold now (again
  // should another write them meanwhile: a database, which has no turn to take); files found
  // as they were seen were just looked at
  bool readAnew = true;
  for ( int look = 0; look < 5 && followFiles( &readAnew ) && readAnew && mHold && !mHold->isAsSeen(); ++look )
    ;
  if ( !mFieldsChangedUnder.isEmpty() )
  {
    mCommitRefused = tr( "%1: nothing was written." ).arg( mFieldsChangedUnder );
    return false;
  }
  QString refusal;
  if ( writeLandsOnRecordsRead( AddFeatures, refusal ) )
  {
    // the changes and deletions of the records read are refused (additions land)
    mCommitAddsOnly = refusal;
    return true;
  }
  mCommitRefused = refusal;
  return false;
}

bool SkrOgrProvider::lockDatabaseForCommit()
{
  sqlite3 *db = mDriver && ( qstrcmp( GDALGetDriverShortName( mDriver ), "GPKG" ) == 0 || qstrcmp( GDALGetDriverShortName( mDriver ), "SQLite" ) == 0 )
                ? static_cast<sqlite3 *>( GDALGetInternalHandle( mDataset, "SQLITE_HANDLE" ) ) : nullptr;
  if ( !db || !mLayer )
    return false;
  // a statement that writes nothing takes the database's write lock (SQLite's turn), waited
  // for within the time limit of a read
  // (until the commit ends: its COMMIT waits for the readers of other connections as long)
  const int limit = SkrSqliteReadBudget::configuredLimit();
  sqlite3_busy_timeout( db, limit > 0 ? limit : 60000 );
  mCommitDatabase = db;
  const QByteArray table = OGR_L_GetName( mLayer );
  const QByteArray statement = QByteArray( "UPDATE " ) + SkrOgrUtils::quotedIdentifier( QString::fromUtf8( table ) ).toUtf8() + " SET rowid = rowid WHERE 0";
  QElapsedTimer waited;
  waited.start();
  int rc = SQLITE_OK;
  QString reason;
  for ( int pause = 1;; pause = std::min( pause * 2, 50 ) )
  {
    char *message = nullptr;
    rc = sqlite3_exec( db, statement.constData(), nullptr, nullptr, &message );
    reason = QString::fromUtf8( message ? message : sqlite3_errstr( rc ) );
    sqlite3_free( message );
    // SQLite answers at once where waiting could never end (the transaction read the
    // database before another took the write lock): the transaction starts again
    if ( ( rc != SQLITE_BUSY && rc != SQLITE_LOCKED ) || waited.elapsed() >= ( limit > 0 ? limit : 60000 ) )
      break;
    SkrOgrUtils::ErrorCapture quiet;
    GDALDatasetRollbackTransaction( mDataset );
    QThread::msleep( static_cast<unsigned long>( pause ) );
    if ( GDALDatasetStartTransaction( mDataset, FALSE ) != OGRERR_NONE )
    {
      mCommitTransaction = false;
      mCommitRefused = tr( "Nothing was written to %1: its transaction could not start again: %2" ).arg( mFilePath, quiet.message() );
      return false;
    }
  }
  if ( rc == SQLITE_BUSY || rc == SQLITE_LOCKED )
  {
    mCommitRefused = tr( "Nothing was written to %1: the file is locked by another program or connection, which did not let go of it within %2 s (%3)." )
                     .arg( mFilePath ).arg( limit / 1000.0 ).arg( reason );
    return false;
  }
  // under the lock, the database is still the one looked at (nobody may commit now)
  if ( mHold && !mHold->isAsSeen() )
  {
    mCommitRefused = tr( "Nothing was written to %1: another program wrote it as the commit began. Try again." ).arg( mFilePath );
    return true;
  }
  return false;
}

bool SkrOgrProvider::endCommit( bool success )
{
  const auto confined = confine();
  if ( !mInCommit )
  {
    mWriteTurn.reset();
    return SkrVectorDataProvider::endCommit( success );
  }
  const bool committed = mCommitTransaction ? endTransactionCommit( success ) : endFileCommit( success );
  // the next commit of the data set may start
  mWriteTurn.reset();
  mCommitAddsOnly.clear();
  return committed;
}

bool SkrOgrProvider::endTransactionCommit( bool success )
{
  if ( !mCommitRefused.isEmpty() )
  {
    // refused before anything was written (the database locked by another, or written by
    // another since it was read): the transaction goes, nothing else is touched
    dropGiven();
    mCommitTransaction = false;
    {
      SkrOgrUtils::ErrorCapture quiet;
      GDALDatasetRollbackTransaction( mDataset );
    }
    if ( mCommitDatabase )
      sqlite3_busy_timeout( mCommitDatabase, 0 );
    mCommitDatabase = nullptr;
    mInCommit = false;
    if ( success )
      reportError( mCommitRefused );
    return false;
  }
  // what the transaction wrote is read back within it first: a difference rolls it back
  QString difference;
  const bool readsBack = !success || verifyTransaction( difference );
  dropGiven();
  mCommitTransaction = false;
  bool committed = false;
  const auto waitsNoMore = [this]
  {
    // the connection waits for locks no longer than its opening made it
    if ( mCommitDatabase )
      sqlite3_busy_timeout( mCommitDatabase, 0 );
    mCommitDatabase = nullptr;
  };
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
  waitsNoMore();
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

QString SkrOgrProvider::checkCommitHeld( bool wholeFile, bool counted, SkrWriteVerifier &every )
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
      // A CSV file is written anew in the order the driver read it, each feature as it holds
      // it: with none added, the features the check reads are those the driver writes, in
      // that order, and they are held as they are read.
      std::function<void( OGRFeatureH )> held;
      if ( driverName() == QLatin1String( "CSV" ) && mCommitAdded.isEmpty() )
      {
        startHolding( every );
        held = [this, &every]( OGRFeatureH f ) { holdFeature( every, f ); };
      }
      mCommitRefused = SkrRewriteCheck::check( driverName(), mFilePath, mFileOrderIds, mLayer, changes, held );
      if ( !mReadEnded )
        mReadMoved = true;
      if ( !mCommitRefused.isEmpty() )
        return QString();
      mHeld.valid = static_cast<bool>( held );
    }
    if ( !mHeld.valid )
      holdEveryFeature( every );
  }
  // what the commit wrote is counted; it reaches the disk as the driver lets go of the file
  // to read it back (a failure of the disk fails the commit then)
  if ( !counted )
  {
    // (counted as the files read back, record by record: readCommitBackInPlace())
  }
  else if ( wholeFile && mHeld.valid && mSubsetString.isEmpty() && mAttributeFilter.isEmpty() )
  {
    // (as they were held, above)
    mFeatureCountWritten = mHeld.count;
  }
  else if ( mSubsetString.isEmpty() && mAttributeFilter.isEmpty() && !( mShapefile && shapesDeleted() ) )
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
  // a file written anew is read back whole below: its count and extent are those of the
  // features it was written from, not read once more each as it opens
  mHeld.forOpening = wholeFile && mHeld.valid && mSubsetString.isEmpty();
  reopen();
  mHeld = HeldFeatures();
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

bool SkrOgrProvider::readsBackInPlace()
{
  // The drivers that write a commit's records into their places in the files: the driver
  // lets go of the files, which open again as they were and read back by id (the records
  // written, not the file). A layer with a subset string counts its features through it: it
  // is read back by opening it anew.
  static const QStringList sDrivers { QString::fromLatin1( SHAPEFILE_DRIVER ), QStringLiteral( "MapInfo File" ) };
  return sDrivers.contains( driverName() ) && mSubsetString.isEmpty();
}

QString SkrOgrProvider::readCommitBackInPlace()
{
  // the records the driver holds (those marked deleted among them), and the fields
  GIntBig held = -1;
  QByteArray table;
  {
    const WriteScope writing( this );
    SkrOgrUtils::ErrorCapture quiet;
    held = OGR_L_GetFeatureCount( mLayer, FALSE );
    table = OGR_L_GetName( mLayer );
  }
  QStringList fieldsBefore;
  for ( const SkrField &field : qAsConst( mAttributeFields ) )
    fieldsBefore << field.name();
  // the driver lets go of the files: what it holds reaches them (the records written, the
  // headers, the index), and nothing of it is written later
  const GDALDriverH driver = mDriver;
  const QStringList files = mDataSourceFiles;
  close();
  if ( !mStorageFailure.isEmpty() )
    return mStorageFailure;
  // the layer keeps the reference system its opening found (a commit does not write it): the
  // driver reading the file's again as the features are read back does not look for its best
  // match among all the reference systems known (unless the user's settings say otherwise)
  const CPLConfigOptionSetter noSearch( "USE_OSR_FIND_MATCHES", "NO", true );
  if ( !reopenAsWritten( driver, table ) )
    return tr( "the file does not read back" );
  // (the same files)
  mDataSourceFiles = files;
  QStringList lost;
  for ( const QString &name : qAsConst( fieldsBefore ) )
  {
    if ( fieldNameIndex( name ) < 0 )
      lost << name;
  }
  if ( !lost.isEmpty() )
    return lostFieldsReason( lost );
  // as many records as the driver held, and the features written as they were given
  GIntBig read = -1;
  {
    const WriteScope unfiltered( this );
    SkrOgrUtils::ErrorCapture quiet;
    read = OGR_L_GetFeatureCount( mLayer, FALSE );
  }
  if ( read != held )
    return tr( "the file reads back with %1 records instead of %2" ).arg( read ).arg( held );
  QString difference;
  if ( !verifyGiven( difference ) )
    return tr( "the file does not read back as written: %1" ).arg( difference );
  // the layer counts what the files hold now: the records added, not those marked deleted
  const bool added = held != mRecordsAtBegin;
  if ( held >= 0 && mRecordsAtBegin >= 0 )
    mFeatureCount += static_cast<long>( held - mRecordsAtBegin ) - mCommitDeleted.size();
  else
    updateFeatureCount();
  mFeatureCountWritten = mFeatureCount;
  // and reaches as far as before, unless the commit added, moved or deleted geometries (the
  // extent of a shapefile with records marked deleted is found by reading every feature)
  if ( added || !mCommitDeleted.isEmpty() || !mCommitChangedGeometries.isEmpty() || !mExtentValid )
    computeExtent();
  mExtentKept = true;
  return QString();
}

bool SkrOgrProvider::reopenAsWritten( GDALDriverH driver, const QByteArray &table )
{
  // with the driver, the options and the mode it had: the source was allowed and its files
  // checked as it was opened, and the commit keeps the reference system and the geometry
  // type the layer read (its own field changes it read as it made them)
  if ( !driver )
    return false;
  const QByteArray path = QFile::encodeName( mFilePath );
  const QByteArray name = GDALGetDriverShortName( driver );
  const char *const drivers[] = { name.constData(), nullptr };
  QList<QByteArray> optionBytes;
  QVector<const char *> options;
  for ( const QString &option : openOptions( driver ) )
    optionBytes << option.toUtf8();
  for ( const QByteArray &option : qAsConst( optionBytes ) )
    options << option.constData();
  options << nullptr;
  SkrOgrUtils::ErrorCapture quiet;
  GDALDatasetH dataset = GDALOpenEx( path.constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, options.constData(), nullptr );
  OGRLayerH layer = dataset ? GDALDatasetGetLayerByName( dataset, table.constData() ) : nullptr;
  if ( !layer )
  {
    if ( dataset )
      GDALClose( dataset );
    mValid = false;
    return false;
  }
  mDataset = dataset;
  mLayer = layer;
  mDriver = GDALGetDatasetDriver( dataset );
  mUpdateMode = true;
  // the fields as the driver reads them now, the reading from the start with the filters of
  // the selection (as an opening leaves it)
  loadFields();
  resetReading();
  if ( !mAttributeFilter.isEmpty() )
    applyOgrFilter( true );
  applySpatialFilter();
  return true;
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
  const bool inPlace = !wholeFile && readsBackInPlace();
  SkrWriteVerifier every( driverName() );
  if ( success && mCommitRefused.isEmpty() && mLayer )
    why = checkCommitHeld( wholeFile, !inPlace, every );
  if ( !mCommitRefused.isEmpty() )
    why = mCommitRefused;
  else if ( !success )
    why = tr( "a change was refused" );
  else if ( !mStorageFailure.isEmpty() )
    why = mStorageFailure;
  else if ( !why.isEmpty() )
    why = tr( "the layer does not hold what was written: %1" ).arg( why );
  if ( why.isEmpty() )
    why = inPlace ? readCommitBackInPlace() : readCommitBack( wholeFile, every );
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
  if ( mCommitCopy )
    mCommitCopy->drop();
  mCommitCopy.reset();
  noteWritten();
  filesWritten();
  noteLayoutRead();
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

//
// What the commit wrote, read back
//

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
  mHeld = HeldFeatures();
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
  // the edited features alone, read by id (compared as the coordinates the file holds)
  const WriteScope unfiltered( this );
  QVector<OGRFeatureH> back;
  back.reserve( mCommitGiven.size() );
  bool ok = true;
  for ( auto it = mCommitGiven.constBegin(); it != mCommitGiven.constEnd(); ++it )
  {
    OGRFeatureH feature = readById( it.key() );
    if ( !feature )
    {
      difference = tr( "feature %1 is not in the file" ).arg( it.key() );
      ok = false;
      break;
    }
    OGR_F_SetFID( feature, it.key() );
    back << feature;
  }
  // (a MapInfo table's coordinates lie on the grid its files give)
  if ( ok )
    ok = verifier.verifyFeatures( OGR_L_GetLayerDefn( mLayer ), back, mFilePath, &difference );
  for ( OGRFeatureH feature : qAsConst( back ) )
    OGR_F_Destroy( feature );
  return ok;
}

void SkrOgrProvider::startHolding( SkrWriteVerifier &every )
{
  every.setPairing( SkrWriteVerifier::InOrder );
  every.setCodec( mStringsAsUtf8 ? nullptr : mEncoding );
  dropReadAhead();
  mHeld = HeldFeatures();
}

void SkrOgrProvider::holdFeature( SkrWriteVerifier &every, OGRFeatureH feature )
{
  // counted and measured as they go by: the layer's count and extent once they read back
  every.addFeature( feature );
  ++mHeld.count;
  OGRGeometryH g = OGR_F_GetGeometryRef( feature );
  if ( !g || OGR_G_IsEmpty( g ) )
    return;
  OGREnvelope e;
  OGR_G_GetEnvelope( g, &e );
  if ( mHeld.measured )
    mHeld.extent.Merge( e );
  else
    mHeld.extent = e;
  mHeld.measured = true;
}

void SkrOgrProvider::holdEveryFeature( SkrWriteVerifier &every )
{
  // every feature, in the order the driver writes them, with nothing a read left on the layer
  const WriteScope unfiltered( this );
  SkrOgrUtils::ErrorCapture quiet;
  startHolding( every );
  OGR_L_ResetReading( mLayer );
  while ( OGRFeatureH f = OGR_L_GetNextFeature( mLayer ) )
  {
    holdFeature( every, f );
    OGR_F_Destroy( f );
  }
  mHeld.valid = true;
  OGR_L_ResetReading( mLayer );
  if ( !mReadEnded )
    mReadMoved = true;
}

//
// Putting the files back
//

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
