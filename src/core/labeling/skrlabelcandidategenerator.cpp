/*
 * Turns one feature's geometry into candidate label boxes and gives each a cost that ranks it
 * against the others. generate() is the way in: it takes a fixed label as it is, and otherwise
 * clips lines and polygons to a slightly grown extent and passes the pieces on by geometry type
 * and placement. Lines share startPositions() for spacing, and polygons are worked from an inner
 * pole that polygon() finds first. Costs are sums of small penalties for position, side, bending
 * or lack of room. Results are appended to the caller's vector, which is not cleared, and the
 * generator's own members stay unchanged after construction.
 */
#include "skrlabelcandidategenerator.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <memory>

#include "skrlabelfeature.h"
#include "skrlabelgeometry.h"
#include "skrlabelgridindex.h"
#include "skrpallayersettings.h"

namespace
{
  //! Largest turn between two characters of curved text (radians).
  const double LABEL_MAX_CHAR_TURN = 0.55;

  // Brings an angle into -pi to pi by whole turns, so that the difference of two directions is the
  // short way round: 3.5 becomes about -2.78. Both ends of the range are left as they are.
  double labelWrapAngle( double a )
  {
    while ( a > M_PI )
      a -= 2 * M_PI;
    while ( a < -M_PI )
      a += 2 * M_PI;
    return a;
  }

  //! Whether a label turned by \a angle reads upside down.
  bool labelUpsideDown( double angle )
  {
    // A negative cosine means the text runs leftwards. Vertical text has a cosine that is only
    // rounding noise, so the sine decides: text running up (pi/2) counts as upright, text running
    // down (-pi/2) as upside down.
    const double c = std::cos( angle );
    return c < -1e-9 || ( std::fabs( c ) <= 1e-9 && std::sin( angle ) < 0 );
  }

  //! The same box turned by half a turn about its centre: upright text over the same area.
  SkrLabelCandidate::Box labelFlipped( const SkrLabelCandidate::Box &b )
  {
    // After half a turn the old upper-right corner is where the text starts, so it becomes the new
    // corner 0. Width and height stay, and so does the area covered, which lets callers flip a box
    // without moving it to the other side of a line.
    const QPointF c2 = b.corner( 2 );
    return SkrLabelCandidate::Box( c2.x(), c2.y(), b.w, b.h, labelWrapAngle( b.angle + M_PI ) );
  }

  //! Edges of a polygon, with an index when there are many.
  class LabelPolygonEdges
  {
    public:
      explicit LabelPolygonEdges( const QVector<QPolygonF> &rings )
      {
        for ( const QPolygonF &ring : rings )
        {
          // j trails i and starts at the last point, so the edge from last to first is included
          // and a ring need not repeat its first point. One that does only adds an edge of no
          // length.
          const int n = ring.size();
          for ( int i = 0, j = n - 1; i < n; j = i++ )
            mEdges << qMakePair( ring.at( j ), ring.at( i ) );
        }
        if ( mEdges.size() > 64 && !rings.isEmpty() )
        {
          // The first ring is the exterior, so its rectangle serves for the holes too. The cell
          // size follows the edge count: 400 edges in a box 1000 units wide give cells of 1000 /
          // 20 = 50 units.
          const QRectF box = rings.first().boundingRect();
          mIndex.reset( new SkrLabelGridIndex( box, std::max( box.width(), box.height() ) / std::sqrt( double( mEdges.size() ) ), 1 << 16 ) );
          // An edge may run left or down, which would give a rectangle of negative size;
          // normalized() puts its corners in order before it is indexed.
          for ( int i = 0; i < mEdges.size(); ++i )
            mIndex->insert( i, QRectF( mEdges.at( i ).first, mEdges.at( i ).second ).normalized() );
        }
      }

      //! Whether any edge meets the candidate.
      bool meets( const SkrLabelCandidate &c ) const
      {
        if ( !mIndex )
        {
          for ( const auto &e : mEdges )
          {
            if ( c.intersectsSegment( e.first, e.second ) )
              return true;
          }
          return false;
        }
        bool hit = false;
        mIndex->query( c.bounds, [&]( int i )
        {
          // Each call overwrites hit, so the result relies on the query ending once the callback
          // returns false. If it went on after a hit, a later edge could reset the answer.
          hit = c.intersectsSegment( mEdges.at( i ).first, mEdges.at( i ).second );
          return !hit;
        } );
        return hit;
      }

    private:
      QVector<QPair<QPointF, QPointF>> mEdges;
      std::unique_ptr<SkrLabelGridIndex> mIndex;
  };

  // Needs both tests: the corners show that the label is on the inner side, and the edge test
  // finds a notch or hole that cuts in between corners that are themselves inside. The edges must
  // have been built from the same rings.
  bool labelInsidePolygon( const SkrLabelCandidate &c, const QVector<QPolygonF> &rings, const LabelPolygonEdges &edges )
  {
    for ( int i = 0; i < 4; ++i )
    {
      if ( !SkrLabelGeometry::contains( rings, c.outline.corner( i ) ) )
        return false;
    }
    return !edges.meets( c );
  }
}

// The counts are raised to at least 1 because around() and startPositions() divide by them. The
// extent is normalized because inExtent() relies on left and top being the minima.
SkrLabelCandidateGenerator::SkrLabelCandidateGenerator( const QRectF &extent, int pointCount, int lineCount, int polygonCount, double mapUnitsPerPixel )
  : mExtent( extent.normalized() )
  , mPointCount( std::max( 1, pointCount ) )
  , mLineCount( std::max( 1, lineCount ) )
  , mPolygonCount( std::max( 1, polygonCount ) )
  , mMapUnitsPerPixel( mapUnitsPerPixel )
{
}

bool SkrLabelCandidateGenerator::inExtent( const QRectF &b ) const
{
  // The tolerance scales with the map, so a box flush with the border is not lost to rounding: an
  // extent 10000 units wide allows 0.00001 units.
  const double tol = std::max( mExtent.width(), mExtent.height() ) * 1e-9;
  return b.left() >= mExtent.left() - tol && b.right() <= mExtent.right() + tol && b.top() >= mExtent.top() - tol && b.bottom() <= mExtent.bottom() + tol;
}

void SkrLabelCandidateGenerator::generate( const SkrLabelFeature &f, int fi, QVector<SkrLabelCandidate> &out ) const
{
  // Written as negated comparisons so that NaN sizes are refused too. A width of zero passes, but
  // the height must be positive because parallel() divides by it.
  if ( !( f.width >= 0 ) || !( f.height > 0 ) )
    return;
  if ( f.fixed )
  {
    // A fixed label gets exactly one candidate at no cost, and it is not tested against the
    // extent, unlike the boxes made below.
    out << SkrLabelCandidate( fi, f.fixedBox, 0 );
    return;
  }
  // the extent grown a little: lines and polygons are clipped to it before candidates are made
  const QRectF clip = mExtent.adjusted( -mExtent.width() * 0.01, -mExtent.height() * 0.01, mExtent.width() * 0.01, mExtent.height() * 0.01 );
  for ( const SkrLabelGeometry::Part &part : f.parts )
  {
    if ( part.rings.isEmpty() || part.rings.first().isEmpty() )
      continue;
    switch ( part.type )
    {
      case Skerry::Point:
      {
        const QPointF p = part.rings.first().first();
        if ( f.placement == SkrPalLayerSettings::PlaceOver )
        {
          SkrLabelCandidate c( fi, SkrLabelCandidate::Box( p.x() - f.width / 2, p.y() - f.height / 2, f.width, f.height, 0 ), 0 );
          if ( inExtent( c.bounds ) )
            out.append( std::move( c ) );
        }
        else
          around( f, fi, p, f.symbolRadius + f.distance, mPointCount, 0, out );
        break;
      }
      case Skerry::Line:
      {
        // A line that leaves the extent and comes back yields several pieces. Each is treated as a
        // line of its own, so the preferred middle is that of the visible stretch and not of the
        // whole line.
        const QVector<QPolygonF> pieces = SkrLabelGeometry::clipLine( part.rings.first(), clip );
        for ( const QPolygonF &piece : pieces )
        {
          if ( f.placement == SkrPalLayerSettings::PlaceCurved )
            curved( f, fi, piece, out );
          else if ( f.placement == SkrPalLayerSettings::PlaceHorizontal )
            horizontalOnLine( f, fi, piece, out );
          else
            parallel( f, fi, piece, false, out );
        }
        break;
      }
      case Skerry::Polygon:
      {
        if ( f.placement == SkrPalLayerSettings::PlaceParallel )
        {
          // along the outline
          QPolygonF ring = part.rings.first();
          // clipLine() gets the ring as a plain line, so the closing side has to be added or no
          // label could lie along it.
          if ( !ring.isEmpty() && ring.first() != ring.last() )
            ring << ring.first();
          const QVector<QPolygonF> pieces = SkrLabelGeometry::clipLine( ring, clip );
          for ( const QPolygonF &piece : pieces )
            parallel( f, fi, piece, true, out );
          break;
        }
        QVector<QPolygonF> rings;
        for ( const QPolygonF &ring : part.rings )
        {
          // Clipping is skipped for a ring wholly inside. A ring with fewer than three points left
          // has no area: a hole is then dropped, but a lost exterior ends the loop, since
          // otherwise the first hole would take its place in rings.
          const QPolygonF clipped = clip.contains( ring.boundingRect() ) ? ring : SkrLabelGeometry::clipRing( ring, clip );
          if ( clipped.size() >= 3 )
            rings << clipped;
          else if ( rings.isEmpty() )
            break; // the exterior is not visible
        }
        if ( !rings.isEmpty() )
          polygon( f, fi, rings, out );
        break;
      }
      default:
        break;
    }
  }
}

// Places count boxes on a circle about p, starting at 45 degrees and going counter-clockwise. The
// box is pushed outwards from the circle by up to half its size on each axis, so that it sits
// beside the point instead of being centred on the circle.
void SkrLabelCandidateGenerator::around( const SkrLabelFeature &f, int fi, const QPointF &p, double radius, int count, double baseCost,
                                         QVector<SkrLabelCandidate> &out ) const
{
  const double w = f.width;
  const double h = f.height;
  // 1 / tan(22.5 degrees): from 22.5 degrees off an axis on, the box sits wholly on that side
  const double k = 2.414213562373095;
  for ( int i = 0; i < count; ++i )
  {
    const double theta = M_PI / 4 + 2 * M_PI * i / count;
    double c = std::cos( theta );
    double s = std::sin( theta );
    // Rounding leaves a tiny cosine or sine on the axes. Setting it to zero centres the box
    // exactly above, below or beside the point.
    if ( std::fabs( c ) < 1e-12 )
      c = 0;
    if ( std::fabs( s ) < 1e-12 )
      s = 0;
    // The shift of the box's centre in half sizes. At 45 degrees 0.707 * 2.414 is clamped to 1, so
    // the left edge starts at the circle; at 90 degrees it is 0 and the box is centred over the
    // point.
    const double sx = std::clamp( c * k, -1.0, 1.0 );
    const double sy = std::clamp( s * k, -1.0, 1.0 );
    const double cx = p.x() + radius * c + w / 2 * sx;
    const double cy = p.y() + radius * s + h / 2 * sy;
    // above and to the right first, then right, below right, above, above left, ...
    double cost = baseCost + 0.15 * ( 1 - c ) / 2 + 0.1 * ( 1 - s ) / 2;
    // Boxes that are not wholly to one side pay extra. With eight positions the upper right costs
    // about 0.037, right 0.05, lower right 0.107 and straight above 0.125.
    if ( std::fabs( sx ) < 1 )
      cost += 0.05;
    SkrLabelCandidate cand( fi, SkrLabelCandidate::Box( cx - w / 2, cy - h / 2, w, h, 0 ), cost );
    if ( inExtent( cand.bounds ) )
      out.append( std::move( cand ) );
  }
}

// Returns pairs of start distance and cost. For length 100, width 20 and count 4, 80 units are
// free: the middle start 40 costs 0, then 10, 30, 50 and 70 cost 0.18, 0.06, 0.06 and 0.18. The
// result is empty when the label is longer than the line or the line has no length.
QVector<QPair<double, double>> SkrLabelCandidateGenerator::startPositions( double length, double width, int count ) const
{
  QVector<QPair<double, double>> positions;
  if ( !( length > 0 ) || width > length )
    return positions;
  const double free = length - width;
  // The label fills the line almost exactly, so there is just one start; spreading would only give
  // near copies of it.
  if ( free <= length * 1e-6 )
  {
    positions << qMakePair( 0.0, 0.0 );
    return positions;
  }
  // the middle, then evenly along the line
  positions << qMakePair( free / 2, 0.0 );
  for ( int i = 0; i < count; ++i )
  {
    const double s = free * ( i + 0.5 ) / count;
    // Drops a sample that falls on the middle, which is already in the list. This happens with an
    // odd count: for count 5 and 80 free units the third sample is 40 again.
    if ( std::fabs( s - free / 2 ) < free / ( 4.0 * count ) )
      continue;
    positions << qMakePair( s, std::fabs( s - free / 2 ) / length * 0.6 );
  }
  return positions;
}

// Lays a straight box along the chord between the points where the label starts and ends on the
// line. Stretches that fold back or bulge too far from that chord are refused, and milder bulges
// raise the cost.
void SkrLabelCandidateGenerator::parallel( const SkrLabelFeature &f, int fi, const QPolygonF &line, bool closed, QVector<SkrLabelCandidate> &out ) const
{
  Q_UNUSED( closed )
  const double w = f.width;
  const double h = f.height;
  const double length = SkrLabelGeometry::length( line );
  const QVector<QPair<double, double>> starts = startPositions( length, w, mLineCount );
  unsigned int flags = f.lineFlags & ( SkrPalLayerSettings::LineOn | SkrPalLayerSettings::LineAbove | SkrPalLayerSettings::LineBelow );
  // With none of the three side flags set the label goes on the line, so a feature without this
  // setting still gets candidates.
  if ( flags == 0 )
    flags = SkrPalLayerSettings::LineOn;
  const bool mapOriented = f.lineFlags & SkrPalLayerSettings::LineMapOriented;

  // cumulative distances of the vertices, to find those under a label
  QVector<double> along( line.size(), 0.0 );
  for ( int i = 1; i < line.size(); ++i )
    along[i] = along[i - 1] + std::hypot( line.at( i ).x() - line.at( i - 1 ).x(), line.at( i ).y() - line.at( i - 1 ).y() );

  for ( const auto &start : starts )
  {
    const double s = start.first;
    const QPointF p0 = SkrLabelGeometry::pointAlong( line, s );
    const QPointF p1 = SkrLabelGeometry::pointAlong( line, s + w );
    const double dx = p1.x() - p0.x();
    const double dy = p1.y() - p0.y();
    const double chord = std::hypot( dx, dy );
    // For a label 40 units wide, ends less than 20 apart mean a hairpin. This also keeps a zero
    // chord out of the division below.
    if ( chord < 0.5 * w || chord <= 0 )
      continue; // the line turns back under the label
    const double a = std::atan2( dy, dx );
    // how far the line strays from the label's base under it
    double deviation = 0;
    for ( int i = 0; i < line.size(); ++i )
    {
      // Only vertices strictly under the label matter, as its two ends lie on the chord by
      // construction.
      if ( along.at( i ) <= s || along.at( i ) >= s + w )
        continue;
      const QPointF &v = line.at( i );
      // The cross product divided by the chord's length is the vertex's perpendicular distance
      // from the chord, on either side.
      deviation = std::max( deviation, std::fabs( ( v.x() - p0.x() ) * dy - ( v.y() - p0.y() ) * dx ) / chord );
    }
    if ( deviation > 1.5 * h )
      continue;
    // The unit normal to the left of the line's direction. All side offsets are measured along it
    // from the line to the box's base.
    const double nx = -std::sin( a );
    const double ny = std::cos( a );
    const double d = f.distance;
    // On a line running leftwards the left normal points down the map. With map orientation the
    // two offsets trade places: for h = 10, d = 2 and a line running due west, "above" uses -12,
    // and the box covers 2 to 12 units above the line.
    const bool swap = mapOriented && ny < 0;
    const struct
    {
      unsigned int flag;
      double offset; // of the lower-left corner along the left normal
      double cost;
    } sides[] =
    {
      { SkrPalLayerSettings::LineAbove, swap ? -( d + h ) : d, 0.0 },
      { SkrPalLayerSettings::LineOn, -h / 2, 0.05 },
      { SkrPalLayerSettings::LineBelow, swap ? d : -( d + h ), 0.1 },
    };
    for ( const auto &side : sides )
    {
      if ( !( flags & side.flag ) )
        continue;
      SkrLabelCandidate::Box box( p0.x() + nx * side.offset, p0.y() + ny * side.offset, w, h, a );
      bool reversed = false;
      // The side was settled by the offset above, so flipping only changes the reading direction
      // and not which side of the line is covered.
      if ( labelUpsideDown( a ) )
      {
        box = labelFlipped( box );
        reversed = true;
      }
      // Adds the penalties for distance from the middle, for the side and for the bulge. The last
      // is at most 0.45, as deviations over 1.5 heights were refused.
      SkrLabelCandidate cand( fi, box, start.second + side.cost + deviation / h * 0.3 );
      cand.reversed = reversed;
      if ( inExtent( cand.bounds ) )
        out.append( std::move( cand ) );
    }
  }
}

// Sets the text one character at a time along the line, each turned to the chord under its own
// width. If most of the text would be upside down, the same stretch is walked from the other end,
// and a bend that is too sharp drops the start position.
void SkrLabelCandidateGenerator::curved( const SkrLabelFeature &f, int fi, const QPolygonF &line, QVector<SkrLabelCandidate> &out ) const
{
  const QString text = f.lines.join( QLatin1Char( ' ' ) );
  // characters as the reader sees them (a base with its marks stays together)
  QStringList clusters;
  QVector<double> widths;
  QTextBoundaryFinder finder( QTextBoundaryFinder::Grapheme, text );
  int from = 0;
  while ( finder.toNextBoundary() != -1 )
  {
    const int to = finder.position();
    const QString cluster = text.mid( from, to - from );
    clusters << cluster;
    // Font metrics give pixels; the factor turns them into map units so that the widths can be
    // measured off along the line.
    widths << f.metrics.horizontalAdvance( cluster ) * mMapUnitsPerPixel;
    from = to;
  }
  if ( clusters.isEmpty() )
    return;
  // the direction of the line: ">" after text that runs with it, "<" before text that runs against it
  QStringList reversedClusters = clusters;
  QVector<double> reversedWidths = widths;
  if ( f.directionSymbol )
  {
    clusters << QStringLiteral( ">" );
    widths << f.metrics.horizontalAdvance( QLatin1Char( '>' ) ) * mMapUnitsPerPixel;
    reversedClusters.prepend( QStringLiteral( "<" ) );
    reversedWidths.prepend( f.metrics.horizontalAdvance( QLatin1Char( '<' ) ) * mMapUnitsPerPixel );
  }
  double total = 0;
  for ( double w : qAsConst( widths ) )
    total += w;
  const double h = f.metrics.height() * mMapUnitsPerPixel;
  const double length = SkrLabelGeometry::length( line );
  if ( !( total > 0 ) || total > length )
    return;

  QPolygonF backwards;
  for ( int i = line.size() - 1; i >= 0; --i )
    backwards << line.at( i );

  unsigned int flags = f.lineFlags & ( SkrPalLayerSettings::LineOn | SkrPalLayerSettings::LineAbove | SkrPalLayerSettings::LineBelow );
  if ( flags == 0 )
    flags = SkrPalLayerSettings::LineOn;
  const bool mapOriented = f.lineFlags & SkrPalLayerSettings::LineMapOriented;

  // the characters' base points and directions from distance \a start along \a path
  auto walk = [&]( const QPolygonF & path, double start, const QVector<double> &steps, QVector<QPointF> &points, QVector<double> &angles, double &turning ) -> bool
  {
    // Fills the output vectors afresh on every call, so the second walk replaces the first. After
    // a false return they hold only part of the text and must not be used.
    points.clear();
    angles.clear();
    turning = 0;
    double t = start;
    double previous = 0;
    for ( int i = 0; i < steps.size(); ++i )
    {
      const QPointF pa = SkrLabelGeometry::pointAlong( path, t );
      const QPointF pb = SkrLabelGeometry::pointAlong( path, t + steps.at( i ) );
      double angle = previous;
      // A character of no width has no chord to take a direction from, so the line's own direction
      // at that point is used.
      if ( pb != pa )
        angle = std::atan2( pb.y() - pa.y(), pb.x() - pa.x() );
      else
        SkrLabelGeometry::pointAlong( path, t, &angle );
      if ( i > 0 )
      {
        // Wrapping matters where directions pass pi: from 3.1 to -3.1 is a turn of about 0.08, not
        // 6.2.
        const double turn = std::fabs( labelWrapAngle( angle - previous ) );
        if ( turn > LABEL_MAX_CHAR_TURN )
          return false;
        turning += turn;
      }
      points << pa;
      angles << angle;
      previous = angle;
      t += steps.at( i );
    }
    return true;
  };

  const QVector<QPair<double, double>> starts = startPositions( length, total, mLineCount );
  for ( const auto &start : starts )
  {
    QVector<QPointF> points;
    QVector<double> angles;
    double turning = 0;
    if ( !walk( line, start.first, widths, points, angles, turning ) )
      continue;
    // more than half the text upside down: run it the other way along the same stretch
    double upsideDown = 0;
    for ( int i = 0; i < angles.size(); ++i )
    {
      // Weighted by width, so a wide character counts for more than a narrow one when the reading
      // direction is chosen.
      if ( labelUpsideDown( angles.at( i ) ) )
        upsideDown += widths.at( i );
    }
    bool reversed = false;
    if ( upsideDown > total / 2 )
    {
      // The same stretch measured from the other end: with length 100, start 10 and total 30, the
      // backward walk begins at 60 and ends at 90, which is 40 back to 10 on the original line.
      if ( !walk( backwards, length - start.first - total, reversedWidths, points, angles, turning ) )
        continue;
      reversed = true;
    }
    const double d = f.distance;
    const struct
    {
      unsigned int flag;
      double cost;
    } sides[] = { { SkrPalLayerSettings::LineAbove, 0.0 }, { SkrPalLayerSettings::LineOn, 0.05 }, { SkrPalLayerSettings::LineBelow, 0.1 } };
    for ( const auto &side : sides )
    {
      if ( !( flags & side.flag ) )
        continue;
      // "above" is the left of the line's own direction, or the map's up with LineMapOriented
      bool upper = side.flag == SkrPalLayerSettings::LineAbove;
      // Offsets are measured from the text's direction, which for reversed text is opposite to the
      // line's. Without the swap, "above" would land on the line's right.
      if ( side.flag != SkrPalLayerSettings::LineOn && !mapOriented && reversed )
        upper = !upper;
      // With h = 10 and d = 2 the base lies at 2 above, -5 on and -12 below the line, so both
      // outer sides leave the same gap.
      const double offset = side.flag == SkrPalLayerSettings::LineOn ? -h / 2 : ( upper ? d : -( d + h ) );
      const QStringList &texts = reversed ? reversedClusters : clusters;
      const QVector<double> &advances = reversed ? reversedWidths : widths;
      QVector<SkrLabelCandidate::Glyph> glyphs;
      glyphs.reserve( texts.size() );
      bool inside = true;
      for ( int i = 0; i < texts.size() && inside; ++i )
      {
        const double a = angles.at( i );
        const QPointF &p = points.at( i );
        SkrLabelCandidate::Glyph g;
        g.box = SkrLabelCandidate::Box( p.x() - std::sin( a ) * offset, p.y() + std::cos( a ) * offset, advances.at( i ), h, a );
        g.text = texts.at( i );
        inside = inExtent( g.box.boundingRect() );
        glyphs << g;
      }
      // One character outside the extent drops the whole candidate, so text is never placed with
      // its end cut off.
      if ( !inside )
        continue;
      // The outline runs straight from the start of the first character to the end of the last
      // with the height of one line, so on a bend the middle characters can lie outside it.
      const QPointF first = glyphs.first().box.corner( 0 );
      const QPointF last = glyphs.last().box.corner( 1 );
      const double outlineAngle = std::atan2( last.y() - first.y(), last.x() - first.x() );
      const SkrLabelCandidate::Box outline( first.x(), first.y(), std::hypot( last.x() - first.x(), last.y() - first.y() ), h, outlineAngle );
      // Turning is the sum of all turns between neighbours, so of two equal positions the one on
      // the straighter stretch is cheaper.
      SkrLabelCandidate cand( fi, glyphs, outline, start.second + side.cost + turning * 0.1 );
      cand.reversed = reversed;
      out.append( std::move( cand ) );
    }
  }
}

void SkrLabelCandidateGenerator::horizontalOnLine( const SkrLabelFeature &f, int fi, const QPolygonF &line, QVector<SkrLabelCandidate> &out ) const
{
  const double length = SkrLabelGeometry::length( line );
  // A width of 0 lets the label's centre fall anywhere along the line, and lines shorter than the
  // label still get candidates.
  const QVector<QPair<double, double>> starts = startPositions( length, 0, mLineCount );
  for ( const auto &start : starts )
  {
    const QPointF p = SkrLabelGeometry::pointAlong( line, start.first );
    SkrLabelCandidate cand( fi, SkrLabelCandidate::Box( p.x() - f.width / 2, p.y() - f.height / 2, f.width, f.height, 0 ), start.second );
    if ( inExtent( cand.bounds ) )
      out.append( std::move( cand ) );
  }
}

void SkrLabelCandidateGenerator::polygon( const SkrLabelFeature &f, int fi, const QVector<QPolygonF> &rings, QVector<SkrLabelCandidate> &out ) const
{
  const QRectF box = rings.first().boundingRect();
  double poleDistance = 0;
  // The tolerance for the pole search, the coarser of two: for a height of 8 and a box 1000 units
  // across it is max(1, 2) = 2 units. It grows with the polygon, which bounds the effort on large
  // ones.
  const double precision = std::max( f.height / 8, std::max( box.width(), box.height() ) / 500 );
  const QPointF pole = SkrLabelGeometry::poleOfInaccessibility( rings, precision, &poleDistance );
  const double w = f.width;
  const double h = f.height;

  switch ( f.placement )
  {
    case SkrPalLayerSettings::PlaceAround:
      // These boxes are only tested against the extent, so they may cross the polygon's outline.
      around( f, fi, pole, f.distance, mPolygonCount, 0, out );
      break;

    case SkrPalLayerSettings::PlaceHorizontal:
      // Keeps twice as many as one pass of free placement, which can make a second, turned pass.
      inside( f, fi, rings, 0, pole, poleDistance, mPolygonCount * 2, out );
      break;

    case SkrPalLayerSettings::PlaceFree:
    {
      inside( f, fi, rings, 0, pole, poleDistance, mPolygonCount, out );
      // the polygon's main direction, kept upright
      const QPolygonF &ring = rings.first();
      double mx = 0, my = 0;
      for ( const QPointF &p : ring )
      {
        mx += p.x();
        my += p.y();
      }
      mx /= ring.size();
      my /= ring.size();
      double sxx = 0, syy = 0, sxy = 0;
      for ( const QPointF &p : ring )
      {
        sxx += ( p.x() - mx ) * ( p.x() - mx );
        syy += ( p.y() - my ) * ( p.y() - my );
        sxy += ( p.x() - mx ) * ( p.y() - my );
      }
      // The main axis of the exterior's vertices; only the ratio of the sums matters, so they need
      // no dividing by the count. Equal sxx and syy with a positive sxy give atan2( 2 * sxy, 0 ) /
      // 2, which is 45 degrees.
      double angle = 0.5 * std::atan2( 2 * sxy, sxx - syy );
      if ( angle > M_PI / 2 )
        angle -= M_PI;
      else if ( angle <= -M_PI / 2 )
        angle += M_PI;
      // An angle under 0.05 (about 3 degrees) would nearly repeat the horizontal pass above.
      if ( std::fabs( angle ) > 0.05 )
        inside( f, fi, rings, angle, pole, poleDistance, mPolygonCount, out );
      break;
    }

    default:
    {
      // over the point inside the polygon; where the label does not fit in, still over it
      const LabelPolygonEdges edges( rings );
      SkrLabelCandidate centre( fi, SkrLabelCandidate::Box( pole.x() - w / 2, pole.y() - h / 2, w, h, 0 ), 0 );
      const bool fits = labelInsidePolygon( centre, rings, edges );
      // A label too large for the polygon is kept, but at a cost above that of any shifted box
      // that fits. fits is also read in the loop below, after centre itself may have been moved
      // from.
      if ( !fits )
        centre.cost = 0.6;
      if ( inExtent( centre.bounds ) )
        out.append( std::move( centre ) );
      const QPointF shifts[] = { { 0, 0.75 * h }, { 0, -0.75 * h }, { 0.25 * w, 0 }, { -0.25 * w, 0 }, { 0, 1.5 * h }, { 0, -1.5 * h } };
      for ( const QPointF &shift : shifts )
      {
        // A sideways shift costs 0.15, 0.75 of a height 0.225 and 1.5 heights 0.3.
        SkrLabelCandidate c( fi, SkrLabelCandidate::Box( pole.x() + shift.x() - w / 2, pole.y() + shift.y() - h / 2, w, h, 0 ),
                             0.15 + std::fabs( shift.y() ) / std::max( h, 1e-300 ) * 0.1 );
        if ( !inExtent( c.bounds ) )
          continue;
        // A shifted box that does not fit is taken only if the central one did not fit either and
        // its own centre is still in the polygon. It then costs at least 0.75, so the central box
        // at 0.6 stays ahead.
        if ( labelInsidePolygon( c, rings, edges ) )
          out.append( std::move( c ) );
        else if ( !fits && SkrLabelGeometry::contains( rings, c.outline.boundingRect().center() ) )
        {
          c.cost += 0.6;
          out.append( std::move( c ) );
        }
      }
      break;
    }
  }
}

// Tries boxes on a grid in a frame turned by angle, where they are upright and the loops need only
// x and y. Boxes that cross the outline or leave the extent are dropped, and the rest are ranked
// by room and nearness to the pole.
void SkrLabelCandidateGenerator::inside( const SkrLabelFeature &f, int fi, const QVector<QPolygonF> &rings, double angle, const QPointF &pole,
    double poleDistance, int keep, QVector<SkrLabelCandidate> &out ) const
{
  const double w = f.width;
  const double h = f.height;
  const double ca = std::cos( angle );
  const double sa = std::sin( angle );
  // the polygon in the label's frame
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  for ( const QPointF &p : rings.first() )
  {
    // Turns the point by -angle into the label's frame; the inverse in the loop below must match
    // it.
    const double lx = p.x() * ca + p.y() * sa;
    const double ly = -p.x() * sa + p.y() * ca;
    if ( first )
    {
      minX = maxX = lx;
      minY = maxY = ly;
      first = false;
    }
    minX = std::min( minX, lx );
    maxX = std::max( maxX, lx );
    minY = std::min( minY, ly );
    maxY = std::max( maxY, ly );
  }
  if ( maxX - minX < w || maxY - minY < h )
    return;
  const LabelPolygonEdges edges( rings );
  // Steps of half a label, or larger ones on big polygons, keep the grid to about 13 positions per
  // axis: a span of 1000 with w = 40 steps by 80, a span of 100 by 20.
  const double stepX = std::max( w / 2, ( maxX - minX - w ) / 12 );
  const double stepY = std::max( h / 2, ( maxY - minY - h ) / 12 );
  const double diagonal = std::hypot( maxX - minX, maxY - minY );
  QVector<SkrLabelCandidate> found;
  for ( double ly = minY; ly + h <= maxY + 1e-12; ly += stepY )
  {
    for ( double lx = minX; lx + w <= maxX + 1e-12; lx += stepX )
    {
      // lower-left corner back in map coordinates
      const double x = lx * ca - ly * sa;
      const double y = lx * sa + ly * ca;
      SkrLabelCandidate c( fi, SkrLabelCandidate::Box( x, y, w, h, angle ), 0 );
      if ( !inExtent( c.bounds ) || !labelInsidePolygon( c, rings, edges ) )
        continue;
      const QPointF centre = c.outline.corner( 0 ) + ( c.outline.corner( 2 ) - c.outline.corner( 0 ) ) / 2;
      // The centre's distance from the outline as a share of the pole's, capped at 1 because the
      // pole is found only to a tolerance.
      const double room = poleDistance > 0 ? std::min( 1.0, SkrLabelGeometry::distanceToBoundary( rings, centre ) / poleDistance ) : 0;
      // Half the pole's room and a centre a quarter of the diagonal away cost 0.25 + 0.05 = 0.3,
      // and a turned box 0.05 more, so horizontal text wins when the places are equally good.
      c.cost = ( 1 - room ) * 0.5 + std::hypot( centre.x() - pole.x(), centre.y() - pole.y() ) / std::max( diagonal, 1e-300 ) * 0.2 + ( angle != 0 ? 0.05 : 0 );
      found << c;
    }
  }
  // Sorting has to come before the cut, since the grid yields boxes row by row and not by quality.
  std::sort( found.begin(), found.end(), []( const SkrLabelCandidate & a, const SkrLabelCandidate & b ) { return a.cost < b.cost; } );
  for ( int i = 0; i < found.size() && i < keep; ++i )
    out << found.at( i );
}
