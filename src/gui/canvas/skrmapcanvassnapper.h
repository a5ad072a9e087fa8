#ifndef SKRMAPCANVASSNAPPER_H
#define SKRMAPCANVASSNAPPER_H

#include <QList>
#include <QPoint>
#include <QPointer>

#include "skrpoint.h"
#include "skrsnapper.h"
#include "skerry_gui_export.h"

class SkrMapCanvas;
class SkrVectorLayer;

/**
 * Snaps canvas pixels to the vertices and segments of the canvas's layers, for the
 * editing tools. Results come back in map coordinates, nearest first.
 *
 * snapToCurrentLayer() snaps to the canvas's current layer; snapToBackgroundLayers() to
 * the layers the project's "Digitizing" entries enable for snapping ("/LayerSnappingList"
 * with its parallel "/LayerSnapToList", "/LayerSnappingToleranceList",
 * "/LayerSnappingToleranceUnitList" and "/LayerSnappingEnabledList"), or, when the project
 * has none, to the current layer with the default snapping settings. With topological
 * editing ("/TopologicalEditing") every result at the nearest position is returned,
 * otherwise only the nearest one.
 *
 * Result codes: 0 success (also when nothing was in reach), 1 the project's snapping
 * lists do not match, 2 no current layer, 3 the current layer is not a vector layer,
 * 4 the point could not be snapped (no usable view), 5 no canvas.
 */
class SKERRY_GUI_EXPORT SkrMapCanvasSnapper
{
  public:
    //! One layer's snapping settings as the project stores them.
    struct SKERRY_GUI_EXPORT LayerSettings
    {
      QString layerId;
      SkrSnapper::SnappingType snapTo = SkrSnapper::SnapToVertex;
      double tolerance = 0.0;
      //! 0 map units, 1 pixels.
      int unit = 0;
      bool enabled = true;
    };

    explicit SkrMapCanvasSnapper( SkrMapCanvas *canvas );
    SkrMapCanvasSnapper();
    ~SkrMapCanvasSnapper();

    /**
     * Snaps the canvas pixel \a p to the current layer, to what \a snapTo says, within
     * \a snappingTol layer units; a negative tolerance uses the vertex search radius of the
     * settings ("/skerry/digitizing/search_radius_vertex_edit" and its unit). Results at
     * \a excludePoints (map coordinates) are left out.
     */
    int snapToCurrentLayer( const QPoint &p, QList<SkrSnappingResult> &results, SkrSnapper::SnappingType snapTo,
                            double snappingTol = -1, const QList<SkrPoint> &excludePoints = QList<SkrPoint>() );

    //! Snaps the canvas pixel \a p to the project's snapping layers (see the class description).
    int snapToBackgroundLayers( const QPoint &p, QList<SkrSnappingResult> &results,
                                const QList<SkrPoint> &excludePoints = QList<SkrPoint>() );

    /**
     * As snapToBackgroundLayers(), with the snapping settings given instead of read from
     * the project: \a settings for each layer (empty: the current layer with the default
     * settings) and whether topological editing is on.
     */
    int snapToLayers( const QPoint &p, QList<SkrSnappingResult> &results, const QList<LayerSettings> &settings,
                      bool topologicalEditing, const QList<SkrPoint> &excludePoints = QList<SkrPoint>() );

    /**
     * The project's snapping settings; false (with \a settings empty) when the project has
     * none, and with \a consistent false when its lists do not match.
     */
    static bool projectSettings( QList<LayerSettings> &settings, bool *consistent = nullptr );

    void setMapCanvas( SkrMapCanvas *canvas );
    SkrMapCanvas *mapCanvas() const { return mMapCanvas; }

  private:
    //! Points the snapper at the canvas's current view.
    void prepareSnapper();
    //! Runs the snapper on \a layers at \a p.
    int snap( const QPoint &p, const QList<SkrSnapper::SnapLayer> &layers, bool topologicalEditing,
              QList<SkrSnappingResult> &results, const QList<SkrPoint> &excludePoints );
    //! \a tolerance in \a layer's units as map units near the map point \a mapPoint.
    double layerToMapTolerance( SkrVectorLayer *layer, const SkrPoint &mapPoint, double tolerance ) const;

    QPointer<SkrMapCanvas> mMapCanvas;
    SkrSnapper mSnapper;
};

#endif // SKRMAPCANVASSNAPPER_H
