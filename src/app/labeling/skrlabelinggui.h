#ifndef SKRLABELINGGUI_H
#define SKRLABELINGGUI_H

#include <QDialog>
#include <QFont>

#include "ui_skrlabelinggui.h"
#include "skrpallayersettings.h"

class QComboBox;
class SkrMapCanvas;
class SkrPalLabeling;
class SkrVectorLayer;

/**
 * How the labelling engine labels one vector layer: whether and from which field or
 * expression, the text style, scale limits and number formatting, the placement offered
 * for the layer's geometry type, priority and further options, and which attributes
 * supply per-feature values (data-defined properties), with a live sample.
 *
 * The dialog starts from the layer's settings (SkrPalLayerSettings::readFromLayer()) and
 * collectLayerSettings() changes only what the form shows on top of them, so settings the
 * form does not show, and a data-defined binding to a field the data provider no longer
 * lists, survive. Apply writes the collected settings into the layer and refreshes the map;
 * OK only accepts (the caller writes).
 */
class SkrLabelingGui : public QDialog, private Ui::SkrLabelingGuiBase
{
    Q_OBJECT

  public:
    SkrLabelingGui( SkrPalLabeling *lbl, SkrVectorLayer *layer, SkrMapCanvas *mapCanvas, QWidget *parent = nullptr );
    ~SkrLabelingGui() override;

    //! The settings the widgets show, on top of the layer's; does not touch the layer.
    SkrPalLayerSettings collectLayerSettings() const;

  public slots:
    void apply();
    void changeTextColor();
    void changeTextFont();
    void showEngineConfigDialog();
    void showExpressionDialog();
    void changeBufferColor();

    void updateUi();
    void updatePreview();
    void updateOptions();

    void on_mFontSizeSpinBox_valueChanged( double d );
    void on_mFontSizeUnitComboBox_currentIndexChanged( int index );
    void on_mXCoordinateComboBox_currentIndexChanged( const QString &text );
    void on_mYCoordinateComboBox_currentIndexChanged( const QString &text );

  private:
    void fillFieldCombo();
    void fillDataDefinedCombos( const SkrPalLayerSettings &lyr );
    void showDataDefinedCombo( QComboBox *c, SkrPalLayerSettings::DataDefinedProperties p, const SkrPalLayerSettings &s );
    void storeDataDefinedCombo( QComboBox *c, SkrPalLayerSettings::DataDefinedProperties p, SkrPalLayerSettings &s ) const;
    void applyFont( QFont font );
    void resetAlignmentRotationCombos();
    void enableAlignmentRotationCombos();
    //! The fifteen data-defined combos with their properties, in the form's order.
    QList<QPair<QComboBox *, SkrPalLayerSettings::DataDefinedProperties>> dataDefinedCombos() const;

    SkrPalLabeling *mLBL = nullptr;
    SkrVectorLayer *mLayer = nullptr;
    SkrMapCanvas *mMapCanvas = nullptr;
};

#endif // SKRLABELINGGUI_H
