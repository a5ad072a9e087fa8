#ifndef SKRMAPTOOLCHANGELABELPROPERTIES_H
#define SKRMAPTOOLCHANGELABELPROPERTIES_H

#include "skrmaptoollabel.h"

/**
 * A click on a placed label opens "Label properties" (SkrLabelPropertyDialog) for it; the
 * values the user changed go into the feature's attributes in one edit command "Label
 * properties changed".
 */
class SkrMapToolChangeLabelProperties : public SkrMapToolLabel
{
    Q_OBJECT

  public:
    explicit SkrMapToolChangeLabelProperties( SkrMapCanvas *canvas );

    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
};

#endif // SKRMAPTOOLCHANGELABELPROPERTIES_H
