#ifndef SKRMAPTOOLSELECTRADIUS_H
#define SKRMAPTOOLSELECTRADIUS_H

#include "skrmaptool.h"
#include "skrpoint.h"

class SkrMapCanvas;
class SkrRubberBand;

/**
 * Selects the features of the current vector layer that a circle meets (with Shift:
 * contains): a left press sets its centre, a drag with the left button its radius, the
 * release finishes; Ctrl toggles the features in the selection. The circle is a polygon
 * of 40 segments in map coordinates.
 */
class SkrMapToolSelectRadius : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolSelectRadius( SkrMapCanvas *canvas );
    ~SkrMapToolSelectRadius() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    //! Removes the shape being dragged.
    void clearDrawings() override;
    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    //! Puts the circle around the centre through \a radiusEdge into the band.
    void drawCircle( const SkrPoint &radiusEdge );

    SkrPoint mRadiusCenter;
    bool mDragging = false;
    SkrRubberBand *mRubberBand = nullptr;
};

#endif // SKRMAPTOOLSELECTRADIUS_H
