/*
 * Fills a server's browser node by fetching its capabilities and making one layer item per feature
 * type. Each item carries a data-source text whose parameters SkrWfsProvider::ogrSource() later
 * reads to build the request.
 */
#include "skrwfsconnectionitem.h"

#include "skrdatasourceuri.h"
#include "skrerroritem.h"
#include "skrlayeritem.h"
#include "skrowsconnections.h"
#include "skrwfscapabilities.h"

SkrWfsConnectionItem::SkrWfsConnectionItem( SkrDataItem *parent, const QString &name, const QString &path )
  : SkrOwsConnectionItem( parent, name, path, QStringLiteral( "WFS" ) )
{
}

QVector<SkrDataItem *> SkrWfsConnectionItem::createChildren()
{
  QVector<SkrDataItem *> children;
  QString error;
  SkrWfsCapabilities capabilities;
  if ( !SkrOwsConnections::getCapabilities( mService, mUrl, capabilities, error ) )
  {
    // A failed read still yields a child, so the user sees the reason in the tree and not an empty
    // server.
    children << new SkrErrorItem( nullptr, tr( "Capabilities not read" ), mPath + QStringLiteral( "/error" ), error );
    return children;
  }
  for ( const SkrWfsCapabilities::FeatureType &type : qAsConst( capabilities.featureTypes ) )
  {
    SkrDataSourceURI uri;
    uri.setParam( QStringLiteral( "url" ), mUrl );
    uri.setParam( QStringLiteral( "typename" ), type.name );
    // Without a listed system the parameter stays out, and ogrSource() then sends no SRSNAME.
    if ( !type.crs.isEmpty() )
      uri.setParam( QStringLiteral( "srsname" ), type.crs.first() );
    SkrLayerItem *item = new SkrLayerItem( nullptr, type.title.isEmpty() ? type.name : type.title, mPath + '/' + type.name,
                                           uri.uri(), SkrLayerItem::Vector, QStringLiteral( "WFS" ) );
    // The tree shows the title where there is one, while the new layer name is set to the type
    // name.
    item->setNewLayerName( type.name );
    if ( !type.abstract.isEmpty() )
      item->setToolTip( type.abstract );
    children << item;
  }
  return children;
}
