#include "skrogrconnectionsitem.h"

#include "skrerroritem.h"
#include "skrmultilayeritem.h"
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
    settings.endGroup();
    for ( const QString &name : names )
    {
      const QString group = base + QStringLiteral( "/" ) + name;
      if ( !settings.contains( group + QStringLiteral( "/host" ) ) )
        continue;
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
  QString uri;
  if ( type == QLatin1String( "ESRI Personal GeoDatabase" ) )
  {
    uri = QStringLiteral( "PGeo:" ) + database;
  }
  else if ( type == QLatin1String( "ESRI ArcSDE" ) )
  {
    const QString sdePort = port.isEmpty() ? QStringLiteral( "5151" ) : port;
    uri = QStringLiteral( "SDE:" ) + host + QStringLiteral( ",PORT:" ) + sdePort + ',' + database + ',' + user + ',' + password;
  }
  else if ( type == QLatin1String( "Informix DataBlade" ) )
  {
    uri = QStringLiteral( "IDB:dbname=" ) + database;
    if ( !host.isEmpty() )
      uri += QStringLiteral( " server=" ) + host;
    if ( !user.isEmpty() )
    {
      uri += QStringLiteral( " user=" ) + user;
      if ( !password.isEmpty() )
        uri += QStringLiteral( " pass=" ) + password;
    }
  }
  else if ( type == QLatin1String( "Ingres" ) )
  {
    uri = QStringLiteral( "@driver=ingres,dbname=" ) + database;
    if ( !user.isEmpty() )
    {
      uri += QStringLiteral( ",userid=" ) + user;
      if ( !password.isEmpty() )
        uri += QStringLiteral( ",password=" ) + password;
    }
  }
  else if ( type == QLatin1String( "MySQL" ) )
  {
    uri = QStringLiteral( "MySQL:" ) + database;
    if ( !host.isEmpty() )
    {
      uri += QStringLiteral( ",host=" ) + host;
      if ( !port.isEmpty() )
        uri += QStringLiteral( ",port=" ) + port;
    }
    if ( !user.isEmpty() )
    {
      uri += QStringLiteral( ",user=" ) + user;
      if ( !password.isEmpty() )
        uri += QStringLiteral( ",password=" ) + password;
    }
  }
  else if ( type == QLatin1String( "MSSQL" ) )
  {
    uri = QStringLiteral( "MSSQL:" );
    if ( !host.isEmpty() )
    {
      uri += QStringLiteral( ";server=" ) + host;
      if ( !port.isEmpty() )
        uri += ',' + port;
    }
    if ( user.isEmpty() )
    {
      uri += QStringLiteral( ";trusted_connection=yes" );
    }
    else
    {
      uri += QStringLiteral( ";uid=" ) + user;
      if ( !password.isEmpty() )
        uri += QStringLiteral( ";pwd=" ) + password;
    }
    if ( !database.isEmpty() )
      uri += QStringLiteral( ";database=" ) + database;
  }
  else if ( type == QLatin1String( "Oracle Spatial" ) )
  {
    uri = QStringLiteral( "OCI:" ) + user;
    if ( user.isEmpty() == password.isEmpty() )
      uri += '/' + password;
    if ( !host.isEmpty() || !database.isEmpty() )
    {
      uri += '@';
      if ( !host.isEmpty() )
      {
        uri += host;
        if ( !port.isEmpty() )
          uri += ':' + port;
      }
      if ( !database.isEmpty() )
        uri += host.isEmpty() ? database : '/' + database;
    }
  }
  else if ( type == QLatin1String( "ODBC" ) )
  {
    if ( user.isEmpty() )
      uri = QStringLiteral( "ODBC:" ) + database;
    else if ( password.isEmpty() )
      uri = QStringLiteral( "ODBC:" ) + user + '@' + database;
    else
      uri = QStringLiteral( "ODBC:" ) + user + '/' + password + '@' + database;
  }
  else if ( type == QLatin1String( "PostgreSQL" ) )
  {
    uri = QStringLiteral( "PG:dbname='" ) + database + '\'';
    if ( !host.isEmpty() )
    {
      uri += QStringLiteral( " host='" ) + host + '\'';
      if ( !port.isEmpty() )
        uri += QStringLiteral( " port='" ) + port + '\'';
    }
    if ( !user.isEmpty() )
    {
      uri += QStringLiteral( " user='" ) + user + '\'';
      if ( !password.isEmpty() )
        uri += QStringLiteral( " password='" ) + password + '\'';
    }
    uri += ' ';
  }
  return uri;
}
