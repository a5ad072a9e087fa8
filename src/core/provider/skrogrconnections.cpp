/*
 * Keeps named connections in the application's QSettings, one group per type and name, with
 * passwords handed to a secret store under a key made from the same two strings. Each call opens
 * its own QSettings, so nothing is cached here between calls. Writing tries the secret store
 * before the settings, because the outcome decides what the "save" and "password" entries become.
 * Reading looks at the settings first and moves a password found there into the store.
 */
#include "skrogrconnections.h"

#include <QObject>
#include <QSettings>

#include "skrpasswordstore.h"

// Both places are filled in one pass: type "PG" and name "roads" give "/PG/connections/roads".
QString SkrOgrConnections::group( const QString &type, const QString &name )
{
  return QStringLiteral( "/%1/connections/%2" ).arg( type, name );
}

QStringList SkrOgrConnections::connectionNames( const QString &type )
{
  QSettings settings;
  settings.beginGroup( QStringLiteral( "/%1/connections" ).arg( type ) );
  // Direct subgroups only: "selected" is a value at this same level, so it is not listed as a
  // connection.
  return settings.childGroups();
}

bool SkrOgrConnections::exists( const QString &type, const QString &name )
{
  // The "host" entry marks a connection as present; write() sets it even when the host is empty.
  return !name.isEmpty() && QSettings().contains( group( type, name ) + QStringLiteral( "/host" ) );
}

SkrOgrConnections::Connection SkrOgrConnections::read( const QString &type, const QString &name, bool withPassword )
{
  QSettings settings;
  const QString g = group( type, name );
  Connection c;
  c.host = settings.value( g + QStringLiteral( "/host" ), QString() ).toString();
  c.database = settings.value( g + QStringLiteral( "/database" ), QString() ).toString();
  c.port = settings.value( g + QStringLiteral( "/port" ), QString() ).toString();
  c.user = settings.value( g + QStringLiteral( "/username" ), QString() ).toString();
  c.savePassword = settings.value( g + QStringLiteral( "/save" ), QString() ).toString() == QLatin1String( "true" );
  // Without the password wanted, neither place is searched for it, but savePassword still tells
  // the caller whether one is meant to be saved.
  if ( !c.savePassword || !withPassword )
    return c;

  // Settings written before passwords went to the secret store hold it in "password": it
  // is used, and moved to the store when one takes it. Where none does, it stays there.
  const QString inSettings = settings.value( g + QStringLiteral( "/password" ), QString() ).toString();
  if ( inSettings.isEmpty() )
  {
    c.password = readSecret( secretKey( type, name ) );
    return c;
  }
  c.password = inSettings;
  QString error;
  // The settings entry is blanked only once the store has the password; a failed attempt leaves it
  // there for the next read.
  if ( storeSecret( secretKey( type, name ), inSettings, error ) )
    settings.setValue( g + QStringLiteral( "/password" ), QString() );
  return c;
}

// False means only that a password meant to be saved was not; the other entries are written all
// the same.
bool SkrOgrConnections::write( const QString &type, const QString &name, const Connection &connection, QString *message )
{
  bool saved = false;
  // a password the settings kept from before, where no secret store takes it, stays there
  bool keptInSettings = false;
  QSettings settings;
  const QString g = group( type, name );
  const QString key = secretKey( type, name );
  if ( connection.savePassword )
  {
    QString error;
    saved = storeSecret( key, connection.password, error );
    // Compared before the entries are overwritten below. If the store refuses, an unchanged
    // password stays in the settings; a changed one is not put there, and "save" becomes "false".
    keptInSettings = !saved && !connection.password.isEmpty()
                     && settings.value( g + QStringLiteral( "/save" ), QString() ).toString() == QLatin1String( "true" )
                     && settings.value( g + QStringLiteral( "/password" ), QString() ).toString() == connection.password;
    if ( !saved && !keptInSettings && message )
      *message = QObject::tr( "The password was not stored: no secret store could take it (%1). "
                              "It will be asked for when the connection is used." ).arg( error );
  }
  else
  {
    deleteSecret( key );
  }

  settings.setValue( g + QStringLiteral( "/host" ), connection.host );
  settings.setValue( g + QStringLiteral( "/database" ), connection.database );
  settings.setValue( g + QStringLiteral( "/port" ), connection.port );
  settings.setValue( g + QStringLiteral( "/username" ), connection.user );
  // Blank once the store has the password: read() prefers a text found here, so an old one would
  // hide the new.
  settings.setValue( g + QStringLiteral( "/password" ), keptInSettings ? connection.password : QString() );
  settings.setValue( g + QStringLiteral( "/save" ), saved || keptInSettings ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );
  return saved || keptInSettings || !connection.savePassword;
}

void SkrOgrConnections::remove( const QString &type, const QString &name )
{
  // an empty name would be the group of every connection of the type
  if ( name.isEmpty() )
    return;
  QSettings settings;
  const QString g = group( type, name );
  for ( const char *key : { "/host", "/database", "/port", "/username", "/password", "/save" } )
    settings.remove( g + QLatin1String( key ) );
  settings.remove( g );
  // The selection lies outside the connection's group, so removing the group does not clear it.
  if ( settings.value( QStringLiteral( "/%1/connections/selected" ).arg( type ), QString() ).toString() == name )
    settings.remove( QStringLiteral( "/%1/connections/selected" ).arg( type ) );
  deleteSecret( secretKey( type, name ) );
}

QString SkrOgrConnections::selected( const QString &type )
{
  return QSettings().value( QStringLiteral( "/%1/connections/selected" ).arg( type ), QString() ).toString();
}

void SkrOgrConnections::setSelected( const QString &type, const QString &name )
{
  QSettings().setValue( QStringLiteral( "/%1/connections/selected" ).arg( type ), name );
}

QString SkrOgrConnections::secretKey( const QString &type, const QString &name )
{
  // Passwords are found again only by this exact text, such as "PG/roads"; changing its form would
  // lose those already stored.
  return QStringLiteral( "%1/%2" ).arg( type, name );
}

QString SkrOgrConnections::secretService()
{
  return SkrPasswordStore::connectionService();
}

bool SkrOgrConnections::storeSecret( const QString &key, const QString &password, QString &error )
{
  return SkrPasswordStore::store( secretService(), key, password, error );
}

QString SkrOgrConnections::readSecret( const QString &key )
{
  return SkrPasswordStore::read( secretService(), key );
}

void SkrOgrConnections::deleteSecret( const QString &key )
{
  SkrPasswordStore::remove( secretService(), key );
}
