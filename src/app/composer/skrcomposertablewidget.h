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
 * Each change runs inside one undo command of the table. A table without a map (or with one
 * that left the composition) takes the first map of the list, without undo entry; a table
 * without a listed layer takes the layer the list shows, also without undo entry.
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
    //! Lists the composition's maps again, the table's own current.
    void refreshMapComboBox();
    //! The map list's entry of the table's map; -1 when the table has no map or it is not listed.
    int mapEntryOfTable() const;
    //! Gives the table the map of the map list's entry \a index; inside the command "Table map changed" when \a undoable.
    void applyMapEntry( int index, bool undoable );
    //! Gives the table the layer of the layer list's entry \a index; inside the command "Table layer changed" when \a undoable.
    void applyLayerEntry( int index, bool undoable );
    void blockControlSignals( bool b );

    QPointer<SkrComposerAttributeTable> mComposerTable;
};

#endif // SKRCOMPOSERTABLEWIDGET_H
