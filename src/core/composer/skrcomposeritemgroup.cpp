/*
 * Lets several items move as one while each stays an item of its own; the group keeps plain
 * pointers and does not delete its members. Membership is marked on the member too, by taking away
 * its selectable flag, and addItem() reads that flag to turn away items already grouped. A move
 * shifts the members first and then refits the group's rectangle around them. The destroyed()
 * signal of a member takes it out of the set.
 */
#include "skrcomposeritemgroup.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPainter>

#include "skrcomposition.h"

SkrComposerItemGroup::SkrComposerItemGroup( SkrComposition *c )
  : SkrComposerItem( c )
{
  setBrush( Qt::NoBrush );
  setFrame( false );
}

SkrComposerItemGroup::~SkrComposerItemGroup()
{
  // The flag has to be given back here, or the former members could neither be selected nor join
  // another group.
  for ( SkrComposerItem *item : qAsConst( mItems ) )
  {
    disconnect( item, &QObject::destroyed, this, &SkrComposerItemGroup::itemDestroyed );
    item->setFlag( QGraphicsItem::ItemIsSelectable, true );
  }
}

void SkrComposerItemGroup::addItem( SkrComposerItem *item )
{
  const Busy busy( this );
  if ( !item || item == this || mItems.contains( item ) || item->type() == ComposerPaper )
    return;
  // an item belongs to one group at a time
  if ( !( item->flags() & QGraphicsItem::ItemIsSelectable ) )
    return;
  mItems.insert( item );
  item->setSelected( false );
  item->setFlag( QGraphicsItem::ItemIsSelectable, false );
  connect( item, &QObject::destroyed, this, &SkrComposerItemGroup::itemDestroyed );
  updateBoundingRect();
  // the group lies over its members, so clicks reach it
  if ( mComposition && zValue() <= item->zValue() )
    mComposition->moveItemToTop( this );
}

void SkrComposerItemGroup::removeItems()
{
  const Busy busy( this );
  // the selection's receivers may change the group meanwhile
  const QSet<SkrComposerItem *> items = mItems;
  // Emptied before the loop, so a receiver that asks for items() meanwhile finds none.
  mItems.clear();
  for ( SkrComposerItem *item : items )
  {
    disconnect( item, &QObject::destroyed, this, &SkrComposerItemGroup::itemDestroyed );
    // The flag comes back before the selection, as QGraphicsItem does not select an item without
    // it.
    item->setFlag( QGraphicsItem::ItemIsSelectable, true );
    item->setSelected( true );
  }
  updateBoundingRect();
}

QVariant SkrComposerItemGroup::itemChange( GraphicsItemChange change, const QVariant &value )
{
  const Busy busy( this );
  if ( change == ItemSceneHasChanged )
  {
    // This change is reported after the fact, so scene() already gives the new scene. The members
    // stay in mItems while the group is out of the scene, and putting it back makes them
    // unselectable again.
    const bool inScene = scene() != nullptr;
    const QSet<SkrComposerItem *> items = mItems; // the selection's receivers may change the group
    for ( SkrComposerItem *item : items )
    {
      item->setFlag( QGraphicsItem::ItemIsSelectable, !inScene );
      if ( inScene )
        item->setSelected( false );
    }
  }
  return SkrComposerItem::itemChange( change, value );
}

void SkrComposerItemGroup::itemDestroyed()
{
  const Busy busy( this );
  // destroyed() is sent from the QObject destructor, when the item's own part is already gone. The
  // pointer serves only as a key, here and for receivers of childItemDeleted(), and must not be
  // dereferenced.
  SkrComposerItem *item = static_cast<SkrComposerItem *>( sender() );
  if ( mItems.remove( item ) )
    emit childItemDeleted( item );
}

void SkrComposerItemGroup::updateBoundingRect()
{
  QRectF bounds;
  // Members at (10, 10) sized 20 x 10 and at (40, 30) sized 10 x 10 give a rectangle at (10, 10)
  // sized 40 x 30.
  for ( SkrComposerItem *item : qAsConst( mItems ) )
    bounds |= QRectF( item->transform().dx(), item->transform().dy(), item->rect().width(), item->rect().height() );
  if ( bounds.isNull() )
    return;
  // The base version is called by name, because the group's own setSceneRect() would shift the
  // members and call this method again.
  SkrComposerItem::setSceneRect( bounds );
}

void SkrComposerItemGroup::setSceneRect( const QRectF &rectangle )
{
  const Busy busy( this ); // the members' receivers may remove members, or the group
  // Only the corner of the rectangle counts; its size is ignored. With the group at (10, 10) and a
  // rectangle at (15, 8), the shift is (5, -2), and a member at (12, 20) goes to (17, 18). A
  // member that is itself a group passes the shift on to its own members.
  const double dx = rectangle.x() - transform().dx();
  const double dy = rectangle.y() - transform().dy();
  const QSet<SkrComposerItem *> items = mItems; // as they were: the receivers may change the group
  for ( SkrComposerItem *item : items )
  {
    item->setSceneRect( QRectF( item->transform().dx() + dx, item->transform().dy() + dy, item->rect().width(), item->rect().height() ) );
  }
  SkrComposerItem::setSceneRect( QRectF( rectangle.x(), rectangle.y(), rect().width(), rect().height() ) );
  updateBoundingRect();
}

void SkrComposerItemGroup::paint( QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget )
{
  Q_UNUSED( option )
  Q_UNUSED( widget )
  if ( !painter || !isSelected() || !mComposition || mComposition->plotStyle() != SkrComposition::Preview )
    return;
  const Busy busy( this );
  painter->save();
  QPen dashed( QColor( 0, 0, 0 ) );
  dashed.setStyle( Qt::DashLine );
  // Width 0 makes a cosmetic pen, one pixel wide at whatever zoom.
  dashed.setWidthF( 0 );
  painter->setPen( dashed );
  painter->setBrush( Qt::NoBrush );
  painter->drawRect( QRectF( 0, 0, rect().width(), rect().height() ) );
  painter->restore();
  drawSelectionBoxes( painter );
}

bool SkrComposerItemGroup::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  if ( elem.isNull() )
    return false;
  QDomElement groupElem = doc.createElement( QStringLiteral( "ComposerItemGroup" ) );
  // members in stacking order, so the element does not depend on addresses
  QList<SkrComposerItem *> ordered;
  if ( mComposition )
  {
    // Undo compares states as text, so writing in the order of the set could make an unchanged
    // group look changed.
    for ( SkrComposerItem *item : mComposition->zOrderedItems() )
      if ( mItems.contains( item ) )
        ordered << item;
  }
  for ( SkrComposerItem *item : qAsConst( ordered ) )
  {
    QDomElement memberElem = doc.createElement( QStringLiteral( "ComposerItemGroupElement" ) );
    memberElem.setAttribute( QStringLiteral( "uuid" ), item->uuid() );
    groupElem.appendChild( memberElem );
  }
  elem.appendChild( groupElem );
  return _writeXML( groupElem, doc );
}

bool SkrComposerItemGroup::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const Busy busy( this );
  if ( itemElem.isNull() || itemElem.tagName() != QLatin1String( "ComposerItemGroup" ) )
    return false;
  // members present before (an undo) follow the group's move
  const QPointF oldPosition( transform().dx(), transform().dy() );
  const bool commonOk = _readXML( itemElem, doc );
  const QPointF delta = QPointF( transform().dx(), transform().dy() ) - oldPosition;
  if ( !delta.isNull() )
  {
    const QSet<SkrComposerItem *> items = mItems; // as they were: the receivers may change the group
    for ( SkrComposerItem *item : items )
      item->setSceneRect( QRectF( item->transform().dx() + delta.x(), item->transform().dy() + delta.y(), item->rect().width(), item->rect().height() ) );
  }
  if ( mComposition )
  {
    // The members have to be in the composition before the group is read, since an identifier that
    // finds no item is passed over.
    for ( const QString &uuid : memberUuidsFromXML( itemElem ) )
    {
      SkrComposerItem *member = mComposition->itemByUuid( uuid );
      if ( member && !mItems.contains( member ) )
        addItem( member );
    }
  }
  // The rectangle fitted to the members replaces the one read; a group without members keeps what
  // was read.
  updateBoundingRect();
  return commonOk;
}

QStringList SkrComposerItemGroup::memberUuidsFromXML( const QDomElement &groupElem )
{
  QStringList uuids;
  for ( QDomElement memberElem = groupElem.firstChildElement( QStringLiteral( "ComposerItemGroupElement" ) ); !memberElem.isNull();
        memberElem = memberElem.nextSiblingElement( QStringLiteral( "ComposerItemGroupElement" ) ) )
    uuids << memberElem.attribute( QStringLiteral( "uuid" ) );
  return uuids;
}
