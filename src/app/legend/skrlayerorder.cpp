/*
 * Mirrors the layer tree in a flat list and writes the user's changes back to it. Signals from the
 * tree, the canvas and the layers rebuild the rows or update one row's check box or name; ticking
 * a row or dropping dragged rows goes the other way. A drag spans three handlers: the press notes
 * the row, the first move off it takes the selected rows out of the list into mLiftedRows, and the
 * release inserts them at mDropRow and hands over the new order. The constructor leaves the list
 * empty until refreshLayerList() runs.
 */
#include "skrlayerorder.h"

#include "skrlegend.h"
#include "skrlegendlayer.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"

#include <QMouseEvent>
#include <QScrollBar>

SkrLayerOrder::SkrLayerOrder( SkrLegend *layerTree, QWidget *parent, const char *name )
  : QListWidget( parent )
  , mLayerTree( layerTree )
{
  setObjectName( QString::fromUtf8( name ) );

  if ( layerTree )
  {
    connect( layerTree, &QTreeWidget::itemChanged, this, &SkrLayerOrder::legendItemChanged );
    connect( layerTree, &SkrLegend::updateDrawingOrderChecked, this, &SkrLayerOrder::updateDrawingOrderChecked );
    connect( layerTree, &SkrLegend::zOrderChanged, this, &SkrLayerOrder::refreshLayerList );
    connect( layerTree, &SkrLegend::invisibleLayerRemoved, this, &SkrLayerOrder::refreshLayerList );
    if ( SkrMapCanvas *canvas = layerTree->mapCanvas() )
      connect( canvas, &SkrMapCanvas::layersChanged, this, &SkrLayerOrder::refreshLayerList );
  }
  connect( this, &QListWidget::itemChanged, this, &SkrLayerOrder::itemChanged );

  // A child of the viewport, so it shares the coordinates of visualItemRect() and of the mouse
  // positions.
  mInsertLine = new QWidget( viewport() );
  hideInsertLine();
  mInsertLine->setAutoFillBackground( true );
  QPalette linePalette = mInsertLine->palette();
  linePalette.setColor( mInsertLine->backgroundRole(), Qt::blue );
  mInsertLine->setPalette( linePalette );

  setSortingEnabled( false );
  setSelectionMode( QAbstractItemView::ExtendedSelection );
  setDragEnabled( false );
  setAutoScroll( true );
  setFont( QFont( QStringLiteral( "Arial" ), 10, QFont::Bold, false ) );
  QPalette listPalette = palette();
  listPalette.setColor( backgroundRole(), QColor( 192, 192, 192, 255 ) );
  setPalette( listPalette );

  setEnabled( !( layerTree && layerTree->updateDrawingOrder() ) );
}

SkrLayerOrder::~SkrLayerOrder()
{
  // rows lifted by an unfinished drag are no longer owned by the list
  qDeleteAll( mLiftedRows );
  delete mInsertLine;
}

SkrMapLayer *SkrLayerOrder::layerOfRow( QListWidgetItem *row )
{
  if ( !row )
    return nullptr;
  // through the registry: a row may outlive its layer until the next refresh
  return SkrMapLayerRegistry::instance()->mapLayer( row->data( LayerIdRole ).toString() );
}

QListWidgetItem *SkrLayerOrder::rowForLayer( QObject *layer )
{
  for ( int i = 0; i < count(); ++i )
  {
    if ( item( i )->data( Qt::UserRole ).value<QObject *>() == layer )
      return item( i );
  }
  return nullptr;
}

void SkrLayerOrder::refreshLayerList()
{
  if ( !mLayerTree )
    return;
  if ( mChangingRow )
  {
    // a row's check box is being handled: its row may not go before that is done
    QMetaObject::invokeMethod( this, &SkrLayerOrder::refreshLayerList, Qt::QueuedConnection );
    return;
  }

  // rows lifted by a drag under way are put back first, so none is lost
  for ( QListWidgetItem *row : qAsConst( mLiftedRows ) )
    delete row;
  mLiftedRows.clear();
  // clear() deletes the row this may point to. Without a pressed row, further moves of an
  // interrupted drag are ignored, and its release finds nothing to insert.
  mPressedRow = nullptr;
  mDropRow = -1;

  clear();
  const QList<SkrLegendLayer *> nodes = mLayerTree->legendLayers();
  for ( SkrLegendLayer *node : nodes )
  {
    SkrMapLayer *layer = node->mapLayer();
    if ( !layer )
      continue;
    // The same layers come through here at each refresh; Qt::UniqueConnection keeps a single
    // rename connection for each.
    QListWidgetItem *row = new QListWidgetItem( layer->name() );
    // a layer renamed (in the tree, its properties, by a plugin) is renamed here too
    connect( layer, &SkrMapLayer::layerNameChanged, this, &SkrLayerOrder::layerRenamed, Qt::UniqueConnection );
    row->setData( Qt::UserRole, QVariant::fromValue<QObject *>( layer ) );
    row->setData( LayerIdRole, layer->id() );
    row->setCheckState( node->isShownOnCanvas() ? Qt::Checked : Qt::Unchecked );
    // Added last, because an item outside a list sends no itemChanged(); filling the panel
    // therefore does not write back to the tree.
    addItem( row );
  }
}

void SkrLayerOrder::layerRenamed()
{
  SkrMapLayer *layer = qobject_cast<SkrMapLayer *>( sender() );
  if ( !layer )
    return;
  if ( QListWidgetItem *row = rowForLayer( layer ) )
    row->setText( layer->name() );
}

void SkrLayerOrder::updateDrawingOrderChecked( bool checked )
{
  setEnabled( !checked );
}

void SkrLayerOrder::itemChanged( QListWidgetItem *item )
{
  SkrMapLayer *layer = layerOfRow( item );
  if ( !layer || !mLayerTree )
    return;
  // The former value is restored at the end, so a nested call does not clear the flag while the
  // outer one still uses its row.
  const bool wasChanging = mChangingRow;
  mChangingRow = true;
  mLayerTree->setLayerVisible( layer, item->checkState() == Qt::Checked );
  applyRowOrder();
  mChangingRow = wasChanging;
}

void SkrLayerOrder::legendItemChanged( QTreeWidgetItem *item, int column )
{
  if ( column != 0 )
    return;
  SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item );
  if ( !node || !node->mapLayer() )
    return;
  SkrDebugLevel( QStringLiteral( "legendItem changed=%1" ).arg( node->text( 0 ) ), 3 );
  // A row the user ticked may come back here through the tree already in step; the comparison then
  // leaves it alone and ends the round trip.
  if ( QListWidgetItem *row = rowForLayer( node->mapLayer() ) )
  {
    // only the check box is copied: the tree's own handling has already run
    if ( row->checkState() != node->checkState( 0 ) )
      row->setCheckState( node->checkState( 0 ) );
  }
}

void SkrLayerOrder::applyRowOrder()
{
  // Check boxes also change from code while the panel is disabled, which leads here through
  // itemChanged(); the row order must not be imposed then.
  if ( !isEnabled() || !mLayerTree )
    return;
  QList<SkrMapLayer *> layers;
  for ( int i = 0; i < count(); ++i )
    layers << layerOfRow( item( i ) );
  mLayerTree->setDrawingOrder( layers );
}

void SkrLayerOrder::hideInsertLine()
{
  // Parked above the visible area instead of hidden, so a later setGeometry() is enough to bring
  // it back.
  mInsertLine->setGeometry( 0, -100, 1, 1 );
}

void SkrLayerOrder::mousePressEvent( QMouseEvent *e )
{
  if ( e->button() == Qt::LeftButton )
    mPressedRow = itemAt( e->pos() );
  QListWidget::mousePressEvent( e );
}

// The base class is not called, which keeps Qt's own selection by dragging out of the way.
void SkrLayerOrder::mouseMoveEvent( QMouseEvent *e )
{
  if ( e->buttons() == Qt::NoButton )
    return;
  // An empty list ends the handling only when nothing is lifted: dragging all rows empties it too.
  if ( !mPressedRow || ( count() == 0 && mLiftedRows.isEmpty() ) )
    return;
  if ( itemAt( e->pos() ) == mPressedRow )
    return;

  hideInsertLine();

  if ( mLiftedRows.isEmpty() && !selectedItems().isEmpty() )
  {
    // The index stays put after takeItem(), since the next row moves up into its place. With rows
    // A, B, C, D and B, C selected, both are taken at index 1 and A, D remain.
    for ( int i = 0; i < count(); )
    {
      if ( item( i )->isSelected() )
      {
        SkrDebugLevel( QStringLiteral( "Take item %1:%2" ).arg( i ).arg( item( i )->text() ), 3 );
        mLiftedRows << takeItem( i );
      }
      else
        ++i;
    }
    setCursor( Qt::SizeVerCursor );
  }

  if ( mLiftedRows.isEmpty() )
  {
    setCursor( Qt::ArrowCursor );
    mDropRow = -1;
    return;
  }

  QListWidgetItem *under = itemAt( e->pos() );
  if ( under )
  {
    mDropRow = row( under );
    scrollToItem( under );
    SkrDebugLevel( QStringLiteral( "Move to row %1" ).arg( mDropRow ), 3 );
  }
  else if ( count() > 0 && e->pos().y() < visualItemRect( item( 0 ) ).bottom() )
  {
    // The pointer is on no row but higher than the lower edge of the first one, for instance above
    // the viewport.
    mDropRow = 0;
    scrollToTop();
    SkrDebugLevel( QStringLiteral( "Insert top row %1" ).arg( mDropRow ), 3 );
  }
  else
  {
    mDropRow = count();
    scrollToBottom();
    SkrDebugLevel( QStringLiteral( "Append bottom row %1" ).arg( mDropRow ), 3 );
  }

  // Measured after the scrolling above, which shifts the row rectangles. The line marks the upper
  // edge of the row that will be pushed down, or the lower edge of the last row when appending.
  int y = 0;
  if ( mDropRow < count() )
    y = under ? visualItemRect( under ).top() : 0;
  else if ( count() > 0 )
    y = visualItemRect( item( count() - 1 ) ).bottom();
  const int x = count() > 0 ? visualItemRect( item( 0 ) ).left() : 0;
  mInsertLine->setGeometry( x, y, viewport()->width(), 2 );
}

void SkrLayerOrder::mouseReleaseEvent( QMouseEvent *e )
{
  QListWidget::mouseReleaseEvent( e );
  mPressedRow = nullptr;
  hideInsertLine();
  if ( mLiftedRows.isEmpty() )
    return;

  setCursor( Qt::ArrowCursor );
  if ( mDropRow < 0 )
    mDropRow = count();
  for ( QListWidgetItem *lifted : qAsConst( mLiftedRows ) )
  {
    if ( mDropRow < count() )
    {
      SkrDebugLevel( QStringLiteral( "Inserting item at %1:%2" ).arg( mDropRow ).arg( lifted->text() ), 3 );
      insertItem( mDropRow, lifted );
    }
    else
    {
      SkrDebugLevel( QStringLiteral( "Adding item at %1:%2" ).arg( mDropRow ).arg( lifted->text() ), 3 );
      addItem( lifted );
    }
    // Moving on by one keeps the lifted rows in their former order: B and C dropped at row 0 of A,
    // D go to rows 0 and 1, giving B, C, A, D.
    ++mDropRow;
  }
  // The list owns the rows again. They are forgotten before applyRowOrder(), because the tree may
  // answer with a refresh, which deletes whatever is still in mLiftedRows.
  mLiftedRows.clear();
  mDropRow = -1;
  applyRowOrder();
}
