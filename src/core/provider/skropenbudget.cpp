#include "skropenbudget.h"
#include "skrpassingfilesystem.h"

#include "skrsourceaccess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cpl_error.h>
#include <cpl_vsi_virtual.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>

#include <zlib.h>

namespace
{
  QString budgetTr( const char *text )
  {
    return QCoreApplication::translate( "SkrOpenBudget", text );
  }

  qint64 budgetNow()
  {
    return std::chrono::duration_cast<std::chrono::milliseconds>( std::chrono::steady_clock::now().time_since_epoch() ).count();
  }

  //! Bytes read through at a time, so that the time is looked at within a large read.
  constexpr qint64 BUDGET_PIECE = 1 << 20;

  thread_local SkrOpenBudget::Scope *tScope = nullptr;
  std::atomic<quint64> sSerials( 0 );

  //! \a bytes in megabytes, for messages.
  QString budgetMegabytes( qint64 bytes )
  {
    return QString::number( static_cast<double>( bytes ) / ( 1 << 20 ), 'f', bytes < ( 10 << 20 ) ? 1 : 0 );
  }
}

/**
 * What the reads of compressed content do with the scope in force (a friend of the scope's):
 * whether a file opened now is counted, and stopping the open.
 */
class SkrOpenBudgetReads
{
  public:
    //! Whether the file \a name opened now is counted: then the scope's serial and the most that may come out of it.
    static bool counts( const QString &name, quint64 &serial, qint64 &bound, QString &file )
    {
      const SkrOpenBudget::Scope *scope = tScope;
      if ( !scope )
        return false;
      file = SkrSourceAccess::localFile( name );
      const QString canonical = file.isEmpty() ? QString() : QFileInfo( file ).canonicalFilePath();
      // the user's own source keeps GDAL's ordinary behaviour; what a file names does not
      if ( !scope->mNamedByFile && !canonical.isEmpty() && canonical == scope->mSourceFile )
        return false;
      const qint64 size = canonical.isEmpty() ? 0 : QFileInfo( canonical ).size();
      bound = std::max( SkrOpenBudget::SMALLEST, size > std::numeric_limits<qint64>::max() / SkrOpenBudget::EXPANSION ? std::numeric_limits<qint64>::max() : size * SkrOpenBudget::EXPANSION );
      serial = scope->mSerial;
      if ( file.isEmpty() )
        file = name;
      return true;
    }

    //! The scope of \a serial when it is in force on this thread (the open goes on); null otherwise.
    static SkrOpenBudget::Scope *during( quint64 serial )
    {
      SkrOpenBudget::Scope *scope = tScope;
      return scope && scope->mSerial == serial ? scope : nullptr;
    }

    //! Stops the open of \a scope for \a why: its reads fail from now on.
    static void stop( SkrOpenBudget::Scope *scope, const QString &why )
    {
      if ( scope->mMessage.isEmpty() )
        scope->mMessage = why;
      SkrSourceAccess::noteRefusal( why );
      CPLError( CE_Failure, CPLE_FileIO, "%s", why.toUtf8().constData() );
    }

    //! Whether the time of the open of \a scope is out (it is stopped then), reading \a file.
    static bool outOfTime( SkrOpenBudget::Scope *scope, const QString &file )
    {
      if ( scope->mDeadline <= 0 || budgetNow() <= scope->mDeadline )
        return false;
      stop( scope, budgetTr( "reading %1 took longer than the %2 seconds the open of a source named by a project or another file may take "
                             "(the time a draw may take: --drawtimelimit, or the setting /skerry/drawTimeLimit)" )
            .arg( file, QString::number( scope->mMilliseconds / 1000.0, 'g', 6 ) ) );
      return true;
    }
};

namespace
{
  /**
   * A file opened during an open whose reads count: everything goes to the file opened, and
   * what comes out of the compressed content is counted against the bound of the open, as
   * long as the open goes on (its scope is in force on the thread that reads).
   */
  class BoundedHandle : public VSIVirtualHandle
  {
    public:
      BoundedHandle( VSIVirtualHandle *inner, quint64 serial, qint64 bound, const QString &file )
        : mInner( inner )
        , mSerial( serial )
        , mBound( bound )
        , mFile( file )
      {}
      ~BoundedHandle() override
      {
        if ( mInner )
          Close();
      }
      BoundedHandle( const BoundedHandle & ) = delete;
      BoundedHandle &operator=( const BoundedHandle & ) = delete;

      int Seek( vsi_l_offset offset, int whence ) override { return mInner->Seek( offset, whence ); }
      vsi_l_offset Tell() override { return mInner->Tell(); }
      int ReadMultiRange( int ranges, void **data, const vsi_l_offset *offsets, const size_t *sizes ) override
      {
        if ( !SkrOpenBudgetReads::during( mSerial ) )
          return mInner->ReadMultiRange( ranges, data, offsets, sizes );
        // through Read(), to be counted
        const vsi_l_offset position = Tell();
        int result = 0;
        for ( int i = 0; i < ranges && result == 0; ++i )
        {
          if ( Seek( offsets[i], SEEK_SET ) != 0 || Read( data[i], 1, sizes[i] ) != sizes[i] )
            result = -1;
        }
        Seek( position, SEEK_SET );
        return result;
      }
      size_t Write( const void *buffer, size_t size, size_t count ) override { return mInner->Write( buffer, size, count ); }
      int Eof() override { return mInner->Eof(); }
      int Flush() override { return mInner->Flush(); }
      int Close() override
      {
        int result = 0;
        if ( mInner )
        {
          result = mInner->Close();
          delete mInner;
          mInner = nullptr;
        }
        return result;
      }
      int Truncate( vsi_l_offset newSize ) override { return mInner->Truncate( newSize ); }
      void *GetNativeFileDescriptor() override { return mInner->GetNativeFileDescriptor(); }
      VSIRangeStatus GetRangeStatus( vsi_l_offset offset, vsi_l_offset length ) override { return mInner->GetRangeStatus( offset, length ); }
      // a read at an offset is counted as any other: it goes through Seek() and Read()
      bool HasPRead() const override { return false; }

    protected:
      /**
       * Counts \a bytes more out of the compressed content during the open of \a scope; false
       * (the open stopped) when that is past the bound.
       */
      bool admit( SkrOpenBudget::Scope *scope, qint64 bytes )
      {
        mRead += bytes;
        if ( mRead <= mBound )
          return true;
        SkrOpenBudgetReads::stop( scope, budgetTr( "%1 expands past %2 MB as it is read: the open of a source named by a project or another file "
                                                   "reads no more of a compressed file than %3 times its size on the disk (at least %4 MB)" )
                                  .arg( mFile, budgetMegabytes( mBound ) ).arg( SkrOpenBudget::EXPANSION ).arg( budgetMegabytes( SkrOpenBudget::SMALLEST ) ) );
        return false;
      }

      VSIVirtualHandle *mInner = nullptr;
      quint64 mSerial = 0;
      qint64 mBound = 0;
      qint64 mRead = 0;
      QString mFile;
  };

  //! A member of a zip archive ("/vsizip/"): what the driver reads of it is what came out of the archive.
  class ExpandedHandle : public BoundedHandle
  {
    public:
      using BoundedHandle::BoundedHandle;

      size_t Read( void *buffer, size_t size, size_t count ) override
      {
        SkrOpenBudget::Scope *scope = SkrOpenBudgetReads::during( mSerial );
        if ( !scope || size == 0 || count == 0 )
          return mInner->Read( buffer, size, count );
        const qint64 wanted = static_cast<qint64>( size * count );
        qint64 done = 0;
        char *out = static_cast<char *>( buffer );
        // in pieces, the bound and the time looked at between them
        while ( done < wanted && !scope->spent() && !SkrOpenBudgetReads::outOfTime( scope, mFile ) )
        {
          qint64 piece = std::min( wanted - done, BUDGET_PIECE );
          if ( mRead + piece > mBound )
            piece = std::max<qint64>( 1, mBound - mRead + 1 ); // one byte past it, should the content go on
          const size_t n = mInner->Read( out + done, 1, static_cast<size_t>( piece ) );
          if ( !admit( scope, static_cast<qint64>( n ) ) )
            break;
          done += static_cast<qint64>( n );
          if ( static_cast<qint64>( n ) < piece )
            break;
        }
        return static_cast<size_t>( done / static_cast<qint64>( size ) );
      }
  };

  /**
   * A gzip file read (by GDAL's "/vsigzip/") during an open: what it reads of it is inflated
   * once more here, as it reads it from the start on, to count what comes out.
   */
  class InflatedHandle : public BoundedHandle
  {
    public:
      InflatedHandle( VSIVirtualHandle *inner, quint64 serial, qint64 bound, const QString &file )
        : BoundedHandle( inner, serial, bound, file )
      {
        std::memset( &mStream, 0, sizeof( mStream ) );
      }
      ~InflatedHandle() override
      {
        if ( mStarted )
          inflateEnd( &mStream );
      }

      size_t Read( void *buffer, size_t size, size_t count ) override
      {
        SkrOpenBudget::Scope *scope = SkrOpenBudgetReads::during( mSerial );
        if ( !scope )
          return mInner->Read( buffer, size, count );
        if ( scope->spent() || SkrOpenBudgetReads::outOfTime( scope, mFile ) )
          return 0;
        const vsi_l_offset offset = mInner->Tell();
        const size_t n = mInner->Read( buffer, size, count );
        // from the start: inflated anew (what came out before still counts)
        if ( offset == 0 )
          restart();
        if ( !mFollowing || offset != mFollowed )
        {
          mFollowing = false; // a jump back to a place of its own: no longer followed
          return n;
        }
        return follow( scope, static_cast<const unsigned char *>( buffer ), n * size ) ? n : 0;
      }

    private:
      void restart()
      {
        if ( mStarted )
          inflateEnd( &mStream );
        std::memset( &mStream, 0, sizeof( mStream ) );
        // gzip, its members one after the other
        mStarted = inflateInit2( &mStream, 15 + 32 ) == Z_OK;
        mFollowing = mStarted;
        mFollowed = 0;
      }

      //! Inflates \a length bytes read, counting what comes out; false when that went past the bound.
      bool follow( SkrOpenBudget::Scope *scope, const unsigned char *bytes, size_t length )
      {
        mFollowed += length;
        mStream.next_in = const_cast<unsigned char *>( bytes );
        mStream.avail_in = static_cast<uInt>( length );
        unsigned char out[65536];
        while ( mFollowing && mStream.avail_in > 0 )
        {
          mStream.next_out = out;
          mStream.avail_out = sizeof( out );
          const int result = inflate( &mStream, Z_NO_FLUSH );
          if ( !admit( scope, static_cast<qint64>( sizeof( out ) - mStream.avail_out ) ) )
            return false;
          if ( result == Z_STREAM_END )
            mFollowing = inflateReset( &mStream ) == Z_OK; // the next member
          else if ( result != Z_OK && result != Z_BUF_ERROR )
            mFollowing = false;
          else if ( result == Z_BUF_ERROR && mStream.avail_out > 0 )
            break;
        }
        return true;
      }

      z_stream mStream;
      bool mStarted = false;
      bool mFollowing = false;
      vsi_l_offset mFollowed = 0;
  };

  //! The file systems replaced here hand the ones they wrap what is not counted; GDAL keeps those (other prefixes may name them).
  class PassingFileSystem : public SkrPassingFileSystem
  {
    public:
      using SkrPassingFileSystem::SkrPassingFileSystem;

    protected:
      /**
       * Opens \a name with the wrapped file system; for reading during an open whose reads
       * count (SkrOpenBudgetReads::counts()), what \a bounded makes of the handle (null: as it is).
       */
      VSIVirtualHandle *openCounted( const char *name, const char *access, bool setError, CSLConstList options,
                                     const std::function<VSIVirtualHandle *( VSIVirtualHandle *, quint64, qint64, const QString & )> &bounded )
      {
        VSIVirtualHandle *handle = mInner->Open( name, access, setError, options );
        const bool reads = access && !std::strpbrk( access, "wa+" );
        quint64 serial = 0;
        qint64 bound = 0;
        QString file;
        if ( !handle || !reads || !name || !SkrOpenBudgetReads::counts( QFile::decodeName( name ), serial, bound, file ) )
          return handle;
        VSIVirtualHandle *counted = bounded( handle, serial, bound, file );
        return counted ? counted : handle;
      }
  };

  //! GDAL's zip archives ("/vsizip/"): the members read during an open are counted as they come out.
  class ZipFileSystem : public PassingFileSystem
  {
    public:
      using PassingFileSystem::PassingFileSystem;

      VSIVirtualHandle *Open( const char *name, const char *access, bool setError, CSLConstList options ) override
      {
        return openCounted( name, access, setError, options, []( VSIVirtualHandle * handle, quint64 serial, qint64 bound, const QString & file ) -> VSIVirtualHandle *
        {
          return new ExpandedHandle( handle, serial, bound, file );
        } );
      }
  };

  /**
   * The local files: a gzip file read during an open (GDAL's "/vsigzip/" reads it through
   * here) is inflated once more as it is read, to count what comes out of it. (GDAL's gzip
   * file system itself is not replaced: its files look it up by its prefix as they close.)
   */
  class LocalFileSystem : public PassingFileSystem
  {
    public:
      using PassingFileSystem::PassingFileSystem;

      VSIVirtualHandle *Open( const char *name, const char *access, bool setError, CSLConstList options ) override
      {
        return openCounted( name, access, setError, options, []( VSIVirtualHandle * handle, quint64 serial, qint64 bound, const QString & file ) -> VSIVirtualHandle *
        {
          // a gzip file by its first bytes
          unsigned char magic[2] = { 0, 0 };
          const bool gzip = handle->Read( magic, 1, 2 ) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
          handle->Seek( 0, SEEK_SET );
          return gzip ? new InflatedHandle( handle, serial, bound, file ) : nullptr;
        } );
      }
  };
}

void SkrOpenBudget::install()
{
  static std::mutex sMutex;
  const std::lock_guard<std::mutex> lock( sMutex );
  VSIFilesystemHandler *zip = VSIFileManager::GetHandler( "/vsizip/" );
  if ( zip && !dynamic_cast<ZipFileSystem *>( zip ) )
    VSIFileManager::InstallHandler( "/vsizip/", new ZipFileSystem( zip ) );
  // the default one: what no prefix names
  VSIFilesystemHandler *local = VSIFileManager::GetHandler( "" );
  if ( local && !dynamic_cast<LocalFileSystem *>( local ) )
    VSIFileManager::InstallHandler( "", new LocalFileSystem( local ) );
}

SkrOpenBudget::Scope::Scope( const QString &gdalName, bool namedByFile, int milliseconds )
  : mNamedByFile( namedByFile )
  , mMilliseconds( std::max( milliseconds, 0 ) )
  , mSerial( ++sSerials )
  , mOuter( tScope )
{
  const QString file = SkrSourceAccess::localFile( gdalName );
  mSourceFile = file.isEmpty() ? QString() : QFileInfo( file ).canonicalFilePath();
  mDeadline = mMilliseconds > 0 ? budgetNow() + mMilliseconds : 0;
  tScope = this;
}

SkrOpenBudget::Scope::~Scope()
{
  tScope = mOuter;
}

SkrOpenBudget::Scope *SkrOpenBudget::Scope::current()
{
  return tScope;
}
