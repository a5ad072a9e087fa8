/*
 * Checks how coordinate reference systems are created, compared, stored and looked up. Text and
 * numbers go in through the create functions, and the result is judged by its srs_id, authority
 * id, units and PROJ string; an srs_id of 0 stands for a valid CRS that has no database row. The
 * tests share a user database, which initTestCase() sets up afresh, as well as the process-wide
 * package path, settings and validation hook. Order matters: Qt runs the slots as declared, and
 * userCrs() adds rows that change what later lookups find.
 */
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrcoordinatereferencesystem.h"
#include "skrprojcontext.h"
#include "skerry.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSettings>

#include <sqlite3.h>

#include <thread>
#include <vector>

// Coordinate reference systems against the generated CRS database (srs_id of EPSG:4326 is 3452).
class TestSkrCrs : public QObject
{
    Q_OBJECT

  private:
    // UTM zone 33N on WGS 84 without any authority code or known names.
    const QString mUtm33Wkt = QStringLiteral(
                                "PROJCS[\"UTM 33 north\",GEOGCS[\"WGS84 lat/lon\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                                "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                                "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],PARAMETER[\"scale_factor\",0.9996],"
                                "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]" );
    // A transverse Mercator that no authority defines.
    const QString mCustomProj = QStringLiteral( "+proj=tmerc +lat_0=0 +lon_0=17.25 +k=0.9993 +x_0=123456 +y_0=0 +ellps=GRS80 +units=m +no_defs" );

    // Lets the data tables name the create function to run, so that createFrom() and
    // createFromBadInput() share one body for all of them. toLong() gives 0 for text that is not a
    // number, and an unknown method name returns false.
    static bool call( SkrCoordinateReferenceSystem &crs, const QString &method, const QString &input )
    {
      if ( method == QLatin1String( "srsid" ) )
        return crs.createFromSrsId( input.toLong() );
      if ( method == QLatin1String( "srid" ) )
        return crs.createFromSrid( input.toLong() );
      if ( method == QLatin1String( "epsg" ) )
        return crs.createFromEpsg( input.toLong() );
      if ( method == QLatin1String( "ogc" ) )
        return crs.createFromOgcWmsCrs( input );
      if ( method == QLatin1String( "proj4" ) )
        return crs.createFromProj4( input );
      if ( method == QLatin1String( "wkt" ) )
        return crs.createFromWkt( input );
      if ( method == QLatin1String( "string" ) )
        return crs.createFromString( input );
      if ( method == QLatin1String( "user" ) )
        return crs.createFromUserInput( input );
      return false;
    }

    /**
     * Copies the system database into "resources" of \a dir (where it is found with the
     * package data path set to \a dir) and runs \a sql on the copy.
     */
    static bool copySystemDb( const QTemporaryDir &dir, const char *sql )
    {
      // QFile::copy() does not create directories and does not overwrite, so the folder is made
      // first and each test passes a fresh temporary directory.
      QDir().mkpath( dir.path() + "/resources" );
      const QString copy = dir.path() + "/resources/srs.db";
      if ( !QFile::copy( SkrApplication::srsDbFilePath(), copy ) )
        return false;
      // The copy takes over the permissions of its source, which may be read-only, and the SQL
      // below has to write to it.
      QFile( copy ).setPermissions( QFile::ReadOwner | QFile::WriteOwner );
      sqlite3 *db = nullptr;
      // SQLITE_OK says that the statement ran, not that a row matched, so a wrong where clause
      // still returns true here and shows up later in the calling test.
      const bool changed = sqlite3_open( copy.toUtf8().constData(), &db ) == SQLITE_OK
                           && sqlite3_exec( db, sql, nullptr, nullptr, nullptr ) == SQLITE_OK;
      // sqlite3_open() normally hands out a handle even when it fails, so the close is done on
      // every path; closing a null handle does nothing.
      sqlite3_close( db );
      return changed;
    }

  private slots:
    // Runs once before the other slots. The user database starts as a copy of the master database,
    // so CRSs saved by an earlier run cannot be found by this one.
    void initTestCase()
    {
      QVERIFY( QFile::exists( SkrApplication::srsDbFilePath() ) );
      QDir().mkpath( SkrApplication::skerrySettingsDirPath() );
      // The old file has to go first, because QFile::copy() fails when the target exists.
      QFile::remove( SkrApplication::skerryUserDbFilePath() );
      QVERIFY( QFile::copy( SkrApplication::skerryMasterDbFilePath(), SkrApplication::skerryUserDbFilePath() ) );
      // The copy may have inherited read-only permissions from the master, and saveAsUserCRS()
      // needs to write to it.
      QFile( SkrApplication::skerryUserDbFilePath() ).setPermissions( QFile::ReadOwner | QFile::WriteOwner );
    }

    // Each row gives a create function, its input and what the CRS must then report. An srsid of 0
    // has two forms: with an authid the CRS is known to its authority but has no row (ESRI:54030),
    // and with an empty authid it is a custom definition.
    void createFrom_data()
    {
      QTest::addColumn<QString>( "method" );
      QTest::addColumn<QString>( "input" );
      QTest::addColumn<long>( "srsid" );
      QTest::addColumn<QString>( "authid" );
      QTest::addColumn<bool>( "geographic" );
      QTest::addColumn<int>( "units" );
      QTest::addColumn<QString>( "projection" );

      // The units column is an int, so the enum values are converted once here, and createFrom()
      // converts mapUnits() in the same way.
      const int m = Skerry::Meters;
      const int deg = Skerry::Degrees;
      QTest::newRow( "srsid" ) << "srsid" << "3452" << 3452L << "EPSG:4326" << true << deg << "longlat";
      QTest::newRow( "srid" ) << "srid" << "32633" << 6854L << "EPSG:32633" << false << m << "utm";
      QTest::newRow( "epsg NAD27" ) << "epsg" << "4267" << 2096L << "EPSG:4267" << true << deg << "longlat";
      QTest::newRow( "ogc epsg" ) << "ogc" << "EPSG:3857" << 1807L << "EPSG:3857" << false << m << "merc";
      QTest::newRow( "ogc lower case" ) << "ogc" << "epsg:3857" << 1807L << "EPSG:3857" << false << m << "merc";
      // CRS:84 has longitude first and EPSG:4326 latitude first by definition, yet both are
      // expected to end at the same row, 3452.
      QTest::newRow( "ogc CRS:84" ) << "ogc" << "CRS:84" << 3452L << "EPSG:4326" << true << deg << "longlat";
      QTest::newRow( "ogc urn" ) << "ogc" << "urn:ogc:def:crs:EPSG::2154" << 155L << "EPSG:2154" << false << m << "lcc";
      QTest::newRow( "ogc http" ) << "ogc" << "http://www.opengis.net/def/crs/EPSG/0/27700" << 6163L << "EPSG:27700" << false << m << "tmerc";
      QTest::newRow( "ogc gml" ) << "ogc" << "http://www.opengis.net/gml/srs/epsg.xml#4326" << 3452L << "EPSG:4326" << true << deg << "longlat";
      // A CRS without a database row is still valid and keeps its authority id.
      QTest::newRow( "ogc other authority" ) << "ogc" << "ESRI:54030" << 0L << "ESRI:54030" << false << m << "robin";
      // One PROJ string shared by several rows: PROJ's identification picks EPSG:4326.
      QTest::newRow( "proj4 geographic" ) << "proj4" << GEOPROJ4 << GEOCRS_ID << "EPSG:4326" << true << deg << "longlat";
      QTest::newRow( "proj4 utm" ) << "proj4" << "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs" << 6854L << "EPSG:32633" << false << m << "utm";
      // Extra spaces, another parameter order and a missing +no_defs must not matter: the string
      // describes the same CRS as the row above and has to reach the same id.
      QTest::newRow( "proj4 reordered" ) << "proj4" << "  +units=m +datum=WGS84 +zone=33   +proj=utm" << 6854L << "EPSG:32633" << false << m << "utm";
      // This expects 0, so it must run before userCrs(), which saves the very same definition and
      // gives it a row.
      QTest::newRow( "proj4 custom" ) << "proj4" << mCustomProj << 0L << "" << false << m << "tmerc";
      QTest::newRow( "proj4 us feet" ) << "proj4" << "+proj=tmerc +lat_0=31 +lon_0=-111.9 +k=0.9999 +x_0=213360 +y_0=0 +ellps=GRS80 +units=us-ft +no_defs"
                                       << 0L << "" << false << int( Skerry::Feet ) << "tmerc";
      QTest::newRow( "wkt geographic" ) << "wkt" << GEOWKT << GEOCRS_ID << "EPSG:4326" << true << deg << "longlat";
      // The WKT carries no authority code and its names are not the registered ones, so EPSG:32633
      // has to be recognised from the datum and the projection parameters.
      QTest::newRow( "wkt without codes" ) << "wkt" << mUtm33Wkt << 6854L << "EPSG:32633" << false << m << "utm";
      // Spaces around the colon are accepted. The prefixes in the following rows choose how the
      // rest is read: postgis takes an SRID, internal an srs_id, and proj4 and wkt a definition.
      QTest::newRow( "string epsg" ) << "string" << "EPSG : 4326" << 3452L << "EPSG:4326" << true << deg << "longlat";
      QTest::newRow( "string postgis" ) << "string" << "postgis:32633" << 6854L << "EPSG:32633" << false << m << "utm";
      QTest::newRow( "string internal" ) << "string" << "internal:1807" << 1807L << "EPSG:3857" << false << m << "merc";
      QTest::newRow( "string proj4" ) << "string" << "proj4:+proj=longlat +datum=NAD27 +no_defs" << 2096L << "EPSG:4267" << true << deg << "longlat";
      QTest::newRow( "string wkt" ) << "string" << "wkt:" + mUtm33Wkt << 6854L << "EPSG:32633" << false << m << "utm";
      QTest::newRow( "string bare proj" ) << "string" << GEOPROJ4 << 3452L << "EPSG:4326" << true << deg << "longlat";
      QTest::newRow( "user authid" ) << "user" << "EPSG:2154" << 155L << "EPSG:2154" << false << m << "lcc";
      QTest::newRow( "user wkt" ) << "user" << mUtm33Wkt << 6854L << "EPSG:32633" << false << m << "utm";
      QTest::newRow( "user name" ) << "user" << "WGS 84 / Pseudo-Mercator" << 1807L << "EPSG:3857" << false << m << "merc";
      // The JSON has no id member, so the match with EPSG:4326 has to come from its content.
      QTest::newRow( "user projjson" ) << "user" << "{\"type\":\"GeographicCRS\",\"name\":\"WGS 84\",\"datum\":{\"type\":\"GeodeticReferenceFrame\","
                                       "\"name\":\"World Geodetic System 1984\",\"ellipsoid\":{\"name\":\"WGS 84\",\"semi_major_axis\":6378137,"
                                       "\"inverse_flattening\":298.257223563}},\"coordinate_system\":{\"subtype\":\"ellipsoidal\",\"axis\":["
                                       "{\"name\":\"Latitude\",\"abbreviation\":\"lat\",\"direction\":\"north\",\"unit\":\"degree\"},"
                                       "{\"name\":\"Longitude\",\"abbreviation\":\"lon\",\"direction\":\"east\",\"unit\":\"degree\"}]}}"
                                       << 3452L << "EPSG:4326" << true << deg << "longlat";
    }

    // Runs one row: the creation must succeed, and every property in the table must fit. The
    // description and the WKT are just required to be present, as the table holds no text for
    // them.
    void createFrom()
    {
      QFETCH( QString, method );
      QFETCH( QString, input );
      QFETCH( long, srsid );
      QFETCH( QString, authid );
      QFETCH( bool, geographic );
      QFETCH( int, units );
      QFETCH( QString, projection );

      SkrCoordinateReferenceSystem crs;
      QVERIFY( call( crs, method, input ) );
      QVERIFY( crs.isValid() );
      QCOMPARE( crs.srsid(), srsid );
      QCOMPARE( crs.authid(), authid );
      QCOMPARE( crs.geographicFlag(), geographic );
      QCOMPARE( int( crs.mapUnits() ), units );
      QCOMPARE( crs.projectionAcronym(), projection );
      QVERIFY( !crs.description().isEmpty() );
      // The PROJ string and the acronym are checked against the same column, so the two cannot
      // drift apart.
      QVERIFY( crs.toProj4().startsWith( "+proj=" + projection ) );
      QVERIFY( !crs.toWkt().isEmpty() );

      // The same definition always gives the same id.
      SkrCoordinateReferenceSystem again;
      QVERIFY( call( again, method, input ) );
      QCOMPARE( again.srsid(), srsid );
    }

    // Inputs that a create function must refuse. Several of them are good definitions given to the
    // wrong function, or real entries of a kind that cannot be used as a map CRS.
    void createFromBadInput_data()
    {
      QTest::addColumn<QString>( "method" );
      QTest::addColumn<QString>( "input" );

      QTest::newRow( "srsid 0" ) << "srsid" << "0";
      QTest::newRow( "srsid negative" ) << "srsid" << "-5";
      QTest::newRow( "srsid unknown system" ) << "srsid" << "99999";
      QTest::newRow( "srsid unknown user" ) << "srsid" << "999999";
      QTest::newRow( "srid unknown" ) << "srid" << "1";
      QTest::newRow( "epsg unknown" ) << "epsg" << "999999";
      QTest::newRow( "ogc empty" ) << "ogc" << "";
      QTest::newRow( "ogc bad code" ) << "ogc" << "EPSG:abc";
      QTest::newRow( "ogc unknown authority" ) << "ogc" << "FOO:1234";
      // The quotes would change the meaning of an SQL statement if the text were pasted into it.
      // The input has to be treated as an unknown code and not match the EPSG:4326 row.
      QTest::newRow( "ogc quote" ) << "ogc" << "EPSG:4326' OR '1'='1";
      // 3452 is a real srs_id, that of EPSG:4326, but it lies below the user range, so the USER
      // prefix must not reach it.
      QTest::newRow( "ogc user below range" ) << "ogc" << "USER:3452";
      // EPSG:5773 exists, but it is a height system without horizontal coordinates. The wkt
      // vertical row tests the same rule without a code.
      QTest::newRow( "ogc vertical" ) << "ogc" << "EPSG:5773";
      QTest::newRow( "proj4 empty" ) << "proj4" << "   ";
      QTest::newRow( "proj4 unknown projection" ) << "proj4" << "+proj=nonsense +ellps=WGS84";
      QTest::newRow( "proj4 bad zone" ) << "proj4" << "+proj=utm +zone=999 +datum=WGS84";
      // Other functions accept this text. createFromProj4() and createFromWkt() take just their
      // own format and must not fall back to a lookup by code.
      QTest::newRow( "proj4 not proj" ) << "proj4" << "EPSG:4326";
      QTest::newRow( "proj4 quote" ) << "proj4" << "+proj=longlat +datum=WGS84'; drop table tbl_srs; --";
      // Half of a valid definition, cut in the middle, so the brackets stay open.
      QTest::newRow( "wkt truncated" ) << "wkt" << mUtm33Wkt.left( mUtm33Wkt.size() / 2 );
      QTest::newRow( "wkt garbage" ) << "wkt" << "GEOGCS[\"x\",DATUM[]]]]]";
      QTest::newRow( "wkt not wkt" ) << "wkt" << "EPSG:4326";
      QTest::newRow( "wkt vertical" ) << "wkt" << "VERT_CS[\"EGM96 geoid height\",VERT_DATUM[\"EGM96 geoid\",2005],UNIT[\"metre\",1]]";
      // The number does not fit into a 64-bit integer. It must be refused and not wrapped round or
      // cut to some other code.
      QTest::newRow( "string overflow" ) << "string" << "epsg:99999999999999999999999";
      QTest::newRow( "string empty" ) << "string" << "";
      QTest::newRow( "user gibberish" ) << "user" << "no such thing at all";
      QTest::newRow( "user empty" ) << "user" << "";
    }

    void createFromBadInput()
    {
      QFETCH( QString, method );
      QFETCH( QString, input );

      // Start from a valid CRS: a failed creation must not leave any of it behind.
      SkrCoordinateReferenceSystem crs( GEOCRS_ID, SkrCoordinateReferenceSystem::InternalCrsId );
      // Makes sure that there is something to clear, as otherwise the checks for emptiness below
      // would prove nothing.
      QVERIFY( crs.isValid() );
      QVERIFY( !call( crs, method, input ) );
      QVERIFY( !crs.isValid() );
      // A failed create function resets the object completely. readXML() follows another rule and
      // keeps the old CRS, see xmlBadInput().
      QCOMPARE( crs.srsid(), 0L );
      QVERIFY( crs.authid().isEmpty() );
      QVERIFY( crs.toProj4().isEmpty() );
      QVERIFY( crs.toWkt().isEmpty() );

      // The database is untouched.
      QVERIFY( SkrCoordinateReferenceSystem( 4326 ).isValid() );
    }

    void constructorsAndAccessors()
    {
      // A number without a type is a PostGIS SRID. The four constructors must lead to the same row
      // although two of them take 4326 and one takes the internal id 3452.
      const SkrCoordinateReferenceSystem byPostgis( 4326 );
      const SkrCoordinateReferenceSystem byEpsg( 4326, SkrCoordinateReferenceSystem::EpsgCrsId );
      const SkrCoordinateReferenceSystem byInternal( GEOCRS_ID, SkrCoordinateReferenceSystem::InternalCrsId );
      const SkrCoordinateReferenceSystem byString( QStringLiteral( "EPSG:4326" ) );
      for ( const SkrCoordinateReferenceSystem &crs : { byPostgis, byEpsg, byInternal, byString } )
      {
        QVERIFY( crs.isValid() );
        QCOMPARE( crs.srsid(), GEOCRS_ID );
        QCOMPARE( crs.postgisSrid(), 4326L );
        QCOMPARE( crs.epsg(), 4326L );
        QCOMPARE( crs.description(), QStringLiteral( "WGS 84" ) );
        QCOMPARE( crs.ellipsoidAcronym(), QStringLiteral( "WGS84" ) );
        QCOMPARE( crs.toProj4(), QStringLiteral( "+proj=longlat +datum=WGS84 +no_defs" ) );
        // toWkt() gives the older WKT 1 form, which starts with GEOGCS; WKT 2 would start with
        // GEOGCRS or GEODCRS.
        QVERIFY( crs.toWkt().startsWith( QLatin1String( "GEOGCS[\"WGS 84\"" ) ) );
      }
      QVERIFY( !SkrCoordinateReferenceSystem().isValid() );

      SkrCoordinateReferenceSystem ed50;
      QVERIFY( ed50.createFromOgcWmsCrs( QStringLiteral( "EPSG:23032" ) ) );
      // Checks an ellipsoid other than WGS84, so a constant result would not pass.
      QCOMPARE( ed50.ellipsoidAcronym(), QStringLiteral( "intl" ) );
      QCOMPARE( ed50.epsg(), 23032L );

      // the name dialogs show: the authority id before the description, when there is one
      QCOMPARE( byEpsg.displayName(), QStringLiteral( "EPSG:4326 - WGS 84" ) );
      SkrCoordinateReferenceSystem unknownDatum;
      // The datum is named as unknown, so no authority entry fits even though the ellipsoid is an
      // ordinary one. The name in the WKT then has to serve as description and display name,
      // without a prefix.
      QVERIFY( unknownDatum.createFromWkt( QStringLiteral( "GEOGCS[\"GRS 1980(IUGG, 1980)\",DATUM[\"D_unknown\",SPHEROID[\"GRS80\",6378137,298.257222101]],"
                                                           "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]" ) ) );
      QCOMPARE( unknownDatum.authid(), QString() );
      QCOMPARE( unknownDatum.displayName(), QStringLiteral( "GRS 1980(IUGG, 1980)" ) );
    }

    // Equality has to hold for CRSs with a row and for custom ones. The custom ones here all have
    // srs_id 0, so comparing ids alone would make custom1 and custom3 equal.
    void equality()
    {
      const SkrCoordinateReferenceSystem wgs84( GEOCRS_ID, SkrCoordinateReferenceSystem::InternalCrsId );
      SkrCoordinateReferenceSystem fromProj;
      fromProj.createFromProj4( GEOPROJ4 );
      SkrCoordinateReferenceSystem mercator;
      mercator.createFromOgcWmsCrs( QStringLiteral( "EPSG:3857" ) );
      SkrCoordinateReferenceSystem custom1, custom2, custom3;
      custom1.createFromProj4( mCustomProj );
      // The parameters of mCustomProj in another order and without +no_defs; custom3 differs from
      // it in lon_0 alone, 17.5 instead of 17.25.
      custom2.createFromProj4( QStringLiteral( "+ellps=GRS80 +proj=tmerc +lat_0=0 +lon_0=17.25 +k=0.9993 +x_0=123456 +y_0=0 +units=m" ) );
      custom3.createFromProj4( QStringLiteral( "+proj=tmerc +lat_0=0 +lon_0=17.5 +k=0.9993 +x_0=123456 +y_0=0 +ellps=GRS80 +units=m" ) );

      QVERIFY( wgs84 == fromProj );
      QVERIFY( !( wgs84 != fromProj ) );
      QVERIFY( wgs84 != mercator );
      QVERIFY( custom1 == custom2 );
      QVERIFY( custom1 != custom3 );
      // An invalid CRS equals nothing, not even another invalid one, so == cannot be used to test
      // for an empty CRS.
      QVERIFY( SkrCoordinateReferenceSystem() != SkrCoordinateReferenceSystem() );
      QVERIFY( wgs84 != SkrCoordinateReferenceSystem() );

      // equals() compares with a PROJ string by meaning: the order differs from that of toProj4()
      // and +no_defs is missing.
      QVERIFY( wgs84.equals( QStringLiteral( "+datum=WGS84 +proj=longlat" ) ) );
      QVERIFY( !wgs84.equals( mercator.toProj4() ) );
    }

    // The rows cover a CRS with a database row, one with an authority id alone and one with
    // neither, so each kind of identification has to survive being stored.
    void xmlRoundTrip_data()
    {
      QTest::addColumn<QString>( "definition" );
      QTest::newRow( "geographic" ) << "EPSG:4326";
      QTest::newRow( "projected" ) << "EPSG:32633";
      QTest::newRow( "other authority" ) << "ESRI:54030";
      QTest::newRow( "custom" ) << "proj4:" + mCustomProj;
    }

    // Writes a CRS, sends the XML through text and reads it into an empty object. For ESRI:54030
    // and the custom CRS the stored srsid is 0, so reading has to rely on the other elements.
    void xmlRoundTrip()
    {
      QFETCH( QString, definition );
      SkrCoordinateReferenceSystem crs;
      // The custom row needs createFromString(), which understands the proj4 prefix; the other
      // rows are plain authority codes.
      QVERIFY( definition.startsWith( "proj4:" ) ? crs.createFromString( definition ) : crs.createFromOgcWmsCrs( definition ) );

      QDomDocument doc;
      QDomElement layer = doc.createElement( QStringLiteral( "maplayer" ) );
      doc.appendChild( layer );
      QVERIFY( crs.writeXML( layer, doc ) );
      const QDomElement srs = layer.firstChildElement( QStringLiteral( "spatialrefsys" ) );
      QVERIFY( !srs.isNull() );
      // These names are the stored format. Renaming one here would hide that files written earlier
      // can no longer be read.
      for ( const char *child : { "proj4", "srsid", "srid", "authid", "description", "projectionacronym", "ellipsoidacronym", "geographicflag" } )
        QVERIFY2( !srs.firstChildElement( QLatin1String( child ) ).isNull(), child );
      QCOMPARE( srs.firstChildElement( QStringLiteral( "geographicflag" ) ).text(), crs.geographicFlag() ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );

      // Through text, as a project file would carry it.
      QDomDocument reread;
      // Parsing the text again, rather than reading the nodes just built, also covers the escaping
      // and the conversion of numbers and flags.
      QVERIFY( reread.setContent( doc.toString() ) );
      QDomNode node = reread.documentElement();
      SkrCoordinateReferenceSystem read;
      QVERIFY( read.readXML( node ) );
      QVERIFY( read.isValid() );
      QCOMPARE( read.srsid(), crs.srsid() );
      QCOMPARE( read.authid(), crs.authid() );
      QCOMPARE( read.toProj4(), crs.toProj4() );
      QCOMPARE( read.description(), crs.description() );
      QCOMPARE( read.geographicFlag(), crs.geographicFlag() );
      QVERIFY( read == crs );
    }

    // One object goes through all the steps, so each reading meets a valid CRS left by the step
    // before. A reading that fails must keep that CRS, and one that succeeds must replace it.
    void xmlBadInput()
    {
      SkrCoordinateReferenceSystem crs( 32633 );
      QDomDocument doc;

      QDomElement empty = doc.createElement( QStringLiteral( "maplayer" ) );
      QVERIFY( !crs.readXML( empty ) );

      // The id, the authority code and the PROJ string are all unusable, so no fallback is left
      // and reading has to fail.
      QVERIFY( doc.setContent( QStringLiteral( "<maplayer><spatialrefsys><proj4>+proj=nonsense</proj4><srsid>999999</srsid>"
                               "<authid>EPSG:nonsense</authid><description>x</description></spatialrefsys></maplayer>" ) ) );
      QDomNode node = doc.documentElement();
      QVERIFY( !crs.readXML( node ) );
      // Left as it was.
      QVERIFY( crs.isValid() );
      QCOMPARE( crs.authid(), QStringLiteral( "EPSG:32633" ) );

      // Only an id of the system database.
      QVERIFY( doc.setContent( QStringLiteral( "<spatialrefsys><srsid>1807</srsid></spatialrefsys>" ) ) );
      // This time the node is the spatialrefsys element itself, not its parent; readXML() accepts
      // both.
      node = doc.documentElement();
      QVERIFY( crs.readXML( node ) );
      QCOMPARE( crs.authid(), QStringLiteral( "EPSG:3857" ) );

      // An older file with only the PROJ string and a description for it.
      QVERIFY( doc.setContent( QStringLiteral( "<maplayer><spatialrefsys><proj4>%1</proj4><description>Old one</description></spatialrefsys></maplayer>" ).arg( mCustomProj ) ) );
      node = doc.documentElement();
      QVERIFY( crs.readXML( node ) );
      // Still 0 because userCrs() has not yet saved this definition. The description has to come
      // from the XML, since there is no row to supply one.
      QCOMPARE( crs.srsid(), 0L );
      QCOMPARE( crs.description(), QStringLiteral( "Old one" ) );
    }

    // Follows a custom CRS from unsaved to saved and back through each way of finding it. From
    // here on mCustomProj has a row, so tests that expect srs_id 0 for it have to stay above this
    // one.
    void userCrs()
    {
      SkrCoordinateReferenceSystem custom;
      QVERIFY( custom.createFromProj4( mCustomProj ) );
      QCOMPARE( custom.srsid(), 0L );
      // 0 means that no row fits, the same value as the srs_id of a CRS without a row.
      QCOMPARE( custom.findMatchingProj(), 0L );
      // An invalid CRS has no definition to store, so saving it must fail and add no row.
      QVERIFY( !SkrCoordinateReferenceSystem().saveAsUserCRS( QStringLiteral( "invalid" ) ) );

      // A name may hold any characters. The quotes and the semicolon must come back unchanged and
      // not act as part of an SQL statement.
      const QString name = QStringLiteral( "O'Brien's \"grid\"; drop table tbl_srs; --" );
      // Saving also updates the object itself: it takes the new id, an authority id such as
      // USER:<id> and the name as its description.
      QVERIFY( custom.saveAsUserCRS( name ) );
      const long id = custom.srsid();
      QVERIFY( id >= USER_CRS_START_ID );
      QCOMPARE( custom.authid(), QStringLiteral( "USER:%1" ).arg( id ) );
      QCOMPARE( custom.description(), name );

      SkrCoordinateReferenceSystem byId;
      QVERIFY( byId.createFromSrsId( id ) );
      QCOMPARE( byId.description(), name );
      // The PROJ string comes back exactly as it was entered, not in a rewritten form, while the
      // acronyms and units have to be right as well.
      QCOMPARE( byId.toProj4(), mCustomProj );
      QCOMPARE( byId.ellipsoidAcronym(), QStringLiteral( "GRS80" ) );
      QCOMPARE( byId.projectionAcronym(), QStringLiteral( "tmerc" ) );
      QCOMPARE( byId.mapUnits(), Skerry::Meters );
      QVERIFY( byId == custom );

      SkrCoordinateReferenceSystem byAuthId;
      QVERIFY( byAuthId.createFromOgcWmsCrs( QStringLiteral( "USER:%1" ).arg( id ) ) );
      QCOMPARE( byAuthId.srsid(), id );

      // The same definition now finds the saved row.
      SkrCoordinateReferenceSystem again;
      // The counterpart of the check at the start, where the same call gave srs_id 0.
      QVERIFY( again.createFromProj4( mCustomProj ) );
      QCOMPARE( again.srsid(), id );

      // Reordered parameters: a CRS of its own, but findMatchingProj() finds the row.
      SkrCoordinateReferenceSystem reordered;
      // createFromProj4() is not expected to find the saved row for this order of parameters;
      // findMatchingProj() is the call that looks past the order.
      QVERIFY( reordered.createFromProj4( QStringLiteral( "+units=m +ellps=GRS80 +proj=tmerc +lat_0=0 +lon_0=17.25 +k=0.9993 +x_0=123456 +y_0=0" ) ) );
      QCOMPARE( reordered.findMatchingProj(), id );

      // A geographic user CRS keeps its flag.
      SkrCoordinateReferenceSystem geo;
      // An ellipsoid given by its axis and flattening, so no known entry fits and the CRS has to
      // be saved as a user CRS.
      QVERIFY( geo.createFromProj4( QStringLiteral( "+proj=longlat +a=6378000 +rf=300 +no_defs" ) ) );
      QVERIFY( geo.geographicFlag() );
      QVERIFY( geo.saveAsUserCRS() );
      // Ids are handed out in sequence, so this holds as long as nothing else is saved between the
      // two calls.
      QCOMPARE( geo.srsid(), id + 1 );
      // Read again from the database: the flag and the units must come from the stored row and not
      // from the object that was saved.
      SkrCoordinateReferenceSystem geoById( geo.srsid(), SkrCoordinateReferenceSystem::InternalCrsId );
      QVERIFY( geoById.geographicFlag() );
      QCOMPARE( geoById.mapUnits(), Skerry::Degrees );

      // XML of a user CRS reads back to the same row.
      QDomDocument doc;
      QDomElement layer = doc.createElement( QStringLiteral( "maplayer" ) );
      QVERIFY( byId.writeXML( layer, doc ) );
      SkrCoordinateReferenceSystem read;
      QVERIFY( read.readXML( layer ) );
      QCOMPARE( read.srsid(), id );
    }

    // Tests the steps validate() takes for an invalid CRS: the hook if one is set, then the
    // default CRS of the settings, then WGS 84. The hook and the settings outlive this slot, so
    // they are reset at its end.
    void validateHook()
    {
      SkrCoordinateReferenceSystem crs;
      crs.setValidationHint( QStringLiteral( "Choose one" ) );
      QCOMPARE( crs.validationHint(), QStringLiteral( "Choose one" ) );

      // Without a hook: the default layer CRS of the settings.
      QSettings().setValue( QStringLiteral( "/Projections/layerDefaultCrs" ), QStringLiteral( "EPSG:3857" ) );
      // A null hook means none is set, which leads straight to the settings.
      SkrCoordinateReferenceSystem::setCustomSrsValidation( nullptr );
      crs.validate();
      QCOMPARE( crs.authid(), QStringLiteral( "EPSG:3857" ) );

      // The hook fills the CRS.
      static int calls = 0;
      // calls is static so that the lambda can use it without a capture. This hook picks
      // EPSG:32633, while the setting still says EPSG:3857, so the result shows that the hook
      // comes first.
      SkrCoordinateReferenceSystem::setCustomSrsValidation( []( SkrCoordinateReferenceSystem * c ) { ++calls; c->createFromSrid( 32633 ); } );
      QVERIFY( SkrCoordinateReferenceSystem::customSrsValidation() );
      SkrCoordinateReferenceSystem invalid;
      invalid.validate();
      QCOMPARE( calls, 1 );
      QCOMPARE( invalid.authid(), QStringLiteral( "EPSG:32633" ) );
      // A valid CRS is left alone.
      invalid.validate();
      QCOMPARE( calls, 1 );

      // A hook that leaves it invalid, with an unusable setting: WGS 84.
      SkrCoordinateReferenceSystem::setCustomSrsValidation( []( SkrCoordinateReferenceSystem * ) { ++calls; } );
      // An unreadable setting must not leave the CRS invalid; GEOCRS_ID is the last resort.
      QSettings().setValue( QStringLiteral( "/Projections/layerDefaultCrs" ), QStringLiteral( "EPSG:nonsense" ) );
      SkrCoordinateReferenceSystem other;
      other.validate();
      // The count went from 1 to 2, so the hook was asked before the fallback was used.
      QCOMPARE( calls, 2 );
      QCOMPARE( other.srsid(), GEOCRS_ID );

      // Later tests would otherwise run with this hook and the unusable setting still in place.
      SkrCoordinateReferenceSystem::setCustomSrsValidation( nullptr );
      QSettings().remove( QStringLiteral( "/Projections/layerDefaultCrs" ) );
    }

    void systemDbFromThreads()
    {
      // Each thread reads the system database through a connection of its own; several
      // reading at once get the rows the main thread gets.
      const QList<long> codes { 2056, 31467, 25832, 27700, 3395, 2193, 3112, 28992, 2154, 3067, 5514, 21781 };
      const int threadCount = 4;
      // Sized before the threads start, so each one writes to its own element and the vector never
      // moves. That is why no lock is needed.
      std::vector<QStringList> found( threadCount );
      std::vector<std::thread> threads;
      for ( int t = 0; t < threadCount; ++t )
      {
        // t is copied because the loop goes on changing it; codes and found are taken by
        // reference, as both outlive the threads, which are joined below.
        threads.emplace_back( [t, &codes, &found]
        {
          for ( int i = 0; i < codes.size(); ++i )
          {
            SkrCoordinateReferenceSystem crs;
            // Each thread starts three places further on, so they read different rows at the same
            // moment. Thread 3 at i = 5 reads entry (5 + 9) % 12 = 2.
            const long code = codes.at( ( i + t * 3 ) % codes.size() );
            // Failures are written down as text because QVERIFY belongs on the test thread; such
            // an entry then makes the comparison of the lists fail.
            found[t] << ( crs.createFromEpsg( code ) ? QStringLiteral( "%1 %2" ).arg( crs.authid(), crs.description() ) : QStringLiteral( "failed %1" ).arg( code ) );
          }
        } );
      }
      // Nothing may read found before all threads have ended.
      for ( std::thread &thread : threads )
        thread.join();

      QStringList expected;
      for ( const long code : codes )
      {
        SkrCoordinateReferenceSystem crs;
        QVERIFY( crs.createFromEpsg( code ) );
        expected << QStringLiteral( "%1 %2" ).arg( crs.authid(), crs.description() );
      }
      for ( QStringList &list : found )
      {
        // The shifted start gives each thread another order, so both sides are sorted and just the
        // content counts.
        list.sort();
        QStringList sortedExpected = expected;
        sortedExpected.sort();
        QCOMPARE( list, sortedExpected );
      }

      // Another system database (another installation's path) is read from its own file,
      // not through the connection the thread kept to the first one.
      const QString oldPkgData = SkrApplication::pkgDataPath();
      QTemporaryDir dir;
      // Changes one description in the copy, so that the text read tells which of the two files
      // was used. EPSG:2056 was already read above, so a result kept from the first database would
      // show up too.
      QVERIFY( copySystemDb( dir, "update tbl_srs set description='Renamed in the copy' where auth_name='EPSG' and auth_id='2056'" ) );
      SkrApplication::setPkgDataPath( dir.path() );
      SkrCoordinateReferenceSystem renamed;
      // The result is kept in a variable and checked after the path is restored. A failing QVERIFY
      // returns at once and would leave the other tests with the temporary path.
      const bool created = renamed.createFromEpsg( 2056 );
      SkrApplication::setPkgDataPath( oldPkgData );
      QVERIFY( created );
      QCOMPARE( renamed.description(), QStringLiteral( "Renamed in the copy" ) );
      SkrCoordinateReferenceSystem original;
      // Switching back has to work too: the row must come from the first database again.
      QVERIFY( original.createFromEpsg( 2056 ) );
      QVERIFY( original.description() != renamed.description() );
    }

    // Looks at preparation in the background from the point of view of the thread that asked for
    // it. All results are collected in variables declared out here and verified after the join.
    void databasePreparedInBackground()
    {
      // A thread of its own, which has no PROJ context yet, asks for its database early.
      PJ_CONTEXT *prepared = nullptr;
      PJ_CONTEXT *again = nullptr;
      PJ_CONTEXT *other = nullptr;
      QString description;
      QString otherDescription;
      QString logged;
      QString warmedDescription;
      bool databaseWorks = false;
      // The test thread has most likely used PROJ in earlier slots, so a new thread is needed to
      // start without a context.
      std::thread thread( [&]
      {
        // with a CRS read there, with the context lent to the helper thread (which must not
        // take it along when it ends)
        SkrCoordinateReferenceSystem::prepareDatabaseInBackground( QStringList { QStringLiteral( "EPSG:2056" ) } );
        // asking twice makes no second context
        SkrCoordinateReferenceSystem::prepareDatabaseInBackground();
        // another thread does not take it
        std::thread( [&]
        {
          // This thread did not ask for preparation. It must get a context of its own and still be
          // able to read the database, and it ends before the asking thread fetches its context.
          other = SkrProjContext::get();
          SkrCoordinateReferenceSystem crs;
          if ( crs.createFromEpsg( 32618 ) )
            otherDescription = crs.description();
        } ).join();

        // From this point the asking thread uses its context directly, and the pointer is kept to
        // compare with a later call.
        prepared = SkrProjContext::get();
        SkrCoordinateReferenceSystem crs;
        if ( crs.createFromEpsg( 32618 ) )
          description = crs.description();
        // EPSG:2056 was named in the request. Reading it ahead must not change what a normal
        // creation returns afterwards.
        SkrCoordinateReferenceSystem warmed;
        if ( warmed.createFromOgcWmsCrs( QStringLiteral( "EPSG:2056" ) ) )
          warmedDescription = warmed.description();
        // PROJ can resolve a bare code just with its own database open, so this tests the context
        // without the library's CRS class in between.
        SkrProjObject fromDatabase( proj_create( prepared, "EPSG:3857" ) );
        databaseWorks = fromDatabase && proj_is_crs( fromDatabase.get() );
        // the prepared context logs through the library, as every other does
        SkrProjObject bad( proj_create( prepared, "+proj=nosuchprojection +type=crs" ) );
        // Read right after the failing proj_create(), before another PROJ call can replace the
        // message.
        logged = SkrProjContext::lastErrorMessage();
        // once the thread has its context, asking again changes nothing
        SkrCoordinateReferenceSystem::prepareDatabaseInBackground();
        again = SkrProjContext::get();
      } );
      thread.join();

      QVERIFY( prepared );
      // The thread has ended, so the pointers are compared by value and not used to reach a
      // context.
      QCOMPARE( again, prepared );
      QVERIFY( other != prepared );
      QCOMPARE( description, QStringLiteral( "WGS 84 / UTM zone 18N" ) );
      QCOMPARE( otherDescription, description );
      QVERIFY2( !logged.isEmpty(), "PROJ's error was not logged through the library" );
      QCOMPARE( warmedDescription, QStringLiteral( "CH1903+ / LV95" ) );
      QVERIFY( databaseWorks );
    }

    // Damages one row in a copy of the database and expects syncDb() to write the right parameters
    // back.
    void syncDbRestoresParameters()
    {
      // Work on a copy of the resources so the build's database stays as generated.
      const QString oldPkgData = SkrApplication::pkgDataPath();
      QTemporaryDir dir;
      QVERIFY( copySystemDb( dir, "update tbl_srs set parameters='+proj=longlat +ellps=bessel +no_defs' where srs_id=6854" ) );
      const QString copy = dir.path() + "/resources/srs.db";

      SkrApplication::setPkgDataPath( dir.path() );
      // Confirms that the copy is the active database before syncDb() writes, so that a wrong path
      // is noticed.
      QCOMPARE( SkrApplication::srsDbFilePath(), copy );
      // The return value is the number of rows changed. Exactly 1 shows that the damaged row was
      // repaired and that the others already agreed.
      const int changed = SkrCoordinateReferenceSystem::syncDb();
      // Restored before the first check that follows, as a failing QCOMPARE would return and leave
      // the temporary path set.
      SkrApplication::setPkgDataPath( oldPkgData );
      QCOMPARE( changed, 1 );

      // Opened with plain SQLite, so the check sees what is in the file and not something the
      // library still holds in memory.
      sqlite3 *db = nullptr;
      QCOMPARE( sqlite3_open( copy.toUtf8().constData(), &db ), SQLITE_OK );
      sqlite3_stmt *st = nullptr;
      QCOMPARE( sqlite3_prepare_v2( db, "select parameters from tbl_srs where srs_id=6854", -1, &st, nullptr ), SQLITE_OK );
      QCOMPARE( sqlite3_step( st ), SQLITE_ROW );
      // The text belongs to the statement and is gone after sqlite3_finalize(), so it is converted
      // to a QString first.
      QCOMPARE( QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, 0 ) ) ),
                QStringLiteral( "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs" ) );
      // The statement has to be finalized before the close, since sqlite3_close() refuses to close
      // a connection that still has open statements.
      sqlite3_finalize( st );
      sqlite3_close( db );
    }
};

// The moc code for the class is included after this line because the class is defined in a source
// file and has no header.
SKERRY_TEST_MAIN( TestSkrCrs )
#include "testskrcrs.moc"
