#ifndef SKRCOMPOSERLEGENDITEMDIALOG_H
#define SKRCOMPOSERLEGENDITEMDIALOG_H

#include <QDialog>

#include "ui_skrcomposerlegenditemdialogbase.h"

class QStandardItem;

//! Edits the text of one entry of a composer legend; the caller applies enteredText().
class SkrComposerLegendItemDialog : public QDialog, public Ui::SkrComposerLegendItemDialogBase
{
    Q_OBJECT

  public:
    explicit SkrComposerLegendItemDialog( const QStandardItem *item, QWidget *parent = nullptr );
    ~SkrComposerLegendItemDialog() override;

    //! The text in the field.
    QString enteredText() const;
};

#endif // SKRCOMPOSERLEGENDITEMDIALOG_H
