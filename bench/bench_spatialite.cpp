// Reading every feature (geometry and attributes) of a 100,000-polygon SpatiaLite table:
// the SpatiaLite provider against OGR's SQLite driver reading the same file.
//
//   BM_OgrSQLiteIteration     OGR_L_GetNextFeature, geometry exported to WKB, every field read
//   BM_SpatiaLiteIteration    the provider's select / nextFeature with geometry and all attributes
//
// Build with -DSKERRY_BUILD_BENCH=ON and run bench_spatialite with SKERRY_PREFIX_PATH set to
// the build's output directory (the spatialite provider is loaded from there).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <memory>
#include <vector>

#include "skrapplication.h"
#include "skrdatasourceuri.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrproviderregistry.h"
#include "skrspatialiteutils.h"
#include "skrvectordataprovider.h"

namespace
{
  // The row count written, and the count both benchmarks must read back on every pass to be
  // accepted.
  constexpr int FEATURES = 100000;
  QTemporaryDir *sDir = nullptr;
  QString sPath;

  // Squares on a grid with an integer, a real and a text attribute, with a spatial index.
  void writeData()
  {
    // Both benchmarks open this path, so writeData() has to run before them.
    sPath = sDir->path() + QStringLiteral( "/grid.sqlite" );
    QString error;
    if ( !SkrSpatiaLiteUtils::createDb( sPath, error ) )
      qFatal( "cannot create the database: %s", qPrintable( error ) );
    SkrSpatiaLiteUtils::Connection c;
    if ( !c.open( sPath, false, false, error ) )
      qFatal( "cannot open the database: %s", qPrintable( error ) );
    // The counter starts at 0 and stops at FEATURES - 1, giving 100,000 rows. Squares are 90 units
    // wide on a 100-unit grid of 400 columns: i = 401 is column 1, row 1, spanning 100 to 190 both
    // ways. The SRID given to BuildMbr must match the column's 3857, or SpatiaLite refuses the
    // rows. QString::arg() replaces only the lowest-numbered marker, so %1 is filled and the
    // modulo %400 survives; a second arg() call would overwrite part of it.
    const QString sql = QStringLiteral(
                          "CREATE TABLE grid(pkuid integer primary key autoincrement, id integer, value real, name text);"
                          "SELECT AddGeometryColumn('grid','geom',3857,'POLYGON','XY');"
                          "BEGIN;"
                          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < %1) "
                          "INSERT INTO grid(id,value,name,geom) SELECT i, i*0.5, 'feature ' || i, "
                          "BuildMbr((i%400)*100.0, (i/400)*100.0, (i%400)*100.0+90, (i/400)*100.0+90, 3857) FROM n;"
                          "COMMIT;"
                          "SELECT CreateSpatialIndex('grid','geom');" ).arg( FEATURES - 1 );
    if ( !c.exec( sql, error ) )
      qFatal( "cannot fill the database: %s", qPrintable( error ) );
  }

  void BM_OgrSQLiteIteration( benchmark::State &state )
  {
    std::vector<unsigned char> wkb;
    // A null-terminated list that lets GDAL try no driver but SQLite.
    const char *drivers[] = { "SQLite", nullptr };
    GDALDatasetH ds = GDALOpenEx( sPath.toUtf8().constData(), GDAL_OF_VECTOR, drivers, nullptr, nullptr );
    OGRLayerH layer = GDALDatasetGetLayerByName( ds, "grid" );
    for ( auto _ : state )
    {
      // The previous pass left the cursor at the end; without the rewind the next one would count
      // 0 rows.
      OGR_L_ResetReading( layer );
      long count = 0;
      double sum = 0;
      while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
      {
        // The feature owns this geometry, so it is not freed here and is gone after
        // OGR_F_Destroy().
        OGRGeometryH g = OGR_F_GetGeometryRef( f );
        wkb.resize( static_cast<size_t>( OGR_G_WkbSize( g ) ) );
        OGR_G_ExportToWkb( g, wkbNDR, wkb.data() );
        sum += OGR_F_GetFieldAsInteger( f, 0 ) + OGR_F_GetFieldAsInteger( f, 1 ) + OGR_F_GetFieldAsDouble( f, 2 );
        benchmark::DoNotOptimize( QString::fromUtf8( OGR_F_GetFieldAsString( f, 3 ) ) );
        OGR_F_Destroy( f );
        ++count;
      }
      // Using the sum keeps the compiler from dropping the field reads; its value is not checked.
      benchmark::DoNotOptimize( sum );
      if ( count != FEATURES )
        state.SkipWithError( "wrong count" );
    }
    GDALClose( ds );
  }

  void BM_SpatiaLiteIteration( benchmark::State &state )
  {
    SkrDataSourceURI uri;
    uri.setDatabase( sPath );
    uri.setDataSource( QString(), QStringLiteral( "grid" ), QStringLiteral( "geom" ) );
    // The cast gives null for a provider that is not a vector one, which the check below catches
    // along with a failed load.
    std::unique_ptr<SkrVectorDataProvider> provider( qobject_cast<SkrVectorDataProvider *>(
          SkrProviderRegistry::instance()->provider( QStringLiteral( "spatialite" ), uri.uri() ) ) );
    if ( !provider || !provider->isValid() )
    {
      state.SkipWithError( "no spatialite provider" );
      return;
    }
    const SkrAttributeList all = provider->attributeIndexes();
    for ( auto _ : state )
    {
      // Starts the read again for each pass, inside the timed loop like the rewind on the OGR
      // side.
      provider->select( all, SkrRectangle(), true, false );
      SkrFeature f;
      long count = 0;
      double sum = 0;
      while ( provider->nextFeature( f ) )
      {
        sum += f.attributeMap().value( 0 ).toInt() + f.attributeMap().value( 1 ).toInt() + f.attributeMap().value( 2 ).toDouble();
        benchmark::DoNotOptimize( f.attributeMap().value( 3 ).toString() );
        benchmark::DoNotOptimize( f.geometry() );
        ++count;
      }
      benchmark::DoNotOptimize( sum );
      if ( count != FEATURES )
        state.SkipWithError( "wrong count" );
    }
  }
}

BENCHMARK( BM_OgrSQLiteIteration )->Unit( benchmark::kMillisecond );
BENCHMARK( BM_SpatiaLiteIteration )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  SkrApplication::initSkerry();
  // Must come before GDALOpenEx(), which finds only registered drivers.
  GDALAllRegister();
  sDir = new QTemporaryDir;
  writeData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  // Deleting the QTemporaryDir removes the database with it; by now both benchmarks have let go of
  // their dataset and provider.
  delete sDir;
  return 0;
}
