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

bool SkrSequentialMap::open( const QString &path, size_t margin )
{
  // through the door every file the program reads by name goes through: a regular file only
  if ( mWindow || !SkrLocalFile::open( path, mFile ) || mFile.size() <= 0 )
    return false;
  mDescriptor = mFile.handle();
  if ( mDescriptor < 0 )
    return false;
  mSize = mFile.size();
  mMargin = std::min( std::max<size_t>( margin, 1 ), MARGIN );
  const size_t window = mMargin == MARGIN ? WINDOW : 4 * mMargin;
  if ( !resize( static_cast<size_t>( std::min<qint64>( mSize, static_cast<qint64>( window ) ) ), nullptr, 0 ) )
    return false;
  ::posix_fadvise( mDescriptor, 0, 0, POSIX_FADV_SEQUENTIAL );
  fill( 0 );
  return mFilled > 0;
}

bool SkrSequentialMap::resize( size_t capacity, const char *from, size_t kept )
{
  std::unique_ptr<char[]> buffer( new ( std::nothrow ) char[capacity] );
  if ( !buffer )
    return false;
  if ( kept > 0 )
    std::memcpy( buffer.get(), from, kept );
  mBuffer = std::move( buffer );
  mWindow = mBuffer.get();
  mCapacity = capacity;
  mFilled = kept;
  return true;
}

bool SkrSequentialMap::extend( const char *&at, const char *&end )
{
  if ( !mWindow || at < mWindow || at > mWindow + mFilled || mRead >= mSize )
    return false;
  const size_t left = static_cast<size_t>( mWindow + mFilled - at );
  if ( left >= MARGIN )
    return false;
  // what follows the place read, at the start of a window twice as long (the margin with it)
  const size_t capacity = static_cast<size_t>( std::min<qint64>( std::max<size_t>( 2 * mCapacity, 2 * left ), std::max<size_t>( WINDOW, 2 * MARGIN ) ) );
  if ( !resize( capacity, at, left ) )
    return false;
  mMargin = std::min( std::max( mMargin, capacity / 4 ), MARGIN );
  fill( left );
  at = mWindow;
  end = mWindow + mFilled;
  return true;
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
  if ( left >= mMargin || mRead >= mSize )
    return;
  // what follows the place read is kept at the window's start, and the window filled behind it
  std::memmove( mWindow, at, left );
  fill( left );
  at = mWindow;
  end = mWindow + mFilled;
}
