/*
 * Keeps copies of a set of files in a hidden folder beside the first of them, so that they can be
 * put back when a change fails. take() makes the folder and lists every path in mEntries with the
 * name of its copy, which stays empty for a path where no file stood. restore() walks that list,
 * writing copies back in place and removing files made since. drop() deletes the folder and resets
 * the members; take() begins with it and the destructor ends with it.
 */
#include "skrfilesnapshot.h"

#include "skrlogger.h"
#include "skrreplacingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  QString snapshotSystemError( int number )
  {
    return QString::fromLocal8Bit( std::strerror( number ) );
  }

  /**
   * Makes the open file \a to hold what the open file \a from holds, from its start: as a
   * clone sharing the disk blocks where the file system can, else written in pieces over
   * what \a to held (cut to the length of \a from first). False with errno set on failure.
   */
  bool snapshotCopyContent( int from, int to )
  {
    if ( ::ioctl( to, FICLONE, from ) == 0 )
      return true;
    struct stat info;
    if ( ::fstat( from, &info ) != 0 || ::ftruncate( to, info.st_size ) != 0 )
      return false;
    if ( ::lseek( from, 0, SEEK_SET ) < 0 || ::lseek( to, 0, SEEK_SET ) < 0 )
      return false;
    return SkrReplacingFile::copyContent( from, to );
  }

  /**
   * Copies \a source over \a target: \a create makes a new file (which must not exist yet),
   * else the existing file is written in place. False with the reason in \a error.
   */
  bool snapshotCopyFile( const QString &source, const QString &target, bool create, QString &error )
  {
    const int from = ::open( QFile::encodeName( source ).constData(), O_RDONLY | O_CLOEXEC );
    if ( from < 0 )
    {
      error = QObject::tr( "Could not read %1: %2" ).arg( source, snapshotSystemError( errno ) );
      return false;
    }
    struct stat info;
    const mode_t mode = ::fstat( from, &info ) == 0 ? ( info.st_mode & 0777 ) : 0666;
    const int flags = create ? ( O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC ) : ( O_WRONLY | O_CREAT | O_CLOEXEC );
    // A new copy is open to its owner alone while it is written and gets the source's permissions
    // at the end, through fchmod(), which the creation mask does not touch. Written in place, an
    // existing target keeps its own permissions; the mode counts only where the target has
    // vanished and is made again.
    const int to = ::open( QFile::encodeName( target ).constData(), flags, create ? 0600 : mode );
    if ( to < 0 )
    {
      error = QObject::tr( "Could not write %1: %2" ).arg( target, snapshotSystemError( errno ) );
      ::close( from );
      return false;
    }
    bool ok = snapshotCopyContent( from, to );
    // Kept at once, since fchmod() and close() below may set errno anew.
    int number = errno;
    if ( create )
      ::fchmod( to, mode );
    // Some file systems report a failed write only on closing; an earlier failure keeps its own
    // reason.
    if ( ::close( to ) != 0 && ok )
    {
      ok = false;
      number = errno;
    }
    ::close( from );
    if ( !ok )
    {
      error = QObject::tr( "Could not write %1: %2" ).arg( target, snapshotSystemError( number ) );
      if ( create )
        ::unlink( QFile::encodeName( target ).constData() );
    }
    return ok;
  }
}

SkrFileSnapshot::~SkrFileSnapshot()
{
  drop();
}

bool SkrFileSnapshot::take( const QStringList &files, QString *error )
{
  drop();
  if ( files.isEmpty() )
    return true;
  QString reason;
  const QString folderBase = QFileInfo( files.first() ).absolutePath() + QStringLiteral( "/.skerry-kept-" );
  // Only a name already taken is worth another try; any other error would come back with each
  // name. The number is padded to eight hex digits, so 0x1a2b gives "00001a2b".
  for ( int attempt = 0; attempt < 100 && mFolder.isEmpty(); ++attempt )
  {
    const QString name = folderBase + QStringLiteral( "%1" ).arg( QRandomGenerator::global()->generate(), 8, 16, QLatin1Char( '0' ) );
    if ( ::mkdir( QFile::encodeName( name ).constData(), 0700 ) == 0 )
      mFolder = name;
    else if ( errno != EEXIST )
      break;
  }
  if ( mFolder.isEmpty() )
  {
    if ( error )
      *error = QObject::tr( "Could not keep a copy of %1 to put back should the change fail: %2" ).arg( files.first(), snapshotSystemError( errno ) );
    return false;
  }

  int index = 0;
  for ( const QString &file : files )
  {
    Entry entry;
    entry.path = QFileInfo( file ).absoluteFilePath();
    bool known = false;
    for ( const Entry &other : qAsConst( mEntries ) )
      known = known || other.path == entry.path;
    if ( known )
      continue;
    if ( QFileInfo( entry.path ).isFile() )
    {
      // Copies are named by a counter that moves on only for files that exist: of a, b and c with
      // b absent, a is kept as "0", c as "1", and b has an empty copy.
      entry.copy = mFolder + QStringLiteral( "/%1" ).arg( index++ );
      if ( !snapshotCopyFile( entry.path, entry.copy, true, reason ) )
      {
        drop();
        if ( error )
          *error = QObject::tr( "Could not keep a copy of %1 to put back should the change fail: %2" ).arg( entry.path, reason );
        return false;
      }
    }
    mEntries << entry;
  }
  // Set last, so that restore() does nothing after a take() that failed or was given no files.
  mTaken = true;
  return true;
}

QStringList SkrFileSnapshot::files() const
{
  QStringList list;
  for ( const Entry &entry : mEntries )
    list << entry.path;
  return list;
}

bool SkrFileSnapshot::restore( QString *error )
{
  if ( !mTaken )
    return true;
  QStringList problems;
  for ( const Entry &entry : qAsConst( mEntries ) )
  {
    if ( entry.copy.isEmpty() )
    {
      // made meanwhile
      if ( QFileInfo::exists( entry.path ) && ::unlink( QFile::encodeName( entry.path ).constData() ) != 0 )
        problems << QObject::tr( "Could not remove %1: %2" ).arg( entry.path, snapshotSystemError( errno ) );
      continue;
    }
    QString reason;
    // Problems are gathered rather than returned at once, so one file that fails does not keep the
    // others from being put back.
    if ( !snapshotCopyFile( entry.copy, entry.path, false, reason ) )
      problems << reason;
  }
  drop();
  if ( !problems.isEmpty() )
  {
    if ( error )
      *error = problems.join( QLatin1Char( '\n' ) );
    return false;
  }
  return true;
}

void SkrFileSnapshot::drop()
{
  // The test for an empty name matters: QDir takes an empty path as the working directory, which
  // would then be removed.
  if ( !mFolder.isEmpty() && !QDir( mFolder ).removeRecursively() )
    SkrDebug( QStringLiteral( "Could not remove %1" ).arg( mFolder ) );
  mFolder.clear();
  mEntries.clear();
  mTaken = false;
}
