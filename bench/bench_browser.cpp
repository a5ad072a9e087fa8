// Expanding a folder of 5,000 files in the data-source browser.
//
// The folder holds 1,000 shapefiles (.shp, .shx, .dbf, .prj: 4,000 files), 500 GeoTIFFs and
// 500 text files; the browser lists 1,500 rows.
//
//   BM_ExpandFolderInTree       the folder expanded in a tree view, the GUI thread running its
//                               event loop: time until the rows are there, the longest single
//                               event the GUI thread handled meanwhile and the longest gap
//                               between the ticks of a 1 ms timer (target: 100 ms at most)
//   BM_IdleTickGap              the longest gap between the ticks of the 1 ms timer over 2 s with
//                               nothing to do: the machine's own share of the gap above
//   BM_DirectoryListing         the folder's listing on the calling thread (the work the worker does)
//   BM_RawGdalScan              the same work done with GDAL alone on the calling thread:
//                               the directory read once, every .shp and .tif identified, the
//                               shapefiles opened, GDAL kept from reading the directory (the
//                               reference)
//   BM_RawGdalScanWithListing   the same, handing GDAL the whole directory listing as the
//                               files' siblings instead: GDAL searches the long list for every
//                               companion file (why the browser hands each file only the
//                               entries that start with its base name)
//
// Run: QT_QPA_PLATFORM=offscreen ./bench_browser

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "skrbrowsermodel.h"
#include "skrdataitem.h"
#include "skrdirectoryitem.h"

namespace
{
  constexpr int SHAPEFILES = 1000;
  constexpr int RASTERS = 500;
  constexpr int TEXTS = 500;

  qint64 now()
  {
    return std::chrono::duration_cast<std::chrono::nanoseconds>( std::chrono::steady_clock::now().time_since_epoch() ).count();
  }

  //! Times every event the GUI thread handles (the outermost ones).
  class TimingApplication : public QApplication
  {
    public:
      TimingApplication( int &argc, char **argv ) : QApplication( argc, argv ) {}
      bool notify( QObject *receiver, QEvent *event ) override
      {
        if ( mDepth > 0 )
          return QApplication::notify( receiver, event );
        ++mDepth;
        const qint64 start = now();
        const bool result = QApplication::notify( receiver, event );
        longestEvent = std::max( longestEvent, now() - start );
        --mDepth;
        return result;
      }
      qint64 longestEvent = 0;

    private:
      int mDepth = 0;
  };

  TimingApplication *app() { return static_cast<TimingApplication *>( QCoreApplication::instance() ); }

  QString sFolder;

  bool copyFile( const QString &from, const QString &to )
  {
    return QFile::exists( to ) || QFile::copy( from, to );
  }

  //! Writes the folder of 5,000 files below \a root.
  bool createFolder( const QString &root )
  {
    GDALAllRegister();
    const QString seed = root + QStringLiteral( "/seed" );
    QDir().mkpath( seed );
    sFolder = root + QStringLiteral( "/many" );
    QDir().mkpath( sFolder );

    // one small point shapefile and one small GeoTIFF, copied over and over
    GDALDatasetH shp = GDALCreate( GDALGetDriverByName( "ESRI Shapefile" ), ( seed + QStringLiteral( "/p.shp" ) ).toUtf8().constData(),
                                   0, 0, 0, GDT_Unknown, nullptr );
    if ( !shp )
      return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
    OSRImportFromEPSG( srs, 4326 );
    OGRLayerH layer = GDALDatasetCreateLayer( shp, "p", srs, wkbPoint, nullptr );
    OSRDestroySpatialReference( srs );
    OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
    OGRGeometryH g = OGR_G_CreateGeometry( wkbPoint );
    OGR_G_SetPoint_2D( g, 0, 1, 2 );
    OGR_F_SetGeometryDirectly( f, g );
    const bool written = OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
    OGR_F_Destroy( f );
    GDALClose( shp );

    GDALDatasetH tif = GDALCreate( GDALGetDriverByName( "GTiff" ), ( seed + QStringLiteral( "/r.tif" ) ).toUtf8().constData(),
                                   16, 16, 1, GDT_Byte, nullptr );
    if ( !tif || !written )
      return false;
    double gt[6] = { 0, 1, 0, 16, 0, -1 };
    GDALSetGeoTransform( tif, gt );
    GDALClose( tif );

    for ( int i = 0; i < SHAPEFILES; ++i )
    {
      for ( const char *ext : { "shp", "shx", "dbf", "prj" } )
      {
        if ( !copyFile( seed + QStringLiteral( "/p." ) + ext, sFolder + QStringLiteral( "/points%1." ).arg( i, 4, 10, QLatin1Char( '0' ) ) + ext ) )
          return false;
      }
    }
    for ( int i = 0; i < RASTERS; ++i )
    {
      if ( !copyFile( seed + QStringLiteral( "/r.tif" ), sFolder + QStringLiteral( "/raster%1.tif" ).arg( i, 4, 10, QLatin1Char( '0' ) ) ) )
        return false;
    }
    for ( int i = 0; i < TEXTS; ++i )
    {
      QFile text( sFolder + QStringLiteral( "/notes%1.txt" ).arg( i, 4, 10, QLatin1Char( '0' ) ) );
      if ( !text.open( QIODevice::WriteOnly ) || text.write( "some notes\n" ) < 0 )
        return false;
    }
    return QDir( sFolder ).entryList( QDir::Files ).size() == SHAPEFILES * 4 + RASTERS + TEXTS;
  }
}

static void BM_ExpandFolderInTree( benchmark::State &state )
{
  QSettings().setValue( QStringLiteral( "/browser/favourites" ), QStringList() << sFolder );
  qint64 longestEvent = 0;
  qint64 longestGap = 0;
  double populated = 0;
  double listing = 0;
  int rows = 0;
  for ( auto _ : state )
  {
    SkrBrowserModel model;
    QTreeView view;
    view.setUniformRowHeights( true );
    view.setModel( &model );
    view.resize( 400, 800 );
    view.show();
    const QModelIndex favourites = model.index( 0, 0 );
    view.expand( favourites );
    QApplication::processEvents();
    const QModelIndex folder = model.index( 0, 0, favourites );
    SkrDataItem *item = model.dataItem( folder );
    if ( !item )
    {
      state.SkipWithError( "the folder is not listed among the favourites" );
      return;
    }

    qint64 lastTick = now();
    qint64 gap = 0;
    QTimer ticker;
    ticker.setInterval( 1 );
    QObject::connect( &ticker, &QTimer::timeout, [&]
    {
      const qint64 t = now();
      gap = std::max( gap, t - lastTick );
      lastTick = t;
    } );
    ticker.start();
    app()->longestEvent = 0;

    qint64 inserted = 0;
    QObject::connect( &model, &QAbstractItemModel::rowsAboutToBeInserted, [&] { inserted = now(); } );
    const qint64 start = now();
    view.expand( folder );
    while ( item->state() != SkrDataItem::Populated || item->isBusy() )
      QApplication::processEvents( QEventLoop::WaitForMoreEvents, 5 );
    // the rows laid out and painted
    view.scrollTo( model.index( model.rowCount( folder ) - 1, 0, folder ) );
    QApplication::processEvents();
    populated += ( now() - start ) / 1e6;
    listing += ( inserted - start ) / 1e6;
    ticker.stop();
    gap = std::max( gap, now() - lastTick );

    longestEvent = std::max( longestEvent, app()->longestEvent );
    longestGap = std::max( longestGap, gap );
    rows = model.rowCount( folder );
  }
  state.counters["rows"] = rows;
  state.counters["populated_ms"] = populated / state.iterations();
  state.counters["listed_ms"] = listing / state.iterations();
  state.counters["longest_event_ms"] = longestEvent / 1e6;
  state.counters["longest_tick_gap_ms"] = longestGap / 1e6;
}
BENCHMARK( BM_ExpandFolderInTree )->Iterations( 5 )->Unit( benchmark::kMillisecond );

static void BM_IdleTickGap( benchmark::State &state )
{
  qint64 longestGap = 0;
  for ( auto _ : state )
  {
    qint64 lastTick = now();
    qint64 gap = 0;
    QTimer ticker;
    ticker.setInterval( 1 );
    QObject::connect( &ticker, &QTimer::timeout, [&]
    {
      const qint64 t = now();
      gap = std::max( gap, t - lastTick );
      lastTick = t;
    } );
    ticker.start();
    const qint64 end = now() + 2000000000LL;
    while ( now() < end )
      QApplication::processEvents( QEventLoop::WaitForMoreEvents, 5 );
    longestGap = std::max( longestGap, gap );
  }
  state.counters["longest_tick_gap_ms"] = longestGap / 1e6;
}
BENCHMARK( BM_IdleTickGap )->Iterations( 3 )->Unit( benchmark::kMillisecond );

static void BM_DirectoryListing( benchmark::State &state )
{
  int rows = 0;
  for ( auto _ : state )
  {
    SkrDirectoryItem folder( nullptr, QStringLiteral( "many" ), sFolder );
    const QVector<SkrDataItem *> children = folder.createChildren();
    rows = children.size();
    qDeleteAll( children );
  }
  state.counters["rows"] = rows;
}
BENCHMARK( BM_DirectoryListing )->Iterations( 5 )->Unit( benchmark::kMillisecond );

namespace
{
  /**
   * Identifies every .shp and .tif file of the folder and opens the shapefiles, on the
   * calling thread; with \a siblings GDAL is handed the directory listing, else it is kept
   * from reading the directory. Returns the number of files identified.
   */
  int rawGdalScan( bool siblings )
  {
    const QFileInfoList entries = QDir( sFolder ).entryInfoList( QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot,
                                                                 QDir::DirsFirst | QDir::Name | QDir::IgnoreCase );
    std::vector<QByteArray> names;
    for ( const QFileInfo &entry : entries )
      names.push_back( entry.fileName().toUtf8() );
    std::vector<char *> list;
    for ( QByteArray &name : names )
      list.push_back( name.data() );
    list.push_back( nullptr );
    char **siblingList = siblings ? list.data() : nullptr;

    int found = 0;
    CPLSetThreadLocalConfigOption( "GDAL_DISABLE_READDIR_ON_OPEN", siblings ? nullptr : "YES" );
    CPLPushErrorHandler( CPLQuietErrorHandler );
    for ( const QFileInfo &entry : entries )
    {
      const QString suffix = entry.suffix().toLower();
      if ( suffix != QLatin1String( "shp" ) && suffix != QLatin1String( "tif" ) )
        continue;
      const QByteArray path = entry.absoluteFilePath().toUtf8();
      GDALDriverH driver = GDALIdentifyDriverEx( path.constData(), GDAL_OF_RASTER | GDAL_OF_VECTOR, nullptr, siblingList );
      if ( !driver )
        continue;
      ++found;
      if ( suffix == QLatin1String( "shp" ) )
      {
        const char *const allowed[] = { "ESRI Shapefile", nullptr };
        GDALDatasetH ds = GDALOpenEx( path.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, allowed, nullptr, siblingList );
        if ( ds )
        {
          benchmark::DoNotOptimize( OGR_L_GetGeomType( GDALDatasetGetLayer( ds, 0 ) ) );
          GDALClose( ds );
        }
      }
    }
    CPLPopErrorHandler();
    CPLSetThreadLocalConfigOption( "GDAL_DISABLE_READDIR_ON_OPEN", nullptr );
    return found;
  }
}

static void BM_RawGdalScan( benchmark::State &state )
{
  int found = 0;
  for ( auto _ : state )
    found = rawGdalScan( false );
  state.counters["found"] = found;
}
BENCHMARK( BM_RawGdalScan )->Iterations( 5 )->Unit( benchmark::kMillisecond );

static void BM_RawGdalScanWithListing( benchmark::State &state )
{
  int found = 0;
  for ( auto _ : state )
    found = rawGdalScan( true );
  state.counters["found"] = found;
}
BENCHMARK( BM_RawGdalScanWithListing )->Iterations( 2 )->Unit( benchmark::kMillisecond );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", qgetenv( "QT_QPA_PLATFORM" ).isEmpty() ? QByteArray( "offscreen" ) : qgetenv( "QT_QPA_PLATFORM" ) );
  // the favourites go to a settings store of our own, never the user's
  QTemporaryDir settingsDir;
  qputenv( "XDG_CONFIG_HOME", settingsDir.path().toUtf8() );
  QSettings::setDefaultFormat( QSettings::IniFormat );
  QSettings::setPath( QSettings::IniFormat, QSettings::UserScope, settingsDir.path() );
  QSettings::setPath( QSettings::NativeFormat, QSettings::UserScope, settingsDir.path() );
  TimingApplication app( argc, argv );
  QCoreApplication::setOrganizationName( QStringLiteral( "SkerryBench" ) );
  QCoreApplication::setApplicationName( QStringLiteral( "BrowserBench" ) );

  QTemporaryDir dir;
  if ( !createFolder( dir.path() ) )
    qFatal( "Could not write the folder of files below %s", qPrintable( dir.path() ) );

  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
