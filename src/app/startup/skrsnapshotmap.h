#ifndef SKRSNAPSHOTMAP_H
#define SKRSNAPSHOTMAP_H

#include <QList>
#include <QPointer>
#include <QStringList>

class SkrMapCanvas;
class SkrMapLayer;
class SkrRectangle;

/**
 * The map of a snapshot of the files given on the command line, whatever the user's
 * settings for reprojection:
 *
 * - its CRS is the project's, when one was read, or else that of the first file with a
 *   layer that has a place on the map (a table without geometry has none): of its first
 *   layer as the layers are stacked, the lowest, which for a file of several layers is its
 *   raster (then its polygons, lines and points);
 * - every file whose CRS differs from it is reprojected into it (the project's own layers
 *   too, once one file is);
 * - it shows the extent of that first file's layers (all of them: a file may hold several),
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

    //! Whether a layer of the registry has a place on the map (something that can be drawn).
    static bool hasLayerToDraw();

    //! The names of the registered layers that have no place on the map (tables without geometry).
    static QStringList layersWithoutPlace();

    /**
     * Whether the map of \a canvas, as it is set ("--extent"), shows none of the registered
     * layers: the extent of each that has features, in the map's CRS, lies wholly outside the
     * map's. False when none has an extent to compare, or one is not known there (it may
     * show). \a layersExtent is then the extent of them all, for the message.
     */
    static bool showsNoLayer( SkrMapCanvas *canvas, SkrRectangle *layersExtent );

  private:
    //! The extent of \a layers on the map of \a canvas; false when none of them has one.
    static bool extentOf( SkrMapCanvas *canvas, const QList<SkrMapLayer *> &layers, SkrRectangle &extent );
};

#endif // SKRSNAPSHOTMAP_H
