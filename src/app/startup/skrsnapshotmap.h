#ifndef SKRSNAPSHOTMAP_H
#define SKRSNAPSHOTMAP_H

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class SkrMapCanvas;
class SkrMapLayer;
class SkrRectangle;

/**
 * The map of a snapshot of the files given on the command line, whatever the user's
 * settings for reprojection:
 *
 * - its CRS is the project's, when one was read, or else that of the first file that has
 *   an extent: a layer with a place on the map (a table without geometry has none) and
 *   features (an empty layer, or one whose filter matches none, has none). It is the CRS of
 *   that file's first layer as the layers are stacked, the lowest, which for a file of
 *   several layers is its raster (then its polygons, lines and points);
 * - every file whose CRS differs from it is reprojected into it (the project's own layers
 *   too, once one file is);
 * - it shows the extent of that file's layers (all of them: a file may hold several),
 *   unless a project with layers to draw set the view.
 *
 * "--extent" is then in the map's CRS.
 */
class SkrSnapshotMap
{
  public:
    //! The layers each file added, one list per file in the order of the command line.
    typedef QList<QList<QPointer<SkrMapLayer>>> FileLayers;

    /**
     * Sets up the map of \a canvas for \a fileLayers, after a project was read
     * (\a projectRead) or not.
     */
    static void apply( SkrMapCanvas *canvas, bool projectRead, const FileLayers &fileLayers );

    //! Whether a layer of the registry has a place on the map and features to draw there.
    static bool hasLayerToDraw();

    //! The names of the registered layers that have no place on the map (tables without geometry).
    static QStringList layersWithoutPlace();

    //! The names of the registered layers that have a place on the map but no features.
    static QStringList layersWithoutFeatures();

    /**
     * Whether the map of \a canvas, as it is set ("--extent"), shows none of the registered
     * layers: the extent of each that has features, in the map's CRS, lies wholly outside the
     * map's. False when none has an extent to compare, or one is not known there (it may
     * show). \a layersExtent is then the extent of them all, for the message.
     */
    static bool showsNoLayer( SkrMapCanvas *canvas, SkrRectangle *layersExtent );

    /**
     * Why no snapshot is written when hasLayerToDraw() is false: the tables without geometry
     * and layers without features that are there, or else the project's layers that did not
     * load (\a layersNotLoaded).
     */
    static QString nothingToDrawMessage( const QStringList &layersNotLoaded );

    /**
     * Why no snapshot is written when showsNoLayer() is true for \a canvas: the extent the
     * command line gave (\a extentGiven), or else the project's view, holds none of the
     * layers, which lie within \a layersExtent.
     */
    static QString emptyViewMessage( SkrMapCanvas *canvas, const QString &extentGiven, const SkrRectangle &layersExtent );

  private:
    /**
     * The layers with a place on the map of the file that counts: the first that has an
     * extent, or else the first with a place at all. \a placed gets those of every file.
     */
    static QList<SkrMapLayer *> countingFileLayers( const FileLayers &fileLayers, QList<SkrMapLayer *> &placed );

    //! Whether \a layer has features on the map and an extent, in its own CRS.
    static bool hasExtent( SkrMapLayer *layer );

    //! The extent of \a layers on the map of \a canvas; false when none of them has one.
    static bool extentOf( SkrMapCanvas *canvas, const QList<SkrMapLayer *> &layers, SkrRectangle &extent );
};

#endif // SKRSNAPSHOTMAP_H
