/*
 * Drives the main window's editing tools with synthetic mouse events and checks the resulting
 * geometries, attributes, undo steps and message boxes. A test writes its features to a new data
 * set, opens it as the active editable layer, triggers a tool and then reads the features back
 * through the edit buffer. One application object serves the whole run, so each test ends by
 * dropping its tool, edits and layers. Expected coordinates rest on a fixed view of four pixels
 * per map unit, which has to be set before positions are turned into pixels. Table-driven tests
 * cover the reduction, tolerance, slider and angle arithmetic without clicking.
 */
#include "skrtestutils.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrdouglaspeucker.h"
#include "skrfeature.h"
#include "skrfeaturerendererv2.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolcapture.h"
#include "skrmaptoolmovefeature.h"
#include "skrmaptoolrotatepointsymbols.h"
#include "skrmaptoolsimplify.h"
#include "skrmaptopixel.h"
#include "skrpointrotationitem.h"
#include "skrproject.h"
#include "skrresources.h"
#include "skrrubberband.h"
#include "skrsimplifydialog.h"
#include "skrsinglesymbolrenderer.h"
#include "skrsymbol.h"
#include "skrvectorlayer.h"

#include <QGraphicsScene>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QUndoStack>

#include <climits>
#include <cmath>
#include <memory>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>

// addColumn and QFETCH handle table cells by their metatype, so the list type has to be declared,
// at file scope, before the class uses it in a column.
Q_DECLARE_METATYPE( QList<SkrPoint> )

// Moving, reshaping, splitting and simplifying features and rotating point symbols on real
// layers through the main window, and the pure computations of the simplify and rotate tools.
class TestSkrEditingTools : public QObject
{
    Q_OBJECT

  private:
    // Created in initTestCase and shared by the tests that follow, so whatever a test changes in
    // it must be undone in cleanup or set again in init.
    SkerryApp *mApp = nullptr;
    // Removes the directory with its data sets when the test object is destroyed. That comes after
    // cleanupTestCase has deleted the application, so no layer still has a file open by then.
    QTemporaryDir mDir;
    // Goes up with each data set and is never reset, so every test and every data row gets a file
    // name of its own.
    int mFileCount = 0;

    SkrMapCanvas *canvas() { return mApp->mapCanvas(); }

    //! A data set written with OGR, added through the main window, current and in editing mode.
    SkrVectorLayer *editableLayer( int ogrType, const QStringList &wkts, int epsg = 4326,
                                   const QList<SkrTestUtils::FieldDef> &fields = { { QStringLiteral( "name" ), OFTString } },
                                   const QList<QVariantList> &values = {} )
    {
      // The counter is raised here and read again for the layer name below, so edit3.gpkg belongs
      // to the layer data3.
      const QString path = mDir.filePath( QStringLiteral( "edit%1.gpkg" ).arg( ++mFileCount ) );
      QString error;
      // A failure gives null rather than a failed check, because QVERIFY would return from this
      // helper without a value. The calling tests check the pointer.
      if ( !SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "data" ), ogrType, epsg, fields, wkts, values, &error ) )
      {
        qWarning( "%s", qPrintable( error ) );
        return nullptr;
      }
      SkrVectorLayer *layer = mApp->addVectorLayer( path, QStringLiteral( "data%1" ).arg( mFileCount ), QStringLiteral( "ogr" ) );
      if ( !layer )
        return nullptr;
      mApp->setActiveLayer( layer );
      // The tools under test work on an editable layer, so editing is switched on before the
      // actions are refreshed below.
      if ( !mApp->toggleEditing( layer ) )
        return nullptr;
      // Refreshes the tool actions for the layer's new editing state; useTool insists on an
      // enabled action.
      mApp->activateDeactivateLayerRelatedActions( layer );
      // Comes last, so that the view is the known one whatever extent adding the layer has left
      // behind.
      resetView();
      return layer;
    }

    //! A quarter map unit per pixel from the origin: map points of whole units are pixels exactly.
    void resetView()
    {
      // The extent is derived from the output size, which gives both axes the same scale. With a
      // canvas of 800 by 600 pixels it would be 200 by 150 units, and the map point (10, 10) would
      // fall on pixel (40, 560), as pixel rows count downwards.
      const QSize size = canvas()->mapRenderer()->outputSize();
      canvas()->setExtent( SkrRectangle( 0, 0, size.width() * 0.25, size.height() * 0.25 ) );
      canvas()->stopRendering();
    }

    // Canvas pixel of a map point in the current view. Under resetView's scale whole and quarter
    // units need no rounding; in any other view the pixel can be up to half a pixel off on each
    // axis, so expected values must then be worked out from the pixel.
    QPoint pixel( double x, double y )
    {
      const SkrPoint p = canvas()->getCoordinateTransform()->transform( x, y );
      return QPoint( qRound( p.x() ), qRound( p.y() ) );
    }

    void click( double x, double y, Qt::MouseButton button = Qt::LeftButton )
    {
      // The canvas is a graphics view, which receives its mouse events through the viewport
      // widget, so the events go there and not to the canvas itself.
      QTest::mouseClick( canvas()->viewport(), button, Qt::NoModifier, pixel( x, y ) );
    }

    void press( const QPoint &p )
    {
      QTest::mousePress( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, p );
    }

    // Builds the move event by hand so that it carries the left button as held and the wanted
    // keyboard modifiers. As in any move event, the button that caused it is NoButton. sendEvent
    // delivers it at once, so the tool has handled the move when this returns.
    void moveTo( const QPoint &p, Qt::KeyboardModifiers modifiers = Qt::NoModifier )
    {
      QWidget *w = canvas()->viewport();
      QMouseEvent move( QEvent::MouseMove, p, w->mapToGlobal( p ), Qt::NoButton, Qt::LeftButton, modifiers );
      QApplication::sendEvent( w, &move );
    }

    void release( const QPoint &p )
    {
      QTest::mouseRelease( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, p );
    }

    //! A left-button drag in a few moves, between canvas pixels.
    void drag( const QPoint &from, const QPoint &to )
    {
      press( from );
      // Goes a quarter of the way at each step; at i = 4 the sum is exactly the end point, so the
      // release below happens where the last move was.
      for ( int i = 1; i <= 4; ++i )
        moveTo( from + ( to - from ) * i / 4 );
      release( to );
    }

    // Picks a tool the way a user does, through its action, and checks that the canvas has taken
    // it. A failed QVERIFY leaves just this helper: the calling test is marked as failed but runs
    // on.
    void useTool( QAction *action )
    {
      QVERIFY( action->isEnabled() );
      action->trigger();
      QVERIFY( canvas()->mapTool() && canvas()->mapTool()->action() == action );
    }

    // Reads the layer as the edit buffer has it, uncommitted changes included. Callers take entry
    // i as the feature written from the i-th WKT.
    QList<SkrFeature> features( SkrVectorLayer *layer )
    {
      canvas()->stopRendering();
      QList<SkrFeature> list;
      // Starts the iteration that nextFeature runs through below. The empty rectangle sets no
      // spatial limit, and the geometry is asked for along with the attributes.
      layer->select( layer->pendingAllAttributesList(), SkrRectangle(), true, false );
      SkrFeature f;
      while ( layer->nextFeature( f ) )
        list << f;
      return list;
    }

    // Current geometry of one feature, or null if the feature is not found or has no geometry.
    std::unique_ptr<SkrGeometry> geometry( SkrVectorLayer *layer, SkrFeatureId fid )
    {
      canvas()->stopRendering();
      SkrFeature f;
      if ( !layer->featureAtId( fid, f, true, false ) || !f.geometry() )
        return nullptr;
      // Returns a copy owned by the caller, because f and the geometry it holds go out of scope
      // here.
      return std::unique_ptr<SkrGeometry>( new SkrGeometry( *f.geometry() ) );
    }

    static std::unique_ptr<SkrGeometry> wkt( const QString &text )
    {
      return std::unique_ptr<SkrGeometry>( SkrGeometry::fromWkt( text ) );
    }

    // Compares each axis on its own, so the tolerance describes a square around the point and not
    // a circle. A difference equal to the tolerance still passes.
    static bool near( const SkrPoint &a, const SkrPoint &b, double tolerance = 1e-9 )
    {
      return std::fabs( a.x() - b.x() ) <= tolerance && std::fabs( a.y() - b.y() ) <= tolerance;
    }

    // Counts the scene's items of one class, subclasses included. It needs dynamic_cast because a
    // QGraphicsItem is not a QObject and qobject_cast does not apply.
    template <class T> int itemsOnCanvas()
    {
      int count = 0;
      for ( QGraphicsItem *item : canvas()->scene()->items() )
      {
        if ( dynamic_cast<T *>( item ) )
          ++count;
      }
      return count;
    }

  private slots:
    // Runs once before the other tests. The resources are set up before the main window is built,
    // and the events are processed after the resize so that the canvas has its size when resetView
    // first reads it.
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      qRegisterMetaType<QList<SkrPoint> >();
      skerryInitResources();
      mApp = new SkerryApp( nullptr, false );
      mApp->resize( 1000, 800 );
      QCoreApplication::processEvents();
    }

    // Runs before each test and each data row. The topological editing entry is removed so that
    // edits do not depend on a value left in the project.
    void init()
    {
      resetView();
      SkrProject::instance()->removeEntry( QStringLiteral( "Digitizing" ), QStringLiteral( "/TopologicalEditing" ) );
    }

    // Runs after each test and each data row, also after a failed one. The order matters: the tool
    // goes first, while its layer still exists, then open edits are rolled back, and the layers
    // are removed last.
    void cleanup()
    {
      // Switching to the pan tool makes the editing tool let go of an unfinished action, such as a
      // move that still has its rubber band.
      mApp->pan();
      for ( SkrMapLayer *layer : SkrMapLayerRegistry::instance()->mapLayers() )
      {
        SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
        if ( vlayer && vlayer->isEditable() )
          vlayer->rollBack();
      }
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      // moveReprojectedInLayerUnits switches projections on; left on, they would change what a map
      // coordinate means in the next test.
      canvas()->mapRenderer()->setProjectionsEnabled( false );
    }

    void cleanupTestCase()
    {
      delete mApp;
    }

    // ---- move

    void moveSelectionAsOneUndoStep()
    {
      // Three squares in a row. The first and the third get selected, so the one between them
      // shows that unselected features stay where they are.
      SkrVectorLayer *layer = editableLayer( wkbPolygon, { "POLYGON((10 10,20 10,20 20,10 20,10 10))",
                                                           "POLYGON((40 10,50 10,50 20,40 20,40 10))",
                                                           "POLYGON((70 10,80 10,80 20,70 20,70 10))" } );
      QVERIFY( layer );
      const QList<SkrFeature> before = features( layer );
      layer->setSelectedFeatures( { before.at( 0 ).id(), before.at( 2 ).id() } );
      useTool( mApp->mActionMoveFeature );

      // the press is far from both: with a selection its place does not matter
      SkrModalCloser closer;
      // The drag is 5 units right and 30 up, which is 20 by 120 pixels. The first square's corner
      // (10, 10) therefore ends at (15, 40) and the third's (70, 10) at (75, 40).
      drag( pixel( 100, 100 ), pixel( 105, 130 ) );
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Feature moved" ) );
      QVERIFY( geometry( layer, before.at( 0 ).id() )->isGeosEqual( *wkt( "POLYGON((15 40,25 40,25 50,15 50,15 40))" ) ) );
      QVERIFY( geometry( layer, before.at( 1 ).id() )->isGeosEqual( *before.at( 1 ).geometry() ) );
      QVERIFY( geometry( layer, before.at( 2 ).id() )->isGeosEqual( *wkt( "POLYGON((75 40,85 40,85 50,75 50,75 40))" ) ) );
      QVERIFY( !static_cast<SkrMapToolMoveFeature *>( canvas()->mapTool() )->rubberBand() );

      // One undo has to bring both squares back, which shows that the two moves were recorded as a
      // single command.
      layer->undoStack()->undo();
      QVERIFY( geometry( layer, before.at( 0 ).id() )->isGeosEqual( *before.at( 0 ).geometry() ) );
      QVERIFY( geometry( layer, before.at( 2 ).id() )->isGeosEqual( *before.at( 2 ).geometry() ) );
    }

    // Without a selection the tool takes the feature nearest the press, or none when nothing is
    // close. The count of undo steps is checked after each attempt, because a drag that moves
    // nothing must leave no empty command behind.
    void moveNearestOrNothing()
    {
      SkrVectorLayer *layer = editableLayer( wkbPoint, { "POINT(10 10)", "POINT(14 10)" } );
      QVERIFY( layer );
      const QList<SkrFeature> before = features( layer );
      useTool( mApp->mActionMoveFeature );

      // the press at 13 is nearer the second point
      drag( pixel( 13, 10 ), pixel( 13, 30 ) );
      // The press is 1 unit from the point at 14 and 3 units from the one at 10. The point is
      // shifted by the drag's (0, 20) and does not jump to the cursor, so its x stays 14 and does
      // not become 13.
      QCOMPARE( geometry( layer, before.at( 1 ).id() )->asPoint(), SkrPoint( 14, 30 ) );
      QCOMPARE( geometry( layer, before.at( 0 ).id() )->asPoint(), SkrPoint( 10, 10 ) );
      QCOMPARE( layer->undoStack()->count(), 1 );

      // empty canvas: no band, no command
      drag( pixel( 150, 150 ), pixel( 160, 160 ) );
      QCOMPARE( layer->undoStack()->count(), 1 );

      // another tool before the release: nothing moves
      press( pixel( 10, 10 ) );
      moveTo( pixel( 20, 20 ) );
      SkrMapToolMoveFeature *tool = static_cast<SkrMapToolMoveFeature *>( canvas()->mapTool() );
      QVERIFY( tool->rubberBand() );
      // Changing the tool in mid-drag drops the rubber band. The release that follows reaches the
      // pan tool, so the point at (10, 10) is not moved.
      mApp->pan();
      QVERIFY( !tool->rubberBand() );
      release( pixel( 20, 20 ) );
      QCOMPARE( geometry( layer, before.at( 0 ).id() )->asPoint(), SkrPoint( 10, 10 ) );
      QCOMPARE( layer->undoStack()->count(), 1 );
    }

    void moveReprojectedInLayerUnits()
    {
      // layer in geographic coordinates, map in web mercator
      SkrVectorLayer *layer = editableLayer( wkbPoint, { "POINT(9.5 45.5)" }, 4326 );
      QVERIFY( layer );
      SkrMapRenderer *renderer = canvas()->mapRenderer();
      renderer->setProjectionsEnabled( true );
      renderer->setDestinationCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
      SkrCoordinateTransform ct( layer->crs(), renderer->destinationCrs() );
      const SkrPoint mapPoint = ct.transform( SkrPoint( 9.5, 45.5 ) );
      // Replaces the quarter-unit view with one about 100 km wide around the point. The
      // coordinates are now metres, and resetView's exact pixels no longer hold.
      canvas()->setExtent( SkrRectangle( mapPoint.x() - 50000, mapPoint.y() - 50000, mapPoint.x() + 50000, mapPoint.y() + 50000 ) );
      canvas()->stopRendering();
      const SkrFeatureId fid = features( layer ).at( 0 ).id();
      useTool( mApp->mActionMoveFeature );

      const QPoint from = pixel( mapPoint.x(), mapPoint.y() );
      // Pixel rows count downwards, so -25 is a move up: the drag goes 40 pixels east and 25
      // north.
      const QPoint to = from + QPoint( 40, -25 );
      const SkrMapToPixel *m2p = canvas()->getCoordinateTransform();
      // The expected shift is worked out from the two pixels, each taken back to the map and then
      // to layer degrees. The press pixel is rounded and need not be exactly on the point, so the
      // point's own position cannot serve as the start of the drag.
      const SkrPoint fromLayer = ct.transform( m2p->toMapCoordinates( from ), SkrCoordinateTransform::ReverseTransform );
      const SkrPoint toLayer = ct.transform( m2p->toMapCoordinates( to ), SkrCoordinateTransform::ReverseTransform );
      drag( from, to );
      const SkrPoint got = geometry( layer, fid )->asPoint();
      QVERIFY2( near( got, SkrPoint( 9.5 + toLayer.x() - fromLayer.x(), 45.5 + toLayer.y() - fromLayer.y() ) ), qPrintable( got.toString() ) );
      // Requires a real move to the north-east, of more than a hundredth of a degree on each axis;
      // the comparison above would also accept a shift of zero if both computed ends were equal.
      QVERIFY( got.x() > 9.51 && got.y() > 45.51 );
    }

    // ---- reshape and split

    void reshape_data()
    {
      // Each row gives the features, the vertices to click and the features expected afterwards,
      // in the same order. Whether an undo step is expected is not a column: reshape() derives it
      // from whether any geometry changed. Vertices with a negative y lie below the visible
      // extent, which starts at 0, but the events are sent to the viewport directly and still
      // arrive.
      QTest::addColumn<int>( "ogrType" );
      QTest::addColumn<QStringList>( "wkts" );
      QTest::addColumn<QList<SkrPoint> >( "line" );
      QTest::addColumn<QStringList>( "expected" );

      // the line cuts the corner [20,40]x[0,10] off the square
      QTest::newRow( "polygon" ) << int( wkbPolygon ) << QStringList { "POLYGON((0 0,40 0,40 40,0 40,0 0))" }
                                 << QList<SkrPoint> { { 20, -10 }, { 20, 10 }, { 60, 10 } }
                                 << QStringList { "POLYGON((0 0,20 0,20 10,40 10,40 40,0 40,0 0))" };
      // The clicked line crosses the feature at (10, 0) and (30, 0). The stretch between the
      // crossings is replaced by the detour over y = 10, and the two ends hanging down to y = -5
      // are cut off.
      QTest::newRow( "line" ) << int( wkbLineString ) << QStringList { "LINESTRING(0 0,40 0)" }
                              << QList<SkrPoint> { { 10, -5 }, { 10, 10 }, { 30, 10 }, { 30, -5 } }
                              << QStringList { "LINESTRING(0 0,10 0,10 10,30 10,30 0,40 0)" };
      // two neighbours under one line, both changed in one step
      QTest::newRow( "two polygons" ) << int( wkbPolygon )
                                      << QStringList { "POLYGON((0 0,40 0,40 40,0 40,0 0))", "POLYGON((40 0,80 0,80 40,40 40,40 0))" }
                                      << QList<SkrPoint> { { 20, -10 }, { 20, 10 }, { 60, 10 }, { 60, -10 } }
                                      << QStringList { "POLYGON((0 0,20 0,20 10,40 10,40 40,0 40,0 0))",
                                                       "POLYGON((40 10,60 10,60 0,80 0,80 40,40 40,40 10))" };
      // a line that meets nothing changes nothing and leaves no step
      QTest::newRow( "missing" ) << int( wkbPolygon ) << QStringList { "POLYGON((0 0,40 0,40 40,0 40,0 0))" }
                                 << QList<SkrPoint> { { 60, 60 }, { 70, 70 } }
                                 << QStringList { "POLYGON((0 0,40 0,40 40,0 40,0 0))" };
      // a right click as the very first click: a one-vertex line
      QTest::newRow( "one vertex" ) << int( wkbPolygon ) << QStringList { "POLYGON((0 0,40 0,40 40,0 40,0 0))" }
                                    << QList<SkrPoint> { { 20, 0 } }
                                    << QStringList { "POLYGON((0 0,40 0,40 40,0 40,0 0))" };
    }

    void reshape()
    {
      QFETCH( int, ogrType );
      QFETCH( QStringList, wkts );
      QFETCH( QList<SkrPoint>, line );
      QFETCH( QStringList, expected );

      SkrVectorLayer *layer = editableLayer( ogrType, wkts );
      QVERIFY( layer );
      useTool( mApp->mActionReshapeFeatures );
      SkrModalCloser closer;
      // The last vertex is given with the right button, which adds it and ends the line. With a
      // single vertex the first click is already the right one.
      for ( int i = 0; i < line.size(); ++i )
        click( line.at( i ).x(), line.at( i ).y(), i + 1 == line.size() ? Qt::RightButton : Qt::LeftButton );
      QCOMPARE( closer.count(), 0 );

      const QList<SkrFeature> after = features( layer );
      bool changed = false;
      for ( int i = 0; i < after.size(); ++i )
      {
        QVERIFY2( after.at( i ).geometry()->isGeosEqual( *wkt( expected.at( i ) ) ), qPrintable( after.at( i ).geometry()->exportToWkt() ) );
        // Compares with the input as well as with the expected shape, so a row expecting unchanged
        // features also demands that no command was recorded. Two changed features still make one
        // step.
        changed = changed || !after.at( i ).geometry()->isGeosEqual( *wkt( wkts.at( i ) ) );
      }
      QCOMPARE( layer->undoStack()->count(), changed ? 1 : 0 );
      if ( changed )
        QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Reshape" ) );
    }

    // Splits a square at x = 10 and commits, then checks what was written to the file and not just
    // the edit buffer.
    void splitPolygonAndCommit()
    {
      SkrVectorLayer *layer = editableLayer( wkbPolygon, { "POLYGON((0 0,40 0,40 40,0 40,0 0))" }, 4326,
      { { QStringLiteral( "name" ), OFTString } }, { { QStringLiteral( "square" ) } } );
      QVERIFY( layer );
      useTool( mApp->mActionSplitFeatures );
      SkrModalCloser closer;
      click( 10, -10 );
      click( 10, 50, Qt::RightButton );
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Features split" ) );

      canvas()->stopRendering();
      QVERIFY2( layer->commitChanges(), qPrintable( layer->commitErrors().join( '\n' ) ) );
      // The part of the layer source before the first '|' is the file path. The file is read with
      // OGR, independently of the layer.
      const QList<std::shared_ptr<SkrGeometry> > written = SkrTestUtils::ogrGeometries( layer->source().section( '|', 0, 0 ) );
      QCOMPARE( written.size(), 2 );
      QList<double> areas { written.at( 0 )->area(), written.at( 1 )->area() };
      // The order in which the two parts are written is not fixed by the test, so the areas are
      // sorted first. The cut at x = 10 gives 10 x 40 = 400 and 30 x 40 = 1200.
      std::sort( areas.begin(), areas.end() );
      // The extra parentheses keep the preprocessor from splitting the argument at the comma
      // inside the braces.
      QCOMPARE( areas, ( QList<double> { 400, 1200 } ) );
      // Matching areas alone could hide a gap or an overlap; the union of the parts must give back
      // the original square.
      std::unique_ptr<SkrGeometry> both( written.at( 0 )->combine( written.at( 1 ).get() ) );
      QVERIFY( both && both->isGeosEqual( *wkt( "POLYGON((0 0,40 0,40 40,0 40,0 0))" ) ) );
    }

    void splitReportsItsResult_data()
    {
      // An empty title and text mean that no message box is expected. The plain literals fit the
      // QString columns because the data stream's operator for const char * stores a QString.
      QTest::addColumn<bool>( "selectOther" );
      QTest::addColumn<QList<SkrPoint> >( "line" );
      QTest::addColumn<QString>( "title" );
      QTest::addColumn<QString>( "text" );

      QTest::newRow( "selection not split" ) << true << QList<SkrPoint> { { 10, -10 }, { 10, 50 } } << "No feature split done"
                                             << "If there are selected features, the split tool only applies to the selected ones. If you like to split all features under the split line, clear the selection";
      // a one-vertex line is an error of the split
      QTest::newRow( "one vertex" ) << false << QList<SkrPoint> { { 10, 10 } } << "Split error" << "An error occured during feature splitting";
      QTest::newRow( "nothing under the line" ) << false << QList<SkrPoint> { { 100, 100 }, { 110, 120 } } << QString() << QString();
    }

    void splitReportsItsResult()
    {
      QFETCH( bool, selectOther );
      QFETCH( QList<SkrPoint>, line );
      QFETCH( QString, title );
      QFETCH( QString, text );

      SkrVectorLayer *layer = editableLayer( wkbPolygon, { "POLYGON((0 0,40 0,40 40,0 40,0 0))", "POLYGON((60 0,80 0,80 20,60 20,60 0))" } );
      QVERIFY( layer );
      // Selects the square at x = 60 to 80, while the line of that row runs along x = 10 through
      // the other one. Nothing in the selection is cut, and the square under the line must stay
      // whole.
      if ( selectOther )
        layer->setSelectedFeatures( { features( layer ).at( 1 ).id() } );
      useTool( mApp->mActionSplitFeatures );
      SkrModalCloser closer;
      for ( int i = 0; i < line.size(); ++i )
        click( line.at( i ).x(), line.at( i ).y(), i + 1 == line.size() ? Qt::RightButton : Qt::LeftButton );
      // Compares the whole list, so a second, unexpected message box would fail the row too.
      QCOMPARE( closer.titles(), title.isEmpty() ? QStringList() : QStringList { title } );
      QCOMPARE( closer.texts(), text.isEmpty() ? QStringList() : QStringList { text } );
      QCOMPARE( features( layer ).size(), 2 );
      // the capture has ended in every case
      QVERIFY( !static_cast<SkrMapToolCapture *>( canvas()->mapTool() )->isCapturing() );
      QCOMPARE( static_cast<SkrMapToolCapture *>( canvas()->mapTool() )->captureSize(), 0 );
    }

    // Editing ends while a line is being captured. The next click must be refused with a message,
    // and it must leave the vertex captured before in place.
    void refusedOnLayerNotEditable()
    {
      SkrVectorLayer *layer = editableLayer( wkbPolygon, { "POLYGON((0 0,40 0,40 40,0 40,0 0))" } );
      QVERIFY( layer );
      useTool( mApp->mActionReshapeFeatures );
      click( 20, -10 );
      SkrMapToolCapture *tool = static_cast<SkrMapToolCapture *>( canvas()->mapTool() );
      QCOMPARE( tool->captureSize(), 1 );
      canvas()->stopRendering();
      QVERIFY( layer->rollBack() );
      // the main window takes editing tools away from a layer no longer edited: put it back
      canvas()->setMapTool( tool );
      SkrModalCloser closer;
      click( 20, 10 );
      QCOMPARE( closer.titles(), QStringList { QStringLiteral( "Layer not editable" ) } );
      // Still the one vertex from the first click: putting the tool back did not clear it, and the
      // refused click added none.
      QCOMPARE( tool->captureSize(), 1 );
    }

    // ---- simplify

    void reducePoints_data()
    {
      // The expected lists follow from one rule: the vertex farthest from the chord between the
      // ends stays if it is more than the tolerance away, and the two halves are then treated the
      // same way. A distance equal to the tolerance is not enough to stay. The ends themselves
      // always remain.
      QTest::addColumn<QList<SkrPoint> >( "points" );
      QTest::addColumn<double>( "tolerance" );
      QTest::addColumn<QList<SkrPoint> >( "expected" );

      // Against the chord from (0, 0) to (4, 0) the farthest vertex is (3, 3), at distance 3. On
      // the left half (2, 0) is 2 / sqrt(2) = 1.41 from the chord to (3, 3), and then (1, 1) is 1
      // from the chord to (2, 0). So 0.5 keeps everything, 1.0 drops only (1, 1), and 5.0 leaves
      // the ends.
      const QList<SkrPoint> zigzag { { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 3 }, { 4, 0 } };
      QTest::newRow( "negative tolerance" ) << zigzag << -1.0 << zigzag;
      QTest::newRow( "small tolerance keeps all" ) << zigzag << 0.5 << zigzag;
      // the far vertex stays, and (2, 0) 1.41 off the chord to it; the bump of 1 goes
      QTest::newRow( "middle tolerance" ) << zigzag << 1.0 << QList<SkrPoint> { { 0, 0 }, { 2, 0 }, { 3, 3 }, { 4, 0 } };
      QTest::newRow( "large tolerance" ) << zigzag << 5.0 << QList<SkrPoint> { { 0, 0 }, { 4, 0 } };
      // at 0 only vertices exactly on their segment go
      QTest::newRow( "collinear at zero" ) << QList<SkrPoint> { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 1 } } << 0.0
                                          << QList<SkrPoint> { { 0, 0 }, { 2, 0 }, { 2, 1 } };
      // a vertex behind the start counts with its distance to the start
      QTest::newRow( "behind the start kept" ) << QList<SkrPoint> { { 0, 0 }, { -3, 0 }, { 10, 0 } } << 2.0
                                              << QList<SkrPoint> { { 0, 0 }, { -3, 0 }, { 10, 0 } };
      // The same three points as in the row before, with the tolerance equal to the distance of 3.
      // This pins down the strict comparison: exactly on the tolerance, the vertex goes.
      QTest::newRow( "behind the start dropped" ) << QList<SkrPoint> { { 0, 0 }, { -3, 0 }, { 10, 0 } } << 3.0
                                                 << QList<SkrPoint> { { 0, 0 }, { 10, 0 } };
      // a closed ring: distances from the start, then the halves
      QTest::newRow( "ring" ) << QList<SkrPoint> { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 }, { 0, 0 } } << 1.0
                              << QList<SkrPoint> { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 }, { 0, 0 } };
      // The farthest corner, (4, 4), is 5.66 from the start, which is less than 10, so only the
      // first and the last point are left. They coincide, and both are kept.
      QTest::newRow( "ring, huge tolerance" ) << QList<SkrPoint> { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 }, { 0, 0 } } << 10.0
                                              << QList<SkrPoint> { { 0, 0 }, { 0, 0 } };
      QTest::newRow( "single point" ) << QList<SkrPoint> { { 1, 1 } } << 1.0 << QList<SkrPoint> { { 1, 1 } };
      QTest::newRow( "empty" ) << QList<SkrPoint>() << 1.0 << QList<SkrPoint>();
    }

    void reducePoints()
    {
      QFETCH( QList<SkrPoint>, points );
      QFETCH( double, tolerance );
      QFETCH( QList<SkrPoint>, expected );
      QCOMPARE( SkrDouglasPeucker::reducePoints( points, tolerance ), expected );
    }

    //! The simplify tool's reduction keeps the z and m of the vertices it keeps.
    void reduceFeatureKeepsZAndM()
    {
      SkrFeature line;
      line.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "LINESTRING ZM (0 0 1 10, 1 0.1 2 20, 2 0 3 30, 3 3 4 40, 4 0 5 50)" ) ) );
      // (3, 3) and (2, 0) stay, as in the zigzag above. (1, 0.1) is then 0.1 from the chord
      // between (0, 0) and (2, 0) and goes. Its z of 2 and m of 20 must go with it, without
      // shifting the values of the later vertices.
      QVERIFY( SkrDouglasPeucker::reduceLine( line, 0.5 ) );
      QCOMPARE( line.geometry()->exportToWkt(), QStringLiteral( "LINESTRING ZM (0 0 1 10, 2 0 3 30, 3 3 4 40, 4 0 5 50)" ) );

      SkrFeature polygon;
      polygon.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POLYGON Z ((0 0 1, 2 0.1 2, 4 0 3, 4 4 4, 0 4 5, 0 0 1))" ) ) );
      // (4, 4) is farthest from the start and (4, 0) is 2.83 from the diagonal, so both stay. (2,
      // 0.1) is just 0.1 from the lower edge and goes, together with its z.
      QVERIFY( SkrDouglasPeucker::reducePolygon( polygon, 0.5 ) );
      QCOMPARE( polygon.geometry()->exportToWkt(), QStringLiteral( "POLYGON Z ((0 0 1, 4 0 3, 4 4 4, 0 4 5, 0 0 1))" ) );
    }

    // Rows with ok = false describe shapes that have nothing to give up: a line that is already
    // its two ends, a ring that is a triangle, and an empty list. Their bounds are not compared.
    void toleranceBounds_data()
    {
      QTest::addColumn<QList<SkrPoint> >( "points" );
      QTest::addColumn<bool>( "isLine" );
      QTest::addColumn<bool>( "ok" );
      QTest::addColumn<double>( "lowest" );
      QTest::addColumn<double>( "highest" );
      QTest::addColumn<double>( "fuzz" );

      // the middle vertex is 1 from the chord: the doubling steps from 1e-6 around 1
      const double below = 1e-6 * std::pow( 2.0, 19 );
      // 1e-6 doubled 19 times is 0.524288 and 20 times 1.048576. The vertex at distance 1 is still
      // kept at the first value and gone at the second, so these two are the bounds of the
      // three-vertex line.
      const double above = 1e-6 * std::pow( 2.0, 20 );
      QTest::newRow( "three vertices" ) << QList<SkrPoint> { { 0, 0 }, { 1, 1 }, { 2, 0 } } << true << true << below << above << 0.0;
      QTest::newRow( "two vertices" ) << QList<SkrPoint> { { 0, 0 }, { 2, 0 } } << true << false << 0.0 << 0.0 << 0.0;
      // the ring goes from five vertices to three at once (at the diagonal's half, 2.83): the
      // upper bound is where the search for four ends, just below
      QTest::newRow( "quadrilateral" ) << QList<SkrPoint> { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 }, { 0, 0 } } << false << true
                                       << 1e-6 * std::pow( 2.0, 21 ) << std::sqrt( 8.0 ) - 0.00005 << 0.00005;
      QTest::newRow( "triangle" ) << QList<SkrPoint> { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 0 } } << false << false << 0.0 << 0.0 << 0.0;
      QTest::newRow( "empty" ) << QList<SkrPoint>() << true << false << 0.0 << 0.0 << 0.0;
    }

    void toleranceBounds()
    {
      QFETCH( QList<SkrPoint>, points );
      QFETCH( bool, isLine );
      QFETCH( bool, ok );
      QFETCH( double, lowest );
      QFETCH( double, highest );
      QFETCH( double, fuzz );

      // -5 cannot be a real tolerance, so finding it unchanged after a refusal shows that the
      // lower bound was not written.
      double low = -5;
      double high = -5;
      QCOMPARE( SkrMapToolSimplify::toleranceBounds( points, isLine, low, high ), ok );
      if ( !ok )
      {
        QCOMPARE( low, -5.0 );
        return;
      }
      QCOMPARE( low, lowest );
      // With a fuzz of 0 the upper bound has to match exactly. The quadrilateral allows 0.00005
      // either way around a value 0.00005 below sqrt(8), so its bound may lie from 0.0001 below
      // sqrt(8) up to sqrt(8) itself.
      QVERIFY2( std::fabs( high - highest ) <= fuzz, qPrintable( QString::number( high, 'g', 17 ) ) );
      // nothing goes at the lower bound
      QCOMPARE( SkrDouglasPeucker::reducePoints( points, low ).size(), points.size() );
    }

    void sliderScale_data()
    {
      // The scale is a power of ten that lifts a small lower bound to 1 or more: 0.524288 needs
      // 10, and 0.00012 needs 10000, which gives 1.2. A bound that is already 1 or more needs no
      // scaling.
      QTest::addColumn<double>( "lowest" );
      QTest::addColumn<double>( "highest" );
      QTest::addColumn<int>( "scale" );

      QTest::newRow( "below one" ) << 0.524288 << 1.048576 << 10;
      QTest::newRow( "small" ) << 0.00012 << 0.5 << 10000;
      QTest::newRow( "above one" ) << 2.0 << 5.0 << 1;
      // No factor lifts 0 to 1, so a search that looked just at the lower bound would not end
      // here.
      QTest::newRow( "zero lower bound" ) << 0.0 << 0.5 << 1000000;
      // the bounds of a straight line: the scale would leave the int range
      QTest::newRow( "overflow" ) << 0.0 << 1e-15 << 1000000000;
      // 3e9 is beyond the int range even unscaled, so the scale stays at 1 although the lower
      // bound of 0.5 would ask for 10.
      QTest::newRow( "huge upper bound" ) << 0.5 << 3e9 << 1;
      // The lower bound alone would ask for 1e9, but 1000 times that does not fit an int. 1e6
      // brings the upper bound to 1e9, which fits; one more power of ten would not.
      QTest::newRow( "upper bound shrinks the scale" ) << 1e-9 << 1000.0 << 1000000;
    }

    void sliderScale()
    {
      QFETCH( double, lowest );
      QFETCH( double, highest );
      QFETCH( int, scale );
      const int got = SkrMapToolSimplify::computeSliderScale( lowest, highest );
      QCOMPARE( got, scale );
      QVERIFY( got >= 1 );
    }

    void simplifyLineAndPolygon_data()
    {
      QTest::addColumn<int>( "ogrType" );
      QTest::addColumn<QString>( "input" );
      QTest::addColumn<QPointF>( "pick" );
      QTest::addColumn<QString>( "expected" );

      // The vertex (30, 10) is farthest from the chord between the ends, at 400 / 36.06 = 11.09.
      // Once the tolerance reaches that, the two inner vertices go together and only the ends are
      // left.
      QTest::newRow( "line" ) << int( wkbLineString ) << "LINESTRING(10 10,20 11,30 10,40 30)" << QPointF( 20, 11 )
                              << "LINESTRING(10 10,40 30)";
      // The bulge at (31, 20) is 1 off the right-hand edge, while the corners (30, 10) and (10,
      // 30) are 14.14 off the diagonal. Just below 14.14 the bulge is gone and the four corners
      // still stand. The pick is on the left edge, away from any vertex.
      QTest::newRow( "polygon" ) << int( wkbPolygon ) << "POLYGON((10 10,30 10,31 20,30 30,10 30,10 10))" << QPointF( 10, 20 )
                                 << "POLYGON((10 10,30 10,30 30,10 30,10 10))";
    }

    void simplifyLineAndPolygon()
    {
      QFETCH( int, ogrType );
      QFETCH( QString, input );
      QFETCH( QPointF, pick );
      QFETCH( QString, expected );

      SkrVectorLayer *layer = editableLayer( ogrType, { input } );
      QVERIFY( layer );
      useTool( mApp->mActionSimplifyFeature );
      SkrMapToolSimplify *tool = static_cast<SkrMapToolSimplify *>( canvas()->mapTool() );
      SkrModalCloser closer;
      // One click is enough: it picks the feature, opens the dialog and shows the preview. Nothing
      // is stored until OK is pressed.
      click( pick.x(), pick.y() );
      QCOMPARE( closer.count(), 0 );
      QVERIFY( tool->dialog()->isVisible() );
      QVERIFY( tool->previewBand() );

      // the slider's top is the tolerance that leaves the ends of a line, four vertices of a ring
      QSlider *slider = tool->dialog()->findChild<QSlider *>( QStringLiteral( "horizontalSlider" ) );
      slider->setValue( slider->maximum() );
      tool->dialog()->findChild<QPushButton *>( QStringLiteral( "okButton" ) )->click();
      QVERIFY( !tool->dialog()->isVisible() );
      QVERIFY( !tool->previewBand() );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Geometry simplified" ) );
      const std::unique_ptr<SkrGeometry> got = geometry( layer, features( layer ).at( 0 ).id() );
      QVERIFY2( got->isGeosEqual( *wkt( expected ) ), qPrintable( got->exportToWkt() ) );
    }

    void simplifyStoresWhatThePreviewShows()
    {
      // two picks with different slider scales: the slider keeps its place, and OK stores the
      // tolerance the preview shows for the second feature
      SkrVectorLayer *layer = editableLayer( wkbLineString, { "LINESTRING(10 10,20 10.01,30 10,40 30)", "LINESTRING(10 50,20 51,30 50,40 70)" } );
      QVERIFY( layer );
      useTool( mApp->mActionSimplifyFeature );
      SkrMapToolSimplify *tool = static_cast<SkrMapToolSimplify *>( canvas()->mapTool() );
      click( 20, 10 );
      QSlider *slider = tool->dialog()->findChild<QSlider *>( QStringLiteral( "horizontalSlider" ) );
      slider->setValue( 50 );
      // Picks the second line while the dialog is still open for the first, without pressing OK in
      // between.
      click( 20, 51 );
      QVERIFY( tool->dialog()->isVisible() );
      QCOMPARE( slider->value(), 50 );
      // This result needs a tolerance of at least 1, the distance of (20, 51) from its chord, and
      // below 11.09, that of (30, 50) from the chord between the ends. A tolerance suited to the
      // first line's bump of 0.01 would leave all four vertices.
      const QString expected = QStringLiteral( "LINESTRING(10 50,30 50,40 70)" );
      // asGeometry cannot be called through the const pointer that previewBand returns, hence the
      // cast. The geometry it returns belongs to the caller.
      std::unique_ptr<SkrGeometry> preview( const_cast<SkrRubberBand *>( tool->previewBand() )->asGeometry() );
      QVERIFY2( preview && preview->isGeosEqual( *wkt( expected ) ), qPrintable( preview ? preview->exportToWkt() : QString() ) );
      tool->dialog()->findChild<QPushButton *>( QStringLiteral( "okButton" ) )->click();
      const QList<SkrFeature> after = features( layer );
      QVERIFY2( after.at( 1 ).geometry()->isGeosEqual( *wkt( expected ) ), qPrintable( after.at( 1 ).geometry()->exportToWkt() ) );
      // The first line was picked but never confirmed, so it still has its four vertices.
      QCOMPARE( after.at( 0 ).geometry()->asPolyline().size(), 4 );
    }

    void simplifyRefuses_data()
    {
      QTest::addColumn<int>( "ogrType" );
      QTest::addColumn<QString>( "input" );
      QTest::addColumn<QString>( "title" );
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<bool>( "preview" );

      // The same message covers a ring without a vertex to spare, a polygon with a hole and a line
      // of two points. The polygon with the hole is refused although its outer ring has four
      // corners.
      const QString cannot = QStringLiteral( "This feature cannot be simplified. Check if feature has enough vertices to be simplified." );
      QTest::newRow( "triangle" ) << int( wkbPolygon ) << "POLYGON((10 10,30 10,30 30,10 10))" << "Unsupported operation" << cannot << true;
      QTest::newRow( "hole" ) << int( wkbPolygon ) << "POLYGON((10 10,40 10,40 40,10 40,10 10),(20 20,25 20,25 25,20 20))"
                              << "Unsupported operation" << cannot << true;
      QTest::newRow( "two vertices" ) << int( wkbLineString ) << "LINESTRING(10 10,30 10)" << "Unsupported operation" << cannot << true;
      QTest::newRow( "multipart" ) << int( wkbMultiLineString ) << "MULTILINESTRING((10 10,20 11,30 10),(10 30,30 30))"
                                   << "Unsupported operation" << "Multipart features are not supported for simplification." << false;
    }

    void simplifyRefuses()
    {
      QFETCH( int, ogrType );
      QFETCH( QString, input );
      QFETCH( QString, title );
      QFETCH( QString, text );
      QFETCH( bool, preview );

      SkrVectorLayer *layer = editableLayer( ogrType, { input } );
      QVERIFY( layer );
      useTool( mApp->mActionSimplifyFeature );
      SkrMapToolSimplify *tool = static_cast<SkrMapToolSimplify *>( canvas()->mapTool() );
      SkrModalCloser closer;
      // (10, 10) is the first vertex of every input, so one pick position serves all rows.
      click( 10, 10 );
      QCOMPARE( closer.titles(), QStringList { title } );
      QCOMPARE( closer.texts(), QStringList { text } );
      QVERIFY( !tool->dialog()->isVisible() );
      // The features refused for their shape keep the preview band after the message, whereas a
      // multipart feature gets none.
      QCOMPARE( tool->previewBand() != nullptr, preview );
      QCOMPARE( layer->undoStack()->count(), 0 );
    }

    // ---- rotate point symbols

    void roundToFifteen_data()
    {
      // Rounds to the nearest multiple of 15, with the half going up: 7.5 gives 15. 352 is 7 above
      // 345 and falls back, 353 is 8 above and goes on to 360, which is not wrapped to 0. Negative
      // values give 0, even -20, whose nearest multiple would be -15.
      QTest::addColumn<double>( "value" );
      QTest::addColumn<int>( "expected" );
      QTest::newRow( "7.4" ) << 7.4 << 0;
      QTest::newRow( "7.5" ) << 7.5 << 15;
      QTest::newRow( "127.4" ) << 127.4 << 120;
      QTest::newRow( "127.6" ) << 127.6 << 135;
      QTest::newRow( "352" ) << 352.0 << 345;
      QTest::newRow( "353" ) << 353.0 << 360;
      QTest::newRow( "-10" ) << -10.0 << 0;
      QTest::newRow( "-20" ) << -20.0 << 0;
    }

    void roundToFifteen()
    {
      QFETCH( double, value );
      QFETCH( int, expected );
      QCOMPARE( SkrMapToolRotatePointSymbols::roundToFifteen( value ), expected );
    }

    void azimuth_data()
    {
      // The position is an offset in pixels from the centre, with y pointing down. The angle
      // starts at 0 straight up and grows clockwise, so (10, 0) is 90 and (-10, 0) is 270.
      QTest::addColumn<QPoint>( "pos" );
      QTest::addColumn<double>( "expected" );
      QTest::newRow( "up" ) << QPoint( 0, -10 ) << 0.0;
      QTest::newRow( "right" ) << QPoint( 10, 0 ) << 90.0;
      QTest::newRow( "down" ) << QPoint( 0, 10 ) << 180.0;
      QTest::newRow( "left" ) << QPoint( -10, 0 ) << 270.0;
      QTest::newRow( "up right" ) << QPoint( 10, -10 ) << 45.0;
    }

    void azimuth()
    {
      QFETCH( QPoint, pos );
      QFETCH( double, expected );
      QVERIFY( std::fabs( SkrMapToolRotatePointSymbols::azimuth( QPoint( 100, 100 ), QPoint( 100, 100 ) + pos ) - expected ) < 1e-9 );
    }

    void rotationItem()
    {
      SkrPointRotationItem item( canvas() );
      QCOMPARE( item.shownRotation( 30 ), 30 );
      item.setCounterClockwise( 1 );
      // Counter-clockwise shows 360 minus the rotation. Full turns are taken off first: 390 counts
      // as 30 and gives 330 as well.
      QCOMPARE( item.shownRotation( 30 ), 330 );
      QCOMPARE( item.shownRotation( 390 ), 330 );

      // no symbol image: room for the number only
      item.setSymbolWithArrow( QImage() );
      // Has to match the font the item draws its number with, as the expected size is measured
      // from it; "360" stands for the widest text.
      QFont font;
      font.setPointSize( 12 );
      font.setBold( true );
      const QFontMetricsF metrics( font );
      QCOMPARE( item.itemSize(), QSizeF( metrics.horizontalAdvance( QStringLiteral( "360" ) ), metrics.height() ) );

      QImage image( 40, 40, QImage::Format_ARGB32 );
      image.fill( Qt::transparent );
      item.setSymbolWithArrow( image );
      QCOMPARE( item.itemSize().height(), 40.0 );
      // the arrow's shaft runs up the middle in red
      const QImage drawn = item.pixmap().toImage();
      // Column 20 is the middle of the 40 pixel wide image, where the shaft runs. Column 5 in the
      // same row lies beside it and must have stayed transparent.
      QCOMPARE( QColor( drawn.pixel( 20, 30 ) ), QColor( Qt::red ) );
      QCOMPARE( drawn.pixel( 5, 30 ), QColor( Qt::transparent ).rgba() );
    }

    void rotateSymbolByDragging_data()
    {
      // The positions are offsets from the symbol's centre. The drag starts straight above it, at
      // angle 0, and the symbol starts at 30, so the result is 30 plus the angle of the end
      // position: (20, 0) is at 90 and gives 120, (-20, -20) is at 315 and gives 345.
      QTest::addColumn<QPoint>( "to" );
      QTest::addColumn<bool>( "ctrl" );
      QTest::addColumn<int>( "expected" );

      // from up to right: a quarter turn clockwise
      QTest::newRow( "quarter" ) << QPoint( 20, 0 ) << false << 120;
      // counter-clockwise past north: from up to up-left
      QTest::newRow( "counter-clockwise" ) << QPoint( -20, -20 ) << false << 345;
      // 30 + 97.4 = 127.4 snaps to 120; without Ctrl truncated
      QTest::newRow( "ctrl down" ) << QPoint( 1000, 129 ) << true << 120;
      QTest::newRow( "no ctrl" ) << QPoint( 1000, 129 ) << false << 127;
    }

    void rotateSymbolByDragging()
    {
      QFETCH( QPoint, to );
      QFETCH( bool, ctrl );
      QFETCH( int, expected );

      SkrVectorLayer *layer = editableLayer( wkbPoint, { "POINT(50 50)", "POINT(90 90)" }, 4326,
      { { QStringLiteral( "name" ), OFTString }, { QStringLiteral( "rot" ), OFTInteger } },
      { { QStringLiteral( "a" ), 30 }, { QStringLiteral( "b" ), 0 } } );
      QVERIFY( layer );
      QVERIFY( layer->rendererV2() );
      // The layer has a field called rot, but that alone does not count: the renderer has to name
      // it as its rotation field.
      QVERIFY( !SkrMapToolRotatePointSymbols::layerHasRotationField( layer ) );
      layer->rendererV2()->setRotationField( QStringLiteral( "rot" ) );
      QVERIFY( SkrMapToolRotatePointSymbols::layerHasRotationField( layer ) );
      // editableLayer refreshed the actions before the rotation field was set, so they are
      // refreshed again; otherwise the rotate action might not be enabled for useTool.
      mApp->activateDeactivateLayerRelatedActions( layer );
      useTool( mApp->mActionRotatePointSymbols );
      const SkrFeatureId fid = features( layer ).at( 0 ).id();
      SkrMapToolRotatePointSymbols *tool = static_cast<SkrMapToolRotatePointSymbols *>( canvas()->mapTool() );

      const QPoint centre = pixel( 50, 50 );
      SkrModalCloser closer;
      // Five pixels above the centre is near enough to pick the point and makes the drag start at
      // angle 0.
      press( centre + QPoint( 0, -5 ) );
      QVERIFY( tool->rotationItem() );
      // a second press during the drag replaces the preview, it does not add one
      press( centre + QPoint( 0, -5 ) );
      QCOMPARE( itemsOnCanvas<SkrPointRotationItem>(), 1 );
      moveTo( centre + to, ctrl ? Qt::ControlModifier : Qt::NoModifier );
      release( centre + to );
      QCOMPARE( closer.count(), 0 );
      QVERIFY( !tool->rotationItem() );
      QCOMPARE( itemsOnCanvas<SkrPointRotationItem>(), 0 );

      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Rotate symbol" ) );
      canvas()->stopRendering();
      SkrFeature f;
      // The attributes are fetched without the geometry here, the opposite of what geometry() asks
      // for.
      QVERIFY( layer->featureAtId( fid, f, false, true ) );
      QCOMPARE( f.attributeMap().value( layer->fieldNameIndex( QStringLiteral( "rot" ) ) ).toInt(), expected );
    }

    // A layer drawn by the classic symbology rotates by the fields of its symbols: every
    // such field gets the angle, in one edit command.
    void rotateClassicSymbols()
    {
      SkrVectorLayer *layer = editableLayer( wkbPoint, { "POINT(50 50)" }, 4326,
      { { QStringLiteral( "rot" ), OFTInteger }, { QStringLiteral( "angle" ), OFTInteger } }, { { 30, 30 } } );
      QVERIFY( layer );
      SkrSingleSymbolRenderer *classic = new SkrSingleSymbolRenderer( Skerry::Point );
      SkrSymbol *symbol = new SkrSymbol( Skerry::Point );
      classic->addSymbol( symbol );
      layer->setRenderer( classic );
      layer->setUsingRendererV2( false );
      QList<int> fields;
      // A return of 0 does not mean that fields were found, as the list is empty here. Whether the
      // layer can be rotated has to be read from the list.
      QCOMPARE( SkrMapToolRotatePointSymbols::collectRotationFields( layer, fields ), 0 );
      QVERIFY( fields.isEmpty() );
      QVERIFY( !SkrMapToolRotatePointSymbols::layerHasRotationField( layer ) );
      // the new symbology's rotation field does not count while the layer draws classically
      layer->rendererV2()->setRotationField( QStringLiteral( "angle" ) );
      QVERIFY( !SkrMapToolRotatePointSymbols::layerHasRotationField( layer ) );

      const int rot = layer->fieldNameIndex( QStringLiteral( "rot" ) );
      layer->renderer()->symbols().first()->setRotationClassificationField( rot );
      QCOMPARE( SkrMapToolRotatePointSymbols::collectRotationFields( layer, fields ), 0 );
      QCOMPARE( fields, QList<int>() << rot );
      QVERIFY( SkrMapToolRotatePointSymbols::layerHasRotationField( layer ) );

      // The tool is made directly instead of through the main window's action and lives on the
      // stack, so it must be taken off the canvas before this function returns.
      SkrMapToolRotatePointSymbols tool( canvas() );
      canvas()->setMapTool( &tool );
      SkrModalCloser closer;
      const QPoint centre = pixel( 50, 50 );
      press( centre + QPoint( 0, -5 ) );
      // the preview shows the classic marker
      QVERIFY( tool.rotationItem() );
      moveTo( centre + QPoint( 20, 0 ), Qt::NoModifier );
      release( centre + QPoint( 20, 0 ) );
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( layer->undoStack()->count(), 1 );
      canvas()->stopRendering();
      SkrFeature f;
      QVERIFY( layer->featureAtId( features( layer ).at( 0 ).id(), f, false, true ) );
      // 30 plus the quarter turn gives 120 in rot, the field set on the symbol. The field angle
      // keeps its 30 although the other renderer names it, because the layer is drawn classically.
      QCOMPARE( f.attributeMap().value( rot ).toInt(), 120 );
      QCOMPARE( f.attributeMap().value( layer->fieldNameIndex( QStringLiteral( "angle" ) ) ).toInt(), 30 );
      // cleanup switches tools too late for this one: by then the local tool is destroyed and the
      // canvas would hold a dangling pointer.
      canvas()->unsetMapTool( &tool );
    }

    // Goes through the cases in which a press starts no rotation. The layer has an integer field,
    // but at first no renderer names it as the rotation field. The closer collects the messages of
    // all three presses, so the second one is at index 1.
    void rotateMessages()
    {
      SkrVectorLayer *layer = editableLayer( wkbPoint, { "POINT(50 50)" }, 4326,
      { { QStringLiteral( "rot" ), OFTInteger } }, { { 10 } } );
      QVERIFY( layer );
      SkrMapToolRotatePointSymbols tool( canvas() );
      canvas()->setMapTool( &tool );
      SkrModalCloser closer;

      // no point near: that message comes first, also without a rotation field
      press( pixel( 150, 150 ) );
      release( pixel( 150, 150 ) );
      QCOMPARE( closer.titles(), QStringList { QStringLiteral( "No point feature" ) } );

      press( pixel( 50, 50 ) + QPoint( 0, -5 ) );
      release( pixel( 50, 50 ) + QPoint( 0, -5 ) );
      // value(1) gives an empty string when there is no second message, so the comparison fails in
      // an orderly way where at(1) would assert.
      QCOMPARE( closer.titles().value( 1 ), QStringLiteral( "No rotation Attributes" ) );
      QCOMPARE( closer.texts().value( 1 ), QStringLiteral( "The active point layer does not have a rotation attribute" ) );

      // a rotation field the layer does not have: offered, but the press does nothing
      layer->rendererV2()->setRotationField( QStringLiteral( "missing" ) );
      // The check goes by the name set on the renderer and does not look whether the layer has
      // such a field, which is why the press that follows has to cope with it.
      QVERIFY( SkrMapToolRotatePointSymbols::layerHasRotationField( layer ) );
      press( pixel( 50, 50 ) + QPoint( 0, -5 ) );
      QVERIFY( !tool.rotationItem() );
      release( pixel( 50, 50 ) + QPoint( 0, -5 ) );
      // Still the two messages from before: the third press is ignored silently, and no edit
      // command is left behind.
      QCOMPARE( closer.count(), 2 );
      QCOMPARE( layer->undoStack()->count(), 0 );
      canvas()->unsetMapTool( &tool );
    }
};

// Provides the program's entry point for this class. The moc include has to follow because the
// Q_OBJECT class is declared in a source file and not in a header.
SKERRY_TEST_MAIN( TestSkrEditingTools )
#include "testskreditingtools.moc"
