/*
 * Resolves the links in paths while asking the file system as little as it can. A plain absolute
 * path is cut at its last slash; folder() resolves the first part, from a per-thread table while a
 * scope is open, and joined() puts the name back. Paths written in other ways go to QFileInfo,
 * since cutting their text could give the wrong folder. Folders that were not found are not
 * remembered, so one made later in the same scope is still seen.
 */
#include "skrresolvedplaces.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

namespace
{
  struct Remembered
  {
    // Counts nested scopes, so that an inner one that ends leaves the table to the outer one.
    int scopes = 0;
    QHash<QString, QString> folders;
  };

  // Belongs to one thread and so needs no lock; a scope has to end on the thread it began on.
  thread_local Remembered tRemembered;

  /**
   * Whether \a path is absolute and says each folder once, the plain way (no "//", ".", ".."
   * nor a closing "/"): its folder and its name are then read off the text itself.
   */
  bool plainAbsolute( const QString &path )
  {
    const int size = path.size();
    const ushort *text = path.utf16();
    if ( size < 2 || text[0] != '/' || text[size - 1] == '/' )
      return false;
    for ( int i = 0; i < size; ++i )
    {
      if ( text[i] != '/' )
        continue;
      // the part after this slash: empty, "." or ".."
      const ushort next = text[i + 1]; // (not past the end: the text ends with no slash)
      if ( next == '/' )
        return false;
      // Refuses "/a/." and "/a/../b" but lets "/a/.b" and "/a/..b" through, as a part is special
      // only when nothing follows its dots.
      if ( next == '.' && ( i + 2 == size || text[i + 2] == '/' || ( text[i + 2] == '.' && ( i + 3 == size || text[i + 3] == '/' ) ) ) )
        return false;
    }
    return true;
  }

  QString joined( const QString &folder, const QString &name )
  {
    // The root already ends with its slash: "/" and "b" give "/b", not "//b".
    return folder == QLatin1String( "/" ) ? folder + name : folder + QLatin1Char( '/' ) + name;
  }
}

SkrResolvedPlaces::Scope::Scope()
{
  ++tRemembered.scopes;
}

SkrResolvedPlaces::Scope::~Scope()
{
  if ( --tRemembered.scopes == 0 )
    tRemembered.folders.clear();
}

QString SkrResolvedPlaces::folder( const QString &folder )
{
  if ( tRemembered.scopes == 0 )
    return QFileInfo( folder ).canonicalFilePath();
  const auto known = tRemembered.folders.constFind( folder );
  if ( known != tRemembered.folders.constEnd() )
    return known.value();
  const QString resolved = QFileInfo( folder ).canonicalFilePath();
  if ( !resolved.isEmpty() )
    tRemembered.folders.insert( folder, resolved );
  return resolved;
}

QString SkrResolvedPlaces::folderResolved( const QString &path )
{
  if ( !plainAbsolute( path ) )
  {
    const QFileInfo info( path );
    const QString resolved = folder( info.absolutePath() );
    return resolved.isEmpty() ? info.absoluteFilePath() : joined( resolved, info.fileName() );
  }
  const int slash = path.lastIndexOf( QLatin1Char( '/' ) );
  // For "/b" the text before the slash is empty, so the root is named outright.
  const QString resolved = folder( slash == 0 ? QStringLiteral( "/" ) : path.left( slash ) );
  return resolved.isEmpty() ? path : joined( resolved, path.mid( slash + 1 ) );
}

QString SkrResolvedPlaces::fileResolved( const QString &path )
{
  if ( tRemembered.scopes == 0 || !plainAbsolute( path ) )
    return QFileInfo( path ).canonicalFilePath();
  struct stat standing;
  const bool there = ::lstat( QFile::encodeName( path ).constData(), &standing ) == 0;
  return fileResolved( path, there ? &standing : nullptr );
}

QString SkrResolvedPlaces::fileResolved( const QString &path, const struct stat *standing )
{
  if ( !plainAbsolute( path ) )
    return QFileInfo( path ).canonicalFilePath();
  if ( !standing )
    return QString();
  // The link may lead to another folder, so resolving the folder it stands in would not be enough.
  if ( S_ISLNK( standing->st_mode ) )
    return QFileInfo( path ).canonicalFilePath();
  // not a link: the file in its folder resolved
  const int slash = path.lastIndexOf( QLatin1Char( '/' ) );
  const QString resolved = folder( slash == 0 ? QStringLiteral( "/" ) : path.left( slash ) );
  return resolved.isEmpty() ? QFileInfo( path ).canonicalFilePath() : joined( resolved, path.mid( slash + 1 ) );
}
