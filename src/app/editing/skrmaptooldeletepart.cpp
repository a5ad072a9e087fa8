/*
 * Removes one part of a multi-part feature in a press and release pair. The press hands its
 * position to pickVertex(); the release takes the picked layer and walks the recent snapping
 * results. For each result the vertex number is turned into a part number, the part is deleted
 * from a copy of the geometry, and changeGeometry() passes the copy to the layer.
 */
#include "skrmaptooldeletepart.h"

#include "skrgeometry.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

#include <QMessageBox>
#include <QMouseEvent>

SkrMapToolDeletePart::SkrMapToolDeletePart( SkrMapCanvas *canvas )
  : SkrMapToolVertexEdit( canvas )
{
  mToolName = tr( "Delete part" );
}

SkrMapToolDeletePart::~SkrMapToolDeletePart() = default;

void SkrMapToolDeletePart::canvasPressEvent( QMouseEvent *e )
{
  pickVertex( e->pos() );
}

void SkrMapToolDeletePart::canvasReleaseEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
  SkrVectorLayer *vlayer = pickedVertexLayer();
  if ( !vlayer )
    return;
  for ( const SkrSnappingResult &r : qAsConst( mRecentSnappingResults ) )
    removePartAt( r.snappedAtGeometry, r.snappedVertexNr, vlayer );
}

void SkrMapToolDeletePart::removePartAt( SkrFeatureId fId, int beforeVertexNr, SkrVectorLayer *vlayer )
{
  SkrFeature f;
  if ( !vlayer->featureAtId( fId, f, true, true ) || !f.geometry() || f.geometry()->isNull() )
    return;
  // The part is deleted from this local copy, so both refusals below return before any change
  // reaches the layer.
  SkrGeometry geometry( *f.geometry() );

  if ( !geometry.isMultipart() )
  {
    SkrShownText::information( mCanvas, tr( "Delete part" ), tr( "This isn't a multipart geometry." ) );
    return;
  }

  if ( !geometry.deletePart( partOfVertex( geometry, beforeVertexNr ) ) )
  {
    SkrShownText::information( mCanvas, tr( "Delete part" ), tr( "Couldn't remove the selected part." ) );
    return;
  }

  changeGeometry( vlayer, fId, geometry, tr( "Part of multipart feature deleted" ) );
}

// Vertex numbers run through the whole geometry, so the sizes of the parts passed over are
// subtracted. With lines of 4 and 3 vertices, vertex 5 becomes 1 in the second line, giving part
// 1.
int SkrMapToolDeletePart::partOfVertex( const SkrGeometry &geometry, int vertexNr )
{
  switch ( Skerry::flatType( geometry.wkbType() ) )
  {
    case Skerry::WKBMultiPoint:
      // Each point is a part with a single vertex, so the vertex number is already the part
      // number.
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
        // Interior rings count too: after a part with rings of 5 and 4 vertices, the next part
        // starts at vertex 9.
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
