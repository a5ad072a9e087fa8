/*
 * Measures and paints a table of attribute rows under a header row, in millimetres. The sizing and
 * the painting go through the same steps: getFeatureAttributes() gives the rows,
 * calculateMaxColumnWidths() turns header and cell texts into column widths, and tableSize() adds
 * distances and grid lines. The header labels decide which columns exist, and their keys pick the
 * values out of each row. paint() repeats the arithmetic of tableSize() step by step, so a change
 * to the spacing has to be made in both.
 */
#include "skrcomposertable.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPainter>

#include <cmath>

#include "skrsymbollayerv2utils.h"

namespace
{
  /**
   * The text of a cell: empty for NULL, whatever the field's type (a null number's own
   * text would be 0).
   */
  QString composerTableCellText( const QVariant &value )
  {
    if ( !value.isValid() || value.isNull() )
      return QString();
    return value.toString();
  }
}

SkrComposerTable::SkrComposerTable( SkrComposition *composition )
  : SkrComposerItem( composition )
{
  mHeaderFont.setPointSizeF( 11.0 );
  mHeaderFont.setBold( true );
  mContentFont.setPointSizeF( 10.0 );
}

SkrComposerTable::~SkrComposerTable() = default;

// Succeeds without rows, so a subclass that does not override it shows its header row alone.
bool SkrComposerTable::getFeatureAttributes( QList<SkrAttributeMap> &attributes )
{
  attributes.clear();
  return true;
}

QMap<int, QString> SkrComposerTable::getHeaderLabels() const
{
  return QMap<int, QString>();
}

bool SkrComposerTable::calculateMaxColumnWidths( QMap<int, double> &maxWidthMap, const QList<SkrAttributeMap> &attributeList ) const
{
  maxWidthMap.clear();
  const QMap<int, QString> headers = getHeaderLabels();
  for ( auto it = headers.constBegin(); it != headers.constEnd(); ++it )
    maxWidthMap.insert( it.key(), textWidthMillimeters( mHeaderFont, it.value() ) );
  // Only the columns the headers opened can grow here; a column whose values are all narrower
  // keeps the width of its header.
  for ( const SkrAttributeMap &row : attributeList )
  {
    for ( auto it = row.constBegin(); it != row.constEnd(); ++it )
    {
      // An attribute without a header label gets no column, so its text must not be measured.
      if ( !maxWidthMap.contains( it.key() ) )
        continue;
      const double width = textWidthMillimeters( mContentFont, composerTableCellText( it.value() ) );
      if ( width > maxWidthMap.value( it.key() ) )
        maxWidthMap.insert( it.key(), width );
    }
  }
  return true;
}

// Each column adds its text width, the text distance on both sides and the grid line on its right.
// With a distance of 1 and a stroke of 0.5, columns of 20 and 30 give 0.5 + 22.5 + 32.5 = 55.5.
// The strokes count even when the grid is hidden, so switching it does not move the texts.
QSizeF SkrComposerTable::tableSize( const QList<SkrAttributeMap> &attributes, const QMap<int, double> &maxWidthMap ) const
{
  double width = mGridStrokeWidth;
  for ( auto it = maxWidthMap.constBegin(); it != maxWidthMap.constEnd(); ++it )
    width += it.value() + 2 * mLineTextDistance + mGridStrokeWidth;
  const double headerHeight = fontAscentMillimeters( mHeaderFont ) + fontDescentMillimeters( mHeaderFont ) + 2 * mLineTextDistance;
  const double rowHeight = fontAscentMillimeters( mContentFont ) + fontDescentMillimeters( mContentFont ) + 2 * mLineTextDistance;
  const double height = mGridStrokeWidth + headerHeight + mGridStrokeWidth + attributes.size() * ( rowHeight + mGridStrokeWidth );
  return QSizeF( width, height );
}

void SkrComposerTable::adjustFrameToSize()
{
  const Busy busy( this );
  QList<SkrAttributeMap> attributes;
  if ( !getFeatureAttributes( attributes ) )
    return;
  QMap<int, double> maxWidthMap;
  if ( !calculateMaxColumnWidths( maxWidthMap, attributes ) )
    return;
  const QSizeF size = tableSize( attributes, maxWidthMap );
  // The position stays as it is; only width and height are replaced.
  setSceneRect( QRectF( transform().dx(), transform().dy(), size.width(), size.height() ) );
}

void SkrComposerTable::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  Q_UNUSED( itemStyle )
  Q_UNUSED( pWidget )
  if ( !painter )
    return;
  const Busy busy( this );
  drawBackground( painter );

  QList<SkrAttributeMap> attributes;
  QMap<int, double> maxWidthMap;
  // When the rows or widths cannot be had, the background, frame and selection boxes are still
  // drawn.
  if ( getFeatureAttributes( attributes ) && calculateMaxColumnWidths( maxWidthMap, attributes ) )
  {
    const QMap<int, QString> headers = getHeaderLabels();
    const double halfStroke = mGridStrokeWidth / 2.0;
    const double headerAscent = fontAscentMillimeters( mHeaderFont );
    const double headerHeight = headerAscent + fontDescentMillimeters( mHeaderFont ) + 2 * mLineTextDistance;
    const double contentAscent = fontAscentMillimeters( mContentFont );
    const double rowHeight = contentAscent + fontDescentMillimeters( mContentFont ) + 2 * mLineTextDistance;
    const QSizeF size = tableSize( attributes, maxWidthMap );

    painter->save();
    // A table larger than its frame is cut off at the frame until adjustFrameToSize() is called.
    painter->setClipRect( QRectF( 0, 0, rect().width(), rect().height() ) );
    painter->setPen( QColor( 0, 0, 0 ) );
    // At the start of each pass currentX is the inner left edge of the column, just right of its
    // grid line.
    double currentX = mGridStrokeWidth;
    for ( auto it = maxWidthMap.constBegin(); it != maxWidthMap.constEnd(); ++it )
    {
      double currentY = mGridStrokeWidth;
      currentX += mLineTextDistance;
      // The y value is the text's baseline: the top of the cell, plus the distance, plus the
      // font's ascent.
      drawText( painter, currentX, currentY + mLineTextDistance + headerAscent, headers.value( it.key() ), mHeaderFont );
      currentY += headerHeight + mGridStrokeWidth;
      for ( const SkrAttributeMap &row : qAsConst( attributes ) )
      {
        drawText( painter, currentX, currentY + mLineTextDistance + contentAscent, composerTableCellText( row.value( it.key() ) ), mContentFont );
        currentY += rowHeight + mGridStrokeWidth;
      }
      // Together with the distance added at the top of the loop this makes the same step per
      // column as in tableSize().
      currentX += it.value() + mLineTextDistance + mGridStrokeWidth;
    }

    // A pen of width 0 would still draw a hairline, so a zero stroke has to skip the grid
    // altogether.
    if ( mShowGrid && mGridStrokeWidth > 0 )
    {
      QPen gridPen( mGridColor );
      gridPen.setWidthF( mGridStrokeWidth );
      // Lines start and end half a stroke inside the table; the square cap fills that half, which
      // closes the outer corners.
      gridPen.setCapStyle( Qt::SquareCap );
      painter->setPen( gridPen );
      // horizontal lines: top, below the header, below each row
      double y = halfStroke;
      painter->drawLine( QPointF( halfStroke, y ), QPointF( size.width() - halfStroke, y ) );
      // From here y moves from the middle of one line to the middle of the next: a stroke of 0.5
      // puts the top line at 0.25, covering 0 to 0.5.
      y += headerHeight + mGridStrokeWidth;
      painter->drawLine( QPointF( halfStroke, y ), QPointF( size.width() - halfStroke, y ) );
      for ( int i = 0; i < attributes.size(); ++i )
      {
        y += rowHeight + mGridStrokeWidth;
        painter->drawLine( QPointF( halfStroke, y ), QPointF( size.width() - halfStroke, y ) );
      }
      // vertical lines
      double x = halfStroke;
      painter->drawLine( QPointF( x, halfStroke ), QPointF( x, size.height() - halfStroke ) );
      for ( auto it = maxWidthMap.constBegin(); it != maxWidthMap.constEnd(); ++it )
      {
        x += it.value() + 2 * mLineTextDistance + mGridStrokeWidth;
        painter->drawLine( QPointF( x, halfStroke ), QPointF( x, size.height() - halfStroke ) );
      }
    }
    // Ends the clipping before the frame and the selection boxes are drawn.
    painter->restore();
  }

  drawFrame( painter );
  drawSelectionBoxes( painter );
}

bool SkrComposerTable::tableWriteXML( QDomElement &itemElem, QDomDocument &doc ) const
{
  itemElem.setAttribute( QStringLiteral( "lineTextDist" ), numberToXml( mLineTextDistance ) );
  itemElem.setAttribute( QStringLiteral( "headerFont" ), mHeaderFont.toString() );
  itemElem.setAttribute( QStringLiteral( "contentFont" ), mContentFont.toString() );
  itemElem.setAttribute( QStringLiteral( "gridStrokeWidth" ), numberToXml( mGridStrokeWidth ) );
  itemElem.setAttribute( QStringLiteral( "gridColor" ), SkrSymbolLayerV2Utils::encodeColor( mGridColor ) );
  itemElem.setAttribute( QStringLiteral( "showGrid" ), mShowGrid ? 1 : 0 );
  return _writeXML( itemElem, doc );
}

// A missing attribute leaves the current setting alone, except showGrid, which then counts as on.
bool SkrComposerTable::tableReadXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  if ( itemElem.isNull() )
    return false;
  mLineTextDistance = numberFromXml( itemElem, QStringLiteral( "lineTextDist" ), mLineTextDistance );
  if ( itemElem.hasAttribute( QStringLiteral( "headerFont" ) ) )
    mHeaderFont.fromString( itemElem.attribute( QStringLiteral( "headerFont" ) ) );
  if ( itemElem.hasAttribute( QStringLiteral( "contentFont" ) ) )
    mContentFont.fromString( itemElem.attribute( QStringLiteral( "contentFont" ) ) );
  const double strokeWidth = numberFromXml( itemElem, QStringLiteral( "gridStrokeWidth" ), mGridStrokeWidth );
  // A negative stroke width is ignored and the current one stays.
  if ( strokeWidth >= 0 )
    mGridStrokeWidth = strokeWidth;
  if ( itemElem.hasAttribute( QStringLiteral( "gridColor" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( itemElem.attribute( QStringLiteral( "gridColor" ) ) );
    // A colour that cannot be decoded leaves the current one in place.
    if ( c.isValid() )
      mGridColor = c;
  }
  mShowGrid = itemElem.attribute( QStringLiteral( "showGrid" ), QStringLiteral( "1" ) ).toInt() != 0;
  return _readXML( itemElem, doc );
}
