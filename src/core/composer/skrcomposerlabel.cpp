/*
 * Draws a box of text, either plain or as rich text, and can fit the box to it. paint() and
 * textSize() both start from displayText(), which fills in the date, and then let isMarkup()
 * choose the way, so that what is measured matches what is drawn. Layout is done in pixels
 * enlarged by FONT_WORKAROUND_SCALE and divided back to millimetres. The place from which images
 * in the markup are read is worked out anew whenever the text is replaced, in setText() and
 * readXML().
 */
#include "skrcomposerlabel.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>

#include <cmath>

#include "skrcomposition.h"
#include "skrrichtext.h"
#include "skrsourceaccess.h"

SkrComposerLabel::SkrComposerLabel( SkrComposition *composition )
  : SkrComposerItem( composition )
{
  mFont.setPointSizeF( 10 );
}

SkrComposerLabel::~SkrComposerLabel() = default;

void SkrComposerLabel::setText( const QString &text )
{
  // the images it names are read from the place of whoever names it now (the user, or the project read)
  mPicturePlace = SkrSourceAccess::picturePlace( text, mText, mPicturePlace );
  // Assigned after the call above, which needs the old text to compare with the new.
  mText = text;
  update();
}

void SkrComposerLabel::setFontColor( const QColor &c )
{
  mFontColor = c;
  update();
}

QString SkrComposerLabel::displayText() const
{
  QString shown = mText;
  const QDate today = QDate::currentDate();
  // The form with a format goes first: replacing the bare word before it would leave its
  // parentheses standing in the text. On 5 March, $CURRENT_DATE(dd.MM) becomes 05.03. The format
  // ends at the first closing parenthesis, so it cannot contain one.
  static const QRegularExpression dateWithFormat( QStringLiteral( "\\$CURRENT_DATE\\(([^)]*)\\)" ) );
  QRegularExpressionMatch match = dateWithFormat.match( shown );
  while ( match.hasMatch() )
  {
    shown.replace( match.capturedStart(), match.capturedLength(), today.toString( match.captured( 1 ) ) );
    match = dateWithFormat.match( shown, match.capturedStart() );
  }
  shown.replace( QLatin1String( "$CURRENT_DATE" ), today.toString() );
  return shown;
}

bool SkrComposerLabel::isMarkup( const QString &text ) const
{
  // Qt judges by the look of the text, so plain text that resembles a tag is laid out as HTML.
  return Qt::mightBeRichText( text );
}

void SkrComposerLabel::drawMarkup( QPainter *painter, const QRectF &rect, const QString &text ) const
{
  // laid out with the enlarged font and drawn through a painter scaled down alike
  QTextDocument document;
  document.setDefaultFont( scaledFontPixelSize( mFont ) );
  document.setDocumentMargin( 0 );
  QTextOption option;
  option.setAlignment( mHAlignment );
  option.setWrapMode( QTextOption::WrapAtWordBoundaryOrAnywhere );
  document.setDefaultTextOption( option );
  // The style sheet acts on HTML set after it, so it has to come before setHtml().
  document.setDefaultStyleSheet( QStringLiteral( "body { color: %1; }" ).arg( mFontColor.name() ) );
  SkrRichText::setHtml( document, QStringLiteral( "<body>%1</body>" ).arg( text ), mPicturePlace );
  // A rectangle 50 mm wide gives a text width of 500, and a document height of 120 comes back as
  // 12 mm below. The height is known only once this width has wrapped the lines.
  document.setTextWidth( rect.width() * FONT_WORKAROUND_SCALE );

  const double docHeight = document.size().height() / FONT_WORKAROUND_SCALE;
  double top = rect.top();
  // In a rectangle 20 high, text 12 high starts 4 lower when centred and 8 lower at the bottom.
  // Text 30 high gives -5 and -10, so it starts above the rectangle.
  if ( mVAlignment == Qt::AlignVCenter )
    top += ( rect.height() - docHeight ) / 2.0;
  else if ( mVAlignment == Qt::AlignBottom )
    top += rect.height() - docHeight;

  painter->save();
  painter->translate( rect.left(), top );
  painter->scale( 1.0 / FONT_WORKAROUND_SCALE, 1.0 / FONT_WORKAROUND_SCALE );
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor( QPalette::Text, mFontColor );
  document.documentLayout()->draw( painter, context );
  painter->restore();
}

void SkrComposerLabel::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  Q_UNUSED( itemStyle )
  Q_UNUSED( pWidget )
  if ( !painter )
    return;
  const Busy busy( this );

  drawBackground( painter );
  const double w = rect().width();
  const double h = rect().height();
  // A label of 50 x 20 with a margin of 1 leaves 48 x 18 for the text.
  const QRectF textRect( mMargin, mMargin, w - 2 * mMargin, h - 2 * mMargin );
  const QString shown = displayText();

  painter->save();
  // The clip is set before the turn, so it stays upright, and turned text that reaches past the
  // label's border is cut off there.
  painter->setClipRect( QRectF( 0, 0, w, h ) );
  if ( mRotation != 0.0 )
  {
    // Moving the origin to the centre, turning and moving back keeps the centre in place: in a
    // label of 40 x 20, the point (20, 10) does not move.
    painter->translate( w / 2.0, h / 2.0 );
    painter->rotate( mRotation );
    painter->translate( -w / 2.0, -h / 2.0 );
  }
  if ( isMarkup( shown ) )
  {
    drawMarkup( painter, textRect, shown );
  }
  else
  {
    painter->setPen( mFontColor );
    drawText( painter, textRect, shown, mFont, mHAlignment, mVAlignment );
  }
  // Ends both the turn and the clip, so the frame and handles are drawn upright and may reach past
  // the border.
  painter->restore();

  drawFrame( painter );
  drawSelectionBoxes( painter );
}

QSizeF SkrComposerLabel::textSize() const
{
  const QString shown = displayText();
  if ( isMarkup( shown ) )
  {
    // No text width is set, so the lines are not wrapped to the label's present width.
    QTextDocument document;
    document.setDefaultFont( scaledFontPixelSize( mFont ) );
    document.setDocumentMargin( 0 );
    SkrRichText::setHtml( document, shown, mPicturePlace );
    const QSizeF s = document.size();
    return QSizeF( document.idealWidth() / FONT_WORKAROUND_SCALE, s.height() / FONT_WORKAROUND_SCALE );
  }
  const QFontMetricsF fm( scaledFontPixelSize( mFont ) );
  const QRectF bounds = fm.boundingRect( QRectF( 0, 0, 1e6, 1e6 ), Qt::AlignLeft | Qt::AlignTop, shown );
  return QSizeF( bounds.width() / FONT_WORKAROUND_SCALE, bounds.height() / FONT_WORKAROUND_SCALE );
}

void SkrComposerLabel::adjustSizeToText()
{
  const QSizeF s = textSize();
  // a little room so that rounding of glyph positions never wraps the text
  const double width = s.width() + 2 * mMargin + 1.0;
  // Text of 30 x 4 with a margin of 1 gives a label of 33 x 6. The rotation is not taken into
  // account, and the upper-left corner stays where it is.
  const double height = s.height() + 2 * mMargin;
  setSceneRect( QRectF( transform().dx(), transform().dy(), width, height ) );
}

bool SkrComposerLabel::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  if ( elem.isNull() )
    return false;
  QDomElement labelElem = doc.createElement( QStringLiteral( "ComposerLabel" ) );
  // The text is stored as typed, not as displayed, so a date placeholder survives saving and is
  // filled in at each drawing.
  labelElem.setAttribute( QStringLiteral( "labelText" ), mText );
  labelElem.setAttribute( QStringLiteral( "margin" ), numberToXml( mMargin ) );
  labelElem.setAttribute( QStringLiteral( "halign" ), static_cast<int>( mHAlignment ) );
  labelElem.setAttribute( QStringLiteral( "valign" ), static_cast<int>( mVAlignment ) );

  QDomElement fontElem = doc.createElement( QStringLiteral( "LabelFont" ) );
  fontElem.setAttribute( QStringLiteral( "description" ), mFont.toString() );
  labelElem.appendChild( fontElem );

  QDomElement colorElem = doc.createElement( QStringLiteral( "FontColor" ) );
  colorElem.setAttribute( QStringLiteral( "red" ), mFontColor.red() );
  colorElem.setAttribute( QStringLiteral( "green" ), mFontColor.green() );
  colorElem.setAttribute( QStringLiteral( "blue" ), mFontColor.blue() );
  colorElem.setAttribute( QStringLiteral( "alpha" ), mFontColor.alpha() );
  labelElem.appendChild( colorElem );

  elem.appendChild( labelElem );
  return _writeXML( labelElem, doc );
}

bool SkrComposerLabel::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const Busy busy( this );
  if ( itemElem.isNull() || itemElem.tagName() != QLatin1String( "ComposerLabel" ) )
    return false;

  const QString text = itemElem.attribute( QStringLiteral( "labelText" ) );
  mPicturePlace = SkrSourceAccess::picturePlace( text, mText, mPicturePlace );
  mText = text;
  // A missing margin keeps the present one, while missing alignments below fall back to left and
  // top.
  mMargin = numberFromXml( itemElem, QStringLiteral( "margin" ), mMargin );

  const int halign = itemElem.attribute( QStringLiteral( "halign" ), QString::number( Qt::AlignLeft ) ).toInt();
  // The number is checked before the cast. Text that is no number reads as 0, which is none of
  // these values and so ends as left.
  switch ( halign )
  {
    case Qt::AlignLeft:
    case Qt::AlignHCenter:
    case Qt::AlignRight:
    case Qt::AlignJustify:
      mHAlignment = static_cast<Qt::AlignmentFlag>( halign );
      break;
    default:
      mHAlignment = Qt::AlignLeft;
  }
  const int valign = itemElem.attribute( QStringLiteral( "valign" ), QString::number( Qt::AlignTop ) ).toInt();
  switch ( valign )
  {
    case Qt::AlignTop:
    case Qt::AlignVCenter:
    case Qt::AlignBottom:
      mVAlignment = static_cast<Qt::AlignmentFlag>( valign );
      break;
    default:
      mVAlignment = Qt::AlignTop;
  }

  const QDomElement fontElem = itemElem.firstChildElement( QStringLiteral( "LabelFont" ) );
  if ( !fontElem.isNull() )
    mFont.fromString( fontElem.attribute( QStringLiteral( "description" ) ) );

  const QDomElement colorElem = itemElem.firstChildElement( QStringLiteral( "FontColor" ) );
  if ( !colorElem.isNull() )
  {
    // Values are held within 0 to 255, so 300 becomes 255; a missing alpha means opaque.
    mFontColor = QColor( qBound( 0, colorElem.attribute( QStringLiteral( "red" ), QStringLiteral( "0" ) ).toInt(), 255 ),
                         qBound( 0, colorElem.attribute( QStringLiteral( "green" ), QStringLiteral( "0" ) ).toInt(), 255 ),
                         qBound( 0, colorElem.attribute( QStringLiteral( "blue" ), QStringLiteral( "0" ) ).toInt(), 255 ),
                         qBound( 0, colorElem.attribute( QStringLiteral( "alpha" ), QStringLiteral( "255" ) ).toInt(), 255 ) );
  }

  const bool commonOk = _readXML( itemElem, doc );
  // Sent even when the common part is missing, because the label's own values have already changed
  // by then. During an undo, restoreState() sends it once more.
  emit itemChanged();
  update();
  return commonOk;
}
