#ifndef SKRMAPTOOLROTATEPOINTSYMBOLS_H
#define SKRMAPTOOLROTATEPOINTSYMBOLS_H

#include <QList>
#include <QPoint>
#include <QPointer>

#include "skrfeature.h"
#include "skrmaptooledit.h"

class SkrMapLayer;
class SkrPointRotationItem;
class SkrVectorLayer;

/**
 * Turns the symbol of a point feature by dragging around it. The press picks the point
 * vertex nearest to it on the current point layer; the drag turns a preview of the symbol
 * (with an arrow and the angle), Ctrl snapping the angle to steps of 15 degrees; the release
 * writes the angle, in whole degrees clockwise from up, into every field that the layer's
 * renderer rotates its symbols by, in one edit command "Rotate symbol".
 *
 * The drag starts from the feature's stored angle and adds the angle swept around the point.
 */
class SkrMapToolRotatePointSymbols : public SkrMapToolEdit
{
    Q_OBJECT

  public:
    explicit SkrMapToolRotatePointSymbols( SkrMapCanvas *canvas );
    ~SkrMapToolRotatePointSymbols() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    bool isEditTool() override { return true; }
    void deactivate() override;
    //! Drops the rotation under way with its item.
    void clearDrawings() override;

    /**
     * Whether \a ml is a point layer whose renderer rotates its symbols by a field (the
     * index of a missing field counts: the press then does nothing).
     */
    static bool layerHasRotationField( SkrMapLayer *ml );

    /**
     * The fields of \a vl that rotate its symbols, into \a rotationFields (emptied first).
     * 0 done, 1 no layer, 2 the layer has no renderer.
     */
    static int collectRotationFields( SkrVectorLayer *vl, QList<int> &rotationFields );

    //! \a value to the nearest multiple of 15 (halves up; the integer part of value / 15 + 0.5).
    static int roundToFifteen( double value );

    //! Degrees clockwise from up of the pixel \a pos as seen from \a centre: 0 up, 90 right, 180 down.
    static double azimuth( const QPoint &centre, const QPoint &pos );

    //! The preview of the drag under way, or null.
    const SkrPointRotationItem *rotationItem() const { return mRotationItem; }

  private:
    double azimuthFromSnappedPoint( const QPoint &pos ) const { return azimuth( mSnappedPoint, pos ); }
    //! Builds the preview item for \a f (replacing one left over).
    void createRotationItem( SkrFeature &f );
    void showItemRotation( double degrees );
    void deleteRotationItem();

    QPointer<SkrVectorLayer> mActiveLayer;
    SkrFeatureId mFeatureNumber = 0;
    double mCurrentMouseAzimut = 0.0;
    double mCurrentRotationFeature = 0.0;
    bool mRotating = false;
    QList<int> mCurrentRotationAttributes;
    QPoint mSnappedPoint;
    SkrPointRotationItem *mRotationItem = nullptr;
    bool mCtrlPressed = false;
};

#endif // SKRMAPTOOLROTATEPOINTSYMBOLS_H
