#ifndef SKRLUDIALOG_H
#define SKRLUDIALOG_H

#include <QDialog>

#include "skerry_gui_export.h"
#include "ui_skrludialog.h"

//! A dialog asking for the lower and the upper value of a class, as text.
class SKERRY_GUI_EXPORT SkrLUDialog : public QDialog, private Ui::SkrLUDialogBase
{
    Q_OBJECT

  public:
    SkrLUDialog( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrLUDialog() override;

    //! The lower value as typed.
    QString lowerValue() const;
    void setLowerValue( const QString &val );
    //! The upper value as typed.
    QString upperValue() const;
    void setUpperValue( const QString &val );
};

#endif // SKRLUDIALOG_H
