#include "skrcommitcopy.h"

#include "skrapplication.h"
#include "skrlogger.h"
#include "skrreplacingfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  const char *const KEPT_KEPT_PREFIX = ".skerry-kept-";
  const char *const KEPT_JOURNAL_NAME = "journal";
  //! The first bytes of a journal.
  const char KEPT_MAGIC[] = "SKRKEPT2";
  //! Bytes of a file read at a time to compare them with what is written.
  constexpr qint64 KEPT_PIECE = 1 << 20;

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

  quint64 keptChecksum( const char *data, qint64 length, quint64 hash = 1469598103934665603ULL )
  {
    for ( qint64 i = 0; i < length; ++i )
    {
      hash ^= static_cast<unsigned char>( data[i] );
      hash *= 1099511628211ULL;
    }
    return hash;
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

  //! \a path with its folder's symbolic links resolved (the file itself may not exist).
  QString keptNormalised( const QString &path )
  {
    const QFileInfo info( path );
    const QString folder = QFileInfo( info.absolutePath() ).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char( '/' ) + info.fileName();
  }

  //! Takes the journal's lock (a lock of the open file description, so that another journal of this process is told too).
  bool keptLockJournal( int fd )
  {
    struct flock lock;
    std::memset( &lock, 0, sizeof( lock ) );
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl( fd, F_OFD_SETLK, &lock ) == 0;
  }

}

// the journal's own types: named, as the journal's class (which the header names) holds them
namespace SkrCommitCopyJournal
{
  /**
   * The data set a journal belongs to, and which files are its own: the files named, the
   * files beside the main file named after it, and for a folder, the files in it.
   */
  struct keptDataSet
  {
    QString main;
    QString folder;
    QString prefix; // base name and dot
    bool isFolder = false;
    QStringList files;

    void set( const QString &mainFile, const QStringList &named )
    {
      main = keptNormalised( mainFile );
      const QFileInfo info( main );
      isFolder = info.isDir();
      folder = info.absolutePath();
      prefix = info.completeBaseName() + QLatin1Char( '.' );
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
      return slash >= 0 && path.leftRef( slash ) == folder && path.midRef( slash + 1 ).startsWith( prefix );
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
  /**
   * Reads the journal \a fd: its data set (\a dataSet) and what it kept of each file. What
   * follows a record cut short or damaged never reached the files (a record reaches the disk
   * before its change): reading stops there. False when it is no journal.
   */
  bool keptReadJournal( int fd, keptDataSet &dataSet, QMap<quint32, keptFileState> &states )
  {
    struct stat info;
    if ( ::fstat( fd, &info ) != 0 )
      return false;
    const qint64 end = info.st_size;
    char magic[sizeof( KEPT_MAGIC ) - 1];
    if ( end < static_cast<qint64>( sizeof( magic ) ) || !keptReadAllAt( fd, magic, sizeof( magic ), 0 ) || std::memcmp( magic, KEPT_MAGIC, sizeof( magic ) ) != 0 )
      return false;
    qint64 pos = sizeof( magic );
    bool header = false;
    while ( pos + 16 <= end )
    {
      quint32 type = 0;
      quint32 length = 0;
      char head[8];
      if ( !keptReadAllAt( fd, head, 8, pos ) )
        break;
      std::memcpy( &type, head, 4 );
      std::memcpy( &length, head + 4, 4 );
      if ( pos + 16 + static_cast<qint64>( length ) > end )
        break;
      // ranges are read back when they are written into the file: only their first bytes here
      const qint64 readLength = type == keptRangeRecord ? std::min<qint64>( length, 12 ) : length;
      QByteArray payload( static_cast<int>( readLength ), Qt::Uninitialized );
      if ( !keptReadAllAt( fd, payload.data(), readLength, pos + 8 ) )
        break;
      quint64 stored = 0;
      if ( !keptReadAllAt( fd, reinterpret_cast<char *>( &stored ), 8, pos + 8 + length ) )
        break;
      quint64 sum = keptChecksum( head, 8 );
      if ( type == keptRangeRecord )
      {
        std::vector<char> buffer( static_cast<size_t>( std::min<qint64>( length, KEPT_PIECE ) ) );
        for ( qint64 done = 0; done < length; )
        {
          const qint64 piece = std::min<qint64>( length - done, KEPT_PIECE );
          if ( !keptReadAllAt( fd, buffer.data(), piece, pos + 8 + done ) )
            return header;
          sum = keptChecksum( buffer.data(), piece, sum );
          done += piece;
        }
      }
      else
      {
        sum = keptChecksum( payload.constData(), payload.size(), sum );
      }
      if ( sum != stored )
        break;

      int at = 0;
      if ( type == keptHeaderRecord )
      {
        quint32 count = 0;
        if ( !keptTake( payload, at, count ) )
          break;
        QStringList names;
        for ( quint32 i = 0; i <= count; ++i )
        {
          quint32 size = 0;
          if ( !keptTake( payload, at, size ) || at + static_cast<int>( size ) > payload.size() )
            return false;
          names << QString::fromUtf8( payload.constData() + at, static_cast<int>( size ) );
          at += static_cast<int>( size );
        }
        const QString main = names.takeFirst();
        dataSet.main = main;
        const QFileInfo mainInfo( main );
        dataSet.folder = mainInfo.absolutePath();
        dataSet.prefix = mainInfo.completeBaseName() + QLatin1Char( '.' );
        dataSet.isFolder = mainInfo.isDir();
        dataSet.files = names;
        header = true;
      }
      else if ( type == keptFileRecord && header )
      {
        quint32 index = 0;
        keptFileState state;
        if ( !keptTake( payload, at, index ) || !keptTake( payload, at, state.kind ) || !keptTake( payload, at, state.size )
             || !keptTake( payload, at, state.device ) || !keptTake( payload, at, state.inode ) )
          break;
        state.path = QString::fromUtf8( payload.constData() + at, payload.size() - at );
        // a later record of a file (kept whole once it was to be replaced) stands for it
        states[index] = state;
      }
      else if ( type == keptRangeRecord && header )
      {
        quint32 index = 0;
        qint64 offset = 0;
        if ( !keptTake( payload, at, index ) || !keptTake( payload, at, offset ) || !states.contains( index ) )
          break;
        states[index].ranges << keptFileState::Range{ pos + 8 + 12, offset, static_cast<qint64>( length ) - 12 };
      }
      pos += 16 + length;
    }
    return header;
  }

  //! Removes the journal's folder \a folder and what it holds.
  void keptRemoveJournalFolder( const QString &folder )
  {
    // the journal first: without it, what is left is no journal
    ::unlink( QFile::encodeName( folder + QLatin1Char( '/' ) + QLatin1String( KEPT_JOURNAL_NAME ) ).constData() );
    if ( !QDir( folder ).removeRecursively() )
      SkrDebug( QStringLiteral( "Could not remove %1" ).arg( folder ) );
  }

  /**
   * Puts the files of the journal \a fd (in \a folder) back as they were. With \a trusted
   * clear, only files of the data set \a expected are written, and files kept in place only
   * while they are still the same files. Problems go into \a problems; \a restored names the
   * files put back.
   */
  void keptReplay( int fd, const QString &folder, const keptDataSet &dataSet, QStringList &problems, QStringList &restored )
  {
    QMap<quint32, keptFileState> states;
    keptDataSet journalSet;
    if ( !keptReadJournal( fd, journalSet, states ) )
    {
      problems << QObject::tr( "%1 is not a journal of the program" ).arg( folder );
      return;
    }
    if ( journalSet.main != dataSet.main )
    {
      problems << QObject::tr( "the journal %1 belongs to %2" ).arg( folder, journalSet.main );
      return;
    }
    for ( auto it = states.constBegin(); it != states.constEnd(); ++it )
    {
      const keptFileState &state = it.value();
      if ( !journalSet.covers( state.path, folder ) )
      {
        problems << QObject::tr( "the journal %1 names %2, which is no file of %3" ).arg( folder, state.path, dataSet.main );
        continue;
      }
      const QByteArray path = QFile::encodeName( state.path );
      struct stat info;
      const bool exists = ::lstat( path.constData(), &info ) == 0;
      if ( state.kind == keptAbsent )
      {
        if ( !exists )
          continue;
        bool gone = false;
        if ( S_ISDIR( info.st_mode ) )
          gone = QDir( state.path ).removeRecursively();
        else
          gone = ::unlink( path.constData() ) == 0;
        if ( !gone )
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
        problems << QObject::tr( "%1 is no longer the file the journal %2 kept bytes of" ).arg( state.path, folder );
        continue;
      }
      const int target = ::open( path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW );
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
    int fd = -1;
    QMutex mutex;
    struct Entry
    {
      quint32 index = 0;
      quint32 kind = keptAbsent;
      qint64 size = 0;
      quint64 device = 0;
      quint64 inode = 0;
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
      record.reserve( 16 + payload.size() );
      keptPut<quint32>( record, type );
      keptPut<quint32>( record, static_cast<quint32>( payload.size() + extraLength ) );
      record.append( payload );
      quint64 sum = keptChecksum( record.constData(), 8 );
      sum = keptChecksum( payload.constData(), payload.size(), sum );
      if ( extra )
        sum = keptChecksum( extra, extraLength, sum );
      // one write where it is small, so that it reaches the file whole or not at all
      if ( extra && extraLength <= KEPT_PIECE )
      {
        record.append( extra, static_cast<int>( extraLength ) );
        keptPut<quint64>( record, sum );
        if ( !keptWriteAll( fd, record.constData(), record.size() ) )
          return false;
      }
      else
      {
        QByteArray tail;
        keptPut<quint64>( tail, sum );
        if ( !keptWriteAll( fd, record.constData(), record.size() ) || ( extra && !keptWriteAll( fd, extra, extraLength ) ) || !keptWriteAll( fd, tail.constData(), tail.size() ) )
          return false;
      }
      journalEnd += 16 + payload.size() + extraLength;
      return true;
    }

    bool recordFile( const QString &path, Entry &entry )
    {
      QByteArray payload;
      keptPut<quint32>( payload, entry.index );
      keptPut<quint32>( payload, entry.kind );
      keptPut<qint64>( payload, entry.size );
      keptPut<quint64>( payload, entry.device );
      keptPut<quint64>( payload, entry.inode );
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
      struct stat info;
      if ( ::stat( QFile::encodeName( path ).constData(), &info ) != 0 )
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
      std::vector<char> buffer;
      for ( const auto &gap : gaps( entry, from, to ) )
      {
        for ( qint64 start = gap.first; start < gap.second; )
        {
          const qint64 piece = std::min<qint64>( gap.second - start, KEPT_PIECE );
          buffer.resize( static_cast<size_t>( piece ) );
          if ( read( start, buffer.data(), piece ) != piece )
          {
            errno = EIO;
            return false;
          }
          // only what differs: a record written back as it was needs nothing
          qint64 first = 0;
          qint64 last = piece;
          if ( data && std::memcmp( buffer.data(), data + ( start - dataStart ), static_cast<size_t>( piece ) ) == 0 )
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
          if ( last > first && !keepRange( entry, start + first, buffer.data() + first, last - first ) )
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
          const int copyFd = ::open( target.constData(), O_WRONLY | O_CLOEXEC );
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
   * (\a busy set then). False with the problems in \a message.
   */
  bool keptRecoverFolder( const QString &folder, const keptDataSet &dataSet, QString *message, QStringList &restored, bool &busy )
  {
    busy = false;
    QString reason;
    if ( !keptOwnFolder( folder, &reason ) )
    {
      if ( !reason.isEmpty() && message )
        *message = reason;
      return reason.isEmpty();
    }
    const QString journalPath = folder + QLatin1Char( '/' ) + QLatin1String( KEPT_JOURNAL_NAME );
    const int fd = ::open( QFile::encodeName( journalPath ).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW );
    if ( fd < 0 )
    {
      // a folder without its journal yet (a commit starting), or left empty
      if ( errno == ENOENT )
        ::rmdir( QFile::encodeName( folder ).constData() );
      return true;
    }
    if ( !keptLockJournal( fd ) )
    {
      ::close( fd );
      busy = true;
      return true;
    }
    QStringList problems;
    keptReplay( fd, folder, dataSet, problems, restored );
    if ( problems.isEmpty() )
      keptRemoveJournalFolder( folder );
    ::close( fd );
    if ( !problems.isEmpty() && message )
      *message = problems.join( QLatin1Char( '\n' ) );
    return problems.isEmpty();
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

  // beside the file, or where the user may not add files there, in the settings folder
  QString folder = keptBesideFolder( journal->dataSet.main );
  QByteArray name = QFile::encodeName( folder );
  bool made = ::mkdir( name.constData(), 0700 ) == 0;
  int reason = errno;
  if ( !made && reason == EEXIST && ::rmdir( name.constData() ) == 0 )
  {
    // an empty folder left behind
    made = ::mkdir( name.constData(), 0700 ) == 0;
    reason = errno;
  }
  if ( !made && reason != EEXIST )
  {
    folder = fallbackFolder( journal->dataSet.main );
    QDir().mkpath( QFileInfo( folder ).absolutePath() );
    name = QFile::encodeName( folder );
    made = ::mkdir( name.constData(), 0700 ) == 0;
    reason = errno;
    if ( !made && reason == EEXIST && ::rmdir( name.constData() ) == 0 )
    {
      made = ::mkdir( name.constData(), 0700 ) == 0;
      reason = errno;
    }
  }
  if ( !made )
  {
    if ( reason == EEXIST )
      return fail( QObject::tr( "another commit of the file is under way, or one that was interrupted is to be put back first (open the file anew): %1" ).arg( folder ) );
    return fail( keptSystemError( reason ) );
  }
  journal->folder = folder;

  const QByteArray journalName = QFile::encodeName( folder + QLatin1Char( '/' ) + QLatin1String( KEPT_JOURNAL_NAME ) );
  journal->fd = ::open( journalName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600 );
  if ( journal->fd < 0 || !keptLockJournal( journal->fd ) )
  {
    const int why = errno;
    if ( journal->fd >= 0 )
      ::close( journal->fd );
    QDir( folder ).removeRecursively();
    return fail( keptSystemError( why ) );
  }
  QByteArray header;
  header.append( KEPT_MAGIC, sizeof( KEPT_MAGIC ) - 1 );
  QByteArray names;
  keptPut<quint32>( names, static_cast<quint32>( journal->dataSet.files.size() ) );
  for ( const QString &file : QStringList( journal->dataSet.main ) + journal->dataSet.files )
  {
    const QByteArray bytes = file.toUtf8();
    keptPut<quint32>( names, static_cast<quint32>( bytes.size() ) );
    names.append( bytes );
  }
  journal->journalEnd = 0;
  if ( !keptWriteAll( journal->fd, header.constData(), header.size() ) )
  {
    const int why = errno;
    ::close( journal->fd );
    QDir( folder ).removeRecursively();
    return fail( keptSystemError( why ) );
  }
  journal->journalEnd = header.size();
  if ( !journal->append( keptHeaderRecord, names ) )
  {
    const int why = errno;
    ::close( journal->fd );
    QDir( folder ).removeRecursively();
    return fail( keptSystemError( why ) );
  }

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
      if ( entry.kind == keptInPlace && entry.ranges.isEmpty() && QFileInfo( path ).size() == entry.size )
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
  keptReplay( journal->fd, journal->folder, journal->dataSet, problems, restored );
  if ( problems.isEmpty() )
    keptRemoveJournalFolder( journal->folder );
  // the lock goes last: the journal stays for the next opening when a file could not be put back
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
  keptRemoveJournalFolder( journal->folder );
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
  keptDataSet dataSet;
  dataSet.set( mainFile, QStringList() );
  QStringList restored;
  QStringList problems;
  for ( const QString &folder : { keptBesideFolder( dataSet.main ), fallbackFolder( dataSet.main ) } )
  {
    struct stat info;
    if ( ::lstat( QFile::encodeName( folder ).constData(), &info ) != 0 )
      continue;
    QString problem;
    bool busy = false;
    if ( !keptRecoverFolder( folder, dataSet, &problem, restored, busy ) || !problem.isEmpty() )
      problems << problem;
  }
  if ( !problems.isEmpty() )
  {
    if ( message )
      *message = QObject::tr( "A commit of %1 was interrupted, and its files could not all be put back as they were before it: %2" )
                 .arg( mainFile, problems.join( QLatin1Char( '\n' ) ) );
    return false;
  }
  if ( !restored.isEmpty() && message )
    *message = QObject::tr( "A commit of %1 was interrupted before it landed: its files were put back as they were before it (%2)." )
               .arg( mainFile, restored.join( QStringLiteral( ", " ) ) );
  return true;
}

// --- the hooks of the file system layer ------------------------------------------------------

QString SkrCommitCopy::pathKey( const QString &path )
{
  return keptNormalised( path );
}

bool SkrCommitCopy::anyActive()
{
  return keptSActive.load( std::memory_order_relaxed ) > 0;
}

bool SkrCommitCopy::covers( const QString &path )
{
  return anyActive() && keptJournalOf( path ) != nullptr;
}

bool SkrCommitCopy::beforeWrite( const QString &path, qint64 offset, const char *data, qint64 length, const Reader &read, const Length &size )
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
  if ( entry->kind != keptInPlace )
    return true;
  // what lies past the file's first length is cut off as it is put back
  const qint64 end = std::min( offset + length, entry->size );
  if ( offset >= end )
    return true;
  return journal->keepChanged( *entry, offset, end, data, offset, read );
}

bool SkrCommitCopy::beforeTruncate( const QString &path, qint64 newSize, const Reader &read, const Length &size )
{
  if ( !anyActive() )
    return true;
  const std::shared_ptr<Journal> journal = keptJournalOf( path );
  if ( !journal )
    return true;
  QMutexLocker locker( &journal->mutex );
  Journal::Entry *entry = journal->inPlaceEntry( path, size );
  if ( !entry )
    return false;
  if ( entry->kind != keptInPlace || newSize >= entry->size )
    return true;
  return journal->keepChanged( *entry, newSize, entry->size, nullptr, newSize, read );
}

bool SkrCommitCopy::beforeReplace( const QString &path, bool contentChanges )
{
  if ( !anyActive() )
    return true;
  const std::shared_ptr<Journal> journal = keptJournalOf( path );
  if ( !journal )
    return true;
  const bool linkable = !contentChanges && !keptWriterOpen( path );
  QMutexLocker locker( &journal->mutex );
  Journal::Entry *entry = journal->entryFor( path );
  if ( entry && entry->kind != keptInPlace )
    return true;
  struct stat info;
  if ( ::lstat( QFile::encodeName( path ).constData(), &info ) != 0 )
  {
    if ( entry )
      return true;
    // nothing there: whatever comes goes again
    Journal::Entry &created = journal->newEntry( path );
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

bool SkrCommitCopy::beforeCreate( const QString &path )
{
  if ( !anyActive() )
    return true;
  if ( QFileInfo::exists( path ) )
    return beforeReplace( path, true );
  const std::shared_ptr<Journal> journal = keptJournalOf( path );
  if ( !journal )
    return true;
  QMutexLocker locker( &journal->mutex );
  if ( journal->entryFor( path ) )
    return true;
  Journal::Entry &created = journal->newEntry( path );
  created.kind = keptAbsent;
  return journal->recordFile( path, created );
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
