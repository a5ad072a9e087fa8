/*
 * Tests an index of feature bounding boxes by filling it with nine points on a regular grid and
 * comparing the ids it returns for rectangles and points with lists worked out by hand. Tests
 * build their own index from grid() and fill(), so none depends on what another left behind. The
 * id formula in at() mirrors the one in grid(), which lets expectations be written as grid
 * positions. Later tests go on to deletion, refused features and the sharing of one tree between
 * copied and assigned indexes.
 */
#include "skrtestutils.h"

#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrspatialindex.h"

#include <algorithm>
#include <limits>

// Lets the rectangle travel through QVariant, which QTest::addColumn and QFETCH need for a column
// of this type.
Q_DECLARE_METATYPE( SkrRectangle )

// R-tree of feature bounding boxes.
class TestSkrSpatialIndex : public QObject
{
    Q_OBJECT

  private:
    // ids beyond 32 bits
    static constexpr SkrFeatureId BASE = Q_INT64_C( 1 ) << 40;

    //! Point features on a 3 x 3 grid with spacing 10; id BASE + 3 * i + j for (10 i, 10 j).
    static QList<SkrFeature> grid()
    {
      QList<SkrFeature> features;
      for ( int i = 0; i < 3; ++i )
      {
        for ( int j = 0; j < 3; ++j )
        {
          SkrFeature f( BASE + 3 * i + j );
          f.setGeometry( SkrGeometry::fromPoint( SkrPoint( 10 * i, 10 * j ) ) );
          features << f;
        }
      }
      return features;
    }

    // Must stay in step with the ids given out in grid(): at( 2, 1 ) is BASE + 7, the feature at
    // (20, 10).
    static SkrFeatureId at( int i, int j ) { return BASE + 3 * i + j; }

    // Takes the list by value so that it can sort its own copy; used where the order of the hits
    // is no part of what is tested.
    static QList<SkrFeatureId> sorted( QList<SkrFeatureId> ids )
    {
      std::sort( ids.begin(), ids.end() );
      return ids;
    }

    // A failed QVERIFY returns from this helper only: the calling test still runs its next lines,
    // though it already counts as failed.
    static void fill( SkrSpatialIndex &index, QList<SkrFeature> &features )
    {
      for ( SkrFeature &f : features )
        QVERIFY( index.insertFeature( f ) );
    }

  private slots:
    void intersects_data()
    {
      QTest::addColumn<SkrRectangle>( "rect" );
      QTest::addColumn<QList<SkrFeatureId>>( "expected" );

      // Expected ids are written in ascending order, because intersects() sorts the index's answer
      // but not this column.
      QTest::newRow( "lower-left four" ) << SkrRectangle( -1, -1, 11, 11 ) << ( QList<SkrFeatureId>() << at( 0, 0 ) << at( 0, 1 ) << at( 1, 0 ) << at( 1, 1 ) );
      QTest::newRow( "one column" ) << SkrRectangle( 19, -5, 21, 25 ) << ( QList<SkrFeatureId>() << at( 2, 0 ) << at( 2, 1 ) << at( 2, 2 ) );
      QTest::newRow( "touching an edge" ) << SkrRectangle( 20, 20, 30, 30 ) << ( QList<SkrFeatureId>() << at( 2, 2 ) );
      QTest::newRow( "degenerate rectangle on a point" ) << SkrRectangle( 10, 10, 10, 10 ) << ( QList<SkrFeatureId>() << at( 1, 1 ) );
      QTest::newRow( "between points" ) << SkrRectangle( 1, 1, 9, 9 ) << QList<SkrFeatureId>();
      QTest::newRow( "far away" ) << SkrRectangle( 100, 100, 200, 200 ) << QList<SkrFeatureId>();
      QTest::newRow( "everything" ) << SkrRectangle( -1e9, -1e9, 1e9, 1e9 ) << sorted( { at( 0, 0 ), at( 0, 1 ), at( 0, 2 ), at( 1, 0 ), at( 1, 1 ), at( 1, 2 ), at( 2, 0 ), at( 2, 1 ), at( 2, 2 ) } );
      // Spans the same area as the first row, so the same four ids are expected whichever corner
      // comes first.
      QTest::newRow( "corners given the wrong way round" ) << SkrRectangle( 11, 11, -1, -1 ) << ( QList<SkrFeatureId>() << at( 0, 0 ) << at( 0, 1 ) << at( 1, 0 ) << at( 1, 1 ) );
      QTest::newRow( "not finite" ) << SkrRectangle( 0, 0, std::numeric_limits<double>::quiet_NaN(), 5 ) << QList<SkrFeatureId>();
    }

    void intersects()
    {
      QFETCH( SkrRectangle, rect );
      QFETCH( QList<SkrFeatureId>, expected );

      SkrSpatialIndex index;
      QList<SkrFeature> features = grid();
      fill( index, features );
      QCOMPARE( sorted( index.intersects( rect ) ), expected );
    }

    void nearestNeighbor()
    {
      SkrSpatialIndex index;
      QCOMPARE( index.nearestNeighbor( SkrPoint( 0, 0 ), 3 ), QList<SkrFeatureId>() ); // empty index

      QList<SkrFeature> features = grid();
      fill( index, features );

      // (2,1): distances sqrt(5), sqrt(65), sqrt(85), ... -> nearest first
      QCOMPARE( index.nearestNeighbor( SkrPoint( 2, 1 ), 3 ), ( QList<SkrFeatureId>() << at( 0, 0 ) << at( 1, 0 ) << at( 0, 1 ) ) );
      QCOMPARE( index.nearestNeighbor( SkrPoint( 21, 19 ), 1 ), QList<SkrFeatureId>() << at( 2, 2 ) );
      // four features at the same distance: all of them
      QCOMPARE( sorted( index.nearestNeighbor( SkrPoint( 5, 5 ), 1 ) ), ( QList<SkrFeatureId>() << at( 0, 0 ) << at( 0, 1 ) << at( 1, 0 ) << at( 1, 1 ) ) );
      QCOMPARE( index.nearestNeighbor( SkrPoint( 0, 0 ), 50 ).size(), 9 );
      QVERIFY( index.nearestNeighbor( SkrPoint( 0, 0 ), 0 ).isEmpty() );
      QVERIFY( index.nearestNeighbor( SkrPoint( 0, 0 ), -4 ).isEmpty() );
    }

    void insertAndDelete()
    {
      SkrSpatialIndex index;
      QList<SkrFeature> features = grid();
      fill( index, features );

      // a polygon's box counts, not its shape
      SkrFeature triangle( BASE + 100 );
      triangle.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((30 30, 40 30, 40 40, 30 30))" ) ) );
      QVERIFY( index.insertFeature( triangle ) );
      // The triangle fills the part of its box below the diagonal y = x. This rectangle, x 31 to
      // 32 and y 38 to 39, lies above it, so a hit can come from the box alone.
      QCOMPARE( index.intersects( SkrRectangle( 31, 38, 32, 39 ) ), QList<SkrFeatureId>() << BASE + 100 );

      // List position 4 is 3 * 1 + 1, the centre of the grid.
      SkrFeature &middle = features[4];
      QCOMPARE( middle.id(), at( 1, 1 ) );
      QVERIFY( index.deleteFeature( middle ) );
      QVERIFY( !index.deleteFeature( middle ) ); // gone already
      QCOMPARE( sorted( index.intersects( SkrRectangle( 5, 5, 15, 15 ) ) ), QList<SkrFeatureId>() );
      // With the centre gone, its four neighbours tie at distance 10, and a request for one
      // returns them all.
      QCOMPARE( sorted( index.nearestNeighbor( SkrPoint( 10, 10 ), 1 ) ), ( QList<SkrFeatureId>() << at( 0, 1 ) << at( 1, 0 ) << at( 1, 2 ) << at( 2, 1 ) ) );

      // a feature whose geometry moved since it was inserted is not found under its new box
      SkrFeature &corner = features[0];
      corner.setGeometry( SkrGeometry::fromPoint( SkrPoint( 50, 50 ) ) );
      QVERIFY( !index.deleteFeature( corner ) );
      QCOMPARE( index.intersects( SkrRectangle( -1, -1, 1, 1 ) ), QList<SkrFeatureId>() << at( 0, 0 ) );

      // features without a usable geometry are refused
      SkrFeature bare( BASE + 200 );
      QVERIFY( !index.insertFeature( bare ) );
      QVERIFY( !index.deleteFeature( bare ) );
      bare.setGeometry( new SkrGeometry() ); // null geometry
      QVERIFY( !index.insertFeature( bare ) );
      if ( SkrGeometry *empty = SkrGeometry::fromWkt( QStringLiteral( "GEOMETRYCOLLECTION EMPTY" ) ) )
      {
        bare.setGeometry( empty );
        QVERIFY( !index.insertFeature( bare ) );
      }
      // The refused features left nothing behind: near the origin there is still just the corner,
      // kept under its old box.
      QVERIFY( index.intersects( SkrRectangle( -1, -1, 1, 1 ) ).size() == 1 );
    }

    void copiesShareTheTree()
    {
      QList<SkrFeature> features = grid();
      // On the heap so that it can be destroyed before the two indexes that go on using its tree.
      SkrSpatialIndex *original = new SkrSpatialIndex;
      SkrSpatialIndex copy( *original );
      fill( *original, features ); // inserted through the original ...
      QCOMPARE( copy.intersects( SkrRectangle( -1e3, -1e3, 1e3, 1e3 ) ).size(), 9 ); // ... seen by the copy

      SkrSpatialIndex assigned;
      SkrFeature lone( 1 );
      lone.setGeometry( SkrGeometry::fromPoint( SkrPoint( 500, 500 ) ) );
      QVERIFY( assigned.insertFeature( lone ) );
      assigned = copy; // drops its own tree
      QVERIFY( assigned.intersects( SkrRectangle( 499, 499, 501, 501 ) ).isEmpty() );

      QVERIFY( copy.deleteFeature( features[0] ) );
      delete original; // the others keep the tree
      QCOMPARE( assigned.intersects( SkrRectangle( -1e3, -1e3, 1e3, 1e3 ) ).size(), 8 );
      SkrSpatialIndex &same = assigned;
      assigned = same; // self-assignment keeps the tree
      QCOMPARE( assigned.intersects( SkrRectangle( -1e3, -1e3, 1e3, 1e3 ) ).size(), 8 );
      // Feature (0, 0) was deleted through the copy, so (0, 10) and (10, 0) tie at distance 10 and
      // both come back for a count of 1.
      QCOMPARE( copy.nearestNeighbor( SkrPoint( 0, 0 ), 1 ).size(), 2 );
    }
};

SKERRY_TEST_MAIN( TestSkrSpatialIndex )
#include "testskrspatialindex.moc"
