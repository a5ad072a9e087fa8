/*
 * Stores a titled legend group as a GroupItem element: the title goes into its text attribute,
 * while the inherited child helpers save and restore the nested entries.
 */
#include "skrcomposergroupitem.h"

#include <QDomDocument>
#include <QDomElement>

SkrComposerGroupItem::SkrComposerGroupItem() = default;

SkrComposerGroupItem::SkrComposerGroupItem( const QString &text )
  : SkrComposerLegendItem( text )
{
}

SkrComposerGroupItem::~SkrComposerGroupItem() = default;

QStandardItem *SkrComposerGroupItem::clone() const
{
  // Only the title is passed on, so the copy starts without child rows.
  return new SkrComposerGroupItem( text() );
}

void SkrComposerGroupItem::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  QDomElement groupElem = doc.createElement( QStringLiteral( "GroupItem" ) );
  groupElem.setAttribute( QStringLiteral( "text" ), text() );
  writeXMLChildren( groupElem, doc );
  elem.appendChild( groupElem );
}

void SkrComposerGroupItem::readXML( const QDomElement &itemElem, bool xServerAvailable )
{
  // A null element leaves title and children untouched.
  if ( itemElem.isNull() )
    return;
  setText( itemElem.attribute( QStringLiteral( "text" ) ) );
  readXMLChildren( itemElem, xServerAvailable );
}
