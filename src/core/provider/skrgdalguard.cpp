#include "skrgdalguard.h"

#include "skrsourceaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi_virtual.h>
#include <gdal_priv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include <sys/stat.h>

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

  void refuse( const QString &message )
  {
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

  constexpr int SLOT_COUNT = 48;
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
    if ( SkrSourceAccess::remotePolicy() == SkrSourceAccess::RemoteAllowed )
      return true;
    const QString name = QString::fromUtf8( info->pszFilename );
    // the service's address is in the open syntax or in the description file
    QString text = name;
    if ( info->fpL && !name.contains( QLatin1String( "://" ) ) )
      text = QString::fromUtf8( readOpened( info, MAX_DESCRIPTION_READ ) );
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

  bool ownFilesMayOpen( GDALOpenInfo *info, QString *error )
  {
    const QString name = QString::fromUtf8( info->pszFilename );
    if ( name.startsWith( QLatin1String( "gltp:" ), Qt::CaseInsensitive ) )
      return ogdiMayOpen( name, error );
    // files under GDAL's virtual file systems are read through GDAL's, which is guarded
    const QStringList names = fileNamesIn( name );
    for ( const QString &file : names )
    {
      if ( !file.startsWith( QLatin1String( "/vsi" ) ) && !SkrGdalGuard::isDataFile( file, error ) )
        return false;
    }
    return true;
  }

  GDALDataset *guardedOpen( const WrappedDriver &driver, GDALDriver *self, GDALOpenInfo *info )
  {
    const auto open = [&driver, self, info]() -> GDALDataset *
    {
      if ( driver.open )
        return driver.open( info );
      return driver.openWithDriver ? driver.openWithDriver( self, info ) : nullptr;
    };
    if ( !driverTakes( driver, info ) )
      return open();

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
        allowed = ownFilesMayOpen( info, &error );
        break;
    }
    if ( !allowed )
    {
      refuse( error );
      return nullptr;
    }
    return open();
  }

  void wrapDriver( const char *name, DriverKind kind )
  {
    GDALDriver *driver = GDALDriver::FromHandle( GDALGetDriverByName( name ) );
    if ( !driver || ( !driver->pfnOpen && !driver->pfnOpenWithDriverArg ) || isWrapped( driver ) )
      return;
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

  /**
   * GDAL's local file system, but no pipe, device or socket is opened: every virtual file
   * system that reads a local file ("/vsisubfile/", "/vsizip/", "/vsigzip/", ...) opens it
   * through this one.
   */
  class LocalDataFiles : public VSIFilesystemHandler
  {
    public:
      explicit LocalDataFiles( VSIFilesystemHandler *inner )
        : mInner( inner )
      {}
      ~LocalDataFiles() override { delete mInner; }

      VSIVirtualHandle *Open( const char *name, const char *access, bool setError, CSLConstList options ) override
      {
        QString error;
        if ( name && !SkrGdalGuard::isDataFile( QFile::decodeName( name ), &error ) )
        {
          errno = EACCES;
          refuse( error );
          return nullptr;
        }
        return mInner->Open( name, access, setError, options );
      }
      int Stat( const char *name, VSIStatBufL *buf, int flags ) override { return mInner->Stat( name, buf, flags ); }
      int Unlink( const char *name ) override { return mInner->Unlink( name ); }
      int *UnlinkBatch( CSLConstList files ) override { return mInner->UnlinkBatch( files ); }
      int Mkdir( const char *name, long mode ) override { return mInner->Mkdir( name, mode ); }
      int Rmdir( const char *name ) override { return mInner->Rmdir( name ); }
      int RmdirRecursive( const char *name ) override { return mInner->RmdirRecursive( name ); }
      char **ReadDir( const char *name ) override { return mInner->ReadDir( name ); }
      char **ReadDirEx( const char *name, int maxFiles ) override { return mInner->ReadDirEx( name, maxFiles ); }
      char **SiblingFiles( const char *name ) override { return mInner->SiblingFiles( name ); }
      int Rename( const char *from, const char *to ) override { return mInner->Rename( from, to ); }
      int IsCaseSensitive( const char *name ) override { return mInner->IsCaseSensitive( name ); }
      GIntBig GetDiskFreeSpace( const char *name ) override { return mInner->GetDiskFreeSpace( name ); }
      int SupportsSparseFiles( const char *name ) override { return mInner->SupportsSparseFiles( name ); }
      int HasOptimizedReadMultiRange( const char *name ) override { return mInner->HasOptimizedReadMultiRange( name ); }
      const char *GetActualURL( const char *name ) override { return mInner->GetActualURL( name ); }
      const char *GetOptions() override { return mInner->GetOptions(); }
      char *GetSignedURL( const char *name, CSLConstList options ) override { return mInner->GetSignedURL( name, options ); }
      bool Sync( const char *source, const char *target, const char *const *options, GDALProgressFunc progress, void *data, char ***outputs ) override
      {
        return mInner->Sync( source, target, options, progress, data, outputs );
      }
      VSIDIR *OpenDir( const char *name, int depth, const char *const *options ) override { return mInner->OpenDir( name, depth, options ); }
      char **GetFileMetadata( const char *name, const char *domain, CSLConstList options ) override { return mInner->GetFileMetadata( name, domain, options ); }
      bool SetFileMetadata( const char *name, CSLConstList metadata, const char *domain, CSLConstList options ) override
      {
        return mInner->SetFileMetadata( name, metadata, domain, options );
      }
      bool AbortPendingUploads( const char *name ) override { return mInner->AbortPendingUploads( name ); }
      std::string GetStreamingFilename( const std::string &name ) const override { return mInner->GetStreamingFilename( name ); }
      bool IsLocal( const char *name ) override { return mInner->IsLocal( name ); }
      bool SupportsSequentialWrite( const char *name, bool allowTemp ) override { return mInner->SupportsSequentialWrite( name, allowTemp ); }
      bool SupportsRandomWrite( const char *name, bool allowTemp ) override { return mInner->SupportsRandomWrite( name, allowTemp ); }
      bool SupportsRead( const char *name ) override { return mInner->SupportsRead( name ); }

      LocalDataFiles( const LocalDataFiles & ) = delete;
      LocalDataFiles &operator=( const LocalDataFiles & ) = delete;

    private:
      VSIFilesystemHandler *mInner = nullptr;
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
    sFileSystems = true;
  }
  wrapDriver( "VRT", DriverKind::VirtualRaster );
  wrapDriver( "MEM", DriverKind::Memory );
  for ( const char *const *name = NETWORK_DRIVERS; *name; ++name )
    wrapDriver( *name, DriverKind::Network );
  for ( const char *const *name = OWN_FILE_DRIVERS; *name; ++name )
    wrapDriver( *name, DriverKind::OwnFiles );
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
