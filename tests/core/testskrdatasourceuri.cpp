/*
 * Checks how SkrDataSourceURI writes the parts of a data source as one text of parameters and
 * reads such a text back. The larger tests are tables: a _data slot fills rows, and the slot of
 * the same name fetches them by column name. buildAndParse() goes both ways over one expected
 * text, while parseForeign() starts from texts in other forms and demands that what uri() makes of
 * them reads back the same. The remaining slots cover taking the password out of a text,
 * parameters without an accessor of their own, and the names of geometry types.
 */
#include "skrdatasourceuri.h"
#include "skrtestutils.h"

#include <QtTest/QtTest>

// Lets the enum be used as a column type in addColumn() and QFETCH. It has to stand at global
// scope, before the first use.
Q_DECLARE_METATYPE( SkrDataSourceURI::SSLmode )

class TestSkrDataSourceURI : public QObject
{
    Q_OBJECT

  private slots:
    void buildAndParse_data();
    void buildAndParse();
    void parseForeign_data();
    void parseForeign();
    void removePassword_data();
    void removePassword();
    void keepsUnknownParameters();
    void typeNames();
};

void TestSkrDataSourceURI::buildAndParse_data()
{
  // Values are streamed in the order of these columns. Qt Test stores a plain string literal as a
  // QString, which is why the literals below fit QString columns.
  QTest::addColumn<QString>( "host" );
  QTest::addColumn<QString>( "port" );
  QTest::addColumn<QString>( "service" );
  QTest::addColumn<QString>( "database" );
  QTest::addColumn<QString>( "user" );
  QTest::addColumn<QString>( "password" );
  QTest::addColumn<SkrDataSourceURI::SSLmode>( "ssl" );
  QTest::addColumn<QString>( "schema" );
  QTest::addColumn<QString>( "table" );
  QTest::addColumn<QString>( "geometryColumn" );
  QTest::addColumn<QString>( "sql" );
  QTest::addColumn<QString>( "key" );
  QTest::addColumn<QString>( "srid" );
  QTest::addColumn<bool>( "estimated" );
  QTest::addColumn<QString>( "expected" );

  // SSLprefer is not written, and a text without sslmode reads back as SSLprefer. The filter comes
  // last and unquoted, as it runs to the end of the text.
  QTest::newRow( "plain" )
      << "localhost" << "5432" << "" << "gis" << "anna" << "secret" << SkrDataSourceURI::SSLprefer
      << "public" << "towns" << "geom" << "\"population\" > 1000" << "gid" << "" << false
      << "dbname='gis' host=localhost port=5432 user='anna' password='secret' key='gid' table=\"public\".\"towns\" (geom) sql=\"population\" > 1000";

  // In values a backslash goes before each quote and each backslash: the two characters \' in the
  // password become \\\'. The host is quoted only because of its blank; compare localhost above.
  QTest::newRow( "quotes and backslashes in values" )
      << "db host" << "" << "" << "my db" << "a\\b" << "it's \\' tricky" << SkrDataSourceURI::SSLrequire
      << "" << "t" << "" << "" << "" << "" << false
      << "dbname='my db' host='db host' user='a\\\\b' password='it\\'s \\\\\\' tricky' sslmode=require table=\"t\"";

  // Identifiers double their quotes instead, so tab"le becomes "tab""le". The geometry column is
  // quoted because its bracket would otherwise end the pair around it; a blank alone, as in "the
  // geom" below, needs no quotes.
  QTest::newRow( "identifiers with quotes and blanks" )
      << "" << "" << "" << "d" << "" << "" << SkrDataSourceURI::SSLprefer
      << "my schema" << "tab\"le" << "geo)m" << "" << "" << "" << false
      << "dbname='d' table=\"my schema\".\"tab\"\"le\" (\"geo)m\")";

  // All that follows sql= is filter, so the password= and table= inside it must not be taken as
  // parameters.
  QTest::newRow( "sql looking like parameters" )
      << "" << "" << "" << "d" << "" << "" << SkrDataSourceURI::SSLprefer
      << "" << "t" << "g" << "name = 'password=''x''' AND table=1" << "" << "" << false
      << "dbname='d' table=\"t\" (g) sql=name = 'password=''x''' AND table=1";

  QTest::newRow( "service, srid and estimated metadata" )
      << "" << "" << "main svc" << "d" << "u" << "" << SkrDataSourceURI::SSLdisable
      << "s" << "t" << "the geom" << "" << "id" << "4326" << true
      << "dbname='d' service='main svc' user='u' sslmode=disable key='id' estimatedmetadata=true srid=4326 table=\"s\".\"t\" (the geom)";

  QTest::newRow( "empty" )
      << "" << "" << "" << "" << "" << "" << SkrDataSourceURI::SSLprefer
      << "" << "" << "" << "" << "" << "" << false
      << "";
}

void TestSkrDataSourceURI::buildAndParse()
{
  QFETCH( QString, host );
  QFETCH( QString, port );
  QFETCH( QString, service );
  QFETCH( QString, database );
  QFETCH( QString, user );
  QFETCH( QString, password );
  QFETCH( SkrDataSourceURI::SSLmode, ssl );
  QFETCH( QString, schema );
  QFETCH( QString, table );
  QFETCH( QString, geometryColumn );
  QFETCH( QString, sql );
  QFETCH( QString, key );
  QFETCH( QString, srid );
  QFETCH( bool, estimated );
  QFETCH( QString, expected );

  SkrDataSourceURI built;
  // The overload for a service takes no host or port, so a row that gave a service together with
  // either would lose them and fail. Rows fill one or the other.
  if ( service.isEmpty() )
    built.setConnection( host, port, database, user, password, ssl );
  else
    built.setConnection( service, database, user, password, ssl );
  built.setDataSource( schema, table, geometryColumn, sql, key );
  built.setSrid( srid );
  built.setUseEstimatedMetadata( estimated );
  QCOMPARE( built.uri(), expected );

  const SkrDataSourceURI parsed( expected );
  QCOMPARE( parsed.host(), host );
  QCOMPARE( parsed.port(), port );
  QCOMPARE( parsed.service(), service );
  QCOMPARE( parsed.database(), database );
  QCOMPARE( parsed.username(), user );
  QCOMPARE( parsed.password(), password );
  QCOMPARE( parsed.sslMode(), ssl );
  QCOMPARE( parsed.schema(), schema );
  QCOMPARE( parsed.table(), table );
  QCOMPARE( parsed.geometryColumn(), geometryColumn );
  QCOMPARE( parsed.sql(), sql );
  QCOMPARE( parsed.keyColumn(), key );
  QCOMPARE( parsed.srid(), srid );
  QCOMPARE( parsed.useEstimatedMetadata(), estimated );
  // Writing again what was parsed must give the same text, so neither direction drops or reorders
  // anything.
  QCOMPARE( parsed.uri(), expected );
  // The connection part has to be a text that can itself be parsed and comes out unchanged. It
  // must not name the table.
  QCOMPARE( SkrDataSourceURI( parsed.connectionInfo() ).connectionInfo(), built.connectionInfo() );
  QVERIFY( !parsed.connectionInfo().contains( "table=" ) );
}

void TestSkrDataSourceURI::parseForeign_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<QString>( "database" );
  QTest::addColumn<QString>( "user" );
  QTest::addColumn<QString>( "schema" );
  QTest::addColumn<QString>( "table" );
  QTest::addColumn<QString>( "geometryColumn" );
  QTest::addColumn<QString>( "sql" );

  QTest::newRow( "unquoted table with schema" ) << "dbname=gis table=public.towns (geom)" << "gis" << "" << "public" << "towns" << "geom" << "";
  QTest::newRow( "blanks around" ) << "   dbname='a b'    user=x   table=\"t\"(g)  " << "a b" << "x" << "" << "t" << "g" << "";
  QTest::newRow( "escaped blank unquoted" ) << "user=a\\ b dbname=d" << "d" << "a b" << "" << "" << "" << "";
  // An open quote takes in the rest of the text: dbname=d becomes part of the user, and the
  // database stays empty.
  QTest::newRow( "unterminated quote" ) << "user='abc dbname=d" << "" << "abc dbname=d" << "" << "" << "" << "";
  QTest::newRow( "unterminated identifier" ) << "dbname=d table=\"abc" << "d" << "" << "" << "abc" << "" << "";
  // A word without a value is skipped, and the parameters after it are still read.
  QTest::newRow( "word without value" ) << "dbname=d junk user=u" << "d" << "u" << "" << "" << "" << "";
  QTest::newRow( "trailing backslash" ) << "dbname='d\\" << "d\\" << "" << "" << "" << "" << "";
  QTest::newRow( "sql keeps its blanks" ) << "dbname=d sql= a  b " << "d" << "" << "" << "" << "" << " a  b ";
}

void TestSkrDataSourceURI::parseForeign()
{
  QFETCH( QString, text );
  QFETCH( QString, database );
  QFETCH( QString, user );
  QFETCH( QString, schema );
  QFETCH( QString, table );
  QFETCH( QString, geometryColumn );
  QFETCH( QString, sql );

  const SkrDataSourceURI uri( text );
  QCOMPARE( uri.database(), database );
  QCOMPARE( uri.username(), user );
  QCOMPARE( uri.schema(), schema );
  QCOMPARE( uri.table(), table );
  QCOMPARE( uri.geometryColumn(), geometryColumn );
  QCOMPARE( uri.sql(), sql );

  // whatever was read is written so that it reads back the same
  const SkrDataSourceURI again( uri.uri() );
  // Compared with the first writing and not with the row's text, since uri() may put it in another
  // form, for instance with quotes added.
  QCOMPARE( again.uri(), uri.uri() );
  QCOMPARE( again.database(), database );
  QCOMPARE( again.table(), table );
}

void TestSkrDataSourceURI::removePassword_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<QString>( "expected" );

  // One of the blanks around the parameter goes with it, so that no double blank stays behind. In
  // the next row, where the password is last, the blank before it goes.
  QTest::newRow( "quoted" ) << "dbname='gis' password='se cret' user='a'" << "dbname='gis' user='a'";
  QTest::newRow( "unquoted at end" ) << "dbname='gis' user='a' password=secret" << "dbname='gis' user='a'";
  // The escaped quote does not end the value; stopping there would leave the rest of the password
  // in the text.
  QTest::newRow( "escaped quote" ) << "password='it\\'s x' host=h" << "host=h";
  QTest::newRow( "none" ) << "dbname='gis' host=h" << "dbname='gis' host=h";
  // After sql= the word password belongs to the filter, which must stay as it is.
  QTest::newRow( "in the filter" ) << "dbname='d' sql=password='x'" << "dbname='d' sql=password='x'";
  QTest::newRow( "only" ) << "password=x" << "";
}

void TestSkrDataSourceURI::removePassword()
{
  QFETCH( QString, text );
  QFETCH( QString, expected );
  QCOMPARE( SkrDataSourceURI::removePassword( text ), expected );
}

void TestSkrDataSourceURI::keepsUnknownParameters()
{
  const QString text = QStringLiteral( "dbname='d' mode='x y' table=\"t\"" );
  SkrDataSourceURI uri( text );
  QCOMPARE( uri.param( "mode" ), QStringLiteral( "x y" ) );
  QCOMPARE( uri.uri(), text );

  // Setting a known parameter replaces its value in place; mode keeps both its value and its
  // position.
  uri.setDatabase( "/data/other.sqlite" );
  QCOMPARE( uri.uri(), QStringLiteral( "dbname='/data/other.sqlite' mode='x y' table=\"t\"" ) );
  QCOMPARE( uri.quotedTablename(), QStringLiteral( "\"t\"" ) );
}

void TestSkrDataSourceURI::typeNames()
{
  // The type is read in lower case and written in upper case. The order is that of the writer and
  // not of the input: srid comes before type here, though it was read after it.
  SkrDataSourceURI uri( "dbname=d type=multipolygon srid=3857 table=t" );
  QCOMPARE( uri.wkbType(), Skerry::WKBMultiPolygon );
  QCOMPARE( uri.uri(), QStringLiteral( "dbname='d' srid=3857 type=MULTIPOLYGON table=\"t\"" ) );
  // A Z and a 25D at the end of a name both mean the 25D type, but the writer uses Z alone, as the
  // last check shows.
  QCOMPARE( SkrDataSourceURI::wkbTypeFromName( "PointZ" ), Skerry::WKBPoint25D );
  QCOMPARE( SkrDataSourceURI::wkbTypeFromName( "LineString25D" ), Skerry::WKBLineString25D );
  QCOMPARE( SkrDataSourceURI::wkbTypeFromName( "none" ), Skerry::WKBNoGeometry );
  // A name that is not known gives WKBUnknown, which is kept apart from WKBNoGeometry, the answer
  // to "none".
  QCOMPARE( SkrDataSourceURI::wkbTypeFromName( "blob" ), Skerry::WKBUnknown );
  QCOMPARE( SkrDataSourceURI::wkbTypeName( Skerry::WKBPolygon25D ), QStringLiteral( "POLYGONZ" ) );
}

SKERRY_TEST_MAIN( TestSkrDataSourceURI )
#include "testskrdatasourceuri.moc"
