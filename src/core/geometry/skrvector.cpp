/*
 * Computes lengths, angles in radians and rotations of plane vectors.
 */
#include "skrvector.h"

#include <cmath>

double SkrVector::length() const
{
  return std::sqrt( mX * mX + mY * mY );
}

double SkrVector::angle() const
{
  const double a = std::atan2( mY, mX );
  // atan2 yields -π to π; (0, -1) gives -π/2, which becomes 3π/2.
  return a < 0 ? a + 2 * M_PI : a;
}

double SkrVector::angle( const SkrVector &other ) const
{
  return other.angle() - angle();
}

SkrVector SkrVector::normal() const
{
  // Dividing by a zero length would give NaN.
  const double len = length();
  if ( len == 0.0 )
    return SkrVector();
  return SkrVector( mX / len, mY / len );
}

SkrVector SkrVector::rotateBy( double rot ) const
{
  const double c = std::cos( rot );
  const double s = std::sin( rot );
  return SkrVector( mX * c - mY * s, mX * s + mY * c );
}
