#ifndef SKRMAPTOOLSELECTPOLYGON_H
#define SKRMAPTOOLSELECTPOLYGON_H

#include "skrmaptool.h"

class SkrMapCanvas;
class SkrRubberBand;

/**
 * Selects the features of the current vector layer that a polygon meets (with Shift:
 * contains): each left press adds a vertex, the last vertex follows the pointer, and a
 * press of another button finishes; Ctrl toggles the features in the selection.
 */
class SkrMapToolSelectPolygon : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolSelectPolygon( SkrMapCanvas *canvas );
    ~SkrMapToolSelectPolygon() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    //! Removes the polygon being clicked.
    void clearDrawings() override;

  private:
    SkrRubberBand *mRubberBand = nullptr;
};

#endif // SKRMAPTOOLSELECTPOLYGON_H
