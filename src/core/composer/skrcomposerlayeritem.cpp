/*
 * A legend entry that stands for one map layer, tied to it by a layer id kept beside the shown
 * text. Writing nests the child entries inside the LayerItem element; reading restores text and id
 * first, then the children.
 */
#include "skrcomposerlayeritem.h"

#include <QDomDocument>
#include <QDomElement>

SkrComposerLayerItem::SkrComposerLayerItem() = default;

SkrComposerLayerItem::SkrComposerLayerItem( const QString &text )
  : SkrComposerLegendItem( text )
{
}

SkrComposerLayerItem::~SkrComposerLayerItem() = default;

QStandardItem *SkrComposerLayerItem::clone() const
{
  // The copy carries the text and the layer id; child entries are not copied here.
  SkrComposerLayerItem *copy = new SkrComposerLayerItem( text() );
  copy->setLayerID( mLayerID );
  return copy;
}

void SkrComposerLayerItem::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  QDomElement layerElem = doc.createElement( QStringLiteral( "LayerItem" ) );
  layerElem.setAttribute( QStringLiteral( "layerId" ), mLayerID );
  layerElem.setAttribute( QStringLiteral( "text" ), text() );
  writeXMLChildren( layerElem, doc );
  elem.appendChild( layerElem );
}

void SkrComposerLayerItem::readXML( const QDomElement &itemElem, bool xServerAvailable )
{
  if ( itemElem.isNull() )
    return;
  setText( itemElem.attribute( QStringLiteral( "text" ) ) );
  setLayerID( itemElem.attribute( QStringLiteral( "layerId" ) ) );
  readXMLChildren( itemElem, xServerAvailable );
}
