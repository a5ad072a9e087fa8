#include "skrsqlitereadbudget.h"

#include "skrsqliteguard.h"

#include <QCoreApplication>
#include <QSettings>

#include <sqlite3.h>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace
{
  //! The budget whose outermost scope is open on this thread, when it has a limit.
  thread_local SkrSqliteReadBudget *tActive = nullptr;
}

QString SkrSqliteReadBudget::exhaustedMessage( const QString &source, bool filtered ) const
{
  return filtered
         ? QCoreApplication::translate( "SkrSqliteReadBudget", "Reading %1 was stopped: it took longer than the time limit of a read (%2 s). "
                                        "It is not read again until its filter changes." ).arg( source ).arg( mLimit / 1000.0 )
         : QCoreApplication::translate( "SkrSqliteReadBudget", "Reading %1 was stopped: it took longer than the time limit of a read (%2 s). "
                                        "It is not read again until it is opened anew." ).arg( source ).arg( mLimit / 1000.0 );
}

int SkrSqliteReadBudget::configuredLimit()
{
  const int seconds = QSettings().value( QStringLiteral( "/SpatiaLite/readTimeLimit" ), 60 ).toInt();
  return seconds > 0 ? seconds * 1000 : 0;
}

qint64 SkrSqliteReadBudget::now()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>( std::chrono::steady_clock::now().time_since_epoch() ).count();
}

void SkrSqliteReadBudget::prepareSqliteDialect()
{
  // GDAL's SQLite dialect makes a reference database the first time it runs, closes it, and
  // empties the list of what SQLite runs on opening a database as it closes it: the database
  // the statement then runs in would open unwatched. Run once, outside the reads, that
  // happens before a read that may run the dialect begins.
  static std::atomic<bool> sPrepared { false };
  static std::mutex sMutex;
  if ( sPrepared.load() )
    return;
  const std::lock_guard<std::mutex> lock( sMutex );
  GDALDriverH memory = sPrepared.load() ? nullptr : GDALGetDriverByName( "Memory" );
  if ( !memory )
    return;
  sPrepared.store( true );
  CPLPushErrorHandler( CPLQuietErrorHandler );
  if ( GDALDatasetH ds = GDALCreate( memory, "", 0, 0, 0, GDT_Unknown, nullptr ) )
  {
    if ( OGRLayerH result = GDALDatasetExecuteSQL( ds, "SELECT 1", nullptr, "SQLITE" ) )
      GDALDatasetReleaseResultSet( ds, result );
    GDALClose( ds );
  }
  CPLPopErrorHandler();
}

void SkrSqliteReadBudget::watchOpenedDatabases()
{
  // every database opened from now on, by whatever driver, gets the progress handler. The
  // list of what the opening runs is not ours alone: a library done with SQLite may empty it
  // (the second layer of a GeoPackage through a virtual file ran unwatched; GDAL empties it
  // as it closes a database of its SQLite driver). A second registration changes nothing.
  sqlite3_auto_extension( reinterpret_cast<void ( * )()>( &SkrSqliteReadBudget::watchOpened ) );
  // and what they may make the program run
  SkrSqliteGuard::install();
}

int SkrSqliteReadBudget::watchOpened( sqlite3 *db, char **, const sqlite3_api_routines * )
{
  sqlite3_progress_handler( db, 1000, &SkrSqliteReadBudget::activeProgress, nullptr );
  return SQLITE_OK;
}

int SkrSqliteReadBudget::activeProgress( void * )
{
  return tActive ? progress( tActive ) : 0;
}

void SkrSqliteReadBudget::watch( sqlite3 *db )
{
  mDb = db;
  // called every thousand instructions of the database's machine
  if ( mDb )
    sqlite3_progress_handler( mDb, 1000, &SkrSqliteReadBudget::progress, this );
}

int SkrSqliteReadBudget::progress( void *budget )
{
  SkrSqliteReadBudget *b = static_cast<SkrSqliteReadBudget *>( budget );
  const qint64 deadline = b->mDeadline.load();
  if ( deadline <= 0 || now() <= deadline )
    return 0;
  b->mExhausted.store( true );
  return 1;
}

SkrSqliteReadBudget::Scope::Scope( SkrSqliteReadBudget &budget, Kind kind )
  : mBudget( budget )
{
  const bool outermost = mBudget.mDepth++ == 0;
  if ( !outermost || mBudget.mLimit <= 0 )
    return;
  mActivated = true;
  mOuterActive = tActive;
  tActive = &mBudget;
  if ( kind == NewRead )
    mBudget.mSpent = 0;
  // a read may open databases (a driver's for a layer of another file); what was closed since
  // the last read may have stopped the watch of those opened from now on
  watchOpenedDatabases();
  mStart = now();
  // a budget spent (now or by an earlier read) stops the next statement at once
  const qint64 left = mBudget.exhausted() ? -1 : mBudget.mLimit - mBudget.mSpent;
  mBudget.mDeadline.store( std::max<qint64>( 1, mStart + left ) );
  // the driver may have put a handler of its own in place meanwhile
  if ( mBudget.mDb )
    sqlite3_progress_handler( mBudget.mDb, 1000, &SkrSqliteReadBudget::progress, &mBudget );
}

SkrSqliteReadBudget::Scope::~Scope()
{
  --mBudget.mDepth;
  // what the beginning did, whatever the limit is now
  if ( !mActivated )
    return;
  mBudget.mDeadline.store( 0 );
  mBudget.mSpent += now() - mStart;
  tActive = mOuterActive;
}
