// Reading features one after another into the same SkrFeature: geometry storage reused
// from feature to feature, WKB checks, and the OGR provider reading ahead while the
// caller edits the data between two features.

#include "skrtestutils.h"

#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrrectangle.h"
#include "skrvectordataprovider.h"

#include <QLibrary>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gdal.h>
#include <ogr_api.h>

#include <cstring>
#include <limits>
#include <memory>

// Has to match the signature of the plugin's exported function: the symbol is cast to this type
// with no check by the compiler.
typedef SkrDataProvider *ClassFactory( const QString *uri );

// The provider plugin is loaded once for the whole run, while the directory is renewed for each
// test function and data row. Tests that need a provider get it from points() and hold it in a
// local unique_ptr, so it is closed before cleanup() removes its file.
class TestSkrFeatureIteration : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void geometryStorageReused();
    void wkbChecks_data();
    void wkbChecks();
    void editsBetweenFeatures_data();
    void editsBetweenFeatures();
    void fieldsChangeBetweenFeatures();
    void attributesFollowSelection();
    void randomReadsDuringIteration();

  private:
    //! A GeoPackage of \a count points with an integer field "v" (= index) and a text field "name".
    std::unique_ptr<SkrVectorDataProvider> points( int count );

    QLibrary mLibrary;
    // Null until initTestCase() has resolved it; points() calls it without checking.
    ClassFactory *mFactory = nullptr;
    std::unique_ptr<QTemporaryDir> mDir;
};

namespace
{
  // The QByteArray copies the bytes, so the result outlives the geometry freed on return. Text
  // that gives no geometry yields an empty array.
  QByteArray wkbOf( const QString &wkt )
  {
    std::unique_ptr<SkrGeometry> g( SkrGeometry::fromWkt( wkt ) );
    return g ? QByteArray( reinterpret_cast<const char *>( g->asWkb() ), static_cast<int>( g->wkbSize() ) ) : QByteArray();
  }

  // Overwrites four bytes in place, so at + 4 must not pass the end. data() detaches the array
  // first, and other arrays copied from the same source keep their bytes.
  void putUInt32( QByteArray &wkb, int at, quint32 v )
  {
    qToLittleEndian<quint32>( v, reinterpret_cast<uchar *>( wkb.data() ) + at );
  }

  void putDouble( QByteArray &wkb, int at, double v )
  {
    quint64 bits;
    // Copying the bit pattern carries NaN and infinity over unchanged, which a conversion by value
    // to an integer would not.
    std::memcpy( &bits, &v, sizeof( v ) );
    qToLittleEndian<quint64>( bits, reinterpret_cast<uchar *>( wkb.data() ) + at );
  }

  //! \a wkb with every integer and double turned big-endian (a polygon of one ring).
  QByteArray bigEndianPolygon( const QByteArray &wkb )
  {
    QByteArray be = wkb;
    // In WKB a first byte of 0 announces big-endian numbers and 1 little-endian ones.
    be[0] = 0;
    const uchar *in = reinterpret_cast<const uchar *>( wkb.constData() );
    uchar *out = reinterpret_cast<uchar *>( be.data() );
    // The type is at byte 1, the ring count at 5, the ring's point count at 9 and the coordinates
    // from 13. The input has to be little-endian and 2-D.
    qToBigEndian<quint32>( qFromLittleEndian<quint32>( in + 1 ), out + 1 );
    qToBigEndian<quint32>( qFromLittleEndian<quint32>( in + 5 ), out + 5 );
    const quint32 points = qFromLittleEndian<quint32>( in + 9 );
    qToBigEndian<quint32>( points, out + 9 );
    // Two doubles per point: a closed square has 5 points, so 10 doubles fill bytes 13 to 92.
    for ( quint32 i = 0; i < points * 2; ++i )
      qToBigEndian<quint64>( qFromLittleEndian<quint64>( in + 13 + 8 * i ), out + 13 + 8 * i );
    return be;
  }
}

void TestSkrFeatureIteration::initTestCase()
{
  GDALAllRegister();
  // SKERRY_PREFIX_PATH has to hold the install prefix. If the plugin cannot be loaded, the run
  // stops here with the loader's message.
  mLibrary.setFileName( qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/lib/skerry/plugins/libogrprovider.so" ) );
  QVERIFY2( mLibrary.load(), qPrintable( mLibrary.errorString() ) );
  mFactory = reinterpret_cast<ClassFactory *>( mLibrary.resolve( "classFactory" ) );
  QVERIFY( mFactory );
}

void TestSkrFeatureIteration::init()
{
  // A new directory each time lets points() use the same file name without meeting the file of an
  // earlier test.
  mDir.reset( new QTemporaryDir() );
  QVERIFY( mDir->isValid() );
}

void TestSkrFeatureIteration::cleanup()
{
  mDir.reset();
}

// Writes the points to a GeoPackage and opens it through the plugin's factory. Returns null if
// writing or opening fails, so callers check the pointer before use. Ids start at 1, so the point
// of index i has id i + 1.
std::unique_ptr<SkrVectorDataProvider> TestSkrFeatureIteration::points( int count )
{
  const QString path = mDir->path() + QStringLiteral( "/points.gpkg" );
  QStringList wkts;
  QList<QVariantList> values;
  for ( int i = 0; i < count; ++i )
  {
    // x is the index and y runs from 0 to 6 over and over: index 8 becomes POINT(8 1).
    wkts << QStringLiteral( "POINT(%1 %2)" ).arg( i ).arg( i % 7 );
    // Index 3, and so id 4, gets a null "v". Elsewhere "v" is the id less one, which the tests use
    // to tell whether a row is the right one.
    values << ( QVariantList() << ( i == 3 ? QVariant() : QVariant( i ) ) << QStringLiteral( "name %1" ).arg( i ) );
  }
  QString error;
  if ( !SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "points" ), wkbPoint, 4326,
                                   { { QStringLiteral( "v" ), OFTInteger }, { QStringLiteral( "name" ), OFTString } },
                                   wkts, values, &error ) )
  {
    qWarning() << error;
    return nullptr;
  }
  SkrDataProvider *p = mFactory( &path );
  SkrVectorDataProvider *vp = qobject_cast<SkrVectorDataProvider *>( p );
  if ( !vp || !vp->isValid() )
  {
    // p is deleted, not vp, because vp is null when the cast fails while p may still hold an
    // object.
    delete p;
    return nullptr;
  }
  return std::unique_ptr<SkrVectorDataProvider>( vp );
}

void TestSkrFeatureIteration::geometryStorageReused()
{
  const QByteArray a = wkbOf( QStringLiteral( "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))" ) );
  const QByteArray b = wkbOf( QStringLiteral( "POLYGON((100 100, 102 100, 102 102, 100 102, 100 100))" ) );
  // Equal sizes are what allow the second contents to go into the first one's storage, as the
  // pointer comparison below expects.
  QCOMPARE( a.size(), b.size() );

  // the GEOS form made for the first contents must not answer for the second
  SkrGeometry g;
  QVERIFY( g.fromWkbCopy( reinterpret_cast<const unsigned char *>( a.constData() ), size_t( a.size() ) ) );
  QCOMPARE( g.area(), 100.0 );
  // This rectangle lies inside the first square and far from the second, which starts at 100, so
  // the answer has to change once the contents do.
  QVERIFY( g.intersects( SkrRectangle( 1, 1, 2, 2 ) ) );
  const unsigned char *storage = g.asWkb();
  QVERIFY( g.fromWkbCopy( reinterpret_cast<const unsigned char *>( b.constData() ), size_t( b.size() ) ) );
  QCOMPARE( g.asWkb(), storage );
  QCOMPARE( g.area(), 4.0 );
  QVERIFY( !g.intersects( SkrRectangle( 1, 1, 2, 2 ) ) );

  // its own bytes, whole or in part (the copy must be taken before the storage goes)
  QVERIFY( g.fromWkbCopy( g.asWkb(), g.wkbSize() ) );
  QCOMPARE( g.exportToWkt(), SkrGeometry( g ).exportToWkt() );
  QCOMPARE( g.area(), 4.0 );
  std::unique_ptr<SkrGeometry> multi( SkrGeometry::fromWkt( QStringLiteral( "MULTIPOINT((1 2),(3 4))" ) ) );
  // The multi-point's own header takes 1 + 4 + 4 = 9 bytes, and a complete 21-byte point follows.
  // The source therefore lies inside the storage being replaced.
  QVERIFY( multi->fromWkbCopy( multi->asWkb() + 9, 21 ) ); // its first part
  QCOMPARE( multi->asPoint(), SkrPoint( 1, 2 ) );

  // a feature keeps its geometry object; filling leaves the dirty flag alone
  SkrFeature f;
  QVERIFY( f.setGeometryFromWkb( reinterpret_cast<const unsigned char *>( a.constData() ), size_t( a.size() ) ) );
  const SkrGeometry *object = f.geometry();
  QVERIFY( f.setGeometryFromWkb( reinterpret_cast<const unsigned char *>( b.constData() ), size_t( b.size() ) ) );
  // The address must stay the same: the second fill reuses the SkrGeometry object instead of
  // making another.
  QCOMPARE( f.geometry(), object );
  QCOMPARE( f.geometry()->area(), 4.0 );
  QVERIFY( !f.isDirty() );
  // One byte short is refused, and the feature loses its old geometry too. Otherwise the previous
  // feature's shape would pass for that of the next.
  QVERIFY( !f.setGeometryFromWkb( reinterpret_cast<const unsigned char *>( b.constData() ), size_t( b.size() - 1 ) ) );
  QVERIFY( !f.geometry() );
  QVERIFY( !f.setGeometryFromWkb( nullptr, 5 ) );
  QVERIFY( !f.geometry() );
}

void TestSkrFeatureIteration::wkbChecks_data()
{
  QTest::addColumn<QByteArray>( "wkb" );
  QTest::addColumn<QString>( "wkt" ); // expected reading; empty: refused

  const QByteArray square = wkbOf( QStringLiteral( "POLYGON((0 0, 1 0, 1 1, 0 1, 0 0))" ) );
  // The expected text is itself an export, so the rows compare shapes and do not depend on how
  // numbers or spaces are written.
  const QString squareWkt = SkrGeometry::fromWkt( QStringLiteral( "POLYGON((0 0, 1 0, 1 1, 0 1, 0 0))" ) )->exportToWkt();
  QTest::newRow( "stored form" ) << square << squareWkt;
  QTest::newRow( "big-endian" ) << bigEndianPolygon( square ) << squareWkt;

  QTest::newRow( "truncated" ) << square.left( square.size() - 1 ) << QString();
  // Bytes after the end of the geometry are tolerated, while a missing one is not.
  QTest::newRow( "trailing byte" ) << ( square + QByteArray( 1, '\0' ) ) << squareWkt;
  QByteArray nan = square;
  // 13 + 32 + 8 = 53 is the y of the third point, so checking only the first point or only x
  // values would miss it.
  putDouble( nan, 13 + 16 * 2 + 8, std::numeric_limits<double>::quiet_NaN() );
  QTest::newRow( "nan y" ) << nan << QString();
  QByteArray inf = square;
  putDouble( inf, 13, std::numeric_limits<double>::infinity() );
  QTest::newRow( "infinite x" ) << inf << QString();
  QByteArray manyPoints = square;
  // 2147483647 points of 16 bytes need 34359738352 bytes. Calculated in 32 bits the product would
  // wrap to 4294967280, and the count itself is far beyond what the buffer holds.
  putUInt32( manyPoints, 9, 0x7fffffffu );
  QTest::newRow( "point count past the end" ) << manyPoints << QString();
  QByteArray manyRings = square;
  // As a signed 32-bit number this count would read as -1 and could slip past a plain upper limit.
  putUInt32( manyRings, 5, 0xffffffffu );
  QTest::newRow( "ring count past the end" ) << manyRings << QString();
  QByteArray order = square;
  order[0] = 7;
  QTest::newRow( "byte order" ) << order << QString();

  const QByteArray pz = wkbOf( QStringLiteral( "POINT Z(1 2 3)" ) );
  QByteArray zNan = pz;
  // Byte 21 holds z, after the 5-byte header and two doubles, so the third coordinate is checked
  // as well.
  putDouble( zNan, 5 + 16, std::numeric_limits<double>::quiet_NaN() );
  QTest::newRow( "nan z" ) << zNan << QString();

  // a multi-point whose part is a line; whose 2-D parent holds a 2.5-D part (read, z dropped)
  QByteArray multi = wkbOf( QStringLiteral( "MULTIPOINT((1 2))" ) );
  QByteArray wrongChild = multi;
  // The part begins at byte 9 with its byte order, so its type is at 10. Type 2 is a line string,
  // which a multi-point may not contain.
  putUInt32( wrongChild, 10, 2 );
  QTest::newRow( "part of another type" ) << wrongChild << QString();
  QByteArray mixed = multi.left( 9 ) + pz;
  QTest::newRow( "2.5-D part in 2-D multi" ) << mixed << SkrGeometry::fromWkt( QStringLiteral( "MULTIPOINT((1 2))" ) )->exportToWkt();
}

void TestSkrFeatureIteration::wkbChecks()
{
  QFETCH( QByteArray, wkb );
  QFETCH( QString, wkt );
  const unsigned char *data = reinterpret_cast<const unsigned char *>( wkb.constData() );

  SkrGeometry copy;
  // One row serves both outcomes: an empty expected text means the call has to return false and
  // leave a geometry that exports as empty.
  QCOMPARE( copy.fromWkbCopy( data, size_t( wkb.size() ) ), !wkt.isEmpty() );
  QCOMPARE( copy.exportToWkt(), wkt );

  SkrGeometry owned;
  // fromWkb() takes the buffer over, so it gets a new[] copy that this test does not free, not
  // even in the refused rows.
  unsigned char *buffer = new unsigned char[wkb.size()];
  std::memcpy( buffer, data, size_t( wkb.size() ) );
  QCOMPARE( owned.fromWkb( buffer, size_t( wkb.size() ) ), !wkt.isEmpty() );
  QCOMPARE( owned.exportToWkt(), wkt );
  if ( !wkt.isEmpty() )
    QCOMPARE( owned.asWkb()[0], static_cast<unsigned char>( 1 ) ); // stored little-endian

  SkrFeature f;
  QCOMPARE( f.setGeometryFromWkb( data, size_t( wkb.size() ) ), !wkt.isEmpty() );
  // A refused fill leaves no geometry object at all, which is mapped to an empty text to match the
  // expected column.
  QCOMPARE( f.geometry() ? f.geometry()->exportToWkt() : QString(), wkt );
}

void TestSkrFeatureIteration::editsBetweenFeatures_data()
{
  QTest::addColumn<bool>( "deleteIt" );
  QTest::newRow( "change" ) << false;
  QTest::newRow( "delete" ) << true;
}

void TestSkrFeatureIteration::editsBetweenFeatures()
{
  // more features than are read at a time, an edit after a few: nothing read afterwards is stale
  QFETCH( bool, deleteIt );
  std::unique_ptr<SkrVectorDataProvider> p = points( 300 );
  QVERIFY( p );
  p->select( p->attributeIndexes(), SkrRectangle(), true, false );
  SkrFeature f;
  for ( int i = 0; i < 10; ++i )
    QVERIFY( p->nextFeature( f ) );

  // Only 10 features have been handed out, so 150 is still to come but may already have been read
  // ahead with its old contents.
  const SkrFeatureId target = 150;
  if ( deleteIt )
  {
    QVERIFY( p->deleteFeatures( SkrFeatureIds() << target ) );
  }
  else
  {
    SkrChangedAttributesMap changes;
    // No point is written with -1, so finding it proves the edited value was read.
    changes[target].insert( 0, -1 );
    QVERIFY( p->changeAttributeValues( changes ) );
  }

  bool seen = false;
  QSet<SkrFeatureId> ids;
  while ( p->nextFeature( f ) )
  {
    ids << f.id();
    if ( f.id() == target )
    {
      seen = true;
      QCOMPARE( f.attribute( 0 ), QVariant( -1 ) );
    }
    else if ( f.id() != 4 )
    {
      // Id 151 holds 150, and so on. Id 4 is left out because its value is null.
      QCOMPARE( f.attribute( 0 ).toLongLong(), f.id() - 1 );
    }
  }
  QCOMPARE( seen, !deleteIt );
  // Reaching the last point shows that the edit did not cut the reading short.
  QVERIFY( ids.contains( 300 ) );
}

void TestSkrFeatureIteration::fieldsChangeBetweenFeatures()
{
  // the first field goes while reading: later features come with the new layout, not the old
  std::unique_ptr<SkrVectorDataProvider> p = points( 200 );
  QVERIFY( p );
  p->select( SkrAttributeList() << 0 << 1, SkrRectangle(), false, false );
  SkrFeature f;
  for ( int i = 0; i < 5; ++i )
    QVERIFY( p->nextFeature( f ) );
  // With "v" gone, "name" moves from index 1 to 0. A row kept from before would have two keys, or
  // a number at 0.
  QVERIFY( p->deleteAttributes( SkrAttributeIds() << 0 ) );
  QCOMPARE( p->fields().size(), 1 );

  int read = 0;
  while ( p->nextFeature( f ) )
  {
    ++read;
    QCOMPARE( f.attributeMap().keys(), QList<int>() << 0 );
    QCOMPARE( f.attribute( 0 ).toString(), QStringLiteral( "name %1" ).arg( f.id() - 1 ) );
  }
  // Without this the loop above would also pass if reading simply ended at the deletion.
  QVERIFY( read > 0 );

  // and a field added while reading
  p->select( SkrAttributeList() << 0 << 1, SkrRectangle(), true, false );
  QVERIFY( p->nextFeature( f ) );
  // The selection already asked for index 1, which did not exist then. The new field "w" takes
  // that index and is null in the existing rows.
  QVERIFY( p->addAttributes( QList<SkrField>() << SkrField( QStringLiteral( "w" ), QVariant::Int, QStringLiteral( "Integer" ) ) ) );
  read = 0;
  while ( p->nextFeature( f ) )
  {
    ++read;
    QCOMPARE( f.attributeMap().keys(), QList<int>() << 0 << 1 );
    QVERIFY( f.attribute( 1 ).isNull() );
    QVERIFY( f.geometry() );
  }
  // All 200 are expected although one was read before the field was added: reading begins again at
  // the first feature.
  QCOMPARE( read, 200 );
}

void TestSkrFeatureIteration::attributesFollowSelection()
{
  // one SkrFeature across selections of other fields holds exactly the fields of each
  std::unique_ptr<SkrVectorDataProvider> p = points( 100 );
  QVERIFY( p );
  SkrFeature f;
  // Order and repeats in the list make no difference, and index 7, which no field has, is dropped.
  p->select( SkrAttributeList() << 1 << 0 << 1 << 7, SkrRectangle(), true, false );
  QVERIFY( p->nextFeature( f ) );
  QCOMPARE( f.attributeMap().keys(), QList<int>() << 0 << 1 );

  // f still holds key 0 and a geometry from the previous selection; both have to disappear.
  p->select( SkrAttributeList() << 1, SkrRectangle(), false, false );
  QVERIFY( p->nextFeature( f ) );
  QCOMPARE( f.attributeMap().keys(), QList<int>() << 1 );
  QVERIFY( !f.geometry() );

  // x from 2.5 to 5.5 takes in the points of index 3, 4 and 5, whose ids are 4, 5 and 6.
  p->select( SkrAttributeList() << 0, SkrRectangle( 2.5, -1, 5.5, 10 ), true, false );
  QList<SkrFeatureId> ids;
  while ( p->nextFeature( f ) )
  {
    ids << f.id();
    QCOMPARE( f.attributeMap().keys(), QList<int>() << 0 );
    if ( f.id() == 4 )
    {
      // A null in the data keeps its key and the field's type, unlike an attribute that was not
      // selected, which has no key.
      QVERIFY( f.attribute( 0 ).isNull() );
      QCOMPARE( f.attribute( 0 ).type(), QVariant::Int );
    }
  }
  QCOMPARE( ids, QList<SkrFeatureId>() << 4 << 5 << 6 );

  p->select( SkrAttributeList(), SkrRectangle(), false, false );
  QVERIFY( p->nextFeature( f ) );
  QVERIFY( f.attributeMap().isEmpty() );
}

void TestSkrFeatureIteration::randomReadsDuringIteration()
{
  // reading by id between two features neither skips nor repeats any
  std::unique_ptr<SkrVectorDataProvider> p = points( 200 );
  QVERIFY( p );
  p->select( p->attributeIndexes(), SkrRectangle(), true, false );
  QList<SkrFeatureId> ids;
  SkrFeature f;
  SkrFeature other;
  while ( p->nextFeature( f ) )
  {
    ids << f.id();
    // True at 3, 53, 103 and 153 features, so the reads by id fall at different stages of the
    // iteration. Id 180 is still ahead at each of them.
    if ( ids.size() % 50 == 3 )
    {
      // The result goes into a second feature so that f, which the loop keeps filling, is left
      // alone.
      QVERIFY( p->featureAtId( 180, other, true, p->attributeIndexes() ) );
      QCOMPARE( other.attribute( 0 ), QVariant( 179 ) );
    }
  }
  QCOMPARE( ids.size(), 200 );
  // Comparing ids in order catches a skipped and a repeated feature that would cancel out in the
  // count.
  for ( int i = 0; i < ids.size(); ++i )
    QCOMPARE( ids.at( i ), SkrFeatureId( i + 1 ) );
}

SKERRY_TEST_MAIN( TestSkrFeatureIteration )
#include "testskrfeatureiteration.moc"
