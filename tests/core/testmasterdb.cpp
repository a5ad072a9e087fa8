/*
 * Opens the generated master database read-only and holds its tbl_srs rows against what PROJ
 * reports for the same EPSG codes. initTestCase() sets up the SQLite handle and the PROJ context
 * that the tests share, and cleanupTestCase() releases both. Lookups go through row(), which hands
 * back the first result row as text, so expected values are written as strings. A few chosen codes
 * are compared in detail, down to where a projected point lands, while the later tests check the
 * table as a whole through counts.
 */
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skerry.h"

#include <proj.h>
#include <sqlite3.h>

#include <cmath>

// The generated master database against PROJ's own database.
class TestMasterDb : public QObject
{
    Q_OBJECT

  private:
    sqlite3 *mDb = nullptr;
    PJ_CONTEXT *mCtx = nullptr;

    // An empty list means either that no row matched or that the statement did not prepare. A NULL
    // column still takes its place as a null string, so the list's size shows whether a row was
    // found.
    QStringList row( const QString &sql )
    {
      QStringList cols;
      sqlite3_stmt *st = nullptr;
      if ( sqlite3_prepare_v2( mDb, sql.toUtf8().constData(), -1, &st, nullptr ) != SQLITE_OK )
        return cols;
      if ( sqlite3_step( st ) == SQLITE_ROW )
      {
        for ( int i = 0; i < sqlite3_column_count( st ); ++i )
          cols << QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, i ) ) );
      }
      // Needed whether or not a row came back: sqlite3_close() refuses to close a connection that
      // still has unfinalized statements.
      sqlite3_finalize( st );
      return cols;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( QFile::exists( SkrApplication::srsDbFilePath() ) );
      QVERIFY( QFile::exists( SkrApplication::skerryMasterDbFilePath() ) );
      QCOMPARE( sqlite3_open_v2( SkrApplication::srsDbFilePath().toUtf8().constData(), &mDb, SQLITE_OPEN_READONLY, nullptr ), SQLITE_OK );
      mCtx = proj_context_create();
    }

    void cleanupTestCase()
    {
      sqlite3_close( mDb );
      proj_context_destroy( mCtx );
    }

    void wgs84HasFixedId()
    {
      QCOMPARE( row( "select srs_id,is_geo from tbl_srs where auth_name='EPSG' and auth_id='4326'" ), ( QStringList { QString::number( GEOCRS_ID ), "1" } ) );
    }

    void rowsMatchProj_data()
    {
      QTest::addColumn<QString>( "code" );
      QTest::addColumn<bool>( "geographic" );
      QTest::addColumn<QString>( "projection" );
      QTest::newRow( "WGS 84" ) << "4326" << true << "longlat";
      QTest::newRow( "NAD27" ) << "4267" << true << "longlat";
      QTest::newRow( "UTM 33N" ) << "32633" << false << "utm";
      QTest::newRow( "Lambert-93" ) << "2154" << false << "lcc";
      QTest::newRow( "Web Mercator" ) << "3857" << false << "merc";
    }

    void rowsMatchProj()
    {
      QFETCH( QString, code );
      QFETCH( bool, geographic );
      QFETCH( QString, projection );
      const QStringList r = row( QStringLiteral( "select description,projection_acronym,parameters,is_geo,srid from tbl_srs where auth_name='EPSG' and auth_id='%1'" ).arg( code ) );
      // Guards the indexing below: a missing row gives an empty list, and the test returns here
      // instead of reading r[0].
      QCOMPARE( r.size(), 5 );

      PJ *crs = proj_create_from_database( mCtx, "EPSG", code.toUtf8().constData(), PJ_CATEGORY_CRS, 0, nullptr );
      QVERIFY( crs );
      QCOMPARE( r[0], QString::fromUtf8( proj_get_name( crs ) ) );
      QCOMPARE( r[1], projection );
      QCOMPARE( r[3], geographic ? QStringLiteral( "1" ) : QStringLiteral( "0" ) );
      QCOMPARE( r[4], code );

      // The stored PROJ string places a point of the CRS's area where PROJ's definition does.
      double west = 0, south = 0, east = 0, north = 0;
      QVERIFY( proj_get_area_of_use( mCtx, crs, &west, &south, &east, &north, nullptr ) );
      // The middle of the area of use in degrees, longitude first: bounds 12 to 18 and 0 to 84
      // give the point 15, 42.
      const PJ_COORD lonlat = proj_coord( ( west + east ) / 2, ( south + north ) / 2, 0, 0 );
      // Without +type=crs PROJ reads the string as a coordinate operation, which cannot serve as
      // the target CRS in project().
      PJ *stored = proj_create( mCtx, ( r[2] + QStringLiteral( " +type=crs" ) ).toUtf8().constData() );
      QVERIFY( stored );
      auto project = [this]( PJ *target, PJ_COORD c ) {
        PJ *wgs84 = proj_create( mCtx, "EPSG:4326" );
        PJ *raw = proj_create_crs_to_crs_from_pj( mCtx, wgs84, target, nullptr, nullptr );
        // EPSG:4326 puts latitude first. Normalizing makes both targets take longitude, latitude
        // and give x before y, so the two results can be compared.
        PJ *norm = proj_normalize_for_visualization( mCtx, raw );
        const PJ_COORD out = proj_trans( norm, PJ_FWD, c );
        proj_destroy( norm );
        proj_destroy( raw );
        proj_destroy( wgs84 );
        return out;
      };
      const PJ_COORD a = project( crs, lonlat );
      const PJ_COORD b = project( stored, lonlat );
      // Geographic results are in degrees, where 1e-5 is about 1.1 m at the equator; the projected
      // rows are in metres.
      const double tolerance = geographic ? 1e-5 : 1.0;
      QVERIFY2( std::fabs( a.xy.x - b.xy.x ) < tolerance && std::fabs( a.xy.y - b.xy.y ) < tolerance,
                qPrintable( QStringLiteral( "%1 %2 vs %3 %4" ).arg( a.xy.x ).arg( a.xy.y ).arg( b.xy.x ).arg( b.xy.y ) ) );
      proj_destroy( stored );
      proj_destroy( crs );
    }

    void holdsEveryEpsgCrs()
    {
      // Every geographic and projected EPSG CRS that PROJ can write as a PROJ string has a row.
      int expected = 0;
      // The final 0 leaves deprecated codes out.
      PROJ_STRING_LIST codes = proj_get_codes_from_database( mCtx, "EPSG", PJ_TYPE_PROJECTED_CRS, 0 );
      int missing = 0;
      proj_log_level( mCtx, PJ_LOG_NONE );
      for ( PROJ_STRING_LIST c = codes; c && *c; ++c )
      {
        PJ *crs = proj_create_from_database( mCtx, "EPSG", *c, PJ_CATEGORY_CRS, 0, nullptr );
        if ( crs && proj_as_proj_string( mCtx, crs, PJ_PROJ_4, nullptr ) )
        {
          ++expected;
          if ( row( QStringLiteral( "select srs_id from tbl_srs where auth_name='EPSG' and auth_id='%1'" ).arg( QString::fromUtf8( *c ) ) ).isEmpty() )
            ++missing;
        }
        proj_destroy( crs );
      }
      proj_string_list_destroy( codes );
      // Without this floor an empty code list would pass, since nothing could then be missing.
      QVERIFY( expected > 4000 );
      QCOMPARE( missing, 0 );
    }

    void idsBelowUserRangeAndUnique()
    {
      QCOMPARE( row( "select count(*) from tbl_srs where srs_id >= 100000" ), QStringList { "0" } );
      // SQLite gives a comparison as 1 or 0. A NULL auth_id would also fail here, as
      // count(distinct) skips it.
      QCOMPARE( row( "select count(distinct auth_id) = count(*) from tbl_srs" ), QStringList { "1" } );
      QCOMPARE( row( "select count(*) from tbl_bookmarks" ), QStringList { "0" } );
      QCOMPARE( row( "select count(*) > 0 from vw_srs" ), QStringList { "1" } );
    }
};

SKERRY_TEST_MAIN( TestMasterDb )
#include "testmasterdb.moc"
