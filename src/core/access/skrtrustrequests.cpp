/*
 * Keeps distinct file names in a list behind a mutex; taking them swaps in an empty list under the
 * lock.
 */
#include "skrtrustrequests.h"

#include <QMutexLocker>

void SkrTrustRequests::note( const QString &file, int maxFiles )
{
  QMutexLocker locker( &mMutex );
  if ( !mFiles.contains( file ) && mFiles.size() < maxFiles )
    mFiles << file;
}

QStringList SkrTrustRequests::take()
{
  QMutexLocker locker( &mMutex );
  QStringList files;
  files.swap( mFiles );
  return files;
}
