/*
 * Keeps an extent as four doubles and does the arithmetic on it: building, scaling, overlap tests,
 * merging and text output. The constructors and set() end in normalize(), while setMinimal(),
 * scale(), expand() and the single-bound setters do not. To gather an extent, setMinimal() comes
 * first and combineExtentWith() then takes in the boxes or points. Edges count as inside in
 * intersects() and contains(), but isEmpty() treats zero width or height as empty, so two boxes
 * that merely touch intersect in an empty rectangle.
 */
#include "skrrectangle.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "skerry.h"

SkrRectangle::SkrRectangle( double xmin, double ymin, double xmax, double ymax )
  : mXmin( xmin ), mYmin( ymin ), mXmax( xmax ), mYmax( ymax )
{
  normalize();
}

SkrRectangle::SkrRectangle( const SkrPoint &p1, const SkrPoint &p2 )
{
  set( p1, p2 );
}

SkrRectangle::SkrRectangle( const QRectF &rect )
  : mXmin( rect.left() ), mYmin( rect.top() ), mXmax( rect.right() ), mYmax( rect.bottom() )
{
  normalize();
}

void SkrRectangle::set( const SkrPoint &p1, const SkrPoint &p2 )
{
  mXmin = p1.x();
  mXmax = p2.x();
  mYmin = p1.y();
  mYmax = p2.y();
  normalize();
}

void SkrRectangle::set( double xmin, double ymin, double xmax, double ymax )
{
  mXmin = xmin;
  mYmin = ymin;
  mXmax = xmax;
  mYmax = ymax;
  normalize();
}

void SkrRectangle::setMinimal()
{
  // The bounds start reversed at the extremes of double, so a first point (3, 4) given to
  // combineExtentWith() wins all four comparisons and yields (3, 4, 3, 4). Calling normalize() in
  // between would swap them into a rectangle covering the whole range.
  mXmin = std::numeric_limits<double>::max();
  mYmin = std::numeric_limits<double>::max();
  mXmax = -std::numeric_limits<double>::max();
  mYmax = -std::numeric_limits<double>::max();
}

void SkrRectangle::normalize()
{
  if ( mXmin > mXmax )
    std::swap( mXmin, mXmax );
  if ( mYmin > mYmax )
    std::swap( mYmin, mYmax );
}

void SkrRectangle::scale( double scaleFactor, const SkrPoint *cp )
{
  // The centre and size are taken before the bounds change, because center(), width() and height()
  // read them. The result is centred on this point: (0, 0, 10, 20) scaled by 2 about its own
  // centre (5, 10) becomes (-5, -10, 15, 30). A negative factor leaves min above max.
  const SkrPoint c = cp ? *cp : center();
  const double newWidth = width() * scaleFactor;
  const double newHeight = height() * scaleFactor;
  mXmin = c.x() - newWidth / 2.0;
  mXmax = c.x() + newWidth / 2.0;
  mYmin = c.y() - newHeight / 2.0;
  mYmax = c.y() + newHeight / 2.0;
}

void SkrRectangle::expand( double scaleFactor, const SkrPoint *cp )
{
  const SkrPoint c = cp ? *cp : center();
  // The factor multiplies the whole size, so 1 keeps it and 0.5 halves it.
  const double halfWidth = width() * scaleFactor / 2.0;
  const double halfHeight = height() * scaleFactor / 2.0;
  mXmin = c.x() - halfWidth;
  mXmax = c.x() + halfWidth;
  mYmin = c.y() - halfHeight;
  mYmax = c.y() + halfHeight;
}

SkrRectangle SkrRectangle::intersect( const SkrRectangle *rect ) const
{
  SkrRectangle result;
  if ( !rect || !intersects( *rect ) )
    return result;
  // intersects() has ruled out a gap, so the larger min cannot exceed the smaller max: (0, 0, 10,
  // 10) with (5, 5, 15, 15) gives (5, 5, 10, 10).
  result.mXmin = std::max( mXmin, rect->mXmin );
  result.mXmax = std::min( mXmax, rect->mXmax );
  result.mYmin = std::max( mYmin, rect->mYmin );
  result.mYmax = std::min( mYmax, rect->mYmax );
  return result;
}

bool SkrRectangle::intersects( const SkrRectangle &rect ) const
{
  const double x1 = std::max( mXmin, rect.mXmin );
  const double x2 = std::min( mXmax, rect.mXmax );
  if ( x1 > x2 )
    return false;
  const double y1 = std::max( mYmin, rect.mYmin );
  const double y2 = std::min( mYmax, rect.mYmax );
  return y1 <= y2;
}

bool SkrRectangle::contains( const SkrRectangle &rect ) const
{
  return rect.mXmin >= mXmin && rect.mXmax <= mXmax && rect.mYmin >= mYmin && rect.mYmax <= mYmax;
}

bool SkrRectangle::contains( const SkrPoint &p ) const
{
  return mXmin <= p.x() && p.x() <= mXmax && mYmin <= p.y() && p.y() <= mYmax;
}

void SkrRectangle::combineExtentWith( const SkrRectangle *rect )
{
  if ( !rect )
    return;
  mXmin = std::min( mXmin, rect->mXmin );
  mXmax = std::max( mXmax, rect->mXmax );
  mYmin = std::min( mYmin, rect->mYmin );
  mYmax = std::max( mYmax, rect->mYmax );
}

void SkrRectangle::combineExtentWith( double x, double y )
{
  mXmin = std::min( mXmin, x );
  mXmax = std::max( mXmax, x );
  mYmin = std::min( mYmin, y );
  mYmax = std::max( mYmax, y );
}

bool SkrRectangle::isEmpty() const
{
  return mXmax <= mXmin || mYmax <= mYmin;
}

bool SkrRectangle::isFinite() const
{
  return std::isfinite( mXmin ) && std::isfinite( mXmax ) && std::isfinite( mYmin ) && std::isfinite( mYmax );
}

static QString num( double v )
{
  // 17 significant digits are enough to read a finite double back unchanged.
  return QString::number( v, 'g', 17 );
}

QString SkrRectangle::asWktCoordinates() const
{
  return num( mXmin ) + ' ' + num( mYmin ) + QStringLiteral( ", " ) + num( mXmax ) + ' ' + num( mYmax );
}

QString SkrRectangle::asPolygon() const
{
  return QStringLiteral( "%1 %2, %3 %2, %3 %4, %1 %4, %1 %2" ).arg( num( mXmin ), num( mYmin ), num( mXmax ), num( mYmax ) );
}

QString SkrRectangle::asWktPolygon() const
{
  return QStringLiteral( "POLYGON((" ) + asPolygon() + QStringLiteral( "))" );
}

QString SkrRectangle::toString( bool automaticPrecision ) const
{
  if ( !automaticPrecision )
    return toString( 16 );
  // Enough decimals to tell the corners apart at the rectangle's size.
  int precision = 0;
  const double extent = std::max( width(), height() );
  // A size of 0.02 gives 2 + 3 = 5 decimals and a size of 5 gives 0 + 3 = 3. From 10 upwards, and
  // for zero size, the precision stays 0.
  if ( extent > 0 && extent < 10 )
    precision = std::min( 16, static_cast<int>( std::ceil( -std::log10( extent ) ) ) + 3 );
  return toString( precision );
}

QString SkrRectangle::toString( int precision ) const
{
  precision = skrBoundedDecimals( precision );
  if ( isEmpty() )
    return QStringLiteral( "Empty" );
  return QStringLiteral( "%1,%2 : %3,%4" )
         .arg( QString::number( mXmin, 'f', precision ), QString::number( mYmin, 'f', precision ),
               QString::number( mXmax, 'f', precision ), QString::number( mYmax, 'f', precision ) );
}

void SkrRectangle::invert()
{
  // Min trades with min and max with max, so ordered bounds stay ordered.
  std::swap( mXmin, mYmin );
  std::swap( mXmax, mYmax );
}

void SkrRectangle::unionRect( const SkrRectangle &rect )
{
  combineExtentWith( &rect );
}

bool SkrRectangle::operator==( const SkrRectangle &r ) const
{
  return mXmin == r.mXmin && mXmax == r.mXmax && mYmin == r.mYmin && mYmax == r.mYmax;
}
