// Rendering of 100,000 polygons with a simple fill into a 1024 x 768 image, against
// reading the same polygons with the OGR C API.
//
//   BM_OgrRead            OGR reads every feature and exports its geometry as WKB (the floor)
//   BM_OgrReadAndRender   the same read, each geometry drawn through the renderer
//   BM_RenderOnly         drawing features already in memory
//
// Build with -DSKERRY_BUILD_BENCH=ON and run bench_render; the ratio of the second to the
// first is the cost of drawing on top of reading.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <cpl_conv.h>

#include <memory>
#include <vector>

#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectorlayerrenderer.h"

namespace
{
  constexpr int GRID = 317;           // 317 x 317 >= 100,000 cells
  constexpr int POLYGONS = 100000;
  constexpr int WIDTH = 1024;
  constexpr int HEIGHT = 768;

  QTemporaryDir *sDir = nullptr;
  QString sPath;

  //! Writes POLYGONS small pentagons on a grid over 0..GRID x 0..GRID into a GeoPackage.
  void createData()
  {
    sDir = new QTemporaryDir();
    sPath = sDir->path() + QStringLiteral( "/polygons.gpkg" );
    OGRRegisterAll();
    OGRSFDriverH driver = OGRGetDriverByName( "GPKG" );
    OGRDataSourceH ds = OGR_Dr_CreateDataSource( driver, sPath.toUtf8().constData(), nullptr );
    OGRLayerH layer = OGR_DS_CreateLayer( ds, "polygons", nullptr, wkbPolygon, nullptr );
    if ( OGR_L_StartTransaction( layer ) != OGRERR_NONE )
      qFatal( "no transaction" );
    for ( int i = 0; i < POLYGONS; ++i )
    {
      const double x = i % GRID;
      const double y = static_cast<double>( i / GRID );
      OGRGeometryH ring = OGR_G_CreateGeometry( wkbLinearRing );
      OGR_G_AddPoint_2D( ring, x + 0.1, y + 0.1 );
      OGR_G_AddPoint_2D( ring, x + 0.9, y + 0.1 );
      OGR_G_AddPoint_2D( ring, x + 0.9, y + 0.6 );
      OGR_G_AddPoint_2D( ring, x + 0.5, y + 0.9 );
      OGR_G_AddPoint_2D( ring, x + 0.1, y + 0.6 );
      OGR_G_AddPoint_2D( ring, x + 0.1, y + 0.1 );
      OGRGeometryH poly = OGR_G_CreateGeometry( wkbPolygon );
      OGR_G_AddGeometryDirectly( poly, ring );
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetGeometryDirectly( f, poly );
      if ( OGR_L_CreateFeature( layer, f ) != OGRERR_NONE )
        qFatal( "feature not written" );
      OGR_F_Destroy( f );
    }
    if ( OGR_L_CommitTransaction( layer ) != OGRERR_NONE )
      qFatal( "transaction not committed" );
    OGR_DS_Destroy( ds );
  }

  SkrSingleSymbolRendererV2 *makeRenderer()
  {
    return new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                                          << new SkrSimpleFillSymbolLayerV2( QColor( 80, 140, 220 ), Qt::SolidPattern, QColor( 0, 0, 0 ) ) ) );
  }

  //! A render context showing the whole grid on \a painter.
  SkrRenderContext makeContext( QPainter *painter )
  {
    SkrRenderContext ctx;
    ctx.setPainter( painter );
    ctx.setScaleFactor( 96 / 25.4 );
    const double mupp = std::max( static_cast<double>( GRID ) / WIDTH, static_cast<double>( GRID ) / HEIGHT );
    ctx.setMapToPixel( SkrMapToPixel( mupp, GRID, 0, 0 ) );
    ctx.setExtent( SkrRectangle( 0, 0, GRID, GRID ) );
    return ctx;
  }

  //! Reads the next OGR feature into \a f; false at the end.
  bool readOgrFeature( OGRLayerH layer, SkrFeature &f, std::vector<unsigned char> &buffer )
  {
    OGRFeatureH of = OGR_L_GetNextFeature( layer );
    if ( !of )
      return false;
    OGRGeometryH g = OGR_F_GetGeometryRef( of );
    const int size = g ? OGR_G_WkbSize( g ) : 0;
    f.setFeatureId( OGR_F_GetFID( of ) );
    if ( size > 0 )
    {
      unsigned char *wkb = new unsigned char[size];
      OGR_G_ExportToWkb( g, wkbNDR, wkb );
      f.setGeometryAndOwnership( wkb, static_cast<size_t>( size ) );
    }
    else
      f.setGeometry( nullptr );
    OGR_F_Destroy( of );
    Q_UNUSED( buffer )
    return true;
  }
}

static void BM_OgrRead( benchmark::State &state )
{
  for ( auto _ : state )
  {
    OGRDataSourceH ds = OGROpen( sPath.toUtf8().constData(), FALSE, nullptr );
    OGRLayerH layer = OGR_DS_GetLayer( ds, 0 );
    size_t bytes = 0;
    std::vector<unsigned char> wkb;
    OGRFeatureH f;
    while ( ( f = OGR_L_GetNextFeature( layer ) ) )
    {
      OGRGeometryH g = OGR_F_GetGeometryRef( f );
      const int size = OGR_G_WkbSize( g );
      wkb.resize( static_cast<size_t>( size ) );
      OGR_G_ExportToWkb( g, wkbNDR, wkb.data() );
      bytes += wkb.size();
      OGR_F_Destroy( f );
    }
    OGR_DS_Destroy( ds );
    benchmark::DoNotOptimize( bytes );
  }
  state.SetItemsProcessed( state.iterations() * POLYGONS );
}
BENCHMARK( BM_OgrRead )->Unit( benchmark::kMillisecond );

static void BM_OgrReadAndRender( benchmark::State &state )
{
  std::unique_ptr<SkrSingleSymbolRendererV2> renderer( makeRenderer() );
  QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
  for ( auto _ : state )
  {
    image.fill( Qt::white );
    QPainter painter( &image );
    SkrRenderContext ctx = makeContext( &painter );
    OGRDataSourceH ds = OGROpen( sPath.toUtf8().constData(), FALSE, nullptr );
    OGRLayerH layer = OGR_DS_GetLayer( ds, 0 );
    std::vector<unsigned char> buffer;
    SkrVectorLayerRenderer r( renderer.get(), ctx );
    r.render( [&]( SkrFeature & f ) { return readOgrFeature( layer, f, buffer ); } );
    OGR_DS_Destroy( ds );
    painter.end();
    benchmark::DoNotOptimize( r.featuresDrawn() );
  }
  state.SetItemsProcessed( state.iterations() * POLYGONS );
}
BENCHMARK( BM_OgrReadAndRender )->Unit( benchmark::kMillisecond );

static void BM_RenderOnly( benchmark::State &state )
{
  std::vector<SkrFeature> features;
  features.reserve( POLYGONS );
  {
    OGRDataSourceH ds = OGROpen( sPath.toUtf8().constData(), FALSE, nullptr );
    OGRLayerH layer = OGR_DS_GetLayer( ds, 0 );
    std::vector<unsigned char> buffer;
    SkrFeature f;
    while ( readOgrFeature( layer, f, buffer ) )
      features.push_back( f );
    OGR_DS_Destroy( ds );
  }
  std::unique_ptr<SkrSingleSymbolRendererV2> renderer( makeRenderer() );
  QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
  for ( auto _ : state )
  {
    image.fill( Qt::white );
    QPainter painter( &image );
    SkrRenderContext ctx = makeContext( &painter );
    size_t i = 0;
    SkrVectorLayerRenderer r( renderer.get(), ctx );
    r.render( [&]( SkrFeature & f )
    {
      if ( i >= features.size() )
        return false;
      f = features[i++];
      return true;
    } );
    painter.end();
    benchmark::DoNotOptimize( r.featuresDrawn() );
  }
  state.SetItemsProcessed( state.iterations() * POLYGONS );
}
BENCHMARK( BM_RenderOnly )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QGuiApplication app( argc, argv );
  createData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete sDir;
  return 0;
}
