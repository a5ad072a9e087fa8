/*
 * Selects, moves, resizes, edits and deletes annotation items on the map canvas. A press either
 * grabs a part of the selected item, recording the action and the starting frame, or moves the
 * selection to the item under the mouse; move events then pass through dragItem(), which acts on
 * that recorded action, and a release clears it. Mouse positions are viewport pixels and are
 * converted to scene or map coordinates where needed. Items are found by filtering the scene's
 * items with dynamic_cast, and the editor dialog opened by a double click depends on the item's
 * type.
 */
#include "skrmaptoolannotation.h"

#include <QDialog>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>
#include <utility>

#include "skrformannotationdialog.h"
#include "skrformannotationitem.h"
#include "skrmapcanvas.h"
#include "skrtextannotationdialog.h"
#include "skrtextannotationitem.h"

SkrMapToolAnnotation::SkrMapToolAnnotation( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  mCursor = QCursor( Qt::ArrowCursor );
}

SkrMapToolAnnotation::~SkrMapToolAnnotation() = default;

// The caller owns the returned dialog, which is made without a parent. Null is returned for a null
// item and for item types other than text and form annotations.
QDialog *SkrMapToolAnnotation::makeEditorDialog( SkrAnnotationItem *item )
{
  if ( !item )
    return nullptr;
  if ( SkrTextAnnotationItem *textItem = dynamic_cast<SkrTextAnnotationItem *>( item ) )
    return new SkrTextAnnotationDialog( textItem );
  if ( SkrFormAnnotationItem *formItem = dynamic_cast<SkrFormAnnotationItem *>( item ) )
    return new SkrFormAnnotationDialog( formItem );
  return nullptr;
}

// Creates nothing here, so a press on an empty spot just clears the selection.
SkrAnnotationItem *SkrMapToolAnnotation::buildItem( QMouseEvent *e )
{
  Q_UNUSED( e )
  return nullptr;
}

void SkrMapToolAnnotation::canvasPressEvent( QMouseEvent *e )
{
  // any button selects, grabs and creates; only a drag with the left button moves or resizes
  if ( !mCanvas || !e )
    return;

  mLastMousePosition = e->localPos();
  SkrAnnotationItem *selected = firstSelectedAnnotationItem();
  if ( selected )
  {
    // Only an item that is already selected is asked for an action, so the press that selects an
    // item does not move it yet; the next press on it can.
    mCurrentMoveAction = selected->moveActionForPosition( mCanvas->mapToScene( e->pos() ) );
    // a part of the selected item was grabbed, also where another item lies above it
    if ( mCurrentMoveAction != SkrAnnotationItem::NoAction )
    {
      mPressPosition = e->localPos();
      mPressOffset = selected->offsetFromReferencePoint();
      mPressFrameSize = selected->frameSize();
      return;
    }
  }

  if ( mCanvas->scene() )
    mCanvas->scene()->clearSelection();

  if ( SkrAnnotationItem *item = annotationItemAt( e->localPos() ) )
    item->setSelected( true );
  else
    buildItem( e );
}

void SkrMapToolAnnotation::canvasMoveEvent( QMouseEvent *e )
{
  if ( !e )
    return;
  SkrAnnotationItem *selected = firstSelectedAnnotationItem();
  const QPointF position = e->localPos();
  // In a move event button() is empty, so the held buttons have to be read from buttons().
  if ( selected && ( e->buttons() & Qt::LeftButton ) )
  {
    dragItem( selected, position, position.x() - mLastMousePosition.x(), position.y() - mLastMousePosition.y() );
  }
  else if ( selected && mCanvas )
  {
    const SkrAnnotationItem::MouseMoveAction action = selected->moveActionForPosition( mCanvas->mapToScene( e->pos() ) );
    mCanvas->setCursor( QCursor( selected->cursorShapeForAction( action ) ) );
  }
  // Updated after the drag, whose step is the distance from the previous position.
  mLastMousePosition = position;
}

void SkrMapToolAnnotation::dragItem( SkrAnnotationItem *item, const QPointF &eventPos, double dx, double dy )
{
  switch ( mCurrentMoveAction )
  {
    case SkrAnnotationItem::NoAction:
      return;
    case SkrAnnotationItem::MoveMapPosition:
      item->setMapPosition( toMapCoordinates( eventPos.toPoint() ) );
      item->update();
      return;
    case SkrAnnotationItem::MoveFramePosition:
      // With a fixed map position the anchor stays and the frame's offset shifts; otherwise the
      // item's scene position is shifted and turned back into map coordinates, by way of viewport
      // pixels.
      if ( item->mapPositionFixed() )
      {
        item->setOffsetFromReferencePoint( item->offsetFromReferencePoint() + QPointF( dx, dy ) );
      }
      else
      {
        const QPointF newPos = item->pos() + QPointF( dx, dy );
        item->setMapPosition( toMapCoordinates( mCanvas ? mCanvas->mapFromScene( newPos ) : newPos.toPoint() ) );
      }
      item->update();
      return;
    default:
      break;
  }

  // Resizing: the grabbed edges follow the mouse from where they were at the press, the
  // others stay. An edge may cross the opposite one (the frame flips), but keeps at least
  // the item's minimum distance from it.
  Q_UNUSED( dx )
  Q_UNUSED( dy )
  const double totalDx = eventPos.x() - mPressPosition.x();
  // Totals since the press, not the steps since the last event, so an edge held back by the
  // minimum size meets the mouse again when it returns.
  const double totalDy = eventPos.y() - mPressPosition.y();
  const double left = mPressOffset.x();
  const double top = mPressOffset.y();
  const double right = left + mPressFrameSize.width();
  const double bottom = top + mPressFrameSize.height();

  // A corner action sets two flags, one per axis: ResizeFrameRightUp moves the right and the top
  // edge.
  const SkrAnnotationItem::MouseMoveAction a = mCurrentMoveAction;
  const bool moveRight = a == SkrAnnotationItem::ResizeFrameRight || a == SkrAnnotationItem::ResizeFrameRightUp || a == SkrAnnotationItem::ResizeFrameRightDown;
  const bool moveLeft = a == SkrAnnotationItem::ResizeFrameLeft || a == SkrAnnotationItem::ResizeFrameLeftUp || a == SkrAnnotationItem::ResizeFrameLeftDown;
  const bool moveTop = a == SkrAnnotationItem::ResizeFrameUp || a == SkrAnnotationItem::ResizeFrameLeftUp || a == SkrAnnotationItem::ResizeFrameRightUp;
  const bool moveBottom = a == SkrAnnotationItem::ResizeFrameDown || a == SkrAnnotationItem::ResizeFrameLeftDown || a == SkrAnnotationItem::ResizeFrameRightDown;
  const QSizeF minimum = item->minimumFrameSize();

  // With the fixed edge at 10, a minimum of 20 and the moved edge at 15, the side runs from 10 to
  // 30; with the moved edge at -20 it flips and runs from -20 to 10.
  auto resizeSide = []( double fixedEdge, double movedEdge, double minimumLength, double &low, double &high )
  {
    if ( movedEdge >= fixedEdge )
    {
      low = fixedEdge;
      high = std::max( movedEdge, fixedEdge + minimumLength );
    }
    else
    {
      low = std::min( movedEdge, fixedEdge - minimumLength );
      high = fixedEdge;
    }
  };

  double newLeft = left, newRight = right, newTop = top, newBottom = bottom;
  if ( moveRight )
    resizeSide( left, right + totalDx, minimum.width(), newLeft, newRight );
  else if ( moveLeft )
    resizeSide( right, left + totalDx, minimum.width(), newLeft, newRight );
  if ( moveTop )
    resizeSide( bottom, top + totalDy, minimum.height(), newTop, newBottom );
  else if ( moveBottom )
    resizeSide( top, bottom + totalDy, minimum.height(), newTop, newBottom );

  item->setOffsetFromReferencePoint( QPointF( newLeft, newTop ) );
  item->setFrameSize( QSizeF( newRight - newLeft, newBottom - newTop ) );
  item->update();
}

void SkrMapToolAnnotation::canvasReleaseEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
  mCurrentMoveAction = SkrAnnotationItem::NoAction;
  if ( mCanvas )
    mCanvas->setCursor( mCursor );
}

void SkrMapToolAnnotation::canvasDoubleClickEvent( QMouseEvent *e )
{
  if ( !e )
    return;
  SkrAnnotationItem *item = annotationItemAt( e->localPos() );
  if ( !item )
    return;
  std::unique_ptr<QDialog> dialog( makeEditorDialog( item ) );
  if ( !dialog )
    return;
  // The dialog may delete the item, as the form dialog's Delete button does, so the item must not
  // be used after this call.
  dialog->exec();
}

void SkrMapToolAnnotation::keyPressEvent( QKeyEvent *e )
{
  // Control+T and Delete are the tool's keys; it leaves every other key, and the event, alone
  if ( !e )
    return;
  // The modifiers must equal Control exactly, so Control+Shift+T does nothing here.
  if ( e->key() == Qt::Key_T && e->modifiers() == Qt::ControlModifier )
    toggleTextAnnotationVisibility();

  if ( e->key() == Qt::Key_Delete )
  {
    SkrAnnotationItem *selected = firstSelectedAnnotationItem();
    if ( selected && mCanvas && mCanvas->scene() )
    {
      // Asked before the delete, since the item is gone when the cursor is set.
      const Qt::CursorShape shape = selected->cursorShapeForAction( SkrAnnotationItem::NoAction );
      mCanvas->scene()->removeItem( selected );
      delete selected;
      mCanvas->setCursor( QCursor( shape ) );
    }
  }
}

SkrAnnotationItem *SkrMapToolAnnotation::annotationItemAt( const QPointF &pos )
{
  if ( !mCanvas )
    return nullptr;
  // items() lists the topmost item first, so the first annotation found is the uppermost one at
  // this point.
  const QList<QGraphicsItem *> items = mCanvas->items( pos.toPoint() );
  for ( QGraphicsItem *item : items )
  {
    if ( SkrAnnotationItem *annotation = dynamic_cast<SkrAnnotationItem *>( item ) )
      return annotation;
  }
  return nullptr;
}

SkrAnnotationItem *SkrMapToolAnnotation::firstSelectedAnnotationItem()
{
  if ( !mCanvas || !mCanvas->scene() )
    return nullptr;
  const QList<QGraphicsItem *> items = mCanvas->scene()->selectedItems();
  for ( QGraphicsItem *item : items )
  {
    if ( SkrAnnotationItem *annotation = dynamic_cast<SkrAnnotationItem *>( item ) )
      return annotation;
  }
  return nullptr;
}

QList<SkrAnnotationItem *> SkrMapToolAnnotation::allAnnotationItems()
{
  QList<SkrAnnotationItem *> annotations;
  if ( !mCanvas || !mCanvas->scene() )
    return annotations;
  const QList<QGraphicsItem *> items = mCanvas->scene()->items();
  for ( QGraphicsItem *item : items )
  {
    if ( SkrAnnotationItem *annotation = dynamic_cast<SkrAnnotationItem *>( item ) )
      annotations << annotation;
  }
  return annotations;
}

// Flips each text annotation on its own, so a mix of shown and hidden ones swaps over. Hidden
// items are found again because the scene's items() lists them too.
void SkrMapToolAnnotation::toggleTextAnnotationVisibility()
{
  const QList<SkrAnnotationItem *> items = allAnnotationItems();
  for ( SkrAnnotationItem *item : items )
  {
    if ( dynamic_cast<SkrTextAnnotationItem *>( item ) )
      item->setVisible( !item->isVisible() );
  }
}
