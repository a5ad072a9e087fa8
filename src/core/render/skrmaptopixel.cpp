/*
 * Converts between map and pixel coordinates. The forward overloads all end in the scalar
 * transformInPlace() of the header, so its handling of a zero resolution holds for single points
 * and arrays alike; the inverse overloads end in toMapPoint().
 */
#include "skrmaptopixel.h"

#include <algorithm>

// The order here is ymax, ymin, xmin, while setParameters() takes xmin, ymin, ymax. All are
// doubles, so swapped arguments compile without a warning.
SkrMapToPixel::SkrMapToPixel( double mapUnitsPerPixel, double ymax, double ymin, double xmin )
  : mMapUnitsPerPixel( mapUnitsPerPixel )
  , mYMax( ymax )
  , mYMin( ymin )
  , mXMin( xmin )
{
}

SkrPoint SkrMapToPixel::transform( const SkrPoint &p ) const
{
  return transform( p.x(), p.y() );
}

void SkrMapToPixel::transform( SkrPoint *p ) const
{
  if ( !p )
    return;
  double x = p->x();
  double y = p->y();
  transformInPlace( x, y );
  p->set( x, y );
}

SkrPoint SkrMapToPixel::transform( double x, double y ) const
{
  transformInPlace( x, y );
  return SkrPoint( x, y );
}

void SkrMapToPixel::transformInPlace( std::vector<double> &x, std::vector<double> &y ) const
{
  const size_t n = std::min( x.size(), y.size() );
  for ( size_t i = 0; i < n; ++i )
    transformInPlace( x[i], y[i] );
}

void SkrMapToPixel::transformInPlace( QVector<double> &x, QVector<double> &y ) const
{
  const int n = std::min( x.size(), y.size() );
  // data() detaches a shared QVector, once per array, before the loop writes through the plain
  // pointers.
  double *xd = x.data();
  double *yd = y.data();
  for ( int i = 0; i < n; ++i )
    transformInPlace( xd[i], yd[i] );
}

SkrPoint SkrMapToPixel::toMapCoordinates( int x, int y ) const
{
  return toMapPoint( x, y );
}

SkrPoint SkrMapToPixel::toMapCoordinates( QPoint p ) const
{
  return toMapPoint( p.x(), p.y() );
}

SkrPoint SkrMapToPixel::toMapCoordinatesF( double x, double y ) const
{
  return toMapPoint( x, y );
}

SkrPoint SkrMapToPixel::toMapPoint( double x, double y ) const
{
  // With xmin 100, ymax 500 and 2 units per pixel, pixel (10,20) gives (120,460), and transform()
  // takes that back to (10,20).
  return SkrPoint( mXMin + x * mMapUnitsPerPixel, mYMax - y * mMapUnitsPerPixel );
}

void SkrMapToPixel::setParameters( double mapUnitsPerPixel, double xmin, double ymin, double ymax )
{
  mMapUnitsPerPixel = mapUnitsPerPixel;
  mXMin = xmin;
  mYMin = ymin;
  mYMax = ymax;
}

QString SkrMapToPixel::showParameters() const
{
  return QStringLiteral( "Map units/pixel: %1 X minimum: %2 Y minimum: %3 Y maximum: %4" )
         .arg( mMapUnitsPerPixel, 0, 'g', 15 )
         .arg( mXMin, 0, 'g', 15 )
         .arg( mYMin, 0, 'g', 15 )
         .arg( mYMax, 0, 'g', 15 );
}
