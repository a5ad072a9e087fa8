/*
 * Records which names on disk belong to a running write, each with its device and inode, so that a
 * name taken over by another file no longer counts as owned. The note functions keep the entries
 * in step as files are made, moved or removed, and standing() compares an entry with what is there
 * now. A process-wide table leads from a folder's path to the ledger of its write: MadeFolder
 * enters itself there, and ofMadeFolder() climbs from a name through the folders above to find it.
 * Each ledger, the table and the hook have a mutex of their own.
 */
#include "skrwriteledger.h"

#include "skrcommitcopy.h"

#include <QFile>
#include <QMutexLocker>
#include <QStringList>

#include <QDir>
#include <QFileInfo>

#include <atomic>

#include <sys/stat.h>

namespace
{
  //! The folders made for one write, by their keys (process-wide: a writer may be used on any thread).
  struct LedgerMadeFolders
  {
    QMutex mutex;
    // Weak, so that the table does not keep a ledger alive once its MadeFolder and whoever else
    // shares it are gone.
    QHash<QString, std::weak_ptr<SkrWriteLedger>> folders;
  };

  LedgerMadeFolders &ledgerMadeFolders()
  {
    // never destroyed: a writer may go as the program ends, after the statics
    static LedgerMadeFolders *sFolders = new LedgerMadeFolders;
    return *sFolders;
  }

  struct LedgerHookHolder
  {
    QMutex mutex;
    SkrWriteLedger::Hook hook;
    // Lets tell() and told() find out without the mutex that there is no hook.
    std::atomic<bool> set { false };
  };

  LedgerHookHolder &ledgerHookHolder()
  {
    static LedgerHookHolder *sHolder = new LedgerHookHolder;
    return *sHolder;
  }

  bool ledgerIsUnder( const QString &key, const QString &folder )
  {
    // "/a/b" holds "/a/b/c", but neither "/a/bc", where no slash follows, nor "/a/b" itself.
    return key.size() > folder.size() && key.startsWith( folder ) && key.at( folder.size() ) == QLatin1Char( '/' );
  }
}

void SkrWriteLedger::setHook( const Hook &hook )
{
  LedgerHookHolder &holder = ledgerHookHolder();
  QMutexLocker locker( &holder.mutex );
  holder.hook = hook;
  holder.set.store( static_cast<bool>( hook ), std::memory_order_release );
}

bool SkrWriteLedger::told()
{
  return ledgerHookHolder().set.load( std::memory_order_acquire );
}

void SkrWriteLedger::tell( Action action, const QString &key )
{
  LedgerHookHolder &holder = ledgerHookHolder();
  if ( !holder.set.load( std::memory_order_acquire ) )
    return;
  Hook hook;
  {
    // Only copied under the lock and called after it, so that a hook may call setHook() itself
    // without a deadlock.
    QMutexLocker locker( &holder.mutex );
    hook = holder.hook;
  }
  // The hook may have been removed between the first test and the copy.
  if ( hook )
    hook( action, key );
}

void SkrWriteLedger::noteDataSetFile( const QString &key, const Identity &identity )
{
  QMutexLocker locker( &mMutex );
  // A new key starts as NotOwned and so becomes DataSet. A Made entry stays made only while the
  // identity is the same; another file under the name turns it into DataSet.
  Entry &entry = mEntries[key];
  if ( entry.standing != Made || entry.identity != identity )
    entry.standing = DataSet;
  entry.identity = identity;
}

void SkrWriteLedger::noteMade( const QString &key, const Identity &identity )
{
  QMutexLocker locker( &mMutex );
  mEntries.insert( key, Entry { identity, Made } );
}

void SkrWriteLedger::noteGone( const QString &key )
{
  QMutexLocker locker( &mMutex );
  mEntries.remove( key );
}

void SkrWriteLedger::noteMoved( const QString &from, const QString &to )
{
  QMutexLocker locker( &mMutex );
  // For an unknown name take() gives a default entry, which is NotOwned. The target's entry is
  // then dropped too, as the file it described has been replaced by one the ledger does not know.
  const Entry moved = mEntries.take( from );
  if ( moved.standing == NotOwned )
    mEntries.remove( to );
  else
    mEntries.insert( to, moved );
}

SkrWriteLedger::Standing SkrWriteLedger::standing( const QString &key, const Identity &identity ) const
{
  QMutexLocker locker( &mMutex );
  const auto it = mEntries.constFind( key );
  if ( it == mEntries.constEnd() || it->identity != identity )
    return NotOwned;
  return it->standing;
}

QStringList SkrWriteLedger::namesIn( const QString &folder ) const
{
  QMutexLocker locker( &mMutex );
  QStringList names;
  for ( auto it = mEntries.constBegin(); it != mEntries.constEnd(); ++it )
  {
    if ( ledgerIsUnder( it.key(), folder ) )
      names << it.key();
  }
  // The hash keeps no order of its own; sorting gives the same list for the same names.
  names.sort();
  return names;
}

void SkrWriteLedger::noteRefused( const QString &reason )
{
  QMutexLocker locker( &mMutex );
  // Repeats are dropped, and so is any further reason once eight are held, which keeps the message
  // short until takeRefusals() empties the list.
  if ( mRefusals.size() < 8 && !mRefusals.contains( reason ) )
    mRefusals << reason;
}

QString SkrWriteLedger::takeRefusals()
{
  QMutexLocker locker( &mMutex );
  const QString refusals = mRefusals.join( QLatin1Char( '\n' ) );
  mRefusals.clear();
  return refusals;
}

bool SkrWriteLedger::identityOf( const QString &path, Identity *identity )
{
  struct stat info;
  if ( ::lstat( QFile::encodeName( path ).constData(), &info ) != 0 )
    return false;
  identity->device = static_cast<quint64>( info.st_dev );
  identity->inode = static_cast<quint64>( info.st_ino );
  return true;
}

SkrWriteLedger::MadeFolder::MadeFolder( const QString &path )
  : mLedger( std::make_shared<SkrWriteLedger>() )
{
  // found by its key and by its path as named (a name inside it reached through a link that
  // leads out of it is found by the one and not the other)
  const QString key = SkrCommitCopy::pathKey( path );
  mNames << key;
  const QString named = QDir::cleanPath( QFileInfo( path ).absoluteFilePath() );
  if ( named != key )
    mNames << named;
  Identity identity;
  // The folder itself counts as made by the write. If nothing stands there yet, it is still
  // entered in the table, but the ledger has no entry for it.
  if ( identityOf( key, &identity ) )
    mLedger->noteMade( key, identity );
  LedgerMadeFolders &made = ledgerMadeFolders();
  QMutexLocker locker( &made.mutex );
  // Both names lead to the same ledger. An earlier entry under a name is replaced, so the newest
  // MadeFolder for a path is the one found.
  for ( const QString &name : qAsConst( mNames ) )
    made.folders.insert( name, mLedger );
}

SkrWriteLedger::MadeFolder::~MadeFolder()
{
  LedgerMadeFolders &made = ledgerMadeFolders();
  QMutexLocker locker( &made.mutex );
  for ( const QString &name : qAsConst( mNames ) )
  {
    const auto it = made.folders.find( name );
    // A later MadeFolder may have put its own ledger under this name; that entry has to stay.
    if ( it != made.folders.end() && it->lock() == mLedger )
      made.folders.erase( it );
  }
}

void SkrWriteLedger::MadeFolder::noteMade( const QString &path )
{
  const QString key = SkrCommitCopy::pathKey( path );
  Identity identity;
  // A path where nothing stands is passed over silently and stays NotOwned.
  if ( identityOf( key, &identity ) )
    mLedger->noteMade( key, identity );
}

std::shared_ptr<SkrWriteLedger> SkrWriteLedger::ofMadeFolder( const QString &path )
{
  LedgerMadeFolders &made = ledgerMadeFolders();
  QMutexLocker locker( &made.mutex );
  if ( made.folders.isEmpty() )
    return nullptr;
  // the folder itself, or the nearest made folder above the name
  for ( QString folder = path; folder.size() > 1; folder.truncate( folder.lastIndexOf( QLatin1Char( '/' ) ) ) )
  {
    // From "/a/b/c" this looks up "/a/b/c", "/a/b" and "/a" in turn, so the innermost of nested
    // made folders wins.
    const auto it = made.folders.constFind( folder );
    if ( it != made.folders.constEnd() )
      return it->lock();
    // Ends the climb at "/a", or at a name without a slash, as cutting further would leave nothing
    // to look up; the root is not tried.
    if ( folder.lastIndexOf( QLatin1Char( '/' ) ) <= 0 )
      break;
  }
  return nullptr;
}
