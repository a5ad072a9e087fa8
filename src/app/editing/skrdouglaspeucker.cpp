/*
 * Thins vertex lists by splitting spans at their farthest vertex, and rewrites a feature's line or
 * polygon with the result. reducePoints works on index pairs into the unchanged input and only
 * marks what survives. reduceLine and reducePolygon unpack the geometry, reduce its vertices and
 * build a new geometry, which replaces the feature's own only after z and m have been taken over.
 */
#include "skrdouglaspeucker.h"

#include "skerry.h"
#include "skrfeature.h"
#include "skrgeometry.h"

#include <QPair>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <memory>

QList<SkrPoint> SkrDouglasPeucker::reducePoints( const QList<SkrPoint> &points, double tolerance )
{
  // With a negative tolerance even a span without inner vertices would fail the test below, and
  // the pair (0, 1) would push itself again without end.
  if ( tolerance < 0 || points.size() < 3 )
    return points;

  const int n = points.size();
  QVector<QPair<int, int> > stack;
  stack.append( qMakePair( 0, n - 1 ) );
  QVector<bool> keep( n, false );

  while ( !stack.isEmpty() )
  {
    const QPair<int, int> span = stack.takeLast();
    const int anchor = span.first;
    const int floater = span.second;
    const SkrPoint &a = points.at( anchor );
    const SkrPoint &b = points.at( floater );

    // unit vector of the segment; (0, 0) for the two ends of a closed ring
    double ux = 0.0;
    double uy = 0.0;
    // Equal ends would divide by a length of 0. With ux and uy left at 0, along is 0 as well and d
    // becomes the plain distance to b.
    if ( a != b )
    {
      const double dx = b.x() - a.x();
      const double dy = b.y() - a.y();
      const double length = std::sqrt( dx * dx + dy * dy );
      ux = dx / length;
      uy = dy / length;
    }

    double dmax = 0.0;
    int farthest = anchor + 1;
    for ( int i = anchor + 1; i < floater; ++i )
    {
      const SkrPoint &p = points.at( i );
      const double vx = p.x() - a.x();
      const double vy = p.y() - a.y();
      double d;
      if ( vx * ux + vy * uy < 0 )
      {
        // before the segment's start
        d = std::sqrt( vx * vx + vy * vy );
      }
      else
      {
        const double wx = p.x() - b.x();
        const double wy = p.y() - b.y();
        // Signed distance past b along the segment. From (0, 0) to (10, 0), the vertex (5, 1)
        // gives along = -5 and d = sqrt(26 - 25) = 1, while (12, 0) gives along = 2 and d = 2.
        const double along = wx * ux + wy * uy;
        if ( -along < 0 )
          d = std::sqrt( wx * wx + wy * wy ); // beyond the segment's end
        else
          d = std::sqrt( std::fabs( wx * wx + wy * wy - along * along ) );
      }
      if ( d > dmax )
      {
        dmax = d;
        farthest = i;
      }
    }

    // A distance equal to the tolerance counts as within it: in (0, 0), (5, 1), (10, 0) the middle
    // vertex goes at tolerance 1 and stays at 0.5.
    if ( tolerance >= dmax )
    {
      keep[anchor] = true;
      keep[floater] = true;
    }
    else
    {
      // dmax is above 0 here, so farthest lies strictly inside the span. Both halves are shorter,
      // which ends the loop.
      stack.append( qMakePair( anchor, farthest ) );
      stack.append( qMakePair( farthest, floater ) );
    }
  }

  QList<SkrPoint> result;
  for ( int i = 0; i < n; ++i )
  {
    if ( keep.at( i ) )
      result << points.at( i );
  }
  return result;
}

bool SkrDouglasPeucker::reduceLine( SkrFeature &feature, double tolerance )
{
  const SkrGeometry *geometry = feature.geometry();
  if ( !geometry || geometry->type() != Skerry::Line || geometry->isMultipart() )
    return false;

  const SkrPolyline line = geometry->asPolyline();
  const QList<SkrPoint> reduced = reducePoints( QList<SkrPoint>( line.begin(), line.end() ), tolerance );
  std::unique_ptr<SkrGeometry> result( SkrGeometry::fromPolyline( SkrPolyline( reduced.begin(), reduced.end() ) ) );
  // the vertices kept keep their z and m
  if ( !result || !result->takeZMFrom( *geometry ) )
    return false;
  feature.setGeometry( *result );
  return true;
}

bool SkrDouglasPeucker::reducePolygon( SkrFeature &feature, double tolerance )
{
  const SkrGeometry *geometry = feature.geometry();
  if ( !geometry || geometry->type() != Skerry::Polygon || geometry->isMultipart() )
    return false;

  const SkrPolygon polygon = geometry->asPolygon();
  if ( polygon.isEmpty() )
    return false;
  const SkrPolyline &ring = polygon.first();
  const QList<SkrPoint> reduced = reducePoints( QList<SkrPoint>( ring.begin(), ring.end() ), tolerance );
  SkrPolygon result;
  result << SkrPolyline( reduced.begin(), reduced.end() );
  std::unique_ptr<SkrGeometry> geometryOut( SkrGeometry::fromPolygon( result ) );
  if ( !geometryOut || !geometryOut->takeZMFrom( *geometry ) )
    return false;
  feature.setGeometry( *geometryOut );
  return true;
}
