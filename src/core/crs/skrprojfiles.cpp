#include "skrprojfiles.h"

#include "skrlocalfile.h"
#include "skrlogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <proj.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  QString projFilesTr( const char *text )
  {
    return QCoreApplication::translate( "SkrProjFiles", text );
  }

  std::atomic<SkrProjFiles::SourcePlace> sProjSourcePlace( nullptr );

  //! PROJ's data folders and the user's PROJ folder, links resolved.
  struct ProjFolders
  {
    QMutex mutex;
    QStringList data;
    //! The user's PROJ folder, where PROJ writes the grids it downloads (it may not be there yet).
    QString writable;
  };

  ProjFolders &projFolders()
  {
    // kept to the end of the process: contexts close after static objects go
    static ProjFolders *sFolders = new ProjFolders;
    return *sFolders;
  }

  //! \a path absolute, with links resolved as far as it exists.
  QString resolvedProjPath( const QString &path )
  {
    const QFileInfo info( path );
    const QString canonical = info.canonicalFilePath();
    if ( !canonical.isEmpty() )
      return canonical;
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath( info.absoluteFilePath() ) : folder + QLatin1Char( '/' ) + info.fileName();
  }

  bool isInsideFolder( const QString &path, const QString &folder )
  {
    return !folder.isEmpty() && path.startsWith( folder + QLatin1Char( '/' ) );
  }

  void addProjDataFolder( QStringList &folders, const QString &path )
  {
    const QString canonical = path.isEmpty() ? QString() : QFileInfo( path ).canonicalFilePath();
    if ( !canonical.isEmpty() && canonical != QLatin1String( "/" ) && QFileInfo( canonical ).isDir() && !folders.contains( canonical ) )
      folders << canonical;
  }

  //! Whether PROJ may write, make or remove \a path: in the user's PROJ folder.
  bool projMayWrite( const QString &path )
  {
    QString writable;
    {
      QMutexLocker locker( &projFolders().mutex );
      writable = projFolders().writable;
    }
    if ( writable.isEmpty() )
      return false;
    const QString resolved = resolvedProjPath( path );
    return resolved == writable || isInsideFolder( resolved, writable );
  }

  void reportProjRefusal( const QString &message )
  {
    // PROJ looks for a grid in several places, and again for each operation it weighs
    SkrLogger::warningOnce( message );
  }

  // --- PROJ's file API -------------------------------------------------------------------

  PROJ_FILE_HANDLE *openProjFile( PJ_CONTEXT *, const char *name, PROJ_OPEN_ACCESS access, void * )
  {
    if ( !name || !*name )
      return nullptr;
    const QString path = QFile::decodeName( name );
    if ( access != PROJ_OPEN_ACCESS_READ_ONLY )
    {
      if ( !projMayWrite( path ) )
      {
        reportProjRefusal( projFilesTr( "PROJ does not write %1: it writes only in its own folder of the user." ).arg( path.left( 256 ) ) );
        errno = EACCES;
        return nullptr;
      }
      // what is there already must be a regular file
      struct stat info;
      if ( ::lstat( name, &info ) == 0 && !S_ISREG( info.st_mode ) )
      {
        errno = EACCES;
        return nullptr;
      }
      return reinterpret_cast<PROJ_FILE_HANDLE *>( std::fopen( name, access == PROJ_OPEN_ACCESS_CREATE ? "w+be" : "r+be" ) );
    }

    // PROJ tries a name in each of its folders: one that is not there fails quietly
    struct stat info;
    if ( ::stat( name, &info ) != 0 )
      return nullptr;
    QString error;
    if ( !SkrProjFiles::mayRead( path, &error ) )
    {
      reportProjRefusal( error );
      errno = EACCES;
      return nullptr;
    }
    const int fd = SkrLocalFile::openRegular( path, &error );
    if ( fd < 0 )
    {
      reportProjRefusal( projFilesTr( "PROJ: %1" ).arg( error ) );
      errno = EACCES;
      return nullptr;
    }
    // judged again by what was opened: a link swapped meanwhile does not lead out
    const QString opened = QFileInfo( QStringLiteral( "/proc/self/fd/%1" ).arg( fd ) ).canonicalFilePath();
    if ( !opened.isEmpty() && !SkrProjFiles::mayRead( opened, &error ) )
    {
      ::close( fd );
      reportProjRefusal( error );
      errno = EACCES;
      return nullptr;
    }
    std::FILE *file = ::fdopen( fd, "rb" );
    if ( !file )
      ::close( fd );
    return reinterpret_cast<PROJ_FILE_HANDLE *>( file );
  }

  std::FILE *projStream( PROJ_FILE_HANDLE *handle )
  {
    return reinterpret_cast<std::FILE *>( handle );
  }

  size_t readProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, void *buffer, size_t size, void * )
  {
    return std::fread( buffer, 1, size, projStream( handle ) );
  }

  size_t writeProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, const void *buffer, size_t size, void * )
  {
    return std::fwrite( buffer, 1, size, projStream( handle ) );
  }

  int seekProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, long long offset, int whence, void * )
  {
    return ::fseeko( projStream( handle ), static_cast<off_t>( offset ), whence ) == 0;
  }

  unsigned long long tellProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, void * )
  {
    const off_t position = ::ftello( projStream( handle ) );
    return position < 0 ? 0 : static_cast<unsigned long long>( position );
  }

  void closeProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, void * )
  {
    std::fclose( projStream( handle ) );
  }

  int projFileExists( PJ_CONTEXT *, const char *name, void * )
  {
    struct stat info;
    if ( !name || ::stat( name, &info ) != 0 )
      return 0;
    // PROJ asks for its folders too
    if ( S_ISDIR( info.st_mode ) )
      return 1;
    return S_ISREG( info.st_mode ) && SkrProjFiles::mayRead( QFile::decodeName( name ) );
  }

  int makeProjFolder( PJ_CONTEXT *, const char *name, void * )
  {
    if ( !name || !projMayWrite( QFile::decodeName( name ) ) )
      return 0;
    return ::mkdir( name, 0755 ) == 0 || errno == EEXIST;
  }

  int removeProjFile( PJ_CONTEXT *, const char *name, void * )
  {
    return name && projMayWrite( QFile::decodeName( name ) ) && ::unlink( name ) == 0;
  }

  int renameProjFile( PJ_CONTEXT *, const char *from, const char *to, void * )
  {
    return from && to && projMayWrite( QFile::decodeName( from ) ) && projMayWrite( QFile::decodeName( to ) ) && std::rename( from, to ) == 0;
  }

  const PROJ_FILE_API PROJ_FILES =
  {
    1,
    openProjFile,
    readProjFile,
    writeProjFile,
    seekProjFile,
    tellProjFile,
    closeProjFile,
    projFileExists,
    makeProjFolder,
    removeProjFile,
    renameProjFile,
  };

  void putProjFilesOn( PJ_CONTEXT *ctx )
  {
    proj_context_set_fileapi( ctx, &PROJ_FILES, nullptr );
  }

  // --- PROJ's own functions -----------------------------------------------------------------

  using ProjCreateFunction = PJ_CONTEXT *( * )();
  using ProjCloneFunction = PJ_CONTEXT *( * )( PJ_CONTEXT * );

  //! PROJ's own functions that make a context, looked up in PROJ's library itself.
  struct ProjContextFunctions
  {
    ProjCreateFunction create = nullptr;
    ProjCloneFunction clone = nullptr;

    ProjContextFunctions()
    {
      // the library that defines a PROJ function this one does not
      Dl_info info;
      if ( dladdr( reinterpret_cast<void *>( &proj_context_destroy ), &info ) == 0 || !info.dli_fname )
        return;
      void *library = dlopen( info.dli_fname, RTLD_NOW | RTLD_NOLOAD );
      if ( !library )
        return;
      create = reinterpret_cast<ProjCreateFunction>( dlsym( library, "proj_context_create" ) );
      clone = reinterpret_cast<ProjCloneFunction>( dlsym( library, "proj_context_clone" ) );
      // the reference the lookup took stays: PROJ's library stays loaded with this one
    }
  };

  const ProjContextFunctions &projContextFunctions()
  {
    static const ProjContextFunctions sFunctions;
    return sFunctions;
  }

  //! PROJ's data folders as its default context knows them, and its default context with the door.
  void installProjFiles()
  {
    QStringList folders;
    const PJ_INFO info = proj_info();
    // the folders set for the default context, or else those PROJ finds by itself (its
    // environment, the user's folder, its installation), as one text
    for ( size_t i = 0; info.paths && i < info.path_count; ++i )
      addProjDataFolder( folders, QFile::decodeName( info.paths[i] ) );
    if ( info.path_count == 0 && info.searchpath )
    {
      const QString searchPath = QFile::decodeName( info.searchpath );
      for ( const QString &folder : searchPath.split( searchPath.contains( QLatin1Char( ';' ) ) ? QLatin1Char( ';' ) : QLatin1Char( ':' ), Qt::SkipEmptyParts ) )
        addProjDataFolder( folders, folder );
    }
    const char *writable = proj_context_get_user_writable_directory( nullptr, 0 );
    addProjDataFolder( folders, writable ? QFile::decodeName( writable ) : QString() );
    {
      QMutexLocker locker( &projFolders().mutex );
      projFolders().data = folders;
      projFolders().writable = writable ? resolvedProjPath( QFile::decodeName( writable ) ) : QString();
    }
    putProjFilesOn( nullptr );
  }

  // as the library loads: before any library makes a context from the default one
  struct ProjFilesOnLoad
  {
    ProjFilesOnLoad() { installProjFiles(); }
  } sProjFilesOnLoad;
}

void SkrProjFiles::setSourcePlace( SourcePlace place )
{
  sProjSourcePlace.store( place );
}

void SkrProjFiles::addDataFolders( const QStringList &folders )
{
  QMutexLocker locker( &projFolders().mutex );
  for ( const QString &folder : folders )
    addProjDataFolder( projFolders().data, folder );
}

QStringList SkrProjFiles::dataFolders()
{
  QMutexLocker locker( &projFolders().mutex );
  return projFolders().data;
}

bool SkrProjFiles::mayRead( const QString &path, QString *error )
{
  struct stat status;
  if ( ::stat( QFile::encodeName( path ).constData(), &status ) != 0 )
  {
    if ( error )
      *error = projFilesTr( "PROJ does not read %1: there is no such file." ).arg( path.left( 256 ) );
    return false;
  }
  const QString file = S_ISREG( status.st_mode ) ? QFileInfo( path ).canonicalFilePath() : QString();
  if ( file.isEmpty() )
  {
    if ( error )
      *error = projFilesTr( "PROJ does not read %1: it is not a regular file (a folder, named pipe, device or socket)." ).arg( path.left( 256 ) );
    return false;
  }
  const QStringList folders = dataFolders();
  for ( const QString &folder : folders )
  {
    if ( isInsideFolder( file, folder ) )
      return true;
  }
  QStringList sourceFolders;
  const SourcePlace place = sProjSourcePlace.load();
  if ( place && place( file, &sourceFolders ) )
    return true;
  if ( error )
  {
    *error = sourceFolders.isEmpty()
             ? projFilesTr( "PROJ does not read %1: grid and init files are read from PROJ's data folders (%2), where a grid named by its "
                            "bare name is found." ).arg( path.left( 256 ), folders.join( QStringLiteral( ", " ) ) )
             : projFilesTr( "PROJ does not read %1: grid and init files are read from PROJ's data folders (%2), where a grid named by its "
                            "bare name is found, or from the place of the data source being read (%3)." )
             .arg( path.left( 256 ), folders.join( QStringLiteral( ", " ) ), sourceFolders.join( QStringLiteral( ", " ) ) );
  }
  return false;
}

bool SkrProjFiles::inForce()
{
  // the definition the process's calls are bound to lies in this library
  void *bound = dlsym( RTLD_DEFAULT, "proj_context_create" );
  Dl_info boundInfo;
  Dl_info ownInfo;
  return bound && dladdr( bound, &boundInfo ) != 0 && dladdr( reinterpret_cast<void *>( &putProjFilesOn ), &ownInfo ) != 0
         && boundInfo.dli_fbase == ownInfo.dli_fbase;
}

// PROJ's functions that make a context, in front of PROJ's own: every context of the process
// opens its files through the door. A context that cannot be made so is not handed out.
extern "C" __attribute__( ( visibility( "default" ) ) ) PJ_CONTEXT *proj_context_create()
{
  const ProjContextFunctions &functions = projContextFunctions();
  if ( !functions.create )
    return nullptr;
  PJ_CONTEXT *ctx = functions.create();
  if ( ctx )
    putProjFilesOn( ctx );
  return ctx;
}

extern "C" __attribute__( ( visibility( "default" ) ) ) PJ_CONTEXT *proj_context_clone( PJ_CONTEXT *other )
{
  const ProjContextFunctions &functions = projContextFunctions();
  if ( !functions.clone )
    return nullptr;
  PJ_CONTEXT *ctx = functions.clone( other );
  if ( ctx )
    putProjFilesOn( ctx );
  return ctx;
}
