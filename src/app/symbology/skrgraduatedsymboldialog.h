#ifndef SKRGRADUATEDSYMBOLDIALOG_H
#define SKRGRADUATEDSYMBOLDIALOG_H

#include <QDialog>
#include <QList>
#include <QMap>

#include "skrsinglesymboldialog.h"
#include "ui_skrgraduatedsymboldialog.h"

class QKeyEvent;
class QListWidgetItem;
class SkrSymbol;
class SkrVectorLayer;

/**
 * The editor page of the classic graduated-symbol renderer: a numeric field, a mode
 * ("Equal Interval", "Quantiles", "Empty") and a number of classes; Classify builds the
 * classes with bounds and symbols coloured along a green-to-blue ramp. The selected class's
 * symbol is edited in an embedded single-symbol page, a double click edits a class's
 * bounds, and apply() gives the layer a new graduated renderer made of the classes.
 *
 * A class is a row of the class list with its own symbol: rows with the same label (a
 * field whose minimum is its maximum) stay separate classes.
 */
class SkrGraduatedSymbolDialog : public QDialog, private Ui::SkrGraduatedSymbolDialogBase
{
    Q_OBJECT

  public:
    explicit SkrGraduatedSymbolDialog( SkrVectorLayer *layer );
    ~SkrGraduatedSymbolDialog() override;

    /**
     * The n + 1 quantile borders of the sorted \a values for \a numberOfClasses classes:
     * the smallest value, then for class k the value at k × (100 div n) percent (the mean
     * of two neighbours weighted by the percentage where the position is whole), then the
     * largest. False (no borders) without values.
     */
    static bool computeQuantileBorders( QList<double> &result, const std::vector<double> &values, int numberOfClasses );
    //! The ramp colour of class \a step of \a nSteps: from green to blue.
    static QColor rampColor( int step, int nSteps );

  public slots:
    //! Gives the layer a new graduated renderer made of the classes.
    void apply();

  protected slots:
    //! Builds the classes for the chosen field, mode and number.
    void adjustClassification();
    //! Loads the current class's symbol into the embedded page.
    void changeCurrentValue();
    //! Writes the embedded page into the current class's symbol.
    void applySymbologyChanges();
    //! Edits the bounds of the class of \a item.
    void modifyClass( QListWidgetItem *item );
    //! Deletes the current class.
    void deleteCurrentClass();

  protected:
    void keyPressEvent( QKeyEvent *e ) override;

  private:
    /**
     * Reads the values of field \a field of every feature (NULL counts as 0) and computes
     * the quantile borders. False without a layer or without values.
     */
    bool collectQuantileBorders( QList<double> &result, int field, int numberOfClasses );
    void refreshClassIcon( SkrSymbol *symbol, QListWidgetItem *item );
    //! Appends a class row labelled \a label with \a symbol, which the page takes over.
    void appendClass( const QString &label, SkrSymbol *symbol );
    //! Frees every class.
    void clearClasses();

    SkrVectorLayer *mLayer = nullptr;
    QMap<QString, int> mFieldIndexByName;
    //! The symbol of each class, by row; the page owns them.
    QList<SkrSymbol *> mClassSymbols;
    SkrSingleSymbolDialog mSymbolPage;
};

#endif // SKRGRADUATEDSYMBOLDIALOG_H
