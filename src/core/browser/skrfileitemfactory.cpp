#include "skrfileitemfactory.h"
#include "skrsourceaccess.h"

#include "skrapplication.h"
#include "skrerroritem.h"
#include "skrlayeritem.h"
#include "skrmultilayeritem.h"

#include <QFile>
#include <QObject>

#include <algorithm>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

namespace
{
  //! Extensions of files that only accompany a data file, or are not data at all.
  const QSet<QString> &fileItemCompanionSuffixes()
  {
    static const QSet<QString> sSuffixes
    {
      // shapefile indexes, projections, code pages
      QStringLiteral( "shx" ), QStringLiteral( "prj" ), QStringLiteral( "cpg" ), QStringLiteral( "qix" ),
      QStringLiteral( "sbn" ), QStringLiteral( "sbx" ), QStringLiteral( "fbn" ), QStringLiteral( "fbx" ),
      QStringLiteral( "ain" ), QStringLiteral( "aih" ), QStringLiteral( "atx" ), QStringLiteral( "ixs" ),
      QStringLiteral( "mxs" ), QStringLiteral( "qpj" ),
      // raster overviews, auxiliary data and world files
      QStringLiteral( "ovr" ), QStringLiteral( "aux" ), QStringLiteral( "rrd" ), QStringLiteral( "tfw" ),
      QStringLiteral( "tifw" ), QStringLiteral( "tiffw" ), QStringLiteral( "wld" ), QStringLiteral( "jgw" ),
      QStringLiteral( "jpgw" ), QStringLiteral( "pgw" ), QStringLiteral( "pngw" ), QStringLiteral( "gfw" ),
      QStringLiteral( "bpw" ), QStringLiteral( "bmpw" ), QStringLiteral( "j2w" ),
      // projects and layer styles
      QStringLiteral( "skr" ), QStringLiteral( "sml" ),
    };
    return sSuffixes;
  }

  //! Extensions of files of every GDAL/OGR driver, lower case.
  const QSet<QString> &fileItemDriverExtensions()
  {
    static const QSet<QString> sExtensions = []
    {
      SkrFileItemFactory::registerDrivers();
      QSet<QString> extensions;
      for ( int i = 0; i < GDALGetDriverCount(); ++i )
      {
        GDALDriverH driver = GDALGetDriver( i );
        for ( const char *key : { GDAL_DMD_EXTENSIONS, GDAL_DMD_EXTENSION } )
        {
          const char *value = GDALGetMetadataItem( driver, key, nullptr );
          if ( !value )
            continue;
          const QStringList parts = QString::fromUtf8( value ).toLower().split( QLatin1Char( ' ' ), Qt::SkipEmptyParts );
          for ( const QString &part : parts )
            extensions.insert( part );
        }
      }
      return extensions;
    }();
    return sExtensions;
  }

  //! Vector drivers whose files hold one layer and open cheaply (the geometry type sits in a header).
  bool fileItemOpensCheaply( const QByteArray &driver )
  {
    return driver == "ESRI Shapefile" || driver == "MapInfo File" || driver == "FlatGeobuf";
  }

  //! Vector drivers whose files hold one layer but are parsed whole when opened.
  bool fileItemIsSingleLayerText( const QByteArray &driver )
  {
    return driver == "GeoJSON" || driver == "GeoJSONSeq" || driver == "ESRIJSON" || driver == "CSV";
  }

  /**
   * Keeps GDAL on this thread from listing the directory each time a file of it is
   * identified or opened (drivers then look for companion files by name); restores the
   * thread's setting when it goes.
   */
  class FileItemNoReaddirGuard
  {
    public:
      FileItemNoReaddirGuard()
      {
        const char *previous = CPLGetThreadLocalConfigOption( "GDAL_DISABLE_READDIR_ON_OPEN", nullptr );
        mHadPrevious = previous;
        if ( previous )
          mPrevious = previous;
        CPLSetThreadLocalConfigOption( "GDAL_DISABLE_READDIR_ON_OPEN", "YES" );
      }
      ~FileItemNoReaddirGuard()
      {
        CPLSetThreadLocalConfigOption( "GDAL_DISABLE_READDIR_ON_OPEN", mHadPrevious ? mPrevious.constData() : nullptr );
      }
      FileItemNoReaddirGuard( const FileItemNoReaddirGuard & ) = delete;
      FileItemNoReaddirGuard &operator=( const FileItemNoReaddirGuard & ) = delete;

    private:
      bool mHadPrevious = false;
      QByteArray mPrevious;
  };

  //! GDAL's last message on this thread, or \a fallback when there is none.
  QString fileItemLastGdalMessage( const QString &fallback )
  {
    const QString message = QString::fromUtf8( CPLGetLastErrorMsg() ).trimmed();
    return message.isEmpty() ? fallback : message;
  }
}

SkrFileItemFactory::SkrFileItemFactory( const QStringList &fileNames )
{
  mEntries.reserve( fileNames.size() );
  for ( const QString &name : fileNames )
  {
    const QString lower = name.toLower();
    mLowerNames.insert( lower );
    mEntries.push_back( { lower, QFile::encodeName( name ) } );
  }
  std::sort( mEntries.begin(), mEntries.end(), []( const Entry &a, const Entry &b ) { return a.lowerName < b.lowerName; } );
  for ( size_t i = 0; i < mEntries.size(); ++i )
  {
    if ( mEntries[i].lowerName.endsWith( QLatin1String( ".adf" ) ) )
      mFolderEntries.push_back( i );
  }
}

std::vector<const char *> SkrFileItemFactory::siblingFiles( const QFileInfo &file ) const
{
  // a file that is not in the listing: GDAL looks for its companions itself
  if ( !mLowerNames.contains( file.fileName().toLower() ) )
    return {};
  const QString prefix = file.completeBaseName().toLower();
  std::vector<const char *> siblings;
  auto it = std::lower_bound( mEntries.begin(), mEntries.end(), prefix, []( const Entry &entry, const QString &key ) { return entry.lowerName < key; } );
  for ( ; it != mEntries.end() && it->lowerName.startsWith( prefix ); ++it )
    siblings.push_back( it->encodedName.constData() );
  for ( size_t i : mFolderEntries )
  {
    if ( !mEntries[i].lowerName.startsWith( prefix ) )
      siblings.push_back( mEntries[i].encodedName.constData() );
  }
  siblings.push_back( nullptr );
  return siblings;
}

void SkrFileItemFactory::registerDrivers()
{
  static const bool sRegistered = []
  {
    SkrApplication::registerOgrDrivers();
    return true;
  }();
  Q_UNUSED( sRegistered )
}

bool SkrFileItemFactory::isDataExtension( const QString &suffix )
{
  return !suffix.isEmpty() && fileItemDriverExtensions().contains( suffix.toLower() );
}

bool SkrFileItemFactory::isCompanionFile( const QFileInfo &file ) const
{
  const QString lower = file.fileName().toLower();
  for ( const char *end : { ".aux.xml", "-journal", "-wal", "-shm" } )
  {
    if ( lower.endsWith( QLatin1String( end ) ) )
      return true;
  }

  const QString suffix = file.suffix().toLower();
  if ( fileItemCompanionSuffixes().contains( suffix ) )
    return true;

  const QString base = lower.left( lower.size() - suffix.size() - 1 );
  // the attributes of a shapefile; a lone .dbf is a table of its own
  if ( suffix == QLatin1String( "dbf" ) && mLowerNames.contains( base + QLatin1String( ".shp" ) ) )
    return true;
  // metadata of another file ("roads.shp.xml")
  if ( suffix == QLatin1String( "xml" ) && mLowerNames.contains( base ) )
    return true;
  return false;
}

SkrDataItem *SkrFileItemFactory::createItem( const QFileInfo &file ) const
{
  if ( !file.isFile() || isCompanionFile( file ) || !isDataExtension( file.suffix() ) )
    return nullptr;

  registerDrivers();
  const QString path = file.absoluteFilePath();
  const QByteArray encodedPath = path.toUtf8();

  const FileItemNoReaddirGuard noReaddir;
  // looked at as a layer reads it: in its place, writing nothing
  const SkrSourceAccess::Confinement confinement( encodedPath, QString() );
  const SkrSourceAccess::ConfinementScope confined( confinement );
  const std::vector<const char *> siblings = siblingFiles( file );
  const char *const *siblingList = siblings.empty() ? nullptr : siblings.data();
  CPLPushErrorHandler( CPLQuietErrorHandler );
  CPLErrorReset();
  GDALDriverH driver = GDALIdentifyDriverEx( encodedPath.constData(), GDAL_OF_RASTER | GDAL_OF_VECTOR, nullptr, siblingList );
  if ( !driver )
  {
    CPLPopErrorHandler();
    return nullptr;
  }

  const QByteArray driverName( GDALGetDriverShortName( driver ) );
  const bool raster = GDALGetMetadataItem( driver, GDAL_DCAP_RASTER, nullptr );
  const bool vector = GDALGetMetadataItem( driver, GDAL_DCAP_VECTOR, nullptr );
  const QString name = file.fileName();
  const QString baseName = file.completeBaseName();
  SkrDataItem *item = nullptr;

  if ( raster && !vector )
  {
    SkrLayerItem *layer = new SkrLayerItem( nullptr, name, path, path, SkrLayerItem::Raster, QStringLiteral( "gdal" ) );
    layer->setNewLayerName( baseName );
    item = layer;
  }
  else if ( vector && !raster && fileItemIsSingleLayerText( driverName ) )
  {
    SkrLayerItem *layer = new SkrLayerItem( nullptr, name, path, path, SkrLayerItem::Vector, QStringLiteral( "ogr" ) );
    layer->setNewLayerName( baseName );
    item = layer;
  }
  else if ( vector && !raster && fileItemOpensCheaply( driverName ) )
  {
    const char *const allowed[] = { driverName.constData(), nullptr };
    GDALDatasetH ds = GDALOpenEx( encodedPath.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, allowed, nullptr, siblingList );
    if ( !ds )
    {
      item = new SkrErrorItem( nullptr, name, path, fileItemLastGdalMessage( QObject::tr( "%1 cannot be opened." ).arg( path ) ) );
    }
    else
    {
      const int count = GDALDatasetGetLayerCount( ds );
      if ( count == 1 )
      {
        OGRLayerH ogrLayer = GDALDatasetGetLayer( ds, 0 );
        const SkrLayerItem::LayerType type = SkrLayerItem::layerTypeFromOgr( OGR_L_GetGeomType( ogrLayer ) );
        SkrLayerItem *layer = new SkrLayerItem( nullptr, name, path, path, type, QStringLiteral( "ogr" ) );
        layer->setNewLayerName( baseName );
        item = layer;
      }
      else if ( count > 1 )
      {
        item = new SkrMultiLayerItem( nullptr, name, path, path );
      }
      else
      {
        item = new SkrErrorItem( nullptr, name, path, QObject::tr( "%1 holds no layer." ).arg( path ) );
      }
      GDALClose( ds );
    }
  }
  else
  {
    // several layers, or vector and raster data in one file: listed when expanded
    item = new SkrMultiLayerItem( nullptr, name, path, path );
  }

  CPLPopErrorHandler();
  return item;
}
