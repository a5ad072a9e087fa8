/*
 * Exercises the vector provider registered as "memory" through its public interface: parsing the
 * URI, editing features and fields, filtered reading, statistics, type support and encodings. Each
 * test slot builds its own provider from a URI with make, so no data carries over between tests.
 * Most then fill it with features built from WKT and read them back by id or through select and
 * nextFeature. addFeatures writes the new ids into the list it is given, and later steps use those
 * ids to address the features.
 */
#include "skrcoordinatereferencesystem.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrproviderregistry.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"

#include <QTextCodec>
#include <QtTest/QtTest>

#include <memory>

// Owns the provider for the length of one test; the provider is destroyed when the slot returns,
// also when a failed check returns early.
typedef std::unique_ptr<SkrVectorDataProvider> ProviderPtr;

class TestSkrMemoryProvider : public QObject
{
    Q_OBJECT

  private slots:
    void parseUri_data();
    void parseUri();
    void editRoundTrip();
    void failedEditsChangeNothing();
    void addAndDeleteAttributes();
    void rectangleFilter_data();
    void rectangleFilter();
    void exactIntersection();
    void largeIds();
    void baseStatistics();
    void capabilitiesAndTypes();
    void encodings();

  private:
    // These helpers stand under plain private, not private slots, because QtTest would run slots
    // without arguments as tests and the others are no use to it.
    static ProviderPtr make( const QString &uri );
    static SkrFeature feature( const QString &wkt, const SkrAttributeMap &attributes = SkrAttributeMap() );
    static QList<SkrFeatureId> selectIds( SkrVectorDataProvider *p, const SkrRectangle &rect, bool useIntersect = false );
};

// Takes over the provider the registry hands out. The result is empty when there is no provider or
// it is not a vector provider; a URI with mistakes still gives an object, so callers check
// isValid() separately.
ProviderPtr TestSkrMemoryProvider::make( const QString &uri )
{
  SkrDataProvider *provider = SkrProviderRegistry::instance()->provider( "memory", uri );
  SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider );
  // The cast gives null for a provider of another kind as well as for none at all. The first has
  // to be freed here because nothing else will own it, and deleting null does nothing.
  if ( !vector )
    delete provider;
  return ProviderPtr( vector );
}

// Empty WKT leaves the geometry unset, which is how the tests get features without geometry.
// Attributes are keyed by field index, and fields may be left out.
SkrFeature TestSkrMemoryProvider::feature( const QString &wkt, const SkrAttributeMap &attributes )
{
  SkrFeature f;
  if ( !wkt.isEmpty() )
    f.setGeometry( SkrGeometry::fromWkt( wkt ) );
  f.setAttributeMap( attributes );
  return f;
}

// Returns the ids in the order the provider delivers them, so comparing the list checks the order
// as well as the content. No attributes are requested. A default rectangle means no filter, and
// useIntersect switches from bounding boxes to the real shapes.
QList<SkrFeatureId> TestSkrMemoryProvider::selectIds( SkrVectorDataProvider *p, const SkrRectangle &rect, bool useIntersect )
{
  QList<SkrFeatureId> ids;
  p->select( SkrAttributeList(), rect, true, useIntersect );
  SkrFeature f;
  while ( p->nextFeature( f ) )
    ids << f.id();
  return ids;
}

void TestSkrMemoryProvider::parseUri_data()
{
  QTest::addColumn<QString>( "uri" );
  QTest::addColumn<bool>( "valid" );
  QTest::addColumn<int>( "wkbType" );
  QTest::addColumn<QStringList>( "fieldSpecs" ); // name:variant type name:length:precision
  QTest::addColumn<QString>( "authid" );

  // The CRS is written in lower case but must come back as EPSG:4326. The numbers in brackets
  // become length and precision, so area:double(10,2) is expected as area:double:10:2, and missing
  // ones read as 0.
  QTest::newRow( "full" ) << "Point?crs=epsg:4326&field=name:string(20)&field=pop:integer&field=area:double(10,2)&index=yes"
                          << true << int( Skerry::WKBPoint )
                          << ( QStringList() << "name:QString:20:0" << "pop:int:0:0" << "area:double:10:2" ) << "EPSG:4326";
  QTest::newRow( "no geometry" ) << "None?field=when:date&field=big:long" << true << int( Skerry::WKBNoGeometry )
                                 << ( QStringList() << "when:QDate:0:0" << "big:qlonglong:0:0" ) << "";
  QTest::newRow( "empty" ) << "" << true << int( Skerry::WKBNoGeometry ) << QStringList() << "";
  QTest::newRow( "lower case multi" ) << "multipolygon?crs=EPSG:3857" << true << int( Skerry::WKBMultiPolygon ) << QStringList() << "EPSG:3857";
  // Names are percent-decoded, and an escaped colon belongs to the name: a%3Ab:integer is the
  // field a:b of type integer. A field without a type becomes a string.
  QTest::newRow( "encoded name, default type" ) << "LineString?field=my%20name&field=a%3Ab:integer" << true << int( Skerry::WKBLineString )
                                                << ( QStringList() << "my name:QString:0:0" << "a:b:int:0:0" ) << "";
  // In this and the following rows a bad part makes the provider invalid, yet what could be read
  // is kept: here the field a, and in the duplicate row the first of the two fields.
  QTest::newRow( "unknown geometry" ) << "Blob?field=a:integer" << false << int( Skerry::WKBUnknown ) << ( QStringList() << "a:int:0:0" ) << "";
  QTest::newRow( "unknown field type" ) << "Point?field=a:blob" << false << int( Skerry::WKBPoint ) << QStringList() << "";
  QTest::newRow( "duplicate field" ) << "Point?field=a:integer&field=a:string" << false << int( Skerry::WKBPoint ) << ( QStringList() << "a:int:0:0" ) << "";
  QTest::newRow( "bad crs" ) << "Point?crs=epsg:999999999" << false << int( Skerry::WKBPoint ) << QStringList() << "";
  QTest::newRow( "bad start id" ) << "Point?startid=-5" << false << int( Skerry::WKBPoint ) << QStringList() << "";
}

// Runs valid and invalid URIs through the same checks. An invalid one must still yield a provider,
// with an error recorded and with the geometry type, fields and CRS given in its row.
void TestSkrMemoryProvider::parseUri()
{
  QFETCH( QString, uri );
  QFETCH( bool, valid );
  QFETCH( int, wkbType );
  QFETCH( QStringList, fieldSpecs );
  QFETCH( QString, authid );

  ProviderPtr p = make( uri );
  QVERIFY( p );
  QCOMPARE( p->isValid(), valid );
  QCOMPARE( p->hasErrors(), !valid );
  QCOMPARE( int( p->geometryType() ), wkbType );
  QCOMPARE( p->crs().authid(), authid );

  QStringList specs;
  const SkrFieldMap &fields = p->fields();
  // typeToName writes Qt's own type names, so a field declared as long shows up as qlonglong in
  // the expected text.
  for ( const SkrField &f : fields )
    specs << QStringLiteral( "%1:%2:%3:%4" ).arg( f.name(), QVariant::typeToName( f.type() ) ).arg( f.length() ).arg( f.precision() );
  QCOMPARE( specs, fieldSpecs );
  QCOMPARE( p->fieldCount(), uint( fieldSpecs.size() ) );
}

// Takes one provider through adding, changing, moving, deleting and rereading. Each step relies on
// the state left by the one before, so the order of the blocks matters.
void TestSkrMemoryProvider::editRoundTrip()
{
  ProviderPtr p = make( "Point?crs=epsg:4326&field=name:string(20)&field=pop:integer&field=area:double(10,2)" );
  QVERIFY( p && p->isValid() );

  SkrFeatureList features;
  // The second feature gives pop as text and leaves out area; the third has no geometry. The
  // checks below rely on these gaps.
  features << feature( "POINT(1 1)", SkrAttributeMap { { 0, "a" }, { 1, 10 }, { 2, 1.5 } } )
           << feature( "POINT(2 5)", SkrAttributeMap { { 0, "b" }, { 1, "20" } } )
           << feature( QString(), SkrAttributeMap { { 0, "no geometry" } } );
  QVERIFY( p->addFeatures( features ) );
  QCOMPARE( p->featureCount(), 3L );

  const SkrFeatureId id1 = features[0].id();
  const SkrFeatureId id2 = features[1].id();
  const SkrFeatureId id3 = features[2].id();
  QVERIFY( id1 > 0 && id2 > id1 && id3 > id2 );
  // The feature without geometry adds nothing to the extent, which spans just the two points.
  QCOMPARE( p->extent(), SkrRectangle( 1, 1, 2, 5 ) );

  SkrFeature f;
  QVERIFY( p->featureAtId( id2, f, true, p->attributeIndexes() ) );
  QCOMPARE( f.attribute( 1 ), QVariant( 20 ) ); // stored in the field's type
  QCOMPARE( f.attribute( 1 ).type(), QVariant::Int );
  // A value left out when adding reads back as null.
  QVERIFY( f.attribute( 2 ).isNull() );
  QCOMPARE( f.attribute( "name" ), QVariant( "b" ) );
  QCOMPARE( f.geometry()->boundingBox(), SkrRectangle( 2, 5, 2, 5 ) );

  SkrChangedAttributesMap changes;
  // Only the listed fields change: n invalid QVariant sets name to null, while area is not
  // mentioned and must still be 1.5 when read back below.
  changes[id1] = SkrAttributeMap { { 1, 11 }, { 0, QVariant() } };
  QVERIFY( p->changeAttributeValues( changes ) );

  SkrGeometryMap geometries;
  std::unique_ptr<SkrGeometry> moved( SkrGeometry::fromWkt( "POINT(10 -3)" ) );
  geometries.insert( id2, *moved );
  QVERIFY( p->changeGeometryValues( geometries ) );
  // The extent has to shrink as well as grow: after (2, 5) moves to (10, -3), the top drops from 5
  // to 1, so merely widening the old box would fail.
  QCOMPARE( p->extent(), SkrRectangle( 1, -3, 10, 1 ) );

  QVERIFY( p->deleteFeatures( SkrFeatureIds() << id3 ) );
  QCOMPARE( p->featureCount(), 2L );
  QVERIFY( !p->featureAtId( id3, f ) );

  // read everything back in id order
  p->select( p->attributeIndexes(), SkrRectangle(), true );
  QVERIFY( p->nextFeature( f ) );
  QCOMPARE( f.id(), id1 );
  QVERIFY( f.isValid() );
  QVERIFY( f.attribute( 0 ).isNull() );
  QCOMPARE( f.attribute( 1 ), QVariant( 11 ) );
  QCOMPARE( f.attribute( 2 ), QVariant( 1.5 ) );
  QVERIFY( p->nextFeature( f ) );
  QCOMPARE( f.id(), id2 );
  QCOMPARE( f.geometry()->boundingBox(), SkrRectangle( 10, -3, 10, -3 ) );
  QVERIFY( !p->nextFeature( f ) );
  // Running out of features also marks f invalid, so a stale feature cannot be mistaken for a
  // result.
  QVERIFY( !f.isValid() );

  // rewind starts over; no geometry and no attributes when not asked for
  p->select( SkrAttributeList(), SkrRectangle(), false );
  QVERIFY( p->nextFeature( f ) );
  // f held a geometry and attributes earlier in this test, so these checks also show that nothing
  // is left over from previous reads.
  QVERIFY( !f.geometry() );
  QVERIFY( f.attributeMap().isEmpty() );
  p->rewind();
  QVERIFY( p->nextFeature( f ) );
  QCOMPARE( f.id(), id1 );

  // new ids keep growing after a delete
  SkrFeatureList more;
  more << feature( "POINT(0 0)" );
  QVERIFY( p->addFeatures( more ) );
  // The highest id so far belongs to a deleted feature, and it must not be handed out again.
  QVERIFY( more[0].id() > id3 );
}

// An edit must apply completely or not at all. Each case has to return false and record an error,
// and afterwards the single feature, its value and the single field must be as before.
void TestSkrMemoryProvider::failedEditsChangeNothing()
{
  ProviderPtr p = make( "Point?field=n:integer" );
  SkrFeatureList features;
  features << feature( "POINT(0 0)", SkrAttributeMap { { 0, 1 } } );
  QVERIFY( p->addFeatures( features ) );
  const SkrFeatureId id = features[0].id();

  // Pairs a failure message with an edit that returns the provider's own result, so false is the
  // wanted outcome.
  struct Case
  {
    const char *name;
    std::function<bool()> edit;
  };
  // Several cases put a good item next to a bad one: a valid point before the one with "abc", an
  // existing id beside a missing one, a new field m before the duplicate n. Applying the good half
  // would show up in the counts below. The lambdas capture by reference and therefore run within
  // this function.
  const QList<Case> cases
  {
    { "value of the wrong type", [&] { SkrFeatureList l; l << feature( "POINT(1 1)" ) << feature( "POINT(2 2)", SkrAttributeMap { { 0, "abc" } } ); return p->addFeatures( l ); } },
    { "unknown field", [&] { SkrFeatureList l; l << feature( "POINT(1 1)", SkrAttributeMap { { 7, 1 } } ); return p->addFeatures( l ); } },
    { "polygon into a point layer", [&] { SkrFeatureList l; l << feature( "POLYGON((0 0,1 0,1 1,0 0))" ); return p->addFeatures( l ); } },
    { "delete with a missing id", [&] { return p->deleteFeatures( SkrFeatureIds() << id << id + 100 ); } },
    { "change a missing feature", [&] { SkrChangedAttributesMap m; m[id + 100][0] = 5; return p->changeAttributeValues( m ); } },
    { "change to a bad value", [&] { SkrChangedAttributesMap m; m[id][0] = "x"; return p->changeAttributeValues( m ); } },
    { "geometry of the wrong type", [&] { SkrGeometryMap m; std::unique_ptr<SkrGeometry> g( SkrGeometry::fromWkt( "LINESTRING(0 0,1 1)" ) ); m.insert( id, *g ); return p->changeGeometryValues( m ); } },
    { "delete a missing field", [&] { return p->deleteAttributes( SkrAttributeIds() << 0 << 3 ); } },
    { "add a field twice", [&] { return p->addAttributes( QList<SkrField>() << SkrField( "m", QVariant::Int ) << SkrField( "n", QVariant::Int ) ); } },
    { "add a field of an unsupported type", [&] { return p->addAttributes( QList<SkrField>() << SkrField( "b", QVariant::ByteArray ) ); } },
  };

  for ( const Case &c : cases )
  {
    // Errors stay recorded until cleared; without this, the error of an earlier case could satisfy
    // the hasErrors() check.
    p->clearErrors();
    QVERIFY2( !c.edit(), c.name );
    QVERIFY2( p->hasErrors(), c.name );

    QCOMPARE( p->featureCount(), 1L );
    QCOMPARE( p->fieldCount(), 1u );
    SkrFeature f;
    QVERIFY( p->featureAtId( id, f, true, SkrAttributeList() << 0 ) );
    QCOMPARE( f.attribute( 0 ), QVariant( 1 ) );
    QCOMPARE( f.geometry()->type(), Skerry::Point );
  }
}

// A field index is a lasting key, not a position: deleting a field leaves the indexes of the
// others alone, and added fields get new ones.
void TestSkrMemoryProvider::addAndDeleteAttributes()
{
  ProviderPtr p = make( "Point?field=a:integer&field=b:string" );
  SkrFeatureList features;
  features << feature( "POINT(0 0)", SkrAttributeMap { { 0, 1 }, { 1, "x" } } );
  QVERIFY( p->addFeatures( features ) );
  const SkrFeatureId id = features[0].id();

  QVERIFY( p->addAttributes( QList<SkrField>() << SkrField( "c", QVariant::Double ) ) );
  QCOMPARE( p->fieldNameIndex( "c" ), 2 );
  QCOMPARE( p->fields()[2].typeName(), QStringLiteral( "double" ) );

  SkrFeature f;
  QVERIFY( p->featureAtId( id, f, false, p->attributeIndexes() ) );
  QVERIFY( f.attribute( 2 ).isNull() );
  // Features that existed before the field was added get a null that still carries the field's
  // type.
  QCOMPARE( f.attribute( 2 ).type(), QVariant::Double );

  QVERIFY( p->deleteAttributes( SkrAttributeIds() << 0 ) );
  QCOMPARE( p->fieldNameIndex( "a" ), -1 );
  QCOMPARE( p->attributeIndexes(), SkrAttributeList() << 1 << 2 );
  QCOMPARE( p->fieldNameMap(), ( QMap<QString, int> { { "b", 1 }, { "c", 2 } } ) );

  // a field added after a delete never takes a used index
  QVERIFY( p->addAttributes( QList<SkrField>() << SkrField( "a", QVariant::Int ) ) );
  QCOMPARE( p->fieldNameIndex( "a" ), 3 );
  QVERIFY( p->featureAtId( id, f, false, p->attributeIndexes() ) );
  // Index 0 is gone from the stored feature too. The new field a reads as null, not as the 1 held
  // by the deleted field of the same name.
  QCOMPARE( f.attributeMap().keys(), SkrAttributeList() << 1 << 2 << 3 );
  QVERIFY( f.attribute( 3 ).isNull() );
  QCOMPARE( f.attribute( 1 ), QVariant( "x" ) );

  // the deprecated form goes through the native type names
  QVERIFY( p->addAttributes( QMap<QString, QString> { { "d", "date" }, { "e", "string(30)" } } ) );
  // The value in the map is parsed like a type in the URI, so string(30) sets the length to 30. An
  // unknown name such as blob makes the call fail and adds no field.
  QCOMPARE( p->fields()[p->fieldNameIndex( "d" )].type(), QVariant::Date );
  QCOMPARE( p->fields()[p->fieldNameIndex( "e" )].length(), 30 );
  QVERIFY( !p->addAttributes( QMap<QString, QString> { { "f", "blob" } } ) );
  QCOMPARE( p->fieldNameIndex( "f" ), -1 );
}

// The text goes into the URI and is also tested in rectangleFilter, where "later" builds the index
// after the features are in. The expected results are the same for all three rows.
void TestSkrMemoryProvider::rectangleFilter_data()
{
  QTest::addColumn<QString>( "index" );
  QTest::newRow( "scan" ) << "no";
  QTest::newRow( "spatial index" ) << "yes";
  QTest::newRow( "index created later" ) << "later";
}

void TestSkrMemoryProvider::rectangleFilter()
{
  QFETCH( QString, index );
  ProviderPtr p = make( QStringLiteral( "Point?index=%1" ).arg( index ) );

  // a 10 x 10 grid of points; ids in row-major order
  SkrFeatureList features;
  for ( int y = 0; y < 10; ++y )
    for ( int x = 0; x < 10; ++x )
      features << feature( QStringLiteral( "POINT(%1 %2)" ).arg( x ).arg( y ) );
  features << feature( QString() ); // no geometry
  QVERIFY( p->addFeatures( features ) );
  if ( index == "later" )
    QVERIFY( p->createSpatialIndex() );

  // Feature (x, y) sits at y * 10 + x in the list, so (3, 4) is entry 43. This works only after
  // addFeatures has filled in the ids.
  auto idAt = [&]( int x, int y ) { return features[y * 10 + x].id(); };

  QList<SkrFeatureId> expected;
  // Listed row by row, which is ascending id order. The filtered read must keep that order with an
  // index too.
  expected << idAt( 2, 3 ) << idAt( 3, 3 ) << idAt( 2, 4 ) << idAt( 3, 4 );
  QCOMPARE( selectIds( p.get(), SkrRectangle( 1.5, 2.5, 3.5, 4.5 ) ), expected );

  // edges count as meeting
  expected.clear();
  expected << idAt( 0, 0 ) << idAt( 1, 0 ) << idAt( 0, 1 ) << idAt( 1, 1 );
  QCOMPARE( selectIds( p.get(), SkrRectangle( -1, -1, 1, 1 ) ), expected );

  QVERIFY( selectIds( p.get(), SkrRectangle( 20, 20, 30, 30 ) ).isEmpty() );
  // The default rectangle filters nothing, so the 100 points and the feature without geometry all
  // come back.
  QCOMPARE( selectIds( p.get(), SkrRectangle() ).size(), 101 );

  // the filter follows edits
  SkrGeometryMap moved;
  // One corner point moves far away and another is deleted. Both matched the rectangle before, so
  // an index that is not updated along with the edits would still return them or miss the new
  // place.
  std::unique_ptr<SkrGeometry> g( SkrGeometry::fromWkt( "POINT(25 25)" ) );
  moved.insert( idAt( 0, 0 ), *g );
  QVERIFY( p->changeGeometryValues( moved ) );
  QVERIFY( p->deleteFeatures( SkrFeatureIds() << idAt( 1, 1 ) ) );
  expected.clear();
  expected << idAt( 1, 0 ) << idAt( 0, 1 );
  QCOMPARE( selectIds( p.get(), SkrRectangle( -1, -1, 1, 1 ) ), expected );
  QCOMPARE( selectIds( p.get(), SkrRectangle( 20, 20, 30, 30 ) ), QList<SkrFeatureId>() << idAt( 0, 0 ) );

  // features without geometry only when asked for
  p->enableGeometrylessFeatures( true );
  // A feature without geometry can meet no rectangle, so once enabled it is returned whatever the
  // filter is.
  QCOMPARE( selectIds( p.get(), SkrRectangle( 20, 20, 30, 30 ) ), QList<SkrFeatureId>() << idAt( 0, 0 ) << features.last().id() );
}

void TestSkrMemoryProvider::exactIntersection()
{
  ProviderPtr p = make( "Polygon?index=yes" );
  SkrFeatureList features;
  // a triangle whose bounding box covers (9, 9) but whose area does not
  features << feature( "POLYGON((0 0,10 0,0 10,0 0))" ) << feature( "POLYGON((8 8,12 8,12 12,8 12,8 8))" );
  QVERIFY( p->addFeatures( features ) );

  // The triangle's long side lies on x + y = 10, while the nearest corner of this rectangle
  // already has 8.5 + 8.5 = 17. Only the bounding box, 0 to 10 both ways, meets it; the square
  // from 8 to 12 contains it entirely.
  const SkrRectangle corner( 8.5, 8.5, 9.5, 9.5 );
  QCOMPARE( selectIds( p.get(), corner, false ), QList<SkrFeatureId>() << features[0].id() << features[1].id() );
  QCOMPARE( selectIds( p.get(), corner, true ), QList<SkrFeatureId>() << features[1].id() );
}

void TestSkrMemoryProvider::largeIds()
{
  // 2^40 does not fit in 32 bits, so an id or value squeezed through an int on the way would be
  // damaged. The 64-bit literal is needed because shifting a plain int this far is undefined.
  const SkrFeatureId big = Q_INT64_C( 1 ) << 40;
  ProviderPtr p = make( QStringLiteral( "Point?field=v:long&startid=%1" ).arg( big ) );
  QVERIFY( p->isValid() );

  SkrFeatureList features;
  features << feature( "POINT(1 2)", SkrAttributeMap { { 0, big * 3 } } ) << feature( "POINT(3 4)" );
  QVERIFY( p->addFeatures( features ) );
  // startid is the id of the first feature added, and the next one follows directly.
  QCOMPARE( features[0].id(), big );
  QCOMPARE( features[1].id(), big + 1 );

  SkrChangedAttributesMap changes;
  changes[big + 1][0] = big;
  QVERIFY( p->changeAttributeValues( changes ) );

  SkrFeature f;
  QVERIFY( p->featureAtId( big + 1, f, true, SkrAttributeList() << 0 ) );
  QCOMPARE( f.id(), big + 1 );
  QCOMPARE( f.attribute( 0 ).toLongLong(), big );
  // the low 32 bits alone name no feature
  QVERIFY( !p->featureAtId( 1, f ) );

  QVERIFY( p->deleteFeatures( SkrFeatureIds() << big ) );
  QCOMPARE( selectIds( p.get(), SkrRectangle() ), QList<SkrFeatureId>() << big + 1 );
}

void TestSkrMemoryProvider::baseStatistics()
{
  ProviderPtr p = make( "None?field=n:integer&field=s:string&field=d:date" );
  SkrFeatureList features;
  features << feature( QString(), SkrAttributeMap { { 0, 5 }, { 1, "pear" }, { 2, QDate( 2020, 5, 1 ) } } )
           << feature( QString(), SkrAttributeMap { { 0, -3 }, { 1, "apple" } } )
           << feature( QString(), SkrAttributeMap { { 0, 12 }, { 1, "pear" }, { 2, QDate( 1999, 1, 1 ) } } )
           << feature( QString(), SkrAttributeMap { { 1, "fig" } } );
  QVERIFY( p->addFeatures( features ) );

  // The fourth feature has no n; its null must not count as the smallest value.
  QCOMPARE( p->minimumValue( 0 ), QVariant( -3 ) );
  QCOMPARE( p->maximumValue( 0 ), QVariant( 12 ) );
  QCOMPARE( p->minimumValue( 1 ), QVariant( "apple" ) );
  QCOMPARE( p->maximumValue( 2 ), QVariant( QDate( 2020, 5, 1 ) ) );
  // There is no field 9, so the answer is an invalid QVariant.
  QVERIFY( !p->minimumValue( 9 ).isValid() );

  QList<QVariant> values;
  p->uniqueValues( 1, values );
  // Values come in the order they are first met, and the second pear is dropped.
  QCOMPARE( values, QList<QVariant>() << "pear" << "apple" << "fig" );
  // The third argument limits the number of values. The list still holds three entries from the
  // previous call, so a size of 2 also shows that it is replaced, not appended to.
  p->uniqueValues( 1, values, 2 );
  QCOMPARE( values.size(), 2 );
  p->uniqueValues( 0, values );
  QCOMPARE( values.size(), 4 ); // three numbers and one null
  QVERIFY( values.last().isNull() );

  // Starts with an entry to prove that the list is emptied for a field without enumerated values.
  QStringList enums { "x" };
  p->enumValues( 0, enums );
  QVERIFY( enums.isEmpty() );
}

void TestSkrMemoryProvider::capabilitiesAndTypes()
{
  ProviderPtr p = make( "Point" );
  // Pins the combined flag value, so renumbering a flag or changing the set fails here. The next
  // line masks and compares for equality, which requires all of these bits and not just one.
  QCOMPARE( SkrVectorDataProvider::EditingCapabilities, 287 );
  QCOMPARE( p->capabilities() & SkrVectorDataProvider::EditingCapabilities, 287 );
  QVERIFY( p->capabilities() & SkrVectorDataProvider::SelectAtId );
  QVERIFY( p->capabilitiesString().contains( "Add Features" ) );
  QVERIFY( p->capabilitiesString().contains( "Change Geometries" ) );
  QCOMPARE( p->storageType(), QStringLiteral( "Memory storage" ) );
  QCOMPARE( p->subLayerCount(), 0u );
  QVERIFY( !p->supportsSubsetString() );
  QVERIFY( !p->setSubsetString( "x > 1" ) );

  QVERIFY( !p->nativeTypes().isEmpty() );
  QCOMPARE( p->supportedNativeTypes().value( "integer" ), QVariant::Int );
  // A field is supported when its type is known and its length is within that type's limit; 100 is
  // fine for a string.
  QVERIFY( p->supportedType( SkrField( "a", QVariant::String, "string", 100 ) ) );
  QVERIFY( !p->supportedType( SkrField( "a", QVariant::Int, "integer", 50 ) ) ); // longer than the type allows
  QVERIFY( !p->supportedType( SkrField( "a", QVariant::ByteArray ) ) );
}

void TestSkrMemoryProvider::encodings()
{
  const QStringList encodings = SkrVectorDataProvider::availableEncodings();
  QCOMPARE( encodings.first(), QStringLiteral( "System" ) );
  QVERIFY( encodings.contains( "UTF-8" ) );
  QVERIFY( encodings.contains( "ISO-8859-1" ) );

  ProviderPtr p = make( "None" );
  p->setEncoding( "latin1" );
  // An alias is stored under the codec's proper name, so latin1 reads back as ISO-8859-1. A name
  // without a codec falls back to the locale's codec, which depends on the machine, so the last
  // check asks Qt for it.
  QCOMPARE( p->encoding(), QStringLiteral( "ISO-8859-1" ) );
  p->setEncoding( "no such encoding" );
  QCOMPARE( p->encoding(), QString::fromLatin1( QTextCodec::codecForLocale()->name() ) );
}

SKERRY_TEST_MAIN( TestSkrMemoryProvider )
#include "testskrmemoryprovider.moc"
