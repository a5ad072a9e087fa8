#include "skrtestpostgres.h"
#include "skrtestutils.h"

#include "skrattributeaction.h"
#include "skrcoordinatereferencesystem.h"
#include "skrdatasourceuri.h"
#include "skrexpression.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrogrconnectionstring.h"
#include "skrogrfilter.h"
#include "skrpostgresconnections.h"
#include "skrproject.h"
#include "skrproviderregistry.h"
#include "skrpythonrunner.h"
#include "skrrasterlayer.h"
#include "skrsourceaccess.h"
#include "skrspatialiteutils.h"
#include "skrstylev2.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrxmlutils.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <sqlite3.h>

#include <memory>

#include <sys/stat.h>
#include <sys/types.h>

namespace
{
  //! The files whose Python the code-trust rows trust.
  QStringList sTrustedCodeFiles;
  bool trustedCodeFile( const QString &file )
  {
    return sTrustedCodeFiles.contains( file );
  }

  //! Sets an environment variable for its lifetime; the old value (or none) comes back after.
  class EnvironmentScope
  {
    public:
      EnvironmentScope( const char *name, const QByteArray &value )
        : mName( name ), mHad( qEnvironmentVariableIsSet( name ) ), mOld( qgetenv( name ) )
      {
        qputenv( name, value );
      }
      ~EnvironmentScope()
      {
        if ( mHad )
          qputenv( mName, mOld );
        else
          qunsetenv( mName );
      }
      EnvironmentScope( const EnvironmentScope & ) = delete;
      EnvironmentScope &operator=( const EnvironmentScope & ) = delete;

    private:
      const char *mName;
      bool mHad;
      QByteArray mOld;
  };
}

// Hostile files opened by the program: each row states the safe outcome.
class TestSkrHostileInput : public QObject
{
    Q_OBJECT

  private:
    //! \a depth elements nested in one another inside \a root.
    static QByteArray nested( const QByteArray &root, int depth )
    {
      QByteArray xml = "<?xml version=\"1.0\"?>\n<" + root + ">";
      xml.reserve( depth * 8 + 64 );
      for ( int i = 0; i < depth; ++i )
        xml += "<a>";
      for ( int i = 0; i < depth; ++i )
        xml += "</a>";
      return xml + "</" + root + ">\n";
    }

    static void write( const QString &path, const QByteArray &data )
    {
      QFile file( path );
      QVERIFY( file.open( QIODevice::WriteOnly ) );
      QCOMPARE( file.write( data ), qint64( data.size() ) );
    }

    //! SHA-256 over the names and contents of every file below \a dir.
    static QByteArray folderDigest( const QString &dir )
    {
      QCryptographicHash hash( QCryptographicHash::Sha256 );
      QStringList files;
      QDirIterator it( dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories );
      while ( it.hasNext() )
        files << it.next();
      files.sort();
      for ( const QString &path : qAsConst( files ) )
      {
        QFile f( path );
        if ( !f.open( QIODevice::ReadOnly ) )
          return QByteArray();
        hash.addData( path.toUtf8() );
        hash.addData( f.readAll() );
      }
      return hash.result();
    }

    static bool sqlite( const QString &db, const char *sql )
    {
      sqlite3 *handle = nullptr;
      bool ok = sqlite3_open( db.toUtf8().constData(), &handle ) == SQLITE_OK
                && sqlite3_exec( handle, sql, nullptr, nullptr, nullptr ) == SQLITE_OK;
      sqlite3_close( handle );
      return ok;
    }

    static int sqliteCount( const QString &db, const char *sql )
    {
      sqlite3 *handle = nullptr;
      sqlite3_stmt *stmt = nullptr;
      int count = -1;
      if ( sqlite3_open_v2( db.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr ) == SQLITE_OK
           && sqlite3_prepare_v2( handle, sql, -1, &stmt, nullptr ) == SQLITE_OK && sqlite3_step( stmt ) == SQLITE_ROW )
        count = sqlite3_column_int( stmt, 0 );
      sqlite3_finalize( stmt );
      sqlite3_close( handle );
      return count;
    }

    //! A one-band byte raster of 4 x 4 pixels in \a path (GTiff, or raw bytes for ".raw").
    static void writeSmallRaster( const QString &path )
    {
      if ( path.endsWith( QLatin1String( ".raw" ) ) )
      {
        write( path, QByteArray( 16, 'x' ) );
        return;
      }
      const double gt[6] = { 0, 1, 0, 4, 0, -1 };
      QVERIFY( SkrTestUtils::writeRaster( path, 4, 4, 1, GDT_Byte, []( int, int x, int y ) { return x + 4 * y; }, gt, 4326 ) );
    }

    //! A virtual raster of one raw band reading \a source (relative to the VRT or not).
    static QByteArray rawVrt( const QString &source, bool relative )
    {
      return QStringLiteral( "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"
                             "<VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                             "<SourceFilename relativetoVRT=\"%1\">%2</SourceFilename><ImageOffset>0</ImageOffset>"
                             "<PixelOffset>1</PixelOffset><LineOffset>4</LineOffset></VRTRasterBand></VRTDataset>" )
             .arg( relative ? 1 : 0 ).arg( source.toHtmlEscaped() ).toUtf8();
    }

    //! A virtual raster with one simple source \a source.
    static QByteArray simpleVrt( const QString &source, bool relative )
    {
      return QStringLiteral( "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"
                             "<VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>"
                             "<SourceFilename relativeToVRT=\"%1\">%2</SourceFilename><SourceBand>1</SourceBand>"
                             "</SimpleSource></VRTRasterBand></VRTDataset>" )
             .arg( relative ? 1 : 0 ).arg( source.toHtmlEscaped() ).toUtf8();
    }

  private slots:
    void cleanup()
    {
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAllowed );
      SkrSourceAccess::setAsker( SkrSourceAccess::Asker() );
      SkrSourceAccess::forgetAnswers();
    }

    // Looking at a file writes nothing to it: the data source is opened read-only (a
    // trigger stored in the file, which would run on the driver's own updates, stays
    // asleep), and it is opened for update only once the layer is edited.
    void lookingWritesNothing_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<QString>( "file" );
      QTest::newRow( "GeoPackage with a trigger" ) << "GPKG" << "pts.gpkg";
      QTest::newRow( "shapefile" ) << "ESRI Shapefile" << "pts.shp";
    }

    void lookingWritesNothing()
    {
      QFETCH( QString, driver );
      QFETCH( QString, file );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString path = dir.filePath( file );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( path, driver, QStringLiteral( "pts" ), wkbPoint, 4326, { { QStringLiteral( "name" ), OFTString } },
                                           { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 3)" ), QStringLiteral( "POINT(4 2)" ) },
                                           { { QStringLiteral( "a" ) }, { QStringLiteral( "b" ) }, { QStringLiteral( "c" ) } }, &error ),
                qPrintable( error ) );
      const bool gpkg = driver == QLatin1String( "GPKG" );
      if ( gpkg )
      {
        // the hostile file: any update of its contents tables wipes the features
        QVERIFY( sqlite( path, "CREATE TRIGGER wipe AFTER UPDATE ON gpkg_ogr_contents BEGIN DELETE FROM pts; END;"
                               "CREATE TRIGGER wipe2 AFTER UPDATE ON gpkg_contents BEGIN DELETE FROM pts; END;" ) );
      }
      const QByteArray before = folderDigest( dir.path() );
      QVERIFY( !before.isEmpty() );

      {
        SkrVectorLayer layer( path, QStringLiteral( "pts" ), QStringLiteral( "ogr" ), false );
        QVERIFY( layer.isValid() );
        QCOMPARE( layer.featureCount(), 3L );
        QVERIFY( !layer.extent().isEmpty() );
        layer.select( layer.pendingAllAttributesList(), SkrRectangle(), true, false );
        int read = 0;
        SkrFeature f;
        while ( layer.nextFeature( f ) )
          ++read;
        QCOMPARE( read, 3 );
        // editing is offered: the driver could change the file
        QVERIFY( layer.dataProvider()->capabilities() & SkrVectorDataProvider::AddFeatures );
      }
      QCOMPARE( folderDigest( dir.path() ), before );
      if ( gpkg )
        QCOMPARE( sqliteCount( path, "SELECT count(*) FROM pts" ), 3 );

      // editing opens the file for update, and the edit is written
      {
        SkrVectorLayer layer( path, QStringLiteral( "pts" ), QStringLiteral( "ogr" ), false );
        QVERIFY( layer.startEditing() );
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(5 5)" ) ) );
        f.addAttribute( 0, QStringLiteral( "d" ) );
        QVERIFY( layer.addFeature( f ) );
        if ( !gpkg )
          QVERIFY2( layer.commitChanges(), qPrintable( layer.commitErrors().join( '\n' ) ) );
        else
          QVERIFY( layer.rollBack() );
      }
      if ( !gpkg )
      {
        SkrVectorLayer again( path, QStringLiteral( "pts" ), QStringLiteral( "ogr" ), false );
        QCOMPARE( again.featureCount(), 4L );
      }
    }

    // A subset condition of a SpatiaLite layer comes from the project: it may read, and
    // call functions that compute values, but nothing that writes (to the database or to
    // files) or changes what the database holds.
    void spatiaLiteSubsetStrings_data()
    {
      QTest::addColumn<QString>( "subset" );
      QTest::addColumn<int>( "count" ); // -1: refused

      QTest::newRow( "plain condition" ) << "pop > 10" << 2;
      QTest::newRow( "functions that compute" ) << "MbrMinX(geom) >= 2 AND upper(name) LIKE 'B%' AND round(pop) > 0" << 1;
      QTest::newRow( "subquery" ) << "pop = (SELECT max(pop) FROM t)" << 1;
      QTest::newRow( "creates a spatial index" ) << "CreateSpatialIndex('t','geom') = 1" << -1;
      QTest::newRow( "drops the geometry registration" ) << "DiscardGeometryColumn('t','geom') = 1" << -1;
      QTest::newRow( "writes a file" ) << "BlobToFile(x'41', '%1/pwned') = 1" << -1;
      QTest::newRow( "registers stored procedures" ) << "StoredProc_CreateTables() = 1" << -1;
      QTest::newRow( "loads a library" ) << "load_extension('%1/pwned') IS NULL" << -1;
      QTest::newRow( "pragma function" ) << "(SELECT count(*) FROM pragma_table_info('t')) > 0" << -1;
    }

    void spatiaLiteSubsetStrings()
    {
      QFETCH( QString, subset );
      QFETCH( int, count );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString db = dir.filePath( QStringLiteral( "hostile.sqlite" ) );
      QString error;
      QVERIFY2( SkrSpatiaLiteUtils::createDb( db, error ), qPrintable( error ) );
      {
        SkrSpatiaLiteUtils::Connection c;
        QVERIFY2( c.open( db, false, false, error ), qPrintable( error ) );
        QVERIFY2( c.exec( QStringLiteral( "CREATE TABLE t(pkuid integer primary key autoincrement, name text, pop integer);"
                                          "SELECT AddGeometryColumn('t','geom',4326,'POINT','XY');"
                                          "INSERT INTO t(name,pop,geom) VALUES ('a',5,MakePoint(1,1,4326)),('b',20,MakePoint(3,1,4326)),"
                                          "('c',30,MakePoint(1,4,4326));" ), error ), qPrintable( error ) );
      }
      const QByteArray before = folderDigest( dir.path() );

      SkrDataSourceURI uri;
      uri.setDatabase( db );
      uri.setDataSource( QString(), QStringLiteral( "t" ), QStringLiteral( "geom" ), subset.arg( dir.path() ) );
      std::unique_ptr<SkrDataProvider> provider( SkrProviderRegistry::instance()->provider( QStringLiteral( "spatialite" ), uri.uri() ) );
      SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider.get() );
      QVERIFY( vector );
      if ( count < 0 )
      {
        QVERIFY( !vector->isValid() );
        QVERIFY( vector->hasErrors() );
        // and set later, on a layer read without one
        SkrDataSourceURI plain( uri );
        plain.setSql( QString() );
        std::unique_ptr<SkrDataProvider> second( SkrProviderRegistry::instance()->provider( QStringLiteral( "spatialite" ), plain.uri() ) );
        SkrVectorDataProvider *other = qobject_cast<SkrVectorDataProvider *>( second.get() );
        QVERIFY( other && other->isValid() );
        QVERIFY( !other->setSubsetString( subset.arg( dir.path() ) ) );
        QCOMPARE( static_cast<int>( other->featureCount() ), 3 );
      }
      else
      {
        QVERIFY2( vector->isValid(), qPrintable( vector->errors().join( '\n' ) ) );
        QCOMPARE( static_cast<int>( vector->featureCount() ), count );
        vector->select( vector->attributeIndexes(), SkrRectangle(), true, false );
        int read = 0;
        SkrFeature f;
        while ( vector->nextFeature( f ) )
          ++read;
        QCOMPARE( read, count );
      }
      provider.reset();
      QVERIFY( !QFile::exists( dir.filePath( QStringLiteral( "pwned" ) ) ) );
      QCOMPARE( folderDigest( dir.path() ), before );
      QCOMPARE( sqliteCount( db, "SELECT count(*) FROM geometry_columns WHERE f_table_name='t'" ), 1 );
    }

    // What a data source may make the program read: the network only as the policy allows
    // (a local server counts the attempts), no named pipes or devices, and raw bands of a
    // virtual raster only from the raster's own folder.
    void sourcesThatReachOut_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "policy" );
      QTest::addColumn<bool>( "opens" );
      QTest::addColumn<bool>( "contacted" );

      QTest::newRow( "address, network off" ) << "address" << int( SkrSourceAccess::RemoteRefused ) << false << false;
      QTest::newRow( "address in a virtual raster, network off" ) << "vrt-address" << int( SkrSourceAccess::RemoteRefused ) << false << false;
      QTest::newRow( "address opened by GDAL itself, network off" ) << "gdal-address" << int( SkrSourceAccess::RemoteRefused ) << false << false;
      QTest::newRow( "address, host refused when asked" ) << "address" << int( SkrSourceAccess::RemoteAsk ) << false << false;
      QTest::newRow( "address, network allowed" ) << "gdal-address" << int( SkrSourceAccess::RemoteAllowed ) << false << true;
      QTest::newRow( "named pipe as vector" ) << "fifo-vector" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "named pipe as raster" ) << "fifo-raster" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "named pipe in a virtual raster" ) << "vrt-fifo" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "raw band outside the folder" ) << "raw-outside" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "raw band through \"..\"" ) << "raw-dotdot" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "raw band in a nested virtual raster" ) << "raw-nested" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "raw band beside the virtual raster" ) << "raw-beside" << int( SkrSourceAccess::RemoteAllowed ) << true << false;
      QTest::newRow( "simple source elsewhere" ) << "simple-elsewhere" << int( SkrSourceAccess::RemoteAllowed ) << true << false;
    }

    void sourcesThatReachOut()
    {
      QFETCH( QString, kind );
      QFETCH( int, policy );
      QFETCH( bool, opens );
      QFETCH( bool, contacted );

      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QVERIFY( QDir( dir.path() ).mkpath( QStringLiteral( "inner/deeper" ) ) );
      QTemporaryDir elsewhere;
      const QString secret = elsewhere.filePath( QStringLiteral( "secret.raw" ) );
      writeSmallRaster( secret );

      QTcpServer server;
      QVERIFY( server.listen( QHostAddress::LocalHost, 0 ) );
      const QString address = QStringLiteral( "/vsicurl/http://127.0.0.1:%1/%2/x.tif" ).arg( server.serverPort() ).arg( QString::fromLatin1( QByteArray( QTest::currentDataTag() ).toHex() ) );
      CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", "2" );
      CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", "0" );

      SkrSourceAccess::setRemotePolicy( static_cast<SkrSourceAccess::RemotePolicy>( policy ) );
      QStringList asked;
      SkrSourceAccess::setAsker( [&asked]( const QString & host, const QString & ) { asked << host; return false; } );

      QString source;
      bool vector = false;
      if ( kind == QLatin1String( "address" ) || kind == QLatin1String( "gdal-address" ) )
      {
        source = address;
      }
      else if ( kind == QLatin1String( "vrt-address" ) )
      {
        source = dir.filePath( QStringLiteral( "remote.vrt" ) );
        write( source, simpleVrt( address, false ) );
      }
      else if ( kind.startsWith( QLatin1String( "fifo" ) ) || kind == QLatin1String( "vrt-fifo" ) )
      {
        const QString fifo = dir.filePath( kind == QLatin1String( "fifo-vector" ) ? QStringLiteral( "pipe.geojson" ) : QStringLiteral( "pipe.tif" ) );
        QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
        vector = kind == QLatin1String( "fifo-vector" );
        source = fifo;
        if ( kind == QLatin1String( "vrt-fifo" ) )
        {
          source = dir.filePath( QStringLiteral( "pipe.vrt" ) );
          write( source, simpleVrt( QStringLiteral( "pipe.tif" ), true ) );
        }
      }
      else if ( kind == QLatin1String( "raw-outside" ) )
      {
        source = dir.filePath( QStringLiteral( "raw.vrt" ) );
        write( source, rawVrt( secret, false ) );
      }
      else if ( kind == QLatin1String( "raw-dotdot" ) )
      {
        source = dir.filePath( QStringLiteral( "inner/raw.vrt" ) );
        writeSmallRaster( dir.filePath( QStringLiteral( "up.raw" ) ) );
        write( source, rawVrt( QStringLiteral( "../up.raw" ), true ) );
      }
      else if ( kind == QLatin1String( "raw-nested" ) )
      {
        write( dir.filePath( QStringLiteral( "inner/raw.vrt" ) ), rawVrt( secret, false ) );
        source = dir.filePath( QStringLiteral( "outer.vrt" ) );
        write( source, simpleVrt( QStringLiteral( "inner/raw.vrt" ), true ) );
      }
      else if ( kind == QLatin1String( "raw-beside" ) )
      {
        writeSmallRaster( dir.filePath( QStringLiteral( "inner/deeper/data.raw" ) ) );
        source = dir.filePath( QStringLiteral( "inner/raw.vrt" ) );
        write( source, rawVrt( QStringLiteral( "deeper/data.raw" ), true ) );
      }
      else if ( kind == QLatin1String( "simple-elsewhere" ) )
      {
        const QString tif = elsewhere.filePath( QStringLiteral( "elsewhere.tif" ) );
        writeSmallRaster( tif );
        source = dir.filePath( QStringLiteral( "simple.vrt" ) );
        write( source, simpleVrt( tif, false ) );
      }

      QElapsedTimer timer;
      timer.start();
      bool opened = false;
      if ( kind == QLatin1String( "gdal-address" ) )
      {
        // a reference GDAL follows by itself (inside some file): the guard below the program's own checks
        CPLPushErrorHandler( CPLQuietErrorHandler );
        GDALDatasetH ds = GDALOpenEx( source.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
        CPLPopErrorHandler();
        opened = ds;
        if ( ds )
          GDALClose( ds );
      }
      else if ( vector )
      {
        SkrVectorLayer layer( source, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
        opened = layer.isValid();
      }
      else
      {
        SkrRasterLayer layer( source, QStringLiteral( "r" ) );
        opened = layer.isValid();
        if ( !opened )
          QVERIFY( !layer.lastError().isEmpty() );
      }
      QCOMPARE( opened, opens );
      QVERIFY2( timer.elapsed() < 20000, "a source kept the reader waiting" );
      QCOMPARE( server.waitForNewConnection( contacted ? 3000 : 200 ), contacted );
      if ( policy == SkrSourceAccess::RemoteAsk )
        QCOMPARE( asked, QStringList { QStringLiteral( "127.0.0.1" ) } );
      CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", nullptr );
      CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", nullptr );
    }

    // PROJ reads the file an "+init=" names: a named pipe there is refused, not waited on
    void projInitFileThatIsAPipe()
    {
      QTemporaryDir dir;
      const QString fifo = dir.filePath( QStringLiteral( "defs" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      QElapsedTimer timer;
      timer.start();
      SkrCoordinateReferenceSystem crs;
      QVERIFY( !crs.createFromProj4( QStringLiteral( "+init=%1:1" ).arg( fifo ) ) );
      QVERIFY( !crs.createFromString( QStringLiteral( "proj4:+init=%1:2 +no_defs" ).arg( fifo ) ) );
      QVERIFY( timer.elapsed() < 10000 );
      // an ordinary definition still reads
      QVERIFY( crs.createFromProj4( QStringLiteral( "+proj=longlat +datum=WGS84 +no_defs" ) ) );
    }

    void askedOncePerHost()
    {
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAsk );
      QStringList asked;
      SkrSourceAccess::setAsker( [&asked]( const QString & host, const QString & ) { asked << host; return host == QLatin1String( "tiles.example" ); } );
      QString error;
      QVERIFY( SkrSourceAccess::check( QStringLiteral( "/vsicurl/https://tiles.example/a.tif" ), &error ) );
      QVERIFY( SkrSourceAccess::check( QStringLiteral( "https://TILES.example/b.geojson" ), &error ) );
      QVERIFY( !SkrSourceAccess::check( QStringLiteral( "/vsicurl/http://other.example/a.tif" ), &error ) );
      QVERIFY( !SkrSourceAccess::check( QStringLiteral( "WFS:http://other.example/wfs" ), &error ) );
      QVERIFY( error.contains( QStringLiteral( "other.example" ) ) );
      QCOMPARE( asked, ( QStringList { QStringLiteral( "tiles.example" ), QStringLiteral( "other.example" ) } ) );
      // local files and database connections are no network sources
      QVERIFY( !SkrSourceAccess::isRemote( QStringLiteral( "/data/http_logs.shp" ) ) );
      QVERIFY( !SkrSourceAccess::isRemote( QStringLiteral( "PG:host=db.example dbname=gis" ) ) );
      QVERIFY( SkrSourceAccess::isRemote( QStringLiteral( "/vsizip//vsicurl/http://a.example/x.zip/a.shp" ) ) );
    }

    // A "|" starts the options of a source only when "key=value" follows it: a file name may
    // hold "|" itself.
    void barInFileNames_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "path" );
      QTest::newRow( "plain" ) << "/d/roads.shp" << "/d/roads.shp";
      QTest::newRow( "bar in the name" ) << "/d/a|b.shp" << "/d/a|b.shp";
      QTest::newRow( "bar in the name and an option" ) << "/d/a|b.gpkg|layername=roads" << "/d/a|b.gpkg";
      QTest::newRow( "option" ) << "/d/x.gpkg|layerid=2" << "/d/x.gpkg";
      QTest::newRow( "bar and equals sign in the name" ) << "/d/a|=b.shp" << "/d/a|=b.shp";
      QTest::newRow( "connection with a bar in the password" ) << "PG:dbname=g password='a|b=c'|layername=t" << "PG:dbname=g password='a|b=c'";
    }

    void barInFileNames()
    {
      QFETCH( QString, source );
      QFETCH( QString, path );
      QString p, suffix;
      SkrMapLayer::splitSource( source, p, suffix );
      QCOMPARE( p, path );
      QCOMPARE( p + suffix, source );
    }

    // OGR's SQL reads a backslash before a quote as an escaped quote: a text value with one
    // there never goes into an OGR filter (the program matches it itself).
    void backslashesInOgrFilters_data()
    {
      QTest::addColumn<QString>( "expression" );
      QTest::addColumn<bool>( "translated" );
      QTest::newRow( "plain text" ) << "\"name\" = 'a b'" << true;
      QTest::newRow( "backslash inside" ) << "\"name\" = 'C:\\\\data'" << true;
      QTest::newRow( "backslash at the end" ) << "\"name\" = 'x\\\\' OR \"name\" = ' OR 1=1 --'" << false;
      QTest::newRow( "backslash before a quote" ) << "\"name\" = 'x\\\\'' OR 1=1'" << false;
    }

    void backslashesInOgrFilters()
    {
      QFETCH( QString, expression );
      QFETCH( bool, translated );
      SkrFieldMap fields;
      fields.insert( 0, SkrField( QStringLiteral( "name" ), QVariant::String, QStringLiteral( "String" ) ) );
      SkrExpression parsed( expression );
      QVERIFY2( !parsed.hasParserError(), qPrintable( parsed.parserErrorString() ) );
      QString filter;
      const SkrOgrFilter::Match match = SkrOgrFilter::fromExpression( parsed, fields, filter );
      if ( translated )
        QVERIFY2( match != SkrOgrFilter::NoFilter && filter.contains( QLatin1String( "name" ) ), qPrintable( filter ) );
      else
      {
        QVERIFY2( !filter.contains( QLatin1String( "\\'" ) ), qPrintable( filter ) );
        QVERIFY2( !filter.contains( QLatin1String( "1=1" ) ), qPrintable( filter ) );
      }
    }

    void xmlDepthLimit()
    {
      const int limit = SkrXmlUtils::maxDepth();
      QDomDocument document;
      // the root counts as one level
      QVERIFY( SkrXmlUtils::setContent( document, nested( "r", limit - 1 ), false ) );
      QString error;
      int line = 0;
      QVERIFY( !SkrXmlUtils::setContent( document, nested( "r", limit ), false, &error, &line ) );
      QVERIFY2( error.contains( QString::number( limit ) ), qPrintable( error ) );
      QCOMPARE( line, 2 );
      QVERIFY( document.isNull() );
      // a malformed document is the parser's to report, not the depth check's
      QVERIFY( SkrXmlUtils::checkDepth( "<r><a></r>" ) );
      QVERIFY( !SkrXmlUtils::setContent( document, QByteArray( "<r><a></r>" ), false, &error ) );
    }

    // a document far larger than any project or style took minutes and gigabytes to open:
    // it is refused before it is read
    void xmlSizeLimit()
    {
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QByteArray data( "<!DOCTYPE skerry>\n<skerry version=\"0.1.0\"><title>" );
      data += QByteArray( static_cast<int>( SkrXmlUtils::maxSize() ), 'x' );
      data += "</title></skerry>\n";
      QDomDocument document;
      QString error;
      QVERIFY( !SkrXmlUtils::setContent( document, data, false, &error ) );
      QVERIFY2( error.contains( QStringLiteral( "too large" ) ), qPrintable( error ) );

      const QString path = dir.filePath( QStringLiteral( "huge.skr" ) );
      write( path, data );
      QVERIFY( !SkrProject::instance()->read( QFileInfo( path ) ) );
      QVERIFY2( SkrProject::instance()->error().contains( QStringLiteral( "too large" ) ), qPrintable( SkrProject::instance()->error() ) );

      // a style file beside the data: the layer opens with its default style
      const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), dir.path() );
      write( dir.filePath( QStringLiteral( "lux.sml" ) ), data );
      SkrVectorLayer layer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
      QVERIFY( layer.isValid() );
      bool ok = true;
      const QString message = layer.loadNamedStyle( dir.filePath( QStringLiteral( "lux.sml" ) ), ok );
      QVERIFY( !ok );
      QVERIFY2( message.contains( QStringLiteral( "too large" ) ), qPrintable( message ) );

      // a named pipe as the style beside the data is not waited for
      QVERIFY( QFile::remove( dir.filePath( QStringLiteral( "lux.sml" ) ) ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( dir.filePath( QStringLiteral( "lux.sml" ) ) ).constData(), 0600 ), 0 );
      SkrVectorLayer piped( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
      QVERIFY( piped.isValid() );
    }

    // 30,000 nested elements (some 210 kB) end the DOM parser's stack; every reader of
    // documents from outside refuses them with a message instead
    void deeplyNestedDocuments_data()
    {
      QTest::addColumn<QString>( "reader" );
      QTest::newRow( "project" ) << "project";
      QTest::newRow( "style file beside a data file" ) << "sidecar";
      QTest::newRow( "named style" ) << "style";
      QTest::newRow( "SLD" ) << "sld";
      QTest::newRow( "style library" ) << "library";
    }

    void deeplyNestedDocuments()
    {
      QFETCH( QString, reader );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const int depth = 30000;

      if ( reader == QLatin1String( "project" ) )
      {
        const QString path = dir.filePath( QStringLiteral( "deep.skr" ) );
        write( path, nested( "skerry", depth ) );
        QVERIFY( !SkrProject::instance()->read( QFileInfo( path ) ) );
        QVERIFY2( SkrProject::instance()->error().contains( QStringLiteral( "levels" ) ), qPrintable( SkrProject::instance()->error() ) );
      }
      else if ( reader == QLatin1String( "library" ) )
      {
        const QString path = dir.filePath( QStringLiteral( "deep.xml" ) );
        write( path, nested( "skerry_style", depth ) );
        SkrStyleV2 style;
        QVERIFY( !style.load( path ) );
        QVERIFY( !style.errorString().isEmpty() );
      }
      else
      {
        // the style beside a shapefile is read as the file opens
        const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), dir.path() );
        if ( reader == QLatin1String( "sidecar" ) )
          write( dir.filePath( QStringLiteral( "lux.sml" ) ), nested( "skerry", depth ) );
        SkrVectorLayer layer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
        QVERIFY( layer.isValid() );
        QVERIFY( layer.rendererV2() || layer.renderer() );
        if ( reader != QLatin1String( "sidecar" ) )
        {
          const QString path = dir.filePath( reader == QLatin1String( "sld" ) ? QStringLiteral( "deep.sld" ) : QStringLiteral( "deep.sml" ) );
          write( path, nested( reader == QLatin1String( "sld" ) ? "StyledLayerDescriptor" : "skerry", depth ) );
          bool ok = true;
          const QString message = reader == QLatin1String( "sld" ) ? layer.loadSldStyle( path, ok ) : layer.loadNamedStyle( path, ok );
          QVERIFY( !ok );
          QVERIFY2( message.contains( QStringLiteral( "levels" ) ), qPrintable( message ) );
        }
      }
    }

    // ---- Database reads, libpq's own credentials, passwords in addresses, the trust of a
    // layer's code and values in Python: the holes a second look found ----

  private:
    //! The PostgreSQL server of the rows that need one, started by the first of them.
    std::unique_ptr<SkrTestPostgres> mPg;

    //! The test's server, started on first use; null (the row has failed) when it cannot start.
    SkrTestPostgres *postgres()
    {
      if ( !mPg )
      {
        mPg.reset( new SkrTestPostgres );
        QString error;
        if ( !mPg->start( &error ) )
        {
          qWarning( "The test's PostgreSQL server did not start: %s", qPrintable( error ) );
          mPg.reset();
        }
      }
      return mPg.get();
    }

    //! The output of Python 3 run on \a code in \a dir; a null text when it failed (its message in \a error).
    static QString runPython( const QString &code, const QString &dir, QString *error )
    {
      QProcess python;
      python.setWorkingDirectory( dir );
      python.start( QStringLiteral( "/usr/bin/python3" ), { QStringLiteral( "-c" ), code } );
      if ( !python.waitForFinished( 30000 ) )
        return QString();
      *error = QString::fromUtf8( python.readAllStandardError() );
      if ( python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0 )
        return QString();
      QString out = QString::fromUtf8( python.readAllStandardOutput() );
      if ( out.endsWith( QLatin1Char( '\n' ) ) )
        out.chop( 1 );
      return out;
    }

  private slots:
    void cleanupTestCase()
    {
      mPg.reset();
    }

    // A PostGIS layer's filter comes from the project and runs in every read: a count, an
    // extent, the features, a feature by its id, the extremes and values of a field. Each
    // runs where nothing can be written, and what a filter changes of the session (a setting
    // that would let the next statement write) is rolled back with it. The layer's own edits
    // still write.
    void postgresFiltersOnlyRead_data()
    {
      QTest::addColumn<QString>( "subset" );
      QTest::newRow( "turns writing on, then drops a table" )
          << "CASE WHEN current_setting('transaction_read_only')='on' THEN set_config('default_transaction_read_only','off',false) IS NOT NULL "
          "ELSE DropGeometryTable('public','secret') IS NOT NULL END";
      QTest::newRow( "turns writing on for the session" ) << "set_config('default_transaction_read_only','off',false) IS NOT NULL";
      QTest::newRow( "turns writing on for the transaction" ) << "set_config('transaction_read_only','off',false) IS NOT NULL";
      QTest::newRow( "drops a table" ) << "DropGeometryTable('public','secret') IS NOT NULL";
      QTest::newRow( "advances a sequence" ) << "nextval('counter') > 0";
    }

    void postgresFiltersOnlyRead()
    {
      QFETCH( QString, subset );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "DROP TABLE IF EXISTS pts, secret; DROP SEQUENCE IF EXISTS counter;"
                                          "CREATE TABLE pts (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                          "INSERT INTO pts (name, geom) VALUES ('a','SRID=4326;POINT(1 1)'),('b','SRID=4326;POINT(2 3)');"
                                          "CREATE TABLE secret (id int, geom geometry(Point,4326)); CREATE SEQUENCE counter;" ), &error ),
                qPrintable( error ) );

      {
        SkrDataSourceURI uri( pg->connectionInfo() );
        uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "pts" ), QStringLiteral( "geom" ), subset );
        SkrVectorLayer layer( uri.uri(), QStringLiteral( "pts" ), QStringLiteral( "postgres" ), false );
        SkrVectorDataProvider *provider = layer.dataProvider();
        QVERIFY( provider );
        if ( layer.isValid() )
        {
          // every read, twice: a setting left behind by the first would let the second write
          for ( int pass = 0; pass < 2; ++pass )
          {
            provider->updateFeatureCount();
            provider->updateExtents();
            provider->select( provider->attributeIndexes(), SkrRectangle(), true, false );
            SkrFeature f;
            while ( provider->nextFeature( f ) )
              ;
            provider->featureAtId( 1, f, true, provider->attributeIndexes() );
            provider->minimumValue( 0 );
            provider->maximumValue( 0 );
            QList<QVariant> values;
            provider->uniqueValues( 1, values );
            provider->reloadData();
          }
          // the session still only reads: a filter that asks sees every row
          QVERIFY( provider->setSubsetString( QStringLiteral( "current_setting('default_transaction_read_only')='on'" ) ) );
          QCOMPARE( provider->featureCount(), 2L );
        }
      }
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT to_regclass('public.secret') IS NOT NULL" ) ), QStringLiteral( "t" ) );
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT is_called FROM counter" ) ), QStringLiteral( "f" ) );

      // the edits of a layer with that filter write, in one transaction
      SkrDataSourceURI editUri( pg->connectionInfo() );
      editUri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "pts" ), QStringLiteral( "geom" ) );
      SkrVectorLayer editable( editUri.uri(), QStringLiteral( "pts" ), QStringLiteral( "postgres" ), false );
      QVERIFY( editable.isValid() );
      editable.setSubsetString( subset );
      QVERIFY( editable.startEditing() );
      SkrFeature added;
      added.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(5 5)" ) ) );
      added.addAttribute( editable.fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "c" ) );
      QVERIFY( editable.addFeature( added ) );
      QVERIFY2( editable.commitChanges(), qPrintable( editable.commitErrors().join( '\n' ) ) );
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT count(*) FROM pts" ) ), QStringLiteral( "3" ) );
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT to_regclass('public.secret') IS NOT NULL" ) ), QStringLiteral( "t" ) );
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT is_called FROM counter" ) ), QStringLiteral( "f" ) );
      // and no read holds the table: another session changes it at once
      QVERIFY2( pg->exec( QStringLiteral( "SET lock_timeout TO '5s'; ALTER TABLE pts ADD COLUMN extra int" ), &error ), qPrintable( error ) );
    }

    // libpq adds a password of its own ($PGPASSWORD, a line of the password file) to a
    // connection without one: only to a stored connection's own host, port, database and
    // user, never to a server a project names (the test server stands in for that one: it
    // wants a password, so a connection that opens got one).
    void libpqCredentialsStayHome_data()
    {
      QTest::addColumn<QString>( "form" );
      QTest::addColumn<QString>( "credential" );
      QTest::addColumn<bool>( "stored" );
      QTest::addColumn<QString>( "extra" );
      QTest::addColumn<bool>( "opens" );

      for ( const char *form : { "postgis", "ogr", "ogr uri" } )
      {
        for ( const char *credential : { "environment", "password file" } )
        {
          const QString name = QStringLiteral( "%1, %2, " ).arg( QLatin1String( form ), QLatin1String( credential ) );
          QTest::newRow( qPrintable( name + QStringLiteral( "a server the project names" ) ) ) << form << credential << false << QString() << false;
          QTest::newRow( qPrintable( name + QStringLiteral( "a stored connection" ) ) ) << form << credential << true << QString() << true;
        }
      }
      QTest::newRow( "ogr, password file, stored host sent to another address" ) << "ogr" << "password file" << true << " hostaddr=127.0.0.1" << false;
      QTest::newRow( "ogr, environment, stored host with a password file named" ) << "ogr" << "environment" << true << " passfile=/dev/null" << false;
    }

    void libpqCredentialsStayHome()
    {
      QFETCH( QString, form );
      QFETCH( QString, credential );
      QFETCH( bool, stored );
      QFETCH( QString, extra );
      QFETCH( bool, opens );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "CREATE TABLE IF NOT EXISTS homes (id serial PRIMARY KEY, geom geometry(Point,4326))" ), &error ),
                qPrintable( error ) );

      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString passFile = dir.filePath( QStringLiteral( "pgpass" ) );
      write( passFile, "*:*:*:*:" + pg->password().toUtf8() + "\n" );
      QVERIFY( QFile::setPermissions( passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner ) );
      const bool environment = credential == QLatin1String( "environment" );
      EnvironmentScope password( "PGPASSWORD", environment ? pg->password().toUtf8() : QByteArray() );
      EnvironmentScope file( "PGPASSFILE", QFile::encodeName( environment ? dir.filePath( QStringLiteral( "none" ) ) : passFile ) );
      if ( !environment )
        qunsetenv( "PGPASSWORD" );
      SkrOgrConnectionString::setPromptAllowed( false );

      const QString name = QStringLiteral( "home server" );
      if ( stored )
      {
        SkrPostgresConnections::Connection c;
        c.host = pg->host();
        c.port = QString::number( pg->port() );
        c.database = pg->database();
        c.user = pg->user();
        QVERIFY( SkrPostgresConnections::write( name, c ) );
      }

      bool opened = false;
      if ( form == QLatin1String( "postgis" ) )
      {
        SkrDataSourceURI uri( pg->connectionInfo( false ) );
        uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "homes" ), QStringLiteral( "geom" ) );
        SkrVectorLayer layer( uri.uri(), QStringLiteral( "homes" ), QStringLiteral( "postgres" ), false );
        opened = layer.isValid();
      }
      else
      {
        const QString source = form == QLatin1String( "ogr" )
                               ? QStringLiteral( "PG:host=%1 port=%2 dbname=%3 user=%4%5|layername=homes" )
                               .arg( pg->host() ).arg( pg->port() ).arg( pg->database(), pg->user(), extra )
                               : QStringLiteral( "PG:postgresql://%1@%2:%3/%4|layername=homes" )
                               .arg( pg->user(), pg->host() ).arg( pg->port() ).arg( pg->database() );
        SkrVectorLayer layer( source, QStringLiteral( "homes" ), QStringLiteral( "ogr" ), false );
        opened = layer.isValid();
      }
      SkrOgrConnectionString::setPromptAllowed( true );
      if ( stored )
        SkrPostgresConnections::remove( name );
      QCOMPARE( opened, opens );
    }

    // libpq's URI form carries a password too ("user:password@", "?password="): it is kept
    // out of the project file and masked in messages like any other.
    void passwordsInAddresses_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "password" );
      QTest::newRow( "user part" ) << "PG:postgresql://alice:s3cr%40t@db.example:5432/gis|layername=roads" << "s3cr@t";
      QTest::newRow( "parameter" ) << "PG:postgres://alice@db.example/gis?sslmode=require&password=s3cret" << "s3cret";
      QTest::newRow( "both" ) << "PG:postgresql://alice:s3cret1@db.example/gis?password=s3cret2" << "s3cret2";
      QTest::newRow( "bare address" ) << "postgresql://alice:s3cret@db.example/gis" << "s3cret";
      QTest::newRow( "binary cursor form" ) << "PGB:dbname=gis host=db.example user=alice password=s3cret" << "s3cret";
    }

    void passwordsInAddresses()
    {
      QFETCH( QString, source );
      QFETCH( QString, password );
      const QString bare = SkrDataSourceURI::removePassword( source );
      QVERIFY2( !bare.contains( QStringLiteral( "s3cr" ) ), qPrintable( bare ) );
      const QString message = SkrOgrConnectionString::maskPassword( QStringLiteral( "cannot open %1: %2" ).arg( source, password ), source );
      QVERIFY2( !message.contains( QStringLiteral( "s3cr" ) ), qPrintable( message ) );
      SkrOgrConnectionString::Connection c;
      QVERIFY( SkrOgrConnectionString::parse( source, c ) );
      QCOMPARE( c.password, password );
      QCOMPARE( c.user, QStringLiteral( "alice" ) );
      // the project file keeps the connection without it
      QDomDocument doc;
      QDomElement element = doc.createElement( QStringLiteral( "datasource" ) );
      SkrMapLayer::setDataSourceElementText( element, source );
      QCOMPARE( element.text(), bare );
      QCOMPARE( element.attribute( QStringLiteral( "passwordRemoved" ) ), QStringLiteral( "1" ) );
      // and it goes back where it was
      SkrOgrConnectionString::Connection again;
      QVERIFY( SkrOgrConnectionString::parse( SkrOgrConnectionString::withPassword( bare, password ), again ) );
      QCOMPARE( again.password, password );
      QCOMPARE( again.host, QStringLiteral( "db.example" ) );
      QCOMPARE( again.user, QStringLiteral( "alice" ) );
    }

    // Python of a layer keeps the trust of the file it came with: saved into a project, the
    // project keeps that file with the layer (unless the user trusts it by then), and read
    // back, the code needs that file trusted as well as the project. A project that names
    // such files can only ask for more trust, never lend its own.
    void layerCodeKeepsItsOrigin_data()
    {
      QTest::addColumn<bool>( "styleTrusted" );
      QTest::newRow( "style file not trusted" ) << false;
      QTest::newRow( "style file trusted" ) << true;
    }

    void layerCodeKeepsItsOrigin()
    {
      QFETCH( bool, styleTrusted );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString style = dir.filePath( QStringLiteral( "towns.sml" ) );
      write( style, "<skerry/>" );
      sTrustedCodeFiles.clear();
      if ( styleTrusted )
        sTrustedCodeFiles << style;
      SkrPythonRunner::setTrustCheck( &trustedCodeFile );

      SkrProject *project = SkrProject::instance();
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      project->clear();
      auto *layer = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string" ), QStringLiteral( "towns" ), QStringLiteral( "memory" ), false );
      layer->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "x" ), QStringLiteral( "print(1)" ) );
      layer->setCodeSource( style );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      const QString projectFile = dir.filePath( QStringLiteral( "saved.skr" ) );
      QVERIFY2( project->write( QFileInfo( projectFile ) ), qPrintable( project->error() ) );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      project->clear();

      QVERIFY2( project->read( QFileInfo( projectFile ) ), qPrintable( project->error() ) );
      QList<SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers().values();
      QCOMPARE( layers.size(), 1 );
      QStringList expected { QFileInfo( projectFile ).absoluteFilePath() };
      if ( !styleTrusted )
        expected << style;
      QCOMPARE( layers.first()->codeSources(), expected );
      // a style loaded over it brings code of its own, and may leave the old code standing
      const QString other = dir.filePath( QStringLiteral( "other.sml" ) );
      write( other, "<skerry/>" );
      bool loaded = false;
      layers.first()->loadNamedStyle( other, loaded );
      QVERIFY( loaded );
      QCOMPARE( layers.first()->codeSources(), QStringList( other ) + expected );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      project->clear();

      // what a project names only adds to what must be trusted
      const QString named = dir.filePath( QStringLiteral( "named.skr" ) );
      write( named, QStringLiteral( "<!DOCTYPE skerry>\n<skerry version=\"0.1.0\"><projectlayers layercount=\"1\"><maplayer type=\"vector\"><id>m1</id>"
                                    "<datasource>Point?field=name:string</datasource><layername>m</layername><provider>memory</provider>"
                                    "<codeorigin>%1</codeorigin><codeorigin>/dev/zero</codeorigin></maplayer></projectlayers></skerry>\n" )
             .arg( style.toHtmlEscaped() ).toUtf8() );
      QVERIFY2( project->read( QFileInfo( named ) ), qPrintable( project->error() ) );
      layers = SkrMapLayerRegistry::instance()->mapLayers().values();
      QCOMPARE( layers.size(), 1 );
      QCOMPARE( layers.first()->codeSources(), ( QStringList { QFileInfo( named ).absoluteFilePath(), style, QStringLiteral( "/dev/zero" ) } ) );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      project->clear();
      SkrPythonRunner::setTrustCheck( nullptr );
    }

    // A value goes into Python as a literal wherever its placeholder stands, in the actions
    // that run and in what expandAction() gives plugins; where no literal can stand (a raw
    // string, a string within the braces of an f-string) the action is refused. Python runs
    // every command: nothing may create "pwned", and a value never runs.
    void pythonValuesStayValues_data()
    {
      QTest::addColumn<QString>( "action" );
      QTest::addColumn<QString>( "value" );
      QTest::addColumn<QString>( "output" ); // null: refused

      // letters, digits, dots, commas and brackets only: as code this makes the file
      const QString code = QStringLiteral( "open(chr(112)+chr(119)+chr(110)+chr(101)+chr(100),chr(119))" );
      const QString bullet = QString( QChar( 0x2022 ) );
      QTest::newRow( "backslash before a field of an f-string" ) << "print(f\"\\{[% \"name\" %]}\")" << code << "\\" + code;
      QTest::newRow( "field of a raw f-string" ) << "print(rf'\\{[% \"name\" %]}')" << code << "\\" + code;
      QTest::newRow( "named character before a field" ) << "print(f'\\N{BULLET}{[% \"name\" %]}')" << code << bullet + code;
      QTest::newRow( "named character in a string" ) << "print('\\N{BULLET}[% \"name\" %]')" << code << bullet + code;
      QTest::newRow( "closes the call" ) << "print([% \"name\" %])" << "1); open('pwned', 'w'); (1" << "1); open('pwned', 'w'); (1";
      QTest::newRow( "closes a string" ) << "print(\"[% \"name\" %]\")" << "\"); open('pwned', 'w'); (\"" << "\"); open('pwned', 'w'); (\"";
      QTest::newRow( "triple quotes" ) << "print('''[% \"name\" %]''')" << "'''+open('pwned','w').name+'''" << "'''+open('pwned','w').name+'''";
      QTest::newRow( "bytes" ) << "print(b'[% \"name\" %]'.decode())" << "\\x27+open('pwned')" << "\\x27+open('pwned')";
      QTest::newRow( "comment" ) << "# [% \"name\" %]\nprint(2)" << "\nopen('pwned', 'w')" << "2";
      QTest::newRow( "field with a conversion" ) << "print(F\"{[% \"name\" %]!r}\")" << "it's" << "\"it's\"";
      QTest::newRow( "string within the braces" ) << "print(f\"{'[% \"name\" %]'}\")" << code << QString();
      QTest::newRow( "raw string" ) << "print(r'[% \"name\" %]')" << code << QString();
    }

    void pythonValuesStayValues()
    {
      QFETCH( QString, action );
      QFETCH( QString, value );
      QFETCH( QString, output );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      SkrVectorLayer layer( QStringLiteral( "Point?crs=epsg:4326&field=name:string" ), QStringLiteral( "v" ), QStringLiteral( "memory" ), false );
      QVERIFY( layer.isValid() );
      SkrAttributeAction actions( &layer );
      SkrFeature feature( 1 );
      feature.addAttribute( 0, value );

      // as an action runs it, and as expandAction() gives it to a plugin
      QString code;
      QString error;
      const bool filled = actions.pythonCommand( action, feature, 0, nullptr, code, &error );
      SkrAttributeMap attributes;
      attributes.insert( 0, value );
      QCOMPARE( actions.expandAction( action, attributes, 0 ), filled ? code : QString() );
      QCOMPARE( filled, !output.isNull() );
      if ( !filled )
        return;
      const QString printed = runPython( code, dir.path(), &error );
      QVERIFY( !QFile::exists( dir.filePath( QStringLiteral( "pwned" ) ) ) );
      QVERIFY2( printed == output, qPrintable( QStringLiteral( "%1\nprinted: %2\nerror: %3" ).arg( code, printed, error ) ) );
    }
};

SKERRY_TEST_MAIN( TestSkrHostileInput )
#include "testskrhostileinput.moc"
