#ifndef SKRMERGEATTRIBUTESDIALOG_H
#define SKRMERGEATTRIBUTESDIALOG_H

#include <QDialog>

#include "skrfeature.h"
#include "ui_skrmergeattributesdialog.h"

class QComboBox;
class SkrMapCanvas;
class SkrRubberBand;
class SkrVectorLayer;

/**
 * Lets the user choose, field by field, the value that the merge of several features gets:
 * the value of one of the features, a statistic over all of them, or nothing.
 *
 * The table has one column per field (hidden and immutable fields left out): row 0 holds the
 * merge choice, one row per feature shows its values in editors, and the last row ("Merge")
 * the merged value, which the user may also type. Selecting a feature's row outlines it on
 * the canvas; removing a feature also removes it from the layer's selection.
 *
 * Merged numbers keep the type of their field: an integer field gets integers (its median
 * rounded half away from zero), a real field reals.
 */
class SkrMergeAttributesDialog : public QDialog, private Ui::SkrMergeAttributesDialogBase
{
    Q_OBJECT

  public:
    SkrMergeAttributesDialog( const SkrFeatureList &features, SkrVectorLayer *vl, SkrMapCanvas *canvas,
                              QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrMergeAttributesDialog() override;

    /**
     * The merged values by field index, in the type of each field; skipped fields are left
     * out, and an empty merged value is a null of the field's type. Empty without features.
     */
    SkrAttributeMap resultAttributeValues() const;

  public slots:
    //! Accepts only when every merged value can be stored in its field.
    void accept() override;

  private slots:
    void comboValueChanged( const QString &text );
    void selectedRowChanged();
    void on_mFromSelectedPushButton_clicked();
    void on_mRemoveFeatureFromSelectionButton_clicked();

  private:
    //! What a merge-choice entry stands for.
    enum MergeChoice
    {
      FeatureValue,
      Minimum,
      Maximum,
      Median,
      Sum,
      Mean,
      Concatenation,
      Skip
    };

    SkrMergeAttributesDialog( const SkrMergeAttributesDialog & ) = delete;
    SkrMergeAttributesDialog &operator=( const SkrMergeAttributesDialog & ) = delete;

    void createTableWidgetContents();
    QComboBox *createMergeComboBox( QVariant::Type columnType ) const;
    //! The column whose choice box is \a combo; -1 when there is none.
    int findComboColumn( const QObject *combo ) const;
    //! Index of the field shown in \a column.
    int fieldIndexOfColumn( int column ) const;
    //! The merge choice of \a column and, for a feature choice, its feature id.
    MergeChoice columnChoice( int column, SkrFeatureId *fid = nullptr ) const;
    //! Recomputes the merged value of \a column.
    void refreshMergedValue( int column );
    //! The merged value of \a column for \a choice (a feature choice: the feature \a fid).
    QVariant mergedValue( int column, MergeChoice choice, SkrFeatureId fid ) const;
    //! The value of feature \a fid's editor in \a column; invalid when there is none.
    QVariant featureEditorValue( int column, SkrFeatureId fid ) const;
    //! The feature id shown in the header of \a row; false for the choice and merge rows.
    bool rowFeatureId( int row, SkrFeatureId &fid ) const;
    //! The merged value of \a column as stored in its field; false when the text cannot be.
    bool columnResult( int column, QVariant &value ) const;
    void deleteRubberBand();

    SkrFeatureList mFeatureList;
    SkrVectorLayer *mVectorLayer = nullptr;
    SkrMapCanvas *mMapCanvas = nullptr;
    //! Outline of the feature whose row is selected; null when none.
    SkrRubberBand *mSelectionRubberBand = nullptr;
};

#endif // SKRMERGEATTRIBUTESDIALOG_H
