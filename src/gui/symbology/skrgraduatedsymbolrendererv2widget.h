#ifndef SKRGRADUATEDSYMBOLRENDERERV2WIDGET_H
#define SKRGRADUATEDSYMBOLRENDERERV2WIDGET_H

#include <memory>

#include "skrrendererv2widget.h"
#include "ui_skrgraduatedsymbolrendererv2widget.h"
#include "skerry_gui_export.h"

class SkrGraduatedSymbolRendererV2;

/**
 * Editor of a graduated renderer: the numeric column, the source symbol and colour ramp,
 * the number of classes and the classification mode (equal interval, quantile, natural
 * breaks, standard deviation, pretty breaks), the classes (symbol, range, label) made by
 * "Classify" or edited one by one, and the data-defined rotation and size.
 */
class SKERRY_GUI_EXPORT SkrGraduatedSymbolRendererV2Widget : public SkrRendererV2Widget, private Ui::SkrGraduatedSymbolRendererV2WidgetBase
{
    Q_OBJECT

  public:
    SkrGraduatedSymbolRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer, QWidget *parent = nullptr );
    ~SkrGraduatedSymbolRendererV2Widget() override;

    static SkrRendererV2Widget *create( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer );

    SkrFeatureRendererV2 *renderer() override;

  public slots:
    //! Replaces the classes by a classification of the column's values with the chosen mode and number of classes.
    void classifyGraduated();
    //! Adds a class after the last one.
    void addClass();
    //! Deletes the selected classes.
    void deleteClasses();
    //! Lets the user change the source symbol; every class takes it over in its own colour.
    void changeGraduatedSymbol();

  private slots:
    void graduatedColumnChanged();
    void colorRampChanged();
    void rangeItemChanged( QTreeWidgetItem *item, int column );
    void rangeItemDoubleClicked( QTreeWidgetItem *item, int column );
    void rotationFieldChanged();
    void sizeScaleFieldChanged();

  private:
    void populateRanges();
    void updateSymbolIcon();
    //! Text of a range in the list ("lower - upper").
    static QString rangeText( double lower, double upper );

    std::unique_ptr<SkrGraduatedSymbolRendererV2> mRenderer;
};

#endif // SKRGRADUATEDSYMBOLRENDERERV2WIDGET_H
