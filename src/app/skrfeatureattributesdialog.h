#ifndef SKRFEATUREATTRIBUTESDIALOG_H
#define SKRFEATUREATTRIBUTESDIALOG_H

#include <QDialog>
#include <QPointer>

#include <memory>

#include "ui_skrfeatureattributesdialog.h"

class QGraphicsScene;
class SkrFeature;
class SkrHighlight;
class SkrVectorLayer;

/**
 * A read-only table of one feature's attributes (field display name and value), the
 * feature's form until attribute forms with edit widgets exist. It offers what the
 * feature action needs of a form: a modal run, a non-modal show that disposes of the
 * window, the feature and the highlight when closed, and taking over a highlight.
 *
 * Hidden fields are left out; value-map fields show their description.
 */
class SkrFeatureAttributesDialog : public QDialog, private Ui::SkrFeatureAttributesDialogBase
{
    Q_OBJECT

  public:
    /**
     * The attributes of \a feature of \a layer; with \a featureOwner the dialog owns and
     * deletes the feature. The parent is the main window when there is one.
     */
    SkrFeatureAttributesDialog( SkrVectorLayer *layer, SkrFeature *feature, bool featureOwner );
    ~SkrFeatureAttributesDialog() override;

    //! The dialog widget (the form's window).
    QDialog *dialog() { return this; }

    //! The feature shown.
    SkrFeature *feature() { return mFeature; }

    //! Takes over \a highlight (may be null), deleting the one held before.
    void replaceHighlight( SkrHighlight *highlight );
    SkrHighlight *highlight() const { return mHighlight.get(); }

    //! Shows the window without blocking, raised and active, with a Close button; it deletes itself when closed.
    void show();

    //! Runs the window modally with OK and Cancel; 1 when accepted.
    int exec() override;

    //! The table of field names and shown values (for tests and the window itself).
    QTableWidget *attributeTable() { return mAttributeTable; }

  private:
    SkrVectorLayer *mLayer = nullptr;
    SkrFeature *mFeature = nullptr;
    bool mFeatureOwner = false;
    std::unique_ptr<SkrHighlight> mHighlight;
    //! The scene of the highlight, which deletes it when it goes first.
    QPointer<QGraphicsScene> mHighlightScene;
};

#endif // SKRFEATUREATTRIBUTESDIALOG_H
