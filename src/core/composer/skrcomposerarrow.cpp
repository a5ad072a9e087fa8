/*
 * Draws a line between two scene points with an arrow head, SVG pictures or nothing at its ends,
 * and stores it as XML. The points and the item's rectangle depend on each other: changes of
 * width, marker or mode call adjustSceneRect(), which fits the rectangle around the points, while
 * setSceneRect() works the other way and moves the points into a given rectangle. Both take the
 * free room from markerMargin(), so they agree. Marker files are parsed when they are named or
 * read from XML, and paint() only uses the parsed result.
 */
#include "skrcomposerarrow.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

#include "skrlogger.h"
#include "skrsourceaccess.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrsymbollayerv2utils.h"

SkrComposerArrow::SkrComposerArrow( SkrComposition *c )
  : SkrComposerItem( c )
  , mStartPoint( 0, 0 )
  , mStopPoint( 0, 0 )
{
  initGraphicsSettings();
}

SkrComposerArrow::SkrComposerArrow( const QPointF &startPoint, const QPointF &stopPoint, SkrComposition *c )
  : SkrComposerItem( c )
  , mStartPoint( startPoint )
  , mStopPoint( stopPoint )
{
  initGraphicsSettings();
  adjustSceneRect();
}

SkrComposerArrow::~SkrComposerArrow() = default;

// Has to run before adjustSceneRect(), which needs the pen's width for the margin.
void SkrComposerArrow::initGraphicsSettings()
{
  mPen = QPen( mArrowColor );
  mPen.setWidthF( 1.0 );
  mPen.setCapStyle( Qt::FlatCap );
  setFrame( false );
  setBrush( Qt::NoBrush );
}

// Takes the largest need of all parts. A 1 mm pen with a 4 mm head gives max(0.5, 2) = 2. An SVG
// marker twice as high as wide is drawn 4 by 8 mm and gives 8, as its whole height counts.
double SkrComposerArrow::markerMargin() const
{
  double margin = mPen.widthF() / 2.0;
  if ( mMarkerMode == DefaultMarker )
    margin = std::max( margin, mArrowHeadWidth / 2.0 );
  else if ( mMarkerMode == SvgMarker )
    margin = std::max( { margin, svgMarkerHeight( mStartMarker ), svgMarkerHeight( mEndMarker ), mArrowHeadWidth / 2.0 } );
  return margin;
}

void SkrComposerArrow::adjustSceneRect()
{
  const double margin = markerMargin();
  // Without normalized() a stop point left of or above the start would give a negative size, and
  // the margins would shrink the rectangle instead of growing it.
  const QRectF r = QRectF( mStartPoint, mStopPoint ).normalized().adjusted( -margin, -margin, margin, margin );
  // The base class version is called on purpose: the override would work out the ends from the
  // rectangle again and emit itemChanged().
  SkrComposerItem::setSceneRect( r );
}

void SkrComposerArrow::setSceneRect( const QRectF &rectangle )
{
  const Busy busy( this );
  const QRectF newRect = rectangle.normalized();
  const double margin = markerMargin();
  // each end keeps its side of the rectangle
  const bool startLeft = mStartPoint.x() <= mStopPoint.x();
  const bool startTop = mStartPoint.y() <= mStopPoint.y();
  const double left = newRect.left() + margin;
  // A rectangle narrower than two margins puts both ends at the same x instead of swapping them:
  // from 0 to 3 with margin 2, left is 2 and right is max(2, 1) = 2.
  const double right = std::max( left, newRect.right() - margin );
  const double top = newRect.top() + margin;
  const double bottom = std::max( top, newRect.bottom() - margin );
  // In a rectangle from (0, 0) to (100, 50) with margin 2, a start at the upper right goes to (98,
  // 2) and the stop to (2, 48).
  mStartPoint = QPointF( startLeft ? left : right, startTop ? top : bottom );
  mStopPoint = QPointF( startLeft ? right : left, startTop ? bottom : top );
  SkrComposerItem::setSceneRect( newRect );
  emit itemChanged();
}

void SkrComposerArrow::setArrowHeadWidth( double width )
{
  // NaN or infinity would pass through markerMargin() into the item's rectangle, so such a width
  // is ignored and the old one stays. Zero is allowed.
  if ( !std::isfinite( width ) || width < 0 )
    return;
  mArrowHeadWidth = width;
  adjustSceneRect();
  update();
}

void SkrComposerArrow::setOutlineWidth( double width )
{
  if ( !std::isfinite( width ) || width < 0 )
    return;
  mPen.setWidthF( width );
  adjustSceneRect();
  update();
}

void SkrComposerArrow::setStartMarker( const QString &svgPath )
{
  // The place is worked out from the previous file and its place, so this has to come before
  // mStartMarkerFile is overwritten.
  mStartMarkerPlace = SkrSourceAccess::picturePlace( svgPath, mStartMarkerFile, mStartMarkerPlace );
  mStartMarkerFile = svgPath;
  loadMarker( mStartMarker, svgPath, mStartMarkerPlace );
  adjustSceneRect();
  update();
}

void SkrComposerArrow::setEndMarker( const QString &svgPath )
{
  mEndMarkerPlace = SkrSourceAccess::picturePlace( svgPath, mEndMarkerFile, mEndMarkerPlace );
  mEndMarkerFile = svgPath;
  loadMarker( mEndMarker, svgPath, mEndMarkerPlace );
  adjustSceneRect();
  update();
}

void SkrComposerArrow::setArrowColor( const QColor &c )
{
  mArrowColor = c;
  // The pen holds its own copy of the colour: paint() draws with the pen, writeXML() stores the
  // member, so both have to change together.
  mPen.setColor( c );
  update();
}

void SkrComposerArrow::setMarkerMode( MarkerMode mode )
{
  mMarkerMode = mode;
  adjustSceneRect();
  update();
}

void SkrComposerArrow::loadMarker( QSvgRenderer &marker, const QString &file, const SkrPicturePlace &place )
{
  QString error;
  // An empty name is the normal way to have no marker, so only a named file that fails is logged.
  if ( !SkrSvgMarkerSymbolLayerV2::loadSvgFile( marker, file, &error, place ) && !file.isEmpty() )
    SkrLogger::warningOnce( QStringLiteral( "The arrow's marker %1 could not be read: %2" ).arg( file, error ) );
}

double SkrComposerArrow::svgMarkerHeight( const QSvgRenderer &marker ) const
{
  if ( !marker.isValid() )
    return 0.0;
  const QSizeF size = marker.viewBoxF().size();
  // Written as a negated comparison so that NaN is caught as well as zero, before the division
  // below.
  if ( !( size.width() > 0 ) )
    return 0.0;
  // Keeps the picture's proportions: a view box of 20 by 40 at a head width of 4 gives 4 * 40 / 20
  // = 8.
  return mArrowHeadWidth * size.height() / size.width();
}

void SkrComposerArrow::drawSvgMarker( QPainter *p, const QPointF &point, double angle, QSvgRenderer &marker )
{
  const double height = svgMarkerHeight( marker );
  // A height of 0 stands for an invalid marker, an unusable view box or a head width of 0.
  if ( !( height > 0 ) )
    return;
  p->save();
  // Moving comes before turning, so that the marker turns about the end point and not about the
  // item's origin.
  p->translate( point );
  p->rotate( angle );
  // the marker's upper edge centre sits on the end point, its body along the line
  marker.render( p, QRectF( -mArrowHeadWidth / 2.0, -height / 2.0, mArrowHeadWidth, height ) );
  p->restore();
}

void SkrComposerArrow::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  Q_UNUSED( itemStyle )
  Q_UNUSED( pWidget )
  if ( !painter )
    return;
  const Busy busy( this );
  drawBackground( painter );

  // the ends in item coordinates
  const QPointF origin( transform().dx(), transform().dy() );
  // An end at scene point (30, 20) of an item placed at (28, 18) is drawn at (2, 2).
  const QPointF start = mStartPoint - origin;
  const QPointF stop = mStopPoint - origin;

  painter->save();
  painter->setRenderHint( QPainter::Antialiasing, true );
  painter->setPen( mPen );
  painter->setBrush( Qt::NoBrush );
  const double lineAngle = angle( start, stop );
  if ( mMarkerMode == DefaultMarker )
  {
    // the line ends where the head begins so its flat end does not show through the tip
    const double length = QLineF( start, stop ).length();
    QPointF lineEnd = stop;
    // With length 10 and head width 4 the line stops at (10 - 2) / 10 = 0.8 of the way, 2 mm
    // before the tip. The condition also keeps a length of 0 out of the division; a line no longer
    // than the head is drawn in full.
    if ( length > mArrowHeadWidth )
      lineEnd = start + ( stop - start ) * ( ( length - mArrowHeadWidth / 2.0 ) / length );
    painter->drawLine( start, lineEnd );
    QPen headPen = mPen;
    // The head's outline is at most a tenth of its width, so a thick line does not swell the head:
    // a 1 mm pen on a 4 mm head is cut to 0.4.
    headPen.setWidthF( std::min( mPen.widthF(), mArrowHeadWidth / 10.0 ) );
    painter->setPen( headPen );
    drawArrowHead( painter, stop.x(), stop.y(), lineAngle, mArrowHeadWidth );
  }
  else
  {
    painter->drawLine( start, stop );
    if ( mMarkerMode == SvgMarker )
    {
      // The extra half turn makes the start marker face away from the line, opposite to the end
      // marker.
      drawSvgMarker( painter, start, lineAngle + 180.0, mStartMarker );
      drawSvgMarker( painter, stop, lineAngle, mEndMarker );
    }
  }
  painter->restore();

  drawFrame( painter );
  drawSelectionBoxes( painter );
}

bool SkrComposerArrow::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  if ( elem.isNull() )
    return false;
  QDomElement arrowElem = doc.createElement( QStringLiteral( "ComposerArrow" ) );
  arrowElem.setAttribute( QStringLiteral( "outlineWidth" ), numberToXml( mPen.widthF() ) );
  arrowElem.setAttribute( QStringLiteral( "arrowHeadWidth" ), numberToXml( mArrowHeadWidth ) );
  arrowElem.setAttribute( QStringLiteral( "markerMode" ), static_cast<int>( mMarkerMode ) );
  arrowElem.setAttribute( QStringLiteral( "startMarkerFile" ), mStartMarkerFile );
  arrowElem.setAttribute( QStringLiteral( "endMarkerFile" ), mEndMarkerFile );
  arrowElem.setAttribute( QStringLiteral( "arrowColor" ), SkrSymbolLayerV2Utils::encodeColor( mArrowColor ) );

  // The ends are stored besides the rectangle, which does not tell at which corner the line
  // starts.
  QDomElement startElem = doc.createElement( QStringLiteral( "StartPoint" ) );
  startElem.setAttribute( QStringLiteral( "x" ), numberToXml( mStartPoint.x() ) );
  startElem.setAttribute( QStringLiteral( "y" ), numberToXml( mStartPoint.y() ) );
  arrowElem.appendChild( startElem );
  QDomElement stopElem = doc.createElement( QStringLiteral( "StopPoint" ) );
  stopElem.setAttribute( QStringLiteral( "x" ), numberToXml( mStopPoint.x() ) );
  stopElem.setAttribute( QStringLiteral( "y" ), numberToXml( mStopPoint.y() ) );
  arrowElem.appendChild( stopElem );

  elem.appendChild( arrowElem );
  return _writeXML( arrowElem, doc );
}

bool SkrComposerArrow::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const Busy busy( this );
  if ( itemElem.isNull() || itemElem.tagName() != QLatin1String( "ComposerArrow" ) )
    return false;
  const double outline = numberFromXml( itemElem, QStringLiteral( "outlineWidth" ), mPen.widthF() );
  if ( outline >= 0 )
    mPen.setWidthF( outline );
  const double headWidth = numberFromXml( itemElem, QStringLiteral( "arrowHeadWidth" ), mArrowHeadWidth );
  if ( headWidth >= 0 )
    mArrowHeadWidth = headWidth;
  const int mode = itemElem.attribute( QStringLiteral( "markerMode" ), QStringLiteral( "0" ) ).toInt();
  // A number outside the enum, such as 7, falls back to DefaultMarker, and so does text that is no
  // number, since toInt() then gives 0.
  mMarkerMode = mode >= DefaultMarker && mode <= SvgMarker ? static_cast<MarkerMode>( mode ) : DefaultMarker;
  const QString startFile = itemElem.attribute( QStringLiteral( "startMarkerFile" ) );
  const QString endFile = itemElem.attribute( QStringLiteral( "endMarkerFile" ) );
  // Both places need the old file names, so they are worked out before the names are replaced.
  mStartMarkerPlace = SkrSourceAccess::picturePlace( startFile, mStartMarkerFile, mStartMarkerPlace );
  mEndMarkerPlace = SkrSourceAccess::picturePlace( endFile, mEndMarkerFile, mEndMarkerPlace );
  mStartMarkerFile = startFile;
  mEndMarkerFile = endFile;
  loadMarker( mStartMarker, mStartMarkerFile, mStartMarkerPlace );
  loadMarker( mEndMarker, mEndMarkerFile, mEndMarkerPlace );
  if ( itemElem.hasAttribute( QStringLiteral( "arrowColor" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( itemElem.attribute( QStringLiteral( "arrowColor" ) ) );
    if ( c.isValid() )
    {
      mArrowColor = c;
      mPen.setColor( c );
    }
  }

  const bool commonOk = _readXML( itemElem, doc );

  // The ends are read after _readXML(): if that sets the rectangle through the overridden
  // setSceneRect(), the ends move, and the stored points have to win. They are taken only as a
  // pair.
  const QDomElement startElem = itemElem.firstChildElement( QStringLiteral( "StartPoint" ) );
  const QDomElement stopElem = itemElem.firstChildElement( QStringLiteral( "StopPoint" ) );
  if ( !startElem.isNull() && !stopElem.isNull() )
  {
    mStartPoint = QPointF( startElem.attribute( QStringLiteral( "x" ) ).toDouble(), startElem.attribute( QStringLiteral( "y" ) ).toDouble() );
    mStopPoint = QPointF( stopElem.attribute( QStringLiteral( "x" ) ).toDouble(), stopElem.attribute( QStringLiteral( "y" ) ).toDouble() );
  }
  emit itemChanged();
  update();
  return commonOk;
}
