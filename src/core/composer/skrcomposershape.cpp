/*
 * Paints an ellipse, rectangle or triangle centred in the item's frame and turned by its rotation,
 * and stores it as XML. The outline lives in mPen and the fill in mBrush, separate from the frame
 * and background that the base class draws. Setters change these members and ask for a repaint;
 * paint() reads them together with the current rectangle and rotation.
 */
#include "skrcomposershape.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPainter>

#include <cmath>

#include "skrsymbollayerv2utils.h"

SkrComposerShape::SkrComposerShape( SkrComposition *composition )
  : SkrComposerItem( composition )
{
  initGraphicsSettings();
}

SkrComposerShape::SkrComposerShape( qreal x, qreal y, qreal width, qreal height, SkrComposition *composition )
  : SkrComposerItem( x, y, width, height, composition )
{
  initGraphicsSettings();
}

SkrComposerShape::~SkrComposerShape() = default;

void SkrComposerShape::initGraphicsSettings()
{
  mPen = QPen( QColor( 0, 0, 0 ) );
  mPen.setWidthF( 1.0 );
  mPen.setJoinStyle( Qt::RoundJoin );
  mBrush = QBrush( QColor( 0, 0, 0 ) );
  // The brush keeps its black colour while it paints nothing, so setTransparentFill( false ) shows
  // a black fill unless another colour was set meanwhile.
  mBrush.setStyle( Qt::NoBrush );
  // the shape has an outline of its own; the item's frame and background stay off
  setFrame( false );
  // This is the inherited setter for the item's background; the shape's own fill is mBrush.
  setBrush( Qt::NoBrush );
}

void SkrComposerShape::setShapeType( Shape s )
{
  mShape = s;
  update();
}

// Ignores negative and non-finite widths. Zero is accepted, and Qt draws a pen of width zero as a
// one-pixel line at any scale.
void SkrComposerShape::setLineWidth( double width )
{
  if ( !std::isfinite( width ) || width < 0 )
    return;
  mPen.setWidthF( width );
  update();
}

void SkrComposerShape::setOutlineColor( const QColor &color )
{
  mPen.setColor( color );
  update();
}

// Changes the colour only. While the fill is transparent the new colour is remembered but not
// visible.
void SkrComposerShape::setFillColor( const QColor &color )
{
  mBrush.setColor( color );
  update();
}

// The brush style is the only record of transparency; there is no separate flag that could
// disagree with it.
bool SkrComposerShape::transparentFill() const
{
  return mBrush.style() == Qt::NoBrush;
}

void SkrComposerShape::setTransparentFill( bool transparent )
{
  mBrush.setStyle( transparent ? Qt::NoBrush : Qt::SolidPattern );
  update();
}

// Listeners are told only after the base class has applied the angle, so they can read the new
// state.
void SkrComposerShape::setRotation( double r )
{
  const Busy busy( this );
  SkrComposerItem::setRotation( r );
  emit itemChanged();
}

void SkrComposerShape::setSceneRect( const QRectF &rectangle )
{
  const Busy busy( this );
  SkrComposerItem::setSceneRect( rectangle );
  emit itemChanged();
}

// Draws the background, the shape, the frame and the selection boxes in that order, so the
// selection boxes end up on top.
void SkrComposerShape::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  Q_UNUSED( itemStyle )
  Q_UNUSED( pWidget )
  if ( !painter )
    return;
  const Busy busy( this );
  drawBackground( painter );

  double shapeWidth = rect().width();
  double shapeHeight = rect().height();
  // the outline stays inside the frame
  const double inset = mPen.widthF();
  shapeWidth -= inset;
  shapeHeight -= inset;
  // When the outline is as wide as the frame or wider, no shape is drawn, but the frame and the
  // selection boxes still are.
  if ( shapeWidth > 0 && shapeHeight > 0 && imageSizeConsideringRotation( shapeWidth, shapeHeight ) )
  {
    shapeWidth = std::max( 0.0, shapeWidth - inset );
    shapeHeight = std::max( 0.0, shapeHeight - inset );
    // The saved state keeps the shift and rotation below from affecting drawFrame() and
    // drawSelectionBoxes().
    painter->save();
    painter->setRenderHint( QPainter::Antialiasing, true );
    painter->setPen( mPen );
    painter->setBrush( mBrush );
    // With the origin moved to the frame's centre, the rotation turns the shape about its middle.
    // The rectangle must therefore be centred on (0, 0): a 40 by 20 shape runs from (-20, -10) to
    // (20, 10).
    painter->translate( rect().width() / 2.0, rect().height() / 2.0 );
    painter->rotate( mRotation );
    const QRectF shapeRect( -shapeWidth / 2.0, -shapeHeight / 2.0, shapeWidth, shapeHeight );
    switch ( mShape )
    {
      case Ellipse:
        painter->drawEllipse( shapeRect );
        break;
      case Rectangle:
        painter->drawRect( shapeRect );
        break;
      case Triangle:
      {
        QPolygonF triangle;
        // The y axis points down, so top() is the apex: for that 40 by 20 rectangle the corners
        // are (0, -10), (20, 10) and (-20, 10). drawPolygon() closes the last side.
        triangle << QPointF( shapeRect.center().x(), shapeRect.top() ) << shapeRect.bottomRight() << shapeRect.bottomLeft();
        painter->drawPolygon( triangle );
        break;
      }
    }
    painter->restore();
  }

  drawFrame( painter );
  drawSelectionBoxes( painter );
}

bool SkrComposerShape::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  if ( elem.isNull() )
    return false;
  QDomElement shapeElem = doc.createElement( QStringLiteral( "ComposerShape" ) );
  // Stored as a number, so reordering the Shape values would change what saved compositions show.
  shapeElem.setAttribute( QStringLiteral( "shapeType" ), static_cast<int>( mShape ) );
  shapeElem.setAttribute( QStringLiteral( "outlineWidth" ), numberToXml( mPen.widthF() ) );
  shapeElem.setAttribute( QStringLiteral( "outlineColor" ), SkrSymbolLayerV2Utils::encodeColor( mPen.color() ) );
  shapeElem.setAttribute( QStringLiteral( "fillColor" ), SkrSymbolLayerV2Utils::encodeColor( mBrush.color() ) );
  shapeElem.setAttribute( QStringLiteral( "transparentFill" ), transparentFill() ? 1 : 0 );
  elem.appendChild( shapeElem );
  return _writeXML( shapeElem, doc );
}

// Writes the members directly instead of using the setters, so one repaint at the end covers all
// changes. Missing colours and width keep their current values; a missing or out-of-range shape
// type gives an ellipse.
bool SkrComposerShape::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const Busy busy( this );
  if ( itemElem.isNull() || itemElem.tagName() != QLatin1String( "ComposerShape" ) )
    return false;
  const int shape = itemElem.attribute( QStringLiteral( "shapeType" ), QStringLiteral( "0" ) ).toInt();
  mShape = shape >= Ellipse && shape <= Triangle ? static_cast<Shape>( shape ) : Ellipse;
  const double width = numberFromXml( itemElem, QStringLiteral( "outlineWidth" ), mPen.widthF() );
  if ( width >= 0 )
    mPen.setWidthF( width );
  if ( itemElem.hasAttribute( QStringLiteral( "outlineColor" ) ) )
    mPen.setColor( SkrSymbolLayerV2Utils::decodeColor( itemElem.attribute( QStringLiteral( "outlineColor" ) ) ) );
  if ( itemElem.hasAttribute( QStringLiteral( "fillColor" ) ) )
    mBrush.setColor( SkrSymbolLayerV2Utils::decodeColor( itemElem.attribute( QStringLiteral( "fillColor" ) ) ) );
  // A missing attribute means transparent, whereas text that is not a number converts to 0 and
  // gives a solid fill.
  mBrush.setStyle( itemElem.attribute( QStringLiteral( "transparentFill" ), QStringLiteral( "1" ) ).toInt() != 0 ? Qt::NoBrush : Qt::SolidPattern );
  const bool commonOk = _readXML( itemElem, doc );
  emit itemChanged();
  update();
  return commonOk;
}
