#ifndef SKRMAPTOOLROTATELABEL_H
#define SKRMAPTOOLROTATELABEL_H

#include "skrmaptoollabel.h"

class SkrPointRotationItem;

/**
 * Turns a placed label about its anchor point by dragging the mouse around it. The angle
 * (degrees, counter-clockwise) goes into the attribute bound to the data-defined rotation,
 * in one edit command "Label rotated". A label turns only where its position is
 * data-defined as well. While dragging, a turned copy of the label's outline and a marker
 * with the angle show; with Ctrl held the angle snaps to 15 degrees.
 */
class SkrMapToolRotateLabel : public SkrMapToolLabel
{
    Q_OBJECT

  public:
    explicit SkrMapToolRotateLabel( SkrMapCanvas *canvas );
    ~SkrMapToolRotateLabel() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    void deactivate() override;
    //! Removes the rotation's marker and preview with the label's bands.
    void clearDrawings() override;

    //! The column of \a layer's data-defined rotation: an editable vector layer with "labeling/dataDefinedProperty14".
    bool findLabelRotationField( const SkrMapLayer *layer, int &rotationCol ) const;

    //! \a angle rounded to a multiple of 15 degrees.
    static int snapTo15Degrees( double angle );
    //! An azimuth (degrees clockwise from the y axis, -180 to 180) as degrees counter-clockwise, 0 to 360.
    static double toCounterClockwiseDegrees( double azimuth );
    //! \a p turned counter-clockwise about \a center by \a degrees.
    static SkrPoint rotatePoint( const SkrPoint &p, const SkrPoint &center, double degrees );

  protected:
    //! The data-defined rotation of feature \a featureId; false unless its position is data-defined too.
    bool readDataDefinedRotation( SkrVectorLayer *layer, SkrFeatureId featureId, double &rotation, bool &rotationSuccess );
    SkrRubberBand *createPreviewBand();
    void showPreviewRotation( double angle );

  private:
    void removeRotationItems();

    double mRotationAtPress = 0;
    double mRotation = 0;
    double mMouseAzimuth = 0;
    SkrPoint mPivot;
    SkrPointRotationItem *mRotationMarker = nullptr;
    SkrRubberBand *mPreviewBand = nullptr;
    bool mSnapTo15 = false;
};

#endif // SKRMAPTOOLROTATELABEL_H
