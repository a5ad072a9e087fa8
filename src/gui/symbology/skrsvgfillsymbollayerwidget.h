/*
 * Declares the SVG fill editor, whose slots all work on the one layer that setSymbolLayer()
 * stored.
 */
#ifndef SKRSVGFILLSYMBOLLAYERWIDGET_H
#define SKRSVGFILLSYMBOLLAYERWIDGET_H

#include "skrsymbollayerv2widget.h"
#include "ui_skrsvgfillsymbollayerwidget.h"
#include "skerry_gui_export.h"

class SkrSVGFillSymbolLayer;

//! Editor of an SVG fill: the image tiled over the polygon, its width and rotation, the outline.
class SKERRY_GUI_EXPORT SkrSVGFillSymbolLayerWidget : public SkrSymbolLayerV2Widget, private Ui::SkrSVGFillSymbolLayerWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrSVGFillSymbolLayerWidget( const SkrVectorLayer *vl, QWidget *parent = nullptr );
    // Has the signature the registry expects of an editor factory; the widget has no parent, so
    // the caller must give it one or delete it.
    static SkrSymbolLayerV2Widget *create( const SkrVectorLayer *vl ) { return new SkrSVGFillSymbolLayerWidget( vl ); }

    void setSymbolLayer( SkrSymbolLayerV2 *layer ) override;
    SkrSymbolLayerV2 *symbolLayer() override;

  private slots:
    // The connected signal carries a row, but Qt lets a slot take fewer arguments; the slots read
    // the controls instead.
    void setName();
    void setFileFromLineEdit();
    void browse();
    void setTextureWidth();
    void setAngle();
    void changeOutline();

  private:
    void setPath( const QString &path );
    void updateOutlineIcon();

    // Not owned; null until setSymbolLayer() accepts a layer.
    SkrSVGFillSymbolLayer *mLayer = nullptr;
};

#endif // SKRSVGFILLSYMBOLLAYERWIDGET_H
