#ifndef SKRMAPTOOLSELECT_H
#define SKRMAPTOOLSELECT_H

#include "skrmaptool.h"

class SkrMapCanvas;

/**
 * Selects the one feature of the current vector layer under a click (the last met among
 * equally near ones); Ctrl toggles it in the selection, a click on empty map without Ctrl
 * clears the selection.
 */
class SkrMapToolSelect : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolSelect( SkrMapCanvas *canvas );
    ~SkrMapToolSelect() override;

    void canvasReleaseEvent( QMouseEvent *e ) override;
};

#endif // SKRMAPTOOLSELECT_H
