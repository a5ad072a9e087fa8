#include "skrapplication.h"
#include "skrbackgroundtask.h"
#include "skrexception.h"
#include "skrgdalguard.h"
#include "skrlogger.h"
#include "skrmaplayerregistry.h"
#include "skrrunfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMap>
#include <QPalette>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>

#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>

#include <gdal.h>
#include <ogr_api.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  struct Paths
  {
    bool initialised = false;
    QString prefix;
    QString plugin;
    QString pkgData;
    QString libexec;
    QString library;
    QStringList defaultSvgPaths;
    QString settingsDir;
    QString themeName = QStringLiteral( "default" );
    QStringList gdalSkip;
    QPointer<QObject> fileOpenReceiver;
    //! Files the desktop asked to open before there was a receiver.
    QStringList pendingFileOpens;
    SkrApplication::InitHook initHook = nullptr;
    SkrApplication::InitHook exitHook = nullptr;
  };

  Paths &paths();

  QString coreLibraryDir()
  {
    Dl_info info;
    if ( dladdr( reinterpret_cast<void *>( &coreLibraryDir ), &info ) && info.dli_fname )
      return QFileInfo( QString::fromLocal8Bit( info.dli_fname ) ).absolutePath();
    return QString();
  }

  void setDerived( Paths &p, const QString &prefix )
  {
    p.prefix = QDir::cleanPath( prefix );
    p.library = p.prefix + QStringLiteral( "/lib/" );
    p.plugin = p.prefix + QStringLiteral( "/lib/skerry/plugins" );
    p.libexec = p.prefix + QStringLiteral( "/lib/skerry/" );
    p.pkgData = p.prefix + QStringLiteral( "/share/skerry" );
    p.defaultSvgPaths = QStringList { p.pkgData + QStringLiteral( "/svg/" ) };
  }

  Paths &paths()
  {
    static Paths p;
    if ( !p.initialised )
    {
      p.initialised = true;
      QString prefix = qEnvironmentVariable( "SKERRY_PREFIX_PATH" );
      if ( prefix.isEmpty() )
      {
        const QString libDir = coreLibraryDir();
        prefix = libDir.isEmpty() ? QStringLiteral( "/usr" ) : libDir + QStringLiteral( "/.." );
      }
      setDerived( p, prefix );
    }
    return p;
  }

  //! Whether \a path is a folder of this user that no one else may enter (not a link to one).
  bool isPrivateFolder( const QByteArray &path )
  {
    struct stat st;
    return ::lstat( path.constData(), &st ) == 0 && S_ISDIR( st.st_mode ) && st.st_uid == ::getuid() && ( st.st_mode & 0777 ) == 0700;
  }

  //! The runtime folder of a unique name made for this run alone; it goes as the run ends (never destroyed: the handlers of the end remove it).
  SkrRunFolder *sRunRuntimeFolder = nullptr;

  void removeRunRuntimeFolder()
  {
    if ( sRunRuntimeFolder )
      sRunRuntimeFolder->remove();
  }

  /**
   * Gives the process a runtime folder of its own when XDG_RUNTIME_DIR is not set (no login
   * session, a container, a service): the toolkit looks for one as it starts and would warn
   * and pick one itself. It is "skerry-runtime-<uid>" in the temporary folder, made with mode
   * 0700 and kept for the runs to come; a folder there already is taken only when it is this
   * user's and private, else a fresh one of a unique name is made for this run, and removed
   * as it ends (exit() or quick_exit()) by its descriptor, or by a later run should this one
   * be killed (SkrRunFolder).
   */
  void ensureRuntimeFolder()
  {
    if ( !qEnvironmentVariableIsEmpty( "XDG_RUNTIME_DIR" ) )
      return;
    const QByteArray temp = QFile::encodeName( QDir::tempPath() );
    QByteArray folder = temp + "/skerry-runtime-" + QByteArray::number( static_cast<qulonglong>( ::getuid() ) );
    if ( ::mkdir( folder.constData(), 0700 ) != 0 && !isPrivateFolder( folder ) )
    {
      if ( !sRunRuntimeFolder )
      {
        auto made = std::make_unique<SkrRunFolder>( QFile::decodeName( temp ), QStringLiteral( "skerry-runtime" ) );
        if ( !made->isValid() )
          return; // the toolkit's own choice, with its warning
        sRunRuntimeFolder = made.release();
        std::atexit( removeRunRuntimeFolder );
        std::at_quick_exit( removeRunRuntimeFolder );
      }
      folder = QFile::encodeName( sRunRuntimeFolder->path() );
    }
    // a folder just made has what the umask left of 0700: the toolkit wants 0700 exactly
    if ( ::chmod( folder.constData(), 0700 ) != 0 || !isPrivateFolder( folder ) )
      return;
    qputenv( "XDG_RUNTIME_DIR", folder );
  }

  /**
   * The C library's allocator keeps up to 64 MB of what is freed at the top of the heap for
   * the next allocations, rather than handing it back to the system at once (128 KB): reads,
   * imports and exports go in batches of many megabytes, each made anew where the last one
   * was, and a heap given back and taken again costs a fault of the system for every page
   * (a PostgreSQL import of polygons spent more than half its time so). Unless the user
   * chose otherwise (glibc's own variables). Once for the process.
   */
  void keepFreedMemory()
  {
#if defined( __GLIBC__ ) && defined( M_TRIM_THRESHOLD )
    static std::once_flag sOnce;
    std::call_once( sOnce, []
    {
      if ( qEnvironmentVariableIsSet( "MALLOC_TRIM_THRESHOLD_" ) || qEnvironmentVariable( "GLIBC_TUNABLES" ).contains( QLatin1String( "malloc." ) ) )
        return;
      mallopt( M_TRIM_THRESHOLD, 64 << 20 );
    } );
#endif
  }

  /**
   * Prepares the environment before the toolkit starts: a runtime folder, the allocator's
   * keeping of freed memory, and the offscreen platform for an application without a GUI,
   * unless one was chosen.
   */
  char **prepareArguments( char **argv, bool GUIenabled )
  {
    ensureRuntimeFolder();
    keepFreedMemory();
    if ( !GUIenabled && qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
      qputenv( "QT_QPA_PLATFORM", "offscreen" );
    return argv;
  }
}

// The toolkit's third argument is its compile-version flags, not a GUI switch: it keeps
// its default so that the toolkit does not fall back to behaviour of old versions.
SkrApplication::SkrApplication( int &argc, char **argv, bool GUIenabled, const QString &customConfigPath )
  : QApplication( argc, prepareArguments( argv, GUIenabled ) )
{
  if ( !customConfigPath.isEmpty() )
    setSkerrySettingsDirPath( customConfigPath );
}

SkrApplication::~SkrApplication() = default;

bool SkrApplication::notify( QObject *receiver, QEvent *event )
{
  try
  {
    bool done = false;
    emit preNotify( receiver, event, &done );
    if ( done )
      return true;
    return QApplication::notify( receiver, event );
  }
  catch ( const SkrException &e )
  {
    SkrLogger::critical( QStringLiteral( "Caught unhandled exception while delivering event %1: %2" )
                         .arg( static_cast<int>( event->type() ) ).arg( e.what() ) );
  }
  catch ( const std::exception &e )
  {
    SkrLogger::critical( QStringLiteral( "Caught unhandled exception while delivering event %1: %2" )
                         .arg( static_cast<int>( event->type() ) ).arg( QString::fromLocal8Bit( e.what() ) ) );
  }
  return false;
}

bool SkrApplication::event( QEvent *event )
{
  if ( event->type() == QEvent::FileOpen )
  {
    QFileOpenEvent *fileOpen = static_cast<QFileOpenEvent *>( event );
    if ( QObject *receiver = paths().fileOpenReceiver.data() )
    {
      QApplication::sendEvent( receiver, event );
    }
    else
    {
      const QString file = fileOpen->file().isEmpty() ? fileOpen->url().toString() : fileOpen->file();
      if ( !file.isEmpty() )
        paths().pendingFileOpens << file;
    }
    return true;
  }
  return QApplication::event( event );
}

void SkrApplication::setFileOpenEventReceiver( QObject *receiver )
{
  Paths &p = paths();
  p.fileOpenReceiver = receiver;
  if ( !receiver )
    return;
  const QStringList pending = p.pendingFileOpens;
  p.pendingFileOpens.clear();
  for ( const QString &file : pending )
    QCoreApplication::postEvent( receiver, new QFileOpenEvent( file ) );
}

void SkrApplication::setSkerrySettingsDirPath( const QString &path )
{
  QString dir = QDir::cleanPath( path );
  if ( !dir.endsWith( '/' ) )
    dir += '/';
  paths().settingsDir = dir;
}

QString SkrApplication::skerrySettingsDirPath()
{
  Paths &p = paths();
  if ( p.settingsDir.isEmpty() )
  {
    QString base = qEnvironmentVariable( "XDG_CONFIG_HOME" );
    if ( base.isEmpty() )
      base = QDir::homePath() + QStringLiteral( "/.config" );
    return base + QStringLiteral( "/skerry/" );
  }
  return p.settingsDir;
}

void SkrApplication::setThemeName( const QString &themeName )
{
  paths().themeName = themeName;
}

QString SkrApplication::themeName()
{
  return paths().themeName;
}

QString SkrApplication::authorsFilePath() { return pkgDataPath() + QStringLiteral( "/doc/AUTHORS" ); }
QString SkrApplication::contributorsFilePath() { return pkgDataPath() + QStringLiteral( "/doc/CONTRIBUTORS" ); }
QString SkrApplication::sponsorsFilePath() { return pkgDataPath() + QStringLiteral( "/doc/SPONSORS" ); }
QString SkrApplication::donorsFilePath() { return pkgDataPath() + QStringLiteral( "/doc/DONORS" ); }
QString SkrApplication::translatorsFilePath() { return pkgDataPath() + QStringLiteral( "/doc/TRANSLATORS" ); }
QString SkrApplication::developerPath() { return pkgDataPath() + QStringLiteral( "/images/developers/" ); }
QString SkrApplication::helpAppPath() { return libexecPath() + QStringLiteral( "skerry_help" ); }
QString SkrApplication::i18nPath() { return pkgDataPath() + QStringLiteral( "/i18n/" ); }
QString SkrApplication::skerryMasterDbFilePath() { return pkgDataPath() + QStringLiteral( "/resources/skerry.db" ); }
QString SkrApplication::skerryUserDbFilePath() { return skerrySettingsDirPath() + QStringLiteral( "skerry.db" ); }
QString SkrApplication::splashPath() { return QStringLiteral( ":/images/splash/" ); }
QString SkrApplication::iconsPath() { return QStringLiteral( ":/images/icons/" ); }
QString SkrApplication::srsDbFilePath() { return pkgDataPath() + QStringLiteral( "/resources/srs.db" ); }

QStringList SkrApplication::svgPaths()
{
  QStringList result;
  const QSettings settings;
  const QString userPaths = settings.value( QStringLiteral( "svg/searchPathsForSVG" ), QString() ).toString();
  if ( !userPaths.isEmpty() )
    result << userPaths.split( '|', Qt::SkipEmptyParts );
  result << paths().defaultSvgPaths;
  result << skerrySettingsDirPath() + QStringLiteral( "svg/" );
  result.removeDuplicates();
  return result;
}

QString SkrApplication::svgPath()
{
  return paths().defaultSvgPaths.value( 0 );
}

QString SkrApplication::userStyleV2Path() { return skerrySettingsDirPath() + QStringLiteral( "symbology-ng-style.db" ); }
QString SkrApplication::defaultStyleV2Path() { return pkgDataPath() + QStringLiteral( "/resources/symbology-ng-style.db" ); }
QString SkrApplication::libraryPath() { return paths().library; }
QString SkrApplication::libexecPath() { return paths().libexec; }
QString SkrApplication::prefixPath() { return paths().prefix; }
QString SkrApplication::pluginPath() { return paths().plugin; }
QString SkrApplication::pkgDataPath() { return paths().pkgData; }
QString SkrApplication::defaultThemePath() { return QStringLiteral( ":/images/themes/default/" ); }
QString SkrApplication::activeThemePath() { return QStringLiteral( ":/images/themes/" ) + themeName() + '/'; }

QString SkrApplication::iconPath( const QString &iconFile )
{
  const QString active = activeThemePath() + iconFile;
  if ( QFile::exists( active ) )
    return active;
  return defaultThemePath() + iconFile;
}

QString SkrApplication::reportStyleSheet()
{
  const QColor base = QApplication::palette().color( QPalette::Window );
  QString sheet;
  sheet += QStringLiteral( "body { background: white; font-family: sans-serif; }" );
  sheet += QStringLiteral( "h1 { font-size: 14pt; margin: 4px 0; }" );
  sheet += QStringLiteral( "h2 { font-size: 12pt; margin: 4px 0; }" );
  sheet += QStringLiteral( ".glossy { background-color: %1; color: black; font-weight: bold; padding: 2px; }" ).arg( base.name() );
  sheet += QStringLiteral( ".rowHeader { font-weight: bold; }" );
  sheet += QStringLiteral( "th { text-align: left; }" );
  return sheet;
}

QString SkrApplication::showSettings()
{
  QString text;
  text += QStringLiteral( "Application state:\n" );
  text += QStringLiteral( "Prefix:\t\t%1\n" ).arg( prefixPath() );
  text += QStringLiteral( "Plugin Path:\t\t%1\n" ).arg( pluginPath() );
  text += QStringLiteral( "Package Data Path:\t%1\n" ).arg( pkgDataPath() );
  text += QStringLiteral( "Active Theme Name:\t%1\n" ).arg( themeName() );
  text += QStringLiteral( "Active Theme Path:\t%1\n" ).arg( activeThemePath() );
  text += QStringLiteral( "Default Theme Path:\t%1\n" ).arg( defaultThemePath() );
  text += QStringLiteral( "SVG Search Paths:\t%1\n" ).arg( svgPaths().join( QLatin1String( "\n\t\t" ) ) );
  text += QStringLiteral( "Master DB Path:\t%1\n" ).arg( skerryMasterDbFilePath() );
  text += QStringLiteral( "User DB Path:\t%1\n" ).arg( skerryUserDbFilePath() );
  return text;
}

SkrApplication::endian_t SkrApplication::endian()
{
  return QSysInfo::ByteOrder == QSysInfo::BigEndian ? XDR : NDR;
}

namespace
{
  //! Registration of GDAL's drivers: one at a time (two at once could register a driver twice).
  struct GdalRegistration
  {
    std::mutex mutex;
    std::future<void> background;
  };

  GdalRegistration &gdalRegistration()
  {
    static GdalRegistration registration;
    return registration;
  }
}

void SkrApplication::registerOgrDrivers()
{
  GdalRegistration &registration = gdalRegistration();
  std::lock_guard<std::mutex> lock( registration.mutex );
  if ( registration.background.valid() )
    registration.background.get();
  if ( GDALGetDriverCount() == 0 )
    GDALAllRegister();
  // every data set GDAL opens from here on is judged at its driver's open
  SkrGdalGuard::install();
}

void SkrApplication::registerOgrDriversInBackground()
{
  GdalRegistration &registration = gdalRegistration();
  std::lock_guard<std::mutex> lock( registration.mutex );
  if ( registration.background.valid() || GDALGetDriverCount() > 0 )
    return;
  auto done = std::make_shared<std::promise<void>>();
  registration.background = done->get_future();
  SkrBackgroundTask::run( [done]
  {
    GDALAllRegister();
    SkrGdalGuard::install();
    done->set_value();
  } );
}

static QStringList splitPath( const QString &path )
{
  return QDir::cleanPath( path ).split( '/', Qt::KeepEmptyParts );
}

QString SkrApplication::absolutePathToRelativePath( const QString &apath, const QString &targetPath )
{
  // Only absolute paths can be made relative; everything else stays as it is.
  if ( !QDir::isAbsolutePath( apath ) || !QDir::isAbsolutePath( targetPath ) )
    return apath;

  QStringList targetElems = splitPath( targetPath );
  QStringList aPathElems = splitPath( apath );
  targetElems.removeAll( QString() );
  aPathElems.removeAll( QString() );

  int common = 0;
  while ( common < aPathElems.size() && common < targetElems.size() && aPathElems[common] == targetElems[common] )
    ++common;
  if ( common == 0 )
    return apath;

  QStringList rel;
  for ( int i = common; i < targetElems.size(); ++i )
    rel << QStringLiteral( ".." );
  if ( rel.isEmpty() )
    rel << QStringLiteral( "." );
  rel << aPathElems.mid( common );
  return rel.join( '/' );
}

QString SkrApplication::relativePathToAbsolutePath( const QString &rpath, const QString &targetPath )
{
  if ( QDir::isAbsolutePath( rpath ) )
    return rpath;
  return QDir::cleanPath( targetPath + '/' + rpath );
}

bool SkrApplication::isRunningFromBuildDir()
{
  return QFile::exists( prefixPath() + QStringLiteral( "/skerrybuildpath.txt" ) );
}

static QString buildPathLine( int line )
{
  QFile f( SkrApplication::prefixPath() + QStringLiteral( "/skerrybuildpath.txt" ) );
  if ( !f.open( QIODevice::ReadOnly | QIODevice::Text ) )
    return QString();
  const QStringList lines = QString::fromUtf8( f.readAll() ).split( '\n' );
  return lines.value( line ).trimmed();
}

QString SkrApplication::buildSourcePath() { return buildPathLine( 0 ); }
QString SkrApplication::buildOutputPath() { return buildPathLine( 1 ); }

void SkrApplication::setPrefixPath( const QString &prefixPath, bool useDefaultPaths )
{
  Paths &p = paths();
  if ( useDefaultPaths )
  {
    setDerived( p, prefixPath );
  }
  else
  {
    p.prefix = QDir::cleanPath( prefixPath );
  }
}

void SkrApplication::setPluginPath( const QString &pluginPath ) { paths().plugin = pluginPath; }

void SkrApplication::setPkgDataPath( const QString &pkgDataPath )
{
  paths().pkgData = pkgDataPath;
  paths().defaultSvgPaths = QStringList { pkgDataPath + QStringLiteral( "/svg/" ) };
}

void SkrApplication::setDefaultSvgPaths( const QStringList &pathList ) { paths().defaultSvgPaths = pathList; }

void SkrApplication::setInitHook( InitHook hook ) { paths().initHook = hook; }
void SkrApplication::setExitHook( InitHook hook ) { paths().exitHook = hook; }

void SkrApplication::initSkerry()
{
  keepFreedMemory();
  registerOgrDrivers();
  const QSettings settings;
  const QStringList stored = settings.value( QStringLiteral( "gdal/skipList" ), QString() ).toString().split( ' ', Qt::SkipEmptyParts );
  for ( const QString &driver : stored )
  {
    if ( !paths().gdalSkip.contains( driver ) )
      paths().gdalSkip << driver;
  }
  applyGdalSkippedDrivers();
  if ( paths().initHook )
    paths().initHook();
}

void SkrApplication::exitSkerry()
{
  // Layers go first: their data providers' code and GDAL state must still be there.
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  if ( registry->count() > 0 )
    registry->removeAllMapLayers();
  if ( paths().exitHook )
    paths().exitHook();
}

void SkrApplication::skipGdalDriver( const QString &driver )
{
  const QString name = driver.trimmed();
  if ( name.isEmpty() || paths().gdalSkip.contains( name ) )
    return;
  paths().gdalSkip << name;
  if ( GDALGetDriverCount() > 0 )
    applyGdalSkippedDrivers();
}

void SkrApplication::restoreGdalDriver( const QString &driver )
{
  if ( paths().gdalSkip.removeAll( driver.trimmed() ) == 0 )
    return;
  if ( GDALGetDriverCount() > 0 )
    applyGdalSkippedDrivers();
}

QStringList SkrApplication::skippedGdalDrivers()
{
  return paths().gdalSkip;
}

void SkrApplication::applyGdalSkippedDrivers()
{
  // Drivers taken out earlier are kept so that a restored one can be registered again.
  static QMap<QString, GDALDriverH> sRemoved;
  registerOgrDrivers();
  const QStringList skip = paths().gdalSkip;
  for ( auto it = sRemoved.begin(); it != sRemoved.end(); )
  {
    if ( !skip.contains( it.key() ) )
    {
      GDALRegisterDriver( it.value() );
      it = sRemoved.erase( it );
    }
    else
    {
      ++it;
    }
  }
  for ( const QString &name : skip )
  {
    if ( sRemoved.contains( name ) )
      continue;
    if ( GDALDriverH driver = GDALGetDriverByName( name.toUtf8().constData() ) )
    {
      GDALDeregisterDriver( driver );
      sRemoved.insert( name, driver );
    }
  }
}
