#ifndef SKRMAPTOOLRESHAPE_H
#define SKRMAPTOOLRESHAPE_H

#include "skrmaptoolcapture.h"

/**
 * Reshapes the features of the current layer along a line the user draws: each line or ring
 * that the drawn line leaves and enters again takes the drawn stretch in place of its own
 * between those places. Every feature the line reshapes changes in one edit command
 * "Reshape"; when none changes, no undo step is left. A left click adds a vertex, a right
 * click adds its own position and finishes the line.
 */

class SkrMapToolReshape : public SkrMapToolCapture
{
    Q_OBJECT

  public:
    explicit SkrMapToolReshape( SkrMapCanvas *canvas );
    ~SkrMapToolReshape() override;

    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    void handleRelease( QMouseEvent *e );
    //! Acts on the finished line (right click).
    void finishCapture( SkrVectorLayer *vlayer );
};

#endif // SKRMAPTOOLRESHAPE_H
