/*
 * Checks a small overview map that shows selected layers of a main map canvas, marks the canvas's
 * extent on them and pans the canvas by mouse. Each test starts from the same fixture: a 400 x 300
 * canvas, a 200 x 150 overview and three coloured boxes held by the layer registry. Layer lists
 * reach the overview through the canvas, so tests change the canvas and then read the overview's
 * layer set, image or rectangle. Colours at chosen pixels prove what was drawn, while a
 * deliberately slow layer and shared atomic counters show whether a render pass is still running
 * when layers leave or the canvas stops.
 */
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmapoverviewcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrrendercontext.h"
#include "skrtestutils.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

namespace
{
  //! Layers drawing right now, across all passes.
  std::atomic<int> sDrawing { 0 };
}

//! Fills its extent with one colour; a slow one takes two seconds unless stopped.
class BoxLayer : public SkrMapLayer
{
    Q_OBJECT
  public:
    BoxLayer( const SkrRectangle &extent, const QColor &color, bool slow = false )
      : SkrMapLayer( VectorLayer, QStringLiteral( "box" ), QString() )
      , mColor( color )
      , mSlow( slow )
    {
      // There is no data source to load, so extent and validity are set by hand.
      setExtent( extent );
      setValid( true );
    }

    bool draw( SkrRenderContext &ctx ) override
    {
      // Counted before started is set, so a test that has seen started can rely on sDrawing
      // including this pass.
      ++sDrawing;
      started = true;
      // At most 400 sleeps of 5 ms, about two seconds; the stop flag is polled on each turn, so a
      // cancelled pass leaves within roughly one sleep.
      for ( int i = 0; mSlow && i < 400 && !ctx.renderingStopped(); ++i )
        QThread::msleep( 5 );
      const SkrMapToPixel &m2p = ctx.mapToPixel();
      // Pixel rows grow downwards while map y grows upwards, so the top left corner takes the
      // maximum y.
      const SkrPoint tl = m2p.transform( extent().xMinimum(), extent().yMaximum() );
      const SkrPoint br = m2p.transform( extent().xMaximum(), extent().yMinimum() );
      ctx.painter()->fillRect( QRectF( tl.toQPointF(), br.toQPointF() ).normalized(), mColor );
      // A stopped pass also gets here, since leaving the loop early still paints: finished counts
      // passes that ended, not passes that ran their full time.
      ++finished;
      --sDrawing;
      return true;
    }

    // No test touches symbology, so these overrides give fixed answers.
    bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
    bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
    bool readSymbology( const QDomNode &, QString & ) override { return true; }
    bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }

    // Atomic because the test polls them while draw() is still sleeping.
    std::atomic<bool> started { false };
    std::atomic<int> finished { 0 };

  private:
    QColor mColor;
    bool mSlow;
};

// Lets a rectangle be a column of the test data table and be read back with QFETCH.
Q_DECLARE_METATYPE( SkrRectangle )

class TestSkrMapOverviewCanvas : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs init() and cleanup() around each test function, and around each row of a _data
    // table.
    void init();
    void cleanup();

    void drawsLayersInOverview();
    void extentRectFollowsCanvas_data();
    void extentRectFollowsCanvas();
    void clickAndDragPan();
    void layerLeavingWhileDrawn();
    void canvasStopStopsOverview();

  private:
    // The two flags are independent: a layer can be hidden on the map and still be drawn in the
    // overview, which is how the slow layer is kept out of the canvas's own pass.
    struct Entry
    {
      BoxLayer *layer;
      bool visible;
      bool inOverview;
    };
    //! Sets the canvas's layers, the top-most first.
    void setLayers( const QList<Entry> &layers );
    static void send( QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons );

    std::unique_ptr<SkrMapCanvas> mCanvas;
    std::unique_ptr<SkrMapOverviewCanvas> mOverview;
    BoxLayer *mLeft = nullptr;   // in the overview
    BoxLayer *mRight = nullptr;  // on the map only
    BoxLayer *mCorner = nullptr; // in the overview
};

void TestSkrMapOverviewCanvas::init()
{
  mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
  mCanvas->resize( 400, 300 );
  mCanvas->show();
  QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
  mOverview.reset( new SkrMapOverviewCanvas( nullptr, mCanvas.get() ) );
  mOverview->resize( 200, 150 );
  mOverview->show();
  QVERIFY( QTest::qWaitForWindowExposed( mOverview.get() ) );
  // Linked before any layers are set, so the setLayers() call below already reaches the overview.
  mCanvas->enableOverviewMode( mOverview.get() );

  // together the overview's layers cover 0..800 x 0..600: four map units per overview pixel
  mLeft = new BoxLayer( SkrRectangle( 0, 0, 400, 600 ), Qt::green );
  mRight = new BoxLayer( SkrRectangle( 400, 0, 800, 600 ), Qt::blue );
  mCorner = new BoxLayer( SkrRectangle( 600, 300, 800, 600 ), Qt::yellow );
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << mLeft << mRight << mCorner );
  setLayers( { { mCorner, true, true }, { mRight, true, false }, { mLeft, true, true } } );
  // 400 x 300 map units have the canvas's own 4:3 shape, giving one unit per canvas pixel.
  mCanvas->setExtent( SkrRectangle( 200, 150, 600, 450 ) );
  // Both passes end here, so a test starts idle and later drawing comes from its own actions.
  mCanvas->waitWhileRendering();
  mOverview->waitWhileRendering();
}

void TestSkrMapOverviewCanvas::cleanup()
{
  // The overview was built on the canvas pointer, so it goes first; the layers go last, when
  // neither widget is left to draw them.
  mOverview.reset();
  mCanvas.reset();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  QCOMPARE( sDrawing.load(), 0 );
}

void TestSkrMapOverviewCanvas::setLayers( const QList<Entry> &layers )
{
  QList<SkrMapCanvasLayer> set;
  for ( const Entry &e : layers )
    set << SkrMapCanvasLayer( e.layer, e.visible, e.inOverview );
  mCanvas->setLayerSet( set );
}

void TestSkrMapOverviewCanvas::send( QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons )
{
  QMouseEvent e( type, pos, w->mapToGlobal( pos ), button, buttons, Qt::NoModifier );
  // Delivered synchronously, so the effect can be checked on the next line.
  QApplication::sendEvent( w, &e );
}

void TestSkrMapOverviewCanvas::drawsLayersInOverview()
{
  // The order of the canvas's list is kept, and mRight is skipped although it is visible on the
  // map.
  QCOMPARE( mOverview->layerSet(), QStringList() << mCorner->id() << mLeft->id() );
  const QImage image = mOverview->image();
  QCOMPARE( image.size(), QSize( 200, 150 ) );
  QCOMPARE( QColor( image.pixel( 50, 75 ) ), QColor( Qt::green ) );   // map 200, 300
  QCOMPARE( QColor( image.pixel( 125, 110 ) ), QColor( Qt::white ) ); // map 500, 160: not in the overview
  QCOMPARE( QColor( image.pixel( 175, 40 ) ), QColor( Qt::yellow ) ); // map 700, 440

  // taken out of the overview: the overview shows the rest at its full extent
  setLayers( { { mCorner, true, false }, { mRight, true, false }, { mLeft, true, true } } );
  mOverview->waitWhileRendering();
  QCOMPARE( mOverview->layerSet(), QStringList() << mLeft->id() );
  const QImage left = mOverview->image();
  // 400 x 600 is taller than 4:3: 4 map units per pixel, centred
  QCOMPARE( QColor( left.pixel( 100, 75 ) ), QColor( Qt::green ) );
  // At that scale the layer is 100 pixels wide, columns 50 to 150, so 20 and 180 fall in the
  // margins.
  QCOMPARE( QColor( left.pixel( 20, 75 ) ), QColor( Qt::white ) );
  QCOMPARE( QColor( left.pixel( 180, 75 ) ), QColor( Qt::white ) );

  // no layer in the overview: an empty map
  setLayers( { { mCorner, true, false }, { mRight, true, false }, { mLeft, true, false } } );
  // Checked without waiting: the old image must be gone as soon as the list is empty.
  QVERIFY( mOverview->image().isNull() );
  QVERIFY( !mOverview->isDrawing() );
}

void TestSkrMapOverviewCanvas::extentRectFollowsCanvas_data()
{
  QTest::addColumn<SkrRectangle>( "extent" );
  QTest::addColumn<QRect>( "expected" );

  // Left is 200 / 4 = 50 and top is (600 - 450) / 4 = 37.5, rounded to 38. All rows are 4:3 like
  // the canvas.
  QTest::newRow( "in the middle" ) << SkrRectangle( 200, 150, 600, 450 ) << QRect( 50, 38, 100, 75 );
  QTest::newRow( "zoomed in" ) << SkrRectangle( 380, 280, 420, 310 ) << QRect( 95, 73, 10, 8 );
  QTest::newRow( "partly outside" ) << SkrRectangle( -200, -150, 200, 150 ) << QRect( -50, 113, 100, 75 );
  // At four units per pixel this would be 500 million pixels wide; a null rectangle is expected
  // instead.
  QTest::newRow( "far larger than the overview" ) << SkrRectangle( -1e9, -7.5e8, 1e9, 7.5e8 ) << QRect();
}

void TestSkrMapOverviewCanvas::extentRectFollowsCanvas()
{
  QFETCH( SkrRectangle, extent );
  QFETCH( QRect, expected );

  mCanvas->setExtent( extent );
  // Read before the canvas has finished drawing: the rectangle follows the extent, not the
  // finished image.
  const QRect r = mOverview->extentRect();
  if ( expected.isNull() )
  {
    QVERIFY( r.isNull() );
  }
  else
  {
    // One pixel of slack, because edges such as 37.5 may round either way.
    QVERIFY2( qAbs( r.x() - expected.x() ) <= 1 && qAbs( r.y() - expected.y() ) <= 1
              && qAbs( r.width() - expected.width() ) <= 1 && qAbs( r.height() - expected.height() ) <= 1,
              qPrintable( QStringLiteral( "%1 %2 %3 %4" ).arg( r.x() ).arg( r.y() ).arg( r.width() ).arg( r.height() ) ) );
  }

  // drawn in red over the map
  QCoreApplication::processEvents();
  const QImage shown = mOverview->grab().toImage();
  // The left edge can be sampled only when it lies inside the widget. Otherwise pixel 50, 75 must
  // still show the map: in the partly outside row the rectangle starts near row 113, below it.
  if ( !expected.isNull() && r.top() > 0 && r.left() > 0 )
    QCOMPARE( QColor( shown.pixel( r.left(), r.center().y() ) ), QColor( Qt::red ) );
  else
    QCOMPARE( QColor( shown.pixel( 50, 75 ) ), QColor( Qt::green ) );
  mCanvas->waitWhileRendering();
}

void TestSkrMapOverviewCanvas::clickAndDragPan()
{
  QWidget *w = mOverview.get();

  // a click centres the map on the point clicked, at the same scale
  send( w, QEvent::MouseButtonPress, QPoint( 150, 75 ), Qt::LeftButton, Qt::LeftButton );
  send( w, QEvent::MouseButtonRelease, QPoint( 150, 75 ), Qt::LeftButton, Qt::NoButton );
  // Pixel 150, 75 is map 150 * 4 = 600 and 600 - 75 * 4 = 300.
  QCOMPARE( mCanvas->extent(), SkrRectangle( 400, 150, 800, 450 ) ); // centre 600, 300
  QVERIFY( mCanvas->isDrawing() );
  QVERIFY( qAbs( mOverview->extentRect().center().x() - 150 ) <= 1 );
  QVERIFY( qAbs( mOverview->extentRect().center().y() - 75 ) <= 1 );
  mCanvas->waitWhileRendering();

  // while dragging the rectangle follows the mouse; the map moves on release
  send( w, QEvent::MouseButtonPress, QPoint( 150, 75 ), Qt::LeftButton, Qt::LeftButton );
  // As in real Qt move events, no button caused the event; the held one appears only in the button
  // state.
  send( w, QEvent::MouseMove, QPoint( 100, 90 ), Qt::NoButton, Qt::LeftButton );
  send( w, QEvent::MouseMove, QPoint( 50, 100 ), Qt::NoButton, Qt::LeftButton );
  QCOMPARE( mOverview->extentRect().center(), QPoint( 50, 100 ) );
  // Still the extent from the click, so moves alone leave the canvas untouched.
  QCOMPARE( mCanvas->extent(), SkrRectangle( 400, 150, 800, 450 ) );
  send( w, QEvent::MouseButtonRelease, QPoint( 50, 100 ), Qt::LeftButton, Qt::NoButton );
  QCOMPARE( mCanvas->extent(), SkrRectangle( 0, 50, 400, 350 ) ); // centre 200, 200
  mCanvas->waitWhileRendering();

  // other buttons do nothing
  send( w, QEvent::MouseButtonPress, QPoint( 20, 20 ), Qt::RightButton, Qt::RightButton );
  // Had this panned, the centre would now be 80, 520.
  send( w, QEvent::MouseButtonRelease, QPoint( 20, 20 ), Qt::RightButton, Qt::NoButton );
  QCOMPARE( mCanvas->extent(), SkrRectangle( 0, 50, 400, 350 ) );
}

void TestSkrMapOverviewCanvas::layerLeavingWhileDrawn()
{
  // a slow layer drawn only in the overview leaves it, then the project: the cancelled pass
  // must be over before the layer is deleted
  BoxLayer *slow = new BoxLayer( SkrRectangle( 0, 0, 800, 600 ), Qt::red, true );
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << slow );
  setLayers( { { slow, false, true }, { mLeft, true, false } } );
  QTRY_VERIFY( slow->started.load() );
  QVERIFY( mOverview->isDrawing() );

  setLayers( { { mLeft, true, false } } );
  // The id is taken before the call; afterwards slow must not be used, which is why the check
  // below reads the global counter.
  SkrMapLayerRegistry::instance()->removeMapLayers( QStringList() << slow->id() );
  QCOMPARE( sDrawing.load(), 0 );
  mCanvas->waitWhileRendering();
}

void TestSkrMapOverviewCanvas::canvasStopStopsOverview()
{
  // code that reads layers stops the canvas: the overview draws the same layers
  BoxLayer *slow = new BoxLayer( SkrRectangle( 0, 0, 800, 600 ), Qt::red, true );
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << slow );
  setLayers( { { slow, false, true }, { mLeft, true, false } } );
  QTRY_VERIFY( slow->started.load() );
  QVERIFY( mOverview->isDrawing() );
  // Exactly one pass, the overview's, since slow is hidden on the canvas.
  QCOMPARE( sDrawing.load(), 1 );

  QElapsedTimer timer;
  timer.start();
  // The counter is read straight after this returns, so the call must block until the overview's
  // draw() has ended.
  mCanvas->stopRendering( true );
  // the overview's pass was cut short, not waited for
  QCOMPARE( slow->finished.load(), 1 );
  // (waiting for the pass would take its two seconds)
  QVERIFY( timer.elapsed() < 1500 );
  // both come back afterwards
  QVERIFY( mCanvas->isDrawing() || mOverview->isDrawing() );
  // The restarted pass runs its full two seconds here, and the centre pixel shows that it painted
  // the layer.
  mOverview->waitWhileRendering();
  QCOMPARE( QColor( mOverview->image().pixel( 100, 75 ) ), QColor( Qt::red ) );
}

// The moc output is included at the end because the Q_OBJECT classes are defined in this source
// file and must be complete before it.
SKERRY_TEST_MAIN( TestSkrMapOverviewCanvas )
#include "testskrmapoverviewcanvas.moc"
