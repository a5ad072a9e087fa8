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
  const char *const KEPT_PREFIX = ".skerry-kept-";
  const char *const JOURNAL_NAME = "journal";
  //! The first bytes of a journal.
  const char MAGIC[] = "SKRKEPT2";
  //! Bytes of a file read at a time to compare them with what is written.
  constexpr qint64 PIECE = 1 << 20;

  enum RecordType : quint32
  {
    HeaderRecord = 0x48, // 'H': the main file and the data set's files
    FileRecord = 0x50,   // 'P': how a file was before its first change
    RangeRecord = 0x52,  // 'R': bytes of a file before they were written over
  };

  enum Kind : quint32
  {
    //! The file did not exist: it goes.
    Absent = 0,
    //! The file stays the same file: its kept ranges are written back, and it is cut to its length.
    InPlace = 1,
    //! The file was kept whole in the journal's folder (under its index): it takes its name again.
    Whole = 2,
  };

  QString systemError( int number )
  {
    return QString::fromLocal8Bit( std::strerror( number ) );
  }

  quint64 checksum( const char *data, qint64 length, quint64 hash = 1469598103934665603ULL )
  {
    for ( qint64 i = 0; i < length; ++i )
    {
      hash ^= static_cast<unsigned char>( data[i] );
      hash *= 1099511628211ULL;
    }
    return hash;
  }

  template <typename T> void put( QByteArray &bytes, T value )
  {
    bytes.append( reinterpret_cast<const char *>( &value ), sizeof( T ) );
  }

  template <typename T> bool take( const QByteArray &bytes, int &pos, T &value )
  {
    if ( pos + static_cast<int>( sizeof( T ) ) > bytes.size() )
      return false;
    std::memcpy( &value, bytes.constData() + pos, sizeof( T ) );
    pos += sizeof( T );
    return true;
  }

  //! Writes all of \a data to \a fd; false with errno set.
  bool writeAll( int fd, const char *data, qint64 length )
  {
    while ( length > 0 )
    {
      const ssize_t n = ::write( fd, data, static_cast<size_t>( length ) );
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
    }
    return true;
  }

  //! Reads all of \a length bytes at \a offset of \a fd; false with errno set.
  bool readAllAt( int fd, char *data, qint64 length, qint64 offset )
  {
    while ( length > 0 )
    {
      const ssize_t n = ::pread( fd, data, static_cast<size_t>( length ), offset );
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

  bool writeAllAt( int fd, const char *data, qint64 length, qint64 offset )
  {
    while ( length > 0 )
    {
      const ssize_t n = ::pwrite( fd, data, static_cast<size_t>( length ), offset );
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

  //! \a path with its folder's symbolic links resolved (the file itself may not exist).
  QString normalised( const QString &path )
  {
    const QFileInfo info( path );
    const QString folder = QFileInfo( info.absolutePath() ).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char( '/' ) + info.fileName();
  }

  //! Takes the journal's lock (a lock of the open file description, so that another journal of this process is told too).
  bool lockJournal( int fd )
  {
    struct flock lock;
    std::memset( &lock, 0, sizeof( lock ) );
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl( fd, F_OFD_SETLK, &lock ) == 0;
  }

  /**
   * The data set a journal belongs to, and which files are its own: the files named, the
   * files beside the main file named after it, and for a folder, the files in it.
   */
  struct DataSet
  {
    QString main;
    QString folder;
    QString prefix; // base name and dot
    bool isFolder = false;
    QStringList files;

    void set( const QString &mainFile, const QStringList &named )
    {
      main = normalised( mainFile );
      const QFileInfo info( main );
      isFolder = info.isDir();
      folder = info.absolutePath();
      prefix = info.completeBaseName() + QLatin1Char( '.' );
      files.clear();
      for ( const QString &file : named )
        files << normalised( file );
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
  struct FileState
  {
    quint32 kind = Absent;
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

  /**
   * Reads the journal \a fd: its data set (\a dataSet) and what it kept of each file. What
   * follows a record cut short or damaged never reached the files (a record reaches the disk
   * before its change): reading stops there. False when it is no journal.
   */
  bool readJournal( int fd, DataSet &dataSet, QMap<quint32, FileState> &states )
  {
    struct stat info;
    if ( ::fstat( fd, &info ) != 0 )
      return false;
    const qint64 end = info.st_size;
    char magic[sizeof( MAGIC ) - 1];
    if ( end < static_cast<qint64>( sizeof( magic ) ) || !readAllAt( fd, magic, sizeof( magic ), 0 ) || std::memcmp( magic, MAGIC, sizeof( magic ) ) != 0 )
      return false;
    qint64 pos = sizeof( magic );
    bool header = false;
    while ( pos + 16 <= end )
    {
      quint32 type = 0;
      quint32 length = 0;
      char head[8];
      if ( !readAllAt( fd, head, 8, pos ) )
        break;
      std::memcpy( &type, head, 4 );
      std::memcpy( &length, head + 4, 4 );
      if ( pos + 16 + static_cast<qint64>( length ) > end )
        break;
      // ranges are read back when they are written into the file: only their first bytes here
      const qint64 readLength = type == RangeRecord ? std::min<qint64>( length, 12 ) : length;
      QByteArray payload( static_cast<int>( readLength ), Qt::Uninitialized );
      if ( !readAllAt( fd, payload.data(), readLength, pos + 8 ) )
        break;
      quint64 stored = 0;
      if ( !readAllAt( fd, reinterpret_cast<char *>( &stored ), 8, pos + 8 + length ) )
        break;
      quint64 sum = checksum( head, 8 );
      if ( type == RangeRecord )
      {
        std::vector<char> buffer( static_cast<size_t>( std::min<qint64>( length, PIECE ) ) );
        for ( qint64 done = 0; done < length; )
        {
          const qint64 piece = std::min<qint64>( length - done, PIECE );
          if ( !readAllAt( fd, buffer.data(), piece, pos + 8 + done ) )
            return header;
          sum = checksum( buffer.data(), piece, sum );
          done += piece;
        }
      }
      else
      {
        sum = checksum( payload.constData(), payload.size(), sum );
      }
      if ( sum != stored )
        break;

      int at = 0;
      if ( type == HeaderRecord )
      {
        quint32 count = 0;
        if ( !take( payload, at, count ) )
          break;
        QStringList names;
        for ( quint32 i = 0; i <= count; ++i )
        {
          quint32 size = 0;
          if ( !take( payload, at, size ) || at + static_cast<int>( size ) > payload.size() )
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
      else if ( type == FileRecord && header )
      {
        quint32 index = 0;
        FileState state;
        if ( !take( payload, at, index ) || !take( payload, at, state.kind ) || !take( payload, at, state.size )
             || !take( payload, at, state.device ) || !take( payload, at, state.inode ) )
          break;
        state.path = QString::fromUtf8( payload.constData() + at, payload.size() - at );
        // a later record of a file (kept whole once it was to be replaced) stands for it
        states[index] = state;
      }
      else if ( type == RangeRecord && header )
      {
        quint32 index = 0;
        qint64 offset = 0;
        if ( !take( payload, at, index ) || !take( payload, at, offset ) || !states.contains( index ) )
          break;
        states[index].ranges << FileState::Range{ pos + 8 + 12, offset, static_cast<qint64>( length ) - 12 };
      }
      pos += 16 + length;
    }
    return header;
  }

  //! Removes the journal's folder \a folder and what it holds.
  void removeJournalFolder( const QString &folder )
  {
    // the journal first: without it, what is left is no journal
    ::unlink( QFile::encodeName( folder + QLatin1Char( '/' ) + QLatin1String( JOURNAL_NAME ) ).constData() );
    if ( !QDir( folder ).removeRecursively() )
      SkrDebug( QStringLiteral( "Could not remove %1" ).arg( folder ) );
  }

  /**
   * Puts the files of the journal \a fd (in \a folder) back as they were. With \a trusted
   * clear, only files of the data set \a expected are written, and files kept in place only
   * while they are still the same files. Problems go into \a problems; \a restored names the
   * files put back.
   */
  void replay( int fd, const QString &folder, const DataSet &dataSet, QStringList &problems, QStringList &restored )
  {
    QMap<quint32, FileState> states;
    DataSet journalSet;
    if ( !readJournal( fd, journalSet, states ) )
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
      const FileState &state = it.value();
      if ( !journalSet.covers( state.path, folder ) )
      {
        problems << QObject::tr( "the journal %1 names %2, which is no file of %3" ).arg( folder, state.path, dataSet.main );
        continue;
      }
      const QByteArray path = QFile::encodeName( state.path );
      struct stat info;
      const bool exists = ::lstat( path.constData(), &info ) == 0;
      if ( state.kind == Absent )
      {
        if ( !exists )
          continue;
        bool gone = false;
        if ( S_ISDIR( info.st_mode ) )
          gone = QDir( state.path ).removeRecursively();
        else
          gone = ::unlink( path.constData() ) == 0;
        if ( !gone )
          problems << QObject::tr( "Could not remove %1: %2" ).arg( state.path, systemError( errno ) );
        else
          restored << state.path;
        continue;
      }
      if ( state.kind == Whole )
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
        problems << QObject::tr( "Could not write %1: %2" ).arg( state.path, systemError( errno ) );
        continue;
      }
      bool ok = true;
      std::vector<char> buffer;
      for ( const FileState::Range &range : state.ranges )
      {
        for ( qint64 done = 0; ok && done < range.length; )
        {
          const qint64 piece = std::min<qint64>( range.length - done, PIECE );
          buffer.resize( static_cast<size_t>( piece ) );
          ok = readAllAt( fd, buffer.data(), piece, range.journalOffset + done )
               && writeAllAt( target, buffer.data(), piece, range.fileOffset + done );
          done += piece;
        }
      }
      ok = ok && ::ftruncate( target, state.size ) == 0;
      const int error = errno;
      ok = ::close( target ) == 0 && ok;
      if ( ok )
        restored << state.path;
      else
        problems << QObject::tr( "Could not write %1 back: %2" ).arg( state.path, systemError( error ) );
    }
  }

  //! Whether the folder \a folder may hold a journal of the program: the user's own, that nobody else may write.
  bool ownFolder( const QString &folder, QString *reason )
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
  QString besideFolder( const QString &main )
  {
    const QFileInfo info( main );
    return info.absolutePath() + QLatin1Char( '/' ) + QLatin1String( KEPT_PREFIX ) + info.fileName();
  }
}

// --- the journal of one commit ---------------------------------------------------------

class SkrCommitCopy::Journal
{
  public:
    DataSet dataSet;
    QString folder;
    int fd = -1;
    QMutex mutex;
    struct Entry
    {
      quint32 index = 0;
      quint32 kind = Absent;
      qint64 size = 0;
      quint64 device = 0;
      quint64 inode = 0;
      //! Ranges of the file kept (sorted, apart): offsets and ends.
      QMap<qint64, qint64> covered;
      //! Where the ranges are in the journal, to make a whole copy from.
      QVector<FileState::Range> ranges;
    };
    QHash<QString, Entry> entries;
    QStringList order;
    qint64 keptBytes = 0;
    qint64 journalEnd = 0;

    bool append( quint32 type, const QByteArray &payload, const char *extra = nullptr, qint64 extraLength = 0 )
    {
      QByteArray record;
      record.reserve( 16 + payload.size() );
      put<quint32>( record, type );
      put<quint32>( record, static_cast<quint32>( payload.size() + extraLength ) );
      record.append( payload );
      quint64 sum = checksum( record.constData(), 8 );
      sum = checksum( payload.constData(), payload.size(), sum );
      if ( extra )
        sum = checksum( extra, extraLength, sum );
      // one write where it is small, so that it reaches the file whole or not at all
      if ( extra && extraLength <= PIECE )
      {
        record.append( extra, static_cast<int>( extraLength ) );
        put<quint64>( record, sum );
        if ( !writeAll( fd, record.constData(), record.size() ) )
          return false;
      }
      else
      {
        QByteArray tail;
        put<quint64>( tail, sum );
        if ( !writeAll( fd, record.constData(), record.size() ) || ( extra && !writeAll( fd, extra, extraLength ) ) || !writeAll( fd, tail.constData(), tail.size() ) )
          return false;
      }
      journalEnd += 16 + payload.size() + extraLength;
      return true;
    }

    bool recordFile( const QString &path, Entry &entry )
    {
      QByteArray payload;
      put<quint32>( payload, entry.index );
      put<quint32>( payload, entry.kind );
      put<qint64>( payload, entry.size );
      put<quint64>( payload, entry.device );
      put<quint64>( payload, entry.inode );
      payload.append( path.toUtf8() );
      return append( FileRecord, payload );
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
      entry.kind = InPlace;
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
      put<quint32>( payload, entry.index );
      put<qint64>( payload, offset );
      const qint64 at = journalEnd + 8 + payload.size();
      if ( !append( RangeRecord, payload, bytes, length ) )
        return false;
      entry.ranges << FileState::Range{ at, offset, length };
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
          const qint64 piece = std::min<qint64>( gap.second - start, PIECE );
          buffer.resize( static_cast<size_t>( piece ) );
          if ( read( start, buffer.data(), piece ) != piece )
          {
            errno = EIO;
            return false;
          }
          // only what differs: a record written back as it was needs nothing
          qint64 first = 0;
          qint64 last = piece;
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
      bool kept = mayLink && entry.kind != InPlace && ::link( source.constData(), target.constData() ) == 0;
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
        if ( entry.kind == InPlace )
        {
          // changed in place already: the copy gets the kept bytes back, and its length
          const int copyFd = ::open( target.constData(), O_WRONLY | O_CLOEXEC );
          bool ok = copyFd >= 0;
          std::vector<char> buffer;
          for ( const FileState::Range &range : qAsConst( entry.ranges ) )
          {
            buffer.resize( static_cast<size_t>( range.length ) );
            ok = ok && readAllAt( fd, buffer.data(), range.length, range.journalOffset )
                 && writeAllAt( copyFd, buffer.data(), range.length, range.fileOffset );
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
      entry.kind = Whole;
      return recordFile( path, entry );
    }
};

namespace
{
  struct Registry
  {
    QMutex mutex;
    QList<std::shared_ptr<SkrCommitCopy::Journal>> active;
    //! Writers open per file (see noteWriter()).
    QHash<QString, int> writers;
  };

  Registry &registry()
  {
    // never destroyed: a handle of GDAL may go after the statics
    static Registry *sRegistry = new Registry;
    return *sRegistry;
  }

  std::atomic<int> sActive( 0 );

  //! The active journal that covers \a path; null when none.
  std::shared_ptr<SkrCommitCopy::Journal> journalOf( const QString &path )
  {
    Registry &r = registry();
    QMutexLocker locker( &r.mutex );
    for ( const std::shared_ptr<SkrCommitCopy::Journal> &journal : qAsConst( r.active ) )
    {
      if ( journal->dataSet.covers( path, journal->folder ) )
        return journal;
    }
    return nullptr;
  }

  bool writerOpen( const QString &path )
  {
    Registry &r = registry();
    QMutexLocker locker( &r.mutex );
    return r.writers.value( path ) > 0;
  }

  /**
   * Recovers the journal in \a folder for \a dataSet, unless its commit is under way
   * (\a busy set then). False with the problems in \a message.
   */
  bool recoverFolder( const QString &folder, const DataSet &dataSet, QString *message, QStringList &restored, bool &busy )
  {
    busy = false;
    QString reason;
    if ( !ownFolder( folder, &reason ) )
    {
      if ( !reason.isEmpty() && message )
        *message = reason;
      return reason.isEmpty();
    }
    const QString journalPath = folder + QLatin1Char( '/' ) + QLatin1String( JOURNAL_NAME );
    const int fd = ::open( QFile::encodeName( journalPath ).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW );
    if ( fd < 0 )
    {
      // a folder without its journal yet (a commit starting), or left empty
      if ( errno == ENOENT )
        ::rmdir( QFile::encodeName( folder ).constData() );
      return true;
    }
    if ( !lockJournal( fd ) )
    {
      ::close( fd );
      busy = true;
      return true;
    }
    QStringList problems;
    replay( fd, folder, dataSet, problems, restored );
    if ( problems.isEmpty() )
      removeJournalFolder( folder );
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
  const QByteArray key = QCryptographicHash::hash( normalised( mainFile ).toUtf8(), QCryptographicHash::Sha1 ).toHex();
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
  QString folder = besideFolder( journal->dataSet.main );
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
    return fail( systemError( reason ) );
  }
  journal->folder = folder;

  const QByteArray journalName = QFile::encodeName( folder + QLatin1Char( '/' ) + QLatin1String( JOURNAL_NAME ) );
  journal->fd = ::open( journalName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600 );
  if ( journal->fd < 0 || !lockJournal( journal->fd ) )
  {
    const int why = errno;
    if ( journal->fd >= 0 )
      ::close( journal->fd );
    QDir( folder ).removeRecursively();
    return fail( systemError( why ) );
  }
  QByteArray header;
  header.append( MAGIC, sizeof( MAGIC ) - 1 );
  QByteArray names;
  put<quint32>( names, static_cast<quint32>( journal->dataSet.files.size() ) );
  for ( const QString &file : QStringList( journal->dataSet.main ) + journal->dataSet.files )
  {
    const QByteArray bytes = file.toUtf8();
    put<quint32>( names, static_cast<quint32>( bytes.size() ) );
    names.append( bytes );
  }
  journal->journalEnd = 0;
  if ( !writeAll( journal->fd, header.constData(), header.size() ) )
  {
    const int why = errno;
    ::close( journal->fd );
    QDir( folder ).removeRecursively();
    return fail( systemError( why ) );
  }
  journal->journalEnd = header.size();
  if ( !journal->append( HeaderRecord, names ) )
  {
    const int why = errno;
    ::close( journal->fd );
    QDir( folder ).removeRecursively();
    return fail( systemError( why ) );
  }

  mJournal = journal;
  Registry &r = registry();
  QMutexLocker locker( &r.mutex );
  r.active << journal;
  ++sActive;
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
  QMutex sKeptMutex;
  SkrCommitCopy::Kept sLastKept;

  //! Notes what \a journal held as it ends.
  void noteKept( const SkrCommitCopy::Journal &journal )
  {
    SkrCommitCopy::Kept kept;
    kept.bytes = journal.keptBytes;
    for ( const QString &path : journal.order )
    {
      const SkrCommitCopy::Journal::Entry &entry = journal.entries[path];
      if ( entry.kind == Whole )
        ++kept.wholeFiles;
      if ( entry.kind == InPlace && entry.ranges.isEmpty() && QFileInfo( path ).size() == entry.size )
        continue; // written over with what it held
      kept.files << path;
    }
    QMutexLocker locker( &sKeptMutex );
    sLastKept = kept;
  }

  void unregister( const std::shared_ptr<SkrCommitCopy::Journal> &journal )
  {
    Registry &r = registry();
    QMutexLocker locker( &r.mutex );
    if ( r.active.removeOne( journal ) )
      --sActive;
  }
}

bool SkrCommitCopy::restore( QString *error )
{
  if ( !mJournal )
    return true;
  std::shared_ptr<Journal> journal = mJournal;
  mJournal.reset();
  unregister( journal );
  QMutexLocker locker( &journal->mutex );
  noteKept( *journal );
  // from what reached the journal on disk, as an opening after an interruption would
  QStringList problems;
  QStringList restored;
  replay( journal->fd, journal->folder, journal->dataSet, problems, restored );
  if ( problems.isEmpty() )
    removeJournalFolder( journal->folder );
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
  unregister( journal );
  QMutexLocker locker( &journal->mutex );
  noteKept( *journal );
  removeJournalFolder( journal->folder );
  ::close( journal->fd );
  journal->fd = -1;
}

SkrCommitCopy::Kept SkrCommitCopy::lastKept()
{
  QMutexLocker locker( &sKeptMutex );
  return sLastKept;
}

bool SkrCommitCopy::recover( const QString &mainFile, QString *message )
{
  if ( message )
    message->clear();
  DataSet dataSet;
  dataSet.set( mainFile, QStringList() );
  QStringList restored;
  QStringList problems;
  for ( const QString &folder : { besideFolder( dataSet.main ), fallbackFolder( dataSet.main ) } )
  {
    struct stat info;
    if ( ::lstat( QFile::encodeName( folder ).constData(), &info ) != 0 )
      continue;
    QString problem;
    bool busy = false;
    if ( !recoverFolder( folder, dataSet, &problem, restored, busy ) || !problem.isEmpty() )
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
  return normalised( path );
}

bool SkrCommitCopy::anyActive()
{
  return sActive.load( std::memory_order_relaxed ) > 0;
}

bool SkrCommitCopy::covers( const QString &path )
{
  return anyActive() && journalOf( path ) != nullptr;
}

bool SkrCommitCopy::beforeWrite( const QString &path, qint64 offset, const char *data, qint64 length, const Reader &read, const Length &size )
{
  if ( !anyActive() || length <= 0 )
    return true;
  const std::shared_ptr<Journal> journal = journalOf( path );
  if ( !journal )
    return true;
  QMutexLocker locker( &journal->mutex );
  Journal::Entry *entry = journal->inPlaceEntry( path, size );
  if ( !entry )
    return false;
  if ( entry->kind != InPlace )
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
  const std::shared_ptr<Journal> journal = journalOf( path );
  if ( !journal )
    return true;
  QMutexLocker locker( &journal->mutex );
  Journal::Entry *entry = journal->inPlaceEntry( path, size );
  if ( !entry )
    return false;
  if ( entry->kind != InPlace || newSize >= entry->size )
    return true;
  return journal->keepChanged( *entry, newSize, entry->size, nullptr, newSize, read );
}

bool SkrCommitCopy::beforeReplace( const QString &path, bool contentChanges )
{
  if ( !anyActive() )
    return true;
  const std::shared_ptr<Journal> journal = journalOf( path );
  if ( !journal )
    return true;
  const bool linkable = !contentChanges && !writerOpen( path );
  QMutexLocker locker( &journal->mutex );
  Journal::Entry *entry = journal->entryFor( path );
  if ( entry && entry->kind != InPlace )
    return true;
  struct stat info;
  if ( ::lstat( QFile::encodeName( path ).constData(), &info ) != 0 )
  {
    if ( entry )
      return true;
    // nothing there: whatever comes goes again
    Journal::Entry &created = journal->newEntry( path );
    created.kind = Absent;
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
  const std::shared_ptr<Journal> journal = journalOf( path );
  if ( !journal )
    return true;
  QMutexLocker locker( &journal->mutex );
  if ( journal->entryFor( path ) )
    return true;
  Journal::Entry &created = journal->newEntry( path );
  created.kind = Absent;
  return journal->recordFile( path, created );
}

void SkrCommitCopy::noteWriter( const QString &path, bool opened )
{
  Registry &r = registry();
  QMutexLocker locker( &r.mutex );
  int &count = r.writers[path];
  count += opened ? 1 : -1;
  if ( count <= 0 )
    r.writers.remove( path );
}
