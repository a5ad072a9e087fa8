/*
 * Tests field descriptions and features: equality, the dirty and valid flags, attribute lookup by
 * name, and who frees a geometry. Qt Test runs the private slots, and a slot whose name ends in
 * _data fills the rows that its namesake fetches. The cases share no objects: features are built
 * inside each case, and fields() and wkbCopy() make fresh data at each call. Much depends on how a
 * geometry is passed: by reference it is copied, by pointer or as a new[] buffer it goes over to
 * the feature.
 */
#include "skrtestutils.h"

#include "skrfeature.h"
#include "skrfield.h"
#include "skrgeometry.h"

#include <cstring>
#include <memory>

// Fields, and features with their attributes and geometry.
class TestSkrFeature : public QObject
{
    Q_OBJECT

  private:
    // 2^40 = 1099511627776 needs more than 32 bits. An id cut to 32 bits anywhere would come back
    // as 0, or as 5 for BIG_ID + 5, and fail the comparison.
    static constexpr SkrFeatureId BIG_ID = Q_INT64_C( 1 ) << 40;

    // The keys 0, 3 and 5 leave gaps, so a field index cannot be mistaken for a position in the
    // map. "POP" and "pop" differ in case only, which lets the lookup rows tell an exact match
    // from a case-insensitive one.
    static SkrFieldMap fields()
    {
      SkrFieldMap map;
      map.insert( 0, SkrField( QStringLiteral( "name" ), QVariant::String, QStringLiteral( "String" ), 80 ) );
      map.insert( 3, SkrField( QStringLiteral( "POP" ), QVariant::Int, QStringLiteral( "Integer" ), 10 ) );
      map.insert( 5, SkrField( QStringLiteral( "pop" ), QVariant::Double, QStringLiteral( "Real" ), 12, 3 ) );
      return map;
    }

    // Returns a new[] buffer that the caller must hand on or free with delete[]. The geometry
    // keeps its own bytes, so it can still be compared afterwards.
    static unsigned char *wkbCopy( const SkrGeometry &g )
    {
      unsigned char *buf = new unsigned char[g.wkbSize()];
      std::memcpy( buf, g.asWkb(), g.wkbSize() );
      return buf;
    }

  private slots:
    void field()
    {
      SkrField f( QStringLiteral( "area" ), QVariant::Double, QStringLiteral( "Real" ), 24, 15, QStringLiteral( "m2" ) );
      QCOMPARE( f.name(), QStringLiteral( "area" ) );
      QCOMPARE( f.type(), QVariant::Double );
      QCOMPARE( f.typeName(), QStringLiteral( "Real" ) );
      QCOMPARE( f.length(), 24 );
      QCOMPARE( f.precision(), 15 );
      QCOMPARE( f.comment(), QStringLiteral( "m2" ) );

      const SkrField copy = f;
      QVERIFY( copy == f );
      QVERIFY( !( copy != f ) );

      // each of the six values takes part in equality
      QList<std::function<void( SkrField & )>> changes
      {
        []( SkrField & g ) { g.setName( QStringLiteral( "Area" ) ); },
        []( SkrField & g ) { g.setType( QVariant::Int ); },
        []( SkrField & g ) { g.setTypeName( QStringLiteral( "Integer" ) ); },
        []( SkrField & g ) { g.setLength( 23 ); },
        []( SkrField & g ) { g.setPrecision( 0 ); },
        []( SkrField & g ) { g.setComment( QString() ); },
      };
      // Starting from a fresh copy of f each time leaves exactly one value different, so a value
      // left out of the comparison shows up on its own. Both operators are asked because they
      // could disagree.
      for ( const auto &change : changes )
      {
        SkrField g = f;
        change( g );
        QVERIFY( g != f );
        QVERIFY( !( g == f ) );
      }

      const SkrField empty;
      QVERIFY( empty.name().isNull() );
      QCOMPARE( empty.type(), QVariant::Invalid );
      QCOMPARE( empty.length(), 0 );
      QCOMPARE( empty.precision(), 0 );
    }

    void attributes()
    {
      SkrFeature f( BIG_ID, QStringLiteral( "town" ) );
      QCOMPARE( f.id(), BIG_ID );
      QCOMPARE( f.typeName(), QStringLiteral( "town" ) );
      QVERIFY( !f.isValid() );
      QVERIFY( !f.isDirty() );
      QVERIFY( !f.geometry() );

      // filling does not make the feature dirty
      f.addAttribute( 0, QStringLiteral( "Ayr" ) );
      f.addAttribute( 3, 46000 );
      QCOMPARE( f.attributeMap().keys(), ( QList<int>() << 0 << 3 ) );
      QVERIFY( !f.isDirty() );

      // Unlike addAttribute(), changeAttribute() counts as an edit and sets the dirty flag, which
      // stays set until clean().
      f.changeAttribute( 3, 46100 );
      QCOMPARE( f.attribute( 3 ).toInt(), 46100 );
      QVERIFY( f.isDirty() );
      f.clean();
      QVERIFY( !f.isDirty() );

      f.deleteAttribute( 7 ); // absent: no edit
      QVERIFY( !f.isDirty() );
      f.deleteAttribute( 0 );
      QVERIFY( f.isDirty() );
      // Deleting takes the key out of the map instead of leaving an invalid value under it;
      // reading the missing key then gives an invalid QVariant.
      QCOMPARE( f.attributeMap().keys(), QList<int>() << 3 );
      QVERIFY( !f.attribute( 0 ).isValid() );

      SkrAttributeMap map;
      map.insert( 1, 1.5 );
      // An invalid value still occupies its key, so the comparison below fails if
      // setAttributeMap() drops such entries.
      map.insert( 2, QVariant() );
      f.setAttributeMap( map );
      QCOMPARE( f.attributeMap(), map );
      f.clearAttributeMap();
      QVERIFY( f.attributeMap().isEmpty() );

      // Negative ids have to survive as well. This one is -1099511627777, which would turn into -1
      // if cut to 32 bits.
      f.setFeatureId( -BIG_ID - 1 );
      QCOMPARE( f.id(), -BIG_ID - 1 );
      f.setValid( true );
      QVERIFY( f.isValid() );
    }

    void attributeByName_data()
    {
      QTest::addColumn<QString>( "name" );
      QTest::addColumn<int>( "index" );
      QTest::addColumn<QVariant>( "value" );

      QTest::newRow( "exact" ) << QStringLiteral( "name" ) << 0 << QVariant( QStringLiteral( "Ayr" ) );
      // Key 3, "POP", comes before key 5 in the map, so a single case-insensitive pass would stop
      // at 3. The exact match has to win and give 5.
      QTest::newRow( "exact beats case" ) << QStringLiteral( "pop" ) << 5 << QVariant( 0.25 );
      QTest::newRow( "exact upper" ) << QStringLiteral( "POP" ) << 3 << QVariant( 46000 );
      // No field is spelt "NAME", so the lookup falls back to ignoring case and finds "name" at 0.
      QTest::newRow( "case-insensitive" ) << QStringLiteral( "NAME" ) << 0 << QVariant( QStringLiteral( "Ayr" ) );
      QTest::newRow( "unknown" ) << QStringLiteral( "area" ) << -1 << QVariant();
      QTest::newRow( "empty" ) << QString() << -1 << QVariant();
    }

    void attributeByName()
    {
      QFETCH( QString, name );
      QFETCH( int, index );
      QFETCH( QVariant, value );

      SkrFeature f( 1 );
      // Names are resolved through the field map, so without setFields() even a name that is used
      // later gives -1.
      QCOMPARE( f.fieldNameIndex( QStringLiteral( "name" ) ), -1 ); // no fields yet
      f.setFields( fields() );
      f.addAttribute( 0, QStringLiteral( "Ayr" ) );
      f.addAttribute( 3, 46000 );
      f.addAttribute( 5, 0.25 );
      QCOMPARE( f.fieldNameIndex( name ), index );
      QCOMPARE( f.attribute( name ), value );

      // a field without a value reads as invalid
      f.deleteAttribute( 5 );
      // The name still resolves to index 5, but no value is stored there any more.
      QVERIFY( !f.attribute( QStringLiteral( "pop" ) ).isValid() );
    }

    void geometryOwnership()
    {
      std::unique_ptr<SkrGeometry> line( SkrGeometry::fromWkt( QStringLiteral( "LINESTRING(0 0, 10 10)" ) ) );
      QVERIFY( line && !line->isNull() );

      SkrFeature f( 7 );
      f.setGeometry( *line ); // a copy
      QVERIFY( f.geometry() );
      QVERIFY( f.geometry() != line.get() );
      QVERIFY( f.isDirty() );
      line.reset(); // the feature's copy stays
      QCOMPARE( f.geometry()->boundingBox(), SkrRectangle( 0, 0, 10, 10 ) );

      // The argument refers to the very geometry being replaced, so the copy has to be made before
      // the old object is deleted.
      f.setGeometry( *f.geometry() ); // from its own geometry
      QCOMPARE( f.geometry()->boundingBox(), SkrRectangle( 0, 0, 10, 10 ) );

      SkrGeometry *point = SkrGeometry::fromWkt( QStringLiteral( "POINT(3 4)" ) );
      f.setGeometry( point ); // taken over
      QCOMPARE( f.geometry(), point );
      f.setGeometry( point ); // the same again: kept, not deleted
      QCOMPARE( f.geometry()->wkbType(), Skerry::WKBPoint );

      // The feature gives up the pointer and forgets it, so a second call returns null. From here
      // on the unique_ptr frees the point.
      std::unique_ptr<SkrGeometry> handed( f.geometryAndOwnership() );
      QCOMPARE( handed.get(), point );
      QVERIFY( !f.geometry() );
      QVERIFY( !f.geometryAndOwnership() );

      // The cast gives the null a pointer type and so picks the overload that takes ownership. A
      // feature without geometry accepts it and stays without.
      f.setGeometry( static_cast<SkrGeometry *>( nullptr ) );
      QVERIFY( !f.geometry() );
    }

    void wkbHandOver_data()
    {
      QTest::addColumn<QString>( "wkt" );
      QTest::addColumn<int>( "truncateBy" ); // bytes cut off the end; -1: null buffer
      QTest::addColumn<bool>( "hasGeometry" );

      QTest::newRow( "polygon" ) << QStringLiteral( "POLYGON((0 0, 4 0, 4 3, 0 0))" ) << 0 << true;
      QTest::newRow( "point" ) << QStringLiteral( "POINT(1 2)" ) << 0 << true;
      // The polygon takes 1 + 4 + 4 + 4 + 4 * 16 = 77 bytes. Without the last 5, the final y
      // coordinate is incomplete.
      QTest::newRow( "truncated" ) << QStringLiteral( "POLYGON((0 0, 4 0, 4 3, 0 0))" ) << 5 << false;
      // A 2-D point takes 21 bytes, so cutting 20 leaves the byte order mark alone, without even a
      // geometry type.
      QTest::newRow( "only a byte" ) << QStringLiteral( "POINT(1 2)" ) << 20 << false;
      QTest::newRow( "null buffer" ) << QStringLiteral( "POINT(1 2)" ) << -1 << false;
    }

    void wkbHandOver()
    {
      QFETCH( QString, wkt );
      QFETCH( int, truncateBy );
      QFETCH( bool, hasGeometry );

      std::unique_ptr<SkrGeometry> source( SkrGeometry::fromWkt( wkt ) );
      QVERIFY( source );

      SkrFeature f( BIG_ID );
      f.setGeometry( *source ); // replaced below, whatever the outcome
      // setGeometry() has set the dirty flag. Clearing it makes the check after the hand-over
      // speak for setGeometryAndOwnership() alone.
      f.clean();
      if ( truncateBy < 0 )
        f.setGeometryAndOwnership( nullptr, 21 );
      else
        f.setGeometryAndOwnership( wkbCopy( *source ), source->wkbSize() - static_cast<size_t>( truncateBy ) );

      // A refused buffer leaves the feature with no geometry, not with the earlier one. The test
      // frees no buffer in either case, because ownership has already passed.
      QCOMPARE( f.geometry() != nullptr, hasGeometry );
      QVERIFY( !f.isDirty() );
      if ( hasGeometry )
      {
        QCOMPARE( f.geometry()->wkbSize(), source->wkbSize() );
        QVERIFY( std::memcmp( f.geometry()->asWkb(), source->asWkb(), source->wkbSize() ) == 0 );
        QCOMPARE( f.geometry()->boundingBox(), source->boundingBox() );
      }
    }

    void copiesAreDeep()
    {
      SkrFeature original( BIG_ID + 5, QStringLiteral( "road" ) );
      original.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "LINESTRING(0 0, 1 1)" ) ) );
      original.addAttribute( 0, QStringLiteral( "A1" ) );
      original.setFields( fields() );
      original.setValid( true );

      SkrFeature copy( original );
      QCOMPARE( copy.id(), BIG_ID + 5 );
      QCOMPARE( copy.typeName(), QStringLiteral( "road" ) );
      QCOMPARE( copy.attribute( QStringLiteral( "name" ) ).toString(), QStringLiteral( "A1" ) );
      QVERIFY( copy.isValid() );
      QVERIFY( copy.geometry() && copy.geometry() != original.geometry() );

      // The pointer overload replaces the copy's geometry. If both features shared one object, the
      // original's box would no longer be 0 0, 1 1.
      copy.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "LINESTRING(5 5, 9 9)" ) ) );
      copy.changeAttribute( 0, QStringLiteral( "B2" ) );
      QCOMPARE( original.geometry()->boundingBox(), SkrRectangle( 0, 0, 1, 1 ) );
      QCOMPARE( original.attribute( 0 ).toString(), QStringLiteral( "A1" ) );

      // assignment, also over an existing geometry and onto itself
      SkrFeature assigned( 1 );
      assigned.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(8 8)" ) ) );
      assigned = original;
      QCOMPARE( assigned.id(), BIG_ID + 5 );
      QVERIFY( assigned.geometry() != original.geometry() );
      QCOMPARE( assigned.geometry()->boundingBox(), SkrRectangle( 0, 0, 1, 1 ) );
      // Source and target are the same object here, so an assignment that deletes its geometry
      // before copying would lose it.
      SkrFeature &self = assigned;
      assigned = self;
      QCOMPARE( assigned.geometry()->boundingBox(), SkrRectangle( 0, 0, 1, 1 ) );

      // a copy of a feature without geometry has none
      SkrFeature bare( 2 );
      SkrFeature bareCopy = bare;
      QVERIFY( !bareCopy.geometry() );

      // through containers and variants
      SkrFeatureList list;
      list << original << copy;
      // The list element gives up its geometry and the test deletes it. The original still has one
      // because the list holds a copy of its own.
      delete list[0].geometryAndOwnership();
      QVERIFY( original.geometry() );
      const QVariant v = QVariant::fromValue( original );
      // Each value() call returns a temporary feature, so its geometry may be looked at only
      // within the same statement.
      QCOMPARE( v.value<SkrFeature>().id(), BIG_ID + 5 );
      QVERIFY( v.value<SkrFeature>().geometry() );
    }
};

SKERRY_TEST_MAIN( TestSkrFeature )
#include "testskrfeature.moc"
