#ifndef SKRLEGENDINTERFACE_H
#define SKRLEGENDINTERFACE_H

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include "skerry_gui_export.h"

class QTreeWidgetItem;
class SkrMapLayer;

/**
 * The layer tree as plugins see it: questions about groups and layers, creating,
 * removing, expanding and checking groups, moving and checking layers. The application
 * implements it over its layer tree.
 *
 * A group index is the row of a top-level node of the tree (top-level layers count as
 * rows too); nested groups cannot be addressed by index. Operations given an index that
 * is not a top-level group do nothing (or answer false).
 *
 * The queries are invokable, so that plugins that reach the object only through its
 * meta-object (Python plugins) can call them as they call the slots.
 *
 * The order of the virtual functions is part of the plugin binary interface.
 */
class SKERRY_GUI_EXPORT SkrLegendInterface : public QObject
{
    Q_OBJECT

  public:
    SkrLegendInterface();
    ~SkrLegendInterface() override;

    //! Names of all groups, nested ones included, depth first.
    Q_INVOKABLE virtual QStringList groupNames() = 0;

    /**
     * Group membership, breadth first: (empty name, [layer id]) for each top-level
     * layer, (group name, [member layer ids and sub-group names]) for each group.
     */
    Q_INVOKABLE virtual QList< QPair< QString, QList<QString> > > groupLayerMembership() = 0;

    //! Map layers of all layer nodes, in drawing order.
    Q_INVOKABLE virtual QList<SkrMapLayer *> mapLayers() = 0;

    //! Whether the top-level row \a groupIndex is a group.
    Q_INVOKABLE virtual bool hasGroupAt( int groupIndex ) = 0;
    //! Whether the top-level row \a groupIndex is shown expanded.
    Q_INVOKABLE virtual bool isGroupExpandedAt( int groupIndex ) = 0;
    //! Whether the top-level row \a groupIndex is a group and fully checked.
    Q_INVOKABLE virtual bool isGroupVisibleAt( int groupIndex ) = 0;
    //! Whether the layer's node is checked (false without a node).
    Q_INVOKABLE virtual bool isLayerChecked( SkrMapLayer *ml ) = 0;

  signals:
    //! A node was added at \a index.
    void itemAdded( QModelIndex index );
    //! A node was removed.
    void itemRemoved();
    //! Nodes moved between or within groups.
    void groupRelationsChanged();
    //! A group moved from top-level row \a oldIndex to \a newIndex.
    void groupIndexChanged( int oldIndex, int newIndex );

  public slots:
    //! Adds a group under the top-level group \a parentIndex (top level when that is no group); returns its row.
    virtual int addGroup( QString name, bool expand, int parentIndex ) = 0;
    //! Adds a group under \a parent (top level, next to the current node, without one); returns its row.
    virtual int addGroup( QString name, bool expand = true, QTreeWidgetItem *parent = nullptr ) = 0;
    //! Removes the top-level group \a groupIndex with its layers.
    virtual void removeGroup( int groupIndex ) = 0;
    //! Makes the layer the first member of the top-level group \a groupIndex.
    virtual void moveLayer( SkrMapLayer *ml, int groupIndex ) = 0;
    virtual void setGroupExpanded( int groupIndex, bool expand ) = 0;
    virtual void setGroupVisible( int groupIndex, bool visible ) = 0;
    virtual void setLayerVisible( SkrMapLayer *ml, bool visible ) = 0;
    //! Rebuilds the symbology entries of the layer's node.
    virtual void refreshLayerSymbology( SkrMapLayer *ml ) = 0;
};

#endif
