#include "skrreplacingfile.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <sys/stat.h>

namespace
{
  bool fail( QString *error, const QString &message )
  {
    if ( error )
      *error = message;
    return false;
  }

  //! The permissions of a new file as the process's file creation mask leaves them.
  QFile::Permissions newFilePermissions()
  {
    const mode_t mask = ::umask( 0 );
    ::umask( mask );
    const mode_t mode = 0666 & ~mask;
    QFile::Permissions permissions;
    if ( mode & S_IRUSR )
      permissions |= QFile::ReadOwner | QFile::ReadUser;
    if ( mode & S_IWUSR )
      permissions |= QFile::WriteOwner | QFile::WriteUser;
    if ( mode & S_IRGRP )
      permissions |= QFile::ReadGroup;
    if ( mode & S_IWGRP )
      permissions |= QFile::WriteGroup;
    if ( mode & S_IROTH )
      permissions |= QFile::ReadOther;
    if ( mode & S_IWOTH )
      permissions |= QFile::WriteOther;
    return permissions;
  }

  /**
   * Makes \a fileName from what \a fill writes into a temporary file beside it; \a fill
   * returns false with \a error set when it fails.
   */
  bool replace( const QString &fileName, const std::function<bool( QFile &, QString * )> &fill, QString *error )
  {
    const QFileInfo info( fileName );
    QTemporaryFile file( info.absolutePath() + QLatin1Char( '/' ) + info.fileName() + QStringLiteral( ".XXXXXX" ) );
    if ( !file.open() )
      return fail( error, QObject::tr( "Could not write %1: %2" ).arg( fileName, file.errorString() ) );
    QString fillError;
    if ( !fill( file, &fillError ) )
      return fail( error, fillError );
    if ( !file.flush() )
      return fail( error, QObject::tr( "Could not write %1: %2" ).arg( fileName, file.errorString() ) );
    // a temporary file is for its owner's eyes only; the file it becomes is as any new one
    file.setPermissions( newFilePermissions() );
    file.close();
    // takes the place of an earlier file at once
    if ( std::rename( QFile::encodeName( file.fileName() ).constData(), QFile::encodeName( info.absoluteFilePath() ).constData() ) != 0 )
      return fail( error, QObject::tr( "Could not write %1: %2" ).arg( fileName, QString::fromLocal8Bit( std::strerror( errno ) ) ) );
    file.setAutoRemove( false );
    return true;
  }
}

bool SkrReplacingFile::write( const QString &fileName, const QByteArray &data, QString *error )
{
  return replace( fileName, [&]( QFile & file, QString * fillError )
  {
    if ( file.write( data ) == data.size() )
      return true;
    *fillError = QObject::tr( "Could not write %1: %2" ).arg( fileName, file.errorString() );
    return false;
  }, error );
}

bool SkrReplacingFile::copy( const QString &source, const QString &target, QString *error )
{
  QFile in( source );
  if ( !in.open( QIODevice::ReadOnly ) )
    return fail( error, QObject::tr( "Could not read %1: %2" ).arg( source, in.errorString() ) );
  return replace( target, [&]( QFile & file, QString * fillError )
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
