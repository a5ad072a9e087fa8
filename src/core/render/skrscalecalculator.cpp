/*
 * Works out a map's scale denominator by bringing the extent's width and the device's width to
 * inches and dividing them. Extents in degrees first go through calculateGeographicDistance(),
 * which gives meters.
 */
#include "skrscalecalculator.h"

#include <algorithm>
#include <cmath>

namespace
{
  const double INCHES_PER_METER = 1.0 / 0.0254;
  const double INCHES_PER_FOOT = 12.0;

  // WGS 84
  const double WGS84_SEMI_MAJOR = 6378137.0;
  const double WGS84_FLATTENING = 1.0 / 298.257223563;
}

SkrScaleCalculator::SkrScaleCalculator( double dpi, Skerry::UnitType mapUnits )
  : mDpi( dpi )
  , mMapUnits( mapUnits )
{
}

double SkrScaleCalculator::calculate( const SkrRectangle &mapExtent, int canvasWidth ) const
{
  // The negated comparison also turns away a NaN resolution, which "mDpi <= 0" would let through.
  if ( canvasWidth <= 0 || !( mDpi > 0 ) || !mapExtent.isFinite() )
    return 0.0;

  double inches = 0.0; // real-world width of the extent
  switch ( mMapUnits )
  {
    case Skerry::Feet:
      inches = mapExtent.width() * INCHES_PER_FOOT;
      break;
    case Skerry::Degrees:
    case Skerry::DegreesMinutesSeconds:
    case Skerry::DegreesDecimalMinutes:
      inches = calculateGeographicDistance( mapExtent ) * INCHES_PER_METER;
      break;
    case Skerry::Meters:
    case Skerry::UnknownUnit:
      inches = mapExtent.width() * INCHES_PER_METER;
      break;
  }
  if ( !( inches > 0 ) )
    return 0.0;

  // 960 pixels at 96 dpi are 10 inches; an extent 254 m wide is 10000 inches, so the scale is
  // 1000.
  const double deviceInches = canvasWidth / mDpi;
  return inches / deviceInches;
}

double SkrScaleCalculator::calculateGeographicDistance( const SkrRectangle &mapExtent ) const
{
  if ( !mapExtent.isFinite() || !( mapExtent.width() > 0 ) )
    return 0.0;

  const double degToRad = M_PI / 180.0;
  double lat = ( mapExtent.yMinimum() + mapExtent.yMaximum() ) / 2.0;
  lat = std::max( -90.0, std::min( 90.0, lat ) );
  const double phi = lat * degToRad;

  // Square of the ellipsoid's first eccentricity, from its flattening.
  const double e2 = WGS84_FLATTENING * ( 2.0 - WGS84_FLATTENING );
  const double sinPhi = std::sin( phi );
  // radius of curvature in the prime vertical, times cos(phi): radius of the parallel
  const double n = WGS84_SEMI_MAJOR / std::sqrt( 1.0 - e2 * sinPhi * sinPhi );
  const double parallelRadius = n * std::cos( phi );

  // One degree of width gives about 111319 m at the equator and about 55800 m at latitude 60.
  return mapExtent.width() * degToRad * std::max( 0.0, parallelRadius );
}
