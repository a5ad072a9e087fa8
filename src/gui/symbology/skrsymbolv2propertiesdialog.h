#ifndef SKRSYMBOLV2PROPERTIESDIALOG_H
#define SKRSYMBOLV2PROPERTIESDIALOG_H

#include <QDialog>

#include "ui_skrsymbolv2propertiesdialog.h"
#include "skerry_gui_export.h"

class SkrSymbolLayerV2;
class SkrSymbolLayerV2Widget;
class SkrSymbolV2;
class SkrVectorLayer;

/**
 * Edits the layers of a symbol: the list of its symbol layers (added, removed, moved,
 * colour-locked), the type of the chosen layer and its settings in the editor of that
 * type, with a preview of the whole symbol.
 *
 * The dialog changes the symbol given to it in place; a caller that wants Cancel to
 * leave its symbol untouched passes a copy and keeps it only on OK.
 */
class SKERRY_GUI_EXPORT SkrSymbolV2PropertiesDialog : public QDialog, private Ui::SkrSymbolV2PropertiesDialogBase
{
    Q_OBJECT

  public:
    //! Edits \a symbol (not taken over); \a vl (may be null) is the layer the symbol is for.
    SkrSymbolV2PropertiesDialog( SkrSymbolV2 *symbol, const SkrVectorLayer *vl, QWidget *parent = nullptr );

    //! Index in the symbol of the layer chosen in the list; -1 when none.
    int currentLayerIndex() const;
    //! Chooses the symbol layer at \a index (of the symbol).
    void setCurrentLayerIndex( int index );

    //! The editor of the chosen layer, or null (a type without editor).
    SkrSymbolLayerV2Widget *currentLayerWidget() const { return mLayerWidget; }

  public slots:
    void addLayer();
    void removeLayer();
    void moveLayerUp();
    void moveLayerDown();
    void lockLayer( bool locked );
    //! The user chose another type for the current layer: it is replaced by a new layer of that type.
    void layerTypeChanged();

  private slots:
    void layerChanged();
    void currentRowChanged();

  private:
    //! Rebuilds the list of layers; the list shows the top layer (drawn last) first.
    void loadSymbol();
    void updatePreview();
    void updateLayerIcons();
    //! Shows the type and the editor of the chosen layer.
    void showLayerEditor();
    void moveLayer( int delta );
    //! List row of symbol layer \a index, and back.
    int rowForLayer( int index ) const;
    int layerForRow( int row ) const;
    SkrSymbolLayerV2 *currentLayer() const;

    SkrSymbolV2 *mSymbol;
    const SkrVectorLayer *mVectorLayer;
    SkrSymbolLayerV2Widget *mLayerWidget = nullptr;
};

#endif // SKRSYMBOLV2PROPERTIESDIALOG_H
