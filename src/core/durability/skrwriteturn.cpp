#include "skrwriteturn.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  //! The byte locked: far past the end of any file, below SQLite's lock bytes' reach never.
  constexpr off_t TURN_BYTE = static_cast<off_t>( 1 ) << 62;

  QString turnSystemError( int number )
  {
    return QString::fromLocal8Bit( std::strerror( number ) );
  }

  //! Tries the lock of \a fd's turn once (\a shared: a reader's); true when had, false with errno set otherwise.
  bool turnTryLock( int fd, bool shared )
  {
    struct flock lock;
    std::memset( &lock, 0, sizeof( lock ) );
    lock.l_type = shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = TURN_BYTE;
    lock.l_len = 1;
    return ::fcntl( fd, F_OFD_SETLK, &lock ) == 0;
  }

  //! Whether the file open as \a open (what fstat() found of it) is the one \a name stands for now.
  bool turnStillNamed( const struct stat &open, const QByteArray &name )
  {
    struct stat named;
    return ::stat( name.constData(), &named ) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  }
}

SkrWriteTurn::~SkrWriteTurn()
{
  release();
}

bool SkrWriteTurn::take( const QString &mainFile, int waitMs, QString *error )
{
  return lock( mainFile, false, [waitMs] { return waitMs; }, error );
}

bool SkrWriteTurn::take( const QString &mainFile, const std::function<int()> &waitMs, QString *error )
{
  return lock( mainFile, false, waitMs, error );
}

bool SkrWriteTurn::share( const QString &mainFile, int waitMs, QString *error )
{
  return lock( mainFile, true, [waitMs] { return waitMs; }, error );
}

bool SkrWriteTurn::share( const QString &mainFile, const std::function<int()> &waitMs, QString *error )
{
  return lock( mainFile, true, waitMs, error );
}

bool SkrWriteTurn::lock( const QString &mainFile, bool shared, const std::function<int()> &waitBound, QString *error )
{
  release();
  const QByteArray name = QFile::encodeName( mainFile );
  QElapsedTimer waited;
  waited.start();
  // the bound, found the first time it is needed
  int bound = -1;
  const auto waitMs = [&bound, &waitBound]
  {
    if ( bound < 0 )
      bound = std::max( waitBound(), 0 );
    return bound;
  };
  int pause = 1;
  for ( int attempt = 0;; ++attempt )
  {
    struct stat info;
    if ( ::stat( name.constData(), &info ) != 0 || !S_ISREG( info.st_mode ) )
      return true; // nothing to write in turn: the write says what it finds
    // (a device or a pipe would wait or answer as it is opened: only a regular file is opened)
    const int fd = ::open( name.constData(), ( shared ? O_RDONLY : O_RDWR ) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK );
    if ( fd < 0 )
    {
      if ( errno == ENOENT )
        continue;
      if ( error )
        *error = QObject::tr( "%1 cannot be opened to be written: %2" ).arg( mainFile, turnSystemError( errno ) );
      return false;
    }
    struct stat opened;
    if ( ::fstat( fd, &opened ) != 0 || !S_ISREG( opened.st_mode ) )
    {
      ::close( fd );
      continue;
    }
    bool had = turnTryLock( fd, shared );
    while ( !had && ( errno == EAGAIN || errno == EACCES || errno == EINTR ) && waited.elapsed() < waitMs() )
    {
      QThread::msleep( static_cast<unsigned long>( pause ) );
      pause = std::min( pause * 2, 50 );
      had = turnTryLock( fd, shared );
    }
    if ( !had )
    {
      const int why = errno;
      ::close( fd );
      if ( error )
      {
        *error = why == EAGAIN || why == EACCES || why == EINTR
                 ? QObject::tr( "another commit of %1 by the program (in this process or another) did not end within %2 s of waiting for it" )
                 .arg( mainFile ).arg( waitMs() / 1000.0 )
                 : QObject::tr( "%1 cannot be locked for the commit: %2" ).arg( mainFile, turnSystemError( why ) );
      }
      return false;
    }
    // the file waited for may have been replaced by the commit that had the turn: the turn is at the file there now
    if ( turnStillNamed( opened, name ) )
    {
      mFd = fd;
      return true;
    }
    ::close( fd );
    if ( waited.elapsed() >= waitMs() || attempt > 1000 )
    {
      if ( error )
        *error = QObject::tr( "%1 kept being replaced while the commit waited for it" ).arg( mainFile );
      return false;
    }
  }
}

void SkrWriteTurn::release()
{
  if ( mFd < 0 )
    return;
  // closing the description lets go of its lock
  ::close( mFd );
  mFd = -1;
}
