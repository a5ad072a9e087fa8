/*
 * Tests whether a possible label position, a rotated box or a run of rotated glyph boxes, meets
 * another candidate, a point, a segment or a disc. Each candidate test first compares axis-aligned
 * bounds, then runs the exact test on the glyph boxes, or on the outline when there are no glyphs.
 * The bounds are computed at construction, so they must be refreshed if the shapes change. Feature
 * and cost are stored but do not influence the tests.
 */
#include "skrlabelcandidate.h"

#include <algorithm>
#include <cmath>

namespace
{
  // Touching counts here, so the quick check errs towards passing a pair on to the exact test.
  bool labelBoundsOverlap( const QRectF &a, const QRectF &b )
  {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
  }

  //! Projection of box \a b onto the axis (ax, ay): its minimum and maximum.
  void labelProject( const SkrLabelCandidate::Box &b, double ax, double ay, double &lo, double &hi )
  {
    // p0 is the projected origin corner, pu and pv the signed projections of the two sides. An
    // unrotated 10 by 4 box at the origin on axis (0.6, -0.8) gives 0, 6 and -3.2, so the range is
    // -3.2 to 6.
    const double p0 = b.x * ax + b.y * ay;
    const double pu = b.w * ( b.cosA * ax + b.sinA * ay );
    const double pv = b.h * ( -b.sinA * ax + b.cosA * ay );
    lo = p0 + std::min( 0.0, pu ) + std::min( 0.0, pv );
    hi = p0 + std::max( 0.0, pu ) + std::max( 0.0, pv );
  }
}

// The angle is in radians and turns the box about its corner (x, y), not its centre. Sine and
// cosine are cached and must stay in step with it.
SkrLabelCandidate::Box::Box( double x_, double y_, double w_, double h_, double angle_ )
  : x( x_ )
  , y( y_ )
  , w( w_ )
  , h( h_ )
  , angle( angle_ )
  , cosA( angle_ == 0 ? 1.0 : std::cos( angle_ ) )
  , sinA( angle_ == 0 ? 0.0 : std::sin( angle_ ) )
{
}

QPointF SkrLabelCandidate::Box::corner( int i ) const
{
  switch ( i & 3 )
  {
    case 0:
      return QPointF( x, y );
    case 1:
      return QPointF( x + w * cosA, y + w * sinA );
    case 2:
      return QPointF( x + w * cosA - h * sinA, y + w * sinA + h * cosA );
    default:
      return QPointF( x - h * sinA, y + h * cosA );
  }
}

QRectF SkrLabelCandidate::Box::boundingRect() const
{
  if ( sinA == 0 && cosA == 1 )
    return QRectF( x, y, w, h );
  double minX = x, maxX = x, minY = y, maxY = y;
  for ( int i = 1; i < 4; ++i )
  {
    const QPointF c = corner( i );
    minX = std::min( minX, c.x() );
    maxX = std::max( maxX, c.x() );
    minY = std::min( minY, c.y() );
    maxY = std::max( maxY, c.y() );
  }
  return QRectF( minX, minY, maxX - minX, maxY - minY );
}

// Undoes the shift and the rotation, so the box spans 0 to w and 0 to h. Lengths are unchanged, so
// distances can be measured in this frame.
QPointF SkrLabelCandidate::Box::toLocal( const QPointF &p ) const
{
  const double dx = p.x() - x;
  const double dy = p.y() - y;
  return QPointF( dx * cosA + dy * sinA, -dx * sinA + dy * cosA );
}

bool SkrLabelCandidate::Box::contains( const QPointF &p ) const
{
  const QPointF l = toLocal( p );
  return l.x() >= 0 && l.x() <= w && l.y() >= 0 && l.y() <= h;
}

bool SkrLabelCandidate::Box::intersects( const Box &other ) const
{
  // separating axes: the two directions of each box
  const double axes[4][2] =
  {
    { cosA, sinA }, { -sinA, cosA }, { other.cosA, other.sinA }, { -other.sinA, other.cosA }
  };
  // Boxes at the same angle share their axes, so the other two would repeat the same tests.
  const int count = ( angle == other.angle ) ? 2 : 4;
  for ( int i = 0; i < count; ++i )
  {
    double lo1, hi1, lo2, hi2;
    labelProject( *this, axes[i][0], axes[i][1], lo1, hi1 );
    labelProject( other, axes[i][0], axes[i][1], lo2, hi2 );
    // touching boxes do not overlap
    if ( hi1 <= lo2 || hi2 <= lo1 )
      return false;
  }
  return true;
}

// Clips the segment, as the range t0 to t1 along it, against the four edges. With a 10 by 4 box
// and local ends (-5, 2) and (15, 2), the left edge raises t0 to 0.25 and the right edge lowers t1
// to 0.75, so they meet. Touching an edge counts.
bool SkrLabelCandidate::Box::intersectsSegment( const QPointF &a, const QPointF &b ) const
{
  const QPointF la = toLocal( a );
  const QPointF lb = toLocal( b );
  const double dx = lb.x() - la.x();
  const double dy = lb.y() - la.y();
  double t0 = 0, t1 = 1;
  const double p[4] = { -dx, dx, -dy, dy };
  const double q[4] = { la.x(), w - la.x(), la.y(), h - la.y() };
  for ( int k = 0; k < 4; ++k )
  {
    // Parallel to this edge, so there is no crossing to divide for; only the side matters. A
    // zero-length segment takes this branch four times and becomes a point test.
    if ( p[k] == 0 )
    {
      if ( q[k] < 0 )
        return false;
      continue;
    }
    const double r = q[k] / p[k];
    // Negative p crosses the edge inwards and can only raise t0; positive p crosses outwards and
    // can only lower t1.
    if ( p[k] < 0 )
    {
      if ( r > t1 )
        return false;
      t0 = std::max( t0, r );
    }
    else
    {
      if ( r < t0 )
        return false;
      t1 = std::min( t1, r );
    }
  }
  return t0 <= t1;
}

SkrLabelCandidate::SkrLabelCandidate( int feature_, const Box &box, double cost_ )
  : feature( feature_ )
  , cost( cost_ )
  , outline( box )
{
  updateBounds();
}

SkrLabelCandidate::SkrLabelCandidate( int feature_, const QVector<Glyph> &glyphs_, const Box &outline_, double cost_ )
  : feature( feature_ )
  , cost( cost_ )
  , outline( outline_ )
  , glyphs( glyphs_ )
{
  updateBounds();
}

void SkrLabelCandidate::updateBounds()
{
  if ( glyphs.isEmpty() )
  {
    bounds = outline.boundingRect();
    return;
  }
  QRectF r = glyphs.first().box.boundingRect();
  for ( const Glyph &g : qAsConst( glyphs ) )
    r = r.united( g.box.boundingRect() );
  bounds = r;
}

bool SkrLabelCandidate::intersects( const SkrLabelCandidate &other ) const
{
  if ( !labelBoundsOverlap( bounds, other.bounds ) )
    return false;
  if ( glyphs.isEmpty() && other.glyphs.isEmpty() )
    return outline.intersects( other.outline );
  // Swaps roles so that the loop below has glyphs to run over; both being empty was handled above,
  // so the call does not swap back.
  if ( glyphs.isEmpty() )
    return other.intersects( *this );
  for ( const Glyph &g : glyphs )
  {
    if ( other.glyphs.isEmpty() )
    {
      if ( g.box.intersects( other.outline ) )
        return true;
      continue;
    }
    for ( const Glyph &o : other.glyphs )
    {
      if ( g.box.intersects( o.box ) )
        return true;
    }
  }
  return false;
}

bool SkrLabelCandidate::contains( const QPointF &p ) const
{
  if ( p.x() < bounds.left() || p.x() > bounds.right() || p.y() < bounds.top() || p.y() > bounds.bottom() )
    return false;
  if ( glyphs.isEmpty() )
    return outline.contains( p );
  for ( const Glyph &g : glyphs )
  {
    if ( g.box.contains( p ) )
      return true;
  }
  return false;
}

bool SkrLabelCandidate::intersectsSegment( const QPointF &a, const QPointF &b ) const
{
  if ( std::max( a.x(), b.x() ) < bounds.left() || std::min( a.x(), b.x() ) > bounds.right() ||
       std::max( a.y(), b.y() ) < bounds.top() || std::min( a.y(), b.y() ) > bounds.bottom() )
    return false;
  if ( glyphs.isEmpty() )
    return outline.intersectsSegment( a, b );
  for ( const Glyph &g : glyphs )
  {
    if ( g.box.intersectsSegment( a, b ) )
      return true;
  }
  return false;
}

bool SkrLabelCandidate::intersectsDisc( const QPointF &center, double radius ) const
{
  auto boxMeets = [&]( const Box & box )
  {
    const QPointF l = box.toLocal( center );
    // Finds the box point nearest the centre; std::clamp needs w and h not to be negative. For a
    // 10 by 4 box and local centre (13, 8) it is (10, 4), at distance 5, so radius 5 misses and
    // 5.1 meets.
    const double cx = std::clamp( l.x(), 0.0, box.w );
    const double cy = std::clamp( l.y(), 0.0, box.h );
    const double dx = l.x() - cx;
    const double dy = l.y() - cy;
    // The second condition accepts a centre inside the box even when the radius is 0.
    return dx * dx + dy * dy < radius * radius || ( dx == 0 && dy == 0 );
  };
  if ( center.x() + radius < bounds.left() || center.x() - radius > bounds.right() ||
       center.y() + radius < bounds.top() || center.y() - radius > bounds.bottom() )
    return false;
  if ( glyphs.isEmpty() )
    return boxMeets( outline );
  for ( const Glyph &g : glyphs )
  {
    if ( boxMeets( g.box ) )
      return true;
  }
  return false;
}
