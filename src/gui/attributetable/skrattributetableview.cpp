#include "skrattributetableview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include "skrattributetabledelegate.h"
#include "skrattributetablefiltermodel.h"
#include "skrattributetablemodel.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"

namespace
{
  //! Shortest time between two rounds of events during a load, in milliseconds.
  const int SKR_TABLE_EVENTS_MS = 100;
}

SkrAttributeTableView::SkrAttributeTableView( QWidget *parent )
  : QTableView( parent )
  , mAlive( std::make_shared<bool>( true ) )
{
  setSelectionBehavior( QAbstractItemView::SelectRows );
  verticalHeader()->setDefaultSectionSize( fontMetrics().height() + 6 );
  horizontalHeader()->setHighlightSections( false );
}

SkrAttributeTableView::~SkrAttributeTableView()
{
  *mAlive = false;
  // a view that goes in the middle of a read gives the canvas back as it found it
  if ( mCanvasHolds > 0 )
  {
    mCanvasHolds = 1;
    releaseCanvas();
  }
}

void SkrAttributeTableView::setCanvasAndLayer( SkrMapCanvas *canvas, SkrVectorLayer *layer )
{
  mCanvas = canvas;

  setModel( nullptr );
  delete mFilterModel;
  delete mModel;
  delete mDelegate;
  mFilterModel = nullptr;
  mModel = nullptr;
  mDelegate = nullptr;
  if ( mCanvasHolds > 0 )
  {
    mCanvasHolds = 1;
    releaseCanvas();
  }

  mModel = new SkrAttributeTableModel( layer, this );
  connect( mModel, &SkrAttributeTableModel::progress, this, &SkrAttributeTableView::modelProgress );
  connect( mModel, &SkrAttributeTableModel::finished, this, &SkrAttributeTableView::finished );
  connect( mModel, &SkrAttributeTableModel::aboutToReadLayer, this, &SkrAttributeTableView::holdCanvas );
  connect( mModel, &SkrAttributeTableModel::layerReadDone, this, &SkrAttributeTableView::releaseCanvas );

  mFilterModel = new SkrAttributeTableFilterModel( layer, this );
  mFilterModel->setSourceModel( mModel );
  // rows keep the order of the layer until a column header is clicked
  horizontalHeader()->setSortIndicator( -1, Qt::AscendingOrder );
  setModel( mFilterModel );
  setSortingEnabled( true );

  mDelegate = new SkrAttributeTableDelegate( layer, this );
  setItemDelegate( mDelegate );
  connect( mDelegate, &SkrAttributeTableDelegate::valueRefused, this, &SkrAttributeTableView::valueRefused );
  // some editors read layers (distinct values, related layers): the canvas stops drawing first
  connect( mDelegate, &SkrAttributeTableDelegate::aboutToCreateEditor, this, [this]
  {
    if ( mCanvas && mCanvasHolds == 0 )
      mCanvas->stopRendering( true );
  } );

  mLastEvents.invalidate();
  mModel->scheduleLoad();
}

bool SkrAttributeTableView::isLoading() const
{
  return mModel && ( mModel->isLoading() || mModel->isLoadScheduled() );
}

void SkrAttributeTableView::modelProgress( int i, bool &cancel )
{
  const std::shared_ptr<bool> alive = mAlive;
  emit progress( i, cancel );
  if ( !*alive || cancel )
    return;

  // paint the rows that came in, without taking user input in the middle of the load
  if ( !mLastEvents.isValid() || mLastEvents.elapsed() >= SKR_TABLE_EVENTS_MS )
  {
    QCoreApplication::processEvents( QEventLoop::ExcludeUserInputEvents );
    if ( !*alive )
      return;
    mLastEvents.restart();
  }
}

void SkrAttributeTableView::holdCanvas()
{
  if ( mCanvasHolds++ > 0 || !mCanvas )
    return;
  mCanvasWasFrozen = mCanvas->isFrozen();
  mCanvasWasDrawing = mCanvas->isDrawing();
  mCanvas->freeze( true );
  mCanvas->stopRendering();
}

void SkrAttributeTableView::releaseCanvas()
{
  if ( mCanvasHolds <= 0 || --mCanvasHolds > 0 || !mCanvas )
    return;
  mCanvas->freeze( mCanvasWasFrozen );
  if ( !mCanvasWasFrozen && ( mCanvasWasDrawing || mCanvas->isDirty() ) )
    mCanvas->refresh();
}

void SkrAttributeTableView::contextMenuEvent( QContextMenuEvent *event )
{
  const QModelIndex index = indexAt( event->pos() );
  if ( !index.isValid() )
    return;

  QMenu *menu = new QMenu( this );
  emit willShowContextMenu( menu, index );
  if ( !menu->actions().isEmpty() )
    menu->exec( event->globalPos() );
  // the menu's entries and what they were bound to go with it
  menu->deleteLater();
}
