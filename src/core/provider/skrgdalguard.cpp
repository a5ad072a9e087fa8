#include "skrgdalguard.h"

#include "skrcommitcopy.h"
#include "skrcurlprotocols.h"
#include "skrdxfinserts.h"
#include "skrdescriptorfile.h"
#include "skrlocalwrites.h"
#include "skrogrconnectionstring.h"
#include "skropenbudget.h"
#include "skrpassingfilesystem.h"
#include "skrprojfiles.h"
#include "skrresolvedplaces.h"
#include "skrrunfolder.h"
#include "skrsourceaccess.h"
#include "skrsqliteguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi_error.h>
#include <cpl_vsi_virtual.h>
#include <gdal_priv.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
  QString guardTr( const char *text )
  {
    return QCoreApplication::translate( "SkrGdalGuard", text );
  }

  //! A virtual raster larger than this is not read to be checked (and so not opened).
  const vsi_l_offset MAX_VRT_SIZE = 256 * 1024 * 1024;
  //! A service description is searched for its server's address in this much of it.
  const vsi_l_offset MAX_DESCRIPTION_READ = 1024 * 1024;

  //! Fails the current GDAL call with \a message, which the messages of a failed open repeat.
  void refuse( const QString &message )
  {
    SkrSourceAccess::noteRefusal( message );
    CPLError( CE_Failure, CPLE_AppDefined, "%s", message.toUtf8().constData() );
  }

  // --- the drivers' opening functions ----------------------------------------------------

  using OpenFunction = GDALDataset *( * )( GDALOpenInfo * );
  //! The opening function of the drivers written in the older way (OGDI, spreadsheets, ...).
  using OpenWithDriverFunction = GDALDataset *( * )( GDALDriver *, GDALOpenInfo * );
  using IdentifyFunction = int ( * )( GDALOpenInfo * );

  enum class DriverKind
  {
    VirtualRaster,
    Memory,
    Network,
    OwnFiles,
    Fits,
    Plain, //!< judged by the list alone
  };

  //! A driver whose open goes through the guard: what it opened with before.
  struct WrappedDriver
  {
    OpenFunction open = nullptr;
    OpenWithDriverFunction openWithDriver = nullptr;
    IdentifyFunction identify = nullptr;
    DriverKind kind = DriverKind::Network;
    const char *name = nullptr;
  };

  // the drivers that are clients of a server: a file or text they identify says where to fetch from
  const char *const NETWORK_DRIVERS[] = { "WMS", "WMTS", "WCS", "HTTP", "PLMOSAIC", "PLSCENES", "EEDA", "EEDAI", "DAAS", "OGCAPI", "NGW",
                                          "WFS", "OAPIF", "CSW", "Elasticsearch", "CouchDB", "Carto", "AmigoCloud", nullptr
                                        };

  /**
   * The drivers that open the files their open syntax names through libraries of their own
   * (netCDF, HDF4, HDF5, SQLite, OGDI), past GDAL's file system and its refusal of pipes and
   * devices: "NETCDF:\"path\":var", "HDF5:\"path\"://x", "HDF4_SDS:type:\"path\":0",
   * "GPKG:path:table", "SQLITE:path", "gltp:/vrf/path".
   */
  const char *const OWN_FILE_DRIVERS[] = { "netCDF", "HDF4", "HDF4Image", "HDF5", "HDF5Image", "BAG", "GPKG", "SQLite", "OGR_OGDI", nullptr };

  /**
   * The drivers a project or style may open its sources with, and any data set may open what
   * it names (the sources of a virtual file, the overviews of a raster): the formats a desktop
   * GIS user brings, each read through GDAL's own file system (so that the confinement of a
   * source to its place holds for it), and the services the remote policy governs. What is
   * not here opens only as the source the user chose (a dialog, the command line) or a file
   * the user trusts named: drivers that read through libraries of their own (netCDF, HDF4/5,
   * FITS, GRIB, KML through libkml, GMLAS through Xerces, OGDI, PDF...), those that read files
   * a header names anywhere (PDS, ERS, ISIS, VICAR, NITF...), database clients, and the rest.
   */
  const char *const LISTED_DRIVERS[] =
  {
    // --- rasters
    "GTiff",          // GeoTIFF and cloud-optimised GeoTIFF; its .ovr, .msk and .aux.xml lie beside it
    "PNG",            // images with a world file
    "JPEG",           // images with a world file; also the tiles of GeoPackages and web services
    "JP2OpenJPEG",    // JPEG 2000, its code stream read through GDAL's file system
    "GIF",            // images with a world file
    "BIGGIF",         // GIF files too large for the GIF driver
    "BMP",            // images with a world file
    "WEBP",           // images; also the tiles of GeoPackages and MBTiles
    "HFA",            // Erdas Imagine .img (its .rrd overviews and .ige spill file lie beside it)
    "AAIGrid",        // Arc/Info ASCII grids
    "GRASSASCIIGrid", // GRASS ASCII grids
    "AIG",            // Arc/Info binary grids: the .adf files of the grid's folder
    "EHdr",           // .bil/.bip/.bsq grids with their .hdr beside them (the usual DEM download)
    "ENVI",           // ENVI images: the data file with its .hdr beside it
    "SAGA",           // SAGA grids (.sdat with its .sgrd)
    "GSAG",           // Golden Software ASCII grids
    "GSBG",           // Golden Software binary grids
    "GS7BG",          // Golden Software 7 binary grids
    "XYZ",            // ASCII gridded XYZ
    "DTED",           // DEM: DTED elevation tiles
    "SRTMHGT",        // DEM: SRTM .hgt tiles
    "USGSDEM",        // DEM: USGS ASCII DEM and CDED
    "VRT",            // virtual rasters, checked (raw bands, nested sources) as every data set is
    "GPKG",           // GeoPackage, rasters and vectors
    "MBTiles",        // MBTiles tile sets
    "WMS",            // web map services: under the remote policy (SkrSourceAccess)
    "WMTS",           // web map tile services: under the remote policy
    "WCS",            // web coverage services: under the remote policy
    // --- vectors
    "ESRI Shapefile", // shapefiles: .shp, .shx, .dbf, .prj, .cpg, .qix beside them
    "GeoJSON",        // GeoJSON
    "GeoJSONSeq",     // GeoJSON text sequences
    "FlatGeobuf",     // FlatGeobuf
    "GML",            // GML, read without writing a .gfs beside it
    "KML",            // KML, read by GDAL's own parser
    "GPX",            // GPS exchange files
    "CSV",            // delimited text with coordinates or WKT
    "MapInfo File",   // MapInfo .tab/.mif files
    "DXF",            // AutoCAD DXF drawings
    "SQLite",         // SQLite and SpatiaLite databases (read within the SQLite time budget)
    "OpenFileGDB",    // file geodatabases: the files of the .gdb folder
    "OSM",            // OpenStreetMap .osm and .pbf extracts
    "OGR_VRT",        // OGR virtual files, checked as every data set is: their sources open by this list
    "WFS",            // web feature services: under the remote policy
    "OAPIF",          // OGC API features services: under the remote policy
    nullptr
  };

  constexpr int SLOT_COUNT = 512;
  std::array<WrappedDriver, SLOT_COUNT> sSlots;
  std::atomic<int> sSlotsUsed( 0 );

  GDALDataset *guardedOpen( const WrappedDriver &driver, GDALDriver *self, GDALOpenInfo *info );

  template <int N>
  GDALDataset *openThroughSlot( GDALOpenInfo *info )
  {
    return guardedOpen( sSlots[N], nullptr, info );
  }

  template <int N>
  GDALDataset *openWithDriverThroughSlot( GDALDriver *self, GDALOpenInfo *info )
  {
    return guardedOpen( sSlots[N], self, info );
  }

  template <int... N>
  constexpr std::array<OpenFunction, sizeof...( N )> slotFunctions( std::integer_sequence<int, N...> )
  {
    return { { &openThroughSlot<N>... } };
  }

  template <int... N>
  constexpr std::array<OpenWithDriverFunction, sizeof...( N )> slotWithDriverFunctions( std::integer_sequence<int, N...> )
  {
    return { { &openWithDriverThroughSlot<N>... } };
  }

  const std::array<OpenFunction, SLOT_COUNT> SLOT_FUNCTIONS = slotFunctions( std::make_integer_sequence<int, SLOT_COUNT>() );
  const std::array<OpenWithDriverFunction, SLOT_COUNT> SLOT_WITH_DRIVER_FUNCTIONS = slotWithDriverFunctions( std::make_integer_sequence<int, SLOT_COUNT>() );

  //! Whether the driver opens through one of the slots already.
  bool isWrapped( const GDALDriver *driver )
  {
    return std::find( SLOT_FUNCTIONS.begin(), SLOT_FUNCTIONS.end(), driver->pfnOpen ) != SLOT_FUNCTIONS.end()
           || std::find( SLOT_WITH_DRIVER_FUNCTIONS.begin(), SLOT_WITH_DRIVER_FUNCTIONS.end(), driver->pfnOpenWithDriverArg ) != SLOT_WITH_DRIVER_FUNCTIONS.end();
  }

  //! Whether the driver would take what \a info names (its own identification; no identification: the name alone).
  bool driverTakes( const WrappedDriver &driver, GDALOpenInfo *info )
  {
    if ( driver.identify )
      return driver.identify( info ) != FALSE; // "unknown" counts as taken
    if ( driver.kind == DriverKind::Network )
      return SkrSourceAccess::isRemote( QString::fromUtf8( info->pszFilename ) );
    // OGDI opens only the names of its own syntax ("gltp:/driver/path", "gltp://host/...")
    if ( qstrcmp( driver.name, "OGR_OGDI" ) == 0 )
      return QString::fromUtf8( info->pszFilename ).startsWith( QLatin1String( "gltp:" ), Qt::CaseInsensitive );
    return true;
  }

  //! Up to \a limit bytes of the file \a info opened, read from its start; the read position stays where it was.
  QByteArray readOpened( GDALOpenInfo *info, vsi_l_offset limit, bool *tooLarge = nullptr )
  {
    if ( tooLarge )
      *tooLarge = false;
    if ( !info->fpL )
      return QByteArray();
    const vsi_l_offset position = VSIFTellL( info->fpL );
    VSIFSeekL( info->fpL, 0, SEEK_END );
    const vsi_l_offset size = VSIFTellL( info->fpL );
    QByteArray data;
    if ( size > limit && tooLarge )
      *tooLarge = true;
    else
    {
      data.resize( static_cast<int>( std::min( size, limit ) ) );
      VSIFSeekL( info->fpL, 0, SEEK_SET );
      data.resize( static_cast<int>( VSIFReadL( data.data(), 1, static_cast<size_t>( data.size() ), info->fpL ) ) );
    }
    VSIFSeekL( info->fpL, position, SEEK_SET );
    return data;
  }

  bool virtualRasterMayOpen( GDALOpenInfo *info, QString *error )
  {
    const QString name = QString::fromUtf8( info->pszFilename );
    // "vrt://path?options": the path is opened by GDAL as any other, through these guards
    if ( name.startsWith( QLatin1String( "vrt://" ), Qt::CaseInsensitive ) )
      return true;
    QByteArray xml;
    QString vrtPath;
    if ( info->fpL )
    {
      bool tooLarge = false;
      xml = readOpened( info, MAX_VRT_SIZE, &tooLarge );
      if ( tooLarge )
      {
        *error = guardTr( "The virtual data set %1 is too large to be checked." ).arg( name );
        return false;
      }
      vrtPath = name;
    }
    else
    {
      // written inline: the name is the document
      xml = info->pszFilename;
    }
    const QString rootPath = QString::fromUtf8( CSLFetchNameValueDef( info->papszOpenOptions, "ROOT_PATH", "" ) );
    return SkrGdalGuard::checkRawBands( xml, vrtPath, rootPath, error );
  }

  bool networkDriverMayOpen( const WrappedDriver &driver, GDALOpenInfo *info, QString *error )
  {
    const QString name = QString::fromUtf8( info->pszFilename );
    // the service's address is in the open syntax or in the description file
    QString text = name;
    if ( info->fpL && !name.contains( QLatin1String( "://" ) ) )
      text = QString::fromUtf8( readOpened( info, MAX_DESCRIPTION_READ ) );
    // whatever the policy, what the service is fetched from is fetched over the web
    if ( !SkrSourceAccess::checkAddressSchemes( text, error, name.left( 256 ) ) )
      return false;
    if ( SkrSourceAccess::remotePolicy() == SkrSourceAccess::RemoteAllowed )
      return true;
    const QString host = SkrSourceAccess::describedHost( text, QString::fromLatin1( driver.name ) );
    return SkrSourceAccess::checkRemote( name.left( 256 ), host, error );
  }

  // --- drivers that open files by themselves ----------------------------------------------

  /**
   * The names the open syntax \a name may hand a driver's own library as a file: the name
   * itself and every run of its fields between colons (a field in double quotes may hold
   * colons), whichever of them the driver takes for the file.
   */
  QStringList fileNamesIn( const QString &name )
  {
    QStringList names { name };
    char **fields = CSLTokenizeString2( name.toUtf8().constData(), ":", CSLT_HONOURSTRINGS | CSLT_ALLOWEMPTYTOKENS );
    const int count = std::min( CSLCount( fields ), 64 );
    for ( int first = 0; first < count; ++first )
    {
      QString run;
      for ( int last = first; last < count && last < first + 8; ++last )
      {
        run += ( last > first ? QStringLiteral( ":" ) : QString() ) + QString::fromUtf8( fields[last] );
        if ( !run.isEmpty() )
          names << run;
      }
    }
    CSLDestroy( fields );
    names.removeDuplicates();
    return names;
  }

  //! Whether \a path, and every file below it when it is a folder (as far as \a budget goes), is data.
  bool isDataTree( const QString &path, int depth, int &budget, QString *error )
  {
    if ( !SkrGdalGuard::isDataFile( path, error ) )
      return false;
    if ( depth > 8 || !QFileInfo( path ).isDir() )
      return true;
    const QFileInfoList entries = QDir( path ).entryInfoList( QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot );
    for ( const QFileInfo &entry : entries )
    {
      if ( --budget < 0 )
      {
        *error = guardTr( "%1 holds too many files to be checked." ).arg( path );
        return false;
      }
      if ( !isDataTree( entry.filePath(), depth + 1, budget, error ) )
        return false;
    }
    return true;
  }

  /**
   * An OGDI source "gltp:/driver/path[:layer]" reads the files of a folder tree (a VPF
   * library reads its database's tables in the folder above too): every one of them must be
   * data. (A source on an OGDI server, "gltp://host/...", reads nothing here.)
   */
  bool ogdiMayOpen( const QString &name, QString *error )
  {
    const QString rest = name.mid( 5 );
    if ( rest.startsWith( QLatin1String( "//" ) ) )
      return true;
    const int driverEnd = rest.indexOf( QLatin1Char( '/' ), 1 );
    if ( driverEnd < 0 )
      return true;
    const QString path = rest.mid( driverEnd );
    int budget = 100000;
    for ( const QString &candidate : { path, path.section( QLatin1Char( ':' ), 0, 0 ) } )
    {
      if ( !isDataTree( candidate, 0, budget, error ) )
        return false;
    }
    const QDir database = QFileInfo( path.section( QLatin1Char( ':' ), 0, 0 ) ).dir();
    const QStringList tables = database.entryList( { QStringLiteral( "dht*" ), QStringLiteral( "lat*" ) }, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::CaseSensitive | QDir::NoDotAndDotDot );
    const QStringList upper = database.entryList( { QStringLiteral( "DHT*" ), QStringLiteral( "LAT*" ) }, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::CaseSensitive | QDir::NoDotAndDotDot );
    for ( const QString &table : tables + upper )
    {
      if ( !SkrGdalGuard::isDataFile( database.filePath( table ), error ) )
        return false;
    }
    return true;
  }

  /**
   * Whether the open syntax \a name holds an address: a scheme ("http", "file", "s3"...)
   * and "://" where the name or one of its fields begins (NETCDF:"http://host/x.nc":var,
   * "[mode=dap]http://host/x"). The "://" of an HDF5 data set's path follows the field of
   * its file, not a scheme (HDF5:"/d/x.h5"://group/set): it is a path inside the file, and
   * so is it after a field that names a file on disk (HDF5:data://set).
   */
  bool namesAddress( const QString &name )
  {
    if ( !name.contains( QLatin1String( "://" ) ) )
      return false;
    static const QRegularExpression sAddress( QStringLiteral( "(?:^|[:\"\\[\\]])([A-Za-z][A-Za-z0-9+.-]*)://" ) );
    QRegularExpressionMatchIterator matches = sAddress.globalMatch( name );
    while ( matches.hasNext() )
    {
      const QRegularExpressionMatch match = matches.next();
      if ( match.capturedStart( 1 ) > 0 && name.at( match.capturedStart( 1 ) - 1 ) == QLatin1Char( ':' ) && QFileInfo::exists( match.captured( 1 ) ) )
        continue;
      return true;
    }
    return false;
  }

  /**
   * Whether \a name, handed to a library that fetches by itself what an address names
   * (netCDF's remote data access, cfitsio), may be opened: an address in it is a remote
   * source under the remote policy. True when it holds none.
   */
  bool addressesMayOpen( const WrappedDriver &driver, const QString &name, QString *error )
  {
    if ( !namesAddress( name ) )
      return true;
    return SkrSourceAccess::checkRemote( name.left( 256 ), SkrSourceAccess::describedHost( name, QString::fromLatin1( driver.name ) ), error );
  }

  bool ownFilesMayOpen( const WrappedDriver &driver, GDALOpenInfo *info, QString *error )
  {
    const QString name = QString::fromUtf8( info->pszFilename );
    if ( name.startsWith( QLatin1String( "gltp:" ), Qt::CaseInsensitive ) )
      return ogdiMayOpen( name, error );
    if ( !addressesMayOpen( driver, name, error ) )
      return false;
    // files under GDAL's virtual file systems are read through GDAL's, which is guarded
    const QStringList names = fileNamesIn( name );
    for ( const QString &file : names )
    {
      if ( !file.startsWith( QLatin1String( "/vsi" ) ) && !SkrGdalGuard::isDataFile( file, error ) )
        return false;
    }
    return true;
  }

  /**
   * The FITS driver hands its file name to cfitsio, which reads a syntax of its own in it:
   * "in.fits(out)" writes a copy of the file to out, brackets filter and compute, addresses
   * and "-" or "stdin" read from elsewhere, "!" overwrites. Only the plain name of an existing
   * regular file goes there, in either form the driver takes ("path" or FITS:"path":hdu).
   */
  bool fitsMayOpen( const WrappedDriver &driver, GDALOpenInfo *info, QString *error )
  {
    const QString name = QString::fromUtf8( info->pszFilename );
    if ( !addressesMayOpen( driver, name, error ) )
      return false;
    QString file = name;
    if ( name.startsWith( QLatin1String( "FITS:" ), Qt::CaseInsensitive ) )
    {
      const QString rest = name.mid( 5 );
      if ( rest.startsWith( QLatin1Char( '"' ) ) )
      {
        const int close = rest.indexOf( QLatin1Char( '"' ), 1 );
        file = close > 0 ? rest.mid( 1, close - 1 ) : rest.mid( 1 );
      }
      else
      {
        const int colon = rest.lastIndexOf( QLatin1Char( ':' ) );
        file = colon >= 0 ? rest.left( colon ) : rest;
      }
    }
    // the characters of ordinary path names: cfitsio gives none of them a meaning of its own
    static const QString sSyntax = QStringLiteral( "(){}[]!+*?$~#|<>;&`'\"\\:@%^=," );
    const QString base = QFileInfo( file ).fileName();
    bool plain = !file.isEmpty() && !file.startsWith( QLatin1Char( '-' ) ) && file.trimmed() == file
                 && !file.startsWith( QLatin1String( "stdin" ), Qt::CaseInsensitive ) && !file.startsWith( QLatin1String( "stdout" ), Qt::CaseInsensitive )
                 && !base.startsWith( QLatin1Char( '-' ) );
    for ( const QChar c : qAsConst( file ) )
    {
      if ( sSyntax.contains( c ) || ( c.isSpace() && c != QLatin1Char( ' ' ) ) )
        plain = false;
    }
    if ( !plain || !QFileInfo( file ).isFile() || !SkrGdalGuard::isDataFile( file, error ) )
    {
      if ( error && error->isEmpty() )
        *error = guardTr( "%1 is not the plain name of an existing FITS file, and the FITS library would read more in it than a file name." ).arg( name.left( 256 ) );
      return false;
    }
    return true;
  }

  //! How deep opens of data sets nest on this thread (a driver opening what its data set names).
  thread_local int tOpenDepth = 0;
  //! The data set whose open the current nested opens on this thread happen in.
  thread_local const char *tOpening = nullptr;
  //! Whether a driver is opening the source of the confinement in force on this thread (the files it opens are the data set's).
  thread_local bool tOpeningSource = false;

  /**
   * The file the open syntax \a name names ("GPKG:path:table", "NETCDF:\"path\":var",
   * "HDF4_SDS:type:\"path\":0"), as the driver reads it: the first run of its fields that
   * is a path on disk or beneath GDAL's virtual file systems (a path may hold colons), or
   * else the first single field past the prefix that names a file in the working folder
   * (NETCDF:\"plain.nc\":var, given from the file's folder). Empty when none is.
   */
  QString syntaxFileOf( const QString &name )
  {
    const QStringList candidates = fileNamesIn( name );
    for ( const QString &candidate : candidates )
    {
      if ( candidate == name || candidate.startsWith( QLatin1String( "//" ) ) )
        continue;
      if ( candidate.startsWith( QLatin1String( "/vsi" ) ) )
        return candidate;
      if ( candidate.contains( QLatin1Char( '/' ) ) && QFileInfo::exists( candidate ) )
        return candidate;
    }
    // a relative name without a slash: one whole field, not the prefix (a layer's or a
    // variable's name has no suffix, and comes after the file)
    char **fields = CSLTokenizeString2( name.toUtf8().constData(), ":", CSLT_HONOURSTRINGS | CSLT_ALLOWEMPTYTOKENS );
    const int count = std::min( CSLCount( fields ), 64 );
    QString found;
    for ( int i = 1; i < count && found.isEmpty(); ++i )
    {
      const QString field = QString::fromUtf8( fields[i] );
      const QFileInfo info( field );
      if ( !field.isEmpty() && !field.contains( QLatin1Char( '/' ) ) && info.exists() && ( info.isFile() || field.contains( QLatin1Char( '.' ) ) ) )
        found = field;
    }
    CSLDestroy( fields );
    return found;
  }

  /**
   * The file \a name reads as a data set: the real local file, or a file inside a virtual
   * file system (a member of an archive, not the archive), or the one its open syntax
   * names; empty when none.
   */
  QString dataFileOf( const char *name )
  {
    const QString text = QString::fromUtf8( name );
    if ( text.isEmpty() || text.startsWith( QLatin1Char( '<' ) ) || SkrSourceAccess::isRemote( text ) )
      return QString();
    if ( text.startsWith( QLatin1String( "/vsi" ) ) )
      return text;
    if ( QFileInfo::exists( text ) )
      return QFileInfo( text ).canonicalFilePath();
    const QString file = syntaxFileOf( text );
    if ( file.startsWith( QLatin1String( "/vsi" ) ) )
      return file;
    return file.isEmpty() ? QString() : QFileInfo( file ).canonicalFilePath();
  }

  // --- the files an open syntax names ----------------------------------------------------

  using Standing = SkrLocalWrites::Standing;
  bool confinementAllows( const char *rawName, bool write, QString *error, const Standing *standing = nullptr );

  /**
   * The open syntaxes whose file part is known, so that the file they name is held to the
   * place of the source that names it, whatever driver or library then opens it (SQLite
   * opens the file of "GPKG:path:table" by itself, past GDAL's file system). A name of
   * another "PREFIX:" form is not opened inside a source that is confined: what it reads
   * is not known here. A wrapper ("vrt://", SkrGdalGuard::wrappedName()) is judged by the
   * name it wraps.
   */
  const char *const FILE_SYNTAXES[] =
  {
    "GPKG:", "SQLITE:", "VirtualShape:", "file:", "RASTERLITE:", "MBTILES:",
    "CSV:", "GeoJSON:", "GeoJSONSeq:", "ESRIJSON:", "TopoJSON:", "MVT:", "FGB:",
    "GTIFF_DIR:", "GTIFF_RAW:", "JPEG_SUBFILE:", "J2K_SUBFILE:", "NITF_IM:", "NITF_TOC_ENTRY:",
    "NETCDF:", "HDF5:", "HDF4_SDS:", "HDF4_GR:", "HDF4_GD:", "HDF4_EOS:", "BAG:", "ZARR:",
    "PDF:", "PDF_IMAGE:", "PDS4:", "FITS:",
    nullptr
  };

  //! The prefix of the open syntax \a name begins with ("GPKG:", "vrt://"), empty when it has none.
  QString syntaxPrefixOf( const QString &name )
  {
    static const QRegularExpression sPrefix( QStringLiteral( "^[A-Za-z][A-Za-z0-9_]*:(//)?" ) );
    const QRegularExpressionMatch match = sPrefix.match( name );
    return match.hasMatch() ? match.captured( 0 ) : QString();
  }

  bool isFileSyntax( const QString &prefix )
  {
    for ( const char *const *known = FILE_SYNTAXES; *known; ++known )
    {
      if ( prefix.startsWith( QLatin1String( *known ), Qt::CaseInsensitive ) )
        return true;
    }
    return false;
  }

  /**
   * The file an SQLite address ("file:path?options") names, as SQLite reads it: the path
   * without the query and fragment, its escapes decoded, after an authority when it has one
   * (SQLite takes "file://localhost/path" as it takes "file:///path").
   */
  QString sqliteAddressFile( const QString &address )
  {
    QString path = address.mid( 5 ).section( QLatin1Char( '#' ), 0, 0 ).section( QLatin1Char( '?' ), 0, 0 );
    if ( path.startsWith( QLatin1String( "//" ) ) )
    {
      const int slash = path.indexOf( QLatin1Char( '/' ), 2 );
      path = slash < 0 ? QString() : path.mid( slash );
    }
    return QUrl::fromPercentEncoding( path.toUtf8() );
  }

  /**
   * The local files and folders the open syntax \a name may have a driver or its library
   * read: every run of its fields between colons (and between commas, for the syntaxes that
   * give offsets first) that names something on disk, the path of an SQLite address
   * ("file:path?options") and the file beneath GDAL's virtual file systems. A run without a
   * slash or dot, a layer or table name most likely, is taken for a file only where the
   * syntax puts the file ("GPKG:name:table", "SQLITE:name").
   */
  QStringList filesNamedBy( const QString &name )
  {
    QStringList candidates;
    QSet<QString> exact;
    const auto addExact = [&candidates, &exact]( const QString &path )
    {
      candidates << path;
      exact.insert( path );
    };
    const QString prefix = syntaxPrefixOf( name );
    const QString rest = name.mid( prefix.size() );
    if ( prefix.compare( QLatin1String( "SQLITE:" ), Qt::CaseInsensitive ) == 0
              || prefix.compare( QLatin1String( "VirtualShape:" ), Qt::CaseInsensitive ) == 0 )
      addExact( rest );
    else if ( prefix.compare( QLatin1String( "GPKG:" ), Qt::CaseInsensitive ) == 0 )
    {
      char **fields = CSLTokenizeString2( name.toUtf8().constData(), ":", CSLT_HONOURSTRINGS );
      if ( CSLCount( fields ) >= 2 )
        addExact( QString::fromUtf8( fields[1] ) );
      CSLDestroy( fields );
    }
    for ( const QString &run : fileNamesIn( name ) )
    {
      candidates << run;
      for ( const QString &piece : { run.section( QLatin1Char( ',' ), -1 ), run.section( QLatin1Char( ',' ), 0, 0 ) } )
      {
        if ( piece != run )
          candidates << piece;
      }
    }

    QStringList files;
    for ( const QString &candidate : qAsConst( candidates ) )
    {
      if ( candidate.isEmpty() || candidate == name )
        continue;
      QString file;
      if ( candidate.startsWith( QLatin1String( "/vsi" ) ) )
        file = SkrSourceAccess::localFile( candidate );
      else if ( candidate.startsWith( QLatin1String( "file:" ), Qt::CaseInsensitive ) )
        file = sqliteAddressFile( candidate );
      else if ( exact.contains( candidate ) || candidate.contains( QLatin1Char( '/' ) ) || candidate.contains( QLatin1Char( '.' ) ) )
        file = candidate;
      if ( file.isEmpty() || !QFileInfo::exists( file ) )
        continue;
      file = QFileInfo( file ).absoluteFilePath();
      if ( !files.contains( file ) )
        files << file;
    }
    return files;
  }

  /**
   * Whether the data set \a name, opened while a source is confined and not that source
   * itself, names through an open syntax only files that lie in the source's place (and are
   * data): the file an open syntax names is held to the place rule as a plain path is,
   * whatever driver or library opens it. A syntax whose file part is not known is refused.
   */
  bool namedFilesInPlace( const char *rawName, QString *error )
  {
    const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
    // the source itself, plain or inside its wrappers ("vrt://path"), has its place from its name
    if ( !confinement || !rawName || confinement->namesSource( rawName, tOpenDepth > 0 ) )
      return true;
    // what a wrapper names is judged as it would be plain
    QString name = QString::fromUtf8( rawName );
    for ( int depth = 0; depth < 16; ++depth )
    {
      const QString inner = SkrGdalGuard::wrappedName( name );
      if ( inner.isEmpty() )
        break;
      name = inner;
    }
    // a path, a document written inline, an address (the remote policy) and the memory
    // raster (refused by its own rule) are judged elsewhere
    const QString prefix = syntaxPrefixOf( name );
    if ( prefix.isEmpty() || SkrSourceAccess::isRemote( name ) || name.startsWith( QLatin1String( "MEM:::" ), Qt::CaseInsensitive ) || QFileInfo::exists( name ) )
      return true;
    if ( !isFileSyntax( prefix ) )
    {
      *error = guardTr( "%1 is opened inside the data source %2 through the open syntax \"%3\", whose files are not known: it is not opened." )
               .arg( name.left( 256 ), QString::fromUtf8( confinement->gdalName() ).left( 256 ), prefix );
      return false;
    }
    for ( const QString &file : filesNamedBy( name ) )
    {
      QString reason;
      if ( !SkrGdalGuard::isDataFile( file, &reason ) || !confinementAllows( QFile::encodeName( file ).constData(), false, &reason ) )
      {
        *error = guardTr( "%1 names the file %2: %3" ).arg( name.left( 256 ), file, reason );
        return false;
      }
    }
    return true;
  }

  /**
   * Whether \a driver may open what \a info names, by the list of drivers: the source a
   * confinement stands for with the drivers it allows, everything else (what a data set names,
   * what opens while another data set opens) with a listed driver. A data set that opens a
   * part of its own file while it opens (a subdataset of the file) does so with its driver's
   * leave.
   */
  bool driverListAllows( const WrappedDriver &driver, GDALOpenInfo *info )
  {
    const bool nested = tOpenDepth > 0;
    const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
    // outside any source's confinement (GDAL called by code that set none: writing an output,
    // a driver opening the file it created), what is opened while another data set opens
    if ( confinement ? confinement->mayOpenWith( driver.name, info->pszFilename, nested ) : ( !nested || SkrGdalGuard::isListedDriver( driver.name ) ) )
      return true;
    // a part of its own file: not for a source a file not trusted named, whose data sets
    // open with the listed drivers alone (HDF5 and netCDF-4 follow references by themselves)
    if ( !nested || !tOpening || ( confinement && confinement->driverChoice() == SkrSourceAccess::ListedDrivers ) )
      return false;
    const QString own = dataFileOf( tOpening );
    return !own.isEmpty() && own == dataFileOf( info->pszFilename );
  }

  //! \a options with \a key=\a value added, unless they give \a key; a new list the caller destroys.
  char **withOption( CSLConstList options, const char *key, const char *value )
  {
    char **result = CSLDuplicate( const_cast<char **>( options ) );
    if ( !CSLFetchNameValue( result, key ) )
      result = CSLSetNameValue( result, key, value );
    return result;
  }

  //! Whether \a driver reads its files through SQLite (a connection the SQLite guard must hold).
  bool readsThroughSqlite( const char *driver )
  {
    return qstrcmp( driver, "GPKG" ) == 0 || qstrcmp( driver, "SQLite" ) == 0;
  }

  GDALDataset *guardedOpen( const WrappedDriver &driver, GDALDriver *self, GDALOpenInfo *info )
  {
    const auto openOnce = [&driver, self, info]() -> GDALDataset *
    {
      struct Depth
      {
        explicit Depth( const char *name )
          : mOuter( tOpening )
          , mOuterSource( tOpeningSource )
        {
          const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
          tOpeningSource = tOpeningSource || ( confinement && confinement->namesSource( name, tOpenDepth > 0 ) );
          ++tOpenDepth;
          tOpening = name;
        }
        ~Depth()
        {
          --tOpenDepth;
          tOpening = mOuter;
          tOpeningSource = mOuterSource;
        }
        const char *mOuter;
        bool mOuterSource;
      } depth( info->pszFilename );
      if ( driver.open )
        return driver.open( info );
      return driver.openWithDriver ? driver.openWithDriver( self, info ) : nullptr;
    };
    // the databases of the SQLite-based drivers open with the SQLite guard, which SpatiaLite
    // takes away from SQLite's list as it closes a connection (on any thread)
    const auto open = [&driver, &openOnce, info]() -> GDALDataset *
    {
      SkrSqliteGuard::install();
      GDALDataset *dataset = openOnce();
      if ( !dataset || !readsThroughSqlite( driver.name ) )
        return dataset;
      for ( int attempt = 0; attempt < 2; ++attempt )
      {
        sqlite3 *db = static_cast<sqlite3 *>( dataset->GetInternalHandle( "SQLITE_HANDLE" ) );
        if ( !db || SkrSqliteGuard::guards( db ) )
          return dataset;
        // it opened (and read) while the list was empty: once more, with the guard
        delete dataset;
        SkrSqliteGuard::install();
        dataset = openOnce();
        if ( !dataset )
          return nullptr;
      }
      delete dataset;
      refuse( guardTr( "%1 could not be opened with the guard of SQLite databases in place." ).arg( QString::fromUtf8( info->pszFilename ).left( 256 ) ) );
      return nullptr;
    };

    // what a driver's own syntax or contents would make it do is refused with the reason,
    // whatever the list says: the driver takes the data set, and no other should
    const auto judge = [&driver, info]( bool network ) -> bool
    {
      if ( driver.kind == DriverKind::Plain || ( driver.kind == DriverKind::Network ) != network || !driverTakes( driver, info ) )
        return true;
      QString error;
      bool allowed = true;
      switch ( driver.kind )
      {
        case DriverKind::VirtualRaster:
          allowed = virtualRasterMayOpen( info, &error );
          break;
        case DriverKind::Memory:
          allowed = false;
          error = guardTr( "%1 names raster data in the program's memory by its address, which a data source may not do." )
                  .arg( QString::fromUtf8( info->pszFilename ).left( 64 ) );
          break;
        case DriverKind::Network:
          allowed = networkDriverMayOpen( driver, info, &error );
          break;
        case DriverKind::OwnFiles:
          allowed = ownFilesMayOpen( driver, info, &error );
          break;
        case DriverKind::Fits:
          allowed = fitsMayOpen( driver, info, &error );
          break;
        case DriverKind::Plain:
          break;
      }
      if ( !allowed )
        refuse( error );
      return allowed;
    };
    if ( !judge( false ) )
      return nullptr;
    // a drawing's dimensions draw their blocks as GDAL reads them, whatever the options
    if ( qstrcmp( driver.name, "DXF" ) == 0 && driverTakes( driver, info ) )
    {
      QString why;
      if ( !SkrDxfInserts::dimensionsWithinBudget( QByteArray( info->pszFilename ), &why ) )
      {
        refuse( guardTr( "%1 is not opened: %2." ).arg( QString::fromUtf8( info->pszFilename ).left( 256 ), why ) );
        return nullptr;
      }
    }
    // the file an open syntax names keeps to the place of the source, whoever opens it
    QString outside;
    if ( !namedFilesInPlace( info->pszFilename, &outside ) )
    {
      refuse( outside );
      return nullptr;
    }

    if ( !driverListAllows( driver, info ) )
    {
      // passed over without an error, so that the next driver may take the data set; the
      // reason is kept for the message of an open that fails
      if ( driver.identify && driver.identify( info ) == TRUE )
      {
        const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
        SkrSourceAccess::noteRefusal( confinement && confinement->driverChoice() == SkrSourceAccess::ListedDrivers
                                      && confinement->namesSource( info->pszFilename, tOpenDepth > 0 )
                                      ? guardTr( "%1 is read by the driver %2, which opens what a project names only once the project %3 is trusted." )
                                      .arg( QString::fromUtf8( info->pszFilename ).left( 256 ), QString::fromLatin1( driver.name ), confinement->namingFile() )
                                      : guardTr( "%1 is read by the driver %2, which does not open a data set that another one names." )
                                      .arg( QString::fromUtf8( info->pszFilename ).left( 256 ), QString::fromLatin1( driver.name ) ) );
      }
      return nullptr;
    }

    // a service is asked for only once the list lets its driver open
    if ( !judge( true ) )
      return nullptr;

    if ( qstrcmp( driver.name, "GML" ) == 0 )
    {
      // a GML file is only ever read: its schema is not written down beside it (the name of
      // that file comes from the data, and may be a link to any file)
      char **const given = info->papszOpenOptions;
      char **options = withOption( given, "WRITE_GFS", "NO" );
      info->papszOpenOptions = options;
      GDALDataset *dataset = open();
      info->papszOpenOptions = given;
      CSLDestroy( options );
      return dataset;
    }
    return open();
  }

  //! What guards the driver \a name has beside the list.
  DriverKind kindOf( const char *name )
  {
    if ( qstrcmp( name, "VRT" ) == 0 )
      return DriverKind::VirtualRaster;
    if ( qstrcmp( name, "MEM" ) == 0 )
      return DriverKind::Memory;
    if ( qstrcmp( name, "FITS" ) == 0 )
      return DriverKind::Fits;
    for ( const char *const *network = NETWORK_DRIVERS; *network; ++network )
    {
      if ( qstrcmp( name, *network ) == 0 )
        return DriverKind::Network;
    }
    for ( const char *const *own = OWN_FILE_DRIVERS; *own; ++own )
    {
      if ( qstrcmp( name, *own ) == 0 )
        return DriverKind::OwnFiles;
    }
    return DriverKind::Plain;
  }

  void wrapDriver( GDALDriver *driver )
  {
    if ( !driver || ( !driver->pfnOpen && !driver->pfnOpenWithDriverArg ) || isWrapped( driver ) )
      return;
    const char *name = GDALGetDriverShortName( GDALDriver::ToHandle( driver ) );
    const DriverKind kind = kindOf( name );
    const int slot = sSlotsUsed.load();
    if ( slot >= SLOT_COUNT )
    {
      // more drivers to guard than slots: none of them opens unguarded
      CPLError( CE_Warning, CPLE_AppDefined, "no room to guard the driver %s: it is removed", name );
      GDALDeregisterDriver( GDALDriver::ToHandle( driver ) );
      return;
    }
    // a driver opens through the one function it has (GDAL calls the older kind only without the newer)
    sSlots[slot].open = driver->pfnOpen;
    sSlots[slot].openWithDriver = driver->pfnOpen ? nullptr : driver->pfnOpenWithDriverArg;
    sSlots[slot].identify = driver->pfnIdentify;
    sSlots[slot].kind = kind;
    sSlots[slot].name = name;
    sSlotsUsed.store( slot + 1 );
    if ( driver->pfnOpen )
      driver->pfnOpen = SLOT_FUNCTIONS[slot];
    else
      driver->pfnOpenWithDriverArg = SLOT_WITH_DRIVER_FUNCTIONS[slot];
  }

  // --- the file systems -----------------------------------------------------------------

  //! The folders of GDAL's own data files (and PROJ's), which any source may have GDAL read.
  const QStringList &libraryDataFolders()
  {
    static const QStringList sFolders = []
    {
      QStringList folders;
      const auto add = [&folders]( const QString &path )
      {
        const QString canonical = path.isEmpty() ? QString() : QFileInfo( path ).canonicalFilePath();
        if ( !canonical.isEmpty() && QFileInfo( canonical ).isDir() && canonical != QLatin1String( "/" ) && !folders.contains( canonical ) )
          folders << canonical;
      };
      add( QString::fromUtf8( CPLGetConfigOption( "GDAL_DATA", "" ) ) );
      if ( const char *found = CPLFindFile( "gdal", "gdalvrt.xsd" ) )
        add( QFileInfo( QString::fromUtf8( found ) ).absolutePath() );
      char **proj = OSRGetPROJSearchPaths();
      for ( int i = 0; proj && proj[i]; ++i )
        add( QString::fromUtf8( proj[i] ) );
      CSLDestroy( proj );
      return folders;
    }();
    return sFolders;
  }

  /**
   * The program's own folder for the temporary files drivers make while they read (the
   * index of a large OpenStreetMap file, a SQLite database of its nodes): made private to
   * this process when the guards are put in place, and handed to GDAL as its temporary
   * folder. A read may write there, as nothing a data source names leads there. It goes
   * with the process, however the process ends its run: as its static objects go (exit(),
   * the end of main()), or at quick_exit(), which an unattended run ends with; removed by its
   * descriptor, and swept by a later run should this one be killed (SkrRunFolder).
   */
  std::unique_ptr<SkrRunFolder> sScratch;
  QString sScratchFolder;

  void removeScratchFolder()
  {
    if ( sScratch )
      sScratch->remove();
  }

  void makeScratchFolder()
  {
    if ( sScratch )
      return;
    const QString given = QString::fromUtf8( CPLGetConfigOption( "CPL_TMPDIR", "" ) );
    const QString base = !given.isEmpty() && QFileInfo( given ).isDir() ? given : QDir::tempPath();
    auto scratch = std::make_unique<SkrRunFolder>( base, QStringLiteral( "skerry-gdal" ) );
    if ( !scratch->isValid() )
      return;
    sScratchFolder = scratch->path();
    if ( sScratchFolder.isEmpty() )
      return;
    CPLSetConfigOption( "CPL_TMPDIR", sScratchFolder.toUtf8().constData() );
    sScratch = std::move( scratch );
    std::at_quick_exit( removeScratchFolder );
  }

  //! Whether \a path (absolute, links resolved) lies in the program's folder of temporary files.
  bool inScratchFolder( const QString &path )
  {
    return !sScratchFolder.isEmpty() && path.startsWith( sScratchFolder + QLatin1Char( '/' ) );
  }

  //! Where \a name would stand, not being there: in its folder with links resolved; empty without the folder.
  QString placeInFolder( const QString &name )
  {
    const QFileInfo info( name );
    const QString folder = SkrResolvedPlaces::folder( info.absolutePath() );
    return folder.isEmpty() ? QString() : folder + QLatin1Char( '/' ) + info.fileName();
  }

  //! Whether \a access opens a file to write (or create) it.
  bool writesTo( const char *access )
  {
    return access && ( std::strchr( access, 'w' ) || std::strchr( access, 'a' ) || std::strchr( access, '+' ) );
  }

  //! Whether opening a file as \a access may change it by itself: make it ("w", "a") or empty it ("w").
  bool changesAsItOpens( const char *access )
  {
    return access && ( std::strchr( access, 'w' ) || std::strchr( access, 'a' ) );
  }

  /**
   * Whether the confinement in force lets GDAL open \a name (\a write: to write it, which
   * the scope allows): it lies in the source's place or among the library's data files.
   * False with the reason in \a error; a file that is not there is left to fail as it would.
   */
  bool confinementAllows( const char *rawName, bool write, QString *error, const Standing *standing )
  {
    const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
    if ( !confinement )
      return true;
    const QString name = QFile::decodeName( rawName );
    // a name is judged by the path it names: one that is no text in the file names' encoding
    // (a folder "d\xff" of an unpacked archive) could not be resolved here, and is not opened
    if ( QFile::encodeName( name ) != QByteArray( rawName ) )
    {
      *error = guardTr( "%1 is no file name in the system's encoding: it is taken to lie outside the place of the data source %2, and is not opened." )
               .arg( name.left( 256 ), QString::fromUtf8( confinement->gdalName() ).left( 256 ) );
      return false;
    }
    // where the name leads: the file, or (not there) the place in its folder
    const QString there = !standing ? SkrResolvedPlaces::fileResolved( name )
                          : SkrResolvedPlaces::fileResolved( name, standing->there ? &standing->info : nullptr );
    const QString path = there.isEmpty() ? placeInFolder( name ) : there;
    if ( inScratchFolder( path ) )
      return true;
    if ( write && !SkrSourceAccess::writesAllowed() )
    {
      *error = guardTr( "%1 is not written: the data source %2 is only read." )
               .arg( name.left( 256 ), QString::fromUtf8( confinement->gdalName() ).left( 256 ) );
      return false;
    }
    if ( there.isEmpty() )
    {
      if ( !write )
        return true; // not there: it fails to open
      // a new file: where its folder is; never through a link that leads nowhere
      if ( QFileInfo( name ).isSymLink() )
      {
        *error = guardTr( "%1 is a link to a file that does not exist, and is not written." ).arg( name.left( 256 ) );
        return false;
      }
      if ( path.isEmpty() )
        return true;
    }
    if ( confinement->inPlace( path ) )
      return true;
    for ( const QString &folder : libraryDataFolders() )
    {
      if ( !write && path.startsWith( folder + QLatin1Char( '/' ) ) )
        return true;
    }
    *error = guardTr( "%1 lies outside the place of the data source %2 (%3) and is not read." )
             .arg( name.left( 256 ), QString::fromUtf8( confinement->gdalName() ).left( 256 ),
                   confinement->folders().isEmpty() ? guardTr( "it reads no local folder" ) : confinement->folders().join( QStringLiteral( ", " ) ) );
    return false;
  }

  /**
   * Says why a change of the file system at \a name was refused by the place rule: while the
   * source is written, as the write's failure (a GDAL error, noted in its ledger, SkrLocalWrites),
   * when the change would have made (\a creates) or touched something; quietly otherwise, and
   * while the source is only read (a driver that would write as it reads reports it, or goes on
   * without; GDAL tries to open a connection's name to update it, as if it were a file).
   */
  void refuseChange( const QString &error, const char *name, bool creates )
  {
    const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
    struct stat standing;
    if ( confinement && SkrSourceAccess::writesAllowed() && ( creates || ( name && ::lstat( name, &standing ) == 0 ) ) )
    {
      confinement->ledger()->noteRefused( error );
      refuse( error );
    }
    else
      CPLDebug( "SKERRY", "%s", error.toUtf8().constData() );
    errno = EACCES;
  }

  //! Whether the confinement in force lets GDAL change the file system at \a name (remove, rename, make folders: \a creates); false with errno set when not.
  bool changeAllowed( const char *name, bool creates = false )
  {
    // a change is a write: where a write may go (the source's place, when the scope writes,
    // or the program's temporary folder)
    QString error;
    if ( name ? confinementAllows( name, true, &error ) : SkrSourceAccess::writesAllowed() )
      return true;
    refuseChange( QStringLiteral( "%1 is not changed: %2" ).arg( QFile::decodeName( name ? name : "" ), error ), name, creates );
    return false;
  }

  /**
   * The write of the program the name \a name (its key \a key, SkrCommitCopy::pathKey()) belongs to: a data set
   * written into a folder made for it, or the source whose confinement in force allows writes
   * (see SkrLocalWrites). None in the program's own folder of temporary files, private to the
   * process, nor outside the program's writes (GDAL's ordinary behaviour).
   */
  SkrLocalWrites::Binding bindingFor( const QString &key, const char *name )
  {
    SkrLocalWrites::Binding binding;
    if ( key.isEmpty() || inScratchFolder( key ) )
      return binding;
    binding.ledger = SkrWriteLedger::ofMadeFolder( key );
    // a made folder as the name reaches it, not as it resolves: a link that leads out of it is no way out
    const std::shared_ptr<SkrWriteLedger> named = SkrWriteLedger::ofMadeFolder( QDir::cleanPath( QFileInfo( QFile::decodeName( name ) ).absoluteFilePath() ) );
    if ( named && named != binding.ledger )
    {
      binding.ledger = named;
      binding.throughLink = true;
    }
    binding.madeFolder = binding.ledger != nullptr;
    if ( binding.ledger )
      return binding;
    const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
    if ( confinement && SkrSourceAccess::writesAllowed() )
    {
      binding.ledger = confinement->ledger();
      binding.named = confinement->namedFile();
      binding.openingSource = tOpeningSource;
    }
    return binding;
  }

  //! The key of the local name \a name; empty for none.
  QString keyOf( const char *name )
  {
    return name && *name ? SkrCommitCopy::pathKey( QFile::decodeName( name ) ) : QString();
  }

  /**
   * A local file open for writing: before a change reaches a file of a data set whose commit
   * keeps a copy (SkrCommitCopy), the copy is told what the change covers, and the change is
   * refused when it cannot be kept.
   *
   * While a commit copy is active, the pieces a writer writes one after another (a file written
   * anew a record or a value at a time) are held here up to KEPT_RUN bytes, and told and handed
   * on together, before any other use of the file (a seek, a read, a flush, the end): the copy
   * is told of a run, not of every piece. A run the copy refuses fails what handed it on (the
   * flush, the close), and every later write.
   *
   * The state a file is left in is noted as a writer changes it: as it opens (made, emptied),
   * flushes or ends after writes of its own. A writer that wrote nothing since (a driver
   * opens a file "r+" to read it back; a flush right before the close) leaves the note in
   * force as it stands.
   */
  class KeptFileHandle : public VSIVirtualHandle
  {
    public:
      //! The most bytes held before they are handed on.
      static constexpr qint64 KEPT_RUN = 64 * 1024;

      KeptFileHandle( VSIVirtualHandle *inner, const QString &path, bool appends, bool changedAsOpened )
        : mInner( inner )
        , mPath( path )
        , mAppends( appends )
        , mChanged( changedAsOpened )
      {
        SkrCommitCopy::noteWriter( mPath, true );
        if ( mChanged && SkrCommitCopy::anyActive() )
          SkrCommitCopy::afterChange( mPath );
      }
      ~KeptFileHandle() override
      {
        if ( mInner )
          Close();
      }

      int Seek( vsi_l_offset offset, int whence ) override { return handOn() ? mInner->Seek( offset, whence ) : -1; }
      vsi_l_offset Tell() override { return mRun.isEmpty() ? mInner->Tell() : static_cast<vsi_l_offset>( mRunAt + mRun.size() ); }
      size_t Read( void *buffer, size_t size, size_t count ) override { return handOn() ? mInner->Read( buffer, size, count ) : 0; }
      int ReadMultiRange( int ranges, void **data, const vsi_l_offset *offsets, const size_t *sizes ) override
      {
        return handOn() ? mInner->ReadMultiRange( ranges, data, offsets, sizes ) : -1;
      }
      size_t Write( const void *buffer, size_t size, size_t count ) override
      {
        if ( mRefused )
          return 0;
        mChanged = true;
        const qint64 bytes = static_cast<qint64>( size * count );
        if ( bytes <= 0 || !SkrCommitCopy::anyActive() )
          return handOn() ? mInner->Write( buffer, size, count ) : 0;
        // the run goes on where it ends, or another starts
        const qint64 offset = mAppends ? ( mRun.isEmpty() ? length() : mRunAt + mRun.size() ) : static_cast<qint64>( Tell() );
        if ( !mRun.isEmpty() && offset == mRunAt + mRun.size() && mRun.size() + bytes <= KEPT_RUN )
        {
          mRun.append( static_cast<const char *>( buffer ), static_cast<int>( bytes ) );
          return count;
        }
        if ( !handOn() )
          return 0;
        if ( bytes < KEPT_RUN )
        {
          mRunAt = offset;
          mRun = QByteArray( static_cast<const char *>( buffer ), static_cast<int>( bytes ) );
          return count;
        }
        return writeKept( offset, buffer, size, count );
      }
      int Eof() override { return handOn() ? mInner->Eof() : 1; }
      int Flush() override
      {
        const bool handed = handOn();
        const int result = mInner->Flush();
        if ( mChanged && SkrCommitCopy::anyActive() )
        {
          SkrCommitCopy::afterFlush( mPath, this, nativeFd(), result == 0 );
          // all of it reached the file, and was noted: the close after it changes nothing more
          mChanged = !handed || result != 0;
        }
        return handed ? result : -1;
      }
      int Close() override
      {
        int result = 0;
        if ( mInner )
        {
          const bool handed = handOn();
          result = mInner->Close();
          delete mInner;
          mInner = nullptr;
          if ( mChanged && SkrCommitCopy::anyActive() )
            SkrCommitCopy::afterFlush( mPath, this, -1, result == 0 );
          SkrCommitCopy::noteWriter( mPath, false );
          if ( !handed )
            result = -1;
        }
        return result;
      }
      int Truncate( vsi_l_offset newSize ) override
      {
        if ( !handOn() )
          return -1;
        mChanged = true;
        if ( SkrCommitCopy::anyActive() && !SkrCommitCopy::beforeTruncate( mPath, static_cast<qint64>( newSize ), reader(), [this] { return length(); } ) )
          return -1;
        // what the writer holds reaches the file first; the last bytes written may be cut off
        const int result = mInner->Truncate( newSize );
        if ( SkrCommitCopy::anyActive() )
          SkrCommitCopy::afterFlush( mPath, this, nativeFd(), false );
        return result;
      }
      void *GetNativeFileDescriptor() override { return handOn() ? mInner->GetNativeFileDescriptor() : nullptr; }
      VSIRangeStatus GetRangeStatus( vsi_l_offset offset, vsi_l_offset length ) override
      {
        handOn();
        return mInner->GetRangeStatus( offset, length );
      }
      bool HasPRead() const override { return mInner->HasPRead(); }
      size_t PRead( void *buffer, size_t size, vsi_l_offset offset ) const override
      {
        return const_cast<KeptFileHandle *>( this )->handOn() ? mInner->PRead( buffer, size, offset ) : 0;
      }

      KeptFileHandle( const KeptFileHandle & ) = delete;
      KeptFileHandle &operator=( const KeptFileHandle & ) = delete;

    private:
      /**
       * Hands on the run held (see the class): told to the commit's copy first, then written
       * where it goes. False when the copy refused it, or it did not reach the file whole (then,
       * and ever after: mRefused; the writer was told its pieces were written).
       */
      bool handOn()
      {
        if ( mRun.isEmpty() )
          return !mRefused;
        const QByteArray run = mRun;
        const qint64 at = mRunAt;
        mRun.clear();
        if ( !mAppends && static_cast<qint64>( mInner->Tell() ) != at && mInner->Seek( static_cast<vsi_l_offset>( at ), SEEK_SET ) != 0 )
          mRefused = true;
        if ( !mRefused && writeKept( at, run.constData(), 1, static_cast<size_t>( run.size() ) ) != static_cast<size_t>( run.size() ) )
          mRefused = true;
        return !mRefused;
      }

      //! Writes \a count pieces of \a size bytes at \a offset, told to the commit's copy first (when one is active).
      size_t writeKept( qint64 offset, const void *buffer, size_t size, size_t count )
      {
        const bool kept = SkrCommitCopy::anyActive();
        if ( kept && !SkrCommitCopy::beforeWrite( mPath, offset, static_cast<const char *>( buffer ), static_cast<qint64>( size * count ),
                      reader(), [this] { return length(); }, this ) )
        {
          CPLError( CE_Failure, CPLE_FileIO, "%s", guardTr( "%1 is not written: what the write changes could not be kept to put back should the commit fail (%2)" )
                    .arg( mPath, QString::fromLocal8Bit( std::strerror( errno ) ) ).toUtf8().constData() );
          return 0;
        }
        const size_t written = mInner->Write( buffer, size, count );
        if ( kept && written != count )
        {
          // cut short: what reached the file is its state
          mInner->Flush();
          SkrCommitCopy::afterFlush( mPath, this, nativeFd(), false );
        }
        return written;
      }

      //! The descriptor of the file open (a local file's); -1 when there is none.
      int nativeFd()
      {
        const intptr_t fd = reinterpret_cast<intptr_t>( mInner->GetNativeFileDescriptor() );
        return fd > 0 && fd < INT_MAX ? static_cast<int>( fd ) : -1;
      }

      //! Writes out what the writer holds (0 when done): a handle on the descriptor checked keeps what it read ahead.
      int flushWrites()
      {
        int flushed = 0;
        return SkrDescriptorFile::flushWrites( mInner, &flushed ) ? flushed : mInner->Flush();
      }

      //! The file's length as the writer sees it (what it buffers included, not the run held).
      qint64 length()
      {
        // a handle on the descriptor checked tells it without moving (what it read ahead stays)
        qint64 own = -1;
        if ( SkrDescriptorFile::lengthOf( mInner, &own ) )
          return own;
        const vsi_l_offset position = mInner->Tell();
        if ( mInner->Seek( 0, SEEK_END ) != 0 )
          return -1;
        const vsi_l_offset end = mInner->Tell();
        mInner->Seek( position, SEEK_SET );
        return static_cast<qint64>( end );
      }

      SkrCommitCopy::Reader reader()
      {
        return [this]( qint64 offset, char *buffer, qint64 size ) -> qint64
        {
          // a local file: read from it as it is, once what the writer holds reached it
          const int fd = nativeFd();
          if ( fd >= 0 && flushWrites() == 0 )
          {
            qint64 done = 0;
            while ( done < size )
            {
              const ssize_t n = ::pread( fd, buffer + done, static_cast<size_t>( size - done ), static_cast<off_t>( offset + done ) );
              if ( n < 0 && errno == EINTR )
                continue;
              if ( n < 0 )
                return -1;
              if ( n == 0 )
                break;
              done += n;
            }
            return done;
          }
          const vsi_l_offset position = mInner->Tell();
          qint64 read = -1;
          if ( mInner->Seek( static_cast<vsi_l_offset>( offset ), SEEK_SET ) == 0 )
            read = static_cast<qint64>( mInner->Read( buffer, 1, static_cast<size_t>( size ) ) );
          mInner->Seek( position, SEEK_SET );
          return read;
        };
      }

      VSIVirtualHandle *mInner = nullptr;
      QString mPath;
      bool mAppends = false;
      //! The run held: its bytes, and where they go.
      QByteArray mRun;
      qint64 mRunAt = 0;
      //! A run was refused: nothing more is written.
      bool mRefused = false;
      //! The file may have been changed through this writer (made or emptied as it opened, written, cut).
      bool mChanged = false;
  };

  //! Tells the commit copies that \a name is to be made or replaced (opened to be emptied); false (errno set) when it must not be.
  bool keepBeforeOpening( const char *name, const char *access )
  {
    // an opening that neither makes nor empties the file ("r+") changes nothing of it by itself
    if ( !SkrCommitCopy::anyActive() || !name || !access || !changesAsItOpens( access ) )
      return true;
    const QString path = SkrCommitCopy::pathKey( QFile::decodeName( name ) );
    if ( !SkrCommitCopy::covers( path ) )
      return true;
    VSIStatBufL info;
    const bool exists = VSIStatL( name, &info ) == 0;
    if ( !exists )
      return SkrCommitCopy::beforeCreate( path );
    if ( std::strchr( access, 'w' ) )
      return SkrCommitCopy::beforeReplace( path, true );
    return true;
  }

  //! Tells the commit copies that \a name was changed (made, removed, renamed), whether it was or not.
  void noteChanged( const char *name )
  {
    if ( SkrCommitCopy::anyActive() && name )
      SkrCommitCopy::afterChange( SkrCommitCopy::pathKey( QFile::decodeName( name ) ) );
  }

  //! Tells the commit copies that \a name is to go (removed, renamed); false (errno set) when it must not.
  bool keepBeforeRemoving( const char *name )
  {
    if ( !SkrCommitCopy::anyActive() || !name )
      return true;
    return SkrCommitCopy::beforeReplace( SkrCommitCopy::pathKey( QFile::decodeName( name ) ), false );
  }

  /**
   * GDAL's local file system, but no pipe, device or socket is opened: every virtual file
   * system that reads a local file ("/vsisubfile/", "/vsizip/", "/vsigzip/", ...) opens it
   * through this one. Under a confinement, it opens only files in the source's place and
   * changes nothing unless the scope allows writes.
   */
  class LocalDataFiles : public SkrPassingFileSystem
  {
    public:
      using SkrPassingFileSystem::SkrPassingFileSystem;
      ~LocalDataFiles() override { delete mInner; }

      VSIVirtualHandle *Open( const char *name, const char *access, bool setError, CSLConstList options ) override
      {
        QString error;
        // what stands under the name, looked at once for what follows (nothing there, a file
        // or a folder: a data file as far as a name goes; a link: where it leads, below)
        const Standing standing( name );
        if ( name && standing.there && !standing.plain() && !SkrGdalGuard::isDataFile( QFile::decodeName( name ), &error ) )
        {
          errno = EACCES;
          refuse( error );
          return nullptr;
        }
        const bool write = writesTo( access );
        if ( name && !confinementAllows( name, write, &error, &standing ) )
        {
          errno = EACCES;
          // a write refused is said while the source is written (a read goes on without its sidecar)
          if ( write )
            refuseChange( error, name, std::strchr( access, 'w' ) || std::strchr( access, 'a' ) );
          else
            refuse( error );
          return nullptr;
        }
        if ( !name )
          return mInner->Open( name, access, setError, options );
        if ( !write && !standing.there && standing.error == ENOENT )
        {
          // a file read that is not there (a driver looks for each of its sidecars): the
          // look just taken answers as the opening would
          if ( setError )
            VSIError( VSIE_FileError, "%s: %s", name, std::strerror( ENOENT ) );
          errno = ENOENT;
          return nullptr;
        }
        const QString key = keyOf( name );
        if ( !write )
        {
          // what a source reads is its data set's (what its writes may write again)
          const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
          if ( confinement && standing.there )
            SkrLocalWrites::noteDataSetFile( confinement->ledger(), key, standing.info );
          return mInner->Open( name, access, setError, options );
        }
        // only what the write owns, never through a link; what a commit changes is kept first (see SkrCommitCopy)
        bool refused = false;
        VSIVirtualHandle *handle = SkrLocalWrites::openToWrite( bindingFor( key, name ), mInner, name, key, access, setError, options,
                                   [name, access] { return keepBeforeOpening( name, access ); }, standing, &refused );
        if ( !handle || refused )
          return handle;
        return new KeptFileHandle( handle, key, std::strchr( access, 'a' ) != nullptr, changesAsItOpens( access ) );
      }
      int Unlink( const char *name ) override
      {
        const QString key = keyOf( name );
        const SkrLocalWrites::Binding binding = bindingFor( key, name );
        if ( !changeAllowed( name ) || !SkrLocalWrites::mayRemove( binding, key, false ) || !keepBeforeRemoving( name ) )
          return -1;
        const int result = mInner->Unlink( name );
        SkrLocalWrites::removed( binding, key, result );
        noteChanged( name );
        return result;
      }
      int *UnlinkBatch( CSLConstList files ) override
      {
        bool allowed = true;
        QList<SkrLocalWrites::Binding> bindings;
        for ( int i = 0; files && files[i] && allowed; ++i )
        {
          bindings << bindingFor( keyOf( files[i] ), files[i] );
          allowed = changeAllowed( files[i] ) && SkrLocalWrites::mayRemove( bindings.last(), keyOf( files[i] ), false ) && keepBeforeRemoving( files[i] );
        }
        if ( allowed && files && files[0] )
        {
          int *results = mInner->UnlinkBatch( files );
          for ( int i = 0; files[i]; ++i )
          {
            if ( results )
              SkrLocalWrites::removed( bindings.at( i ), keyOf( files[i] ), results[i] ? 0 : -1 );
            noteChanged( files[i] );
          }
          return results;
        }
        int *results = static_cast<int *>( CPLCalloc( static_cast<size_t>( std::max( 1, CSLCount( files ) ) ), sizeof( int ) ) );
        return results; // every one failed
      }
      int Mkdir( const char *name, long mode ) override
      {
        const QString key = keyOf( name );
        const SkrLocalWrites::Binding binding = bindingFor( key, name );
        if ( !changeAllowed( name, true ) || !SkrLocalWrites::mayMakeFolder( binding, key )
             || ( SkrCommitCopy::anyActive() && !SkrCommitCopy::beforeCreate( key ) ) )
          return -1;
        const int result = mInner->Mkdir( name, mode );
        SkrLocalWrites::madeFolder( binding, key, result );
        noteChanged( name );
        return result;
      }
      int Rmdir( const char *name ) override { return removeFolder( name, false ); }
      // what is in the folder goes through Unlink() and Rmdir(), each judged
      int RmdirRecursive( const char *name ) override { return removeFolder( name, true ); }
      int Rename( const char *from, const char *to ) override
      {
        // the name that goes, and what stood under the name that comes (or that nothing did):
        // the write's own, no link (the write of the name that goes judges both)
        const QString fromKey = keyOf( from );
        const QString toKey = keyOf( to );
        const SkrLocalWrites::Binding binding = bindingFor( fromKey, from );
        SkrWriteLedger::Identity moving;
        if ( !changeAllowed( from ) || !changeAllowed( to, true ) || !SkrLocalWrites::mayRename( binding, fromKey, toKey, &moving )
             || !keepBeforeRemoving( from ) || !keepBeforeRemoving( to ) )
          return -1;
        // the file that takes the name's place is noted before it does
        if ( SkrCommitCopy::anyActive() && from && to )
          SkrCommitCopy::beforeRename( fromKey, toKey );
        int result = mInner->Rename( from, to );
        if ( !SkrLocalWrites::renamed( binding, fromKey, toKey, moving, result ) )
          result = -1;
        noteChanged( to );
        noteChanged( from );
        return result;
      }
      bool Sync( const char *source, const char *target, const char *const *options, GDALProgressFunc progress, void *data, char ***outputs ) override
      {
        return changeAllowed( target, true ) && SkrLocalWrites::mayReplaceWhole( bindingFor( keyOf( target ), target ), keyOf( target ) )
               && mInner->Sync( source, target, options, progress, data, outputs );
      }
      bool SetFileMetadata( const char *name, CSLConstList metadata, const char *domain, CSLConstList options ) override
      {
        return changeAllowed( name ) && mInner->SetFileMetadata( name, metadata, domain, options );
      }

    private:
      //! Removes the folder \a name (with what is in it when \a recursive), when the write may.
      int removeFolder( const char *name, bool recursive )
      {
        const QString key = keyOf( name );
        const SkrLocalWrites::Binding binding = bindingFor( key, name );
        if ( !changeAllowed( name ) || !SkrLocalWrites::mayRemove( binding, key, true ) )
          return -1;
        const int result = recursive ? mInner->RmdirRecursive( name ) : mInner->Rmdir( name );
        SkrLocalWrites::removed( binding, key, result );
        return result;
      }
  };

  /**
   * A virtual file system that is never read from: standard input (which would wait for
   * input for ever) and sparse files (a description that maps any files of the machine
   * into one, which made a raster of them).
   */
  class RefusedFileSystem : public VSIFilesystemHandler
  {
    public:
      explicit RefusedFileSystem( const QString &what )
        : mWhat( what )
      {}

      VSIVirtualHandle *Open( const char *name, const char *, bool, CSLConstList ) override
      {
        errno = EACCES;
        refuse( guardTr( "%1 is %2, which is not read as data." ).arg( QString::fromUtf8( name ).left( 256 ), mWhat ) );
        return nullptr;
      }
      int Stat( const char *, VSIStatBufL *, int ) override
      {
        errno = EACCES;
        return -1;
      }

    private:
      QString mWhat;
  };

  void installFileSystems()
  {
    // the default handler: what no prefix names
    VSIFilesystemHandler *local = VSIFileManager::GetHandler( "" );
    if ( local && !dynamic_cast<LocalDataFiles *>( local ) )
      VSIFileManager::InstallHandler( "", new LocalDataFiles( local ) );
    // (the handlers replaced here are left alone: GDAL may still hold them under other prefixes)
    for ( const char *prefix : { "/vsistdin/", "/vsistdin?" } )
      VSIFileManager::InstallHandler( prefix, new RefusedFileSystem( guardTr( "standard input" ) ) );
    VSIFileManager::InstallHandler( "/vsisparse/", new RefusedFileSystem( guardTr( "a sparse file made of other files" ) ) );
  }

  // --- raw bands ------------------------------------------------------------------------

  //! The local file a path reads, symbolic links resolved, or an empty string when there is none on disk.
  QString realFile( const QString &path )
  {
    const QString local = path.startsWith( QLatin1String( "/vsi" ) ) ? SkrSourceAccess::localFile( path ) : path;
    return local.isEmpty() ? QString() : QFileInfo( local ).canonicalFilePath();
  }

  /**
   * The folder GDAL takes the relative names of the virtual raster \a vrtPath from: its
   * own, after following symbolic links to the file itself, as GDAL does.
   */
  QString gdalVrtFolder( const QString &vrtPath )
  {
    QString current = QDir::isAbsolutePath( vrtPath ) || vrtPath.startsWith( QLatin1String( "/vsi" ) ) ? vrtPath : QDir::current().absoluteFilePath( vrtPath );
    for ( int i = 0; i < 40 && !current.startsWith( QLatin1String( "/vsi" ) ) && QFileInfo( current ).isSymLink(); ++i )
      current = QFileInfo( current ).symLinkTarget();
    return QString::fromUtf8( CPLGetPath( current.toUtf8().constData() ) );
  }

  //! Whether \a source lies strictly inside \a folder (both as given: canonical or lexical).
  bool isInside( const QString &source, const QString &folder )
  {
    return !source.isEmpty() && !folder.isEmpty() && source.startsWith( folder.endsWith( QLatin1Char( '/' ) ) ? folder : folder + QLatin1Char( '/' ) );
  }

  bool rawSourceAllowed( const QString &expanded, const QString &vrtPath )
  {
    if ( vrtPath.startsWith( QLatin1String( "/vsimem/" ) ) )
    {
      // a virtual raster in memory reads raw only from memory files beside it
      const QString clean = QDir::cleanPath( expanded );
      return clean.startsWith( QLatin1String( "/vsimem/" ) ) && isInside( clean, QDir::cleanPath( QString::fromUtf8( CPLGetPath( vrtPath.toUtf8().constData() ) ) ) );
    }
    // the real files: a file in an archive is its archive, links followed
    const QString vrtFile = realFile( vrtPath );
    const QString sourceFile = realFile( expanded );
    return isInside( sourceFile, QFileInfo( vrtFile ).path() );
  }

  bool checkRawBandsIn( CPLXMLNode *node, const QString &vrtPath, const QString &base, QString *error )
  {
    for ( ; node; node = node->psNext )
    {
      if ( node->eType != CXT_Element )
        continue;
      // read as the driver reads a band: names in any letter case, the class an attribute or a child
      if ( EQUAL( node->pszValue, "VRTRasterBand" ) && EQUAL( CPLGetXMLValue( node, "subclass", "" ), "VRTRawRasterBand" ) )
      {
        const char *file = CPLGetXMLValue( node, "SourceFilename", nullptr );
        if ( file )
        {
          const bool relative = CPLTestBool( CPLGetXMLValue( node, "SourceFilename.relativeToVRT", "1" ) );
          const QString expanded = QString::fromUtf8( relative && !base.isEmpty() ? CPLProjectRelativeFilename( base.toUtf8().constData(), file ) : file );
          if ( vrtPath.isEmpty() || !rawSourceAllowed( expanded, vrtPath ) )
          {
            if ( error )
            {
              *error = vrtPath.isEmpty()
                       ? guardTr( "A virtual raster given inline reads %1 as raw pixels: raw bands may only read files in a virtual raster's own folder." ).arg( QString::fromUtf8( file ) )
                       : guardTr( "The virtual raster %1 reads %2 as raw pixels: only files in its own folder may be read so." ).arg( vrtPath, QString::fromUtf8( file ) );
            }
            return false;
          }
        }
      }
      if ( !checkRawBandsIn( node->psChild, vrtPath, base, error ) )
        return false;
    }
    return true;
  }

  std::mutex sInstallMutex;
}

void SkrGdalGuard::install()
{
  // nothing new to guard while the drivers stay as they were
  static std::atomic<int> sDriversSeen( -1 );
  if ( GDALGetDriverCount() == sDriversSeen.load() )
    return;
  std::lock_guard<std::mutex> lock( sInstallMutex );
  sDriversSeen.store( GDALGetDriverCount() );
  static bool sFileSystems = false;
  if ( !sFileSystems )
  {
    installFileSystems();
    SkrOpenBudget::install();
    makeScratchFolder();
    // GDAL's HTTP layer sees each request first, whatever the policy (set anew)
    SkrSourceAccess::setRemotePolicy( SkrSourceAccess::remotePolicy() );
    if ( !SkrCurlProtocols::inForce() )
      CPLDebug( "SKERRY", "libcurl was loaded before the program's library: its handles are not restricted to http and https" );
    // PROJ opens the grid and init files a CRS names by itself, from its folders (GDAL's own
    // PROJ folders count as PROJ's) and, while a source opens or reads, from its place
    {
      char **proj = OSRGetPROJSearchPaths();
      QStringList folders;
      for ( int i = 0; proj && proj[i]; ++i )
        folders << QString::fromUtf8( proj[i] );
      CSLDestroy( proj );
      SkrProjFiles::addDataFolders( folders );
    }
    if ( !SkrProjFiles::inForce() )
      CPLDebug( "SKERRY", "PROJ was loaded before the program's library: the contexts other libraries make open files past its door" );
    sFileSystems = true;
  }
  // every driver: the list judges each open
  const int count = GDALGetDriverCount();
  for ( int i = 0; i < count; ++i )
    wrapDriver( GDALDriver::FromHandle( GDALGetDriver( i ) ) );
}

const char *const *SkrGdalGuard::listedDrivers()
{
  return LISTED_DRIVERS;
}

bool SkrGdalGuard::isListedDriver( const char *driver )
{
  if ( !driver )
    return false;
  for ( const char *const *listed = LISTED_DRIVERS; *listed; ++listed )
  {
    if ( qstrcmp( driver, *listed ) == 0 )
      return true;
  }
  return false;
}

QString SkrGdalGuard::localFileOf( const QString &name )
{
  if ( name.isEmpty() || name.startsWith( QLatin1Char( '<' ) ) || SkrSourceAccess::isRemote( name ) )
    return QString();
  const QString wrapped = wrappedName( name );
  if ( !wrapped.isEmpty() )
    return wrapped.size() < name.size() ? localFileOf( wrapped ) : QString();
  if ( name.startsWith( QLatin1String( "/vsi" ) ) )
    return SkrSourceAccess::localFile( name );
  if ( QFileInfo::exists( name ) )
    return name;
  // an open syntax: the file it names ("GPKG:path:table", "NETCDF:\"path\":var")
  const QString file = syntaxFileOf( name );
  return file.startsWith( QLatin1String( "/vsi" ) ) ? SkrSourceAccess::localFile( file ) : file;
}

QString SkrGdalGuard::wrappedName( const QString &name )
{
  // "vrt://name?options": GDAL takes the name up to the first "?"
  if ( name.startsWith( QLatin1String( "vrt://" ), Qt::CaseInsensitive ) )
    return name.mid( 6 ).section( QLatin1Char( '?' ), 0, 0 );
  // "DERIVED_SUBDATASET:function:name"
  static const QLatin1String sDerived( "DERIVED_SUBDATASET:" );
  if ( name.startsWith( sDerived, Qt::CaseInsensitive ) )
  {
    const int colon = name.indexOf( QLatin1Char( ':' ), sDerived.size() );
    return colon < 0 ? QString() : name.mid( colon + 1 );
  }
  return QString();
}

const char *const *SkrGdalGuard::networkDrivers()
{
  return NETWORK_DRIVERS;
}

bool SkrGdalGuard::checkRawBands( const QByteArray &xml, const QString &vrtPath, const QString &rootPath, QString *error )
{
  CPLPushErrorHandler( CPLQuietErrorHandler );
  CPLXMLNode *tree = CPLParseXMLString( xml.constData() );
  CPLPopErrorHandler();
  if ( !tree )
    return true; // the driver reads it the same way and fails
  const QString base = !rootPath.isEmpty() ? rootPath : vrtPath.isEmpty() ? QString() : gdalVrtFolder( vrtPath );
  const bool allowed = checkRawBandsIn( tree, vrtPath, base, error );
  CPLDestroyXMLNode( tree );
  return allowed;
}

bool SkrGdalGuard::isDataFile( const QString &path, QString *error )
{
  struct stat info;
  if ( ::stat( QFile::encodeName( path ).constData(), &info ) != 0 || S_ISREG( info.st_mode ) || S_ISDIR( info.st_mode ) )
    return true;
  // a named pipe blocks the reader until someone writes; a device is no data set
  if ( error )
    *error = guardTr( "%1 is not a regular file (a named pipe, device or socket) and is not read." ).arg( path );
  return false;
}

namespace
{
  //! The virtual file systems whose path goes on with a local file (an archive, a compressed file).
  const char *const FILE_SYSTEMS_OF_FILES[] = { "/vsizip/", "/vsitar/", "/vsigzip/", "/vsi7z/", "/vsirar/", "/vsisparse/", nullptr };

  /**
   * \a name with \a change applied to the file it names: inside a wrapper, an open syntax whose
   * file part is known, beneath a virtual file system of files, or (with \a plainPaths) the
   * name itself. \a change gets the path and gives what replaces it.
   */
  QString withFileChanged( const QString &name, const std::function<QString( const QString & )> &change, bool plainPaths, int depth = 0 )
  {
    if ( name.isEmpty() || depth > 16 || name.startsWith( QLatin1Char( '<' ) ) || SkrSourceAccess::isRemote( name )
         || SkrOgrConnectionString::isConnectionString( name ) )
      return name;

    // a wrapper: the data set inside it, as named plain
    if ( name.startsWith( QLatin1String( "vrt://" ), Qt::CaseInsensitive ) )
    {
      const int query = name.indexOf( QLatin1Char( '?' ), 6 );
      const QString inner = query < 0 ? name.mid( 6 ) : name.mid( 6, query - 6 );
      return name.left( 6 ) + withFileChanged( inner, change, true, depth + 1 ) + ( query < 0 ? QString() : name.mid( query ) );
    }
    static const QLatin1String sDerived( "DERIVED_SUBDATASET:" );
    if ( name.startsWith( sDerived, Qt::CaseInsensitive ) )
    {
      const int colon = name.indexOf( QLatin1Char( ':' ), sDerived.size() );
      return colon < 0 ? name : name.left( colon + 1 ) + withFileChanged( name.mid( colon + 1 ), change, true, depth + 1 );
    }

    // beneath a virtual file system: the file its path goes on with
    if ( name.startsWith( QLatin1String( "/vsi" ) ) )
    {
      for ( const char *const *system = FILE_SYSTEMS_OF_FILES; *system; ++system )
      {
        const QString prefix = QString::fromLatin1( *system );
        if ( !name.startsWith( prefix ) )
          continue;
        const QString rest = name.mid( prefix.size() );
        if ( rest.startsWith( QLatin1Char( '{' ) ) )
        {
          // "/vsizip/{archive}/member": the archive in braces
          const int close = rest.indexOf( QLatin1Char( '}' ) );
          if ( close < 0 )
            return name;
          return prefix + QLatin1Char( '{' ) + withFileChanged( rest.mid( 1, close - 1 ), change, true, depth + 1 ) + rest.mid( close );
        }
        if ( rest.startsWith( QLatin1String( "/vsi" ) ) )
          return prefix + withFileChanged( rest, change, true, depth + 1 );
        return rest.isEmpty() ? name : prefix + change( rest );
      }
      if ( name.startsWith( QLatin1String( "/vsisubfile/" ) ) )
      {
        // "/vsisubfile/offset_size,file"
        const int comma = name.indexOf( QLatin1Char( ',' ) );
        return comma < 0 ? name : name.left( comma + 1 ) + withFileChanged( name.mid( comma + 1 ), change, true, depth + 1 );
      }
      return name;
    }

    // an open syntax: the field that is its file ("GPKG:path:table", "NETCDF:\"path\":var",
    // "GTIFF_DIR:1:path"): the first one quoted or looking like a file name, else the first
    const QString prefix = syntaxPrefixOf( name );
    if ( !prefix.isEmpty() )
    {
      if ( !isFileSyntax( prefix ) || prefix.startsWith( QLatin1String( "file:" ), Qt::CaseInsensitive ) )
        return name;
      struct Field
      {
        int start;
        int end;
        bool quoted;
      };
      QList<Field> fields;
      int start = prefix.size();
      while ( start <= name.size() && fields.size() < 64 )
      {
        const bool quoted = start < name.size() && name.at( start ) == QLatin1Char( '"' );
        const int close = quoted ? name.indexOf( QLatin1Char( '"' ), start + 1 ) : -1;
        if ( quoted && close < 0 )
          return name;
        int end = quoted ? close + 1 : name.indexOf( QLatin1Char( ':' ), start );
        if ( end < 0 )
          end = name.size();
        fields << Field { start, end, quoted };
        if ( end >= name.size() )
          break;
        start = end + 1;
      }
      int chosen = -1;
      for ( int i = 0; i < fields.size() && chosen < 0; ++i )
      {
        const Field &f = fields.at( i );
        const QString text = name.mid( f.start, f.end - f.start );
        if ( f.quoted || text.contains( QLatin1Char( '/' ) ) || text.contains( QLatin1Char( '.' ) ) )
          chosen = i;
      }
      if ( chosen < 0 )
        chosen = 0;
      if ( fields.isEmpty() )
        return name;
      const Field &f = fields.at( chosen );
      const QString path = f.quoted ? name.mid( f.start + 1, f.end - f.start - 2 ) : name.mid( f.start, f.end - f.start );
      // an address in the syntax (NETCDF:"http://…":var) is none of the project's files
      if ( path.isEmpty() || path.contains( QLatin1String( "://" ) ) || SkrSourceAccess::isRemote( path ) )
        return name;
      const QString changed = path.startsWith( QLatin1String( "/vsi" ) ) ? withFileChanged( path, change, true, depth + 1 ) : change( path );
      return name.left( f.start ) + ( f.quoted ? QStringLiteral( "\"%1\"" ).arg( changed ) : changed ) + name.mid( f.end );
    }

    // a plain path; inline content (GeoJSON, a document) is none
    if ( !plainPaths || name.startsWith( QLatin1Char( '{' ) ) || name.startsWith( QLatin1Char( '[' ) ) || name.contains( QLatin1Char( '\n' ) ) )
      return name;
    return change( name );
  }
}

QString SkrGdalGuard::resolvedIn( const QString &name, const QString &folder, bool plainPaths )
{
  if ( folder.isEmpty() )
    return name;
  return withFileChanged( name, [&folder]( const QString &path )
  {
    if ( path.isEmpty() || !QDir::isRelativePath( path ) )
      return path;
    return QDir::cleanPath( QDir( folder ).absolutePath() + QLatin1Char( '/' ) + path );
  }, plainPaths );
}

namespace
{
  /**
   * \a path (absolute and clean) with the folder of the first of its parts that exists (the
   * file, or the archive a path inside it starts with) as the system finds it, its links
   * followed, as a project's folder is; the file itself and what follows it stay as named (a
   * link to data is kept as a link). Empty when no part of it exists.
   */
  QString withRealFolder( const QString &path )
  {
    QString file = path;
    QString rest;
    while ( !QFileInfo::exists( file ) )
    {
      const int slash = file.lastIndexOf( QLatin1Char( '/' ) );
      if ( slash <= 0 )
        return QString();
      rest.prepend( file.mid( slash ) );
      file.truncate( slash );
    }
    const QFileInfo info( file );
    const QString realFolder = QFileInfo( info.absolutePath() ).canonicalFilePath();
    if ( realFolder.isEmpty() || info.fileName().isEmpty() )
      return QString();
    return realFolder + QLatin1Char( '/' ) + info.fileName() + rest;
  }
}

QString SkrGdalGuard::relativeTo( const QString &name, const QString &folder )
{
  if ( folder.isEmpty() || !QDir::isAbsolutePath( folder ) )
    return name;
  return withFileChanged( name, [&folder]( const QString &path )
  {
    if ( !QDir::isAbsolutePath( path ) )
      return path;
    const QString clean = QDir::cleanPath( path );
    // the file's folder with its links followed first, as the project's folder is; a file on
    // another root stays as it is
    for ( const QString &absolute : { withRealFolder( clean ), clean } )
    {
      const QString relative = absolute.isEmpty() ? QString() : QDir( folder ).relativeFilePath( absolute );
      if ( relative.isEmpty() || QDir::isAbsolutePath( relative ) )
        continue;
      return relative.startsWith( QLatin1String( "../" ) ) ? relative : QString( QStringLiteral( "./" ) + relative );
    }
    return path;
  }, false );
}
