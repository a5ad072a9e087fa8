/*
 * Reshapes features along a line drawn by clicks. Each release checks that the current layer is
 * editable and adds the vertex; the click that ends the line starts the reshaping. Features whose
 * extent meets the line's bounding box are candidates, and those that accept the line are changed
 * in one edit command.
 */
#include "skrmaptoolreshape.h"

#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>

SkrMapToolReshape::SkrMapToolReshape( SkrMapCanvas *canvas )
  : SkrMapToolCapture( canvas, CaptureLine )
{
  mToolName = tr( "Reshape features" );
}

SkrMapToolReshape::~SkrMapToolReshape() = default;

void SkrMapToolReshape::canvasReleaseEvent( QMouseEvent *e )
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

void SkrMapToolReshape::handleRelease( QMouseEvent *e )
{
  SkrVectorLayer *vlayer = editableVectorLayer();
  if ( !vlayer )
    return;

  if ( !addClickedVertex( e ) )
    return;

  finishCapture( vlayer );
}

void SkrMapToolReshape::finishCapture( SkrVectorLayer *vlayer )
{
  if ( captureSize() < 1 )
  {
    endCapture();
    return;
  }

  const QList<SkrPoint> points = capturedPoints();
  // The box starts as the first point alone and grows with each further one: (2, 3) and (5, 1)
  // give x 2 to 5 and y 1 to 3.
  SkrRectangle bbox( points.first().x(), points.first().y(), points.first().x(), points.first().y() );
  for ( int i = 1; i < points.size(); ++i )
    bbox.combineExtentWith( points.at( i ).x(), points.at( i ).y() );

  stopCanvasRendering();

  // read the candidates first: the changes then never meet a running iteration
  SkrFeatureList candidates;
  vlayer->select( SkrAttributeList(), bbox, true, false );
  SkrFeature f;
  while ( vlayer->nextFeature( f ) )
  {
    if ( f.geometry() )
      candidates << f;
  }

  vlayer->beginEditCommand( tr( "Reshape" ) );
  bool changed = false;
  for ( SkrFeature &candidate : candidates )
  {
    SkrGeometry *geometry = candidate.geometry();
    // Zero means the line reshaped this geometry; with any other result the candidate is not
    // written back.
    if ( geometry->reshapeGeometry( points ) == 0 )
    {
      vlayer->changeGeometry( candidate.id(), geometry );
      changed = true;
    }
  }

  // If no candidate changed, the command is discarded so that no empty step lands on the undo
  // stack.
  if ( changed )
    vlayer->endEditCommand();
  else
    vlayer->destroyEditCommand();

  endCapture();
}
