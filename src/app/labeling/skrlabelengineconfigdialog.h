#ifndef SKRLABELENGINECONFIGDIALOG_H
#define SKRLABELENGINECONFIGDIALOG_H

#include <QDialog>

#include "ui_skrengineconfigdialog.h"

class SkrPalLabeling;

/**
 * The settings of the labelling engine as a whole: the search method that resolves label
 * conflicts, the numbers of candidate positions per point, line and polygon, and two
 * switches for checking the placement (draw all labels, colliding ones included; draw the
 * candidates). Filled from the engine when built; OK writes all of them back, Cancel
 * nothing.
 */
class SkrLabelEngineConfigDialog : public QDialog, private Ui::SkrEngineConfigDialog
{
    Q_OBJECT

  public:
    SkrLabelEngineConfigDialog( SkrPalLabeling *lbl, QWidget *parent = nullptr );

  public slots:
    //! Writes the widgets into the engine and accepts the dialog.
    void onOK();

  private:
    SkrPalLabeling *mLBL = nullptr;
};

#endif // SKRLABELENGINECONFIGDIALOG_H
