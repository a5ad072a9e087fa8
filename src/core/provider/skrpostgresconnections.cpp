#include "skrpostgresconnections.h"

#include "skrcredentials.h"
#include "skrogrconnectionstring.h"
#include "skrpasswordstore.h"

#include <QCoreApplication>
#include <QSettings>

namespace
{
  const QString PG_CONNECTIONS = QStringLiteral( "/PostgreSQL/connections" );

  QString pgConnectionsTr( const char *text )
  {
    return QCoreApplication::translate( "SkrPostgresConnections", text );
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
}

QString SkrPostgresConnections::group( const QString &name )
{
  return PG_CONNECTIONS + '/' + name;
}

QStringList SkrPostgresConnections::connectionNames()
{
  QSettings settings;
  settings.beginGroup( PG_CONNECTIONS );
  return settings.childGroups();
}

bool SkrPostgresConnections::exists( const QString &name )
{
  return !name.isEmpty() && connectionNames().contains( name );
}

SkrPostgresConnections::Connection SkrPostgresConnections::read( const QString &name, bool withPassword )
{
  QSettings settings;
  const QString g = group( name );
  Connection c;
  c.service = settings.value( g + QStringLiteral( "/service" ), QString() ).toString();
  c.host = settings.value( g + QStringLiteral( "/host" ), QString() ).toString();
  c.port = settings.value( g + QStringLiteral( "/port" ), QString() ).toString();
  c.database = settings.value( g + QStringLiteral( "/database" ), QString() ).toString();
  c.user = settings.value( g + QStringLiteral( "/username" ), QString() ).toString();
  const int ssl = settings.value( g + QStringLiteral( "/sslmode" ), int( SkrDataSourceURI::SSLprefer ) ).toInt();
  c.sslMode = ssl >= SkrDataSourceURI::SSLprefer && ssl <= SkrDataSourceURI::SSLrequire ? SkrDataSourceURI::SSLmode( ssl ) : SkrDataSourceURI::SSLprefer;
  c.publicOnly = settings.value( g + QStringLiteral( "/publicOnly" ), false ).toBool();
  c.geometryColumnsOnly = settings.value( g + QStringLiteral( "/geometryColumnsOnly" ), false ).toBool();
  c.allowGeometrylessTables = settings.value( g + QStringLiteral( "/allowGeometrylessTables" ), false ).toBool();
  c.estimatedMetadata = settings.value( g + QStringLiteral( "/estimatedMetadata" ), false ).toBool();
  c.savePassword = settings.value( g + QStringLiteral( "/save" ), QString() ).toString() == QLatin1String( "true" );
  if ( c.savePassword && withPassword )
    c.password = SkrPasswordStore::read( SkrPasswordStore::connectionService(), secretKey( name ) );
  return c;
}

bool SkrPostgresConnections::write( const QString &name, const Connection &connection, QString *message )
{
  bool saved = false;
  const QString key = secretKey( name );
  if ( connection.savePassword )
  {
    QString error;
    saved = SkrPasswordStore::store( SkrPasswordStore::connectionService(), key, connection.password, error );
    if ( !saved && message )
      *message = pgConnectionsTr( "The password was not stored: no secret store could take it (%1). "
                                  "It will be asked for when the connection is used." ).arg( error );
  }
  else
  {
    SkrPasswordStore::remove( SkrPasswordStore::connectionService(), key );
  }

  QSettings settings;
  const QString g = group( name );
  settings.setValue( g + QStringLiteral( "/service" ), connection.service );
  settings.setValue( g + QStringLiteral( "/host" ), connection.host );
  settings.setValue( g + QStringLiteral( "/port" ), connection.port );
  settings.setValue( g + QStringLiteral( "/database" ), connection.database );
  settings.setValue( g + QStringLiteral( "/username" ), connection.user );
  settings.setValue( g + QStringLiteral( "/password" ), QString() );
  settings.setValue( g + QStringLiteral( "/sslmode" ), int( connection.sslMode ) );
  settings.setValue( g + QStringLiteral( "/publicOnly" ), connection.publicOnly );
  settings.setValue( g + QStringLiteral( "/geometryColumnsOnly" ), connection.geometryColumnsOnly );
  settings.setValue( g + QStringLiteral( "/allowGeometrylessTables" ), connection.allowGeometrylessTables );
  settings.setValue( g + QStringLiteral( "/estimatedMetadata" ), connection.estimatedMetadata );
  settings.setValue( g + QStringLiteral( "/save" ), saved ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );
  return saved || !connection.savePassword;
}

void SkrPostgresConnections::remove( const QString &name )
{
  if ( name.isEmpty() )
    return;
  QSettings settings;
  settings.remove( group( name ) );
  if ( selected() == name )
    settings.remove( PG_CONNECTIONS + QStringLiteral( "/selected" ) );
  SkrPasswordStore::remove( SkrPasswordStore::connectionService(), secretKey( name ) );
}

QString SkrPostgresConnections::selected()
{
  return QSettings().value( PG_CONNECTIONS + QStringLiteral( "/selected" ), QString() ).toString();
}

void SkrPostgresConnections::setSelected( const QString &name )
{
  QSettings().setValue( PG_CONNECTIONS + QStringLiteral( "/selected" ), name );
}

QString SkrPostgresConnections::secretKey( const QString &name )
{
  // the key OGR's PostgreSQL connections use for the same connection
  return QStringLiteral( "PostgreSQL/%1" ).arg( name );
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
    const Connection stored = read( name, true );
    if ( stored.savePassword && !stored.password.isEmpty() )
    {
      SkrDataSourceURI rebuilt = uri( stored );
      rebuilt.setDataSource( original.schema(), original.table(), original.geometryColumn(), original.sql(), original.keyColumn() );
      rebuilt.setSrid( original.srid() );
      rebuilt.setWkbType( original.wkbType() );
      rebuilt.setUseEstimatedMetadata( original.useEstimatedMetadata() );
      source = rebuilt.uri();
      return true;
    }
  }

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
