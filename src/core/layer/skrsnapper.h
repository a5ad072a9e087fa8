#ifndef SKRSNAPPER_H
#define SKRSNAPPER_H

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include "skerry.h"
#include "skrcoordinatereferencesystem.h"
#include "skrmaptopixel.h"
#include "skrpoint.h"
#include "skerry_core_export.h"

class SkrMapRenderer;
class SkrVectorLayer;

/**
 * One place a point snapped to: a vertex (snappedVertexNr is its number) or a point on a
 * segment (snappedVertexNr is -1 and the segment runs from beforeVertex to afterVertex).
 * Positions are in the coordinates of whoever produced the result: the layer's for
 * SkrVectorLayer::snapWithContext(), the map's for SkrSnapper::snapPoint().
 */
struct SKERRY_CORE_EXPORT SkrSnappingResult
{
  //! The snapped position.
  SkrPoint snappedVertex;
  //! Number of the snapped vertex; -1 when the point snapped onto a segment.
  int snappedVertexNr = -1;
  //! The vertex before the snapped vertex or segment.
  SkrPoint beforeVertex;
  //! Its number; -1 when there is none.
  int beforeVertexNr = -1;
  //! The vertex after the snapped vertex or segment.
  SkrPoint afterVertex;
  //! Its number; -1 when there is none.
  int afterVertexNr = -1;
  //! Id of the feature snapped to.
  SkrFeatureId snappedAtGeometry = 0;
  //! The layer of that feature (not owned); null once the layer is deleted.
  QPointer<const SkrVectorLayer> layer;
};

/**
 * Snaps a point to the vertices and segments of several vector layers, each with its own
 * tolerance and snapping type, and combines the results by the snapping mode.
 *
 * A device point (snapPoint()) is turned into map coordinates with the map-to-pixel
 * transform of the map; map coordinates go to each layer's coordinates through the
 * map's destination CRS when on-the-fly projection is enabled. Tolerances in pixels are
 * turned into map units with the map's units per pixel. Results come back in map
 * coordinates, nearest first.
 *
 * The map's settings are those of the map renderer given to the constructor; a snapper
 * without a renderer uses those given by setMapToPixel() and setDestinationCrs().
 */
class SKERRY_CORE_EXPORT SkrSnapper
{
  public:
    //! What to snap to.
    enum SnappingType
    {
      SnapToVertex,
      SnapToSegment,
      SnapToVertexAndSegment
    };

    //! Which results snapPoint() returns.
    enum SnappingMode
    {
      //! Only the nearest result.
      SnapWithOneResult,
      //! Every result at the position of the nearest one (e.g. shared vertices).
      SnapWithResultsForSamePosition,
      //! Every result within its layer's tolerance, nearest first.
      SnapWithResultsWithinTolerances
    };

    //! The snapping settings of one layer.
    struct SKERRY_CORE_EXPORT SnapLayer
    {
      //! The layer (not owned); null once the layer is deleted.
      QPointer<SkrVectorLayer> mLayer;
      //! Snapping tolerance, in mUnitType units.
      double mTolerance = 0.0;
      //! What to snap to.
      SkrSnapper::SnappingType mSnapTo = SkrSnapper::SnapToVertex;
      //! Units of mTolerance: 0 map units, 1 pixels (the values of the tolerance unit type).
      int mUnitType = 0;
    };

    /**
     * A snapper for the map drawn by \a mapRenderer (not owned; may be null). Once the
     * renderer is deleted the snapper falls back to its own settings.
     */
    explicit SkrSnapper( SkrMapRenderer *mapRenderer = nullptr );
    ~SkrSnapper();

    //! The map renderer given to the constructor, or null once it is deleted.
    SkrMapRenderer *mapRenderer() const;

    /**
     * Snaps the device point \a startPoint. \a snappingResult receives the results (map
     * coordinates), nearest first, as the snapping mode selects them; a result at one of
     * \a excludePoints (map coordinates) is left out.
     * Returns 0 on success (also when nothing was in reach), 1 when there is no
     * map-to-pixel transform to turn the device point into map coordinates.
     */
    int snapPoint( const QPoint &startPoint, QList<SkrSnappingResult> &snappingResult,
                   const QList<SkrPoint> &excludePoints = QList<SkrPoint>() );

    /**
     * As snapPoint(), for a point already in map coordinates. Tolerances in pixels need the
     * map-to-pixel transform; layers with such a tolerance are skipped without one.
     * Returns 0.
     */
    int snapMapPoint( const SkrPoint &mapPoint, QList<SkrSnappingResult> &snappingResult,
                      const QList<SkrPoint> &excludePoints = QList<SkrPoint>() );

    /**
     * The layers to snap to, with their settings. The layers are not owned; a layer
     * deleted in the meantime is skipped.
     */
    void setSnapLayers( const QList<SkrSnapper::SnapLayer> &snapLayers );
    const QList<SkrSnapper::SnapLayer> &snapLayers() const { return mSnapLayers; }

    void setSnapMode( SkrSnapper::SnappingMode snapMode );
    SkrSnapper::SnappingMode snapMode() const { return mSnapMode; }

    //! The transform between map and device coordinates (used without a map renderer).
    void setMapToPixel( const SkrMapToPixel &mapToPixel );
    const SkrMapToPixel &mapToPixel() const { return mMapToPixel; }

    /**
     * The CRS of the map (used without a map renderer); with \a projectionsEnabled, points
     * and results are transformed between it and each layer's CRS. Without it, map and
     * layer coordinates are the same.
     */
    void setDestinationCrs( const SkrCoordinateReferenceSystem &crs, bool projectionsEnabled );
    const SkrCoordinateReferenceSystem &destinationCrs() const { return mDestinationCrs; }
    bool projectionsEnabled() const { return mProjectionsEnabled; }

  private:
    //! The map-to-pixel transform in use: the renderer's, else the one set.
    const SkrMapToPixel &currentMapToPixel() const;
    //! Whether \a point lies on one of \a excludePoints.
    static bool isExcluded( const SkrPoint &point, const QList<SkrPoint> &excludePoints );

    SkrMapRenderer *mMapRenderer = nullptr;
    //! Tells whether mMapRenderer still exists.
    QPointer<QObject> mMapRendererGuard;
    SnappingMode mSnapMode = SnapWithOneResult;
    QList<SnapLayer> mSnapLayers;
    SkrMapToPixel mMapToPixel;
    SkrCoordinateReferenceSystem mDestinationCrs;
    bool mProjectionsEnabled = false;
};

#endif // SKRSNAPPER_H
