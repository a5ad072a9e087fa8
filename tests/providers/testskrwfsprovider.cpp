/*
 * Drives layers through the WFS provider and judges them by what they return and by the requests
 * the server logged. uri() builds a source string, layer() opens it, names() reads it to the end,
 * and getFeatures() picks the GetFeature requests out of the log. One server runs from
 * initTestCase() to cleanupTestCase() and its log carries over between tests, so a test that
 * inspects requests first calls clearRequests(), and where it does so decides which requests
 * count.
 */
#include "skrdatasourceuri.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrproviderregistry.h"
#include "skrtestmapserver.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QtTest/QtTest>

#include <memory>

// The WFS provider against a MapServer of the test's own: feature types, reference
// systems, filters handed to the server, paging, and read-only layers.
class TestSkrWfsProvider : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs initTestCase() first and cleanupTestCase() last, and calls a test once per row
    // of the slot with the same name plus _data.
    void initTestCase();
    void cleanupTestCase();
    void readsFeatureType();
    void rectangleGoesToTheServer();
    void pagesThroughTheType();
    void subsetString();
    void restrictedToAnExtent();
    void featuresReadOnce_data();
    void featuresReadOnce();
    void unusableSources_data();
    void unusableSources();

  private:
    QString uri( const QString &typeName, const QString &extra = QString() ) const;
    // The caller owns the layer. It is returned even when opening failed, so isValid() has to be
    // checked before reading.
    std::unique_ptr<SkrVectorLayer> layer( const QString &source ) const;
    QStringList getFeatures() const;
    static QStringList names( SkrVectorLayer *layer, const SkrRectangle &rect = SkrRectangle() );

    SkrTestMapServer mServer;
};

void TestSkrWfsProvider::initTestCase()
{
  QString error;
  // A failure here makes Qt Test skip all the test functions, so none of them checks again that
  // the server runs.
  QVERIFY2( mServer.start( QStringLiteral( "mapserver/skerrytest.map" ), &error ), qPrintable( QStringLiteral( "The test's map server did not start: " ) + error ) );
  QVERIFY( SkrProviderRegistry::instance()->providerList().contains( QStringLiteral( "WFS" ) ) );
}

void TestSkrWfsProvider::cleanupTestCase()
{
  mServer.stop();
}

QString TestSkrWfsProvider::uri( const QString &typeName, const QString &extra ) const
{
  SkrDataSourceURI u;
  u.setParam( QStringLiteral( "url" ), mServer.url() );
  u.setParam( QStringLiteral( "typename" ), typeName );
  u.setParam( QStringLiteral( "srsname" ), QStringLiteral( "EPSG:4326" ) );
  // The extra text is appended as it stands, so it must already be in key='value' form, such as
  // pagesize='50', with spaces between pairs.
  return u.uri() + ( extra.isEmpty() ? QString() : ' ' + extra );
}

std::unique_ptr<SkrVectorLayer> TestSkrWfsProvider::layer( const QString &source ) const
{
  return std::unique_ptr<SkrVectorLayer>( new SkrVectorLayer( source, QStringLiteral( "wfs" ), QStringLiteral( "WFS" ), false ) );
}

QStringList TestSkrWfsProvider::getFeatures() const
{
  QStringList found;
  for ( const QString &r : mServer.requests() )
  {
    if ( r.contains( QStringLiteral( "REQUEST=GetFeature" ), Qt::CaseInsensitive ) )
      found << r;
  }
  return found;
}

QStringList TestSkrWfsProvider::names( SkrVectorLayer *l, const SkrRectangle &rect )
{
  QStringList result;
  const int index = l->fieldNameIndex( QStringLiteral( "name" ) );
  // Only the name attribute is asked for, and its index is also the key into attributeMap() below.
  // A default-constructed rectangle sets no spatial limit: pagesThroughTheType() gets all 177
  // names that way.
  l->select( SkrAttributeList() << index, rect, true, false );
  SkrFeature f;
  while ( l->nextFeature( f ) )
    result << f.attributeMap().value( index ).toString();
  // Sorted, so that two reads can be compared as lists whatever order the features arrive in.
  result.sort();
  return result;
}

void TestSkrWfsProvider::readsFeatureType()
{
  // Cleared before the layer is opened, because the requests made by opening are themselves under
  // test here.
  mServer.clearRequests();
  const auto l = layer( uri( QStringLiteral( "ms:countries" ) ) );
  QVERIFY2( l->isValid(), qPrintable( l->dataProvider() ? l->dataProvider()->errors().join( ';' ) : QString() ) );
  QCOMPARE( l->providerType(), QStringLiteral( "WFS" ) );
  QCOMPARE( l->geometryType(), Skerry::Polygon );
  QCOMPARE( l->crs().authid(), QStringLiteral( "EPSG:4326" ) );
  QCOMPARE( l->featureCount(), 177L );
  for ( const char *field : { "name", "continent", "pop_est", "iso_a3" } )
    QVERIFY2( l->fieldNameIndex( QString::fromLatin1( field ) ) >= 0, field );
  // x is the longitude, y the latitude, whatever order the service writes them in
  const SkrRectangle e = l->extent();
  // opening, counting and the extent download no features: the count is the server's, the
  // extent the capabilities'
  for ( const QString &r : getFeatures() )
    QVERIFY2( r.contains( QStringLiteral( "RESULTTYPE=hits" ), Qt::CaseInsensitive ), qPrintable( r ) );
  // The bounds also catch swapped axes: with latitude in x, xMinimum could not fall below -90, and
  // yMaximum would be near 180 and fail the limit of 90.
  QVERIFY2( e.xMinimum() < -170 && e.xMaximum() > 170 && e.yMinimum() < -80 && e.yMaximum() > 80 && e.yMaximum() < 90, qPrintable( e.toString() ) );
  // the service is read, never written
  QCOMPARE( l->dataProvider()->capabilities() & SkrVectorDataProvider::EditingCapabilities, 0 );
  // the layer's source is the WFS source
  QCOMPARE( SkrDataSourceURI( l->source() ).param( QStringLiteral( "typename" ) ), QStringLiteral( "ms:countries" ) );
}

void TestSkrWfsProvider::rectangleGoesToTheServer()
{
  const auto l = layer( uri( QStringLiteral( "ms:countries" ) ) );
  QVERIFY( l->isValid() );
  // Cleared only after opening, since a request made to open the layer need not carry the
  // rectangle and would fail the loop below.
  mServer.clearRequests();
  // around Luxembourg: its neighbours, and nothing of the other continents
  const QStringList found = names( l.get(), SkrRectangle( 5.8, 49.5, 6.4, 50.1 ) );
  QVERIFY2( found.contains( QStringLiteral( "Luxembourg" ) ) && found.size() < 8, qPrintable( found.join( ',' ) + getFeatures().join( QStringLiteral( "\n" ) ) ) );
  const QStringList requests = getFeatures();
  // Without this check the loop would pass on an empty list, having proved nothing.
  QVERIFY( !requests.isEmpty() );
  for ( const QString &r : requests )
    QVERIFY2( r.contains( QStringLiteral( "BBOX" ) ), qPrintable( r ) );
}

void TestSkrWfsProvider::pagesThroughTheType()
{
  const auto l = layer( uri( QStringLiteral( "ms:countries" ), QStringLiteral( "pagesize='50'" ) ) );
  QVERIFY( l->isValid() );
  mServer.clearRequests();
  // With pages of 50, the 177 features arrive as 50 + 50 + 50 + 27. A further request after the
  // last page is tolerated, hence the lower bound below rather than an exact number.
  QCOMPARE( names( l.get() ).size(), 177 );
  const QStringList requests = getFeatures();
  // four pages of at most 50
  QVERIFY2( requests.size() >= 4, qPrintable( requests.join( '\n' ) ) );
  // WFS 2.0.0 names the page limit COUNT, earlier versions MAXFEATURES; either is accepted because
  // this source does not fix a version.
  for ( const QString &r : requests )
    QVERIFY2( r.contains( QStringLiteral( "COUNT=50" ) ) || r.contains( QStringLiteral( "MAXFEATURES=50" ) ), qPrintable( r ) );
}

void TestSkrWfsProvider::subsetString()
{
  const auto l = layer( uri( QStringLiteral( "ms:countries" ) ) );
  QVERIFY( l->isValid() );
  QVERIFY( l->setSubsetString( QStringLiteral( "continent = 'Oceania' AND pop_est > 1000000" ) ) );
  const QStringList found = names( l.get() );
  QVERIFY2( found.contains( QStringLiteral( "Australia" ) ) && found.contains( QStringLiteral( "New Zealand" ) ) && !found.contains( QStringLiteral( "France" ) ),
            qPrintable( found.join( ',' ) ) );
  // the filter travels with the source
  const auto reopened = layer( l->source() );
  QVERIFY( reopened->isValid() );
  QCOMPARE( names( reopened.get() ), found );
  // An incomplete expression has to be refused and leave the earlier filter in force, which the
  // unchanged names then show.
  QVERIFY( !l->setSubsetString( QStringLiteral( "continent = " ) ) );
  QCOMPARE( names( l.get() ), found );
}

void TestSkrWfsProvider::restrictedToAnExtent()
{
  // The same box as in rectangleGoesToTheServer(), but set in the source, so it limits even a read
  // that passes no rectangle.
  const auto l = layer( uri( QStringLiteral( "ms:countries" ), QStringLiteral( "bbox='5.8,49.5,6.4,50.1'" ) ) );
  QVERIFY( l->isValid() );
  const QStringList all = names( l.get() );
  QVERIFY2( all.contains( QStringLiteral( "Luxembourg" ) ) && all.size() < 8, qPrintable( all.join( ',' ) ) );
  // a view elsewhere shows nothing of it
  QCOMPARE( names( l.get(), SkrRectangle( 100, -40, 150, -10 ) ), QStringList() );
}

void TestSkrWfsProvider::featuresReadOnce_data()
{
  QTest::addColumn<QString>( "version" );
  QTest::addColumn<QString>( "typeName" );
  // Selects the count expected straight after opening: 177 if true, -1 for unknown if false.
  QTest::addColumn<bool>( "serviceCounts" );
  QTest::newRow( "a service that cannot count (1.0.0)" ) << "1.0.0" << "countries" << false;
  QTest::newRow( "a service that counts (1.1.0)" ) << "1.1.0" << "countries" << true;
  QTest::newRow( "a service that counts (2.0.0)" ) << "2.0.0" << "ms:countries" << true;
}

// Opening a layer and reading it fetches each page of its features once: the driver counted
// a type the service cannot count by reading it all, twice, before the layer read it again
// (a streamed answer of 300 MB came three times). The count is the service's, or unknown
// until asked for.
void TestSkrWfsProvider::featuresReadOnce()
{
  QFETCH( QString, version );
  QFETCH( QString, typeName );
  QFETCH( bool, serviceCounts );
  mServer.clearRequests();
  const auto l = layer( uri( typeName, QStringLiteral( "version='%1' pagesize='50'" ).arg( version ) ) );
  QVERIFY2( l->isValid(), qPrintable( l->dataProvider() ? l->dataProvider()->errors().join( ';' ) : QString() ) );
  // Taken before the features are read, so that it shows what opening alone found out.
  const long opened = l->featureCount();
  QCOMPARE( names( l.get() ).size(), 177 );

  QStringList fetches;
  for ( const QString &r : getFeatures() )
  {
    // A hits request returns only a number, so it is not a fetch of features.
    if ( !r.contains( QStringLiteral( "RESULTTYPE=hits" ), Qt::CaseInsensitive ) )
      fetches << r;
  }
  QVERIFY( !fetches.isEmpty() );
  QStringList distinct = fetches;
  distinct.removeDuplicates();
  // Pages differ in their request text, so a shorter list without duplicates means a page was
  // fetched twice: four pages with one repeated give 5 requests but 4 distinct ones.
  QVERIFY2( distinct.size() == fetches.size(), qPrintable( fetches.join( '\n' ) ) );
  QCOMPARE( opened, serviceCounts ? 177L : -1L );

  // asked for, the count is there (read from the features where the service cannot count)
  QCOMPARE( l->updateFeatureCount(), 177L );
}

void TestSkrWfsProvider::unusableSources_data()
{
  QTest::addColumn<QString>( "typeName" );
  // An empty url keeps the address of the test's own server.
  QTest::addColumn<QString>( "url" );
  QTest::newRow( "unknown type" ) << "ms:rivers" << QString();
  // Port 1 on the loopback address, where no service is expected, so the connection itself fails,
  // not the lookup of the type.
  QTest::newRow( "nobody listening" ) << "ms:countries" << "http://127.0.0.1:1/wfs?";
}

void TestSkrWfsProvider::unusableSources()
{
  QFETCH( QString, typeName );
  QFETCH( QString, url );
  SkrDataSourceURI u( uri( typeName ) );
  if ( !url.isEmpty() )
    u.setParam( QStringLiteral( "url" ), url );
  const auto l = layer( u.uri() );
  QVERIFY( !l->isValid() );
  // The provider has to exist even for an invalid layer, as it holds the reasons for the failure.
  QVERIFY( !l->dataProvider()->errors().isEmpty() );
}

// The class has Q_OBJECT in a .cpp file, so its moc output is included here, after the class
// definition it needs.
SKERRY_TEST_MAIN( TestSkrWfsProvider )
#include "testskrwfsprovider.moc"
