/*
 * Drives one main window and the installed program through their user-visible behaviour: command
 * line, actions, menus, themes, layers, projects, help and snapshots. initTestCase() makes the
 * window and cleanupTestCase() deletes it; the slots between share it, together with the settings
 * and one temporary directory. Qt Test runs slots in the order they are declared, and some need
 * what earlier ones left: a loaded layer, the project small.skr and the image before.png. Tests
 * whose names begin with "program" start the program as a child through runProgram() and judge its
 * exit status, error text and image. Other helpers write small data sets and look for ink at
 * chosen pixels.
 */
#include "skrtestutils.h"

#include "skerryapp.h"
#include "skrapplication.h"
#include "skrattributeaction.h"
#include "skrattributetabledialog.h"
#include "skrbookmarks.h"
#include "skrcommandline.h"
#include "skrcontexthelp.h"
#include "skrfieldcalculator.h"
#include "skrhelpviewer.h"
#include "skrlayerorder.h"
#include "skrlegend.h"
#include "skrlegendlayer.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptool.h"
#include "skrmaplayerregistry.h"
#include "skrmessagelog.h"
#include "skrnetworkaccessmanager.h"
#include "skrogrsublayersdialog.h"
#include "skrproject.h"
#include "skrpythonbridge.h"
#include "skrrasterlayer.h"
#include "skrsnappingdialog.h"
#include "skrrectangle.h"
#include "skrresources.h"
#include "skrunattendedstyle.h"
#include "skrvectorlayersaveasdialog.h"
#include "skrvectorlayer.h"

#include <QActionGroup>
#include <QAuthenticator>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QApplication>
#include <QResizeEvent>
#include <QDialog>
#include <QPointer>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidgetAction>

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_core.h>
#include <ogr_srs_api.h>
#include <sqlite3.h>

#include <cstdio>

// The application frame: command line, the main window's actions, menus and toolbars,
// icon themes and sizes, and rendering a project to an image (in the window and through
// the program's snapshot mode).
class TestSkerryApp : public QObject
{
    Q_OBJECT

  private:
    // One window serves the whole run. A second one in the same process ends it, which is why
    // secondWindowAborts() tries that in a child.
    SkerryApp *mApp = nullptr;
    // Also serves as the home directory of the child processes started by runProgram().
    QTemporaryDir mDir;

    // The form in which the parser is expected to hand back a relative path: absolute from the
    // current directory, with native separators.
    static QString abs( const QString &name ) { return QDir::toNativeSeparators( QDir::current().absoluteFilePath( name ) ); }

    //! Share of the pixels of \a image that are not white.
    static double inkShare( const QImage &image )
    {
      // An image that failed to load counts as blank. The early return also keeps the division
      // below from having a zero divisor.
      if ( image.isNull() )
        return 0;
      // The mask drops the alpha byte, so a pixel is judged by its colour alone. In a 300 x 200
      // image, 12000 pixels that are not white give a share of 0.2.
      int ink = 0;
      for ( int y = 0; y < image.height(); ++y )
        for ( int x = 0; x < image.width(); ++x )
          if ( ( image.pixel( x, y ) & 0xffffff ) != 0xffffff )
            ++ink;
      return double( ink ) / ( image.width() * image.height() );
    }

    // Both helpers convert to ARGB32 because QImage's comparison looks at size and format as well
    // as pixels. This one asks for 24 x 24, so it matches fileImage() only where the file's image
    // has the size the icon delivers.
    static QImage iconImage( const QIcon &icon ) { return icon.pixmap( 24, 24 ).toImage().convertToFormat( QImage::Format_ARGB32 ); }
    static QImage fileImage( const QString &path ) { return QPixmap( path ).toImage().convertToFormat( QImage::Format_ARGB32 ); }

    //! A shapefile of two squares in EPSG:4326 in the temporary directory.
    QString writeSquares()
    {
      const QString path = mDir.filePath( QStringLiteral( "squares.shp" ) );
      // Several tests ask for this file, and by then a layer may have it open, so an existing file
      // is handed out again rather than rewritten.
      if ( QFile::exists( path ) )
        return path;
      QString error;
      const bool ok = SkrTestUtils::writeVector( path, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "squares" ), wkbPolygon, 4326,
                                                 { { QStringLiteral( "name" ), OFTString } },
                                                 { QStringLiteral( "POLYGON((0 0,10 0,10 10,0 10,0 0))" ), QStringLiteral( "POLYGON((12 2,18 2,18 8,12 8,12 2))" ) },
                                                 { { QStringLiteral( "a" ) }, { QStringLiteral( "b" ) } }, &error );
      // An empty path means the file could not be written; callers check for it or fail when they
      // open it.
      return ok ? path : QString();
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      // the measure button starts on the tool remembered last
      QSettings().setValue( QStringLiteral( "/UI/measureTool" ), 2 );
      // Stored before the window is made, since the tool buttons take their start choice from the
      // settings. The 7 is out of range on purpose; toolButtonRemembersChoice() checks what
      // becomes of both values.
      QSettings().setValue( QStringLiteral( "/UI/selectTool" ), 7 );
      mApp = new SkerryApp( nullptr, false );
      // Keeps message dialogs from waiting for an answer that no one gives during the tests.
      mApp->setBatchMode( true );
      QCOMPARE( SkerryApp::instance(), mApp );
    }

    // What a session that needs neither loads: a window without Python plugins to restore
    // loads no Python (not even the support library and the interpreter's), and no network
    // access manager is made until something asks for one (the toolkit's manager loads its
    // bearer plugins, and starts their threads, when it is made).
    void nothingLoadedBeforeNeed()
    {
      // Linux lists here each file mapped into the process, libraries included. The test has to
      // stay first after initTestCase(), because later slots start Python and ask for the network
      // manager, and a loaded library would show from then on.
      QFile maps( QStringLiteral( "/proc/self/maps" ) );
      if ( !maps.open( QIODevice::ReadOnly ) )
        QSKIP( "no /proc/self/maps to read the loaded libraries from" );
      const QString loaded = QString::fromLocal8Bit( maps.readAll() );
      QVERIFY2( !loaded.contains( QLatin1String( "libpython" ) ), "the interpreter's library is loaded" );
      QVERIFY2( !loaded.contains( QLatin1String( "libskerrypython" ) ), "the Python support library is loaded" );
      QVERIFY2( !loaded.contains( QLatin1String( "/bearer/" ) ), "network bearer plugins are loaded" );
      // Asks for the bridge without creating it, unlike ensurePythonSupport() in the next test.
      QVERIFY( !mApp->pythonBridge() );
      QVERIFY( !SkrNetworkAccessManager::hasInstance() );

      // the manager made on first need is set up by the window: its settings and prompts
      QSettings().setValue( QStringLiteral( "proxy/proxyEnabled" ), true );
      QSettings().setValue( QStringLiteral( "proxy/proxyExcludedUrls" ), QStringLiteral( "http://intranet.example" ) );
      // This first call makes the manager, so the proxy settings have to be stored before it; the
      // exclude list checked next is read from them.
      SkrNetworkAccessManager *nam = SkrNetworkAccessManager::instance();
      QCOMPARE( nam->excludeList(), QStringList{ QStringLiteral( "http://intranet.example" ) } );
      // connected to the window's prompts: taken off and put back
      QVERIFY( QObject::disconnect( nam, &QNetworkAccessManager::authenticationRequired, mApp, &SkerryApp::namAuthenticationRequired ) );
      // disconnect() returns true only if there was such a connection, so taking it off proves
      // that the window had made it. It is connected again just below for the tests that follow.
      QVERIFY( QObject::disconnect( nam, &QNetworkAccessManager::sslErrors, mApp, &SkerryApp::namSslErrors ) );
      connect( nam, &QNetworkAccessManager::authenticationRequired, mApp, &SkerryApp::namAuthenticationRequired );
      connect( nam, &QNetworkAccessManager::sslErrors, mApp, &SkerryApp::namSslErrors );
      // Removing the group's name removes the keys beneath it, so both proxy settings are gone
      // again.
      QSettings().remove( QStringLiteral( "proxy" ) );
    }

    // No Python plugin to restore: the window comes up without starting the interpreter,
    // which starts on first need, once, and then keeps the project's folder on its path.
    void pythonStartsOnFirstNeed()
    {
      if ( !SkerryApp::pythonSupportInstalled() )
        QSKIP( "the Python support library is not built" );
      // Asked before Python starts: with no interpreter there is no project folder on its path
      // yet.
      QVERIFY( SkerryApp::projectDirOnPythonPath().isEmpty() );
      QVERIFY( mApp->ensurePythonSupport() );
      SkrPythonBridge *bridge = mApp->pythonBridge();
      QVERIFY( bridge );
      QVERIFY( bridge->pythonEnabled() );
      // A second request succeeds as well without the window needing another bridge.
      QVERIFY( mApp->ensurePythonSupport() );
      QString result;
      // A small calculation shows that the interpreter really runs; the result comes back as text.
      QVERIFY( bridge->evaluate( QStringLiteral( "1 + 1" ), result ) );
      QCOMPARE( result, QStringLiteral( "2" ) );
    }

    void cleanupTestCase()
    {
      delete mApp;
      // Deleting the window has to clear the static pointer too, or instance() would lead to a
      // destroyed object.
      QVERIFY( !SkerryApp::instance() );
    }

    void commandLine_data()
    {
      QTest::addColumn<QStringList>( "args" );
      QTest::addColumn<bool>( "help" );
      QTest::addColumn<QString>( "snapshot" );
      QTest::addColumn<int>( "width" );
      QTest::addColumn<int>( "height" );
      QTest::addColumn<bool>( "hideSplash" );
      QTest::addColumn<QString>( "project" );
      QTest::addColumn<QStringList>( "files" );
      QTest::addColumn<QString>( "extent" );

      QTest::addColumn<QString>( "error" ); // a word of the error; empty: no error

      // A null string for the fields that a row expects empty: no snapshot, no project, no extent
      // or no error.
      const QString none;
      // Only a start without arguments gets this extent. The other rows without an --extent option
      // expect an empty one.
      QTest::newRow( "no arguments" ) << QStringList() << false << none << 800 << 600 << false << none << QStringList() << "-1,-1,1,1" << none;
      // Reading ends at --help, so the width that follows is not applied and stays at its default
      // of 800.
      QTest::newRow( "help" ) << QStringList{ "--help", "--width", "5" } << true << none << 800 << 600 << false << none << QStringList() << none << none;
      QTest::newRow( "short help" ) << QStringList{ "-?" } << true << none << 800 << 600 << false << none << QStringList() << none << none;
      QTest::newRow( "-h is the height" ) << QStringList{ "-h", "300" } << false << none << 800 << 300 << false << none << QStringList() << none << none;
      QTest::newRow( "snapshot" ) << QStringList{ "--nologo", "--snapshot", "out.png", "--width", "1024", "--height", "768", "--project", "d/demo.skr" }
                                  << false << abs( "out.png" ) << 1024 << 768 << true << abs( "d/demo.skr" ) << QStringList() << none << none;
      // After "--" each argument is a file, even one that starts with a dash or reads like an
      // option.
      QTest::newRow( "files after --" ) << QStringList{ "-n", "--", "-odd.shp", "--help" } << false << none << 800 << 600 << true << none
                                        << QStringList{ abs( "-odd.shp" ), abs( "--help" ) } << none << none;
      // With -p given, a later .skr file is an ordinary file and does not replace the project.
      QTest::newRow( "project and file" ) << QStringList{ "-p", "a.skr", "b.skr", "-e", "1,2,3,4" } << false << none << 800 << 600 << false << abs( "a.skr" )
                                          << QStringList{ abs( "b.skr" ) } << "1,2,3,4" << none;
      // a database connection or an address is no file of the working folder
      const QString pg = QStringLiteral( "PG:host=db dbname=gis password=secret" );
      QTest::newRow( "connection string" ) << QStringList{ pg, "/vsicurl/https://a.example/x.tif", "https://a.example/y.geojson" }
                                           << false << none << 800 << 600 << false << none
                                           << QStringList{ pg, "/vsicurl/https://a.example/x.tif", "https://a.example/y.geojson" } << none << none;
      // faults: reading stops at the first
      QTest::newRow( "value option last" ) << QStringList{ "a.shp", "--snapshot" } << false << none << 800 << 600 << false << none
                                           << QStringList{ abs( "a.shp" ) } << none << "--snapshot";
      // The fault ends the reading, so the -n after it has no effect and hideSplash stays false.
      QTest::newRow( "unknown option" ) << QStringList{ "--bogus", "-n" } << false << none << 800 << 600 << false << none
                                        << QStringList() << none << "--bogus";
      QTest::newRow( "width not a number" ) << QStringList{ "--width", "wide", "-nologo" } << false << none << 800 << 600 << false << none
                                            << QStringList() << none << "wide";
      // One more than the largest side allowed. The error names the limit and the width keeps its
      // default.
      QTest::newRow( "width beyond the limit" ) << QStringList{ "--width", "16385" } << false << none << 800 << 600 << false << none
                                                << QStringList() << none << "16384";
      // Each side is within the limit of 16384, but together they make 256 million pixels. The
      // check of the product comes after both values were taken, so the row expects 16000 in both
      // columns.
      QTest::newRow( "too many pixels" ) << QStringList{ "-w", "16000", "-h", "16000" } << false << none << 16000 << 16000 << false << none
                                         << QStringList() << none << "million pixels";
      QTest::newRow( "height zero" ) << QStringList{ "-h", "0" } << false << none << 800 << 600 << false << none << QStringList() << none << "-h";
      // A refused extent is still kept as it was given, so the row expects the text both as the
      // extent and in the error.
      QTest::newRow( "extent of three" ) << QStringList{ "--extent", "1,2,3" } << false << none << 800 << 600 << false << none
                                         << QStringList() << "1,2,3" << "1,2,3";
      QTest::newRow( "extent not finite" ) << QStringList{ "-e", "0,0,inf,1" } << false << none << 800 << 600 << false << none
                                           << QStringList() << "0,0,inf,1" << "0,0,inf,1";
      QTest::newRow( "trust without a project" ) << QStringList{ "--trust", "a.shp" } << false << none << 800 << 600 << false << none
                                                 << QStringList{ abs( "a.shp" ) } << none << "--trust";
      // a snapshot is written in the format its suffix names, or not at all
      QTest::newRow( "snapshot as SVG" ) << QStringList{ "--snapshot", "map.svg", "a.shp" } << false << abs( "map.svg" ) << 800 << 600 << false << none
                                         << QStringList{ abs( "a.shp" ) } << none << "print composer";
      QTest::newRow( "snapshot of a suffix of no image format" ) << QStringList{ "-s", "map.xyz" } << false << abs( "map.xyz" ) << 800 << 600 << false << none
          << QStringList() << none << ".jpg";
      QTest::newRow( "draw time limit below 0" ) << QStringList{ "--drawtimelimit", "-1" } << false << none << 800 << 600 << false << none
                                                 << QStringList() << none << "--drawtimelimit";
      QTest::newRow( "draw time limit not a whole number" ) << QStringList{ "--drawtimelimit", "2.5" } << false << none << 800 << 600 << false << none
          << QStringList() << none << "2.5";
    }

    // The format of a snapshot by its name's suffix, in any case (none: PNG); the draw time
    // of a run; whether a window would have a display to be shown on
    void commandLineFormatsTimeAndDisplay()
    {
      // Each pair holds a file name and its format; an empty format stands for a refusal.
      // "m.png.txt" shows that only the last suffix counts.
      const QList<QPair<QString, QByteArray>> formats {
        { "m.png", "png" }, { "m.PNG", "png" }, { "m", "png" }, { "m.jpg", "jpeg" }, { "m.JPEG", "jpeg" }, { "m.tif", "tiff" }, { "m.tiff", "tiff" },
        { "m.bmp", "bmp" }, { "m.webp", "webp" }, { "m.svg", "" }, { "m.pdf", "" }, { "m.gif", "" }, { "m.png.txt", "" } };
      for ( const QPair<QString, QByteArray> &format : formats )
      {
        QString error;
        QCOMPARE( SkrCommandLine::snapshotFormat( format.first, &error ), format.second );
        // A refused name must explain itself, and an accepted one must leave the error empty.
        QCOMPARE( error.isEmpty(), !format.second.isEmpty() );
      }
      QVERIFY( SkrCommandLine::usage( "skerry" ).contains( SkrCommandLine::snapshotSuffixes().join( QLatin1Char( ' ' ) ) ) );

      // -1 means that no limit was given. It has to differ from 0, which is accepted as a limit of
      // its own in the next line.
      QCOMPARE( SkrCommandLine::parse( { "skerry" } ).drawTimeLimit, -1 );
      QCOMPARE( SkrCommandLine::parse( { "skerry", "--drawtimelimit", "0" } ).drawTimeLimit, 0 );
      QCOMPARE( SkrCommandLine::parse( { "skerry", "--drawtimelimit", "7", "a.shp" } ).drawTimeLimit, 7 );
      QVERIFY( SkrCommandLine::usage( "skerry" ).contains( "--drawtimelimit" ) );

      // Each pair is an environment and whether it lacks a display. A variable that is set but
      // empty counts as missing, and a name that merely starts with DISPLAY doesn't count.
      const QList<QPair<QStringList, bool>> environments {
        { {}, true }, { { "DISPLAY=" }, true }, { { "HOME=/h", "DISPLAY_X=:0" }, true },
        { { "DISPLAY=:0" }, false }, { { "WAYLAND_DISPLAY=wayland-0" }, false }, { { "QT_QPA_PLATFORM=offscreen" }, false } };
      for ( const QPair<QStringList, bool> &environment : environments )
      {
        QProcessEnvironment env;
        // Split at the first "=", so "DISPLAY=:0" gives the name DISPLAY and the value ":0", while
        // "DISPLAY=" gives an empty value.
        for ( const QString &entry : environment.first )
          env.insert( entry.section( QLatin1Char( '=' ), 0, 0 ), entry.section( QLatin1Char( '=' ), 1 ) );
        QVERIFY2( SkrCommandLine::lacksDisplay( env ) == environment.second, qPrintable( environment.first.join( ' ' ) ) );
      }
    }

    void commandLine()
    {
      QFETCH( QStringList, args );
      // The parser expects the program's name as the first argument, as the toolkit's argument
      // list has it.
      args.prepend( QStringLiteral( "skerry" ) );
      const SkrCommandLine cl = SkrCommandLine::parse( args );
      // QTEST compares with the column of that name in the current row, so no variable is fetched
      // for these fields.
      QTEST( cl.helpRequested, "help" );
      QTEST( cl.snapshotFileName, "snapshot" );
      QTEST( cl.snapshotWidth, "width" );
      QTEST( cl.snapshotHeight, "height" );
      QTEST( cl.hideSplash, "hideSplash" );
      QTEST( cl.projectFileName, "project" );
      QTEST( cl.files, "files" );
      QTEST( cl.initialExtent, "extent" );
      QFETCH( QString, error );
      QCOMPARE( cl.error.isEmpty(), error.isEmpty() );
      // An empty string is contained in any text, so for rows without an error this line passes
      // and the comparison above does the checking.
      QVERIFY2( cl.error.contains( error ), qPrintable( cl.error ) );
    }

    // GDAL's open syntaxes keep their form; the file they name, given relative, is made
    // absolute as a plain file name is (and so stays the same file for a project saved later)
    void commandLineOpenSyntaxFiles()
    {
      const QString dir = mDir.filePath( QStringLiteral( "syntaxfiles" ) );
      QVERIFY( QDir().mkpath( dir + QStringLiteral( "/sub" ) ) );
      // The files stay empty, since only their being there matters to the parser. "Band1" has the
      // name of a variable used below: a parser that took each field for a file would wrongly make
      // it absolute.
      for ( const char *name : { "/f.nc", "/m.gpkg", "/sub/g.h5", "/Band1" } )
      {
        QFile f( dir + QLatin1String( name ) );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
      }
      const QString previous = QDir::currentPath();
      QVERIFY( QDir::setCurrent( dir ) );
      // Read back after the change, because the system may report the folder in another form than
      // dir, for instance with symbolic links resolved. The expected paths are built from it.
      const QString here = QDir::currentPath();
      const SkrCommandLine cl = SkrCommandLine::parse( { "skerry", "NETCDF:\"f.nc\":Band1", "GPKG:m.gpkg:roads", "HDF5:sub/g.h5://grp/set",
                                                         "HDF5:\"./sub/g.h5\"://x", "NETCDF:\"/elsewhere/f.nc\":Band1", "GPKG:gone.gpkg:t",
                                                         "vrt://f.nc?bands=1", "PG:dbname=gis" } );
      // Restored before the comparison, which returns from the test when it fails and would leave
      // later tests in the wrong folder.
      QVERIFY( QDir::setCurrent( previous ) );
      QCOMPARE( cl.files, QStringList( {
        QStringLiteral( "NETCDF:\"%1/f.nc\":Band1" ).arg( here ),
        QStringLiteral( "GPKG:%1/m.gpkg:roads" ).arg( here ),
        QStringLiteral( "HDF5:%1/sub/g.h5://grp/set" ).arg( here ),
        QStringLiteral( "HDF5:\"%1/sub/g.h5\"://x" ).arg( here ),
        // an absolute file, or none on disk: as given (a field after it is no file, whatever is on disk)
        QStringLiteral( "NETCDF:\"/elsewhere/f.nc\":Band1" ),
        QStringLiteral( "GPKG:gone.gpkg:t" ),
        QStringLiteral( "vrt://f.nc?bands=1" ),
        QStringLiteral( "PG:dbname=gis" ) } ) );
    }

    void commandLineSettingsAndLanguage()
    {
      // The language is given twice, in both spellings of the option, and the later one wins:
      // "de".
      const SkrCommandLine cl = SkrCommandLine::parse( { "skerry", "-o", "a", "--configpath", "b", "--lang", "fr", "-l", "de", "-P", "-C" } );
      QCOMPARE( cl.optionsPath, QStringLiteral( "a" ) );
      QCOMPARE( cl.configPath, QStringLiteral( "b" ) );
      QCOMPARE( cl.language, QStringLiteral( "de" ) );
      QVERIFY( !cl.restorePlugins );
      QVERIFY( !cl.customization );

      // without --project, the first file whose suffix is ".skr" is the project: nothing
      // else in a name counts (a backup, a folder, a shapefile named x.skr.shp)
      QCOMPARE( SkrCommandLine::projectFileFromArguments( { "x.shp", "data/roads.skr.backup", "x.skr.shp", "a.skr/b.shp", "c.SKR", "d.skr" } ),
                abs( "c.SKR" ) );
      // The suffix is what follows the last dot, so "out.skr.png" is an image and no project.
      QVERIFY( SkrCommandLine::projectFileFromArguments( { "x.shp", "out.skr.png" } ).isEmpty() );

      QVERIFY( SkrCommandLine::usage( "skerry" ).contains( "Usage: skerry [options] [FILES]\n" ) );

      // --trust trusts the project the run reads, given either way; the usage says so
      for ( const QStringList &args : { QStringList { "skerry", "--trust", "--project", "a.skr" }, QStringList { "skerry", "b.skr", "--trust" } } )
      {
        const SkrCommandLine trusting = SkrCommandLine::parse( args );
        QVERIFY2( trusting.error.isEmpty(), qPrintable( trusting.error ) );
        QVERIFY( trusting.trustProject );
      }
      // Trust has to be asked for: a project on the command line alone doesn't switch it on.
      QVERIFY( !SkrCommandLine::parse( { "skerry", "a.skr" } ).trustProject );
      QVERIFY( SkrCommandLine::usage( "skerry" ).contains( "--trust" ) );
    }

    // In the refused rows the expected rectangle is the one that extent() starts with, so a parser
    // that had stored some of the numbers before failing would be noticed.
    void extent_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<bool>( "ok" );
      QTest::addColumn<QString>( "rect" );
      QTest::newRow( "four" ) << "10,20,30,40" << true << "10 20 30 40";
      // Signs, decimals and exponents are accepted: 2e1 is read as 20.
      QTest::newRow( "decimals" ) << "-1.5,-2,1.5,2e1" << true << "-1.5 -2 1.5 20";
      QTest::newRow( "three" ) << "1,2,3" << false << "7 7 8 8";
      QTest::newRow( "five" ) << "1,2,3,4,5" << false << "7 7 8 8";
      QTest::newRow( "not a number" ) << "1,x,3,4" << false << "7 7 8 8";
      QTest::newRow( "empty part" ) << "1,,3,4" << false << "7 7 8 8";
      QTest::newRow( "not finite" ) << "1,2,nan,4" << false << "7 7 8 8";
    }

    void extent()
    {
      QFETCH( QString, text );
      // A recognisable start value that none of the accepted rows produce; it has to survive a
      // refused text unchanged.
      SkrRectangle parsed( 7, 7, 8, 8 );
      QTEST( SkrCommandLine::parseExtent( text, parsed ), "ok" );
      QTEST( QStringLiteral( "%1 %2 %3 %4" ).arg( parsed.xMinimum() ).arg( parsed.yMinimum() ).arg( parsed.xMaximum() ).arg( parsed.yMaximum() ), "rect" );
    }

    // The row's name is the object name of the action, which actions() uses to look it up. An
    // empty shortcut means that the action has none.
    void actions_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QString>( "shortcut" );
      QTest::addColumn<bool>( "checkable" );
  QTest::newRow( "mActionNewProject" ) << "&New Project" << "Ctrl+N" << false;
  QTest::newRow( "mActionOpenProject" ) << "&Open Project..." << "Ctrl+O" << false;
  QTest::newRow( "mActionSaveProject" ) << "&Save Project" << "Ctrl+S" << false;
  QTest::newRow( "mActionSaveProjectAs" ) << "Save Project &As..." << "Ctrl+Shift+S" << false;
  QTest::newRow( "mActionSaveMapAsImage" ) << "Save as Image..." << "" << false;
  QTest::newRow( "mActionNewPrintComposer" ) << "&New Print Composer" << "Ctrl+P" << false;
  QTest::newRow( "mActionShowComposerManager" ) << "Composer Manager..." << "" << false;
  QTest::newRow( "mActionExit" ) << "Exit" << "Ctrl+Q" << false;
  QTest::newRow( "mActionUndo" ) << "&Undo" << "Ctrl+Z" << false;
  QTest::newRow( "mActionRedo" ) << "&Redo" << "Ctrl+Shift+Z" << false;
  QTest::newRow( "mActionCutFeatures" ) << "Cut Features" << "Ctrl+X" << false;
  QTest::newRow( "mActionCopyFeatures" ) << "Copy Features" << "Ctrl+C" << false;
  QTest::newRow( "mActionPasteFeatures" ) << "Paste Features" << "Ctrl+V" << false;
  QTest::newRow( "mActionAddFeature" ) << "Add Feature" << "Ctrl+." << true;
  QTest::newRow( "mActionMoveFeature" ) << "Move Feature(s)" << "" << true;
  QTest::newRow( "mActionDeleteSelected" ) << "Delete Selected" << "" << false;
  QTest::newRow( "mActionSimplifyFeature" ) << "Simplify Feature" << "" << true;
  QTest::newRow( "mActionAddRing" ) << "Add Ring" << "" << true;
  QTest::newRow( "mActionAddPart" ) << "Add Part" << "" << true;
  QTest::newRow( "mActionDeleteRing" ) << "Delete Ring" << "" << true;
  QTest::newRow( "mActionDeletePart" ) << "Delete Part" << "" << true;
  QTest::newRow( "mActionReshapeFeatures" ) << "Reshape Features" << "" << true;
  QTest::newRow( "mActionOffsetCurve" ) << "Offset Curve" << "" << true;
  QTest::newRow( "mActionSplitFeatures" ) << "Split Features" << "" << true;
  QTest::newRow( "mActionMergeFeatures" ) << "Merge Selected Features" << "" << false;
  QTest::newRow( "mActionMergeFeatureAttributes" ) << "Merge Attributes of Selected Features" << "" << false;
  QTest::newRow( "mActionNodeTool" ) << "Node Tool" << "" << true;
  QTest::newRow( "mActionRotatePointSymbols" ) << "Rotate Point Symbols" << "" << true;
  QTest::newRow( "mActionPan" ) << "Pan Map" << "" << true;
  QTest::newRow( "mActionPanToSelected" ) << "Pan Map to Selection" << "" << false;
  // The last plus is the key itself, so the shortcut is Ctrl and "+".
  QTest::newRow( "mActionZoomIn" ) << "Zoom In" << "Ctrl++" << true;
  QTest::newRow( "mActionZoomOut" ) << "Zoom Out" << "Ctrl+-" << true;
  QTest::newRow( "mActionSelect" ) << "Select Single Feature" << "" << true;
  QTest::newRow( "mActionSelectRectangle" ) << "Select Features by Rectangle" << "" << true;
  QTest::newRow( "mActionSelectPolygon" ) << "Select Features by Polygon" << "" << true;
  QTest::newRow( "mActionSelectFreehand" ) << "Select Features by Freehand" << "" << true;
  QTest::newRow( "mActionSelectRadius" ) << "Select Features by Radius" << "" << true;
  QTest::newRow( "mActionDeselectAll" ) << "Deselect Features from All Layers" << "" << false;
  QTest::newRow( "mActionIdentify" ) << "Identify Features" << "Ctrl+Shift+I" << true;
  QTest::newRow( "mActionMeasure" ) << "Measure Line" << "Ctrl+Shift+M" << true;
  QTest::newRow( "mActionMeasureArea" ) << "Measure Area" << "Ctrl+Shift+J" << true;
  QTest::newRow( "mActionMeasureAngle" ) << "Measure Angle" << "" << true;
  QTest::newRow( "mActionZoomFullExtent" ) << "Zoom Full" << "Ctrl+Shift+F" << false;
  QTest::newRow( "mActionZoomToLayer" ) << "Zoom to Layer" << "" << false;
  QTest::newRow( "mActionZoomToSelected" ) << "Zoom to Selection" << "Ctrl+J" << false;
  QTest::newRow( "mActionZoomLast" ) << "Zoom Last" << "" << false;
  QTest::newRow( "mActionZoomNext" ) << "Zoom Next" << "" << false;
  QTest::newRow( "mActionZoomActualSize" ) << "Zoom Actual Size" << "" << false;
  QTest::newRow( "mActionDecorationCopyright" ) << "&Copyright Label" << "" << false;
  QTest::newRow( "mActionDecorationNorthArrow" ) << "&North Arrow" << "" << false;
  QTest::newRow( "mActionDecorationScaleBar" ) << "&Scale Bar" << "" << false;
  QTest::newRow( "mActionMapTips" ) << "Map Tips" << "" << true;
  QTest::newRow( "mActionNewBookmark" ) << "New Bookmark..." << "Ctrl+B" << false;
  QTest::newRow( "mActionShowBookmarks" ) << "Show Bookmarks" << "Ctrl+Shift+B" << false;
  QTest::newRow( "mActionDraw" ) << "Refresh" << "Ctrl+R" << false;
  QTest::newRow( "mActionTileScale" ) << "Tile scale slider" << "" << false;
  QTest::newRow( "mActionNewVectorLayer" ) << "New Shapefile Layer..." << "Ctrl+Shift+N" << false;
  QTest::newRow( "mActionNewSpatialiteLayer" ) << "New SpatiaLite Layer ..." << "Ctrl+Shift+A" << false;
  QTest::newRow( "mActionEmbedLayers" ) << "Embed Layers and Groups..." << "" << false;
  QTest::newRow( "mActionAddOgrLayer" ) << "Add Vector Layer..." << "Ctrl+Shift+V" << false;
  QTest::newRow( "mActionAddRasterLayer" ) << "Add Raster Layer..." << "Ctrl+Shift+R" << false;
  QTest::newRow( "mActionAddPgLayer" ) << "Add PostGIS Layers..." << "Ctrl+Shift+D" << false;
  QTest::newRow( "mActionAddSpatiaLiteLayer" ) << "Add SpatiaLite Layer..." << "Ctrl+Shift+L" << false;
  QTest::newRow( "mActionAddMssqlLayer" ) << "Add MSSQL Spatial Layer..." << "Ctrl+Shift+Q" << false;
  QTest::newRow( "mActionAddWmsLayer" ) << "Add WMS Layer..." << "Ctrl+Shift+W" << false;
  // Takes part as an action but is a placeholder in the menu; menusAndToolBars() checks that it
  // isn't visible.
  QTest::newRow( "mActionAddLayerSeparator" ) << "More Add Layer actions here" << "" << false;
  QTest::newRow( "mActionAddWfsLayer" ) << "Add WFS Layer..." << "" << false;
  QTest::newRow( "mActionCopyStyle" ) << "Copy style" << "" << false;
  QTest::newRow( "mActionPasteStyle" ) << "Paste style" << "" << false;
  QTest::newRow( "mActionOpenTable" ) << "Open Attribute Table" << "" << false;
  QTest::newRow( "mActionSaveEdits" ) << "Save Edits" << "" << false;
  QTest::newRow( "mActionToggleEditing" ) << "Toggle Editing" << "" << true;
  QTest::newRow( "mActionLayerSaveAs" ) << "Save As..." << "" << false;
  QTest::newRow( "mActionLayerSelectionSaveAs" ) << "Save Selection as Vector File..." << "" << false;
  QTest::newRow( "mActionRemoveLayer" ) << "Remove Layer(s)" << "Ctrl+D" << false;
  QTest::newRow( "mActionSetLayerCRS" ) << "Set CRS of Layer(s)" << "Ctrl+Shift+C" << false;
  QTest::newRow( "mActionSetProjectCRSFromLayer" ) << "Set Project CRS from Layer" << "" << false;
  QTest::newRow( "mActionLayerProperties" ) << "Properties..." << "" << false;
  QTest::newRow( "mActionLayerSubsetString" ) << "Query..." << "" << false;
  QTest::newRow( "mActionLabeling" ) << "Labeling" << "" << false;
  QTest::newRow( "mActionAddToOverview" ) << "Add to Overview" << "Ctrl+Shift+O" << false;
  QTest::newRow( "mActionAddAllToOverview" ) << "Add All to Overview" << "" << false;
  QTest::newRow( "mActionRemoveAllFromOverview" ) << "Remove All from Overview" << "" << false;
  QTest::newRow( "mActionShowAllLayers" ) << "Show All Layers" << "Ctrl+Shift+U" << false;
  QTest::newRow( "mActionHideAllLayers" ) << "Hide All Layers" << "Ctrl+Shift+H" << false;
  QTest::newRow( "mActionProjectProperties" ) << "Project Properties..." << "Ctrl+Shift+P" << false;
  QTest::newRow( "mActionCustomProjection" ) << "Custom CRS..." << "" << false;
  QTest::newRow( "mActionStyleManagerV2" ) << "Style Manager..." << "" << false;
  QTest::newRow( "mActionConfigureShortcuts" ) << "Configure shortcuts..." << "" << false;
  QTest::newRow( "mActionCustomization" ) << "Customization..." << "" << false;
  QTest::newRow( "mActionOptions" ) << "Options..." << "" << false;
  QTest::newRow( "mActionSnappingOptions" ) << "Snapping Options..." << "" << false;
  QTest::newRow( "mActionManagePlugins" ) << "Manage Plugins..." << "" << false;
  QTest::newRow( "mActionShowPythonDialog" ) << "Python Console" << "" << false;
  QTest::newRow( "mActionShowRasterCalculator" ) << "Raster calculator ..." << "" << false;
  QTest::newRow( "mActionHelpContents" ) << "Help Contents" << "F1" << false;
  QTest::newRow( "mActionHelpAPI" ) << "API documentation" << "" << false;
  QTest::newRow( "mActionSkerryHomePage" ) << "Skerry Home Page" << "Ctrl+H" << false;
  QTest::newRow( "mActionCheckSkerryVersion" ) << "Check Skerry Version" << "" << false;
  QTest::newRow( "mActionAbout" ) << "About" << "" << false;
  QTest::newRow( "mActionSponsors" ) << "Skerry Sponsors" << "" << false;
  QTest::newRow( "mActionLocalHistogramStretch" ) << "Local Histogram Stretch" << "" << false;
  QTest::newRow( "mActionFullHistogramStretch" ) << "Full histogram stretch" << "" << false;
  QTest::newRow( "mActionMoveLabel" ) << "Move Label" << "" << true;
  QTest::newRow( "mActionRotateLabel" ) << "Rotate Label" << "" << true;
  QTest::newRow( "mActionChangeLabelProperties" ) << "Change Label" << "" << true;
  QTest::newRow( "mActionTextAnnotation" ) << "Text Annotation" << "" << true;
  QTest::newRow( "mActionFormAnnotation" ) << "Form Annotation" << "" << true;
  QTest::newRow( "mActionAnnotation" ) << "Move Annotation" << "" << true;
  QTest::newRow( "mActionFeatureAction" ) << "Feature Action" << "" << true;
  QTest::newRow( "mActionToggleFullScreen" ) << "Toggle Full Screen Mode" << "Ctrl+F" << false;
  // Here object name and text differ in their first letters, so the lookup needs the name exactly
  // as it stands in this row.
  QTest::newRow( "actionActionCatchForCustomization" ) << "mActionCatchForCustomization" << "Ctrl+M" << false;
    }

    void actions()
    {
      QFETCH( QString, text );
      QFETCH( QString, shortcut );
      QFETCH( bool, checkable );
      // Searched among the window's direct children only, so an action of the same name inside a
      // panel or dialog can't be taken for it.
      QAction *action = mApp->findChild<QAction *>( QTest::currentDataTag(), Qt::FindDirectChildrenOnly );
      QVERIFY( action );
      QCOMPARE( action->text(), text );
      // Compared as key sequences rather than text; an empty string gives an empty sequence, equal
      // to that of an action without a shortcut.
      QCOMPARE( action->shortcut(), QKeySequence( shortcut ) );
      QCOMPARE( action->isCheckable(), checkable );
    }

    // When two enabled actions in one window share a key, Qt reports the press as ambiguous and
    // triggers neither, so a clash would quietly disable both.
    void shortcutsAreUnique()
    {
      QHash<QKeySequence, QString> owners;
      // Searches at any depth, so actions that belong to toolbars, panels or menus under the
      // window are covered as well as its own.
      const QList<QAction *> actions = mApp->findChildren<QAction *>();
      for ( QAction *action : actions )
      {
        for ( const QKeySequence &key : action->shortcuts() )
        {
          QVERIFY2( !owners.contains( key ), qPrintable( QStringLiteral( "%1 of %2 is also %3's" ).arg( key.toString(), action->objectName(), owners.value( key ) ) ) );
          owners.insert( key, action->objectName() );
        }
      }
    }

    void menusAndToolBars()
    {
      // touch navigation is gone; offset curve stays out of the Edit menu and its toolbar
      QVERIFY( !mApp->findChild<QAction *>( "mActionTouch" ) );
      QVERIFY( !mApp->mEditMenu->actions().contains( mApp->mActionOffsetCurve ) );
      QVERIFY( !mApp->mAdvancedDigitizeToolBar->actions().contains( mApp->mActionOffsetCurve ) );
      // The action is part of the Layer menu but must not be seen there.
      QVERIFY( !mApp->mActionAddLayerSeparator->isVisible() );

      QStringList names;
      for ( QAction *a : mApp->mAttributesToolBar->actions() )
        names << a->objectName();
      // The whole list is compared, so a change of order fails too. The names without a leading
      // "m" belong to the widget actions that hold a tool button with a menu.
      QCOMPARE( names, QStringList( { "mActionIdentify", "ActionFeatureAction", "ActionSelect", "mActionDeselectAll", "mActionOpenTable",
                                      "ActionMeasure", "mActionMapTips", "mActionNewBookmark", "mActionShowBookmarks", "ActionAnnotation" } ) );

      QStringList toggles;
      for ( QAction *a : mApp->toolBarMenu()->actions() )
        toggles << a->objectName();
      QCOMPARE( toggles.first(), QStringLiteral( "mActionToggleAdvancedDigitizeToolBar" ) );
      QVERIFY( toggles.contains( "mActionToggleFileToolBar" ) );

      // map tools exclude each other
      QVERIFY( mApp->mActionPan->actionGroup() && mApp->mActionPan->actionGroup()->isExclusive() );
      // One exclusive group holds both tools, so checking one unchecks the other.
      QCOMPARE( mApp->mActionZoomIn->actionGroup(), mApp->mActionPan->actionGroup() );
      // Map tips is a switch of its own: in the group it would turn the current map tool off.
      QVERIFY( !mApp->mActionMapTips->actionGroup() );
    }

    void menuAndToolBarContents_data()
    {
      QTest::addColumn<QString>( "entries" ); // object names, "|" a separator

      // Some entries move between menus with the desktop's conventions, which the style reveals by
      // its dialog button layout. The expected texts are built from the same hint, so the test
      // holds under any of these styles.
      const int layout = mApp->style()->styleHint( QStyle::SH_DialogButtonLayout, nullptr, mApp );
      const bool kde = layout == QDialogButtonBox::KdeLayout;
      const bool macOrGnome = layout == QDialogButtonBox::MacLayout || layout == QDialogButtonBox::GnomeLayout;

      // The placeholder adds the project properties with a separator on the Mac and Gnome layouts.
      // On the others the Settings menu row expects them instead.
      QTest::newRow( "mFileMenu" ) << QStringLiteral( "mActionNewProject mActionOpenProject | mRecentProjectsMenu mActionSaveProject "
                                                      "mActionSaveProjectAs mActionSaveMapAsImage | %1mActionNewPrintComposer "
                                                      "mActionShowComposerManager mPrintComposersMenu | mActionExit" )
                                   .arg( macOrGnome ? QStringLiteral( "mActionProjectProperties | " ) : QString() );
      QTest::newRow( "mEditMenu" ) << "mActionUndo mActionRedo | mActionCutFeatures mActionCopyFeatures mActionPasteFeatures | "
                                      "mActionAddFeature mActionMoveFeature mActionDeleteSelected | mActionSimplifyFeature mActionAddRing "
                                      "mActionAddPart mActionDeleteRing mActionDeletePart mActionReshapeFeatures mActionSplitFeatures "
                                      "mActionMergeFeatures mActionMergeFeatureAttributes mActionNodeTool mActionRotatePointSymbols";
      // Panels, toolbars and full screen close this menu except with the KDE layout, where they
      // open the Settings menu.
      QTest::newRow( "mViewMenu" ) << QStringLiteral( "mActionPan mActionPanToSelected mActionZoomIn mActionZoomOut | menuSelect mActionIdentify "
                                                      "menuMeasure | mActionZoomFullExtent mActionZoomToLayer mActionZoomToSelected mActionZoomLast "
                                                      "mActionZoomNext mActionZoomActualSize | menuDecorations mActionMapTips mActionNewBookmark "
                                                      "mActionShowBookmarks mActionDraw mActionTileScale%1" )
                                   .arg( kde ? QString() : QStringLiteral( " | mPanelMenu mToolbarMenu mActionToggleFullScreen" ) );
      QTest::newRow( "menuSelect" ) << "mActionSelect mActionSelectRectangle mActionSelectPolygon mActionSelectFreehand mActionSelectRadius mActionDeselectAll";
      QTest::newRow( "menuMeasure" ) << "mActionMeasure mActionMeasureArea mActionMeasureAngle";
      QTest::newRow( "menuDecorations" ) << "mActionDecorationCopyright mActionDecorationNorthArrow mActionDecorationScaleBar";
      QTest::newRow( "mLayerMenu" ) << "menuNew mActionEmbedLayers mActionAddOgrLayer mActionAddRasterLayer mActionAddPgLayer mActionAddSpatiaLiteLayer "
                                       "mActionAddMssqlLayer mActionAddWmsLayer mActionAddLayerSeparator mActionAddWfsLayer | mActionCopyStyle "
                                       "mActionPasteStyle | mActionOpenTable mActionSaveEdits mActionToggleEditing mActionLayerSaveAs "
                                       "mActionLayerSelectionSaveAs mActionRemoveLayer mActionSetLayerCRS mActionSetProjectCRSFromLayer "
                                       "mActionLayerProperties mActionLayerSubsetString mActionLabeling | mActionAddToOverview "
                                       "mActionAddAllToOverview mActionRemoveAllFromOverview | mActionShowAllLayers mActionHideAllLayers";
      QTest::newRow( "menuNew" ) << "mActionNewVectorLayer mActionNewSpatialiteLayer";
      // Filled in two places: first the panel and toolbar entries for KDE, then the project
      // properties unless the layout is the Mac's or Gnome's.
      QTest::newRow( "mSettingsMenu" ) << QStringLiteral( "%1%2mActionCustomProjection mActionStyleManagerV2 mActionConfigureShortcuts "
                                                          "mActionCustomization mActionOptions mActionSnappingOptions" )
                                       .arg( kde ? QStringLiteral( "mPanelMenu mToolbarMenu mActionToggleFullScreen | " ) : QString(),
                                             macOrGnome ? QString() : QStringLiteral( "mActionProjectProperties " ) );
      QTest::newRow( "mPluginMenu" ) << "mActionManagePlugins | mActionShowPythonDialog";
      QTest::newRow( "mRasterMenu" ) << "mActionShowRasterCalculator";
      QTest::newRow( "mHelpMenu" ) << "mActionHelpContents mActionWhatsThis mActionHelpAPI | mActionSkerryHomePage mActionCheckSkerryVersion | "
                                      "mActionAbout mActionSponsors";
      QTest::newRow( "mFileToolBar" ) << "mActionNewProject mActionOpenProject mActionSaveProject mActionSaveProjectAs mActionNewPrintComposer "
                                         "mActionShowComposerManager";
      QTest::newRow( "mLayerToolBar" ) << "mActionAddOgrLayer mActionAddRasterLayer mActionAddPgLayer mActionAddSpatiaLiteLayer mActionAddMssqlLayer "
                                          "mActionAddWmsLayer mActionAddWfsLayer mActionNewVectorLayer mActionRemoveLayer";
      QTest::newRow( "mDigitizeToolBar" ) << "mActionToggleEditing mActionSaveEdits mActionAddFeature mActionMoveFeature mActionNodeTool "
                                             "mActionDeleteSelected mActionCutFeatures mActionCopyFeatures mActionPasteFeatures";
      QTest::newRow( "mAdvancedDigitizeToolBar" ) << "mActionUndo mActionRedo mActionSimplifyFeature mActionAddRing mActionAddPart mActionDeleteRing "
                                                     "mActionDeletePart mActionReshapeFeatures mActionSplitFeatures mActionMergeFeatures "
                                                     "mActionMergeFeatureAttributes mActionRotatePointSymbols";
      QTest::newRow( "mMapNavToolBar" ) << "mActionPan mActionPanToSelected mActionZoomIn mActionZoomOut mActionZoomActualSize mActionZoomFullExtent "
                                           "mActionZoomToSelected mActionZoomToLayer mActionZoomLast mActionZoomNext mActionDraw";
      QTest::newRow( "mAttributesToolBar" ) << "mActionIdentify ActionFeatureAction ActionSelect mActionDeselectAll mActionOpenTable ActionMeasure "
                                               "mActionMapTips mActionNewBookmark mActionShowBookmarks ActionAnnotation";
      QTest::newRow( "mHelpToolBar" ) << "mActionHelpContents mActionWhatsThis";
      QTest::newRow( "mRasterToolBar" ) << "mActionFullHistogramStretch mActionLocalHistogramStretch";
      QTest::newRow( "mLabelToolBar" ) << "mActionLabeling mActionMoveLabel mActionRotateLabel mActionChangeLabelProperties";
      // Empty as long as no plugin has added anything; joining no names gives the empty text
      // expected.
      QTest::newRow( "mPluginToolBar" ) << "";
    }

    void menuAndToolBarContents()
    {
      QFETCH( QString, entries );
      // Looked up as a plain widget because the rows name menus as well as toolbars, and both
      // offer actions().
      QWidget *holder = mApp->findChild<QWidget *>( QTest::currentDataTag() );
      QVERIFY( holder );
      QStringList names;
      for ( QAction *action : holder->actions() )
      {
        if ( action->isSeparator() )
          names << QStringLiteral( "|" );
        else
          names << ( action->menu() ? action->menu()->objectName() : action->objectName() );
      }
      QCOMPARE( names.join( ' ' ), entries );
    }

    void toolButtonRemembersChoice()
    {
      // The toolbar holds a widget action, so the button is reached in two steps: the action by
      // its name, then the widget the toolbar made for it.
      QToolButton *measure = qobject_cast<QToolButton *>( mApp->mAttributesToolBar->widgetForAction(
                                                             mApp->mAttributesToolBar->findChild<QWidgetAction *>( "ActionMeasure" ) ) );
      QToolButton *select = qobject_cast<QToolButton *>( mApp->mAttributesToolBar->widgetForAction(
                                                            mApp->mAttributesToolBar->findChild<QWidgetAction *>( "ActionSelect" ) ) );
      QVERIFY( measure && select );
      // "/UI/measureTool" 2 and an out-of-range "/UI/selectTool" 7 were stored before start-up
      QCOMPARE( measure->defaultAction(), mApp->mActionMeasureAngle );
      // A stored number that matches no tool falls back to selecting single features.
      QCOMPARE( select->defaultAction(), mApp->mActionSelect );
      // Falling back does not write to the settings, so the odd value is still there.
      QCOMPARE( QSettings().value( "/UI/selectTool" ).toInt(), 7 );

      // The signal is sent by hand, as if the entry had been picked from the button's menu. The
      // button must take the action as its default and store its number, 0 for the line.
      emit measure->triggered( mApp->mActionMeasure );
      QCOMPARE( measure->defaultAction(), mApp->mActionMeasure );
      QCOMPARE( QSettings().value( "/UI/measureTool" ).toInt(), 0 );
    }

    void themeLookup_data()
    {
      QTest::addColumn<QString>( "theme" );
      QTest::addColumn<QString>( "image" );
      QTest::addColumn<QString>( "expectedFile" );

      const QString def = QStringLiteral( ":/images/themes/default/" );
      QTest::newRow( "default theme" ) << "default" << "/mActionFileNew.png" << def + "mActionFileNew.png";
      QTest::newRow( "own image" ) << "testtheme" << "/mActionFileNew.png" << ":/images/themes/testtheme/mActionFileNew.png";
      // A theme needn't be complete: what it lacks is taken from the default theme.
      QTest::newRow( "missing: default's" ) << "testtheme" << "/mActionZoomIn.png" << def + "mActionZoomIn.png";
      QTest::newRow( "no leading slash" ) << "testtheme" << "mActionFileNew.png" << ":/images/themes/testtheme/mActionFileNew.png";
      QTest::newRow( "unknown theme" ) << "nosuchtheme" << "/mActionZoomIn.png" << def + "mActionZoomIn.png";
      // Found in neither theme, the image must come out as a null icon and a null pixmap, with no
      // substitute.
      QTest::newRow( "nowhere" ) << "testtheme" << "/noSuchImage.png" << QString();
    }

    void themeLookup()
    {
      QFETCH( QString, theme );
      QFETCH( QString, image );
      QFETCH( QString, expectedFile );
      SkrApplication::setThemeName( theme );
      const QIcon icon = SkerryApp::themeIcon( image );
      const QPixmap pixmap = SkerryApp::themePixmap( image );
      // The theme is set for the whole application, so it is put back before the checks, any of
      // which may leave the function early.
      SkrApplication::setThemeName( QStringLiteral( "default" ) );
      if ( expectedFile.isEmpty() )
      {
        QVERIFY( icon.isNull() );
        QVERIFY( pixmap.isNull() );
        return;
      }
      // The expected file is read directly, so the icon is compared with the theme's picture
      // itself and not with another result of the lookup.
      QCOMPARE( iconImage( icon ), fileImage( expectedFile ) );
      QCOMPARE( pixmap.toImage().convertToFormat( QImage::Format_ARGB32 ), fileImage( expectedFile ) );
    }

    void applyTheme()
    {
      QSignalSpy spy( mApp, &SkerryApp::currentThemeChanged );
      mApp->applyTheme( QStringLiteral( "testtheme" ) );
      QCOMPARE( spy.count(), 1 );
      QCOMPARE( spy.at( 0 ).at( 0 ).toString(), QStringLiteral( "testtheme" ) );
      QCOMPARE( iconImage( mApp->mActionNewProject->icon() ), fileImage( ":/images/themes/testtheme/mActionFileNew.png" ) );
      // The test theme has no image for this action, so applying the theme gives it the default's.
      QCOMPARE( iconImage( mApp->mActionZoomIn->icon() ), fileImage( ":/images/themes/default/mActionZoomIn.png" ) );
      // actions left alone by themes keep the form's icon
      QCOMPARE( iconImage( mApp->mActionPasteStyle->icon() ), fileImage( ":/images/themes/default/mActionEditPaste.png" ) );

      // Goes back to the default, both to see the icons change again and to leave the window as
      // the later tests expect it.
      mApp->applyTheme( QStringLiteral( "default" ) );
      QCOMPARE( iconImage( mApp->mActionNewProject->icon() ), fileImage( ":/images/themes/default/mActionFileNew.png" ) );
      QCOMPARE( iconImage( mApp->mActionAddFeature->icon() ), fileImage( ":/images/themes/default/mActionCapturePoint.png" ) );
    }

    void fontAndIconSize()
    {
      mApp->applyFontSize( 9 );
      // The whole style sheet is compared, down to the blank at its end, so it may hold nothing
      // but the font size.
      QCOMPARE( mApp->styleSheet(), QStringLiteral( "font-size: 9pt; " ) );

      // a toolbar added after start-up (as plugins do) follows too
      QToolBar *late = mApp->addToolBar( QStringLiteral( "Late toolbar" ) );
      // The window has to notice toolbars it did not make itself, or a plugin's toolbar could not
      // be shown again once hidden.
      QVERIFY( mApp->toolBarMenu()->actions().contains( late->toggleViewAction() ) );
      mApp->applyIconSize( 16 );
      QCOMPARE( mApp->iconSize(), QSize( 16, 16 ) );
      const QList<QToolBar *> toolBars = mApp->findChildren<QToolBar *>();
      for ( QToolBar *toolBar : toolBars )
        QCOMPARE( toolBar->iconSize(), QSize( 16, 16 ) );
      mApp->applyIconSize( 24 );
      QCOMPARE( late->iconSize(), QSize( 24, 24 ) );
      // Removed so that later tests, which go through the window's toolbars and names, don't meet
      // it.
      delete late;
    }

    void unattendedStyle()
    {
      // a run that shows nothing: the style in every respect but its standard icons
      std::unique_ptr<QStyle> fusion( QStyleFactory::create( QStringLiteral( "Fusion" ) ) );
      // Wraps a base style of the same kind as the plain one above, so the two can be compared
      // property by property.
      SkrUnattendedStyle style( QStyleFactory::create( QStringLiteral( "Fusion" ) ) );
      for ( const QStyle::StandardPixmap icon : { QStyle::SP_TitleBarCloseButton, QStyle::SP_ToolBarHorizontalExtensionButton,
                                                QStyle::SP_DialogOkButton, QStyle::SP_MessageBoxWarning } )
      {
        QVERIFY( !fusion->standardIcon( icon ).isNull() );
        QVERIFY( style.standardIcon( icon ).isNull() );
      }
      QCOMPARE( style.baseStyle()->objectName(), fusion->objectName() );
      for ( const QStyle::PixelMetric metric : { QStyle::PM_ToolBarIconSize, QStyle::PM_DockWidgetTitleMargin, QStyle::PM_ButtonMargin } )
        QCOMPARE( style.pixelMetric( metric ), fusion->pixelMetric( metric ) );

      // widgets that ask for them as they are made come out whole
      QMainWindow window;
      window.setStyle( &style );
      QToolBar *toolBar = window.addToolBar( QStringLiteral( "tools" ) );
      // A style set on a widget doesn't pass to its children, so the toolbar and the dock are
      // given it separately.
      toolBar->setStyle( &style );
      // Thirty actions can't fit into the 200 pixels set below, so the toolbar needs its extension
      // button, one of those left without an icon.
      for ( int i = 0; i < 30; ++i )
        toolBar->addAction( QStringLiteral( "action %1" ).arg( i ) );
      QDockWidget *dock = new QDockWidget( QStringLiteral( "dock" ), &window );
      dock->setStyle( &style );
      dock->setWidget( new QLabel( QStringLiteral( "contents" ) ) );
      window.addDockWidget( Qt::LeftDockWidgetArea, dock );
      window.resize( 200, 150 );
      window.show();
      // Lets the pending show, layout and paint events run, so the widgets ask the style for their
      // icons before their size hints are checked.
      QCoreApplication::processEvents();
      QVERIFY( toolBar->sizeHint().isValid() );
      QVERIFY( dock->sizeHint().isValid() );
      window.hide();
    }

    void defaultLayout()
    {
      QDockWidget *legend = mApp->findChild<QDockWidget *>( "Legend" );
      QDockWidget *order = mApp->findChild<QDockWidget *>( "LayerOrder" );
      QDockWidget *overview = mApp->findChild<QDockWidget *>( "Overview" );
      QDockWidget *log = mApp->findChild<QDockWidget *>( "MessageLog" );
      QVERIFY( legend && order && overview && log );
      // isVisible() also needs the main window to be shown, while isHidden() in the next lines
      // looks only at the dock's own state.
      QVERIFY( legend->isVisible() );
      QVERIFY( order->isHidden() );
      QVERIFY( overview->isHidden() );
      QVERIFY( log->isHidden() );
      QCOMPARE( mApp->dockWidgetArea( overview ), Qt::LeftDockWidgetArea );
      QCOMPARE( mApp->dockWidgetArea( log ), Qt::BottomDockWidgetArea );

      // dock and toolbar names are unique, so the saved state finds each again
      QSet<QString> names;
      // Qt saves and restores a layout by object name, so two docks with one name would be mixed
      // up on the next start.
      const QList<QDockWidget *> docks = mApp->findChildren<QDockWidget *>();
      for ( QDockWidget *dock : docks )
      {
        QVERIFY2( !names.contains( dock->objectName() ), qPrintable( dock->objectName() ) );
        names.insert( dock->objectName() );
      }
      // the two rendering-order boxes show the two sides of one flag
      QCheckBox *legendBox = legend->findChild<QCheckBox *>();
      QCheckBox *orderBox = order->findChild<QCheckBox *>();
      QVERIFY( legendBox && orderBox );
      QVERIFY( legendBox->isChecked() && !orderBox->isChecked() );
      // Switching one box off must switch the other on, and the same the other way round; the last
      // check finds the start state again.
      legendBox->setChecked( false );
      QVERIFY( orderBox->isChecked() );
      orderBox->setChecked( false );
      QVERIFY( legendBox->isChecked() );

      // The overview is hidden when the layout is saved and shown afterwards, so only a working
      // restore can hide it again.
      mApp->saveWindowState();
      overview->show();
      mApp->restoreWindowState();
      QVERIFY( overview->isHidden() );
    }

    void openLayerAndSaveImage()
    {
      const QString shp = writeSquares();
      QVERIFY( !shp.isEmpty() );
      QVERIFY( mApp->openLayer( shp, false ) );
      QCOMPARE( mApp->mapCanvas()->layerCount(), 1 );
      QCOMPARE( mApp->mapCanvas()->layers().first()->name(), QStringLiteral( "squares" ) );

      // a file no driver reads: false and a log line, no dialog waiting in batch mode
      const QString junk = mDir.filePath( QStringLiteral( "junk.xyz" ) );
      QFile f( junk );
      QVERIFY( f.open( QIODevice::WriteOnly ) );
      f.write( "not geodata" );
      f.close();
      // Set up before the attempt to load, because a spy records only the signals sent after it
      // was made.
      QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
      QVERIFY( !mApp->openLayer( junk, false ) );
      bool logged = false;
      // Other messages may be logged as well, so the expected line is searched for among all that
      // arrived.
      for ( const QList<QVariant> &args : log )
        logged = logged || args.at( 0 ).toString() == QStringLiteral( "Unable to load %1" ).arg( junk );
      QVERIFY( logged );
      QCOMPARE( mApp->mapCanvas()->layerCount(), 1 );

      // The two squares lie within 0..18 by 0..10, so this extent leaves a margin of about two
      // degrees around them.
      mApp->setExtent( SkrRectangle( -2, -2, 20, 12 ) );
      const QString png = mDir.filePath( QStringLiteral( "map.png" ) );
      // Passing a pixmap sets the size of the image, independent of the size the window happens to
      // have.
      QPixmap pixmap( 300, 200 );
      pixmap.fill( Qt::white );
      mApp->saveMapAsImage( png, &pixmap );
      const QImage image( png );
      QCOMPARE( image.size(), QSize( 300, 200 ) );
      // The squares cover 100 + 36 = 136 of the 22 x 14 = 308 square degrees asked for, about
      // 0.44. The lower limit leaves room for the extent being widened to the shape of the image.
      QVERIFY2( inkShare( image ) > 0.2, qPrintable( QString::number( inkShare( image ) ) ) );
      QVERIFY( QFile::exists( mDir.filePath( QStringLiteral( "map.pgw" ) ) ) );
    }

    void projectRoundTripInWindow()
    {
      // needs the layer of openLayerAndSaveImage()
      QVERIFY( SkrMapLayerRegistry::instance()->count() > 0 );
      // programSnapshotAndHelp() starts the program on this file, so its name and its layer must
      // stay as they are here.
      const QString projectPath = mDir.filePath( QStringLiteral( "small.skr" ) );
      // the map as the window shows it before saving: the program started on the saved
      // project must draw the same (programSnapshotAndHelp())
      QPixmap before( 320, 240 );
      before.fill( Qt::white );
      QVERIFY( mApp->saveMapAsImage( mDir.filePath( QStringLiteral( "before.png" ) ), &before ) );
      // With a file name already set, saving needs no file dialog.
      SkrProject::instance()->setFileName( projectPath );
      QVERIFY2( mApp->fileSave(), qPrintable( SkrProject::instance()->error() ) );
      // Saving alone does not enter the project in the recent list, which is still empty here;
      // opening it further down does.
      QCOMPARE( mApp->recentProjectPaths().value( 0 ), QString() );

      mApp->unregisterAllLayers();
      // The layers have to be gone before the project is read, or the layer count afterwards would
      // prove nothing.
      QCOMPARE( mApp->mapCanvas()->layerCount(), 0 );
      QSignalSpy read( mApp, &SkerryApp::projectRead );
      QVERIFY( mApp->addProject( projectPath ) );
      QCOMPARE( read.count(), 1 );
      QCOMPARE( mApp->mapCanvas()->layerCount(), 1 );
      // The recent list holds the absolute path, with the project opened last at its front.
      QCOMPARE( mApp->recentProjectPaths().value( 0 ), QFileInfo( projectPath ).absoluteFilePath() );
      QVERIFY( mApp->windowTitle().endsWith( QStringLiteral( " - small" ) ) );

      // a file that is no project: false, the layers are gone
      QVERIFY( !mApp->addProject( mDir.filePath( QStringLiteral( "squares.dbf" ) ) ) );
      // The old project is closed before the new file turns out to be unreadable, so no layers are
      // left after the failure.
      QCOMPARE( mApp->mapCanvas()->layerCount(), 0 );
    }

    //! Runs the program with \a args (and the variables \a unset taken away; in \a workDir when given); its exit status and standard error output.
    QPair<int, QString> runProgram( const QStringList &args, const QStringList &unset = QStringList(), const QString &workDir = QString() )
    {
      // Declared among the slots, yet no test by itself: Qt Test runs only slots that take no
      // parameters and return nothing. The program is taken from the installation prefix in the
      // environment.
      const QString program = qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/bin/skerry" );
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      for ( const QString &name : unset )
        env.remove( name );
      // Children draw offscreen unless the caller asked for this variable to be absent, as
      // programWithoutDisplay() does to see what the program chooses itself.
      if ( !unset.contains( QStringLiteral( "QT_QPA_PLATFORM" ) ) )
        env.insert( QStringLiteral( "QT_QPA_PLATFORM" ), QStringLiteral( "offscreen" ) );
      // Home and configuration folders lie in the temporary directory, so a run neither reads nor
      // changes the settings of the user who runs the tests.
      env.insert( QStringLiteral( "HOME" ), mDir.path() );
      env.insert( QStringLiteral( "XDG_CONFIG_HOME" ), mDir.filePath( QStringLiteral( "xdg" ) ) );
      QProcess process;
      process.setProcessEnvironment( env );
      if ( !workDir.isEmpty() )
        process.setWorkingDirectory( workDir );
      process.start( program, args );
      // -1 stands for a program that did not start, did not end within two minutes or crashed; no
      // row expects it as a status.
      if ( !process.waitForFinished( 120000 ) || process.exitStatus() != QProcess::NormalExit )
        return qMakePair( -1, QString::fromLocal8Bit( process.readAllStandardError() ) );
      return qMakePair( process.exitCode(), QString::fromLocal8Bit( process.readAllStandardError() ) );
    }

    void programSnapshotAndHelp()
    {
      const QString program = qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/bin/skerry" );
      QVERIFY2( QFile::exists( program ), qPrintable( program ) );
      const QString projectPath = mDir.filePath( QStringLiteral( "small.skr" ) );
      // Written by projectRoundTripInWindow(), so this test can't be run without that one.
      QVERIFY( QFile::exists( projectPath ) );
      const QString config = mDir.filePath( QStringLiteral( "config" ) );

      const QPair<int, QString> help = runProgram( { "--help" } );
      // The help ends with a status of its own, 2; a snapshot that went well ends with 1.
      QCOMPARE( help.first, 2 );
      QVERIFY( help.second.contains( QStringLiteral( "[--snapshot filename]" ) ) );
      QVERIFY( help.second.contains( QStringLiteral( "EXIT STATUS" ) ) );

      // the saved project drawn by a fresh start of the program is the map the window showed
      const QString png = mDir.filePath( QStringLiteral( "snapshot.png" ) );
      // Given along with --configpath only to show that the latter wins: the end of the test
      // checks that no settings were written here.
      const QString options = mDir.filePath( QStringLiteral( "options" ) );
      const QPair<int, QString> snap = runProgram( { "--optionspath", options, "--configpath", config, "--lang", "fr", "--nologo",
                                                     "--snapshot", png, "--width", "320", "--height", "240", "--project", projectPath } );
      QVERIFY2( snap.first == 1, qPrintable( snap.second ) );
      const QImage image = QImage( png ).convertToFormat( QImage::Format_ARGB32 );
      QCOMPARE( image.size(), QSize( 320, 240 ) );
      QVERIFY2( inkShare( image ) > 0.1, qPrintable( QString::number( inkShare( image ) ) ) );
      // Drawn by the window just before the project was saved, at the same 320 x 240.
      const QImage before = QImage( mDir.filePath( QStringLiteral( "before.png" ) ) ).convertToFormat( QImage::Format_ARGB32 );
      QCOMPARE( before.size(), image.size() );
      int differing = 0;
      for ( int y = 0; y < image.height(); ++y )
        for ( int x = 0; x < image.width(); ++x )
          differing += image.pixel( x, y ) != before.pixel( x, y );
      // Less than one pixel in a hundred may differ, here 768 of 76800, which leaves room for
      // small differences in drawing between the two processes.
      QVERIFY2( differing < image.width() * image.height() / 100, qPrintable( QString::number( differing ) ) );

      // the settings went to INI files of the configuration directory, which wins over --optionspath
      QSettings stored( config + QStringLiteral( "/Skerry/SKERRY.ini" ), QSettings::IniFormat );
      // The language given to the run was stored, so reading it back from this file shows where
      // the settings went.
      QCOMPARE( stored.value( QStringLiteral( "locale/userLocale" ) ).toString(), QStringLiteral( "fr" ) );
      QVERIFY( !QFile::exists( options + QStringLiteral( "/Skerry/SKERRY.ini" ) ) );
    }

    void programFaults_data()
    {
      QTest::addColumn<QStringList>( "args" );
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "message" );
      // The process number keeps test runs at the same time apart. programFaults() builds the same
      // name again, so the two lines must stay alike.
      const QString out = QDir::temp().filePath( QStringLiteral( "skerry-fault-%1.png" ).arg( QCoreApplication::applicationPid() ) );
      // Status 3 stands for a command line that can't be used, in this row and the ones like it; 4
      // is an image that can't be written and 5 a map with nothing to draw.
      QTest::newRow( "unknown option" ) << QStringList{ "--snapshot", out, "--bogus" } << 3 << "Unknown option --bogus";
      QTest::newRow( "value missing" ) << QStringList{ "--snapshot" } << 3 << "needs a value";
      QTest::newRow( "bad extent" ) << QStringList{ "--snapshot", out, "--extent", "1,2,3" } << 3 << "1,2,3";
      QTest::newRow( "bad width" ) << QStringList{ "--snapshot", out, "-w", "-5" } << 3 << "-5";
      // with a layer to draw: without one nothing is written at all (5)
      QTest::newRow( "unwritable snapshot" ) << QStringList{ "--snapshot", "/nonexistent-dir/skerry/out.png", SkrTestUtils::testDataDir() + QStringLiteral( "/lux.shp" ) }
                                             << 4 << "/nonexistent-dir/skerry/out.png: ";
      QTest::newRow( "unwritable snapshot, the reason" ) << QStringList{ "--snapshot", "/nonexistent-dir/skerry/out.png", SkrTestUtils::testDataDir() + QStringLiteral( "/lux.shp" ) }
          << 4 << "No such file or directory";
      QTest::newRow( "snapshot as PDF" ) << QStringList{ "--snapshot", QString( out ).replace( ".png", ".pdf" ), SkrTestUtils::testDataDir() + QStringLiteral( "/lux.shp" ) }
                                         << 3 << "(no suffix: PNG). \"skerry-fault";
      // the layers the file has, to choose from
      QTest::newRow( "layer the file does not have" ) << QStringList{ "--snapshot", out, SkrTestUtils::testDataDir() + QStringLiteral( "/lux.shp|layername=nope" ) }
          << 5 << "it has no layer named nope (its layers: lux)";
      // The options are in order and only the layer is missing, so the run gets as far as the map
      // and ends with 5, not 3.
      QTest::newRow( "no layer" ) << QStringList{ "--snapshot", out } << 5 << "no layer to draw";
      QTest::newRow( "missing project" ) << QStringList{ "--snapshot", out, "--project", "/nonexistent-dir/p.skr" } << 5 << "/nonexistent-dir/p.skr";
      QTest::newRow( "missing layer" ) << QStringList{ "--snapshot", out, "/nonexistent-dir/roads.shp" } << 5 << "Unable to load /nonexistent-dir/roads.shp";
      // metres given to a map in degrees: a blank image would pass for a map; the message
      // says where the layers lie, as --extent takes it
      QTest::newRow( "extent beside every layer" ) << QStringList{ "--snapshot", out, "--extent", "500000,5500000,600000,5600000",
                                                                   SkrTestUtils::testDataDir() + QStringLiteral( "/lux.shp" ) }
                                                   << 5 << "the extent 500000,5500000,600000,5600000 holds none of the layers, which lie within 5.7";
    }

    void programFaults()
    {
      QFETCH( QStringList, args );
      QFETCH( int, status );
      QFETCH( QString, message );
      const QString out = QDir::temp().filePath( QStringLiteral( "skerry-fault-%1.png" ).arg( QCoreApplication::applicationPid() ) );
      // Removes what an earlier run may have left, so the check at the end speaks of this run
      // alone.
      QFile::remove( out );
      const QPair<int, QString> result = runProgram( args );
      QVERIFY2( result.first == status, qPrintable( QString::number( result.first ) + ": " + result.second ) );
      QVERIFY2( result.second.contains( message ), qPrintable( result.second ) );
      // nothing half-done is left behind
      QVERIFY( !QFile::exists( out ) );
    }

    // A snapshot is written in the format its name's suffix names, as GDAL reads it, with
    // the world file the suffix rule names, which places it where the PNG is placed
    void programWritesSnapshotFormats_data()
    {
      QTest::addColumn<QString>( "suffix" );
      QTest::addColumn<QString>( "driver" ); // as GDAL reads the image
      QTest::addColumn<QString>( "world" );  // the world file's suffix
      // The world file's suffix is made of the first and last letters of the image's suffix and a
      // "w": png gives pgw, and both jpg and jpeg give jgw.
      QTest::newRow( "PNG" ) << "png" << "PNG" << "pgw";
      QTest::newRow( "JPEG" ) << "jpg" << "JPEG" << "jgw";
      QTest::newRow( "JPEG, long suffix" ) << "jpeg" << "JPEG" << "jgw";
      QTest::newRow( "TIFF" ) << "tif" << "GTiff" << "tfw";
      // The case is kept as well, so BMP is expected to give BPW.
      QTest::newRow( "BMP, capitals" ) << "BMP" << "BMP" << "BPW";
      QTest::newRow( "WebP" ) << "webp" << "WEBP" << "wpw";
    }

    void programWritesSnapshotFormats()
    {
      QFETCH( QString, suffix );
      QFETCH( QString, driver );
      QFETCH( QString, world );
      const QString image = mDir.filePath( QStringLiteral( "format-snapshot.%1" ).arg( suffix ) );
      const QPair<int, QString> run = runProgram( { "--nologo", "--configpath", mDir.filePath( QStringLiteral( "config" ) ), "--snapshot", image,
                                                    "--width", "160", "--height", "120", SkrTestUtils::testDataDir() + QStringLiteral( "/lux.shp" ) } );
      QVERIFY2( run.first == 1, qPrintable( QString::number( run.first ) + ": " + run.second ) );
      // Opened for raster reading only. GDAL recognises the format from the contents, so a PNG
      // under another suffix would be found out by the driver's name.
      GDALDatasetH dataset = GDALOpenEx( image.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
      QVERIFY( dataset );
      const QString read = QString::fromUtf8( GDALGetDriverShortName( GDALGetDatasetDriver( dataset ) ) );
      const QSize size( GDALGetRasterXSize( dataset ), GDALGetRasterYSize( dataset ) );
      double transform[6] = {};
      // Not every driver looks for a world file by itself. The result is remembered, and the file
      // is read directly below when this call finds no position.
      const bool placed = GDALGetGeoTransform( dataset, transform ) == CE_None;
      // All that is needed has been copied out, so the dataset is closed before the first check
      // that could leave the function.
      GDALClose( dataset );
      QCOMPARE( read, driver );
      QCOMPARE( size, QSize( 160, 120 ) );
      QVERIFY( QFile::exists( mDir.filePath( QStringLiteral( "format-snapshot.%1" ).arg( world ) ) ) );
      // Luxembourg, placed by the world file as GDAL finds it (also for a driver that reads none)
      QVERIFY( placed || GDALReadWorldFile( image.toUtf8().constData(), nullptr, transform ) );
      // transform[0] and transform[3] are the left and top edges in degrees; [1] is the pixel
      // width and [5] the pixel height, negative because rows run from north to south.
      QVERIFY2( transform[0] > 5.5 && transform[0] < 6 && transform[3] > 49.9 && transform[3] < 50.3 && transform[1] > 0 && transform[5] < 0,
                qPrintable( QStringLiteral( "%1 %2 %3 %4" ).arg( transform[0] ).arg( transform[1] ).arg( transform[3] ).arg( transform[5] ) ) );
    }

    // A snapshot needs no display: without one, and without the toolkit's platform named, it
    // draws offscreen. A window without a display would run, shown nowhere, for ever: the run
    // says so, with how to snapshot, and ends.
    void programWithoutDisplay_data()
    {
      QTest::addColumn<QStringList>( "args" );
      QTest::addColumn<QStringList>( "unset" );    // the variables the run is without
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "says" );
      // All three variables are taken away, since any one of them with a value would count as a
      // display to use.
      const QStringList noDisplay { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" };
      const QString lux = SkrTestUtils::testDataDir() + QStringLiteral( "/lux.shp" );
      const QString png = mDir.filePath( QStringLiteral( "nodisplay.png" ) );
      QTest::newRow( "snapshot without a display" ) << QStringList { "--snapshot", png, lux } << noDisplay << 1 << "";
      QTest::newRow( "window without a display" ) << QStringList { lux } << noDisplay << 8 << "--snapshot out.png";
      // QT_QPA_PLATFORM is not in the list of variables to unset, so runProgram() sets it to
      // offscreen. A window would be made but nobody could see it, and the run must end with 8 as
      // well.
      QTest::newRow( "window on the offscreen platform" ) << QStringList { "--nologo", lux } << QStringList { "DISPLAY", "WAYLAND_DISPLAY" } << 8
          << "QT_QPA_PLATFORM=offscreen";
    }

    void programWithoutDisplay()
    {
      QFETCH( QStringList, args );
      QFETCH( QStringList, unset );
      QFETCH( int, status );
      QFETCH( QString, says );
      const QPair<int, QString> run = runProgram( QStringList { "--configpath", mDir.filePath( QStringLiteral( "config" ) ) } + args, unset );
      QVERIFY2( run.first == status, qPrintable( QString::number( run.first ) + ": " + run.second ) );
      QVERIFY2( run.second.contains( says ), qPrintable( run.second ) );
      // Only the snapshot row expects status 1, and there args.at( 1 ) is the image's path. No
      // size was given, so the default of 800 x 600 applies.
      if ( status == 1 )
        QCOMPARE( QImage( args.at( 1 ) ).size(), QSize( 800, 600 ) );
    }

    // A file that mixes geometry types draws every feature, and a run that goes well says
    // nothing: also not the toolkit's note on a missing runtime folder.
    void programDrawsMixedGeometriesQuietly()
    {
      // The extent of 10 by 10 units fills 100 x 100 pixels, ten pixels a unit, the layout under
      // which the features are looked for afterwards.
      const QString png = mDir.filePath( QStringLiteral( "mixed.png" ) );
      const QPair<int, QString> run = runProgram( { "--nologo", "--configpath", mDir.filePath( QStringLiteral( "config" ) ), "--snapshot", png,
                                                    "--width", "100", "--height", "100", "--extent", "0,0,10,10",
                                                    SkrTestUtils::testDataDir() + QStringLiteral( "/mixed.geojson" ) },
                                                  { QStringLiteral( "XDG_RUNTIME_DIR" ) } );
      QVERIFY2( run.first == 1, qPrintable( QString::number( run.first ) + ": " + run.second ) );
      // The runtime folder's variable was taken away for this run, which gives the toolkit reason
      // for a note; the error output must stay empty all the same.
      QVERIFY2( run.second.trimmed().isEmpty(), qPrintable( run.second ) );
      const QStringList missing = SkrTestUtils::mixedGeometriesNotDrawn( QImage( png ) );
      QVERIFY2( missing.isEmpty(), qPrintable( missing.join( QStringLiteral( ", " ) ) ) );
    }

  private:
    //! A layer of a test data set: its name, OGR geometry type, EPSG code (0: none) and features.
    struct DataLayer
    {
      QString name;
      int type;
      int epsg;
      // One geometry for each feature, as WKT. An empty text makes a feature without geometry, and
      // an empty list makes a layer without features; both are used below.
      QStringList wkts;
    };

    /**
     * Writes the data set \a path with GDAL's driver \a driver (made with the creation
     * \a options), holding \a layers in that order, each feature numbered in a field "n".
     */
    static bool writeLayers( const QString &path, const char *driver, const QList<DataLayer> &layers, const QStringList &options = QStringList() )
    {
      // A file left from earlier could make the driver refuse to create a new one.
      QFile::remove( path );
      // A null pointer is GDAL's empty string list. CSLAddString() returns the list, possibly
      // moved, so the result has to be assigned each time, and the list is freed after use.
      char **creation = nullptr;
      for ( const QString &option : options )
        creation = CSLAddString( creation, option.toUtf8().constData() );
      // No width, height or bands and an unknown data type: this is how GDAL creates a dataset
      // that is to hold vector layers.
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( driver ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, creation );
      CSLDestroy( creation );
      if ( !ds )
        return false;
      // Failures are collected here instead of returning at once, so that the dataset is still
      // closed.
      bool ok = true;
      for ( const DataLayer &l : layers )
      {
        OGRSpatialReferenceH srs = nullptr;
        if ( l.epsg )
        {
          srs = OSRNewSpatialReference( nullptr );
          OSRImportFromEPSG( srs, l.epsg );
          // By its definition EPSG:4326 has latitude first. The coordinates here are written
          // longitude first, and this call makes GDAL take them so.
          OSRSetAxisMappingStrategy( srs, OAMS_TRADITIONAL_GIS_ORDER );
        }
        OGRLayerH layer = GDALDatasetCreateLayer( ds, l.name.toUtf8().constData(), srs, static_cast<OGRwkbGeometryType>( l.type ), nullptr );
        // Gives up only this function's reference; the layer has its own hold on the reference
        // system.
        if ( srs )
          OSRRelease( srs );
        if ( !layer )
        {
          ok = false;
          break;
        }
        OGRFieldDefnH field = OGR_Fld_Create( "n", OFTInteger );
        OGR_L_CreateField( layer, field, TRUE );
        // Creating the field copies the definition, so the original is still this function's to
        // destroy.
        OGR_Fld_Destroy( field );
        for ( int i = 0; i < l.wkts.size(); ++i )
        {
          OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
          // Numbered from 1, while the list counts from 0.
          OGR_F_SetFieldInteger( f, 0, i + 1 );
          if ( !l.wkts.at( i ).isEmpty() )
          {
            // The parser moves the pointer it is given along the text. The byte array remains the
            // owner of the memory and text is only the moving end, so it must not be freed.
            QByteArray wkt = l.wkts.at( i ).toUtf8();
            char *text = wkt.data();
            OGRGeometryH g = nullptr;
            if ( OGR_G_CreateFromWkt( &text, nullptr, &g ) == OGRERR_NONE )
              OGR_F_SetGeometryDirectly( f, g );
          }
          // Once a feature has failed, the short circuit skips the writing of further ones, while
          // each feature object made is still destroyed below.
          ok = ok && OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
          OGR_F_Destroy( f );
        }
      }
      // Closing writes out what the driver still holds; only then can another process read the
      // whole file.
      GDALClose( ds );
      return ok;
    }

    /**
     * Adds a raster table \a table of grey 60 over \a xmin..\a xmax, 0..10 (EPSG:4326) to the
     * GeoPackage \a path; without a table, writes that raster as the netCDF-4 file \a path.
     */
    static bool appendRasterTable( const QString &path, const char *table, double xmin, double xmax )
    {
      GDALDatasetH mem = GDALCreate( GDALGetDriverByName( "MEM" ), "", 64, 64, 1, GDT_Byte, nullptr );
      // Left edge, pixel width, 0, top edge, 0, pixel height. From 15 to 30 over 64 cells a cell
      // is 15 / 64, about 0.234 degrees wide, and 10 / 64, about 0.156 degrees high.
      double gt[6] = { xmin, ( xmax - xmin ) / 64, 0, 10, 0, -10.0 / 64 };
      GDALSetGeoTransform( mem, gt );
      OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
      OSRImportFromEPSG( srs, 4326 );
      GDALSetSpatialRef( mem, srs );
      OSRRelease( srs );
      // An even grey of 60 lets the drawn map be checked by colour and be told from white paper
      // and the polygons.
      GDALFillRaster( GDALGetRasterBand( mem, 1 ), 60, 0 );
      char **options = nullptr;
      if ( table )
      {
        // Without the append option the driver would make a new file; with it the vector layers
        // written before stay, and the raster becomes one more table.
        options = CSLSetNameValue( options, "RASTER_TABLE", table );
        options = CSLSetNameValue( options, "APPEND_SUBDATASET", "YES" );
      }
      else
      {
        options = CSLSetNameValue( options, "FORMAT", "NC4" );
      }
      // The raster is built in memory first because CreateCopy takes a finished source; one source
      // thus serves both formats.
      GDALDatasetH out = GDALCreateCopy( GDALGetDriverByName( table ? "GPKG" : "netCDF" ), path.toUtf8().constData(), mem, FALSE, options, nullptr, nullptr );
      CSLDestroy( options );
      GDALClose( mem );
      if ( !out )
        return false;
      GDALClose( out );
      return true;
    }

    //! Whether a pixel of \a image within a pixel of \a x, \a y is not white.
    static bool inked( const QImage &image, int x, int y )
    {
      // Looks at nine pixels, so rounding or a thin line that lies one pixel off doesn't matter.
      // valid() leaves out neighbours beyond the image's edge.
      for ( int j = y - 1; j <= y + 1; ++j )
        for ( int i = x - 1; i <= x + 1; ++i )
          if ( image.valid( i, j ) && ( image.pixel( i, j ) & 0xffffff ) != 0xffffff )
            return true;
      return false;
    }

    //! Whether a pixel of \a image within a pixel of \a x, \a y differs from \a colour.
    static bool differs( const QImage &image, int x, int y, QRgb colour )
    {
      // The same nine pixels as in inked(), but compared with a given colour, again without the
      // alpha byte.
      for ( int j = y - 1; j <= y + 1; ++j )
        for ( int i = x - 1; i <= x + 1; ++i )
          if ( image.valid( i, j ) && ( image.pixel( i, j ) & 0xffffff ) != ( colour & 0xffffff ) )
            return true;
      return false;
    }

  private slots:
    // A file of several layers draws every one of them, on the command line as in the
    // window: vector layers and raster tables alike, polygons below lines below points
    // whatever the file's order, so that none hides the others. A table without geometry
    // given first is loaded and leaves the map to the next file; GDAL's open syntax is taken
    // as it stands. A layer without features given first (an empty table) has no extent
    // either: the next file that has one sets the map, its CRS too; only such layers are
    // nothing to draw. The map is 0,0 : 30,10 in 300 x 100 pixels: ten pixels a degree.
    void programDrawsEveryLayer_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "says" );
      QTest::newRow( "GeoPackage of points, lines and a polygon over them" ) << "gpkg" << 1 << "";
      QTest::newRow( "GeoPackage of vector and raster tables" ) << "mixed" << 1 << "";
      QTest::newRow( "KML of two folders" ) << "kml" << 1 << "";
      QTest::newRow( "SpatiaLite database of four tables" ) << "spatialite" << 1 << "";
      QTest::newRow( "CSV without geometry first" ) << "csv-first" << 1 << "";
      QTest::newRow( "empty layer in metres first" ) << "empty-first" << 1 << "";
      // Two files, each with an empty layer. The message has to name both, so the user learns that
      // they were read and why nothing was drawn.
      QTest::newRow( "only empty layers" ) << "empty-only" << 5 << "no layer to draw (without features: empty, void)";
      QTest::newRow( "raster table named in GDAL's open syntax" ) << "gpkg-syntax" << 1 << "";
      QTest::newRow( "vector table named in GDAL's open syntax, relative" ) << "gpkg-syntax-vector" << 1 << "";
      QTest::newRow( "vector table named in GDAL's open syntax, a bare file name" ) << "gpkg-syntax-bare" << 1 << "";
      // Must fail instead of drawing one of the layers that the file does have.
      QTest::newRow( "table the file does not have, in GDAL's open syntax" ) << "gpkg-syntax-missing" << 5 << "it has no layer named nosuch";
      // a subdataset's path is a path inside the file, and a relative file is the working folder's
      QTest::newRow( "HDF5 data set by its path inside the file" ) << "hdf5-path" << 1 << "";
      QTest::newRow( "HDF5 data set of a relative file" ) << "hdf5-relative" << 1 << "";
      QTest::newRow( "netCDF variable of a relative file" ) << "netcdf-relative" << 1 << "";
      QTest::newRow( "one layer named after |" ) << "layername" << 1 << "";
      QTest::newRow( "a lone .dbf" ) << "dbf" << 5 << "no layer to draw";
    }

    void programDrawsEveryLayer()
    {
      QFETCH( QString, kind );
      QFETCH( int, status );
      QFETCH( QString, says );
      // A folder for each kind, so files of the same name such as mixed.gpkg or west.gpkg don't
      // meet those of another row.
      const QString dir = mDir.filePath( QStringLiteral( "every_" ) + kind );
      QVERIFY( QDir().mkpath( dir ) );
      const QString png = dir + QStringLiteral( "/out.png" );
      // in the file's order: the polygon over everything comes last
      const DataLayer points { QStringLiteral( "wells" ), wkbPoint, 4326, { QStringLiteral( "POINT(25 5)" ), QStringLiteral( "POINT(27 7)" ) } };
      // The two lines cross at 15,5, the middle of the map and pixel 150,50, where the mark for
      // the roads is set.
      const DataLayer lines { QStringLiteral( "roads" ), wkbLineString, 4326, { QStringLiteral( "LINESTRING(11 5,19 5)" ), QStringLiteral( "LINESTRING(15 3,15 7)" ) } };
      const DataLayer land { QStringLiteral( "land" ), wkbPolygon, 4326, { QStringLiteral( "POLYGON((0 0,30 0,30 10,0 10,0 0))" ) } };
      const DataLayer west { QStringLiteral( "west" ), wkbPolygon, 4326, { QStringLiteral( "POLYGON((0 0,15 0,15 10,0 10,0 0))" ) } };
      // No geometry type, no reference system and two features without geometry: a plain table.
      const DataLayer table { QStringLiteral( "names" ), wkbNone, 0, { QString(), QString() } };
      QStringList files;
      QString workDir = dir;
      // where each layer must show: a place and whether it lies over the layer below
      QList<QPair<QPoint, QString>> marks;

      // Marks are in pixels, with y counted from the top: the well at 25,5 is at 250,50, and the
      // place 5,2, which only the polygon covers, is at 50,80.
      if ( kind == QLatin1String( "gpkg" ) || kind == QLatin1String( "layername" ) )
      {
        const QString gpkg = dir + QStringLiteral( "/three.gpkg" );
        QVERIFY( writeLayers( gpkg, "GPKG", { points, lines, land } ) );
        // The part after "|" asks for one layer of the file. Its marks then expect white where the
        // wells and the land would have been.
        files << ( kind == QLatin1String( "gpkg" ) ? gpkg : gpkg + QStringLiteral( "|layername=roads" ) );
        if ( kind == QLatin1String( "gpkg" ) )
          marks << qMakePair( QPoint( 50, 80 ), QStringLiteral( "land" ) ) << qMakePair( QPoint( 150, 50 ), QStringLiteral( "over" ) )
                << qMakePair( QPoint( 250, 50 ), QStringLiteral( "over" ) );
        else
          marks << qMakePair( QPoint( 150, 50 ), QStringLiteral( "ink" ) ) << qMakePair( QPoint( 50, 80 ), QStringLiteral( "blank" ) )
                << qMakePair( QPoint( 250, 50 ), QStringLiteral( "blank" ) );
      }
      else if ( kind.startsWith( QLatin1String( "hdf5" ) ) || kind.startsWith( QLatin1String( "netcdf" ) ) )
      {
        // a netCDF-4 file (HDF5 inside) of grey over the east half
        QVERIFY( appendRasterTable( dir + QStringLiteral( "/grid.nc" ), nullptr, 15, 30 ) );
        workDir = dir;
        // (HDF5 reads no place from netCDF's attributes: its map is the grid's own, shown whole)
        if ( kind == QLatin1String( "hdf5-path" ) )
          files << QStringLiteral( "HDF5:\"%1/grid.nc\"://Band1" ).arg( dir );
        else if ( kind == QLatin1String( "hdf5-relative" ) )
          files << QStringLiteral( "HDF5:grid.nc://Band1" );
        else
          files << QStringLiteral( "NETCDF:\"grid.nc\":Band1" );
        // The grid covers 15 to 30 degrees, so the east half is grey and the west half white. The
        // HDF5 rows get no marks, as their map has no degrees to reckon with; the share of ink is
        // checked instead.
        if ( kind.startsWith( QLatin1String( "netcdf" ) ) )
          marks << qMakePair( QPoint( 250, 80 ), QStringLiteral( "ink" ) ) << qMakePair( QPoint( 50, 80 ), QStringLiteral( "blank" ) );
      }
      else if ( kind == QLatin1String( "mixed" ) || kind.startsWith( QLatin1String( "gpkg-syntax" ) ) )
      {
        // features on the west half, tiles on the east half, the roads across both
        const QString gpkg = dir + QStringLiteral( "/mixed.gpkg" );
        const DataLayer across { QStringLiteral( "roads" ), wkbLineString, 4326, { QStringLiteral( "LINESTRING(1 5,29 5)" ) } };
        QVERIFY( writeLayers( gpkg, "GPKG", { across, west } ) );
        // Added after the vector layers, because writeLayers() starts by removing the file.
        QVERIFY( appendRasterTable( gpkg, "tiles", 15, 30 ) );
        if ( kind == QLatin1String( "mixed" ) )
        {
          files << gpkg;
          // Pixel 250,80 lies on the tiles alone; 220,50 is where the road crosses the tiles and
          // 80,50 where it crosses the west polygon, so both halves show that the line is on top.
          marks << qMakePair( QPoint( 50, 80 ), QStringLiteral( "land" ) ) << qMakePair( QPoint( 250, 80 ), QStringLiteral( "grey" ) )
                << qMakePair( QPoint( 220, 50 ), QStringLiteral( "over-grey" ) ) << qMakePair( QPoint( 80, 50 ), QStringLiteral( "over" ) );
        }
        else if ( kind == QLatin1String( "gpkg-syntax" ) )
        {
          files << QStringLiteral( "GPKG:%1:tiles" ).arg( gpkg );
          marks << qMakePair( QPoint( 250, 80 ), QStringLiteral( "grey" ) ) << qMakePair( QPoint( 50, 80 ), QStringLiteral( "blank" ) );
        }
        else if ( kind == QLatin1String( "gpkg-syntax-missing" ) )
        {
          // not the file's first layer in its place: no layer at all
          workDir = dir;
          // No marks are needed: the row expects status 5, and the test ends before any pixel is
          // looked at.
          files << QStringLiteral( "GPKG:mixed.gpkg:nosuch" );
        }
        else
        {
          // relative to the working folder, as GDAL reads it
          workDir = dir;
          // Both spellings name the same file from the working folder, once bare and once with
          // "./" in front, and must lead to the same map.
          files << ( kind == QLatin1String( "gpkg-syntax-bare" ) ? QStringLiteral( "GPKG:mixed.gpkg:west" ) : QStringLiteral( "GPKG:./mixed.gpkg:west" ) );
          marks << qMakePair( QPoint( 50, 80 ), QStringLiteral( "ink" ) ) << qMakePair( QPoint( 250, 80 ), QStringLiteral( "blank" ) );
        }
      }
      else if ( kind == QLatin1String( "kml" ) )
      {
        const QString kml = dir + QStringLiteral( "/two.kml" );
        QVERIFY( writeLayers( kml, "KML", { points, west } ) );
        files << kml;
        marks << qMakePair( QPoint( 50, 80 ), QStringLiteral( "land" ) ) << qMakePair( QPoint( 250, 50 ), QStringLiteral( "ink" ) );
      }
      else if ( kind == QLatin1String( "spatialite" ) )
      {
        const QString db = dir + QStringLiteral( "/four.sqlite" );
        // The option makes GDAL write the SpatiaLite metadata. The plain table lies between the
        // spatial ones, so reading must go on after a layer without geometry.
        QVERIFY( writeLayers( db, "SQLite", { points, table, lines, land }, { QStringLiteral( "SPATIALITE=YES" ) } ) );
        files << db;
        marks << qMakePair( QPoint( 50, 80 ), QStringLiteral( "land" ) ) << qMakePair( QPoint( 150, 50 ), QStringLiteral( "over" ) )
              << qMakePair( QPoint( 250, 50 ), QStringLiteral( "over" ) );
      }
      else if ( kind == QLatin1String( "csv-first" ) )
      {
        const QString csv = dir + QStringLiteral( "/names.csv" );
        QFile f( csv );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        // Neither column holds a position, so the file opens as a table without geometry.
        f.write( "id,name\n1,a\n2,b\n" );
        f.close();
        const QString gpkg = dir + QStringLiteral( "/west.gpkg" );
        QVERIFY( writeLayers( gpkg, "GPKG", { west } ) );
        files << csv << gpkg;
        marks << qMakePair( QPoint( 50, 80 ), QStringLiteral( "ink" ) );
      }
      else if ( kind.startsWith( QLatin1String( "empty" ) ) )
      {
        // In metres and without features. If the map took its reference system from this first
        // file, the degrees checked at the end would not come out.
        const DataLayer nothing { QStringLiteral( "nothing" ), wkbPolygon, 3857, {} };
        const QString empty = dir + QStringLiteral( "/empty.gpkg" );
        QVERIFY( writeLayers( empty, "GPKG", { nothing } ) );
        files << empty;
        if ( kind == QLatin1String( "empty-first" ) )
        {
          const QString gpkg = dir + QStringLiteral( "/west.gpkg" );
          QVERIFY( writeLayers( gpkg, "GPKG", { west } ) );
          files << gpkg;
        }
        else
        {
          // The second empty layer has another geometry type and reference system than the first,
          // and still gives the map nothing to show.
          const DataLayer voidLayer { QStringLiteral( "void" ), wkbLineString, 4326, {} };
          const QString other = dir + QStringLiteral( "/void.gpkg" );
          QVERIFY( writeLayers( other, "GPKG", { voidLayer } ) );
          files << other;
        }
      }
      else if ( kind == QLatin1String( "dbf" ) )
      {
        const QString dbf = dir + QStringLiteral( "/names.dbf" );
        // A shapefile layer without geometry is written as its .dbf alone, with no .shp beside it.
        QVERIFY( writeLayers( dbf, "ESRI Shapefile", { table } ) );
        files << dbf;
      }

      QStringList args { "--nologo", "--configpath", mDir.filePath( QStringLiteral( "config" ) ), "--snapshot", png,
                         "--width", "300", "--height", "100" };
      // For these kinds no extent is passed, so the program has to find the map's extent from the
      // layers. The pixel marks don't apply then.
      const bool wholeMap = kind == QLatin1String( "csv-first" ) || kind.startsWith( QLatin1String( "empty" ) ) || kind.startsWith( QLatin1String( "hdf5" ) );
      if ( !wholeMap )
        args << "--extent" << "0,0,30,10";
      // The files come after the options, and the working folder is the one against which the
      // relative names are read.
      const QPair<int, QString> result = runProgram( args + files, QStringList(), workDir );
      const QString message = QString::number( result.first ) + QStringLiteral( ": " ) + result.second;
      QVERIFY2( result.first == status, qPrintable( message ) );
      QVERIFY2( result.second.contains( says ), qPrintable( message ) );
      // The image must exist exactly when the status is 1; a run that failed must not leave one.
      QCOMPARE( QFile::exists( png ), status == 1 );
      if ( status != 1 )
        return;
      const QImage image = QImage( png ).convertToFormat( QImage::Format_ARGB32 );
      QCOMPARE( image.size(), QSize( 300, 100 ) );
      // The 15 x 10 polygon, fitted to the height of 100 pixels, is 150 of 300 wide, a share of
      // 0.5 less the margin. A square grid fills 100 of 300, about 0.33. The limits of 0.4 and
      // 0.28 lie below these.
      if ( wholeMap )
      {
        // the map shows the extent of the second file, the only one that has one: its
        // polygon, 15 x 10 degrees, over nearly half the width of the image; or the grid of
        // 64 x 64 cells, square, over the whole height
        QVERIFY2( inkShare( image ) > ( kind.startsWith( QLatin1String( "hdf5" ) ) ? 0.28 : 0.4 ), qPrintable( QString::number( inkShare( image ) ) ) );
        if ( kind == QLatin1String( "empty-first" ) )
        {
          // in the degrees of the file that has the extent, around its polygon (0,0 : 15,10)
          QFile world( dir + QStringLiteral( "/out.pgw" ) );
          QVERIFY( world.open( QIODevice::ReadOnly ) );
          const QList<QByteArray> lines = world.readAll().split( '\n' );
          QVERIFY( lines.size() >= 6 );
          // A world file has six lines: the pixel width first and, on the fifth and sixth, the x
          // and y of the upper left pixel's centre.
          const double pixel = lines.at( 0 ).toDouble();
          const double left = lines.at( 4 ).toDouble();
          const double top = lines.at( 5 ).toDouble();
          // The polygon's degrees over 300 pixels give roughly a tenth of a degree a pixel. A map
          // in metres would show a value in the thousands.
          QVERIFY2( pixel > 0.01 && pixel < 1, lines.at( 0 ).constData() );
          // 150 pixels from the left is the middle of the image, which should lie near 7.5, the
          // middle of the polygon from 0 to 15.
          QVERIFY2( left + 150 * pixel > 6 && left + 150 * pixel < 9 && top > 9 && top < 20, qPrintable( QStringLiteral( "%1 %2" ).arg( left ).arg( top ) ) );
        }
        return;
      }
      // the polygon below is one colour: what is drawn over it differs from it
      const QRgb below = image.pixel( 50, 80 );
      // Each mark names what must be found at its place: "land" and "ink" something drawn, "blank"
      // white paper, "over" something that also differs from the polygon, "grey" the tiles' colour
      // and "over-grey" something else on top of them.
      for ( const auto &mark : qAsConst( marks ) )
      {
        const QPoint p = mark.first;
        const QString what = QStringLiteral( "%1 at %2,%3; %4" ).arg( mark.second ).arg( p.x() ).arg( p.y() ).arg( message );
        if ( mark.second == QLatin1String( "land" ) || mark.second == QLatin1String( "ink" ) )
          QVERIFY2( inked( image, p.x(), p.y() ), qPrintable( what ) );
        else if ( mark.second == QLatin1String( "blank" ) )
          QVERIFY2( !inked( image, p.x(), p.y() ), qPrintable( what ) );
        else if ( mark.second == QLatin1String( "over" ) )
          QVERIFY2( inked( image, p.x(), p.y() ) && differs( image, p.x(), p.y(), below ), qPrintable( what ) );
        else if ( mark.second == QLatin1String( "grey" ) )
          QVERIFY2( qAbs( qRed( image.pixel( p ) ) - 60 ) < 8 && qAbs( qGreen( image.pixel( p ) ) - 60 ) < 8, qPrintable( what ) );
        else if ( mark.second == QLatin1String( "over-grey" ) )
          QVERIFY2( differs( image, p.x(), p.y(), qRgb( 60, 60, 60 ) ), qPrintable( what ) );
      }
    }

  private:
    //! The centre of the pixel of the map point \a x, \a y in the image whose world file is \a worldFile.
    static QPoint pixelOf( const QString &worldFile, double x, double y )
    {
      QFile f( worldFile );
      // The same point outside the image is returned for a file that can't be read and for one
      // with too few lines.
      if ( !f.open( QIODevice::ReadOnly ) )
        return QPoint( -1, -1 );
      const QList<QByteArray> lines = f.readAll().split( '\n' );
      if ( lines.size() < 6 )
        return QPoint( -1, -1 );
      // The first and fourth lines are the pixel sizes, the fifth and sixth the centre of the
      // upper left pixel; the two rotation terms between them are left out, as the map isn't
      // turned.
      const double a = lines.at( 0 ).toDouble();
      const double e = lines.at( 3 ).toDouble();
      const double c = lines.at( 4 ).toDouble();
      const double ff = lines.at( 5 ).toDouble();
      // Distances are taken from a pixel's centre, so rounding gives the nearest pixel: with a
      // width of 2000 and a left centre of 1000, x = 5000 is column 2. The height is negative,
      // which makes rows count downwards.
      return QPoint( qRound( ( x - c ) / a ), qRound( ( y - ff ) / e ) );
    }

  private slots:
    // Files in three CRSs given together are drawn together, in the CRS of the first (metres
    // of UTM zone 17N, where --extent is given), whatever the user's setting for on-the-fly
    // reprojection: a third of North Carolina's counties each in UTM, NAD27 degrees and
    // state plane feet. A county of each third is drawn where it lies.
    void programReprojectsFiles_data()
    {
      QTest::addColumn<bool>( "otf" );
      QTest::newRow( "reprojection off in the settings" ) << false;
      QTest::newRow( "reprojection on in the settings" ) << true;
    }

    void programReprojectsFiles()
    {
      QFETCH( bool, otf );
      // Each setting gets a folder of its own, so neither the settings file nor the written
      // shapefiles of one row reach the other.
      const QString dir = mDir.filePath( otf ? QStringLiteral( "crs_on" ) : QStringLiteral( "crs_off" ) );
      QVERIFY( QDir().mkpath( dir + QStringLiteral( "/config/Skerry" ) ) );
      QFile ini( dir + QStringLiteral( "/config/Skerry/SKERRY.ini" ) );
      QVERIFY( ini.open( QIODevice::WriteOnly ) );
      // Written before the program starts, at the place where --configpath makes it look. The map
      // has to come out the same for both values.
      ini.write( otf ? "[Projections]\notfTransformEnabled=true\n" : "[Projections]\notfTransformEnabled=false\n" );
      ini.close();

      // the thirds, by feature id, and the files they go to (the first sets the map's CRS)
      const QString nc = SkrTestUtils::testDataDir() + QStringLiteral( "/nc.shp" );
      // Each county number lies within its third's range of feature ids. No target system is named
      // for the second, which therefore keeps the source's degrees.
      const struct Third { const char *file; const char *where; const char *srs; int county; } thirds[] =
      {
        { "utm.shp", "FID < 33", "EPSG:32617", 10 },
        { "nad27.shp", "FID >= 33 AND FID < 66", nullptr, 50 },
        { "feet.shp", "FID >= 66", "EPSG:2264", 90 },
      };
      QStringList files;
      GDALDatasetH source = GDALOpenEx( nc.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      QVERIFY( source );
      for ( const Third &third : thirds )
      {
        const QString out = dir + QLatin1Char( '/' ) + QLatin1String( third.file );
        // The options are the words of the ogr2ogr command line: a filter on the feature id and,
        // where given, the system to reproject to.
        char **argv = nullptr;
        argv = CSLAddString( argv, "-where" );
        argv = CSLAddString( argv, third.where );
        if ( third.srs )
        {
          argv = CSLAddString( argv, "-t_srs" );
          argv = CSLAddString( argv, third.srs );
        }
        GDALVectorTranslateOptions *options = GDALVectorTranslateOptionsNew( argv, nullptr );
        // The options object has taken what it needs from the list, so the list can be freed
        // before the translation runs.
        CSLDestroy( argv );
        int failed = 0;
        GDALDatasetH written = GDALVectorTranslate( out.toUtf8().constData(), nullptr, 1, &source, options, &failed );
        GDALVectorTranslateOptionsFree( options );
        QVERIFY( written && !failed );
        // Closed at once, so the shapefile is complete on disk before the program opens it.
        GDALClose( written );
        files << out;
      }

      // a point inside each third's county, in UTM; the map's extent: the state's, in UTM
      OGRSpatialReferenceH nad27 = OSRNewSpatialReference( nullptr );
      OGRSpatialReferenceH utm = OSRNewSpatialReference( nullptr );
      OSRImportFromEPSG( nad27, 4267 );
      OSRImportFromEPSG( utm, 32617 );
      // Both systems are set to x before y, since the county points and the bounds below are
      // handed over as longitude and latitude.
      OSRSetAxisMappingStrategy( nad27, OAMS_TRADITIONAL_GIS_ORDER );
      OSRSetAxisMappingStrategy( utm, OAMS_TRADITIONAL_GIS_ORDER );
      OGRCoordinateTransformationH toUtm = OCTNewCoordinateTransformation( nad27, utm );
      OGRLayerH counties = GDALDatasetGetLayer( source, 0 );
      QList<QPointF> inside;
      for ( const Third &third : thirds )
      {
        OGRFeatureH f = OGR_L_GetFeature( counties, third.county );
        QVERIFY( f );
        // A point on the surface lies within the polygon whatever its shape. The centre of a bent
        // county could fall outside it, on white paper or on a neighbour.
        OGRGeometryH point = OGR_G_PointOnSurface( OGR_F_GetGeometryRef( f ) );
        double x = OGR_G_GetX( point, 0 );
        double y = OGR_G_GetY( point, 0 );
        QVERIFY( OCTTransform( toUtm, 1, &x, &y, nullptr ) );
        inside << QPointF( x, y );
        // The point and the feature are both the caller's to free; the geometry taken from the
        // feature belongs to the feature and goes with it.
        OGR_G_DestroyGeometry( point );
        OGR_F_Destroy( f );
      }
      OGREnvelope state;
      QCOMPARE( OGR_L_GetExtent( counties, &state, TRUE ), OGRERR_NONE );
      double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
      // A straight edge in degrees is curved in UTM, so the corners alone could cut off part of
      // the state. 21 extra points along each edge are transformed as well.
      QVERIFY( OCTTransformBounds( toUtm, state.MinX, state.MinY, state.MaxX, state.MaxY, &xmin, &ymin, &xmax, &ymax, 21 ) );
      OCTDestroyCoordinateTransformation( toUtm );
      OSRRelease( nad27 );
      OSRRelease( utm );
      GDALClose( source );

      const QString png = dir + QStringLiteral( "/out.png" );
      // Written with "f" and no decimals, because the default format would turn a northing of
      // several million into an exponent with few digits.
      const QString extent = QStringLiteral( "%1,%2,%3,%4" ).arg( xmin, 0, 'f', 0 ).arg( ymin, 0, 'f', 0 ).arg( xmax, 0, 'f', 0 ).arg( ymax, 0, 'f', 0 );
      const QPair<int, QString> result = runProgram( QStringList { "--nologo", "--configpath", dir + QStringLiteral( "/config" ), "--snapshot", png,
                                                                   "--width", "400", "--height", "200", "--extent", extent } + files );
      const QString message = QString::number( result.first ) + QStringLiteral( ": " ) + result.second;
      QVERIFY2( result.first == 1, qPrintable( message ) );
      const QImage image = QImage( png ).convertToFormat( QImage::Format_ARGB32 );
      const QString world = dir + QStringLiteral( "/out.pgw" );
      for ( int i = 0; i < inside.size(); ++i )
      {
        // The position comes from the world file the run has written, so it holds even where the
        // program widened the extent to fit the image.
        const QPoint p = pixelOf( world, inside.at( i ).x(), inside.at( i ).y() );
        QVERIFY2( inked( image, p.x(), p.y() ), qPrintable( QStringLiteral( "%1 not drawn at %2,%3; %4" ).arg( files.at( i ) ).arg( p.x() ).arg( p.y() ).arg( message ) ) );
      }
      // the map is in metres: the state's 800 km over 400 pixels
      QFile f( world );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      const double pixelWidth = f.readLine().trimmed().toDouble();
      // 800 km over 400 pixels is about 2000 metres a pixel. In degrees the value would be below
      // 1, and in feet about 6560, so the limits tell metres from both.
      QVERIFY2( pixelWidth > 1000 && pixelWidth < 5000, qPrintable( QString::number( pixelWidth ) ) );
    }

    // The snapshot says what is missing from it: layers of the project that did not load
    // (status 6), data that could not be read while drawing (status 7); an old user
    // database whose migration fails is reported without waiting for anyone. The image is
    // written in each case, and the error stream carries only the program's own messages,
    // each once.
    void programReportsWhatIsMissing_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "message" );
      QTest::newRow( "project read in part" ) << "partial" << 6 << "could not be loaded: lost";
      QTest::newRow( "truncated raster" ) << "truncated" << 7 << "rows of the image could not be read";
      QTest::newRow( "failed user database migration" ) << "migration" << 1 << "Migration of private skerry.db failed";
    }

    void programReportsWhatIsMissing()
    {
      QFETCH( QString, kind );
      QFETCH( int, status );
      QFETCH( QString, message );
      const QString dir = mDir.filePath( QStringLiteral( "missing_" ) + kind );
      // Each case keeps its data, its image and, for the migration, its settings in a separate
      // folder.
      QVERIFY( QDir().mkpath( dir ) );
      const QString png = dir + QStringLiteral( "/out.png" );
      QStringList args { "--nologo", "--snapshot", png, "--width", "200", "--height", "150" };

      if ( kind == QLatin1String( "partial" ) )
      {
        // a project of two layers, one of whose files is gone
        mApp->fileNew( false );
        // Uses the window of the test to build the project, which saves writing a project file by
        // hand.
        QVERIFY( mApp->openLayer( writeSquares(), false ) );
        const QString lost = dir + QStringLiteral( "/lost.shp" );
        QString error;
        QVERIFY2( SkrTestUtils::writeVector( lost, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "lost" ), wkbPoint, 4326,
                                             { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POINT(5 5)" ) }, { { QStringLiteral( "x" ) } }, &error ),
                  qPrintable( error ) );
        QVERIFY( mApp->openLayer( lost, false ) );
        const QString project = dir + QStringLiteral( "/partial.skr" );
        QVERIFY( SkrProject::instance()->write( QFileInfo( project ) ) );
        // Empties the window so that it lets go of the shapefile before its parts are deleted.
        mApp->fileNew( false );
        // A shapefile is several files side by side. Those that were not written are simply not
        // there to remove.
        for ( const char *ext : { ".shp", ".shx", ".dbf", ".prj", ".cpg" } )
          QFile::remove( dir + QStringLiteral( "/lost" ) + QLatin1String( ext ) );
        args << "--project" << project;
      }
      else if ( kind == QLatin1String( "truncated" ) )
      {
        // a GeoTIFF (directory first, as GDAL copies them) cut off half-way through its pixels
        const QString tif = dir + QStringLiteral( "/cut.tif" );
        GDALDatasetH mem = GDALCreate( GDALGetDriverByName( "MEM" ), "", 300, 300, 1, GDT_Byte, nullptr );
        double gt[6] = { 0, 1, 0, 300, 0, -1 };
        GDALSetGeoTransform( mem, gt );
        GDALFillRaster( GDALGetRasterBand( mem, 1 ), 90, 0 );
        GDALDatasetH out = GDALCreateCopy( GDALGetDriverByName( "GTiff" ), tif.toUtf8().constData(), mem, FALSE, nullptr, nullptr, nullptr );
        QVERIFY( out );
        // The file has its full size only once it is closed, so this must come before the cut.
        GDALClose( out );
        GDALClose( mem );
        QFile f( tif );
        // The pixels take 300 x 300 = 90000 bytes after a small header, so about half of the 300
        // rows are left and the file still opens as a raster.
        QVERIFY( f.resize( f.size() / 2 ) );
        args << tif;
      }
      else
      {
        // a private database of the old layout whose migration stops half-way (no view to drop)
        const QString config = dir + QStringLiteral( "/config" );
        QVERIFY( QDir().mkpath( config ) );
        sqlite3 *db = nullptr;
        QCOMPARE( sqlite3_open( ( config + QStringLiteral( "/skerry.db" ) ).toUtf8().constData(), &db ), SQLITE_OK );
        // The two tables make the file look like an old database, while the view that the
        // migration wants to drop was never made.
        QCOMPARE( sqlite3_exec( db, "CREATE TABLE tbl_projection (acronym varchar(20) NOT NULL PRIMARY KEY, name varchar(255) NOT NULL default '');"
                                "CREATE TABLE tbl_srs (srs_id INTEGER PRIMARY KEY, description text NOT NULL, projection_acronym text NOT NULL,"
                                " ellipsoid_acronym NOT NULL, parameters text NOT NULL, srid integer, epsg integer, is_geo integer NOT NULL);",
                                nullptr, nullptr, nullptr ), SQLITE_OK );
        sqlite3_close( db );
        // Apart from the database the run has a sound layer to draw, so it ends with status 1 in
        // spite of the message.
        args << "--configpath" << config << writeSquares();
      }

      const QPair<int, QString> result = runProgram( args );
      QVERIFY2( result.first == status, qPrintable( QString::number( result.first ) + ": " + result.second ) );
      // said once: not again by the logger, nor by the summary
      QVERIFY2( result.second.count( message ) == 1, qPrintable( result.second ) );
      // Part of a note that Qt's offscreen platform prints about window sizes; it must not reach
      // the user's error output.
      QVERIFY2( !result.second.contains( QStringLiteral( "propagateSizeHints" ) ), qPrintable( result.second ) );
      // Checked for each of the three cases: the image has its full size although something is
      // missing from it.
      QCOMPARE( QImage( png ).size(), QSize( 200, 150 ) );
    }

    void helpContentsNeedsLocalHelp()
    {
      // the build installs no help pages
      QVERIFY( !QFileInfo::exists( SkrApplication::pkgDataPath() + QStringLiteral( "/doc/index.html" ) ) );
      // Without pages to open, the command is greyed out, while the API command next to it remains
      // usable.
      QVERIFY( !mApp->mActionHelpContents->isEnabled() );
      QVERIFY( mApp->mActionHelpAPI->isEnabled() );
    }

    // Every window that asks for its help has a page where the program looks for it, and
    // the program shows it in its own help window.
    void everyHelpContextHasItsPage()
    {
      // the contexts asked for: a class name given as text, or the class whose member calls
      const QString src = SkrTestUtils::sourceDir();
      // Finds the start of a member function's definition at the beginning of a line and captures
      // the class before "::". A destructor matches too.
      static const QRegularExpression definition( QStringLiteral( "^(?:[^\\s;][^\\n;]*?\\b)?(Skr\\w+)::~?\\w+\\s*\\(" ), QRegularExpression::MultilineOption );
      // Either a literal name, which is captured, or a call through metaObject()->className(),
      // which leaves the capture empty because the class must then be found from the surrounding
      // code.
      static const QRegularExpression call( QStringLiteral( "SkrContextHelp::run\\(\\s*(?:QStringLiteral\\(\\s*\"(\\w+)\"|(?:QString::fromLatin1\\(\\s*)?metaObject\\(\\)->className\\(\\))" ) );
      // Keyed by context, so a context asked for in several files is tested once and the message
      // names the file read last.
      QMap<QString, QString> contexts;   // context, file asking
      QDirIterator files( src, { QStringLiteral( "*.cpp" ) }, QDir::Files, QDirIterator::Subdirectories );
      while ( files.hasNext() )
      {
        QFile file( files.next() );
        QVERIFY( file.open( QIODevice::ReadOnly ) );
        const QString text = QString::fromUtf8( file.readAll() );
        QRegularExpressionMatchIterator calls = call.globalMatch( text );
        while ( calls.hasNext() )
        {
          const QRegularExpressionMatch match = calls.next();
          QString context = match.captured( 1 );
          if ( context.isEmpty() )
          {
            // Reads the definitions from the top of the file down to the call. The last one is the
            // function that contains it, and its class is the context.
            QRegularExpressionMatchIterator definitions = definition.globalMatch( text.left( match.capturedStart() ) );
            while ( definitions.hasNext() )
              context = definitions.next().captured( 1 );
          }
          QVERIFY2( !context.isEmpty(), qPrintable( file.fileName() ) );
          contexts.insert( context, file.fileName() );
        }
      }
      // A guard against expressions that have stopped matching: with an empty map the loop below
      // would pass without checking a page.
      QVERIFY( contexts.contains( QStringLiteral( "SkrRasterLayerProperties" ) ) );
      for ( auto it = contexts.constBegin(); it != contexts.constEnd(); ++it )
      {
        const QString page = SkrApplication::pkgDataPath() + QStringLiteral( "/doc/context/%1.html" ).arg( it.key() );
        QVERIFY2( QFileInfo::exists( page ), qPrintable( QStringLiteral( "%1 (asked by %2)" ).arg( page, it.value() ) ) );
        QCOMPARE( SkrContextHelp::helpPage( it.key() ), page );
        QVERIFY( SkrContextHelp::run( it.key() ) );
        SkrHelpViewer *viewer = SkrHelpViewer::instance();
        QVERIFY( viewer && viewer->isVisible() );
        // Compared in canonical form, so a symbolic link in the installation path makes no
        // difference.
        QCOMPARE( QFileInfo( viewer->page() ).canonicalFilePath(), QFileInfo( page ).canonicalFilePath() );
        QVERIFY2( !viewer->pageTitle().isEmpty(), qPrintable( it.key() ) );
        // Closed each time so that the next context has to bring the window up again.
        viewer->close();
      }
    }

    // Help of the windows that showed a What's This text or nothing: their page, in the
    // program's help window, also from a modal dialog, which the window then belongs to.
    void helpButtonsShowTheirPages()
    {
      const QString shp = writeSquares();
      SkrVectorLayer *squares = mApp->addVectorLayer( shp, QStringLiteral( "help squares" ), QStringLiteral( "ogr" ) );
      QVERIFY( squares );
      // Tells whether the help window shows the page of a context, and closes it in any case, so
      // one window's result can't pass for the next one's.
      auto shownFor = []( const QString & context )
      {
        SkrHelpViewer *viewer = SkrHelpViewer::instance();
        const bool shown = viewer && viewer->isVisible()
                           && QFileInfo( viewer->page() ).fileName() == context + QStringLiteral( ".html" );
        if ( viewer )
          viewer->close();
        return shown;
      };
      // Windows offer help in two ways, by a standard button box or by a button of their own named
      // mHelpButton; both are tried and false means that neither was found.
      auto pressHelp = []( QWidget * window )
      {
        for ( QDialogButtonBox *box : window->findChildren<QDialogButtonBox *>() )
        {
          if ( QPushButton *help = box->button( QDialogButtonBox::Help ) )
          {
            help->click();
            return true;
          }
        }
        if ( QAbstractButton *help = window->findChild<QAbstractButton *>( QStringLiteral( "mHelpButton" ) ) )
        {
          help->click();
          return true;
        }
        return false;
      };
      // Functions instead of finished windows, so each window is built only when its turn comes
      // and is gone before the next is made.
      const QList<std::function<QWidget *()>> windows
      {
        [this] { return new SkrBookmarks( mApp->mapCanvas(), mApp ); },
        [this] { return new SkrOGRSublayersDialog( mApp ); },
        [this] { return new SkrVectorLayerSaveAsDialog( 3452, mApp ); },
        [squares] { return new SkrFieldCalculator( squares ); },
        [squares, this] { return new SkrAttributeTableDialog( squares, mApp ); },
      };
      for ( const auto &make : windows )
      {
        std::unique_ptr<QWidget> window( make() );
        window->show();
        // The context is the class name, which has to be the file name of the page as well.
        const QString context = QString::fromLatin1( window->metaObject()->className() );
        QVERIFY2( pressHelp( window.get() ), qPrintable( context ) );
        QVERIFY2( shownFor( context ), qPrintable( context ) );
      }

      // from a modal dialog of the main window
      const QString tif = mDir.filePath( QStringLiteral( "help.tif" ) );
      const double gt[6] = { 0, 1, 0, 4, 0, -1 };
      // The value of a cell is its column number, so the 4 x 4 raster has a range of values for
      // the dialog to work with.
      QVERIFY( SkrTestUtils::writeRaster( tif, 4, 4, 1, GDT_Byte, []( int, int x, int ) { return double( x ); }, gt, 4326 ) );
      SkrRasterLayer *raster = mApp->addRasterLayer( tif, QStringLiteral( "help raster" ), false );
      QVERIFY( raster && mApp->setActiveLayer( raster ) );
      bool shownInModal = false;
      // The properties dialog runs its own event loop and doesn't return until it is closed, so it
      // has to be answered by a timer that fires inside that loop.
      QTimer *answer = new QTimer( this );
      connect( answer, &QTimer::timeout, this, [&shownInModal, answer, pressHelp]
      {
        QDialog *dialog = qobject_cast<QDialog *>( QApplication::activeModalWidget() );
        // The timer keeps asking until the dialog is up, as opening it may take longer than one
        // interval.
        if ( !dialog )
          return;
        // Stopped before the button is pressed, since events handled meanwhile could otherwise run
        // this answer a second time.
        answer->stop();
        answer->deleteLater();
        pressHelp( dialog );
        SkrHelpViewer *viewer = SkrHelpViewer::instance();
        // The help window must be a child of the dialog: a window outside the modal dialog would
        // not accept input while the dialog is open.
        shownInModal = viewer && viewer->isVisible() && viewer->parentWidget() == dialog
                       && QFileInfo( viewer->page() ).fileName() == QLatin1String( "SkrRasterLayerProperties.html" );
        dialog->reject();
      } );
      answer->start( 20 );
      // Returns only after the timer has rejected the dialog, so the result is known in the next
      // line.
      mApp->findChild<QAction *>( QStringLiteral( "mActionLayerProperties" ), Qt::FindDirectChildrenOnly )->trigger();
      QVERIFY( shownInModal );
      // it went with the dialog
      QVERIFY( !SkrHelpViewer::instance() );
      // Both layers are taken out again, so the tests that follow don't find them among the
      // window's layers.
      SkrMapLayerRegistry::instance()->removeMapLayer( raster->id() );
      SkrMapLayerRegistry::instance()->removeMapLayer( squares->id() );
    }

    // A layer renamed in the layer tree or by itself (its properties, a plugin) goes by its
    // new name wherever the window names it: the layer-order panel and the snapping options.
    void renamedLayerIsRenamedEverywhere()
    {
      mApp->fileNew( false );
      QVERIFY( mApp->openLayer( writeSquares(), false ) );
      SkrMapLayer *layer = mApp->activeLayer();
      QVERIFY( layer );
      QVERIFY( mApp->snappingDialog() && mApp->layerOrder() );
      // Looks the layer up by its id, kept in the row's user data, because the name is the very
      // thing that changes. It reads the dialog anew on each call.
      const auto snappingName = [this, layer]
      {
        QTreeWidget *rows = mApp->snappingDialog()->layerTree();
        for ( int i = 0; i < rows->topLevelItemCount(); ++i )
        {
          if ( rows->topLevelItem( i )->data( 0, Qt::UserRole ).toString() == layer->id() )
            return rows->topLevelItem( i )->text( 1 );
        }
        return QStringLiteral( "(no row)" );
      };
      QCOMPARE( snappingName(), layer->name() );
      // Renames the same layer twice, once through the text of its legend entry and once through
      // the layer, so each way has to reach all the places.
      for ( const bool inTree : { true, false } )
      {
        const QString name = inTree ? QStringLiteral( "renamed in the tree" ) : QStringLiteral( "renamed by itself" );
        if ( inTree )
          mApp->legend()->legendLayerForLayer( layer )->setText( 0, name );
        else
          layer->setLayerName( name );
        QCOMPARE( layer->name(), name );
        QListWidgetItem *row = mApp->layerOrder()->rowForLayer( layer );
        // The row must still be found after the rename, so the panel has to update it rather than
        // lose it.
        QVERIFY( row );
        QCOMPARE( row->text(), name );
        QCOMPARE( snappingName(), name );
      }
      mApp->fileNew( false );
    }

    // After New project the status bar says nothing of the last project's map: no scale
    // read from its extent in the units of the new CRS (a project in metres, the new one in
    // degrees), no coordinates of its last mouse position; the map shows nothing, as at
    // start, until a layer is added, which shows itself with its scale.
    void newProjectForgetsTheLastView()
    {
      QLineEdit *coords = mApp->findChild<QLineEdit *>( QStringLiteral( "mCoordsEdit" ) );
      QComboBox *scale = mApp->findChild<QComboBox *>( QStringLiteral( "mScaleEdit" ) );
      QVERIFY( coords && scale );
      const QString path = mDir.filePath( QStringLiteral( "metres.shp" ) );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "metres" ), wkbPolygon, 3857,
                                           { { QStringLiteral( "name" ), OFTString } },
                                           { QStringLiteral( "POLYGON((600000 6300000,700000 6300000,700000 6400000,600000 6400000,600000 6300000))" ) },
                                           { { QStringLiteral( "a" ) } }, &error ), qPrintable( error ) );
      mApp->fileNew( false );
      // what a new project shows
      const QString startScale = scale->currentText();
      // Kept as the measure for the later New project, which has to show exactly what an untouched
      // one shows.
      const QString startCoords = coords->text();
      QVERIFY( mApp->mapCanvas()->extent().isEmpty() );

      QVERIFY( mApp->openLayer( path, false ) );
      // Moves the mouse over the map so that the coordinate field gets a position that could be
      // left behind.
      QTest::mouseMove( mApp->mapCanvas()->viewport(), QPoint( 50, 50 ) );
      QVERIFY( !coords->text().isEmpty() );
      QVERIFY2( scale->currentText().startsWith( QStringLiteral( "1:" ) ), qPrintable( scale->currentText() ) );

      mApp->fileNew( false );
      // The layer before was in EPSG:3857, so the map must also have returned to degrees; its old
      // extent read in that unit would give a senseless scale.
      QCOMPARE( mApp->mapCanvas()->mapRenderer()->destinationCrs().authid(), QStringLiteral( "EPSG:4326" ) );
      QVERIFY2( mApp->mapCanvas()->extent().isEmpty(), qPrintable( mApp->mapCanvas()->extent().toString() ) );
      QCOMPARE( scale->currentText(), startScale );
      QCOMPARE( coords->text(), startCoords );
      QVERIFY( !scale->currentText().endsWith( QStringLiteral( ":1" ) ) );

      // the next layer shows itself
      QVERIFY( mApp->openLayer( writeSquares(), false ) );
      // The rectangle is the one around both squares, 0 to 18 by 0 to 10, so the whole layer has
      // to be in view.
      QVERIFY( mApp->mapCanvas()->extent().contains( SkrRectangle( 0, 0, 18, 10 ) ) );
      QVERIFY2( scale->currentText().startsWith( QStringLiteral( "1:" ) ), qPrintable( scale->currentText() ) );
      mApp->fileNew( false );
    }

    void firstStartWindowSize_data()
    {
      QTest::addColumn<QRect>( "available" );
      QTest::addColumn<QRect>( "expected" );
      // Nine tenths of the screen, centred: 1440 x 900 leaves 160 and 100 pixels, half of which go
      // to the left and the top.
      QTest::newRow( "large screen" ) << QRect( 0, 0, 1600, 1000 ) << QRect( 80, 50, 1440, 900 );
      // Nine tenths would be 990 x 720, so the minimum of 1024 x 768 applies; the rest is shared
      // out as 76 / 2 = 38 and 32 / 2 = 16.
      QTest::newRow( "at least 1024 x 768" ) << QRect( 0, 0, 1100, 800 ) << QRect( 38, 16, 1024, 768 );
      QTest::newRow( "small screen: all of it" ) << QRect( 0, 0, 800, 600 ) << QRect( 0, 0, 800, 600 );
      // The size is 1728 x 936. The margins of 96 and 52 are added to the corner of the usable
      // area: 1920 + 96 = 2016 and 40 + 52 = 92.
      QTest::newRow( "second screen, task bar" ) << QRect( 1920, 40, 1920, 1040 ) << QRect( 2016, 92, 1728, 936 );
    }

    void firstStartWindowSize()
    {
      QFETCH( QRect, available );
      QFETCH( QRect, expected );
      QCOMPARE( SkerryApp::defaultWindowGeometry( available ), expected );
    }

    void viewHistoryAndChanges()
    {
      SkrMapCanvas *canvas = mApp->mapCanvas();
      canvas->setExtent( SkrRectangle( 0, 0, 10, 10 ) );
      // Forgets the views of earlier tests, so the two buttons start from a known state with
      // nothing before and nothing after.
      canvas->clearExtentHistory();
      QVERIFY( !mApp->mActionZoomLast->isEnabled() && !mApp->mActionZoomNext->isEnabled() );
      // Marks the project as unchanged, so that what is seen next comes from the new view alone.
      SkrProject::instance()->dirty( false );
      canvas->setExtent( SkrRectangle( 2, 2, 4, 4 ) );
      // a new view changes the project
      QVERIFY( SkrProject::instance()->isDirty() );
      QVERIFY( mApp->mActionZoomLast->isEnabled() && !mApp->mActionZoomNext->isEnabled() );
      // Going back uses up the only earlier view and makes the one just left available as the
      // next, so the two buttons change places.
      canvas->zoomToPreviousExtent();
      QVERIFY( !mApp->mActionZoomLast->isEnabled() && mApp->mActionZoomNext->isEnabled() );

      // the window taking its size after a project is read (late, on a busy machine) leaves
      // the project unchanged: quitting then asks nothing
      SkrProject::instance()->dirty( false );
      const QSize size = canvas->size();
      canvas->resize( size + QSize( 37, 23 ) );
      // The event is made and sent by hand so that the canvas handles the new size at this point
      // and not at some later time.
      QResizeEvent grown( canvas->size(), size );
      QApplication::sendEvent( canvas, &grown );
      QVERIFY( !SkrProject::instance()->isDirty() );
      // Gives the canvas its old size back for the tests that follow.
      canvas->resize( size );
    }

    void inspectionTools()
    {
      const QString shp = writeSquares();
      QVERIFY( !shp.isEmpty() );
      QVERIFY( mApp->openLayer( shp, false ) );
      SkrVectorLayer *squares = nullptr;
      // Keeps the first vector layer found; once one is set, the remaining layers are passed over.
      for ( SkrMapLayer *layer : SkrMapLayerRegistry::instance()->mapLayers() )
        squares = squares ? squares : qobject_cast<SkrVectorLayer *>( layer );
      QVERIFY( squares );
      QVERIFY( mApp->setActiveLayer( squares ) );
      const QList<QAction *> selection { mApp->mActionSelect, mApp->mActionSelectRectangle, mApp->mActionSelectPolygon,
                                         mApp->mActionSelectFreehand, mApp->mActionSelectRadius };
      const QList<QAction *> measuring { mApp->mActionMeasure, mApp->mActionMeasureArea, mApp->mActionMeasureAngle };
      for ( QAction *action : selection + measuring )
        QVERIFY2( action->isEnabled(), qPrintable( action->objectName() ) );
      QVERIFY( mApp->mActionIdentify->isEnabled() );
      // the feature action needs actions of the layer
      QVERIFY( !mApp->mActionFeatureAction->isEnabled() );
      // The actions are never run here; their text does nothing in Python. Two are added so that
      // choosing the second can be told from the default.
      squares->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "first" ), QStringLiteral( "pass" ) );
      squares->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "second" ), QStringLiteral( "pass" ) );
      // Called by hand, because the state of the buttons depends on the layer's actions, which
      // have just changed.
      mApp->activateDeactivateLayerRelatedActions( squares );
      QVERIFY( mApp->mActionFeatureAction->isEnabled() );

      // the menu lists the actions; choosing one makes it the default and its tool current
      QToolButton *button = qobject_cast<QToolButton *>( mApp->mAttributesToolBar->widgetForAction(
                              mApp->mAttributesToolBar->findChild<QWidgetAction *>( "ActionFeatureAction" ) ) );
      QVERIFY( button && button->menu() );
      // Fills the menu from the current layer, so it has to come before the entries are counted
      // and used.
      mApp->refreshFeatureActions();
      QCOMPARE( button->menu()->actions().size(), 2 );
      // Sends the menu's signal as a click on the second entry would. The index 1 then has to
      // arrive at the layer as its default action.
      emit button->menu()->triggered( button->menu()->actions().at( 1 ) );
      QCOMPARE( squares->actions()->defaultAction(), 1 );
      QCOMPARE( mApp->mapCanvas()->mapTool()->action(), mApp->mActionFeatureAction );

      // each action makes its own tool current
      SkrModalCloser closer;
      for ( QAction *action : selection + measuring + QList<QAction *> { mApp->mActionIdentify } )
      {
        action->trigger();
        QCOMPARE( mApp->mapCanvas()->mapTool()->action(), action );
        QVERIFY( action->isChecked() );
      }
      // Leaves panning as the current tool, so no selection or measuring tool stays active when
      // its layer is taken away.
      mApp->mActionPan->trigger();

      // without a layer: measuring stays, selecting goes
      mApp->activateDeactivateLayerRelatedActions( nullptr );
      for ( QAction *action : selection + QList<QAction *> { mApp->mActionFeatureAction } )
        QVERIFY2( !action->isEnabled(), qPrintable( action->objectName() ) );
      for ( QAction *action : measuring )
        QVERIFY( action->isEnabled() );
      // Puts the state of the buttons back to match the layer, and then the layer's actions are
      // cleared again.
      mApp->activateDeactivateLayerRelatedActions( squares );
      squares->actions()->clearActions();
    }

    // The settings commands and the status bar's CRS button open their windows.
    void settingsCommands()
    {
      for ( const char *name : { "mActionOptions", "mActionProjectProperties", "mActionCustomization",
                                 "mActionConfigureShortcuts", "mActionCustomProjection" } )
        QVERIFY2( mApp->findChild<QAction *>( name, Qt::FindDirectChildrenOnly )->isEnabled(), name );

      // answers the next modal window: \a check sees it, then it is rejected
      auto answerModal = []( const std::function<void( QWidget * )> &check )
      {
        // Made for one answer and given no owner, so it has to delete itself when its work is
        // done.
        QTimer *timer = new QTimer;
        QObject::connect( timer, &QTimer::timeout, timer, [timer, check]
        {
          if ( QWidget *modal = QApplication::activeModalWidget() )
          {
            // Stopped first, because check() may let events run and the timer must not answer the
            // same window twice.
            timer->stop();
            check( modal );
            if ( QDialog *dialog = qobject_cast<QDialog *>( modal ) )
              dialog->reject();
            // Deleted later and not at once, since this code runs within the timer's own signal.
            timer->deleteLater();
          }
        } );
        timer->start( 20 );
      };

      // while the map draws, the commands wait
      QTRY_VERIFY( !mApp->mapCanvas()->isDrawing() );
      QToolButton *crsButton = mApp->statusBar()->findChild<QToolButton *>( "mOntheFlyProjectionStatusButton" );
      QVERIFY( crsButton && crsButton->isEnabled() );
      QString shown;
      int page = -1;
      answerModal( [&]( QWidget * modal )
      {
        shown = modal->objectName();
        page = modal->findChild<QTabWidget *>( "tabWidget" )->currentIndex();
      } );
      // The click opens a modal dialog and returns only after the timer's answer, so both
      // variables are set by the next line.
      crsButton->click();
      QCOMPARE( shown, QStringLiteral( "SkrProjectPropertiesBase" ) );
      // The dialog has to open on the second tab, since it was asked for from the CRS button.
      QCOMPARE( page, 1 );

      // the options' live font size is taken back by Cancel: the stored one applies again
      QSettings().setValue( "/fontPointSize", 10 );
      answerModal( [&]( QWidget * modal )
      {
        shown = modal->objectName();
        modal->findChild<QSpinBox *>( "spinFontSize" )->setValue( 31 );
        // Here page serves as a flag: 1 if the window's style sheet already shows the trial size
        // of 31 while the dialog is still open.
        page = mApp->styleSheet().contains( "31pt" ) ? 1 : 0;
      } );
      mApp->findChild<QAction *>( "mActionOptions", Qt::FindDirectChildrenOnly )->trigger();
      QCOMPARE( shown, QStringLiteral( "SkrOptionsBase" ) );
      QCOMPARE( page, 1 );
      // The answer rejects the dialog, so the trial size of 31 is dropped and the stored 10 is
      // applied again.
      QCOMPARE( mApp->styleSheet(), QStringLiteral( "font-size: 10pt; " ) );
      QSettings().remove( "/fontPointSize" );

      answerModal( [&]( QWidget * modal ) { shown = modal->objectName(); } );
      mApp->findChild<QAction *>( "mActionConfigureShortcuts", Qt::FindDirectChildrenOnly )->trigger();
      QCOMPARE( shown, QStringLiteral( "SkrConfigureShortcutsDialog" ) );

      // the CRS editor and the customization window are modeless
      QTRY_VERIFY( !mApp->mapCanvas()->isDrawing() );
      mApp->findChild<QAction *>( "mActionCustomProjection", Qt::FindDirectChildrenOnly )->trigger();
      QWidget *editor = mApp->findChild<QWidget *>( "SkrCustomProjectionDialogBase" );
      QVERIFY( editor && editor->isVisible() );
      // A guarded pointer turns null when its object is deleted, which makes the deletion after
      // closing visible without touching freed memory.
      QPointer<QWidget> guard( editor );
      editor->close();
      // The deletion happens later, from the event loop, so the check waits for it.
      QTRY_VERIFY( guard.isNull() );
      mApp->findChild<QAction *>( "mActionCustomization", Qt::FindDirectChildrenOnly )->trigger();
      QWidget *customization = mApp->findChild<QWidget *>( "SkrCustomizationDialogBase" );
      QVERIFY( customization && customization->isVisible() );
      // Only hidden, unlike the CRS editor above, whose closing is expected to delete it.
      customization->hide();
    }

    void waitingActions()
    {
      const QStringList waiting = mApp->waitingActionNames();
      // Writes the list to the test's log, so the commands still waiting can be read from the
      // output of any run.
      qInfo( "waiting actions: %s", qPrintable( waiting.join( ' ' ) ) );
      for ( const QString &name : waiting )
      {
        QAction *action = mApp->findChild<QAction *>( name, Qt::FindDirectChildrenOnly );
        // A name in the list must belong to an action of the window, and that action must be
        // greyed out, so that no command is offered that can't do anything.
        QVERIFY2( action && !action->isEnabled(), qPrintable( name ) );
      }
      // the PostGIS, WMS and WFS providers bring their source dialogs
      for ( const char *name : { "mActionAddPgLayer", "mActionAddWmsLayer", "mActionAddWfsLayer" } )
        QVERIFY2( !waiting.contains( QLatin1String( name ) ), name );
      // the attribute table has its window (enabled with a vector layer)
      QVERIFY( !waiting.contains( QStringLiteral( "mActionOpenTable" ) ) );
      // commands with their slot are offered
      for ( const char *name : { "mActionSaveProject", "mActionNewProject", "mActionZoomIn", "mActionAddOgrLayer", "mActionExit",
                                 "mActionDecorationScaleBar", "mActionTextAnnotation", "mActionSnappingOptions", "mActionTileScale",
                                 "mActionStyleManagerV2" } )
      {
        // Both sides are checked: the command is not in the list and it can be used at once,
        // without any layer.
        QVERIFY2( !waiting.contains( QLatin1String( name ) ), name );
        QVERIFY2( mApp->findChild<QAction *>( name, Qt::FindDirectChildrenOnly )->isEnabled(), name );
      }
      // the editing commands are offered; they wait only for an editable layer
      for ( const char *name : { "mActionUndo", "mActionRedo", "mActionAddFeature", "mActionAddPart", "mActionAddRing",
                                 "mActionDeleteRing", "mActionDeletePart", "mActionNodeTool" } )
        QVERIFY2( !waiting.contains( QLatin1String( name ) ), name );
    }

    void secondWindowAborts()
    {
      // The same function plays two parts: the variable tells the child process, which builds the
      // second window, from the parent, which starts the child and judges it.
      if ( qEnvironmentVariableIsSet( "SKERRY_TEST_SECOND_WINDOW" ) )
      {
        // the child: the message box is closed, then the process stops at once
        SkrModalCloser closer;
        std::fputs( "building a second window\n", stdout );
        // An abort throws away what is still in the output buffer, so the line is pushed out
        // before the window is built.
        std::fflush( stdout );
        new SkerryApp( nullptr, false );
        // Must not be reached. The parent looks for this text to be sure that the process stopped
        // inside the constructor.
        std::fputs( "second window built\n", stdout );
        return;
      }
      QProcess child;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert( QStringLiteral( "SKERRY_TEST_SECOND_WINDOW" ), QStringLiteral( "1" ) );
      env.insert( QStringLiteral( "QT_QPA_PLATFORM" ), QStringLiteral( "offscreen" ) );
      child.setProcessEnvironment( env );
      // Starts this test program again with the name of this one function, so the child runs
      // initTestCase(), which makes the first window, and then only this slot.
      child.start( QCoreApplication::applicationFilePath(), { QStringLiteral( "secondWindowAborts" ) } );
      QVERIFY( child.waitForFinished( 120000 ) );
      const QString output = QString::fromLocal8Bit( child.readAllStandardOutput() );
      // Shows that the child got as far as the second window, so a crash during its start can't
      // pass for the expected one.
      QVERIFY2( output.contains( QStringLiteral( "building a second window" ) ), qPrintable( output ) );
      QVERIFY( !output.contains( QStringLiteral( "second window built" ) ) );
      // An abort ends the process by a signal, which Qt reports as a crash. An ordinary exit,
      // whatever its code, would fail here.
      QCOMPARE( child.exitStatus(), QProcess::CrashExit );
    }
};

// As the test class stands in a .cpp file, the moc output included below supplies its meta-object,
// through which the slots are found and run.
SKERRY_TEST_MAIN( TestSkerryApp )
#include "testskerryapp.moc"
