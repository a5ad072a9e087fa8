#ifndef SKRMAPTOOLSELECTFREEHAND_H
#define SKRMAPTOOLSELECTFREEHAND_H

#include "skrmaptool.h"

class SkrMapCanvas;
class SkrRubberBand;

/**
 * Selects the features of the current vector layer that a freehand outline meets (with
 * Shift: contains): a left press starts it, every move adds a vertex, a release
 * finishes; Ctrl toggles the features in the selection.
 */
class SkrMapToolSelectFreehand : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolSelectFreehand( SkrMapCanvas *canvas );
    ~SkrMapToolSelectFreehand() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    //! Removes the shape being dragged.
    void clearDrawings() override;
    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    SkrRubberBand *mRubberBand = nullptr;
    bool mDragging = false;
};

#endif // SKRMAPTOOLSELECTFREEHAND_H
