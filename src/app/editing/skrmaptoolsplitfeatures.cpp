/*
 * Collects a line click by click and hands it to the layer to split features with. Each release
 * goes through handleRelease(), which adds the clicked vertex and goes on to finishCapture() only
 * when the line is complete. There the layer does the split, and its result code selects the
 * message to show.
 */
#include "skrmaptoolsplitfeatures.h"

#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>

SkrMapToolSplitFeatures::SkrMapToolSplitFeatures( SkrMapCanvas *canvas )
  : SkrMapToolCapture( canvas, CaptureLine )
{
  mToolName = tr( "Split features" );
}

SkrMapToolSplitFeatures::~SkrMapToolSplitFeatures() = default;

void SkrMapToolSplitFeatures::canvasReleaseEvent( QMouseEvent *e )
{
  // Coordinate transform errors from any step of the release are caught here, so they do not
  // escape into Qt's event handling.
  try
  {
    handleRelease( e );
  }
  catch ( SkrCsException & )
  {
    reportTransformError();
  }
}

void SkrMapToolSplitFeatures::handleRelease( QMouseEvent *e )
{
  // Checked before the vertex is added, so a click without an editable layer adds nothing to the
  // line.
  SkrVectorLayer *vlayer = editableVectorLayer();
  if ( !vlayer )
    return;

  if ( !addClickedVertex( e ) )
    return;

  finishCapture( vlayer );
}

void SkrMapToolSplitFeatures::finishCapture( SkrVectorLayer *vlayer )
{
  const bool topological = topologicalEditing();

  stopCanvasRendering();
  vlayer->beginEditCommand( tr( "Features split" ) );
  const int result = vlayer->splitFeatures( capturedPoints(), topological );
  vlayer->endEditCommand();

  switch ( result )
  {
    case 0:
      break;
    case 4:
      showMessage( QMessageBox::Warning, tr( "No feature split done" ),
                   tr( "If there are selected features, the split tool only applies to the selected ones. "
                       "If you like to split all features under the split line, clear the selection" ) );
      break;
    case 3:
      showMessage( QMessageBox::Warning, tr( "No feature split done" ),
                   tr( "Cut edges detected. Make sure the line splits features into multiple parts." ) );
      break;
    case 7:
      showMessage( QMessageBox::Warning, tr( "No feature split done" ),
                   tr( "The geometry is invalid. Please repair before trying to split it." ) );
      break;
    default:
      showMessage( QMessageBox::Warning, tr( "Split error" ), tr( "An error occured during feature splitting" ) );
      break;
  }

  // Reached for every result code, so a line that failed to split is dropped too and the next
  // click starts a new one.
  endCapture();
}
