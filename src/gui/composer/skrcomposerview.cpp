/*
 * Turns the mouse, key and wheel events of a graphics view into edits of the composition it shows.
 * For the drag tools a press records a start point and sets up temporary state, moves update it as
 * a preview, and the release clears it and makes the lasting change; labels, legends and scale
 * bars are finished in the press alone. New items go to the composition first and then to
 * finishAddedItem(), which records, selects and announces them. mComposition turns null by itself
 * when the composition is destroyed, and the handlers then fall back to plain QGraphicsView
 * behaviour.
 */
#include "skrcomposerview.h"

#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QWheelEvent>

#include <cmath>

#include "skrcomposerarrow.h"
#include "skrcomposerattributetable.h"
#include "skrcomposeritemgroup.h"
#include "skrcomposerlabel.h"
#include "skrcomposerlegend.h"
#include "skrcomposermap.h"
#include "skrcomposerpicture.h"
#include "skrcomposerscalebar.h"
#include "skrcomposershape.h"
#include "skrcomposition.h"

namespace
{
  //! Smallest side (millimetres) of an item drawn by dragging; smaller drags make an item of this size.
  constexpr double MIN_DRAWN_SIZE = 5.0;
}

SkrComposerView::SkrComposerView( QWidget *parent, const char *name, Qt::WindowFlags f )
  : QGraphicsView( parent )
{
  Q_UNUSED( f )
  if ( name )
    setObjectName( QString::fromLatin1( name ) );
  setResizeAnchor( QGraphicsView::AnchorViewCenter );
  setMouseTracking( true );
  viewport()->setMouseTracking( true );
  setFocusPolicy( Qt::StrongFocus );
  setRenderHints( QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform );
}

SkrComposerView::~SkrComposerView()
{
  removeRubberBand();
}

void SkrComposerView::setComposition( SkrComposition *c )
{
  // The rubber band sits in the old scene, so it is taken out before the view changes scenes.
  removeRubberBand();
  setScene( c );
  mComposition = c;
}

SkrComposition *SkrComposerView::composition()
{
  return mComposition.data();
}

void SkrComposerView::setCurrentTool( Tool t )
{
  mCurrentTool = t;
  // Dropping the band here keeps a drag begun with one tool from ending as another tool's item.
  removeRubberBand();
  viewport()->setCursor( t == Select ? Qt::ArrowCursor : Qt::CrossCursor );
}

void SkrComposerView::removeRubberBand()
{
  if ( mRubberBandItem )
  {
    // removeItem() hands ownership back from the scene, so the delete below is the only one. The
    // pointer is then nulled because the move and release handlers read null as no drag in
    // progress.
    if ( mRubberBandItem->scene() )
      mRubberBandItem->scene()->removeItem( mRubberBandItem );
    delete mRubberBandItem;
    mRubberBandItem = nullptr;
  }
  if ( mRubberBandLineItem )
  {
    if ( mRubberBandLineItem->scene() )
      mRubberBandLineItem->scene()->removeItem( mRubberBandLineItem );
    delete mRubberBandLineItem;
    mRubberBandLineItem = nullptr;
  }
}

QRectF SkrComposerView::rubberBandRect() const
{
  if ( !mRubberBandItem )
    return QRectF();
  // The band keeps its corner in the transform and its size in a rectangle at the origin: a
  // translation of (20, 40) and a 30 by 20 rectangle give (20, 40, 30, 20).
  return QRectF( mRubberBandItem->transform().dx(), mRubberBandItem->transform().dy(), mRubberBandItem->rect().width(), mRubberBandItem->rect().height() );
}

void SkrComposerView::selectOnly( SkrComposerItem *item )
{
  if ( !mComposition )
    return;
  mComposition->clearSelection();
  if ( item )
    item->setSelected( true );
  emit selectedItemChanged( item );
}

void SkrComposerView::finishAddedItem( SkrComposerItem *item, const QString &undoText )
{
  if ( !mComposition || !item )
    return;
  // The caller has already added the item to the composition. actionFinished() comes last, so a
  // slot that switches tools on it finds the item recorded and selected.
  mComposition->pushAddRemoveCommand( item, undoText );
  selectOnly( item );
  emit actionFinished();
}

void SkrComposerView::mousePressEvent( QMouseEvent *e )
{
  if ( !mComposition || !e )
  {
    QGraphicsView::mousePressEvent( e );
    return;
  }

  if ( e->button() == Qt::MiddleButton )
  {
    mPanning = true;
    mLastPanPos = e->pos();
    viewport()->setCursor( Qt::ClosedHandCursor );
    return;
  }
  if ( e->button() != Qt::LeftButton )
  {
    QGraphicsView::mousePressEvent( e );
    return;
  }

  // Items are looked up at the exact point, while new ones start at the snapped point; a snapped
  // lookup could miss the item under the mouse.
  const QPointF scenePoint = mapToScene( e->pos() );
  const QPointF snappedScenePoint = mComposition->snapPointToGrid( scenePoint );

  switch ( mCurrentTool )
  {
    case Select:
    {
      SkrComposerItem *selectedItem = mComposition->composerItemAt( scenePoint );
      // Without Shift a click replaces the selection; with Shift the clicked item joins it.
      if ( !( e->modifiers() & Qt::ShiftModifier ) )
        mComposition->clearSelection();
      if ( selectedItem )
      {
        selectedItem->setSelected( true );
        emit selectedItemChanged( selectedItem );
        // the item takes the drag itself
        QGraphicsView::mousePressEvent( e );
      }
      else
      {
        emit selectedItemChanged( nullptr );
      }
      break;
    }

    case MoveItemContent:
    {
      // This is null on an empty spot, and the move and release handlers then change nothing. The
      // pointer is guarded, so an item deleted during the drag reads as null too.
      mMoveContentItem = mComposition->composerItemAt( scenePoint );
      mMoveContentStartPos = scenePoint;
      break;
    }

    case AddArrow:
    {
      mRubberBandStartPos = snappedScenePoint;
      mRubberBandLineItem = new QGraphicsLineItem( QLineF( snappedScenePoint, snappedScenePoint ) );
      QPen pen( QColor( 0, 0, 0 ) );
      // Width 0 makes a cosmetic pen, one pixel wide at every zoom; another width would be in
      // scene units and grow with the view.
      pen.setWidthF( 0 );
      mRubberBandLineItem->setPen( pen );
      mRubberBandLineItem->setZValue( 1e9 );
      mComposition->addItem( mRubberBandLineItem );
      break;
    }

    case AddMap:
    case AddPicture:
    case AddRectangle:
    case AddEllipse:
    case AddTriangle:
    case AddTable:
    {
      mRubberBandStartPos = snappedScenePoint;
      mRubberBandItem = new QGraphicsRectItem( 0, 0, 0, 0 );
      // The start point goes into the transform and the rectangle stays at the origin, which is
      // the layout rubberBandRect() reads back.
      QTransform t;
      t.translate( snappedScenePoint.x(), snappedScenePoint.y() );
      mRubberBandItem->setTransform( t );
      QPen pen( QColor( 0, 0, 0 ) );
      pen.setStyle( Qt::DashLine );
      pen.setWidthF( 0 );
      mRubberBandItem->setPen( pen );
      mRubberBandItem->setBrush( Qt::NoBrush );
      mRubberBandItem->setZValue( 1e9 );
      mComposition->addItem( mRubberBandItem );
      break;
    }

    case AddLabel:
    {
      SkrComposerLabel *label = new SkrComposerLabel( mComposition );
      label->setText( tr( "Label" ) );
      label->adjustSizeToText();
      label->setItemPosition( snappedScenePoint.x(), snappedScenePoint.y() );
      mComposition->addComposerLabel( label );
      finishAddedItem( label, tr( "Label added" ) );
      break;
    }

    case AddLegend:
    {
      SkrComposerLegend *legend = new SkrComposerLegend( mComposition );
      const QList<const SkrComposerMap *> maps = mComposition->composerMapItems();
      // The first map of the list becomes the legend's map; without maps the legend is added
      // unlinked.
      if ( !maps.isEmpty() )
        legend->setComposerMap( maps.first() );
      legend->adjustBoxSize();
      legend->setItemPosition( snappedScenePoint.x(), snappedScenePoint.y() );
      mComposition->addComposerLegend( legend );
      finishAddedItem( legend, tr( "Legend added" ) );
      break;
    }

    case AddScalebar:
    {
      SkrComposerScaleBar *scaleBar = new SkrComposerScaleBar( mComposition );
      const QList<const SkrComposerMap *> maps = mComposition->composerMapItems();
      if ( !maps.isEmpty() )
        scaleBar->setComposerMap( maps.first() );
      scaleBar->applyDefaultSize();
      scaleBar->setItemPosition( snappedScenePoint.x(), snappedScenePoint.y() );
      mComposition->addComposerScaleBar( scaleBar );
      finishAddedItem( scaleBar, tr( "Scale bar added" ) );
      break;
    }
  }
}

void SkrComposerView::mouseMoveEvent( QMouseEvent *e )
{
  if ( !mComposition || !e )
  {
    QGraphicsView::mouseMoveEvent( e );
    return;
  }

  if ( mPanning )
  {
    // Each event scrolls by the step since the last one, with the sign reversed so that the page
    // follows the hand: 10 pixels to the right lower the horizontal value by 10.
    const QPoint delta = e->pos() - mLastPanPos;
    mLastPanPos = e->pos();
    horizontalScrollBar()->setValue( horizontalScrollBar()->value() - delta.x() );
    verticalScrollBar()->setValue( verticalScrollBar()->value() - delta.y() );
    return;
  }

  const QPointF scenePoint = mapToScene( e->pos() );
  if ( e->buttons() & Qt::LeftButton )
  {
    switch ( mCurrentTool )
    {
      case Select:
        QGraphicsView::mouseMoveEvent( e );
        break;

      case MoveItemContent:
      {
        // This is only a preview. The offset is the whole distance from the press point, not a
        // step, and items other than maps show no change until the release.
        if ( SkrComposerMap *map = qobject_cast<SkrComposerMap *>( mMoveContentItem.data() ) )
          map->setOffset( scenePoint.x() - mMoveContentStartPos.x(), scenePoint.y() - mMoveContentStartPos.y() );
        break;
      }

      case AddArrow:
      {
        if ( mRubberBandLineItem )
        {
          QPointF end = mComposition->snapPointToGrid( scenePoint );
          // with shift, the arrow is horizontal or vertical
          if ( e->modifiers() & Qt::ShiftModifier )
          {
            // The longer direction wins: from (10, 10) to (40, 18) the 30 across beats the 8 down,
            // so the end becomes (40, 10). Equal distances make the arrow vertical.
            if ( std::fabs( end.x() - mRubberBandStartPos.x() ) > std::fabs( end.y() - mRubberBandStartPos.y() ) )
              end.setY( mRubberBandStartPos.y() );
            else
              end.setX( mRubberBandStartPos.x() );
          }
          mRubberBandLineItem->setLine( QLineF( mRubberBandStartPos, end ) );
        }
        break;
      }

      case AddMap:
      case AddPicture:
      case AddRectangle:
      case AddEllipse:
      case AddTriangle:
      case AddTable:
      {
        if ( mRubberBandItem )
        {
          // Normalizing allows a drag in any direction: from (50, 40) to (20, 60) the corner is
          // (20, 40) and the size 30 by 20, where the raw width would be -30.
          const QRectF r = QRectF( mRubberBandStartPos, mComposition->snapPointToGrid( scenePoint ) ).normalized();
          mRubberBandItem->setRect( 0, 0, r.width(), r.height() );
          QTransform t;
          t.translate( r.x(), r.y() );
          mRubberBandItem->setTransform( t );
        }
        break;
      }

      default:
        break;
    }
    return;
  }
  QGraphicsView::mouseMoveEvent( e );
}

void SkrComposerView::mouseReleaseEvent( QMouseEvent *e )
{
  if ( !mComposition || !e )
  {
    QGraphicsView::mouseReleaseEvent( e );
    return;
  }

  if ( e->button() == Qt::MiddleButton )
  {
    mPanning = false;
    // Setting the same tool again brings back its cursor in place of the closed hand.
    setCurrentTool( mCurrentTool );
    return;
  }

  const QPointF scenePoint = mapToScene( e->pos() );
  switch ( mCurrentTool )
  {
    case Select:
      QGraphicsView::mouseReleaseEvent( e );
      break;

    case MoveItemContent:
    {
      SkrComposerItem *item = mMoveContentItem.data();
      // Cleared before any way out of this case, so that later moves do not go on dragging the
      // item.
      mMoveContentItem = nullptr;
      if ( !item )
        break;
      const double dx = scenePoint.x() - mMoveContentStartPos.x();
      const double dy = scenePoint.y() - mMoveContentStartPos.y();
      // The preview offset is taken back before moveContent() applies the same distance for good.
      // This also happens when the drag ended where it began, which then records no command.
      if ( SkrComposerMap *map = qobject_cast<SkrComposerMap *>( item ) )
        map->setOffset( 0, 0 );
      if ( dx == 0 && dy == 0 )
        break;
      item->beginCommand( tr( "Move item content" ) );
      item->moveContent( dx, dy );
      item->endCommand();
      break;
    }

    case AddArrow:
    {
      if ( !mRubberBandLineItem )
        break;
      // The line is copied before removeRubberBand() deletes the item holding it. A click without
      // a drag has length 0 and adds no arrow.
      const QLineF line = mRubberBandLineItem->line();
      removeRubberBand();
      if ( line.length() <= 0 )
        break;
      SkrComposerArrow *arrow = new SkrComposerArrow( line.p1(), line.p2(), mComposition );
      mComposition->addComposerArrow( arrow );
      finishAddedItem( arrow, tr( "Arrow added" ) );
      break;
    }

    case AddMap:
    case AddPicture:
    case AddRectangle:
    case AddEllipse:
    case AddTriangle:
    case AddTable:
    {
      // The band is gone when the tool was set again during the drag; the release then adds
      // nothing.
      if ( !mRubberBandItem )
        break;
      QRectF r = rubberBandRect();
      removeRubberBand();
      // a click (or a tiny drag) still makes an item
      if ( r.width() < MIN_DRAWN_SIZE )
        r.setWidth( MIN_DRAWN_SIZE );
      // Width and height are raised separately with the corner kept: a drag of 40 by 2 becomes 40
      // by 5, and a click at (20, 30) gives a 5 by 5 item there.
      if ( r.height() < MIN_DRAWN_SIZE )
        r.setHeight( MIN_DRAWN_SIZE );

      if ( mCurrentTool == AddMap )
      {
        SkrComposerMap *map = new SkrComposerMap( mComposition, static_cast<int>( r.x() ), static_cast<int>( r.y() ), static_cast<int>( r.width() ), static_cast<int>( r.height() ) );
        // The constructor takes whole numbers, so a corner at 10.7 goes in as 10; this call then
        // passes the exact rectangle.
        map->setSceneRect( r );
        mComposition->addComposerMap( map );
        finishAddedItem( map, tr( "Map added" ) );
      }
      else if ( mCurrentTool == AddPicture )
      {
        SkrComposerPicture *picture = new SkrComposerPicture( mComposition );
        picture->setSceneRect( r );
        mComposition->addComposerPicture( picture );
        finishAddedItem( picture, tr( "Picture added" ) );
      }
      else if ( mCurrentTool == AddTable )
      {
        SkrComposerAttributeTable *table = new SkrComposerAttributeTable( mComposition );
        table->setSceneRect( r );
        mComposition->addComposerTable( table );
        finishAddedItem( table, tr( "Table added" ) );
      }
      else
      {
        SkrComposerShape *shape = new SkrComposerShape( r.x(), r.y(), r.width(), r.height(), mComposition );
        shape->setShapeType( mCurrentTool == AddRectangle ? SkrComposerShape::Rectangle
                             : mCurrentTool == AddTriangle ? SkrComposerShape::Triangle
                             : SkrComposerShape::Ellipse );
        mComposition->addComposerShape( shape );
        finishAddedItem( shape, tr( "Shape added" ) );
      }
      break;
    }

    default:
      QGraphicsView::mouseReleaseEvent( e );
      break;
  }
}

void SkrComposerView::mouseDoubleClickEvent( QMouseEvent *e )
{
  QGraphicsView::mouseDoubleClickEvent( e );
}

void SkrComposerView::keyPressEvent( QKeyEvent *e )
{
  if ( !mComposition || !e )
  {
    QGraphicsView::keyPressEvent( e );
    return;
  }

  const QList<SkrComposerItem *> selection = mComposition->selectedComposerItems();
  if ( e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace )
  {
    if ( selection.isEmpty() )
      return;
    // The macro turns all the removals into one undo step. An empty selection has already
    // returned, so no empty step is pushed.
    mComposition->undoStack()->beginMacro( tr( "Items deleted" ) );
    for ( SkrComposerItem *item : selection )
    {
      mComposition->removeComposerItem( item );
      emit itemRemoved( item );
    }
    mComposition->undoStack()->endMacro();
    emit selectedItemChanged( nullptr );
    return;
  }

  // Scene y grows downwards, so Up is -1. Other keys leave through the default branch, so the loop
  // below runs for arrow keys alone.
  double dx = 0, dy = 0;
  switch ( e->key() )
  {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    default:
      QGraphicsView::keyPressEvent( e );
      return;
  }
  for ( SkrComposerItem *item : selection )
  {
    // A locked item stays put while the rest of the selection moves; each moved item gets a
    // command of its own.
    if ( item->positionLock() )
      continue;
    item->beginCommand( tr( "Item moved" ) );
    item->move( dx, dy );
    item->endCommand();
  }
}

void SkrComposerView::wheelEvent( QWheelEvent *event )
{
  if ( !event )
    return;
  const int delta = event->angleDelta().y();
  if ( delta == 0 || !mComposition )
  {
    QGraphicsView::wheelEvent( event );
    return;
  }
  const QPointF scenePoint = mapToScene( event->position().toPoint() );

  if ( mCurrentTool == MoveItemContent )
  {
    SkrComposerItem *item = mComposition->composerItemAt( scenePoint );
    if ( item )
    {
      // The mouse position is made relative to the item by taking off its translation: with the
      // item at (20, 30), a mouse at (50, 45) becomes (30, 15).
      const QPointF itemPoint( scenePoint.x() - item->transform().dx(), scenePoint.y() - item->transform().dy() );
      item->beginCommand( tr( "Zoom item content" ) );
      item->zoomContent( delta, itemPoint.x(), itemPoint.y() );
      item->endCommand();
    }
    return;
  }

  // zoom the view about the point under the mouse
  const QSettings settings;
  double zoomFactor = settings.value( QStringLiteral( "/skerry/zoom_factor" ), 2.0 ).toDouble();
  // The negated test also catches NaN. A factor of 1 would not zoom, and one between 0 and 1 would
  // swap zooming in and out.
  if ( !( zoomFactor > 1.0 ) )
    zoomFactor = 2.0;
  const double factor = delta > 0 ? zoomFactor : 1.0 / zoomFactor;
  const ViewportAnchor anchor = transformationAnchor();
  // scale() holds the anchor point still, so the anchor is moved under the mouse for this one call
  // and then put back for other callers.
  setTransformationAnchor( QGraphicsView::AnchorUnderMouse );
  scale( factor, factor );
  setTransformationAnchor( anchor );
  // maps that render at the view's zoom follow it
  for ( const SkrComposerMap *map : mComposition->composerMapItems() )
    const_cast<SkrComposerMap *>( map )->renderModeUpdateCachedImage();
}

void SkrComposerView::paintEvent( QPaintEvent *event )
{
  // The event is consumed without drawing. setPaintingEnabled() only sets the flag, so turning
  // painting on again does not itself cause a repaint.
  if ( !mPaintingEnabled )
  {
    if ( event )
      event->accept();
    return;
  }
  QGraphicsView::paintEvent( event );
}

void SkrComposerView::groupItems()
{
  if ( !mComposition )
    return;
  const QList<SkrComposerItem *> selection = mComposition->selectedComposerItems();
  if ( selection.size() < 2 )
    return;
  // The group is filled first, so it already holds its members when it is recorded and selected.
  SkrComposerItemGroup *group = new SkrComposerItemGroup( mComposition );
  for ( SkrComposerItem *item : selection )
    group->addItem( item );
  mComposition->pushAddRemoveCommand( group, tr( "Items grouped" ) );
  selectOnly( group );
}

void SkrComposerView::ungroupItems()
{
  if ( !mComposition )
    return;
  const QList<SkrComposerItem *> selection = mComposition->selectedComposerItems();
  for ( SkrComposerItem *item : selection )
  {
    SkrComposerItemGroup *group = dynamic_cast<SkrComposerItemGroup *>( item );
    if ( !group )
      continue;
    group->setSelected( false );
    // The members are released before the group is removed, so that they do not go with it.
    group->removeItems();
    // Announced before the removal, so that slots still receive a live object.
    emit itemRemoved( group );
    mComposition->removeComposerItem( group, false );
  }
}
