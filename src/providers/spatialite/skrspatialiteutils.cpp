/*
 * Opens SQLite databases with SpatiaLite's functions on them, runs statements, and creates
 * databases with their spatial metadata. open() builds up a handle, a time budget that watches it
 * and a SpatiaLite cache; close() takes them down again and serves the destructor and the failure
 * paths of open() too. createDb() takes the same path: it opens with creation allowed, runs one
 * statement through scalar(), and deletes the file when that does not succeed.
 */
#include "skrspatialiteutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <sqlite3.h>
#include <spatialite.h>


namespace SkrSpatiaLiteUtils
{

  Connection::~Connection()
  {
    close();
  }

  bool Connection::open( const QString &path, bool readOnly, bool create, QString &error )
  {
    // An object can be opened again: the earlier handle and cache go first, even when the new path
    // then turns out to be empty.
    close();
    if ( path.isEmpty() )
    {
      error = QObject::tr( "No database file given." );
      return false;
    }
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if ( create && !readOnly )
      flags |= SQLITE_OPEN_CREATE;
    // what the database may make the program run is judged from its opening on
    SkrSqliteGuard::install();
    const int rc = sqlite3_open_v2( path.toUtf8().constData(), &mDb, flags, nullptr );
    if ( rc != SQLITE_OK )
    {
      // The message belongs to the handle, so it is copied before close(). A null handle means
      // SQLite could not allocate one, which leaves only the result code to describe.
      error = mDb ? QString::fromUtf8( sqlite3_errmsg( mDb ) ) : QString::fromUtf8( sqlite3_errstr( rc ) );
      close();
      return false;
    }
    // nothing has run on it yet: one that opened while SQLite's list was emptied is guarded now
    if ( !SkrSqliteGuard::guard( mDb ) )
    {
      error = QObject::tr( "The database cannot be guarded against what it may make the program run." );
      close();
      return false;
    }
    sqlite3_busy_timeout( mDb, BUSY_WAIT_MS );
    // ends a read past its time
    mBudget.watch( mDb );
    mCache = spatialite_alloc_connection();
    spatialite_init_ex( mDb, mCache, 0 );
    return true;
  }

  int Connection::step( sqlite3_stmt *stmt )
  {
    // the budget's progress handler interrupts it while a scope of the budget is open
    return sqlite3_step( stmt );
  }

  void Connection::close()
  {
    if ( mDb )
      sqlite3_close_v2( mDb );
    mDb = nullptr;
    mBudget.watch( nullptr );
    // The cache goes after the handle, because the SpatiaLite functions registered on the
    // connection use it until that is closed.
    if ( mCache )
      spatialite_cleanup_ex( mCache );
    mCache = nullptr;
  }

  bool Connection::exec( const QString &sql, QString &error )
  {
    if ( !mDb )
    {
      error = QObject::tr( "The database is not open." );
      return false;
    }
    char *message = nullptr;
    if ( sqlite3_exec( mDb, sql.toUtf8().constData(), nullptr, nullptr, &message ) != SQLITE_OK )
    {
      error = message ? QString::fromUtf8( message ) : lastError();
      sqlite3_free( message );
      return false;
    }
    return true;
  }

  QString Connection::scalar( const QString &sql )
  {
    if ( !mDb )
      return QString();
    sqlite3_stmt *stmt = nullptr;
    QString result;
    // An SQL NULL gives a null QString as well, so it looks like a missing row; an empty text
    // gives an empty string that is not null.
    if ( sqlite3_prepare_v2( mDb, sql.toUtf8().constData(), -1, &stmt, nullptr ) == SQLITE_OK && step( stmt ) == SQLITE_ROW
         && sqlite3_column_type( stmt, 0 ) != SQLITE_NULL )
      result = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ) );
    sqlite3_finalize( stmt );
    return result;
  }

  QString Connection::lastError() const
  {
    return mDb ? QString::fromUtf8( sqlite3_errmsg( mDb ) ) : QString();
  }

  QString quotedIdentifier( const QString &name )
  {
    QString quoted = name;
    // Doubling keeps a quote inside the name from ending the identifier: a"b becomes "a""b".
    quoted.replace( '"', QLatin1String( "\"\"" ) );
    return '"' + quoted + '"';
  }

  QString quotedLiteral( const QString &value )
  {
    QString quoted = value;
    quoted.replace( '\'', QLatin1String( "''" ) );
    return '\'' + quoted + '\'';
  }

  bool createDb( const QString &path, QString &error )
  {
    if ( path.isEmpty() )
    {
      error = QObject::tr( "No database file given." );
      return false;
    }
    const QFileInfo info( path );
    if ( info.exists() )
    {
      error = QObject::tr( "%1 exists already." ).arg( QDir::toNativeSeparators( path ) );
      return false;
    }
    if ( !info.absoluteDir().exists() )
    {
      error = QObject::tr( "The folder %1 does not exist." ).arg( QDir::toNativeSeparators( info.absolutePath() ) );
      return false;
    }

    // The inner block destroys the connection before the file is removed below; a handle still
    // open can block the deletion on Windows.
    bool ok = false;
    {
      Connection connection;
      if ( !connection.open( path, false, true, error ) )
        return false;
      // one transaction inside the call: all the metadata tables or none
      ok = connection.scalar( QStringLiteral( "SELECT InitSpatialMetadata(1)" ) ) == QLatin1String( "1" );
      if ( !ok )
      {
        // The function can report failure by its result alone. SQLite then has no failure to
        // describe and answers "not an error", which is replaced by a usable text.
        error = connection.lastError();
        if ( error.isEmpty() || error == QLatin1String( "not an error" ) )
          error = QObject::tr( "The spatial metadata of %1 could not be created." ).arg( QDir::toNativeSeparators( path ) );
      }
    }
    if ( !ok )
      QFile::remove( path );
    return ok;
  }

} // namespace SkrSpatiaLiteUtils
