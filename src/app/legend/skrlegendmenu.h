#ifndef SKRLEGENDMENU_H
#define SKRLEGENDMENU_H

class QMenu;
class QTreeWidgetItem;
class SkrClipboard;
class SkrLegend;

/**
 * Builds the layer tree's context menu for the node under the pointer: the layer node's own
 * entries or the group entries, renaming, grouping, style copy and paste, then the entries
 * every menu has (new group, expand, collapse, drawing order).
 */
class SkrLegendMenu
{
  public:
    /**
     * A new menu (owned by the caller, parented to \a legend) for \a item (null: empty
     * space). \a clipboard tells whether a copied style can be pasted; may be null.
     */
    static QMenu *build( SkrLegend *legend, QTreeWidgetItem *item, SkrClipboard *clipboard );
};

#endif // SKRLEGENDMENU_H
