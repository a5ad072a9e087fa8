/*
 * Checks the linear conversion between map units and pixels, and the scale denominator worked out
 * from an extent, a pixel width, a dpi value and a unit. roundTrip and scale are table driven:
 * QtTest calls the slot with the _data suffix first, then runs the test once per row, fetching the
 * columns by name. The other two slots cover what does not fit a table: arrays, an unset
 * transform, defaults and distances along a parallel. The slots share no state.
 */
#include "skrtestutils.h"

#include "skrmaptopixel.h"
#include "skrscalecalculator.h"

#include <cmath>
#include <limits>
#include <vector>

// QTest tables keep custom column types in a QVariant, so both types must be declared as meta
// types before addColumn and QFETCH use them.
Q_DECLARE_METATYPE( Skerry::UnitType )
Q_DECLARE_METATYPE( SkrRectangle )

// Map <-> pixel transform and the scale of an extent.
class TestSkrMapToPixel : public QObject
{
    Q_OBJECT

  private slots:
    void roundTrip_data()
    {
      QTest::addColumn<double>( "mupp" );
      QTest::addColumn<double>( "ymax" );
      QTest::addColumn<double>( "ymin" );
      QTest::addColumn<double>( "xmin" );
      QTest::addColumn<double>( "mapX" );
      QTest::addColumn<double>( "mapY" );
      QTest::addColumn<double>( "pixelX" );
      QTest::addColumn<double>( "pixelY" );

      QTest::newRow( "top-left corner" ) << 1.0 << 100.0 << 0.0 << 0.0 << 0.0 << 100.0 << 0.0 << 0.0;
      QTest::newRow( "bottom-right corner" ) << 1.0 << 100.0 << 0.0 << 0.0 << 100.0 << 0.0 << 100.0 << 100.0;
      QTest::newRow( "y flips" ) << 1.0 << 100.0 << 0.0 << 0.0 << 10.0 << 90.0 << 10.0 << 10.0;
      // Pixel x is (mapX - xmin) / mupp and pixel y is (ymax - mapY) / mupp: here (1250 - 1000) /
      // 0.5 = 500 and (5000 - 4750) / 0.5 = 500.
      QTest::newRow( "offset, half unit pixels" ) << 0.5 << 5000.0 << 4000.0 << 1000.0 << 1250.0 << 4750.0 << 500.0 << 500.0;
      // Nothing is clamped to the extent: (999.5 - 1000) / 0.5 = -1, and y gives (5000 - 5000.5) /
      // 0.5 = -1.
      QTest::newRow( "outside the extent" ) << 0.5 << 5000.0 << 4000.0 << 1000.0 << 999.5 << 5000.5 << -1.0 << -1.0;
      QTest::newRow( "degrees" ) << 0.01 << 60.0 << 50.0 << 10.0 << 10.05 << 59.97 << 5.0 << 3.0;
      QTest::newRow( "negative coordinates" ) << 2.0 << -100.0 << -300.0 << -500.0 << -400.0 << -120.0 << 50.0 << 10.0;
    }

    void roundTrip()
    {
      QFETCH( double, mupp );
      QFETCH( double, ymax );
      QFETCH( double, ymin );
      QFETCH( double, xmin );
      QFETCH( double, mapX );
      QFETCH( double, mapY );
      QFETCH( double, pixelX );
      QFETCH( double, pixelY );

      const SkrMapToPixel m2p( mupp, ymax, ymin, xmin );
      SkrPoint p = m2p.transform( SkrPoint( mapX, mapY ) );
      // The table values get 1e-9 of slack because numbers such as 0.01 and 59.97 have no exact
      // binary form. The other overloads are compared with p at 1e-12, so they must agree with
      // each other more closely than with the table.
      QVERIFY2( p.compare( SkrPoint( pixelX, pixelY ), 1e-9 ), qPrintable( p.toString() ) );
      QVERIFY( m2p.transform( mapX, mapY ).compare( p, 1e-12 ) );

      // This overload overwrites its arguments, so it gets copies; mapX and mapY are still needed
      // as the reference for the way back.
      double x = mapX, y = mapY;
      m2p.transformInPlace( x, y );
      QVERIFY( SkrPoint( x, y ).compare( p, 1e-12 ) );

      SkrPoint inPlace( mapX, mapY );
      m2p.transform( &inPlace );
      QVERIFY( inPlace.compare( p, 1e-12 ) );

      // and back
      QVERIFY( m2p.toMapCoordinatesF( pixelX, pixelY ).compare( SkrPoint( mapX, mapY ), 1e-9 ) );
      QVERIFY( m2p.toMapPoint( pixelX, pixelY ).compare( SkrPoint( mapX, mapY ), 1e-9 ) );
      // The integer overloads can only be checked because the pixel columns hold whole numbers. A
      // row with a fractional pixel would lose it in qRound and fail here.
      const int ix = qRound( pixelX ), iy = qRound( pixelY );
      QVERIFY( m2p.toMapCoordinates( ix, iy ).compare( SkrPoint( mapX, mapY ), 1e-9 ) );
      QVERIFY( m2p.toMapCoordinates( QPoint( ix, iy ) ).compare( SkrPoint( mapX, mapY ), 1e-9 ) );

      // same transform through the setters
      SkrMapToPixel set;
      // The order differs from the constructor, which takes ymax, ymin, xmin after mupp. All four
      // are doubles, so a mix-up compiles; reading back each getter catches it.
      set.setParameters( mupp, xmin, ymin, ymax );
      QCOMPARE( set.mapUnitsPerPixel(), mupp );
      QCOMPARE( set.xMinimum(), xmin );
      QCOMPARE( set.yMinimum(), ymin );
      QCOMPARE( set.yMaximum(), ymax );
      QVERIFY( set.transform( mapX, mapY ).compare( p, 1e-12 ) );
    }

    void arraysAndEdges()
    {
      const SkrMapToPixel m2p( 2.0, 200.0, 0.0, 100.0 );
      std::vector<double> xs { 100.0, 120.0, 300.0 };
      std::vector<double> ys { 200.0, 180.0, 0.0, 55.0 }; // one more y than x: left alone
      m2p.transformInPlace( xs, ys );
      // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
      // With 2 units per pixel, x = 120 gives (120 - 100) / 2 = 10; the unpaired y stays 55, where
      // converting it would give 72.5.
      QCOMPARE( xs, ( std::vector<double> { 0.0, 10.0, 100.0 } ) );
      QCOMPARE( ys, ( std::vector<double> { 0.0, 10.0, 100.0, 55.0 } ) );

      QVector<double> qx { 100.0, 120.0 };
      QVector<double> qy { 200.0, 180.0 };
      m2p.transformInPlace( qx, qy );
      QCOMPARE( qx, ( QVector<double> { 0.0, 10.0 } ) );
      QCOMPARE( qy, ( QVector<double> { 0.0, 10.0 } ) );

      m2p.transform( static_cast<SkrPoint *>( nullptr ) ); // must not crash

      // an unset transform gives no infinities
      const SkrMapToPixel unset;
      const SkrPoint p = unset.transform( 5.0, 5.0 );
      // QCOMPARE on doubles uses a relative tolerance, which shrinks to nothing against 0.0, so
      // the result has to be exactly zero.
      QCOMPARE( p.x(), 0.0 );
      QCOMPARE( p.y(), 0.0 );

      const QString text = SkrMapToPixel( 0.25, 40.0, 30.0, -10.0 ).showParameters();
      QVERIFY2( text.contains( QLatin1String( "0.25" ) ) && text.contains( QLatin1String( "40" ) ) &&
                text.contains( QLatin1String( "30" ) ) && text.contains( QLatin1String( "-10" ) ), qPrintable( text ) );
    }

    void scale_data()
    {
      QTest::addColumn<double>( "dpi" );
      QTest::addColumn<Skerry::UnitType>( "units" );
      QTest::addColumn<SkrRectangle>( "extent" );
      QTest::addColumn<int>( "width" );
      QTest::addColumn<double>( "expected" );

      // 1000 px at 96 dpi are 1000/96 in = 0.2645833 m of screen showing 1000 m: 1:3779.5276
      QTest::newRow( "1 km on 1000 px, 96 dpi" ) << 96.0 << Skerry::Meters << SkrRectangle( 0, 0, 1000, 500 ) << 1000 << 3779.5275590551;
      // Only the width of the extent counts, not its position: the shift to x = 5000 changes
      // nothing, and the scale grows by 300 / 96.
      QTest::newRow( "same at 300 dpi" ) << 300.0 << Skerry::Meters << SkrRectangle( 5000, 0, 6000, 500 ) << 1000 << 11811.023622047;
      // 1000 ft = 12000 in on 10.41667 in
      QTest::newRow( "feet" ) << 96.0 << Skerry::Feet << SkrRectangle( 0, 0, 1000, 1000 ) << 1000 << 1152.0;
      // one degree at the equator: a * pi / 180 = 111319.4908 m
      QTest::newRow( "degree at the equator" ) << 96.0 << Skerry::Degrees << SkrRectangle( 0, -1, 1, 1 ) << 1000 << 111319.49079327 / 0.0254 * 0.096;
      // one degree of longitude at 60 degrees latitude is 55800.0 m on WGS 84
      QTest::newRow( "degree at 60N" ) << 96.0 << Skerry::Degrees << SkrRectangle( 10, 59, 11, 61 ) << 1000 << 55800.0016 / 0.0254 * 0.096;
      // The distance is taken at the middle latitude, here 60 south. Dividing by 0.0254 turns
      // metres into inches, and 0.096 is 96 dpi over 1000 px.
      QTest::newRow( "DMS are degrees" ) << 96.0 << Skerry::DegreesMinutesSeconds << SkrRectangle( 10, -61, 11, -59 ) << 1000 << 55800.0016 / 0.0254 * 0.096;
      QTest::newRow( "unknown units as meters" ) << 96.0 << Skerry::UnknownUnit << SkrRectangle( 0, 0, 1000, 1 ) << 1000 << 3779.5275590551;
      QTest::newRow( "no dpi" ) << 0.0 << Skerry::Meters << SkrRectangle( 0, 0, 1000, 1 ) << 1000 << 0.0;
      QTest::newRow( "no width" ) << 96.0 << Skerry::Meters << SkrRectangle( 0, 0, 1000, 1 ) << 0 << 0.0;
      // Zero width is enough to count as empty, even though this extent is one degree high. Like
      // the other unusable inputs, it must give a scale of 0.
      QTest::newRow( "empty extent" ) << 96.0 << Skerry::Degrees << SkrRectangle( 3, 3, 3, 4 ) << 1000 << 0.0;
      QTest::newRow( "infinite extent" ) << 96.0 << Skerry::Meters << SkrRectangle( 0, 0, std::numeric_limits<double>::infinity(), 1 ) << 1000 << 0.0;
    }

    void scale()
    {
      QFETCH( double, dpi );
      QFETCH( Skerry::UnitType, units );
      QFETCH( SkrRectangle, extent );
      QFETCH( int, width );
      QFETCH( double, expected );

      const SkrScaleCalculator calc( dpi, units );
      const double scale = calc.calculate( extent, width );
      // The tolerance is relative, about 0.0038 for a scale of 3779.5, with a floor of 1e-6 so
      // that rows expecting 0 do not need an exact zero. A NaN result fails because the comparison
      // is then false.
      QVERIFY2( std::fabs( scale - expected ) <= 1e-6 * std::max( 1.0, expected ),
                qPrintable( QStringLiteral( "%1 != %2" ).arg( scale, 0, 'f', 6 ).arg( expected, 0, 'f', 6 ) ) );
    }

    void scaleSettersAndDistance()
    {
      SkrScaleCalculator calc;
      QCOMPARE( calc.dpi(), 0.0 );
      QCOMPARE( calc.mapUnits(), Skerry::Meters );
      calc.setDpi( 96 );
      calc.setMapUnits( Skerry::Degrees );
      QCOMPARE( calc.dpi(), 96.0 );
      QCOMPARE( calc.mapUnits(), Skerry::Degrees );

      // along the parallel, symmetric in the hemisphere, zero at the pole
      const double north = calc.calculateGeographicDistance( SkrRectangle( -5, 40, 5, 50 ) );
      // Both extents are ten degrees wide with middle latitudes of 45 and -45, so only the sign of
      // the latitude and the longitudes differ.
      const double south = calc.calculateGeographicDistance( SkrRectangle( 100, -50, 110, -40 ) );
      QVERIFY( std::fabs( north - south ) < 1e-6 );
      QVERIFY( std::fabs( north - 10 * 78846.8 ) < 10 * 1.0 ); // 1 degree at 45 degrees: 78.85 km
      // The middle latitudes are 90 and 97.5: a parallel has no length at the pole, and an extent
      // past it must not yield a positive distance.
      QVERIFY( calc.calculateGeographicDistance( SkrRectangle( 0, 89, 1, 91 ) ) < 1e-6 );
      QVERIFY( calc.calculateGeographicDistance( SkrRectangle( 0, 95, 1, 100 ) ) < 1e-6 );
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here; without it the
// Q_OBJECT members stay undefined at link time.
SKERRY_TEST_MAIN( TestSkrMapToPixel )
#include "testskrmaptopixel.moc"
