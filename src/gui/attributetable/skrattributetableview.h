#ifndef SKRATTRIBUTETABLEVIEW_H
#define SKRATTRIBUTETABLEVIEW_H

#include <QElapsedTimer>
#include <QModelIndex>
#include <QPointer>
#include <QTableView>

#include <memory>

#include "skerry_gui_export.h"

class QMenu;
class SkrAttributeTableDelegate;
class SkrAttributeTableFilterModel;
class SkrAttributeTableModel;
class SkrMapCanvas;
class SkrVectorLayer;

/**
 * The attribute table of one vector layer: a table view over an SkrAttributeTableFilterModel
 * over an SkrAttributeTableModel, whose cells are edited with the fields' editor widgets.
 *
 * setCanvasAndLayer() makes the models and starts loading the features on the next turn
 * of the event loop, so that a window showing the view appears first; the rows come in
 * batches (progress() after each, finished() at the end). Between batches the view lets
 * the events through that are not user input (painting, timers), at most every tenth of a
 * second, so that the rows show while the rest loads; user input waits until the load is
 * done. While the model reads the layer the canvas is frozen and its drawing stopped
 * (a layer has one reading position), and refreshed afterwards.
 *
 * A right click on a cell emits willShowContextMenu() with a new menu and the cell's
 * index (of the filter model); the menu is shown when a receiver filled it, and deleted
 * when it closes.
 */
class SKERRY_GUI_EXPORT SkrAttributeTableView : public QTableView
{
    Q_OBJECT

  public:
    explicit SkrAttributeTableView( QWidget *parent = nullptr );
    ~SkrAttributeTableView() override;

    /**
     * Shows the features of \a layer; \a canvas (may be null) is the map canvas that draws
     * it. The view's model() is then the filter model, whose source model is the table model.
     */
    void setCanvasAndLayer( SkrMapCanvas *canvas, SkrVectorLayer *layer );

    SkrAttributeTableModel *tableModel() const { return mModel; }
    SkrAttributeTableFilterModel *filterModel() const { return mFilterModel; }

    //! Whether the features are being loaded (or are about to be).
    bool isLoading() const;

  signals:
    //! About to show \a menu for the cell \a atIndex (of the filter model); receivers add entries.
    void willShowContextMenu( QMenu *menu, QModelIndex atIndex );
    //! \a i features are loaded; set \a cancel to stop loading.
    void progress( int i, bool &cancel );
    //! Loading is done.
    void finished();
    //! What was typed into a cell was refused, for \a reason (the cell is as it was).
    void valueRefused( const QString &reason );

  protected:
    void contextMenuEvent( QContextMenuEvent *event ) override;

  private slots:
    void modelProgress( int i, bool &cancel );
    void holdCanvas();
    void releaseCanvas();

  private:
    QPointer<SkrMapCanvas> mCanvas;
    SkrAttributeTableModel *mModel = nullptr;
    SkrAttributeTableFilterModel *mFilterModel = nullptr;
    SkrAttributeTableDelegate *mDelegate = nullptr;

    //! When events were last let through during a load.
    QElapsedTimer mLastEvents;

    //! Nested reads of the layer holding the canvas, and its state before the first.
    int mCanvasHolds = 0;
    bool mCanvasWasFrozen = false;
    bool mCanvasWasDrawing = false;

    //! Set to false when the view goes: code that lets events through checks it.
    std::shared_ptr<bool> mAlive;
};

#endif // SKRATTRIBUTETABLEVIEW_H
