/*
 * Tests the rubber band drawn over the map canvas: the numbering and moving of its points, its
 * parts, conversion from and to geometries, and the pixels it paints. A fresh canvas is built for
 * each test and destroyed after it. Many checks rest on the trailing point that a part keeps
 * behind the added ones: the first addPoint() of a part stores two points, each later one adds one
 * more, and movePoint() without an index moves the trailing one. Vertex counts are therefore one
 * above the number of added points for each part.
 */
#include "skrcoordinatereferencesystem.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrrubberband.h"
#include "skrtestutils.h"
#include "skrvectorlayer.h"

#include <QtTest/QtTest>

#include <memory>

// Qt Test calls init() before and cleanup() after each test function, and for data-driven ones
// around each row, so no canvas or registered layer carries over.
class TestSkrRubberBand : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void vertexNumbering();
    void followingTheMouse();
    void parts();
    void asGeometry_data();
    void asGeometry();
    void translationOffset();
    void setToGeometryReprojects_data();
    void setToGeometryReprojects();
    void drawnOnCanvas();

  private:
    std::unique_ptr<SkrMapCanvas> mCanvas;
};

void TestSkrRubberBand::init()
{
  mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
  mCanvas->resize( 400, 300 );
  mCanvas->show();
  QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
  // With the extent as large as the widget, one map unit is one pixel, and map coordinates turn
  // into pixel positions by flipping y: row = 300 - y.
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
}

void TestSkrRubberBand::cleanup()
{
  mCanvas.reset();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
}

void TestSkrRubberBand::vertexNumbering()
{
  SkrRubberBand band( mCanvas.get(), false );
  QCOMPARE( band.numberOfVertices(), 0 );
  QVERIFY( !band.getPoint( 0, 0 ) );

  const QList<SkrPoint> points { SkrPoint( 1, 1 ), SkrPoint( 2, 2 ), SkrPoint( 3, 3 ), SkrPoint( 4, 4 ) };
  for ( const SkrPoint &p : points )
    band.addPoint( p, false );

  // points k are numbered in the order they were added, plus the trailing point
  QCOMPARE( band.numberOfVertices(), points.size() + 1 );
  for ( int k = 0; k < points.size(); ++k )
    QCOMPARE( *band.getPoint( 0, k ), points.at( k ) );
  // Indices 0 to 3 are the added points and 4 is the trailing one, which repeats the last point
  // until it is moved. Index 5 is past the end and gives null.
  QCOMPARE( *band.getPoint( 0, points.size() ), points.last() );
  QVERIFY( !band.getPoint( 0, points.size() + 1 ) );
  QVERIFY( !band.getPoint( 0, -1 ) );
  QVERIFY( !band.getPoint( 1, 0 ) );

  // movePoint with an index moves that point only
  band.movePoint( 1, SkrPoint( 20, 20 ) );
  QCOMPARE( *band.getPoint( 0, 0 ), points.at( 0 ) );
  QCOMPARE( *band.getPoint( 0, 1 ), SkrPoint( 20, 20 ) );
  QCOMPARE( *band.getPoint( 0, 2 ), points.at( 2 ) );
  band.movePoint( 17, SkrPoint( 9, 9 ) ); // no such point: nothing
  band.movePoint( 0, SkrPoint( 9, 9 ), 3 ); // no such part: nothing
  QCOMPARE( band.numberOfVertices(), points.size() + 1 );
}

void TestSkrRubberBand::followingTheMouse()
{
  // digitizing: click, move, click, move, undo
  SkrRubberBand band( mCanvas.get(), true );
  band.addPoint( SkrPoint( 0, 0 ) );
  QCOMPARE( band.numberOfVertices(), 2 ); // the clicked point and the trailing one
  band.movePoint( SkrPoint( 5, 5 ) );
  QCOMPARE( *band.getPoint( 0, 0 ), SkrPoint( 0, 0 ) );
  QCOMPARE( *band.getPoint( 0, 1 ), SkrPoint( 5, 5 ) );

  // This click overwrites the trailing point, which stood at (5, 5), and appends a new one: the
  // count goes from 2 to 3 and index 1 reads (10, 0).
  band.addPoint( SkrPoint( 10, 0 ) );
  band.movePoint( SkrPoint( 12, 7 ) );
  QCOMPARE( band.numberOfVertices(), 3 );
  QCOMPARE( *band.getPoint( 0, 1 ), SkrPoint( 10, 0 ) );
  QCOMPARE( *band.getPoint( 0, 2 ), SkrPoint( 12, 7 ) );

  band.removeLastPoint();
  QCOMPARE( band.numberOfVertices(), 2 );
  // the last remaining point now follows the mouse
  band.movePoint( SkrPoint( 3, 3 ) );
  QCOMPARE( *band.getPoint( 0, 1 ), SkrPoint( 3, 3 ) );

  // Empties and hides the band and turns it from a polygon into a line. Removing and moving must
  // then do nothing, as there is no point to act on.
  band.reset( false );
  QCOMPARE( band.numberOfVertices(), 0 );
  QVERIFY( !band.isPolygon() );
  QVERIFY( !band.isVisible() );
  band.removeLastPoint(); // nothing to remove
  band.movePoint( SkrPoint( 1, 1 ) );
  QCOMPARE( band.numberOfVertices(), 0 );
}

void TestSkrRubberBand::parts()
{
  SkrRubberBand band( mCanvas.get(), false );
  band.addPoint( SkrPoint( 0, 0 ) );
  band.addPoint( SkrPoint( 1, 0 ) );
  band.addPoint( SkrPoint( 5, 5 ), true, 1 );
  band.addPoint( SkrPoint( 6, 5 ), true, 1 );
  band.addPoint( SkrPoint( 9, 9 ), true, 5 ); // parts are made one after the other: refused
  QCOMPARE( band.size(), 2 );
  // Two parts with two added points and a trailing one each: 2 * 3 = 6. Removing from part 1 then
  // leaves 3 + 2 = 5, with part 0 untouched.
  QCOMPARE( band.numberOfVertices(), 6 );
  QCOMPARE( *band.getPoint( 1, 0 ), SkrPoint( 5, 5 ) );
  QCOMPARE( *band.getPoint( 1, 1 ), SkrPoint( 6, 5 ) );
  band.removeLastPoint( 1 );
  QCOMPARE( band.numberOfVertices(), 5 );
  QCOMPARE( *band.getPoint( 0, 1 ), SkrPoint( 1, 0 ) );
}

void TestSkrRubberBand::asGeometry_data()
{
  QTest::addColumn<bool>( "polygon" );
  QTest::addColumn<QList<QPointF>>( "points" );
  QTest::addColumn<QString>( "wkt" );

  // The expected text counts the trailing point too, hence 10 10 twice; for the polygon the first
  // point comes again to close the ring.
  QTest::newRow( "line" ) << false << QList<QPointF> { { 0, 0 }, { 10, 0 }, { 10, 10 } } << "LINESTRING(0 0,10 0,10 10,10 10)";
  QTest::newRow( "polygon closed" ) << true << QList<QPointF> { { 0, 0 }, { 10, 0 }, { 10, 10 } } << "POLYGON((0 0,10 0,10 10,10 10,0 0))";
  QTest::newRow( "one point" ) << false << QList<QPointF> { { 3, 4 } } << "POINT(3 4)";
  QTest::newRow( "empty" ) << false << QList<QPointF>() << "";
}

void TestSkrRubberBand::asGeometry()
{
  QFETCH( bool, polygon );
  QFETCH( QList<QPointF>, points );
  QFETCH( QString, wkt );

  SkrRubberBand band( mCanvas.get(), polygon );
  for ( const QPointF &p : points )
    band.addPoint( SkrPoint( p ) );
  std::unique_ptr<SkrGeometry> g( band.asGeometry() );
  // The row without points expects null, and has to leave before g is dereferenced below.
  if ( wkt.isEmpty() )
  {
    QVERIFY( !g );
    return;
  }
  QVERIFY( g );
  std::unique_ptr<SkrGeometry> expected( SkrGeometry::fromWkt( wkt ) );
  QVERIFY2( g->isGeosEqual( *expected ), qPrintable( g->exportToWkt() ) );
}

void TestSkrRubberBand::translationOffset()
{
  SkrRubberBand band( mCanvas.get(), false );
  band.addPoint( SkrPoint( 100, 100 ) );
  band.addPoint( SkrPoint( 200, 100 ) );
  const QPointF before = band.pos();
  band.setTranslationOffset( 10, -20 );
  // the points stay, the band moves
  QCOMPARE( *band.getPoint( 0, 0 ), SkrPoint( 100, 100 ) );
  // Offsets are in map units with y upwards, item positions in pixels with y downwards: -20 on the
  // map is +20 on the screen. asGeometry() includes the offset, so (100, 100) comes out as (110,
  // 80).
  QCOMPARE( band.pos(), before + QPointF( 10, 20 ) );
  std::unique_ptr<SkrGeometry> g( band.asGeometry() );
  QCOMPARE( g->asPolyline().first(), SkrPoint( 110, 80 ) );
}

void TestSkrRubberBand::setToGeometryReprojects_data()
{
  QTest::addColumn<bool>( "projections" );
  QTest::addColumn<bool>( "withLayer" );
  QTest::addColumn<QPointF>( "second" );

  // The vertex (10 10) in degrees becomes Web Mercator metres: x is 6378137 * 10 * pi / 180 =
  // 1113194.9079. y is larger because the projection stretches with latitude.
  QTest::newRow( "reprojected" ) << true << true << QPointF( 1113194.9079, 1118889.9748 );
  QTest::newRow( "projections off" ) << false << true << QPointF( 10, 10 );
  QTest::newRow( "no layer: map coordinates" ) << true << false << QPointF( 10, 10 );
}

void TestSkrRubberBand::setToGeometryReprojects()
{
  QFETCH( bool, projections );
  QFETCH( bool, withLayer );
  QFETCH( QPointF, second );

  SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "LineString?crs=epsg:4326" ), QStringLiteral( "lines" ), QStringLiteral( "memory" ), false );
  QVERIFY( layer->isValid() );
  // The test does not delete the layer itself: it stays registered until cleanup() removes all
  // layers.
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
  mCanvas->mapRenderer()->setDestinationCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
  mCanvas->mapRenderer()->setProjectionsEnabled( projections );

  SkrRubberBand band( mCanvas.get(), false );
  std::unique_ptr<SkrGeometry> line( SkrGeometry::fromWkt( QStringLiteral( "LINESTRING(0 0, 10 10, 20 0)" ) ) );
  band.setToGeometry( line.get(), withLayer ? layer : nullptr );
  QVERIFY( !band.isPolygon() );
  QCOMPARE( band.size(), 1 );
  QCOMPARE( band.numberOfVertices(), 4 );
  const SkrPoint *p = band.getPoint( 0, 1 );
  QVERIFY( p );
  QVERIFY2( qAbs( p->x() - second.x() ) < 0.01 && qAbs( p->y() - second.y() ) < 0.01, qPrintable( p->toString() ) );

  // a multi-polygon gives one part per polygon (their exterior rings)
  std::unique_ptr<SkrGeometry> multi( SkrGeometry::fromWkt( QStringLiteral( "MULTIPOLYGON(((0 0,1 0,1 1,0 0),(0.1 0.1,0.2 0.1,0.2 0.2,0.1 0.1)),((5 5,6 5,6 6,5 5)))" ) ) );
  // The new geometry replaces the line, so the size is 2 and not 3; the hole of the first polygon
  // makes no part.
  band.setToGeometry( multi.get(), withLayer ? layer : nullptr );
  QVERIFY( band.isPolygon() );
  QCOMPARE( band.size(), 2 );

  // a geometry that cannot be transformed leaves the band as it was
  if ( projections && withLayer )
  {
    // The first vertex can be projected but latitude 100 cannot, so a line that is only partly
    // transformable must be refused as a whole.
    std::unique_ptr<SkrGeometry> bad( SkrGeometry::fromWkt( QStringLiteral( "LINESTRING(0 0, 0 100)" ) ) );
    QVERIFY( !band.addGeometry( bad.get(), layer ) );
    QCOMPARE( band.size(), 2 );
  }
}

void TestSkrRubberBand::drawnOnCanvas()
{
  SkrRubberBand *band = new SkrRubberBand( mCanvas.get(), false );
  band->setColor( Qt::red );
  band->setWidth( 3 );
  // a horizontal line has no height: it must still be drawn whole
  band->addPoint( SkrPoint( 50, 150 ) );
  band->addPoint( SkrPoint( 350, 150 ) );
  QCoreApplication::processEvents();
  QImage shown = mCanvas->viewport()->grab().toImage();
  // Map y 150 is row 300 - 150 = 150. Both red samples lie 10 pixels inside the line's ends at 50
  // and 350.
  QCOMPARE( QColor( shown.pixel( 60, 150 ) ), QColor( Qt::red ) );
  QCOMPARE( QColor( shown.pixel( 340, 150 ) ), QColor( Qt::red ) );
  QCOMPARE( QColor( shown.pixel( 200, 100 ) ), QColor( Qt::white ) );

  // the band follows the view
  mCanvas->setExtent( SkrRectangle( 0, 50, 400, 350 ) );
  QCoreApplication::processEvents();
  shown = mCanvas->viewport()->grab().toImage();
  // The view now spans y 50 to 350, so the line is on row 350 - 150 = 200 and its old row is blank
  // again.
  QCOMPARE( QColor( shown.pixel( 200, 200 ) ), QColor( Qt::red ) );
  QCOMPARE( QColor( shown.pixel( 200, 150 ) ), QColor( Qt::white ) );
  delete band;
  // Lets any rendering still under way end before cleanup() destroys the canvas.
  mCanvas->waitWhileRendering();
}

SKERRY_TEST_MAIN( TestSkrRubberBand )
#include "testskrrubberband.moc"
