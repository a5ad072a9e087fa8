// Drawing vector features into a 1024 x 768 image, against reading the same features with
// the OGR C API:
//
//   100,000 polygons (small pentagons on a grid) with a simple fill and outline
//     BM_OgrRead                 OGR reads every feature and exports its geometry as WKB (the floor)
//     BM_OgrReadAndRender/aa     the same read, each geometry drawn through the renderer
//     BM_RenderOnly              drawing features already in memory
//     BM_LayerDraw/aa            the whole path: a vector layer of the ogr provider draws itself
//   1,000,000 points with a simple marker (a 2 mm circle): the same four as BM_Points...
//     BM_PointsBareStamp         the floor of BM_PointsRenderOnly: the points' coordinates in memory,
//                                each put through the map-to-pixel transform and stamped as one circle
//                                drawn beforehand with QPainter::drawImage
//
// aa is 0 or 1: whether the painter antialiases. The ratio of a ReadAndRender to its OgrRead
// is the cost of drawing on top of reading.
//
// Build with -DSKERRY_BUILD_BENCH=ON and run output/bin/bench_render. The GeoPackages are
// written to a temporary directory, or to the directory named by SKERRY_BENCH_DATA, where
// they are kept and reused by later runs (bench/compare_mapnik.py uses this). The map shows
// the data's extent grown to the image's aspect ratio around its centre (viewExtent()).
// BM_LayerDraw loads the ogr provider from the build's output directory. With
// SKERRY_BENCH_IMAGES set to a directory, the images drawn are saved there as PNG.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <cpl_conv.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "benchdata.h"
#include "skrapplication.h"
#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerrenderer.h"

namespace
{
  constexpr int WIDTH = 1024;
  constexpr int HEIGHT = 768;

  constexpr int POLYGON_GRID = 317;   // 317 x 317 >= 100,000 cells of one map unit
  constexpr int POLYGONS = 100000;
  constexpr int POINT_GRID = 1000;    // 1000 x 1000 cells, a point somewhere in each
  constexpr int POINTS = 1000000;

  QTemporaryDir *sTempDir = nullptr;
  QString sPolygonPath;
  QString sPointPath;

  //! Writes \a count features made by \a geometry( i ) into layer \a name of a new GeoPackage.
  template<typename F> void writeGeoPackage( const QString &path, const char *name, OGRwkbGeometryType type, int count, F geometry )
  {
    const QString part = path + QStringLiteral( ".part" );
    QFile::remove( part );
    OGRSFDriverH driver = OGRGetDriverByName( "GPKG" );
    OGRDataSourceH ds = OGR_Dr_CreateDataSource( driver, part.toUtf8().constData(), nullptr );
    if ( !ds )
      qFatal( "cannot create %s", qPrintable( part ) );
    OGRLayerH layer = OGR_DS_CreateLayer( ds, name, nullptr, type, nullptr );
    if ( !layer || OGR_L_StartTransaction( layer ) != OGRERR_NONE )
      qFatal( "no layer or no transaction" );
    for ( int i = 0; i < count; ++i )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetGeometryDirectly( f, geometry( i ) );
      if ( OGR_L_CreateFeature( layer, f ) != OGRERR_NONE )
        qFatal( "feature not written" );
      OGR_F_Destroy( f );
    }
    if ( OGR_L_CommitTransaction( layer ) != OGRERR_NONE )
      qFatal( "transaction not committed" );
    OGR_DS_Destroy( ds );
    // Only complete files are reused.
    if ( !QFile::rename( part, path ) )
      qFatal( "cannot rename %s", qPrintable( part ) );
  }

  //! A fraction in [0, 1) that looks random but is the same on every run.
  double jitter( quint32 i )
  {
    i ^= i >> 16;
    i *= 0x7feb352dU;
    i ^= i >> 15;
    i *= 0x846ca68bU;
    i ^= i >> 16;
    return ( i & 0xffffff ) / double( 0x1000000 );
  }

  //! The GeoPackages: written unless SKERRY_BENCH_DATA already holds them.
  void createData()
  {
    OGRRegisterAll();
    QString dir = qEnvironmentVariable( "SKERRY_BENCH_DATA" );
    if ( dir.isEmpty() )
    {
      sTempDir = new QTemporaryDir();
      dir = sTempDir->path();
    }
    sPolygonPath = dir + QStringLiteral( "/polygons.gpkg" );
    sPointPath = dir + QStringLiteral( "/points.gpkg" );

    // Small pentagons, one per grid cell over 0..POLYGON_GRID.
    if ( !QFile::exists( sPolygonPath ) )
      writeGeoPackage( sPolygonPath, "polygons", wkbPolygon, POLYGONS, []( int i )
    {
      return benchPentagon( i, POLYGON_GRID );
    } );

    // A point at a scattered place in each cell of a grid over 0..POINT_GRID.
    if ( !QFile::exists( sPointPath ) )
      writeGeoPackage( sPointPath, "points", wkbPoint, POINTS, []( int i )
    {
      OGRGeometryH pt = OGR_G_CreateGeometry( wkbPoint );
      OGR_G_SetPoint_2D( pt, 0, i % POINT_GRID + jitter( 2 * i ), i / POINT_GRID + jitter( 2 * i + 1 ) );
      return pt;
    } );
  }

  struct Case
  {
    QString path;
    const char *layerName;
    int count;
    int grid;
  };

  Case polygons() { return Case { sPolygonPath, "polygons", POLYGONS, POLYGON_GRID }; }
  Case points() { return Case { sPointPath, "points", POINTS, POINT_GRID }; }

  //! The data extent 0..grid grown to the image's aspect ratio around its centre.
  SkrRectangle viewExtent( int grid )
  {
    const double mupp = std::max( static_cast<double>( grid ) / WIDTH, static_cast<double>( grid ) / HEIGHT );
    const double cx = grid / 2.0;
    const double cy = grid / 2.0;
    return SkrRectangle( cx - mupp * WIDTH / 2, cy - mupp * HEIGHT / 2, cx + mupp * WIDTH / 2, cy + mupp * HEIGHT / 2 );
  }

  //! A fill in a light blue with the default thin black outline.
  SkrSingleSymbolRendererV2 *makeRenderer( const Case &c )
  {
    if ( c.count == POLYGONS )
      return new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                                            << new SkrSimpleFillSymbolLayerV2( QColor( 80, 140, 220 ), Qt::SolidPattern, QColor( 0, 0, 0 ) ) ) );
    // A 2 mm red circle with a hairline black outline.
    return new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List()
                                          << new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "circle" ), QColor( 220, 60, 40 ), QColor( 0, 0, 0 ), 2.0 ) ) );
  }

  //! A render context showing viewExtent() on \a painter at 96 dpi.
  SkrRenderContext makeContext( QPainter *painter, const Case &c )
  {
    SkrRenderContext ctx;
    ctx.setPainter( painter );
    ctx.setScaleFactor( 96 / 25.4 );
    const SkrRectangle extent = viewExtent( c.grid );
    ctx.setMapToPixel( SkrMapToPixel( extent.width() / WIDTH, extent.yMaximum(), extent.yMinimum(), extent.xMinimum() ) );
    ctx.setExtent( extent );
    return ctx;
  }

  //! Writes \a image as LAYER_KIND_aaN.png into the directory SKERRY_BENCH_IMAGES names, if set.
  void saveImage( const QImage &image, const Case &c, const char *kind, benchmark::State &state )
  {
    const QString dir = qEnvironmentVariable( "SKERRY_BENCH_IMAGES" );
    if ( dir.isEmpty() )
      return;
    image.save( QStringLiteral( "%1/%2_%3_aa%4.png" ).arg( dir, QString::fromLatin1( c.layerName ), QString::fromLatin1( kind ) ).arg( state.range( 0 ) ) );
  }

  /**
   * Reads the next OGR feature into \a f as a provider does: the WKB goes through the
   * reused \a buffer into the geometry \a f already has. False at the end.
   */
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
      if ( buffer.size() < static_cast<size_t>( size ) )
        buffer.resize( static_cast<size_t>( size ) );
      OGR_G_ExportToWkb( g, wkbNDR, buffer.data() );
      if ( !f.geometry() )
        f.setGeometry( new SkrGeometry() );
      f.geometry()->fromWkbCopy( buffer.data(), static_cast<size_t>( size ) );
    }
    else
      f.setGeometry( nullptr );
    OGR_F_Destroy( of );
    return true;
  }

  void ogrRead( benchmark::State &state, const Case &c )
  {
    for ( auto _ : state )
    {
      OGRDataSourceH ds = OGROpen( c.path.toUtf8().constData(), FALSE, nullptr );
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
    state.SetItemsProcessed( state.iterations() * c.count );
  }

  void ogrReadAndRender( benchmark::State &state, const Case &c )
  {
    std::unique_ptr<SkrSingleSymbolRendererV2> renderer( makeRenderer( c ) );
    QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
    for ( auto _ : state )
    {
      image.fill( Qt::white );
      QPainter painter( &image );
      painter.setRenderHint( QPainter::Antialiasing, state.range( 0 ) != 0 );
      SkrRenderContext ctx = makeContext( &painter, c );
      OGRDataSourceH ds = OGROpen( c.path.toUtf8().constData(), FALSE, nullptr );
      OGRLayerH layer = OGR_DS_GetLayer( ds, 0 );
      std::vector<unsigned char> buffer;
      SkrVectorLayerRenderer r( renderer.get(), ctx );
      r.render( [&]( SkrFeature & f ) { return readOgrFeature( layer, f, buffer ); } );
      OGR_DS_Destroy( ds );
      painter.end();
      if ( r.featuresDrawn() != c.count )
        state.SkipWithError( "not every feature was drawn" );
    }
    state.SetItemsProcessed( state.iterations() * c.count );
    saveImage( image, c, "ogrreadandrender", state );
  }

  void renderOnly( benchmark::State &state, const Case &c )
  {
    std::vector<SkrFeature> features;
    features.reserve( c.count );
    {
      OGRDataSourceH ds = OGROpen( c.path.toUtf8().constData(), FALSE, nullptr );
      OGRLayerH layer = OGR_DS_GetLayer( ds, 0 );
      std::vector<unsigned char> buffer;
      SkrFeature f;
      while ( readOgrFeature( layer, f, buffer ) )
        features.push_back( f );
      OGR_DS_Destroy( ds );
    }
    std::unique_ptr<SkrSingleSymbolRendererV2> renderer( makeRenderer( c ) );
    QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
    for ( auto _ : state )
    {
      image.fill( Qt::white );
      QPainter painter( &image );
      SkrRenderContext ctx = makeContext( &painter, c );
      renderer->startRender( ctx, nullptr );
      int drawn = 0;
      // Straight to the renderer: the features are not copied.
      for ( SkrFeature &f : features )
        drawn += renderer->renderFeature( f, ctx ) ? 1 : 0;
      renderer->stopRender( ctx );
      painter.end();
      benchmark::DoNotOptimize( drawn );
    }
    state.SetItemsProcessed( state.iterations() * c.count );
  }

  /**
   * The floor of drawing points from memory: the marker's circle (2 mm at 96 dpi, red with a
   * hairline black outline) drawn once, then stamped with QPainter::drawImage at each point,
   * placed as the marker places it (its centre in the middle of the point's pixel).
   */
  void pointsBareStamp( benchmark::State &state )
  {
    const Case c = points();
    std::vector<QPointF> coordinates;
    coordinates.reserve( c.count );
    {
      OGRDataSourceH ds = OGROpen( c.path.toUtf8().constData(), FALSE, nullptr );
      OGRLayerH layer = OGR_DS_GetLayer( ds, 0 );
      OGRFeatureH f;
      while ( ( f = OGR_L_GetNextFeature( layer ) ) )
      {
        OGRGeometryH g = OGR_F_GetGeometryRef( f );
        coordinates.emplace_back( OGR_G_GetX( g, 0 ), OGR_G_GetY( g, 0 ) );
        OGR_F_Destroy( f );
      }
      OGR_DS_Destroy( ds );
    }
    const double diameter = 2.0 * 96 / 25.4;
    const int side = static_cast<int>( std::ceil( diameter ) ) + 2;
    QImage circle( side, side, QImage::Format_ARGB32_Premultiplied );
    circle.fill( Qt::transparent );
    {
      QPainter p( &circle );
      p.setRenderHint( QPainter::Antialiasing );
      p.setPen( QPen( QColor( 0, 0, 0 ), 0 ) );
      p.setBrush( QColor( 220, 60, 40 ) );
      p.drawEllipse( QPointF( side / 2.0, side / 2.0 ), diameter / 2.0, diameter / 2.0 );
    }
    const int half = side / 2;
    QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
    for ( auto _ : state )
    {
      image.fill( Qt::white );
      QPainter painter( &image );
      SkrRenderContext ctx = makeContext( &painter, c );
      const SkrMapToPixel &mtp = ctx.mapToPixel();
      for ( const QPointF &pt : coordinates )
      {
        double x = pt.x();
        double y = pt.y();
        mtp.transformInPlace( x, y );
        painter.drawImage( QPoint( static_cast<int>( std::floor( x ) ) - half, static_cast<int>( std::floor( y ) ) - half ), circle );
      }
      painter.end();
    }
    state.SetItemsProcessed( state.iterations() * c.count );
  }

  void layerDraw( benchmark::State &state, const Case &c )
  {
    SkrVectorLayer layer( c.path, QString::fromLatin1( c.layerName ), QStringLiteral( "ogr" ) );
    if ( !layer.isValid() )
    {
      state.SkipWithError( "the ogr provider did not open the file" );
      return;
    }
    layer.setRendererV2( makeRenderer( c ) );
    QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
    for ( auto _ : state )
    {
      image.fill( Qt::white );
      QPainter painter( &image );
      painter.setRenderHint( QPainter::Antialiasing, state.range( 0 ) != 0 );
      SkrRenderContext ctx = makeContext( &painter, c );
      if ( !layer.draw( ctx ) )
        state.SkipWithError( "the layer did not draw" );
      painter.end();
    }
    state.SetItemsProcessed( state.iterations() * c.count );
    saveImage( image, c, "layerdraw", state );
  }
}

static void BM_OgrRead( benchmark::State &state ) { ogrRead( state, polygons() ); }
static void BM_OgrReadAndRender( benchmark::State &state ) { ogrReadAndRender( state, polygons() ); }
static void BM_RenderOnly( benchmark::State &state ) { renderOnly( state, polygons() ); }
static void BM_LayerDraw( benchmark::State &state ) { layerDraw( state, polygons() ); }
static void BM_PointsOgrRead( benchmark::State &state ) { ogrRead( state, points() ); }
static void BM_PointsOgrReadAndRender( benchmark::State &state ) { ogrReadAndRender( state, points() ); }
static void BM_PointsRenderOnly( benchmark::State &state ) { renderOnly( state, points() ); }
static void BM_PointsLayerDraw( benchmark::State &state ) { layerDraw( state, points() ); }
static void BM_PointsBareStamp( benchmark::State &state ) { pointsBareStamp( state ); }


BENCHMARK( BM_OgrRead )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_OgrReadAndRender )->ArgName( "aa" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_RenderOnly )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_LayerDraw )->ArgName( "aa" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PointsOgrRead )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PointsOgrReadAndRender )->ArgName( "aa" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PointsRenderOnly )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PointsBareStamp )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PointsLayerDraw )->ArgName( "aa" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  SkrApplication app( argc, argv, false );
  SkrApplication::initSkerry();
  createData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete sTempDir;
  return 0;
}
