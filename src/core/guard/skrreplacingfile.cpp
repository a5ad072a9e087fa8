#include "skrreplacingfile.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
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
