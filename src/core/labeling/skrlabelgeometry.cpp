/*
 * Turns a feature's well-known binary into point, line and polygon parts, and measures, searches
 * and clips them in the plane. parts() runs in stages: a reader walks the bytes and flattens
 * collections, then the optional transform and a finiteness check go over the result, and a
 * failure at any stage leaves the output empty. The other functions keep no state and work on
 * plain rings and lines. The pole search builds on the containment, distance and centroid
 * functions, while the two clipping functions stand alone.
 */
#include "skrlabelgeometry.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <queue>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrgeometry.h"

namespace
{
  //! Reads well-known binary into parts; false on anything it cannot read.
  class LabelWkbReader
  {
    public:
      // The reader keeps the pointer and does not copy the bytes, so the buffer must outlive it.
      LabelWkbReader( const unsigned char *wkb, size_t size )
        : mWkb( wkb )
        , mSize( size )
      {}

      bool read( QVector<SkrLabelGeometry::Part> &out )
      {
        return readGeometry( out, 0 );
      }

    private:
      bool readByte( unsigned char &b )
      {
        // The position moves on after a check like this one, so it stays at or below mSize and the
        // unsigned mSize - mPos used elsewhere cannot wrap.
        if ( mPos + 1 > mSize )
          return false;
        b = mWkb[mPos++];
        return true;
      }

      bool readUInt( quint32 &v )
      {
        if ( mPos + 4 > mSize )
          return false;
        std::memcpy( &v, mWkb + mPos, 4 );
        mPos += 4;
        if ( mSwap )
          v = qbswap( v );
        return true;
      }

      bool readDouble( double &d )
      {
        if ( mPos + 8 > mSize )
          return false;
        quint64 bits;
        std::memcpy( &bits, mWkb + mPos, 8 );
        mPos += 8;
        if ( mSwap )
          bits = qbswap( bits );
        std::memcpy( &d, &bits, 8 );
        return true;
      }

      bool readPoints( QPolygonF &points, int dim )
      {
        quint32 count = 0;
        // The count is held against the bytes left before memory is taken for it: with 40 bytes
        // left and dim 2, at most 40 / 16 = 2 points pass.
        if ( !readUInt( count ) || count > ( mSize - mPos ) / ( 8u * dim ) )
          return false;
        points.resize( static_cast<int>( count ) );
        for ( quint32 i = 0; i < count; ++i )
        {
          double x, y, z;
          if ( !readDouble( x ) || !readDouble( y ) )
            return false;
          for ( int k = 2; k < dim; ++k )
          {
            if ( !readDouble( z ) )
              return false;
          }
          points[static_cast<int>( i )] = QPointF( x, y );
        }
        return true;
      }

      bool readGeometry( QVector<SkrLabelGeometry::Part> &out, int depth )
      {
        // Collections are read by recursion, so nesting is capped: depths 0 to 4 are read, and
        // anything deeper fails the whole geometry.
        if ( depth > 4 )
          return false;
        unsigned char order = 0;
        if ( !readByte( order ) )
          return false;
        // Order 0 is big-endian. On a little-endian host it gives true != false, so values are
        // swapped; order 1 gives false != false and they are not. Nested geometries bring their
        // own order byte and set this again.
        mSwap = ( order == 0 ) != ( QSysInfo::ByteOrder == QSysInfo::BigEndian );
        quint32 type = 0;
        if ( !readUInt( type ) )
          return false;
        int dim = 2;
        if ( type & 0x80000000u )
        {
          dim = 3;
          type &= 0x7fffffffu;
        }
        // Thousands carry the dimension: 1002 and 2002 are lines with three ordinates, 3002 has
        // four, and all become type 2. Ordinates past x and y are read and dropped.
        if ( type > 1000 && type < 4000 )
        {
          dim = type >= 3000 ? 4 : 3;
          type %= 1000;
        }
        switch ( type )
        {
          case 1:
          {
            SkrLabelGeometry::Part part;
            part.type = Skerry::Point;
            QPolygonF p( 1 );
            double x, y, z;
            if ( !readDouble( x ) || !readDouble( y ) )
              return false;
            for ( int k = 2; k < dim; ++k )
            {
              if ( !readDouble( z ) )
                return false;
            }
            p[0] = QPointF( x, y );
            part.rings << p;
            out << part;
            return true;
          }
          case 2:
          {
            SkrLabelGeometry::Part part;
            part.type = Skerry::Line;
            QPolygonF line;
            if ( !readPoints( line, dim ) )
              return false;
            part.rings << line;
            out << part;
            return true;
          }
          case 3:
          {
            SkrLabelGeometry::Part part;
            part.type = Skerry::Polygon;
            quint32 rings = 0;
            if ( !readUInt( rings ) || rings > mSize - mPos )
              return false;
            for ( quint32 r = 0; r < rings; ++r )
            {
              QPolygonF ring;
              if ( !readPoints( ring, dim ) )
                return false;
              part.rings << ring;
            }
            out << part;
            return true;
          }
          // These types share one layout, a count followed by complete geometries, so the members
          // go to the same flat list. Members read before a failure stay in out until parts()
          // clears it.
          case 4:
          case 5:
          case 6:
          case 7:
          {
            quint32 count = 0;
            if ( !readUInt( count ) || count > mSize - mPos )
              return false;
            for ( quint32 i = 0; i < count; ++i )
            {
              if ( !readGeometry( out, depth + 1 ) )
                return false;
            }
            return true;
          }
          default:
            return false;
        }
      }

      const unsigned char *mWkb;
      size_t mSize;
      size_t mPos = 0;
      bool mSwap = false;
  };

  // Projects p on the line through a and b and limits the foot to the segment. For p (3,4) and the
  // segment (0,0) to (2,0), t is 1.5, so b is nearest and the result is 1 + 16 = 17. If a equals
  // b, a is used and nothing is divided.
  double labelSegmentDistanceSquared( const QPointF &p, const QPointF &a, const QPointF &b )
  {
    double x = a.x();
    double y = a.y();
    double dx = b.x() - x;
    double dy = b.y() - y;
    if ( dx != 0 || dy != 0 )
    {
      const double t = ( ( p.x() - x ) * dx + ( p.y() - y ) * dy ) / ( dx * dx + dy * dy );
      if ( t > 1 )
      {
        x = b.x();
        y = b.y();
      }
      else if ( t > 0 )
      {
        x += dx * t;
        y += dy * t;
      }
    }
    dx = p.x() - x;
    dy = p.y() - y;
    return dx * dx + dy * dy;
  }

  //! Signed distance to the boundary: positive inside.
  double labelSignedDistance( const QVector<QPolygonF> &rings, const QPointF &p )
  {
    const double d = SkrLabelGeometry::distanceToBoundary( rings, p );
    return SkrLabelGeometry::contains( rings, p ) ? d : -d;
  }

  // A square of the pole search: centre, half side h and signed distance d at the centre. No point
  // of the square is farther than h * sqrt(2) from the centre, and the signed distance changes no
  // faster than one moves, so max bounds what the square can offer: d 3 and h 2 give about 5.83.
  // The fields must keep this order, because max is initialised from h and d.
  struct LabelPoleCell
  {
    LabelPoleCell( const QPointF &c, double half, const QVector<QPolygonF> &rings )
      : center( c )
      , h( half )
      , d( labelSignedDistance( rings, c ) )
      , max( d + h * M_SQRT2 )
    {}
    QPointF center;
    double h;
    double d;
    double max;
  };

  // A std::priority_queue has its largest element on top, so this order hands out the square with
  // the highest bound first.
  struct LabelPoleCellLess
  {
    bool operator()( const LabelPoleCell &a, const LabelPoleCell &b ) const { return a.max < b.max; }
  };

  // Sutherland-Hodgman against one edge of the rectangle
  template <typename Inside, typename Cut>
  QPolygonF labelClipEdge( const QPolygonF &in, Inside inside, Cut cut )
  {
    QPolygonF out;
    const int n = in.size();
    if ( n == 0 )
      return out;
    out.reserve( n + 4 );
    // Starting from the last point brings in the closing edge. A cut is asked for when prev and
    // cur lie on different sides, so the divisions in the cut functions have a nonzero
    // denominator.
    QPointF prev = in.at( n - 1 );
    bool prevIn = inside( prev );
    for ( int i = 0; i < n; ++i )
    {
      const QPointF cur = in.at( i );
      const bool curIn = inside( cur );
      if ( curIn )
      {
        if ( !prevIn )
          out << cut( prev, cur );
        out << cur;
      }
      else if ( prevIn )
      {
        out << cut( prev, cur );
      }
      prev = cur;
      prevIn = curIn;
    }
    return out;
  }
}

bool SkrLabelGeometry::parts( const SkrGeometry &geometry, const SkrCoordinateTransform *ct, QVector<Part> &out )
{
  out.clear();
  const unsigned char *wkb = geometry.asWkb();
  if ( !wkb )
    return false;
  LabelWkbReader reader( wkb, geometry.wkbSize() );
  if ( !reader.read( out ) )
  {
    out.clear();
    return false;
  }
  if ( ct && !ct->isShortCircuited() )
  {
    try
    {
      for ( Part &part : out )
      {
        for ( QPolygonF &ring : part.rings )
          ct->transformPolygon( ring );
      }
    }
    catch ( SkrCsException & )
    {
      out.clear();
      return false;
    }
  }
  // One NaN or infinite coordinate rejects the whole feature. The check comes after the transform
  // so that it covers the coordinates the transform produced.
  for ( const Part &part : out )
  {
    for ( const QPolygonF &ring : part.rings )
    {
      for ( const QPointF &p : ring )
      {
        if ( !std::isfinite( p.x() ) || !std::isfinite( p.y() ) )
        {
          out.clear();
          return false;
        }
      }
    }
  }
  return true;
}

double SkrLabelGeometry::length( const QPolygonF &line )
{
  double total = 0;
  for ( int i = 1; i < line.size(); ++i )
    total += std::hypot( line.at( i ).x() - line.at( i - 1 ).x(), line.at( i ).y() - line.at( i - 1 ).y() );
  return total;
}

QPointF SkrLabelGeometry::pointAlong( const QPolygonF &line, double distance, double *angle )
{
  if ( line.isEmpty() )
  {
    if ( angle )
      *angle = 0;
    return QPointF();
  }
  if ( line.size() == 1 )
  {
    if ( angle )
      *angle = 0;
    return line.first();
  }
  double walked = 0;
  for ( int i = 1; i < line.size(); ++i )
  {
    const QPointF a = line.at( i - 1 );
    const QPointF b = line.at( i );
    const double seg = std::hypot( b.x() - a.x(), b.y() - a.y() );
    // A segment without length has no direction and would divide by zero below.
    if ( seg <= 0 )
      continue;
    // The last segment also takes distances beyond the end, which the clamp pins to its end point.
    // On (0,0), (10,0), (10,5) with distance 12, 2 is left after the first segment, t is 2 / 5 =
    // 0.4, and the point is (10,2) with angle pi / 2.
    if ( walked + seg >= distance || i == line.size() - 1 )
    {
      const double t = std::clamp( ( distance - walked ) / seg, 0.0, 1.0 );
      if ( angle )
        *angle = std::atan2( b.y() - a.y(), b.x() - a.x() );
      return QPointF( a.x() + ( b.x() - a.x() ) * t, a.y() + ( b.y() - a.y() ) * t );
    }
    walked += seg;
  }
  if ( angle )
    *angle = 0;
  return line.last();
}

// Shoelace sum. The index wraps to close an open ring, and a repeated first point adds nothing.
// The square (0,0), (2,0), (2,2), (0,2) sums to 8 and gives 4.
double SkrLabelGeometry::signedArea( const QPolygonF &ring )
{
  double sum = 0;
  const int n = ring.size();
  for ( int i = 0; i < n; ++i )
  {
    const QPointF &a = ring.at( i );
    const QPointF &b = ring.at( ( i + 1 ) % n );
    sum += a.x() * b.y() - b.x() * a.y();
  }
  return sum / 2.0;
}

double SkrLabelGeometry::area( const QVector<QPolygonF> &rings )
{
  if ( rings.isEmpty() )
    return 0;
  double a = std::fabs( signedArea( rings.first() ) );
  for ( int i = 1; i < rings.size(); ++i )
    a -= std::fabs( signedArea( rings.at( i ) ) );
  return std::max( 0.0, a );
}

bool SkrLabelGeometry::contains( const QVector<QPolygonF> &rings, const QPointF &p )
{
  // Flips at each edge crossed by a ray from p towards larger x. A point in a hole crosses both
  // the hole and the exterior and so ends outside. Horizontal edges fail the first test, which
  // keeps the division after it from a zero denominator.
  bool inside = false;
  for ( const QPolygonF &ring : rings )
  {
    const int n = ring.size();
    for ( int i = 0, j = n - 1; i < n; j = i++ )
    {
      const QPointF &a = ring.at( i );
      const QPointF &b = ring.at( j );
      if ( ( ( a.y() > p.y() ) != ( b.y() > p.y() ) ) &&
           ( p.x() < ( b.x() - a.x() ) * ( p.y() - a.y() ) / ( b.y() - a.y() ) + a.x() ) )
        inside = !inside;
    }
  }
  return inside;
}

double SkrLabelGeometry::distanceToBoundary( const QVector<QPolygonF> &rings, const QPointF &p )
{
  double best = std::numeric_limits<double>::infinity();
  for ( const QPolygonF &ring : rings )
  {
    const int n = ring.size();
    for ( int i = 0, j = n - 1; i < n; j = i++ )
      best = std::min( best, labelSegmentDistanceSquared( p, ring.at( j ), ring.at( i ) ) );
  }
  return std::sqrt( best );
}

QPointF SkrLabelGeometry::poleOfInaccessibility( const QVector<QPolygonF> &rings, double precision, double *distance )
{
  if ( rings.isEmpty() || rings.first().isEmpty() )
  {
    if ( distance )
      *distance = 0;
    return QPointF();
  }
  const QRectF box = rings.first().boundingRect();
  // square cells; a long thin polygon gets at most 64 along its length to start with
  const double cellSize = std::max( std::min( box.width(), box.height() ), std::max( box.width(), box.height() ) / 64 );
  if ( !( std::min( box.width(), box.height() ) > 0 ) )
  {
    if ( distance )
      *distance = 0;
    return box.center();
  }
  // A finer precision is raised to this floor, so that even a precision of 0 ends the search: with
  // cells of 40 it becomes 0.004.
  precision = std::max( precision, cellSize * 1e-4 );

  std::priority_queue<LabelPoleCell, std::vector<LabelPoleCell>, LabelPoleCellLess> queue;
  double h = cellSize / 2;
  for ( double x = box.left(); x < box.right(); x += cellSize )
  {
    for ( double y = box.top(); y < box.bottom(); y += cellSize )
      queue.push( LabelPoleCell( QPointF( x + h, y + h ), h, rings ) );
  }

  // start from the centroid when it is inside, else from the box's centre
  LabelPoleCell best( centroid( rings ), 0, rings );
  const LabelPoleCell boxCell( box.center(), 0, rings );
  if ( boxCell.d > best.d )
    best = boxCell;

  // bounded, whatever the polygon: every cell measures its distance to all edges, so the
  // cells visited shrink as the edges grow; the search stops there with the best so far
  int edges = 0;
  for ( const QPolygonF &ring : rings )
    edges += ring.size();
  // 200 edges allow 4000000 / 200 = 20000 squares, 4000 edges allow 1000, and a million edges
  // would allow 4 but get the minimum of 32.
  const int limit = std::clamp( static_cast<int>( 4.0e6 / std::max( 1, edges ) ), 32, 20000 );
  int visited = 0;
  while ( !queue.empty() && visited < limit )
  {
    const LabelPoleCell cell = queue.top();
    queue.pop();
    ++visited;
    if ( cell.d > best.d )
      best = cell;
    // The square cannot beat the best point by more than the precision, so it is not split.
    // Squares come in falling order of bound, and a quarter's bound does not exceed its parent's,
    // so from here on the queue just drains.
    if ( cell.max - best.d <= precision )
      continue;
    h = cell.h / 2;
    queue.push( LabelPoleCell( QPointF( cell.center.x() - h, cell.center.y() - h ), h, rings ) );
    queue.push( LabelPoleCell( QPointF( cell.center.x() + h, cell.center.y() - h ), h, rings ) );
    queue.push( LabelPoleCell( QPointF( cell.center.x() - h, cell.center.y() + h ), h, rings ) );
    queue.push( LabelPoleCell( QPointF( cell.center.x() + h, cell.center.y() + h ), h, rings ) );
  }
  if ( distance )
    *distance = std::max( 0.0, best.d );
  return best.center;
}

QPointF SkrLabelGeometry::centroid( const QVector<QPolygonF> &rings )
{
  if ( rings.isEmpty() || rings.first().isEmpty() )
    return QPointF();
  const QPolygonF &ring = rings.first();
  double a = 0, cx = 0, cy = 0;
  const int n = ring.size();
  // relative to the first point, for precision far from the origin
  const QPointF o = ring.first();
  for ( int i = 0; i < n; ++i )
  {
    const QPointF p = ring.at( i ) - o;
    const QPointF q = ring.at( ( i + 1 ) % n ) - o;
    const double cross = p.x() * q.y() - q.x() * p.y();
    a += cross;
    cx += ( p.x() + q.x() ) * cross;
    cy += ( p.y() + q.y() ) * cross;
  }
  if ( std::fabs( a ) < std::numeric_limits<double>::min() )
    return ring.boundingRect().center();
  // The sum a is twice the signed area, so the usual divisor of six areas becomes 3 * a. For a
  // square of side 2 at the origin, a is 8 and cx is 24, giving x = 1.
  return QPointF( o.x() + cx / ( 3 * a ), o.y() + cy / ( 3 * a ) );
}

// Cuts against the four sides in turn, each pass working on the output of the one before. A
// concave ring that falls into separate pieces still comes back as one ring, its pieces joined
// along the rectangle's sides. The side tests assume a normalised rect.
QPolygonF SkrLabelGeometry::clipRing( const QPolygonF &ring, const QRectF &rect )
{
  const double x0 = rect.left(), x1 = rect.right(), y0 = rect.top(), y1 = rect.bottom();
  auto cutX = [&]( double x )
  {
    return [x]( const QPointF & a, const QPointF & b )
    {
      const double t = ( x - a.x() ) / ( b.x() - a.x() );
      return QPointF( x, a.y() + ( b.y() - a.y() ) * t );
    };
  };
  auto cutY = [&]( double y )
  {
    return [y]( const QPointF & a, const QPointF & b )
    {
      const double t = ( y - a.y() ) / ( b.y() - a.y() );
      return QPointF( a.x() + ( b.x() - a.x() ) * t, y );
    };
  };
  QPolygonF out = labelClipEdge( ring, [x0]( const QPointF & p ) { return p.x() >= x0; }, cutX( x0 ) );
  out = labelClipEdge( out, [x1]( const QPointF & p ) { return p.x() <= x1; }, cutX( x1 ) );
  out = labelClipEdge( out, [y0]( const QPointF & p ) { return p.y() >= y0; }, cutY( y0 ) );
  out = labelClipEdge( out, [y1]( const QPointF & p ) { return p.y() <= y1; }, cutY( y1 ) );
  return out;
}

QVector<QPolygonF> SkrLabelGeometry::clipLine( const QPolygonF &line, const QRectF &rect )
{
  QVector<QPolygonF> pieces;
  QPolygonF current;
  const double x0 = rect.left(), x1 = rect.right(), y0 = rect.top(), y1 = rect.bottom();
  for ( int i = 1; i < line.size(); ++i )
  {
    // Liang-Barsky on the segment
    const QPointF a = line.at( i - 1 );
    const QPointF b = line.at( i );
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0, t1 = 1;
    // For each side, q / p is where the segment crosses it: a negative p means entering and raises
    // t0, a positive p means leaving and lowers t1. From (0,5) to (20,5) against x 5 to 15 and y 0
    // to 10, t0 becomes 0.25 and t1 0.75, which leaves (5,5) to (15,5). With p 0 the segment runs
    // parallel to the side, and the sign of q decides.
    const double p[4] = { -dx, dx, -dy, dy };
    const double q[4] = { a.x() - x0, x1 - a.x(), a.y() - y0, y1 - a.y() };
    bool visible = true;
    for ( int k = 0; k < 4 && visible; ++k )
    {
      if ( p[k] == 0 )
      {
        if ( q[k] < 0 )
          visible = false;
      }
      else
      {
        const double r = q[k] / p[k];
        if ( p[k] < 0 )
        {
          if ( r > t1 )
            visible = false;
          else if ( r > t0 )
            t0 = r;
        }
        else
        {
          if ( r < t0 )
            visible = false;
          else if ( r < t1 )
            t1 = r;
        }
      }
    }
    if ( !visible )
    {
      if ( current.size() > 1 )
        pieces << current;
      current.clear();
      continue;
    }
    const QPointF ca( a.x() + dx * t0, a.y() + dy * t0 );
    const QPointF cb( a.x() + dx * t1, a.y() + dy * t1 );
    if ( current.isEmpty() || current.last() != ca )
    {
      if ( current.size() > 1 )
        pieces << current;
      current.clear();
      current << ca;
    }
    current << cb;
    // The line leaves the rectangle before b, so the piece ends here even if the next segment
    // comes back in.
    if ( t1 < 1 )
    {
      if ( current.size() > 1 )
        pieces << current;
      current.clear();
    }
  }
  if ( current.size() > 1 )
    pieces << current;
  return pieces;
}

