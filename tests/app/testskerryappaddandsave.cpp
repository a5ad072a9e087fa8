/*
 * Drives one real main window through Qt Test. A test writes small data files with GDAL, calls the
 * window's commands, and checks the layer registry, the project, the canvas, the legend and the
 * widgets. The window, the project and registry singletons, QSettings and the temporary folder are
 * shared by the whole run, so init() empties the project before each test and each data row.
 * Commands that open a modal dialog block until it closes, so a test must create its modal handler
 * before calling the command and let it answer from a timer. Tests that change a setting, the
 * bad-layer handler, an edit session or the trust of a project put it back at their end.
 */
#include "skrtestutils.h"

#include "skerryapp.h"
#include "skrapplication.h"
#include "skrhandlebadlayers.h"
#include "skrcoordinatereferencesystem.h"
#include "skrlegend.h"
#include "skrlegendmissinglayer.h"
#include "skrmapcanvas.h"
#include "skrmarkersymbolv2.h"
#include "skrmapcanvasmap.h"
#include "skrmessagelog.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrpoint.h"
#include "skrproject.h"
#include "skrprojecttrust.h"
#include "skrprojecttrustbar.h"
#include "skrrasterlayer.h"
#include "skrrectangle.h"
#include "skrresources.h"
#include "skrscalecombobox.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_core.h>
#include <ogr_srs_api.h>
#include <cpl_string.h>

// Adding vector and raster layers, the project commands, the status bar and the enabling
// of the layer actions, all through the one main window.
class TestSkerryAppCommands : public QObject
{
    Q_OBJECT

  private:
    // Created in initTestCase() and deleted in cleanupTestCase(). What a test changes in the
    // window itself, such as the canvas size or a toggled button, is still there in the next test
    // unless fileNew() resets it.
    SkerryApp *mApp = nullptr;
    // Files stay here until the run ends, so tests and data rows that need a fresh file must pick
    // a name or subfolder of their own. The folder is removed together with the test object.
    QTemporaryDir mDir;

    //! Runs \a handler on every modal widget that opens while the object lives.
    class ModalHandler
    {
      public:
        // A modal exec() runs its own event loop, and the timer fires inside that loop while the
        // tested command is still waiting. The handler has to close the widget, or arrange for it
        // to close, because otherwise the command does not return.
        explicit ModalHandler( std::function<void( QWidget * )> handler )
          : mHandler( std::move( handler ) )
        {
          // The lambda captures this, so the connection must not outlive the object. The timer is
          // a member, and destroying it ends the connection.
          QObject::connect( &mTimer, &QTimer::timeout, [this]
          {
            if ( QWidget *w = QApplication::activeModalWidget() )
            {
              // A widget still open on the next tick is skipped, so a slow dialog is counted once.
              // If a second dialog opens on top and closes again, the first is active once more
              // and is handled and counted a second time.
              if ( w != mLast )
              {
                // Recorded before the handler runs, while w is still certain to exist; the handler
                // may close and delete it.
                mLast = w;
                ++mCount;
                mHandler( w );
              }
            }
          } );
          // The interval is 10 ms, repeating, so dialogs that open one after another in a single
          // command are each met by the same object.
          mTimer.start( 10 );
        }
        // Lets a test require an exact number of dialogs, including zero for a command that must
        // not ask anything.
        int count() const { return mCount; }
      private:
        std::function<void( QWidget * )> mHandler;
        QTimer mTimer;
        // Turns null when the widget is deleted. With a plain pointer, a new dialog allocated at
        // the address of the previous one would be taken for it and left open.
        QPointer<QWidget> mLast;
        int mCount = 0;
    };

    /**
     * Writes the project to \a path as the window's own save commands do: with the
     * canvas's drawing stopped first, so that no rendering pass reads the layers while
     * the project reads them.
     */
    bool writeProject( const QString &path )
    {
      mApp->stopCanvasDrawing();
      return SkrProject::instance()->write( QFileInfo( path ) );
    }

    //! The layer's symbology as written into a project.
    static QString symbologyXml( SkrMapLayer *layer )
    {
      // Gives the symbology a document of its own with one root element, so that two layers, or
      // one layer before and after a reload, can be compared as plain text.
      QDomDocument doc;
      QDomElement e = doc.createElement( QStringLiteral( "s" ) );
      doc.appendChild( e );
      QString error;
      // QDom nodes are handles to shared data, so what writeSymbology() appends to n appears in
      // doc, which is then turned into text.
      QDomNode n = e;
      // A failure is returned as text and does not stop the test, since a static helper that
      // returns a string cannot use the QVERIFY macros.
      if ( !layer->writeSymbology( n, doc, error ) )
        return QStringLiteral( "error: " ) + error;
      return doc.toString();
    }

    // Collects the names from the registry's map, whose order follows the layer ids. Sorting them
    // lets a test compare with a fixed list, and duplicates stay in: two layers called "trip" give
    // two entries.
    static QStringList layerNames()
    {
      QStringList names;
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
        names << l->name();
      names.sort();
      return names;
    }

    /**
     * Answers the list of sublayers \a w offers: each row goes to \a rows as the texts of its
     * columns \a first and \a second ("first/second"), the rows \a chosen takes are selected
     * and the list is accepted. False, with nothing done, where \a w holds no list.
     */
    static bool chooseSublayers( QWidget *w, int first, int second, QStringList &rows, const std::function<bool( QTreeWidgetItem * )> &chosen )
    {
      // The list is recognised by its tree widget, which is how callers tell a sublayer dialog
      // from a message box in the same handler.
      QTreeWidget *tree = w->findChild<QTreeWidget *>();
      if ( !tree )
        return false;
      for ( int i = 0; i < tree->topLevelItemCount(); ++i )
      {
        QTreeWidgetItem *item = tree->topLevelItem( i );
        // Rows are appended, so the caller's list grows over several dialogs. With the columns 1
        // and 2, a layer "roads" that has one feature gives "roads/1".
        rows << item->text( first ) + '/' + item->text( second );
        // The selection is set both ways, so a row the dialog had selected beforehand is cleared
        // when chosen() refuses it.
        item->setSelected( chosen( item ) );
      }
      // The cast is unchecked: a widget that holds a tree must be a QDialog here.
      static_cast<QDialog *>( w )->accept();
      return true;
    }

    //! Answers a file dialog with \a name (empty: cancel); a message box with \a button.
    static void answer( QWidget *w, const QString &name, QMessageBox::StandardButton button )
    {
      // The order of the tests matters. QFileDialog and QMessageBox are both QDialogs, so the
      // general case has to come last, or it would reject them before they are answered. A widget
      // that is no dialog is left open.
      if ( QFileDialog *fd = qobject_cast<QFileDialog *>( w ) )
      {
        if ( name.isEmpty() )
        {
          fd->reject();
        }
        else
        {
          // QFileDialog::accept() is protected, while QDialog::accept() is public and virtual.
          // Calling it through the base class reaches the file dialog's own version, which takes
          // over the typed name.
          SkrTestUtils::typeIntoFileDialog( fd, name );
          static_cast<QDialog *>( fd )->accept();
        }
      }
      else if ( QMessageBox *box = qobject_cast<QMessageBox *>( w ) )
      {
        // The box must offer this button, because QMessageBox::button() returns null for one it
        // does not have.
        box->button( button )->click();
      }
      else if ( QDialog *d = qobject_cast<QDialog *>( w ) )
      {
        // Dialogs of other kinds are dismissed, so they cannot hold up the command under test.
        d->reject();
      }
    }

    // Writes one feature, with the geometry wkt and the text "a" in its field "name", in
    // EPSG:4326. The type is an OGR geometry type and has to match wkt, and the layer is named
    // after the file without its last suffix.
    QString writeVector( const QString &name, int type, const QString &wkt, const QString &driver = QStringLiteral( "ESRI Shapefile" ) )
    {
      const QString path = mDir.filePath( name );
      QString error;
      // A failure is only printed and the path is returned all the same, so it shows up in the
      // caller as a layer that does not open.
      if ( !SkrTestUtils::writeVector( path, driver, QFileInfo( name ).completeBaseName(), type, 4326,
                                       { { QStringLiteral( "name" ), OFTString } }, { wkt }, { { QStringLiteral( "a" ) } }, &error ) )
        qWarning() << error;
      return path;
    }

    //! A GeoPackage with the vector layers \a names.
    QString writeGeoPackage( const QString &file, const QStringList &names )
    {
      // Each layer gets a single point at 1,2 in EPSG:4326. An empty list of names gives a valid
      // container without layers, which badSources() relies on. The result is an empty string if
      // the file cannot be created or a feature cannot be written.
      const QString path = mDir.filePath( file );
      GDALDriverH driver = GDALGetDriverByName( "GPKG" );
      // A size of 0 by 0 with no bands and an unknown pixel type is how GDAL is asked for a
      // dataset that is to hold vector layers.
      GDALDatasetH ds = GDALCreate( driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
      if ( !ds )
        return QString();
      for ( const QString &name : names )
      {
        OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
        OSRImportFromEPSG( srs, 4326 );
        OGRLayerH layer = GDALDatasetCreateLayer( ds, name.toUtf8().constData(), srs, wkbPoint, nullptr );
        // The layer keeps what it needs of the reference system, so the reference taken here is
        // given up at once.
        OSRRelease( srs );
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
        OGRGeometryH g = OGR_G_CreateGeometry( wkbPoint );
        OGR_G_SetPoint_2D( g, 0, 1, 2 );
        // SetGeometryDirectly hands the geometry to the feature. Destroying the feature frees
        // both, and g must not be destroyed separately.
        OGR_F_SetGeometryDirectly( f, g );
        // The result is kept so that the feature can be destroyed on both paths before the outcome
        // is looked at.
        const OGRErr written = OGR_L_CreateFeature( layer, f );
        OGR_F_Destroy( f );
        if ( written != OGRERR_NONE )
        {
          GDALClose( ds );
          return QString();
        }
      }
      // Closing writes out what is pending, so it has to happen before the window opens the path.
      GDALClose( ds );
      return path;
    }

    //! A GeoPackage with two raster tables (one subdataset each).
    QString writeRasterGeoPackage()
    {
      // The file is written once and reused by the later data rows, since none of them changes its
      // contents.
      const QString path = mDir.filePath( QStringLiteral( "tiles.gpkg" ) );
      if ( QFile::exists( path ) )
        return path;
      GDALDriverH mem = GDALGetDriverByName( "MEM" );
      GDALDriverH gpkg = GDALGetDriverByName( "GPKG" );
      for ( const char *table : { "first", "second" } )
      {
        // A raster must exist before it can be copied into the GeoPackage, so each table starts as
        // a 16 by 16 dataset in memory.
        GDALDatasetH src = GDALCreate( mem, "", 16, 16, 1, GDT_Byte, nullptr );
        // The origin is the top left corner at 0,16, with pixels of 1 unit and rows going down, so
        // the raster covers 0 to 16 both ways.
        double gt[6] = { 0, 1, 0, 16, 0, -1 };
        GDALSetGeoTransform( src, gt );
        GDALFillRaster( GDALGetRasterBand( src, 1 ), 7, 0 );
        char **options = nullptr;
        options = CSLSetNameValue( options, "RASTER_TABLE", table );
        // On the first pass there is no file and the copy creates it. On the second pass the file
        // exists, and the option makes the copy add a table beside the first one.
        if ( QFile::exists( path ) )
          options = CSLSetNameValue( options, "APPEND_SUBDATASET", "YES" );
        GDALDatasetH out = GDALCreateCopy( gpkg, path.toUtf8().constData(), src, FALSE, options, nullptr, nullptr );
        CSLDestroy( options );
        // The output is closed within the pass, so the first table is complete on disk when the
        // second pass tests for the file and appends to it.
        GDALClose( out );
        GDALClose( src );
      }
      return path;
    }

  private slots:
    void initTestCase()
    {
      // Runs once, before the first test. Everything after this line needs the folder or the
      // window, so a failure here ends the run.
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      // Both settings are written before the window is constructed, so they are in place from its
      // start.
      QSettings().setValue( QStringLiteral( "/Projections/defaultBehaviour" ), QStringLiteral( "useGlobal" ) );
      QSettings().setValue( QStringLiteral( "/skerry/showTips" ), false );
      mApp = new SkerryApp( nullptr, false );
      // these tests read projects whose data moved without anyone to repair them: the stock handler
      SkrProject::instance()->setBadLayerHandler( nullptr );
    }

    void cleanupTestCase()
    {
      // Drops any change a test left marked, so that closing the window has nothing to ask about.
      // No modal handler is alive here to answer a question.
      SkrProject::instance()->dirty( false );
      delete mApp;
    }

    void init()
    {
      // Qt Test calls this before each test function and again before each row of its data. The
      // argument false starts a new project without the question savePrompt() tests; a box opened
      // here would block the run.
      mApp->fileNew( false );
      QVERIFY( SkrMapLayerRegistry::instance()->mapLayers().isEmpty() );
    }

    void multiLayerGeoPackage()
    {
      // Three layers make the file ambiguous, so the window has to ask which ones to add.
      const QString path = writeGeoPackage( QStringLiteral( "multi.gpkg" ), { QStringLiteral( "roads" ), QStringLiteral( "towns" ), QStringLiteral( "rivers" ) } );
      QStringList rows;
      QStringList titles;
      {
        // the handler closes every box it meets (and checks nothing itself): a check that
        // failed in it would leave the box open
        ModalHandler handler( [&rows, &titles]( QWidget *w )
        {
          // Titles are collected in the order the boxes open, which lets the test check afterwards
          // that the choice came before the error box.
          titles << w->windowTitle();
          // the box for the missing file comes second
          if ( !chooseSublayers( w, 1, 2, rows, []( QTreeWidgetItem * item ) { return item->text( 1 ) != QLatin1String( "towns" ); } ) )
            static_cast<QDialog *>( w )->reject();
        } );
        // blanks around the source are dropped; a bad source does not stop the others; the
        // sublayers chosen count as layers added
        QVERIFY( mApp->addVectorLayers( { QStringLiteral( "  " ) + path + QStringLiteral( " " ), mDir.filePath( QStringLiteral( "missing.shp" ) ) },
                                        QStringLiteral( "UTF-8" ), QStringLiteral( "file" ) ) );
        // The checks stand outside the handler because a failing QCOMPARE returns from the
        // function it is in. In the lambda that would skip the rest of the handler and leave the
        // dialog waiting.
        QCOMPARE( handler.count(), 2 ); // the sublayer dialog, then the box for the missing file
        QCOMPARE( titles, QStringList( { QStringLiteral( "Select vector layers to add..." ), QStringLiteral( "Invalid Data Source" ) } ) );
        // Sorted, so the order in which the dialog lists the layers is not part of this check.
        // Each text is the name and the feature count, and each layer was written with one point.
        rows.sort();
        QCOMPARE( rows, QStringList( { QStringLiteral( "rivers/1" ), QStringLiteral( "roads/1" ), QStringLiteral( "towns/1" ) } ) );
        // "towns" was the row not selected, so two of the three layers arrive.
        QCOMPARE( layerNames(), QStringList( { QStringLiteral( "rivers" ), QStringLiteral( "roads" ) } ) );
        // The source holds the trimmed path followed by the layer name, which also proves that the
        // blanks around the path were dropped.
        for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
          QCOMPARE( l->source(), path + QStringLiteral( "|layername=" ) + l->name() );
      }

      // opened by name, whatever the user chooses of its sublayers, the file is no "Unable to load"
      for ( bool accept : { true, false } )
      {
        // Removes the layers of the step before, so that the count below starts from zero.
        mApp->fileNew( false );
        QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
        // Selects the first row in both rounds and differs only in how it closes the dialog:
        // accept adds one layer, reject adds none even though a row is selected.
        ModalHandler chooser( [accept]( QWidget *w )
        {
          if ( QTreeWidget *tree = w->findChild<QTreeWidget *>() )
            tree->topLevelItem( 0 )->setSelected( true );
          if ( accept )
            static_cast<QDialog *>( w )->accept();
          else
            static_cast<QDialog *>( w )->reject();
        } );
        // openLayer() reports whether something was added, so a cancelled choice returns false
        // without being logged as an error.
        QCOMPARE( mApp->openLayer( path, true ), accept );
        QCOMPARE( chooser.count(), 1 );
        QCOMPARE( SkrMapLayerRegistry::instance()->count(), accept ? 1 : 0 );
        for ( const QList<QVariant> &args : log )
          QVERIFY2( !args.at( 0 ).toString().startsWith( QStringLiteral( "Unable to load" ) ), qPrintable( args.at( 0 ).toString() ) );
      }

      // one layer: named after the layer, not the file
      mApp->fileNew( false );
      // No handler is alive here. A file with one layer has to be added without a dialog, since
      // nothing would close it.
      const QString single = writeGeoPackage( QStringLiteral( "file_name.gpkg" ), { QStringLiteral( "streets" ) } );
      QVERIFY( mApp->addVectorLayers( { single }, QStringLiteral( "System" ), QStringLiteral( "file" ) ) );
      QCOMPARE( layerNames(), QStringList( { QStringLiteral( "streets" ) } ) );
    }

    void rasterSubdatasets_data()
    {
      // The mode goes straight into the setting, dialogs says whether the sublayer list is
      // expected, and layers is the number of layers to find afterwards. A value of -1 leaves that
      // number unchecked.
      QTest::addColumn<int>( "mode" );
      QTest::addColumn<int>( "dialogs" );
      QTest::addColumn<int>( "layers" );
      QTest::newRow( "always" ) << 0 << 1 << 2;
      QTest::newRow( "if needed (no band)" ) << 1 << 1 << 2;
      QTest::newRow( "never" ) << 2 << 0 << -1; // the container itself, valid or not
      QTest::newRow( "load all" ) << 3 << 0 << 2;
    }

    void rasterSubdatasets()
    {
      QFETCH( int, mode );
      QFETCH( int, dialogs );
      QFETCH( int, layers );
      const QString path = writeRasterGeoPackage();
      // Chooses how the window treats a raster that is a container. The entry is removed at the
      // end, so that other tests run with the default.
      QSettings().setValue( QStringLiteral( "/skerry/promptForRasterSublayers" ), mode );

      QStringList rows;
      ModalHandler handler( [&rows]( QWidget *w )
      {
        // Here the texts come from the columns 2 and 3 of the list, and all rows are chosen.
        if ( chooseSublayers( w, 2, 3, rows, []( QTreeWidgetItem * ) { return true; } ) )
          return;
        // In the "never" row the container is opened as it is and may be turned down with a
        // message box, which has to be closed as well.
        if ( QMessageBox *box = qobject_cast<QMessageBox *>( w ) )
          box->reject();
      } );
      // The result is not checked, because in the "never" row either outcome is allowed.
      mApp->addRasterLayers( { path }, true );
      // Asks for the list, not for just any box. In the "never" row an error box can raise the
      // count to 1, but rows stays empty, so the left side is false like dialogs > 0.
      QCOMPARE( handler.count() > 0 && !rows.isEmpty(), dialogs > 0 );
      if ( dialogs )
        QCOMPARE( rows, QStringList( { QStringLiteral( "1/Raster" ), QStringLiteral( "1/Raster" ) } ) );
      if ( layers >= 0 )
      {
        // Both subdatasets were chosen or loaded unasked, so one layer per table is expected.
        QCOMPARE( SkrMapLayerRegistry::instance()->count(), layers );
        // the file path inside each entry is shown as the file's base name
        for ( const QString &name : layerNames() )
        {
          // An entry such as GPKG:/folder/tiles.gpkg:first must be shown with ":tiles:" in the
          // middle, without the folder and the suffix.
          QVERIFY2( !name.contains( path ), qPrintable( name ) );
          QVERIFY2( name.contains( QStringLiteral( ":tiles:" ) ), qPrintable( name ) );
        }
      }
      QSettings().remove( QStringLiteral( "/skerry/promptForRasterSublayers" ) );
    }

    void rasterListGoesOnAfterCoverageFile()
    {
      const double gt[6] = { 0, 1, 0, 4, 0, -1 };
      auto fill = []( int, int, int ) { return 1.0; };
      // The name contains ".adf" but ends in ".tif". It has to load like any other raster, under
      // the name "a.adf", and the files after it in the list have to be tried too.
      const QString a = mDir.filePath( QStringLiteral( "a.adf.tif" ) );
      const QString b = mDir.filePath( QStringLiteral( "b.tif" ) );
      QVERIFY( SkrTestUtils::writeRaster( a, 4, 4, 1, GDT_Byte, fill, gt, 4326 ) );
      QVERIFY( SkrTestUtils::writeRaster( b, 4, 4, 1, GDT_Byte, fill, gt, 4326 ) );
      SkrModalCloser closer;
      // The result is false because one of the three sources failed, yet the names below show that
      // the two good ones around it were added.
      QVERIFY( !mApp->addRasterLayers( { a, mDir.filePath( QStringLiteral( "nothing.xyz" ) ), b }, true ) );
      QCOMPARE( layerNames(), QStringList( { QStringLiteral( "a.adf" ), QStringLiteral( "b" ) } ) );
      // Exactly one box is expected, for the source that does not exist.
      QCOMPARE( closer.titles(), QStringList( { QStringLiteral( "Unsupported Data Source" ) } ) );
    }

    void saveNameSuffix_data()
    {
      QTest::addColumn<QString>( "typed" );
      QTest::addColumn<QString>( "saved" );
      // The suffix is added unless the typed name already ends in it, in upper or lower case.
      // "plan.skr.bak" ends in ".bak", so it becomes "plan.skr.bak.skr".
      QTest::newRow( "plain" ) << "plan" << "plan.skr";
      QTest::newRow( "upper case suffix" ) << "plan.SKR" << "plan.SKR";
      QTest::newRow( "other suffix" ) << "plan.skr.bak" << "plan.skr.bak.skr";
    }

    void saveNameSuffix()
    {
      QFETCH( QString, typed );
      QFETCH( QString, saved );
      // Each row saves into a folder of its own. On a file system that ignores case, "plan.skr"
      // and "plan.SKR" would otherwise be the same file, and the second row would meet an existing
      // one.
      const QString dir = mDir.filePath( QStringLiteral( "suffix_" ) + QString::number( qHash( typed ) ) );
      QDir().mkpath( dir );
      QSettings().setValue( QStringLiteral( "/UI/lastProjectDir" ), dir );
      {
        // The handler lives in its own block, so that it is gone before the second save, where
        // another one counts the dialogs.
        ModalHandler handler( [&]( QWidget *w ) { answer( w, dir + '/' + typed, QMessageBox::Ok ); } );
        QVERIFY( mApp->fileSave() );
      }
      // The project must remember the name with the suffix, not the one typed, because the next
      // save writes to it without asking.
      QCOMPARE( SkrProject::instance()->fileName(), dir + '/' + saved );
      QVERIFY( QFile::exists( dir + '/' + saved ) );
      QCOMPARE( mApp->recentProjectPaths().value( 0 ), QFileInfo( dir + '/' + saved ).absoluteFilePath() );
      // a named project is saved without a dialog, leaving the recent list alone
      const QStringList recent = mApp->recentProjectPaths();
      // Would cancel any dialog that opens, so an unwanted question makes the count 1 and does not
      // block the test.
      ModalHandler none( []( QWidget *w ) { answer( w, QString(), QMessageBox::Cancel ); } );
      QVERIFY( mApp->fileSave() );
      QCOMPARE( none.count(), 0 );
      QCOMPARE( mApp->recentProjectPaths(), recent );
    }

    void savePrompt_data()
    {
      // The file name only says whether the file dialog is answered or cancelled, and the test
      // builds the real path itself. discarded means the old project is gone afterwards, which is
      // also true once it has been saved.
      QTest::addColumn<int>( "button" );
      QTest::addColumn<QString>( "fileName" );
      QTest::addColumn<bool>( "discarded" );
      QTest::addColumn<bool>( "saved" );
      QTest::newRow( "cancel" ) << int( QMessageBox::Cancel ) << QString() << false << false;
      QTest::newRow( "discard" ) << int( QMessageBox::Discard ) << QString() << true << false;
      QTest::newRow( "save, file dialog cancelled" ) << int( QMessageBox::Save ) << QString() << false << false;
      QTest::newRow( "save" ) << int( QMessageBox::Save ) << "prompted" << true << true;
    }

    void savePrompt()
    {
      QFETCH( int, button );
      QFETCH( QString, fileName );
      QFETCH( bool, discarded );
      QFETCH( bool, saved );
      // The layer is the evidence: if fileNew() goes ahead, the registry is empty afterwards, and
      // if it is cancelled, the layer is still there.
      QVERIFY( mApp->addVectorLayer( writeVector( QStringLiteral( "pt.shp" ), wkbPoint, QStringLiteral( "POINT(1 1)" ) ),
                                     QStringLiteral( "pt" ), QStringLiteral( "ogr" ) ) );
      SkrProject::instance()->dirty( true );
      // An empty name makes answer() cancel the file dialog. Otherwise the path comes from the
      // row's tag, for example "prompt_save", and the command has to add the suffix.
      const QString target = fileName.isEmpty() ? QString() : mDir.filePath( QStringLiteral( "prompt_%1" ).arg( QTest::currentDataTag() ).replace( ' ', '_' ) );
      QStringList titles;
      {
        // One handler serves both windows: the question gets the button, and the file dialog that
        // follows Save gets the path.
        ModalHandler handler( [&]( QWidget *w )
        {
          titles << w->windowTitle();
          answer( w, target, static_cast<QMessageBox::StandardButton>( button ) );
        } );
        // Called without an argument, fileNew() asks about unsaved changes, unlike the fileNew(
        // false ) of init().
        mApp->fileNew();
      }
      // value( 0 ) gives an empty string when no box opened, so the check fails cleanly with no
      // read past the end of the list.
      QCOMPARE( titles.value( 0 ), QStringLiteral( "Save?" ) );
      QCOMPARE( SkrMapLayerRegistry::instance()->count() == 0, discarded );
      QCOMPARE( QFile::exists( target + QStringLiteral( ".skr" ) ), saved );
      // The cancelled rows leave the project marked as changed. The mark is cleared so that it
      // does not reach the next test.
      SkrProject::instance()->dirty( false );
    }

    // A draw still running, or stopped by the command (Exit stops it first), leaves the canvas
    // to be drawn: no change of the project, and nothing to ask about.
    void pendingDrawIsNoChange()
    {
      QVERIFY( mApp->addVectorLayer( writeVector( QStringLiteral( "drawn.shp" ), wkbPoint, QStringLiteral( "POINT(1 1)" ) ),
                                     QStringLiteral( "drawn" ), QStringLiteral( "ogr" ) ) );
      // Clears whatever adding the layer marked, so that the canvas waiting to be drawn is the one
      // thing left that could count as a change.
      SkrProject::instance()->dirty( false );
      mApp->mapCanvas()->setDirty( true );
      QStringList titles;
      {
        ModalHandler handler( [&]( QWidget *w )
        {
          titles << w->windowTitle();
          answer( w, QString(), QMessageBox::Cancel );
        } );
        // True means the caller may go on. A wrongly asked question would be cancelled by the
        // handler, so it would show up both here and in the list of titles.
        QVERIFY( mApp->promptToSaveChanges() );
      }
      QCOMPARE( titles, QStringList() );
    }

    void failedOpenKeepsNoFileName()
    {
      // a good project, then a corrupt file: a later Save must not write over the good one
      QVERIFY( mApp->addVectorLayer( writeVector( QStringLiteral( "keep.shp" ), wkbPoint, QStringLiteral( "POINT(1 1)" ) ),
                                     QStringLiteral( "keep" ), QStringLiteral( "ogr" ) ) );
      // The good project is written and then opened, so that its file name is the current one when
      // the corrupt file is read.
      const QString good = mDir.filePath( QStringLiteral( "good.skr" ) );
      QVERIFY( writeProject( good ) );
      // The lambda is called on the spot, so that the bytes can be kept in a constant. They are
      // compared at the end to prove that nothing wrote to the file.
      const QByteArray goodBytes = [&] { QFile f( good ); f.open( QIODevice::ReadOnly ); return f.readAll(); }();
      QVERIFY( mApp->addProject( good ) );

      const QString corrupt = mDir.filePath( QStringLiteral( "corrupt.skr" ) );
      {
        // The block closes the file, and so flushes it, before the project reader opens it. The
        // text stops in the middle of a tag, so it cannot be parsed as XML.
        QFile f( corrupt );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        f.write( "<skerry version=\"1.0\"><projectlayers><maplayer" );
      }
      SkrModalCloser closer;
      QVERIFY( !mApp->addProject( corrupt ) );
      QCOMPARE( closer.titles().value( 0 ), QStringLiteral( "Unable to open project" ) );
      // With the name of the good file still set, a plain Save would overwrite it with whatever
      // the failed read left behind.
      QVERIFY( SkrProject::instance()->fileName().isEmpty() );
      QVERIFY( !mApp->recentProjectPaths().contains( QFileInfo( corrupt ).absoluteFilePath() ) );

      // As there is no file name, Save has to ask for one. Cancelling that dialog makes fileSave()
      // return false and writes nothing.
      ModalHandler cancelSave( []( QWidget *w ) { answer( w, QString(), QMessageBox::Cancel ); } );
      QVERIFY( !mApp->fileSave() );
      QFile f( good );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      QCOMPARE( f.readAll(), goodBytes );
    }

    void recentProjects()
    {
      QStringList paths;
      // Nine projects are one more than the list of eight holds, so the oldest must drop out.
      for ( int i = 0; i < 9; ++i )
      {
        paths << mDir.filePath( QStringLiteral( "recent%1.skr" ).arg( i ) );
        QVERIFY( writeProject( paths.last() ) );
      }
      for ( const QString &p : paths )
        mApp->openProject( p );
      // After opening 0 to 8 the list is 8,7,6,5,4,3,2,1. Opening 4 again moves it to the front,
      // giving 4,8,7,6,5,3,2,1: still eight entries, 4 listed once, and 0 gone.
      mApp->openProject( paths.at( 4 ) );
      const QStringList recent = mApp->recentProjectPaths();
      QCOMPARE( recent.size(), 8 );
      QCOMPARE( recent.first(), QFileInfo( paths.at( 4 ) ).absoluteFilePath() );
      QCOMPARE( recent.count( recent.first() ), 1 );
      QVERIFY( !recent.contains( QFileInfo( paths.at( 0 ) ).absoluteFilePath() ) );
    }

    void coordinatePrecision_data()
    {
      QTest::addColumn<bool>( "automatic" );
      QTest::addColumn<int>( "places" );
      QTest::addColumn<double>( "unitsPerPixel" );
      QTest::addColumn<QString>( "shown" );
      // The fixed rows round to the stored number of places, or to none without an entry, so
      // 12.3456789 becomes 12.346 with 3. The automatic rows follow the pixel size: 0.5 units need
      // one place, 0.00001 need five, and 10 need none.
      QTest::newRow( "fixed 0 (no entry)" ) << false << -1 << 0.5 << "12,-3";
      QTest::newRow( "fixed 3" ) << false << 3 << 0.5 << "12.346,-3.457";
      QTest::newRow( "auto 0.5" ) << true << -1 << 0.5 << "12.3,-3.5";
      QTest::newRow( "auto 1e-5" ) << true << -1 << 0.00001 << "12.34568,-3.45679";
      QTest::newRow( "auto 10" ) << true << -1 << 10.0 << "12,-3";
    }

    void coordinatePrecision()
    {
      QFETCH( bool, automatic );
      QFETCH( int, places );
      QFETCH( double, unitsPerPixel );
      QFETCH( QString, shown );
      SkrProject *project = SkrProject::instance();
      project->writeEntry( QStringLiteral( "PositionPrecision" ), QStringLiteral( "/Automatic" ), automatic );
      // A value of -1 stands for a project without the entry, so an entry left by an earlier call
      // is removed.
      if ( places >= 0 )
        project->writeEntry( QStringLiteral( "PositionPrecision" ), QStringLiteral( "/DecimalPlaces" ), places );
      else
        project->removeEntry( QStringLiteral( "PositionPrecision" ), QStringLiteral( "/DecimalPlaces" ) );
      SkrMapCanvas *canvas = mApp->mapCanvas();
      canvas->resize( 100, 100 );
      // The canvas is 100 pixels wide and the extent 100 times the wanted pixel size. For 0.5 that
      // is 50 units over 100 pixels, which gives 0.5 again.
      canvas->setExtent( SkrRectangle( 0, 0, 100 * unitsPerPixel, 100 * unitsPerPixel ) );
      // Checks the setup itself. A tolerance of 20 percent allows for a canvas that adapts the
      // extent to its real size.
      QVERIFY( qAbs( canvas->mapUnitsPerPixel() - unitsPerPixel ) / unitsPerPixel < 0.2 );
      // The number of places is worked out by this call, so it has to come after the entries and
      // the extent are set and before a coordinate is shown.
      mApp->updateMouseCoordinatePrecision();
      mApp->showMouseCoordinate( SkrPoint( 12.3456789, -3.4567891 ) );
      // Blanks are removed before comparing, so the check covers the digits and the comma but not
      // the spacing.
      QCOMPARE( mApp->findChild<QLineEdit *>( QStringLiteral( "mCoordsEdit" ) )->text().remove( ' ' ), shown );
    }

    void scaleText_data()
    {
      QTest::addColumn<double>( "scale" );
      QTest::addColumn<QString>( "text" );
      QTest::newRow( "one" ) << 1.0 << "1:1";
      // The scale is rounded to a whole number, so 25000.4 is shown as 25000. Scales below 1
      // enlarge and are turned round: 0.25 is 1/4 and reads "4:1". The value 2.5e12 is beyond a
      // 32-bit integer and must still show all its digits.
      QTest::newRow( "large" ) << 25000.4 << "1:25000";
      QTest::newRow( "a continent" ) << 16943399.0 << "1:16943399";
      QTest::newRow( "beyond the world" ) << 2.5e12 << "1:2500000000000";
      QTest::newRow( "quarter" ) << 0.25 << "4:1";
      QTest::newRow( "zero" ) << 0.0 << "Invalid scale";
      QTest::newRow( "negative" ) << -5.0 << "Invalid scale";
    }

    void scaleText()
    {
      QFETCH( double, scale );
      QFETCH( QString, text );
      mApp->showScale( scale );
      // The widgets are found by their object names, so renaming one in the window makes these
      // lookups return null.
      SkrScaleComboBox *box = mApp->findChild<SkrScaleComboBox *>( QStringLiteral( "mScaleEdit" ) );
      QCOMPARE( box->currentText(), text );
      // shown whole, not cut off: the text and the edit field's margins of 2 pixels a side
      const int needed = box->lineEdit()->fontMetrics().horizontalAdvance( text ) + 4;
      // The layout may settle only after events are processed, so the width is tried repeatedly
      // until it fits or the time runs out. The message then gives both widths.
      QTRY_VERIFY2( box->lineEdit()->width() >= needed, qPrintable( QStringLiteral( "%1 < %2" ).arg( box->lineEdit()->width() ).arg( needed ) ) );
    }

    void typedScale_data()
    {
      QTest::addColumn<QString>( "typed" );
      QTest::addColumn<double>( "expected" ); // 0: no zoom
      // The expected scale is the second number divided by the first, so "2:1" gives 1/2 = 0.5. A
      // first part of zero has no scale, and a text equal to the one shown is no request to zoom.
      QTest::newRow( "ratio" ) << "1:25000" << 25000.0;
      QTest::newRow( "plain number" ) << "25000" << 25000.0;
      QTest::newRow( "enlarging" ) << "2:1" << 0.5;
      QTest::newRow( "zero first part" ) << "0:500" << 0.0;
      QTest::newRow( "same as shown" ) << "1:1000" << 0.0;
    }

    void typedScale()
    {
      QFETCH( QString, typed );
      QFETCH( double, expected );
      SkrMapCanvas *canvas = mApp->mapCanvas();
      canvas->resize( 200, 200 );
      canvas->setExtent( SkrRectangle( 0, 0, 1000, 1000 ) );
      // Puts "1:1000" into the box without zooming the canvas. Typing the same text again must
      // therefore leave the canvas at its own scale, which comes from the extent and need not be
      // 1000.
      mApp->showScale( 1000 );
      SkrScaleComboBox *box = mApp->findChild<SkrScaleComboBox *>( QStringLiteral( "mScaleEdit" ) );
      QSignalSpy spy( canvas, &SkrMapCanvas::scaleChanged );
      // Read after the extent is set, so it is the scale that an ignored input has to leave in
      // place.
      const double before = canvas->scale();
      box->lineEdit()->setText( typed );
      // Setting the text from code does not count as the user finishing the entry, so the slot is
      // called directly.
      mApp->userScale();
      if ( expected == 0.0 )
      {
        QCOMPARE( canvas->scale(), before );
      }
      else
      {
        // The comparison is relative, within 1 percent, so that it is equally strict for 0.5 and
        // for 25000.
        QVERIFY2( qAbs( canvas->scale() - expected ) / expected < 0.01, qPrintable( QString::number( canvas->scale() ) ) );
      }
    }

    void typedCentre_data()
    {
      QTest::addColumn<QString>( "typed" );
      QTest::addColumn<bool>( "moves" );
      QTest::addColumn<double>( "x" );
      QTest::addColumn<double>( "y" );
      // Exactly two numbers separated by a comma are accepted, with blanks allowed around them.
      // Where moves is false, x and y are placeholders that the test does not read.
      QTest::newRow( "centre" ) << "500,-20" << true << 500.0 << -20.0;
      QTest::newRow( "blanks" ) << " 7.5 , 2 " << true << 7.5 << 2.0;
      QTest::newRow( "one number" ) << "500" << false << 0.0 << 0.0;
      QTest::newRow( "three parts" ) << "1,2,3" << false << 0.0 << 0.0;
      QTest::newRow( "not a number" ) << "a,2" << false << 0.0 << 0.0;
    }

    void typedCentre()
    {
      QFETCH( QString, typed );
      QFETCH( bool, moves );
      QFETCH( double, x );
      QFETCH( double, y );
      SkrMapCanvas *canvas = mApp->mapCanvas();
      canvas->resize( 200, 200 );
      canvas->setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      // Taken from the canvas and not from the rectangle passed in, as the canvas may have adapted
      // it to its own shape.
      const SkrRectangle before = canvas->extent();
      mApp->findChild<QLineEdit *>( QStringLiteral( "mCoordsEdit" ) )->setText( typed );
      mApp->userCenter();
      const SkrRectangle after = canvas->extent();
      if ( !moves )
      {
        // Compared as text with six places, which covers all four sides at once.
        QCOMPARE( after.toString( 6 ), before.toString( 6 ) );
        return;
      }
      QVERIFY( qAbs( after.center().x() - x ) < 1e-6 );
      QVERIFY( qAbs( after.center().y() - y ) < 1e-6 );
      // The map moves without zooming. An extent of 0 to 100 both ways, centred on 500,-20,
      // becomes 450 to 550 by -70 to 30 and is still 100 wide.
      QVERIFY( qAbs( after.width() - before.width() ) < 1e-6 );
    }

    void progressBar()
    {
      QProgressBar *bar = mApp->findChild<QProgressBar *>( QStringLiteral( "mProgressBar" ) );
      mApp->showProgress( 2, 5 );
      // isHidden() asks about the bar's own state. isVisible() would also depend on the window
      // around it being on the screen.
      QVERIFY( !bar->isHidden() );
      QCOMPARE( bar->maximum(), 5 );
      // Zero steps of zero mean there is nothing left to show, and the bar has to disappear.
      mApp->showProgress( 0, 0 );
      QVERIFY( bar->isHidden() );
    }

    void crsStatusAndExtentsView()
    {
      SkrMapRenderer *renderer = mApp->mapCanvas()->mapRenderer();
      QLabel *crsLabel = mApp->findChild<QLabel *>( QStringLiteral( "mOnTheFlyProjectionStatusLabel" ) );
      QVERIFY( crsLabel );
      SkrCoordinateReferenceSystem crs;
      QVERIFY( crs.createFromOgcWmsCrs( QStringLiteral( "EPSG:3857" ) ) );
      // The label and the project entry are expected to follow the renderer by themselves, since
      // the test does not tell the window about the change.
      renderer->setDestinationCrs( crs );
      QCOMPARE( crsLabel->text(), QStringLiteral( "EPSG:3857" ) );
      // The default of -1 would show that the entry was not written at all.
      QCOMPARE( SkrProject::instance()->readNumEntry( QStringLiteral( "SpatialRefSys" ), QStringLiteral( "/ProjectCRSID" ), -1 ), int( crs.srsid() ) );
      // Turned on first and then off, so the test both sees each change and leaves reprojection
      // off for what follows.
      for ( bool on : { true, false } )
      {
        renderer->setProjectionsEnabled( on );
        // the label is greyed while layers are not reprojected
        QCOMPARE( crsLabel->isEnabled(), on );
        QVERIFY2( crsLabel->toolTip().endsWith( on ? QStringLiteral( "(OTFR enabled)" ) : QStringLiteral( "(OTFR disabled)" ) ), qPrintable( crsLabel->toolTip() ) );
        // The project stores the state as 1 or 0, and the default of -1 tells a missing entry from
        // a stored "off".
        QCOMPARE( SkrProject::instance()->readNumEntry( QStringLiteral( "SpatialRefSys" ), QStringLiteral( "/ProjectionsEnabled" ), -1 ), on ? 1 : 0 );
      }

      // extents view: the box shows the view's extent, read-only, and mouse moves leave it alone
      QToolButton *toggle = mApp->findChild<QToolButton *>( QStringLiteral( "mToggleExtentsViewButton" ) );
      QLineEdit *coords = mApp->findChild<QLineEdit *>( QStringLiteral( "mCoordsEdit" ) );
      QLabel *coordsLabel = mApp->findChild<QLabel *>( QStringLiteral( "mCoordsLabel" ) );
      QVERIFY( toggle && coords && coordsLabel );
      mApp->mapCanvas()->setExtent( SkrRectangle( 0, 0, 100, 50 ) );
      // Checking the button from code emits its toggled signal, so the window reacts as it would
      // to a click.
      toggle->setChecked( true );
      QVERIFY( coords->isReadOnly() );
      QCOMPARE( coordsLabel->text(), QStringLiteral( "Extents:" ) );
      // Kept to show that the mouse position below does not replace it while the extents are
      // displayed.
      const QString extentText = coords->text();
      QVERIFY( !extentText.isEmpty() );
      mApp->showMouseCoordinate( SkrPoint( 3, 4 ) );
      QCOMPARE( coords->text(), extentText );
      // Going back must undo all three effects: the box can be edited again, the label has its old
      // text, and mouse positions are shown.
      toggle->setChecked( false );
      QVERIFY( !coords->isReadOnly() );
      QCOMPARE( coordsLabel->text(), QStringLiteral( "Coordinate:" ) );
      mApp->showMouseCoordinate( SkrPoint( 3, 4 ) );
      QCOMPARE( coords->text(), QStringLiteral( "3,4" ) );
    }

    // A file's CRS on an unknown datum, which no authority has but several share the PROJ
    // string of, in the window of a user who ran the program before: named as the file names
    // it, and written back by Save As in the layer's CRS with its datum.
    void unknownDatumKeepsItsCrs()
    {
      // what a first run leaves: the [locale] entry, and the private database (a copy of the master's)
      QSettings().setValue( QStringLiteral( "locale/userLocale" ), QStringLiteral( "en_US" ) );
      // Checks a condition the case depends on: the user's own database must exist already.
      QVERIFY( QFile::exists( SkrApplication::skerryUserDbFilePath() ) );

      // The WKT carries no AUTHORITY node, so the CRS can be known by its name and its parameters
      // but not by a code.
      const QString prj = QStringLiteral( "GEOGCS[\"GRS 1980(IUGG, 1980)\",DATUM[\"D_unknown\",SPHEROID[\"GRS80\",6378137,298.257222101]],"
                                          "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]" );
      const QString path = mDir.filePath( QStringLiteral( "olinda.shp" ) );
      QString error;
      // The EPSG code is 0 here, because the CRS is to come from the .prj written by hand below.
      QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "olinda" ), wkbPoint, 0,
                                           { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POINT (-34.85 -8.01)" ) },
                                           { { QStringLiteral( "Olinda" ) } }, &error ), qPrintable( error ) );
      QFile prjFile( mDir.filePath( QStringLiteral( "olinda.prj" ) ) );
      QVERIFY( prjFile.open( QIODevice::WriteOnly ) );
      prjFile.write( prj.toUtf8() );
      // Closed before the layer is opened, so that GDAL finds the whole text and not an empty or
      // partial file.
      prjFile.close();

      SkrVectorLayer *layer = mApp->addVectorLayer( path, QStringLiteral( "olinda" ), QStringLiteral( "ogr" ) );
      QVERIFY( layer && layer->isValid() );
      // No authority code and an id of 0 show that the CRS was not replaced by an entry that
      // merely has the same PROJ string. The description has to come from the file.
      QCOMPARE( layer->crs().authid(), QString() );
      QCOMPARE( layer->crs().description(), QStringLiteral( "GRS 1980(IUGG, 1980)" ) );
      QCOMPARE( layer->crs().srsid(), 0L );

      // the status bar names the map's CRS, taken from the layer
      QVERIFY( mApp->setActiveLayer( layer ) );
      // Works on the active layer, which is why the layer is made active first.
      mApp->setProjectCRSFromLayer();
      QLabel *crsLabel = mApp->findChild<QLabel *>( QStringLiteral( "mOnTheFlyProjectionStatusLabel" ) );
      QVERIFY( crsLabel );
      QVERIFY2( crsLabel->toolTip().startsWith( QStringLiteral( "Current CRS: GRS 1980(IUGG, 1980) (" ) ), qPrintable( crsLabel->toolTip() ) );
      QVERIFY2( !crsLabel->text().contains( QLatin1String( "EPSG" ) ), qPrintable( crsLabel->text() ) );

      // Save As in the layer's CRS (-1): the .prj GDAL reads back is the file's CRS, datum and all
      const QString saved = mDir.filePath( QStringLiteral( "olinda_saved.shp" ) );
      // A result of 0 means the layer was written without an error.
      QCOMPARE( mApp->writeVectorLayer( layer, false, saved, QStringLiteral( "UTF-8" ), QStringLiteral( "ESRI Shapefile" ), QStringList(),
                                        QStringList(), -1, false, error ), 0 );
      // Both definitions are parsed by GDAL before they are compared, since the .prj written back
      // may be laid out differently and still describe the same CRS.
      OGRSpatialReferenceH original = OSRNewSpatialReference( nullptr );
      OGRSpatialReferenceH written = OSRNewSpatialReference( nullptr );
      QCOMPARE( OSRSetFromUserInput( original, prj.toUtf8().constData() ), OGRERR_NONE );
      QFile savedPrj( mDir.filePath( QStringLiteral( "olinda_saved.prj" ) ) );
      QVERIFY( savedPrj.open( QIODevice::ReadOnly ) );
      QCOMPARE( OSRSetFromUserInput( written, savedPrj.readAll().constData() ), OGRERR_NONE );
      // OSRGetAttrValue() returns a pointer into the reference system, so the text is copied
      // before the handles are destroyed. The last checks come after that, so a failing one does
      // not leave the handles behind.
      const QString datum = QString::fromUtf8( OSRGetAttrValue( written, "DATUM", 0 ) );
      const bool same = OSRIsSame( original, written );
      OSRDestroySpatialReference( original );
      OSRDestroySpatialReference( written );
      QCOMPARE( datum, QStringLiteral( "D_unknown" ) );
      QVERIFY( same );
    }

    void actionEnabling_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<bool>( "edit" );
      QTest::addColumn<bool>( "readOnly" );
      // expected: toggle editing enabled, checked; save edits; layer save as; zoom actual size; local stretch; copy style
      QTest::addColumn<QString>( "expected" );
      // Save As belongs to vector layers; zooming to actual size and stretching belong to rasters.
      // A read-only layer loses the editing toggle but keeps Save As, and a table without geometry
      // can still be edited.
      QTest::newRow( "none" ) << "none" << false << false << "toggle=0 checked=0 save=0 saveas=0 actual=0 stretch=0 style=0";
      QTest::newRow( "polygon" ) << "polygon" << false << false << "toggle=1 checked=0 save=0 saveas=1 actual=0 stretch=0 style=1";
      QTest::newRow( "polygon editing" ) << "polygon" << true << false << "toggle=1 checked=1 save=1 saveas=1 actual=0 stretch=0 style=1";
      QTest::newRow( "line editing" ) << "line" << true << false << "toggle=1 checked=1 save=1 saveas=1 actual=0 stretch=0 style=1";
      QTest::newRow( "point editing" ) << "point" << true << false << "toggle=1 checked=1 save=1 saveas=1 actual=0 stretch=0 style=1";
      QTest::newRow( "read-only" ) << "polygon" << false << true << "toggle=0 checked=0 save=0 saveas=1 actual=0 stretch=0 style=1";
      QTest::newRow( "no geometry" ) << "table" << false << false << "toggle=1 checked=0 save=0 saveas=1 actual=0 stretch=0 style=1";
      QTest::newRow( "raster" ) << "raster" << false << false << "toggle=0 checked=0 save=0 saveas=0 actual=1 stretch=1 style=1";
    }

    void actionEnabling()
    {
      QFETCH( QString, kind );
      QFETCH( bool, edit );
      QFETCH( bool, readOnly );
      QFETCH( QString, expected );

      // Stays null for the row "none", which tests the case of no current layer at all.
      SkrMapLayer *layer = nullptr;
      if ( kind == QLatin1String( "raster" ) )
      {
        const double gt[6] = { 0, 1, 0, 4, 0, -1 };
        const QString path = mDir.filePath( QStringLiteral( "enable.tif" ) );
        QVERIFY( SkrTestUtils::writeRaster( path, 4, 4, 1, GDT_Byte, []( int, int, int ) { return 3.0; }, gt, 4326 ) );
        layer = mApp->addRasterLayer( path, QStringLiteral( "enable" ), false );
      }
      else if ( kind == QLatin1String( "table" ) )
      {
        const QString path = mDir.filePath( QStringLiteral( "plain.csv" ) );
        QFile f( path );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        // None of the columns holds a geometry, so the file opens as a table without a place on
        // the map.
        f.write( "id,name\n1,a\n" );
        f.close();
        layer = mApp->addVectorLayer( path, QStringLiteral( "plain" ), QStringLiteral( "ogr" ) );
      }
      else if ( kind != QLatin1String( "none" ) )
      {
        // The type is chosen from the row's word, with polygon as the remaining case, and the WKT
        // below is chosen to match it.
        const int type = kind == QLatin1String( "point" ) ? wkbPoint : kind == QLatin1String( "line" ) ? wkbLineString : wkbPolygon;
        const QString wkt = type == wkbPoint ? "POINT(1 1)" : type == wkbLineString ? "LINESTRING(0 0,1 1)" : "POLYGON((0 0,1 0,1 1,0 0))";
        layer = mApp->addVectorLayer( writeVector( kind + QStringLiteral( "_e.shp" ), type, wkt ), kind, QStringLiteral( "ogr" ) );
      }
      if ( kind != QLatin1String( "none" ) )
        QVERIFY( layer );

      // The cast gives null for a raster and for no layer, so the two flags have no effect in
      // those rows.
      if ( SkrVectorLayer *vl = qobject_cast<SkrVectorLayer *>( layer ) )
      {
        if ( readOnly )
          QVERIFY( vl->setReadOnly( true ) );
        if ( edit )
          QVERIFY( vl->startEditing() );
      }
      // Called directly with the layer, so the result does not depend on which layer the legend
      // has selected.
      mApp->activateDeactivateLayerRelatedActions( layer );

      // Seven states are put into one string, so a failure shows all of them at once. The booleans
      // are written as 1 and 0.
      const QString state = QStringLiteral( "toggle=%1 checked=%2 save=%3 saveas=%4 actual=%5 stretch=%6 style=%7" )
                            .arg( mApp->mActionToggleEditing->isEnabled() ).arg( mApp->mActionToggleEditing->isChecked() )
                            .arg( mApp->mActionSaveEdits->isEnabled() ).arg( mApp->mActionLayerSaveAs->isEnabled() )
                            .arg( mApp->mActionZoomActualSize->isEnabled() ).arg( mApp->mActionLocalHistogramStretch->isEnabled() )
                            .arg( mApp->mActionCopyStyle->isEnabled() );
      QCOMPARE( state, expected );
      // commands whose tool or window is not in this build stay off whatever the layer allows
      const QStringList waiting = mApp->waitingActionNames();
      for ( const QString &name : waiting )
      {
        // The search covers the window's direct children. A name without an action gives null and
        // fails with that name in the message.
        QAction *action = mApp->findChild<QAction *>( name, Qt::FindDirectChildrenOnly );
        QVERIFY2( action && !action->isEnabled(), qPrintable( name ) );
      }
      // rings are added to polygons being edited only
      QCOMPARE( mApp->mActionAddRing->isEnabled(), kind == QLatin1String( "polygon" ) && edit );

      // Ends the edit session without saving, so that the next init() does not remove a layer that
      // is still being edited.
      if ( SkrVectorLayer *vl = qobject_cast<SkrVectorLayer *>( layer ) )
      {
        if ( vl->isEditable() )
          vl->rollBack();
      }
      // The button belongs to the shared window, so its checked state would otherwise be carried
      // into the next row.
      mApp->mActionToggleEditing->setChecked( false );
    }

    void badSources_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<QString>( "title" ); // of the one message box; empty: none
      QTest::addColumn<int>( "added" );
      // A bad source gives one box and adds nothing. The last row is the counterpart: a layer
      // without features is valid, so it is added in silence.
      QTest::newRow( "corrupt shapefile" ) << "shp" << "Invalid Data Source" << 0;
      QTest::newRow( "corrupt GeoTIFF" ) << "tif" << "Invalid Data Source" << 0;
      QTest::newRow( "unknown format" ) << "xyz" << "Invalid Data Source" << 0;
      QTest::newRow( "GeoPackage without layers" ) << "emptygpkg" << "Invalid Data Source" << 0;
      QTest::newRow( "layer without features" ) << "nofeatures" << "" << 1;
    }

    void badSources()
    {
      QFETCH( QString, kind );
      QFETCH( QString, title );
      QFETCH( int, added );
      // A layer is loaded first, so that the test can show that a bad source does not disturb what
      // is already open.
      QVERIFY( mApp->openLayer( writeVector( QStringLiteral( "present.shp" ), wkbPoint, QStringLiteral( "POINT(1 1)" ) ), false ) );
      // With one layer in the registry, the first key is its id.
      const QString presentId = SkrMapLayerRegistry::instance()->mapLayers().firstKey();

      QString path = mDir.filePath( QStringLiteral( "bad_%1.%2" ).arg( kind, kind ) );
      if ( kind == QLatin1String( "emptygpkg" ) )
      {
        // No names give a GeoPackage without layers: a readable container with nothing in it to
        // add.
        path = writeGeoPackage( QStringLiteral( "nolayers.gpkg" ), QStringList() );
      }
      else if ( kind == QLatin1String( "nofeatures" ) )
      {
        path = mDir.filePath( QStringLiteral( "nofeatures.shp" ) );
        QString error;
        // Neither geometries nor attributes are passed, so the file has its field and its type but
        // no features.
        QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "nofeatures" ), wkbPoint, 4326,
                                             { { QStringLiteral( "name" ), OFTString } }, {}, {}, &error ), qPrintable( error ) );
      }
      else
      {
        // a header the format's driver recognises, then garbage
        QFile f( path );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        if ( kind == QLatin1String( "shp" ) )
          f.write( QByteArray::fromHex( "0000270a" ) + QByteArray( 40, '\x7f' ) );
        else if ( kind == QLatin1String( "tif" ) )
          f.write( QByteArray( "II*\0" ) + QByteArray( 40, '\xff' ) );
        else
          f.write( "not geodata at all" );
      }
      QVERIFY( !path.isEmpty() );

      SkrModalCloser closer;
      // The second argument true is the interactive case, in which the window reports a failure
      // with a box.
      QCOMPARE( mApp->openLayer( path, true ), added > 0 );
      // Compares the whole list, so a second box for the same source would fail as well as a
      // missing one.
      QCOMPARE( closer.titles(), title.isEmpty() ? QStringList() : QStringList( title ) );
      // The box has to name the source, so that the user can tell which file was refused.
      if ( !title.isEmpty() )
        QVERIFY2( closer.texts().value( 0 ).contains( path ), qPrintable( closer.texts().value( 0 ) ) );
      // One for the layer loaded at the start, plus those the row expects.
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 1 + added );
      // what was there before is untouched
      QVERIFY( SkrMapLayerRegistry::instance()->mapLayer( presentId ) );
      QVERIFY( SkrMapLayerRegistry::instance()->mapLayer( presentId )->isValid() );
    }

    void damagedProjects()
    {
      const QString keep = writeVector( QStringLiteral( "stays.shp" ), wkbPoint, QStringLiteral( "POINT(1 1)" ) );
      const QString gone = writeVector( QStringLiteral( "goes.shp" ), wkbPoint, QStringLiteral( "POINT(2 2)" ) );
      QVERIFY( mApp->openLayer( keep, false ) );
      QVERIFY( mApp->openLayer( gone, false ) );
      const QString project = mDir.filePath( QStringLiteral( "damaged.skr" ) );
      // Written while both files exist, so the project lists both layers.
      QVERIFY( writeProject( project ) );
      mApp->fileNew( false );
      // A shapefile is a set of files, and all the parts that may exist are removed. The new
      // project started before this has let go of the layers, and removing a part that was not
      // written just returns false.
      for ( const char *suffix : { ".shp", ".shx", ".dbf", ".prj", ".cpg" } )
        QFile::remove( mDir.filePath( QStringLiteral( "goes" ) + QLatin1String( suffix ) ) );

      // a layer whose file is gone: the project opens with the rest, the log names the layer
      {
        QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
        SkrModalCloser closer;
        // Opening succeeds although a layer is missing. The handler set in initTestCase() shows no
        // dialog, so the loss is visible in the log alone.
        QVERIFY( mApp->addProject( project ) );
        QCOMPARE( layerNames(), QStringList( { QStringLiteral( "stays" ) } ) );
        QCOMPARE( SkrProject::instance()->fileName(), project );
        bool named = false;
        // The first argument of the signal is the text and the third its level. One entry that
        // names the layer at warning level or above is enough.
        for ( const QList<QVariant> &args : log )
          named = named || ( args.at( 0 ).toString().contains( QStringLiteral( "goes" ) ) && args.at( 2 ).toInt() >= SkrMessageLog::WARNING );
        QVERIFY( named );
      }

      // a file written by a newer version: read with a warning, not the older-version box
      QFile f( project );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      QString text = QString::fromUtf8( f.readAll() );
      f.close();
      // Captures just the value of the version attribute in the root element, wherever it stands
      // among the other attributes.
      const QRegularExpressionMatch version = QRegularExpression( QStringLiteral( "<skerry[^>]*version=\"([^\"]*)\"" ) ).match( text );
      QVERIFY( version.hasMatch() );
      // Replaces the captured range and nothing else, so the rest of the project stays as it was
      // written. The positions are valid because text has not changed since the match.
      text.replace( version.capturedStart( 1 ), version.capturedLength( 1 ), QStringLiteral( "99.0.0" ) );
      const QString newer = mDir.filePath( QStringLiteral( "newer.skr" ) );
      QFile out( newer );
      QVERIFY( out.open( QIODevice::WriteOnly ) );
      out.write( text.toUtf8() );
      out.close();
      {
        QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
        SkrModalCloser closer;
        QVERIFY( mApp->addProject( newer ) );
        // A newer version is reported in the log, without stopping the user with a box.
        QCOMPARE( closer.count(), 0 );
        QCOMPARE( layerNames(), QStringList( { QStringLiteral( "stays" ) } ) );
        bool warned = false;
        for ( const QList<QVariant> &args : log )
          warned = warned || args.at( 0 ).toString().contains( QStringLiteral( "newer version 99.0.0" ) );
        QVERIFY( warned );
      }
    }

    // A layer whose data moved keeps its place and its elements until it is repaired or removed.
    void partlyLoadedProjectLosesNothing()
    {
      // Opened in the order first, second, third. The legend puts a new layer on top, so the tree
      // reads third, second, first, with the tested layer in the middle, where losing its place
      // would show.
      QStringList paths;
      for ( const char *name : { "first", "second", "third" } )
      {
        paths << writeVector( QLatin1String( name ) + QStringLiteral( ".shp" ), wkbPoint, QStringLiteral( "POINT(1 1)" ) );
        QVERIFY( mApp->openLayer( paths.last(), false ) );
      }
      // The id is stored in the project, so it finds the same layer again after each reload,
      // whether it was loaded or not.
      QString secondId;
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
      {
        if ( l->name() == QLatin1String( "second" ) )
          secondId = l->id();
      }
      const QString project = mDir.filePath( QStringLiteral( "partly.skr" ) );
      QVERIFY( writeProject( project ) );
      mApp->fileNew( false );

      const QString away = mDir.filePath( QStringLiteral( "away" ) );
      QDir().mkpath( away );
      // Moves all parts of the shapefile between two folders. Renaming a part that does not exist
      // fails quietly and does no harm.
      auto moveSecond = [&]( const QString &from, const QString &to )
      {
        for ( const char *suffix : { ".shp", ".shx", ".dbf", ".prj", ".cpg" } )
          QFile::rename( from + QStringLiteral( "/second" ) + QLatin1String( suffix ), to + QStringLiteral( "/second" ) + QLatin1String( suffix ) );
      };
      auto topLevelTexts = [this]
      {
        QStringList texts;
        for ( int i = 0; i < mApp->legend()->topLevelItemCount(); ++i )
          texts << mApp->legend()->topLevelItem( i )->text( 0 );
        return texts;
      };
      // Reads the saved file afresh on each call and looks for the layer in two forms: its own
      // element, with the name in a child, and a name attribute. Both must be there for the layer
      // to count as kept.
      auto fileHasSecond = [&]
      {
        QFile f( project );
        f.open( QIODevice::ReadOnly );
        const QByteArray xml = f.readAll();
        return xml.contains( "<layername>second</layername>" ) && xml.contains( "name=\"second\"" );
      };

      // The project now points to a place where the file no longer is, while "first" and "third"
      // can still be read.
      moveSecond( mDir.path(), away );
      QVERIFY( mApp->addProject( project ) );
      QCOMPARE( layerNames(), QStringList( { QStringLiteral( "first" ), QStringLiteral( "third" ) } ) );
      // The placeholder keeps the position between its neighbours, and its text says why there is
      // no layer.
      QCOMPARE( topLevelTexts(), QStringList( { QStringLiteral( "third" ), QStringLiteral( "second (not loaded)" ), QStringLiteral( "first" ) } ) );
      QVERIFY( mApp->legend()->missingLayerNode( secondId ) );

      // saving keeps the layer and its place in the tree
      QVERIFY( mApp->fileSave() );
      QVERIFY( fileHasSecond() );

      // it can be removed like a layer
      SkrLegendMissingLayer *missing = mApp->legend()->missingLayerNode( secondId );
      // Making an item current can also select it, so the selection is cleared afterwards and set
      // explicitly. That leaves exactly this one item selected when the actions are updated.
      mApp->legend()->setCurrentItem( missing );
      mApp->legend()->clearSelection();
      missing->setSelected( true );
      mApp->legendLayerSelectionChanged();
      QVERIFY( mApp->mActionRemoveLayer->isEnabled() );

      // repaired: the layer loads into its old place
      moveSecond( away, mDir.path() );
      // The project has kept the element it could not load. Reading that one node again loads the
      // single layer without reopening the project.
      QDomNode node = SkrProject::instance()->badLayerElement( secondId );
      QVERIFY( SkrProject::instance()->read( node ) );
      QCOMPARE( topLevelTexts(), QStringList( { QStringLiteral( "third" ), QStringLiteral( "second" ), QStringLiteral( "first" ) } ) );
      QVERIFY( !mApp->legend()->missingLayerNode( secondId ) );
      // The id now leads to a real layer entry, and the placeholder is gone, so the layer is not
      // listed twice.
      QVERIFY( mApp->legend()->legendLayerForId( secondId ) );

      // given up: removed, it is no longer written
      mApp->fileNew( false );
      // The project on disk was last saved with the layer in it, and the repair was not saved.
      // Moving the files away again therefore brings back the same missing layer.
      moveSecond( mDir.path(), away );
      QVERIFY( mApp->addProject( project ) );
      // Looked up again, because the earlier placeholder went with the earlier project and the old
      // pointer must not be used.
      missing = mApp->legend()->missingLayerNode( secondId );
      QVERIFY( missing );
      mApp->legend()->clearSelection();
      missing->setSelected( true );
      // Acts on the selected legend item, which here is a placeholder with no layer behind it.
      mApp->removeLayer();
      QVERIFY( !mApp->legend()->missingLayerNode( secondId ) );
      // The project has to forget the kept element too. If it were still held, the next save would
      // write the layer again.
      QVERIFY( SkrProject::instance()->badLayerIds().isEmpty() );
      QCOMPARE( topLevelTexts(), QStringList( { QStringLiteral( "third" ), QStringLiteral( "first" ) } ) );
      QVERIFY( mApp->fileSave() );
      QVERIFY( !fileHasSecond() );
      moveSecond( away, mDir.path() );
    }

    void projectRoundTrip()
    {
      // The shapefile and the raster below share the base name "trip", so both layers get the same
      // name and the test cannot tell them apart by it.
      const QString shp = writeVector( QStringLiteral( "trip.shp" ), wkbPolygon, QStringLiteral( "POLYGON((0 0,10 0,10 10,0 10,0 0))" ) );
      const double gt[6] = { 0, 1, 0, 4, 0, -1 };
      const QString tif = mDir.filePath( QStringLiteral( "trip.tif" ) );
      QVERIFY( SkrTestUtils::writeRaster( tif, 4, 4, 1, GDT_Byte, []( int, int, int ) { return 5.0; }, gt, 4326 ) );
      QVERIFY( mApp->openLayer( shp, false ) );
      QVERIFY( mApp->openLayer( tif, false ) );
      mApp->mapCanvas()->resize( 300, 200 );
      // The extent is 30 by 20 units, the same proportion as the canvas of 300 by 200 pixels, so
      // it fits without being widened.
      mApp->setExtent( SkrRectangle( -5, -5, 25, 15 ) );
      // Read back from the canvas, so that the comparison uses what it really shows and what the
      // project saves.
      const SkrRectangle extent = mApp->mapCanvas()->extent();

      QStringList styles; // both layers are named "trip"
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
        styles << symbologyXml( l );

      const QString project = mDir.filePath( QStringLiteral( "trip" ) );
      {
        // The name is typed without a suffix, so this also covers Save As adding ".skr".
        ModalHandler handler( [&]( QWidget *w ) { answer( w, project, QMessageBox::Ok ); } );
        mApp->fileSaveAs();
      }
      QVERIFY( QFile::exists( project + QStringLiteral( ".skr" ) ) );
      mApp->fileNew( false );
      QVERIFY( SkrMapLayerRegistry::instance()->mapLayers().isEmpty() );

      QVERIFY( mApp->addProject( project + QStringLiteral( ".skr" ) ) );
      QCOMPARE( layerNames(), QStringList( { QStringLiteral( "trip" ), QStringLiteral( "trip" ) } ) );
      // the same view: the window may have laid the canvas out at another size since,
      // so the extent keeps its centre and covers the saved one at the canvas's aspect
      const SkrRectangle reloaded = mApp->mapCanvas()->extent();
      // Rounded to three places, which ignores tiny differences from writing the numbers as text.
      QCOMPARE( reloaded.center().toString( 3 ), extent.center().toString( 3 ) );
      // One side must match and the other may be larger. If the canvas were now 400 by 200, the 30
      // by 20 extent would become 40 by 20: same height, greater width.
      QVERIFY( qAbs( reloaded.width() - extent.width() ) < 1e-6 || qAbs( reloaded.height() - extent.height() ) < 1e-6 );
      QVERIFY( reloaded.width() >= extent.width() - 1e-6 && reloaded.height() >= extent.height() - 1e-6 );
      // Each reloaded style has to be among the saved ones. The match is by content, as the two
      // layers have the same name.
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
        QVERIFY( styles.contains( symbologyXml( l ) ) );
      QCOMPARE( mApp->windowTitle().endsWith( QStringLiteral( " - trip" ) ), true );
    }

    // The window's Save As and Save keep a layer's filter: read back, it shows the same features.
    void filterSurvivesSaving()
    {
      // Works on a copy in the temporary folder, so the shared test data is not touched.
      const QString gpkg = SkrTestUtils::copyTestData( QStringLiteral( "nc.gpkg" ), mDir.path() );
      QVERIFY( mApp->openLayer( gpkg, false ) );
      // Looks the layer up on each call, because fileNew() and addProject() replace the layer
      // objects. With an empty registry value( 0 ) gives null, and the cast passes it on.
      auto onlyLayer = []() { return qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayers().values().value( 0 ) ); };
      QVERIFY( onlyLayer() && onlyLayer()->setSubsetString( QStringLiteral( "\"NAME\" LIKE 'A%'" ) ) );
      // The count is that of the filtered features. Getting 6 again after the reload shows that
      // the filter is applied and not just stored.
      QCOMPARE( onlyLayer()->featureCount(), 6L );

      const QString project = mDir.filePath( QStringLiteral( "filtered" ) );
      {
        ModalHandler handler( [&]( QWidget *w ) { answer( w, project, QMessageBox::Ok ); } );
        mApp->fileSaveAs();
      }
      mApp->fileNew( false );
      QVERIFY( mApp->addProject( project + QStringLiteral( ".skr" ) ) );
      QVERIFY( onlyLayer() );
      QCOMPARE( onlyLayer()->subsetString(), QStringLiteral( "\"NAME\" LIKE 'A%'" ) );
      QCOMPARE( onlyLayer()->featureCount(), 6L );

      // A second filter, so that the plain Save is tested with a value that differs from the one
      // already in the file.
      QVERIFY( onlyLayer()->setSubsetString( QStringLiteral( "\"NAME\" LIKE 'B%'" ) ) );
      const long count = onlyLayer()->featureCount();
      // The project was opened from a file, so this writes to it without a dialog, and no handler
      // is needed.
      QVERIFY( mApp->fileSave() );
      mApp->fileNew( false );
      QVERIFY( mApp->addProject( project + QStringLiteral( ".skr" ) ) );
      QCOMPARE( onlyLayer()->subsetString(), QStringLiteral( "\"NAME\" LIKE 'B%'" ) );
      QCOMPARE( onlyLayer()->featureCount(), count );
    }

    void vectorOverRasterRedraws_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<QString>( "file" );
      QTest::addColumn<int>( "epsg" );
      QTest::addColumn<bool>( "interactive" );
      // the layer reaches past the view: only part of it is read, through the driver's index
      QTest::addColumn<bool>( "pastTheView" );
      // 31985 is the raster's own CRS, so nothing is reprojected. 4674 is in degrees, so the layer
      // must be reprojected while drawing. The interactive rows add the layer through
      // addVectorLayers(), the others through addVectorLayer().
      QTest::newRow( "MapInfo, the raster's CRS" ) << "MapInfo File" << "olinda.tab" << 31985 << false << false;
      QTest::newRow( "MapInfo, the raster's CRS, through the dialog's path" ) << "MapInfo File" << "olinda.tab" << 31985 << true << false;
      QTest::newRow( "MapInfo, geographic" ) << "MapInfo File" << "olinda.tab" << 4674 << false << false;
      QTest::newRow( "MapInfo, geographic, through the dialog's path" ) << "MapInfo File" << "olinda.tab" << 4674 << true << false;
      QTest::newRow( "shapefile, geographic" ) << "ESRI Shapefile" << "olinda.shp" << 4674 << false << false;
      QTest::newRow( "MapInfo past the view" ) << "MapInfo File" << "olinda.tab" << 31985 << false << true;
      QTest::newRow( "MapInfo past the view, through the dialog's path" ) << "MapInfo File" << "olinda.tab" << 31985 << true << true;
      QTest::newRow( "MapInfo past the view, geographic" ) << "MapInfo File" << "olinda.tab" << 4674 << false << true;
      QTest::newRow( "MapInfo interchange file past the view" ) << "MapInfo File" << "olinda.mif" << 31985 << false << true;
      QTest::newRow( "shapefile past the view" ) << "ESRI Shapefile" << "olinda.shp" << 31985 << false << true;
    }

    // A vector layer added over a raster is drawn at once: the canvas shows it without a
    // Refresh, in the raster's CRS (on the fly when the layer has another), also when the
    // layer reaches past the view.
    void vectorOverRasterRedraws()
    {
      QFETCH( QString, driver );
      QFETCH( QString, file );
      QFETCH( int, epsg );
      QFETCH( bool, interactive );
      QFETCH( bool, pastTheView );
      // The rows use the same file names with different contents, so each has its own folder,
      // named after the tag with blanks and commas replaced by underscores.
      const QString dir = mDir.filePath( QStringLiteral( "over-raster-%1" ).arg( QTest::currentDataTag() ).replace( ' ', '_' ).replace( ',', '_' ) );
      QVERIFY( QDir().mkpath( dir ) );
      const QString tif = dir + QStringLiteral( "/dem.tif" );
      // The origin is 290000,9120000 with pixels of 100 units. A raster of 100 by 100 pixels
      // therefore covers 290000 to 300000 by 9110000 to 9120000, which is exactly the extent set
      // further down.
      const double gt[6] = { 290000, 100, 0, 9120000, 0, -100 };
      // One constant value gives the raster a single colour, so a different colour in the centre
      // has to come from the vector layer.
      QVERIFY( SkrTestUtils::writeRaster( tif, 100, 100, 1, GDT_Byte, []( int, int, int ) { return 200.0; }, gt, 31985 ) );
      // a square in the middle of the raster, in the CRS of the row
      OGRSpatialReferenceH utm = OSRNewSpatialReference( nullptr );
      OGRSpatialReferenceH target = OSRNewSpatialReference( nullptr );
      OSRImportFromEPSG( utm, 31985 );
      OSRImportFromEPSG( target, epsg );
      // Keeps the order x, y for both systems. EPSG:4674 is defined with latitude first, and
      // without this the transformed coordinates would be swapped in the WKT.
      OSRSetAxisMappingStrategy( utm, OAMS_TRADITIONAL_GIS_ORDER );
      OSRSetAxisMappingStrategy( target, OAMS_TRADITIONAL_GIS_ORDER );
      // and, past the view, squares across its right edge and beyond it
      QStringList squaresUtm { QStringLiteral( "POLYGON((293000 9113000,297000 9113000,297000 9117000,293000 9117000,293000 9113000))" ) };
      // Holds one row of attributes per square, so a square added to the list needs a name here as
      // well.
      QList<QVariantList> names { { QStringLiteral( "Amaro Branco" ) } };
      if ( pastTheView )
      {
        // The view ends at 300000. The second square crosses that edge from 298000 to 302000, and
        // the third, from 304000 on, lies wholly outside. The first one still covers the centre.
        squaresUtm << QStringLiteral( "POLYGON((298000 9113000,302000 9113000,302000 9117000,298000 9117000,298000 9113000))" )
                   << QStringLiteral( "POLYGON((304000 9113000,308000 9113000,308000 9117000,304000 9117000,304000 9113000))" );
        names << QVariantList { QStringLiteral( "S\u00e3o Benedito" ) } << QVariantList { QStringLiteral( "\u00c1guas Compridas" ) };
      }
      OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation( utm, target );
      QVERIFY( ct );
      QStringList squares;
      for ( const QString &squareUtm : qAsConst( squaresUtm ) )
      {
        OGRGeometryH square = nullptr;
        QByteArray squareBytes = squareUtm.toLatin1();
        // OGR_G_CreateFromWkt() moves the pointer along as it reads. It needs a variable of its
        // own, and squareBytes must live as long as the text is being read.
        char *squareText = squareBytes.data();
        QVERIFY( OGR_G_CreateFromWkt( &squareText, utm, &square ) == OGRERR_NONE );
        QVERIFY( OGR_G_Transform( square, ct ) == OGRERR_NONE );
        char *wkt = nullptr;
        // GDAL allocates the text, so it is copied into a QString and then given back with
        // CPLFree().
        OGR_G_ExportToWkt( square, &wkt );
        squares << QString::fromUtf8( wkt );
        CPLFree( wkt );
        OGR_G_DestroyGeometry( square );
      }
      OCTDestroyCoordinateTransformation( ct );
      OSRRelease( utm );
      OSRRelease( target );
      const QString vector = dir + '/' + file;
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( vector, driver, QFileInfo( file ).completeBaseName(), wkbPolygon, epsg,
                                           { { QStringLiteral( "NM_BAIR" ), OFTString } }, squares, names, &error ), qPrintable( error ) );

      SkrMapCanvas *canvas = mApp->mapCanvas();
      canvas->resize( 200, 200 );
      SkrCoordinateReferenceSystem crs;
      crs.createFromOgcWmsCrs( QStringLiteral( "EPSG:31985" ) );
      // The map's CRS is set and reprojection turned on before any layer is added, so the rows in
      // degrees are drawn on the raster's grid.
      canvas->mapRenderer()->setDestinationCrs( crs );
      canvas->mapRenderer()->setProjectionsEnabled( true );
      // Created before the first refresh, so that the end of a drawing cannot be missed.
      QSignalSpy drawn( canvas, &SkrMapCanvas::mapCanvasRefreshed );
      QVERIFY( mApp->addRasterLayer( tif, QStringLiteral( "dem" ), false ) );
      canvas->setExtent( SkrRectangle( 290000, 9110000, 300000, 9120000 ) );
      canvas->refresh();
      // Drawing ends later, through the event loop. wait() runs that loop and gives up with false
      // after 20 seconds.
      QVERIFY( drawn.wait( 20000 ) );
      // Samples the middle of the drawn image, which is the point 295000,9115000 and lies inside
      // the first square. Without an image the colour is invalid, which the check on the raster's
      // colour catches.
      const auto centreColour = [canvas]
      {
        const QImage image = canvas->map()->contentImage();
        return image.isNull() ? QColor() : image.pixelColor( image.width() / 2, image.height() / 2 );
      };
      const QColor rasterColour = centreColour();
      QVERIFY( rasterColour.isValid() );

      drawn.clear();
      // No refresh is called after adding the layer. The drawing waited for below has to be
      // started by the window itself.
      if ( interactive )
        QVERIFY( mApp->addVectorLayers( { vector }, QStringLiteral( "UTF-8" ), QStringLiteral( "file" ) ) );
      else
        QVERIFY( mApp->addVectorLayer( vector, QStringLiteral( "olinda" ), QStringLiteral( "ogr" ) ) );
      QVERIFY2( drawn.wait( 20000 ), "the canvas did not draw again after the layer was added" );
      // A drawing that finished without the new layer would leave the raster's colour in the
      // centre, so the signal alone is not enough.
      QVERIFY2( centreColour() != rasterColour, qPrintable( centreColour().name() ) );
    }

    void fullExtentLeavesOutLayersWithoutPlace_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::newRow( "table without geometry (CSV with its types)" ) << "csv";
      QTest::newRow( "layer without features" ) << "empty";
    }

    // Zoom Full shows the data: a layer that has no place on the map (a table without
    // geometry, a layer without features) does not pull the full extent to 0,0, and the
    // table is not drawn, nor reported as a layer that could not be drawn.
    void fullExtentLeavesOutLayersWithoutPlace()
    {
      QFETCH( QString, kind );
      // The square lies at 30 to 34 by 40 to 44, well away from 0,0, so a layer wrongly counted at
      // the origin would change the extent visibly.
      const QString squares = writeVector( QStringLiteral( "far-%1.shp" ).arg( kind ), wkbPolygon, QStringLiteral( "POLYGON((30 40,34 40,34 44,30 44,30 40))" ) );
      QVERIFY( mApp->addVectorLayer( squares, QStringLiteral( "far" ), QStringLiteral( "ogr" ) ) );
      QString other;
      if ( kind == QLatin1String( "csv" ) )
      {
        other = mDir.filePath( QStringLiteral( "pts.csv" ) );
        QFile csv( other );
        QVERIFY( csv.open( QIODevice::WriteOnly ) );
        csv.write( "ID,NM_BAIR,V014\n1,Amaro Branco,12.5\n2,Bonsucesso,7\n" );
        csv.close();
        // GDAL reads the column types from a .csvt file of the same base name beside the CSV. Both
        // files are closed before the layer is opened.
        QFile types( mDir.filePath( QStringLiteral( "pts.csvt" ) ) );
        QVERIFY( types.open( QIODevice::WriteOnly ) );
        types.write( "Integer,String,Real\n" );
        types.close();
      }
      else
      {
        other = mDir.filePath( QStringLiteral( "none.shp" ) );
        QString error;
        QVERIFY2( SkrTestUtils::writeVector( other, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "none" ), wkbPoint, 4326,
                                             { { QStringLiteral( "name" ), OFTString } }, {}, {}, &error ), qPrintable( error ) );
      }
      SkrVectorLayer *table = mApp->addVectorLayer( other, QStringLiteral( "pts" ), QStringLiteral( "ogr" ) );
      QVERIFY( table );
      if ( kind == QLatin1String( "csv" ) )
      {
        // Confirms that the file really opened as a table without geometry, as otherwise the rest
        // would not test the intended case.
        QCOMPARE( table->geometryType(), Skerry::NoGeometry );
        QCOMPARE( table->pendingFeatureCount(), 2 );
      }

      // Both spies start before the command, so messages and the end of the drawing are recorded
      // from its beginning.
      QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
      QSignalSpy drawn( mApp->mapCanvas(), &SkrMapCanvas::mapCanvasRefreshed );
      mApp->mActionZoomFullExtent->trigger();
      const SkrRectangle full = mApp->mapCanvas()->fullExtent();
      // The limits leave some room around the square, since the full extent may be a little larger
      // than the data. An extent reaching to 0,0 would fail on both minimums.
      QVERIFY2( full.xMinimum() > 25 && full.yMinimum() > 35 && full.xMaximum() < 40 && full.yMaximum() < 50, qPrintable( full.toString() ) );
      const SkrRectangle shown = mApp->mapCanvas()->extent();
      // The limits are looser here, as the visible extent also has to fill the shape of the
      // canvas.
      QVERIFY2( shown.xMinimum() > 20 && shown.yMinimum() > 30, qPrintable( shown.toString() ) );
      // The log is examined only after the drawing has ended, because a failure to draw is
      // reported while it runs.
      QVERIFY( drawn.wait( 20000 ) );
      for ( const QList<QVariant> &args : log )
        QVERIFY2( !args.at( 0 ).toString().contains( QStringLiteral( "Could not draw" ) ), qPrintable( args.at( 0 ).toString() ) );
    }

    // A table without geometry added first leaves the map to the first layer that has a
    // place on it: that layer's CRS and extent are the map's, as for a first layer.
    void tableFirstLeavesTheMapToTheNext()
    {
      const QString csv = mDir.filePath( QStringLiteral( "first.csv" ) );
      QFile f( csv );
      QVERIFY( f.open( QIODevice::WriteOnly ) );
      // The two columns hold no coordinates, so this first layer offers the map neither an extent
      // nor a useful CRS.
      f.write( "id,name\n1,a\n" );
      f.close();
      const QString utm = mDir.filePath( QStringLiteral( "utm-square.shp" ) );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( utm, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "utm-square" ), wkbPolygon, 32617,
                                           { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POLYGON((500000 4000000,510000 4000000,510000 4010000,500000 4010000,500000 4000000))" ) },
                                           { { QStringLiteral( "a" ) } }, &error ), qPrintable( error ) );
      // The order matters: the table is the first layer of the project, and the square has to be
      // treated as if it were.
      QVERIFY( mApp->openLayer( csv, false ) );
      QVERIFY( mApp->openLayer( utm, false ) );
      SkrMapRenderer *renderer = mApp->mapCanvas()->mapRenderer();
      QCOMPARE( renderer->destinationCrs().authid(), QStringLiteral( "EPSG:32617" ) );
      const SkrRectangle shown = mApp->mapCanvas()->extent();
      // The square runs from 500000 to 510000, so its centre must be visible and the view may be
      // up to twice its width. If 0,0 were included, the view would be more than 500000 wide.
      QVERIFY2( shown.contains( SkrPoint( 505000, 4005000 ) ) && shown.width() < 20000, qPrintable( shown.toString() ) );
    }

  private:
    //! A GeoPackage of the point layers \a names and, appended after them, a raster table "tiles".
    QString writeMixedGeoPackage( const QString &file, const QStringList &names )
    {
      // Stands in a plain private section, because Qt Test would run a private slot as a test. The
      // vector layers are written first, so the file exists when the raster is appended.
      const QString path = writeGeoPackage( file, names );
      if ( path.isEmpty() )
        return QString();
      GDALDatasetH src = GDALCreate( GDALGetDriverByName( "MEM" ), "", 16, 16, 1, GDT_Byte, nullptr );
      // Sixteen pixels of 0.25 units cover 0 to 4 both ways.
      double gt[6] = { 0, 0.25, 0, 4, 0, -0.25 };
      GDALSetGeoTransform( src, gt );
      GDALFillRaster( GDALGetRasterBand( src, 1 ), 60, 0 );
      char **options = nullptr;
      options = CSLSetNameValue( options, "RASTER_TABLE", "tiles" );
      // The file already holds the vector layers, so the raster has to be added to it as a further
      // table.
      options = CSLSetNameValue( options, "APPEND_SUBDATASET", "YES" );
      GDALDatasetH out = GDALCreateCopy( GDALGetDriverByName( "GPKG" ), path.toUtf8().constData(), src, FALSE, options, nullptr, nullptr );
      CSLDestroy( options );
      GDALClose( src );
      if ( !out )
        return QString();
      // The raster table is complete only once the dataset is closed, so the path is returned
      // after that.
      GDALClose( out );
      return path;
    }

  private slots:
    // A file of vector layers and a raster table gives every one of them: the command line
    // (and any caller that does not ask) loads all, the raster drawn below; dropped on the
    // window, opened with Add Vector Layer or with Add Raster Layer, it offers all of them in
    // one list and adds those chosen. A file of several vector layers opened without asking
    // loads them all.
    void fileOfSeveralLayersGivesAll()
    {
      const QString path = writeMixedGeoPackage( QStringLiteral( "mixed.gpkg" ), { QStringLiteral( "roads" ), QStringLiteral( "towns" ) } );
      QVERIFY( !path.isEmpty() );

      // without asking: all, the raster at the bottom
      {
        // Would reject any dialog. As none may open in this mode, the handler is there to turn a
        // wrong question into a count of 1 and not a blocked test.
        ModalHandler handler( []( QWidget * w ) { static_cast<QDialog *>( w )->reject(); } );
        QVERIFY( mApp->openLayer( path, false ) );
        QCOMPARE( handler.count(), 0 );
      }
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 3 );
      // The canvas lists its layers from the top down, so the raster below the others is the last
      // one.
      QList<SkrMapLayer *> drawn = mApp->mapCanvas()->layers();
      QCOMPARE( drawn.size(), 3 );
      QCOMPARE( drawn.last()->type(), SkrMapLayer::RasterLayer );
      QVERIFY( layerNames().contains( QStringLiteral( "roads" ) ) && layerNames().contains( QStringLiteral( "towns" ) ) );

      // several vector layers only, without asking: all of them
      mApp->fileNew( false );
      const QString three = writeGeoPackage( QStringLiteral( "three.gpkg" ), { QStringLiteral( "a" ), QStringLiteral( "b" ), QStringLiteral( "c" ) } );
      // No handler is alive, so a question about the three layers would block here.
      QVERIFY( mApp->openLayer( three, false ) );
      QCOMPARE( layerNames(), QStringList( { QStringLiteral( "a" ), QStringLiteral( "b" ), QStringLiteral( "c" ) } ) );

      // offered: dropped (openLayer with the user there), Add Vector Layer, Add Raster Layer
      for ( const QString &way : { QStringLiteral( "drop" ), QStringLiteral( "vector" ), QStringLiteral( "raster" ) } )
      {
        mApp->fileNew( false );
        QStringList rows;
        QString title;
        // way is captured by value, while the results go back through references. The block of
        // each round ends the handler before the next round starts its own.
        ModalHandler handler( [&rows, &title, way]( QWidget * w )
        {
          title = w->windowTitle();
          // the raster alone from Add Vector Layer, the vector layers alone from Add Raster Layer
          const bool chosen = chooseSublayers( w, 1, 3, rows, [way]( QTreeWidgetItem * item )
          {
            // "drop" takes all rows. Otherwise a row is taken if being a raster agrees with having
            // come from Add Vector Layer, so each command picks the kind it is not named after.
            const bool raster = item->text( 3 ) == QLatin1String( "Raster" );
            return way == QLatin1String( "drop" ) || ( way == QLatin1String( "vector" ) ) == raster;
          } );
          if ( !chosen )
            static_cast<QDialog *>( w )->reject();
        } );
        if ( way == QLatin1String( "drop" ) )
          QVERIFY( mApp->openLayer( path, true ) );
        else if ( way == QLatin1String( "vector" ) )
          QVERIFY( mApp->addVectorLayers( { path }, QStringLiteral( "UTF-8" ), QStringLiteral( "file" ) ) );
        else
          mApp->addRasterLayers( { path }, true );
        // One dialog for everything: the vector layers and the raster must not be asked about
        // separately.
        QCOMPARE( handler.count(), 1 );
        QCOMPARE( title, QStringLiteral( "Select layers to add..." ) );
        // Not sorted before comparing, so the order of the rows, with the raster first, is part of
        // the check. Each text is the name and the kind.
        QCOMPARE( rows, QStringList( { QStringLiteral( "mixed/Raster" ), QStringLiteral( "roads/Point" ), QStringLiteral( "towns/Point" ) } ) );
        // Of one raster and two vector layers, "drop" adds all three, "vector" just the raster,
        // and "raster" the two vector layers.
        const int expected = way == QLatin1String( "drop" ) ? 3 : way == QLatin1String( "vector" ) ? 1 : 2;
        QCOMPARE( SkrMapLayerRegistry::instance()->count(), expected );
      }

      // turned down: nothing added, and the file is no "Unable to load"
      mApp->fileNew( false );
      QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
      ModalHandler decline( []( QWidget * w ) { static_cast<QDialog *>( w )->reject(); } );
      // Declining returns false, like a failure, but the log must not call the file unreadable.
      QVERIFY( !mApp->openLayer( path, true ) );
      QCOMPARE( decline.count(), 1 );
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 0 );
      for ( const QList<QVariant> &args : log )
        QVERIFY2( !args.at( 0 ).toString().startsWith( QStringLiteral( "Unable to load" ) ), qPrintable( args.at( 0 ).toString() ) );
    }

    // A layer added in another CRS than the map's while on-the-fly reprojection is off is
    // drawn at its own coordinates: the status bar says so, naming the layer and the CRSs.
    // Not for a layer in the map's CRS, nor with reprojection on.
    void layerInAnotherCrsIsTold()
    {
      QString error;
      // The first layer of the project gives the map its CRS, EPSG:4326. The second is in the same
      // one, so neither may cause a notice.
      const QString degrees = writeVector( QStringLiteral( "deg-square.shp" ), wkbPolygon, QStringLiteral( "POLYGON((0 0,1 0,1 1,0 1,0 0))" ) );
      const QString degrees2 = writeVector( QStringLiteral( "deg-point.shp" ), wkbPoint, QStringLiteral( "POINT(0.5 0.5)" ) );
      const QString metres = mDir.filePath( QStringLiteral( "metres.shp" ) );
      // This layer is in EPSG:32617 and measured in metres, so at its own coordinates it lies far
      // from the square in degrees.
      QVERIFY2( SkrTestUtils::writeVector( metres, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "metres" ), wkbPoint, 32617,
                                           { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POINT(500000 4000000)" ) },
                                           { { QStringLiteral( "a" ) } }, &error ), qPrintable( error ) );
      SkrMapRenderer *renderer = mApp->mapCanvas()->mapRenderer();
      for ( bool reprojecting : { false, true } )
      {
        mApp->fileNew( false );
        // Set after fileNew(), so that it applies to the new project of this round.
        renderer->setProjectionsEnabled( reprojecting );
        QSignalSpy messages( mApp->statusBar(), &QStatusBar::messageChanged );
        QVERIFY( mApp->openLayer( degrees, false ) );
        QVERIFY( mApp->openLayer( degrees2, false ) );
        // Gives messages that are shown from the event loop time to arrive, so that their absence
        // means something.
        QTest::qWait( 50 );
        for ( const QList<QVariant> &args : messages )
          QVERIFY2( !args.at( 0 ).toString().contains( QStringLiteral( "map's CRS" ) ), qPrintable( args.at( 0 ).toString() ) );
        // Drops what the first two layers caused, so that the search below sees just the messages
        // for the third.
        messages.clear();
        QVERIFY( mApp->openLayer( metres, false ) );
        QTest::qWait( 50 );
        QString told;
        for ( const QList<QVariant> &args : messages )
        {
          // Other status messages may come in between, so the notice is picked out by its wording,
          // and the last match is kept.
          if ( args.at( 0 ).toString().contains( QStringLiteral( "map's CRS" ) ) )
            told = args.at( 0 ).toString();
        }
        if ( reprojecting )
        {
          QVERIFY2( told.isEmpty(), qPrintable( told ) );
        }
        else
        {
          QVERIFY( told.contains( QStringLiteral( "metres (EPSG:32617)" ) ) );
          QVERIFY( told.contains( QStringLiteral( "EPSG:4326" ) ) );
          // The notice must still be on show, not replaced at once by another message of the
          // loading.
          QCOMPARE( mApp->statusBar()->currentMessage(), told );
          // turned on, the layers are drawn in place: the notice goes
          renderer->setProjectionsEnabled( true );
          QVERIFY2( mApp->statusBar()->currentMessage().isEmpty(), qPrintable( mApp->statusBar()->currentMessage() ) );
        }
      }
      // The renderer belongs to the shared window, so reprojection is turned off again for the
      // tests that follow.
      renderer->setProjectionsEnabled( false );
    }

    void projectLayersWaitForTrust_data()
    {
      QTest::addColumn<QString>( "way" );
      QTest::addColumn<bool>( "withMissingLayer" );
      // The way selects which command opens the project. The second column adds a layer whose file
      // does not exist, to show that missing and untrusted layers are kept apart.
      QTest::newRow( "command line" ) << "path" << false;
      QTest::newRow( "Open Recent" ) << "recent" << false;
      QTest::newRow( "File > Open Project" ) << "dialog" << false;
      QTest::newRow( "File > Open Project, a layer missing besides" ) << "dialog" << true;
      QTest::newRow( "command line, a layer missing besides" ) << "path" << true;
    }

    // A layer of a format that a project opens only once trusted is left out of a project not
    // trusted, the listed one beside it loads, and the window offers to trust the project,
    // however the project was opened: trusting it reads the project again, the left-out
    // layer with it. The bad-layer dialog does not list the left-out layer (its file is
    // there); only a layer whose file is missing is offered for repair there.
    void projectLayersWaitForTrust()
    {
      QFETCH( QString, way );
      QFETCH( bool, withMissingLayer );
      // Each row has its own folder, so the trust one row gives to its project cannot apply to
      // another.
      const QString dir = mDir.filePath( QStringLiteral( "trust-%1-%2" ).arg( way ).arg( withMissingLayer ) );
      QVERIFY( QDir().mkpath( dir ) );
      const QString tif = dir + QStringLiteral( "/r.tif" );
      const QString nc = dir + QStringLiteral( "/r.nc" );
      GDALDatasetH raster = GDALCreate( GDALGetDriverByName( "GTiff" ), tif.toUtf8().constData(), 4, 4, 1, GDT_Byte, nullptr );
      QVERIFY( raster );
      double gt[6] = { 0, 1, 0, 4, 0, -1 };
      GDALSetGeoTransform( raster, gt );
      // The same small raster is stored in two formats. Both files exist, so if the netCDF layer
      // stays out, it is because of its format.
      GDALDatasetH copy = GDALCreateCopy( GDALGetDriverByName( "netCDF" ), nc.toUtf8().constData(), raster, FALSE, nullptr, nullptr, nullptr );
      QVERIFY( copy );
      GDALClose( copy );
      GDALClose( raster );
      // Fills in the smallest layer element used here. The id doubles as the name, and both values
      // go into one arg() call, so a percent sign in the source is not taken for a marker.
      const auto layer = []( const QString & id, const QString & source )
      {
        return QStringLiteral( "<maplayer type=\"raster\"><id>%1</id><datasource>%2</datasource><layername>%1</layername>"
                               "<provider>gdal</provider></maplayer>" ).arg( id, source );
      };
      const QString project = dir + QStringLiteral( "/formats.skr" );
      {
        QFile f( project );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        // The project is written by hand, so it does not come from the window's own save. Its
        // sources are relative and are looked up beside the project file. "lost" names a file that
        // is not created.
        f.write( ( QStringLiteral( "<!DOCTYPE skerry><skerry version=\"0.1.0\"><title/><projectlayers>" ) + layer( QStringLiteral( "grid" ), QStringLiteral( "./r.nc" ) )
                   + layer( QStringLiteral( "image" ), QStringLiteral( "./r.tif" ) )
                   + ( withMissingLayer ? layer( QStringLiteral( "lost" ), QStringLiteral( "./lost.tif" ) ) : QString() )
                   + QStringLiteral( "</projectlayers></skerry>" ) ).toUtf8() );
      }
      // The ids are the names given above, so the loaded layers can be compared with a fixed list.
      const auto loaded = []
      {
        QStringList ids = SkrMapLayerRegistry::instance()->mapLayers().keys();
        ids.sort();
        return ids;
      };

      // the window's own bad-layer handler, with its dialog
      SkrProject::instance()->setBadLayerHandler( new SkrHandleBadLayersHandler() );
      struct StockHandlerAgain
      {
        // Runs on each way out of the test, also when a failing check returns early, so later
        // tests do not meet the dialog.
        ~StockHandlerAgain() { SkrProject::instance()->setBadLayerHandler( nullptr ); }
      } stockHandlerAgain;
      QStringList listedForRepair;
      QStringList boxes;
      {
        // One handler answers the whole sequence: the bad-layer dialog, the question that follows
        // when it is rejected, and the file dialog of the Open command.
        ModalHandler handler( [&]( QWidget * w )
        {
          // The names are read before the dialog is told to close. Rejecting it directly would
          // open its question while this timer callback is still running, and Qt does not fire a
          // timer again until its callback has returned.
          if ( SkrHandleBadLayers *d = qobject_cast<SkrHandleBadLayers *>( w ) )
          {
            for ( int row = 0; row < d->layerTable()->rowCount(); ++row )
              listedForRepair << d->layerTable()->item( row, 0 )->text();
            // queued: the question it asks then is answered by this handler too
            QMetaObject::invokeMethod( d, "reject", Qt::QueuedConnection );
            return;
          }
          boxes << w->windowTitle();
          answer( w, project, QMessageBox::Ok );
        } );
        if ( way == QLatin1String( "path" ) )
        {
          mApp->openProject( project );
        }
        else if ( way == QLatin1String( "recent" ) )
        {
          // Open Recent passes the menu action that was chosen, and the path is its text, so a
          // temporary action with the path stands for the menu entry.
          QAction recent( project, nullptr );
          mApp->openProject( &recent );
        }
        else
        {
          mApp->fileOpen();
        }
      }
      // "grid" must not be listed, because its file is there and cannot be repaired by pointing to
      // another.
      QCOMPARE( listedForRepair, withMissingLayer ? QStringList { QStringLiteral( "lost" ) } : QStringList() );
      // the one question is whether to leave the missing layer unrepaired
      for ( const QString &title : qAsConst( boxes ) )
        QVERIFY2( title == QStringLiteral( "Unhandled layers" ) || title.startsWith( QStringLiteral( "Choose a Skerry project file" ) ), qPrintable( title ) );
      // The GeoTIFF loads without trust, and the netCDF layer and the missing one are both absent.
      QCOMPARE( loaded(), QStringList { QStringLiteral( "image" ) } );
      QCOMPARE( SkrProject::instance()->fileName(), project );
      SkrProjectTrustBar *bar = SkrProjectTrustBar::barOf( mApp->mapCanvas() );
      // Shown without stopping the user, so it is found as a child of the canvas and not by the
      // modal handler.
      QVERIFY( bar && bar->isVisible() );
      QVERIFY2( bar->text().contains( QStringLiteral( "formats.skr" ) ) && bar->text().contains( QStringLiteral( "left out" ) ), qPrintable( bar->text() ) );
      {
        // read again: the missing layer is still missing, and asked about again
        ModalHandler handler( [&]( QWidget * w )
        {
          if ( SkrHandleBadLayers *d = qobject_cast<SkrHandleBadLayers *>( w ) )
            QMetaObject::invokeMethod( d, "reject", Qt::QueuedConnection );
          else
            answer( w, QString(), QMessageBox::Ok );
        } );
        // Marks the project as trusted and reads it again, all within this call, so the handler
        // has to be alive around it.
        bar->trustProject();
      }
      // Now the left-out layer is loaded as well. The project still keeps "lost" as a bad layer,
      // as trust does not bring back a missing file.
      QCOMPARE( loaded(), ( QStringList { QStringLiteral( "grid" ), QStringLiteral( "image" ) } ) );
      QCOMPARE( SkrProject::instance()->badLayerIds(), withMissingLayer ? QStringList { QStringLiteral( "lost" ) } : QStringList() );
      // Takes the trust back, so that no mark is left in the user's settings for a temporary file.
      QVERIFY( SkrProjectTrust::setTrusted( project, false ) );
    }

    // An SVG marker a project not trusted names outside its folder and the SVG folders is left
    // out (drawn as a missing file) and the window offers to trust the project: trusting it
    // reads the project again, and the marker is read from where it is.
    void projectPicturesWaitForTrust()
    {
      // The second folder is a neighbour of the project's folder and not inside it. Its path
      // begins with the same characters, so comparing the paths as plain text would wrongly take
      // it for a part of the first.
      const QString dir = mDir.filePath( QStringLiteral( "trust-pictures" ) );
      const QString elsewhere = mDir.filePath( QStringLiteral( "trust-pictures-elsewhere" ) );
      QVERIFY( QDir().mkpath( dir ) && QDir().mkpath( elsewhere ) );
      const QString svg = elsewhere + QStringLiteral( "/marker.svg" );
      {
        QFile f( svg );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        f.write( "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\" fill=\"blue\"/></svg>" );
      }
      QString error;
      const QString points = dir + QStringLiteral( "/points.shp" );
      QVERIFY2( SkrTestUtils::writeVector( points, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "points" ), wkbPoint, 4326, { { QStringLiteral( "n" ), OFTInteger } },
      { QStringLiteral( "POINT(0 0)" ), QStringLiteral( "POINT(1 1)" ) }, { { 1 }, { 2 } }, &error ), qPrintable( error ) );
      // The layer is built directly and handed to the registry, since the test needs a symbol of
      // its own choice before the project is written.
      SkrVectorLayer *layer = new SkrVectorLayer( points, QStringLiteral( "points" ), QStringLiteral( "ogr" ) );
      QVERIFY( layer->isValid() );
      layer->setRendererV2( new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( svg, 8 ) ) ) );
      SkrMapLayerRegistry::instance()->addMapLayers( { layer } );
      const QString project = dir + QStringLiteral( "/pictures.skr" );
      QVERIFY( SkrProject::instance()->write( QFileInfo( project ) ) );
      // Project and registry are emptied after writing, so that the layer examined later can only
      // come from reading the file.
      SkrProject::instance()->clear();
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      // Makes sure the project starts without trust, whatever writing it may have recorded.
      QVERIFY( SkrProjectTrust::setTrusted( project, false ) );

      // Walks from the single layer to its renderer, its symbol and the first symbol layer, and
      // asks the marker where it may read pictures. A broken link gives the fallback place. It
      // looks up everything anew, because trusting the project replaces the layer.
      const auto markerPlace = []
      {
        const QList<SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers().values();
        SkrVectorLayer *read = layers.size() == 1 ? qobject_cast<SkrVectorLayer *>( layers.first() ) : nullptr;
        const SkrSingleSymbolRendererV2 *renderer = read ? dynamic_cast<const SkrSingleSymbolRendererV2 *>( read->rendererV2() ) : nullptr;
        const SkrSvgMarkerSymbolLayerV2 *marker = renderer && renderer->symbol() ? dynamic_cast<const SkrSvgMarkerSymbolLayerV2 *>( renderer->symbol()->symbolLayer( 0 ) ) : nullptr;
        return marker ? marker->picturePlace() : SkrPicturePlace::resourcesOnly();
      };
      QVERIFY( mApp->addProject( project ) );
      // The marker keeps its path, but the place it may read from does not include the SVG's
      // folder.
      QVERIFY( markerPlace().isConfined() && !markerPlace().allows( svg ) );
      SkrProjectTrustBar *bar = SkrProjectTrustBar::barOf( mApp->mapCanvas() );
      QVERIFY( bar && bar->isVisible() );
      QVERIFY2( bar->text().contains( QStringLiteral( "pictures.skr" ) ) && bar->text().contains( QStringLiteral( "Pictures" ) ), qPrintable( bar->text() ) );
      bar->trustProject();
      // After the project is read again, the marker has no confinement and the path outside the
      // folder is allowed.
      QVERIFY( !markerPlace().isConfined() && markerPlace().allows( svg ) );
      // The mark for the temporary project is removed again, as in the test for layers.
      QVERIFY( SkrProjectTrust::setTrusted( project, false ) );
    }
};

// Provides main() for the test class. The class is declared in a .cpp file, so the moc output has
// to be included after it, or its signals and slots would have no definitions.
SKERRY_TEST_MAIN( TestSkerryAppCommands )
#include "testskerryappaddandsave.moc"
