/*
 * Tests the map canvas with real render passes, most of them over layers that fill a box with one
 * colour. Such layers can also fail, throw or draw slowly, which lets the tests cancel a pass,
 * remove a layer or destroy the canvas in mid-draw. Each test gets a fresh canvas of 400 by 300
 * pixels from init(); show() registers layers and hands them to it, and render() waits for a pass
 * and returns the picture. Layers draw away from the GUI thread, so what they share with the tests
 * is atomic, and cleanup() checks that no box layer is still drawing. The expected pixels and
 * extents follow from the canvas size, often with one map unit to a pixel.
 */
#include "skrcoordinatereferencesystem.h"
#include "skrcsexception.h"
#include "skrexception.h"
#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmapcanvasitem.h"
#include "skrmapcanvasmap.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolpan.h"
#include "skrmaptoolzoom.h"
#include "skrmaptopixel.h"
#include "skrmarkersymbolv2.h"
#include "skrmessagelog.h"
#include "skrrasterlayer.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerrenderer.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

#include <gdal.h>

//! A layer that fills its extent with one colour, or fails in the way it is told to.
class BoxLayer : public SkrMapLayer
{
    Q_OBJECT
  public:
    // Draw fills the box, ReturnFalse fails without giving a reason, Throw fails with a message,
    // and Slow takes about two seconds before it fills unless the pass is stopped.
    enum Mode { Draw, ReturnFalse, Throw, Slow };

    // There is no data source behind the layer, so its extent and its validity are set by hand.
    BoxLayer( const SkrRectangle &extent, const QColor &color, Mode mode = Draw )
      : SkrMapLayer( VectorLayer, QStringLiteral( "box" ), QString() )
      , mColor( color )
      , mMode( mode )
    {
      setExtent( extent );
      setValid( true );
    }

    // Runs on the rendering thread, so it touches nothing of the test but the atomic members.
    bool draw( SkrRenderContext &ctx ) override
    {
      // Counted before the mode is looked at, so failed and cancelled draws are included.
      ++draws;
      // counts the layers drawing right now, across passes and layers
      struct Active
      {
        // Counting in a constructor and destructor keeps the number right on each way out, the
        // early returns and the exception included.
        Active() { ++sActive; }
        ~Active() { --sActive; }
      } active;
      if ( mMode == ReturnFalse )
        return false;
      if ( mMode == Throw )
        throw SkrException( QStringLiteral( "broken source" ) );
      if ( mMode == Slow )
      {
        // Tells the waiting test that the draw is really under way, so that what it does next
        // happens in mid-draw.
        started = true;
        // 400 steps of 5 ms make at least two seconds, and a cancelled pass is noticed within
        // about one step.
        for ( int i = 0; i < 400; ++i )
        {
          if ( ctx.renderingStopped() )
          {
            stopped = true;
            // Being stopped is no failure, hence true: false would count as a layer that could not
            // be drawn.
            return true;
          }
          QThread::msleep( 5 );
        }
      }
      const SkrMapToPixel &m2p = ctx.mapToPixel();
      // Map y grows upwards and pixel y downwards, so the top left pixel comes from the largest y.
      // With the extent (0, 0, 400, 300) shown, a box from (100, 100) to (300, 200) fills the
      // pixels from (100, 100) to (300, 200), since 300 - 200 = 100 and 300 - 100 = 200.
      const SkrPoint tl = m2p.transform( extent().xMinimum(), extent().yMaximum() );
      const SkrPoint br = m2p.transform( extent().xMaximum(), extent().yMinimum() );
      ctx.painter()->fillRect( QRectF( tl.toQPointF(), br.toQPointF() ).normalized(), mColor );
      return true;
    }

    // Symbology plays no part in these tests: reading and writing report success without doing
    // anything.
    bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
    bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
    bool readSymbology( const QDomNode &, QString & ) override { return true; }
    bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }

    // Written by the rendering thread and read by the tests on the GUI thread, hence atomic.
    std::atomic<int> draws { 0 };
    std::atomic<bool> started { false };
    std::atomic<bool> stopped { false };
    // Shared by the box layers of a test, so it also catches a draw left over from a pass that was
    // replaced.
    static std::atomic<int> sActive;

  private:
    QColor mColor;
    Mode mMode;
};

std::atomic<int> BoxLayer::sActive { 0 };

//! An item whose position cannot be computed: its transform fails.
class UnplaceableItem : public SkrMapCanvasItem
{
  public:
    explicit UnplaceableItem( SkrMapCanvas *canvas ) : SkrMapCanvasItem( canvas ) {}
    // Throws each time the canvas asks for a new position, so a pan that moves the items meets the
    // failure repeatedly.
    void updatePosition() override { throw SkrCsException( QStringLiteral( "no transform for the item" ) ); }

  protected:
    void paint( QPainter * ) override {}
};

//! Pans, but its own coordinate transform fails on every move.
class FailingPanTool : public SkrMapToolPan
{
  public:
    explicit FailingPanTool( SkrMapCanvas *canvas ) : SkrMapToolPan( canvas ) {}
    void canvasMoveEvent( QMouseEvent *e ) override
    {
      // The base class pans first and the exception follows, so the map has already moved when the
      // failure reaches the canvas.
      SkrMapToolPan::canvasMoveEvent( e );
      throw SkrCsException( QStringLiteral( "no transform for the tool" ) );
    }
};

//! Draws the features of an OGR layer with a single fill symbol.
class ShapeLayer : public SkrMapLayer
{
    Q_OBJECT
  public:
    // Wraps a vector layer that stays private to this object. The reference system, extent and
    // validity are copied from it once, so later changes to the inner layer would not show here.
    explicit ShapeLayer( const QString &path )
      : SkrMapLayer( VectorLayer, QStringLiteral( "countries" ), path )
      , mLayer( new SkrVectorLayer( path, QStringLiteral( "countries" ), QStringLiteral( "ogr" ), false ) )
      , mRenderer( new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                   << new SkrSimpleFillSymbolLayerV2( QColor( 0, 128, 0 ), Qt::SolidPattern, Qt::black, Qt::SolidLine, 0.26 ) ) ) )
    {
      setCrs( mLayer->crs(), false );
      setExtent( mLayer->extent() );
      setValid( mLayer->isValid() );
    }

    bool draw( SkrRenderContext &ctx ) override
    {
      // Passes the result on, so a failure of the inner layer counts as a failure of this one.
      return SkrVectorLayerRenderer::drawLayer( mLayer.get(), mRenderer.get(), ctx );
    }

    bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
    bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
    bool readSymbology( const QDomNode &, QString & ) override { return true; }
    bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }

  private:
    // Owned here and not given to the registry, so the inner layer goes away with the wrapper.
    std::unique_ptr<SkrVectorLayer> mLayer;
    std::unique_ptr<SkrFeatureRendererV2> mRenderer;
};

// Lets SkrRectangle be used as a column type by addColumn and QFETCH.
Q_DECLARE_METATYPE( SkrRectangle )

class TestSkrMapCanvas : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void extentAndScale_data();
    void extentAndScale();
    void extentHistory();
    void zooms();
    void renderCompleteDrawsIntoShownImage();
    void failingLayersDoNotStopTheOthers();
    void newRenderCancelsTheRunningOne();
    void layerRemovedWhileDrawing();
    void zeroSizeCanvas();
    void transformFailsDuringPan_data();
    void transformFailsDuringPan();
    void unreadableSvgMarker();
    void cancelledPassEndsFirst_data();
    void cancelledPassEndsFirst();
    void saveAsImage_data();
    void saveAsImage();
    void blankMapTakesTheCanvasSize();
    void shapefilePannedAndZoomed();
    void rasterDrawnMeanwhileOnThisThread();

  private:
    //! Registers \a layer and puts it (with the others) into the canvas's layer set.
    void show( const QList<SkrMapLayer *> &layers );
    //! Renders and returns the image shown.
    QImage render();
    static int countPixels( const QImage &image, const QColor &color, bool equal );
    static void drag( QWidget *w, QPoint from, QPoint to );

    // Made anew for each test and each data row. A test may also destroy it early, as
    // cancelledPassEndsFirst() does; cleanup() copes with that, since resetting an empty pointer
    // does nothing.
    std::unique_ptr<SkrMapCanvas> mCanvas;
};

void TestSkrMapCanvas::init()
{
  mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
  mCanvas->resize( 400, 300 );
  mCanvas->show();
  QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
  // The pixel positions and scales in the tests assume exactly this viewport. A frame or scroll
  // bar that took some of it would make them wrong, so it is checked first.
  QCOMPARE( mCanvas->viewport()->size(), QSize( 400, 300 ) );
}

void TestSkrMapCanvas::cleanup()
{
  // The canvas goes first: it still refers to the layers that the registry deletes on the next
  // line, and destroying it must also end a pass that is drawing them.
  mCanvas.reset();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  QCOMPARE( BoxLayer::sActive.load(), 0 );
}

// The registry takes over the layers, so the tests do not delete them. The first in the list is
// drawn on top.
void TestSkrMapCanvas::show( const QList<SkrMapLayer *> &layers )
{
  SkrMapLayerRegistry::instance()->addMapLayers( layers );
  QList<SkrMapCanvasLayer> set;
  for ( SkrMapLayer *l : layers )
    set << SkrMapCanvasLayer( l );
  mCanvas->setLayerSet( set );
}

// refresh() only asks for a pass, so the wait has to come before the grab. The events are then
// processed so that the finished map reaches the viewport.
QImage TestSkrMapCanvas::render()
{
  mCanvas->refresh();
  mCanvas->waitWhileRendering();
  QCoreApplication::processEvents();
  return mCanvas->viewport()->grab().toImage();
}

// Counts the pixels that have the colour or, with equal false, those that differ from it: the
// result of the colour comparison is itself compared with the flag.
int TestSkrMapCanvas::countPixels( const QImage &image, const QColor &color, bool equal )
{
  int n = 0;
  for ( int y = 0; y < image.height(); ++y )
    for ( int x = 0; x < image.width(); ++x )
      n += ( QColor( image.pixel( x, y ) ) == color ) == equal ? 1 : 0;
  return n;
}

void TestSkrMapCanvas::drag( QWidget *w, QPoint from, QPoint to )
{
  QTest::mousePress( w, Qt::LeftButton, Qt::NoModifier, from );
  // QTest::mouseMove does not carry the pressed button to widgets: send the drag's moves directly
  for ( int i = 1; i <= 4; ++i )
  {
    // Four moves at the quarters of the way: from x 100 to 200 they go to 125, 150, 175 and 200,
    // so the last lands on the release point.
    const QPoint p = from + ( to - from ) * i / 4;
    QMouseEvent move( QEvent::MouseMove, p, w->mapToGlobal( p ), Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
    QApplication::sendEvent( w, &move );
  }
  QTest::mouseRelease( w, Qt::LeftButton, Qt::NoModifier, to );
}

void TestSkrMapCanvas::extentAndScale_data()
{
  QTest::addColumn<SkrRectangle>( "requested" );
  QTest::addColumn<SkrRectangle>( "shown" );
  QTest::addColumn<double>( "mupp" );

  // 400 x 300 pixels
  QTest::newRow( "same aspect" ) << SkrRectangle( 0, 0, 400, 300 ) << SkrRectangle( 0, 0, 400, 300 ) << 1.0;
  // The extent grows about its centre until it has the canvas's shape. The scale is set by the
  // tighter side: 300 / 300 = 1 unit per pixel against 300 / 400, so the width must be 400 and
  // gains 50 on each side.
  QTest::newRow( "too tall: widened" ) << SkrRectangle( 0, 0, 300, 300 ) << SkrRectangle( -50, 0, 350, 300 ) << 1.0;
  // Here the width decides: 800 / 400 = 2 units per pixel. The height becomes 2 * 300 = 600, that
  // is 150 more above and below.
  QTest::newRow( "too wide: heightened" ) << SkrRectangle( 0, 0, 800, 300 ) << SkrRectangle( 0, -150, 800, 450 ) << 2.0;
  // An extent without area gives no scale, so the present size of 400 by 300 is kept and centred
  // on the point: 1000 - 200 = 800 and 1000 - 150 = 850.
  QTest::newRow( "a point keeps the size" ) << SkrRectangle( 1000, 1000, 1000, 1000 ) << SkrRectangle( 800, 850, 1200, 1150 ) << 1.0;
}

void TestSkrMapCanvas::extentAndScale()
{
  QFETCH( SkrRectangle, requested );
  QFETCH( SkrRectangle, shown );
  QFETCH( double, mupp );

  // Gives the canvas a known scale of 1 before the spies are attached; the row with the point also
  // needs this size to keep.
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  QSignalSpy scales( mCanvas.get(), &SkrMapCanvas::scaleChanged );
  QSignalSpy extents( mCanvas.get(), &SkrMapCanvas::extentsChanged );
  mCanvas->setExtent( requested );

  const SkrRectangle e = mCanvas->extent();
  QVERIFY2( qAbs( e.xMinimum() - shown.xMinimum() ) < 1e-6 && qAbs( e.yMinimum() - shown.yMinimum() ) < 1e-6
            && qAbs( e.xMaximum() - shown.xMaximum() ) < 1e-6 && qAbs( e.yMaximum() - shown.yMaximum() ) < 1e-6,
            qPrintable( e.toString() ) );
  QCOMPARE( mCanvas->mapUnitsPerPixel(), mupp );
  // One signal for one call, even in the first row, where the extent asked for is the one already
  // shown.
  QCOMPARE( extents.count(), 1 );

  // metres at the screen's resolution: one pixel is 0.0254 / dpi metres
  const double dpi = mCanvas->logicalDpiX();
  QCOMPARE( mCanvas->mapRenderer()->outputDpi(), dpi );
  // At 96 dpi and 1 unit per pixel the scale would be 96 / 0.0254, about 3780.
  QVERIFY( qAbs( mCanvas->scale() - mupp * dpi / 0.0254 ) < 1e-6 * mCanvas->scale() );
  // scaleChanged is expected just when the scale differs from the starting one, which is the row
  // with 2 units per pixel.
  QCOMPARE( scales.count(), mupp == 1.0 ? 0 : 1 );

  // map point of a pixel and back
  const SkrPoint p = mCanvas->getCoordinateTransform()->toMapCoordinates( 100, 50 );
  QCOMPARE( p.x(), shown.xMinimum() + 100 * mupp );
  QCOMPARE( p.y(), shown.yMaximum() - 50 * mupp );
}

// Steps back and forth through the extents and watches the two signals that say whether a step
// back or forward is possible.
void TestSkrMapCanvas::extentHistory()
{
  QSignalSpy last( mCanvas.get(), &SkrMapCanvas::zoomLastStatusChanged );
  QSignalSpy next( mCanvas.get(), &SkrMapCanvas::zoomNextStatusChanged );
  // These four have the 4:3 shape of the canvas, so they are shown unchanged and can be compared
  // exactly.
  const SkrRectangle a( 0, 0, 400, 300 ), b( 0, 0, 800, 600 ), c( 100, 100, 500, 400 ), d( 0, 0, 40, 30 );
  mCanvas->setExtent( a );
  QCOMPARE( last.last().at( 0 ).toBool(), false );
  mCanvas->setExtent( b );
  mCanvas->setExtent( c );
  QCOMPARE( last.last().at( 0 ).toBool(), true );
  QCOMPARE( next.last().at( 0 ).toBool(), false );

  mCanvas->zoomToPreviousExtent();
  QCOMPARE( mCanvas->extent(), b );
  QCOMPARE( next.last().at( 0 ).toBool(), true );
  mCanvas->zoomToPreviousExtent();
  QCOMPARE( mCanvas->extent(), a );
  QCOMPARE( last.last().at( 0 ).toBool(), false );
  mCanvas->zoomToPreviousExtent(); // nothing before the first
  QCOMPARE( mCanvas->extent(), a );

  mCanvas->zoomToNextExtent();
  QCOMPARE( mCanvas->extent(), b );
  // a new extent drops the ones ahead
  mCanvas->setExtent( d );
  QCOMPARE( next.last().at( 0 ).toBool(), false );
  mCanvas->zoomToNextExtent();
  QCOMPARE( mCanvas->extent(), d );
  // The history is now a, b, d: c was dropped when d was set after stepping back, so b comes
  // before d.
  mCanvas->zoomToPreviousExtent();
  QCOMPARE( mCanvas->extent(), b );

  // Clearing leaves nowhere to go in either direction, and both signals have to say so.
  mCanvas->clearExtentHistory();
  QCOMPARE( last.last().at( 0 ).toBool(), false );
  QCOMPARE( next.last().at( 0 ).toBool(), false );
  mCanvas->waitWhileRendering();
}

// Checks the zooms by factor, by scale and around a pixel, starting from one unit per pixel.
void TestSkrMapCanvas::zooms()
{
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  // A factor above 1 zooms out: 2 doubles the units per pixel and keeps the centre.
  mCanvas->zoomByFactor( 2 );
  QCOMPARE( mCanvas->mapUnitsPerPixel(), 2.0 );
  QCOMPARE( mCanvas->extent().center(), SkrPoint( 200, 150 ) );

  const double scale = mCanvas->scale();
  // A quarter of the scale number takes the 2 units per pixel down to 0.5.
  mCanvas->zoomScale( scale / 4 );
  QVERIFY( qAbs( mCanvas->scale() - scale / 4 ) < 1e-6 * scale );
  QCOMPARE( mCanvas->mapUnitsPerPixel(), 0.5 );

  // zoom in around a pixel: the view is centred on it
  mCanvas->setWheelAction( SkrMapCanvas::WheelZoom, 2 );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  // With the extent reset to 1 unit per pixel, pixel (100, 100) is the map point (100, 300 - 100)
  // = (100, 200). It becomes the centre, and the wheel factor of 2 halves the units per pixel.
  mCanvas->zoomWithCenter( 100, 100, true );
  QCOMPARE( mCanvas->mapUnitsPerPixel(), 0.5 );
  QCOMPARE( mCanvas->extent().center(), SkrPoint( 100, 200 ) );

  // bad factors change nothing
  const SkrRectangle before = mCanvas->extent();
  // Zero, a NaN and a negative scale would give an extent that cannot be used, so the canvas has
  // to ignore them.
  mCanvas->zoomByFactor( 0 );
  mCanvas->zoomByFactor( std::numeric_limits<double>::quiet_NaN() );
  mCanvas->zoomScale( -5 );
  QCOMPARE( mCanvas->extent(), before );
  mCanvas->waitWhileRendering();
}

// Checks that what a receiver of renderComplete paints becomes part of the map image and is seen
// on the canvas.
void TestSkrMapCanvas::renderCompleteDrawsIntoShownImage()
{
  BoxLayer *box = new BoxLayer( SkrRectangle( 100, 100, 300, 200 ), Qt::red );
  show( QList<SkrMapLayer *>() << box );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );

  QSize deviceSize;
  connect( mCanvas.get(), &SkrMapCanvas::renderComplete, this, [&deviceSize]( QPainter * p )
  {
    deviceSize = QSize( p->device()->width(), p->device()->height() );
    p->fillRect( QRect( 0, 0, 10, 10 ), Qt::blue );
  } );
  QSignalSpy starting( mCanvas.get(), &SkrMapCanvas::renderStarting );
  QSignalSpy refreshed( mCanvas.get(), &SkrMapCanvas::mapCanvasRefreshed );

  mCanvas->refresh();
  // The canvas counts as drawing as soon as a refresh is asked for, before the pass has had a
  // chance to run.
  QVERIFY( mCanvas->isDrawing() );
  QVERIFY( refreshed.wait( 10000 ) );
  QVERIFY( !mCanvas->isDrawing() );
  QCOMPARE( starting.count(), 1 );
  // The painter handed out works on an image of the canvas's size.
  QCOMPARE( deviceSize, QSize( 400, 300 ) );

  QCoreApplication::processEvents();
  const QImage shown = mCanvas->viewport()->grab().toImage();
  // The blue corner comes from the receiver and the red from the box. Pixel (50, 250) is the map
  // point (50, 50), outside the box, so it keeps the white background.
  QCOMPARE( QColor( shown.pixel( 5, 5 ) ), QColor( Qt::blue ) );
  QCOMPARE( QColor( shown.pixel( 200, 150 ) ), QColor( Qt::red ) );
  QCOMPARE( QColor( shown.pixel( 50, 250 ) ), QColor( Qt::white ) );
  // The mark is in the stored image too and not merely painted over the widget.
  QCOMPARE( QColor( mCanvas->map()->contentImage().pixel( 5, 5 ) ), QColor( Qt::blue ) );
  QVERIFY( !mCanvas->isDirty() );
}

void TestSkrMapCanvas::failingLayersDoNotStopTheOthers()
{
  QStringList messages;
  QObject receiver; // ends the connection with this function
  connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, &receiver, [&messages]( const QString & m ) { messages << m; } );

  // The good layers cover one half each, one listed before the two failing layers and one after
  // them, so a failure that ended the pass would leave a half empty.
  BoxLayer *good = new BoxLayer( SkrRectangle( 0, 0, 200, 300 ), Qt::green );
  BoxLayer *falseLayer = new BoxLayer( SkrRectangle( 0, 0, 400, 300 ), Qt::red, BoxLayer::ReturnFalse );
  BoxLayer *throwing = new BoxLayer( SkrRectangle( 0, 0, 400, 300 ), Qt::red, BoxLayer::Throw );
  BoxLayer *bottom = new BoxLayer( SkrRectangle( 200, 0, 400, 300 ), Qt::yellow );
  show( QList<SkrMapLayer *>() << good << throwing << falseLayer << bottom );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );

  // Drawn twice so that each fault occurs twice while its message may appear just once.
  for ( int i = 0; i < 2; ++i )
  {
    const QImage image = render();
    QCOMPARE( QColor( image.pixel( 100, 150 ) ), QColor( Qt::green ) );
    QCOMPARE( QColor( image.pixel( 300, 150 ) ), QColor( Qt::yellow ) );
  }
  // The messages are waited for, and the extra 50 ms give a wrongly repeated one time to arrive
  // before they are counted.
  QTRY_VERIFY( messages.size() >= 2 );
  QTest::qWait( 50 );
  // each fault is reported once, however often the map is drawn
  QCOMPARE( messages.filter( QStringLiteral( "broken source" ) ).size(), 1 );
  // One for each of the two failing layers. The throwing one also carries its own text, and the
  // other gets the stock reason checked below.
  QCOMPARE( messages.filter( QStringLiteral( "Could not draw" ) ).size(), 2 );
  // a layer that fails without telling why is not shown with an empty reason
  QCOMPARE( messages.filter( QStringLiteral( "the layer gave no reason" ) ).size(), 1 );
}

void TestSkrMapCanvas::newRenderCancelsTheRunningOne()
{
  BoxLayer *slow = new BoxLayer( SkrRectangle( 0, 0, 400, 300 ), Qt::red, BoxLayer::Slow );
  show( QList<SkrMapLayer *>() << slow );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );

  QSignalSpy refreshed( mCanvas.get(), &SkrMapCanvas::mapCanvasRefreshed );
  mCanvas->refresh();
  // Waits until the layer is truly being drawn, so that the second refresh has a running pass to
  // cancel.
  QTRY_VERIFY( slow->started.load() );
  QVERIFY( mCanvas->isDrawing() );
  // the GUI thread is free while the map draws
  QElapsedTimer timer;
  timer.start();
  QCoreApplication::processEvents();
  // (a GUI thread that waited for the draw would wait its two seconds)
  QVERIFY( timer.elapsed() < 1500 );

  mCanvas->refresh();
  // The layer sets this flag only when it sees the stop request in its loop, so it proves that the
  // draw was cut short and did not run to its end.
  QTRY_VERIFY( slow->stopped.load() );
  // The second pass draws the slow layer in full, about two seconds, and the time limit leaves
  // ample room for that.
  QVERIFY( refreshed.wait( 10000 ) );
  QCOMPARE( refreshed.count(), 1 ); // the cancelled pass was never shown
  // One draw for the cancelled pass and one for the pass that replaced it.
  QCOMPARE( slow->draws.load(), 2 );
}

void TestSkrMapCanvas::layerRemovedWhileDrawing()
{
  BoxLayer *slow = new BoxLayer( SkrRectangle( 0, 0, 400, 300 ), Qt::red, BoxLayer::Slow );
  BoxLayer *other = new BoxLayer( SkrRectangle( 0, 0, 400, 300 ), Qt::green );
  show( QList<SkrMapLayer *>() << slow << other );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  QSignalSpy changed( mCanvas.get(), &SkrMapCanvas::layersChanged );

  mCanvas->refresh();
  QTRY_VERIFY( slow->started.load() );
  // The id is copied first, because the layer no longer exists after the next call. Nothing below
  // may use slow.
  const QString id = slow->id();
  // the registry deletes the layer: the canvas must stop drawing it first
  SkrMapLayerRegistry::instance()->removeMapLayers( QStringList() << id );
  QCOMPARE( mCanvas->layerCount(), 1 );
  QCOMPARE( changed.count(), 1 );
  // The other layer lay beneath the removed one, so green shows that it is still in the set and
  // gets drawn.
  const QImage image = render();
  QCOMPARE( QColor( image.pixel( 200, 150 ) ), QColor( Qt::green ) );
}

// Refreshing and zooming a canvas without area must neither draw nor hang, and the canvas has to
// work again once it has a size.
void TestSkrMapCanvas::zeroSizeCanvas()
{
  QStringList messages;
  QObject receiver;
  connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, &receiver, [&messages]( const QString & m ) { messages << m; } );

  BoxLayer *box = new BoxLayer( SkrRectangle( 0, 0, 400, 300 ), Qt::red );
  show( QList<SkrMapLayer *>() << box );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  mCanvas->resize( 0, 0 );
  QCoreApplication::processEvents();
  mCanvas->refresh();
  mCanvas->waitWhileRendering();
  QVERIFY( !mCanvas->isDrawing() );
  mCanvas->zoomByFactor( 2 );
  mCanvas->waitWhileRendering();
  mCanvas->refresh();
  mCanvas->waitWhileRendering();
  // The layer's draw was not called at all.
  QCOMPARE( box->draws.load(), 0 );
  QTest::qWait( 20 );
  // Several refreshes were asked for, yet the fault is reported a single time.
  QCOMPARE( messages.filter( QStringLiteral( "no area" ) ).size(), 1 );

  // back to a usable size: it draws again
  mCanvas->resize( 400, 300 );
  QCoreApplication::processEvents();
  // Sets the extent anew, so the check below does not depend on what the zoom without area left
  // behind.
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  const QImage image = render();
  QCOMPARE( QColor( image.pixel( 200, 150 ) ), QColor( Qt::red ) );
}

void TestSkrMapCanvas::transformFailsDuringPan_data()
{
  QTest::addColumn<bool>( "failingTool" );
  QTest::newRow( "a canvas item" ) << false;
  QTest::newRow( "the map tool" ) << true;
}

// Pans while either an item on the canvas or the tool itself throws during the moves. The map must
// still follow the mouse, and the log must not fill up.
void TestSkrMapCanvas::transformFailsDuringPan()
{
  QFETCH( bool, failingTool );
  QStringList messages;
  QObject receiver;
  connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, &receiver, [&messages]( const QString & m ) { messages << m; } );

  BoxLayer *box = new BoxLayer( SkrRectangle( 0, 0, 400, 300 ), Qt::green );
  show( QList<SkrMapLayer *>() << box );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  render();

  // The tool belongs to this function and not to the canvas, so it has to be unset before the
  // function ends.
  std::unique_ptr<SkrMapToolPan> pan( failingTool ? new FailingPanTool( mCanvas.get() ) : new SkrMapToolPan( mCanvas.get() ) );
  if ( !failingTool )
    new UnplaceableItem( mCanvas.get() ); // the scene owns it
  mCanvas->setMapTool( pan.get() );

  // two pans of 100 pixels to the right: the map follows, the rest still draws
  drag( mCanvas->viewport(), QPoint( 100, 150 ), QPoint( 200, 150 ) );
  drag( mCanvas->viewport(), QPoint( 100, 150 ), QPoint( 200, 150 ) );
  // At 1 unit per pixel a pan of 100 pixels to the right lowers both x limits by 100; two pans
  // take 0 to 400 to -200 to 200.
  QCOMPARE( mCanvas->extent(), SkrRectangle( -200, 0, 200, 300 ) );
  const QImage image = render();
  // Pixel 300 is now map x = 100, inside the box, and pixel 100 is map x = -100, left of it.
  QCOMPARE( QColor( image.pixel( 300, 150 ) ), QColor( Qt::green ) );
  QCOMPARE( QColor( image.pixel( 100, 150 ) ), QColor( Qt::white ) );

  QTRY_VERIFY( !messages.filter( QStringLiteral( "no transform" ) ).isEmpty() );
  QTest::qWait( 20 );
  // The two drags send eight moves in all, but the failure is reported once.
  QCOMPARE( messages.filter( QStringLiteral( "no transform" ) ).size(), 1 );
  // The canvas outlives the tool, which is deleted on return, so it must let go of it here.
  mCanvas->unsetMapTool( pan.get() );
}

// A marker file that cannot be parsed must not hide the points or stop the layer below, and must
// be logged once.
void TestSkrMapCanvas::unreadableSvgMarker()
{
  QTemporaryDir dir;
  const QString svgPath = dir.filePath( QStringLiteral( "broken.svg" ) );
  QFile svg( svgPath );
  QVERIFY( svg.open( QIODevice::WriteOnly ) );
  // Breaks off in the middle of an attribute, so the XML cannot be parsed.
  svg.write( "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=" );
  svg.close();
  const QString logPath = dir.filePath( QStringLiteral( "log.txt" ) );
  // The variable is set before the reset, so that the logger starts afresh with the new file.
  qputenv( "SKERRY_LOG_FILE", logPath.toLocal8Bit() );
  SkrLogger::reset();

  SkrVectorLayer *points = new SkrVectorLayer( QStringLiteral( "Point" ), QStringLiteral( "points" ), QStringLiteral( "memory" ), false );
  SkrFeatureList features;
  // One point lies over the green box and one over the bare background, so the placeholder is
  // checked on both.
  for ( const QString &wkt : { QStringLiteral( "POINT(100 150)" ), QStringLiteral( "POINT(300 150)" ) } )
  {
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( wkt ) );
    features << f;
  }
  points->dataProvider()->addFeatures( features );
  // The features went straight to the provider, so the layer's extent has to be brought up to
  // date.
  points->updateExtents();
  points->setRendererV2( new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( svgPath, 4.0 ) ) ) );
  BoxLayer *box = new BoxLayer( SkrRectangle( 0, 0, 200, 300 ), Qt::green );
  show( QList<SkrMapLayer *>() << points << box );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );

  for ( int i = 0; i < 2; ++i )
  {
    const QImage image = render();
    QCOMPARE( QColor( image.pixel( 50, 50 ) ), QColor( Qt::green ) );
    // the points stay visible as placeholders
    QCOMPARE( QColor( image.pixel( 300, 150 ) ), QColor( 200, 200, 200 ) );
    QCOMPARE( QColor( image.pixel( 100, 150 ) ), QColor( 200, 200, 200 ) );
  }

  // Takes the logger off this file before it is read, and keeps later tests from logging into a
  // directory that is about to be deleted.
  qunsetenv( "SKERRY_LOG_FILE" );
  SkrLogger::reset();
  QFile log( logPath );
  QVERIFY( log.open( QIODevice::ReadOnly ) );
  // Two points drawn in two passes make four uses of the bad file, but a single line in the log.
  QCOMPARE( QString::fromUtf8( log.readAll() ).count( QStringLiteral( "broken.svg\" could not be read" ) ), 1 );
}

void TestSkrMapCanvas::cancelledPassEndsFirst_data()
{
  QTest::addColumn<bool>( "destroyCanvas" );
  QTest::newRow( "the layer is removed" ) << false;
  QTest::newRow( "the canvas is destroyed" ) << true;
}

void TestSkrMapCanvas::cancelledPassEndsFirst()
{
  // a pass replaced while the canvas is frozen: no new pass starts, the old one winds down
  QFETCH( bool, destroyCanvas );
  BoxLayer *slow = new BoxLayer( SkrRectangle( 0, 0, 400, 300 ), Qt::red, BoxLayer::Slow );
  show( QList<SkrMapLayer *>() << slow );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  mCanvas->refresh();
  QTRY_VERIFY( slow->started.load() );
  mCanvas->refresh();
  // Frozen right after the second refresh and before events are processed, so the pass asked for
  // does not start.
  mCanvas->freeze( true );
  // straight on once the pass is replaced: the old one is still winding down
  while ( mCanvas->isDrawing() )
    QCoreApplication::processEvents();

  // Both ways end the life of something the old pass still uses: destroying the canvas, or having
  // the registry delete the layer. Each must wait for that pass first.
  if ( destroyCanvas )
    mCanvas.reset();
  else
    SkrMapLayerRegistry::instance()->removeMapLayers( QStringList() << slow->id() );
  // Checked at once and without waiting, so a draw that outlived the call would be caught here.
  QCOMPARE( BoxLayer::sActive.load(), 0 );
}

// The suffix of the world file is the first and the last letter of the image's suffix and a w: png
// gives pgw and jpg gives jgw. The case is kept, and in a name with several dots only the last
// part changes.
void TestSkrMapCanvas::saveAsImage_data()
{
  QTest::addColumn<QString>( "name" );
  QTest::addColumn<QString>( "format" );
  QTest::addColumn<QString>( "worldName" );
  QTest::addColumn<QSize>( "pixmapSize" ); // none: the image shown is saved

  QTest::newRow( "png" ) << "map.png" << "PNG" << "map.pgw" << QSize();
  QTest::newRow( "jpg" ) << "map.jpg" << "JPG" << "map.jgw" << QSize();
  QTest::newRow( "dotted name" ) << "my.map.png" << "PNG" << "my.map.pgw" << QSize();
  QTest::newRow( "suffix in capitals" ) << "MAP.JPG" << "JPG" << "MAP.JGW" << QSize();
  QTest::newRow( "into a pixmap" ) << "pix.png" << "PNG" << "pix.pgw" << QSize( 200, 150 );
  // an image of several megabytes is drawn into memory of its own kind (huge pages)
  QTest::newRow( "into a large pixmap" ) << "large.png" << "PNG" << "large.pgw" << QSize( 1600, 1200 );
}

// Saves the map, either as shown or drawn anew at a pixmap's size, and then checks the picture and
// the world file beside it.
void TestSkrMapCanvas::saveAsImage()
{
  QFETCH( QString, name );
  QFETCH( QString, format );
  QFETCH( QString, worldName );
  QFETCH( QSize, pixmapSize );
  const bool pixmap = pixmapSize.isValid();

  BoxLayer *box = new BoxLayer( SkrRectangle( 100, 100, 300, 200 ), Qt::red );
  show( QList<SkrMapLayer *>() << box );
  // Another extent is set first, so a world file written from an outdated one would show wrong
  // numbers.
  mCanvas->setExtent( SkrRectangle( 1000, 2000, 1400, 2300 ) );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) );
  render();

  QTemporaryDir dir;
  const QString path = dir.filePath( name );
  QPixmap pm( pixmap ? pixmapSize : QSize( 1, 1 ) );
  QVERIFY( mCanvas->saveAsImage( path, pixmap ? &pm : nullptr, format ) );

  QImage saved( path );
  QVERIFY( !saved.isNull() );
  QCOMPARE( saved.size(), pixmap ? pixmapSize : QSize( 400, 300 ) );
  const QColor centre( saved.pixel( saved.width() / 2, saved.height() / 2 ) );
  // The centre is compared loosely, since JPG does not keep colours exactly.
  QVERIFY( centre.red() > 200 && centre.green() < 50 );
  // the background is there to the last pixel
  QCOMPARE( QColor( saved.pixel( 0, 0 ) ), QColor( Qt::white ) );
  QCOMPARE( QColor( saved.pixel( saved.width() - 1, saved.height() - 1 ) ), QColor( Qt::white ) );
  if ( pixmap )
  {
    // the map drawn is handed back in the pixmap
    QCOMPARE( pm.size(), pixmapSize );
    // Both go to the same format, so that just the colours are compared. The rows with a pixmap
    // save as PNG, which loses nothing.
    QCOMPARE( pm.toImage().convertToFormat( QImage::Format_RGB32 ), saved.convertToFormat( QImage::Format_RGB32 ) );
  }

  QFile world( dir.filePath( worldName ) );
  QVERIFY( world.open( QIODevice::ReadOnly ) );
  // A world file has six lines: the pixel width, two rotation terms, the negative pixel height,
  // and x and y of the centre of the top left pixel.
  const QStringList lines = QString::fromUtf8( world.readAll() ).split( '\n', Qt::SkipEmptyParts );
  QCOMPARE( lines.size(), 6 );
  // The extent is 400 units wide, so a pixmap of 200 pixels gives 400 / 200 = 2 units per pixel.
  // Its lines then read 2 and -2 for the pixel size, and the first pixel's centre is at x = 1 and
  // y = 299.
  const double mupp = pixmap ? 400.0 / pixmapSize.width() : 1.0;
  QCOMPARE( lines.at( 0 ).toDouble(), mupp );
  QCOMPARE( lines.at( 3 ).toDouble(), -mupp );
  QCOMPARE( lines.at( 4 ).toDouble(), mupp / 2 );
  QCOMPARE( lines.at( 5 ).toDouble(), 300 - mupp / 2 );
}

void TestSkrMapCanvas::blankMapTakesTheCanvasSize()
{
  // before any map is drawn the image shown is the background, at the canvas's size of
  // the moment, however often it was resized before
  mCanvas->setCanvasColor( Qt::yellow );
  mCanvas->resize( 320, 200 );
  mCanvas->resize( 250, 180 );
  QCoreApplication::processEvents();
  // Read back from the widget, so the expected size is the one the canvas really got.
  const QSize viewport = mCanvas->viewport()->size();
  const QImage blank = mCanvas->map()->contentImage();
  QCOMPARE( blank.size(), viewport );
  QCOMPARE( QColor( blank.pixel( 0, 0 ) ), QColor( Qt::yellow ) );
  QCOMPARE( QColor( blank.pixel( blank.width() - 1, blank.height() - 1 ) ), QColor( Qt::yellow ) );
  // The image has the screen's resolution, so text and symbols sized by it come out as on the
  // widget.
  QCOMPARE( mCanvas->map()->paintDevice().logicalDpiX(), mCanvas->logicalDpiX() );

  // a new colour reaches an image already made
  mCanvas->setCanvasColor( Qt::cyan );
  QCOMPARE( QColor( mCanvas->map()->contentImage().pixel( 3, 3 ) ), QColor( Qt::cyan ) );
}

// Pans and zooms over real data with the map tools, and compares pictures as well as extents.
void TestSkrMapCanvas::shapefilePannedAndZoomed()
{
  QTemporaryDir dir;
  const QString path = SkrTestUtils::copyTestData( QStringLiteral( "naturalearth_lowres.shp" ), dir.path() );
  ShapeLayer *countries = new ShapeLayer( path );
  QVERIFY( countries->isValid() );
  show( QList<SkrMapLayer *>() << countries );
  // The map uses the layer's own reference system, so the map coordinates below are in the units
  // of the file and nothing is reprojected.
  mCanvas->mapRenderer()->setDestinationCrs( countries->crs() );
  mCanvas->zoomToFullExtent();
  QVERIFY( mCanvas->extent().contains( SkrRectangle( -170, -80, 170, 80 ) ) );

  const QImage full = render();
  // Whatever is not the white background counts as land, the black outlines included.
  const int landFull = countPixels( full, Qt::white, false );
  // land covers a good part of the world map, but not all of it
  QVERIFY2( landFull > 400 * 300 / 10 && landFull < 400 * 300 * 9 / 10, qPrintable( QString::number( landFull ) ) );

  // pan a quarter of the width to the right: the map moves with the mouse
  SkrMapToolPan pan( mCanvas.get() );
  mCanvas->setMapTool( &pan );
  const SkrRectangle before = mCanvas->extent();
  const double mupp = mCanvas->mapUnitsPerPixel();
  drag( mCanvas->viewport(), QPoint( 100, 150 ), QPoint( 200, 150 ) );
  // The extent moves against the mouse: 100 pixels to the right take 100 times the units per pixel
  // off the left edge.
  QVERIFY( qAbs( mCanvas->extent().xMinimum() - ( before.xMinimum() - 100 * mupp ) ) < 1e-9 );
  QCOMPARE( mCanvas->extent().yMinimum(), before.yMinimum() );
  const QImage panned = render();
  QVERIFY( panned != full );
  // what was at x 100 is now at x 200
  int same = 0;
  // Samples each third pixel: 34 columns by 100 rows, 3400 in all, of which more than 3230 must
  // match. The slack allows for edges that are rounded differently after the shift.
  for ( int y = 0; y < 300; y += 3 )
    for ( int x = 100; x < 200; x += 3 )
      same += panned.pixel( x + 100, y ) == full.pixel( x, y ) ? 1 : 0;
  QVERIFY( same > 0.95 * ( 100 / 3 + 1 ) * ( 300 / 3 ) );

  // zoom in on Europe with a rectangle
  SkrMapToolZoom zoom( mCanvas.get(), false );
  mCanvas->setMapTool( &zoom );
  // The corners are given in map coordinates and turned into pixels: (0, 60) is the top left of
  // the rectangle and (20, 45) the bottom right.
  const QPoint a = QPoint( mCanvas->getCoordinateTransform()->transform( 0, 60 ).toQPointF().toPoint() );
  const QPoint b = QPoint( mCanvas->getCoordinateTransform()->transform( 20, 45 ).toQPointF().toPoint() );
  drag( mCanvas->viewport(), a, b );
  QVERIFY( mCanvas->mapUnitsPerPixel() < mupp / 4 );
  QVERIFY( mCanvas->extent().contains( SkrPoint( 10, 52 ) ) );
  const QImage zoomed = render();
  const int landZoomed = countPixels( zoomed, Qt::white, false );
  QVERIFY2( landZoomed > 400 * 300 / 4, qPrintable( QString::number( landZoomed ) ) );

  // Goes back to the extent as it was after the pan, which had the same scale as the full map.
  mCanvas->zoomToPreviousExtent();
  QCOMPARE( mCanvas->mapUnitsPerPixel(), mupp );
  // The zoom tool is a local object, so the canvas must not keep it beyond this function.
  mCanvas->unsetMapTool( &zoom );
  mCanvas->waitWhileRendering();
}

/**
 * A raster drawn on this thread (the icon of its legend entry) while a pass draws it on the
 * rendering thread: each draw of the layer has the layer to itself, so the pass shows the
 * map it shows alone, not bands of rows from the other draw.
 */
void TestSkrMapCanvas::rasterDrawnMeanwhileOnThisThread()
{
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  const QString path = dir.filePath( QStringLiteral( "ramp.tif" ) );
  // A GDAL geotransform: the top left corner is at (0, 3000), and pixels are one unit wide and one
  // unit high with y running down. The raster of 4000 by 3000 thus covers exactly the extent set
  // below.
  const double gt[6] = { 0, 1, 0, 3000, 0, -1 };
  // Blocks of 16 by 16 pixels whose value changes along both axes, so that rows put in the wrong
  // place differ from the right ones. Pixel (32, 16), for example, gets 2 + 3 * 1 = 5.
  QVERIFY( SkrTestUtils::writeRaster( path, 4000, 3000, 1, GDT_Byte,
                                      []( int, int x, int y ) { return double( ( x / 16 + 3 * ( y / 16 ) ) % 256 ); }, gt, 32633 ) );
  SkrRasterLayer *layer = new SkrRasterLayer( path, QStringLiteral( "ramp" ) );
  QVERIFY( layer->isValid() );
  show( { layer } );
  mCanvas->setExtent( SkrRectangle( 0, 0, 4000, 3000 ) );
  render();
  // Drawn without a competing draw, this is the picture that each round has to reproduce.
  const QImage alone = mCanvas->map()->contentImage();
  QVERIFY( countPixels( alone, Qt::white, false ) > 400 * 300 / 2 );

  // each round: a pass starts, and this thread draws the layer's icon until the pass is done
  int overlapping = 0;
  // How the two draws overlap depends on timing, so a single round could miss a clash.
  for ( int round = 0; round < 20; ++round )
  {
    mCanvas->refresh();
    QElapsedTimer clock;
    clock.start();
    while ( !mCanvas->isDrawing() && clock.elapsed() < 10000 )
      QCoreApplication::processEvents();
    QCoreApplication::processEvents(); // the pass starts on the refresh timer
    // The time limit turns a pass that hangs into a failed check instead of an endless loop.
    while ( mCanvas->isDrawing() && clock.elapsed() < 60000 )
    {
      QPixmap icon( 32, 32 );
      layer->thumbnailAsPixmap( &icon );
      // Counts the icons drawn while a pass was pending or running.
      ++overlapping;
      QCoreApplication::processEvents();
    }
    QVERIFY2( !mCanvas->isDrawing(), "the pass did not end within a minute" );
    const QImage shown = mCanvas->map()->contentImage();
    QCOMPARE( shown.size(), alone.size() );
    int differing = 0;
    // Each pixel is compared with the reference and no tolerance is given: one foreign row would
    // already be a failure.
    for ( int y = 0; y < shown.height(); ++y )
      for ( int x = 0; x < shown.width(); ++x )
        differing += shown.pixel( x, y ) != alone.pixel( x, y ) ? 1 : 0;
    QVERIFY2( differing == 0, qPrintable( QStringLiteral( "round %1: %2 pixels differ" ).arg( round ).arg( differing ) ) );
  }
  // Without a single icon drawn in the meantime the rounds would have compared undisturbed passes
  // and shown nothing.
  QVERIFY( overlapping > 0 );
}

SKERRY_TEST_MAIN( TestSkrMapCanvas )
#include "testskrmapcanvas.moc"
