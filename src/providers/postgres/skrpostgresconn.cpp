#include "skrpostgresconn.h"

#include "skrcredentials.h"
#include "skrlogger.h"
#include "skrogrconnectionstring.h"
#include "skrpostgresconnections.h"
#include "skrpostgresfilter.h"
#include "skrsourceaccess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>

namespace
{
  QString pgConnTr( const char *text )
  {
    return QCoreApplication::translate( "SkrPostgresConn", text );
  }

  //! libpq's messages end with a line break and may run over several lines.
  QString oneLine( const char *message )
  {
    return QString::fromUtf8( message ).trimmed().replace( '\n', QLatin1String( "; " ) );
  }

  /**
   * How long past a statement's time limit the program waits for the server's answer (the
   * server stops the statement itself at the limit, and says so at once) before it drops
   * the connection.
   */
  const qint64 PG_ANSWER_GRACE_MS = 3000;

  //! Whether \a text holds a zero character, which no libpq value can carry.
  bool hasZero( const QString &text )
  {
    return text.contains( QChar( 0 ) );
  }

  /**
   * The keys and values libpq gets for the connection of \a uri, in their order. Without
   * \a libpqCredentials libpq is kept from adding a password of its own (its password
   * file, $PGPASSWORD, a service file's): see SkrPostgresConnections::awaitingTrust(). With
   * \a environment it reads nothing of the user's environment and files either
   * (SkrOgrConnectionString::libpqEnvironmentStandIns()). \a refused names a key whose value
   * holds a zero character, which libpq cannot carry.
   */
  QList<QPair<QString, QString> > connectionItems( const SkrDataSourceURI &uri, bool libpqCredentials, bool environment, QString &refused )
  {
    QList<QPair<QString, QString> > items;
    QStringList named;
    auto add = [&items, &refused, &named]( const char *key, const QString &value, bool evenEmpty = false )
    {
      if ( value.isEmpty() && !evenEmpty )
        return;
      if ( hasZero( value ) )
        refused = QString::fromLatin1( key );
      items << qMakePair( QString::fromLatin1( key ), value );
      named << QString::fromLatin1( key );
    };
    add( "service", uri.service() );
    add( "host", uri.host() );
    add( "port", uri.port() );
    add( "dbname", uri.database() );
    add( "user", uri.username() );
    add( "password", uri.password(), !libpqCredentials );
    if ( !libpqCredentials )
      add( "passfile", SkrOgrConnectionString::noPasswordFile() );
    switch ( uri.sslMode() )
    {
      case SkrDataSourceURI::SSLdisable:
        add( "sslmode", QStringLiteral( "disable" ) );
        break;
      case SkrDataSourceURI::SSLallow:
        add( "sslmode", QStringLiteral( "allow" ) );
        break;
      case SkrDataSourceURI::SSLrequire:
        add( "sslmode", QStringLiteral( "require" ) );
        break;
      case SkrDataSourceURI::SSLprefer:
        break;
    }
    add( "connect_timeout", QStringLiteral( "15" ) );
    add( "application_name", QStringLiteral( "Skerry" ) );
    if ( environment )
      items << SkrOgrConnectionString::libpqEnvironmentStandIns( named );
    return items;
  }

  /**
   * The warning libpq gives about the password file it would have read for \a conn and did
   * not (on the standard error alone, where nobody sees it): the file its "passfile" came to,
   * when others may read it or it is no plain file. Empty when there is none.
   */
  QString passwordFileWarning( PGconn *conn )
  {
    QByteArray path;
    PQconninfoOption *options = PQconninfo( conn );
    for ( PQconninfoOption *option = options; option && option->keyword; ++option )
    {
      if ( qstrcmp( option->keyword, "passfile" ) == 0 && option->val )
        path = option->val;
    }
    PQconninfoFree( options );
    struct stat status;
    if ( path.isEmpty() || ::stat( path.constData(), &status ) != 0 )
      return QString();
    const QString shown = QFile::decodeName( path );
    if ( !S_ISREG( status.st_mode ) )
      return pgConnTr( "libpq did not read the password file %1: it is not a plain file" ).arg( shown );
    if ( status.st_mode & ( S_IRWXG | S_IRWXO ) )
      return pgConnTr( "libpq did not read the password file %1: it has group or world access; permissions should be u=rw (0600) or less" ).arg( shown );
    return QString();
  }

  /**
   * libpq's message of the failed connection \a conn, with its warning about the password
   * file it did not read where it was let read one (\a libpqCredentials).
   */
  QString connectionError( PGconn *conn, bool libpqCredentials )
  {
    const QString message = oneLine( PQerrorMessage( conn ) );
    const QString warning = libpqCredentials && PQconnectionNeedsPassword( conn ) ? passwordFileWarning( conn ) : QString();
    return warning.isEmpty() ? message : message + QStringLiteral( " (" ) + warning + QStringLiteral( ")" );
  }

  /**
   * Connects with \a items (connectionItems()). Every value is quoted and escaped as libpq
   * reads quoted values, so that no value can change the meaning of another (and the
   * database name is never read as a connection string of its own).
   */
  PGconn *openConnection( const QList<QPair<QString, QString> > &items )
  {
    QString info;
    for ( const auto &item : items )
      info += item.first + '=' + SkrOgrConnectionString::quotePgValue( item.second ) + ' ';
    return PQconnectdb( info.toUtf8().constData() );
  }
}

SkrPostgresConn::Result &SkrPostgresConn::Result::operator=( Result &&other ) noexcept
{
  if ( this != &other )
  {
    PQclear( mResult );
    mResult = other.mResult;
    other.mResult = nullptr;
  }
  return *this;
}

bool SkrPostgresConn::Result::ok() const
{
  if ( !mResult )
    return false;
  const ExecStatusType status = PQresultStatus( mResult );
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

QString SkrPostgresConn::Result::text( int row, int column ) const
{
  if ( !mResult || PQgetisnull( mResult, row, column ) )
    return QString();
  return QString::fromUtf8( PQgetvalue( mResult, row, column ), PQgetlength( mResult, row, column ) );
}

QString SkrPostgresConn::Result::commandStatus() const
{
  return mResult ? QString::fromUtf8( PQcmdStatus( mResult ) ) : QString();
}

SkrPostgresConn::~SkrPostgresConn()
{
  if ( mConn )
    PQfinish( mConn );
}

std::unique_ptr<SkrPostgresConn> SkrPostgresConn::connect( const SkrDataSourceURI &uri, QString &error, bool mayPrompt, bool typedByUser )
{
  error.clear();
  // a service stands for its server: the service's user and database go nowhere else
  if ( !typedByUser && !SkrSourceAccess::checkPostgresService( uri.service(), !uri.host().trimmed().isEmpty() || !uri.port().trimmed().isEmpty(), &error ) )
    return nullptr;
  // the service files libpq reads for a service: regular files only
  if ( !uri.service().trimmed().isEmpty()
       && !SkrPostgresFilter::checkConnectionFiles( QStringLiteral( "PG:service=" ) + SkrOgrConnectionString::quotePgValue( uri.service() ), &error ) )
    return nullptr;
  // a project not trusted reaches the servers and databases it names itself, or a stored
  // connection's, and then with no credential of the user's but the stored connection's
  const QString namingFile = typedByUser ? QString() : SkrSourceAccess::untrustedNamingFile();
  const QString awaiting = SkrPostgresConnections::awaitingTrust( uri, QString(), namingFile );
  if ( !awaiting.isEmpty() )
  {
    error = SkrSourceAccess::refuseUntilTrusted( awaiting, namingFile );
    return nullptr;
  }
  const bool environment = !namingFile.isEmpty() && SkrPostgresConnections::find( uri ).isEmpty();
  SkrDataSourceURI connectionUri( uri );
  QString refused;
  // libpq's own credentials and environment: the user's own connections (and a stored
  // connection's own) get what psql would; one a project not trusted names, nothing of them
  const bool libpqCredentials = !environment;
  QList<QPair<QString, QString> > items = connectionItems( connectionUri, libpqCredentials, environment, refused );
  if ( !refused.isEmpty() )
  {
    error = pgConnTr( "The connection's %1 holds a zero character." ).arg( refused );
    return nullptr;
  }
  // a server off this machine is the network's
  SkrDataSourceURI shownUri( uri );
  shownUri.setPassword( QString() );
  shownUri.setDataSource( QString(), QString(), QString() );
  if ( !SkrPostgresConnections::checkNetwork( items, shownUri.connectionInfo(), namingFile, &error ) )
    return nullptr;
  PGconn *conn = openConnection( items );

  // a server that wants a password the connection lacks: ask, on the GUI thread only
  SkrDataSourceURI shown( uri );
  shown.setPassword( QString() );
  shown.setDataSource( QString(), QString(), QString() );
  const QString realm = QStringLiteral( "postgres:" ) + shown.connectionInfo();
  const bool guiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
  bool asked = false;
  for ( int attempt = 0; conn && PQstatus( conn ) != CONNECTION_OK && PQconnectionNeedsPassword( conn ) && attempt < 3; ++attempt )
  {
    if ( !mayPrompt || !guiThread || !SkrOgrConnectionString::promptAllowed() || !SkrCredentials::instance() )
      break;
    QString user = connectionUri.username();
    QString password;
    const QString message = connectionError( conn, libpqCredentials );
    if ( !SkrCredentials::instance()->get( realm, user, password, message ) )
      break;
    asked = true;
    PQfinish( conn );
    connectionUri.setUsername( user );
    connectionUri.setPassword( password );
    items = connectionItems( connectionUri, libpqCredentials, environment, refused );
    if ( !refused.isEmpty() )
    {
      error = pgConnTr( "The connection's %1 holds a zero character." ).arg( refused );
      return nullptr;
    }
    conn = openConnection( items );
  }

  if ( !conn )
  {
    error = pgConnTr( "Out of memory while connecting." );
    return nullptr;
  }
  if ( PQstatus( conn ) != CONNECTION_OK )
  {
    error = connectionError( conn, libpqCredentials );
    // refused for a password the program kept from it: said so, and why
    if ( !libpqCredentials && PQconnectionNeedsPassword( conn ) )
      error = SkrPostgresConnections::heldBackMessage( error, namingFile, SkrPostgresConnections::placeName( uri ) );
    PQfinish( conn );
    return nullptr;
  }
  // credentials the user gave serve the next connection to the same server
  if ( asked && SkrCredentials::instance() )
    SkrCredentials::instance()->put( realm, connectionUri.username(), connectionUri.password() );

  std::unique_ptr<SkrPostgresConn> result( new SkrPostgresConn() );
  result->mConn = conn;
  result->mUri = connectionUri;
  if ( !result->setUpSession( error ) )
    return nullptr;
  return result;
}

bool SkrPostgresConn::setUpSession( QString &error )
{
  if ( PQsetClientEncoding( mConn, "UTF8" ) != 0 )
  {
    error = pgConnTr( "The server cannot talk UTF-8: %1" ).arg( lastError() );
    return false;
  }
  // the server's notices (a table without statistics...) go to the debug log, not the terminal
  PQsetNoticeProcessor( mConn, []( void *, const char *message )
  {
    SkrDebugLevel( QStringLiteral( "postgres notice: %1" ).arg( QString::fromUtf8( message ).trimmed() ), 2 );
  }, nullptr );
  // reads never change data; writes open their transactions read-write. Literals are read
  // the standard way, as the filters' check reads them.
  if ( !command( QStringLiteral( "SELECT set_config('datestyle','ISO',false), set_config('TimeZone','UTC',false), "
                                 "set_config('extra_float_digits','3',false), set_config('standard_conforming_strings','on',false), "
                                 "set_config('default_transaction_read_only','on',false)" ), &error ) )
    return false;
  const Result postgis = exec( QStringLiteral( "SELECT extversion FROM pg_extension WHERE extname='postgis'" ) );
  mPostgis = postgis.ok() && postgis.rows() > 0;
  mPostgisVersion = mPostgis ? postgis.text( 0, 0 ).section( '.', 0, 1 ) : QString();
  return true;
}

const SkrPostgresFilter::PostgisFunctions &SkrPostgresConn::postgisFunctions() const
{
  if ( !mPostgisFunctionsRead && mPostgis )
  {
    const ReadScope scope( *this );
    const Result r = scope.ok() ? exec( SkrPostgresFilter::postgisFunctionsQuery() ) : Result();
    if ( r.ok() )
    {
      QList<QPair<QString, bool> > declared;
      QHash<QString, QString> projTextForms;
      for ( int row = 0; row < r.rows(); ++row )
      {
        declared << qMakePair( r.text( row, 0 ), r.text( row, 1 ) == QLatin1String( "t" ) );
        if ( !r.text( row, 2 ).isEmpty() )
          projTextForms.insert( r.text( row, 0 ), r.text( row, 2 ) );
      }
      mPostgisFunctions = SkrPostgresFilter::postgisFunctions( declared, projTextForms );
      mPostgisFunctionsRead = true;
    }
  }
  return mPostgisFunctions;
}

SkrPostgresConn::Result SkrPostgresConn::exec( const QString &sql ) const
{
  // the extended protocol: the server runs one statement at most, whatever the text holds
  return execParams( sql, QList<QVariant>() );
}

namespace
{
  //! The parameters of a statement as libpq takes them (their bytes kept in data).
  struct Parameters
  {
    QList<QByteArray> data;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
  };

  //! \a params (text, or binary data for a QByteArray; a null variant is NULL) in \a p.
  void toParameters( const QList<QVariant> &params, Parameters &p )
  {
    p.data.reserve( params.size() );
    for ( const QVariant &v : params )
    {
      if ( v.isNull() || !v.isValid() )
      {
        p.data << QByteArray();
        p.values.push_back( nullptr );
        p.lengths.push_back( 0 );
        p.formats.push_back( 0 );
        p.types.push_back( 0 );
        continue;
      }
      if ( v.type() == QVariant::ByteArray )
      {
        p.data << v.toByteArray();
        p.values.push_back( p.data.last().constData() );
        p.lengths.push_back( p.data.last().size() );
        p.formats.push_back( 1 );
        p.types.push_back( 17 ); // bytea
        continue;
      }
      p.data << v.toString().toUtf8();
      p.values.push_back( p.data.last().constData() );
      p.lengths.push_back( p.data.last().size() );
      p.formats.push_back( 0 );
      p.types.push_back( 0 ); // the server infers the type from the statement
    }
  }
}

bool SkrPostgresConn::sendParams( const QString &sql, const QList<QVariant> &params, bool binaryResult, const std::function<void( const Result & )> &take ) const
{
  settle();
  SkrDebugLevel( QStringLiteral( "postgres: %1" ).arg( sql ), 3 );
  if ( mDropped )
    return false;
  Parameters p;
  toParameters( params, p );
  if ( !PQsendQueryParams( mConn, sql.toUtf8().constData(), int( params.size() ), p.types.data(), p.values.data(), p.lengths.data(),
                           p.formats.data(), binaryResult ? 1 : 0 ) )
    return false;
  mSentTake = take;
  mSent = true;
  return true;
}

void SkrPostgresConn::settle() const
{
  if ( !mSent )
    return;
  mSent = false;
  PGresult *last = nullptr;
  while ( PGresult *next = PQgetResult( mConn ) )
  {
    PQclear( last );
    last = next;
  }
  const Result result( last );
  const std::function<void( const Result & )> take = std::move( mSentTake );
  mSentTake = nullptr;
  if ( take )
    take( result );
}

SkrPostgresConn::Result SkrPostgresConn::execParams( const QString &sql, const QList<QVariant> &params, bool binaryResult ) const
{
  settle();
  const QByteArray bytes = sql.toUtf8();
  Parameters p;
  toParameters( params, p );
  std::vector<const char *> &values = p.values;
  std::vector<int> &lengths = p.lengths;
  std::vector<int> &formats = p.formats;
  std::vector<Oid> &types = p.types;
  SkrDebugLevel( QStringLiteral( "postgres: %1" ).arg( sql ), 3 );
  if ( mDropped )
    return Result();
  QElapsedTimer timer;
  if ( mReadDepth > 0 )
    timer.start();
  // a statement of a read scope is waited for as long as its time limit allows, and a little
  const qint64 limitMs = !mReadScopes.isEmpty() && !mReadLimitsMs.isEmpty() ? mReadLimitsMs.last() : 0;
  Result result( limitMs > 0 ? execWithin( bytes.constData(), int( params.size() ), types.data(), values.data(), lengths.data(),
                 formats.data(), binaryResult ? 1 : 0, limitMs )
                 : PQexecParams( mConn, bytes.constData(), int( params.size() ), types.data(), values.data(), lengths.data(),
                                 formats.data(), binaryResult ? 1 : 0 ) );
  const char *state = result.get() ? PQresultErrorField( result.get(), PG_DIAG_SQLSTATE ) : nullptr;
  // (lock_not_available: a wait for a lock ran past lock_timeout)
  mLockWaitFailed = state && qstrcmp( state, "55P03" ) == 0;
  if ( mReadDepth > 0 )
  {
    // the read's statements share its budget; one the time limit stopped cuts the read short
    mSpentMs += timer.elapsed();
    if ( ( state && qstrcmp( state, "57014" ) == 0 ) || mDropped )
      mCutShort = true;
  }
  return result;
}

PGresult *SkrPostgresConn::execWithin( const char *sql, int count, const Oid *types, const char *const *values, const int *lengths,
                                       const int *formats, int resultFormat, qint64 limitMs ) const
{
  if ( !PQsendQueryParams( mConn, sql, count, types, values, lengths, formats, resultFormat ) )
    return nullptr;
  QElapsedTimer timer;
  timer.start();
  const qint64 waitMs = limitMs + PG_ANSWER_GRACE_MS;
  bool answered = true;
  while ( PQisBusy( mConn ) )
  {
    const qint64 left = waitMs - timer.elapsed();
    if ( left <= 0 )
    {
      answered = false;
      break;
    }
    pollfd socket;
    socket.fd = PQsocket( mConn );
    socket.events = POLLIN;
    socket.revents = 0;
    if ( socket.fd < 0 )
      break;
    const int ready = ::poll( &socket, 1, int( std::min<qint64>( left, INT_MAX ) ) );
    if ( ready < 0 && errno != EINTR )
      break;
    // what came (or the connection's end) is read; a broken connection ends the wait with an error result
    if ( ready > 0 && !PQconsumeInput( mConn ) )
      break;
  }
  if ( !answered )
  {
    // the server stops a statement at its time limit and says so; one that does not waits
    // where nothing reaches it (a library of the server blocked in a file): the program
    // waits no longer. Ending the connection ends the statement's transaction on the server
    // as soon as it looks; until then every statement here fails at once.
    mDropped = true;
    SkrLogger::warning( pgConnTr( "The PostgreSQL server did not answer within the time limit of a read (%1 s and a little; "
                                  "setting PostgreSQL/readTimeLimit) and did not stop the statement: the connection is dropped." )
                        .arg( double( limitMs ) / 1000.0 ) );
    ::shutdown( PQsocket( mConn ), SHUT_RDWR );
  }
  // the statement's result (one: the extended protocol runs one statement), with what the
  // connection's end left, read at once
  PGresult *last = nullptr;
  while ( PGresult *next = PQgetResult( mConn ) )
  {
    PQclear( last );
    last = next;
  }
  if ( mDropped )
  {
    PQclear( last );
    return nullptr;
  }
  return last;
}

SkrPostgresConn::Read::Read( const SkrPostgresConn &conn, Kind kind )
  : mConn( conn )
{
  if ( mConn.mReadDepth++ == 0 && kind == NewRead )
    mConn.mSpentMs = 0;
}

SkrPostgresConn::Read::~Read()
{
  --mConn.mReadDepth;
}

QString SkrPostgresConn::cutShortMessage()
{
  return pgConnTr( "%1: the layer reads nothing more until its filter changes" ).arg( SkrPostgresConnections::readStoppedMessage() );
}

bool SkrPostgresConn::command( const QString &sql, QString *error ) const
{
  const Result r = exec( sql );
  if ( r.ok() )
    return true;
  if ( error )
    *error = errorOf( r );
  return false;
}

bool SkrPostgresConn::copyIn( const QString &sql, const QByteArray &data, QString *error ) const
{
  if ( !beginCopy( sql, error ) )
    return false;
  const bool sent = putCopyData( data.constData(), data.size() );
  // a failed send still ends the copy: the server then refuses it whole
  return endCopy( sent ? QString() : QStringLiteral( "the data could not be sent" ), error );
}

bool SkrPostgresConn::beginCopy( const QString &sql, QString *error ) const
{
  settle();
  if ( mDropped )
  {
    if ( error )
      *error = lastError();
    return false;
  }
  SkrDebugLevel( QStringLiteral( "postgres: %1" ).arg( sql ), 3 );
  // the extended protocol, as every statement here: one statement at most
  const Result begun( PQexecParams( mConn, sql.toUtf8().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0 ) );
  if ( !begun.get() || PQresultStatus( begun.get() ) != PGRES_COPY_IN )
  {
    if ( error )
      *error = errorOf( begun );
    return false;
  }
  return true;
}

bool SkrPostgresConn::putCopyData( const char *data, int size ) const
{
  return size <= 0 || PQputCopyData( mConn, data, size ) == 1;
}

bool SkrPostgresConn::endCopy( const QString &refusal, QString *error ) const
{
  const QByteArray reason = refusal.toUtf8();
  PQputCopyEnd( mConn, refusal.isEmpty() ? nullptr : reason.constData() );
  PGresult *last = nullptr;
  while ( PGresult *next = PQgetResult( mConn ) )
  {
    PQclear( last );
    last = next;
  }
  const Result ended( last );
  if ( !ended.ok() )
  {
    if ( error )
      *error = errorOf( ended );
    return false;
  }
  return refusal.isEmpty();
}

QString SkrPostgresConn::lastError() const
{
  if ( mDropped )
    return pgConnTr( "the server did not answer within the time limit of a read (setting PostgreSQL/readTimeLimit): the connection was dropped" );
  return mConn ? oneLine( PQerrorMessage( mConn ) ) : QString();
}

QString SkrPostgresConn::errorOf( const Result &result ) const
{
  if ( result.get() )
  {
    const QString message = oneLine( PQresultErrorMessage( result.get() ) );
    // a write stopped at the time limit says so as a read does (a read's own message is its scope's)
    const char *state = PQresultErrorField( result.get(), PG_DIAG_SQLSTATE );
    if ( state && mReadDepth == 0 && ( qstrcmp( state, "55P03" ) == 0 || qstrcmp( state, "57014" ) == 0 ) )
      return QStringLiteral( "%1 (%2)" ).arg( SkrPostgresConnections::writeStoppedMessage(), message );
    if ( !message.isEmpty() )
      return message;
  }
  return lastError();
}

bool SkrPostgresConn::inTransaction() const
{
  const PGTransactionStatusType status = PQtransactionStatus( mConn );
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

int SkrPostgresConn::beginRead( QString *error ) const
{
  // scopes of a transaction that ended meanwhile are gone with it
  if ( !inTransaction() )
  {
    mReadScopes.clear();
    mReadLimitsMs.clear();
  }
  if ( mDropped )
  {
    if ( error )
      *error = lastError();
    return -1;
  }
  const int level = mReadScopes.size();
  const bool savepoint = inTransaction();
  // each statement of the scope stops at the time limit, within a read at what is left of
  // its budget; the setting goes with the scope
  const int limit = SkrPostgresConnections::readTimeLimit();
  qint64 limitMs = limit > 0 ? qint64( limit ) * 1000 : 0;
  if ( mReadDepth > 0 )
  {
    if ( limitMs > 0 && mSpentMs >= limitMs )
      mCutShort = true;
    if ( mCutShort )
    {
      if ( error )
        *error = cutShortMessage();
      return -1;
    }
    if ( limitMs > 0 )
      limitMs -= mSpentMs;
  }
  const bool opened = savepoint ? command( QStringLiteral( "SAVEPOINT skr_read_%1" ).arg( level ), error )
                      && command( QStringLiteral( "SET TRANSACTION READ ONLY" ), error )
                      : command( QStringLiteral( "BEGIN READ ONLY" ), error );
  if ( !opened || !command( QStringLiteral( "SET LOCAL statement_timeout TO %1" ).arg( limitMs ), error ) )
  {
    if ( savepoint )
      rollBackToSavepoint( level );
    else if ( inTransaction() )
      exec( QStringLiteral( "ROLLBACK" ) );
    return -1;
  }
  mReadScopes.append( savepoint );
  mReadLimitsMs.append( limitMs );
  return level;
}

void SkrPostgresConn::rollBackToSavepoint( int level ) const
{
  exec( QStringLiteral( "ROLLBACK TO SAVEPOINT skr_read_%1" ).arg( level ) );
  exec( QStringLiteral( "RELEASE SAVEPOINT skr_read_%1" ).arg( level ) );
}

void SkrPostgresConn::endRead( int level ) const
{
  if ( level < 0 )
    return;
  while ( mReadScopes.size() > level )
  {
    const int current = mReadScopes.size() - 1;
    const bool savepoint = mReadScopes.takeLast();
    if ( !mReadLimitsMs.isEmpty() )
      mReadLimitsMs.removeLast();
    if ( !inTransaction() )
      continue;
    if ( savepoint )
      rollBackToSavepoint( current );
    else
      exec( QStringLiteral( "ROLLBACK" ) );
  }
}

QString SkrPostgresConn::quotedIdentifier( const QString &identifier )
{
  if ( hasZero( identifier ) )
    return QString();
  QString quoted = identifier;
  quoted.replace( '"', QLatin1String( "\"\"" ) );
  return '"' + quoted + '"';
}

QString SkrPostgresConn::quotedTable( const QString &schema, const QString &table )
{
  const QString t = quotedIdentifier( table );
  if ( schema.isEmpty() || t.isEmpty() )
    return t;
  const QString s = quotedIdentifier( schema );
  return s.isEmpty() ? QString() : s + '.' + t;
}

QString SkrPostgresConn::quotedLiteral( const QString &value ) const
{
  if ( value.isNull() )
    return QStringLiteral( "NULL" );
  const QByteArray bytes = value.toUtf8();
  char *escaped = PQescapeLiteral( mConn, bytes.constData(), size_t( bytes.size() ) );
  if ( !escaped )
    return QStringLiteral( "NULL" );
  const QString result = QString::fromUtf8( escaped );
  PQfreemem( escaped );
  return result;
}

Skerry::WkbType SkrPostgresConn::wkbTypeFromPostgis( const QString &type, int coordDimension )
{
  QString t = type.toUpper().trimmed();
  bool z = coordDimension == 3 || coordDimension == 4;
  if ( t.endsWith( QLatin1String( "ZM" ) ) )
  {
    t.chop( 2 );
    z = true;
  }
  else if ( t.endsWith( 'Z' ) )
  {
    t.chop( 1 );
    z = true;
  }
  else if ( t.endsWith( 'M' ) && t != QLatin1String( "GEOMETRYCOLLECTIONM" ) )
  {
    t.chop( 1 );
    z = coordDimension == 4;
  }
  // the six simple kinds by their names; a name that already says Z (or 25D) is none of them
  const Skerry::WkbType flat = SkrDataSourceURI::wkbTypeFromName( t );
  if ( flat == Skerry::WKBNoGeometry || Skerry::hasZ( flat ) )
    return Skerry::WKBUnknown;
  return static_cast<Skerry::WkbType>( z && flat != Skerry::WKBUnknown ? ( quint32( flat ) | 0x80000000u ) : quint32( flat ) );
}

bool SkrPostgresConn::supportedLayers( QVector<LayerProperty> &layers, bool geometryColumnsOnly, bool publicOnly,
                                       bool allowGeometryless, QString &error ) const
{
  layers.clear();
  const ReadScope scope( *this, &error );
  if ( !scope.ok() )
    return false;
  const QString schemaFilter = publicOnly ? QStringLiteral( " AND n.nspname='public'" ) : QString();
  const QString visible = QStringLiteral( " AND has_schema_privilege(n.oid,'usage') AND has_table_privilege(c.oid,'select')" );

  // key candidates: single-column integer primary keys of tables, integer columns of views
  QHash<QString, QStringList> keys;
  {
    const Result pk = exec( QStringLiteral(
                              "SELECT n.nspname, c.relname, a.attname FROM pg_index i "
                              "JOIN pg_class c ON c.oid=i.indrelid JOIN pg_namespace n ON n.oid=c.relnamespace "
                              "JOIN pg_attribute a ON a.attrelid=c.oid AND a.attnum=i.indkey[0] "
                              "WHERE i.indisprimary AND i.indnatts=1 AND a.atttypid IN (20,21,23)" ) + schemaFilter );
    for ( int r = 0; r < pk.rows(); ++r )
      keys[pk.text( r, 0 ) + '\n' + pk.text( r, 1 )] << pk.text( r, 2 );
    const Result viewColumns = exec( QStringLiteral(
                                       "SELECT n.nspname, c.relname, a.attname FROM pg_attribute a "
                                       "JOIN pg_class c ON c.oid=a.attrelid JOIN pg_namespace n ON n.oid=c.relnamespace "
                                       "WHERE c.relkind IN ('v','m','f') AND a.attnum>0 AND NOT a.attisdropped AND a.atttypid IN (20,21,23)" )
                                     + schemaFilter + QStringLiteral( " ORDER BY n.nspname, c.relname, a.attnum" ) );
    for ( int r = 0; r < viewColumns.rows(); ++r )
      keys[viewColumns.text( r, 0 ) + '\n' + viewColumns.text( r, 1 )] << viewColumns.text( r, 2 );
  }

  auto addRows = [&]( const Result &result, bool geography )
  {
    for ( int r = 0; r < result.rows(); ++r )
    {
      LayerProperty p;
      p.schema = result.text( r, 0 );
      p.table = result.text( r, 1 );
      p.geometryColumn = result.text( r, 2 );
      p.isGeography = geography;
      p.type = result.text( r, 3 ).toUpper();
      p.srid = result.text( r, 4 ).toInt();
      p.relkind = result.text( r, 5 ).isEmpty() ? QChar( 'r' ) : result.text( r, 5 ).at( 0 );
      p.comment = result.text( r, 6 );
      const int dims = result.text( r, 7 ).toInt();
      if ( dims == 3 && !p.type.endsWith( 'M' ) && !p.type.endsWith( 'Z' ) && p.type != QLatin1String( "GEOMETRY" ) )
        p.type += 'Z';
      else if ( dims == 4 && !p.type.endsWith( QLatin1String( "ZM" ) ) && p.type != QLatin1String( "GEOMETRY" ) )
        p.type += QLatin1String( "ZM" );
      p.keyCandidates = keys.value( p.schema + '\n' + p.table );
      layers << p;
    }
  };

  if ( mPostgis )
  {
    // the columns PostGIS registers: "geometry" and "geography" ones
    const auto registered = [&]( const QString & kind )
    {
      return exec( QStringLiteral(
                     "SELECT g.f_table_schema, g.f_table_name, g.f_%1_column, g.type, g.srid, c.relkind, "
                     "obj_description(c.oid,'pg_class'), g.coord_dimension FROM %1_columns g "
                     "JOIN pg_namespace n ON n.nspname=g.f_table_schema "
                     "JOIN pg_class c ON c.relnamespace=n.oid AND c.relname=g.f_table_name WHERE true" ).arg( kind )
                   + schemaFilter + visible + QStringLiteral( " ORDER BY 1,2,3" ) );
    };
    const Result geometries = registered( QStringLiteral( "geometry" ) );
    if ( !geometries.ok() )
    {
      error = pgConnTr( "The geometry columns cannot be listed: %1" ).arg( errorOf( geometries ) );
      return false;
    }
    addRows( geometries, false );
    const Result geographies = registered( QStringLiteral( "geography" ) );
    if ( geographies.ok() )
      addRows( geographies, true );

    // generic columns: one entry per geometry type the data holds
    if ( !geometryColumnsOnly )
    {
      QVector<LayerProperty> resolved;
      for ( const LayerProperty &p : qAsConst( layers ) )
      {
        const QString base = p.type;
        if ( base != QLatin1String( "GEOMETRY" ) && base != QLatin1String( "GEOMETRYZ" ) && !base.isEmpty() )
        {
          resolved << p;
          continue;
        }
        const QList<QPair<QString, int> > types = columnTypes( p );
        if ( types.isEmpty() )
        {
          resolved << p;
          continue;
        }
        for ( const auto &t : types )
        {
          LayerProperty typed = p;
          typed.type = t.first;
          typed.srid = t.second;
          resolved << typed;
        }
      }
      layers = resolved;
    }
  }

  if ( allowGeometryless )
  {
    QString noGeometry = QStringLiteral(
                           "SELECT n.nspname, c.relname, '' AS col, '' AS type, 0 AS srid, c.relkind, obj_description(c.oid,'pg_class'), 0 "
                           "FROM pg_class c JOIN pg_namespace n ON n.oid=c.relnamespace "
                           "WHERE c.relkind IN ('r','v','m','p','f') AND n.nspname NOT IN ('pg_catalog','information_schema') "
                           "AND n.nspname NOT LIKE 'pg\\_toast%'" ) + schemaFilter + visible;
    if ( mPostgis )
      noGeometry += QStringLiteral( " AND NOT EXISTS (SELECT 1 FROM pg_attribute a JOIN pg_type t ON t.oid=a.atttypid "
                                    "WHERE a.attrelid=c.oid AND a.attnum>0 AND NOT a.attisdropped AND t.typname IN ('geometry','geography'))" );
    const Result tables = exec( noGeometry + QStringLiteral( " ORDER BY 1,2" ) );
    if ( !tables.ok() )
    {
      error = pgConnTr( "The tables cannot be listed: %1" ).arg( errorOf( tables ) );
      return false;
    }
    addRows( tables, false );
  }
  return true;
}

QList<QPair<QString, int> > SkrPostgresConn::columnTypes( const LayerProperty &layer, int sampleSize ) const
{
  QList<QPair<QString, int> > types;
  const QString column = quotedIdentifier( layer.geometryColumn );
  const QString table = quotedTable( layer.schema, layer.table );
  const ReadScope scope( *this );
  if ( column.isEmpty() || table.isEmpty() || !scope.ok() )
    return types;
  const QString g = layer.isGeography ? column + QStringLiteral( "::geometry" ) : column;
  const Result r = exec( QStringLiteral( "SELECT DISTINCT upper(GeometryType(g)), ST_SRID(g), ST_NDims(g) FROM "
                                         "(SELECT %1 AS g FROM %2 WHERE %3 IS NOT NULL LIMIT %4) s ORDER BY 1,2" )
                         .arg( g, table, column ).arg( sampleSize ) );
  for ( int row = 0; row < r.rows(); ++row )
  {
    QString type = r.text( row, 0 );
    const int dims = r.text( row, 2 ).toInt();
    if ( dims >= 3 && !type.endsWith( 'M' ) )
      type += 'Z';
    const QPair<QString, int> entry( type, r.text( row, 1 ).toInt() );
    if ( !types.contains( entry ) )
      types << entry;
  }
  // a column of parts and multi-parts of one kind is a multi-part layer
  if ( types.size() == 2 && types.at( 0 ).second == types.at( 1 ).second )
  {
    const QString a = types.at( 0 ).first;
    const QString b = types.at( 1 ).first;
    if ( a == QStringLiteral( "MULTI" ) + b )
      types.removeAt( 1 );
    else if ( b == QStringLiteral( "MULTI" ) + a )
      types.removeAt( 0 );
  }
  return types;
}
