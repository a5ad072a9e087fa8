/*
 * Paints a polar sky plot from a list of satellite markers. geometry() derives the horizon circle
 * from the widget's size, and toWidget() and paintEvent() both use it, so that symbols and rings
 * stay on the same scale. Adding or clearing markers changes the list alone; replot() then
 * schedules the repaint that reads it.
 */
#include "skrgpsskyplot.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
  //! Room around the horizon circle for the azimuth labels, in pixels.
  const double LABEL_MARGIN = 18;
  const int SYMBOL_SIZE = 9;
}

SkrGpsSkyPlot::SkrGpsSkyPlot( QWidget *parent )
  : QWidget( parent )
{
  setAutoFillBackground( false );
}

void SkrGpsSkyPlot::addMarker( const Marker &marker )
{
  mMarkers << marker;
}

void SkrGpsSkyPlot::clearMarkers()
{
  mMarkers.clear();
}

void SkrGpsSkyPlot::replot()
{
  update();
}

QSize SkrGpsSkyPlot::sizeHint() const
{
  return QSize( 200, 200 );
}

QSize SkrGpsSkyPlot::minimumSizeHint() const
{
  return QSize( 80, 80 );
}

void SkrGpsSkyPlot::geometry( QPointF &centre, double &radius ) const
{
  centre = QPointF( width() / 2.0, height() / 2.0 );
  // The label margin is taken off the shorter side; the lower limit of 1 keeps the radius positive
  // in a widget too small for the margin.
  radius = std::max( 1.0, std::min( width(), height() ) / 2.0 - LABEL_MARGIN );
}

QPointF SkrGpsSkyPlot::toWidget( double azimuth, double elevation ) const
{
  QPointF centre;
  double radius = 0;
  geometry( centre, radius );
  const double e = std::min( 90.0, std::max( 0.0, elevation ) );
  // Distance from the centre falls evenly with elevation. In a 200 by 200 widget the radius is 100
  // - 18 = 82, so elevation 45 at azimuth 90 gives d = 41 and the point (141, 100).
  const double d = ( 90.0 - e ) / 90.0 * radius;
  const double a = azimuth * M_PI / 180.0;
  // Sine goes with x and cosine is subtracted from y because azimuth runs clockwise from north and
  // widget y grows downwards.
  return QPointF( centre.x() + d * std::sin( a ), centre.y() - d * std::cos( a ) );
}

void SkrGpsSkyPlot::paintEvent( QPaintEvent * )
{
  QPainter p( this );
  p.setRenderHint( QPainter::Antialiasing, true );
  p.fillRect( rect(), Qt::white );

  QPointF centre;
  double radius = 0;
  geometry( centre, radius );

  // elevation rings: every 45 degrees black, the ones between grey
  for ( int elevation = 75; elevation >= 0; elevation -= 15 )
  {
    const double d = ( 90.0 - elevation ) / 90.0 * radius;
    p.setPen( QPen( elevation % 45 == 0 ? Qt::black : Qt::gray, 1 ) );
    p.setBrush( Qt::NoBrush );
    p.drawEllipse( centre, d, d );
  }

  // the azimuth scale around the horizon
  p.setPen( QPen( Qt::black, 1 ) );
  const QFontMetrics metrics( font() );
  for ( int azimuth = 0; azimuth < 360; azimuth += 10 )
  {
    const double a = azimuth * M_PI / 180.0;
    const double inner = radius - ( azimuth % 90 == 0 ? 6 : 3 );
    p.drawLine( QPointF( centre.x() + inner * std::sin( a ), centre.y() - inner * std::cos( a ) ),
                QPointF( centre.x() + radius * std::sin( a ), centre.y() - radius * std::cos( a ) ) );
    if ( azimuth % 90 != 0 )
      continue;
    const QString text = QString::number( azimuth );
    // Centres the label in the margin, 9 pixels outside the rim.
    const double outer = radius + LABEL_MARGIN / 2.0;
    const QPointF at( centre.x() + outer * std::sin( a ), centre.y() - outer * std::cos( a ) );
    const QRectF box( at.x() - metrics.horizontalAdvance( text ) / 2.0 - 1, at.y() - metrics.height() / 2.0,
                      metrics.horizontalAdvance( text ) + 2, metrics.height() );
    p.drawText( box, Qt::AlignCenter, text );
  }

  // the satellites
  for ( const Marker &marker : qAsConst( mMarkers ) )
  {
    const QPointF at = toWidget( marker.azimuth, marker.elevation );
    p.setPen( QPen( marker.color, 1 ) );
    p.setBrush( QBrush( Qt::black ) );
    p.drawEllipse( at, SYMBOL_SIZE / 2.0, SYMBOL_SIZE / 2.0 );
    if ( marker.label.isEmpty() )
      continue;
    const double w = metrics.horizontalAdvance( marker.label ) + 4;
    const double h = metrics.height();
    // The label sits one pixel above the symbol; its translucent white background keeps the text
    // readable over rings and other symbols.
    const QRectF box( at.x() - w / 2.0, at.y() - SYMBOL_SIZE / 2.0 - h - 1, w, h );
    p.fillRect( box, QColor( 255, 255, 255, 200 ) );
    p.setPen( marker.color );
    p.drawText( box, Qt::AlignCenter, marker.label );
  }
}
