#include "skrheldfiles.h"
#include "skrresolvedplaces.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QVector>

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

// what the holds keep (named: a hold's private part keeps it)
namespace SkrHeldFilesDetail
{
  //! One file of a data set as a status call finds it.
  struct HeldFileState
  {
    QString path;
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; //!< nanoseconds
    qint64 changed = 0;  //!< nanoseconds: the inode's change (a write, and what keeps a file's times: a copy over it)
    qint64 born = 0;     //!< nanoseconds; 0 where the file system does not say (then inodes tell files apart alone)
    qint64 looked = 0;   //!< nanoseconds: when the status call was made (not compared)
    //! A database of SQLite's: its header's change counter and schema version (SameDatabase only).
    bool database = false;
    quint32 counter = 0;
    quint32 schema = 0;
  };

  //! The files of a data set as status calls find them, compared by what tells them apart.
  struct HeldState
  {
    QVector<HeldFileState> files;
    SkrHeldFiles::Identity identity = SkrHeldFiles::SameContent;

    static bool sameFile( const HeldFileState &a, const HeldFileState &b, SkrHeldFiles::Identity identity )
    {
      if ( a.path != b.path || a.exists != b.exists )
        return false;
      if ( !a.exists )
        return true;
      if ( a.device != b.device || a.inode != b.inode || ( a.born && b.born && a.born != b.born ) )
        return false;
      if ( a.size != b.size || a.modified != b.modified || a.changed != b.changed )
        return false;
      return identity != SkrHeldFiles::SameDatabase || ( a.database == b.database && a.counter == b.counter && a.schema == b.schema );
    }

    bool same( const HeldState &other ) const
    {
      if ( files.size() != other.files.size() )
        return false;
      for ( int i = 0; i < files.size(); ++i )
      {
        if ( !sameFile( files.at( i ), other.files.at( i ), identity ) )
          return false;
      }
      return true;
    }

    //! What became of the first file that differs from \a read, as a sentence.
    QString changeSince( const HeldState &read ) const
    {
      for ( int i = 0; i < files.size() && i < read.files.size(); ++i )
      {
        const HeldFileState &was = read.files.at( i );
        const HeldFileState &is = files.at( i );
        if ( sameFile( is, was, identity ) )
          continue;
        if ( was.exists && !is.exists )
          return QObject::tr( "%1 was removed" ).arg( is.path );
        if ( !was.exists )
          return QObject::tr( "%1 was made" ).arg( is.path );
        if ( was.device != is.device || was.inode != is.inode || ( was.born && is.born && was.born != is.born ) )
          return QObject::tr( "%1 was replaced by another file" ).arg( is.path );
        if ( was.database && is.database && was.schema != is.schema )
          return QObject::tr( "the tables or fields of %1 were changed by another" ).arg( is.path );
        if ( was.database && is.database && was.counter != is.counter )
          return QObject::tr( "%1 was written by another (its database's change counter went from %2 to %3)" ).arg( is.path ).arg( was.counter ).arg( is.counter );
        if ( was.database != is.database )
          return QObject::tr( "%1 was written over by another with what is no database of the kind read" ).arg( is.path );
        return QObject::tr( "%1 was written by another" ).arg( is.path );
      }
      return QObject::tr( "its files are others" );
    }
  };

  quint32 bigEndian32( const unsigned char *bytes )
  {
    return ( static_cast<quint32>( bytes[0] ) << 24 ) | ( static_cast<quint32>( bytes[1] ) << 16 ) | ( static_cast<quint32>( bytes[2] ) << 8 ) | bytes[3];
  }

  /**
   * Reads the change counter (offset 24) and the schema version (offset 40) of the SQLite
   * database \a path into \a file; false when it is none. Read through SQLite's file layer:
   * a descriptor of ours closed while a connection of the process holds locks on the file
   * would drop them (locks of a process go with any of its descriptors of the file), SQLite's
   * layer keeps it open until they go.
   */
  bool readDatabaseHeader( const QString &path, HeldFileState &file )
  {
    sqlite3_vfs *vfs = sqlite3_vfs_find( nullptr );
    if ( !vfs )
      return false;
    const QByteArray name = QFile::encodeName( path );
    // SQLite's layer takes a name made for it (it looks for parameters behind it)
    const char *filename = sqlite3_create_filename( name.constData(), "", "", 0, nullptr );
    if ( !filename )
      return false;
    sqlite3_file *handle = static_cast<sqlite3_file *>( std::calloc( 1, static_cast<size_t>( vfs->szOsFile ) ) );
    bool read = false;
    int flags = 0;
    if ( handle && vfs->xOpen( vfs, filename, handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags ) == SQLITE_OK )
    {
      unsigned char header[100];
      if ( handle->pMethods && handle->pMethods->xRead( handle, header, sizeof( header ), 0 ) == SQLITE_OK
           && std::memcmp( header, "SQLite format 3", 16 ) == 0 )
      {
        file.counter = bigEndian32( header + 24 );
        file.schema = bigEndian32( header + 40 );
        read = true;
      }
      if ( handle->pMethods )
        handle->pMethods->xClose( handle );
    }
    std::free( handle );
    sqlite3_free_filename( filename );
    return read;
  }

  /**
   * How long after a file was last changed a look at it may not tell a later change of the
   * same moment (the system stamps changes with a coarse clock): a database's header is read
   * again when the state known was looked at that soon after its change.
   */
  constexpr qint64 HELD_RACY_NS = 50 * 1000000LL;

  //! The wall clock, in nanoseconds (the clock files' times are on).
  qint64 heldNow()
  {
    struct timespec now;
    ::clock_gettime( CLOCK_REALTIME, &now );
    return static_cast<qint64>( now.tv_sec ) * 1000000000 + now.tv_nsec;
  }

  /**
   * The state of \a paths now. A database's header is read only when its file changed since
   * \a known (or that state was looked at racily soon after a change): a write changes the
   * file's change time, so one status call tells most looks.
   */
  HeldState heldStateOf( const QStringList &paths, SkrHeldFiles::Identity identity, const HeldState *known = nullptr )
  {
    HeldState state;
    state.identity = identity;
    state.files.reserve( paths.size() );
    for ( const QString &path : paths )
    {
      HeldFileState file;
      file.path = path;
      // the time a file was made tells a new file from a removed one whose inode it took
      struct statx info;
      if ( ::statx( AT_FDCWD, QFile::encodeName( path ).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &info ) == 0 )
      {
        file.exists = true;
        file.device = ( static_cast<quint64>( info.stx_dev_major ) << 32 ) | info.stx_dev_minor;
        file.inode = static_cast<quint64>( info.stx_ino );
        file.size = static_cast<qint64>( info.stx_size );
        file.modified = static_cast<qint64>( info.stx_mtime.tv_sec ) * 1000000000 + info.stx_mtime.tv_nsec;
        file.changed = static_cast<qint64>( info.stx_ctime.tv_sec ) * 1000000000 + info.stx_ctime.tv_nsec;
        if ( info.stx_mask & STATX_BTIME )
          file.born = static_cast<qint64>( info.stx_btime.tv_sec ) * 1000000000 + info.stx_btime.tv_nsec;
        file.looked = heldNow();
        if ( identity == SkrHeldFiles::SameDatabase && S_ISREG( info.stx_mode ) && info.stx_size >= 100 )
        {
          const HeldFileState *same = nullptr;
          for ( int i = 0; known && !same && i < known->files.size(); ++i )
          {
            const HeldFileState &was = known->files.at( i );
            if ( was.path == path && was.exists && was.database && was.device == file.device && was.inode == file.inode && was.born == file.born
                 && was.size == file.size && was.modified == file.modified && was.changed == file.changed && was.changed + HELD_RACY_NS < was.looked )
              same = &was;
          }
          if ( same )
          {
            file.database = true;
            file.counter = same->counter;
            file.schema = same->schema;
          }
          else
            file.database = readDatabaseHeader( path, file );
        }
      }
      state.files << file;
    }
    return state;
  }

  //! The name \a path stands under: its folder as the system finds it, and its own name (a link is not followed).
  QString heldPlaceOf( const QString &path )
  {
    return SkrResolvedPlaces::folderResolved( path );
  }

  /**
   * States of a data set's files, looked up by a hash of what every state compares of them
   * (their names, whether they exist, which files they are, their sizes and times), then
   * compared by the state's own rule.
   */
  class HeldStates
  {
    public:
      //! Whether \a state is among them (as \a state compares).
      bool contains( const HeldState &state ) const
      {
        const auto bucket = mStates.constFind( hashOf( state ) );
        if ( bucket == mStates.constEnd() )
          return false;
        for ( const HeldState &known : *bucket )
        {
          if ( state.same( known ) )
            return true;
        }
        return false;
      }

      //! Adds \a state; false when it was among them.
      bool insert( const HeldState &state )
      {
        QVector<HeldState> &bucket = mStates[hashOf( state )];
        for ( const HeldState &known : qAsConst( bucket ) )
        {
          if ( known.same( state ) && state.same( known ) )
            return false;
        }
        bucket << state;
        return true;
      }

    private:
      static uint hashOf( const HeldState &state )
      {
        uint hash = 0;
        for ( const HeldFileState &file : state.files )
        {
          hash = hash * 31 + qHash( file.path );
          if ( file.exists )
            hash ^= qHash( file.device ) ^ ( qHash( file.inode ) << 1 ) ^ ( qHash( file.size ) << 2 ) ^ ( qHash( file.modified ) << 3 ) ^ ( qHash( file.changed ) << 4 );
          else
            hash += 1;
        }
        return hash;
      }

      QHash<uint, QVector<HeldState>> mStates;
  };

  //! A write of the program: the state of a data set's files before it and after it.
  struct HeldWrite
  {
    HeldState before;
    HeldState after;
    //! Whether the records and fields kept their ids (else only its writer, and readers of other tables, follow it).
    bool idsKept = true;
    //! The table (layer) written; empty when not known (any of them).
    QString table;

    //! Whether the write moved the records or fields of the table \a read (empty: any table).
    bool moves( const QString &read ) const
    {
      return !idsKept && ( table.isEmpty() || read.isEmpty() || table.compare( read, Qt::CaseInsensitive ) == 0 );
    }
  };

  //! \a path as a hold names it: its canonical path, however the reader reached it.
  QString heldNameOf( const QString &path )
  {
    const QString canonical = SkrResolvedPlaces::fileResolved( path );
    return canonical.isEmpty() ? QFileInfo( path ).absoluteFilePath() : canonical;
  }

  //! The writes kept per data set: enough for any session; past it the oldest go (holders that read before them may then not write).
  constexpr int MAX_WRITES_KEPT = 4096;
}

using namespace SkrHeldFilesDetail;

struct SkrHeldFiles::Glance::Private
{
  HeldState state;
};

SkrHeldFiles::Glance::Glance( const QStringList &files, Identity identity )
  : d( new Private )
{
  QStringList names;
  for ( const QString &file : files )
    names << heldNameOf( file );
  d->state = heldStateOf( names, identity );
}

SkrHeldFiles::Glance::~Glance() = default;

struct SkrHeldFiles::Hold::Private
{
  const void *holder = nullptr;
  QString key;
  QStringList files;
  QSet<QString> places;
  SkrHeldFiles::Identity identity = SkrHeldFiles::SameContent;
  QString description;
  //! The layer (table) read; empty when not known.
  QString table;
  //! The state the holder's writes land on (the records it read).
  HeldState read;
  //! The state the holder last read (its reads; the same as read unless it read anew since).
  HeldState seen;
  //! The thread the hold was made on, and what the holder does there to let go of its reading.
  QThread *thread = nullptr;
  std::function<void()> letGo;
  //! The files as they were looked at within a OneLook (the one numbered lookedIn; 0: none).
  HeldState looked;
  quint64 lookedIn = 0;

  //! The state the files are in now (\a known: a state found before), looked at once within a OneLook.
  HeldState lookNow( const HeldState *known );
};

namespace
{
  //! The OneLook in force on this thread: how deep, and its number.
  thread_local int tOneLookDepth = 0;
  thread_local quint64 tOneLook = 0;
  std::atomic<quint64> sOneLooks { 0 };
}

SkrHeldFiles::Hold::OneLook::OneLook()
{
  if ( tOneLookDepth++ == 0 )
    tOneLook = ++sOneLooks;
}

SkrHeldFiles::Hold::OneLook::~OneLook()
{
  if ( --tOneLookDepth == 0 )
    tOneLook = 0;
}

HeldState SkrHeldFiles::Hold::Private::lookNow( const HeldState *known )
{
  if ( tOneLook != 0 && lookedIn == tOneLook )
    return looked;
  const HeldState now = heldStateOf( files, identity, known );
  if ( tOneLook != 0 )
  {
    looked = now;
    lookedIn = tOneLook;
  }
  return now;
}

namespace
{
  struct HeldRegistry
  {
    QMutex mutex;
    QList<const SkrHeldFiles::Hold::Private *> holds;
    //! The program's writes of each data set (by key) while it is held.
    QHash<QString, QVector<HeldWrite> > writes;
  };

  // never destroyed: a reader may let go as the program ends, after the statics
  HeldRegistry &heldRegistry()
  {
    static HeldRegistry *sRegistry = new HeldRegistry;
    return *sRegistry;
  }
}

SkrHeldFiles::Hold::Hold( const void *holder, const QString &key, const QStringList &files, Identity identity, const QString &description,
                          const QString &table )
  : d( new Private )
{
  d->holder = holder;
  d->key = key;
  d->identity = identity;
  d->description = description;
  d->table = table;
  d->thread = QThread::currentThread();
  for ( const QString &file : files )
  {
    // one name for a file, however the reader reached it
    const QString name = heldNameOf( file );
    d->files << name;
    d->places << heldPlaceOf( file ) << name;
  }
  d->read = heldStateOf( d->files, identity );
  d->seen = d->read;
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  registry.holds << d.get();
}

SkrHeldFiles::Hold::~Hold()
{
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  registry.holds.removeOne( d.get() );
  for ( const Private *other : qAsConst( registry.holds ) )
  {
    if ( other->key == d->key )
      return;
  }
  // nobody reads the data set any more: its writes tell nobody anything
  registry.writes.remove( d->key );
}

namespace
{
  /**
   * Whether \a now is \a base, or a state the program's writes recorded for \a key made of it
   * (each from one reached, or made before); \a base becomes \a now when so. A write that
   * moved the records or fields of \a table (another layer's: a holder's own write set the
   * state it reads) is followed only when \a acrossMoves, and \a moved says one was met.
   * Called with the registry's lock held.
   */
  bool heldFollows( const QVector<HeldWrite> &writes, const QString &table, HeldState &base, const HeldState &now, bool acrossMoves, bool *moved )
  {
    if ( now.same( base ) )
      return true;
    // the writes are walked in the order they were made, again while a pass reaches more (a
    // state may come back), the states reached looked up by their hash: a holder that read
    // thousands of writes ago costs a few passes over the writes, not one per state reached
    HeldStates reached;
    reached.insert( base );
    QVector<bool> followed( writes.size(), false );
    for ( bool more = true; more; )
    {
      more = false;
      for ( int i = 0; i < writes.size(); ++i )
      {
        const HeldWrite &write = writes.at( i );
        if ( followed.at( i ) || !reached.contains( write.before ) )
          continue;
        followed[i] = true;
        if ( write.moves( table ) )
        {
          if ( moved )
            *moved = true;
          if ( !acrossMoves )
            continue;
        }
        if ( write.after.same( now ) )
        {
          base = now;
          return true;
        }
        more = reached.insert( write.after ) || more;
      }
    }
    return false;
  }

  //! Notes a write of the program into the data set \a key, from \a before to \a after (called with the registry's lock held).
  void heldRecordWrite( HeldRegistry &registry, const QString &key, const HeldState &before, const HeldState &after, bool idsKept, const QString &table )
  {
    QVector<HeldWrite> &writes = registry.writes[key];
    if ( writes.size() >= MAX_WRITES_KEPT )
      writes.remove( 0, MAX_WRITES_KEPT / 2 );
    HeldWrite write;
    write.before = before;
    write.after = after;
    write.idsKept = idsKept;
    write.table = table;
    writes << write;
  }
}

bool SkrHeldFiles::Hold::isAsRead( QString *change )
{
  const HeldState now = d->lookNow( &d->read );
  if ( now.same( d->read ) )
    return true;
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  bool moved = false;
  const QVector<HeldWrite> writes = registry.writes.value( d->key );
  if ( heldFollows( writes, d->table, d->read, now, false, &moved ) )
  {
    // what the holder last read follows the program's writes as far (it may have followed
    // some of them already)
    heldFollows( writes, d->table, d->seen, now, false, nullptr );
    return true;
  }
  if ( change )
  {
    *change = moved && !d->files.isEmpty()
              ? QObject::tr( "another layer of the program deleted records or fields of %1, and the others moved," ).arg( d->files.first() )
              : now.changeSince( d->read );
  }
  return false;
}

bool SkrHeldFiles::Hold::isAsSeen()
{
  const HeldState now = d->lookNow( &d->seen );
  if ( now.same( d->seen ) )
    return true;
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  const QVector<HeldWrite> writes = registry.writes.value( d->key );
  if ( !heldFollows( writes, d->table, d->seen, now, false, nullptr ) )
    return false;
  // the state read follows the program's writes as far, when it can
  heldFollows( writes, d->table, d->read, now, false, nullptr );
  return true;
}

void SkrHeldFiles::Hold::seenNow( const Glance &before )
{
  d->lookedIn = 0;
  HeldState seen = before.d->state;
  seen.identity = d->identity;
  // the files the glance did not look at are in a state no file is in
  HeldState state;
  state.identity = d->identity;
  for ( const HeldFileState &file : qAsConst( d->read.files ) )
  {
    HeldFileState found;
    found.path = file.path;
    found.exists = true;
    found.size = -1;
    for ( const HeldFileState &candidate : qAsConst( seen.files ) )
    {
      if ( candidate.path == file.path )
        found = candidate;
    }
    state.files << found;
  }
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  d->seen = state;
}

void SkrHeldFiles::Hold::written( bool idsKept )
{
  d->lookedIn = 0;
  const HeldState now = heldStateOf( d->files, d->identity, &d->seen );
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  const bool fromRead = d->seen.same( d->read );
  if ( !now.same( d->seen ) )
    heldRecordWrite( registry, d->key, d->seen, now, idsKept, d->table );
  d->seen = now;
  // a write that landed on what another wrote since the holder read leaves its earlier
  // records as not read: a state no file is in
  if ( fromRead )
    d->read = now;
  else
  {
    for ( HeldFileState &file : d->read.files )
    {
      file.exists = true;
      file.device = 0;
      file.inode = 0;
      file.size = -1;
    }
  }
}

QStringList SkrHeldFiles::Hold::files() const
{
  return d->files;
}

bool SkrHeldFiles::Hold::changedSince( const Glance &before ) const
{
  for ( const HeldFileState &file : qAsConst( d->read.files ) )
  {
    const HeldFileState *seen = nullptr;
    for ( const HeldFileState &candidate : qAsConst( before.d->state.files ) )
    {
      if ( candidate.path == file.path )
        seen = &candidate;
    }
    if ( !seen || !HeldState::sameFile( *seen, file, d->identity ) )
      return true;
  }
  return false;
}

void SkrHeldFiles::Hold::lookAgain()
{
  d->lookedIn = 0;
}

void SkrHeldFiles::Hold::readAt( const Glance &before )
{
  d->lookedIn = 0;
  for ( HeldFileState &file : d->read.files )
  {
    const HeldFileState *seen = nullptr;
    for ( const HeldFileState &candidate : qAsConst( before.d->state.files ) )
    {
      if ( candidate.path == file.path )
        seen = &candidate;
    }
    if ( seen )
    {
      file = *seen;
      continue;
    }
    // not looked at: a state no file is in (no file has inode 0)
    file.exists = true;
    file.device = 0;
    file.inode = 0;
    file.size = -1;
  }
  d->seen = d->read;
}

void SkrHeldFiles::Hold::setLetGo( const std::function<void()> &letGo )
{
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  d->letGo = letGo;
}

QStringList SkrHeldFiles::holdersOf( const QStringList &paths, QList<const void *> *holders )
{
  QSet<QString> places;
  for ( const QString &path : paths )
    places << heldPlaceOf( path );
  QStringList descriptions;
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  for ( const Hold::Private *hold : qAsConst( registry.holds ) )
  {
    if ( !hold->places.intersects( places ) )
      continue;
    descriptions << hold->description;
    if ( holders )
      *holders << hold->holder;
  }
  return descriptions;
}

QStringList SkrHeldFiles::holdersOfTable( const QString &path, const QString &table, QList<const void *> *holders )
{
  const QString place = heldPlaceOf( path );
  QStringList descriptions;
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  for ( const Hold::Private *hold : qAsConst( registry.holds ) )
  {
    if ( !hold->places.contains( place ) )
      continue;
    // a table not known may be the one
    if ( !hold->table.isEmpty() && hold->table.compare( table, Qt::CaseInsensitive ) != 0 )
      continue;
    descriptions << hold->description;
    if ( holders )
      *holders << hold->holder;
  }
  return descriptions;
}

struct SkrHeldFiles::Writing::Private
{
  //! The data sets written (by key), their files as the holds name them, and their state before the write.
  struct Written
  {
    QString key;
    QStringList files;
    SkrHeldFiles::Identity identity = SkrHeldFiles::SameContent;
    HeldState before;
  };
  QVector<Written> written;
};

SkrHeldFiles::Writing::Writing( const QString &path )
  : d( new Private )
{
  const QString place = heldPlaceOf( path );
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  for ( const Hold::Private *hold : qAsConst( registry.holds ) )
  {
    if ( !hold->places.contains( place ) )
      continue;
    bool known = false;
    for ( const Private::Written &written : qAsConst( d->written ) )
      known = known || written.key == hold->key;
    if ( known )
      continue;
    Private::Written written;
    written.key = hold->key;
    written.files = hold->files;
    written.identity = hold->identity;
    d->written << written;
  }
  locker.unlock();
  for ( Private::Written &written : d->written )
    written.before = heldStateOf( written.files, written.identity );
}

SkrHeldFiles::Writing::~Writing() = default;

void SkrHeldFiles::Writing::landed( const QString &table, bool idsKept )
{
  for ( const Private::Written &written : qAsConst( d->written ) )
  {
    const HeldState after = heldStateOf( written.files, written.identity );
    if ( after.same( written.before ) )
      continue;
    HeldRegistry &registry = heldRegistry();
    QMutexLocker locker( &registry.mutex );
    heldRecordWrite( registry, written.key, written.before, after, idsKept, table );
  }
  d->written.clear();
}

void SkrHeldFiles::letGoOfReads( const QString &path )
{
  const QString place = heldPlaceOf( path );
  QList<std::function<void()> > letGos;
  {
    HeldRegistry &registry = heldRegistry();
    QMutexLocker locker( &registry.mutex );
    for ( const Hold::Private *hold : qAsConst( registry.holds ) )
    {
      // a holder of another thread reads on: what it is in the middle of is its own
      if ( hold->letGo && hold->thread == QThread::currentThread() && hold->places.contains( place ) )
        letGos << hold->letGo;
    }
  }
  // (outside the lock: a holder may look at its hold as it lets go; holders of this thread
  // stay while this thread is here)
  for ( const std::function<void()> &letGo : qAsConst( letGos ) )
    letGo();
}
