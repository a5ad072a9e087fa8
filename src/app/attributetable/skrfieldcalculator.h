#ifndef SKRFIELDCALCULATOR_H
#define SKRFIELDCALCULATOR_H

#include <QDialog>
#include <QMap>
#include <QString>

#include "ui_skrfieldcalculator.h"

class SkrVectorLayer;

/**
 * Computes an expression for the features of a vector layer and writes the results into one
 * field: a new field the dialog adds, or an existing one. A run is one edit command of the
 * layer, "Field calculator": it is kept whole or not at all. An evaluation error on any
 * feature withdraws every value written in the run and the field the run added, and the
 * dialog stays open for another try.
 *
 * A new field never takes the name of an existing one: such a run is refused before
 * anything is written.
 *
 * With "Only update selected features" the row number of the expressions counts the written
 * features only, 1 to n over the selection in the layer's order.
 */
class SkrFieldCalculator : public QDialog, private Ui::SkrFieldCalculatorBase
{
    Q_OBJECT

  public:
    //! \a vl may be null: the dialog shows, and OK does nothing.
    explicit SkrFieldCalculator( SkrVectorLayer *vl );
    ~SkrFieldCalculator() override;

    //! The index of the field the last successful run wrote; -1 before.
    int changedFieldIndex() const { return mTargetFieldIndex; }

  public slots:
    //! Runs the calculation; closes the dialog only when it succeeded.
    void accept() override;

    void on_mNewFieldGroupBox_toggled( bool on );
    void on_mUpdateExistingGroupBox_toggled( bool on );
    void on_mOutputFieldNameLineEdit_textChanged( const QString &text );
    void on_mOutputFieldTypeComboBox_activated( int index );
    void on_mButtonBox_helpRequested();

  private slots:
    //! Enables OK for a valid expression and a field name (or the update mode).
    void setOkButtonState();

  private:
    //! Whether the run writes into an existing field.
    bool updateModeInForce() const;
    //! Shows a critical message box without parent window.
    static void showCriticalMessage( const QString &title, const QString &text );

    SkrVectorLayer *mLayer = nullptr;
    //! The layer's pending fields at construction, name to index.
    QMap<QString, int> mFieldIndexByName;
    //! The field the last run wrote; every run starts again from -1.
    int mTargetFieldIndex = -1;
};

#endif // SKRFIELDCALCULATOR_H
