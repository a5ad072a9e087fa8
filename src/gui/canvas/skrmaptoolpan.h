#ifndef SKRMAPTOOLPAN_H
#define SKRMAPTOOLPAN_H

#include "skrmaptool.h"
#include "skerry_gui_export.h"

/**
 * Pans the map by dragging with the left button: the map follows the mouse, and the
 * extent moves when the button is released.
 */
class SKERRY_GUI_EXPORT SkrMapToolPan : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolPan( SkrMapCanvas *canvas );

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    bool isTransient() override { return true; }

  private:
    bool mDragging = false;
};

#endif // SKRMAPTOOLPAN_H
