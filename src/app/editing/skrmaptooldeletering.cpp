/*
 * Removes a ring of a polygon or multi-polygon feature in a press and release pair. The press
 * hands its position to pickVertex(); the release walks the recent snapping results and turns each
 * vertex number into a ring number and, for multi-polygons, a part number. The ring is deleted
 * from a copy of the geometry, which goes to the layer through changeGeometry() only when the
 * deletion succeeded.
 */
#include "skrmaptooldeletering.h"

#include "skrgeometry.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>

SkrMapToolDeleteRing::SkrMapToolDeleteRing( SkrMapCanvas *canvas )
  : SkrMapToolVertexEdit( canvas )
{
  mToolName = tr( "Delete ring" );
}

SkrMapToolDeleteRing::~SkrMapToolDeleteRing() = default;

void SkrMapToolDeleteRing::canvasPressEvent( QMouseEvent *e )
{
  pickVertex( e->pos() );
}

void SkrMapToolDeleteRing::canvasReleaseEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
  SkrVectorLayer *vlayer = pickedVertexLayer();
  if ( !vlayer )
    return;
  for ( const SkrSnappingResult &r : qAsConst( mRecentSnappingResults ) )
    removeRingAt( r.snappedAtGeometry, r.snappedVertexNr, vlayer );
}

void SkrMapToolDeleteRing::removeRingAt( SkrFeatureId fId, int beforeVertexNr, SkrVectorLayer *vlayer )
{
  SkrFeature f;
  if ( !vlayer->featureAtId( fId, f, true, true ) || !f.geometry() || f.geometry()->isNull() )
    return;
  SkrGeometry geometry( *f.geometry() );

  int ringNum = -1;
  // Stays 0 for a simple polygon, which is its own only part; the multi-polygon case overwrites
  // it.
  int partNum = 0;
  switch ( Skerry::flatType( geometry.wkbType() ) )
  {
    case Skerry::WKBPolygon:
      ringNum = ringOfVertexInPolygon( geometry, beforeVertexNr );
      break;
    case Skerry::WKBMultiPolygon:
      ringNum = ringOfVertexInMultiPolygon( geometry, beforeVertexNr, partNum );
      break;
    default:
      // Other geometry types have no rings to delete, so the release ends here without a message.
      return;
  }

  // the geometry decides whether the ring may go (the exterior ring may not)
  if ( !geometry.deleteRing( ringNum, partNum ) )
    return;

  changeGeometry( vlayer, fId, geometry, tr( "Ring deleted" ) );
}

// Ring sizes are subtracted until the number falls inside a ring. With rings of 5 and 4 vertices,
// vertex 6 becomes 1 and yields ring 1; vertex 9 lies past the end and yields -1.
int SkrMapToolDeleteRing::ringOfVertexInPolygon( const SkrGeometry &geometry, int vertexNr )
{
  const SkrPolygon polygon = geometry.asPolygon();
  for ( int ring = 0; ring < polygon.size(); ++ring )
  {
    if ( vertexNr < polygon[ring].size() )
      return ring;
    vertexNr -= polygon[ring].size();
  }
  return -1;
}

// The ring index restarts at 0 in every polygon while the vertex count runs on. With two polygons
// of rings 5 and 4, vertex 15 becomes 10, 6, then 1, giving ring 1 of part 1.
int SkrMapToolDeleteRing::ringOfVertexInMultiPolygon( const SkrGeometry &geometry, int vertexNr, int &partNr )
{
  partNr = 0;
  const SkrMultiPolygon polygons = geometry.asMultiPolygon();
  for ( int part = 0; part < polygons.size(); ++part )
  {
    const SkrPolygon &polygon = polygons[part];
    for ( int ring = 0; ring < polygon.size(); ++ring )
    {
      if ( vertexNr < polygon[ring].size() )
      {
        partNr = part;
        return ring;
      }
      vertexNr -= polygon[ring].size();
    }
  }
  return -1;
}
