// Evaluating "POP" * 2 > 1000 AND "NAME" LIKE 'A%' over 1,000,000 features held in memory,
// against OGR evaluating the same condition as its own attribute filter on the same data.
//
//   BM_ExpressionEvaluate   SkrExpression::evaluate on each SkrFeature (prepared once)
//   BM_OgrAttributeFilter   OGR_L_SetAttributeFilter on a Memory-driver layer + iteration
//   BM_OgrIterateAll        the same iteration without a filter (what reading alone costs OGR)
//
// Reading is left out of the expression's side: its features are in memory before timing.
// The ratio BM_ExpressionEvaluate / BM_OgrAttributeFilter is what the engine costs against
// OGR's SQL filter. Build with -DSKERRY_BUILD_BENCH=ON.

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <vector>

#include "skrexpression.h"
#include "skrfeature.h"
#include "skrfield.h"

namespace
{
  // Both data sets hold this many rows, filled from the same index i, so row i has equal values on
  // both sides.
  constexpr int FEATURES = 1000000;
  // Handed unchanged to both engines. POP must exceed 500, which 1499 of the 2000 possible values
  // do, and 3 of the 21 names start with A, so about 107,000 of the million rows match.
  const char *const FILTER = "\"POP\" * 2 > 1000 AND \"NAME\" LIKE 'A%'";
  const char *const NAMES[] = { "Ashe", "Alleghany", "Surry", "Currituck", "Northampton", "Hertford", "Camden",
                                "Gates", "Warren", "Stokes", "Caswell", "Rockingham", "Granville", "Person",
                                "Vance", "Halifax", "Pasquotank", "Wilkes", "Watauga", "Perquimans", "Anson"
                              };
  constexpr int NAME_COUNT = sizeof( NAMES ) / sizeof( NAMES[0] );

  // Spreads values over 0 to 1999 without randomness: 7919 shares no factor with 2000, so any 2000
  // consecutive indexes give each value once. For example, i = 1 gives 1919 and i = 2 gives 1838.
  int population( int i )
  {
    // The product reaches about 7.9 billion for the last row, beyond a 32-bit int, hence the
    // widening before the multiplication.
    return static_cast<int>( ( static_cast<long long>( i ) * 7919 ) % 2000 );
  }

  std::vector<SkrFeature> *sFeatures = nullptr;
  SkrFieldMap sFields;
  GDALDatasetH sDataset = nullptr;
  OGRLayerH sLayer = nullptr;

  void makeData()
  {
    // Keys 0 and 1 must match the attribute indexes given to addAttribute below.
    sFields.insert( 0, SkrField( QStringLiteral( "POP" ), QVariant::Int ) );
    sFields.insert( 1, SkrField( QStringLiteral( "NAME" ), QVariant::String ) );
    // Converted once, so the features share these implicitly shared strings instead of allocating
    // a million of their own.
    QString names[NAME_COUNT];
    for ( int n = 0; n < NAME_COUNT; ++n )
      names[n] = QString::fromLatin1( NAMES[n] );

    sFeatures = new std::vector<SkrFeature>( FEATURES );
    for ( int i = 0; i < FEATURES; ++i )
    {
      SkrFeature &f = ( *sFeatures )[i];
      f.setFeatureId( i );
      f.addAttribute( 0, QVariant( population( i ) ) );
      f.addAttribute( 1, QVariant( names[i % NAME_COUNT] ) );
    }

    GDALAllRegister();
    sDataset = GDALCreate( GDALGetDriverByName( "Memory" ), "", 0, 0, 0, GDT_Unknown, nullptr );
    sLayer = GDALDatasetCreateLayer( sDataset, "data", nullptr, wkbNone, nullptr );
    // The creation order fixes the field indexes: POP is 0 and NAME is 1, as the setters below
    // assume. The layer copies each definition, so the caller still destroys its own.
    OGRFieldDefnH pop = OGR_Fld_Create( "POP", OFTInteger );
    OGR_L_CreateField( sLayer, pop, TRUE );
    OGR_Fld_Destroy( pop );
    OGRFieldDefnH name = OGR_Fld_Create( "NAME", OFTString );
    OGR_L_CreateField( sLayer, name, TRUE );
    OGR_Fld_Destroy( name );
    for ( int i = 0; i < FEATURES; ++i )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( sLayer ) );
      OGR_F_SetFieldInteger( f, 0, population( i ) );
      OGR_F_SetFieldString( f, 1, NAMES[i % NAME_COUNT] );
      if ( OGR_L_CreateFeature( sLayer, f ) != OGRERR_NONE )
        std::abort();
      // Creating the feature in the layer does not take ownership of the handle.
      OGR_F_Destroy( f );
    }
  }

  void BM_ExpressionEvaluate( benchmark::State &state )
  {
    SkrExpression exp( QString::fromLatin1( FILTER ) );
    exp.prepare( sFields );
    long matches = 0;
    for ( auto _ : state )
    {
      // Restarted on each pass, so the counter reports one pass over the data and can be compared
      // with the OGR counter.
      matches = 0;
      for ( SkrFeature &f : *sFeatures )
      {
        // An invalid or null result converts to 0 and counts as no match.
        if ( exp.evaluate( &f ).toInt() != 0 )
          ++matches;
      }
      benchmark::DoNotOptimize( matches );
    }
    state.counters["matches"] = static_cast<double>( matches );
  }

  void BM_OgrAttributeFilter( benchmark::State &state )
  {
    OGR_L_SetAttributeFilter( sLayer, FILTER );
    long matches = 0;
    for ( auto _ : state )
    {
      matches = 0;
      // The previous pass left the cursor at the end; without the rewind, later passes would read
      // nothing.
      OGR_L_ResetReading( sLayer );
      while ( OGRFeatureH f = OGR_L_GetNextFeature( sLayer ) )
      {
        ++matches;
        OGR_F_Destroy( f );
      }
      benchmark::DoNotOptimize( matches );
    }
    // The layer is shared, so a filter left set would make BM_OgrIterateAll read only the matching
    // rows.
    OGR_L_SetAttributeFilter( sLayer, nullptr );
    state.counters["matches"] = static_cast<double>( matches );
  }

  void BM_OgrIterateAll( benchmark::State &state )
  {
    long count = 0;
    for ( auto _ : state )
    {
      count = 0;
      OGR_L_ResetReading( sLayer );
      while ( OGRFeatureH f = OGR_L_GetNextFeature( sLayer ) )
      {
        ++count;
        OGR_F_Destroy( f );
      }
      benchmark::DoNotOptimize( count );
    }
    state.counters["features"] = static_cast<double>( count );
  }
}

BENCHMARK( BM_ExpressionEvaluate )->Unit( benchmark::kMillisecond );
BENCHMARK( BM_OgrAttributeFilter )->Unit( benchmark::kMillisecond );
BENCHMARK( BM_OgrIterateAll )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  makeData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  // The dataset owns sLayer, so it may be closed only after the last benchmark has run.
  GDALClose( sDataset );
  delete sFeatures;
  return 0;
}
