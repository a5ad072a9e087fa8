#ifndef SKRRENDERERRULEPROPSDIALOG_H
#define SKRRENDERERRULEPROPSDIALOG_H

#include <QDialog>

#include <memory>

#include "skrrulebasedrendererv2.h"
#include "ui_skrrendererrulepropsdialog.h"
#include "skerry_gui_export.h"

class SkrStyleV2;
class SkrVectorLayer;

/**
 * Edits one rule of a rule-based renderer: label, filter (checked before it is taken),
 * description, scale range and symbol. The rule changes only when the dialog is accepted.
 */
class SKERRY_GUI_EXPORT SkrRendererRulePropsDialog : public QDialog, private Ui::SkrRendererRulePropsDialogBase
{
    Q_OBJECT

  public:
    //! Edits \a rule, which stays the caller's; \a layer (may be null) gives the fields for filters.
    SkrRendererRulePropsDialog( SkrRuleBasedRendererV2::Rule *rule, SkrVectorLayer *layer, SkrStyleV2 *style, QWidget *parent = nullptr );
    ~SkrRendererRulePropsDialog() override;

    /**
     * Whether \a filter can be a rule's filter: empty, "ELSE" or an expression that parses;
     * otherwise false with the parser's message in \a errorMessage.
     */
    static bool checkFilter( const QString &filter, QString &errorMessage );

  public slots:
    void accept() override;

  private slots:
    void on_btnExpressionBuilder_clicked();
    void on_btnTestFilter_clicked();
    void on_btnChangeSymbol_clicked();
    void on_buttonBox_accepted();

  private:
    void updateSymbolButton();

    SkrRuleBasedRendererV2::Rule *mRule;
    SkrVectorLayer *mLayer;
    SkrStyleV2 *mStyle;
    //! The symbol being edited (the rule's is replaced on accept).
    std::unique_ptr<SkrSymbolV2> mSymbol;
};

#endif // SKRRENDERERRULEPROPSDIALOG_H
