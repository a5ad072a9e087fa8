#include "skrlegend.h"
#include "skrxmlutils.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrgenericprojectionselector.h"
#include "skrlegendgroup.h"
#include "skrlegendlayer.h"
#include "skrlegendmissinglayer.h"
#include "skrlegendpropertygroup.h"
#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmapcanvasmap.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrpoint.h"
#include "skrproject.h"
#include "skrprojectbadlayerhandler.h"
#include "skrrasterlayer.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
  QString checkStateText( Qt::CheckState state )
  {
    switch ( state )
    {
      case Qt::Checked:
        return QStringLiteral( "Qt::Checked" );
      case Qt::Unchecked:
        return QStringLiteral( "Qt::Unchecked" );
      case Qt::PartiallyChecked:
        return QStringLiteral( "Qt::PartiallyChecked" );
    }
    return QString();
  }

  QString boolText( bool value )
  {
    return value ? QStringLiteral( "true" ) : QStringLiteral( "false" );
  }

  //! The leading decimal integer of \a text (blanks skipped, optional sign); 0 without digits.
  long leadingInteger( const QString &text )
  {
    const QByteArray bytes = text.toLatin1();
    return std::strtol( bytes.constData(), nullptr, 10 );
  }
}

SkrLegend::SkrLegend( SkrMapCanvas *canvas, QWidget *parent, const char *name )
  : QTreeWidget( parent )
  , mMapCanvas( canvas )
{
  setObjectName( QString::fromUtf8( name ) );

  connect( this, &QTreeWidget::itemChanged, this, &SkrLegend::handleItemChange );
  connect( this, &QTreeWidget::currentItemChanged, this, &SkrLegend::handleCurrentItemChanged );
  connect( SkrProject::instance(), &SkrProject::readProject, this, &SkrLegend::readProject );
  connect( SkrProject::instance(), &SkrProject::writeProject, this, &SkrLegend::writeProject );
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  connect( registry, &SkrMapLayerRegistry::layersWillBeRemoved, this, &SkrLegend::removeLayers );
  connect( registry, &SkrMapLayerRegistry::removedAll, this, &SkrLegend::removeAll );
  connect( registry, &SkrMapLayerRegistry::layersAdded, this, &SkrLegend::addLayers );
  // Queued: the canvas also changes its set itself, for layers about to leave the
  // registry, before the tree has taken their nodes out; those must not be unchecked.
  if ( canvas )
    connect( canvas, &SkrMapCanvas::layersChanged, this, &SkrLegend::refreshCheckStates, Qt::QueuedConnection );

  mDropLine = new QWidget( viewport() );
  hideInsertionLine();
  mDropLine->setAutoFillBackground( true );
  QPalette linePalette = mDropLine->palette();
  linePalette.setColor( mDropLine->backgroundRole(), Qt::blue );
  mDropLine->setPalette( linePalette );

  setSortingEnabled( false );
  setSelectionMode( QAbstractItemView::ExtendedSelection );
  setDragEnabled( false );
  // layers dragged from the browser may be dropped here (the nodes' own moves do not use drag and drop)
  setAcceptDrops( true );
  viewport()->setAcceptDrops( true );
  setAutoScroll( true );
  setFont( QFont( QStringLiteral( "Arial" ), 10, QFont::Normal, false ) );
  QPalette treePalette = palette();
  treePalette.setColor( backgroundRole(), QColor( 192, 192, 192, 255 ) );
  setPalette( treePalette );

  setColumnCount( 1 );
  header()->setHidden( true );
  setRootIsDecorated( true );
}

SkrLegend::~SkrLegend()
{
  delete mDropLine;
}

// ---------------------------------------------------------------------------------------
// queries

SkrMapCanvas *SkrLegend::mapCanvas() const
{
  return mMapCanvas;
}

bool SkrLegend::isLayerOrGroup( QTreeWidgetItem *item )
{
  return dynamic_cast<SkrLegendLayer *>( item ) || dynamic_cast<SkrLegendGroup *>( item );
}

bool SkrLegend::isSelfOrDescendant( QTreeWidgetItem *item, QTreeWidgetItem *ancestor )
{
  for ( QTreeWidgetItem *i = item; i; i = i->parent() )
  {
    if ( i == ancestor )
      return true;
  }
  return false;
}

SkrLegendLayer *SkrLegend::currentLayerNode()
{
  QTreeWidgetItem *current = currentItem();
  if ( !current )
    return nullptr;
  if ( SkrLegendLayer *layer = dynamic_cast<SkrLegendLayer *>( current ) )
    return layer;
  return dynamic_cast<SkrLegendLayer *>( current->parent() );
}

SkrMapLayer *SkrLegend::activeMapLayer()
{
  SkrLegendLayer *node = currentLayerNode();
  return node ? node->mapLayer() : nullptr;
}

QList<SkrMapLayer *> SkrLegend::selectedMapLayers()
{
  QList<SkrMapLayer *> layers;
  const QList<QTreeWidgetItem *> selection = selectedItems();
  for ( QTreeWidgetItem *item : selection )
  {
    SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item );
    if ( node && node->mapLayer() )
      layers << node->mapLayer();
  }
  return layers;
}

bool SkrLegend::makeLayerCurrent( SkrMapLayer *layer )
{
  SkrLegendLayer *node = legendLayerForLayer( layer );
  if ( !node )
    return false;
  setCurrentItem( node );
  clearSelection();
  return true;
}

Qt::CheckState SkrLegend::checkStateOfLayer( SkrMapLayer *layer )
{
  SkrLegendLayer *node = legendLayerForLayer( layer );
  return node ? node->checkState( 0 ) : Qt::Unchecked;
}

QList<SkrLegendLayer *> SkrLegend::legendLayers()
{
  QList<SkrLegendLayer *> nodes;
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
  {
    if ( SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item ) )
      nodes << node;
  }
  if ( !mAutoDrawingOrder )
  {
    std::stable_sort( nodes.begin(), nodes.end(), []( SkrLegendLayer *a, SkrLegendLayer *b )
    {
      return a->drawingOrder() < b->drawingOrder();
    } );
  }
  return nodes;
}

QList<SkrMapLayer *> SkrLegend::orderedMapLayers()
{
  QList<SkrMapLayer *> layers;
  const QList<SkrLegendLayer *> nodes = legendLayers();
  for ( SkrLegendLayer *node : nodes )
    layers << node->mapLayer();
  return layers;
}

QList<SkrMapCanvasLayer> SkrLegend::canvasLayerSet()
{
  QList<SkrMapCanvasLayer> records;
  const QList<SkrLegendLayer *> nodes = legendLayers();
  for ( SkrLegendLayer *node : nodes )
    records << node->canvasRecord();
  return records;
}

void SkrLegend::updateMapCanvasLayerSet()
{
  SkrDebugLevel( QStringLiteral( "Entering." ), 3 );
  if ( !mMapCanvas )
    return;
  QList<SkrMapCanvasLayer> records = canvasLayerSet();
  mMapCanvas->setLayerSet( records );
}

QStringList SkrLegend::layerIDs()
{
  QStringList ids;
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
  {
    SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item );
    if ( node && node->mapLayer() && node->checkState( 0 ) == Qt::Checked )
      ids << node->mapLayer()->id();
  }
  return ids;
}

SkrLegendLayer *SkrLegend::legendLayerForId( const QString &layerId )
{
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
  {
    SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item );
    if ( node && node->mapLayer() && node->mapLayer()->id() == layerId )
      return node;
  }
  return nullptr;
}

SkrLegendMissingLayer *SkrLegend::missingLayerNode( const QString &layerId )
{
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
  {
    SkrLegendMissingLayer *node = dynamic_cast<SkrLegendMissingLayer *>( item );
    if ( node && node->layerId() == layerId )
      return node;
  }
  return nullptr;
}

QStringList SkrLegend::selectedMissingLayerIds()
{
  QStringList ids;
  const QList<QTreeWidgetItem *> items = selectedItems();
  for ( QTreeWidgetItem *item : items )
  {
    if ( SkrLegendMissingLayer *node = dynamic_cast<SkrLegendMissingLayer *>( item ) )
      ids << node->layerId();
  }
  return ids;
}

SkrLegendLayer *SkrLegend::legendLayerForLayer( SkrMapLayer *layer )
{
  if ( !layer )
    return nullptr;
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
  {
    SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item );
    if ( node && node->mapLayer() == layer )
      return node;
  }
  return nullptr;
}

bool SkrLegend::indexIsGroup( const QModelIndex &index )
{
  return dynamic_cast<SkrLegendGroup *>( itemFromIndex( index ) );
}

QStringList SkrLegend::allGroupNames()
{
  QStringList names;
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
  {
    if ( dynamic_cast<SkrLegendGroup *>( item ) )
      names << item->text( 0 );
  }
  return names;
}

QList<QPair<QString, QList<QString> > > SkrLegend::groupMembership()
{
  QList<QPair<QString, QList<QString> > > result;
  QList<QTreeWidgetItem *> queue;
  for ( int i = 0; i < topLevelItemCount(); ++i )
    queue << topLevelItem( i );

  while ( !queue.isEmpty() )
  {
    QTreeWidgetItem *item = queue.takeFirst();
    if ( SkrLegendLayer *layer = dynamic_cast<SkrLegendLayer *>( item ) )
    {
      if ( layer->mapLayer() )
        result << qMakePair( QString(), QList<QString>() << layer->mapLayer()->id() );
    }
    else if ( SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( item ) )
    {
      QList<QString> members;
      for ( int i = 0; i < group->childCount(); ++i )
      {
        QTreeWidgetItem *child = group->child( i );
        SkrLegendLayer *childLayer = dynamic_cast<SkrLegendLayer *>( child );
        if ( childLayer && childLayer->mapLayer() )
          members << childLayer->mapLayer()->id();
        else if ( dynamic_cast<SkrLegendGroup *>( child ) )
        {
          members << child->text( 0 );
          queue << child;
        }
      }
      result << qMakePair( group->text( 0 ), members );
    }
  }
  return result;
}

QTreeWidgetItem *SkrLegend::firstTopLevelItem()
{
  return topLevelItem( 0 );
}

QTreeWidgetItem *SkrLegend::nextInTreeWalk( QTreeWidgetItem *item )
{
  if ( !dynamic_cast<SkrLegendItem *>( item ) )
    return nullptr;
  if ( item->childCount() > 0 )
    return item->child( 0 );
  for ( QTreeWidgetItem *i = item; i; i = i->parent() )
  {
    if ( SkrLegendItem *sibling = siblingAfter( i ) )
      return sibling;
  }
  return nullptr;
}

SkrLegendItem *SkrLegend::previousSibling( QTreeWidgetItem *item )
{
  if ( !item )
    return nullptr;
  QTreeWidgetItem *parent = item->parent();
  const int row = rowOf( item );
  SkrDebugLevel( QStringLiteral( "prev sibling for row: %1" ).arg( row ), 3 );
  if ( row <= 0 )
    return nullptr;
  return dynamic_cast<SkrLegendItem *>( parent ? parent->child( row - 1 ) : topLevelItem( row - 1 ) );
}

SkrLegendItem *SkrLegend::siblingAfter( QTreeWidgetItem *item )
{
  if ( !item )
    return nullptr;
  QTreeWidgetItem *parent = item->parent();
  const int row = rowOf( item );
  if ( row < 0 )
    return nullptr;
  mRowHint = row + 1;
  return dynamic_cast<SkrLegendItem *>( parent ? parent->child( row + 1 ) : topLevelItem( row + 1 ) );
}

int SkrLegend::rowOf( QTreeWidgetItem *item )
{
  // Finding a row searches the parent's children from the start: a walk over the tree
  // (a layer's thousands of class rows) would take time growing with the square of the
  // rows. Walks ask for consecutive rows, so the row found last, and the one after it,
  // are tried first.
  QTreeWidgetItem *parent = item->parent();
  for ( const int hint : { mRowHint, mRowHint + 1 } )
  {
    if ( hint >= 0 && ( parent ? parent->child( hint ) : topLevelItem( hint ) ) == item )
    {
      mRowHint = hint;
      return hint;
    }
  }
  const int row = parent ? parent->indexOfChild( item ) : indexOfTopLevelItem( item );
  mRowHint = row;
  return row;
}

bool SkrLegend::insideEmbeddedGroup( QTreeWidgetItem *item )
{
  return item && isEmbeddedGroup( item->parent() );
}

bool SkrLegend::isEmbeddedGroup( QTreeWidgetItem *item )
{
  SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( item );
  return group && group->isEmbedded();
}

QTreeWidgetItem *SkrLegend::outsideEmbedded( QTreeWidgetItem *item )
{
  QTreeWidgetItem *result = item;
  while ( result && insideEmbeddedGroup( result ) )
    result = result->parent();
  return result;
}

double SkrLegend::symbologyWidthScale()
{
  if ( mMapCanvas && mMapCanvas->map() )
    return mMapCanvas->logicalDpiX() / 25.4; // the resolution the map is drawn at
  return 1.0;
}

bool SkrLegend::freezeCanvas()
{
  if ( !mMapCanvas )
    return false;
  const bool wasFrozen = mMapCanvas->isFrozen();
  mMapCanvas->freeze( true );
  return wasFrozen;
}

void SkrLegend::thawCanvas( bool wasFrozen )
{
  if ( !mMapCanvas )
    return;
  mMapCanvas->freeze( wasFrozen );
  // a redraw asked for while frozen was only noted
  if ( !wasFrozen && mMapCanvas->isDirty() )
    mMapCanvas->refresh();
}

// ---------------------------------------------------------------------------------------
// adding, moving and removing nodes

void SkrLegend::addLayer( SkrMapLayer *layer )
{
  addLayers( QList<SkrMapLayer *>() << layer );
}

void SkrLegend::addLayers( QList<SkrMapLayer *> layers )
{
  SkrDebugLevel( QStringLiteral( "Entering." ), 3 );
  // The canvas draws in the background and a new layer set simply replaces the pass
  // under way, so layers are taken in also while it draws: none may go without a node.
  if ( !mMapCanvas )
    return;

  // the first layers with a place on the map set its CRS (without reprojection) and extent;
  // a table without geometry has none. A layer without features (an empty table, a filter
  // that matches none) has a place but shows nothing: the first layer that has features
  // sets them again, or the view would stay on a point no layer is near.
  bool hadPlacedLayer = false;
  bool hadFeatures = false;
  for ( SkrMapLayer *layer : orderedMapLayers() )
  {
    hadPlacedLayer = hadPlacedLayer || SkrMapRenderer::hasPlaceOnMap( layer );
    hadFeatures = hadFeatures || SkrMapRenderer::hasFeaturesOnMap( layer );
  }
  const QSettings settings;

  for ( SkrMapLayer *layer : qAsConst( layers ) )
  {
    if ( !layer )
      continue;

    SkrLegendLayer *node = new SkrLegendLayer( layer );
    if ( !SkrProject::instance()->layerIsEmbedded( layer->id() ).isEmpty() )
    {
      QFont f = node->font( 0 );
      f.setItalic( true );
      node->setFont( 0, f );
    }
    {
      const QSignalBlocker blocker( this );
      node->setCheckStateIfCheckable( 0, node->isShownOnCanvas() ? Qt::Checked : Qt::Unchecked );
    }

    // a layer of the project that had not loaded and does now takes its old place
    if ( replaceMissingLayer( node ) )
    {
      refreshLayerSymbology( layer->id(), layer->type() != SkrMapLayer::RasterLayer );
      updateMapCanvasLayerSet();
      emit itemAdded( indexFromItem( node ) );
      continue;
    }

    QTreeWidgetItem *current = currentItem();
    SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( current );
    if ( !group && current )
      group = dynamic_cast<SkrLegendGroup *>( current->parent() );

    int position = -1;
    if ( group )
      position = group->indexOfChild( current );
    else if ( current )
      position = indexOfTopLevelItem( current );
    position = std::max( position, 0 );

    // members of an embedded group come from its project file: nothing is added to them
    const bool intoGroup = group && !group->isEmbedded() && !insideEmbeddedGroup( group )
                           && settings.value( QStringLiteral( "/skerry/addNewLayersToCurrentGroup" ), false ).toBool();
    if ( intoGroup )
    {
      group->insertChild( position, node );
    }
    else
    {
      if ( group && current != group )
      {
        // the current node lies inside a group: the new node goes right above that group's top-level node
        QTreeWidgetItem *top = current;
        while ( top->parent() )
          top = top->parent();
        position = indexOfTopLevelItem( top );
      }
      insertTopLevelItem( position, node );
      setCurrentItem( node );
    }

    node->setExpanded( true );
    refreshLayerSymbology( layer->id(), layer->type() != SkrMapLayer::RasterLayer );
    updateMapCanvasLayerSet();
    emit itemAdded( indexFromItem( node ) );
  }

  SkrMapLayer *firstPlaced = nullptr;
  SkrMapLayer *firstWithFeatures = nullptr;
  for ( SkrMapLayer *layer : qAsConst( layers ) )
  {
    if ( !firstPlaced && SkrMapRenderer::hasPlaceOnMap( layer ) )
      firstPlaced = layer;
    if ( !firstWithFeatures && SkrMapRenderer::hasFeaturesOnMap( layer ) )
      firstWithFeatures = layer;
  }
  SkrMapLayer *first = !hadFeatures && firstWithFeatures ? firstWithFeatures : ( hadPlacedLayer ? nullptr : firstPlaced );
  if ( first )
  {
    SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
    if ( renderer && !renderer->hasCrsTransformEnabled() )
    {
      renderer->setDestinationCrs( first->crs() );
      renderer->setMapUnits( first->crs().mapUnits() );
    }
    mMapCanvas->zoomToFullExtent();
    mMapCanvas->clearExtentHistory();
  }
  doItemsLayout();
}

int SkrLegend::addGroupToCurrentItem( QString name, bool expand )
{
  return addGroup( name, expand, currentItem() );
}

int SkrLegend::addGroup( QString name, bool expand, QTreeWidgetItem *parent )
{
  const bool previouslyBlocked = blockSignals( true );
  const bool nameEmpty = name.isEmpty();

  // no group is added to an embedded group: it would not be saved
  SkrLegendGroup *parentGroup = dynamic_cast<SkrLegendGroup *>( parent );
  if ( parentGroup && ( parentGroup->isEmbedded() || insideEmbeddedGroup( parentGroup ) ) )
    parentGroup = nullptr;

  SkrLegendGroup *group = nullptr;
  if ( parentGroup )
  {
    if ( nameEmpty )
      name = numberedName( tr( "sub-group" ), allGroupNames() );
    group = new SkrLegendGroup( parentGroup, name );
  }
  else
  {
    if ( nameEmpty )
      name = numberedName( tr( "group" ), allGroupNames() );
    // placed after the current layer or group; a current symbology row stands for its layer
    QTreeWidgetItem *reference = currentItem();
    while ( reference && !isLayerOrGroup( reference ) )
      reference = reference->parent();
    reference = outsideEmbedded( reference );
    group = new SkrLegendGroup( this, name );
    if ( reference )
      moveItem( group, reference );
  }

  group->setExpanded( expand );
  setCurrentItem( group );
  if ( nameEmpty )
    openEditor();

  blockSignals( previouslyBlocked );
  // the current node changed while the signals were blocked
  handleCurrentItemChanged( currentItem(), nullptr );

  const QModelIndex index = indexFromItem( group );
  emit itemAdded( index );
  return index.row();
}

int SkrLegend::addGroup( QString name, bool expand, int parentIndex )
{
  QTreeWidgetItem *parent = dynamic_cast<SkrLegendGroup *>( topLevelItem( parentIndex ) );
  return addGroup( name, expand, parent );
}

QString SkrLegend::numberedName( const QString &prefix, const QStringList &names )
{
  if ( names.isEmpty() )
    return prefix + QStringLiteral( "1" );

  const QRegularExpression startsWithPrefix( QStringLiteral( "^" ) + prefix );
  int largest = 0;
  for ( const QString &name : names )
  {
    if ( !startsWithPrefix.isValid() || !startsWithPrefix.match( name ).hasMatch() )
      continue;
    QString rest = name;
    rest.remove( prefix, Qt::CaseSensitive );
    bool ok = false;
    const int number = rest.toInt( &ok );
    largest = std::max( largest, ok ? number : 0 );
  }
  return prefix + QString::number( largest + 1 );
}

void SkrLegend::groupSelectedLayers()
{
  const bool previouslyBlocked = blockSignals( true );

  const QList<QTreeWidgetItem *> selection = selectedItems();
  QTreeWidgetItem *parent = selection.isEmpty() ? nullptr : selection.last()->parent();
  if ( parent && ( isEmbeddedGroup( parent ) || insideEmbeddedGroup( parent ) ) )
    parent = nullptr;

  SkrLegendGroup *group = parent
                          ? new SkrLegendGroup( parent, numberedName( tr( "sub-group" ), allGroupNames() ) )
                          : new SkrLegendGroup( this, numberedName( tr( "group" ), allGroupNames() ) );

  QList<QPair<QModelIndex, SkrLegendLayer *> > moved;
  for ( QTreeWidgetItem *item : selection )
  {
    SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item );
    if ( node && !insideEmbeddedGroup( node ) )
      moved << qMakePair( indexFromItem( node ), node );
  }
  for ( const QPair<QModelIndex, SkrLegendLayer *> &entry : qAsConst( moved ) )
    moveItemIntoGroup( entry.second, group );
  recomputeGroupCheckStates( group );

  editItem( group, 0 );
  blockSignals( previouslyBlocked );

  emit itemAdded( indexFromItem( group ) );
  for ( const QPair<QModelIndex, SkrLegendLayer *> &entry : qAsConst( moved ) )
    emit itemMoved( entry.first, indexFromItem( entry.second ) );
  updateMapCanvasLayerSet();
}

void SkrLegend::takeNode( QTreeWidgetItem *item )
{
  if ( !item )
    return;
  if ( QTreeWidgetItem *parent = item->parent() )
    parent->takeChild( parent->indexOfChild( item ) );
  else
  {
    const int index = indexOfTopLevelItem( item );
    if ( index >= 0 )
      takeTopLevelItem( index );
  }
}

void SkrLegend::moveItem( SkrLegendItem *node, QTreeWidgetItem *reference )
{
  if ( !node || node == reference )
    return;
  // a node cannot follow one of its own descendants
  if ( reference && reference != invisibleRootItem() && isSelfOrDescendant( reference, node ) )
    return;

  node->saveViewState();
  const QModelIndex oldIndex = indexFromItem( node );
  takeNode( node );

  if ( !reference )
    insertTopLevelItem( 0, node );
  else if ( QTreeWidgetItem *parent = reference->parent() )
    parent->insertChild( parent->indexOfChild( reference ) + 1, node );
  else
    insertTopLevelItem( indexOfTopLevelItem( reference ) + 1, node );

  node->restoreViewState();
  emit itemMoved( oldIndex, indexFromItem( node ) );
}

void SkrLegend::moveItemIntoGroup( SkrLegendItem *node, SkrLegendItem *group )
{
  if ( !node || !group || isSelfOrDescendant( group, node ) )
    return;

  node->saveViewState();
  SkrLegendItem *oldParent = dynamic_cast<SkrLegendItem *>( node->parent() );
  takeNode( node );
  group->insertChildItem( node );
  if ( !node->parent() && indexOfTopLevelItem( node ) < 0 )
  {
    // refused by the group: the node is not left out of the tree
    if ( oldParent )
      oldParent->addChild( node );
    else
      addTopLevelItem( node );
  }
  if ( oldParent )
    oldParent->noteChildRemoved( node );
  group->noteChildAdded( node );
  node->restoreViewState();
  emit itemMovedGroup( node, indexFromItem( group ).row() );
}

void SkrLegend::moveLayer( SkrMapLayer *layer, int groupIndex )
{
  if ( !layer )
    return;
  SkrLegendLayer *node = legendLayerForId( layer->id() );
  SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( topLevelItem( groupIndex ) );
  // an embedded group's members come from its project file: nothing is moved into it
  if ( !node || !group || group->isEmbedded() )
    return;
  moveItemIntoGroup( node, group );
  emit itemMovedGroup( node, groupIndex );
  updateMapCanvasLayerSet();
}

void SkrLegend::makeToTopLevelItem()
{
  SkrLegendItem *node = dynamic_cast<SkrLegendItem *>( currentItem() );
  if ( !node || insideEmbeddedGroup( node ) )
    return;
  node->saveViewState();
  takeNode( node );
  addTopLevelItem( node );
  node->restoreViewState();
  updateMapCanvasLayerSet();
}

void SkrLegend::removeLayer( const QString &layerId )
{
  removeLayers( QStringList() << layerId );
}

void SkrLegend::removeLayers( QStringList layerIds )
{
  SkrDebugLevel( QStringLiteral( "Entering." ), 3 );
  for ( const QString &id : qAsConst( layerIds ) )
  {
    bool invisible = false;
    if ( SkrLegendLayer *node = legendLayerForId( id ) )
    {
      invisible = !node->isShownOnCanvas();
      QTreeWidgetItem *parent = node->parent();
      takeNode( node );
      delete node;
      // the groups above roll up what their remaining members make up
      for ( ; parent; parent = parent->parent() )
      {
        SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( parent );
        if ( !group || group->memberLayers( true ).isEmpty() )
          break;
        const Qt::CheckState members = group->memberCheckState();
        if ( members != group->checkState( 0 ) )
        {
          const QSignalBlocker blocker( this );
          group->setCheckState( 0, members );
        }
      }
    }
    emit itemRemoved();
    if ( invisible )
      emit invisibleLayerRemoved();
  }
  updateMapCanvasLayerSet();
}

void SkrLegend::removeGroup( int groupIndex )
{
  if ( SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( topLevelItem( groupIndex ) ) )
    removeGroup( group );
}

void SkrLegend::removeGroup( SkrLegendGroup *group )
{
  if ( !mMapCanvas || !group )
    return;

  const QPointer<SkrLegendItem> groupGuard( group );
  while ( groupGuard && group->childCount() > 0 )
  {
    QTreeWidgetItem *child = group->child( 0 );
    QPointer<SkrLegendItem> childGuard( dynamic_cast<SkrLegendItem *>( child ) );
    if ( !childGuard )
    {
      delete group->takeChild( 0 );
      continue;
    }
    if ( SkrLegendLayer *layer = dynamic_cast<SkrLegendLayer *>( child ) )
    {
      // the registry's removal signal deletes the node
      if ( layer->mapLayer() )
        SkrMapLayerRegistry::instance()->removeMapLayers( QStringList() << layer->mapLayer()->id(), true );
    }
    else if ( SkrLegendGroup *subGroup = dynamic_cast<SkrLegendGroup *>( child ) )
    {
      removeGroup( subGroup );
    }
    else if ( SkrLegendMissingLayer *missing = dynamic_cast<SkrLegendMissingLayer *>( child ) )
    {
      removeMissingLayer( missing );
    }
    // whatever the steps above left in place goes directly, so the loop always ends
    if ( groupGuard && childGuard && childGuard->parent() == group )
      delete group->takeChild( group->indexOfChild( child ) );
  }
  if ( groupGuard )
    delete group;
  emit itemRemoved();
}

void SkrLegend::legendGroupRemove()
{
  if ( !mMapCanvas )
    return;
  const bool wasFrozen = freezeCanvas();
  if ( SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( currentItem() ) )
    removeGroup( group );
  thawCanvas( wasFrozen );
}

void SkrLegend::removeSelectedLayers()
{
  const bool wasFrozen = freezeCanvas();

  QList<QPointer<SkrLegendItem> > selection;
  const QList<QTreeWidgetItem *> items = selectedItems();
  for ( QTreeWidgetItem *item : items )
    selection << dynamic_cast<SkrLegendItem *>( item );

  for ( const QPointer<SkrLegendItem> &item : qAsConst( selection ) )
  {
    // a member of a group removed before is gone already
    if ( !item )
      continue;
    if ( SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( item.data() ) )
      removeGroup( group );
    else if ( SkrLegendLayer *layer = dynamic_cast<SkrLegendLayer *>( item.data() ) )
    {
      if ( layer->mapLayer() )
        SkrMapLayerRegistry::instance()->removeMapLayers( QStringList() << layer->mapLayer()->id(), true );
    }
    else if ( SkrLegendMissingLayer *missing = dynamic_cast<SkrLegendMissingLayer *>( item.data() ) )
    {
      removeMissingLayer( missing );
    }
  }
  thawCanvas( wasFrozen );
}

void SkrLegend::removeMissingLayer( SkrLegendMissingLayer *node )
{
  if ( !node )
    return;
  // the user gives the layer up: it is not written into the project any more
  SkrProject::instance()->removeBadLayer( node->layerId() );
  delete node;
  emit itemRemoved();
}

bool SkrLegend::replaceMissingLayer( SkrLegendLayer *node )
{
  SkrMapLayer *layer = node ? node->mapLayer() : nullptr;
  SkrLegendMissingLayer *missing = layer ? missingLayerNode( layer->id() ) : nullptr;
  if ( !missing )
    return false;

  const QDomElement element = missing->legendElement();
  QTreeWidgetItem *parent = missing->parent();
  const int index = parent ? parent->indexOfChild( missing ) : indexOfTopLevelItem( missing );
  const bool wasCurrent = currentItem() == missing;
  {
    const QSignalBlocker blocker( this );
    if ( !element.isNull() )
    {
      const bool visible = element.attribute( QStringLiteral( "checked" ), QStringLiteral( "Qt::Checked" ) ) != QLatin1String( "Qt::Unchecked" );
      node->setShownOnCanvas( visible );
      node->setCheckStateIfCheckable( 0, visible ? Qt::Checked : Qt::Unchecked );
      node->setDrawingOrder( element.attribute( QStringLiteral( "drawingOrder" ), QStringLiteral( "-1" ) ).toInt() );
    }
    delete missing;
    if ( parent )
      parent->insertChild( index, node );
    else
      insertTopLevelItem( index, node );
  }
  node->setExpanded( element.isNull() || element.attribute( QStringLiteral( "open" ), QStringLiteral( "true" ) ) == QLatin1String( "true" ) );
  if ( wasCurrent )
    setCurrentItem( node );
  return true;
}

void SkrLegend::removeAll()
{
  SkrDebugLevel( QStringLiteral( "Entering." ), 3 );
  mDraggedItems.clear();
  clear();
  updateMapCanvasLayerSet();
  setIconSize( QSize( 20, 20 ) );
  mDropReference = nullptr;
}

// ---------------------------------------------------------------------------------------
// check states, current node, symbology

void SkrLegend::setLayerVisible( SkrMapLayer *layer, bool visible )
{
  if ( SkrLegendLayer *node = legendLayerForLayer( layer ) )
    node->setCheckStateIfCheckable( 0, visible ? Qt::Checked : Qt::Unchecked );
}

void SkrLegend::setLayersVisible( bool visible )
{
  if ( !mMapCanvas )
    return;
  const bool wasFrozen = freezeCanvas();
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
  {
    if ( SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item ) )
    {
      node->setCheckStateIfCheckable( 0, visible ? Qt::Checked : Qt::Unchecked );
      handleItemChange( node, 0 );
    }
  }
  thawCanvas( wasFrozen );
  SkrProject::instance()->dirty( true );
}

void SkrLegend::handleItemChange( QTreeWidgetItem *item, int column )
{
  Q_UNUSED( column )
  SkrLegendLayer *layerNode = dynamic_cast<SkrLegendLayer *>( item );
  SkrLegendGroup *groupNode = dynamic_cast<SkrLegendGroup *>( item );
  if ( !layerNode && !groupNode )
    return;

  switch ( item->checkState( 0 ) )
  {
    case Qt::Checked:
      SkrDebugLevel( QStringLiteral( "handleItemChange[checked]" ), 3 );
      break;
    case Qt::Unchecked:
      SkrDebugLevel( QStringLiteral( "handleItemChange[unchecked]" ), 3 );
      break;
    case Qt::PartiallyChecked:
      SkrDebugLevel( QStringLiteral( "handleItemChange[partially]" ), 3 );
      break;
  }

  // renaming a node renames its layer
  if ( layerNode && layerNode->mapLayer() && layerNode->mapLayer()->name() != item->text( 0 ) )
    layerNode->mapLayer()->setLayerName( item->text( 0 ) );

  const bool previousPropagating = mPropagatingChecks;
  const bool outer = !mPropagatingChecks;
  mPropagatingChecks = true;
  const bool wasFrozen = mMapCanvas ? mMapCanvas->isFrozen() : false;
  const Qt::CheckState state = item->checkState( 0 );

  if ( outer )
  {
    if ( mMapCanvas )
      mMapCanvas->freeze( true );
    if ( item->isSelected() )
    {
      const QList<QTreeWidgetItem *> selection = selectedItems();
      for ( QTreeWidgetItem *other : selection )
      {
        if ( other == item )
          continue;
        if ( SkrLegendLayer *otherLayer = dynamic_cast<SkrLegendLayer *>( other ) )
          otherLayer->setCheckStateIfCheckable( 0, state );
        else if ( dynamic_cast<SkrLegendGroup *>( other ) )
          other->setCheckState( 0, state );
      }
    }
  }

  if ( layerNode )
    layerNode->setShownOnCanvas( state == Qt::Checked );

  if ( groupNode && state != Qt::PartiallyChecked )
  {
    for ( int i = 0; i < groupNode->childCount(); ++i )
    {
      QTreeWidgetItem *child = groupNode->child( i );
      if ( child->checkState( 0 ) == state )
        continue;
      if ( SkrLegendLayer *childLayer = dynamic_cast<SkrLegendLayer *>( child ) )
        childLayer->setCheckStateIfCheckable( 0, state );
      else if ( dynamic_cast<SkrLegendGroup *>( child ) )
        child->setCheckState( 0, state );
    }
  }

  for ( QTreeWidgetItem *ancestor = item->parent(); ancestor; ancestor = ancestor->parent() )
  {
    SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( ancestor );
    if ( !group )
      break;
    const Qt::CheckState members = group->memberCheckState();
    if ( members != group->checkState( 0 ) )
    {
      const QSignalBlocker blocker( this );
      group->setCheckState( 0, members );
    }
  }

  if ( outer )
  {
    if ( mMapCanvas )
      mMapCanvas->freeze( wasFrozen );
    updateMapCanvasLayerSet();
    if ( mMapCanvas && !wasFrozen && mMapCanvas->isDirty() )
      mMapCanvas->refresh();
  }
  mPropagatingChecks = previousPropagating;
}

void SkrLegend::recomputeGroupCheckStates( QTreeWidgetItem *item )
{
  SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( item );
  if ( !group )
    return;
  for ( int i = 0; i < group->childCount(); ++i )
    recomputeGroupCheckStates( group->child( i ) );
  const Qt::CheckState members = group->memberCheckState();
  if ( members != group->checkState( 0 ) )
  {
    const QSignalBlocker blocker( this );
    group->setCheckState( 0, members );
  }
}

void SkrLegend::refreshCheckStates()
{
  if ( !mMapCanvas )
    return;
  // The check boxes follow the set as it is now. The changes are handled as nested ones,
  // so that none hands the canvas a set made from half-updated boxes; the tree's own set
  // goes to the canvas once at the end.
  const QList<SkrMapLayer *> drawn = mMapCanvas->layers();
  const bool previousPropagating = mPropagatingChecks;
  mPropagatingChecks = true;
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
  {
    if ( SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item ) )
      node->setCheckStateIfCheckable( 0, drawn.contains( node->mapLayer() ) ? Qt::Checked : Qt::Unchecked );
  }
  mPropagatingChecks = previousPropagating;
  if ( !mPropagatingChecks )
    updateMapCanvasLayerSet();
}

void SkrLegend::handleCurrentItemChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous )
{
  Q_UNUSED( current )
  Q_UNUSED( previous )
  SkrMapLayer *layer = activeMapLayer();
  if ( mMapCanvas )
    mMapCanvas->setCurrentLayer( layer );
  emit currentLayerChanged( layer );
}

void SkrLegend::refreshLayerSymbology( const QString &layerId, bool expand )
{
  SkrLegendLayer *node = legendLayerForId( layerId );
  if ( !node )
    return;

  QTreeWidgetItem *current = currentItem();
  if ( current && current->parent() == node )
    current = node;

  node->rebuildSymbologyRows( layerId, symbologyWidthScale() );

  if ( current && currentItem() != current )
    setCurrentItem( current );
  node->setExpanded( expand );
}

void SkrLegend::openEditor()
{
  QTreeWidgetItem *item = currentItem();
  if ( item && !isEmbeddedGroup( item ) && !insideEmbeddedGroup( item ) )
    editItem( item, 0 );
}

void SkrLegend::expandAll()
{
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
    expand( indexFromItem( item ) );
}

void SkrLegend::collapseAll()
{
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
    collapse( indexFromItem( item ) );
}

// ---------------------------------------------------------------------------------------
// view commands

SkrRectangle SkrLegend::layerOutputExtent( SkrMapLayer *layer )
{
  SkrRectangle extent = layer->extent();
  SkrMapRenderer *renderer = mMapCanvas ? mMapCanvas->mapRenderer() : nullptr;
  if ( renderer && renderer->hasCrsTransformEnabled() )
    extent = renderer->layerExtentToOutputExtent( layer, extent );
  return extent;
}

void SkrLegend::legendLayerZoom()
{
  if ( !mMapCanvas )
    return;

  SkrRectangle extent( 0, 0, 0, 0 );
  QTreeWidgetItem *item = currentItem();
  if ( SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item ) )
  {
    if ( node->mapLayer() )
      extent = layerOutputExtent( node->mapLayer() );
  }
  else if ( SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( item ) )
  {
    bool first = true;
    const QList<SkrLegendLayer *> members = group->memberLayers( true );
    for ( SkrLegendLayer *member : members )
    {
      if ( !member->mapLayer() )
        continue;
      const SkrRectangle layerExtent = layerOutputExtent( member->mapLayer() );
      if ( first )
        extent = layerExtent;
      else
        extent.combineExtentWith( layerExtent );
      first = false;
    }
  }

  if ( extent.isEmpty() )
    return;
  extent.scale( 1.05 );
  mMapCanvas->setExtent( extent );
  mMapCanvas->refresh();
}

void SkrLegend::legendLayerZoomNative()
{
  SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( currentItem() );
  SkrRasterLayer *raster = node ? qobject_cast<SkrRasterLayer *>( node->mapLayer() ) : nullptr;
  if ( !raster || !mMapCanvas )
    return;

  raster->setCacheImage( nullptr );
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  double factor = 0;
  if ( renderer && renderer->hasCrsTransformEnabled() )
  {
    if ( renderer->width() <= 0 || renderer->height() <= 0 )
      return;
    const SkrRectangle extent = mMapCanvas->extent();
    SkrPoint p1 = extent.center();
    SkrPoint p2( p1.x() + extent.width() / renderer->width(), p1.y() + extent.height() / renderer->height() );
    try
    {
      const SkrCoordinateTransform transform( renderer->destinationCrs(), raster->crs() );
      p1 = transform.transform( p1 );
      p2 = transform.transform( p2 );
    }
    catch ( SkrCsException & )
    {
      return;
    }
    const double diagonal = std::sqrt( p1.sqrDist( p2 ) );
    if ( diagonal > 0 )
      factor = std::fabs( raster->rasterUnitsPerPixel() / diagonal );
  }
  else if ( mMapCanvas->mapUnitsPerPixel() > 0 )
  {
    factor = std::fabs( raster->rasterUnitsPerPixel() / mMapCanvas->mapUnitsPerPixel() );
  }

  SkrDebug( QStringLiteral( "Raster units per pixel  : %1" ).arg( raster->rasterUnitsPerPixel(), 0, 'g', 6 ) );
  SkrDebug( QStringLiteral( "MapUnitsPerPixel before : %1" ).arg( mMapCanvas->mapUnitsPerPixel(), 0, 'g', 6 ) );
  // a factor of zero or one that is not finite would collapse the view
  if ( factor > 0 && std::isfinite( factor ) )
    mMapCanvas->zoomByFactor( factor );
  SkrDebug( QStringLiteral( "MapUnitsPerPixel after  : %1" ).arg( mMapCanvas->mapUnitsPerPixel(), 0, 'g', 6 ) );
  mMapCanvas->refresh();
}

void SkrLegend::legendLayerStretchUsingCurrentExtent()
{
  SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( currentItem() );
  SkrRasterLayer *raster = node ? qobject_cast<SkrRasterLayer *>( node->mapLayer() ) : nullptr;
  if ( !raster )
    return;

  // the settings change under the canvas's rendering thread otherwise
  if ( mMapCanvas )
    mMapCanvas->stopRendering( true );

  if ( raster->drawingStyle() == SkrRasterLayer::SingleBandPseudoColor )
    raster->setDrawingStyle( SkrRasterLayer::SingleBandGray );
  else if ( raster->drawingStyle() == SkrRasterLayer::MultiBandSingleBandPseudoColor )
    raster->setDrawingStyle( SkrRasterLayer::MultiBandSingleBandGray );

  if ( raster->contrastEnhancementAlgorithmAsString() == QLatin1String( "NoEnhancement" ) )
    raster->setContrastEnhancementAlgorithm( QStringLiteral( "StretchToMinimumMaximum" ), true );

  raster->setMinimumMaximumUsingLastExtent();
  raster->setCacheImage( nullptr );
  refreshLayerSymbology( raster->id(), true );
  if ( mMapCanvas )
    mMapCanvas->refresh();
}

void SkrLegend::legendGroupSetCRS()
{
  if ( !mMapCanvas )
    return;
  QPointer<SkrLegendItem> group( dynamic_cast<SkrLegendGroup *>( currentItem() ) );
  if ( !group )
    return;

  SkrGenericProjectionSelector *selector = new SkrGenericProjectionSelector( this );
  selector->setMessage( QString() );
  if ( selector->exec() )
  {
    if ( group )
    {
      const SkrCoordinateReferenceSystem crs( selector->selectedCrsId(), SkrCoordinateReferenceSystem::InternalCrsId );
      setGroupCRS( static_cast<SkrLegendGroup *>( group.data() ), crs );
    }
  }
  else
  {
    // the selector may leave its busy cursor behind when cancelled
    QApplication::restoreOverrideCursor();
  }
  delete selector;
}

void SkrLegend::setGroupCRS( SkrLegendGroup *group, const SkrCoordinateReferenceSystem &crs )
{
  if ( !mMapCanvas || !group )
    return;
  mMapCanvas->stopRendering( true );
  const QList<SkrLegendLayer *> members = group->memberLayers( true );
  for ( SkrLegendLayer *member : members )
  {
    if ( member->mapLayer() )
      member->mapLayer()->setCrs( crs, true );
  }
}

void SkrLegend::setCRSForSelectedLayers( const SkrCoordinateReferenceSystem &crs )
{
  const bool wasFrozen = freezeCanvas();
  if ( mMapCanvas )
    mMapCanvas->stopRendering( true );
  const QList<QTreeWidgetItem *> selection = selectedItems();
  for ( QTreeWidgetItem *item : selection )
  {
    if ( SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( item ) )
      setGroupCRS( group, crs );
    else if ( SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item ) )
    {
      if ( node->mapLayer() )
        node->mapLayer()->setCrs( crs, true );
    }
  }
  thawCanvas( wasFrozen );
}

void SkrLegend::legendLayerShowInOverview()
{
  if ( !mMapCanvas )
    return;
  if ( SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( currentItem() ) )
    node->showInOverview();
}

void SkrLegend::setOverviewForAllLayers( bool inOverview )
{
  for ( QTreeWidgetItem *item = firstTopLevelItem(); item; item = nextInTreeWalk( item ) )
  {
    if ( SkrLegendLayer *node = dynamic_cast<SkrLegendLayer *>( item ) )
      node->setShownInOverview( inOverview );
  }
  updateMapCanvasLayerSet();
  refreshOverview();
}

void SkrLegend::refreshOverview()
{
  if ( mMapCanvas )
    mMapCanvas->updateOverview();
}

// ---------------------------------------------------------------------------------------
// drawing order

bool SkrLegend::updateDrawingOrder()
{
  return mAutoDrawingOrder;
}

void SkrLegend::setUpdateDrawingOrder( bool updateDrawingOrder )
{
  if ( updateDrawingOrder == mAutoDrawingOrder )
    return;
  mAutoDrawingOrder = updateDrawingOrder;
  SkrProject::instance()->dirty( true );
  updateMapCanvasLayerSet();
  emit updateDrawingOrderChecked( mAutoDrawingOrder );
  emit updateDrawingOrderUnchecked( !mAutoDrawingOrder );
}

void SkrLegend::unsetUpdateDrawingOrder( bool dontUpdateDrawingOrder )
{
  setUpdateDrawingOrder( !dontUpdateDrawingOrder );
}

void SkrLegend::toggleDrawingOrderUpdate()
{
  setUpdateDrawingOrder( !mAutoDrawingOrder );
}

void SkrLegend::setDrawingOrder( QList<SkrMapLayer *> layers )
{
  for ( int i = 0; i < layers.size(); ++i )
  {
    if ( SkrLegendLayer *node = legendLayerForLayer( layers.at( i ) ) )
      node->setDrawingOrder( i );
  }
  updateMapCanvasLayerSet();
}

// ---------------------------------------------------------------------------------------
// project file

void SkrLegend::writeProject( QDomDocument &doc )
{
  const QDomNodeList roots = doc.elementsByTagName( QStringLiteral( "skerry" ) );
  if ( roots.isEmpty() )
  {
    SkrDebug( QStringLiteral( "Unable to find skerry element in project file" ) );
    return;
  }
  QDomNode root = roots.item( 0 );
  QDomElement legend = doc.createElement( QStringLiteral( "legend" ) );
  legend.setAttribute( QStringLiteral( "updateDrawingOrder" ), boolText( mAutoDrawingOrder ) );
  root.appendChild( legend );
  writeXML( legend, doc );
}

bool SkrLegend::writeXML( QDomNode &legendNode, QDomDocument &document )
{
  QList<QTreeWidgetItem *> items;
  for ( int i = 0; i < topLevelItemCount(); ++i )
    items << topLevelItem( i );
  return writeXML( items, legendNode, document );
}

bool SkrLegend::writeXML( const QList<QTreeWidgetItem *> &items, QDomNode &node, QDomDocument &document )
{
  for ( QTreeWidgetItem *item : items )
  {
    SkrLegendItem *legendItem = dynamic_cast<SkrLegendItem *>( item );
    if ( !legendItem )
    {
      SkrDebug( QStringLiteral( "tree widget item not a legend item" ) );
      continue;
    }

    if ( SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( item ) )
    {
      QDomElement element = document.createElement( QStringLiteral( "legendgroup" ) );
      element.setAttribute( QStringLiteral( "open" ), boolText( group->isExpanded() ) );
      element.setAttribute( QStringLiteral( "name" ), group->text( 0 ) );
      element.setAttribute( QStringLiteral( "checked" ), checkStateText( group->checkState( 0 ) ) );
      if ( group->isEmbedded() )
      {
        // only a reference: the members are taken from that project again on reading
        element.setAttribute( QStringLiteral( "embedded" ), QStringLiteral( "1" ) );
        element.setAttribute( QStringLiteral( "project" ), SkrProject::instance()->writePath( group->embeddedProject() ) );
      }
      else
      {
        QList<QTreeWidgetItem *> children;
        for ( int i = 0; i < group->childCount(); ++i )
          children << group->child( i );
        writeXML( children, element, document );
      }
      node.appendChild( element );
    }
    else if ( SkrLegendLayer *layer = dynamic_cast<SkrLegendLayer *>( item ) )
    {
      QDomElement element = document.createElement( QStringLiteral( "legendlayer" ) );
      element.setAttribute( QStringLiteral( "open" ), boolText( layer->isExpanded() ) );
      element.setAttribute( QStringLiteral( "checked" ), checkStateText( layer->checkState( 0 ) ) );
      element.setAttribute( QStringLiteral( "name" ), layer->text( 0 ) );

      for ( int i = 0; i < layer->childCount(); ++i )
      {
        SkrLegendItem *child = dynamic_cast<SkrLegendItem *>( layer->child( i ) );
        if ( !child )
        {
          SkrDebug( QStringLiteral( "tree widget item not a legend item" ) );
          continue;
        }
        QString tag;
        if ( child->legendItemKind() == SkrLegendItem::KindPropertyGroup )
          tag = QStringLiteral( "propertygroup" );
        else if ( child->legendItemKind() == SkrLegendItem::KindSymbologyGroup )
          tag = QStringLiteral( "symbolgroup" );
        else
        {
          SkrDebugLevel( QStringLiteral( "unexpected legend item type %1" ).arg( child->legendItemKind() ), 3 );
          continue;
        }
        QDomElement childElement = document.createElement( tag );
        childElement.setAttribute( QStringLiteral( "open" ), boolText( child->isExpanded() ) );
        element.appendChild( childElement );
      }

      element.setAttribute( QStringLiteral( "drawingOrder" ), layer->drawingOrder() );
      element.setAttribute( QStringLiteral( "showFeatureCount" ), layer->showFeatureCount() ? 1 : 0 );
      node.appendChild( element );

      QDomElement fileGroup = document.createElement( QStringLiteral( "filegroup" ) );
      fileGroup.setAttribute( QStringLiteral( "open" ), boolText( layer->isExpanded() ) );
      fileGroup.setAttribute( QStringLiteral( "hidden" ), boolText( layer->isHidden() ) );
      element.appendChild( fileGroup );

      QDomElement layerFile = document.createElement( QStringLiteral( "legendlayerfile" ) );
      const QString id = layer->mapLayer() ? layer->mapLayer()->id() : QString();
      layerFile.setAttribute( QStringLiteral( "layerid" ), id );
      fileGroup.appendChild( layerFile );
      if ( !SkrProject::instance()->layerIsEmbedded( id ).isEmpty() )
        layerFile.setAttribute( QStringLiteral( "embedded" ), 1 );
      layerFile.setAttribute( QStringLiteral( "visible" ), layer->isShownOnCanvas() ? 1 : 0 );
      layerFile.setAttribute( QStringLiteral( "isInOverview" ), layer->isShownInOverview() ? 1 : 0 );
    }
    else if ( SkrLegendMissingLayer *missing = dynamic_cast<SkrLegendMissingLayer *>( item ) )
    {
      // a layer that did not load is written back as it was read
      const QDomElement element = missing->legendElement();
      if ( !element.isNull() )
        node.appendChild( document.importNode( element, true ) );
    }
    else
    {
      SkrDebug( QStringLiteral( "unexpected legend item type %1" ).arg( legendItem->legendItemKind() ) );
    }
  }
  return true;
}

void SkrLegend::readProject( const QDomDocument &doc )
{
  const QDomNodeList nodes = doc.elementsByTagName( QStringLiteral( "legend" ) );
  if ( nodes.isEmpty() )
  {
    SkrDebug( QStringLiteral( "Couldn't read legend information from project" ) );
    return;
  }
  readXML( nodes.item( 0 ) );
  updateMapCanvasLayerSet();
}

bool SkrLegend::readXML( const QDomNode &legendNode )
{
  mDraggedItems.clear();
  clear();

  const QDomElement legend = legendNode.toElement();
  mAutoDrawingOrder = legend.attribute( QStringLiteral( "updateDrawingOrder" ), QStringLiteral( "true" ) ) == QLatin1String( "true" );
  emit updateDrawingOrderChecked( mAutoDrawingOrder );
  emit updateDrawingOrderUnchecked( !mAutoDrawingOrder );

  const bool ok = readXML( nullptr, legendNode );
  // layers that did not load and have no place in the tree are shown all the same, so
  // that the user sees them and can give them up
  for ( const QString &id : SkrProject::instance()->badLayerIds() )
  {
    if ( !missingLayerNode( id ) )
    {
      if ( SkrLegendMissingLayer *missing = createMissingLayerNode( id, QDomElement() ) )
        addTopLevelItem( missing );
    }
  }
  return ok;
}

SkrLegendMissingLayer *SkrLegend::createMissingLayerNode( const QString &layerId, const QDomElement &legendElement )
{
  const SkrProject *project = SkrProject::instance();
  if ( layerId.isEmpty() || missingLayerNode( layerId ) )
    return nullptr;
  const QDomElement layerElement = project->badLayerElement( layerId );
  if ( layerElement.isNull() )
    return nullptr;
  return new SkrLegendMissingLayer( layerId, project->badLayerName( layerId ), legendElement,
                                    SkrProjectBadLayerDefaultHandler::describeLayer( layerElement ) );
}

bool SkrLegend::readXML( QTreeWidgetItem *parent, const QDomNode &node )
{
  const SkrRectangle extent = mMapCanvas ? mMapCanvas->extent() : SkrRectangle();

  for ( QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling() )
  {
    const QDomElement element = child.toElement();
    if ( element.isNull() )
    {
      SkrDebugLevel( QStringLiteral( "unexpected legend child %1" ).arg( child.nodeName() ), 3 );
      continue;
    }
    const QString name = element.attribute( QStringLiteral( "name" ) );

    if ( element.tagName() == QLatin1String( "legendgroup" ) )
    {
      SkrLegendGroup *group = nullptr;
      const bool embedded = element.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" );
      if ( embedded )
      {
        group = insertEmbeddedGroup( name, SkrProject::instance()->readPath( element.attribute( QStringLiteral( "project" ) ) ), parent );
        if ( group )
          recomputeGroupCheckStates( group );
      }
      else
      {
        // the saved states stay as written: nothing propagates while reading
        const QSignalBlocker blocker( this );
        group = parent ? new SkrLegendGroup( parent, name ) : new SkrLegendGroup( this, name );
      }
      if ( !group )
        continue;

      {
        const QSignalBlocker blocker( this );
        const QString checked = element.attribute( QStringLiteral( "checked" ) );
        if ( checked == QLatin1String( "Qt::Checked" ) )
          group->setCheckState( 0, Qt::Checked );
        else if ( checked == QLatin1String( "Qt::Unchecked" ) )
          group->setCheckState( 0, Qt::Unchecked );
        else if ( checked == QLatin1String( "Qt::PartiallyChecked" ) )
          group->setCheckState( 0, Qt::PartiallyChecked );
      }
      // an embedded group's members come from its project file alone
      if ( !embedded )
        readXML( group, element );
      group->setExpanded( element.attribute( QStringLiteral( "open" ), QStringLiteral( "true" ) ) == QLatin1String( "true" ) );
    }
    else if ( element.tagName() == QLatin1String( "legendlayer" ) )
    {
      bool isOpen = true;
      SkrLegendLayer *layerNode = readLegendLayer( element, isOpen );
      if ( !layerNode )
      {
        // a layer of the project that did not load keeps its place
        const QString id = element.firstChildElement( QStringLiteral( "filegroup" ) )
                           .firstChildElement( QStringLiteral( "legendlayerfile" ) ).attribute( QStringLiteral( "layerid" ) );
        if ( SkrLegendMissingLayer *missing = createMissingLayerNode( id, element ) )
        {
          if ( parent )
            parent->addChild( missing );
          else
            addTopLevelItem( missing );
        }
        continue;
      }

      if ( !SkrProject::instance()->layerIsEmbedded( layerNode->mapLayer()->id() ).isEmpty() )
      {
        QFont f;
        f.setItalic( true );
        layerNode->setFont( 0, f );
      }
      if ( parent )
        parent->addChild( layerNode );
      else
        addTopLevelItem( layerNode );

      for ( QDomElement layerChild = element.firstChildElement(); !layerChild.isNull(); layerChild = layerChild.nextSiblingElement() )
      {
        if ( layerChild.tagName() == QLatin1String( "legendlayerfile" ) || layerChild.tagName() == QLatin1String( "filegroup" ) )
          continue;
        if ( layerChild.tagName() == QLatin1String( "propertygroup" ) )
        {
          SkrLegendPropertyGroup *properties = new SkrLegendPropertyGroup( layerNode, tr( "Properties" ) );
          properties->setExpanded( layerChild.attribute( QStringLiteral( "open" ), QStringLiteral( "true" ) ) == QLatin1String( "true" ) );
        }
        else
          SkrDebugLevel( QStringLiteral( "unexpected legendlayer child %1" ).arg( layerChild.tagName() ), 3 );
      }

      refreshLayerSymbology( layerNode->mapLayer()->id(), true );
      layerNode->setExpanded( isOpen );
    }
    else
    {
      SkrDebugLevel( QStringLiteral( "unexpected legend child %1" ).arg( element.tagName() ), 3 );
    }
  }

  if ( mMapCanvas && !extent.isEmpty() )
    mMapCanvas->setExtent( extent );
  return true;
}

SkrLegendLayer *SkrLegend::readLegendLayer( const QDomElement &element, bool &isOpen )
{
  const QDomElement fileGroup = element.firstChildElement( QStringLiteral( "filegroup" ) );
  if ( fileGroup.isNull() )
    return nullptr;
  const QDomElement layerFile = fileGroup.firstChildElement( QStringLiteral( "legendlayerfile" ) );
  if ( layerFile.isNull() )
    return nullptr;

  SkrMapLayer *layer = SkrMapLayerRegistry::instance()->mapLayer( layerFile.attribute( QStringLiteral( "layerid" ) ) );
  // one node per layer: a repeated id would leave a node behind when its layer goes
  if ( !layer || legendLayerForLayer( layer ) )
    return nullptr;

  SkrLegendLayer *node = new SkrLegendLayer( layer );
  node->setDrawingOrder( element.attribute( QStringLiteral( "drawingOrder" ), QStringLiteral( "-1" ) ).toInt() );
  node->setShowFeatureCount( element.attribute( QStringLiteral( "showFeatureCount" ), QStringLiteral( "0" ) ).toInt() != 0, false );
  node->setShownInOverview( leadingInteger( layerFile.attribute( QStringLiteral( "isInOverview" ) ) ) != 0 );

  isOpen = element.attribute( QStringLiteral( "open" ), QStringLiteral( "true" ) ) == QLatin1String( "true" );

  const QSignalBlocker blocker( this );
  const QString checked = element.attribute( QStringLiteral( "checked" ), QStringLiteral( "Qt::Checked" ) );
  if ( checked == QLatin1String( "Qt::Checked" ) )
  {
    node->setShownOnCanvas( true );
    node->setCheckStateIfCheckable( 0, Qt::Checked );
  }
  else if ( checked == QLatin1String( "Qt::Unchecked" ) )
  {
    node->setShownOnCanvas( false );
    node->setCheckStateIfCheckable( 0, Qt::Unchecked );
  }
  return node;
}

SkrLegendGroup *SkrLegend::insertEmbeddedGroup( const QString &groupName, const QString &projectFilePath, QTreeWidgetItem *parent )
{
  // the current project's own groups are not embedded into it
  const QString currentProject = SkrProject::instance()->fileName();
  if ( !currentProject.isEmpty()
       && QFileInfo( currentProject ).canonicalFilePath() == QFileInfo( projectFilePath ).canonicalFilePath() )
    return nullptr;

  // the project a project names is read as data: a pipe or a device there is not read
  QFile file;
  QString error;
  if ( !SkrLocalFile::open( projectFilePath, file, &error ) )
  {
    SkrLogger::warning( tr( "The group %1 embedded from %2 is left out: %3" ).arg( groupName, projectFilePath, error ) );
    return nullptr;
  }
  QDomDocument doc;
  if ( !SkrXmlUtils::setContent( doc, &file, false ) )
    return nullptr;

  QStringList identifyDisabled;
  const QDomElement disabled = doc.documentElement().firstChildElement( QStringLiteral( "properties" ) )
                               .firstChildElement( QStringLiteral( "Identify" ) )
                               .firstChildElement( QStringLiteral( "disabledLayers" ) );
  const QDomNodeList values = disabled.elementsByTagName( QStringLiteral( "value" ) );
  for ( int i = 0; i < values.size(); ++i )
    identifyDisabled << values.item( i ).toElement().text();

  const QDomElement legend = doc.documentElement().firstChildElement( QStringLiteral( "legend" ) );
  if ( legend.isNull() )
    return nullptr;

  QDomElement groupElement;
  const QDomNodeList groups = legend.elementsByTagName( QStringLiteral( "legendgroup" ) );
  for ( int i = 0; i < groups.size(); ++i )
  {
    const QDomElement candidate = groups.item( i ).toElement();
    if ( candidate.attribute( QStringLiteral( "name" ) ) == groupName )
    {
      groupElement = candidate;
      break;
    }
  }
  // groups are not embedded twice over
  if ( groupElement.isNull() || groupElement.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" ) )
    return nullptr;

  if ( mDraggedItems.isEmpty() )
    mOrderBeforeDrag = layerIDs();
  SkrLegendGroup *group = embedGroupElement( groupElement, projectFilePath, identifyDisabled, parent );
  notifyIfLayerOrderChanged();
  return group;
}

SkrLegendGroup *SkrLegend::embedGroupElement( const QDomElement &groupElement, const QString &projectFilePath,
    const QStringList &identifyDisabled, QTreeWidgetItem *parent )
{
  SkrLegendGroup *group = nullptr;
  {
    const QSignalBlocker blocker( this );
    const QString name = groupElement.attribute( QStringLiteral( "name" ) );
    group = parent ? new SkrLegendGroup( parent, name ) : new SkrLegendGroup( this, name );
    group->setEmbeddedProject( projectFilePath );
    QFont f;
    f.setItalic( true );
    group->setFont( 0, f );
  }
  setCurrentItem( group );

  SkrProject *project = SkrProject::instance();
  // Sub-groups are the elements inside this one, not groups looked up by name: a sub-group
  // named like a group holding it cannot lead back to that group.
  for ( QDomElement child = groupElement.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
  {
    if ( child.tagName() == QLatin1String( "legendlayer" ) )
    {
      const bool visible = child.attribute( QStringLiteral( "checked" ) ).compare( QLatin1String( "Qt::Checked" ), Qt::CaseInsensitive ) == 0;
      const QString id = child.firstChildElement( QStringLiteral( "filegroup" ) )
                         .firstChildElement( QStringLiteral( "legendlayerfile" ) )
                         .attribute( QStringLiteral( "layerid" ) );
      // a layer already in the tree keeps its place
      if ( id.isEmpty() || legendLayerForId( id ) )
        continue;

      QList<QDomNode> brokenNodes;
      QList<QPair<SkrVectorLayer *, QDomElement> > vectorLayers;
      project->createEmbeddedLayer( id, projectFilePath, brokenNodes, vectorLayers, false );

      // the node the tree inserted for the new layer, wherever it was put
      SkrLegendLayer *node = legendLayerForId( id );
      if ( !node )
        continue;
      takeNode( node );
      group->addChild( node );
      setCurrentItem( group );

      if ( !visible )
        node->setCheckStateIfCheckable( 0, Qt::Unchecked );

      if ( identifyDisabled.contains( id ) )
      {
        QStringList list = project->readListEntry( QStringLiteral( "Identify" ), QStringLiteral( "/disabledLayers" ) );
        list << id;
        project->writeEntry( QStringLiteral( "Identify" ), QStringLiteral( "/disabledLayers" ), list );
      }
    }
    else if ( child.tagName() == QLatin1String( "legendgroup" ) )
    {
      // a group the other project embeds itself is not followed
      if ( child.attribute( QStringLiteral( "embedded" ) ) != QLatin1String( "1" ) )
        embedGroupElement( child, projectFilePath, identifyDisabled, group );
    }
  }
  return group;
}

bool SkrLegend::notifyIfLayerOrderChanged()
{
  if ( layerIDs() == mOrderBeforeDrag )
    return false;
  updateMapCanvasLayerSet();
  emit zOrderChanged();
  return true;
}

// ---------------------------------------------------------------------------------------
// mouse: drag of nodes, right press, double click

QList<QTreeWidgetItem *> SkrLegend::draggedItems() const
{
  QList<QTreeWidgetItem *> items;
  for ( const QPointer<SkrLegendItem> &item : mDraggedItems )
  {
    if ( item )
      items << item.data();
  }
  return items;
}

void SkrLegend::hideInsertionLine()
{
  mDropLine->setGeometry( 0, -100, 1, 1 );
}

void SkrLegend::placeInsertionLine( int y, int x )
{
  mDropLine->setGeometry( x, y, viewport()->width(), 2 );
}

void SkrLegend::repaintInsertionLine()
{
  mDropLine->repaint();
}

QTreeWidgetItem *SkrLegend::bottomVisibleItem()
{
  QTreeWidgetItem *item = nullptr;
  for ( int i = topLevelItemCount() - 1; i >= 0 && !item; --i )
  {
    if ( !topLevelItem( i )->isHidden() )
      item = topLevelItem( i );
  }
  if ( !item )
    return nullptr;
  while ( QTreeWidgetItem *below = itemBelow( item ) )
    item = below;
  return item;
}

bool SkrLegend::isAboveItemMiddle( QTreeWidgetItem *item, int y )
{
  const QRect rect = visualItemRect( item );
  return y <= rect.top() + rect.height() / 2;
}

void SkrLegend::dragEnterEvent( QDragEnterEvent *e )
{
  if ( SkrMimeDataUtils::isUriList( e->mimeData() ) )
    e->acceptProposedAction();
  else
    e->ignore();
}

void SkrLegend::dragMoveEvent( QDragMoveEvent *e )
{
  if ( SkrMimeDataUtils::isUriList( e->mimeData() ) )
    e->acceptProposedAction();
  else
    e->ignore();
}

void SkrLegend::dropEvent( QDropEvent *e )
{
  if ( !SkrMimeDataUtils::isUriList( e->mimeData() ) )
  {
    e->ignore();
    return;
  }
  const SkrMimeDataUtils::UriList layers = SkrMimeDataUtils::decodeUriList( e->mimeData() );
  e->acceptProposedAction();
  if ( layers.isEmpty() )
    return;

  // new layers go beside the current node: make the node dropped on current (a symbology
  // row stands for its layer, a node inside an embedded group for that group)
  QTreeWidgetItem *target = itemAt( e->pos() );
  while ( target && !isLayerOrGroup( target ) )
    target = target->parent();
  target = outsideEmbedded( target );
  if ( target )
    setCurrentItem( target );

  emit layerUrisDropped( layers );
}

void SkrLegend::mousePressEvent( QMouseEvent *e )
{
  if ( e->button() == Qt::LeftButton )
  {
    mLeftButtonDown = true;
    mDropReference = dynamic_cast<SkrLegendItem *>( itemAt( e->pos() ) );
  }
  else if ( e->button() == Qt::RightButton )
  {
    QTreeWidgetItem *item = itemAt( e->pos() );
    if ( !item || item == currentItem() )
    {
      if ( !item )
        setCurrentItem( nullptr );
      handleRightClickEvent( item, e->globalPos() );
    }
  }
  QTreeWidget::mousePressEvent( e );
}

void SkrLegend::mouseMoveEvent( QMouseEvent *e )
{
  if ( !mLeftButtonDown )
  {
    SkrDebugLevel( QStringLiteral( "mouse not pressed" ), 3 );
    return;
  }

  if ( draggedItems().isEmpty() && !selectedItems().isEmpty() )
  {
    // the drag starts once the pointer leaves the pressed node
    if ( itemAt( e->pos() ) == static_cast<QTreeWidgetItem *>( mDropReference.data() ) )
      return;

    mOrderBeforeDrag = layerIDs();
    SkrDebugLevel( QStringLiteral( "layers prior to move: %1" ).arg( mOrderBeforeDrag.join( QStringLiteral( ", " ) ) ), 3 );

    mDraggedItems.clear();
    const QList<QTreeWidgetItem *> selection = selectedItems();
    for ( QTreeWidgetItem *item : selection )
    {
      SkrLegendItem *node = dynamic_cast<SkrLegendItem *>( item );
      if ( node && !insideEmbeddedGroup( node ) )
      {
        node->setHidden( true );
        mDraggedItems << node;
      }
    }
    // a node whose ancestor is lifted travels with it
    const QList<QPointer<SkrLegendItem> > lifted = mDraggedItems;
    for ( const QPointer<SkrLegendItem> &node : lifted )
    {
      bool hiddenAncestor = false;
      for ( QTreeWidgetItem *a = node->parent(); a && !hiddenAncestor; a = a->parent() )
        hiddenAncestor = a->isHidden();
      if ( hiddenAncestor )
      {
        mDraggedItems.removeAll( node );
        node->setHidden( false );
      }
    }
    setCursor( Qt::SizeVerCursor );
  }

  const QList<QTreeWidgetItem *> dragged = draggedItems();
  if ( dragged.isEmpty() )
  {
    SkrDebugLevel( QStringLiteral( "nothing to move" ), 3 );
    setCursor( Qt::ArrowCursor );
    return;
  }

  QTreeWidgetItem *item = itemAt( e->pos() );
  hideInsertionLine();
  repaintInsertionLine();
  mDropReference = nullptr;

  if ( item )
  {
    scrollToItem( item );
    SkrDebugLevel( QStringLiteral( "moveMoveEvent %1" ).arg( item->text( 0 ) ), 3 );
    while ( !isLayerOrGroup( item ) && item->parent() )
      item = item->parent();
    SkrDebugLevel( QStringLiteral( "layer/group %1" ).arg( item->text( 0 ) ), 3 );

    const QRect rect = visualItemRect( item );
    const int y = e->pos().y();
    bool placeLine = false;
    int lineY = 0;

    if ( SkrLegendLayer *layer = dynamic_cast<SkrLegendLayer *>( item ) )
    {
      QTreeWidgetItem *lastRow = ( layer->childCount() > 0 && layer->isExpanded() ) ? layer->child( layer->childCount() - 1 ) : layer;
      const int top = rect.top() + 1;
      const int bottom = visualItemRect( lastRow ).bottom() - 2;
      if ( !insideEmbeddedGroup( layer ) )
      {
        mDropReference = layer;
        placeLine = true;
        if ( y < ( top + bottom ) / 2 )
        {
          SkrDebugLevel( QStringLiteral( "insert before layer" ), 3 );
          mDropPosition = DropBefore;
          lineY = top;
        }
        else
        {
          SkrDebugLevel( QStringLiteral( "insert after layer" ), 3 );
          mDropPosition = DropAfter;
          lineY = bottom;
        }
      }
    }
    else if ( SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( item ) )
    {
      if ( isAboveItemMiddle( group, y ) )
      {
        if ( !insideEmbeddedGroup( group ) )
        {
          SkrDebugLevel( QStringLiteral( "insert before group" ), 3 );
          mDropReference = group;
          mDropPosition = DropBefore;
          placeLine = true;
          lineY = rect.top() + 1;
        }
      }
      else if ( !isEmbeddedGroup( group ) )
      {
        SkrDebugLevel( QStringLiteral( "insert into group" ), 3 );
        mDropReference = group;
        mDropPosition = DropInto;
        placeLine = true;
        lineY = rect.bottom() - 2;
      }
    }
    else
    {
      placeLine = true;
      lineY = rect.bottom() - 2;
    }

    if ( placeLine )
      placeInsertionLine( lineY, rect.left() );
    setCursor( Qt::SizeVerCursor );
  }
  else if ( viewport()->rect().contains( e->pos() ) )
  {
    SkrDebugLevel( QStringLiteral( "insert after last layer/group" ), 3 );
    for ( int i = topLevelItemCount() - 1; i >= 0; --i )
    {
      QTreeWidgetItem *top = topLevelItem( i );
      if ( !dragged.contains( top ) )
      {
        mDropReference = dynamic_cast<SkrLegendItem *>( top );
        mDropPosition = DropAfter;
        break;
      }
    }
    QTreeWidgetItem *bottom = bottomVisibleItem();
    placeInsertionLine( bottom ? visualItemRect( bottom ).bottom() + 1 : 0, 0 );
    setCursor( Qt::SizeVerCursor );
  }
  else
  {
    SkrDebugLevel( QStringLiteral( "No item here" ), 3 );
    setCursor( Qt::ForbiddenCursor );
  }
}

void SkrLegend::mouseReleaseEvent( QMouseEvent *e )
{
  const QStringList orderBefore = layerIDs();
  QTreeWidget::mouseReleaseEvent( e );
  mLeftButtonDown = false;

  const QList<QTreeWidgetItem *> dragged = draggedItems();
  if ( dragged.isEmpty() )
  {
    mDraggedItems.clear();
    if ( dynamic_cast<SkrLegendGroup *>( currentItem() ) && layerIDs() != orderBefore && mMapCanvas )
      mMapCanvas->refresh();
    return;
  }

  setCursor( Qt::ArrowCursor );
  hideInsertionLine();
  for ( QTreeWidgetItem *item : dragged )
    item->setHidden( false );

  QTreeWidgetItem *reference = mDropReference.data();
  DropPosition position = mDropPosition;
  if ( reference )
  {
    bool done = false;
    if ( position == DropBefore )
    {
      SkrDebugLevel( QStringLiteral( "before => drop after" ), 3 );
      QTreeWidgetItem *previous = previousSibling( reference );
      while ( previous && dragged.contains( previous ) )
        previous = previousSibling( previous );

      if ( previous )
      {
        SkrDebugLevel( QStringLiteral( "prev sibling" ), 3 );
        reference = previous;
        for ( QTreeWidgetItem *item : dragged )
        {
          moveItem( static_cast<SkrLegendItem *>( item ), reference );
          reference = item;
        }
        done = true;
      }
      else if ( reference->parent() )
      {
        SkrDebugLevel( QStringLiteral( "parent" ), 3 );
        reference = reference->parent();
        position = DropInto;
      }
      else
      {
        SkrDebugLevel( QStringLiteral( "root" ), 3 );
        reference = invisibleRootItem();
        position = DropAfter;
      }
    }

    if ( !done && position == DropAfter )
    {
      SkrDebugLevel( QStringLiteral( "drop after" ), 3 );
      for ( QTreeWidgetItem *item : dragged )
      {
        moveItem( static_cast<SkrLegendItem *>( item ), reference );
        reference = item;
      }
    }
    else if ( !done && position == DropInto )
    {
      SkrDebugLevel( QStringLiteral( "insert into" ), 3 );
      SkrLegendItem *group = dynamic_cast<SkrLegendItem *>( reference );
      for ( QTreeWidgetItem *item : dragged )
        moveItemIntoGroup( static_cast<SkrLegendItem *>( item ), group );
    }

    for ( int i = 0; i < topLevelItemCount(); ++i )
      recomputeGroupCheckStates( topLevelItem( i ) );
  }
  else
  {
    SkrDebugLevel( QStringLiteral( "Drop NO_ACTION" ), 3 );
  }

  mDraggedItems.clear();
  notifyIfLayerOrderChanged();
}

void SkrLegend::mouseDoubleClickEvent( QMouseEvent *e )
{
  // no expanding, collapsing or editing by double click: the main window decides what it does
  Q_UNUSED( e )
  emit doubleClickActionRequested();
}

void SkrLegend::handleRightClickEvent( QTreeWidgetItem *item, const QPoint &position )
{
  if ( !mMapCanvas )
    return;
  emit contextMenuRequested( item, position );
}
