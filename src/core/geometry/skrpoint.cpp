/*
 * Implements the text forms, distances, direction and comparisons of a 2D point. The formatting
 * methods take x as east-west and y as north-south, and the degree forms drop the sign in favour
 * of a hemisphere letter. The distance methods work with squared values and take no square root.
 */
#include "skrpoint.h"

#include <QObject>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "skerry.h"

QString SkrPoint::toString() const
{
  // 17 significant digits are enough to read the same double back.
  return QString::number( mX, 'g', 17 ) + ',' + QString::number( mY, 'g', 17 );
}

QString SkrPoint::toString( int precision ) const
{
  precision = skrBoundedDecimals( precision );
  return QString::number( mX, 'f', precision ) + ',' + QString::number( mY, 'f', precision );
}

namespace
{
  // Splits |value| into whole degrees, whole minutes and seconds rounded to precision,
  // carrying over 60 seconds and 60 minutes that rounding produces.
  void toDms( double value, int precision, int &deg, int &min, double &sec )
  {
    // The sign is dropped here; the caller expresses it as a hemisphere letter.
    const double a = std::fabs( value );
    deg = static_cast<int>( a );
    const double minutes = ( a - deg ) * 60.0;
    min = static_cast<int>( minutes );
    sec = ( minutes - min ) * 60.0;
    // past the digits a double holds rounding changes nothing (and 10^precision would overflow)
    const double factor = std::pow( 10.0, std::min( precision, DBL_DIG ) );
    sec = std::round( sec * factor ) / factor;
    // Seconds must carry before minutes, because their carry can bring the minutes to 60. With two
    // decimals, 5.99999999 gives 5, 59 and 60.00, which becomes 5, 60, 0 and then 6, 0, 0.
    if ( sec >= 60.0 )
    {
      sec -= 60.0;
      ++min;
    }
    if ( min >= 60 )
    {
      min -= 60;
      ++deg;
    }
  }
}

QString SkrPoint::toDegreesMinutesSeconds( int precision ) const
{
  precision = skrBoundedDecimals( precision );
  int xd, xm, yd, ym;
  double xs, ys;
  toDms( mX, precision, xd, xm, xs );
  toDms( mY, precision, yd, ym, ys );
  // Zero counts as east, and below as north.
  const QString xHemi = mX < 0 ? QObject::tr( "W" ) : QObject::tr( "E" );
  const QString yHemi = mY < 0 ? QObject::tr( "S" ) : QObject::tr( "N" );
  return QStringLiteral( "%1%2%3'%4\"%5,%6%7%8'%9\"" )
         .arg( xd ).arg( QChar( 0x00b0 ) ).arg( xm ).arg( QString::number( xs, 'f', precision ) ).arg( xHemi )
         .arg( yd ).arg( QChar( 0x00b0 ) ).arg( ym ).arg( QString::number( ys, 'f', precision ) )
         + yHemi;
}

QString SkrPoint::toDegreesDecimalMinutes( int precision ) const
{
  precision = skrBoundedDecimals( precision );
  auto part = [precision]( double v, const QString &hemi ) {
    const double a = std::fabs( v );
    int deg = static_cast<int>( a );
    const double factor = std::pow( 10.0, std::min( precision, DBL_DIG ) );
    double min = std::round( ( a - deg ) * 60.0 * factor ) / factor;
    // Rounding can reach a full degree: 5.9999999 with two decimals gives 60.00 minutes, written
    // as 6 degrees and 0.00 minutes.
    if ( min >= 60.0 )
    {
      min -= 60.0;
      ++deg;
    }
    return QStringLiteral( "%1%2%3'%4" ).arg( deg ).arg( QChar( 0x00b0 ) ).arg( QString::number( min, 'f', precision ) ).arg( hemi );
  };
  return part( mX, mX < 0 ? QObject::tr( "W" ) : QObject::tr( "E" ) ) + ',' + part( mY, mY < 0 ? QObject::tr( "S" ) : QObject::tr( "N" ) );
}

QString SkrPoint::wellKnownText() const
{
  return QStringLiteral( "POINT(%1 %2)" ).arg( QString::number( mX, 'g', 17 ), QString::number( mY, 'g', 17 ) );
}

double SkrPoint::sqrDist( double x, double y ) const
{
  return ( mX - x ) * ( mX - x ) + ( mY - y ) * ( mY - y );
}

double SkrPoint::sqrDist( const SkrPoint &other ) const
{
  return sqrDist( other.mX, other.mY );
}

double SkrPoint::sqrDistToSegment( double x1, double y1, double x2, double y2, SkrPoint &minDistPoint, double epsilon ) const
{
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
  double t = 0.0;
  // A segment of zero length keeps t at 0, so the nearest point is its first end and nothing is
  // divided by zero.
  if ( len2 > 0.0 )
    t = ( ( mX - x1 ) * dx + ( mY - y1 ) * dy ) / len2;
  // Beyond either end the nearest point is that end. From (6,3) to (0,0)-(4,0), t is 24/16 = 1.5,
  // clamped to 1, and the result is 4 + 9 = 13.
  if ( t < 0.0 )
    t = 0.0;
  else if ( t > 1.0 )
    t = 1.0;
  minDistPoint.set( x1 + t * dx, y1 + t * dy );
  const double dist = sqrDist( minDistPoint );
  // The epsilon is compared with the squared distance, so the default 1e-8 corresponds to a length
  // of 0.0001. minDistPoint keeps the true nearest point even when 0 is returned.
  return dist < epsilon ? 0.0 : dist;
}

double SkrPoint::azimuth( const SkrPoint &other ) const
{
  const double dx = other.mX - mX;
  const double dy = other.mY - mY;
  // The arguments are swapped from the usual atan2( y, x ) to measure from north: due east, dx = 1
  // and dy = 0, gives 90. Equal points give 0.
  return std::atan2( dx, dy ) * 180.0 / M_PI;
}

bool SkrPoint::operator==( const SkrPoint &other ) const
{
  // Exact comparison without tolerance; compare() is the one that allows a difference.
  return mX == other.mX && mY == other.mY;
}

bool SkrPoint::compare( const SkrPoint &other, double epsilon ) const
{
  // Each axis is tested on its own and the limit is included, so the accepted area is a square,
  // not a circle.
  return std::fabs( mX - other.mX ) <= epsilon && std::fabs( mY - other.mY ) <= epsilon;
}
