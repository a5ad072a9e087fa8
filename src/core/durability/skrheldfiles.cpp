#include "skrheldfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QVector>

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
    qint64 born = 0;     //!< nanoseconds; 0 where the file system does not say (then inodes tell files apart alone)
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
      return identity == SkrHeldFiles::SameFiles || ( a.size == b.size && a.modified == b.modified );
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
        return QObject::tr( "%1 was written by another" ).arg( is.path );
      }
      return QObject::tr( "its files are others" );
    }
  };

  /**
   * States of a data set's files, looked up by a hash of what the state looked for compares
   * (whether the files exist, which files they are, and for SameContent their sizes and
   * times: their names are those of the data set's), then compared by that state's own rule.
   */
  class HeldStates
  {
    public:
      //! Whether \a state is among them (as \a state compares).
      bool contains( const HeldState &state ) const
      {
        const QHash<uint, QVector<HeldState>> &states = state.identity == SkrHeldFiles::SameContent ? mByContent : mByFiles;
        const auto bucket = states.constFind( hashOf( state, state.identity ) );
        if ( bucket == states.constEnd() )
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
        QVector<HeldState> &bucket = mByContent[hashOf( state, SkrHeldFiles::SameContent )];
        for ( const HeldState &known : qAsConst( bucket ) )
        {
          if ( known.same( state ) && state.same( known ) )
            return false;
        }
        bucket << state;
        mByFiles[hashOf( state, SkrHeldFiles::SameFiles )] << state;
        return true;
      }

    private:
      static uint hashOf( const HeldState &state, SkrHeldFiles::Identity identity )
      {
        uint hash = 0;
        for ( const HeldFileState &file : state.files )
        {
          hash = hash * 31 + ( file.exists ? qHash( file.device ) ^ ( qHash( file.inode ) << 1 ) : 1u );
          if ( file.exists && identity == SkrHeldFiles::SameContent )
            hash ^= qHash( file.size ) ^ ( qHash( file.modified ) << 2 );
        }
        return hash;
      }

      QHash<uint, QVector<HeldState>> mByContent;
      QHash<uint, QVector<HeldState>> mByFiles;
  };

  HeldState heldStateOf( const QStringList &paths, SkrHeldFiles::Identity identity )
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
        if ( info.stx_mask & STATX_BTIME )
          file.born = static_cast<qint64>( info.stx_btime.tv_sec ) * 1000000000 + info.stx_btime.tv_nsec;
      }
      state.files << file;
    }
    return state;
  }

  //! The name \a path stands under: its folder as the system finds it, and its own name (a link is not followed).
  QString heldPlaceOf( const QString &path )
  {
    const QFileInfo info( path );
    const QString folder = QFileInfo( info.absolutePath() ).canonicalFilePath();
    return ( folder.isEmpty() ? info.absolutePath() : folder ) + QLatin1Char( '/' ) + info.fileName();
  }

  //! A write of the program: the state of a data set's files before it and after it.
  struct HeldWrite
  {
    HeldState before;
    HeldState after;
    //! Whether the records and fields kept their ids (else only its writer follows it).
    bool idsKept = true;
  };

  //! \a path as a hold names it: its canonical path, however the reader reached it.
  QString heldNameOf( const QString &path )
  {
    const QFileInfo info( path );
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
  }

  //! The writes kept per data set: enough for any session; past it the oldest go (holders that read before them may then not write).
  constexpr int MAX_WRITES_KEPT = 4096;
}

using namespace SkrHeldFilesDetail;

struct SkrHeldFiles::Glance::Private
{
  HeldState state;
};

SkrHeldFiles::Glance::Glance( const QStringList &files )
  : d( new Private )
{
  QStringList names;
  for ( const QString &file : files )
    names << heldNameOf( file );
  d->state = heldStateOf( names, SkrHeldFiles::SameContent );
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
  HeldState read;
  //! The thread the hold was made on, and what the holder does there to let go of its reading.
  QThread *thread = nullptr;
  std::function<void()> letGo;
};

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

bool SkrHeldFiles::Hold::isAsRead( QString *change )
{
  const HeldState now = heldStateOf( d->files, d->identity );
  if ( now.same( d->read ) )
    return true;
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  // the states the program's writes made, each from one read or made before; a write that
  // moved the records or fields (another layer's: this one's own set the state read) is not
  // followed. The writes are walked in the order they were made, again while a pass reaches
  // more (a state may come back), the states reached looked up by their hash: a holder that
  // read thousands of writes ago costs a few passes over the writes, not one per write since.
  const auto kept = registry.writes.constFind( d->key );
  const QVector<HeldWrite> none;
  const QVector<HeldWrite> &writes = kept == registry.writes.constEnd() ? none : *kept;
  HeldStates reached;
  reached.insert( d->read );
  QVector<bool> followed( writes.size(), false );
  bool moved = false;
  for ( bool more = true; more; )
  {
    more = false;
    for ( int i = 0; i < writes.size(); ++i )
    {
      const HeldWrite &write = writes.at( i );
      if ( followed.at( i ) || !reached.contains( write.before ) )
        continue;
      followed[i] = true;
      if ( !write.idsKept )
      {
        moved = true;
        continue;
      }
      if ( write.after.same( now ) )
      {
        d->read = now;
        return true;
      }
      more = reached.insert( write.after ) || more;
    }
  }
  if ( change )
  {
    *change = moved && !d->files.isEmpty()
              ? QObject::tr( "another layer of the program deleted records or fields of %1, and the others moved," ).arg( d->files.first() )
              : now.changeSince( d->read );
  }
  return false;
}

void SkrHeldFiles::Hold::written( bool idsKept )
{
  const HeldState now = heldStateOf( d->files, d->identity );
  if ( now.same( d->read ) )
    return;
  HeldRegistry &registry = heldRegistry();
  QMutexLocker locker( &registry.mutex );
  QVector<HeldWrite> &writes = registry.writes[d->key];
  if ( writes.size() >= MAX_WRITES_KEPT )
    writes.remove( 0, MAX_WRITES_KEPT / 2 );
  writes << HeldWrite { d->read, now, idsKept };
  d->read = now;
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

void SkrHeldFiles::Hold::readAt( const Glance &before )
{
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
