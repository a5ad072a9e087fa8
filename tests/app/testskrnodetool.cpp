#include "skrtestutils.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrfeature.h"
#include "skrfeaturevertex.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolnodetool.h"
#include "skrmaptopixel.h"
#include "skrmessageviewer.h"
#include "skrproject.h"
#include "skrresources.h"
#include "skrselectedfeature.h"
#include "skrvectorlayer.h"

#include <QSettings>
#include <QTimer>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

#include <ogr_api.h>

namespace
{
  const char *POLYGON_A = "POLYGON((10 10, 50 10, 50 50, 10 50, 10 10))";
  // shares the edge x = 50 with A
  const char *POLYGON_B = "POLYGON((50 10, 90 10, 90 50, 50 50, 50 10))";
}

// The node tool on real layers: picking, selecting, dragging, inserting and deleting vertices,
// with topological editing and undo.
class TestSkrNodeTool : public QObject
{
    Q_OBJECT

  private:
    SkerryApp *mApp = nullptr;
    QTemporaryDir mDir;
    int mFileCount = 0;
    SkrFeatureId mA = 0;
    SkrFeatureId mB = 0;

    SkrMapCanvas *canvas() { return mApp->mapCanvas(); }
    SkrMapToolNodeTool *tool() { return qobject_cast<SkrMapToolNodeTool *>( canvas()->mapTool() ); }

    //! A GeoPackage layer of \a wkts, current and in editing mode.
    SkrVectorLayer *editableLayer( const QStringList &wkts, int ogrType = wkbPolygon )
    {
      const QString path = mDir.filePath( QStringLiteral( "nodes%1.gpkg" ).arg( ++mFileCount ) );
      if ( !SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "data" ), ogrType, 4326, {}, wkts, {} ) )
        return nullptr;
      SkrVectorLayer *layer = mApp->addVectorLayer( path, QStringLiteral( "nodes%1" ).arg( mFileCount ), QStringLiteral( "ogr" ) );
      if ( !layer )
        return nullptr;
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
      const QSize size = canvas()->mapRenderer()->outputSize();
      QVERIFY( size.width() >= 400 && size.height() >= 400 );
      canvas()->setExtent( SkrRectangle( 0, 0, size.width() * 0.25, size.height() * 0.25 ) );
      const SkrPoint p = canvas()->getCoordinateTransform()->toMapCoordinates( pixel( 40, 50 ) );
      QCOMPARE( p, SkrPoint( 40, 50 ) );
      // the tests read the layers on this thread: the canvas must not be drawing them
      canvas()->stopRendering();
    }

    //! Layer A-B: two squares sharing an edge; mA and mB are their ids.
    SkrVectorLayer *twoSquares()
    {
      SkrVectorLayer *layer = editableLayer( { POLYGON_A, POLYGON_B } );
      if ( !layer )
        return nullptr;
      layer->select( SkrAttributeList(), SkrRectangle(), true, false );
      SkrFeature f;
      while ( layer->nextFeature( f ) )
      {
        if ( f.geometry()->boundingBox().xMinimum() < 20 )
          mA = f.id();
        else
          mB = f.id();
      }
      return layer;
    }

    QPoint pixel( double x, double y )
    {
      const SkrPoint p = canvas()->getCoordinateTransform()->transform( x, y );
      return QPoint( qRound( p.x() ), qRound( p.y() ) );
    }

    void click( double x, double y, Qt::KeyboardModifiers modifiers = Qt::NoModifier )
    {
      QTest::mouseClick( canvas()->viewport(), Qt::LeftButton, modifiers, pixel( x, y ) );
    }

    //! A drag with the left button from one map point to another, in a few moves.
    void drag( double x0, double y0, double x1, double y1 )
    {
      QWidget *w = canvas()->viewport();
      const QPoint from = pixel( x0, y0 );
      const QPoint to = pixel( x1, y1 );
      QTest::mousePress( w, Qt::LeftButton, Qt::NoModifier, from );
      for ( int i = 1; i <= 4; ++i )
      {
        const QPoint p = from + ( to - from ) * i / 4;
        QMouseEvent move( QEvent::MouseMove, p, w->mapToGlobal( p ), Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
        QApplication::sendEvent( w, &move );
      }
      QTest::mouseRelease( w, Qt::LeftButton, Qt::NoModifier, to );
    }

    SkrPolyline ring( SkrVectorLayer *layer, SkrFeatureId fid )
    {
      canvas()->stopRendering();
      SkrFeature f;
      if ( !layer->featureAtId( fid, f, true, false ) || !f.geometry() )
        return SkrPolyline();
      const SkrPolygon polygon = f.geometry()->asPolygon();
      return polygon.isEmpty() ? SkrPolyline() : polygon.first();
    }

    static SkrPolyline square( double x0, double y0, double x1, double y1 )
    {
      return SkrPolyline { SkrPoint( x0, y0 ), SkrPoint( x1, y0 ), SkrPoint( x1, y1 ), SkrPoint( x0, y1 ), SkrPoint( x0, y0 ) };
    }

    int selectedCount()
    {
      return tool()->selectedFeature() ? tool()->selectedFeature()->selectedVertexCount() : -1;
    }

    void startNodeTool()
    {
      QVERIFY( mApp->mActionNodeTool->isEnabled() );
      mApp->mActionNodeTool->trigger();
      QVERIFY( tool() );
    }

    void setTopological( bool on )
    {
      SkrProject::instance()->writeEntry( QStringLiteral( "Digitizing" ), QStringLiteral( "/TopologicalEditing" ), on ? 1 : 0 );
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      mApp = new SkerryApp( nullptr, false );
      mApp->resize( 1000, 800 );
      QCoreApplication::processEvents();
    }

    void init()
    {
      resetView();
      for ( const char *key : { "/TopologicalEditing", "/AvoidIntersectionsList" } )
        SkrProject::instance()->removeEntry( QStringLiteral( "Digitizing" ), QLatin1String( key ) );
    }

    void cleanup()
    {
      mApp->pan();
      for ( SkrMapLayer *layer : SkrMapLayerRegistry::instance()->mapLayers() )
      {
        SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
        if ( vlayer && vlayer->isEditable() )
          vlayer->rollBack();
      }
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      QCoreApplication::processEvents();
    }

    void cleanupTestCase()
    {
      delete mApp;
    }

    void dragSharedVertexMovesBothInOneStep()
    {
      SkrVectorLayer *layer = twoSquares();
      QVERIFY( layer );
      setTopological( true );
      startNodeTool();

      // a click on an edge of A alone picks A, with no vertex selected
      click( 30, 10 );
      QVERIFY( tool()->selectedFeature() );
      QCOMPARE( tool()->selectedFeature()->fid(), mA );
      QCOMPARE( selectedCount(), 0 );
      // a ring of n points gives n entries, its ends twins of each other
      QCOMPARE( tool()->selectedFeature()->vertices().size(), 5 );
      QCOMPARE( tool()->selectedFeature()->vertices().at( 0 )->twin(), 4 );

      // the drag shows a band for A's moving run and one for B's vertex that follows
      QWidget *w = canvas()->viewport();
      QTest::mousePress( w, Qt::LeftButton, Qt::NoModifier, pixel( 50, 50 ) );
      for ( const QPoint &p : { pixel( 52, 52 ), pixel( 56, 56 ) } )
      {
        QMouseEvent move( QEvent::MouseMove, p, w->mapToGlobal( p ), Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
        QApplication::sendEvent( w, &move );
      }
      QCOMPARE( tool()->movingBandCount(), 1 );
      QCOMPARE( tool()->topologyBandCount(), 1 );
      // the moving band holds the vertex and its two fixed neighbours (and the band's trailing point)
      QCOMPARE( tool()->movingBandPointCount(), 4 );
      QTest::mouseRelease( w, Qt::LeftButton, Qt::NoModifier, pixel( 60, 60 ) );
      QCOMPARE( tool()->movingBandCount(), 0 );

      SkrPolyline moved = square( 10, 10, 50, 50 );
      moved[2] = SkrPoint( 60, 60 );
      QCOMPARE( ring( layer, mA ), moved );
      QCOMPARE( ring( layer, mB ).at( 3 ), SkrPoint( 60, 60 ) );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Moved vertices" ) );

      // one undo step takes both back
      mApp->mActionUndo->trigger();
      QCOMPARE( ring( layer, mA ), square( 10, 10, 50, 50 ) );
      QCOMPARE( ring( layer, mB ).at( 3 ), SkrPoint( 50, 50 ) );
    }

    // A click inside a polygon, away from its outline, picks nothing: the message says why
    // and what to do (where to click, and where the search radius is set), and it names the
    // radius in force; nothing is selected.
    void clickInsideAPolygonSaysWhatToDo()
    {
      QVERIFY( twoSquares() );
      startNodeTool();
      QSettings().setValue( QStringLiteral( "/UI/displaySnapWarning" ), true );
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit" ), 7 );
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit_unit" ), 1 );
      QString title;
      QString text;
      QTimer timer;
      connect( &timer, &QTimer::timeout, this, [&]
      {
        if ( SkrMessageViewer *viewer = qobject_cast<SkrMessageViewer *>( QApplication::activeModalWidget() ) )
        {
          title = viewer->windowTitle();
          text = viewer->messageText();
          viewer->reject();
        }
      } );
      timer.start( 20 );
      click( 30, 30 );
      timer.stop();
      QVERIFY( !tool()->selectedFeature() );
      QCOMPARE( title, QStringLiteral( "Snap tolerance" ) );
      for ( const QString &part : { QStringLiteral( "within 7 pixels" ), QStringLiteral( "not inside it" ),
                                    QStringLiteral( "\"Search radius for vertex edits\" under Settings > Options > Digitizing" ) } )
        QVERIFY2( text.contains( part ), qPrintable( text ) );
      QSettings().remove( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit" ) );
      QSettings().remove( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit_unit" ) );
    }

    void selectionByRectangleAndCtrlThenMoveAll()
    {
      SkrVectorLayer *layer = twoSquares();
      QVERIFY( layer );
      startNodeTool();
      click( 30, 10 );
      QCOMPARE( tool()->selectedFeature()->fid(), mA );

      // a drag from where nothing is selects what lies inside; a ring's ends toggle together
      drag( 5, 5, 30, 55 );
      QCOMPARE( selectedCount(), 3 );
      QVERIFY( tool()->selectedFeature()->isVertexSelected( 0 ) && tool()->selectedFeature()->isVertexSelected( 4 ) );
      QVERIFY( tool()->selectedFeature()->isVertexSelected( 3 ) );
      // with Ctrl the rectangle inverts the selection inside it
      QTest::keyPress( canvas(), Qt::Key_Control );
      drag( 5, 5, 55, 30 );
      QTest::keyRelease( canvas(), Qt::Key_Control );
      // (10 10) with its twin left, (50 10) joined, (10 50) outside stays
      QCOMPARE( selectedCount(), 2 );
      QVERIFY( tool()->selectedFeature()->isVertexSelected( 1 ) && tool()->selectedFeature()->isVertexSelected( 3 ) );
      drag( 5, 5, 55, 55 );
      QCOMPARE( selectedCount(), 5 );

      // a drag from a selected vertex moves the whole selection
      drag( 10, 10, 12, 7 );
      QCOMPARE( ring( layer, mA ), square( 12, 7, 52, 47 ) );
      QCOMPARE( ring( layer, mB ), square( 50, 10, 90, 50 ) );
      QCOMPARE( layer->undoStack()->count(), 1 );
      // only the grabbed vertex (with its twin) stays selected
      QCOMPARE( selectedCount(), 2 );
    }

    void deleteRingStartOnce()
    {
      SkrVectorLayer *layer = twoSquares();
      QVERIFY( layer );
      startNodeTool();
      click( 30, 10 );
      click( 10, 10 );
      QCOMPARE( selectedCount(), 2 );

      QTest::keyClick( canvas(), Qt::Key_Delete );
      const SkrPolyline after = ring( layer, mA );
      QCOMPARE( after, ( SkrPolyline { SkrPoint( 50, 10 ), SkrPoint( 50, 50 ), SkrPoint( 10, 50 ), SkrPoint( 50, 10 ) } ) );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Deleted vertices" ) );
      // the vertex list follows the new geometry
      QCOMPARE( tool()->selectedFeature()->vertices().size(), 4 );
      QCOMPARE( tool()->selectedFeature()->vertices().at( 0 )->twin(), 3 );

      // Delete with nothing selected opens no command
      QCOMPARE( selectedCount(), 0 );
      QTest::keyClick( canvas(), Qt::Key_Delete );
      QCOMPARE( layer->undoStack()->count(), 1 );
    }

    void refusedDeleteLeavesLayerAndHistory_data()
    {
      QTest::addColumn<QString>( "edited" );
      QTest::addColumn<QString>( "partner" );
      // a triangle cannot give up a vertex
      QTest::newRow( "edited feature refuses" ) << "POLYGON((10 10, 50 10, 30 40, 10 10))" << POLYGON_B;
      // the square could, the triangle sharing the vertex cannot: nothing goes
      QTest::newRow( "partner refuses" ) << POLYGON_A << "POLYGON((50 10, 70 10, 60 30, 50 10))";
    }

    void refusedDeleteLeavesLayerAndHistory()
    {
      QFETCH( QString, edited );
      QFETCH( QString, partner );

      SkrVectorLayer *layer = editableLayer( { edited, partner } );
      QVERIFY( layer );
      setTopological( true );
      startNodeTool();
      click( 30, 10 );
      const SkrFeatureId fid = tool()->selectedFeature()->fid();
      QMap<SkrFeatureId, SkrPolyline> before;
      canvas()->stopRendering();
      layer->select( SkrAttributeList(), SkrRectangle(), true, false );
      SkrFeature f;
      while ( layer->nextFeature( f ) )
        before.insert( f.id(), f.geometry()->asPolygon().first() );
      QCOMPARE( before.size(), 2 );

      // (50 10) is a vertex of both features
      click( 50, 10 );
      QCOMPARE( selectedCount(), 1 );
      QTest::keyClick( canvas(), Qt::Key_Delete );

      for ( auto it = before.constBegin(); it != before.constEnd(); ++it )
        QCOMPARE( ring( layer, it.key() ), it.value() );
      QCOMPARE( layer->undoStack()->count(), 0 );
      QVERIFY( !layer->isModified() );
      // the edited feature follows the layer as it is
      QCOMPARE( tool()->selectedFeature()->vertices().size(), before.value( fid ).size() );
    }

    void doubleClickInsertsIntoBoth()
    {
      SkrVectorLayer *layer = twoSquares();
      QVERIFY( layer );
      setTopological( true );
      startNodeTool();
      click( 30, 10 );
      QCOMPARE( tool()->selectedFeature()->fid(), mA );

      // on a vertex: nothing
      QTest::mouseDClick( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixel( 50, 50 ) );
      QCOMPARE( layer->undoStack()->count(), 0 );

      // on the shared edge: a vertex in A and in B, in one step
      QTest::mouseDClick( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixel( 50, 30 ) );
      QCOMPARE( ring( layer, mA ).size(), 6 );
      QVERIFY( ring( layer, mA ).contains( SkrPoint( 50, 30 ) ) );
      QCOMPARE( ring( layer, mB ).size(), 6 );
      QVERIFY( ring( layer, mB ).contains( SkrPoint( 50, 30 ) ) );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Inserted vertex" ) );
      // the edited feature shows the new vertex
      QCOMPARE( tool()->selectedFeature()->vertices().size(), 6 );
    }

    void switchingFeaturesAndLayers()
    {
      SkrVectorLayer *layer = twoSquares();
      SkrVectorLayer *other = editableLayer( { "POLYGON((100 100, 110 100, 110 110, 100 100))" } );
      QVERIFY( layer && other );
      mApp->setActiveLayer( layer );
      startNodeTool();
      click( 30, 10 );
      QCOMPARE( tool()->selectedFeature()->fid(), mA );

      // a click on B without moving makes B the edited feature
      click( 70, 10 );
      QCOMPARE( tool()->selectedFeature()->fid(), mB );
      // a press on A followed by a move keeps B
      drag( 30, 10, 31, 12 );
      QCOMPARE( tool()->selectedFeature()->fid(), mB );

      // the same layer made current again keeps the feature; another layer drops it
      mApp->setActiveLayer( layer );
      QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
      QVERIFY( tool()->selectedFeature() );
      mApp->setActiveLayer( other );
      QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
      QVERIFY( !tool()->selectedFeature() );
      QCOMPARE( layer->undoStack()->count(), 0 );
    }

    void releaseOnAnotherLayerWritesNothing()
    {
      SkrVectorLayer *layer = twoSquares();
      SkrVectorLayer *other = editableLayer( { POLYGON_A } );
      QVERIFY( layer && other );
      mApp->setActiveLayer( layer );
      startNodeTool();
      click( 30, 10 );
      click( 10, 10 );
      QCOMPARE( selectedCount(), 2 );

      // the press is on the first layer, the release after the second became current
      QWidget *w = canvas()->viewport();
      QTest::mousePress( w, Qt::LeftButton, Qt::NoModifier, pixel( 10, 10 ) );
      const QPoint p = pixel( 15, 15 );
      QMouseEvent move( QEvent::MouseMove, p, w->mapToGlobal( p ), Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
      QApplication::sendEvent( w, &move );
      mApp->setActiveLayer( other );
      QTest::mouseRelease( w, Qt::LeftButton, Qt::NoModifier, pixel( 20, 20 ) );

      QCOMPARE( layer->undoStack()->count(), 0 );
      QCOMPARE( other->undoStack()->count(), 0 );
      QCOMPARE( ring( layer, mA ), square( 10, 10, 50, 50 ) );
    }
};

SKERRY_TEST_MAIN( TestSkrNodeTool )
#include "testskrnodetool.moc"
