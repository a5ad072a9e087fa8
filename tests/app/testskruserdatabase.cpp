/*
 * Runs SkrUserDatabase::prepare() on real SQLite files, each slot setting up one starting state:
 * no file, no master to copy, the old layout with or without its view, or a file that is no
 * database. The outcome is then read back through the test's own connections, from the log, or
 * from the file's bytes. query() and exec() close their connection before they return, so none is
 * open while prepare() works. cleanup() deletes the private database after each slot, which lets
 * the next one start without it.
 */
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrmessagelog.h"
#include "skruserdatabase.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <sqlite3.h>

// Preparing the user's private database: first-start copy, leaving the current layout
// alone, migrating the old one exactly once, and never losing the user's CRS rows.
class TestSkrUserDatabase : public QObject
{
    Q_OBJECT

  private:
    QString userDb() const { return SkrApplication::skerryUserDbFilePath(); }

    // Returns one string per row, its columns joined by "|"; a NULL column becomes an empty
    // string. A statement that does not compile gives an empty list, the same as no rows, so pass
    // ok to tell the two apart.
    static QStringList query( const QString &path, const char *sql, bool *ok = nullptr )
    {
      QStringList rows;
      sqlite3 *db = nullptr;
      // Read-only mode also keeps SQLite from creating a missing file, so a check cannot bring the
      // database into being.
      sqlite3_open_v2( path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr );
      sqlite3_stmt *st = nullptr;
      const bool prepared = sqlite3_prepare_v2( db, sql, -1, &st, nullptr ) == SQLITE_OK;
      if ( ok )
        *ok = prepared;
      while ( prepared && sqlite3_step( st ) == SQLITE_ROW )
      {
        QStringList cols;
        for ( int i = 0; i < sqlite3_column_count( st ); ++i )
          cols << QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, i ) ) );
        rows << cols.join( '|' );
      }
      // The statement has to go first: sqlite3_close() refuses to close a connection that still
      // has one. Finalizing a null statement does nothing.
      sqlite3_finalize( st );
      sqlite3_close( db );
      return rows;
    }

    // Creates the file if it is missing. QCOMPARE and QVERIFY2 return from this helper only: the
    // calling slot is marked as failed but carries on.
    static void exec( const QString &path, const char *sql )
    {
      sqlite3 *db = nullptr;
      QCOMPARE( sqlite3_open( path.toUtf8().constData(), &db ), SQLITE_OK );
      char *err = nullptr;
      const int rc = sqlite3_exec( db, sql, nullptr, nullptr, &err );
      // Copied before sqlite3_free() releases the text that the final check prints.
      const QString msg = QString::fromUtf8( err ? err : "" );
      sqlite3_free( err );
      sqlite3_close( db );
      QVERIFY2( rc == SQLITE_OK, qPrintable( msg ) );
    }

    // An old-layout database with two user CRSs; with or without the view.
    void writeOldLayout( bool withView )
    {
      QFile::remove( userDb() );
      // SQLite creates the file but not its directory.
      QDir().mkpath( SkrApplication::skerrySettingsDirPath() );
      // What marks this layout as old is the epsg column in tbl_srs and the lack of auth_name,
      // auth_id and deprecated. The two user rows have ids 100000 and 100001, which the migration
      // must keep.
      QByteArray sql =
        "CREATE TABLE tbl_projection (acronym varchar(20) NOT NULL PRIMARY KEY, name varchar(255) NOT NULL default '', notes varchar(255), parameters varchar(255));"
        "INSERT INTO tbl_projection VALUES('longlat','Lat/long','','');"
        "INSERT INTO tbl_projection VALUES('utm','UTM','','');"
        "CREATE TABLE tbl_srs (srs_id INTEGER PRIMARY KEY, description text NOT NULL, projection_acronym text NOT NULL, ellipsoid_acronym NOT NULL, parameters text NOT NULL, srid integer, epsg integer, is_geo integer NOT NULL);"
        "INSERT INTO tbl_srs VALUES(100000,'My geographic','longlat','WGS84','+proj=longlat +datum=WGS84 +no_defs',NULL,4326,1);"
        "INSERT INTO tbl_srs VALUES(100001,'My UTM','utm','WGS84','+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs',NULL,32633,0);";
      // Leaving the view out is how failedMigrationKeepsRows() makes the migration break off
      // midway.
      if ( withView )
        sql += "CREATE VIEW vw_srs as select a.description as description,a.srs_id as srs_id,a.is_geo as is_geo,b.name as name,a.parameters as parameters,a.epsg as epsg from tbl_srs a inner join tbl_projection b on a.projection_acronym=b.acronym;";
      exec( userDb(), sql.constData() );
    }

  private slots:
    void cleanup()
    {
      // Also runs when a slot left no file; remove() then just returns false.
      QFile::remove( userDb() );
    }

    void firstStartCopiesMaster()
    {
      // The whole directory goes, so prepare() has to create it as well as the file.
      QDir( SkrApplication::skerrySettingsDirPath() ).removeRecursively();
      QVERIFY( QFile::exists( SkrApplication::skerryMasterDbFilePath() ) );
      QVERIFY( SkrUserDatabase::prepare( nullptr ) );
      QVERIFY( QFile::exists( userDb() ) );
      // "3452|1" is srs_id and is_geo joined by query(); finding the row shows that the master's
      // contents arrived, not just an empty file.
      QCOMPARE( query( userDb(), "select srs_id,is_geo from tbl_srs where auth_name='EPSG' and auth_id='4326'" ), QStringList { "3452|1" } );

      // The second start finds the current layout and changes nothing.
      const QByteArray before = [this] { QFile f( userDb() ); f.open( QIODevice::ReadOnly ); return f.readAll(); }();
      QVERIFY( SkrUserDatabase::prepare( nullptr ) );
      QFile f( userDb() );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      // Comparing bytes is stricter than comparing rows: a rewrite that leaves the same rows but
      // changes the file would fail too.
      QCOMPARE( f.readAll(), before );
    }

    void missingMasterOnlyLogs()
    {
      const QString master = SkrApplication::pkgDataPath();
      // With no private database left by the previous slot, prepare() needs the master, which this
      // directory does not have. The setting is shared by the whole process, so it is put back
      // below.
      SkrApplication::setPkgDataPath( SkrTestUtils::settingsRoot() + QStringLiteral( "/nowhere" ) );
      QSignalSpy spy( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
      SkrModalCloser closer;
      // Filled beforehand to show that prepare() clears the text: this failure goes to the log
      // alone, with no message box and no error for the caller.
      QString error = QStringLiteral( "stale" );
      QVERIFY( !SkrUserDatabase::prepare( &error ) );
      SkrApplication::setPkgDataPath( master );
      QCOMPARE( spy.count(), 1 );
      QCOMPARE( spy.at( 0 ).at( 0 ).toString(), QStringLiteral( "[ERROR] Can not make skerry.db private copy" ) );
      QCOMPARE( closer.count(), 0 );
      QVERIFY( error.isEmpty() );
      QVERIFY( !QFile::exists( userDb() ) );
    }

    void oldLayoutMigratedOnce()
    {
      writeOldLayout( true );
      QVERIFY( SkrUserDatabase::prepare( nullptr ) );
      // The old EPSG codes are not carried over: auth_name and auth_id come back empty for both
      // rows, and deprecated is 0.
      QCOMPARE( query( userDb(), "select srs_id,description,projection_acronym,ellipsoid_acronym,parameters,auth_name,auth_id,is_geo,deprecated from tbl_srs order by srs_id" ),
                ( QStringList {
                  "100000|My geographic|longlat|WGS84|+proj=longlat +datum=WGS84 +no_defs|||1|0",
                  "100001|My UTM|utm|WGS84|+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs|||0|0" } ) );
      QCOMPARE( query( userDb(), "select name,description from vw_srs" ), ( QStringList { "Lat/long|My geographic", "UTM|My UTM" } ) );
      bool ok = true;
      // Fails to compile once the epsg column is gone, which turns ok to false; the returned rows
      // do not matter.
      query( userDb(), "select epsg from tbl_srs", &ok );
      QVERIFY( !ok );
      // The backup table must not survive a successful migration.
      QVERIFY( query( userDb(), "select name from sqlite_master where name='tbl_srs_bak'" ).isEmpty() );
      QCOMPARE( query( userDb(), "select name from sqlite_master where type='index' and name='idx_srsauthid'" ).size(), 1 );

      // Next start: current layout recognised, nothing touched.
      QVERIFY( SkrUserDatabase::prepare( nullptr ) );
      // Still two rows: a second run neither copies them again nor loses them.
      QCOMPARE( query( userDb(), "select count(*) from tbl_srs" ), QStringList { "2" } );
    }

    void failedMigrationKeepsRows()
    {
      writeOldLayout( false ); // DROP VIEW fails half-way through the batch
      // the failure comes back as text: the main window shows it, or logs it when no one
      // is there to answer a message box
      SkrModalCloser closer;
      QString error;
      QVERIFY( !SkrUserDatabase::prepare( &error ) );
      QCOMPARE( closer.count(), 0 );
      QVERIFY( error.startsWith( QStringLiteral( "Migration of private skerry.db failed.\n" ) ) );
      // The text carries SQLite's own message, which names the view that could not be dropped.
      QVERIFY( error.contains( QStringLiteral( "vw_srs" ) ) );
      // Rows are still in tbl_srs, in the old layout, where the next start looks.
      QCOMPARE( query( userDb(), "select srs_id,epsg from tbl_srs order by srs_id" ), ( QStringList { "100000|4326", "100001|32633" } ) );
      // No backup table remains and epsg could still be read above, so the steps done before the
      // failure were undone as well.
      QVERIFY( query( userDb(), "select name from sqlite_master where name='tbl_srs_bak'" ).isEmpty() );
    }

    void notSqliteLeftUnchanged()
    {
      QDir().mkpath( SkrApplication::skerrySettingsDirPath() );
      const QByteArray junk( "this is not a database, just text\n" );
      {
        QFile f( userDb() );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        f.write( junk );
      }
      SkrModalCloser closer;
      // A file that is not a database counts as success: no failure is returned, no box appears,
      // and the bytes stay as they were.
      QVERIFY( SkrUserDatabase::prepare( nullptr ) );
      QCOMPARE( closer.count(), 0 );
      QFile f( userDb() );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      QCOMPARE( f.readAll(), junk );
    }
};

SKERRY_TEST_MAIN( TestSkrUserDatabase )
#include "testskruserdatabase.moc"
