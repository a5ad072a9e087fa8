#ifndef SKRMAPTOOLADDPART_H
#define SKRMAPTOOLADDPART_H

#include "skrmaptoolcapture.h"

/**
 * Adds a part (a point, a line or a polygon, after the current layer's geometry type) to
 * the one selected feature of a multi-part layer, in the edit command "Part added". A new
 * polygon part first gives up its overlaps with the polygons the project keeps clear of.
 */
class SkrMapToolAddPart : public SkrMapToolCapture
{
    Q_OBJECT

  public:
    explicit SkrMapToolAddPart( SkrMapCanvas *canvas );
    ~SkrMapToolAddPart() override;

    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    void handleRelease( QMouseEvent *e );
    //! Reports the result \a code of the layer's addPart().
    void reportAddPartResult( int code );
};

#endif // SKRMAPTOOLADDPART_H
