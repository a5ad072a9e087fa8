#ifndef SKRTEXTANNOTATIONDIALOG_H
#define SKRTEXTANNOTATIONDIALOG_H

#include <QDialog>

#include <memory>

#include "ui_skrtextannotationdialogbase.h"

class QTextDocument;
class SkrAnnotationWidget;
class SkrTextAnnotationItem;

/**
 * Edits a text annotation: its rich text with character formats, its background colour
 * and the frame settings. The text is edited on a copy of the item's document; OK hands
 * the text, the colours and the frame settings to the item, Cancel leaves the item as it
 * was. "Delete" removes the item from the map.
 */
class SkrTextAnnotationDialog : public QDialog, private Ui::SkrTextAnnotationDialogBase
{
    Q_OBJECT

  public:
    SkrTextAnnotationDialog( SkrTextAnnotationItem *item, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrTextAnnotationDialog() override;

    //! The item edited; null after Delete.
    SkrTextAnnotationItem *item() const { return mItem; }

  private slots:
    void applyTextToItem();
    //! Applies the font, size, bold, italic and colour shown to the selection (or what is typed next).
    void changeCurrentFormat();
    void on_mFontColorButton_clicked();
    //! Shows the format at the cursor in the format controls.
    void setCurrentFontPropertiesToGui();
    void deleteItem();
    void on_mBackgroundColorButton_clicked();

  private:
    void setFormatWidgetSignalsBlocked( bool block );

    SkrTextAnnotationItem *mItem = nullptr;
    std::unique_ptr<QTextDocument> mTextDocument;
    SkrAnnotationWidget *mEmbeddedWidget = nullptr;
};

#endif // SKRTEXTANNOTATIONDIALOG_H
