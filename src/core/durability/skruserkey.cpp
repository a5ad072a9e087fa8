/*
 * Reads a 32-byte secret from a file in the settings folder, making the file first when asked, and
 * keeps it in memory for the rest of the process. key() goes round up to three times: it opens and
 * checks the file and, where there is none, makes one, links it in and goes round again to read
 * it. A key just made thus passes the same checks as an old one, and processes that race read the
 * file that was linked first. Failures are not remembered, so a later call tries afresh.
 */
#include "skruserkey.h"

#include "skrapplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  const char *const USER_KEY_NAME = "commit-journal.key";
  constexpr int USER_KEY_SIZE = 32;

  //! Opens \a name: the key, or the file it is made in.
  int keyOpen( const char *name, int flags, mode_t mode = 0 )
  {
    return ::open( name, flags, mode );
  }

  QString keySystemError( int number )
  {
    return QString::fromLocal8Bit( std::strerror( number ) );
  }

  /**
   * Moves all of \a length bytes through \a step (a read or a write of part of them at an
   * offset), again after an interruption; false when they do not all go.
   */
  template <typename Buffer, typename Step> bool keyTransferAll( Buffer data, qint64 length, Step step )
  {
    // When a step moves 20 of 32 bytes, the next one is asked for 12 at offset 20.
    for ( qint64 done = 0; done < length; )
    {
      const ssize_t n = step( data + done, static_cast<size_t>( length - done ), done );
      if ( n < 0 && errno == EINTR )
        continue;
      // Zero is a failure too: a read gives it at the end of the file, and trying again would
      // never finish.
      if ( n <= 0 )
        return false;
      done += n;
    }
    return true;
  }

  //! Reads all of \a length bytes of \a fd from its start.
  bool keyReadAll( int fd, char *data, qint64 length )
  {
    return keyTransferAll( data, length, [fd]( char *d, size_t l, qint64 o ) { return ::pread( fd, d, l, o ); } );
  }

  // The offset goes unused because write() moves the descriptor's own position on, so a partial
  // write continues where it stopped.
  bool keyWriteAll( int fd, const char *data, qint64 length )
  {
    return keyTransferAll( data, length, [fd]( const char *d, size_t l, qint64 ) { return ::write( fd, d, l ); } );
  }
}

QString SkrUserKey::file()
{
  return SkrApplication::skerrySettingsDirPath() + QLatin1String( USER_KEY_NAME );
}

QByteArray SkrUserKey::key( bool make, QString *error )
{
  static QMutex sMutex;
  static QHash<QString, QByteArray> sKeys;
  QString ignored;
  if ( !error )
    error = &ignored;
  const QString path = file();
  // Held to the end of the call: the temporary name differs only by process, so two threads making
  // the key at once would remove each other's file.
  QMutexLocker locker( &sMutex );
  const auto known = sKeys.constFind( path );
  if ( known != sKeys.constEnd() )
    return known.value();
  const QByteArray name = QFile::encodeName( path );
  for ( int attempt = 0; attempt < 3; ++attempt )
  {
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting on a
    // pipe, which the check for a regular file then refuses.
    const int fd = keyOpen( name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK );
    if ( fd >= 0 )
    {
      struct stat info;
      char bytes[USER_KEY_SIZE];
      // Asked of the open descriptor, so the file judged is the file read, whatever takes the name
      // meanwhile. Mode 0600 passes; 0640 leaves 040 under the mask and is refused.
      const bool own = ::fstat( fd, &info ) == 0 && S_ISREG( info.st_mode ) && info.st_uid == ::geteuid() && !( info.st_mode & 077 )
                       && info.st_size == USER_KEY_SIZE;
      const bool read = own && keyReadAll( fd, bytes, USER_KEY_SIZE );
      ::close( fd );
      if ( !read )
      {
        *error = QObject::tr( "the key %1 is not the user's alone (another user's file, one others may read, or damaged)" ).arg( path );
        return QByteArray();
      }
      const QByteArray key( bytes, USER_KEY_SIZE );
      sKeys.insert( path, key );
      return key;
    }
    // Only a missing file or folder leads on to making a key; one that exists but cannot be opened
    // is not replaced.
    if ( errno != ENOENT && errno != ENOTDIR )
    {
      *error = QObject::tr( "the key %1 cannot be read: %2" ).arg( path, errno == ELOOP ? QObject::tr( "it is a link" ) : keySystemError( errno ) );
      return QByteArray();
    }
    if ( !make )
    {
      *error = QObject::tr( "there is no key %1 to check it with" ).arg( path );
      return QByteArray();
    }
    // written whole under another name, then linked in: another process reads all of it or none
    const QString folder = QFileInfo( path ).absolutePath();
    // mkdir() makes just the last folder, closed to others; when it fails, for instance because
    // folders above are missing, mkpath() makes the whole path.
    if ( !QFileInfo::exists( folder ) && ::mkdir( QFile::encodeName( folder ).constData(), 0700 ) != 0 && errno != EEXIST )
      QDir().mkpath( folder );
    // An earlier process with the same id may have left this file, and O_EXCL would then fail, so
    // it is removed first.
    const QByteArray fresh = name + ".new" + QByteArray::number( static_cast<qlonglong>( ::getpid() ) );
    ::unlink( fresh.constData() );
    const int out = keyOpen( fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600 );
    if ( out < 0 )
    {
      *error = QObject::tr( "the key %1 cannot be made: %2" ).arg( path, keySystemError( errno ) );
      return QByteArray();
    }
    quint32 words[USER_KEY_SIZE / 4];
    QRandomGenerator::system()->fillRange( words );
    bool written = keyWriteAll( out, reinterpret_cast<const char *>( words ), USER_KEY_SIZE ) && ::fsync( out ) == 0;
    const int why = errno;
    // close() stands first in the expression so that it runs even when the write failed.
    written = ::close( out ) == 0 && written;
    // another process may have made it meanwhile: then that one is read
    const bool linked = written && ( ::link( fresh.constData(), name.constData() ) == 0 || errno == EEXIST );
    ::unlink( fresh.constData() );
    if ( !linked )
    {
      *error = QObject::tr( "the key %1 cannot be made: %2" ).arg( path, keySystemError( written ? errno : why ) );
      return QByteArray();
    }
  }
  *error = QObject::tr( "the key %1 cannot be made" ).arg( path );
  return QByteArray();
}
