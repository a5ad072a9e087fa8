/*
 * Checks the lengths, areas, bearings and unit texts that SkrDistanceArea makes, on an ellipsoid
 * and in the plane, against reference numbers. QtTest runs each private slot; a slot with a
 * partner ending in _data runs once per row of that table and fetches the row's columns by name.
 * The slots that measure build a calculator of their own, so the only state they share is the
 * default locale. Measures are ellipsoidal once projections are on and the ellipsoid is not NONE;
 * otherwise they are plain coordinate geometry, and both paths are covered.
 */
#include "skrtestutils.h"

#include "skrdistancearea.h"
#include "skrgeometry.h"
#include "skrpoint.h"
#include "skrrectangle.h"
#include "skerry.h"

#include <QElapsedTimer>
#include <QLocale>

#include <cmath>
#include <limits>
#include <memory>

// Geodesic values come from PROJ's geod, e.g.
//   echo "48.8566 2.3522 40.7128 -74.0060" | geod +ellps=WGS84 -I -f "%.6f" +units=m
// and the area of one octant of the WGS 84 ellipsoid (a polygon of three geodesics: the
// equator and two meridians) from the closed formula of the ellipsoid's surface.
class TestSkrDistanceArea : public QObject
{
    Q_OBJECT

  private:
    // The tables give azimuths in degrees as geod prints them, while bearing() returns radians: 90
    // in a row is compared as 1.5708.
    static constexpr double kDegToRad = M_PI / 180.0;

  private slots:
    // QtTest calls this before the other slots. With the C locale as default, text made through
    // QLocale has a decimal point whatever the machine's settings are.
    void initTestCase()
    {
      QLocale::setDefault( QLocale::c() );
    }

    void defaults()
    {
      const SkrDistanceArea da;
      QCOMPARE( da.sourceCrs(), GEOCRS_ID );
      QVERIFY( da.geographic() );
      QVERIFY( !da.hasCrsTransformEnabled() );
      QCOMPARE( da.ellipsoid(), QStringLiteral( "WGS84" ) );
      QCOMPARE( da.ellipsoidSemiMajor(), 6378137.0 );
      // The semi-minor axis follows from the other two numbers: 6378137 * (1 - 1 / 298.257223563)
      // = 6356752.314245. The reference is rounded to six decimals, hence a tolerance instead of
      // QCOMPARE.
      QVERIFY( std::fabs( da.ellipsoidSemiMinor() - 6356752.314245 ) < 1e-6 );
      QVERIFY( std::fabs( da.ellipsoidInverseFlattening() - 298.257223563 ) < 1e-8 );
    }

    // Longitude comes before latitude here, the x, y order of SkrPoint and the reverse of geod's
    // input. Azimuths run clockwise from north and are negative to the west, so New York seen from
    // Paris is at -68.17.
    void geodesics_data()
    {
      QTest::addColumn<QString>( "ellipsoid" );
      QTest::addColumn<double>( "lon1" );
      QTest::addColumn<double>( "lat1" );
      QTest::addColumn<double>( "lon2" );
      QTest::addColumn<double>( "lat2" );
      QTest::addColumn<double>( "distance" );
      QTest::addColumn<double>( "azimuth" );

      QTest::newRow( "Paris-New York" ) << "WGS84" << 2.3522 << 48.8566 << -74.006 << 40.7128 << 5852935.292 << -68.173917;
      QTest::newRow( "Paris-New York Clarke" ) << "clrk66" << 2.3522 << 48.8566 << -74.006 << 40.7128 << 5853100.813 << -68.173558;
      QTest::newRow( "London-Paris" ) << "WGS84" << -0.1278 << 51.5074 << 2.3522 << 48.8566 << 343923.120 << 148.045928;
      // One degree of the equator is an arc of a circle with the semi-major axis as radius:
      // 6378137 * pi / 180 = 111319.491.
      QTest::newRow( "degree of equator" ) << "WGS84" << 0.0 << 0.0 << 1.0 << 0.0 << 111319.491 << 90.0;
      QTest::newRow( "degree of meridian" ) << "WGS84" << 0.0 << 0.0 << 0.0 << 1.0 << 110574.389 << 0.0;
      // The axes are those of WGS84 given as numbers, so the result must equal the first row's.
      QTest::newRow( "by parameters" ) << "PARAMETER:6378137:6356752.314245179" << 2.3522 << 48.8566 << -74.006 << 40.7128 << 5852935.292 << -68.173917;
      // near the pole: over it, and beside it
      QTest::newRow( "over the pole" ) << "WGS84" << 10.0 << 89.5 << -170.0 << 89.5 << 111693.951 << 0.0;
      // Near the pole the plane gives a check: the points are 1 and 0.1 degrees from it, 120
      // degrees apart, so the side between them is sqrt(1 + 0.01 + 0.1) = 1.0536 degrees, or about
      // 117.7 km.
      QTest::newRow( "beside the pole" ) << "WGS84" << 0.0 << 89.0 << 120.0 << 89.9 << 117676.755 << 4.715274;
      // the short way across the antimeridian, not the long way round
      QTest::newRow( "across the antimeridian" ) << "WGS84" << 179.5 << 10.0 << -179.5 << -10.0 << 2214481.072 << 177.103995;
    }

    void areas_data()
    {
      QTest::addColumn<QString>( "wkt" );
      QTest::addColumn<double>( "area" );
      QTest::addColumn<double>( "perimeter" );

      // geod_polygonarea of PROJ's geodesic library (the one behind geod) on WGS 84
      QTest::newRow( "square across the antimeridian" ) << "POLYGON((170 -10,-170 -10,-170 10,170 10,170 -10))"
          << 4948480469169.516 << 8808314.462;
      // The ring encloses the pole, so its longitudes run once through all 360 degrees. Its three
      // equal sides are geodesics that pass nearer to the pole than the parallel of 85 degrees
      // does.
      QTest::newRow( "triangle round the pole" ) << "POLYGON((0 85,120 85,-120 85,0 85))" << 406035830146.812 << 2900897.597;
    }

    // Relies on the calculator's defaults, geographic coordinates on WGS84, and only turns
    // projections on. The area is compared relatively: 1e-9 of the first row's 4.9e12 is about
    // 4900 square metres. The perimeter must agree within 5 mm.
    void areas()
    {
      QFETCH( QString, wkt );
      QFETCH( double, area );
      QFETCH( double, perimeter );

      SkrDistanceArea da;
      da.setProjectionsEnabled( true );
      std::unique_ptr<SkrGeometry> polygon( SkrGeometry::fromWkt( wkt ) );
      // A failed QVERIFY returns from the slot, so the lines below can use the pointer without
      // testing it again.
      QVERIFY( polygon && !polygon->isNull() );
      QVERIFY2( std::fabs( da.measure( polygon.get() ) / area - 1.0 ) < 1e-9, qPrintable( QString::number( da.measure( polygon.get() ), 'f', 3 ) ) );
      QVERIFY( std::fabs( da.measurePerimeter( polygon.get() ) - perimeter ) < 0.005 );
    }

    void geodesics()
    {
      QFETCH( QString, ellipsoid );
      QFETCH( double, lon1 );
      QFETCH( double, lat1 );
      QFETCH( double, lon2 );
      QFETCH( double, lat2 );
      QFETCH( double, distance );
      QFETCH( double, azimuth );

      SkrDistanceArea da;
      QVERIFY( da.setEllipsoid( ellipsoid ) );
      da.setProjectionsEnabled( true );
      const SkrPoint p1( lon1, lat1 ), p2( lon2, lat2 );
      QVERIFY2( std::fabs( da.measureLine( p1, p2 ) - distance ) < 0.002, qPrintable( QString::number( da.measureLine( p1, p2 ), 'f', 4 ) ) );
      // The overload for lists adds up its segments. Out and back is twice the distance, so the
      // tolerance doubles too.
      QVERIFY( std::fabs( da.measureLine( QList<SkrPoint> { p1, p2, p1 } ) - 2 * distance ) < 0.004 );
      // 1e-7 radians is about 0.0000057 degrees, wide enough for azimuths rounded to six decimals
      // of a degree.
      QVERIFY( std::fabs( da.bearing( p1, p2 ) - azimuth * kDegToRad ) < 1e-7 );

      // The same points given in Web Mercator are measured on the ellipsoid too.
      if ( ellipsoid == QLatin1String( "WGS84" ) && lon1 == 2.3522 )
      {
        da.setSourceAuthId( QStringLiteral( "EPSG:3857" ) );
        // The authority id is resolved to the internal id 1807, and geographic() must follow the
        // new source CRS.
        QCOMPARE( da.sourceCrs(), 1807L );
        QVERIFY( !da.geographic() );
        // Paris and New York again, in metres: x is the longitude times 111319.4908, so 2.3522
        // becomes 261845.706.
        const SkrPoint m1( 261845.706244, 6250564.349543 ), m2( -8238310.235647, 4970071.579142 );
        QVERIFY( std::fabs( da.measureLine( m1, m2 ) - distance ) < 0.01 );
        // The bearing is taken between the unprojected points. On the flat map the angle between
        // the two would be different.
        QVERIFY( std::fabs( da.bearing( m1, m2 ) - azimuth * kDegToRad ) < 1e-7 );
      }
    }

    void planar()
    {
      SkrDistanceArea da;
      // Projections off: plain coordinates of the source CRS.
      QCOMPARE( da.measureLine( SkrPoint( 0, 0 ), SkrPoint( 3, 4 ) ), 5.0 );
      // Bearings start at north and grow clockwise within -pi to pi: east is pi / 2, south comes
      // out as +pi and west as -pi / 2.
      QCOMPARE( da.bearing( SkrPoint( 0, 0 ), SkrPoint( 1, 0 ) ), M_PI / 2 );
      QCOMPARE( da.bearing( SkrPoint( 0, 0 ), SkrPoint( 0, -1 ) ), M_PI );
      QCOMPARE( da.bearing( SkrPoint( 0, 0 ), SkrPoint( -1, 0 ) ), -M_PI / 2 );
      // The ring is not closed by a repeated first point, and the side back to the start still
      // counts: 2 * 3 = 6.
      QCOMPARE( da.measurePolygon( QList<SkrPoint> { SkrPoint( 0, 0 ), SkrPoint( 2, 0 ), SkrPoint( 2, 3 ), SkrPoint( 0, 3 ) } ), 6.0 );

      // "NONE" keeps measures planar even with projections on.
      da.setSourceCrs( 6854 );
      QVERIFY( da.setEllipsoid( QStringLiteral( "NONE" ) ) );
      da.setProjectionsEnabled( true );
      // One kilometre a side, starting at x = 500000, the central meridian of a UTM zone. This
      // ring repeats its first point, so as a line it has four sides and measures 4000.
      const QList<SkrPoint> square { SkrPoint( 500000, 5000000 ), SkrPoint( 501000, 5000000 ), SkrPoint( 501000, 5001000 ), SkrPoint( 500000, 5001000 ), SkrPoint( 500000, 5000000 ) };
      QCOMPARE( da.measurePolygon( square ), 1e6 );
      QCOMPARE( da.measureLine( square ), 4000.0 );

      // On the ellipsoid the UTM square is a little larger: the scale factor 0.9996 on the central meridian.
      QVERIFY( da.setEllipsoid( QStringLiteral( "WGS84" ) ) );
      // Lengths in the projection are 0.9996 of those on the ground, so the area grows by 1 /
      // 0.9996², to about 1000800.5 square metres. The tolerance of 1e-5 allows 10 square metres,
      // far less than the 800 that tell this result from the planar one.
      const double area = da.measurePolygon( square );
      QVERIFY2( std::fabs( area / 1e6 - 1.0 / ( 0.9996 * 0.9996 ) ) < 1e-5, qPrintable( QString::number( area, 'f', 3 ) ) );
    }

    void octant()
    {
      SkrDistanceArea da;
      da.setProjectionsEnabled( true );
      const double octantArea = 63758202715511.06;
      // The third point is the pole, where longitude has no meaning; the side from (90, 0) must
      // still run up the meridian of 90 degrees. The list is left open, whereas the WKT polygon
      // below is closed, and both must give the same area.
      const QList<SkrPoint> ring { SkrPoint( 0, 0 ), SkrPoint( 90, 0 ), SkrPoint( 0, 90 ) };
      QVERIFY( std::fabs( da.measurePolygon( ring ) / octantArea - 1.0 ) < 1e-9 );
      // Clockwise: still this octant, not the rest of the earth.
      QVERIFY( std::fabs( da.measurePolygon( QList<SkrPoint> { SkrPoint( 0, 90 ), SkrPoint( 90, 0 ), SkrPoint( 0, 0 ) } ) / octantArea - 1.0 ) < 1e-9 );

      std::unique_ptr<SkrGeometry> polygon( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((0 0,90 0,0 90,0 0))" ) ) );
      QVERIFY( polygon && !polygon->isNull() );
      QVERIFY( std::fabs( da.measure( polygon.get() ) / octantArea - 1.0 ) < 1e-9 );
      // A quarter of the equator and two meridian quadrants.
      QVERIFY( std::fabs( da.measurePerimeter( polygon.get() ) - ( 10018754.171 + 2 * 10001965.729 ) ) < 0.005 );
    }

    // measure() gives a length for lines and an area for polygons. Points measure 0, and lines
    // have no perimeter.
    void geometries_data()
    {
      QTest::addColumn<QString>( "wkt" );
      QTest::addColumn<double>( "measure" );
      QTest::addColumn<double>( "perimeter" );

      QTest::newRow( "point" ) << "POINT(1 2)" << 0.0 << 0.0;
      QTest::newRow( "multipoint" ) << "MULTIPOINT((1 2),(3 4))" << 0.0 << 0.0;
      // The segments are 5 (a 3-4-5 triangle) and 6 long.
      QTest::newRow( "line" ) << "LINESTRING(0 0,3 4,3 10)" << 11.0 << 0.0;
      // Heights are left out: with the difference of 2 in z the length would be sqrt(29), about
      // 5.39.
      QTest::newRow( "line 2.5D" ) << "LINESTRING Z(0 0 5,3 4 7)" << 5.0 << 0.0;
      QTest::newRow( "multiline" ) << "MULTILINESTRING((0 0,3 4),(10 10,10 12))" << 7.0 << 0.0;
      // The hole takes 100 off the area of 10000, but its boundary adds 40 to the outer 400.
      QTest::newRow( "polygon with hole" ) << "POLYGON((0 0,100 0,100 100,0 100,0 0),(10 10,20 10,20 20,10 20,10 10))" << 9900.0 << 440.0;
      // The second part is half of a 2 by 2 square: area 2, sides 2, 2 and sqrt(8).
      QTest::newRow( "multipolygon" ) << "MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0)),((20 20,22 20,22 22,20 20)))" << 102.0 << 40.0 + 4.0 + std::sqrt( 8.0 );
    }

    void geometries()
    {
      QFETCH( QString, wkt );
      QFETCH( double, measure );
      QFETCH( double, perimeter );

      SkrDistanceArea da;
      // The source CRS is projected, but projections stay off, so the rows' coordinates are
      // measured as they stand.
      da.setSourceCrs( 6854 );
      std::unique_ptr<SkrGeometry> g( SkrGeometry::fromWkt( wkt ) );
      QVERIFY( g && !g->isNull() );
      QVERIFY( std::fabs( da.measure( g.get() ) - measure ) < 1e-9 );
      QVERIFY( std::fabs( da.measurePerimeter( g.get() ) - perimeter ) < 1e-9 );
    }

    void badInput()
    {
      SkrDistanceArea da;
      // With projections on, the empty and null inputs go through the ellipsoidal setup instead of
      // the planar one.
      da.setProjectionsEnabled( true );
      QCOMPARE( da.measure( nullptr ), 0.0 );
      QCOMPARE( da.measurePerimeter( nullptr ), 0.0 );
      SkrGeometry nullGeometry;
      QCOMPARE( da.measure( &nullGeometry ), 0.0 );
      QCOMPARE( da.measureLine( QList<SkrPoint>() ), 0.0 );
      QCOMPARE( da.measureLine( QList<SkrPoint> { SkrPoint( 1, 1 ) } ), 0.0 );
      // Two points enclose nothing, so fewer than three give 0.
      QCOMPARE( da.measurePolygon( QList<SkrPoint> { SkrPoint( 1, 1 ), SkrPoint( 2, 2 ) } ), 0.0 );

      QVERIFY( !da.setEllipsoid( QStringLiteral( "NoSuchEllipsoid" ) ) );
      // Quotes are part of the name that is looked up, so this is one more unknown ellipsoid.
      QVERIFY( !da.setEllipsoid( QStringLiteral( "WGS84' OR '1'='1" ) ) );
      QVERIFY( !da.setEllipsoid( QStringLiteral( "PARAMETER:abc:1" ) ) );
      QVERIFY( !da.setEllipsoid( QStringLiteral( "PARAMETER:-1:1" ) ) );
      // The refused calls above must leave the ellipsoid that was set before them.
      QCOMPARE( da.ellipsoid(), QStringLiteral( "WGS84" ) );

      // Points outside the source projection's domain measure as 0 instead of throwing.
      da.setSourceCrs( 6854 );
      QCOMPARE( da.measureLine( SkrPoint( 1e30, 1e30 ), SkrPoint( 500000, 0 ) ), 0.0 );
      QCOMPARE( da.measurePolygon( QList<SkrPoint> { SkrPoint( 1e30, 1e30 ), SkrPoint( 500000, 0 ), SkrPoint( 500000, 10 ) } ), 0.0 );
    }

    void copies()
    {
      SkrDistanceArea da;
      da.setSourceCrs( 1807 );
      da.setEllipsoid( QStringLiteral( "clrk66" ) );
      da.setProjectionsEnabled( true );
      SkrDistanceArea copy( da );
      SkrDistanceArea assigned;
      assigned = da;
      // The original is changed only after both copies are made. If they shared its state, the
      // loop below would see the new CRS, ellipsoid and switch.
      da.setSourceCrs( GEOCRS_ID );
      da.setEllipsoid( QStringLiteral( "WGS84" ) );
      da.setProjectionsEnabled( false );
      for ( const SkrDistanceArea *c : { &copy, &assigned } )
      {
        QCOMPARE( c->sourceCrs(), 1807L );
        QCOMPARE( c->ellipsoid(), QStringLiteral( "clrk66" ) );
        QVERIFY( c->hasCrsTransformEnabled() );
        // The second point is one degree along the equator in Web Mercator. Points that cannot be
        // transformed measure as 0, so a length above 100000 shows that the copies can transform.
        QVERIFY( c->measureLine( SkrPoint( 0, 0 ), SkrPoint( 111319.49, 0 ) ) > 100000 );
      }
    }

    void textUnit_data()
    {
      QTest::addColumn<double>( "value" );
      QTest::addColumn<int>( "decimals" );
      QTest::addColumn<int>( "unit" );
      QTest::addColumn<bool>( "isArea" );
      QTest::addColumn<bool>( "keepBaseUnit" );
      QTest::addColumn<QString>( "text" );

      // The units travel through the table as int, a type QVariant knows without registration;
      // textUnit() casts them back.
      const int m = Skerry::Meters, ft = Skerry::Feet, deg = Skerry::Degrees;
      // 1234.5 m is scaled to 1.2345 km first and rounded to the requested decimals afterwards.
      QTest::newRow( "km" ) << 1234.5 << 2 << m << false << false << "1.23 km";
      QTest::newRow( "m kept" ) << 1234.5 << 2 << m << false << true << "1234.50 m";
      QTest::newRow( "m" ) << 12.0 << 1 << m << false << false << "12.0 m";
      QTest::newRow( "cm" ) << 0.05 << 1 << m << false << false << "5.0 cm";
      QTest::newRow( "mm" ) << 0.005 << 1 << m << false << false << "5.0 mm";
      // Zero is below every threshold, yet it must stay in metres and not end up as millimetres.
      QTest::newRow( "zero" ) << 0.0 << 1 << m << false << false << "0.0 m";
      QTest::newRow( "km²" ) << 2.5e6 << 2 << m << true << false << "2.50 km²";
      QTest::newRow( "ha" ) << 50000.0 << 1 << m << true << false << "5.0 ha";
      QTest::newRow( "m²" ) << 500.0 << 0 << m << true << false << "500 m²";
      QTest::newRow( "m² kept" ) << 2.5e6 << 0 << m << true << true << "2500000 m²";
      // The singular is used for exactly 1 foot.
      QTest::newRow( "foot" ) << 1.0 << 0 << ft << false << false << "1 foot";
      QTest::newRow( "feet" ) << 300.0 << 0 << ft << false << false << "300 feet";
      QTest::newRow( "miles" ) << 10560.0 << 1 << ft << false << false << "2.0 miles";
      QTest::newRow( "sq ft" ) << 100.0 << 0 << ft << true << false << "100 sq ft";
      // An acre has 43560 square feet, so 87120 make 2.
      QTest::newRow( "acres" ) << 87120.0 << 1 << ft << true << false << "2.0 acres";
      QTest::newRow( "sq mile" ) << 5280.0 * 5280.0 * 3 << 1 << ft << true << false << "3.0 sq mile";
      QTest::newRow( "degree" ) << 1.0 << 0 << deg << false << false << "1 degree";
      QTest::newRow( "degrees" ) << 2.5 << 2 << deg << false << false << "2.50 degrees";
      QTest::newRow( "sq.deg." ) << 2.5 << 1 << deg << true << false << "2.5 sq.deg.";
      QTest::newRow( "unknown" ) << 3.14159 << 2 << int( Skerry::UnknownUnit ) << false << false << "3.14";
      // The unit is chosen by magnitude and the sign is kept.
      QTest::newRow( "negative km" ) << -2500.0 << 1 << m << false << false << "-2.5 km";
    }

    void textUnit()
    {
      QFETCH( double, value );
      QFETCH( int, decimals );
      QFETCH( int, unit );
      QFETCH( bool, isArea );
      QFETCH( bool, keepBaseUnit );
      QFETCH( QString, text );
      QCOMPARE( SkrDistanceArea::textUnit( value, decimals, static_cast<Skerry::UnitType>( unit ), isArea, keepBaseUnit ), text );
    }

    // numbers of decimals from outside are bounded by what a double can show
    void decimalsWithoutBounds()
    {
      const int huge = std::numeric_limits<int>::max();
      QElapsedTimer timer;
      timer.start();
      const QString measure = SkrDistanceArea::textUnit( 1.5, huge, Skerry::Meters, false );
      // "1.5" already shows one decimal, so MAXIMUM_DECIMALS - 1 zeros follow it.
      QCOMPARE( measure, QStringLiteral( "1.5" ) + QString( MAXIMUM_DECIMALS - 1, QLatin1Char( '0' ) ) + QStringLiteral( " m" ) );
      // the smallest normal double keeps its digits
      const QString tiny = SkrPoint( 2.2250738585072014e-308, -0.5 ).toString( huge );
      QVERIFY2( tiny.startsWith( QStringLiteral( "0.0000" ) ) && tiny.contains( QStringLiteral( "2225073858507" ) ), qPrintable( tiny.left( 400 ) ) );
      QVERIFY( tiny.endsWith( QStringLiteral( ",-0.5" ) + QString( MAXIMUM_DECIMALS - 1, QLatin1Char( '0' ) ) ) );
      const SkrPoint p( 1.5, -2.25 );
      // These texts hold two to four numbers. With each cut to MAXIMUM_DECIMALS, even the
      // rectangle's four coordinates stay below five times that length.
      for ( const QString &text : { p.toDegreesMinutesSeconds( huge ), p.toDegreesDecimalMinutes( huge ), SkrRectangle( 0, 0, 1, 1 ).toString( huge ) } )
        QVERIFY2( text.size() > MAXIMUM_DECIMALS && text.size() < 5 * MAXIMUM_DECIMALS, qPrintable( text.left( 80 ) ) );
      QVERIFY( p.toDegreesMinutesSeconds( huge ).startsWith( QStringLiteral( "1\u00b030'0.000" ) ) );
      QVERIFY( p.toDegreesDecimalMinutes( huge ).contains( QStringLiteral( ",2\u00b015.000" ) ) );
      // Catches a count of decimals that is cut only after a text of that length has been built.
      QVERIFY( timer.elapsed() < 10000 );
      // the usual numbers of decimals as they were
      QCOMPARE( p.toString( 2 ), QStringLiteral( "1.50,-2.25" ) );
      // The sign turns into a letter: -2.25 as y is 2 degrees 15 minutes south.
      QCOMPARE( p.toDegreesMinutesSeconds( 1 ), QStringLiteral( "1\u00b030'0.0\"E,2\u00b015'0.0\"S" ) );
      QCOMPARE( p.toDegreesDecimalMinutes( 2 ), QStringLiteral( "1\u00b030.00'E,2\u00b015.00'S" ) );
    }
};

// The class is declared in a source file, so the moc output has to be included below it; QtTest
// finds the slots through that meta-object.
SKERRY_TEST_MAIN( TestSkrDistanceArea )
#include "testskrdistancearea.moc"
