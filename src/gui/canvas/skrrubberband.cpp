/*
 * Draws a temporary line or polygon over the canvas, made of parts kept in map coordinates in
 * mPoints. addPoint() leaves a trailing copy of the newest point at the end of a part, which
 * movePoint() can drag along with the mouse until the next addPoint() fixes it. After a change,
 * updateRect() refits the item's bounds and visibility and update() repaints it; paint() converts
 * the points to pixels. The translation offset is applied in updateRect(), paint() and
 * asGeometry() and is not written to the stored points.
 */
#include "skrrubberband.h"

#include <QPainter>

#include <memory>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaprenderer.h"

SkrRubberBand::SkrRubberBand( SkrMapCanvas *mapCanvas, bool isPolygon )
  : SkrMapCanvasItem( mapCanvas )
  , mIsPolygon( isPolygon )
{
  setZValue( 10 );
  reset( isPolygon );
  setColor( QColor( Qt::lightGray ) );
  setWidth( 1 );
}

SkrRubberBand::~SkrRubberBand() = default;

void SkrRubberBand::setColor( const QColor &color )
{
  mPen.setColor( color );
  // The fill has alpha 63 of 255, about a quarter opaque, so the map shows through; the outline
  // uses the colour as given.
  QColor fillColor( color.red(), color.green(), color.blue(), 63 );
  mBrush.setColor( fillColor );
  mBrush.setStyle( Qt::SolidPattern );
  update();
}

void SkrRubberBand::setWidth( int width )
{
  mPen.setWidth( std::max( 0, width ) );
  updateRect();
}

void SkrRubberBand::reset( bool isPolygon )
{
  mPoints.clear();
  mIsPolygon = isPolygon;
  updateRect();
  update();
}

void SkrRubberBand::addPoint( const SkrPoint &p, bool doUpdate, int geometryIndex )
{
  // A negative index means the last part. With no part yet it is still -1, and the next check
  // drops the point.
  if ( geometryIndex < 0 )
    geometryIndex = mPoints.size() - 1;
  if ( geometryIndex < 0 || geometryIndex > mPoints.size() )
    return;

  // An index equal to the number of parts starts a new part; larger ones were refused above, so no
  // gaps arise.
  if ( geometryIndex == mPoints.size() )
    mPoints.append( QList<SkrPoint>() );

  QList<SkrPoint> &part = mPoints[geometryIndex];
  if ( part.isEmpty() )
  {
    // the point and the trailing point that follows the mouse
    part << p << p;
  }
  else
  {
    // The trailing point is fixed at p and a new trailing copy follows: adding A, B and C gives A
    // A, then A B B, then A B C C.
    part.last() = p;
    part << p;
  }

  if ( doUpdate )
  {
    updateRect();
    update();
  }
}

void SkrRubberBand::removeLastPoint( int geometryIndex )
{
  if ( geometryIndex < 0 || geometryIndex >= mPoints.size() )
    return;
  if ( !mPoints[geometryIndex].isEmpty() )
  {
    // The point before becomes the trailing one. An emptied part stays in the list, so the indexes
    // of the other parts do not shift.
    mPoints[geometryIndex].removeLast();
    updateRect();
    update();
  }
}

void SkrRubberBand::movePoint( const SkrPoint &p, int geometryIndex )
{
  if ( geometryIndex < 0 || geometryIndex >= mPoints.size() || mPoints.at( geometryIndex ).isEmpty() )
    return;
  mPoints[geometryIndex].last() = p;
  updateRect();
  update();
}

void SkrRubberBand::movePoint( int index, const SkrPoint &p, int geometryIndex, bool doUpdate )
{
  if ( geometryIndex < 0 || geometryIndex >= mPoints.size() )
    return;
  if ( index < 0 || index >= mPoints.at( geometryIndex ).size() )
    return;
  mPoints[geometryIndex][index] = p;
  if ( doUpdate )
  {
    updateRect();
    update();
  }
}

void SkrRubberBand::setToGeometry( SkrGeometry *geom, SkrMapLayer *layer )
{
  // Points are drawn as small squares, so they need a polygon band too. The old content goes even
  // when geom is null or cannot be transformed.
  reset( geom && ( geom->type() == Skerry::Polygon || geom->type() == Skerry::Point ) );
  addGeometry( geom, layer );
}

bool SkrRubberBand::addGeometry( SkrGeometry *geom, SkrMapLayer *layer )
{
  if ( !geom || geom->isNull() || !mMapCanvas )
    return false;

  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  std::unique_ptr<SkrCoordinateTransform> ct;
  // Without a layer, or when either CRS is invalid, the geometry is taken to be in map coordinates
  // already.
  if ( layer && renderer->hasCrsTransformEnabled() && layer->crs().isValid() && renderer->destinationCrs().isValid()
       && layer->crs() != renderer->destinationCrs() )
    ct.reset( new SkrCoordinateTransform( layer->crs(), renderer->destinationCrs() ) );

  // the parts, in map coordinates, before anything is added
  QList<QList<SkrPoint>> parts;
  bool squares = false;
  try
  {
    auto toMap = [&ct]( const SkrPoint &p ) { return ct ? ct->transform( p ) : p; };
    auto addLine = [&parts, &toMap]( const SkrPolyline &line )
    {
      QList<SkrPoint> part;
      for ( const SkrPoint &p : line )
        part << toMap( p );
      if ( !part.isEmpty() )
        parts << part;
    };

    switch ( geom->type() )
    {
      case Skerry::Point:
      {
        squares = true;
        if ( geom->isMultipart() )
        {
          const SkrMultiPoint points = geom->asMultiPoint();
          for ( const SkrPoint &p : points )
            parts << ( QList<SkrPoint>() << toMap( p ) );
        }
        else
        {
          parts << ( QList<SkrPoint>() << toMap( geom->asPoint() ) );
        }
        break;
      }
      case Skerry::Line:
      {
        if ( geom->isMultipart() )
        {
          const SkrMultiPolyline lines = geom->asMultiPolyline();
          for ( const SkrPolyline &line : lines )
            addLine( line );
        }
        else
        {
          addLine( geom->asPolyline() );
        }
        break;
      }
      case Skerry::Polygon:
      {
        if ( geom->isMultipart() )
        {
          const SkrMultiPolygon polygons = geom->asMultiPolygon();
          for ( const SkrPolygon &polygon : polygons )
          {
            // Just the first ring, the outer boundary, is used; holes are not drawn.
            if ( !polygon.isEmpty() )
              addLine( polygon.first() );
          }
        }
        else
        {
          const SkrPolygon polygon = geom->asPolygon();
          if ( !polygon.isEmpty() )
            addLine( polygon.first() );
        }
        break;
      }
      default:
        return false;
    }
  }
  catch ( SkrCsException &e )
  {
    SkrLogger::warning( QStringLiteral( "Rubber band: the geometry could not be transformed to the map: %1" ).arg( e.what() ) );
    return false;
  }

  // Half a square's side in map units: an extent 1000 wide gives 5, so squares of 10 by 10. A
  // later zoom does not recompute them.
  const double d = mMapCanvas->extent().width() * 0.005;
  for ( const QList<SkrPoint> &part : qAsConst( parts ) )
  {
    // Taken before adding, so the first addPoint() creates the part and the following ones extend
    // it.
    const int idx = mPoints.size();
    if ( squares )
    {
      const SkrPoint &pt = part.first();
      addPoint( SkrPoint( pt.x() - d, pt.y() - d ), false, idx );
      addPoint( SkrPoint( pt.x() + d, pt.y() - d ), false, idx );
      addPoint( SkrPoint( pt.x() + d, pt.y() + d ), false, idx );
      addPoint( SkrPoint( pt.x() - d, pt.y() + d ), false, idx );
    }
    else
    {
      for ( const SkrPoint &p : part )
        addPoint( p, false, idx );
    }
  }
  updateRect();
  update();
  return true;
}

void SkrRubberBand::setToCanvasRectangle( const QRect &rect )
{
  if ( !mMapCanvas )
    return;
  reset( true );
  const QRect r = rect.normalized();
  addPoint( toMapCoordinates( r.topLeft() ), false );
  addPoint( toMapCoordinates( QPoint( r.right(), r.top() ) ), false );
  addPoint( toMapCoordinates( r.bottomRight() ), false );
  addPoint( toMapCoordinates( QPoint( r.left(), r.bottom() ) ), true );
}

void SkrRubberBand::setTranslationOffset( double dx, double dy )
{
  mTranslationOffsetX = dx;
  mTranslationOffsetY = dy;
  updateRect();
  update();
}

int SkrRubberBand::numberOfVertices() const
{
  int count = 0;
  // Trailing points count too: two calls of addPoint() on an empty part give 3.
  for ( const QList<SkrPoint> &part : mPoints )
    count += part.size();
  return count;
}

const SkrPoint *SkrRubberBand::getPoint( int i, int j ) const
{
  if ( i < 0 || i >= mPoints.size() )
    return nullptr;
  if ( j < 0 || j >= mPoints.at( i ).size() )
    return nullptr;
  // This points into mPoints, so it must not be kept across changes to the band; the translation
  // offset is not included.
  return &mPoints.at( i ).at( j );
}

SkrGeometry *SkrRubberBand::asGeometry()
{
  const SkrPoint offset( mTranslationOffsetX, mTranslationOffsetY );
  QList<SkrPolyline> lines;
  for ( const QList<SkrPoint> &part : qAsConst( mPoints ) )
  {
    SkrPolyline line;
    for ( const SkrPoint &p : part )
      line << p + offset;
    if ( !line.isEmpty() )
      lines << line;
  }
  if ( lines.isEmpty() )
    return nullptr;

  if ( mIsPolygon )
  {
    // rings are closed
    for ( SkrPolyline &line : lines )
    {
      // A B C C becomes A B C C A; a ring that already ends at its start is left alone.
      if ( line.first() != line.last() )
        line << line.first();
    }
    if ( lines.size() == 1 )
    {
      SkrPolygon polygon;
      polygon << lines.first();
      return SkrGeometry::fromPolygon( polygon );
    }
    SkrMultiPolygon multi;
    for ( const SkrPolyline &line : qAsConst( lines ) )
      multi << ( SkrPolygon() << line );
    return SkrGeometry::fromMultiPolygon( multi );
  }

  if ( lines.size() == 1 )
  {
    const SkrPolyline &line = lines.first();
    // After a single addPoint() the line holds the same point twice, so it becomes a point rather
    // than a line without length.
    bool onePoint = true;
    for ( const SkrPoint &p : line )
      onePoint &= p == line.first();
    if ( onePoint )
      return SkrGeometry::fromPoint( line.first() );
    return SkrGeometry::fromPolyline( line );
  }
  SkrMultiPolyline multi;
  for ( const SkrPolyline &line : qAsConst( lines ) )
    multi << line;
  return SkrGeometry::fromMultiPolyline( multi );
}

void SkrRubberBand::updatePosition()
{
  // The margin is a number of pixels expressed in map units, so it has to be recomputed for the
  // current scale.
  updateRect();
}

void SkrRubberBand::updateRect()
{
  bool any = false;
  SkrRectangle r;
  for ( const QList<SkrPoint> &part : qAsConst( mPoints ) )
  {
    for ( const SkrPoint &p : part )
    {
      const double x = p.x() + mTranslationOffsetX;
      const double y = p.y() + mTranslationOffsetY;
      if ( !any )
      {
        r.set( x, y, x, y );
        any = true;
      }
      else
      {
        r.combineExtentWith( x, y );
      }
    }
  }

  if ( any && mMapCanvas )
  {
    // a margin of the pen's width so that straight lines and single points have an area
    const double mupp = mMapCanvas->mapUnitsPerPixel();
    // At 2 map units per pixel and a pen of width 1 this gives 6, so a lone point at (100, 50)
    // gets bounds from (94, 44) to (106, 56). A scale that is not positive counts as 1.
    const double margin = ( mupp > 0 ? mupp : 1.0 ) * ( mPen.width() + 2 );
    r.set( r.xMinimum() - margin, r.yMinimum() - margin, r.xMaximum() + margin, r.yMaximum() + margin );
    setRect( r );
  }
  else
  {
    setRect( SkrRectangle() );
  }
  // A band without points is hidden; one with points is shown again even if a caller had hidden
  // it.
  setVisible( any );
}

void SkrRubberBand::paint( QPainter *p )
{
  if ( mPoints.isEmpty() || !p )
    return;

  p->setPen( mPen );
  p->setBrush( mBrush );
  for ( const QList<SkrPoint> &part : qAsConst( mPoints ) )
  {
    QPolygonF pts;
    // The painter works in item coordinates, so the item's own position is subtracted from each
    // canvas position.
    for ( const SkrPoint &pt : part )
      pts << toCanvasCoordinates( SkrPoint( pt.x() + mTranslationOffsetX, pt.y() + mTranslationOffsetY ) ) - pos();
    if ( mIsPolygon )
      p->drawPolygon( pts );
    else
      p->drawPolyline( pts );
  }
}
