/*
 * Writes, reads and deletes passwords through QtKeychain, as blocking functions with C linkage.
 * Each builds its job on the stack and passes it to runSecretJob(), which waits in a local event
 * loop for at most 15 seconds. False means failure, with the reason in error.
 */
#include "skrsecretstore.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qt5keychain/keychain.h>

#define SKR_SECRETSTORE_EXPORT extern "C" __attribute__( ( visibility( "default" ) ) )

namespace
{
  //! Runs a secret-store job to its end (or its time-out) without leaving the caller.
  bool runSecretJob( QKeychain::Job &job, QString &error )
  {
    // The jobs are local variables of the callers, so the library must not delete them.
    job.setAutoDelete( false );
    // never let the library keep a password in a plain file
    job.setInsecureFallback( false );
    QEventLoop loop;
    QObject::connect( &job, &QKeychain::Job::finished, &loop, &QEventLoop::quit );
    QTimer::singleShot( 15000, &loop, &QEventLoop::quit );
    // The end of the job and the time-out both quit the loop; this flag tells them apart.
    bool finished = false;
    QObject::connect( &job, &QKeychain::Job::finished, &loop, [&finished] { finished = true; } );
    job.start();
    // User input is held back while waiting, but timers and other events still run.
    if ( !finished )
      loop.exec( QEventLoop::ExcludeUserInputEvents );
    if ( !finished )
    {
      error = QObject::tr( "The secret store did not answer." );
      return false;
    }
    if ( job.error() != QKeychain::NoError )
    {
      error = job.errorString();
      return false;
    }
    return true;
  }
}

SKR_SECRETSTORE_EXPORT bool skrSecretStoreWrite( const QString &service, const QString &key, const QString &password, QString &error )
{
  QKeychain::WritePasswordJob job( service );
  job.setKey( key );
  job.setTextData( password );
  return runSecretJob( job, error );
}

SKR_SECRETSTORE_EXPORT bool skrSecretStoreRead( const QString &service, const QString &key, QString &password, QString &error )
{
  QKeychain::ReadPasswordJob job( service );
  job.setKey( key );
  if ( !runSecretJob( job, error ) )
    return false;
  // Reached only on success, so a failed read leaves the caller's password unchanged.
  password = job.textData();
  return true;
}

SKR_SECRETSTORE_EXPORT bool skrSecretStoreDelete( const QString &service, const QString &key, QString &error )
{
  QKeychain::DeletePasswordJob job( service );
  job.setKey( key );
  return runSecretJob( job, error );
}
