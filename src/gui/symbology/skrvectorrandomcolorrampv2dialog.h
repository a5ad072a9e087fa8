#ifndef SKRVECTORRANDOMCOLORRAMPV2DIALOG_H
#define SKRVECTORRANDOMCOLORRAMPV2DIALOG_H

#include <QDialog>

#include "ui_skrvectorrandomcolorrampv2dialog.h"
#include "skerry_gui_export.h"

class SkrVectorRandomColorRampV2;

//! Edits a random colour ramp in place: the number of colours and their hue, saturation and value ranges.
class SKERRY_GUI_EXPORT SkrVectorRandomColorRampV2Dialog : public QDialog, private Ui::SkrVectorRandomColorRampV2DialogBase
{
    Q_OBJECT

  public:
    SkrVectorRandomColorRampV2Dialog( SkrVectorRandomColorRampV2 *ramp, QWidget *parent = nullptr );

  private slots:
    void settingsChanged();

  private:
    void updatePreview();

    SkrVectorRandomColorRampV2 *mRamp;
};

#endif // SKRVECTORRANDOMCOLORRAMPV2DIALOG_H
