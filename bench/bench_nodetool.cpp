// Responsiveness of the node tool while a vertex of a large polygon is dragged.
//
// A polygon of 10,000 vertices (a memory layer in editing mode) fills an 800 x 600 canvas; the
// node tool has picked it, so every vertex has its marker on the canvas. Each iteration is one
// mouse move of a drag:
//   BM_MoveHandlerOneVertex  the node tool's handling of the move alone (one vertex dragged)
//   BM_DragOneVertex         the move and the repaint it causes (what the user waits for)
//   BM_DragAllVertices       the same with every vertex selected (the whole ring moves)
//   BM_SnapOnly              the snapping query each move makes (part of the handler)
//   BM_RepaintOnly           the repaint alone: the map and the 10,000 markers (the floor)
//   BM_WholeRingBand         the reference: the snapping query and a band over the whole ring
//                            with its vertex following the mouse, and the repaint
//
// Run: SKERRY_PREFIX_PATH=/path/to/build/output QT_QPA_PLATFORM=offscreen ./bench_nodetool

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <memory>

#include "skrapplication.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmapcanvaslayer.h"
#include "skrmapcanvassnapper.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolnodetool.h"
#include "skrmaptopixel.h"
#include "skrrubberband.h"
#include "skrselectedfeature.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

namespace
{
  constexpr int VERTICES = 10000;
  constexpr double RADIUS = 1000.0;

  struct Scene
  {
    std::unique_ptr<SkrMapCanvas> canvas;
    SkrVectorLayer *layer = nullptr;
    SkrMapToolNodeTool *tool = nullptr;

    Scene()
    {
      canvas.reset( new SkrMapCanvas( nullptr, "benchCanvas" ) );
      canvas->resize( 800, 600 );
      canvas->show();

      layer = new SkrVectorLayer( QStringLiteral( "Polygon?crs=epsg:3857" ), QStringLiteral( "ring" ), QStringLiteral( "memory" ), false );
      SkrPolyline ring;
      for ( int i = 0; i < VERTICES; ++i )
      {
        const double a = 2 * M_PI * i / VERTICES;
        ring << SkrPoint( RADIUS * std::cos( a ), RADIUS * std::sin( a ) );
      }
      ring << ring.first();
      SkrFeature f;
      f.setGeometry( SkrGeometry::fromPolygon( SkrPolygon() << ring ) );
      SkrFeatureList features;
      features << f;
      layer->dataProvider()->addFeatures( features );
      layer->updateExtents();
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      QList<SkrMapCanvasLayer> set;
      set << SkrMapCanvasLayer( layer );
      canvas->setLayerSet( set );
      canvas->setCurrentLayer( layer );
      canvas->setExtent( SkrRectangle( -1100, -1100, 1100, 1100 ) );
      canvas->refresh();
      canvas->waitWhileRendering();
      layer->startEditing();

      tool = new SkrMapToolNodeTool( canvas.get() );
      canvas->setMapTool( tool );
    }

    ~Scene()
    {
      canvas->setMapTool( nullptr );
      delete tool;
      layer->rollBack();
      canvas.reset();
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    QPoint pixel( double x, double y ) const
    {
      const SkrPoint p = canvas->getCoordinateTransform()->transform( x, y );
      return QPoint( qRound( p.x() ), qRound( p.y() ) );
    }

    void send( QEvent::Type type, const QPoint &p, Qt::MouseButtons buttons )
    {
      QWidget *w = canvas->viewport();
      QMouseEvent e( type, p, w->mapToGlobal( p ), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier );
      QApplication::sendEvent( w, &e );
    }

    void click( const QPoint &p )
    {
      send( QEvent::MouseButtonPress, p, Qt::LeftButton );
      send( QEvent::MouseButtonRelease, p, Qt::NoButton );
    }

    //! Picks the polygon and presses on its vertex at angle 0; the first move builds the bands.
    bool beginDrag( bool selectAll )
    {
      const QPoint vertex = pixel( RADIUS, 0 );
      click( vertex ); // picks the feature
      if ( selectAll )
      {
        // a rectangle drag from a corner of the canvas over the whole ring
        const QPoint from = pixel( -1090, -1090 );
        const QPoint to = pixel( 1090, 1090 );
        send( QEvent::MouseButtonPress, from, Qt::LeftButton );
        send( QEvent::MouseMove, to, Qt::LeftButton );
        send( QEvent::MouseButtonRelease, to, Qt::NoButton );
      }
      send( QEvent::MouseButtonPress, vertex, Qt::LeftButton );
      send( QEvent::MouseMove, vertex + QPoint( 1, 1 ), Qt::LeftButton );
      QApplication::processEvents();
      return tool->selectedFeature() && tool->movingBandCount() > 0;
    }
  };

  void runDrag( benchmark::State &state, bool selectAll, bool repaint )
  {
    Scene scene;
    if ( !scene.beginDrag( selectAll ) )
    {
      state.SkipWithError( "no drag" );
      return;
    }
    const QPoint vertex = scene.pixel( RADIUS, 0 );
    int step = 0;
    for ( auto _ : state )
    {
      const QPoint p = vertex + QPoint( 5 + step % 40, 3 + step % 25 );
      ++step;
      scene.send( QEvent::MouseMove, p, Qt::LeftButton );
      if ( repaint )
        QApplication::processEvents();
    }
    state.counters["bandPoints"] = scene.tool->movingBandPointCount();
    scene.send( QEvent::MouseButtonRelease, vertex + QPoint( 9, 9 ), Qt::NoButton );
  }
}

static void BM_MoveHandlerOneVertex( benchmark::State &state )
{
  runDrag( state, false, false );
}

static void BM_DragOneVertex( benchmark::State &state )
{
  runDrag( state, false, true );
}

static void BM_DragAllVertices( benchmark::State &state )
{
  runDrag( state, true, true );
}

static void BM_RepaintOnly( benchmark::State &state )
{
  Scene scene;
  scene.click( scene.pixel( RADIUS, 0 ) ); // the feature's markers on the canvas
  if ( !scene.tool->selectedFeature() )
  {
    state.SkipWithError( "no feature" );
    return;
  }
  for ( auto _ : state )
  {
    scene.canvas->viewport()->update();
    QApplication::processEvents();
  }
}

static void BM_SnapOnly( benchmark::State &state )
{
  Scene scene;
  SkrMapCanvasSnapper snapper( scene.canvas.get() );
  const QPoint vertex = scene.pixel( RADIUS, 0 );
  int step = 0;
  for ( auto _ : state )
  {
    QList<SkrSnappingResult> results;
    snapper.snapToBackgroundLayers( vertex + QPoint( 5 + step % 40, 3 + step % 25 ), results, QList<SkrPoint>() << SkrPoint( RADIUS, 0 ) );
    ++step;
    benchmark::DoNotOptimize( results );
  }
}

static void BM_WholeRingBand( benchmark::State &state )
{
  Scene scene;
  scene.click( scene.pixel( RADIUS, 0 ) ); // the feature's markers on the canvas, as in the drag
  // the ring in one band, its vertex at angle 0 following the mouse
  SkrRubberBand band( scene.canvas.get(), false );
  band.setColor( Qt::blue );
  band.setWidth( 2 );
  for ( int i = 0; i <= VERTICES; ++i )
  {
    const double a = 2 * M_PI * i / VERTICES;
    band.addPoint( SkrPoint( RADIUS * std::cos( a ), RADIUS * std::sin( a ) ), i == VERTICES );
  }
  SkrMapCanvasSnapper snapper( scene.canvas.get() );
  const QPoint vertex = scene.pixel( RADIUS, 0 );
  int step = 0;
  for ( auto _ : state )
  {
    const QPoint p = vertex + QPoint( 5 + step % 40, 3 + step % 25 );
    ++step;
    QList<SkrSnappingResult> results;
    snapper.snapToBackgroundLayers( p, results, QList<SkrPoint>() << SkrPoint( RADIUS, 0 ) );
    band.movePoint( 0, scene.canvas->getCoordinateTransform()->toMapCoordinates( p ) );
    QApplication::processEvents();
  }
}

BENCHMARK( BM_MoveHandlerOneVertex )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_DragOneVertex )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_DragAllVertices )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_SnapOnly )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_RepaintOnly )->Unit( benchmark::kMicrosecond );
BENCHMARK( BM_WholeRingBand )->Unit( benchmark::kMicrosecond );

int main( int argc, char **argv )
{
  QApplication app( argc, argv );
  SkrApplication::initSkerry();
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
