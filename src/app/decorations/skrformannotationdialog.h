#ifndef SKRFORMANNOTATIONDIALOG_H
#define SKRFORMANNOTATIONDIALOG_H

#include <QDialog>

#include "ui_skrformannotationdialogbase.h"

class SkrAnnotationWidget;
class SkrFormAnnotationItem;

/**
 * Edits a form annotation: the designer form it shows and the frame settings. OK hands
 * them to the item (and the form to the item's layer as its annotation form); Cancel
 * leaves the item as it was. "Delete" removes the item from the map.
 */
class SkrFormAnnotationDialog : public QDialog, private Ui::SkrFormAnnotationDialogBase
{
    Q_OBJECT

  public:
    SkrFormAnnotationDialog( SkrFormAnnotationItem *item, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrFormAnnotationDialog() override;

    //! The item edited; null after Delete.
    SkrFormAnnotationItem *item() const { return mItem; }

  private slots:
    void applySettingsToItem();
    void on_mBrowseToolButton_clicked();
    void deleteItem();

  private:
    SkrFormAnnotationItem *mItem = nullptr;
    SkrAnnotationWidget *mEmbeddedWidget = nullptr;
};

#endif // SKRFORMANNOTATIONDIALOG_H
