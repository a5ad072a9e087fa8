/*
 * Lets the user draw a line click by click and splits the features of the active vector layer
 * along it. Each mouse release goes to handleRelease(), which checks the layer, adds the point and
 * then goes by the button: the left one keeps the capture going, the right one hands the layer to
 * finishCapture(). There the split runs as one edit command, its result code is turned into a
 * message, and the capture ends.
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
  mToolName = tr( "SplitFeatures features" );
}

SkrMapToolSplitFeatures::~SkrMapToolSplitFeatures() = default;

void SkrMapToolSplitFeatures::canvasReleaseEvent( QMouseEvent *e )
{
  // An SkrCsException thrown anywhere below handleRelease() ends here as a message, so it does not
  // leave the Qt event handler.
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
  SkrVectorLayer *vlayer = activeVectorLayer();
  if ( !vlayer )
  {
    showMessage( QMessageBox::Information, tr( "Not a vector layer" ), tr( "The current layer is not a vector layer" ) );
    return;
  }
  if ( !vlayer->isEditable() )
  {
    showMessage( QMessageBox::Information, tr( "Layer not editable" ),
                 tr( "Cannot edit the vector layer. Use 'Toggle Editing' to make it editable." ) );
    return;
  }

  // The point is added before the button is looked at, so the right click that ends the line
  // passes its position on too.
  const int vertexCode = addVertex( e->pos() );
  // Code 1 ends the click without a message, unlike code 2.
  if ( vertexCode == 1 )
    return;
  if ( vertexCode == 2 )
  {
    showMessage( QMessageBox::Information, tr( "Coordinate transform error" ),
                 tr( "Cannot transform the point to the layers coordinate system" ) );
    return;
  }

  if ( e->button() == Qt::LeftButton )
  {
    beginCapture();
    return;
  }
  if ( e->button() != Qt::RightButton )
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

  // Reached for every result code, so a refused split ends the capture as well.
  endCapture();
}
