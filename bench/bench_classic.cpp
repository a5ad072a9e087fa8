// A vector layer of 100,000 polygons (small pentagons on a grid) drawn into a 1024 x 768 image
// by itself, with the same style in both symbologies: a light blue fill and a 0.26 mm black
// outline.
//
//   BM_ClassicLayerDraw/aa   the classic single-symbol renderer
//   BM_V2LayerDraw/aa        the single-symbol renderer of the new symbology
//   BM_ClassicUniqueValue/aa the classic unique-value renderer, ten classes by a field
//
// aa is 0 or 1: whether the painter antialiases. The ratio of a Classic to its V2 run is the
// cost of the classic symbology over the new one.
//
// Build with -DSKERRY_BUILD_BENCH=ON and run output/bin/bench_classic. The GeoPackage is
// written to a temporary directory, or to the directory named by SKERRY_BENCH_DATA, where it
// is kept and reused by later runs. With SKERRY_BENCH_IMAGES set to a directory, the images
// drawn are saved there as PNG.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <ogr_api.h>

#include <algorithm>
#include <memory>

#include "benchdata.h"
#include "skrapplication.h"
#include "skrfillsymbolv2.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsinglesymbolrenderer.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsymbol.h"
#include "skruniquevaluerenderer.h"
#include "skrvectorlayer.h"

namespace
{
  constexpr int WIDTH = 1024;
  constexpr int HEIGHT = 768;
  constexpr int GRID = 317;   // 317 x 317 >= 100,000 cells of one map unit
  constexpr int POLYGONS = 100000;

  const QColor FILL( 80, 140, 220 );

  QTemporaryDir *sTempDir = nullptr;
  QString sPath;

  //! The GeoPackage of pentagons with a field "cls" (the cell number modulo 10).
  void createData()
  {
    OGRRegisterAll();
    QString dir = qEnvironmentVariable( "SKERRY_BENCH_DATA" );
    if ( dir.isEmpty() )
    {
      sTempDir = new QTemporaryDir();
      dir = sTempDir->path();
    }
    sPath = dir + QStringLiteral( "/classic_polygons.gpkg" );
    if ( QFile::exists( sPath ) )
      return;

    const QString part = sPath + QStringLiteral( ".part" );
    QFile::remove( part );
    OGRDataSourceH ds = OGR_Dr_CreateDataSource( OGRGetDriverByName( "GPKG" ), part.toUtf8().constData(), nullptr );
    if ( !ds )
      qFatal( "cannot create %s", qPrintable( part ) );
    OGRLayerH layer = OGR_DS_CreateLayer( ds, "polygons", nullptr, wkbPolygon, nullptr );
    OGRFieldDefnH field = OGR_Fld_Create( "cls", OFTInteger );
    OGR_L_CreateField( layer, field, TRUE );
    OGR_Fld_Destroy( field );
    if ( OGR_L_StartTransaction( layer ) != OGRERR_NONE )
      qFatal( "no transaction" );
    for ( int i = 0; i < POLYGONS; ++i )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetFieldInteger( f, 0, i % 10 );
      OGR_F_SetGeometryDirectly( f, benchPentagon( i, GRID ) );
      if ( OGR_L_CreateFeature( layer, f ) != OGRERR_NONE )
        qFatal( "feature not written" );
      OGR_F_Destroy( f );
    }
    if ( OGR_L_CommitTransaction( layer ) != OGRERR_NONE )
      qFatal( "transaction not committed" );
    OGR_DS_Destroy( ds );
    if ( !QFile::rename( part, sPath ) )
      qFatal( "cannot rename %s", qPrintable( part ) );
  }

  //! The classic symbol of the style.
  SkrSymbol *classicSymbol( const QString &value = QString() )
  {
    SkrSymbol *s = new SkrSymbol( Skerry::Polygon, value, value, QString() );
    s->setFillColor( FILL );
    s->setFillStyle( Qt::SolidPattern );
    s->setPen( QPen( QColor( 0, 0, 0 ), DEFAULT_LINE_WIDTH ) );
    return s;
  }

  SkrRenderContext makeContext( QPainter *painter )
  {
    SkrRenderContext ctx;
    ctx.setPainter( painter );
    ctx.setScaleFactor( 96 / 25.4 );
    const double mupp = std::max( static_cast<double>( GRID ) / WIDTH, static_cast<double>( GRID ) / HEIGHT );
    const SkrRectangle extent( GRID / 2.0 - mupp * WIDTH / 2, GRID / 2.0 - mupp * HEIGHT / 2, GRID / 2.0 + mupp * WIDTH / 2, GRID / 2.0 + mupp * HEIGHT / 2 );
    ctx.setMapToPixel( SkrMapToPixel( mupp, extent.yMaximum(), extent.yMinimum(), extent.xMinimum() ) );
    ctx.setExtent( extent );
    return ctx;
  }

  void saveImage( const QImage &image, const char *kind, benchmark::State &state )
  {
    const QString dir = qEnvironmentVariable( "SKERRY_BENCH_IMAGES" );
    if ( !dir.isEmpty() )
      image.save( QStringLiteral( "%1/classic_%2_aa%3.png" ).arg( dir, QString::fromLatin1( kind ) ).arg( state.range( 0 ) ) );
  }

  enum class Style
  {
    ClassicSingle,
    V2Single,
    ClassicUnique
  };

  void layerDraw( benchmark::State &state, Style style, const char *kind )
  {
    SkrVectorLayer layer( sPath, QStringLiteral( "polygons" ), QStringLiteral( "ogr" ) );
    if ( !layer.isValid() )
    {
      state.SkipWithError( "the ogr provider did not open the file" );
      return;
    }
    switch ( style )
    {
      case Style::V2Single:
        layer.setRendererV2( new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                             << new SkrSimpleFillSymbolLayerV2( FILL, Qt::SolidPattern, QColor( 0, 0, 0 ) ) ) ) );
        layer.setUsingRendererV2( true );
        break;
      case Style::ClassicSingle:
      {
        SkrSingleSymbolRenderer *r = new SkrSingleSymbolRenderer( Skerry::Polygon );
        r->addSymbol( classicSymbol() );
        layer.setRenderer( r );
        layer.setUsingRendererV2( false );
        break;
      }
      case Style::ClassicUnique:
      {
        SkrUniqueValueRenderer *r = new SkrUniqueValueRenderer( Skerry::Polygon );
        r->setClassificationField( layer.fieldNameIndex( QStringLiteral( "cls" ) ) );
        for ( int i = 0; i < 10; ++i )
          r->insertValue( QString::number( i ), classicSymbol( QString::number( i ) ) );
        layer.setRenderer( r );
        layer.setUsingRendererV2( false );
        break;
      }
    }

    QImage image( WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied );
    for ( auto _ : state )
    {
      image.fill( Qt::white );
      QPainter painter( &image );
      painter.setRenderHint( QPainter::Antialiasing, state.range( 0 ) != 0 );
      SkrRenderContext ctx = makeContext( &painter );
      if ( !layer.draw( ctx ) )
        state.SkipWithError( "the layer did not draw" );
      painter.end();
    }
    state.SetItemsProcessed( state.iterations() * POLYGONS );
    saveImage( image, kind, state );
  }
}

static void BM_ClassicLayerDraw( benchmark::State &state ) { layerDraw( state, Style::ClassicSingle, "single" ); }
static void BM_V2LayerDraw( benchmark::State &state ) { layerDraw( state, Style::V2Single, "v2single" ); }
static void BM_ClassicUniqueValue( benchmark::State &state ) { layerDraw( state, Style::ClassicUnique, "unique" ); }


BENCHMARK( BM_ClassicLayerDraw )->ArgName( "aa" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_V2LayerDraw )->ArgName( "aa" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );
BENCHMARK( BM_ClassicUniqueValue )->ArgName( "aa" )->Arg( 0 )->Arg( 1 )->Unit( benchmark::kMillisecond )->ComputeStatistics( "min", benchMinimum );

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
