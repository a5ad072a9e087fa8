/*
 * Operates the raster properties and raster calculator dialogs through their widgets and compares
 * the outcome with the layer, with GDAL's own figures or with the files written. Each test works
 * in a fresh temporary directory on copied or generated rasters, and the layers are taken out of
 * the global registry after it. Calls that block in a modal dialog are answered either by
 * whenModal, which must be armed before the call, or by a SkrModalCloser that lives around it and
 * counts the boxes it closed. The test of unchanged styles compares texts made by styleOf before
 * and after the dialog applies.
 */
#include "skrtestutils.h"

#include "skerryapp.h"
#include "skrcolormapfile.h"
#include "skrcontrastenhancement.h"
#include "skrgenericprojectionselector.h"
#include "skrresources.h"
#include "skrcolorrampshader.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolemitpoint.h"
#include "skrproviderregistry.h"
#include "skrrastercalcdialog.h"
#include "skrrastercalcnode.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrrasterlayerproperties.h"
#include "skrtransparentpixelfile.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <cpl_conv.h>
#include <gdal.h>

#include <memory>

namespace
{
  /**
   * Runs \a answer on the first modal dialog of type T that opens within ten seconds (on the
   * event loop, while the code that opened it waits in its exec()).
   */
  template<typename T>
  void whenModal( const std::function<void( T * )> &answer, bool *seen )
  {
    // On the heap, since this function returns long before the dialog opens. The handler frees
    // both objects on the tick that ends the wait.
    QTimer *timer = new QTimer;
    QElapsedTimer *waited = new QElapsedTimer;
    waited->start();
    timer->setInterval( 50 );
    // Everything is captured by value, but seen is a pointer: the caller's flag, and whatever
    // answer refers to, must live until the dialog has been answered or the ten seconds are over.
    QObject::connect( timer, &QTimer::timeout, [timer, waited, answer, seen]() {
      // A modal widget of another type gives null and the wait goes on. That lets two waits be
      // armed together, one for a dialog and one for the message box that follows it.
      T *dialog = qobject_cast<T *>( QApplication::activeModalWidget() );
      if ( !dialog && waited->elapsed() < 10000 )
        return;
      // Stopped and released before answer runs, because the answer may click something that spins
      // an event loop; another tick there would use the deleted clock and answer twice. The timer
      // goes through deleteLater as it is still emitting its signal.
      timer->stop();
      timer->deleteLater();
      delete waited;
      // When the time ran out there is no dialog: answer is not called and the caller's flag stays
      // false, which its QVERIFY reports.
      if ( dialog )
      {
        *seen = true;
        answer( dialog );
      }
    } );
    timer->start();
  }

  // Returns all matches rather than the first, so that a test can tell a layer added twice from
  // one added once.
  QList<SkrMapLayer *> layersNamed( const QString &name )
  {
    QList<SkrMapLayer *> list;
    for ( SkrMapLayer *layer : SkrMapLayerRegistry::instance()->mapLayers() )
    {
      if ( layer->name() == name )
        list << layer;
    }
    return list;
  }

  QByteArray md5( const QString &path )
  {
    QFile f( path );
    // An unreadable file gives an empty array, which differs from the digest of any file that
    // could be read, even an empty one.
    if ( !f.open( QIODevice::ReadOnly ) )
      return QByteArray();
    return QCryptographicHash::hash( f.readAll(), QCryptographicHash::Md5 );
  }

  //! Everything the dialog shows and writes back, as text.
  QStringList styleOf( SkrRasterLayer &l )
  {
    // Numbers that must come back unchanged are written with 17 significant digits, enough to tell
    // any two doubles apart, so a limit that loses digits in a text field of the dialog changes
    // the text.
    QStringList s;
    s << QStringLiteral( "style %1 shader %2 contrast %3 invert %4" ).arg( l.drawingStyleAsString(), l.colorShadingAlgorithmAsString(),
         l.contrastEnhancementAlgorithmAsString() ).arg( l.invertHistogram() );
    // The five names go into one arg() call, which fills all the places at once; a percent sign in
    // a band name is then not taken for the next place.
    s << QStringLiteral( "bands r=%1 g=%2 b=%3 gray=%4 t=%5" ).arg( l.redBandName(), l.greenBandName(), l.blueBandName(), l.grayBandName(), l.transparentBandName() );
    s << QStringLiteral( "stddev %1 userGray %2 userRgb %3 estGray %4 estRgb %5" ).arg( l.standardDeviations() ).arg( l.hasUserDefinedGrayMinimumMaximum() )
      .arg( l.hasUserDefinedRGBMinimumMaximum() ).arg( l.isGrayMinimumMaximumEstimated() ).arg( l.isRGBMinimumMaximumEstimated() );
    // Bands are numbered from 1, so the loop includes bandCount().
    for ( unsigned int b = 1; b <= l.bandCount(); ++b )
      s << QStringLiteral( "band %1 %2..%3" ).arg( b ).arg( l.minimumValue( b ), 0, 'g', 17 ).arg( l.maximumValue( b ), 0, 'g', 17 );
    s << QStringLiteral( "nodata %1 %2 transparency %3" ).arg( l.isNoDataValueValid() ).arg( l.noDataValue(), 0, 'g', 17 ).arg( l.getTransparency() );
    // Both lists are written whatever the drawing style, so entries that end up in the wrong list
    // are noticed too.
    for ( const auto &p : l.rasterTransparency()->transparentSingleValuePixelList() )
      s << QStringLiteral( "pixel %1 %2" ).arg( p.pixelValue ).arg( p.percentTransparent );
    for ( const auto &p : l.rasterTransparency()->transparentThreeValuePixelList() )
      s << QStringLiteral( "rgb pixel %1 %2 %3 %4" ).arg( p.red ).arg( p.green ).arg( p.blue ).arg( p.percentTransparent );
    if ( l.colorShadingAlgorithm() == SkrRasterLayer::ColorRampShader )
    {
      // The entries belong to the colour ramp function alone, so the cast guards against a shader
      // that holds another function; then no ramp lines are written.
      if ( SkrColorRampShader *ramp = dynamic_cast<SkrColorRampShader *>( l.rasterShader()->rasterShaderFunction() ) )
      {
        s << QStringLiteral( "ramp %1" ).arg( ramp->colorRampType() );
        // HexArgb keeps the alpha value: green at alpha 128 reads #8000ff00, where the plain name
        // would drop the 80.
        for ( const auto &item : ramp->colorRampItemList() )
          s << QStringLiteral( "entry %1 %2 %3" ).arg( item.value, 0, 'g', 17 ).arg( item.color.name( QColor::HexArgb ), item.label );
      }
    }
    s << QStringLiteral( "name %1 title %2 abstract %3 scales %4 %5 %6" ).arg( l.name(), l.title(), l.abstract() ).arg( l.hasScaleBasedVisibility() )
      .arg( l.minimumScale() ).arg( l.maximumScale() );
    return s;
  }
}

/**
 * The raster layer properties and the raster calculator dialog on real rasters (the DEM
 * elev.tif, the six-band Landsat image L7_ETMs.tif and a paletted raster made here).
 */
class TestSkrRasterLayerProperties : public QObject
{
    Q_OBJECT

  private:
    // Replaced by init() before each test; replacing it deletes the previous directory with all
    // that was written into it.
    std::unique_ptr<QTemporaryDir> mDir;

    // Tests work on a copy, so that files written beside the raster, such as overviews, land in
    // the temporary directory and not in the test data.
    QString copy( const QString &name )
    {
      return SkrTestUtils::copyTestData( name, mDir->path() );
    }

    //! A 64 x 64 Float32 raster of the values 0 to 99.
    QString floatRaster( const QString &name )
    {
      // The values count up along the rows and start again after 99: pixel (36, 1) is the 101st
      // and holds 0 again. With 4096 pixels each value from 0 to 99 occurs. An empty path is
      // returned if writing fails.
      const QString path = mDir->filePath( name );
      const double gt[6] = { 0, 1, 0, 64, 0, -1 };
      return SkrTestUtils::writeRaster( path, 64, 64, 1, GDT_Float32, []( int, int x, int y ) { return double( ( x + 64 * y ) % 100 ); }, gt, 32633 )
             ? path : QString();
    }

    //! A 64 x 48 paletted raster of 6 colours.
    QString palettedRaster()
    {
      // Blocks of 8 x 8 pixels share an index, from integer division: pixel (20, 9) lies in block
      // (2, 1) and holds 3. The ground size is 640 x 480, at 10 units a pixel.
      const QString path = mDir->filePath( QStringLiteral( "palette.tif" ) );
      const double gt[6] = { 0, 10, 0, 480, 0, -10 };
      if ( !SkrTestUtils::writeRaster( path, 64, 48, 1, GDT_Byte, []( int, int x, int y ) { return ( x / 8 + y / 8 ) % 6; }, gt, 32633 ) )
        return QString();
      // Opened a second time, for update, because the raster has been written without a colour
      // table up to here.
      GDALDatasetH ds = GDALOpen( path.toUtf8().constData(), GA_Update );
      GDALColorTableH table = GDALCreateColorTable( GPI_RGB );
      for ( int i = 0; i < 6; ++i )
      {
        // Six colours that all differ: index 0 is (0, 255, 0), index 5 is (200, 55, 100).
        GDALColorEntry e { static_cast<short>( 40 * i ), static_cast<short>( 255 - 40 * i ), static_cast<short>( 20 * i ), 255 };
        GDALSetColorEntry( table, i, &e );
      }
      GDALSetRasterColorTable( GDALGetRasterBand( ds, 1 ), table );
      GDALSetRasterColorInterpretation( GDALGetRasterBand( ds, 1 ), GCI_PaletteIndex );
      // The band keeps its own copy of the table, so this one is still ours to destroy. Closing
      // the dataset then writes the changes to the file; without it the layer could open a raster
      // without its palette.
      GDALDestroyColorTable( table );
      GDALClose( ds );
      return path;
    }

  private slots:
    void initTestCase()
    {
      // Most tests here run without the application window, and some call GDAL directly, so the
      // drivers are registered once for all of them.
      GDALAllRegister();
      QVERIFY( SkrProviderRegistry::instance()->providerList().contains( QStringLiteral( "gdal" ) ) );
    }

    void init()
    {
      mDir.reset( new QTemporaryDir );
      QVERIFY( mDir->isValid() );
    }

    void cleanup()
    {
      // Runs before the next init() removes the directory, so the layers are gone before the files
      // they read.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // The styles and algorithms travel as int and are cast back in the test. The setup column is a
    // set of words searched for by substring, so a row can combine them, and a new word must not
    // contain one already in use.
    void applyKeepsStyle_data()
    {
      QTest::addColumn<QString>( "file" );
      QTest::addColumn<int>( "style" );
      QTest::addColumn<int>( "shader" );
      QTest::addColumn<int>( "contrast" );
      QTest::addColumn<QString>( "setup" );

      QTest::newRow( "gray, user min/max" ) << "elev.tif" << int( SkrRasterLayer::SingleBandGray ) << int( SkrRasterLayer::PseudoColorShader ) << int( SkrContrastEnhancement::StretchToMinimumMaximum ) << "usergray transparent";
      QTest::newRow( "gray, standard deviations" ) << "elev.tif" << int( SkrRasterLayer::SingleBandGray ) << int( SkrRasterLayer::PseudoColorShader ) << int( SkrContrastEnhancement::StretchAndClipToMinimumMaximum ) << "stddev";
      QTest::newRow( "pseudocolor" ) << "elev.tif" << int( SkrRasterLayer::SingleBandPseudoColor ) << int( SkrRasterLayer::PseudoColorShader ) << int( SkrContrastEnhancement::NoEnhancement ) << "";
      QTest::newRow( "freak out" ) << "elev.tif" << int( SkrRasterLayer::SingleBandPseudoColor ) << int( SkrRasterLayer::FreakOutShader ) << int( SkrContrastEnhancement::NoEnhancement ) << "invert";
      QTest::newRow( "colour map" ) << "elev.tif" << int( SkrRasterLayer::SingleBandPseudoColor ) << int( SkrRasterLayer::ColorRampShader ) << int( SkrContrastEnhancement::NoEnhancement ) << "ramp";
      QTest::newRow( "three bands, user min/max" ) << "L7_ETMs.tif" << int( SkrRasterLayer::MultiBandColor ) << int( SkrRasterLayer::PseudoColorShader ) << int( SkrContrastEnhancement::StretchToMinimumMaximum ) << "userrgb transparent";
      QTest::newRow( "three bands, standard deviations" ) << "L7_ETMs.tif" << int( SkrRasterLayer::MultiBandColor ) << int( SkrRasterLayer::PseudoColorShader ) << int( SkrContrastEnhancement::ClipToMinimumMaximum ) << "stddev";
      QTest::newRow( "one of many bands in gray" ) << "L7_ETMs.tif" << int( SkrRasterLayer::MultiBandSingleBandGray ) << int( SkrRasterLayer::PseudoColorShader ) << int( SkrContrastEnhancement::StretchToMinimumMaximum ) << "invert";
      QTest::newRow( "one of many bands in pseudocolor" ) << "L7_ETMs.tif" << int( SkrRasterLayer::MultiBandSingleBandPseudoColor ) << int( SkrRasterLayer::PseudoColorShader ) << int( SkrContrastEnhancement::NoEnhancement ) << "";
      // "palette" is no file in the test data: the test makes that raster with palettedRaster().
      QTest::newRow( "paletted" ) << "palette" << int( SkrRasterLayer::PalettedColor ) << int( SkrRasterLayer::ColorRampShader ) << int( SkrContrastEnhancement::NoEnhancement ) << "transparent";
      QTest::newRow( "paletted gray" ) << "palette" << int( SkrRasterLayer::PalettedSingleBandGray ) << int( SkrRasterLayer::ColorRampShader ) << int( SkrContrastEnhancement::NoEnhancement ) << "";
      QTest::newRow( "paletted pseudocolor" ) << "palette" << int( SkrRasterLayer::PalettedSingleBandPseudoColor ) << int( SkrRasterLayer::PseudoColorShader ) << int( SkrContrastEnhancement::NoEnhancement ) << "";
    }

    void applyKeepsStyle()
    {
      QFETCH( QString, file );
      QFETCH( int, style );
      QFETCH( int, shader );
      QFETCH( int, contrast );
      QFETCH( QString, setup );

      const QString path = file == QLatin1String( "palette" ) ? palettedRaster() : copy( file );
      SkrRasterLayer *layer = new SkrRasterLayer( path, QStringLiteral( "layer" ) );
      QVERIFY( layer->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      layer->setDrawingStyle( static_cast<SkrRasterLayer::DrawingStyle>( style ) );
      layer->setColorShadingAlgorithm( static_cast<SkrRasterLayer::ColorShadingAlgorithm>( shader ) );
      if ( layer->bandCount() > 1 )
      {
        // Four different bands, and none of them the first, so that a mixed-up combo box or one
        // that falls back to its first entry changes the result.
        layer->setRedBandName( layer->bandName( 4 ) );
        layer->setGreenBandName( layer->bandName( 3 ) );
        layer->setBlueBandName( layer->bandName( 2 ) );
        layer->setGrayBandName( layer->bandName( 5 ) );
      }
      if ( setup.contains( QLatin1String( "usergray" ) ) )
      {
        // 150.125 has an exact decimal form, 500 / 3 has none: it survives the way through a text
        // field just if enough digits are written.
        layer->setMinimumValue( layer->grayBandName(), 150.125 );
        layer->setMaximumValue( layer->grayBandName(), 500.0 / 3 );
        layer->setUserDefinedGrayMinimumMaximum( true );
        layer->setGrayMinimumMaximumEstimated( false );
      }
      if ( setup.contains( QLatin1String( "userrgb" ) ) )
      {
        // The same limits for all three colour bands: 20.5 and 200 / 7 + 100, about 128.571, again
        // a value without an exact decimal form.
        for ( const QString &band : { layer->redBandName(), layer->greenBandName(), layer->blueBandName() } )
        {
          layer->setMinimumValue( band, 20.5 );
          layer->setMaximumValue( band, 200.0 / 7 + 100 );
        }
        layer->setUserDefinedRGBMinimumMaximum( true );
      }
      if ( setup.contains( QLatin1String( "stddev" ) ) )
        layer->setStandardDeviations( 2.5 );
      if ( setup.contains( QLatin1String( "invert" ) ) )
        layer->setInvertHistogram( true );
      if ( setup.contains( QLatin1String( "transparent" ) ) )
      {
        // Pixels drawn from three bands are matched by three values, the other styles by a single
        // one, so the entry goes into the list that fits the style.
        if ( style == SkrRasterLayer::MultiBandColor )
        {
          SkrRasterTransparency::TransparentThreeValuePixel p;
          p.red = 10;
          p.green = 20.5;
          p.blue = 30;
          p.percentTransparent = 75;
          layer->rasterTransparency()->setTransparentThreeValuePixelList( { p } );
        }
        else
        {
          SkrRasterTransparency::TransparentSingleValuePixel p;
          p.pixelValue = 3;
          p.percentTransparent = 40;
          layer->rasterTransparency()->setTransparentSingleValuePixelList( { p } );
        }
        layer->setTransparency( 200 );
      }
      if ( setup.contains( QLatin1String( "ramp" ) ) )
      {
        // The shading algorithm was set above, and it decides which function the shader holds. A
        // null here means that it is not a colour ramp.
        SkrColorRampShader *ramp = dynamic_cast<SkrColorRampShader *>( layer->rasterShader()->rasterShaderFunction() );
        QVERIFY( ramp );
        // The entries hold what could be lost on the way: a comma and the word interpolation in
        // the labels, a value without an exact decimal form, a half-transparent colour and an
        // entry without a label.
        ramp->setColorRampItemList( { SkrColorRampShader::ColorRampItem( 141, QColor( 255, 0, 0 ), QStringLiteral( "low, dry" ) ),
                                      SkrColorRampShader::ColorRampItem( 1.0 / 3 + 300, QColor( 0, 255, 0, 128 ), QStringLiteral( "interpolation: mid" ) ),
                                      SkrColorRampShader::ColorRampItem( 547, QColor( 0, 0, 255 ), QString() ) } );
        ramp->setColorRampType( SkrColorRampShader::DISCRETE );
      }
      // last, so that the ranges follow the bands and standard deviations chosen above
      layer->setContrastEnhancementAlgorithm( static_cast<SkrContrastEnhancement::ContrastEnhancementAlgorithm>( contrast ) );
      layer->setTitle( QStringLiteral( "A title" ) );
      layer->setAbstract( QStringLiteral( "An abstract\nof two lines" ) );
      // drawing settles the ranges the standard deviations give
      QPixmap drawn( 64, 64 );
      layer->thumbnailAsPixmap( &drawn );
      const QStringList before = styleOf( *layer );

      SkrRasterLayerProperties dialog( layer, nullptr );
      // The dialog is made without a map canvas, so there is no map to pick values from and the
      // button has to be off.
      QVERIFY( !dialog.pbnAddValuesFromDisplay->isEnabled() );
      QCOMPARE( dialog.windowTitle(), QStringLiteral( "Layer Properties - layer" ) );
      // Nothing was touched, so applying writes back what the widgets were filled with; any
      // difference comes from filling or reading them.
      dialog.apply();
      QCOMPARE( styleOf( *layer ), before );
      // and once more: what apply wrote back into the pages reads the same
      dialog.apply();
      QCOMPARE( styleOf( *layer ), before );
    }

    void bandLists()
    {
      SkrRasterLayer *layer = new SkrRasterLayer( copy( QStringLiteral( "L7_ETMs.tif" ) ), QStringLiteral( "l7" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      SkrRasterLayerProperties dialog( layer, nullptr );
      // Six bands and a seventh entry, "Not Set", at index 6. The colour map's band list has no
      // such entry and stays at six.
      QCOMPARE( dialog.cboGray->count(), 7 );
      QCOMPARE( dialog.cboGray->itemText( 6 ), QStringLiteral( "Not Set" ) );
      QCOMPARE( dialog.cboxColorMapBand->count(), 6 );
      QVERIFY( dialog.cboxTransparencyBand->isEnabled() );
      QVERIFY( dialog.rbtnThreeBand->isChecked() );
      QCOMPARE( dialog.cboRed->currentText(), layer->redBandName() );
      QCOMPARE( dialog.leRedMin->text().toDouble(), layer->minimumValue( layer->redBandName() ) );

      // a choice is read by what it means, not by its text: the texts may be translated
      dialog.cboGray->setItemText( 1, QStringLiteral( "Zweites Band" ) );
      // With the single-band button on, the gray list decides the result. Its index counts from 0
      // and the bands from 1, so index 1 has to give band 2, although its text no longer names any
      // band.
      dialog.rbtnSingleBand->setChecked( true );
      dialog.cboGray->setCurrentIndex( 1 );
      dialog.apply();
      QCOMPARE( layer->grayBandName(), layer->bandName( 2 ) );
      QCOMPARE( layer->drawingStyle(), SkrRasterLayer::MultiBandSingleBandGray );

      // the page of the histogram is found by its object
      QVERIFY( dialog.tabBar->indexOf( dialog.tabPageHistogram ) >= 0 );
    }

    // Min and Max show their values from the start, also when they are longer than the
    // field: as the dialog opens, as the style reads back and after Load
    void minMaxShownFromTheStart()
    {
      const QString path = mDir->filePath( QStringLiteral( "long-values.tif" ) );
      const double gt[6] = { 0, 1, 0, 16, 0, -1 };
      // The 256 values run from about -123456.789 in steps of slightly more than 1000 up to about
      // 131543.211, so both limits need many digits.
      QVERIFY( SkrTestUtils::writeRaster( path, 16, 16, 1, GDT_Float64,
                                          []( int, int x, int y ) { return -123456.78901234567 + ( x + 16 * y ) * 1000.0000000001; }, gt, 32633 ) );
      SkrRasterLayer *layer = new SkrRasterLayer( path, QStringLiteral( "long" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      SkrRasterLayerProperties dialog( layer, nullptr );
      // Shown, so that the fields have been laid out and their widths can be compared with the
      // text.
      dialog.show();
      // A failed check returns from this lambda alone. The test is marked as failed all the same,
      // and the argument tells at which stage.
      auto fromStart = [&]( const char *when )
      {
        for ( QLineEdit *edit : { dialog.leGrayMin, dialog.leGrayMax } )
        {
          // longer than the field shows
          QVERIFY2( edit->fontMetrics().horizontalAdvance( edit->text() ) > edit->width(), qPrintable( edit->text() ) );
          // A line edit scrolls to keep its cursor in view, so a cursor at 0 means that the
          // leading digits are the ones shown.
          QVERIFY2( edit->cursorPosition() == 0, qPrintable( QStringLiteral( "%1: %2 at %3" ).arg( when, edit->text() ).arg( edit->cursorPosition() ) ) );
        }
      };
      fromStart( "opened" );
      QCOMPARE( dialog.leGrayMin->text().toDouble(), layer->minimumValue( 1 ) );
      dialog.apply();
      fromStart( "applied" );
      // The actual limits are asked for, so what Load fills in has to agree with the statistics of
      // the band, not with an estimate.
      dialog.rbtnActualMinMax->setChecked( true );
      dialog.pbtnLoadMinMax->click();
      fromStart( "loaded" );
      QCOMPARE( dialog.leGrayMax->text().toDouble(), layer->bandStatistics( 1 ).maximumValue );
    }

    void removedLayerClosesDialog()
    {
      SkrRasterLayer *layer = new SkrRasterLayer( copy( QStringLiteral( "elev.tif" ) ), QStringLiteral( "elev" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      SkrRasterLayerProperties dialog( layer, nullptr );
      dialog.show();
      // The id is read before the removal. After this line the test does not touch the layer
      // pointer again.
      SkrMapLayerRegistry::instance()->removeMapLayer( layer->id() );
      QVERIFY( !dialog.isVisible() );
      // nothing reaches the gone layer
      dialog.apply();
      dialog.on_pbnDefaultValues_clicked();
    }

    void histogramAtDataValues_data()
    {
      QTest::addColumn<QString>( "file" );
      // The number of curves expected, one for each band. The file column holds either a name from
      // the test data or a word, int16 or float32, for a raster made by the test.
      QTest::addColumn<int>( "bands" );
      QTest::newRow( "bytes, six bands" ) << "L7_ETMs.tif" << 6;
      QTest::newRow( "16-bit integers 1000 to 2000" ) << "int16" << 1;
      QTest::newRow( "32-bit floats 0 to 99" ) << "float32" << 1;
    }

    // Each bin of each curve sits at the middle of the values it counts, inside the span of
    // the axis, with GDAL's count of the same bin.
    void histogramAtDataValues()
    {
      QFETCH( QString, file );
      QFETCH( int, bands );
      QString path;
      const double gt[6] = { 0, 1, 0, 64, 0, -1 };
      if ( file == QLatin1String( "int16" ) )
      {
        path = mDir->filePath( QStringLiteral( "int16.tif" ) );
        // Runs from 1000 to 2000 and starts again: 4096 pixels are enough for all 1001 values, so
        // both limits are known.
        QVERIFY( SkrTestUtils::writeRaster( path, 64, 64, 1, GDT_Int16, []( int, int x, int y ) { return 1000.0 + ( x + 64 * y ) % 1001; }, gt, 32633 ) );
      }
      else if ( file == QLatin1String( "float32" ) )
      {
        path = floatRaster( QStringLiteral( "float32.tif" ) );
        QVERIFY( !path.isEmpty() );
      }
      else
      {
        path = copy( file );
      }
      SkrRasterLayer *layer = new SkrRasterLayer( path, QStringLiteral( "histogram" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      SkrRasterLayerProperties dialog( layer, nullptr );
      // Turning to the page is what gets the histogram drawn; the curves are read straight after.
      dialog.tabBar->setCurrentWidget( dialog.tabPageHistogram );

      const QwtPlotItemList curves = dialog.mpPlot->itemList( QwtPlotItem::Rtti_PlotCurve );
      QCOMPARE( curves.size(), bands );
      // computing the histogram writes nothing beside the raster
      const QStringList files = QDir( mDir->path() ).entryList( QDir::Files );
      QVERIFY2( files == QStringList { QFileInfo( path ).fileName() }, qPrintable( files.join( ' ' ) ) );
      // Keeps GDAL, for this opening on this thread, from reading or writing an .aux.xml file
      // beside the raster, so its figures come from the pixels. Passing null takes the setting
      // back.
      CPLSetThreadLocalConfigOption( "GDAL_PAM_ENABLED", "NO" );
      GDALDatasetH ds = GDALOpen( path.toUtf8().constData(), GA_ReadOnly );
      CPLSetThreadLocalConfigOption( "GDAL_PAM_ENABLED", nullptr );
      const double axisLower = dialog.mpPlot->axisScaleDiv( QwtPlot::xBottom ).lowerBound();
      const double axisUpper = dialog.mpPlot->axisScaleDiv( QwtPlot::xBottom ).upperBound();
      // Starting values beyond any in these rasters; the loop narrows them to the lowest minimum
      // and the highest maximum over all bands.
      double lower = 1e300, upper = -1e300;
      for ( int b = 1; b <= bands; ++b )
      {
        // The list was filtered by curve type, which makes the static cast valid. Curve b - 1
        // belongs to band b, as its title confirms.
        const QwtPlotCurve *curve = static_cast<const QwtPlotCurve *>( curves.at( b - 1 ) );
        QCOMPARE( curve->title().text(), QStringLiteral( "Band %1" ).arg( b ) );
        QCOMPARE( static_cast<int>( curve->dataSize() ), 256 );
        const SkrRasterBandStats stats = layer->bandStatistics( b );
        double minmax[2];
        // FALSE asks for the exact limits over all pixels, not an approximation.
        GDALComputeRasterMinMax( GDALGetRasterBand( ds, b ), FALSE, minmax );
        const double mn = minmax[0];
        const double mx = minmax[1];
        QCOMPARE( stats.minimumValue, mn );
        QCOMPARE( stats.maximumValue, mx );
        lower = std::min( lower, mn );
        upper = std::max( upper, mx );
        // the bins are centred on the minimum and the maximum; GDAL counts the same sample
        const double half = ( mx - mn ) / 256 / 2;
        // For the 16-bit raster half is 1000 / 256 / 2 = 1.953125, so the 256 bins are counted
        // from 998.046875 to 2001.953125.
        std::vector<GUIntBig> counts( 256 );
        // Values outside the range are left out and an approximate count is allowed. The counts
        // agree with the curve just as long as the dialog counts with the same range and the same
        // flags.
        QCOMPARE( GDALGetRasterHistogramEx( GDALGetRasterBand( ds, b ), mn - half, mx + half, 256, counts.data(), FALSE, TRUE, nullptr, nullptr ), CE_None );
        for ( int i = 0; i < 256; ++i )
        {
          const QPointF point = curve->sample( static_cast<size_t>( i ) );
          // For the values 1000 to 2000 the first point is expected at 1001.953125 and the last at
          // 1998.046875, at steps of 3.90625.
          QCOMPARE( point.x(), mn + ( i + 0.5 ) * ( mx - mn ) / 256 );
          QCOMPARE( point.y(), static_cast<double>( counts[static_cast<size_t>( i )] ) );
          QVERIFY( point.x() >= axisLower && point.x() <= axisUpper );
        }
      }
      GDALClose( ds );
      // One axis serves all curves, with half a unit to spare on both sides: 999.5 to 2000.5 for
      // the 16-bit raster, -0.5 to 99.5 for the floats.
      QCOMPARE( axisLower, lower - 0.5 );
      QCOMPARE( axisUpper, upper + 0.5 );
    }

    void pyramids()
    {
      // a raster without overviews, three levels to build: 200 x 200, 100 x 100, 50 x 50
      const QString path = mDir->filePath( QStringLiteral( "big.tif" ) );
      const double gt[6] = { 0, 1, 0, 400, 0, -1 };
      QVERIFY( SkrTestUtils::writeRaster( path, 400, 400, 1, GDT_UInt16, []( int, int x, int y ) { return x * y % 1000; }, gt, 32633 ) );
      SkrRasterLayer *layer = new SkrRasterLayer( path, QStringLiteral( "big" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      SkrRasterLayerProperties dialog( layer, nullptr );
      QListWidget *list = dialog.lbxPyramidResolutions;
      QCOMPARE( list->count(), 3 );
      QCOMPARE( list->item( 0 )->text(), QStringLiteral( "200 x 200" ) );
      // The button follows the selection: off with nothing selected, on with one level, off again
      // when that level is deselected.
      QVERIFY( !dialog.buttonBuildPyramids->isEnabled() );
      list->item( 1 )->setSelected( true );
      QVERIFY( dialog.buttonBuildPyramids->isEnabled() );
      list->item( 1 )->setSelected( false );
      QVERIFY( !dialog.buttonBuildPyramids->isEnabled() );

      // internal pyramids change the source: declined, nothing happens
      const QByteArray before = md5( path );
      dialog.cbxInternalPyramids->setChecked( true );
      list->item( 0 )->setSelected( true );
      {
        // Answers the question with No. The block ends its life before the next build, which is
        // expected to ask nothing.
        SkrModalCloser no( QMessageBox::No );
        dialog.buttonBuildPyramids->click();
        QCOMPARE( no.count(), 1 );
      }
      // A declined build must leave no trace: neither in the progress bar, nor in the file's
      // contents, nor as an .ovr file beside it.
      QCOMPARE( dialog.mPyramidProgress->value(), dialog.mPyramidProgress->minimum() );
      QCOMPARE( md5( path ), before );
      QVERIFY( !QFileInfo::exists( path + QStringLiteral( ".ovr" ) ) );

      // external levels: only the selected ones are built, and gdalinfo sees them
      dialog.cbxInternalPyramids->setChecked( false );
      list->item( 0 )->setSelected( true );
      list->item( 2 )->setSelected( true );
      dialog.buttonBuildPyramids->click();
      // External levels go into the .ovr file, so the raster itself has to keep its digest.
      QCOMPARE( md5( path ), before );
      QVERIFY( QFileInfo::exists( path + QStringLiteral( ".ovr" ) ) );
      // the bar reads that the build is done
      QCOMPARE( dialog.mPyramidProgress->value(), dialog.mPyramidProgress->maximum() );
      QVERIFY( list->selectedItems().isEmpty() );
      QVERIFY( !dialog.buttonBuildPyramids->isEnabled() );
      // Asked of the layer afresh rather than read from the dialog's list: the first and third
      // levels exist, and the middle one, which was not selected, does not.
      const SkrRasterLayer::RasterPyramidList levels = layer->buildPyramidList();
      QCOMPARE( levels.size(), 3 );
      QVERIFY( levels.at( 0 ).exists && !levels.at( 1 ).exists && levels.at( 2 ).exists );

      QProcess gdalinfo;
      // A second opinion from GDAL's own tool, which has to be on the search path. The 100x100
      // level is missing from the expected text between the two that were built.
      gdalinfo.start( QStringLiteral( "gdalinfo" ), { path } );
      QVERIFY( gdalinfo.waitForFinished( 60000 ) );
      const QString info = QString::fromUtf8( gdalinfo.readAllStandardOutput() );
      QVERIFY2( info.contains( QStringLiteral( "Overviews: 200x200, 50x50" ) ), qPrintable( info ) );

      // then internal ones, agreed to: the file itself changes, or the page says why not
      list->item( 1 )->setSelected( true );
      dialog.cbxInternalPyramids->setChecked( true );
      {
        SkrModalCloser yes( QMessageBox::Yes );
        dialog.buttonBuildPyramids->click();
        // The first box asks for consent and a second may report a failure. value( 1 ) gives an
        // empty string when there was no second box, so the title is compared without a check of
        // the count.
        QVERIFY( yes.count() >= 1 );
        QVERIFY( md5( path ) != before || yes.titles().value( 1 ) == QStringLiteral( "Building pyramids failed." ) );
      }
      QVERIFY( layer->isValid() );
    }

    void pyramidMessages_data()
    {
      QTest::addColumn<QString>( "code" );
      QTest::addColumn<QString>( "title" );
      QTest::addColumn<QString>( "text" );
      // An empty code means success and has to give an empty title and text, so nothing is shown
      // to the user.
      QTest::newRow( "success" ) << QString() << QString() << QString();
      QTest::newRow( "access" ) << "ERROR_WRITE_ACCESS" << "Write access denied" << "Write access denied. Adjust the file permissions and try again.";
      QTest::newRow( "virtual as unsupported" ) << "ERROR_VIRTUAL" << "Building pyramids failed." << "Building pyramid overviews is not supported on this type of raster.";
      QTest::newRow( "jpeg" ) << "ERROR_JPEG_COMPRESSION" << "Building pyramids failed." << "Building internal pyramid overviews is not supported on raster layers with JPEG compression and your current libtiff library.";
      // A code that the function does not know is put into the message as it is, so that the user
      // still learns something.
      QTest::newRow( "unknown code still said" ) << "SOMETHING_ELSE" << "Building pyramids failed." << "Building pyramids failed: SOMETHING_ELSE";
    }

    void pyramidMessages()
    {
      QFETCH( QString, code );
      QFETCH( QString, title );
      QFETCH( QString, text );
      QString t;
      // The title comes back through the pointer, the text as the result. QCOMPARE takes a null
      // and an empty string as equal, so the success row passes with either.
      QCOMPARE( SkrRasterLayerProperties::pyramidResultMessage( code, &t ), text );
      QCOMPARE( t, title );
    }

    void colorMapFile_data()
    {
      // Each label holds something that means more elsewhere in a colour map file: the comma
      // between fields, the word that opens the interpolation line, the hash of a comment. They
      // have to come back as plain text.
      QTest::addColumn<QString>( "label" );
      QTest::addColumn<double>( "value" );
      QTest::newRow( "commas" ) << "low, dry, bare" << 12.5;
      QTest::newRow( "the word interpolation" ) << "INTERPOLATION:DISCRETE" << 1234567.891;
      QTest::newRow( "interpolation inside" ) << "an interpolation, surely" << 0.1;
      // Checks two things at once: blanks at the ends of a label are not trimmed, and a value of
      // -1e-300 is not written with so few decimals that it turns into 0.
      QTest::newRow( "blanks around" ) << "  padded  " << -1e-300;
      QTest::newRow( "hash first" ) << "# not a comment" << 3.0;
      QTest::newRow( "unicode" ) << QStringLiteral( "Zürich ✓" ) << 1.0 / 3;
    }

    void colorMapFile()
    {
      QFETCH( QString, label );
      QFETCH( double, value );
      SkrColorMapFile file;
      // Set to DISCRETE so that the mode has to travel through the file as well; it is compared
      // after reading.
      file.interpolation = SkrColorRampShader::DISCRETE;
      file.items << SkrColorRampShader::ColorRampItem( value, QColor( 1, 2, 3, 4 ), label )
                 << SkrColorRampShader::ColorRampItem( 7, QColor( 255, 255, 255 ), QString() );
      const QString path = mDir->filePath( QStringLiteral( "map.txt" ) );
      QString error;
      QVERIFY2( file.write( path, error ), qPrintable( error ) );
      // A second object, so that nothing the first one holds can pass for something read from the
      // file.
      SkrColorMapFile read;
      QStringList bad;
      QVERIFY( read.read( path, bad, error ) );
      QCOMPARE( bad, QStringList() );
      QCOMPARE( read.interpolation, SkrColorRampShader::DISCRETE );
      QCOMPARE( read.items.size(), 2 );
      // QCOMPARE on doubles allows a tiny relative difference, about one part in 10^12, so this
      // asks for twelve digits rather than for the same bits.
      QCOMPARE( read.items.at( 0 ).value, value );
      QCOMPARE( read.items.at( 0 ).label, label );
      QCOMPARE( read.items.at( 0 ).color, QColor( 1, 2, 3, 4 ) );
      // The second entry was written without a label; it comes back with one made from its
      // position in the list.
      QCOMPARE( read.items.at( 1 ).label, QStringLiteral( "Color entry 2" ) );
    }

    void colorMapImportReportsBadLines()
    {
      SkrRasterLayer *layer = new SkrRasterLayer( copy( QStringLiteral( "elev.tif" ) ), QStringLiteral( "elev" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      SkrRasterLayerProperties dialog( layer, nullptr );
      const QString path = mDir->filePath( QStringLiteral( "bad.txt" ) );
      QFile f( path );
      QVERIFY( f.open( QIODevice::WriteOnly ) );
      f.write( "# a colour map\n"
               "INTERPOLATION:  discrete  \n"
               "10,255,0,0,255,first\n"
               "20,255,0,0,first without alpha\n"
               "\n"
               "30,256,0,0,255,too red\n"
               "forty,0,0,0,255,no number\n"
               "   \n"
               "50,0,-1,0,255,negative green\n"
               "60,0,0,255,255,last, with a comma\r\n"
               "INTERPOLATION:A:B\n" );
      f.close();
      SkrModalCloser closer;
      QVERIFY( dialog.importColorMap( path ) );
      QCOMPARE( closer.count(), 1 );
      QCOMPARE( closer.titles().value( 0 ), QStringLiteral( "Import Error" ) );
      // The messages start with the line's number and a colon; the part before the first colon is
      // enough to compare.
      QStringList numbers;
      for ( const QString &line : dialog.lastImportErrors() )
        numbers << line.section( ':', 0, 0 );
      QCOMPARE( numbers, QStringList( { "4", "6", "7", "8", "9", "11" } ) );
      QCOMPARE( dialog.mColormapTreeWidget->topLevelItemCount(), 2 );
      // The comma stays in the label and the carriage return at the end of the line does not.
      QCOMPARE( dialog.mColormapTreeWidget->topLevelItem( 1 )->text( 2 ), QStringLiteral( "last, with a comma" ) );
      QCOMPARE( dialog.cboxColorInterpolation->currentData().toInt(), int( SkrColorRampShader::DISCRETE ) );

      // written again from the page, read again: the same entries
      const QString again = mDir->filePath( QStringLiteral( "again.txt" ) );
      QVERIFY( dialog.exportColorMap( again ) );
      QVERIFY( dialog.importColorMap( again ) );
      // The second import clears the errors of the first one, and its two entries replace those in
      // the list instead of being added to them.
      QCOMPARE( dialog.lastImportErrors(), QStringList() );
      QCOMPARE( dialog.mColormapTreeWidget->topLevelItemCount(), 2 );
      QCOMPARE( dialog.mColormapTreeWidget->topLevelItem( 0 )->text( 0 ), QStringLiteral( "10.000000" ) );
      // The colour of an entry is kept as the background of column 1, not as text.
      QCOMPARE( dialog.mColormapTreeWidget->topLevelItem( 1 )->background( 1 ).color(), QColor( 0, 0, 255 ) );
    }

    void classifyUsesChosenBand()
    {
      SkrRasterLayer *layer = new SkrRasterLayer( copy( QStringLiteral( "L7_ETMs.tif" ) ), QStringLiteral( "l7" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      SkrRasterLayerProperties dialog( layer, nullptr );
      dialog.rbtnSingleBand->setChecked( true );
      // Index 3 is band 4. Choosing it before classifying is the point: the limits below are those
      // of band 4, not of the first band.
      dialog.cboGray->setCurrentIndex( 3 );
      // Looked up by the algorithm stored with the entry, so a translated text does not matter.
      // The choice also enables the colour map page.
      dialog.cboxColorMap->setCurrentIndex( dialog.cboxColorMap->findData( SkrRasterLayer::ColorRampShader ) );
      QVERIFY( dialog.tabBar->isTabEnabled( dialog.tabBar->indexOf( dialog.tabPageColormap ) ) );
      dialog.sboxNumberOfEntries->setValue( 10 );
      dialog.mClassifyButton->click();
      const SkrRasterBandStats stats = layer->bandStatistics( 4 );
      QCOMPARE( dialog.mColormapTreeWidget->topLevelItemCount(), 10 );
      // Ten entries take nine steps from the minimum to the maximum, so entry 0 lies on the one
      // and entry 9 on the other.
      QCOMPARE( dialog.mColormapTreeWidget->topLevelItem( 0 )->text( 0 ).toDouble(), stats.minimumValue );
      QCOMPARE( dialog.mColormapTreeWidget->topLevelItem( 9 )->text( 0 ).toDouble(), stats.maximumValue );
      QCOMPARE( dialog.mColormapTreeWidget->topLevelItem( 9 )->background( 1 ).color(), QColor( 225, 0, 30 ) );
    }

    void transparentPixelFile()
    {
      SkrRasterLayer *layer = new SkrRasterLayer( copy( QStringLiteral( "elev.tif" ) ), QStringLiteral( "elev" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      SkrRasterLayerProperties dialog( layer, nullptr );
      QTableWidget *table = dialog.tableTransparency;
      // A single-band raster needs two columns, the value and the percentage.
      QCOMPARE( table->columnCount(), 2 );
      QCOMPARE( table->horizontalHeaderItem( 0 )->text(), QStringLiteral( "Gray" ) );
      // Each call adds a row at the end, its percentage already set to 100. Row 0 then gets a
      // value, row 1 is left empty and row 2 gets one in exponent form, 3.5e2, which is 350.
      dialog.on_pbnAddValuesManually_clicked();
      table->setItem( 0, 0, new QTableWidgetItem( QStringLiteral( "141" ) ) );
      dialog.on_pbnAddValuesManually_clicked(); // left without a value
      dialog.on_pbnAddValuesManually_clicked();
      table->setItem( 2, 0, new QTableWidgetItem( QStringLiteral( "3.5e2" ) ) );
      // More than 100 percent on purpose: the dialog accepts it for now, and apply has to bring it
      // down.
      table->item( 2, 1 )->setText( QStringLiteral( "150" ) );

      const QString path = mDir->filePath( QStringLiteral( "pixels.txt" ) );
      QVERIFY( dialog.exportTransparentPixels( path ) );
      QFile f( path );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      const QList<QByteArray> lines = f.readAll().split( '\n' );
      // Three lines of heading, the column titles and three rows make seven. The file does not end
      // in a line break, or the split would give an eighth, empty piece.
      QCOMPARE( lines.size(), 7 );
      QCOMPARE( lines.at( 3 ), QByteArray( "# Gray\tPercent Transparent" ) );
      QCOMPARE( lines.at( 4 ), QByteArray( "141\t100.0" ) );
      // The row that was left without a value is written as 0.0 rather than skipped, so the rows
      // keep their places.
      QCOMPARE( lines.at( 5 ), QByteArray( "0.0\t100.0" ) );
      f.close();

      // the written file reads back row for row, with hand-made bad lines reported by number
      QVERIFY( f.open( QIODevice::Append ) );
      f.write( "\n1 2 3\n\t \n 77   25 \n" );
      f.close();
      SkrModalCloser closer;
      QVERIFY( dialog.importTransparentPixels( path ) );
      QCOMPARE( closer.titles(), QStringList { QStringLiteral( "Import Error" ) } );
      // a line of blanks only is no empty line: refused as well
      QCOMPARE( dialog.lastImportErrors().size(), 2 );
      QCOMPARE( dialog.lastImportErrors().value( 0 ).section( ':', 0, 0 ), QStringLiteral( "8" ) );
      QCOMPARE( dialog.lastImportErrors().value( 1 ).section( ':', 0, 0 ), QStringLiteral( "9" ) );
      // Three exported rows and the one for 77. The import replaces the table: added to the three
      // rows already there, it would give seven.
      QCOMPARE( table->rowCount(), 4 );
      QCOMPARE( table->item( 3, 0 )->text(), QStringLiteral( "77" ) );

      // apply clamps the percentages and fills what is missing
      dialog.apply();
      const auto pixels = layer->rasterTransparency()->transparentSingleValuePixelList();
      QCOMPARE( pixels.size(), 4 );
      QCOMPARE( pixels.at( 2 ).pixelValue, 350.0 );
      // 150 percent has become 100, both on the layer and, by the next check, in the table, which
      // is filled again with two decimals.
      QCOMPARE( pixels.at( 2 ).percentTransparent, 100.0 );
      QCOMPARE( table->item( 2, 1 )->text(), QStringLiteral( "100.00" ) );

      // default values: the no-data value alone
      dialog.on_pbnDefaultValues_clicked();
      QCOMPARE( table->rowCount(), 1 );
      QCOMPARE( table->item( 0, 0 )->text(), QString::number( layer->noDataValue(), 'f', 6 ) );
    }

    void mainWindowCommands()
    {
      skerryInitResources();
      // A window of this test's own. It is destroyed at the end of the function, ahead of
      // cleanup(), which is why the layers are removed explicitly on the last line.
      std::unique_ptr<SkerryApp> app( new SkerryApp( nullptr, false ) );
      SkrRasterLayer *layer = app->addRasterLayer( copy( QStringLiteral( "elev.tif" ) ), QStringLiteral( "elev" ), false );
      QVERIFY( layer );
      app->setActiveLayer( layer );
      QAction *properties = app->findChild<QAction *>( QStringLiteral( "mActionLayerProperties" ) );
      QAction *calculator = app->findChild<QAction *>( QStringLiteral( "mActionShowRasterCalculator" ) );
      QVERIFY( properties && properties->isEnabled() );
      QVERIFY( calculator && calculator->isEnabled() );

      // the properties of the active raster layer: what OK applies reaches the layer
      bool seen = false;
      // Declared ahead of the handler, which fills them by reference while trigger() blocks; they
      // are checked once it has returned.
      SkrMapCanvas *canvas = app->mapCanvas();
      QString picked;
      bool pickedModal = false;
      SkrMapTool *toolAfterPick = nullptr;
      // Armed before the command is triggered, since trigger() does not return until the dialog is
      // closed.
      whenModal<SkrRasterLayerProperties>( [&]( SkrRasterLayerProperties *dialog ) {
        // a pixel value picked from the map: the dialog lets the map have the click, then is modal again
        dialog->pbnAddValuesFromDisplay->click();
        SkrMapToolEmitPoint *pick = qobject_cast<SkrMapToolEmitPoint *>( canvas->mapTool() );
        // Stands in for a click of the mouse. The point is given in the layer's coordinates and
        // converted, because the tool reports positions in those of the map. It is sent just if
        // the dialog has stopped being modal, as a real click would otherwise not reach the map.
        if ( pick && dialog->windowModality() == Qt::NonModal )
          emit pick->canvasClicked( canvas->mapRenderer()->layerToMapCoordinates( layer, SkrPoint( 6.0, 49.8 ) ), Qt::LeftButton );
        toolAfterPick = canvas->mapTool();
        // After the pick the dialog has to be visible and modal again.
        pickedModal = dialog->windowModality() != Qt::NonModal && dialog->isVisible();
        // A picked value is added at the end of the table, so the last row is read; an empty table
        // leaves the text empty and fails the check below.
        const int row = dialog->tableTransparency->rowCount() - 1;
        picked = row >= 0 && dialog->tableTransparency->item( row, 0 ) ? dialog->tableTransparency->item( row, 0 )->text() : QString();
        dialog->leDisplayName->setText( QStringLiteral( "renamed" ) );
        dialog->buttonBox->button( QDialogButtonBox::Ok )->click();
      }, &seen );
      properties->trigger();
      QVERIFY( seen );
      QCOMPARE( layer->name(), QStringLiteral( "renamed" ) );
      QMap<QString, QString> values;
      // Asks the layer itself for the value at the same point; the picked text has to be the same
      // as the one listed under the name of band 1.
      QVERIFY( layer->identify( SkrPoint( 6.0, 49.8 ), values ) );
      QVERIFY( !picked.isEmpty() );
      QCOMPARE( picked, values.value( layer->bandName( 1 ) ) );
      QVERIFY( pickedModal );
      // The pick must not leave its tool on the canvas, or the next click on the map would be
      // taken for another pick.
      QVERIFY( !qobject_cast<SkrMapToolEmitPoint *>( toolAfterPick ) );
      QCOMPARE( layer->rasterTransparency()->transparentSingleValuePixelList().size(), 1 );

      // the calculator: its result joins the map
      const QString output = mDir->filePath( QStringLiteral( "doubled.tif" ) );
      // The flag is used again, and a value left from the dialog before would hide a calculator
      // that did not open.
      seen = false;
      whenModal<SkrRasterCalcDialog>( [output]( SkrRasterCalcDialog *dialog ) {
        // The layer goes by its new name here, so the rename has to have reached the calculator.
        // The result's layer is then named after the file, doubled.
        dialog->mExpressionTextEdit->setPlainText( QStringLiteral( "renamed@1 * 2" ) );
        dialog->mOutputLayerLineEdit->setText( output );
        dialog->mButtonBox->button( QDialogButtonBox::Ok )->click();
      }, &seen );
      calculator->trigger();
      QVERIFY( seen );
      QList<SkrMapLayer *> results = layersNamed( QStringLiteral( "doubled" ) );
      QCOMPARE( results.size(), 1 );
      SkrRasterLayer *doubled = qobject_cast<SkrRasterLayer *>( results.first() );
      QVERIFY( doubled && doubled->isValid() );
      QCOMPARE( doubled->bandStatistics( 1 ).maximumValue, 2 * layer->bandStatistics( 1 ).maximumValue );

      // a failed calculation says so and adds nothing
      seen = false;
      // No columns at all: the dialog still lets OK through, and the calculation is what fails.
      whenModal<SkrRasterCalcDialog>( [this]( SkrRasterCalcDialog *dialog ) {
        dialog->mExpressionTextEdit->setPlainText( QStringLiteral( "renamed@1 + 1" ) );
        dialog->mOutputLayerLineEdit->setText( mDir->filePath( QStringLiteral( "zero.tif" ) ) );
        dialog->mNColumnsSpinBox->setValue( 0 );
        dialog->mButtonBox->button( QDialogButtonBox::Ok )->click();
      }, &seen );
      bool warned = false;
      QString title;
      // Armed beside the wait for the calculator. Each looks for its own type, so this one passes
      // over the calculator dialog and answers the message box that comes after it.
      whenModal<QMessageBox>( [&title]( QMessageBox *box ) {
        title = box->windowTitle();
        box->close();
      }, &warned );
      calculator->trigger();
      QVERIFY( seen );
      QVERIFY( warned );
      QCOMPARE( title, QStringLiteral( "Raster calculator" ) );
      QVERIFY( layersNamed( QStringLiteral( "zero" ) ).isEmpty() );
      // Done while the window still exists; cleanup() runs after it has been destroyed.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // OK with nothing changed, in the raster properties or in the options, stores no default
    // stretch: without one a raster of more than eight bits opened later is stretched over
    // its values instead of drawn flat. A stored default stays as it was.
    void okKeepsTheContrastDefault_data()
    {
      // Holds the object name of the action, by which the test finds the command in the window.
      QTest::addColumn<QString>( "command" );
      QTest::newRow( "raster layer properties" ) << "mActionLayerProperties";
      QTest::newRow( "options" ) << "mActionOptions";
    }

    void okKeepsTheContrastDefault()
    {
      QFETCH( QString, command );
      const QString key = QStringLiteral( "/Raster/defaultContrastEnhancementAlgorithm" );
      // The settings outlive a single test, so a value left from before is removed; otherwise the
      // check that none was stored would say nothing about the dialog.
      QSettings().remove( key );
      skerryInitResources();
      std::unique_ptr<SkerryApp> app( new SkerryApp( nullptr, false ) );
      SkrRasterLayer *first = app->addRasterLayer( floatRaster( QStringLiteral( "first.tif" ) ), QStringLiteral( "first" ), false );
      QVERIFY( first );
      QVERIFY( app->setActiveLayer( first ) );
      QAction *action = app->findChild<QAction *>( command );
      QVERIFY( action && action->isEnabled() );
      // Returns a bool instead of using QVERIFY, which returns without a value and cannot stand in
      // a lambda that gives one. False means that the map kept drawing or that no dialog came up.
      auto pressOk = [action, &app]
      {
        // while the map draws, the settings commands wait
        if ( !QTest::qWaitFor( [&app] { return !app->mapCanvas()->isDrawing(); }, 10000 ) )
          return false;
        bool seen = false;
        // QDialog as the type matches either of the two dialogs, and both call their button box
        // buttonBox, so one handler serves both rows.
        whenModal<QDialog>( []( QDialog *dialog ) {
          dialog->findChild<QDialogButtonBox *>( QStringLiteral( "buttonBox" ) )->button( QDialogButtonBox::Ok )->click();
        }, &seen );
        action->trigger();
        return seen;
      };
      QVERIFY( pressOk() );
      QVERIFY( !QSettings().contains( key ) );

      // a raster opened afterwards is drawn stretched: every value a grey of its own
      SkrRasterLayer *later = app->addRasterLayer( floatRaster( QStringLiteral( "later.tif" ) ), QStringLiteral( "later" ), false );
      QVERIFY( later );
      // With no default stored, the layer itself settles on a stretch over its values; this is
      // what a default written by OK would have prevented.
      QCOMPARE( later->contrastEnhancementAlgorithm(), SkrContrastEnhancement::StretchToMinimumMaximum );
      // The map is set to the layer's extent and painted on 64 x 64 pixels, about one for each
      // cell of the raster.
      app->mapCanvas()->setExtent( later->extent() );
      QPixmap pixmap( 64, 64 );
      const QString png = mDir->filePath( QStringLiteral( "later.png" ) );
      QVERIFY( app->saveMapAsImage( png, &pixmap ) );
      const QImage image( png );
      QSet<int> greys;
      for ( int y = 0; y < image.height(); ++y )
        for ( int x = 0; x < image.width(); ++x )
          greys.insert( qGray( image.pixel( x, y ) ) );
      // The raster holds 100 different values. Stretched, they spread over the range of greys;
      // drawn flat, they would fall together into far fewer. The limit of 50 leaves room for
      // values that share a grey.
      QVERIFY2( greys.size() > 50, qPrintable( QString::number( greys.size() ) ) );

      // a default the user chose is kept
      QSettings().setValue( key, QStringLiteral( "ClipToMinimumMaximum" ) );
      // The layer is made active again, as another one has been added since, and the properties
      // command works on the active layer.
      QVERIFY( app->setActiveLayer( first ) );
      QVERIFY( pressOk() );
      QCOMPARE( QSettings().value( key ).toString(), QStringLiteral( "ClipToMinimumMaximum" ) );
      // Removed again so that the tests that follow start without a stored default.
      QSettings().remove( key );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // "Specify..." sets the chosen coordinate reference system on the layer at once: Cancel
    // does not take it back.
    void specifyCrsSetsItAtOnce()
    {
      SkrRasterLayer *layer = new SkrRasterLayer( copy( QStringLiteral( "elev.tif" ) ), QStringLiteral( "elev" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      SkrCoordinateReferenceSystem utm;
      QVERIFY( utm.createFromOgcWmsCrs( QStringLiteral( "EPSG:32633" ) ) );
      // Makes sure that the layer has another reference system at first; otherwise the comparison
      // after the choice would hold without any change.
      QVERIFY( layer->crs().srsid() != utm.srsid() );
      // Watches from before the dialog is made, so the count of 1 below covers its opening as well
      // as the choice.
      QSignalSpy changed( layer, &SkrMapLayer::layerCrsChanged );
      SkrRasterLayerProperties dialog( layer, nullptr );
      bool seen = false;
      // The selector opens from within the click below, so its answer has to be waiting
      // beforehand. utm is captured by reference and lives until the end of the test.
      whenModal<SkrGenericProjectionSelector>( [&utm]( SkrGenericProjectionSelector *selector ) {
        selector->setSelectedCrsId( utm.srsid() );
        selector->accept();
      }, &seen );
      dialog.pbnChangeSpatialRefSys->click();
      QVERIFY( seen );
      QCOMPARE( layer->crs().srsid(), utm.srsid() );
      QCOMPARE( changed.count(), 1 );
      QVERIFY( dialog.leSpatialRefSys->text().startsWith( QStringLiteral( "EPSG:32633 - " ) ) );
      dialog.reject();
      // Compared once before the dialog is rejected and once after: the second check is the one
      // that shows Cancel leaving the layer as it is.
      QCOMPARE( layer->crs().srsid(), utm.srsid() );
    }

    void calculatorDialog()
    {
      // Forgets the output format and folder remembered from earlier use, so that the default
      // format checked below is the dialog's own.
      QSettings().remove( QStringLiteral( "/RasterCalculator" ) );
      const QString elev = copy( QStringLiteral( "elev.tif" ) );
      const QString many = mDir->filePath( QStringLiteral( "many.tif" ) );
      const double gt[6] = { 0, 1, 0, 20, 0, -1 };
      // Twelve bands, so that there are references of which one is the beginning of another: dem@1
      // and dem@10.
      QVERIFY( SkrTestUtils::writeRaster( many, 20, 20, 12, GDT_Byte, []( int b, int x, int ) { return b + x; }, gt, 0 ) );
      // The blank in the name is what calls for quotes around the reference; the layer dem does
      // without them.
      SkrRasterLayer *blank = new SkrRasterLayer( elev, QStringLiteral( "my dem" ) );
      SkrRasterLayer *dem = new SkrRasterLayer( many, QStringLiteral( "dem" ) );
      SkrMapLayerRegistry::instance()->addMapLayers( { blank, dem } );

      SkrRasterCalcDialog dialog;
      QStringList refs;
      for ( int i = 0; i < dialog.mRasterBandsListWidget->count(); ++i )
        refs << dialog.mRasterBandsListWidget->item( i )->text();
      // One band of the first layer and twelve of the second.
      QCOMPARE( refs.size(), 13 );
      QVERIFY( refs.contains( QStringLiteral( "\"my dem@1\"" ) ) );
      QVERIFY( refs.contains( QStringLiteral( "dem@10" ) ) );

      // every offered format is a raster driver that can create
      QVERIFY( dialog.mOutputFormatComboBox->count() > 0 );
      for ( int i = 0; i < dialog.mOutputFormatComboBox->count(); ++i )
      {
        // The entry's data holds GDAL's short name of the driver; its text is not used. The driver
        // is tested for null before its abilities are read.
        GDALDriverH driver = GDALGetDriverByName( dialog.mOutputFormatComboBox->itemData( i ).toString().toUtf8().constData() );
        QVERIFY( driver && GDALGetMetadataItem( driver, GDAL_DCAP_RASTER, nullptr ) && GDALGetMetadataItem( driver, GDAL_DCAP_CREATE, nullptr ) );
      }
      QCOMPARE( dialog.outputDriverName(), QStringLiteral( "GTiff" ) );

      QPushButton *ok = dialog.mButtonBox->button( QDialogButtonBox::Ok );
      dialog.mOutputLayerLineEdit->setText( mDir->filePath( QStringLiteral( "result" ) ) );
      // The output was typed without an extension, so the chosen format supplies .tif.
      QCOMPARE( dialog.outputFilePath(), mDir->filePath( QStringLiteral( "result.tif" ) ) );
      dialog.mExpressionTextEdit->setPlainText( QStringLiteral( "dem@10 +" ) );
      // The output path is already acceptable here, so the unfinished expression is what keeps OK
      // off.
      QVERIFY( !ok->isEnabled() );
      QCOMPARE( dialog.mExpressionValidLabel->text(), QStringLiteral( "Expression invalid" ) );
      dialog.mExpressionTextEdit->setPlainText( QStringLiteral( "dem@10 + " ) );
      // The reference is inserted at the cursor, so it has to stand behind the plus sign first.
      dialog.mExpressionTextEdit->moveCursor( QTextCursor::End );
      dialog.mRasterBandsListWidget->setCurrentRow( refs.indexOf( QStringLiteral( "\"my dem@1\"" ) ) );
      // The signal is sent directly in place of a double click with the mouse. The row made
      // current here also decides which layer the extent button uses further down.
      emit dialog.mRasterBandsListWidget->itemDoubleClicked( dialog.mRasterBandsListWidget->currentItem() );
      QCOMPARE( dialog.expressionText(), QStringLiteral( "dem@10 + \"my dem@1\"" ) );
      QCOMPARE( dialog.mExpressionValidLabel->text(), QStringLiteral( "Expression valid" ) );
      QVERIFY( ok->isEnabled() );
      // dem@1 is not read by dem@10
      QStringList used;
      for ( const SkrRasterCalculatorEntry &e : dialog.entriesUsedInExpression() )
        used << e.ref;
      used.sort();
      // The entries are named without the quotes that the expression needs around a name with a
      // blank.
      QCOMPARE( used, QStringList( { "dem@10", "my dem@1" } ) );

      // the extent and size of the current band's layer
      dialog.mCurrentLayerExtentButton->click();
      QCOMPARE( dialog.outputColumnCount(), blank->width() );
      // The fields hold five decimals, so the layer's edge is rounded the same way before the
      // comparison: 5.7416667 would become 5.74167.
      QCOMPARE( dialog.outputExtent().xMinimum(), std::round( blank->extent().xMinimum() * 1e5 ) / 1e5 );

      // an output that is an input is refused, so is a folder that is not there
      dialog.mOutputLayerLineEdit->setText( many );
      QVERIFY( !ok->isEnabled() );
      dialog.mOutputLayerLineEdit->setText( mDir->filePath( QStringLiteral( "no/such/out.tif" ) ) );
      QVERIFY( !ok->isEnabled() );
      dialog.mOutputLayerLineEdit->setText( mDir->filePath( QStringLiteral( "out.img" ) ) );
      QVERIFY( ok->isEnabled() );
      // An extension typed by the user stays, although the chosen format would supply another one.
      QCOMPARE( dialog.outputFilePath(), mDir->filePath( QStringLiteral( "out.img" ) ) );

      // an existing output is replaced only with the user's word
      QFile existing( mDir->filePath( QStringLiteral( "out.img" ) ) );
      QVERIFY( existing.open( QIODevice::WriteOnly ) );
      existing.close();
      {
        SkrModalCloser no( QMessageBox::No );
        ok->click();
        QCOMPARE( no.count(), 1 );
      }
      // A new dialog also starts out as Rejected, so the settings are checked as well: nothing may
      // be remembered from an OK that the user took back.
      QCOMPARE( dialog.result(), int( QDialog::Rejected ) );
      QVERIFY( !QSettings().contains( QStringLiteral( "/RasterCalculator/lastOutputFormat" ) ) );
      {
        SkrModalCloser yes( QMessageBox::Yes );
        ok->click();
      }
      // With Yes the same click goes through, the dialog is accepted and the folder of the output
      // is remembered for the next time.
      QCOMPARE( dialog.result(), int( QDialog::Accepted ) );
      QCOMPARE( QSettings().value( QStringLiteral( "/RasterCalculator/lastOutputDir" ) ).toString(), mDir->path() );
    }
};

SKERRY_TEST_MAIN( TestSkrRasterLayerProperties )
#include "testskrrasterlayerproperties.moc"
