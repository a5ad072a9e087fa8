/*
 * Lists the SpatiaLite connections kept in the settings as browser items. A connection with a
 * database path becomes a SkrMultiLayerItem that uses the file as both its path and its source;
 * one without becomes an error item instead of vanishing from the list.
 */
#include "skrspatialiteconnectionsitem.h"

#include "skrerroritem.h"
#include "skrmultilayeritem.h"

#include <QSettings>

SkrSpatiaLiteConnectionsItem::SkrSpatiaLiteConnectionsItem( SkrDataItem *parent, const QString &name )
  : SkrDataItem( Collection, parent, name, QStringLiteral( "spatialite:" ) )
{
  setIconName( QStringLiteral( "mActionAddSpatiaLiteLayer.png" ) );
}

QVector<SkrDataItem *> SkrSpatiaLiteConnectionsItem::createChildren()
{
  QVector<SkrDataItem *> children;
  QSettings settings;
  settings.beginGroup( QStringLiteral( "/SpatiaLite/connections" ) );
  const QStringList names = settings.childGroups();
  for ( const QString &name : names )
  {
    // The group stays open during the loop, so keys are relative to it: a connection "roads" is
    // read from /SpatiaLite/connections/roads/sqlitepath.
    const QString database = settings.value( name + QStringLiteral( "/sqlitepath" ), QString() ).toString();
    if ( database.isEmpty() )
    {
      children << new SkrErrorItem( nullptr, name, QStringLiteral( "spatialite:" ) + name,
                                    tr( "The connection %1 names no database file." ).arg( name ) );
      continue;
    }
    SkrMultiLayerItem *item = new SkrMultiLayerItem( nullptr, name, database, database );
    item->setIconName( QStringLiteral( "mActionAddSpatiaLiteLayer.png" ) );
    children << item;
  }
  settings.endGroup();
  return children;
}
