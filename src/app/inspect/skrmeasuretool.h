#ifndef SKRMEASURETOOL_H
#define SKRMEASURETOOL_H

#include <QList>
#include <QPointer>

#include "skrmapcanvas.h"
#include "skrmapcanvassnapper.h"
#include "skrmaptool.h"
#include "skrpoint.h"

class SkrMapCanvas;
class SkrMeasureDialog;
class SkrRubberBand;

/**
 * Measures a polyline (distance) or a polygon (area) clicked on the canvas and shows the
 * result live in its window: left clicks add points (snapped to the vertices of
 * background layers), a right click finishes, a further right click or left press starts
 * anew.
 */
class SkrMeasureTool : public SkrMapTool
{
    Q_OBJECT

  public:
    //! A distance tool, or an area tool with \a measureArea.
    SkrMeasureTool( SkrMapCanvas *canvas, bool measureArea );
    ~SkrMeasureTool() override;

    //! Whether the tool measures areas.
    bool measuresArea() const { return mMeasureArea; }

    //! Clears the points and the band.
    void resetMeasurement();

    //! The points clicked so far, in map coordinates.
    const QList<SkrPoint> &measuredPoints() const { return mPoints; }

    //! Appends \a point (ignored when it equals the first point).
    void addPoint( const SkrPoint &point );

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    void activate() override;
    void deactivate() override;
    //! Starts anew: the points, the band and the window's figures go (the window stays as it is).
    void clearDrawings() override;

    //! The result window, made when first needed; null once its parent window took it.
    SkrMeasureDialog *dialog() const;

    //! The map point of the canvas pixel \a p, snapped to a background layer's vertex when one is in reach.
    SkrPoint snappedPoint( const QPoint &p );

  public slots:
    //! Takes the band's colour from the measure colour settings.
    void updateSettings();

  private:
    QList<SkrPoint> mPoints;
    bool mMeasureArea = false;
    bool mDone = false;
    SkrRubberBand *mRubberBand = nullptr;
    mutable QPointer<SkrMeasureDialog> mDialog;
    mutable bool mDialogMade = false;
    SkrMapCanvasSnapper mSnapper;
};

#endif // SKRMEASURETOOL_H
