/*
 * Turns the database connections kept in the settings into browser items. createChildren() gets
 * the database types from the provider registry, walks the settings group of each type and has a
 * connection string built for every stored connection. A usable string goes into a
 * SkrMultiLayerItem, which opens the database when it is expanded; an empty one gives an error
 * item, so the user still sees the connection. Listing itself reads settings and opens no
 * database.
 */
#include "skrogrconnectionsitem.h"

#include "skrerroritem.h"
#include "skrmultilayeritem.h"
#include "skrogrconnectionstring.h"
#include "skrproviderregistry.h"

#include <QSettings>

SkrOgrConnectionsItem::SkrOgrConnectionsItem( SkrDataItem *parent, const QString &name )
  : SkrDataItem( Collection, parent, name, QStringLiteral( "ogrconnections:" ) )
{
  setIconName( QStringLiteral( "mActionAddOgrLayer.png" ) );
}

QStringList SkrOgrConnectionsItem::connectionTypes()
{
  // entries "display name,driver;"
  QStringList types;
  const QStringList entries = SkrProviderRegistry::instance()->databaseDrivers().split( QLatin1Char( ';' ), Qt::SkipEmptyParts );
  for ( const QString &entry : entries )
  {
    // The text before the first comma is the type. "A,x;B,y;A,z" gives A and B: a type listed
    // twice would show its connections twice.
    const QString type = entry.section( QLatin1Char( ',' ), 0, 0 );
    if ( !type.isEmpty() && !types.contains( type ) )
      types << type;
  }
  return types;
}

QVector<SkrDataItem *> SkrOgrConnectionsItem::createChildren()
{
  QVector<SkrDataItem *> children;
  QSettings settings;
  const QStringList types = connectionTypes();
  for ( const QString &type : types )
  {
    const QString base = QStringLiteral( "/" ) + type + QStringLiteral( "/connections" );
    settings.beginGroup( base );
    const QStringList names = settings.childGroups();
    // The group has to be closed before the values are read, because the keys below start with the
    // full base path and an open group would be put in front of them.
    settings.endGroup();
    for ( const QString &name : names )
    {
      const QString group = base + QStringLiteral( "/" ) + name;
      // The presence of the key counts, not its value, so a connection with an empty host is still
      // listed.
      if ( !settings.contains( group + QStringLiteral( "/host" ) ) )
        continue;
      // Compared as text: a value such as "1" does not count as saved and leaves the password out.
      const bool savePassword = settings.value( group + QStringLiteral( "/save" ) ).toString() == QLatin1String( "true" );
      const QString source = connectionString( type,
                             settings.value( group + QStringLiteral( "/host" ) ).toString(),
                             settings.value( group + QStringLiteral( "/database" ) ).toString(),
                             settings.value( group + QStringLiteral( "/port" ) ).toString(),
                             settings.value( group + QStringLiteral( "/username" ) ).toString(),
                             savePassword ? settings.value( group + QStringLiteral( "/password" ) ).toString() : QString() );
      const QString itemName = tr( "%1 (%2)" ).arg( name, type );
      const QString path = type + QStringLiteral( "/connections/" ) + name;
      if ( source.isEmpty() )
      {
        children << new SkrErrorItem( nullptr, itemName, path, tr( "Connections of the type %1 cannot be browsed." ).arg( type ) );
        continue;
      }
      SkrMultiLayerItem *item = new SkrMultiLayerItem( nullptr, itemName, path, source );
      item->setToolTip( savePassword ? path : tr( "%1 (the password is not stored: the connection is tried without one)" ).arg( path ) );
      children << item;
    }
  }
  return children;
}

QString SkrOgrConnectionsItem::connectionString( const QString &type, const QString &host, const QString &database,
    const QString &port, const QString &user, const QString &password )
{
  return SkrOgrConnectionString::createDatabaseUri( type, host, database, port, user, password );
}
