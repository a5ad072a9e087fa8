/*
 * Holds a legend entry's text and an owned symbol of the newer symbology, and converts both to and
 * from XML. A replaced or abandoned symbol is released through SkrBusyObjects rather than deleted
 * on the spot, because a paint in progress may still be using it.
 */
#include "skrcomposersymbolv2item.h"

#include <QDomDocument>
#include <QDomElement>

#include "skrbusyobjects.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2.h"

SkrComposerSymbolV2Item::SkrComposerSymbolV2Item() = default;

SkrComposerSymbolV2Item::SkrComposerSymbolV2Item( const QString &text )
  : SkrComposerLegendItem( text )
{
}

SkrComposerSymbolV2Item::SkrComposerSymbolV2Item( const QIcon &icon, const QString &text )
  : SkrComposerLegendItem( icon, text )
{
}

SkrComposerSymbolV2Item::~SkrComposerSymbolV2Item()
{
  // a legend's paint may be drawing it (and its drawing removed the entry)
  SkrBusyObjects::deleteWhenIdle( mSymbolV2 );
}

void SkrComposerSymbolV2Item::setSymbolV2( SkrSymbolV2 *s )
{
  // Without this check the symbol would be released while the item goes on pointing to it.
  if ( s == mSymbolV2 )
    return;
  SkrBusyObjects::deleteWhenIdle( mSymbolV2 );
  mSymbolV2 = s;
}

QStandardItem *SkrComposerSymbolV2Item::clone() const
{
  SkrComposerSymbolV2Item *copy = new SkrComposerSymbolV2Item( icon(), text() );
  // The copy gets its own symbol, since each item releases the one it holds.
  if ( mSymbolV2 )
    copy->setSymbolV2( mSymbolV2->clone() );
  return copy;
}

void SkrComposerSymbolV2Item::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  QDomElement symbolItemElem = doc.createElement( QStringLiteral( "SymbologyV2Item" ) );
  symbolItemElem.setAttribute( QStringLiteral( "text" ), text() );
  // Only the text and symbol are written, not the icon, which readXML() makes again from the
  // symbol.
  if ( mSymbolV2 )
    symbolItemElem.appendChild( SkrSymbolLayerV2Utils::saveSymbol( QStringLiteral( "legendSymbol" ), mSymbolV2, doc ) );
  elem.appendChild( symbolItemElem );
}

void SkrComposerSymbolV2Item::readXML( const QDomElement &itemElem, bool xServerAvailable )
{
  Q_UNUSED( xServerAvailable )
  if ( itemElem.isNull() )
    return;
  setText( itemElem.attribute( QStringLiteral( "text" ) ) );
  QDomElement symbolElem = itemElem.firstChildElement( QStringLiteral( "symbol" ) );
  if ( symbolElem.isNull() )
    return;
  SkrSymbolV2 *symbol = SkrSymbolLayerV2Utils::loadSymbol( symbolElem );
  // If loading yields nothing, the former symbol and icon both stay, though the text is already
  // the new one.
  if ( symbol )
  {
    setSymbolV2( symbol );
    // The item owns the symbol by now, but the local pointer still refers to it and can be used
    // for the preview.
    setIcon( SkrSymbolLayerV2Utils::symbolPreviewIcon( symbol, QSize( 30, 30 ) ) );
  }
}
