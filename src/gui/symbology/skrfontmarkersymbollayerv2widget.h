/*
 * Holds the form for one font marker layer, which it changes in place through a pointer handed in
 * from outside; one private slot per property carries the form's value to the layer.
 */
#ifndef SKRFONTMARKERSYMBOLLAYERV2WIDGET_H
#define SKRFONTMARKERSYMBOLLAYERV2WIDGET_H

#include "skrsymbollayerv2widget.h"
#include "ui_skrfontmarkersymbollayerv2widget.h"
#include "skerry_gui_export.h"

class SkrFontMarkerSymbolLayerV2;

//! Editor of a font marker: font, character, colour, size, angle, offset.
class SKERRY_GUI_EXPORT SkrFontMarkerSymbolLayerV2Widget : public SkrSymbolLayerV2Widget, private Ui::SkrFontMarkerSymbolLayerV2WidgetBase
{
    Q_OBJECT

  public:
    explicit SkrFontMarkerSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent = nullptr );
    static SkrSymbolLayerV2Widget *create( const SkrVectorLayer *vl ) { return new SkrFontMarkerSymbolLayerV2Widget( vl ); }

    void setSymbolLayer( SkrSymbolLayerV2 *layer ) override;
    SkrSymbolLayerV2 *symbolLayer() override;

  private slots:
    void setFontFamily( const QFont &font );
    void setCharacter();
    void setColor( const QColor &color );
    void setSize();
    void setAngle();
    void setOffset();

  private:
    // Not owned. Null until setSymbolLayer accepts a layer, which is why the slots test it.
    SkrFontMarkerSymbolLayerV2 *mLayer = nullptr;
};

#endif // SKRFONTMARKERSYMBOLLAYERV2WIDGET_H
