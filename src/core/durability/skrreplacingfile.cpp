#include "skrreplacingfile.h"

#include "skrcommitcopy.h"

#include "skrlogger.h"
#include "skrownfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  bool fail( QString *error, const QString &message )
  {
    if ( error )
      *error = message;
    return false;
  }

  /**
   * Opens a new file beside \a fileName into \a file, for writing, and names it in \a name
   * (a file opened by its handle does not know its name). The system makes it as
   * any new file, its permissions after the process's file creation mask (a temporary
   * file of the toolkit is for its owner's eyes only).
   */
  bool openBeside( const QString &fileName, QFile &file, QString &name )
  {
    for ( int attempt = 0; attempt < 100; ++attempt )
    {
      name = fileName + QStringLiteral( ".%1" ).arg( QRandomGenerator::global()->generate(), 8, 16, QLatin1Char( '0' ) );
      const int fd = ::open( QFile::encodeName( name ).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 );
      if ( fd >= 0 )
      {
        if ( file.open( fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle ) )
          return true;
        ::close( fd );
        QFile::remove( name );
        return false;
      }
      if ( errno != EEXIST )
        return false;
    }
    return false;
  }

  /**
   * The file that writing \a fileName is to change: the end of a chain of symbolic links,
   * which a new file put in the link's place would cut off. Empty when the chain does not
   * end (a loop, or links too deep).
   */
  QString finalTarget( const QString &fileName )
  {
    QString path = QFileInfo( fileName ).absoluteFilePath();
    // the system gives up on chains of more than 40 links
    for ( int depth = 0; depth <= 40; ++depth )
    {
      const QFileInfo info( path );
      if ( !info.isSymLink() )
        return path;
      path = info.symLinkTarget();
    }
    return QString();
  }

  QString systemError( int number )
  {
    return QString::fromLocal8Bit( std::strerror( number ) );
  }

  /**
   * Makes \a fileName from what \a fill writes into a temporary file beside it; \a fill
   * returns false with \a error set when it fails.
   */
  bool replace( const QString &fileName, SkrReplacingFile::Link link, const std::function<bool( QFile &, QString * )> &fill, QString *error,
                SkrReplacingFile::Durability durability = SkrReplacingFile::Fast )
  {
    if ( !SkrReplacingFile::isUsableName( fileName, error ) )
      return false;
    const QString target = link == SkrReplacingFile::WriteThroughLink ? finalTarget( fileName ) : QFileInfo( fileName ).absoluteFilePath();
    if ( target.isEmpty() )
      return fail( error, QObject::tr( "Could not write %1: %2" ).arg( fileName, QString::fromLocal8Bit( std::strerror( ELOOP ) ) ) );
    // only a file (or a link to be replaced) gives way: a device, a pipe or a folder under
    // the name stays what it is
    const QFileInfo existing( target );
    if ( existing.exists() && !existing.isFile() && !( link == SkrReplacingFile::ReplaceLink && existing.isSymLink() ) )
      return fail( error, QObject::tr( "Could not write %1: it is not a file" ).arg( fileName ) );
    QFile file;
    QString temporary;
    if ( !openBeside( target, file, temporary ) )
      return fail( error, QObject::tr( "Could not write %1: %2" ).arg( fileName, QString::fromLocal8Bit( std::strerror( errno ) ) ) );
    // a file that stood there keeps who may read it (a private project stays private)
    struct stat before;
    if ( existing.isFile() && !existing.isSymLink() && ::stat( QFile::encodeName( target ).constData(), &before ) == 0 )
      ::fchmod( file.handle(), before.st_mode & 0777 );
    QString fillError;
    bool ok = fill( file, &fillError );
    if ( ok && !file.flush() )
    {
      fillError = QObject::tr( "Could not write %1: %2" ).arg( fileName, file.errorString() );
      ok = false;
    }
    if ( ok && durability == SkrReplacingFile::Durable && ::fsync( file.handle() ) != 0 )
    {
      fillError = QObject::tr( "Could not write %1: %2" ).arg( fileName, QString::fromLocal8Bit( std::strerror( errno ) ) );
      ok = false;
    }
    file.close();
    // takes the place of an earlier file at once
    if ( ok && std::rename( QFile::encodeName( temporary ).constData(), QFile::encodeName( target ).constData() ) != 0 )
    {
      fillError = QObject::tr( "Could not write %1: %2" ).arg( fileName, QString::fromLocal8Bit( std::strerror( errno ) ) );
      ok = false;
    }
    if ( !ok )
    {
      QFile::remove( temporary );
      return fail( error, fillError );
    }
    return true;
  }
}

bool SkrReplacingFile::isUsableName( const QString &fileName, QString *error )
{
  if ( fileName.isEmpty() )
    return fail( error, QObject::tr( "No file name was given." ) );
  if ( fileName.contains( QChar( 0 ) ) )
  {
    QString shown = fileName;
    shown.replace( QChar( 0 ), QLatin1String( "\\0" ) );
    return fail( error, QObject::tr( "Could not write %1: a file name cannot hold a NUL character" ).arg( shown ) );
  }
  return true;
}

bool SkrReplacingFile::write( const QString &fileName, const QByteArray &data, QString *error, Link link, Durability durability )
{
  return replace( fileName, link, [&]( QFile & file, QString * fillError )
  {
    if ( file.write( data ) == data.size() )
      return true;
    *fillError = QObject::tr( "Could not write %1: %2" ).arg( fileName, file.errorString() );
    return false;
  }, error, durability );
}

bool SkrReplacingFile::write( const QString &fileName, const std::function<bool( QIODevice &, QString * )> &fill, QString *error, Link link )
{
  return replace( fileName, link, [&]( QFile & file, QString * fillError )
  {
    if ( fill( file, fillError ) )
      return true;
    if ( fillError->isEmpty() )
      *fillError = QObject::tr( "Could not write %1" ).arg( fileName );
    return false;
  }, error );
}

QString SkrReplacingFile::unwrittenNote( const QString &fileName )
{
  const QFileInfo info( fileName );
  return info.exists() || info.isSymLink() ? QObject::tr( "An earlier file of that name was left as it was." )
         : QObject::tr( "No file was written under that name." );
}

bool SkrReplacingFile::copy( const QString &source, const QString &target, QString *error )
{
  QFile in( source );
  if ( !in.open( QIODevice::ReadOnly ) )
    return fail( error, QObject::tr( "Could not read %1: %2" ).arg( source, in.errorString() ) );
  return replace( target, WriteThroughLink, [&]( QFile & file, QString * fillError )
  {
    // in pieces: the file can be large, and a buffer of its size is memory to map
    char buffer[65536];
    for ( ;; )
    {
      const qint64 read = in.read( buffer, sizeof buffer );
      if ( read < 0 )
      {
        *fillError = QObject::tr( "Could not read %1: %2" ).arg( source, in.errorString() );
        return false;
      }
      if ( read == 0 )
        return true;
      if ( file.write( buffer, read ) != read )
      {
        *fillError = QObject::tr( "Could not write %1: %2" ).arg( target, file.errorString() );
        return false;
      }
    }
  }, error );
}

//
// Groups of files
//

namespace
{
  //! The folder the files an uncommitted group replaced wait in, inside its staging folder.
  const char *const KEPT_FOLDER = ".kept";

  //! The names of the folders groups write their new files in, and what their marks say they are for.
  const char *const STAGING_PREFIX = ".skerry-new-";
  const char *const STAGING_PURPOSE = "new files of a write";

  bool renamePath( const QString &from, const QString &to )
  {
    return std::rename( QFile::encodeName( from ).constData(), QFile::encodeName( to ).constData() ) == 0;
  }
}

SkrReplacingFile::Group::Group( const QString &directory )
  : mDirectory( QFileInfo( directory ).absoluteFilePath() )
  , mFolder( new SkrOwnFolder )
{
  if ( !isUsableName( directory, &mError ) )
    return;
  const QFileInfo info( mDirectory );
  if ( !info.isDir() )
  {
    mError = QObject::tr( "Could not write into %1: it is not a folder" ).arg( directory );
    return;
  }
  // what writes into the folder that stopped part way (the program killed) left
  SkrOwnFolder::sweep( mDirectory, QLatin1String( STAGING_PREFIX ), QLatin1String( STAGING_PURPOSE ) );
  for ( int attempt = 0; attempt < 100; ++attempt )
  {
    const QString name = mDirectory + QLatin1Char( '/' ) + QLatin1String( STAGING_PREFIX )
                         + QStringLiteral( "%1" ).arg( QRandomGenerator::global()->generate(), 8, 16, QLatin1Char( '0' ) );
    if ( mFolder->make( name, QLatin1String( STAGING_PURPOSE ) ) )
    {
      mStaging = name;
      mMadeFolder.reset( new SkrWriteLedger::MadeFolder( mStaging ) );
      return;
    }
    if ( errno != EEXIST )
    {
      mError = QObject::tr( "Could not write into %1: %2" ).arg( directory, systemError( errno ) );
      return;
    }
  }
  mError = QObject::tr( "Could not write into %1: %2" ).arg( directory, systemError( EEXIST ) );
}

SkrReplacingFile::Group::~Group()
{
  discard();
}

QString SkrReplacingFile::Group::stagingPath( const QString &fileName ) const
{
  return mStaging + QLatin1Char( '/' ) + fileName;
}

QString SkrReplacingFile::Group::targetPath( const QString &fileName ) const
{
  return mDirectory + QLatin1Char( '/' ) + fileName;
}

bool SkrReplacingFile::Group::stageCopy( const QString &fileName )
{
  if ( !isValid() )
    return false;
  const QString source = finalTarget( targetPath( fileName ) );
  if ( source.isEmpty() )
    return fail( &mError, QObject::tr( "Could not read %1: %2" ).arg( targetPath( fileName ), systemError( ELOOP ) ) );
  if ( !QFileInfo( source ).isFile() )
    return fail( &mError, QObject::tr( "Could not read %1: it is not a file" ).arg( targetPath( fileName ) ) );
  if ( !copyFile( source, stagingPath( fileName ), false, &mError ) )
    return false;
  mMadeFolder->noteMade( stagingPath( fileName ) );
  return true;
}

void SkrReplacingFile::Group::discard()
{
  if ( mStaging.isEmpty() )
    return;
  mMadeFolder.reset();
  // everything in it was written by this group: nobody else may write there
  mFolder->remove();
  mStaging.clear();
}

QString SkrReplacingFile::Group::takeRefusedWrites()
{
  return mMadeFolder ? mMadeFolder->ledger()->takeRefusals() : QString();
}

QStringList SkrReplacingFile::Group::stagedNames() const
{
  if ( !isValid() )
    return QStringList();
  QStringList names = QDir( mStaging ).entryList( QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name );
  names.removeAll( QLatin1String( KEPT_FOLDER ) );
  names.removeAll( SkrOwnFolder::markName() );
  return names;
}

bool SkrReplacingFile::Group::commit( const QStringList &obsolete, QString *error )
{
  if ( !isValid() )
  {
    if ( mError.isEmpty() )
      mError = QObject::tr( "Nothing was written." );
    return fail( error, mError );
  }
  mError.clear();
  const QStringList names = stagedNames();
  const QString kept = mStaging + QLatin1Char( '/' ) + QLatin1String( KEPT_FOLDER );

  // what was done, to be undone should a later file fail
  struct Step
  {
    QString place;          //!< the name the new file took
    QString earlier;        //!< where what stood under the name waits; empty when there was nothing
    bool newFolder = false; //!< the new one is a folder (it cannot be replaced at once)
    //! The new folder, held to be removed by its descriptor wherever it went
    std::shared_ptr<SkrOwnFolder> folder;
  };
  QList<Step> steps;
  auto undo = [&]()
  {
    for ( int i = steps.size() - 1; i >= 0; --i )
    {
      const Step &step = steps.at( i );
      if ( step.folder )
        step.folder->remove();
      else if ( step.earlier.isEmpty() )
        ::unlink( QFile::encodeName( step.place ).constData() );
      // a file or a link put back takes the name from the new file at once
      if ( !step.earlier.isEmpty() && !renamePath( step.earlier, step.place ) )
        SkrDebug( QStringLiteral( "Could not put %1 back in place of %2" ).arg( step.earlier, step.place ) );
    }
  };
  auto abandon = [&]( const QString &message )
  {
    undo();
    mError = message;
    discard();
    return fail( error, mError );
  };

  for ( const QString &name : names )
  {
    const QString staged = stagingPath( name );
    // every name is replaced in the folder: a symbolic link standing under it is replaced as
    // any file, and what it leads to (elsewhere, maybe) is never written
    const QString place = targetPath( name );
    SkrWriteLedger::tell( SkrWriteLedger::RenameOnto, SkrCommitCopy::pathKey( place ) );
    const QByteArray placeName = QFile::encodeName( place );
    Step step;
    step.place = place;
    step.newFolder = QFileInfo( staged ).isDir();
    struct stat standing;
    const bool exists = ::lstat( placeName.constData(), &standing ) == 0;
    const bool link = exists && S_ISLNK( standing.st_mode );
    // a folder gives way only to a folder; a device, a pipe or a socket never
    if ( exists && !link && !( step.newFolder ? S_ISDIR( standing.st_mode ) : S_ISREG( standing.st_mode ) ) )
      return abandon( QObject::tr( "Could not write %1: it is not a file" ).arg( place ) );

    if ( exists )
    {
      if ( !QFileInfo::exists( kept ) && ::mkdir( QFile::encodeName( kept ).constData(), 0700 ) != 0 )
        return abandon( QObject::tr( "Could not write %1: %2" ).arg( place, systemError( errno ) ) );
      step.earlier = kept + QLatin1Char( '/' ) + name;
      const QByteArray earlierName = QFile::encodeName( step.earlier );
      // the earlier file (or link) stays under its name until the new one takes it; a folder
      // cannot be replaced at once: what stands there steps aside first
      const bool keptAside = step.newFolder ? renamePath( place, step.earlier )
                             : ::linkat( AT_FDCWD, placeName.constData(), AT_FDCWD, earlierName.constData(), 0 ) == 0;
      if ( !keptAside )
        return abandon( QObject::tr( "Could not write %1: %2" ).arg( place, systemError( errno ) ) );
      // a file that stood there keeps who may read it (a link has no such rights of its own)
      if ( !link && !step.newFolder )
        ::chmod( QFile::encodeName( staged ).constData(), standing.st_mode & 0777 );
    }
    if ( step.newFolder )
    {
      step.folder = std::make_shared<SkrOwnFolder>();
      if ( !step.folder->holdMade( staged ) )
        return abandon( QObject::tr( "Could not write %1: %2" ).arg( place, systemError( errno ) ) );
    }
    if ( !renamePath( staged, place ) )
    {
      const int number = errno;
      if ( exists && step.newFolder )
        renamePath( step.earlier, place );
      else if ( exists )
        ::unlink( QFile::encodeName( step.earlier ).constData() );
      return abandon( QObject::tr( "Could not write %1: %2" ).arg( place, systemError( number ) ) );
    }
    if ( step.folder )
      step.folder->moved( place );
    steps << step;
  }

  // every new file is in place: the earlier files the data set no longer has go
  for ( const QString &name : obsolete )
  {
    if ( names.contains( name ) || name.isEmpty() || name.contains( QLatin1Char( '/' ) ) )
      continue;
    const QString target = targetPath( name );
    SkrWriteLedger::tell( SkrWriteLedger::Remove, SkrCommitCopy::pathKey( target ) );
    const QFileInfo info( target );
    if ( ( info.isFile() || info.isSymLink() ) && ::unlink( QFile::encodeName( target ).constData() ) != 0 )
      SkrDebug( QStringLiteral( "Could not remove %1: %2" ).arg( target, systemError( errno ) ) );
  }
  discard();
  return true;
}

bool SkrReplacingFile::copyFile( const QString &source, const QString &target, bool inPlace, QString *error )
{
  const int from = ::open( QFile::encodeName( source ).constData(), O_RDONLY | O_CLOEXEC );
  if ( from < 0 )
    return fail( error, QObject::tr( "Could not read %1: %2" ).arg( source, systemError( errno ) ) );
  struct stat info;
  const mode_t mode = ::fstat( from, &info ) == 0 ? ( info.st_mode & 0777 ) : 0666;
  const int flags = inPlace ? ( O_WRONLY | O_CREAT | O_CLOEXEC ) : ( O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC );
  const int to = ::open( QFile::encodeName( target ).constData(), flags, inPlace ? mode : 0600 );
  if ( to < 0 )
  {
    const int number = errno;
    ::close( from );
    return fail( error, QObject::tr( "Could not write %1: %2" ).arg( target, systemError( number ) ) );
  }
  bool ok = false;
  if ( !inPlace )
    ok = copyContent( from, to );
  else if ( ::ioctl( to, FICLONE, from ) == 0 )
    ok = true;
  else
    ok = ::fstat( from, &info ) == 0 && ::ftruncate( to, info.st_size ) == 0
         && ::lseek( from, 0, SEEK_SET ) >= 0 && ::lseek( to, 0, SEEK_SET ) >= 0 && copyContent( from, to );
  int number = errno;
  if ( !inPlace )
    ::fchmod( to, mode );
  if ( ::close( to ) != 0 && ok )
  {
    ok = false;
    number = errno;
  }
  ::close( from );
  if ( ok )
    return true;
  if ( inPlace )
    return fail( error, QObject::tr( "Could not write %1: %2" ).arg( target, systemError( number ) ) );
  ::unlink( QFile::encodeName( target ).constData() );
  return fail( error, QObject::tr( "Could not copy %1: %2" ).arg( source, systemError( number ) ) );
}

bool SkrReplacingFile::copyContent( int from, int to )
{
  if ( ::ioctl( to, FICLONE, from ) == 0 )
    return true;
  char buffer[65536];
  for ( ;; )
  {
    const ssize_t got = ::read( from, buffer, sizeof buffer );
    if ( got < 0 )
    {
      if ( errno == EINTR )
        continue;
      return false;
    }
    if ( got == 0 )
      return true;
    for ( ssize_t done = 0; done < got; )
    {
      const ssize_t put = ::write( to, buffer + done, static_cast<size_t>( got - done ) );
      if ( put < 0 )
      {
        if ( errno == EINTR )
          continue;
        return false;
      }
      done += put;
    }
  }
}
