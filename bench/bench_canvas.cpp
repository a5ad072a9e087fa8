// Responsiveness of the map canvas: how long a refresh takes to reach the screen, how long
// the GUI thread waits for events while a map renders, and the cost of the same rendering
// done directly with the map renderer on the calling thread.
//
// Run: SKERRY_SHARED_DATA=/path/to/shared/data QT_QPA_PLATFORM=offscreen ./bench_canvas

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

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
  //! The countries of the shared data drawn with one fill symbol.
  class CountriesLayer : public SkrMapLayer
  {
    public:
      explicit CountriesLayer( const QString &path )
        : SkrMapLayer( VectorLayer, QStringLiteral( "countries" ), path )
        , mLayer( new SkrVectorLayer( path, QStringLiteral( "countries" ), QStringLiteral( "ogr" ), false ) )
        , mRenderer( new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                     << new SkrSimpleFillSymbolLayerV2( QColor( 0, 128, 0 ), Qt::SolidPattern, Qt::black, Qt::SolidLine, 0.26 ) ) ) )
      {
        setCrs( mLayer->crs(), false );
        setExtent( mLayer->extent() );
        setValid( mLayer->isValid() );
      }
      bool draw( SkrRenderContext &ctx ) override { return SkrVectorLayerRenderer::drawLayer( mLayer.get(), mRenderer.get(), ctx ); }
      bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
      bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
      bool readSymbology( const QDomNode &, QString & ) override { return true; }
      bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }

    private:
      std::unique_ptr<SkrVectorLayer> mLayer;
      std::unique_ptr<SkrFeatureRendererV2> mRenderer;
  };

  QString sDataPath;

  //! A canvas of 1024 x 768 showing the countries \a copies times over.
  std::unique_ptr<SkrMapCanvas> makeCanvas( int copies )
  {
    std::unique_ptr<SkrMapCanvas> canvas( new SkrMapCanvas( nullptr, "benchCanvas" ) );
    canvas->resize( 1024, 768 );
    canvas->show();
    QApplication::processEvents();
    QList<SkrMapLayer *> layers;
    QList<SkrMapCanvasLayer> set;
    for ( int i = 0; i < copies; ++i )
    {
      CountriesLayer *l = new CountriesLayer( sDataPath );
      layers << l;
      set << SkrMapCanvasLayer( l );
    }
    SkrMapLayerRegistry::instance()->addMapLayers( layers );
    canvas->mapRenderer()->setDestinationCrs( layers.first()->crs() );
    canvas->setLayerSet( set );
    canvas->zoomToFullExtent();
    canvas->waitWhileRendering();
    return canvas;
  }
}

//! Refresh to the new map on screen, the GUI thread running its event loop meanwhile.
static void BM_CanvasRefreshToShown( benchmark::State &state )
{
  std::unique_ptr<SkrMapCanvas> canvas = makeCanvas( static_cast<int>( state.range( 0 ) ) );
  for ( auto _ : state )
  {
    canvas->refresh();
    while ( canvas->isDrawing() )
      QApplication::processEvents( QEventLoop::AllEvents, 5 );
  }
  canvas.reset();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
}
BENCHMARK( BM_CanvasRefreshToShown )->Arg( 1 )->Arg( 8 )->Unit( benchmark::kMillisecond );

//! The longest time the GUI thread spends in one event-loop round while the map renders.
static void BM_GuiLatencyWhileRendering( benchmark::State &state )
{
  std::unique_ptr<SkrMapCanvas> canvas = makeCanvas( static_cast<int>( state.range( 0 ) ) );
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
  canvas.reset();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
}
BENCHMARK( BM_GuiLatencyWhileRendering )->Arg( 8 )->Unit( benchmark::kMillisecond );

//! The same map drawn by the renderer on the calling thread: the reference for the ratio.
static void BM_RendererDirect( benchmark::State &state )
{
  std::unique_ptr<SkrMapCanvas> canvas = makeCanvas( static_cast<int>( state.range( 0 ) ) );
  SkrMapRenderer *renderer = canvas->mapRenderer();
  QImage image( 1024, 768, QImage::Format_ARGB32_Premultiplied );
  for ( auto _ : state )
  {
    image.fill( Qt::white );
    QPainter p( &image );
    renderer->render( &p );
  }
  canvas.reset();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
}
BENCHMARK( BM_RendererDirect )->Arg( 1 )->Arg( 8 )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", qgetenv( "QT_QPA_PLATFORM" ).isEmpty() ? QByteArray( "offscreen" ) : qgetenv( "QT_QPA_PLATFORM" ) );
  QApplication app( argc, argv );
  const QString shared = qEnvironmentVariable( "SKERRY_SHARED_DATA", QStringLiteral( "../shared/data" ) );
  QTemporaryDir dir;
  for ( const QString &ext : { QStringLiteral( "shp" ), QStringLiteral( "shx" ), QStringLiteral( "dbf" ), QStringLiteral( "prj" ), QStringLiteral( "cpg" ) } )
    QFile::copy( shared + QStringLiteral( "/naturalearth_lowres." ) + ext, dir.filePath( QStringLiteral( "naturalearth_lowres." ) + ext ) );
  sDataPath = dir.filePath( QStringLiteral( "naturalearth_lowres.shp" ) );

  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
