/*
 * Drives the SpatiaLite provider against real database files: creating them, opening good and bad
 * sources, reading, filtering, editing and committing, saving in a project, and listing views in
 * the dialog. makeDb() writes a fresh file with the same four rows and open() wraps a provider
 * around it, so tests that edit do not disturb one another. Expected counts, extents and ids are
 * worked out from those four rows, so a change to them reaches through nearly the whole suite.
 * Results are often checked a second time through a separate connection or a new provider, to show
 * what the file holds rather than what the provider remembers.
 */
#include "skrdatasourceuri.h"
#include "skrfeature.h"
#include "skrmaplayerregistry.h"
#include "skrproject.h"
#include "skrvectorlayer.h"
#include "skrgeometry.h"
#include "skrproviderregistry.h"
#include "skrspatialiteutils.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"

#include <QDialog>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

// The registry hands out plain pointers and the tests own them, so each provider is deleted, and
// lets go of its database, when its test ends or resets it.
typedef std::unique_ptr<SkrVectorDataProvider> ProviderPtr;
// Has to match the signature of the library's createDb exactly: the function is looked up by name
// and cast, so the compiler cannot notice a difference.
typedef bool SpatiaLiteCreateDb( const QString &, QString & );
// Needed for the rectangle column of rectangleSelection_data(), whose values are kept as QVariant.
Q_DECLARE_METATYPE( SkrRectangle )

class TestSkrSpatiaLiteProvider : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void createDb();
    void badSources_data();
    void badSources();
    void readWriteEditRoundTrip_data();
    void readWriteEditRoundTrip();
    void rectangleSelection_data();
    void rectangleSelection();
    void subsetStrings();
    void failedEditsChangeNothing();
    void fieldsAddedAndDeleted();
    void commitReadsBackBeforeItCommits_data();
    void commitReadsBackBeforeItCommits();
    void filtersAsTheyRun_data();
    void filtersAsTheyRun();
    void databaseSavedRelativeToTheProject();
    void viewsListedAndOpened();

  private:
    //! A new database with a polygon table \a table (name, pop columns), indexed when \a index.
    QString makeDb( const QString &table, bool index, int srid = 4326 );
    // Gives null when no vector provider comes back. A source that cannot be read may still give a
    // provider, so callers check isValid() as well.
    static ProviderPtr open( const QString &db, const QString &table, const QString &sql = QString() );
    static SkrFeature feature( const QString &wkt, const SkrAttributeMap &attributes );
    static QList<SkrFeatureId> ids( SkrVectorDataProvider *p, const SkrRectangle &rect, bool exact );

    // Holds the databases and project folders of the run and is removed with the test object.
    QTemporaryDir mDir;
    // Numbers the files of makeDb(), so that data rows asking for the same table name still get a
    // file each.
    int mDbCount = 0;
};

void TestSkrSpatiaLiteProvider::initTestCase()
{
  QVERIFY( mDir.isValid() );
  QVERIFY( SkrProviderRegistry::instance()->providerList().contains( "spatialite" ) );
}

// Returns the path, or an empty string after a failure, since QVERIFY cannot be used in a function
// that returns a value. The rows get pkuid 1 to 4 in the order west, east, tri, none, and many
// tests rely on these ids. West and east are unit squares at x 0 and x 10, tri is half of its box,
// and none has no geometry.
QString TestSkrSpatiaLiteProvider::makeDb( const QString &table, bool index, int srid )
{
  const QString path = mDir.filePath( QStringLiteral( "db%1.sqlite" ).arg( ++mDbCount ) );
  QString error;
  if ( !SkrSpatiaLiteUtils::createDb( path, error ) )
  {
    qWarning() << error;
    return QString();
  }
  SkrSpatiaLiteUtils::Connection c;
  if ( !c.open( path, false, false, error ) )
    return QString();
  // The name is needed in two forms: as an identifier in CREATE and INSERT, and as a text value
  // for the SpatiaLite functions. Quoting both allows a table called "select from where".
  const QString t = SkrSpatiaLiteUtils::quotedIdentifier( table );
  const QString l = SkrSpatiaLiteUtils::quotedLiteral( table );
  // The table must exist before AddGeometryColumn, and the column before the index and the
  // inserts. The two-string arg() fills %1 and %2 in one pass; the next arg() takes the lowest
  // marker left, %3.
  QString sql = QStringLiteral( "CREATE TABLE %1(pkuid integer primary key autoincrement, name text, pop integer, area real);"
                                "SELECT AddGeometryColumn(%2,'geom',%3,'POLYGON','XY');" ).arg( t, l ).arg( srid );
  if ( index )
    sql += QStringLiteral( "SELECT CreateSpatialIndex(%1,'geom');" ).arg( l );
  // The geometries carry the same srid as the column, as the column's own checks demand. The NULL
  // area and the NULL geometry are there for the tests of missing values.
  sql += QStringLiteral( "INSERT INTO %1(name,pop,area,geom) VALUES ('west',10,1.5,GeomFromText('POLYGON((0 0,1 0,1 1,0 1,0 0))',%2));"
                         "INSERT INTO %1(name,pop,area,geom) VALUES ('east',20,2.5,GeomFromText('POLYGON((10 0,11 0,11 1,10 1,10 0))',%2));"
                         "INSERT INTO %1(name,pop,area,geom) VALUES ('tri',30,NULL,GeomFromText('POLYGON((2 2,6 2,2 6,2 2))',%2));"
                         "INSERT INTO %1(name,pop,area,geom) VALUES ('none',40,NULL,NULL);" ).arg( t ).arg( srid );
  if ( !c.exec( sql, error ) )
  {
    qWarning() << error;
    return QString();
  }
  return path;
}

ProviderPtr TestSkrSpatiaLiteProvider::open( const QString &db, const QString &table, const QString &sql )
{
  SkrDataSourceURI uri;
  uri.setDatabase( db );
  uri.setDataSource( QString(), table, QStringLiteral( "geom" ), sql );
  SkrDataProvider *provider = SkrProviderRegistry::instance()->provider( "spatialite", uri.uri() );
  SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider );
  // When the cast fails, vector is null and the returned pointer would own nothing, so the
  // provider has to be deleted here. Deleting a null provider does nothing.
  if ( !vector )
    delete provider;
  return ProviderPtr( vector );
}

// An empty text leaves the feature without a geometry. Attributes are keyed by field index, 1
// being name and 2 pop in the makeDb() table.
SkrFeature TestSkrSpatiaLiteProvider::feature( const QString &wkt, const SkrAttributeMap &attributes )
{
  SkrFeature f;
  if ( !wkt.isEmpty() )
    f.setGeometry( SkrGeometry::fromWkt( wkt ) );
  f.setAttributeMap( attributes );
  return f;
}

// Collects the ids a rectangle selects, without attributes or geometries. Sorting makes the result
// independent of whether an index or a scan produced the rows. With exact set, the geometry itself
// has to meet the rectangle, not just its box.
QList<SkrFeatureId> TestSkrSpatiaLiteProvider::ids( SkrVectorDataProvider *p, const SkrRectangle &rect, bool exact )
{
  QList<SkrFeatureId> result;
  p->select( SkrAttributeList(), rect, false, exact );
  SkrFeature f;
  while ( p->nextFeature( f ) )
    result << f.id();
  std::sort( result.begin(), result.end() );
  return result;
}

void TestSkrSpatiaLiteProvider::createDb()
{
  // reached through the provider library, as a plugin would
  SpatiaLiteCreateDb *create = reinterpret_cast<SpatiaLiteCreateDb *>( SkrProviderRegistry::instance()->function( "spatialite", "createDb" ) );
  QVERIFY( create );

  const QString path = mDir.filePath( "new.sqlite" );
  QString error;
  QVERIFY2( create( path, error ), qPrintable( error ) );
  SkrSpatiaLiteUtils::Connection c;
  QVERIFY( c.open( path, true, false, error ) );
  // Looks for one known reference system, to show that the new file has its table of them filled
  // and not merely created.
  QVERIFY( c.scalar( "SELECT count(*) FROM spatial_ref_sys WHERE auth_name='epsg' AND auth_srid=32633" ).toInt() == 1 );
  QCOMPARE( c.scalar( "SELECT CheckSpatialMetadata()" ), QString( "3" ) ); // the current metadata layout
  QCOMPARE( c.scalar( "SELECT count(*) FROM geometry_columns" ), QString( "0" ) );
  c.close();

  // an existing file is never touched
  const qint64 size = QFileInfo( path ).size();
  // Cleared before each attempt, so that a message left by an earlier call cannot satisfy the
  // checks on error.
  error.clear();
  QVERIFY( !create( path, error ) );
  QVERIFY( error.contains( "exists" ) );
  QCOMPARE( QFileInfo( path ).size(), size );

  // a place that cannot take a file: a message and no file
  const QString nowhere = mDir.filePath( "missing-folder/new.sqlite" );
  error.clear();
  QVERIFY( !create( nowhere, error ) );
  QVERIFY( !error.isEmpty() );
  QVERIFY( !QFileInfo::exists( nowhere ) );
  error.clear();
  QVERIFY( !create( QString(), error ) );
  QVERIFY( !error.isEmpty() );
}

void TestSkrSpatiaLiteProvider::badSources_data()
{
  QTest::addColumn<QString>( "uri" );
  // One database serves all the rows here, since badSources() only reads.
  const QString db = makeDb( "towns", false );
  QTest::newRow( "empty" ) << QString();
  QTest::newRow( "missing file" ) << QStringLiteral( "dbname='%1' table=\"towns\" (geom)" ).arg( mDir.filePath( "nothing.sqlite" ) );
  QTest::newRow( "missing table" ) << QStringLiteral( "dbname='%1' table=\"nation\" (geom)" ).arg( db );
  QTest::newRow( "not a geometry column" ) << QStringLiteral( "dbname='%1' table=\"towns\" (name)" ).arg( db );
  QTest::newRow( "bad filter" ) << QStringLiteral( "dbname='%1' table=\"towns\" (geom) sql=nosuchcolumn > 3" ).arg( db );

  // a file that is no database at all
  const QString junk = mDir.filePath( "junk.sqlite" );
  // The file exists and can be read, so opening it as a file succeeds; the failure has to be
  // noticed from its content.
  QFile f( junk );
  QVERIFY( f.open( QIODevice::WriteOnly ) );
  f.write( "this is not a database, just some bytes that happen to be here" );
  f.close();
  QTest::newRow( "not a database" ) << QStringLiteral( "dbname='%1' table=\"towns\" (geom)" ).arg( junk );
}

void TestSkrSpatiaLiteProvider::badSources()
{
  QFETCH( QString, uri );
  // Owned through the base class, so the provider is freed whatever the cast below gives.
  std::unique_ptr<SkrDataProvider> p( SkrProviderRegistry::instance()->provider( "spatialite", uri ) );
  SkrVectorDataProvider *v = qobject_cast<SkrVectorDataProvider *>( p.get() );
  // A bad source still yields a provider object; what is wrong shows in isValid() and the errors,
  // not in a null pointer.
  QVERIFY( v );
  QVERIFY( !v->isValid() );
  QVERIFY( v->hasErrors() );
  QCOMPARE( v->capabilities(), int( SkrVectorDataProvider::NoCapabilities ) );
  // nothing to read, and no crash when asked
  v->select( v->attributeIndexes() );
  SkrFeature f;
  QVERIFY( !v->nextFeature( f ) );
  QVERIFY( !v->featureAtId( 1, f ) );
}

void TestSkrSpatiaLiteProvider::readWriteEditRoundTrip_data()
{
  QTest::addColumn<QString>( "table" );
  QTest::addColumn<bool>( "index" );
  QTest::newRow( "plain name, indexed" ) << "towns" << true;
  QTest::newRow( "blanks and keywords in the name, indexed" ) << "select from where" << true;
  QTest::newRow( "no index" ) << "towns" << false;
}

void TestSkrSpatiaLiteProvider::readWriteEditRoundTrip()
{
  QFETCH( QString, table );
  QFETCH( bool, index );
  // Another reference system than makeDb()'s default of 4326, so the crs check below cannot pass
  // on a default value.
  const QString db = makeDb( table, index, 32633 );
  QVERIFY( !db.isEmpty() );

  ProviderPtr p = open( db, table );
  QVERIFY( p );
  QVERIFY2( p->isValid(), qPrintable( p->errors().join( '\n' ) ) );
  QCOMPARE( p->geometryType(), Skerry::WKBPolygon );
  QCOMPARE( p->crs().authid(), QString( "EPSG:32633" ) );
  QCOMPARE( p->featureCount(), 4L );
  // The union of west (0 to 1), tri (2 to 6) and east (x 10 to 11); the row without a geometry
  // adds nothing. The top edge at 6 comes from tri.
  QCOMPARE( p->extent(), SkrRectangle( 0, 0, 11, 6 ) );
  QVERIFY( p->capabilities() & SkrVectorDataProvider::AddFeatures );
  QVERIFY( p->capabilities() & SkrVectorDataProvider::ChangeGeometries );

  QStringList names;
  for ( const SkrField &f : p->fields() )
    names << QStringLiteral( "%1:%2" ).arg( f.name(), QVariant::typeToName( f.type() ) );
  QCOMPARE( names, QStringList( { "pkuid:int", "name:QString", "pop:int", "area:double" } ) );

  // read everything
  p->select( p->attributeIndexes() );
  SkrFeature f;
  // Keyed by name, because the order in which rows arrive is not tested. QMap sorts its keys,
  // which is why the expected list below is alphabetical.
  QMap<QString, SkrFeature> byName;
  while ( p->nextFeature( f ) )
    byName.insert( f.attribute( 1 ).toString(), f );
  QCOMPARE( byName.keys(), QStringList( { "east", "none", "tri", "west" } ) );
  QCOMPARE( byName["west"].attribute( 2 ), QVariant( 10 ) );
  QCOMPARE( byName["west"].attribute( 3 ), QVariant( 1.5 ) );
  QVERIFY( byName["tri"].attribute( 3 ).isNull() );
  QVERIFY( byName["tri"].geometry() );
  QCOMPARE( byName["tri"].geometry()->boundingBox(), SkrRectangle( 2, 2, 6, 6 ) );
  // Either form of a missing geometry is accepted: no geometry object, or one without any content.
  QVERIFY( !byName["none"].geometry() || byName["none"].geometry()->wkbSize() == 0 );

  // add: a multi-part-free polygon, a text holding quotes, an id chosen by the table
  SkrFeatureList added;
  // No value is given for field 0, pkuid, so the table's autoincrement picks it. The quotes of
  // both kinds would break a statement that pasted the text in unescaped.
  added << feature( "POLYGON((20 20,21 20,21 21,20 20))", { { 1, "it's \"quoted\"" }, { 2, 50 } } )
        << feature( QString(), { { 1, "empty" } } );
  QVERIFY2( p->addFeatures( added ), qPrintable( p->errors().join( '\n' ) ) );
  // addFeatures() writes the new ids back into the list it was given; they are used further down
  // to find the rows again.
  QVERIFY( added[0].id() > 0 && added[1].id() > added[0].id() );
  QCOMPARE( p->featureCount(), 6L );
  QCOMPARE( p->extent(), SkrRectangle( 0, 0, 21, 21 ) );

  // change attributes and geometry, delete one
  SkrChangedAttributesMap changes;
  // An invalid QVariant stands for NULL: the area of west goes from 1.5 to nothing, and the fields
  // not named in the map keep their values.
  changes[byName["west"].id()] = SkrAttributeMap { { 1, "west side" }, { 3, QVariant() } };
  QVERIFY( p->changeAttributeValues( changes ) );
  SkrGeometryMap geometries;
  std::unique_ptr<SkrGeometry> moved( SkrGeometry::fromWkt( "POLYGON((30 30,31 30,31 31,30 31,30 30))" ) );
  geometries.insert( byName["east"].id(), *moved );
  QVERIFY( p->changeGeometryValues( geometries ) );
  QVERIFY( p->deleteFeatures( SkrFeatureIds { byName["tri"].id() } ) );
  // Four rows at the start, two added and one deleted.
  QCOMPARE( p->featureCount(), 5L );

  // a new provider sees the stored data, the spatial index included
  p.reset();
  ProviderPtr q = open( db, table );
  QVERIFY( q && q->isValid() );
  QCOMPARE( q->featureCount(), 5L );
  QVERIFY( q->featureAtId( added[0].id(), f, true, q->attributeIndexes() ) );
  QCOMPARE( f.attribute( 1 ), QVariant( "it's \"quoted\"" ) );
  QCOMPARE( f.attribute( 2 ), QVariant( 50 ) );
  QCOMPARE( f.geometry()->boundingBox(), SkrRectangle( 20, 20, 21, 21 ) );
  QVERIFY( q->featureAtId( byName["west"].id(), f, false, q->attributeIndexes() ) );
  QCOMPARE( f.attribute( 1 ), QVariant( "west side" ) );
  QVERIFY( f.attribute( 3 ).isNull() );
  QVERIFY( !q->featureAtId( byName["tri"].id(), f ) );
  // The moved square has to be found at its new place, and the next line looks around its old one,
  // x 10 to 11. An index entry not updated with the geometry would fail one of the two checks.
  QCOMPARE( ids( q.get(), SkrRectangle( 29, 29, 32, 32 ), false ), QList<SkrFeatureId>( { byName["east"].id() } ) );
  QVERIFY( ids( q.get(), SkrRectangle( 9.5, -1, 11.5, 2 ), false ).isEmpty() );
}

void TestSkrSpatiaLiteProvider::rectangleSelection_data()
{
  QTest::addColumn<bool>( "index" );
  QTest::addColumn<SkrRectangle>( "rect" );
  QTest::addColumn<bool>( "exact" );
  QTest::addColumn<QStringList>( "names" );

  // The same cases run with and without a spatial index and expect the same names, so the two ways
  // of selecting cannot drift apart.
  for ( bool index : { true, false } )
  {
    const char *tag = index ? "index" : "scan";
    // An empty rectangle means no spatial filter, so the row without a geometry is returned too.
    // The rows with a real rectangle leave it out.
    QTest::newRow( QStringLiteral( "%1: all" ).arg( tag ).toLatin1() ) << index << SkrRectangle() << false << QStringList( { "east", "none", "tri", "west" } );
    QTest::newRow( QStringLiteral( "%1: one box" ).arg( tag ).toLatin1() ) << index << SkrRectangle( 0.5, 0.5, 0.6, 0.6 ) << false << QStringList( { "west" } );
    // inside the triangle's box, outside the triangle
    QTest::newRow( QStringLiteral( "%1: box only" ).arg( tag ).toLatin1() ) << index << SkrRectangle( 5, 5, 5.5, 5.5 ) << false << QStringList( { "tri" } );
    // The long side of the triangle runs from (6, 2) to (2, 6), along x + y = 8. The nearest
    // corner of the rectangle, (5, 5), adds up to 10 and so lies outside, though the box reaches
    // to (6, 6).
    QTest::newRow( QStringLiteral( "%1: exact" ).arg( tag ).toLatin1() ) << index << SkrRectangle( 5, 5, 5.5, 5.5 ) << true << QStringList();
    QTest::newRow( QStringLiteral( "%1: nothing" ).arg( tag ).toLatin1() ) << index << SkrRectangle( 100, 100, 101, 101 ) << false << QStringList();
  }
}

void TestSkrSpatiaLiteProvider::rectangleSelection()
{
  QFETCH( bool, index );
  QFETCH( SkrRectangle, rect );
  QFETCH( bool, exact );
  QFETCH( QStringList, names );

  ProviderPtr p = open( makeDb( "towns", index ), "towns" );
  QVERIFY( p && p->isValid() );
  // Expected whether or not the table already has an index.
  QCOMPARE( static_cast<bool>( p->capabilities() & SkrVectorDataProvider::CreateSpatialIndex ), true );

  p->select( SkrAttributeList( { 1 } ), rect, true, exact );
  QStringList got;
  SkrFeature f;
  while ( p->nextFeature( f ) )
    got << f.attribute( 1 ).toString();
  got.sort();
  QCOMPARE( got, names );

  // rewinding gives the same features again
  p->rewind();
  // Counts from zero on the rewound selection; the loop above had read it to its end, so without
  // the rewind nothing would be left.
  int again = 0;
  while ( p->nextFeature( f ) )
    ++again;
  QCOMPARE( again, names.size() );
}

void TestSkrSpatiaLiteProvider::subsetStrings()
{
  const QString db = makeDb( "towns", true );
  // Leaves out west with its pop of 10. The extent below therefore starts at x 2, where tri
  // begins, instead of 0: it follows the filter, not the whole table.
  ProviderPtr p = open( db, "towns", "pop >= 20" );
  QVERIFY( p && p->isValid() );
  QCOMPARE( p->subsetString(), QString( "pop >= 20" ) );
  QCOMPARE( p->featureCount(), 3L );
  QCOMPARE( p->extent(), SkrRectangle( 2, 0, 11, 6 ) );
  QVERIFY( SkrDataSourceURI( p->dataSourceUri() ).sql() == "pop >= 20" );

  QVERIFY( p->setSubsetString( "name = 'west'" ) );
  QCOMPARE( p->featureCount(), 1L );
  // separators inside literals and quoted names are part of them
  QVERIFY( p->setSubsetString( "name = 'a;b) --' OR \"pop\" = 20 OR name = 'it''s'" ) );
  QCOMPARE( p->featureCount(), 1L );
  QVERIFY( p->setSubsetString( QString() ) );
  QCOMPARE( p->featureCount(), 4L );

  // texts that are no single condition are refused and change nothing
  QVERIFY( p->setSubsetString( "pop > 25" ) );
  // Preparing the statement is not enough to sort these out: put between brackets, "pop > 1) OR
  // (1" is valid SQL. An open literal or comment would swallow whatever the provider writes after
  // the condition, and others try to start a second statement.
  const QStringList hostile = {
    "nosuchcolumn = 1",
    "1) ; DROP TABLE towns; --",
    "1); DELETE FROM towns WHERE (1",
    "pop > 1) UNION SELECT 1 --",
    "pop > 1) OR (1",
    "pop > 1 /* comment",
    "name = 'open",
    "\"pop\" > 1 -- rest",
  };
  for ( const QString &bad : hostile )
  {
    QVERIFY2( !p->setSubsetString( bad ), qPrintable( bad ) );
    QVERIFY( p->hasErrors() );
    QCOMPARE( p->subsetString(), QString( "pop > 25" ) );
    QCOMPARE( p->featureCount(), 2L );
  }
  // Counted on a separate connection and without a filter, to show that no DROP or DELETE among
  // the texts was run.
  SkrSpatiaLiteUtils::Connection c;
  QString error;
  QVERIFY( c.open( db, true, false, error ) );
  QCOMPARE( c.scalar( "SELECT count(*) FROM towns" ), QString( "4" ) );
}

void TestSkrSpatiaLiteProvider::failedEditsChangeNothing()
{
  const QString db = makeDb( "towns", true );
  ProviderPtr p = open( db, "towns" );
  QVERIFY( p && p->isValid() );

  // the second feature's value does not fit: neither is added
  SkrFeatureList features;
  // The valid feature comes first, so an edit that stopped halfway would leave it behind and give
  // a count of 5.
  features << feature( "POLYGON((40 40,41 40,41 41,40 40))", { { 1, "ok" }, { 2, 1 } } )
           << feature( "POLYGON((50 50,51 50,51 51,50 50))", { { 1, "bad" }, { 2, "not a number" } } );
  QVERIFY( !p->addFeatures( features ) );
  QVERIFY( p->hasErrors() );
  QCOMPARE( p->featureCount(), 4L );

  // a line in a polygon table is refused by the table's own checks: nothing is changed
  SkrGeometryMap geometries;
  std::unique_ptr<SkrGeometry> line( SkrGeometry::fromWkt( "LINESTRING(0 0, 5 5)" ) );
  std::unique_ptr<SkrGeometry> square( SkrGeometry::fromWkt( "POLYGON((60 60,61 60,61 61,60 61,60 60))" ) );
  // Feature 1 gets a polygon the table accepts, feature 2 the line. Feature 1 must then still have
  // its box from 0 to 1, not the one at 60, which shows that the valid change was undone with the
  // other.
  geometries.insert( 1, *square );
  geometries.insert( 2, *line );
  QVERIFY( !p->changeGeometryValues( geometries ) );
  SkrFeature f;
  QVERIFY( p->featureAtId( 1, f ) );
  QCOMPARE( f.geometry()->boundingBox(), SkrRectangle( 0, 0, 1, 1 ) );
}

void TestSkrSpatiaLiteProvider::fieldsAddedAndDeleted()
{
  const QString db = makeDb( "towns", true );
  ProviderPtr p = open( db, "towns" );
  QVERIFY( p && p->isValid() );

  // The four fields of makeDb() have indexes 0 to 3, so code becomes 4 and when becomes 5.
  QVERIFY( p->addAttributes( QList<SkrField>( { SkrField( "code", QVariant::String, "text", 8 ), SkrField( "when", QVariant::Date, "date" ) } ) ) );
  QCOMPARE( p->fieldCount(), 6u );
  QCOMPARE( p->fieldNameIndex( "when" ), 5 );
  QCOMPARE( p->fields()[5].type(), QVariant::Date );

  SkrChangedAttributesMap changes;
  // SQLite has no date storage type of its own, so the check below is that the value comes back as
  // a QDate and not as a text or a number.
  changes[1] = SkrAttributeMap { { 4, "A1" }, { 5, QDate( 2024, 2, 29 ) } };
  QVERIFY( p->changeAttributeValues( changes ) );
  SkrFeature f;
  QVERIFY( p->featureAtId( 1, f, false, p->attributeIndexes() ) );
  QCOMPARE( f.attribute( 4 ), QVariant( "A1" ) );
  QCOMPARE( f.attribute( 5 ), QVariant( QDate( 2024, 2, 29 ) ) );

  // a type that would reach into the statement is refused
  QVERIFY( !p->addAttributes( QList<SkrField>( { SkrField( "x", QVariant::String, "text); DROP TABLE towns; --" ) } ) ) );
  QCOMPARE( p->fieldCount(), 6u );

  // Removes area and code together. What follows closes up: when moves from index 5 to 3, and its
  // value must move with it, as the last check shows.
  QVERIFY( p->deleteAttributes( SkrAttributeIds { 3, 4 } ) );
  QStringList names;
  for ( const SkrField &field : p->fields() )
    names << field.name();
  QCOMPARE( names, QStringList( { "pkuid", "name", "pop", "when" } ) );
  QVERIFY( p->featureAtId( 1, f, false, p->attributeIndexes() ) );
  QCOMPARE( f.attribute( 3 ), QVariant( QDate( 2024, 2, 29 ) ) );
}

void TestSkrSpatiaLiteProvider::commitReadsBackBeforeItCommits_data()
{
  // An empty trigger installs none, and an empty difference means that the commit must succeed.
  // Otherwise difference is a piece of text the commit errors have to contain.
  QTest::addColumn<QString>( "trigger" );
  QTest::addColumn<QString>( "edit" );
  QTest::addColumn<QString>( "difference" );
  // no trigger: what the commit wrote reads back (a text the integer column keeps as a number too)
  QTest::newRow( "add" ) << QString() << "add" << QString();
  QTest::newRow( "change value, a text kept as a number" ) << QString() << "change value" << QString();
  QTest::newRow( "change geometry" ) << QString() << "change geometry" << QString();
  QTest::newRow( "delete" ) << QString() << "delete" << QString();
  // a trigger that changes what was written: the commit fails and is rolled back
  QTest::newRow( "trigger changes an added value" )
      << "CREATE TRIGGER bump AFTER INSERT ON towns BEGIN UPDATE towns SET pop = pop + 1 WHERE pkuid = NEW.pkuid; END" << "add" << "pop";
  // The trigger updates the very column it watches. It does not set itself off again, because
  // SQLite leaves recursive triggers switched off by default.
  QTest::newRow( "trigger changes a changed value" )
      << "CREATE TRIGGER bump AFTER UPDATE OF pop ON towns BEGIN UPDATE towns SET pop = 100 WHERE pkuid = NEW.pkuid; END" << "change value" << "pop";
  // Moves the new polygon half a unit to the right. The expected text is cut short so that it fits
  // both "geometry" and "geometries".
  QTest::newRow( "trigger changes an added geometry" )
      << "CREATE TRIGGER shift AFTER INSERT ON towns BEGIN UPDATE towns SET geom = ShiftCoords(geom, 0.5, 0) WHERE pkuid = NEW.pkuid; END" << "add" << "geometr";
  QTest::newRow( "trigger changes a changed geometry" )
      << "CREATE TRIGGER shift AFTER UPDATE OF geom ON towns BEGIN UPDATE towns SET geom = ShiftCoords(geom, 0.5, 0) WHERE pkuid = NEW.pkuid; END" << "change geometry" << "geometr";
  // RAISE(IGNORE) drops the delete of the row without raising an error. The statement appears to
  // succeed, so only looking for the row afterwards reveals that it is still there.
  QTest::newRow( "trigger keeps a deleted row" )
      << "CREATE TRIGGER keep BEFORE DELETE ON towns BEGIN SELECT RAISE(IGNORE); END" << "delete" << "feature 2";
}

/**
 * A commit of the layer reads back what it wrote within its transaction before it commits:
 * as written, it commits (with a field added); changed by a trigger, it fails saying so, is
 * rolled back whole (the table as it was) and the edits stay in the layer's edit buffer.
 */
void TestSkrSpatiaLiteProvider::commitReadsBackBeforeItCommits()
{
  QFETCH( QString, trigger );
  QFETCH( QString, edit );
  QFETCH( QString, difference );
  const QString db = makeDb( "towns", true );
  QVERIFY( !db.isEmpty() );
  // Stays open beside the layer for the whole test. It installs the trigger before the layer is
  // opened and later shows what other connections see, which is committed data only.
  SkrSpatiaLiteUtils::Connection c;
  QString error;
  QVERIFY2( c.open( db, false, false, error ), qPrintable( error ) );
  if ( !trigger.isEmpty() )
    QVERIFY2( c.exec( trigger, error ), qPrintable( error ) );
  // Turns the table into one text, so that before and after can be compared in one step. The
  // coalesce matters: joining with NULL gives NULL, and group_concat would then leave out the row
  // without a geometry. The inner ORDER BY keeps the rows in a fixed order.
  const QString table = QStringLiteral( "SELECT group_concat(pkuid || ':' || name || ':' || pop || ':' || coalesce(AsText(geom), '-'), ';') FROM (SELECT * FROM towns ORDER BY pkuid)" );
  const QString before = c.scalar( table );

  SkrDataSourceURI uri;
  uri.setDatabase( db );
  uri.setDataSource( QString(), QStringLiteral( "towns" ), QStringLiteral( "geom" ) );
  SkrVectorLayer l( uri.uri(), QStringLiteral( "towns" ), QStringLiteral( "spatialite" ), false );
  QVERIFY( l.isValid() );
  const int pop = l.fieldNameIndex( QStringLiteral( "pop" ) );
  QVERIFY( l.startEditing() );
  // The changes up to endEditCommand() collect in the layer's edit buffer; the table is not
  // written until commitChanges().
  l.beginEditCommand( QStringLiteral( "edits" ) );
  // a rename that reads back as written goes with the rest
  QVERIFY( l.changeAttributeValue( 1, l.fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "007" ) ) );
  if ( edit == QLatin1String( "add" ) )
  {
    SkrFeature added;
    added.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((20 20,21 20,21 21,20 20))" ) ) );
    added.addAttribute( l.fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "new" ) );
    added.addAttribute( pop, 7 );
    QVERIFY( l.addFeature( added ) );
  }
  else if ( edit == QLatin1String( "change value" ) )
    QVERIFY( l.changeAttributeValue( 1, pop, QStringLiteral( "12" ) ) );
  else if ( edit == QLatin1String( "change geometry" ) )
    QVERIFY( l.changeGeometry( 1, SkrGeometry::fromWkt( QStringLiteral( "POLYGON((0 0,3 0,3 3,0 0))" ) ) ) );
  else
    QVERIFY( l.deleteFeature( 2 ) );
  // Added in every case, so that a failing commit also has a change of the table's structure to
  // take back.
  QVERIFY( l.addAttribute( SkrField( QStringLiteral( "code" ), QVariant::String, QStringLiteral( "text" ) ) ) );
  l.endEditCommand();

  // An empty difference marks the rows that must commit; they end here, and the rest of the method
  // is for the trigger rows.
  if ( difference.isEmpty() )
  {
    QVERIFY2( l.commitChanges(), qPrintable( l.commitErrors().join( '\n' ) ) );
    QCOMPARE( c.scalar( QStringLiteral( "SELECT name FROM towns WHERE pkuid = 1" ) ), QStringLiteral( "007" ) );
    QCOMPARE( c.scalar( QStringLiteral( "SELECT count(*) FROM pragma_table_info('towns') WHERE name = 'code'" ) ), QStringLiteral( "1" ) );
    if ( edit == QLatin1String( "change value" ) )
      QCOMPARE( c.scalar( QStringLiteral( "SELECT typeof(pop) || ':' || pop FROM towns WHERE pkuid = 1" ) ), QStringLiteral( "integer:12" ) );
    return;
  }
  QVERIFY( !l.commitChanges() );
  const QString errors = l.commitErrors().join( '\n' );
  QVERIFY2( errors.contains( QStringLiteral( "does not hold what was written" ) ) && errors.contains( QStringLiteral( "rolled back" ) ), qPrintable( errors ) );
  QVERIFY2( errors.contains( difference ), qPrintable( errors ) );
  // the table is as it was, the rename and the new field included; the edits are still in the layer
  QCOMPARE( c.scalar( table ), before );
  // SQLite rolls back ALTER TABLE with the rest of a transaction, so the new column has to be gone
  // too.
  QCOMPARE( c.scalar( QStringLiteral( "SELECT count(*) FROM pragma_table_info('towns') WHERE name = 'code'" ) ), QStringLiteral( "0" ) );
  QVERIFY( l.isEditable() );
  QVERIFY( l.isModified() );
  // The failed commit left the edits pending; they are dropped here, before the layer is
  // destroyed.
  QVERIFY( l.rollBack() );
}

void TestSkrSpatiaLiteProvider::filtersAsTheyRun_data()
{
  QTest::addColumn<QString>( "filter" );
  QTest::addColumn<bool>( "applies" ); // else refused: the layer says why and never reads as empty
  QTest::addColumn<QString>( "says" );

  // SpatiaLite reads the reference systems for itself as it transforms
  QTest::newRow( "transforms coordinates" ) << "ST_Length(ST_Transform(ST_ExteriorRing(geom), 31985)) > 3000" << true << QString();
  // The sides of the polygons measure a degree or more, about 111 km near the equator, so the
  // limit of 3000 metres is passed by far. The row without a geometry gives NULL, which a WHERE
  // clause does not count as true.
  QTest::newRow( "measures on the ellipsoid" ) << "GreatCircleLength(ST_ExteriorRing(geom)) > 3000 AND pop > 0" << true << QString();
  // The statement is valid and can be prepared. It fails once a name such as west is parsed as
  // JSON, so the filter has to be run, not just prepared, to notice it.
  QTest::newRow( "fails as it runs" ) << "json_extract(name, '$.a') = 1" << false << "malformed JSON";
  QTest::newRow( "reads a file" ) << "Zipfile_NumSHP('/tmp/x.zip') > 0" << false << "Zipfile_NumSHP";
}

void TestSkrSpatiaLiteProvider::filtersAsTheyRun()
{
  QFETCH( QString, filter );
  QFETCH( bool, applies );
  QFETCH( QString, says );
  const QString db = makeDb( "towns", true );
  QVERIFY( !db.isEmpty() );

  ProviderPtr p = open( db, "towns", filter );
  QVERIFY( p );
  if ( applies )
  {
    // as many as the same condition counts in the database itself
    SkrSpatiaLiteUtils::Connection c;
    QString error;
    QVERIFY( c.open( db, true, false, error ) );
    const long expected = c.scalar( QStringLiteral( "SELECT count(*) FROM towns WHERE %1" ).arg( filter ) ).toLong();
    QVERIFY( expected > 0 );
    QVERIFY2( p->isValid(), qPrintable( p->errors().join( '\n' ) ) );
    QCOMPARE( p->featureCount(), expected );
    p->select( p->attributeIndexes(), SkrRectangle(), true, false );
    // Has the same type as featureCount() and expected, because QCOMPARE wants both of its sides
    // to be of one type.
    long read = 0;
    SkrFeature f;
    while ( p->nextFeature( f ) )
      ++read;
    QCOMPARE( read, expected );
    return;
  }
  QVERIFY( !p->isValid() );
  QVERIFY2( p->errors().join( '\n' ).contains( says, Qt::CaseInsensitive ), qPrintable( p->errors().join( '\n' ) ) );
  // and set on a layer that reads: refused, the layer as it was
  ProviderPtr plain = open( db, "towns" );
  QVERIFY( plain && plain->isValid() );
  QVERIFY( !plain->setSubsetString( filter ) );
  QVERIFY2( plain->errors().join( '\n' ).contains( says, Qt::CaseInsensitive ), qPrintable( plain->errors().join( '\n' ) ) );
  QCOMPARE( plain->subsetString(), QString() );
  QCOMPARE( plain->featureCount(), 4L );
}

void TestSkrSpatiaLiteProvider::databaseSavedRelativeToTheProject()
{
  // a project and its database in a folder of their own, moved afterwards
  const QString folder = mDir.filePath( "moving" );
  QVERIFY( QDir().mkpath( folder + "/data" ) );
  const QString made = makeDb( "towns", true );
  // A copy within the folder, so that database and project move together.
  QVERIFY( QFile::copy( made, folder + "/data/towns.sqlite" ) );
  SkrDataSourceURI uri;
  uri.setDatabase( folder + "/data/towns.sqlite" );
  uri.setDataSource( QString(), "towns", "geom", "pop > 10" );
  SkrVectorLayer *layer = new SkrVectorLayer( uri.uri(), "towns", "spatialite", false );
  QVERIFY( layer->isValid() );
  // The registry holds the layer from here on; the test does not delete it itself.
  SkrMapLayerRegistry::instance()->addMapLayers( { layer } );
  const QString projectFile = folder + "/towns.skr";
  QVERIFY( SkrProject::instance()->write( QFileInfo( projectFile ) ) );
  // Empties project and registry before reading, so that the layer found later can only have come
  // from the file. It also lets go of the layer before its folder is renamed.
  SkrProject::instance()->clear();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();

  QFile written( projectFile );
  QVERIFY( written.open( QIODevice::ReadOnly ) );
  const QString text = QString::fromUtf8( written.readAll() );
  written.close();
  // The path is written relative to the project file. The next check looks for the old folder in
  // the whole text, so that it does not survive in some other element either.
  QVERIFY2( text.contains( "dbname='./data/towns.sqlite'" ), qPrintable( text ) );
  QVERIFY( !text.contains( folder ) );

  const QString moved = mDir.filePath( "moved" );
  // After this the old path no longer exists, so a layer can be valid only if its database is
  // looked up beside the moved project.
  QVERIFY( QDir().rename( folder, moved ) );
  QVERIFY( SkrProject::instance()->read( QFileInfo( moved + "/towns.skr" ) ) );
  const QList<SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers().values();
  QCOMPARE( layers.size(), 1 );
  SkrVectorLayer *read = qobject_cast<SkrVectorLayer *>( layers.first() );
  QVERIFY( read && read->isValid() );
  QCOMPARE( SkrDataSourceURI( read->source() ).database(), moved + "/data/towns.sqlite" );
  // The filter pop > 10 came through the project file as well: it leaves east, tri and none of the
  // four rows.
  QCOMPARE( read->featureCount(), 3L );
  // Project and registry are shared by the whole process, so they are emptied again for the tests
  // that follow.
  SkrProject::instance()->clear();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
}

void TestSkrSpatiaLiteProvider::viewsListedAndOpened()
{
  // a table, a spatial view of part of it (its row id column holding the table's ROWID), and
  // a view of it that is not registered
  const QString db = makeDb( QStringLiteral( "towns" ), true );
  QVERIFY( !db.isEmpty() );
  {
    // In a block of its own, so that the connection is gone before the dialog and the provider
    // open the file.
    SkrSpatiaLiteUtils::Connection c;
    QString error;
    QVERIFY( c.open( db, false, false, error ) );
    // The row in views_geometry_columns makes big_towns a spatial view: it names rid as the row id
    // and points to the column of towns for type and srid. The view called plain gets no such row
    // and must not be listed.
    QVERIFY2( c.exec( QStringLiteral( "CREATE VIEW big_towns AS SELECT pkuid AS rid, name, pop, geom FROM towns WHERE pop >= 20;"
                                      "INSERT INTO views_geometry_columns(view_name, view_geometry, view_rowid, f_table_name, f_geometry_column, read_only) "
                                      "VALUES ('big_towns','geom','rid','towns','geom',1);"
                                      "CREATE VIEW plain AS SELECT pkuid AS rid, geom FROM towns;" ), error ), qPrintable( error ) );
  }

  // Add SpatiaLite Table(s) lists the view beside the table, typed by the column it reads
  QSettings settings;
  settings.setValue( QStringLiteral( "/SpatiaLite/connections/views.sqlite/sqlitepath" ), db );
  // The selected entry is the connection's name and its path joined by an @; the name has to be
  // the one in the key above.
  settings.setValue( QStringLiteral( "/SpatiaLite/connections/selected" ), QStringLiteral( "views.sqlite@" ) + db );
  // The dialog is known here only as a QWidget. Its slots, its tree and its signal are reached by
  // name, so renaming one of them there shows when this test runs, not when it compiles.
  std::unique_ptr<QWidget> dialog( SkrProviderRegistry::instance()->selectWidget( QStringLiteral( "spatialite" ) ) );
  QVERIFY( dialog );
  bool connected = false;
  // Two results are checked: invokeMethod() tells whether a slot of that name and return type was
  // found, and connected holds what the slot itself returned.
  QVERIFY( QMetaObject::invokeMethod( dialog.get(), "connectToDatabase", Q_RETURN_ARG( bool, connected ) ) );
  QVERIFY( connected );
  QTreeWidget *tree = dialog->findChild<QTreeWidget *>( QStringLiteral( "mTablesTreeWidget" ) );
  QVERIFY( tree );
  QMap<QString, QStringList> rows;
  for ( int i = 0; i < tree->topLevelItemCount(); ++i )
  {
    const QTreeWidgetItem *item = tree->topLevelItem( i );
    // The first column names the table; the others are compared as geometry column, type and srid.
    // The view takes its POLYGON and 4326 from towns.
    rows.insert( item->text( 0 ), { item->text( 1 ), item->text( 2 ), item->text( 3 ) } );
  }
  QCOMPARE( rows.keys(), QStringList( { QStringLiteral( "big_towns" ), QStringLiteral( "towns" ) } ) );
  QCOMPARE( rows.value( QStringLiteral( "big_towns" ) ), QStringList( { QStringLiteral( "geom" ), QStringLiteral( "POLYGON" ), QStringLiteral( "4326" ) } ) );

  // Adding it gives a source the provider opens: the view's rows, by the table's row ids
  QSignalSpy added( dialog.get(), SIGNAL( addDatabaseLayers( QStringList, QString ) ) );
  const QList<QTreeWidgetItem *> found = tree->findItems( QStringLiteral( "big_towns" ), Qt::MatchExactly );
  QCOMPARE( found.size(), 1 );
  // The selection is what addTables works on; with one row selected, one source is expected in the
  // signal.
  found.first()->setSelected( true );
  QVERIFY( QMetaObject::invokeMethod( dialog.get(), "addTables" ) );
  QCOMPARE( added.size(), 1 );
  const QStringList sources = added.first().at( 0 ).toStringList();
  QCOMPARE( sources.size(), 1 );
  std::unique_ptr<SkrDataProvider> provider( SkrProviderRegistry::instance()->provider( QStringLiteral( "spatialite" ), sources.first() ) );
  SkrVectorDataProvider *view = qobject_cast<SkrVectorDataProvider *>( provider.get() );
  QVERIFY( view && view->isValid() );
  QCOMPARE( view->featureCount(), 3L );
  // The ids are the pkuid values of east, tri and none. Had the view's rows simply been numbered,
  // they would be 1, 2 and 3.
  QCOMPARE( ids( view, SkrRectangle(), false ), QList<SkrFeatureId>( { 2, 3, 4 } ) );
  // Only east, at x 10 to 11 and y 0 to 1, meets this rectangle; tri ends at x 6.
  QCOMPARE( ids( view, SkrRectangle( 9, -1, 12, 2 ), true ), QList<SkrFeatureId>( { 2 } ) );
  // read only: nothing written through it
  QCOMPARE( view->capabilities() & SkrVectorDataProvider::EditingCapabilities, 0 );
  SkrFeature f;
  // Fetches by an id of the underlying table. The view's columns start with rid, so attribute 1 is
  // the name.
  QVERIFY( view->featureAtId( 3, f, true, SkrAttributeList() << 1 ) );
  QCOMPARE( f.attributeMap().value( 1 ).toString(), QStringLiteral( "tri" ) );
}

SKERRY_TEST_MAIN( TestSkrSpatiaLiteProvider )
#include "testskrspatialiteprovider.moc"
