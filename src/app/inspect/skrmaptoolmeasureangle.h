#ifndef SKRMAPTOOLMEASUREANGLE_H
#define SKRMAPTOOLMEASUREANGLE_H

#include <QList>
#include <QPointer>

#include <memory>

#include "skrdistancearea.h"
#include "skrmapcanvas.h"
#include "skrmapcanvassnapper.h"
#include "skrmaptool.h"
#include "skrpoint.h"

class SkrDisplayAngle;
class SkrMapCanvas;
class SkrRubberBand;

/**
 * Measures the angle at a vertex between two arms clicked on the canvas: the first click
 * starts the first arm, the second sets the vertex, the pointer then draws the second arm
 * with the angle shown live, and the third click fixes it. The angle is signed (the
 * difference of the arms' bearings, between -pi and pi).
 */
class SkrMapToolMeasureAngle : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolMeasureAngle( SkrMapCanvas *canvas );
    ~SkrMapToolMeasureAngle() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    void activate() override;
    void deactivate() override;
    //! Ends the measurement: the band and the window go.
    void clearDrawings() override;

    //! The result window (null when no measurement runs).
    SkrDisplayAngle *resultDisplay() const;
    //! The points clicked so far (at most 3).
    const QList<SkrPoint> &anglePoints() const { return mAnglePoints; }

  private slots:
    //! Ends the measurement: the band and the window go.
    void stopMeasuring();
    //! Recomputes a fixed angle with the new setting.
    void changeProjectionEnabledState();
    //! Configures the calculator from the settings and the window.
    void configureDistanceArea();

  private:
    void createRubberBand();
    SkrPoint snappedPoint( const QPoint &p );
    //! The angle at \a vertex from the arm to \a first to the arm to \a second.
    double angleBetween( const SkrPoint &vertex, const SkrPoint &first, const SkrPoint &second ) const;

    QList<SkrPoint> mAnglePoints;
    SkrRubberBand *mRubberBand = nullptr;
    //! Owned by the canvas's window, which may go first.
    QPointer<SkrDisplayAngle> mResultDisplay;
    SkrMapCanvasSnapper mSnapper;
    //! The calculator, made when the tool first measures (its set-up reads the CRS databases).
    SkrDistanceArea &distanceArea() const;

    mutable std::unique_ptr<SkrDistanceArea> mDa;
};

#endif // SKRMAPTOOLMEASUREANGLE_H
