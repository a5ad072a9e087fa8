// Labelling against drawing the same features, into a 1024 x 768 image at 96 dpi:
//
//   10,000 places (points scattered over 1024 x 768 map units, one unit a pixel) labelled with
//   their names (a text column) around the point, no two labels overlapping
//     BM_PlacesDraw          the map drawn without labels (2 mm red circles)
//     BM_PlacesLabels/search the same map with its labels, by search method
//   the world's 177 countries (tests/testdata/naturalearth_lowres.shp) labelled with their
//   names over a point inside each polygon
//     BM_CountriesDraw, BM_CountriesLabels/search likewise (light fill, thin outline)
//   BM_PlacesHalos, BM_CountriesHalos: the labelled maps (chain search) with a white halo of
//   1 mm around every label
//
// search is the engine's search method (0 chain, the default; 4 FALP). The labelling cost is
// a Labels time minus its Draw time; the counter "labels" is the number of labels placed.
// Labels are 9 point DejaVu Sans without a halo (but in the Halos cases); features are no
// obstacles (labels keep clear of labels only), as in the comparison renderer's default text
// placement.
//
// Build with -DSKERRY_BUILD_BENCH=ON and run output/bin/bench_labeling. The places are written
// to a temporary directory, or to the directory named by SKERRY_BENCH_DATA, where they are kept
// for later runs (bench/compare_mapnik.py uses them). With SKERRY_BENCH_IMAGES set to a
// directory, the labelled maps are saved there as PNG.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <ogr_api.h>

#include <algorithm>
#include <memory>

#include "skrapplication.h"
#include "skrfillsymbolv2.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmarkersymbolv2.h"
#include "skrpallabeling.h"
#include "skrpallayersettings.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectorlayer.h"
#include "benchdata.h"

namespace
{
  constexpr int WIDTH = 1024;
  constexpr int HEIGHT = 768;
  constexpr int PLACES = 10000;

  QTemporaryDir *sTempDir = nullptr;
  QString sPlacesPath;
  QString sCountriesPath;

  //! A fraction in [0, 1) that looks random but is the same on every run.
  double scatter( quint32 i )
  {
    i ^= i >> 16;
    i *= 0x7feb352dU;
    i ^= i >> 15;
    i *= 0x846ca68bU;
    i ^= i >> 16;
    return ( i & 0xffffff ) / double( 0x1000000 );
  }

  //! A place name of two to four syllables, sometimes two words.
  QString placeName( int i )
  {
    static const char *const SYLLABLES[] = { "ka", "lo", "ren", "mi", "sta", "dor", "vel", "an", "tor", "bri", "el", "us", "har", "ne", "quin", "ost" };
    auto word = [&]( quint32 seed )
    {
      const int count = 2 + static_cast<int>( scatter( seed ) * 3 );
      QString w;
      for ( int k = 0; k < count; ++k )
        w += QLatin1String( SYLLABLES[static_cast<int>( scatter( seed * 7 + k + 1 ) * 16 )] );
      w[0] = w[0].toUpper();
      return w;
    };
    QString name = word( 3 * i + 11 );
    if ( scatter( 5 * i + 3 ) < 0.2 )
      name += QLatin1Char( ' ' ) + word( 3 * i + 12 );
    return name;
  }

  //! The places, written unless SKERRY_BENCH_DATA already holds them; the countries copied there.
  void createData()
  {
    OGRRegisterAll();
    QString dir = qEnvironmentVariable( "SKERRY_BENCH_DATA" );
    if ( dir.isEmpty() )
    {
      sTempDir = new QTemporaryDir();
      dir = sTempDir->path();
    }
    sPlacesPath = dir + QStringLiteral( "/places.gpkg" );
    if ( !QFile::exists( sPlacesPath ) )
    {
      const QString part = sPlacesPath + QStringLiteral( ".part" );
      QFile::remove( part );
      OGRDataSourceH ds = OGR_Dr_CreateDataSource( OGRGetDriverByName( "GPKG" ), part.toUtf8().constData(), nullptr );
      OGRLayerH layer = ds ? OGR_DS_CreateLayer( ds, "places", nullptr, wkbPoint, nullptr ) : nullptr;
      if ( !layer )
        qFatal( "cannot create %s", qPrintable( part ) );
      OGRFieldDefnH field = OGR_Fld_Create( "name", OFTString );
      OGR_L_CreateField( layer, field, TRUE );
      OGR_Fld_Destroy( field );
      OGR_L_StartTransaction( layer );
      for ( int i = 0; i < PLACES; ++i )
      {
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
        OGR_F_SetFieldString( f, 0, placeName( i ).toUtf8().constData() );
        OGRGeometryH pt = OGR_G_CreateGeometry( wkbPoint );
        OGR_G_SetPoint_2D( pt, 0, scatter( 2 * i + 101 ) * WIDTH, scatter( 2 * i + 102 ) * HEIGHT );
        OGR_F_SetGeometryDirectly( f, pt );
        if ( OGR_L_CreateFeature( layer, f ) != OGRERR_NONE )
          qFatal( "feature not written" );
        OGR_F_Destroy( f );
      }
      OGR_L_CommitTransaction( layer );
      OGR_DS_Destroy( ds );
      if ( !QFile::rename( part, sPlacesPath ) )
        qFatal( "cannot rename %s", qPrintable( part ) );
    }

    sCountriesPath = dir + QStringLiteral( "/naturalearth_lowres.shp" );
    for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    {
      const QString source = QStringLiteral( SKERRY_SOURCE_DIR "/tests/testdata/naturalearth_lowres." ) + QLatin1String( ext );
      const QString target = dir + QStringLiteral( "/naturalearth_lowres." ) + QLatin1String( ext );
      if ( QFile::exists( source ) && !QFile::exists( target ) )
        QFile::copy( source, target );
    }
  }

  struct Case
  {
    QString path;
    const char *name;
    bool points;
    SkrRectangle extent;
  };

  Case places() { return Case { sPlacesPath, "places", true, SkrRectangle( 0, 0, WIDTH, HEIGHT ) }; }
  Case countries() { return Case { sCountriesPath, "countries", false, SkrRectangle( -180, -90, 180, 90 ) }; }

  SkrFeatureRendererV2 *makeRenderer( const Case &c )
  {
    if ( c.points )
      return new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List()
                                            << new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "circle" ), QColor( 220, 60, 40 ), QColor( 0, 0, 0 ), 2.0 ) ) );
    return new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                                          << new SkrSimpleFillSymbolLayerV2( QColor( 230, 225, 200 ), Qt::SolidPattern, QColor( 90, 90, 90 ) ) ) );
  }

  void run( benchmark::State &state, const Case &c, bool labels, double haloMm = 0 )
  {
    SkrVectorLayer *layer = new SkrVectorLayer( c.path, QString::fromLatin1( c.name ), QStringLiteral( "ogr" ), false );
    if ( !layer->isValid() )
    {
      delete layer;
      state.SkipWithError( "the ogr provider did not open the file" );
      return;
    }
    layer->setRendererV2( makeRenderer( c ) );
    SkrPalLayerSettings settings;
    settings.labelingEnabled = labels;
    settings.fieldName = QStringLiteral( "name" );
    settings.placement = c.points ? SkrPalLayerSettings::PlaceAround : SkrPalLayerSettings::PlaceOver;
    settings.labelTextFont = QFont( QStringLiteral( "DejaVu Sans" ) );
    settings.labelTextFont.setPointSizeF( 9 );
    settings.bufferSize = haloMm;
    settings.isObstacle = false;
    settings.writeToLayer( layer );
    SkrMapLayerRegistry::instance()->addMapLayers( { layer } );

    SkrMapRenderer renderer;
    renderer.setOutputSize( QSize( WIDTH, HEIGHT ), 96 );
    renderer.setLayerSet( { layer->id() } );
    renderer.setExtent( c.extent );
    SkrPalLabeling *engine = new SkrPalLabeling;
    if ( labels )
    {
      engine->setSearchMethod( static_cast<SkrPalLabeling::Search>( state.range( 0 ) ) );
      renderer.setLabelingEngine( engine );
    }
    else
      delete engine;

    QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
    for ( auto _ : state )
    {
      image.fill( Qt::white );
      QPainter painter( &image );
      painter.setRenderHint( QPainter::Antialiasing, true );
      renderer.render( &painter );
      painter.end();
    }
    if ( labels )
      state.counters["labels"] = engine->lastLabels().size();
    const QString dir = qEnvironmentVariable( "SKERRY_BENCH_IMAGES" );
    if ( !dir.isEmpty() && labels )
      image.save( QStringLiteral( "%1/%2_labels_ours.png" ).arg( dir, QString::fromLatin1( c.name ) ) );
    SkrMapLayerRegistry::instance()->removeAllMapLayers();
  }
}

static void BM_PlacesDraw( benchmark::State &state ) { run( state, places(), false ); }
static void BM_PlacesLabels( benchmark::State &state ) { run( state, places(), true ); }
static void BM_CountriesDraw( benchmark::State &state ) { run( state, countries(), false ); }
static void BM_CountriesLabels( benchmark::State &state ) { run( state, countries(), true ); }
static void BM_PlacesHalos( benchmark::State &state ) { run( state, places(), true, 1.0 ); }
static void BM_CountriesHalos( benchmark::State &state ) { run( state, countries(), true, 1.0 ); }


BENCHMARK( BM_PlacesDraw )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PlacesLabels )->ArgName( "search" )->Arg( 0 )->Arg( 4 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_CountriesDraw )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_CountriesLabels )->ArgName( "search" )->Arg( 0 )->Arg( 4 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_PlacesHalos )->ArgName( "search" )->Arg( 0 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_CountriesHalos )->ArgName( "search" )->Arg( 0 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );

int main( int argc, char **argv )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  SkrApplication app( argc, argv, false );
  SkrApplication::initSkerry();
  createData();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete sTempDir;
  return 0;
}
