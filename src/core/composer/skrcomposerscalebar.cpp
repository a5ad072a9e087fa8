/*
 * Draws a bar of segments whose length on paper comes from the width and extent of a linked map,
 * and stores it as XML. A change of the map's extent reaches updateSegmentSize(), which recomputes
 * mSegmentMillimeters, fits the box and repaints. Measuring and drawing are left to the style
 * object in mStyle, which is handed this item when it is created. Setters for the segment counts
 * and the content space only store their value, so update() has to follow before the box fits the
 * new settings.
 */
#include "skrcomposerscalebar.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "skrcomposermap.h"
#include "skrcomposition.h"
#include "skrdoubleboxscalebarstyle.h"
#include "skrnumericscalebarstyle.h"
#include "skrsingleboxscalebarstyle.h"
#include "skrsymbollayerv2utils.h"
#include "skrticksscalebarstyle.h"

namespace
{
  //! 1, 2 or 5 times a power of ten, not above \a value.
  double roundScaleBarValue( double value )
  {
    // The negated comparison also catches NaN, which would pass a plain "value <= 0" test. Zero,
    // negative and infinite values have no usable logarithm and give 0, which applyDefaultSize()
    // takes as "no length found".
    if ( !( value > 0 ) || !std::isfinite( value ) )
      return 0.0;
    // For 740 the logarithm is about 2.87, so the magnitude is 100, the leading part 7.4 and the
    // result 500. For 0.03 the magnitude is 0.01, the leading part 3 and the result 0.02.
    const double magnitude = std::pow( 10.0, std::floor( std::log10( value ) ) );
    const double leading = value / magnitude;
    if ( leading >= 5 )
      return 5 * magnitude;
    if ( leading >= 2 )
      return 2 * magnitude;
    return magnitude;
  }
}

SkrComposerScaleBar::SkrComposerScaleBar( SkrComposition *composition )
  : SkrComposerItem( composition )
{
  // The settings come first because they create the style, without which adjustBoxSize() returns
  // at once. No map is tied yet, so applyDefaultSize() chooses no segment length here and only
  // fits the box.
  applyDefaultSettings();
  applyDefaultSize();
}

SkrComposerScaleBar::~SkrComposerScaleBar()
{
  // The item owns its style; setStyle() is the other place that deletes one.
  delete mStyle;
}

void SkrComposerScaleBar::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  Q_UNUSED( itemStyle )
  Q_UNUSED( pWidget )
  if ( !painter )
    return;
  const Busy busy( this );
  drawBackground( painter );
  if ( mStyle )
  {
    // a frame wider than the bar places the bar as the alignment says
    double xOffset = 0.0;
    // The box is measured afresh on each paint, so the offset follows the current settings. With a
    // frame 100 wide and a bar of 60 the room is 40: Middle shifts the bar by 20, Right by 40,
    // Left by nothing. A bar wider than the frame starts at the left edge whatever the alignment.
    const QRectF box = mStyle->calculateBoxSize();
    const double room = rect().width() - box.width();
    if ( room > 0 )
    {
      if ( mAlignment == Middle )
        xOffset = room / 2.0;
      else if ( mAlignment == Right )
        xOffset = room;
    }
    painter->save();
    painter->setRenderHint( QPainter::Antialiasing, true );
    mStyle->draw( painter, xOffset );
    painter->restore();
  }
  drawFrame( painter );
  drawSelectionBoxes( painter );
}

void SkrComposerScaleBar::setNumSegments( int nSegments )
{
  mNumSegments = std::clamp( nSegments, 0, MAXIMUM_SEGMENTS );
}

void SkrComposerScaleBar::setNumSegmentsLeft( int nSegmentsLeft )
{
  mNumSegmentsLeft = std::clamp( nSegmentsLeft, 0, MAXIMUM_SEGMENTS );
}

// Keeps the old value when the new one is negative or not finite. The length on paper is
// recomputed at once, but the box is neither fitted nor repainted; applyDefaultSize() does the
// fitting itself after this call.
void SkrComposerScaleBar::setNumUnitsPerSegment( double units )
{
  if ( !std::isfinite( units ) || units < 0 )
    return;
  mNumUnitsPerSegment = units;
  refreshSegmentMillimeters();
}

void SkrComposerScaleBar::setNumMapUnitsPerScaleBarUnit( double d )
{
  // Zero is refused because firstLabelString() divides by this value.
  if ( !std::isfinite( d ) || !( d > 0 ) )
    return;
  mNumMapUnitsPerScaleBarUnit = d;
}

void SkrComposerScaleBar::setFont( const QFont &font )
{
  mFont = font;
  adjustBoxSize();
  SkrComposerItem::update();
}

void SkrComposerScaleBar::setBoxContentSpace( double space )
{
  if ( std::isfinite( space ) && space >= 0 )
    mBoxContentSpace = space;
}

void SkrComposerScaleBar::setAlignment( Alignment a )
{
  mAlignment = a;
  SkrComposerItem::update();
}

// Moves both signal connections from the old map to the new one, then recomputes the segment
// length. Passing null leaves the last length in place, since refreshSegmentMillimeters() does
// nothing without a map. The box is not fitted here.
void SkrComposerScaleBar::setComposerMap( const SkrComposerMap *map )
{
  const Busy busy( this );
  if ( mComposerMap )
  {
    // Without this the former map would go on triggering recalculations, and tying the same map
    // twice would make each signal arrive twice.
    disconnect( mComposerMap.data(), &SkrComposerMap::extentChanged, this, &SkrComposerScaleBar::updateSegmentSize );
    disconnect( mComposerMap.data(), &QObject::destroyed, this, &SkrComposerScaleBar::invalidateCurrentMap );
  }
  mComposerMap = map;
  if ( map )
  {
    connect( map, &SkrComposerMap::extentChanged, this, &SkrComposerScaleBar::updateSegmentSize );
    connect( map, &QObject::destroyed, this, &SkrComposerScaleBar::invalidateCurrentMap );
  }
  refreshSegmentMillimeters();
  emit itemChanged();
}

// Runs when the tied map is destroyed. The segment length stays as last computed, so the bar can
// still be drawn.
void SkrComposerScaleBar::invalidateCurrentMap()
{
  mComposerMap = nullptr;
}

// Scales map units to paper by the ratio of the map item's width to its extent's width. A map 200
// mm wide showing 10000 units gives 0.02 mm per unit, so a segment of 1000 units is 20 mm long. If
// either width is not positive the previous length is kept, which also avoids a division by zero.
void SkrComposerScaleBar::refreshSegmentMillimeters()
{
  if ( !mComposerMap )
    return;
  const double mapWidth = mComposerMap->rect().width();
  const double extentWidth = mComposerMap->extent().width();
  if ( mapWidth > 0 && extentWidth > 0 )
    mSegmentMillimeters = mapWidth / extentWidth * mNumUnitsPerSegment;
}

void SkrComposerScaleBar::updateSegmentSize()
{
  // The length has to be renewed before update(), because update() measures the box from it.
  refreshSegmentMillimeters();
  update();
}

// Resets the look and the segment counts. The map, the units per segment, the unit label and the
// alignment are left as they are.
void SkrComposerScaleBar::applyDefaultSettings()
{
  mNumSegments = 2;
  mNumSegmentsLeft = 0;
  mNumMapUnitsPerScaleBarUnit = 1.0;
  mPen = QPen( QColor( 0, 0, 0 ) );
  mPen.setWidthF( 1.0 );
  mBrush = QBrush( QColor( 0, 0, 0 ) );
  mFont = QFont();
  mFont.setPointSizeF( 12.0 );
  mHeight = 5.0;
  mLabelBarSpace = 3.0;
  mBoxContentSpace = 1.0;
  setStyle( QStringLiteral( "Single Box" ) );
}

void SkrComposerScaleBar::applyDefaultSize()
{
  if ( mComposerMap )
  {
    // A map extent 3700 units wide gives 740, rounded down to 500 units per segment. On a map item
    // 185 mm wide such a segment is 25 mm long.
    const double initial = roundScaleBarValue( mComposerMap->extent().width() / 5.0 );
    if ( initial > 0 )
      setNumUnitsPerSegment( initial );
  }
  refreshSegmentMillimeters();
  adjustBoxSize();
}

// Compares the name exactly, including case. The new style is created before the old one is
// deleted, so an unknown name returns early with the current style still in use.
void SkrComposerScaleBar::setStyle( const QString &styleName )
{
  SkrScaleBarStyle *style = nullptr;
  if ( styleName == QLatin1String( "Single Box" ) )
    style = new SkrSingleBoxScaleBarStyle( this );
  else if ( styleName == QLatin1String( "Double Box" ) )
    style = new SkrDoubleBoxScaleBarStyle( this );
  else if ( styleName == QLatin1String( "Line Ticks Middle" ) )
    style = new SkrTicksScaleBarStyle( this, SkrTicksScaleBarStyle::TicksMiddle );
  else if ( styleName == QLatin1String( "Line Ticks Down" ) )
    style = new SkrTicksScaleBarStyle( this, SkrTicksScaleBarStyle::TicksDown );
  else if ( styleName == QLatin1String( "Line Ticks Up" ) )
    style = new SkrTicksScaleBarStyle( this, SkrTicksScaleBarStyle::TicksUp );
  else if ( styleName == QLatin1String( "Numeric" ) )
    style = new SkrNumericScaleBarStyle( this );
  if ( !style )
    return;
  delete mStyle;
  mStyle = style;
}

QString SkrComposerScaleBar::style() const
{
  return mStyle ? mStyle->name() : QString();
}

// Lists the segments from left to right without gaps. The left subdivisions together are as long
// as one right segment, so zero lies one full segment from the start. With a pen width of 1, a
// content space of 1, segments of 20 mm and two on each side, the pairs are (2, 10), (12, 10),
// (22, 20) and (42, 20), with zero at 22.
void SkrComposerScaleBar::segmentPositions( QList<QPair<double, double>> &posWidthList ) const
{
  posWidthList.clear();
  double x = mPen.widthF() + mBoxContentSpace;
  if ( mNumSegmentsLeft > 0 )
  {
    const double leftSegmentSize = mSegmentMillimeters / mNumSegmentsLeft;
    for ( int i = 0; i < mNumSegmentsLeft; ++i )
    {
      posWidthList << qMakePair( x, leftSegmentSize );
      x += leftSegmentSize;
    }
  }
  for ( int i = 0; i < mNumSegments; ++i )
  {
    posWidthList << qMakePair( x, mSegmentMillimeters );
    x += mSegmentMillimeters;
  }
}

void SkrComposerScaleBar::adjustBoxSize()
{
  if ( !mStyle )
    return;
  const QRectF box = mStyle->calculateBoxSize();
  // An empty or NaN size would collapse the item, so the present rectangle is kept.
  if ( !( box.width() > 0 ) || !( box.height() > 0 ) )
    return;
  // the edge the alignment names stays where it is
  double x = transform().dx();
  // When an item at x = 10 shrinks from 100 to 60 wide, Middle moves it to 30 and keeps the centre
  // at 60; Right moves it to 50 and keeps the right edge at 110.
  if ( mAlignment == Middle )
    x += ( rect().width() - box.width() ) / 2.0;
  else if ( mAlignment == Right )
    x += rect().width() - box.width();
  // Calls the base version on purpose: the override in this class would emit itemChanged() for
  // every fit.
  SkrComposerItem::setSceneRect( QRectF( x, transform().dy(), box.width(), box.height() ) );
}

// Hides the base class's update(), which does not fit the box. Code in this class that wants a
// repaint alone names SkrComposerItem::update() explicitly.
void SkrComposerScaleBar::update()
{
  adjustBoxSize();
  SkrComposerItem::update();
}

void SkrComposerScaleBar::setSceneRect( const QRectF &rectangle )
{
  const Busy busy( this );
  SkrComposerItem::setSceneRect( rectangle );
  emit itemChanged();
}

// With left subdivisions the bar starts one whole segment before zero, so the label is that
// segment's length in shown units: 1000 map units at 1000 per shown unit give "1". Without them
// the bar starts at zero.
QString SkrComposerScaleBar::firstLabelString() const
{
  if ( mNumSegmentsLeft > 0 )
    return QString::number( mNumUnitsPerSegment / mNumMapUnitsPerScaleBarUnit, 'g', 12 );
  return QStringLiteral( "0" );
}

bool SkrComposerScaleBar::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  if ( elem.isNull() )
    return false;
  QDomElement barElem = doc.createElement( QStringLiteral( "ComposerScaleBar" ) );
  barElem.setAttribute( QStringLiteral( "height" ), numberToXml( mHeight ) );
  barElem.setAttribute( QStringLiteral( "labelBarSpace" ), numberToXml( mLabelBarSpace ) );
  barElem.setAttribute( QStringLiteral( "boxContentSpace" ), numberToXml( mBoxContentSpace ) );
  barElem.setAttribute( QStringLiteral( "numSegments" ), mNumSegments );
  barElem.setAttribute( QStringLiteral( "numSegmentsLeft" ), mNumSegmentsLeft );
  barElem.setAttribute( QStringLiteral( "numUnitsPerSegment" ), numberToXml( mNumUnitsPerSegment ) );
  barElem.setAttribute( QStringLiteral( "segmentMillimeters" ), numberToXml( mSegmentMillimeters ) );
  barElem.setAttribute( QStringLiteral( "numMapUnitsPerScaleBarUnit" ), numberToXml( mNumMapUnitsPerScaleBarUnit ) );
  barElem.setAttribute( QStringLiteral( "font" ), mFont.toString() );
  barElem.setAttribute( QStringLiteral( "outlineWidth" ), numberToXml( mPen.widthF() ) );
  barElem.setAttribute( QStringLiteral( "penColor" ), SkrSymbolLayerV2Utils::encodeColor( mPen.color() ) );
  barElem.setAttribute( QStringLiteral( "brushColor" ), SkrSymbolLayerV2Utils::encodeColor( mBrush.color() ) );
  barElem.setAttribute( QStringLiteral( "brushStyle" ), SkrSymbolLayerV2Utils::encodeBrushStyle( mBrush.style() ) );
  barElem.setAttribute( QStringLiteral( "unitLabel" ), mUnitLabeling );
  barElem.setAttribute( QStringLiteral( "style" ), style() );
  // The map is stored by its id, with -1 for none; readXML() looks it up again.
  barElem.setAttribute( QStringLiteral( "mapId" ), mComposerMap ? mComposerMap->id() : -1 );
  // Stored as a number, so the order of the Alignment values is part of the saved format.
  barElem.setAttribute( QStringLiteral( "alignment" ), static_cast<int>( mAlignment ) );
  elem.appendChild( barElem );
  return _writeXML( barElem, doc );
}

// Expects the ComposerScaleBar element itself, not its parent. Most missing numeric attributes
// keep the current value, while a missing unit label becomes empty and a missing style, alignment
// or map id falls back to "Single Box", Left or no map.
bool SkrComposerScaleBar::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const Busy busy( this );
  if ( itemElem.isNull() || itemElem.tagName() != QLatin1String( "ComposerScaleBar" ) )
    return false;
  mHeight = numberFromXml( itemElem, QStringLiteral( "height" ), mHeight );
  mLabelBarSpace = numberFromXml( itemElem, QStringLiteral( "labelBarSpace" ), mLabelBarSpace );
  setBoxContentSpace( numberFromXml( itemElem, QStringLiteral( "boxContentSpace" ), mBoxContentSpace ) );
  setNumSegments( itemElem.attribute( QStringLiteral( "numSegments" ), QString::number( mNumSegments ) ).toInt() );
  setNumSegmentsLeft( itemElem.attribute( QStringLiteral( "numSegmentsLeft" ), QString::number( mNumSegmentsLeft ) ).toInt() );
  // Assigned directly because the setter would recompute the segment length from whichever map is
  // tied at this moment.
  mNumUnitsPerSegment = std::max( 0.0, numberFromXml( itemElem, QStringLiteral( "numUnitsPerSegment" ), mNumUnitsPerSegment ) );
  mSegmentMillimeters = std::max( 0.0, numberFromXml( itemElem, QStringLiteral( "segmentMillimeters" ), mSegmentMillimeters ) );
  setNumMapUnitsPerScaleBarUnit( numberFromXml( itemElem, QStringLiteral( "numMapUnitsPerScaleBarUnit" ), mNumMapUnitsPerScaleBarUnit ) );
  if ( itemElem.hasAttribute( QStringLiteral( "font" ) ) )
    mFont.fromString( itemElem.attribute( QStringLiteral( "font" ) ) );
  mPen.setWidthF( std::max( 0.0, numberFromXml( itemElem, QStringLiteral( "outlineWidth" ), mPen.widthF() ) ) );
  if ( itemElem.hasAttribute( QStringLiteral( "penColor" ) ) )
    mPen.setColor( SkrSymbolLayerV2Utils::decodeColor( itemElem.attribute( QStringLiteral( "penColor" ) ) ) );
  if ( itemElem.hasAttribute( QStringLiteral( "brushColor" ) ) )
    mBrush.setColor( SkrSymbolLayerV2Utils::decodeColor( itemElem.attribute( QStringLiteral( "brushColor" ) ) ) );
  if ( itemElem.hasAttribute( QStringLiteral( "brushStyle" ) ) )
    mBrush.setStyle( SkrSymbolLayerV2Utils::decodeBrushStyle( itemElem.attribute( QStringLiteral( "brushStyle" ) ) ) );
  mUnitLabeling = itemElem.attribute( QStringLiteral( "unitLabel" ) );
  setStyle( itemElem.attribute( QStringLiteral( "style" ), QStringLiteral( "Single Box" ) ) );
  const int alignment = itemElem.attribute( QStringLiteral( "alignment" ), QStringLiteral( "0" ) ).toInt();
  // A number outside the enum, such as 7, becomes Left rather than an invalid value.
  mAlignment = alignment >= Left && alignment <= Right ? static_cast<Alignment>( alignment ) : Left;

  const int mapId = itemElem.attribute( QStringLiteral( "mapId" ), QStringLiteral( "-1" ) ).toInt();
  // The id is resolved right here, so the map must already be in the composition for the bar to be
  // tied to it.
  const SkrComposerMap *map = mapId >= 0 && mComposition ? mComposition->getComposerMapById( mapId ) : nullptr;
  if ( map != mComposerMap.data() )
  {
    // tie to the map without recomputing: the stored segment length is the one written
    const double storedMillimeters = mSegmentMillimeters;
    setComposerMap( map );
    mSegmentMillimeters = storedMillimeters;
  }

  const bool commonOk = _readXML( itemElem, doc );
  emit itemChanged();
  // Repaints only. This class's own update() would resize the box straight after the common item
  // data was read.
  SkrComposerItem::update();
  return commonOk;
}
