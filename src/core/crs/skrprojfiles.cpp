#include "skrprojfiles.h"

#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrprojnetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <proj.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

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

  //! Whether \a canonical (links resolved) lies in one of PROJ's data folders.
  bool inProjDataFolder( const QString &canonical )
  {
    const QStringList folders = SkrProjFiles::dataFolders();
    return std::any_of( folders.cbegin(), folders.cend(), [&canonical]( const QString & folder ) { return isInsideFolder( canonical, folder ); } );
  }

  //! Why PROJ does not read \a path, which lies outside its folders (\a sourceWhy: why not as the source's).
  QString outsideProjFolders( const QString &path, const QString &sourceWhy )
  {
    return projFilesTr( "PROJ does not read %1: grid and init files are read from PROJ's data folders (%2), where a grid named by its "
                        "bare name is found, or from the place of the data source being read: %3" )
           .arg( path.left( 256 ), SkrProjFiles::dataFolders().join( QStringLiteral( ", " ) ), sourceWhy );
  }

  /**
   * Opens \a path for PROJ to read into \a file: a regular file in PROJ's data folders, or one
   * the source being read may read beside itself (SkrLocalFile::openSidecar()). False, with
   * the reason in \a error, otherwise.
   */
  bool openProjData( const QString &path, QFile &file, QString *error )
  {
    struct stat info;
    if ( ::stat( QFile::encodeName( path ).constData(), &info ) != 0 || !S_ISREG( info.st_mode ) )
    {
      if ( error )
        *error = projFilesTr( "PROJ does not read %1: it is not a regular file (a folder, named pipe, device or socket), or not there." ).arg( path.left( 256 ) );
      return false;
    }
    const QString canonical = QFileInfo( path ).canonicalFilePath();
    QString why;
    if ( !canonical.isEmpty() && inProjDataFolder( canonical ) )
    {
      if ( !SkrLocalFile::open( canonical, file, &why ) )
      {
        if ( error )
          *error = projFilesTr( "PROJ: %1" ).arg( why );
        return false;
      }
    }
    else if ( !SkrLocalFile::openSidecar( path, file, &why ) )
    {
      if ( error )
        *error = outsideProjFolders( path, why );
      return false;
    }
    // judged by what was opened: a name whose folders changed meanwhile does not lead out
    const QString opened = QFileInfo( QStringLiteral( "/proc/self/fd/%1" ).arg( file.handle() ) ).canonicalFilePath();
    if ( !opened.isEmpty() && opened != canonical )
    {
      file.close();
      if ( error )
        *error = projFilesTr( "PROJ does not read %1: it changed while it was opened." ).arg( path.left( 256 ) );
      return false;
    }
    return true;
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
      std::unique_ptr<QFile> file( new QFile( path ) );
      if ( !file->open( access == PROJ_OPEN_ACCESS_CREATE ? QIODevice::ReadWrite | QIODevice::Truncate : QIODevice::ReadWrite ) )
        return nullptr;
      return reinterpret_cast<PROJ_FILE_HANDLE *>( file.release() );
    }

    // PROJ tries a name in each of its folders: one that is not there fails quietly
    struct stat info;
    if ( ::stat( name, &info ) != 0 )
      return nullptr;
    std::unique_ptr<QFile> file( new QFile );
    QString error;
    if ( !openProjData( path, *file, &error ) )
    {
      reportProjRefusal( error );
      errno = EACCES;
      return nullptr;
    }
    return reinterpret_cast<PROJ_FILE_HANDLE *>( file.release() );
  }

  QFile *projFile( PROJ_FILE_HANDLE *handle )
  {
    return reinterpret_cast<QFile *>( handle );
  }

  size_t readProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, void *buffer, size_t size, void * )
  {
    const qint64 got = projFile( handle )->read( static_cast<char *>( buffer ), static_cast<qint64>( size ) );
    return got < 0 ? 0 : static_cast<size_t>( got );
  }

  size_t writeProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, const void *buffer, size_t size, void * )
  {
    const qint64 written = projFile( handle )->write( static_cast<const char *>( buffer ), static_cast<qint64>( size ) );
    return written < 0 ? 0 : static_cast<size_t>( written );
  }

  int seekProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, long long offset, int whence, void * )
  {
    QFile *file = projFile( handle );
    qint64 base = 0;
    if ( whence == SEEK_CUR )
      base = file->pos();
    else if ( whence == SEEK_END )
      base = file->size();
    else if ( whence != SEEK_SET )
      return 0;
    const qint64 position = base + static_cast<qint64>( offset );
    return position >= 0 && file->seek( position );
  }

  unsigned long long tellProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, void * )
  {
    return static_cast<unsigned long long>( std::max<qint64>( 0, projFile( handle )->pos() ) );
  }

  void closeProjFile( PJ_CONTEXT *, PROJ_FILE_HANDLE *handle, void * )
  {
    delete projFile( handle );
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
    // and what it fetches from the network
    SkrProjNetwork::putOn( ctx );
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
  QFile file;
  return openProjData( path, file, error );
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
