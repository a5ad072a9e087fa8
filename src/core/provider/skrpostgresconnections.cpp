#include "skrpostgresconnections.h"

#include "skrlocalfile.h"

#include "skrcredentials.h"
#include "skrogrconnectionstring.h"
#include "skrsourceaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace
{
  //! The type of OGR's PostgreSQL connections, whose settings group these share.
  const QString PG_TYPE = QStringLiteral( "PostgreSQL" );

  QString pgConnectionsTr( const char *text )
  {
    return QCoreApplication::translate( "SkrPostgresConnections", text );
  }

  //! The key-value items of the PostgreSQL connection \a source names (a raster driver's own form, or OGR's).
  QList<QPair<QString, QString> > connectionItems( const QString &source, SkrOgrConnectionString::Reader reader )
  {
    if ( reader == SkrOgrConnectionString::RasterReader && !SkrOgrConnectionString::rasterDriverConnection( source ).isEmpty() )
      return SkrOgrConnectionString::rasterDriverItems( source );
    const int options = SkrOgrConnectionString::optionsStart( source );
    return SkrOgrConnectionString::postgresItems( options < 0 ? source : source.left( options ) );
  }

  //! A port as libpq reads it: empty for the default.
  QString normalisedPort( const QString &port )
  {
    const QString p = port.trimmed();
    return p == QLatin1String( "5432" ) ? QString() : p;
  }

  //! A host as libpq reads it: empty and "localhost" differ (socket and TCP) and stay apart.
  QString normalisedHost( const QString &host )
  {
    return host.trimmed();
  }

  /**
   * The values the service \a service gives the keys \a wanted, as libpq finds it: in the
   * user's service file ($PGSERVICEFILE, else "~/.pg_service.conf"), else in the system's
   * ($PGSYSCONFDIR, else Debian's folder). Only regular files are read, and not past a
   * megabyte: a service file that is no such file gives nothing (libpq's connection then
   * fails on it).
   */
  QHash<QString, QString> serviceValues( const QString &service, const QStringList &wanted )
  {
    QHash<QString, QString> values;
    QStringList files;
    const QByteArray userFile = qgetenv( "PGSERVICEFILE" );
    files << ( userFile.isEmpty() ? QDir::homePath() + QStringLiteral( "/.pg_service.conf" ) : QFile::decodeName( userFile ) );
    const QByteArray sysconf = qgetenv( "PGSYSCONFDIR" );
    files << ( sysconf.isEmpty() ? QStringLiteral( "/etc/postgresql-common" ) : QFile::decodeName( sysconf ) ) + QStringLiteral( "/pg_service.conf" );
    for ( const QString &path : qAsConst( files ) )
    {
      QByteArray content;
      if ( !QFileInfo( path ).isFile() || !SkrLocalFile::read( path, content, nullptr, 1024 * 1024 ) )
        continue;
      // as libpq reads it: blanks before a line and after it go, "#" starts a comment,
      // "[name]" a service, "key=value" (nothing trimmed around "=") a value of it
      bool inService = false;
      bool found = false;
      const QList<QByteArray> lines = content.split( '\n' );
      for ( const QByteArray &raw : lines )
      {
        const QString line = QString::fromUtf8( raw ).trimmed();
        if ( line.isEmpty() || line.startsWith( QLatin1Char( '#' ) ) )
          continue;
        if ( line.startsWith( QLatin1Char( '[' ) ) )
        {
          // the service's group ends where another begins
          if ( inService )
            break;
          inService = line == QLatin1Char( '[' ) + service + QLatin1Char( ']' );
          found = found || inService;
          continue;
        }
        const int equals = line.indexOf( QLatin1Char( '=' ) );
        if ( !inService || equals < 0 )
          continue;
        const QString key = line.left( equals );
        if ( wanted.contains( key ) && !values.contains( key ) )
          values.insert( key, line.mid( equals + 1 ) );
      }
      // a service found in the user's file is not looked for in the system's
      if ( found )
        break;
    }
    return values;
  }

  //! Whether libpq's \a target (a host or host address of a connection) is this machine's.
  bool isLocalServer( const QString &target )
  {
    const QString t = target.trimmed();
    // libpq's default (its local socket), a socket's folder or an abstract socket
    if ( t.isEmpty() || t.startsWith( QLatin1Char( '/' ) ) || t.startsWith( QLatin1Char( '@' ) ) )
      return true;
    if ( t.compare( QLatin1String( "localhost" ), Qt::CaseInsensitive ) == 0 )
      return true;
    QHostAddress address;
    return address.setAddress( t ) && address.isLoopback();
  }
}

QStringList SkrPostgresConnections::connectionNames()
{
  return SkrOgrConnections::connectionNames( PG_TYPE );
}

bool SkrPostgresConnections::exists( const QString &name )
{
  return !name.isEmpty() && connectionNames().contains( name );
}

SkrPostgresConnections::Connection SkrPostgresConnections::read( const QString &name, bool withPassword )
{
  Connection c;
  static_cast<SkrOgrConnections::Connection &>( c ) = SkrOgrConnections::read( PG_TYPE, name, withPassword );
  QSettings settings;
  const QString g = group( PG_TYPE, name );
  c.service = settings.value( g + QStringLiteral( "/service" ), QString() ).toString();
  const int ssl = settings.value( g + QStringLiteral( "/sslmode" ), int( SkrDataSourceURI::SSLprefer ) ).toInt();
  c.sslMode = ssl >= SkrDataSourceURI::SSLprefer && ssl <= SkrDataSourceURI::SSLrequire ? SkrDataSourceURI::SSLmode( ssl ) : SkrDataSourceURI::SSLprefer;
  c.publicOnly = settings.value( g + QStringLiteral( "/publicOnly" ), false ).toBool();
  c.geometryColumnsOnly = settings.value( g + QStringLiteral( "/geometryColumnsOnly" ), false ).toBool();
  c.allowGeometrylessTables = settings.value( g + QStringLiteral( "/allowGeometrylessTables" ), false ).toBool();
  c.estimatedMetadata = settings.value( g + QStringLiteral( "/estimatedMetadata" ), false ).toBool();
  return c;
}

bool SkrPostgresConnections::write( const QString &name, const Connection &connection, QString *message )
{
  const bool kept = SkrOgrConnections::write( PG_TYPE, name, connection, message );
  QSettings settings;
  const QString g = group( PG_TYPE, name );
  settings.setValue( g + QStringLiteral( "/service" ), connection.service );
  settings.setValue( g + QStringLiteral( "/sslmode" ), int( connection.sslMode ) );
  settings.setValue( g + QStringLiteral( "/publicOnly" ), connection.publicOnly );
  settings.setValue( g + QStringLiteral( "/geometryColumnsOnly" ), connection.geometryColumnsOnly );
  settings.setValue( g + QStringLiteral( "/allowGeometrylessTables" ), connection.allowGeometrylessTables );
  settings.setValue( g + QStringLiteral( "/estimatedMetadata" ), connection.estimatedMetadata );
  return kept;
}

void SkrPostgresConnections::remove( const QString &name )
{
  SkrOgrConnections::remove( PG_TYPE, name );
}

QString SkrPostgresConnections::selected()
{
  return SkrOgrConnections::selected( PG_TYPE );
}

void SkrPostgresConnections::setSelected( const QString &name )
{
  SkrOgrConnections::setSelected( PG_TYPE, name );
}

QString SkrPostgresConnections::secretKey( const QString &name )
{
  // the key OGR's PostgreSQL connections use for the same connection
  return SkrOgrConnections::secretKey( PG_TYPE, name );
}

SkrDataSourceURI SkrPostgresConnections::uri( const Connection &connection )
{
  SkrDataSourceURI uri;
  if ( !connection.service.isEmpty() )
  {
    uri.setConnection( connection.service, connection.database, connection.user, connection.password, connection.sslMode );
    uri.setHost( connection.host );
    uri.setPort( connection.port );
  }
  else
  {
    uri.setConnection( connection.host, connection.port, connection.database, connection.user, connection.password, connection.sslMode );
  }
  uri.setUseEstimatedMetadata( connection.estimatedMetadata );
  return uri;
}

QString SkrPostgresConnections::find( const SkrDataSourceURI &source )
{
  const QStringList names = connectionNames();
  for ( const QString &name : names )
  {
    const Connection c = read( name, false );
    if ( c.service == source.service() && normalisedHost( c.host ) == normalisedHost( source.host() )
         && normalisedPort( c.port ) == normalisedPort( source.port() ) && c.database == source.database()
         && c.user == source.username() )
      return name;
  }
  return QString();
}

bool SkrPostgresConnections::restorePassword( QString &source, QString *error )
{
  if ( error )
    error->clear();
  const SkrDataSourceURI original( source );
  if ( !original.password().isEmpty() )
    return true;

  const QString name = find( original );
  if ( !name.isEmpty() )
  {
    // With a kept password, or without one: libpq's own credentials (its password file,
    // $PGPASSWORD, a service file) serve a stored connection's own server, and where they
    // do not, the connection asks for the password when it may ask anybody.
    const Connection stored = read( name, true );
    SkrDataSourceURI rebuilt = uri( stored );
    rebuilt.setDataSource( original.schema(), original.table(), original.geometryColumn(), original.sql(), original.keyColumn() );
    rebuilt.setSrid( original.srid() );
    rebuilt.setWkbType( original.wkbType() );
    rebuilt.setUseEstimatedMetadata( original.useEstimatedMetadata() );
    source = rebuilt.uri();
    return true;
  }

  // a connection a project not trusted may not reach by itself waits for its trust: nothing is asked for it
  if ( !awaitingTrust( original, QString(), SkrSourceAccess::untrustedNamingFile() ).isEmpty() )
    return true;

  SkrDataSourceURI connection( original );
  connection.setDataSource( QString(), QString(), QString() );
  const QString shown = connection.connectionInfo();
  if ( SkrOgrConnectionString::promptAllowed() && SkrCredentials::instance() )
  {
    QString user = original.username();
    QString password;
    if ( SkrCredentials::instance()->get( shown, user, password,
                                          pgConnectionsTr( "The project does not keep passwords. Enter the password of %1 for this connection:" )
                                          .arg( user.isEmpty() ? pgConnectionsTr( "the connection" ) : user ) ) && !password.isEmpty() )
    {
      SkrDataSourceURI restored( original );
      restored.setUsername( user );
      restored.setPassword( password );
      source = restored.uri();
      return true;
    }
  }
  if ( error )
    *error = pgConnectionsTr( "No password is known for the connection %1." ).arg( shown );
  return false;
}

bool SkrPostgresConnections::mayUseLibpqCredentials( const SkrDataSourceURI &connection )
{
  return !connection.password().isEmpty() || ( connection.host().trimmed().isEmpty() && connection.port().trimmed().isEmpty() )
         || !find( connection ).isEmpty();
}

QString SkrPostgresConnections::awaitingTrust( const SkrDataSourceURI &connection, const QString &hostAddress, const QString &namingFile )
{
  if ( namingFile.isEmpty() )
    return QString();
  const QString service = connection.service().trimmed();
  const QString host = normalisedHost( connection.host() );
  const QString address = hostAddress.trimmed();
  const QString port = normalisedPort( connection.port() );
  const QString database = connection.database();
  // a connection that names no user logs in as whom libpq takes: the user's login name
  const bool namesUser = !connection.username().isEmpty();

  // a stored connection's own server and database; another database of its server waits
  bool storedServer = false;
  // whether it waits only for want of a user
  bool lacksUser = false;
  for ( const QString &name : connectionNames() )
  {
    const Connection c = read( name, false );
    if ( c.service.trimmed() != service || normalisedHost( c.host ) != host || normalisedPort( c.port ) != port )
      continue;
    if ( c.database == database && address.isEmpty() )
    {
      if ( namesUser || c.user.isEmpty() )
        return QString();
      lacksUser = true;
    }
    storedServer = true;
  }

  // a server of its own, named by its host or address: libpq's default (the user's
  // environment) and a local socket (where the server knows the user by the login) are not
  bool namesServer = !address.isEmpty();
  if ( !namesServer && !host.isEmpty() )
  {
    namesServer = true;
    for ( const QString &one : host.split( QLatin1Char( ',' ) ) )
    {
      const QString h = one.trimmed();
      if ( h.isEmpty() || h.startsWith( QLatin1Char( '/' ) ) || h.startsWith( QLatin1Char( '@' ) ) )
        namesServer = false;
    }
  }
  if ( service.isEmpty() && namesServer && !database.isEmpty() && !storedServer )
  {
    if ( namesUser )
      return QString();
    lacksUser = true;
  }

  QString server;
  if ( !service.isEmpty() )
    server = pgConnectionsTr( "the service %1" ).arg( service );
  else if ( !address.isEmpty() || ( namesServer && !host.isEmpty() ) )
    server = ( address.isEmpty() ? host : address ) + ( port.isEmpty() ? QString() : QLatin1Char( ':' ) + port );
  else if ( !host.isEmpty() )
    server = pgConnectionsTr( "the local server at %1" ).arg( host );
  else
    server = pgConnectionsTr( "the server libpq's settings choose" );
  const QString place = database.isEmpty() ? pgConnectionsTr( "the default database on %1" ).arg( server )
                        : pgConnectionsTr( "the database %1 on %2" ).arg( database, server );
  return lacksUser ? pgConnectionsTr( "%1 as your login name (the project names no user)" ).arg( place ) : place;
}

QString SkrPostgresConnections::awaitingTrust( const QString &source, SkrOgrConnectionString::Reader reader, const QString &namingFile )
{
  if ( namingFile.isEmpty() )
    return QString();
  const QList<QPair<QString, QString> > items = connectionItems( source, reader );
  if ( items.isEmpty() )
    return QString();
  // libpq takes the last of each
  QString service;
  QString host;
  QString address;
  QString port;
  QString database;
  QString user;
  for ( const auto &item : qAsConst( items ) )
  {
    if ( item.first == QLatin1String( "service" ) )
      service = item.second;
    else if ( item.first == QLatin1String( "host" ) )
      host = item.second;
    else if ( item.first == QLatin1String( "hostaddr" ) )
      address = item.second;
    else if ( item.first == QLatin1String( "port" ) )
      port = item.second;
    else if ( item.first == QLatin1String( "dbname" ) )
      database = item.second;
    else if ( item.first == QLatin1String( "user" ) )
      user = item.second;
  }
  SkrDataSourceURI connection;
  if ( !service.isEmpty() )
    connection.setConnection( service, database, user, QString() );
  else
    connection.setConnection( host, port, database, user, QString() );
  return awaitingTrust( connection, address, namingFile );
}

QString SkrPostgresConnections::confineLibpqCredentials( const QString &source, SkrOgrConnectionString::Reader reader )
{
  SkrOgrConnectionString::Connection c;
  if ( !SkrOgrConnectionString::parse( source, c ) || c.form != QLatin1String( "PG" ) )
    return source;
  // a connection that brings its own password, or one the user's settings send them to
  auto served = []( const QString & connectionString, SkrOgrConnectionString::Reader stringReader )
  {
    SkrOgrConnectionString::Connection k;
    if ( !SkrOgrConnectionString::parse( connectionString, k ) )
      return false;
    if ( !k.password.isEmpty() )
      return true;
    SkrDataSourceURI connection;
    connection.setConnection( k.host, k.port, k.database, k.user, k.password );
    return SkrOgrConnectionString::namesOnlyStoredKeys( connectionString, stringReader ) && mayUseLibpqCredentials( connection );
  };
  // as libpq reads the string, and as it gets it from GDAL's raster driver, which reads
  // quotes its own way (and, opening the source, the whole string)
  const int options = SkrOgrConnectionString::optionsStart( source );
  const QString connection = options < 0 ? source : source.left( options );
  const QString raster = SkrOgrConnectionString::rasterDriverConnection( connection );
  if ( served( connection, SkrOgrConnectionString::OgrReader ) && ( raster.isEmpty() || served( raster, SkrOgrConnectionString::OgrReader ) )
       && ( reader != SkrOgrConnectionString::RasterReader || served( source, SkrOgrConnectionString::RasterReader ) ) )
    return source;
  return SkrOgrConnectionString::withoutLibpqCredentials( source, reader );
}

QStringList SkrPostgresConnections::remoteServers( const QList<QPair<QString, QString> > &items )
{
  // libpq takes the last of each
  QString service;
  bool serviceNamed = false;
  QString hosts;
  QString addresses;
  bool hostNamed = false;
  bool addressNamed = false;
  for ( const auto &item : items )
  {
    if ( item.first == QLatin1String( "service" ) )
    {
      service = item.second;
      serviceNamed = true;
    }
    else if ( item.first == QLatin1String( "host" ) )
    {
      hosts = item.second;
      hostNamed = true;
    }
    else if ( item.first == QLatin1String( "hostaddr" ) )
    {
      addresses = item.second;
      addressNamed = true;
    }
  }
  // what the connection leaves out: from its service (or $PGSERVICE's), then the environment
  if ( !serviceNamed && qEnvironmentVariableIsSet( "PGSERVICE" ) )
    service = qEnvironmentVariable( "PGSERVICE" );
  if ( ( !hostNamed || !addressNamed ) && !service.isEmpty() )
  {
    const QHash<QString, QString> fromService = serviceValues( service, { QStringLiteral( "host" ), QStringLiteral( "hostaddr" ) } );
    if ( !hostNamed && fromService.contains( QStringLiteral( "host" ) ) )
    {
      hosts = fromService.value( QStringLiteral( "host" ) );
      hostNamed = true;
    }
    if ( !addressNamed && fromService.contains( QStringLiteral( "hostaddr" ) ) )
    {
      addresses = fromService.value( QStringLiteral( "hostaddr" ) );
      addressNamed = true;
    }
  }
  if ( !hostNamed && qEnvironmentVariableIsSet( "PGHOST" ) )
    hosts = qEnvironmentVariable( "PGHOST" );
  if ( !addressNamed && qEnvironmentVariableIsSet( "PGHOSTADDR" ) )
    addresses = qEnvironmentVariable( "PGHOSTADDR" );

  // each server of a list: its host address where it has one, else its host
  const QStringList hostList = hosts.trimmed().isEmpty() ? QStringList() : hosts.split( QLatin1Char( ',' ) );
  const QStringList addressList = addresses.trimmed().isEmpty() ? QStringList() : addresses.split( QLatin1Char( ',' ) );
  QStringList targets;
  if ( addressList.isEmpty() )
    targets = hostList;
  else if ( hostList.isEmpty() )
    targets = addressList;
  else if ( hostList.size() == addressList.size() )
  {
    for ( int i = 0; i < hostList.size(); ++i )
      targets << ( addressList.at( i ).trimmed().isEmpty() ? hostList.at( i ) : addressList.at( i ) );
  }
  else
  {
    // libpq refuses lists that do not pair up; every name counts
    targets = hostList + addressList;
  }
  QStringList remote;
  for ( const QString &target : qAsConst( targets ) )
  {
    if ( !isLocalServer( target ) && !remote.contains( target.trimmed() ) )
      remote << target.trimmed();
  }
  return remote;
}

bool SkrPostgresConnections::checkNetwork( const QList<QPair<QString, QString> > &items, const QString &shown, const QString &namingFile, QString *error )
{
  const QStringList remote = remoteServers( items );
  if ( remote.isEmpty() )
    return true;
  switch ( SkrSourceAccess::remotePolicy() )
  {
    case SkrSourceAccess::RemoteAllowed:
      return true;
    case SkrSourceAccess::RemoteRefused:
      if ( error )
        *error = pgConnectionsTr( "Network access is turned off: the connection %1 would reach the database server %2, which is not on this "
                                  "machine (--allownetwork lets a snapshot reach it)." ).arg( shown, remote.join( QStringLiteral( ", " ) ) );
      return false;
    case SkrSourceAccess::RemoteAsk:
      // the user's own connections (the window's dialogs, the command line, their code) go where they name
      if ( namingFile.isEmpty() )
        return true;
      for ( const QString &server : remote )
      {
        if ( !SkrSourceAccess::checkRemote( shown, server, error ) )
          return false;
      }
      return true;
  }
  return false;
}

bool SkrPostgresConnections::checkNetwork( const QString &source, SkrOgrConnectionString::Reader reader, const QString &namingFile, QString *error )
{
  const QList<QPair<QString, QString> > items = connectionItems( source, reader );
  if ( items.isEmpty() )
    return true;
  const int options = SkrOgrConnectionString::optionsStart( source );
  const QString shown = SkrOgrConnectionString::maskPassword( options < 0 || reader == SkrOgrConnectionString::RasterReader ? source : source.left( options ), source );
  return checkNetwork( items, shown, namingFile, error );
}

QString SkrPostgresConnections::heldBackMessage( const QString &message, const QString &namingFile )
{
  if ( namingFile.isEmpty() || !message.contains( QLatin1String( "password" ), Qt::CaseInsensitive ) )
    return message;
  return pgConnectionsTr( "%1 (the server asked for a password, and the program held libpq's own credentials back: $PGPASSWORD, the "
                          "password file, services and the rest of libpq's environment go only to your own connections, and %2, which "
                          "names this one, is not trusted; trust it to connect with them)" ).arg( message, namingFile );
}

QString SkrPostgresConnections::heldBackMessage( const QString &message, const QString &namingFile, const QString &place )
{
  const QString told = heldBackMessage( message, namingFile );
  // held back for want of the trust: the connection waits for it, as one refused before it started
  if ( told != message )
    SkrSourceAccess::refuseUntilTrusted( place.isEmpty() ? pgConnectionsTr( "a database server" ) : place, namingFile );
  return told;
}

QString SkrPostgresConnections::placeName( const SkrDataSourceURI &connection )
{
  const QString service = connection.service().trimmed();
  const QString host = connection.host().trimmed();
  const QString port = connection.port().trimmed();
  QString server;
  if ( !service.isEmpty() )
    server = pgConnectionsTr( "the service %1" ).arg( service );
  else if ( !host.isEmpty() )
    server = host + ( port.isEmpty() ? QString() : QLatin1Char( ':' ) + port );
  else
    server = pgConnectionsTr( "the server libpq's settings choose" );
  const QString database = connection.database();
  return database.isEmpty() ? pgConnectionsTr( "the default database on %1" ).arg( server )
         : pgConnectionsTr( "the database %1 on %2" ).arg( database, server );
}

QString SkrPostgresConnections::placeName( const QString &source, SkrOgrConnectionString::Reader reader )
{
  SkrDataSourceURI uri;
  QString host, port, database, service;
  // libpq takes the last of each
  for ( const auto &item : connectionItems( source, reader ) )
  {
    if ( item.first == QLatin1String( "service" ) )
      service = item.second;
    else if ( item.first == QLatin1String( "host" ) || item.first == QLatin1String( "hostaddr" ) )
      host = item.second;
    else if ( item.first == QLatin1String( "port" ) )
      port = item.second;
    else if ( item.first == QLatin1String( "dbname" ) )
      database = item.second;
  }
  uri.setConnection( host, port, database, QString(), QString() );
  uri.setService( service );
  return placeName( uri );
}

int SkrPostgresConnections::readTimeLimit()
{
  return QSettings().value( QStringLiteral( "/PostgreSQL/readTimeLimit" ), 60 ).toInt();
}

QString SkrPostgresConnections::readStoppedMessage()
{
  return pgConnectionsTr( "a read ran past the time limit of %1 s (setting PostgreSQL/readTimeLimit) and was stopped" ).arg( readTimeLimit() );
}

QString SkrPostgresConnections::cutNameMessage( const QString &said, const QString &given, const QString &kept, int limit, const QString &another )
{
  return said.arg( given ) + pgConnectionsTr( " is longer than PostgreSQL keeps of a name (%1 bytes, max_identifier_length; a letter of two bytes "
         "counts two): the server would cut it to %2, which may name another. Name a shorter %3." ).arg( limit ).arg( kept, another );
}

QString SkrPostgresConnections::zeroNameMessage( const QString &what, const QString &name )
{
  QString shown = name;
  shown.replace( QChar( 0 ), QLatin1String( "\\0" ) );
  return pgConnectionsTr( "The name %1 of the %2 holds a zero character (NUL), which no name in PostgreSQL can hold: name another %2." ).arg( shown, what );
}

QString SkrPostgresConnections::writeStoppedMessage()
{
  return pgConnectionsTr( "a write waited or ran past the time limit of %1 s (setting PostgreSQL/readTimeLimit), another connection holding a lock it needs, and was stopped: "
                          "nothing was written" ).arg( readTimeLimit() );
}

QString SkrPostgresConnections::statementLimitOption()
{
  const int limit = readTimeLimit();
  return limit > 0 ? QStringLiteral( "-cstatement_timeout=%1" ).arg( qint64( limit ) * 1000 ) : QString();
}

namespace
{
  /**
   * \a source, a PostgreSQL connection as OGR's vector driver reads it, with the server option
   * \a limit ("-c...") first in the server options it sends; other sources, and all without a
   * limit, as they are.
   */
  QString withServerOptionFirst( const QString &source, const QString &limit )
  {
    SkrOgrConnectionString::Connection parsed;
    if ( limit.isEmpty() || !SkrOgrConnectionString::parse( source, parsed ) || parsed.form != QLatin1String( "PG" ) )
      return source;
    // the server options libpq would send: the connection's last, else its environment's
    QString own = qEnvironmentVariable( "PGOPTIONS" );
    for ( const auto &item : SkrOgrConnectionString::postgresItems( source ) )
    {
      if ( item.first == QLatin1String( "options" ) )
        own = item.second;
    }
    const QString options = own.trimmed().isEmpty() ? limit : limit + QLatin1Char( ' ' ) + own;
    // added after the connection (before a layer's options): libpq takes the last value
    const int end = SkrOgrConnectionString::optionsStart( source );
    QString connection = end < 0 ? source : source.left( end );
    const int form = connection.indexOf( QLatin1Char( ':' ) );
    if ( connection.indexOf( QLatin1String( "://" ), form + 1 ) >= 0 )
    {
      // libpq's URI form takes it as a parameter
      connection += connection.contains( QLatin1Char( '?' ) ) ? QStringLiteral( "&" ) : QStringLiteral( "?" );
      connection += QStringLiteral( "options=" ) + QString::fromLatin1( QUrl::toPercentEncoding( options ) );
    }
    else
    {
      // two blanks: a backslash ending a bare value takes one of them into the value
      connection += QStringLiteral( "  options=" ) + SkrOgrConnectionString::quotePgValue( options );
    }
    return end < 0 ? connection : connection + source.mid( end );
  }
}

QString SkrPostgresConnections::forVectorDriver( const QString &source )
{
  return withServerOptionFirst( source, statementLimitOption() );
}

QString SkrPostgresConnections::forVectorWriter( const QString &source )
{
  const int limit = readTimeLimit();
  return withServerOptionFirst( source, limit > 0 ? QStringLiteral( "-clock_timeout=%1" ).arg( qint64( limit ) * 1000 ) : QString() );
}

QString SkrPostgresConnections::forRasterDriver( const QString &source, QString *error )
{
  return forRasterDriver( source, false, error );
}

QString SkrPostgresConnections::forRasterDriver( const QString &source, bool untrusted, QString *error )
{
  if ( error )
    error->clear();
  if ( untrusted && !SkrOgrConnectionString::rasterDriverConnection( source ).isEmpty() )
  {
    // a stored connection's own keeps what libpq adds for it; any other connection gets nothing of the user's
    SkrOgrConnectionString::Connection k;
    const QString connection = SkrOgrConnectionString::rasterDriverConnection( source );
    const bool stored = SkrOgrConnectionString::parse( connection, k ) && k.password.isEmpty()
                        && SkrOgrConnectionString::namesOnlyStoredKeys( source, SkrOgrConnectionString::RasterReader )
                        && !find( [&k]
    {
      SkrDataSourceURI uri;
      uri.setConnection( k.host, k.port, k.database, k.user, QString() );
      return uri;
    }() ).isEmpty();
    if ( !stored )
    {
      const QString confined = SkrOgrConnectionString::withoutLibpqEnvironment( source, SkrOgrConnectionString::RasterReader );
      if ( confined.isEmpty() )
      {
        if ( error )
          *error = pgConnectionsTr( "libpq would add to the connection what the environment sets (PG... variables, a service file), "
                                    "which a PostGIS raster source cannot keep from it." );
        return QString();
      }
      QString result = forRasterDriver( confined, false, error );
      return result;
    }
  }
  bool quotesClosed = true;
  if ( SkrOgrConnectionString::rasterDriverConnection( source, nullptr, &quotesClosed ).isEmpty() )
    return untrusted ? confineLibpqCredentials( source ) : source;
  if ( !quotesClosed )
  {
    if ( error )
      *error = pgConnectionsTr( "A quoted value of the connection is not closed." );
    return QString();
  }

  // The driver's connection has no time limit of its own, and a where= may run for ever:
  // the session's statements stop at the read time limit. Its own options may only bound
  // them more closely: libpq takes the last "options" of the string.
  const QString limit = statementLimitOption();
  const qint64 limitMs = qint64( readTimeLimit() ) * 1000;
  static const QRegularExpression sTimeLimit( QStringLiteral( "^-cstatement_timeout=([0-9]{1,12})$" ) );
  const QList<QPair<QString, QString> > items = SkrOgrConnectionString::rasterDriverItems( source );
  for ( const auto &item : items )
  {
    if ( item.first != QLatin1String( "options" ) )
      continue;
    const QRegularExpressionMatch m = sTimeLimit.match( item.second );
    const qint64 own = m.hasMatch() ? m.captured( 1 ).toLongLong() : 0;
    if ( own <= 0 || ( limitMs > 0 && own > limitMs ) )
    {
      if ( error )
        *error = pgConnectionsTr( "The connection sets server options (options=%1): a PostGIS raster source may set none but a time limit "
                                  "of its statements within the program's (%2)." ).arg( item.second, limit.isEmpty() ? pgConnectionsTr( "none" ) : limit );
      return QString();
    }
  }
  // first: nothing before it can take it into a value; what is confined goes last. The
  // user's own connection keeps what libpq adds (its environment, password file, services).
  QString result = untrusted ? confineLibpqCredentials( source, SkrOgrConnectionString::RasterReader ) : source;
  if ( !limit.isEmpty() )
    result.insert( result.indexOf( ':' ) + 1, QStringLiteral( "options=%1 " ).arg( limit ) );
  return result;
}
