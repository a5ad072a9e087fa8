#ifndef SKRRULEBASEDRENDERERV2WIDGET_H
#define SKRRULEBASEDRENDERERV2WIDGET_H

#include <memory>

#include "skrrendererv2widget.h"
#include "skrrulebasedrendererv2.h"
#include "ui_skrrulebasedrendererv2widget.h"
#include "skerry_gui_export.h"

class QTreeWidgetItem;

/**
 * Editor of a rule-based renderer: the rule tree with each rule's label, filter and scale
 * range; rules are added at the top level or below the selected one, edited in the rule
 * dialog and removed with their children.
 */
class SKERRY_GUI_EXPORT SkrRuleBasedRendererV2Widget : public SkrRendererV2Widget, private Ui::SkrRuleBasedRendererV2WidgetBase
{
    Q_OBJECT

  public:
    SkrRuleBasedRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer, QWidget *parent = nullptr );
    ~SkrRuleBasedRendererV2Widget() override;

    static SkrRendererV2Widget *create( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer );

    SkrFeatureRendererV2 *renderer() override;

    //! The rule of the selected row; null when none is selected.
    SkrRuleBasedRendererV2::Rule *currentRule() const;
    //! Selects the row of \a rule.
    void setCurrentRule( SkrRuleBasedRendererV2::Rule *rule );

  private slots:
    void on_btnAddRule_clicked();
    void on_btnAddChildRule_clicked();
    void on_btnEditRule_clicked();
    void on_btnRemoveRule_clicked();
    void on_viewRules_itemDoubleClicked( QTreeWidgetItem *item, int column );
    void updateButtons();

  private:
    //! Fills the tree from the renderer's rules.
    void refreshTree();
    void addRuleItems( QTreeWidgetItem *parentItem, SkrRuleBasedRendererV2::Rule *rule );
    //! Opens the rule dialog on a new rule; appends it to \a parent when accepted.
    void addRule( SkrRuleBasedRendererV2::Rule *parent );
    //! Opens the rule dialog on \a rule; true when it was changed.
    bool editRule( SkrRuleBasedRendererV2::Rule *rule );

    std::unique_ptr<SkrRuleBasedRendererV2> mRenderer;
};

#endif // SKRRULEBASEDRENDERERV2WIDGET_H
