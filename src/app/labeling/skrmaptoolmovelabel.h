#ifndef SKRMAPTOOLMOVELABEL_H
#define SKRMAPTOOLMOVELABEL_H

#include "skrmaptoollabel.h"

/**
 * Drags a placed label (or diagram) to a new place. The place goes into the two attributes
 * of the feature that hold its data-defined position (layer coordinates), both in one edit
 * command "Label moved"; the engine draws the label there at the next render. While the
 * mouse is held the label's outline and anchor follow it.
 */
class SkrMapToolMoveLabel : public SkrMapToolLabel
{
    Q_OBJECT

  public:
    explicit SkrMapToolMoveLabel( SkrMapCanvas *canvas );

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    SkrPoint mPressPoint;
    double mAnchorOffsetX = 0;
    double mAnchorOffsetY = 0;
};

#endif // SKRMAPTOOLMOVELABEL_H
