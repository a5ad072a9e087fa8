#ifndef SKRVECTORCOLORBREWERCOLORRAMPV2DIALOG_H
#define SKRVECTORCOLORBREWERCOLORRAMPV2DIALOG_H

#include <QDialog>

#include "ui_skrvectorcolorbrewercolorrampv2dialog.h"
#include "skerry_gui_export.h"

class SkrVectorColorBrewerColorRampV2;

//! Edits a ColorBrewer ramp in place: the scheme and the number of its colours.
class SKERRY_GUI_EXPORT SkrVectorColorBrewerColorRampV2Dialog : public QDialog, private Ui::SkrVectorColorBrewerColorRampV2DialogBase
{
    Q_OBJECT

  public:
    SkrVectorColorBrewerColorRampV2Dialog( SkrVectorColorBrewerColorRampV2 *ramp, QWidget *parent = nullptr );

  private slots:
    void setSchemeName();
    void setColors();

  private:
    //! Lists the class counts of the chosen scheme, keeping the current one when it has it.
    void populateVariants();
    void updatePreview();

    SkrVectorColorBrewerColorRampV2 *mRamp;
};

#endif // SKRVECTORCOLORBREWERCOLORRAMPV2DIALOG_H
