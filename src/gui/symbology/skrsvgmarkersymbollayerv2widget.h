/*
 * Declares the SVG marker editor, which changes the layer it was given and keeps no copy of the
 * values.
 */
#ifndef SKRSVGMARKERSYMBOLLAYERV2WIDGET_H
#define SKRSVGMARKERSYMBOLLAYERV2WIDGET_H

#include "skrsymbollayerv2widget.h"
#include "ui_skrsvgmarkersymbollayerv2widget.h"
#include "skerry_gui_export.h"

class SkrSvgMarkerSymbolLayerV2;

//! Editor of an SVG marker: the image (from the SVG directories or any file), size, angle, offset.
class SKERRY_GUI_EXPORT SkrSvgMarkerSymbolLayerV2Widget : public SkrSymbolLayerV2Widget, private Ui::SkrSvgMarkerSymbolLayerV2WidgetBase
{
    Q_OBJECT

  public:
    explicit SkrSvgMarkerSymbolLayerV2Widget( const SkrVectorLayer *vl, QWidget *parent = nullptr );
    // Serves as the factory registered for "SvgMarker"; the new editor has no parent, so its
    // caller takes charge of it.
    static SkrSymbolLayerV2Widget *create( const SkrVectorLayer *vl ) { return new SkrSvgMarkerSymbolLayerV2Widget( vl ); }

    void setSymbolLayer( SkrSymbolLayerV2 *layer ) override;
    SkrSymbolLayerV2 *symbolLayer() override;

  private slots:
    void setName();
    void setFileFromLineEdit();
    void browse();
    void setSize();
    void setAngle();
    void setOffset();

  private:
    // The single place where the image path is written; setName(), setFileFromLineEdit() and
    // browse() all end here.
    void setPath( const QString &path );

    // Not owned; null until setSymbolLayer() accepts a layer, which is why the slots test it
    // before writing.
    SkrSvgMarkerSymbolLayerV2 *mLayer = nullptr;
};

#endif // SKRSVGMARKERSYMBOLLAYERV2WIDGET_H
