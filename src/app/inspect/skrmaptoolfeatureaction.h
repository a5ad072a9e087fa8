#ifndef SKRMAPTOOLFEATUREACTION_H
#define SKRMAPTOOLFEATUREACTION_H

#include "skrmaptool.h"

class SkrMapCanvas;
class SkrVectorLayer;

/**
 * Runs the current vector layer's default attribute action on every feature of that
 * layer near a click (the identify tool's search radius), with the variables "$layerid",
 * "$clickx" and "$clicky" (the click in layer coordinates).
 */
class SkrMapToolFeatureAction : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolFeatureAction( SkrMapCanvas *canvas );
    ~SkrMapToolFeatureAction() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    void activate() override;
    void deactivate() override;

  private:
    //! Runs the default action on the features of \a layer near the canvas pixel (\a x, \a y); false when none is near.
    bool doAction( SkrVectorLayer *layer, int x, int y );
};

#endif // SKRMAPTOOLFEATUREACTION_H
