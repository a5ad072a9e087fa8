#ifndef SKRADDATTRDIALOG_H
#define SKRADDATTRDIALOG_H

#include <QDialog>

#include "ui_skraddattrdialog.h"
#include "skrfield.h"

class SkrVectorLayer;

/**
 * Asks for one new attribute of a vector layer: name, comment, one of the field types
 * the layer's provider supports natively, and a width and precision within that type's
 * limits. It changes nothing itself: its caller adds field() to the layer.
 */
class SkrAddAttrDialog : public QDialog, private Ui::SkrAddAttrDialogBase
{
    Q_OBJECT

  public:
    SkrAddAttrDialog( SkrVectorLayer *vlayer, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );

    //! The attribute described by the dialog.
    SkrField field() const;

  public slots:
    void on_mTypeBox_currentIndexChanged( int idx );
    //! Refuses the reserved name "shape" on shapefiles and stays open; accepts otherwise.
    void accept() override;

  private:
    //! Applies the limits \a min ... \a max to \a spin, hidden when there is no choice.
    static void setLimits( QSpinBox *spin, int min, int max );

    QString mStorageType;
};

#endif // SKRADDATTRDIALOG_H
