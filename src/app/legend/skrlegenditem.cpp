/*
 * Gives the tree's rows their shared behaviour: defaults that refuse children and ignore child
 * notices, and a recursive save and restore of view state held in each row. Sibling lookup is
 * passed on to the owning tree.
 */
#include "skrlegenditem.h"

#include "skrlegend.h"

SkrLegendItem::SkrLegendItem( QTreeWidgetItem *parent, const QString &name )
  : QTreeWidgetItem( parent, QTreeWidgetItem::Type )
{
  setText( 0, name );
}

SkrLegendItem::SkrLegendItem( QTreeWidget *parent, const QString &name )
  : QTreeWidgetItem( parent, QTreeWidgetItem::Type )
{
  setText( 0, name );
}

SkrLegendItem::SkrLegendItem()
  : QTreeWidgetItem( QTreeWidgetItem::Type )
{
}

SkrLegendItem::~SkrLegendItem() = default;

SkrLegendItem::Kind SkrLegendItem::legendItemKind() const
{
  return mKind;
}

bool SkrLegendItem::insertChildItem( SkrLegendItem *item )
{
  Q_UNUSED( item )
  return false;
}

void SkrLegendItem::noteChildAdded( SkrLegendItem *item )
{
  Q_UNUSED( item )
}

void SkrLegendItem::noteChildRemoved( SkrLegendItem *item )
{
  Q_UNUSED( item )
}

// The view, not the item, holds expansion and hiding, so both are lost when a row is taken out;
// save before detaching.
void SkrLegendItem::saveViewState()
{
  mSavedExpanded = isExpanded();
  mSavedHidden = isHidden();
  for ( int i = 0; i < childCount(); ++i )
  {
    if ( SkrLegendItem *child = dynamic_cast<SkrLegendItem *>( this->child( i ) ) )
      child->saveViewState();
  }
}

// Call this once the subtree is back in a tree, as both setters do nothing without one. A row that
// was never saved ends up collapsed and visible.
void SkrLegendItem::restoreViewState()
{
  setExpanded( mSavedExpanded );
  setHidden( mSavedHidden );
  for ( int i = 0; i < childCount(); ++i )
  {
    if ( SkrLegendItem *child = dynamic_cast<SkrLegendItem *>( this->child( i ) ) )
      child->restoreViewState();
  }
}

SkrLegendItem *SkrLegendItem::nextSiblingNode()
{
  SkrLegend *legend = ownerLegend();
  if ( !legend )
    return nullptr;
  return legend->siblingAfter( this );
}

SkrLegend *SkrLegendItem::ownerLegend() const
{
  return qobject_cast<SkrLegend *>( treeWidget() );
}
