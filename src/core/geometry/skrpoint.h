#ifndef SKRPOINT_H
#define SKRPOINT_H

#include <QString>
#include <QPointF>

#include "skerry_core_export.h"

//! A point with an x and a y coordinate.
class SKERRY_CORE_EXPORT SkrPoint
{
  public:
    SkrPoint() = default;
    SkrPoint( double x, double y ) : mX( x ), mY( y ) {}
    explicit SkrPoint( const QPointF &p ) : mX( p.x() ), mY( p.y() ) {}

    void setX( double x ) { mX = x; }
    void setY( double y ) { mY = y; }
    void set( double x, double y ) { mX = x; mY = y; }

    double x() const { return mX; }
    double y() const { return mY; }

    QPointF toQPointF() const { return QPointF( mX, mY ); }

    //! "x,y" with as many digits as needed.
    QString toString() const;
    //! "x,y" with \a precision decimals.
    QString toString( int precision ) const;
    //! Degrees, minutes and seconds with \a precision decimals of the seconds, e.g. "5°30'0.00"E,45°0'0.00"N".
    QString toDegreesMinutesSeconds( int precision ) const;
    //! Degrees and decimal minutes with \a precision decimals of the minutes.
    QString toDegreesDecimalMinutes( int precision ) const;
    //! "POINT(x y)".
    QString wellKnownText() const;

    double sqrDist( double x, double y ) const;
    double sqrDist( const SkrPoint &other ) const;

    /**
     * Squared distance to the segment (x1,y1)-(x2,y2); the nearest point on the segment is
     * written to \a minDistPoint. Distances below \a epsilon count as 0.
     */
    double sqrDistToSegment( double x1, double y1, double x2, double y2, SkrPoint &minDistPoint, double epsilon = 1e-8 ) const;

    //! Direction to \a other in degrees clockwise from north (-180..180).
    double azimuth( const SkrPoint &other ) const;

    void multiply( double scalar ) { mX *= scalar; mY *= scalar; }

    bool operator==( const SkrPoint &other ) const;
    bool operator!=( const SkrPoint &other ) const { return !( *this == other ); }

    //! Whether the points lie within \a epsilon of each other in x and y.
    bool compare( const SkrPoint &other, double epsilon = 4 * 2.2204460492503131e-16 ) const;

    SkrPoint operator-( const SkrPoint &other ) const { return SkrPoint( mX - other.mX, mY - other.mY ); }
    SkrPoint operator+( const SkrPoint &other ) const { return SkrPoint( mX + other.mX, mY + other.mY ); }
    SkrPoint &operator+=( const SkrPoint &other ) { mX += other.mX; mY += other.mY; return *this; }
    SkrPoint &operator-=( const SkrPoint &other ) { mX -= other.mX; mY -= other.mY; return *this; }

  private:
    double mX = 0.0;
    double mY = 0.0;
};

#endif
