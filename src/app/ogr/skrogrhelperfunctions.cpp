/*
 * Turns the fields of a database connection form into the source string its OGR driver reads, and
 * finds the saved password that belongs to such a string. Each driver has its own syntax, so
 * ogrDatabaseUri() has ogrFieldsCarry() refuse values that would break it before joining them.
 * createDatabaseURI() runs that builder for the caller and again with a masked password for the
 * log. storedOgrPassword() runs it on the stored connections, so that both sides of its comparison
 * follow the same rules.
 */
#include "skrogrhelperfunctions.h"

#include "skrlogger.h"
#include "skrogrconnections.h"

#include <QObject>
#include <QRegularExpression>

namespace
{
  //! One field of a connection: its translated name and value.
  struct OgrConnectionField
  {
    QString label;
    QString value;
  };

  //! Whether \a value holds a control character (line breaks included), which no form carries.
  bool ogrHasControlCharacter( const QString &value )
  {
    for ( const QChar c : value )
    {
      if ( c.category() == QChar::Other_Control )
        return true;
    }
    return false;
  }

  /**
   * Checks the fields for the characters \a forbidden (and control characters); false with
   * a message naming the first offending field.
   */
  bool ogrFieldsCarry( const QList<OgrConnectionField> &fields, const QString &forbidden, bool noWhitespace, QString *error )
  {
    for ( const OgrConnectionField &f : fields )
    {
      bool bad = ogrHasControlCharacter( f.value );
      for ( const QChar c : f.value )
      {
        // An empty forbidden string contains no character, so with noWhitespace false too only
        // control characters are refused, as for PostgreSQL. With ",=" the password "a,b" is
        // refused and "a b" passes.
        if ( forbidden.contains( c ) || ( noWhitespace && c.isSpace() ) )
          bad = true;
      }
      if ( bad )
      {
        if ( error )
        {
          QString shown = forbidden;
          if ( noWhitespace )
            shown += QObject::tr( " or a space" );
          *error = QObject::tr( "The %1 cannot hold any of %2 in this kind of connection." ).arg( f.label, shown );
        }
        return false;
      }
    }
    return true;
  }
}

namespace
{
  // Returns an empty string when the port or a field is refused, with the reason in error, and
  // also for a type without a branch of its own, with error left empty. port is taken by value
  // because the ArcSDE branch fills in a default.
  QString ogrDatabaseUri( const QString &connectionType, const QString &host, const QString &database,
                          QString port, const QString &user, const QString &password, QString *error )
{
  QString uri;
  if ( error )
    error->clear();

  const OgrConnectionField hostField { QObject::tr( "host" ), host };
  const OgrConnectionField databaseField { QObject::tr( "database" ), database };
  const OgrConnectionField userField { QObject::tr( "user name" ), user };
  const OgrConnectionField passwordField { QObject::tr( "password" ), password };

  // An empty port matches and means that none was given; "5432" matches, "54a" does not.
  static const QRegularExpression digits( QStringLiteral( "^\\d*$" ) );
  const bool portOk = digits.match( port ).hasMatch();
  if ( !portOk )
  {
    if ( error )
      *error = QObject::tr( "The port must be a number." );
  }

  bool ok = portOk;
  if ( !portOk )
    ok = false;
  else if ( connectionType == QLatin1String( "ESRI Personal GeoDatabase" ) )
  {
    if ( ( ok = ogrFieldsCarry( { databaseField }, QString(), false, error ) ) )
      uri = QStringLiteral( "PGeo:" ) + database;
  }
  else if ( connectionType == QLatin1String( "ESRI ArcSDE" ) )
  {
    if ( port.isEmpty() )
      port = QStringLiteral( "5151" );
    // The values are told apart by position alone: a comma inside one would shift those after it,
    // and an empty one still keeps its comma. Host gis1, database land, user ann and password pw
    // without a port give "SDE:gis1,PORT:5151,land,ann,pw".
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QStringLiteral( "," ), false, error ) ) )
      uri = QStringLiteral( "SDE:" ) + host + QStringLiteral( ",PORT:" ) + port + ',' + database + ',' + user + ',' + password;
  }
  else if ( connectionType == QLatin1String( "Informix DataBlade" ) )
  {
    // blank-separated key=value pairs without quoting
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QStringLiteral( "=" ), true, error ) ) )
    {
      uri = QStringLiteral( "IDB:dbname=" ) + database;
      if ( !host.isEmpty() )
        uri += QStringLiteral( " server=%1" ).arg( host );
      if ( !user.isEmpty() )
      {
        uri += QStringLiteral( " user=%1" ).arg( user );
        if ( !password.isEmpty() )
          uri += QStringLiteral( " pass=%1" ).arg( password );
      }
    }
  }
  else if ( connectionType == QLatin1String( "Ingres" ) )
  {
    if ( ( ok = ogrFieldsCarry( { databaseField, userField, passwordField }, QStringLiteral( ",=" ), false, error ) ) )
    {
      uri = QStringLiteral( "@driver=ingres,dbname=" ) + database;
      if ( !user.isEmpty() )
      {
        uri += QStringLiteral( ",userid=%1" ).arg( user );
        if ( !password.isEmpty() )
          uri += QStringLiteral( ",password=%1" ).arg( password );
      }
    }
  }
  else if ( connectionType == QLatin1String( "MySQL" ) )
  {
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QStringLiteral( ",=" ), false, error ) ) )
    {
      uri = QStringLiteral( "MySQL:" ) + database;
      // The port depends on the host and the password on the user: with an empty host a port of
      // 3306 is dropped, with both the text reads "MySQL:land,host=db1,port=3306".
      if ( !host.isEmpty() )
      {
        uri += QStringLiteral( ",host=%1" ).arg( host );
        if ( !port.isEmpty() )
          uri += QStringLiteral( ",port=%1" ).arg( port );
      }
      if ( !user.isEmpty() )
      {
        uri += QStringLiteral( ",user=%1" ).arg( user );
        if ( !password.isEmpty() )
          uri += QStringLiteral( ",password=%1" ).arg( password );
      }
    }
  }
  else if ( connectionType == QLatin1String( "MSSQL" ) )
  {
    // ODBC-style pairs; OGR itself looks for keys anywhere in the text, so a value may hold neither ";" nor "="
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QStringLiteral( ";={}" ), false, error ) ) )
    {
      // Each pair brings its own leading semicolon, so a missing one leaves no gap:
      // "MSSQL:;server=db1,1433;uid=ann;pwd=pw;database=land". The port is part of the server
      // value, after a comma.
      uri = QStringLiteral( "MSSQL:" );
      if ( !host.isEmpty() )
      {
        uri += QStringLiteral( ";server=%1" ).arg( host );
        if ( !port.isEmpty() )
          uri += QStringLiteral( ",%1" ).arg( port );
      }
      // Without a user name the login is left to the Windows account, and a password given alone
      // is left out.
      if ( user.isEmpty() )
      {
        uri += QLatin1String( ";trusted_connection=yes" );
      }
      else
      {
        uri += QStringLiteral( ";uid=%1" ).arg( user );
        if ( !password.isEmpty() )
          uri += QStringLiteral( ";pwd=%1" ).arg( password );
      }
      if ( !database.isEmpty() )
        uri += QStringLiteral( ";database=%1" ).arg( database );
    }
  }
  else if ( connectionType == QLatin1String( "Oracle Spatial" ) )
  {
    // A slash is allowed in the database alone, as it stands last and nothing after it has to be
    // split off. The second check runs only when the first passes, so error keeps the message of
    // the first refusal.
    if ( ( ok = ogrFieldsCarry( { hostField, userField, passwordField }, QStringLiteral( "/@:," ), true, error )
                && ogrFieldsCarry( { databaseField }, QStringLiteral( "@:," ), true, error ) ) )
    {
      uri = QStringLiteral( "OCI:" ) + user;
      // A user with a password gives "OCI:ann/pw", neither gives "OCI:/", and a user alone gives
      // "OCI:ann" with no slash. A password without a user is left out.
      if ( ( !user.isEmpty() && !password.isEmpty() ) || ( user.isEmpty() && password.isEmpty() ) )
      {
        uri += '/';
        if ( !password.isEmpty() )
          uri += password;
      }
      if ( !host.isEmpty() || !database.isEmpty() )
      {
        // Host db1, port 1521 and database orcl give "@db1:1521/orcl"; without a host the port is
        // dropped and "@orcl" remains.
        uri += '@';
        if ( !host.isEmpty() )
        {
          uri += host;
          if ( !port.isEmpty() )
            uri += ':' + port;
        }
        if ( !database.isEmpty() )
        {
          if ( !host.isEmpty() )
            uri += '/';
          uri += database;
        }
      }
    }
  }
  else if ( connectionType == QLatin1String( "ODBC" ) )
  {
    if ( ( ok = ogrFieldsCarry( { userField, passwordField }, QStringLiteral( "/@:," ), false, error )
                && ogrFieldsCarry( { databaseField }, QStringLiteral( "@:," ), false, error ) ) )
    {
      if ( user.isEmpty() )
        uri = QStringLiteral( "ODBC:" ) + database;
      else if ( password.isEmpty() )
        uri = QStringLiteral( "ODBC:" ) + user + '@' + database;
      else
        uri = QStringLiteral( "ODBC:" ) + user + '/' + password + '@' + database;
    }
  }
  else if ( connectionType == QLatin1String( "OGDI Vectors" ) )
  {
  }
  else if ( connectionType == QLatin1String( "PostgreSQL" ) )
  {
    // libpq reads quoted values with backslash escapes: every value is carried as it is
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QString(), false, error ) ) )
    {
      uri = QStringLiteral( "PG:dbname=" ) + SkrOgrConnectionString::quotePgValue( database );
      if ( !host.isEmpty() )
      {
        uri += QStringLiteral( " host=%1" ).arg( SkrOgrConnectionString::quotePgValue( host ) );
        if ( !port.isEmpty() )
          uri += QStringLiteral( " port=%1" ).arg( SkrOgrConnectionString::quotePgValue( port ) );
      }
      if ( !user.isEmpty() )
      {
        uri += QStringLiteral( " user=%1" ).arg( SkrOgrConnectionString::quotePgValue( user ) );
        if ( !password.isEmpty() )
          uri += QStringLiteral( " password=%1" ).arg( SkrOgrConnectionString::quotePgValue( password ) );
      }
      uri += ' ';
    }
  }
  if ( !ok )
    uri.clear();
  return uri;
}
}

QString createDatabaseURI( const QString &connectionType, const QString &host, const QString &database,
                           QString port, const QString &user, const QString &password, QString *error )
{
  const QString uri = ogrDatabaseUri( connectionType, host, database, port, user, password, error );
  // the trace never shows the password
  const QString shown = password.isEmpty() ? uri : ogrDatabaseUri( connectionType, host, database, port, user, QStringLiteral( "*****" ), nullptr );
  // The masked build gets a null error so that it does not clear the message of the real one. The
  // mask holds no refused character, so the log can show a string where the real password was
  // refused.
  SkrLogger::debug( QStringLiteral( "Connection type is=%1 and uri=%2" ).arg( connectionType, shown ), 1, __FILE__, "createDatabaseURI", __LINE__ );
  return uri;
}

QString createProtocolURI( const QString &type, const QString &url )
{
  // GeoJSON takes the address unchanged as its source string; another type gives an empty string.
  QString uri;
  if ( type == QLatin1String( "GeoJSON" ) )
    uri = url;
  SkrLogger::debug( QStringLiteral( "Connection type is=%1 and uri=%2" ).arg( type, uri ), 1, __FILE__, "createProtocolURI", __LINE__ );
  return uri;
}

// Returns the first non-empty saved password of a stored connection that names the same source as
// connection, trying the driver types in the order of sTypes, and a null string when none fits.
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
      const SkrOgrConnections::Connection c = SkrOgrConnections::read( typeName, name, false );
      if ( !c.savePassword )
        continue;
      // the stored connection read the way the source was
      SkrOgrConnectionString::Connection stored;
      // Building and parsing the stored fields gives them the defaults and omissions of a real
      // source string: an ArcSDE connection stored without a port goes in as 5151. The password is
      // left empty because it is not part of the comparison.
      if ( !SkrOgrConnectionString::parse( ogrDatabaseUri( typeName, c.host, c.database, c.port, c.user, QString(), nullptr ), stored ) )
        continue;
      if ( stored.form == connection.form && stored.host == connection.host && stored.port == connection.port
           && stored.database == connection.database && stored.user == connection.user )
      {
        const QString password = SkrOgrConnections::readSecret( SkrOgrConnections::secretKey( typeName, name ) );
        // An empty secret does not end the search, as a later connection to the same source may
        // hold one.
        if ( !password.isEmpty() )
          return password;
      }
    }
  }
  return QString();
}
