/*
 * Declares a widget that edits one simple fill layer at a time through a borrowed pointer:
 * setSymbolLayer brings the layer into the form, and the private slots carry edits back.
 */
#ifndef SKRSIMPLEFILLSYMBOLLAYERV2WIDGET_H
#define SKRSIMPLEFILLSYMBOLLAYERV2WIDGET_H

#include "skrsymbollayerv2widget.h"
#include "ui_skrsimplefillsymbollayerv2widget.h"
#include "skerry_gui_export.h"

class SkrSimpleFillSymbolLayerV2;

//! Editor of a simple fill: colour and pattern, border colour, style and width, offset.
class SKERRY_GUI_EXPORT SkrSimpleFillSymbolLayerV2Widget : public SkrSymbolLayerV2Widget, private Ui::SkrSimpleFillSymbolLayerV2WidgetBase
{
    Q_OBJECT

  public:
    explicit SkrSimpleFillSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent = nullptr );
    // Creates the widget without a parent, so the caller has to delete it or place it under one.
    static SkrSymbolLayerV2Widget *create( const SkrVectorLayer *vl ) { return new SkrSimpleFillSymbolLayerV2Widget( vl ); }

    void setSymbolLayer( SkrSymbolLayerV2 *layer ) override;
    SkrSymbolLayerV2 *symbolLayer() override;

  private slots:
    void setColor( const QColor &color );
    void setBorderColor( const QColor &color );
    void setBrushStyle();
    void borderStyleChanged();
    void offsetChanged();

  private:
    // Not deleted here; the layer has to stay alive for as long as edits can reach the slots.
    SkrSimpleFillSymbolLayerV2 *mLayer = nullptr;
};

#endif // SKRSIMPLEFILLSYMBOLLAYERV2WIDGET_H
