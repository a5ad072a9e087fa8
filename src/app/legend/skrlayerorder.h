#ifndef SKRLAYERORDER_H
#define SKRLAYERORDER_H

#include <QList>
#include <QListWidget>
#include <QPointer>

class QMouseEvent;
class QTreeWidgetItem;
class SkrLegend;
class SkrMapLayer;

/**
 * The layer-order panel: the layer tree's layers in drawing order, one row each, with
 * check boxes kept in step with the tree's.
 *
 * While the drawing order follows the tree the panel is disabled. Otherwise the user
 * drags rows to new places (the panel's own drag of rows, not Qt's drag and drop) and
 * the row order becomes the layer nodes' drawing order.
 */
class SkrLayerOrder : public QListWidget
{
    Q_OBJECT

  public:
    //! The panel for \a layerTree (not owned), named \a name.
    SkrLayerOrder( SkrLegend *layerTree, QWidget *parent = nullptr, const char *name = nullptr );
    ~SkrLayerOrder() override;

    //! Row data holding the id of the row's layer (the layer itself is under Qt::UserRole).
    static constexpr int LayerIdRole = Qt::UserRole + 1;

    //! The first row whose layer is \a layer; null when none.
    QListWidgetItem *rowForLayer( QObject *layer );
    //! The layer a row stands for; null when it has left the layer registry.
    static SkrMapLayer *layerOfRow( QListWidgetItem *row );

    //! Hands the row order to the layer tree as its drawing order (only while enabled).
    void applyRowOrder();
    //! Moves the insertion line of a drag out of sight.
    void hideInsertLine();

  public slots:
    //! Rebuilds the rows from the layer tree's drawing order.
    void refreshLayerList();
    //! Disables the panel while the drawing order follows the tree (\a checked true).
    void updateDrawingOrderChecked( bool checked );
    //! A row's check box changed: the tree follows.
    void itemChanged( QListWidgetItem *item );
    //! A node of the tree changed: its row's check box follows.
    void legendItemChanged( QTreeWidgetItem *item, int column );
    //! The layer that sends it was renamed: its row takes the new name.
    void layerRenamed();

  protected:
    void mousePressEvent( QMouseEvent *e ) override;
    void mouseReleaseEvent( QMouseEvent *e ) override;
    void mouseMoveEvent( QMouseEvent *e ) override;

  private:
    QPointer<SkrLegend> mLayerTree;
    QListWidgetItem *mPressedRow = nullptr;
    //! Rows taken out of the list by the drag in progress, in their former order.
    QList<QListWidgetItem *> mLiftedRows;
    QWidget *mInsertLine = nullptr;
    int mDropRow = -1;
    //! True while a row's check box change is handled.
    bool mChangingRow = false;
};

#endif // SKRLAYERORDER_H
