/*
 * Forwards a plugin's calls to the layer tree and sends the tree's change signals on as signals of
 * the interface. The tree is held through a QPointer, which becomes null when the tree is
 * destroyed, so the methods test it, directly or through topLevelIndex(), before using it. From
 * then on calls do nothing or answer with an empty list, false or -1.
 */
#include "skrapplegendinterface.h"

#include "skrlegend.h"
#include "skrlegendgroup.h"
#include "skrmaplayer.h"

SkrAppLegendInterface::SkrAppLegendInterface( SkrLegend *legend )
  : mLegend( legend )
{
  if ( !legend )
    return;
  connect( legend, &SkrLegend::itemAdded, this, &SkrLegendInterface::itemAdded );
  // Slots run in the order of connection, so a moved group is announced by groupIndexChanged()
  // first and by groupRelationsChanged() after it.
  connect( legend, &SkrLegend::itemMoved, this, &SkrAppLegendInterface::updateIndex );
  connect( legend, &SkrLegend::itemMoved, this, &SkrLegendInterface::groupRelationsChanged );
  connect( legend, &SkrLegend::itemMovedGroup, this, &SkrLegendInterface::groupRelationsChanged );
  connect( legend, &SkrLegend::itemRemoved, this, &SkrLegendInterface::itemRemoved );
}

SkrAppLegendInterface::~SkrAppLegendInterface() = default;

QModelIndex SkrAppLegendInterface::topLevelIndex( int groupIndex ) const
{
  // With three top-level nodes, 0 to 2 pass and -1 or 3 give an invalid index. A valid result also
  // tells the callers that mLegend is not null, so they use it without a second test.
  if ( !mLegend || groupIndex < 0 || groupIndex >= mLegend->topLevelItemCount() )
    return QModelIndex();
  return mLegend->model()->index( groupIndex, 0 );
}

QStringList SkrAppLegendInterface::groupNames()
{
  return mLegend ? mLegend->allGroupNames() : QStringList();
}

QList< QPair< QString, QList<QString> > > SkrAppLegendInterface::groupLayerMembership()
{
  if ( !mLegend )
    return QList< QPair< QString, QList<QString> > >();
  return mLegend->groupMembership();
}

QList<SkrMapLayer *> SkrAppLegendInterface::mapLayers()
{
  return mLegend ? mLegend->orderedMapLayers() : QList<SkrMapLayer *>();
}

bool SkrAppLegendInterface::hasGroupAt( int groupIndex )
{
  const QModelIndex index = topLevelIndex( groupIndex );
  return index.isValid() && mLegend->indexIsGroup( index );
}

bool SkrAppLegendInterface::isGroupExpandedAt( int groupIndex )
{
  const QModelIndex index = topLevelIndex( groupIndex );
  return index.isValid() && mLegend->isExpanded( index );
}

bool SkrAppLegendInterface::isGroupVisibleAt( int groupIndex )
{
  // hasGroupAt() has to come first, as it makes sure that there is an item to ask. A partially
  // checked group counts as not visible.
  return hasGroupAt( groupIndex ) && mLegend->topLevelItem( groupIndex )->checkState( 0 ) == Qt::Checked;
}

bool SkrAppLegendInterface::isLayerChecked( SkrMapLayer *ml )
{
  return mLegend && mLegend->checkStateOfLayer( ml ) == Qt::Checked;
}

int SkrAppLegendInterface::addGroup( QString name, bool expand, int parentIndex )
{
  if ( !mLegend )
    return -1;
  return mLegend->addGroup( name, expand, parentIndex );
}

int SkrAppLegendInterface::addGroup( QString name, bool expand, QTreeWidgetItem *parent )
{
  if ( !mLegend )
    return -1;
  return mLegend->addGroup( name, expand, parent );
}

void SkrAppLegendInterface::removeGroup( int groupIndex )
{
  if ( mLegend )
    mLegend->removeGroup( groupIndex );
}

void SkrAppLegendInterface::moveLayer( SkrMapLayer *ml, int groupIndex )
{
  if ( mLegend )
    mLegend->moveLayer( ml, groupIndex );
}

void SkrAppLegendInterface::updateIndex( QModelIndex oldIndex, QModelIndex newIndex )
{
  // A group moved from row 0 to row 2 gives groupIndexChanged( 0, 2 ); a moved layer gives no
  // signal here.
  if ( mLegend && mLegend->indexIsGroup( newIndex ) )
    emit groupIndexChanged( oldIndex.row(), newIndex.row() );
}

void SkrAppLegendInterface::setGroupExpanded( int groupIndex, bool expand )
{
  const QModelIndex index = topLevelIndex( groupIndex );
  if ( index.isValid() )
    mLegend->setExpanded( index, expand );
}

void SkrAppLegendInterface::setGroupVisible( int groupIndex, bool visible )
{
  if ( hasGroupAt( groupIndex ) )
    mLegend->topLevelItem( groupIndex )->setCheckState( 0, visible ? Qt::Checked : Qt::Unchecked );
}

void SkrAppLegendInterface::setLayerVisible( SkrMapLayer *ml, bool visible )
{
  if ( mLegend )
    mLegend->setLayerVisible( ml, visible );
}

void SkrAppLegendInterface::refreshLayerSymbology( SkrMapLayer *ml )
{
  // The id is read from the layer, so null must be stopped here; the other methods pass the
  // pointer on to the tree.
  if ( mLegend && ml )
    mLegend->refreshLayerSymbology( ml->id(), true );
}
