#ifndef SKRSYMBOLLAYERV2WIDGET_H
#define SKRSYMBOLLAYERV2WIDGET_H

#include <QWidget>

#include "skrbusyobjects.h"
#include "skerry_gui_export.h"

class QComboBox;
class QListWidget;
class SkrSymbolLayerV2;
class SkrSymbolV2;
class SkrVectorLayer;

/**
 * Base of the editors of one symbol layer. An editor shows the layer given to
 * setSymbolLayer() and changes it in place as the user works (it does not own it);
 * changed() follows every change, so that the enclosing dialog can redraw its previews.
 *
 * The editors of the built-in symbol-layer types are registered with the symbol-layer
 * registry by registerBuiltInWidgets(); the registry's createSymbolLayerWidget() then
 * makes the editor of a type.
 */
class SKERRY_GUI_EXPORT SkrSymbolLayerV2Widget : public QWidget
{
    Q_OBJECT

  public:
    //! \a vl (may be null) is the layer the symbol is for: editors that read attributes list its fields.
    explicit SkrSymbolLayerV2Widget( QWidget *parent = nullptr, const SkrVectorLayer *vl = nullptr );

    //! Shows \a layer and edits it from now on; a layer of another type is ignored.
    virtual void setSymbolLayer( SkrSymbolLayerV2 *layer ) = 0;
    //! The layer being edited (null before setSymbolLayer()).
    virtual SkrSymbolLayerV2 *symbolLayer() = 0;

    //! Gives the registry's built-in symbol-layer types their editors (once per process).
    static void registerBuiltInWidgets();

    /**
     * Holds the layer being edited (symbolLayer()) for as long as the editor edits it: a
     * symbol that deletes it meanwhile leaves it to the editor until the editor lets go
     * (another layer, or the editor's end). Called after setSymbolLayer().
     */
    void holdEditedLayer();

  signals:
    //! The layer was changed.
    void changed();

  private:
    SkrBusyObjects::Hold mEditedLayer { SkrBusyObjects::Hold::Lasting };
    const SkrSymbolLayerV2 *mHeldLayer = nullptr;

  protected:
    //! Fills \a cb with the pen styles (item data: Qt::PenStyle).
    static void fillPenStyleCombo( QComboBox *cb );
    //! Fills \a cb with the pen join styles (item data: Qt::PenJoinStyle).
    static void fillPenJoinStyleCombo( QComboBox *cb );
    //! Fills \a cb with the pen cap styles (item data: Qt::PenCapStyle).
    static void fillPenCapStyleCombo( QComboBox *cb );
    //! Fills \a cb with the brush styles (item data: Qt::BrushStyle).
    static void fillBrushStyleCombo( QComboBox *cb );
    //! Selects the entry of \a cb whose data is \a value.
    static void selectComboData( QComboBox *cb, int value );
    //! Fills \a list with the SVG images of the SVG directories (item data: the image's path).
    static void fillSvgList( QListWidget *list );
    //! Selects the item of \a list whose path is \a path (none when it is not listed).
    static void selectSvg( QListWidget *list, const QString &path );
    //! Asks for an SVG file, starting beside \a current; empty when cancelled.
    QString chooseSvgFile( const QString &current );

    /**
     * Opens the symbol editor on a copy of the sub-symbol of \a layer; on OK the copy
     * replaces the sub-symbol. True when it did.
     */
    bool editSubSymbol( SkrSymbolLayerV2 *layer );

    const SkrVectorLayer *mVectorLayer = nullptr;
};

#endif // SKRSYMBOLLAYERV2WIDGET_H
