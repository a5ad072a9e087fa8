/*
 * Finds faults in lines and polygons and hands them one by one to a callback. Both entry points,
 * run() on the validator's thread and validateGeometry() on the caller's, end in check(), which
 * first flattens the geometry into a list of labelled lines and rings. It then works in passes:
 * point counts, closure and repeated points; a sweep for meeting segments; interior rings against
 * their polygon; polygons against one another. The sweep relies on the first pass having removed
 * repeated points, while the containment passes read the stored rings. An atomic flag set by
 * stop() is polled along the way and ends the work early.
 */
#include "skrgeometryvalidator.h"

#include <algorithm>
#include <cmath>

namespace
{
  QString pointText( const SkrPoint &p )
  {
    return p.toString();
  }

  //! One line or ring under check, without its repeated points.
  struct Line
  {
    SkrPolyline points;       // consecutive duplicates removed
    QVector<int> original;    // index of each point in the line as stored
    QString label;            // "line 2", "ring 1 of polygon 0"
    bool ring = false;
    int polygon = -1;
    int ringIndex = -1;
  };

  // One edge of a Line with its bounding box, so that the sweep can reject most pairs without
  // calling meet(). The line and index members lead back to the label and the stored point numbers
  // for the message.
  struct Segment
  {
    SkrPoint a, b;
    int line;
    int index; // within the de-duplicated line
    double minX, maxX, minY, maxY;
  };

  // Zero for parallel vectors; otherwise it grows with both lengths, so meet() scales its
  // tolerances by them.
  double perpDot( double ax, double ay, double bx, double by )
  {
    return ax * by - ay * bx;
  }

  /**
   * Where two segments meet: 0 not at all, 1 in one point, 2 along a stretch (collinear
   * overlap); \a where receives the point, or the start of the shared stretch.
   */
  int meet( const Segment &s, const Segment &t, SkrPoint &where )
  {
    const double rx = s.b.x() - s.a.x(), ry = s.b.y() - s.a.y();
    const double sx = t.b.x() - t.a.x(), sy = t.b.y() - t.a.y();
    const double qpx = t.a.x() - s.a.x(), qpy = t.a.y() - s.a.y();
    const double lenR = std::hypot( rx, ry ), lenS = std::hypot( sx, sy );
    if ( lenR == 0 || lenS == 0 )
      return 0;
    const double denom = perpDot( rx, ry, sx, sy );
    const double eps = 1e-12;
    if ( std::fabs( denom ) > eps * lenR * lenS )
    {
      // Solves s.a + u * r = t.a + v * s for the two positions along the segments. For (0,0)-(4,0)
      // and (1,-1)-(1,1), denom is 8, u is 2/8 = 0.25 and v is 4/8 = 0.5, so they meet at (1,0).
      const double u = perpDot( qpx, qpy, sx, sy ) / denom;
      const double v = perpDot( qpx, qpy, rx, ry ) / denom;
      const double tol = 1e-10;
      if ( u < -tol || u > 1 + tol || v < -tol || v > 1 + tol )
        return 0;
      // The tolerance lets u fall slightly outside 0..1; clamping keeps the reported point on the
      // segment.
      const double uu = std::min( 1.0, std::max( 0.0, u ) );
      where = SkrPoint( s.a.x() + uu * rx, s.a.y() + uu * ry );
      return 1;
    }
    // The segments are parallel here. They can only share points if t starts on the line through
    // s, within a distance relative to the lengths involved.
    if ( std::fabs( perpDot( qpx, qpy, rx, ry ) ) > eps * lenR * std::max( lenR, std::hypot( qpx, qpy ) ) )
      return 0;
    const double rr = rx * rx + ry * ry;
    // Projects both ends of t onto s, where 0 is s.a and 1 is s.b. For (0,0)-(4,0) and
    // (6,0)-(2,0), t0 is 1.5 and t1 is 0.5; clipped to 0..1 the shared stretch is 0.5..1 and
    // starts at (2,0). Taking min and max makes the direction of t irrelevant.
    const double t0 = ( qpx * rx + qpy * ry ) / rr;
    const double t1 = t0 + ( sx * rx + sy * ry ) / rr;
    const double lo = std::max( 0.0, std::min( t0, t1 ) );
    const double hi = std::min( 1.0, std::max( t0, t1 ) );
    if ( lo > hi )
      return 0;
    where = SkrPoint( s.a.x() + lo * rx, s.a.y() + lo * ry );
    return hi - lo > 1e-12 ? 2 : 1;
  }

  bool onSegment( const SkrPoint &p, const SkrPoint &a, const SkrPoint &b )
  {
    SkrPoint nearest;
    // The tolerance grows with the coordinates, as the spacing of doubles does: at x = 500000 a
    // point within 0.00005 still counts as on the segment. The epsilon of 0 below switches off the
    // default of sqrDistToSegment(), which would swallow larger distances.
    const double scale = std::max( { 1.0, std::fabs( p.x() ), std::fabs( p.y() ) } );
    return p.sqrDistToSegment( a.x(), a.y(), b.x(), b.y(), nearest, 0 ) <= 1e-20 * scale * scale;
  }

  bool onRing( const SkrPoint &p, const SkrPolyline &ring )
  {
    // The last point is not joined to the first, so the ring must repeat its first point at the
    // end; callers check that with usableRing().
    for ( int i = 1; i < ring.size(); ++i )
    {
      if ( onSegment( p, ring[i - 1], ring[i] ) )
        return true;
    }
    return false;
  }

  //! Crossing-number test; points on the ring itself give no reliable answer (see onRing).
  bool insideRing( const SkrPoint &p, const SkrPolyline &ring )
  {
    bool inside = false;
    for ( int i = 0, j = ring.size() - 1; i < ring.size(); j = i++ )
    {
      const SkrPoint &a = ring[i];
      const SkrPoint &b = ring[j];
      // The half-open comparison counts a vertex at the height of p for one side only, so a ray
      // through it is not counted twice. It also skips horizontal edges, which would make the
      // divisor below zero.
      if ( ( a.y() > p.y() ) != ( b.y() > p.y() ) )
      {
        const double x = ( b.x() - a.x() ) * ( p.y() - a.y() ) / ( b.y() - a.y() ) + a.x();
        if ( p.x() < x )
          inside = !inside;
      }
    }
    return inside;
  }

  //! A point of \a ring that does not lie on \a other, or false when there is none.
  bool pointOffRing( const SkrPolyline &ring, const SkrPolyline &other, SkrPoint &p )
  {
    for ( const SkrPoint &candidate : ring )
    {
      // Only vertices are tried. If the rings do not cross, one vertex off the other ring settles
      // on which side the whole ring lies; crossings are left to the sweep.
      if ( !onRing( candidate, other ) )
      {
        p = candidate;
        return true;
      }
    }
    return false;
  }

  // Four points are a triangle plus the repeated first point. The containment tests skip rings
  // that fail this, as check() has already reported them.
  bool usableRing( const SkrPolyline &ring )
  {
    return ring.size() >= 4 && ring.first() == ring.last();
  }
} // namespace

SkrGeometryValidator::SkrGeometryValidator( const SkrGeometry *g, QList<SkrGeometry::Error> *errors, QObject *parent )
  : QThread( parent )
  , mErrors( errors )
{
  // errorFound() is emitted from the validator's thread, and a queued connection to a receiver in
  // another thread needs the argument type registered.
  qRegisterMetaType<SkrGeometry::Error>( "SkrGeometry::Error" );
  if ( g )
    mGeometry = *g;
}

SkrGeometryValidator::~SkrGeometryValidator()
{
  // Without the flag, wait() would block until the full check is done. The wait has to happen
  // here, while mGeometry and mStop, which run() uses, still exist.
  stop();
  wait();
}

void SkrGeometryValidator::stop()
{
  // Nothing sets the flag back, so a stopped validator cannot be started again for a new check.
  mStop = true;
}

void SkrGeometryValidator::run()
{
  check( mGeometry, mStop, [this]( const SkrGeometry::Error &e ) {
    if ( mStop )
      return;
    if ( mErrors )
      mErrors->append( e );
    emit errorFound( e );
  } );
}

void SkrGeometryValidator::validateGeometry( const SkrGeometry *g, QList<SkrGeometry::Error> &errors )
{
  if ( !g )
  {
    errors << SkrGeometry::Error( tr( "Unknown geometry type" ) );
    return;
  }
  // check() requires a flag to poll; this one stays false, so the check runs to its end.
  std::atomic<bool> never { false };
  check( *g, never, [&errors]( const SkrGeometry::Error &e ) { errors << e; } );
}

void SkrGeometryValidator::check( const SkrGeometry &g, const std::atomic<bool> &stop, const ErrorSink &sink )
{
  auto report = [&]( const SkrGeometry::Error &e ) {
    if ( !stop )
      sink( e );
  };

  QVector<Line> lines;
  QVector<SkrPolygon> polygons;

  switch ( Skerry::flatType( g.wkbType() ) )
  {
    case Skerry::WKBPoint:
    case Skerry::WKBMultiPoint:
      return;

    case Skerry::WKBLineString:
    {
      Line l;
      l.points = g.asPolyline();
      l.label = tr( "line %1" ).arg( 0 );
      lines << l;
      break;
    }

    case Skerry::WKBMultiLineString:
    {
      const SkrMultiPolyline multi = g.asMultiPolyline();
      for ( int i = 0; i < multi.size(); ++i )
      {
        Line l;
        l.points = multi[i];
        l.label = tr( "line %1" ).arg( i );
        lines << l;
      }
      break;
    }

    case Skerry::WKBPolygon:
      polygons << g.asPolygon();
      break;

    case Skerry::WKBMultiPolygon:
      polygons = g.asMultiPolygon();
      break;

    default:
      report( SkrGeometry::Error( tr( "Unknown geometry type" ) ) );
      return;
  }

  // A multi-polygon with a single part still names the polygon in its labels.
  const bool multiPolygon = polygons.size() > 1 || Skerry::flatType( g.wkbType() ) == Skerry::WKBMultiPolygon;
  for ( int p = 0; p < polygons.size(); ++p )
  {
    for ( int r = 0; r < polygons[p].size(); ++r )
    {
      Line l;
      l.points = polygons[p][r];
      l.ring = true;
      l.polygon = p;
      l.ringIndex = r;
      l.label = multiPolygon ? tr( "ring %1 of polygon %2" ).arg( r ).arg( p ) : tr( "ring %1" ).arg( r );
      lines << l;
    }
  }

  // point counts, closure and duplicate nodes; then drop the duplicates for the rest
  for ( Line &l : lines )
  {
    if ( stop )
      return;
    const SkrPolyline raw = l.points;
    if ( l.ring )
    {
      // Testing the size first keeps first() and last() from being called on an empty ring.
      if ( raw.size() < 4 )
        report( SkrGeometry::Error( tr( "%1 with less than four vertices" ).arg( l.label ) ) );
      else if ( raw.first() != raw.last() )
        report( SkrGeometry::Error( tr( "%1 not closed" ).arg( l.label ), raw.first() ) );
    }
    else if ( raw.size() < 2 )
    {
      report( SkrGeometry::Error( tr( "%1 with less than two vertices" ).arg( l.label ) ) );
    }

    l.points.clear();
    l.original.clear();
    for ( int i = 0; i < raw.size(); ++i )
    {
      // Compares with the stored predecessor, so a point stored three times in a row gives two
      // reports and is kept once.
      if ( i > 0 && raw[i] == raw[i - 1] )
      {
        report( SkrGeometry::Error( tr( "%1 contains a duplicate node at %2" ).arg( l.label, pointText( raw[i] ) ), raw[i] ) );
        continue;
      }
      l.points << raw[i];
      // For stored points A, A, B, C this keeps A, B, C with original 0, 2, 3, so segment B-C,
      // index 1 here, is reported as segment 2.
      l.original << i;
    }
  }

  // self-intersections and crossing rings: sweep over the segments sorted by x
  QVector<Segment> segments;
  for ( int li = 0; li < lines.size(); ++li )
  {
    const SkrPolyline &pts = lines[li].points;
    for ( int i = 1; i < pts.size(); ++i )
    {
      Segment s;
      s.a = pts[i - 1];
      s.b = pts[i];
      s.line = li;
      s.index = i - 1;
      s.minX = std::min( s.a.x(), s.b.x() );
      s.maxX = std::max( s.a.x(), s.b.x() );
      s.minY = std::min( s.a.y(), s.b.y() );
      s.maxY = std::max( s.a.y(), s.b.y() );
      segments << s;
    }
  }
  // The order by minX lets the inner loop below stop at the first segment that starts to the right
  // of s, since all later ones do too.
  std::sort( segments.begin(), segments.end(), []( const Segment &a, const Segment &b ) { return a.minX < b.minX; } );

  const bool ringsMeetEachOther = !polygons.isEmpty();
  for ( int i = 0; i < segments.size(); ++i )
  {
    if ( stop )
      return;
    const Segment &s = segments[i];
    for ( int j = i + 1; j < segments.size() && segments[j].minX <= s.maxX; ++j )
    {
      const Segment &t = segments[j];
      if ( t.minY > s.maxY || t.maxY < s.minY )
        continue;
      const bool sameLine = s.line == t.line;
      // lines of a multi-line may cross each other; rings of polygons may not
      if ( !sameLine && !ringsMeetEachOther )
        continue;

      SkrPoint where;
      const int kind = meet( s, t, where );
      if ( kind == 0 )
        continue;

      if ( sameLine )
      {
        const Line &l = lines[s.line];
        const int segCount = l.points.size() - 1;
        // The sweep meets pairs in x order; sorting the indices gives the message a fixed order.
        const int lo = std::min( s.index, t.index ), hi = std::max( s.index, t.index );
        // In a closed ring of five points, segments 0 and 3 share the closing point and count as
        // neighbours. In an open ring they do not, hence the usableRing() test.
        const bool adjacent = hi - lo == 1 || ( l.ring && lo == 0 && hi == segCount - 1 && usableRing( l.points ) );
        // neighbours share their common point; they only go wrong when they fold back
        if ( adjacent && kind == 1 )
          continue;
        report( SkrGeometry::Error( tr( "segments %1 and %2 of %3 intersect at %4" )
                                    .arg( l.original[lo] ).arg( l.original[hi] ).arg( l.label, pointText( where ) ), where ) );
      }
      else
      {
        const Segment &first = s.line < t.line ? s : t;
        const Segment &second = s.line < t.line ? t : s;
        report( SkrGeometry::Error( tr( "segment %1 of %2 intersects segment %3 of %4 at %5" )
                                    .arg( lines[first.line].original[first.index] ).arg( lines[first.line].label )
                                    .arg( lines[second.line].original[second.index] ).arg( lines[second.line].label, pointText( where ) ), where ) );
      }
    }
  }

  // interior rings inside their exterior ring, not inside one another
  for ( int p = 0; p < polygons.size(); ++p )
  {
    const SkrPolygon &poly = polygons[p];
    if ( poly.isEmpty() || !usableRing( poly[0] ) )
      continue;
    for ( int r = 1; r < poly.size(); ++r )
    {
      if ( stop )
        return;
      if ( !usableRing( poly[r] ) )
        continue;
      SkrPoint probe;
      // When every vertex of the interior ring lies on the exterior one, there is no probe and
      // nothing is reported here.
      if ( pointOffRing( poly[r], poly[0], probe ) && !insideRing( probe, poly[0] ) )
      {
        const QString ring = multiPolygon ? tr( "ring %1 of polygon %2" ).arg( r ).arg( p ) : tr( "ring %1" ).arg( r );
        report( SkrGeometry::Error( tr( "%1 not in exterior ring" ).arg( ring ), probe ) );
      }
      // Only r inside o is tested; the reverse comes up when the outer loop reaches o.
      for ( int o = 1; o < poly.size(); ++o )
      {
        if ( o == r || !usableRing( poly[o] ) )
          continue;
        if ( pointOffRing( poly[r], poly[o], probe ) && insideRing( probe, poly[o] ) )
        {
          const QString ring = multiPolygon ? tr( "ring %1 of polygon %2" ).arg( r ).arg( p ) : tr( "ring %1" ).arg( r );
          report( SkrGeometry::Error( tr( "%1 lies inside ring %2" ).arg( ring ).arg( o ), probe ) );
        }
      }
    }
  }

  // polygons of a multi-polygon inside one another
  for ( int p = 0; p < polygons.size(); ++p )
  {
    if ( polygons[p].isEmpty() || !usableRing( polygons[p][0] ) )
      continue;
    for ( int o = 0; o < polygons.size(); ++o )
    {
      if ( stop )
        return;
      if ( o == p || polygons[o].isEmpty() || !usableRing( polygons[o][0] ) )
        continue;
      SkrPoint probe;
      if ( !pointOffRing( polygons[p][0], polygons[o][0], probe ) || !insideRing( probe, polygons[o][0] ) )
        continue;
      // A polygon within a hole of another is allowed, like an island in a lake.
      bool inHole = false;
      for ( int h = 1; h < polygons[o].size() && !inHole; ++h )
        inHole = usableRing( polygons[o][h] ) && insideRing( probe, polygons[o][h] );
      if ( !inHole )
        report( SkrGeometry::Error( tr( "polygon %1 lies inside polygon %2" ).arg( p ).arg( o ), probe ) );
    }
  }
}
