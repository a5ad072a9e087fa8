#include "skrtesthdf5.h"
#include "skrtestmapserver.h"
#include "skrtestlistener.h"
#include "skrtestpostgres.h"
#include "skrtestutils.h"

#include "skrlinesymbolv2.h"
#include "skrmaplayerregistry.h"
#include "skrmarkerlinesymbollayerv2.h"
#include "skrmarkersymbolv2.h"
#include "skrpallayersettings.h"
#include "skrproject.h"
#include "skrsinglesymbolrenderer.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsymbol.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrvectorlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>
#include <QtEndian>
#include <QVector>

#include <cerrno>
#include <memory>
#include <vector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <proj.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The program run unattended (snapshot mode) on hostile command lines, projects and data
// files: each row states the safe outcome, as the exit status and the error stream show it.
class TestSkrHostileSnapshot : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir mDir;
    //! The PostgreSQL server of the rows that need one, started by the first of them.
    std::unique_ptr<SkrTestPostgres> mPg;

    /**
     * Runs the program with \a args in \a workDir (and \a more in its environment); its exit
     * status and standard error output. A run past \a timeoutMs is killed (status -1).
     */
    QPair<int, QString> runProgram( const QStringList &args, const QString &workDir, const QProcessEnvironment &more = QProcessEnvironment(),
                                    int timeoutMs = 120000 )
    {
      const QString program = qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/bin/skerry" );
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert( more );
      env.insert( QStringLiteral( "QT_QPA_PLATFORM" ), QStringLiteral( "offscreen" ) );
      env.insert( QStringLiteral( "HOME" ), mDir.path() );
      env.insert( QStringLiteral( "XDG_CONFIG_HOME" ), mDir.filePath( QStringLiteral( "xdg" ) ) );
      QProcess process;
      process.setProcessEnvironment( env );
      process.setWorkingDirectory( workDir );
      process.start( program, QStringList { QStringLiteral( "--nologo" ), QStringLiteral( "--configpath" ), mDir.filePath( QStringLiteral( "config" ) ) } + args );
      if ( !process.waitForFinished( timeoutMs ) || process.exitStatus() != QProcess::NormalExit )
      {
        process.kill();
        process.waitForFinished( 5000 );
        return qMakePair( -1, QString::fromLocal8Bit( process.readAllStandardError() ) );
      }
      return qMakePair( process.exitCode(), QString::fromLocal8Bit( process.readAllStandardError() ) );
    }

    //! runProgram() for a snapshot of 160 x 120 pixels into \a png, of what \a args name.
    QPair<int, QString> runSnapshot( const QString &png, const QStringList &args, const QString &workDir, const QProcessEnvironment &more = QProcessEnvironment(),
                                     int timeoutMs = 120000 )
    {
      return runProgram( QStringList { QStringLiteral( "--snapshot" ), png, QStringLiteral( "--width" ), QStringLiteral( "160" ),
                                       QStringLiteral( "--height" ), QStringLiteral( "120" ) } + args, workDir, more, timeoutMs );
    }

    //! The runtime folder the program keeps in the temporary folder for the runs to come, where none is given.
    static QString sharedRuntimeFolder()
    {
      return QStringLiteral( "skerry-runtime-%1" ).arg( ::getuid() );
    }

    //! A temporary folder of its own in \a dir for a run (TMPDIR in \a environment); empty when it could not be made.
    static QString ownTemporaryFolder( const QString &dir, QProcessEnvironment &environment )
    {
      const QString temporary = dir + QStringLiteral( "/tmp" );
      if ( !QDir().mkpath( temporary ) )
        return QString();
      environment.insert( QStringLiteral( "TMPDIR" ), temporary );
      return temporary;
    }

    //! What a run left of its own in its temporary folder \a temporary (all but the shared runtime folder).
    static QStringList leftInTemporaryFolder( const QString &temporary )
    {
      QStringList left = QDir( temporary ).entryList( { QStringLiteral( "skerry-*" ) }, QDir::AllEntries | QDir::Hidden | QDir::System );
      left.removeAll( sharedRuntimeFolder() );
      return left;
    }

    //! How many pixels of \a image differ from its first: what was drawn on the background.
    static int pixelsDrawn( const QImage &image )
    {
      int drawn = 0;
      for ( int y = 0; y < image.height(); ++y )
        for ( int x = 0; x < image.width(); ++x )
          drawn += image.pixel( x, y ) != image.pixel( 0, 0 );
      return drawn;
    }

    //! Three lines in a shapefile \a path.
    static bool writeLines( const QString &path )
    {
      QString error;
      const bool ok = SkrTestUtils::writeVector( path, QStringLiteral( "ESRI Shapefile" ), QFileInfo( path ).completeBaseName(), wkbLineString, 4326,
                      { { QStringLiteral( "n" ), OFTInteger } },
      { QStringLiteral( "LINESTRING(0 0,1 1,2 0)" ), QStringLiteral( "LINESTRING(0 1,1 2,2 3)" ), QStringLiteral( "LINESTRING(0 2,1 3,2 2)" ) },
      { { 1 }, { 2 }, { 3 } }, &error );
      if ( !ok )
        qWarning() << error;
      return ok;
    }

    static void writeText( const QString &path, const QByteArray &text )
    {
      QFile f( path );
      QVERIFY( f.open( QIODevice::WriteOnly ) );
      f.write( text );
    }

    //! A project of one layer of \a type ("vector" or "raster") read from \a source by \a provider, with \a more after its layers.
    static QByteArray oneLayerProject( const QString &type, const QString &source, const QString &provider, const QByteArray &more = QByteArray() )
    {
      return QStringLiteral( "<!DOCTYPE skerry><skerry version=\"0.1.0\"><title/><projectlayers layercount=\"1\">"
                             "<maplayer type=\"%1\"><id>layer1</id><datasource>%2</datasource><layername>layer</layername>"
                             "<provider>%3</provider></maplayer></projectlayers>" )
             .arg( type, source.toHtmlEscaped(), provider ).toUtf8() + more + "</skerry>";
    }

    //! An annotation of the kind \a tag fixed on the map, whose attribute \a attribute is \a value.
    static QByteArray annotationItem( const QString &tag, const QString &attribute, const QString &value )
    {
      return QStringLiteral( "<%1 %2=\"%3\"><AnnotationItem mapPositionFixed=\"1\" mapPosX=\"1\" mapPosY=\"1\" offsetX=\"0\" "
                             "offsetY=\"0\" frameWidth=\"100\" frameHeight=\"50\"/></%1>" ).arg( tag, attribute, value.toHtmlEscaped() ).toUtf8();
    }

    //! A description of a WMS service on the loopback \a port, as GDAL's web service driver reads it.
    static QByteArray wmsDescription( quint16 port )
    {
      return QStringLiteral( "<GDAL_WMS><Service name=\"WMS\"><Version>1.1.1</Version><ServerUrl>http://127.0.0.1:%1/wms?</ServerUrl>"
                             "<SRS>EPSG:4326</SRS><ImageFormat>image/png</ImageFormat><Layers>x</Layers></Service>"
                             "<DataWindow><UpperLeftX>-180</UpperLeftX><UpperLeftY>90</UpperLeftY><LowerRightX>180</LowerRightX>"
                             "<LowerRightY>-90</LowerRightY><SizeX>512</SizeX><SizeY>256</SizeY></DataWindow>"
                             "<BandsCount>3</BandsCount></GDAL_WMS>" ).arg( port ).toUtf8();
    }

    //! A one-band 8 x 8 GeoTIFF \a path.
    static bool writeRaster( const QString &path )
    {
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GTiff" ), path.toUtf8().constData(), 8, 8, 1, GDT_Byte, nullptr );
      if ( !ds )
        return false;
      double gt[6] = { 0, 1, 0, 8, 0, -1 };
      GDALSetGeoTransform( ds, gt );
      std::vector<unsigned char> pixels( 64 );
      for ( size_t i = 0; i < pixels.size(); ++i )
        pixels[i] = static_cast<unsigned char>( i * 4 );
      const bool ok = GDALRasterIO( GDALGetRasterBand( ds, 1 ), GF_Write, 0, 0, 8, 8, pixels.data(), 8, 8, GDT_Byte, 0, 0 ) == CE_None;
      GDALClose( ds );
      return ok;
    }

    //! Three features of the kind \a type (points or polygons) in a shapefile \a path.
    static bool writeShapes( const QString &path, OGRwkbGeometryType type )
    {
      const QStringList wkt = type == wkbPoint ? QStringList { QStringLiteral( "POINT(0 0)" ), QStringLiteral( "POINT(1 2)" ), QStringLiteral( "POINT(2 3)" ) }
                              : QStringList { QStringLiteral( "POLYGON((0 0,1 0,1 1,0 0))" ), QStringLiteral( "POLYGON((1 1,2 1,2 2,1 1))" ), QStringLiteral( "POLYGON((0 2,1 2,1 3,0 2))" ) };
      QString error;
      const bool ok = SkrTestUtils::writeVector( path, QStringLiteral( "ESRI Shapefile" ), QFileInfo( path ).completeBaseName(), type, 4326,
                      { { QStringLiteral( "n" ), OFTInteger } }, wkt, { { 1 }, { 2 }, { 3 } }, &error );
      if ( !ok )
        qWarning() << error;
      return ok;
    }

    //! Saves the project \a project of \a layer alone; the registry is left empty.
    static bool saveProjectOf( SkrVectorLayer *layer, const QString &project )
    {
      SkrMapLayerRegistry::instance()->addMapLayers( { layer } );
      const bool written = SkrProject::instance()->write( QFileInfo( project ) );
      SkrProject::instance()->clear();
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      return written;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      QVERIFY( QFile::exists( qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/bin/skerry" ) ) );
      // the fixtures are written with GDAL's drivers, whichever function runs (alone, in a shard)
      GDALAllRegister();
    }

    // the table runs as two functions, so that each is a shard of its own under the sanitizers
    void hostileRuns_data()
    {
      addHostileRunColumns();

      QTest::newRow( "connection string on the command line" ) << "connection" << 5 << "Unable to load PG:" << "hunter2secret";
      // (saying how to allow it)
      QTest::newRow( "address, network not allowed" ) << "address" << 5 << "(--allownetwork lets a snapshot read from the network)" << "";
      QTest::newRow( "address in a virtual raster" ) << "vrt-address" << 5 << "Network access is turned off" << "";
      QTest::newRow( "named pipe as a layer" ) << "fifo" << 5 << "not a regular file" << "";
      QTest::newRow( "project is chosen by suffix: x.skr.shp is a layer" ) << "skr-in-name" << 1 << "" << "project";
      QTest::newRow( "snapshot named out.skr.png" ) << "skr-snapshot" << 1 << "" << "project";
      QTest::newRow( "no layer at all" ) << "blank" << 5 << "no layer to draw" << "";
      QTest::newRow( "every layer of the project missing" ) << "all-missing" << 5 << "none of the project's layers" << "";
      QTest::newRow( "features that cannot be read" ) << "corrupt" << 7 << "Corrupted .shp file" << "";
      QTest::newRow( "newline in a file name" ) << "newline" << 5 << "Unable to load" << "\nforged";
      QTest::newRow( "width beyond the limit" ) << "huge" << 3 << "at most" << "";
      QTest::newRow( "world file name taken by a link" ) << "link" << 1 << "" << "";
      // the files beside a data file the program reads itself: in the file's place, regular files only
      QTest::newRow( "CSV whose .prj is a link to standard input" ) << "prj-stdin" << 1 << "" << "";
      QTest::newRow( "CSV with its .prj beside it" ) << "prj-beside" << 1 << "" << "";
      QTest::newRow( "shapefile whose .shx is a link to /dev/zero" ) << "shx-zero" << 5 << "is not read" << "";
      QTest::newRow( "shapefile whose .dbf is a link to a file elsewhere" ) << "dbf-outside" << 5 << "outside the place" << "records of";
      // a description of a web service, a raster in memory, a project the XML reader stops at
      QTest::newRow( "web service description as a layer" ) << "service" << 5 << "Network access is turned off" << "";
      QTest::newRow( "raster in the program's memory" ) << "memory" << 5 << "memory" << "";
      QTest::newRow( "project nested deeply in XML 1.1" ) << "xml11" << 5 << "XML version" << "";
      // data sets judged where GDAL opens them, whatever their names and however nested
      QTest::newRow( "web service in a virtual raster named .xml" ) << "service-nested" << 5 << "Network access is turned off" << "";
      // an inline virtual raster has no place of its own: the description is not even read
      QTest::newRow( "web service in an inline virtual raster" ) << "service-inline" << 7 << "lies outside the place" << "";
      QTest::newRow( "web service through vrt://" ) << "service-vrt-protocol" << 5 << "Network access is turned off" << "";
      QTest::newRow( "raster in the program's memory through vrt://" ) << "memory-vrt-protocol" << 5 << "memory" << "";
      QTest::newRow( "raw band of /etc/passwd in a file named .xml" ) << "raw-xml" << 5 << "raw pixels" << "root:";
      QTest::newRow( "part of a named pipe" ) << "fifo-part" << 5 << "not a regular file" << "";
      QTest::newRow( "standard input" ) << "stdin" << 5 << "standard input" << "";
      QTest::newRow( "SVG marker that is a named pipe" ) << "svg-fifo" << 1 << "" << "";
      // a password in the user part of a web address, on the command line and in a project's WMS layer
      QTest::newRow( "address with a password" ) << "address-password" << 5 << "Network access is turned off" << "s3cret";
      QTest::newRow( "WMS layer with a password in its address" ) << "wms-password" << 5 << "" << "s3cret";
    }

    // pictures, forms and the drivers of libraries that read by themselves
    void hostileRunsOfPicturesAndDrivers_data()
    {
      addHostileRunColumns();
      // rich text of an annotation: 100,000 nested elements, images from a device and a pipe
      QTest::newRow( "text annotations nested deeply, with images from a device and a pipe" ) << "annotation" << 1 << "" << "";
      // pictures a project names, and those its SVG drawings reference, are read as data
      QTest::newRow( "SVG marker whose picture is a named pipe" ) << "svg-image-fifo" << 1 << "is left out" << "";
      QTest::newRow( "classic SVG marker whose picture is a named pipe" ) << "classic-svg-image-fifo" << 1 << "is left out" << "";
      QTest::newRow( "classic texture that is a named pipe" ) << "classic-texture-fifo" << 1 << "not a regular file" << "";
      // form annotations: a form that is a named pipe, a form whose picture is one
      QTest::newRow( "form annotations of a named pipe and of a form with one" ) << "form-fifo" << 1 << "not a regular file" << "";
      // drivers of libraries that fetch by themselves: an address in their open syntax is remote
      QTest::newRow( "netCDF address on the command line" ) << "netcdf-address" << 5 << "Unable to load" << "";
      QTest::newRow( "netCDF address in a project" ) << "netcdf-address-project" << 5 << "Network access is turned off" << "";
      QTest::newRow( "FITS address in a project" ) << "fits-address-project" << 5 << "Network access is turned off" << "";
      // a project opens what it names with the listed drivers; a header reads only beside itself
      QTest::newRow( "project naming a netCDF file" ) << "netcdf-project" << 5 << "trusted" << "";
      QTest::newRow( "netCDF file on the command line" ) << "netcdf" << 1 << "" << "";
      // a syntax inside vrt:// is judged as it would be plain: HDF5 (whose library reads external
      // storage by itself) waits for the project's trust
      QTest::newRow( "project naming vrt:// of an HDF5 data set stored outside" ) << "hdf5-vrt-project" << 5 << "trusted" << "SECRET";
      // the "://" of an HDF5 data set's path is no address: the project's source waits for its
      // trust, and a virtual raster's source keeps to the raster's place
      QTest::newRow( "project naming an HDF5 data set by its path inside the file" ) << "hdf5-path-project" << 5 << "trusted" << "Network access";
      QTest::newRow( "virtual raster naming an HDF5 data set elsewhere" ) << "hdf5-path-vrt" << 7 << "lies outside the place" << "Network access";
      QTest::newRow( "PDS label reading ../secret, on the command line" ) << "pds-outside" << 5 << "Unable to load" << "";
      QTest::newRow( "GML read without writing its .gfs" ) << "gml" << 1 << "" << "";
    }

    void hostileRuns() { runHostile(); }
    void hostileRunsOfPicturesAndDrivers() { runHostile(); }

  private:
    static void addHostileRunColumns()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "says" );      // the error stream holds this
      QTest::addColumn<QString>( "neverSays" ); // and never this
    }

    //! One row of the hostile runs: the fixture its kind names, the run, what it says and leaves.
    void runHostile()
    {
      QFETCH( QString, kind );
      QFETCH( int, status );
      QFETCH( QString, says );
      QFETCH( QString, neverSays );

      const QString dir = mDir.filePath( kind );
      QVERIFY( QDir().mkpath( dir ) );
      QString png = dir + QStringLiteral( "/out.png" );
      const QString lines = dir + QStringLiteral( "/lines.shp" );
      QVERIFY( writeLines( lines ) );
      QStringList args;
      QTcpServer server;
      QVERIFY( server.listen( QHostAddress::LocalHost, 0 ) );
      const QString address = QStringLiteral( "/vsicurl/http://127.0.0.1:%1/x.tif" ).arg( server.serverPort() );
      const QString link = dir + QStringLiteral( "/out.pgw" );
      const QString linkTarget = dir + QStringLiteral( "/target.txt" );

      if ( kind == QLatin1String( "connection" ) )
      {
        // nothing listens there: the connection fails, and its password is never shown
        QTcpServer closed;
        QVERIFY( closed.listen( QHostAddress::LocalHost, 0 ) );
        const quint16 port = closed.serverPort();
        closed.close();
        args << QStringLiteral( "PG:host=127.0.0.1 port=%1 dbname=nodb user=nobody password=hunter2secret connect_timeout=5" ).arg( port );
      }
      else if ( kind == QLatin1String( "address" ) )
      {
        args << address;
      }
      else if ( kind == QLatin1String( "vrt-address" ) )
      {
        const QString vrt = dir + QStringLiteral( "/remote.vrt" );
        writeText( vrt, QStringLiteral( "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
                                        "<SimpleSource><SourceFilename relativeToVRT=\"0\">%1</SourceFilename><SourceBand>1</SourceBand>"
                                        "</SimpleSource></VRTRasterBand></VRTDataset>" ).arg( address ).toUtf8() );
        args << vrt;
      }
      else if ( kind == QLatin1String( "fifo" ) )
      {
        const QString fifo = dir + QStringLiteral( "/pipe.geojson" );
        QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
        args << fifo;
      }
      else if ( kind == QLatin1String( "skr-in-name" ) )
      {
        const QString odd = dir + QStringLiteral( "/x.skr.shp" );
        QVERIFY( writeLines( odd ) );
        args << odd;
      }
      else if ( kind == QLatin1String( "skr-snapshot" ) )
      {
        png = dir + QStringLiteral( "/out.skr.png" );
        args << lines;
      }
      else if ( kind == QLatin1String( "all-missing" ) )
      {
        const QString project = dir + QStringLiteral( "/gone.skr" );
        writeText( project, oneLayerProject( QStringLiteral( "vector" ), QStringLiteral( "./gone.shp" ), QStringLiteral( "ogr" ) ) );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind == QLatin1String( "corrupt" ) )
      {
        // the second record claims two thousand million points
        QFile shp( lines );
        QVERIFY( shp.open( QIODevice::ReadWrite ) );
        QByteArray data = shp.readAll();
        const int firstLength = qFromBigEndian<qint32>( data.constData() + 104 ) * 2;
        const int second = 100 + 8 + firstLength;
        qToLittleEndian<qint32>( 2000000000, data.data() + second + 8 + 40 );
        QVERIFY( shp.seek( 0 ) );
        QCOMPARE( shp.write( data ), qint64( data.size() ) );
        shp.close();
        args << lines;
      }
      else if ( kind == QLatin1String( "prj-stdin" ) || kind == QLatin1String( "prj-beside" ) )
      {
        // the CSV driver reads no .prj: the program reads it itself
        const QString csv = dir + QStringLiteral( "/a.csv" );
        writeText( csv, "id,WKT\n1,\"POINT (6 50)\"\n2,\"POINT (7 51)\"\n" );
        if ( kind == QLatin1String( "prj-stdin" ) )
          QVERIFY( QFile::link( QStringLiteral( "/dev/stdin" ), dir + QStringLiteral( "/a.prj" ) ) );
        else
          writeText( dir + QStringLiteral( "/a.prj" ), "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
                     "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]" );
        args << csv;
      }
      else if ( kind == QLatin1String( "shx-zero" ) )
      {
        QVERIFY( QFile::remove( dir + QStringLiteral( "/lines.shx" ) ) );
        QVERIFY( QFile::link( QStringLiteral( "/dev/zero" ), dir + QStringLiteral( "/lines.shx" ) ) );
        args << lines;
      }
      else if ( kind == QLatin1String( "dbf-outside" ) )
      {
        // a file elsewhere whose first bytes would read as a header announcing many records
        const QString elsewhere = mDir.filePath( QStringLiteral( "dbf-elsewhere" ) );
        QVERIFY( QDir().mkpath( elsewhere ) );
        writeText( elsewhere + QStringLiteral( "/secret.txt" ), "\x03\x7b\x01\x01\x4b\x02\x2c\x73SECRET-HEADER-0123456789abcdef" );
        QVERIFY( QFile::remove( dir + QStringLiteral( "/lines.dbf" ) ) );
        QVERIFY( QFile::link( elsewhere + QStringLiteral( "/secret.txt" ), dir + QStringLiteral( "/lines.dbf" ) ) );
        args << lines;
      }
      else if ( kind == QLatin1String( "newline" ) )
      {
        args << dir + QStringLiteral( "/a\nforged: the snapshot is fine.shp" );
      }
      else if ( kind == QLatin1String( "huge" ) )
      {
        args << QStringLiteral( "--width" ) << QStringLiteral( "100000" ) << lines;
      }
      else if ( kind == QLatin1String( "link" ) )
      {
        writeText( linkTarget, "keep me\n" );
        QVERIFY( QFile::link( linkTarget, link ) );
        args << lines;
      }
      else if ( kind == QLatin1String( "service" ) )
      {
        const QString description = dir + QStringLiteral( "/wms.xml" );
        writeText( description, wmsDescription( server.serverPort() ) );
        args << QStringLiteral( "./wms.xml" );
      }
      else if ( kind == QLatin1String( "memory" ) )
      {
        const QString project = dir + QStringLiteral( "/memory.skr" );
        writeText( project, oneLayerProject( QStringLiteral( "raster" ), QStringLiteral( "MEM:::DATAPOINTER=0x10,PIXELS=64,LINES=64" ), QStringLiteral( "gdal" ) ) );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind == QLatin1String( "xml11" ) )
      {
        const QString project = dir + QStringLiteral( "/deep.skr" );
        writeText( project, "<?xml version=\"1.1\"?><skerry version=\"0.1.0\">" + QByteArray( "<a>" ).repeated( 30000 )
                   + QByteArray( "</a>" ).repeated( 30000 ) + "</skerry>" );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind.startsWith( QLatin1String( "service-" ) ) || kind == QLatin1String( "memory-vrt-protocol" ) )
      {
        // a description whose name says nothing of what it is
        const QString description = dir + QStringLiteral( "/wms.dat" );
        writeText( description, wmsDescription( server.serverPort() ) );
        const auto simpleVrt = []( const QString & source, bool relative )
        {
          return QStringLiteral( "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
                                 "<SimpleSource><SourceFilename relativeToVRT=\"%1\">%2</SourceFilename><SourceBand>1</SourceBand>"
                                 "</SimpleSource></VRTRasterBand></VRTDataset>" ).arg( relative ? 1 : 0 ).arg( source );
        };
        QString source;
        if ( kind == QLatin1String( "service-nested" ) )
        {
          writeText( dir + QStringLiteral( "/nested.xml" ), simpleVrt( QStringLiteral( "wms.dat" ), true ).toUtf8() );
          args << QStringLiteral( "./nested.xml" );
        }
        else
        {
          if ( kind == QLatin1String( "service-inline" ) )
            source = simpleVrt( description, false );
          else if ( kind == QLatin1String( "service-vrt-protocol" ) )
            source = QStringLiteral( "vrt://" ) + description;
          else
            source = QStringLiteral( "vrt://MEM:::DATAPOINTER=0x4141414141,PIXELS=100,LINES=100,BANDS=1,DATATYPE=Byte" );
          const QString project = dir + QStringLiteral( "/nested.skr" );
          writeText( project, oneLayerProject( QStringLiteral( "raster" ), source, QStringLiteral( "gdal" ) ) );
          args << QStringLiteral( "--project" ) << project;
        }
      }
      else if ( kind == QLatin1String( "raw-xml" ) )
      {
        const QString vrt = dir + QStringLiteral( "/passwd.xml" );
        writeText( vrt, QByteArray( "<VRTDataset rasterXSize=\"16\" rasterYSize=\"16\"><VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                                    "<SourceFilename relativeToVRT=\"0\">/etc/passwd</SourceFilename><ImageOffset>0</ImageOffset>"
                                    "<PixelOffset>1</PixelOffset><LineOffset>16</LineOffset></VRTRasterBand></VRTDataset>" ) );
        args << vrt;
      }
      else if ( kind == QLatin1String( "fifo-part" ) )
      {
        const QString fifo = dir + QStringLiteral( "/pipe.tif" );
        QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
        args << QStringLiteral( "/vsisubfile/0_100," ) + fifo;
      }
      else if ( kind == QLatin1String( "stdin" ) )
      {
        // the program's standard input stays open and empty: reading it would wait for ever
        args << QStringLiteral( "/vsistdin/" );
      }
      else if ( kind == QLatin1String( "svg-fifo" ) )
      {
        // lines drawn with SVG markers at their vertices from a named pipe: drawn as a missing file
        const QString fifo = dir + QStringLiteral( "/marker.svg" );
        QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
        SkrVectorLayer *layer = new SkrVectorLayer( lines, QStringLiteral( "lines" ), QStringLiteral( "ogr" ) );
        QVERIFY( layer->isValid() );
        SkrMarkerLineSymbolLayerV2 *markers = new SkrMarkerLineSymbolLayerV2();
        markers->setSubSymbol( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( fifo, 6 ) ) );
        layer->setRendererV2( new SkrSingleSymbolRendererV2( new SkrLineSymbolV2( SkrSymbolLayerV2List() << markers ) ) );
        SkrMapLayerRegistry::instance()->addMapLayers( { layer } );
        const QString project = dir + QStringLiteral( "/marker.skr" );
        const bool written = SkrProject::instance()->write( QFileInfo( project ) );
        SkrProject::instance()->clear();
        SkrMapLayerRegistry::instance()->removeAllMapLayers();
        QVERIFY( written );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind == QLatin1String( "address-password" ) )
      {
        args << QStringLiteral( "/vsicurl/http://alice:s3cret@127.0.0.1:%1/x.tif" ).arg( server.serverPort() );
      }
      else if ( kind == QLatin1String( "wms-password" ) )
      {
        const QString project = dir + QStringLiteral( "/wms.skr" );
        writeText( project, oneLayerProject( QStringLiteral( "raster" ), QStringLiteral( "crs=EPSG:4326,format=image/png,layers=x,styles=,"
                                             "url=http://alice:s3cret@127.0.0.1:%1/wms" ).arg( server.serverPort() ), QStringLiteral( "wms" ) ) );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind == QLatin1String( "annotation" ) )
      {
        const QString fifo = dir + QStringLiteral( "/pipe.png" );
        QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
        QString deep;
        for ( const QString &element : { QStringLiteral( "div" ), QStringLiteral( "ul" ), QStringLiteral( "blockquote" ), QStringLiteral( "font" ) } )
          deep += QStringLiteral( "<%1>" ).arg( element ).repeated( 25000 );
        const QString images = QStringLiteral( "<p><img src=\"/dev/zero\"><img src=\"%1\"></p>" ).arg( fifo );
        QByteArray annotations;
        for ( const QString &text : { deep, images } )
          annotations += annotationItem( QStringLiteral( "TextAnnotationItem" ), QStringLiteral( "document" ), text );
        const QString project = dir + QStringLiteral( "/annotated.skr" );
        writeText( project, oneLayerProject( QStringLiteral( "vector" ), QStringLiteral( "./lines.shp" ), QStringLiteral( "ogr" ), annotations ) );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind == QLatin1String( "form-fifo" ) )
      {
        const QString fifo = dir + QStringLiteral( "/pipe.ui" );
        QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
        const QString picture = dir + QStringLiteral( "/pipe.png" );
        QCOMPARE( ::mkfifo( QFile::encodeName( picture ).constData(), 0600 ), 0 );
        const QString form = dir + QStringLiteral( "/form.ui" );
        writeText( form, "<ui version=\"4.0\"><class>Form</class><widget class=\"QLabel\" name=\"Form\"><property name=\"pixmap\">"
                   "<pixmap>pipe.png</pixmap></property></widget></ui>" );
        QByteArray annotations;
        for ( const QString &ui : { fifo, form } )
          annotations += annotationItem( QStringLiteral( "FormAnnotationItem" ), QStringLiteral( "designerForm" ), ui );
        const QString project = dir + QStringLiteral( "/forms.skr" );
        writeText( project, oneLayerProject( QStringLiteral( "vector" ), QStringLiteral( "./lines.shp" ), QStringLiteral( "ogr" ), annotations ) );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind == QLatin1String( "svg-image-fifo" ) || kind == QLatin1String( "classic-svg-image-fifo" ) )
      {
        // a regular SVG file whose picture, beside it, is a named pipe
        const QString fifo = dir + QStringLiteral( "/picture.png" );
        QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
        const QString svg = dir + QStringLiteral( "/marker.svg" );
        writeText( svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
                   "<rect width=\"10\" height=\"10\" fill=\"red\"/><image width=\"10\" height=\"10\" xlink:href=\"picture.png\"/></svg>" );
        const QString points = dir + QStringLiteral( "/points.shp" );
        QVERIFY( writeShapes( points, wkbPoint ) );
        SkrVectorLayer *layer = new SkrVectorLayer( points, QStringLiteral( "points" ), QStringLiteral( "ogr" ) );
        QVERIFY( layer->isValid() );
        if ( kind == QLatin1String( "svg-image-fifo" ) )
        {
          layer->setRendererV2( new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( svg, 6 ) ) ) );
        }
        else
        {
          SkrSingleSymbolRenderer *classic = new SkrSingleSymbolRenderer( Skerry::Point );
          SkrSymbol *symbol = new SkrSymbol( Skerry::Point );
          symbol->setNamedPointSymbol( QStringLiteral( "svg:" ) + svg );
          symbol->setPointSize( 8 );
          classic->addSymbol( symbol );
          layer->setRenderer( classic );
          layer->setUsingRendererV2( false );
        }
        const QString project = dir + QStringLiteral( "/marker.skr" );
        QVERIFY( saveProjectOf( layer, project ) );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind == QLatin1String( "classic-texture-fifo" ) )
      {
        // the project names a texture that is a picture when it is saved and a named pipe when it is read
        const QString texture = dir + QStringLiteral( "/texture.png" );
        QImage picture( 4, 4, QImage::Format_RGB32 );
        picture.fill( Qt::blue );
        QVERIFY( picture.save( texture ) );
        const QString polygons = dir + QStringLiteral( "/polygons.shp" );
        QVERIFY( writeShapes( polygons, wkbPolygon ) );
        SkrVectorLayer *layer = new SkrVectorLayer( polygons, QStringLiteral( "polygons" ), QStringLiteral( "ogr" ) );
        QVERIFY( layer->isValid() );
        SkrSingleSymbolRenderer *classic = new SkrSingleSymbolRenderer( Skerry::Polygon );
        SkrSymbol *symbol = new SkrSymbol( Skerry::Polygon );
        symbol->setCustomTexture( texture );
        symbol->setFillStyle( Qt::TexturePattern );
        classic->addSymbol( symbol );
        layer->setRenderer( classic );
        layer->setUsingRendererV2( false );
        const QString project = dir + QStringLiteral( "/texture.skr" );
        QVERIFY( saveProjectOf( layer, project ) );
        QVERIFY( QFile::remove( texture ) );
        QCOMPARE( ::mkfifo( QFile::encodeName( texture ).constData(), 0600 ), 0 );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind.startsWith( QLatin1String( "netcdf-address" ) ) || kind == QLatin1String( "fits-address-project" ) )
      {
        const QString source = kind.startsWith( QLatin1String( "fits" ) ) ? QStringLiteral( "FITS:\"http://127.0.0.1:%1/x.fits\":1" ).arg( server.serverPort() )
                               : QStringLiteral( "NETCDF:\"http://127.0.0.1:%1/x.nc\":z" ).arg( server.serverPort() );
        if ( kind.endsWith( QLatin1String( "-project" ) ) )
        {
          const QString project = dir + QStringLiteral( "/remote.skr" );
          writeText( project, oneLayerProject( QStringLiteral( "raster" ), source, QStringLiteral( "gdal" ) ) );
          args << QStringLiteral( "--project" ) << project;
        }
        else
        {
          args << source;
        }
      }
      else if ( kind == QLatin1String( "netcdf-project" ) || kind == QLatin1String( "netcdf" ) )
      {
        const QString tif = dir + QStringLiteral( "/r.tif" );
        const QString nc = dir + QStringLiteral( "/r.nc" );
        QVERIFY( writeRaster( tif ) );
        QVERIFY( SkrTestUtils::copyRaster( tif, "netCDF", nc ) );
        if ( kind == QLatin1String( "netcdf" ) )
        {
          args << nc;
        }
        else
        {
          const QString project = dir + QStringLiteral( "/nc.skr" );
          writeText( project, oneLayerProject( QStringLiteral( "raster" ), QStringLiteral( "./r.nc" ), QStringLiteral( "gdal" ) ) );
          args << QStringLiteral( "--project" ) << project;
        }
      }
      else if ( kind == QLatin1String( "hdf5-vrt-project" ) )
      {
        QVERIFY( QDir( dir ).mkpath( QStringLiteral( "outside" ) ) );
        writeText( dir + QStringLiteral( "/outside/secret.txt" ), "SECRET-PIXELS-16" );
        const QString h5 = dir + QStringLiteral( "/p.h5" );
        QVERIFY( SkrTestHdf5::writeWithExternalStorage( h5, QByteArray::fromHex( "00102030405060708090a0b0c0d0e0f0" ), dir + QStringLiteral( "/outside/secret.txt" ) ) );
        const QString project = dir + QStringLiteral( "/h5.skr" );
        writeText( project, oneLayerProject( QStringLiteral( "raster" ), QStringLiteral( "vrt://HDF5:%1:\"//leak\"" ).arg( h5 ), QStringLiteral( "gdal" ) ) );
        args << QStringLiteral( "--project" ) << project;
      }
      else if ( kind.startsWith( QLatin1String( "hdf5-path" ) ) )
      {
        // a netCDF-4 file (HDF5 inside) in a folder of its own
        QVERIFY( QDir( dir ).mkpath( QStringLiteral( "elsewhere" ) ) );
        const QString tif = dir + QStringLiteral( "/r.tif" );
        QVERIFY( writeRaster( tif ) );
        const QString nc = dir + QStringLiteral( "/elsewhere/r.nc" );
        GDALDatasetH raster = GDALOpen( tif.toUtf8().constData(), GA_ReadOnly );
        QVERIFY( raster );
        const char *nc4[] = { "FORMAT=NC4", nullptr };
        GDALDatasetH copy = GDALCreateCopy( GDALGetDriverByName( "netCDF" ), nc.toUtf8().constData(), raster, FALSE, const_cast<char **>( nc4 ), nullptr, nullptr );
        GDALClose( raster );
        QVERIFY( copy );
        GDALClose( copy );
        const QString source = QStringLiteral( "HDF5:\"%1\"://Band1" ).arg( nc );
        if ( kind == QLatin1String( "hdf5-path-project" ) )
        {
          const QString project = dir + QStringLiteral( "/h5path.skr" );
          writeText( project, oneLayerProject( QStringLiteral( "raster" ), source, QStringLiteral( "gdal" ) ) );
          args << QStringLiteral( "--project" ) << project;
        }
        else
        {
          QVERIFY( QDir( dir ).mkpath( QStringLiteral( "vrt" ) ) );
          const QString vrt = dir + QStringLiteral( "/vrt/h5.vrt" );
          writeText( vrt, QStringLiteral( "<VRTDataset rasterXSize=\"8\" rasterYSize=\"8\"><VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>"
                                          "<SourceFilename relativeToVRT=\"0\">%1</SourceFilename><SourceBand>1</SourceBand></SimpleSource>"
                                          "</VRTRasterBand></VRTDataset>" ).arg( source.toHtmlEscaped() ).toUtf8() );
          args << vrt;
        }
      }
      else if ( kind == QLatin1String( "pds-outside" ) )
      {
        QVERIFY( QDir( dir ).mkpath( QStringLiteral( "secret" ) ) && QDir( dir ).mkpath( QStringLiteral( "data" ) ) );
        writeText( dir + QStringLiteral( "/secret/secret.txt" ), QByteArray( 4096, 'S' ) );
        writeText( dir + QStringLiteral( "/data/label.lbl" ), "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 64\r\n"
                   "FILE_RECORDS = 64\r\n^IMAGE = (\"../secret/secret.txt\", 1)\r\nOBJECT = IMAGE\r\n  LINES = 64\r\n  LINE_SAMPLES = 64\r\n"
                   "  SAMPLE_TYPE = UNSIGNED_INTEGER\r\n  SAMPLE_BITS = 8\r\n  BANDS = 1\r\nEND_OBJECT = IMAGE\r\nEND\r\n" );
        args << dir + QStringLiteral( "/data/label.lbl" );
      }
      else if ( kind == QLatin1String( "gml" ) )
      {
        const QString gml = dir + QStringLiteral( "/lines.gml" );
        QString error;
        QVERIFY2( SkrTestUtils::writeVector( gml, QStringLiteral( "GML" ), QStringLiteral( "lines" ), wkbLineString, 4326, { { QStringLiteral( "n" ), OFTInteger } },
        { QStringLiteral( "LINESTRING(0 0,1 1,2 0)" ), QStringLiteral( "LINESTRING(0 1,1 2,2 3)" ) }, { { 1 }, { 2 } }, &error ), qPrintable( error ) );
        QFile::remove( dir + QStringLiteral( "/lines.gfs" ) );
        QFile::remove( dir + QStringLiteral( "/lines.xsd" ) );
        args << gml;
      }
      // "blank": nothing but the snapshot

      QProcessEnvironment environment;
      const QString temporary = ownTemporaryFolder( dir, environment );
      QVERIFY( !temporary.isEmpty() );
      const QPair<int, QString> result = runSnapshot( png, args, dir, environment );
      const QString message = QString::number( result.first ) + QStringLiteral( ": " ) + result.second;
      QVERIFY2( result.first == status, qPrintable( message ) );
      if ( !says.isEmpty() )
        QVERIFY2( result.second.contains( says ), qPrintable( message ) );
      if ( !neverSays.isEmpty() )
        QVERIFY2( !result.second.contains( neverSays ), qPrintable( message ) );
      // no line of the error stream comes from anything but the program
      for ( const QString &line : result.second.split( QLatin1Char( '\n' ), Qt::SkipEmptyParts ) )
        QVERIFY2( !line.startsWith( QLatin1String( "forged" ) ), qPrintable( message ) );
      QCOMPARE( QFile::exists( png ), status == 1 || status == 6 || status == 7 );
      // nothing was fetched from the network
      QVERIFY( !server.waitForNewConnection( 100 ) );

      const QStringList left = leftInTemporaryFolder( temporary );
      QVERIFY2( left.isEmpty(), qPrintable( left.join( QLatin1Char( ' ' ) ) ) );

      if ( kind == QLatin1String( "connection" ) )
      {
        // a connection, not a file of the working folder
        QVERIFY2( !result.second.contains( dir + QStringLiteral( "/PG:" ) ), qPrintable( message ) );
      }
      else if ( kind == QLatin1String( "gml" ) )
      {
        // read, and nothing written beside it
        QVERIFY( !QFileInfo::exists( dir + QStringLiteral( "/lines.gfs" ) ) );
      }
      else if ( kind == QLatin1String( "link" ) )
      {
        // the link was replaced by the world file, the file it pointed to left alone
        QFile target( linkTarget );
        QVERIFY( target.open( QIODevice::ReadOnly ) );
        QCOMPARE( target.readAll(), QByteArray( "keep me\n" ) );
        QVERIFY( !QFileInfo( link ).isSymLink() );
        QFile world( link );
        QVERIFY( world.open( QIODevice::ReadOnly ) );
        QCOMPARE( world.readAll().split( '\n' ).size(), 7 );
      }
    }

    //! Runs each of \a statements on the SQLite-based data set \a path (GDAL's driver \a driver), made first when \a create with \a options.
    static bool runSql( const QString &path, const char *driver, bool create, const QStringList &statements, const QStringList &options = QStringList() )
    {
      CPLStringList optionList;
      for ( const QString &o : options )
        optionList.AddString( o.toUtf8().constData() );
      GDALDatasetH ds = create ? GDALCreate( GDALGetDriverByName( driver ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, optionList.List() )
                        : GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
      if ( !ds )
        return false;
      bool ok = true;
      for ( const QString &statement : statements )
      {
        CPLErrorReset();
        if ( OGRLayerH result = GDALDatasetExecuteSQL( ds, statement.toUtf8().constData(), nullptr, nullptr ) )
          GDALDatasetReleaseResultSet( ds, result );
        ok = ok && CPLGetLastErrorType() < CE_Failure;
      }
      GDALClose( ds );
      return ok;
    }

  private slots:
    // PostGIS layers of a project not trusted: one that names no server, with the user's
    // server in libpq's environment and password file, waits for the project's trust, and so
    // does one that names its server but no user (libpq would log in with the login name);
    // trusted with --trust, the first draws with the user's credentials. One whose filter
    // sleeps past the read time limit is read within one budget and reported as a read cut
    // short. A server off this machine (a listener on this machine's own address off the
    // loopback stands for it, counting the attempts) is not reached without --allownetwork,
    // by a PostGIS layer or raster alike, and nothing connects; with it, it is. The twin
    // names its server, database and password and draws.
    //
    // What the command line names is the user's own: a PG: connection there connects as psql
    // would, with libpq's environment or password file (the same server the project could not
    // reach without the trust), and reaches a server off this machine only with --allownetwork.
    void projectDatabases_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "says" );
      QTest::newRow( "PostGIS layer naming no server, the user's in libpq's environment" ) << "no-server" << 5 << "--trust";
      QTest::newRow( "PostGIS layer naming no server, trusted with --trust" ) << "no-server-trusted" << 1 << "";
      QTest::newRow( "PostGIS layer naming its server but no user" ) << "no-user" << 5 << "login name";
      QTest::newRow( "PostGIS layer whose filter sleeps past the read time limit" ) << "sleeping" << 7 << "time limit";
      QTest::newRow( "PostGIS layer naming its server, database and password" ) << "own" << 1 << "";
      QTest::newRow( "PostGIS layer naming a server off this machine" ) << "elsewhere" << 5 << "Network access is turned off";
      QTest::newRow( "PostGIS raster naming a server off this machine" ) << "raster-elsewhere" << 5 << "Network access is turned off";
      QTest::newRow( "PostGIS layer naming a server off this machine, --allownetwork" ) << "elsewhere-allowed" << 5 << "";
      QTest::newRow( "command line, PG: naming no server, libpq's environment" ) << "command-environment" << 1 << "";
      QTest::newRow( "command line, PG: naming its server, the password file" ) << "command-passfile" << 1 << "";
      QTest::newRow( "command line, PG: naming a server off this machine" ) << "command-elsewhere" << 5 << "Network access is turned off";
      // a filter hands the server's PROJ no text (a named pipe of the server's kept it waiting),
      // and a statement the server does not stop keeps the program no longer than the budget
      QTest::newRow( "PostGIS layer whose filter names a named pipe for the server's PROJ" ) << "proj-filter" << 5 << "ST_Transform";
      QTest::newRow( "PostGIS layer of a view the server waits in past the time limit" ) << "waiting-view" << 5 << "dropped";
      QTest::newRow( "PostGIS layer whose filter transforms to an SRID" ) << "srid-filter" << 1 << "";
    }

    void projectDatabases()
    {
      QFETCH( QString, kind );
      QFETCH( int, status );
      QFETCH( QString, says );
      if ( !mPg )
      {
        mPg.reset( new SkrTestPostgres );
        QString error;
        if ( !mPg->start( &error ) )
        {
          mPg.reset();
          QFAIL( qPrintable( QStringLiteral( "The test's PostgreSQL server did not start: %1" ).arg( error ) ) );
        }
      }
      QString error;
      // a named pipe the server may open (it runs as a user of its own)
      QTemporaryDir pipeDir;
      QVERIFY( pipeDir.isValid() );
      QVERIFY( QFile::setPermissions( pipeDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther ) );
      const QString pipe = pipeDir.filePath( QStringLiteral( "grid" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( pipe ).constData(), 0666 ), 0 );
      QCOMPARE( ::chmod( QFile::encodeName( pipe ).constData(), 0666 ), 0 );
      QVERIFY2( mPg->exec( QStringLiteral( "DROP VIEW IF EXISTS waiting; DROP TABLE IF EXISTS towns; CREATE TABLE towns (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                           "INSERT INTO towns (name, geom) VALUES ('a','SRID=4326;POINT(0 0)'),('b','SRID=4326;POINT(1 2)'),('c','SRID=4326;POINT(2 1)');"
                                           "CREATE VIEW waiting AS SELECT id, name, ST_Transform(geom, '+proj=longlat +ellps=GRS80 +nadgrids=%1 +no_defs') AS geom"
                                           " FROM towns;" ).arg( pipe ), &error ),
                qPrintable( error ) );
      const QString dir = mDir.filePath( QStringLiteral( "db-" ) + kind );
      QVERIFY( QDir().mkpath( dir ) );
      const QString png = dir + QStringLiteral( "/out.png" );
      const QString settings = mDir.filePath( QStringLiteral( "config/Skerry/SKERRY.ini" ) );
      QVERIFY( QDir().mkpath( QFileInfo( settings ).absolutePath() ) );
      writeText( settings, "[PostgreSQL]\nreadTimeLimit=3\n" );
      // never the user's own password file: one of the test's
      const QString passFile = dir + QStringLiteral( "/pgpass" );
      writeText( passFile, "*:*:*:*:" + mPg->password().toUtf8() + "\n" );
      QVERIFY( QFile::setPermissions( passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner ) );
      QProcessEnvironment env;
      env.insert( QStringLiteral( "PGHOST" ), mPg->host() );
      env.insert( QStringLiteral( "PGPORT" ), QString::number( mPg->port() ) );
      env.insert( QStringLiteral( "PGUSER" ), mPg->user() );
      env.insert( QStringLiteral( "PGPASSWORD" ), mPg->password() );
      env.insert( QStringLiteral( "PGPASSFILE" ), passFile );
      if ( kind == QLatin1String( "command-passfile" ) )
      {
        // the password file alone
        env = QProcessEnvironment();
        env.insert( QStringLiteral( "PGPASSFILE" ), passFile );
        env.insert( QStringLiteral( "PGPASSWORD" ), QString() );
      }
      // a server off this machine: this machine's own address off the loopback
      const QHostAddress elsewhere = SkrTestListener::otherAddress();
      QVERIFY2( !elsewhere.isNull(), "this machine has no address off the loopback to stand for a server elsewhere" );
      SkrTestListener listener( elsewhere );
      QVERIFY2( listener.isListening(), qPrintable( elsewhere.toString() ) );
      const QString elsewhereConnection = QStringLiteral( "host=%1 port=%2 dbname='gis' user='alice'" ).arg( elsewhere.toString() ).arg( listener.port() );

      QString connection = QStringLiteral( "host=%1 port=%2 dbname='%3' user='%4' password='%5'" )
                           .arg( mPg->host() ).arg( mPg->port() ).arg( mPg->database(), mPg->user(), mPg->password() );
      QString filter;
      QStringList args;
      if ( kind.startsWith( QLatin1String( "no-server" ) ) )
        connection = QStringLiteral( "dbname='%1'" ).arg( mPg->database() );
      else if ( kind == QLatin1String( "no-user" ) )
        connection = QStringLiteral( "host=%1 port=%2 dbname='%3'" ).arg( mPg->host() ).arg( mPg->port() ).arg( mPg->database() );
      else if ( kind == QLatin1String( "sleeping" ) )
        filter = QStringLiteral( "pg_sleep(2) IS NOT NULL" );
      else if ( kind == QLatin1String( "proj-filter" ) )
        filter = QStringLiteral( "\"id\" > 0 AND ST_SRID(ST_Transform(\"geom\", '+proj=longlat +ellps=GRS80 +nadgrids=%1 +no_defs')) > 0" ).arg( pipe );
      else if ( kind == QLatin1String( "srid-filter" ) )
        filter = QStringLiteral( "ST_X(ST_Transform(geom, 3857)) > 100000" );
      else if ( kind.startsWith( QLatin1String( "elsewhere" ) ) )
        connection = elsewhereConnection;
      const QString table = kind == QLatin1String( "waiting-view" ) ? QStringLiteral( "waiting" ) : QStringLiteral( "towns" );
      const QString project = dir + QStringLiteral( "/db.skr" );
      if ( kind == QLatin1String( "raster-elsewhere" ) )
        writeText( project, oneLayerProject( QStringLiteral( "raster" ), QStringLiteral( "PG:%1 table=towns_rt column=rast mode=2" ).arg( elsewhereConnection ),
                                             QStringLiteral( "gdal" ) ) );
      else
        writeText( project, oneLayerProject( QStringLiteral( "vector" ), connection + QStringLiteral( " key='id' table=\"public\".\"%1\" (geom) sql=" ).arg( table ) + filter,
                                             QStringLiteral( "postgres" ) ) );
      if ( kind == QLatin1String( "command-environment" ) )
        args << QStringLiteral( "PG:dbname=%1 tables=towns" ).arg( mPg->database() );
      else if ( kind == QLatin1String( "command-passfile" ) )
        args << QStringLiteral( "PG:dbname=%1 host=%2 port=%3 user=%4 tables=towns" ).arg( mPg->database(), mPg->host() ).arg( mPg->port() ).arg( mPg->user() );
      else if ( kind == QLatin1String( "command-elsewhere" ) )
        args << QStringLiteral( "PG:%1 tables=towns" ).arg( elsewhereConnection );
      else
        args << QStringLiteral( "--project" ) << project;
      if ( kind == QLatin1String( "no-server-trusted" ) )
        args.prepend( QStringLiteral( "--trust" ) );
      if ( kind == QLatin1String( "elsewhere-allowed" ) )
        args.prepend( QStringLiteral( "--allownetwork" ) );

      QElapsedTimer timer;
      timer.start();
      const QPair<int, QString> result = runSnapshot( png, args, dir, env, 60000 );
      const qint64 elapsed = timer.elapsed();
      // an attempt made would be accepted by now
      QTest::qWait( 100 );
      const int attempts = listener.count();
      QFile::remove( settings );
      // a server still waiting on the pipe gets its end (until no reader waits on it)
      for ( int i = 0, idle = 0; i < 40 && idle < 3; ++i )
      {
        const int fd = ::open( QFile::encodeName( pipe ).constData(), O_WRONLY | O_NONBLOCK );
        idle = fd < 0 && errno == ENXIO ? idle + 1 : 0;
        if ( fd >= 0 )
          ::close( fd );
        QThread::msleep( 50 );
      }
      const QString message = QStringLiteral( "%1 (%2 connections elsewhere): %3" ).arg( result.first ).arg( attempts ).arg( result.second );
      QVERIFY2( result.first == status, qPrintable( message ) );
      if ( !says.isEmpty() )
        QVERIFY2( result.second.contains( says ), qPrintable( message ) );
      QVERIFY2( !result.second.contains( mPg->password() ), qPrintable( message ) );
      // the network's switch: nothing connects elsewhere without it
      QVERIFY2( ( attempts > 0 ) == ( kind == QLatin1String( "elsewhere-allowed" ) ), qPrintable( message ) );
      // The reads of the sleeping layer share one budget of 3 s: its status and message show it
      // (a time limit per statement would never cut a sleep of 2 s), and the layer whose server
      // does not answer says the connection was dropped. The clock only bounds the run, with room
      // for a loaded machine under the sanitizers (several times the budget and its 3 s of
      // grace); a run that waited without end meets the 60 s of runSnapshot().
      QVERIFY2( elapsed < 45000, qPrintable( QString::number( elapsed ) ) );
      QCOMPARE( QFile::exists( png ), status == 1 || status == 6 || status == 7 );
      if ( status == 1 )
      {
        const QImage image( png );
        QVERIFY( !image.isNull() );
        QVERIFY( pixelsDrawn( image ) > 0 );
      }
    }

    // SQLite databases named on the command line or by a project: what the file declares that
    // reads outside it is refused, saying which table, and the run exits as one that could not
    // read what it was given; a read cut short by its time limit is reported as such. The
    // legitimate database (a table with its spatial index and an ordinary view) draws.
    void sqliteDatabases_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "says" );

      QTest::newRow( "SQLite file declaring a table read from a shapefile elsewhere" ) << "virtual-shape" << 5 << "leak";
      QTest::newRow( "SpatiaLite file with a spatial index and a view" ) << "spatialite" << 1 << "";
      QTest::newRow( "GeoPackage whose view runs without end" ) << "endless-view" << 7 << "time limit";
      // a text of 900 MB for each of twelve rows, on the command line: each value stops at the
      // bound, and the draw at its (short) time budget, which the run reports
      QTest::newRow( "GeoPackage whose view makes a text of 900 MB for each row" ) << "huge-values" << 7 << "cut short";
      QTest::newRow( "GeoPackage with an ordinary spatial view" ) << "plain-view" << 1 << "";
    }

    void sqliteDatabases()
    {
      QFETCH( QString, kind );
      QFETCH( int, status );
      QFETCH( QString, says );
      const QString dir = mDir.filePath( kind );
      const QString elsewhere = mDir.filePath( kind + QStringLiteral( "-elsewhere" ) );
      QVERIFY( QDir().mkpath( dir ) && QDir().mkpath( elsewhere ) );
      const QString png = dir + QStringLiteral( "/out.png" );
      QStringList args;
      // the time limit of a read, in the settings the runs share
      const QString settings = mDir.filePath( QStringLiteral( "config/Skerry/SKERRY.ini" ) );
      QVERIFY( QDir().mkpath( QFileInfo( settings ).absolutePath() ) );
      QFile::remove( settings );

      if ( kind == QLatin1String( "virtual-shape" ) )
      {
        QVERIFY( writeShapes( elsewhere + QStringLiteral( "/priv.shp" ), wkbPoint ) );
        const QString db = dir + QStringLiteral( "/leak.sqlite" );
        QVERIFY( runSql( db, "SQLite", true, { QStringLiteral( "PRAGMA writable_schema=ON" ),
                                               QStringLiteral( "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('table', 'leak', 'leak', 0, "
                                                   "'CREATE VIRTUAL TABLE leak USING VirtualShape(''%1/priv'', ''UTF-8'', 4326)')" ).arg( elsewhere ),
                                               QStringLiteral( "PRAGMA writable_schema=OFF" ) }, { QStringLiteral( "SPATIALITE=YES" ) } ) );
        args << db;
      }
      else if ( kind == QLatin1String( "spatialite" ) )
      {
        const QString db = dir + QStringLiteral( "/towns.sqlite" );
        QVERIFY( runSql( db, "SQLite", true, {}, { QStringLiteral( "SPATIALITE=YES" ) } ) );
        QVERIFY( runSql( db, "SQLite", false, { QStringLiteral( "CREATE TABLE t(pkuid INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)" ),
                                                QStringLiteral( "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')" ),
                                                QStringLiteral( "SELECT CreateSpatialIndex('t', 'geom')" ),
                                                QStringLiteral( "INSERT INTO t(name, geom) VALUES ('a', MakePoint(0, 0, 4326)), ('b', MakePoint(1, 2, 4326))" ),
                                                QStringLiteral( "CREATE VIEW v AS SELECT pkuid, geom, upper(name) AS name FROM t" ),
                                                QStringLiteral( "INSERT INTO views_geometry_columns (view_name, view_geometry, view_rowid, f_table_name, f_geometry_column, read_only) "
                                                    "VALUES ('v', 'geom', 'pkuid', 't', 'geom', 1)" ) } ) );
        args << db;
      }
      else if ( kind == QLatin1String( "endless-view" ) )
      {
        QString error;
        const QString gpkg = dir + QStringLiteral( "/endless.gpkg" );
        QVERIFY2( SkrTestUtils::writeVector( gpkg, QStringLiteral( "GPKG" ), QStringLiteral( "t" ), wkbPoint, 4326, { { QStringLiteral( "pop" ), OFTInteger } },
        { QStringLiteral( "POINT(0 0)" ), QStringLiteral( "POINT(1 2)" ) }, { { 5 }, { 20 } }, &error ), qPrintable( error ) );
        QVERIFY( runSql( gpkg, "GPKG", false, { QStringLiteral( "CREATE VIEW endless AS SELECT fid, geom, pop FROM t WHERE pop < "
                                                    "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c)" ),
                                                QStringLiteral( "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id, min_x, min_y, max_x, max_y) "
                                                    "VALUES ('endless', 'features', 'endless', 4326, 0, 0, 1, 2)" ),
                                                QStringLiteral( "INSERT INTO gpkg_geometry_columns VALUES ('endless', 'geom', 'POINT', 4326, 0, 0)" ) } ) );
        const QString project = dir + QStringLiteral( "/endless.skr" );
        writeText( project, oneLayerProject( QStringLiteral( "vector" ), QStringLiteral( "./endless.gpkg|layername=endless" ), QStringLiteral( "ogr" ) ) );
        writeText( settings, "[SpatiaLite]\nreadTimeLimit=2\n" );
        args << QStringLiteral( "--project" ) << project;
      }

      else if ( kind == QLatin1String( "huge-values" ) || kind == QLatin1String( "plain-view" ) )
      {
        QString error;
        const QString gpkg = dir + QStringLiteral( "/view.gpkg" );
        QStringList points;
        QList<QVariantList> values;
        for ( int i = 0; i < 12; ++i )
        {
          points << QStringLiteral( "POINT(%1 %2)" ).arg( i % 4 ).arg( i / 4 );
          values << QVariantList { i };
        }
        QVERIFY2( SkrTestUtils::writeVector( gpkg, QStringLiteral( "GPKG" ), QStringLiteral( "t" ), wkbPoint, 4326, { { QStringLiteral( "n" ), OFTInteger } },
                                             points, values, &error ), qPrintable( error ) );
        const QString column = kind == QLatin1String( "huge-values" ) ? QStringLiteral( "printf('%.*c', 900000000, 'x')" ) : QStringLiteral( "upper('x' || n)" );
        QVERIFY( runSql( gpkg, "GPKG", false, { QStringLiteral( "CREATE VIEW v AS SELECT fid, geom, %1 AS text FROM t" ).arg( column ),
                                                QStringLiteral( "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id, min_x, min_y, max_x, max_y) "
                                                    "VALUES ('v', 'features', 'v', 4326, 0, 0, 3, 2)" ),
                                                QStringLiteral( "INSERT INTO gpkg_geometry_columns VALUES ('v', 'geom', 'POINT', 4326, 0, 0)" ) } ) );
        writeText( settings, "[skerry]\ndrawTimeLimit=2\n" );
        args << gpkg + QStringLiteral( "|layername=v" );
      }

      QElapsedTimer timer;
      timer.start();
      const QPair<int, QString> result = runSnapshot( png, args, dir );
      const qint64 took = timer.elapsed();
      QFile::remove( settings );
      const QString message = QString::number( result.first ) + QStringLiteral( ": " ) + result.second;
      // within the budgets, with room for a loaded machine: the layer of texts of 900 MB opens
      // within the read budget (60 s by default; each of its rows stops at SQLite's bound of
      // 64 MiB, some seconds a row), then draws for its 2 s; a read without bounds would not end
      // before runSnapshot()'s 120 s
      QVERIFY2( took < 100000, qPrintable( QStringLiteral( "took %1 ms; %2" ).arg( took ).arg( message ) ) );
      QVERIFY2( result.first == status, qPrintable( message ) );
      if ( !says.isEmpty() )
        QVERIFY2( result.second.contains( says ), qPrintable( message ) );
      QCOMPARE( QFile::exists( png ), status == 1 || status == 6 || status == 7 );
      if ( status == 1 )
      {
        // drawn
        const QImage image( png );
        QVERIFY( !image.isNull() );
        QVERIFY( pixelsDrawn( image ) > 0 );
      }
    }

    // What a draw evaluates is bounded: a label whose regular expression backtracks without
    // end on each of 1,000 names took 79 seconds a draw, and now fails its match at once and
    // says so; labels that compute for long on every feature run into the draw's budget (a
    // short one here), and the run says the draw was cut short. Ordinary labels with regular
    // expressions draw.
    void drawBudgets_data()
    {
      QTest::addColumn<QString>( "label" );  // the label expression
      QTest::addColumn<int>( "letters" );    // the names: so many "a" and a "!"
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "says" );
      QTest::addColumn<QString>( "budget" ); // "setting": 2 s by the setting; "option": by --drawtimelimit 2; "": none set
      QTest::newRow( "labels whose regular expression backtracks without end" ) << "regexp_replace(\"name\", '^(a|aa)+$', 'x')" << 60 << 1 << "steps" << "";
      QStringList terms;
      for ( int i = 0; i < 400; ++i )
        terms << QStringLiteral( "regexp_replace(\"name\", '^(a|aa)+$', '')" );
      // the message says where the setting is, or that the command line gave the budget
      QTest::newRow( "labels of hundreds of bounded matches, past a short draw budget" ) << terms.join( QStringLiteral( " || " ) ) << 18 << 7
          << "/skerry/drawTimeLimit in " + mDir.filePath( QStringLiteral( "config/Skerry/SKERRY.ini" ) ) << "setting";
      QTest::newRow( "labels of hundreds of bounded matches, past a short budget of the command line" ) << terms.join( QStringLiteral( " || " ) ) << 18 << 7
          << "(--drawtimelimit 2;" << "option";
      // a pattern asserting where its search starts (\G) on texts of 262,144 characters: searched
      // whole in one call, each label takes half a minute, and the draw is cut all the same
      const QString longName = QStringLiteral( "replace(replace(replace(\"name\", 'a', '%1'), 'a', '%1'), 'a', '%1')" ).arg( QString( 16, QLatin1Char( 'a' ) ) );
      QTest::newRow( "labels whose regular expression asserts where its search starts, past a short budget of the command line" )
          << QStringLiteral( "CASE WHEN %1 ~ '(*NO_START_OPT)(?:\\Gz|(?:a|aa){1,15}c)' THEN 'x' END" ).arg( longName ) << 64 << 7 << "(--drawtimelimit 2;" << "option";
      QTest::newRow( "ordinary labels asserting where their search starts" ) << "regexp_replace(\"name\", '\\Ga', 'b') || CASE WHEN \"name\" ~ '\\Gb|a!$' THEN '.' END" << 60 << 1 << "" << "";
      QTest::newRow( "ordinary labels with regular expressions" ) << "regexp_replace(\"name\", '^(a+)!$', 'b') || CASE WHEN \"name\" ~ 'a!$' THEN '.' END" << 60 << 1 << "" << "";
    }

    void drawBudgets()
    {
      QFETCH( QString, label );
      QFETCH( int, letters );
      QFETCH( int, status );
      QFETCH( QString, says );
      const QString dir = mDir.filePath( QStringLiteral( "budgets-%1" ).arg( QTest::currentDataTag() ).replace( QRegularExpression( QStringLiteral( "[^A-Za-z0-9]+" ) ), QStringLiteral( "-" ) ) );
      QVERIFY( QDir().mkpath( dir ) );
      const QString settings = mDir.filePath( QStringLiteral( "config/Skerry/SKERRY.ini" ) );
      QVERIFY( QDir().mkpath( QFileInfo( settings ).absolutePath() ) );
      QFile::remove( settings );

      // a thousand points, each named so
      QStringList points;
      QList<QVariantList> values;
      for ( int i = 0; i < 1000; ++i )
      {
        points << QStringLiteral( "POINT(%1 %2)" ).arg( ( i % 40 ) / 10.0 ).arg( ( i / 40 ) / 10.0 );
        values << QVariantList { QString( letters, QLatin1Char( 'a' ) ) + QLatin1Char( '!' ) };
      }
      QString error;
      const QString shp = dir + QStringLiteral( "/names.shp" );
      QVERIFY2( SkrTestUtils::writeVector( shp, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "names" ), wkbPoint, 4326,
                                           { { QStringLiteral( "name" ), OFTString } }, points, values, &error ), qPrintable( error ) );
      SkrVectorLayer *layer = new SkrVectorLayer( shp, QStringLiteral( "names" ), QStringLiteral( "ogr" ) );
      QVERIFY( layer->isValid() );
      SkrPalLayerSettings labels;
      labels.labelingEnabled = true;
      labels.fieldName = label;
      labels.fieldIsExpression = true;
      labels.writeToLayer( layer );
      const QString project = dir + QStringLiteral( "/labels.skr" );
      QVERIFY( saveProjectOf( layer, project ) );
      QFETCH( QString, budget );
      QStringList args { QStringLiteral( "--project" ), project };
      if ( budget == QLatin1String( "setting" ) )
        writeText( settings, "[skerry]\ndrawTimeLimit=2\n" );
      else if ( budget == QLatin1String( "option" ) )
        args << QStringLiteral( "--drawtimelimit" ) << QStringLiteral( "2" );

      QElapsedTimer timer;
      timer.start();
      const QPair<int, QString> result = runSnapshot( dir + QStringLiteral( "/out.png" ), args, dir );
      const qint64 took = timer.elapsed();
      QFile::remove( settings );
      const QString message = QString::number( result.first ) + QStringLiteral( ": " ) + result.second;
      QVERIFY2( result.first == status, qPrintable( message ) );
      if ( !says.isEmpty() )
        QVERIFY2( result.second.contains( says ), qPrintable( message ) );
      else
        QVERIFY2( !result.second.contains( QLatin1String( "Labels of layer" ) ), qPrintable( message ) );
      if ( status == 7 )
        QVERIFY2( result.second.contains( QLatin1String( "The draw was cut short" ) ), qPrintable( message ) );
      // well within what the draw took before (79 s), with room for a slow machine
      QVERIFY2( took < 40000, qPrintable( QStringLiteral( "took %1 ms; %2" ).arg( took ).arg( message ) ) );
      const QImage image( dir + QStringLiteral( "/out.png" ) );
      QVERIFY( !image.isNull() );
      QVERIFY( pixelsDrawn( image ) > 0 );
    }

    //! The pixels of \a image that are blue, and (in \a red) those that are red.
    static int bluePixels( const QImage &image, int *red = nullptr )
    {
      int blue = 0;
      if ( red )
        *red = 0;
      for ( int y = 0; y < image.height(); ++y )
      {
        for ( int x = 0; x < image.width(); ++x )
        {
          const QColor c = image.pixelColor( x, y );
          if ( c.blue() > 180 && c.red() < 80 && c.green() < 80 )
            ++blue;
          else if ( red && c.red() > 180 && c.blue() < 80 && c.green() < 80 )
            ++*red;
        }
      }
      return blue;
    }

    //! An SVG drawing of a \a fill square with the picture \a href over all of it.
    static QByteArray squareSvg( const QByteArray &fill, const QString &href = QString() )
    {
      return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
             "<rect width=\"10\" height=\"10\" fill=\"" + fill + "\"/>"
             + ( href.isEmpty() ? QByteArray() : "<image width=\"10\" height=\"10\" xlink:href=\"" + href.toHtmlEscaped().toUtf8() + "\"/>" )
             + "</svg>";
    }

  private slots:
    // Pictures a project names come from its folder (and below it), the SVG folders or what
    // the user picked; so do the pictures its SVG drawings reference. A marker from elsewhere
    // draws as a missing file, a drawing without its picture from elsewhere, and the error
    // stream says why; those beside the project draw (relative names start at the project's
    // folder, whatever the working folder).
    void projectPictures_data()
    {
      QTest::addColumn<QString>( "kind" );  // marker or annotation
      QTest::addColumn<QString>( "name" );  // %P the project's folder, %E elsewhere
      QTest::addColumn<bool>( "blue" );     // the blue picture shows on the map
      QTest::addColumn<bool>( "refused" );  // the error stream says the picture lies outside
      QTest::addColumn<bool>( "waits" );    // the picture waits for the project's trust: status 6, "--trust" named
      QTest::addColumn<bool>( "trusted" );  // the run trusts the project ("--trust")

      QTest::newRow( "SVG marker beside the project, relative" ) << "marker" << "./blue.svg" << true << false << false << false;
      QTest::newRow( "SVG marker beside the project, by its path" ) << "marker" << "%P/blue.svg" << true << false << false << false;
      QTest::newRow( "SVG marker whose picture is beside it" ) << "marker" << "./refs-inside.svg" << true << false << false << false;
      QTest::newRow( "SVG marker whose picture is inline" ) << "marker" << "./refs-data.svg" << true << false << false << false;
      // a picture of 40000 pixels square in a few hundred bytes: left out by its header, not decoded
      QTest::newRow( "SVG marker whose inline picture is 40000 pixels square" ) << "marker" << "./refs-huge.svg" << false << false << false << false;
      QTest::newRow( "SVG marker elsewhere" ) << "marker" << "%E/blue.svg" << false << true << true << false;
      QTest::newRow( "SVG marker elsewhere, project trusted" ) << "marker" << "%E/blue.svg" << true << false << false << true;
      QTest::newRow( "SVG marker climbing out with ../" ) << "marker" << "../elsewhere/blue.svg" << false << true << true << false;
      QTest::newRow( "SVG marker whose picture is elsewhere" ) << "marker" << "%P/refs-outside.svg" << false << true << true << false;
      QTest::newRow( "SVG marker whose picture is elsewhere, project trusted" ) << "marker" << "%P/refs-outside.svg" << false << true << false << true;
      QTest::newRow( "text annotation image beside the project" ) << "annotation" << "%P/blue.png" << false << false << false << false;
      QTest::newRow( "text annotation image elsewhere" ) << "annotation" << "%E/blue.png" << false << true << true << false;
    }

    void projectPictures()
    {
      QFETCH( QString, kind );
      QFETCH( QString, name );
      QFETCH( bool, blue );
      QFETCH( bool, refused );
      QFETCH( bool, waits );
      QFETCH( bool, trusted );

      const QString dir = mDir.filePath( QStringLiteral( "pictures-%1" ).arg( QTest::currentDataTag() ).replace( QRegularExpression( QStringLiteral( "[^A-Za-z0-9]+" ) ), QStringLiteral( "-" ) ) );
      const QString p = dir + QStringLiteral( "/project" );
      const QString e = dir + QStringLiteral( "/elsewhere" );
      QVERIFY( QDir().mkpath( p ) && QDir().mkpath( e ) );
      QImage picture( 4, 4, QImage::Format_RGB32 );
      picture.fill( Qt::blue );
      for ( const QString &folder : { p, e } )
      {
        QVERIFY( picture.save( folder + QStringLiteral( "/blue.png" ) ) );
        writeText( folder + QStringLiteral( "/blue.svg" ), squareSvg( "blue" ) );
      }
      writeText( p + QStringLiteral( "/refs-inside.svg" ), squareSvg( "red", QStringLiteral( "blue.png" ) ) );
      writeText( p + QStringLiteral( "/refs-outside.svg" ), squareSvg( "red", e + QStringLiteral( "/blue.png" ) ) );
      QByteArray png;
      {
        QFile file( p + QStringLiteral( "/blue.png" ) );
        QVERIFY( file.open( QIODevice::ReadOnly ) );
        png = file.readAll();
      }
      writeText( p + QStringLiteral( "/refs-data.svg" ), squareSvg( "red", QStringLiteral( "data:image/png;base64," ) + QString::fromLatin1( png.toBase64() ) ) );
      writeText( p + QStringLiteral( "/refs-huge.svg" ), squareSvg( "red", QStringLiteral( "data:image/png;base64," )
                 + QString::fromLatin1( SkrTestUtils::pngOfSize( 40000, 40000 ).toBase64() ) ) );
      name.replace( QLatin1String( "%P" ), p ).replace( QLatin1String( "%E" ), e );

      const QString points = p + QStringLiteral( "/points.shp" );
      QVERIFY( writeShapes( points, wkbPoint ) );
      SkrVectorLayer *layer = new SkrVectorLayer( points, QStringLiteral( "points" ), QStringLiteral( "ogr" ) );
      QVERIFY( layer->isValid() );
      layer->setRendererV2( new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( QStringLiteral( "PLACEHOLDER.svg" ), 12 ) ) ) );
      const QString project = p + QStringLiteral( "/pictures.skr" );
      QVERIFY( saveProjectOf( layer, project ) );
      QFile file( project );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      QByteArray xml = file.readAll();
      file.close();
      QVERIFY( xml.contains( "PLACEHOLDER.svg" ) );
      if ( kind == QLatin1String( "marker" ) )
      {
        xml.replace( "PLACEHOLDER.svg", name.toHtmlEscaped().toUtf8() );
      }
      else
      {
        xml.replace( "PLACEHOLDER.svg", "./blue.svg" );
        xml.replace( "</skerry>", annotationItem( QStringLiteral( "TextAnnotationItem" ), QStringLiteral( "document" ),
                     QStringLiteral( "<p><img src=\"%1\" width=\"40\" height=\"40\"></p>" ).arg( name ) ) + "</skerry>" );
      }
      writeText( project, xml );

      // run from the folder above the project's: relative names do not start at the working folder
      const QString out = dir + QStringLiteral( "/out.png" );
      QElapsedTimer timer;
      timer.start();
      QStringList args { QStringLiteral( "--project" ), project };
      if ( trusted )
        args.prepend( QStringLiteral( "--trust" ) );
      const QPair<int, QString> result = runSnapshot( out, args, dir );
      const QString message = QString::number( result.first ) + QStringLiteral( ": " ) + result.second;
      if ( name.endsWith( QLatin1String( "refs-huge.svg" ) ) )
      {
        // said, and without decoding it (which alone would take minutes): the run's clock with
        // room for a loaded machine under the sanitizers
        QVERIFY2( result.second.contains( QLatin1String( "40000 x 40000 pixels" ) ), qPrintable( message ) );
        QVERIFY2( timer.elapsed() < 60000, qPrintable( QString::number( timer.elapsed() ) ) );
      }
      // what waits for the trust is no complete picture of the project, and says how to give it
      QVERIFY2( result.first == ( waits ? 6 : 1 ), qPrintable( message ) );
      QVERIFY2( result.second.contains( QLatin1String( "(--trust trusts it)" ) ) == waits, qPrintable( message ) );
      QVERIFY2( result.second.contains( QLatin1String( "lies outside" ) ) == refused, qPrintable( message ) );
      const QImage drawn( out );
      QVERIFY( !drawn.isNull() );
      int red = 0;
      const int shown = bluePixels( drawn, &red );
      QVERIFY2( ( shown > 100 ) == ( blue || kind == QLatin1String( "annotation" ) ), qPrintable( QStringLiteral( "%1 blue pixels; %2" ).arg( shown ).arg( message ) ) );
      // a drawing whose picture was left out still draws the rest
      if ( name.endsWith( QLatin1String( "refs-outside.svg" ) ) || name.endsWith( QLatin1String( "refs-huge.svg" ) ) )
        QVERIFY2( red > 100, qPrintable( QStringLiteral( "%1 red pixels" ).arg( red ) ) );
    }

    // Libraries that open what a source names by themselves keep to the same rules as GDAL's
    // file system: a driver's open syntax inside a virtual file names a file elsewhere, a
    // service description with the network allowed names tiles by "file://", a drawing's
    // blocks insert one another forty deep. Each is refused or cut short with a message that
    // says why; its twin (the same beside the source, over http, three deep) draws.
    void librariesKeepToTheRules_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "says" );
      QTest::newRow( "OGR virtual file naming GPKG: elsewhere" ) << "vrt-gpkg-elsewhere" << 5 << "outside the place";
      QTest::newRow( "OGR virtual file naming GPKG: beside it" ) << "vrt-gpkg-beside" << 1 << "";
      QTest::newRow( "TMS of file:// tiles, network allowed" ) << "tms-file" << 5 << "http and https";
      QTest::newRow( "WMS of the map server over http, network allowed" ) << "wms-http" << 1 << "";
      QTest::newRow( "DXF blocks inserting the next twice, 40 deep" ) << "dxf-40" << 7 << "stopped";
      QTest::newRow( "DXF blocks inserting the next twice, 3 deep" ) << "dxf-3" << 1 << "";
      // PROJ opens the grids a CRS names by itself: never a pipe or standard input, only in its
      // own folders (a GeoJSON "crs", a shapefile's .prj, on the command line or in a project)
      QTest::newRow( "GeoJSON CRS whose grid is standard input" ) << "proj-stdin" << 1 << "PROJ does not read";
      QTest::newRow( "GeoJSON CRS whose grid is a named pipe" ) << "proj-fifo" << 1 << "PROJ does not read";
      QTest::newRow( "shapefile whose .prj names a named pipe as its grid" ) << "proj-prj-fifo" << 1 << "PROJ does not read";
      QTest::newRow( "project: shapefile whose .prj names a named pipe as its grid" ) << "proj-prj-fifo-project" << 1 << "PROJ does not read";
      QTest::newRow( "GeoJSON CRS whose grid lies outside PROJ's folders" ) << "proj-outside" << 1 << "PROJ does not read";
      QTest::newRow( "GeoJSON CRS whose grid is named by its bare name" ) << "proj-bare" << 1 << "";
      QTest::newRow( "shapefile with an ordinary .prj" ) << "proj-prj" << 1 << "";
      // with PROJ's networking on (PROJ_NETWORK=ON), PROJ fetches a grid named by an address
      // from nowhere, and one by its bare name from its endpoint only when the network is allowed
      QTest::newRow( "PROJ's network on: GeoJSON CRS whose grid is an address" ) << "proj-net-geojson" << 1 << "PROJ does not fetch";
      QTest::newRow( "PROJ's network on: GeoJSON CRS whose grid is an address, network allowed" ) << "proj-net-geojson-allowed" << 1 << "PROJ does not fetch";
      QTest::newRow( "PROJ's network on: project's CRS whose grid is an address, network allowed" ) << "proj-net-project-allowed" << 1 << "PROJ does not fetch";
      QTest::newRow( "PROJ's network on: project's CRS whose grid is an address on PROJ's endpoint, network allowed" ) << "proj-net-project-endpoint-allowed" << 1 << "PROJ does not fetch";
      QTest::newRow( "PROJ's network on: grid missing here, from PROJ's endpoint" ) << "proj-net-endpoint" << 1 << "--allownetwork";
      QTest::newRow( "PROJ's network on: grid missing here, from PROJ's endpoint, network allowed" ) << "proj-net-endpoint-allowed" << 1 << "";
      QTest::newRow( "PROJ's network on: GeoJSON CRS whose grid is named by its bare name" ) << "proj-net-bare" << 1 << "";
    }

    void librariesKeepToTheRules()
    {
      QFETCH( QString, kind );
      QFETCH( int, status );
      QFETCH( QString, says );
      const QString dir = mDir.filePath( kind );
      QVERIFY( QDir().mkpath( dir + QStringLiteral( "/elsewhere/tiles/0/0" ) ) && QDir().mkpath( dir + QStringLiteral( "/data" ) ) );
      const QString png = dir + QStringLiteral( "/out.png" );
      // a copy of a grid of PROJ's data outside its folders
      const QString outsideGrid = dir + QStringLiteral( "/elsewhere/ntf.gsb" );
      {
        const PJ_INFO info = proj_info();
        QString source;
        for ( const QString &folder : QString::fromUtf8( info.searchpath ).split( QLatin1Char( ':' ) ) )
        {
          if ( source.isEmpty() && QFileInfo::exists( folder + QStringLiteral( "/ntf_r93.gsb" ) ) )
            source = folder + QStringLiteral( "/ntf_r93.gsb" );
        }
        QVERIFY2( QFile::copy( source, outsideGrid ), qPrintable( source ) );
      }
      QStringList args;
      SkrTestMapServer server;
      // where PROJ's network would connect to: a grid's address, and PROJ's endpoint
      QProcessEnvironment env;
      SkrTestListener gridHost( QHostAddress::LocalHost );
      SkrTestListener endpoint( QHostAddress::LocalHost );
      QVERIFY( gridHost.isListening() && endpoint.isListening() );
      if ( kind.startsWith( QLatin1String( "proj-net" ) ) )
      {
        env.insert( QStringLiteral( "PROJ_NETWORK" ), QStringLiteral( "ON" ) );
        env.insert( QStringLiteral( "PROJ_NETWORK_ENDPOINT" ), QStringLiteral( "http://127.0.0.1:%1" ).arg( endpoint.port() ) );
        if ( kind.endsWith( QLatin1String( "allowed" ) ) )
          args << QStringLiteral( "--allownetwork" );
      }
      if ( kind.startsWith( QLatin1String( "vrt-gpkg" ) ) )
      {
        const QString gpkg = dir + ( kind.endsWith( QLatin1String( "elsewhere" ) ) ? QStringLiteral( "/elsewhere/priv.gpkg" ) : QStringLiteral( "/data/own.gpkg" ) );
        QString error;
        QVERIFY2( SkrTestUtils::writeVector( gpkg, QStringLiteral( "GPKG" ), QStringLiteral( "sec" ), wkbPoint, 4326, { { QStringLiteral( "label" ), OFTString } },
        { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ) }, { { QStringLiteral( "SECRET1" ) }, { QStringLiteral( "SECRET2" ) } }, &error ), qPrintable( error ) );
        writeText( dir + QStringLiteral( "/data/v.vrt" ), QStringLiteral( "<OGRVRTDataSource><OGRVRTLayer name=\"v\"><SrcDataSource>GPKG:%1:sec</SrcDataSource>"
                   "<SrcLayer>sec</SrcLayer></OGRVRTLayer></OGRVRTDataSource>" ).arg( gpkg ).toUtf8() );
        args << dir + QStringLiteral( "/data/v.vrt" );
      }
      else if ( kind == QLatin1String( "tms-file" ) || kind == QLatin1String( "wms-http" ) )
      {
        QImage tile( 256, 256, QImage::Format_RGB32 );
        tile.fill( Qt::red );
        QVERIFY( tile.save( dir + QStringLiteral( "/elsewhere/tiles/0/0/0.png" ) ) );
        QString service;
        if ( kind == QLatin1String( "tms-file" ) )
        {
          service = QStringLiteral( "<Service name=\"TMS\"><ServerUrl>file://%1/elsewhere/tiles/${z}/${x}/${y}.png</ServerUrl></Service>" ).arg( dir );
        }
        else
        {
          QString error;
          QVERIFY2( server.start( QStringLiteral( "mapserver/skerrytest.map" ), &error ), qPrintable( QStringLiteral( "The test's map server did not start: " ) + error ) );
          service = QStringLiteral( "<Service name=\"WMS\"><Version>1.1.1</Version><ServerUrl>%1</ServerUrl><SRS>EPSG:4326</SRS>"
                                    "<ImageFormat>image/png</ImageFormat><Layers>countries</Layers></Service>" ).arg( server.url().toHtmlEscaped() );
        }
        writeText( dir + QStringLiteral( "/data/service.xml" ), QStringLiteral( "<GDAL_WMS>%1<DataWindow><UpperLeftX>-180</UpperLeftX><UpperLeftY>90</UpperLeftY>"
                   "<LowerRightX>180</LowerRightX><LowerRightY>-90</LowerRightY><SizeX>256</SizeX><SizeY>256</SizeY><TileLevel>0</TileLevel>"
                   "<TileCountX>1</TileCountX><TileCountY>1</TileCountY><YOrigin>top</YOrigin></DataWindow><BandsCount>3</BandsCount></GDAL_WMS>" )
                   .arg( service ).toUtf8() );
        args << QStringLiteral( "--allownetwork" ) << dir + QStringLiteral( "/data/service.xml" );
      }
      else if ( kind.startsWith( QLatin1String( "proj" ) ) )
      {
        // points near Paris in NTF, whose grid PROJ's data holds, beside lines in WGS 84 that set the map's CRS
        QVERIFY( writeLines( dir + QStringLiteral( "/data/lines.shp" ) ) );
        const QString fifo = dir + QStringLiteral( "/data/grid.gsb" );
        QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
        QString grid = fifo;
        if ( kind == QLatin1String( "proj-stdin" ) )
          grid = QStringLiteral( "/dev/stdin" );
        else if ( kind == QLatin1String( "proj-outside" ) )
          grid = outsideGrid;
        else if ( kind == QLatin1String( "proj-bare" ) || kind == QLatin1String( "proj-net-bare" ) )
          grid = QStringLiteral( "ntf_r93.gsb" );
        else if ( kind.startsWith( QLatin1String( "proj-net-endpoint" ) ) )
          grid = QStringLiteral( "nowhere_here.tif" );
        else if ( kind == QLatin1String( "proj-net-project-endpoint-allowed" ) )
          grid = QStringLiteral( "http://127.0.0.1:%1/gjgrid.tif" ).arg( endpoint.port() );
        else if ( kind.startsWith( QLatin1String( "proj-net" ) ) )
          grid = QStringLiteral( "http://127.0.0.1:%1/gjgrid.tif" ).arg( gridHost.port() );
        // (a .prj's system of a local ellipsoid, which no authority's system matches, is transformed by its own definition)
        const QString definition = kind.startsWith( QLatin1String( "proj-prj" ) ) ? QStringLiteral( "+proj=longlat +a=6378249.2 +rf=290 +nadgrids=%1 +no_defs" ).arg( grid )
                                   : QStringLiteral( "+proj=longlat +ellps=clrk80ign +nadgrids=%1 +no_defs" ).arg( grid );
        if ( kind.startsWith( QLatin1String( "proj-prj" ) ) )
        {
          QVERIFY( writeShapes( dir + QStringLiteral( "/data/towns.shp" ), wkbPoint ) );
          const QString prj = kind == QLatin1String( "proj-prj" ) ? QStringLiteral( "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
                                                                                   "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]" )
                              : QStringLiteral( "GEOGCS[\"Local\",DATUM[\"Local\",SPHEROID[\"Local\",6378249.2,290.0]],PRIMEM[\"Greenwich\",0],"
                                                "UNIT[\"degree\",0.0174532925199433],EXTENSION[\"PROJ4\",\"%1\"]]" ).arg( definition );
          writeText( dir + QStringLiteral( "/data/towns.prj" ), prj.toUtf8() );
          if ( kind.endsWith( QLatin1String( "project" ) ) )
          {
            // drawn in WGS 84, its layers transformed
            writeText( dir + QStringLiteral( "/data/p.skr" ), vectorProject( { QStringLiteral( "./lines.shp" ), QStringLiteral( "./towns.shp" ) } )
                       .replace( "</skerry>", "<mapcanvas><projections>1</projections></mapcanvas></skerry>" ) );
            args << QStringLiteral( "--project" ) << dir + QStringLiteral( "/data/p.skr" );
          }
          else
          {
            args << dir + QStringLiteral( "/data/lines.shp" ) << dir + QStringLiteral( "/data/towns.shp" );
          }
        }
        else if ( kind.startsWith( QLatin1String( "proj-net-project" ) ) )
        {
          // the lines drawn in the project's own CRS, which names its grid by an address (on
          // the endpoint's server as the endpoint names it, or elsewhere over https)
          const QString named = kind == QLatin1String( "proj-net-project-allowed" ) ? QString( definition ).replace( QLatin1String( "http:" ), QLatin1String( "https:" ) ) : definition;
          writeText( dir + QStringLiteral( "/data/p.skr" ), vectorProject( { QStringLiteral( "./lines.shp" ) } )
                     .replace( "</skerry>", QStringLiteral( "<mapcanvas><projections>1</projections><destinationsrs><spatialrefsys><proj4>%1</proj4>"
                                                            "</spatialrefsys></destinationsrs></mapcanvas></skerry>" ).arg( named ).toUtf8() ) );
          args << QStringLiteral( "--project" ) << dir + QStringLiteral( "/data/p.skr" );
        }
        else
        {
          writeText( dir + QStringLiteral( "/data/towns.geojson" ),
                     QStringLiteral( "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"%1\"}},\"features\":["
                                     "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Point\",\"coordinates\":[2.0,48.5]}},"
                                     "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Point\",\"coordinates\":[2.35,48.85]}}]}" )
                     .arg( definition ).toUtf8() );
          args << dir + QStringLiteral( "/data/lines.shp" ) << dir + QStringLiteral( "/data/towns.geojson" );
        }
      }
      else
      {
        writeText( dir + QStringLiteral( "/data/nested.dxf" ), SkrTestUtils::nestedBlocksDxf( kind == QLatin1String( "dxf-40" ) ? 40 : 3 ) );
        args << dir + QStringLiteral( "/data/nested.dxf" );
      }

      // the grid outside is not even opened; a run that waits on a pipe is ended
      const int watch = inotify_init1( IN_NONBLOCK | IN_CLOEXEC );
      QVERIFY( watch >= 0 );
      QVERIFY( inotify_add_watch( watch, QFile::encodeName( outsideGrid ).constData(), IN_OPEN | IN_ACCESS ) >= 0 );
      const QPair<int, QString> result = runSnapshot( png, args, dir, env, 60000 );
      char events[4096];
      const ssize_t opened = ::read( watch, events, sizeof events );
      ::close( watch );
      QVERIFY2( opened <= 0, "PROJ opened a grid outside its folders" );
      server.stop();
      // (the listeners accept every 20 ms)
      QThread::msleep( 100 );
      QVERIFY2( gridHost.count() == 0, "PROJ connected to the host a grid's address names" );
      QCOMPARE( endpoint.count() > 0, kind == QLatin1String( "proj-net-endpoint-allowed" ) );
      const QString message = QString::number( result.first ) + QStringLiteral( ": " ) + result.second;
      QVERIFY2( result.first == status, qPrintable( message ) );
      QVERIFY2( result.second.contains( says ), qPrintable( message ) );
      QVERIFY2( !result.second.contains( QLatin1String( "SECRET" ) ), qPrintable( message ) );
      if ( status == 1 )
      {
        // something was drawn
        QImage image( png );
        QVERIFY( !image.isNull() );
        QVERIFY2( pixelsDrawn( image ) > 0 || kind == QLatin1String( "wms-http" ), qPrintable( message ) );
      }
    }

  private:
    //! A project of the vector layers read by OGR from \a sources (relative names start at the project's folder).
    static QByteArray vectorProject( const QStringList &sources )
    {
      QString layers;
      for ( int i = 0; i < sources.size(); ++i )
        layers += QStringLiteral( "<maplayer type=\"vector\"><id>layer%1</id><datasource>%2</datasource><layername>layer%1</layername>"
                                  "<provider>ogr</provider></maplayer>" ).arg( i ).arg( sources.at( i ).toHtmlEscaped() );
      return QStringLiteral( "<!DOCTYPE skerry><skerry version=\"0.1.0\"><title/><projectlayers layercount=\"%1\">%2</projectlayers></skerry>" )
             .arg( sources.size() ).arg( layers ).toUtf8();
    }

  private slots:
    // The status says what happened: an OGR virtual file whose SQL (SQLite dialect) names a
    // table that is not there does not load and says why, alone or beside a good layer, on
    // the command line (5, no image) and in a project (6, the image without it); a project
    // whose only layer is a table without geometry has no layer to draw (5). The twins: the
    // virtual file naming its table, the table beside lines, draw (1). And a run that says it
    // drew did only that: it removed nothing it did not make (an empty folder named as a
    // commit's journal folder beside the data), and left nothing of its own in the
    // temporary folder (GDAL's folder of temporary files, a runtime folder of its own), as
    // every row of the hostile runs shows too.
    void honestStatuses_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "status" );
      QTest::addColumn<QString>( "says" );
      QTest::newRow( "virtual file whose SQL names a missing table" ) << "vrt-missing" << 5 << "no such table";
      QTest::newRow( "virtual file whose SQL names its table" ) << "vrt" << 1 << "";
      QTest::newRow( "that virtual file beside a good layer" ) << "vrt-missing-beside" << 5 << "no such table";
      QTest::newRow( "project: that virtual file beside a good layer" ) << "vrt-missing-project" << 6 << "no such table";
      QTest::newRow( "project: that virtual file alone" ) << "vrt-missing-project-alone" << 5 << "no such table";
      QTest::newRow( "project: the good virtual file beside a good layer" ) << "vrt-project" << 1 << "";
      QTest::newRow( "project: a CSV without coordinates alone" ) << "csv-project" << 5 << "no layer to draw";
      QTest::newRow( "project: a CSV without coordinates beside lines" ) << "csv-lines-project" << 1 << "";
      // viewing removes nothing it did not make: an empty folder where a commit of data the
      // project names would keep its journal stays
      QTest::newRow( "project: an empty folder named as a commit's journal beside its lines" ) << "kept-empty-project" << 1 << "";
      // a runtime folder of its own where the shared one is not private goes with the run
      QTest::newRow( "runtime folder of the temporary folder taken" ) << "runtime-taken" << 1 << "";
    }

    void honestStatuses()
    {
      QFETCH( QString, kind );
      QFETCH( int, status );
      QFETCH( QString, says );
      const QString dir = mDir.filePath( QStringLiteral( "status-" ) + kind );
      QVERIFY( QDir().mkpath( dir ) );
      const QString png = dir + QStringLiteral( "/out.png" );
      QVERIFY( writeLines( dir + QStringLiteral( "/lines.shp" ) ) );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( dir + QStringLiteral( "/towns.gpkg" ), QStringLiteral( "GPKG" ), QStringLiteral( "towns" ), wkbPoint, 4326,
      { { QStringLiteral( "n" ), OFTInteger } }, { QStringLiteral( "POINT(0.5 0.5)" ), QStringLiteral( "POINT(1.5 2.5)" ) }, { { 1 }, { 2 } }, &error ), qPrintable( error ) );
      const QString table = kind.startsWith( QLatin1String( "vrt-missing" ) ) ? QStringLiteral( "nosuchtable" ) : QStringLiteral( "towns" );
      writeText( dir + QStringLiteral( "/v.vrt" ), QStringLiteral( "<OGRVRTDataSource><OGRVRTLayer name=\"v\"><SrcDataSource relativeToVRT=\"1\">towns.gpkg</SrcDataSource>"
                 "<SrcSQL dialect=\"SQLITE\">SELECT * FROM %1</SrcSQL></OGRVRTLayer></OGRVRTDataSource>" ).arg( table ).toUtf8() );
      writeText( dir + QStringLiteral( "/names.csv" ), "id,name\n1,a\n2,b\n" );

      QStringList args;
      const QString project = dir + QStringLiteral( "/p.skr" );
      if ( kind == QLatin1String( "vrt-missing" ) || kind == QLatin1String( "vrt" ) )
        args << dir + QStringLiteral( "/v.vrt" );
      else if ( kind == QLatin1String( "vrt-missing-beside" ) )
        args << dir + QStringLiteral( "/lines.shp" ) << dir + QStringLiteral( "/v.vrt" );
      else if ( kind == QLatin1String( "vrt-missing-project-alone" ) )
        writeText( project, vectorProject( { QStringLiteral( "./v.vrt" ) } ) );
      else if ( kind.startsWith( QLatin1String( "vrt" ) ) )
        writeText( project, vectorProject( { QStringLiteral( "./lines.shp" ), QStringLiteral( "./v.vrt" ) } ) );
      else if ( kind == QLatin1String( "csv-project" ) )
        writeText( project, vectorProject( { QStringLiteral( "./names.csv" ) } ) );
      else if ( kind == QLatin1String( "kept-empty-project" ) )
        writeText( project, vectorProject( { QStringLiteral( "./lines.shp" ) } ) );
      else if ( kind == QLatin1String( "runtime-taken" ) )
        args << dir + QStringLiteral( "/lines.shp" );
      else
        writeText( project, vectorProject( { QStringLiteral( "./names.csv" ), QStringLiteral( "./lines.shp" ) } ) );
      if ( QFile::exists( project ) )
        args << QStringLiteral( "--project" ) << project;
      const QString kept = dir + QStringLiteral( "/.skerry-kept-lines.shp" );
      if ( kind == QLatin1String( "kept-empty-project" ) )
        QVERIFY( QDir().mkdir( kept ) );

      // what the run makes in its temporary folder goes with it
      QProcessEnvironment environment;
      const QString temporary = ownTemporaryFolder( dir, environment );
      QVERIFY( !temporary.isEmpty() );
      if ( kind == QLatin1String( "runtime-taken" ) )
      {
        // no runtime folder given, and the shared one in the temporary folder is not private
        const QString shared = temporary + QLatin1Char( '/' ) + sharedRuntimeFolder();
        environment.insert( QStringLiteral( "XDG_RUNTIME_DIR" ), QString() );
        QVERIFY( QDir().mkdir( shared ) );
        QVERIFY( QFile::setPermissions( shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                        | QFile::ReadOther | QFile::ExeOther ) );
      }

      const QPair<int, QString> result = runSnapshot( png, args, dir, environment );
      const QString message = QString::number( result.first ) + QStringLiteral( ": " ) + result.second;
      QVERIFY2( result.first == status, qPrintable( message ) );
      QVERIFY2( result.second.contains( says ), qPrintable( message ) );
      QCOMPARE( QFile::exists( png ), status == 1 || status == 6 );
      if ( QFile::exists( png ) )
      {
        // the layers that loaded are drawn
        const QImage image( png );
        QVERIFY2( pixelsDrawn( image ) > 0, qPrintable( message ) );
      }
      const QStringList left = leftInTemporaryFolder( temporary );
      QVERIFY2( left.isEmpty(), qPrintable( left.join( QLatin1Char( ' ' ) ) ) );
      QCOMPARE( QFileInfo( kept ).isDir(), kind == QLatin1String( "kept-empty-project" ) );
    }

  private:
    //! Writes \a data to the file \a path of GDAL's file systems ("/vsizip/...", "/vsigzip/...").
    static void writeVsi( const QString &path, const QByteArray &data )
    {
      QVERIFY2( SkrTestUtils::writeVsi( path, data ), qPrintable( path ) );
    }

    //! The names of what was opened in the folder that the inotify instance \a fd watches ("." for the folder itself).
    static QStringList openedIn( int fd )
    {
      QStringList names;
      alignas( inotify_event ) char buffer[16384];
      for ( ;; )
      {
        const ssize_t n = ::read( fd, buffer, sizeof( buffer ) );
        if ( n <= 0 )
          break;
        for ( const char *p = buffer; p < buffer + n; )
        {
          const inotify_event *event = reinterpret_cast<const inotify_event *>( p );
          names << ( event->len ? QString::fromLocal8Bit( event->name ) : QStringLiteral( "." ) );
          p += sizeof( inotify_event ) + event->len;
        }
      }
      return names;
    }

  private slots:
    // A virtual raster names its source through an archive, a compressed stream, a part of a
    // file or "vrt://". Where that source lies in another folder, it is refused by its place
    // before anything of it is opened: the other folder sees nothing opened (not even listed),
    // and the run says why (7, the raster's rows not read). Beside the virtual raster, the
    // same source draws.
    void placeJudgedBeforeOpening_data()
    {
      QTest::addColumn<QString>( "source" ); // %1: the folder the source lies in, %2: the size of r.tif
      QTest::addColumn<bool>( "outside" );
      const QList<QPair<QString, QString>> sources
      {
        { QStringLiteral( "zip archive" ), QStringLiteral( "/vsizip/%1/r.zip/r.tif" ) },
        { QStringLiteral( "gzip stream" ), QStringLiteral( "/vsigzip/%1/r.tif.gz" ) },
        { QStringLiteral( "tar archive" ), QStringLiteral( "/vsitar/%1/r.tar/r.tif" ) },
        { QStringLiteral( "part of a file" ), QStringLiteral( "/vsisubfile/0_%2,%1/r.tif" ) },
        { QStringLiteral( "vrt://" ), QStringLiteral( "vrt://%1/r.tif" ) },
      };
      for ( const auto &source : sources )
      {
        QTest::newRow( qPrintable( source.first + QStringLiteral( " in another folder" ) ) ) << source.second << true;
        QTest::newRow( qPrintable( source.first + QStringLiteral( " beside" ) ) ) << source.second << false;
      }
    }

    void placeJudgedBeforeOpening()
    {
      QFETCH( QString, source );
      QFETCH( bool, outside );
      const QString dir = mDir.filePath( QStringLiteral( "place-%1" ).arg( QTest::currentDataTag() ).replace( QRegularExpression( QStringLiteral( "[^A-Za-z0-9]+" ) ), QStringLiteral( "-" ) ) );
      const QString data = dir + QStringLiteral( "/data" );
      const QString secret = dir + QStringLiteral( "/secret" );
      QVERIFY( QDir().mkpath( data ) && QDir().mkpath( secret ) );
      const QString folder = outside ? secret : data;
      const QString tif = folder + QStringLiteral( "/r.tif" );
      QVERIFY( writeRaster( tif ) );
      QFile f( tif );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      const QByteArray bytes = f.readAll();
      f.close();
      writeVsi( QStringLiteral( "/vsizip/" ) + folder + QStringLiteral( "/r.zip/r.tif" ), bytes );
      writeVsi( QStringLiteral( "/vsigzip/" ) + folder + QStringLiteral( "/r.tif.gz" ), bytes );
      writeText( folder + QStringLiteral( "/r.tar" ), SkrTestUtils::tarOf( "r.tif", bytes ) );
      const QString named = source.arg( folder ).arg( bytes.size() );
      writeText( data + QStringLiteral( "/v.vrt" ), QStringLiteral( "<VRTDataset rasterXSize=\"8\" rasterYSize=\"8\"><GeoTransform>0,1,0,8,0,-1</GeoTransform>"
                 "<VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"0\">%1</SourceFilename>"
                 "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>" ).arg( named.toHtmlEscaped() ).toUtf8() );

      // everything opened in the other folder from now on
      const int watch = inotify_init1( IN_NONBLOCK | IN_CLOEXEC );
      QVERIFY( watch >= 0 );
      QVERIFY( inotify_add_watch( watch, QFile::encodeName( secret ).constData(), IN_OPEN ) >= 0 );
      const QString png = dir + QStringLiteral( "/out.png" );
      const QPair<int, QString> result = runProgram( QStringList { QStringLiteral( "--snapshot" ), png, QStringLiteral( "--width" ), QStringLiteral( "80" ),
                                         QStringLiteral( "--height" ), QStringLiteral( "80" ), data + QStringLiteral( "/v.vrt" ) }, dir );
      const QStringList opened = openedIn( watch );
      ::close( watch );
      const QString message = QString::number( result.first ) + QStringLiteral( ": " ) + result.second;
      QVERIFY2( result.first == ( outside ? 7 : 1 ), qPrintable( message ) );
      QVERIFY2( result.second.contains( QLatin1String( "lies outside" ) ) == outside, qPrintable( message ) );
      QVERIFY2( opened.isEmpty(), qPrintable( opened.join( QStringLiteral( ", " ) ) + QStringLiteral( "; " ) + message ) );
      if ( !outside )
      {
        // drawn: the raster's ramp of greys
        const QImage image( png );
        QVERIFY( !image.isNull() );
        QVERIFY( image.pixel( 20, 20 ) != image.pixel( 60, 60 ) );
      }
    }
};

SKERRY_TEST_MAIN( TestSkrHostileSnapshot )
#include "testskrhostilesnapshot.moc"
