// Drawing a 10000 x 10000 single-band GeoTIFF (bytes, tiled, internal overviews) into a
// 1024 x 768 image, against GDAL doing the same reading.
//
//   BM_GdalTranslateWhole   GDALTranslate of the whole raster into the MEM driver at
//                           -outsize 1024 768 (overviews used): the reference of the whole view
//   BM_GdalReadWhole        one GDALRasterIO of the whole raster into the 768 x 768 pixels the
//                           whole view covers (the floor: no colouring, no drawing)
//   BM_LayerDrawWhole       the raster layer drawing the whole raster (single-band gray)
//   BM_LayerDrawWholePseudo the same in pseudo colour
//   BM_GdalTranslateWholeInt16, BM_LayerDrawWholeInt16
//                           the same for an Int16 raster, drawn stretched to its range
//   BM_GdalReadZoomed       GDALRasterIO of a 1024 x 768 window at full resolution
//   BM_LayerDrawZoomed      the layer drawing that window at 1:1
//   BM_TablePassZoomed      no reading: one pass of a table of 256 colours over the 1024 x 768
//                           bytes of that window into the image's rows, the least any
//                           colouring of it costs (the bytes become four times as many)
//   BM_GdalWarpWhole        GDALWarp of the whole raster to geographic coordinates, MEM, 1024 x 768
//   BM_LayerDrawReprojected the layer drawing the whole raster in geographic coordinates
//   BM_GdalTranslateWholeRgba, BM_LayerDrawWholeRgba
//                           the same as the first for a raster of red, green, blue and alpha
//                           bands (bytes, a pixel interleaved GeoTIFF): the layer draws the
//                           colour bands through the alpha band
//
// Each runs twice: /0 with GDAL's block cache warm (the same view drawn again), /1 with the
// cache emptied before each run, so that every run reads the blocks from the file again (a
// view not seen before; the file itself stays in the system's page cache).
//
// At the end the layer's CPU times are printed as ratios to the GDAL references of the same
// run (the median of the repetitions, with --benchmark_repetitions=N).
//
// Build with -DSKERRY_BUILD_BENCH=ON and run bench_raster with SKERRY_PREFIX_PATH set to
// the build's output directory (the gdal provider is loaded from there).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "skrcontrastenhancement.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrmaptopixel.h"
#include "skrproviderregistry.h"
#include "skrrasterlayer.h"
#include "skrrendercontext.h"

namespace
{
  constexpr int SIZE = 10000;
  constexpr int WIDTH = 1024;
  constexpr int HEIGHT = 768;
  constexpr double ORIGIN_X = 500000;
  constexpr double ORIGIN_Y = 5600000;
  constexpr double PIXEL = 10;

  QTemporaryDir *sDir = nullptr;
  QString sBytePath;
  QString sInt16Path;
  QString sRgbaPath;

  /**
   * Writes a tiled SIZE x SIZE raster of \a type with internal overviews: one band, or with
   * \a rgba, red, green, blue and alpha bands (the alpha band transparent in stripes).
   */
  QString writeRaster( const QString &name, GDALDataType type, bool rgba = false )
  {
    const QString path = sDir->path() + '/' + name;
    char **options = CSLSetNameValue( nullptr, "TILED", "YES" );
    if ( rgba )
    {
      options = CSLSetNameValue( options, "PHOTOMETRIC", "RGB" );
      options = CSLSetNameValue( options, "ALPHA", "YES" );
    }
    const int bands = rgba ? 4 : 1;
    GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GTiff" ), path.toUtf8().constData(), SIZE, SIZE, bands, type, options );
    CSLDestroy( options );
    double gt[6] = { ORIGIN_X, PIXEL, 0, ORIGIN_Y, 0, -PIXEL };
    GDALSetGeoTransform( ds, gt );
    OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
    OSRImportFromEPSG( srs, 32632 );
    char *wkt = nullptr;
    OSRExportToWkt( srs, &wkt );
    GDALSetProjection( ds, wkt );
    CPLFree( wkt );
    OSRDestroySpatialReference( srs );

    const int rows = 256;
    std::vector<short> strip( static_cast<size_t>( SIZE ) * rows );
    // strip by strip, each band of the strip in turn: the strip's blocks stay in the cache
    for ( int y0 = 0; y0 < SIZE; y0 += rows )
    {
      const int h = std::min( rows, SIZE - y0 );
      for ( int b = 1; b <= bands; ++b )
      {
        GDALRasterBandH band = GDALGetRasterBand( ds, b );
        for ( int j = 0; j < h; ++j )
        {
          const int y = y0 + j;
          for ( int x = 0; x < SIZE; ++x )
          {
            short v = 0;
            if ( b == 4 )
              v = ( x / 300 ) % 3 == 0 ? 0 : ( x / 300 ) % 3 == 1 ? 128 : 255;
            else if ( type == GDT_Byte )
              v = static_cast<short>( ( ( x / ( 7 + b ) ) ^ ( y / 5 ) ) & 0xff );
            else
              v = static_cast<short>( ( x + 2 * y ) % 3000 - 500 );
            strip[static_cast<size_t>( j ) * SIZE + x] = v;
          }
        }
        if ( GDALRasterIO( band, GF_Write, 0, y0, SIZE, h, strip.data(), SIZE, h, GDT_Int16, 0, 0 ) != CE_None )
          qFatal( "writing the raster failed" );
      }
    }
    int levels[] = { 2, 4, 8, 16, 32 };
    if ( GDALBuildOverviews( ds, "NEAREST", 5, levels, 0, nullptr, nullptr, nullptr ) != CE_None )
      qFatal( "overviews not built" );
    GDALClose( ds );
    return path;
  }

  void createData()
  {
    sDir = new QTemporaryDir();
    sBytePath = writeRaster( QStringLiteral( "bytes.tif" ), GDT_Byte );
    sInt16Path = writeRaster( QStringLiteral( "int16.tif" ), GDT_Int16 );
    sRgbaPath = writeRaster( QStringLiteral( "rgba.tif" ), GDT_Byte, true );
  }

  //! The map extent of a 1:1 view of WIDTH x HEIGHT raster pixels inside the raster.
  SkrRectangle zoomedWindow()
  {
    const double x0 = ORIGIN_X + 3000 * PIXEL;
    const double y1 = ORIGIN_Y - 4000 * PIXEL;
    return SkrRectangle( x0, y1 - HEIGHT * PIXEL, x0 + WIDTH * PIXEL, y1 );
  }

  /**
   * Empties GDAL's block cache when \a cold, so that the next read goes to the file (which
   * stays in the system's page cache): the cost of a view not drawn before.
   */
  void evictBlocks( benchmark::State &state )
  {
    if ( state.range( 0 ) == 0 )
      return;
    state.PauseTiming();
    const GIntBig saved = GDALGetCacheMax64();
    GDALSetCacheMax64( 0 );
    GDALSetCacheMax64( saved );
    state.ResumeTiming();
  }

  enum Style { Gray, Pseudo };

  void drawLayer( benchmark::State &state, const QString &path, const SkrRectangle *window, bool reproject, Style style = Gray )
  {
    SkrRasterLayer layer( path, QStringLiteral( "bench" ), false );
    if ( !layer.isValid() )
    {
      state.SkipWithError( "the layer did not open (is SKERRY_PREFIX_PATH set?)" );
      return;
    }
    if ( style == Pseudo )
    {
      layer.setDrawingStyle( SkrRasterLayer::SingleBandPseudoColor );
      layer.setColorShadingAlgorithm( SkrRasterLayer::PseudoColorShader );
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
    // the whole extent fitted into the image, as a full-extent zoom shows it
    const double upp = std::max( mapExtent.width() / WIDTH, mapExtent.height() / HEIGHT );
    QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
    image.fill( Qt::white );
    for ( auto _ : state )
    {
      evictBlocks( state );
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
        ctx.setExtent( SkrRectangle( mapExtent.xMinimum(), mapExtent.yMaximum() - HEIGHT * upp,
                                     mapExtent.xMinimum() + WIDTH * upp, mapExtent.yMaximum() ) );
      }
      if ( !layer.draw( ctx ) )
        state.SkipWithError( "drawing failed" );
      painter.end();
      benchmark::DoNotOptimize( image.constBits() );
    }
    state.SetItemsProcessed( state.iterations() * WIDTH * HEIGHT );
  }

  /**
   * Collects the CPU time per iteration of each benchmark (the median of the repetitions when
   * there are several: the machine is often shared) to print the ratios at the end.
   */
  class RatioReporter : public benchmark::ConsoleReporter
  {
    public:
      void ReportRuns( const std::vector<Run> &reports ) override
      {
        for ( const Run &r : reports )
        {
          if ( r.error_occurred || r.iterations <= 0 )
            continue;
          const std::string name = r.run_name.str();
          if ( r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" )
            mMedians[name] = r.GetAdjustedCPUTime();
          else if ( r.run_type == Run::RT_Iteration )
            mTimes[name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns( reports );
      }

      void Finalize() override
      {
        ConsoleReporter::Finalize();
        for ( const char *cache : { "/0", "/1" } )
        {
          std::printf( "\nratios, GDAL block cache %s (layer CPU time / GDAL CPU time, same run):\n", std::string( cache ) == "/0" ? "warm" : "cold" );
          ratio( "BM_LayerDrawWhole", "BM_GdalTranslateWhole", cache );
          ratio( "BM_LayerDrawWhole", "BM_GdalReadWhole", cache );
          ratio( "BM_LayerDrawWholePseudo", "BM_GdalTranslateWhole", cache );
          ratio( "BM_LayerDrawWholeInt16", "BM_GdalTranslateWholeInt16", cache );
          ratio( "BM_LayerDrawZoomed", "BM_GdalReadZoomed", cache );
          ratio( "BM_TablePassZoomed", "BM_GdalReadZoomed", cache );
          ratio( "BM_LayerDrawReprojected", "BM_GdalWarpWhole", cache );
          ratio( "BM_LayerDrawWholeRgba", "BM_GdalTranslateWholeRgba", cache );
        }
      }

    private:
      void ratio( const std::string &ours, const std::string &theirs, const std::string &cache )
      {
        const double a = time( ours + cache );
        const double b = time( theirs + cache );
        if ( a > 0 && b > 0 )
          std::printf( "  %-26s / %-28s %6.2f\n", ours.c_str(), theirs.c_str(), a / b );
      }

      double time( const std::string &name ) const
      {
        auto it = mMedians.find( name );
        if ( it != mMedians.end() )
          return it->second;
        it = mTimes.find( name );
        return it != mTimes.end() ? it->second : 0.0;
      }

      std::map<std::string, double> mTimes;
      std::map<std::string, double> mMedians;
  };
}

#define RASTER_BENCHMARK( name ) BENCHMARK( name )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )

static void translateWhole( benchmark::State &state, const QString &path )
{
  GDALDatasetH src = GDALOpen( path.toUtf8().constData(), GA_ReadOnly );
  char **argv = nullptr;
  for ( const char *a : { "-of", "MEM", "-outsize", "1024", "768" } )
    argv = CSLAddString( argv, a );
  GDALTranslateOptions *options = GDALTranslateOptionsNew( argv, nullptr );
  CSLDestroy( argv );
  for ( auto _ : state )
  {
    evictBlocks( state );
    GDALDatasetH out = GDALTranslate( "", src, options, nullptr );
    if ( !out )
      state.SkipWithError( "GDALTranslate failed" );
    benchmark::DoNotOptimize( out );
    GDALClose( out );
  }
  GDALTranslateOptionsFree( options );
  GDALClose( src );
  state.SetItemsProcessed( state.iterations() * WIDTH * HEIGHT );
}

static void BM_GdalTranslateWhole( benchmark::State &state )
{
  translateWhole( state, sBytePath );
}
RASTER_BENCHMARK( BM_GdalTranslateWhole );

//! One GDALRasterIO of the byte raster's window (x, y, size x size y) into a buffer of bufX x bufY bytes.
static void gdalRead( benchmark::State &state, int x, int y, int sizeX, int sizeY, int bufX, int bufY )
{
  GDALDatasetH ds = GDALOpen( sBytePath.toUtf8().constData(), GA_ReadOnly );
  std::vector<unsigned char> buffer( static_cast<size_t>( bufX ) * bufY );
  for ( auto _ : state )
  {
    evictBlocks( state );
    if ( GDALRasterIO( GDALGetRasterBand( ds, 1 ), GF_Read, x, y, sizeX, sizeY, buffer.data(), bufX, bufY, GDT_Byte, 0, 0 ) != CE_None )
      state.SkipWithError( "read failed" );
    benchmark::DoNotOptimize( buffer.data() );
  }
  GDALClose( ds );
  state.SetItemsProcessed( state.iterations() * WIDTH * HEIGHT );
}

static void BM_GdalReadWhole( benchmark::State &state )
{
  gdalRead( state, 0, 0, SIZE, SIZE, HEIGHT, HEIGHT );
}
RASTER_BENCHMARK( BM_GdalReadWhole );

static void BM_LayerDrawWhole( benchmark::State &state )
{
  drawLayer( state, sBytePath, nullptr, false );
}
RASTER_BENCHMARK( BM_LayerDrawWhole );

static void BM_LayerDrawWholePseudo( benchmark::State &state )
{
  drawLayer( state, sBytePath, nullptr, false, Pseudo );
}
RASTER_BENCHMARK( BM_LayerDrawWholePseudo );

static void BM_GdalTranslateWholeInt16( benchmark::State &state )
{
  translateWhole( state, sInt16Path );
}
RASTER_BENCHMARK( BM_GdalTranslateWholeInt16 );

static void BM_LayerDrawWholeInt16( benchmark::State &state )
{
  drawLayer( state, sInt16Path, nullptr, false );
}
RASTER_BENCHMARK( BM_LayerDrawWholeInt16 );

static void BM_GdalReadZoomed( benchmark::State &state )
{
  gdalRead( state, 3000, 4000, WIDTH, HEIGHT, WIDTH, HEIGHT );
}
RASTER_BENCHMARK( BM_GdalReadZoomed );

static void BM_LayerDrawZoomed( benchmark::State &state )
{
  const SkrRectangle window = zoomedWindow();
  drawLayer( state, sBytePath, &window, false );
}
RASTER_BENCHMARK( BM_LayerDrawZoomed );

static void BM_TablePassZoomed( benchmark::State &state )
{
  GDALDatasetH ds = GDALOpen( sBytePath.toUtf8().constData(), GA_ReadOnly );
  std::vector<unsigned char> buffer( static_cast<size_t>( WIDTH ) * HEIGHT );
  if ( GDALRasterIO( GDALGetRasterBand( ds, 1 ), GF_Read, 3000, 4000, WIDTH, HEIGHT, buffer.data(), WIDTH, HEIGHT, GDT_Byte, 0, 0 ) != CE_None )
    state.SkipWithError( "read failed" );
  GDALClose( ds );
  QRgb table[256];
  for ( int v = 0; v < 256; ++v )
    table[v] = qRgb( 255 - v, v, v / 2 );
  QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::white );
  for ( auto _ : state )
  {
    for ( int y = 0; y < HEIGHT; ++y )
    {
      const unsigned char *row = buffer.data() + static_cast<size_t>( y ) * WIDTH;
      QRgb *out = reinterpret_cast<QRgb *>( image.scanLine( y ) );
      for ( int x = 0; x < WIDTH; ++x )
        out[x] = table[row[x]];
    }
    benchmark::DoNotOptimize( image.constBits() );
  }
  state.SetItemsProcessed( state.iterations() * WIDTH * HEIGHT );
}
BENCHMARK( BM_TablePassZoomed )->Arg( 0 )->Unit( benchmark::kMillisecond );

static void BM_GdalWarpWhole( benchmark::State &state )
{
  GDALDatasetH src = GDALOpen( sBytePath.toUtf8().constData(), GA_ReadOnly );
  char **argv = nullptr;
  for ( const char *a : { "-of", "MEM", "-t_srs", "EPSG:4326", "-ts", "1024", "768", "-r", "near" } )
    argv = CSLAddString( argv, a );
  GDALWarpAppOptions *options = GDALWarpAppOptionsNew( argv, nullptr );
  CSLDestroy( argv );
  for ( auto _ : state )
  {
    evictBlocks( state );
    int usageError = FALSE;
    GDALDatasetH out = GDALWarp( "", nullptr, 1, &src, options, &usageError );
    if ( !out )
      state.SkipWithError( "GDALWarp failed" );
    benchmark::DoNotOptimize( out );
    GDALClose( out );
  }
  GDALWarpAppOptionsFree( options );
  GDALClose( src );
  state.SetItemsProcessed( state.iterations() * WIDTH * HEIGHT );
}
RASTER_BENCHMARK( BM_GdalWarpWhole );

static void BM_LayerDrawReprojected( benchmark::State &state )
{
  drawLayer( state, sBytePath, nullptr, true );
}
RASTER_BENCHMARK( BM_LayerDrawReprojected );

static void BM_GdalTranslateWholeRgba( benchmark::State &state )
{
  translateWhole( state, sRgbaPath );
}
RASTER_BENCHMARK( BM_GdalTranslateWholeRgba );

static void BM_LayerDrawWholeRgba( benchmark::State &state )
{
  drawLayer( state, sRgbaPath, nullptr, false );
}
RASTER_BENCHMARK( BM_LayerDrawWholeRgba );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QGuiApplication app( argc, argv );
  SkrProviderRegistry::instance( qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/lib/skerry/plugins" ) );
  GDALAllRegister();
  createData();
  benchmark::Initialize( &argc, argv );
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks( &reporter );
  benchmark::Shutdown();
  delete sDir;
  return 0;
}
