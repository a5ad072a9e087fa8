#ifndef SKRMAPTOOLSELECTRECTANGLE_H
#define SKRMAPTOOLSELECTRECTANGLE_H

#include <QRect>

#include "skrmaptool.h"

class SkrMapCanvas;
class SkrRubberBand;

/**
 * Selects the features of the current vector layer that a rectangle dragged with the
 * left button meets (with Shift: contains); Ctrl toggles them in the selection. A click
 * without a drag selects every feature meeting the search square around the click.
 */
class SkrMapToolSelectRectangle : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolSelectRectangle( SkrMapCanvas *canvas );
    ~SkrMapToolSelectRectangle() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    //! Removes the shape being dragged.
    void clearDrawings() override;
    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    bool mDragging = false;
    QRect mSelectRect;
    SkrRubberBand *mRubberBand = nullptr;
};

#endif // SKRMAPTOOLSELECTRECTANGLE_H
