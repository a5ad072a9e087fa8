/*
 * Builds a throwaway PostgreSQL cluster in a temporary folder, runs it on a loopback port and lets
 * tests send it SQL through libpq. start() does the work in a fixed order: find the programs, make
 * the folder, run initdb, start the server, then create the database and PostGIS in it. initdb and
 * the server are launched through setpriv, which changes the user when the test is root. The port
 * that start() settles on is what later connections use, so SQL can be run only after the server
 * has answered on it.
 */
#include "skrtestpostgres.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <libpq-fe.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  //! A free TCP port on the loopback address (free when asked; another process may take it after).
  int freePort()
  {
    // Port 0 makes the system pick an unused port. The probe stops listening when it goes out of
    // scope, which leaves the port to the server; 0 tells start() that none was found.
    QTcpServer probe;
    if ( !probe.listen( QHostAddress::LocalHost, 0 ) )
      return 0;
    return probe.serverPort();
  }

  QString pgQuoted( const QString &value )
  {
    QString v = value;
    // Backslashes go first: it's becomes 'it\'s'. In the other order the backslash put before the
    // quote would itself be doubled, and the quote would end the value early.
    v.replace( '\\', QLatin1String( "\\\\" ) );
    v.replace( '\'', QLatin1String( "\\'" ) );
    return '\'' + v + '\'';
  }
}

SkrTestPostgres::SkrTestPostgres() = default;

SkrTestPostgres::~SkrTestPostgres()
{
  // The server has to be down before the members go, since destroying mDir removes the folder with
  // its data.
  stop();
}

QString SkrTestPostgres::binDirectory()
{
  // Debian keeps the server's programs by version; the newest wins
  const QDir versions( QStringLiteral( "/usr/lib/postgresql" ) );
  QStringList entries = versions.entryList( QDir::Dirs | QDir::NoDotAndDotDot );
  // Compared as numbers, 15 comes before 9.6; compared as text, 9.6 would win. A name that is no
  // number counts as 0 and goes last.
  std::sort( entries.begin(), entries.end(), []( const QString & a, const QString & b ) { return a.toDouble() > b.toDouble(); } );
  for ( const QString &v : entries )
  {
    const QString bin = versions.filePath( v + QStringLiteral( "/bin" ) );
    if ( QFileInfo( bin + QStringLiteral( "/initdb" ) ).isExecutable() && QFileInfo( bin + QStringLiteral( "/postgres" ) ).isExecutable() )
      return bin;
  }
  for ( const QString &dir : qEnvironmentVariable( "PATH" ).split( ':', Qt::SkipEmptyParts ) )
  {
    if ( QFileInfo( dir + QStringLiteral( "/initdb" ) ).isExecutable() && QFileInfo( dir + QStringLiteral( "/postgres" ) ).isExecutable() )
      return dir;
  }
  return QString();
}

// Builds the arguments for setpriv, not for the program: callers append the program's own after
// them. The "--" ends setpriv's options, so a following "-D" reaches initdb or postgres.
QStringList SkrTestPostgres::asServerUser( const QString &program, bool dieWithParent ) const
{
  QStringList arguments;
  if ( mSwitchUser )
    arguments << QStringLiteral( "--reuid=%1" ).arg( mUid ) << QStringLiteral( "--regid=%1" ).arg( mGid ) << QStringLiteral( "--clear-groups" );
  if ( dieWithParent )
    arguments << QStringLiteral( "--pdeathsig" ) << QStringLiteral( "KILL" );
  arguments << QStringLiteral( "--" ) << program;
  return arguments;
}

bool SkrTestPostgres::start( QString *error )
{
  // Lets each failing step return in one statement; a null error is allowed and drops the message.
  auto fail = [error]( const QString & message )
  {
    if ( error )
      *error = message;
    return false;
  };
  const QString bin = binDirectory();
  if ( bin.isEmpty() )
    return fail( QStringLiteral( "PostgreSQL's server programs (initdb, postgres) are not installed: run scripts/install-deps" ) );
  if ( !QFileInfo::exists( QStringLiteral( "/usr/bin/setpriv" ) ) )
    return fail( QStringLiteral( "setpriv (util-linux) is missing" ) );

  mDir.reset( new QTemporaryDir( QDir::tempPath() + QStringLiteral( "/skerry-pg-XXXXXX" ) ) );
  if ( !mDir->isValid() )
    return fail( QStringLiteral( "No temporary folder: %1" ).arg( mDir->errorString() ) );

  // the server refuses to run as root: it runs as the system's "postgres" user then
  mSwitchUser = geteuid() == 0;
  // As the server's user writes the cluster below this folder, the folder must belong to that user
  // before initdb runs.
  if ( mSwitchUser )
  {
    const passwd *pw = getpwnam( "postgres" );
    if ( !pw )
      pw = getpwnam( "nobody" );
    if ( !pw )
      return fail( QStringLiteral( "Running as root, but there is no \"postgres\" or \"nobody\" user to run the server as" ) );
    mUid = pw->pw_uid;
    mGid = pw->pw_gid;
    const QByteArray path = QFile::encodeName( mDir->path() );
    if ( chown( path.constData(), mUid, mGid ) != 0 || chmod( path.constData(), 0700 ) != 0 )
      return fail( QStringLiteral( "The temporary folder cannot be handed to the server's user" ) );
  }

  const QString pwFile = mDir->filePath( QStringLiteral( "pw" ) );
  {
    // The inner block closes the file, so the password is on disk before initdb reads it.
    QFile f( pwFile );
    if ( !f.open( QIODevice::WriteOnly ) )
      return fail( QStringLiteral( "Cannot write %1" ).arg( pwFile ) );
    f.write( password().toUtf8() + '\n' );
  }
  if ( mSwitchUser && chown( QFile::encodeName( pwFile ).constData(), mUid, mGid ) != 0 )
    return fail( QStringLiteral( "Cannot hand %1 to the server's user" ).arg( pwFile ) );

  QProcess initdb;
  initdb.setProcessChannelMode( QProcess::MergedChannels );
  // The server's user may have no access to the directory the test was started in, so the child
  // gets one it owns.
  initdb.setWorkingDirectory( mDir->path() );
  // Connections over TCP need the password (scram-sha-256), while those through the local socket
  // are trusted. Skipping the sync saves time, and the cluster need not survive a crash.
  initdb.start( QStringLiteral( "/usr/bin/setpriv" ),
                asServerUser( bin + QStringLiteral( "/initdb" ), true )
                << QStringLiteral( "-D" ) << mDir->filePath( QStringLiteral( "data" ) ) << QStringLiteral( "-U" ) << user()
                << QStringLiteral( "--pwfile=%1" ).arg( pwFile ) << QStringLiteral( "--auth-host=scram-sha-256" )
                << QStringLiteral( "--auth-local=trust" ) << QStringLiteral( "-E" ) << QStringLiteral( "UTF8" )
                << QStringLiteral( "--no-locale" ) << QStringLiteral( "--no-sync" ) );
  if ( !initdb.waitForFinished( 120000 ) || initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0 )
  {
    const QString output = QString::fromLocal8Bit( initdb.readAll() );
    initdb.kill();
    initdb.waitForFinished( 5000 );
    return fail( QStringLiteral( "initdb failed: %1" ).arg( output.right( 2000 ) ) );
  }
  // Only initdb needs the file; the cluster holds the password from here on.
  QFile::remove( pwFile );

  // another test may take the port between asking and starting: try a few
  QString lastError;
  // Each attempt asks for a new port but uses the same data directory, so startOnPort() must leave
  // no server behind when it fails. The message reported is that of the last attempt.
  for ( int attempt = 0; attempt < 5; ++attempt )
  {
    const int port = freePort();
    if ( port <= 0 )
      return fail( QStringLiteral( "No free loopback port" ) );
    if ( startOnPort( port, &lastError ) )
    {
      // exec() connects to mPort, so it is set before the first statement.
      mPort = port;
      QString setUp;
      if ( !exec( QStringLiteral( "CREATE DATABASE skerry" ), &setUp ) )
        return fail( QStringLiteral( "The test database cannot be made: %1" ).arg( setUp ) );
      if ( !exec( QStringLiteral( "CREATE EXTENSION postgis" ), &setUp ) )
        return fail( QStringLiteral( "PostGIS cannot be installed in the test database (postgresql-15-postgis-3 missing?): %1" ).arg( setUp ) );
      return true;
    }
  }
  return fail( QStringLiteral( "The PostgreSQL server did not start: %1" ).arg( lastError ) );
}

bool SkrTestPostgres::startOnPort( int port, QString *error )
{
  mServer.reset( new QProcess() );
  mServer->setProcessChannelMode( QProcess::MergedChannels );
  mServer->setWorkingDirectory( mDir->path() );
  // The socket goes into the temporary folder, away from the system's own socket directory. The
  // settings that are off trade safety after a crash for speed.
  mServer->start( QStringLiteral( "/usr/bin/setpriv" ),
                  asServerUser( binDirectory() + QStringLiteral( "/postgres" ), true )
                  << QStringLiteral( "-D" ) << mDir->filePath( QStringLiteral( "data" ) )
                  << QStringLiteral( "-p" ) << QString::number( port ) << QStringLiteral( "-k" ) << mDir->path()
                  << QStringLiteral( "-c" ) << QStringLiteral( "listen_addresses=127.0.0.1" )
                  << QStringLiteral( "-c" ) << QStringLiteral( "fsync=off" )
                  << QStringLiteral( "-c" ) << QStringLiteral( "synchronous_commit=off" )
                  << QStringLiteral( "-c" ) << QStringLiteral( "full_page_writes=off" )
                  << QStringLiteral( "-c" ) << QStringLiteral( "max_connections=40" )
                  << QStringLiteral( "-c" ) << QStringLiteral( "shared_buffers=32MB" ) );
  if ( !mServer->waitForStarted( 10000 ) )
  {
    *error = mServer->errorString();
    mServer.reset();
    return false;
  }

  // it answers within half a minute, or it has failed
  const QByteArray ping = QStringLiteral( "host=127.0.0.1 port=%1 dbname=postgres user=%2 connect_timeout=2" ).arg( port ).arg( user() ).toUtf8();
  QElapsedTimer timer;
  timer.start();
  while ( timer.elapsed() < 30000 )
  {
    // PQping needs no password. A server still starting up rejects connections, which counts as no
    // answer yet.
    if ( PQping( ping.constData() ) == PQPING_OK )
      return true;
    if ( mServer->state() == QProcess::NotRunning )
    {
      *error = QString::fromLocal8Bit( mServer->readAll() ).right( 2000 );
      mServer.reset();
      return false;
    }
    QThread::msleep( 100 );
  }
  *error = QStringLiteral( "no answer within 30 s: %1" ).arg( QString::fromLocal8Bit( mServer->readAll() ).right( 2000 ) );
  // Ends the process before start() tries the next port on the same data directory.
  stop();
  return false;
}

// May be called again or without a server: mServer is null then. The folder stays until the object
// goes.
void SkrTestPostgres::stop()
{
  if ( !mServer )
    return;
  // setpriv replaces itself with postgres, so the process id is the server's own and the signal
  // reaches it directly.
  if ( mServer->state() != QProcess::NotRunning )
  {
    // fast shutdown: clients are disconnected
    ::kill( pid_t( mServer->processId() ), SIGINT );
    if ( !mServer->waitForFinished( 15000 ) )
    {
      mServer->kill();
      mServer->waitForFinished( 5000 );
    }
  }
  mServer.reset();
}

bool SkrTestPostgres::isRunning() const
{
  return mServer && mServer->state() == QProcess::Running;
}

QString SkrTestPostgres::connectionInfo( bool withPassword ) const
{
  QString info = QStringLiteral( "dbname=%1 host=%2 port=%3 user=%4" ).arg( pgQuoted( database() ), host() ).arg( mPort ).arg( pgQuoted( user() ) );
  if ( withPassword )
    info += QStringLiteral( " password=%1" ).arg( pgQuoted( password() ) );
  return info + QStringLiteral( " sslmode=disable" );
}

bool SkrTestPostgres::exec( const QString &sql, QString *error ) const
{
  // The database cannot be made from within itself, so that statement goes to "postgres". The test
  // is case-sensitive and looks at the very start of the text.
  const QString db = sql.startsWith( QLatin1String( "CREATE DATABASE" ) ) ? QStringLiteral( "postgres" ) : database();
  const QByteArray info = QStringLiteral( "host=127.0.0.1 port=%1 dbname=%2 user=%3 password=%4" )
                          .arg( mPort ).arg( pgQuoted( db ), pgQuoted( user() ), pgQuoted( password() ) ).toUtf8();
  // Each call has a connection of its own: temporary tables, SET and open transactions do not
  // carry over to the next.
  PGconn *conn = PQconnectdb( info.constData() );
  if ( PQstatus( conn ) != CONNECTION_OK )
  {
    if ( error )
      *error = QString::fromUtf8( PQerrorMessage( conn ) );
    // libpq wants PQfinish even for a connection that failed.
    PQfinish( conn );
    return false;
  }
  // Several statements in one text run as one transaction unless they hold transaction commands,
  // and only the last result comes back.
  PGresult *r = PQexec( conn, sql.toUtf8().constData() );
  const ExecStatusType status = PQresultStatus( r );
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  // The message belongs to the result, so it is copied before PQclear frees it.
  if ( !ok && error )
    *error = QString::fromUtf8( PQresultErrorMessage( r ) );
  PQclear( r );
  PQfinish( conn );
  return ok;
}

QString SkrTestPostgres::scalar( const QString &sql ) const
{
  const QByteArray info = QStringLiteral( "host=127.0.0.1 port=%1 dbname=%2 user=%3 password=%4" )
                          .arg( mPort ).arg( pgQuoted( database() ), pgQuoted( user() ), pgQuoted( password() ) ).toUtf8();
  PGconn *conn = PQconnectdb( info.constData() );
  QString value;
  if ( PQstatus( conn ) == CONNECTION_OK )
  {
    PGresult *r = PQexec( conn, sql.toUtf8().constData() );
    // No rows and an SQL NULL leave the text null, as a failure does; an empty string in the
    // database gives an empty text that is not null.
    if ( PQresultStatus( r ) == PGRES_TUPLES_OK && PQntuples( r ) > 0 && !PQgetisnull( r, 0, 0 ) )
      value = QString::fromUtf8( PQgetvalue( r, 0, 0 ) );
    PQclear( r );
  }
  PQfinish( conn );
  return value;
}
