#ifndef SKRMULTILAYERITEM_H
#define SKRMULTILAYERITEM_H

#include "skrdataitem.h"

/**
 * A data source of several layers: a GeoPackage, a SQLite or SpatiaLite database, a GML
 * or KML file, a stored database connection. Expanding it opens the source through GDAL
 * (on a worker thread) and lists its vector layers and rasters as layer items; a source
 * that cannot be opened gets one error item with GDAL's message.
 */
class SKERRY_CORE_EXPORT SkrMultiLayerItem : public SkrDataItem
{
    Q_OBJECT

  public:
    /**
     * An item named \a name for the data source \a source (what GDAL opens: a file path or
     * a connection string). \a path identifies the item and is shown to the user; for a
     * connection string holding a password it must be something else (the connection's
     * name), and the layers' paths are built from it too.
     */
    SkrMultiLayerItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &source );

    //! What GDAL opens.
    QString source() const { return mSource; }

    QVector<SkrDataItem *> createChildren() override;
    bool equal( const SkrDataItem *other ) const override;

    /**
     * The layer items of the data source \a source: one per vector layer (URI: the source,
     * "|layername=" and the layer's name; provider "ogr") and one per raster data set (provider
     * "gdal"); an error item when it cannot be opened. Item paths start with \a path.
     * Safe on any thread.
     */
    static QVector<SkrDataItem *> layerItems( const QString &source, const QString &path );

  private:
    QString mSource;
};

#endif // SKRMULTILAYERITEM_H
