#include "skrgivenrecords.h"

#include <QDir>
#include <QFile>

#include <cpl_conv.h>

#include <cerrno>
#include <stdlib.h>

#include <fcntl.h>
#include <unistd.h>

void SkrWriteVerifier::Kept::spill()
{
  if ( mFile < 0 )
  {
    // the folder of temporary files the program gave GDAL (its own), else the system's
    const char *scratch = CPLGetConfigOption( "CPL_TMPDIR", nullptr );
    const QByteArray folder = scratch && *scratch ? QByteArray( scratch ) : QFile::encodeName( QDir::tempPath() );
#ifdef O_TMPFILE
    mFile = ::open( folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600 );
#endif
    if ( mFile < 0 )
    {
      QByteArray pattern = folder + "/skerry-kept-XXXXXX";
      mFile = ::mkostemp( pattern.data(), O_CLOEXEC );
      if ( mFile >= 0 )
        ::unlink( pattern.constData() );
    }
    if ( mFile < 0 )
    {
      mInMemory = true;
      return;
    }
  }
  size_t done = 0;
  while ( done < mTail.size() )
  {
    const ssize_t written = ::pwrite( mFile, mTail.data() + done, mTail.size() - done, static_cast<off_t>( mFileSize + static_cast<qint64>( done ) ) );
    if ( written < 0 && errno == EINTR )
      continue;
    if ( written <= 0 )
    {
      // what did not go to the file stays in memory, and so does all that follows
      mInMemory = true;
      return;
    }
    done += static_cast<size_t>( written );
  }
  mFileSize += static_cast<qint64>( done );
  mTail.clear();
}
