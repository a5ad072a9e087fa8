#include "skrtestutils.h"

#include "skrogrconnections.h"
#include "skrogrconnectionstring.h"
#include "skrpostgresconnections.h"

#include <QSettings>

#include <algorithm>

// The stored PostgreSQL connections are OGR's PostgreSQL connections with more values:
// either kind of dialog reads and edits what the other wrote.
class TestSkrPostgresConnections : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
      SkrTestUtils::useSecretsInMemory( true );
    }

    void cleanupTestCase()
    {
      SkrTestUtils::useSecretsInMemory( false );
    }

    // What GDAL's raster driver gets: the statement time limit first, where nothing can take
    // it into a value; for a source a project not trusted names, libpq's own credentials
    // withheld after the whole string for any connection but a stored one's (the user's own
    // source keeps them, as psql would); a source's own options only bound its statements
    // more closely. What libpq then reads is the reading checked here.
    void forRasterDriver_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "refused" );  // part of the message; empty: handed on
      QTest::addColumn<bool>( "confined" );    // libpq's own credentials withheld
      QTest::addColumn<QString>( "timeLimit" ); // the last options libpq reads

      const QString limit = QStringLiteral( "-cstatement_timeout=5000" );
      QTest::newRow( "stored connection" ) << "PG:host=db.example port=5433 dbname=gis user=anna table=rt mode=2" << "" << false << limit;
      QTest::newRow( "with its password" ) << "PG:host=other.example dbname=gis user=anna password=pw table=rt" << "" << false << limit;
      QTest::newRow( "another server" ) << "PG:host=other.example dbname=gis user=anna table=rt" << "" << true << limit;
      QTest::newRow( "stored connection, another after a bar" ) << "PG:host=db.example port=5433 dbname=gis user=anna| host=other.example table=rt" << "" << true << limit;
      QTest::newRow( "stored connection, empty value last" ) << "PG:host=db.example port=5433 dbname=gis user=anna table=rt sslcert=''" << "" << true << limit;
      QTest::newRow( "limit of its own" ) << "PG:host=other.example dbname=gis password=pw options=-cstatement_timeout=1000 table=rt" << "" << false << "-cstatement_timeout=1000";
      QTest::newRow( "limit of its own beyond the program's" ) << "PG:host=other.example dbname=gis options=-cstatement_timeout=6000" << "options" << false << "";
      QTest::newRow( "no limit of its own" ) << "PG:host=other.example dbname=gis options=-cstatement_timeout=0" << "options" << false << "";
      QTest::newRow( "limit of its own after a bar" ) << "PG:host=other.example dbname=gis table=rt| options=-cstatement_timeout=0" << "options" << false << "";
      QTest::newRow( "other server options" ) << "PG:host=other.example dbname=gis options=-cdefault_transaction_read_only=off" << "options" << false << "";
      QTest::newRow( "quote not closed" ) << "PG:host=other.example dbname=gis table=rt where='rid = 1" << "not closed" << false << "";
      QTest::newRow( "file" ) << "/data/rt.tif" << "" << false << "";
    }

    void forRasterDriver()
    {
      QFETCH( QString, source );
      QFETCH( QString, refused );
      QFETCH( bool, confined );
      QFETCH( QString, timeLimit );
      SkrPostgresConnections::Connection stored;
      stored.host = QStringLiteral( "db.example" );
      stored.port = QStringLiteral( "5433" );
      stored.database = QStringLiteral( "gis" );
      stored.user = QStringLiteral( "anna" );
      QVERIFY( SkrPostgresConnections::write( QStringLiteral( "raster home" ), stored ) );
      QSettings().setValue( QStringLiteral( "/PostgreSQL/readTimeLimit" ), 5 );

      for ( const bool untrusted : { true, false } )
      {
        QString error;
        const QString result = SkrPostgresConnections::forRasterDriver( source, untrusted, &error );
        checkRasterDriverSource( source, result, error, refused, confined && untrusted, timeLimit );
      }
      QSettings().remove( QStringLiteral( "/PostgreSQL/readTimeLimit" ) );
      SkrPostgresConnections::remove( QStringLiteral( "raster home" ) );
    }

    // What OGR's vector driver gets: each statement bounded by the read time limit, first in
    // the server options libpq reads last, a limit of the connection's own after it (so it
    // wins), the layer's options kept after the connection.
    void forVectorDriver_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "options" ); // the server options libpq reads; empty: the source as it is
      QTest::addColumn<QString>( "after" );   // what follows the connection, kept

      const QString limit = QStringLiteral( "-cstatement_timeout=5000" );
      QTest::newRow( "plain" ) << "PG:host=db.example dbname=gis tables=t" << limit << "";
      QTest::newRow( "layer's options" ) << "PG:host=db.example dbname=gis|layername=t" << limit << "|layername=t";
      QTest::newRow( "options of its own" ) << "PG:host=db.example options='-csearch_path=a,public' dbname=gis"
                                            << limit + " -csearch_path=a,public" << "";
      QTest::newRow( "a limit of its own" ) << "PG:host=db.example dbname=gis options=-cstatement_timeout=0"
                                            << limit + " -cstatement_timeout=0" << "";
      QTest::newRow( "URI" ) << "PG:postgresql://anna@db.example/gis?sslmode=disable|layername=t" << limit << "|layername=t";
      QTest::newRow( "file" ) << "/data/t.gpkg" << "" << "";
    }

    void forVectorDriver()
    {
      QFETCH( QString, source );
      QFETCH( QString, options );
      QFETCH( QString, after );
      QSettings().setValue( QStringLiteral( "/PostgreSQL/readTimeLimit" ), 5 );
      const QString result = SkrPostgresConnections::forVectorDriver( source );
      QSettings().remove( QStringLiteral( "/PostgreSQL/readTimeLimit" ) );
      if ( options.isEmpty() )
      {
        QCOMPARE( result, source );
        return;
      }
      QString read;
      for ( const auto &item : SkrOgrConnectionString::postgresItems( result ) )
      {
        if ( item.first == QLatin1String( "options" ) )
          read = item.second;
      }
      QCOMPARE( read, options );
      QVERIFY2( result.endsWith( after ), qPrintable( result ) );
      // the connection named is the one named before, the limit aside
      QList<QPair<QString, QString> > before = SkrOgrConnectionString::postgresItems( source );
      QList<QPair<QString, QString> > now = SkrOgrConnectionString::postgresItems( result );
      QCOMPARE( now.takeLast().first, QStringLiteral( "options" ) );
      now.erase( std::remove_if( now.begin(), now.end(), []( const QPair<QString, QString> &item ) { return item.first == QLatin1String( "options" ); } ), now.end() );
      before.erase( std::remove_if( before.begin(), before.end(), []( const QPair<QString, QString> &item ) { return item.first == QLatin1String( "options" ); } ), before.end() );
      QCOMPARE( now, before );
      // without a limit, nothing is added
      QSettings().setValue( QStringLiteral( "/PostgreSQL/readTimeLimit" ), 0 );
      QCOMPARE( SkrPostgresConnections::forVectorDriver( source ), source );
      QSettings().remove( QStringLiteral( "/PostgreSQL/readTimeLimit" ) );
    }

  private:
    static void checkRasterDriverSource( const QString &source, const QString &result, const QString &error, const QString &refused, bool confined,
                                         const QString &timeLimit )
    {

      if ( !refused.isEmpty() )
      {
        QVERIFY( result.isEmpty() );
        QVERIFY2( error.contains( refused ), qPrintable( error ) );
        return;
      }
      QVERIFY2( !result.isEmpty(), qPrintable( error ) );
      if ( timeLimit.isEmpty() )
      {
        QCOMPARE( result, source );
        return;
      }
      const QList<QPair<QString, QString> > items = SkrOgrConnectionString::rasterDriverItems( result );
      QString options;
      QString password;
      QString passFile;
      for ( const auto &item : items )
      {
        if ( item.first == QLatin1String( "options" ) )
          options = item.second;
        else if ( item.first == QLatin1String( "password" ) )
          password = item.second;
        else if ( item.first == QLatin1String( "passfile" ) )
          passFile = item.second;
      }
      QCOMPARE( options, timeLimit );
      QCOMPARE( passFile == SkrOgrConnectionString::noPasswordFile(), confined );
      if ( confined )
        QCOMPARE( items.last(), qMakePair( QStringLiteral( "password" ), QString() ) );
      else
        QCOMPARE( password, source.contains( QLatin1String( "password=pw" ) ) ? QStringLiteral( "pw" ) : QString() );
      // the source itself, as the driver reads it, is all there
      QVERIFY2( result.contains( source.mid( 3 ) ), qPrintable( result ) );
    }

  private slots:

    void sharedWithOgrConnections()
    {
      SkrPostgresConnections::Connection pg;
      pg.service = QStringLiteral( "office" );
      pg.host = QStringLiteral( "db.example" );
      pg.port = QStringLiteral( "5433" );
      pg.database = QStringLiteral( "gis" );
      pg.user = QStringLiteral( "anna" );
      pg.password = QStringLiteral( "se'cret" );
      pg.savePassword = true;
      pg.sslMode = SkrDataSourceURI::SSLrequire;
      pg.publicOnly = true;
      pg.allowGeometrylessTables = true;
      QVERIFY( SkrPostgresConnections::write( QStringLiteral( "main" ), pg ) );
      QVERIFY( QSettings().value( QStringLiteral( "/PostgreSQL/connections/main/password" ) ).toString().isEmpty() );

      const SkrPostgresConnections::Connection back = SkrPostgresConnections::read( QStringLiteral( "main" ) );
      QCOMPARE( back.service, pg.service );
      QCOMPARE( back.host, pg.host );
      QCOMPARE( back.port, pg.port );
      QCOMPARE( back.database, pg.database );
      QCOMPARE( back.user, pg.user );
      QCOMPARE( back.password, pg.password );
      QVERIFY( back.savePassword );
      QCOMPARE( back.sslMode, SkrDataSourceURI::SSLrequire );
      QVERIFY( back.publicOnly && back.allowGeometrylessTables && !back.geometryColumnsOnly && !back.estimatedMetadata );
      QVERIFY( SkrPostgresConnections::read( QStringLiteral( "main" ), false ).password.isEmpty() );

      // OGR's dialog sees the same connection and password, and its edit keeps the other values
      SkrOgrConnections::Connection ogr = SkrOgrConnections::read( QStringLiteral( "PostgreSQL" ), QStringLiteral( "main" ) );
      QCOMPARE( ogr.host, pg.host );
      QCOMPARE( ogr.user, pg.user );
      QCOMPARE( ogr.password, pg.password );
      ogr.host = QStringLiteral( "db2.example" );
      ogr.savePassword = false;
      QVERIFY( SkrOgrConnections::write( QStringLiteral( "PostgreSQL" ), QStringLiteral( "main" ), ogr ) );
      const SkrPostgresConnections::Connection edited = SkrPostgresConnections::read( QStringLiteral( "main" ) );
      QCOMPARE( edited.host, QStringLiteral( "db2.example" ) );
      QVERIFY( edited.password.isEmpty() && !edited.savePassword );
      QCOMPARE( edited.service, pg.service );
      QCOMPARE( edited.sslMode, SkrDataSourceURI::SSLrequire );

      SkrPostgresConnections::setSelected( QStringLiteral( "main" ) );
      QCOMPARE( SkrOgrConnections::selected( QStringLiteral( "PostgreSQL" ) ), QStringLiteral( "main" ) );
      // no name is no connection: nothing goes
      SkrPostgresConnections::remove( QString() );
      QCOMPARE( SkrPostgresConnections::connectionNames(), QStringList { QStringLiteral( "main" ) } );
      QVERIFY( SkrPostgresConnections::write( QStringLiteral( "main" ), pg ) );
      SkrPostgresConnections::remove( QStringLiteral( "main" ) );
      QVERIFY( SkrPostgresConnections::connectionNames().isEmpty() );
      QVERIFY( SkrPostgresConnections::selected().isEmpty() );
      QVERIFY( SkrTestUtils::secretsInMemory().isEmpty() );
    }
};

SKERRY_TEST_MAIN( TestSkrPostgresConnections )
#include "testskrpostgresconnections.moc"
