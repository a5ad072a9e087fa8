#ifndef SKRDECORATIONNORTHARROWDIALOG_H
#define SKRDECORATIONNORTHARROWDIALOG_H

#include <QDialog>

#include "ui_skrdecorationnortharrowdialog.h"

class SkrDecorationNorthArrow;

/**
 * Edits the settings of the north arrow with a turned preview of the arrow; accepting
 * copies them into the decoration.
 */
class SkrDecorationNorthArrowDialog : public QDialog, public Ui::SkrDecorationNorthArrowDialog
{
    Q_OBJECT

  public:
    SkrDecorationNorthArrowDialog( SkrDecorationNorthArrow &deco, QWidget *parent = nullptr );
    ~SkrDecorationNorthArrowDialog() override;

  private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_buttonBox_helpRequested();
    void on_spinAngle_valueChanged( int spinAngle );
    void on_sliderRotation_valueChanged( int rotationAngle );

  protected:
    void resizeEvent( QResizeEvent *event ) override;

  private:
    //! Shows the arrow turned by \a rotationInt degrees in the preview.
    void rotatePixmap( int rotationInt );

    SkrDecorationNorthArrow &mDeco;
};

#endif // SKRDECORATIONNORTHARROWDIALOG_H
