#ifndef SKRVECTORFIELDSYMBOLLAYERWIDGET_H
#define SKRVECTORFIELDSYMBOLLAYERWIDGET_H

#include "skrsymbollayerv2widget.h"
#include "ui_skrvectorfieldsymbollayerwidget.h"
#include "skerry_gui_export.h"

class SkrVectorFieldSymbolLayer;

/**
 * Editor of a vector field marker: the two attributes that hold the vector (chosen among
 * the fields of the layer), how they are read, the scale and the line that draws it.
 */
class SKERRY_GUI_EXPORT SkrVectorFieldSymbolLayerWidget : public SkrSymbolLayerV2Widget, private Ui::SkrVectorFieldSymbolLayerWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrVectorFieldSymbolLayerWidget( const SkrVectorLayer *vl, QWidget *parent = nullptr );
    static SkrSymbolLayerV2Widget *create( const SkrVectorLayer *vl ) { return new SkrVectorFieldSymbolLayerWidget( vl ); }

    void setSymbolLayer( SkrSymbolLayerV2 *layer ) override;
    SkrSymbolLayerV2 *symbolLayer() override;

  private slots:
    void attributesChanged();
    void setScale();
    void setType();
    void setAngleSettings();
    void changeLine();

  private:
    void updateLineIcon();
    //! Selects \a name in \a cb, adding it when the layer has no such field.
    static void selectAttribute( QComboBox *cb, const QString &name );

    SkrVectorFieldSymbolLayer *mLayer = nullptr;
};

#endif // SKRVECTORFIELDSYMBOLLAYERWIDGET_H
