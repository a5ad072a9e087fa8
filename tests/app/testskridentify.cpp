/*
 * Clicks on an offscreen map canvas and checks what identifying a place leads to: the rows of the
 * results window, the feature form, the highlights and the Python statements of actions. Before
 * each test init() builds a new canvas and four layers that overlap at one known pixel, so a click
 * there has a predictable set of hits. Each test then sets options, puts a tool on the canvas,
 * sends a mouse click to the viewport and reads the result tree or the canvas scene. cleanup()
 * takes things apart in a fixed order: forms first, then the canvas, then the layers and the
 * project.
 */
#include "skrtestutils.h"

#include "skrattributeaction.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrfeatureaction.h"
#include "skrgeometry.h"
#include "skrhighlight.h"
#include "skridentifyresults.h"
#include "skrmapcanvas.h"
#include "skrmapcanvaslayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolfeatureaction.h"
#include "skrmaptoolidentify.h"
#include "skrmaptopixel.h"
#include "skrproject.h"
#include "skrpythonrunner.h"
#include "skrrasterlayer.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QGraphicsScene>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>
#include <QTreeWidget>
#include <QUndoStack>

#include <gdal.h>

#include <memory>

//! A Python runner that keeps the statements instead of running them.
class KeepingRunner : public SkrPythonRunner
{
  public:
    // Static, so that tests can read the statements without keeping a pointer to the runner they
    // installed. The list therefore outlives each runner, and init() has to empty it.
    static QStringList sCommands;
  protected:
    // Reports success without running anything, so a test compares the exact text an action
    // expands to. The second argument is ignored.
    bool runCommand( QString command, QString ) override
    {
      sCommands << command;
      return true;
    }
};
QStringList KeepingRunner::sCommands;

// The identify tool and its results window, the feature-action tool, the feature action
// and feature highlights, on an offscreen canvas with memory, shapefile and raster layers.
class TestSkrIdentify : public QObject
{
    Q_OBJECT

  private:
    // Held by a smart pointer so that cleanup() can destroy the canvas at a chosen moment, before
    // the layers it shows are removed from the registry.
    std::unique_ptr<SkrMapCanvas> mCanvas;
    // Lives as long as the test object: the shapefile copy and grid.tif are put into the same
    // folder again for each test.
    QTemporaryDir mDir;
    // The four layer pointers are set anew by init() and handed to the layer registry there.
    // cleanup() empties the registry, so they hold good within one test only.
    SkrVectorLayer *mTowns = nullptr;
    SkrVectorLayer *mRoads = nullptr;
    SkrVectorLayer *mCounties = nullptr;
    SkrRasterLayer *mGrid = nullptr;

    //! The clicked pixel: the map point -79.5 35.625 (0.0075 degrees a pixel).
    const QPoint mClick = QPoint( 200, 150 );

    // The canvas is a graphics view, which receives mouse events through its viewport; clicks sent
    // to the canvas widget itself would not take that path.
    QWidget *view() { return mCanvas->viewport(); }

    // Builds a layer from WKT texts and one list of values per feature. The values go in by
    // position, so their order must be that of the fields in the uri. A feature with no list of
    // its own gets no attributes, since value( i ) gives an empty list past the end.
    SkrVectorLayer *memoryLayer( const QString &uri, const QString &name, const QStringList &wkts, const QList<QVariantList> &values )
    {
      SkrVectorLayer *layer = new SkrVectorLayer( uri, name, QStringLiteral( "memory" ), false );
      SkrFeatureList features;
      for ( int i = 0; i < wkts.size(); ++i )
      {
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromWkt( wkts.at( i ) ) );
        for ( int j = 0; j < values.value( i ).size(); ++j )
          f.addAttribute( j, values.at( i ).at( j ) );
        features << f;
      }
      // Written straight to the provider, so the layer needs no edit session and its undo stack
      // gets no entry. The extent is then worked out again to take in the new features.
      layer->dataProvider()->addFeatures( features );
      layer->updateExtents();
      return layer;
    }

    //! The layer names of the result rows, in row order.
    QStringList layerRows( SkrIdentifyResults *results )
    {
      QStringList names;
      QTreeWidget *tree = results->resultsTree();
      for ( int i = 0; i < tree->topLevelItemCount(); ++i )
        names << tree->topLevelItem( i )->text( 1 );
      return names;
    }

    //! The child of \a parent whose column \a column reads \a text.
    static QTreeWidgetItem *child( QTreeWidgetItem *parent, const QString &text, int column = 0 )
    {
      // A null parent ends the loop at once and gives null, so lookups can be nested: a missing
      // outer row makes the inner lookup null too. With equal texts the first child wins.
      for ( int i = 0; parent && i < parent->childCount(); ++i )
        if ( parent->child( i )->text( column ) == text )
          return parent->child( i );
      return nullptr;
    }

    //! The texts of the children of \a parent as "column 0=column 1".
    static QStringList rows( QTreeWidgetItem *parent )
    {
      // The order is that of the tree. Tests that do not depend on it sort the list or look for
      // single entries. A null parent gives an empty list.
      QStringList texts;
      for ( int i = 0; parent && i < parent->childCount(); ++i )
        texts << parent->child( i )->text( 0 ) + QLatin1Char( '=' ) + parent->child( i )->text( 1 );
      return texts;
    }

    //! The feature form shown without blocking, if any.
    static QDialog *visibleForm()
    {
      // The form is a window of its own, not a child of the results window, so it is looked for
      // among the application's top-level widgets and recognised by its object name. Hidden forms
      // waiting for deletion are passed over.
      for ( QWidget *w : QApplication::topLevelWidgets() )
      {
        QDialog *form = qobject_cast<QDialog *>( w );
        if ( form && form->isVisible() && form->objectName() == QLatin1String( "SkrAttributeDialogBase" ) )
          return form;
      }
      return nullptr;
    }

    //! The texts of the form's line editors, in field order.
    static QStringList formValues( QDialog *form )
    {
      // Only line editors are read, so a field shown with another kind of editor would be missing
      // from the list and shift the values after it.
      QStringList texts;
      for ( QLineEdit *editor : form->findChildren<QLineEdit *>() )
        texts << editor->text();
      return texts;
    }

    //! The highlights on the canvas.
    int highlightsOnCanvas() const
    {
      // Counts what is really in the scene, whoever holds it. This can differ from the results
      // window's own list: a highlight taken over by a form is still counted here. The cast sorts
      // out the scene's other items.
      int count = 0;
      for ( QGraphicsItem *item : mCanvas->scene()->items() )
        count += dynamic_cast<SkrHighlight *>( item ) ? 1 : 0;
      return count;
    }

    // The first layer in the list is the top one. The rows of modes_data() and the top-level
    // indexes in resultRows() rely on this order.
    void setLayers( const QList<SkrMapLayer *> &layers )
    {
      QList<SkrMapCanvasLayer> set;
      for ( SkrMapLayer *layer : layers )
        set << SkrMapCanvasLayer( layer );
      mCanvas->setLayerSet( set );
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      // GDAL knows a file format only once its driver is registered, and init() writes and opens a
      // GeoTIFF for each test.
      GDALAllRegister();
    }

    // Runs before each test. Settings and kept statements are cleared first, since both would
    // otherwise carry over from the test before: an identify mode left at 2, for example, would
    // change what a click finds.
    void init()
    {
      QSettings().clear();
      KeepingRunner::sCommands.clear();
      mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
      mCanvas->resize( 400, 300 );
      mCanvas->show();
      QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );

      // Middle lies exactly under mClick. Near is 0.01 degrees east and 0.005 south of it, about
      // 1.3 and 0.7 pixels, so one click finds both. Far is more than a degree away and can be hit
      // alone. The fields have the indexes 0 (name), 1 (kind) and 2 (secret), which tests use
      // directly.
      mTowns = memoryLayer( QStringLiteral( "Point?crs=epsg:4267&field=name:string(20)&field=kind:integer&field=secret:string(10)" ),
                            QStringLiteral( "towns" ),
                            { QStringLiteral( "POINT(-79.5 35.625)" ), QStringLiteral( "POINT(-79.49 35.62)" ), QStringLiteral( "POINT(-78.2 36.5)" ) },
                            { { "Middle", 1, "x" }, { "Near", 2, "y" }, { "Far", 1, "z" } } );
      mTowns->setDisplayField( QStringLiteral( "name" ) );
      // Both roads run one degree from west to east, the first through the clicked point and the
      // second 0.005 degrees south of it, less than a pixel. One is a single line and the other a
      // multi-line, as their derived rows differ.
      mRoads = memoryLayer( QStringLiteral( "LineString?crs=epsg:4267&field=ref:string(10)" ), QStringLiteral( "roads" ),
                            { QStringLiteral( "LINESTRING(-80 35.625, -79 35.625)" ), QStringLiteral( "MULTILINESTRING((-80 35.62, -79 35.62))" ) },
                            { { "I-40" }, { "US-64" } } );
      // A copy in the temporary folder is opened, so nothing a test does to the layer can reach
      // the shared test data.
      mCounties = new SkrVectorLayer( SkrTestUtils::copyTestData( QStringLiteral( "nc.shp" ), mDir.path() ), QStringLiteral( "counties" ),
                                      QStringLiteral( "ogr" ), false );
      QVERIFY( mCounties->isValid() );

      const QString rasterPath = mDir.filePath( QStringLiteral( "grid.tif" ) );
      // The top left corner is at -80.5 36.5 and a pixel is 0.05 degrees wide and high, so 30 by
      // 30 pixels reach to -79 35. The negative last number makes the rows run southwards.
      const double geoTransform[6] = { -80.5, 0.05, 0, 36.5, 0, -0.05 };
      // The largest value is 200 + 49 = 249, which still fits a byte. The two bands differ by 100,
      // so a mixed-up band shows in the result.
      QVERIFY( SkrTestUtils::writeRaster( rasterPath, 30, 30, 2, GDT_Byte,
                                          []( int band, int x, int y ) { return band * 100 + ( x + y ) % 50; }, geoTransform, 4267 ) );
      mGrid = new SkrRasterLayer( rasterPath, QStringLiteral( "grid" ), false );
      QVERIFY( mGrid->isValid() );

      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << mTowns << mRoads << mCounties << mGrid );
      setLayers( { mTowns, mRoads, mCounties, mGrid } );
      mCanvas->mapRenderer()->setDestinationCrs( mCounties->crs() );
      // Three degrees over 400 pixels and 2.25 over 300 both give 0.0075 degrees a pixel, so the
      // extent has the shape of the canvas. Pixel (200, 150) is then -81 + 1.5 = -79.5 and 36.75 -
      // 1.125 = 35.625. A change to the canvas size or to this extent moves the point under
      // mClick.
      mCanvas->setExtent( SkrRectangle( -81, 34.5, -78, 36.75 ) );
      // a click while the canvas draws is ignored
      mCanvas->waitWhileRendering();
    }

    // Runs after each test, also after a failed one. By then the map tool, a local of the test, is
    // already destroyed, so it goes before the canvas it was made for.
    void cleanup()
    {
      // A closed form is no longer visible, so each turn finds the next one until none is left.
      while ( QDialog *form = visibleForm() )
        form->close();
      // a closed form goes in two turns (its window, then the form with its highlight), before the canvas
      for ( int i = 0; i < 3; ++i )
        QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
      // The canvas goes before its layers, so that it never has to show or draw a layer that is
      // being removed.
      mCanvas.reset();
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      // Drops the project entries too, such as the list of disabled layers written by modes(),
      // which would otherwise hide layers from the next test.
      SkrProject::instance()->clear();
      SkrPythonRunner::setInstance( nullptr );
    }

    // Each row clicks the same pixel, where all four layers have something to find, so the
    // expected layers depend on the mode and the disabled list alone.
    void modes_data()
    {
      QTest::addColumn<int>( "mode" );
      QTest::addColumn<QString>( "current" );
      QTest::addColumn<QStringList>( "disabled" );
      QTest::addColumn<QStringList>( "layers" );

      QTest::newRow( "current layer" ) << 0 << "counties" << QStringList() << QStringList { "counties" };
      QTest::newRow( "current raster" ) << 0 << "grid" << QStringList() << QStringList { "grid" };
      QTest::newRow( "top down, stop at first" ) << 1 << "counties" << QStringList() << QStringList { "towns" };
      QTest::newRow( "top down" ) << 2 << "counties" << QStringList() << QStringList { "towns", "roads", "counties", "grid" };
      // No layer has an empty name, so this row sets no current layer: a mode that goes through
      // the layers does not need one.
      QTest::newRow( "any other mode is top down" ) << 5 << "" << QStringList() << QStringList { "towns", "roads", "counties", "grid" };
      QTest::newRow( "first enabled layer" ) << 1 << "counties" << QStringList { "towns" } << QStringList { "roads" };
      // The current layer is itself disabled here, and is left out like the other one.
      QTest::newRow( "disabled layers" ) << 2 << "counties" << QStringList { "towns", "counties" } << QStringList { "roads", "grid" };
    }

    void modes()
    {
      QFETCH( int, mode );
      QFETCH( QString, current );
      QFETCH( QStringList, disabled );
      QFETCH( QStringList, layers );

      QSettings().setValue( QStringLiteral( "/Map/identifyMode" ), mode );
      QStringList disabledIds;
      for ( SkrMapLayer *layer : mCanvas->layers() )
      {
        // Two separate tests, not an either-or: a layer can be both the current one and disabled.
        if ( layer->name() == current )
          mCanvas->setCurrentLayer( layer );
        if ( disabled.contains( layer->name() ) )
          disabledIds << layer->id();
      }
      // The project keeps layer ids in this list, not names, so the names of the data row are
      // turned into ids first.
      SkrProject::instance()->writeEntry( QStringLiteral( "Identify" ), QStringLiteral( "/disabledLayers" ), disabledIds );

      SkrMapToolIdentify tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      SkrIdentifyResults *results = tool.resultsWindow();
      QVERIFY( results->isVisible() );
      QCOMPARE( layerRows( results ), layers );
      // rows are numbered in the order the layers were found
      for ( int i = 0; i < results->resultsTree()->topLevelItemCount(); ++i )
        QCOMPARE( results->resultsTree()->topLevelItem( i )->text( 0 ), QString::number( i ) );
      // Taken off the canvas while the tool still exists, as it goes out of scope right after.
      mCanvas->unsetMapTool( &tool );
    }

    // Checks one click on all four layers row by row. Top-level items are layers, their children
    // the features found, and below those come the fields and the "(Derived)" group.
    void resultRows()
    {
      QSettings().setValue( QStringLiteral( "/Map/identifyMode" ), 2 );
      // a value map and a hidden field
      mTowns->setEditType( 1, SkrVectorLayer::ValueMap );
      // The key is the text shown and the value is what the field stores. Middle has kind 1 and
      // reads "Big city"; Near has kind 2, which the map lacks, and so shows the bare value in
      // brackets.
      mTowns->valueMap( 1 ).insert( QStringLiteral( "Big city" ), QStringLiteral( "1" ) );
      mTowns->setEditType( 2, SkrVectorLayer::Hidden );

      SkrMapToolIdentify tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      QTreeWidget *tree = tool.resultsWindow()->resultsTree();
      // Taken from the canvas's own transform instead of being written out, so the text has the
      // same rounding and format as the coordinate in the rows.
      const QString clicked = mCanvas->getCoordinateTransform()->toMapCoordinates( mClick ).toString();

      // two towns in the search radius, shown by their display field; no row of the hidden field
      QTreeWidgetItem *towns = tree->topLevelItem( 0 );
      QCOMPARE( towns->childCount(), 2 );
      QTreeWidgetItem *middle = child( towns, QStringLiteral( "Middle" ), 1 );
      QVERIFY( middle );
      QCOMPARE( middle->text( 0 ), QStringLiteral( "name" ) );
      QCOMPARE( child( middle, QStringLiteral( "kind" ) )->text( 1 ), QStringLiteral( "Big city" ) );
      QCOMPARE( child( child( towns, QStringLiteral( "Near" ), 1 ), QStringLiteral( "kind" ) )->text( 1 ), QStringLiteral( "(2)" ) );
      QVERIFY( !child( middle, QStringLiteral( "secret" ) ) );
      QStringList derived = rows( child( middle, QStringLiteral( "(Derived)" ) ) );
      derived.sort();
      // The id is read from the feature's row, where it is kept under Qt::UserRole, because the
      // provider chooses it. Both lists are sorted, so the order of the derived rows is left open.
      QStringList expectedDerived { "(clicked coordinate)=" + clicked, "X=-79.5", "Y=35.625",
                                    "feature id=" + middle->data( 0, Qt::UserRole ).toString() };
      expectedDerived.sort();
      QCOMPARE( derived, expectedDerived );

      // a line string gets its ends, a multi-line only its length
      QTreeWidgetItem *roads = tree->topLevelItem( 1 );
      QCOMPARE( roads->childCount(), 2 );
      for ( int i = 0; i < 2; ++i )
      {
        QTreeWidgetItem *road = roads->child( i );
        derived = rows( child( road, QStringLiteral( "(Derived)" ) ) );
        // From -80 to -79 at one latitude is one degree for either road.
        QVERIFY2( derived.contains( QStringLiteral( "Length=1.000 degree" ) ), qPrintable( derived.join( ';' ) ) );
        // The road is told by its ref value, so the test does not depend on the order in which the
        // two are found.
        if ( child( road, QStringLiteral( "ref" ) )->text( 1 ) == QLatin1String( "I-40" ) )
        {
          for ( const char *end : { "firstX=-80", "firstY=35.625", "lastX=-79", "lastY=35.625" } )
            QVERIFY2( derived.contains( QLatin1String( end ) ), end );
        }
        else
        {
          QVERIFY( derived.filter( QStringLiteral( "first" ) ).isEmpty() );
        }
      }

      // polygons get their area, rasters a value per band
      QTreeWidgetItem *county = tree->topLevelItem( 2 )->child( 0 );
      // Only the form of the text is checked, as the area comes from the shapefile. Exactly one
      // such row has to be there.
      QVERIFY( rows( child( county, QStringLiteral( "(Derived)" ) ) ).filter( QRegularExpression( "^Area=.* sq\\.deg\\.$" ) ).size() == 1 );
      QTreeWidgetItem *grid = tree->topLevelItem( 3 );
      QCOMPARE( grid->childCount(), 1 );
      QTreeWidgetItem *raster = grid->child( 0 );
      QCOMPARE( raster->text( 1 ), QStringLiteral( "Raster" ) );
      // A raster row stands for no feature, which the id -1 marks.
      QCOMPARE( raster->data( 0, Qt::UserRole ).toInt(), -1 );
      // Two bands and the "(Derived)" group.
      QCOMPARE( raster->childCount(), 3 );
      // the pixel (20, 17) of the grid: 100 + 37 and 200 + 37
      QCOMPARE( child( raster, mGrid->bandName( 1 ) )->text( 1 ), QStringLiteral( "137" ) );
      QCOMPARE( child( raster, mGrid->bandName( 2 ) )->text( 1 ), QStringLiteral( "237" ) );
      QCOMPARE( rows( child( raster, QStringLiteral( "(Derived)" ) ) ), QStringList( "(clicked coordinate)=" + clicked ) );

      // every feature is outlined; rasters are not
      QCOMPARE( tool.resultsWindow()->highlights().size(), 5 );
      mCanvas->unsetMapTool( &tool );
    }

    // Goes through the clicks that find nothing or cannot search. Pixel (20, 5) is the point
    // -80.85 36.7125. The settings are changed while the tool is in use, so it has to take them up
    // at the next click.
    void nothingFound()
    {
      QSettings().setValue( QStringLiteral( "/Map/identifyMode" ), 2 );
      SkrMapToolIdentify tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      // north of the raster and the state
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 20, 5 ) );
      QVERIFY( !tool.resultsWindow()->isVisible() );
      QCOMPARE( tool.resultsWindow()->resultsTree()->topLevelItemCount(), 0 );

      // a radius of 0 means the default one, not nothing
      QSettings().setValue( QStringLiteral( "/Map/identifyRadius" ), 0.0 );
      // One pixel beside Middle, at -79.4925. A radius taken literally as 0 would miss both towns
      // there, and the first row would not be theirs.
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick + QPoint( 1, 0 ) );
      QCOMPARE( layerRows( tool.resultsWindow() ).first(), QStringLiteral( "towns" ) );

      // in mode 0 without a current layer: a warning
      QSettings().setValue( QStringLiteral( "/Map/identifyMode" ), 0 );
      mCanvas->setCurrentLayer( nullptr );
      // Made before the click, so that it is already watching when the warning comes up.
      SkrModalCloser closer;
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      QTRY_COMPARE( closer.count(), 1 );
      QCOMPARE( closer.titles().first(), QStringLiteral( "No active layer" ) );
      mCanvas->unsetMapTool( &tool );
    }

    // Follows the "(Actions)" group from its rows to the statements run, then the form opened from
    // it: who holds the highlight, what the fields show and what its menu offers.
    void actionsAndForm()
    {
      SkrPythonRunner::setInstance( new KeepingRunner );
      // Added first, so it has index 0 in the layer's actions, although it gets no row on the
      // platform the test expects.
      mTowns->actions()->addAction( SkrAction::Windows, QStringLiteral( "elsewhere" ), QStringLiteral( "notepad" ) );
      // The expression has no quotes round it in the statement: the name is put in as a complete
      // Python literal.
      mTowns->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "say" ), QStringLiteral( "say([% \"name\" %])" ) );
      mCanvas->setCurrentLayer( mTowns );

      SkrMapToolIdentify tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      SkrIdentifyResults *results = tool.resultsWindow();
      QTreeWidgetItem *middle = child( results->resultsTree()->topLevelItem( 0 ), QStringLiteral( "Middle" ), 1 );
      QTreeWidgetItem *actions = child( middle, QStringLiteral( "(Actions)" ) );
      QVERIFY( actions );
      // the form entry and the runnable action only
      QStringList actionRows = rows( actions );
      actionRows.sort();
      QCOMPARE( actionRows, QStringList( { "=View feature form", "=say" } ) );
      QTreeWidgetItem *say = child( actions, QStringLiteral( "say" ), 1 );
      QTreeWidgetItem *formEntry = child( actions, QStringLiteral( "View feature form" ), 1 );
      // The row carries the action's index in the layer's list, not its place among the rows
      // shown. It is 1 because the action left out still counts.
      QCOMPARE( say->data( 0, Qt::UserRole + 1 ).toInt(), 1 );

      // The signal is emitted directly, which reaches the same slot as a click without needing the
      // row to be scrolled into view.
      emit results->resultsTree()->itemClicked( say, 1 );
      QCOMPARE( KeepingRunner::sCommands, QStringList( QStringLiteral( "say(%1)" ).arg( SkrAttributeAction::pythonLiteral( QStringLiteral( "Middle" ) ) ) ) );

      // editing switches the form entry
      QVERIFY( mTowns->startEditing() );
      // The text changes in the existing item, so the pointer taken before the edit session stays
      // good.
      QCOMPARE( formEntry->text( 1 ), QStringLiteral( "Edit feature form" ) );
      mTowns->rollBack();
      QCOMPARE( formEntry->text( 1 ), QStringLiteral( "View feature form" ) );

      // the form opens without blocking and takes the feature's highlight over; the row
      // became the current one, which leaves only its feature highlighted
      emit results->resultsTree()->itemClicked( formEntry, 1 );
      QDialog *form = visibleForm();
      QVERIFY( form );
      QVERIFY( form->isVisible() );
      // The window's list is empty while the scene still has one highlight: it has passed to the
      // form and now lives as long as the form does.
      QVERIFY( results->highlights().isEmpty() );
      QCOMPARE( highlightsOnCanvas(), 1 );
      QCOMPARE( formValues( form ), QStringList( { "Middle", "1", "x" } ) );
      // its context menu runs the layer's actions
      const QList<QAction *> entries = form->actions();
      // The first entry is a disabled heading and the second the runnable action. The one for the
      // other platform is missing here as well.
      QCOMPARE( entries.size(), 2 );
      QCOMPARE( entries.at( 0 )->text(), QStringLiteral( "Run actions" ) );
      QVERIFY( !entries.at( 0 )->isEnabled() );
      entries.at( 1 )->trigger();
      QCOMPARE( KeepingRunner::sCommands.size(), 2 );
      // closing the form takes its highlight away
      form->close();
      // Waits instead of comparing at once, because the form and its highlight are deleted only
      // when the event loop gets to it.
      QTRY_COMPARE( highlightsOnCanvas(), 0 );
      mCanvas->unsetMapTool( &tool );
    }

    // With the automatic form switched on, a click with exactly one hit opens the form in place of
    // the results window; with more hits the window is needed to choose from.
    void singleHitOpensTheForm()
    {
      QSettings().setValue( QStringLiteral( "/Map/identifyAutoFeatureForm" ), true );
      mCanvas->setCurrentLayer( mTowns );
      SkrMapToolIdentify tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      // the far town stands alone
      const SkrPoint far( -78.2, 36.5 );
      // Gives about (373.3, 33.3), rounded to (373, 33). The click is less than half a pixel off
      // the town, well within the search radius.
      const SkrPoint pixel = mCanvas->getCoordinateTransform()->transform( far );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, QPoint( qRound( pixel.x() ), qRound( pixel.y() ) ) );
      QVERIFY( !tool.resultsWindow()->isVisible() );
      QCOMPARE( tool.resultsWindow()->resultsTree()->topLevelItemCount(), 0 );
      QDialog *form = visibleForm();
      QVERIFY( form );
      QCOMPARE( formValues( form ).value( 0 ), QStringLiteral( "Far" ) );
      form->close();

      // two hits show the window as usual
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      QVERIFY( tool.resultsWindow()->isVisible() );
      mCanvas->unsetMapTool( &tool );
    }

    // The window closed with Escape takes its highlights off the map, as its Close button does,
    // and they stay off through the tools used next
    void escapeTakesTheHighlights()
    {
      QSettings().setValue( QStringLiteral( "/Map/identifyMode" ), 2 );
      const auto highlightsOnMap = [this]
      {
        int count = 0;
        for ( QGraphicsItem *item : mCanvas->scene()->items() )
          count += dynamic_cast<SkrHighlight *>( item ) != nullptr;
        return count;
      };
      SkrMapToolIdentify tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      SkrIdentifyResults *results = tool.resultsWindow();
      QVERIFY( results->isVisible() );
      QCOMPARE( highlightsOnMap(), 5 );
      // The key goes to the results window itself, not to the canvas, so it is the window's own
      // closing that has to clear the highlights.
      QTest::keyClick( results, Qt::Key_Escape );
      QVERIFY( !results->isVisible() );
      QVERIFY( results->highlights().isEmpty() );
      QCOMPARE( highlightsOnMap(), 0 );
      // Changing to another tool and back makes the identify tool active again, a moment at which
      // highlights still held by the window could return to the map.
      SkrMapToolFeatureAction other( mCanvas.get() );
      mCanvas->setMapTool( &other );
      mCanvas->setMapTool( &tool );
      QCOMPARE( highlightsOnMap(), 0 );
      mCanvas->unsetMapTool( &tool );
    }

    // Keeps the results window open while layers are edited, reprojected and removed, and checks
    // that rows and highlights go together at each step.
    void followsTheLayers()
    {
      QSettings().setValue( QStringLiteral( "/Map/identifyMode" ), 2 );
      SkrMapToolIdentify tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      SkrIdentifyResults *results = tool.resultsWindow();
      QCOMPARE( layerRows( results ).size(), 4 );

      // a changed value shows; a deleted feature goes, and with its last feature its layer
      QTreeWidgetItem *middle = child( results->resultsTree()->topLevelItem( 0 ), QStringLiteral( "Middle" ), 1 );
      // Read before the edit, since the row is later removed along with its feature.
      const SkrFeatureId middleId = middle->data( 0, Qt::UserRole ).toLongLong();
      QVERIFY( mTowns->startEditing() );
      mTowns->changeAttributeValue( middleId, 0, QStringLiteral( "Centre" ) );
      QCOMPARE( middle->text( 1 ), QStringLiteral( "Centre" ) );
      QCOMPARE( child( middle, QStringLiteral( "name" ) )->text( 1 ), QStringLiteral( "Centre" ) );
      // Counts down because each deletion takes a row out of the tree; the rows still to come keep
      // their indexes. With the last one the layer's own row goes too, but the loop ends before
      // topLevelItem( 0 ) would mean the roads.
      for ( int i = results->resultsTree()->topLevelItem( 0 )->childCount() - 1; i >= 0; --i )
        mTowns->deleteFeature( results->resultsTree()->topLevelItem( 0 )->child( i )->data( 0, Qt::UserRole ).toLongLong() );
      QCOMPARE( layerRows( results ), QStringList( { "roads", "counties", "grid" } ) );
      // Two roads and one county remain; the grid has no highlight.
      QCOMPARE( results->highlights().size(), 3 );

      // a reprojected or removed layer takes its rows and highlights; with the last one the window closes
      mRoads->setCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:4326" ) ) );
      QCOMPARE( layerRows( results ), QStringList( { "counties", "grid" } ) );
      QCOMPARE( results->highlights().size(), 1 );
      SkrMapLayerRegistry::instance()->removeMapLayers( QStringList( { mGrid->id(), mCounties->id() } ) );
      QCOMPARE( results->resultsTree()->topLevelItemCount(), 0 );
      QVERIFY( results->highlights().isEmpty() );
      QVERIFY( !results->isVisible() );
      mCanvas->unsetMapTool( &tool );
    }

    // The layer is in degrees and the map in metres, so a highlight left in layer coordinates
    // would lie far from the town.
    void highlightFollowsReprojection()
    {
      const SkrCoordinateReferenceSystem mercator( QStringLiteral( "EPSG:3857" ) );
      mCanvas->mapRenderer()->setDestinationCrs( mercator );
      mCanvas->mapRenderer()->setProjectionsEnabled( true );
      const SkrCoordinateTransform ct( mTowns->crs(), mercator );
      const SkrPoint town = ct.transform( SkrPoint( -78.2, 36.5 ) );
      // 80000 by 60000 map units on 400 by 300 pixels are 200 a pixel in both directions. The
      // extent keeps the canvas's shape, and the town is exactly at pixel (200, 150).
      mCanvas->setExtent( SkrRectangle( town.x() - 40000, town.y() - 30000, town.x() + 40000, town.y() + 30000 ) );
      mCanvas->waitWhileRendering();
      mCanvas->setCurrentLayer( mTowns );

      SkrMapToolIdentify tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 200, 150 ) );
      SkrIdentifyResults *results = tool.resultsWindow();
      QCOMPARE( layerRows( results ), QStringList( "towns" ) );
      QCOMPARE( results->highlights().size(), 1 );
      const SkrHighlight *h = results->highlights().first();
      // the highlight's geometry is in map units: on the town, in metres
      QVERIFY( h->geometry()->asPoint().sqrDist( town ) < 1e-6 );
      QVERIFY( h->rect().contains( town ) );
      QCOMPARE( h->outlinePen().color(), QColor( Qt::red ) );
      QCOMPARE( h->outlinePen().width(), 2 );
      QCOMPARE( h->fillBrush().color(), QColor( 255, 0, 0, 63 ) );

      // zooming to a point zooms in fourfold around it
      const SkrRectangle before = mCanvas->extent();
      // zoomToFeature() takes no argument and works on the current row, which therefore has to be
      // set first.
      results->resultsTree()->setCurrentItem( results->resultsTree()->topLevelItem( 0 )->child( 0 ) );
      results->zoomToFeature();
      // The width goes from 80000 to 20000. The tolerance is relative to the old width, here 0.08
      // map units.
      QVERIFY( std::fabs( mCanvas->extent().width() - before.width() / 4 ) < 1e-6 * before.width() );
      QVERIFY( mCanvas->extent().center().sqrDist( town ) < 1e-6 );
      mCanvas->unsetMapTool( &tool );
    }

    void highlightDrawing()
    {
      // a polygon with a hole: the ring is filled, the hole is not
      mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
      // One map unit is one pixel with this extent, and y runs the other way: pixel y is 300 minus
      // map y. The ring covers pixels 100 to 300 across and 50 to 250 down, the hole 150 to 250
      // and 100 to 200.
      std::unique_ptr<SkrGeometry> donut( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((100 50,300 50,300 250,100 250,100 50),(150 100,250 100,250 200,150 200,150 100))" ) ) );
      SkrHighlight polygon( mCanvas.get(), donut.get(), mTowns );
      polygon.setOutlineAndFillColor( QColor( 0, 0, 255, 128 ) );
      // the outline keeps the colour's own alpha, the fill has 63
      QCOMPARE( polygon.outlinePen().color().alpha(), 128 );
      QCOMPARE( polygon.fillBrush().color(), QColor( 0, 0, 255, 63 ) );

      std::unique_ptr<SkrGeometry> point( SkrGeometry::fromWkt( QStringLiteral( "POINT(50 250)" ) ) );
      SkrHighlight square( mCanvas.get(), point.get(), mTowns );
      square.setOutlineAndFillColor( Qt::red );
      // A highlight without a geometry is allowed and covers an empty rectangle.
      SkrHighlight none( mCanvas.get(), nullptr, mTowns );
      QCOMPARE( none.rect(), SkrRectangle( 0, 0, 0, 0 ) );

      QImage image( 400, 300, QImage::Format_ARGB32 );
      image.fill( Qt::white );
      QPainter painter( &image );
      // Source and target have the same size, so a pixel of the image is a pixel of the canvas and
      // can be tested by its coordinates.
      mCanvas->scene()->render( &painter, QRectF( 0, 0, 400, 300 ), QRectF( 0, 0, 400, 300 ) );
      painter.end();
      // Compares two channels instead of exact colours. Blue with alpha 63 on white leaves red at
      // about 192 against blue 255, a difference well over 20, while plain white has none.
      auto tinted = [&image]( int x, int y, bool blue ) { const QColor c = image.pixelColor( x, y ); return blue ? c.blue() > c.red() + 20 : c.red() > c.blue() + 20; };
      QVERIFY( tinted( 120, 150, true ) );   // in the ring
      QVERIFY( !tinted( 200, 150, true ) );  // in the hole
      QVERIFY( !tinted( 350, 150, true ) );  // outside
      // the point: a square 1/100 of the map's width (4 pixels here) around it
      QVERIFY( tinted( 50, 50, false ) );
      // Map point 50 250 is pixel (50, 50), and the square reaches two pixels to each side, from
      // 48 to 52. 51 is therefore inside and 45 outside.
      QVERIFY( tinted( 51, 51, false ) );
      QVERIFY( !tinted( 50, 45, false ) );
    }

    // The tool runs the layer's default action once for each feature near the click, without a
    // results window.
    void featureActionTool()
    {
      SkrPythonRunner::setInstance( new KeepingRunner );
      mTowns->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "other" ), QStringLiteral( "other()" ) );
      mTowns->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "where" ),
                                    QStringLiteral( "where([% \"name\" %], '[% $layerid %]', [% $clickx %], [% $clicky %])" ) );
      // Index 1 is "where". The action before it is there to show that the default one is run and
      // not simply the first.
      mTowns->actions()->setDefaultAction( 1 );
      mCanvas->setCurrentLayer( mTowns );

      SkrMapToolFeatureAction tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      // both towns near the click, with the same click
      const SkrPoint click = mCanvas->getCoordinateTransform()->toMapCoordinates( mClick );
      // The quotes round the layer id in the action are absorbed: the literal brings its own.
      // Coordinates are written with 17 significant digits, enough to give back the same double,
      // so the text matches only for the exact click point.
      const QString tail = QStringLiteral( ", %1, %2, %3)" ).arg( SkrAttributeAction::pythonLiteral( mTowns->id() ) )
                           .arg( click.x(), 0, 'g', 17 ).arg( click.y(), 0, 'g', 17 );
      QCOMPARE( KeepingRunner::sCommands.size(), 2 );
      // filter() looks for the statement anywhere in the list, so the order in which the two towns
      // are run is left open.
      QCOMPARE( KeepingRunner::sCommands.filter( "where(" + SkrAttributeAction::pythonLiteral( QStringLiteral( "Middle" ) ) + tail ).size(), 1 );
      QCOMPARE( KeepingRunner::sCommands.filter( "where(" + SkrAttributeAction::pythonLiteral( QStringLiteral( "Near" ) ) + tail ).size(), 1 );

      // nothing near: nothing runs
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 5, 5 ) );
      QCOMPARE( KeepingRunner::sCommands.size(), 2 );

      // a layer without actions, and a raster, are refused with a warning
      SkrModalCloser closer;
      mCanvas->setCurrentLayer( mRoads );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      // Waits for the first warning before the next click, so the titles come in a known order.
      QTRY_COMPARE( closer.count(), 1 );
      mCanvas->setCurrentLayer( mGrid );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, mClick );
      QTRY_COMPARE( closer.count(), 2 );
      QCOMPARE( closer.titles(), QStringList( { "No actions available", "No active vector layer" } ) );
      mCanvas->unsetMapTool( &tool );
    }

    // Goes through adding and editing by SkrFeatureAction, with and without a form, in one edit
    // session. Later steps use the feature added first, so their order matters.
    void featureActionEdits()
    {
      QVERIFY( mTowns->startEditing() );
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/disable_enter_attribute_values_dialog" ), true );

      // added without a form: provider defaults and one undo entry named after the action
      SkrFeature added;
      added.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(-79 35)" ) ) );
      SkrFeatureAction add( QStringLiteral( "add feature" ), added, mTowns );
      // The number of entries before the addition is also the index of the next one, as the stack
      // counts from 0. It stays the base for the checks further down.
      const int commands = mTowns->undoStack()->count();
      QVERIFY( add.addFeature() );
      QCOMPARE( mTowns->undoStack()->count(), commands + 1 );
      QCOMPARE( mTowns->undoStack()->text( commands ), QStringLiteral( "add feature" ) );
      // The action works on the caller's feature, which afterwards has a value for each of the
      // three fields and the id that featureAtId() needs below.
      QCOMPARE( added.attributeMap().size(), 3 );

      // a cancelled form adds nothing and leaves no undo entry
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/disable_enter_attribute_values_dialog" ), false );
      SkrFeature cancelled;
      cancelled.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(-79 35.1)" ) ) );
      SkrFeatureAction cancel( QStringLiteral( "add feature" ), cancelled, mTowns );
      {
        // Lives in its own block, so that it answers only this form and its count starts from
        // zero.
        SkrModalCloser closer( QDialog::Rejected );
        QVERIFY( !cancel.addFeature() );
        QCOMPARE( closer.count(), 1 );
      }
      QCOMPARE( mTowns->undoStack()->count(), commands + 1 );

      // an accepted form without changes changes nothing
      SkrFeature f;
      QVERIFY( mTowns->featureAtId( added.id(), f ) );
      const SkrAttributeMap values = f.attributeMap();
      SkrFeatureAction edit( QStringLiteral( "Attributes changed" ), f, mTowns );
      {
        SkrModalCloser closer( QDialog::Accepted );
        QVERIFY( edit.editFeature() );
      }
      // Read again from the layer, so that the comparison is with what is stored and not with the
      // copy the action worked on.
      QVERIFY( mTowns->featureAtId( added.id(), f ) );
      QCOMPARE( f.attributeMap(), values );
      // An upper limit, not an exact count: accepting the form may leave one entry, even with no
      // value changed.
      QVERIFY( mTowns->undoStack()->count() <= commands + 2 );
      // a rejected form reports so
      {
        SkrModalCloser closer( QDialog::Rejected );
        QVERIFY( !edit.editFeature() );
      }
      // Ends the edit session, which makes the layer read-only for the last check.
      mTowns->rollBack();

      // not editable: nothing is added
      SkrFeature refused;
      SkrFeatureAction refuse( QStringLiteral( "add feature" ), refused, mTowns );
      QVERIFY( !refuse.addFeature() );
    }
};

SKERRY_TEST_MAIN( TestSkrIdentify )
#include "testskridentify.moc"
