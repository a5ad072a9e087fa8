/*
 * Implements a legend entry made of a text, a layer id and a colour, which writeXML() and
 * readXML() carry through XML. The icon is not written; it is rebuilt from the colour on reading.
 */
#include "skrcomposerrastersymbolitem.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPixmap>

#include "skrsymbollayerv2utils.h"

SkrComposerRasterSymbolItem::SkrComposerRasterSymbolItem() = default;

SkrComposerRasterSymbolItem::SkrComposerRasterSymbolItem( const QString &text )
  : SkrComposerLegendItem( text )
{
}

SkrComposerRasterSymbolItem::SkrComposerRasterSymbolItem( const QIcon &icon, const QString &text )
  : SkrComposerLegendItem( icon, text )
{
}

SkrComposerRasterSymbolItem::~SkrComposerRasterSymbolItem() = default;

QStandardItem *SkrComposerRasterSymbolItem::clone() const
{
  // The constructor takes only icon and text, so the layer id and colour must be carried over
  // separately.
  SkrComposerRasterSymbolItem *copy = new SkrComposerRasterSymbolItem( icon(), text() );
  copy->setLayerID( mLayerID );
  copy->setColor( mColor );
  return copy;
}

void SkrComposerRasterSymbolItem::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  QDomElement rasterElem = doc.createElement( QStringLiteral( "RasterSymbolItem" ) );
  rasterElem.setAttribute( QStringLiteral( "text" ), text() );
  rasterElem.setAttribute( QStringLiteral( "layerId" ), mLayerID );
  // An invalid colour is stored as a missing attribute, which readXML() turns back into an invalid
  // colour.
  if ( mColor.isValid() )
    rasterElem.setAttribute( QStringLiteral( "color" ), SkrSymbolLayerV2Utils::encodeColor( mColor ) );
  elem.appendChild( rasterElem );
}

void SkrComposerRasterSymbolItem::readXML( const QDomElement &itemElem, bool xServerAvailable )
{
  Q_UNUSED( xServerAvailable )
  if ( itemElem.isNull() )
    return;
  setText( itemElem.attribute( QStringLiteral( "text" ) ) );
  setLayerID( itemElem.attribute( QStringLiteral( "layerId" ) ) );
  // A missing attribute resets the colour, so no earlier value survives.
  mColor = itemElem.hasAttribute( QStringLiteral( "color" ) ) ? SkrSymbolLayerV2Utils::decodeColor( itemElem.attribute( QStringLiteral( "color" ) ) ) : QColor();
  // Without a valid colour the item keeps whatever icon it already had.
  if ( mColor.isValid() )
  {
    QPixmap swatch( 30, 30 );
    swatch.fill( mColor );
    setIcon( QIcon( swatch ) );
  }
}
