/*
 * Turns little-endian WKB into output pixels and cuts the resulting polygons and lines to a
 * rectangle. A caller reads the header first, because readPixels() needs its dims to step from
 * point to point; both move the same read position, so calls must follow the order of the bytes. A
 * failed length check clears ok() for good, and later reads then fail too. The clipping functions
 * are static and touch none of that state.
 */
#include "skrwkbpixelreader.h"

#include <cmath>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrlogger.h"
#include "skrmaptopixel.h"

bool SkrWkbPixelReader::readHeader( int &flatType, int &dims )
{
  // The length is tested first so that the byte order mark is read only when it exists; 5 is that
  // byte plus the 32-bit type.
  if ( !has( 5 ) || *mPos != 1 )
  {
    mOk = false;
    return false;
  }
  ++mPos;
  const quint32 t = readUInt();
  quint32 flat = t & 0x7fffffffu;
  dims = ( t & 0x80000000u ) ? 3 : 2;
  if ( flat > 1000 )
  {
    // ISO codes: 1000 z, 2000 m, 3000 zm.
    const quint32 kind = flat / 1000;
    // The thousands replace what bit 31 said about dims: 3001 becomes flat type 1 with 4 doubles a
    // point, 1001 and 2001 become type 1 with 3.
    flat %= 1000;
    dims = 2 + ( kind == 1 || kind == 2 ? 1 : kind == 3 ? 2 : 0 );
  }
  flatType = static_cast<int>( flat );
  return mOk;
}

SkrWkbPixelReader::Result SkrWkbPixelReader::readPixels( quint32 n, int dims, const SkrCoordinateTransform *ct, const SkrMapToPixel &mtp,
    QPolygonF &out, PixelBounds &bounds, QVector<double> &x, QVector<double> &y )
{
  if ( !hasPoints( n, dims ) )
    return Result::ShortData;
  const size_t stride = static_cast<size_t>( dims ) * 8;
  const int count = static_cast<int>( n );
  const unsigned char *src = mPos;
  // Stepping past the points before converting them leaves the next part readable even when the
  // transform fails.
  mPos += stride * n;

  out.resize( count );
  QPointF *o = out.data();
  int kept = 0;
  auto keep = [&]( double px, double py )
  {
    // One infinite value would spoil the bounds, which are never reset here and so gather over all
    // calls made with them. kept advances only for accepted points, which leaves no gaps in out.
    if ( !std::isfinite( px ) || !std::isfinite( py ) )
      return;
    o[kept++] = QPointF( px, py );
    bounds.xmin = std::min( bounds.xmin, px );
    bounds.xmax = std::max( bounds.xmax, px );
    bounds.ymin = std::min( bounds.ymin, py );
    bounds.ymax = std::max( bounds.ymax, py );
  };

  if ( !ct )
  {
    // Straight from the WKB to pixels.
    for ( int i = 0; i < count; ++i, src += stride )
    {
      double xy[2];
      std::memcpy( xy, src, 16 );
      mtp.transformInPlace( xy[0], xy[1] );
      keep( xy[0], xy[1] );
    }
  }
  else
  {
    x.resize( count );
    y.resize( count );
    double *xd = x.data();
    double *yd = y.data();
    for ( int i = 0; i < count; ++i, src += stride )
    {
      std::memcpy( xd + i, src, 8 );
      std::memcpy( yd + i, src + 8, 8 );
    }
    try
    {
      // The batch succeeds or fails as a whole: on an exception out is emptied and bounds keep
      // their earlier values.
      ct->transformCoords( count, xd, yd, nullptr );
    }
    catch ( SkrCsException &e )
    {
      SkrLogger::warningOnce( QStringLiteral( "Features not drawn: coordinates could not be transformed (%1)" ).arg( e.what() ) );
      out.resize( 0 );
      return Result::TransformFailed;
    }
    for ( int i = 0; i < count; ++i )
    {
      double px = xd[i];
      double py = yd[i];
      mtp.transformInPlace( px, py );
      keep( px, py );
    }
  }
  out.resize( kept );
  return Result::Ok;
}

QPolygonF SkrWkbPixelReader::clipRing( const QPolygonF &ring, const QRectF &r )
{
  // Each pass cuts the previous pass's result against one side. A closed ring whose first point is
  // outside comes back without a repeated end point.
  QPolygonF out = ring;
  for ( int edge = 0; edge < 4 && !out.isEmpty(); ++edge )
  {
    auto inside = [&]( const QPointF &p )
    {
      switch ( edge )
      {
        case 0: return p.x() >= r.left();
        case 1: return p.x() <= r.right();
        case 2: return p.y() >= r.top();
        default: return p.y() <= r.bottom();
      }
    };
    auto cut = [&]( const QPointF &a, const QPointF &b )
    {
      double t;
      switch ( edge )
      {
        // The two points lie on different sides of the edge, so the divisor is not zero. With left
        // 0, a (-2,0) and b (2,4), t is 2/4 and the cut is (0,2).
        case 0: t = ( r.left() - a.x() ) / ( b.x() - a.x() ); break;
        case 1: t = ( r.right() - a.x() ) / ( b.x() - a.x() ); break;
        case 2: t = ( r.top() - a.y() ) / ( b.y() - a.y() ); break;
        default: t = ( r.bottom() - a.y() ) / ( b.y() - a.y() ); break;
      }
      return a + ( b - a ) * t;
    };
    const QPolygonF in = out;
    out.clear();
    for ( int i = 0; i < in.size(); ++i )
    {
      const QPointF cur = in.at( i );
      const QPointF prev = in.at( ( i + in.size() - 1 ) % in.size() );
      const bool curIn = inside( cur );
      const bool prevIn = inside( prev );
      if ( curIn )
      {
        if ( !prevIn )
          out << cut( prev, cur );
        out << cur;
      }
      else if ( prevIn )
        out << cut( prev, cur );
    }
  }
  return out;
}

QList<QPolygonF> SkrWkbPixelReader::clipLine( const QPolygonF &line, const QRectF &r )
{
  QList<QPolygonF> parts;
  QPolygonF current;
  for ( int i = 1; i < line.size(); ++i )
  {
    const QPointF a = line.at( i - 1 );
    const QPointF b = line.at( i );
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double pv[4] = { -dx, dx, -dy, dy };
    const double qv[4] = { a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y() };
    bool visible = true;
    for ( int k = 0; k < 4 && visible; ++k )
    {
      if ( pv[k] == 0 )
      {
        if ( qv[k] < 0 )
          visible = false;
      }
      else
      {
        // Negative pv means entering through that side, positive means leaving. For x from -5 to
        // 15 and sides at 0 and 10, t0 becomes 5/20 and t1 15/20.
        const double t = qv[k] / pv[k];
        if ( pv[k] < 0 )
          t0 = std::max( t0, t );
        else
          t1 = std::min( t1, t );
        if ( t0 > t1 )
          visible = false;
      }
    }
    if ( !visible )
    {
      if ( current.size() > 1 )
        parts << current;
      current.clear();
      continue;
    }
    const QPointF ca = a + QPointF( dx, dy ) * t0;
    const QPointF cb = a + QPointF( dx, dy ) * t1;
    // A segment starting where the last one ended extends the run; otherwise the line has
    // re-entered and a new run begins.
    if ( current.isEmpty() || current.last() != ca )
    {
      if ( current.size() > 1 )
        parts << current;
      current.clear();
      current << ca;
    }
    current << cb;
    // The segment ends outside, so the run is closed here; runs of fewer than two points are
    // dropped.
    if ( t1 < 1 )
    {
      if ( current.size() > 1 )
        parts << current;
      current.clear();
    }
  }
  if ( current.size() > 1 )
    parts << current;
  return parts;
}
