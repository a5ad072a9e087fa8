#include "skrtestutils.h"

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrgeometryvalidator.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <memory>

typedef std::unique_ptr<SkrGeometry> GeomPtr;

static GeomPtr wkt( const QString &text )
{
  return GeomPtr( SkrGeometry::fromWkt( text ) );
}

static QList<SkrPoint> pts( const QVector<double> &xy )
{
  QList<SkrPoint> list;
  for ( int i = 0; i + 1 < xy.size(); i += 2 )
    list << SkrPoint( xy[i], xy[i + 1] );
  return list;
}

//! Little-endian WKB writer for hand-made (and broken) test input.
class WkbBytes
{
  public:
    WkbBytes &byte( quint8 b )
    {
      mData.append( static_cast<char>( b ) );
      return *this;
    }
    WkbBytes &u32( quint32 v, bool bigEndian = false )
    {
      char buf[4];
      if ( bigEndian )
        qToBigEndian<quint32>( v, buf );
      else
        qToLittleEndian<quint32>( v, buf );
      mData.append( buf, 4 );
      return *this;
    }
    WkbBytes &dbl( double v, bool bigEndian = false )
    {
      quint64 bits;
      std::memcpy( &bits, &v, 8 );
      char buf[8];
      if ( bigEndian )
        qToBigEndian<quint64>( bits, buf );
      else
        qToLittleEndian<quint64>( bits, buf );
      mData.append( buf, 8 );
      return *this;
    }
    QByteArray bytes() const { return mData; }

  private:
    QByteArray mData;
};

static const char *SQUARE = "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))";
static const char *SQUARE_WITH_HOLE = "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2))";
// vertices: part 0 shell 0-4, its hole 5-9, part 1 shell 10-14
static const char *MULTI_WITH_HOLE = "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2)), ((20 0, 30 0, 30 10, 20 10, 20 0)))";

class TestSkrGeometry : public QObject
{
    Q_OBJECT

  private slots:

    // ---- WKB and WKT --------------------------------------------------------------

    void wkbRoundTrip_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<int>( "type" );
      QTest::addColumn<int>( "size" );

      // sizes: header 5 bytes, counts 4, coordinates 16 (24 with z); parts repeat the header
      QTest::newRow( "point" ) << "POINT(1 2)" << int( Skerry::WKBPoint ) << 21;
      QTest::newRow( "point z" ) << "POINT Z (1 2 3)" << int( Skerry::WKBPoint25D ) << 29;
      QTest::newRow( "line" ) << "LINESTRING(0 0, 1 1, 2 0.5)" << int( Skerry::WKBLineString ) << 9 + 48;
      QTest::newRow( "line z" ) << "LINESTRING Z (0 0 1, 1 1 2)" << int( Skerry::WKBLineString25D ) << 9 + 48;
      QTest::newRow( "polygon with hole" ) << SQUARE_WITH_HOLE << int( Skerry::WKBPolygon ) << 9 + 2 * ( 4 + 80 );
      QTest::newRow( "polygon z" ) << "POLYGON Z ((0 0 5, 1 0 5, 1 1 6, 0 0 5))" << int( Skerry::WKBPolygon25D ) << 9 + 4 + 96;
      QTest::newRow( "multipoint" ) << "MULTIPOINT((1 2), (3 4))" << int( Skerry::WKBMultiPoint ) << 9 + 2 * 21;
      QTest::newRow( "multipoint z" ) << "MULTIPOINT Z ((1 2 3), (3 4 5))" << int( Skerry::WKBMultiPoint25D ) << 9 + 2 * 29;
      QTest::newRow( "multiline" ) << "MULTILINESTRING((0 0, 1 1), (2 2, 3 3, 4 2))" << int( Skerry::WKBMultiLineString ) << 9 + ( 9 + 32 ) + ( 9 + 48 );
      QTest::newRow( "multiline z" ) << "MULTILINESTRING Z ((0 0 1, 1 1 1))" << int( Skerry::WKBMultiLineString25D ) << 9 + 9 + 48;
      QTest::newRow( "multipolygon" ) << MULTI_WITH_HOLE << int( Skerry::WKBMultiPolygon ) << 9 + ( 9 + 2 * 84 ) + ( 9 + 84 );
      QTest::newRow( "multipolygon z" ) << "MULTIPOLYGON Z (((0 0 1, 1 0 1, 1 1 1, 0 0 1)))" << int( Skerry::WKBMultiPolygon25D ) << 9 + 9 + 4 + 96;
      QTest::newRow( "negative and fractional" ) << "POINT(-0.1 123456789.125)" << int( Skerry::WKBPoint ) << 21;
    }

    void wkbRoundTrip()
    {
      QFETCH( QString, text );
      QFETCH( int, type );
      QFETCH( int, size );

      GeomPtr g = wkt( text );
      QVERIFY( g );
      QCOMPARE( int( g->wkbType() ), type );
      QCOMPARE( int( g->wkbSize() ), size );
      QCOMPARE( g->exportToWkt(), text );

      // the stored form: little-endian marker, then the type code as it is
      const unsigned char *wkb = g->asWkb();
      QCOMPARE( int( wkb[0] ), 1 );
      QCOMPARE( qFromLittleEndian<quint32>( wkb + 1 ), quint32( type ) );

      SkrGeometry copy;
      QVERIFY( copy.fromWkbCopy( wkb, g->wkbSize() ) );
      QCOMPARE( int( copy.wkbType() ), type );
      QCOMPARE( copy.exportToWkt(), text );
      QCOMPARE( QByteArray( reinterpret_cast<const char *>( copy.asWkb() ), int( copy.wkbSize() ) ),
                QByteArray( reinterpret_cast<const char *>( wkb ), int( g->wkbSize() ) ) );

      // the owning variant takes a new[] buffer over
      unsigned char *buffer = new unsigned char[g->wkbSize()];
      std::memcpy( buffer, wkb, g->wkbSize() );
      SkrGeometry owner;
      QVERIFY( owner.fromWkb( buffer, g->wkbSize() ) );
      QCOMPARE( owner.exportToWkt(), text );

      SkrGeometry assigned;
      assigned = owner;
      QCOMPARE( assigned.exportToWkt(), text );
      SkrGeometry moved( std::move( owner ) );
      QVERIFY( owner.isNull() );
      QCOMPARE( moved.exportToWkt(), text );
    }

    void wkbZValuesKept()
    {
      GeomPtr g = wkt( QStringLiteral( "POINT Z (1 2 3.5)" ) );
      QVERIFY( g );
      double z;
      quint64 bits = qFromLittleEndian<quint64>( g->asWkb() + 21 );
      std::memcpy( &z, &bits, 8 );
      QCOMPARE( z, 3.5 );
      // edits keep z
      QVERIFY( g->moveVertex( 5, 6, 0 ) );
      QCOMPARE( g->exportToWkt(), QStringLiteral( "POINT Z (5 6 3.5)" ) );
      QVERIFY( g->translate( 1, 1 ) == 0 );
      QCOMPARE( g->exportToWkt(), QStringLiteral( "POINT Z (6 7 3.5)" ) );
    }

    void wkbOtherEncodingsNormalised_data()
    {
      QTest::addColumn<QByteArray>( "wkb" );
      QTest::addColumn<QString>( "expected" );
      QTest::addColumn<int>( "type" );

      QTest::newRow( "big-endian point" )
          << WkbBytes().byte( 0 ).u32( 1, true ).dbl( 1.5, true ).dbl( -2, true ).bytes()
          << "POINT(1.5 -2)" << int( Skerry::WKBPoint );
      QTest::newRow( "ISO z line" )
          << WkbBytes().byte( 1 ).u32( 1002 ).u32( 2 ).dbl( 0 ).dbl( 0 ).dbl( 7 ).dbl( 1 ).dbl( 1 ).dbl( 8 ).bytes()
          << "LINESTRING Z (0 0 7, 1 1 8)" << int( Skerry::WKBLineString25D );
      QTest::newRow( "ISO m point" )
          << WkbBytes().byte( 1 ).u32( 2001 ).dbl( 3 ).dbl( 4 ).dbl( 99 ).bytes()
          << "POINT M (3 4 99)" << int( Skerry::WKBPoint );
      QTest::newRow( "big-endian ISO zm line" )
          << WkbBytes().byte( 0 ).u32( 3002, true ).u32( 2, true ).dbl( 0, true ).dbl( 0, true ).dbl( 1, true ).dbl( 2, true )
             .dbl( 1, true ).dbl( 1, true ).dbl( 3, true ).dbl( 4, true ).bytes()
          << "LINESTRING ZM (0 0 1 2, 1 1 3 4)" << int( Skerry::WKBLineString25D );
      QTest::newRow( "EWKB m multipoint" )
          << WkbBytes().byte( 1 ).u32( 0x40000004 ).u32( 1 ).byte( 1 ).u32( 0x40000001 ).dbl( 5 ).dbl( 6 ).dbl( 7 ).bytes()
          << "MULTIPOINT M ((5 6 7))" << int( Skerry::WKBMultiPoint );
      QTest::newRow( "big-endian multipoint with a little-endian part" )
          << WkbBytes().byte( 0 ).u32( 4, true ).u32( 1, true ).byte( 1 ).u32( 1 ).dbl( 5 ).dbl( 6 ).bytes()
          << "MULTIPOINT((5 6))" << int( Skerry::WKBMultiPoint );
      QTest::newRow( "trailing bytes dropped" )
          << WkbBytes().byte( 1 ).u32( 1 ).dbl( 1 ).dbl( 2 ).byte( 0xff ).byte( 0xff ).bytes()
          << "POINT(1 2)" << int( Skerry::WKBPoint );
    }

    void wkbOtherEncodingsNormalised()
    {
      QFETCH( QByteArray, wkb );
      QFETCH( QString, expected );
      QFETCH( int, type );
      SkrGeometry g;
      QVERIFY( g.fromWkbCopy( reinterpret_cast<const unsigned char *>( wkb.constData() ), size_t( wkb.size() ) ) );
      QCOMPARE( g.exportToWkt(), expected );
      QCOMPARE( int( g.wkbType() ), type );
      QCOMPARE( int( g.asWkb()[0] ), 1 );
      GeomPtr again = wkt( expected );
      QCOMPARE( g.wkbSize(), again->wkbSize() );
    }

    void malformedWkb_data()
    {
      QTest::addColumn<QByteArray>( "wkb" );
      const double nan = std::numeric_limits<double>::quiet_NaN();

      QTest::newRow( "empty" ) << QByteArray();
      QTest::newRow( "one byte" ) << QByteArray( 1, '\x01' );
      QTest::newRow( "bad byte order" ) << WkbBytes().byte( 2 ).u32( 1 ).dbl( 1 ).dbl( 2 ).bytes();
      QTest::newRow( "type 0" ) << WkbBytes().byte( 1 ).u32( 0 ).dbl( 1 ).dbl( 2 ).bytes();
      QTest::newRow( "type 7 (collection)" ) << WkbBytes().byte( 1 ).u32( 7 ).u32( 0 ).bytes();
      QTest::newRow( "type 99" ) << WkbBytes().byte( 1 ).u32( 99 ).dbl( 1 ).dbl( 2 ).bytes();
      QTest::newRow( "truncated point" ) << WkbBytes().byte( 1 ).u32( 1 ).dbl( 1 ).bytes().append( "\0\0\0", 3 );
      QTest::newRow( "truncated header" ) << WkbBytes().byte( 1 ).byte( 1 ).bytes();
      QTest::newRow( "2^31 points in 20 bytes" ) << WkbBytes().byte( 1 ).u32( 2 ).u32( 0x80000000u ).dbl( 0 ).bytes().left( 20 );
      QTest::newRow( "2^32-1 points" ) << WkbBytes().byte( 1 ).u32( 2 ).u32( 0xffffffffu ).dbl( 0 ).dbl( 0 ).bytes();
      QTest::newRow( "line count one too many" ) << WkbBytes().byte( 1 ).u32( 2 ).u32( 3 ).dbl( 0 ).dbl( 0 ).dbl( 1 ).dbl( 1 ).bytes();
      QTest::newRow( "huge ring count" ) << WkbBytes().byte( 1 ).u32( 3 ).u32( 0x7fffffffu ).u32( 0 ).bytes();
      QTest::newRow( "ring count with points missing" ) << WkbBytes().byte( 1 ).u32( 3 ).u32( 1 ).u32( 4 ).dbl( 0 ).dbl( 0 ).bytes();
      QTest::newRow( "huge part count" ) << WkbBytes().byte( 1 ).u32( 6 ).u32( 0xfffffff0u ).byte( 1 ).u32( 3 ).u32( 0 ).bytes();
      QTest::newRow( "wrong part type" ) << WkbBytes().byte( 1 ).u32( 4 ).u32( 1 ).byte( 1 ).u32( 2 ).u32( 0 ).bytes();
      QTest::newRow( "nested multi" ) << WkbBytes().byte( 1 ).u32( 4 ).u32( 1 ).byte( 1 ).u32( 4 ).u32( 0 ).bytes();
      QTest::newRow( "part truncated" ) << WkbBytes().byte( 1 ).u32( 4 ).u32( 2 ).byte( 1 ).u32( 1 ).dbl( 1 ).dbl( 1 ).byte( 1 ).u32( 1 ).dbl( 2 ).bytes();
      QTest::newRow( "NaN coordinate" ) << WkbBytes().byte( 1 ).u32( 1 ).dbl( nan ).dbl( 2 ).bytes();
      QTest::newRow( "infinite z" ) << WkbBytes().byte( 1 ).u32( 0x80000001u ).dbl( 1 ).dbl( 2 ).dbl( std::numeric_limits<double>::infinity() ).bytes();
      QTest::newRow( "z flag without z" ) << WkbBytes().byte( 1 ).u32( 0x80000001u ).dbl( 1 ).dbl( 2 ).bytes();
      QTest::newRow( "SRID flag truncated" ) << WkbBytes().byte( 1 ).u32( 0x20000001u ).bytes().append( "\0\0", 2 );
    }

    void malformedWkb()
    {
      QFETCH( QByteArray, wkb );
      // an exact-size heap copy, so that an over-read shows under the address sanitizer
      unsigned char *copy = wkb.isEmpty() ? nullptr : new unsigned char[wkb.size()];
      if ( copy )
        std::memcpy( copy, wkb.constData(), size_t( wkb.size() ) );

      SkrGeometry g;
      QVERIFY( !g.fromWkbCopy( copy, size_t( wkb.size() ) ) );
      QVERIFY( g.isNull() );
      QCOMPARE( g.wkbType(), Skerry::WKBUnknown );
      QVERIFY( !g.asWkb() );
      QCOMPARE( g.wkbSize(), size_t( 0 ) );
      QVERIFY( g.exportToWkt().isEmpty() );
      QCOMPARE( g.area(), -1.0 );
      QVERIFY( !g.isGeosValid() );

      // the owning variant frees what it was given
      SkrGeometry owner;
      QVERIFY( !owner.fromWkb( copy, size_t( wkb.size() ) ) );
      QVERIFY( owner.isNull() );
    }

    void unreadableStructureStaysUsable()
    {
      // readable WKB whose polygon GEOS refuses (ring of three points, not closed)
      const QByteArray wkb = WkbBytes().byte( 1 ).u32( 3 ).u32( 1 ).u32( 3 ).dbl( 0 ).dbl( 0 ).dbl( 1 ).dbl( 0 ).dbl( 1 ).dbl( 1 ).bytes();
      SkrGeometry g;
      QVERIFY( g.fromWkbCopy( reinterpret_cast<const unsigned char *>( wkb.constData() ), size_t( wkb.size() ) ) );
      QCOMPARE( g.wkbType(), Skerry::WKBPolygon );
      QVERIFY( !g.isGeosValid() );
      QCOMPARE( g.area(), -1.0 );
      QVERIFY( !g.intersects( GeomPtr( wkt( SQUARE ) ).get() ) );
      QVERIFY( !GeomPtr( g.buffer( 1, 8 ) ) );
      QCOMPARE( g.vertexAt( 2 ), SkrPoint( 1, 1 ) );
    }

    void malformedWkt_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::newRow( "empty" ) << "";
      QTest::newRow( "name only" ) << "POINT";
      QTest::newRow( "one number" ) << "POINT(1)";
      QTest::newRow( "open" ) << "POINT(1 2";
      QTest::newRow( "extra paren" ) << "LINESTRING(0 0, 1 1))";
      QTest::newRow( "cut off" ) << "POLYGON((0 0, 1 1";
      QTest::newRow( "unknown" ) << "BLOB(1 2)";
      QTest::newRow( "collection" ) << "GEOMETRYCOLLECTION(POINT(1 2))";
      QTest::newRow( "deep" ) << QString( 5000, '(' ) + QString( 5000, ')' );
      QTest::newRow( "deep polygon" ) << "POLYGON((((0 0, 1 0, 1 1, 0 0))))";
      QTest::newRow( "nan" ) << "POINT(nan nan)";
      QTest::newRow( "overflow" ) << "POINT(1e999 0)";
      QTest::newRow( "empty point" ) << "POINT EMPTY";
      QTest::newRow( "unclosed ring" ) << "POLYGON((0 0, 1 0, 1 1, 0 1))";
      QTest::newRow( "letters" ) << "LINESTRING(a b, c d)";
    }

    void malformedWkt()
    {
      QFETCH( QString, text );
      QVERIFY( !wkt( text ) );
    }

    // ---- factories ----------------------------------------------------------------

    void factories()
    {
      GeomPtr poly( SkrGeometry::fromPolygon( SkrPolygon() << ( SkrPolyline() << SkrPoint( 0, 0 ) << SkrPoint( 4, 0 ) << SkrPoint( 4, 3 ) ) ) );
      QVERIFY( poly );
      QCOMPARE( poly->exportToWkt(), QStringLiteral( "POLYGON((0 0, 4 0, 4 3, 0 0))" ) );
      QCOMPARE( poly->area(), 6.0 );

      GeomPtr rect( SkrGeometry::fromRect( SkrRectangle( 1, 2, 4, 6 ) ) );
      QCOMPARE( rect->area(), 12.0 );
      QCOMPARE( rect->boundingBox(), SkrRectangle( 1, 2, 4, 6 ) );
      QCOMPARE( rect->length(), 14.0 );

      GeomPtr mp( SkrGeometry::fromMultiPolygon( SkrMultiPolygon() << ( SkrPolygon() << ( SkrPolyline() << SkrPoint( 0, 0 ) << SkrPoint( 1, 0 ) << SkrPoint( 1, 1 ) << SkrPoint( 0, 1 ) ) ) ) );
      QCOMPARE( mp->asMultiPolygon().at( 0 ).at( 0 ).size(), 5 );
      QCOMPARE( mp->type(), Skerry::Polygon );
      QVERIFY( mp->isMultipart() );

      GeomPtr line( SkrGeometry::fromPolyline( SkrPolyline() << SkrPoint( 0, 0 ) << SkrPoint( 3, 4 ) ) );
      QCOMPARE( line->length(), 5.0 );
      QCOMPARE( line->asPolyline(), SkrPolyline() << SkrPoint( 0, 0 ) << SkrPoint( 3, 4 ) );
      QVERIFY( line->asPolygon().isEmpty() );
      QCOMPARE( line->asPoint(), SkrPoint( 0, 0 ) );

      GeomPtr multiline( SkrGeometry::fromMultiPolyline( SkrMultiPolyline() << ( SkrPolyline() << SkrPoint( 0, 0 ) << SkrPoint( 1, 0 ) ) << ( SkrPolyline() << SkrPoint( 0, 1 ) << SkrPoint( 2, 1 ) ) ) );
      QCOMPARE( multiline->length(), 3.0 );
      QCOMPARE( multiline->asMultiPolyline().size(), 2 );

      GeomPtr multipoint( SkrGeometry::fromMultiPoint( SkrMultiPoint() << SkrPoint( 1, 1 ) << SkrPoint( 2, 2 ) ) );
      QCOMPARE( multipoint->asMultiPoint(), SkrMultiPoint() << SkrPoint( 1, 1 ) << SkrPoint( 2, 2 ) );
      QCOMPARE( multipoint->type(), Skerry::Point );

      GeomPtr point( SkrGeometry::fromPoint( SkrPoint( 7, 8 ) ) );
      QCOMPARE( point->asPoint(), SkrPoint( 7, 8 ) );
      QVERIFY( !point->isMultipart() );

      QVERIFY( !GeomPtr( SkrGeometry::fromPoint( SkrPoint( std::nan( "" ), 0 ) ) ) );

      // a captured line of one vertex is kept (the checker reports it) but GEOS cannot use it
      GeomPtr stub( SkrGeometry::fromPolyline( SkrPolyline() << SkrPoint( 1, 1 ) ) );
      QVERIFY( stub );
      QVERIFY( !stub->isGeosValid() );

      SkrGeometry null;
      QVERIFY( null.isNull() );
      QCOMPARE( null.type(), Skerry::UnknownGeometry );
      QVERIFY( !null.convertToMultiType() );
    }

    void multiTypeAndCollection()
    {
      GeomPtr g = wkt( QStringLiteral( "POLYGON Z ((0 0 1, 1 0 1, 1 1 1, 0 0 1))" ) );
      QVERIFY( g->convertToMultiType() );
      QCOMPARE( g->wkbType(), Skerry::WKBMultiPolygon25D );
      QVERIFY( g->convertToMultiType() );
      QCOMPARE( g->wkbType(), Skerry::WKBMultiPolygon25D );

      GeomPtr m = wkt( MULTI_WITH_HOLE );
      QList<SkrGeometry *> parts = m->asGeometryCollection();
      QCOMPARE( parts.size(), 2 );
      QCOMPARE( parts[0]->wkbType(), Skerry::WKBPolygon );
      QCOMPARE( parts[0]->area(), 96.0 );
      QCOMPARE( parts[1]->area(), 100.0 );
      qDeleteAll( parts );
    }

    // ---- predicates and overlay -----------------------------------------------------

    void predicates_data()
    {
      QTest::addColumn<QString>( "a" );
      QTest::addColumn<QString>( "b" );
      // intersects, contains, disjoint, equals, touches, overlaps, within, crosses
      QTest::addColumn<QString>( "expected" );

      QTest::newRow( "overlapping squares" ) << SQUARE << "POLYGON((5 5, 15 5, 15 15, 5 15, 5 5))" << "10000100";
      QTest::newRow( "shared edge" ) << SQUARE << "POLYGON((10 0, 20 0, 20 10, 10 10, 10 0))" << "10001000";
      QTest::newRow( "square holds small" ) << SQUARE << "POLYGON((2 2, 4 2, 4 4, 2 4, 2 2))" << "11000000";
      QTest::newRow( "small in square" ) << "POLYGON((2 2, 4 2, 4 4, 2 4, 2 2))" << SQUARE << "10000010";
      QTest::newRow( "far apart" ) << SQUARE << "POLYGON((20 20, 30 20, 30 30, 20 30, 20 20))" << "00100000";
      QTest::newRow( "line through" ) << SQUARE << "LINESTRING(-5 5, 15 5)" << "10000001";
      QTest::newRow( "same ring other start" ) << SQUARE << "POLYGON((10 0, 10 10, 0 10, 0 0, 10 0))" << "11010010";
      QTest::newRow( "point on boundary" ) << "POINT(10 5)" << SQUARE << "10001000";
      QTest::newRow( "point in hole" ) << "POINT(3 3)" << SQUARE_WITH_HOLE << "00100000";
      QTest::newRow( "crossing lines" ) << "LINESTRING(0 0, 2 2)" << "LINESTRING(0 2, 2 0)" << "10000001";
    }

    void predicates()
    {
      QFETCH( QString, a );
      QFETCH( QString, b );
      QFETCH( QString, expected );
      GeomPtr ga = wkt( a );
      GeomPtr gb = wkt( b );
      QVERIFY( ga && gb );
      QString got;
      got += ga->intersects( gb.get() ) ? '1' : '0';
      got += ga->contains( gb.get() ) ? '1' : '0';
      got += ga->disjoint( gb.get() ) ? '1' : '0';
      got += ga->equals( gb.get() ) ? '1' : '0';
      got += ga->touches( gb.get() ) ? '1' : '0';
      got += ga->overlaps( gb.get() ) ? '1' : '0';
      got += ga->within( gb.get() ) ? '1' : '0';
      got += ga->crosses( gb.get() ) ? '1' : '0';
      QCOMPARE( got, expected );
      QCOMPARE( ga->isGeosEqual( *gb ), expected[3] == '1' );

      // a null operand answers false, never crashes
      QVERIFY( !ga->intersects( static_cast<const SkrGeometry *>( nullptr ) ) );
      QVERIFY( !ga->disjoint( nullptr ) );
      QVERIFY( !ga->contains( static_cast<const SkrPoint *>( nullptr ) ) );
    }

    void pointAndRectangleQueries()
    {
      GeomPtr sq = wkt( SQUARE_WITH_HOLE );
      SkrPoint inside( 5, 5 ), inHole( 3, 3 ), onEdge( 10, 5 );
      QVERIFY( sq->contains( &inside ) );
      QVERIFY( !sq->contains( &inHole ) );
      QVERIFY( !sq->contains( &onEdge ) );
      QVERIFY( sq->intersects( SkrRectangle( 9, 9, 12, 12 ) ) );
      QVERIFY( !sq->intersects( SkrRectangle( 2.5, 2.5, 3.5, 3.5 ) ) ); // inside the hole
      QVERIFY( sq->intersects( SkrRectangle( 10, 1, 10, 2 ) ) );       // degenerate: a line on the edge
      QVERIFY( sq->intersects( SkrRectangle( 1, 1, 1, 1 ) ) );         // degenerate: a point
      QVERIFY( !sq->intersects( SkrRectangle( 11, 11, 11, 11 ) ) );
    }

    void overlay_data()
    {
      QTest::addColumn<QString>( "op" );
      QTest::addColumn<QString>( "a" );
      QTest::addColumn<QString>( "b" );
      QTest::addColumn<QString>( "expected" ); // compared topologically
      QTest::addColumn<double>( "measure" );   // area, or length for lines

      const QString b = QStringLiteral( "POLYGON((5 5, 15 5, 15 15, 5 15, 5 5))" );
      QTest::newRow( "intersection" ) << "intersection" << SQUARE << b << "POLYGON((5 5, 10 5, 10 10, 5 10, 5 5))" << 25.0;
      QTest::newRow( "union" ) << "combine" << SQUARE << b << "POLYGON((0 0, 10 0, 10 5, 15 5, 15 15, 5 15, 5 10, 0 10, 0 0))" << 175.0;
      QTest::newRow( "difference" ) << "difference" << SQUARE << b << "POLYGON((0 0, 10 0, 10 5, 5 5, 5 10, 0 10, 0 0))" << 75.0;
      QTest::newRow( "symmetric difference" ) << "symDifference" << SQUARE << b
                                              << "MULTIPOLYGON(((0 0, 10 0, 10 5, 5 5, 5 10, 0 10, 0 0)), ((10 5, 15 5, 15 15, 5 15, 5 10, 10 10, 10 5)))" << 150.0;
      QTest::newRow( "line clipped" ) << "intersection" << SQUARE << "LINESTRING(-5 5, 15 5)" << "LINESTRING(0 5, 10 5)" << 10.0;
      QTest::newRow( "hole cuts line" ) << "intersection" << SQUARE_WITH_HOLE << "LINESTRING(0 3, 10 3)" << "MULTILINESTRING((0 3, 2 3), (4 3, 10 3))" << 8.0;
      QTest::newRow( "lines joined" ) << "combine" << "LINESTRING(0 0, 1 0)" << "LINESTRING(1 0, 3 0)" << "LINESTRING(0 0, 3 0)" << 3.0;
    }

    void overlay()
    {
      QFETCH( QString, op );
      QFETCH( QString, a );
      QFETCH( QString, b );
      QFETCH( QString, expected );
      QFETCH( double, measure );
      GeomPtr ga = wkt( a ), gb = wkt( b ), ge = wkt( expected );
      QVERIFY( ga && gb && ge );
      GeomPtr r;
      if ( op == QLatin1String( "intersection" ) )
        r.reset( ga->intersection( gb.get() ) );
      else if ( op == QLatin1String( "combine" ) )
        r.reset( ga->combine( gb.get() ) );
      else if ( op == QLatin1String( "difference" ) )
        r.reset( ga->difference( gb.get() ) );
      else
        r.reset( ga->symDifference( gb.get() ) );
      QVERIFY( r );
      QVERIFY2( r->equals( ge.get() ), qPrintable( r->exportToWkt() ) );
      QCOMPARE( r->type(), ge->type() );
      const double got = r->type() == Skerry::Polygon ? r->area() : r->length();
      QVERIFY2( std::fabs( got - measure ) < 1e-9, qPrintable( QString::number( got ) ) );
      QVERIFY( !GeomPtr( ga->intersection( nullptr ) ) );
    }

    void overlayEmptyAndCollections()
    {
      GeomPtr sq = wkt( SQUARE );
      GeomPtr far = wkt( QStringLiteral( "POLYGON((20 20, 30 20, 30 30, 20 30, 20 20))" ) );
      GeomPtr none( sq->intersection( far.get() ) );
      QVERIFY( none );
      QVERIFY( none->isGeosEmpty() );
      QCOMPARE( none->area(), 0.0 );

      // polygons sharing an edge meet in a line
      GeomPtr corner = wkt( QStringLiteral( "POLYGON((10 -10, 40 -10, 40 10, 10 10, 10 -10))" ) );
      GeomPtr edge( sq->intersection( corner.get() ) );
      QVERIFY( edge );
      QCOMPARE( edge->type(), Skerry::Line ); // the shared edge x = 10
      QCOMPARE( edge->length(), 10.0 );

      // a result mixing kinds has no form as one geometry: none at all, with the reason,
      // never the part of the highest dimension
      GeomPtr line = wkt( QStringLiteral( "LINESTRING(20 0, 30 0)" ) );
      QVERIFY( !GeomPtr( sq->combine( line.get() ) ) );
      QVERIFY2( SkrGeometry::lastGeosError().contains( QLatin1String( "polygons and lines" ) ), qPrintable( SkrGeometry::lastGeosError() ) );
      GeomPtr touching = wkt( QStringLiteral( "MULTIPOLYGON(((10 0, 20 0, 20 5, 10 5, 10 0)), ((10 10, 20 10, 20 20, 11 20, 10 10)))" ) );
      QVERIFY( !GeomPtr( sq->intersection( touching.get() ) ) );
      QVERIFY2( SkrGeometry::lastGeosError().contains( QLatin1String( "lines and points" ) ), qPrintable( SkrGeometry::lastGeosError() ) );
      // an overlay that succeeds leaves no reason behind
      QVERIFY( GeomPtr( sq->combine( corner.get() ) ) );
      QVERIFY( SkrGeometry::lastGeosError().isEmpty() );
    }

    void measures()
    {
      GeomPtr sq = wkt( SQUARE );
      GeomPtr far = wkt( QStringLiteral( "POLYGON((20 20, 30 20, 30 30, 20 30, 20 20))" ) );
      QCOMPARE( sq->length(), 40.0 );
      QVERIFY( std::fabs( sq->distance( *far ) - std::sqrt( 200.0 ) ) < 1e-12 );
      QCOMPARE( SkrGeometry().distance( *sq ), -1.0 );

      GeomPtr centroid( sq->centroid() );
      QCOMPARE( centroid->asPoint(), SkrPoint( 5, 5 ) );

      // a circle of 32 segments (8 per quadrant): 16 sin(2 pi / 32)
      GeomPtr circle( GeomPtr( wkt( QStringLiteral( "POINT(3 4)" ) ) )->buffer( 1, 8 ) );
      QVERIFY( std::fabs( circle->area() - 16 * std::sin( 2 * M_PI / 32 ) ) < 1e-9 );

      GeomPtr hull( GeomPtr( wkt( QStringLiteral( "MULTIPOINT((0 0), (10 0), (0 10), (2 2))" ) ) )->convexHull() );
      QCOMPARE( hull->area(), 50.0 );

      GeomPtr simple( GeomPtr( wkt( QStringLiteral( "LINESTRING(0 0, 5 0.1, 10 0)" ) ) )->simplify( 1 ) );
      QCOMPARE( simple->asPolyline(), SkrPolyline() << SkrPoint( 0, 0 ) << SkrPoint( 10, 0 ) );

      GeomPtr z = wkt( QStringLiteral( "POLYGON Z ((0 0 1, 10 0 1, 10 10 1, 0 10 1, 0 0 1))" ) );
      GeomPtr zcut( z->intersection( GeomPtr( wkt( QStringLiteral( "POLYGON((5 -5, 20 -5, 20 20, 5 20, 5 -5))" ) ) ).get() ) );
      QCOMPARE( zcut->area(), 50.0 );
      QVERIFY( Skerry::hasZ( zcut->wkbType() ) );
    }

    // ---- vertices -------------------------------------------------------------------

    void vertexNumbering()
    {
      GeomPtr g = wkt( MULTI_WITH_HOLE );
      QCOMPARE( g->vertexAt( 7 ), SkrPoint( 4, 4 ) );
      QCOMPARE( g->vertexAt( 10 ), SkrPoint( 20, 0 ) );
      QCOMPARE( g->vertexAt( 14 ), SkrPoint( 20, 0 ) );
      QCOMPARE( g->vertexAt( 15 ), SkrPoint( 0, 0 ) );
      QCOMPARE( g->vertexAt( -1 ), SkrPoint( 0, 0 ) );
      QCOMPARE( g->sqrDistToVertexAt( SkrPoint( 4, 7 ), 7 ), 9.0 );
      QCOMPARE( g->sqrDistToVertexAt( SkrPoint( 4, 7 ), 99 ), -1.0 );

      int at, before, after;
      double d;
      SkrPoint p = g->closestVertex( SkrPoint( 29, 9 ), at, before, after, d );
      QCOMPARE( p, SkrPoint( 30, 10 ) );
      QCOMPARE( at, 12 );
      QCOMPARE( before, 11 );
      QCOMPARE( after, 13 );
      QCOMPARE( d, 2.0 );

      // first point of the hole (and its closing twin): neighbours wrap around the ring
      p = g->closestVertex( SkrPoint( 2.5, 2 ), at, before, after, d );
      QCOMPARE( p, SkrPoint( 2, 2 ) );
      QCOMPARE( at, 5 );
      QCOMPARE( before, 8 );
      QCOMPARE( after, 6 );
      QCOMPARE( d, 0.25 );
      QCOMPARE( g->closestVertexWithContext( SkrPoint( 2.5, 2 ), at ), 0.25 );
      QCOMPARE( at, 5 );

      SkrGeometry empty;
      empty.closestVertex( SkrPoint( 0, 0 ), at, before, after, d );
      QCOMPARE( at, -1 );
      QCOMPARE( d, -1.0 );
    }

    void adjacentVertices_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<int>( "vertex" );
      QTest::addColumn<int>( "before" );
      QTest::addColumn<int>( "after" );
      QTest::newRow( "shell start" ) << MULTI_WITH_HOLE << 0 << 3 << 1;
      QTest::newRow( "shell closing" ) << MULTI_WITH_HOLE << 4 << 3 << 1;
      QTest::newRow( "hole middle" ) << MULTI_WITH_HOLE << 7 << 6 << 8;
      QTest::newRow( "hole closing" ) << MULTI_WITH_HOLE << 9 << 8 << 6;
      QTest::newRow( "second part start" ) << MULTI_WITH_HOLE << 10 << 13 << 11;
      QTest::newRow( "second part closing" ) << MULTI_WITH_HOLE << 14 << 13 << 11;
      QTest::newRow( "out of range" ) << MULTI_WITH_HOLE << 15 << -1 << -1;
      QTest::newRow( "line start" ) << "LINESTRING(0 0, 1 0, 2 0)" << 0 << -1 << 1;
      QTest::newRow( "line end" ) << "LINESTRING(0 0, 1 0, 2 0)" << 2 << 1 << -1;
      QTest::newRow( "closed line does not wrap" ) << "LINESTRING(0 0, 1 0, 1 1, 0 0)" << 0 << -1 << 1;
      QTest::newRow( "second line of multi" ) << "MULTILINESTRING((0 0, 1 0), (5 5, 6 6, 7 7))" << 2 << -1 << 3;
      QTest::newRow( "multipoint" ) << "MULTIPOINT((0 0), (1 1))" << 1 << -1 << -1;
    }

    void adjacentVertices()
    {
      QFETCH( QString, text );
      QFETCH( int, vertex );
      QFETCH( int, before );
      QFETCH( int, after );
      int b, a;
      wkt( text )->adjacentVertices( vertex, b, a );
      QCOMPARE( b, before );
      QCOMPARE( a, after );
    }

    void closestSegment()
    {
      GeomPtr g = wkt( MULTI_WITH_HOLE );
      SkrPoint onSeg;
      int after;
      double leftOf = 0;
      QCOMPARE( g->closestSegmentWithContext( SkrPoint( 5, -1 ), onSeg, after, &leftOf ), 1.0 );
      QCOMPARE( onSeg, SkrPoint( 5, 0 ) );
      QCOMPARE( after, 1 );
      QVERIFY( leftOf > 0 ); // below a segment running east: right of it
      QCOMPARE( g->closestSegmentWithContext( SkrPoint( 5, 1 ), onSeg, after, &leftOf ), 1.0 );
      QVERIFY( leftOf < 0 );

      // the hole's closing segment (2 4)-(2 2) ends at its closing vertex 9
      QCOMPARE( g->closestSegmentWithContext( SkrPoint( 2.5, 3 ), onSeg, after ), 0.25 );
      QCOMPARE( after, 9 );
      QCOMPARE( onSeg, SkrPoint( 2, 3 ) );

      QCOMPARE( wkt( QStringLiteral( "POINT(1 1)" ) )->closestSegmentWithContext( SkrPoint( 0, 0 ), onSeg, after ), -1.0 );
      QCOMPARE( after, -1 );
    }

    void insertMoveDelete()
    {
      GeomPtr g = wkt( MULTI_WITH_HOLE );

      // on the first segment of the shell
      QVERIFY( g->insertVertex( 5, 0, 1 ) );
      QCOMPARE( g->vertexAt( 1 ), SkrPoint( 5, 0 ) );
      QCOMPARE( g->vertexAt( 6 ), SkrPoint( 2, 2 ) ); // the hole moved up by one
      QCOMPARE( g->vertexAt( 15 ), SkrPoint( 20, 0 ) );
      QVERIFY( g->isGeosValid() );

      // before the hole's first vertex: lands before its closing point, the ring stays closed
      QVERIFY( g->insertVertex( 1, 3, 6 ) );
      QCOMPARE( g->asMultiPolygon()[0][1], SkrPolyline() << SkrPoint( 2, 2 ) << SkrPoint( 4, 2 ) << SkrPoint( 4, 4 ) << SkrPoint( 2, 4 ) << SkrPoint( 1, 3 ) << SkrPoint( 2, 2 ) );

      // the shell's first vertex and its closing twin move together, from either number
      QVERIFY( g->moveVertex( -1, -1, 0 ) );
      SkrPolyline shell = g->asMultiPolygon()[0][0];
      QCOMPARE( shell.first(), SkrPoint( -1, -1 ) );
      QCOMPARE( shell.last(), SkrPoint( -1, -1 ) );
      QVERIFY( g->moveVertex( -2, -2, 5 ) );
      shell = g->asMultiPolygon()[0][0];
      QCOMPARE( shell.first(), SkrPoint( -2, -2 ) );
      QCOMPARE( shell.last(), SkrPoint( -2, -2 ) );

      // deleting a ring's first vertex re-closes it on the next one
      QVERIFY( g->deleteVertex( 0 ) );
      shell = g->asMultiPolygon()[0][0];
      QCOMPARE( shell, SkrPolyline() << SkrPoint( 5, 0 ) << SkrPoint( 10, 0 ) << SkrPoint( 10, 10 ) << SkrPoint( 0, 10 ) << SkrPoint( 5, 0 ) );
      QVERIFY( g->deleteVertex( 4 ) ); // the closing twin
      shell = g->asMultiPolygon()[0][0];
      QCOMPARE( shell, SkrPolyline() << SkrPoint( 10, 0 ) << SkrPoint( 10, 10 ) << SkrPoint( 0, 10 ) << SkrPoint( 10, 0 ) );
      QVERIFY( !g->deleteVertex( 1 ) ); // a triangle is the least a ring can be

      QVERIFY( !g->insertVertex( 0, 0, 99 ) );
      QVERIFY( !g->moveVertex( 0, 0, -1 ) );
      QVERIFY( !g->deleteVertex( 99 ) );
      QVERIFY( !g->moveVertex( std::nan( "" ), 0, 1 ) );

      GeomPtr line = wkt( QStringLiteral( "LINESTRING(0 0, 1 0, 2 0)" ) );
      QVERIFY( line->insertVertex( -1, 0, 0 ) );
      QCOMPARE( line->vertexAt( 0 ), SkrPoint( -1, 0 ) );
      QVERIFY( line->deleteVertex( 1 ) );
      QVERIFY( line->deleteVertex( 0 ) );
      QVERIFY( !line->deleteVertex( 0 ) ); // two points left
      QCOMPARE( line->exportToWkt(), QStringLiteral( "LINESTRING(1 0, 2 0)" ) );

      GeomPtr point = wkt( QStringLiteral( "POINT(1 1)" ) );
      QVERIFY( !point->deleteVertex( 0 ) );
      QVERIFY( !point->insertVertex( 0, 0, 0 ) );
      QVERIFY( point->moveVertex( 3, 3, 0 ) );
      QCOMPARE( point->asPoint(), SkrPoint( 3, 3 ) );

      GeomPtr mpoint = wkt( QStringLiteral( "MULTIPOINT((0 0), (1 1))" ) );
      QVERIFY( mpoint->deleteVertex( 0 ) );
      QVERIFY( !mpoint->deleteVertex( 0 ) );
      QCOMPARE( mpoint->exportToWkt(), QStringLiteral( "MULTIPOINT((1 1))" ) );
    }

    void insertVertexInterpolatesZ()
    {
      GeomPtr g = wkt( QStringLiteral( "LINESTRING Z (0 0 10, 10 0 20)" ) );
      QVERIFY( g->insertVertex( 2.5, 0, 1 ) );
      QCOMPARE( g->exportToWkt(), QStringLiteral( "LINESTRING Z (0 0 10, 2.5 0 12.5, 10 0 20)" ) );
    }

    // ---- rings and parts ------------------------------------------------------------

    void addRing_data()
    {
      QTest::addColumn<QString>( "base" );
      QTest::addColumn<QVector<double>>( "ringRaw" );
      QTest::addColumn<int>( "code" );
      QTest::addColumn<double>( "area" ); // afterwards

      const QVector<double> inside = QVector<double>( { 6, 6, 8, 6, 8, 8, 6, 8, 6, 6 } );
      QTest::newRow( "ok" ) << SQUARE_WITH_HOLE << inside << 0 << 92.0;
      QTest::newRow( "not a polygon" ) << "LINESTRING(0 0, 10 10)" << inside << 1 << 0.0;
      QTest::newRow( "not closed" ) << SQUARE_WITH_HOLE << QVector<double>( { 6, 6, 8, 6, 8, 8, 6, 8 } ) << 2 << 96.0;
      QTest::newRow( "too few points" ) << SQUARE_WITH_HOLE << QVector<double>( { 6, 6, 8, 8, 6, 6 } ) << 3 << 96.0;
      QTest::newRow( "bow-tie" ) << SQUARE_WITH_HOLE << QVector<double>( { 6, 6, 8, 8, 8, 6, 6, 8, 6, 6 } ) << 3 << 96.0;
      QTest::newRow( "crosses hole" ) << SQUARE_WITH_HOLE << QVector<double>( { 3, 3, 5, 3, 5, 5, 3, 5, 3, 3 } ) << 4 << 96.0;
      QTest::newRow( "crosses shell" ) << SQUARE_WITH_HOLE << QVector<double>( { 8, 8, 12, 8, 12, 12, 8, 12, 8, 8 } ) << 4 << 96.0;
      QTest::newRow( "outside" ) << SQUARE_WITH_HOLE << QVector<double>( { 20, 20, 22, 20, 22, 22, 20, 22, 20, 20 } ) << 5 << 96.0;
      QTest::newRow( "second part of multi" ) << MULTI_WITH_HOLE << QVector<double>( { 22, 2, 24, 2, 24, 4, 22, 4, 22, 2 } ) << 0 << 192.0;
    }

    void addRing()
    {
      QFETCH( QString, base );
      QFETCH( QVector<double>, ringRaw );
      const QList<SkrPoint> ring = pts( ringRaw );
      QFETCH( int, code );
      QFETCH( double, area );
      GeomPtr g = wkt( base );
      const QByteArray before( reinterpret_cast<const char *>( g->asWkb() ), int( g->wkbSize() ) );
      QCOMPARE( g->addRing( ring ), code );
      if ( code == 0 )
      {
        QCOMPARE( g->area(), area );
        QVERIFY( g->isGeosValid() );
      }
      else
      {
        QCOMPARE( QByteArray( reinterpret_cast<const char *>( g->asWkb() ), int( g->wkbSize() ) ), before );
      }
    }

    void addPart_data()
    {
      QTest::addColumn<QString>( "base" );
      QTest::addColumn<QVector<double>>( "partRaw" );
      QTest::addColumn<int>( "code" );
      QTest::addColumn<QString>( "after" );

      QTest::newRow( "single polygon" ) << SQUARE << QVector<double>( { 20, 20, 22, 20, 22, 22, 20, 20 } ) << 1 << QString();
      QTest::newRow( "disjoint polygon" ) << "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))" << QVector<double>( { 5, 5, 6, 5, 6, 6, 5, 5 } ) << 0
                                          << "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))";
      QTest::newRow( "overlapping polygon" ) << "MULTIPOLYGON(((0 0, 4 0, 4 4, 0 0)))" << QVector<double>( { 1, 0.5, 6, 0.5, 6, 6, 1, 0.5 } ) << 3 << QString();
      QTest::newRow( "touching polygon" ) << "MULTIPOLYGON(((0 0, 4 0, 4 4, 0 0)))" << QVector<double>( { 4, 0, 8, 0, 8, 4, 4, 0 } ) << 3 << QString();
      QTest::newRow( "open ring" ) << "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))" << QVector<double>( { 5, 5, 6, 5, 6, 6 } ) << 2 << QString();
      QTest::newRow( "bow-tie ring" ) << "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))" << QVector<double>( { 5, 5, 7, 7, 7, 5, 5, 7, 5, 5 } ) << 2 << QString();
      QTest::newRow( "line of one point" ) << "MULTILINESTRING((0 0, 1 1))" << QVector<double>( { 5, 5 } ) << 2 << QString();
      QTest::newRow( "line" ) << "MULTILINESTRING((0 0, 1 1))" << QVector<double>( { 5, 5, 6, 6 } ) << 0 << "MULTILINESTRING((0 0, 1 1), (5 5, 6 6))";
      QTest::newRow( "point" ) << "MULTIPOINT((0 0))" << QVector<double>( { 5, 5 } ) << 0 << "MULTIPOINT((0 0), (5 5))";
      QTest::newRow( "2.5-D part gets z 0" ) << "MULTIPOLYGON Z (((0 0 3, 1 0 3, 1 1 3, 0 0 3)))" << QVector<double>( { 5, 5, 6, 5, 6, 6, 5, 5 } ) << 0
                                             << "MULTIPOLYGON Z (((0 0 3, 1 0 3, 1 1 3, 0 0 3)), ((5 5 0, 6 5 0, 6 6 0, 5 5 0)))";
      QTest::newRow( "empty list" ) << "MULTIPOINT((0 0))" << QVector<double>() << 2 << QString();
    }

    void addPart()
    {
      QFETCH( QString, base );
      QFETCH( QVector<double>, partRaw );
      const QList<SkrPoint> part = pts( partRaw );
      QFETCH( int, code );
      QFETCH( QString, after );
      GeomPtr g = wkt( base );
      const QString before = g->exportToWkt();
      QCOMPARE( g->addPart( part ), code );
      QCOMPARE( g->exportToWkt(), code == 0 ? after : before );
      QVERIFY( SkrGeometry().addPart( part ) == 1 );
    }

    void deleteRingAndPart()
    {
      GeomPtr g = wkt( MULTI_WITH_HOLE );
      QVERIFY( !g->deleteRing( 0, 0 ) ); // exterior rings stay
      QVERIFY( !g->deleteRing( 1, 1 ) ); // part 1 has no hole
      QVERIFY( !g->deleteRing( 1, 2 ) );
      QVERIFY( g->deleteRing( 1, 0 ) );
      QCOMPARE( g->area(), 200.0 );
      QVERIFY( g->deletePart( 0 ) );
      QCOMPARE( g->exportToWkt(), QStringLiteral( "MULTIPOLYGON(((20 0, 30 0, 30 10, 20 10, 20 0)))" ) );
      QVERIFY( !g->deletePart( 0 ) ); // the last part stays
      QVERIFY( !wkt( SQUARE )->deletePart( 0 ) );
    }

    // ---- split and reshape ----------------------------------------------------------

    void splitGeometry_data()
    {
      QTest::addColumn<QString>( "base" );
      QTest::addColumn<QVector<double>>( "lineRaw" );
      QTest::addColumn<int>( "code" );
      QTest::addColumn<QString>( "kept" );        // compared topologically
      QTest::addColumn<QStringList>( "pieces" );  // the new geometries, in order
      QTest::addColumn<QVector<double>>( "testPointsRaw" );

      QTest::newRow( "line once" ) << "LINESTRING(0 0, 10 0)" << QVector<double>( { 5, -1, 5, 1 } ) << 0
                                   << "LINESTRING(0 0, 5 0)" << QStringList { "LINESTRING(5 0, 10 0)" } << QVector<double>( { 5, 0 } );
      QTest::newRow( "line twice" ) << "LINESTRING(0 0, 10 0)" << QVector<double>( { 2, -1, 2, 1, 8, 1, 8, -1 } ) << 0
                                    << "LINESTRING(0 0, 2 0)" << QStringList { "LINESTRING(2 0, 8 0)", "LINESTRING(8 0, 10 0)" } << QVector<double>( { 2, 0, 8, 0 } );
      QTest::newRow( "line at a vertex" ) << "LINESTRING(0 0, 5 0, 10 0)" << QVector<double>( { 5, -1, 5, 1 } ) << 0
                                          << "LINESTRING(0 0, 5 0)" << QStringList { "LINESTRING(5 0, 10 0)" } << QVector<double>( { 5, 0 } );
      QTest::newRow( "line touched at its end only" ) << "LINESTRING(0 0, 10 0)" << QVector<double>( { 10, -1, 10, 1 } ) << 1
                                                      << "LINESTRING(0 0, 10 0)" << QStringList() << QVector<double>();
      QTest::newRow( "multiline keeps other parts" ) << "MULTILINESTRING((0 0, 10 0), (0 5, 10 5))" << QVector<double>( { 5, -1, 5, 1 } ) << 0
                                                     << "MULTILINESTRING((0 0, 5 0), (0 5, 10 5))" << QStringList { "MULTILINESTRING((5 0, 10 0))" } << QVector<double>( { 5, 0 } );
      QTest::newRow( "square" ) << SQUARE << QVector<double>( { 4, -1, 4, 11 } ) << 0
                                << "POLYGON((4 0, 10 0, 10 10, 4 10, 4 0))" << QStringList { "POLYGON((0 0, 4 0, 4 10, 0 10, 0 0))" } << QVector<double>( { 4, 0, 4, 10 } );
      QTest::newRow( "through the hole" ) << SQUARE_WITH_HOLE << QVector<double>( { 3, -1, 3, 11 } ) << 0
                                          << "POLYGON((3 0, 10 0, 10 10, 3 10, 3 4, 4 4, 4 2, 3 2, 3 0))"
                                          << QStringList { "POLYGON((0 0, 3 0, 3 2, 2 2, 2 4, 3 4, 3 10, 0 10, 0 0))" }
                                          << QVector<double>( { 3, 0, 3, 10, 3, 2, 3, 4 } );
      QTest::newRow( "beside the hole keeps it" ) << SQUARE_WITH_HOLE << QVector<double>( { 6, -1, 6, 11 } ) << 0
                                                  << "POLYGON((0 0, 6 0, 6 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2))"
                                                  << QStringList { "POLYGON((6 0, 10 0, 10 10, 6 10, 6 0))" } << QVector<double>( { 6, 0, 6, 10 } );
      QTest::newRow( "dangling into polygon" ) << SQUARE << QVector<double>( { 5, -1, 5, 5 } ) << 1 << SQUARE << QStringList() << QVector<double>( { 5, 0 } );
      QTest::newRow( "missing" ) << SQUARE << QVector<double>( { 20, 20, 30, 30 } ) << 1 << SQUARE << QStringList() << QVector<double>();
      QTest::newRow( "multipolygon one part" ) << MULTI_WITH_HOLE << QVector<double>( { 25, -1, 25, 11 } ) << 0
                                               << "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2)), ((20 0, 25 0, 25 10, 20 10, 20 0)))"
                                               << QStringList { "MULTIPOLYGON(((25 0, 30 0, 30 10, 25 10, 25 0)))" } << QVector<double>( { 25, 0, 25, 10 } );
      QTest::newRow( "one-point line" ) << SQUARE << QVector<double>( { 5, 5 } ) << 2 << SQUARE << QStringList() << QVector<double>();
      QTest::newRow( "point" ) << "POINT(1 1)" << QVector<double>( { 0, 0, 2, 2 } ) << 2 << "POINT(1 1)" << QStringList() << QVector<double>();
      QTest::newRow( "invalid polygon" ) << "POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))" << QVector<double>( { 2, -1, 2, 11 } ) << 7
                                         << "POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))" << QStringList() << QVector<double>();
    }

    void splitGeometry()
    {
      QFETCH( QString, base );
      QFETCH( QVector<double>, lineRaw );
      const QList<SkrPoint> line = pts( lineRaw );
      QFETCH( int, code );
      QFETCH( QString, kept );
      QFETCH( QStringList, pieces );
      QFETCH( QVector<double>, testPointsRaw );
      const QList<SkrPoint> testPoints = pts( testPointsRaw );

      GeomPtr g = wkt( base );
      const double before = g->type() == Skerry::Polygon ? g->area() : g->length();
      QList<SkrGeometry *> made;
      QList<SkrPoint> topo;
      QCOMPARE( g->splitGeometry( line, made, true, topo ), code );

      GeomPtr expected = wkt( kept );
      // (GEOS compares nothing with an invalid geometry: then the text must match)
      QVERIFY2( g->exportToWkt() == expected->exportToWkt() || g->isGeosEqual( *expected ), qPrintable( g->exportToWkt() ) );
      QCOMPARE( g->wkbType(), expected->wkbType() );
      QCOMPARE( made.size(), pieces.size() );
      double total = g->type() == Skerry::Polygon ? g->area() : g->length();
      for ( int i = 0; i < made.size(); ++i )
      {
        GeomPtr piece( made[i] );
        QVERIFY2( piece->isGeosEqual( *wkt( pieces[i] ) ), qPrintable( piece->exportToWkt() ) );
        QCOMPARE( piece->wkbType(), g->wkbType() );
        total += g->type() == Skerry::Polygon ? piece->area() : piece->length();
      }
      if ( g->isGeosValid() )
        QVERIFY( std::fabs( total - before ) < 1e-9 );

      auto sorted = []( QList<SkrPoint> l ) {
        std::sort( l.begin(), l.end(), []( const SkrPoint &a, const SkrPoint &b ) { return a.x() < b.x() || ( a.x() == b.x() && a.y() < b.y() ); } );
        return l;
      };
      QCOMPARE( sorted( topo ), sorted( testPoints ) );

      // without topological editing no test points are made
      GeomPtr again = wkt( base );
      QList<SkrGeometry *> made2;
      QList<SkrPoint> topo2;
      again->splitGeometry( line, made2, false, topo2 );
      qDeleteAll( made2 );
      QVERIFY( topo2.isEmpty() );
    }

    /**
     * The z and m of a large result are found by place through a grid: a circle of 200,000
     * vertices cut in two takes its values back in about the time GEOS takes, and every
     * vertex of the halves has the value of its place on the circle.
     */
    void valuesOfLargeResults()
    {
      const int n = 200000;
      QStringList points;
      for ( int i = 0; i <= n; ++i )
      {
        const int k = i % n;
        const double a = 2 * M_PI * k / n;
        // z and m: the angle, in two units
        points << QStringLiteral( "%1 %2 %3 %4" ).arg( std::cos( a ), 0, 'g', 17 ).arg( std::sin( a ), 0, 'g', 17 ).arg( k ).arg( -k );
      }
      GeomPtr circle = wkt( QStringLiteral( "POLYGON ZM ((%1))" ).arg( points.join( ',' ) ) );
      QVERIFY( circle && circle->hasM() );
      QElapsedTimer timer;
      timer.start();
      QList<SkrGeometry *> made;
      QList<SkrPoint> topo;
      QCOMPARE( circle->splitGeometry( pts( { 0.001, -2, 0.001, 2 } ), made, false, topo ), 0 );
      QCOMPARE( made.size(), 1 );
      std::unique_ptr<SkrGeometry> other( made.takeFirst() );
      GeomPtr clip = wkt( QStringLiteral( "POLYGON((-2 -2, 0.5 -2, 0.5 2, -2 2, -2 -2))" ) );
      GeomPtr clipped( circle->intersection( clip.get() ) );
      QVERIFY( clipped );
      QVERIFY2( timer.elapsed() < 30000, qPrintable( QStringLiteral( "%1 ms" ).arg( timer.elapsed() ) ) );

      for ( const SkrGeometry *g : { circle.get(), other.get(), clipped.get() } )
      {
        QVERIFY( g->hasM() && Skerry::hasZ( g->wkbType() ) );
        const QByteArray wkb = g->exportToIsoWkb();
        // ISO polygon ZM: header 5, rings 4, points 4, then x y z m
        QCOMPARE( qFromLittleEndian<quint32>( reinterpret_cast<const uchar *>( wkb.constData() ) + 1 ), quint32( 3003 ) );
        const int count = int( qFromLittleEndian<quint32>( reinterpret_cast<const uchar *>( wkb.constData() ) + 9 ) );
        QVERIFY( count > 1000 );
        for ( int i = 0; i < count; ++i )
        {
          double c[4];
          std::memcpy( c, wkb.constData() + 13 + 32 * i, 32 );
          if ( std::fabs( std::hypot( c[0], c[1] ) - 1 ) > 1e-6 )
          {
            // a vertex of the cut: inside the circle, its values along the cut
            QVERIFY( std::fabs( c[0] - 0.001 ) < 1e-9 || std::fabs( c[0] - 0.5 ) < 1e-9 );
            continue;
          }
          double angle = std::atan2( c[1], c[0] );
          if ( angle < 0 )
            angle += 2 * M_PI;
          const double k = angle / ( 2 * M_PI ) * n;
          // within the segment the vertex lies on (the closing point has k 0, written as n)
          QVERIFY2( std::fabs( c[2] - k ) <= 1 || std::fabs( c[2] + n - k ) <= 1 || std::fabs( c[2] - k + n ) <= 1,
                    qPrintable( QStringLiteral( "(%1 %2) z %3, angle says %4" ).arg( c[0] ).arg( c[1] ).arg( c[2] ).arg( k ) ) );
          QCOMPARE( c[3], -c[2] );
        }
      }
    }

    void splitKeepsZ()
    {
      GeomPtr g = wkt( QStringLiteral( "LINESTRING Z (0 0 0, 10 0 100)" ) );
      QList<SkrGeometry *> made;
      QList<SkrPoint> topo;
      QCOMPARE( g->splitGeometry( pts( { 4, -1, 4, 1 } ), made, false, topo ), 0 );
      QCOMPARE( g->exportToWkt(), QStringLiteral( "LINESTRING Z (0 0 0, 4 0 40)" ) );
      QCOMPARE( made.size(), 1 );
      QCOMPARE( made[0]->exportToWkt(), QStringLiteral( "LINESTRING Z (4 0 40, 10 0 100)" ) );
      qDeleteAll( made );
    }

    void reshape_data()
    {
      QTest::addColumn<QString>( "base" );
      QTest::addColumn<QVector<double>>( "lineRaw" );
      QTest::addColumn<int>( "code" );
      QTest::addColumn<QString>( "after" ); // compared topologically

      QTest::newRow( "line detour" ) << "LINESTRING(0 0, 10 0)" << QVector<double>( { 2, -1, 2, 1, 8, 1, 8, -1 } ) << 0
                                     << "LINESTRING(0 0, 2 0, 2 1, 8 1, 8 0, 10 0)";
      QTest::newRow( "line drawn backwards" ) << "LINESTRING(0 0, 10 0)" << QVector<double>( { 8, -1, 8, 1, 2, 1, 2, -1 } ) << 0
                                              << "LINESTRING(0 0, 2 0, 2 1, 8 1, 8 0, 10 0)";
      QTest::newRow( "polygon grows" ) << SQUARE << QVector<double>( { 8, 2, 12, 2, 12, 8, 8, 8 } ) << 0
                                       << "POLYGON((0 0, 10 0, 10 2, 12 2, 12 8, 10 8, 10 10, 0 10, 0 0))";
      QTest::newRow( "polygon bitten" ) << SQUARE << QVector<double>( { 12, 2, 8, 2, 8, 8, 12, 8 } ) << 0
                                        << "POLYGON((0 0, 10 0, 10 2, 8 2, 8 8, 10 8, 10 10, 0 10, 0 0))";
      QTest::newRow( "across the ring start" ) << SQUARE << QVector<double>( { -1, 2, 2, 2, 2, -1 } ) << 0
                                               << "POLYGON((0 2, 2 2, 2 0, 10 0, 10 10, 0 10, 0 2))";
      QTest::newRow( "misses" ) << SQUARE << QVector<double>( { 20, 20, 30, 30 } ) << 3 << SQUARE;
      QTest::newRow( "meets once" ) << SQUARE << QVector<double>( { 5, 5, 15, 5 } ) << 3 << SQUARE;
      QTest::newRow( "result invalid" ) << SQUARE_WITH_HOLE << QVector<double>( { -1, 1, 3, 1, 3, 5, -1, 5 } ) << 3 << SQUARE_WITH_HOLE;
      QTest::newRow( "one point" ) << SQUARE << QVector<double>( { 5, 5 } ) << 2 << SQUARE;
      QTest::newRow( "point geometry" ) << "POINT(0 0)" << QVector<double>( { -1, -1, 1, 1 } ) << 1 << "POINT(0 0)";
    }

    void reshape()
    {
      QFETCH( QString, base );
      QFETCH( QVector<double>, lineRaw );
      const QList<SkrPoint> line = pts( lineRaw );
      QFETCH( int, code );
      QFETCH( QString, after );
      GeomPtr g = wkt( base );
      const QString before = g->exportToWkt();
      QCOMPARE( g->reshapeGeometry( line ), code );
      QVERIFY2( g->isGeosEqual( *wkt( after ) ), qPrintable( g->exportToWkt() ) );
      if ( code != 0 )
        QCOMPARE( g->exportToWkt(), before );
      QVERIFY( g->isGeosValid() );
    }

    void makeDifference()
    {
      GeomPtr g = wkt( SQUARE );
      GeomPtr b = wkt( QStringLiteral( "POLYGON((5 5, 15 5, 15 15, 5 15, 5 5))" ) );
      QCOMPARE( g->makeDifference( b.get() ), 0 );
      QCOMPARE( g->area(), 75.0 );
      QCOMPARE( g->wkbType(), Skerry::WKBPolygon );

      // a strip through the middle would leave two parts of a single polygon
      GeomPtr s = wkt( SQUARE );
      const QString before = s->exportToWkt();
      QCOMPARE( s->makeDifference( GeomPtr( wkt( QStringLiteral( "POLYGON((4 -1, 6 -1, 6 11, 4 11, 4 -1))" ) ) ).get() ), 2 );
      QCOMPARE( s->exportToWkt(), before );
      QVERIFY( s->convertToMultiType() );
      QCOMPARE( s->makeDifference( GeomPtr( wkt( QStringLiteral( "POLYGON((4 -1, 6 -1, 6 11, 4 11, 4 -1))" ) ) ).get() ), 0 );
      QCOMPARE( s->area(), 80.0 );
      QCOMPARE( s->asMultiPolygon().size(), 2 );

      QCOMPARE( g->makeDifference( GeomPtr( wkt( QStringLiteral( "POINT(50 50)" ) ) ).get() ), 0 );
      QCOMPARE( g->makeDifference( nullptr ), 1 );
    }

    void avoidIntersections_data()
    {
      QTest::addColumn<QString>( "geometry" );
      QTest::addColumn<QStringList>( "obstacles" );
      QTest::addColumn<int>( "code" );
      QTest::addColumn<QString>( "after" ); // empty: POLYGON EMPTY

      const QString strip = QStringLiteral( "POLYGON((4 -1, 6 -1, 6 11, 4 11, 4 -1))" );
      QTest::newRow( "neighbour takes a corner" ) << SQUARE << QStringList { "POLYGON((5 5, 15 5, 15 15, 5 15, 5 5))" } << 0
          << "POLYGON((0 0, 10 0, 10 5, 5 5, 5 10, 0 10, 0 0))";
      QTest::newRow( "two neighbours" ) << SQUARE
                                        << QStringList { "POLYGON((5 -5, 15 -5, 15 15, 5 15, 5 -5))", "POLYGON((-5 -5, 2 -5, 2 15, -5 15, -5 -5))" }
                                        << 0 << "POLYGON((2 0, 5 0, 5 10, 2 10, 2 0))";
      QTest::newRow( "apart" ) << SQUARE << QStringList { "POLYGON((20 0, 30 0, 30 10, 20 10, 20 0))" } << 0 << SQUARE;
      QTest::newRow( "lines and points are passed over" ) << SQUARE << QStringList { "LINESTRING(-1 5, 11 5)", "POINT(5 5)" } << 0 << SQUARE;
      // a single polygon cut in two stays as it was; a multi-polygon takes both pieces
      QTest::newRow( "would split a single polygon" ) << SQUARE << QStringList { strip } << 2 << SQUARE;
      QTest::newRow( "splits a multi-polygon" ) << "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0)))" << QStringList { strip } << 0
          << "MULTIPOLYGON(((0 0, 4 0, 4 10, 0 10, 0 0)), ((6 0, 10 0, 10 10, 6 10, 6 0)))";
      QTest::newRow( "wholly covered" ) << SQUARE << QStringList { "POLYGON((-1 -1, 11 -1, 11 11, -1 11, -1 -1))" } << 0 << QString();
      QTest::newRow( "not a polygon" ) << "LINESTRING(0 0, 10 10)" << QStringList { SQUARE } << 1 << "LINESTRING(0 0, 10 10)";
    }

    void avoidIntersections()
    {
      QFETCH( QString, geometry );
      QFETCH( QStringList, obstacles );
      QFETCH( int, code );
      QFETCH( QString, after );

      GeomPtr g = wkt( geometry );
      QList<SkrGeometry> others;
      for ( const QString &o : obstacles )
        others << *wkt( o );
      QCOMPARE( g->avoidIntersections( others ), code );
      if ( after.isEmpty() )
        QVERIFY2( g->isGeosEmpty() && g->type() == Skerry::Polygon, qPrintable( g->exportToWkt() ) );
      else
        QVERIFY2( g->isGeosEqual( *wkt( after ) ), qPrintable( g->exportToWkt() ) );

      // without a source of obstacles (no project) nothing changes
      GeomPtr alone = wkt( geometry );
      SkrGeometry::setAvoidIntersectionsSource( nullptr );
      QCOMPARE( alone->avoidIntersections(), code == 1 ? 1 : 0 );
      QCOMPARE( alone->exportToWkt(), wkt( geometry )->exportToWkt() );
    }

    void translateAndTransform()
    {
      GeomPtr g = wkt( QStringLiteral( "LINESTRING(0 0, 10 0)" ) );
      QCOMPARE( g->translate( 1, 2 ), 0 );
      QCOMPARE( g->exportToWkt(), QStringLiteral( "LINESTRING(1 2, 11 2)" ) );
      QCOMPARE( SkrGeometry().translate( 1, 1 ), 1 );

      const QString wgs84 = QStringLiteral( "+proj=longlat +datum=WGS84 +no_defs" );
      const QString mercator = QStringLiteral( "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +no_defs" );
      SkrCoordinateTransform ct( wgs84, mercator );
      GeomPtr p = wkt( QStringLiteral( "LINESTRING(0 0, 10 0)" ) );
      QCOMPARE( p->transform( ct ), 0 );
      // 10 degrees of the sphere's 6378137 m radius: 10 * pi / 180 * 6378137
      QVERIFY( std::fabs( p->vertexAt( 1 ).x() - 1113194.9079327357 ) < 1e-6 );
      QVERIFY( std::fabs( p->vertexAt( 1 ).y() ) < 1e-6 );

      // a point the projection cannot take: the exception leaves the whole geometry as it was
      GeomPtr bad = wkt( QStringLiteral( "LINESTRING(0 0, 10 95)" ) );
      const QString before = bad->exportToWkt();
      bool thrown = false;
      try
      {
        bad->transform( ct );
      }
      catch ( SkrCsException & )
      {
        thrown = true;
      }
      QVERIFY( thrown );
      QCOMPARE( bad->exportToWkt(), before );
    }

    // ---- validation -----------------------------------------------------------------

    void validate_data()
    {
      QTest::addColumn<QByteArray>( "wkb" );
      // one line per error: the start of its text and, when it has one, its location
      QTest::addColumn<QStringList>( "expected" );

      auto fromWkt = []( const char *text ) {
        GeomPtr g = wkt( QString::fromLatin1( text ) );
        return QByteArray( reinterpret_cast<const char *>( g->asWkb() ), int( g->wkbSize() ) );
      };
      QTest::newRow( "valid polygon with hole" ) << fromWkt( SQUARE_WITH_HOLE ) << QStringList();
      QTest::newRow( "valid multipolygon" ) << fromWkt( MULTI_WITH_HOLE ) << QStringList();
      QTest::newRow( "crossing lines of a multiline are fine" ) << fromWkt( "MULTILINESTRING((0 0, 2 2), (0 2, 2 0))" ) << QStringList();
      QTest::newRow( "bow-tie" ) << fromWkt( "POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))" )
                                 << QStringList { "segments 0 and 2 of ring 0 intersect|5,5" };
      QTest::newRow( "self-crossing line" ) << fromWkt( "LINESTRING(0 0, 10 0, 10 10, 4 -2)" )
                                            << QStringList { "segments 0 and 2 of line 0 intersect|5,0" };
      QTest::newRow( "line folding back" ) << fromWkt( "LINESTRING(0 0, 10 0, 5 0)" )
                                           << QStringList { "segments 0 and 1 of line 0 intersect|5,0" };
      QTest::newRow( "duplicate node" ) << fromWkt( "LINESTRING(0 0, 1 1, 1 1, 2 0)" )
                                        << QStringList { "line 0 contains a duplicate node|1,1" };
      QTest::newRow( "unclosed ring" )
          << WkbBytes().byte( 1 ).u32( 3 ).u32( 1 ).u32( 4 ).dbl( 0 ).dbl( 0 ).dbl( 1 ).dbl( 0 ).dbl( 1 ).dbl( 1 ).dbl( 0 ).dbl( 1 ).bytes()
          << QStringList { "ring 0 not closed|0,0" };
      QTest::newRow( "ring too short" )
          << WkbBytes().byte( 1 ).u32( 3 ).u32( 1 ).u32( 3 ).dbl( 0 ).dbl( 0 ).dbl( 1 ).dbl( 0 ).dbl( 1 ).dbl( 1 ).bytes()
          << QStringList { "ring 0 with less than four vertices|" };
      QTest::newRow( "line too short" ) << WkbBytes().byte( 1 ).u32( 2 ).u32( 1 ).dbl( 0 ).dbl( 0 ).bytes()
                                        << QStringList { "line 0 with less than two vertices|" };
      QTest::newRow( "hole outside" ) << fromWkt( "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (20 20, 22 20, 22 22, 20 22, 20 20))" )
                                      << QStringList { "ring 1 not in exterior ring|20,20" };
      QTest::newRow( "hole crossing shell" ) << fromWkt( "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (8 2, 12 2, 12 4, 8 4, 8 2))" )
                                             << QStringList { "segment 1 of ring 0 intersects segment 0 of ring 1|10,2",
                                                              "segment 1 of ring 0 intersects segment 2 of ring 1|10,4" };
      QTest::newRow( "hole in hole" ) << fromWkt( "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (1 1, 9 1, 9 9, 1 9, 1 1), (2 2, 3 2, 3 3, 2 2))" )
                                      << QStringList { "ring 2 lies inside ring 1|2,2" };
      QTest::newRow( "polygon inside polygon" ) << fromWkt( "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0)), ((2 2, 3 2, 3 3, 2 2)))" )
                                                << QStringList { "polygon 1 lies inside polygon 0|2,2" };
      QTest::newRow( "polygon in the other's hole is fine" ) << fromWkt( "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0), (1 1, 9 1, 9 9, 1 9, 1 1)), ((2 2, 3 2, 3 3, 2 2)))" )
                                                             << QStringList();
      QTest::newRow( "overlapping polygons" ) << fromWkt( "MULTIPOLYGON(((0 0, 4 0, 4 4, 0 4, 0 0)), ((2 -1, 6 -1, 6 1, 2 1, 2 -1)))" )
                                              << QStringList { "segment 0 of ring 0 of polygon 0 intersects segment 3 of ring 0 of polygon 1|2,0",
                                                               "segment 1 of ring 0 of polygon 0 intersects segment 2 of ring 0 of polygon 1|4,1" };
    }

    void validate()
    {
      QFETCH( QByteArray, wkb );
      QFETCH( QStringList, expected );
      SkrGeometry g;
      QVERIFY( g.fromWkbCopy( reinterpret_cast<const unsigned char *>( wkb.constData() ), size_t( wkb.size() ) ) );

      QList<SkrGeometry::Error> errors;
      g.validateGeometry( errors );
      QStringList got;
      for ( const SkrGeometry::Error &e : errors )
        got << e.what().section( QLatin1String( " at " ), 0, 0 ).section( QLatin1String( " (" ), 0, 0 ) + '|' + ( e.hasWhere() ? e.where().toString() : QString() );
      got.sort();
      expected.sort();
      QCOMPARE( got, expected );

      // the same through the thread, with the results arriving queued on this thread
      SkrGeometryValidator validator( &g );
      QStringList viaThread;
      connect( &validator, &SkrGeometryValidator::errorFound, this, [&viaThread]( const SkrGeometry::Error &e ) { viaThread << e.what(); }, Qt::QueuedConnection );
      QEventLoop loop;
      connect( &validator, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection );
      QTimer::singleShot( 10000, &loop, &QEventLoop::quit );
      validator.start();
      loop.exec();
      QVERIFY( validator.isFinished() );
      QCOMPARE( viaThread.size(), errors.size() );
    }

    void validatorCopiesAndStops()
    {
      // a long zigzag crossing itself everywhere: many errors, a check worth stopping
      SkrPolyline zigzag;
      for ( int i = 0; i < 3000; ++i )
        zigzag << SkrPoint( i % 2 ? 0 : 100, i * 0.01 ) << SkrPoint( i % 2 ? 100 : 0, i * 0.01 + 0.5 );
      GeomPtr g( SkrGeometry::fromPolyline( zigzag ) );

      auto *validator = new SkrGeometryValidator( g.get() );
      g.reset(); // the validator has its own copy
      int received = 0;
      connect( validator, &SkrGeometryValidator::errorFound, this, [&received]( const SkrGeometry::Error & ) { ++received; }, Qt::QueuedConnection );
      validator->start();
      QTRY_VERIFY( received > 0 );
      QVERIFY( validator->isRunning() );
      QElapsedTimer timer;
      timer.start();
      delete validator; // stops and waits
      QVERIFY( timer.elapsed() < 2000 );
      QCoreApplication::processEvents();

      // a geometry-less check reports an unknown type
      QList<SkrGeometry::Error> errors;
      SkrGeometry().validateGeometry( errors );
      QCOMPARE( errors.size(), 1 );
      QVERIFY( !errors[0].hasWhere() );
    }

    void errorValue()
    {
      SkrGeometry::Error plain( QStringLiteral( "text" ) );
      QVERIFY( !plain.hasWhere() );
      QCOMPARE( plain.what(), QStringLiteral( "text" ) );
      SkrGeometry::Error located( QStringLiteral( "text" ), SkrPoint( 1, 2 ) );
      QVERIFY( located.hasWhere() );
      QCOMPARE( located.where(), SkrPoint( 1, 2 ) );
      const QVariant v = QVariant::fromValue( located );
      QCOMPARE( v.value<SkrGeometry::Error>().where(), SkrPoint( 1, 2 ) );
    }
};

SKERRY_TEST_MAIN( TestSkrGeometry )
#include "testskrgeometry.moc"
