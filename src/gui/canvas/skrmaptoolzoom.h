#ifndef SKRMAPTOOLZOOM_H
#define SKRMAPTOOLZOOM_H

#include <QPointer>
#include <QRect>

#include "skrmaptool.h"
#include "skerry_gui_export.h"

class QRubberBand;

/**
 * Zooms in or out. A click zooms by the canvas's zoom factor around the clicked point;
 * a dragged rectangle zooms in to that rectangle, or out so that the current view fits
 * into it.
 */
class SKERRY_GUI_EXPORT SkrMapToolZoom : public SkrMapTool
{
    Q_OBJECT

  public:
    //! A zoom-in tool, or a zoom-out tool with \a zoomOut.
    SkrMapToolZoom( SkrMapCanvas *canvas, bool zoomOut );
    ~SkrMapToolZoom() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    bool isTransient() override { return true; }
    void deactivate() override;
    //! Removes the rectangle being dragged.
    void clearDrawings() override;

  protected:
    //! The rectangle being dragged (canvas pixels).
    QRect mZoomRect;
    bool mZoomOut;
    bool mDragging = false;
    QPointer<QRubberBand> mRubberBand;
};

#endif // SKRMAPTOOLZOOM_H
