/*
 * Opens a data source with GDAL and makes one item per vector layer, then items for its raster
 * data. createChildren() only passes the item's source and path to the static layerItems(), which
 * works without an item. There the source is first checked as a database connection, then opened
 * under a confinement, and each failure comes back as a single error item instead of an empty
 * list.
 */
#include "skrmultilayeritem.h"
#include "skrsourceaccess.h"

#include "skrerroritem.h"
#include "skrfileitemfactory.h"
#include "skrlayeritem.h"
#include "skrpostgresconnections.h"
#include "skrpostgresfilter.h"

#include <QFileInfo>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

SkrMultiLayerItem::SkrMultiLayerItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &source )
  : SkrDataItem( Collection, parent, name, path )
  , mSource( source )
{
  setIconName( QStringLiteral( "mActionAddOgrLayer.png" ) );
}

QVector<SkrDataItem *> SkrMultiLayerItem::createChildren()
{
  return layerItems( mSource, mPath );
}

bool SkrMultiLayerItem::equal( const SkrDataItem *other ) const
{
  return SkrDataItem::equal( other ) && static_cast<const SkrMultiLayerItem *>( other )->mSource == mSource;
}

// The source is what gets opened and goes into layer URIs; the path is what the user sees. They
// differ when the source is a connection string, so texts for display are built from the path.
QVector<SkrDataItem *> SkrMultiLayerItem::layerItems( const QString &source, const QString &path )
{
  SkrFileItemFactory::registerDrivers();
  QVector<SkrDataItem *> items;

  // a database connection: what GDAL puts into its statements, and the files libpq reads
  QString refused;
  if ( !SkrPostgresFilter::checkGdalSource( source, &refused ) )
  {
    items << new SkrErrorItem( nullptr, QObject::tr( "Error: %1" ).arg( refused ), path + QStringLiteral( "|error" ), refused );
    return items;
  }

  // looked at as a layer reads it: in its place, writing nothing (the raster driver reads a
  // database connection whole, and its statements stop at the read time limit)
  const QString forDriver = SkrPostgresConnections::forRasterDriver( source, &refused );
  // An empty forDriver counts as a refusal, and the reason shown is the one left in refused.
  if ( forDriver.isEmpty() || !SkrPostgresConnections::checkNetwork( forDriver, SkrOgrConnectionString::RasterReader, QString(), &refused ) )
  {
    items << new SkrErrorItem( nullptr, QObject::tr( "Error: %1" ).arg( refused ), path + QStringLiteral( "|error" ), refused );
    return items;
  }
  const QByteArray gdalName = forDriver.toUtf8();
  const SkrSourceAccess::Confinement confinement( gdalName, QString() );
  // Stays in force until the function returns, so it also covers reading the layers and closing
  // the dataset.
  const SkrSourceAccess::ConfinementScope confined( confinement );
  // Each way out from here on must pop this handler again, or GDAL stays silent on this thread.
  CPLPushErrorHandler( CPLQuietErrorHandler );
  // Clears older messages, so that the one read after a failed open belongs to this open.
  CPLErrorReset();
  GDALDatasetH ds = GDALOpenEx( gdalName.constData(), GDAL_OF_VECTOR | GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  if ( !ds )
  {
    QString message = QString::fromUtf8( CPLGetLastErrorMsg() ).trimmed();
    CPLPopErrorHandler();
    if ( message.isEmpty() )
      message = QObject::tr( "The data source cannot be opened." );
    // a connection string may hold a password: the message names the source by its path
    if ( source != path && !source.isEmpty() )
      message.replace( source, path );
    // the message may quote a connection string: show only its first line as the name
    const QString firstLine = message.section( QLatin1Char( '\n' ), 0, 0 );
    items << new SkrErrorItem( nullptr, QObject::tr( "Error: %1" ).arg( firstLine ), path + QStringLiteral( "|error" ), message );
    return items;
  }

  const int count = GDALDatasetGetLayerCount( ds );
  for ( int i = 0; i < count; ++i )
  {
    OGRLayerH layer = GDALDatasetGetLayer( ds, i );
    if ( !layer )
      continue;
    const QString layerName = QString::fromUtf8( OGR_L_GetName( layer ) );
    const SkrLayerItem::LayerType type = SkrLayerItem::layerTypeFromOgr( OGR_L_GetGeomType( layer ) );
    // Layer "roads" of "/d/a.gpkg" gets "/d/a.gpkg|layername=roads"; path and URI take the same
    // suffix, each on its own base.
    const QString suffix = QStringLiteral( "|layername=" ) + layerName;
    items << new SkrLayerItem( nullptr, layerName, path + suffix, source + suffix, type, QStringLiteral( "ogr" ) );
  }

  // The list belongs to the dataset and must not be freed here or used after GDALClose().
  char **subdatasets = GDALGetMetadata( ds, "SUBDATASETS" );
  if ( CSLCount( subdatasets ) > 0 )
  {
    // Subdatasets are numbered from 1, and the first missing number ends the list.
    for ( int i = 1;; ++i )
    {
      const char *name = CSLFetchNameValue( subdatasets, QStringLiteral( "SUBDATASET_%1_NAME" ).arg( i ).toLatin1().constData() );
      if ( !name )
        break;
      const char *desc = CSLFetchNameValue( subdatasets, QStringLiteral( "SUBDATASET_%1_DESC" ).arg( i ).toLatin1().constData() );
      const QString uri = QString::fromUtf8( name );
      const QString title = desc && *desc ? QString::fromUtf8( desc ) : uri;
      items << new SkrLayerItem( nullptr, title, uri, uri, SkrLayerItem::Raster, QStringLiteral( "gdal" ) );
    }
  }
  else if ( GDALGetRasterCount( ds ) > 0 )
  {
    const QFileInfo info( path );
    SkrLayerItem *raster = new SkrLayerItem( nullptr, info.fileName(), path, source, SkrLayerItem::Raster, QStringLiteral( "gdal" ) );
    // For "elev.tif" the browser shows the full file name, while a layer added from it is called
    // "elev".
    raster->setNewLayerName( info.completeBaseName() );
    items << raster;
  }

  // Layer handles and metadata end with the dataset; the items hold QString copies, so they
  // outlive it.
  GDALClose( ds );
  CPLPopErrorHandler();
  return items;
}
