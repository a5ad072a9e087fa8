#include "skrdescriptorfile.h"

#include <cpl_vsi_virtual.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
  /**
   * A local file read and written through the C library's stream on a descriptor: the
   * position kept as GDAL's own handle keeps it, a seek to it between a write and a read
   * (the C library asks for one), the end of the file said once a read came short.
   */
  class DescriptorFile final : public VSIVirtualHandle
  {
    public:
      explicit DescriptorFile( FILE *stream )
        : mStream( stream )
      {}
      ~DescriptorFile() override
      {
        if ( mStream )
          std::fclose( mStream );
      }

      int Seek( vsi_l_offset offset, int whence ) override
      {
        mAtEnd = false;
        // a seek that changes nothing is not asked of the C library
        if ( whence == SEEK_SET && offset == mOffset )
          return 0;
        // (a negative offset from where it is or from the end comes as its two's complement)
        const int result = ::fseeko( mStream, static_cast<off_t>( offset ), whence );
        const int error = errno;
        if ( result == 0 )
        {
          if ( whence == SEEK_SET )
            mOffset = offset;
          else if ( whence == SEEK_END )
            mOffset = static_cast<vsi_l_offset>( ::ftello( mStream ) );
          else
            mOffset += offset;
        }
        mLastWrote = false;
        mLastRead = false;
        errno = error;
        return result;
      }
      vsi_l_offset Tell() override { return mOffset; }
      size_t Read( void *buffer, size_t size, size_t count ) override
      {
        if ( !turnedFrom( mLastWrote ) )
          return 0;
        const size_t read = std::fread( buffer, size, count, mStream );
        mOffset += size * read;
        mLastWrote = false;
        mLastRead = true;
        if ( read != count )
        {
          errno = 0;
          const off_t at = ::ftello( mStream );
          if ( errno == 0 && at >= 0 )
            mOffset = static_cast<vsi_l_offset>( at );
          mAtEnd = std::feof( mStream ) != 0;
        }
        return read;
      }
      size_t Write( const void *buffer, size_t size, size_t count ) override
      {
        if ( !turnedFrom( mLastRead ) )
          return 0;
        const size_t written = std::fwrite( buffer, size, count, mStream );
        mOffset += size * written;
        mLastWrote = true;
        mLastRead = false;
        return written;
      }
      int Eof() override { return mAtEnd ? 1 : 0; }
      int Flush() override { return std::fflush( mStream ); }
      int Close() override
      {
        const int result = std::fclose( mStream );
        mStream = nullptr;
        return result;
      }
      int Truncate( vsi_l_offset size ) override
      {
        // what the stream holds of the writes reaches the file first, or the cut is not made
        if ( std::fflush( mStream ) != 0 )
          return -1;
        return ::ftruncate( ::fileno( mStream ), static_cast<off_t>( size ) );
      }
      void *GetNativeFileDescriptor() override
      {
        return reinterpret_cast<void *>( static_cast<intptr_t>( ::fileno( mStream ) ) );
      }
      bool HasPRead() const override { return true; }
      size_t PRead( void *buffer, size_t size, vsi_l_offset offset ) const override
      {
        const ssize_t read = ::pread( ::fileno( mStream ), buffer, size, static_cast<off_t>( offset ) );
        return read < 0 ? 0 : static_cast<size_t>( read );
      }

      //! The file's length, what the stream holds of the writes included; -1 where it cannot be told.
      qint64 length()
      {
        struct stat status;
        if ( flushWrites() != 0 || ::fstat( ::fileno( mStream ), &status ) != 0 )
          return -1;
        return static_cast<qint64>( status.st_size );
      }
      //! Writes out what the stream holds of its writes (only a write leaves any: a seek or a read writes them out).
      int flushWrites() { return mLastWrote ? std::fflush( mStream ) : 0; }

      DescriptorFile( const DescriptorFile & ) = delete;
      DescriptorFile &operator=( const DescriptorFile & ) = delete;

    private:
      /**
       * Whether the stream may go on the other way after a write or a read (\a last: the
       * other way was the last): the C library asks for a seek between them, which writes out
       * what the stream holds of the writes.
       */
      bool turnedFrom( bool last ) { return !last || ::fseeko( mStream, static_cast<off_t>( mOffset ), SEEK_SET ) == 0; }

      FILE *mStream = nullptr;
      vsi_l_offset mOffset = 0;
      bool mLastWrote = false;
      bool mLastRead = false;
      bool mAtEnd = false;
  };
}

VSIVirtualHandle *SkrDescriptorFile::open( int fd, const char *access )
{
  // reading and writing the file as it is: "r+", "r+b", "rb+"
  if ( !access || access[0] != 'r' || !std::strchr( access, '+' ) || std::strpbrk( access, "wa" ) )
    return nullptr;
  FILE *stream = ::fdopen( fd, "r+" );
  return stream ? new DescriptorFile( stream ) : nullptr;
}

bool SkrDescriptorFile::lengthOf( VSIVirtualHandle *handle, qint64 *length )
{
  DescriptorFile *own = dynamic_cast<DescriptorFile *>( handle );
  if ( own )
    *length = own->length();
  return own;
}

bool SkrDescriptorFile::flushWrites( VSIVirtualHandle *handle, int *result )
{
  DescriptorFile *own = dynamic_cast<DescriptorFile *>( handle );
  if ( own )
    *result = own->flushWrites();
  return own;
}
