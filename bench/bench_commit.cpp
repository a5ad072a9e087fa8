// A one-field commit on a shapefile of 1,000,000 points, against GDAL changing the same value
// in place; each writes another value every round.
//
//   BM_OgrSetFeature        GDAL: open for update, GetFeature, SetField, SetFeature, close
//   BM_OgrSetFeatureSync    GDAL on a data set kept open: GetFeature, SetField, SetFeature, SyncToDisk
//   BM_ProviderCommit       the OGR provider, open for update: beginCommit, changeAttributeValues,
//                           endCommit (the commit's copy, the flush, the file read back)
//   BM_LayerCommit          the vector layer: startEditing, changeAttributeValue, commitChanges
//   BM_ProviderAddPoints    the OGR provider: beginCommit, addFeatures (20,000 points with their
//                           attributes), endCommit, on a shapefile of 1,000 points made anew
//                           every round (not timed)
//
// The commit keeps what it writes (SkrCommitCopy): the bytes of the record it rewrites, not
// the 28 MB .shp, 8 MB .shx and 54 MB .dbf. Build with -DSKERRY_BUILD_BENCH=ON and run
// bench_commit with SKERRY_PREFIX_PATH set to the build's output directory (the ogr provider
// is loaded from there), e.g. --benchmark_repetitions=10 --benchmark_report_aggregates_only=true,
// one benchmark per run (--benchmark_filter), alternating. GDAL reads and writes the 8 MB .shx
// in buffers of its own: where the allocator hands them out afresh (mapped and faulted in
// page by page, slow on a virtual machine) depends on what ran before, so run with
// MALLOC_MMAP_THRESHOLD_=1073741824 MALLOC_TRIM_THRESHOLD_=4294967295 to compare like with like.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>

#include "benchdata.h"
#include "skrapplication.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrpoint.h"
#include "skrproviderregistry.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

namespace
{
  constexpr int FEATURES = 1000000;
  constexpr int EDITED = 500000;
  QTemporaryDir *sDir = nullptr;
  QString sPath;
  int sRound = 0;

  constexpr int ADDED = 20000;
  constexpr int SMALL = 1000;

  // \a count points on a grid 1000 wide with an integer, a text and a real attribute, in \a path.
  void writePoints( const QString &path, int count )
  {
    GDALDriverH driver = GDALGetDriverByName( "ESRI Shapefile" );
    GDALDatasetH ds = GDALCreate( driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
    OGRLayerH layer = GDALDatasetCreateLayer( ds, "points", nullptr, wkbPoint, nullptr );
    benchCreateIdNameValue( layer );
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
    for ( int i = 0; i < count; ++i )
    {
      OGRFeatureH f = OGR_F_Create( defn );
      OGR_F_SetFieldInteger( f, 0, i );
      OGR_F_SetFieldString( f, 1, QStringLiteral( "n%1" ).arg( i ).toUtf8().constData() );
      OGR_F_SetFieldDouble( f, 2, i * 0.5 );
      OGRGeometryH g = OGR_G_CreateGeometry( wkbPoint );
      OGR_G_SetPoint_2D( g, 0, i % 1000, i / 1000 );
      OGR_F_SetGeometryDirectly( f, g );
      OGR_L_CreateFeature( layer, f );
      OGR_F_Destroy( f );
    }
    GDALClose( ds );
  }

  void writeData()
  {
    sPath = sDir->path() + QStringLiteral( "/points.shp" );
    writePoints( sPath, FEATURES );
  }

  QByteArray nextValue()
  {
    return QStringLiteral( "v%1" ).arg( ++sRound ).toUtf8();
  }

  void BM_OgrSetFeature( benchmark::State &state )
  {
    for ( auto _ : state )
    {
      GDALDatasetH ds = GDALOpenEx( sPath.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
      OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
      OGRFeatureH f = OGR_L_GetFeature( layer, EDITED );
      OGR_F_SetFieldString( f, 1, nextValue().constData() );
      if ( OGR_L_SetFeature( layer, f ) != OGRERR_NONE )
        state.SkipWithError( "SetFeature failed" );
      OGR_F_Destroy( f );
      GDALClose( ds );
    }
  }

  void BM_OgrSetFeatureSync( benchmark::State &state )
  {
    GDALDatasetH ds = GDALOpenEx( sPath.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
    OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
    for ( auto _ : state )
    {
      OGRFeatureH f = OGR_L_GetFeature( layer, EDITED );
      OGR_F_SetFieldString( f, 1, nextValue().constData() );
      if ( OGR_L_SetFeature( layer, f ) != OGRERR_NONE || OGR_L_SyncToDisk( layer ) != OGRERR_NONE )
        state.SkipWithError( "SetFeature failed" );
      OGR_F_Destroy( f );
    }
    GDALClose( ds );
  }

  void BM_ProviderCommit( benchmark::State &state )
  {
    std::unique_ptr<SkrVectorDataProvider> p( qobject_cast<SkrVectorDataProvider *>(
          SkrProviderRegistry::instance()->provider( QStringLiteral( "ogr" ), sPath ) ) );
    if ( !p || !p->isValid() || !p->makeWritable() )
    {
      state.SkipWithError( "the provider cannot write the file" );
      return;
    }
    const int name = p->fieldNameIndex( QStringLiteral( "name" ) );
    for ( auto _ : state )
    {
      SkrChangedAttributesMap changes;
      changes[EDITED][name] = QString::fromUtf8( nextValue() );
      if ( !p->beginCommit() || !p->changeAttributeValues( changes ) || !p->endCommit( true ) )
        state.SkipWithError( "the commit failed" );
    }
  }

  void BM_LayerCommit( benchmark::State &state )
  {
    SkrVectorLayer layer( sPath, QStringLiteral( "points" ), QStringLiteral( "ogr" ) );
    const int name = layer.fieldNameIndex( QStringLiteral( "name" ) );
    for ( auto _ : state )
    {
      if ( !layer.startEditing() || !layer.changeAttributeValue( EDITED, name, QString::fromUtf8( nextValue() ) ) || !layer.commitChanges() )
        state.SkipWithError( "the commit failed" );
    }
  }

  void BM_ProviderAddPoints( benchmark::State &state )
  {
    const QString path = sDir->path() + QStringLiteral( "/added.shp" );
    for ( auto _ : state )
    {
      state.PauseTiming();
      GDALDriverH driver = GDALGetDriverByName( "ESRI Shapefile" );
      GDALDeleteDataset( driver, path.toUtf8().constData() );
      writePoints( path, SMALL );
      std::unique_ptr<SkrVectorDataProvider> p( qobject_cast<SkrVectorDataProvider *>(
            SkrProviderRegistry::instance()->provider( QStringLiteral( "ogr" ), path ) ) );
      if ( !p || !p->isValid() || !p->makeWritable() )
      {
        state.SkipWithError( "the provider cannot write the file" );
        return;
      }
      const int id = p->fieldNameIndex( QStringLiteral( "id" ) );
      const int name = p->fieldNameIndex( QStringLiteral( "name" ) );
      const int value = p->fieldNameIndex( QStringLiteral( "value" ) );
      SkrFeatureList added;
      added.reserve( ADDED );
      for ( int i = 0; i < ADDED; ++i )
      {
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromPoint( SkrPoint( i % 1000 + 0.5, i / 1000 + 0.5 ) ) );
        f.addAttribute( id, SMALL + i );
        f.addAttribute( name, QStringLiteral( "a%1" ).arg( i ) );
        f.addAttribute( value, i * 0.25 );
        added << f;
      }
      state.ResumeTiming();
      if ( !p->beginCommit() || !p->addFeatures( added ) || !p->endCommit( true ) )
        state.SkipWithError( "the commit failed" );
      state.PauseTiming();
      p.reset();
      state.ResumeTiming();
    }
  }
}

BENCHMARK( BM_OgrSetFeature )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_OgrSetFeatureSync )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_ProviderCommit )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_LayerCommit )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_ProviderAddPoints )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );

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
