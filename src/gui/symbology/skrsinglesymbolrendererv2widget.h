/*
 * Declares a widget that owns a single-symbol renderer and edits it through an embedded symbol
 * selector and two field combos, reporting changes by the base class's rendererChanged() signal.
 */
#ifndef SKRSINGLESYMBOLRENDERERV2WIDGET_H
#define SKRSINGLESYMBOLRENDERERV2WIDGET_H

#include <memory>

#include "skrrendererv2widget.h"
#include "skerry_gui_export.h"

class QComboBox;
class SkrSingleSymbolRendererV2;
class SkrSymbolV2SelectorDialog;

//! Editor of a single-symbol renderer: the symbol (an embedded symbol selector) and the data-defined rotation and size.
class SKERRY_GUI_EXPORT SkrSingleSymbolRendererV2Widget : public SkrRendererV2Widget
{
    Q_OBJECT

  public:
    SkrSingleSymbolRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer, QWidget *parent = nullptr );
    ~SkrSingleSymbolRendererV2Widget() override;

    // Creates the widget without a parent, which leaves its ownership to the caller.
    static SkrRendererV2Widget *create( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer );

    SkrFeatureRendererV2 *renderer() override;

    //! The embedded symbol selector.
    SkrSymbolV2SelectorDialog *symbolSelector() { return mSelector; }

  private slots:
    void rotationFieldChanged();
    void sizeScaleFieldChanged();

  private:
    // Owned here and set for the widget's whole life: the constructor falls back to a new renderer
    // when it cannot use the one passed in.
    std::unique_ptr<SkrSingleSymbolRendererV2> mRenderer;
    // Refers to the symbol inside mRenderer, so it has to be destroyed before it, which the
    // destructor does.
    SkrSymbolV2SelectorDialog *mSelector = nullptr;
    QComboBox *mRotationCombo = nullptr;
    QComboBox *mSizeScaleCombo = nullptr;
};

#endif // SKRSINGLESYMBOLRENDERERV2WIDGET_H
