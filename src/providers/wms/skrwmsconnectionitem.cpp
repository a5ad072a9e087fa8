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
  QByteArray body;
  QString contentType;
  QString error;
  SkrWmsCapabilities capabilities;
  const QString request = SkrOwsConnections::requestUrl( mUrl, { { QStringLiteral( "SERVICE" ), QStringLiteral( "WMS" ) },
    { QStringLiteral( "REQUEST" ), QStringLiteral( "GetCapabilities" ) }
  } );
  if ( !SkrOwsConnections::get( request, body, contentType, error ) || !capabilities.parse( body, error ) )
  {
    children << new SkrErrorItem( nullptr, tr( "Capabilities not read" ), mPath + QStringLiteral( "/error" ), error );
    return children;
  }
  const QString format = capabilities.getMapFormats.contains( QStringLiteral( "image/png" ) ) || capabilities.getMapFormats.isEmpty()
                         ? QStringLiteral( "image/png" ) : capabilities.getMapFormats.first();
  // the path of the raster URI is the data source; "|" would end it
  const QString address = QString( mUrl ).replace( '|', QLatin1String( "%7C" ) );
  const QList<const SkrWmsCapabilities::Layer *> layers = capabilities.namedLayers();
  for ( const SkrWmsCapabilities::Layer *layer : layers )
  {
    const QString crs = layer->crs.contains( QStringLiteral( "EPSG:4326" ) ) || layer->crs.isEmpty() ? QStringLiteral( "EPSG:4326" ) : layer->crs.first();
    const QString style = layer->styles.isEmpty() ? QString() : layer->styles.first().name;
    const QString uri = QStringLiteral( "url=%1|layers=%2|styles=%3|format=%4|crs=%5" ).arg( address, layer->name, style, format, crs );
    SkrLayerItem *item = new SkrLayerItem( nullptr, layer->title.isEmpty() ? layer->name : layer->title, mPath + '/' + layer->name,
                                           uri, SkrLayerItem::Raster, QStringLiteral( "wms" ) );
    if ( !layer->abstract.isEmpty() )
      item->setToolTip( layer->abstract );
    children << item;
  }
  return children;
}
