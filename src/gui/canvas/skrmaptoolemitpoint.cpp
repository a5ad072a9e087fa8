/*
 * Converts the pixel of each mouse release to map coordinates and emits it with the button;
 * presses and moves are ignored, so a drag reports its end point.
 */
#include "skrmaptoolemitpoint.h"

#include <QMouseEvent>

#include "skrmapcanvas.h"

SkrMapToolEmitPoint::SkrMapToolEmitPoint( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  mToolName = tr( "Emit point" );
}

void SkrMapToolEmitPoint::canvasMoveEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapToolEmitPoint::canvasPressEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapToolEmitPoint::canvasReleaseEvent( QMouseEvent *e )
{
  if ( !mCanvas )
    return;
  emit canvasClicked( toMapCoordinates( e->pos() ), e->button() );
}
