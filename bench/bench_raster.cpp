// Drawing a 4000 x 4000 three-band GeoTIFF into a 1024 x 768 image, against GDAL reading
// the same pixels.
//
//   BM_GdalRead             GDALRasterIO of the three bands over the whole raster into
//                           1024 x 768 buffers (the floor: no colouring, no drawing)
//   BM_LayerDrawWhole       the raster layer drawing the whole raster (multi-band colour)
//   BM_LayerDrawWholeOverviews  the same after external overviews were built
//   BM_LayerDrawZoomed      a 1024 x 768 window at full resolution
//   BM_LayerDrawReprojected the whole raster drawn in geographic coordinates
//
// Build with -DSKERRY_BUILD_BENCH=ON and run bench_raster with SKERRY_PREFIX_PATH set to
// the build's output directory (the gdal provider is loaded from there).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_srs_api.h>
#include <cpl_conv.h>
#include <cpl_string.h>

#include <memory>
#include <vector>

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrmaptopixel.h"
#include "skrproviderregistry.h"
#include "skrrasterlayer.h"
#include "skrrendercontext.h"

namespace
{
  constexpr int SIZE = 4000;
  constexpr int WIDTH = 1024;
  constexpr int HEIGHT = 768;

  QTemporaryDir *sDir = nullptr;
  QString sPath;
  QString sOverviewPath;

  QString writeRaster( const QString &name )
  {
    const QString path = sDir->path() + '/' + name;
    GDALAllRegister();
    char **options = CSLSetNameValue( nullptr, "TILED", "YES" );
    GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GTiff" ), path.toUtf8().constData(), SIZE, SIZE, 3, GDT_Byte, options );
    CSLDestroy( options );
    double gt[6] = { 500000, 10, 0, 5600000, 0, -10 };
    GDALSetGeoTransform( ds, gt );
    OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
    OSRImportFromEPSG( srs, 32632 );
    char *wkt = nullptr;
    OSRExportToWkt( srs, &wkt );
    GDALSetProjection( ds, wkt );
    CPLFree( wkt );
    OSRDestroySpatialReference( srs );
    std::vector<unsigned char> row( SIZE );
    for ( int b = 1; b <= 3; ++b )
    {
      GDALRasterBandH band = GDALGetRasterBand( ds, b );
      for ( int y = 0; y < SIZE; ++y )
      {
        for ( int x = 0; x < SIZE; ++x )
          row[static_cast<size_t>( x )] = static_cast<unsigned char>( ( x * b + y ) & 0xff );
        if ( GDALRasterIO( band, GF_Write, 0, y, SIZE, 1, row.data(), SIZE, 1, GDT_Byte, 0, 0 ) != CE_None )
          break;
      }
    }
    GDALClose( ds );
    return path;
  }

  void createData()
  {
    sDir = new QTemporaryDir();
    sPath = writeRaster( QStringLiteral( "plain.tif" ) );
    sOverviewPath = writeRaster( QStringLiteral( "overviews.tif" ) );
    GDALDatasetH ds = GDALOpen( sOverviewPath.toUtf8().constData(), GA_ReadOnly );
    int levels[] = { 2, 4, 8, 16 };
    if ( GDALBuildOverviews( ds, "AVERAGE", 4, levels, 0, nullptr, nullptr, nullptr ) != CE_None )
      qWarning( "overviews not built" );
    GDALClose( ds );
  }

  void drawLayer( benchmark::State &state, const QString &path, const SkrRectangle *window, bool reproject )
  {
    SkrRasterLayer layer( path, QStringLiteral( "bench" ), false );
    if ( !layer.isValid() )
    {
      state.SkipWithError( "the layer did not open (is SKERRY_PREFIX_PATH set?)" );
      return;
    }
    SkrCoordinateReferenceSystem wgs84;
    wgs84.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) );
    std::unique_ptr<SkrCoordinateTransform> ct;
    SkrRectangle mapExtent = window ? *window : layer.extent();
    if ( reproject )
    {
      ct.reset( new SkrCoordinateTransform( layer.crs(), wgs84 ) );
      mapExtent = ct->transformBoundingBox( layer.extent() );
    }
    const double upp = std::max( mapExtent.width() / WIDTH, mapExtent.height() / HEIGHT );
    QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
    for ( auto _ : state )
    {
      image.fill( Qt::white );
      QPainter painter( &image );
      SkrRenderContext ctx;
      ctx.setPainter( &painter );
      ctx.setMapToPixel( SkrMapToPixel( upp, mapExtent.yMaximum(), mapExtent.yMinimum(), mapExtent.xMinimum() ) );
      if ( ct )
      {
        ctx.setCoordinateTransform( ct.get() );
        ctx.setExtent( layer.extent() );
      }
      else
      {
        ctx.setExtent( mapExtent );
      }
      benchmark::DoNotOptimize( layer.draw( ctx ) );
      painter.end();
    }
    state.SetItemsProcessed( state.iterations() * WIDTH * HEIGHT );
  }
}

static void BM_GdalRead( benchmark::State &state )
{
  GDALDatasetH ds = GDALOpen( sPath.toUtf8().constData(), GA_ReadOnly );
  std::vector<unsigned char> buffer( static_cast<size_t>( WIDTH ) * HEIGHT );
  for ( auto _ : state )
  {
    for ( int b = 1; b <= 3; ++b )
      if ( GDALRasterIO( GDALGetRasterBand( ds, b ), GF_Read, 0, 0, SIZE, SIZE, buffer.data(), WIDTH, HEIGHT, GDT_Byte, 0, 0 ) != CE_None )
        state.SkipWithError( "read failed" );
    benchmark::DoNotOptimize( buffer.data() );
  }
  GDALClose( ds );
  state.SetItemsProcessed( state.iterations() * WIDTH * HEIGHT );
}
BENCHMARK( BM_GdalRead )->Unit( benchmark::kMillisecond );

static void BM_LayerDrawWhole( benchmark::State &state )
{
  drawLayer( state, sPath, nullptr, false );
}
BENCHMARK( BM_LayerDrawWhole )->Unit( benchmark::kMillisecond );

static void BM_LayerDrawWholeOverviews( benchmark::State &state )
{
  drawLayer( state, sOverviewPath, nullptr, false );
}
BENCHMARK( BM_LayerDrawWholeOverviews )->Unit( benchmark::kMillisecond );

static void BM_LayerDrawZoomed( benchmark::State &state )
{
  const SkrRectangle window( 510000, 5570000, 510000 + WIDTH * 10, 5570000 + HEIGHT * 10 );
  drawLayer( state, sPath, &window, false );
}
BENCHMARK( BM_LayerDrawZoomed )->Unit( benchmark::kMillisecond );

static void BM_LayerDrawReprojected( benchmark::State &state )
{
  drawLayer( state, sPath, nullptr, true );
}
BENCHMARK( BM_LayerDrawReprojected )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QGuiApplication app( argc, argv );
  SkrProviderRegistry::instance( qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/lib/skerry/plugins" ) );
  createData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete sDir;
  return 0;
}
