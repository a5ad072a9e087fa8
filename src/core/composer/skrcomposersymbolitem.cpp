/*
 * Holds a legend entry's text together with a symbol that the item owns, and converts both to and
 * from XML. The parent layer's id is used to look up the vector layer that supplies context when
 * the symbol is written or read.
 */
#include "skrcomposersymbolitem.h"

#include <QDomDocument>
#include <QDomElement>

#include "skrmaplayerregistry.h"
#include "skrsymbol.h"
#include "skrvectorlayer.h"

SkrComposerSymbolItem::SkrComposerSymbolItem() = default;

SkrComposerSymbolItem::SkrComposerSymbolItem( const QString &text )
  : SkrComposerLegendItem( text )
{
}

SkrComposerSymbolItem::SkrComposerSymbolItem( const QIcon &icon, const QString &text )
  : SkrComposerLegendItem( icon, text )
{
}

SkrComposerSymbolItem::~SkrComposerSymbolItem()
{
  delete mSymbol;
}

void SkrComposerSymbolItem::setSymbol( SkrSymbol *s )
{
  // Setting the symbol already held must do nothing; otherwise it would be deleted and then kept
  // as a dangling pointer.
  if ( s == mSymbol )
    return;
  delete mSymbol;
  mSymbol = s;
}

QStandardItem *SkrComposerSymbolItem::clone() const
{
  SkrComposerSymbolItem *copy = new SkrComposerSymbolItem( icon(), text() );
  // Each item deletes its symbol, so the clone needs a copy of its own; sharing the pointer would
  // delete it twice.
  if ( mSymbol )
    copy->setSymbol( new SkrSymbol( *mSymbol ) );
  return copy;
}

void SkrComposerSymbolItem::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  QDomElement symbolItemElem = doc.createElement( QStringLiteral( "SymbologyItem" ) );
  symbolItemElem.setAttribute( QStringLiteral( "text" ), text() );
  if ( mSymbol )
  {
    // The cast gives null when the layer is not a vector layer.
    const SkrVectorLayer *layer = qobject_cast<const SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( parentLayerId() ) );
    mSymbol->writeXML( symbolItemElem, doc, layer );
  }
  elem.appendChild( symbolItemElem );
}

void SkrComposerSymbolItem::readXML( const QDomElement &itemElem, bool xServerAvailable )
{
  Q_UNUSED( xServerAvailable )
  if ( itemElem.isNull() )
    return;
  setText( itemElem.attribute( QStringLiteral( "text" ) ) );
  QDomNode symbolNode = itemElem.firstChildElement( QStringLiteral( "symbol" ) );
  // The text has been replaced by now, but the symbol held before stays.
  if ( symbolNode.isNull() )
    return;
  const SkrVectorLayer *layer = qobject_cast<const SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( parentLayerId() ) );
  // Without a vector layer the symbol starts out as a polygon symbol. It is handed to setSymbol()
  // only if reading succeeds, so a failure leaves the present symbol untouched.
  SkrSymbol *symbol = new SkrSymbol( layer ? layer->geometryType() : Skerry::Polygon );
  if ( symbol->readXML( symbolNode, layer ) )
    setSymbol( symbol );
  else
    delete symbol;
}
