#ifndef SKRSIMPLEMARKERSYMBOLLAYERV2WIDGET_H
#define SKRSIMPLEMARKERSYMBOLLAYERV2WIDGET_H

#include "skrsymbollayerv2widget.h"
#include "ui_skrsimplemarkersymbollayerv2widget.h"
#include "skerry_gui_export.h"

class SkrSimpleMarkerSymbolLayerV2;

//! Editor of a simple marker: shape, fill and border colour, border width, size, angle, offset.
class SKERRY_GUI_EXPORT SkrSimpleMarkerSymbolLayerV2Widget : public SkrSymbolLayerV2Widget, private Ui::SkrSimpleMarkerSymbolLayerV2WidgetBase
{
    Q_OBJECT

  public:
    explicit SkrSimpleMarkerSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent = nullptr );
    static SkrSymbolLayerV2Widget *create( const SkrVectorLayer *vl ) { return new SkrSimpleMarkerSymbolLayerV2Widget( vl ); }

    void setSymbolLayer( SkrSymbolLayerV2 *layer ) override;
    SkrSymbolLayerV2 *symbolLayer() override;

  private slots:
    void setName();
    void setColorFill( const QColor &color );
    void setColorBorder( const QColor &color );
    void setSize();
    void setAngle();
    void setOffset();
    void setOutlineWidth();

  private:
    //! Redraws the shape icons in the layer's colours.
    void updateNameIcons();

    SkrSimpleMarkerSymbolLayerV2 *mLayer = nullptr;
};

#endif // SKRSIMPLEMARKERSYMBOLLAYERV2WIDGET_H
