/*
 * Tests a raster layer end to end: rasters with known pixel values are written through GDAL,
 * opened as layers, and then drawn, queried, saved or given pyramids, with the results compared to
 * numbers worked out by hand or by a separate formula. The fixture gives each run a fresh
 * temporary directory, which the writer helpers fill and which goes away afterwards, so tests
 * share no files. Drawing mostly goes through one helper that sets up a painter, map-to-pixel
 * mapping and extent, and returns an image whose untouched pixels stay transparent. Many tests
 * come in pairs, where a data function supplies rows and the test function turns each row into a
 * file, layer settings and an expected result. A small in-memory provider stands in for an image
 * service where a test needs one without raster bands.
 */
#include "skrtestutils.h"

#include "skrcolorrampshader.h"
#include "skrcontrastenhancement.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrmaptopixel.h"
#include "skrproviderregistry.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrrastershader.h"
#include "skrrendercontext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>

#include <gdal.h>
#include <cpl_string.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <memory>

//! An image service drawing one colour over 0..10 x 0..10; invalid when told so.
class SolidImageProvider : public SkrRasterDataProvider
{
    Q_OBJECT

  public:
    // The base class gets a source string made from the colour, for example "solid:#00ff00" for
    // Qt::green, so two colours give two different sources.
    SolidImageProvider( const QColor &color, bool valid )
      : SkrRasterDataProvider( QStringLiteral( "solid:" ) + color.name() )
      , mColor( color )
      , mValid( valid )
    {}

    SkrCoordinateReferenceSystem crs() override { return SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:4326" ) ); }
    SkrRectangle extent() override { return SkrRectangle( 0, 0, 10, 10 ); }
    bool isValid() override { return mValid; }
    QString name() override { return QStringLiteral( "solid" ); }
    QString description() override { return QStringLiteral( "one colour" ); }
    void addLayers( const QStringList &, const QStringList & ) override {}
    QStringList supportedImageEncodings() override { return QStringList(); }
    QString imageEncoding() const override { return QString(); }
    void setImageEncoding( const QString & ) override {}
    void setImageCrs( const QString & ) override {}
    // Ignores the extent and fills the requested size with the colour. The returned pointer refers
    // to the member image, so it belongs to the provider and its content holds only until the next
    // call; a caller must not delete it.
    QImage *draw( const SkrRectangle &, int pixelWidth, int pixelHeight ) override
    {
      ++draws;
      mImage = QImage( pixelWidth, pixelHeight, QImage::Format_ARGB32 );
      mImage.fill( mColor );
      return &mImage;
    }
    QString metadata() override { return QString(); }
    QString identifyAsText( const SkrPoint & ) override { return QString(); }
    QString identifyAsHtml( const SkrPoint & ) override { return QString(); }
    // The title and message are empty for a valid provider. For a closed one, adoptedProvider()
    // compares both texts literally with what the layer reports, so they must change together with
    // that test.
    QString lastErrorTitle() override { return mValid ? QString() : QStringLiteral( "Closed" ); }
    QString lastError() override { return mValid ? QString() : QStringLiteral( "The service is closed." ); }

    // Number of draw() calls, public so a test can tell whether the layer really asked the
    // provider for an image: one after a successful render, zero when the provider is not valid.
    int draws = 0;

  private:
    QColor mColor;
    bool mValid;
    // Backs the pointer handed out by draw(), so it has to live as long as the provider does.
    QImage mImage;
};

// Qt Test runs init() and cleanup() around each test function, and around each data row of a
// data-driven one. A row therefore never sees files, styles or pyramids left by the row before it.
class TestSkrRasterLayer : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openDefaults_data();
    void openDefaults();
    void drawingStyles_data();
    void drawingStyles();
    void transparencyAndNoData();
    void multiBandAndTransparentBand();
    void standardDeviationStretch();
    void reprojectedDraw();
    void largeRasterDrawsFromOverviews();
    void drawnStraightIntoImage_data();
    void drawnStraightIntoImage();
    void dataTypes_data();
    void dataTypes();
    void subdatasets();
    void damagedData();
    void statistics_data();
    void statistics();
    void identify();
    void pyramidsExternalAndInternal();
    void pyramidErrors();
    void badInput();
    void xmlRoundTrip();
    void styleFile();
    void fileHelpers();
    void adoptedProvider();

  private:
    // Only builds a name inside the temporary directory and creates nothing. It needs mDir, so it
    // works from init() until cleanup().
    QString path( const QString &name ) const { return mDir->filePath( name ); }
    // Works on a copy in the temporary directory, so that files a test causes to appear beside the
    // raster, such as styles or overviews, do not land among the shared test data.
    QString dataCopy( const QString &name ) { return SkrTestUtils::copyTestData( name, mDir->path() ); }
    //! Draws \a layer for \a mapExtent (in \a mapCrs when given) into a w x h image.
    QImage render( SkrRasterLayer &layer, const SkrRectangle &mapExtent, int w, int h,
                   const SkrCoordinateReferenceSystem *mapCrs = nullptr, bool *ok = nullptr );
    QString writeGray();
    QString writePaletted();
    QString writeRgb();
    static QByteArray md5( const QString &file );

    // Set by init() and emptied by cleanup(). Layers opened on files in it are locals of the test
    // functions, so they are gone before the directory is deleted.
    std::unique_ptr<QTemporaryDir> mDir;
};

// Geotransform in GDAL order: left edge, pixel width, rotation, top edge, rotation, pixel height.
// The height is negative because rows run downwards. On a 4 x 4 raster it gives the extent 0..4 by
// 0..4, with pixel (column, row) centred at (column + 0.5, 3.5 - row), so (0, 0) lies at (0.5,
// 3.5). Larger rasters that use it extend below y = 0.
static const double GT4[6] = { 0, 1, 0, 4, 0, -1 };

void TestSkrRasterLayer::initTestCase()
{
  // The helpers and several tests call the GDAL C API directly, which finds no format drivers
  // until they are registered.
  GDALAllRegister();
  QVERIFY( SkrProviderRegistry::instance()->providerList().contains( QStringLiteral( "gdal" ) ) );
}

void TestSkrRasterLayer::init()
{
  // Replacing the pointer also deletes a directory that might still be held from an earlier run.
  mDir.reset( new QTemporaryDir() );
  QVERIFY( mDir->isValid() );
}

void TestSkrRasterLayer::cleanup()
{
  // leave nothing read-only behind
  QFile::setPermissions( mDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  // Destroying the QTemporaryDir removes the directory with its content, which needs the write
  // permission restored just above.
  mDir.reset();
}

// Fingerprint used to show that an operation left a file's bytes alone. A file that cannot be
// opened gives an empty array, which can never equal a real 16-byte digest.
QByteArray TestSkrRasterLayer::md5( const QString &file )
{
  QFile f( file );
  if ( !f.open( QIODevice::ReadOnly ) )
    return QByteArray();
  return QCryptographicHash::hash( f.readAll(), QCryptographicHash::Md5 );
}

QString TestSkrRasterLayer::writeGray()
{
  // 4 x 4 bytes: value 10 * (row * 4 + column), no data 0 (the top-left pixel)
  const QString p = path( QStringLiteral( "gray.tif" ) );
  // Pixel (1, 1) thus holds 50 and pixel (3, 3) holds 150. Apart from the no-data pixel, all
  // values are distinct multiples of ten, so a drawn gray level identifies the pixel it came from.
  SkrTestUtils::writeRaster( p, 4, 4, 1, GDT_Byte, []( int, int x, int y ) { return 10.0 * ( y * 4 + x ); }, GT4, 32633, 0, true );
  return p;
}

QString TestSkrRasterLayer::writePaletted()
{
  const QString p = path( QStringLiteral( "palette.tif" ) );
  // The stored value is the column number, so each column shows one palette entry: red, green,
  // blue, then (10, 20, 30).
  SkrTestUtils::writeRaster( p, 4, 4, 1, GDT_Byte, []( int, int x, int ) { return x; }, GT4, 32633 );
  // The raster writer takes only pixel values, so the colour table is added by opening the
  // finished file again for update.
  GDALDatasetH ds = GDALOpen( p.toUtf8().constData(), GA_Update );
  GDALColorTableH table = GDALCreateColorTable( GPI_RGB );
  const GDALColorEntry entries[4] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 10, 20, 30, 255 } };
  for ( int i = 0; i < 4; ++i )
    GDALSetColorEntry( table, i, &entries[i] );
  GDALRasterBandH b = GDALGetRasterBand( ds, 1 );
  GDALSetRasterColorTable( b, table );
  GDALSetRasterColorInterpretation( b, GCI_PaletteIndex );
  // The band has its own copy of the table by now, so this one is freed here. Closing the dataset
  // is what writes the change to disk.
  GDALDestroyColorTable( table );
  GDALClose( ds );
  return p;
}

QString TestSkrRasterLayer::writeRgb()
{
  // band 1 = 10 * column, band 2 = 10 * row, band 3 = 200; no data 0 on every band
  const QString p = path( QStringLiteral( "rgb.tif" ) );
  // Pixel (2, 1) becomes (20, 10, 200). Column 0 has no data in band 1 and row 0 has none in band
  // 2, but band 3 is never 0, so no pixel lacks data in all three bands.
  SkrTestUtils::writeRaster( p, 4, 4, 3, GDT_Byte, []( int b, int x, int y ) { return b == 1 ? 10.0 * x : b == 2 ? 10.0 * y : 200.0; },
                             GT4, 32633, 0, true );
  return p;
}

// Draws the layer the way a map canvas would and returns the picture. The scale comes from the
// width alone, so mapExtent should have the proportions of w x h; otherwise the rows cover a
// different height than the extent says. Without mapCrs the extent is taken to be in the layer's
// own system. The result of draw() goes to ok, if given, and the image is returned even when
// drawing failed.
QImage TestSkrRasterLayer::render( SkrRasterLayer &layer, const SkrRectangle &mapExtent, int w, int h,
                                   const SkrCoordinateReferenceSystem *mapCrs, bool *ok )
{
  // An unpremultiplied format keeps colours exact under partial alpha, and the transparent fill
  // lets tests recognise a pixel the layer did not touch by alpha 0.
  QImage image( w, h, QImage::Format_ARGB32 );
  image.fill( Qt::transparent );
  QPainter painter( &image );
  SkrRenderContext ctx;
  ctx.setPainter( &painter );
  ctx.setMapToPixel( SkrMapToPixel( mapExtent.width() / w, mapExtent.yMaximum(), mapExtent.yMinimum(), mapExtent.xMinimum() ) );
  // Declared outside the block because the context receives only a raw pointer to it, which has to
  // stay valid until draw() returns.
  std::unique_ptr<SkrCoordinateTransform> ct;
  if ( mapCrs )
  {
    ct.reset( new SkrCoordinateTransform( layer.crs(), *mapCrs ) );
    ctx.setCoordinateTransform( ct.get() );
    // The transform runs from layer to map, so the map extent is taken backwards through it: the
    // context's extent is in the layer's coordinates while the map-to-pixel mapping stays in map
    // coordinates.
    ctx.setExtent( ct->transformBoundingBox( mapExtent, SkrCoordinateTransform::ReverseTransform ) );
  }
  else
  {
    ctx.setExtent( mapExtent );
  }
  const bool drawn = layer.draw( ctx );
  if ( ok )
    *ok = drawn;
  // The painter has to let go of the image before the image leaves the function, since Qt does not
  // allow an image to go away or change hands while it is being painted on.
  painter.end();
  return image;
}

// The names "gray", "palette" and "rgb" select a generated raster in openDefaults(); other names
// are copied from the test data. The style, type and contrast columns are stored as int, so the
// test compares plain numbers. Byte rasters are expected unstretched, while the 16-bit elevation
// raster starts with a stretch to its minimum and maximum.
void TestSkrRasterLayer::openDefaults_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<int>( "bands" );
  QTest::addColumn<int>( "width" );
  QTest::addColumn<int>( "style" );
  QTest::addColumn<int>( "type" );
  QTest::addColumn<int>( "contrast" );

  QTest::newRow( "gray bytes" ) << "gray" << 1 << 4 << int( SkrRasterLayer::SingleBandGray ) << int( SkrRasterLayer::GrayOrUndefined )
                                << int( SkrContrastEnhancement::NoEnhancement );
  QTest::newRow( "paletted" ) << "palette" << 1 << 4 << int( SkrRasterLayer::PalettedColor ) << int( SkrRasterLayer::Palette )
                              << int( SkrContrastEnhancement::NoEnhancement );
  QTest::newRow( "rgb" ) << "rgb" << 3 << 4 << int( SkrRasterLayer::MultiBandColor ) << int( SkrRasterLayer::Multiband )
                         << int( SkrContrastEnhancement::NoEnhancement );
  QTest::newRow( "int16 elevation" ) << "elev.tif" << 1 << 95 << int( SkrRasterLayer::SingleBandGray ) << int( SkrRasterLayer::GrayOrUndefined )
                                     << int( SkrContrastEnhancement::StretchToMinimumMaximum );
  QTest::newRow( "landsat" ) << "L7_ETMs.tif" << 6 << 349 << int( SkrRasterLayer::MultiBandColor ) << int( SkrRasterLayer::Multiband )
                             << int( SkrContrastEnhancement::NoEnhancement );
}

void TestSkrRasterLayer::openDefaults()
{
  QFETCH( QString, file );
  QFETCH( int, bands );
  QFETCH( int, width );
  QFETCH( int, style );
  QFETCH( int, type );
  QFETCH( int, contrast );

  QString p;
  if ( file == QLatin1String( "gray" ) )
    p = writeGray();
  else if ( file == QLatin1String( "palette" ) )
    p = writePaletted();
  else if ( file == QLatin1String( "rgb" ) )
    p = writeRgb();
  else
    p = dataCopy( file );

  SkrRasterLayer layer( p, QStringLiteral( "test" ) );
  QVERIFY2( layer.isValid(), qPrintable( layer.lastError() ) );
  QCOMPARE( layer.providerType(), QStringLiteral( "gdal" ) );
  QCOMPARE( int( layer.bandCount() ), bands );
  QCOMPARE( layer.width(), width );
  QCOMPARE( int( layer.drawingStyle() ), style );
  QCOMPARE( int( layer.rasterType() ), type );
  QCOMPARE( int( layer.contrastEnhancementAlgorithm() ), contrast );
  QVERIFY( layer.crs().isValid() );
  QCOMPARE( layer.bandName( 1 ), QStringLiteral( "Band 1" ) );
  // Goes from the last band's number to its name and back, so names must be unique enough to find
  // the band again.
  QCOMPARE( layer.bandNumber( layer.bandName( bands ) ), bands );
  // Bands count from 1, which leaves 0 free to mean that a name matches no band.
  QCOMPARE( layer.bandNumber( SkrRasterLayer::notSetText() ), 0 );
  QVERIFY( layer.dataProvider()->capabilities() & SkrRasterDataProvider::BuildPyramids );
  QVERIFY( !layer.metadata().isEmpty() );
}

void TestSkrRasterLayer::drawingStyles_data()
{
  QTest::addColumn<QString>( "setup" );
  QTest::addColumn<int>( "column" );
  QTest::addColumn<int>( "row" );
  QTest::addColumn<QColor>( "expected" );

  // gray.tif: the pixel (c, r) holds 10 * (4r + c); (0, 0) is no data
  QTest::newRow( "gray as is" ) << "gray" << 1 << 0 << QColor( 10, 10, 10 );
  // Stored value 0 equals the no-data value, so the pixel must stay fully transparent rather than
  // turn black.
  QTest::newRow( "gray no data" ) << "gray" << 0 << 0 << QColor( 0, 0, 0, 0 );
  // Inversion subtracts from 255: 255 - 10 = 245.
  QTest::newRow( "gray inverted" ) << "gray inverted" << 1 << 0 << QColor( 245, 245, 245 );
  // The pixel holds 10 * 15 = 150, the upper limit, and so reaches full white.
  QTest::newRow( "stretch 10..150" ) << "stretch" << 3 << 3 << QColor( 255, 255, 255 );
  QTest::newRow( "stretch low end" ) << "stretch" << 1 << 0 << QColor( 0, 0, 0 );
  // The pixel holds 80, which gives (80 - 10) / 140 * 255 = 127.5; the expected 128 pins down that
  // halves round up.
  QTest::newRow( "stretch middle" ) << "stretch" << 0 << 2 << QColor( 128, 128, 128 );
  // Value 40 lies below the lower limit 50, and clipping makes it transparent instead of black.
  QTest::newRow( "stretch clip out" ) << "stretch clip 50..100" << 0 << 1 << QColor( 0, 0, 0, 0 );
  // Value 60 gives (60 - 50) / 50 * 255 = 51, so values inside the range are still stretched.
  QTest::newRow( "stretch clip in" ) << "stretch clip 50..100" << 2 << 1 << QColor( 51, 51, 51 );
  // The same value 60 with clipping but no stretch keeps its own gray level.
  QTest::newRow( "clip keeps value" ) << "clip 50..100" << 2 << 1 << QColor( 60, 60, 60 );
  QTest::newRow( "clip out" ) << "clip 50..100" << 3 << 3 << QColor( 0, 0, 0, 0 );
  // The pseudo colour range is also 10..150: the lowest value is blue and the highest red, and
  // inversion swaps the two ends.
  QTest::newRow( "pseudo low" ) << "pseudo" << 1 << 0 << QColor( 0, 0, 255 );
  QTest::newRow( "pseudo high" ) << "pseudo" << 3 << 3 << QColor( 255, 0, 0 );
  QTest::newRow( "pseudo inverted" ) << "pseudo inverted" << 1 << 0 << QColor( 255, 0, 0 );
  QTest::newRow( "freak out in range" ) << "freakout" << 1 << 0 << QColor( 255, 0, 255 );
  QTest::newRow( "ramp interpolated" ) << "ramp INTERPOLATED" << 1 << 1 << QColor( 25, 0, 0 );
  // The pixel holds 50, between the ramp items 40 (black) and 80 (red 100). Interpolation gives
  // (50 - 40) / 40 * 100 = 25, while the discrete ramp takes the whole colour of the upper item.
  QTest::newRow( "ramp discrete" ) << "ramp DISCRETE" << 1 << 1 << QColor( 100, 0, 0 );
  // Value 50 is not itself an item, so an exact ramp leaves the pixel transparent; the next row
  // uses the pixel holding 80, which is one.
  QTest::newRow( "ramp exact miss" ) << "ramp EXACT" << 1 << 1 << QColor( 0, 0, 0, 0 );
  QTest::newRow( "ramp exact hit" ) << "ramp EXACT" << 0 << 2 << QColor( 100, 0, 0 );
  QTest::newRow( "palette" ) << "palette" << 2 << 0 << QColor( 0, 0, 255 );
  QTest::newRow( "palette last entry" ) << "palette" << 3 << 3 << QColor( 10, 20, 30 );
  // The gray level is the stored index 3, not a gray made from the palette entry (10, 20, 30).
  QTest::newRow( "palette as gray" ) << "palette gray" << 3 << 0 << QColor( 3, 3, 3 );
  // Index 0 is the bottom of the range 0..3 and so becomes blue, although palette entry 0 is red.
  // This shows that the palette is ignored.
  QTest::newRow( "palette as pseudo colour" ) << "palette pseudo" << 0 << 0 << QColor( 0, 0, 255 );
  QTest::newRow( "rgb" ) << "rgb" << 2 << 1 << QColor( 20, 10, 200 );
  // Red is 0, the no-data value, but green and blue hold data. A pixel with no data in just one
  // band is still drawn.
  QTest::newRow( "rgb one band no data" ) << "rgb" << 0 << 1 << QColor( 0, 10, 200 );
  // Each channel is inverted separately: 255 - 20, 255 - 10 and 255 - 200.
  QTest::newRow( "rgb inverted" ) << "rgb inverted" << 2 << 1 << QColor( 235, 245, 55 );
  // Red 30 is the top of its range 0..30 and becomes 255; green 20 and blue 200 are stretched over
  // 0..255 and so keep their values.
  QTest::newRow( "rgb stretched band" ) << "rgb stretch red" << 3 << 2 << QColor( 255, 20, 200 );
}

// The row's setup text is parsed by prefix, suffix and content rather than looked up, so a new row
// must not accidentally match another branch. "pseudo inverted", for instance, triggers both the
// inversion and the pseudo colour block. Rasters whose setup starts with neither "palette" nor
// "rgb" are the gray one.
void TestSkrRasterLayer::drawingStyles()
{
  QFETCH( QString, setup );
  QFETCH( int, column );
  QFETCH( int, row );
  QFETCH( QColor, expected );

  const bool palette = setup.startsWith( QLatin1String( "palette" ) );
  const bool rgb = setup.startsWith( QLatin1String( "rgb" ) );
  SkrRasterLayer layer( palette ? writePaletted() : rgb ? writeRgb() : writeGray(), QStringLiteral( "l" ) );
  QVERIFY( layer.isValid() );

  if ( setup.endsWith( QLatin1String( "inverted" ) ) )
    layer.setInvertHistogram( true );
  if ( setup.startsWith( QLatin1String( "stretch" ) ) || setup.startsWith( QLatin1String( "clip" ) ) )
  {
    // The prefix "clip" is tested before the range text, so "clip 50..100" only clips, "stretch
    // clip 50..100" does both, and plain "stretch" uses 10..150.
    const bool clip50 = setup.contains( QLatin1String( "50..100" ) );
    layer.setContrastEnhancementAlgorithm( setup.startsWith( QLatin1String( "clip" ) ) ? SkrContrastEnhancement::ClipToMinimumMaximum
                                           : clip50 ? SkrContrastEnhancement::StretchAndClipToMinimumMaximum
                                           : SkrContrastEnhancement::StretchToMinimumMaximum );
    layer.setMinimumValue( layer.grayBandName(), clip50 ? 50 : 10 );
    layer.setMaximumValue( layer.grayBandName(), clip50 ? 100 : 150 );
  }
  if ( setup.startsWith( QLatin1String( "pseudo" ) ) || setup == QLatin1String( "freakout" ) )
  {
    layer.setDrawingStyle( SkrRasterLayer::SingleBandPseudoColor );
    layer.setColorShadingAlgorithm( setup == QLatin1String( "freakout" ) ? SkrRasterLayer::FreakOutShader : SkrRasterLayer::PseudoColorShader );
    // The unsigned literal addresses the band by number; the stretch block above uses the overload
    // taking a band name.
    layer.setMinimumValue( 1u, 10 );
    layer.setMaximumValue( 1u, 150 );
  }
  if ( setup.startsWith( QLatin1String( "ramp" ) ) )
  {
    // Style and shader are given as text here and as enum values in the other branches, so both
    // kinds of setter are exercised.
    layer.setDrawingStyle( QStringLiteral( "SingleBandPseudoColor" ) );
    layer.setColorShadingAlgorithm( QStringLiteral( "ColorRampShader" ) );
    // The function is fetched only after the shading algorithm has been chosen, because the cast
    // gives null for a shader function of another kind.
    SkrColorRampShader *ramp = dynamic_cast<SkrColorRampShader *>( layer.rasterShader()->rasterShaderFunction() );
    QVERIFY( ramp );
    ramp->setColorRampItemList( QList<SkrColorRampShader::ColorRampItem>()
                                << SkrColorRampShader::ColorRampItem( 40, QColor( 0, 0, 0 ) )
                                << SkrColorRampShader::ColorRampItem( 80, QColor( 100, 0, 0 ) ) );
    // Everything after the first space is the ramp type: "ramp EXACT" yields "EXACT".
    ramp->setColorRampType( setup.section( ' ', 1 ) );
  }
  if ( setup == QLatin1String( "palette gray" ) )
    layer.setDrawingStyle( SkrRasterLayer::PalettedSingleBandGray );
  if ( setup == QLatin1String( "palette pseudo" ) )
  {
    layer.setDrawingStyle( SkrRasterLayer::PalettedSingleBandPseudoColor );
    layer.setColorShadingAlgorithm( SkrRasterLayer::PseudoColorShader );
    layer.setMinimumValue( 1u, 0 );
    layer.setMaximumValue( 1u, 3 );
  }
  if ( setup == QLatin1String( "rgb stretch red" ) )
  {
    // The stretch applies to all three bands, so green and blue get the neutral limits 0..255,
    // under which 20 stays 20 and 200 stays 200.
    layer.setContrastEnhancementAlgorithm( SkrContrastEnhancement::StretchToMinimumMaximum );
    layer.setMinimumValue( layer.redBandName(), 0 );
    layer.setMaximumValue( layer.redBandName(), 30 );
    layer.setMinimumValue( layer.greenBandName(), 0 );
    layer.setMaximumValue( layer.greenBandName(), 255 );
    layer.setMinimumValue( layer.blueBandName(), 0 );
    layer.setMaximumValue( layer.blueBandName(), 255 );
  }

  // one output pixel per raster pixel
  const QImage image = render( layer, layer.extent(), 4, 4 );
  // Both colour and alpha are compared, so a row expecting transparency also requires the colour
  // channels to be zero.
  QCOMPARE( image.pixelColor( column, row ), expected );
}

// Follows one gray layer through value-based transparency, layer opacity and a changing no-data
// value, and then a partly visible view. The settings are undone between the steps, so the order
// matters: the pixel that is half transparent early on would otherwise disturb the later checks.
void TestSkrRasterLayer::transparencyAndNoData()
{
  SkrRasterLayer layer( writeGray(), QStringLiteral( "l" ) );
  bool valid = false;
  QCOMPARE( layer.noDataValue( &valid ), 0.0 );
  QVERIFY( valid );

  // a value listed as transparent, another half transparent, and the layer at half opacity
  SkrRasterTransparency::TransparentSingleValuePixel full, half;
  // Value 20 sits at pixel (2, 0) and value 30 at (3, 0); pixel (1, 0), with 10, is listed nowhere
  // and shows the layer opacity alone.
  full.pixelValue = 20;
  full.percentTransparent = 100;
  half.pixelValue = 30;
  half.percentTransparent = 50;
  layer.rasterTransparency()->setTransparentSingleValuePixelList( QList<SkrRasterTransparency::TransparentSingleValuePixel>() << full << half );
  layer.setTransparency( 200 );
  QImage image = render( layer, layer.extent(), 4, 4 );
  QCOMPARE( image.pixelColor( 2, 0 ).alpha(), 0 );
  // The two opacities multiply: half of 200 is 100.
  QCOMPARE( image.pixelColor( 3, 0 ).alpha(), 100 );
  QCOMPARE( image.pixelColor( 1, 0 ).alpha(), 200 );

  // a user no-data value replaces the source's; resetting brings it back
  layer.rasterTransparency()->setTransparentSingleValuePixelList( QList<SkrRasterTransparency::TransparentSingleValuePixel>() );
  layer.setTransparency( 255 );
  // Value 10 is pixel (1, 0), which must vanish now.
  layer.setNoDataValue( 10 );
  image = render( layer, layer.extent(), 4, 4 );
  QCOMPARE( image.pixelColor( 1, 0 ).alpha(), 0 );
  // With 10 as the no-data value, the stored 0 is an ordinary value again and is drawn as opaque
  // black.
  QCOMPARE( image.pixelColor( 0, 0 ), QColor( 0, 0, 0 ) );
  layer.resetNoDataValue();
  QCOMPARE( layer.noDataValue(), 0.0 );
  // Not-a-number serves as a way to switch no data off: the layer must then report that it has no
  // valid no-data value.
  layer.setNoDataValue( std::nan( "" ) );
  QVERIFY( !layer.isNoDataValueValid() );

  // drawn smaller than the raster, and only partly in view
  layer.resetNoDataValue();
  image = render( layer, SkrRectangle( -2, 0, 2, 4 ), 4, 4 );
  QCOMPARE( image.pixelColor( 0, 1 ).alpha(), 0 );   // left of the raster
  // The view starts two units left of the raster, so image column 3 is raster column 1, and row 1
  // of that column holds 10 * 5 = 50.
  QCOMPARE( image.pixelColor( 3, 1 ), QColor( 50, 50, 50 ) );

  // a 32-bit float band holds its no-data value 0.1 rounded to a float
  const QString floats = path( QStringLiteral( "floats.tif" ) );
  QVERIFY( SkrTestUtils::writeRaster( floats, 4, 4, 1, GDT_Float32, []( int, int x, int ) { return x == 0 ? 0.1 : x; }, GT4, 32633, 0.1, true ) );
  SkrRasterLayer f( floats, QStringLiteral( "floats" ) );
  QVERIFY( f.isValid() );
  // The four pixels of column 0 count as no data, which leaves 12 of 16. If the stored float were
  // compared with the double 0.1 as it is, they would not match, and both the count and the
  // minimum of 1 would be wrong.
  QCOMPARE( f.bandStatistics( 1 ).elementCount, 12 );
  QCOMPARE( f.bandStatistics( 1 ).minimumValue, 1.0 );
  QMap<QString, QString> results;
  // The point is the centre of the top-left pixel. Identifying a no-data pixel succeeds and
  // returns a text in place of a number.
  QVERIFY( f.identify( SkrPoint( 0.5, 3.5 ), results ) );
  QCOMPARE( results.value( f.bandName( 1 ) ), QStringLiteral( "null (no data)" ) );
  QCOMPARE( f.dataProvider()->identifyAsText( SkrPoint( 0.5, 3.5 ) ), QStringLiteral( "Band 1: null (no data)" ) );
  image = render( f, f.extent(), 4, 4 );
  QCOMPARE( image.pixelColor( 0, 2 ).alpha(), 0 );
  QCOMPARE( image.pixelColor( 1, 2 ).alpha(), 255 );
}

// Rearranges which band feeds which colour channel. Transparent triples are matched against the
// channels as drawn, not against bands 1, 2 and 3 of the file.
void TestSkrRasterLayer::multiBandAndTransparentBand()
{
  SkrRasterLayer layer( writeRgb(), QStringLiteral( "l" ) );
  // three-value transparency, on the values drawn (a band not set reads 0)
  layer.rasterTransparency()->initializeTransparentPixelList( 0, 10, 10 );
  // blue taken from band 1, red not set
  layer.setBlueBandName( layer.bandName( 1 ) );
  layer.setRedBandName( SkrRasterLayer::notSetText() );
  QCOMPARE( layer.redBandName(), SkrRasterLayer::notSetText() );
  QImage image = render( layer, layer.extent(), 4, 4 );
  // An unset red reads 0, green is 10 * row = 10 and blue now comes from band 1, 10 * column = 20.
  // One column to the left the triple is (0, 10, 10), the one listed as transparent, so that pixel
  // disappears.
  QCOMPARE( image.pixelColor( 2, 1 ), QColor( 0, 10, 20 ) );
  QCOMPARE( image.pixelColor( 1, 1 ).alpha(), 0 );

  // band 1 (0, 10, 20, 30 by column) scales the alpha
  layer.setRedBandName( layer.bandName( 1 ) );
  layer.setBlueBandName( layer.bandName( 3 ) );
  // The list is emptied so that only the transparency band decides the alpha in the next drawing.
  layer.rasterTransparency()->setTransparentThreeValuePixelList( QList<SkrRasterTransparency::TransparentThreeValuePixel>() );
  layer.setTransparentBandName( layer.bandName( 1 ) );
  image = render( layer, layer.extent(), 4, 4 );
  // Column 3 of band 1 holds 30, which becomes the alpha of the otherwise opaque pixel.
  QCOMPARE( image.pixelColor( 3, 2 ).alpha(), 30 );
}

// With a standard deviation count set, the stretch limits follow from the band's statistics
// instead of being given by the caller. The second half checks that explicit limits take
// precedence once they are marked as user defined.
void TestSkrRasterLayer::standardDeviationStretch()
{
  SkrRasterLayer layer( writeGray(), QStringLiteral( "l" ) );
  layer.setContrastEnhancementAlgorithm( SkrContrastEnhancement::StretchToMinimumMaximum );
  layer.setStandardDeviations( 1.0 );
  // Drawn for its effect on the layer, not for the image: the limits checked below are read after
  // this draw.
  render( layer, layer.extent(), 4, 4 );
  const SkrRasterBandStats stats = layer.bandStatistics( 1 );
  // 15 values 10..150 (0 is no data): mean 80
  QCOMPARE( stats.elementCount, 15 );
  // The sum 10 + 20 + ... + 150 is 1200, and 1200 / 15 = 80. Had the no-data pixel been counted,
  // the mean would be 75.
  QCOMPARE( stats.mean, 80.0 );
  // The expected limits use the layer's own standard deviation, so the check concerns how the
  // limits are derived and leaves the deviation itself to statistics().
  QVERIFY( std::fabs( layer.minimumValue( 1u ) - ( 80.0 - stats.stdDev ) ) < 1e-9 );
  QVERIFY( std::fabs( layer.maximumValue( 1u ) - ( 80.0 + stats.stdDev ) ) < 1e-9 );

  // user-defined values win over the standard deviations
  layer.setUserDefinedGrayMinimumMaximum( true );
  layer.setMinimumValue( 1u, 0 );
  layer.setMaximumValue( 1u, 255 );
  const QImage image = render( layer, layer.extent(), 4, 4 );
  // Limits of 0 and 255 map each byte value to itself. With the deviation limits still in force,
  // 10 would have been drawn black.
  QCOMPARE( image.pixelColor( 1, 0 ), QColor( 10, 10, 10 ) );
}

// Draws a UTM raster on a geographic map and checks sampled pixels against the exact inverse
// transform. The drawing may approximate the transform, so pixels near cell borders are left out,
// and a count at the end makes sure that enough pixels were really compared.
void TestSkrRasterLayer::reprojectedDraw()
{
  // Float32 in UTM 32N, 1 km pixels: value = 100 * row + column, no data -9999 at (1, 1)
  const double gt[6] = { 500000, 1000, 0, 5500000, 0, -1000 };
  const QString p = path( QStringLiteral( "utm.tif" ) );
  QVERIFY( SkrTestUtils::writeRaster( p, 20, 20, 1, GDT_Float32,
  []( int, int x, int y ) { return ( x == 1 && y == 1 ) ? -9999.0 : 100.0 * y + x; }, gt, 32632, -9999, true ) );
  SkrRasterLayer layer( p, QStringLiteral( "utm" ) );
  QVERIFY( layer.isValid() );
  QCOMPARE( layer.contrastEnhancementAlgorithm(), SkrContrastEnhancement::StretchToMinimumMaximum );
  layer.setDrawingStyle( SkrRasterLayer::SingleBandPseudoColor );
  layer.setColorShadingAlgorithm( SkrRasterLayer::ColorRampShader );
  SkrColorRampShader *ramp = dynamic_cast<SkrColorRampShader *>( layer.rasterShader()->rasterShaderFunction() );
  QVERIFY( ramp );
  // colour by value: red = column, green = row
  QList<SkrColorRampShader::ColorRampItem> items;
  // One ramp item per cell, with values 0 to 1919 that are all different. The colour spells out
  // the cell: value 307 is row 3, column 7 and is drawn as (70, 30, 50), so a wrong neighbour
  // shows up at once.
  for ( int y = 0; y < 20; ++y )
    for ( int x = 0; x < 20; ++x )
      items << SkrColorRampShader::ColorRampItem( 100.0 * y + x, QColor( 10 * x, 10 * y, 50 ) );
  ramp->setColorRampItemList( items );
  // With exact matching, a value that is in no item, such as one blended from two cells, would
  // leave a transparent hole and not a plausible colour.
  ramp->setColorRampType( SkrColorRampShader::EXACT );

  SkrCoordinateReferenceSystem wgs84;
  QVERIFY( wgs84.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) ) );
  SkrCoordinateTransform ct( layer.crs(), wgs84 );
  const SkrRectangle geo = ct.transformBoundingBox( layer.extent() );
  // a view a bit larger than the raster
  SkrRectangle view = geo;
  // The enlargement leaves a margin of about 25 of the 300 pixels on the left and right, so pixel
  // (1, 1) is certain to be off the raster.
  view.scale( 1.2 );
  bool ok = false;
  const QImage image = render( layer, view, 300, 300, &wgs84, &ok );
  QVERIFY( ok );
  QCOMPARE( image.pixelColor( 1, 1 ).alpha(), 0 ); // corner: off the raster

  // check pixels against an exact transform of their centres
  const SkrMapToPixel mtp( view.width() / 300, view.yMaximum(), view.yMinimum(), view.xMinimum() );
  // Steps of 19 and 23 sample 15 x 13 = 195 pixels; counting those that survive the filter keeps
  // the test from passing with nothing compared.
  int checked = 0;
  for ( int j = 20; j < 300; j += 23 )
  {
    for ( int i = 20; i < 300; i += 19 )
    {
      // Takes the centre of the output pixel to map coordinates and then back to UTM. An easting
      // of 503400 gives column 3.4, so cell 3.
      const SkrPoint utm = ct.transform( mtp.toMapCoordinatesF( i + 0.5, j + 0.5 ), SkrCoordinateTransform::ReverseTransform );
      const double col = ( utm.x() - 500000 ) / 1000.0;
      const double row = ( 5500000 - utm.y() ) / 1000.0;
      // skip pixels close to a cell border, where the approximation may pick the neighbour
      if ( col < 0 || row < 0 || col >= 20 || row >= 20 || std::fabs( col - std::round( col ) ) < 0.05 || std::fabs( row - std::round( row ) ) < 0.05 )
        continue;
      // Truncation equals rounding down here because negative positions were skipped above.
      const int c = static_cast<int>( col ), r = static_cast<int>( row );
      const QColor expected = ( c == 1 && r == 1 ) ? QColor( 0, 0, 0, 0 ) : QColor( 10 * c, 10 * r, 50 );
      QCOMPARE( image.pixelColor( i, j ), expected );
      ++checked;
    }
  }
  QVERIFY( checked > 50 );
}

void TestSkrRasterLayer::largeRasterDrawsFromOverviews()
{
  // 4000 x 4000 with an external overview whose values differ from the full resolution:
  // a small view of the whole raster must come from the overview.
  const double gt[6] = { 0, 1, 0, 4000, 0, -1 };
  const QString p = path( QStringLiteral( "big.tif" ) );
  QVERIFY( SkrTestUtils::writeRaster( p, 4000, 4000, 1, GDT_Byte, []( int, int, int ) { return 10.0; }, gt, 32633 ) );
  {
    // Opened read-only on purpose: GDAL then puts the overviews into a separate ".ovr" file
    // instead of into the raster.
    GDALDatasetH ds = GDALOpen( p.toUtf8().constData(), GA_ReadOnly );
    int level = 8;
    QCOMPARE( GDALBuildOverviews( ds, "NEAREST", 1, &level, 0, nullptr, nullptr, nullptr ), CE_None );
    // Closing completes the overview file before it is opened below as a dataset in its own right.
    GDALClose( ds );
    GDALDatasetH ovr = GDALOpen( ( p + QStringLiteral( ".ovr" ) ).toUtf8().constData(), GA_Update );
    QVERIFY( ovr );
    GDALRasterBandH b = GDALGetRasterBand( ovr, 1 );
    // Level 8 of 4000 pixels has 500 x 500 pixels, so one row is 500 bytes and 500 rows are
    // overwritten with 99, a value the full resolution never has.
    std::vector<unsigned char> row( 500, 99 );
    for ( int y = 0; y < 500; ++y )
      QCOMPARE( GDALRasterIO( b, GF_Write, 0, y, 500, 1, row.data(), 500, 1, GDT_Byte, 0, 0 ), CE_None );
    GDALClose( ovr );
  }
  SkrRasterLayer layer( p, QStringLiteral( "big" ) );
  QVERIFY( layer.hasPyramids() );
  QImage image = render( layer, layer.extent(), 400, 400 );
  // Each output pixel covers 10 raster pixels, which is coarser than level 8, so the overview's 99
  // must appear and not the raster's 10.
  QCOMPARE( image.pixelColor( 200, 200 ), QColor( 99, 99, 99 ) );
  // zoomed in: full resolution
  image = render( layer, SkrRectangle( 100, 100, 200, 200 ), 100, 100 );
  QCOMPARE( image.pixelColor( 50, 50 ), QColor( 10, 10, 10 ) );
}

// Each row is drawn in two ways by drawnStraightIntoImage(). The rows vary pixel type, image
// format, no data and transparency, and the last two move or zoom the view.
void TestSkrRasterLayer::drawnStraightIntoImage_data()
{
  QTest::addColumn<QString>( "setup" );
  QTest::addColumn<int>( "type" );
  QTest::addColumn<bool>( "noData" );
  QTest::addColumn<int>( "format" );
  QTest::addColumn<QRectF>( "view" );

  // a 37 x 23 raster (rows not a multiple of any vector width) with origin (0, 23) and 1 m pixels,
  // drawn into a 37 x 23 image over a background that shows through transparent pixels
  const QRectF whole( 0, 0, 37, 23 );
  const int premultiplied = QImage::Format_ARGB32_Premultiplied;
  QTest::newRow( "gray as is" ) << "gray" << int( GDT_Byte ) << false << premultiplied << whole;
  QTest::newRow( "gray as is, no data" ) << "gray" << int( GDT_Byte ) << true << premultiplied << whole;
  QTest::newRow( "gray as is, opaque image" ) << "gray" << int( GDT_Byte ) << true << int( QImage::Format_RGB32 ) << whole;
  QTest::newRow( "gray half transparent" ) << "gray half" << int( GDT_Byte ) << true << premultiplied << whole;
  QTest::newRow( "gray inverted" ) << "gray inverted" << int( GDT_Byte ) << false << premultiplied << whole;
  QTest::newRow( "stretch and clip" ) << "clip" << int( GDT_Byte ) << true << premultiplied << whole;
  QTest::newRow( "pseudo colour" ) << "pseudo" << int( GDT_Byte ) << true << premultiplied << whole;
  QTest::newRow( "palette" ) << "palette" << int( GDT_Byte ) << false << premultiplied << whole;
  QTest::newRow( "int16 stretched" ) << "stretch" << int( GDT_Int16 ) << true << premultiplied << whole;
  QTest::newRow( "float32 stretched" ) << "stretch" << int( GDT_Float32 ) << true << premultiplied << whole;
  // The view starts at x = -5 and y = -3, so the five left image columns and the three bottom rows
  // lie off the raster.
  QTest::newRow( "partly off the raster" ) << "gray" << int( GDT_Byte ) << true << premultiplied << QRectF( -5, -3, 37, 23 );
  // 12.3333 / 37 is about a third of a unit per pixel, and the view starts halfway through a cell,
  // so cell edges do not fall on a regular three-pixel grid from the left.
  QTest::newRow( "zoomed in" ) << "gray" << int( GDT_Byte ) << true << premultiplied << QRectF( 3.5, 2, 12.3333, 7.6666 );
}

// Compares two ways of drawing the same layer, which must agree to within one step per channel.
// Since they could agree and still both be wrong, a few plain pixels are also checked against
// values calculated by hand.
void TestSkrRasterLayer::drawnStraightIntoImage()
{
  QFETCH( QString, setup );
  QFETCH( int, type );
  QFETCH( bool, noData );
  QFETCH( int, format );
  QFETCH( QRectF, view );

  const int w = 37, h = 23;
  const double gt[6] = { 0, 1, 0, h, 0, -1 };
  const QString p = path( QStringLiteral( "direct.tif" ) );
  const bool palette = setup == QLatin1String( "palette" );
  // A byte pixel holds (7x + 13y) % 256; the other types scale that to -1000..1550 and -3..60.75,
  // so both include negative numbers. The palette variant keeps to the indexes 0..3. The band
  // argument is ignored.
  auto value = [&]( int, int x, int y ) {
    if ( palette )
      return static_cast<double>( ( x + y ) % 4 );
    const int v = ( x * 7 + y * 13 ) % 256;
    return type == GDT_Byte ? v : type == GDT_Int16 ? v * 10 - 1000.0 : v * 0.25 - 3.0;
  };
  // The no-data value is whatever pixel (0, 0) holds, so at least that pixel is transparent when
  // the flag is set; otherwise the value is passed but not applied.
  QVERIFY( SkrTestUtils::writeRaster( p, w, h, 1, type, value, gt, 32633, value( 1, 0, 0 ), noData ) );
  if ( palette )
  {
    GDALDatasetH ds = GDALOpen( p.toUtf8().constData(), GA_Update );
    GDALColorTableH table = GDALCreateColorTable( GPI_RGB );
    // Entry 1 is half transparent and entry 2 fully transparent, so the background has to show
    // through in palette drawings too.
    const GDALColorEntry entries[4] = { { 255, 0, 0, 255 }, { 0, 255, 0, 128 }, { 0, 0, 255, 0 }, { 10, 20, 30, 255 } };
    for ( int i = 0; i < 4; ++i )
      GDALSetColorEntry( table, i, &entries[i] );
    GDALSetRasterColorTable( GDALGetRasterBand( ds, 1 ), table );
    GDALSetRasterColorInterpretation( GDALGetRasterBand( ds, 1 ), GCI_PaletteIndex );
    GDALDestroyColorTable( table );
    GDALClose( ds );
  }

  SkrRasterLayer layer( p, QStringLiteral( "direct" ) );
  QVERIFY2( layer.isValid(), qPrintable( layer.lastError() ) );
  // For bytes the limits are 21 and 210. The raster holds values on both sides of them, so
  // clamping and clipping really take place.
  const double lo = value( 1, 3, 0 ), hi = value( 1, 30, 0 );
  if ( setup == QLatin1String( "gray half" ) )
    layer.setTransparency( 128 );
  if ( setup == QLatin1String( "gray inverted" ) )
    layer.setInvertHistogram( true );
  if ( setup == QLatin1String( "clip" ) || setup == QLatin1String( "stretch" ) )
  {
    layer.setContrastEnhancementAlgorithm( setup == QLatin1String( "clip" ) ? SkrContrastEnhancement::StretchAndClipToMinimumMaximum
                                           : SkrContrastEnhancement::StretchToMinimumMaximum );
    layer.setMinimumValue( 1u, lo );
    layer.setMaximumValue( 1u, hi );
  }
  if ( setup == QLatin1String( "pseudo" ) )
  {
    layer.setDrawingStyle( SkrRasterLayer::SingleBandPseudoColor );
    layer.setColorShadingAlgorithm( SkrRasterLayer::PseudoColorShader );
    layer.setMinimumValue( 1u, lo );
    layer.setMaximumValue( 1u, hi );
  }

  // the same drawing twice over the same background: once as it goes by default, once with a
  // clip rectangle, which makes the layer hand its pixels to the painter as an image
  auto draw = [&]( bool clipped ) {
    // Repaints the background for each call, so both drawings start from identical pixels. A
    // failed draw returns a null image, which is checked before the pixels are compared.
    QImage image( w, h, static_cast<QImage::Format>( format ) );
    for ( int y = 0; y < h; ++y )
    {
      for ( int x = 0; x < w; ++x )
        image.setPixel( x, y, qPremultiply( qRgba( x * 6, y * 11, 90, format == QImage::Format_RGB32 ? 255 : 60 + x * 5 ) ) );
    }
    QPainter painter( &image );
    // The clip covers the whole image and so hides no pixel; it only changes the way the layer
    // draws.
    if ( clipped )
      painter.setClipRect( image.rect() );
    SkrRenderContext ctx;
    ctx.setPainter( &painter );
    const double upp = view.width() / w;
    // QRectF counts y downwards while the map counts it upwards, so bottom() is the larger map y
    // and is passed as the maximum.
    ctx.setMapToPixel( SkrMapToPixel( upp, view.bottom(), view.top(), view.left() ) );
    ctx.setExtent( SkrRectangle( view.left(), view.top(), view.right(), view.bottom() ) );
    const bool ok = layer.draw( ctx );
    painter.end();
    return ok ? image : QImage();
  };
  const QImage direct = draw( false );
  const QImage painted = draw( true );
  QVERIFY( !direct.isNull() && !painted.isNull() );
  int mismatches = 0;
  for ( int y = 0; y < h; ++y )
  {
    for ( int x = 0; x < w; ++x )
    {
      const QRgb a = direct.pixel( x, y ), b = painted.pixel( x, y );
      // Blending may round differently in the two ways of drawing, so a difference of one per
      // channel is accepted.
      const bool same = std::abs( qRed( a ) - qRed( b ) ) <= 1 && std::abs( qGreen( a ) - qGreen( b ) ) <= 1
                        && std::abs( qBlue( a ) - qBlue( b ) ) <= 1 && std::abs( qAlpha( a ) - qAlpha( b ) ) <= 1;
      // The counter grows only for differing pixels; the first five are printed and the rest are
      // just counted, which keeps the log short.
      if ( !same && mismatches++ < 5 )
        qWarning() << "pixel" << x << y << "direct" << QColor::fromRgba( a ) << "painted" << QColor::fromRgba( b );
    }
  }
  QCOMPARE( mismatches, 0 );

  // and the values themselves, where the drawing is plain
  if ( setup == QLatin1String( "gray" ) && view == QRectF( 0, 0, w, h ) )
  {
    // 5 * 7 + 4 * 13 = 87.
    QCOMPARE( direct.pixel( 5, 4 ), qRgb( 87, 87, 87 ) );
    // the no-data pixel shows the background
    const QRgb under = qPremultiply( qRgba( 0, 0, 90, format == QImage::Format_RGB32 ? 255 : 60 ) );
    // Pixel (0, 0) holds 0: black when no data is off, otherwise the background calculated here by
    // the same formula as in the drawing, with x = y = 0.
    QCOMPARE( direct.pixel( 0, 0 ), noData ? ( format == QImage::Format_RGB32 ? under | 0xff000000u : under ) : qRgb( 0, 0, 0 ) );
  }
  if ( !view.contains( QRectF( 0, 0, w, h ) ) && view.left() < 0 )
  {
    // left of the raster: the background is untouched
    QCOMPARE( direct.pixel( 2, 10 ), qPremultiply( qRgba( 12, 110, 90, 70 ) ) );
  }
}

// The ranges are chosen to fit their types while reaching far into them: 16-bit wide rows end at
// 61435 and 27330, and the unsigned 32-bit values lie above the signed range, so reading them as
// signed would give wrong colours. A period of 4096 = 64 * 64 makes each pixel's value different,
// while shorter periods repeat.
void TestSkrRasterLayer::dataTypes_data()
{
  QTest::addColumn<int>( "type" );
  QTest::addColumn<double>( "first" );
  QTest::addColumn<double>( "step" );
  QTest::addColumn<int>( "period" );
  QTest::addColumn<int>( "zoom" );
  QTest::addColumn<bool>( "rgb" );

  // value of pixel (x, y) of a 64 x 64 raster: first + ((64 y + x) % period) * step; a narrow
  // range of integers is coloured through a table, a wide one value by value
  QTest::newRow( "byte" ) << int( GDT_Byte ) << 0.0 << 1.0 << 256 << 1 << false;
  QTest::newRow( "byte zoomed 3x" ) << int( GDT_Byte ) << 0.0 << 1.0 << 256 << 3 << false;
  QTest::newRow( "byte rgb" ) << int( GDT_Byte ) << 0.0 << 1.0 << 256 << 1 << true;
  QTest::newRow( "uint16 narrow" ) << int( GDT_UInt16 ) << 1000.0 << 1.0 << 1024 << 1 << false;
  QTest::newRow( "uint16 wide" ) << int( GDT_UInt16 ) << 10.0 << 15.0 << 4096 << 1 << false;
  QTest::newRow( "int16 narrow zoomed 3x" ) << int( GDT_Int16 ) << -500.0 << 1.0 << 1000 << 3 << false;
  QTest::newRow( "int16 wide rgb" ) << int( GDT_Int16 ) << -30000.0 << 14.0 << 4096 << 1 << true;
  QTest::newRow( "uint32 narrow" ) << int( GDT_UInt32 ) << 4e9 << 1.0 << 1000 << 1 << false;
  QTest::newRow( "uint32 wide" ) << int( GDT_UInt32 ) << 3e9 << 1e5 << 4096 << 1 << false;
  QTest::newRow( "int32 narrow rgb" ) << int( GDT_Int32 ) << -2e9 << 1.0 << 1000 << 1 << true;
  QTest::newRow( "int32 wide" ) << int( GDT_Int32 ) << -1e9 << 5e5 << 4096 << 1 << false;
  QTest::newRow( "float32" ) << int( GDT_Float32 ) << -1.5 << 0.01 << 4096 << 1 << false;
  QTest::newRow( "float64 rgb" ) << int( GDT_Float64 ) << 1e10 << 12.5 << 4096 << 1 << true;
  QTest::newRow( "float64 zoomed 3x" ) << int( GDT_Float64 ) << 1e10 << 12.5 << 4096 << 3 << false;
  QTest::newRow( "complex int16" ) << int( GDT_CInt16 ) << -100.0 << 3.0 << 4096 << 1 << false;
}

// Computes the expected gray for each output pixel from the stored value and compares the whole
// image. One formula serves all types, so a type that is read, stretched or matched with no data
// differently stands out.
void TestSkrRasterLayer::dataTypes()
{
  QFETCH( int, type );
  QFETCH( double, first );
  QFETCH( double, step );
  QFETCH( int, period );
  QFETCH( int, zoom );
  QFETCH( bool, rgb );

  const int size = 64;
  const bool isFloat = type == GDT_Float32 || type == GDT_Float64;
  // the value as stored; floating-point rasters have a hole (not a number) at (6, 6)
  auto stored = [&]( int x, int y ) {
    if ( isFloat && x == 6 && y == 6 )
      return std::nan( "" );
    const double v = first + ( ( size * y + x ) % period ) * step;
    // A 32-bit raster holds the rounded value, so the expectation has to be rounded likewise
    // before it is compared for equality with the no-data value.
    return type == GDT_Float32 ? static_cast<double>( static_cast<float>( v ) ) : v;
  };
  const double gt[6] = { 0, 1, 0, size, 0, -1 };
  const QString p = path( QStringLiteral( "typed.tif" ) );
  QVERIFY( SkrTestUtils::writeRaster( p, size, size, rgb ? 3 : 1, type, [&]( int, int x, int y ) { return stored( x, y ); }, gt, 32633 ) );

  SkrRasterLayer layer( p, QStringLiteral( "typed" ) );
  QVERIFY2( layer.isValid(), qPrintable( layer.lastError() ) );
  QCOMPARE( layer.drawingStyle(), rgb ? SkrRasterLayer::MultiBandColor : SkrRasterLayer::SingleBandGray );
  // stretched over the middle 80 % of the values; the no-data value and a transparent value
  // sit among values that differ from them by a single step
  const double lo = first + 0.1 * ( period - 1 ) * step;
  // For bytes the limits are 25.5 and 229.5, so about a tenth of the values at either end is
  // clamped to black or white.
  const double hi = first + 0.9 * ( period - 1 ) * step;
  layer.setContrastEnhancementAlgorithm( SkrContrastEnhancement::StretchToMinimumMaximum );
  for ( unsigned int b = 1; b <= layer.bandCount(); ++b )
  {
    layer.setMinimumValue( b, lo );
    layer.setMaximumValue( b, hi );
  }
  // For bytes this is (64 * 5 + 5) % 256 = 69 and the transparent value is 199. Their neighbours
  // 68, 70, 198 and 200 must still be drawn, which fails if the comparison is too loose.
  const double noData = stored( 5, 5 );
  const double transparent = stored( 7, 7 );
  layer.setNoDataValue( noData );
  if ( rgb )
    layer.rasterTransparency()->initializeTransparentPixelList( transparent, transparent, transparent );
  else
    layer.rasterTransparency()->initializeTransparentPixelList( transparent );

  const QImage image = render( layer, layer.extent(), size * zoom, size * zoom );
  int mismatches = 0;
  for ( int j = 0; j < size * zoom; ++j )
  {
    for ( int i = 0; i < size * zoom; ++i )
    {
      // Integer division finds the source cell: at zoom 3 the output columns 18 to 20 all show
      // raster column 6.
      const double v = stored( i / zoom, j / zoom );
      QColor expected( 0, 0, 0, 0 );
      // Not-a-number is tested explicitly because it compares unequal to everything and would
      // otherwise pass both of the other conditions.
      if ( !std::isnan( v ) && v != noData && v != transparent )
      {
        // For the byte value 100 this is 255 * (100 - 25.5) / 204 = 93.125, so gray 93. Results
        // outside 0..1 are clamped before they are scaled.
        const int g = static_cast<int>( std::lround( 255.0 * std::min( 1.0, std::max( 0.0, ( v - lo ) / ( hi - lo ) ) ) ) );
        expected = QColor( g, g, g );
      }
      if ( image.pixelColor( i, j ) != expected && mismatches++ < 5 )
        qWarning() << "pixel" << i << j << "value" << QString::number( v, 'g', 17 ) << "drawn" << image.pixelColor( i, j ) << "expected" << expected;
    }
  }
  QCOMPARE( mismatches, 0 );
}

// Builds a small netCDF container and checks both views of it: the file as a whole, which is valid
// but has no bands, and one variable opened by its subdataset name, which behaves as a normal
// raster. The checksum at the end shows that none of this changed the file.
void TestSkrRasterLayer::subdatasets()
{
  // a netCDF file of two variables on the same 4 x 3 grid of 10 m cells (x 100..130, y 530..510)
  const QString nc = path( QStringLiteral( "two.nc" ) );
  {
    GDALDatasetH ds = GDALCreateMultiDimensional( GDALGetDriverByName( "netCDF" ), nc.toUtf8().constData(), nullptr, nullptr );
    QVERIFY( ds );
    GDALGroupH root = GDALDatasetGetRootGroup( ds );
    // The order is y, then x, so the arrays below run row by row: entry row * 4 + column.
    GDALDimensionH dims[2] = { GDALGroupCreateDimension( root, "y", nullptr, nullptr, 3, nullptr ),
                               GDALGroupCreateDimension( root, "x", nullptr, nullptr, 4, nullptr )
                             };
    GDALExtendedDataTypeH f64 = GDALExtendedDataTypeCreate( GDT_Float64 );
    GDALExtendedDataTypeH f32 = GDALExtendedDataTypeCreate( GDT_Float32 );
    GDALExtendedDataTypeH text = GDALExtendedDataTypeCreateString( 0 );
    // Creates one array and writes it whole; it returns false if creation, writing or the
    // attribute fails. The 3 x 4 shape is fixed for two-dimensional arrays, while a
    // one-dimensional array takes its length from its dimension, which leaves the second count
    // unused.
    auto writeArray = [&]( const char *name, int count, GDALDimensionH *dimensions, GDALExtendedDataTypeH type, const void *values,
    const char *standardName = nullptr ) {
      GDALMDArrayH a = GDALGroupCreateMDArray( root, name, count, dimensions, type, nullptr );
      const GUInt64 start[2] = { 0, 0 };
      const size_t counts[2] = { count == 2 ? size_t( 3 ) : size_t( GDALDimensionGetSize( dimensions[0] ) ), size_t( 4 ) };
      bool ok = a && GDALMDArrayWrite( a, start, counts, nullptr, nullptr, type, values, nullptr, 0 );
      if ( ok && standardName )
      {
        // a coordinate variable of a projected grid
        GDALAttributeH attribute = GDALMDArrayCreateAttribute( a, "standard_name", 0, nullptr, text, nullptr );
        ok = attribute && GDALAttributeWriteString( attribute, standardName );
        GDALAttributeRelease( attribute );
      }
      GDALMDArrayRelease( a );
      return ok;
    };
    // Descending, so the first row is the northernmost. The coordinates are cell centres, which is
    // why the layer's extent reaches half a cell further on each side: 95..135 and 505..535.
    const double ys[3] = { 530, 520, 510 };
    const double xs[4] = { 100, 110, 120, 130 };
    const float temperature[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    const float pressure[12] = { 900, 901, 902, 903, 904, 905, 906, 907, 908, 909, 910, 911 };
    QVERIFY( writeArray( "y", 1, &dims[0], f64, ys, "projection_y_coordinate" ) );
    QVERIFY( writeArray( "x", 1, &dims[1], f64, xs, "projection_x_coordinate" ) );
    QVERIFY( writeArray( "temperature", 2, dims, f32, temperature ) );
    QVERIFY( writeArray( "pressure", 2, dims, f32, pressure ) );
    GDALExtendedDataTypeRelease( f64 );
    GDALExtendedDataTypeRelease( f32 );
    GDALExtendedDataTypeRelease( text );
    GDALDimensionRelease( dims[0] );
    GDALDimensionRelease( dims[1] );
    GDALGroupRelease( root );
    // The handles are released first, and closing the dataset finishes the file, so the checksum
    // may only be taken after this.
    GDALClose( ds );
  }
  const QByteArray sum = md5( nc );

  // the container lists its subdatasets and draws nothing of its own
  SkrRasterLayer container( nc, QStringLiteral( "container" ) );
  QVERIFY2( container.isValid(), qPrintable( container.lastError() ) );
  const QStringList subs = container.subLayers();
  QCOMPARE( subs.size(), 2 );
  QVERIFY( subs.at( 0 ).contains( QStringLiteral( "temperature" ) ) || subs.at( 1 ).contains( QStringLiteral( "temperature" ) ) );
  QVERIFY( subs.filter( QStringLiteral( "pressure" ) ).size() == 1 );
  QCOMPARE( container.bandCount(), 0u );
  QVERIFY( container.metadata().contains( QStringLiteral( "pressure" ) ) );
  bool ok = false;
  const QImage empty = render( container, SkrRectangle( 95, 505, 135, 535 ), 8, 6, nullptr, &ok );
  // A container without bands counts as drawn successfully and leaves the image untouched.
  QVERIFY( ok );
  QCOMPARE( empty.pixelColor( 4, 3 ).alpha(), 0 );

  // a layer on one subdataset: its grid, values and drawing
  const QString pressureName = subs.filter( QStringLiteral( "pressure" ) ).at( 0 );
  // The name has a prefix and a variable around the file path, so a plain check that the file
  // exists would not be enough to accept it.
  QVERIFY( SkrRasterLayer::isValidRasterFileName( pressureName ) );
  SkrRasterLayer pressure( pressureName, QStringLiteral( "pressure" ) );
  QVERIFY2( pressure.isValid(), qPrintable( pressure.lastError() ) );
  QCOMPARE( pressure.source(), pressureName );
  QCOMPARE( pressure.bandCount(), 1u );
  QCOMPARE( pressure.width(), 4 );
  QCOMPARE( pressure.height(), 3 );
  QCOMPARE( pressure.extent(), SkrRectangle( 95, 505, 135, 535 ) );
  QVERIFY( pressure.subLayers().isEmpty() );
  QMap<QString, QString> results;
  QVERIFY( pressure.identify( SkrPoint( 120, 520 ), results ) );
  // The point lies in column (120 - 95) / 10 = 2 and row (535 - 520) / 10 = 1, which is entry 1 *
  // 4 + 2 = 6, or 906.
  QCOMPARE( results.value( pressure.bandName( 1 ) ), QStringLiteral( "906" ) );
  pressure.setContrastEnhancementAlgorithm( SkrContrastEnhancement::StretchToMinimumMaximum );
  pressure.setMinimumValue( 1u, 900 );
  pressure.setMaximumValue( 1u, 911 );
  const QImage image = render( pressure, pressure.extent(), 4, 3 );
  QCOMPARE( image.pixelColor( 0, 0 ), QColor( 0, 0, 0 ) );
  QCOMPARE( image.pixelColor( 3, 2 ), QColor( 255, 255, 255 ) );

  // no pyramids inside a container; the file is never written
  SkrRasterLayer::RasterPyramidList levels;
  SkrRasterPyramid level;
  level.level = 2;
  level.build = true;
  levels << level;
  // The refusal comes back as a code, and the layer must remain usable after it.
  QCOMPARE( pressure.buildPyramids( levels ), QStringLiteral( "FAILED_NOT_SUPPORTED" ) );
  QVERIFY( pressure.isValid() );

  // a subdataset that is not there
  SkrRasterLayer missing( QStringLiteral( "NETCDF:\"%1\":humidity" ).arg( nc ), QStringLiteral( "missing" ) );
  QVERIFY( !missing.isValid() );
  QVERIFY( !missing.lastError().isEmpty() );
  QCOMPARE( md5( nc ), sum );
}

// Damages one tile of a compressed raster and checks that failures stay limited to requests
// touching that tile. It also checks that reading, drawing, statistics and histograms leave no
// extra files in the directory and do not change the raster.
void TestSkrRasterLayer::damagedData()
{
  // 512 x 512 bytes in 256 x 256 deflated tiles; the second tile's data is then overwritten
  const QString src = path( QStringLiteral( "src.tif" ) );
  const double gt[6] = { 0, 1, 0, 512, 0, -1 };
  QVERIFY( SkrTestUtils::writeRaster( src, 512, 512, 1, GDT_Byte, []( int, int x, int y ) { return ( x * 7 + y * 3 ) % 251; }, gt, 32633 ) );
  const QString damaged = path( QStringLiteral( "damaged.tif" ) );
  qint64 offset = 0, length = 0;
  {
    GDALDatasetH s = GDALOpen( src.toUtf8().constData(), GA_ReadOnly );
    char **options = CSLSetNameValue( nullptr, "COMPRESS", "DEFLATE" );
    options = CSLSetNameValue( options, "TILED", "YES" );
    GDALDatasetH d = GDALCreateCopy( GDALGetDriverByName( "GTiff" ), damaged.toUtf8().constData(), s, FALSE, options, nullptr, nullptr );
    CSLDestroy( options );
    GDALClose( s );
    GDALClose( d );
    // Opened again after closing, so that the tile positions read are those of the finished file.
    d = GDALOpen( damaged.toUtf8().constData(), GA_ReadOnly );
    GDALRasterBandH b = GDALGetRasterBand( d, 1 );
    // The numbers in the item name are the tile's column and row, so this is the upper right tile.
    // A missing item gives an empty array, which converts to 0 and fails the check below.
    offset = QByteArray( GDALGetMetadataItem( b, "BLOCK_OFFSET_1_0", "TIFF" ) ).toLongLong();
    length = QByteArray( GDALGetMetadataItem( b, "BLOCK_SIZE_1_0", "TIFF" ) ).toLongLong();
    GDALClose( d );
  }
  QVERIFY( offset > 0 && length > 16 );
  // Removed before the directory is listed, so the listing holds just the damaged raster.
  QFile::remove( src );
  {
    QFile f( damaged );
    QVERIFY( f.open( QIODevice::ReadWrite ) );
    QVERIFY( f.seek( offset ) );
    // Writes exactly as many bytes as the tile had. The size and layout of the file stay the same,
    // and only the decompression of this tile fails.
    f.write( QByteArray( static_cast<int>( length ), '\x5a' ) );
  }
  // The checksum and listing are taken after the damage was done; they describe the state that the
  // layers must preserve.
  const QByteArray sum = md5( damaged );
  const QStringList before = QDir( mDir->path() ).entryList( QDir::Files );

  {
    SkrRasterLayer layer( damaged, QStringLiteral( "damaged" ) );
    QVERIFY2( layer.isValid(), qPrintable( layer.lastError() ) );
    // the whole raster cannot be drawn: a clear error, no crash
    bool ok = true;
    render( layer, layer.extent(), 512, 512, nullptr, &ok );
    QVERIFY( !ok );
    QVERIFY( !layer.lastError().isEmpty() );
    // the sound tile still draws and reads
    const QImage image = render( layer, SkrRectangle( 0, 256, 256, 512 ), 256, 256, nullptr, &ok );
    QVERIFY( ok );
    // Pixel (10, 20) holds (70 + 60) % 251 = 130. The view is the upper left tile at one output
    // pixel per raster pixel.
    QCOMPARE( image.pixelColor( 10, 20 ), QColor( ( 10 * 7 + 20 * 3 ) % 251, ( 10 * 7 + 20 * 3 ) % 251, ( 10 * 7 + 20 * 3 ) % 251 ) );
    QMap<QString, QString> results;
    // The raster's top is at 512, so the centre of row 20 has y = 511.5 - 20.
    QVERIFY( layer.identify( SkrPoint( 10.5, 511.5 - 20 ), results ) );
    QCOMPARE( results.value( layer.bandName( 1 ) ), QString::number( ( 10 * 7 + 20 * 3 ) % 251 ) );
    // Column 300 lies in the damaged tile: identify() reports failure instead of an invented
    // value.
    QVERIFY( !layer.identify( SkrPoint( 300.5, 500.5 ), results ) );
    // Statistics need the whole band, so one unreadable tile means that none are reported as
    // gathered.
    QVERIFY( !layer.bandStatistics( 1 ).statsGathered );
    // what reads only the sound part works; the histogram and the metadata do not write anything
    layer.populateHistogram( 1 );
    QVERIFY( !layer.metadata().isEmpty() );
  }
  {
    // statistics and histograms of a sound raster are not stored beside it either
    const QString sound = path( QStringLiteral( "sound.tif" ) );
    QVERIFY( SkrTestUtils::writeRaster( sound, 50, 40, 1, GDT_Int16, []( int, int x, int y ) { return x - y; }, gt, 32633 ) );
    SkrRasterLayer layer( sound, QStringLiteral( "sound" ) );
    QVERIFY( layer.bandStatistics( 1 ).statsGathered );
    layer.populateHistogram( 1, 16 );
    // a small raster is sampled whole
    const QVector<int> histogram = *layer.bandStatistics( 1 ).histogramVector;
    QCOMPARE( histogram.size(), 16 );
    // The 16 bins add up to 2000, so each pixel was counted exactly once.
    QCOMPARE( std::accumulate( histogram.begin(), histogram.end(), 0 ), 50 * 40 );
    layer.setMinimumMaximumUsingDataset();
    render( layer, layer.extent(), 50, 40 );
  }
  QCOMPARE( md5( damaged ), sum );
  // The only new file is the raster this test wrote itself. The listing is sorted by name, so
  // "sound.tif" follows "damaged.tif"; a sidecar file with stored statistics would make the lists
  // differ.
  QCOMPARE( QDir( mDir->path() ).entryList( QDir::Files ), QStringList( before ) << QStringLiteral( "sound.tif" ) );
}

void TestSkrRasterLayer::statistics_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<int>( "band" );
  QTest::addColumn<int>( "count" );
  QTest::addColumn<double>( "minimum" );
  QTest::addColumn<double>( "maximum" );
  QTest::addColumn<double>( "mean" );
  QTest::addColumn<double>( "stdDev" );

  // reference values from GDAL's own statistics (gdal_translate -stats / gdalinfo -stats)
  QTest::newRow( "elev" ) << "elev.tif" << 1 << 4608 << 141.0 << 547.0 << 348.33658854167 << 80.210158192407;
  // The Landsat rows count the full 349 x 352 pixels, so no pixel is left out there; the elevation
  // raster counts only its 4608 pixels with data.
  QTest::newRow( "landsat 1" ) << "L7_ETMs.tif" << 1 << 349 * 352 << 47.0 << 255.0 << 79.147719132587 << 14.694064257216;
  QTest::newRow( "landsat 4" ) << "L7_ETMs.tif" << 4 << 349 * 352 << 9.0 << 255.0 << 59.235412867934 << 23.02118042462;
  QTest::newRow( "landsat 6" ) << "L7_ETMs.tif" << 6 << 349 * 352 << 1.0 << 255.0 << 59.975205131545 << 33.380013093434;
}

// Statistics are gathered on first request and kept: hasStatistics() is false before the call and
// true after it. Extremes and counts must match exactly, while mean and deviation get a small
// tolerance for rounding.
void TestSkrRasterLayer::statistics()
{
  QFETCH( QString, file );
  QFETCH( int, band );
  QFETCH( int, count );
  QFETCH( double, minimum );
  QFETCH( double, maximum );
  QFETCH( double, mean );
  QFETCH( double, stdDev );

  SkrRasterLayer layer( dataCopy( file ), QStringLiteral( "l" ) );
  QVERIFY( layer.isValid() );
  QVERIFY( !layer.hasStatistics( band ) );
  QList<int> progress;
  connect( &layer, &SkrRasterLayer::progressUpdate, this, [&progress]( int v ) { progress << v; } );
  const SkrRasterBandStats before = layer.bandStatistics( layer.bandName( band ) );
  QVERIFY( layer.hasStatistics( band ) );
  QVERIFY( before.statsGathered );
  QCOMPARE( before.elementCount, count );
  QCOMPARE( before.minimumValue, minimum );
  QCOMPARE( before.maximumValue, maximum );
  QVERIFY( std::fabs( before.mean - mean ) < 1e-8 );
  QVERIFY( std::fabs( before.stdDev - stdDev ) < 1e-8 );
  QCOMPARE( before.range, maximum - minimum );

  // the histogram reaches a record taken before it was filled
  QVERIFY( before.histogramVector->isEmpty() );
  // The record holds a pointer to the histogram, not the bins themselves, so the copy taken
  // earlier sees the bins filled in here.
  layer.populateHistogram( band, 256, true, true );
  QCOMPARE( before.histogramVector->size(), 256 );
  qint64 total = 0;
  for ( int c : *before.histogramVector )
    total += c;
  // With the exact histogram, each valid pixel falls into one of the 256 bins, so the total equals
  // the element count and no outlier is dropped at either end.
  QCOMPARE( total, qint64( count ) );
  QVERIFY( before.histogramVector->first() > 0 ); // the minimum falls in the first bin
  QVERIFY( before.histogramVector->last() > 0 );
  QVERIFY( !progress.isEmpty() );

  // estimates lie within the exact range
  double mn = 0, mx = 0;
  layer.computeMinimumMaximumEstimates( band, mn, mx );
  // An estimate may miss the extremes but must not go beyond them, and it must still span a range.
  QVERIFY( mn >= minimum && mx <= maximum && mn < mx );

  // out of range bands give empty records
  QVERIFY( !layer.bandStatistics( 99 ).statsGathered );
  QVERIFY( !layer.bandStatistics( QStringLiteral( "no such band" ) ).statsGathered );
}

// Queries points at pixel centres, using origins and pixel sizes written out here, so the layer's
// conversion from map point to pixel is checked independently of its own extent.
void TestSkrRasterLayer::identify()
{
  SkrRasterLayer elev( dataCopy( QStringLiteral( "elev.tif" ) ), QStringLiteral( "elev" ) );
  QVERIFY( elev.isValid() );
  // pixel (column 47, row 45) holds 290, (0, 0) is no data (checked with gdallocationinfo)
  const double ox = 5.741666666666666, oy = 50.191666666666663, px = 0.008333333333333;
  QMap<QString, QString> results;
  QVERIFY( elev.identify( SkrPoint( ox + 47.5 * px, oy - 45.5 * px ), results ) );
  QCOMPARE( results.value( QStringLiteral( "Band 1" ) ), QStringLiteral( "290" ) );
  QVERIFY( elev.identify( SkrPoint( ox + 0.5 * px, oy - 0.5 * px ), results ) );
  QCOMPARE( results.value( QStringLiteral( "Band 1" ) ), QStringLiteral( "null (no data)" ) );
  // A point outside the raster is a successful query with a text as answer; failure is kept for
  // data that cannot be read.
  QVERIFY( elev.identify( SkrPoint( 0, 0 ), results ) );
  QCOMPARE( results.value( QStringLiteral( "Band 1" ) ), QStringLiteral( "out of extent" ) );
  QVERIFY( elev.identifyAsHtml( SkrPoint( ox + 47.5 * px, oy - 45.5 * px ) ).contains( QStringLiteral( "290" ) ) );

  SkrRasterLayer landsat( dataCopy( QStringLiteral( "L7_ETMs.tif" ) ), QStringLiteral( "l7" ) );
  const double lx = 288776.250000803149305, ly = 9120760.750028736889362, lp = 28.499999999274539;
  QVERIFY( landsat.identify( SkrPoint( lx + 200.5 * lp, ly - 100.5 * lp ), results ) );
  // One value per band, for the pixel in column 200 and row 100, in band order.
  const QStringList expected = QStringLiteral( "94 87 103 66 152 133" ).split( ' ' );
  for ( int b = 1; b <= 6; ++b )
    QCOMPARE( results.value( landsat.bandName( b ) ), expected.at( b - 1 ) );
  QCOMPARE( results.size(), 6 );
}

// Covers overviews already inside a file, overviews written beside it, and overviews written into
// it on request. Only the last kind may change the raster itself.
void TestSkrRasterLayer::pyramidsExternalAndInternal()
{
  {
    // the sample Landsat scene comes with internal overviews
    SkrRasterLayer l7( dataCopy( QStringLiteral( "L7_ETMs.tif" ) ), QStringLiteral( "l7" ) );
    const SkrRasterLayer::RasterPyramidList list = l7.buildPyramidList();
    QCOMPARE( list.size(), 3 ); // 2, 4, 8: 349 / 16 is below 32
    // Sizes round up: 349 / 2 = 174.5 becomes 175, while 352 / 2 is exactly 176.
    QCOMPARE( list.at( 0 ).xDim, 175 );
    QCOMPARE( list.at( 0 ).yDim, 176 );
    QVERIFY( list.at( 0 ).exists && list.at( 2 ).exists );
    QVERIFY( l7.hasPyramids() );
  }

  const QString p = path( QStringLiteral( "plain600.tif" ) );
  QVERIFY( SkrTestUtils::writeRaster( p, 600, 500, 2, GDT_UInt16, []( int b, int x, int y ) { return b * x + y; }, GT4, 32633 ) );
  const QByteArray sum = md5( p );
  {
    SkrRasterLayer layer( p, QStringLiteral( "plain" ) );
    SkrRasterLayer::RasterPyramidList list = layer.buildPyramidList();
    // The shorter side decides: 500 / 8 = 62.5 is still large enough, while 500 / 16 = 31.25 falls
    // below 32.
    QCOMPARE( list.size(), 3 ); // 2, 4, 8
    QCOMPARE( list.at( 1 ).level, 4 );
    QCOMPARE( list.at( 1 ).xDim, 150 );
    QCOMPARE( list.at( 1 ).yDim, 125 );
    QVERIFY( !layer.hasPyramids() );
    // Levels 2 and 8 are selected and 4 is left out, so the check after the build can tell whether
    // exactly the chosen levels were written.
    list[0].build = true;
    list[2].build = true;
    QList<int> progress;
    connect( &layer, &SkrRasterLayer::progressUpdate, this, [&progress]( int v ) { progress << v; } );
    // An empty string means success; failures return a code such as those in pyramidErrors().
    QCOMPARE( layer.buildPyramids( list, QStringLiteral( "Average" ) ), QString() );
    QVERIFY( !progress.isEmpty() );
    QVERIFY( QFile::exists( p + QStringLiteral( ".ovr" ) ) );
    QCOMPARE( md5( p ), sum ); // the source is untouched
    // the layer's data counts as changed from when its overviews were written
    QCOMPARE( layer.dataProvider()->dataTimestamp(), QFileInfo( p + QStringLiteral( ".ovr" ) ).lastModified() );
    // The old list still describes the state before the build, so the existence flags have to be
    // fetched anew.
    list = layer.buildPyramidList();
    QVERIFY( list.at( 0 ).exists );
    QVERIFY( !list.at( 1 ).exists );
    QVERIFY( list.at( 2 ).exists );
    QVERIFY( layer.hasPyramids() );
    // the layer still draws
    const QImage image = render( layer, layer.extent(), 100, 100 );
    QCOMPARE( image.pixelColor( 50, 50 ).alpha(), 255 );
  }

  // internal levels on request: written into the file, no ".ovr"
  const QString q = path( QStringLiteral( "internal.tif" ) );
  QVERIFY( SkrTestUtils::writeRaster( q, 300, 300, 1, GDT_Byte, []( int, int x, int ) { return x % 256; }, GT4, 32633 ) );
  SkrRasterLayer layer( q, QStringLiteral( "internal" ) );
  SkrRasterLayer::RasterPyramidList list = layer.buildPyramidList();
  list[0].build = true;
  // The last argument asks for internal levels. Here the raster is meant to change, so no checksum
  // is compared.
  QCOMPARE( layer.buildPyramids( list, QStringLiteral( "NEAREST" ), true ), QString() );
  QVERIFY( !QFile::exists( q + QStringLiteral( ".ovr" ) ) );
  QVERIFY( layer.buildPyramidList().at( 0 ).exists );
  QVERIFY( layer.isValid() );
}

// Each block provokes one reason for refusing a build and expects its particular code, with
// nothing written and the layer still valid where that is checked.
void TestSkrRasterLayer::pyramidErrors()
{
  // JPEG-compressed: internal levels refused
  const QString src = path( QStringLiteral( "src.tif" ) );
  QVERIFY( SkrTestUtils::writeRaster( src, 256, 256, 1, GDT_Byte, []( int, int x, int y ) { return ( x + y ) % 256; }, GT4, 32633 ) );
  GDALDatasetH s = GDALOpen( src.toUtf8().constData(), GA_ReadOnly );
  char **options = CSLSetNameValue( nullptr, "COMPRESS", "JPEG" );
  const QString jpeg = path( QStringLiteral( "jpeg.tif" ) );
  // Closing the copy straight away writes it out. The source dataset stays open until both copies
  // have been made from it.
  GDALClose( GDALCreateCopy( GDALGetDriverByName( "GTiff" ), jpeg.toUtf8().constData(), s, FALSE, options, nullptr, nullptr ) );
  CSLDestroy( options );
  const QString vrt = path( QStringLiteral( "virtual.vrt" ) );
  GDALClose( GDALCreateCopy( GDALGetDriverByName( "VRT" ), vrt.toUtf8().constData(), s, FALSE, nullptr, nullptr, nullptr ) );
  GDALClose( s );

  {
    SkrRasterLayer layer( jpeg, QStringLiteral( "jpeg" ) );
    QVERIFY( layer.isValid() );
    const QByteArray sum = md5( jpeg );
    SkrRasterLayer::RasterPyramidList list = layer.buildPyramidList();
    list[0].build = true;
    // The checksum that follows makes sure the refusal came before any byte was written, not
    // halfway through.
    QCOMPARE( layer.buildPyramids( list, QStringLiteral( "NEAREST" ), true ), QStringLiteral( "ERROR_JPEG_COMPRESSION" ) );
    QCOMPARE( md5( jpeg ), sum );
    QVERIFY( layer.isValid() );
    // external levels work
    QCOMPARE( layer.buildPyramids( list ), QString() );
  }
  {
    SkrRasterLayer layer( vrt, QStringLiteral( "vrt" ) );
    QVERIFY( layer.isValid() );
    SkrRasterLayer::RasterPyramidList list = layer.buildPyramidList();
    list[0].build = true;
    QCOMPARE( layer.buildPyramids( list, QStringLiteral( "NEAREST" ), true ), QStringLiteral( "ERROR_VIRTUAL" ) );
  }
  {
    // a directory without write permission: nothing written
    QDir sub( mDir->path() );
    QVERIFY( sub.mkdir( QStringLiteral( "ro" ) ) );
    const QString ro = path( QStringLiteral( "ro/ro.tif" ) );
    QVERIFY( QFile::copy( src, ro ) );
    // Reading and entering remain allowed, so the raster can be opened; only creating the ".ovr"
    // file beside it is impossible.
    QVERIFY( QFile::setPermissions( path( QStringLiteral( "ro" ) ), QFile::ReadOwner | QFile::ExeOwner ) );
    SkrRasterLayer layer( ro, QStringLiteral( "ro" ) );
    SkrRasterLayer::RasterPyramidList list = layer.buildPyramidList();
    list[0].build = true;
    QCOMPARE( layer.buildPyramids( list ), QStringLiteral( "ERROR_WRITE_ACCESS" ) );
    QVERIFY( !QFile::exists( ro + QStringLiteral( ".ovr" ) ) );
    QVERIFY( layer.isValid() );
    // cleanup() resets only the top directory, so this one is made writable again here for its
    // file to be deletable.
    QFile::setPermissions( path( QStringLiteral( "ro" ) ), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  }
  {
    // nothing selected: nothing to do
    SkrRasterLayer layer( src, QStringLiteral( "src" ) );
    // A freshly fetched list has no level marked for building. That counts as success, and no
    // overview file may appear.
    QCOMPARE( layer.buildPyramids( layer.buildPyramidList() ), QString() );
    QVERIFY( !QFile::exists( src + QStringLiteral( ".ovr" ) ) );
  }
}

// Feeds the layer things it cannot use and expects an error text and false results. The raster
// without georeferencing is the exception, since it must open and draw.
void TestSkrRasterLayer::badInput()
{
  // not a raster at all
  const QString text = path( QStringLiteral( "junk.tif" ) );
  {
    QFile f( text );
    QVERIFY( f.open( QIODevice::WriteOnly ) );
    f.write( "this is not an image" );
  }
  SkrRasterLayer junk( text, QStringLiteral( "junk" ) );
  QVERIFY( !junk.isValid() );
  QVERIFY( !junk.lastError().isEmpty() );
  // Starts as true, so the check after it passes only if drawing really reported a failure.
  bool ok = true;
  render( junk, SkrRectangle( 0, 0, 1, 1 ), 4, 4, nullptr, &ok );
  QVERIFY( !ok );
  QString err;
  QVERIFY( !SkrRasterLayer::isValidRasterFileName( text, err ) );
  QVERIFY( !err.isEmpty() );
  QVERIFY( !SkrRasterLayer::isValidRasterFileName( path( QStringLiteral( "missing.tif" ) ) ) );

  // a truncated GeoTIFF: opens (the header is whole) but its data cannot be read
  const QString full = dataCopy( QStringLiteral( "L7_ETMs.tif" ) );
  const QString cut = path( QStringLiteral( "cut.tif" ) );
  {
    QFile in( full );
    QVERIFY( in.open( QIODevice::ReadOnly ) );
    QFile out( cut );
    QVERIFY( out.open( QIODevice::WriteOnly ) );
    // Keeps the first 20000 bytes, enough for the header but not for the pixel data.
    out.write( in.read( 20000 ) );
  }
  SkrRasterLayer truncated( cut, QStringLiteral( "cut" ) );
  // Either outcome is accepted. If the layer opens, drawing, identifying and statistics must all
  // fail; if it does not, it must say why.
  if ( truncated.isValid() )
  {
    render( truncated, truncated.extent(), 50, 50, nullptr, &ok );
    QVERIFY( !ok );
    QVERIFY( !truncated.lastError().isEmpty() );
    QMap<QString, QString> results;
    QVERIFY( !truncated.identify( truncated.extent().center(), results ) );
    QVERIFY( !truncated.bandStatistics( 1 ).statsGathered );
  }
  else
  {
    QVERIFY( !truncated.lastError().isEmpty() );
  }

  // no georeferencing: one unit per pixel, the image above the origin's row
  const QString plain = path( QStringLiteral( "plain.tif" ) );
  QVERIFY( SkrTestUtils::writeRaster( plain, 5, 3, 1, GDT_Byte, []( int, int x, int ) { return 50.0 * x; }, nullptr, 0 ) );
  SkrRasterLayer noGeo( plain, QStringLiteral( "plain" ) );
  QVERIFY( noGeo.isValid() );
  // Rows run downwards from y = 0, so three rows reach -3 and the five columns span 0..5.
  QCOMPARE( noGeo.extent(), SkrRectangle( 0, -3, 5, 0 ) );
  // The layer is valid and yet has a message, so a text in lastError() alone does not mean that
  // opening failed.
  QVERIFY( noGeo.lastError().contains( QStringLiteral( "georeferencing" ) ) );
  const QImage image = render( noGeo, noGeo.extent(), 5, 3 );
  // Column 4 holds 50 * 4 = 200; an image drawn mirrored would give 0 here.
  QCOMPARE( image.pixelColor( 4, 2 ), QColor( 200, 200, 200 ) );

  // an empty layer
  SkrRasterLayer empty;
  QVERIFY( !empty.isValid() );
  QCOMPARE( empty.bandCount(), 0u );
  // A layer without bands returns a null pointer here, so callers have to check it before use.
  QVERIFY( !empty.contrastEnhancement( 1 ) );
  QMap<QString, QString> results;
  QVERIFY( !empty.identify( SkrPoint( 0, 0 ), results ) );
}

// Sets many symbology options to distinct values, writes them to project XML and reads them into
// an empty layer, which has to recover the source as well as the style. The original is then used
// to check copying between layers.
void TestSkrRasterLayer::xmlRoundTrip()
{
  const QString p = writeRgb();
  SkrRasterLayer layer( p, QStringLiteral( "rgb" ) );
  layer.setDrawingStyle( SkrRasterLayer::MultiBandSingleBandPseudoColor );
  layer.setColorShadingAlgorithm( SkrRasterLayer::ColorRampShader );
  SkrColorRampShader *ramp = dynamic_cast<SkrColorRampShader *>( layer.rasterShader()->rasterShaderFunction() );
  ramp->setColorRampItemList( QList<SkrColorRampShader::ColorRampItem>()
                              << SkrColorRampShader::ColorRampItem( 1.5, QColor( 1, 2, 3, 4 ), QStringLiteral( "low & <odd>" ) )
                              << SkrColorRampShader::ColorRampItem( 9, QColor( 9, 8, 7 ) ) );
  ramp->setColorRampType( SkrColorRampShader::DISCRETE );
  layer.setGrayBandName( layer.bandName( 2 ) );
  layer.setRedBandName( layer.bandName( 3 ) );
  layer.setTransparentBandName( layer.bandName( 1 ) );
  layer.setInvertHistogram( true );
  layer.setStandardDeviations( 2.5 );
  layer.setContrastEnhancementAlgorithm( SkrContrastEnhancement::StretchAndClipToMinimumMaximum );
  layer.setMinimumValue( 2u, 3.25 );
  layer.setMaximumValue( 2u, 77 );
  layer.setNoDataValue( -5 );
  layer.setUserDefinedRGBMinimumMaximum( true );
  layer.setGrayMinimumMaximumEstimated( false );
  layer.rasterTransparency()->initializeTransparentPixelList( 7 );
  // Single values and triples are kept in separate lists; setting the second must not clear the
  // first, and both are checked after reading.
  layer.rasterTransparency()->initializeTransparentPixelList( 1, 2, 3 );
  layer.setTransparency( 120 );

  QDomDocument doc;
  QDomElement root = doc.createElement( QStringLiteral( "projectlayers" ) );
  doc.appendChild( root );
  QVERIFY( layer.writeXML( root, doc ) );

  SkrRasterLayer back;
  // writeXML() adds a "maplayer" element to the parent it is given, and readXML() expects that
  // element itself.
  QVERIFY( back.readXML( root.firstChildElement( QStringLiteral( "maplayer" ) ) ) );
  QVERIFY( back.isValid() );
  QCOMPARE( back.source(), p );
  QCOMPARE( back.drawingStyle(), SkrRasterLayer::MultiBandSingleBandPseudoColor );
  QCOMPARE( back.colorShadingAlgorithm(), SkrRasterLayer::ColorRampShader );
  SkrColorRampShader *backRamp = dynamic_cast<SkrColorRampShader *>( back.rasterShader()->rasterShaderFunction() );
  QVERIFY( backRamp );
  QCOMPARE( backRamp->colorRampType(), SkrColorRampShader::DISCRETE );
  QCOMPARE( backRamp->colorRampItemList().size(), 2 );
  QCOMPARE( backRamp->colorRampItemList().at( 0 ).label, QStringLiteral( "low & <odd>" ) );
  QCOMPARE( backRamp->colorRampItemList().at( 0 ).color, QColor( 1, 2, 3, 4 ) );
  QCOMPARE( backRamp->colorRampItemList().at( 0 ).value, 1.5 );
  QCOMPARE( back.grayBandName(), layer.bandName( 2 ) );
  QCOMPARE( back.redBandName(), layer.bandName( 3 ) );
  QCOMPARE( back.transparentBandName(), layer.bandName( 1 ) );
  QVERIFY( back.invertHistogram() );
  QCOMPARE( back.standardDeviations(), 2.5 );
  QCOMPARE( back.contrastEnhancementAlgorithm(), SkrContrastEnhancement::StretchAndClipToMinimumMaximum );
  QCOMPARE( back.contrastEnhancement( 2 )->contrastEnhancementAlgorithm(), SkrContrastEnhancement::StretchAndClipToMinimumMaximum );
  QCOMPARE( back.minimumValue( 2u ), 3.25 );
  // Written by band number and read by name, which must lead to the same band.
  QCOMPARE( back.maximumValue( layer.bandName( 2 ) ), 77.0 );
  QCOMPARE( back.noDataValue(), -5.0 );
  QVERIFY( back.hasUserDefinedRGBMinimumMaximum() );
  QVERIFY( !back.isGrayMinimumMaximumEstimated() );
  QCOMPARE( back.rasterTransparency()->transparentSingleValuePixelList().size(), 1 );
  QCOMPARE( back.rasterTransparency()->transparentThreeValuePixelList().at( 0 ).green, 2.0 );
  QCOMPARE( back.getTransparency(), 120u );

  // symbology copies between compatible layers only
  SkrRasterLayer other( writeRgb(), QStringLiteral( "other" ) );
  QVERIFY( other.copySymbologySettings( layer ) );
  QCOMPARE( other.drawingStyle(), SkrRasterLayer::MultiBandSingleBandPseudoColor );
  SkrRasterLayer gray( writeGray(), QStringLiteral( "gray" ) );
  // A three-band style refers to bands that a one-band raster does not have, so the copy is
  // refused as a whole and the gray layer keeps its drawing style.
  QVERIFY( !gray.hasCompatibleSymbology( layer ) );
  QVERIFY( !gray.copySymbologySettings( layer ) );
  QCOMPARE( gray.drawingStyle(), SkrRasterLayer::SingleBandGray );
}

// Saves two styles for the same raster that differ in inversion, so it can be told which of them a
// layer has loaded.
void TestSkrRasterLayer::styleFile()
{
  const QString p = writeGray();
  {
    SkrRasterLayer layer( p, QStringLiteral( "gray" ) );
    layer.setDrawingStyle( SkrRasterLayer::SingleBandPseudoColor );
    layer.setColorShadingAlgorithm( SkrRasterLayer::FreakOutShader );
    layer.setInvertHistogram( true );
    bool ok = false;
    layer.saveDefaultStyle( ok );
    QVERIFY( ok );
    // The default style takes the raster's base name and sits beside it, where a new layer on the
    // same file finds it.
    QVERIFY( QFile::exists( path( QStringLiteral( "gray.sml" ) ) ) );
    const QString named = path( QStringLiteral( "named.sml" ) );
    // Changed between the two saves: the default style is inverted and the named one is not.
    layer.setInvertHistogram( false );
    layer.saveNamedStyle( named, ok );
    QVERIFY( ok );
  }
  // a new layer takes the default style
  SkrRasterLayer layer( p, QStringLiteral( "gray" ) );
  QCOMPARE( layer.drawingStyle(), SkrRasterLayer::SingleBandPseudoColor );
  QCOMPARE( layer.colorShadingAlgorithm(), SkrRasterLayer::FreakOutShader );
  QVERIFY( layer.invertHistogram() );
  bool ok = false;
  layer.loadNamedStyle( path( QStringLiteral( "named.sml" ) ), ok );
  QVERIFY( ok );
  QVERIFY( !layer.invertHistogram() );
  // without the default style
  SkrRasterLayer plain( p, QStringLiteral( "gray" ), false );
  // The third argument turns off loading of the default style, so the layer comes up in plain gray
  // although "gray.sml" exists.
  QCOMPARE( plain.drawingStyle(), SkrRasterLayer::SingleBandGray );
}

void TestSkrRasterLayer::fileHelpers()
{
  QString filters;
  SkrRasterLayer::buildSupportedRasterFileFilter( filters );
  QVERIFY( filters.contains( QStringLiteral( "*.tif" ) ) );
  QVERIFY( filters.contains( QStringLiteral( "GeoTIFF" ) ) );
  QVERIFY( SkrRasterLayer::isValidRasterFileName( writeGray() ) );
  QVERIFY( SkrRasterLayer::lastModified( writeGray() ).isValid() );

  SkrRasterLayer layer( writePaletted(), QStringLiteral( "p" ) );
  QList<SkrColorRampShader::ColorRampItem> table;
  QVERIFY( layer.readColorTable( 1, &table ) );
  QCOMPARE( table.size(), 256 ); // GeoTIFF stores whole byte tables
  // Entry 3 is the last of the four colours set by writePaletted(); a stored pixel value is the
  // position in this table.
  QCOMPARE( table.at( 3 ).color, QColor( 10, 20, 30 ) );
  // The raster has one band, so asking for the table of a second must fail.
  QVERIFY( !layer.readColorTable( 2, &table ) );
  QVERIFY( !layer.paletteAsPixmap( 1 ).isNull() );
  QVERIFY( !layer.legendAsPixmap().isNull() );
  QCOMPARE( layer.legendSymbologyItems().size(), 256 );
  QCOMPARE( layer.legendSymbologyItems().at( 1 ).second, QColor( 0, 255, 0 ) );
  // Twice as wide as high, while the raster is square: the picture becomes 20 x 20 in the middle
  // with 10 pixels of margin on each side. At x = 20 that is (20 - 10) / 5 = column 2, the blue
  // one.
  QPixmap thumb( 40, 20 );
  layer.thumbnailAsPixmap( &thumb );
  const QImage t = thumb.toImage();
  QCOMPARE( t.pixelColor( 20, 10 ).rgb(), QColor( 0, 0, 255 ).rgb() ); // column 2 of 4 at the centre
  QCOMPARE( t.pixelColor( 2, 10 ).rgb(), QColor( Qt::white ).rgb() ); // left margin: the thumbnail keeps proportions
}

// Follows the ownership of providers through adoption, refusal and an invalid replacement. An
// adopted provider belongs to the layer, so the test never deletes one; it watches them through
// guarded pointers, which turn null when the object is destroyed.
void TestSkrRasterLayer::adoptedProvider()
{
  // A file layer takes over a provider object: the old provider goes, the new one draws.
  SkrRasterLayer layer( writeGray(), QStringLiteral( "gray" ) );
  QVERIFY( layer.isValid() && layer.bandCount() == 1 );
  QPointer<SkrRasterDataProvider> gdal = layer.dataProvider();
  auto *green = new SolidImageProvider( Qt::green, true );
  QPointer<SkrRasterDataProvider> greenGuard = green;
  QVERIFY( layer.adoptDataProvider( green, QStringLiteral( "solid" ) ) );
  QVERIFY( !gdal );
  QVERIFY( layer.isValid() );
  QCOMPARE( layer.dataProvider(), green );
  QCOMPARE( layer.providerType(), QStringLiteral( "solid" ) );
  // The replacement is an image service, so bands, extent and reference system of the former file
  // must all be gone from the layer.
  QCOMPARE( layer.bandCount(), 0u );
  QCOMPARE( layer.extent(), SkrRectangle( 0, 0, 10, 10 ) );
  QCOMPARE( layer.crs().authid(), QStringLiteral( "EPSG:4326" ) );
  bool ok = false;
  QImage image = render( layer, SkrRectangle( 0, 0, 20, 20 ), 40, 40, nullptr, &ok );
  QVERIFY( ok );
  // One render asks the provider exactly once. At half a unit per pixel, pixel (5, 30) lies at
  // about (2.75, 4.75), inside the 10 x 10 extent, and (30, 5) has x = 15.25, outside it.
  QCOMPARE( green->draws, 1 );
  QCOMPARE( image.pixelColor( 5, 30 ), QColor( Qt::green ) );  // inside the provider's extent
  QCOMPARE( image.pixelColor( 30, 5 ).alpha(), 0 );             // outside it

  // Refused: nothing, or the layer's own provider; the layer is unchanged.
  QVERIFY( !layer.adoptDataProvider( nullptr, QStringLiteral( "none" ) ) );
  // Adoption deletes the former provider, so accepting the layer's own one would leave it with a
  // destroyed object.
  QVERIFY( !layer.adoptDataProvider( green, QStringLiteral( "solid" ) ) );
  QVERIFY( layer.isValid() && greenGuard );

  // Project XML naming the same provider and source keeps the adopted provider.
  QDomDocument doc;
  QDomElement layers = doc.createElement( QStringLiteral( "projectlayers" ) );
  doc.appendChild( layers );
  QVERIFY( layer.writeXML( layers, doc ) );
  QVERIFY( layer.readXML( layers.firstChildElement( QStringLiteral( "maplayer" ) ) ) );
  // Comparing the pointer shows that the object itself was kept and not replaced by a new provider
  // for the same source.
  QCOMPARE( layer.dataProvider(), green );

  // A provider that is not valid is taken over all the same; the layer reports its error.
  auto *closed = new SolidImageProvider( Qt::red, false );
  // False here means that the layer is not valid, not that the provider was turned down: the green
  // one is deleted and the closed one belongs to the layer from now on.
  QVERIFY( !layer.adoptDataProvider( closed, QStringLiteral( "solid" ) ) );
  QVERIFY( !greenGuard );
  QCOMPARE( layer.dataProvider(), closed );
  QVERIFY( !layer.isValid() );
  QCOMPARE( layer.lastErrorTitle(), QStringLiteral( "Closed" ) );
  QCOMPARE( layer.lastError(), QStringLiteral( "The service is closed." ) );
  render( layer, SkrRectangle( 0, 0, 10, 10 ), 10, 10, nullptr, &ok );
  QVERIFY( !ok );
  // An invalid provider must not be asked for an image at all, rather than being asked and its
  // picture dropped.
  QCOMPARE( closed->draws, 0 );
}

// Both classes with Q_OBJECT are declared in this .cpp, so the moc output has to be included after
// them; without it their meta-object code would be missing at link time.
SKERRY_TEST_MAIN( TestSkrRasterLayer )
#include "testskrrasterlayer.moc"
