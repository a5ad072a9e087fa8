/*
 * Tests two independent features: the panel that ties a slider to the resolutions listed in a web
 * map layer's source, and the tip factory with its dialog. Source parsing and the
 * nearest-resolution choice are static functions, so data tables cover them first. sliderAndMap()
 * then uses both through a live canvas, where slider and map scale drive each other. The tip tests
 * work with positions in the factory's fixed list of 17, which the dialog also reports.
 */
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrrasterlayer.h"
#include "skrresources.h"
#include "skrtilescalewidget.h"
#include "skrtipfactory.h"
#include "skrtipgui.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QTextBrowser>

#include <cstdlib>
#include <memory>

// QTest::addColumn() and QFETCH look a column's type up in the meta-type system, and this
// declaration makes QList<double> known there.
Q_DECLARE_METATYPE( QList<double> )

// The tile-scale panel (the "tiled=" resolutions of web map sources, the slider and the
// map's scale following each other) and the tips of the day.
class TestSkrTileScaleAndTips : public QObject
{
    Q_OBJECT

  private:
    //! A web map layer of \a source; the provider need not answer: the panel reads the source only.
    static std::unique_ptr<SkrRasterLayer> webMapLayer( const QString &source )
    {
      // The returned pointer is the sole owner, as the layer enters no registry. The provider key
      // matters: sliderAndMap() shows that a tiled source under "gdal" is ignored.
      return std::unique_ptr<SkrRasterLayer>( new SkrRasterLayer( 0, QStringLiteral( "tiles" ), source, QStringLiteral( "wms" ) ) );
    }

  private slots:
    void initTestCase()
    {
      // tipFactory() loads an image through a ":/" path, so the resources must be registered
      // before it runs; QTest calls this slot once, ahead of the others.
      skerryInitResources();
    }

    void tileResolutions_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QList<double>>( "resolutions" );

      const QList<double> none;
      // The first two numbers are the tile size and are skipped; the remaining 2;1;4 come back in
      // ascending order.
      QTest::newRow( "sorted, finest first" ) << "layers=a,tiled=256;256;2;1;4,url=http://127.0.0.1:1/wms" << QList<double> { 1, 2, 4 };
      // Resolutions are present, yet none are expected: nothing follows the list here, while each
      // row that yields resolutions has url= after it.
      QTest::newRow( "at the end of the parameter list" ) << "crs=EPSG:3857,tiled=512;512;0.5;0.25" << none;
      QTest::newRow( "tile size only" ) << "tiled=256;256,url=http://127.0.0.1:1/" << none;
      QTest::newRow( "one resolution" ) << "tiled=256;256;10,url=u" << QList<double> { 10 };
      QTest::newRow( "duplicates stay" ) << "tiled=256;256;3;3;1,url=u" << QList<double> { 1, 3, 3 };
      // A tiled= that stands after the first url= does not count, whether it is part of the
      // address or a parameter of its own.
      QTest::newRow( "url first" ) << "url=http://h/?tiled=256;256;1;2,tiled=256;256;1;2" << none;
      // The match on url= is plain text: the one inside "myurl=" already hides the list behind it.
      QTest::newRow( "url inside an earlier parameter" ) << "styles=myurl=,tiled=256;256;1,url=u" << none;
      QTest::newRow( "other capitals do not count" ) << "URL=x,tiled=256;256;1;2,url=u" << QList<double> { 1, 2 };
      QTest::newRow( "no tile parameter" ) << "layers=a,url=http://h/" << none;
      // x, -1, 0 and the empty item are dropped, and 2e1 is read as 20, which leaves 8 and 20.
      QTest::newRow( "not numbers and not positive dropped" ) << "tiled=256;256;x;-1;0;8;;2e1,url=u" << QList<double> { 8, 20 };
      // The comma ends the parameter, so only 256;256;0 is read. The 0 is not positive and is
      // dropped, and 5;1.5 is never seen.
      QTest::newRow( "decimal point only" ) << "tiled=256;256;0,5;1.5,url=u" << QList<double> {};
      QTest::newRow( "decimal point" ) << "tiled=256;256;1.5;0.75,url=u" << QList<double> { 0.75, 1.5 };
      QTest::newRow( "empty" ) << "" << none;
    }

    void tileResolutions()
    {
      QFETCH( QString, source );
      QFETCH( QList<double>, resolutions );
      QCOMPARE( SkrTileScaleWidget::tileResolutions( source ), resolutions );
    }

    void nearestResolution_data()
    {
      QTest::addColumn<double>( "mupp" );
      QTest::addColumn<int>( "index" );

      // Indices refer to the list 1, 2, 4 used below. 1.4 is 0.4 away from 1 and 0.6 from 2, hence
      // index 0.
      QTest::newRow( "between, nearer the finer" ) << 1.4 << 0;
      QTest::newRow( "between, nearer the coarser" ) << 1.6 << 1;
      // 1.5 is 0.5 away from both 1 and 2; the larger resolution wins.
      QTest::newRow( "tie: the coarser" ) << 1.5 << 1;
      // Values outside the list give its first or last index, not -1.
      QTest::newRow( "finer than all" ) << 0.5 << 0;
      QTest::newRow( "coarser than all" ) << 10.0 << 2;
      QTest::newRow( "exactly one" ) << 2.0 << 1;
    }

    void nearestResolution()
    {
      QFETCH( double, mupp );
      QFETCH( int, index );
      QCOMPARE( SkrTileScaleWidget::nearestResolutionIndex( QList<double> { 1, 2, 4 }, mupp ), index );
      // -1 is kept for an empty list, whatever the scale; this is repeated for each row.
      QCOMPARE( SkrTileScaleWidget::nearestResolutionIndex( QList<double>(), mupp ), -1 );
    }

    // A tiled web map layer makes the slider stand for its resolutions; the map and the slider
    // follow each other; any other layer disables the slider and leaves the panel shown.
    void sliderAndMap()
    {
      SkrMapCanvas canvas;
      canvas.resize( 400, 300 );
      canvas.show();
      // The extent below is computed from the viewport's size, so the window has to be laid out
      // and on screen first.
      QVERIFY( QTest::qWaitForWindowExposed( &canvas ) );
      // The viewport can be smaller than the 400 x 300 widget. Using its own width and height
      // gives the same ratio on both axes, so the scale comes out at 1.4.
      canvas.setExtent( SkrRectangle( 0, 0, canvas.viewport()->width() * 1.4, canvas.viewport()->height() * 1.4 ) );
      QVERIFY( std::abs( canvas.mapUnitsPerPixel() - 1.4 ) < 1e-9 );

      SkrTileScaleWidget panel( &canvas );
      QSlider *slider = panel.slider();
      QVERIFY( !slider->isEnabled() );

      std::unique_ptr<SkrRasterLayer> tiles = webMapLayer( QStringLiteral( "tiled=256;256;2;1;4,url=http://127.0.0.1:1/wms" ) );
      QCOMPARE( tiles->providerType(), QStringLiteral( "wms" ) );
      panel.layerChanged( tiles.get() );
      QVERIFY( slider->isEnabled() );
      QCOMPARE( panel.resolutions(), ( QList<double> { 1, 2, 4 } ) );
      QCOMPARE( slider->minimum(), 0 );
      QCOMPARE( slider->maximum(), 2 );
      QVERIFY( slider->invertedAppearance() );
      // Without tracking, a drag signals its value on release, so the map is not zoomed at each
      // position passed. setValue() still signals at once, which the steps below rely on.
      QVERIFY( !slider->hasTracking() );
      // at 1.4 the nearest is 1, already the slider's position: the map keeps its scale
      QCOMPARE( slider->value(), 0 );
      QVERIFY( std::abs( canvas.mapUnitsPerPixel() - 1.4 ) < 1e-9 );

      // the slider zooms the map to the resolution of its position, and stays there
      slider->setValue( 2 );
      QVERIFY2( std::abs( canvas.mapUnitsPerPixel() - 4 ) < 1e-6, qPrintable( QString::number( canvas.mapUnitsPerPixel() ) ) );
      QCOMPARE( slider->value(), 2 );

      // a zoom elsewhere pulls the map to the nearest resolution at another position
      canvas.zoomByFactor( 1.6 / 4 );
      // The factor takes the map from 4 to 1.6. The nearest resolution is 2, at index 1, so the
      // slider moves there and the map ends at 2 instead of 1.6.
      QCOMPARE( slider->value(), 1 );
      QVERIFY2( std::abs( canvas.mapUnitsPerPixel() - 2 ) < 1e-6, qPrintable( QString::number( canvas.mapUnitsPerPixel() ) ) );

      // another kind of layer: slider off, panel shown; the tiled layer again: resolutions again
      SkrVectorLayer vector( QStringLiteral( "Point" ), QStringLiteral( "v" ), QStringLiteral( "memory" ), false );
      // isVisible() is false for a widget that was never shown, so the check below needs this
      // call.
      panel.show();
      panel.layerChanged( &vector );
      QVERIFY( !slider->isEnabled() );
      QVERIFY( panel.resolutions().isEmpty() );
      QVERIFY( panel.isVisible() );
      canvas.zoomByFactor( 2 );
      QVERIFY2( std::abs( canvas.mapUnitsPerPixel() - 4 ) < 1e-6, "the map is left alone" );
      panel.layerChanged( nullptr );
      QVERIFY( !slider->isEnabled() );
      panel.layerChanged( tiles.get() );
      QVERIFY( slider->isEnabled() );
      // The zoom above left the map at 4, so the returning layer puts the slider at index 2.
      QCOMPARE( slider->value(), 2 );

      // a raster of another provider has no tile resolutions, whatever its source says
      SkrRasterLayer gdal( 0, QStringLiteral( "g" ), QStringLiteral( "tiled=256;256;1;2,url=u" ), QStringLiteral( "gdal" ) );
      panel.layerChanged( &gdal );
      QVERIFY( !slider->isEnabled() );
    }

    void tipFactory()
    {
      SkrTipFactory factory;
      QCOMPARE( factory.count(), 17 );
      QStringList titles;
      for ( int i = 0; i < factory.count(); ++i )
      {
        const SkrTip tip = factory.tip( i );
        QVERIFY( !tip.title.isEmpty() && !tip.content.isEmpty() );
        QCOMPARE( factory.position( tip ), i );
        titles << tip.title;
      }
      // removeDuplicates() returns how many entries it took out, so 0 means that the titles are
      // unique.
      QCOMPARE( titles.removeDuplicates(), 0 );
      QCOMPARE( titles.first(), QStringLiteral( "Skerry is open source" ) );
      QCOMPARE( titles.last(), QStringLiteral( "Skerry has Plugins!" ) );
      QVERIFY( factory.tip( 13 ).content.endsWith( QStringLiteral( "<p><center><img src=\":/images/tips/symbol_levels.png\"/></center></p>" ) ) );
      QVERIFY( !QImage( QStringLiteral( ":/images/tips/symbol_levels.png" ) ).isNull() );
      // Differs from the first title in its capital letter only, and is not found: case counts.
      QCOMPARE( factory.position( SkrTip { QStringLiteral( "skerry is open source" ), QString() } ), -1 );
      for ( int i = 0; i < 20; ++i )
      {
        // The picks vary from call to call, so they are repeated. The product positions and the
        // usage positions (2 to 14 without 4 and 5) do not overlap and together cover all 17.
        QVERIFY( factory.position( factory.tip() ) >= 0 );
        const int product = factory.position( factory.productTip() );
        QVERIFY2( QList<int>( { 0, 1, 4, 5, 15, 16 } ).contains( product ), qPrintable( QString::number( product ) ) );
        const int usage = factory.position( factory.usageTip() );
        QVERIFY( usage >= 2 && usage <= 14 && usage != 4 && usage != 5 );
      }
      // the C library's generator is left to its other users
      srand( 42 );
      // Equal seeds give equal sequences. If tip() drew from rand() or reseeded it, the number
      // read after it would differ from this one.
      const int expected = rand();
      srand( 42 );
      factory.tip();
      QCOMPARE( rand(), expected );
    }

    // Previous and Next go round at both ends; the box stops the tips and closes the dialog.
    void tipDialog()
    {
      SkrTipGui gui;
      QVERIFY( gui.tipPosition() >= 0 && gui.tipPosition() < 17 );
      QPushButton *next = gui.findChild<QPushButton *>( QStringLiteral( "mNextButton" ) );
      QPushButton *previous = gui.findChild<QPushButton *>( QStringLiteral( "mPreviousButton" ) );
      QVERIFY( next && previous );
      QCOMPARE( next->text(), QStringLiteral( "&Next" ) );

      const int start = gui.tipPosition();
      const QString firstHtml = gui.tipHtml();
      // 17 clicks are one full round, so the dialog must be back at the tip it opened with,
      // wherever that was.
      for ( int i = 0; i < 17; ++i )
        next->click();
      QCOMPARE( gui.tipPosition(), start );
      QCOMPARE( gui.tipHtml(), firstHtml );

      while ( gui.tipPosition() != 16 )
        next->click();
      next->click();
      QCOMPARE( gui.tipPosition(), 0 );
      QVERIFY( gui.tipHtml().contains( QStringLiteral( "Skerry is open source" ) ) );
      QVERIFY( gui.tipHtml().contains( SkrApplication::iconsPath() + QStringLiteral( "skerry-icon-60x60.png" ) ) );
      previous->click();
      QCOMPARE( gui.tipPosition(), 16 );

      // Starts from true, so that the false read at the end can only come from ticking the box.
      QSettings().setValue( QStringLiteral( "/skerry/showTips" ), true );
      // exec() blocks, so the click is queued beforehand and runs once the dialog's event loop
      // starts. If ticking the box did not close the dialog, exec() would not return.
      QTimer::singleShot( 0, &gui, [&gui] { gui.findChild<QCheckBox *>( QStringLiteral( "cbxDisableTips" ) )->setChecked( true ); } );
      gui.exec();
      QVERIFY( !gui.isVisible() );
      QCOMPARE( QSettings().value( QStringLiteral( "/skerry/showTips" ), true ).toBool(), false );
    }
};

SKERRY_TEST_MAIN( TestSkrTileScaleAndTips )
#include "testskrtilescaleandtips.moc"
