#ifndef SKRMAPTOOLADDRING_H
#define SKRMAPTOOLADDRING_H

#include "skrmaptoolcapture.h"

/**
 * Adds an interior ring (a hole) to the polygon feature of the current layer that contains
 * the ring the user draws, in the edit command "Ring added". The layer decides which
 * feature takes the ring and refuses what it cannot use; each refusal has its message.
 */
class SkrMapToolAddRing : public SkrMapToolCapture
{
    Q_OBJECT

  public:
    explicit SkrMapToolAddRing( SkrMapCanvas *canvas );
    ~SkrMapToolAddRing() override;

    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    void handleRelease( QMouseEvent *e );
};

#endif // SKRMAPTOOLADDRING_H
