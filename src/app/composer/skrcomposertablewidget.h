#ifndef SKRCOMPOSERTABLEWIDGET_H
#define SKRCOMPOSERTABLEWIDGET_H

#include <QPointer>
#include <QWidget>

#include "ui_skrcomposertablewidgetbase.h"

class SkrComposerAttributeTable;

/**
 * The property panel of a composer attribute table: the layer, the columns, aliases and
 * sort order (through the attribute selection dialog), the map whose extent limits the
 * rows, the maximum number of rows, grid, margin and fonts; and the general options page.
 * Each change runs inside one undo command of the table; opening the panel changes nothing.
 */
class SkrComposerTableWidget : public QWidget, public Ui::SkrComposerTableWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrComposerTableWidget( SkrComposerAttributeTable *table );
    ~SkrComposerTableWidget() override;

  public slots:
    void on_mLayerComboBox_currentIndexChanged( int index );
    void on_mAttributesPushButton_clicked();
    void on_mComposerMapComboBox_activated( int index );
    void on_mMaximumColumnsSpinBox_valueChanged( int i );
    void on_mMarginSpinBox_valueChanged( double d );
    void on_mGridStrokeWidthSpinBox_valueChanged( double d );
    void on_mGridColorButton_clicked();
    void on_mHeaderFontPushButton_clicked();
    void on_mContentFontPushButton_clicked();
    void on_mShowGridCheckBox_stateChanged( int state );
    void on_mShowOnlyVisibleFeaturesCheckBox_stateChanged( int state );

    //! Shows the table's values.
    void updateGuiElements();
    //! Shows \a n as the maximum number of rows (the table changed it itself).
    void setMaximumNumberOfFeatures( int n );

  protected:
    void showEvent( QShowEvent *event ) override;

  private:
    void refreshMapComboBox();
    void blockControlSignals( bool b );

    QPointer<SkrComposerAttributeTable> mComposerTable;
};

#endif // SKRCOMPOSERTABLEWIDGET_H
