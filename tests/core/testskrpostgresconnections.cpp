#include "skrtestutils.h"

#include "skrogrconnections.h"
#include "skrpostgresconnections.h"

#include <QSettings>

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
