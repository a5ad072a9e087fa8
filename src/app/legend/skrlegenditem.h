#ifndef SKRLEGENDITEM_H
#define SKRLEGENDITEM_H

#include <QObject>
#include <QString>
#include <QTreeWidgetItem>

class QTreeWidget;
class SkrLegend;

/**
 * Base of every row of the layer tree (SkrLegend).
 *
 * A node is a tree-widget item (it owns its child rows, its text, icon, font, check box
 * and flags) and an object of the Qt object model (the layer node receives the signals
 * of its map layer through it; QPointer can watch any node). Nodes are told apart by
 * their kind code (legendItemKind()) or their class, never by the item type, which is
 * always QTreeWidgetItem::Type.
 *
 * Which kind of node may become the child of which other kind is decided by the nodes:
 * insertChildItem() refuses everything here, groups accept groups and layers.
 */
class SkrLegendItem : public QTreeWidgetItem, public QObject
{
  public:
    //! Kind codes of the nodes; stored in project files and tested by the tree.
    enum Kind
    {
      KindGroup = 0,
      KindLayer = 1,
      KindPropertyGroup = 2,
      KindPropertyItem = 3,
      KindSymbologyGroup = 4,
      KindSymbologyItem = 5,
      KindVectorSymbologyItem = 6,
      KindMissingLayer = 7 //!< a layer of the project that did not load (SkrLegendMissingLayer)
    };

    //! A node named \a name, appended as the last child of \a parent.
    SkrLegendItem( QTreeWidgetItem *parent, const QString &name );
    //! A node named \a name, appended as the last top-level row of \a parent.
    SkrLegendItem( QTreeWidget *parent, const QString &name );
    //! A detached node.
    SkrLegendItem();
    ~SkrLegendItem() override;

    //! The parent row (not the object-model parent, which nodes never have).
    using QTreeWidgetItem::parent;

    //! The node's kind code.
    virtual Kind legendItemKind() const;

    /**
     * Asks the node to take \a item as a child. The base refuses: nothing is inserted
     * and the result is false.
     */
    virtual bool insertChildItem( SkrLegendItem *item );

    //! Called on the new parent after \a item was moved under it.
    virtual void noteChildAdded( SkrLegendItem *item );
    //! Called on the former parent after \a item was moved away from it.
    virtual void noteChildRemoved( SkrLegendItem *item );

    /**
     * Records the expanded and hidden state of the node and of its whole subtree as the
     * tree widget shows them. The node must be in a tree widget.
     */
    void saveViewState();
    //! Gives the node and its subtree the states recorded by saveViewState().
    void restoreViewState();

    //! The node one row below under the same parent, or null. The node must be held by a SkrLegend.
    SkrLegendItem *nextSiblingNode();

    //! The layer tree holding the node; null when detached or held by another tree widget.
    SkrLegend *ownerLegend() const;

  protected:
    //! Set by each concrete class's constructor.
    Kind mKind = KindGroup;

  private:
    bool mSavedExpanded = false;
    bool mSavedHidden = false;
};

#endif // SKRLEGENDITEM_H
