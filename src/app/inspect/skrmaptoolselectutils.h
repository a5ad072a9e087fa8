#ifndef SKRMAPTOOLSELECTUTILS_H
#define SKRMAPTOOLSELECTUTILS_H

#include <QPoint>
#include <QRect>

class QMouseEvent;
class SkrGeometry;
class SkrMapCanvas;
class SkrRubberBand;
class SkrVectorLayer;

/**
 * The selection routine shared by the selection tools: a polygon in map coordinates
 * selects the features of the canvas's current vector layer that it meets (or wholly
 * contains).
 */
namespace SkrMapToolSelectUtils
{
  /**
   * Selects the features of the current vector layer of \a canvas that \a selectGeometry
   * (a polygon in map coordinates, left to the caller) intersects, or contains with
   * \a doContains. With \a doDifference each feature found is toggled in the existing
   * selection instead of replacing it. With \a singleFeature only the feature nearest to
   * the polygon counts (among equals, the one met last). Nothing happens for a geometry
   * that is not a polygon; a polygon that cannot be brought into the layer's CRS leaves
   * the selection as it is, after a warning.
   */
  void setSelectFeatures( SkrMapCanvas *canvas, SkrGeometry *selectGeometry, bool doContains = true,
                          bool doDifference = false, bool singleFeature = false );

  //! As above: Shift held in \a e selects contained features only, Ctrl toggles.
  void setSelectFeatures( SkrMapCanvas *canvas, SkrGeometry *selectGeometry, QMouseEvent *e );

  //! The current layer of \a canvas as a vector layer; null after a warning when it is none.
  SkrVectorLayer *vectorLayerForSelection( SkrMapCanvas *canvas );

  //! Puts the canvas pixel rectangle \a selectRect into \a rubberBand (may be null) as a polygon in map coordinates.
  void rectToRubberBand( SkrMapCanvas *canvas, const QRect &selectRect, SkrRubberBand *rubberBand );

  //! Sets \a selectRect to the search square around \a point: 1 pixel each way on a polygon layer, 5 otherwise.
  void searchRectAround( QRect &selectRect, SkrVectorLayer *vlayer, const QPoint &point );
}

#endif // SKRMAPTOOLSELECTUTILS_H
