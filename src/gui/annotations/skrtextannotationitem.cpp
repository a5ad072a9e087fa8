#include "skrtextannotationitem.h"
#include "skrrichtext.h"
#include "skrsourceaccess.h"

#include <QAbstractTextDocumentLayout>
#include <QDomDocument>
#include <QDomElement>
#include <QFont>
#include <QFontInfo>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

namespace
{
  //! Space between the frame's border and the text, pixels.
  const double TEXT_ANNOTATION_MARGIN = 2.0;

  /**
   * The family the generic name \a family ("Sans Serif", the toolkit's default, "serif",
   * "monospace"...) stands for here; empty for a family of its own.
   */
  QString familyOfGenericName( const QString &family )
  {
    static const QHash<QString, QFont::StyleHint> sGeneric
    {
      { QStringLiteral( "sans serif" ), QFont::SansSerif }, { QStringLiteral( "sans-serif" ), QFont::SansSerif },
      { QStringLiteral( "sans" ), QFont::SansSerif }, { QStringLiteral( "serif" ), QFont::Serif },
      { QStringLiteral( "monospace" ), QFont::Monospace }, { QStringLiteral( "mono" ), QFont::Monospace },
    };
    const auto it = sGeneric.constFind( family.trimmed().toLower() );
    if ( it == sGeneric.constEnd() )
      return QString();
    QFont font( family );
    font.setStyleHint( it.value() );
    return QFontInfo( font ).family();
  }

  /**
   * Names in \a document the families its default font and text are drawn in: the family
   * \a familyOf gives for each name it holds (unchanged where that is empty).
   */
  void renameFamilies( QTextDocument &document, const std::function<QString( const QFont & )> &familyOf )
  {
    const QString defaultFamily = familyOf( document.defaultFont() );
    if ( !defaultFamily.isEmpty() && defaultFamily != document.defaultFont().family() )
    {
      QFont font = document.defaultFont();
      font.setFamily( defaultFamily );
      document.setDefaultFont( font );
    }
    // the runs first, then their new names: a change joins and splits the fragments
    struct Run
    {
      int position;
      int length;
      QString family;
    };
    QList<Run> runs;
    for ( QTextBlock block = document.begin(); block.isValid(); block = block.next() )
    {
      for ( QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it )
      {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if ( !format.hasProperty( QTextFormat::FontFamily ) )
          continue;
        const QString family = familyOf( format.font() );
        if ( !family.isEmpty() && family != format.fontFamily() )
          runs << Run { fragment.position(), fragment.length(), family };
      }
    }
    for ( const Run &run : qAsConst( runs ) )
    {
      QTextCursor cursor( &document );
      cursor.setPosition( run.position );
      cursor.setPosition( run.position + run.length, QTextCursor::KeepAnchor );
      QTextCharFormat renamed;
      renamed.setFontFamily( run.family );
      cursor.mergeCharFormat( renamed );
    }
  }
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
  {
    // the families the text is drawn in, not the names that stand for them here ("Sans
    // Serif", the toolkit's default, which another system reads as it pleases)
    std::unique_ptr<QTextDocument> written( mDocument->clone() );
    renameFamilies( *written, []( const QFont & font ) { return QFontInfo( font ).family(); } );
    annotationElem.setAttribute( QStringLiteral( "document" ), written->toHtml() );
  }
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
  // a generic name some files keep ("Sans Serif") is the family it stands for here
  renameFamilies( text, []( const QFont & font ) { return familyOfGenericName( font.family() ); } );
  setDocument( &text );
  _readXML( doc, itemElem.firstChildElement( QStringLiteral( "AnnotationItem" ) ) );
}
