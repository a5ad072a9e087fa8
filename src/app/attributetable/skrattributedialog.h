#ifndef SKRATTRIBUTEDIALOG_H
#define SKRATTRIBUTEDIALOG_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QDialog;
class QWidget;
class SkrFeature;
class SkrMapCanvasItem;
class SkrVectorLayer;

/**
 * The attribute form of one feature of a vector layer.
 *
 * The form is a dialog that the object builds and owns: loaded from the layer's form file
 * (SkrVectorLayer::editForm(), a designer form; a widget named after a field edits that
 * field, a line edit named "expr_..." shows the value of the expression it holds) or,
 * without one, a generated grid of labels and editors (see SkrAttributeEditor). On an
 * editable layer OK writes the editors' values into the feature object, never into the
 * layer: the creator compares and commits. A value the layer would refuse keeps the form
 * open with a message, so what was typed (and the feature drawn) is never dropped. The layer's Python init function
 * (SkrVectorLayer::editFormInit()) is called with the dialog, the layer id and the
 * feature id when the form opens.
 *
 * Modal use: construct on the caller's feature, exec(), read the feature, delete the form
 * (which saves the dialog's geometry). Non-modal use: construct on a copy the form owns,
 * hand it a map highlight with replaceHighlight(), show(); closing the dialog deletes the
 * dialog and, on the next turn of the event loop, the form with its copy and highlight.
 */
class SkrAttributeDialog : public QObject
{
    Q_OBJECT

  public:
    /**
     * The form of \a thepFeature of \a vl; with \a featureOwner the form deletes the
     * feature. Without a feature, a provider or fields no dialog is built.
     */
    SkrAttributeDialog( SkrVectorLayer *vl, SkrFeature *thepFeature, bool featureOwner );
    ~SkrAttributeDialog() override;

    //! The dialog; null when none was built or once it is gone.
    QDialog *formDialog() { return mFormDialog; }

    //! Deletes the highlight held so far and takes over \a h (may be null).
    void replaceHighlight( SkrMapCanvasItem *h );

    //! Shows the highlight while the dialog is the active window.
    bool eventFilter( QObject *obj, QEvent *event ) override;

    //! Number the next form with an init function gets.
    static int nextFormNumber() { return sNextFormNumber; }

  public slots:
    /**
     * OK: on an editable layer writes the editors' values into the feature and ends the
     * dialog as accepted; when the layer would refuse a value (SkrAttributeEditor::
     * retrieveValue()), says why and keeps the dialog open with what was typed, the
     * feature unchanged.
     */
    void accept();
    //! Runs the dialog modally; 1 without a dialog.
    int exec();
    //! Shows the dialog without blocking; it is deleted when it closes.
    void show();
    //! The dialog was destroyed: the Python variable goes, and the form after it.
    void dialogDestroyed();

  private:
    void saveDialogGeometry();
    void restoreDialogGeometry();
    //! Fills the "expr_" line edits of a loaded form with their expressions' values.
    void evaluateExpressionFields();
    //! Binds the dialog to a Python variable and calls the layer's init function.
    void runInitFunction( const QString &function );

    QDialog *mFormDialog = nullptr;
    QString mGeometryKeyPrefix;
    QList<QPointer<QWidget> > mEditorWidgets;
    QList<int> mEditorFieldIndexes;
    SkrVectorLayer *mVectorLayer = nullptr;
    SkrFeature *mEditedFeature = nullptr;
    bool mOwnsFeature = false;
    SkrMapCanvasItem *mFormHighlight = nullptr;
    int mFormNumber = -1;
    bool mDestroying = false;

    static int sNextFormNumber;
};

#endif // SKRATTRIBUTEDIALOG_H
