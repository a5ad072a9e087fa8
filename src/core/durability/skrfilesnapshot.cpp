/*
 * Copies files aside before an edit and writes them back if it fails. take() fills one list of
 * entries, each pairing a path with its copy, or with an empty copy when no regular file was
 * there. restore() walks that list and ends in drop(), which take() and the destructor also call,
 * so an object holds one snapshot at a time.
 */
#include "skrfilesnapshot.h"

#include "skrlogger.h"
#include "skrreplacingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
  QString snapshotSystemError( int number )
  {
    return QString::fromLocal8Bit( std::strerror( number ) );
  }
}

SkrFileSnapshot::~SkrFileSnapshot()
{
  drop();
}

bool SkrFileSnapshot::take( const QStringList &files, QString *error )
{
  drop();
  // With no files mTaken stays false, so a later restore() succeeds without doing anything.
  if ( files.isEmpty() )
    return true;
  QString reason;
  const QString folderBase = QFileInfo( files.first() ).absolutePath() + QStringLiteral( "/.skerry-kept-" );
  for ( int attempt = 0; attempt < 100 && mFolder.isEmpty(); ++attempt )
  {
    const QString name = folderBase + QStringLiteral( "%1" ).arg( QRandomGenerator::global()->generate(), 8, 16, QLatin1Char( '0' ) );
    if ( mOwn.make( name, QStringLiteral( "copies of a snapshot" ) ) )
      mFolder = name;
    else if ( errno != EEXIST )
      break;
  }
  if ( mFolder.isEmpty() )
  {
    if ( error )
      *error = QObject::tr( "Could not keep a copy of %1 to put back should the change fail: %2" ).arg( files.first(), snapshotSystemError( errno ) );
    return false;
  }

  int index = 0;
  for ( const QString &file : files )
  {
    Entry entry;
    entry.path = QFileInfo( file ).absoluteFilePath();
    bool known = false;
    for ( const Entry &other : qAsConst( mEntries ) )
      known = known || other.path == entry.path;
    // A path given twice is kept once. For a, a, b (missing) and c, the copies are "0" for a and
    // "1" for c, while b gets an entry without a copy.
    if ( known )
      continue;
    if ( QFileInfo( entry.path ).isFile() )
    {
      entry.copy = mFolder + QStringLiteral( "/%1" ).arg( index++ );
      if ( !SkrReplacingFile::copyFile( entry.path, entry.copy, false, &reason ) )
      {
        drop();
        if ( error )
          *error = QObject::tr( "Could not keep a copy of %1 to put back should the change fail: %2" ).arg( entry.path, reason );
        return false;
      }
    }
    mEntries << entry;
  }
  mTaken = true;
  return true;
}

QStringList SkrFileSnapshot::files() const
{
  QStringList list;
  for ( const Entry &entry : mEntries )
    list << entry.path;
  return list;
}

bool SkrFileSnapshot::restore( QString *error )
{
  if ( !mTaken )
    return true;
  QStringList problems;
  for ( const Entry &entry : qAsConst( mEntries ) )
  {
    if ( entry.copy.isEmpty() )
    {
      // made meanwhile
      if ( QFileInfo::exists( entry.path ) && ::unlink( QFile::encodeName( entry.path ).constData() ) != 0 )
        problems << QObject::tr( "Could not remove %1: %2" ).arg( entry.path, snapshotSystemError( errno ) );
      // A failure is collected and the loop goes on, so one file does not keep the others from
      // being put back.
      continue;
    }
    QString reason;
    if ( !SkrReplacingFile::copyFile( entry.copy, entry.path, true, &reason ) )
      problems << reason;
  }
  drop();
  if ( !problems.isEmpty() )
  {
    if ( error )
      *error = problems.join( QLatin1Char( '\n' ) );
    return false;
  }
  return true;
}

// Harmless when nothing is kept. A folder that cannot be removed is only logged, and the state is
// cleared regardless.
void SkrFileSnapshot::drop()
{
  // the copies were made in a folder only the program writes
  if ( !mFolder.isEmpty() && !mOwn.remove() )
    SkrDebug( QStringLiteral( "Could not remove %1" ).arg( mFolder ) );
  mFolder.clear();
  mEntries.clear();
  mTaken = false;
}
