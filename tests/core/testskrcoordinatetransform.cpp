/*
 * Checks coordinate transforms between reference systems against fixed expected numbers, in both
 * directions and for single points, arrays, polygons and rectangles. A slot with a _data partner
 * runs once per row of the table that partner fills, and crs() turns text definitions into the
 * systems the transforms join. Geographic coordinates go in as x = longitude and y = latitude, in
 * degrees. Three outcomes are kept apart: a working operation, a short circuit that hands back its
 * input, and a failure that throws SkrCsException.
 */
#include "skrtestutils.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skerry.h"

#include <QDomDocument>
#include <QSignalSpy>
#include <QtConcurrent>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

// Expected values come from PROJ's cs2cs (PROJ 9.1.1), e.g.
//   echo "48.8566 2.3522" | cs2cs -d 6 EPSG:4326 EPSG:3857
class TestSkrCoordinateTransform : public QObject
{
    Q_OBJECT

  private:
    // The result of createFromUserInput() is dropped, so a definition that cannot be read gives an
    // invalid CRS. A transform built with one is short-circuited, which points() rejects before it
    // compares numbers.
    static SkrCoordinateReferenceSystem crs( const QString &definition )
    {
      SkrCoordinateReferenceSystem c;
      c.createFromUserInput( definition );
      return c;
    }

  private slots:
    // The x column is longitude, although cs2cs takes latitude first for EPSG:4326; swap the pair
    // when adding a row from its output. Tolerances are in units of the destination: 1e-5 metres
    // for projected rows, 1e-8 degrees for the NAD27 rows.
    void points_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "dest" );
      QTest::addColumn<double>( "x" );
      QTest::addColumn<double>( "y" );
      QTest::addColumn<double>( "expectedX" );
      QTest::addColumn<double>( "expectedY" );
      QTest::addColumn<double>( "tolerance" );

      QTest::newRow( "3857 Paris" ) << "EPSG:4326" << "EPSG:3857" << 2.3522 << 48.8566 << 261845.706244 << 6250564.349543 << 1e-5;
      QTest::newRow( "3857 New York" ) << "EPSG:4326" << "EPSG:3857" << -74.006 << 40.7128 << -8238310.235647 << 4970071.579142 << 1e-5;
      QTest::newRow( "3857 Sydney" ) << "EPSG:4326" << "EPSG:3857" << 151.2093 << -33.8688 << 16832542.279207 << -4011198.647308 << 1e-5;
      QTest::newRow( "3857 origin" ) << "EPSG:4326" << "EPSG:3857" << 0.0 << 0.0 << 0.0 << 0.0 << 1e-6;
      // Paris lies about 12.6 degrees west of the zone's central meridian at 15, further than the
      // false easting of 500000 m covers, so a negative x is right here.
      QTest::newRow( "32633 Paris" ) << "EPSG:4326" << "EPSG:32633" << 2.3522 << 48.8566 << -426684.032159 << 5489129.529953 << 1e-5;
      QTest::newRow( "32633 Berlin" ) << "EPSG:4326" << "EPSG:32633" << 13.405 << 52.52 << 391779.259253 << 5820072.159211 << 1e-5;
      QTest::newRow( "32633 Rome" ) << "EPSG:4326" << "EPSG:32633" << 12.4964 << 41.9028 << 292335.313141 << 4642015.500010 << 1e-5;
      QTest::newRow( "32633 by PROJ string" ) << GEOPROJ4 << "+proj=utm +zone=33 +datum=WGS84 +units=m" << 13.405 << 52.52 << 391779.259253 << 5820072.159211 << 1e-5;
      // These rows catch a skipped datum shift. The smallest shift among them is the Kansas
      // latitude, 40 - 39.999996882 = 3.1e-6 degrees, still some 300 times the tolerance.
      QTest::newRow( "NAD27 Kansas" ) << "EPSG:4267" << "EPSG:4326" << -100.0 << 40.0 << -100.000415589 << 39.999996882 << 1e-8;
      QTest::newRow( "NAD27 Montreal" ) << "EPSG:4267" << "EPSG:4326" << -73.6 << 45.5 << -73.599692036 << 45.500082679 << 1e-8;
      QTest::newRow( "NAD27 Los Angeles" ) << "EPSG:4267" << "EPSG:4326" << -118.25 << 34.05 << -118.250891418 << 34.050007497 << 1e-8;
    }

    void points()
    {
      QFETCH( QString, source );
      QFETCH( QString, dest );
      QFETCH( double, x );
      QFETCH( double, y );
      QFETCH( double, expectedX );
      QFETCH( double, expectedY );
      QFETCH( double, tolerance );

      SkrCoordinateTransform ct( crs( source ), crs( dest ) );
      QVERIFY( ct.isInitialised() );
      // isInitialised() is also true for a short-circuited transform, as shortCircuit() shows, so
      // this second check is what proves that a real operation is in use.
      QVERIFY( !ct.isShortCircuited() );

      const SkrPoint p = ct.transform( SkrPoint( x, y ) );
      QVERIFY2( std::fabs( p.x() - expectedX ) < tolerance, qPrintable( QString::number( p.x(), 'f', 9 ) ) );
      QVERIFY2( std::fabs( p.y() - expectedY ) < tolerance, qPrintable( QString::number( p.y(), 'f', 9 ) ) );

      // The way back starts from the expected values rather than from p, so an error of the
      // forward direction cannot cancel itself out. 1e-7 degrees is about 1 cm on the ground.
      const SkrPoint back = ct.transform( expectedX, expectedY, SkrCoordinateTransform::ReverseTransform );
      QVERIFY( std::fabs( back.x() - x ) < 1e-7 );
      QVERIFY( std::fabs( back.y() - y ) < 1e-7 );

      // This overload overwrites its arguments, hence the copies. QCOMPARE is relative for
      // doubles, so for results near zero, as in the origin row, both paths must agree almost to
      // the last bit.
      double ix = x, iy = y, iz = 0;
      ct.transformInPlace( ix, iy, iz );
      QCOMPARE( ix, p.x() );
      QCOMPARE( iy, p.y() );
    }

    void arrays()
    {
      // Point i is spread over x[i], y[i] and z[i], and results replace the input. The raw arrays,
      // the vectors and the polygon are checked against numbers from points_data().
      SkrCoordinateTransform ct( crs( "EPSG:4326" ), crs( "EPSG:3857" ) );
      double x[3] = { 2.3522, -74.006, 0.0 };
      double y[3] = { 48.8566, 40.7128, 0.0 };
      double z[3] = { 10.0, 20.0, 30.0 };
      ct.transformCoords( 3, x, y, z );
      QVERIFY( std::fabs( x[0] - 261845.706244 ) < 1e-5 );
      QVERIFY( std::fabs( y[1] - 4970071.579142 ) < 1e-5 );
      QVERIFY( std::fabs( x[2] ) < 1e-6 );
      QCOMPARE( z[2], 30.0 );
      // The arrays now hold metres from the call above, so the reverse run must give the starting
      // degrees again. Heights are optional: z may be null.
      ct.transformCoords( 3, x, y, nullptr, SkrCoordinateTransform::ReverseTransform );
      QVERIFY( std::fabs( x[1] + 74.006 ) < 1e-9 );

      // vz stays empty while vx and vy hold one value, which the vector overload has to accept as
      // well.
      QVector<double> vx { 13.405 }, vy { 52.52 }, vz;
      SkrCoordinateTransform utm( crs( "EPSG:4326" ), crs( "EPSG:32633" ) );
      utm.transformInPlace( vx, vy, vz );
      QVERIFY( std::fabs( vx[0] - 391779.259253 ) < 1e-5 );

      QPolygonF poly;
      poly << QPointF( 13.405, 52.52 ) << QPointF( 12.4964, 41.9028 );
      utm.transformPolygon( poly );
      QVERIFY( std::fabs( poly[1].y() - 4642015.500010 ) < 1e-5 );
    }

    void rectangles()
    {
      // Along the bottom edge the UTM y is smallest on the central meridian, between the corners:
      // only a densified edge finds it (cs2cs of lat 40 at lon 10, 15 and 20).
      SkrCoordinateTransform utm( crs( "EPSG:4326" ), crs( "EPSG:32633" ) );
      // The x range comes from the bottom corners, where the parallel is longer than at latitude
      // 50. They lie evenly about the false easting: 500000 - 426893.302267 = 73106.697733 and
      // 500000 + 426893.302267 = 926893.302267.
      const SkrRectangle box = utm.transformBoundingBox( SkrRectangle( 10, 40, 20, 50 ) );
      QVERIFY( std::fabs( box.xMinimum() - 73106.697733 ) < 1e-5 );
      QVERIFY( std::fabs( box.xMaximum() - 926893.302267 ) < 1e-5 );
      QVERIFY( std::fabs( box.yMinimum() - 4427757.218738 ) < 1e-5 );
      QVERIFY( std::fabs( box.yMaximum() - 5550619.375419 ) < 1e-5 );

      // The plain rectangle transform converts just the corners (10, 40) and (20, 50). Its
      // xMaximum is therefore the easting at latitude 50, about 68637 m short of the bounding box
      // above, and its yMinimum misses the dip of the bottom edge by about 11990 m.
      const SkrRectangle corners = utm.transform( SkrRectangle( 10, 40, 20, 50 ) );
      QVERIFY( std::fabs( corners.yMinimum() - 4439746.917134 ) < 1e-5 );
      QVERIFY( std::fabs( corners.xMaximum() - 858256.367761 ) < 1e-5 );

      SkrCoordinateTransform merc( crs( "EPSG:4326" ), crs( "EPSG:3857" ) );
      const SkrRectangle back = merc.transformBoundingBox( SkrRectangle( -1000000, 4000000, 2000000, 8000000 ), SkrCoordinateTransform::ReverseTransform );
      QVERIFY( std::fabs( back.xMinimum() + 8.983152841 ) < 1e-8 );
      QVERIFY( std::fabs( back.yMinimum() - 33.785230070 ) < 1e-8 );
      QVERIFY( std::fabs( back.xMaximum() - 17.966305682 ) < 1e-8 );
      QVERIFY( std::fabs( back.yMaximum() - 58.155242095 ) < 1e-8 );

      // Partly outside the domain: the far side of an orthographic view is left out.
      SkrCoordinateTransform ortho( crs( "EPSG:4326" ), crs( "+proj=ortho +lat_0=0 +lon_0=0 +R=6371000" ) );
      // All four corners are on the hidden side, so the extent must come from points between them.
      // At latitude 10 the visible width is at most 2 * 6371000 * cos(10°), about 12548000 m; the
      // limit of 12000000 leaves room for the spacing of the sampled points.
      const SkrRectangle visible = ortho.transformBoundingBox( SkrRectangle( -180, -10, 180, 10 ) );
      QVERIFY( visible.xMinimum() >= -6371000.001 && visible.xMaximum() <= 6371000.001 );
      QVERIFY( visible.width() > 12000000 );
    }

    void shortCircuit()
    {
      const SkrPoint p( 12.5, 45.25 );
      // GEOPROJ4 is identified as EPSG:4326, so both ends are the same CRS and there is nothing to
      // compute.
      SkrCoordinateTransform same( crs( "EPSG:4326" ), crs( GEOPROJ4 ) );
      QVERIFY( same.isShortCircuited() );
      QCOMPARE( same.transform( p ), p );

      // An invalid end does not count as an error: the transform reports itself initialised and
      // passes points and boxes through unchanged. Callers who need a real conversion have to ask
      // isShortCircuited().
      SkrCoordinateTransform invalid( SkrCoordinateReferenceSystem(), crs( "EPSG:3857" ) );
      QVERIFY( invalid.isShortCircuited() );
      QVERIFY( invalid.isInitialised() );
      QCOMPARE( invalid.transform( p ), p );
      QCOMPARE( invalid.transformBoundingBox( SkrRectangle( 1, 2, 3, 4 ) ), SkrRectangle( 1, 2, 3, 4 ) );

      SkrCoordinateTransform empty;
      QVERIFY( empty.isShortCircuited() );

      // Setting a CRS re-initialises.
      invalid.setSourceCrs( crs( "EPSG:4326" ) );
      QVERIFY( !invalid.isShortCircuited() );
      QVERIFY( std::fabs( invalid.transform( SkrPoint( 2.3522, 48.8566 ) ).x() - 261845.706244 ) < 1e-5 );
      // The argument is an internal srs_id, not an EPSG code. With EPSG:4326 at both ends the
      // transform becomes a short circuit again.
      invalid.setDestCRSID( GEOCRS_ID );
      QVERIFY( invalid.isShortCircuited() );
    }

    void constructors()
    {
      // Two plain numbers are internal srs_ids of the CRS database; 1807 is the row of EPSG:3857.
      SkrCoordinateTransform byIds( GEOCRS_ID, 1807 );
      QCOMPARE( byIds.sourceCrs().authid(), QStringLiteral( "EPSG:4326" ) );
      QCOMPARE( byIds.destCRS().authid(), QStringLiteral( "EPSG:3857" ) );

      SkrCoordinateTransform byTexts( GEOWKT, QStringLiteral( "EPSG:32633" ) );
      QCOMPARE( byTexts.sourceCrs().srsid(), GEOCRS_ID );
      QCOMPARE( byTexts.destCRS().srsid(), 6854L );

      // Here a number without a type is read as an SRID, so 4326 finds the row GEOCRS_ID. Passing
      // InternalCrsId, as below, makes the number an srs_id instead.
      SkrCoordinateTransform bySrid( 4326, QStringLiteral( "EPSG:3857" ) );
      QCOMPARE( bySrid.sourceCrs().srsid(), GEOCRS_ID );
      SkrCoordinateTransform byInternal( 1807, GEOWKT, SkrCoordinateReferenceSystem::InternalCrsId );
      QCOMPARE( byInternal.sourceCrs().authid(), QStringLiteral( "EPSG:3857" ) );
      QVERIFY( std::fabs( byInternal.transform( 261845.706244, 6250564.349543 ).y() - 48.8566 ) < 1e-8 );
    }

    void failures_data()
    {
      // The direction is cast to the enum in failures(). Rows with 0 give degrees; rows with 1
      // give coordinates in dest, such as x = 7000000 m, which is outside a disc of radius 6371000
      // m.
      QTest::addColumn<QString>( "dest" );
      QTest::addColumn<double>( "x" );
      QTest::addColumn<double>( "y" );
      QTest::addColumn<int>( "direction" );

      QTest::newRow( "latitude beyond the pole" ) << "EPSG:3857" << 0.0 << 91.0 << 0;
      QTest::newRow( "far side of ortho" ) << "+proj=ortho +lat_0=0 +lon_0=0 +R=6371000" << 170.0 << 0.0 << 0;
      QTest::newRow( "outside ortho disc" ) << "+proj=ortho +lat_0=0 +lon_0=0 +R=6371000" << 7000000.0 << 0.0 << 1;
      QTest::newRow( "huge UTM" ) << "EPSG:32633" << 1e30 << 1e30 << 1;
      QTest::newRow( "NaN" ) << "EPSG:3857" << std::numeric_limits<double>::quiet_NaN() << 0.0 << 0;
      QTest::newRow( "infinity" ) << "EPSG:3857" << 0.0 << std::numeric_limits<double>::infinity() << 0;
    }

    void failures()
    {
      QFETCH( QString, dest );
      QFETCH( double, x );
      QFETCH( double, y );
      QFETCH( int, direction );
      const auto dir = static_cast<SkrCoordinateTransform::TransformDirection>( direction );

      SkrCoordinateTransform ct( crs( "EPSG:4326" ), crs( dest ) );
      // The operation itself is usable, so what fails below is due to the point alone.
      QVERIFY( ct.isInitialised() );
      bool thrown = false;
      // Caught by hand because the message is checked too; QVERIFY_EXCEPTION_THROWN looks at the
      // type alone.
      try
      {
        ct.transform( x, y, dir );
      }
      catch ( SkrCsException &e )
      {
        thrown = true;
        QVERIFY( e.what().contains( QLatin1String( "transform of" ) ) );
      }
      QVERIFY( thrown );

      // A failing point among good ones leaves every array as it was.
      double xs[3] = { 1.0, x, 2.0 };
      double ys[3] = { 1.0, y, 2.0 };
      double zs[3] = { 0.0, 0.0, 0.0 };
      // The first point is good and comes before the failing one, so xs[0] would already be
      // changed if results were written back one at a time.
      QVERIFY_EXCEPTION_THROWN( ct.transformCoords( 3, xs, ys, zs, dir ), SkrCsException );
      QCOMPARE( xs[0], 1.0 );
      QCOMPARE( ys[2], 2.0 );

      // A box of zero size at the bad point has no part that can be converted. That throws,
      // whereas the partly visible box in rectangles() is cut down.
      QVERIFY_EXCEPTION_THROWN( ct.transformBoundingBox( SkrRectangle( x, y, x, y ), dir ), SkrCsException );
    }

    void noOperation()
    {
      // No operation exists between CRSs of different celestial bodies.
      SkrCoordinateReferenceSystem mars;
      QVERIFY( mars.createFromProj4( QStringLiteral( "+proj=longlat +R=3396190 +no_defs" ) ) );
      SkrCoordinateTransform ct( mars, crs( "EPSG:4326" ) );
      // Unlike a transform with an invalid CRS, this one has two valid ends and no way between
      // them. It must not pass coordinates through as if converted, so it is neither initialised
      // nor short-circuited.
      QVERIFY( !ct.isInitialised() );
      QVERIFY( !ct.isShortCircuited() );
      // The spy has to exist before the call, since it records just what is emitted after its
      // creation. The failure is reported both ways, by one signal and by the exception.
      QSignalSpy spy( &ct, &SkrCoordinateTransform::invalidTransformInput );
      QVERIFY_EXCEPTION_THROWN( ct.transform( 1.0, 2.0 ), SkrCsException );
      QCOMPARE( spy.count(), 1 );
    }

    void xml()
    {
      SkrCoordinateTransform ct( crs( "EPSG:4326" ), crs( "EPSG:32633" ) );
      QDomDocument doc;
      QDomElement root = doc.createElement( QStringLiteral( "layer" ) );
      doc.appendChild( root );
      QVERIFY( ct.writeXML( root, doc ) );
      QVERIFY( !root.firstChildElement( "coordinatetransform" ).firstChildElement( "sourcesrs" ).firstChildElement( "spatialrefsys" ).isNull() );
      QVERIFY( !root.firstChildElement( "coordinatetransform" ).firstChildElement( "destinationsrs" ).firstChildElement( "spatialrefsys" ).isNull() );

      SkrCoordinateTransform read;
      // readXML() takes the same parent element that was given to writeXML() and looks for the
      // coordinatetransform child itself. The transform is ready for use straight after, with no
      // further call.
      QVERIFY( read.readXML( root ) );
      QCOMPARE( read.sourceCrs().srsid(), GEOCRS_ID );
      QCOMPARE( read.destCRS().srsid(), 6854L );
      QVERIFY( std::fabs( read.transform( SkrPoint( 13.405, 52.52 ) ).x() - 391779.259253 ) < 1e-5 );

      // Without that child, reading returns false and both ends keep what they had.
      QDomElement bad = doc.createElement( QStringLiteral( "nothing" ) );
      QVERIFY( !read.readXML( bad ) );
      QCOMPARE( read.destCRS().srsid(), 6854L );
    }

    void threads()
    {
      // Transforms and CRSs made and used on several threads at once, one shared transform among them.
      SkrCoordinateTransform shared( crs( "EPSG:4326" ), crs( "EPSG:3857" ) );
      QVector<int> jobs( 16 );
      std::iota( jobs.begin(), jobs.end(), 0 );
      // The jobs return a bool and the test thread verifies it afterwards, because QVERIFY leaves
      // the enclosing function with a plain return, which a lambda returning bool cannot have.
      const QVector<bool> results = QtConcurrent::blockingMapped<QVector<bool>>( jobs, std::function<bool( int )>( [&shared]( int i ) -> bool
      {
        const SkrCoordinateReferenceSystem source( 4326 );
        const SkrCoordinateReferenceSystem dest( i % 2 ? 32633 : 3857 );
        SkrCoordinateTransform own( source, dest );
        bool ok = true;
        for ( int n = 0; n < 200; ++n )
        {
          // Even jobs go to EPSG:3857 and odd ones to EPSG:32633, so different operations run side
          // by side while all of them also use the shared transform.
          const SkrPoint p = own.transform( 13.405, 52.52 );
          ok = ok && std::fabs( p.x() - ( i % 2 ? 391779.259253 : 1492237.774084 ) ) < 1e-3;
          ok = ok && std::fabs( shared.transform( 2.3522, 48.8566 ).x() - 261845.706244 ) < 1e-5;
        }
        return ok;
      } ) );
      for ( bool ok : results )
        QVERIFY( ok );
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the class.
SKERRY_TEST_MAIN( TestSkrCoordinateTransform )
#include "testskrcoordinatetransform.moc"
