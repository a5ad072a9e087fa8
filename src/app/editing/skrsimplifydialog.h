#ifndef SKRSIMPLIFYDIALOG_H
#define SKRSIMPLIFYDIALOG_H

#include <QDialog>

#include "ui_skrsimplifydialog.h"

/**
 * The small non-modal dialog of the simplify tool: a slider over the tolerances worth
 * offering and an OK button. OK closes the dialog first, then asks to store.
 */
class SkrSimplifyDialog : public QDialog, private Ui::SimplifyLineDialog
{
    Q_OBJECT

  public:
    explicit SkrSimplifyDialog( QWidget *parent = nullptr );

    /**
     * Sets the slider's range to [\a lowest − 1 (not below 0), \a highest] and its page step
     * to a twentieth of the range. The slider keeps its value when it is inside the range.
     */
    void setToleranceRange( int lowest, int highest );

    //! The slider's current value.
    int toleranceValue() const;

  signals:
    void toleranceChanged( int tolerance );
    void storeSimplified();

  private slots:
    void valueChanged( int value );
    void simplify();
};

#endif // SKRSIMPLIFYDIALOG_H
