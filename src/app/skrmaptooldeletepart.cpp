/*
 * Removes parts of multipart geometries by a click on one of their vertices. The press snaps to
 * the current layer, keeps the results and marks the first; the release takes the kept results and
 * deletes the part behind each. The two events are linked by the result list and the layer
 * remembered at the press. Snapping gives a vertex number counted through the whole geometry,
 * which partOfVertex() turns into a part index.
 */
#include "skrmaptooldeletepart.h"

#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"
#include "skrvertexmarker.h"

#include <QMessageBox>
#include <QMouseEvent>

SkrMapToolDeletePart::SkrMapToolDeletePart( SkrMapCanvas *canvas )
  : SkrMapToolVertexEdit( canvas )
{
  mToolName = tr( "Delete part" );
}

SkrMapToolDeletePart::~SkrMapToolDeletePart()
{
  deleteMarker();
}

void SkrMapToolDeletePart::canvasMoveEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapToolDeletePart::canvasPressEvent( QMouseEvent *e )
{
  // Starting from an empty list matters: if this press finds nothing, the release that follows
  // must not act on older results.
  deleteMarker();
  mRecentSnappingResults.clear();
  mPressLayer = activeVectorLayer();

  try
  {
    mCanvasSnapper.snapToCurrentLayer( e->pos(), mRecentSnappingResults, SkrSnapper::SnapToVertex, -1.0 );
  }
  catch ( SkrCsException & )
  {
    // Drops whatever was collected before the exception, so that the release stops early.
    mRecentSnappingResults.clear();
    reportTransformError();
    return;
  }
  if ( mRecentSnappingResults.isEmpty() )
  {
    showSnapToleranceWarning();
    return;
  }

  // Only the first result is marked, though the release handles all of them.
  mMarker = new SkrVertexMarker( mCanvas );
  mMarker->setIconType( SkrVertexMarker::ICON_X );
  mMarker->setCenter( mRecentSnappingResults.constFirst().snappedVertex );
}

void SkrMapToolDeletePart::canvasReleaseEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
  deleteMarker();

  SkrVectorLayer *vlayer = activeVectorLayer();
  // results of a press on another layer are not this layer's vertices
  if ( !vlayer || mRecentSnappingResults.isEmpty() || vlayer != mPressLayer )
    return;

  // Drawing is stopped before the layer's geometries change; removePartAt() asks for a refresh
  // afterwards.
  stopCanvasRendering();
  for ( const SkrSnappingResult &r : qAsConst( mRecentSnappingResults ) )
    removePartAt( r.snappedAtGeometry, r.snappedVertexNr, vlayer );
}

void SkrMapToolDeletePart::deactivate()
{
  deleteMarker();
  SkrMapToolVertexEdit::deactivate();
}

void SkrMapToolDeletePart::deleteMarker()
{
  // Press, release, deactivation and destruction all come here, so the pointer must be null after
  // deletion; deleting null does nothing.
  delete mMarker;
  mMarker = nullptr;
}

void SkrMapToolDeletePart::removePartAt( SkrFeatureId fId, int beforeVertexNr, SkrVectorLayer *vlayer )
{
  SkrFeature f;
  if ( !vlayer->featureAtId( fId, f, true, true ) || !f.geometry() || f.geometry()->isNull() )
    return;
  // The deletion is tried on a copy, and the layer gets the result only through changeGeometry().
  SkrGeometry geometry( *f.geometry() );

  if ( !geometry.isMultipart() )
  {
    QMessageBox::information( mCanvas, tr( "Delete part" ), tr( "This isn't a multipart geometry." ) );
    return;
  }

  if ( !geometry.deletePart( partOfVertex( geometry, beforeVertexNr ) ) )
  {
    QMessageBox::information( mCanvas, tr( "Delete part" ), tr( "Couldn't remove the selected part." ) );
    return;
  }

  // Opened only once the copy has lost its part, so a refused deletion leaves no command behind.
  // If the layer rejects the new geometry, the command is destroyed instead of ended.
  vlayer->beginEditCommand( tr( "Part of multipart feature deleted" ) );
  if ( vlayer->changeGeometry( fId, &geometry ) )
    vlayer->endEditCommand();
  else
    vlayer->destroyEditCommand();
  if ( mCanvas )
    mCanvas->refresh();
}

// Subtracts the size of each part passed until the number falls inside one. With lines of 3 and 4
// points, vertex 5 becomes 2 and lies in part 1. The result is -1 for a number past the end and
// for types not handled here.
int SkrMapToolDeletePart::partOfVertex( const SkrGeometry &geometry, int vertexNr )
{
  switch ( Skerry::flatType( geometry.wkbType() ) )
  {
    case Skerry::WKBMultiPoint:
      // Each part is a single point, so vertex number and part index are the same.
      return vertexNr < geometry.asMultiPoint().size() ? vertexNr : -1;

    case Skerry::WKBMultiLineString:
    {
      const SkrMultiPolyline lines = geometry.asMultiPolyline();
      for ( int part = 0; part < lines.size(); ++part )
      {
        if ( vertexNr < lines[part].size() )
          return part;
        vertexNr -= lines[part].size();
      }
      return -1;
    }

    case Skerry::WKBMultiPolygon:
    {
      const SkrMultiPolygon polygons = geometry.asMultiPolygon();
      for ( int part = 0; part < polygons.size(); ++part )
      {
        // Holes count as well. With a first polygon of rings 5 and 4 and a second of one ring of
        // 5, vertex 10 becomes 5, then 1, and lies in part 1.
        for ( const SkrPolyline &ring : polygons[part] )
        {
          if ( vertexNr < ring.size() )
            return part;
          vertexNr -= ring.size();
        }
      }
      return -1;
    }

    default:
      return -1;
  }
}
