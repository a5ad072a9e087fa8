// The raster calculator and the histogram page's histogram, timed from the command line for
// compare_gdal_calc.py (which runs the peer tools on the same files):
//
//   bench_rastercalc calc EXPRESSION OUTPUT A.tif B.tif   (bands named a@1 and b@1)
//   bench_rastercalc hist RASTER                           (band 1, 256 bins)
//
// Each prints the seconds its work took, process start-up excluded.

#include "skrapplication.h"
#include "skrproviderregistry.h"
#include "skrrastercalculator.h"
#include "skrrasterlayer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

int main( int argc, char *argv[] )
{
  // no window is shown: no display is needed
  if ( !qEnvironmentVariableIsSet( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QApplication app( argc, argv );
  const QStringList args = app.arguments();
  SkrRasterLayer::registerGdalDrivers();
  if ( args.size() == 6 && args.at( 1 ) == QLatin1String( "calc" ) )
  {
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<SkrRasterLayer> a( new SkrRasterLayer( args.at( 4 ), QStringLiteral( "a" ), false ) );
    std::unique_ptr<SkrRasterLayer> b( new SkrRasterLayer( args.at( 5 ), QStringLiteral( "b" ), false ) );
    if ( !a->isValid() || !b->isValid() )
      return 2;
    QVector<SkrRasterCalculatorEntry> entries( 2 );
    entries[0].ref = QStringLiteral( "a@1" );
    entries[0].raster = a.get();
    entries[0].bandNumber = 1;
    entries[1].ref = QStringLiteral( "b@1" );
    entries[1].raster = b.get();
    entries[1].bandNumber = 1;
    SkrRasterCalculator calculator( args.at( 2 ), args.at( 3 ), QStringLiteral( "GTiff" ), a->extent(), a->width(), a->height(), entries );
    const int result = calculator.processCalculation( nullptr );
    if ( result != 0 )
    {
      std::fprintf( stderr, "%s\n", qPrintable( calculator.lastError() ) );
      return 1;
    }
    std::printf( "%.3f\n", timer.elapsed() / 1000.0 );
    return 0;
  }
  if ( args.size() == 3 && args.at( 1 ) == QLatin1String( "hist" ) )
  {
    QElapsedTimer timer;
    timer.start();
    SkrRasterLayer layer( args.at( 2 ), QStringLiteral( "h" ), false );
    if ( !layer.isValid() )
      return 2;
    // what the histogram page does for a band
    const qint64 opened = timer.elapsed();
    const SkrRasterBandStats stats = layer.bandStatistics( 1 );
    const qint64 counted = timer.elapsed();
    layer.populateHistogram( 1, 256, true, false );
    std::fprintf( stderr, "open %.3f s, statistics %.3f s, histogram %.3f s\n", opened / 1000.0, ( counted - opened ) / 1000.0,
                  ( timer.elapsed() - counted ) / 1000.0 );
    qint64 total = 0;
    for ( int c : *stats.histogramVector )
      total += c;
    std::printf( "%.3f %lld\n", timer.elapsed() / 1000.0, static_cast<long long>( total ) );
    return 0;
  }
  std::fprintf( stderr, "usage: bench_rastercalc calc EXPRESSION OUTPUT A B | hist RASTER\n" );
  return 2;
}
