#ifndef SKRVECTOR_H
#define SKRVECTOR_H

#include "skrpoint.h"
#include "skerry_core_export.h"

//! A two-dimensional vector: a direction and a length.
class SKERRY_CORE_EXPORT SkrVector
{
  public:
    SkrVector() = default;
    SkrVector( double x, double y ) : mX( x ), mY( y ) {}
    //! The vector from \a from to \a to.
    SkrVector( const SkrPoint &from, const SkrPoint &to ) : mX( to.x() - from.x() ), mY( to.y() - from.y() ) {}

    double x() const { return mX; }
    double y() const { return mY; }

    double length() const;
    //! Angle in radians from the positive x axis, in [0, 2π).
    double angle() const;
    //! Angle in radians from this vector to \a other.
    double angle( const SkrVector &other ) const;
    //! Unit vector in the same direction; throws nothing, a zero vector stays zero.
    SkrVector normal() const;
    //! Vector perpendicular to this one (rotated 90° counter-clockwise).
    SkrVector perpVector() const { return SkrVector( -mY, mX ); }
    SkrVector rotateBy( double rot ) const;

    double operator*( const SkrVector &other ) const { return mX * other.mX + mY * other.mY; }
    SkrVector operator*( double scalar ) const { return SkrVector( mX * scalar, mY * scalar ); }
    SkrVector operator/( double scalar ) const { return SkrVector( mX / scalar, mY / scalar ); }
    SkrVector operator-() const { return SkrVector( -mX, -mY ); }
    SkrVector operator+( const SkrVector &o ) const { return SkrVector( mX + o.mX, mY + o.mY ); }
    SkrVector operator-( const SkrVector &o ) const { return SkrVector( mX - o.mX, mY - o.mY ); }
    bool operator==( const SkrVector &o ) const { return mX == o.mX && mY == o.mY; }

    //! The point reached from \a p along this vector.
    SkrPoint translate( const SkrPoint &p ) const { return SkrPoint( p.x() + mX, p.y() + mY ); }

  private:
    double mX = 0.0;
    double mY = 0.0;
};

#endif
