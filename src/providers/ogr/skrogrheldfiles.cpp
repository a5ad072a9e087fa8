// The OGR provider's hold on the files it read: a write lands only on the records the layer
// read (see SkrHeldFiles), and only while the data set has the fields and the geometry type
// the layer read.

#include "skrogrprovider.h"
#include "skrogrprovider_p.h"

#include "skrogrconnectionstring.h"
#include "skrsqlitereadbudget.h"

#include "skrwriteturn.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cpl_string.h>

using namespace SkrOgrProviderDetail;

namespace
{
  //! The extensions of the files of a data set of several files whose state tells its records; empty for other drivers.
  QStringList recordFileExtensions( const char *driver )
  {
    if ( qstrcmp( driver, "ESRI Shapefile" ) == 0 )
      return { QStringLiteral( "shp" ), QStringLiteral( "shx" ), QStringLiteral( "dbf" ) };
    if ( qstrcmp( driver, "MapInfo File" ) == 0 )
      return { QStringLiteral( "tab" ), QStringLiteral( "dat" ), QStringLiteral( "map" ), QStringLiteral( "id" ),
               QStringLiteral( "mif" ), QStringLiteral( "mid" ) };
    return QStringList();
  }

  //! The local files of GDAL's list of the files of \a dataset whose extension is among \a extensions (any, when empty).
  QStringList listedFiles( GDALDatasetH dataset, const QStringList &extensions )
  {
    QStringList files;
    char **list = GDALGetFileList( dataset );
    for ( char **file = list; file && *file; ++file )
    {
      const QFileInfo info( QFile::decodeName( *file ) );
      if ( !info.isFile() )
        continue;
      bool wanted = extensions.isEmpty();
      for ( const QString &extension : extensions )
        wanted = wanted || info.suffix().compare( extension, Qt::CaseInsensitive ) == 0;
      if ( wanted )
        files << info.absoluteFilePath();
    }
    CSLDestroy( list );
    files.removeDuplicates();
    return files;
  }
}

QStringList SkrOgrProvider::heldFiles() const
{
  // only what the provider may write: a local data set of a driver that changes files
  if ( !mDataset || !mDriver || !mCanUpdate || SkrOgrConnectionString::isConnectionString( mFilePath ) )
    return QStringList();
  const QStringList extensions = recordFileExtensions( GDALGetDriverShortName( mDriver ) );
  if ( !extensions.isEmpty() )
    return listedFiles( mDataset, extensions );
  const QFileInfo info( mFilePath );
  if ( info.isFile() )
    return QStringList { info.absoluteFilePath() };
  // a folder (a file geodatabase), or a file GDAL's open syntax names ("GPKG:path:table")
  const QStringList files = listedFiles( mDataset, QStringList() );
  if ( info.isDir() || files.isEmpty() )
    return files;
  return QStringList { files.first() };
}

bool SkrOgrProvider::sameLayoutAsRead() const
{
  return !mLayoutRead || sameLayout( mFieldsRead, mTypeRead );
}

void SkrOgrProvider::noteLayoutRead()
{
  if ( !mLayer )
    return;
  mLayoutRead = true;
  mFieldsRead = mAttributeFields;
  mTypeRead = mGeomType;
}

void SkrOgrProvider::holdFiles()
{
  noteLayoutRead();
  mHold.reset();
  const QStringList files = heldFiles();
  if ( files.isEmpty() )
    return;
  // a file is another once anybody wrote it; a database's header tells a write (or a file
  // copied over it in place) by its change counter too
  const SkrHeldFiles::Identity identity = heldIdentity();
  QString key = mFileKey;
  if ( key.isEmpty() )
    key = QFileInfo( files.first() ).canonicalFilePath();
  const QString description = mRequestedLayerName.isEmpty() ? mFilePath : QStringLiteral( "%1 (%2)" ).arg( mFilePath, mRequestedLayerName );
  // the layer read: a write into another layer of a database leaves its records as they are
  const QString table = mLayer ? decoded( OGR_L_GetName( mLayer ) ) : QString();
  mHold.reset( new SkrHeldFiles::Hold( this, key, files, identity, description, table ) );
  // a write of the program into another table of a database file commits only once no
  // reading of the file is in the middle of a statement
  mHold->setLetGo( [this] { letGoOfReading(); } );
}

void SkrOgrProvider::letGoOfReading()
{
  if ( !mLayer || mReadEnded || mReadMoved || mReadPosition == 0 )
    return;
  // the features read ahead stay; the next batch puts OGR's reading back where it was
  OGR_L_ResetReading( mLayer );
  mReadMoved = true;
}

QStringList SkrOgrProvider::filesToGlance() const
{
  if ( mHold )
    return mHold->files();
  // before the first opening: the file, and those beside it a data set of several files has
  const QFileInfo info( mFilePath );
  if ( !info.isFile() )
    return QStringList();
  QStringList files { info.absoluteFilePath() };
  const QString base = info.absolutePath() + QLatin1Char( '/' ) + info.completeBaseName() + QLatin1Char( '.' );
  for ( const char *driver : { "ESRI Shapefile", "MapInfo File" } )
  {
    const QStringList extensions = recordFileExtensions( driver );
    if ( !extensions.contains( info.suffix(), Qt::CaseInsensitive ) )
      continue;
    for ( const QString &extension : extensions )
    {
      for ( const QString &name : { base + extension, base + extension.toUpper() } )
      {
        if ( QFileInfo::exists( name ) )
          files << name;
      }
    }
  }
  return files;
}

void SkrOgrProvider::openAndHold()
{
  // a write another makes between the reading and the look at the files would pass for read
  constexpr int attempts = 3;
  for ( int attempt = 1;; ++attempt )
  {
    const SkrHeldFiles::Glance before( filesToGlance(), heldIdentity() );
    mValid = open();
    holdFiles();
    if ( !mHold || !mHold->changedSince( before ) )
      return;
    if ( attempt == attempts )
    {
      mHold->readAt( before );
      return;
    }
    close();
  }
}

SkrHeldFiles::Identity SkrOgrProvider::heldIdentity() const
{
  // (before the first opening, what a file turns out to be tells)
  return mDataset && mKeepsFileState ? SkrHeldFiles::SameContent : SkrHeldFiles::SameDatabase;
}

bool SkrOgrProvider::takesWriteTurns() const
{
  // SQLite's own locks give the writes of a database turns
  return mKeepsFileState && mHold;
}

bool SkrOgrProvider::takeWriteTurn( SkrWriteTurn &turn, QString &refusal )
{
  if ( !takesWriteTurns() )
    return true;
  QString error;
  if ( turn.take( commitMainFile(), SkrSqliteReadBudget::configuredLimit, &error ) )
    return true;
  refusal = tr( "Nothing was written to %1: %2." ).arg( mFilePath, error );
  return false;
}

bool SkrOgrProvider::followFiles( bool *readAnew )
{
  if ( readAnew )
    *readAnew = false;
  if ( mInCommit )
    return mFieldsChangedUnder.isEmpty();
  // another provider of the program wrote the file (what the driver keeps of it is stale), or
  // anybody else did: read anew
  bool stale = false;
  if ( !mFileKey.isEmpty() && mDataset && mKeepsFileState )
  {
    QMutexLocker locker( &fileUsesMutex() );
    stale = fileUses().value( mFileKey ).generation != mFileGeneration;
  }
  const bool anew = mHold && !mHold->isAsSeen();
  if ( stale || anew )
  {
    if ( readAnew )
      *readAnew = true;
    const SkrFieldMap fieldsBefore = mAttributeFields;
    const Skerry::WkbType typeBefore = mGeomType;
    // what the driver writes as it lets go of the files comes before the look at them
    const SkrHeldFiles::Identity identity = heldIdentity();
    close();
    const std::unique_ptr<SkrHeldFiles::Glance> before( anew && mHold ? new SkrHeldFiles::Glance( mHold->files(), identity ) : nullptr );
    mValid = open();
    if ( mHold )
      mHold->lookAgain();
    if ( before && mHold )
      mHold->seenNow( *before );
    if ( mValid && mFieldsChangedUnder.isEmpty() && !sameLayout( fieldsBefore, typeBefore ) )
    {
      // the layer's fields are the ones it read: values read now would go under other names
      mFieldsChangedUnder = tr( "%1 no longer has the fields or the geometry type the layer read (%2): its features are not read under the names the layer has. "
                                "Reload the layer to read the data as it is now." )
                            .arg( mFilePath, layoutChange( fieldsBefore, typeBefore ) );
    }
  }
  return mFieldsChangedUnder.isEmpty();
}

bool SkrOgrProvider::sameLayout( const SkrFieldMap &fields, Skerry::WkbType type ) const
{
  if ( type != mGeomType || fields.size() != mAttributeFields.size() )
    return false;
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    const auto now = mAttributeFields.constFind( it.key() );
    if ( now == mAttributeFields.constEnd() || now->name() != it->name() || now->type() != it->type() )
      return false;
  }
  return true;
}

QString SkrOgrProvider::layoutChange( const SkrFieldMap &fields, Skerry::WkbType type ) const
{
  QStringList was;
  QStringList is;
  for ( const SkrField &field : fields )
    was << field.name();
  for ( const SkrField &field : qAsConst( mAttributeFields ) )
    is << field.name();
  if ( was != is )
    return tr( "it had the fields %1, it has %2" ).arg( was.join( QStringLiteral( ", " ) ), is.join( QStringLiteral( ", " ) ) );
  if ( type != mGeomType )
    return tr( "its geometry type changed" );
  return tr( "the types of its fields changed" );
}

bool SkrOgrProvider::writeLandsOnRecordsRead( int capability, QString &refusal )
{
  QString change;
  if ( !mHold || mHold->isAsRead( &change ) )
    return true;
  refusal = tr( "%1 no longer holds the records the layer read (%2 since): nothing was written. Reload the layer to edit the data as it is now." )
            .arg( mFilePath, change );
  // Additions name no record read: they land on what the file holds now (read anew before
  // they are written), as long as it has the fields and the geometry type the layer read.
  // (read anew as the write began: under its turn, or a database's lock, where it looks again)
  return capability == AddFeatures && sameLayoutAsRead() && mFieldsChangedUnder.isEmpty();
}

bool SkrOgrProvider::filesAsRead( QString &refusal )
{
  QString change;
  if ( !mHold || mHold->isAsRead( &change ) )
    return true;
  refusal = tr( "%1 no longer holds the records the layer read (%2 since): nothing was written. Reload the layer to edit the data as it is now." )
            .arg( mFilePath, change );
  return false;
}

void SkrOgrProvider::filesWritten()
{
  if ( mHold )
    mHold->written( !mIdsMoved );
  mIdsMoved = false;
}
