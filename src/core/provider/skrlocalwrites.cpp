#include "skrlocalwrites.h"

#include "skrdescriptorfile.h"
#include "skrownfolder.h"
#include "skrsourceaccess.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>

#include <cpl_error.h>
#include <cpl_vsi_virtual.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  QString localWritesTr( const char *text )
  {
    return QCoreApplication::translate( "SkrLocalWrites", text );
  }

  /**
   * Fails the current GDAL call with \a message (errno EACCES), and notes it in the ledger of
   * the write, which fails the write as it ends whatever the driver makes of the failed call.
   */
  bool refuseWrite( const SkrLocalWrites::Binding &binding, const QString &message )
  {
    SkrSourceAccess::noteRefusal( message );
    if ( binding.ledger )
      binding.ledger->noteRefused( message );
    CPLError( CE_Failure, CPLE_FileIO, "%s", message.toUtf8().constData() );
    errno = EACCES;
    return false;
  }

  SkrWriteLedger::Identity localIdentityOf( const struct stat &info )
  {
    SkrWriteLedger::Identity identity;
    identity.device = static_cast<quint64>( info.st_dev );
    identity.inode = static_cast<quint64>( info.st_ino );
    return identity;
  }

  //! What stands under \a key, not following a link; false when nothing does.
  bool localStandingThere( const QString &key, struct stat *info )
  {
    return ::lstat( QFile::encodeName( key ).constData(), info ) == 0;
  }

  //! Where a link leads, for messages.
  QString localLinkTarget( const QString &key )
  {
    char target[4096];
    const ssize_t length = ::readlink( QFile::encodeName( key ).constData(), target, sizeof target - 1 );
    return length > 0 ? QFile::decodeName( QByteArray( target, static_cast<int>( length ) ) ) : QString();
  }

  bool refuseWriteThroughLink( const SkrLocalWrites::Binding &binding, const QString &key, const QString &what )
  {
    return refuseWrite( binding, localWritesTr( "%1 is a link (to %2): a write of the program does not %3 a link at a name it writes, and what the link leads to stays as it was." )
                        .arg( key, localLinkTarget( key ), what ) );
  }

  //! False (errno set, the reason said) when \a key lies in a folder made for the write but leads out of it through a link.
  bool localCheckNotThroughLink( const SkrLocalWrites::Binding &binding, const QString &key )
  {
    return !binding.throughLink
           || refuseWrite( binding, localWritesTr( "%1 lies in a folder made for this write, but a folder on its way is a link that leads out of it: nothing is written there." ).arg( key ) );
  }

  /**
   * Whether the name \a key, where \a info stands, is the write's to change (\a what: what
   * would be done, for the message): the file the user named, a file of the data set or one
   * the write made, still the same file; never a link but the named file (and where the
   * write moved it: a link is never noted otherwise). False (errno set, the reason said) when not.
   */
  bool localWriteOwns( const SkrLocalWrites::Binding &binding, const QString &key, const struct stat &info, const QString &what )
  {
    if ( key == binding.named || binding.ledger->standing( key, localIdentityOf( info ) ) != SkrWriteLedger::NotOwned )
      return true;
    if ( binding.madeFolder && S_ISREG( info.st_mode ) && info.st_uid == ::geteuid() )
    {
      binding.ledger->noteMade( key, localIdentityOf( info ) );
      return true;
    }
    if ( S_ISLNK( info.st_mode ) )
      return refuseWriteThroughLink( binding, key, what );
    return refuseWrite( binding, localWritesTr( "%1 exists and is neither a file of the data set being written nor one this write made: the write does not %2 it, and it stays as it was." ).arg( key, what ) );
  }

  //! Opens \a name with \a flags (made with mode 0666 less the umask, as GDAL makes files): the one place the rule opens a file or folder.
  int localOpen( const char *name, int flags )
  {
    return ::open( name, flags, 0666 );
  }

  //! Whether GDAL's access \a access may make the file.
  bool localAccessCreates( const char *access )
  {
    return std::strchr( access, 'w' ) || std::strchr( access, 'a' );
  }

  //! Whether the system shows a process its own descriptors as files (/proc).
  bool localDescriptorsAsFiles()
  {
    static const bool sShown = ::access( "/proc/self/fd", X_OK ) == 0;
    return sShown;
  }

  /**
   * What a driver gets for a file it asked to make and may not: every write and read fails
   * (the write's ledger fails the write as it ends). A driver that writes a small file without
   * looking whether it could open it (shapelib's .cpg) gets no null handle to stumble on.
   */
  class RefusedFile : public VSIVirtualHandle
  {
    public:
      int Seek( vsi_l_offset, int ) override { return 0; }
      vsi_l_offset Tell() override { return 0; }
      size_t Read( void *, size_t, size_t ) override
      {
        errno = EACCES;
        return 0;
      }
      size_t Write( const void *, size_t, size_t ) override
      {
        errno = EACCES;
        return 0;
      }
      int Eof() override { return 1; }
      int Flush() override { return -1; }
      int Close() override { return -1; }
  };

  //! The failure of a refused opening: null, or for a file to be made, a file that takes nothing.
  VSIVirtualHandle *refusedOpening( const char *access, bool *refused )
  {
    if ( !localAccessCreates( access ) )
      return nullptr;
    *refused = true;
    return new RefusedFile;
  }
}

SkrLocalWrites::Standing::Standing( const char *name )
{
  there = name && ::lstat( name, &info ) == 0;
  error = there ? 0 : ( name ? errno : ENOENT );
}

VSIVirtualHandle *SkrLocalWrites::openToWrite( const Binding &binding, VSIFilesystemHandler *inner, const char *name, const QString &key,
    const char *access, bool setError, const char *const *options, const std::function<bool()> &beforeOpening, const Standing &looked, bool *refused )
{
  *refused = false;
  struct stat info = looked.info;
  bool standing = looked.there;
  int standingError = looked.error;
  if ( SkrWriteLedger::told() )
  {
    SkrWriteLedger::tell( standing ? SkrWriteLedger::OpenToWrite : SkrWriteLedger::Create, key );
    // (looked at again once what is told has acted)
    standing = localStandingThere( key, &info );
    standingError = errno;
  }
  if ( !localCheckNotThroughLink( binding, key ) )
    return refusedOpening( access, refused );
  // no write of the program under way, or the file the user named (through its link, as named)
  if ( !binding.ledger || ( key == binding.named && standing && S_ISLNK( info.st_mode ) ) )
    return beforeOpening() ? inner->Open( name, access, setError, options ) : nullptr;

  int fd = -1;
  if ( !standing )
  {
    errno = standingError;
    if ( errno != ENOENT || !localAccessCreates( access ) )
      return inner->Open( name, access, setError, options ); // fails as it would
    if ( !beforeOpening() )
      return nullptr;
    // made anew: a name planted meanwhile (a link above all) fails the making
    fd = localOpen( name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC );
    if ( fd < 0 )
    {
      if ( errno != EEXIST )
        return nullptr;
      refuseWrite( binding, localWritesTr( "%1 appeared while this write was making it: it is not written." ).arg( key ) );
      return refusedOpening( access, refused );
    }
    struct stat made;
    if ( ::fstat( fd, &made ) == 0 )
      binding.ledger->noteMade( key, localIdentityOf( made ) );
  }
  else
  {
    if ( !S_ISLNK( info.st_mode ) && !S_ISREG( info.st_mode ) )
    {
      refuseWrite( binding, localWritesTr( "%1 is not a regular file: it is not written." ).arg( key ) );
      return refusedOpening( access, refused );
    }
    // the files the driver opens as it opens the source are the data set's
    if ( binding.openingSource && S_ISREG( info.st_mode ) && binding.ledger->standing( key, localIdentityOf( info ) ) == SkrWriteLedger::NotOwned )
      binding.ledger->noteDataSetFile( key, localIdentityOf( info ) );
    if ( !localWriteOwns( binding, key, info, localWritesTr( "write through" ) ) )
      return refusedOpening( access, refused );
    if ( !beforeOpening() )
      return nullptr;
    const bool reads = std::strchr( access, 'r' ) || std::strchr( access, '+' );
    fd = localOpen( name, ( reads ? O_RDWR : O_WRONLY ) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK );
    if ( fd < 0 )
    {
      if ( errno != ELOOP )
        return nullptr;
      refuseWriteThroughLink( binding, key, localWritesTr( "write through" ) );
      return refusedOpening( access, refused );
    }
    struct stat opened;
    if ( ::fstat( fd, &opened ) != 0 || !S_ISREG( opened.st_mode ) || localIdentityOf( opened ) != localIdentityOf( info ) )
    {
      ::close( fd );
      refuseWrite( binding, localWritesTr( "%1 was replaced while this write was opening it: it is not written." ).arg( key ) );
      return refusedOpening( access, refused );
    }
  }

  // a handle on the very file checked: on its descriptor where the file is read and written
  // as it is, else GDAL's own opened through the descriptor
  if ( VSIVirtualHandle *own = SkrDescriptorFile::open( fd, access ) )
    return own;
  VSIVirtualHandle *handle = nullptr;
  if ( localDescriptorsAsFiles() )
  {
    const QByteArray byDescriptor = QByteArray( "/proc/self/fd/" ) + QByteArray::number( fd );
    handle = inner->Open( byDescriptor.constData(), access, setError, options );
  }
  else
  {
    // no /proc: by the name, and the file opened compared with the one checked
    handle = inner->Open( name, access, setError, options );
    const intptr_t native = handle ? reinterpret_cast<intptr_t>( handle->GetNativeFileDescriptor() ) : -1;
    struct stat checked;
    struct stat opened;
    if ( handle && ( native < 0 || ::fstat( static_cast<int>( native ), &opened ) != 0 || ::fstat( fd, &checked ) != 0
                     || localIdentityOf( opened ) != localIdentityOf( checked ) ) )
    {
      handle->Close();
      delete handle;
      handle = nullptr;
      refuseWrite( binding, localWritesTr( "%1 was replaced while this write was opening it: it is not written." ).arg( key ) );
    }
  }
  const int number = errno;
  ::close( fd );
  errno = number;
  return handle;
}

void SkrLocalWrites::noteDataSetFile( const std::shared_ptr<SkrWriteLedger> &ledger, const QString &key, const struct stat &standing )
{
  if ( ledger && S_ISREG( standing.st_mode ) )
    ledger->noteDataSetFile( key, localIdentityOf( standing ) );
}

void SkrLocalWrites::noteDataSetFiles( const std::shared_ptr<SkrWriteLedger> &ledger, const QStringList &keys )
{
  if ( !ledger )
    return;
  // a folder is read where it is small and holds more of the names than a reading costs looks
  const int LISTED_LEAST = 6;
  const qint64 LISTED_MOST_BYTES = 4096;
  QHash<QString, int> perFolder;
  for ( const QString &key : keys )
    ++perFolder[key.left( key.lastIndexOf( QLatin1Char( '/' ) ) )];
  QString listedFolder;
  int dirFd = -1;
  QSet<QByteArray> listed;
  for ( const QString &key : keys )
  {
    const int slash = key.lastIndexOf( QLatin1Char( '/' ) );
    const QString folder = key.left( slash );
    if ( folder != listedFolder && slash > 0 && perFolder.value( folder ) >= LISTED_LEAST )
    {
      if ( dirFd >= 0 )
        ::close( dirFd );
      listedFolder = folder;
      listed.clear();
      dirFd = localOpen( QFile::encodeName( folder ).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC );
      struct stat info;
      if ( dirFd >= 0 && ( ::fstat( dirFd, &info ) != 0 || info.st_size > LISTED_MOST_BYTES ) )
      {
        ::close( dirFd );
        dirFd = -1;
      }
      if ( dirFd >= 0 )
      {
        const QList<QByteArray> names = SkrOwnFolder::namesIn( dirFd );
        listed = QSet<QByteArray>( names.begin(), names.end() );
      }
    }
    struct stat standing;
    if ( dirFd >= 0 && folder == listedFolder )
    {
      const QByteArray name = QFile::encodeName( key.mid( slash + 1 ) );
      if ( listed.contains( name ) && ::fstatat( dirFd, name.constData(), &standing, AT_SYMLINK_NOFOLLOW ) == 0 )
        noteDataSetFile( ledger, key, standing );
    }
    else if ( localStandingThere( key, &standing ) )
      noteDataSetFile( ledger, key, standing );
  }
  if ( dirFd >= 0 )
    ::close( dirFd );
}

bool SkrLocalWrites::mayRemove( const Binding &binding, const QString &key, bool folder )
{
  SkrWriteLedger::tell( folder ? SkrWriteLedger::RemoveFolder : SkrWriteLedger::Remove, key );
  if ( !localCheckNotThroughLink( binding, key ) )
    return false;
  struct stat info;
  if ( !binding.ledger || !localStandingThere( key, &info ) )
    return true; // GDAL's ordinary behaviour; or nothing there, and the removal fails as it would
  return localWriteOwns( binding, key, info, localWritesTr( "remove" ) );
}

void SkrLocalWrites::removed( const Binding &binding, const QString &key, int result )
{
  if ( binding.ledger && result == 0 )
    binding.ledger->noteGone( key );
}

bool SkrLocalWrites::mayRename( const Binding &binding, const QString &from, const QString &to, SkrWriteLedger::Identity *moving )
{
  SkrWriteLedger::tell( SkrWriteLedger::RenameFrom, from );
  SkrWriteLedger::tell( SkrWriteLedger::RenameOnto, to );
  if ( !localCheckNotThroughLink( binding, from ) )
    return false;
  struct stat info;
  if ( !binding.ledger || !localStandingThere( from, &info ) )
    return true;
  *moving = localIdentityOf( info );
  // (the data set's files stay regular files: the only link that may move is the named file)
  if ( !localWriteOwns( binding, from, info, localWritesTr( "rename" ) ) )
    return false;
  struct stat standing;
  return !localStandingThere( to, &standing ) || localWriteOwns( binding, to, standing, localWritesTr( "replace" ) );
}

bool SkrLocalWrites::renamed( const Binding &binding, const QString &from, const QString &to, const SkrWriteLedger::Identity &moving, int result )
{
  if ( !binding.ledger || result != 0 )
    return true;
  struct stat info;
  if ( !localStandingThere( to, &info ) || localIdentityOf( info ) != moving )
  {
    // something else took the place of the file as it moved: it goes back where it came from
    ::rename( QFile::encodeName( to ).constData(), QFile::encodeName( from ).constData() );
    binding.ledger->noteGone( from );
    binding.ledger->noteGone( to );
    return refuseWrite( binding, localWritesTr( "%1 was replaced while this write was renaming it to %2: it was moved back." ).arg( from, to ) );
  }
  // the file the user named keeps its standing under its new name (GDAL moves it aside)
  if ( from == binding.named )
    binding.ledger->noteDataSetFile( to, moving );
  else
    binding.ledger->noteMoved( from, to );
  return true;
}

bool SkrLocalWrites::mayMakeFolder( const Binding &binding, const QString &key )
{
  SkrWriteLedger::tell( SkrWriteLedger::MakeFolder, key );
  if ( !localCheckNotThroughLink( binding, key ) )
    return false;
  struct stat info;
  if ( binding.ledger && localStandingThere( key, &info ) && S_ISLNK( info.st_mode ) )
    return refuseWriteThroughLink( binding, key, localWritesTr( "make a folder at" ) );
  return true;
}

void SkrLocalWrites::madeFolder( const Binding &binding, const QString &key, int result )
{
  struct stat info;
  if ( binding.ledger && result == 0 && localStandingThere( key, &info ) && S_ISDIR( info.st_mode ) )
    binding.ledger->noteMade( key, localIdentityOf( info ) );
}

bool SkrLocalWrites::mayReplaceWhole( const Binding &binding, const QString &target )
{
  SkrWriteLedger::tell( SkrWriteLedger::Create, target );
  struct stat info;
  return localCheckNotThroughLink( binding, target )
         && ( !binding.ledger || !localStandingThere( target, &info ) || localWriteOwns( binding, target, info, localWritesTr( "write over" ) ) );
}
