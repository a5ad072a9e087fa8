/*
 * Sends mouse clicks and key presses to the canvas of one main window and checks what the capture,
 * ring, part and undo code makes of them. editableLayer() writes a data set with OGR, loads it and
 * starts editing; useTool() triggers an action and click() turns map points into pixels. Results
 * are read from the edited layer, its undo stack or the committed file. Expected coordinates come
 * from landing(), because a click hits a whole pixel. Boxes and forms block the click that opens
 * them, so whatever answers them is set up first. init() and cleanup() restore view, settings and
 * layers between tests.
 */
#include "skrtestutils.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrfeatureaction.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptooladdfeature.h"
#include "skrmaptopixel.h"
#include "skrproject.h"
#include "skrresources.h"
#include "skrrubberband.h"
#include "skrundowidget.h"
#include "skrvertexmarker.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUndoStack>
#include <QUndoView>

#include <cmath>
#include <memory>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace
{
  //! One click of a test: map position and button.
  struct Click
  {
    double x;
    double y;
    Qt::MouseButton button;
  };
}
// Lets a list of clicks be stored in a QVariant, as the data columns and QFETCH require.
Q_DECLARE_METATYPE( QList<Click> )

// Capturing features, parts and rings on real layers through the main window, deleting rings
// and parts, and the undo panel.
class TestSkrDigitizing : public QObject
{
    Q_OBJECT

  private:
    // One window serves all tests. The canvas, the current tool and the active layer belong to it
    // and carry over unless init() or cleanup() resets them.
    SkerryApp *mApp = nullptr;
    QTemporaryDir mDir;
    // Counts up over the whole run and is not reset, so no two data sets share a file name, even
    // after their layers have been removed.
    int mFileCount = 0;

    SkrMapCanvas *canvas() { return mApp->mapCanvas(); }

    //! A data set written with OGR, added through the main window, current and in editing mode.
    SkrVectorLayer *editableLayer( const QString &driver, int ogrType, const QStringList &wkts, int epsg = 4326 )
    {
      const QString ext = driver == QLatin1String( "GPKG" ) ? QStringLiteral( "gpkg" ) : QStringLiteral( "shp" );
      const QString path = mDir.filePath( QStringLiteral( "layer%1.%2" ).arg( ++mFileCount ).arg( ext ) );
      QString error;
      // The data set gets one text field called name. A failure here, or in the steps below,
      // returns null, which callers check with QVERIFY before using the layer.
      if ( !SkrTestUtils::writeVector( path, driver, QStringLiteral( "data" ), ogrType, epsg,
      { { QStringLiteral( "name" ), OFTString } }, wkts, {}, &error ) )
      {
        qWarning( "%s", qPrintable( error ) );
        return nullptr;
      }
      SkrVectorLayer *layer = mApp->addVectorLayer( path, QStringLiteral( "data%1" ).arg( mFileCount ), QStringLiteral( "ogr" ) );
      if ( !layer )
        return nullptr;
      // The layer is made active before editing starts, and the actions are refreshed after it.
      // useTool() insists on an enabled action, so leaving out the refresh would make the tests
      // fail there.
      mApp->setActiveLayer( layer );
      if ( !mApp->toggleEditing( layer ) )
        return nullptr;
      mApp->activateDeactivateLayerRelatedActions( layer );
      // the first layers added zoom the map to them
      resetView();
      return layer;
    }

    //! A quarter map unit per pixel from the origin: map points of whole units are pixels exactly.
    void resetView()
    {
      // 400 pixels at a quarter unit each make 100 map units, the area within which nearly all the
      // clicks fall. A smaller canvas would put them outside the view.
      const QSize size = canvas()->mapRenderer()->outputSize();
      QVERIFY( size.width() >= 400 && size.height() >= 400 );
      canvas()->setExtent( SkrRectangle( 0, 0, size.width() * 0.25, size.height() * 0.25 ) );
      // Goes from map to pixel and back. One map unit is four pixels, so (40, 50) has to return
      // exactly, which the comparisons without tolerance rely on.
      const SkrPoint p = canvas()->getCoordinateTransform()->toMapCoordinates( pixel( 40, 50 ) );
      QCOMPARE( p, SkrPoint( 40, 50 ) );
      // the tests read the layers on this thread: the canvas must not be drawing them
      canvas()->stopRendering();
    }

    //! The canvas pixel of the map point (x, y).
    QPoint pixel( double x, double y )
    {
      // Rounds to a whole pixel, as a mouse event does. In the view of resetView() whole map units
      // lose nothing by this; in other views landing() tells what the rounding did.
      const SkrPoint p = canvas()->getCoordinateTransform()->transform( x, y );
      return QPoint( qRound( p.x() ), qRound( p.y() ) );
    }

    //! Where a click at the map point (x, y) lands, in map coordinates.
    SkrPoint landing( double x, double y )
    {
      // Compare results with this and not with the x and y passed to click(), which may lie
      // between two pixels.
      return canvas()->getCoordinateTransform()->toMapCoordinates( pixel( x, y ) );
    }

    // Sent to the viewport, since a graphics view receives its mouse events there; key() addresses
    // the canvas itself. In the capture tools a right click adds the last vertex and ends the
    // capture.
    void click( double x, double y, Qt::MouseButton button = Qt::LeftButton )
    {
      QTest::mouseClick( canvas()->viewport(), button, Qt::NoModifier, pixel( x, y ) );
    }

    void key( Qt::Key k )
    {
      QTest::keyClick( canvas(), k );
    }

    // Keeps the part of the layer source before the first '|', which is the path OGR can open.
    static QString sourcePath( SkrVectorLayer *layer )
    {
      return layer->source().section( QLatin1Char( '|' ), 0, 0 );
    }

    //! Every vertex of \a g in order.
    static QList<SkrPoint> vertices( const SkrGeometry &g )
    {
      // The vertex count is not known beforehand, so the loop runs until the distance comes back
      // negative, the sign that there is no vertex with that number. The point passed in is
      // arbitrary, as only the sign is used.
      QList<SkrPoint> list;
      for ( int i = 0;; ++i )
      {
        if ( g.sqrDistToVertexAt( SkrPoint(), i ) < 0 )
          break;
        list << g.vertexAt( i );
      }
      return list;
    }

    // Compares each axis separately, so points off by the tolerance in both directions still count
    // as near.
    static bool near( const SkrPoint &a, const SkrPoint &b, double tolerance = 1e-6 )
    {
      return std::fabs( a.x() - b.x() ) <= tolerance && std::fabs( a.y() - b.y() ) <= tolerance;
    }

    //! The geometry of the only feature of \a layer (as edited), or null.
    std::unique_ptr<SkrGeometry> onlyGeometry( SkrVectorLayer *layer, SkrFeatureId fid )
    {
      // Rendering is stopped first because the canvas may be reading the same layer.
      canvas()->stopRendering();
      SkrFeature f;
      if ( !layer->featureAtId( fid, f, true, false ) || !f.geometry() )
        return nullptr;
      // A copy, because the geometry reached through f belongs to a local feature that ends with
      // this function.
      return std::unique_ptr<SkrGeometry>( new SkrGeometry( *f.geometry() ) );
    }

    // Reads the layer as edited, with geometries but without attributes. A test that needs
    // attribute values has to fetch the feature with featureAtId().
    QList<SkrFeature> features( SkrVectorLayer *layer )
    {
      canvas()->stopRendering();
      QList<SkrFeature> list;
      layer->select( SkrAttributeList(), SkrRectangle(), true, false );
      SkrFeature f;
      while ( layer->nextFeature( f ) )
        list << f;
      return list;
    }

    // Checks the action before the trigger and the canvas tool after it. Without the second check,
    // later clicks could go to whichever tool was current before.
    void useTool( QAction *action )
    {
      QVERIFY( action->isEnabled() );
      action->trigger();
      QVERIFY( canvas()->mapTool() && canvas()->mapTool()->action() == action );
    }

    // init() removes the topology and intersection entries again, so a test need not clean up
    // after setting them.
    void setEntry( const QString &key, int value )
    {
      SkrProject::instance()->writeEntry( QStringLiteral( "Digitizing" ), key, value );
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      qRegisterMetaType<QList<Click> >();
      skerryInitResources();
      mApp = new SkerryApp( nullptr, false );
      // Large enough to leave a canvas of at least 400 x 400 pixels beside the panels, which
      // resetView() demands. Processing events lets the new size take effect before the first test
      // measures it.
      mApp->resize( 1000, 800 );
      QCoreApplication::processEvents();
    }

    // Runs before every test and every data row. It removes what earlier tests stored, so that the
    // defaults apply again.
    void init()
    {
      resetView();
      // no snapping, no topology, no intersection removal unless a test says so
      for ( const char *key : { "/TopologicalEditing", "/AvoidIntersectionsList" } )
        SkrProject::instance()->removeEntry( QStringLiteral( "Digitizing" ), QLatin1String( key ) );
      QSettings().remove( QStringLiteral( "/skerry/digitizing/validate_geometries" ) );
      // no feature form unless a test asks for it
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/disable_enter_attribute_values_dialog" ), true );
      QSettings().remove( QStringLiteral( "/skerry/digitizing/reuseLastValues" ) );
    }

    void cleanup()
    {
      // Order matters: the pan tool first takes the place of the tool under test, then open edits
      // are rolled back, and the layers go last, when no capture or edit session depends on them.
      mApp->pan();
      for ( SkrMapLayer *layer : SkrMapLayerRegistry::instance()->mapLayers() )
      {
        SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
        if ( vlayer && vlayer->isEditable() )
          vlayer->rollBack();
      }
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      // addFeatureReprojectedOnTheFly() turns this on. Left on, it would alter where the clicks of
      // the next test land.
      canvas()->mapRenderer()->setProjectionsEnabled( false );
    }

    void cleanupTestCase()
    {
      delete mApp;
    }

    // The lists end with a right click where a line or ring has to be finished. That click counts
    // as a vertex too, so three clicks give three vertices.
    void addFeatureWritesEachType_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<int>( "ogrType" );
      QTest::addColumn<QList<Click> >( "clicks" );
      QTest::addColumn<int>( "expectedType" );

      const QList<Click> point { { 20, 30, Qt::LeftButton } };
      const QList<Click> line { { 10, 10, Qt::LeftButton }, { 50, 10, Qt::LeftButton }, { 50, 60, Qt::RightButton } };
      const QList<Click> ring { { 10, 10, Qt::LeftButton }, { 60, 10, Qt::LeftButton }, { 60, 60, Qt::RightButton } };
      QTest::newRow( "point gpkg" ) << "GPKG" << int( wkbPoint ) << point << int( Skerry::WKBPoint );
      // any button adds a point
      QTest::newRow( "point shp, right button" ) << "ESRI Shapefile" << int( wkbPoint ) << QList<Click> { { 20, 30, Qt::RightButton } } << int( Skerry::WKBPoint );
      // With a point layer one click completes the feature, so there is no capture for a
      // particular button to begin or end.
      QTest::newRow( "point gpkg, middle button" ) << "GPKG" << int( wkbPoint ) << QList<Click> { { 20, 30, Qt::MiddleButton } } << int( Skerry::WKBPoint );
      // a middle click adds a vertex without beginning the capture; the next left click begins it
      QTest::newRow( "line gpkg, first vertex by the middle button" ) << "GPKG" << int( wkbLineString )
          << QList<Click> { { 10, 10, Qt::MiddleButton }, { 50, 10, Qt::LeftButton }, { 50, 60, Qt::RightButton } } << int( Skerry::WKBLineString );
      QTest::newRow( "multipoint gpkg" ) << "GPKG" << int( wkbMultiPoint ) << point << int( Skerry::WKBMultiPoint );
      QTest::newRow( "line shp" ) << "ESRI Shapefile" << int( wkbLineString ) << line << int( Skerry::WKBLineString );
      QTest::newRow( "multiline gpkg" ) << "GPKG" << int( wkbMultiLineString ) << line << int( Skerry::WKBMultiLineString );
      QTest::newRow( "polygon of three clicks gpkg" ) << "GPKG" << int( wkbPolygon ) << ring << int( Skerry::WKBPolygon );
      QTest::newRow( "polygon shp" ) << "ESRI Shapefile" << int( wkbPolygon ) << ring << int( Skerry::WKBPolygon );
      QTest::newRow( "multipolygon gpkg" ) << "GPKG" << int( wkbMultiPolygon ) << ring << int( Skerry::WKBMultiPolygon );
    }

    void addFeatureWritesEachType()
    {
      QFETCH( QString, driver );
      QFETCH( int, ogrType );
      QFETCH( QList<Click>, clicks );
      QFETCH( int, expectedType );

      SkrVectorLayer *layer = editableLayer( driver, ogrType, {} );
      QVERIFY( layer );
      useTool( mApp->mActionAddFeature );

      // Created before the clicks, since a message box would block the click that caused it. A
      // count of 0 later shows that no box appeared.
      SkrModalCloser closer;
      QList<SkrPoint> expected;
      for ( const Click &c : clicks )
      {
        // Worked out before the click, while the view is known to be the one the click will use.
        expected << landing( c.x, c.y );
        click( c.x, c.y, c.button );
      }
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Feature added" ) );

      canvas()->stopRendering();
      // The comparisons below read the file through OGR, so the layer's own buffer cannot hide
      // something that was not written.
      QVERIFY2( layer->commitChanges(), qPrintable( layer->commitErrors().join( '\n' ) ) );
      const QList<std::shared_ptr<SkrGeometry> > written = SkrTestUtils::ogrGeometries( sourcePath( layer ) );
      QCOMPARE( written.size(), 1 );
      // shapefiles do not tell single from multi: the type is the layer's
      if ( driver == QLatin1String( "GPKG" ) )
        QCOMPARE( int( written.at( 0 )->wkbType() ), expectedType );
      if ( written.at( 0 )->type() == Skerry::Polygon )
      {
        // the ring closed; shapefiles turn rings clockwise, so the shape is compared
        std::unique_ptr<SkrGeometry> ring( SkrGeometry::fromPolygon( SkrPolygon() << expected.toVector() ) );
        // Equality of shape does not depend on the starting vertex or the direction of the ring,
        // both of which may differ after writing.
        QVERIFY2( written.at( 0 )->isGeosEqual( *ring ), qPrintable( written.at( 0 )->exportToWkt() ) );
        return;
      }
      const QList<SkrPoint> got = vertices( *written.at( 0 ) );
      QCOMPARE( got.size(), expected.size() );
      // For points and lines the order matters, so vertices are compared one by one. Whole units
      // fall exactly on pixels, which is why a tolerance of 1e-6 is enough.
      for ( int i = 0; i < got.size(); ++i )
        QVERIFY2( near( got.at( i ), expected.at( i ) ), qPrintable( got.at( i ).toString() + " " + expected.at( i ).toString() ) );
    }

    void addFeatureReprojectedOnTheFly()
    {
      // the layer in geographic coordinates, the map in web mercator
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbPoint, {}, 4326 );
      QVERIFY( layer );
      SkrMapRenderer *renderer = canvas()->mapRenderer();
      renderer->setProjectionsEnabled( true );
      renderer->setDestinationCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
      // A view 200 km wide, set after the CRS because its numbers are metres in the map's CRS.
      canvas()->setExtent( SkrRectangle( 1000000, 5000000, 1200000, 5200000 ) );
      useTool( mApp->mActionAddFeature );

      const SkrPoint mapPoint = landing( 1100000, 5100000 );
      click( 1100000, 5100000 );
      canvas()->stopRendering();
      QVERIFY( layer->commitChanges() );
      const QList<std::shared_ptr<SkrGeometry> > written = SkrTestUtils::ogrGeometries( sourcePath( layer ) );
      QCOMPARE( written.size(), 1 );
      SkrCoordinateTransform ct( layer->crs(), renderer->destinationCrs() );
      // The transform is built from layer to map, so reversing it takes the clicked map point back
      // to degrees.
      const SkrPoint expected = ct.transform( mapPoint, SkrCoordinateTransform::ReverseTransform );
      QVERIFY2( near( written.at( 0 )->asPoint(), expected, 1e-7 ), qPrintable( written.at( 0 )->asPoint().toString() ) );
      // Guards the expected value itself: 1100000 m divided by the sphere's radius of 6378137 m is
      // 0.17246 rad, or about 9.88 degrees. Had no transform taken place, both sides could agree
      // in metres.
      QVERIFY( std::fabs( expected.x() - 9.88 ) < 0.01 );
    }

    void refusedWhenNotEditing()
    {
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbPoint, {} );
      QVERIFY( layer );
      useTool( mApp->mActionAddFeature );
      // Remembered because rolling back makes the window take the tool off the canvas; it is put
      // back below so that the click reaches it.
      SkrMapTool *tool = canvas()->mapTool();
      layer->rollBack();
      // the tool stays on the canvas for the test (the main window takes it off when editing stops)
      canvas()->setMapTool( tool );
      SkrModalCloser closer;
      click( 20, 20 );
      // One title and one text also mean that the single click gave a single box.
      QCOMPARE( closer.titles(), QStringList { "Layer not editable" } );
      QCOMPARE( closer.texts(), QStringList { "Cannot edit the vector layer. Use 'Toggle Editing' to make it editable." } );
      QCOMPARE( layer->pendingFeatureCount(), 0 );
    }

    void backspaceAndDeleteDuringCapture()
    {
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbLineString, {} );
      QVERIFY( layer );
      useTool( mApp->mActionAddFeature );
      SkrMapToolAddFeature *tool = qobject_cast<SkrMapToolAddFeature *>( canvas()->mapTool() );
      QVERIFY( tool );

      // nothing to take back yet
      key( Qt::Key_Backspace );
      // Backspace on an empty capture must leave it empty and not make it count below zero.
      QCOMPARE( tool->captureSize(), 0 );

      const SkrPoint a = landing( 10, 10 );
      click( 10, 10 );
      click( 30, 10 );
      click( 30, 30 );
      QCOMPARE( tool->captureSize(), 3 );
      // Both keys take back the last vertex, so the three clicks shrink to the first one.
      key( Qt::Key_Backspace );
      key( Qt::Key_Delete );
      QCOMPARE( tool->captureSize(), 1 );
      // the band: the one vertex left and the point that follows the mouse
      QCOMPARE( tool->captureRubberBand()->numberOfVertices(), 2 );

      // The capture goes on from the vertex that was left: the finished line must run from a to d
      // to e, with nothing of the two removed vertices in it.
      const SkrPoint d = landing( 50, 50 );
      const SkrPoint e = landing( 70, 50 );
      click( 50, 50 );
      click( 70, 50, Qt::RightButton );
      QCOMPARE( tool->captureSize(), 0 );
      QVERIFY( !tool->captureRubberBand() );

      const QList<SkrFeature> added = features( layer );
      QCOMPARE( added.size(), 1 );
      const QList<SkrPoint> got = vertices( *added.at( 0 ).geometry() );
      QCOMPARE( got.size(), 3 );
      QVERIFY( near( got.at( 0 ), a ) && near( got.at( 1 ), d ) && near( got.at( 2 ), e ) );

      // a right click as the first click on a line layer: one vertex, nothing added, no message
      SkrModalCloser closer;
      click( 80, 80, Qt::RightButton );
      // One vertex is too few for a line. The capture is discarded quietly, and the count stays at
      // the one feature added before.
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( layer->pendingFeatureCount(), 1 );
      QCOMPARE( tool->captureSize(), 0 );
    }

    // Digitising a point opens the feature's form; what the user types there is written, and
    // with "reuse last values" the next feature starts from it.
    void addFeatureOpensTheForm()
    {
      // init() switches the form off for the other tests and does so again before the next one.
      // The remembered values are cleared as well, because they are static and may stem from an
      // earlier test.
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/disable_enter_attribute_values_dialog" ), false );
      SkrFeatureAction::clearLastValues();
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbPoint, {} );
      QVERIFY( layer );
      useTool( mApp->mActionAddFeature );

      // answers the next feature form: notes the value it shows for "name", types \a typed and accepts (or cancels)
      auto answerForm = []( const QString & typed, bool accept, QString * shown )
      {
        // Allocated on its own because the lambda returns before the form opens. The click that
        // opens the form blocks, so the answer has to come from a timer running in the form's
        // event loop; it deletes itself once it has found a form.
        QTimer *timer = new QTimer;
        timer->setInterval( 10 );
        QObject::connect( timer, &QTimer::timeout, timer, [timer, typed, accept, shown]
        {
          QDialog *form = qobject_cast<QDialog *>( QApplication::activeModalWidget() );
          if ( !form )
            return;
          // Stopped before anything is pressed, so that a further tick cannot answer the same form
          // twice or take a later one.
          timer->stop();
          timer->deleteLater();
          for ( QLabel *label : form->findChildren<QLabel *>() )
          {
            // The editor of a field is found through its label: the form sets the editor as the
            // label's buddy.
            QLineEdit *edit = qobject_cast<QLineEdit *>( label->buddy() );
            if ( label->text() == QLatin1String( "name" ) && edit )
            {
              *shown = edit->text();
              // A null string means leave the value as shown, which is how the last form below
              // accepts the value offered to it. An empty but non-null string would clear the
              // field.
              if ( !typed.isNull() )
                edit->setText( typed );
            }
          }
          // OK as the user presses it: the form then writes its values into the feature
          QDialogButtonBox *buttons = form->findChild<QDialogButtonBox *>();
          if ( accept && buttons && buttons->button( QDialogButtonBox::Ok ) )
            buttons->button( QDialogButtonBox::Ok )->click();
          else
            form->reject();
        } );
        timer->start();
      };

      QString shown;
      answerForm( QStringLiteral( "Harbour" ), true, &shown );
      click( 20, 30 );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Feature added" ) );

      // a cancelled form adds nothing and leaves no undo entry
      answerForm( QStringLiteral( "Nothing" ), false, &shown );
      click( 25, 30 );
      QCOMPARE( layer->undoStack()->count(), 1 );

      // reuse: the next form starts with the value typed last
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/reuseLastValues" ), true );
      // The setting is switched on before this form, so Lighthouse is the last value accepted when
      // the next form opens.
      answerForm( QStringLiteral( "Lighthouse" ), true, &shown );
      click( 30, 30 );
      answerForm( QString(), true, &shown );
      click( 40, 30 );
      QCOMPARE( shown, QStringLiteral( "Lighthouse" ) );
      // Four clicks, one of them cancelled, leave three steps.
      QCOMPARE( layer->undoStack()->count(), 3 );

      canvas()->stopRendering();
      QVERIFY2( layer->commitChanges(), qPrintable( layer->commitErrors().join( '\n' ) ) );
      // what reached the file, as OGR reads it
      QStringList names;
      // Opened again through GDAL with no help from the layer, so the names are what the commit
      // put into the file.
      GDALDatasetH ds = GDALOpenEx( sourcePath( layer ).toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      QVERIFY( ds );
      OGRLayerH ogrLayer = GDALDatasetGetLayer( ds, 0 );
      OGR_L_ResetReading( ogrLayer );
      while ( OGRFeatureH f = OGR_L_GetNextFeature( ogrLayer ) )
      {
        names << QString::fromUtf8( OGR_F_GetFieldAsString( f, OGR_F_GetFieldIndex( f, "name" ) ) );
        OGR_F_Destroy( f );
      }
      GDALClose( ds );
      // Sorted so that the order in which OGR returns the features plays no part in the
      // comparison.
      names.sort();
      QCOMPARE( names, QStringList( { "Harbour", "Lighthouse", "Lighthouse" } ) );
    }

    void formRefusalKeepsTheFormOpen_data()
    {
      // In every row the last text is one the field accepts and the ones before it are refused, so
      // refusals is the number of texts minus one.
      QTest::addColumn<QString>( "field" );
      QTest::addColumn<QStringList>( "typed" ); // typed into the form and OK, one per visit
      QTest::addColumn<QString>( "stored" );    // as OGR reads it back
      QTest::addColumn<int>( "refusals" );
      // The field keeps three decimals: 1.23456 has five and is refused, 1.235 fits.
      QTest::newRow( "more decimals than the field keeps" ) << "val" << QStringList { "1.23456", "1.235" } << "1.235" << 1;
      QTest::newRow( "a fraction for whole numbers" ) << "n" << QStringList { "12.7", "12" } << "12" << 1;
      // 1e3 is refused for the integer field although its value is whole, because of the way it is
      // written.
      QTest::newRow( "both refused in turn" ) << "n" << QStringList { "12.7", "1e3", "-4" } << "-4" << 2;
      QTest::newRow( "decimals the field keeps" ) << "val" << QStringList { "1.235" } << "1.235" << 0;
      QTest::newRow( "a whole number" ) << "n" << QStringList { "12" } << "12" << 0;
    }

    /**
     * A value typed into a feature's form that the field cannot hold (a shapefile's
     * Real(20,3), an integer) is refused with a message when OK is pressed; the form stays
     * open with what was typed, and the feature drawn is added once the value is put right.
     * The edit form of an existing feature refuses alike and writes nothing.
     */
    void formRefusalKeepsTheFormOpen()
    {
      QFETCH( QString, field );
      QFETCH( QStringList, typed );
      QFETCH( QString, stored );
      QFETCH( int, refusals );
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/disable_enter_attribute_values_dialog" ), false );

      // Built by hand and not with editableLayer(), as the test depends on the width of 20 and the
      // precision of 3 of the real field.
      const QString path = mDir.filePath( QStringLiteral( "precise%1.shp" ).arg( ++mFileCount ) );
      {
        GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "ESRI Shapefile" ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
        QVERIFY( ds );
        OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
        OSRImportFromEPSG( srs, 4326 );
        OGRLayerH ogrLayer = GDALDatasetCreateLayer( ds, "precise", srs, wkbPolygon, nullptr );
        // The layer has taken its own reference to the spatial reference by now, so the one
        // created here can be given up.
        OSRRelease( srs );
        OGRFieldDefnH val = OGR_Fld_Create( "val", OFTReal );
        OGR_Fld_SetWidth( val, 20 );
        OGR_Fld_SetPrecision( val, 3 );
        OGR_L_CreateField( ogrLayer, val, TRUE );
        OGR_Fld_Destroy( val );
        OGRFieldDefnH n = OGR_Fld_Create( "n", OFTInteger );
        OGR_L_CreateField( ogrLayer, n, TRUE );
        OGR_Fld_Destroy( n );
        // Closing writes the file to disk, which has to happen before the window opens it as a
        // layer.
        GDALClose( ds );
      }
      SkrVectorLayer *layer = mApp->addVectorLayer( path, QStringLiteral( "precise" ), QStringLiteral( "ogr" ) );
      QVERIFY( layer );
      mApp->setActiveLayer( layer );
      QVERIFY( mApp->toggleEditing( layer ) );
      mApp->activateDeactivateLayerRelatedActions( layer );
      resetView();
      useTool( mApp->mActionAddFeature );

      // Answers the forms: at each visit notes what the field's editor shows, then types the
      // next text and presses OK, or cancels when none is left. Message boxes are noted and
      // closed by a timer of their own (the form's OK waits inside one).
      QStringList shown;
      QStringList boxes;
      int visit = 0;
      // Both timers call lambdas that hold references to the locals here. They end with the
      // function, so no call can come after the locals are gone.
      QTimer forms;
      forms.setInterval( 10 );
      connect( &forms, &QTimer::timeout, this, [&]
      {
        QDialog *form = qobject_cast<QDialog *>( QApplication::activeModalWidget() );
        // A QMessageBox is a QDialog too. Without this test the form handler would treat a refusal
        // message as a form, find no editor in it and reject it unseen.
        if ( !form || qobject_cast<QMessageBox *>( form ) )
          return;
        QLineEdit *edit = nullptr;
        for ( QLabel *label : form->findChildren<QLabel *>() )
        {
          if ( label->text() == field )
            edit = qobject_cast<QLineEdit *>( label->buddy() );
        }
        QDialogButtonBox *buttons = form->findChild<QDialogButtonBox *>();
        // Also the way out when a form lacks the field or the texts are used up: rejecting ends
        // the form, so the test fails at a comparison and does not hang.
        if ( !edit || !buttons || visit >= typed.size() )
        {
          form->reject();
          return;
        }
        // Taken before typing, so from the second visit on it shows whether the refused text was
        // still in the editor.
        shown << edit->text();
        // The visit is counted before OK is pressed, because that press can sit in a message box
        // for a while and the count must already be right by then.
        edit->setText( typed.at( visit++ ) );
        buttons->button( QDialogButtonBox::Ok )->click();
      } );
      QTimer messages;
      messages.setInterval( 10 );
      connect( &messages, &QTimer::timeout, this, [&]
      {
        if ( QMessageBox *box = qobject_cast<QMessageBox *>( QApplication::activeModalWidget() ) )
        {
          boxes << box->windowTitle() + QStringLiteral( ": " ) + box->text();
          // Closing the box lets the blocked press of OK return; the form is then found again at a
          // later tick and gets the next text.
          box->reject();
        }
      } );
      forms.start();
      messages.start();

      click( 10, 10 );
      click( 60, 10 );
      // The right click ends the polygon and opens the form, and it returns only when the form has
      // been accepted or cancelled.
      click( 60, 60, Qt::RightButton );

      QCOMPARE( visit, typed.size() );
      QCOMPARE( boxes.size(), refusals );
      // With the texts 12.7, 1e3 and -4 there are two refusals: the second visit shows 12.7 and
      // the third shows 1e3.
      for ( int i = 0; i < refusals; ++i )
      {
        QVERIFY2( boxes.at( i ).startsWith( QStringLiteral( "Value refused: " ) ), qPrintable( boxes.at( i ) ) );
        QVERIFY2( boxes.at( i ).contains( QStringLiteral( "field " ) + field ), qPrintable( boxes.at( i ) ) );
        // the form came back with what was refused still in it
        QCOMPARE( shown.at( i + 1 ), typed.at( i ) );
      }
      // the polygon drawn is there once, with the value that was taken
      QCOMPARE( layer->pendingFeatureCount(), 1 );
      QCOMPARE( layer->undoStack()->count(), 1 );
      const QList<SkrFeature> added = features( layer );
      QCOMPARE( added.size(), 1 );
      QVERIFY( added.at( 0 ).geometry() && added.at( 0 ).geometry()->type() == Skerry::Polygon );

      // the edit form of that feature: the refused text again, then Cancel, and nothing
      // changes; the twin takes the value it holds
      SkrFeature feature;
      // Fetched anew with its attributes, which features() leaves out.
      QVERIFY( layer->featureAtId( added.at( 0 ).id(), feature, true, true ) );
      const int idx = layer->fieldNameIndex( field );
      const QVariant before = feature.attributeMap().value( idx );
      QCOMPARE( before.toString(), stored );
      // The handlers read these variables by reference, so resetting them prepares the timers for
      // the edit form. After a refusal no text is left, and the next visit cancels the form.
      typed = QStringList { refusals ? typed.first() : stored };
      visit = 0;
      shown.clear();
      boxes.clear();
      SkrFeatureAction edit( QStringLiteral( "edit" ), feature, layer );
      // Blocks until the form closes, and returns true only in the rows where the value was
      // accepted.
      const bool edited = edit.editFeature();
      QCOMPARE( visit, 1 );
      QCOMPARE( boxes.size(), refusals ? 1 : 0 );
      QCOMPARE( edited, !refusals );
      // Checked for the refusal rows alone: one step, the added feature, must be all there is. In
      // the other rows the form was accepted, and the number of steps is left open.
      if ( refusals )
        QCOMPARE( layer->undoStack()->count(), 1 );
      SkrFeature after;
      QVERIFY( layer->featureAtId( feature.id(), after, false, true ) );
      QCOMPARE( after.attributeMap().value( idx ), before );
      // Stopped before the commit, so that nothing from here on is answered by the handlers.
      forms.stop();
      messages.stop();

      canvas()->stopRendering();
      QVERIFY2( layer->commitChanges(), qPrintable( layer->commitErrors().join( '\n' ) ) );
      GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      QVERIFY( ds );
      OGRLayerH ogrLayer = GDALDatasetGetLayer( ds, 0 );
      // Counted by OGR in the file; refusals along the way must not have left a second feature.
      QCOMPARE( OGR_L_GetFeatureCount( ogrLayer, TRUE ), GIntBig( 1 ) );
      OGR_L_ResetReading( ogrLayer );
      OGRFeatureH f = OGR_L_GetNextFeature( ogrLayer );
      QVERIFY( f );
      const QString got = QString::fromUtf8( OGR_F_GetFieldAsString( f, OGR_F_GetFieldIndex( f, field.toUtf8().constData() ) ) );
      OGR_F_Destroy( f );
      GDALClose( ds );
      // The text OGR gives for the field is compared, so the number of decimals has to agree as
      // well as the value.
      QCOMPARE( got, stored );
    }

    void captureBandFromDigitizingSettings_data()
    {
      QTest::addColumn<QVariantList>( "stored" ); // red, green, blue, width; empty: nothing stored
      QTest::addColumn<QColor>( "colour" );
      QTest::addColumn<int>( "width" );
      QTest::newRow( "defaults" ) << QVariantList() << QColor( 255, 0, 0, 255 ) << 1;
      QTest::newRow( "stored" ) << QVariantList { 0, 128, 255, 3 } << QColor( 0, 128, 255, 255 ) << 3;
      // A text that cannot be read as a number gives 0, not the default 255, so the red part is 0
      // and the other parts stay as stored.
      QTest::newRow( "not a number reads as 0" ) << QVariantList { "red", 10, 20, 2 } << QColor( 0, 10, 20, 255 ) << 2;
    }

    void captureBandFromDigitizingSettings()
    {
      QFETCH( QVariantList, stored );
      QFETCH( QColor, colour );
      QFETCH( int, width );

      QSettings settings;
      // The order matches the stored list: red, green, blue, width. Both are walked with the same
      // index.
      const QStringList keys { "/skerry/digitizing/line_color_red", "/skerry/digitizing/line_color_green",
                               "/skerry/digitizing/line_color_blue", "/skerry/digitizing/line_width" };
      for ( int i = 0; i < keys.size(); ++i )
      {
        if ( stored.isEmpty() )
          settings.remove( keys.at( i ) );
        else
          settings.setValue( keys.at( i ), stored.at( i ) );
      }
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbLineString, {} );
      QVERIFY( layer );
      // The settings are already written at this point, and the band that shows them comes into
      // being with the first click.
      useTool( mApp->mActionAddFeature );
      SkrMapToolAddFeature *tool = qobject_cast<SkrMapToolAddFeature *>( canvas()->mapTool() );
      click( 10, 10 );
      QVERIFY( tool->captureRubberBand() );
      QCOMPARE( tool->captureRubberBand()->color(), colour );
      QCOMPARE( tool->captureRubberBand()->width(), width );
      // init() does not reset these four keys, so they are removed here to give later tests the
      // default band.
      for ( const QString &key : keys )
        settings.remove( key );
      // Ends the capture. The line it adds is rolled back in cleanup().
      click( 20, 10, Qt::RightButton );
    }

    void currentLayerChangeWritesNothingFromTheOldCapture()
    {
      SkrVectorLayer *first = editableLayer( QStringLiteral( "GPKG" ), wkbLineString, {} );
      // In another CRS on purpose: vertices carried over from the first layer would be wrong here
      // in place as well as in number.
      SkrVectorLayer *second = editableLayer( QStringLiteral( "GPKG" ), wkbLineString, {}, 3857 );
      QVERIFY( first && second );
      mApp->setActiveLayer( first );
      useTool( mApp->mActionAddFeature );
      SkrMapToolAddFeature *tool = qobject_cast<SkrMapToolAddFeature *>( canvas()->mapTool() );
      click( 10, 10 );
      click( 20, 10 );
      QCOMPARE( tool->captureSize(), 2 );

      // the vertices so far are the first layer's: the second layer gets only what is clicked on it
      mApp->setActiveLayer( second );
      // Had the two old vertices been kept, this click would finish a line of three and add it.
      // Starting empty, it makes one vertex, which is too few, so neither layer gains a feature.
      click( 40, 40, Qt::RightButton );
      QCOMPARE( first->pendingFeatureCount(), 0 );
      QCOMPARE( second->pendingFeatureCount(), 0 );
      QCOMPARE( second->undoStack()->count(), 0 );
    }

    // The polygon under test is a square from 10 to 90 with a hole from 60 to 70. An empty text
    // stands for success; the other texts are the messages expected word for word.
    void addRingResultCodes_data()
    {
      QTest::addColumn<int>( "ogrType" );
      QTest::addColumn<QList<Click> >( "clicks" );
      QTest::addColumn<QString>( "text" ); // empty: added

      const QList<Click> inside { { 20, 20, Qt::LeftButton }, { 30, 20, Qt::LeftButton }, { 30, 30, Qt::LeftButton }, { 20, 30, Qt::RightButton } };
      QTest::newRow( "inside" ) << int( wkbPolygon ) << inside << QString();
      // This ring covers x from 65 to 80 and y from 55 to 75, so its left side runs through the
      // hole.
      QTest::newRow( "crosses the hole" ) << int( wkbPolygon )
                                          << QList<Click> { { 65, 55, Qt::LeftButton }, { 80, 55, Qt::LeftButton }, { 80, 75, Qt::LeftButton }, { 65, 75, Qt::RightButton } }
                                          << "The inserted Ring crosses existing rings";
      QTest::newRow( "outside every feature" ) << int( wkbPolygon )
          << QList<Click> { { 92, 92, Qt::LeftButton }, { 98, 92, Qt::LeftButton }, { 98, 98, Qt::RightButton } }
          << "The inserted Ring is not contained in a feature";
      // The same four corners as the accepted ring, clicked in an order that makes two sides
      // cross.
      QTest::newRow( "self-intersecting" ) << int( wkbPolygon )
                                           << QList<Click> { { 20, 20, Qt::LeftButton }, { 30, 30, Qt::LeftButton }, { 30, 20, Qt::LeftButton }, { 20, 30, Qt::RightButton } }
                                           << "The inserted Ring is not a valid geometry";
      // a single right click: the click and its repetition
      QTest::newRow( "one click" ) << int( wkbPolygon ) << QList<Click> { { 20, 20, Qt::RightButton } } << "The inserted Ring is not a valid geometry";
      QTest::newRow( "line layer" ) << int( wkbLineString ) << inside << "A problem with geometry type occured";
    }

    void addRingResultCodes()
    {
      QFETCH( int, ogrType );
      QFETCH( QList<Click>, clicks );
      QFETCH( QString, text );

      // The line layer gets a feature too, so that the message comes from the geometry type and
      // not from an empty layer.
      const QStringList wkts = ogrType == wkbPolygon
                               ? QStringList { "POLYGON((10 10, 90 10, 90 90, 10 90, 10 10), (60 60, 70 60, 70 70, 60 70, 60 60))" }
                               : QStringList { "LINESTRING(10 10, 90 90)" };
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), ogrType, wkts );
      QVERIFY( layer );
      // the tool works whatever the layer; its action is offered for polygons only
      mApp->mActionAddRing->setEnabled( true );
      useTool( mApp->mActionAddRing );

      SkrModalCloser closer;
      for ( const Click &c : clicks )
        click( c.x, c.y, c.button );

      // Read after the clicks in both cases, although only the success case looks at the rings.
      const std::unique_ptr<SkrGeometry> g = onlyGeometry( layer, features( layer ).at( 0 ).id() );
      if ( text.isEmpty() )
      {
        QCOMPARE( closer.count(), 0 );
        QCOMPARE( layer->undoStack()->count(), 1 );
        QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Ring added" ) );
        // The outer ring, the hole that was there and the new one.
        QCOMPARE( g->asPolygon().size(), 3 );
      }
      else
      {
        QCOMPARE( closer.titles(), QStringList { "Error, could not add ring" } );
        QCOMPARE( closer.texts(), QStringList { text } );
        QCOMPARE( layer->undoStack()->count(), 0 );
        // A refused ring must leave no trace at all, not even an empty edit step.
        QVERIFY( !layer->isModified() );
      }
    }

    // Parts go to the first feature, a square from 10 to 30 in the multipolygon rows. The triangle
    // called apart lies clear of it, the overlapping one covers its lower right half, and the bow
    // tie is invalid by itself.
    void addPartResultCodes_data()
    {
      QTest::addColumn<int>( "ogrType" );
      QTest::addColumn<int>( "selected" );
      QTest::addColumn<QList<Click> >( "clicks" );
      QTest::addColumn<QString>( "title" ); // empty: added
      QTest::addColumn<QString>( "text" );

      const QList<Click> apart { { 60, 60, Qt::LeftButton }, { 80, 60, Qt::LeftButton }, { 80, 80, Qt::RightButton } };
      const QList<Click> overlapping { { 5, 5, Qt::LeftButton }, { 25, 5, Qt::LeftButton }, { 25, 25, Qt::RightButton } };
      const QList<Click> bowTie { { 60, 60, Qt::LeftButton }, { 80, 80, Qt::LeftButton }, { 80, 60, Qt::LeftButton }, { 60, 80, Qt::RightButton } };
      const QString couldNot = QStringLiteral( "Error, could not add part" );
      QTest::newRow( "apart" ) << int( wkbMultiPolygon ) << 1 << apart << QString() << QString();
      QTest::newRow( "no selection" ) << int( wkbMultiPolygon ) << 0 << apart << "Error. Could not add part."
                                      << "No feature selected. Please select a feature with the selection tool or in the attribute table";
      // the tool's own check says "an part"; the layer's code 5 would say "an island"
      QTest::newRow( "two selected" ) << int( wkbMultiPolygon ) << 2 << apart << "Error. Could not add part."
                                      << "Several features are selected. Please select only one feature to which an part should be added.";
      QTest::newRow( "overlaps the feature" ) << int( wkbMultiPolygon ) << 1 << overlapping << couldNot
                                              << "New polygon ring not disjoint with existing polygons.";
      QTest::newRow( "invalid part" ) << int( wkbMultiPolygon ) << 1 << bowTie << couldNot << "New part's geometry is not valid.";
      QTest::newRow( "single-part layer" ) << int( wkbPolygon ) << 1 << apart << couldNot << "Selected feature is not multi part.";
      // one click with any button adds a point part
      QTest::newRow( "point part" ) << int( wkbMultiPoint ) << 1 << QList<Click> { { 70, 70, Qt::RightButton } } << QString() << QString();
    }

    void addPartResultCodes()
    {
      QFETCH( int, ogrType );
      QFETCH( int, selected );
      QFETCH( QList<Click>, clicks );
      QFETCH( QString, title );
      QFETCH( QString, text );

      // The multipolygon layer gets two features because one row selects two; the other layers
      // need just one.
      QStringList wkts;
      switch ( ogrType )
      {
        case wkbMultiPolygon:
          wkts << "MULTIPOLYGON(((10 10, 30 10, 30 30, 10 30, 10 10)))" << "MULTIPOLYGON(((40 10, 50 10, 50 20, 40 20, 40 10)))";
          break;
        case wkbPolygon:
          wkts << "POLYGON((10 10, 30 10, 30 30, 10 30, 10 10))";
          break;
        default:
          wkts << "MULTIPOINT((10 10))";
          break;
      }
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), ogrType, wkts );
      QVERIFY( layer );
      QList<SkrFeatureId> ids;
      for ( const SkrFeature &f : features( layer ) )
        ids << f.id();
      // Takes the first ids of the list: none, one or both. The feature at index 0 is the one
      // whose parts are counted.
      layer->setSelectedFeatures( SkrFeatureIds( ids.begin(), ids.begin() + selected ) );
      useTool( mApp->mActionAddPart );

      auto partCount = [&]
      {
        // asGeometryCollection() hands over newly made geometries, so they are deleted here; the
        // list still knows its size afterwards.
        const QList<SkrGeometry *> parts = onlyGeometry( layer, ids.at( 0 ) )->asGeometryCollection();
        qDeleteAll( parts );
        return parts.size();
      };
      // Counted before the tool is used and compared later, so the check holds whatever number of
      // parts the layer type starts with.
      const int partsBefore = partCount();
      SkrModalCloser closer;
      for ( const Click &c : clicks )
        click( c.x, c.y, c.button );
      const int partsAfter = partCount();
      if ( title.isEmpty() )
      {
        QCOMPARE( closer.count(), 0 );
        // For the multipolygon that is one part growing to two.
        QCOMPARE( partsAfter, partsBefore + 1 );
        QCOMPARE( layer->undoStack()->count(), 1 );
        QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Part added" ) );
      }
      else if ( title.startsWith( QLatin1String( "Error." ) ) )
      {
        // the selection is checked on every click, before anything is drawn
        QCOMPARE( closer.titles(), QVector<QString>( clicks.size(), title ).toList() );
        QCOMPARE( closer.texts(), QVector<QString>( clicks.size(), text ).toList() );
        QCOMPARE( partsAfter, partsBefore );
        QCOMPARE( layer->undoStack()->count(), 0 );
      }
      else
      {
        // These errors come from adding the part, which happens once at the end of the capture, so
        // a single box appears whatever the number of clicks.
        QCOMPARE( closer.titles(), QStringList { title } );
        QCOMPARE( closer.texts(), QStringList { text } );
        QCOMPARE( partsAfter, partsBefore );
        QCOMPARE( layer->undoStack()->count(), 0 );
      }
    }

    // Follows the coordinates: the first neighbour covers x from 50 to 100, the second y from 0 to
    // 20. The square clicked from 10 to 80 must therefore shrink to x 10 to 50 and y 20 to 80.
    void avoidIntersectionsWithNeighbours()
    {
      // a neighbour in the same layer and one in a layer of another CRS, both to be kept clear of
      SkrVectorLayer *neighbours = editableLayer( QStringLiteral( "GPKG" ), wkbPolygon, { "POLYGON((50 0, 100 0, 100 100, 50 100, 50 0))" } );
      QVERIFY( neighbours );
      // Ends the edit session that editableLayer() began. The polygon is already in the file, so
      // the neighbour keeps it.
      neighbours->rollBack();
      SkrCoordinateTransform toMercator( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:4326" ) ), SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
      // The corners are written in metres because the layer's CRS is web mercator; comparing the
      // cut with plain degrees shows that the neighbour was transformed first.
      const SkrPoint lo = toMercator.transform( SkrPoint( -10, 0 ) );
      const SkrPoint hi = toMercator.transform( SkrPoint( 100, 20 ) );
      SkrVectorLayer *mercator = editableLayer( QStringLiteral( "GPKG" ), wkbPolygon,
      { QStringLiteral( "POLYGON((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))" ).arg( lo.x(), 0, 'f', 3 ).arg( lo.y(), 0, 'f', 3 ).arg( hi.x(), 0, 'f', 3 ).arg( hi.y(), 0, 'f', 3 ) }, 3857 );
      QVERIFY( mercator );
      mercator->rollBack();
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbPolygon, {}, 4326 );
      QVERIFY( layer );
      // The entry names the neighbours by layer id, and it stays in force for the add part check
      // at the end. init() removes it before the next test.
      SkrProject::instance()->writeEntry( QStringLiteral( "Digitizing" ), QStringLiteral( "/AvoidIntersectionsList" ),
                                          QStringList { neighbours->id(), mercator->id() } );
      useTool( mApp->mActionAddFeature );

      SkrModalCloser closer;
      click( 10, 10 );
      click( 80, 10 );
      click( 80, 80 );
      click( 10, 80, Qt::RightButton );
      QCOMPARE( closer.count(), 0 );

      const QList<SkrFeature> added = features( layer );
      QCOMPARE( added.size(), 1 );
      const SkrGeometry &g = *added.at( 0 ).geometry();
      // what is left: x from the click at 10 to 50, y from 20 (the mercator neighbour) to the click at 80
      const SkrRectangle box = g.boundingBox();
      QVERIFY2( std::fabs( box.xMaximum() - 50 ) < 1e-6, qPrintable( g.exportToWkt() ) );
      // A looser limit than for x, as this edge has been through the mercator transform and a text
      // with three decimals.
      QVERIFY2( std::fabs( box.yMinimum() - 20 ) < 1e-3, qPrintable( g.exportToWkt() ) );
      QVERIFY( std::fabs( box.xMinimum() - landing( 10, 10 ).x() ) < 1e-6 );

      // a polygon wholly within the neighbours leaves nothing to add, silently
      click( 60, 30 );
      click( 90, 30 );
      click( 90, 60, Qt::RightButton );
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( layer->pendingFeatureCount(), 1 );
      QCOMPARE( layer->undoStack()->count(), 1 );

      // add part: a part wholly within the neighbours is dropped without a message
      SkrVectorLayer *multi = editableLayer( QStringLiteral( "GPKG" ), wkbMultiPolygon, { "MULTIPOLYGON(((0 30, 10 30, 10 40, 0 40, 0 30)))" }, 4326 );
      QVERIFY( multi );
      // The layer has one feature and nothing selected, so inverting selects that feature, as the
      // add part tool requires.
      multi->invertSelection();
      useTool( mApp->mActionAddPart );
      click( 60, 30 );
      click( 90, 30 );
      click( 90, 60, Qt::RightButton );
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( multi->undoStack()->count(), 0 );
    }

    void topologicalEditingAddsSharedVertices()
    {
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbLineString, { "LINESTRING(0 50, 100 50)" } );
      QVERIFY( layer );
      // Set before the tool is used. Without it the existing line would keep its two vertices.
      setEntry( QStringLiteral( "/TopologicalEditing" ), 1 );
      const SkrFeatureId existing = features( layer ).at( 0 ).id();
      // the new line ends exactly on the existing one
      useTool( mApp->mActionAddFeature );
      // Ends at (40, 50), in the middle of the old line at y = 50. Whole map units fall exactly on
      // pixels in this view, so the end lies on the line and can be compared without tolerance.
      click( 40, 10 );
      click( 40, 50, Qt::RightButton );

      const SkrPolyline line = onlyGeometry( layer, existing )->asPolyline();
      QCOMPARE( line.size(), 3 );
      QCOMPARE( line.at( 1 ), SkrPoint( 40, 50 ) );
      // the new feature and the shared vertex are one step
      QCOMPARE( layer->undoStack()->count(), 1 );
      // A single undo has to take away the new line as well as the vertex put into the old one;
      // two separate steps would leave the old line with three vertices.
      layer->undoStack()->undo();
      QCOMPARE( layer->pendingFeatureCount(), 1 );
      QCOMPARE( onlyGeometry( layer, existing )->asPolyline().size(), 2 );
    }

    // Each click falls on a corner of the ring or part meant, so it is clear which one the tool
    // should pick.
    void deleteRingAndPart_data()
    {
      QTest::addColumn<QString>( "wkt" );
      QTest::addColumn<bool>( "part" );
      QTest::addColumn<double>( "x" );
      QTest::addColumn<double>( "y" );
      QTest::addColumn<QString>( "after" ); // empty: unchanged
      QTest::addColumn<QString>( "message" );

      const QString twoHoles = QStringLiteral( "POLYGON((0 0, 100 0, 100 100, 0 100, 0 0), (10 10, 20 10, 20 20, 10 20, 10 10), (50 50, 60 50, 60 60, 50 60, 50 50))" );
      QTest::newRow( "second hole" ) << twoHoles << false << 60.0 << 60.0
                                     << "POLYGON((0 0, 100 0, 100 100, 0 100, 0 0), (10 10, 20 10, 20 20, 10 20, 10 10))" << QString();
      QTest::newRow( "exterior ring stays" ) << twoHoles << false << 100.0 << 100.0 << QString() << QString();
      // The hole in the first part matters: it makes the third part the fourth ring, so code that
      // mixed up ring and part numbers would delete the wrong one.
      QTest::newRow( "third part" ) << "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2)), ((20 0, 30 0, 30 10, 20 0)), ((40 0, 50 0, 50 10, 40 0)))"
                                    << true << 50.0 << 10.0
                                    << "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2)), ((20 0, 30 0, 30 10, 20 0)))" << QString();
      QTest::newRow( "single part" ) << twoHoles << true << 100.0 << 100.0 << QString() << "This isn't a multipart geometry.";
    }

    void deleteRingAndPart()
    {
      QFETCH( QString, wkt );
      QFETCH( bool, part );
      QFETCH( double, x );
      QFETCH( double, y );
      QFETCH( QString, after );
      QFETCH( QString, message );

      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkt.startsWith( "MULTI" ) ? wkbMultiPolygon : wkbPolygon, { wkt } );
      QVERIFY( layer );
      // Remembered so that the same feature is read before and after the click.
      const SkrFeatureId fid = features( layer ).at( 0 ).id();
      const QString before = onlyGeometry( layer, fid )->exportToWkt();
      useTool( part ? mApp->mActionDeletePart : mApp->mActionDeleteRing );

      SkrModalCloser closer;
      click( x, y );
      // Rows without a message also check that no box appeared, as with the exterior ring, which
      // is kept without a word.
      QCOMPARE( closer.texts(), message.isEmpty() ? QStringList() : QStringList { message } );
      const std::unique_ptr<SkrGeometry> g = onlyGeometry( layer, fid );
      if ( after.isEmpty() )
      {
        // An untouched geometry must give the same text. Where something was deleted, shapes are
        // compared instead, since the vertex order may be written differently.
        QCOMPARE( g->exportToWkt(), before );
        QCOMPARE( layer->undoStack()->count(), 0 );
      }
      else
      {
        std::unique_ptr<SkrGeometry> expected( SkrGeometry::fromWkt( after ) );
        QVERIFY2( g->isGeosEqual( *expected ), qPrintable( g->exportToWkt() ) );
        QCOMPARE( layer->undoStack()->text( 0 ), part ? QStringLiteral( "Part of multipart feature deleted" ) : QStringLiteral( "Ring deleted" ) );
      }
    }

    void undoPanelFollowsCurrentLayer()
    {
      SkrUndoWidget *panel = mApp->undoWidget();
      QVERIFY( panel );
      QCOMPARE( panel->objectName(), QStringLiteral( "Undo" ) );
      QPushButton *undoButton = panel->findChild<QPushButton *>( QStringLiteral( "undoButton" ) );
      QPushButton *redoButton = panel->findChild<QPushButton *>( QStringLiteral( "redoButton" ) );
      QVERIFY( undoButton && redoButton );

      // The layer created last becomes the active one, so the panel starts with the history of b.
      SkrVectorLayer *a = editableLayer( QStringLiteral( "GPKG" ), wkbPoint, {} );
      SkrVectorLayer *b = editableLayer( QStringLiteral( "GPKG" ), wkbPoint, {} );
      QVERIFY( a && b );
      // an empty history: both buttons off
      QCOMPARE( panel->undoStack(), b->undoStack() );
      QVERIFY( !undoButton->isEnabled() && !redoButton->isEnabled() );

      // Created after both layers, so the changes of stack they caused are not counted.
      QSignalSpy changed( panel, &SkrUndoWidget::undoStackChanged );
      useTool( mApp->mActionAddFeature );
      click( 20, 20 );
      QVERIFY( changed.count() >= 1 );
      QVERIFY( undoButton->isEnabled() && !redoButton->isEnabled() );
      QVERIFY( mApp->mActionUndo->isEnabled() );

      // the main window's command acts on the panel's stack, also while the panel is hidden
      QVERIFY( panel->isHidden() );
      // Mixes the two ways in: undo through the window's action, redo through the panel's button.
      // Both have to act on one stack and keep all four controls in step.
      mApp->mActionUndo->trigger();
      QCOMPARE( b->pendingFeatureCount(), 0 );
      QVERIFY( !undoButton->isEnabled() && redoButton->isEnabled() );
      QVERIFY( mApp->mActionRedo->isEnabled() && !mApp->mActionUndo->isEnabled() );
      redoButton->click();
      QCOMPARE( b->pendingFeatureCount(), 1 );

      // another layer shows its own history; the first keeps its own
      mApp->setActiveLayer( a );
      // Layer a has no edits, so its undo button is off although b still has a step. Going back to
      // b must bring that step back.
      QCOMPARE( panel->undoStack(), a->undoStack() );
      QVERIFY( !undoButton->isEnabled() );
      mApp->setActiveLayer( b );
      QCOMPARE( panel->undoView()->stack(), b->undoStack() );
      QVERIFY( undoButton->isEnabled() );

      // no current layer: nothing shown, the layer's history and data stay
      panel->layerChanged( nullptr );
      QVERIFY( !panel->undoStack() && !panel->undoView() );
      QVERIFY( !undoButton->isEnabled() && !redoButton->isEnabled() );
      QCOMPARE( b->undoStack()->count(), 1 );
      QCOMPARE( b->pendingFeatureCount(), 1 );
      panel->undo(); // without a stack: nothing
      QCOMPARE( b->pendingFeatureCount(), 1 );

      // a layer that goes takes its history along; the panel never touches it afterwards
      mApp->setActiveLayer( b );
      // Editing ends before the layer is removed, and the panel is showing this layer's history at
      // that moment.
      b->rollBack();
      SkrMapLayerRegistry::instance()->removeMapLayers( QStringList { b->id() } );
      QCoreApplication::processEvents();
      // There is no value to compare: the calls have to return without using the history that went
      // with the layer.
      panel->undo();
      panel->redo();
    }

    // The four points join (10, 10) to (60, 60) and (60, 10) to (10, 60), which cross at (35, 35).
    // The check runs beside the clicks, so the test waits for it before it looks at the errors.
    void validationOfTheCapture()
    {
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbPolygon, {} );
      QVERIFY( layer );
      useTool( mApp->mActionAddFeature );
      SkrMapToolAddFeature *tool = qobject_cast<SkrMapToolAddFeature *>( canvas()->mapTool() );

      // a bow tie: the check reports the crossing, with its place
      click( 10, 10 );
      click( 60, 60 );
      click( 60, 10 );
      click( 10, 60 );
      // Waits with events being processed, so the results of the check can arrive. Reading the
      // errors straight after the click could still show the state before it.
      QTRY_VERIFY( !tool->isValidating() );
      QVERIFY( !tool->validationErrors().isEmpty() );
      QVERIFY( tool->validationErrors().first().hasWhere() );
      QVERIFY( mApp->statusBar()->toolTip().contains( QStringLiteral( "intersect" ) ) );

      // taking the crossing vertex back clears the errors with the next check
      key( Qt::Key_Backspace );
      QTRY_VERIFY( !tool->isValidating() );
      QVERIFY( tool->validationErrors().isEmpty() );

      // switched off: no check at all
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/validate_geometries" ), 0 );
      // The same vertex that gave the error before. With the setting at 0 it must neither start a
      // check nor report anything.
      click( 10, 60 );
      QVERIFY( !tool->isValidating() );
      QVERIFY( tool->validationErrors().isEmpty() );
      // Ends the capture, so no half-drawn polygon is left when cleanup() changes the tool.
      click( 10, 70, Qt::RightButton );
    }

    void rapidVertexAddsKeepValidatorSafe()
    {
      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbLineString, {} );
      QVERIFY( layer );
      useTool( mApp->mActionAddFeature );
      SkrMapToolAddFeature *tool = qobject_cast<SkrMapToolAddFeature *>( canvas()->mapTool() );

      // every vertex starts a check while the previous ones may still run
      for ( int round = 0; round < 5; ++round )
      {
        for ( int i = 0; i < 60; ++i )
        {
          // The points spread over x from 5 to 92 and y from 10 to 74, all within the view. The
          // round shifts y by one unit, so the five lines differ.
          click( 5 + ( i % 30 ) * 3, 10 + ( i % 7 ) * 10 + round );
          // True for seven of the sixty values, the first of which takes back the only vertex.
          // Checks are thus restarted by removals too, and by a capture that is empty again.
          if ( i % 9 == 0 )
            key( Qt::Key_Backspace );
        }
        // Finishing while checks may still be running has to empty the capture at once.
        click( 50, 95, Qt::RightButton );
        QCOMPARE( tool->captureSize(), 0 );
      }
      QTRY_VERIFY( !tool->isValidating() );
      // One line for each of the five rounds, however the checks overlapped.
      QCOMPARE( layer->pendingFeatureCount(), 5 );
      QCoreApplication::processEvents();
    }

    void newOrOpenedProjectClearsToolDrawings_data()
    {
      // Six tools in two variants each, twelve rows. The names must match the table in the test,
      // which looks the tool up by them.
      QTest::addColumn<QString>( "tool" );
      QTest::addColumn<bool>( "open" );
      for ( const char *tool : { "measure line", "measure area", "measure angle", "add feature", "select polygon", "node tool" } )
      {
        QTest::newRow( qPrintable( QStringLiteral( "%1, new project" ).arg( QLatin1String( tool ) ) ) ) << QString::fromLatin1( tool ) << false;
        QTest::newRow( qPrintable( QStringLiteral( "%1, opened project" ).arg( QLatin1String( tool ) ) ) ) << QString::fromLatin1( tool ) << true;
      }
    }

    /**
     * What a map tool drew on the canvas (a measure line, a capture's band, a polygon being
     * clicked for a selection, the node tool's markers) goes with the map it was drawn on:
     * after File > New Project and after opening another project no band or marker is left,
     * whichever tool drew it and whichever is current.
     */
    void newOrOpenedProjectClearsToolDrawings()
    {
      QFETCH( QString, tool );
      QFETCH( bool, open );
      // The empty project is written by the first row that runs and used again by the later ones,
      // as mDir lasts for the whole run.
      const QString project = mDir.filePath( QStringLiteral( "empty.skr" ) );
      if ( !QFileInfo::exists( project ) )
      {
        mApp->fileNew( false );
        QVERIFY( SkrProject::instance()->write( QFileInfo( project ) ) );
      }
      auto drawings = [this]()
      {
        // Counts the vertices of bands and the visible markers. A band that is still in the scene
        // but empty adds 0, so tools may keep their band as long as it shows nothing.
        int n = 0;
        for ( QGraphicsItem *item : canvas()->scene()->items() )
        {
          if ( SkrRubberBand *band = dynamic_cast<SkrRubberBand *>( item ) )
            n += band->numberOfVertices();
          else if ( dynamic_cast<SkrVertexMarker *>( item ) && item->isVisible() )
            ++n;
        }
        return n;
      };

      SkrVectorLayer *layer = editableLayer( QStringLiteral( "GPKG" ), wkbPolygon, { QStringLiteral( "POLYGON((10 10,60 10,60 60,10 60,10 10))" ) } );
      QVERIFY( layer );
      // Stays alive while the project changes, so a message box would be closed and not stop the
      // test.
      SkrModalCloser closer;
      // All left clicks, so no drawing is finished when the project changes. They lie above the
      // square, which reaches up to y = 60.
      const QList<Click> clicks { { 20, 80, Qt::LeftButton }, { 70, 80, Qt::LeftButton }, { 70, 110, Qt::LeftButton } };
      // The number is how many clicks the tool needs before something shows; 0 marks the node
      // tool, which gets a click of its own on the square's left edge.
      const struct { const char *name; QAction *action; int clicks; } tools[] =
      {
        { "measure line", mApp->mActionMeasure, 2 }, { "measure area", mApp->mActionMeasureArea, 3 },
        { "measure angle", mApp->mActionMeasureAngle, 2 }, { "add feature", mApp->mActionAddFeature, 2 },
        { "select polygon", mApp->mActionSelectPolygon, 2 }, { "node tool", mApp->mActionNodeTool, 0 },
      };
      for ( const auto &t : tools )
      {
        if ( tool != QLatin1String( t.name ) )
          continue;
        useTool( t.action );
        for ( int i = 0; i < t.clicks; ++i )
          click( clicks.at( i ).x, clicks.at( i ).y, clicks.at( i ).button );
        if ( t.clicks == 0 )
          click( 10, 35 ); // picks the square by its edge
      }
      // Makes sure there is something to clear; otherwise a count of 0 later would prove nothing.
      QVERIFY( drawings() > 0 );

      if ( open )
        QVERIFY( mApp->addProject( project ) );
      else
        mApp->fileNew( false );
      // The layer went with the old project, so its pointer must not be used from here on. Events
      // are processed so that pending work on the scene is done before counting.
      QCoreApplication::processEvents();
      QCOMPARE( drawings(), 0 );
      // a tool still current draws anew from an empty start
      if ( open && tool == QLatin1String( "measure line" ) )
      {
        // The opened project may show another extent, so the view is set again before clicking.
        // The tool is not triggered anew: it has to work as it is.
        resetView();
        click( 20, 20 );
        click( 80, 20 );
        QVERIFY( drawings() > 0 );
      }
      mApp->pan();
    }

    void contextMenuSuppressionEndsWithTheEvent()
    {
      QToolBar *toolBar = mApp->mFileToolBar;
      toolBar->show();
      QCoreApplication::processEvents();
      // The event is sent to the window and not to the tool bar, so the point is in the window's
      // coordinates.
      const QPoint pos = toolBar->mapTo( mApp, toolBar->rect().center() );
      auto request = [&]
      {
        // a menu that opens is closed again at once
        QTimer::singleShot( 50, [] { if ( QWidget *popup = QApplication::activePopupWidget() ) popup->close(); } );
        // sendEvent() delivers the event at once and does not return while a menu is open, which
        // is why the timer above is started first. Whether the event was accepted tells if a menu
        // was opened.
        QContextMenuEvent e( QContextMenuEvent::Mouse, pos, mApp->mapToGlobal( pos ) );
        QApplication::sendEvent( mApp, &e );
        return e.isAccepted();
      };

      // the right click that ended a capture opens no menu ...
      mApp->suppressNextContextMenu();
      // Asked for directly after the call, without going back to the event loop, as when the
      // context menu event follows the right click at once.
      QVERIFY( !request() );
      // ... but the suppression does not outlive the event: a later right click opens the menu
      mApp->suppressNextContextMenu();
      mApp->suppressNextContextMenu();
      // One pass through the event loop has to end the suppression, even when it was asked for
      // twice. If it lasted, the next right click would open no menu.
      QCoreApplication::processEvents();
      QVERIFY( request() );
    }
};

SKERRY_TEST_MAIN( TestSkrDigitizing )
#include "testskrdigitizing.moc"
