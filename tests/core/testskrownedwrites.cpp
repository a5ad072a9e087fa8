#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrcommitcopy.h"
#include "skrcoordinatereferencesystem.h"
#include "skrdescriptorfile.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrgeometry.h"
#include "skrlocalwrites.h"
#include "skrmessagelog.h"
#include "skrrectangle.h"
#include "skrrunfolder.h"
#include "skrsourceaccess.h"
#include "skrvectordataprovider.h"
#include "skrvectorfilewriter.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerimport.h"
#include "skrwriteledger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <cpl_vsi_error.h>
#include <cpl_vsi_virtual.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/*
 * A write of the program touches only what it owns, whatever a folder holds at the names a
 * driver writes on its way: a dry run of each write (every path, every format) records each
 * name it makes, opens to write, renames or removes; a link is then planted at each of those
 * names (to a file in the same folder, in a subfolder, outside), and no file the write does
 * not own may change, nor a file of the data set become a link. The users' reports, the rules
 * of the file system layer one by one, and the program's own temporary folders, removed by
 * their descriptors.
 */

namespace
{
  // --- what a folder holds -----------------------------------------------------------------

  //! Every entry below \a root, by its path relative to it: "file <digest>", "link <target>" or "folder".
  QMap<QString, QString> treeOf( const QString &root )
  {
    QMap<QString, QString> tree;
    QDirIterator it( root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories );
    while ( it.hasNext() )
    {
      const QString path = it.next();
      const QFileInfo info( path );
      const QString relative = QDir( root ).relativeFilePath( path );
      if ( info.isSymLink() )
        tree.insert( relative, QStringLiteral( "link " ) + info.symLinkTarget() );
      else if ( info.isDir() )
        tree.insert( relative, QStringLiteral( "folder" ) );
      else
      {
        QFile file( path );
        tree.insert( relative, file.open( QIODevice::ReadOnly ) ? QStringLiteral( "file " ) + QCryptographicHash::hash( file.readAll(), QCryptographicHash::Sha1 ).toHex()
                     : QStringLiteral( "unreadable" ) );
      }
    }
    return tree;
  }

  bool isLink( const QString &path )
  {
    struct stat info;
    return ::lstat( QFile::encodeName( path ).constData(), &info ) == 0 && S_ISLNK( info.st_mode );
  }

  bool writeBytes( const QString &path, const QByteArray &bytes )
  {
    QFile file( path );
    return file.open( QIODevice::WriteOnly ) && file.write( bytes ) == bytes.size();
  }

  QByteArray bytesOf( const QString &path )
  {
    QFile file( path );
    return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
  }

  // --- the data sets -------------------------------------------------------------------------

  //! A format as a write uses it: its driver, the extension of its main file, its options.
  struct Format
  {
    QString driver;
    QString extension;
    QStringList datasetOptions;
    QStringList layerOptions;
    bool geometry = true;
  };

  /**
   * Writes the layer "d" with points a (1 2), b (3 4) and c (5 6) (none for a spreadsheet),
   * fields name and v (10, 11, 12), as \a format, with GDAL alone.
   */
  bool writeData( const QString &path, const Format &format, QString *error )
  {
    GDALDriverH driver = GDALGetDriverByName( format.driver.toUtf8().constData() );
    char **dsOptions = nullptr;
    for ( const QString &option : format.datasetOptions )
      dsOptions = CSLAddString( dsOptions, option.toUtf8().constData() );
    GDALDatasetH ds = driver ? GDALCreate( driver, QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, dsOptions ) : nullptr;
    CSLDestroy( dsOptions );
    if ( !ds )
    {
      *error = QStringLiteral( "cannot create %1: %2" ).arg( path, QString::fromUtf8( CPLGetLastErrorMsg() ) );
      return false;
    }
    char **options = nullptr;
    for ( const QString &option : format.layerOptions )
      options = CSLAddString( options, option.toUtf8().constData() );
    OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
    OSRImportFromEPSG( srs, 4326 );
    OSRSetAxisMappingStrategy( srs, OAMS_TRADITIONAL_GIS_ORDER );
    OGRLayerH layer = GDALDatasetCreateLayer( ds, "d", format.geometry ? srs : nullptr, format.geometry ? wkbPoint : wkbNone, options );
    OSRRelease( srs );
    CSLDestroy( options );
    bool ok = layer != nullptr;
    for ( const auto &field : { std::make_pair( "name", OFTString ), std::make_pair( "v", OFTInteger ) } )
    {
      OGRFieldDefnH defn = OGR_Fld_Create( field.first, field.second );
      ok = ok && OGR_L_CreateField( layer, defn, TRUE ) == OGRERR_NONE;
      OGR_Fld_Destroy( defn );
    }
    const char *names[] = { "a", "b", "c" };
    for ( int i = 0; ok && i < 3; ++i )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetFieldString( f, 0, names[i] );
      OGR_F_SetFieldInteger( f, 1, 10 + i );
      if ( format.geometry )
      {
        OGRGeometryH g = OGR_G_CreateGeometry( wkbPoint );
        OGR_G_SetPoint_2D( g, 0, 1 + 2 * i, 2 + 2 * i );
        OGR_F_SetGeometryDirectly( f, g );
      }
      ok = OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
      OGR_F_Destroy( f );
    }
    if ( !ok )
      *error = QStringLiteral( "cannot write %1: %2" ).arg( path, QString::fromUtf8( CPLGetLastErrorMsg() ) );
    GDALClose( ds );
    return ok;
  }

  //! The id of the feature whose name is \a name; -1 when there is none.
  SkrFeatureId idOf( SkrVectorLayer &layer, const QString &name )
  {
    return SkrTestUtils::idOfName( layer.dataProvider(), name );
  }

  SkrFieldMap writerFields()
  {
    SkrFieldMap fields;
    fields.insert( 0, SkrField( QStringLiteral( "name" ), QVariant::String, QStringLiteral( "String" ), 20 ) );
    fields.insert( 1, SkrField( QStringLiteral( "v" ), QVariant::Int, QStringLiteral( "Integer" ), 10 ) );
    return fields;
  }

  // --- the writes ----------------------------------------------------------------------------

  /**
   * A write of the program: what it starts from, made in the data folder (prepare(); what it
   * leaves there is the data set's own), the write itself (run(), true when it reports success,
   * its message said), and the names (in the data folder) the write owns as it ends: the data
   * set's files, the files a new data set takes.
   */
  struct Write
  {
    std::function<bool( const QString &dir, QString *error )> prepare;
    std::function<bool( const QString &dir, QString *message )> run;
    //! The file the user names (never planted: its link is followed as the user named it).
    QString named;
    //! Names (in the data folder) that belong to the data set written, besides those prepare() leaves.
    QStringList owned;
  };

  /**
   * The sources of a Save As or an import, written into \a folder: the points (a GeoJSON file)
   * and the same without geometries (a table, for the formats that keep none).
   */
  bool writeSources( const QString &folder, QString *error )
  {
    return writeData( folder + QStringLiteral( "/source.geojson" ), Format { QStringLiteral( "GeoJSON" ), QStringLiteral( "geojson" ), {}, {} }, error )
           && writeData( folder + QStringLiteral( "/table.csv" ), Format { QStringLiteral( "CSV" ), QStringLiteral( "csv" ), {}, {}, false }, error );
  }

  //! The points (or, with \a table, the table) written by writeSources() into \a folder.
  std::unique_ptr<SkrVectorLayer> sourceLayer( const QString &folder, bool table = false )
  {
    const QString path = folder + ( table ? QStringLiteral( "/table.csv" ) : QStringLiteral( "/source.geojson" ) );
    auto layer = std::make_unique<SkrVectorLayer>( path, QStringLiteral( "source" ), QStringLiteral( "ogr" ), false );
    return layer->isValid() ? std::move( layer ) : nullptr;
  }

  /**
   * How Save As writes to \a driver: the points with their fields, the points alone (formats
   * with fields of their own: DXF, DGN, GPX), or the table (formats that keep no geometries).
   */
  QString saveAsSource( const QString &driver )
  {
    static const QStringList sGeometriesOnly { QStringLiteral( "DXF" ), QStringLiteral( "DGN" ), QStringLiteral( "GPX" ) };
    static const QStringList sTables { QStringLiteral( "ODS" ), QStringLiteral( "XLSX" ), QStringLiteral( "VDV" ) };
    return sGeometriesOnly.contains( driver ) ? QStringLiteral( "geometries" ) : sTables.contains( driver ) ? QStringLiteral( "table" ) : QStringLiteral( "points" );
  }

  //! Edits the layer: a feature added, one changed (a value, a geometry), one deleted; or a field added and one deleted.
  bool edit( SkrVectorLayer &layer, bool fields, bool geometry, QString *message )
  {
    // why a layer cannot be edited goes to the message log
    QStringList logged;
    const QMetaObject::Connection logging = QObject::connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived,
                                            [&logged]( const QString &text, const QString &, int ) { logged << text; } );
    const bool editing = layer.isValid() && layer.startEditing();
    QCoreApplication::processEvents();
    QObject::disconnect( logging );
    if ( !editing )
    {
      *message = QStringLiteral( "the layer cannot be edited: " ) + logged.join( '\n' )
                 + ( layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString() );
      return false;
    }
    bool ok = true;
    if ( fields )
    {
      ok = layer.addAttribute( SkrField( QStringLiteral( "extra" ), QVariant::Int, QStringLiteral( "Integer" ), 10 ) )
           && layer.deleteAttribute( layer.fieldNameIndex( QStringLiteral( "v" ) ) );
    }
    else
    {
      SkrFeature added;
      added.setAttributeMap( SkrAttributeMap { { layer.fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "n" ) },
        { layer.fieldNameIndex( QStringLiteral( "v" ) ), 13 } } );
      if ( geometry )
        added.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(7 8)" ) ) );
      const SkrFeatureId a = idOf( layer, QStringLiteral( "a" ) );
      const SkrFeatureId b = idOf( layer, QStringLiteral( "b" ) );
      const SkrFeatureId c = idOf( layer, QStringLiteral( "c" ) );
      ok = layer.addFeature( added ) && layer.changeAttributeValue( a, layer.fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "x" ) )
           && ( !geometry || layer.changeGeometry( b, SkrGeometry::fromWkt( QStringLiteral( "POINT(9 9)" ) ) ) ) && layer.deleteFeature( c );
    }
    if ( !ok )
    {
      *message = QStringLiteral( "the layer refused an edit" );
      return false;
    }
    const bool committed = layer.commitChanges();
    *message = layer.commitErrors().join( '\n' );
    return committed;
  }

  //! The formats a layer of the program edits in place (its commits), by a short name.
  QMap<QString, Format> committedFormats()
  {
    return
    {
      { QStringLiteral( "shapefile" ), { QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "shp" ), {}, {} } },
      { QStringLiteral( "CSV" ), { QStringLiteral( "CSV" ), QStringLiteral( "csv" ), {}, { QStringLiteral( "GEOMETRY=AS_WKT" ) } } },
      { QStringLiteral( "GeoJSON" ), { QStringLiteral( "GeoJSON" ), QStringLiteral( "geojson" ), {}, {} } },
      { QStringLiteral( "MapInfo table" ), { QStringLiteral( "MapInfo File" ), QStringLiteral( "tab" ), {}, {} } },
      { QStringLiteral( "GeoPackage" ), { QStringLiteral( "GPKG" ), QStringLiteral( "gpkg" ), {}, {} } },
      { QStringLiteral( "SQLite" ), { QStringLiteral( "SQLite" ), QStringLiteral( "sqlite" ), {}, {} } },
      { QStringLiteral( "ODS" ), { QStringLiteral( "ODS" ), QStringLiteral( "ods" ), {}, {}, false } },
      { QStringLiteral( "XLSX" ), { QStringLiteral( "XLSX" ), QStringLiteral( "xlsx" ), {}, {}, false } },
    };
  }

  //! The extension of the files the driver \a driver writes (its first), "dat" when it names none.
  QString extensionOf( const QString &driver )
  {
    QString longName;
    QString glob;
    QStringList extensions;
    SkrVectorFileWriter::driverMetadata( driver, longName, glob, extensions );
    return extensions.value( 0, QStringLiteral( "dat" ) );
  }

  //! The files the data set \a main has in its folder: its own name and those named after it with another extension.
  QStringList dataSetNames( const QString &dir, const QString &main )
  {
    const QString base = QFileInfo( main ).completeBaseName();
    QStringList names;
    for ( const QString &entry : QDir( dir ).entryList( QDir::Files | QDir::Hidden | QDir::System ) )
    {
      if ( entry == main || ( entry.startsWith( base + QLatin1Char( '.' ) ) && !entry.mid( base.size() + 1 ).contains( QLatin1Char( '.' ) ) ) )
        names << entry;
    }
    return names;
  }

  /**
   * The write \a path ("save as", "writer", "commit features", "commit fields", "import",
   * "import into a file") of the format \a format (a committed format's short name or a
   * driver), in the data folder; \a source is a folder of its own for a source layer.
   */
  Write writeFor( const QString &path, const QString &format, const QString &source )
  {
    Write write;
    if ( path.startsWith( QLatin1String( "commit" ) ) )
    {
      const Format f = committedFormats().value( format );
      const QString main = QStringLiteral( "d." ) + f.extension;
      const bool fields = path == QLatin1String( "commit fields" );
      write.named = main;
      write.prepare = [f, main]( const QString &dir, QString *error ) { return writeData( dir + QLatin1Char( '/' ) + main, f, error ); };
      write.run = [f, main, fields]( const QString &dir, QString *message )
      {
        auto layer = std::make_unique<SkrVectorLayer>( dir + QLatin1Char( '/' ) + main, QStringLiteral( "d" ), QStringLiteral( "ogr" ), false );
        const bool committed = edit( *layer, fields, f.geometry, message );
        // a shapefile is packed as the last layer of it goes
        layer.reset();
        return committed;
      };
      return write;
    }
    const QString extension = extensionOf( format );
    const QString target = QStringLiteral( "out." ) + extension;
    write.named = target;
    write.owned << target;
    if ( path == QLatin1String( "save as" ) )
    {
      write.prepare = []( const QString &, QString * ) { return true; };
      const QString kind = saveAsSource( format );
      write.run = [format, target, source, kind]( const QString &dir, QString *message )
      {
        const std::unique_ptr<SkrVectorLayer> layer = sourceLayer( source, kind == QLatin1String( "table" ) );
        if ( !layer )
          return false;
        const SkrCoordinateReferenceSystem crs( QStringLiteral( "EPSG:4326" ) );
        return SkrVectorFileWriter::writeAsVectorFormat( layer.get(), dir + QLatin1Char( '/' ) + target, QStringLiteral( "UTF-8" ), &crs, format, false, message,
               QStringList(), QStringList(), kind == QLatin1String( "geometries" ) ) == SkrVectorFileWriter::NoError;
      };
    }
    else if ( path == QLatin1String( "writer" ) )
    {
      write.prepare = []( const QString &, QString * ) { return true; };
      write.run = [format, target]( const QString &dir, QString *message )
      {
        const SkrCoordinateReferenceSystem crs( QStringLiteral( "EPSG:4326" ) );
        SkrVectorFileWriter writer( dir + QLatin1Char( '/' ) + target, QStringLiteral( "UTF-8" ), writerFields(), Skerry::WKBPoint, &crs, format );
        bool ok = writer.hasError() == SkrVectorFileWriter::NoError;
        for ( int i = 0; ok && i < 3; ++i )
        {
          SkrFeature f;
          f.setAttributeMap( SkrAttributeMap { { 0, QStringLiteral( "w%1" ).arg( i ) }, { 1, i } } );
          f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(%1 %1)" ).arg( i + 1 ) ) );
          ok = writer.addFeature( f );
        }
        ok = writer.close() && ok;
        *message = writer.errorMessage();
        return ok;
      };
    }
    else
    {
      // an import: into a new file, or a layer added to an existing one
      const bool into = path == QLatin1String( "import into a file" );
      write.prepare = [into, format, target]( const QString &dir, QString *error )
      {
        return !into || writeData( dir + QLatin1Char( '/' ) + target, Format { format, QString(), {}, {} }, error );
      };
      write.run = [into, target, source]( const QString &dir, QString *message )
      {
        const std::unique_ptr<SkrVectorLayer> layer = sourceLayer( source );
        if ( !layer )
          return false;
        QMap<QString, QVariant> options;
        const QString uri = dir + QLatin1Char( '/' ) + target + ( into ? QStringLiteral( "|layername=imported" ) : QString() );
        return SkrVectorLayerImport::importLayer( layer.get(), uri, QStringLiteral( "ogr" ), nullptr, false, message, false, &options )
               == SkrVectorLayerImport::NoError;
      };
    }
    return write;
  }

  //! A name a write acted on, as the harness plants at it: relative to the data folder, a made folder's random part as "*".
  QString plantedName( const QString &key, const QString &dir )
  {
    if ( !key.startsWith( dir + QLatin1Char( '/' ) ) )
      return QString();
    QString relative = key.mid( dir.size() + 1 );
    static const QRegularExpression sMade( QStringLiteral( "^\\.skerry-new-[0-9a-f]{8}" ) );
    relative.replace( sMade, QStringLiteral( ".skerry-new-*" ) );
    return relative;
  }

  QString actionName( SkrWriteLedger::Action action )
  {
    switch ( action )
    {
      case SkrWriteLedger::OpenToWrite:
        return QStringLiteral( "opened to write" );
      case SkrWriteLedger::Create:
        return QStringLiteral( "made" );
      case SkrWriteLedger::RenameFrom:
        return QStringLiteral( "renamed away" );
      case SkrWriteLedger::RenameOnto:
        return QStringLiteral( "renamed onto" );
      case SkrWriteLedger::Remove:
        return QStringLiteral( "removed" );
      case SkrWriteLedger::MakeFolder:
        return QStringLiteral( "made as a folder" );
      case SkrWriteLedger::RemoveFolder:
        return QStringLiteral( "removed as a folder" );
    }
    return QString();
  }

  //! Sets the ledger's hook while it lives.
  struct HookScope
  {
    explicit HookScope( const SkrWriteLedger::Hook &hook ) { SkrWriteLedger::setHook( hook ); }
    ~HookScope() { SkrWriteLedger::setHook( SkrWriteLedger::Hook() ); }
  };
}

class TestSkrOwnedWrites : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();

    void linksAtEveryNameAWriteActsOn_data();
    void linksAtEveryNameAWriteActsOn();
    void usersReports_data();
    void usersReports();
    void rulesOfTheFileSystemLayer_data();
    void rulesOfTheFileSystemLayer();
    void runFolderRemovedByItsDescriptor_data();
    void runFolderRemovedByItsDescriptor();
    void leftoversOfKilledRunsSwept();
    void descriptorHandleActsAsGdals();
    void descriptorHandleCutsOnlyWhatReachedTheFile();
};

void TestSkrOwnedWrites::initTestCase()
{
  SkrApplication::registerOgrDrivers();
}

void TestSkrOwnedWrites::linksAtEveryNameAWriteActsOn_data()
{
  QTest::addColumn<QString>( "path" );
  QTest::addColumn<QString>( "format" );
  // (a spreadsheet's fields are not changed by a commit of the program: XLSX)
  const QStringList committed = committedFormats().keys();
  for ( const QString &path : { QStringLiteral( "commit features" ), QStringLiteral( "commit fields" ) } )
  {
    for ( const QString &format : committed )
    {
      if ( path != QLatin1String( "commit fields" ) || format != QLatin1String( "XLSX" ) )
        QTest::newRow( qPrintable( path + QStringLiteral( ", " ) + format ) ) << path << format;
    }
  }
  // every format the program writes, by Save As; the writer object and the imports by the usual
  // formats. Not written from these sources, whatever the file system: rasters (BAG), formats
  // without spatial tables (FITS) or of fixed layers and models (S57, Interlis), of lines alone
  // (WAsP), written through a program of their own (GPSBabel), formats the writer does not read
  // back as written (MBTiles, MVT, DGN's points, XLSX's table)
  static const QStringList sNotFromThese { QStringLiteral( "BAG" ), QStringLiteral( "FITS" ), QStringLiteral( "S57" ), QStringLiteral( "Interlis 1" ),
                                           QStringLiteral( "Interlis 2" ), QStringLiteral( "WAsP" ), QStringLiteral( "GPSBabel" ), QStringLiteral( "MBTiles" ),
                                           QStringLiteral( "MVT" ), QStringLiteral( "DGN" ), QStringLiteral( "XLSX" ) };
  QStringList drivers = SkrVectorFileWriter::supportedFiltersAndFormats().values();
  drivers.removeDuplicates();
  for ( const QString &driver : qAsConst( drivers ) )
    if ( !sNotFromThese.contains( driver ) )
      QTest::newRow( qPrintable( QStringLiteral( "save as, " ) + driver ) ) << QStringLiteral( "save as" ) << driver;
  for ( const QString &driver : { QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "GPKG" ), QStringLiteral( "CSV" ), QStringLiteral( "MapInfo File" ) } )
  {
    QTest::newRow( qPrintable( QStringLiteral( "writer, " ) + driver ) ) << QStringLiteral( "writer" ) << driver;
    QTest::newRow( qPrintable( QStringLiteral( "import, " ) + driver ) ) << QStringLiteral( "import" ) << driver;
  }
  for ( const QString &driver : { QStringLiteral( "GPKG" ), QStringLiteral( "SQLite" ) } )
    QTest::newRow( qPrintable( QStringLiteral( "import into a file, " ) + driver ) ) << QStringLiteral( "import into a file" ) << driver;
}

/*
 * The harness: a dry run records every name the write acts on; then, for each of them but the
 * file the user named, a fresh run with a link planted there (to a file in the data folder, in
 * a subfolder of it, outside it): before the write where the name is in the data folder (a
 * file of the data set under it is put elsewhere and linked to, so that it still reads), and as
 * the write reaches the name in a folder it made. No file outside what the write owns may
 * change, nor a file of the data set become a link; a write that fails says why, naming the
 * name planted. What each run did is printed (refused, the link replaced, or the link untouched).
 */
void TestSkrOwnedWrites::linksAtEveryNameAWriteActsOn()
{
  QFETCH( QString, path );
  QFETCH( QString, format );
  QTemporaryDir sourceDir;
  QVERIFY( sourceDir.isValid() );
  QString sourceError;
  QVERIFY2( writeSources( sourceDir.path(), &sourceError ), qPrintable( sourceError ) );
  const Write write = writeFor( path, format, sourceDir.path() );

  // the dry run
  QMap<QString, QString> acted;
  // the names a new data set takes in the data folder (its group of files takes them, replacing what stood there)
  QStringList taken;
  QString dryMessage;
  {
    QTemporaryDir root;
    QVERIFY( root.isValid() );
    const QString dir = QFileInfo( root.path() ).canonicalFilePath() + QStringLiteral( "/data" );
    QVERIFY( QDir().mkpath( dir ) );
    QString error;
    QVERIFY2( write.prepare( dir, &error ), qPrintable( error ) );
    const QString scratch = QFileInfo( QString::fromUtf8( CPLGetConfigOption( "CPL_TMPDIR", "" ) ) ).canonicalFilePath();
    QStringList outside;
    {
      const HookScope hook( [&]( SkrWriteLedger::Action action, const QString &key )
      {
        const QString name = plantedName( key, dir );
        if ( name.isEmpty() )
        {
          if ( scratch.isEmpty() || !key.startsWith( scratch + QLatin1Char( '/' ) ) )
            outside << key;
          return;
        }
        if ( !acted.contains( name ) )
          acted.insert( name, actionName( action ) );
        if ( action == SkrWriteLedger::RenameOnto && !path.startsWith( QLatin1String( "commit" ) ) && !name.startsWith( QLatin1String( ".skerry-new-" ) ) )
          taken << name.section( QLatin1Char( '/' ), 0, 0 );
      } );
      QVERIFY2( write.run( dir, &dryMessage ), qPrintable( dryMessage ) );
    }
    // no write acts on a name outside its folder (but the program's own temporary folder)
    QVERIFY2( outside.isEmpty(), qPrintable( outside.join( '\n' ) ) );
  }
  acted.remove( write.named );

  const QStringList kinds { QStringLiteral( "same folder" ), QStringLiteral( "subfolder" ), QStringLiteral( "outside" ) };
  QStringList summary;
  for ( auto it = acted.constBegin(); it != acted.constEnd(); ++it )
  {
    const QString name = it.key();
    for ( const QString &kind : kinds )
    {
      const QString row = QStringLiteral( "%1 (%2), link to a file %3" ).arg( name, it.value(), kind );
      QTemporaryDir root;
      QVERIFY( root.isValid() );
      const QString top = QFileInfo( root.path() ).canonicalFilePath();
      const QString dir = top + QStringLiteral( "/data" );
      QVERIFY( QDir().mkpath( dir + QStringLiteral( "/sub" ) ) && QDir().mkpath( top + QStringLiteral( "/outside" ) ) );
      QString error;
      QVERIFY2( write.prepare( dir, &error ), qPrintable( error ) );
      // what the write owns: the data set's files (and folders), those it had and those it has as it ends
      const auto ownedNames = [&write, &dir, &taken]()
      {
        QStringList names = write.owned + taken + dataSetNames( dir, write.named );
        names << write.named;
        return names;
      };
      QStringList owned = ownedNames();
      const auto isOwned = [&owned]( const QString &relative )
      {
        return relative.startsWith( QLatin1String( "data/" ) ) && owned.contains( relative.mid( 5 ).section( QLatin1Char( '/' ), 0, 0 ) );
      };

      const QString victim = kind == kinds.at( 0 ) ? dir + QStringLiteral( "/victim.dat" )
                             : kind == kinds.at( 1 ) ? dir + QStringLiteral( "/sub/victim.dat" ) : top + QStringLiteral( "/outside/victim.dat" );
      const bool inMadeFolder = name.startsWith( QLatin1String( ".skerry-new-*" ) );
      const QString place = dir + QLatin1Char( '/' ) + name;
      bool planted = false;
      if ( !inMadeFolder )
      {
        // a file of the data set under the name: it goes elsewhere, and the link leads to it
        if ( QFileInfo::exists( place ) )
        {
          QVERIFY( QFile::rename( place, victim ) );
        }
        else
          QVERIFY( writeBytes( victim, "the user's other file" ) );
        QVERIFY( QFile::link( victim, place ) );
        planted = true;
      }
      else
        QVERIFY( writeBytes( victim, "the user's other file" ) );
      const QMap<QString, QString> before = treeOf( top );

      QString message;
      bool succeeded = false;
      QString plantedAt;
      {
        const HookScope hook( [&]( SkrWriteLedger::Action, const QString &key )
        {
          if ( planted || plantedName( key, dir ) != name )
            return;
          struct stat info;
          if ( ::lstat( QFile::encodeName( key ).constData(), &info ) == 0 )
            return;
          planted = QFile::link( victim, key );
          plantedAt = key;
        } );
        succeeded = write.run( dir, &message );
      }
      const QMap<QString, QString> after = treeOf( top );
      owned << ownedNames();

      // what the write does not own is as it was: the file linked to above all
      QVERIFY2( before.value( QDir( top ).relativeFilePath( victim ) ) == after.value( QDir( top ).relativeFilePath( victim ) ),
                qPrintable( row + QStringLiteral( ": the file the link leads to changed (the write went through the link); the write %1: %2" )
                            .arg( succeeded ? QStringLiteral( "succeeded" ) : QStringLiteral( "failed" ), message ) ) );
      QStringList changed;
      for ( auto entry = before.constBegin(); entry != before.constEnd(); ++entry )
      {
        if ( !isOwned( entry.key() ) && after.value( entry.key() ) != entry.value() )
          changed << QStringLiteral( "%1: %2 -> %3" ).arg( entry.key(), entry.value(), after.value( entry.key(), QStringLiteral( "gone" ) ) );
      }
      for ( auto entry = after.constBegin(); entry != after.constEnd(); ++entry )
      {
        if ( !before.contains( entry.key() ) && !isOwned( entry.key() ) )
          changed << QStringLiteral( "%1: new %2" ).arg( entry.key(), entry.value() );
      }
      QVERIFY2( changed.isEmpty(), qPrintable( row + QStringLiteral( ": files the write does not own changed:\n" ) + changed.join( '\n' ) ) );
      // the data set's files stay regular files (those that were links before stay as they were)
      for ( const QString &ownedName : qAsConst( owned ) )
      {
        const QString ownedPath = dir + QLatin1Char( '/' ) + ownedName;
        if ( before.value( QStringLiteral( "data/" ) + ownedName ).startsWith( QLatin1String( "link" ) ) || ( ownedName == name && !inMadeFolder ) )
          continue;
        QVERIFY2( !isLink( ownedPath ), qPrintable( row + QStringLiteral( ": %1 became a link" ).arg( ownedName ) ) );
      }

      // what the write did, said
      const QString at = inMadeFolder ? plantedAt : place;
      QString outcome;
      if ( !planted )
        outcome = QStringLiteral( "the write's own file stood there first: nothing planted" );
      else if ( !succeeded )
      {
        outcome = QStringLiteral( "refused" );
        QVERIFY2( message.contains( QFileInfo( at ).fileName() ) || message.contains( QLatin1String( "link" ) ),
                  qPrintable( row + QStringLiteral( ": the write failed without naming %1: %2" ).arg( at, message ) ) );
      }
      else if ( !isLink( at ) )
        outcome = QStringLiteral( "link replaced" );
      else
        outcome = QStringLiteral( "succeeded, the link untouched" );
      if ( kind == kinds.at( 0 ) )
        summary << QStringLiteral( "%1 (%2): %3" ).arg( name, it.value(), outcome );
    }
  }
  qInfo( "%s", qPrintable( QStringLiteral( "%1, %2: %3" ).arg( path, format, summary.isEmpty() ? QStringLiteral( "no name besides the file named" ) : summary.join( QLatin1String( "; " ) ) ) ) );
}

void TestSkrOwnedWrites::usersReports_data()
{
  QTest::addColumn<QString>( "format" );
  QTest::addColumn<QString>( "linkName" );
  QTest::addColumn<QString>( "linkTarget" );
  QTest::addColumn<bool>( "commitSucceeds" );
  // the commit marks the feature deleted in place; the pack as the layer goes is what writes the packed table
  QTest::newRow( "a shapefile's packed table linked to another data set" ) << "shapefile" << "d_packed.dbf" << "roads.dbf" << true;
  QTest::newRow( "a shapefile's packed table linked into a subfolder" ) << "shapefile" << "d_packed.dbf" << "sub/roads.dbf" << true;
  QTest::newRow( "a CSV file's rewrite linked to another file" ) << "CSV" << "d.csv_ogr_tmp.csv" << "mine.csv" << false;
  QTest::newRow( "a CSV file's rewrite linked into a subfolder" ) << "CSV" << "d.csv_ogr_tmp.csv" << "sub/mine.csv" << false;
  QTest::newRow( "a GeoJSON file's rewrite linked to another file" ) << "GeoJSON" << "d.geojson.tmp" << "mine.geojson" << false;
}

/*
 * As the users reported them: a downloaded folder holds the data set and a relative link at a
 * name the driver writes on its way, leading to another data set of the user's. One feature is
 * deleted and the change committed: the other data set stays as it was and the data set's own
 * files stay regular files; a commit that needs the name fails and says so, and the data set
 * is as it was.
 */
void TestSkrOwnedWrites::usersReports()
{
  QFETCH( QString, format );
  QFETCH( QString, linkName );
  QFETCH( QString, linkTarget );
  QFETCH( bool, commitSucceeds );
  QTemporaryDir root;
  QVERIFY( root.isValid() );
  const QString dir = root.path();
  QVERIFY( QDir( dir ).mkpath( QStringLiteral( "sub" ) ) );
  const Format f = committedFormats().value( format );
  const QString main = dir + QStringLiteral( "/d." ) + f.extension;
  QString error;
  QVERIFY2( writeData( main, f, &error ), qPrintable( error ) );
  // the other data set: a copy of the data (a dbf reads as one)
  const QString other = dir + QLatin1Char( '/' ) + linkTarget;
  QVERIFY( QFile::copy( format == QLatin1String( "shapefile" ) ? dir + QStringLiteral( "/d.dbf" ) : main, other ) );
  const QByteArray otherBefore = bytesOf( other );
  QVERIFY( QFile::link( linkTarget, dir + QLatin1Char( '/' ) + linkName ) );
  const QStringList ownFiles = dataSetNames( dir, QFileInfo( main ).fileName() );
  QMap<QString, QByteArray> ownBefore;
  for ( const QString &name : ownFiles )
    ownBefore.insert( name, bytesOf( dir + QLatin1Char( '/' ) + name ) );

  QString message;
  {
    auto layer = std::make_unique<SkrVectorLayer>( main, QStringLiteral( "d" ), QStringLiteral( "ogr" ), false );
    QVERIFY( layer->isValid() );
    QVERIFY( layer->startEditing() );
    QVERIFY( layer->deleteFeature( idOf( *layer, QStringLiteral( "b" ) ) ) );
    const bool committed = layer->commitChanges();
    message = layer->commitErrors().join( '\n' );
    QVERIFY2( committed == commitSucceeds, qPrintable( message ) );
  }
  QCOMPARE( bytesOf( other ), otherBefore );
  QVERIFY( isLink( dir + QLatin1Char( '/' ) + linkName ) );
  for ( const QString &name : ownFiles )
    QVERIFY2( !isLink( dir + QLatin1Char( '/' ) + name ), qPrintable( name ) );
  if ( !commitSucceeds )
  {
    QVERIFY2( message.contains( linkName ), qPrintable( message ) );
    for ( const QString &name : ownFiles )
      QCOMPARE( bytesOf( dir + QLatin1Char( '/' ) + name ), ownBefore.value( name ) );
  }
  // what the data set holds now, read by GDAL: the feature deleted (shapefile: marked, not packed), or all three
  GDALDatasetH ds = GDALOpenEx( main.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
  QVERIFY( ds );
  OGRLayerH read = GDALDatasetGetLayer( ds, 0 );
  int features = 0;
  OGR_L_ResetReading( read );
  while ( OGRFeatureH feature = OGR_L_GetNextFeature( read ) )
  {
    OGR_F_Destroy( feature );
    ++features;
  }
  GDALClose( ds );
  QCOMPARE( features, commitSucceeds ? 2 : 3 );
}

void TestSkrOwnedWrites::rulesOfTheFileSystemLayer_data()
{
  QTest::addColumn<QString>( "write" );
  QTest::addColumn<QString>( "standing" );
  QTest::addColumn<bool>( "allowed" );
  // under a data source's confinement that writes (the file "d.dat", whose sidecar "d.side" it
  // read), in a folder made for a write (private: a file of the user's in it is the write's, a
  // link never), outside both
  for ( const QString &write : { QStringLiteral( "source" ), QStringLiteral( "made folder" ), QStringLiteral( "none" ) } )
  {
    const bool bound = write != QLatin1String( "none" );
    const bool confined = write == QLatin1String( "source" );
    QTest::newRow( qPrintable( write + QStringLiteral( ": open to write a new name" ) ) ) << write << "new" << true;
    QTest::newRow( qPrintable( write + QStringLiteral( ": open to write a link to another file" ) ) ) << write << "link" << !bound;
    QTest::newRow( qPrintable( write + QStringLiteral( ": open to write a dangling link" ) ) ) << write << "dangling link" << !bound;
    QTest::newRow( qPrintable( write + QStringLiteral( ": open to write a file it did not make" ) ) ) << write << "stranger" << !confined;
    QTest::newRow( qPrintable( write + QStringLiteral( ": open to write a file it made" ) ) ) << write << "made" << true;
    QTest::newRow( qPrintable( write + QStringLiteral( ": rename a file it made onto a link" ) ) ) << write << "rename onto link" << !bound;
    QTest::newRow( qPrintable( write + QStringLiteral( ": rename a file it made onto a file it did not make" ) ) ) << write << "rename onto stranger" << !confined;
    QTest::newRow( qPrintable( write + QStringLiteral( ": rename a link onto a file it made" ) ) ) << write << "rename link" << !bound;
    QTest::newRow( qPrintable( write + QStringLiteral( ": rename a file it made onto a new name" ) ) ) << write << "rename made" << true;
    QTest::newRow( qPrintable( write + QStringLiteral( ": remove a link" ) ) ) << write << "remove link" << !bound;
    QTest::newRow( qPrintable( write + QStringLiteral( ": remove a file it did not make" ) ) ) << write << "remove stranger" << !confined;
    QTest::newRow( qPrintable( write + QStringLiteral( ": remove a file it made" ) ) ) << write << "remove made" << true;
  }
  QTest::newRow( "source: open to write a file of its data set it read" ) << "source" << "own" << true;
  QTest::newRow( "source: open to write a file of its data set, replaced since it read it" ) << "source" << "own replaced" << false;
  QTest::newRow( "source: open to write the file named" ) << "source" << "named" << true;
}

/*
 * The rules of the file system layer, one by one, on GDAL's own calls: within a write of the
 * program (a data source's confinement that writes, a folder made for a write) nothing acts on
 * a link or on a file the write did not make or read as its data; outside them, GDAL's ordinary
 * behaviour (the user's own GDAL calls from Python). What is refused leaves every file as it was.
 */
void TestSkrOwnedWrites::rulesOfTheFileSystemLayer()
{
  QFETCH( QString, write );
  QFETCH( QString, standing );
  QFETCH( bool, allowed );
  QTemporaryDir root;
  QVERIFY( root.isValid() );
  const QString top = QFileInfo( root.path() ).canonicalFilePath();
  QVERIFY( QDir( top ).mkpath( QStringLiteral( "data/made" ) ) && QDir( top ).mkpath( QStringLiteral( "outside" ) ) );
  const QString dir = write == QLatin1String( "made folder" ) ? top + QStringLiteral( "/data/made" ) : top + QStringLiteral( "/data" );
  // what a link leads to: another file of the user's in the source's place (a place rule alone lets it be written)
  QVERIFY( QDir( top ).mkpath( QStringLiteral( "data/sub" ) ) );
  const QString victim = top + QStringLiteral( "/data/sub/victim.dat" );
  QVERIFY( writeBytes( victim, "victim" ) );
  const QString named = top + QStringLiteral( "/data/d.dat" );
  QVERIFY( writeBytes( named, "named" ) );
  const QString own = top + QStringLiteral( "/data/d.side" );
  QVERIFY( writeBytes( own, "own" ) );
  const QString stranger = dir + QStringLiteral( "/stranger.dat" );
  QVERIFY( writeBytes( stranger, "stranger" ) );
  const QString link = dir + QStringLiteral( "/link.dat" );
  QVERIFY( QFile::link( standing == QLatin1String( "dangling link" ) ? top + QStringLiteral( "/data/sub/none.dat" ) : victim, link ) );
  const QByteArray made = QFile::encodeName( dir + QStringLiteral( "/made.dat" ) );

  const SkrSourceAccess::Confinement confinement( QFile::encodeName( named ), QString() );
  std::unique_ptr<SkrSourceAccess::ConfinementScope> confined;
  std::unique_ptr<SkrWriteLedger::MadeFolder> madeFolder;
  if ( write == QLatin1String( "source" ) )
  {
    confined.reset( new SkrSourceAccess::ConfinementScope( confinement, true ) );
    // the source reads its files
    for ( const QString &file : { named, own } )
    {
      VSILFILE *read = VSIFOpenL( QFile::encodeName( file ).constData(), "rb" );
      QVERIFY( read );
      VSIFCloseL( read );
    }
  }
  else if ( write == QLatin1String( "made folder" ) )
    madeFolder.reset( new SkrWriteLedger::MadeFolder( dir ) );
  // a file the write makes first, for the rows that act on one
  if ( standing.contains( QLatin1String( "made" ) ) || standing.startsWith( QLatin1String( "rename onto" ) ) || standing == QLatin1String( "rename link" ) )
  {
    VSILFILE *f = VSIFOpenL( made.constData(), "wb" );
    QVERIFY( f );
    VSIFWriteL( "made", 1, 4, f );
    VSIFCloseL( f );
  }
  if ( standing == QLatin1String( "own replaced" ) )
  {
    // another file takes the name after the source read it
    QVERIFY( writeBytes( own + QStringLiteral( ".new" ), "another" ) );
    QVERIFY( ::rename( QFile::encodeName( own + QStringLiteral( ".new" ) ).constData(), QFile::encodeName( own ).constData() ) == 0 );
  }
  const QMap<QString, QString> before = treeOf( top );

  CPLPushErrorHandler( CPLQuietErrorHandler );
  bool done = false;
  const auto openToWrite = [&done]( const QString &path )
  {
    // (a file to be made that may not be gets a handle that takes nothing)
    VSILFILE *f = VSIFOpenL( QFile::encodeName( path ).constData(), "wb" );
    done = f != nullptr;
    if ( f )
    {
      done = VSIFWriteL( "written", 1, 7, f ) == 7;
      done = VSIFCloseL( f ) == 0 && done;
    }
  };
  if ( standing == QLatin1String( "new" ) )
    openToWrite( dir + QStringLiteral( "/new.dat" ) );
  else if ( standing.endsWith( QLatin1String( "link" ) ) && !standing.startsWith( QLatin1String( "re" ) ) )
    openToWrite( link );
  else if ( standing == QLatin1String( "stranger" ) )
    openToWrite( stranger );
  else if ( standing == QLatin1String( "made" ) )
    openToWrite( QFile::decodeName( made ) );
  else if ( standing.startsWith( QLatin1String( "own" ) ) )
    openToWrite( own );
  else if ( standing == QLatin1String( "named" ) )
    openToWrite( named );
  else if ( standing == QLatin1String( "rename onto link" ) )
    done = VSIRename( made.constData(), QFile::encodeName( link ).constData() ) == 0;
  else if ( standing == QLatin1String( "rename onto stranger" ) )
    done = VSIRename( made.constData(), QFile::encodeName( stranger ).constData() ) == 0;
  else if ( standing == QLatin1String( "rename link" ) )
    done = VSIRename( QFile::encodeName( link ).constData(), made.constData() ) == 0;
  else if ( standing == QLatin1String( "rename made" ) )
    done = VSIRename( made.constData(), QFile::encodeName( dir + QStringLiteral( "/renamed.dat" ) ).constData() ) == 0;
  else if ( standing == QLatin1String( "remove link" ) )
    done = VSIUnlink( QFile::encodeName( link ).constData() ) == 0;
  else if ( standing == QLatin1String( "remove stranger" ) )
    done = VSIUnlink( QFile::encodeName( stranger ).constData() ) == 0;
  else if ( standing == QLatin1String( "remove made" ) )
    done = VSIUnlink( made.constData() ) == 0;
  const QString message = QString::fromUtf8( CPLGetLastErrorMsg() );
  CPLPopErrorHandler();
  confined.reset();
  madeFolder.reset();

  QCOMPARE( done, allowed );
  if ( !allowed )
  {
    // refused with a reason, and nothing changed (but the file that took the name of the own one)
    QVERIFY2( !message.isEmpty(), "refused without a reason" );
    QMap<QString, QString> after = treeOf( top );
    QCOMPARE( after, before );
  }
  else if ( write == QLatin1String( "none" ) && standing == QLatin1String( "link" ) )
    QCOMPARE( bytesOf( victim ), QByteArray( "written" ) ); // GDAL's ordinary behaviour: through the link
  if ( write != QLatin1String( "none" ) )
    QCOMPARE( bytesOf( victim ), QByteArray( "victim" ) );
}

void TestSkrOwnedWrites::runFolderRemovedByItsDescriptor_data()
{
  QTest::addColumn<QString>( "prefix" );
  QTest::addColumn<QString>( "swap" );
  for ( const QString &prefix : { QStringLiteral( "skerry-gdal" ), QStringLiteral( "skerry-runtime" ) } )
  {
    QTest::newRow( qPrintable( prefix + QStringLiteral( ": left as made" ) ) ) << prefix << "none";
    QTest::newRow( qPrintable( prefix + QStringLiteral( ": renamed away, a link to the user's folder in its place" ) ) ) << prefix << "link";
    QTest::newRow( qPrintable( prefix + QStringLiteral( ": renamed away, another folder in its place" ) ) ) << prefix << "folder";
  }
}

/*
 * A folder of the program's own for one run is removed by its descriptor: whatever took its
 * name meanwhile (a link to a folder of the user's, a folder of someone else's) stays with what
 * it holds; the folder made is emptied wherever it went, links in it removed, never followed.
 */
void TestSkrOwnedWrites::runFolderRemovedByItsDescriptor()
{
  QFETCH( QString, prefix );
  QFETCH( QString, swap );
  QTemporaryDir shared;
  QTemporaryDir users;
  QVERIFY( shared.isValid() && users.isValid() );
  const QString victimFolder = users.path();
  QVERIFY( writeBytes( victimFolder + QStringLiteral( "/thesis.txt" ), "years of work" ) );
  QVERIFY( QDir( victimFolder ).mkpath( QStringLiteral( "notes" ) ) && writeBytes( victimFolder + QStringLiteral( "/notes/n.txt" ), "notes" ) );
  const QMap<QString, QString> victimBefore = treeOf( victimFolder );

  std::unique_ptr<SkrRunFolder> folder( new SkrRunFolder( shared.path(), prefix ) );
  QVERIFY( folder->isValid() );
  const QString path = folder->path();
  QVERIFY( QFileInfo( path ).fileName().startsWith( prefix + QLatin1Char( '-' ) ) );
  QCOMPARE( QFileInfo( path ).permissions() & ( QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther ), QFileDevice::Permissions() );
  // what a run leaves in it: files, a folder, and a link to the user's folder (never followed)
  QVERIFY( writeBytes( path + QStringLiteral( "/index.db" ), "index" ) );
  QVERIFY( QDir( path ).mkpath( QStringLiteral( "deep/deeper" ) ) && writeBytes( path + QStringLiteral( "/deep/deeper/x" ), "x" ) );
  QVERIFY( QFile::link( victimFolder, path + QStringLiteral( "/user" ) ) );
  const QString away = shared.path() + QStringLiteral( "/renamed-away" );
  if ( swap != QLatin1String( "none" ) )
  {
    QVERIFY( QFile::rename( path, away ) );
    if ( swap == QLatin1String( "link" ) )
      QVERIFY( QFile::link( victimFolder, path ) );
    else
      QVERIFY( QDir().mkpath( path ) && writeBytes( path + QStringLiteral( "/someone.txt" ), "someone's" ) );
  }
  folder.reset();

  QCOMPARE( treeOf( victimFolder ), victimBefore );
  if ( swap == QLatin1String( "none" ) )
    QVERIFY( !QFileInfo::exists( path ) && !isLink( path ) );
  else
  {
    // the folder made was emptied where it went; what took its name is as it was
    QVERIFY( treeOf( away ).isEmpty() );
    if ( swap == QLatin1String( "link" ) )
      QVERIFY( isLink( path ) );
    else
      QCOMPARE( bytesOf( path + QStringLiteral( "/someone.txt" ) ), QByteArray( "someone's" ) );
  }
  // its record goes with it
  QVERIFY( !QFileInfo::exists( SkrRunFolder::recordFolder() + QLatin1Char( '/' ) + QFileInfo( path ).fileName() ) );
}

/*
 * A run killed before its end leaves its folder; the next run of the kind removes it, being
 * provably the user's (its record, its maker gone, the same folder, private), and nothing that
 * only looks like one: a folder of the name without a record, one whose record's maker still
 * runs, one opened up to others, a link in its place.
 */
void TestSkrOwnedWrites::leftoversOfKilledRunsSwept()
{
  QTemporaryDir shared;
  QVERIFY( shared.isValid() );
  // (a kind each: making a folder sweeps its kind)
  const QString left = QStringLiteral( "skerry-sweep-left" );
  const QString opened = QStringLiteral( "skerry-sweep-opened" );
  const QString linked = QStringLiteral( "skerry-sweep-linked" );

  // runs killed: children that make a folder each and are killed without their ends
  const auto killedRun = [&]( const QString &prefix, const std::function<void( const QString & )> &afterwards ) -> QString
  {
    int pipes[2];
    if ( ::pipe( pipes ) != 0 )
      return QString();
    const pid_t child = ::fork();
    if ( child == 0 )
    {
      // a child that hangs ends, and its parent reads nothing
      ::alarm( 60 );
      ::close( pipes[0] );
      SkrRunFolder *made = new SkrRunFolder( shared.path(), prefix );
      const QByteArray path = QFile::encodeName( made->path() ) + '\n';
      if ( ::write( pipes[1], path.constData(), static_cast<size_t>( path.size() ) ) < 0 )
        ::_exit( 2 );
      ::close( pipes[1] );
      ::pause();
      ::_exit( 0 );
    }
    ::close( pipes[1] );
    char buffer[4096];
    const ssize_t got = ::read( pipes[0], buffer, sizeof buffer - 1 );
    ::close( pipes[0] );
    ::kill( child, SIGKILL );
    int status = 0;
    ::waitpid( child, &status, 0 );
    const QString path = got > 1 ? QFile::decodeName( QByteArray( buffer, static_cast<int>( got ) ).trimmed() ) : QString();
    if ( !path.isEmpty() )
    {
      writeBytes( path + QStringLiteral( "/left.db" ), "left" );
      afterwards( path );
    }
    return path;
  };
  const QString leftFolder = killedRun( left, []( const QString & ) {} );
  const QString openedFolder = killedRun( opened, []( const QString &path )
  {
    QFile::setPermissions( path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther );
  } );
  QTemporaryDir users;
  QVERIFY( users.isValid() && writeBytes( users.path() + QStringLiteral( "/keep.txt" ), "keep" ) );
  const QString linkedFolder = killedRun( linked, [&users]( const QString &path )
  {
    QDir( path ).removeRecursively();
    QFile::link( users.path(), path );
  } );
  QVERIFY( !leftFolder.isEmpty() && !openedFolder.isEmpty() && !linkedFolder.isEmpty() );
  QVERIFY( QFileInfo::exists( leftFolder + QStringLiteral( "/left.db" ) ) );
  // one of the name without a record, and one whose maker (this process) still runs
  const QString unrecorded = shared.path() + QLatin1Char( '/' ) + left + QStringLiteral( "-abcdef" );
  QVERIFY( QDir().mkpath( unrecorded ) && writeBytes( unrecorded + QStringLiteral( "/x" ), "x" ) );
  QFile::setPermissions( unrecorded, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  SkrRunFolder running( shared.path(), left );
  QVERIFY( running.isValid() && writeBytes( running.path() + QStringLiteral( "/mine" ), "mine" ) );
  // making it swept the killed run's leftover of its kind, and nothing else
  QVERIFY( !QFileInfo::exists( leftFolder ) );
  QCOMPARE( bytesOf( unrecorded + QStringLiteral( "/x" ) ), QByteArray( "x" ) );
  QCOMPARE( SkrRunFolder::sweep( left ), 0 );
  QCOMPARE( bytesOf( running.path() + QStringLiteral( "/mine" ) ), QByteArray( "mine" ) );
  // one opened up to others, and a link in the place of one, are not provably the user's
  QCOMPARE( SkrRunFolder::sweep( opened ), 0 );
  QCOMPARE( SkrRunFolder::sweep( linked ), 0 );
  QCOMPARE( bytesOf( openedFolder + QStringLiteral( "/left.db" ) ), QByteArray( "left" ) );
  QVERIFY( isLink( linkedFolder ) );
  QCOMPARE( bytesOf( users.path() + QStringLiteral( "/keep.txt" ) ), QByteArray( "keep" ) );
  // their records are gone (they prove nothing any more)
  QVERIFY( !QFileInfo::exists( SkrRunFolder::recordFolder() + QLatin1Char( '/' ) + QFileInfo( openedFolder ).fileName() ) );
  QFile::setPermissions( openedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  QDir( openedFolder ).removeRecursively();
  QFile::remove( linkedFolder );
}

void TestSkrOwnedWrites::descriptorHandleActsAsGdals()
{
  // a file opened to write is handed to GDAL as a handle on the descriptor checked: it answers
  // every call as GDAL's own handle of the file does, and leaves the same bytes
  QTemporaryDir dir;
  QByteArray start( 10000, '\0' );
  for ( int i = 0; i < start.size(); ++i )
    start[i] = static_cast<char>( i * 7 );
  const QString ownPath = dir.filePath( QStringLiteral( "own.bin" ) );
  const QString gdalPath = dir.filePath( QStringLiteral( "gdal.bin" ) );
  QVERIFY( writeBytes( ownPath, start ) && writeBytes( gdalPath, start ) );
  QVERIFY( !SkrDescriptorFile::open( -1, "wb" ) && !SkrDescriptorFile::open( -1, "a+b" ) && !SkrDescriptorFile::open( -1, "rb" ) );
  const int fd = ::open( QFile::encodeName( ownPath ).constData(), O_RDWR | O_CLOEXEC );
  QVERIFY( fd >= 0 );
  std::unique_ptr<VSIVirtualHandle> own( SkrDescriptorFile::open( fd, "r+b" ) );
  VSILFILE *gdal = VSIFOpenL( QFile::encodeName( gdalPath ).constData(), "r+b" );
  QVERIFY( own && gdal );

  struct Step
  {
    const char *what;
    std::function<QByteArray( VSIVirtualHandle * )> on;
  };
  const auto read = []( qint64 bytes )
  {
    return [bytes]( VSIVirtualHandle * h )
    {
      QByteArray got( static_cast<int>( bytes ), '\0' );
      const size_t n = h->Read( got.data(), 1, static_cast<size_t>( bytes ) );
      return got.left( static_cast<int>( n ) ) + "|" + QByteArray::number( static_cast<qulonglong>( h->Tell() ) ) + "|" + QByteArray::number( h->Eof() );
    };
  };
  const auto write = []( const QByteArray & bytes )
  {
    return [bytes]( VSIVirtualHandle * h )
    {
      return QByteArray::number( static_cast<qulonglong>( h->Write( bytes.constData(), 1, static_cast<size_t>( bytes.size() ) ) ) ) + "|"
             + QByteArray::number( static_cast<qulonglong>( h->Tell() ) );
    };
  };
  const auto seek = []( qint64 offset, int whence )
  {
    return [offset, whence]( VSIVirtualHandle * h )
    {
      return QByteArray::number( h->Seek( static_cast<vsi_l_offset>( offset ), whence ) ) + "|" + QByteArray::number( static_cast<qulonglong>( h->Tell() ) );
    };
  };
  const QList<Step> steps
  {
    { "read from the start", read( 100 ) },
    { "write after a read", write( "written after reading" ) },
    { "read after a write, no seek between", read( 30 ) },
    { "seek to the end", seek( 0, SEEK_END ) },
    { "write past the end", write( QByteArray( 5000, 'e' ) ) },
    { "seek back to the start", seek( 0, SEEK_SET ) },
    { "read short at the end", read( 20000 ) },
    { "seek from where it is", seek( static_cast<qint64>( -100 ), SEEK_CUR ) },
    { "read after the end was met", read( 10 ) },
    { "seek to where it is", seek( 110, SEEK_SET ) },
    { "write in the middle", write( "middle" ) },
    { "the length while a write is held", [&own]( VSIVirtualHandle * h )
      {
        // told without moving by the one, found at the end by the other
        if ( h == own.get() )
        {
          qint64 length = -2;
          return QByteArray::number( SkrDescriptorFile::lengthOf( h, &length ) ? length : -2 ) + "|" + QByteArray::number( static_cast<qulonglong>( h->Tell() ) );
        }
        const vsi_l_offset at = h->Tell();
        h->Seek( 0, SEEK_END );
        const vsi_l_offset end = h->Tell();
        h->Seek( at, SEEK_SET );
        return QByteArray::number( static_cast<qulonglong>( end ) ) + "|" + QByteArray::number( static_cast<qulonglong>( h->Tell() ) );
      }
    },
    { "read on after the length", read( 16 ) },
    { "flush", []( VSIVirtualHandle * h ) { return QByteArray::number( h->Flush() ); } },
    { "read at a place", []( VSIVirtualHandle * h )
      {
        QByteArray got( 64, '\0' );
        return got.left( static_cast<int>( h->PRead( got.data(), 64, 100 ) ) );
      }
    },
    { "cut short", []( VSIVirtualHandle * h ) { return QByteArray::number( h->Truncate( 7000 ) ) + "|" + QByteArray::number( static_cast<qulonglong>( h->Tell() ) ); } },
    { "seek to the end after the cut", seek( 0, SEEK_END ) },
  };
  VSIVirtualHandle *gdals = reinterpret_cast<VSIVirtualHandle *>( gdal );
  qint64 notOwn = -2;
  QVERIFY( !SkrDescriptorFile::lengthOf( gdals, &notOwn ) && notOwn == -2 );
  for ( const Step &step : steps )
    QVERIFY2( step.on( own.get() ) == step.on( gdals ), step.what );
  QCOMPARE( own->Close(), 0 );
  QCOMPARE( VSIFCloseL( gdal ), 0 );
  QCOMPARE( bytesOf( ownPath ), bytesOf( gdalPath ) );
  QCOMPARE( bytesOf( ownPath ).size(), 7000 );

  // a file read that is not there is answered from the look the opening takes, as GDAL's own
  // file system answers it (the error drivers read, errno); one that is there still opens
  const QByteArray missing = QFile::encodeName( dir.filePath( QStringLiteral( "missing.cpg" ) ) );
  for ( const char *access : { "rb", "r" } )
  {
    VSIErrorReset();
    errno = 0;
    QVERIFY( !VSIFOpenExL( missing.constData(), access, TRUE ) );
    QCOMPARE( errno, ENOENT );
    QCOMPARE( VSIGetLastErrorNo(), VSIE_FileError );
    QCOMPARE( QByteArray( VSIGetLastErrorMsg() ), missing + ": " + QByteArray( std::strerror( ENOENT ) ) );
    VSIErrorReset();
    QVERIFY( !VSIFOpenExL( missing.constData(), access, FALSE ) );
    QCOMPARE( VSIGetLastErrorNo(), VSIE_None );
  }
  VSILFILE *there = VSIFOpenExL( QFile::encodeName( ownPath ).constData(), "rb", TRUE );
  QVERIFY( there );
  VSIFCloseL( there );
}

void TestSkrOwnedWrites::descriptorHandleCutsOnlyWhatReachedTheFile()
{
  // a cut of a file whose writes the stream still holds is made only once they reached the
  // file: where they cannot (the disk full, the file size limit), the cut fails and says so
  QTemporaryDir dir;
  const QString path = dir.filePath( QStringLiteral( "cut.bin" ) );
  QVERIFY( writeBytes( path, QByteArray( 3000, 'a' ) ) );
  const int fd = ::open( QFile::encodeName( path ).constData(), O_RDWR | O_CLOEXEC );
  QVERIFY( fd >= 0 );
  std::unique_ptr<VSIVirtualHandle> own( SkrDescriptorFile::open( fd, "r+b" ) );
  QVERIFY( own );
  struct rlimit before;
  QCOMPARE( ::getrlimit( RLIMIT_FSIZE, &before ), 0 );
  struct rlimit small = before;
  small.rlim_cur = 4096;
  const auto oldHandler = ::signal( SIGXFSZ, SIG_IGN );
  QCOMPARE( ::setrlimit( RLIMIT_FSIZE, &small ), 0 );
  // held by the stream: past the limit
  const bool placed = own->Seek( 5000, SEEK_SET ) == 0 && own->Write( "bytes", 1, 5 ) == 5;
  const int cut = own->Truncate( 100 );
  ::setrlimit( RLIMIT_FSIZE, &before );
  ::signal( SIGXFSZ, oldHandler );
  QVERIFY( placed );
  QCOMPARE( cut, -1 );
  QCOMPARE( bytesOf( path ), QByteArray( 3000, 'a' ) );
  own->Close();
}

SKERRY_TEST_MAIN( TestSkrOwnedWrites )
#include "testskrownedwrites.moc"
