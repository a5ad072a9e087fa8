/*
 * Adds a drawn part to the selected feature. Each release checks the layer and the selection
 * again; a point then goes to the layer's addPart at once, while line and polygon vertices gather
 * in the base class's capture until a right click. A polygon is closed and cut against its
 * neighbours before it is passed on. The resulting code decides whether the edit command is ended
 * or destroyed, and a refusal is turned into a message.
 */
#include "skrmaptooladdpart.h"

#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>

#include <memory>

SkrMapToolAddPart::SkrMapToolAddPart( SkrMapCanvas *canvas )
  : SkrMapToolCapture( canvas, CaptureNone )
{
  mToolName = tr( "Add part" );
}

SkrMapToolAddPart::~SkrMapToolAddPart() = default;

void SkrMapToolAddPart::canvasReleaseEvent( QMouseEvent *e )
{
  try
  {
    handleRelease( e );
  }
  catch ( SkrCsException & )
  {
    reportTransformError();
  }
}

void SkrMapToolAddPart::handleRelease( QMouseEvent *e )
{
  SkrVectorLayer *vlayer = editableVectorLayer();
  if ( !vlayer )
    return;

  // the selection is checked on every click: a selection changed while drawing ends the part
  const int selected = vlayer->selectedFeatureCount();
  if ( selected != 1 )
  {
    showMessage( QMessageBox::Critical, tr( "Error. Could not add part." ),
                 selected == 0 ? tr( "No feature selected. Please select a feature with the selection tool or in the attribute table" )
                 : tr( "Several features are selected. Please select only one feature to which an part should be added." ) );
    endCapture();
    return;
  }

  // Without a capture mode the code stays 6 and no command is opened, so the release ends in the
  // message for 6. commandOpen then keeps destroyEditCommand() from being called without a
  // matching begin.
  int code = 6;
  bool commandOpen = false;
  // Stays empty for a point part, which makes the topological step below skip it.
  QList<SkrPoint> partPoints;
  switch ( captureMode() )
  {
    case CapturePoint:
    {
      SkrPoint layerPoint;
      SkrPoint mapPoint;
      stopCanvasRendering();
      if ( nextPoint( e->pos(), layerPoint, mapPoint ) != 0 )
      {
        SkrDebug( QStringLiteral( "nextPoint failed" ) );
        return;
      }
      vlayer->beginEditCommand( tr( "Part added" ) );
      commandOpen = true;
      code = vlayer->addPart( QList<SkrPoint>() << layerPoint );
      break;
    }

    case CaptureLine:
    case CapturePolygon:
    {
      // False stands for a failed click as well as for a left click that only added a vertex. Only
      // a right click with a stored vertex goes on.
      if ( !addClickedVertex( e ) )
        return;

      stopCanvasRendering();
      if ( captureMode() == CapturePolygon )
      {
        // Clicks A, B, C become A, B, C, A before the polygon is built from them.
        closeCapturedRing();
        std::unique_ptr<SkrGeometry> polygon( SkrGeometry::fromPolygon( SkrPolygon() << capturedPoints().toVector() ) );
        if ( polygon && !polygon->isNull() )
        {
          polygon->avoidIntersections( vlayer->crs() );
          const SkrPolygon rings = polygon->asPolygon();
          if ( rings.isEmpty() || rings.constFirst().isEmpty() )
          {
            // nothing is left once the overlaps are gone
            endCapture();
            return;
          }
          // addPart() takes a plain vertex list, so the outline left by the cut goes back into the
          // captured points, which are read just below.
          replaceCapturedPoints( rings.constFirst().toList() );
        }
      }

      // A copy is needed because endCapture() empties the captured list before the topological
      // step uses the vertices.
      partPoints = capturedPoints();
      vlayer->beginEditCommand( tr( "Part added" ) );
      commandOpen = true;
      code = vlayer->addPart( partPoints );
      endCapture();
      break;
    }

    case CaptureNone:
      break;
  }

  if ( code == 0 )
  {
    // This has to run while the command is still open, so that the part and the vertices given to
    // other features are undone together.
    if ( topologicalEditing() && !partPoints.isEmpty() && addTopologicalPoints( partPoints, vlayer ) != 0 )
    {
      // other features could not take the part's vertices: the part goes back as well
      vlayer->destroyEditCommand();
      showMessage( QMessageBox::Critical, tr( "Error, could not add part" ),
                   tr( "Other features could not take the vertices of the new part." ) );
      return;
    }
    vlayer->endEditCommand();
    if ( mCanvas )
      mCanvas->refresh();
    return;
  }

  reportAddPartResult( code );
  if ( commandOpen )
    vlayer->destroyEditCommand();
}

void SkrMapToolAddPart::reportAddPartResult( int code )
{
  QString text;
  switch ( code )
  {
    case 1:
      text = tr( "Selected feature is not multi part." );
      break;
    case 2:
      text = tr( "New part's geometry is not valid." );
      break;
    case 3:
      text = tr( "New polygon ring not disjoint with existing polygons." );
      break;
    // handleRelease() tests the selection before it calls addPart(), so 4 and 5 are the layer's
    // own answers to the same two cases.
    case 4:
      text = tr( "No feature selected. Please select a feature with the selection tool or in the attribute table" );
      break;
    case 5:
      text = tr( "Several features are selected. Please select only one feature to which an island should be added." );
      break;
    case 6:
      text = tr( "Selected geometry could not be found" );
      break;
    default:
      break;
  }
  showMessage( QMessageBox::Critical, tr( "Error, could not add part" ), text );
}
