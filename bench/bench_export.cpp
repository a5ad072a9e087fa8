// One verified write of a whole layer, for bench/compare_export.py, which times it (and its
// peak memory) in a fresh process against GDAL doing the same work:
//
//   bench_export export <source.gpkg> <layer> <output> <driver>
//       SkrVectorFileWriter::writeAsVectorFormat (what the window's Save As runs)
//   bench_export import <source.gpkg> <layer> <output uri> [driver]
//       SkrVectorLayerImport::importLayer through the "ogr" provider into a local file
//   bench_export commit <data set> <layer> <field>
//       the layer edited in place: one value of every feature changed (the field plus one,
//       in one edit command, as the field calculator does) and the edits committed
//
// It prints the seconds the call took (the layer opened beforehand) and exits 0 when the
// write reported success. Build with -DSKERRY_BUILD_BENCH=ON; SKERRY_PREFIX_PATH must name
// the build's output directory (the ogr provider is loaded from there).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTextStream>
#include <QVariant>

#include <cstdio>

#include "skrapplication.h"
#include "skrfeature.h"
#include "skrrectangle.h"
#include "skrvectorfilewriter.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerimport.h"

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const QStringList args = app.arguments();
  if ( args.size() < 5 || ( args.at( 1 ) != QLatin1String( "export" ) && args.at( 1 ) != QLatin1String( "import" ) && args.at( 1 ) != QLatin1String( "commit" ) ) )
  {
    std::fprintf( stderr, "usage: bench_export export|import <source> <layer> <output> [driver]\n"
                  "       bench_export commit <data set> <layer> <field>\n" );
    return 2;
  }
  SkrApplication::initSkerry();
  const QString mode = args.at( 1 );
  SkrVectorLayer layer( args.at( 2 ) + QStringLiteral( "|layername=" ) + args.at( 3 ), args.at( 3 ), QStringLiteral( "ogr" ) );
  if ( !layer.isValid() )
  {
    std::fprintf( stderr, "the source does not open\n" );
    return 2;
  }
  const QString output = args.at( 4 );
  const QString driver = args.value( 5 );
  QString error;
  bool ok = false;
  QElapsedTimer timer;
  timer.start();
  if ( mode == QLatin1String( "commit" ) )
  {
    const int field = layer.fieldNameIndex( output );
    ok = field >= 0 && layer.startEditing();
    layer.beginEditCommand( QStringLiteral( "every feature" ) );
    layer.select( QList<int>() << field, SkrRectangle(), false, false );
    SkrFeature feature;
    QList<QPair<SkrFeatureId, QVariant>> values;
    while ( ok && layer.nextFeature( feature ) )
      values << qMakePair( feature.id(), QVariant( feature.attribute( field ).toLongLong() + 1 ) );
    for ( int i = 0; ok && i < values.size(); ++i )
      ok = layer.changeAttributeValue( values.at( i ).first, field, values.at( i ).second, false );
    layer.endEditCommand();
    ok = ok && layer.commitChanges();
    if ( !ok )
      error = layer.commitErrors().join( QLatin1Char( '\n' ) );
  }
  else if ( mode == QLatin1String( "export" ) )
  {
    ok = SkrVectorFileWriter::writeAsVectorFormat( &layer, output, QStringLiteral( "UTF-8" ), nullptr, driver, false, &error ) == SkrVectorFileWriter::NoError;
  }
  else
  {
    QMap<QString, QVariant> options;
    if ( !driver.isEmpty() )
      options.insert( QStringLiteral( "driverName" ), driver );
    ok = SkrVectorLayerImport::importLayer( &layer, output, QStringLiteral( "ogr" ), nullptr, false, &error, false, &options ) == SkrVectorLayerImport::NoError;
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  std::printf( "%.3f\n", seconds );
  if ( !ok )
    std::fprintf( stderr, "%s\n", error.toUtf8().constData() );
  return ok ? 0 : 1;
}
