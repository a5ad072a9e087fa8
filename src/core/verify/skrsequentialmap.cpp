#include "skrsequentialmap.h"

#include "skrlocalfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace
{
  //! The size of the window: a file read through it is read in steps of what lies beyond the margin.
  constexpr size_t WINDOW = 16 << 20;
}

SkrSequentialMap::~SkrSequentialMap() = default;

bool SkrSequentialMap::open( const QString &path )
{
  // through the door every file the program reads by name goes through: a regular file only
  if ( mWindow || !SkrLocalFile::open( path, mFile ) || mFile.size() <= 0 )
    return false;
  mDescriptor = mFile.handle();
  if ( mDescriptor < 0 )
    return false;
  mSize = mFile.size();
  mCapacity = static_cast<size_t>( std::min<qint64>( mSize, WINDOW ) );
  mBuffer.reset( new ( std::nothrow ) char[mCapacity] );
  if ( !mBuffer )
    return false;
  mWindow = mBuffer.get();
  ::posix_fadvise( mDescriptor, 0, 0, POSIX_FADV_SEQUENTIAL );
  fill( 0 );
  return mFilled > 0;
}

void SkrSequentialMap::fill( size_t kept )
{
  mFilled = kept;
  while ( mFilled < mCapacity && mRead < mSize )
  {
    const size_t wanted = static_cast<size_t>( std::min<qint64>( static_cast<qint64>( mCapacity - mFilled ), mSize - mRead ) );
    const ssize_t got = ::pread( mDescriptor, mWindow + mFilled, wanted, static_cast<off_t>( mRead ) );
    if ( got < 0 && errno == EINTR )
      continue;
    if ( got <= 0 )
    {
      // the file ends before it did as it was opened (or cannot be read on): the reading ends here
      mShorter = true;
      mSize = mRead;
      break;
    }
    mFilled += static_cast<size_t>( got );
    mRead += got;
  }
}

void SkrSequentialMap::moveOn( const char *&at, const char *&end )
{
  if ( !mWindow || at < mWindow || at > mWindow + mFilled )
    return;
  const size_t left = static_cast<size_t>( mWindow + mFilled - at );
  if ( left >= MARGIN || mRead >= mSize )
    return;
  // what follows the place read is kept at the window's start, and the window filled behind it
  std::memmove( mWindow, at, left );
  fill( left );
  at = mWindow;
  end = mWindow + mFilled;
}
