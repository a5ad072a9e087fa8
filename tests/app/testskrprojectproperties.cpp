/*
 * Drives the project properties dialog through its child widgets and compares the result with what
 * the canvas's renderer, the project entries and the saved project file then hold. Project, layer
 * registry and settings are shared by the whole process, so init() resets them and builds a new
 * canvas with two layers before each test, and cleanup() takes layers and canvas away again. A
 * test usually sets widget values, applies or accepts, checks the stored state, and may open a
 * second dialog to see that the values are read back.
 */
#include "skrtestutils.h"

#include "skerry.h"
#include "skrcoordinatereferencesystem.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrprojectionselector.h"
#include "skrprojectproperties.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gdal.h>

#include <memory>

// The project properties: nothing changes before Apply; the CRS and on-the-fly switch reach
// the canvas, which draws in the new CRS, and the project file; the identify table keeps each
// layer's row together; the web-service values are checked and their lists written sorted.
class TestSkrProjectProperties : public QObject
{
    Q_OBJECT

  private:
    // Rebuilt by init() for each test. The dialogs receive it as a raw pointer, so they are locals
    // of the tests and are gone before cleanup() destroys the canvas.
    std::unique_ptr<SkrMapCanvas> mCanvas;
    // Lives as long as the test object, so tests and data rows share the directory and must use
    // distinct names in it.
    QTemporaryDir mDir;
    // Set by init() and handed to the registry. A test that empties the registry itself must not
    // use these two pointers afterwards.
    SkrVectorLayer *mFields = nullptr;
    SkrVectorLayer *mRivers = nullptr;

    // Builds a layer without any file: the URI carries geometry type and CRS, and each WKT string
    // becomes one feature without attributes. The caller must register the returned layer, as
    // nothing here keeps hold of it.
    SkrVectorLayer *memoryLayer( const QString &uri, const QString &name, const QStringList &wkts )
    {
      SkrVectorLayer *layer = new SkrVectorLayer( uri, name, QStringLiteral( "memory" ), false );
      SkrFeatureList features;
      for ( const QString &wkt : wkts )
      {
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromWkt( wkt ) );
        features << f;
      }
      // The features go straight to the provider, not through the layer, so the layer's extent is
      // recomputed afterwards; zooming to the full extent relies on it.
      layer->dataProvider()->addFeatures( features );
      layer->updateExtents();
      return layer;
    }

    // Looks a widget up by object name and type. The result is null if either does not match, and
    // callers dereference it at once, so the names must follow those in the dialog.
    template<class T> static T *w( SkrProjectProperties &d, const char *name ) { return d.findChild<T *>( QLatin1String( name ) ); }

    // Clicks the real button, so its connection is tested as well. The outcome is not returned;
    // webServiceEntries() calls the dialog's apply() directly because it needs the bool.
    static void apply( SkrProjectProperties &d )
    {
      w<QDialogButtonBox>( d, "buttonBox" )->button( QDialogButtonBox::Apply )->click();
    }

    // Turns an authority code such as EPSG:4326 into the internal id that the projection selector
    // works with.
    static long srsIdOf( const QString &authId )
    {
      SkrCoordinateReferenceSystem crs;
      crs.createFromOgcWmsCrs( authId );
      return crs.srsid();
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      GDALAllRegister();
    }

    // Qt Test runs this before every test function and again before every data row, so rows do not
    // inherit each other's changes.
    void init()
    {
      // Stored settings outlive the process, so values left by an earlier test or run are dropped
      // before the canvas and dialogs can read them.
      QSettings().clear();
      SkrProject::instance()->clear();
      mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
      mCanvas->resize( 400, 300 );
      mCanvas->show();
      // The window has to be on screen with its size settled before the zoom below, since extent
      // and scale depend on the 400 by 300 shape.
      QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
      // This polygon spans 10 to 12 degrees east and 50 to 51 degrees north;
      // crsChangeRedrawsAndRoundTrips() expects these bounds converted to metres.
      mFields = memoryLayer( "Polygon?crs=epsg:4326", "fields", { "POLYGON((10 50,12 50,12 51,10 51,10 50))" } );
      mRivers = memoryLayer( "LineString?crs=epsg:4326", "rivers", { "LINESTRING(10 50,12 51)" } );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *> { mFields, mRivers } );
      QList<SkrMapCanvasLayer> set { SkrMapCanvasLayer( mFields ), SkrMapCanvasLayer( mRivers ) };
      // The canvas keeps its own list of layers to draw, so registering them is not enough.
      mCanvas->setLayerSet( set );
      SkrCoordinateReferenceSystem wgs84;
      wgs84.createFromOgcWmsCrs( "EPSG:4326" );
      // The common starting point: WGS 84 as destination with reprojection off. Tests that expect
      // a change or no change measure against it.
      mCanvas->mapRenderer()->setDestinationCrs( wgs84 );
      mCanvas->mapRenderer()->setProjectionsEnabled( false );
      mCanvas->zoomToFullExtent();
    }

    void cleanup()
    {
      // The canvas's layer set refers to these layers, so they are removed while the canvas still
      // exists.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      mCanvas.reset();
    }

    // Opening and cancelling touches neither the renderer nor the project.
    void cancelChangesNothing()
    {
      // Unknown units have no radio button of their own in this test: the dialog shows metres
      // instead. Writing the shown value back on cancel would therefore turn unknown into metres
      // and be noticed.
      mCanvas->mapRenderer()->setMapUnits( Skerry::UnknownUnit );
      // The setup may have marked the project as changed; clearing the flag here makes the later
      // check measure the dialog alone.
      SkrProject::instance()->dirty( false );
      {
        // The inner scope destroys the dialog before the checks, so a change made on destruction
        // would be caught too.
        SkrProjectProperties d( mCanvas.get() );
        QVERIFY( w<QRadioButton>( d, "radMeters" )->isChecked() );
        w<QCheckBox>( d, "cbxProjectionEnabled" )->setChecked( true );
        w<QRadioButton>( d, "radFeet" )->setChecked( true );
        d.reject();
      }
      QCOMPARE( mCanvas->mapRenderer()->mapUnits(), Skerry::UnknownUnit );
      QVERIFY( !mCanvas->mapRenderer()->hasCrsTransformEnabled() );
      QVERIFY( !SkrProject::instance()->isDirty() );
      QVERIFY( !SkrProject::instance()->readListEntry( "Identify", "/disabledLayers" ).size() );
    }

    // A map in UTM metres beside a layer in NAD27 degrees, reprojection off, the NAD27 layer
    // current: the page shows the map's own CRS, and OK with nothing touched keeps the map's
    // CRS, units and scale (units left unknown stay so too).
    void okWithoutEditsKeepsTheMap_data()
    {
      QTest::addColumn<int>( "units" );
      QTest::newRow( "metres" ) << int( Skerry::Meters );
      // The dialog has to leave units alone that the user did not touch, or this row would come
      // back as metres.
      QTest::newRow( "units not known" ) << int( Skerry::UnknownUnit );
    }

    void okWithoutEditsKeepsTheMap()
    {
      QFETCH( int, units );
      SkrVectorLayer *utm = memoryLayer( "Polygon?crs=epsg:32618", "tracts_utm18", { "POLYGON((580000 4500000,590000 4500000,590000 4510000,580000 4500000))" } );
      SkrVectorLayer *nad27 = memoryLayer( "Polygon?crs=epsg:4267", "tracts_nad27", { "POLYGON((-74 40.6,-73.9 40.6,-73.9 40.7,-74 40.6))" } );
      // The layers from init() are replaced, so that the registry holds just the UTM and the NAD27
      // layer.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *> { utm, nad27 } );
      QList<SkrMapCanvasLayer> set { SkrMapCanvasLayer( utm ), SkrMapCanvasLayer( nad27 ) };
      mCanvas->setLayerSet( set );
      SkrMapRenderer *renderer = mCanvas->mapRenderer();
      SkrCoordinateReferenceSystem utmCrs;
      utmCrs.createFromOgcWmsCrs( "EPSG:32618" );
      renderer->setDestinationCrs( utmCrs );
      renderer->setProjectionsEnabled( false );
      // Units follow the CRS, so that the row's value is the one in force when the dialog opens.
      renderer->setMapUnits( static_cast<Skerry::UnitType>( units ) );
      mCanvas->setExtent( SkrRectangle( 580000, 4500000, 590000, 4510000 ) );
      mCanvas->setCurrentLayer( nad27 );
      // Extent and scale are read back from the canvas, because a 10 km square does not have the
      // shape of a 400 by 300 view and the canvas may widen it.
      const SkrRectangle extent = mCanvas->extent();
      const double scale = mCanvas->scale();
      // Created after the setup, so a count of zero means the dialog set no other CRS, not even
      // for a moment. Comparing the final authid alone would miss a change that was undone.
      QSignalSpy crsChanges( renderer, &SkrMapRenderer::destinationSrsChanged );

      SkrProjectProperties d( mCanvas.get() );
      // The current layer is in NAD27, so a selector that followed the current layer would fail
      // here.
      QCOMPARE( w<SkrProjectionSelector>( d, "projectionSelector" )->selectedCrsId(), utmCrs.srsid() );
      QVERIFY( !w<QCheckBox>( d, "cbxProjectionEnabled" )->isChecked() );
      d.accept();
      QCOMPARE( d.result(), int( QDialog::Accepted ) );
      QCOMPARE( renderer->destinationCrs().authid(), QStringLiteral( "EPSG:32618" ) );
      QCOMPARE( crsChanges.count(), 0 );
      QVERIFY( !renderer->hasCrsTransformEnabled() );
      QCOMPARE( int( renderer->mapUnits() ), units );
      QCOMPARE( mCanvas->extent().toString(), extent.toString() );
      QCOMPARE( mCanvas->scale(), scale );
    }

    void crsChangeRedrawsAndRoundTrips()
    {
      const long mercator = srsIdOf( "EPSG:3857" );
      // If the lookup failed, the later comparisons of selected ids would prove nothing.
      QVERIFY( mercator > 0 );
      SkrProjectProperties d( mCanvas.get() );
      // The dialog requests a redraw through this signal and the test connects it to the canvas.
      // One Apply must emit it exactly once, however many values changed.
      QSignalSpy refreshes( &d, &SkrProjectProperties::refresh );
      connect( &d, &SkrProjectProperties::refresh, mCanvas.get(), &SkrMapCanvas::refresh );

      SkrProjectionSelector *selector = w<SkrProjectionSelector>( d, "projectionSelector" );
      // With reprojection off the selector is locked but still shows the map's CRS; ticking the
      // box unlocks it and locks the units group instead.
      QVERIFY( !selector->isEnabled() );
      QCOMPARE( selector->selectedCrsId(), srsIdOf( "EPSG:4326" ) );
      w<QCheckBox>( d, "cbxProjectionEnabled" )->setChecked( true );
      QVERIFY( selector->isEnabled() );
      // Disabling the group stops the user, not setChecked(), so the test can still leave feet
      // ticked below and prove that the choice is ignored.
      QVERIFY( !w<QGroupBox>( d, "btnGrpMapUnits" )->isEnabled() );
      selector->setSelectedCrsId( mercator );
      QCOMPARE( selector->selectedCrsId(), mercator );
      // feet ticked, but an on-the-fly CRS brings its own units
      w<QRadioButton>( d, "radFeet" )->setChecked( true );
      w<QLineEdit>( d, "titleEdit" )->setText( "Mercator view" );

      // Created before Apply, so a rendering that finishes early is already counted.
      QSignalSpy rendered( mCanvas.get(), &SkrMapCanvas::mapCanvasRefreshed );
      apply( d );
      QCOMPARE( refreshes.count(), 1 );
      const SkrMapRenderer *renderer = mCanvas->mapRenderer();
      QVERIFY( renderer->hasCrsTransformEnabled() );
      QCOMPARE( renderer->destinationCrs().authid(), QStringLiteral( "EPSG:3857" ) );
      QCOMPARE( renderer->mapUnits(), Skerry::Meters );
      QCOMPARE( SkrProject::instance()->title(), QStringLiteral( "Mercator view" ) );
      // Only the projection part is compared, as the rest of a PROJ string can differ between
      // library versions.
      QVERIFY( SkrProject::instance()->readEntry( "SpatialRefSys", "/ProjectCRSProj4String" ).contains( "+proj=merc" ) );

      // the canvas draws in metres of the new CRS
      mCanvas->updateFullExtent();
      mCanvas->zoomToFullExtent();
      // wait() returns true only for a new emission. The count is tested first, or a rendering
      // that had already finished would end in a timeout.
      QVERIFY( rendered.count() > 0 || rendered.wait( 10000 ) );
      const SkrRectangle extent = mCanvas->extent();
      // In EPSG:3857, 10 degrees east is about 1113195 m and 12 degrees about 1335833 m. The view
      // must enclose both, with 1 m of tolerance. An extent left in degrees would pass the first
      // half, as 10 is below 1113196, and fail the second.
      QVERIFY2( extent.xMinimum() < 1113195 + 1 && extent.xMaximum() > 1335833 - 1,
                qPrintable( QStringLiteral( "%1 %2" ).arg( extent.xMinimum() ).arg( extent.xMaximum() ) ) );
      // 50 degrees north lies at roughly 6446000 m in this CRS, so the lower edge of the view
      // stays well above this limit.
      QVERIFY( extent.yMinimum() > 6000000 );

      // the project file keeps CRS and switch
      const QString file = mDir.filePath( "mercator.skr" );
      QVERIFY2( SkrProject::instance()->write( QFileInfo( file ) ), qPrintable( SkrProject::instance()->error() ) );
      SkrCoordinateReferenceSystem wgs84;
      wgs84.createFromOgcWmsCrs( "EPSG:4326" );
      // CRS, switch and layers are put back to other values first, so the checks after reading can
      // succeed only if the file supplied them.
      mCanvas->mapRenderer()->setDestinationCrs( wgs84 );
      mCanvas->mapRenderer()->setProjectionsEnabled( false );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      // The canvas is not passed to read(), so the checks below also cover the canvas taking up
      // its settings when a project is read.
      QVERIFY( SkrProject::instance()->read( QFileInfo( file ) ) );
      QVERIFY( mCanvas->mapRenderer()->hasCrsTransformEnabled() );
      QCOMPARE( mCanvas->mapRenderer()->destinationCrs().authid(), QStringLiteral( "EPSG:3857" ) );
      QCOMPARE( SkrProject::instance()->title(), QStringLiteral( "Mercator view" ) );

      // switching on-the-fly off shows the layers' CRS and on again the project's
      SkrProjectProperties again( mCanvas.get() );
      SkrProjectionSelector *againSelector = w<SkrProjectionSelector>( again, "projectionSelector" );
      QCOMPARE( againSelector->selectedCrsId(), mercator );
      w<QCheckBox>( again, "cbxProjectionEnabled" )->setChecked( false );
      w<QCheckBox>( again, "cbxProjectionEnabled" )->setChecked( true );
      QCOMPARE( againSelector->selectedCrsId(), mercator );
    }

    void precisionPathsAndColours()
    {
      {
        SkrProjectProperties d( mCanvas.get() );
        QSignalSpy precision( &d, &SkrProjectProperties::displayPrecisionChanged );
        // a new project writes relative paths: the dialog shows it, and the choice switches it
        QCOMPARE( w<QComboBox>( d, "cbxAbsolutePath" )->currentText(), QStringLiteral( "relative" ) );
        // Index 0 is the absolute choice, as the /Absolute entry read further down confirms.
        w<QComboBox>( d, "cbxAbsolutePath" )->setCurrentIndex( 0 );
        w<QRadioButton>( d, "radManual" )->setChecked( true );
        w<QSpinBox>( d, "spinBoxDP" )->setValue( 5 );
        // Both colours get an alpha below 255, but they are treated differently: the selection
        // colour keeps its 128 in an entry of its own, while the canvas colour comes back opaque.
        w<SkrColorButton>( d, "pbnSelectionColor" )->setColor( QColor( 1, 2, 3, 128 ) );
        w<SkrColorButton>( d, "pbnCanvasColor" )->setColor( QColor( 4, 5, 6, 7 ) );
        d.accept();
        // Mode and number of decimal places both changed, yet the signal is sent once.
        QCOMPARE( precision.count(), 1 );
        QCOMPARE( d.result(), int( QDialog::Accepted ) );
      }
      SkrProject *p = SkrProject::instance();
      // The default passed here and in the next check is the opposite of the expected value, so a
      // missing entry fails instead of passing by chance.
      QCOMPARE( p->readBoolEntry( "Paths", "/Absolute", false ), true );
      QCOMPARE( p->readBoolEntry( "PositionPrecision", "/Automatic", true ), false );
      QCOMPARE( p->readNumEntry( "PositionPrecision", "/DecimalPlaces" ), 5 );
      QCOMPARE( p->readNumEntry( "Gui", "/SelectionColorAlphaPart" ), 128 );
      SkrProjectProperties again( mCanvas.get() );
      QCOMPARE( w<SkrColorButton>( again, "pbnSelectionColor" )->color(), QColor( 1, 2, 3, 128 ) );
      QCOMPARE( w<SkrColorButton>( again, "pbnCanvasColor" )->color(), QColor( 4, 5, 6 ) );
      QCOMPARE( w<QComboBox>( again, "cbxAbsolutePath" )->currentIndex(), 0 );
    }

    void pathModeKeptByOk_data()
    {
      QTest::addColumn<QString>( "entry" ); // "missing", "true" or "false"
      QTest::addColumn<QString>( "shown" );
      QTest::addColumn<bool>( "relativeInFile" );
      // A project without the entry must behave like one that stores false.
      QTest::newRow( "no entry (relative)" ) << "missing" << "relative" << true;
      QTest::newRow( "relative" ) << "false" << "relative" << true;
      QTest::newRow( "absolute" ) << "true" << "absolute" << false;
    }

    // The dialog shows the mode in which the project writes its layer paths, and OK after
    // changing only the title keeps it: the saved file names the data as before.
    void pathModeKeptByOk()
    {
      QFETCH( QString, entry );
      QFETCH( QString, shown );
      QFETCH( bool, relativeInFile );
      // The entry value is also the directory name, giving paths-missing, paths-false and
      // paths-true, so the rows do not overwrite each other's files.
      const QString dir = mDir.filePath( QStringLiteral( "paths-%1" ).arg( entry ) );
      QVERIFY( QDir().mkpath( dir ) );
      // The shapefile is copied next to the project file, which makes its relative path simply
      // ./lux.shp; the returned path is what the absolute row expects.
      const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), dir );
      SkrVectorLayer *lux = new SkrVectorLayer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
      QVERIFY( lux->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *> { lux } );
      SkrProject *p = SkrProject::instance();
      // init() has cleared the project, so skipping the write leaves the entry truly absent.
      if ( entry != QLatin1String( "missing" ) )
        p->writeEntry( "Paths", "/Absolute", entry == QLatin1String( "true" ) );
      const QString file = dir + QStringLiteral( "/project.skr" );
      // Saving first gives the project a file name before the dialog opens; relative paths are
      // worked out from its directory.
      QVERIFY2( p->write( QFileInfo( file ) ), qPrintable( p->error() ) );
      {
        SkrProjectProperties d( mCanvas.get() );
        QCOMPARE( w<QComboBox>( d, "cbxAbsolutePath" )->currentText(), shown );
        w<QLineEdit>( d, "titleEdit" )->setText( QStringLiteral( "Renamed" ) );
        d.accept();
      }
      QCOMPARE( p->writesAbsolutePaths(), !relativeInFile );
      QVERIFY2( p->write( QFileInfo( file ) ), qPrintable( p->error() ) );
      QFile saved( file );
      QVERIFY( saved.open( QIODevice::ReadOnly ) );
      const QString xml = QString::fromUtf8( saved.readAll() );
      // The whole element is matched, so an absolute path that merely ends in lux.shp does not
      // pass for the relative form.
      QVERIFY2( xml.contains( relativeInFile ? QStringLiteral( "<datasource>./lux.shp</datasource>" )
                              : QStringLiteral( "<datasource>%1</datasource>" ).arg( shp ) ), qPrintable( xml ) );
    }

    // Each row keeps its layer's name, type and box, whatever the table's sorting does.
    void identifiableLayers()
    {
      {
        SkrProjectProperties d( mCanvas.get() );
        QTableWidget *table = w<QTableWidget>( d, "twIdentifyLayers" );
        // A sorted QTableWidget can move a row as soon as an item is set in it. Filling the cells
        // with sorting on could thus spread one layer over several rows, which the loop below
        // would show.
        QVERIFY( table->isSortingEnabled() );
        QCOMPARE( table->rowCount(), 2 );
        for ( int row = 0; row < table->rowCount(); ++row )
        {
          // Tested first because the following lines dereference these cells.
          QVERIFY( table->item( row, 0 ) && table->item( row, 1 ) && table->cellWidget( row, 2 ) );
          QCOMPARE( table->item( row, 1 )->text(), QStringLiteral( "Vector" ) );
          QVERIFY( qobject_cast<QCheckBox *>( table->cellWidget( row, 2 ) )->isChecked() );
          // The row is found by its text, since sorting decides its position.
          if ( table->item( row, 0 )->text() == "rivers" )
          {
            // The name item carries the layer id as user data; names need not be unique, and the
            // id is what the project stores.
            QCOMPARE( table->item( row, 0 )->data( Qt::UserRole ).toString(), mRivers->id() );
            qobject_cast<QCheckBox *>( table->cellWidget( row, 2 ) )->setChecked( false );
          }
        }
        apply( d );
      }
      // The entry lists the layers that are switched off, so unticking one of two boxes gives a
      // list of one id.
      QCOMPARE( SkrProject::instance()->readListEntry( "Identify", "/disabledLayers" ), QStringList { mRivers->id() } );
      SkrProjectProperties again( mCanvas.get() );
      QTableWidget *table = w<QTableWidget>( again, "twIdentifyLayers" );
      for ( int row = 0; row < table->rowCount(); ++row )
        QCOMPARE( qobject_cast<QCheckBox *>( table->cellWidget( row, 2 ) )->isChecked(), table->item( row, 0 )->text() != "rivers" );
    }

    void webServiceEntries()
    {
      SkrProject *p = SkrProject::instance();
      // Seeds the entry with bare numbers. The dialog shows them with the EPSG: prefix, and a
      // successful apply stores them under WMSCrsList and removes this entry.
      p->writeEntry( "WMSEpsgList", "/", QStringList { "4326", "3857" } );
      // An extent needs four values. With three the dialog leaves the group unchecked and the
      // fields empty instead of filling in part of them.
      p->writeEntry( "WMSExtent", "/", QStringList { "1", "2", "3" } );
      p->writeEntry( "WFSLayers", "/", QStringList { mRivers->id() } );
      {
        SkrProjectProperties d( mCanvas.get() );
        QVERIFY( w<QGroupBox>( d, "grpWMSList" )->isChecked() );
        QListWidget *list = w<QListWidget>( d, "mWMSList" );
        QCOMPARE( list->count(), 2 );
        QCOMPARE( list->item( 0 )->text(), QStringLiteral( "EPSG:4326" ) );
        QVERIFY( !w<QGroupBox>( d, "grpWMSExt" )->isChecked() );
        QVERIFY( w<QLineEdit>( d, "mWMSExtMinX" )->text().isEmpty() );
        QTableWidget *wfs = w<QTableWidget>( d, "twWFSLayers" );
        QCOMPARE( wfs->rowCount(), 2 );

        // an extent whose minimum is not below its maximum is refused, nothing written
        w<QGroupBox>( d, "grpWMSExt" )->setChecked( true );
        // Both X values are 5, so equality alone is enough to refuse; Y runs from 1 to 2 and is
        // valid, which leaves X as the cause.
        w<QLineEdit>( d, "mWMSExtMinX" )->setText( "5" );
        w<QLineEdit>( d, "mWMSExtMinY" )->setText( "1" );
        w<QLineEdit>( d, "mWMSExtMaxX" )->setText( "5" );
        w<QLineEdit>( d, "mWMSExtMaxY" )->setText( "2" );
        {
          // apply() reports the problem in a modal box that would block the test, so the closer
          // must exist before the call. Its own scope gives each refusal a separate count, and
          // exactly one box is expected.
          SkrModalCloser closer;
          QVERIFY( !d.apply() );
          QCOMPARE( closer.count(), 1 );
        }
        // The CRS list was valid by itself, so finding it unwritten shows that the checks come
        // before the first write.
        QVERIFY( p->readListEntry( "WMSCrsList", "/" ).isEmpty() );
        w<QLineEdit>( d, "mWMSExtMaxX" )->setText( "6.5" );

        // a size below one pixel is refused
        w<QLineEdit>( d, "mMaxWidthLineEdit" )->setText( "0" );
        {
          SkrModalCloser closer;
          QVERIFY( !d.apply() );
          QCOMPARE( closer.count(), 1 );
        }
        w<QLineEdit>( d, "mMaxWidthLineEdit" )->setText( "2048" );
        // Added last but expected first below: the order is by text, where EPSG:25832 precedes
        // EPSG:3857 although the number is larger.
        list->addItem( "EPSG:25832" );
        QVERIFY( d.apply() );
      }
      QCOMPARE( p->readListEntry( "WMSCrsList", "/" ), QStringList( { "EPSG:25832", "EPSG:3857", "EPSG:4326" } ) );
      // Starts as true so that the call has to set it to false; an empty list alone could not tell
      // a removed entry from an empty one.
      bool exists = true;
      p->readListEntry( "WMSEpsgList", "/", &exists );
      QVERIFY( !exists );
      // The stored order is minimum X, minimum Y, maximum X, maximum Y, and the fraction in 6.5
      // survives.
      QCOMPARE( p->readListEntry( "WMSExtent", "/" ), QStringList( { "5", "1", "6.5", "2" } ) );
      QCOMPARE( p->readNumEntry( "WMSMaxWidth", "/", -1 ), 2048 );
      // The height field was left blank, and a blank size means no entry rather than zero.
      p->readNumEntry( "WMSMaxHeight", "/", -1, &exists );
      QVERIFY( !exists );
      QCOMPARE( p->readListEntry( "WFSLayers", "/" ), QStringList { mRivers->id() } );

      // a checked restriction without entries is switched off and removed
      SkrProjectProperties d( mCanvas.get() );
      w<QListWidget>( d, "mWMSList" )->clear();
      w<QLineEdit>( d, "mMaxWidthLineEdit" )->clear();
      SkrModalCloser closer;
      // Unlike the refusals above, an empty restriction gives a notice and apply() still succeeds.
      QVERIFY( d.apply() );
      QCOMPARE( closer.count(), 1 );
      QCOMPARE( closer.texts().first(), QStringLiteral( "No coordinate systems selected. Disabling restriction." ) );
      QVERIFY( !w<QGroupBox>( d, "grpWMSList" )->isChecked() );
      p->readListEntry( "WMSCrsList", "/", &exists );
      QVERIFY( !exists );
      p->readNumEntry( "WMSMaxWidth", "/", -1, &exists );
      QVERIFY( !exists );

      // "Used" lists the layers' CRSs once each (and the project's with on-the-fly on)
      w<QGroupBox>( d, "grpWMSList" )->setChecked( true );
      w<QPushButton>( d, "pbnWMSSetUsedSRS" )->click();
      QListWidget *list = w<QListWidget>( d, "mWMSList" );
      // Both layers use EPSG:4326, so two layers give one line.
      QCOMPARE( list->count(), 1 );
      QCOMPARE( list->item( 0 )->text(), QStringLiteral( "EPSG:4326" ) );
    }
};

// The class with Q_OBJECT is declared in this source file, so the generated moc code has to be
// included after it; without that the test's meta-object is undefined at link time.
SKERRY_TEST_MAIN( TestSkrProjectProperties )
#include "testskrprojectproperties.moc"
