#ifndef SKREXPRESSIONBUILDERDIALOG_H
#define SKREXPRESSIONBUILDERDIALOG_H

#include <QDialog>

#include "skerry_gui_export.h"
#include "ui_skrexpressionbuilderdialog.h"

class SkrVectorLayer;

/**
 * A dialog around SkrExpressionBuilderWidget for the fields of one layer. OK is enabled
 * only while the text parses. The dialog's size and place are kept in the settings under
 * "/Windows/ExpressionBuilderDialog/geometry".
 */
class SKERRY_GUI_EXPORT SkrExpressionBuilderDialog : public QDialog, private Ui::SkrExpressionBuilderDialogBase
{
    Q_OBJECT

  public:
    SkrExpressionBuilderDialog( SkrVectorLayer *layer, const QString &startText = QString(), QWidget *parent = nullptr );
    ~SkrExpressionBuilderDialog() override;

    //! The builder widget.
    SkrExpressionBuilderWidget *expressionBuilder();

    QString expressionText() const;
    void setExpressionText( const QString &text );

    //! The OK button (for its state).
    QPushButton *okButton() const;

  public slots:
    void done( int r ) override;

  private slots:
    void expressionParsed( bool isValid );
};

#endif // SKREXPRESSIONBUILDERDIALOG_H
