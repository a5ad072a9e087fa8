/*
 * Drives the map canvas and its tools with synthetic mouse and wheel events and checks the extent,
 * signals, log messages and snapping results that follow. Each test starts on a fresh 400 by 300
 * canvas showing the extent (0, 0, 400, 300), so a map point (x, y) lies at pixel (x, 300 - y)
 * until a test changes the extent. ProbeTool stands in for a real tool where a test needs to see
 * which events the canvas passes on. Tools made on the stack end with their test, before cleanup()
 * deletes the canvas and clears the registry and the project.
 */
#include "skrcoordinatereferencesystem.h"
#include "skrcsexception.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmapcanvassnapper.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolemitpoint.h"
#include "skrmaptoolpan.h"
#include "skrmaptoolzoom.h"
#include "skrmaptopixel.h"
#include "skrmessagelog.h"
#include "skrproject.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrvertexmarker.h"

#include <QAction>
#include <QSettings>
#include <QtTest/QtTest>

#include <memory>

//! Exposes the protected conversions, and optionally throws from its move handler.
class ProbeTool : public SkrMapTool
{
    Q_OBJECT
  public:
    explicit ProbeTool( SkrMapCanvas *canvas ) : SkrMapTool( canvas ) {}
    void canvasMoveEvent( QMouseEvent * ) override
    {
      // Counted before the throw, so moves also includes the calls that end in an exception.
      ++moves;
      if ( throwOnMove )
        throw SkrCsException( QStringLiteral( "point outside the projection" ) );
    }
    void canvasPressEvent( QMouseEvent *e ) override { pressed << e->button(); }
    void canvasReleaseEvent( QMouseEvent *e ) override { released << e->button(); }
    // Like mapPoint(), this lets an SkrCsException from the conversion through to the caller;
    // coordinateConversions() relies on that.
    SkrPoint layerPoint( SkrMapLayer *layer, const SkrPoint &p ) { return toLayerCoordinates( layer, p ); }
    SkrPoint mapPoint( SkrMapLayer *layer, const SkrPoint &p ) { return toMapCoordinates( layer, p ); }
    QPoint pixel( const SkrPoint &p ) { return toCanvasCoordinates( p ); }
    int moves = 0;
    bool throwOnMove = false;
    QList<Qt::MouseButton> pressed;
    QList<Qt::MouseButton> released;
};

// Needed to read an SkrPoint back out of the QVariant that a QSignalSpy stores.
Q_DECLARE_METATYPE( SkrPoint )

class TestSkrMapTools : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void panDrag();
    void zoomClickAndRectangle_data();
    void zoomClickAndRectangle();
    void transientToolReturnsOnRightClick();
    void emitPoint();
    void actionFollowsActivation();
    void wheelZoomKeepsPointUnderMouse();
    void coordinateConversions();
    void throwingToolDoesNotBreakCanvas();
    void vertexMarkerFollowsExtent();
    void snapToCurrentLayer_data();
    void snapToCurrentLayer();
    void snapToBackgroundLayers();

  private:
    static void drag( QWidget *w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton );
    SkrVectorLayer *lineLayer();

    std::unique_ptr<SkrMapCanvas> mCanvas;
};

void TestSkrMapTools::initTestCase()
{
  // QSignalSpy can record an argument only if its type is registered, so this has to run before
  // the first spy on xyCoordinates.
  qRegisterMetaType<SkrPoint>( "SkrPoint" );
}

void TestSkrMapTools::init()
{
  mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
  mCanvas->resize( 400, 300 );
  mCanvas->show();
  QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
}

void TestSkrMapTools::cleanup()
{
  // The canvas goes first, while the layers in its set and its current layer still exist. Clearing
  // the project drops the snapping entries written by snapToBackgroundLayers().
  mCanvas.reset();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  SkrProject::instance()->clear();
}

// Presses at from, moves in four steps and releases at to. The events reach w synchronously, so
// callers can check the result right after the call.
void TestSkrMapTools::drag( QWidget *w, QPoint from, QPoint to, Qt::MouseButton button )
{
  QTest::mousePress( w, button, Qt::NoModifier, from );
  // QTest::mouseMove does not carry the pressed button to widgets: send the drag's moves directly
  for ( int i = 1; i <= 4; ++i )
  {
    // Multiplying before dividing keeps the steps apart, as i / 4 in integers would be 0 until the
    // last one. From (100, 100) to (130, 80) the second step is (115, 90) and the fourth is
    // exactly to.
    const QPoint p = from + ( to - from ) * i / 4;
    // A move has no button of its own that changed, so the held one goes into the buttons argument
    // only.
    QMouseEvent move( QEvent::MouseMove, p, w->mapToGlobal( p ), Qt::NoButton, button, Qt::NoModifier );
    QApplication::sendEvent( w, &move );
  }
  QTest::mouseRelease( w, button, Qt::NoModifier, to );
}

// Makes the line the canvas's only layer and its current one, replacing any earlier layer set. The
// registry keeps the layer until cleanup().
SkrVectorLayer *TestSkrMapTools::lineLayer()
{
  SkrVectorLayer *l = new SkrVectorLayer( QStringLiteral( "LineString" ), QStringLiteral( "lines" ), QStringLiteral( "memory" ), false );
  SkrFeatureList features;
  SkrFeature f;
  f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "LINESTRING(100 100, 200 100, 200 200)" ) ) );
  features << f;
  l->dataProvider()->addFeatures( features );
  l->updateExtents();
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << l );
  QList<SkrMapCanvasLayer> set;
  set << SkrMapCanvasLayer( l );
  mCanvas->setLayerSet( set );
  mCanvas->setCurrentLayer( l );
  return l;
}

void TestSkrMapTools::panDrag()
{
  SkrMapToolPan pan( mCanvas.get() );
  mCanvas->setMapTool( &pan );
  QVERIFY( pan.isTransient() );

  drag( mCanvas->viewport(), QPoint( 100, 100 ), QPoint( 130, 80 ) );
  // the map moved with the mouse: 30 px right, 20 px up
  QCOMPARE( mCanvas->extent(), SkrRectangle( -30, -20, 370, 280 ) );
  // the scene is back in place after the drag
  QCOMPARE( mCanvas->sceneRect(), QRectF( 0, 0, 400, 300 ) );

  // a click without a drag centres the map on it
  QTest::mouseClick( mCanvas->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 200, 150 ) );
  // (200, 150) is the middle of the canvas already, so centring on it changes nothing.
  QCOMPARE( mCanvas->extent(), SkrRectangle( -30, -20, 370, 280 ) );
  QTest::mouseClick( mCanvas->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 300, 150 ) );
  // With the extent at (-30, -20, 370, 280), pixel (300, 150) is the map point (-30 + 300, 280 -
  // 150) = (270, 130).
  QCOMPARE( mCanvas->extent().center(), SkrPoint( 270, 130 ) );

  // the middle button pans with any tool; the tool sees the press, not the release of a drag
  mCanvas->unsetMapTool( &pan );
  ProbeTool probe( mCanvas.get() );
  mCanvas->setMapTool( &probe );
  const SkrRectangle before = mCanvas->extent();
  drag( mCanvas->viewport(), QPoint( 100, 100 ), QPoint( 110, 100 ), Qt::MiddleButton );
  // The map follows the mouse 10 pixels to the right, so its left edge shows a coordinate 10 units
  // smaller.
  QCOMPARE( mCanvas->extent().xMinimum(), before.xMinimum() - 10 );
  QCOMPARE( probe.pressed, QList<Qt::MouseButton>() << Qt::MiddleButton );
  QVERIFY( probe.released.isEmpty() );
  mCanvas->waitWhileRendering();

  // a middle click, or a drag too short to pan, is the tool's like any other click
  probe.pressed.clear();
  // This drag covers 2 and 1 pixels, which is still treated as a click.
  drag( mCanvas->viewport(), QPoint( 100, 100 ), QPoint( 102, 101 ), Qt::MiddleButton );
  QTest::mouseClick( mCanvas->viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint( 50, 60 ) );
  QCOMPARE( probe.pressed, QList<Qt::MouseButton>() << Qt::MiddleButton << Qt::MiddleButton );
  QCOMPARE( probe.released, QList<Qt::MouseButton>() << Qt::MiddleButton << Qt::MiddleButton );
  // Still the shift of the first middle drag, so neither the short drag nor the click moved the
  // map.
  QCOMPARE( mCanvas->extent().xMinimum(), before.xMinimum() - 10 );
  mCanvas->unsetMapTool( &probe );
}

void TestSkrMapTools::zoomClickAndRectangle_data()
{
  QTest::addColumn<bool>( "zoomOut" );
  QTest::addColumn<QPoint>( "from" );
  QTest::addColumn<QPoint>( "to" );
  QTest::addColumn<double>( "mupp" );
  QTest::addColumn<QPointF>( "center" );

  // Pixel (100, 100) is the map point (100, 200), which becomes the new centre. The factor of 2
  // turns one map unit per pixel into 0.5, or into 2 when zooming out.
  QTest::newRow( "in, click" ) << false << QPoint( 100, 100 ) << QPoint( 100, 100 ) << 0.5 << QPointF( 100, 200 );
  QTest::newRow( "out, click" ) << true << QPoint( 100, 100 ) << QPoint( 100, 100 ) << 2.0 << QPointF( 100, 200 );
  // (QTest takes the point 0,0 for the widget's centre: the corners stay off it)
  QTest::newRow( "in, rectangle" ) << false << QPoint( 2, 2 ) << QPoint( 202, 152 ) << 0.5 << QPointF( 102, 223 );
  // Both rectangles cover 200 by 150 pixels, half the canvas each way, which gives 0.5. Their
  // middle, pixel (102, 77), is the map point (102, 223), whichever corner the drag starts from.
  QTest::newRow( "in, rectangle drawn backwards" ) << false << QPoint( 202, 152 ) << QPoint( 2, 2 ) << 0.5 << QPointF( 102, 223 );
  // Zooming out with a rectangle of half the canvas size doubles the units per pixel, and its
  // middle (200, 150) stays the centre.
  QTest::newRow( "out, rectangle" ) << true << QPoint( 100, 75 ) << QPoint( 300, 225 ) << 2.0 << QPointF( 200, 150 );
}

void TestSkrMapTools::zoomClickAndRectangle()
{
  QFETCH( bool, zoomOut );
  QFETCH( QPoint, from );
  QFETCH( QPoint, to );
  QFETCH( double, mupp );
  QFETCH( QPointF, center );

  // The click rows expect the scale to change by exactly this factor.
  mCanvas->setWheelAction( SkrMapCanvas::WheelZoomToMouseCursor, 2 );
  SkrMapToolZoom zoom( mCanvas.get(), zoomOut );
  mCanvas->setMapTool( &zoom );
  if ( from == to )
    QTest::mouseClick( mCanvas->viewport(), Qt::LeftButton, Qt::NoModifier, from );
  else
    drag( mCanvas->viewport(), from, to );

  QVERIFY2( qAbs( mCanvas->mapUnitsPerPixel() - mupp ) < 0.01, qPrintable( QString::number( mCanvas->mapUnitsPerPixel() ) ) );
  // The centre may be off by 1.5 map units: 3 pixels at a scale of 0.5, but less than one at 2.
  QVERIFY2( qAbs( mCanvas->extent().center().x() - center.x() ) < 1.5 && qAbs( mCanvas->extent().center().y() - center.y() ) < 1.5,
            qPrintable( mCanvas->extent().toString() ) );
  mCanvas->waitWhileRendering();
}

void TestSkrMapTools::transientToolReturnsOnRightClick()
{
  SkrMapToolEmitPoint emitter( mCanvas.get() );
  SkrMapToolZoom zoom( mCanvas.get(), false );
  QSignalSpy toolSet( mCanvas.get(), &SkrMapCanvas::mapToolSet );
  mCanvas->setMapTool( &emitter );
  mCanvas->setMapTool( &zoom );
  QCOMPARE( mCanvas->mapTool(), &zoom );
  QTest::mouseClick( mCanvas->viewport(), Qt::RightButton, Qt::NoModifier, QPoint( 10, 10 ) );
  QCOMPARE( mCanvas->mapTool(), &emitter );
  // One signal for the emitter, one for the zoom tool and one for the return to the emitter.
  QCOMPARE( toolSet.count(), 3 );
  // The right click only switches the tool back; it does not zoom.
  QCOMPARE( mCanvas->extent(), SkrRectangle( 0, 0, 400, 300 ) );
}

void TestSkrMapTools::emitPoint()
{
  SkrMapToolEmitPoint tool( mCanvas.get() );
  mCanvas->setMapTool( &tool );
  QList<QPair<SkrPoint, Qt::MouseButton>> clicks;
  connect( &tool, &SkrMapToolEmitPoint::canvasClicked, this, [&clicks]( const SkrPoint & p, Qt::MouseButton b ) { clicks << qMakePair( p, b ); } );
  QTest::mouseClick( mCanvas->viewport(), Qt::RightButton, Qt::NoModifier, QPoint( 40, 30 ) );
  QCOMPARE( clicks.size(), 1 );
  // Pixel (40, 30) is 30 below the top edge at 300, hence y = 270.
  QCOMPARE( clicks.at( 0 ).first, SkrPoint( 40, 270 ) );
  QCOMPARE( clicks.at( 0 ).second, Qt::RightButton );
}

void TestSkrMapTools::actionFollowsActivation()
{
  QAction panAction( nullptr ), zoomAction( nullptr );
  panAction.setCheckable( true );
  zoomAction.setCheckable( true );
  // The tools are on the heap because this test has them deleted, one directly and one by the
  // canvas. The actions live on the stack and outlast both, since the canvas is reset before the
  // function ends.
  SkrMapToolPan *pan = new SkrMapToolPan( mCanvas.get() );
  SkrMapToolZoom *zoom = new SkrMapToolZoom( mCanvas.get(), false );
  pan->setAction( &panAction );
  zoom->setAction( &zoomAction );

  mCanvas->setMapTool( pan );
  QVERIFY( panAction.isChecked() );
  QCOMPARE( mCanvas->viewport()->cursor().shape(), Qt::BitmapCursor );
  mCanvas->setMapTool( zoom );
  QVERIFY( !panAction.isChecked() );
  QVERIFY( zoomAction.isChecked() );

  // a deleted tool leaves the canvas without a tool
  QSignalSpy toolSet( mCanvas.get(), &SkrMapCanvas::mapToolSet );
  delete zoom;
  QCOMPARE( mCanvas->mapTool(), static_cast<SkrMapTool *>( nullptr ) );
  QCOMPARE( toolSet.count(), 1 );
  QVERIFY( !zoomAction.isChecked() );
  // the canvas deletes the tools made on it
  QPointer<SkrMapToolPan> guard( pan );
  mCanvas.reset();
  QVERIFY( guard.isNull() );
}

void TestSkrMapTools::wheelZoomKeepsPointUnderMouse()
{
  // the default wheel action zooms to the mouse cursor by the default factor 2
  QSettings().remove( QStringLiteral( "/skerry/wheel_action" ) );
  // A canvas of its own, made after the stored wheel action is gone; init() built mCanvas before
  // that.
  SkrMapCanvas canvas;
  canvas.resize( 400, 300 );
  canvas.show();
  QVERIFY( QTest::qWaitForWindowExposed( &canvas ) );
  QCOMPARE( canvas.wheelAction(), SkrMapCanvas::WheelZoomToMouseCursor );
  QCOMPARE( canvas.wheelZoomFactor(), 2.0 );
  canvas.setExtent( SkrRectangle( 0, 0, 400, 300 ) );

  const QPoint pos( 100, 50 );
  const SkrPoint before = canvas.getCoordinateTransform()->toMapCoordinates( pos );
  // An angle delta of 120 is one notch of a standard wheel, and a positive value zooms in.
  QWheelEvent in( QPointF( pos ), QPointF( canvas.viewport()->mapToGlobal( pos ) ), QPoint(), QPoint( 0, 120 ),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false );
  QApplication::sendEvent( canvas.viewport(), &in );
  QCOMPARE( canvas.mapUnitsPerPixel(), 0.5 );
  const SkrPoint after = canvas.getCoordinateTransform()->toMapCoordinates( pos );
  // Pixel (100, 50) is the map point (100, 250) before and after. At 0.5 units per pixel the left
  // edge has to be 100 - 50 = 50 and the top edge 250 + 25 = 275. The small tolerance allows for
  // floating point rounding.
  QVERIFY( qAbs( after.x() - before.x() ) < 1e-9 && qAbs( after.y() - before.y() ) < 1e-9 );

  // half notches add up
  QWheelEvent half( QPointF( pos ), QPointF( canvas.viewport()->mapToGlobal( pos ) ), QPoint(), QPoint( 0, -60 ),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false );
  // The first half notch is held back and leaves the scale alone. The second completes -120, one
  // notch outwards, and takes it from 0.5 to 1.
  QApplication::sendEvent( canvas.viewport(), &half );
  QCOMPARE( canvas.mapUnitsPerPixel(), 0.5 );
  QApplication::sendEvent( canvas.viewport(), &half );
  QCOMPARE( canvas.mapUnitsPerPixel(), 1.0 );

  // nothing
  canvas.setWheelAction( SkrMapCanvas::WheelNothing );
  QApplication::sendEvent( canvas.viewport(), &in );
  QCOMPARE( canvas.mapUnitsPerPixel(), 1.0 );
  canvas.waitWhileRendering();
}

void TestSkrMapTools::coordinateConversions()
{
  SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "points" ), QStringLiteral( "memory" ), false );
  QVERIFY( layer->isValid() );
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
  ProbeTool tool( mCanvas.get() );

  // without reprojection layer and map coordinates are the same
  QCOMPARE( tool.layerPoint( layer, SkrPoint( 10, 50 ) ), SkrPoint( 10, 50 ) );

  mCanvas->mapRenderer()->setDestinationCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
  mCanvas->mapRenderer()->setProjectionsEnabled( true );
  const SkrPoint map = tool.mapPoint( layer, SkrPoint( 10, 0 ) );
  // Web Mercator uses a sphere of radius 6378137 m, so 10 degrees along the equator are 6378137 *
  // 10 * pi / 180 = 1113194.9079 m.
  QVERIFY( qAbs( map.x() - 1113194.9079 ) < 0.01 );
  QVERIFY( qAbs( map.y() ) < 1e-6 );
  const SkrPoint back = tool.layerPoint( layer, map );
  QVERIFY( qAbs( back.x() - 10 ) < 1e-9 );

  // a point that cannot be transformed raises the error
  QVERIFY_EXCEPTION_THROWN( tool.layerPoint( layer, SkrPoint( std::numeric_limits<double>::quiet_NaN(), 0 ) ), SkrCsException );
  // There is no latitude of 100 degrees, so this direction fails as well.
  QVERIFY_EXCEPTION_THROWN( tool.mapPoint( layer, SkrPoint( 0, 100 ) ), SkrCsException );

  // Back to the plain extent of init(): pixel() is checked in map units, where y = 270 lies 300 -
  // 270 = 30 pixels from the top.
  mCanvas->mapRenderer()->setProjectionsEnabled( false );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  QCOMPARE( tool.pixel( SkrPoint( 40, 270 ) ), QPoint( 40, 30 ) );
}

void TestSkrMapTools::throwingToolDoesNotBreakCanvas()
{
  // Declared before receiver and so destroyed after it: the lambda writes into this list by
  // reference and must not be called once the list is gone.
  QStringList messages;
  QObject receiver; // ends the connection with this function
  connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, &receiver, [&messages]( const QString & m ) { messages << m; } );
  ProbeTool tool( mCanvas.get() );
  tool.throwOnMove = true;
  mCanvas->setMapTool( &tool );
  QSignalSpy xy( mCanvas.get(), &SkrMapCanvas::xyCoordinates );
  // Every one of these moves makes the tool throw, so an error logged per event would show up as
  // three messages.
  for ( int i = 0; i < 3; ++i )
  {
    QMouseEvent move( QEvent::MouseMove, QPoint( 10 + i, 10 ), mCanvas->viewport()->mapToGlobal( QPoint( 10 + i, 10 ) ),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier );
    QApplication::sendEvent( mCanvas->viewport(), &move );
  }
  QCOMPARE( tool.moves, 3 );
  // the coordinates are still reported, the error logged once
  QCOMPARE( xy.count(), 3 );
  // The last move is at pixel (12, 10), the map point (12, 290).
  QCOMPARE( xy.last().at( 0 ).value<SkrPoint>(), SkrPoint( 12, 290 ) );
  QTRY_COMPARE( messages.filter( QStringLiteral( "point outside the projection" ) ).size(), 1 );
  // QTRY_COMPARE stops at the first match, so a second message could still be on its way. The
  // short wait gives it time to arrive before the count is checked again.
  QTest::qWait( 20 );
  QCOMPARE( messages.filter( QStringLiteral( "point outside the projection" ) ).size(), 1 );
}

void TestSkrMapTools::vertexMarkerFollowsExtent()
{
  // Not deleted here: the marker is an item of the canvas's scene and goes with it.
  SkrVertexMarker *marker = new SkrVertexMarker( mCanvas.get() );
  marker->setIconType( SkrVertexMarker::ICON_BOX );
  marker->setPenWidth( 2 );
  marker->setCenter( SkrPoint( 100, 200 ) );
  QCOMPARE( marker->pos(), QPointF( 100, 100 ) );
  QCOMPARE( marker->scene(), mCanvas->scene() );

  mCanvas->setExtent( SkrRectangle( 50, 50, 450, 350 ) );
  // The scale is still 1, so only the offset changes: 100 - 50 = 50 and 350 - 200 = 150.
  QCOMPARE( marker->pos(), QPointF( 50, 150 ) );
  // Item coordinates have their origin at the marker's centre, so the rectangle reaches 4.5 to
  // every side of it.
  QVERIFY( marker->boundingRect().contains( QRectF( -4.5, -4.5, 9, 9 ) ) );

  // drawn on the canvas
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  marker->setColor( Qt::blue );
  marker->setIconSize( 11 );
  QCoreApplication::processEvents();
  const QImage shown = mCanvas->viewport()->grab().toImage();
  // Pixel 95 is 5 left of the centre, on the edge of a box of size 11. The centre itself stays
  // white, as the box is not filled.
  QCOMPARE( QColor( shown.pixel( 95, 100 ) ), QColor( Qt::blue ) );
  QCOMPARE( QColor( shown.pixel( 100, 100 ) ), QColor( Qt::white ) );
  mCanvas->waitWhileRendering();
}

void TestSkrMapTools::snapToCurrentLayer_data()
{
  QTest::addColumn<QPoint>( "pixel" );
  // The snapping type travels as an int and is cast back in snapToCurrentLayer().
  QTest::addColumn<int>( "type" );
  QTest::addColumn<double>( "tolerance" );
  QTest::addColumn<int>( "count" );
  QTest::addColumn<QPointF>( "snapped" );
  QTest::addColumn<int>( "vertexNr" );

  // the line runs from pixel (100, 200) to (200, 200) to (200, 100)
  QTest::newRow( "vertex within the search radius" ) << QPoint( 196, 203 ) << int( SkrSnapper::SnapToVertex ) << -1.0 << 1 << QPointF( 200, 100 ) << 1;
  // 15 pixels from the vertex at (200, 200); the row above is 4 and 3 away, a distance of 5.
  QTest::newRow( "vertex out of reach" ) << QPoint( 185, 200 ) << int( SkrSnapper::SnapToVertex ) << -1.0 << 0 << QPointF() << 0;
  // Pixel (150, 204) is the map point (150, 96) and snaps straight up to (150, 100). A hit on a
  // segment reports -1 as its vertex number.
  QTest::newRow( "segment" ) << QPoint( 150, 204 ) << int( SkrSnapper::SnapToSegment ) << -1.0 << 1 << QPointF( 150, 100 ) << -1;
  QTest::newRow( "tolerance in layer units" ) << QPoint( 150, 220 ) << int( SkrSnapper::SnapToSegment ) << 25.0 << 1 << QPointF( 150, 100 ) << -1;
  // The point is 20 units from the line in this row and the one above, so 25 reaches it and 5 does
  // not. Where count is 0, the last two columns are not read.
  QTest::newRow( "tolerance too small" ) << QPoint( 150, 220 ) << int( SkrSnapper::SnapToSegment ) << 5.0 << 0 << QPointF() << 0;
}

void TestSkrMapTools::snapToCurrentLayer()
{
  QFETCH( QPoint, pixel );
  QFETCH( int, type );
  QFETCH( double, tolerance );
  QFETCH( int, count );
  QFETCH( QPointF, snapped );
  QFETCH( int, vertexNr );

  SkrMapCanvasSnapper snapper( mCanvas.get() );
  QList<SkrSnappingResult> results;
  // Has to come before lineLayer(), which sets the current layer.
  QCOMPARE( snapper.snapToCurrentLayer( pixel, results, static_cast<SkrSnapper::SnappingType>( type ), tolerance ), 2 ); // no current layer

  SkrVectorLayer *layer = lineLayer();
  QCOMPARE( snapper.snapToCurrentLayer( pixel, results, static_cast<SkrSnapper::SnappingType>( type ), tolerance ), 0 );
  QCOMPARE( results.size(), count );
  if ( count )
  {
    QCOMPARE( results.first().snappedVertex.toQPointF(), snapped );
    QCOMPARE( results.first().snappedVertexNr, vertexNr );
    QCOMPARE( results.first().layer, layer );
  }
  mCanvas->waitWhileRendering();
}

void TestSkrMapTools::snapToBackgroundLayers()
{
  SkrVectorLayer *layer = lineLayer();
  SkrMapCanvasSnapper snapper;
  QList<SkrSnappingResult> results;
  QCOMPARE( snapper.snapToBackgroundLayers( QPoint( 150, 202 ), results ), 5 ); // no canvas
  snapper.setMapCanvas( mCanvas.get() );

  // nothing in the project: the current layer with the default settings
  QSettings().setValue( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance" ), 2.0 );
  // Pixel (100, 200) lies exactly on the first vertex, so the hit does not depend on how far the
  // tolerance reaches.
  QCOMPARE( snapper.snapToBackgroundLayers( QPoint( 100, 200 ), results ), 0 );
  QCOMPARE( results.size(), 1 );
  QCOMPARE( results.first().snappedVertex, SkrPoint( 100, 100 ) );

  SkrProject *project = SkrProject::instance();
  // The five lists run in parallel: entry i of each describes the same layer, here the single line
  // layer.
  project->writeEntry( "Digitizing", "/LayerSnappingList", QStringList() << layer->id() );
  project->writeEntry( "Digitizing", "/LayerSnapToList", QStringList() << "to_segment" );
  project->writeEntry( "Digitizing", "/LayerSnappingToleranceList", QStringList() << "8.000000" );
  project->writeEntry( "Digitizing", "/LayerSnappingToleranceUnitList", QStringList() << "1" );
  project->writeEntry( "Digitizing", "/LayerSnappingEnabledList", QStringList() << "enabled" );
  // 5 pixels from the line and inside the tolerance of 8. The same list is passed to each call,
  // and the sizes checked hold because a call starts it afresh instead of adding to it.
  QCOMPARE( snapper.snapToBackgroundLayers( QPoint( 150, 205 ), results ), 0 );
  QCOMPARE( results.size(), 1 );
  QCOMPARE( results.first().snappedVertex, SkrPoint( 150, 100 ) );
  // The segment is reported by the vertices at its ends, here the first two of the line.
  QCOMPARE( results.first().beforeVertexNr, 0 );
  QCOMPARE( results.first().afterVertexNr, 1 );
  // excluded points are left out
  QCOMPARE( snapper.snapToBackgroundLayers( QPoint( 150, 205 ), results, QList<SkrPoint>() << SkrPoint( 150, 100 ) ), 0 );
  QCOMPARE( results.size(), 0 );
  // out of the 8 pixels
  QCOMPARE( snapper.snapToBackgroundLayers( QPoint( 150, 210 ), results ), 0 );
  QCOMPARE( results.size(), 0 );

  project->writeEntry( "Digitizing", "/LayerSnappingEnabledList", QStringList() << "disabled" );
  QCOMPARE( snapper.snapToBackgroundLayers( QPoint( 150, 205 ), results ), 0 );
  QCOMPARE( results.size(), 0 );

  // lists that do not match
  project->writeEntry( "Digitizing", "/LayerSnapToList", QStringList() << "to_segment" << "to_vertex" );
  // Two snapping types for one layer: the call reports an error code instead of pairing up what it
  // can.
  QCOMPARE( snapper.snapToBackgroundLayers( QPoint( 150, 205 ), results ), 1 );
  mCanvas->waitWhileRendering();
}

SKERRY_TEST_MAIN( TestSkrMapTools )
#include "testskrmaptools.moc"
