// The PostGIS and WMS providers against servers the benchmark starts (as the tests do):
//
//   100,000 polygons (the pentagons of bench_render) in a PostGIS table
//     BM_PgOgrRead            OGR's PostgreSQL driver reads every feature and exports its WKB (the floor)
//     BM_PgLayerDraw/aa       a vector layer of the postgres provider draws them all, 1024 x 768
//   one view of 164 x 123 cells (20,172 polygons) over a table of those polygons (all of it) and over
//   a table of 2,000,000 (1% of it): the view has the image's shape, so both draw the same polygons
//     BM_PgViewDraw/20172, BM_PgViewDraw/2000000
//                             the cost follows what is in view (the server's spatial index), not the table
//   a WMS view of MapServer's countries, 1024 x 768
//     BM_WmsGdalGetMap        GDAL fetches the same GetMap by its address and decodes the image (the floor)
//     BM_WmsLayerDraw         a raster layer of the wms provider draws the view
//
// Build with -DSKERRY_BUILD_BENCH=ON and run output/bin/bench_providers (it needs the packages of
// scripts/install-deps: PostgreSQL with PostGIS, MapServer). Filling the 2,000,000 rows takes a
// minute, before the first benchmark that reads them. Compare BM_PgLayerDraw with BM_PgOgrRead, the two BM_PgViewDraw, and BM_WmsLayerDraw
// with BM_WmsGdalGetMap.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QSet>

#include <cpl_conv.h>
#include <cpl_http.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "skrapplication.h"
#include "skrdatasourceuri.h"
#include "skrfillsymbolv2.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrtestmapserver.h"
#include "skrtestpostgres.h"
#include "skrvectorlayer.h"
#include "benchdata.h"

namespace
{
  constexpr int WIDTH = 1024;
  constexpr int HEIGHT = 768;

  SkrTestPostgres *sPg = nullptr;
  SkrTestMapServer *sMapServer = nullptr;

  //! The side of the square grid (cells of one unit) that holds \a count pentagons.
  int gridFor( int count )
  {
    int grid = 1;
    while ( grid * grid < count )
      ++grid;
    return grid;
  }

  //! The view of BM_PgViewDraw, in cells: the image's shape (1024 x 768).
  constexpr int VIEW_COLUMNS = 164;
  constexpr int VIEW_ROWS = 123;

  /**
   * A table \a name of \a count pentagons as bench_render draws them, rows of \a columns cells
   * (a square grid by default), with a spatial index, statistics and a visibility map: no
   * vacuum runs (nor sets hint bits) while the benchmarks measure.
   */
  void createTable( const QString &name, int count, int columns = 0 )
  {
    QString error;
    const int grid = columns > 0 ? columns : gridFor( count );
    const QString sql = QStringLiteral(
                          "CREATE TABLE %1 (id serial PRIMARY KEY, name text, geom geometry(Polygon,3857));"
                          "INSERT INTO %1 (name, geom) SELECT 'p' || i, ST_SetSRID(ST_MakePolygon(ST_MakeLine(ARRAY["
                          "ST_MakePoint(x + 0.1, y + 0.1), ST_MakePoint(x + 0.9, y + 0.1), ST_MakePoint(x + 0.9, y + 0.6),"
                          "ST_MakePoint(x + 0.5, y + 0.9), ST_MakePoint(x + 0.1, y + 0.6), ST_MakePoint(x + 0.1, y + 0.1)])), 3857)"
                          " FROM (SELECT i, (i %% %2)::float8 AS x, (i / %2)::float8 AS y FROM generate_series(0, %3) AS i) s;"
                          "CREATE INDEX ON %1 USING GIST (geom);" ).arg( name ).arg( grid ).arg( count - 1 );
    if ( !sPg->exec( QString( sql ).replace( QLatin1String( "%%" ), QLatin1String( "%" ) ), &error )
         || !sPg->exec( QStringLiteral( "VACUUM (FREEZE, ANALYZE) %1" ).arg( name ), &error ) )
      qFatal( "cannot fill %s: %s", qPrintable( name ), qPrintable( error ) );
  }

  //! Fills the table \a name on its first use: a run of the WMS benchmarks alone does not wait for the PostGIS rows.
  void useTable( const QString &name )
  {
    static QSet<QString> filled;
    if ( filled.contains( name ) )
      return;
    filled.insert( name );
    if ( name == QLatin1String( "polys100k" ) )
      createTable( name, 100000 );
    else if ( name == QLatin1String( "polys20k" ) )
      createTable( name, VIEW_COLUMNS * VIEW_ROWS, VIEW_COLUMNS );
    else
      createTable( name, 2000000 );
  }

  QString tableUri( const QString &table )
  {
    useTable( table );
    SkrDataSourceURI uri( sPg->connectionInfo() );
    uri.setDataSource( QStringLiteral( "public" ), table, QStringLiteral( "geom" ) );
    return uri.uri();
  }

  SkrSingleSymbolRendererV2 *makeRenderer()
  {
    return new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                                          << new SkrSimpleFillSymbolLayerV2( QColor( 80, 140, 220 ), Qt::SolidPattern, QColor( 0, 0, 0 ) ) ) );
  }

  //! \a extent grown to the image's aspect ratio around its centre.
  SkrRectangle fitted( const SkrRectangle &extent )
  {
    const double mupp = std::max( extent.width() / WIDTH, extent.height() / HEIGHT );
    const double cx = ( extent.xMinimum() + extent.xMaximum() ) / 2;
    const double cy = ( extent.yMinimum() + extent.yMaximum() ) / 2;
    return SkrRectangle( cx - mupp * WIDTH / 2, cy - mupp * HEIGHT / 2, cx + mupp * WIDTH / 2, cy + mupp * HEIGHT / 2 );
  }

  SkrRenderContext makeContext( QPainter *painter, const SkrRectangle &extent )
  {
    SkrRenderContext ctx;
    ctx.setPainter( painter );
    ctx.setScaleFactor( 96 / 25.4 );
    ctx.setMapToPixel( SkrMapToPixel( extent.width() / WIDTH, extent.yMaximum(), extent.yMinimum(), extent.xMinimum() ) );
    ctx.setExtent( extent );
    return ctx;
  }

  //! Draws \a layer over \a extent once per iteration.
  void drawLayer( benchmark::State &state, SkrMapLayer &layer, const SkrRectangle &extent, bool antialias )
  {
    QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
    for ( auto _ : state )
    {
      image.fill( Qt::white );
      QPainter painter( &image );
      painter.setRenderHint( QPainter::Antialiasing, antialias );
      SkrRenderContext ctx = makeContext( &painter, extent );
      if ( !layer.draw( ctx ) )
        state.SkipWithError( "the layer did not draw" );
      painter.end();
    }
  }

  //! The view of the WMS benchmarks: Africa and Europe.
  SkrRectangle wmsView()
  {
    return fitted( SkrRectangle( -20, -40, 60, 60 ) );
  }
}

static void BM_PgOgrRead( benchmark::State &state )
{
  useTable( QStringLiteral( "polys100k" ) );
  const QByteArray connection = QStringLiteral( "PG:dbname='%1' host='%2' port='%3' user='%4' password='%5' tables=polys100k" )
                                .arg( sPg->database(), sPg->host() ).arg( sPg->port() ).arg( sPg->user(), sPg->password() ).toUtf8();
  for ( auto _ : state )
  {
    GDALDatasetH ds = GDALOpenEx( connection.constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
    if ( !ds )
    {
      state.SkipWithError( "OGR cannot open the table" );
      return;
    }
    OGRLayerH layer = GDALDatasetGetLayerByName( ds, "polys100k" );
    size_t bytes = 0;
    int count = 0;
    std::vector<unsigned char> wkb;
    OGRFeatureH f;
    while ( ( f = OGR_L_GetNextFeature( layer ) ) )
    {
      OGRGeometryH g = OGR_F_GetGeometryRef( f );
      wkb.resize( size_t( OGR_G_WkbSize( g ) ) );
      OGR_G_ExportToWkb( g, wkbNDR, wkb.data() );
      bytes += wkb.size();
      ++count;
      OGR_F_Destroy( f );
    }
    GDALClose( ds );
    if ( count != 100000 )
      state.SkipWithError( "not every feature was read" );
    benchmark::DoNotOptimize( bytes );
  }
  state.SetItemsProcessed( state.iterations() * 100000 );
}

static void BM_PgLayerDraw( benchmark::State &state )
{
  SkrVectorLayer layer( tableUri( QStringLiteral( "polys100k" ) ), QStringLiteral( "polygons" ), QStringLiteral( "postgres" ) );
  if ( !layer.isValid() )
  {
    state.SkipWithError( "the postgres provider did not open the table" );
    return;
  }
  layer.setRendererV2( makeRenderer() );
  const int grid = gridFor( 100000 );
  drawLayer( state, layer, fitted( SkrRectangle( 0, 0, grid, grid ) ), state.range( 0 ) != 0 );
  state.SetItemsProcessed( state.iterations() * 100000 );
}

static void BM_PgViewDraw( benchmark::State &state )
{
  const int count = int( state.range( 0 ) );
  const QString table = count == VIEW_COLUMNS * VIEW_ROWS ? QStringLiteral( "polys20k" ) : QStringLiteral( "polys2m" );
  SkrVectorLayer layer( tableUri( table ), QStringLiteral( "polygons" ), QStringLiteral( "postgres" ) );
  if ( !layer.isValid() )
  {
    state.SkipWithError( "the postgres provider did not open the table" );
    return;
  }
  layer.setRendererV2( makeRenderer() );
  // the same view over both: the whole of the small table, 1% of the large one, which holds
  // the same polygons in those cells (no cell of either table lies partly in view)
  drawLayer( state, layer, fitted( SkrRectangle( 0, 0, VIEW_COLUMNS, VIEW_ROWS ) ), false );
  state.counters["table_rows"] = count;
}

static void BM_WmsGdalGetMap( benchmark::State &state )
{
  const SkrRectangle view = wmsView();
  // version 1.3.0 and EPSG:4326: latitude first
  const QString url = sMapServer->url() + QStringLiteral( "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=countries&STYLES=&CRS=EPSG:4326"
                      "&BBOX=%1,%2,%3,%4&WIDTH=%5&HEIGHT=%6&FORMAT=image/png&TRANSPARENT=TRUE" )
                      .arg( view.yMinimum(), 0, 'g', 17 ).arg( view.xMinimum(), 0, 'g', 17 ).arg( view.yMaximum(), 0, 'g', 17 ).arg( view.xMaximum(), 0, 'g', 17 )
                      .arg( WIDTH ).arg( HEIGHT );
  const QByteArray address = url.toUtf8();
  std::vector<unsigned char> rgba( size_t( WIDTH ) * HEIGHT * 4 );
  for ( auto _ : state )
  {
    // the request by its address, the answer decoded by GDAL's own PNG reader
    CPLHTTPResult *answer = CPLHTTPFetch( address.constData(), nullptr );
    if ( !answer || answer->nStatus != 0 || !answer->pabyData )
    {
      CPLHTTPDestroyResult( answer );
      state.SkipWithError( "GDAL cannot fetch the map" );
      return;
    }
    VSILFILE *image = VSIFileFromMemBuffer( "/vsimem/bench_getmap.png", answer->pabyData, answer->nDataLen, FALSE );
    VSIFCloseL( image );
    GDALDatasetH ds = GDALOpen( "/vsimem/bench_getmap.png", GA_ReadOnly );
    if ( !ds )
    {
      VSIUnlink( "/vsimem/bench_getmap.png" );
      CPLHTTPDestroyResult( answer );
      state.SkipWithError( "GDAL cannot read the map" );
      return;
    }
    int bands[4] = { 1, 2, 3, 4 };
    if ( GDALDatasetRasterIO( ds, GF_Read, 0, 0, WIDTH, HEIGHT, rgba.data(), WIDTH, HEIGHT, GDT_Byte, std::min( 4, GDALGetRasterCount( ds ) ), bands,
                              4, WIDTH * 4, 1 ) != CE_None )
      state.SkipWithError( "GDAL cannot read the image" );
    GDALClose( ds );
    VSIUnlink( "/vsimem/bench_getmap.png" );
    CPLHTTPDestroyResult( answer );
    benchmark::DoNotOptimize( rgba.data() );
  }
}

static void BM_WmsLayerDraw( benchmark::State &state )
{
  SkrRasterLayer layer( 0, QStringLiteral( "countries" ), QStringLiteral( "url=" ) + sMapServer->url(), QStringLiteral( "wms" ),
                        QStringList( { "countries" } ), QStringList( { "" } ), QStringLiteral( "image/png" ), QStringLiteral( "EPSG:4326" ) );
  if ( !layer.isValid() )
  {
    state.SkipWithError( "the wms provider did not open the service" );
    return;
  }
  drawLayer( state, layer, wmsView(), false );
}


BENCHMARK( BM_PgOgrRead )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PgLayerDraw )->ArgName( "aa" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PgViewDraw )->Arg( VIEW_COLUMNS * VIEW_ROWS )->Arg( 2000000 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_WmsGdalGetMap )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_WmsLayerDraw )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  qputenv( "SKERRY_TEST_DATA", QByteArray( SKERRY_SOURCE_DIR ) + "/tests/testdata" );
  SkrApplication app( argc, argv, false );
  SkrApplication::initSkerry();
  GDALAllRegister();

  SkrTestPostgres pg;
  SkrTestMapServer mapServer;
  QString error;
  if ( !pg.start( &error ) )
    qFatal( "PostgreSQL did not start: %s", qPrintable( error ) );
  if ( !mapServer.start( QStringLiteral( "mapserver/skerrytest.map" ), &error ) )
    qFatal( "MapServer did not start: %s", qPrintable( error ) );
  sPg = &pg;
  sMapServer = &mapServer;

  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sPg = nullptr;
  sMapServer = nullptr;
  return 0;
}
