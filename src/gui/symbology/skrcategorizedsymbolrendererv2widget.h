#ifndef SKRCATEGORIZEDSYMBOLRENDERERV2WIDGET_H
#define SKRCATEGORIZEDSYMBOLRENDERERV2WIDGET_H

#include <memory>

#include "skrrendererv2widget.h"
#include "ui_skrcategorizedsymbolrendererv2widget.h"
#include "skerry_gui_export.h"

class SkrCategorizedSymbolRendererV2;

/**
 * Editor of a categorized renderer: the column, the source symbol and colour ramp, the
 * categories (symbol, value, label) made by "Classify" from the column's values or added
 * one by one, and the data-defined rotation and size.
 */
class SKERRY_GUI_EXPORT SkrCategorizedSymbolRendererV2Widget : public SkrRendererV2Widget, private Ui::SkrCategorizedSymbolRendererV2WidgetBase
{
    Q_OBJECT

  public:
    SkrCategorizedSymbolRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer, QWidget *parent = nullptr );
    ~SkrCategorizedSymbolRendererV2Widget() override;

    static SkrRendererV2Widget *create( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer );

    SkrFeatureRendererV2 *renderer() override;

  public slots:
    //! Replaces the categories by one per distinct value of the chosen column, coloured along the ramp.
    void addCategories();
    //! Adds an empty category drawn with the source symbol.
    void addCategory();
    //! Deletes the selected categories.
    void deleteCategories();
    void deleteAllCategories();
    //! Lets the user change the source symbol; every category takes it over in its own colour.
    void changeCategorizedSymbol();

  private slots:
    void categoryColumnChanged();
    void colorRampChanged();
    void categoryItemChanged( QTreeWidgetItem *item, int column );
    void categoryItemDoubleClicked( QTreeWidgetItem *item, int column );
    void rotationFieldChanged();
    void sizeScaleFieldChanged();

  private:
    //! Rebuilds the list from the renderer's categories.
    void populateCategories();
    void updateSymbolIcon();

    std::unique_ptr<SkrCategorizedSymbolRendererV2> mRenderer;
};

#endif // SKRCATEGORIZEDSYMBOLRENDERERV2WIDGET_H
