/*
 * Draws the map's layers on a background thread and shows the finished image in a graphics view
 * that also handles tools, zooming, panning and a history of extents. A change of view goes to
 * mMapRenderer first; refresh() then starts a timer, startRender() copies the renderer's settings
 * into a RenderJob, and renderJobFinished() puts the job's image on the map item, back on the GUI
 * thread. mJob is the pass whose result is still wanted, while mRetiredJobs holds cancelled passes
 * that may not have returned yet. Code that reads or removes layers calls stopRendering() first,
 * which waits for both kinds. Setting an extent does not draw by itself, so callers follow
 * setExtent() with refresh().
 */
#include "skrmapcanvas.h"
#include "skrreplacingfile.h"

#include <QApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGlobalStatic>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QSettings>
#include <QTextStream>
#include <QThreadPool>
#include <QWheelEvent>

#include <cmath>
#include <exception>

#include "skrcsexception.h"
#include "skrdrawbudget.h"
#include "skrexception.h"
#include "skrlabelingengineinterface.h"
#include "skrlogger.h"
#include "skrmapcanvasitem.h"
#include "skrmapcanvasmap.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmapoverviewcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptool.h"
#include "skrmaptopixel.h"
#include "skrmessagelog.h"
#include "skrpngwriter.h"
#include "skrproject.h"
#include "skrvectorlayer.h"

namespace
{
  //! The one thread all canvases render on, so that no layer is drawn twice at once.
  class RenderThreadPool : public QThreadPool
  {
    public:
      RenderThreadPool()
      {
        setMaxThreadCount( 1 );
        // A negative timeout keeps the idle thread alive, so later passes need not start a new
        // one.
        setExpiryTimeout( -1 );
      }
  };
  Q_GLOBAL_STATIC( RenderThreadPool, sRenderPool )

  const int MAX_EXTENT_HISTORY = 100;
}

//
// RenderJob
//

SkrMapCanvas::RenderJob::RenderJob() = default;

SkrMapCanvas::RenderJob::~RenderJob() = default;

// Asks the pass to stop and returns without waiting. The flag is set before the lock is taken, so
// a pass that has not registered its renderer yet finds it in its own checks. The mutex keeps a
// registered renderer alive during the call, because run() clears mRenderer under the same mutex
// before the renderer is destroyed.
void SkrMapCanvas::RenderJob::cancel()
{
  mCancelled.store( true );
  QMutexLocker locker( &mMutex );
  if ( mRenderer )
    mRenderer->rendererContext()->setRenderingStopped( true );
}

bool SkrMapCanvas::RenderJob::isFinished() const
{
  QMutexLocker locker( &mMutex );
  return mFinished;
}

// Blocks until markFinished() was called, which submitRenderJob() does after run(). A job that is
// run directly, as saveAsImage() does, gets no such mark and must not be waited for here.
void SkrMapCanvas::RenderJob::waitForFinished()
{
  QMutexLocker locker( &mMutex );
  // The wait releases the mutex while it sleeps, so markFinished() can take it. It returns false
  // after 10 ms without a wake-up; a cancelled pass then gets its stop flag again, and the loop
  // tests mFinished anew, which also covers a wake-up without cause.
  while ( !mFinished )
  {
    // SkrMapRenderer::render() clears the stop flag as it starts: a cancel that came just
    // before is set again here, so that a waiting caller is never held up for a whole pass
    if ( !mDone.wait( &mMutex, 10 ) && mCancelled.load() && mRenderer )
      mRenderer->rendererContext()->setRenderingStopped( true );
  }
}

// The flag changes under the mutex so that a waiter cannot miss the wake-up between testing
// mFinished and going to sleep.
void SkrMapCanvas::RenderJob::markFinished()
{
  QMutexLocker locker( &mMutex );
  mFinished = true;
  mDone.wakeAll();
}

// Draws the layers into image, on the pool's thread or, for saveAsImage(), on the caller's. A size
// below one pixel, an unusable extent or an early cancel leaves image null, which callers read as
// "nothing drawn". There are two kinds of failure: a layer that reports drawError goes into
// failedLayerIds and the pass carries on, while an exception goes into layerErrors and restarts
// the drawing without that layer.
void SkrMapCanvas::RenderJob::run()
{
  if ( mCancelled.load() || size.width() < 1 || size.height() < 1 || !extent.isFinite() || extent.isEmpty() )
    return;

  image = SkrMapCanvasMap::newImage( size, dpi, background );

  // The failing layers are taken out of this copy. layerIds stays whole, since it bounds the
  // number of attempts (3 layers give at most 4, the last with no layer left) and
  // layersWillBeRemoved() searches it from the GUI thread.
  QStringList ids = layerIds;
  // Each pass that raises an error leaves the failing layer out and starts again, so at
  // most one pass per layer plus one.
  for ( int attempt = 0; attempt <= layerIds.size() && !mCancelled.load(); ++attempt )
  {
    // A fresh renderer for each attempt, local to this call: nothing of a broken attempt carries
    // over, and the canvas's own mMapRenderer stays with the GUI thread.
    SkrMapRenderer renderer;
    renderer.setDestinationCrs( destinationCrs );
    renderer.setMapUnits( mapUnits );
    renderer.setProjectionsEnabled( projectionsEnabled );
    renderer.enableOverviewMode( overview );
    renderer.setOutputSize( QSizeF( size ), dpi );
    renderer.setLayerSet( ids );
    if ( !renderer.setExtent( extent ) )
      break;
    // Read back from the renderer instead of copied from extent, because the image is placed on
    // the canvas, and its world file computed, by the extent that was really drawn.
    renderedExtent = renderer.extent();
    if ( labelingEngine && !overview )
      renderer.setLabelingEngine( labelingEngine->clone() );

    int layersDone = 0;
    const int total = ids.size();
    // Connected without a receiver object, the lambda runs directly on the drawing thread, in the
    // middle of render(). That lets it write to the local layersDone, which the error handling
    // below needs to find the layer that failed.
    QObject::connect( &renderer, &SkrMapRenderer::drawingProgress, [this, &renderer, &layersDone]( int current, int all )
    {
      layersDone = current;
      // render() clears the stop flag when it starts; a cancel that came just before
      // is taken up here
      if ( mCancelled.load() )
        renderer.rendererContext()->setRenderingStopped( true );
      if ( progress )
        progress( current, all );
    } );
    // Ids are kept instead of pointers, because reportProblems() looks at them later on the GUI
    // thread, when the layer may be gone. The test for duplicates also covers a layer that reports
    // again in a second attempt.
    QObject::connect( &renderer, &SkrMapRenderer::drawError, [this]( SkrMapLayer *layer )
    {
      if ( layer && !failedLayerIds.contains( layer->id() ) )
        failedLayerIds << layer->id();
    } );

    QString error;
    bool ok = false;
    {
      QPainter painter( &image );
      if ( antiAliasing )
        painter.setRenderHint( QPainter::Antialiasing );
      {
        // from here on cancel() reaches the renderer's context
        QMutexLocker locker( &mMutex );
        mRenderer = &renderer;
      }
      // No exception may leave this function: on the pool's thread nothing would catch it and the
      // program would end. The message is kept for layerErrors instead.
      try
      {
        renderer.render( &painter );
        ok = true;
      }
      catch ( SkrException &e )
      {
        error = e.what();
      }
      catch ( std::exception &e )
      {
        error = QString::fromLocal8Bit( e.what() );
      }
      catch ( ... )
      {
        error = QStringLiteral( "unknown error" );
      }
      painter.end();
    }

    {
      // Cleared while the renderer still exists. Once this block is left, cancel() and
      // waitForFinished() find null and keep away from a renderer that is about to be destroyed.
      QMutexLocker locker( &mMutex );
      mRenderer = nullptr;
    }

    if ( ok )
    {
      // a draw whose time ran out says so, also where no layer was being drawn then (labels)
      if ( renderer.rendererContext()->budgetSpent() && failedLayerIds.isEmpty() && !mCancelled.load() )
        layerErrors << qMakePair( QString(), SkrDrawBudget::cutShortMessage() );
      break;
    }

    // the layer being drawn is the one after the layers done, counted from the bottom
    const int failedIndex = total - 1 - layersDone;
    // With 5 layers and 2 done, the index is 5 - 1 - 2 = 2, the third entry of ids. When all 5
    // were done it is -1: the error came after the layers and cannot be pinned on one, so it is
    // recorded with an empty id and no further attempt is made.
    if ( failedIndex < 0 || failedIndex >= ids.size() )
    {
      layerErrors << qMakePair( QString(), error );
      break;
    }
    layerErrors << qMakePair( ids.at( failedIndex ), error );
    ids.removeAt( failedIndex );
    // Wipes what the broken attempt had already painted; otherwise the next one would draw the
    // same layers a second time on top of it.
    image.fill( background );
  }
}

// Queues the job on the shared thread. The lambda holds its own shared pointer, so the job
// outlives a canvas that has dropped it. onFinished runs later in the receiver's thread through
// its event loop, also for cancelled jobs, so the receiver has to tell whether it still wants the
// result.
void SkrMapCanvas::submitRenderJob( const std::shared_ptr<RenderJob> &job, QObject *receiver,
                                    const std::function<void( std::shared_ptr<RenderJob> )> &onFinished )
{
  if ( !job )
    return;
  sRenderPool()->start( [job, receiver, onFinished]()
  {
    job->run();
    // Post the result before marking the job finished: a receiver being destroyed waits
    // for the job to finish, so it is still alive here, and its destruction then drops
    // the posted call.
    if ( receiver && onFinished )
    {
      QMetaObject::invokeMethod( receiver, [job, onFinished]() { onFinished( job ); }, Qt::QueuedConnection );
    }
    job->markFinished();
  } );
}

//
// SkrMapCanvas
//

SkrMapCanvas::SkrMapCanvas( QWidget *parent, const char *name )
  : QGraphicsView( parent )
{
  if ( name )
    setObjectName( QString::fromUtf8( name ) );
  // Registered by name so that these pointer types can travel in queued signals and variants.
  qRegisterMetaType<SkrMapTool *>( "SkrMapTool*" );
  qRegisterMetaType<SkrMapLayer *>( "SkrMapLayer*" );

  mScene = new QGraphicsScene( this );
  setScene( mScene );
  // Scroll bars, alignment and anchors are set so that the view never shifts the scene by itself:
  // scene coordinates are viewport pixels, and moveCanvasContents() moves the picture during a
  // drag through the scene rectangle.
  setHorizontalScrollBarPolicy( Qt::ScrollBarAlwaysOff );
  setVerticalScrollBarPolicy( Qt::ScrollBarAlwaysOff );
  setFrameShape( QFrame::NoFrame );
  setAlignment( Qt::AlignLeft | Qt::AlignTop );
  setTransformationAnchor( QGraphicsView::NoAnchor );
  setResizeAnchor( QGraphicsView::NoAnchor );
  setViewportUpdateMode( QGraphicsView::FullViewportUpdate );
  setMouseTracking( true );
  viewport()->setMouseTracking( true );
  setFocusPolicy( Qt::StrongFocus );

  QSettings settings;
  // The stored numbers are taken as they come; setWheelAction() replaces an action outside the
  // enum and a factor that is not above 1. A factor that is not a number reads as 0 and so becomes
  // 2.
  setWheelAction( static_cast<WheelAction>( settings.value( QStringLiteral( "/skerry/wheel_action" ), 2 ).toInt() ),
                  settings.value( QStringLiteral( "/skerry/zoom_factor" ), 2 ).toDouble() );

  // Holds the canvas's view: layer set, extent, units and output size. Background passes do not
  // draw with it but with renderers of their own, set up from what createJob() copies out of it.
  mMapRenderer = new SkrMapRenderer;
  mMapRenderer->setParent( this );

  mMap = new SkrMapCanvasMap( this );
  mScene->addItem( mMap );
  moveCanvasContents( true );

  // Single shot with no delay: several refresh() calls made while one event is handled end in one
  // startRender() on the next turn of the event loop.
  mRefreshTimer.setSingleShot( true );
  mRefreshTimer.setInterval( 0 );
  connect( &mRefreshTimer, &QTimer::timeout, this, &SkrMapCanvas::startRender );

  connect( mMapRenderer, &SkrMapRenderer::drawError, this, &SkrMapCanvas::showError );
  connect( mMapRenderer, &SkrMapRenderer::mapUnitsChanged, this, &SkrMapCanvas::mapUnitsChanged );

  connect( SkrProject::instance(), &SkrProject::readProject, this, &SkrMapCanvas::readProject );
  connect( SkrProject::instance(), &SkrProject::writeProject, this, &SkrMapCanvas::writeProject );
  connect( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layersWillBeRemoved, this, &SkrMapCanvas::layersWillBeRemoved );

  const QSize size = viewport()->size();
  if ( size.width() > 0 && size.height() > 0 )
    mMapRenderer->setOutputSize( size, logicalDpiX() );
}

// The order matters. The timer goes first so that no new pass starts, then the passes are
// cancelled and waited for, then the tools go while scene and map item still exist, and the scene
// last.
SkrMapCanvas::~SkrMapCanvas()
{
  mRefreshTimer.stop();
  // every pass posts its result to this canvas: none may still run once it is gone
  retireJob();
  waitForRetiredJobs();
  for ( const QMetaObject::Connection &c : qAsConst( mLayerConnections ) )
    disconnect( c );
  mLayerConnections.clear();

  // The tool is deactivated while it still exists, and both pointers are cleared before the tools
  // are deleted, so that an unsetMapTool() call from a tool being destroyed finds nothing to do.
  if ( mMapTool )
    mMapTool->deactivate();
  mMapTool = nullptr;
  mLastNonZoomMapTool = nullptr;
  // the tools made on this canvas are its children: delete them while the canvas is whole
  const QList<SkrMapTool *> tools = findChildren<SkrMapTool *>( QString(), Qt::FindDirectChildrenOnly );
  qDeleteAll( tools );

  // the scene deletes the items it owns (the map item among them)
  delete mScene;
  mScene = nullptr;
  mMap = nullptr;
}

void SkrMapCanvas::setLayerSet( QList<SkrMapCanvasLayer> &layers )
{
  QStringList layerSet;
  QStringList layerSetOverview;
  for ( SkrMapCanvasLayer &record : layers )
  {
    if ( !record.layer() )
      continue;
    if ( record.isVisible() )
      layerSet << record.layer()->id();
    if ( record.isInOverview() )
      layerSetOverview << record.layer()->id();
  }

  // The comparison includes the order of the ids, so moving a layer up or down counts as a change
  // and draws anew. An unchanged list leaves the running pass alone.
  if ( mMapRenderer->layerSet() != layerSet )
  {
    // the running pass may still draw layers that are about to leave the set
    retireJob();
    mMapRenderer->setLayerSet( layerSet );
    mMapRenderer->updateFullExtent();
    connectLayers();
    mDirty = true;
    emit layersChanged();
    refresh();
  }

  if ( mMapOverview )
  {
    if ( mMapOverview->layerSet() != layerSetOverview )
      mMapOverview->setLayerSet( layerSetOverview );
    // the full extent may have changed even with the same layers
    updateOverview();
  }
}

// Follows the layers drawn now and lets go of the former ones. The connections are kept as handles
// because the lambda among them cannot be disconnected by name; without the disconnect, a layer
// that stays in the set would be connected twice and ask for two refreshes per signal.
// screenUpdateRequested only repaints the viewport, with no new pass.
void SkrMapCanvas::connectLayers()
{
  for ( const QMetaObject::Connection &c : qAsConst( mLayerConnections ) )
    disconnect( c );
  mLayerConnections.clear();

  const QList<SkrMapLayer *> drawn = layers();
  for ( SkrMapLayer *l : drawn )
  {
    mLayerConnections << connect( l, &SkrMapLayer::repaintRequested, this, &SkrMapCanvas::refresh );
    mLayerConnections << connect( l, &SkrMapLayer::screenUpdateRequested, this, [this]() { viewport()->update(); } );
    mLayerConnections << connect( l, &SkrMapLayer::layerCrsChanged, this, &SkrMapCanvas::layerCrsChange );
    if ( SkrVectorLayer *vl = qobject_cast<SkrVectorLayer *>( l ) )
      mLayerConnections << connect( vl, &SkrVectorLayer::selectionChanged, this, &SkrMapCanvas::selectionChangedSlot );
  }
}

void SkrMapCanvas::setCurrentLayer( SkrMapLayer *layer )
{
  mCurrentLayer = layer;
}

SkrMapLayer *SkrMapCanvas::currentLayer()
{
  return mCurrentLayer;
}

void SkrMapCanvas::updateOverview()
{
  if ( mMapOverview )
  {
    mMapOverview->updateFullExtent();
    mMapOverview->refresh();
  }
}

// Ties the overview's extent rectangle to this canvas and hands over background colour and
// antialiasing. A previous overview is disconnected first; null ends the link.
void SkrMapCanvas::enableOverviewMode( SkrMapOverviewCanvas *overview )
{
  if ( mMapOverview == overview )
    return;
  if ( mMapOverview )
    disconnect( this, &SkrMapCanvas::extentsChanged, mMapOverview, &SkrMapOverviewCanvas::drawExtentRect );

  mMapOverview = overview;
  if ( overview )
  {
    connect( this, &SkrMapCanvas::extentsChanged, overview, &SkrMapOverviewCanvas::drawExtentRect );
    overview->setBackgroundColor( mCanvasColor );
    overview->enableAntiAliasing( mAntiAliasing );
    overview->drawExtentRect();
  }
}

SkrMapCanvasMap *SkrMapCanvas::map()
{
  return mMap;
}

SkrMapRenderer *SkrMapCanvas::mapRenderer()
{
  return mMapRenderer;
}

QPaintDevice &SkrMapCanvas::canvasPaintDevice()
{
  return mMap->paintDevice();
}

double SkrMapCanvas::mapUnitsPerPixel() const
{
  return mMapRenderer->mapUnitsPerPixel();
}

SkrRectangle SkrMapCanvas::extent() const
{
  return mMapRenderer->extent();
}

SkrRectangle SkrMapCanvas::fullExtent() const
{
  return mMapRenderer->fullExtent();
}

// Gives the renderer a new extent, turning one without area into one that can be shown. Returns
// false when it is refused. It neither touches the history nor emits signals: setExtent() and the
// history steps do that themselves, which is why both can share it.
bool SkrMapCanvas::applyExtent( const SkrRectangle &r )
{
  SkrRectangle target = r;
  target.normalize();
  if ( !target.isFinite() )
  {
    logOnce( QStringLiteral( "extent:infinite" ), tr( "A map extent that is not finite was refused." ) );
    return false;
  }

  if ( target.width() <= 0 && target.height() <= 0 )
  {
    // a point: centre the current view on it
    const SkrRectangle current = mMapRenderer->extent();
    // A point borrows its size from the current view, so without one there is nothing to show.
    // With a view 100 wide and 50 high, the point (10, 20) becomes x from -40 to 60 and y from -5
    // to 45.
    if ( current.isEmpty() )
      return false;
    const SkrPoint c = target.center();
    target.set( c.x() - current.width() / 2, c.y() - current.height() / 2, c.x() + current.width() / 2, c.y() + current.height() / 2 );
  }
  else if ( target.width() <= 0 || target.height() <= 0 )
  {
    // a line: give it the other dimension from the canvas's aspect ratio
    const QSize s = viewport()->size();
    const double aspect = s.width() > 0 && s.height() > 0 ? double( s.height() ) / s.width() : 1.0;
    const SkrPoint c = target.center();
    double w = target.width();
    double h = target.height();
    if ( w <= 0 )
      w = h / aspect;
    else
      h = w * aspect;
    target.set( c.x() - w / 2, c.y() - h / 2, c.x() + w / 2, c.y() + h / 2 );
  }

  if ( !mMapRenderer->setExtent( target ) )
  {
    SkrDebug( QStringLiteral( "Extent refused: %1" ).arg( target.toString() ) );
    return false;
  }
  return true;
}

// Tells others about an extent that has already been set and moves the canvas items to match.
// scaleChanged is emitted only when the scale differs from the last one sent, so plain panning at
// the same scale stays quiet. No pass is started here.
void SkrMapCanvas::viewChanged()
{
  emit extentsChanged();
  const double s = mMapRenderer->scale();
  if ( s != mLastScale )
  {
    mLastScale = s;
    emit scaleChanged( s );
  }
  updateCanvasItemPositions();
  viewport()->update();
}

void SkrMapCanvas::setExtent( const SkrRectangle &r )
{
  if ( !applyExtent( r ) )
    return;

  // Read back because applyExtent() may have widened the extent asked for; the history must hold
  // what is shown. With A, B, C, D in the history and the index on B, a new extent E drops C and D
  // and leaves A, B, E with the index on E.
  const SkrRectangle current = mMapRenderer->extent();
  // the history keeps the extents shown; a new one drops the extents ahead of the current one
  while ( mLastExtent.size() > mLastExtentIndex + 1 )
    mLastExtent.removeLast();
  if ( mLastExtent.isEmpty() || mLastExtent.last() != current )
  {
    mLastExtent.append( current );
    // Past 100 entries the oldest goes. The index is set from the size afterwards, so it stays on
    // the newest entry.
    if ( mLastExtent.size() > MAX_EXTENT_HISTORY )
      mLastExtent.removeFirst();
  }
  mLastExtentIndex = mLastExtent.size() - 1;
  emitHistoryStatus();

  mDirty = true;
  viewChanged();
}

void SkrMapCanvas::setCenter( const SkrPoint &center )
{
  const SkrRectangle r = extent();
  const double w = r.width() / 2;
  const double h = r.height() / 2;
  setExtent( SkrRectangle( center.x() - w, center.y() - h, center.x() + w, center.y() + h ) );
}

SkrPoint SkrMapCanvas::center() const
{
  return extent().center();
}

// With three entries and the index at 1, both directions are open. An empty history has index -1,
// which closes both.
void SkrMapCanvas::emitHistoryStatus()
{
  emit zoomLastStatusChanged( mLastExtentIndex > 0 );
  emit zoomNextStatusChanged( mLastExtentIndex >= 0 && mLastExtentIndex < mLastExtent.size() - 1 );
}

// Shows all layers with a margin: an extent 100 wide is shown 105 wide. When there is no area and
// no layer present, the view stays as it is and is only drawn again.
void SkrMapCanvas::zoomToFullExtent()
{
  SkrRectangle r = fullExtent();
  if ( r.isFinite() && !r.isEmpty() )
  {
    r.scale( 1.05 );
    setExtent( r );
  }
  else if ( r.isFinite() && !mMapRenderer->layerSet().isEmpty() && layerCount() > 0 && !layers().isEmpty() )
  {
    // a single point or a straight line: centre on it
    setExtent( r );
  }
  refresh();
}

void SkrMapCanvas::zoomToPreviousExtent()
{
  if ( mLastExtentIndex > 0 )
  {
    // Moves the index and calls applyExtent() directly: setExtent() would cut off the entries
    // ahead, and zoomToNextExtent() would have nowhere to go.
    mLastExtentIndex--;
    applyExtent( mLastExtent.at( mLastExtentIndex ) );
    emitHistoryStatus();
    mDirty = true;
    viewChanged();
    refresh();
  }
}

void SkrMapCanvas::zoomToNextExtent()
{
  if ( mLastExtentIndex >= 0 && mLastExtentIndex < mLastExtent.size() - 1 )
  {
    mLastExtentIndex++;
    applyExtent( mLastExtent.at( mLastExtentIndex ) );
    emitHistoryStatus();
    mDirty = true;
    viewChanged();
    refresh();
  }
}

void SkrMapCanvas::clearExtent()
{
  stopRendering();
  mMapRenderer->clearExtent();
  clearExtentHistory();
  mDirty = true;
  viewChanged();
}

// Starts the history over with the current extent as its first entry, so that the next setExtent()
// has something to go back to. An empty extent is left out and the index becomes -1.
void SkrMapCanvas::clearExtentHistory()
{
  mLastExtent.clear();
  const SkrRectangle current = extent();
  if ( !current.isEmpty() )
    mLastExtent << current;
  mLastExtentIndex = mLastExtent.size() - 1;
  emitHistoryStatus();
}

// Puts the bounds of the layer's selected features, in the map's coordinates, into rect. A null
// layer means the current layer, if that is a vector layer. Returns false without a selection, on
// a failed transformation or for bounds that are not finite. True may still come with an empty
// rect, for a single point for instance; what is used only as a key for logOnce().
bool SkrMapCanvas::selectionExtent( SkrVectorLayer *layer, const QString &what, SkrRectangle &rect )
{
  if ( !layer )
    layer = qobject_cast<SkrVectorLayer *>( mCurrentLayer );
  if ( !layer || layer->selectedFeatureCount() == 0 )
    return false;

  // the selection's extent reads features: keep the rendering thread off the layer
  stopRendering( true );
  try
  {
    rect = mMapRenderer->layerExtentToOutputExtent( layer, layer->boundingBoxOfSelected() );
  }
  catch ( SkrCsException &e )
  {
    logOnce( QStringLiteral( "%1:%2" ).arg( what, layer->id() ), tr( "Could not transform the selection of %1: %2" ).arg( layer->name(), e.what() ) );
    return false;
  }
  return rect.isFinite();
}

void SkrMapCanvas::zoomToSelected( SkrVectorLayer *layer )
{
  SkrRectangle rect;
  if ( !selectionExtent( layer, QStringLiteral( "zoomToSelected" ), rect ) )
    return;

  if ( rect.isEmpty() )
  {
    // one point, or points on a line: zoom in on their centre
    const SkrPoint c = rect.center();
    // Bounds without area give no scale to zoom to, so the present view is halved instead: 400
    // units across become 200.
    rect = extent();
    rect.scale( 0.5, &c );
  }
  setExtent( rect );
  refresh();
}

void SkrMapCanvas::panToSelected( SkrVectorLayer *layer )
{
  SkrRectangle rect;
  if ( !selectionExtent( layer, QStringLiteral( "panToSelected" ), rect ) )
    return;
  setCenter( rect.center() );
  refresh();
}

void SkrMapCanvas::setMapTool( SkrMapTool *tool )
{
  if ( !tool )
    return;

  if ( mMapTool )
    mMapTool->deactivate();

  // The earlier tool is remembered only when a transient tool takes over from one that is not
  // transient; any other change clears the memory. Right-clicking with the transient tool goes
  // back through this method, see mouseReleaseEvent().
  if ( tool->isTransient() && mMapTool && !mMapTool->isTransient() )
  {
    // remember the tool to return to when the transient tool is done
    mLastNonZoomMapTool = mMapTool;
  }
  else
  {
    mLastNonZoomMapTool = nullptr;
  }

  mMapTool = tool;
  mMapTool->activate();
  emit mapToolSet( mMapTool );
}

void SkrMapCanvas::unsetMapTool( SkrMapTool *tool )
{
  if ( mMapTool && mMapTool == tool )
  {
    mMapTool->deactivate();
    mMapTool = nullptr;
    emit mapToolSet( nullptr );
    viewport()->setCursor( Qt::ArrowCursor );
  }
  // Also forgets the tool as the one to return to, so that a right click cannot bring back a tool
  // that has been taken away.
  if ( mLastNonZoomMapTool && mLastNonZoomMapTool == tool )
    mLastNonZoomMapTool = nullptr;
}

SkrMapTool *SkrMapCanvas::mapTool()
{
  return mMapTool;
}

void SkrMapCanvas::setCanvasColor( const QColor &color )
{
  mCanvasColor = color;
  setBackgroundBrush( QBrush( color ) );
  mScene->setBackgroundBrush( QBrush( color ) );
  mMap->setBackgroundColor( color );
  if ( mMapOverview )
  {
    mMapOverview->setBackgroundColor( color );
    mMapOverview->refresh();
  }
}

QColor SkrMapCanvas::canvasColor() const
{
  return mCanvasColor;
}

void SkrMapCanvas::updateScale()
{
  const double s = mMapRenderer->scale();
  mLastScale = s;
  emit scaleChanged( s );
}

// Computing the full extent asks the layers, so drawing stops first; a pass interrupted by this is
// scheduled again.
void SkrMapCanvas::updateFullExtent()
{
  stopRendering( true );
  mMapRenderer->updateFullExtent();
  updateOverview();
}

// Only switches the flag. While frozen, refresh() just marks the canvas dirty, and thawing draws
// nothing: whoever thaws calls refresh() if needed, as SkrAttributeTableView::releaseCanvas()
// does.
void SkrMapCanvas::freeze( bool frz )
{
  mFrozen = frz;
}

bool SkrMapCanvas::isFrozen()
{
  return mFrozen;
}

void SkrMapCanvas::setDirty( bool dirty )
{
  mDirty = dirty;
}

bool SkrMapCanvas::isDirty() const
{
  return mDirty;
}

void SkrMapCanvas::setMapUnits( Skerry::UnitType u )
{
  mMapRenderer->setMapUnits( u );
  updateScale();
}

Skerry::UnitType SkrMapCanvas::mapUnits() const
{
  return mMapRenderer->mapUnits();
}

void SkrMapCanvas::mapUnitsChanged()
{
  updateScale();
}

const SkrMapToPixel *SkrMapCanvas::getCoordinateTransform()
{
  return mMapRenderer->coordinateTransform();
}

// A refresh that is scheduled but not started counts as drawing too. waitWhileRendering() relies
// on this to see work that has no job yet.
bool SkrMapCanvas::isDrawing()
{
  return mJob || mRefreshTimer.isActive();
}

// The range test relies on WheelZoom being the first and WheelNothing the last value of the enum.
// A factor of 0.5 or one that is not a number is replaced by 2.
void SkrMapCanvas::setWheelAction( WheelAction action, double factor )
{
  if ( action < WheelZoom || action > WheelNothing )
    action = WheelZoomToMouseCursor;
  mWheelAction = action;
  // a factor of 1 or less would not zoom, or zoom the wrong way
  mWheelZoomFactor = std::isfinite( factor ) && factor > 1.0 ? factor : 2.0;
}

void SkrMapCanvas::zoomIn()
{
  zoomByFactor( 1 / mWheelZoomFactor );
}

void SkrMapCanvas::zoomOut()
{
  zoomByFactor( mWheelZoomFactor );
}

void SkrMapCanvas::zoomScale( double newScale )
{
  const double current = scale();
  // Written as !( current > 0 ) so that a scale that is not a number is refused as well. Going
  // from 10000 to 5000 passes on the factor 0.5, which halves the extent.
  if ( !std::isfinite( newScale ) || newScale <= 0 || !( current > 0 ) )
    return;
  zoomByFactor( newScale / current );
}

// The factor applies to the size of the extent, so values below 1 zoom in: with a wheel factor of
// 2, zoomIn() passes 0.5 and zoomOut() passes 2.
void SkrMapCanvas::zoomByFactor( double scaleFactor )
{
  if ( !std::isfinite( scaleFactor ) || scaleFactor <= 0 )
    return;
  SkrRectangle r = extent();
  r.scale( scaleFactor );
  setExtent( r );
  refresh();
}

void SkrMapCanvas::zoomWithCenter( int x, int y, bool zoomIn )
{
  const double scaleFactor = zoomIn ? 1 / mWheelZoomFactor : mWheelZoomFactor;
  SkrRectangle r = extent();
  const SkrPoint c = getCoordinateTransform()->toMapCoordinates( x, y );
  r.scale( scaleFactor, &c );
  setExtent( r );
  refresh();
}

void SkrMapCanvas::enableAntiAliasing( bool flag )
{
  mAntiAliasing = flag;
  mMap->enableAntiAliasing( flag );
  setRenderHint( QPainter::Antialiasing, flag );
  if ( mMapOverview )
    mMapOverview->enableAntiAliasing( flag );
}

void SkrMapCanvas::useImageToRender( bool flag )
{
  mUseImageToRender = flag;
}

SkrMapLayer *SkrMapCanvas::layer( int index )
{
  const QStringList &set = mMapRenderer->layerSet();
  if ( index < 0 || index >= set.size() )
    return nullptr;
  return SkrMapLayerRegistry::instance()->mapLayer( set.at( index ) );
}

int SkrMapCanvas::layerCount() const
{
  return mMapRenderer->layerSet().size();
}

// Ids that the registry no longer knows are skipped, so the list can be shorter than layerCount().
QList<SkrMapLayer *> SkrMapCanvas::layers() const
{
  QList<SkrMapLayer *> result;
  const QStringList &set = mMapRenderer->layerSet();
  for ( const QString &id : set )
  {
    if ( SkrMapLayer *l = SkrMapLayerRegistry::instance()->mapLayer( id ) )
      result << l;
  }
  return result;
}

QPoint SkrMapCanvas::mouseLastXY()
{
  return mMouseLastXY;
}

double SkrMapCanvas::scale()
{
  return mMapRenderer->scale();
}

// Stopping the pass is not enough: a scheduled refresh would soon fill the canvas again, so the
// timer is stopped too.
void SkrMapCanvas::clear()
{
  stopRendering();
  mRefreshTimer.stop();
  mMap->clearContent();
  mPassProblems.clear();
  mDirty = true;
  viewport()->update();
}

// Cancels the current pass without waiting and moves it to mRetiredJobs. With mJob empty, the
// result it may still post is ignored by renderJobFinished(). The list is walked backwards because
// removing an entry shifts those after it.
void SkrMapCanvas::retireJob()
{
  // passes that have returned need no waiting for
  for ( int i = mRetiredJobs.size() - 1; i >= 0; --i )
  {
    if ( mRetiredJobs.at( i )->isFinished() )
      mRetiredJobs.removeAt( i );
  }
  if ( !mJob )
    return;
  mJob->cancel();
  mRetiredJobs << mJob;
  mJob.reset();
}

void SkrMapCanvas::waitForRetiredJobs()
{
  const QList<std::shared_ptr<RenderJob>> jobs = mRetiredJobs;
  mRetiredJobs.clear();
  for ( const std::shared_ptr<RenderJob> &job : jobs )
    job->waitForFinished();
}

// Cancels the passes of this canvas and its overview and blocks until they have returned, so that
// the caller may read or change layers afterwards. A start that is only scheduled is not
// cancelled; it comes on a later turn of the event loop. With resumeLater, whatever was
// interrupted is scheduled again, and the caller still has the layers to itself until it returns
// to the event loop.
void SkrMapCanvas::stopRendering( bool resumeLater )
{
  const bool interrupted = static_cast<bool>( mJob );
  retireJob();

  // the overview draws the same layers on the same thread: stop it too, before waiting
  // for passes that may be queued behind its own
  bool overviewInterrupted = false;
  if ( mMapOverview )
  {
    overviewInterrupted = mMapOverview->isDrawing();
    mMapOverview->stopRendering();
  }
  waitForRetiredJobs();

  if ( resumeLater )
  {
    if ( interrupted )
    {
      mDirty = true;
      refresh();
    }
    if ( overviewInterrupted )
      mMapOverview->refresh();
  }
}

// Brings the image up to date before returning. A scheduled start is made at once, and the result
// is taken here instead of from the posted call. That call still arrives later, but mJob has moved
// on by then and it is ignored.
void SkrMapCanvas::waitWhileRendering()
{
  // each round either finishes a pass or ends; a bounded number of rounds guards against
  // handlers that keep asking for more
  for ( int round = 0; round < 10 && isDrawing(); ++round )
  {
    if ( mRefreshTimer.isActive() )
    {
      mRefreshTimer.stop();
      startRender();
    }
    if ( !mJob )
      break;
    std::shared_ptr<RenderJob> job = mJob;
    job->waitForFinished();
    renderJobFinished( job );
  }
}

// Asks for a new pass on the next turn of the event loop. Restarting a timer that already runs
// adds no second pass. On a frozen or switched-off canvas the wish is kept only as mDirty.
void SkrMapCanvas::refresh()
{
  if ( mFrozen || !mRenderFlag )
  {
    mDirty = true;
    return;
  }
  mRefreshTimer.start();
}

// Copies what a pass needs on the GUI thread, so that run() need not read the canvas while the
// user changes it. The labeling engine is cloned for the same reason. progress stays unset, and
// run() allows for that.
std::shared_ptr<SkrMapCanvas::RenderJob> SkrMapCanvas::createJob( QSize size ) const
{
  auto job = std::make_shared<RenderJob>();
  job->layerIds = mMapRenderer->layerSet();
  job->extent = mMapRenderer->extent();
  job->size = size;
  job->dpi = mMapRenderer->outputDpi();
  job->projectionsEnabled = mMapRenderer->hasCrsTransformEnabled();
  job->destinationCrs = mMapRenderer->destinationCrs();
  job->mapUnits = mMapRenderer->mapUnits();
  job->background = mCanvasColor;
  job->antiAliasing = mAntiAliasing;
  if ( mMapRenderer->labelingEngine() )
    job->labelingEngine.reset( mMapRenderer->labelingEngine()->clone() );
  return job;
}

void SkrMapCanvas::startRender()
{
  mRefreshTimer.stop();
  // a new pass replaces the running one
  retireJob();
  if ( mFrozen || !mRenderFlag )
    return;

  const QSize size = viewport()->size();
  if ( size.width() < 1 || size.height() < 1 )
  {
    logOnce( QStringLiteral( "size:empty" ), tr( "The map canvas has no area to draw into." ) );
    return;
  }
  // The viewport changed since the renderer last heard of it. The extent is applied again so that
  // the renderer fits it to the new size.
  if ( mMapRenderer->outputSize() != size )
  {
    mMapRenderer->setOutputSize( size, logicalDpiX() );
    applyExtent( mMapRenderer->extent() );
  }
  if ( !( mMapRenderer->mapUnitsPerPixel() > 0 ) || mMapRenderer->extent().isEmpty() )
  {
    // nothing to show yet: just the background
    mMap->clearContent();
    mPassProblems.clear();
    return;
  }

  std::shared_ptr<RenderJob> job = createJob( size );
  // run() calls this on the drawing thread; the queued call brings the signal over to the GUI
  // thread.
  job->progress = [this]( int current, int total )
  {
    // the canvas waits for its passes before it is destroyed
    QMetaObject::invokeMethod( this, [this, current, total]() { emit setProgress( current, total ); }, Qt::QueuedConnection );
  };
  mJob = job;
  emit renderStarting();
  submitRenderJob( job, this, [this]( std::shared_ptr<RenderJob> finished ) { renderJobFinished( finished ); } );
}

// Takes over a finished pass, either from the posted call or directly from waitWhileRendering().
// Only the pass in mJob counts, so each result is used once.
void SkrMapCanvas::renderJobFinished( const std::shared_ptr<RenderJob> &job )
{
  if ( !job || job != mJob )
    return; // a pass that was replaced or stopped
  // The result is posted just before the job is marked finished, so the drawing thread may still
  // be at its last step here. The wait is short and ensures it is done with the job.
  job->waitForFinished();
  mJob.reset();

  const QStringList problems = reportProblems( *job );

  // Without a usable image the one on show stays, and mDirty stays as it was. Problems have been
  // reported by then in either case.
  if ( job->isCancelled() || job->image.isNull() )
    return;
  mPassProblems = problems;

  // take the image out of the job: painting into an image still shared with it would
  // copy all of it here, on the GUI thread
  QImage image = std::move( job->image );
  job->image = QImage();
  {
    // Receivers of renderComplete, and the active tool after them, get their turn before the image
    // is shown. What receivers paint here becomes part of the image and so also of a file saved
    // from it.
    QPainter painter( &image );
    if ( mAntiAliasing )
      painter.setRenderHint( QPainter::Antialiasing );
    emit renderComplete( &painter );
    painter.end();
  }
  if ( mMapTool )
    callTool( "renderComplete", [this]() { mMapTool->renderComplete(); } );

  mMap->setContent( image, job->renderedExtent );
  mDirty = false;
  viewport()->update();
  emit setProgress( job->layerIds.size(), job->layerIds.size() );
  emit mapCanvasRefreshed();
}

// Keeps a layer that fails on every redraw from flooding the log. The key decides, not the text: a
// second message under the same key is dropped even when its wording differs.
void SkrMapCanvas::logOnce( const QString &key, const QString &message )
{
  if ( mLoggedErrors.contains( key ) )
    return;
  mLoggedErrors.insert( key );
  // one channel: the log reaches the window's log viewer, and the error stream of a snapshot
  SkrMessageLog::logMessage( message, tr( "Rendering" ), SkrMessageLog::WARNING );
}

QString SkrMapCanvas::drawFailure( SkrMapLayer *layer, const QString &id )
{
  const QString reason = layer ? layer->lastError() : tr( "the layer is gone" );
  return tr( "Could not draw %1 because:\n%2" ).arg( layer ? layer->name() : id,
         reason.isEmpty() ? tr( "the layer gave no reason" ) : reason );
}

// Returns a text for each problem of this pass, including those logOnce() keeps out of the log
// because they were logged before; saveAsImage() hands the full list on. Layers are looked up by
// id, since one may have been removed meanwhile. An empty id stands for a problem of the whole
// map.
QStringList SkrMapCanvas::reportProblems( const RenderJob &job )
{
  QStringList problems;
  for ( const QString &id : qAsConst( job.failedLayerIds ) )
  {
    SkrMapLayer *l = SkrMapLayerRegistry::instance()->mapLayer( id );
    const QString text = drawFailure( l, id );
    logOnce( QStringLiteral( "draw:%1" ).arg( id ), text );
    problems << text;
  }
  for ( const QPair<QString, QString> &error : qAsConst( job.layerErrors ) )
  {
    SkrMapLayer *l = SkrMapLayerRegistry::instance()->mapLayer( error.first );
    const QString text = error.first.isEmpty() ? tr( "Could not draw the map whole: %1" ).arg( error.second )
                         : tr( "Could not draw %1: %2" ).arg( l ? l->name() : error.first, error.second );
    logOnce( QStringLiteral( "error:%1" ).arg( error.first ), text );
    problems << text;
  }
  return problems;
}

// Runs a tool's handler at once and turns a failed coordinate transformation into a log entry, so
// that it does not travel up through Qt's event handling. Other exceptions pass through.
void SkrMapCanvas::callTool( const char *what, const std::function<void()> &callback )
{
  try
  {
    callback();
  }
  catch ( SkrCsException &e )
  {
    logOnce( QStringLiteral( "tool:%1" ).arg( QString::fromLatin1( what ) ),
             tr( "A map tool could not transform coordinates: %1" ).arg( e.what() ) );
  }
}

void SkrMapCanvas::selectionChangedSlot()
{
  SkrMapLayer *l = qobject_cast<SkrMapLayer *>( sender() );
  emit selectionChanged( l );
  refresh();
}

bool SkrMapCanvas::writeImage( const QImage &image, const QString &fileName, const QString &format, QString *error )
{
  if ( format.compare( QLatin1String( "PNG" ), Qt::CaseInsensitive ) != 0 )
  {
    // as the PNG: whole under the name, and never into a pipe or a device standing there
    return SkrReplacingFile::write( fileName, [&]( QIODevice & device, QString * why )
    {
      QImageWriter writer( &device, format.toLocal8Bit() );
      if ( writer.write( image ) )
        return true;
      *why = writer.errorString();
      return false;
    }, error );
  }
  // drawn over an opaque background, every pixel stays opaque: no alpha channel needed
  return SkrPngWriter::write( image, fileName, mCanvasColor.alpha() == 255, error );
}

// Saves the map with a world file beside it. A pixmap that is not null sets the size, and receives
// the drawn picture; otherwise the canvas's own image is saved as it is shown. The result tells
// about the image only: a world file that could not be written is logged and true is still
// returned. mImageProblems then holds what could not be drawn.
bool SkrMapCanvas::saveAsImage( QString fileName, QPixmap *pixmap, QString format, QString *error )
{
  if ( fileName.isEmpty() )
  {
    if ( error )
      *error = tr( "No file name was given for the map image." );
    return false;
  }
  if ( format.isEmpty() )
    format = QStringLiteral( "PNG" );

  SkrRectangle imageExtent;
  double mupp = 0;
  bool saved = false;
  QString writeError;
  mImageProblems.clear();
  if ( pixmap && !pixmap->isNull() )
  {
    // render into the pixmap here, with the rendering thread stopped
    stopRendering( true );
    std::shared_ptr<RenderJob> job = createJob( pixmap->size() );
    // drawn at the resolution of the device it is drawn for: the pixmap's, not the screen's
    if ( pixmap->logicalDpiX() > 0 )
      job->dpi = pixmap->logicalDpiX();
    // Runs on this thread and is not handed to the pool, so the call returns with the image ready.
    // The canvas's passes were stopped above because both would read the same layers.
    job->run();
    mImageProblems = reportProblems( *job );
    if ( job->image.isNull() )
    {
      const QString why = tr( "Could not render the map into an image for %1" ).arg( fileName );
      logOnce( QStringLiteral( "save:%1" ).arg( fileName ), why );
      if ( error )
        *error = why;
      return false;
    }
    // taken out of the job, not shared with it: painting into a shared image copies it
    QImage image = std::move( job->image );
    job->image = QImage();
    {
      QPainter painter( &image );
      emit renderComplete( &painter );
    }
    saved = writeImage( image, fileName, format, &writeError );
    imageExtent = job->renderedExtent;
    // Map units per pixel for the world file: an extent 1000 units wide on 500 pixels gives 2.
    mupp = image.width() > 0 ? imageExtent.width() / image.width() : 0;
    // handed over, not copied
    *pixmap = QPixmap::fromImage( std::move( image ) );
  }
  else
  {
    // Finishes a scheduled or running pass first, so that the file shows the current view and not
    // the one before it.
    waitWhileRendering();
    const QImage &image = mMap->contentImage();
    if ( image.isNull() )
    {
      if ( error )
        *error = tr( "The map has no image to save yet." );
      return false;
    }
    mImageProblems = mPassProblems;
    saved = writeImage( image, fileName, format, &writeError );
    imageExtent = mMap->contentExtent();
    if ( imageExtent.isEmpty() )
      imageExtent = extent();
    mupp = image.width() > 0 ? imageExtent.width() / image.width() : 0;
  }

  if ( !saved )
  {
    SkrMessageLog::logMessage( tr( "Could not save the map image to %1: %2" ).arg( fileName, writeError ), tr( "Rendering" ) );
    if ( error )
      *error = writeError;
    return false;
  }

  // world file: first and last letter of the image's extension plus "w" (png -> pgw)
  const QFileInfo info( fileName );
  // "map.png" gives "pgw" and "map.tiff" gives "tfw". A name without a suffix takes the format
  // instead, so the suffix has at least one letter for the lines below.
  QString suffix = info.suffix();
  if ( suffix.isEmpty() )
    suffix = format.toLower();
  // (in capitals after a suffix in capitals: "IMAGE.JPG" and "IMAGE.JGW", as readers look for them)
  const QString worldSuffix = QString( suffix.at( 0 ) ) + suffix.at( suffix.size() - 1 ) + ( suffix == suffix.toUpper() && suffix != suffix.toLower() ? QLatin1Char( 'W' ) : QLatin1Char( 'w' ) );
  // Only the last suffix is replaced: "map.v2.png" gets "map.v2.pgw".
  const QString worldFileName = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName() + QLatin1Char( '.' ) + worldSuffix;
  // a name made up beside the image, written whole under it: a link standing there is
  // replaced, never written through
  QString text;
  QTextStream stream( &text );
  // 17 significant digits are enough to read a double back unchanged. For an extent from x = 1000
  // to 3000 with its top at y = 5000, on 1000 pixels, the pixel size is 2 and the centre of the
  // first pixel is written as 1001 and 4999, half a pixel inside the corner.
  stream.setRealNumberPrecision( 17 );
  // pixel size in x, rotations, negative pixel size in y, centre of the top-left pixel
  stream << mupp << "\n"
         << 0 << "\n"
         << 0 << "\n"
         << -mupp << "\n"
         << imageExtent.xMinimum() + mupp / 2.0 << "\n"
         << imageExtent.yMaximum() - mupp / 2.0 << "\n";
  // The stream may still hold text back; it has to reach the string before that is converted
  // below.
  stream.flush();
  QString worldError;
  if ( !SkrReplacingFile::write( worldFileName, text.toUtf8(), &worldError, SkrReplacingFile::ReplaceLink ) )
  {
    // the image itself was written: the missing world file is told, not taken for the image's failure
    SkrMessageLog::logMessage( tr( "Could not write the world file %1: %2" ).arg( worldFileName, worldError ), tr( "Rendering" ),
                               SkrMessageLog::WARNING );
  }
  return true;
}

void SkrMapCanvas::layerStateChange()
{
  refresh();
}

void SkrMapCanvas::layerCrsChange()
{
  updateFullExtent();
  refresh();
}

void SkrMapCanvas::setRenderFlag( bool flag )
{
  // Set before anything else, so that a start already scheduled finds the flag off in
  // startRender() and draws nothing.
  mRenderFlag = flag;
  if ( mRenderFlag )
    refresh();
  else
    stopRendering();
}

void SkrMapCanvas::showError( SkrMapLayer *mapLayer )
{
  if ( !mapLayer )
    return;
  logOnce( QStringLiteral( "draw:%1" ).arg( mapLayer->id() ), drawFailure( mapLayer, mapLayer->id() ) );
}

// Takes the view from the first mapcanvas element. The history starts over, so that one cannot
// step back to extents of the project open before. No pass is scheduled here; the canvas is only
// marked dirty.
void SkrMapCanvas::readProject( const QDomDocument &doc )
{
  const QDomNodeList nodes = doc.elementsByTagName( QStringLiteral( "mapcanvas" ) );
  if ( nodes.isEmpty() )
  {
    SkrDebug( QStringLiteral( "The project holds no map canvas settings" ) );
    return;
  }
  stopRendering();
  QDomNode node = nodes.item( 0 );
  mMapRenderer->readXML( node );
  clearExtentHistory();
  mDirty = true;
  viewChanged();
}

void SkrMapCanvas::writeProject( QDomDocument &doc )
{
  const QDomNodeList nodes = doc.elementsByTagName( QStringLiteral( "skerry" ) );
  if ( nodes.isEmpty() )
  {
    SkrDebug( QStringLiteral( "No skerry element in the project document" ) );
    return;
  }
  QDomNode root = nodes.item( 0 );
  QDomElement canvasElement = doc.createElement( QStringLiteral( "mapcanvas" ) );
  root.appendChild( canvasElement );
  mMapRenderer->writeXML( canvasElement, doc );
}

void SkrMapCanvas::layersWillBeRemoved( const QStringList &layerIds )
{
  // The layers are deleted once this returns: no pass may still draw them, neither one of
  // the current sets nor a cancelled one that has not stopped yet.
  bool affected = mMapOverview && mMapOverview->usesAnyLayer( layerIds );
  // The retired passes are included because a layer that has already left the set may still be in
  // the hands of a cancelled pass. The current pass appended here may be null, hence the test in
  // the loop.
  const QList<std::shared_ptr<RenderJob>> passes = QList<std::shared_ptr<RenderJob>>( mRetiredJobs ) << mJob;
  for ( const QString &id : layerIds )
  {
    affected = affected || mMapRenderer->layerSet().contains( id );
    for ( const std::shared_ptr<RenderJob> &job : passes )
      affected = affected || ( job && !job->isFinished() && job->layerIds.contains( id ) );
  }
  if ( !affected )
    return;

  // Both states are noted before stopRendering() clears them. They tell below whether a drawing
  // has to be repeated although its own layer set did not change.
  const bool interrupted = static_cast<bool>( mJob );
  const bool overviewInterrupted = mMapOverview && mMapOverview->isDrawing();
  stopRendering();

  QStringList remaining = mMapRenderer->layerSet();
  for ( const QString &id : layerIds )
    remaining.removeAll( id );
  if ( remaining != mMapRenderer->layerSet() )
  {
    mMapRenderer->setLayerSet( remaining );
    mMapRenderer->updateFullExtent();
    connectLayers();
    mDirty = true;
    emit layersChanged();
    refresh();
  }
  else if ( interrupted )
  {
    mDirty = true;
    refresh();
  }

  if ( mMapOverview )
  {
    QStringList overviewSet = mMapOverview->layerSet();
    for ( const QString &id : layerIds )
      overviewSet.removeAll( id );
    if ( overviewSet != mMapOverview->layerSet() )
    {
      mMapOverview->setLayerSet( overviewSet );
      updateOverview();
    }
    else if ( overviewInterrupted )
    {
      mMapOverview->refresh();
    }
  }
  // The pointer is dropped while the layer still exists; its id could not be asked for later.
  if ( mCurrentLayer && layerIds.contains( mCurrentLayer->id() ) )
    mCurrentLayer = nullptr;
}

// Places the items anew for the current extent. The map item is left out, and scene items of other
// kinds are passed over. The exception is caught per item, so that one that cannot be transformed
// does not keep the rest at their old places.
void SkrMapCanvas::updateCanvasItemPositions()
{
  const QList<QGraphicsItem *> items = mScene->items();
  for ( QGraphicsItem *item : items )
  {
    if ( item == mMap )
      continue;
    SkrMapCanvasItem *canvasItem = dynamic_cast<SkrMapCanvasItem *>( item );
    if ( !canvasItem )
      continue;
    try
    {
      canvasItem->updatePosition();
    }
    catch ( SkrCsException &e )
    {
      logOnce( QStringLiteral( "item:position" ), tr( "A map item could not be placed: %1" ).arg( e.what() ) );
    }
  }
}

// Shifts the picture by the drag so far, or back to its place with reset. For a drag from (100,
// 100) to (130, 100) the scene rectangle starts at x = -30, so the content appears 30 pixels
// further right.
void SkrMapCanvas::moveCanvasContents( bool reset )
{
  QPoint offset( 0, 0 );
  if ( !reset )
    offset = mMouseLastXY - mRubberStartPoint;
  const QSize s = viewport()->size();
  setSceneRect( -offset.x(), -offset.y(), s.width(), s.height() );
}

void SkrMapCanvas::panActionEnd( QPoint releasePoint )
{
  mPanning = false;
  // move the view by the drag, in map units
  const SkrMapToPixel *m2p = getCoordinateTransform();
  if ( releasePoint != mRubberStartPoint && m2p->mapUnitsPerPixel() > 0 )
  {
    // Both points are converted before the extent changes, since that changes the transformation.
    // Dragging 30 pixels to the right at 2 units per pixel gives dx = 60, and the extent moves 60
    // units to the left, so the map follows the mouse.
    const SkrPoint start = m2p->toMapCoordinates( mRubberStartPoint );
    const SkrPoint end = m2p->toMapCoordinates( releasePoint );
    const double dx = end.x() - start.x();
    const double dy = end.y() - start.y();
    SkrRectangle r = extent();
    r.set( r.xMinimum() - dx, r.yMinimum() - dy, r.xMaximum() - dx, r.yMaximum() - dy );
    setExtent( r );
    refresh();
  }
  moveCanvasContents( true );
}

void SkrMapCanvas::panAction( QMouseEvent *e )
{
  Q_UNUSED( e )
  if ( !mPanning )
  {
    // a pass drawn for the old extent would land in the wrong place
    mPanning = true;
  }
  moveCanvasContents();
  viewport()->update();
}

void SkrMapCanvas::keyPressEvent( QKeyEvent *e )
{
  // Keys are refused in the middle of a mouse press or a pan, where changing the extent would pull
  // the map away from under the drag.
  if ( mMouseButtonDown || mPanSelectorDown )
  {
    e->ignore();
    return;
  }

  const SkrRectangle current = extent();
  const double dx = std::fabs( current.width() / 4 );
  const double dy = std::fabs( current.height() / 4 );
  auto shift = [this, &current]( double x, double y )
  {
    SkrRectangle r = current;
    r.set( r.xMinimum() + x, r.yMinimum() + y, r.xMaximum() + x, r.yMaximum() + y );
    setExtent( r );
    refresh();
  };

  switch ( e->key() )
  {
    case Qt::Key_Left:
      shift( -dx, 0 );
      break;
    case Qt::Key_Right:
      shift( dx, 0 );
      break;
    case Qt::Key_Up:
      shift( 0, dy );
      break;
    case Qt::Key_Down:
      shift( 0, -dy );
      break;
    case Qt::Key_Space:
      // A held key repeats its press event; taking a repeat for a new press would move the start
      // of the pan along with the mouse.
      if ( !e->isAutoRepeat() )
      {
        mPanSelectorDown = true;
        mRubberStartPoint = mMouseLastXY;
      }
      break;
    case Qt::Key_PageUp:
      zoomIn();
      break;
    case Qt::Key_PageDown:
      zoomOut();
      break;
    default:
      if ( mMapTool )
        callTool( "keyPressEvent", [this, e]() { mMapTool->keyPressEvent( e ); } );
      else
        e->ignore();
  }
  emit keyPressed( e );
}

void SkrMapCanvas::keyReleaseEvent( QKeyEvent *e )
{
  switch ( e->key() )
  {
    case Qt::Key_Space:
      // The matching release is only the one that is not a repeat. The pan ends at the last known
      // mouse position, as a key event carries none of its own.
      if ( !e->isAutoRepeat() && mPanSelectorDown )
      {
        mPanSelectorDown = false;
        panActionEnd( mMouseLastXY );
      }
      break;
    default:
      if ( mMapTool )
        callTool( "keyReleaseEvent", [this, e]() { mMapTool->keyReleaseEvent( e ); } );
      else
        e->ignore();
  }
  emit keyReleased( e );
}

void SkrMapCanvas::mouseDoubleClickEvent( QMouseEvent *e )
{
  if ( mMapTool )
    callTool( "canvasDoubleClickEvent", [this, e]() { mMapTool->canvasDoubleClickEvent( e ); } );
}

void SkrMapCanvas::mousePressEvent( QMouseEvent *e )
{
  if ( e->button() == Qt::MiddleButton )
  {
    // A middle-button drag pans with any tool; the press still goes to the tool (tools place
    // points or items with any button), and so does the release when the mouse did not move
    // far enough to pan.
    mMiddleDown = true;
    mMiddlePressPoint = e->pos();
    mMouseLastXY = e->pos();
  }
  if ( mMapTool )
  {
    callTool( "canvasPressEvent", [this, e]() { mMapTool->canvasPressEvent( e ); } );
  }

  // During a pan the start point belongs to that pan; another button pressed meanwhile must not
  // overwrite it.
  if ( mPanSelectorDown )
    return;
  mMouseButtonDown = true;
  mRubberStartPoint = e->pos();
}

void SkrMapCanvas::mouseReleaseEvent( QMouseEvent *e )
{
  const bool middle = e->button() == Qt::MiddleButton && mMiddleDown;
  if ( middle )
    mMiddleDown = false;
  // The middle button had turned into a pan, which ends here. The tool does not get this release,
  // although it got the press.
  if ( middle && mPanSelectorDown )
  {
    mPanSelectorDown = false;
    panActionEnd( mMouseLastXY );
  }
  else if ( mMapTool )
  {
    // With a transient tool the right button's release is not passed to the tool, even when there
    // is no earlier tool to return to.
    if ( e->button() == Qt::RightButton && mMapTool->isTransient() )
    {
      // a right click ends a transient tool (zoom): back to the tool used before it
      if ( mLastNonZoomMapTool )
        setMapTool( mLastNonZoomMapTool );
    }
    else
    {
      callTool( "canvasReleaseEvent", [this, e]() { mMapTool->canvasReleaseEvent( e ); } );
    }
  }

  mMouseButtonDown = false;
  if ( mPanSelectorDown )
    return;
}

void SkrMapCanvas::mouseMoveEvent( QMouseEvent *e )
{
  mMouseLastXY = e->pos();
  // The buttons held now are tested as well, so that a release that never reached this widget does
  // not leave a pan starting on a plain move. Below the drag distance the move still goes to the
  // tool, so a slightly shaky click is not taken for a pan.
  if ( mMiddleDown && !mPanSelectorDown && ( e->buttons() & Qt::MiddleButton )
       && ( e->pos() - mMiddlePressPoint ).manhattanLength() >= QApplication::startDragDistance() )
  {
    // the middle-button press became a drag: pan from where it was pressed
    mPanSelectorDown = true;
    mRubberStartPoint = mMiddlePressPoint;
  }
  if ( mPanSelectorDown )
  {
    panAction( e );
  }
  else if ( mMapTool )
  {
    callTool( "canvasMoveEvent", [this, e]() { mMapTool->canvasMoveEvent( e ); } );
  }

  const SkrMapToPixel *m2p = getCoordinateTransform();
  if ( m2p->mapUnitsPerPixel() > 0 )
    emit xyCoordinates( m2p->toMapCoordinates( mMouseLastXY ) );
}

void SkrMapCanvas::wheelEvent( QWheelEvent *e )
{
  if ( mMapTool )
  {
    // Marked as ignored before the tool sees it, so that isAccepted() afterwards means the tool
    // took the event. A tool that does not accept it leaves the zooming to the canvas.
    e->ignore();
    callTool( "wheelEvent", [this, e]() { mMapTool->wheelEvent( e ); } );
    if ( e->isAccepted() )
      return;
  }
  e->accept();

  // wheels with finer steps than a notch add up to one
  mWheelAccumulated += e->angleDelta().y();
  // Qt reports 120 for one notch of a common wheel. Three events of 40 make one step; one event of
  // 240 also makes a single step, since the sum is reset to 0 and not reduced by 120.
  if ( std::abs( mWheelAccumulated ) < 120 )
    return;
  const bool zoomInStep = mWheelAccumulated > 0;
  mWheelAccumulated = 0;

  const QPoint pos = e->position().toPoint();
  switch ( mWheelAction )
  {
    case WheelZoom:
      if ( zoomInStep )
        zoomIn();
      else
        zoomOut();
      break;

    case WheelZoomAndRecenter:
      zoomWithCenter( pos.x(), pos.y(), zoomInStep );
      break;

    case WheelZoomToMouseCursor:
    {
      // the map point under the mouse stays under it
      const double factor = zoomInStep ? 1 / mWheelZoomFactor : mWheelZoomFactor;
      // Each side keeps its share of the distance to the mouse. With x from 0 to 100, the mouse at
      // 30 and a factor of 0.5, the new range is 15 to 65: the mouse is still 30 percent of the
      // way across.
      const SkrPoint mouse = getCoordinateTransform()->toMapCoordinates( pos );
      const SkrRectangle r = extent();
      const double xmin = mouse.x() - ( mouse.x() - r.xMinimum() ) * factor;
      const double xmax = mouse.x() + ( r.xMaximum() - mouse.x() ) * factor;
      const double ymin = mouse.y() - ( mouse.y() - r.yMinimum() ) * factor;
      const double ymax = mouse.y() + ( r.yMaximum() - mouse.y() ) * factor;
      setExtent( SkrRectangle( xmin, ymin, xmax, ymax ) );
      refresh();
      break;
    }

    case WheelNothing:
      break;
  }
}

void SkrMapCanvas::resizeEvent( QResizeEvent *e )
{
  QGraphicsView::resizeEvent( e );
  const QSize s = viewport()->size();
  if ( s.width() < 1 || s.height() < 1 )
  {
    // keep the last usable view; nothing is drawn until the canvas has an area again
    stopRendering();
    return;
  }

  mMap->resize( s );
  mScene->setSceneRect( 0, 0, s.width(), s.height() );
  moveCanvasContents( true );

  // Read before the new size is set and given back afterwards, so that the view is fitted to the
  // new shape. This goes straight to the renderer, since resizing a window should not add entries
  // to the extent history.
  const SkrRectangle e0 = mMapRenderer->extent();
  mMapRenderer->setOutputSize( s, logicalDpiX() );
  if ( !e0.isEmpty() )
    mMapRenderer->setExtent( e0 );

  mResizing = true;
  viewChanged();
  mResizing = false;
  updateScale();
  refresh();
}
