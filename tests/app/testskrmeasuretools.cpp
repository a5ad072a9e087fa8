/*
 * Drives the tools for length, area and angle with synthetic mouse events on a real canvas and
 * compares the texts they show with known values. A test stores the settings it needs, builds its
 * tool as a local object and sets it on the canvas; clicks then pass through the tool into its
 * points, its window and its rubber bands, which the checks read. init() gives each test a fresh
 * canvas with a fixed scale, so pixels translate directly into map coordinates. The tests end by
 * unsetting the tool, because the canvas outlives it.
 */
#include "skrtestutils.h"

#include "skrcoordinatereferencesystem.h"
#include "skrdisplayangle.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolmeasureangle.h"
#include "skrmeasuredialog.h"
#include "skrmeasuretool.h"
#include "skrrubberband.h"

#include <QGraphicsScene>
#include <QLocale>
#include <QSettings>

#include <memory>

// Geodesic values from PROJ's geod on WGS 84:
//   printf "60 0 60 20\n60 20 45 20\n" | geod +ellps=WGS84 -I -f "%.6f" +units=m
// gives 1111742.542 and 1669128.442 m; the area of the triangle (0 60, 20 60, 20 45) is
// 926348795072.273 m² (geod_polygonarea of the same library).
class TestSkrMeasureTools : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<SkrMapCanvas> mCanvas;

    QWidget *view() { return mCanvas->viewport(); }

    void move( const QPoint &p )
    {
      QMouseEvent e( QEvent::MouseMove, p, view()->mapToGlobal( p ), Qt::NoButton, Qt::NoButton, Qt::NoModifier );
      QApplication::sendEvent( view(), &e );
    }

    // Moves the pointer to the spot first, as a real mouse would, so the tool has seen a move to p
    // before the press and release arrive there.
    void click( const QPoint &p, Qt::MouseButton button = Qt::LeftButton )
    {
      move( p );
      QTest::mouseClick( view(), button, Qt::NoModifier, p );
    }

    //! The number of a measure text ("1234.567 m" in the system locale).
    static double number( const QString &text )
    {
      // Takes the text before the first space: "1234.567 m" yields 1234.567. Unreadable text
      // yields NaN, and since comparisons with NaN are false, the tolerance checks of the callers
      // fail instead of passing by accident.
      bool ok = false;
      const double value = QLocale::system().toDouble( text.section( QLatin1Char( ' ' ), 0, 0 ), &ok );
      return ok ? value : std::nan( "" );
    }

    // Counts over all rubber bands in the scene, whichever tool owns them; other scene items fail
    // the cast and are skipped.
    int rubberBandVertices()
    {
      int n = 0;
      for ( QGraphicsItem *item : mCanvas->scene()->items() )
        if ( SkrRubberBand *band = dynamic_cast<SkrRubberBand *>( item ) )
          n += band->numberOfVertices();
      return n;
    }

  private slots:
    void init()
    {
      // Both calls have to precede the tools, which the tests construct later. With the base unit
      // kept, lengths are expected as 1111742.542 m and not in a larger unit.
      QSettings().clear();
      QSettings().setValue( QStringLiteral( "/skerry/measure/keepbaseunit" ), true );
      mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
      mCanvas->resize( 400, 300 );
      mCanvas->show();
      // The extent below relies on the canvas having its final size of 400 by 300: 40 degrees
      // across 400 pixels and 30 degrees down 300 pixels give the same 0.1 degree both ways.
      QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
      mCanvas->mapRenderer()->setDestinationCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:4326" ) ) );
      // 0.1 degree a pixel: the pixel (100, 100) is 0 60, (300, 100) is 20 60, (300, 250) is 20 45
      mCanvas->setExtent( SkrRectangle( -10, 40, 30, 70 ) );
    }

    void cleanup()
    {
      mCanvas.reset();
    }

    void distances_data()
    {
      QTest::addColumn<bool>( "ellipsoidal" );
      QTest::addColumn<QString>( "unit" );
      QTest::addColumn<double>( "first" );
      QTest::addColumn<double>( "second" );
      QTest::addColumn<QString>( "suffix" );
      QTest::addColumn<QString>( "header" );

      // Planar lengths come out in the units of the map, so the stored "meters" has no effect on
      // this row: 0 to 20 degrees east is 20, and 60 down to 45 degrees north is 15. The feet row
      // divides the same geodesic metres by 0.3048.
      QTest::newRow( "planar degrees" ) << false << "meters" << 20.0 << 15.0 << " degrees" << "Segments (in degrees)";
      QTest::newRow( "ellipsoid meters" ) << true << "meters" << 1111742.542 << 1669128.442 << " m" << "Segments (in meters)";
      QTest::newRow( "ellipsoid feet" ) << true << "feet" << 1111742.542 / 0.3048 << 1669128.442 / 0.3048 << " feet" << "Segments (in feet)";
    }

    void distances()
    {
      QFETCH( bool, ellipsoidal );
      QFETCH( QString, unit );
      QFETCH( double, first );
      QFETCH( double, second );
      QFETCH( QString, suffix );
      QFETCH( QString, header );

      QSettings().setValue( QStringLiteral( "/skerry/measure/projectionEnabled" ), ellipsoidal ? 2 : 0 );
      QSettings().setValue( QStringLiteral( "/skerry/measure/displayunits" ), unit );
      SkrMeasureTool tool( mCanvas.get(), false );
      mCanvas->setMapTool( &tool );
      SkrMeasureDialog *dialog = tool.dialog();
      QCOMPARE( dialog->segmentTable()->headerItem()->text( 0 ), header );

      click( QPoint( 100, 100 ) );
      QVERIFY( dialog->isVisible() );
      // the first row reads "0.0" until the pointer moves
      QCOMPARE( dialog->segmentTable()->topLevelItem( 0 )->text( 0 ), QStringLiteral( "0.0" ) );
      click( QPoint( 300, 100 ) );
      click( QPoint( 300, 250 ) );

      QTreeWidget *table = dialog->segmentTable();
      // One row per point: two finished segments, and a third row for the segment that starts at
      // the last point and still has length zero.
      QCOMPARE( table->topLevelItemCount(), 3 );
      QVERIFY2( std::fabs( number( table->topLevelItem( 0 )->text( 0 ) ) - first ) < 0.01, qPrintable( table->topLevelItem( 0 )->text( 0 ) ) );
      QVERIFY2( std::fabs( number( table->topLevelItem( 1 )->text( 0 ) ) - second ) < 0.01, qPrintable( table->topLevelItem( 1 )->text( 0 ) ) );
      QCOMPARE( table->topLevelItem( 2 )->text( 0 ), QLocale::system().toString( 0.0, 'f', 3 ) );
      QVERIFY2( std::fabs( number( dialog->totalText() ) - ( first + second ) ) < 0.01, qPrintable( dialog->totalText() ) );
      QVERIFY( dialog->totalText().endsWith( suffix ) );

      // the segment in progress follows the pointer; the total includes it
      move( QPoint( 300, 100 ) );
      QVERIFY( std::fabs( number( table->topLevelItem( 2 )->text( 0 ) ) - second ) < 0.01 );
      // Going back from (300, 250) to (300, 100) repeats the second segment, so the planar total
      // is 20 + 2 * 15 = 50.
      QVERIFY( std::fabs( number( dialog->totalText() ) - ( first + 2 * second ) ) < 0.02 );

      // switching the calculation rebuilds the table from the points
      dialog->ellipsoidalCheckBox()->setChecked( !ellipsoidal );
      QCOMPARE( QSettings().value( QStringLiteral( "/skerry/measure/projectionEnabled" ) ).toInt(), ellipsoidal ? 0 : 2 );
      QCOMPARE( table->topLevelItemCount(), 3 );
      // The rebuilt total covers the clicked points alone, 20 + 15 = 35 degrees, without the 15 of
      // the segment in progress that was counted just before.
      const double flippedTotal = number( dialog->totalText() );
      if ( ellipsoidal )
        QVERIFY( std::fabs( flippedTotal - 35.0 ) < 1e-9 );
      else
        QVERIFY( std::fabs( flippedTotal - ( 1111742.542 + 1669128.442 ) ) < 0.01 );
      mCanvas->unsetMapTool( &tool );
    }

    void areas()
    {
      SkrMeasureTool tool( mCanvas.get(), true );
      mCanvas->setMapTool( &tool );
      SkrMeasureDialog *dialog = tool.dialog();
      QVERIFY( dialog->segmentTable()->isHidden() );

      click( QPoint( 100, 100 ) );
      click( QPoint( 300, 100 ) );
      // two points and the pointer make a live area
      move( QPoint( 300, 250 ) );
      QVERIFY2( std::fabs( number( dialog->totalText() ) - 926348795072.273 ) < 1, qPrintable( dialog->totalText() ) );
      click( QPoint( 300, 250 ) );
      QVERIFY( dialog->totalText().endsWith( QStringLiteral( " m²" ) ) );
      QVERIFY( std::fabs( number( dialog->totalText() ) - 926348795072.273 ) < 1 );

      dialog->ellipsoidalCheckBox()->setChecked( false );
      // Half of 20 by 15 degrees: the right triangle has 150 square degrees in the plane.
      QCOMPARE( dialog->totalText(), QLocale().toString( 150.0, 'f', 3 ) + QStringLiteral( " sq.deg." ) );
      mCanvas->unsetMapTool( &tool );
    }

    void finishingAndRestarting()
    {
      SkrMeasureTool tool( mCanvas.get(), false );
      mCanvas->setMapTool( &tool );
      click( QPoint( 100, 100 ) );
      click( QPoint( 300, 100 ) );
      // a click on the first point adds nothing, a repeated point a zero segment
      click( QPoint( 100, 100 ) );
      QCOMPARE( tool.measuredPoints().size(), 2 );
      click( QPoint( 300, 100 ) );
      QCOMPARE( tool.measuredPoints().size(), 3 );
      QCOMPARE( tool.dialog()->segmentTable()->topLevelItemCount(), 3 );

      // a right click finishes: the pointer no longer moves the band
      click( QPoint( 300, 250 ), Qt::RightButton );
      const int vertices = rubberBandVertices();
      move( QPoint( 50, 50 ) );
      QCOMPARE( tool.measuredPoints().size(), 3 );
      QCOMPARE( rubberBandVertices(), vertices );
      // a left click then starts a new measurement at that click
      click( QPoint( 200, 200 ) );
      QCOMPARE( tool.measuredPoints().size(), 1 );
      // a right click finishes, a second one clears everything
      click( QPoint( 210, 200 ), Qt::RightButton );
      click( QPoint( 210, 200 ), Qt::RightButton );
      QVERIFY( tool.measuredPoints().isEmpty() );
      QCOMPARE( tool.dialog()->segmentTable()->topLevelItemCount(), 1 );
      mCanvas->unsetMapTool( &tool );
    }

    void geographicMapWithProjectedExtentWarns()
    {
      SkrMeasureTool tool( mCanvas.get(), false );
      // The extent runs to millions while the CRS is in degrees. It is set before the tool is
      // activated, as activation brings the warning.
      mCanvas->setExtent( SkrRectangle( -2e6, -1e6, 2e6, 2e6 ) );
      // Has to exist before the tool is set, since a modal box would otherwise hold up the test.
      // The count is then polled, so the box may also open from the event loop.
      SkrModalCloser closer;
      mCanvas->setMapTool( &tool );
      QTRY_COMPARE( closer.count(), 1 );
      QCOMPARE( closer.titles().first(), QStringLiteral( "Incorrect measure results" ) );
      mCanvas->unsetMapTool( &tool );
    }

    void angles_data()
    {
      QTest::addColumn<QPoint>( "firstArm" );
      QTest::addColumn<QPoint>( "secondArm" );
      QTest::addColumn<QString>( "units" );
      QTest::addColumn<QString>( "text" );

      // around the vertex at the pixel (200, 150); bearings grow clockwise from north
      const QPoint east( 300, 150 ), north( 200, 50 ), south( 200, 250 ), southWest( 100, 250 ), southEast( 300, 250 );
      QTest::newRow( "a quarter turn counter-clockwise" ) << east << north << "degrees" << "-90 degrees";
      QTest::newRow( "a quarter turn clockwise" ) << east << south << "degrees" << "90 degrees";
      QTest::newRow( "gon" ) << east << south << "gon" << "100 gon";
      QTest::newRow( "radians" ) << east << south << "radians" << "1.5708 radians";
      // Taken from -180 to 180 degrees, south-west is -135 and south-east 135, so the raw
      // difference is 270, which is brought back into the half-turn range as -90. The row below is
      // the mirror case, -270 becoming 90.
      QTest::newRow( "difference of 1.5 pi" ) << southWest << southEast << "degrees" << "-90 degrees";
      QTest::newRow( "difference of -1.5 pi" ) << southEast << southWest << "degrees" << "90 degrees";
    }

    void angles()
    {
      QFETCH( QPoint, firstArm );
      QFETCH( QPoint, secondArm );
      QFETCH( QString, units );
      QFETCH( QString, text );

      // planar bearings on a square map
      QSettings().setValue( QStringLiteral( "/skerry/measure/projectionEnabled" ), 0 );
      QSettings().setValue( QStringLiteral( "/skerry/measure/angleunits" ), units );
      mCanvas->mapRenderer()->setDestinationCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
      // One map unit per pixel both ways, so angles on the screen equal the planar angles on the
      // map.
      mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );

      SkrMapToolMeasureAngle tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      click( firstArm );
      click( QPoint( 200, 150 ) );
      // Two clicks give one arm and the vertex, which is no angle yet: the window exists but stays
      // hidden until a move supplies the other arm.
      QVERIFY( tool.resultDisplay() && !tool.resultDisplay()->isVisible() );
      move( secondArm );
      QVERIFY( tool.resultDisplay()->isVisible() );
      QCOMPARE( tool.resultDisplay()->angleText(), text );
      click( secondArm );
      // fixed: moving on changes nothing
      move( QPoint( 10, 10 ) );
      QCOMPARE( tool.resultDisplay()->angleText(), text );
      mCanvas->unsetMapTool( &tool );
    }

    void angleWindowClosed()
    {
      SkrMapToolMeasureAngle tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      // the right button places points too
      click( QPoint( 100, 100 ), Qt::RightButton );
      click( QPoint( 200, 100 ) );
      move( QPoint( 200, 200 ) );
      // Makes sure there is something to remove, so that the zero after closing the window means
      // the bands were emptied.
      QVERIFY( rubberBandVertices() > 0 );
      tool.resultDisplay()->reject();
      QCOMPARE( rubberBandVertices(), 0 );
      QVERIFY( tool.anglePoints().isEmpty() );
      QVERIFY( !tool.resultDisplay() );
      // the next click starts afresh with a new window
      click( QPoint( 50, 50 ) );
      QCOMPARE( tool.anglePoints().size(), 1 );
      QVERIFY( tool.resultDisplay() );
      mCanvas->unsetMapTool( &tool );
    }
};

SKERRY_TEST_MAIN( TestSkrMeasureTools )
#include "testskrmeasuretools.moc"
