/*
 * Gives the entries of a composer legend their shared tree and XML handling. An element's tag
 * decides which subclass is created, and the new entry then fills itself through its own
 * readXML(). The child helpers write the rows of column 0 and append one row per recognised
 * element, so a subclass can save and restore the tree beneath it.
 */
#include "skrcomposerlegenditem.h"

#include <QDomDocument>
#include <QDomElement>

#include "skrcomposergroupitem.h"
#include "skrcomposerlayeritem.h"
#include "skrcomposerrastersymbolitem.h"
#include "skrcomposersymbolitem.h"
#include "skrcomposersymbolv2item.h"
#include "skrdeletionwatch.h"

SkrComposerLegendItem::SkrComposerLegendItem() = default;

SkrComposerLegendItem::SkrComposerLegendItem( const QString &text )
  : QStandardItem( text )
{
}

SkrComposerLegendItem::SkrComposerLegendItem( const QIcon &icon, const QString &text )
  : QStandardItem( icon, text )
{
}

SkrComposerLegendItem::~SkrComposerLegendItem()
{
  // The subclass part is already destroyed here, so the pointer passed on identifies the entry but
  // no longer leads to a complete one.
  SkrDeletionWatch::deleted( SkrDeletionWatch::LegendItem, static_cast<QStandardItem *>( this ) );
}

SkrComposerLegendItem *SkrComposerLegendItem::createFromXML( const QDomElement &itemElem, bool xServerAvailable )
{
  const QString tag = itemElem.tagName();
  SkrComposerLegendItem *item = nullptr;
  if ( tag == QLatin1String( "GroupItem" ) )
    item = new SkrComposerGroupItem();
  else if ( tag == QLatin1String( "LayerItem" ) )
    item = new SkrComposerLayerItem();
  else if ( tag == QLatin1String( "SymbologyItem" ) )
    item = new SkrComposerSymbolItem();
  else if ( tag == QLatin1String( "SymbologyV2Item" ) )
    item = new SkrComposerSymbolV2Item();
  else if ( tag == QLatin1String( "RasterSymbolItem" ) )
    item = new SkrComposerRasterSymbolItem();
  // An unknown tag leaves item null, and callers must check for that. A created item has no parent
  // yet, so it belongs to the caller.
  if ( item )
    item->readXML( itemElem, xServerAvailable );
  return item;
}

QString SkrComposerLegendItem::parentLayerId() const
{
  // The search starts at the entry itself, so a layer entry returns its own id; parent() is null
  // for a top-level item, which ends the loop.
  for ( const QStandardItem *item = this; item; item = item->parent() )
  {
    if ( item->type() == LayerItem )
      return static_cast<const SkrComposerLayerItem *>( item )->layerID();
  }
  return QString();
}

void SkrComposerLegendItem::writeXMLChildren( QDomElement &elem, QDomDocument &doc ) const
{
  for ( int i = 0; i < rowCount(); ++i )
  {
    const SkrComposerLegendItem *entry = dynamic_cast<const SkrComposerLegendItem *>( child( i, 0 ) );
    if ( entry )
      entry->writeXML( elem, doc );
  }
}

void SkrComposerLegendItem::readXMLChildren( const QDomElement &elem, bool xServerAvailable )
{
  for ( QDomElement childElem = elem.firstChildElement(); !childElem.isNull(); childElem = childElem.nextSiblingElement() )
  {
    SkrComposerLegendItem *entry = nullptr;
    // children are read in their parent's context, so symbol entries find their layer
    const QString tag = childElem.tagName();
    if ( tag == QLatin1String( "GroupItem" ) )
      entry = new SkrComposerGroupItem();
    else if ( tag == QLatin1String( "LayerItem" ) )
      entry = new SkrComposerLayerItem();
    else if ( tag == QLatin1String( "SymbologyItem" ) )
      entry = new SkrComposerSymbolItem();
    else if ( tag == QLatin1String( "SymbologyV2Item" ) )
      entry = new SkrComposerSymbolV2Item();
    else if ( tag == QLatin1String( "RasterSymbolItem" ) )
      entry = new SkrComposerRasterSymbolItem();
    // An unknown element is skipped without ending the loop, so the siblings after it are still
    // read.
    if ( !entry )
      continue;
    // The parent owns the entry from here on, and the row stays whatever readXML() finds in the
    // element.
    appendRow( entry );
    entry->readXML( childElem, xServerAvailable );
  }
}
