/*
 * Makes folders that carry a keyed mark, recognises them later by that mark, and removes them
 * through open descriptors rather than by path. make() writes the mark and keeps it locked;
 * claim() accepts a folder only when its owner, mode, mark and code all fit and nobody holds the
 * lock; sweep() joins claim() and remove() for leftovers in a directory. The object holds at most
 * one folder at a time, as a path, two descriptors and the device and inode, and making, claiming
 * or holding another releases the first. Releasing closes descriptors and leaves the folder on
 * disk, so only an explicit removal deletes it.
 */
#include "skrownfolder.h"
#include "skrresolvedplaces.h"

#include "skrlogger.h"
#include "skruserkey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QObject>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  const char *const OWN_MARK_NAME = ".skerry-mark";
  const char OWN_MAGIC[] = "SKRMARK1";
  constexpr int OWN_MAGIC_SIZE = sizeof( OWN_MAGIC ) - 1;
  constexpr int OWN_NONCE_SIZE = 16;
  constexpr int OWN_CODE_SIZE = 32;
  // 8 + 16 + 32 = 56 bytes; claim() refuses a mark of any other size, so one left empty or half
  // written never counts.
  constexpr int OWN_MARK_SIZE = OWN_MAGIC_SIZE + OWN_NONCE_SIZE + OWN_CODE_SIZE;
  //! How deep removal goes into the folders inside one (what is deeper stays, and is named).
  constexpr int OWN_MOST_DEPTH = 32;

  /**
   * Opens \a name relative to the folder \a at (AT_FDCWD: as named): every file the program
   * opens of the folders of its own (the folders, their marks, the folders inside them).
   */
  int ownOpen( int at, const char *name, int flags, mode_t mode = 0 )
  {
    return ::openat( at, name, flags, mode );
  }

  QString ownSystemError( int number )
  {
    return QString::fromLocal8Bit( std::strerror( number ) );
  }

  //! \a path with its folder's links resolved, as the mark names it.
  QString ownNormalised( const QString &path )
  {
    // make() and claim() both pass their path through here before computing the code, as two
    // spellings of one path would otherwise give different codes.
    return SkrResolvedPlaces::folderResolved( path );
  }

  // Bytes go in the machine's own order and in the width of T, so callers name T: a change of
  // width would make the marks already on disk fail to match.
  template <typename T> void ownPut( QByteArray &bytes, T value )
  {
    bytes.append( reinterpret_cast<const char *>( &value ), sizeof( T ) );
  }

  //! The code of the mark of the folder \a path (\a info) for \a purpose, with the random bytes \a nonce.
  QByteArray ownCode( const QByteArray &key, const QByteArray &nonce, const QString &path, const QString &purpose, const struct stat &info )
  {
    // The owner, device and inode tie the code to one folder, so a mark copied into another folder
    // does not match there. Changing the order or the fields here disowns every folder marked
    // before.
    QByteArray bytes( OWN_MAGIC, OWN_MAGIC_SIZE );
    bytes += nonce;
    ownPut<quint32>( bytes, static_cast<quint32>( info.st_uid ) );
    ownPut<quint64>( bytes, static_cast<quint64>( info.st_dev ) );
    ownPut<quint64>( bytes, static_cast<quint64>( info.st_ino ) );
    const QByteArray what = purpose.toUtf8();
    // The length goes before each text so that neighbouring texts cannot run together: "ab" with
    // "c" and "a" with "bc" give different bytes. It counts UTF-8 bytes, not characters.
    ownPut<quint32>( bytes, static_cast<quint32>( what.size() ) );
    bytes += what;
    const QByteArray where = path.toUtf8();
    ownPut<quint32>( bytes, static_cast<quint32>( where.size() ) );
    bytes += where;
    return QMessageAuthenticationCode::hash( bytes, key, QCryptographicHash::Sha256 );
  }

  //! Whether \a info is a folder of the user's that nobody else may write.
  bool ownFolderMode( const struct stat &info )
  {
    // 022 is the write bit of group and others: a folder of mode 0755 passes, one of 0775 does
    // not.
    return S_ISDIR( info.st_mode ) && info.st_uid == ::geteuid() && !( info.st_mode & 022 );
  }

  /**
   * Removes the entries of the folder \a dirFd (on \a device) that \a own accepts (all when
   * null), each relative to it: a link as a link, a folder entered without following links.
   * The mark of the outermost folder (\a depth 0) is left to the caller. What stays goes into
   * \a left, under \a shown.
   */
  void ownRemoveEntries( int dirFd, dev_t device, int depth, const std::function<bool( const QString &, bool )> *own, const QString &shown, QStringList &left )
  {
    // The names are all collected before the first removal, so removing entries does not disturb
    // the reading of the folder.
    for ( const QByteArray &name : SkrOwnFolder::namesIn( dirFd ) )
    {
      if ( depth == 0 && name == OWN_MARK_NAME )
        continue;
      const QString shownName = shown + QLatin1Char( '/' ) + QFile::decodeName( name );
      struct stat info;
      if ( ::fstatat( dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW ) != 0 )
        continue; // gone meanwhile
      // False for links, folders and files of another user; the caller's function gets it along
      // with the name to decide on.
      const bool plainFile = S_ISREG( info.st_mode ) && info.st_uid == ::geteuid();
      if ( own && !( *own )( QFile::decodeName( name ), plainFile ) )
      {
        left << shownName;
        continue;
      }
      // Folders met at depths 0 to 31 are entered; one met at depth 32 stays.
      if ( S_ISDIR( info.st_mode ) )
      {
        // a folder on another disk (mounted there), or deeper than any the program makes, stays
        if ( info.st_dev != device || depth >= OWN_MOST_DEPTH )
        {
          left << shownName;
          continue;
        }
        const int inner = ownOpen( dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC );
        struct stat opened;
        // The name may have come to mean another folder between the status call and the opening,
        // so the one opened must have the same device and inode.
        if ( inner < 0 || ::fstat( inner, &opened ) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino )
        {
          if ( inner >= 0 )
            ::close( inner );
          left << shownName;
          continue;
        }
        // The inner call gets no function: once a folder at the top is accepted, everything in it
        // goes.
        ownRemoveEntries( inner, device, depth + 1, nullptr, shownName, left );
        ::close( inner );
        // This fails while anything inside stayed, so a kept entry is followed in the list by each
        // folder around it. An entry already gone counts as removed.
        if ( ::unlinkat( dirFd, name.constData(), AT_REMOVEDIR ) != 0 && errno != ENOENT )
          left << shownName;
        continue;
      }
      if ( ::unlinkat( dirFd, name.constData(), 0 ) != 0 && errno != ENOENT )
        left << shownName;
    }
  }
}

SkrOwnFolder::~SkrOwnFolder()
{
  release();
}

// An empty prefix matches every name. A reading error ends the list as the end of the folder does,
// so callers may get fewer names than there are.
QList<QByteArray> SkrOwnFolder::namesIn( int dirFd, const QByteArray &prefix )
{
  QList<QByteArray> names;
  // read from the start straight from the descriptor
  if ( ::lseek( dirFd, 0, SEEK_SET ) != 0 )
    return names;
  alignas( struct dirent64 ) char buffer[8192];
  for ( ;; )
  {
    const ssize_t length = ::getdents64( dirFd, buffer, sizeof buffer );
    if ( length <= 0 )
      break;
    for ( ssize_t at = 0; at < length; )
    {
      const struct dirent64 *entry = reinterpret_cast<const struct dirent64 *>( buffer + at );
      // Records vary in length, so the next one is found by the length this one gives.
      at += entry->d_reclen;
      if ( std::strcmp( entry->d_name, "." ) != 0 && std::strcmp( entry->d_name, ".." ) != 0
           && std::strncmp( entry->d_name, prefix.constData(), static_cast<size_t>( prefix.size() ) ) == 0 )
        names << QByteArray( entry->d_name );
    }
  }
  return names;
}

// The lock belongs to the open file description, not to the process: a second opening of the mark
// within the same program is refused too, and closing some other descriptor of the file does not
// drop it. The call does not wait. The zeroed length covers the whole file, and a write lock needs
// a descriptor open for writing, hence O_RDWR for the mark.
bool SkrOwnFolder::lock( int fd )
{
  struct flock lock;
  std::memset( &lock, 0, sizeof( lock ) );
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl( fd, F_OFD_SETLK, &lock ) == 0;
}

QString SkrOwnFolder::markName()
{
  return QString::fromLatin1( OWN_MARK_NAME );
}

void SkrOwnFolder::release()
{
  // Closing the mark's descriptor gives up the lock, after which claim() can take the folder.
  if ( mMarkFd >= 0 )
    ::close( mMarkFd );
  if ( mDirFd >= 0 )
    ::close( mDirFd );
  mMarkFd = -1;
  mDirFd = -1;
  mPath.clear();
}

bool SkrOwnFolder::make( const QString &path, const QString &purpose, QString *error )
{
  release();
  const QString normalised = ownNormalised( path );
  const QByteArray name = QFile::encodeName( normalised );
  // Fails when the name exists already, so a folder found there is never adopted.
  if ( ::mkdir( name.constData(), 0700 ) != 0 )
  {
    const int why = errno;
    if ( error )
      *error = QObject::tr( "Could not make the folder %1: %2" ).arg( path, ownSystemError( why ) );
    // Building the message may change errno, so it is put back for the caller.
    errno = why;
    return false;
  }
  const int dirFd = ownOpen( AT_FDCWD, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC );
  struct stat info;
  if ( dirFd < 0 || ::fstat( dirFd, &info ) != 0 )
  {
    const int why = errno;
    if ( dirFd >= 0 )
      ::close( dirFd );
    ::rmdir( name.constData() );
    if ( error )
      *error = QObject::tr( "Could not make the folder %1: %2" ).arg( path, ownSystemError( why ) );
    errno = why;
    return false;
  }
  // From here on the folder is held and the result is true, with or without a mark. Without one, a
  // later claim() answers NotOwn and sweep() leaves the folder alone.
  mPath = normalised;
  mDirFd = dirFd;
  mDevice = static_cast<unsigned long long>( info.st_dev );
  mInode = static_cast<unsigned long long>( info.st_ino );

  // the mark, held from before its bytes are there: a finder that reads none sees it held
  QString keyError;
  const QByteArray key = SkrUserKey::key( true, &keyError );
  if ( key.isEmpty() )
  {
    SkrDebug( QStringLiteral( "%1 is made without a mark: %2" ).arg( path, keyError ) );
    return true;
  }
  // Mode 0600 is what claim() asks for: it refuses a mark with any permission for group or others.
  mMarkFd = ownOpen( mDirFd, OWN_MARK_NAME, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600 );
  if ( mMarkFd < 0 || !SkrOwnFolder::lock( mMarkFd ) )
  {
    SkrDebug( QStringLiteral( "%1 is made without a mark: %2" ).arg( path, ownSystemError( errno ) ) );
    return true;
  }
  quint32 random[OWN_NONCE_SIZE / 4];
  QRandomGenerator::system()->fillRange( random );
  const QByteArray nonce( reinterpret_cast<const char *>( random ), OWN_NONCE_SIZE );
  const QByteArray mark = QByteArray( OWN_MAGIC, OWN_MAGIC_SIZE ) + nonce + ownCode( key, nonce, mPath, purpose, info );
  // in one write: a program stopped meanwhile leaves all of it or none
  if ( ::pwrite( mMarkFd, mark.constData(), static_cast<size_t>( mark.size() ), 0 ) != mark.size() )
    SkrDebug( QStringLiteral( "%1 is made without a mark: %2" ).arg( path, ownSystemError( errno ) ) );
  return true;
}

SkrOwnFolder::Claim SkrOwnFolder::claim( const QString &path, const QString &purpose )
{
  release();
  const QString normalised = ownNormalised( path );
  const QByteArray name = QFile::encodeName( normalised );
  struct stat info;
  // lstat() does not follow a link in the last part of the path, so a link to a folder is NotOwn.
  if ( ::lstat( name.constData(), &info ) != 0 || !ownFolderMode( info ) )
    return NotOwn;
  const int dirFd = ownOpen( AT_FDCWD, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC );
  if ( dirFd < 0 )
    return NotOwn;
  struct stat opened;
  if ( ::fstat( dirFd, &opened ) != 0 || !ownFolderMode( opened ) || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino )
  {
    ::close( dirFd );
    return NotOwn;
  }
  const int markFd = ownOpen( dirFd, OWN_MARK_NAME, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC );
  struct stat markInfo;
  if ( markFd < 0 || ::fstat( markFd, &markInfo ) != 0 || !S_ISREG( markInfo.st_mode ) || markInfo.st_uid != ::geteuid() || markInfo.st_nlink != 1
       || ( markInfo.st_mode & 077 ) || markInfo.st_size != OWN_MARK_SIZE )
  {
    if ( markFd >= 0 )
      ::close( markFd );
    ::close( dirFd );
    return NotOwn;
  }
  // Asked before the code is checked, so a locked mark of the right shape gives InUse whatever its
  // bytes are.
  if ( !SkrOwnFolder::lock( markFd ) )
  {
    ::close( markFd );
    ::close( dirFd );
    return InUse;
  }
  char bytes[OWN_MARK_SIZE];
  QString keyError;
  const QByteArray key = SkrUserKey::key( false, &keyError );
  bool own = !key.isEmpty() && ::pread( markFd, bytes, OWN_MARK_SIZE, 0 ) == OWN_MARK_SIZE && std::memcmp( bytes, OWN_MAGIC, OWN_MAGIC_SIZE ) == 0;
  if ( own )
  {
    const QByteArray nonce( bytes + OWN_MAGIC_SIZE, OWN_NONCE_SIZE );
    const QByteArray code( bytes + OWN_MAGIC_SIZE + OWN_NONCE_SIZE, OWN_CODE_SIZE );
    own = ownCode( key, nonce, normalised, purpose, opened ) == code;
  }
  if ( !own )
  {
    ::close( markFd );
    ::close( dirFd );
    return NotOwn;
  }
  // The mark's descriptor stays open with the object, which keeps other claims out until
  // release().
  mPath = normalised;
  mDirFd = dirFd;
  mMarkFd = markFd;
  mDevice = static_cast<unsigned long long>( opened.st_dev );
  mInode = static_cast<unsigned long long>( opened.st_ino );
  return Own;
}

// Neither owner nor mark is looked at and no lock is taken, so the caller must know the folder to
// be its own; removal works as after make().
bool SkrOwnFolder::holdMade( const QString &path )
{
  release();
  const int dirFd = ownOpen( AT_FDCWD, QFile::encodeName( path ).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC );
  struct stat info;
  if ( dirFd < 0 || ::fstat( dirFd, &info ) != 0 )
  {
    if ( dirFd >= 0 )
      ::close( dirFd );
    return false;
  }
  mPath = ownNormalised( path );
  mDirFd = dirFd;
  mDevice = static_cast<unsigned long long>( info.st_dev );
  mInode = static_cast<unsigned long long>( info.st_ino );
  return true;
}

// Removal finds the folder's parent and name from this path, so a holder that renames the folder
// calls this first; otherwise the contents go but the folder stays. The mark is not rewritten.
void SkrOwnFolder::moved( const QString &path )
{
  if ( mDirFd >= 0 )
    mPath = ownNormalised( path );
}

bool SkrOwnFolder::remove( QStringList *left )
{
  return removeWith( nullptr, left );
}

bool SkrOwnFolder::removeEntries( const std::function<bool( const QString &, bool )> &own, QStringList *left )
{
  return removeWith( &own, left );
}

bool SkrOwnFolder::removeWith( const std::function<bool( const QString &, bool )> *own, QStringList *left )
{
  // Holding nothing counts as success, and the caller's list is then left untouched.
  if ( mDirFd < 0 )
    return true;
  QStringList stays;
  ownRemoveEntries( mDirFd, static_cast<dev_t>( mDevice ), 0, own, mPath, stays );
  bool gone = false;
  // While anything stays, the mark stays too, so a later claim() can still recognise the folder.
  if ( stays.isEmpty() )
  {
    // the mark last, then the folder, where it is still the one held
    if ( ::unlinkat( mDirFd, OWN_MARK_NAME, 0 ) != 0 && errno != ENOENT )
      stays << mPath + QLatin1Char( '/' ) + markName();
    const QFileInfo info( mPath );
    const int parent = ownOpen( AT_FDCWD, QFile::encodeName( info.absolutePath() ).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC );
    const QByteArray base = QFile::encodeName( info.fileName() );
    struct stat now;
    // Another folder may stand at the path by now; only one with the held device and inode is
    // removed.
    if ( stays.isEmpty() && parent >= 0 && ::fstatat( parent, base.constData(), &now, AT_SYMLINK_NOFOLLOW ) == 0
         && static_cast<unsigned long long>( now.st_dev ) == mDevice && static_cast<unsigned long long>( now.st_ino ) == mInode )
      gone = ::unlinkat( parent, base.constData(), AT_REMOVEDIR ) == 0;
    if ( parent >= 0 )
      ::close( parent );
    if ( !gone && stays.isEmpty() )
      stays << mPath;
  }
  if ( !stays.isEmpty() )
    SkrDebug( QStringLiteral( "Left in place: %1" ).arg( stays.join( QStringLiteral( ", " ) ) ) );
  if ( left )
    *left = stays;
  // Comes last, as the path is needed until here and the lock is to last until the removal is
  // over. The object holds nothing afterwards, even when entries were left.
  release();
  return gone;
}

void SkrOwnFolder::sweep( const QString &directory, const QString &prefix, const QString &purpose )
{
  const int dirFd = ownOpen( AT_FDCWD, QFile::encodeName( directory ).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC );
  if ( dirFd < 0 )
    return;
  const QList<QByteArray> names = namesIn( dirFd, QFile::encodeName( prefix ) );
  ::close( dirFd );
  for ( const QByteArray &name : names )
  {
    SkrOwnFolder folder;
    // Folders in use and those not recognised are passed over. Each round has its own object, so
    // its descriptors are closed before the next name.
    if ( folder.claim( directory + QLatin1Char( '/' ) + QFile::decodeName( name ), purpose ) == Own )
      folder.remove();
  }
}
