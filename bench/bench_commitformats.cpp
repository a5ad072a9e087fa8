// A one-value commit in every format the OGR provider commits to, against GDAL changing the
// same value itself, in one process, interleaved: each round runs GDAL's twin, then ours, on
// copies of their own, and the minima of the rounds count (CPU time of the process, user and
// system; elapsed time beside it).
//
//   GDAL    open for update, GetFeature, SetField, SetFeature, close (a CSV, GeoJSON or
//           spreadsheet driver writes the file anew as it closes)
//   layer   the vector layer, kept open for the whole run (as in the window): startEditing,
//           changeAttributeValue, commitChanges (the commit's copy, the write, the read-back)
//
// Each side writes another value every round, into the feature in the middle of the file.
// The data sets are written once into --data (kept for the next run): points (one vertex)
// and polygons (50 vertices), each with an integer, a text and a real field.
//
//   bench_commitformats [--rounds N] [--data DIR] [--cases TEXT] [--history N] [--side ours|gdal]
//
// --cases keeps the cases whose name holds TEXT (e.g. "shapefile", "100000 polygons"); --side
// runs one side alone (to profile it).
// --history N commits N times more on the first case after the rounds, in the same process,
// and prints the time of the first and the last ten of them: a cost growing with what the
// process did before shows there. Run pinned (taskset -c N) with SKERRY_PREFIX_PATH set to the
// build's output directory (the ogr provider is loaded from there); as bench_commit, with
// MALLOC_MMAP_THRESHOLD_=1073741824 MALLOC_TRIM_THRESHOLD_=4294967295.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <cpl_string.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

#include "benchdata.h"
#include "skrapplication.h"
#include "skrvectorlayer.h"

namespace
{
  struct Case
  {
    const char *format;  //!< the name shown
    const char *driver;
    const char *suffix;  //!< of the file ("" for a folder data set)
    bool polygons;
    int count;
    const char *const *creation; //!< layer creation options
  };

  const char *const WKT[] = { "GEOMETRY=AS_WKT", nullptr };

  const Case CASES[] =
  {
    { "shapefile", "ESRI Shapefile", "shp", false, 1000, nullptr },
    { "shapefile", "ESRI Shapefile", "shp", false, 1000000, nullptr },
    { "shapefile", "ESRI Shapefile", "shp", true, 100000, nullptr },
    { "GeoPackage", "GPKG", "gpkg", false, 1000, nullptr },
    { "GeoPackage", "GPKG", "gpkg", false, 1000000, nullptr },
    { "GeoPackage", "GPKG", "gpkg", true, 100000, nullptr },
    { "SQLite", "SQLite", "sqlite", false, 1000, nullptr },
    { "SQLite", "SQLite", "sqlite", false, 1000000, nullptr },
    { "SQLite", "SQLite", "sqlite", true, 100000, nullptr },
    { "MapInfo", "MapInfo File", "tab", false, 1000, nullptr },
    { "MapInfo", "MapInfo File", "tab", false, 1000000, nullptr },
    { "MapInfo", "MapInfo File", "tab", true, 100000, nullptr },
    { "FileGDB", "OpenFileGDB", "gdb", false, 1000, nullptr },
    { "FileGDB", "OpenFileGDB", "gdb", false, 1000000, nullptr },
    { "FileGDB", "OpenFileGDB", "gdb", true, 100000, nullptr },
    { "CSV", "CSV", "csv", false, 1000, WKT },
    { "CSV", "CSV", "csv", false, 1000000, WKT },
    { "CSV", "CSV", "csv", true, 100000, WKT },
    { "GeoJSON", "GeoJSON", "geojson", false, 1000, nullptr },
    { "GeoJSON", "GeoJSON", "geojson", false, 1000000, nullptr },
    { "GeoJSON", "GeoJSON", "geojson", true, 100000, nullptr },
    { "ODS", "ODS", "ods", false, 1000, nullptr },
    { "ODS", "ODS", "ods", false, 100000, nullptr },
    { "XLSX", "XLSX", "xlsx", false, 1000, nullptr },
    { "XLSX", "XLSX", "xlsx", false, 100000, nullptr },
  };

  QString caseName( const Case &c )
  {
    return QStringLiteral( "%1, %2 %3" ).arg( QString::fromLatin1( c.format ) ).arg( c.count ).arg( c.polygons ? QStringLiteral( "polygons" ) : QStringLiteral( "points" ) );
  }

  QString caseFile( const Case &c )
  {
    return QStringLiteral( "%1-%2-%3.%4" ).arg( QString::fromLatin1( c.format ).toLower(), c.polygons ? QStringLiteral( "polygons" ) : QStringLiteral( "points" ) )
           .arg( c.count ).arg( QString::fromLatin1( c.suffix ) );
  }

  OGRGeometryH shape( const Case &c, int i )
  {
    const double x = -170 + ( i % 1000 ) * 0.34;
    const double y = -80 + ( i / 1000 % 1000 ) * 0.16;
    if ( !c.polygons )
    {
      OGRGeometryH point = OGR_G_CreateGeometry( wkbPoint );
      OGR_G_SetPoint_2D( point, 0, x, y );
      return point;
    }
    OGRGeometryH ring = OGR_G_CreateGeometry( wkbLinearRing );
    for ( int k = 0; k < 49; ++k )
    {
      const double angle = 2 * M_PI * k / 49;
      OGR_G_AddPoint_2D( ring, x + 0.05 * std::cos( angle ), y + 0.05 * std::sin( angle ) );
    }
    OGR_G_CloseRings( ring );
    OGRGeometryH polygon = OGR_G_CreateGeometry( wkbPolygon );
    OGR_G_AddGeometryDirectly( polygon, ring );
    return polygon;
  }

  //! Writes the data set of \a c into \a path; false when GDAL cannot.
  bool writeData( const Case &c, const QString &path )
  {
    GDALDriverH driver = GDALGetDriverByName( c.driver );
    GDALDatasetH ds = driver ? GDALCreate( driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr ) : nullptr;
    if ( !ds )
      return false;
    const bool table = qstrcmp( c.driver, "ODS" ) == 0 || qstrcmp( c.driver, "XLSX" ) == 0;
    OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
    OSRImportFromEPSG( srs, 4326 );
    OSRSetAxisMappingStrategy( srs, OAMS_TRADITIONAL_GIS_ORDER );
    OGRLayerH layer = GDALDatasetCreateLayer( ds, "features", table ? nullptr : srs, table ? wkbNone : c.polygons ? wkbPolygon : wkbPoint,
                                              const_cast<char **>( c.creation ) );
    OSRDestroySpatialReference( srs );
    if ( !layer )
    {
      GDALClose( ds );
      return false;
    }
    benchCreateIdNameValue( layer );
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
    const bool transactions = GDALDatasetTestCapability( ds, ODsCTransactions );
    if ( transactions )
      GDALDatasetStartTransaction( ds, FALSE );
    bool ok = true;
    for ( int i = 0; ok && i < c.count; ++i )
    {
      OGRFeatureH f = OGR_F_Create( defn );
      OGR_F_SetFieldInteger( f, 0, i );
      OGR_F_SetFieldString( f, 1, QStringLiteral( "n%1" ).arg( i ).toUtf8().constData() );
      OGR_F_SetFieldDouble( f, 2, i * 0.5 );
      if ( !table )
        OGR_F_SetGeometryDirectly( f, shape( c, i ) );
      ok = OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
      OGR_F_Destroy( f );
    }
    if ( transactions )
      GDALDatasetCommitTransaction( ds );
    GDALClose( ds );
    return ok;
  }

  //! Copies the data set \a from (a file with those beside it of its name, or a folder) to \a to.
  bool copyData( const QString &from, const QString &to )
  {
    const QFileInfo info( from );
    if ( info.isDir() )
    {
      QDir().mkpath( to );
      for ( const QFileInfo &entry : QDir( from ).entryInfoList( QDir::Files ) )
      {
        if ( !QFile::copy( entry.absoluteFilePath(), to + QLatin1Char( '/' ) + entry.fileName() ) )
          return false;
      }
      return true;
    }
    const QString base = info.completeBaseName();
    const QString toBase = QFileInfo( to ).absolutePath() + QLatin1Char( '/' ) + QFileInfo( to ).completeBaseName();
    for ( const QFileInfo &entry : QDir( info.absolutePath() ).entryInfoList( { base + QStringLiteral( ".*" ) }, QDir::Files ) )
    {
      if ( entry.completeBaseName() != base )
        continue;
      if ( !QFile::copy( entry.absoluteFilePath(), toBase + QLatin1Char( '.' ) + entry.suffix() ) )
        return false;
    }
    return true;
  }

  struct Times
  {
    double cpu = std::numeric_limits<double>::infinity();
    double elapsed = std::numeric_limits<double>::infinity();
  };

  double cpuNow()
  {
    timespec t;
    clock_gettime( CLOCK_PROCESS_CPUTIME_ID, &t );
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }

  double wallNow()
  {
    timespec t;
    clock_gettime( CLOCK_MONOTONIC, &t );
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }

  //! Runs \a work once, keeping the least time in \a best; false when it failed.
  template<typename Work>
  bool timed( Times &best, const Work &work )
  {
    const double cpu = cpuNow();
    const double wall = wallNow();
    const bool ok = work();
    best.cpu = std::min( best.cpu, cpuNow() - cpu );
    best.elapsed = std::min( best.elapsed, wallNow() - wall );
    return ok;
  }

  bool gdalCommit( const QString &path, GIntBig fid, const QByteArray &value )
  {
    GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
    if ( !ds )
      return false;
    OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
    OGRFeatureH f = OGR_L_GetFeature( layer, fid );
    bool ok = f != nullptr;
    if ( f )
    {
      OGR_F_SetFieldString( f, OGR_F_GetFieldIndex( f, "name" ), value.constData() );
      ok = OGR_L_SetFeature( layer, f ) == OGRERR_NONE;
      OGR_F_Destroy( f );
    }
    GDALClose( ds );
    return ok;
  }

  bool layerCommit( SkrVectorLayer &layer, SkrFeatureId fid, const QByteArray &value )
  {
    const int name = layer.fieldNameIndex( QStringLiteral( "name" ) );
    const bool ok = layer.startEditing() && layer.changeAttributeValue( fid, name, QString::fromUtf8( value ) ) && layer.commitChanges();
    if ( !ok )
      std::fprintf( stderr, "    the commit failed: %s\n", layer.commitErrors().join( QLatin1Char( ' ' ) ).toUtf8().constData() );
    return ok;
  }
}

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  SkrApplication::initSkerry();
  const QStringList args = app.arguments();
  int rounds = 3;
  int history = 0;
  QString data = QDir::tempPath() + QStringLiteral( "/skerry-compare-commit" );
  QString only;
  QString side;
  for ( int i = 1; i + 1 < args.size(); i += 2 )
  {
    if ( args.at( i ) == QLatin1String( "--rounds" ) )
      rounds = args.at( i + 1 ).toInt();
    else if ( args.at( i ) == QLatin1String( "--data" ) )
      data = args.at( i + 1 );
    else if ( args.at( i ) == QLatin1String( "--cases" ) )
      only = args.at( i + 1 );
    else if ( args.at( i ) == QLatin1String( "--history" ) )
      history = args.at( i + 1 ).toInt();
    else if ( args.at( i ) == QLatin1String( "--side" ) )
      side = args.at( i + 1 );
  }
  QDir().mkpath( data );
  QTemporaryDir work( data + QStringLiteral( "/work-XXXXXX" ) );
  int round = 0;
  std::printf( "%-34s %9s %9s %6s | %9s %9s %6s\n", "case (ms, minima)", "ours CPU", "GDAL CPU", "ratio", "ours el.", "GDAL el.", "ratio" );
  bool historyDone = false;
  for ( const Case &c : CASES )
  {
    const QString name = caseName( c );
    if ( !name.contains( only ) )
      continue;
    const QString source = data + QLatin1Char( '/' ) + caseFile( c );
    if ( !QFileInfo::exists( source ) )
    {
      std::fprintf( stderr, "writing %s\n", source.toUtf8().constData() );
      if ( !writeData( c, source ) )
      {
        std::printf( "%-34s GDAL cannot write it\n", name.toUtf8().constData() );
        continue;
      }
    }
    const QString dir = work.path() + QLatin1Char( '/' ) + caseFile( c ).section( QLatin1Char( '.' ), 0, 0 );
    QDir().mkpath( dir + QStringLiteral( "/ours" ) );
    QDir().mkpath( dir + QStringLiteral( "/gdal" ) );
    const QString ours = dir + QStringLiteral( "/ours/" ) + caseFile( c );
    const QString gdal = dir + QStringLiteral( "/gdal/" ) + caseFile( c );
    if ( !copyData( source, ours ) || !copyData( source, gdal ) )
    {
      std::printf( "%-34s the data cannot be copied\n", name.toUtf8().constData() );
      continue;
    }
    // the feature in the middle, by the id each driver gives it
    GIntBig fid = -1;
    {
      GDALDatasetH ds = GDALOpenEx( gdal.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      OGRLayerH layer = ds ? GDALDatasetGetLayer( ds, 0 ) : nullptr;
      // (read as the driver reads it: a CSV file's "id" is a text)
      while ( OGRFeatureH f = layer ? OGR_L_GetNextFeature( layer ) : nullptr )
      {
        if ( OGR_F_GetFieldAsInteger( f, OGR_F_GetFieldIndex( f, "id" ) ) == c.count / 2 )
          fid = OGR_F_GetFID( f );
        OGR_F_Destroy( f );
        if ( fid >= 0 )
          break;
      }
      if ( ds )
        GDALClose( ds );
    }
    SkrVectorLayer layer( ours, QStringLiteral( "features" ), QStringLiteral( "ogr" ) );
    if ( fid < 0 || !layer.isValid() )
    {
      std::printf( "%-34s does not open\n", name.toUtf8().constData() );
      continue;
    }
    if ( !layer.startEditing() )
    {
      std::printf( "%-34s not edited by the program\n", name.toUtf8().constData() );
      continue;
    }
    layer.rollBack();
    Times gdalBest;
    Times oursBest;
    bool ok = true;
    for ( int r = 0; ok && r < rounds; ++r )
    {
      if ( side != QLatin1String( "ours" ) )
        ok = timed( gdalBest, [&] { return gdalCommit( gdal, fid, QByteArray( "g" ) + QByteArray::number( ++round ) ); } );
      if ( side != QLatin1String( "gdal" ) )
        ok = ok && timed( oursBest, [&] { return layerCommit( layer, fid, QByteArray( "o" ) + QByteArray::number( ++round ) ); } );
    }
    if ( !ok )
    {
      std::printf( "%-34s failed\n", name.toUtf8().constData() );
      continue;
    }
    std::printf( "%-34s %9.2f %9.2f %6.2f | %9.2f %9.2f %6.2f\n", name.toUtf8().constData(), oursBest.cpu, gdalBest.cpu, oursBest.cpu / gdalBest.cpu,
                 oursBest.elapsed, gdalBest.elapsed, oursBest.elapsed / gdalBest.elapsed );
    std::fflush( stdout );
    if ( history > 0 && !historyDone )
    {
      historyDone = true;
      std::vector<double> times;
      for ( int i = 0; i < history; ++i )
      {
        Times one;
        if ( !timed( one, [&] { return layerCommit( layer, fid, QByteArray( "h" ) + QByteArray::number( ++round ) ); } ) )
          break;
        times.push_back( one.cpu );
      }
      if ( times.size() >= 20 )
      {
        const double first = *std::min_element( times.begin(), times.begin() + 10 );
        const double last = *std::min_element( times.end() - 10, times.end() );
        std::printf( "  %d commits more in the process: CPU minimum of the first ten %.2f ms, of the last ten %.2f ms\n",
                     static_cast<int>( times.size() ), first, last );
      }
    }
  }
  return 0;
}
