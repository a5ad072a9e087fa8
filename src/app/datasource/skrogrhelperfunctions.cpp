/*
 * Turns connection fields into OGR source strings, with a debug trace of the result, and finds the
 * saved password for a source that came without one. Building and parsing the strings is left to
 * SkrOgrConnectionString, while the stored connections come from SkrOgrConnections.
 * storedOgrPassword() uses both to bring stored connections into the form in which the source can
 * be compared with them.
 */
#include "skrogrhelperfunctions.h"

#include "skrlogger.h"
#include "skrogrconnections.h"

QString createDatabaseURI( const QString &connectionType, const QString &host, const QString &database,
                           QString port, const QString &user, const QString &password, QString *error )
{
  const QString uri = SkrOgrConnectionString::createDatabaseUri( connectionType, host, database, port, user, password, error );
  // the trace never shows the password
  const QString shown = password.isEmpty() ? uri : SkrOgrConnectionString::createDatabaseUri( connectionType, host, database, port, user, QStringLiteral( "*****" ), nullptr );
  SkrLogger::debug( QStringLiteral( "Connection type is=%1 and uri=%2" ).arg( connectionType, shown ), 1, __FILE__, "createDatabaseURI", __LINE__ );
  // The caller gets the string with the real password; only the traced copy is masked.
  return uri;
}

QString createProtocolURI( const QString &type, const QString &url )
{
  QString uri;
  if ( type == QLatin1String( "GeoJSON" ) )
    uri = url;
  SkrLogger::debug( QStringLiteral( "Connection type is=%1 and uri=%2" ).arg( type, uri ), 1, __FILE__, "createProtocolURI", __LINE__ );
  return uri;
}

QString storedOgrPassword( const SkrOgrConnectionString::Connection &connection )
{
  // the driver forms whose connections take a password
  static const char *const sTypes[] = { "PostgreSQL", "MySQL", "MSSQL", "Oracle Spatial", "ODBC", "ESRI ArcSDE", "Informix DataBlade", "Ingres" };
  for ( const char *type : sTypes )
  {
    const QString typeName = QString::fromLatin1( type );
    const QStringList names = SkrOgrConnections::connectionNames( typeName );
    for ( const QString &name : names )
    {
      // This read supplies the flag and the fields to compare. The password is taken from a second
      // read, made only after a match.
      const SkrOgrConnections::Connection c = SkrOgrConnections::read( typeName, name, false );
      if ( !c.savePassword )
        continue;
      // the stored connection read the way the source was
      SkrOgrConnectionString::Connection stored;
      // Writing the fields as a URI and parsing it again puts both sides of the comparison through
      // the same parser. An entry whose URI cannot be parsed is skipped.
      if ( !SkrOgrConnectionString::parse( SkrOgrConnectionString::createDatabaseUri( typeName, c.host, c.database, c.port, c.user, QString(), nullptr ), stored ) )
        continue;
      if ( stored.form == connection.form && stored.host == connection.host && stored.port == connection.port
           && stored.database == connection.database && stored.user == connection.user )
      {
        // from the secret store, or from settings written before passwords went there
        const QString password = SkrOgrConnections::read( typeName, name ).password;
        // An empty password does not end the search, since a later entry may have the same fields.
        // The first password found wins, in the order of sTypes and then of the names.
        if ( !password.isEmpty() )
          return password;
      }
    }
  }
  return QString();
}
