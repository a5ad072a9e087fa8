#ifndef SKRBROWSERDOCKWIDGET_H
#define SKRBROWSERDOCKWIDGET_H

#include <QDockWidget>
#include <QStringList>

class QModelIndex;
class SkrBrowserModel;
class SkrBrowserTreeView;
class SkrLayerItem;

/**
 * The "Browser" panel: the data-source browser model shown as a tree, from which layers
 * are added to the map (double click, context menu, the "Add Selection" button) or dragged
 * onto the map and the layer tree. Directories can be kept as favourites
 * ("/browser/favourites"); a layer's properties and metadata can be looked at without
 * adding it.
 *
 * The model is built the first time the panel is shown, never while it stays hidden.
 */
class SkrBrowserDockWidget : public QDockWidget
{
    Q_OBJECT

  public:
    explicit SkrBrowserDockWidget( QWidget *parent = nullptr );
    ~SkrBrowserDockWidget() override;

    //! Adds the layer of \a layerItem through the main window.
    void addLayer( SkrLayerItem *layerItem );

    //! The tree.
    SkrBrowserTreeView *treeView() const { return mTreeView; }
    //! The model; null until the panel was first shown.
    SkrBrowserModel *browserModel() const { return mBrowserModel; }

    /**
     * Splits the raster URI \a uri: the path, then parameters "|key=value" with the keys
     * "layers" and "styles" (lists split at ",", empty entries kept), "format" and "crs"; a
     * later parameter replaces an earlier one of the same key, other keys are ignored.
     * Parameters are read from the end of the URI back to the first piece that is not of
     * the form key=value: a "|" of the path itself stays in the path.
     */
    static void splitRasterUri( const QString &uri, QString &path, QStringList &layers, QStringList &styles,
                                QString &format, QString &crs );

  public slots:
    void addLayerAtIndex( const QModelIndex &index );
    void showContextMenu( const QPoint &point );
    void addFavourite();
    void removeFavourite();
    void refresh();
    void addCurrentLayer();
    void addSelectedLayers();
    void showProperties();

  protected:
    //! Refreshes the item at \a index and, below it, what is expanded or not yet known to have children.
    void refreshModel( const QModelIndex &index );
    void showEvent( QShowEvent *event ) override;

  private:
    //! The layer item at \a index, or null.
    SkrLayerItem *layerItemAt( const QModelIndex &index ) const;

    SkrBrowserTreeView *mTreeView = nullptr;
    SkrBrowserModel *mBrowserModel = nullptr;
};

#endif // SKRBROWSERDOCKWIDGET_H
