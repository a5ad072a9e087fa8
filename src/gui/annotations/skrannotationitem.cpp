/*
 * Keeps a framed note on a map canvas: it holds the anchor, the frame geometry, the colours and
 * the marker, draws the parts, hit-tests them and stores them as XML. Item coordinates have their
 * origin at the anchor, so the frame is an offset rectangle and the marker is drawn at (0, 0).
 * Setters that change the geometry go through updateBoundingRect(), which refreshes the cached
 * rectangle, calls the updateFrameContents() hook and requests a repaint; the colour setters just
 * repaint. balloonWedge() supplies drawFrame() with the points that join the frame to the anchor.
 * _readXML() restores what _writeXML() stored, placing the anchor after the other settings are in.
 */
#include "skrannotationitem.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <limits>

#include "skrcomposermap.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"

const double SkrAnnotationItem::CURSOR_SENSITIVITY = 5.0;

namespace
{
  //! Half the width of the balloon's wedge where it leaves the frame, pixels.
  const double ANNOTATION_WEDGE_HALF_WIDTH = 7.0;
  //! Side of the boxes drawn at the corners of a selected item, pixels.
  const double ANNOTATION_SELECTION_BOX = 8.0;

  //! A colour written as four integer attributes "<prefix>Red" … "<prefix>Alpha" read back, or \a fallback.
  QColor annotationColorFromElement( const QDomElement &elem, const QString &prefix, const QColor &fallback )
  {
    // Red, green and blue are accepted together or not at all, so a half-written colour never
    // mixes with the fallback.
    bool okRed = false, okGreen = false, okBlue = false;
    const int red = elem.attribute( prefix + QStringLiteral( "Red" ) ).toInt( &okRed );
    const int green = elem.attribute( prefix + QStringLiteral( "Green" ) ).toInt( &okGreen );
    const int blue = elem.attribute( prefix + QStringLiteral( "Blue" ) ).toInt( &okBlue );
    if ( !okRed || !okGreen || !okBlue )
      return fallback;
    bool okAlpha = false;
    int alpha = elem.attribute( prefix + QStringLiteral( "Alpha" ) ).toInt( &okAlpha );
    // A colour without a readable alpha counts as opaque and is still used.
    if ( !okAlpha )
      alpha = 255;
    // QColor is invalid when a component lies outside 0 to 255, so the values are clamped: a
    // stored 300 becomes 255 and -5 becomes 0.
    return QColor( qBound( 0, red, 255 ), qBound( 0, green, 255 ), qBound( 0, blue, 255 ), qBound( 0, alpha, 255 ) );
  }

  void annotationColorToElement( QDomElement &elem, const QString &prefix, const QColor &color )
  {
    elem.setAttribute( prefix + QStringLiteral( "Red" ), color.red() );
    elem.setAttribute( prefix + QStringLiteral( "Green" ), color.green() );
    elem.setAttribute( prefix + QStringLiteral( "Blue" ), color.blue() );
    elem.setAttribute( prefix + QStringLiteral( "Alpha" ), color.alpha() );
  }

  //! A finite number read from attribute \a name of \a elem, or \a fallback.
  double annotationDoubleAttribute( const QDomElement &elem, const QString &name, double fallback )
  {
    bool ok = false;
    const double value = elem.attribute( name ).toDouble( &ok );
    return ok && std::isfinite( value ) ? value : fallback;
  }
}

SkrAnnotationItem::SkrAnnotationItem( SkrMapCanvas *mapCanvas )
  : SkrMapCanvasItem( mapCanvas )
  , mOffsetFromReferencePoint( 50, -50 )
  , mFrameSize( 200, 100 )
{
  // drawSelectionBoxes() depends on this flag, because isSelected() stays false for an item that
  // is not selectable.
  setFlag( QGraphicsItem::ItemIsSelectable, true );
  // above the map and the other canvas items
  setZValue( 100 );
  // drawn by the composer's maps that draw the canvas's items
  setData( 0, SkrComposerMap::annotationItemMark() );
  SkrStringMap markerProperties;
  markerProperties.insert( QStringLiteral( "name" ), QStringLiteral( "circle" ) );
  markerProperties.insert( QStringLiteral( "color" ), QStringLiteral( "255,0,0,255" ) );
  markerProperties.insert( QStringLiteral( "size" ), QStringLiteral( "2" ) );
  // The smart pointer takes ownership of the created symbol. This comes before
  // updateBoundingRect(), which needs the marker's size.
  mMarkerSymbol.reset( SkrMarkerSymbolV2::createSimple( markerProperties ) );
  // During construction this reaches the base version of updateFrameContents(), not an override,
  // so a derived class has to place its own contents for the initial frame.
  updateBoundingRect();
}

// Defined here rather than in the header because unique_ptr needs the complete SkrMarkerSymbolV2
// to delete it, and the header only forward-declares that class.
SkrAnnotationItem::~SkrAnnotationItem() = default;

void SkrAnnotationItem::updatePosition()
{
  if ( !mMapCanvas )
    return;
  if ( mMapPositionFixed )
  {
    setPos( toCanvasCoordinates( mMapPosition ) );
  }
  else
  {
    // the item keeps its place on the screen: its anchor is the map point now shown there
    const QPointF pixel = pos() - QPointF( mPanningOffset );
    mMapPosition = mMapCanvas->getCoordinateTransform()->toMapCoordinatesF( pixel.x(), pixel.y() );
  }
}

QRectF SkrAnnotationItem::boundingRect() const
{
  // Returns the cached rectangle, so whatever changes the frame, offset, border or marker must
  // call updateBoundingRect() afterwards.
  return mBoundingRect;
}

QSizeF SkrAnnotationItem::minimumFrameSize() const
{
  return QSizeF( 10, 10 );
}

void SkrAnnotationItem::setMapPosition( const SkrPoint &pos )
{
  mMapPosition = pos;
  // Without a canvas the map position is just stored, as there is no pixel to move the item to.
  if ( mMapCanvas )
    setPos( toCanvasCoordinates( mMapPosition ) );
}

void SkrAnnotationItem::setMapPositionFixed( bool fixed )
{
  if ( mMapPositionFixed == fixed )
    return;
  // Switching the mode moves nothing by itself; the flag decides which way updatePosition()
  // converts the next time it runs.
  mMapPositionFixed = fixed;
  update();
}

void SkrAnnotationItem::setOffsetFromReferencePoint( const QPointF &offset )
{
  mOffsetFromReferencePoint = offset;
  updateBoundingRect();
}

void SkrAnnotationItem::setFrameSize( const QSizeF &size )
{
  // Zero is the first argument of std::max so that a NaN size also becomes 0: the comparison with
  // NaN is false and the first argument is returned.
  mFrameSize = QSizeF( std::max( 0.0, size.width() ), std::max( 0.0, size.height() ) );
  updateBoundingRect();
}

void SkrAnnotationItem::setMarkerSymbol( SkrMarkerSymbolV2 *symbol )
{
  // Resetting a unique_ptr to the pointer it already holds would delete the symbol and leave the
  // item with a dangling pointer.
  if ( symbol == mMarkerSymbol.get() )
    return;
  mMarkerSymbol.reset( symbol );
  updateBoundingRect();
}

void SkrAnnotationItem::setFrameBorderWidth( double width )
{
  mFrameBorderWidth = std::isfinite( width ) ? std::max( 0.0, width ) : 0.0;
  updateBoundingRect();
}

void SkrAnnotationItem::setFrameColor( const QColor &color )
{
  mFrameColor = color;
  update();
}

void SkrAnnotationItem::setFrameBackgroundColor( const QColor &color )
{
  mFrameBackgroundColor = color;
  update();
}

double SkrAnnotationItem::markerHalfSize() const
{
  if ( !mMarkerSymbol )
    return 0;
  // Used when there is no canvas, no renderer or no positive output resolution, so that a size in
  // millimetres can still be converted.
  double dpi = 96.0;
  if ( mMapCanvas && mMapCanvas->mapRenderer() && mMapCanvas->mapRenderer()->outputDpi() > 0 )
    dpi = mMapCanvas->mapRenderer()->outputDpi();
  const double size = mMarkerSymbol->size();
  if ( !std::isfinite( size ) || size <= 0 )
    return 0;
  // With a size of 2 mm at 96 dpi this gives 2 * 96 / 25.4, about 7.56 pixels, and the method
  // returns about 3.78 + 2 = 5.78. A size in another unit is taken as pixels.
  const double pixels = mMarkerSymbol->outputUnit() == SkrSymbolV2::MM ? size * dpi / 25.4 : size;
  // an outline around the marker and a margin for smoothing
  return pixels / 2.0 + 2.0;
}

void SkrAnnotationItem::updateBoundingRect()
{
  // Qt requires this call before the value returned by boundingRect() changes; otherwise the
  // scene's index goes stale and old pixels can stay behind.
  prepareGeometryChange();
  // Half of the pen's width falls outside the frame line, and the extra pixel leaves room for
  // smoothing. A border of 1 gives a margin of 1.5.
  const double halfBorder = mFrameBorderWidth / 2.0 + 1.0;
  QRectF rect = frameRect().adjusted( -halfBorder, -halfBorder, halfBorder, halfBorder );
  // the selection boxes stand half outside the frame
  const double box = ANNOTATION_SELECTION_BOX / 2.0 + 1.0;
  rect = rect.adjusted( -box, -box, box, box );
  const double marker = std::max( markerHalfSize(), box );
  // The anchor usually lies outside the frame, so a square around the origin is joined in, and the
  // union also spans the wedge between the two. With the frame from (50, -50) to (250, 50), a
  // border of 1 and a marker half size of 5.78, the result runs from (-5.78, -56.5) to (256.5,
  // 56.5).
  rect = rect.united( QRectF( -marker, -marker, 2 * marker, 2 * marker ) );
  mBoundingRect = rect;
  // Called once the new rectangle is stored, so overrides already see the final frame and bounds.
  updateFrameContents();
  update();
}

void SkrAnnotationItem::balloonWedge( QPointF &from, QPointF &to, int &edge ) const
{
  // the frame edge nearest to the anchor (item origin), and the point of it nearest too
  const QRectF frame = frameRect();
  // The edges run round the frame in the same order as the corners in drawFrame(): edge i starts
  // at corner i. The index handed back in edge relies on this.
  const QLineF edges[4] =
  {
    QLineF( frame.topLeft(), frame.topRight() ),
    QLineF( frame.topRight(), frame.bottomRight() ),
    QLineF( frame.bottomRight(), frame.bottomLeft() ),
    QLineF( frame.bottomLeft(), frame.topLeft() )
  };
  double best = std::numeric_limits<double>::max();
  edge = 0;
  QPointF nearest;
  for ( int i = 0; i < 4; ++i )
  {
    const QLineF &line = edges[i];
    const QPointF d = line.p2() - line.p1();
    const double lengthSquared = d.x() * d.x() + d.y() * d.y();
    double t = 0;
    if ( lengthSquared > 0 )
      t = qBound( 0.0, ( -line.p1().x() * d.x() - line.p1().y() * d.y() ) / lengthSquared, 1.0 );
    const QPointF p = line.p1() + t * d;
    const double distance = p.x() * p.x() + p.y() * p.y();
    // The strict comparison lets the earlier edge win a tie, for example when a corner shared by
    // two edges is the nearest point.
    if ( distance < best )
    {
      best = distance;
      edge = i;
      nearest = p;
    }
  }
  const QLineF &line = edges[edge];
  const double length = line.length();
  // A frame without width or height has edges of zero length; returning here avoids dividing by
  // the length, and the wedge shrinks to a line.
  if ( length <= 0 )
  {
    from = to = nearest;
    return;
  }
  // the wedge stays on its edge, and narrower on a short edge
  const double half = std::min( ANNOTATION_WEDGE_HALF_WIDTH, length / 2.0 );
  const QPointF unit = ( line.p2() - line.p1() ) / length;
  // Keeps both ends of the wedge on the edge; half is at most length / 2, so the bounds cannot
  // cross. For the left edge above, along is 50 and half is 7, which gives from (50, 7) and to
  // (50, -7).
  const double along = qBound( half, QLineF( line.p1(), nearest ).length(), length - half );
  from = line.p1() + unit * ( along - half );
  to = line.p1() + unit * ( along + half );
}

void SkrAnnotationItem::drawFrame( QPainter *p )
{
  if ( !p )
    return;
  p->save();
  QPen framePen( mFrameColor );
  framePen.setWidthF( mFrameBorderWidth );
  // A QPen of width 0 still draws a one-pixel cosmetic line, so a frame without border needs
  // NoPen.
  if ( mFrameBorderWidth <= 0 )
    framePen = QPen( Qt::NoPen );
  p->setPen( framePen );
  p->setBrush( mFrameBackgroundColor );

  const QRectF frame = frameRect();
  QPolygonF balloon;
  const QPointF corners[4] = { frame.topLeft(), frame.topRight(), frame.bottomRight(), frame.bottomLeft() };
  // QRectF::contains() also accepts points on the edge, but a rectangle without width or height
  // contains nothing, so such a frame takes the wedge branch.
  if ( frame.contains( QPointF( 0, 0 ) ) )
  {
    // the anchor lies inside the frame: no wedge to draw
    for ( const QPointF &corner : corners )
      balloon << corner;
  }
  else
  {
    QPointF from, to;
    int edge = 0;
    balloonWedge( from, to, edge );
    for ( int i = 0; i < 4; ++i )
    {
      balloon << corners[i];
      if ( i == edge )
        balloon << from << QPointF( 0, 0 ) << to;
    }
  }
  balloon << balloon.first();
  p->drawPolygon( balloon );
  p->restore();
}

void SkrAnnotationItem::drawMarkerSymbol( QPainter *p )
{
  if ( !p || !mMarkerSymbol )
    return;
  SkrRenderContext context;
  // Checked before save(), so leaving early keeps the painter's save and restore calls balanced.
  if ( !setRenderContextVariables( p, context ) )
    return;
  p->save();
  // The symbol has to be started with the same context before a point is rendered, and stopped
  // afterwards.
  mMarkerSymbol->startRender( context );
  mMarkerSymbol->renderPoint( QPointF( 0, 0 ), nullptr, context );
  mMarkerSymbol->stopRender( context );
  p->restore();
}

void SkrAnnotationItem::drawSelectionBoxes( QPainter *p )
{
  if ( !p || !isSelected() )
    return;
  p->save();
  p->setPen( Qt::NoPen );
  p->setBrush( QColor( 200, 200, 210, 120 ) );
  const QRectF frame = frameRect();
  // updateBoundingRect() reserves room for the half of each box that stands outside the frame; a
  // larger box has to go through the shared constant.
  const double half = ANNOTATION_SELECTION_BOX / 2.0;
  for ( const QPointF &corner : { frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight() } )
    p->drawRect( QRectF( corner.x() - half, corner.y() - half, ANNOTATION_SELECTION_BOX, ANNOTATION_SELECTION_BOX ) );
  p->restore();
}

SkrAnnotationItem::MouseMoveAction SkrAnnotationItem::moveActionForPosition( const QPointF &pos ) const
{
  // The frame is kept relative to the anchor, so the scene position is converted before any
  // comparison.
  const QPointF itemPos = mapFromScene( pos );
  const double s = CURSOR_SENSITIVITY;

  // the anchor wins over the frame where both are near
  if ( std::abs( itemPos.x() ) <= s && std::abs( itemPos.y() ) <= s )
    return MoveMapPosition;

  const QRectF frame = frameRect();
  // Past this test the point is within the tolerance of the frame in both directions, so comparing
  // one coordinate is enough to recognise an edge below.
  if ( !frame.adjusted( -s, -s, s, s ).contains( itemPos ) )
    return NoAction;

  const bool left = std::abs( itemPos.x() - frame.left() ) <= s;
  // On a frame so narrow that both sides are within reach, left wins over right, and likewise top
  // over bottom, so opposite edges are never both set.
  const bool right = !left && std::abs( itemPos.x() - frame.right() ) <= s;
  const bool top = std::abs( itemPos.y() - frame.top() ) <= s;
  const bool bottom = !top && std::abs( itemPos.y() - frame.bottom() ) <= s;

  // Corners are tested before single edges, since a corner satisfies both. With the frame's top
  // left at (50, -50), the point (52, -48) is 2 pixels from both edges and gives
  // ResizeFrameLeftUp.
  if ( left && top )
    return ResizeFrameLeftUp;
  if ( right && top )
    return ResizeFrameRightUp;
  if ( left && bottom )
    return ResizeFrameLeftDown;
  if ( right && bottom )
    return ResizeFrameRightDown;
  if ( left )
    return ResizeFrameLeft;
  if ( right )
    return ResizeFrameRight;
  if ( top )
    return ResizeFrameUp;
  if ( bottom )
    return ResizeFrameDown;
  return MoveFramePosition;
}

Qt::CursorShape SkrAnnotationItem::cursorShapeForAction( MouseMoveAction moveAction ) const
{
  switch ( moveAction )
  {
    case MoveMapPosition:
    case MoveFramePosition:
      return Qt::SizeAllCursor;
    case ResizeFrameUp:
    case ResizeFrameDown:
      return Qt::SizeVerCursor;
    case ResizeFrameLeft:
    case ResizeFrameRight:
      return Qt::SizeHorCursor;
    // Opposite corners share a diagonal: top left and bottom right use the backslash direction,
    // the other two the slash direction.
    case ResizeFrameLeftUp:
    case ResizeFrameRightDown:
      return Qt::SizeFDiagCursor;
    case ResizeFrameRightUp:
    case ResizeFrameLeftDown:
      return Qt::SizeBDiagCursor;
    case NoAction:
      break;
  }
  return Qt::ArrowCursor;
}

void SkrAnnotationItem::_writeXML( QDomDocument &doc, QDomElement &itemElem ) const
{
  QDomElement annotationElem = doc.createElement( QStringLiteral( "AnnotationItem" ) );
  annotationElem.setAttribute( QStringLiteral( "mapPositionFixed" ), mMapPositionFixed ? 1 : 0 );
  // Seventeen significant digits are enough for a double to be read back exactly, so repeated
  // saving and loading does not shift the anchor.
  annotationElem.setAttribute( QStringLiteral( "mapPosX" ), QString::number( mMapPosition.x(), 'g', 17 ) );
  annotationElem.setAttribute( QStringLiteral( "mapPosY" ), QString::number( mMapPosition.y(), 'g', 17 ) );
  annotationElem.setAttribute( QStringLiteral( "offsetX" ), QString::number( mOffsetFromReferencePoint.x(), 'g', 17 ) );
  annotationElem.setAttribute( QStringLiteral( "offsetY" ), QString::number( mOffsetFromReferencePoint.y(), 'g', 17 ) );
  annotationElem.setAttribute( QStringLiteral( "frameWidth" ), QString::number( mFrameSize.width(), 'g', 17 ) );
  annotationElem.setAttribute( QStringLiteral( "frameHeight" ), QString::number( mFrameSize.height(), 'g', 17 ) );
  annotationElem.setAttribute( QStringLiteral( "frameBorderWidth" ), QString::number( mFrameBorderWidth, 'g', 17 ) );
  annotationColorToElement( annotationElem, QStringLiteral( "frameColor" ), mFrameColor );
  annotationColorToElement( annotationElem, QStringLiteral( "frameBackgroundColor" ), mFrameBackgroundColor );
  annotationElem.setAttribute( QStringLiteral( "visible" ), isVisible() ? 1 : 0 );
  // written also without a marker (a symbol element without type): read back as none
  annotationElem.appendChild( SkrSymbolLayerV2Utils::saveSymbol( QStringLiteral( "marker symbol" ), mMarkerSymbol.get(), doc ) );
  itemElem.appendChild( annotationElem );
}

void SkrAnnotationItem::_readXML( const QDomDocument &doc, const QDomElement &annotationElem )
{
  Q_UNUSED( doc )
  if ( annotationElem.isNull() )
    return;

  mMapPositionFixed = annotationElem.attribute( QStringLiteral( "mapPositionFixed" ), mMapPositionFixed ? QStringLiteral( "1" ) : QStringLiteral( "0" ) ).toInt() != 0;
  // Assigned directly because setFrameSize() follows and recomputes the bounds with the new
  // offset.
  mOffsetFromReferencePoint = QPointF( annotationDoubleAttribute( annotationElem, QStringLiteral( "offsetX" ), mOffsetFromReferencePoint.x() ),
                                       annotationDoubleAttribute( annotationElem, QStringLiteral( "offsetY" ), mOffsetFromReferencePoint.y() ) );
  setFrameSize( QSizeF( annotationDoubleAttribute( annotationElem, QStringLiteral( "frameWidth" ), mFrameSize.width() ),
                        annotationDoubleAttribute( annotationElem, QStringLiteral( "frameHeight" ), mFrameSize.height() ) ) );
  setFrameBorderWidth( annotationDoubleAttribute( annotationElem, QStringLiteral( "frameBorderWidth" ), mFrameBorderWidth ) );
  mFrameColor = annotationColorFromElement( annotationElem, QStringLiteral( "frameColor" ), mFrameColor );
  mFrameBackgroundColor = annotationColorFromElement( annotationElem, QStringLiteral( "frameBackgroundColor" ), mFrameBackgroundColor );

  QDomElement symbolElem = annotationElem.firstChildElement( QStringLiteral( "symbol" ) );
  // Without a symbol element the current marker stays; an element that yields no marker symbol
  // removes it.
  if ( !symbolElem.isNull() )
  {
    SkrSymbolV2 *symbol = SkrSymbolLayerV2Utils::loadSymbol( symbolElem );
    SkrMarkerSymbolV2 *marker = dynamic_cast<SkrMarkerSymbolV2 *>( symbol );
    // A symbol of another kind is not handed on, so it must be deleted here; deleting null does
    // nothing.
    if ( !marker )
      delete symbol;
    setMarkerSymbol( marker );
  }

  // placed last: the anchor of a loose item is read, not taken from where it stood
  const bool fixed = mMapPositionFixed;
  mMapPositionFixed = true;
  // Each coordinate falls back to the current one separately.
  setMapPosition( SkrPoint( annotationDoubleAttribute( annotationElem, QStringLiteral( "mapPosX" ), mMapPosition.x() ),
                            annotationDoubleAttribute( annotationElem, QStringLiteral( "mapPosY" ), mMapPosition.y() ) ) );
  mMapPositionFixed = fixed;
  setVisible( annotationElem.attribute( QStringLiteral( "visible" ), QStringLiteral( "1" ) ).toInt() != 0 );
  // The colours were assigned without their setters, so this call also provides the repaint they
  // need.
  updateBoundingRect();
}
