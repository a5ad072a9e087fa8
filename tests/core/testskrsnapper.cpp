/*
 * Checks snapping on two levels: directly on a vector layer, and through a snapper that searches a
 * list of layers and merges their results. The tests build small memory layers from WKT, ask for a
 * point near known vertices and compare position, vertex numbers and feature ids. Points given in
 * pixels need a map-to-pixel transform or a living map renderer first, while map points work
 * without either. A layer search returns 0 on success, 1 when it cannot be done and 2 when no
 * feature is near; the snapper returns 0 with an empty list in that last case.
 */
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrsnapper.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QtTest/QtTest>

#include <algorithm>
#include <memory>

// The test owns its layers through this pointer, while snap settings and results merely refer to
// them.
typedef std::unique_ptr<SkrVectorLayer> LayerPtr;

// There are no data members: each test builds its own layers and snapper, so the tests do not
// depend on their order.
class TestSkrSnapper : public QObject
{
    Q_OBJECT

  private slots:
    void layerSnapWithContext_data();
    void layerSnapWithContext();
    void layerSnapPoint();
    void snappingSeesTheEditBuffer();
    void snapperModes_data();
    void snapperModes();
    void devicePointsAndPixelTolerance();
    void mapRendererSettings();
    void deletedLayerIsSkipped();
    void reprojectedLayer();

  private:
    static LayerPtr layer( const QString &uri, const QStringList &wkts );
    static SkrPoint nearestVertex( SkrVectorLayer *layer, SkrFeatureId fid, int vertex );
};

// Reads a vertex from the feature itself, independently of the snapping result it is compared
// with. A feature that cannot be fetched or has no geometry gives a default point.
SkrPoint TestSkrSnapper::nearestVertex( SkrVectorLayer *layer, SkrFeatureId fid, int vertex )
{
  SkrFeature f;
  if ( !layer->featureAtId( fid, f, true, false ) || !f.geometry() )
    return SkrPoint();
  return f.geometry()->vertexAt( vertex );
}

// Features get their ids in the order of the WKT list, starting at 1, and the tests rely on these
// numbers.
LayerPtr TestSkrSnapper::layer( const QString &uri, const QStringList &wkts )
{
  LayerPtr l( new SkrVectorLayer( uri, QStringLiteral( "snap" ), QStringLiteral( "memory" ), false ) );
  SkrFeatureList features;
  for ( const QString &wkt : wkts )
  {
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( wkt ) );
    features << f;
  }
  // Layers without geometry come with an empty list and skip this step.
  if ( l->isValid() && !features.isEmpty() )
    l->dataProvider()->addFeatures( features );
  // The features went in through the provider, past the layer, so its extent has to be computed
  // again.
  l->updateExtents();
  return l;
}

void TestSkrSnapper::layerSnapWithContext_data()
{
  QTest::addColumn<QPointF>( "point" );
  QTest::addColumn<double>( "tolerance" );
  QTest::addColumn<int>( "type" );
  // 0 means the search ran, 1 that it could not, 2 that no feature was in reach. The count is
  // separate because 0 can also come with no results.
  QTest::addColumn<int>( "code" );
  QTest::addColumn<int>( "count" );
  QTest::addColumn<QPointF>( "snapped" ); // of the nearest result
  QTest::addColumn<QList<int> >( "numbers" ); // snapped, before, after vertex of the nearest result
  QTest::addColumn<qlonglong>( "fid" );

  // feature 1: LINESTRING(0 0,10 0,10 10); feature 2: LINESTRING(20 20,30 20)
  QTest::newRow( "vertex" ) << QPointF( 9.9, 0.2 ) << 0.5 << int( SkrSnapper::SnapToVertex ) << 0 << 1
                            << QPointF( 10, 0 ) << ( QList<int>() << 1 << 0 << 2 ) << 1LL;
  // -1 stands for a vertex that does not exist: the first vertex has none before it.
  QTest::newRow( "first vertex" ) << QPointF( 20.1, 20 ) << 0.5 << int( SkrSnapper::SnapToVertex ) << 0 << 1
                                  << QPointF( 20, 20 ) << ( QList<int>() << 0 << -1 << 1 ) << 2LL;
  // The point is projected onto the line, from (5, 0.3) to (5, 0). No vertex was hit, so the
  // snapped number is -1 and the two others name the ends of the segment.
  QTest::newRow( "segment" ) << QPointF( 5, 0.3 ) << 0.5 << int( SkrSnapper::SnapToSegment ) << 0 << 1
                             << QPointF( 5, 0 ) << ( QList<int>() << -1 << 0 << 1 ) << 1LL;
  // The first segment is 0.1 away and the vertex (10, 0) about 0.22, so the segment comes first.
  // The second segment is also within reach at 0.2, yet the feature gives two results: one vertex
  // and one segment.
  QTest::newRow( "vertex and segment" ) << QPointF( 9.8, 0.1 ) << 0.5 << int( SkrSnapper::SnapToVertexAndSegment ) << 0 << 2
                                        << QPointF( 9.8, 0 ) << ( QList<int>() << -1 << 0 << 1 ) << 1LL;
  // The line passes 0.3 away, within the tolerance, but its vertices are about 5 away. That gives
  // code 0 without results, unlike the next row, where no feature is near at all.
  QTest::newRow( "vertex out of reach" ) << QPointF( 5, 0.3 ) << 0.5 << int( SkrSnapper::SnapToVertex ) << 0 << 0
                                         << QPointF() << QList<int>() << 0LL;
  QTest::newRow( "nothing near" ) << QPointF( 50, 50 ) << 1.0 << int( SkrSnapper::SnapToVertexAndSegment ) << 2 << 0
                                  << QPointF() << QList<int>() << 0LL;
  // The point lies exactly on a vertex, so the refusal is due to the tolerance alone.
  QTest::newRow( "negative tolerance" ) << QPointF( 10, 0 ) << -1.0 << int( SkrSnapper::SnapToVertex ) << 1 << 0
                                        << QPointF() << QList<int>() << 0LL;
  // Zero is a valid tolerance and accepts an exact hit. This is the last vertex, so the one after
  // it is -1.
  QTest::newRow( "zero tolerance on a vertex" ) << QPointF( 10, 10 ) << 0.0 << int( SkrSnapper::SnapToVertex ) << 0 << 1
                                                << QPointF( 10, 10 ) << ( QList<int>() << 2 << 1 << -1 ) << 1LL;
}

void TestSkrSnapper::layerSnapWithContext()
{
  QFETCH( QPointF, point );
  QFETCH( double, tolerance );
  QFETCH( int, type );
  QFETCH( int, code );
  QFETCH( int, count );
  QFETCH( QPointF, snapped );
  QFETCH( QList<int>, numbers );
  QFETCH( qlonglong, fid );

  LayerPtr l = layer( "LineString", QStringList() << "LINESTRING(0 0,10 0,10 10)" << "LINESTRING(20 20,30 20)" );
  // The map is sorted by its key, the distance, which makes first() the nearest result.
  QMultiMap<double, SkrSnappingResult> results;
  QCOMPARE( l->snapWithContext( SkrPoint( point ), tolerance, results, static_cast<SkrSnapper::SnappingType>( type ) ), code );
  QCOMPARE( results.size(), count );
  // Rows without results carry an empty number list, so the at() calls below must not be reached.
  if ( count == 0 )
    return;

  const SkrSnappingResult nearest = results.first();
  QCOMPARE( nearest.snappedVertex, SkrPoint( snapped ) );
  QCOMPARE( nearest.snappedVertexNr, numbers.at( 0 ) );
  QCOMPARE( nearest.beforeVertexNr, numbers.at( 1 ) );
  QCOMPARE( nearest.afterVertexNr, numbers.at( 2 ) );
  QCOMPARE( nearest.snappedAtGeometry, SkrFeatureId( fid ) );
  QVERIFY( nearest.layer == l.get() );
  // Skipped for a first vertex, where the number is -1 and there is no earlier vertex to compare.
  if ( nearest.beforeVertexNr >= 0 )
    QCOMPARE( nearest.beforeVertex, l->dataProvider() ? nearestVertex( l.get(), nearest.snappedAtGeometry, nearest.beforeVertexNr ) : SkrPoint() );
  // The key is the plain distance, not its square: about 0.2236 for the point (9.9, 0.2) and the
  // vertex (10, 0).
  QVERIFY( qAbs( results.firstKey() - std::sqrt( SkrPoint( point ).sqrDist( nearest.snappedVertex ) ) ) < 1e-12 );
}

void TestSkrSnapper::layerSnapPoint()
{
  LayerPtr l = layer( "Point", QStringList() << "POINT(1 1)" << "POINT(1.2 1)" );
  // Both points are within 0.5, at about 0.15 and 0.05, so the nearer one has to win. snapPoint()
  // writes the result into p.
  SkrPoint p( 1.15, 1.01 );
  QVERIFY( l->snapPoint( p, 0.5 ) );
  QCOMPARE( p, SkrPoint( 1.2, 1 ) );
  // Without a hit the point keeps its coordinates, so callers can go on using it.
  SkrPoint far( 5, 5 );
  QVERIFY( !l->snapPoint( far, 0.5 ) );
  QCOMPARE( far, SkrPoint( 5, 5 ) );

  LayerPtr noGeometry = layer( "None?field=a:integer", QStringList() );
  QMultiMap<double, SkrSnappingResult> results;
  QCOMPARE( noGeometry->snapWithContext( SkrPoint( 0, 0 ), 1, results, SkrSnapper::SnapToVertex ), 1 );
}

// Snapping has to follow uncommitted edits: a moved geometry, an added feature and a deleted one.
void TestSkrSnapper::snappingSeesTheEditBuffer()
{
  LayerPtr l = layer( "Point", QStringList() << "POINT(1 1)" );
  QVERIFY( l->startEditing() );
  // The test keeps ownership of this geometry, hence the smart pointer and get().
  std::unique_ptr<SkrGeometry> moved( SkrGeometry::fromWkt( "POINT(5 5)" ) );
  QVERIFY( l->changeGeometry( 1, moved.get() ) );
  SkrFeature added;
  added.setGeometry( SkrGeometry::fromWkt( "POINT(1.1 1)" ) );
  QVERIFY( l->addFeature( added ) );

  QMultiMap<double, SkrSnappingResult> results;
  // Feature 1 was stored at exactly this place. If the stored geometry were used, it would be
  // found at distance 0, before the new point at 0.1.
  QCOMPARE( l->snapWithContext( SkrPoint( 1, 1 ), 0.5, results, SkrSnapper::SnapToVertex ), 0 );
  QCOMPARE( results.size(), 1 );
  QCOMPARE( results.first().snappedAtGeometry, added.id() );
  // Emptied before each further search, so that first() cannot be a hit from the previous one.
  results.clear();
  QCOMPARE( l->snapWithContext( SkrPoint( 5.1, 5 ), 0.5, results, SkrSnapper::SnapToVertex ), 0 );
  QCOMPARE( results.first().snappedAtGeometry, SkrFeatureId( 1 ) );
  QVERIFY( l->deleteFeature( 1 ) );
  results.clear();
  // The new point at (1.1, 1) is far away, so with feature 1 deleted nothing is left in reach.
  QCOMPARE( l->snapWithContext( SkrPoint( 5.1, 5 ), 0.5, results, SkrSnapper::SnapToVertex ), 2 );
}

void TestSkrSnapper::snapperModes_data()
{
  QTest::addColumn<int>( "mode" );
  QTest::addColumn<bool>( "excludeShared" );
  QTest::addColumn<QStringList>( "expected" ); // layer names, nearest first

  QTest::newRow( "one result" ) << int( SkrSnapper::SnapWithOneResult ) << false << ( QStringList() << "shared" );
  QTest::newRow( "same position" ) << int( SkrSnapper::SnapWithResultsForSamePosition ) << false << ( QStringList() << "shared" << "shared" );
  QTest::newRow( "within tolerances" ) << int( SkrSnapper::SnapWithResultsWithinTolerances ) << false << ( QStringList() << "shared" << "shared" << "near" );
  // Excluding (10, 0) removes the hits of both lines, so the farther point becomes the nearest
  // result.
  QTest::newRow( "shared vertex excluded" ) << int( SkrSnapper::SnapWithResultsForSamePosition ) << true << ( QStringList() << "near" );
}

void TestSkrSnapper::snapperModes()
{
  QFETCH( int, mode );
  QFETCH( bool, excludeShared );
  QFETCH( QStringList, expected );

  // two lines meet at (10 0); a point lies a little further away
  LayerPtr a = layer( "LineString", QStringList() << "LINESTRING(0 0,10 0)" );
  LayerPtr b = layer( "LineString", QStringList() << "LINESTRING(10 0,10 10)" );
  LayerPtr c = layer( "Point", QStringList() << "POINT(10.3 0)" );
  // Both lines hit the same vertex at the same distance, and the equal names keep the test
  // independent of which of them is listed first.
  a->setLayerName( "shared" );
  b->setLayerName( "shared" );
  c->setLayerName( "near" );

  SkrSnapper snapper( nullptr );
  QVERIFY( !snapper.mapRenderer() );
  QList<SkrSnapper::SnapLayer> layers;
  for ( SkrVectorLayer *l : { a.get(), b.get(), c.get() } )
  {
    SkrSnapper::SnapLayer snapLayer;
    snapLayer.mLayer = l;
    snapLayer.mTolerance = 0.5;
    snapLayer.mSnapTo = SkrSnapper::SnapToVertex;
    layers << snapLayer;
  }
  snapper.setSnapLayers( layers );
  snapper.setSnapMode( static_cast<SkrSnapper::SnappingMode>( mode ) );

  QList<SkrSnappingResult> results;
  const QList<SkrPoint> exclude = excludeShared ? QList<SkrPoint>() << SkrPoint( 10, 0 ) : QList<SkrPoint>();
  // The shared vertex is about 0.11 away and the single point about 0.21. All three layers are
  // within 0.5, so the mode and the exclusion decide what is returned.
  QCOMPARE( snapper.snapMapPoint( SkrPoint( 10.1, 0.05 ), results, exclude ), 0 );
  QStringList names;
  // Lower case makes the comparison independent of any capital letters in the layer name.
  for ( const SkrSnappingResult &r : qAsConst( results ) )
    names << r.layer->name().toLower();
  QCOMPARE( names, expected );
  if ( !results.isEmpty() && !excludeShared )
    QCOMPARE( results.first().snappedVertex, SkrPoint( 10, 0 ) );
}

void TestSkrSnapper::devicePointsAndPixelTolerance()
{
  LayerPtr l = layer( "Point", QStringList() << "POINT(10 20)" );
  SkrSnapper snapper( nullptr );
  SkrSnapper::SnapLayer snapLayer;
  snapLayer.mLayer = l.get();
  snapLayer.mTolerance = 3; // pixels
  // Makes the tolerance count in pixels: at 0.1 map units per pixel, 3 pixels reach 0.3 map units.
  snapLayer.mUnitType = 1;
  snapper.setSnapLayers( QList<SkrSnapper::SnapLayer>() << snapLayer );

  QList<SkrSnappingResult> results;
  QCOMPARE( snapper.snapPoint( QPoint( 0, 0 ), results ), 1 ); // no map-to-pixel transform yet

  // 0.1 map units per pixel; pixel (0, 0) is map (0, 30)
  snapper.setMapToPixel( SkrMapToPixel( 0.1, 30, 0, 0 ) );
  // x is 102 * 0.1 = 10.2 and y is 30 - 100 * 0.1 = 20, because pixel rows run downwards.
  QCOMPARE( snapper.snapPoint( QPoint( 102, 100 ), results ), 0 ); // map (10.2, 20): 2 pixels away
  QCOMPARE( results.size(), 1 );
  QCOMPARE( results.first().snappedVertex, SkrPoint( 10, 20 ) );
  // The call succeeds without a hit, and the result of the call before it must be gone from the
  // list.
  QCOMPARE( snapper.snapPoint( QPoint( 105, 100 ), results ), 0 ); // 5 pixels away
  QVERIFY( results.isEmpty() );

  // a layer that is gone from the list is not snapped to
  snapper.setSnapLayers( QList<SkrSnapper::SnapLayer>() << SkrSnapper::SnapLayer() );
  // This pixel is exactly the point (10, 20), so a hit would mean that the old layer list was
  // still in use.
  QCOMPARE( snapper.snapPoint( QPoint( 100, 100 ), results ), 0 );
  QVERIFY( results.isEmpty() );
}

void TestSkrSnapper::mapRendererSettings()
{
  LayerPtr l = layer( "Point", QStringList() << "POINT(5 5)" );
  std::unique_ptr<SkrMapRenderer> renderer( new SkrMapRenderer() );
  // 100 pixels across an extent of 10 map units give the 0.1 units per pixel checked below.
  renderer->setOutputSize( QSize( 100, 100 ), 96 );
  QVERIFY( renderer->setExtent( SkrRectangle( 0, 0, 10, 10 ) ) );
  QCOMPARE( renderer->mapUnitsPerPixel(), 0.1 );

  SkrSnapper snapper( renderer.get() );
  QVERIFY( snapper.mapRenderer() == renderer.get() );
  SkrSnapper::SnapLayer snapLayer;
  snapLayer.mLayer = l.get();
  snapLayer.mTolerance = 3;
  snapLayer.mUnitType = 1;
  snapper.setSnapLayers( QList<SkrSnapper::SnapLayer>() << snapLayer );

  QList<SkrSnappingResult> results;
  QCOMPARE( snapper.snapPoint( QPoint( 51, 50 ), results ), 0 ); // map (5.1, 5)
  QCOMPARE( results.size(), 1 );
  QCOMPARE( results.first().snappedVertex, SkrPoint( 5, 5 ) );

  // the renderer's view decides: zoomed out, 3 pixels reach further
  QVERIFY( renderer->setExtent( SkrRectangle( 0, 0, 100, 100 ) ) );
  // The scale is now 1 map unit per pixel, so 3 pixels reach 3 units. The snapper is not told of
  // the change and has to ask the renderer for each search.
  QCOMPARE( snapper.snapPoint( QPoint( 7, 95 ), results ), 0 ); // map (7, 5): 2 pixels away
  QCOMPARE( results.size(), 1 );

  // a deleted renderer is not used any more
  renderer.reset();
  // The snapper does not own the renderer but notices its deletion. The same pixel that gave a hit
  // earlier then returns 1.
  QVERIFY( !snapper.mapRenderer() );
  QCOMPARE( snapper.snapPoint( QPoint( 51, 50 ), results ), 1 );
}

void TestSkrSnapper::deletedLayerIsSkipped()
{
  // Released from the smart pointer because the test deletes this layer itself halfway through.
  SkrVectorLayer *gone = layer( "Point", QStringList() << "POINT(0 0)" ).release();
  LayerPtr kept = layer( "Point", QStringList() << "POINT(0.1 0)" );
  SkrSnapper snapper( nullptr );
  SkrSnapper::SnapLayer first;
  first.mLayer = gone;
  first.mTolerance = 1;
  SkrSnapper::SnapLayer second = first;
  second.mLayer = kept.get();
  snapper.setSnapLayers( QList<SkrSnapper::SnapLayer>() << first << second );
  // This mode returns the hits of both layers, at distances 0 and 0.1, so the effect of the
  // deletion shows in the count.
  snapper.setSnapMode( SkrSnapper::SnapWithResultsWithinTolerances );

  QList<SkrSnappingResult> results;
  QCOMPARE( snapper.snapMapPoint( SkrPoint( 0, 0 ), results ), 0 );
  QCOMPARE( results.size(), 2 );
  // A copy from before the deletion, needed because the next search refills results.
  const QList<SkrSnappingResult> before = results;
  delete gone;
  // results and settings kept from before read the deleted layer as null
  QVERIFY( !first.mLayer );
  QCOMPARE( std::count_if( before.cbegin(), before.cend(), []( const SkrSnappingResult & r ) { return !r.layer; } ), 1 );
  QCOMPARE( snapper.snapMapPoint( SkrPoint( 0, 0 ), results ), 0 );
  QCOMPARE( results.size(), 1 );
  QVERIFY( results.first().layer == kept.get() );
}

void TestSkrSnapper::reprojectedLayer()
{
  LayerPtr l = layer( "Point?crs=epsg:4326", QStringList() << "POINT(10 50)" );
  QVERIFY( l->crs().isValid() );
  SkrCoordinateReferenceSystem mercator;
  QVERIFY( mercator.createFromOgcWmsCrs( "EPSG:3857" ) );
  SkrCoordinateTransform transform( l->crs(), mercator );
  // The expected position in map coordinates, computed with the same pair of reference systems.
  const SkrPoint vertex = transform.transform( SkrPoint( 10, 50 ) );

  SkrSnapper snapper( nullptr );
  snapper.setDestinationCrs( mercator, true );
  SkrSnapper::SnapLayer snapLayer;
  snapLayer.mLayer = l.get();
  snapLayer.mTolerance = 100; // metres of the map
  snapper.setSnapLayers( QList<SkrSnapper::SnapLayer>() << snapLayer );

  QList<SkrSnappingResult> results;
  // The offset of (60, -30) is about 67 metres, within the 100 allowed. The 500 metres used
  // further down are not.
  QCOMPARE( snapper.snapMapPoint( SkrPoint( vertex.x() + 60, vertex.y() - 30 ), results ), 0 );
  QCOMPARE( results.size(), 1 );
  // The result is given in map coordinates, not in the degrees of the layer; the small tolerance
  // allows for rounding in the transform.
  QVERIFY( std::sqrt( results.first().snappedVertex.sqrDist( vertex ) ) < 1e-6 );
  QCOMPARE( snapper.snapMapPoint( SkrPoint( vertex.x() + 500, vertex.y() ), results ), 0 );
  QVERIFY( results.isEmpty() );

  // without on-the-fly projection map and layer coordinates are the same
  snapper.setDestinationCrs( mercator, false );
  // With projection off the point is read as degrees, like the layer's own coordinates, and the
  // vertex comes back untransformed.
  QCOMPARE( snapper.snapMapPoint( SkrPoint( 10.0001, 50 ), results ), 0 );
  QCOMPARE( results.size(), 1 );
  QCOMPARE( results.first().snappedVertex, SkrPoint( 10, 50 ) );
}

SKERRY_TEST_MAIN( TestSkrSnapper )
#include "testskrsnapper.moc"
