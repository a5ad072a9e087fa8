/*
 * Lets the user draw a hole: clicks gather in the base class's polygon capture, and a right click
 * closes the ring and offers it to the layer inside an edit command. A result of 0 ends the
 * command; another result is explained in a message and destroys it. The capture is dropped after
 * either outcome.
 */
#include "skrmaptooladdring.h"

#include "skrcsexception.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>

// The mode is fixed to CapturePolygon, so a change of the current layer does not alter it.
SkrMapToolAddRing::SkrMapToolAddRing( SkrMapCanvas *canvas )
  : SkrMapToolCapture( canvas, CapturePolygon )
{
  mToolName = tr( "Add ring" );
}

SkrMapToolAddRing::~SkrMapToolAddRing() = default;

void SkrMapToolAddRing::canvasReleaseEvent( QMouseEvent *e )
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

void SkrMapToolAddRing::handleRelease( QMouseEvent *e )
{
  SkrVectorLayer *vlayer = editableVectorLayer();
  if ( !vlayer )
    return;

  if ( !addClickedVertex( e ) )
    return;

  // Must come before addRing(), which answers 2 for a ring that is not closed.
  closeCapturedRing();
  stopCanvasRendering();
  vlayer->beginEditCommand( tr( "Ring added" ) );
  const int code = vlayer->addRing( capturedPoints() );
  if ( code == 0 )
  {
    vlayer->endEditCommand();
  }
  else
  {
    QString text;
    switch ( code )
    {
      case 1:
        text = tr( "A problem with geometry type occured" );
        break;
      case 2:
        text = tr( "The inserted Ring is not closed" );
        break;
      case 3:
        text = tr( "The inserted Ring is not a valid geometry" );
        break;
      case 4:
        text = tr( "The inserted Ring crosses existing rings" );
        break;
      case 5:
        text = tr( "The inserted Ring is not contained in a feature" );
        break;
      default:
        text = tr( "An unknown error occured" );
        break;
    }
    showMessage( QMessageBox::Critical, tr( "Error, could not add ring" ), text );
    vlayer->destroyEditCommand();
  }
  endCapture();
}
