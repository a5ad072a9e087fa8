/*
 * Drives the dialog through its own widgets, looked up by object name, and then compares two views
 * of the outcome: what the widgets show and what a separate SQLite connection reads back from the
 * user database file. That file is the state shared by the tests, so init() rebuilds it before
 * each test function and data row. Message boxes are modal, so a SkrModalCloser has to exist
 * before a click that may raise one; the texts it gathers tell a refusal from a success.
 */
#include "skrtestutils.h"

#include "skerry.h"
#include "skrapplication.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcustomprojectiondialog.h"
#include "skruserdatabase.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <sqlite3.h>

// The editor of user-defined CRSs: browsing, creating, editing and deleting rows of the user
// database with any text in them, checking definitions (PROJ strings and WKT) with PROJ, the
// test transform, and a missing user database.
class TestSkrCustomProjectionDialog : public QObject
{
    Q_OBJECT

  private:
    static QString userDb() { return SkrApplication::skerryUserDbFilePath(); }

    // Runs one statement on a connection of its own, so it sees what the dialog has committed and
    // not what it holds in memory. Each row becomes one string with its columns joined by '|',
    // such as "tmerc|GRS80|0"; a NULL column reads as empty text. SQL that can't be prepared gives
    // an empty list.
    static QStringList query( const char *sql )
    {
      QStringList rows;
      sqlite3 *db = nullptr;
      // Read-only mode also keeps SQLite from creating the file when it doesn't exist.
      sqlite3_open_v2( userDb().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr );
      sqlite3_stmt *st = nullptr;
      if ( sqlite3_prepare_v2( db, sql, -1, &st, nullptr ) == SQLITE_OK )
      {
        while ( sqlite3_step( st ) == SQLITE_ROW )
        {
          QStringList cols;
          for ( int i = 0; i < sqlite3_column_count( st ); ++i )
            cols << QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, i ) ) );
          rows << cols.join( '|' );
        }
      }
      // The statement goes first, since sqlite3_close() refuses to close a connection with
      // unfinalized statements. Finalizing a null statement does nothing.
      sqlite3_finalize( st );
      sqlite3_close( db );
      return rows;
    }

    static QStringList userRows()
    {
      // The user's rows are numbered from 100000, which keeps the system CRSs out of the result.
      // Sorting by id gives the order of creation.
      return query( "select srs_id,description,parameters from tbl_srs where srs_id>=100000 order by srs_id" );
    }

    // The lookup needs both the widget class and its object name to match and gives null
    // otherwise. Callers use the pointer unchecked, so renaming a widget in the dialog means
    // changing the names here too.
    template<class T> static T *w( SkrCustomProjectionDialog &d, const char *name ) { return d.findChild<T *>( QLatin1String( name ) ); }

    // Replaces both fields whole. setText() emits textChanged but not textEdited, so this isn't
    // the same as real key presses.
    static void type( SkrCustomProjectionDialog &d, const QString &name, const QString &parameters )
    {
      w<QLineEdit>( d, "leName" )->setText( name );
      w<QLineEdit>( d, "leParameters" )->setText( parameters );
    }

    //! Saves; returns the texts of the boxes that were shown.
    static QStringList save( SkrCustomProjectionDialog &d )
    {
      // Must be constructed before the click: click() runs the slot at once and returns only when
      // it is done, which a modal box would hold up. An empty list from closer.texts() therefore
      // means that no box was shown.
      SkrModalCloser closer;
      w<QToolButton>( d, "pbnSave" )->click();
      return closer.texts();
    }

    static void removeRow( SkrCustomProjectionDialog &d )
    {
      // Ok is the answer to give to the box that the delete brings up.
      SkrModalCloser closer( QMessageBox::Ok );
      w<QToolButton>( d, "pbnDelete" )->click();
    }

    // Reads "2 of 3" on the second of three rows, and "* of 0" for a new record in an empty table.
    static QString counter( SkrCustomProjectionDialog &d ) { return w<QLabel>( d, "lblRecordNo" )->text(); }

    //! Enabled state of First, Previous, Next, Last, Delete as a word of 0s and 1s.
    static QString buttons( SkrCustomProjectionDialog &d )
    {
      // On the first of several rows this gives "00111": no way back, but Next, Last and Delete
      // work.
      QString s;
      for ( const char *name : { "pbnFirst", "pbnPrevious", "pbnNext", "pbnLast", "pbnDelete" } )
        s += w<QToolButton>( d, name )->isEnabled() ? '1' : '0';
      return s;
    }

  private slots:
    void init()
    {
      // Rows left by an earlier test would shift the ids and counters, which the tests expect to
      // start at 100000 and 1. Removing a file that isn't there merely returns false.
      QFile::remove( userDb() );
      QVERIFY( SkrUserDatabase::prepare() );
    }

    void cleanupTestCase()
    {
      QFile::remove( userDb() );
    }

    void emptyTableOpensInNewRecordMode()
    {
      SkrCustomProjectionDialog d;
      QVERIFY( d.isNewRecordMode() );
      QCOMPARE( counter( d ), QStringLiteral( "* of 0" ) );
      QCOMPARE( buttons( d ), QStringLiteral( "00000" ) );
      // One button serves as New and as Abort, depending on the mode. This is why other tests
      // check isNewRecordMode() before clicking it.
      QCOMPARE( w<QToolButton>( d, "pbnNew" )->text(), QStringLiteral( "Abort" ) );
      // the system CRSs copied with the master database are not the user's
      QVERIFY( query( "select count(*) from tbl_srs" ).first().toInt() > 1000 );
    }

    // Names with quotes, SQL and other scripts are stored and found as typed.
    void createEditDeleteWithHostileNames()
    {
      const QStringList names
      {
        QStringLiteral( "O'Brien's grid" ), QStringLiteral( "x'); drop table tbl_srs; --" ),
        QStringLiteral( "Gitter \u00fcber \u5730\u56f3" ), QStringLiteral( "\"quoted\" \\ back" ),
      };
      const QString parameters = QStringLiteral( "+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m +no_defs" );
      SkrCustomProjectionDialog d;
      for ( int i = 0; i < names.size(); ++i )
      {
        // In the first pass the empty table has already put the dialog in new-record mode, and a
        // click would abort it. After a save the dialog shows the stored row, so later passes need
        // the click.
        if ( !d.isNewRecordMode() )
          w<QToolButton>( d, "pbnNew" )->click();
        type( d, names.at( i ), parameters );
        QCOMPARE( save( d ), QStringList() );
        QVERIFY( !d.isNewRecordMode() );
        QCOMPARE( d.shownSrsId(), QString::number( 100000 + i ) );
        // Both %1 are filled by the one argument: the second save expects "2 of 2", as a new row
        // becomes the last and the current one.
        QCOMPARE( counter( d ), QStringLiteral( "%1 of %1" ).arg( i + 1 ) );
      }
      QStringList rows = userRows();
      QCOMPARE( rows.size(), names.size() );
      // The two-string arg() fills %2 and %3 in a single pass, so a percent sign in a name would
      // not be taken for a placeholder.
      for ( int i = 0; i < names.size(); ++i )
        QCOMPARE( rows.at( i ), QStringLiteral( "%1|%2|%3" ).arg( 100000 + i ).arg( names.at( i ), parameters ) );
      // These columns are derived from the parameters: +proj=tmerc and +ellps=GRS80 give the
      // acronyms, and a projected CRS has is_geo 0.
      QCOMPARE( query( "select projection_acronym,ellipsoid_acronym,is_geo from tbl_srs where srs_id=100001" ),
                QStringList { "tmerc|GRS80|0" } );

      // the rows are the core library's CRSs
      SkrCoordinateReferenceSystem crs( 100000, SkrCoordinateReferenceSystem::InternalCrsId );
      QVERIFY( crs.isValid() );
      QCOMPARE( crs.description(), names.first() );
      QCOMPARE( crs.mapUnits(), Skerry::Meters );

      // editing the shown row changes it in place
      w<QToolButton>( d, "pbnFirst" )->click();
      // The dialog stood on the last row, 100003, so First and then Next lead to the second one,
      // 100001.
      w<QToolButton>( d, "pbnNext" )->click();
      QCOMPARE( d.shownSrsId(), QStringLiteral( "100001" ) );
      type( d, QStringLiteral( "Renamed ' again" ), QStringLiteral( "+proj=longlat +ellps=WGS84 +no_defs" ) );
      QCOMPARE( save( d ), QStringList() );
      QCOMPARE( d.recordCount(), names.size() );
      // The id stays while the derived columns follow the new parameters: tmerc became longlat,
      // and is_geo turned from 0 to 1.
      QCOMPARE( query( "select description,projection_acronym,is_geo from tbl_srs where srs_id=100001" ),
                QStringList { "Renamed ' again|longlat|1" } );

      // deleting every row ends in new-record mode
      while ( d.recordCount() > 0 )
        removeRow( d );
      QVERIFY( d.isNewRecordMode() );
      QCOMPARE( counter( d ), QStringLiteral( "* of 0" ) );
      QVERIFY( userRows().isEmpty() );
      // The system rows share the table with the user's and must outlive the deletes.
      QVERIFY( query( "select count(*) from tbl_srs" ).first().toInt() > 1000 );
    }

    void navigationAfterDelete_data()
    {
      QTest::addColumn<int>( "position" );
      QTest::addColumn<QString>( "shownAfter" );
      QTest::addColumn<QString>( "counterAfter" );
      QTest::addColumn<QString>( "buttonsAfter" );
      // The row that follows the deleted one takes its position. Without B, C is at 2 of 2;
      // without A, B is at 1 of 2. When C goes there is no third row, so the dialog falls back to
      // the new last one, B.
      QTest::newRow( "middle" ) << 2 << "C" << "2 of 2" << "11001";
      QTest::newRow( "first" ) << 1 << "B" << "1 of 2" << "00111";
      QTest::newRow( "last" ) << 3 << "B" << "2 of 2" << "11001";
    }

    void navigationAfterDelete()
    {
      QFETCH( int, position );
      QFETCH( QString, shownAfter );
      QFETCH( QString, counterAfter );
      QFETCH( QString, buttonsAfter );
      {
        // This dialog only fills the table and is gone at the end of the block. The next one has
        // to load the three rows from the database and opens on the first.
        SkrCustomProjectionDialog d;
        for ( const char *name : { "A", "B", "C" } )
        {
          if ( !d.isNewRecordMode() )
            w<QToolButton>( d, "pbnNew" )->click();
          type( d, name, "+proj=longlat +datum=WGS84" );
          QCOMPARE( save( d ), QStringList() );
        }
      }
      SkrCustomProjectionDialog d;
      QCOMPARE( counter( d ), QStringLiteral( "1 of 3" ) );
      QCOMPARE( buttons( d ), QStringLiteral( "00111" ) );
      // Starts from position 1, so position 3 takes two clicks.
      for ( int i = 1; i < position; ++i )
        w<QToolButton>( d, "pbnNext" )->click();
      QCOMPARE( d.position(), position );
      removeRow( d );
      QCOMPARE( w<QLineEdit>( d, "leName" )->text(), shownAfter );
      QCOMPARE( counter( d ), counterAfter );
      QCOMPARE( buttons( d ), buttonsAfter );

      // Previous at the first row and Next at the last change nothing
      w<QToolButton>( d, "pbnFirst" )->click();
      const QString first = d.shownSrsId();
      // The button is disabled on the first row, and Qt ignores click() on a disabled button. The
      // same holds for Next on the last row.
      w<QToolButton>( d, "pbnPrevious" )->click();
      QCOMPARE( d.shownSrsId(), first );
      w<QToolButton>( d, "pbnLast" )->click();
      const QString last = d.shownSrsId();
      w<QToolButton>( d, "pbnNext" )->click();
      QCOMPARE( d.shownSrsId(), last );
      // New, then Abort, shows the first row
      w<QToolButton>( d, "pbnNew" )->click();
      QVERIFY( d.isNewRecordMode() );
      w<QToolButton>( d, "pbnNew" )->click();
      QVERIFY( !d.isNewRecordMode() );
      // The last row was shown before New, so "1 of 2" proves that Abort goes to the first row
      // rather than back.
      QCOMPARE( counter( d ), QStringLiteral( "1 of 2" ) );
    }

    void badDefinitionsAreRefused_data()
    {
      QTest::addColumn<QString>( "name" );
      QTest::addColumn<QString>( "parameters" );
      QTest::addColumn<QString>( "message" );
      QTest::newRow( "no name" ) << "" << "+proj=longlat +datum=WGS84" << "give the projection a name";
      // With both fields empty the complaint is about the name, which fixes the order of the
      // checks.
      QTest::newRow( "no name, no parameters" ) << "" << "" << "give the projection a name";
      QTest::newRow( "no parameters" ) << "a" << "" << "add the parameters";
      QTest::newRow( "blank parameters" ) << "a" << "   " << "add the parameters";
      QTest::newRow( "no proj clause" ) << "a" << "+ellps=WGS84 +units=m" << "proj= clause";
      // A "proj=" with nothing after it counts as a missing clause. In "+proj= +ellps=WGS84"
      // below, text follows, so that one passes this check and gets the other message.
      QTest::newRow( "proj clause at the end" ) << "a" << "+ellps=WGS84 +proj=" << "proj= clause";
      QTest::newRow( "unknown projection" ) << "a" << "+proj=nosuchthing +ellps=WGS84" << "correct before";
      QTest::newRow( "empty projection" ) << "a" << "+proj= +ellps=WGS84" << "correct before";
      QTest::newRow( "bad value" ) << "a" << "+proj=utm +zone=abc +ellps=WGS84" << "correct before";
      // PROJ knows this pipeline as an operation, but converting degrees to radians doesn't make
      // it a CRS.
      QTest::newRow( "not a CRS" ) << "a" << "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad" << "correct before";
      QTest::newRow( "broken WKT" ) << "a" << "GEOGCS[\"x\",DATUM[" << "correct before";
    }

    void badDefinitionsAreRefused()
    {
      QFETCH( QString, name );
      QFETCH( QString, parameters );
      QFETCH( QString, message );
      SkrCustomProjectionDialog d;
      type( d, name, parameters );
      const QStringList texts = save( d );
      // One box per refused save, whatever is wrong with the input.
      QCOMPARE( texts.size(), 1 );
      QVERIFY2( texts.first().contains( message ), qPrintable( texts.first() ) );
      QVERIFY( texts.first().startsWith( "This proj4 projection definition is not valid." ) );
      QVERIFY( userRows().isEmpty() );
      // the fields keep what was typed
      QCOMPARE( w<QLineEdit>( d, "leParameters" )->text(), parameters );
      QVERIFY( d.isNewRecordMode() );
    }

    // WKT is taken as well; the acronyms come from its PROJ form.
    void wktDefinition()
    {
      SkrCoordinateReferenceSystem utm;
      QVERIFY( utm.createFromOgcWmsCrs( "EPSG:32633" ) );
      SkrCustomProjectionDialog d;
      type( d, "From WKT", utm.toWkt() );
      QCOMPARE( save( d ), QStringList() );
      // The stored acronym is that of +proj=utm, the PROJ form of EPSG:32633.
      QCOMPARE( query( "select projection_acronym from tbl_srs where srs_id=100000" ), QStringList { "utm" } );
      SkrCoordinateReferenceSystem crs( 100000, SkrCoordinateReferenceSystem::InternalCrsId );
      QVERIFY( crs.isValid() );
      QCOMPARE( crs.mapUnits(), Skerry::Meters );
      QVERIFY( crs.toProj4().contains( "+zone=33" ) );
    }

    // Saving again and again copies the projection family into the user database once.
    void projectionFamilyCopiedOnce()
    {
      sqlite3 *db = nullptr;
      QCOMPARE( sqlite3_open( userDb().toUtf8().constData(), &db ), SQLITE_OK );
      // Without this row the first save has to copy the family itself. The connection is closed
      // before the dialog opens, so that it can't hold a lock on the file.
      sqlite3_exec( db, "delete from tbl_projection where acronym='tpeqd'", nullptr, nullptr, nullptr );
      sqlite3_close( db );

      SkrCustomProjectionDialog d;
      type( d, "Two points", "+proj=tpeqd +lat_1=60 +lon_1=-20 +lat_2=50 +lon_2=10 +ellps=WGS84" );
      // The first save inserts the row and leaves it shown, so the other two update it. Hence a
      // single user row at the end.
      for ( int i = 0; i < 3; ++i )
        QCOMPARE( save( d ), QStringList() );
      QCOMPARE( query( "select count(*) from tbl_projection where acronym='tpeqd'" ), QStringList { "1" } );
      QCOMPARE( userRows().size(), 1 );
    }

    void testTransform_data()
    {
      QTest::addColumn<QString>( "parameters" );
      QTest::addColumn<QString>( "north" );
      QTest::addColumn<QString>( "east" );
      QTest::addColumn<double>( "x" ); // the North row shows y, the East row x
      QTest::addColumn<double>( "y" );
      QTest::newRow( "geographic: degrees" ) << GEOPROJ4 << "45" << "10" << 10.0 << 45.0;
      // 9 degrees east is the central meridian of zone 32, where the false easting of 500000
      // applies, and the northing is 0 on the equator.
      QTest::newRow( "utm" ) << "+proj=utm +zone=32 +datum=WGS84 +units=m" << "0" << "9" << 500000.0 << 0.0;
      // Half the equator of the WGS84 ellipsoid: pi times 6378137 m is 20037508.3428, negative to
      // the west.
      QTest::newRow( "mercator" ) << "+proj=merc +datum=WGS84" << "0" << "-180" << -20037508.3428 << 0.0;
    }

    void testTransform()
    {
      QFETCH( QString, parameters );
      QFETCH( QString, north );
      QFETCH( QString, east );
      QFETCH( double, x );
      QFETCH( double, y );
      SkrCustomProjectionDialog d;
      w<QLineEdit>( d, "leTestParameters" )->setText( parameters );
      w<QLineEdit>( d, "northWGS84" )->setText( north );
      w<QLineEdit>( d, "eastWGS84" )->setText( east );
      SkrModalCloser closer;
      w<QPushButton>( d, "pbnCalculate" )->click();
      QCOMPARE( closer.count(), 0 );
      // Results follow the default locale with four decimals, so the expected text is built the
      // same way. For the utm row projectedX holds the northing 0 and projectedY the easting
      // 500000.
      QCOMPARE( w<QLabel>( d, "projectedX" )->text(), QLocale().toString( y, 'f', 4 ) );
      QCOMPARE( w<QLabel>( d, "projectedY" )->text(), QLocale().toString( x, 'f', 4 ) );
    }

    void testTransformErrors_data()
    {
      QTest::addColumn<QString>( "parameters" );
      QTest::addColumn<QString>( "north" );
      QTest::addColumn<QString>( "message" );
      // A number typed with a decimal comma is refused rather than cut to 45.
      QTest::newRow( "decimal comma" ) << GEOPROJ4 << "45,5" << "decimal form";
      QTest::newRow( "not a number" ) << GEOPROJ4 << "north" << "decimal form";
      QTest::newRow( "bad definition" ) << "+proj=nosuch" << "45" << "not valid";
      QTest::newRow( "empty definition" ) << "" << "45" << "not valid";
    }

    void testTransformErrors()
    {
      QFETCH( QString, parameters );
      QFETCH( QString, north );
      QFETCH( QString, message );
      SkrCustomProjectionDialog d;
      // Seeds the labels so that the empty texts at the end prove they were cleared, not just
      // never filled.
      w<QLabel>( d, "projectedX" )->setText( "old" );
      w<QLabel>( d, "projectedY" )->setText( "old" );
      w<QLineEdit>( d, "leTestParameters" )->setText( parameters );
      w<QLineEdit>( d, "northWGS84" )->setText( north );
      w<QLineEdit>( d, "eastWGS84" )->setText( "10" );
      SkrModalCloser closer;
      w<QPushButton>( d, "pbnCalculate" )->click();
      QCOMPARE( closer.count(), 1 );
      QVERIFY2( closer.texts().first().contains( message ), qPrintable( closer.texts().first() ) );
      QVERIFY( w<QLabel>( d, "projectedX" )->text().isEmpty() );
      QVERIFY( w<QLabel>( d, "projectedY" )->text().isEmpty() );
    }

    // Outside the projection's domain the results read "Error".
    void transformFailureShowsError()
    {
      SkrCustomProjectionDialog d;
      // the far side of the globe is not on an orthographic view of this side
      w<QLineEdit>( d, "leTestParameters" )->setText( "+proj=ortho +lat_0=0 +lon_0=0 +datum=WGS84" );
      w<QLineEdit>( d, "northWGS84" )->setText( "0" );
      w<QLineEdit>( d, "eastWGS84" )->setText( "180" );
      // Keeps a box, should one appear, from blocking the click.
      SkrModalCloser closer;
      w<QPushButton>( d, "pbnCalculate" )->click();
      QCOMPARE( w<QLabel>( d, "projectedX" )->text(), QStringLiteral( "Error" ) );
      QCOMPARE( w<QLabel>( d, "projectedY" )->text(), QStringLiteral( "Error" ) );
    }

    // A missing user database is reported and never made empty.
    void missingUserDatabase()
    {
      // Undoes the preparation by init().
      QFile::remove( userDb() );
      // Comes before the dialog, because the missing file is reported when the dialog opens.
      SkrModalCloser closer;
      SkrCustomProjectionDialog d;
      // Runs the event loop while it waits, since the box may come up only after the constructor
      // has returned.
      QTRY_COMPARE( closer.count(), 1 );
      QVERIFY( closer.texts().first().contains( "does not exist" ) );
      QVERIFY( d.isNewRecordMode() );
      type( d, "Lost", "+proj=longlat +datum=WGS84" );
      // Clicks directly instead of through save(), as the closer above is still alive and its
      // count is to cover both boxes.
      w<QToolButton>( d, "pbnSave" )->click();
      QCOMPARE( closer.count(), 2 );
      QVERIFY( closer.texts().last().contains( "could not be stored" ) );
      // Opening SQLite with its default flags would have left a new, empty file here.
      QVERIFY( !QFile::exists( userDb() ) );
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp and not in a
// header.
SKERRY_TEST_MAIN( TestSkrCustomProjectionDialog )
#include "testskrcustomprojectiondialog.moc"
