#ifndef SKRVECTORGRADIENTCOLORRAMPV2DIALOG_H
#define SKRVECTORGRADIENTCOLORRAMPV2DIALOG_H

#include <QDialog>

#include "ui_skrvectorgradientcolorrampv2dialog.h"
#include "skerry_gui_export.h"

class SkrVectorGradientColorRampV2;

//! Edits a gradient colour ramp in place: its two end colours and its intermediate stops.
class SKERRY_GUI_EXPORT SkrVectorGradientColorRampV2Dialog : public QDialog, private Ui::SkrVectorGradientColorRampV2DialogBase
{
    Q_OBJECT

  public:
    SkrVectorGradientColorRampV2Dialog( SkrVectorGradientColorRampV2 *ramp, QWidget *parent = nullptr );

  public slots:
    void setColor1( const QColor &color );
    void setColor2( const QColor &color );
    //! Asks for a colour and a position (0 to 100 %) and adds the stop.
    void addStop();
    void removeStop();

  private slots:
    void stopDoubleClicked( QTreeWidgetItem *item, int column );

  private:
    void updatePreview();
    void updateStops();
    //! Writes the stops of the list into the ramp.
    void setStopsFromList();

    SkrVectorGradientColorRampV2 *mRamp;
};

#endif // SKRVECTORGRADIENTCOLORRAMPV2DIALOG_H
