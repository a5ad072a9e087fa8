/*
 * Declares a widget that edits one simple line layer at a time: it borrows the layer given to
 * setSymbolLayer, and its slots write the form's values back into it.
 */
#ifndef SKRSIMPLELINESYMBOLLAYERV2WIDGET_H
#define SKRSIMPLELINESYMBOLLAYERV2WIDGET_H

#include "skrsymbollayerv2widget.h"
#include "ui_skrsimplelinesymbollayerv2widget.h"
#include "skerry_gui_export.h"

class SkrSimpleLineSymbolLayerV2;

//! Editor of a simple line: colour, width, offset, pen, join and cap style, dash pattern.
class SKERRY_GUI_EXPORT SkrSimpleLineSymbolLayerV2Widget : public SkrSymbolLayerV2Widget, private Ui::SkrSimpleLineSymbolLayerV2WidgetBase
{
    Q_OBJECT

  public:
    explicit SkrSimpleLineSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent = nullptr );
    // The new widget has no parent, so it belongs to the caller until it is placed under one.
    static SkrSymbolLayerV2Widget *create( const SkrVectorLayer *vl ) { return new SkrSimpleLineSymbolLayerV2Widget( vl ); }

    void setSymbolLayer( SkrSymbolLayerV2 *layer ) override;
    SkrSymbolLayerV2 *symbolLayer() override;

  private slots:
    void penWidthChanged();
    void colorChanged( const QColor &color );
    void penStyleChanged();
    void offsetChanged();
    void customDashChanged();

  private:
    // Borrowed, and null until setSymbolLayer accepts a layer; the slots test it before each
    // write.
    SkrSimpleLineSymbolLayerV2 *mLayer = nullptr;
};

#endif // SKRSIMPLELINESYMBOLLAYERV2WIDGET_H
