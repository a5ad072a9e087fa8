/*
 * Draws a point symbol turned to an angle, with that angle as a number to its right.
 * setSymbolWithArrow() fixes the image and the item size, which placeAtPoint() then uses to lay
 * the rectangle on the map, so the symbol has to be set before the item is placed. paint() works
 * from the stored image and angle alone.
 */
#include "skrpointrotationitem.h"

#include "skrmapcanvas.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

SkrPointRotationItem::SkrPointRotationItem( SkrMapCanvas *canvas )
  : SkrMapCanvasItem( canvas )
{
  mFont.setPointSize( 12 );
  mFont.setBold( true );
}

SkrPointRotationItem::~SkrPointRotationItem() = default;

void SkrPointRotationItem::setSymbolWithArrow( const QImage &symbolImage )
{
  mPixmap = QPixmap::fromImage( symbolImage );
  const int w = mPixmap.width();
  const int h = mPixmap.height();
  if ( w > 0 && h > 0 )
  {
    QPainter p( &mPixmap );
    p.setPen( QPen( Qt::red, 1 ) );
    p.drawLine( w / 2, h, w / 2, 0 );
    p.drawLine( w / 2, 0, w / 4, h / 4 );
    p.drawLine( w / 2, 0, int( w * 0.75 ), h / 4 );
  }

  const QFontMetricsF metrics( mFont );
  const double lineHeight = metrics.height();
  // Room for three digits is kept whatever the angle, so the size does not change while the user
  // turns the symbol.
  mItemSize = QSizeF( w + metrics.horizontalAdvance( QStringLiteral( "360" ) ), lineHeight <= h ? h : lineHeight );
}

void SkrPointRotationItem::placeAtPoint( const SkrPoint &point )
{
  if ( !mMapCanvas )
    return;
  const QPointF centre = toCanvasCoordinates( point );
  const QPointF topLeft = centre - QPointF( mPixmap.width() / 2, mPixmap.height() / 2 );
  const QPointF bottomRight = topLeft + QPointF( mItemSize.width(), mItemSize.height() );
  const SkrPoint mapTopLeft = toMapCoordinates( topLeft.toPoint() );
  const SkrPoint mapBottomRight = toMapCoordinates( bottomRight.toPoint() );
  // Canvas y runs down and map y runs up, so the bottom right pixel supplies the lowest y of the
  // map rectangle.
  setRect( SkrRectangle( mapTopLeft.x(), mapBottomRight.y(), mapBottomRight.x(), mapTopLeft.y() ) );
  // the rectangle is whole pixels: the top-left corner goes exactly where it belongs
  setPos( topLeft );
}

int SkrPointRotationItem::shownRotation( int degrees ) const
{
  if ( mDirection == 0 )
    return degrees;
  // 90 becomes 270 and 450 becomes 270 too; 0 becomes 360, which is the same turn.
  return 360 - ( degrees % 360 );
}

void SkrPointRotationItem::paint( QPainter *painter )
{
  if ( !painter )
    return;

  painter->save();
  const int rotation = shownRotation( mRotation );
  const int w = mPixmap.width();
  const int h = mPixmap.height();
  double x = 0;
  double y = 0;
  if ( w > 0 && h > 0 )
  {
    // turn the image about its own centre: find where its corner lands after the rotation
    const double r = std::sqrt( double( w ) * w + double( h ) * h ) / 2;
    // The angle between the image's diagonal and its width. A 20 by 20 image gives 45 degrees; at
    // rotation 90, x and y are then both 10 and the translation is (0, -20), which in the turned
    // axes is the screen's top right corner.
    const double alpha = std::acos( w / ( 2 * r ) ) * 180 / M_PI;
    x = r * std::cos( ( rotation - alpha ) * M_PI / 180 );
    y = r * std::sin( ( rotation - alpha ) * M_PI / 180 );
  }
  painter->rotate( rotation );
  painter->translate( x - w / 2.0, -y - h / 2.0 );
  painter->drawPixmap( 0, 0, mPixmap );
  painter->restore();

  // The painter is restored by now, so the number stands upright whatever the symbol's angle.
  painter->fillRect( QRectF( w, 0, int( mItemSize.width() - w ), int( mItemSize.height() ) ), Qt::white );
  painter->setFont( mFont );
  const QFontMetricsF metrics( mFont );
  painter->drawText( QPointF( w, int( h / 2 + metrics.height() / 2 ) ), QString::number( mRotation ) );
}
