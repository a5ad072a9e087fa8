/*
 * Runs the postgres provider, and GDAL's PostGIS raster driver, against a PostgreSQL server
 * started for this run, and checks both what the layers show and what the database holds
 * afterwards. initTestCase starts that server and fills the table parcels, whose four rows later
 * tests count by number and name; tests that edit use tables of their own. The usual path is a
 * source string from uri(), a layer from layer() and its rows through names(), while sql() and
 * mPg.scalar() reach the database without the layer. The slots share one database and run in their
 * order of declaration, so tables, sequences and functions made by one are still there for the
 * next. Settings, environment variables and singletons are process-wide, so a test that changes
 * them has to put them back for those after it.
 */
#include "skrcredentials.h"
#include "skrdatasourceuri.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrogrconnectionstring.h"
#include "skrmaptopixel.h"
#include "skrpasswordstore.h"
#include "skrpostgresconnections.h"
#include "skrpostgresfilter.h"
#include "skrproject.h"
#include "skrquerybuilder.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrrendercontext.h"
#include "skrsourceaccess.h"
#include "skrpythonrunner.h"
#include "skrmaplayerregistry.h"
#include "skrproviderregistry.h"
#include "skrtestpostgres.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrvectorlayereditbuffer.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QSettings>
#include <QPainter>
#include <QProcess>
#include <QTime>
#include <QtTest/QtTest>

#include <cmath>
#include <memory>

// QTest::addColumn and QFETCH carry their values in a QVariant, which takes a type of the
// program's own only once it is declared as a metatype. rectangleSelection_data needs this for its
// "rect" column. The macro specialises a Qt template, so it stands in the global namespace and
// ahead of the first use.
Q_DECLARE_METATYPE( SkrRectangle )

namespace
{
  //! Answers password requests with a given password and remembers what it was asked.
  class ScriptedCredentials : public SkrCredentials
  {
    public:
      // Empty means that nobody answers: request() then returns false, as if the user had
      // cancelled.
      QString password;
      // One entry for each request, so the size counts how often a password was asked for and the
      // text shows what the user would have read. passwords() checks both.
      QStringList realms;
    protected:
      // Overwrites pw even when it refuses, then with an empty string. The second argument is left
      // as the caller passed it.
      bool request( const QString &realm, QString &, QString &pw, const QString & ) override
      {
        realms << realm;
        pw = password;
        return !password.isEmpty();
      }
  };
}

// The PostGIS provider against a server of the test's own: reading, filters, editing in
// one transaction, keys, hostile names and values, and passwords.
class TestSkrPostgresProvider : public QObject
{
    Q_OBJECT

  private slots:
    // QtTest runs these slots from top to bottom and calls a slot named like a test plus _data
    // first, to fill its table of rows. The order matters to the shared database:
    // filterNeverWrites creates the sequence counter with a plain CREATE and would fail after
    // filtersByAllowList, which leaves one behind. A new slot has to fit in with the objects that
    // exist by its turn.
    void initTestCase();
    void cleanupTestCase();
    void fieldsTypesAndValues_data();
    void fieldsTypesAndValues();
    void extentAndCount();
    void rectangleSelection_data();
    void rectangleSelection();
    void subsetStrings();
    void hostileSubsetsRefused_data();
    void hostileSubsetsRefused();
    void filterNeverWrites();
    void filtersByAllowList_data();
    void filtersByAllowList();
    void readsRunReadOnly();
    void queryBuilderChecksFilters();
    void serverKeywordsKnown();
    void postgisRasters_data();
    void postgisRasters();
    void postgisRasterStatementsBounded_data();
    void postgisRasterStatementsBounded();
    void postgisRasterSublayersOpen();
    void everydayPostgisFilters_data();
    void everydayPostgisFilters();
    void commitWritesEverything();
    void editsKeepZAndM_data();
    void editsKeepZAndM();
    void failedCommitRollsBackAndKeepsChanges();
    void commitUnderAnotherConnectionsLockIsBounded();
    void commitOfRewrittenValuesReadsBack_data();
    void commitOfRewrittenValuesReadsBack();
    void commitThatDoesNotReadBackRollsBack_data();
    void commitThatDoesNotReadBackRollsBack();
    void keys();
    void hostileNamesAreQuoted();
    void hostileConnectionValues();
    void passwords();
    void storedPasswordRestoredOnlyForItsConnection();
    void connectionsOfEarlierSettings_data();
    void connectionsOfEarlierSettings();
    void otherColumnKinds();

  private:
    //! The data source of \a table (schema public) with its geometry column \a geom and the extra \a params.
    QString uri( const QString &table, const QString &geom = QStringLiteral( "geom" ), const QString &extra = QString() ) const;
    // The caller owns the layer. One is returned even for a source that cannot be opened, so
    // callers ask isValid() and take the reason from the provider's errors().
    std::unique_ptr<SkrVectorLayer> layer( const QString &source ) const;
    // Reads the rows through select() and nextFeature() and returns their "name" values sorted.
    // The default rectangle is empty and sets no bounds, so rows without a geometry come too.
    QStringList names( SkrVectorLayer *layer, const SkrRectangle &rect = SkrRectangle(), bool exact = false ) const;
    // Returns false on failure instead of checking by itself: QVERIFY leaves only the function it
    // stands in, so the caller wraps the call and the test itself ends.
    bool sql( const QString &statement );
    //! The raster table "rt" (two rasters of 10 by 10 pixels, of 7 and 9) and a role \a user that reads it, with the server's password.
    bool rasterReader( const QString &user );

    // The one server for all slots, running from initTestCase to cleanupTestCase. What a test
    // leaves in it is seen by the tests after it.
    SkrTestPostgres mPg;
};

// A check that fails here makes QtTest skip the test functions, so none of them runs without a
// server or without the table parcels.
void TestSkrPostgresProvider::initTestCase()
{
  QString error;
  QVERIFY2( mPg.start( &error ), qPrintable( QStringLiteral( "The test's PostgreSQL server did not start: " ) + error ) );
  // Without the provider's plugin each layer below would merely be invalid; this check names the
  // cause once, at the start.
  QVERIFY( SkrProviderRegistry::instance()->providerList().contains( QStringLiteral( "postgres" ) ) );
  // Holds for the whole run. connectionsOfEarlierSettings switches it row by row and turns it on
  // again at its end.
  SkrTestUtils::useSecretsInMemory( true );
  // The expected results below are worked out from these rows. The key counts in insertion order:
  // west 1, east 2, tri 3, none 4. The geometries span x 0 to 11 (east) and y 0 to 6 (tri), "none"
  // has no geometry, and east's NULL note differs from tri's empty one. A row added or changed
  // here alters counts, extents and name lists in many tests.
  QVERIFY( sql( QStringLiteral(
                  "CREATE TABLE parcels (gid serial PRIMARY KEY, name varchar(20), small int2 CHECK (small >= 0), big int8, price numeric(10,2),"
                  " ratio float8, note text, active boolean, born date, seen timestamp, seenz timestamptz, at time, geom geometry(Polygon,4326));"
                  "CREATE INDEX ON parcels USING GIST (geom);"
                  "INSERT INTO parcels (name,small,big,price,ratio,note,active,born,seen,seenz,at,geom) VALUES"
                  " ('west',1,5000000000,12.50,0.25,'a''b',true,'2020-02-29','2020-02-29 10:11:12','2020-02-29 10:11:12+02','10:11:12',"
                  "  ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 1,0 0))',4326)),"
                  " ('east',2,-7,0,-1.5,NULL,false,NULL,NULL,NULL,NULL,ST_GeomFromText('POLYGON((10 0,11 0,11 1,10 1,10 0))',4326)),"
                  " ('tri',3,0,1,1,'',NULL,NULL,NULL,NULL,NULL,ST_GeomFromText('POLYGON((2 2,6 2,2 6,2 2))',4326)),"
                  " ('none',4,0,1,1,'x',true,NULL,NULL,NULL,NULL,NULL);" ) ) );
}

void TestSkrPostgresProvider::cleanupTestCase()
{
  SkrTestUtils::useSecretsInMemory( false );
  mPg.stop();
}

// The server's message goes to the log before false is returned, since the caller's QVERIFY shows
// only the expression that failed.
bool TestSkrPostgresProvider::sql( const QString &statement )
{
  QString error;
  if ( !mPg.exec( statement, &error ) )
  {
    qWarning() << error;
    return false;
  }
  return true;
}

// Can be called again with another user: the first INSERT adds only to an empty table, the second
// only when exactly one row is there, so two rows remain two. The role is created without such a
// condition, so each call needs a name not used before. That name is put into the statement
// unquoted and must be a plain lower-case identifier.
bool TestSkrPostgresProvider::rasterReader( const QString &user )
{
  // Each raster has its upper left corner at (0, 10) and pixels of 1 by -1, so it covers x and y
  // from 0 to 10 and the point (5.5, 5.5) is the middle of a pixel. Every pixel of a raster has
  // the same value: 7 in row rid 1, 9 in row rid 2.
  return sql( QStringLiteral( "CREATE EXTENSION IF NOT EXISTS postgis_raster;"
                              "CREATE TABLE IF NOT EXISTS rt (rid serial PRIMARY KEY, name text, rast raster);"
                              "INSERT INTO rt (name, rast) SELECT 'a', ST_AddBand(ST_MakeEmptyRaster(10, 10, 0, 10, 1, -1, 0, 0, 4326), '8BUI'::text, 7)"
                              " WHERE NOT EXISTS (SELECT 1 FROM rt);"
                              "INSERT INTO rt (name, rast) SELECT 'b', ST_AddBand(ST_MakeEmptyRaster(10, 10, 0, 10, 1, -1, 0, 0, 4326), '8BUI'::text, 9)"
                              " WHERE (SELECT count(*) FROM rt) = 1;"
                              "CREATE ROLE %1 LOGIN PASSWORD '%2'; GRANT SELECT ON rt TO %1;" ).arg( user, mPg.password() ) );
}

// The schema is fixed to public, so a table in another schema needs a source built by hand, as in
// hostileNamesAreQuoted. The extra text is appended after a blank just as given, without quoting,
// which lets callers pass key='gid' as well as filters that are meant to be refused.
QString TestSkrPostgresProvider::uri( const QString &table, const QString &geom, const QString &extra ) const
{
  SkrDataSourceURI u( mPg.connectionInfo() );
  u.setDataSource( QStringLiteral( "public" ), table, geom );
  return u.uri() + ( extra.isEmpty() ? QString() : ' ' + extra );
}

std::unique_ptr<SkrVectorLayer> TestSkrPostgresProvider::layer( const QString &source ) const
{
  return std::unique_ptr<SkrVectorLayer>( new SkrVectorLayer( source, QStringLiteral( "test" ), QStringLiteral( "postgres" ), false ) );
}

// The result is sorted because a SELECT without ORDER BY promises no order. A read that fails part
// way simply ends the loop, so an empty list can mean no rows or an error; readsRunReadOnly looks
// at the provider's errors to tell them apart.
QStringList TestSkrPostgresProvider::names( SkrVectorLayer *l, const SkrRectangle &rect, bool exact ) const
{
  QStringList result;
  const int nameIndex = l->fieldNameIndex( QStringLiteral( "name" ) );
  // Asks for the geometry as well, although only the name is used: the exact test of a rectangle
  // needs the shape and not just its bounding box.
  l->select( SkrAttributeList() << nameIndex, rect, true, exact );
  SkrFeature f;
  while ( l->nextFeature( f ) )
    result << f.attributeMap().value( nameIndex ).toString();
  result.sort();
  return result;
}

// One row for each column type, with the field type and length the layer has to report, the value
// in the row west and whether east holds NULL there. The lengths are 20 from varchar(20), the
// precision 10 from numeric(10,2), 5 and 20 for the two integer types, and 0 for types declared
// without one.
void TestSkrPostgresProvider::fieldsTypesAndValues_data()
{
  QTest::addColumn<QString>( "field" );
  QTest::addColumn<int>( "type" );
  QTest::addColumn<int>( "length" );
  QTest::addColumn<QVariant>( "west" );
  QTest::addColumn<bool>( "eastIsNull" );

  QTest::newRow( "varchar" ) << "name" << int( QVariant::String ) << 20 << QVariant( "west" ) << false;
  QTest::newRow( "int2" ) << "small" << int( QVariant::Int ) << 5 << QVariant( 1 ) << false;
  // The largest unsigned 32-bit number is 4294967295. Cut to 32 bits, 5000000000 would come back
  // as 705032704, so a conversion through int shows at once.
  QTest::newRow( "int8 beyond 32 bits" ) << "big" << int( QVariant::LongLong ) << 20 << QVariant( qlonglong( 5000000000LL ) ) << false;
  QTest::newRow( "numeric" ) << "price" << int( QVariant::Double ) << 10 << QVariant( 12.5 ) << false;
  QTest::newRow( "float8" ) << "ratio" << int( QVariant::Double ) << 0 << QVariant( 0.25 ) << false;
  QTest::newRow( "text with a quote" ) << "note" << int( QVariant::String ) << 0 << QVariant( "a'b" ) << true;
  QTest::newRow( "boolean" ) << "active" << int( QVariant::Bool ) << 0 << QVariant( true ) << false;
  QTest::newRow( "date" ) << "born" << int( QVariant::Date ) << 0 << QVariant( QDate( 2020, 2, 29 ) ) << true;
  QTest::newRow( "timestamp" ) << "seen" << int( QVariant::DateTime ) << 0 << QVariant( QDateTime( QDate( 2020, 2, 29 ), QTime( 10, 11, 12 ) ) ) << true;
  // Inserted as 10:11:12+02, which is 08:11:12 in UTC. The expected value is given in UTC so that
  // it depends neither on the server's time zone nor on that of the machine.
  QTest::newRow( "timestamp with zone, in UTC" ) << "seenz" << int( QVariant::DateTime ) << 0
      << QVariant( QDateTime( QDate( 2020, 2, 29 ), QTime( 8, 11, 12 ), Qt::UTC ) ) << true;
  QTest::newRow( "time" ) << "at" << int( QVariant::Time ) << 0 << QVariant( QTime( 10, 11, 12 ) ) << true;
}

void TestSkrPostgresProvider::fieldsTypesAndValues()
{
  QFETCH( QString, field );
  QFETCH( int, type );
  QFETCH( int, length );
  QFETCH( QVariant, west );
  QFETCH( bool, eastIsNull );

  const auto l = layer( uri( QStringLiteral( "parcels" ) ) );
  // The provider pointer is tested first because this message is built for layers that failed to
  // open, which may have none.
  QVERIFY2( l->isValid(), qPrintable( l->dataProvider() ? l->dataProvider()->errors().join( ';' ) : QString() ) );
  QCOMPARE( l->geometryType(), Skerry::Polygon );
  QCOMPARE( l->crs().authid(), QStringLiteral( "EPSG:4326" ) );
  QCOMPARE( l->dataProvider()->fieldCount(), 12u ); // the key and eleven others; the geometry is none
  const int index = l->fieldNameIndex( field );
  QVERIFY( index >= 0 );
  const SkrField f = l->pendingFields().value( index );
  QCOMPARE( int( f.type() ), type );
  QCOMPARE( f.length(), length );

  QMap<QString, QVariant> byName;
  // The name is read along with the field under test so that values can be looked up by row: the
  // order in which the server returns rows is not fixed. For the row testing "name" itself the
  // same index is simply listed twice.
  l->select( SkrAttributeList() << l->fieldNameIndex( QStringLiteral( "name" ) ) << index, SkrRectangle(), false );
  SkrFeature feature;
  while ( l->nextFeature( feature ) )
    byName.insert( feature.attributeMap().value( l->fieldNameIndex( QStringLiteral( "name" ) ) ).toString(), feature.attributeMap().value( index ) );
  // Four different names must arrive. Fewer would mean a lost row or a name that was not read, and
  // the lookups below would then yield an empty QVariant that passes for NULL.
  QCOMPARE( byName.size(), 4 );
  QVariant value = byName.value( QStringLiteral( "west" ) );
  // Date-times are compared as moments, both sides turned to UTC, so that a value held as local
  // time and one held in UTC agree when they mean the same instant.
  if ( type == QVariant::DateTime )
    QCOMPARE( value.toDateTime().toUTC(), west.toDateTime().toUTC() );
  else
    QCOMPARE( value, west );
  QCOMPARE( byName.value( QStringLiteral( "east" ) ).isNull(), eastIsNull );
}

// Three ways to a count and an extent: exact values, values estimated from the planner's
// statistics, and the fall back to exact ones where no statistics exist.
void TestSkrPostgresProvider::extentAndCount()
{
  const auto exact = layer( uri( QStringLiteral( "parcels" ) ) );
  QVERIFY( exact->isValid() );
  QCOMPARE( exact->featureCount(), 4L );
  // The x range comes from west (0) and east (11), the upper y from tri (6). The row "none" is one
  // of the four counted but adds nothing to the extent.
  QCOMPARE( exact->extent(), SkrRectangle( 0, 0, 11, 6 ) );

  // the planner's statistics: an estimate that holds the data
  QVERIFY( sql( QStringLiteral( "ANALYZE parcels" ) ) );
  const auto estimated = layer( uri( QStringLiteral( "parcels" ), QStringLiteral( "geom" ), QStringLiteral( "estimatedmetadata=true" ) ) );
  QVERIFY( estimated->isValid() );
  QCOMPARE( estimated->featureCount(), 4L );
  const SkrRectangle e = estimated->extent();
  // An estimated extent may be somewhat wider than the data but must not cut any of it. The data
  // measure 11 by 6, so limits of 12 and 7 leave less than one unit of slack in each direction.
  QVERIFY2( e.xMinimum() <= 0 && e.yMinimum() <= 0 && e.xMaximum() >= 11 && e.yMaximum() >= 6 && e.width() < 12 && e.height() < 7,
            qPrintable( e.toString() ) );

  // a table never analysed has no statistics: the exact values serve
  QVERIFY( sql( QStringLiteral( "CREATE TABLE fresh AS SELECT * FROM parcels" ) ) );
  // CREATE TABLE AS copies the rows but not the primary key, so the source has to name the key
  // column itself.
  const auto fresh = layer( uri( QStringLiteral( "fresh" ), QStringLiteral( "geom" ), QStringLiteral( "estimatedmetadata=true key='gid'" ) ) );
  QVERIFY( fresh->isValid() );
  QCOMPARE( fresh->featureCount(), 4L );
  QCOMPARE( fresh->extent(), SkrRectangle( 0, 0, 11, 6 ) );
}

// The rows tell apart three cases: no rectangle at all, a rectangle compared with bounding boxes,
// and one compared with the shapes themselves.
void TestSkrPostgresProvider::rectangleSelection_data()
{
  QTest::addColumn<SkrRectangle>( "rect" );
  QTest::addColumn<bool>( "exact" );
  QTest::addColumn<QStringList>( "expected" );

  // An empty rectangle is no condition, so "none" is listed although it has no geometry. Any real
  // rectangle leaves it out.
  QTest::newRow( "all" ) << SkrRectangle() << false << QStringList( { "east", "none", "tri", "west" } );
  QTest::newRow( "one square" ) << SkrRectangle( 0.2, 0.2, 0.4, 0.4 ) << false << QStringList( { "west" } );
  // tri begins at y = 2, above the upper limit of 1.5, while both unit squares end at y = 1.
  QTest::newRow( "two" ) << SkrRectangle( -1, -1, 20, 1.5 ) << false << QStringList( { "east", "west" } );
  // tri's bounding box runs from 2 to 6 both ways and holds this rectangle, but its slanted edge
  // is the line x + y = 8 and the rectangle's nearest corner (5, 5) already sums to 10. The box
  // test finds the triangle, the exact test of the next row does not.
  QTest::newRow( "bounding box only" ) << SkrRectangle( 5, 5, 5.9, 5.9 ) << false << QStringList( { "tri" } );
  QTest::newRow( "exact test leaves it" ) << SkrRectangle( 5, 5, 5.9, 5.9 ) << true << QStringList();
  QTest::newRow( "nothing" ) << SkrRectangle( 100, 100, 101, 101 ) << false << QStringList();
}

void TestSkrPostgresProvider::rectangleSelection()
{
  QFETCH( SkrRectangle, rect );
  QFETCH( bool, exact );
  QFETCH( QStringList, expected );
  const auto l = layer( uri( QStringLiteral( "parcels" ) ) );
  QVERIFY( l->isValid() );
  QCOMPARE( names( l.get(), rect, exact ), expected );
  // again: a second selection starts afresh
  QCOMPARE( names( l.get(), rect, exact ), expected );
}

// Follows one filter through its life: set, counted, kept in the source string, kept in a project,
// held against a bad successor and cleared.
void TestSkrPostgresProvider::subsetStrings()
{
  const auto l = layer( uri( QStringLiteral( "parcels" ) ) );
  QVERIFY( l->isValid() );
  // Of small = 1, 2, 3, 4 the condition keeps 2 (east) and 3 (tri); 4 is "none", which the name
  // excludes. The extent then starts at x = 2, tri's left side, instead of 0.
  QVERIFY( l->setSubsetString( QStringLiteral( "\"small\" >= 2 AND name <> 'none'" ) ) );
  QCOMPARE( l->featureCount(), 2L );
  QCOMPARE( names( l.get() ), QStringList( { "east", "tri" } ) );
  QCOMPARE( l->extent(), SkrRectangle( 2, 0, 11, 6 ) );
  // the extremes of a field are those of the filtered rows
  const int small = l->dataProvider()->fieldNameIndex( QStringLiteral( "small" ) );
  // Over the whole table the extremes would be 1 and 4.
  QCOMPARE( l->dataProvider()->minimumValue( small ).toInt(), 2 );
  QCOMPARE( l->dataProvider()->maximumValue( small ).toInt(), 3 );
  // the filter is part of the layer's source
  QVERIFY( l->source().contains( QStringLiteral( "sql=" ) ) );
  // Opened from the string alone, so the count of 2 shows that the filter travels inside the
  // source and not only in the first layer object.
  const auto reopened = layer( l->source() );
  QVERIFY( reopened->isValid() );
  QCOMPARE( reopened->featureCount(), 2L );
  // and a project keeps it
  {
    QDomDocument doc;
    QDomElement layers = doc.createElement( QStringLiteral( "projectlayers" ) );
    doc.appendChild( layers );
    QVERIFY( l->writeXML( layers, doc ) );
    const QDomElement node = layers.firstChildElement( QStringLiteral( "maplayer" ) );
    QCOMPARE( node.firstChildElement( QStringLiteral( "subsetString" ) ).text(), QStringLiteral( "\"small\" >= 2 AND name <> 'none'" ) );
    // the project keeps no password: the test's connection gets it back as the password store would give it
    QDomElement datasource = node.firstChildElement( QStringLiteral( "datasource" ) );
    // QDomElement is a handle to a shared node, so these changes to datasource also change the
    // node that readXML gets below. The text child is replaced as a whole by the source with its
    // password, and the mark goes so that the layer does not count as one whose password was taken
    // out.
    datasource.removeAttribute( QStringLiteral( "passwordRemoved" ) );
    datasource.removeChild( datasource.firstChild() );
    datasource.appendChild( doc.createTextNode( l->source() ) );
    SkrVectorLayer back;
    QVERIFY( back.readXML( node ) );
    QCOMPARE( back.subsetString(), QStringLiteral( "\"small\" >= 2 AND name <> 'none'" ) );
    QCOMPARE( back.featureCount(), 2L );
  }

  // a filter the server cannot run is refused, the old one stays
  QVERIFY( !l->setSubsetString( QStringLiteral( "nosuchcolumn = 1" ) ) );
  QCOMPARE( l->subsetString(), QStringLiteral( "\"small\" >= 2 AND name <> 'none'" ) );
  QCOMPARE( l->featureCount(), 2L );

  // An empty string takes the filter off, and all four rows are back.
  QVERIFY( l->setSubsetString( QString() ) );
  QCOMPARE( l->featureCount(), 4L );

  // a source whose filter is refused makes no layer
  const auto bad = layer( uri( QStringLiteral( "parcels" ), QStringLiteral( "geom" ), QStringLiteral( "sql=1=1); DELETE FROM parcels; --" ) ) );
  QVERIFY( !bad->isValid() );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM parcels" ) ), QStringLiteral( "4" ) );
}

// Each text tries to be more than one condition: it ends the statement, leaves the parentheses,
// comments out what follows, leaves a literal open or spells a name so that it is read
// differently.
void TestSkrPostgresProvider::hostileSubsetsRefused_data()
{
  QTest::addColumn<QString>( "subset" );
  QTest::newRow( "second statement" ) << "1=1; DELETE FROM parcels";
  QTest::newRow( "closing the parenthesis" ) << "1=1) OR (1=1";
  QTest::newRow( "comment out the rest" ) << "1=1 --";
  QTest::newRow( "block comment" ) << "1=1 /* x */";
  QTest::newRow( "open literal" ) << "name = 'west";
  // After C++ has read its own escapes the server sees E'\\'): the two backslashes are one escaped
  // backslash, so the next quote ends the literal. A reader that took that quote for an escaped
  // one would see the DELETE as harmless text.
  QTest::newRow( "escaped backslash ends an E literal" ) << "name = E'\\\\'); DELETE FROM parcels; --";
  QTest::newRow( "open dollar quote" ) << "name = $x$west";
  QTest::newRow( "statement end after dollar quote" ) << "name = $$west$$; DELETE FROM parcels";
  // "$" goes on a name as the server reads it (letters outside ASCII included): no quote starts there
  QTest::newRow( "name ending in dollars" ) << "EXISTS(SELECT 1 AS x$$a$) ) OR ( EXISTS(SELECT 1 AS y$$a$)";
  // The euro sign is part of the name for the server, and so is the $a$ after it. A reader that
  // saw $a$ open a quote would find its end at the second $a$ and balanced parentheses around it;
  // the server instead sees the enclosing parenthesis closed and a new one opened behind OR.
  QTest::newRow( "letter outside ASCII before a dollar" ) << QStringLiteral( "EXISTS(SELECT 1 AS x\u20ac$a$) ) OR ( EXISTS(SELECT 1 AS y\u20ac$a$)" );
  // In a U& name \006B stands for the character with the hexadecimal code 6B, the letter k, so the
  // server reads dblink_exec. A comparison of the raw text with a list of names would miss it.
  QTest::newRow( "name spelled with escapes" ) << "U&\"dblin\\006B_exec\"('dbname=x', 'DELETE FROM parcels') IS NOT NULL";
  QTest::newRow( "parameter" ) << "name = $1";
}

void TestSkrPostgresProvider::hostileSubsetsRefused()
{
  QFETCH( QString, subset );
  const auto l = layer( uri( QStringLiteral( "parcels" ) ) );
  QVERIFY( l->isValid() );
  // A refusal leaves the layer as it was: no filter is recorded, all four rows still read, and the
  // table itself is whole.
  QVERIFY( !l->setSubsetString( subset ) );
  QCOMPARE( l->subsetString(), QString() );
  QCOMPARE( names( l.get() ).size(), 4 );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM parcels" ) ), QStringLiteral( "4" ) );
}

void TestSkrPostgresProvider::filterNeverWrites()
{
  // quotes and dollar quotes inside a condition are no way out of it
  const auto l = layer( uri( QStringLiteral( "parcels" ) ) );
  // Semicolon, comment dashes, parenthesis and an escaped quote all stand inside literals here, so
  // the condition is a valid one and must be taken. east is missing from the result because its
  // note is NULL, and a comparison with NULL is not true.
  QVERIFY( l->setSubsetString( QStringLiteral( "name <> $$;--$$ AND note <> E'\\'); DELETE FROM parcels; --' AND name <> ')'" ) ) );
  QCOMPARE( names( l.get() ), QStringList( { "none", "tri", "west" } ) );

  // a condition that would write runs where nothing can be written: the sequence stays
  QVERIFY( sql( QStringLiteral( "CREATE SEQUENCE counter" ) ) );
  const QString before = mPg.scalar( QStringLiteral( "SELECT last_value FROM counter" ) );
  const auto writer = layer( uri( QStringLiteral( "parcels" ) ) );
  // The return value is left unchecked on purpose: whether the filter is refused or fails when it
  // is read, what counts is the state of the sequence.
  writer->setSubsetString( QStringLiteral( "nextval('counter') > 0" ) );
  names( writer.get() );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT last_value FROM counter" ) ), before );
  // This is the check that notices a single call: a new sequence has last_value 1, and its first
  // nextval also leaves it at 1 and only turns is_called to true. Advances of a sequence are not
  // undone by a rollback, so a trace would stay.
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT is_called FROM counter" ) ), QStringLiteral( "f" ) );
}

// A filter holds only what a condition over the layer's rows needs: each row an attack
// (a function that runs a query given as text, one that acts outside the read, a subquery,
// a cast to a type that looks things up) or a legitimate twin with the rows it reads. The
// attacks are refused by name before the server sees them, and change nothing.
void TestSkrPostgresProvider::filtersByAllowList_data()
{
  QTest::addColumn<QString>( "filter" );   // %1: a connection string of the test server
  QTest::addColumn<QStringList>( "rows" ); // names of the rows read
  QTest::addColumn<QString>( "refused" );  // part of the message; empty: the filter is taken

  // The quotes are doubled because the call stands inside a quoted text in the first rows; the row
  // "second connection" uses it directly and halves them again. When arg() puts this text into a
  // filter it does not look at the inserted part again, so the %1 in here survives for
  // filtersByAllowList to replace.
  const QString dropBy = QStringLiteral( "dblink_exec(''%1'', ''DROP TABLE secret'')" );
  QTest::newRow( "query given as text, through text search" )
      << QStringLiteral( "ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery WHERE %1 IS NOT NULL') IS NOT NULL" ).arg( dropBy )
      << QStringList() << "ts_rewrite";
  QTest::newRow( "query given as text, through xml" )
      << QStringLiteral( "query_to_xml('SELECT %1', true, false, '') IS NOT NULL" ).arg( dropBy ) << QStringList() << "query_to_xml";
  // Refused for the subquery: the word SELECT in the filter itself is named before the function
  // inside it matters.
  QTest::newRow( "query given as text, through statistics" )
      << QStringLiteral( "(SELECT count(*) FROM ts_stat('SELECT to_tsvector(%1)')) > 0" ).arg( dropBy ) << QStringList() << "SELECT";
  QTest::newRow( "cursor read as xml" ) << "cursor_to_xml('c', 1, false, false, '') IS NOT NULL" << QStringList() << "cursor_to_xml";
  QTest::newRow( "second connection" ) << QStringLiteral( "%1 IS NOT NULL" ).arg( QString( dropBy ).replace( QLatin1String( "''" ), QLatin1String( "'" ) ) )
                                       << QStringList() << "dblink_exec";
  QTest::newRow( "other sessions ended" ) << "pg_terminate_backend(pg_backend_pid())" << QStringList() << "pg_terminate_backend";
  QTest::newRow( "subquery of another table" ) << "gid IN (SELECT id FROM secret)" << QStringList() << "SELECT";
  QTest::newRow( "cast to a type that looks up the catalogue" ) << "name::regclass IS NULL" << QStringList() << "regclass";
  QTest::newRow( "sequence advanced" ) << "nextval('counter') > 0" << QStringList() << "nextval";
  // note_read() is created by filtersByAllowList and inserts a row into the table reads, so a call
  // that got through would show there as a count above 0.
  QTest::newRow( "function of the database's own" ) << "note_read()" << QStringList() << "note_read";

  QTest::newRow( "name and area" ) << "\"name\" ILIKE 'W%' AND ST_Area(geom) > 0.5" << QStringList( { "west" } ) << "";
  QTest::newRow( "casts" ) << "small::int >= 2 AND CAST(small AS bigint) < 4 AND price::numeric(10,2) >= 0" << QStringList( { "east", "tri" } ) << "";
  QTest::newRow( "dates" ) << "CAST(born AS date) = '2020-02-29' AND date_part('year', born) = 2020 AND extract(year from seen) = 2020 AND born < now()"
                           << QStringList( { "west" } ) << "";
  QTest::newRow( "in and between" ) << "name IN ('west', 'east') AND small BETWEEN 1 AND 2" << QStringList( { "east", "west" } ) << "";
  // tri matches by name. east matches because its note is NULL and coalesce makes it 'n'; tri's
  // note is an empty string and would not match that way.
  QTest::newRow( "text functions" ) << "lower(upper(name)) = 'tri' OR coalesce(note, 'n') = 'n'" << QStringList( { "east", "tri" } ) << "";
  QTest::newRow( "intersection with an envelope" ) << "ST_Intersects(geom, ST_MakeEnvelope(-1, -1, 1.5, 1.5, 4326))" << QStringList( { "west" } ) << "";
  // The literals carry their type in front, one of them in four words, so this checks that type
  // names before a text are not taken for columns. west matches by its date; the other rows have
  // NULL in both columns.
  QTest::newRow( "typed literals" ) << "born = date '2020-02-29' OR seenz > timestamp with time zone '2030-01-01 00:00+00'" << QStringList( { "west" } ) << "";
  QTest::newRow( "qualified column, dollar quote" ) << "\"parcels\".\"name\" = $$east$$" << QStringList( { "east" } ) << "";
  QTest::newRow( "substring and pattern" ) << "substring(name from 1 for 2) = 'we' AND name ~ '^w'" << QStringList( { "west" } ) << "";
  QTest::newRow( "text search" ) << "to_tsvector('simple', name) @@ to_tsquery('simple', 'west')" << QStringList( { "west" } ) << "";
  // small > 2 holds for tri and none, whose keys are 3 and 4 by the order of insertion in
  // initTestCase.
  QTest::newRow( "case and arrays" ) << "CASE WHEN small > 2 THEN true ELSE false END AND gid = ANY(ARRAY[3, 4])" << QStringList( { "none", "tri" } ) << "";
}

void TestSkrPostgresProvider::filtersByAllowList()
{
  QFETCH( QString, filter );
  QFETCH( QStringList, rows );
  QFETCH( QString, refused );
  // Runs before each row, so that an earlier row cannot spoil a later one: the table secret and
  // the sequence counter are made anew. The table reads is kept and has to stay empty through all
  // rows.
  QVERIFY( sql( QStringLiteral( "CREATE EXTENSION IF NOT EXISTS dblink; DROP TABLE IF EXISTS secret; CREATE TABLE secret (id int);"
                                "INSERT INTO secret VALUES (1); DROP SEQUENCE IF EXISTS counter; CREATE SEQUENCE counter;"
                                "CREATE TABLE IF NOT EXISTS reads (n int);"
                                "CREATE OR REPLACE FUNCTION note_read() RETURNS boolean LANGUAGE sql VOLATILE AS 'INSERT INTO reads VALUES (1) RETURNING true'" ) ) );
  const QString conninfo = QStringLiteral( "host=%1 port=%2 dbname=%3 user=%4 password=%5" )
                           .arg( mPg.host() ).arg( mPg.port() ).arg( mPg.database(), mPg.user(), mPg.password() );
  // Done with replace() and not arg(): a filter without a %1 passes unchanged, and the percent
  // sign of a LIKE pattern is left alone.
  const QString condition = QString( filter ).replace( QLatin1String( "%1" ), conninfo );

  // from the source, and set on a layer read without one
  const auto fromSource = layer( uri( QStringLiteral( "parcels" ), QStringLiteral( "geom" ), QStringLiteral( "sql=" ) + condition ) );
  const auto l = layer( uri( QStringLiteral( "parcels" ) ) );
  QVERIFY( l->isValid() );
  const bool taken = l->setSubsetString( condition );
  // Taken directly after the filter was set, so that the message belongs to that filter and not to
  // a later read.
  const QString errors = l->dataProvider()->errors().join( '\n' );
  if ( refused.isEmpty() )
  {
    QVERIFY2( taken, qPrintable( errors ) );
    QCOMPARE( names( l.get() ), rows );
    QVERIFY( fromSource->isValid() );
    QCOMPARE( names( fromSource.get() ), rows );
  }
  else
  {
    QVERIFY( !taken );
    QVERIFY( !fromSource->isValid() );
    QVERIFY2( errors.contains( QStringLiteral( "The filter" ) ) && errors.contains( refused ), qPrintable( errors ) );
    QCOMPARE( l->subsetString(), QString() );
    QCOMPARE( l->featureCount(), 4L );
  }
  // Checked for taken and refused filters alike: the table secret still has its row, the sequence
  // was not called and no row was written to reads.
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM secret" ) ), QStringLiteral( "1" ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT is_called FROM counter" ) ), QStringLiteral( "f" ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM reads" ) ), QStringLiteral( "0" ) );
}

// Reads run in a read-only transaction: a write that comes with what a layer reads (a view
// that advances a sequence or calls a function that writes) fails, and changes nothing.
void TestSkrPostgresProvider::readsRunReadOnly()
{
  QVERIFY( sql( QStringLiteral( "CREATE TABLE IF NOT EXISTS reads (n int); DELETE FROM reads;"
                                "CREATE SEQUENCE IF NOT EXISTS readcounter;"
                                "CREATE OR REPLACE FUNCTION note_read() RETURNS boolean LANGUAGE sql VOLATILE AS 'INSERT INTO reads VALUES (1) RETURNING true';"
                                "CREATE OR REPLACE VIEW noted AS SELECT gid, name, geom FROM parcels WHERE note_read();"
                                "CREATE OR REPLACE VIEW numbered AS SELECT gid, name, geom, nextval('readcounter') AS n FROM parcels;" ) ) );
  // A view may fail while the layer opens or only when its rows are read, and either is accepted.
  // Where the layer is valid the read must give no row and the server's message about the
  // read-only transaction; the state of the database is checked below in both cases.
  for ( const QString &view : { QStringLiteral( "noted" ), QStringLiteral( "numbered" ) } )
  {
    const auto l = layer( uri( view, QStringLiteral( "geom" ), QStringLiteral( "key='gid'" ) ) );
    if ( l->isValid() )
    {
      QCOMPARE( names( l.get() ), QStringList() );
      QVERIFY2( l->dataProvider()->errors().join( '\n' ).contains( QStringLiteral( "read-only transaction" ) ),
                qPrintable( l->dataProvider()->errors().join( '\n' ) ) );
    }
  }
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM reads" ) ), QStringLiteral( "0" ) );
  // A transaction that was merely rolled back would not be enough for this check, since PostgreSQL
  // does not undo nextval. The call itself has to be refused.
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT is_called FROM readcounter" ) ), QStringLiteral( "f" ) );
  // the table itself still reads
  QCOMPARE( names( layer( uri( QStringLiteral( "parcels" ) ) ).get() ).size(), 4 );
}

// The query builder on a connection the user typed applies the same check: a refused filter
// counts nothing and says why, its twin counts its rows.
void TestSkrPostgresProvider::queryBuilderChecksFilters()
{
  const auto l = layer( uri( QStringLiteral( "parcels" ) ) );
  QVERIFY( l->isValid() );
  SkrQueryBuilder builder( l.get() );
  QString error;
  // -1 means that nothing was counted; 0 would be a proper answer for a condition no row meets.
  QCOMPARE( builder.countMatching( QStringLiteral( "query_to_xml('SELECT 1', true, false, '') IS NOT NULL" ), &error ), -1L );
  QVERIFY2( error.contains( QStringLiteral( "query_to_xml" ) ), qPrintable( error ) );
  QCOMPARE( builder.countMatching( QStringLiteral( "\"name\" ILIKE 'W%' AND ST_Area(geom) > 0.5" ), &error ), 1L );
  // Counting is a trial: the layer's own filter stays empty even after a condition that was
  // accepted.
  QCOMPARE( l->subsetString(), QString() );
}

// The server's own list of keywords that can name no column: the check knows each, so that a
// raster table's where= (whose columns are not known) never takes one for a column.
void TestSkrPostgresProvider::serverKeywordsKnown()
{
  QString error;
  QVERIFY( mPg.exec( QStringLiteral( "SELECT 1" ), &error ) );
  // Asked of the running server, so a release with new keywords shows here. Among pg_get_keywords'
  // codes R is reserved, T is reserved but usable for a function or type, and C is unreserved but
  // not usable for those. Code U, the plain unreserved words, is left out.
  const QString words = mPg.scalar( QStringLiteral( "SELECT string_agg(word, ' ') FROM pg_get_keywords() WHERE catcode IN ('R', 'C', 'T')" ) );
  // Guards the loop below against an empty answer, which would split into one empty word and check
  // nothing. The number counts characters, not words.
  QVERIFY( words.size() > 100 );
  for ( const QString &word : words.split( ' ' ) )
    QVERIFY2( SkrPostgresFilter::isSqlKeyword( word ), qPrintable( word ) );
}

// A PostGIS raster source goes to GDAL, which puts its where= into its own statements and
// hands the rest to libpq after its own reading of the quotes: a where= that is more than a
// condition is refused (it dropped a table, another ended the program), and a source reads
// with its password and, where it has none, with libpq's own credentials: the user's own
// source as psql would, one a project not trusted names only for a stored connection's own
// server.
void TestSkrPostgresProvider::postgisRasters_data()
{
  QTest::addColumn<QString>( "options" );    // after the connection
  QTest::addColumn<QString>( "credential" ); // "password": in the source; "stored": a stored connection and the password file; "environment": $PGPASSWORD only, named by a project not trusted; "own environment": the same, named by the user
  QTest::addColumn<int>( "value" );          // the pixel read; 0: the source is refused
  QTest::addColumn<QString>( "says" );       // part of the message of a refused source

  const QString rt = QStringLiteral( "table=rt column=rast mode=2 " );
  QTest::newRow( "with its password" ) << rt + "where='rid = 1'" << "password" << 7 << "";
  QTest::newRow( "stored connection, password file" ) << rt + "where='rid = 1'" << "stored" << 7 << "";
  QTest::newRow( "stored connection, GDAL's own sublayer" ) << "schema='public' table='rt' column='rast' where='\"rid\" = 2'" << "stored" << 9 << "";
  QTest::newRow( "another connection a project names gets no password" ) << rt + "where='rid = 1'" << "environment" << 0 << "no password supplied";
  QTest::newRow( "another connection the user names, $PGPASSWORD" ) << rt + "where='rid = 1'" << "own environment" << 7 << "";
  // The text closes a subquery and names it foo, runs its own statement and then opens another
  // subquery, so that whatever the driver writes behind the condition would fit again. The table
  // secret exists to show whether the DROP was run.
  QTest::newRow( "where= ends the statement and drops a table" )
      << rt + "where='true group by ST_SRID(rast)) foo; DROP TABLE secret; SELECT * FROM (SELECT 1 FROM rt WHERE true'" << "password" << 0 << "where=";
  QTest::newRow( "where= ends the statement, GDAL crashed" )
      << rt + "where='true group by ST_SRID(rast)) foo; SELECT 1 FROM (SELECT 1 FROM rt WHERE true'" << "password" << 0 << "where=";
  // Has no closing parenthesis and no second statement, and is still more than a condition: GROUP
  // BY would change the rows of the statement around it.
  QTest::newRow( "where= groups the rows" ) << rt + "where='true group by rid'" << "password" << 0 << "GROUP";
  QTest::newRow( "where= with a subquery" ) << rt + "where='rid IN (SELECT id FROM secret)'" << "password" << 0 << "SELECT";
  // The counterpart to the refused rows: a dollar-quoted text is a proper literal, so the source
  // has to open and read row b.
  QTest::newRow( "where= with a dollar-quoted text" ) << rt + "where='name = $$b$$'" << "password" << 9 << "";
  QTest::newRow( "quote in the table's name" ) << "table='rt\\\"x' column=rast mode=2" << "password" << 0 << "quote";
}

void TestSkrPostgresProvider::postgisRasters()
{
  QFETCH( QString, options );
  QFETCH( QString, credential );
  QFETCH( int, value );
  QFETCH( QString, says );
  // Built anew for each row of the table: rid starts at 1 again and the where= texts can rely on
  // it, and a secret dropped by one row could not go unnoticed in the next.
  QVERIFY( sql( QStringLiteral( "CREATE EXTENSION IF NOT EXISTS postgis_raster;"
                                "DROP TABLE IF EXISTS rt, secret; CREATE TABLE secret (id int); INSERT INTO secret VALUES (1);"
                                "CREATE TABLE rt (rid serial PRIMARY KEY, name text, rast raster);"
                                "INSERT INTO rt (name, rast) VALUES"
                                " ('a', ST_AddBand(ST_MakeEmptyRaster(10, 10, 0, 10, 1, -1, 0, 0, 4326), '8BUI'::text, 7)),"
                                " ('b', ST_AddBand(ST_MakeEmptyRaster(10, 10, 0, 10, 1, -1, 0, 0, 4326), '8BUI'::text, 9))" ) ) );

  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  const QString passFile = dir.filePath( QStringLiteral( "pgpass" ) );
  {
    QFile f( passFile );
    QVERIFY( f.open( QIODevice::WriteOnly ) );
    // libpq's form is host:port:database:user:password, and a star matches anything, so this line
    // serves whichever connection asks.
    f.write( "*:*:*:*:" + mPg.password().toUtf8() + "\n" );
  }
  // On Unix libpq ignores a password file that group or others may access, so without this step
  // the file would count for nothing.
  QVERIFY( QFile::setPermissions( passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner ) );
  // qgetenv gives a null array for a variable that is not set and an empty one for a variable set
  // to nothing. The clean-up below uses that difference to unset or restore.
  const QByteArray oldPassFile = qgetenv( "PGPASSFILE" );
  const QByteArray oldPassword = qgetenv( "PGPASSWORD" );
  // Where the password is not meant to come from the file, the variable names one that does not
  // exist. libpq then cannot fall back on the password file of whoever runs the test.
  qputenv( "PGPASSFILE", QFile::encodeName( credential == QLatin1String( "stored" ) ? passFile : dir.filePath( QStringLiteral( "none" ) ) ) );
  // endsWith matches both "environment" and "own environment": the two differ only in who names
  // the source, not in where the password lies.
  if ( credential.endsWith( QLatin1String( "environment" ) ) )
    qputenv( "PGPASSWORD", mPg.password().toUtf8() );
  else
    qunsetenv( "PGPASSWORD" );
  // a project not trusted names the source
  const QString project = dir.filePath( QStringLiteral( "p.skr" ) );
  {
    QFile f( project );
    QVERIFY( f.open( QIODevice::WriteOnly ) );
    f.write( "<skerry/>" );
  }
  const QString name = QStringLiteral( "raster server" );
  // The stored connection is written without a password, so a source that matches it has to get
  // the password from the password file.
  if ( credential == QLatin1String( "stored" ) )
  {
    SkrPostgresConnections::Connection c;
    c.host = mPg.host();
    c.port = QString::number( mPg.port() );
    c.database = mPg.database();
    c.user = mPg.user();
    QVERIFY( SkrPostgresConnections::write( name, c ) );
  }

  // GDAL keeps its raster connections open for the next source of the same server, database
  // and user: the connection without credentials names the server in another way
  const QString host = credential.endsWith( QLatin1String( "environment" ) ) ? QStringLiteral( "localhost" ) : mPg.host();
  const QString source = QStringLiteral( "PG:host=%1 port=%2 dbname=%3 user=%4 %5%6" )
                         .arg( host ).arg( mPg.port() ).arg( mPg.database(), mPg.user() )
                         .arg( credential == QLatin1String( "password" ) ? QStringLiteral( "password=%1 " ).arg( mPg.password() ) : QString(), options );
  bool valid = false;
  bool drawn = false;
  QString identified;
  QString error;
  {
    // Declared before the layer and therefore destroyed after it, so the source counts as named by
    // the project file for as long as the layer lives. In the other cases the pointer is null and
    // the source is the user's own.
    std::unique_ptr<SkrSourceAccess::NamedByFile> named( credential == QLatin1String( "environment" ) ? new SkrSourceAccess::NamedByFile( project ) : nullptr );
    SkrRasterLayer layer( source, QStringLiteral( "rt" ) );
    valid = layer.isValid();
    if ( valid )
    {
      // The image starts fully transparent, so an alpha of 255 in the middle can come only from
      // the layer. The map is 10 by 10 units at one unit per pixel, which puts one raster pixel on
      // each image pixel.
      QImage image( 10, 10, QImage::Format_ARGB32 );
      image.fill( Qt::transparent );
      QPainter painter( &image );
      SkrRenderContext context;
      context.setPainter( &painter );
      context.setMapToPixel( SkrMapToPixel( 1, 10, 0, 0 ) );
      context.setExtent( SkrRectangle( 0, 0, 10, 10 ) );
      drawn = layer.draw( context ) && qAlpha( image.pixel( 5, 5 ) ) == 255;
      painter.end();
      QMap<QString, QString> results;
      layer.dataProvider()->identify( SkrPoint( 5.5, 5.5 ), results );
      identified = results.values().join( ',' );
    }
    else if ( layer.dataProvider() )
      error = layer.dataProvider()->lastError();
  }

  // Everything process-wide is put back before the first check on the result, because a failing
  // QVERIFY leaves the function and the next row would start with the wrong variables.
  if ( credential == QLatin1String( "stored" ) )
    SkrPostgresConnections::remove( name );
  if ( oldPassFile.isNull() )
    qunsetenv( "PGPASSFILE" );
  else
    qputenv( "PGPASSFILE", oldPassFile );
  if ( oldPassword.isNull() )
    qunsetenv( "PGPASSWORD" );
  else
    qputenv( "PGPASSWORD", oldPassword );

  // Holds for sources that were read as well as for refused ones.
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM secret" ) ), QStringLiteral( "1" ) );
  if ( value == 0 )
  {
    QVERIFY( !valid );
    QVERIFY2( error.contains( says ), qPrintable( error ) );
    // The message is shown to the user and may quote the connection, but not its password.
    QVERIFY( !error.contains( mPg.password() ) );
    return;
  }
  QVERIFY2( valid, qPrintable( error ) );
  QVERIFY( drawn );
  // Compared as one whole entry of the list, so that 7 is not found inside 17 or in a coordinate.
  QVERIFY2( identified.split( ',' ).contains( QString::number( value ) ), qPrintable( identified ) );
}

// GDAL's PostGIS raster driver has a connection of its own, whose statements carry the
// source's where=: each stops at the read time limit like the PostGIS layers' reads. A
// source's own server options may only bound them more closely; the twin reads.
void TestSkrPostgresProvider::postgisRasterStatementsBounded_data()
{
  QTest::addColumn<QString>( "options" ); // after the connection
  QTest::addColumn<int>( "value" );       // the pixel read; 0: the source is not read
  QTest::addColumn<QString>( "says" );    // part of the message of a source not read

  const QString rt = QStringLiteral( "table=rt column=rast mode=2 " );
  QTest::newRow( "where= that sleeps" ) << rt + "where='pg_sleep(20) IS NOT NULL'" << 0 << "timeout";
  QTest::newRow( "where= that sleeps, limit of its own" ) << "options=-cstatement_timeout=1000 " + rt + "where='pg_sleep(20) IS NOT NULL'" << 0 << "timeout";
  QTest::newRow( "limit of its own beyond the program's" ) << "options=-cstatement_timeout=3600000 " + rt + "where='pg_sleep(20) IS NOT NULL'" << 0 << "options";
  // The same options= set behind a bar instead of among the connection's values, so the check must
  // cover that part of the source too.
  QTest::newRow( "limit of its own after a bar" ) << rt + "where='pg_sleep(20) IS NOT NULL'| options=-cstatement_timeout=0" << 0 << "options";
  QTest::newRow( "other server options" ) << "options=-csearch_path=public " + rt + "where='rid = 1'" << 0 << "options";
  QTest::newRow( "where= that reads" ) << rt + "where='rid = 1'" << 7 << "";
  // Shows that a closer limit is accepted and leaves a quick read alone: the pixel of row 2
  // arrives.
  QTest::newRow( "limit of its own, where= that reads" ) << "options=-cstatement_timeout=1500 " + rt + "where='rid = 2'" << 9 << "";
}

void TestSkrPostgresProvider::postgisRasterStatementsBounded()
{
  QFETCH( QString, options );
  QFETCH( int, value );
  QFETCH( QString, says );
  // GDAL keeps its raster connections open for the next source of the same server,
  // database and user: each row connects as a user of its own
  static int sUsers = 0;
  // The counter is static because each row of the table is a new call of this function. The new
  // name also keeps CREATE ROLE in rasterReader from meeting a role that exists.
  const QString user = QStringLiteral( "bounded_%1" ).arg( ++sUsers );
  QVERIFY( rasterReader( user ) );
  QSettings settings;
  // In seconds, and it has to be set before the layer is made, since the driver opens its
  // connection then.
  settings.setValue( QStringLiteral( "/PostgreSQL/readTimeLimit" ), 2 );

  const QString source = QStringLiteral( "PG:host=%1 port=%2 dbname=%3 user=%4 password=%5 %6" )
                         .arg( mPg.host() ).arg( mPg.port() ).arg( mPg.database(), user, mPg.password(), options );
  QElapsedTimer timer;
  timer.start();
  bool valid = false;
  QString identified;
  QString error;
  {
    SkrRasterLayer layer( source, QStringLiteral( "rt" ) );
    valid = layer.isValid();
    if ( valid )
    {
      QMap<QString, QString> results;
      layer.dataProvider()->identify( SkrPoint( 5.5, 5.5 ), results );
      identified = results.values().join( ',' );
    }
    // The provider's message comes first because it carries the server's words. The layer's own
    // serves where there is no provider or the provider has nothing to say.
    error = layer.dataProvider() && !layer.dataProvider()->lastError().isEmpty() ? layer.dataProvider()->lastError() : layer.lastError();
  }
  // Taken once the layer is gone, so the time covers opening, reading and closing.
  const qint64 elapsed = timer.elapsed();
  settings.remove( QStringLiteral( "/PostgreSQL/readTimeLimit" ) );

  // One pg_sleep(20) that ran to its end would alone take 20 seconds. With each statement stopped
  // after at most 2, several of them still fit into 15.
  QVERIFY2( elapsed < 15000, qPrintable( QStringLiteral( "%1 ms" ).arg( elapsed ) ) );
  if ( value == 0 )
  {
    // The time limit may strike while the source opens or only when the pixel is read, so either
    // an invalid layer or an empty answer will do.
    QVERIFY2( !valid || identified.isEmpty(), qPrintable( identified ) );
    QVERIFY2( error.contains( says ), qPrintable( error ) );
    QVERIFY( !error.contains( mPg.password() ) );
    return;
  }
  QVERIFY2( valid, qPrintable( error ) );
  QVERIFY2( identified.split( ',' ).contains( QString::number( value ) ), qPrintable( identified ) );
}

// A raster table read one raster per row offers each row as a sublayer, named by GDAL after
// the connection it got: each opens again as the stored connection's own source (with
// libpq's password file), without what the program added for the driver.
void TestSkrPostgresProvider::postgisRasterSublayersOpen()
{
  // A user of its own again, so that no raster connection opened by an earlier test is used in
  // place of one that needs the password file.
  const QString user = QStringLiteral( "sublayer_reader" );
  QVERIFY( rasterReader( user ) );
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  const QString passFile = dir.filePath( QStringLiteral( "pgpass" ) );
  {
    QFile f( passFile );
    QVERIFY( f.open( QIODevice::WriteOnly ) );
    // Written out in full and without stars: the password is there only for this server, port,
    // database and user, so a sublayer whose connection differs from the stored one gets none.
    f.write( QStringLiteral( "%1:%2:%3:%4:%5\n" ).arg( mPg.host() ).arg( mPg.port() ).arg( mPg.database(), user, mPg.password() ).toUtf8() );
  }
  QVERIFY( QFile::setPermissions( passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner ) );
  const QByteArray oldPassFile = qgetenv( "PGPASSFILE" );
  qputenv( "PGPASSFILE", QFile::encodeName( passFile ) );
  SkrPostgresConnections::Connection c;
  c.host = mPg.host();
  c.port = QString::number( mPg.port() );
  c.database = mPg.database();
  c.user = user;
  QVERIFY( SkrPostgresConnections::write( QStringLiteral( "sublayers" ), c ) );

  QStringList sublayers;
  {
    // Without mode=2 and without a where= the two rows of rt are separate rasters, and the source
    // offers one sublayer for each.
    SkrRasterLayer layer( QStringLiteral( "PG:host=%1 port=%2 dbname=%3 user=%4 table=rt column=rast" )
                          .arg( mPg.host() ).arg( mPg.port() ).arg( mPg.database(), user ), QStringLiteral( "rt" ) );
    if ( layer.dataProvider() )
      sublayers = layer.dataProvider()->subLayers();
  }
  QStringList values;
  // The sublayers are opened while the stored connection and the password file are still in place.
  // Where one fails, its message takes the place of the value, so the comparison at the end prints
  // the reason.
  for ( const QString &sublayer : qAsConst( sublayers ) )
  {
    SkrRasterLayer layer( sublayer, QStringLiteral( "row" ) );
    if ( !layer.isValid() )
    {
      values << layer.lastError();
      continue;
    }
    QMap<QString, QString> results;
    layer.dataProvider()->identify( SkrPoint( 5.5, 5.5 ), results );
    values << results.values().join( ',' );
  }
  SkrPostgresConnections::remove( QStringLiteral( "sublayers" ) );
  if ( oldPassFile.isNull() )
    qunsetenv( "PGPASSFILE" );
  else
    qputenv( "PGPASSFILE", oldPassFile );

  QCOMPARE( sublayers.size(), 2 );
  // The program passes its time limit to the driver as a server option, and GDAL builds the
  // sublayers' names from the connection it was given. The option must be taken out again, as
  // these names are sources a user sees and keeps.
  for ( const QString &sublayer : qAsConst( sublayers ) )
    QVERIFY2( !sublayer.contains( QLatin1String( "statement_timeout" ) ), qPrintable( sublayer ) );
  // Each raster has one band, so the joined values are a single number, and the sublayers come in
  // the order of rid.
  QCOMPARE( values, QStringList( { "7", "9" } ) );
}

// Filters a user types from PostGIS's manual: every function the server's PostGIS declares
// as only computing is taken (the rows read are those the server finds itself), and a
// PostGIS function that reads tables, statistics, settings or files, or returns rows, is
// refused as one. A name PostGIS does not have is refused without a word about PostGIS.
void TestSkrPostgresProvider::everydayPostgisFilters_data()
{
  QTest::addColumn<QString>( "filter" );
  QTest::addColumn<QString>( "refused" ); // part of the message; empty: the filter is taken

  const QString box = QStringLiteral( "ST_MakeEnvelope(-1, -1, 1.5, 1.5, 4326)" );
  // These need no expected rows here, since the test asks the server for them. An example is
  // ST_DWithin with the point (5, 5) and the distance 2: tri's slanted edge x + y = 8 lies 2
  // divided by the root of 2 away, about 1.41, so tri is found, while both squares are farther
  // off.
  const QStringList everyday
  {
    "ST_Area(geom) > 0.5",
    "ST_Perimeter(geom) > 3",
    "ST_Length(ST_ExteriorRing(geom)) > 3",
    "ST_Length(ST_Boundary(geom)) > 3",
    "ST_Intersects(geom, " + box + ")",
    "ST_Within(geom, ST_MakeEnvelope(-1, -1, 20, 20, 4326))",
    "ST_Contains(geom, ST_SetSRID(ST_MakePoint(0.5, 0.5), 4326))",
    "ST_Covers(ST_Expand(geom, 1), geom)",
    "ST_DWithin(geom, ST_SetSRID(ST_Point(5, 5), 4326), 2)",
    "ST_Distance(geom, 'SRID=4326;POINT(0 0)'::geometry) < 3",
    "ST_MaxDistance(geom, 'SRID=4326;POINT(0 0)'::geometry) < 5",
    "ST_Disjoint(geom, ST_GeomFromText('POINT(100 100)', 4326))",
    "ST_Touches(geom, ST_MakeEnvelope(1, 0, 2, 1, 4326))",
    "ST_Overlaps(geom, ST_MakeEnvelope(0.5, 0.5, 3, 3, 4326))",
    "ST_Relate(geom, " + box + ", 'T********')",
    "ST_X(ST_Centroid(geom)) < 5",
    "ST_Y(ST_PointOnSurface(geom)) > 0",
    "ST_XMax(geom) > 5 OR ST_YMin(geom) >= 2",
    "ST_NPoints(geom) = 4",
    "ST_NumInteriorRings(geom) = 0 AND ST_Dimension(geom) = 2",
    "ST_IsValid(geom) AND NOT ST_IsEmpty(geom)",
    "ST_GeometryType(geom) = 'ST_Polygon' AND GeometryType(geom) = 'POLYGON'",
    "ST_SRID(geom) = 4326",
    "ST_Transform(geom, 3857) && ST_MakeEnvelope(0, 0, 200000, 200000, 3857)",
    "ST_Area(geography(geom)) > 1e10",
    "ST_Area(geom::geography) > 1e10",
    "ST_Buffer(geom, 0.1) && " + box,
    "ST_AsText(ST_Envelope(geom)) LIKE 'POLYGON%'",
    "ST_AsGeoJSON(geom) LIKE '%Polygon%'",
    "ST_Equals(ST_Normalize(geom), ST_Reverse(ST_Reverse(geom)))",
    "NOT ST_IsEmpty(ST_Intersection(geom, ST_MakeEnvelope(0, 0, 1, 1, 4326)))",
    "ST_Azimuth(ST_StartPoint(ST_ExteriorRing(geom)), ST_PointN(ST_ExteriorRing(geom), 2)) > 0",
    "ST_Area(ST_MinimumBoundingCircle(geom)) > 1",
    "ST_Simplify(geom, 0.1) IS NOT NULL AND ST_MakeValid(geom) IS NOT NULL",
    "ST_ConvexHull(geom) ~= geom",
    "ST_NDims(geom) = 2 AND ST_CoordDim(geom) = 2",
    "ST_GeoHash(geom) LIKE 's%'",
    "ST_Equals(ST_Affine(geom, 1, 0, 0, 1, 0, 0), geom)",
    "ST_Y(ST_Project(geography(ST_Centroid(geom)), 10, 0)::geometry) > 0",
    "(ST_IsValidDetail(geom)).valid",
    "ST_IsValidReason(geom) = 'Valid Geometry'",
    "ST_Area(ST_SnapToGrid(ST_Translate(ST_Scale(geom, 2, 2), 1, 1), 0.5)) > 1",
  };
  // The filter is its own row name, so a failure names the condition directly.
  for ( const QString &filter : everyday )
    QTest::newRow( qPrintable( filter ) ) << filter << "";
  // a function PostGIS 3.5 brings; refused as unknown where the server has none
  QTest::newRow( "ST_HasZ(geom)" ) << "NOT ST_HasZ(geom)" << "?";

  // In the rows up to the last but one "PostGIS" is the word the message must contain, since the
  // function is known and refused for what it does. The last row expects the unknown name itself
  // and no mention of PostGIS.
  QTest::newRow( "statistics of another table" ) << "ST_EstimatedExtent('public', 'secret', 'geom') IS NOT NULL" << "PostGIS";
  QTest::newRow( "extent of another table" ) << "ST_FindExtent('public', 'secret', 'geom') IS NOT NULL" << "PostGIS";
  QTest::newRow( "the registry of geometry columns" ) << "Find_SRID('public', 'parcels', 'geom') = 4326" << "PostGIS";
  QTest::newRow( "an index of another table" ) << "_postgis_index_extent('secret', 'geom') IS NOT NULL" << "PostGIS";
  QTest::newRow( "the library's settings" ) << "postgis_full_version() <> ''" << "PostGIS";
  QTest::newRow( "GML with its parser" ) << "ST_GeomFromGML('<gml:Point><gml:pos>1 1</gml:pos></gml:Point>') IS NOT NULL" << "PostGIS";
  QTest::newRow( "rows in a condition" ) << "ST_Dump(geom) IS NOT NULL" << "PostGIS";
  QTest::newRow( "a name PostGIS does not have" ) << "ST_AsGeoHash(geom) LIKE 's%'" << "st_asgeohash";
}

void TestSkrPostgresProvider::everydayPostgisFilters()
{
  QFETCH( QString, filter );
  QFETCH( QString, refused );
  // The question mark stands for an answer only the server can give. PostgreSQL keeps unquoted
  // names in lower case, so the search is for st_hasz: with no such function the filter must be
  // refused by that name, otherwise the empty text means it must be taken.
  if ( refused == QLatin1String( "?" ) )
    refused = mPg.scalar( QStringLiteral( "SELECT count(*) FROM pg_proc WHERE proname = 'st_hasz'" ) ) == QLatin1String( "0" ) ? QStringLiteral( "st_hasz" ) : QString();
  // Earlier tests leave a table secret without a geometry column. It is made anew with one, so
  // that a refusal is not merely the server missing the column that the filter names.
  QVERIFY( sql( QStringLiteral( "DROP TABLE IF EXISTS secret; CREATE TABLE secret (id int, geom geometry(Point,4326))" ) ) );

  const auto l = layer( uri( QStringLiteral( "parcels" ) ) );
  QVERIFY( l->isValid() );
  const bool taken = l->setSubsetString( filter );
  const QString errors = l->dataProvider()->errors().join( '\n' );
  if ( !refused.isEmpty() )
  {
    QVERIFY( !taken );
    // Case does not count, because the message may give a function's name in the lower case the
    // server uses.
    QVERIFY2( errors.contains( QStringLiteral( "The filter" ) ) && errors.contains( refused, Qt::CaseInsensitive ), qPrintable( errors ) );
    // a PostGIS function refused is said to be one; any other name is said to be none of those a filter may call
    QCOMPARE( errors.contains( QStringLiteral( "PostGIS" ) ), refused == QLatin1String( "PostGIS" ) );
    return;
  }
  QVERIFY2( taken, qPrintable( errors ) );
  // the rows the server itself finds
  const QString expected = mPg.scalar( QStringLiteral( "SELECT coalesce(string_agg(name, ',' ORDER BY name), '') FROM parcels WHERE %1" ).arg( filter ) );
  QCOMPARE( names( l.get() ).join( ',' ), expected );
}

// One commit with each kind of edit: a feature added, a value and a geometry changed, a feature
// deleted and a field added. The checks read the table itself and then the layer.
void TestSkrPostgresProvider::commitWritesEverything()
{
  QVERIFY( sql( QStringLiteral( "CREATE TABLE edits (id serial PRIMARY KEY, name text, n int4, geom geometry(MultiPolygon,3857));"
                                "INSERT INTO edits (name,n,geom) VALUES ('a',1,ST_Multi(ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 0))',3857))),"
                                "('b',2,ST_Multi(ST_GeomFromText('POLYGON((5 5,6 5,6 6,5 5))',3857)))" ) ) );
  const auto l = layer( uri( QStringLiteral( "edits" ) ) );
  QVERIFY( l->isValid() );
  const int caps = l->dataProvider()->capabilities();
  // Compared with the whole mask, so that each of the editing capabilities has to be present and
  // not just one.
  QVERIFY( ( caps & SkrVectorDataProvider::EditingCapabilities ) == SkrVectorDataProvider::EditingCapabilities );
  const int idA = mPg.scalar( QStringLiteral( "SELECT id FROM edits WHERE name='a'" ) ).toInt();
  const int idB = mPg.scalar( QStringLiteral( "SELECT id FROM edits WHERE name='b'" ) ).toInt();

  QVERIFY( l->startEditing() );
  l->beginEditCommand( QStringLiteral( "edits" ) );
  SkrFeature added;
  added.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((10 10,11 10,11 11,10 10))" ) ) );
  added.addAttribute( l->fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "c" ) );
  added.addAttribute( l->fieldNameIndex( QStringLiteral( "n" ) ), 3 );
  // The key is given as a NULL integer, which leaves it to the column's serial default. The
  // feature gets its final id only when it is written.
  added.addAttribute( l->fieldNameIndex( QStringLiteral( "id" ) ), QVariant( QVariant::Int ) );
  QVERIFY( l->addFeature( added ) );
  // The quote shows that values are passed on as values; the blank in "new field" below does the
  // same for a name that needs quoting.
  QVERIFY( l->changeAttributeValue( idA, l->fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "a'changed" ) ) );
  QVERIFY( l->changeGeometry( idA, SkrGeometry::fromWkt( QStringLiteral( "MULTIPOLYGON(((0 0,2 0,2 2,0 0)))" ) ) ) );
  QVERIFY( l->deleteFeature( idB ) );
  QVERIFY( l->addAttribute( SkrField( QStringLiteral( "new field" ), QVariant::Double, QStringLiteral( "double precision" ) ) ) );
  l->endEditCommand();
  QVERIFY2( l->commitChanges(), qPrintable( l->commitErrors().join( '\n' ) ) );

  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT string_agg(name, ',' ORDER BY name) FROM edits" ) ), QStringLiteral( "a'changed,c" ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT ST_AsText(geom) FROM edits WHERE name='a''changed'" ) ), QStringLiteral( "MULTIPOLYGON(((0 0,2 0,2 2,0 0)))" ) );
  // a single polygon goes into the multi-polygon column as one
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT ST_AsText(geom) FROM edits WHERE name='c'" ) ), QStringLiteral( "MULTIPOLYGON(((10 10,11 10,11 11,10 10)))" ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM information_schema.columns WHERE table_name='edits' AND column_name='new field'" ) ), QStringLiteral( "1" ) );
  // the new feature has the id the database gave it
  const qlonglong newId = mPg.scalar( QStringLiteral( "SELECT id FROM edits WHERE name='c'" ) ).toLongLong();
  SkrFeature readBack;
  // Reading by the new key only works if the layer has given up the temporary id the feature had
  // while it was being edited.
  QVERIFY( l->featureAtId( newId, readBack, true, true ) );
  QCOMPARE( readBack.attributeMap().value( l->fieldNameIndex( QStringLiteral( "n" ) ) ).toInt(), 3 );
  // Two rows at the start, less the deleted b, plus the added c.
  QCOMPARE( l->featureCount(), 2L );
}

// The four types cover z and m together, each of them alone, and a multi type, for which the test
// wraps the polygon in ST_Multi.
void TestSkrPostgresProvider::editsKeepZAndM_data()
{
  QTest::addColumn<QString>( "type" );
  QTest::addColumn<bool>( "hasZ" );
  QTest::addColumn<bool>( "hasM" );
  QTest::newRow( "polygon zm" ) << "PolygonZM" << true << true;
  QTest::newRow( "polygon m" ) << "PolygonM" << false << true;
  QTest::newRow( "polygon z" ) << "PolygonZ" << true << false;
  QTest::newRow( "multipolygon zm" ) << "MultiPolygonZM" << true << true;
}

/**
 * A moved vertex and a split commit the column's dimensions: every vertex keeps its z and
 * m, those the split makes on the square's edges get them interpolated there.
 */
void TestSkrPostgresProvider::editsKeepZAndM()
{
  QFETCH( QString, type );
  QFETCH( bool, hasZ );
  QFETCH( bool, hasM );
  // corners (x, y, z, m); z and m of a place on an edge are interpolated between its corners
  const QList<QVector<double>> corners { { 0, 0, 100, 0 }, { 10, 0, 101, 10 }, { 10, 10, 102, 20 }, { 0, 10, 103, 30 } };
  QStringList ring;
  // Runs one step past the last corner, and the remainder leads back to the first, which closes
  // the ring as WKT requires.
  for ( int i = 0; i <= corners.size(); ++i )
  {
    const QVector<double> &c = corners[i % corners.size()];
    // z and m bring their own leading blank or are empty, so the same pattern gives "10 0 101 10"
    // for zm, "10 0 101" for z and "10 0 10" for m.
    ring << QStringLiteral( "%1 %2%3%4" ).arg( c[0] ).arg( c[1] ).arg( hasZ ? QStringLiteral( " %1" ).arg( c[2] ) : QString() )
         .arg( hasM ? QStringLiteral( " %1" ).arg( c[3] ) : QString() );
  }
  const QString dims = hasZ && hasM ? QStringLiteral( "ZM" ) : hasZ ? QStringLiteral( "Z" ) : QStringLiteral( "M" );
  const QString wkt = QStringLiteral( "POLYGON %1 ((%2))" ).arg( dims, ring.join( ',' ) );
  // For a single type the second marker becomes empty, and the parentheses behind it merely
  // enclose the polygon.
  QVERIFY( sql( QStringLiteral( "DROP TABLE IF EXISTS measured; CREATE TABLE measured (id serial PRIMARY KEY, name text, geom geometry(%1,3857));"
                                "INSERT INTO measured (name, geom) VALUES ('square', %2(ST_GeomFromText('%3',3857)))" )
                .arg( type, type.startsWith( QLatin1String( "Multi" ) ) ? QStringLiteral( "ST_Multi" ) : QString(), wkt ) ) );
  const auto l = layer( uri( QStringLiteral( "measured" ) ) );
  QVERIFY( l->isValid() );
  const qlonglong id = mPg.scalar( QStringLiteral( "SELECT id FROM measured" ) ).toLongLong();
  SkrFeature f;
  QVERIFY( l->featureAtId( id, f, true, false ) );
  QCOMPARE( f.geometry()->hasM(), hasM );
  QCOMPARE( Skerry::hasZ( f.geometry()->wkbType() ), hasZ );

  QVERIFY( l->startEditing() );
  // Only x and y of the first corner are given, so its z of 100 and m of 0 have to be kept by the
  // move.
  QVERIFY( l->moveVertex( -1, -1, id, 0 ) );
  // split as the layer splits, the new piece added without the key of the feature it comes from
  SkrGeometry geometry;
  // Read again after the move, so the split starts from the edited outline. The geometry is copied
  // because the split changes it in place: it keeps one part and hands out the other in pieces.
  QVERIFY( l->featureAtId( id, f, true, true ) );
  geometry = *f.geometry();
  QList<SkrGeometry *> pieces;
  QList<SkrPoint> testPoints;
  // The cut runs along x = 5 and starts at y = -2 because the lower edge now slopes down to (-1,
  // -1): it is met at y = -1 + 6/11, about -0.45, and a cut must cross the outline completely. 0
  // is the result of a split that worked.
  QCOMPARE( geometry.splitGeometry( QList<SkrPoint>() << SkrPoint( 5, -2 ) << SkrPoint( 5, 11 ), pieces, false, testPoints ), 0 );
  QCOMPARE( pieces.size(), 1 );
  QVERIFY( l->changeGeometry( id, &geometry ) );
  SkrFeature piece;
  piece.setGeometry( pieces.takeFirst() );
  piece.addAttribute( l->fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "square" ) );
  piece.addAttribute( l->fieldNameIndex( QStringLiteral( "id" ) ), QVariant( QVariant::Int ) );
  QVERIFY( l->addFeature( piece ) );
  QVERIFY2( l->commitChanges(), qPrintable( l->commitErrors().join( '\n' ) ) );

  // The piece was given the same name as the original, so two rows with it mean that both parts
  // were stored.
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM measured WHERE name = 'square'" ) ), QStringLiteral( "2" ) );
  // PostGIS names the type of measured geometries without z with an M
  const QString geometryType = ( type.startsWith( QLatin1String( "Multi" ) ) ? QStringLiteral( "MULTIPOLYGON" ) : QStringLiteral( "POLYGON" ) )
                               + ( hasM && !hasZ ? QStringLiteral( "M" ) : QString() );
  // ST_Zmflag: 1 m, 2 z, 3 both
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT bool_and(ST_NDims(geom) = %1 AND ST_Zmflag(geom) = %2 AND GeometryType(geom) = '%3') FROM measured" )
                        .arg( 2 + int( hasZ ) + int( hasM ) ).arg( ( hasZ ? 2 : 0 ) + ( hasM ? 1 : 0 ) ).arg( geometryType ) ),
            QStringLiteral( "t" ) );
  // A missing z or m is turned into 0 because concat_ws leaves out NULLs: without that a vertex
  // would have fewer than four parts, and m could stand where z is expected.
  const QString points = mPg.scalar( QStringLiteral( "SELECT string_agg(concat_ws(' ', ST_X(p), ST_Y(p), coalesce(ST_Z(p), 0), coalesce(ST_M(p), 0)), ';')"
                                     " FROM (SELECT (ST_DumpPoints(geom)).geom AS p FROM measured) q" ) );
  const QStringList vertices = points.split( ';' );
  // The outline that is expected after the move: the first corner is at (-1, -1) and still carries
  // its old z and m.
  QList<QVector<double>> edited = corners;
  edited[0][0] = -1;
  edited[0][1] = -1;
  // Each half has four corners and repeats the first, which makes 5 points, and 10 for both.
  QVERIFY( vertices.size() >= 10 );
  for ( const QString &vertex : vertices )
  {
    const QStringList v = vertex.split( ' ' );
    QCOMPARE( v.size(), 4 );
    const double x = v[0].toDouble(), y = v[1].toDouble();
    // on an edge of the square as edited (its first corner moved, its values kept):
    // interpolated between the edge's corners
    bool onEdge = false;
    double z = 0, m = 0;
    for ( int i = 0; i < edited.size() && !onEdge; ++i )
    {
      const QVector<double> &a = edited[i];
      const QVector<double> &b = edited[( i + 1 ) % edited.size()];
      const double dx = b[0] - a[0], dy = b[1] - a[1];
      // t is the place of the vertex along the edge from a to b, 0 at a and 1 at b, found by
      // projecting it on the edge. The cut at the bottom gives t = 6/11, so z is about 100.545 and
      // m about 5.45; the one at the top gives t = 0.5 with 102.5 and 25.
      const double t = ( ( x - a[0] ) * dx + ( y - a[1] ) * dy ) / ( dx * dx + dy * dy );
      // Two conditions keep a vertex off this edge: t outside the edge's length, with a little
      // room for rounding, or a distance from the edge above 1e-9. A corner belongs to two edges,
      // but both give it the same z and m, so the first match is enough.
      if ( t < -1e-12 || t > 1 + 1e-12 || std::hypot( a[0] + t * dx - x, a[1] + t * dy - y ) > 1e-9 )
        continue;
      onEdge = true;
      z = a[2] + t * ( b[2] - a[2] );
      m = a[3] + t * ( b[3] - a[3] );
    }
    QVERIFY2( onEdge, qPrintable( QStringLiteral( "a vertex off the square's edges: %1" ).arg( vertex ) ) );
    // A dimension the column does not have was read as 0 above and is not compared.
    if ( hasZ )
      QVERIFY2( qAbs( v[2].toDouble() - z ) < 1e-9, qPrintable( QStringLiteral( "%1: z %2" ).arg( vertex ).arg( z ) ) );
    if ( hasM )
      QVERIFY2( qAbs( v[3].toDouble() - m ) < 1e-9, qPrintable( QStringLiteral( "%1: m %2" ).arg( vertex ).arg( m ) ) );
  }
}

void TestSkrPostgresProvider::commitUnderAnotherConnectionsLockIsBounded()
{
  // another connection holds the table locked for longer than the time limit of a read: the
  // commit waits that long, no longer, says why, and keeps its changes; once the lock is gone
  // it lands
  QVERIFY( sql( QStringLiteral( "CREATE TABLE held (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                "INSERT INTO held (name,geom) VALUES ('a',ST_SetSRID(ST_MakePoint(0,0),4326))" ) ) );
  const auto l = layer( uri( QStringLiteral( "held" ) ) );
  QVERIFY( l->isValid() );
  const int id = mPg.scalar( QStringLiteral( "SELECT id FROM held" ) ).toInt();
  QVERIFY( l->startEditing() );
  QVERIFY( l->changeAttributeValue( id, l->fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "renamed" ) ) );

  // psql serves as the second connection, in a process of its own, so that its lock is held while
  // this thread waits in the commit. -X keeps the start-up file of whoever runs the test out of
  // it.
  QProcess holder;
  holder.start( QStringLiteral( "psql" ), { QStringLiteral( "-X" ), QStringLiteral( "-q" ), mPg.connectionInfo(), QStringLiteral( "-c" ),
                QStringLiteral( "BEGIN; LOCK TABLE held IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(12); COMMIT;" ) } );
  QVERIFY( holder.waitForStarted() );
  // held once the server says so
  QTRY_COMPARE_WITH_TIMEOUT( mPg.scalar( QStringLiteral( "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                                                          "WHERE c.relname = 'held' AND l.mode = 'AccessExclusiveLock' AND l.granted" ) ),
                             QStringLiteral( "1" ), 10000 );
  // Set only now, once the lock is certain, and removed right after the commit so that no failing
  // check can leave it behind. The three times depend on each other: a limit of 2 seconds, a check
  // at 10 and a lock of 12, so a commit that waited for the lock could not pass as bounded.
  QSettings settings;
  settings.setValue( QStringLiteral( "/PostgreSQL/readTimeLimit" ), 2 );
  QElapsedTimer timer;
  timer.start();
  const bool committed = l->commitChanges();
  const qint64 elapsed = timer.elapsed();
  settings.remove( QStringLiteral( "/PostgreSQL/readTimeLimit" ) );
  const QString errors = l->commitErrors().join( '\n' );
  QVERIFY2( !committed, qPrintable( errors ) );
  QVERIFY2( elapsed < 10000, qPrintable( QStringLiteral( "%1 ms" ).arg( elapsed ) ) );
  QVERIFY2( errors.contains( QStringLiteral( "time limit of 2 s" ) ), qPrintable( errors ) );
  // The failed commit must leave the layer in editing with its change, or the second attempt below
  // would have nothing to write.
  QVERIFY( l->isEditable() && l->isModified() );
  // The lock goes when psql's transaction commits. Waiting for the process to end makes sure of
  // that before the same edit is tried again.
  QVERIFY( holder.waitForFinished( 30000 ) );
  QVERIFY2( l->commitChanges(), qPrintable( l->commitErrors().join( '\n' ) ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT name FROM held" ) ), QStringLiteral( "renamed" ) );
}

// The edits are chosen so that some succeed within the transaction before one fails, which shows
// whether the commit is undone as a whole.
void TestSkrPostgresProvider::failedCommitRollsBackAndKeepsChanges()
{
  QVERIFY( sql( QStringLiteral( "CREATE TABLE guarded (id serial PRIMARY KEY, name text, n int4 CHECK (n >= 0), geom geometry(Point,4326));"
                                "INSERT INTO guarded (name,n,geom) VALUES ('a',1,ST_SetSRID(ST_MakePoint(0,0),4326)),('b',2,ST_SetSRID(ST_MakePoint(1,1),4326))" ) ) );
  const auto l = layer( uri( QStringLiteral( "guarded" ) ) );
  QVERIFY( l->isValid() );
  const int idA = mPg.scalar( QStringLiteral( "SELECT id FROM guarded WHERE name='a'" ) ).toInt();
  const int idB = mPg.scalar( QStringLiteral( "SELECT id FROM guarded WHERE name='b'" ) ).toInt();
  const int nIndex = l->fieldNameIndex( QStringLiteral( "n" ) );

  QVERIFY( l->startEditing() );
  l->beginEditCommand( QStringLiteral( "edits" ) );
  // written before the failure within the same commit: a rename, a deletion, a new field
  QVERIFY( l->changeAttributeValue( idA, l->fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "renamed" ) ) );
  QVERIFY( l->deleteFeature( idB ) );
  QVERIFY( l->addAttribute( SkrField( QStringLiteral( "extra" ), QVariant::Int, QStringLiteral( "int4" ) ) ) );
  // the failure: the check refuses a negative number
  SkrFeature bad;
  bad.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(3 3)" ) ) );
  // The only value that breaks the table's CHECK. The feature has no name, which is seen again in
  // the last comparison of this test.
  bad.addAttribute( nIndex, -5 );
  QVERIFY( l->addFeature( bad ) );
  l->endEditCommand();

  QVERIFY( !l->commitChanges() );
  const QString errors = l->commitErrors().join( '\n' );
  // Both parts matter to the user: that nothing was written, and the server's own reason.
  QVERIFY2( errors.contains( QStringLiteral( "rolled back" ) ), qPrintable( errors ) );
  QVERIFY2( errors.contains( QStringLiteral( "check constraint" ) ), qPrintable( errors ) );

  // nothing reached the database
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT string_agg(name, ',' ORDER BY name) FROM guarded" ) ), QStringLiteral( "a,b" ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM information_schema.columns WHERE table_name='guarded' AND column_name='extra'" ) ), QStringLiteral( "0" ) );
  // and nothing left the edit buffer: the layer shows the changes still
  QVERIFY( l->isEditable() );
  QVERIFY( l->isModified() );
  QVERIFY( l->editBuffer()->isDeleted( idB ) );
  QCOMPARE( l->editBuffer()->addedFeatures().size(), 1 );
  QCOMPARE( l->editBuffer()->addedAttributes().size(), 1 );
  // The provider's list of fields must not keep the new field either, or later statements would
  // name a column the table does not have.
  QCOMPARE( l->dataProvider()->fieldNameIndex( QStringLiteral( "extra" ) ), -1 );

  // once the refused value is mended, the same commit goes through whole
  const SkrFeatureId tempId = l->editBuffer()->addedFeatureIds().first();
  l->beginEditCommand( QStringLiteral( "mend" ) );
  QVERIFY( l->changeAttributeValue( tempId, nIndex, 5 ) );
  l->endEditCommand();
  QVERIFY2( l->commitChanges(), qPrintable( l->commitErrors().join( '\n' ) ) );
  // Only a and the added feature are left, b being deleted. The added one has no name, so coalesce
  // prints "-", and the order by n puts 1 before 5.
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT string_agg(coalesce(name,'-') || ':' || n, ',' ORDER BY n) FROM guarded" ) ), QStringLiteral( "renamed:1,-:5" ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM information_schema.columns WHERE table_name='guarded' AND column_name='extra'" ) ), QStringLiteral( "1" ) );
}

// Each row has a text as a user would type it and the text the server returns for it. jsonb sorts
// its keys and spaces them anew while json keeps the text as typed, so one of the two changes and
// the other does not.
void TestSkrPostgresProvider::commitOfRewrittenValuesReadsBack_data()
{
  QTest::addColumn<QString>( "type" );
  QTest::addColumn<QVariant>( "given" );
  QTest::addColumn<QString>( "stored" );
  // the server writes these in its own form: the commit compares with that form
  QTest::newRow( "integer array" ) << "int4[]" << QVariant( QStringLiteral( "{ 1, 2 ,3}" ) ) << "{1,2,3}";
  QTest::newRow( "text array" ) << "text[]" << QVariant( QStringLiteral( "{a,\"b c\"}" ) ) << "{a,\"b c\"}";
  QTest::newRow( "jsonb" ) << "jsonb" << QVariant( QStringLiteral( "{\"b\":2,   \"a\":[1,2]}" ) ) << "{\"a\": [1, 2], \"b\": 2}";
  QTest::newRow( "json" ) << "json" << QVariant( QStringLiteral( "{\"b\":2,   \"a\":1}" ) ) << "{\"b\":2,   \"a\":1}";
  QTest::newRow( "uuid" ) << "uuid" << QVariant( QStringLiteral( "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11" ) ) << "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
  // (a cast to text drops the blanks char(n) pads with)
  QTest::newRow( "char(5)" ) << "char(5)" << QVariant( QStringLiteral( "ab" ) ) << "ab";
  QTest::newRow( "numeric with scale" ) << "numeric(10,2)" << QVariant( 1.5 ) << "1.50";
  QTest::newRow( "interval" ) << "interval" << QVariant( QStringLiteral( "90 minutes" ) ) << "01:30:00";
  // Cast to text, an inet value shows its mask length even when that is the full 32 bits; the
  // stored text is read with such a cast.
  QTest::newRow( "inet" ) << "inet" << QVariant( QStringLiteral( "10.0.0.1/32" ) ) << "10.0.0.1/32";
}

/**
 * A commit reads back what it wrote before it commits: values the server writes in a form of
 * its own (arrays, json, uuid, char(n)...) compare with what the column type makes of the value
 * given, so that adding a feature, changing one, deleting one and adding a field still commit.
 */
void TestSkrPostgresProvider::commitOfRewrittenValuesReadsBack()
{
  QFETCH( QString, type );
  QFETCH( QVariant, given );
  QFETCH( QString, stored );
  // Three rows for three paths: a is updated, b deleted and c inserted, so the value passes
  // through both an UPDATE and an INSERT.
  QVERIFY( sql( QStringLiteral( "DROP TABLE IF EXISTS rewritten; CREATE TABLE rewritten (id serial PRIMARY KEY, name text, v %1, geom geometry(Point,4326));"
                                "INSERT INTO rewritten (name, geom) VALUES ('a', ST_SetSRID(ST_MakePoint(0,0),4326)), ('b', ST_SetSRID(ST_MakePoint(1,1),4326))" )
                .arg( type ) ) );
  const auto l = layer( uri( QStringLiteral( "rewritten" ) ) );
  QVERIFY( l->isValid() );
  const int idA = mPg.scalar( QStringLiteral( "SELECT id FROM rewritten WHERE name='a'" ) ).toInt();
  const int idB = mPg.scalar( QStringLiteral( "SELECT id FROM rewritten WHERE name='b'" ) ).toInt();
  const int v = l->fieldNameIndex( QStringLiteral( "v" ) );

  QVERIFY( l->startEditing() );
  l->beginEditCommand( QStringLiteral( "edits" ) );
  SkrFeature added;
  added.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(2 3)" ) ) );
  added.addAttribute( l->fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "c" ) );
  added.addAttribute( v, given );
  added.addAttribute( l->fieldNameIndex( QStringLiteral( "id" ) ), QVariant( QVariant::Int ) );
  QVERIFY( l->addFeature( added ) );
  QVERIFY( l->changeAttributeValue( idA, v, given ) );
  // 0.1 and 0.2 have no exact binary form, so this geometry compares equal on reading back only if
  // its coordinates are passed on without loss.
  QVERIFY( l->changeGeometry( idA, SkrGeometry::fromWkt( QStringLiteral( "POINT(0.1 0.2)" ) ) ) );
  QVERIFY( l->deleteFeature( idB ) );
  QVERIFY( l->addAttribute( SkrField( QStringLiteral( "extra" ), QVariant::Int, QStringLiteral( "int4" ) ) ) );
  l->endEditCommand();
  QVERIFY2( l->commitChanges(), qPrintable( l->commitErrors().join( '\n' ) ) );

  // The one marker occurs twice and is filled twice: the changed row and the added one must hold
  // the same text.
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT string_agg(name || '=' || v::text, ';' ORDER BY name) FROM rewritten" ) ),
            QStringLiteral( "a=%1;c=%1" ).arg( stored ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT ST_AsText(geom) FROM rewritten WHERE name='a'" ) ), QStringLiteral( "POINT(0.1 0.2)" ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM information_schema.columns WHERE table_name='rewritten' AND column_name='extra'" ) ), QStringLiteral( "1" ) );
}

void TestSkrPostgresProvider::commitThatDoesNotReadBackRollsBack_data()
{
  QTest::addColumn<QString>( "setup" );
  QTest::addColumn<QString>( "edit" );
  QTest::addColumn<QString>( "difference" );
  // Adds 1 to n on its way into the table: an added 7 is stored as 8, a changed 10 as 11. The
  // statement itself succeeds, so only reading the row back can show the difference.
  const QString valueTrigger = QStringLiteral( "CREATE FUNCTION bump() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.n := NEW.n + 1; RETURN NEW; END $$;"
                               "CREATE TRIGGER bump BEFORE INSERT OR UPDATE ON altered FOR EACH ROW EXECUTE FUNCTION bump();" );
  // Moves the point half a unit, so POINT(3 4) is stored as POINT(3.5 4). On updates it fires only
  // when geom is among the columns written, which leaves the rename in the same commit alone.
  const QString geometryTrigger = QStringLiteral( "CREATE FUNCTION shift() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.geom := ST_Translate(NEW.geom, 0.5, 0); RETURN NEW; END $$;"
                                  "CREATE TRIGGER shift BEFORE INSERT OR UPDATE OF geom ON altered FOR EACH ROW EXECUTE FUNCTION shift();" );
  QTest::newRow( "trigger changes an added value" ) << valueTrigger << "add" << "n";
  QTest::newRow( "trigger changes a changed value" ) << valueTrigger << "change value" << "n";
  // "geometr" is the stem common to "geometry" and "geometries", so either wording of the message
  // will do.
  QTest::newRow( "trigger changes an added geometry" ) << geometryTrigger << "add" << "geometr";
  QTest::newRow( "trigger changes a changed geometry" ) << geometryTrigger << "change geometry" << "geometr";
  QTest::newRow( "rule keeps a deleted row" ) << QStringLiteral( "CREATE RULE keep AS ON DELETE TO altered DO INSTEAD NOTHING;" ) << "delete" << "deleted";
  // 1.25 is rounded to 1.3 by a column with one decimal. The values already in the table, 1.5 and
  // 2.5, fit as they are, so changing the column leaves the table's text as it was recorded.
  QTest::newRow( "numeric column rounds" ) << QStringLiteral( "ALTER TABLE altered ALTER COLUMN r TYPE numeric(6,1);" ) << "change rounded" << "r";
}

/**
 * What the table holds after the commit's statements is read back before it commits: a
 * trigger or a rule that changed a value or a geometry, a column that rounds, makes the commit
 * fail saying so, and rolls it back whole; the table is as it was and the edits stay in the
 * layer's edit buffer.
 */
void TestSkrPostgresProvider::commitThatDoesNotReadBackRollsBack()
{
  QFETCH( QString, setup );
  QFETCH( QString, edit );
  QFETCH( QString, difference );
  // The table is dropped first because its triggers depend on the functions, and PostgreSQL
  // refuses to drop a function that a trigger still uses.
  QVERIFY( sql( QStringLiteral( "DROP TABLE IF EXISTS altered; DROP FUNCTION IF EXISTS bump(); DROP FUNCTION IF EXISTS shift();"
                                "CREATE TABLE altered (id serial PRIMARY KEY, name text, n int4, r numeric, geom geometry(Point,4326));"
                                "INSERT INTO altered (name, n, r, geom) VALUES ('a', 1, 1.5, ST_SetSRID(ST_MakePoint(0,0),4326)), ('b', 2, 2.5, ST_SetSRID(ST_MakePoint(1,1),4326));" ) ) );
  // The whole table as one text, taken before the set-up and the edits. Comparing it again at the
  // end covers each column of both rows at once.
  const QString before = mPg.scalar( QStringLiteral( "SELECT string_agg(concat_ws(':', id, name, n, r, ST_AsText(geom)), ';' ORDER BY id) FROM altered" ) );
  const auto l = layer( uri( QStringLiteral( "altered" ) ) );
  QVERIFY( l->isValid() );
  // set up once the layer is open: a column that rounds is one the layer did not know of
  QVERIFY( sql( setup ) );
  const int idA = mPg.scalar( QStringLiteral( "SELECT id FROM altered WHERE name='a'" ) ).toInt();
  const int n = l->fieldNameIndex( QStringLiteral( "n" ) );

  QVERIFY( l->startEditing() );
  l->beginEditCommand( QStringLiteral( "edits" ) );
  // a rename that reads back as written goes with the rest
  QVERIFY( l->changeAttributeValue( idA, l->fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "renamed" ) ) );
  if ( edit == QLatin1String( "add" ) )
  {
    SkrFeature added;
    added.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(3 4)" ) ) );
    added.addAttribute( n, 7 );
    added.addAttribute( l->fieldNameIndex( QStringLiteral( "id" ) ), QVariant( QVariant::Int ) );
    QVERIFY( l->addFeature( added ) );
  }
  else if ( edit == QLatin1String( "change value" ) )
    QVERIFY( l->changeAttributeValue( idA, n, 10 ) );
  else if ( edit == QLatin1String( "change geometry" ) )
    QVERIFY( l->changeGeometry( idA, SkrGeometry::fromWkt( QStringLiteral( "POINT(5 5)" ) ) ) );
  else if ( edit == QLatin1String( "change rounded" ) )
    QVERIFY( l->changeAttributeValue( idA, l->fieldNameIndex( QStringLiteral( "r" ) ), 1.25 ) );
  else
    QVERIFY( l->deleteFeature( mPg.scalar( QStringLiteral( "SELECT id FROM altered WHERE name='b'" ) ).toInt() ) );
  l->endEditCommand();

  QVERIFY( !l->commitChanges() );
  const QString errors = l->commitErrors().join( '\n' );
  QVERIFY2( errors.contains( QStringLiteral( "does not hold what was written" ) ) && errors.contains( QStringLiteral( "rolled back" ) ), qPrintable( errors ) );
  QVERIFY2( errors.contains( difference ), qPrintable( errors ) );
  // the table is as it was, the rename included; the edits are still in the layer
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT string_agg(concat_ws(':', id, name, n, r, ST_AsText(geom)), ';' ORDER BY id) FROM altered" ) ), before );
  QVERIFY( l->isEditable() );
  QVERIFY( l->isModified() );
  // Throws the edits away, so the layer is not destroyed while it still has unsaved changes.
  QVERIFY( l->rollBack() );
}

// Takes up how a feature gets its id: from a 64-bit primary key, from the row's address in a table
// without a key, or from the column a view's source names.
void TestSkrPostgresProvider::keys()
{
  QVERIFY( sql( QStringLiteral( "CREATE TABLE bigkeys (k int8 PRIMARY KEY, name text, geom geometry(Point,4326));"
                                "INSERT INTO bigkeys VALUES (9000000000001,'far',ST_SetSRID(ST_MakePoint(1,2),4326)),(-3,'low',ST_SetSRID(ST_MakePoint(3,4),4326));"
                                "CREATE TABLE nokey (name text, geom geometry(Point,4326));"
                                "INSERT INTO nokey VALUES ('p',ST_SetSRID(ST_MakePoint(1,1),4326)),('q',ST_SetSRID(ST_MakePoint(2,2),4326));"
                                "CREATE VIEW parcelview AS SELECT gid AS vid, name, geom FROM parcels;" ) ) );

  // 64-bit keys are the features' ids, and edits find their rows by them
  const auto big = layer( uri( QStringLiteral( "bigkeys" ) ) );
  QVERIFY( big->isValid() );
  SkrFeature f;
  QVERIFY( big->featureAtId( 9000000000001LL, f, true, true ) );
  QCOMPARE( f.attributeMap().value( big->fieldNameIndex( QStringLiteral( "name" ) ) ).toString(), QStringLiteral( "far" ) );
  QVERIFY( big->featureAtId( -3, f, true, true ) );
  QVERIFY( big->startEditing() );
  big->beginEditCommand( QStringLiteral( "rename" ) );
  // The edit is addressed by a key beyond 32 bits, so an id cut short on the way would change
  // another row or none.
  QVERIFY( big->changeAttributeValue( 9000000000001LL, big->fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "farther" ) ) );
  big->endEditCommand();
  QVERIFY2( big->commitChanges(), qPrintable( big->commitErrors().join( '\n' ) ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT name FROM bigkeys WHERE k=9000000000001" ) ), QStringLiteral( "farther" ) );

  // no key: rows are read by their addresses, and the layer cannot be edited
  const auto keyless = layer( uri( QStringLiteral( "nokey" ) ) );
  QVERIFY( keyless->isValid() );
  QCOMPARE( keyless->dataProvider()->capabilities() & SkrVectorDataProvider::EditingCapabilities, 0 );
  QList<SkrFeatureId> ids;
  keyless->select( SkrAttributeList(), SkrRectangle(), false );
  while ( keyless->nextFeature( f ) )
    ids << f.id();
  QCOMPARE( ids.size(), 2 );
  QVERIFY( ids.at( 0 ) != ids.at( 1 ) );
  // Ids made from row addresses are not known beforehand, so they are collected by a full read and
  // then used. The second row read is q, as the table was filled in that order and not changed
  // since.
  QVERIFY( keyless->featureAtId( ids.at( 1 ), f, true, true ) );
  QCOMPARE( f.geometry()->asPoint(), SkrPoint( 2, 2 ) );

  // a view names its key; without one it makes no layer
  const auto noViewKey = layer( uri( QStringLiteral( "parcelview" ) ) );
  QVERIFY( !noViewKey->isValid() );
  QVERIFY( noViewKey->dataProvider()->errors().join( ';' ).contains( QStringLiteral( "key" ) ) );
  // With the key named, the view opens and can be read by id but not edited. vid is gid under
  // another name, so the key of west in the table finds the same row here.
  const auto view = layer( uri( QStringLiteral( "parcelview" ), QStringLiteral( "geom" ), QStringLiteral( "key='vid'" ) ) );
  QVERIFY( view->isValid() );
  QCOMPARE( view->dataProvider()->capabilities() & SkrVectorDataProvider::EditingCapabilities, 0 );
  const int westId = mPg.scalar( QStringLiteral( "SELECT gid FROM parcels WHERE name='west'" ) ).toInt();
  QVERIFY( view->featureAtId( westId, f, false, true ) );
  QCOMPARE( f.attributeMap().value( view->fieldNameIndex( QStringLiteral( "name" ) ) ).toString(), QStringLiteral( "west" ) );
  // a key that is no integer column is refused
  const auto textKey = layer( uri( QStringLiteral( "parcelview" ), QStringLiteral( "geom" ), QStringLiteral( "key='name'" ) ) );
  QVERIFY( !textKey->isValid() );
}

void TestSkrPostgresProvider::hostileNamesAreQuoted()
{
  // Both names are written here as they are; in the statements below the same names have their
  // double quotes doubled, as SQL requires within a quoted name.
  const QString table = QStringLiteral( "odd\"table; DROP TABLE parcels; --" );
  const QString column = QStringLiteral( "odd\"col'umn" );
  QVERIFY( sql( QStringLiteral( "CREATE SCHEMA \"sch\"\"ema\";"
                                "CREATE TABLE \"sch\"\"ema\".\"odd\"\"table; DROP TABLE parcels; --\" (id serial PRIMARY KEY, \"odd\"\"col'umn\" text, \"g(eo)m\" geometry(Point,4326));"
                                "INSERT INTO \"sch\"\"ema\".\"odd\"\"table; DROP TABLE parcels; --\" (\"odd\"\"col'umn\", \"g(eo)m\") VALUES ('v', ST_SetSRID(ST_MakePoint(1,1),4326))" ) ) );
  // Built by hand because uri() fixes the schema to public. The geometry column has parentheses in
  // its name, which is delicate since the source string itself encloses that column in
  // parentheses.
  SkrDataSourceURI u( mPg.connectionInfo() );
  u.setDataSource( QStringLiteral( "sch\"ema" ), table, QStringLiteral( "g(eo)m" ) );
  const auto l = layer( u.uri() );
  QVERIFY2( l->isValid(), qPrintable( l->dataProvider()->errors().join( ';' ) ) );
  const int index = l->fieldNameIndex( column );
  QVERIFY( index >= 0 );
  QVERIFY( l->setSubsetString( QStringLiteral( "\"odd\"\"col'umn\" = 'v'" ) ) );
  QCOMPARE( l->featureCount(), 1L );
  QVERIFY( l->startEditing() );
  l->beginEditCommand( QStringLiteral( "add" ) );
  SkrFeature f;
  f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(2 2)" ) ) );
  // Would end a literal and drop the table if it were pasted into the statement. It has to arrive
  // as the text of one row, so the count of the odd table becomes 2 and parcels keeps its 4.
  f.addAttribute( index, QStringLiteral( "'); DROP TABLE parcels; --" ) );
  QVERIFY( l->addFeature( f ) );
  l->endEditCommand();
  QVERIFY2( l->commitChanges(), qPrintable( l->commitErrors().join( '\n' ) ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM \"sch\"\"ema\".\"odd\"\"table; DROP TABLE parcels; --\"" ) ), QStringLiteral( "2" ) );
  QCOMPARE( mPg.scalar( QStringLiteral( "SELECT count(*) FROM parcels" ) ), QStringLiteral( "4" ) );
}

void TestSkrPostgresProvider::hostileConnectionValues()
{
  // a value that would add a connection parameter is taken whole, as the database's name
  SkrDataSourceURI u( mPg.connectionInfo() );
  // The quote would end the value and let a second host follow. The server's answer quotes the
  // name as a whole, which proves both that nothing was split off and that the test's own server
  // was the one asked.
  u.setDatabase( QStringLiteral( "skerry' host='203.0.113.1" ) );
  u.setDataSource( QStringLiteral( "public" ), QStringLiteral( "parcels" ), QStringLiteral( "geom" ) );
  const auto l = layer( u.uri() );
  QVERIFY( !l->isValid() );
  const QString errors = l->dataProvider()->errors().join( ';' );
  QVERIFY2( errors.contains( QStringLiteral( "database \"skerry' host='203.0.113.1\" does not exist" ) ), qPrintable( errors ) );
  QVERIFY( !errors.contains( mPg.password() ) );

  // a database name in the form of a connection string is no connection string
  u.setDatabase( QStringLiteral( "postgresql://127.0.0.1:1/other" ) );
  const auto asUri = layer( u.uri() );
  QVERIFY( !asUri->isValid() );
  QVERIFY( asUri->dataProvider()->errors().join( ';' ).contains( QStringLiteral( "does not exist" ) ) );
}

void TestSkrPostgresProvider::passwords()
{
  // The connection comes without its password, so the table part is added by hand instead of
  // through uri().
  const QString withoutPassword = SkrDataSourceURI( mPg.connectionInfo( false ) ).uri() + QStringLiteral( " table=\"public\".\"parcels\" (geom)" );
  // nobody to ask: the layer cannot be opened, and says why
  ScriptedCredentials refusing;
  SkrCredentials::setInstance( &refusing );
  const auto refused = layer( withoutPassword );
  QVERIFY( !refused->isValid() );
  QVERIFY( refused->dataProvider()->errors().join( ';' ).contains( QStringLiteral( "password" ) ) );

  // the user gives it: the layer opens, and the source keeps no password of its own
  ScriptedCredentials answering;
  answering.password = mPg.password();
  SkrCredentials::setInstance( &answering );
  const auto asked = layer( withoutPassword );
  QVERIFY( asked->isValid() );
  // One question for the whole opening of the layer. The two checks after it keep the password out
  // of the text shown to the user and out of the layer's source, which may be saved.
  QCOMPARE( answering.realms.size(), 1 );
  QVERIFY( !answering.realms.first().contains( mPg.password() ) );
  QVERIFY( !asked->source().contains( mPg.password() ) );
  // The instance is a plain pointer to an object on this function's stack, so it is reset before
  // the object goes.
  SkrCredentials::setInstance( nullptr );
}

void TestSkrPostgresProvider::storedPasswordRestoredOnlyForItsConnection()
{
  SkrPostgresConnections::Connection stored;
  stored.host = mPg.host();
  stored.port = QString::number( mPg.port() );
  stored.database = mPg.database();
  stored.user = mPg.user();
  stored.password = mPg.password();
  stored.savePassword = true;
  stored.sslMode = SkrDataSourceURI::SSLdisable;
  QString message;
  QVERIFY( SkrPostgresConnections::write( QStringLiteral( "test server" ), stored, &message ) );
  // Two sides of one rule: the settings hold no password, and read() still returns it, so it must
  // have been kept in the secret store.
  QVERIFY( QSettings().value( QStringLiteral( "/PostgreSQL/connections/test server/password" ) ).toString().isEmpty() );
  QCOMPARE( SkrPostgresConnections::read( QStringLiteral( "test server" ) ).password, mPg.password() );

  SkrOgrConnectionString::setPromptAllowed( false );
  // the layer of a project: rebuilt from the stored connection, with its password
  QString source = SkrDataSourceURI( mPg.connectionInfo( false ) ).uri()
                   + QStringLiteral( " hostaddr='203.0.113.7' key='gid' table=\"public\".\"parcels\" (geom) sql=\"small\" > 1" );
  // Changes the string in place: the result is built from the stored connection, and only the
  // parts that choose the data (table, key, filter) are carried over from the project's text.
  QVERIFY( SkrPostgresConnections::restorePassword( source ) );
  const SkrDataSourceURI restored( source );
  QCOMPARE( restored.password(), mPg.password() );
  QCOMPARE( restored.table(), QStringLiteral( "parcels" ) );
  QCOMPARE( restored.keyColumn(), QStringLiteral( "gid" ) );
  QCOMPARE( restored.sql(), QStringLiteral( "\"small\" > 1" ) );
  // libpq connects to hostaddr rather than to host where both are given. If the project's value
  // stayed, the password would be sent to another machine than the one it is stored for.
  QVERIFY( !restored.hasParam( QStringLiteral( "hostaddr" ) ) );
  QCOMPARE( restored.sslMode(), SkrDataSourceURI::SSLdisable );
  const auto l = layer( source );
  QVERIFY( l->isValid() );
  // The restored filter small > 1 leaves 2, 3 and 4, so three of the four rows.
  QCOMPARE( l->featureCount(), 3L );

  // any other server, database or user gets no password
  const QStringList others
  {
    QStringLiteral( "dbname='skerry' host=203.0.113.7 port=%1 user='skerry' table=\"public\".\"parcels\" (geom)" ).arg( mPg.port() ),
    QStringLiteral( "dbname='skerry' host=127.0.0.1 port=1 user='skerry' table=\"public\".\"parcels\" (geom)" ),
    QStringLiteral( "dbname='other' host=127.0.0.1 port=%1 user='skerry' table=\"public\".\"parcels\" (geom)" ).arg( mPg.port() ),
    QStringLiteral( "dbname='skerry' host=127.0.0.1 port=%1 user='intruder' table=\"public\".\"parcels\" (geom)" ).arg( mPg.port() ),
  };
  for ( const QString &other : others )
  {
    QString s = other;
    QString error;
    QVERIFY2( !SkrPostgresConnections::restorePassword( s, &error ), qPrintable( other ) );
    // A refusal must not leave the string half rebuilt: it is the same text as before, and the
    // reason is in error.
    QCOMPARE( s, other );
    QVERIFY( !error.isEmpty() );
  }
  SkrOgrConnectionString::setPromptAllowed( true );
  SkrPostgresConnections::remove( QStringLiteral( "test server" ) );
  // Removing a connection has to take its secret along, or the password would stay behind under a
  // key that nothing refers to.
  QVERIFY( SkrPasswordStore::read( SkrPasswordStore::connectionService(), SkrPostgresConnections::secretKey( QStringLiteral( "test server" ) ) ).isNull() );
}

void TestSkrPostgresProvider::connectionsOfEarlierSettings_data()
{
  QTest::addColumn<bool>( "inSettings" );  // the password in the settings, else only in libpq's password file
  QTest::addColumn<bool>( "secretStore" ); // whether a secret store takes passwords
  QTest::addColumn<QString>( "provider" );
  QTest::newRow( "password in the settings, a secret store" ) << true << true << "postgres";
  QTest::newRow( "password in the settings, no secret store" ) << true << false << "postgres";
  QTest::newRow( "libpq's password file, PostGIS layer" ) << false << false << "postgres";
  QTest::newRow( "libpq's password file, OGR layer" ) << false << false << "ogr";
}

// Settings that hold a stored connection with its password in "password" (as they were
// written before passwords went to the secret store) keep working: the connection
// connects, a project layer naming it loads where nobody can be asked, and the password
// moves to a secret store where one takes it. A stored connection's own server may also be
// served by libpq's password file.
void TestSkrPostgresProvider::connectionsOfEarlierSettings()
{
  QFETCH( bool, inSettings );
  QFETCH( bool, secretStore );
  QFETCH( QString, provider );
  // The secrets are cleared as well, so that a password from an earlier row cannot stand in for
  // the one this row is about.
  SkrTestUtils::useSecretsInMemory( secretStore );
  SkrTestUtils::secretsInMemory().clear();

  const QString name = QStringLiteral( "earlier" );
  const QString group = QStringLiteral( "/PostgreSQL/connections/" ) + name;
  QSettings settings;
  // Written key by key and not through SkrPostgresConnections::write, which would put the password
  // into the secret store at once and so never produce the state to be tested.
  settings.setValue( group + QStringLiteral( "/host" ), mPg.host() );
  settings.setValue( group + QStringLiteral( "/port" ), QString::number( mPg.port() ) );
  settings.setValue( group + QStringLiteral( "/database" ), mPg.database() );
  settings.setValue( group + QStringLiteral( "/username" ), mPg.user() );
  settings.setValue( group + QStringLiteral( "/password" ), inSettings ? mPg.password() : QString() );
  settings.setValue( group + QStringLiteral( "/save" ), inSettings ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );

  // libpq's password file for the stored connection's own server; no other credential of libpq's
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  const QString passFile = dir.filePath( QStringLiteral( "pgpass" ) );
  {
    QFile f( passFile );
    QVERIFY( f.open( QIODevice::WriteOnly ) );
    // With the password in the settings the file is left empty. The connection can then succeed
    // only through the settings, and in the other rows only through the file.
    const QString line = inSettings ? QString() : QStringLiteral( "%1:%2:%3:%4:%5\n" ).arg( mPg.host() ).arg( mPg.port() ).arg( mPg.database(), mPg.user(), mPg.password() );
    f.write( line.toUtf8() );
  }
  QVERIFY( QFile::setPermissions( passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner ) );
  const QByteArray oldPassFile = qgetenv( "PGPASSFILE" );
  const QByteArray oldPassword = qgetenv( "PGPASSWORD" );
  qputenv( "PGPASSFILE", QFile::encodeName( passFile ) );
  qunsetenv( "PGPASSWORD" );
  SkrOgrConnectionString::setPromptAllowed( false );

  if ( inSettings )
  {
    // the connection as the dialogs and the browser read it
    const SkrPostgresConnections::Connection stored = SkrPostgresConnections::read( name );
    QCOMPARE( stored.password, mPg.password() );
    SkrDataSourceURI u = SkrPostgresConnections::uri( stored );
    u.setDataSource( QStringLiteral( "public" ), QStringLiteral( "parcels" ), QStringLiteral( "geom" ) );
    const auto l = layer( u.uri() );
    QVERIFY2( l->isValid(), qPrintable( l->dataProvider()->errors().join( ';' ) ) );
    // moved to the secret store when one takes it, else kept where it was
    const QString moved = SkrPasswordStore::read( SkrPasswordStore::connectionService(), SkrPostgresConnections::secretKey( name ) );
    // Exactly one of the two places holds the password: the settings are emptied when the store
    // has it, and keep it when there is no store, so that it is never lost in the move.
    QCOMPARE( settings.value( group + QStringLiteral( "/password" ) ).toString(), secretStore ? QString() : mPg.password() );
    QCOMPARE( moved, secretStore ? mPg.password() : QString() );
    QCOMPARE( settings.value( group + QStringLiteral( "/save" ) ).toString(), QStringLiteral( "true" ) );
    QCOMPARE( SkrPostgresConnections::read( name ).password, mPg.password() );
  }

  // a project layer naming the connection: written without its password, read unattended
  QString source;
  if ( provider == QLatin1String( "ogr" ) )
    source = QStringLiteral( "PG:dbname='%1' host='%2' port='%3' user='%4' password='%5'|layername=parcels" )
             .arg( mPg.database(), mPg.host() ).arg( mPg.port() ).arg( mPg.user(), mPg.password() );
  else
  {
    SkrDataSourceURI u;
    u.setConnection( mPg.host(), QString::number( mPg.port() ), mPg.database(), mPg.user(), mPg.password() );
    u.setDataSource( QStringLiteral( "public" ), QStringLiteral( "parcels" ), QStringLiteral( "geom" ) );
    source = u.uri();
  }
  SkrVectorLayer *written = new SkrVectorLayer( source, QStringLiteral( "parcels" ), provider, false );
  QVERIFY( written->isValid() );
  // The id is kept as text because the layer itself is gone from the registry before the project
  // is read again.
  const QString id = written->id();
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << written );
  SkrProject *project = SkrProject::instance();
  project->setBadLayerHandler( nullptr );
  const QString file = dir.filePath( QStringLiteral( "earlier.skr" ) );
  QVERIFY2( project->write( QFileInfo( file ) ), qPrintable( project->error() ) );
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  {
    QFile f( file );
    QVERIFY( f.open( QIODevice::ReadOnly ) );
    const QByteArray xml = f.readAll();
    // The mark tells the reader of the project that a password belongs here, and the second check
    // that the password itself is nowhere in the file.
    QVERIFY( xml.contains( "passwordRemoved=\"1\"" ) );
    QVERIFY( !xml.contains( mPg.password().toUtf8() ) );
  }

  // an OGR layer of PostgreSQL opens from a project the user trusts (from one not trusted, only
  // the listed drivers open)
  static QString sTrusted;
  // Static because the check below is a lambda without a capture, which may still use static
  // variables. It is assigned separately since an initialiser would run only for the first row
  // that gets here.
  sTrusted = QFileInfo( file ).absoluteFilePath();
  if ( provider == QLatin1String( "ogr" ) )
    SkrPythonRunner::setTrustCheck( []( const QString & f ) { return QFileInfo( f ).absoluteFilePath() == sTrusted; } );
  QVERIFY2( project->read( QFileInfo( file ) ), qPrintable( project->error() ) );
  SkrPythonRunner::setTrustCheck( nullptr );
  // What the checks need is gathered into plain values first. The layers, the project and the
  // environment are then cleared, and only after that may a check end the function; -1 stands for
  // a layer that did not load.
  const QStringList bad = project->badLayerIds();
  SkrVectorLayer *loaded = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( id ) );
  const bool valid = loaded && loaded->isValid();
  const long features = valid ? loaded->featureCount() : -1;
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  project->clear();

  SkrOgrConnectionString::setPromptAllowed( true );
  SkrPostgresConnections::remove( name );
  if ( oldPassFile.isNull() )
    qunsetenv( "PGPASSFILE" );
  else
    qputenv( "PGPASSFILE", oldPassFile );
  // The variable was unset for the test, so it needs attention only if it existed before.
  if ( !oldPassword.isNull() )
    qputenv( "PGPASSWORD", oldPassword );
  SkrTestUtils::useSecretsInMemory( true );

  QVERIFY2( bad.isEmpty(), qPrintable( bad.join( ',' ) ) );
  QVERIFY( valid );
  QCOMPARE( QString::number( features ), mPg.scalar( QStringLiteral( "SELECT count(*) FROM parcels" ) ) );
}

// Covers columns that are no typed geometry: a geography column, a geometry column without type or
// reference system, and a table with no geometry at all.
void TestSkrPostgresProvider::otherColumnKinds()
{
  QVERIFY( sql( QStringLiteral( "CREATE TABLE places (id serial PRIMARY KEY, name text, g geography(Point,4326));"
                                "INSERT INTO places (name,g) VALUES ('p', 'SRID=4326;POINT(10 20)'::geography);"
                                "CREATE TABLE mixed (id serial PRIMARY KEY, name text, geom geometry);"
                                "INSERT INTO mixed (name,geom) VALUES ('pt','SRID=3857;POINT(1 1)'),('ln','SRID=3857;LINESTRING(0 0,1 1)'),('pt2','SRID=3857;POINT(2 2)');"
                                "CREATE TABLE plain (id serial PRIMARY KEY, name text);"
                                "INSERT INTO plain (name) VALUES ('one'),('two')" ) ) );
  const auto geography = layer( uri( QStringLiteral( "places" ), QStringLiteral( "g" ) ) );
  QVERIFY( geography->isValid() );
  QCOMPARE( geography->crs().authid(), QStringLiteral( "EPSG:4326" ) );
  QCOMPARE( names( geography.get(), SkrRectangle( 9, 19, 11, 21 ) ), QStringList( { "p" } ) );
  // A single point gives an extent without width or height, which must not be mistaken for an
  // empty one.
  QCOMPARE( geography->extent(), SkrRectangle( 10, 20, 10, 20 ) );

  // a generic column: the type chosen selects its rows
  const auto points = layer( uri( QStringLiteral( "mixed" ), QStringLiteral( "geom" ), QStringLiteral( "type=POINT srid=3857" ) ) );
  QVERIFY( points->isValid() );
  QCOMPARE( points->geometryType(), Skerry::Point );
  QCOMPARE( points->featureCount(), 2L );
  QCOMPARE( names( points.get() ), QStringList( { "pt", "pt2" } ) );
  QCOMPARE( points->crs().authid(), QStringLiteral( "EPSG:3857" ) );

  // a table without geometry
  const auto table = layer( uri( QStringLiteral( "plain" ), QString() ) );
  QVERIFY( table->isValid() );
  QCOMPARE( table->featureCount(), 2L );
  QCOMPARE( names( table.get() ), QStringList( { "one", "two" } ) );
}

// The test class is declared in a .cpp file, so the code moc generates for Q_OBJECT is included at
// the end, where the class is already known.
SKERRY_TEST_MAIN( TestSkrPostgresProvider )
#include "testskrpostgresprovider.moc"
