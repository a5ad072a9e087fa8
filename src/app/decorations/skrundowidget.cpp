/*
 * Follows the current layer and shows its undo stack in a QUndoView made anew for each change of
 * layer. The stack's signals enable the buttons and refresh the canvas, while the buttons, and
 * clicks or keys in the view, stop the canvas drawing before the stack moves. Stack, view and
 * canvas are held in QPointers, which turn null when the object is destroyed, so the methods test
 * them before use.
 */
#include "skrundowidget.h"

#include "skerryapp.h"
#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"

#include <QEvent>
#include <QUndoStack>
#include <QUndoView>

SkrUndoWidget::SkrUndoWidget( QWidget *parent, SkrMapCanvas *mapCanvas )
  : QDockWidget( parent )
  , mMapCanvas( mapCanvas )
{
  setupUi( this );
  setWidget( dockWidgetContents );
  undoButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "mActionUndo.png" ) ) );
  redoButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "mActionRedo.png" ) ) );

  connect( undoButton, &QPushButton::clicked, this, &SkrUndoWidget::undo );
  connect( redoButton, &QPushButton::clicked, this, &SkrUndoWidget::redo );

  if ( SkerryApp *app = SkerryApp::instance() )
  {
    if ( app->legend() )
      connect( app->legend(), &SkrLegend::currentLayerChanged, this, &SkrUndoWidget::layerChanged );
  }

  undoButton->setDisabled( true );
  redoButton->setDisabled( true );
}

SkrUndoWidget::~SkrUndoWidget()
{
  // the view dies with the panel's contents: it must not call back into a panel half gone
  releaseView();
}

void SkrUndoWidget::releaseView()
{
  if ( !mUndoView )
    return;
  // no event of the view's own destruction reaches the filter, which would read the view
  mUndoView->removeEventFilter( this );
  if ( QWidget *viewport = mUndoView->viewport() )
    viewport->removeEventFilter( this );
  // The member is nulled before the view closes, so undoView() and eventFilter() no longer find it
  // during its destruction.
  QUndoView *view = mUndoView;
  mUndoView = nullptr;
  view->close();
  delete view;
}

QUndoStack *SkrUndoWidget::undoStack() const
{
  return mUndoStack;
}

QUndoView *SkrUndoWidget::undoView() const
{
  return mUndoView;
}

void SkrUndoWidget::layerChanged( SkrMapLayer *layer )
{
  if ( layer )
    showUndoStack( layer->undoStack() );
  else
    discardUndoStack();
  // Sent for every call, as the stack's own signals report only later changes.
  emit undoStackChanged();
}

void SkrUndoWidget::undoChanged( bool value )
{
  undoButton->setEnabled( value );
  emit undoStackChanged();
}

void SkrUndoWidget::redoChanged( bool value )
{
  redoButton->setEnabled( value );
  emit undoStackChanged();
}

void SkrUndoWidget::indexChanged( int value )
{
  Q_UNUSED( value )
  if ( mMapCanvas )
    mMapCanvas->refresh();
}

void SkrUndoWidget::undo()
{
  if ( !mUndoStack )
    return;
  // Must come before undo(): the stack's indexChanged signal asks for a refresh, and stopping
  // afterwards could cancel that new drawing.
  stopCanvasRendering();
  mUndoStack->undo();
}

void SkrUndoWidget::redo()
{
  if ( !mUndoStack )
    return;
  stopCanvasRendering();
  mUndoStack->redo();
}

void SkrUndoWidget::stopCanvasRendering()
{
  if ( mMapCanvas )
    mMapCanvas->stopRendering( true );
}

bool SkrUndoWidget::eventFilter( QObject *watched, QEvent *event )
{
  // Both objects are watched because Qt delivers mouse events to the viewport and key events to
  // the view itself.
  if ( mUndoView && ( watched == mUndoView || watched == mUndoView->viewport() ) )
  {
    switch ( event->type() )
    {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
        stopCanvasRendering();
        break;
      default:
        break;
    }
  }
  // The event is passed on, so the view still handles the click or key.
  return QDockWidget::eventFilter( watched, event );
}

// The stack must not be null, as it is read below; layerChanged() sends a null layer to
// discardUndoStack() instead.
void SkrUndoWidget::showUndoStack( QUndoStack *undoStack )
{
  releaseView();
  // only the stack shown drives the buttons
  if ( mUndoStack && mUndoStack != undoStack )
    disconnect( mUndoStack, nullptr, this, nullptr );

  mUndoStack = undoStack;

  mUndoView = new QUndoView( dockWidgetContents );
  mUndoView->setStack( undoStack );
  mUndoView->setObjectName( QStringLiteral( "undoView" ) );
  mUndoView->installEventFilter( this );
  mUndoView->viewport()->installEventFilter( this );
  gridLayout->addWidget( mUndoView, 0, 0, 1, 2 );
  setWidget( dockWidgetContents );

  // When the same stack is shown again its connections are still in place; without
  // UniqueConnection each signal would then arrive twice.
  connect( undoStack, &QUndoStack::canUndoChanged, this, &SkrUndoWidget::undoChanged, Qt::UniqueConnection );
  connect( undoStack, &QUndoStack::canRedoChanged, this, &SkrUndoWidget::redoChanged, Qt::UniqueConnection );
  connect( undoStack, &QUndoStack::indexChanged, this, &SkrUndoWidget::indexChanged, Qt::UniqueConnection );

  // The stack signals only changes, so the buttons' first state has to be read from it.
  undoButton->setDisabled( !undoStack->canUndo() );
  redoButton->setDisabled( !undoStack->canRedo() );
}

void SkrUndoWidget::discardUndoStack()
{
  // The history stays the layer's: with no layer current the panel only stops showing it.
  if ( mUndoStack )
  {
    // Disconnected while the pointer is still known; otherwise the old stack would go on switching
    // the buttons.
    disconnect( mUndoStack, nullptr, this, nullptr );
    mUndoStack = nullptr;
  }
  releaseView();
  undoButton->setDisabled( true );
  redoButton->setDisabled( true );
}
