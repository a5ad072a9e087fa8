/*
 * Checks that a map tip shows the display value of the feature under the mouse and goes away when
 * there is nothing to show. init() builds a 400 by 300 canvas at one map unit per pixel with a
 * polygon and a point layer, so distances can be read as map units or pixels. The table-driven
 * test calls the static lookup directly, the reprojection test repeats it for a layer in another
 * CRS, and the last test goes through the tip object and Qt's tooltip. cleanup() resets what the
 * tests share: the tooltip, the layer registry and the radius setting.
 */
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptip.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QSettings>
#include <QToolTip>
#include <QtTest/QtTest>

#include <memory>

class TestSkrMapTip : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    // QtTest calls fetchFeature() once per row of this table, with init() and cleanup() around
    // every row, so a display field or radius set by one row cannot reach the next.
    void fetchFeature_data();
    void fetchFeature();
    void reprojectedLayer();
    void tipShownAndHidden();

  private:
    //! A memory layer of \a geometryType with the fields of \a fields and one feature per WKT, registered.
    SkrVectorLayer *memoryLayer( const QString &uri, const QStringList &wkts, const QList<QVariantList> &values );

    std::unique_ptr<SkrMapCanvas> mCanvas;
    SkrVectorLayer *mPolygons = nullptr;
    SkrVectorLayer *mPoints = nullptr;
};

// values.at( i ) holds the attributes of wkts.at( i ), in the order of the field= entries in uri,
// so values needs at least as many lists as wkts. The layer stays registered until cleanup()
// empties the registry; callers do not delete it.
SkrVectorLayer *TestSkrMapTip::memoryLayer( const QString &uri, const QStringList &wkts, const QList<QVariantList> &values )
{
  SkrVectorLayer *l = new SkrVectorLayer( uri, QStringLiteral( "tips" ), QStringLiteral( "memory" ), false );
  SkrFeatureList features;
  for ( int i = 0; i < wkts.size(); ++i )
  {
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( wkts.at( i ) ) );
    for ( int a = 0; a < values.at( i ).size(); ++a )
      f.addAttribute( a, values.at( i ).at( a ) );
    features << f;
  }
  l->dataProvider()->addFeatures( features );
  // The features went in through the provider, so the layer's extent is brought up to date before
  // the layer is used.
  l->updateExtents();
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << l );
  return l;
}

void TestSkrMapTip::init()
{
  // A radius left in the settings would replace the default that most rows count on.
  QSettings().remove( QStringLiteral( "/Map/identifyRadius" ) );
  mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
  mCanvas->resize( 400, 300 );
  mCanvas->show();
  QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) ); // one map unit per pixel

  // The second polygon has a null name: a feature that can be hit but has no text to show.
  mPolygons = memoryLayer( QStringLiteral( "Polygon?field=id:integer&field=name:string" ),
                           QStringList() << QStringLiteral( "POLYGON((50 50, 150 50, 150 150, 50 150, 50 50))" )
                           << QStringLiteral( "POLYGON((200 50, 280 50, 280 150, 200 150, 200 50))" ),
                           QList<QVariantList>() << ( QVariantList() << 1 << QStringLiteral( "Alpha <1>" ) )
                           << ( QVariantList() << 2 << QVariant( QVariant::String ) ) );
  mPoints = memoryLayer( QStringLiteral( "Point?field=label:string" ),
                         QStringList() << QStringLiteral( "POINT(300 200)" ),
                         QList<QVariantList>() << ( QVariantList() << QStringLiteral( "Bravo" ) ) );
  QList<SkrMapCanvasLayer> set;
  set << SkrMapCanvasLayer( mPoints ) << SkrMapCanvasLayer( mPolygons );
  mCanvas->setLayerSet( set );
  mCanvas->waitWhileRendering();
}

void TestSkrMapTip::cleanup()
{
  QToolTip::hideText();
  // The canvas goes before the layers, because its layer set still refers to them.
  mCanvas.reset();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  QSettings().remove( QStringLiteral( "/Map/identifyRadius" ) );
}

void TestSkrMapTip::fetchFeature_data()
{
  QTest::addColumn<bool>( "points" );
  QTest::addColumn<QString>( "displayField" ); // "-": the layer's own choice
  QTest::addColumn<double>( "radius" );        // percent of the extent's width; 0: the default (0.5)
  QTest::addColumn<double>( "x" );
  QTest::addColumn<double>( "y" );
  QTest::addColumn<QString>( "expected" );

  QTest::newRow( "inside a polygon" ) << false << "-" << 0.0 << 100.0 << 100.0 << "Alpha <1>";
  QTest::newRow( "empty space" ) << false << "-" << 0.0 << 330.0 << 60.0 << "";
  QTest::newRow( "another display field" ) << false << "id" << 0.0 << 100.0 << 100.0 << "1";
  // (240, 100) lies inside the second polygon, so the empty result comes from the null name and
  // not from a missed search.
  QTest::newRow( "null display value" ) << false << "-" << 0.0 << 240.0 << 100.0 << "";
  QTest::newRow( "no display field" ) << false << "" << 0.0 << 100.0 << 100.0 << "";
  QTest::newRow( "display field not in the layer" ) << false << "nosuch" << 0.0 << 100.0 << 100.0 << "";
  // the default radius is 0.5 % of 400 map units: 2
  QTest::newRow( "point within the radius" ) << true << "-" << 0.0 << 301.5 << 201.0 << "Bravo";
  // The row above is off by 1.5 and 1, about 1.8 units and inside the radius of 2; this one is off
  // by 4.
  QTest::newRow( "point beyond the radius" ) << true << "-" << 0.0 << 304.0 << 200.0 << "";
  // 5 % of 400 is 20 units, so a cursor 15 units away still finds the point.
  QTest::newRow( "wider radius from the settings" ) << true << "-" << 5.0 << 315.0 << 200.0 << "Bravo";
  // A radius of 3 % would be 12 units and reach the point 4 units away; the empty result shows
  // that the sign is not simply dropped.
  QTest::newRow( "unusable radius: the default" ) << true << "-" << -3.0 << 304.0 << 200.0 << "";
}

void TestSkrMapTip::fetchFeature()
{
  QFETCH( bool, points );
  QFETCH( QString, displayField );
  QFETCH( double, radius );
  QFETCH( double, x );
  QFETCH( double, y );
  QFETCH( QString, expected );

  SkrVectorLayer *layer = points ? mPoints : mPolygons;
  // The layer has picked its display field itself: name wins although id is the first field.
  QCOMPARE( layer->displayField(), points ? QStringLiteral( "label" ) : QStringLiteral( "name" ) );
  if ( displayField != QLatin1String( "-" ) )
    layer->setDisplayField( displayField );
  // A row value of 0 leaves the key absent; it is not a stored radius of 0.
  if ( radius != 0 )
    QSettings().setValue( QStringLiteral( "/Map/identifyRadius" ), radius );

  QCOMPARE( SkrMapTip::fetchFeature( layer, SkrPoint( x, y ), mCanvas.get() ), expected );
}

void TestSkrMapTip::reprojectedLayer()
{
  // the layer in degrees, the map in metres: the search happens in the layer's coordinates
  SkrVectorLayer *towns = memoryLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string" ),
                                       QStringList() << QStringLiteral( "POINT(10 50)" ),
                                       QList<QVariantList>() << ( QVariantList() << QStringLiteral( "Town" ) ) );
  const SkrCoordinateReferenceSystem mercator( QStringLiteral( "EPSG:3857" ) );
  mCanvas->mapRenderer()->setDestinationCrs( mercator );
  mCanvas->mapRenderer()->setProjectionsEnabled( true );
  SkrCoordinateTransform ct( towns->crs(), mercator );
  const SkrPoint town = ct.transform( SkrPoint( 10, 50 ) );
  // The map is 40000 m wide, so the default radius of 0.5 % is 200 m: the cursor 100 m away hits
  // the town, the one 5000 m away misses it.
  mCanvas->setExtent( SkrRectangle( town.x() - 20000, town.y() - 15000, town.x() + 20000, town.y() + 15000 ) );

  QCOMPARE( SkrMapTip::fetchFeature( towns, SkrPoint( town.x() + 100, town.y() ), mCanvas.get() ), QStringLiteral( "Town" ) );
  QCOMPARE( SkrMapTip::fetchFeature( towns, SkrPoint( town.x() + 5000, town.y() ), mCanvas.get() ), QString() );
}

void TestSkrMapTip::tipShownAndHidden()
{
  SkrMapTip tip;
  SkrPoint onAlpha( 100, 100 );
  // The pixel that belongs to onAlpha: y runs downwards on the canvas, so 300 - 100 = 200.
  QPoint pixel( 100, 200 );
  tip.showMapTip( mPolygons, onAlpha, pixel, mCanvas.get() );
  QCOMPARE( tip.tipText(), QStringLiteral( "Alpha <1>" ) );
  QVERIFY( QToolTip::isVisible() );
  // shown as text, not as markup
  QVERIFY2( QToolTip::text().contains( QStringLiteral( "Alpha &lt;1&gt;" ) ), qPrintable( QToolTip::text() ) );

  // the mouse rests over empty space: the earlier tip goes
  SkrPoint nothing( 330, 60 );
  QPoint pixel2( 330, 240 );
  tip.showMapTip( mPolygons, nothing, pixel2, mCanvas.get() );
  QCOMPARE( tip.tipText(), QString() );
  // Polled, since Qt takes a tooltip down after a short delay, while tipText() is empty at once.
  QTRY_VERIFY( !QToolTip::isVisible() );

  // a tip, then the mouse moves on
  tip.showMapTip( mPolygons, onAlpha, pixel, mCanvas.get() );
  QVERIFY( QToolTip::isVisible() );
  tip.clear( mCanvas.get() );
  QCOMPARE( tip.tipText(), QString() );
  QTRY_VERIFY( !QToolTip::isVisible() );

  // a layer without display field shows nothing
  mPolygons->setDisplayField( QString() );
  // The point still lies in the first polygon; the missing display field alone keeps the tip away.
  tip.showMapTip( mPolygons, onAlpha, pixel, mCanvas.get() );
  QCOMPARE( tip.tipText(), QString() );
  QVERIFY( !QToolTip::isVisible() );
}

SKERRY_TEST_MAIN( TestSkrMapTip )
#include "testskrmaptip.moc"
