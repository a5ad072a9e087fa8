// Loading the attribute table of a 100,000-feature GeoPackage, against OGR reading the same
// attributes; both open the file once.
//
//   BM_OgrAttributes   OGR_L_GetNextFeature without geometries, every field read into a value
//   BM_TableModelLoad  SkrAttributeTableModel::loadLayer() (every row and column, in batches)
//
// The ratio of the two is what the table adds on top of OGR; the model's counter "MB" is the
// heap the loaded model holds (glibc's allocator statistics, before and after the load).
// Build with -DSKERRY_BUILD_BENCH=ON and run bench_attributetable with SKERRY_PREFIX_PATH set
// to the build's output directory (the ogr provider is loaded from there).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QVariant>

#include <gdal.h>
#include <malloc.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>
#include <vector>

#include "benchdata.h"
#include "skrapplication.h"
#include "skrattributetablemodel.h"
#include "skrvectorlayer.h"

namespace
{
  constexpr int FEATURES = 100000;
  QTemporaryDir *sDir = nullptr;
  QString sPath;

  // Squares on a grid with an integer, a real and a text attribute.
  void writeData()
  {
    sPath = sDir->path() + QStringLiteral( "/table.gpkg" );
    benchWriteSquares( sPath, "grid", FEATURES, { { "id", OFTInteger }, { "value", OFTReal }, { "name", OFTString } },
                       []( OGRFeatureH feat, int i )
    {
      OGR_F_SetFieldInteger( feat, 0, i );
      OGR_F_SetFieldDouble( feat, 1, i * 0.5 );
      OGR_F_SetFieldString( feat, 2, QStringLiteral( "feature %1" ).arg( i ).toUtf8().constData() );
    } );
  }

  void BM_OgrAttributes( benchmark::State &state )
  {
    GDALDatasetH ds = GDALOpenEx( sPath.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
    OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
    const char *ignored[] = { "OGR_GEOMETRY", nullptr };
    OGR_L_SetIgnoredFields( layer, ignored );
    std::vector<QVariant> values;
    values.reserve( static_cast<size_t>( FEATURES ) * 3 );
    for ( auto _ : state )
    {
      values.clear();
      OGR_L_ResetReading( layer );
      long count = 0;
      while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
      {
        values.emplace_back( OGR_F_GetFieldAsInteger( f, 0 ) );
        values.emplace_back( OGR_F_GetFieldAsDouble( f, 1 ) );
        values.emplace_back( QString::fromUtf8( OGR_F_GetFieldAsString( f, 2 ) ) );
        OGR_F_Destroy( f );
        ++count;
      }
      benchmark::DoNotOptimize( values.data() );
      if ( count != FEATURES )
        state.SkipWithError( "wrong count" );
    }
    GDALClose( ds );
  }

  void BM_TableModelLoad( benchmark::State &state )
  {
    SkrVectorLayer layer( sPath, QStringLiteral( "table" ), QStringLiteral( "ogr" ) );
    double megabytes = 0;
    for ( auto _ : state )
    {
      const size_t before = mallinfo2().uordblks;
      std::unique_ptr<SkrAttributeTableModel> model( new SkrAttributeTableModel( &layer ) );
      model->loadLayer();
      state.PauseTiming();
      megabytes = ( static_cast<double>( mallinfo2().uordblks ) - static_cast<double>( before ) ) / ( 1024.0 * 1024.0 );
      if ( model->rowCount() != FEATURES || model->columnCount() != 3 )
        state.SkipWithError( "wrong size" );
      model.reset();
      state.ResumeTiming();
    }
    state.counters["MB"] = megabytes;
  }
}

BENCHMARK( BM_OgrAttributes )->Unit( benchmark::kMillisecond );
BENCHMARK( BM_TableModelLoad )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  QApplication::setAttribute( Qt::AA_Use96Dpi );
  qputenv( "QT_QPA_PLATFORM", qgetenv( "QT_QPA_PLATFORM" ).isEmpty() ? QByteArray( "offscreen" ) : qgetenv( "QT_QPA_PLATFORM" ) );
  QApplication app( argc, argv );
  SkrApplication::initSkerry();
  sDir = new QTemporaryDir;
  writeData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  delete sDir;
  return 0;
}
