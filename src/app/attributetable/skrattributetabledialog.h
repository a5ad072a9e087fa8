#ifndef SKRATTRIBUTETABLEDIALOG_H
#define SKRATTRIBUTETABLEDIALOG_H

#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QModelIndex>
#include <QPointer>

#include "skerry.h"
#include "skrfeature.h"
#include "ui_skrattributetabledialog.h"

class QItemSelectionModel;
class QMenu;
class QProgressDialog;
class SkrAttributeTableFilterModel;
class SkrAttributeTableModel;
class SkrMapLayer;
class SkrVectorLayer;

/**
 * The dock that holds an attribute table window when "/skerry/dockAttributeTable" is set.
 * Closing it deletes it and the window in it (once the window has finished loading).
 */
class SkrAttributeTableDock : public QDockWidget
{
    Q_OBJECT

  public:
    SkrAttributeTableDock( const QString &title, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags() );

  protected:
    void closeEvent( QCloseEvent *event ) override;
};

/**
 * The attribute table window of one vector layer: the table (SkrAttributeTableView), a
 * toolbar of selection and editing commands, a search bar, and the rows selected in the
 * table kept in step with the layer's selection both ways.
 *
 * Rows are selected through the row header only (click, Ctrl+click, Shift+click, drag);
 * every such selection becomes the layer's selection at once, and every change of the
 * layer's selection (from the map, other windows, a search) re-selects the rows.
 *
 * The window deletes itself when closed, and closes when its layer is deleted. While the
 * features load, closing is put off until the load has stopped.
 */
class SkrAttributeTableDialog : public QDialog, private Ui::SkrAttributeTableDialog
{
    Q_OBJECT

  public:
    SkrAttributeTableDialog( SkrVectorLayer *theLayer, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Window );
    ~SkrAttributeTableDialog() override;

    //! The layer shown (null once it is deleted).
    SkrVectorLayer *layer() const { return mTableLayer; }
    //! The table view.
    SkrAttributeTableView *view() const { return mView; }
    //! The dock holding the window, when docked.
    SkrAttributeTableDock *dock() const { return mTableDock; }
    //! Whether the features are being loaded.
    bool isLoading() const;
    //! The ids of the rows selected in the table.
    const SkrFeatureIds &selectedIds() const { return mSelectedIds; }

    /**
     * The expression of the quick search for \a value in field \a fieldName: IS NULL for
     * the null text, = for a number field, LIKE (ILIKE without \a caseSensitive) with "%"
     * around the value for others; single quotes in the value doubled.
     */
    static QString quickSearchExpression( SkrVectorLayer *layer, const QString &fieldName, const QString &value,
                                          bool caseSensitive );

    /**
     * Finds the features matching \a expression and makes them the layer's selection (only
     * among the selected ones with "Search selected only"); errors are shown in message boxes.
     */
    void runSearch( const QString &expression );

  signals:
    //! Asks the main window to start or end editing the layer.
    void editingToggled( SkrMapLayer *layer );
    //! Asks the main window to save the layer's edits.
    void saveEdits( SkrMapLayer *layer );

  public slots:
    //! The layer started or stopped editing: the commands follow.
    void editingToggled();
    //! Fills the row context menu of the cell \a atIndex (of the filter model).
    void viewWillShowContextMenu( QMenu *menu, QModelIndex atIndex );
    //! Reports loaded features; \a cancel asks to stop.
    void progress( int i, bool &cancel );
    //! The load is done.
    void finished();

  protected:
    void closeEvent( QCloseEvent *event ) override;

  private slots:
    void submit();
    void revert();
    void search();
    void on_mAdvancedSearchButton_clicked();
    void updateSelection();
    void updateSelectionFromLayer();
    void updateRowSelection( int index );
    void updateRowPressed( int index );
    void updateRowSelection( int first, int last, int clickType );
    void on_cbxShowSelectedOnly_toggled( bool theFlag );
    void on_mCopySelectedRowsButton_clicked();
    void on_mToggleEditingButton_toggled();
    void on_mSaveEditsButton_clicked();
    void on_mInvertSelectionButton_clicked();
    void on_mRemoveSelectionButton_clicked();
    void on_mZoomMapToSelectedRowsButton_clicked();
    void on_mPanMapToSelectedRowsButton_clicked();
    void on_mSelectedToTopButton_clicked();
    void startEditing();
    void on_mAddAttribute_clicked();
    void on_mRemoveAttribute_clicked();
    void on_mOpenFieldCalculator_clicked();
    void on_mDeleteSelectedButton_clicked();
    void addFeature();
    void on_mHelpButton_clicked();
    //! The layer is being deleted.
    void layerDeleted();

  private:
    void fillColumnBox();
    void refreshWindowTitle();
    //! Enables the editing commands from the provider's capabilities and the editing state.
    void updateEditingControls();
    //! Reads every cell again.
    void reloadAllCells();
    //! Stops the canvas drawing the layer before the window reads it.
    void stopCanvasRendering();
    //! The id of the feature in view row \a row.
    SkrFeatureId viewRowId( int row ) const;
    //! Deletes fields \a indexes in one edit command; false when none was deleted. \a failed names the others.
    bool deleteAttributes( const QList<int> &indexes, QStringList &failed );

    QPointer<SkrVectorLayer> mTableLayer;
    SkrAttributeTableFilterModel *mTableFilterModel = nullptr;
    SkrAttributeTableModel *mTableModel = nullptr;
    QPointer<SkrAttributeTableDock> mTableDock;
    QProgressDialog *mLoadProgress = nullptr;
    QElapsedTimer mLoadClock;
    bool mLoadProgressShown = false;
    SkrFeatureIds mSelectedIds;
    QItemSelectionModel *mRowSelectionModel = nullptr;
    int mPressedHeaderRow = -1;
    int mLastHeaderRow = 0;
    //! A close that came during the load; carried out when it is done.
    bool mCloseRequested = false;
    bool mCancelLoad = false;

    friend class TestSkrAttributeTable;
};

#endif // SKRATTRIBUTETABLEDIALOG_H
