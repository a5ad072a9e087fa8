/*
 * Deletes polygon rings by a click on one of their vertices. The press snaps to the current
 * layer's vertices and stores the results together with the layer; the release works through them
 * and looks up the ring each vertex belongs to. Since vertex numbers run through all rings of the
 * geometry, the two lookup functions count them down ring by ring. The layer is changed only after
 * the deletion has succeeded on a copy.
 */
#include "skrmaptooldeletering.h"

#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"
#include "skrvertexmarker.h"

#include <QMouseEvent>

SkrMapToolDeleteRing::SkrMapToolDeleteRing( SkrMapCanvas *canvas )
  : SkrMapToolVertexEdit( canvas )
{
  mToolName = tr( "Delete ring" );
}

SkrMapToolDeleteRing::~SkrMapToolDeleteRing()
{
  deleteMarker();
}

void SkrMapToolDeleteRing::canvasMoveEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapToolDeleteRing::canvasPressEvent( QMouseEvent *e )
{
  // Old marker and results go before anything can fail, so a press without a hit leaves nothing
  // for the release to act on.
  deleteMarker();
  mRecentSnappingResults.clear();
  mPressLayer = activeVectorLayer();

  try
  {
    mCanvasSnapper.snapToCurrentLayer( e->pos(), mRecentSnappingResults, SkrSnapper::SnapToVertex, -1.0 );
  }
  catch ( SkrCsException & )
  {
    // An exception may come after some results were stored; the release relies on the list being
    // empty then.
    mRecentSnappingResults.clear();
    reportTransformError();
    return;
  }
  if ( mRecentSnappingResults.isEmpty() )
  {
    showSnapToleranceWarning();
    return;
  }

  mMarker = new SkrVertexMarker( mCanvas );
  mMarker->setIconType( SkrVertexMarker::ICON_X );
  mMarker->setCenter( mRecentSnappingResults.constFirst().snappedVertex );
}

void SkrMapToolDeleteRing::canvasReleaseEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
  deleteMarker();

  SkrVectorLayer *vlayer = activeVectorLayer();
  // results of a press on another layer are not this layer's vertices
  if ( !vlayer || mRecentSnappingResults.isEmpty() || vlayer != mPressLayer )
    return;

  // Rendering is halted before the features are edited, and removeRingAt() refreshes the canvas
  // once it has tried a change.
  stopCanvasRendering();
  for ( const SkrSnappingResult &r : qAsConst( mRecentSnappingResults ) )
    removeRingAt( r.snappedAtGeometry, r.snappedVertexNr, vlayer );
}

void SkrMapToolDeleteRing::deactivate()
{
  deleteMarker();
  SkrMapToolVertexEdit::deactivate();
}

void SkrMapToolDeleteRing::deleteMarker()
{
  // Cleared because this runs from several events and the destructor, often with no marker set.
  delete mMarker;
  mMarker = nullptr;
}

void SkrMapToolDeleteRing::removeRingAt( SkrFeatureId fId, int beforeVertexNr, SkrVectorLayer *vlayer )
{
  SkrFeature f;
  if ( !vlayer->featureAtId( fId, f, true, true ) || !f.geometry() || f.geometry()->isNull() )
    return;
  SkrGeometry geometry( *f.geometry() );

  // For a simple polygon the part stays 0; the multipolygon lookup overwrites it.
  int ringNum = -1;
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
      // Other geometry types have no rings, so the click ends without a message.
      return;
  }

  // the geometry decides whether the ring may go (the exterior ring may not)
  if ( !geometry.deleteRing( ringNum, partNum ) )
    return;

  // Each changed feature gets its own command, destroyed again if the layer does not accept the
  // geometry.
  vlayer->beginEditCommand( tr( "Ring deleted" ) );
  if ( vlayer->changeGeometry( fId, &geometry ) )
    vlayer->endEditCommand();
  else
    vlayer->destroyEditCommand();
  if ( mCanvas )
    mCanvas->refresh();
}

// Ring 0 comes first in the count. With rings of 5 and 4 points, vertex 7 becomes 2 and lies in
// ring 1; vertex 9 is past the end and gives -1.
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

// Returns the ring's index within its polygon and the polygon's index in partNr. With rings of 5
// and 4 points in the first polygon and 5 in the second, vertex 11 becomes 6, then 2: ring 0 of
// part 1.
int SkrMapToolDeleteRing::ringOfVertexInMultiPolygon( const SkrGeometry &geometry, int vertexNr, int &partNr )
{
  // Also the value left behind when -1 is returned, so partNr means something only together with a
  // found ring.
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
      // The remainder is carried across polygons; it must not be reset when the next part starts.
      vertexNr -= polygon[ring].size();
    }
  }
  return -1;
}
