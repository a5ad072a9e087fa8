#include "skrsequentialmap.h"

#include "skrlocalfile.h"

#include <sys/mman.h>
#include <unistd.h>

namespace
{
  //! Pages read are given back in steps of this size, this far behind the place being read.
  constexpr size_t GIVE_BACK_STEP = 8 << 20;
  constexpr size_t GIVE_BACK_BEHIND = 2 << 20;
}

bool SkrSequentialMap::open( const QString &path )
{
  // through the door every file the program reads by name goes through: a regular file only
  if ( mMap || !SkrLocalFile::open( path, mFile ) || mFile.size() <= 0 )
    return false;
  uchar *map = mFile.map( 0, mFile.size() );
  if ( !map )
    return false;
  mSize = static_cast<size_t>( mFile.size() );
  ::madvise( map, mSize, MADV_SEQUENTIAL );
  mMap = reinterpret_cast<const char *>( map );
  mGivenBack = mMap;
  return true;
}

void SkrSequentialMap::giveBack( const char *at )
{
  // the pages behind what is being read are read no more: given back, in large steps
  if ( !mMap || at < mGivenBack || static_cast<size_t>( at - mGivenBack ) < GIVE_BACK_STEP + GIVE_BACK_BEHIND )
    return;
  const long page = ::sysconf( _SC_PAGESIZE );
  const size_t pageSize = page > 0 ? static_cast<size_t>( page ) : 4096;
  const size_t from = static_cast<size_t>( mGivenBack - mMap ) / pageSize * pageSize;
  const size_t to = static_cast<size_t>( at - mMap - GIVE_BACK_BEHIND ) / pageSize * pageSize;
  if ( to > from )
    ::madvise( const_cast<char *>( mMap + from ), to - from, MADV_DONTNEED );
  mGivenBack = mMap + to;
}
