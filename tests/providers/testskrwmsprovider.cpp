#include "skrproviderregistry.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrtestmapserver.h"
#include "skrtestutils.h"

#include <QImage>
#include <QRegularExpression>
#include <QtTest/QtTest>

#include <memory>

// The WMS provider against a MapServer of the test's own: capabilities, drawing (plain and
// tiled), identifying, and what it does with sources it cannot use.
class TestSkrWmsProvider : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void sourceTextRoundTrip_data();
    void sourceTextRoundTrip();
    void layerFromService();
    void drawsOneMapPerView();
    void drawsTiles();
    void identify();
    void unusableSources_data();
    void unusableSources();

  private:
    std::unique_ptr<SkrRasterLayer> layer( const QString &path, const QStringList &layers, const QString &format = QStringLiteral( "image/png" ),
                                           const QString &crs = QStringLiteral( "EPSG:4326" ) ) const;
    //! The image the layer's provider draws for \a extent at \a width x \a height.
    static QImage drawn( SkrRasterLayer *layer, const SkrRectangle &extent, int width, int height );
    //! The requests of \a kind ("GetMap"...) the server answered since it last forgot them.
    QStringList requestsOf( const QString &kind ) const;

    SkrTestMapServer mServer;
};

void TestSkrWmsProvider::initTestCase()
{
  QString error;
  QVERIFY2( mServer.start( QStringLiteral( "mapserver/skerrytest.map" ), &error ), qPrintable( QStringLiteral( "The test's map server did not start: " ) + error ) );
  QVERIFY( SkrProviderRegistry::instance()->providerList().contains( QStringLiteral( "wms" ) ) );
}

void TestSkrWmsProvider::cleanupTestCase()
{
  mServer.stop();
}

std::unique_ptr<SkrRasterLayer> TestSkrWmsProvider::layer( const QString &path, const QStringList &layers, const QString &format, const QString &crs ) const
{
  QStringList styles;
  for ( int i = 0; i < layers.size(); ++i )
    styles << QString();
  return std::unique_ptr<SkrRasterLayer>( new SkrRasterLayer( 0, QStringLiteral( "map" ), path, QStringLiteral( "wms" ), layers, styles, format, crs ) );
}

QImage TestSkrWmsProvider::drawn( SkrRasterLayer *layer, const SkrRectangle &extent, int width, int height )
{
  QImage *image = layer->dataProvider()->draw( extent, width, height );
  return image ? *image : QImage();
}

QStringList TestSkrWmsProvider::requestsOf( const QString &kind ) const
{
  QStringList found;
  for ( const QString &r : mServer.requests() )
  {
    if ( r.contains( QStringLiteral( "REQUEST=" ) + kind, Qt::CaseInsensitive ) )
      found << r;
  }
  return found;
}

void TestSkrWmsProvider::sourceTextRoundTrip_data()
{
  QTest::addColumn<QString>( "uri" );
  QTest::addColumn<QStringList>( "layers" );
  QTest::addColumn<QString>( "url" );
  QTest::addColumn<int>( "resolutions" );

  QTest::newRow( "address only" ) << "url=http://h/wms?map=a,b" << QStringList() << "http://h/wms?map=a,b" << 0;
  QTest::newRow( "layers with separators" ) << "crs=EPSG:4326,layers=a%2Cb,layers=50%25,url=http://h/?x=1,2" << QStringList( { "a,b", "50%" } ) << "http://h/?x=1,2" << 0;
  QTest::newRow( "tiled before the address" ) << "format=image/png,layers=l,styles=,tiled=256;256;2;1;4,url=http://h/wms" << QStringList( { "l" } ) << "http://h/wms" << 3;
}

void TestSkrWmsProvider::sourceTextRoundTrip()
{
  QFETCH( QString, uri );
  QFETCH( QStringList, layers );
  QFETCH( QString, url );
  QFETCH( int, resolutions );
  std::unique_ptr<SkrDataProvider> p( SkrProviderRegistry::instance()->provider( QStringLiteral( "wms" ), uri ) );
  QVERIFY( p );
  // the provider writes back what it read; a provider made from that reads the same
  const QString written = p->dataSourceUri();
  QCOMPARE( written, uri );
  std::unique_ptr<SkrDataProvider> again( SkrProviderRegistry::instance()->provider( QStringLiteral( "wms" ), written ) );
  QCOMPARE( again->dataSourceUri(), uri );
  Q_UNUSED( layers )
  Q_UNUSED( url )
  // the resolutions stand where the tile-scale panel reads them: behind "tiled=", before "url="
  if ( resolutions > 0 )
  {
    QVERIFY( uri.indexOf( QStringLiteral( "tiled=" ) ) < uri.indexOf( QStringLiteral( "url=" ) ) );
    QCOMPARE( uri.section( QStringLiteral( "tiled=" ), 1 ).section( ',', 0, 0 ).split( ';' ).size(), 2 + resolutions );
  }
}

void TestSkrWmsProvider::layerFromService()
{
  const auto l = layer( QStringLiteral( "url=" ) + mServer.url(), { QStringLiteral( "countries" ), QStringLiteral( "cities" ) } );
  QVERIFY2( l->isValid(), qPrintable( l->lastError() ) );
  QCOMPARE( l->providerType(), QStringLiteral( "wms" ) );
  QCOMPARE( l->crs().authid(), QStringLiteral( "EPSG:4326" ) );
  // the layers' extent as the capabilities give it
  const SkrRectangle e = l->extent();
  QVERIFY2( qAbs( e.xMinimum() + 180 ) < 1 && qAbs( e.xMaximum() - 180 ) < 1 && e.yMinimum() < -85 && e.yMaximum() > 80, qPrintable( e.toString() ) );
  // the layer's source names all it was given
  const QString source = l->source();
  QVERIFY( source.contains( QStringLiteral( "layers=countries,layers=cities" ) ) );
  QVERIFY( source.contains( QStringLiteral( "format=image/png" ) ) );
  QVERIFY( source.contains( QStringLiteral( "crs=EPSG:4326" ) ) );
  QVERIFY( source.endsWith( QStringLiteral( "url=" ) + mServer.url() ) );
  QVERIFY( l->dataProvider()->capabilities() & SkrRasterDataProvider::Identify );

  // the same layer from its source alone (a project, a dragged layer)
  const auto again = layer( source, QStringList(), QString(), QString() );
  QVERIFY( again->isValid() );
  QCOMPARE( again->source(), source );
}

void TestSkrWmsProvider::drawsOneMapPerView()
{
  const auto l = layer( QStringLiteral( "url=" ) + mServer.url(), { QStringLiteral( "countries" ) } );
  QVERIFY( l->isValid() );
  mServer.clearRequests();
  const QImage image = drawn( l.get(), SkrRectangle( -20, -40, 60, 40 ), 400, 400 );
  QVERIFY2( !image.isNull(), qPrintable( l->dataProvider()->lastError() ) );
  QCOMPARE( image.size(), QSize( 400, 400 ) );
  const QStringList maps = requestsOf( QStringLiteral( "GetMap" ) );
  QCOMPARE( maps.size(), 1 );
  const QString map = maps.first().toUpper();
  QVERIFY2( map.contains( QStringLiteral( "WIDTH=400" ) ) && map.contains( QStringLiteral( "HEIGHT=400" ) ), qPrintable( map ) );
  QVERIFY2( map.contains( QStringLiteral( "LAYERS=COUNTRIES" ) ), qPrintable( map ) );
  // version 1.3.0 and EPSG:4326: the latitude first
  QVERIFY2( QRegularExpression( QStringLiteral( "BBOX=-40(\\.0*)?,-20(\\.0*)?,40(\\.0*)?,60(\\.0*)?(&|$)" ) ).match( map ).hasMatch(), qPrintable( map ) );

  // central Africa is a country (the mapfile's colour), the Atlantic is nothing
  auto pixel = [&image]( double lon, double lat ) { return image.pixelColor( int( ( lon + 20 ) * 5 ), int( ( 40 - lat ) * 5 ) ); };
  const QColor land = pixel( 22, 2 );
  QCOMPARE( land.alpha(), 255 );
  QCOMPARE( qAbs( land.red() - 200 ) < 3 && qAbs( land.green() - 60 ) < 3 && qAbs( land.blue() - 40 ) < 3, true );
  QCOMPARE( pixel( -15, -20 ).alpha(), 0 );

  // JPEG has no transparency: the sea is the map's white
  const auto jpeg = layer( QStringLiteral( "url=" ) + mServer.url(), { QStringLiteral( "countries" ) }, QStringLiteral( "image/jpeg" ) );
  QVERIFY( jpeg->isValid() );
  const QImage opaque = drawn( jpeg.get(), SkrRectangle( -20, -40, 60, 40 ), 400, 400 );
  QVERIFY( !opaque.isNull() );
  const QColor sea = opaque.pixelColor( int( ( -15 + 20 ) * 5 ), int( ( 40 + 20 ) * 5 ) );
  QCOMPARE( sea.alpha(), 255 );
  QVERIFY( sea.red() > 240 && sea.green() > 240 && sea.blue() > 240 );
}

void TestSkrWmsProvider::drawsTiles()
{
  // tiles of 128 pixels at 0.5, 0.25 and 1 degree per pixel
  const QString path = QStringLiteral( "tiled=128;128;0.5;0.25;1,url=" ) + mServer.url();
  const auto l = layer( path, { QStringLiteral( "countries" ) } );
  QVERIFY( l->isValid() );
  QVERIFY( l->source().contains( QStringLiteral( "tiled=128;128;0.25;0.5;1," ) ) );
  mServer.clearRequests();
  // a view at 0.3 degrees per pixel takes the tiles of 0.25
  const QImage image = drawn( l.get(), SkrRectangle( 0, 0, 60, 30 ), 200, 100 );
  QVERIFY2( !image.isNull(), qPrintable( l->dataProvider()->lastError() ) );
  const QStringList maps = requestsOf( QStringLiteral( "GetMap" ) );
  QVERIFY( !maps.isEmpty() );
  for ( const QString &map : maps )
    QVERIFY2( map.toUpper().contains( QStringLiteral( "WIDTH=128" ) ) && map.toUpper().contains( QStringLiteral( "HEIGHT=128" ) ), qPrintable( map ) );
  // 60 x 30 degrees at 0.25 are 240 x 120 pixels: two or three tiles across, one or two down
  QVERIFY2( maps.size() >= 2 && maps.size() <= 6, qPrintable( maps.join( '\n' ) ) );
  // the image still shows the map where it is: Libya at (15, 27), the Gulf of Guinea at (2, 2), the Red Sea at (38, 20)
  auto pixel = [&image]( double lon, double lat ) { return image.pixelColor( int( lon / 0.3 ), int( ( 30 - lat ) / 0.3 ) ); };
  const QColor land = pixel( 15, 27 );
  QCOMPARE( land.alpha(), 255 );
  QVERIFY( land.red() > 150 && land.green() < 110 );
  QCOMPARE( pixel( 2, 2 ).alpha(), 0 );
  QCOMPARE( pixel( 38, 20 ).alpha(), 0 );
}

void TestSkrWmsProvider::identify()
{
  const auto l = layer( QStringLiteral( "url=" ) + mServer.url(), { QStringLiteral( "countries" ) } );
  QVERIFY( l->isValid() );
  // nothing drawn yet: nothing to point at
  QVERIFY( !l->identifyAsHtml( SkrPoint( 10, 10 ) ).contains( QStringLiteral( "Chad" ) ) );
  QVERIFY( !drawn( l.get(), SkrRectangle( 0, 0, 40, 40 ), 400, 400 ).isNull() );
  mServer.clearRequests();
  // Chad lies at about 19 E, 15 N: pixel (190, 250)
  const QString html = l->identifyAsHtml( SkrPoint( 190, 250 ) );
  QVERIFY2( html.contains( QStringLiteral( "Chad" ) ), qPrintable( html ) );
  QVERIFY( html.startsWith( QStringLiteral( "<pre>" ) ) );
  const QStringList infos = requestsOf( QStringLiteral( "GetFeatureInfo" ) );
  QCOMPARE( infos.size(), 1 );
  QVERIFY2( infos.first().contains( QStringLiteral( "QUERY_LAYERS=countries" ) ), qPrintable( infos.first() ) );
  QVERIFY( l->identifyAsText( SkrPoint( 190, 250 ) ).contains( QStringLiteral( "Chad" ) ) );
  // the sea has nothing to say
  QVERIFY( !l->identifyAsText( SkrPoint( 5, 395 ) ).contains( QStringLiteral( "name" ) ) );
}

void TestSkrWmsProvider::unusableSources_data()
{
  QTest::addColumn<QString>( "path" );
  QTest::addColumn<QStringList>( "layers" );
  QTest::addColumn<QString>( "reason" );

  QTest::newRow( "unknown layer" ) << QString() << QStringList( { "rivers" } ) << "rivers";
  QTest::newRow( "no layer" ) << QString() << QStringList() << "no layer";
  QTest::newRow( "not a web address" ) << "url=file:///etc/passwd" << QStringList( { "countries" } ) << "web address";
  QTest::newRow( "nobody listening" ) << "url=http://127.0.0.1:1/wms?" << QStringList( { "countries" } ) << "capabilities";
}

void TestSkrWmsProvider::unusableSources()
{
  QFETCH( QString, path );
  QFETCH( QStringList, layers );
  QFETCH( QString, reason );
  const auto l = layer( path.isEmpty() ? QStringLiteral( "url=" ) + mServer.url() : path, layers );
  QVERIFY( !l->isValid() );
  QVERIFY2( l->lastError().contains( reason, Qt::CaseInsensitive ), qPrintable( l->lastError() ) );
}

SKERRY_TEST_MAIN( TestSkrWmsProvider )
#include "testskrwmsprovider.moc"
