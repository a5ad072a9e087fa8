#ifndef SKRLEGEND_H
#define SKRLEGEND_H

#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include "skrlegenditem.h"
#include "skrmapcanvaslayer.h"
// complete: connecting to currentLayerChanged() needs the full type
#include "skrmaplayer.h"
#include "skrmimedatautils.h"
#include "skrrectangle.h"

class QDomDocument;
class QDomElement;
class QDomNode;
class QWidget;
class SkrCoordinateReferenceSystem;
class SkrLegendGroup;
class SkrLegendItem;
class SkrLegendLayer;
class SkrLegendMissingLayer;
class SkrMapCanvas;

/**
 * The main window's layer tree: a one-column tree of groups (SkrLegendGroup) and layers
 * (SkrLegendLayer), whose check boxes switch layers on and off.
 *
 * The tree is the only source of the map canvas's layer set: after every change of
 * visibility, order or membership it hands the canvas the records of its layer nodes,
 * in tree order or, when the drawing order is set by hand, in the layer nodes' own
 * drawing order (legendLayers()).
 *
 * It follows the layer registry (a node per added layer, removed with the layer), the
 * project (its "legend" element is written and read with the project file) and the
 * canvas (check boxes follow the canvas's layer set). Nodes are rearranged by the user
 * with a drag of the mouse; the tree does not use Qt's drag and drop.
 *
 * A group embedded from another project file is marked on its node (only the file is
 * referred to in the project); its members cannot be dragged, renamed or dropped into.
 */
class SkrLegend : public QTreeWidget
{
    Q_OBJECT

  public:
    //! Where dropped nodes go relative to the node the drop refers to.
    enum DropPosition
    {
      DropBefore = 0,
      DropInto = 1,
      DropAfter = 2
    };

    //! The tree for \a canvas (not owned), named \a name.
    SkrLegend( SkrMapCanvas *canvas, QWidget *parent = nullptr, const char *name = nullptr );
    ~SkrLegend() override;

    SkrMapCanvas *mapCanvas() const;

    //! The current node when it is a layer node, or the layer node of the current symbology row; else null.
    SkrLegendLayer *currentLayerNode();
    //! The map layer of currentLayerNode().
    SkrMapLayer *activeMapLayer();
    //! The map layers of the selected layer nodes, in selection order.
    QList<SkrMapLayer *> selectedMapLayers();
    //! Makes the layer's node current and clears the selection; false when it has none.
    bool makeLayerCurrent( SkrMapLayer *layer );
    //! The check state of the layer's node; unchecked without one.
    Qt::CheckState checkStateOfLayer( SkrMapLayer *layer );

    //! All layer nodes in drawing order: tree order, or by their drawing orders (stable) when set by hand.
    QList<SkrLegendLayer *> legendLayers();
    //! The map layers of legendLayers().
    QList<SkrMapLayer *> orderedMapLayers();
    //! The canvas records of legendLayers().
    QList<SkrMapCanvasLayer> canvasLayerSet();
    //! Hands the canvas canvasLayerSet().
    void updateMapCanvasLayerSet();

    //! Ids of the checked layer nodes, in tree order.
    QStringList layerIDs();
    //! The first layer node (in tree order) of the layer \a layerId; null when none.
    SkrLegendLayer *legendLayerForId( const QString &layerId );
    //! The first layer node (in tree order) of \a layer; null when none.
    SkrLegendLayer *legendLayerForLayer( SkrMapLayer *layer );
    //! The node standing for the layer \a layerId of the project that did not load; null when none.
    SkrLegendMissingLayer *missingLayerNode( const QString &layerId );
    //! Ids of the selected nodes of layers that did not load.
    QStringList selectedMissingLayerIds();
    //! Whether the node at \a index is a group.
    bool indexIsGroup( const QModelIndex &index );
    //! Names of all groups, nested ones included, in tree order.
    QStringList allGroupNames();
    /**
     * The grouping, breadth first: (empty, [id]) per top-level layer, (name, [member ids
     * and sub-group names]) per group.
     */
    QList<QPair<QString, QList<QString> > > groupMembership();

    //! Top-level row 0, or null.
    QTreeWidgetItem *firstTopLevelItem();
    /**
     * The successor of \a item in the tree walk: every node, symbology rows included,
     * depth first, a node before its children, siblings top to bottom. Null at the end.
     */
    QTreeWidgetItem *nextInTreeWalk( QTreeWidgetItem *item );
    //! The node one row above \a item under the same parent, or null.
    SkrLegendItem *previousSibling( QTreeWidgetItem *item );
    //! The node one row below \a item under the same parent, or null.
    SkrLegendItem *siblingAfter( QTreeWidgetItem *item );

    /**
     * Moves \a node right after \a reference (under the reference's parent); without a
     * reference, or after the tree's invisible root, to top-level row 0. Emits itemMoved().
     */
    void moveItem( SkrLegendItem *node, QTreeWidgetItem *reference );
    //! Moves \a node into \a group (groups put arriving nodes first). Emits itemMovedGroup().
    void moveItemIntoGroup( SkrLegendItem *node, SkrLegendItem *group );
    //! Takes \a item out of its parent or out of the top level, without deleting it.
    void takeNode( QTreeWidgetItem *item );

    //! Whether the parent of \a item is an embedded group.
    bool insideEmbeddedGroup( QTreeWidgetItem *item );
    //! Whether \a item is an embedded group.
    bool isEmbeddedGroup( QTreeWidgetItem *item );
    //! Gives \a item, when a group, and its sub-groups the check states their members make up.
    void recomputeGroupCheckStates( QTreeWidgetItem *item );

    /**
     * Embeds the group \a groupName of the project file \a projectFilePath under \a parent
     * (top level without one): a group node marked with the file, whose layers are loaded
     * from that file as embedded layers and whose sub-groups are embedded in turn. Null
     * when nothing was embedded: an unreadable file, no "legend" element, no such group,
     * a group the other project itself embeds, or the current project's own file.
     */
    SkrLegendGroup *insertEmbeddedGroup( const QString &groupName, const QString &projectFilePath, QTreeWidgetItem *parent );

    /**
     * When the checked layers come in another order than when the last drag began,
     * hands the canvas its layer set, emits zOrderChanged() and returns true.
     */
    bool notifyIfLayerOrderChanged();

    //! \a prefix followed by one more than the largest number following it in \a names.
    static QString numberedName( const QString &prefix, const QStringList &names );

    //! Writes the top-level nodes into \a legendNode.
    bool writeXML( QDomNode &legendNode, QDomDocument &document );
    //! Writes \a items (and the members of local groups) as children of \a node.
    bool writeXML( const QList<QTreeWidgetItem *> &items, QDomNode &node, QDomDocument &document );
    //! Clears the tree and rebuilds it from a "legend" element.
    bool readXML( const QDomNode &legendNode );
    //! Creates the nodes of the child elements of \a node under \a parent (top level when null).
    bool readXML( QTreeWidgetItem *parent, const QDomNode &node );
    //! The node of a "legendlayer" element (not inserted), with its "open" value; null when it names no loaded layer.
    SkrLegendLayer *readLegendLayer( const QDomElement &element, bool &isOpen );

    //! Screen pixels per millimetre of the canvas's map (1 without one).
    double symbologyWidthScale();

    //! Hides the insertion line of a drag.
    void hideInsertionLine();
    //! Shows the insertion line at \a y, from \a x to the viewport's right edge.
    void placeInsertionLine( int y, int x );
    void repaintInsertionLine();
    //! The lowest row the view shows.
    QTreeWidgetItem *bottomVisibleItem();
    //! Whether \a y lies in the upper half of \a item's row (the middle counts as upper).
    bool isAboveItemMiddle( QTreeWidgetItem *item, int y );

  public slots:
    //! One node per layer, at the current node (see the class notes).
    void addLayers( QList<SkrMapLayer *> layers );
    void addLayer( SkrMapLayer *layer );
    //! Checks or unchecks the layer's node.
    void setLayerVisible( SkrMapLayer *layer, bool visible );
    //! Rebuilds the symbology rows of the layer's node and expands (or collapses) it.
    void refreshLayerSymbology( const QString &layerId, bool expand = true );
    //! Deletes every node.
    void removeAll();
    //! Checks or unchecks every layer node.
    void setLayersVisible( bool visible );
    //! addGroup() under the current node.
    int addGroupToCurrentItem( QString name = QString(), bool expand = true );
    /**
     * A new group: the last child of \a parent when that is a group, else a top-level
     * group right after the current node. An empty name gets a numbered one and opens
     * the name editor. Returns the group's row under its parent.
     */
    int addGroup( QString name = QString(), bool expand = true, QTreeWidgetItem *parent = nullptr );
    //! A new group under the top-level group at \a parentIndex (top level when that is no group).
    int addGroup( QString name, bool expand, int parentIndex );
    //! Removes the top-level group at \a groupIndex with its layers; other rows are left alone.
    void removeGroup( int groupIndex );
    void removeLayer( const QString &layerId );
    //! Deletes the nodes of the layers \a layerIds (they are about to leave the registry).
    void removeLayers( QStringList layerIds );
    void readProject( const QDomDocument &doc );
    void writeProject( QDomDocument &doc );
    //! Makes the layer's node the first member of the top-level group at \a groupIndex.
    void moveLayer( SkrMapLayer *layer, int groupIndex );

    //! Switches the current layer in or out of the overview map.
    void legendLayerShowInOverview();
    //! Zooms the canvas to the current layer or group.
    void legendLayerZoom();
    //! Zooms the canvas so that the current raster layer shows one cell per screen pixel.
    void legendLayerZoomNative();
    //! Stretches the current raster layer to the values of the last drawn extent.
    void legendLayerStretchUsingCurrentExtent();
    //! Check boxes from the canvas's layer set.
    void refreshCheckStates();
    /**
     * Removes the selected groups and layers from the tree and the registry; the selected
     * layers that did not load (and those of removed groups) leave the project.
     */
    void removeSelectedLayers();
    //! Gives the selected layers and the layers of the selected groups \a crs.
    void setCRSForSelectedLayers( const SkrCoordinateReferenceSystem &crs );
    //! Puts every layer in (or takes it out of) the overview map.
    void setOverviewForAllLayers( bool inOverview );
    //! Redraws the canvas's overview map.
    void refreshOverview();

    //! Whether the drawing order follows the tree.
    bool updateDrawingOrder();
    //! Lets the drawing order follow the tree (true) or the layer nodes' drawing orders (false).
    void setUpdateDrawingOrder( bool updateDrawingOrder );
    void unsetUpdateDrawingOrder( bool dontUpdateDrawingOrder );
    void toggleDrawingOrderUpdate();
    //! Gives each layer's node its position in \a layers as its drawing order.
    void setDrawingOrder( QList<SkrMapLayer *> layers );

    //! A new group holding the selected layer nodes.
    void groupSelectedLayers();

    //! Every node expanded (collapsed).
    void expandAll();
    void collapseAll();
    //! Takes the current node out of its group to the end of the top level.
    void makeToTopLevelItem();
    //! Opens the name editor on the current node (not for embedded groups and their members).
    void openEditor();
    //! Removes the current node when it is a group.
    void legendGroupRemove();
    //! Asks for a CRS and gives it to the layers of the current group.
    void legendGroupSetCRS();

  signals:
    void itemAdded( QModelIndex index );
    void itemMoved( QModelIndex oldIndex, QModelIndex newIndex );
    void itemMovedGroup( SkrLegendItem *item, int newGroupIndex );
    void itemRemoved();
    //! The order of the checked layers changed (a drop, an embedded group).
    void zOrderChanged();
    //! A node whose layer was not visible was removed.
    void invisibleLayerRemoved();
    void updateDrawingOrderChecked( bool checked );
    void updateDrawingOrderUnchecked( bool unchecked );
    //! The current node changed; \a layer is its map layer (null for none).
    void currentLayerChanged( SkrMapLayer *layer );

    /**
     * A right press on empty space (\a item null) or on the current node asks for the
     * tree's context menu at \a globalPos. The menu runs commands of the main window,
     * which builds and shows it.
     */
    void contextMenuRequested( QTreeWidgetItem *item, const QPoint &globalPos );
    /**
     * A double click on the tree; the main window runs the chosen double-click command
     * on the current layer. The tree itself neither expands nor edits on a double click.
     */
    void doubleClickActionRequested();

    /**
     * Layers were dropped onto the tree (from the browser); the main window adds them.
     * The node they were dropped on was made current, so they land beside it.
     */
    void layerUrisDropped( const SkrMimeDataUtils::UriList &layers );

  protected:
    void dragEnterEvent( QDragEnterEvent *e ) override;
    void dragMoveEvent( QDragMoveEvent *e ) override;
    void dropEvent( QDropEvent *e ) override;
    void mousePressEvent( QMouseEvent *e ) override;
    void mouseReleaseEvent( QMouseEvent *e ) override;
    void mouseDoubleClickEvent( QMouseEvent *e ) override;
    void mouseMoveEvent( QMouseEvent *e ) override;

  private slots:
    //! Hands a right press over to the context menu's owner.
    void handleRightClickEvent( QTreeWidgetItem *item, const QPoint &position );
    void handleItemChange( QTreeWidgetItem *item, int column );
    void handleCurrentItemChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous );

  private:
    //! The row of \a item under its parent (or among the top-level nodes); -1 when it has none.
    int rowOf( QTreeWidgetItem *item );
    //! The row rowOf() found last, tried first by the next search.
    int mRowHint = -1;
    //! The lifted nodes still alive.
    QList<QTreeWidgetItem *> draggedItems() const;
    //! Whether \a item is \a ancestor or lies below it.
    static bool isSelfOrDescendant( QTreeWidgetItem *item, QTreeWidgetItem *ancestor );
    /**
     * \a item, or, when it lies in an embedded group, the outermost embedded group
     * holding it: new nodes are placed next to it, never into an embedded group.
     */
    QTreeWidgetItem *outsideEmbedded( QTreeWidgetItem *item );
    //! Freezes the canvas; returns whether it was frozen before.
    bool freezeCanvas();
    //! Gives the canvas back its frozen state \a wasFrozen and redraws what waited.
    void thawCanvas( bool wasFrozen );
    //! Removes \a group with its layers and sub-groups.
    void removeGroup( SkrLegendGroup *group );
    //! A node for the project's layer \a layerId that did not load; null when it is none or has a node already.
    SkrLegendMissingLayer *createMissingLayerNode( const QString &layerId, const QDomElement &legendElement );
    //! Deletes \a node and has the project forget its layer.
    void removeMissingLayer( SkrLegendMissingLayer *node );
    /**
     * Puts \a node in the place of the node of its layer that had not loaded, with the
     * visibility that node's element records; false when there is no such node.
     */
    bool replaceMissingLayer( SkrLegendLayer *node );
    //! Gives every layer of \a group \a crs.
    void setGroupCRS( SkrLegendGroup *group, const SkrCoordinateReferenceSystem &crs );
    //! Whether \a item is a layer or group node.
    static bool isLayerOrGroup( QTreeWidgetItem *item );
    //! The extent of \a layer in the canvas's CRS (when the canvas reprojects).
    SkrRectangle layerOutputExtent( SkrMapLayer *layer );
    //! Embeds the group element \a groupElement of the project file \a projectFilePath.
    SkrLegendGroup *embedGroupElement( const QDomElement &groupElement, const QString &projectFilePath,
                                       const QStringList &identifyDisabled, QTreeWidgetItem *parent );

    bool mLeftButtonDown = false;
    QStringList mOrderBeforeDrag;
    //! The nodes lifted by the drag in progress (a drag is in progress while not empty).
    QList<QPointer<SkrLegendItem> > mDraggedItems;
    //! The node pressed on; during a drag the node the drop position refers to.
    QPointer<SkrLegendItem> mDropReference;
    DropPosition mDropPosition = DropBefore;
    QPointer<SkrMapCanvas> mMapCanvas;
    bool mPropagatingChecks = false;
    bool mAutoDrawingOrder = true;
    QWidget *mDropLine = nullptr;
};

#endif // SKRLEGEND_H
