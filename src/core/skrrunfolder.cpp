#include "skrrunfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>

#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  //! How deep the removal of a folder goes (each level holds a descriptor open).
  constexpr int RUN_MOST_DEPTH = 64;
  //! The longest record read.
  constexpr qint64 RUN_MOST_RECORD = 4096;

  //! Opens \a name relative to the folder open as \a dirFd (AT_FDCWD: a path): the one place the folders and records are opened.
  int runOpen( int dirFd, const char *name, int flags, mode_t mode = 0 )
  {
    return ::openat( dirFd, name, flags | O_CLOEXEC, mode );
  }

  //! Reads up to RUN_MOST_RECORD bytes of the file open as \a fd, and closes it.
  QByteArray runReadAndClose( int fd )
  {
    QByteArray text;
    if ( fd < 0 )
      return text;
    text.resize( static_cast<int>( RUN_MOST_RECORD ) );
    const ssize_t got = ::read( fd, text.data(), static_cast<size_t>( text.size() ) );
    text.resize( got > 0 ? static_cast<int>( got ) : 0 );
    ::close( fd );
    return text;
  }

  //! Reads a small file of the system (/proc) whole; empty when it cannot.
  QByteArray runReadSystemFile( const char *path )
  {
    return runReadAndClose( runOpen( AT_FDCWD, path, O_RDONLY ) ).trimmed();
  }

  QByteArray runBootId()
  {
    return runReadSystemFile( "/proc/sys/kernel/random/boot_id" );
  }

  //! When the process \a pid started (in clock ticks since the boot); empty when there is no such process.
  QByteArray runStartOf( qint64 pid )
  {
    const QByteArray stat = runReadSystemFile( QByteArray( "/proc/" + QByteArray::number( pid ) + "/stat" ).constData() );
    // the name in brackets may hold blanks: the fields are counted after it (the start is the 22nd)
    const int close = stat.lastIndexOf( ')' );
    if ( close < 0 )
      return QByteArray();
    const QList<QByteArray> fields = stat.mid( close + 2 ).split( ' ' );
    return fields.value( 19 );
  }

  /**
   * Removes what is in the folder open as \a dirFd, relative to it: its folders entered
   * without following links (and only on the device \a device), links and files removed
   * themselves.
   */
  void runRemoveEntries( int dirFd, dev_t device, int depth )
  {
    const int copy = ::dup( dirFd );
    DIR *dir = copy >= 0 ? ::fdopendir( copy ) : nullptr;
    if ( !dir )
    {
      if ( copy >= 0 )
        ::close( copy );
      return;
    }
    ::rewinddir( dir );
    QList<QByteArray> names;
    while ( const dirent *entry = ::readdir( dir ) )
    {
      const QByteArray name( entry->d_name );
      if ( name != "." && name != ".." )
        names << name;
    }
    ::closedir( dir );
    for ( const QByteArray &name : qAsConst( names ) )
    {
      struct stat info;
      if ( ::fstatat( dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW ) != 0 )
        continue;
      if ( !S_ISDIR( info.st_mode ) )
      {
        ::unlinkat( dirFd, name.constData(), 0 );
        continue;
      }
      // another file system mounted there, or deeper than the program goes: left as it is
      if ( info.st_dev != device || depth >= RUN_MOST_DEPTH )
        continue;
      const int sub = runOpen( dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW );
      if ( sub < 0 )
        continue;
      struct stat opened;
      if ( ::fstat( sub, &opened ) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino )
      {
        runRemoveEntries( sub, device, depth + 1 );
        ::unlinkat( dirFd, name.constData(), AT_REMOVEDIR );
      }
      ::close( sub );
    }
  }

  //! Removes the name \a path when it still names the folder \a device / \a inode.
  void runRemoveNameOf( const QString &path, quint64 device, quint64 inode )
  {
    const QFileInfo info( path );
    const int parent = runOpen( AT_FDCWD, QFile::encodeName( info.absolutePath() ).constData(), O_RDONLY | O_DIRECTORY );
    if ( parent < 0 )
      return;
    const QByteArray name = QFile::encodeName( info.fileName() );
    struct stat standing;
    if ( ::fstatat( parent, name.constData(), &standing, AT_SYMLINK_NOFOLLOW ) == 0 && S_ISDIR( standing.st_mode )
         && static_cast<quint64>( standing.st_dev ) == device && static_cast<quint64>( standing.st_ino ) == inode )
      ::unlinkat( parent, name.constData(), AT_REMOVEDIR );
    ::close( parent );
  }

  /**
   * The folder of records, made where it is not there yet, open; -1 when it is not the user's
   * alone (a link, another's, or one others may write).
   */
  int runOpenRecordFolder( bool make )
  {
    const QString folder = SkrRunFolder::recordFolder();
    if ( make )
    {
      const QString parent = QFileInfo( folder ).absolutePath();
      if ( !QFileInfo::exists( parent ) )
        QDir().mkpath( parent );
      ::mkdir( QFile::encodeName( folder ).constData(), 0700 );
    }
    const int fd = runOpen( AT_FDCWD, QFile::encodeName( folder ).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW );
    struct stat info;
    if ( fd >= 0 && ( ::fstat( fd, &info ) != 0 || info.st_uid != ::getuid() || ( info.st_mode & 022 ) ) )
    {
      ::close( fd );
      return -1;
    }
    return fd;
  }

  //! The fields of the record \a name in the folder of records \a folderFd; empty when it is none of the user's.
  QMap<QByteArray, QByteArray> runReadRecord( int folderFd, const QByteArray &name )
  {
    QMap<QByteArray, QByteArray> fields;
    int fd = runOpen( folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK );
    struct stat info;
    if ( fd >= 0 && ( ::fstat( fd, &info ) != 0 || !S_ISREG( info.st_mode ) || info.st_uid != ::getuid() || info.st_size >= RUN_MOST_RECORD ) )
    {
      ::close( fd );
      fd = -1;
    }
    const QByteArray text = runReadAndClose( fd );
    for ( const QByteArray &line : text.split( '\n' ) )
    {
      const int equals = line.indexOf( '=' );
      if ( equals > 0 )
        fields.insert( line.left( equals ), line.mid( equals + 1 ) );
    }
    return fields;
  }

  //! Whether the process a record names may still be running (what cannot be told counts as running).
  bool runStillRunning( const QMap<QByteArray, QByteArray> &record )
  {
    bool valid = false;
    const qint64 pid = record.value( "pid" ).toLongLong( &valid );
    if ( !valid || pid <= 0 )
      return true;
    const QByteArray boot = runBootId();
    if ( !boot.isEmpty() && !record.value( "boot" ).isEmpty() )
    {
      if ( boot != record.value( "boot" ) )
        return false; // the machine started anew since
      const QByteArray start = runStartOf( pid );
      return !start.isEmpty() && start == record.value( "start" );
    }
    return ::kill( static_cast<pid_t>( pid ), 0 ) == 0 || errno == EPERM;
  }

  /**
   * Removes the folder a record names when it is still the one recorded: no link, this user's,
   * private, the same device and inode. Whether it was removed.
   */
  bool runRemoveRecorded( const QMap<QByteArray, QByteArray> &record )
  {
    const QString path = QFile::decodeName( record.value( "path" ) );
    const quint64 device = record.value( "device" ).toULongLong();
    const quint64 inode = record.value( "inode" ).toULongLong();
    if ( !QDir::isAbsolutePath( path ) || inode == 0 )
      return false;
    const QFileInfo info( path );
    const int parent = runOpen( AT_FDCWD, QFile::encodeName( info.absolutePath() ).constData(), O_RDONLY | O_DIRECTORY );
    if ( parent < 0 )
      return false;
    const int fd = runOpen( parent, QFile::encodeName( info.fileName() ).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW );
    ::close( parent );
    if ( fd < 0 )
      return false;
    struct stat opened;
    const bool recorded = ::fstat( fd, &opened ) == 0 && opened.st_uid == ::getuid() && ( opened.st_mode & 07777 ) == 0700
                          && static_cast<quint64>( opened.st_dev ) == device && static_cast<quint64>( opened.st_ino ) == inode;
    if ( recorded )
    {
      runRemoveEntries( fd, opened.st_dev, 0 );
      runRemoveNameOf( path, device, inode );
    }
    ::close( fd );
    return recorded;
  }
}

QString SkrRunFolder::recordFolder()
{
  // the user's, whichever settings a run uses: the folders are the user's in the shared temporary folder
  QString base = qEnvironmentVariable( "XDG_CONFIG_HOME" );
  if ( base.isEmpty() )
    base = QDir::homePath() + QStringLiteral( "/.config" );
  return base + QStringLiteral( "/skerry/run-folders" );
}

int SkrRunFolder::sweep( const QString &prefix )
{
  const int folderFd = runOpenRecordFolder( false );
  if ( folderFd < 0 )
    return 0;
  const QByteArray kind = QFile::encodeName( prefix ) + '-';
  QList<QByteArray> names;
  {
    const int copy = ::dup( folderFd );
    if ( DIR *dir = copy >= 0 ? ::fdopendir( copy ) : nullptr )
    {
      while ( const dirent *entry = ::readdir( dir ) )
      {
        const QByteArray name( entry->d_name );
        if ( name.startsWith( kind ) )
          names << name;
      }
      ::closedir( dir );
    }
    else if ( copy >= 0 )
      ::close( copy );
  }
  int removed = 0;
  for ( const QByteArray &name : qAsConst( names ) )
  {
    const QMap<QByteArray, QByteArray> record = runReadRecord( folderFd, name );
    // a record of the user's, of a run that ended, for a folder of that name
    if ( record.isEmpty() || runStillRunning( record ) || QFileInfo( QFile::decodeName( record.value( "path" ) ) ).fileName() != QFile::decodeName( name ) )
      continue;
    if ( runRemoveRecorded( record ) )
      ++removed;
    ::unlinkat( folderFd, name.constData(), 0 );
  }
  ::close( folderFd );
  return removed;
}

SkrRunFolder::SkrRunFolder( const QString &base, const QString &prefix )
{
  sweep( prefix );
  QByteArray pattern = QFile::encodeName( base + QLatin1Char( '/' ) + prefix + QStringLiteral( "-XXXXXX" ) );
  if ( !::mkdtemp( pattern.data() ) )
    return;
  const int fd = runOpen( AT_FDCWD, pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW );
  struct stat info;
  if ( fd < 0 || ::fchmod( fd, 0700 ) != 0 || ::fstat( fd, &info ) != 0 || info.st_uid != ::getuid() )
  {
    if ( fd >= 0 )
      ::close( fd );
    ::rmdir( pattern.constData() );
    return;
  }
  mFd = fd;
  mDevice = static_cast<quint64>( info.st_dev );
  mInode = static_cast<quint64>( info.st_ino );
  const QString made = QFile::decodeName( pattern );
  const QString canonical = QFileInfo( made ).canonicalFilePath();
  mPath = canonical.isEmpty() ? made : canonical;

  // the record that lets a later run remove it, should this one be killed
  const int folderFd = runOpenRecordFolder( true );
  if ( folderFd < 0 )
    return;
  const QByteArray name = QFile::encodeName( QFileInfo( mPath ).fileName() );
  const int record = runOpen( folderFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600 );
  if ( record >= 0 )
  {
    const QByteArray text = "path=" + QFile::encodeName( mPath ) + "\ndevice=" + QByteArray::number( mDevice ) + "\ninode=" + QByteArray::number( mInode )
                            + "\npid=" + QByteArray::number( static_cast<qint64>( ::getpid() ) ) + "\nstart=" + runStartOf( ::getpid() )
                            + "\nboot=" + runBootId() + '\n';
    const bool written = ::write( record, text.constData(), static_cast<size_t>( text.size() ) ) == text.size();
    ::close( record );
    if ( written )
      mRecord = recordFolder() + QLatin1Char( '/' ) + QFile::decodeName( name );
    else
      ::unlinkat( folderFd, name.constData(), 0 );
  }
  ::close( folderFd );
}

SkrRunFolder::~SkrRunFolder()
{
  remove();
}

void SkrRunFolder::remove()
{
  if ( mFd < 0 )
    return;
  const int fd = mFd;
  mFd = -1;
  // the folder made, wherever its name is now; its name only while it names it
  runRemoveEntries( fd, static_cast<dev_t>( mDevice ), 0 );
  runRemoveNameOf( mPath, mDevice, mInode );
  ::close( fd );
  if ( !mRecord.isEmpty() )
    ::unlink( QFile::encodeName( mRecord ).constData() );
}
