/*
 * Drives the GPS panel through a real main window and reads its controls, the map canvas and the
 * written layers to see what came of it. Positions reach the panel in two ways: most tests hand a
 * made-up SkrGPSInformation straight to displayGPSInformation(), while the connection tests replay
 * a recorded NMEA drive through a pseudo-terminal or a local gpsd. One window and one panel are
 * shared by the tests, so init() and cleanup() put the panel back, and cleanup() also discards
 * edits and layers. Tests that need a pristine or preconfigured panel construct their own.
 * Digitised features are checked by committing the layer and reading the file back with OGR,
 * against the track or the positions in the drive.
 */
#include "skrtestutils.h"
#include "skrtestgpsd.h"
#include "skrtestpty.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrgeometry.h"
#include "skrgpsconnection.h"
#include "skrgpsconnectionregistry.h"
#include "skrgpsinformationwidget.h"
#include "skrgpsmarker.h"
#include "skrgpsskyplot.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrrasterlayer.h"
#include "skrresources.h"
#include "skrrubberband.h"
#include "skrvectorlayer.h"

#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTcpServer>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <functional>
#include <memory>

// The data table of tracksClosedByHand() stores lists of points in QVariant. Qt works out the
// metatype of a QList by itself once its element type is declared, so declaring SkrPoint is enough
// for those columns.
Q_DECLARE_METATYPE( QList<SkrSatelliteInfo> )
Q_DECLARE_METATYPE( SkrPoint )

namespace
{
  // Polls done() about every 20 ms with the event loop running, so sockets, timers and queued
  // signals go on working meanwhile. A condition that already holds returns without any wait. The
  // condition is evaluated at least twice, so it must have no side effects.
  bool waitFor( const std::function<bool()> &done, int ms )
  {
    QElapsedTimer timer;
    timer.start();
    while ( !done() && timer.elapsed() < ms )
      QTest::qWait( 20 );
    // Asked once more after the loop, so a condition that came true during the last wait still
    // counts even though the time is up.
    return done();
  }

  QList<QByteArray> driveLines()
  {
    // An unreadable file gives an empty list instead of a failure here; the tests then fail on
    // positions or sentences that never match.
    QFile file( SkrTestUtils::testDataDir() + QStringLiteral( "/gps_drive.nmea" ) );
    QList<QByteArray> lines;
    if ( file.open( QIODevice::ReadOnly ) )
    {
      for ( const QByteArray &line : file.readAll().split( '\n' ) )
      {
        // Trimming takes off the carriage return as well as blanks, so these lines hold the bare
        // sentence. The log check in serialReceiverWithLog() relies on that when it cuts the CR
        // from its own lines before comparing.
        if ( !line.trimmed().isEmpty() )
          lines << line.trimmed();
      }
    }
    return lines;
  }

  /**
   * The positions of the drive (longitude, latitude), read from its GGA sentences by hand:
   * what every digitised vertex must be one of.
   */
  QList<SkrPoint> drivePositions()
  {
    QList<SkrPoint> points;
    for ( const QByteArray &line : driveLines() )
    {
      const QList<QByteArray> f = line.split( ',' );
      // A GGA sentence without a fix has an empty latitude field and gives no position. value()
      // returns an empty array for a line with too few fields, where at() would assert; the at()
      // calls further down are reached only by GGA lines that do have a latitude.
      if ( !line.startsWith( "$GPGGA" ) || f.value( 2 ).isEmpty() )
        continue;
      // NMEA writes degrees and minutes run together, two digits of degrees for latitude and three
      // for longitude. So 4823.004 is 48 + 23.004 / 60 = 48.3834, and 00429.55 with W is -(4 +
      // 29.55 / 60) = -4.4925. Cutting both at the same place would spoil the longitude.
      const double lat = f.at( 2 ).left( 2 ).toDouble() + f.at( 2 ).mid( 2 ).toDouble() / 60.0;
      const double lon = f.at( 4 ).left( 3 ).toDouble() + f.at( 4 ).mid( 3 ).toDouble() / 60.0;
      points << SkrPoint( f.at( 5 ) == "W" ? -lon : lon, f.at( 3 ) == "S" ? -lat : lat );
    }
    return points;
  }

  // Takes longitude first, like SkrPoint. The tolerance of 1e-7 degrees is about a centimetre on
  // the ground; it leaves room for values read back from the panel's text boxes, which show eight
  // decimals and so are off by up to 5e-9. The drive is parsed again at each call.
  bool onTheDrive( double x, double y )
  {
    for ( const SkrPoint &p : drivePositions() )
    {
      if ( std::fabs( p.x() - x ) < 1e-7 && std::fabs( p.y() - y ) < 1e-7 )
        return true;
    }
    return false;
  }

  // Builds a position the panel accepts as a 3D fix: the status, fix type and quality are those of
  // the "3D" row in fixIndicator_data(). Satellite data is left at its defaults, so tests of the
  // satellite pages add their own.
  SkrGPSInformation fix( double lon, double lat )
  {
    SkrGPSInformation info;
    info.longitude = lon;
    info.latitude = lat;
    info.status = QLatin1Char( 'A' );
    info.fixType = 3;
    info.quality = 1;
    return info;
  }
}

// The GPS panel of the main window: settings, connecting through a serial line and gpsd,
// the status pages, the track, the position marker and digitising from positions.
class TestSkrGpsInformationWidget : public QObject
{
    Q_OBJECT

  private:
    // Created in initTestCase() and deleted in cleanupTestCase(); the tests in between share it.
    SkerryApp *mApp = nullptr;
    // Obtained from mApp and not deleted here. It must not be used once mApp is gone.
    SkrGPSInformationWidget *mPanel = nullptr;
    // Holds the GeoPackages and logs the tests write; QTemporaryDir removes it together with the
    // test object.
    QTemporaryDir mDir;
    // Counts up over the whole run and is not reset between tests, so no two layers get the same
    // file or name.
    int mFileCount = 0;

    SkrMapCanvas *canvas() { return mApp->mapCanvas(); }

    //! A GeoPackage layer of \a ogrType in WGS 84, added through the main window, current and editable.
    SkrVectorLayer *editableLayer( int ogrType, bool editable = true )
    {
      // The counter is raised before use, so the first layer is gps1.gpkg with the name track1,
      // and the name below uses the same number.
      const QString path = mDir.filePath( QStringLiteral( "gps%1.gpkg" ).arg( ++mFileCount ) );
      QString error;
      if ( !SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "track" ), ogrType, 4326,
      { { QStringLiteral( "name" ), OFTString } }, QStringList(), {}, &error ) )
      {
        qWarning( "%s", qPrintable( error ) );
        return nullptr;
      }
      SkrVectorLayer *layer = mApp->addVectorLayer( path, QStringLiteral( "track%1" ).arg( mFileCount ), QStringLiteral( "ogr" ) );
      if ( !layer )
        return nullptr;
      // The layer is made current before editing starts, because the panel's close button follows
      // the current layer and its editing state. On failure the caller gets null and must check
      // it; a layer already added is then left for cleanup() to remove.
      mApp->setActiveLayer( layer );
      if ( editable && !mApp->toggleEditing( layer ) )
        return nullptr;
      canvas()->stopRendering();
      return layer;
    }

    // Walks the vertices by index until the geometry reports a negative squared distance. A real
    // squared distance is zero or more, so a negative one marks an index past the last vertex. The
    // point passed in plays no part in that. For a polygon ring the repeated closing vertex is
    // listed too.
    static QList<SkrPoint> vertices( const SkrGeometry &g )
    {
      QList<SkrPoint> list;
      for ( int i = 0; g.sqrDistToVertexAt( SkrPoint(), i ) >= 0; ++i )
        list << g.vertexAt( i );
      return list;
    }

    QString status() { return mApp->statusBar()->currentMessage(); }

    //! Resets what a test may have changed on the panel.
    void resetPanel()
    {
      // Disconnecting comes first, so that no receiver delivers further positions while the rest
      // is put back. Automatic points go off before the track is reset, so the track starts empty
      // and stays so.
      mPanel->mConnectButton->setChecked( false );
      mPanel->mCbxAutoAddVertices->setChecked( false );
      mPanel->mBtnResetFeature->click();
      mPanel->mLogFileGroupBox->setChecked( false );
      mPanel->mGroupShowMarker->setChecked( true );
      // Tests that display positions leave the map where it is unless they choose another mode
      // themselves.
      mPanel->radNeverRecenter->setChecked( true );
      // Page 3 is the page a newly made panel starts on, as dockAndDefaults() checks.
      mPanel->mStackedWidget->setCurrentIndex( 3 );
      // The flag, not the coordinates, says that there is no position, since 0, 0 is a real place.
      // Leaving it set would let nothingBeforeAFix() add a point at the position of an earlier
      // test.
      mPanel->mLastPositionValid = false;
      mPanel->mLastPosition = SkrPoint( 0, 0 );
    }

    //! Adds the pseudo-terminal to the serial ports offered (the system lists no pseudo-terminals) and chooses it.
    void chooseSerialPort( const QString &name )
    {
      // The device name travels as the item's data, and the text is just a label. A new item goes
      // to the end of the list, so the last index selects it; repeated calls add further entries
      // and choose the newest.
      mPanel->mCboDevices->addItem( QStringLiteral( "test receiver" ), name );
      mPanel->mCboDevices->setCurrentIndex( mPanel->mCboDevices->count() - 1 );
      mPanel->mRadUserPath->setChecked( true );
    }

    // Checking the button only starts the search, and the receiver appears later from the event
    // loop, hence the wait of up to 20 seconds. A false result means that no receiver turned up in
    // that time.
    bool connectPanel()
    {
      mPanel->mConnectButton->setChecked( true );
      return waitFor( [this] { return mPanel->receiver() != nullptr; }, 20000 );
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      // Written before the window is made and before any feature is added. A form asking for
      // attribute values would be modal, and the digitising tests have nothing that fills it in.
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/disable_enter_attribute_values_dialog" ), true );
      mApp = new SkerryApp( nullptr, false );
      mApp->resize( 1000, 800 );
      QCoreApplication::processEvents();
      mPanel = mApp->gpsInformationWidget();
      QVERIFY( mPanel );
    }

    void cleanupTestCase()
    {
      delete mApp;
      mApp = nullptr;
    }

    // QtTest calls this before each test function and each data row. The reset therefore also
    // covers the state of the panel right after the window was built, before any cleanup() has
    // run.
    void init()
    {
      resetPanel();
    }

    void cleanup()
    {
      // The panel is reset while its layers still exist, then open edits are thrown away, and only
      // then are the layers removed, so that no layer goes with changes pending.
      resetPanel();
      for ( SkrMapLayer *layer : SkrMapLayerRegistry::instance()->mapLayers() )
      {
        SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
        if ( vlayer && vlayer->isEditable() )
          vlayer->rollBack();
      }
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      // mapFollowsThePosition() turns projections on; left on, the next test would see the canvas
      // in metres of that projection instead of degrees.
      canvas()->mapRenderer()->setProjectionsEnabled( false );
    }

    void dockAndDefaults()
    {
      // The dock is found by its object name, which makes that name part of what is tested.
      QDockWidget *dock = mApp->findChild<QDockWidget *>( QStringLiteral( "GPSInformation" ) );
      QVERIFY( dock );
      QCOMPARE( dock->windowTitle(), QStringLiteral( "GPS Information" ) );
      QCOMPARE( dock->widget(), mPanel );
      QVERIFY( dock->isHidden() );
      QCOMPARE( dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea );
      QVERIFY( dock->toggleViewAction()->isEnabled() );
      dock->toggleViewAction()->trigger();
      QVERIFY( dock->isVisible() );
      // Triggered a second time to hide the dock again, because panelOpensWithItsPageWhole()
      // expects its first trigger to open it.
      dock->toggleViewAction()->trigger();

      // a panel made with no stored settings
      std::unique_ptr<SkrGPSInformationWidget> panel( new SkrGPSInformationWidget( canvas() ) );
      // The shared panel cannot serve for the defaults, since init() has already changed some of
      // its controls, such as the recentring mode.
      QCOMPARE( panel->mStackedWidget->currentIndex(), 3 );
      QVERIFY( panel->mRadAutodetect->isChecked() );
      QVERIFY( !panel->mRadInternal->isEnabled() );
      QVERIFY( panel->radRecenterWhenNeeded->isChecked() );
      QVERIFY( panel->mSpinMapExtentMultiplier->isEnabled() );
      QCOMPARE( panel->mSpinMapExtentMultiplier->value(), 50 );
      QCOMPARE( panel->fixIndicatorState(), int( SkrGPSInformationWidget::NoData ) );
      // This panel is not shown on the screen, so isVisible() would be false for any of its
      // children. isHidden() tells whether the button itself was hidden.
      QVERIFY( panel->mBtnDebug->isHidden() );
      QVERIFY( !panel->mBtnCloseFeature->isEnabled() );
      QCOMPARE( panel->mBtnCloseFeature->text(), QStringLiteral( "&Add feature" ) );
      // automatic points are off, so a track point can be added by hand
      QVERIFY( !panel->mCbxAutoAddVertices->isChecked() );
      QVERIFY( panel->mBtnAddVertex->isEnabled() );
      // The host belongs to the gpsd choice and stays disabled while autodetection is chosen. The
      // port has its default text all the same.
      QVERIFY( !panel->mGpsdHost->isEnabled() );
      QCOMPARE( panel->mGpsdPort->text(), QStringLiteral( "2947" ) );
      QCOMPARE( panel->mSliderMarkerSize->value(), 12 );
      QCOMPARE( panel->mTrackBandColor, QColor( Qt::red ) );
    }

    // The panel opens beside the layers with room for its page: the page shows whole
    // (nothing to scroll to, no control cut at the side) where the window has the room, and
    // a panel kept from a session at a strip's height opens so again.
    void panelOpensWithItsPageWhole()
    {
      QDockWidget *dock = mApp->findChild<QDockWidget *>( QStringLiteral( "GPSInformation" ) );
      QDockWidget *layers = mApp->findChild<QDockWidget *>( QStringLiteral( "Legend" ) );
      QVERIFY( dock && layers );
      QScrollArea *area = mPanel->findChild<QScrollArea *>( QStringLiteral( "scrollAreaOptions" ) );
      QGroupBox *connection = mPanel->findChild<QGroupBox *>( QStringLiteral( "mDeviceGroupBox" ) );
      QVERIFY( area && area->widget() && connection );
      // Sizes of docks and viewports are settled only in a window that is really shown, so the
      // measurements wait until it is exposed.
      mApp->show();
      QVERIFY( QTest::qWaitForWindowExposed( mApp ) );
      // a window of a laptop's screen, where the options page is taller than the column of
      // panels, and a tall one, where it fits
      for ( const int windowHeight : { 900, 1600 } )
      {
        mApp->resize( 1440, windowHeight );
        QCoreApplication::processEvents();
        // The first round opens the dock at the size it has on arrival, the second after it was
        // squeezed to 40 pixels and closed. Both must meet the same demands.
        for ( int round = 0; round < 2; ++round )
        {
          dock->toggleViewAction()->trigger();
          QVERIFY( dock->isVisible() );
          QTest::qWait( 50 );
          // Gathered before the checks so that a failure on another screen or style tells the
          // measured sizes.
          const QString sizes = QStringLiteral( "window %1, panel %2x%3, layers %4, page %5 of %6" )
                                .arg( windowHeight ).arg( dock->width() ).arg( dock->height() ).arg( layers->height() )
                                .arg( area->viewport()->height() ).arg( area->widget()->minimumSizeHint().height() );
          // no control cut at the side
          QVERIFY2( area->viewport()->width() >= area->widget()->minimumSizeHint().width(), qPrintable( sizes ) );
          QVERIFY2( !area->horizontalScrollBar()->isVisible(), qPrintable( sizes ) );
          // the first group whole, the page whole where the column has room for it, and the
          // layers keep a third of the column
          const int column = dock->height() + layers->height();
          // The group's geometry is relative to the page inside the scroll area, so this
          // comparison fits a page that is scrolled to its top, as after opening.
          QVERIFY2( connection->geometry().bottom() < area->viewport()->height(), qPrintable( sizes ) );
          // The dock's size hint less that of the scroll area is the height taken by everything
          // around the page. Added to the page's own height, it is the height the dock would need.
          // With a page of 700, a dock hint of 400 and an area hint of 300 that is 800: it fits a
          // column of 1300, whose two thirds are 866, but not one of 900, where 600 remain and a
          // scroll bar is accepted.
          if ( area->widget()->minimumSizeHint().height() + dock->sizeHint().height() - area->sizeHint().height() < column * 2 / 3 )
            QVERIFY2( !area->verticalScrollBar()->isVisible(), qPrintable( sizes ) );
          // Ten pixels of slack take up rounding and the frames: in a column of 900 the layers
          // must keep at least 290.
          QVERIFY2( layers->height() >= column / 3 - 10, qPrintable( sizes ) );
          // The dock gets its preferred height or two thirds of the column, whichever is less,
          // with the same slack. A dock hint of 400 in a column of 900 asks for 390, a hint of 800
          // for 590.
          QVERIFY2( dock->height() >= std::min( dock->sizeHint().height(), column * 2 / 3 ) - 10, qPrintable( sizes ) );
          // closed as a strip: opens so again
          mApp->resizeDocks( { dock }, { 40 }, Qt::Vertical );
          // The new height has to take effect before the dock is hidden, or the next round would
          // not start from a strip.
          QCoreApplication::processEvents();
          dock->toggleViewAction()->trigger();
          QVERIFY( dock->isHidden() );
        }
      }
    }

    void settingsAreKept()
    {
      QSettings settings;
      // The values differ from the defaults checked in dockAndDefaults(), so a panel that ignored
      // its stored settings would be noticed.
      settings.setValue( QStringLiteral( "/gps/portMode" ), "gpsd" );
      settings.setValue( QStringLiteral( "/gps/panMode" ), "none" );
      settings.setValue( QStringLiteral( "/gps/showDebug" ), true );
      // The host contains colons itself, which shows that host and port are kept as two separate
      // values.
      settings.setValue( QStringLiteral( "/gps/gpsdHost" ), "::1" );
      settings.setValue( QStringLiteral( "/gps/gpsdPort" ), 40000 );
      settings.setValue( QStringLiteral( "/gps/trackColor" ), QColor( Qt::blue ) );
      {
        // The panel lives in an inner scope, so it is gone before the stored values are read. The
        // checks hold whether a choice is stored when it is made or when the panel is destroyed.
        SkrGPSInformationWidget panel( canvas() );
        // the connection chosen last is chosen again
        QVERIFY( panel.mRadGpsd->isChecked() );
        QVERIFY( panel.mGpsdHost->isEnabled() );
        QVERIFY( !panel.mCboDevices->isEnabled() );
        QCOMPARE( panel.mGpsdHost->text(), QStringLiteral( "::1" ) );
        QCOMPARE( panel.mGpsdPort->text(), QStringLiteral( "40000" ) );
        QVERIFY( panel.radNeverRecenter->isChecked() );
        QVERIFY( !panel.mSpinMapExtentMultiplier->isEnabled() );
        QVERIFY( !panel.mBtnDebug->isHidden() );
        QCOMPARE( panel.mTrackBandColor, QColor( Qt::blue ) );
        // These three choices are read back further down: the box in the loop, the recentring mode
        // and the connection after it.
        panel.radRecenterMap->setChecked( true );
        panel.mRadUserPath->setChecked( true );
        panel.mCbxAutoAddVertices->setChecked( true );
      }
      // the add-point button follows the stored box from the start, either way
      for ( const bool autoAdd : { true, false } )
      {
        // The first pass finds the true left by the panel above, opens with the box checked and
        // unchecks it. The second pass finds that false, opens unchecked and checks it. Each pass
        // thus tests what the panel before it stored.
        QCOMPARE( settings.value( QStringLiteral( "/gps/autoAddVertices" ) ).toBool(), autoAdd );
        SkrGPSInformationWidget panel( canvas() );
        QCOMPARE( panel.mCbxAutoAddVertices->isChecked(), autoAdd );
        QCOMPARE( panel.mBtnAddVertex->isEnabled(), !autoAdd );
        panel.mCbxAutoAddVertices->setChecked( !autoAdd );
        QCOMPARE( panel.mBtnAddVertex->isEnabled(), autoAdd );
      }
      // Two more panels have come and gone since this was chosen, so the check also shows that a
      // panel which merely loads the choice does not overwrite it. The port was not touched by any
      // of them and must still be 40000.
      QCOMPARE( settings.value( QStringLiteral( "/gps/portMode" ) ).toString(), QStringLiteral( "explicitPort" ) );
      QCOMPARE( settings.value( QStringLiteral( "/gps/panMode" ) ).toString(), QStringLiteral( "recenterAlways" ) );
      QCOMPARE( settings.value( QStringLiteral( "/gps/gpsdPort" ) ).toInt(), 40000 );

      // no receiver built into the machine is offered: a stored choice of it falls back to autodetection
      settings.setValue( QStringLiteral( "/gps/portMode" ), "internalGPS" );
      {
        SkrGPSInformationWidget panel( canvas() );
        QVERIFY( panel.mRadAutodetect->isChecked() );
      }
      // Removed after the last local panel is gone, so that it cannot store them again. The list
      // has the keys set by hand above and autoAddVertices, which the panels wrote themselves.
      for ( const char *key : { "portMode", "panMode", "showDebug", "gpsdHost", "gpsdPort", "trackColor", "autoAddVertices" } )
        settings.remove( QStringLiteral( "/gps/" ) + key );
    }

    void fixIndicator_data()
    {
      QTest::addColumn<QString>( "status" );
      QTest::addColumn<int>( "fixType" );
      QTest::addColumn<int>( "quality" );
      QTest::addColumn<int>( "indicator" );
      QTest::addColumn<QColor>( "color" );

      // A quality of -1 stands for unknown, unlike 0, which means no position. With no status and
      // no fix type either, the indicator shows that there is no data, not that there is no fix.
      QTest::newRow( "nothing known" ) << QString() << 0 << -1 << int( SkrGPSInformationWidget::NoData ) << QColor( Qt::darkGray );
      QTest::newRow( "3D" ) << "A" << 3 << 1 << int( SkrGPSInformationWidget::Fix3D ) << QColor( Qt::green );
      QTest::newRow( "2D" ) << "A" << 2 << 1 << int( SkrGPSInformationWidget::Fix2D ) << QColor( Qt::yellow );
      // The rows give the precedence: a void status or a quality of 0 means no fix whatever the
      // fix type says, and a quality above 0 counts as a 3D fix when status and fix type are
      // missing.
      QTest::newRow( "void status wins over 3D" ) << "V" << 3 << 1 << int( SkrGPSInformationWidget::NoFix ) << QColor( Qt::red );
      QTest::newRow( "2D without position" ) << "A" << 2 << 0 << int( SkrGPSInformationWidget::NoFix ) << QColor( Qt::red );
      QTest::newRow( "quality only" ) << QString() << 0 << 2 << int( SkrGPSInformationWidget::Fix3D ) << QColor( Qt::green );
    }

    void fixIndicator()
    {
      QFETCH( QString, status );
      QFETCH( int, fixType );
      QFETCH( int, quality );
      QFETCH( int, indicator );
      QFETCH( QColor, color );

      SkrGPSInformation info;
      // A row without a status leaves the field at its default, because at( 0 ) must not be called
      // on an empty string.
      if ( !status.isEmpty() )
        info.status = status.at( 0 );
      info.fixType = fixType;
      info.quality = quality;
      mPanel->displayGPSInformation( info );
      QCOMPARE( mPanel->fixIndicatorState(), indicator );
      // One pixel is enough, as the indicator has a single colour for each state.
      // Qt::ReturnByValue picks the overload of pixmap() that returns a copy instead of a pointer.
      QCOMPARE( mPanel->mLblStatusIndicator->pixmap( Qt::ReturnByValue ).toImage().pixelColor( 1, 1 ), color );
      // a fix at 0, 0 is a position like any other
      QCOMPARE( mPanel->mLastPositionValid, indicator == SkrGPSInformationWidget::Fix2D || indicator == SkrGPSInformationWidget::Fix3D );
    }

    void positionPage()
    {
      mPanel->mBtnPosition->click();
      SkrGPSInformation info = fix( -4.4925, 48.3834 );
      // Neither 45.55 nor 23.15 has an exact binary form, and the nearest doubles lie just below
      // them. With one decimal they therefore show as 45.5 and 23.1, not rounded up as one might
      // expect on paper.
      info.elevation = 45.55;
      info.speed = 23.15;
      info.direction = 126;
      info.hdop = 0.9;
      info.vdop = 1.5;
      info.pdop = 1.8;
      info.hacc = 17.1;
      info.vacc = 34.5;
      info.fixMode = QLatin1Char( 'A' );
      info.quality = 2;
      info.satellitesUsed = 8;
      info.utcDateTime = QDateTime( QDate( 2024, 3, 14 ), QTime( 12, 0, 5 ), Qt::UTC );
      mPanel->displayGPSInformation( info );
      // Pairs each box with its whole text, units included, so a change of decimals or of a unit
      // shows up here. The accuracies are written without a blank before the unit, the altitude
      // with one.
      const QList<QPair<QLineEdit *, QString> > expected
      {
        { mPanel->mTxtLatitude, "48.38340000" }, { mPanel->mTxtLongitude, "-4.49250000" }, { mPanel->mTxtAltitude, "45.5 m" },
        { mPanel->mTxtSpeed, "23.1 km/h" }, { mPanel->mTxtDirection, QStringLiteral( "126.0\u00b0" ) }, { mPanel->mTxtHdop, "0.9" },
        { mPanel->mTxtVdop, "1.5" }, { mPanel->mTxtPdop, "1.8" }, { mPanel->mTxtHacc, "17.1m" }, { mPanel->mTxtVacc, "34.5m" },
        { mPanel->mTxtFixMode, "Automatic" }, { mPanel->mTxtFixType, "3D" }, { mPanel->mTxtQuality, "Differential" },
        { mPanel->mTxtStatus, "Valid" }, { mPanel->mTxtSatellitesUsed, "8" },
        { mPanel->mTxtDateTime, info.utcDateTime.toString() },
      };
      for ( const auto &e : expected )
        QCOMPARE( e.first->text(), e.second );

      // codes outside the known ones show as numbers or not at all; the values still show
      info.fixMode = QLatin1Char( 'X' );
      // Fix type and quality are numbers and appear as such when unknown, here 7 and 5. Fix mode
      // and status are letters, and an unknown letter leaves the box empty.
      info.fixType = 7;
      info.quality = 5;
      info.status = QLatin1Char( 'Q' );
      // One more than the highest latitude there is. The box shows it unchanged, so that the user
      // sees what the receiver sent, while the stored position must not take it over.
      info.latitude = 91;
      mPanel->displayGPSInformation( info );
      QCOMPARE( mPanel->mTxtFixMode->text(), QString() );
      QCOMPARE( mPanel->mTxtFixType->text(), QStringLiteral( "7" ) );
      QCOMPARE( mPanel->mTxtQuality->text(), QStringLiteral( "5" ) );
      QCOMPARE( mPanel->mTxtStatus->text(), QString() );
      QCOMPARE( mPanel->mTxtLatitude->text(), QStringLiteral( "91.00000000" ) );
      // ... but latitude 91 is no position: the last one stays
      QCOMPARE( mPanel->mLastPosition, SkrPoint( -4.4925, 48.3834 ) );
      // The quality for unknown leaves the box empty instead of printing -1.
      info.quality = -1;
      mPanel->displayGPSInformation( info );
      QCOMPARE( mPanel->mTxtQuality->text(), QString() );

      // the time in the format of the settings
      mPanel->mTimeFormat = QStringLiteral( "yyyy-MM-dd hh:mm" );
      // The boxes are filled during an update, so the same information is displayed again to bring
      // in the new format. The seconds of 12:00:05 drop out of it.
      mPanel->displayGPSInformation( info );
      QCOMPARE( mPanel->mTxtDateTime->text(), QStringLiteral( "2024-03-14 12:00" ) );
      // resetPanel() does not touch the format, so it is cleared here for the tests that follow.
      mPanel->mTimeFormat.clear();
    }

    void satellitePages()
    {
      SkrGPSInformation info = fix( 1, 1 );
      info.satInfoComplete = true;
      SkrSatelliteInfo weak;
      weak.id = 5;
      // Signals of 29 and 30 sit on either side of the colour limit: the first is drawn red, the
      // second black.
      weak.signal = 29;
      weak.azimuth = 90;
      // An elevation of 0 is the horizon and 90 the point overhead, so the two named satellites
      // lie at the rim and at the centre of the sky plot.
      weak.elevation = 0;
      SkrSatelliteInfo strong;
      strong.id = 7;
      strong.signal = 30;
      strong.azimuth = 0;
      strong.elevation = 90;
      SkrSatelliteInfo unnamed;
      // An id of 0 marks a satellite that cannot be named. It gets a bar on the signal page but no
      // marker on the sky plot.
      unnamed.id = 0;
      unnamed.signal = 50;
      info.satellitesInView = { weak, strong, unnamed };

      // signal page: a bar per satellite, unnamed ones too
      mPanel->mBtnSignal->click();
      mPanel->displayGPSInformation( info );
      // Each satellite adds four points to the curve, so three make twelve, and satellite i has
      // the points from 4 * i on, its bar reaching from x = i to i + 1.
      QCOMPARE( int( mPanel->mSignalCurve->dataSize() ), 12 );
      // The second point of the first bar is its top left corner, at x = 0 and the signal of 29.
      QCOMPARE( mPanel->mSignalCurve->sample( 1 ), QPointF( 0, 29 ) );
      // Point 10 is 4 * 2 + 2, the top right corner of the third bar: x = 3 and the signal of 50.
      // It is the unnamed satellite, which shows that it is drawn.
      QCOMPARE( mPanel->mSignalCurve->sample( 10 ), QPointF( 3, 50 ) );
      // The axis ends where the last bar does, so its upper bound equals the number of satellites.
      QCOMPARE( mPanel->mSignalPlot->axisScaleDiv( QwtPlot::xBottom ).upperBound(), 3.0 );
      // the satellites page is not shown: it stays as it was
      QVERIFY( mPanel->mSkyPlot->markers().isEmpty() );

      // satellites page: named satellites only, weak ones red
      mPanel->mBtnSatellites->click();
      // Switching the page does not draw the earlier data by itself in this test; the information
      // is displayed again so that the page now shown takes it.
      mPanel->displayGPSInformation( info );
      const QList<SkrGpsSkyPlot::Marker> markers = mPanel->mSkyPlot->markers();
      QCOMPARE( markers.size(), 2 );
      QCOMPARE( markers.at( 0 ).label, QStringLiteral( "5" ) );
      QCOMPARE( markers.at( 0 ).color, QColor( Qt::red ) );
      QCOMPARE( markers.at( 1 ).color, QColor( Qt::black ) );
      // north up, east right, the zenith in the middle
      const QPointF zenith = mPanel->mSkyPlot->toWidget( 0, 90 );
      const QPointF east = mPanel->mSkyPlot->toWidget( 90, 0 );
      // East on the horizon has to lie right of the centre at the same height. The small tolerance
      // covers the rounding of sine and cosine.
      QVERIFY( east.x() > zenith.x() && std::fabs( east.y() - zenith.y() ) < 1e-6 );
      // Widget coordinates grow downwards, so north at the top has the smaller y.
      QVERIFY( mPanel->mSkyPlot->toWidget( 0, 0 ).y() < zenith.y() );
      // grab() paints the widget into a pixmap, which runs the drawing code with markers present
      // even if the plot has not been painted on the screen.
      const QImage image = mPanel->mSkyPlot->grab().toImage();
      QVERIFY( !image.isNull() );

      // an incomplete list changes neither plot
      info.satInfoComplete = false;
      // The list has shrunk to one satellite, which would give one marker and four curve points.
      // The old counts of 2 and 12 must remain while the list is flagged as incomplete.
      info.satellitesInView = { strong };
      mPanel->displayGPSInformation( info );
      QCOMPARE( mPanel->mSkyPlot->markers().size(), 2 );
      mPanel->mBtnSignal->click();
      mPanel->displayGPSInformation( info );
      QCOMPARE( int( mPanel->mSignalCurve->dataSize() ), 12 );

      // the debug page shows what came since the last update
      mPanel->mBtnDebug->click();
      // Text put in by hand stands for the output of an earlier update. No receiver is connected,
      // so there is nothing new to show and the page must end up empty.
      mPanel->mGPSPlainTextEdit->setPlainText( QStringLiteral( "old" ) );
      mPanel->displayGPSInformation( info );
      QVERIFY( mPanel->mGPSPlainTextEdit->toPlainText().isEmpty() );
    }

    void mapFollowsThePosition()
    {
      SkrVectorLayer *layer = editableLayer( wkbLineString );
      QVERIFY( layer );
      canvas()->setExtent( SkrRectangle( 0, 0, 10, 10 ) );
      // The percentage scales the map extent to the area a position may move in before the map
      // follows. At 100 that is the whole map, which makes 6, 6 an inside position and 30, 20 an
      // outside one.
      mPanel->mSpinMapExtentMultiplier->setValue( 100 );

      // never: the map stays
      mPanel->radNeverRecenter->setChecked( true );
      // The centre is read back from the canvas instead of being assumed, since the later checks
      // are about whether it moves.
      const SkrPoint centre = canvas()->extent().center();
      mPanel->displayGPSInformation( fix( 20, 20 ) );
      QCOMPARE( canvas()->extent().center(), centre );

      // when leaving, at 100 %: only a position outside the map moves it
      mPanel->radRecenterWhenNeeded->setChecked( true );
      mPanel->displayGPSInformation( fix( 6, 6 ) );
      QCOMPARE( canvas()->extent().center(), centre );
      mPanel->displayGPSInformation( fix( 30, 20 ) );
      // The extent is rebuilt around the position with floating-point arithmetic, so the centre is
      // compared with a tolerance.
      QVERIFY( std::fabs( canvas()->extent().center().x() - 30 ) < 1e-6 );

      // always
      mPanel->radRecenterMap->setChecked( true );
      mPanel->displayGPSInformation( fix( 31, 21 ) );
      QVERIFY( std::fabs( canvas()->extent().center().y() - 21 ) < 1e-6 );
      const SkrRectangle before = canvas()->extent();
      // the same position again moves nothing and adds no track point
      mPanel->mCbxAutoAddVertices->setChecked( true );
      mPanel->displayGPSInformation( fix( 32, 22 ) );
      mPanel->displayGPSInformation( fix( 32, 22 ) );
      // Positions shown before the box was checked are not in the track, and the repeated 32, 22
      // counts once. The count is therefore 1 here and 2 after 33, 22.
      QCOMPARE( mPanel->trackPoints().size(), 1 );
      mPanel->displayGPSInformation( fix( 33, 22 ) );
      QCOMPARE( mPanel->trackPoints().size(), 2 );
      QVERIFY( canvas()->extent() != before );
      // While points are added automatically, the button for adding one by hand is disabled.
      QVERIFY( !mPanel->mBtnAddVertex->isEnabled() );

      // the marker sits on the position at the chosen size; off, it goes
      QVERIFY( mPanel->mPositionMarker );
      QVERIFY( mPanel->mPositionMarker->hasImage() );
      mPanel->mSliderMarkerSize->setValue( 13 );
      // A further position is shown after the slider moved, and the marker is then checked for
      // both the new size and the new place.
      mPanel->displayGPSInformation( fix( 34, 22 ) );
      // The marker is centred on its position, so a size of 13 reaches 6.5 pixels to each side. An
      // odd size shows that the half is not cut off.
      QCOMPARE( mPanel->mPositionMarker->boundingRect(), QRectF( -6.5, -6.5, 13, 13 ) );
      QCOMPARE( mPanel->mPositionMarker->mapPosition(), SkrPoint( 34, 22 ) );
      mPanel->mGroupShowMarker->setChecked( false );
      // Switching the marker off does not stop the track: 35, 22 is still added to it, which
      // matters for the count at the end.
      mPanel->displayGPSInformation( fix( 35, 22 ) );
      QVERIFY( !mPanel->mPositionMarker );

      // a position the map's projection cannot take: caught at every point, nothing moves
      mPanel->mGroupShowMarker->setChecked( true );
      // (an orthographic map of one hemisphere cannot show the other)
      SkrCoordinateReferenceSystem globe;
      // The view from far above 0, 0, which has the meridians from 90 west to 90 east on its
      // visible side. The extent set below is in the metres of this projection.
      QVERIFY( globe.createFromProj4( QStringLiteral( "+proj=ortho +lat_0=0 +lon_0=0 +datum=WGS84 +units=m +no_defs" ) ) );
      canvas()->mapRenderer()->setProjectionsEnabled( true );
      canvas()->mapRenderer()->setDestinationCrs( globe );
      canvas()->setExtent( SkrRectangle( 0, 0, 1000, 1000 ) );
      mPanel->displayGPSInformation( fix( 1, 1 ) );
      QVERIFY( mPanel->mPositionMarker );
      const SkrRectangle projected = canvas()->extent();
      const SkrPoint markerAt = mPanel->mPositionMarker->mapPosition();
      // A degree of longitude on the equator is about 111320 m, and the projection gives slightly
      // less. The margin of 1000 m is enough for that but not for a marker left in degrees.
      QVERIFY( std::fabs( markerAt.x() - 111320 ) < 1000 );
      // The longitude of 170 is on the far side of the globe, so the transformation fails. Map and
      // marker must both stay as the last good position left them.
      mPanel->displayGPSInformation( fix( 170, 0 ) );
      QCOMPARE( canvas()->extent(), projected );
      QCOMPARE( mPanel->mPositionMarker->mapPosition(), markerAt );
      // The six are the positions at 32, 33, 34 and 35, then 1, 1 and finally 170, 0. The track
      // keeps longitude and latitude, so a position that cannot be projected is still recorded.
      QCOMPARE( mPanel->trackPoints().size(), 6 );
      QCOMPARE( mPanel->trackPoints().last(), SkrPoint( 170, 0 ) );
    }

    void closeButtonFollowsTheLayer_data()
    {
      QTest::addColumn<int>( "ogrType" );
      QTest::addColumn<bool>( "enabled" );
      QTest::addColumn<QString>( "text" );

      // Single flat points, lines and polygons have their own label and can be digitised.
      // Multi-part and 2.5-D layers leave the button disabled with the general label, although
      // they are just as editable.
      QTest::newRow( "point" ) << int( wkbPoint ) << true << "&Add Point";
      QTest::newRow( "line" ) << int( wkbLineString ) << true << "&Add Line";
      QTest::newRow( "polygon" ) << int( wkbPolygon ) << true << "&Add Polygon";
      QTest::newRow( "multi-polygon" ) << int( wkbMultiPolygon ) << false << "&Add feature";
      QTest::newRow( "2.5-D line" ) << int( wkbLineString25D ) << false << "&Add feature";
    }

    void closeButtonFollowsTheLayer()
    {
      QFETCH( int, ogrType );
      QFETCH( bool, enabled );
      QFETCH( QString, text );

      SkrVectorLayer *layer = editableLayer( ogrType );
      QVERIFY( layer );
      QCOMPARE( mPanel->mBtnCloseFeature->isEnabled(), enabled );
      QCOMPARE( mPanel->mBtnCloseFeature->text(), text );
      // The rest is about the button changing with the editing state, which the unsupported types
      // do not have.
      if ( !enabled )
        return;
      // leaving editing disables the button at once, entering enables it again
      QVERIFY( mApp->toggleEditing( layer ) );
      // Nothing has been digitised yet, so editing ends here without changes to save or discard.
      QVERIFY( !mPanel->mBtnCloseFeature->isEnabled() );
      QVERIFY( mApp->toggleEditing( layer ) );
      QVERIFY( mPanel->mBtnCloseFeature->isEnabled() );

      // a raster layer current: disabled, and the vector layer is no longer watched
      SkrRasterLayer *raster = mApp->addRasterLayer( SkrTestUtils::testDataDir() + QStringLiteral( "/elev.tif" ), QStringLiteral( "elev" ) );
      QVERIFY( raster );
      mApp->setActiveLayer( raster );
      QVERIFY( !mPanel->mBtnCloseFeature->isEnabled() );
      QCOMPARE( mPanel->mBtnCloseFeature->text(), QStringLiteral( "&Add feature" ) );
      // A panel still watching the vector layer would go on reacting to its editing signals while
      // another layer is current.
      QVERIFY( !mPanel->mWatchedLayer );
    }

    void nothingBeforeAFix()
    {
      SkrVectorLayer *layer = editableLayer( wkbPoint );
      QVERIFY( layer );
      QVERIFY( mPanel->mBtnCloseFeature->isEnabled() );
      // no position yet: neither a track point nor a point feature, not even at 0, 0
      mPanel->mBtnAddVertex->setEnabled( true );
      // click() does nothing on a disabled button, so the button is enabled by hand first. The
      // empty track then shows that the panel itself turns the request down.
      mPanel->mBtnAddVertex->click();
      QVERIFY( mPanel->trackPoints().isEmpty() );
      {
        // The closer has to exist before the click, because the message box keeps control in its
        // own event loop until it is closed. Afterwards it tells the titles of the boxes it met.
        SkrModalCloser closer;
        mPanel->mBtnCloseFeature->click();
        QCOMPARE( closer.titles(), QStringList { QStringLiteral( "No position" ) } );
      }
      QCOMPARE( layer->pendingFeatureCount(), 0 );

      // a fix at 0, 0 is a position: the point is added there
      mPanel->displayGPSInformation( fix( 0, 0 ) );
      // The coordinates equal those resetPanel() left behind, so only the valid flag can make this
      // click end differently from the one above.
      mPanel->mBtnCloseFeature->click();
      QCOMPARE( layer->pendingFeatureCount(), 1 );
      // the point leaves the track alone
      QVERIFY( mPanel->trackPoints().isEmpty() );
    }

    void tracksThatMakeNoFeature()
    {
      SkrVectorLayer *line = editableLayer( wkbLineString );
      QVERIFY( line );
      mPanel->mCbxAutoAddVertices->setChecked( true );
      // A single position gives a track of one vertex, one short of a line.
      mPanel->displayGPSInformation( fix( 1, 1 ) );
      {
        SkrModalCloser closer;
        mPanel->mBtnCloseFeature->click();
        QCOMPARE( closer.texts(), QStringList { QStringLiteral( "Cannot close a line feature until it has at least two vertices." ) } );
      }
      QCOMPARE( line->pendingFeatureCount(), 0 );

      // a polygon track that crosses itself is refused, and kept for another try
      SkrVectorLayer *polygon = editableLayer( wkbPolygon );
      QVERIFY( polygon );
      // The refused line track is still there, and its point would otherwise become the first
      // vertex of the polygon.
      mPanel->mBtnResetFeature->click();
      // In this order the edge from 0, 0 to 1, 1 crosses the one from 1, 0 to 0, 1 at 0.5, 0.5.
      // The same four corners taken around the square would make a valid polygon.
      for ( const SkrPoint &p : { SkrPoint( 0, 0 ), SkrPoint( 1, 1 ), SkrPoint( 1, 0 ), SkrPoint( 0, 1 ) } )
        mPanel->displayGPSInformation( fix( p.x(), p.y() ) );
      QCOMPARE( mPanel->trackPoints().size(), 4 );
      {
        SkrModalCloser closer;
        mPanel->mBtnCloseFeature->click();
        QCOMPARE( closer.titles(), QStringList { QStringLiteral( "Error" ) } );
      }
      QCOMPARE( polygon->pendingFeatureCount(), 0 );
      // The track must survive the refusal complete, so that the user can go on from it.
      QCOMPARE( mPanel->trackPoints().size(), 4 );
    }

    void tracksClosedByHand_data()
    {
      QTest::addColumn<int>( "ogrType" );
      QTest::addColumn<QList<SkrPoint>>( "track" );
      QTest::addColumn<QList<SkrPoint>>( "expected" );
      const QList<SkrPoint> square { SkrPoint( 0, 0 ), SkrPoint( 1, 0 ), SkrPoint( 1, 1 ), SkrPoint( 0, 1 ) };
      // The square with its first corner repeated: five points, of which the last is no immediate
      // repetition, so the panel does not drop it as a position that has not moved.
      const QList<SkrPoint> closed = square + QList<SkrPoint> { SkrPoint( 0, 0 ) };
      QTest::newRow( "open polygon track is closed" ) << int( wkbPolygon ) << square << closed;
      // Five points must come back, not six: a second closing vertex would be a duplicate.
      QTest::newRow( "polygon track closed by hand is closed once" ) << int( wkbPolygon ) << closed << closed;
      QTest::newRow( "line track closed by hand stays as taken" ) << int( wkbLineString ) << closed << closed;
    }

    void tracksClosedByHand()
    {
      QFETCH( int, ogrType );
      QFETCH( QList<SkrPoint>, track );
      QFETCH( QList<SkrPoint>, expected );
      SkrVectorLayer *layer = editableLayer( ogrType );
      QVERIFY( layer );
      mPanel->mCbxAutoAddVertices->setChecked( true );
      for ( const SkrPoint &p : track )
        mPanel->displayGPSInformation( fix( p.x(), p.y() ) );
      // Checked before closing, to separate the taking of points from the making of the feature.
      // The first position, 0, 0, equals the coordinates left by resetPanel() and must be taken
      // nevertheless, as they are flagged as not valid.
      QCOMPARE( mPanel->trackPoints(), track );
      mPanel->mBtnCloseFeature->click();
      QCOMPARE( layer->pendingFeatureCount(), 1 );
      // The layer source may carry options after a bar, and the part before the first bar is the
      // path that OGR opens below.
      const QString path = layer->source().section( QLatin1Char( '|' ), 0, 0 );
      // The features are pending edits until this commit, so reading the file earlier would find
      // none.
      QVERIFY( layer->commitChanges() );

      const QList<std::shared_ptr<SkrGeometry> > written = SkrTestUtils::ogrGeometries( path );
      QCOMPARE( written.size(), 1 );
      QVERIFY( written.first()->isGeosValid() );
      QCOMPARE( vertices( *written.first() ), expected );
    }

    void serialReceiverWithLog()
    {
      SkrTestPty pty;
      QVERIFY( pty.isOpen() );
      pty.feed( driveLines(), 4 );
      // The panel is given the slave end of the terminal and opens it like a serial port, while
      // the test feeds the other end.
      chooseSerialPort( pty.slaveName() );
      const QString logPath = mDir.filePath( QStringLiteral( "drive.nmea" ) );
      QFile::remove( logPath );
      mPanel->mLogFileGroupBox->setChecked( true );
      mPanel->mTxtLogFile->setText( logPath );
      mPanel->mBtnPosition->click();

      QVERIFY( connectPanel() );
      QCOMPARE( mPanel->mConnectButton->text(), QStringLiteral( "Dis&connect" ) );
      // The connection settings are locked while a receiver is connected and are released after
      // disconnecting.
      QVERIFY( !mPanel->mDeviceGroupBox->isEnabled() );
      QVERIFY( SkrGPSConnectionRegistry::instance()->connectionList().contains( mPanel->receiver() ) );
      // the fix and the position come in different sentences, which a loaded machine may read apart
      QVERIFY( waitFor( [this] { return mPanel->fixIndicatorState() == SkrGPSInformationWidget::Fix3D
                                        && onTheDrive( mPanel->mTxtLongitude->text().toDouble(), mPanel->mTxtLatitude->text().toDouble() ); }, 10000 ) );
      // The marker may appear later than the texts, so it gets a wait of its own.
      QVERIFY( waitFor( [this] { return mPanel->mPositionMarker != nullptr; }, 5000 ) );

      // Disconnecting takes effect within this call: the checks that follow do not wait. It also
      // ends the writing of the log, which is read afterwards.
      mPanel->mConnectButton->setChecked( false );
      QVERIFY( !mPanel->receiver() );
      QVERIFY( SkrGPSConnectionRegistry::instance()->connectionList().isEmpty() );
      QVERIFY( !mPanel->mPositionMarker );
      QCOMPARE( status(), QStringLiteral( "Disconnected from GPS device." ) );
      QCOMPARE( mPanel->fixIndicatorState(), int( SkrGPSInformationWidget::NoData ) );
      QVERIFY( mPanel->mDeviceGroupBox->isEnabled() );

      // the log: a separator, then the sentences as they came, CR LF after each
      QFile log( logPath );
      QVERIFY( log.open( QIODevice::ReadOnly ) );
      const QByteArray text = log.readAll();
      QVERIFY( text.startsWith( "====\r\n$GP" ) );
      QVERIFY( text.endsWith( "\r\n" ) );
      const QList<QByteArray> lines = text.split( '\n' );
      const QList<QByteArray> drive = driveLines();
      QVERIFY( lines.size() > 10 );
      // Splitting at the line feed leaves the separator as the first piece and an empty one after
      // the last line feed, and both are skipped. With two sentences there are four pieces, and
      // the loop runs over 1 and 2.
      for ( int i = 1; i < lines.size() - 1; ++i )
      {
        QVERIFY( lines.at( i ).endsWith( '\r' ) );
        // Each logged sentence has to be one of the recorded ones. Which one is left open, so the
        // check does not depend on where in the drive the reading began.
        QVERIFY2( drive.contains( lines.at( i ).chopped( 1 ) ), lines.at( i ).constData() );
      }
    }

    void refusedAndFailedConnections()
    {
      // no serial port to use: the box, then the panel is disconnected
      mPanel->mCboDevices->clear();
      mPanel->mRadUserPath->setChecked( true );
      {
        SkrModalCloser closer;
        mPanel->mConnectButton->setChecked( true );
        QCOMPARE( closer.titles(), QStringList { QStringLiteral( "/gps" ) } );
      }
      // The button must not stay pressed after a refusal, or the next check further down would
      // change nothing and start no search.
      QVERIFY( !mPanel->mConnectButton->isChecked() );
      QCOMPARE( status(), QStringLiteral( "Disconnected from GPS device." ) );

      // a gpsd that is not there: the search fails and the panel can be connected again
      QTcpServer probe;
      // Port 0 lets the system choose a free port. Closing the server right after gives a port
      // number on which nothing listens, so the connection is refused without guessing a number.
      QVERIFY( probe.listen( QHostAddress::LocalHost, 0 ) );
      const quint16 closed = probe.serverPort();
      probe.close();
      mPanel->mRadGpsd->setChecked( true );
      mPanel->mGpsdHost->setText( QStringLiteral( "127.0.0.1" ) );
      mPanel->mGpsdPort->setText( QString::number( closed ) );
      mPanel->mConnectButton->setChecked( true );
      // The failure is reported from the event loop, and the panel then unchecks its own button.
      QVERIFY( waitFor( [this] { return !mPanel->mConnectButton->isChecked(); }, 10000 ) );
      QCOMPARE( status(), QStringLiteral( "Failed to connect to GPS device." ) );
      QVERIFY( mPanel->mGPSPlainTextEdit->toPlainText().endsWith( QLatin1String( "Timed out!" ) ) );

      // a search called off before it found anything: what it finds later is not taken
      SkrTestPty pty;
      QVERIFY( pty.isOpen() );
      chooseSerialPort( pty.slaveName() );
      mPanel->mConnectButton->setChecked( true );
      // No events are processed between the two calls, and the sentences are fed only afterwards,
      // so the search cannot have found the receiver when it is called off.
      mPanel->mConnectButton->setChecked( false );
      pty.feed( driveLines(), 4 );
      // Gives a search that was still running time to find the sentences and deliver its receiver,
      // which would show in the next check.
      QTest::qWait( 500 );
      QVERIFY( !mPanel->receiver() );
      QCOMPARE( mPanel->mConnectButton->text(), QStringLiteral( "&Connect" ) );
    }

    void logFileName_data()
    {
      QTest::addColumn<QString>( "typed" );
      QTest::addColumn<QString>( "expected" );
      QTest::newRow( "other suffix" ) << "track.log" << "track.log.nmea";
      // The suffix is compared with regard to case, so capitals do not count and the suffix is
      // added a second time.
      QTest::newRow( "capitals" ) << "track.NMEA" << "track.NMEA.nmea";
      QTest::newRow( "nmea" ) << "track.nmea" << "track.nmea";
    }

    void logFileName()
    {
      QFETCH( QString, typed );
      QFETCH( QString, expected );
      const QString path = mDir.filePath( typed );
      // fill in the file dialog as the user would
      QTimer fill;
      // The click below does not return until the dialog closes, so the filling in has to happen
      // from a timer, which keeps firing in the dialog's own event loop.
      connect( &fill, &QTimer::timeout, &fill, [&path]
      {
        // Ticks that come before the dialog is open, or after it has closed, find no file dialog
        // and do nothing.
        if ( QFileDialog *dialog = qobject_cast<QFileDialog *>( QApplication::activeModalWidget() ) )
        {
          SkrTestUtils::typeIntoFileDialog( dialog, path );
          // done() is protected in QFileDialog but public in QDialog, hence the cast; being
          // virtual, the call still reaches the override. If the path did not arrive in the
          // dialog, it is rejected, so that the click returns and the comparison below fails
          // instead of the test hanging.
          if ( dialog->selectedFiles().value( 0 ) == path )
            static_cast<QDialog *>( dialog )->done( QDialog::Accepted );
          else
            dialog->reject();
        }
      } );
      fill.start( 20 );
      // the log file is chosen in its group, which is checked first
      mPanel->mLogFileGroupBox->setChecked( true );
      mPanel->mBtnLogFile->click();
      QCOMPARE( mPanel->mTxtLogFile->text(), mDir.filePath( expected ) );
      QCOMPARE( mPanel->mTxtLogFile->toolTip(), mDir.filePath( expected ) );
      // The directory of the chosen file is stored for the next time, without the file name.
      QCOMPARE( QSettings().value( QStringLiteral( "/gps/lastLogFileDir" ) ).toString(), QFileInfo( path ).absolutePath() );
    }

    void digitiseFromGpsd()
    {
      SkrTestGpsd gpsd;
      QString error;
      QVERIFY2( gpsd.start( SkrTestUtils::testDataDir() + QStringLiteral( "/gps_drive.nmea" ), 0.005, &error ), qPrintable( error ) );

      SkrVectorLayer *line = editableLayer( wkbLineString );
      QVERIFY( line );
      mPanel->mRadGpsd->setChecked( true );
      mPanel->mGpsdHost->setText( QStringLiteral( "127.0.0.1" ) );
      // The test server tells which port it got, so the panel's default port plays no part here.
      mPanel->mGpsdPort->setText( QString::number( gpsd.port() ) );
      mPanel->mGpsdDevice->clear();
      mPanel->radRecenterMap->setChecked( true );
      mPanel->mBtnSatellites->click();
      QVERIFY( connectPanel() );

      // position and satellites reach the panel
      QVERIFY( waitFor( [this] { return mPanel->mSkyPlot->markers().size() == 8; }, 20000 ) );
      // The satellites and the position come in different messages, so the one having arrived does
      // not mean the other has.
      QVERIFY( waitFor( [this] { return mPanel->mLastPositionValid; }, 20000 ) );
      QVERIFY( onTheDrive( mPanel->mLastPosition.x(), mPanel->mLastPosition.y() ) );

      // a line from the track
      mPanel->mBtnResetFeature->click();
      mPanel->mCbxAutoAddVertices->setChecked( true );
      QVERIFY( waitFor( [this] { return mPanel->trackPoints().size() >= 4; }, 20000 ) );
      // Ends the taking of points before the track is copied, so the copy and the digitised
      // feature have the same vertices while the receiver goes on sending.
      mPanel->mCbxAutoAddVertices->setChecked( false );
      const QList<SkrPoint> lineTrack = mPanel->trackPoints();
      QVERIFY( mPanel->mTrackBand );
      mPanel->mBtnCloseFeature->click();
      QCOMPARE( line->pendingFeatureCount(), 1 );
      QVERIFY( mPanel->trackPoints().isEmpty() );
      // The band that draws the track goes with it once the feature has been added.
      QVERIFY( !mPanel->mTrackBand );
      const QString linePath = line->source().section( QLatin1Char( '|' ), 0, 0 );
      QVERIFY( line->commitChanges() );

      // a polygon from the next stretch of the drive
      SkrVectorLayer *polygon = editableLayer( wkbPolygon );
      QVERIFY( polygon );
      // The receiver stayed connected while the current layer changed, and the button has to
      // follow the new layer all the same.
      QVERIFY( mPanel->mBtnCloseFeature->isEnabled() );
      mPanel->mCbxAutoAddVertices->setChecked( true );
      // The track was emptied by the line above, so these are new points. Four are more than the
      // three corners a polygon needs.
      QVERIFY( waitFor( [this] { return mPanel->trackPoints().size() >= 4; }, 20000 ) );
      mPanel->mCbxAutoAddVertices->setChecked( false );
      const QList<SkrPoint> polygonTrack = mPanel->trackPoints();
      mPanel->mBtnCloseFeature->click();
      QCOMPARE( polygon->pendingFeatureCount(), 1 );
      const QString polygonPath = polygon->source().section( QLatin1Char( '|' ), 0, 0 );
      QVERIFY( polygon->commitChanges() );
      // Disconnected before the files are read back, so the checks below no longer run against a
      // live receiver.
      mPanel->mConnectButton->setChecked( false );

      // read back with OGR: the vertices are the positions of the drive, in the order taken
      const QList<std::shared_ptr<SkrGeometry> > lines = SkrTestUtils::ogrGeometries( linePath );
      QCOMPARE( lines.size(), 1 );
      QCOMPARE( lines.first()->wkbType(), Skerry::WKBLineString );
      const QList<SkrPoint> lineVertices = vertices( *lines.first() );
      QCOMPARE( lineVertices.size(), lineTrack.size() );
      for ( int i = 0; i < lineVertices.size(); ++i )
      {
        // Two separate demands: each vertex is a recorded position, and the longitudes follow the
        // track index by index, which also fixes the order.
        QVERIFY( onTheDrive( lineVertices.at( i ).x(), lineVertices.at( i ).y() ) );
        QVERIFY( std::fabs( lineVertices.at( i ).x() - lineTrack.at( i ).x() ) < 1e-9 );
      }
      const QList<std::shared_ptr<SkrGeometry> > polygons = SkrTestUtils::ogrGeometries( polygonPath );
      QCOMPARE( polygons.size(), 1 );
      QCOMPARE( polygons.first()->wkbType(), Skerry::WKBPolygon );
      QVERIFY( polygons.first()->isGeosValid() );
      const QList<SkrPoint> ring = vertices( *polygons.first() );
      // The ring repeats its first vertex at the end, so four track points give five vertices.
      QCOMPARE( ring.size(), polygonTrack.size() + 1 );
      QCOMPARE( ring.first(), ring.last() );
      for ( const SkrPoint &p : ring )
        QVERIFY( onTheDrive( p.x(), p.y() ) );
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the output of moc for it has to be
// included here, after the class.
SKERRY_TEST_MAIN( TestSkrGpsInformationWidget )
#include "testskrgpsinformationwidget.moc"
