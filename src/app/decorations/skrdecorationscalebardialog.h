#ifndef SKRDECORATIONSCALEBARDIALOG_H
#define SKRDECORATIONSCALEBARDIALOG_H

#include <QDialog>

#include "ui_skrdecorationscalebardialog.h"

class SkrDecorationScaleBar;

//! Edits the settings of the scale bar; accepting copies them into the decoration.
class SkrDecorationScaleBarDialog : public QDialog, public Ui::SkrDecorationScaleBarDialog
{
    Q_OBJECT

  public:
    //! \a units is the map's unit code (Skerry::UnitType), shown as the size's suffix.
    SkrDecorationScaleBarDialog( SkrDecorationScaleBar &deco, int units, QWidget *parent = nullptr );
    ~SkrDecorationScaleBarDialog() override;

  private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_buttonBox_helpRequested();
    void on_pbnChangeColor_clicked();

  private:
    SkrDecorationScaleBar &mDeco;
};

#endif // SKRDECORATIONSCALEBARDIALOG_H
