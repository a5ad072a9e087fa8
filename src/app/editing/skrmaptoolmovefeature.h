#ifndef SKRMAPTOOLMOVEFEATURE_H
#define SKRMAPTOOLMOVEFEATURE_H

#include <QPointer>
#include <QSet>

#include "skrfeature.h"
#include "skrmaptooledit.h"
#include "skrpoint.h"

class SkrRubberBand;
class SkrVectorLayer;

/**
 * Moves features of the current vector layer by dragging. With a selection, a drag anywhere
 * moves every selected feature; otherwise the press picks the feature nearest to it within
 * the vertex search radius. A red band shows the moved geometries during the drag; the
 * release translates them in one edit command "Feature moved".
 *
 * The release moves the features of the layer the press picked them from (when it is still
 * being edited), by the drag's offset in that layer's own units: with on-the-fly
 * reprojection the band moves in map units and the features in layer units, both taken from
 * the same screen positions.
 */
class SkrMapToolMoveFeature : public SkrMapToolEdit
{
    Q_OBJECT

  public:
    explicit SkrMapToolMoveFeature( SkrMapCanvas *canvas );
    ~SkrMapToolMoveFeature() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    void deactivate() override;
    //! Drops the drag under way with its band.
    void clearDrawings() override;

    //! The band of the drag under way, or null.
    const SkrRubberBand *rubberBand() const { return mRubberBand; }

  private:
    void deleteRubberBand();

    //! Press position in map coordinates.
    SkrPoint mStartPointMapCoords;
    SkrRubberBand *mRubberBand = nullptr;
    SkrFeatureIds mMovedFeatures;
    //! The layer the moved features belong to.
    QPointer<SkrVectorLayer> mMovedLayer;
};

#endif // SKRMAPTOOLMOVEFEATURE_H
