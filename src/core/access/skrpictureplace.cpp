#include "skrpictureplace.h"
#include "skrtrustrequests.h"

#include "skrapplication.h"
#include "skrlocalfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QUrl>

namespace
{
  QString placeTr( const char *text )
  {
    return QCoreApplication::translate( "SkrPicturePlace", text );
  }

  //! The files not trusted whose pictures were refused, first refused first.
  SkrTrustRequests &trustNeeded()
  {
    static SkrTrustRequests sTrustNeeded;
    return sTrustNeeded;
  }

  //! How many files wait for trust at most (a project names a handful; the rest adds nothing).
  const int MAX_FILES_NEEDING_TRUST = 64;

  //! How many refused pictures a thread keeps the names of (the latest).
  const int MAX_REFUSED_PICTURES = 256;

  //! The pictures refused on a thread for want of a trust: how many, and the latest names with their numbers.
  struct RefusedPictures
  {
    int count = 0;
    QList<QPair<int, QString> > latest;
  };
  thread_local RefusedPictures tRefusedPictures;

  //! Whether \a path names one of the toolkit's resources, which are part of the program.
  bool isResource( const QString &path )
  {
    return path.startsWith( QLatin1String( ":/" ) ) || path.startsWith( QLatin1String( "qrc:/" ), Qt::CaseInsensitive );
  }

  //! The resource \a path names, as a file name of the toolkit (":/...").
  QString resourceName( const QString &path )
  {
    if ( path.startsWith( QLatin1Char( ':' ) ) )
      return path;
    return QLatin1Char( ':' ) + QUrl( path ).path();
  }

  void appendFolder( QStringList &folders, const QString &folder )
  {
    if ( folder.isEmpty() || isResource( folder ) )
      return;
    const QString canonical = QFileInfo( folder ).canonicalFilePath();
    if ( !canonical.isEmpty() && QFileInfo( canonical ).isDir() && !folders.contains( canonical ) )
      folders << canonical;
  }

  //! The SVG folders, the program's and the user's, as they are now.
  QStringList symbolFolders()
  {
    QStringList folders;
    const QStringList paths = SkrApplication::svgPaths();
    for ( const QString &path : paths )
      appendFolder( folders, path );
    return folders;
  }
}

SkrPicturePlace SkrPicturePlace::namedBy( const QString &namingFile )
{
  SkrPicturePlace place;
  if ( namingFile.isEmpty() )
    return place;
  place.mConfined = true;
  place.mNamingFile = namingFile;
  // the folder of the file as named and of the file a link leads to
  const QFileInfo info( namingFile );
  appendFolder( place.mFolders, info.absolutePath() );
  const QString canonical = info.canonicalFilePath();
  if ( !canonical.isEmpty() )
    appendFolder( place.mFolders, QFileInfo( canonical ).absolutePath() );
  for ( const QString &folder : symbolFolders() )
  {
    if ( !place.mFolders.contains( folder ) )
      place.mFolders << folder;
  }
  return place;
}

SkrPicturePlace SkrPicturePlace::resourcesOnly()
{
  SkrPicturePlace place;
  place.mConfined = true;
  place.mResourcesOnly = true;
  return place;
}

SkrPicturePlace SkrPicturePlace::forReferencesIn( const QString &folder ) const
{
  if ( mConfined )
    return *this;
  SkrPicturePlace place;
  place.mConfined = true;
  appendFolder( place.mFolders, folder );
  for ( const QString &symbols : symbolFolders() )
  {
    if ( !place.mFolders.contains( symbols ) )
      place.mFolders << symbols;
  }
  return place;
}

bool SkrPicturePlace::contains( const QString &path ) const
{
  for ( const QString &folder : mFolders )
  {
    if ( path == folder || path.startsWith( folder.endsWith( QLatin1Char( '/' ) ) ? folder : folder + QLatin1Char( '/' ) ) )
      return true;
  }
  return false;
}

bool SkrPicturePlace::allows( const QString &path, QString *canonical, QString *error ) const
{
  if ( canonical )
    canonical->clear();
  if ( path.isEmpty() )
  {
    if ( error )
      *error = placeTr( "No file is named." );
    return false;
  }
  if ( isResource( path ) )
  {
    if ( canonical )
      *canonical = resourceName( path );
    return true;
  }
  // judged by the file it reaches: links resolved, "." and ".." taken out
  const QString reached = QFileInfo( path ).canonicalFilePath();
  if ( reached.isEmpty() )
  {
    if ( error )
      *error = placeTr( "%1 does not exist." ).arg( path );
    return false;
  }
  if ( !mConfined || contains( reached ) )
  {
    if ( canonical )
      *canonical = reached;
    return true;
  }

  if ( error )
  {
    if ( mResourcesOnly )
      *error = placeTr( "%1 is a local file, and content from a server shows only pictures inside it." ).arg( path );
    else if ( mNamingFile.isEmpty() )
      *error = placeTr( "%1 lies outside the folder of the drawing that references it and the SVG folders." ).arg( path );
    else
      *error = placeTr( "%1 lies outside the folder of %2 and the SVG folders: pictures from elsewhere are read once %2 is trusted." )
               .arg( path, mNamingFile );
  }
  if ( !mNamingFile.isEmpty() )
  {
    trustNeeded().note( mNamingFile, MAX_FILES_NEEDING_TRUST );
    // a picture the trust would let in (a file; a device or a pipe is no picture, trusted or not)
    if ( QFileInfo( reached ).isFile() )
    {
      RefusedPictures &refused = tRefusedPictures;
      refused.latest << qMakePair( ++refused.count, path );
      if ( refused.latest.size() > MAX_REFUSED_PICTURES )
        refused.latest.removeFirst();
    }
  }
  return false;
}

bool SkrPicturePlace::read( const QString &path, QByteArray &data, QString *error, qint64 maxSize ) const
{
  data.clear();
  QString file;
  if ( !allows( path, &file, error ) )
    return false;
  return SkrLocalFile::read( file, data, error, maxSize < 0 ? SkrLocalFile::maxSize() : maxSize );
}

QStringList SkrPicturePlace::takeFilesNeedingTrust()
{
  return trustNeeded().take();
}

int SkrPicturePlace::refusalCount()
{
  return tRefusedPictures.count;
}

QStringList SkrPicturePlace::refusedSince( int count )
{
  QStringList paths;
  for ( const QPair<int, QString> &refused : qAsConst( tRefusedPictures.latest ) )
  {
    if ( refused.first > count && !paths.contains( refused.second ) )
      paths << refused.second;
  }
  return paths;
}

bool SkrPicturePlace::operator==( const SkrPicturePlace &other ) const
{
  return mConfined == other.mConfined && mResourcesOnly == other.mResourcesOnly && mNamingFile == other.mNamingFile && mFolders == other.mFolders;
}
