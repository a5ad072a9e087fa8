#ifndef SKRCOMPOSITIONWIDGET_H
#define SKRCOMPOSITIONWIDGET_H

#include <QMap>
#include <QPointer>
#include <QWidget>

#include "ui_skrcompositionwidgetbase.h"

class QDoubleSpinBox;
class SkrComposition;

//! A paper size of the composition panel's list (millimetres of the upright sheet).
struct SkrPaperPreset
{
  QString name;
  double width = 0;
  double height = 0;
};

/**
 * The "Composition" panel of the composer window: the page of a composition (a preset
 * paper or a custom size in millimetres or inches, landscape or portrait), the print
 * resolution, printing as raster, and the snapping grid. Every control writes into the
 * composition at once, without undo.
 *
 * The composition's size in millimetres is the master: the panel shows it in the chosen
 * unit, so switching between millimetres and inches never changes the page; a preset sends
 * its exact millimetres.
 */
class SkrCompositionWidget : public QWidget, public Ui::SkrCompositionWidgetBase
{
    Q_OBJECT

  public:
    SkrCompositionWidget( QWidget *parent, SkrComposition *c );
    ~SkrCompositionWidget() override;

    //! Shows the composition's snapping settings: snapping on or off, the grid spacing and offsets.
    void refreshSnappingControls();

  public slots:
    //! Shows the composition's page size, orientation and matching preset.
    void displayCompositionWidthHeight();

    void on_mPaperSizeComboBox_currentIndexChanged( const QString &text );
    void on_mPaperOrientationComboBox_currentIndexChanged( const QString &text );
    void on_mPaperUnitsComboBox_currentIndexChanged( const QString &text );
    void on_mPaperWidthDoubleSpinBox_editingFinished();
    void on_mPaperHeightDoubleSpinBox_editingFinished();
    void on_mResolutionSpinBox_valueChanged( int value );
    void on_mPrintAsRasterCheckBox_stateChanged( int state );
    void on_mSnapToGridCheckBox_stateChanged( int state );
    void on_mGridResolutionSpinBox_valueChanged( double d );
    void on_mOffsetXSpinBox_valueChanged( double d );
    void on_mOffsetYSpinBox_valueChanged( double d );
    void on_mPenWidthSpinBox_valueChanged( double d );
    void on_mGridColorButton_clicked();
    void on_mGridStyleComboBox_currentIndexChanged( const QString &text );
    void on_mSelectionToleranceSpinBox_valueChanged( double d );

  private:
    void fillPaperPresets();
    //! Whether the unit box shows inches.
    bool inches() const;
    //! Shows \a millimetres in \a box, in the unit of the unit box.
    void showSizeInUnits( QDoubleSpinBox *box, double millimetres );
    //! The value of \a box in millimetres.
    double sizeInMillimetres( const QDoubleSpinBox *box ) const;
    //! Whether the orientation box shows "Landscape".
    bool landscape() const;
    //! Sends the selected preset, turned to the orientation, to the composition.
    void applyPresetPaper();
    //! Sends \a width x \a height (millimetres) to the composition, then shows what it took.
    void pushSizeToComposition( double width, double height );
    void blockControlSignals( bool block );
    //! Enables the size and unit boxes for "Custom", disables them for a preset.
    void enableSizeBoxes( bool custom );

    QPointer<SkrComposition> mComposition;
    QMap<QString, SkrPaperPreset> mPresets;
};

#endif // SKRCOMPOSITIONWIDGET_H
