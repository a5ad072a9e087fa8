/*
 * Draws a fixed-size symbol that stays at one map point. setCenter() converts the point to canvas
 * coordinates and moves the item there, and paint() draws around the item's own origin.
 * updatePosition() repeats the conversion from the stored point.
 */
#include "skrvertexmarker.h"

#include <QPainter>

#include <cmath>

#include "skrmapcanvas.h"

SkrVertexMarker::SkrVertexMarker( SkrMapCanvas *mapCanvas )
  : SkrMapCanvasItem( mapCanvas )
{
  setZValue( 20 );
}

void SkrVertexMarker::setCenter( const SkrPoint &point )
{
  // The point is kept even when its canvas position is not finite; the item then stays where it
  // was.
  mCenter = point;
  const QPointF pt = toCanvasCoordinates( mCenter );
  if ( std::isfinite( pt.x() ) && std::isfinite( pt.y() ) )
    setPos( pt );
}

void SkrVertexMarker::setIconType( int iconType )
{
  mIconType = iconType;
  update();
}

void SkrVertexMarker::setIconSize( int iconSize )
{
  // The scene has to be told before a value that boundingRect() uses changes.
  prepareGeometryChange();
  mIconSize = std::max( 1, iconSize );
  update();
}

void SkrVertexMarker::setColor( const QColor &color )
{
  mColor = color;
  update();
}

void SkrVertexMarker::setPenWidth( int width )
{
  prepareGeometryChange();
  mPenWidth = std::max( 0, width );
  update();
}

void SkrVertexMarker::paint( QPainter *p )
{
  // Size 10 gives 4.5, so lines run from -4.5 to 4.5.
  const qreal s = ( mIconSize - 1 ) / 2.0;

  QPen pen( mColor );
  pen.setWidth( mPenWidth );
  p->setPen( pen );
  p->setBrush( Qt::NoBrush );

  switch ( mIconType )
  {
    case ICON_NONE:
      break;

    case ICON_CROSS:
      p->drawLine( QLineF( -s, 0, s, 0 ) );
      p->drawLine( QLineF( 0, -s, 0, s ) );
      break;

    case ICON_X:
      p->drawLine( QLineF( -s, -s, s, s ) );
      p->drawLine( QLineF( -s, s, s, -s ) );
      break;

    case ICON_BOX:
      p->drawLine( QLineF( -s, -s, s, -s ) );
      p->drawLine( QLineF( s, -s, s, s ) );
      p->drawLine( QLineF( s, s, -s, s ) );
      p->drawLine( QLineF( -s, s, -s, -s ) );
      break;

    default:
      break;
  }
}

QRectF SkrVertexMarker::boundingRect() const
{
  // Size 10 and pen 1 give 6.5, which leaves room for the pen.
  const qreal s = qreal( mIconSize + mPenWidth ) / 2.0 + 1;
  return QRectF( -s, -s, 2.0 * s, 2.0 * s );
}

void SkrVertexMarker::updatePosition()
{
  setCenter( mCenter );
}
