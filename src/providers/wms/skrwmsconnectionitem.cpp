/*
 * Lists the layers of a stored WMS connection as items of the data tree. Expanding reads the
 * capabilities, then makes one raster item for each named layer, with defaults for style, format
 * and reference system. The layers appear flat, without their nesting on the server.
 */
#include "skrwmsconnectionitem.h"

#include "skrerroritem.h"
#include "skrlayeritem.h"
#include "skrowsconnections.h"
#include "skrwmscapabilities.h"

SkrWmsConnectionItem::SkrWmsConnectionItem( SkrDataItem *parent, const QString &name, const QString &path )
  : SkrOwsConnectionItem( parent, name, path, QStringLiteral( "WMS" ) )
{
}

QVector<SkrDataItem *> SkrWmsConnectionItem::createChildren()
{
  QVector<SkrDataItem *> children;
  QString error;
  SkrWmsCapabilities capabilities;
  if ( !SkrOwsConnections::getCapabilities( mService, mUrl, capabilities, error ) )
  {
    // A failure becomes a child item, so the reason shows up in the tree.
    children << new SkrErrorItem( nullptr, tr( "Capabilities not read" ), mPath + QStringLiteral( "/error" ), error );
    return children;
  }
  const QString format = capabilities.defaultFormat();
  // the path of the raster URI is the data source; "|" would end it
  const QString address = QString( mUrl ).replace( '|', QLatin1String( "%7C" ) );
  const QList<const SkrWmsCapabilities::Layer *> layers = capabilities.namedLayers();
  for ( const SkrWmsCapabilities::Layer *layer : layers )
  {
    const QString crs = SkrWmsCapabilities::defaultCrs( layer->crs );
    // Inherited styles precede the layer's own, so the first may be a parent's.
    const QString style = layer->styles.isEmpty() ? QString() : layer->styles.first().name;
    // One arg() call fills all markers at once; chained calls would take the "%2" of a "%20" in
    // the address for a marker.
    const QString uri = QStringLiteral( "url=%1|layers=%2|styles=%3|format=%4|crs=%5" ).arg( address, layer->name, style, format, crs );
    SkrLayerItem *item = new SkrLayerItem( nullptr, layer->title.isEmpty() ? layer->name : layer->title, mPath + '/' + layer->name,
                                           uri, SkrLayerItem::Raster, QStringLiteral( "wms" ) );
    if ( !layer->abstract.isEmpty() )
      item->setToolTip( layer->abstract );
    children << item;
  }
  return children;
}
