/*
 * Moves with the left button held go to the canvas's panAction() and set mDragging, which tells
 * the release handler whether to end a drag or centre the map on a click.
 */
#include "skrmaptoolpan.h"

#include <QBitmap>
#include <QMouseEvent>

#include "skrcursors.h"
#include "skrmapcanvas.h"

SkrMapToolPan::SkrMapToolPan( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  mToolName = tr( "Pan" );
  const QBitmap panBitmap = QBitmap::fromData( QSize( 16, 16 ), pan_bits );
  const QBitmap panMask = QBitmap::fromData( QSize( 16, 16 ), pan_mask_bits );
  mCursor = QCursor( panBitmap, panMask, 5, 5 );
}

void SkrMapToolPan::canvasMoveEvent( QMouseEvent *e )
{
  if ( !mCanvas || !( e->buttons() & Qt::LeftButton ) )
    return;
  mDragging = true;
  mCanvas->panAction( e );
}

void SkrMapToolPan::canvasReleaseEvent( QMouseEvent *e )
{
  // button() names the button just released; buttons() no longer contains it in a release event.
  if ( !mCanvas || e->button() != Qt::LeftButton )
    return;
  if ( mDragging )
  {
    mCanvas->panActionEnd( e->pos() );
    mDragging = false;
  }
  else
  {
    // a click without a drag centres the map on the clicked point
    mCanvas->setCenter( toMapCoordinates( e->pos() ) );
    mCanvas->refresh();
  }
}
