// Responsiveness of the map canvas.
//
//   BM_CanvasRefreshToShown     refresh to the new map on screen, the GUI thread running its event loop
//   BM_GuiLatencyWhileRendering the longest event-loop round while the countries render
//   BM_RendererDirect           the same map drawn by the renderer on the calling thread (the reference)
//
// With 100,000 polygons (a GeoPackage written at start):
//   BM_GuiGapWhileRendering     longest gap between the ticks of a 1 ms timer on the GUI thread from
//                               refresh() until the new map is shown (target: 50 ms at most); also
//                               the same gap with nothing rendering (the machine's own share) and
//                               the longest single event the GUI thread handled meanwhile
//   BM_StopRunningRender        stopRendering() in the middle of a render: from the cancel until the
//                               rendering thread has returned (target: 50 ms at most)
//   BM_SupersededRender         refresh() in the middle of a render: from the cancel of the running
//                               pass until the rendering thread has left it and the new pass draws
//                               (target: 50 ms at most)
//
// Run: SKERRY_TEST_DATA=/path/to/tests/testdata QT_QPA_PLATFORM=offscreen ./bench_canvas

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <ogr_api.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "benchdata.h"
#include "skrfillsymbolv2.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerrenderer.h"

namespace
{
  constexpr int GRID = 317; // 317 x 317 >= 100,000 cells
  constexpr int POLYGONS = 100000;

  //! Nanoseconds on a clock shared by all threads.
  qint64 now()
  {
    return std::chrono::duration_cast<std::chrono::nanoseconds>( std::chrono::steady_clock::now().time_since_epoch() ).count();
  }

  //! CPU time a thread has used, in nanoseconds; 0 when it cannot be read.
  qint64 cpuTime( pthread_t thread )
  {
    clockid_t clock;
    timespec ts;
    if ( pthread_getcpuclockid( thread, &clock ) != 0 || clock_gettime( clock, &ts ) != 0 )
      return 0;
    return static_cast<qint64>( ts.tv_sec ) * 1000000000 + ts.tv_nsec;
  }

  /**
   * An OGR layer drawn with one fill symbol through the vector layer renderer; records
   * when its draws start and end (on the rendering thread), and the rendering thread's
   * CPU time at the end.
   */
  class OgrFillLayer : public SkrMapLayer
  {
    public:
      OgrFillLayer( const QString &path, const QString &name )
        : SkrMapLayer( VectorLayer, name, path )
        , mLayer( new SkrVectorLayer( path, name, QStringLiteral( "ogr" ), false ) )
        , mRenderer( new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                     << new SkrSimpleFillSymbolLayerV2( QColor( 0, 128, 0 ), Qt::SolidPattern, Qt::black, Qt::SolidLine, 0.26 ) ) ) )
      {
        setCrs( mLayer->crs(), false );
        setExtent( mLayer->extent() );
        setValid( mLayer->isValid() );
      }
      bool draw( SkrRenderContext &ctx ) override
      {
        renderThread = pthread_self();
        drawStart = now();
        const bool ok = SkrVectorLayerRenderer::drawLayer( mLayer.get(), mRenderer.get(), ctx );
        drawEndCpu = cpuTime( pthread_self() );
        drawEnd = now();
        return ok;
      }
      bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
      bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
      bool readSymbology( const QDomNode &, QString & ) override { return true; }
      bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }

      std::atomic<qint64> drawStart { 0 };
      std::atomic<qint64> drawEnd { 0 };
      std::atomic<qint64> drawEndCpu { 0 };
      std::atomic<pthread_t> renderThread {};

    private:
      std::unique_ptr<SkrVectorLayer> mLayer;
      std::unique_ptr<SkrFeatureRendererV2> mRenderer;
  };

  /**
   * Times every event the GUI thread handles: the longest one is the longest time our code
   * kept the event loop from running, whatever the operating system's scheduling adds.
   */
  class TimingApplication : public QApplication
  {
    public:
      TimingApplication( int &argc, char **argv ) : QApplication( argc, argv ) {}
      bool notify( QObject *receiver, QEvent *event ) override
      {
        if ( mDepth > 0 )
          return QApplication::notify( receiver, event );
        ++mDepth;
        const qint64 start = now();
        const bool result = QApplication::notify( receiver, event );
        longestEvent = std::max( longestEvent, now() - start );
        --mDepth;
        return result;
      }
      qint64 longestEvent = 0;

    private:
      int mDepth = 0;
  };

  TimingApplication *app() { return static_cast<TimingApplication *>( QCoreApplication::instance() ); }

  QString sCountriesPath;
  QString sPolygonsPath;

  //! Writes POLYGONS small pentagons on a grid over 0..GRID x 0..GRID into a GeoPackage.
  bool createPolygons( const QString &path )
  {
    OGRRegisterAll();
    OGRSFDriverH driver = OGRGetDriverByName( "GPKG" );
    OGRDataSourceH ds = driver ? OGR_Dr_CreateDataSource( driver, path.toUtf8().constData(), nullptr ) : nullptr;
    if ( !ds )
      return false;
    OGRLayerH layer = OGR_DS_CreateLayer( ds, "polygons", nullptr, wkbPolygon, nullptr );
    bool ok = layer && OGR_L_StartTransaction( layer ) == OGRERR_NONE;
    for ( int i = 0; ok && i < POLYGONS; ++i )
    {
      OGRGeometryH poly = benchPentagon( i, GRID );
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetGeometryDirectly( f, poly );
      ok = OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
      OGR_F_Destroy( f );
    }
    ok = ok && OGR_L_CommitTransaction( layer ) == OGRERR_NONE;
    OGR_DS_Destroy( ds );
    return ok;
  }

  //! A canvas of 1024 x 768 showing the layer of \a path \a copies times over, at its full extent.
  std::unique_ptr<SkrMapCanvas> makeCanvas( const QString &path, int copies, QList<OgrFillLayer *> *created = nullptr )
  {
    std::unique_ptr<SkrMapCanvas> canvas( new SkrMapCanvas( nullptr, "benchCanvas" ) );
    canvas->resize( 1024, 768 );
    canvas->show();
    QApplication::processEvents();
    QList<SkrMapLayer *> layers;
    QList<SkrMapCanvasLayer> set;
    for ( int i = 0; i < copies; ++i )
    {
      OgrFillLayer *l = new OgrFillLayer( path, QStringLiteral( "layer%1" ).arg( i ) );
      layers << l;
      set << SkrMapCanvasLayer( l );
      if ( created )
        *created << l;
    }
    SkrMapLayerRegistry::instance()->addMapLayers( layers );
    canvas->mapRenderer()->setDestinationCrs( layers.first()->crs() );
    canvas->setLayerSet( set );
    canvas->zoomToFullExtent();
    canvas->waitWhileRendering();
    return canvas;
  }

  void dropCanvas( std::unique_ptr<SkrMapCanvas> &canvas )
  {
    canvas.reset();
    SkrMapLayerRegistry::instance()->removeAllMapLayers();
  }

  //! Runs the event loop until \a canvas has shown a new map; false after 60 s.
  bool waitForShown( SkrMapCanvas *canvas )
  {
    QEventLoop loop;
    QObject::connect( canvas, &SkrMapCanvas::mapCanvasRefreshed, &loop, &QEventLoop::quit );
    QTimer::singleShot( 60000, &loop, [&loop]() { loop.exit( 1 ); } );
    return loop.exec() == 0;
  }

  //! Runs the event loop until \a layer has started drawing after \a since, and \a delayMs more.
  void waitIntoDraw( OgrFillLayer *layer, qint64 since, int delayMs )
  {
    while ( layer->drawStart.load() < since )
      QApplication::processEvents( QEventLoop::AllEvents, 1 );
    QElapsedTimer t;
    t.start();
    while ( t.elapsed() < delayMs )
      QApplication::processEvents( QEventLoop::AllEvents, 1 );
  }
}

//! Refresh to the new map on screen, the GUI thread running its event loop meanwhile.
static void BM_CanvasRefreshToShown( benchmark::State &state )
{
  std::unique_ptr<SkrMapCanvas> canvas = makeCanvas( sCountriesPath, static_cast<int>( state.range( 0 ) ) );
  for ( auto _ : state )
  {
    canvas->refresh();
    while ( canvas->isDrawing() )
      QApplication::processEvents( QEventLoop::AllEvents, 5 );
  }
  dropCanvas( canvas );
}
BENCHMARK( BM_CanvasRefreshToShown )->Arg( 1 )->Arg( 8 )->Unit( benchmark::kMillisecond );

//! The longest time the GUI thread spends in one event-loop round while the map renders.
static void BM_GuiLatencyWhileRendering( benchmark::State &state )
{
  std::unique_ptr<SkrMapCanvas> canvas = makeCanvas( sCountriesPath, static_cast<int>( state.range( 0 ) ) );
  qint64 worst = 0;
  for ( auto _ : state )
  {
    canvas->refresh();
    QElapsedTimer t;
    while ( canvas->isDrawing() )
    {
      t.start();
      QApplication::processEvents( QEventLoop::AllEvents, 5 );
      worst = std::max( worst, t.nsecsElapsed() );
    }
  }
  state.counters["worst_round_ms"] = worst / 1e6;
  dropCanvas( canvas );
}
BENCHMARK( BM_GuiLatencyWhileRendering )->Arg( 8 )->Unit( benchmark::kMillisecond );

//! The same map drawn by the renderer on the calling thread: the reference for the ratio.
static void BM_RendererDirect( benchmark::State &state )
{
  std::unique_ptr<SkrMapCanvas> canvas = makeCanvas( sCountriesPath, static_cast<int>( state.range( 0 ) ) );
  SkrMapRenderer *renderer = canvas->mapRenderer();
  QImage image( 1024, 768, QImage::Format_ARGB32_Premultiplied );
  for ( auto _ : state )
  {
    image.fill( Qt::white );
    QPainter p( &image );
    renderer->render( &p );
  }
  dropCanvas( canvas );
}
BENCHMARK( BM_RendererDirect )->Arg( 1 )->Arg( 8 )->Unit( benchmark::kMillisecond );

/**
 * 100,000 polygons rendered while a 1 ms timer ticks on the GUI thread: the longest gap
 * between two ticks from refresh() until the map is shown is the longest time the GUI
 * thread was blocked.
 */
static void BM_GuiGapWhileRendering( benchmark::State &state )
{
  std::unique_ptr<SkrMapCanvas> canvas = makeCanvas( sPolygonsPath, 1 );
  qint64 longest = 0;
  qint64 longestEvent = 0;
  double total = 0;

  // the same ticker with nothing rendering: what the machine's scheduling alone gives
  qint64 idleGap = 0;
  {
    qint64 last = now();
    QTimer ticker;
    ticker.setTimerType( Qt::PreciseTimer );
    ticker.setInterval( 1 );
    QObject::connect( &ticker, &QTimer::timeout, [&last, &idleGap]()
    {
      const qint64 t = now();
      idleGap = std::max( idleGap, t - last );
      last = t;
    } );
    ticker.start();
    QEventLoop loop;
    QTimer::singleShot( 2000, &loop, &QEventLoop::quit );
    loop.exec();
  }

  for ( auto _ : state )
  {
    app()->longestEvent = 0;
    qint64 last = now();
    qint64 gap = 0;
    QTimer ticker;
    ticker.setTimerType( Qt::PreciseTimer );
    ticker.setInterval( 1 );
    QObject::connect( &ticker, &QTimer::timeout, [&last, &gap]()
    {
      const qint64 t = now();
      gap = std::max( gap, t - last );
      last = t;
    } );
    ticker.start();
    const qint64 start = now();
    last = start;
    canvas->refresh();
    if ( !waitForShown( canvas.get() ) )
    {
      state.SkipWithError( "the map was not shown" );
      break;
    }
    // the stretch up to the map's showing counts too
    gap = std::max( gap, now() - last );
    total += ( now() - start ) / 1e6;
    longest = std::max( longest, gap );
    longestEvent = std::max( longestEvent, app()->longestEvent );
  }
  state.counters["longest_gap_ms"] = longest / 1e6;
  state.counters["idle_gap_ms"] = idleGap / 1e6;
  state.counters["longest_event_ms"] = longestEvent / 1e6;
  state.counters["render_to_shown_ms"] = state.iterations() > 0 ? total / state.iterations() : 0;
  dropCanvas( canvas );
}
BENCHMARK( BM_GuiGapWhileRendering )->Iterations( 10 )->Unit( benchmark::kMillisecond );

/**
 * stopRendering() at varied points of a render of 100,000 polygons: the time it takes,
 * from the cancel to the rendering thread's return (the GUI thread waits for it), and the
 * CPU time the rendering thread spent meanwhile (the work left after the cancel, without
 * what the machine's scheduling adds).
 */
static void BM_StopRunningRender( benchmark::State &state )
{
  QList<OgrFillLayer *> layers;
  std::unique_ptr<SkrMapCanvas> canvas = makeCanvas( sPolygonsPath, 1, &layers );
  OgrFillLayer *layer = layers.first();
  const qint64 fullDraw = layer->drawEnd.load() - layer->drawStart.load();
  qint64 longest = 0;
  qint64 longestCpu = 0;
  double sum = 0;
  int stoppedWhileDrawing = 0;
  int round = 0;
  for ( auto _ : state )
  {
    const qint64 since = now();
    canvas->refresh();
    // from right at the start to late in the draw
    waitIntoDraw( layer, since, static_cast<int>( ( round++ * 37 ) % std::max<qint64>( 1, fullDraw / 1000000 * 9 / 10 ) ) );
    const bool drawing = layer->drawEnd.load() < layer->drawStart.load();
    const qint64 cpuAtCancel = cpuTime( layer->renderThread.load() );
    QElapsedTimer t;
    t.start();
    canvas->stopRendering();
    const qint64 took = t.nsecsElapsed();
    if ( drawing )
    {
      ++stoppedWhileDrawing;
      longest = std::max( longest, took );
      longestCpu = std::max( longestCpu, layer->drawEndCpu.load() - cpuAtCancel );
      sum += took / 1e6;
    }
  }
  state.counters["full_draw_ms"] = fullDraw / 1e6;
  state.counters["stopped_mid_draw"] = stoppedWhileDrawing;
  state.counters["stop_max_ms"] = longest / 1e6;
  state.counters["stop_mean_ms"] = stoppedWhileDrawing ? sum / stoppedWhileDrawing : 0;
  state.counters["stop_cpu_max_ms"] = longestCpu / 1e6;
  dropCanvas( canvas );
}
BENCHMARK( BM_StopRunningRender )->Iterations( 20 )->Unit( benchmark::kMillisecond );

/**
 * refresh() at varied points of a render of 100,000 polygons: from the cancel of the
 * running pass (when the new pass starts) until the old pass's drawing has returned, in
 * time and in the rendering thread's CPU time, and until the new pass draws.
 */
static void BM_SupersededRender( benchmark::State &state )
{
  QList<OgrFillLayer *> layers;
  std::unique_ptr<SkrMapCanvas> canvas = makeCanvas( sPolygonsPath, 1, &layers );
  OgrFillLayer *layer = layers.first();
  const qint64 fullDraw = layer->drawEnd.load() - layer->drawStart.load();
  qint64 cancelledAt = 0;
  qint64 cpuAtCancel = 0;
  QObject::connect( canvas.get(), &SkrMapCanvas::renderStarting, [&cancelledAt, &cpuAtCancel, layer]()
  {
    cpuAtCancel = cpuTime( layer->renderThread.load() );
    cancelledAt = now();
  } );
  qint64 longestReturn = 0;
  qint64 longestCpu = 0;
  qint64 longestNext = 0;
  double sumReturn = 0;
  int superseded = 0;
  int round = 0;
  for ( auto _ : state )
  {
    const qint64 since = now();
    canvas->refresh();
    waitIntoDraw( layer, since, static_cast<int>( ( round++ * 37 ) % std::max<qint64>( 1, fullDraw / 1000000 * 9 / 10 ) ) );
    const qint64 oldStart = layer->drawStart.load();
    const bool drawing = layer->drawEnd.load() < oldStart;
    canvas->refresh(); // the new pass starts (and cancels the old one) on the next round of the event loop
    cancelledAt = 0;
    while ( cancelledAt == 0 )
      QApplication::processEvents( QEventLoop::AllEvents, 1 );
    while ( layer->drawStart.load() == oldStart )
      QApplication::processEvents( QEventLoop::AllEvents, 1 );
    const qint64 oldReturned = layer->drawEnd.load() >= oldStart ? layer->drawEnd.load() : 0;
    const qint64 nextDraws = layer->drawStart.load();
    if ( drawing && oldReturned > 0 )
    {
      ++superseded;
      // the old draw may have ended a moment before the cancel came
      const qint64 toReturn = std::max<qint64>( 0, oldReturned - cancelledAt );
      longestReturn = std::max( longestReturn, toReturn );
      longestCpu = std::max( longestCpu, layer->drawEndCpu.load() - cpuAtCancel );
      longestNext = std::max( longestNext, nextDraws - cancelledAt );
      sumReturn += toReturn / 1e6;
    }
    canvas->waitWhileRendering();
  }
  state.counters["full_draw_ms"] = fullDraw / 1e6;
  state.counters["superseded_mid_draw"] = superseded;
  state.counters["to_return_max_ms"] = longestReturn / 1e6;
  state.counters["to_return_mean_ms"] = superseded ? sumReturn / superseded : 0;
  state.counters["to_return_cpu_max_ms"] = longestCpu / 1e6;
  state.counters["to_next_draw_max_ms"] = longestNext / 1e6;
  dropCanvas( canvas );
}
BENCHMARK( BM_SupersededRender )->Iterations( 20 )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", qgetenv( "QT_QPA_PLATFORM" ).isEmpty() ? QByteArray( "offscreen" ) : qgetenv( "QT_QPA_PLATFORM" ) );
  TimingApplication app( argc, argv );
  const QString shared = qEnvironmentVariable( "SKERRY_TEST_DATA", QStringLiteral( SKERRY_SOURCE_DIR "/tests/testdata" ) );
  QTemporaryDir dir;
  for ( const QString &ext : { QStringLiteral( "shp" ), QStringLiteral( "shx" ), QStringLiteral( "dbf" ), QStringLiteral( "prj" ), QStringLiteral( "cpg" ) } )
    QFile::copy( shared + QStringLiteral( "/naturalearth_lowres." ) + ext, dir.filePath( QStringLiteral( "naturalearth_lowres." ) + ext ) );
  sCountriesPath = dir.filePath( QStringLiteral( "naturalearth_lowres.shp" ) );
  sPolygonsPath = dir.filePath( QStringLiteral( "polygons.gpkg" ) );
  if ( !createPolygons( sPolygonsPath ) )
    qFatal( "Could not write %s", qPrintable( sPolygonsPath ) );

  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
