// Selecting a tenth of 100,000 polygons of a GeoPackage with a rectangle, through the
// selection routine of the selection tools, against OGR reading the same rectangle with
// its spatial filter.
//
//   BM_OgrSpatialFilter     OGR_L_SetSpatialFilterRect, then every feature's geometry as WKB
//   BM_RectangleSelection   SkrMapToolSelectUtils::setSelectFeatures with the rectangle's polygon
//                           (candidates from the layer, exact GEOS test, selection set on the layer)
//
// Both find the same 10,000 squares. Build with -DSKERRY_BUILD_BENCH=ON and run
// bench_selection with SKERRY_PREFIX_PATH set to the build's output directory (the ogr
// provider is loaded from there).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>
#include <vector>

#include "benchdata.h"
#include "skrapplication.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmapcanvaslayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolselectutils.h"
#include "skrvectorlayer.h"

namespace
{
  constexpr int FEATURES = 100000;
  constexpr int SELECTED = 10000;
  QTemporaryDir *sDir = nullptr;
  QString sPath;
  // 200 columns and 50 rows of the grid's 400 x 250 squares
  const double RECT[4] = { 9995, 9995, 29995, 14995 };

  // Squares of 90 m on a 100 m grid, 400 columns wide, with an integer and a text attribute.
  void writeSelectionData()
  {
    sPath = sDir->path() + QStringLiteral( "/squares.gpkg" );
    benchWriteSquares( sPath, "squares", FEATURES, { { "id", OFTInteger }, { "name", OFTString } },
                       []( OGRFeatureH feat, int i )
    {
      OGR_F_SetFieldInteger( feat, 0, i );
      OGR_F_SetFieldString( feat, 1, QStringLiteral( "square %1" ).arg( i ).toUtf8().constData() );
    } );
  }

  void BM_OgrSpatialFilter( benchmark::State &state )
  {
    std::vector<unsigned char> wkb;
    GDALDatasetH ds = GDALOpenEx( sPath.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
    OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
    for ( auto _ : state )
    {
      OGR_L_SetSpatialFilterRect( layer, RECT[0], RECT[1], RECT[2], RECT[3] );
      OGR_L_ResetReading( layer );
      long count = 0;
      while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
      {
        OGRGeometryH g = OGR_F_GetGeometryRef( f );
        wkb.resize( static_cast<size_t>( OGR_G_WkbSize( g ) ) );
        OGR_G_ExportToWkb( g, wkbNDR, wkb.data() );
        benchmark::DoNotOptimize( OGR_F_GetFID( f ) );
        OGR_F_Destroy( f );
        ++count;
      }
      if ( count != SELECTED )
        state.SkipWithError( "wrong count" );
    }
    GDALClose( ds );
  }

  void BM_RectangleSelection( benchmark::State &state )
  {
    SkrVectorLayer *layer = new SkrVectorLayer( sPath, QStringLiteral( "squares" ), QStringLiteral( "ogr" ) );
    SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
    SkrMapCanvas canvas;
    canvas.resize( 800, 500 );
    QList<SkrMapCanvasLayer> layers { SkrMapCanvasLayer( layer ) };
    canvas.setLayerSet( layers );
    canvas.setCurrentLayer( layer );
    canvas.mapRenderer()->setDestinationCrs( layer->crs() );
    canvas.setRenderFlag( false );

    std::unique_ptr<SkrGeometry> rect( SkrGeometry::fromRect( SkrRectangle( RECT[0], RECT[1], RECT[2], RECT[3] ) ) );
    for ( auto _ : state )
    {
      SkrMapToolSelectUtils::setSelectFeatures( &canvas, rect.get(), false, false, false );
      if ( layer->selectedFeatureCount() != SELECTED )
        state.SkipWithError( "wrong count" );
    }
    SkrMapLayerRegistry::instance()->removeAllMapLayers();
  }
}

BENCHMARK( BM_OgrSpatialFilter )->Unit( benchmark::kMillisecond );
BENCHMARK( BM_RectangleSelection )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QApplication app( argc, argv );
  SkrApplication::initSkerry();
  sDir = new QTemporaryDir;
  writeSelectionData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  delete sDir;
  return 0;
}
