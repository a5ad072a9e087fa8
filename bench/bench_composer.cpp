// Print composer output of an A4 layout at 300 dpi (2480 x 3507 pixels): a map of 100,000
// polygons (small pentagons on a grid, a GeoPackage read through the ogr provider) over most
// of the page, a legend, a scale bar and a label:
//
//   BM_MapAlone/page:0  the map's layer drawn by the map renderer into an image of the map
//                       item's size in pixels at 300 dpi (the floor)
//   BM_MapAlone/page:1  the same into an image of the page's size in pixels
//   BM_PageImage     the whole page drawn into an image (not written)
//   BM_ExportPng     the whole page written as PNG
//   BM_ExportPdf     the whole page written as PDF (the map as vectors)
//
// The ratios ExportPng / MapAlone and ExportPdf / MapAlone are the cost of the layout around
// the map. The counters give the PDF's size at 300 and at 600 dpi: a PDF of vectors grows
// with the features, not with the resolution.
//
// Build with -DSKERRY_BUILD_BENCH=ON and run output/bin/bench_composer (best with
// --benchmark_repetitions=3: the "_min" rows are the least disturbed runs).

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>

#include "benchdata.h"
#include "skrapplication.h"
#include "skrcomposerlabel.h"
#include "skrcomposerlegend.h"
#include "skrcomposermap.h"
#include "skrcomposerscalebar.h"
#include "skrcomposition.h"
#include "skrfillsymbolv2.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectorlayer.h"

namespace
{
  constexpr int POLYGON_GRID = 317;
  constexpr int POLYGONS = 100000;
  constexpr int DPI = 300;
  //! The map item on the A4 page (millimetres).
  const QRectF MAP_RECT( 10, 10, 190, 230 );

  QTemporaryDir *sTempDir = nullptr;
  SkrVectorLayer *sLayer = nullptr;
  SkrMapRenderer *sRenderer = nullptr;
  SkrComposition *sComposition = nullptr;

  void createData()
  {
    sTempDir = new QTemporaryDir;
    const QString path = sTempDir->filePath( QStringLiteral( "polygons.gpkg" ) );
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GPKG" ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
    OGRLayerH layer = GDALDatasetCreateLayer( ds, "polygons", nullptr, wkbPolygon, nullptr );
    GDALDatasetStartTransaction( ds, FALSE );
    for ( int i = 0; i < POLYGONS; ++i )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetGeometryDirectly( f, benchPentagon( i, POLYGON_GRID ) );
      if ( OGR_L_CreateFeature( layer, f ) != OGRERR_NONE )
        qFatal( "feature not written" );
      OGR_F_Destroy( f );
    }
    GDALDatasetCommitTransaction( ds );
    GDALClose( ds );

    sLayer = new SkrVectorLayer( path, QStringLiteral( "polygons" ), QStringLiteral( "ogr" ) );
    if ( !sLayer->isValid() )
      qFatal( "the ogr provider did not open %s", qPrintable( path ) );
    sLayer->setRendererV2( new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                           << new SkrSimpleFillSymbolLayerV2( QColor( 120, 170, 220 ), Qt::SolidPattern, QColor( 40, 60, 90 ), Qt::SolidLine, 0.1 ) ) ) );
    SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << sLayer );

    sRenderer = new SkrMapRenderer;
    sRenderer->setOutputSize( QSize( 800, 800 ), 96 );
    sRenderer->setExtent( SkrRectangle( 0, 0, POLYGON_GRID, POLYGON_GRID ) );
    sRenderer->setLayerSet( QStringList() << sLayer->id() );

    sComposition = new SkrComposition( sRenderer );
    sComposition->setPaperSize( 210, 297 );
    sComposition->setPrintResolution( DPI );
    SkrComposerMap *map = new SkrComposerMap( sComposition, 10, 10, 190, 230 );
    map->setSceneRect( MAP_RECT );
    map->setNewExtent( SkrRectangle( 0, 0, POLYGON_GRID, POLYGON_GRID * MAP_RECT.height() / MAP_RECT.width() ) );
    sComposition->addComposerMap( map );

    SkrComposerLabel *label = new SkrComposerLabel( sComposition );
    label->setText( QStringLiteral( "A hundred thousand pentagons" ) );
    label->setSceneRect( QRectF( 10, 250, 120, 12 ) );
    sComposition->addComposerLabel( label );

    SkrComposerScaleBar *bar = new SkrComposerScaleBar( sComposition );
    bar->setComposerMap( map );
    bar->setNumUnitsPerSegment( 20 );
    bar->setItemPosition( 10, 265 );
    bar->update();
    sComposition->addComposerScaleBar( bar );

    SkrComposerLegend *legend = new SkrComposerLegend( sComposition );
    legend->setComposerMap( map );
    legend->model()->setLayerSet( QStringList() << sLayer->id() );
    legend->setItemPosition( 140, 250 );
    legend->adjustBoxSize();
    sComposition->addComposerLegend( legend );
  }

  /**
   * The map item's extent drawn alone at the print resolution: into an image of the map
   * item's size (range 0) or of the page's (range 1).
   */
  void mapAlone( benchmark::State &state )
  {
    const SkrComposerMap *map = sComposition->composerMapItems().first();
    const QSize size = state.range( 0 ) == 0 ? QSize( static_cast<int>( MAP_RECT.width() * DPI / 25.4 ), static_cast<int>( MAP_RECT.height() * DPI / 25.4 ) )
                       : sComposition->printPageSizePixels();
    QImage image( size, QImage::Format_ARGB32_Premultiplied );
    for ( auto _ : state )
    {
      image.fill( Qt::white );
      SkrMapRenderer renderer;
      renderer.setLayerSet( QStringList() << sLayer->id() );
      renderer.setOutputSize( size, DPI );
      renderer.setExtent( map->extent() );
      QPainter painter( &image );
      painter.setRenderHint( QPainter::Antialiasing, true );
      renderer.render( &painter );
      painter.end();
    }
    state.SetItemsProcessed( state.iterations() * POLYGONS );
  }

  //! The page drawn into an image, not written.
  void pageImage( benchmark::State &state )
  {
    sComposition->setPrintResolution( DPI );
    for ( auto _ : state )
      benchmark::DoNotOptimize( sComposition->printPageAsImage() );
  }

  void exportPng( benchmark::State &state )
  {
    const QString file = sTempDir->filePath( QStringLiteral( "page.png" ) );
    sComposition->setPrintResolution( DPI );
    for ( auto _ : state )
    {
      QString error;
      if ( !sComposition->exportAsImage( file, QStringLiteral( "png" ), &error ) )
        state.SkipWithError( qPrintable( error ) );
    }
    state.counters["bytes"] = static_cast<double>( QFileInfo( file ).size() );
  }

  void exportPdf( benchmark::State &state )
  {
    const QString file = sTempDir->filePath( QStringLiteral( "page.pdf" ) );
    sComposition->setPrintResolution( DPI );
    for ( auto _ : state )
    {
      QString error;
      if ( !sComposition->exportAsPdf( file, &error ) )
        state.SkipWithError( qPrintable( error ) );
    }
    state.counters["bytes_300dpi"] = static_cast<double>( QFileInfo( file ).size() );
    // the same page at twice the resolution, once
    const QString fine = sTempDir->filePath( QStringLiteral( "page600.pdf" ) );
    sComposition->setPrintResolution( 2 * DPI );
    sComposition->exportAsPdf( fine );
    sComposition->setPrintResolution( DPI );
    state.counters["bytes_600dpi"] = static_cast<double>( QFileInfo( fine ).size() );
  }
}

static void BM_MapAlone( benchmark::State &state ) { mapAlone( state ); }
static void BM_PageImage( benchmark::State &state ) { pageImage( state ); }
static void BM_ExportPng( benchmark::State &state ) { exportPng( state ); }
static void BM_ExportPdf( benchmark::State &state ) { exportPdf( state ); }


BENCHMARK( BM_MapAlone )->ArgName( "page" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PageImage )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_ExportPng )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_ExportPdf )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  SkrApplication app( argc, argv, true );
  SkrApplication::initSkerry();
  createData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete sComposition;
  delete sRenderer;
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  delete sTempDir;
  return 0;
}
