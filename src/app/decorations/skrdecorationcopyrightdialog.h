#ifndef SKRDECORATIONCOPYRIGHTDIALOG_H
#define SKRDECORATIONCOPYRIGHTDIALOG_H

#include <QDialog>

#include "ui_skrdecorationcopyrightdialog.h"

class QColor;
class SkrDecorationCopyright;

//! Edits the settings of the copyright label; accepting copies them into the decoration.
class SkrDecorationCopyrightDialog : public QDialog, public Ui::SkrDecorationCopyrightDialog
{
    Q_OBJECT

  public:
    SkrDecorationCopyrightDialog( SkrDecorationCopyright &deco, QWidget *parent = nullptr );
    ~SkrDecorationCopyrightDialog() override;

  private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_buttonBox_helpRequested();
    void on_pbnColorChooser_clicked();

  private:
    //! Shows the whole text in \a color, leaving the cursor as it was.
    void colorText( const QColor &color );

    SkrDecorationCopyright &mDeco;
};

#endif // SKRDECORATIONCOPYRIGHTDIALOG_H
