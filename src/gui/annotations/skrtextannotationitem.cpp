#include "skrtextannotationitem.h"
#include "skrrichtext.h"
#include "skrsourceaccess.h"

#include <QAbstractTextDocumentLayout>
#include <QDomDocument>
#include <QDomElement>
#include <QPainter>
#include <QTextDocument>

namespace
{
  //! Space between the frame's border and the text, pixels.
  const double TEXT_ANNOTATION_MARGIN = 2.0;
}

SkrTextAnnotationItem::SkrTextAnnotationItem( SkrMapCanvas *canvas )
  : SkrAnnotationItem( canvas )
  , mDocument( new QTextDocument() )
{
}

SkrTextAnnotationItem::~SkrTextAnnotationItem() = default;

QTextDocument *SkrTextAnnotationItem::document() const
{
  if ( !mDocument )
    return nullptr;
  return mDocument->clone();
}

void SkrTextAnnotationItem::setDocument( const QTextDocument *doc )
{
  // the editor's document stays the editor's: only its text and formats are taken over
  mDocument.reset( doc ? doc->clone() : new QTextDocument() );
  update();
}

void SkrTextAnnotationItem::paint( QPainter *painter )
{
  if ( !painter )
    return;
  drawFrame( painter );
  if ( mDocument )
  {
    painter->save();
    const QRectF frame = frameRect();
    const QRectF textRect = frame.adjusted( TEXT_ANNOTATION_MARGIN, TEXT_ANNOTATION_MARGIN, -TEXT_ANNOTATION_MARGIN, -TEXT_ANNOTATION_MARGIN );
    painter->translate( textRect.topLeft() );
    const QRectF clip( QPointF( 0, 0 ), textRect.size() );
    mDocument->setTextWidth( std::max( 0.0, textRect.width() ) );
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    painter->setClipRect( clip );
    mDocument->documentLayout()->draw( painter, context );
    painter->restore();
  }
  drawMarkerSymbol( painter );
  drawSelectionBoxes( painter );
}

void SkrTextAnnotationItem::writeXML( QDomDocument &doc ) const
{
  QDomElement documentElem = doc.documentElement();
  if ( documentElem.isNull() )
    return;
  QDomElement annotationElem = doc.createElement( QStringLiteral( "TextAnnotationItem" ) );
  if ( mDocument )
    annotationElem.setAttribute( QStringLiteral( "document" ), mDocument->toHtml() );
  _writeXML( doc, annotationElem );
  documentElem.appendChild( annotationElem );
}

void SkrTextAnnotationItem::readXML( const QDomDocument &doc, const QDomElement &itemElem )
{
  if ( itemElem.isNull() )
    return;
  QTextDocument text;
  // its images are read now, from the place of whoever names them (the project read)
  SkrRichText::setHtml( text, itemElem.attribute( QStringLiteral( "document" ) ), SkrSourceAccess::picturePlace() );
  setDocument( &text );
  _readXML( doc, itemElem.firstChildElement( QStringLiteral( "AnnotationItem" ) ) );
}
