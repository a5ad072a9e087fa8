#include "skrcommitcopy.h"
#include "skrresolvedplaces.h"

#include "skrapplication.h"
#include "skrlogger.h"
#include "skrownfolder.h"
#include "skrreplacingfile.h"
#include "skruserkey.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
  const char *const KEPT_KEPT_PREFIX = ".skerry-kept-";
  const char *const KEPT_JOURNAL_NAME = "journal";
  //! What the mark of a journal's folder says it is for (SkrOwnFolder).
  const char *const KEPT_PURPOSE = "journal of a commit";
  //! The states the files of a journal were left in, beside it.
  const char *const KEPT_LEFT_NAME = "left";
  //! The first bytes of a journal.
  const char KEPT_MAGIC[] = "SKRKEPT3";
  //! The first bytes of a journal of the program before journals were signed.
  const char KEPT_UNSIGNED_MAGIC[] = "SKRKEPT2";
  //! Bytes of a file read at a time to compare them with what is written.
  constexpr qint64 KEPT_PIECE = 1 << 20;
  //! The code that ends every record (HMAC-SHA-256).
  constexpr qint64 KEPT_MAC = 32;
  constexpr int KEPT_NONCE_SIZE = 16;
  //! The longest record of kept bytes the program writes (the bytes read at a time, the file's index and offset).
  constexpr qint64 KEPT_MOST_RANGE = KEPT_PIECE + 12;
  //! The longest record of any other kind (the names of a data set's files).
  constexpr qint64 KEPT_MOST_RECORD = 16 << 20;
  //! A file's place in "left": its state before and after the change under way, and their code.
  constexpr qint64 KEPT_SLOT = 256;
  constexpr qint64 KEPT_SLOT_BODY = KEPT_SLOT - KEPT_MAC;
  //! Bytes of a file read at a time to compare them with what is written over them.
  constexpr qint64 KEPT_COMPARED = 256 << 10;
  //! The last bytes of a write whose digest the state a file is left in carries.
  constexpr qint64 KEPT_REGION_MOST = 4096;

  enum keptRecordType : quint32
  {
    keptHeaderRecord = 0x48, // 'H': the main file and the data set's files
    keptFileRecord = 0x50,   // 'P': how a file was before its first change
    keptRangeRecord = 0x52,  // 'R': bytes of a file before they were written over
  };

  enum keptKind : quint32
  {
    //! The file did not exist: it goes.
    keptAbsent = 0,
    //! The file stays the same file: its kept ranges are written back, and it is cut to its length.
    keptInPlace = 1,
    //! The file was kept whole in the journal's folder (under its index): it takes its name again.
    keptWhole = 2,
  };

  QString keptSystemError( int number )
  {
    return QString::fromLocal8Bit( std::strerror( number ) );
  }

  //! Opens \a name (the journal's own files, and the files of its data set it puts back).
  int keptOpen( const char *name, int flags, mode_t mode = 0 )
  {
    return ::open( name, flags, mode );
  }

  qint64 keptNanoseconds( const struct timespec &time )
  {
    return static_cast<qint64>( time.tv_sec ) * 1000000000LL + time.tv_nsec;
  }

  //! Bytes a code is made of, one part of them.
  struct keptPart
  {
    const char *data;
    qint64 length;
  };

  //! The code (HMAC-SHA-256 under \a key) of \a parts, one after the other.
  QByteArray keptCode( const QByteArray &key, std::initializer_list<keptPart> parts )
  {
    QMessageAuthenticationCode code( QCryptographicHash::Sha256, key );
    for ( const keptPart &part : parts )
      code.addData( part.data, static_cast<int>( part.length ) );
    return code.result();
  }

  template <typename T> void keptPut( QByteArray &bytes, T value )
  {
    bytes.append( reinterpret_cast<const char *>( &value ), sizeof( T ) );
  }

  template <typename T> bool keptTake( const QByteArray &bytes, int &pos, T &value )
  {
    if ( pos + static_cast<int>( sizeof( T ) ) > bytes.size() )
      return false;
    std::memcpy( &value, bytes.constData() + pos, sizeof( T ) );
    pos += sizeof( T );
    return true;
  }

  /**
   * Moves all of \a length bytes through \a step (a read or a write of part of them at an
   * offset), again after an interruption; false with errno set (EIO at an early end of file).
   */
  template <typename Buffer, typename Step> bool keptTransferAll( Buffer data, qint64 length, qint64 offset, Step step )
  {
    while ( length > 0 )
    {
      const ssize_t n = step( data, static_cast<size_t>( length ), offset );
      if ( n < 0 && errno == EINTR )
        continue;
      if ( n <= 0 )
      {
        if ( n == 0 )
          errno = EIO;
        return false;
      }
      data += n;
      length -= n;
      offset += n;
    }
    return true;
  }

  //! Writes all of \a data to \a fd at its position; false with errno set.
  bool keptWriteAll( int fd, const char *data, qint64 length )
  {
    return keptTransferAll( data, length, 0, [fd]( const char *d, size_t l, qint64 ) { return ::write( fd, d, l ); } );
  }

  //! Reads all of \a length bytes at \a offset of \a fd; false with errno set.
  bool keptReadAllAt( int fd, char *data, qint64 length, qint64 offset )
  {
    return keptTransferAll( data, length, offset, [fd]( char *d, size_t l, qint64 o ) { return ::pread( fd, d, l, o ); } );
  }

  //! Writes all of \a data at \a offset of \a fd; false with errno set.
  bool keptWriteAllAt( int fd, const char *data, qint64 length, qint64 offset )
  {
    return keptTransferAll( data, length, offset, [fd]( const char *d, size_t l, qint64 o ) { return ::pwrite( fd, d, l, o ); } );
  }

  //! \a path absolute, with the links of its folder resolved (a link as the file's own name is not followed).
  QString keptNormalised( const QString &path )
  {
    return SkrResolvedPlaces::folderResolved( path );
  }

}

namespace SkrCommitCopyJournal
{
  /**
   * A state a file of a data set may be in, as a commit left it: nothing there, a file, or a
   * folder; with what is known of it (its identity, its modification time, a digest of some of
   * its bytes or of all of them). A length below 0 is not known.
   */
  struct keptLeftState
  {
    enum What : quint32
    {
      Nothing = 0,
      File = 1,
      Folder = 2,
      //! Something just made, of which nothing more is known yet.
      Anything = 3,
    };
    enum Known : quint32
    {
      Identity = 1,
      Time = 2,
      Region = 4,
      Whole = 8,
    };
    quint32 what = Nothing;
    quint32 known = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    //! When not below \a size: the length is anything from \a size to this (a write cut short).
    qint64 most = -1;
    qint64 mtime = 0;
    qint64 offset = 0;
    qint64 length = 0;
    QByteArray digest;

    void put( QByteArray &bytes ) const
    {
      keptPut<quint32>( bytes, what );
      keptPut<quint32>( bytes, known );
      keptPut<quint64>( bytes, device );
      keptPut<quint64>( bytes, inode );
      keptPut<qint64>( bytes, size );
      keptPut<qint64>( bytes, most );
      keptPut<qint64>( bytes, mtime );
      keptPut<qint64>( bytes, offset );
      keptPut<qint64>( bytes, length );
      const int kept = std::min( digest.size(), 20 );
      bytes.append( digest.constData(), kept );
      bytes.append( 20 - kept, '\0' );
    }

    bool take( const QByteArray &bytes, int &pos )
    {
      if ( !keptTake( bytes, pos, what ) || !keptTake( bytes, pos, known ) || !keptTake( bytes, pos, device ) || !keptTake( bytes, pos, inode )
           || !keptTake( bytes, pos, size ) || !keptTake( bytes, pos, most ) || !keptTake( bytes, pos, mtime ) || !keptTake( bytes, pos, offset ) || !keptTake( bytes, pos, length )
           || pos + 20 > bytes.size() )
        return false;
      digest = bytes.mid( pos, 20 );
      pos += 20;
      return true;
    }

    //! The state \a path is in now (with a digest of all of it when \a whole; read from \a fd, the file open, when not negative).
    static keptLeftState of( const QString &path, bool whole = false, int fd = -1 )
    {
      struct stat info;
      if ( fd >= 0 ? ::fstat( fd, &info ) != 0 : ::lstat( QFile::encodeName( path ).constData(), &info ) != 0 )
        return keptLeftState();
      return of( path, info, whole );
    }

    //! The state \a path is in, as \a info found it (lstat(), or fstat() of the file open).
    static keptLeftState of( const QString &path, const struct stat &info, bool whole = false )
    {
      keptLeftState state;
      state.what = S_ISDIR( info.st_mode ) ? Folder : S_ISREG( info.st_mode ) ? File : Anything;
      state.known = Identity | Time;
      state.device = static_cast<quint64>( info.st_dev );
      state.inode = static_cast<quint64>( info.st_ino );
      state.size = S_ISREG( info.st_mode ) ? static_cast<qint64>( info.st_size ) : -1;
      state.mtime = keptNanoseconds( info.st_mtim );
      if ( whole && state.what == File )
      {
        state.digest = digestOf( path, 0, state.size );
        if ( !state.digest.isEmpty() )
          state.known |= Whole;
      }
      return state;
    }

    //! SHA-1 of \a length bytes of \a path at \a offset; empty when they cannot all be read.
    static QByteArray digestOf( const QString &path, qint64 offset, qint64 length )
    {
      const int fd = keptOpen( QFile::encodeName( path ).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK );
      if ( fd < 0 )
        return QByteArray();
      QCryptographicHash hash( QCryptographicHash::Sha1 );
      std::vector<char> buffer( static_cast<size_t>( std::min<qint64>( std::max<qint64>( length, 1 ), KEPT_PIECE ) ) );
      bool ok = true;
      for ( qint64 done = 0; ok && done < length; )
      {
        const qint64 chunk = std::min<qint64>( length - done, KEPT_PIECE );
        ok = keptReadAllAt( fd, buffer.data(), chunk, offset + done );
        hash.addData( buffer.data(), static_cast<int>( chunk ) );
        done += chunk;
      }
      ::close( fd );
      return ok ? hash.result() : QByteArray();
    }

    //! Whether \a path is in this state now.
    bool holds( const QString &path ) const
    {
      const keptLeftState now = of( path );
      if ( what == Nothing || now.what == Nothing )
        return what == now.what;
      if ( what == Anything )
        return true;
      if ( now.what != what )
        return false;
      if ( ( known & Identity ) && ( now.device != device || now.inode != inode ) )
        return false;
      if ( what == Folder )
        return true;
      if ( size >= 0 && ( most >= size ? now.size < size || now.size > most : now.size != size ) )
        return false;
      if ( ( known & Time ) && now.mtime != mtime )
        return false;
      if ( ( known & Region ) && ( offset < 0 || length < 0 || offset + length > now.size || digestOf( path, offset, length ) != digest ) )
        return false;
      if ( ( known & Whole ) && digestOf( path, 0, now.size ) != digest )
        return false;
      return true;
    }
  };
}
using SkrCommitCopyJournal::keptLeftState;

// the journal's own types: named, as the journal's class (which the header names) holds them
namespace SkrCommitCopyJournal
{
  /**
   * Makes the codes (HMAC-SHA-256) of a journal's records and of the states its files are left
   * in with one key, whose inner and outer states are worked out once: a state is noted before
   * every write of a commit that makes a file longer. The same codes as keptCode(); made
   * through Qt when the system's library cannot make them.
   */
  class keptSigner
  {
    public:
      using Part = keptPart;

      explicit keptSigner( const QByteArray &key )
        : mKey( key )
      {
        // A context made ready for a key once for the process (the algorithm and the digest
        // looked up, the key taken, its codes found to be those Qt makes, every time), copied
        // for each journal.
        static QMutex sMutex;
        static QHash<QByteArray, EVP_MAC_CTX *> sReady;
        {
          QMutexLocker locker( &sMutex );
          if ( EVP_MAC_CTX *ready = sReady.value( key, nullptr ) )
          {
            mContext = EVP_MAC_CTX_dup( ready );
            mReady = mFresh = mContext != nullptr;
            return;
          }
        }
        EVP_MAC *mac = EVP_MAC_fetch( nullptr, OSSL_MAC_NAME_HMAC, nullptr );
        mContext = mac ? EVP_MAC_CTX_new( mac ) : nullptr;
        EVP_MAC_free( mac );
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = { OSSL_PARAM_construct_utf8_string( OSSL_MAC_PARAM_DIGEST, digest, 0 ), OSSL_PARAM_construct_end() };
        mReady = mContext && EVP_MAC_init( mContext, reinterpret_cast<const unsigned char *>( key.constData() ), static_cast<size_t>( key.size() ), params ) == 1;
        EVP_MAC_CTX *ready = mReady ? EVP_MAC_CTX_dup( mContext ) : nullptr;
        mFresh = true;
        // the key taken again for each code: the codes must be those Qt makes, every time
        const char probe[] = "skerry";
        for ( int i = 0; i < 2 && mReady; ++i )
          mReady = code( { { probe, 6 } } ) == qtCode( { { probe, 6 } } );
        QMutexLocker locker( &sMutex );
        if ( mReady && ready && !sReady.contains( key ) )
          sReady.insert( key, ready ); // kept for the process
        else
          EVP_MAC_CTX_free( ready );
      }
      ~keptSigner()
      {
        EVP_MAC_CTX_free( mContext );
      }
      keptSigner( const keptSigner & ) = delete;
      keptSigner &operator=( const keptSigner & ) = delete;

      //! The code of \a parts, one after the other.
      QByteArray code( std::initializer_list<Part> parts )
      {
        if ( mReady && ( mFresh || EVP_MAC_init( mContext, nullptr, 0, nullptr ) == 1 ) )
        {
          mFresh = false;
          bool ok = true;
          for ( const Part &part : parts )
            ok = ok && EVP_MAC_update( mContext, reinterpret_cast<const unsigned char *>( part.data ), static_cast<size_t>( part.length ) ) == 1;
          unsigned char out[EVP_MAX_MD_SIZE];
          size_t length = 0;
          if ( ok && EVP_MAC_final( mContext, out, &length, sizeof( out ) ) == 1 && length == static_cast<size_t>( KEPT_MAC ) )
            return QByteArray( reinterpret_cast<const char *>( out ), static_cast<int>( KEPT_MAC ) );
          mReady = false;
        }
        return qtCode( parts );
      }

    private:
      QByteArray qtCode( std::initializer_list<Part> parts ) const
      {
        return keptCode( mKey, parts );
      }

      QByteArray mKey;
      EVP_MAC_CTX *mContext = nullptr;
      bool mReady = false;
      bool mFresh = false;
  };

  /**
   * The data set a journal belongs to, and which files are its own: the files named, the
   * files beside the main file named after it, and for a folder, the files in it.
   */
  struct keptDataSet
  {
    QString main;
    QString folder;
    QString prefix; // base name and dot
    QString packedPrefix; // base name and "_packed.": the files a shapefile's pack writes before it moves them in
    bool isFolder = false;
    QStringList files;

    void set( const QString &mainFile, const QStringList &named )
    {
      // the files of a data set mostly share its folder: resolved once
      const SkrResolvedPlaces::Scope resolvedOnce;
      main = keptNormalised( mainFile );
      const QFileInfo info( main );
      isFolder = info.isDir();
      folder = info.absolutePath();
      prefix = info.completeBaseName() + QLatin1Char( '.' );
      packedPrefix = info.completeBaseName() + QLatin1String( "_packed." );
      files.clear();
      for ( const QString &file : named )
        files << keptNormalised( file );
    }

    bool covers( const QString &path, const QString &journalFolder ) const
    {
      if ( !journalFolder.isEmpty() && ( path == journalFolder || path.startsWith( journalFolder + QLatin1Char( '/' ) ) ) )
        return false;
      if ( path == main || files.contains( path ) )
        return true;
      if ( isFolder && path.startsWith( main + QLatin1Char( '/' ) ) )
        return true;
      const int slash = path.lastIndexOf( QLatin1Char( '/' ) );
      return slash >= 0 && path.leftRef( slash ) == folder
             && ( path.midRef( slash + 1 ).startsWith( prefix ) || path.midRef( slash + 1 ).startsWith( packedPrefix ) );
    }
  };

  //! How a file was before its first change, as the journal says.
  struct keptFileState
  {
    quint32 kind = keptAbsent;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    QString path;
    //! The state it was in before the commit changed it.
    keptLeftState before;
    //! Its kept ranges: where in the journal, where in the file, how long.
    struct Range
    {
      qint64 journalOffset;
      qint64 fileOffset;
      qint64 length;
    };
    QVector<Range> ranges;
  };

}
using SkrCommitCopyJournal::keptDataSet;
using SkrCommitCopyJournal::keptFileState;

namespace
{
  //! What reading a journal found.
  enum class keptRead
  {
    //! A journal this program wrote for this user.
    Signed,
    //! A journal of the program from before journals were signed.
    Unsigned,
    //! Not a journal this program wrote for this user (no journal, or its first record's code does not hold).
    Foreign,
    //! The first bytes of a journal of the program, ended before its first record: its commit never changed a file.
    Unfinished,
  };

  /**
   * Reads the journal \a fd, signed with \a key: its data set (\a dataSet), what it kept of
   * each file, and the journal's own random bytes (\a nonce). Every record's code is checked
   * (each is chained to the one before, the first to the journal's first bytes), and its
   * length is bounded by the journal's length and by the longest record the program writes
   * before anything is read for it. What follows a record cut short, damaged or too long
   * never reached the files (a record reaches the disk before its change): reading stops there.
   */
  keptRead keptReadJournal( int fd, const QByteArray &key, keptDataSet &dataSet, QMap<quint32, keptFileState> &states, QByteArray &nonce )
  {
    struct stat info;
    if ( ::fstat( fd, &info ) != 0 )
      return keptRead::Foreign;
    const qint64 end = info.st_size;
    char magic[sizeof( KEPT_MAGIC ) - 1];
    if ( end < static_cast<qint64>( sizeof( magic ) ) )
    {
      // stopped as it began (the first record reaches the disk before the commit changes a file)
      return end >= 0 && keptReadAllAt( fd, magic, end, 0 ) && std::memcmp( magic, KEPT_MAGIC, static_cast<size_t>( end ) ) == 0
             ? keptRead::Unfinished : keptRead::Foreign;
    }
    if ( !keptReadAllAt( fd, magic, sizeof( magic ), 0 ) )
      return keptRead::Foreign;
    if ( std::memcmp( magic, KEPT_UNSIGNED_MAGIC, sizeof( magic ) ) == 0 )
      return keptRead::Unsigned;
    if ( std::memcmp( magic, KEPT_MAGIC, sizeof( magic ) ) != 0 || key.isEmpty() )
      return keptRead::Foreign;
    QByteArray chain( magic, sizeof( magic ) );
    qint64 pos = sizeof( magic );
    bool header = false;
    if ( pos + 8 + KEPT_MAC > end )
      return keptRead::Unfinished;
    {
      // the first record as long as it says, and no longer than a first record is: else it is cut short
      char head[8];
      quint32 length = 0;
      if ( !keptReadAllAt( fd, head, 8, pos ) )
        return keptRead::Foreign;
      std::memcpy( &length, head + 4, 4 );
      if ( static_cast<qint64>( length ) <= KEPT_MOST_RECORD && pos + 8 + static_cast<qint64>( length ) + KEPT_MAC > end )
        return keptRead::Unfinished;
    }
    while ( pos + 8 + KEPT_MAC <= end )
    {
      quint32 type = 0;
      quint32 length = 0;
      char head[8];
      if ( !keptReadAllAt( fd, head, 8, pos ) )
        break;
      std::memcpy( &type, head, 4 );
      std::memcpy( &length, head + 4, 4 );
      // bounded before anything is read for it
      const qint64 most = type == keptRangeRecord ? KEPT_MOST_RANGE : KEPT_MOST_RECORD;
      if ( static_cast<qint64>( length ) > most || pos + 8 + static_cast<qint64>( length ) + KEPT_MAC > end )
        break;
      if ( !header && type != keptHeaderRecord )
        break;
      QByteArray payload( static_cast<int>( length ), Qt::Uninitialized );
      char stored[KEPT_MAC];
      if ( !keptReadAllAt( fd, payload.data(), length, pos + 8 ) || !keptReadAllAt( fd, stored, KEPT_MAC, pos + 8 + length ) )
        break;
      const QByteArray code = keptCode( key, { { chain.constData(), chain.size() }, { head, 8 }, { payload.constData(), payload.size() } } );
      if ( code != QByteArray::fromRawData( stored, KEPT_MAC ) )
        break;
      chain = code;

      int at = 0;
      if ( type == keptHeaderRecord )
      {
        if ( header || payload.size() < KEPT_NONCE_SIZE )
          break;
        nonce = payload.left( KEPT_NONCE_SIZE );
        at = KEPT_NONCE_SIZE;
        quint32 count = 0;
        if ( !keptTake( payload, at, count ) || count > static_cast<quint32>( payload.size() / 4 ) )
          break;
        QStringList names;
        for ( quint32 i = 0; i <= count; ++i )
        {
          quint32 size = 0;
          if ( !keptTake( payload, at, size ) || static_cast<qint64>( at ) + size > payload.size() )
            return keptRead::Foreign;
          names << QString::fromUtf8( payload.constData() + at, static_cast<int>( size ) );
          at += static_cast<int>( size );
        }
        const QString main = names.takeFirst();
        dataSet.main = main;
        const QFileInfo mainInfo( main );
        dataSet.folder = mainInfo.absolutePath();
        dataSet.prefix = mainInfo.completeBaseName() + QLatin1Char( '.' );
        dataSet.packedPrefix = mainInfo.completeBaseName() + QLatin1String( "_packed." );
        dataSet.isFolder = mainInfo.isDir();
        dataSet.files = names;
        header = true;
      }
      else if ( type == keptFileRecord )
      {
        quint32 index = 0;
        keptFileState state;
        qint64 diskSize = 0;
        qint64 mtime = 0;
        if ( !keptTake( payload, at, index ) || !keptTake( payload, at, state.kind ) || !keptTake( payload, at, state.size )
             || !keptTake( payload, at, state.device ) || !keptTake( payload, at, state.inode ) || !keptTake( payload, at, diskSize )
             || !keptTake( payload, at, mtime ) )
          break;
        state.path = QString::fromUtf8( payload.constData() + at, payload.size() - at );
        const auto earlier = states.constFind( index );
        if ( earlier != states.constEnd() )
        {
          // a later record of a file (kept whole once it was to be replaced) stands for it; how
          // it was before the commit is what the first one said
          state.before = earlier->before;
        }
        else if ( state.kind != keptAbsent )
        {
          state.before.what = keptLeftState::File;
          state.before.known = keptLeftState::Identity | keptLeftState::Time;
          state.before.device = state.device;
          state.before.inode = state.inode;
          state.before.size = diskSize;
          state.before.mtime = mtime;
        }
        states[index] = state;
      }
      else if ( type == keptRangeRecord )
      {
        quint32 index = 0;
        qint64 offset = 0;
        if ( !keptTake( payload, at, index ) || !keptTake( payload, at, offset ) || !states.contains( index ) || offset < 0 )
          break;
        states[index].ranges << keptFileState::Range{ pos + 8 + 12, offset, static_cast<qint64>( length ) - 12 };
      }
      pos += 8 + length + KEPT_MAC;
    }
    return header ? keptRead::Signed : keptRead::Foreign;
  }

  /**
   * Whether \a name, in a journal's folder the program proved its own, is an entry the
   * program makes there: the journal, the states its files were left in, and the copies of
   * files kept whole (under their indexes); each a plain file (no link, no folder).
   */
  bool keptOwnEntry( const QString &name, bool plainFile )
  {
    if ( !plainFile )
      return false;
    if ( name == QLatin1String( KEPT_JOURNAL_NAME ) || name == QLatin1String( KEPT_LEFT_NAME ) )
      return true;
    if ( name.isEmpty() || name.size() > 10 )
      return false;
    return std::all_of( name.begin(), name.end(), []( QChar c ) { return c >= QLatin1Char( '0' ) && c <= QLatin1Char( '9' ); } );
  }

  /**
   * Ends the journal in \a folder, whose commit landed or whose files were put back: the journal
   * goes first (from then on there is no journal to put back, whatever stops the rest), then,
   * of the folder \a own holds (the program's own, when it holds it), what the program made
   * there, and the folder. \a journalOwn: the journal is the program's (its signature holds),
   * so that it goes even from a folder the program cannot tell for its own. What stays is
   * named in \a left.
   */
  void keptEndJournal( const QString &folder, SkrOwnFolder &own, bool journalOwn, QStringList *left = nullptr )
  {
    if ( own.isHeld() || journalOwn )
    {
      const QString journal = folder + QLatin1Char( '/' ) + QLatin1String( KEPT_JOURNAL_NAME );
      if ( ::unlink( QFile::encodeName( journal ).constData() ) != 0 && errno != ENOENT )
        SkrDebug( QStringLiteral( "Could not remove %1: %2" ).arg( journal, keptSystemError( errno ) ) );
    }
    QStringList stays;
    if ( own.isHeld() )
      own.removeEntries( keptOwnEntry, &stays );
    else
      stays << folder;
    if ( left )
      *left = stays;
  }

  /**
   * The states the files of a journal (in \a folder, its random bytes \a nonce) were left in,
   * as its "left" file says, by the files' indexes: for each, the state before the change
   * under way and the one it is to leave. A place whose code does not hold says nothing.
   */
  QHash<quint32, QVector<keptLeftState>> keptReadLeft( const QString &folder, const QByteArray &key, const QByteArray &nonce, const QList<quint32> &indexes )
  {
    QHash<quint32, QVector<keptLeftState>> result;
    const QString name = folder + QLatin1Char( '/' ) + QLatin1String( KEPT_LEFT_NAME );
    const int fd = keptOpen( QFile::encodeName( name ).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK );
    if ( fd < 0 )
      return result;
    struct stat info;
    if ( ::fstat( fd, &info ) != 0 || !S_ISREG( info.st_mode ) || info.st_uid != ::geteuid() )
    {
      ::close( fd );
      return result;
    }
    for ( quint32 index : indexes )
    {
      // of its two places, the one written last whose code holds
      quint32 latest = 0;
      for ( qint64 place = 2 * static_cast<qint64>( index ); place < 2 * static_cast<qint64>( index ) + 2; ++place )
      {
        QByteArray slot( static_cast<int>( KEPT_SLOT ), Qt::Uninitialized );
        if ( ( place + 1 ) * KEPT_SLOT > info.st_size || !keptReadAllAt( fd, slot.data(), KEPT_SLOT, place * KEPT_SLOT ) )
          continue;
        if ( keptCode( key, { { nonce.constData(), nonce.size() }, { slot.constData(), KEPT_SLOT_BODY } } ) != slot.mid( static_cast<int>( KEPT_SLOT_BODY ) ) )
          continue;
        int at = 0;
        quint32 stored = 0;
        quint32 count = 0;
        keptLeftState before;
        keptLeftState after;
        if ( !keptTake( slot, at, stored ) || stored != index || !keptTake( slot, at, count ) || count <= latest || !before.take( slot, at ) || !after.take( slot, at ) )
          continue;
        latest = count;
        result[index] = QVector<keptLeftState>() << before << after;
      }
    }
    ::close( fd );
    return result;
  }

  /**
   * Puts the files of the journal \a fd (in \a folder, signed with \a key) back as they were.
   * Only files of the data set \a dataSet are written (never other paths the journal names),
   * and, with \a checkLeft set, only when every file is still as the commit left it; else
   * nothing is. Problems go into \a problems; \a restored names the files put back. Returns
   * what the journal was found to be.
   */
  keptRead keptReplay( int fd, const QString &folder, const QByteArray &key, const keptDataSet &dataSet, bool checkLeft, QStringList &problems, QStringList &restored,
                       bool *packing = nullptr )
  {
    QMap<quint32, keptFileState> states;
    keptDataSet journalSet;
    QByteArray nonce;
    const QString journalPath = folder + QLatin1Char( '/' ) + QLatin1String( KEPT_JOURNAL_NAME );
    const keptRead read = keptReadJournal( fd, key, journalSet, states, nonce );
    switch ( read )
    {
      case keptRead::Signed:
        break;
      case keptRead::Unsigned:
        problems << QObject::tr( "the journal %1 carries no signature of this user's key (an earlier version of the program wrote it, or someone else did): "
                                 "it is left alone, and nothing was put back from it" ).arg( journalPath );
        return read;
      case keptRead::Foreign:
        problems << QObject::tr( "the journal %1 was not written by this program for this user (its signature does not hold): "
                                 "it is left alone, and nothing was put back from it" ).arg( journalPath );
        return read;
      case keptRead::Unfinished:
        // its commit changed nothing: there is nothing to put back
        return read;
    }
    if ( journalSet.main != dataSet.main )
    {
      problems << QObject::tr( "the journal %1 does not describe %2 (it is the journal of %3): it is left alone" ).arg( journalPath, dataSet.main, journalSet.main );
      return keptRead::Foreign;
    }
    // a shapefile's pack names the packed files it writes before it moves them in
    if ( packing )
    {
      const QString packed = journalSet.folder + QLatin1Char( '/' ) + journalSet.packedPrefix;
      *packing = std::any_of( journalSet.files.constBegin(), journalSet.files.constEnd(), [&packed]( const QString &file ) { return file.startsWith( packed ); } );
    }
    // every file it names is a file of the data set as our code derives it from the file's
    // path, named plainly (no link, no "..") before anything is written
    for ( auto it = states.constBegin(); it != states.constEnd(); ++it )
    {
      const QString &path = it.value().path;
      if ( path.isEmpty() || QDir::cleanPath( path ) != path || keptNormalised( path ) != path || !dataSet.covers( path, folder ) )
      {
        problems << QObject::tr( "the journal %1 names %2, which is no file of %3: it is left alone, and nothing was put back from it" )
                 .arg( journalPath, path, dataSet.main );
        return read;
      }
      if ( it.value().kind == keptWhole )
      {
        // its copy: a file of the journal's folder, no link
        struct stat copy;
        const QByteArray copyName = QFile::encodeName( folder + QStringLiteral( "/%1" ).arg( it.key() ) );
        if ( ::lstat( copyName.constData(), &copy ) == 0 && ( !S_ISREG( copy.st_mode ) || copy.st_uid != ::geteuid() ) )
        {
          problems << QObject::tr( "the copy of %1 in %2 is not a file of the user's: the journal is left alone, and nothing was put back from it" )
                   .arg( path, folder );
          return read;
        }
      }
    }
    // and each is as the interrupted commit left it: before it changed it, or as the change
    // under way found or is to leave it
    if ( checkLeft )
    {
      const QHash<quint32, QVector<keptLeftState>> left = keptReadLeft( folder, key, nonce, states.keys() );
      for ( auto it = states.constBegin(); it != states.constEnd(); ++it )
      {
        QVector<keptLeftState> candidates = left.value( it.key() );
        candidates.prepend( it.value().before );
        const bool holds = std::any_of( candidates.constBegin(), candidates.constEnd(), [&]( const keptLeftState &candidate ) { return candidate.holds( it.value().path ); } );
        if ( !holds )
        {
          problems << QObject::tr( "%1 is no longer as the interrupted commit left it (another program wrote or replaced it since): nothing was put back, "
                                   "and the journal %2 stays" ).arg( it.value().path, journalPath );
          return read;
        }
      }
    }
    QStringList madeFolders;
    for ( auto it = states.constBegin(); it != states.constEnd(); ++it )
    {
      const keptFileState &state = it.value();
      const QByteArray path = QFile::encodeName( state.path );
      struct stat info;
      const bool exists = ::lstat( path.constData(), &info ) == 0;
      if ( state.kind == keptAbsent )
      {
        if ( !exists )
          continue;
        // a folder the commit made goes once the files it made in it went (below)
        if ( S_ISDIR( info.st_mode ) )
        {
          madeFolders.prepend( state.path );
          continue;
        }
        if ( ::unlink( path.constData() ) != 0 )
          problems << QObject::tr( "Could not remove %1: %2" ).arg( state.path, keptSystemError( errno ) );
        else
          restored << state.path;
        continue;
      }
      if ( state.kind == keptWhole )
      {
        const QString copy = folder + QStringLiteral( "/%1" ).arg( it.key() );
        const QByteArray copyName = QFile::encodeName( copy );
        if ( ::access( copyName.constData(), F_OK ) != 0 )
          continue; // put back by an earlier attempt
        if ( ::rename( copyName.constData(), path.constData() ) == 0 )
        {
          restored << state.path;
          continue;
        }
        QString reason;
        if ( SkrReplacingFile::copyFile( copy, state.path, exists, &reason ) )
          restored << state.path;
        else
          problems << reason;
        continue;
      }
      // in place: the same file, or none of its content is written
      if ( !exists || static_cast<quint64>( info.st_dev ) != state.device || static_cast<quint64>( info.st_ino ) != state.inode )
      {
        problems << QObject::tr( "%1 is no longer the file the journal %2 kept bytes of" ).arg( state.path, journalPath );
        continue;
      }
      const int target = keptOpen( path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW );
      if ( target < 0 )
      {
        problems << QObject::tr( "Could not write %1: %2" ).arg( state.path, keptSystemError( errno ) );
        continue;
      }
      bool ok = true;
      std::vector<char> buffer;
      for ( const keptFileState::Range &range : state.ranges )
      {
        for ( qint64 done = 0; ok && done < range.length; )
        {
          const qint64 piece = std::min<qint64>( range.length - done, KEPT_PIECE );
          buffer.resize( static_cast<size_t>( piece ) );
          ok = keptReadAllAt( fd, buffer.data(), piece, range.journalOffset + done )
               && keptWriteAllAt( target, buffer.data(), piece, range.fileOffset + done );
          done += piece;
        }
      }
      ok = ok && ::ftruncate( target, state.size ) == 0;
      const int error = errno;
      ok = ::close( target ) == 0 && ok;
      if ( ok )
        restored << state.path;
      else
        problems << QObject::tr( "Could not write %1 back: %2" ).arg( state.path, keptSystemError( error ) );
    }
    // the folders the commit made, the innermost first: each goes only when it is empty (what
    // else is in one, the commit did not make)
    for ( const QString &made : qAsConst( madeFolders ) )
    {
      if ( ::rmdir( QFile::encodeName( made ).constData() ) == 0 )
        restored << made;
      else
        problems << QObject::tr( "Could not remove %1, which the commit made: %2" ).arg( made, keptSystemError( errno ) );
    }
    return read;
  }

  //! Whether the folder \a folder may hold a journal of the program: the user's own, that nobody else may write.
  bool keptOwnFolder( const QString &folder, QString *reason )
  {
    struct stat info;
    if ( ::lstat( QFile::encodeName( folder ).constData(), &info ) != 0 )
      return false;
    if ( !S_ISDIR( info.st_mode ) || info.st_uid != ::geteuid() || ( info.st_mode & 022 ) )
    {
      *reason = QObject::tr( "%1 is not a folder of the program's own (another user's, or one others may write): it is left alone" ).arg( folder );
      return false;
    }
    return true;
  }

  //! The folder beside \a main where its journal goes.
  QString keptBesideFolder( const QString &main )
  {
    const QFileInfo info( main );
    return info.absolutePath() + QLatin1Char( '/' ) + QLatin1String( KEPT_KEPT_PREFIX ) + info.fileName();
  }
}

// --- the journal of one commit ---------------------------------------------------------

class SkrCommitCopy::Journal
{
  public:
    keptDataSet dataSet;
    QString folder;
    //! The journal's folder, marked as the program's own, held while the commit runs.
    SkrOwnFolder own;
    int fd = -1;
    //! The states the files were left in ("left"): a place of its own for each note, written as it is noted.
    int leftFd = -1;
    //! The user's key, the journal's random bytes, and the code of its last record.
    QByteArray key;
    QByteArray nonce;
    QByteArray chain;
    std::unique_ptr<SkrCommitCopyJournal::keptSigner> signer;
    QMutex mutex;
    struct Entry
    {
      quint32 index = 0;
      quint32 kind = keptAbsent;
      qint64 size = 0;
      quint64 device = 0;
      quint64 inode = 0;
      //! Its length on the disk and its modification time as it was first changed.
      qint64 diskSize = 0;
      qint64 mtime = 0;
      //! The state its last change left it in, and the one the change under way is to leave.
      quint32 leftCount = 0;
      keptLeftState left;
      keptLeftState coming;
      //! Writes under way: the file is the same file, anything from \a low to \a high bytes long (below 0: any length).
      bool writing = false;
      qint64 low = -1;
      qint64 high = -1;
      //! The writers that hold writes of it not in the file yet (see SkrCommitCopy::afterFlush()).
      QSet<const void *> buffered;
      //! The last bytes of the last write the writers hold, and where they go: the digest of the state the writes leave.
      qint64 tailOffset = -1;
      QByteArray tail;
      //! Ranges of the file kept (sorted, apart): offsets and ends.
      QMap<qint64, qint64> covered;
      //! Where the ranges are in the journal, to make a whole copy from.
      QVector<keptFileState::Range> ranges;
    };
    QHash<QString, Entry> entries;
    QStringList order;
    qint64 keptBytes = 0;
    qint64 journalEnd = 0;

    bool append( quint32 type, const QByteArray &payload, const char *extra = nullptr, qint64 extraLength = 0 )
    {
      QByteArray record;
      record.reserve( static_cast<int>( 8 + payload.size() + KEPT_MAC ) );
      keptPut<quint32>( record, type );
      keptPut<quint32>( record, static_cast<quint32>( payload.size() + extraLength ) );
      record.append( payload );
      // signed with the user's key, chained to the record before
      const QByteArray mac = signer->code( { { chain.constData(), chain.size() }, { record.constData(), record.size() }, { extra, extra ? extraLength : 0 } } );
      // one write where it is small, so that it reaches the file whole or not at all
      if ( !extra || extraLength <= KEPT_PIECE )
      {
        if ( extra )
          record.append( extra, static_cast<int>( extraLength ) );
        record.append( mac );
        if ( !keptWriteAll( fd, record.constData(), record.size() ) )
          return false;
      }
      else
      {
        if ( !keptWriteAll( fd, record.constData(), record.size() ) || ( extra && !keptWriteAll( fd, extra, extraLength ) ) || !keptWriteAll( fd, mac.constData(), mac.size() ) )
          return false;
      }
      chain = mac;
      journalEnd += 8 + payload.size() + extraLength + KEPT_MAC;
      return true;
    }

    /**
     * Notes in "left" that the file of \a entry is in the state \a before, and that the change
     * under way is to leave it in \a after (the same state once the change is done).
     */
    void noteLeft( Entry &entry, const keptLeftState &before, const keptLeftState &after )
    {
      if ( leftFd < 0 )
        return;
      // each file has two places, written in turn: the one written last stands, and should the
      // program stop while it writes one (its code does not hold then), the other one does
      ++entry.leftCount;
      QByteArray slot;
      slot.reserve( static_cast<int>( KEPT_SLOT ) );
      keptPut<quint32>( slot, entry.index );
      keptPut<quint32>( slot, entry.leftCount );
      before.put( slot );
      after.put( slot );
      slot.append( static_cast<int>( KEPT_SLOT_BODY ) - slot.size(), '\0' );
      slot.append( signer->code( { { nonce.constData(), nonce.size() }, { slot.constData(), slot.size() } } ) );
      const qint64 place = 2 * static_cast<qint64>( entry.index ) + ( entry.leftCount & 1 );
      if ( !keptWriteAllAt( leftFd, slot.constData(), KEPT_SLOT, place * KEPT_SLOT ) )
        SkrDebug( QStringLiteral( "Could not note the state of a file in %1: %2" ).arg( folder, keptSystemError( errno ) ) );
    }

    //! Notes the state the file \a path is in after a change (\a region: what a write wrote, and where).
    void noteDone( const QString &path, const keptLeftState *region = nullptr, int fd = -1 )
    {
      Entry *entry = entryFor( path );
      if ( !entry )
        return;
      // a writer still holds writes of it: it is being written until they reach it
      if ( !entry->buffered.isEmpty() )
        return;
      entry->writing = false;
      entry->tailOffset = -1;
      keptLeftState now = keptLeftState::of( path, false, fd );
      if ( region && now.what == keptLeftState::File )
      {
        now.known |= keptLeftState::Region;
        now.offset = region->offset;
        now.length = region->length;
        now.digest = region->digest;
      }
      else if ( now.what == keptLeftState::File && ( entry->coming.known & ( keptLeftState::Identity | keptLeftState::Time | keptLeftState::Whole ) ) == ( keptLeftState::Identity | keptLeftState::Time | keptLeftState::Whole )
                && entry->coming.device == now.device && entry->coming.inode == now.inode && entry->coming.size == now.size && entry->coming.mtime == now.mtime )
      {
        // the file the change was to leave (a file renamed into place): the digest of all of it holds
        now.known |= keptLeftState::Whole;
        now.digest = entry->coming.digest;
      }
      entry->left = now;
      entry->coming = now;
      noteLeft( *entry, now, now );
    }

    //! Notes that the change about to be made to \a path is to leave it in \a after.
    void noteComing( const QString &path, const keptLeftState &after )
    {
      if ( Entry *entry = entryFor( path ) )
      {
        entry->writing = false;
        entry->coming = after;
        noteLeft( *entry, entry->left, after );
      }
    }

    /**
     * Notes that \a entry is being written, as long as from \a low to \a high bytes (below 0:
     * any length) and the lengths writes under way may have left it: the same file, anything
     * from the least of them to the most. Nothing is noted when the note in force says as much.
     */
    void noteWriting( Entry &entry, qint64 low, qint64 high )
    {
      if ( entry.writing )
      {
        if ( entry.low < 0 || ( low >= entry.low && high <= entry.high ) )
          return;
        low = low < 0 ? -1 : std::min( low, entry.low );
        high = std::max( high, entry.high );
      }
      keptLeftState after = sameFile( entry, low );
      if ( low >= 0 )
        after.most = std::max( low, high );
      entry.coming = after;
      noteLeft( entry, entry.left, after );
      entry.writing = true;
      entry.low = low;
      entry.high = low < 0 ? -1 : after.most;
    }

    //! The length \a entry had as its last change left it (below 0: not known).
    static qint64 leftSize( const Entry &entry )
    {
      return entry.left.what == keptLeftState::File ? entry.left.size : -1;
    }

    //! The state of the bytes \a data of a write into \a offset: a digest of its last bytes, and where they are.
    static keptLeftState regionOf( qint64 offset, const char *data, qint64 length )
    {
      keptLeftState region;
      const qint64 skipped = std::max<qint64>( 0, length - KEPT_REGION_MOST );
      region.offset = offset + skipped;
      region.length = length - skipped;
      region.digest = QCryptographicHash::hash( QByteArray::fromRawData( data + skipped, static_cast<int>( region.length ) ), QCryptographicHash::Sha1 );
      return region;
    }

    //! How \a entry is to be after a change that leaves it the same file of \a size bytes.
    static keptLeftState sameFile( const Entry &entry, qint64 size )
    {
      keptLeftState after;
      after.what = keptLeftState::File;
      if ( entry.left.what == keptLeftState::File && ( entry.left.known & keptLeftState::Identity ) )
      {
        after.known = keptLeftState::Identity;
        after.device = entry.left.device;
        after.inode = entry.left.inode;
      }
      after.size = size;
      return after;
    }

    bool recordFile( const QString &path, Entry &entry )
    {
      QByteArray payload;
      keptPut<quint32>( payload, entry.index );
      keptPut<quint32>( payload, entry.kind );
      keptPut<qint64>( payload, entry.size );
      keptPut<quint64>( payload, entry.device );
      keptPut<quint64>( payload, entry.inode );
      keptPut<qint64>( payload, entry.diskSize );
      keptPut<qint64>( payload, entry.mtime );
      payload.append( path.toUtf8() );
      return append( keptFileRecord, payload );
    }

    Entry *entryFor( const QString &path )
    {
      auto it = entries.find( path );
      return it == entries.end() ? nullptr : &it.value();
    }

    Entry &newEntry( const QString &path )
    {
      Entry &entry = entries[path];
      entry.index = static_cast<quint32>( order.size() );
      order << path;
      return entry;
    }

    //! The entry of a file first changed in place (it exists: a writer has it open).
    Entry *inPlaceEntry( const QString &path, const Length &size )
    {
      if ( Entry *entry = entryFor( path ) )
        return entry;
      // the file where the name stands (through the link of a file named so), and the name's own state
      const QByteArray name = QFile::encodeName( path );
      struct stat standing;
      if ( ::lstat( name.constData(), &standing ) != 0 )
        return nullptr;
      struct stat info = standing;
      if ( S_ISLNK( standing.st_mode ) && ::stat( name.constData(), &info ) != 0 )
        return nullptr;
      const qint64 length = size ? size() : static_cast<qint64>( info.st_size );
      if ( length < 0 )
      {
        errno = EIO;
        return nullptr;
      }
      Entry entry;
      entry.kind = keptInPlace;
      entry.size = length;
      entry.device = static_cast<quint64>( info.st_dev );
      entry.inode = static_cast<quint64>( info.st_ino );
      entry.diskSize = static_cast<qint64>( info.st_size );
      entry.mtime = keptNanoseconds( info.st_mtim );
      entry.left = keptLeftState::of( path, standing );
      entry.index = static_cast<quint32>( order.size() );
      if ( !recordFile( path, entry ) )
        return nullptr;
      order << path;
      return &( entries[path] = entry );
    }

    //! The parts of [from, to) not kept yet.
    QVector<QPair<qint64, qint64>> gaps( const Entry &entry, qint64 from, qint64 to ) const
    {
      QVector<QPair<qint64, qint64>> result;
      auto it = entry.covered.upperBound( from );
      if ( it != entry.covered.begin() )
      {
        auto before = it;
        --before;
        if ( before.value() > from )
          from = before.value();
      }
      while ( from < to )
      {
        if ( it == entry.covered.end() || it.key() >= to )
        {
          result << qMakePair( from, to );
          break;
        }
        if ( it.key() > from )
          result << qMakePair( from, it.key() );
        from = std::max( from, it.value() );
        ++it;
      }
      return result;
    }

    void cover( Entry &entry, qint64 from, qint64 to )
    {
      // ranges kept are apart: merge with neighbours
      auto it = entry.covered.upperBound( from );
      if ( it != entry.covered.begin() )
      {
        auto before = it;
        --before;
        if ( before.value() >= from )
        {
          from = before.key();
          to = std::max( to, before.value() );
          it = entry.covered.erase( before );
        }
      }
      while ( it != entry.covered.end() && it.key() <= to )
      {
        to = std::max( to, it.value() );
        it = entry.covered.erase( it );
      }
      entry.covered.insert( from, to );
    }

    bool keepRange( Entry &entry, qint64 offset, const char *bytes, qint64 length )
    {
      QByteArray payload;
      keptPut<quint32>( payload, entry.index );
      keptPut<qint64>( payload, offset );
      const qint64 at = journalEnd + 8 + payload.size();
      if ( !append( keptRangeRecord, payload, bytes, length ) )
        return false;
      entry.ranges << keptFileState::Range{ at, offset, length };
      cover( entry, offset, offset + length );
      keptBytes += length;
      return true;
    }

    //! Keeps the original bytes of [from, to) that \a data (the new bytes from \a dataStart) changes.
    bool keepChanged( Entry &entry, qint64 from, qint64 to, const char *data, qint64 dataStart, const Reader &read )
    {
      // read a piece at a time, as much as stays in the processor's cache while it is compared
      std::unique_ptr<char[]> buffer;
      for ( const auto &gap : gaps( entry, from, to ) )
      {
        if ( !buffer )
          buffer.reset( new char[static_cast<size_t>( std::min<qint64>( to - from, KEPT_COMPARED ) )] );
        for ( qint64 start = gap.first; start < gap.second; )
        {
          const qint64 piece = std::min<qint64>( gap.second - start, KEPT_COMPARED );
          if ( read( start, buffer.get(), piece ) != piece )
          {
            errno = EIO;
            return false;
          }
          // only what differs: a record written back as it was needs nothing
          qint64 first = 0;
          qint64 last = piece;
          if ( data && std::memcmp( buffer.get(), data + ( start - dataStart ), static_cast<size_t>( piece ) ) == 0 )
          {
            start += piece;
            continue;
          }
          if ( data )
          {
            const char *incoming = data + ( start - dataStart );
            while ( first < piece && buffer[static_cast<size_t>( first )] == incoming[first] )
              ++first;
            while ( last > first && buffer[static_cast<size_t>( last - 1 )] == incoming[last - 1] )
              --last;
          }
          if ( last > first && !keepRange( entry, start + first, buffer.get() + first, last - first ) )
            return false;
          start += piece;
        }
      }
      return true;
    }

    //! Keeps \a path whole under its index: as a second name where \a mayLink, else as a copy.
    bool keepWhole( const QString &path, Entry &entry, bool mayLink )
    {
      const QString copy = folder + QStringLiteral( "/%1" ).arg( entry.index );
      const QByteArray source = QFile::encodeName( path );
      const QByteArray target = QFile::encodeName( copy );
      bool kept = mayLink && entry.kind != keptInPlace && ::link( source.constData(), target.constData() ) == 0;
      if ( !kept )
      {
        QString reason;
        if ( !SkrReplacingFile::copyFile( path, copy, false, &reason ) )
        {
          SkrDebug( reason );
          if ( errno == 0 )
            errno = EIO;
          return false;
        }
        kept = true;
        if ( entry.kind == keptInPlace )
        {
          // changed in place already: the copy gets the kept bytes back, and its length
          const int copyFd = keptOpen( target.constData(), O_WRONLY | O_CLOEXEC );
          bool ok = copyFd >= 0;
          std::vector<char> buffer;
          for ( const keptFileState::Range &range : qAsConst( entry.ranges ) )
          {
            buffer.resize( static_cast<size_t>( range.length ) );
            ok = ok && keptReadAllAt( fd, buffer.data(), range.length, range.journalOffset )
                 && keptWriteAllAt( copyFd, buffer.data(), range.length, range.fileOffset );
          }
          ok = ok && ::ftruncate( copyFd, entry.size ) == 0;
          if ( copyFd >= 0 )
            ::close( copyFd );
          if ( !ok )
          {
            ::unlink( target.constData() );
            return false;
          }
        }
        struct stat info;
        if ( ::stat( target.constData(), &info ) == 0 )
          keptBytes += info.st_size;
      }
      entry.kind = keptWhole;
      return recordFile( path, entry );
    }
};

namespace
{
  struct KeptRegistry
  {
    QMutex mutex;
    QList<std::shared_ptr<SkrCommitCopy::Journal>> active;
    //! Writers open per file (see noteWriter()).
    QHash<QString, int> writers;
  };

  KeptRegistry &keptRegistry()
  {
    // never destroyed: a handle of GDAL may go after the statics
    static KeptRegistry *sRegistry = new KeptRegistry;
    return *sRegistry;
  }

  std::atomic<int> keptSActive( 0 );

  //! The active journal that covers \a path; null when none.
  std::shared_ptr<SkrCommitCopy::Journal> keptJournalOf( const QString &path )
  {
    KeptRegistry &r = keptRegistry();
    QMutexLocker locker( &r.mutex );
    for ( const std::shared_ptr<SkrCommitCopy::Journal> &journal : qAsConst( r.active ) )
    {
      if ( journal->dataSet.covers( path, journal->folder ) )
        return journal;
    }
    return nullptr;
  }

  bool keptWriterOpen( const QString &path )
  {
    KeptRegistry &r = keptRegistry();
    QMutexLocker locker( &r.mutex );
    return r.writers.value( path ) > 0;
  }

  /**
   * Recovers the journal in \a folder for \a dataSet, unless its commit is under way
   * (\a busy set then). False with the problems in \a message. What the recovery had to leave
   * in place (the folder, or what in it the program cannot tell for its own) goes into \a left.
   */
  bool keptRecoverFolder( const QString &folder, const keptDataSet &dataSet, QString *message, QStringList &restored, QStringList &left, bool &busy, bool &packing )
  {
    auto refuse = [&]( const QString &reason )
    {
      if ( message )
        *message = reason;
      return false;
    };
    busy = false;
    QString reason;
    if ( !keptOwnFolder( folder, &reason ) )
    {
      if ( !reason.isEmpty() && message )
        *message = reason;
      return reason.isEmpty();
    }
    // whether the folder is one the program made for a journal (and nobody holds it)
    SkrOwnFolder own;
    if ( own.claim( folder, QLatin1String( KEPT_PURPOSE ) ) == SkrOwnFolder::InUse )
    {
      busy = true;
      return true;
    }
    const QString journalPath = folder + QLatin1Char( '/' ) + QLatin1String( KEPT_JOURNAL_NAME );
    const int fd = keptOpen( QFile::encodeName( journalPath ).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK );
    if ( fd < 0 )
    {
      // a folder without its journal: nothing to put back. The program's own (a commit that
      // stopped before it made its journal, or as its journal went) is removed; any other is
      // left as it is
      if ( errno == ENOENT )
      {
        if ( own.isHeld() )
          own.removeEntries( keptOwnEntry );
        return true;
      }
      return refuse( QObject::tr( "%1 is not a journal this program wrote for this user (%2): it is left alone" )
                     .arg( journalPath, errno == ELOOP ? QObject::tr( "it is a link" ) : keptSystemError( errno ) ) );
    }
    struct stat info;
    if ( ::fstat( fd, &info ) != 0 || !S_ISREG( info.st_mode ) || info.st_uid != ::geteuid() || ( info.st_mode & 022 ) || info.st_nlink != 1 )
    {
      ::close( fd );
      return refuse( QObject::tr( "%1 is not a journal this program wrote for this user (not a file of the user's own, or one others may write): it is left alone" )
                     .arg( journalPath ) );
    }
    if ( !SkrOwnFolder::lock( fd ) )
    {
      ::close( fd );
      busy = true;
      return true;
    }
    QString keyError;
    const QByteArray key = SkrUserKey::key( false, &keyError );
    QStringList problems;
    const keptRead read = keptReplay( fd, folder, key, dataSet, true, problems, restored, &packing );
    if ( problems.isEmpty() )
    {
      // a journal whose commit never began is known for the program's only by its folder
      QStringList stays;
      keptEndJournal( folder, own, read == keptRead::Signed, &stays );
      if ( read == keptRead::Signed )
        left << stays;
    }
    ::close( fd );
    if ( !problems.isEmpty() && message )
      *message = problems.join( QLatin1Char( '\n' ) );
    return problems.isEmpty();
  }
}

namespace
{
  //! What making a journal's folder came to.
  enum class keptMade
  {
    Made,
    //! A commit holds the folder, or its journal is still to be put back.
    Busy,
    //! Something stands under the name that is not the program's own.
    Foreign,
    //! The folder could not be made (errno).
    Failed,
  };

  /**
   * Makes the journal's folder \a folder, held by \a own. What the program left there
   * itself (a commit stopped before it made its journal, or as its journal went) is removed
   * first; a folder with a journal, or one a commit holds, is busy; anything else stays.
   */
  keptMade keptMakeFolder( const QString &folder, SkrOwnFolder &own, int &reason )
  {
    for ( int attempt = 0; attempt < 2; ++attempt )
    {
      if ( own.make( folder, QLatin1String( KEPT_PURPOSE ) ) )
        return keptMade::Made;
      reason = errno;
      if ( reason != EEXIST )
        return keptMade::Failed;
      SkrOwnFolder found;
      switch ( found.claim( folder, QLatin1String( KEPT_PURPOSE ) ) )
      {
        case SkrOwnFolder::InUse:
          return keptMade::Busy;
        case SkrOwnFolder::NotOwn:
          return keptMade::Foreign;
        case SkrOwnFolder::Own:
          break;
      }
      struct stat info;
      if ( ::lstat( QFile::encodeName( folder + QLatin1Char( '/' ) + QLatin1String( KEPT_JOURNAL_NAME ) ).constData(), &info ) == 0 )
        return keptMade::Busy;
      if ( !found.removeEntries( keptOwnEntry ) )
        return keptMade::Foreign;
    }
    return keptMade::Busy;
  }
}

// --- SkrCommitCopy ---------------------------------------------------------------------

SkrCommitCopy::SkrCommitCopy() = default;

SkrCommitCopy::~SkrCommitCopy()
{
  if ( mJournal )
  {
    QString error;
    if ( !restore( &error ) )
      SkrDebug( error );
  }
}

QString SkrCommitCopy::fallbackFolder( const QString &mainFile )
{
  const QByteArray key = QCryptographicHash::hash( keptNormalised( mainFile ).toUtf8(), QCryptographicHash::Sha1 ).toHex();
  return SkrApplication::skerrySettingsDirPath() + QStringLiteral( "kept/" ) + QString::fromLatin1( key );
}

bool SkrCommitCopy::begin( const QString &mainFile, const QStringList &files, QString *error )
{
  if ( mJournal )
    drop();
  auto journal = std::make_shared<Journal>();
  journal->dataSet.set( mainFile, files );

  auto fail = [&]( const QString &reason )
  {
    if ( error )
      *error = QObject::tr( "Could not keep a copy of what the changes to %1 write: %2" ).arg( mainFile, reason );
    return false;
  };

  // signed with the user's key, so that the next opening knows it for the program's own
  QString keyError;
  journal->key = SkrUserKey::key( true, &keyError );
  if ( journal->key.isEmpty() )
    return fail( keyError );
  journal->signer.reset( new SkrCommitCopyJournal::keptSigner( journal->key ) );

  // beside the file, or where the user may not add files there (or another folder stands
  // under the name), in the settings folder
  QString folder = keptBesideFolder( journal->dataSet.main );
  int reason = 0;
  keptMade made = keptMakeFolder( folder, journal->own, reason );
  QString blocked;
  if ( made == keptMade::Foreign || made == keptMade::Failed )
  {
    if ( made == keptMade::Foreign )
      blocked = folder;
    folder = fallbackFolder( journal->dataSet.main );
    QDir().mkpath( QFileInfo( folder ).absolutePath() );
    made = keptMakeFolder( folder, journal->own, reason );
  }
  switch ( made )
  {
    case keptMade::Made:
      break;
    case keptMade::Busy:
      return fail( QObject::tr( "another commit of the file is under way, or one that was interrupted is to be put back first (open the file anew): %1" ).arg( folder ) );
    case keptMade::Foreign:
      return fail( QObject::tr( "%1 is not a folder this program made for the journal of a commit: it is left as it is" )
                   .arg( blocked.isEmpty() ? folder : blocked + QStringLiteral( ", " ) + folder ) );
    case keptMade::Failed:
      return fail( keptSystemError( reason ) );
  }
  journal->folder = folder;
  const auto failIn = [&]( int why )
  {
    if ( journal->fd >= 0 )
      ::close( journal->fd );
    if ( journal->leftFd >= 0 )
      ::close( journal->leftFd );
    journal->own.remove();
    return fail( keptSystemError( why ) );
  };

  const QByteArray journalName = QFile::encodeName( folder + QLatin1Char( '/' ) + QLatin1String( KEPT_JOURNAL_NAME ) );
  journal->fd = keptOpen( journalName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600 );
  if ( journal->fd < 0 || !SkrOwnFolder::lock( journal->fd ) )
    return failIn( errno );
  const QByteArray leftName = QFile::encodeName( folder + QLatin1Char( '/' ) + QLatin1String( KEPT_LEFT_NAME ) );
  journal->leftFd = keptOpen( leftName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600 );
  if ( journal->leftFd < 0 )
    return failIn( errno );
  QByteArray header;
  header.append( KEPT_MAGIC, sizeof( KEPT_MAGIC ) - 1 );
  journal->chain = header;
  quint32 random[KEPT_NONCE_SIZE / 4];
  QRandomGenerator::system()->fillRange( random );
  journal->nonce = QByteArray( reinterpret_cast<const char *>( random ), KEPT_NONCE_SIZE );
  QByteArray names = journal->nonce;
  keptPut<quint32>( names, static_cast<quint32>( journal->dataSet.files.size() ) );
  for ( const QString &file : QStringList( journal->dataSet.main ) + journal->dataSet.files )
  {
    const QByteArray bytes = file.toUtf8();
    keptPut<quint32>( names, static_cast<quint32>( bytes.size() ) );
    names.append( bytes );
  }
  journal->journalEnd = 0;
  if ( !keptWriteAll( journal->fd, header.constData(), header.size() ) )
    return failIn( errno );
  journal->journalEnd = header.size();
  if ( !journal->append( keptHeaderRecord, names ) )
    return failIn( errno );

  mJournal = journal;
  KeptRegistry &r = keptRegistry();
  QMutexLocker locker( &r.mutex );
  r.active << journal;
  ++keptSActive;
  return true;
}

bool SkrCommitCopy::isActive() const
{
  return static_cast<bool>( mJournal );
}

QString SkrCommitCopy::folder() const
{
  return mJournal ? mJournal->folder : QString();
}

QStringList SkrCommitCopy::changedFiles() const
{
  if ( !mJournal )
    return QStringList();
  QMutexLocker locker( &mJournal->mutex );
  return mJournal->order;
}

qint64 SkrCommitCopy::keptBytes() const
{
  if ( !mJournal )
    return 0;
  QMutexLocker locker( &mJournal->mutex );
  return mJournal->keptBytes;
}

namespace
{
  QMutex keptSKeptMutex;
  SkrCommitCopy::Kept keptSLastKept;

  //! Notes what \a journal held as it ends.
  void keptNoteKept( const SkrCommitCopy::Journal &journal )
  {
    SkrCommitCopy::Kept kept;
    kept.bytes = journal.keptBytes;
    for ( const QString &path : journal.order )
    {
      const SkrCommitCopy::Journal::Entry &entry = journal.entries[path];
      if ( entry.kind == keptWhole )
        ++kept.wholeFiles;
      // its length now: as its last change left it, where that was noted and nothing is being written
      const bool noted = entry.left.what == keptLeftState::File && entry.left.size >= 0 && !entry.writing && entry.buffered.isEmpty();
      if ( entry.kind == keptInPlace && entry.ranges.isEmpty() && ( noted ? entry.left.size : QFileInfo( path ).size() ) == entry.size )
        continue; // written over with what it held
      kept.files << path;
    }
    QMutexLocker locker( &keptSKeptMutex );
    keptSLastKept = kept;
  }

  void keptUnregister( const std::shared_ptr<SkrCommitCopy::Journal> &journal )
  {
    KeptRegistry &r = keptRegistry();
    QMutexLocker locker( &r.mutex );
    if ( r.active.removeOne( journal ) )
      --keptSActive;
  }
}

bool SkrCommitCopy::restore( QString *error )
{
  if ( !mJournal )
    return true;
  std::shared_ptr<Journal> journal = mJournal;
  mJournal.reset();
  keptUnregister( journal );
  QMutexLocker locker( &journal->mutex );
  keptNoteKept( *journal );
  // from what reached the journal on disk, as an opening after an interruption would
  QStringList problems;
  QStringList restored;
  keptReplay( journal->fd, journal->folder, journal->key, journal->dataSet, false, problems, restored );
  if ( problems.isEmpty() )
    keptEndJournal( journal->folder, journal->own, true );
  // the lock goes last: the journal stays for the next opening when a file could not be put back
  ::close( journal->leftFd );
  journal->leftFd = -1;
  ::close( journal->fd );
  journal->fd = -1;
  if ( !problems.isEmpty() )
  {
    if ( error )
      *error = problems.join( QLatin1Char( '\n' ) );
    return false;
  }
  return true;
}

void SkrCommitCopy::drop()
{
  if ( !mJournal )
    return;
  std::shared_ptr<Journal> journal = mJournal;
  mJournal.reset();
  keptUnregister( journal );
  QMutexLocker locker( &journal->mutex );
  keptNoteKept( *journal );
  keptEndJournal( journal->folder, journal->own, true );
  ::close( journal->leftFd );
  journal->leftFd = -1;
  ::close( journal->fd );
  journal->fd = -1;
}

SkrCommitCopy::Kept SkrCommitCopy::lastKept()
{
  QMutexLocker locker( &keptSKeptMutex );
  return keptSLastKept;
}

bool SkrCommitCopy::recover( const QString &mainFile, QString *message )
{
  if ( message )
    message->clear();
  // mostly no commit was interrupted: the places of its journal are looked at first
  const QString main = keptNormalised( mainFile );
  QStringList folders;
  for ( const QString &folder : { keptBesideFolder( main ), fallbackFolder( main ) } )
  {
    struct stat info;
    if ( ::lstat( QFile::encodeName( folder ).constData(), &info ) == 0 )
      folders << folder;
  }
  if ( folders.isEmpty() )
    return true;
  keptDataSet dataSet;
  dataSet.set( mainFile, QStringList() );
  QStringList restored;
  QStringList problems;
  QStringList left;
  bool packing = false;
  for ( const QString &folder : qAsConst( folders ) )
  {
    QString problem;
    bool busy = false;
    if ( !keptRecoverFolder( folder, dataSet, &problem, restored, left, busy, packing ) || !problem.isEmpty() )
      problems << problem;
  }
  if ( !problems.isEmpty() )
  {
    if ( message )
      *message = QObject::tr( "The files of %1 were not all put back from the journal of an interrupted commit: %2" )
                 .arg( mainFile, problems.join( QLatin1Char( '\n' ) ) );
    return false;
  }
  // what was put back: a pack's files (the edits committed before it are all there), or a commit's
  if ( !restored.isEmpty() && message )
    *message = packing
               ? QObject::tr( "The packing of %1 (the removal of its records marked deleted) was interrupted before it ended: its files were put back as they were "
                              "before the packing (%2). The changes committed before it are all there; the records it was to remove stay marked deleted." )
               .arg( mainFile, restored.join( QStringLiteral( ", " ) ) )
               : QObject::tr( "A commit of %1 was interrupted before it landed: its files were put back as they were before it (%2)." )
               .arg( mainFile, restored.join( QStringLiteral( ", " ) ) );
  if ( message && !left.isEmpty() )
    *message += ( message->isEmpty() ? QString() : QStringLiteral( " " ) )
                + QObject::tr( "Its journal went; left as they are, not being what the program made for it: %1." ).arg( left.join( QStringLiteral( ", " ) ) );
  return true;
}

// --- the hooks of the file system layer ------------------------------------------------------

QString SkrCommitCopy::pathKey( const QString &path )
{
  return keptNormalised( path );
}

QStringList SkrCommitCopy::pathKeys( const QStringList &paths )
{
  const SkrResolvedPlaces::Scope resolvedOnce;
  QStringList keys;
  keys.reserve( paths.size() );
  for ( const QString &path : paths )
    keys << keptNormalised( path );
  return keys;
}

bool SkrCommitCopy::anyActive()
{
  return keptSActive.load( std::memory_order_relaxed ) > 0;
}

bool SkrCommitCopy::covers( const QString &path )
{
  return anyActive() && keptJournalOf( path ) != nullptr;
}

namespace
{
bool keptKeepBeforeTruncate( const QString &path, qint64 newSize, const SkrCommitCopy::Reader &read, const SkrCommitCopy::Length &size )
{
  if ( !SkrCommitCopy::anyActive() )
    return true;
  const std::shared_ptr<SkrCommitCopy::Journal> journal = keptJournalOf( path );
  if ( !journal )
    return true;
  QMutexLocker locker( &journal->mutex );
  SkrCommitCopy::Journal::Entry *entry = journal->inPlaceEntry( path, size );
  if ( !entry )
    return false;
  if ( entry->kind != keptInPlace || newSize >= entry->size )
    return true;
  return journal->keepChanged( *entry, newSize, entry->size, nullptr, newSize, read );
}

bool keptKeepBeforeReplace( const QString &path, bool contentChanges )
{
  if ( !SkrCommitCopy::anyActive() )
    return true;
  const std::shared_ptr<SkrCommitCopy::Journal> journal = keptJournalOf( path );
  if ( !journal )
    return true;
  const bool linkable = !contentChanges && !keptWriterOpen( path );
  QMutexLocker locker( &journal->mutex );
  SkrCommitCopy::Journal::Entry *entry = journal->entryFor( path );
  if ( entry && entry->kind != keptInPlace )
    return true;
  struct stat info;
  if ( ::lstat( QFile::encodeName( path ).constData(), &info ) != 0 )
  {
    if ( entry )
      return true;
    // nothing there: whatever comes goes again
    SkrCommitCopy::Journal::Entry &created = journal->newEntry( path );
    created.kind = keptAbsent;
    return journal->recordFile( path, created );
  }
  if ( !S_ISREG( info.st_mode ) )
    return true; // a folder of a data set is left to its files
  const bool fresh = !entry;
  if ( fresh )
  {
    // not kept in place: keepWhole() keeps it whole
    entry = &journal->newEntry( path );
    entry->size = info.st_size;
    entry->device = static_cast<quint64>( info.st_dev );
    entry->inode = static_cast<quint64>( info.st_ino );
    entry->diskSize = info.st_size;
    entry->mtime = keptNanoseconds( info.st_mtim );
    entry->left = keptLeftState::of( path );
  }
  if ( journal->keepWhole( path, *entry, linkable ) )
    return true;
  if ( fresh )
  {
    // nothing of it was kept: the next change tries again
    journal->entries.remove( path );
    journal->order.removeLast();
  }
  return false;
}

bool keptKeepBeforeCreate( const QString &path )
{
  if ( !SkrCommitCopy::anyActive() )
    return true;
  if ( QFileInfo::exists( path ) )
    return keptKeepBeforeReplace( path, true );
  const std::shared_ptr<SkrCommitCopy::Journal> journal = keptJournalOf( path );
  if ( !journal )
    return true;
  QMutexLocker locker( &journal->mutex );
  if ( journal->entryFor( path ) )
    return true;
  SkrCommitCopy::Journal::Entry &created = journal->newEntry( path );
  created.kind = keptAbsent;
  return journal->recordFile( path, created );
}

}

bool SkrCommitCopy::beforeWrite( const QString &path, qint64 offset, const char *data, qint64 length, const Reader &read, const Length &size,
                                 const void *bufferedBy )
{
  if ( !anyActive() || length <= 0 )
    return true;
  const std::shared_ptr<Journal> journal = keptJournalOf( path );
  if ( !journal )
    return true;
  QMutexLocker locker( &journal->mutex );
  Journal::Entry *entry = journal->inPlaceEntry( path, size );
  if ( !entry )
    return false;
  if ( entry->kind == keptInPlace )
  {
    // what lies past the file's first length is cut off as it is put back
    const qint64 end = std::min( offset + length, entry->size );
    if ( offset < end && !journal->keepChanged( *entry, offset, end, data, offset, read ) )
      return false;
  }
  // the same file, as long as the write makes it, with the bytes written: the write may be
  // cut short (the process stopped in it, a file size limit), or reach the file piece by piece
  // as its writer flushes, so the file may be anything from its length now to the length the
  // writes make
  const qint64 before = Journal::leftSize( *entry );
  journal->noteWriting( *entry, before, before < 0 ? -1 : std::max( before, offset + length ) );
  if ( bufferedBy )
  {
    entry->buffered.insert( bufferedBy );
    const qint64 skipped = std::max<qint64>( 0, length - KEPT_REGION_MOST );
    entry->tailOffset = offset + skipped;
    entry->tail.resize( static_cast<int>( length - skipped ) );
    std::memcpy( entry->tail.data(), data + skipped, static_cast<size_t>( length - skipped ) );
  }
  return true;
}

bool SkrCommitCopy::beforeTruncate( const QString &path, qint64 newSize, const Reader &read, const Length &size )
{
  if ( !keptKeepBeforeTruncate( path, newSize, read, size ) )
    return false;
  if ( !anyActive() )
    return true;
  if ( const std::shared_ptr<Journal> journal = keptJournalOf( path ) )
  {
    QMutexLocker locker( &journal->mutex );
    if ( Journal::Entry *entry = journal->entryFor( path ) )
    {
      // writes under way (held by a writer) may still reach it, before or after the cut
      if ( entry->writing )
        journal->noteWriting( *entry, newSize, newSize );
      else
        journal->noteComing( path, Journal::sameFile( *entry, newSize ) );
    }
  }
  return true;
}

bool SkrCommitCopy::beforeReplace( const QString &path, bool contentChanges )
{
  if ( !keptKeepBeforeReplace( path, contentChanges ) )
    return false;
  if ( !anyActive() )
    return true;
  if ( const std::shared_ptr<Journal> journal = keptJournalOf( path ) )
  {
    // emptied (the same file), or gone
    QMutexLocker locker( &journal->mutex );
    if ( Journal::Entry *entry = journal->entryFor( path ) )
      journal->noteComing( path, contentChanges ? Journal::sameFile( *entry, 0 ) : keptLeftState() );
  }
  return true;
}

bool SkrCommitCopy::beforeCreate( const QString &path )
{
  if ( !keptKeepBeforeCreate( path ) )
    return false;
  if ( !anyActive() )
    return true;
  if ( const std::shared_ptr<Journal> journal = keptJournalOf( path ) )
  {
    // something new, of which nothing is known before it is there
    QMutexLocker locker( &journal->mutex );
    keptLeftState after;
    after.what = keptLeftState::Anything;
    journal->noteComing( path, after );
  }
  return true;
}

void SkrCommitCopy::beforeRename( const QString &from, const QString &to )
{
  if ( !anyActive() )
    return;
  // the name that comes is to be the file renamed, as it is now (all of its bytes); the name that goes, nothing
  if ( const std::shared_ptr<Journal> journal = keptJournalOf( to ) )
  {
    const keptLeftState moved = keptLeftState::of( from, true );
    QMutexLocker locker( &journal->mutex );
    journal->noteComing( to, moved );
  }
  if ( const std::shared_ptr<Journal> journal = keptJournalOf( from ) )
  {
    QMutexLocker locker( &journal->mutex );
    journal->noteComing( from, keptLeftState() );
  }
}

void SkrCommitCopy::afterWrite( const QString &path, qint64 offset, const char *data, qint64 length, int fd )
{
  if ( !anyActive() || length <= 0 )
    return;
  if ( const std::shared_ptr<Journal> journal = keptJournalOf( path ) )
  {
    const keptLeftState region = Journal::regionOf( offset, data, length );
    QMutexLocker locker( &journal->mutex );
    journal->noteDone( path, &region, fd );
  }
}

void SkrCommitCopy::afterFlush( const QString &path, const void *writer, int fd, bool complete )
{
  if ( !anyActive() )
    return;
  if ( const std::shared_ptr<Journal> journal = keptJournalOf( path ) )
  {
    QMutexLocker locker( &journal->mutex );
    Journal::Entry *entry = journal->entryFor( path );
    if ( !entry )
      return;
    entry->buffered.remove( writer );
    if ( !complete )
      entry->tailOffset = -1; // its last bytes may not be there
    if ( !entry->buffered.isEmpty() )
      return; // another writer still holds some: the file is being written
    if ( entry->tailOffset < 0 )
    {
      journal->noteDone( path, nullptr, fd );
      return;
    }
    const keptLeftState region = Journal::regionOf( entry->tailOffset, entry->tail.constData(), entry->tail.size() );
    journal->noteDone( path, &region, fd );
  }
}

void SkrCommitCopy::afterChange( const QString &path )
{
  if ( !anyActive() )
    return;
  if ( const std::shared_ptr<Journal> journal = keptJournalOf( path ) )
  {
    QMutexLocker locker( &journal->mutex );
    journal->noteDone( path );
  }
}

QString SkrCommitCopy::keyFile()
{
  return SkrUserKey::file();
}

void SkrCommitCopy::noteWriter( const QString &path, bool opened )
{
  KeptRegistry &r = keptRegistry();
  QMutexLocker locker( &r.mutex );
  int &count = r.writers[path];
  count += opened ? 1 : -1;
  if ( count <= 0 )
    r.writers.remove( path );
}
