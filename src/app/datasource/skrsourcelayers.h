#ifndef SKRSOURCELAYERS_H
#define SKRSOURCELAYERS_H

#include <QList>
#include <QString>
#include <QStringList>

class SkrMapLayer;

/**
 * The layers one data source holds, raster and vector, as the window adds them when no
 * layer of it is named: the raster data sets GDAL lists (its subdatasets, or the source
 * itself when it reads as one raster), then the vector layers OGR lists, each in the
 * source's order. A GeoPackage of tiles and features, a KML file of several folders, a
 * SpatiaLite database of several tables give one entry each.
 */
class SkrSourceLayers
{
  public:
    //! One layer of the source.
    struct Entry
    {
      bool raster = false;
      //! What the layer is opened from ("file|layername=name" for a vector layer).
      QString source;
      //! The layer's name.
      QString name;
      //! The feature count OGR gives (empty for a raster).
      QString features;
      //! OGR's name of the geometry type, or "Raster".
      QString geometry;
    };

    /**
     * The layers of \a source (a file or another single data source, in GDAL's open syntax
     * or not, but naming no layer after "|"), vector layers read with the text encoding
     * \a encoding (empty: the provider's default). Empty when GDAL reads none.
     */
    static SkrSourceLayers of( const QString &source, const QString &encoding = QString() );

    /**
     * The layers of the source \a source that GDAL reads as no raster, already open as a
     * vector layer whose provider lists them as \a subLayers ("index:name:features:geometry"),
     * read with the text encoding \a encoding: what of() gives, without opening the source
     * again.
     */
    static SkrSourceLayers ofVectorSubLayers( const QString &source, const QStringList &subLayers, const QString &encoding = QString() );

    /**
     * Whether \a source is written in a driver's open syntax ("GPKG:path:table",
     * "NETCDF:\"path\":var", "vrt://path", "WMS:address"...): a name of two or more letters,
     * digits or underscores, then a colon, and no file of that name in the current folder.
     */
    static bool isOpenSyntax( const QString &source );

    /**
     * Whether \a source is a whole local source, a file or folder whose layers are all given
     * when none is named: not a source naming a layer after "|", one data set in a driver's
     * open syntax ("GPKG:path:table"), a database connection or an address.
     */
    static bool isWholeSource( const QString &source );

    /**
     * The table a source in a driver's open syntax names last ("GPKG:path:table" gives
     * "table"); empty for other sources. GDAL selects such a table among rasters only: a
     * vector open gives every layer of the file.
     */
    static QString tableNamedBy( const QString &source );

    /**
     * Whether OGR reads vector layers in the whole source \a source (isWholeSource()): a
     * quiet look, in the source's place, with the drivers whoever named it allows.
     */
    static bool holdsVectorLayers( const QString &source );

    const QList<Entry> &entries() const { return mEntries; }
    int count() const { return mEntries.size(); }
    bool isEmpty() const { return mEntries.isEmpty(); }
    //! Whether the source holds rasters and vector layers together.
    bool isMixed() const;

    //! One description per entry for the sublayers dialog: "row|name|features|geometry".
    QStringList descriptions() const;

    /**
     * Makes a layer of each entry of \a rows (places in entries(); all when empty), in the
     * order they are drawn in, the first at the bottom: rasters first, then vector layers of
     * polygons, of geometry of any kind, of lines, of points, and tables without geometry,
     * each kind in the source's order, so that none hides the others. The sources of entries
     * that do not make a valid layer go to \a failed (their layers are deleted).
     */
    QList<SkrMapLayer *> makeLayers( const QList<int> &rows, QStringList *failed ) const;

  private:
    //! Adds an entry per vector layer of \a source its provider lists in \a subLayers.
    void addVectorEntries( const QString &source, const QStringList &subLayers );

    QList<Entry> mEntries;
    QString mEncoding;
};

#endif // SKRSOURCELAYERS_H
