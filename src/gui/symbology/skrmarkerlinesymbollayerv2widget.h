/*
 * Declares the widget that shows one marker line layer and writes edits straight into it. create()
 * gives callers a plain factory function, and setSymbolLayer() has to follow before the slots have
 * a layer to change.
 */
#ifndef SKRMARKERLINESYMBOLLAYERV2WIDGET_H
#define SKRMARKERLINESYMBOLLAYERV2WIDGET_H

#include "skrsymbollayerv2widget.h"
#include "ui_skrmarkerlinesymbollayerv2widget.h"
#include "skerry_gui_export.h"

class SkrMarkerLineSymbolLayerV2;

//! Editor of a marker line: the marker, where it is placed, the interval, rotation and offset.
class SKERRY_GUI_EXPORT SkrMarkerLineSymbolLayerV2Widget : public SkrSymbolLayerV2Widget, private Ui::SkrMarkerLineSymbolLayerV2WidgetBase
{
    Q_OBJECT

  public:
    explicit SkrMarkerLineSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent = nullptr );
    static SkrSymbolLayerV2Widget *create( const SkrVectorLayer *vl ) { return new SkrMarkerLineSymbolLayerV2Widget( vl ); }

    void setSymbolLayer( SkrSymbolLayerV2 *layer ) override;
    SkrSymbolLayerV2 *symbolLayer() override;

  private slots:
    void setInterval();
    void setRotate();
    void setOffset();
    void setPlacement();
    void setMarker();

  private:
    void updateMarkerIcon();

    // The layer being edited in place, null until setSymbolLayer() accepts one of the right class
    // and type name.
    SkrMarkerLineSymbolLayerV2 *mLayer = nullptr;
};

#endif // SKRMARKERLINESYMBOLLAYERV2WIDGET_H
