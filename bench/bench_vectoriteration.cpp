// Reading every feature (geometry and attributes) of a 100,000-feature GeoPackage through
// the vector layer, against the OGR C API doing the same; both open the file once.
//
//   BM_OgrIteration     OGR_L_GetNextFeature, geometry exported to WKB, every field read
//   BM_LayerIteration   SkrVectorLayer::select / nextFeature with geometry and all attributes
//
// The ratio of the two is what the layer adds on top of OGR. Build with
// -DSKERRY_BUILD_BENCH=ON and run bench_vectoriteration with SKERRY_PREFIX_PATH set to the
// build's output directory (the ogr provider is loaded from there).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <vector>

#include "benchdata.h"
#include "skrapplication.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrproviderregistry.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

namespace
{
  constexpr int FEATURES = 100000;
  QTemporaryDir *sDir = nullptr;
  QString sPath;

  // Squares on a grid with an integer, a real and a text attribute.
  void writeData()
  {
    sPath = sDir->path() + QStringLiteral( "/grid.gpkg" );
    benchWriteSquares( sPath, "grid", FEATURES, { { "id", OFTInteger }, { "value", OFTReal }, { "name", OFTString } },
                       []( OGRFeatureH feat, int i )
    {
      OGR_F_SetFieldInteger( feat, 0, i );
      OGR_F_SetFieldDouble( feat, 1, i * 0.5 );
      OGR_F_SetFieldString( feat, 2, QStringLiteral( "feature %1" ).arg( i ).toUtf8().constData() );
    } );
  }

  void BM_OgrIteration( benchmark::State &state )
  {
    std::vector<unsigned char> wkb;
    GDALDatasetH ds = GDALOpenEx( sPath.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
    OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
    for ( auto _ : state )
    {
      OGR_L_ResetReading( layer );
      long count = 0;
      double sum = 0;
      while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
      {
        OGRGeometryH g = OGR_F_GetGeometryRef( f );
        wkb.resize( static_cast<size_t>( OGR_G_WkbSize( g ) ) );
        OGR_G_ExportToWkb( g, wkbNDR, wkb.data() );
        sum += OGR_F_GetFieldAsInteger( f, 0 ) + OGR_F_GetFieldAsDouble( f, 1 );
        benchmark::DoNotOptimize( QString::fromUtf8( OGR_F_GetFieldAsString( f, 2 ) ) );
        OGR_F_Destroy( f );
        ++count;
      }
      benchmark::DoNotOptimize( sum );
      if ( count != FEATURES )
        state.SkipWithError( "wrong count" );
    }
    GDALClose( ds );
  }

  void BM_LayerIteration( benchmark::State &state )
  {
    SkrVectorLayer layer( sPath, QStringLiteral( "grid" ), QStringLiteral( "ogr" ) );
    const SkrAttributeList all = layer.pendingAllAttributesList();
    for ( auto _ : state )
    {
      layer.select( all, SkrRectangle(), true, false );
      SkrFeature f;
      long count = 0;
      double sum = 0;
      while ( layer.nextFeature( f ) )
      {
        sum += f.attributeMap().value( 0 ).toInt() + f.attributeMap().value( 1 ).toDouble();
        benchmark::DoNotOptimize( f.attributeMap().value( 2 ).toString() );
        benchmark::DoNotOptimize( f.geometry() );
        ++count;
      }
      benchmark::DoNotOptimize( sum );
      if ( count != FEATURES )
        state.SkipWithError( "wrong count" );
    }
  }
}

BENCHMARK( BM_OgrIteration )->Unit( benchmark::kMillisecond );
BENCHMARK( BM_LayerIteration )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  SkrApplication::initSkerry();
  sDir = new QTemporaryDir;
  writeData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  delete sDir;
  return 0;
}
