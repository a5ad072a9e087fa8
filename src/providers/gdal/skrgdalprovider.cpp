/*
 * Reads rasters through GDAL: blocks, resampled windows, statistics, histograms, pyramids, point
 * queries and a simple rendering. open() checks the source, opens the base dataset, lays a
 * north-up warped view over rotated or flipped data and stores size, transform, extent and
 * reference system for the other methods. Pixels come from that view, while statistics and
 * histograms use a handle of their own and pyramids are built on the file itself. Methods that
 * reach GDAL mostly take the mutex, then the confinement scope, then a timed read scope. They call
 * one another with the mutex held, so it must allow locking again on the same thread.
 */
#include "skrgdalprovider.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdalwarper.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "skrapplication.h"
#include "skrdatasourceuri.h"
#include "skrdrawbudget.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrogrconnectionstring.h"
#include "skropenbudget.h"
#include "skrpostgresconnections.h"
#include "skrpostgresfilter.h"
#include "skrsourceaccess.h"
#include "skrrasterlayer.h"

static const QString GDAL_KEY = QStringLiteral( "gdal" );
static const QString GDAL_DESCRIPTION = QStringLiteral( "GDAL data provider" );

namespace
{
  //! Collects the GDAL errors raised on this thread while it lives.
  class GdalErrorCollector
  {
    public:
      GdalErrorCollector()
      {
        // The handler goes on this thread's handler stack with the address of this object, so
        // collectors must be nested like scopes and must not be copied or moved. While one lives,
        // GDAL's messages do not reach the handler below it.
        CPLPushErrorHandlerEx( &GdalErrorCollector::handler, this );
      }
      ~GdalErrorCollector()
      {
        CPLPopErrorHandler();
      }
      QString text() const { return mMessages.join( QLatin1Char( '\n' ) ); }
      bool isEmpty() const { return mMessages.isEmpty(); }

    private:
      static void CPL_STDCALL handler( CPLErr err, CPLErrorNum, const char *msg )
      {
        GdalErrorCollector *self = static_cast<GdalErrorCollector *>( CPLGetErrorHandlerUserData() );
        // Warnings are dropped, and only the first 20 failures are kept: a damaged file can raise
        // one for each block read.
        if ( self && err >= CE_Failure && self->mMessages.size() < 20 )
          self->mMessages << QString::fromUtf8( msg );
      }
      QStringList mMessages;
  };

  /**
   * Turns GDAL's side-car persistence (".aux.xml") off on this thread while it lives: some
   * drivers set it up only when first needed, so it must stay off from opening a handle
   * to closing it.
   */
  class PamOff
  {
    public:
      PamOff() { CPLSetThreadLocalConfigOption( "GDAL_PAM_ENABLED", "NO" ); }
      // A null value removes the thread's own setting, so the global one applies again. It does
      // not bring back an earlier thread setting: a nested PamOff would end the effect of the
      // outer one.
      ~PamOff() { CPLSetThreadLocalConfigOption( "GDAL_PAM_ENABLED", nullptr ); }
      PamOff( const PamOff & ) = delete;
      PamOff &operator=( const PamOff & ) = delete;
  };

  int CPL_STDCALL progressCallback( double complete, const char *message, void *data )
  {
    // The data pointer is the provider handed to GDAL together with this callback. GDAL counts
    // from 0 to 1 and the signal carries percent, so 0.25 is sent as 25.
    SkrRasterDataProvider *provider = static_cast<SkrRasterDataProvider *>( data );
    if ( provider )
      emit provider->progress( 0, complete * 100.0, QString::fromUtf8( message ? message : "" ) );
    // TRUE lets GDAL go on; FALSE would cancel the running computation.
    return TRUE;
  }

  //! \a noData as the values of band \a b hold it: a 32-bit float band stores it rounded to a float.
  double storedNoData( GDALRasterBandH b, double noData )
  {
    const GDALDataType t = b ? GDALGetRasterDataType( b ) : GDT_Unknown;
    // A no-data value of 0.1 comes back from a 32-bit float band as 0.100000001490116, so
    // comparing pixels with 0.1 would miss them all. Infinite, NaN and out-of-range values stay as
    // they are, since they have no finite float to round to.
    if ( ( t == GDT_Float32 || t == GDT_CFloat32 ) && std::isfinite( noData ) && std::fabs( noData ) <= std::numeric_limits<float>::max() )
      return static_cast<double>( static_cast<float>( noData ) );
    return noData;
  }

  bool permitsWriting( const QFileInfo &fi )
  {
    // Respect the permission bits even where the process could write anyway (root).
    const QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // A file of mode 0444 is writable for root by isWritable(), but has none of the three write
    // bits and is refused here. Folders are checked by the same rule.
    return fi.exists() && fi.isWritable() && ( fi.permissions() & anyWrite );
  }

  //! Whether \a gt places pixels at all: finite numbers, and cells of some size.
  bool placesPixels( const double gt[6] )
  {
    for ( int i = 0; i < 6; ++i )
    {
      if ( !std::isfinite( gt[i] ) )
        return false;
    }
    // This is the signed area of a cell. Cells of 30 by -30 without rotation give -900; a cell
    // width of 0 gives 0, and every column would fall on the same line.
    return gt[1] * gt[5] - gt[2] * gt[4] != 0;
  }

  /**
   * For a format that stores every cell as text (a value and a separator), whether its file
   * holds the cells its header names: a header naming more cells than the file has bytes for,
   * or rows whose values run out, is impossible, and reading past a missing row would never
   * end (each missing row reads every row before it again). Other formats are not judged
   * here (true).
   */
  bool textGridHoldsItsCells( GDALDatasetH ds, QString &why )
  {
    GDALDriverH driver = GDALGetDatasetDriver( ds );
    const QString shortName = driver ? QString::fromUtf8( GDALGetDriverShortName( driver ) ) : QString();
    static const QStringList textGrids { QStringLiteral( "AAIGrid" ), QStringLiteral( "GRASSASCIIGrid" ) };
    if ( !textGrids.contains( shortName ) )
      return true;
    // The first name in the list is taken as the main file. GDAL hands the list over to the
    // caller, so it is copied into a QString before CSLDestroy() frees it.
    char **files = GDALGetFileList( ds );
    const QString file = files && files[0] ? QString::fromUtf8( files[0] ) : QString();
    CSLDestroy( files );
    VSIStatBufL stat;
    // Without a file whose size can be asked there is nothing to compare with, so the grid passes.
    if ( file.isEmpty() || VSIStatL( file.toUtf8().constData(), &stat ) != 0 )
      return true;
    const int width = GDALGetRasterXSize( ds );
    const int height = GDALGetRasterYSize( ds );
    // Computed as double, because the product of two ints may not fit an int.
    const double cells = static_cast<double>( width ) * height * std::max( 1, GDALGetRasterCount( ds ) );
    // Each cell needs at least one character and a separator, except that the last separator may
    // be missing. A grid of 3 x 2 cells needs 2 * 6 - 1 = 11 bytes; a file of 10 is refused.
    if ( static_cast<double>( stat.st_size ) < 2.0 * cells - 1.0 )
    {
      why = QObject::tr( "its header names %1 x %2 cells, more than its %3 bytes can hold" )
            .arg( width ).arg( height ).arg( static_cast<qint64>( stat.st_size ) );
      return false;
    }
    // Every row read once, in order (what the first draw reads anyway): a row read after one
    // that fails would read all the rows before it again, over and over.
    GDALRasterBandH band = GDALGetRasterCount( ds ) > 0 ? GDALGetRasterBand( ds, 1 ) : nullptr;
    int blockWidth = 0, blockHeight = 0;
    if ( band )
      GDALGetBlockSize( band, &blockWidth, &blockHeight );
    // The pass below makes sense only when one block is exactly one row. With other block shapes
    // the grid passes on its size alone.
    if ( !band || blockWidth != width || blockHeight != 1 )
      return true;
    std::vector<char> row( static_cast<size_t>( width ) * std::max( 1, GDALGetDataTypeSizeBytes( GDALGetRasterDataType( band ) ) ) );
    for ( int y = 0; y < height; ++y )
    {
      // The first failing row ends the pass. Rows are counted from 1 in the message, so a failure
      // at y = 3 is reported as row 4.
      if ( GDALReadBlock( band, 0, y, row.data() ) != CE_None )
      {
        why = QObject::tr( "its values end in row %1 of the %2 its header names" ).arg( y + 1 ).arg( height );
        return false;
      }
    }
    return true;
  }

  // Turns the name of a resampling method into one GDALBuildOverviews() knows. Case and outer
  // spaces do not matter, "Nearest neighbour" matches by its beginning, and an unknown name falls
  // back to NEAREST instead of failing.
  QString gdalResampling( const QString &method )
  {
    const QString m = method.trimmed().toUpper();
    if ( m.isEmpty() || m.startsWith( QLatin1String( "NEAREST" ) ) )
      return QStringLiteral( "NEAREST" );
    if ( m == QLatin1String( "AVERAGE" ) || m == QLatin1String( "GAUSS" ) || m == QLatin1String( "CUBIC" )
         || m == QLatin1String( "CUBICSPLINE" ) || m == QLatin1String( "LANCZOS" ) || m == QLatin1String( "MODE" )
         || m == QLatin1String( "AVERAGE_MAGPHASE" ) || m == QLatin1String( "BILINEAR" ) || m == QLatin1String( "RMS" ) )
      return m;
    return QStringLiteral( "NEAREST" );
  }
}

// The two facts about who named the source are taken once, here, and serve every later open() too,
// including those from reload() and buildPyramids(). A failed open() still leaves a usable object:
// callers have to ask isValid() and can read lastError().
SkrGdalProvider::SkrGdalProvider( const QString &uri )
  : SkrRasterDataProvider( uri )
  , mNamingFile( SkrSourceAccess::untrustedNamingFile() )
  , mNamedByFile( !SkrSourceAccess::namingFile().isEmpty() )
{
  // The drivers must be registered before open(), or GDAL would know no format to try.
  SkrApplication::registerOgrDrivers();
  open();
}

SkrGdalProvider::~SkrGdalProvider()
{
  close();
}

// May be called at any time, also twice. The error texts and sublayers are left alone, so open()
// can set an error, close and still have it reported.
void SkrGdalProvider::close()
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  // The warped view reads from the base dataset, so it is closed first. Without a warp both
  // pointers are the same handle, which must be closed only once.
  if ( mGdalDataset && mGdalDataset != mGdalBaseDataset )
    GDALClose( mGdalDataset );
  if ( mGdalBaseDataset )
    GDALClose( mGdalBaseDataset );
  mGdalDataset = nullptr;
  mGdalBaseDataset = nullptr;
  mTransparencyBand = 0;
  mValid = false;
}

void SkrGdalProvider::setError( const QString &title, const QString &message )
{
  mErrorTitle = title;
  // the password of a connection string stays out of messages
  mError = SkrOgrConnectionString::maskPassword( message, dataSourceUri() );
  SkrDebug( QStringLiteral( "%1: %2" ).arg( title, mError ) );
}

// Opens or reopens the source and returns whether it can be read. The checks on the source name
// come before GDAL is given anything; after that the dataset is opened under limits and its header
// is judged. An early return leaves the provider closed and invalid with the error set.
bool SkrGdalProvider::open()
{
  QMutexLocker locker( &mMutex );
  close();
  mErrorTitle.clear();
  mError.clear();
  mSubLayers.clear();

  const QString uri = dataSourceUri();
  if ( uri.isEmpty() )
  {
    setError( tr( "Invalid data source" ), tr( "No data source given." ) );
    return false;
  }

  // what the source may make the program read (the network, pipes, devices, files named by a virtual raster)
  QString refused;
  if ( !SkrSourceAccess::check( uri, &refused ) )
  {
    setError( tr( "Invalid data source" ), tr( "%1 could not be opened as a raster: %2" ).arg( uri, refused ) );
    return false;
  }
  // a PostGIS raster: what GDAL puts into its statements, and the files libpq reads
  if ( !SkrPostgresFilter::checkGdalSource( uri, &refused ) )
  {
    setError( tr( "Invalid data source" ), tr( "%1 could not be opened as a raster: %2" ).arg( uri, refused ) );
    return false;
  }

  // a database a project not trusted names: a server and database it names itself, or the
  // project's trust first
  if ( !mNamingFile.isEmpty() && !SkrOgrConnectionString::rasterDriverConnection( uri ).isEmpty() )
  {
    const QString awaiting = SkrPostgresConnections::awaitingTrust( uri, SkrOgrConnectionString::RasterReader, mNamingFile );
    if ( !awaiting.isEmpty() )
    {
      setError( tr( "Invalid data source" ), tr( "%1 could not be opened as a raster: %2" ).arg( uri, SkrSourceAccess::refuseUntilTrusted( awaiting, mNamingFile ) ) );
      return false;
    }
  }

  // a database connection gets libpq's own credentials only where the user's settings send
  // them (a project not trusted: nothing of them but a stored connection's), and its
  // statements stop at the read time limit
  const QString forDriver = SkrPostgresConnections::forRasterDriver( uri, !mNamingFile.isEmpty(), &refused );
  // An empty name means the source was refused, with the reason in refused. Otherwise the name for
  // the driver may differ from the source's own, so GDAL gets forDriver while the messages quote
  // uri.
  if ( forDriver.isEmpty() )
  {
    setError( tr( "Invalid data source" ), tr( "%1 could not be opened as a raster: %2" ).arg( uri, refused ) );
    return false;
  }
  // a database server off this machine is the network's
  if ( !SkrPostgresConnections::checkNetwork( forDriver, SkrOgrConnectionString::RasterReader, mNamingFile, &refused ) )
  {
    setError( tr( "Invalid data source" ), tr( "%1 could not be opened as a raster: %2" ).arg( uri, refused ) );
    return false;
  }
  const QByteArray gdalName = forDriver.toUtf8();
  // what it may make GDAL read and with which drivers, from now on for every read of it; a
  // database raster (its connection string checked above) opens with its own driver, also
  // when a project names it
  mConfinement = SkrSourceAccess::Confinement( gdalName, mNamingFile );
  if ( SkrOgrConnectionString::isConnectionString( uri ) && uri.trimmed().startsWith( QLatin1String( "PG:" ), Qt::CaseInsensitive ) )
    mConfinement.permitDriver( QStringLiteral( "PostGISRaster" ) );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );

  // The tiles of a GeoPackage (or MBTiles) raster are read by SQL, from a table that may be a
  // view stored in the file: the opening and every read are bounded in time like the reads
  // of a vector layer from such a file. The driver's databases are watched as they open.
  mReadBudget.setLimit( SkrSqliteReadBudget::configuredLimit() );
  // Cleared for each opening, so that a time-out before a reload() is neither taken for one of the
  // new dataset nor keeps a new one from being reported.
  mReadBudget.setExhausted( false );
  mOutOfTimeReported = false;
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  // and what comes out of compressed files as a source a project names opens
  const SkrOpenBudget::Scope openBudget( QString::fromUtf8( gdalName ), mNamedByFile, SkrDrawBudget::configuredLimit() );

  // Set up before the opening, since the reasons for a failure exist only as errors raised during
  // it.
  GdalErrorCollector errors;
  // GDAL_OF_VERBOSE_ERROR makes GDAL raise an error when no driver takes the source; without the
  // flag it would just return null.
  mGdalBaseDataset = GDALOpenEx( gdalName.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr );
  // A spent budget fails the opening even if GDAL returned a dataset, which then has to be closed
  // here.
  if ( openBudget.spent() )
  {
    if ( mGdalBaseDataset )
      GDALClose( mGdalBaseDataset );
    mGdalBaseDataset = nullptr;
    setError( tr( "Invalid data source" ), tr( "%1 could not be opened as a raster: %2" ).arg( uri, openBudget.message() ) );
    return false;
  }
  if ( !mGdalBaseDataset )
  {
    // The message is chosen in order: a time-out first, then the reasons GDAL raised, and "unknown
    // format" when there are none.
    const QStringList reasons = SkrSourceAccess::openFailureReasons( errors.isEmpty() ? QString() : errors.text(), mConfinement, GDAL_OF_RASTER );
    QString reason = reasons.isEmpty() ? tr( "unknown format" ) : reasons.join( QLatin1Char( '\n' ) );
    // refused for a password the program kept from it: said so, and why
    if ( !mNamingFile.isEmpty() && forDriver.contains( SkrOgrConnectionString::noPasswordFile() ) )
      reason = SkrPostgresConnections::heldBackMessage( reason, mNamingFile, SkrPostgresConnections::placeName( uri, SkrOgrConnectionString::RasterReader ) );
    setError( tr( "Invalid data source" ),
              mReadBudget.exhausted() ? mReadBudget.exhaustedMessage( uri, false )
              : tr( "%1 could not be opened as a raster: %2" ).arg( uri, reason ) );
    return false;
  }

  // Collected before the header is judged: the list survives close(), so a container whose own
  // raster is refused below can still offer its sublayers.
  mSubLayers = collectSubLayers();

  // an impossible header (cells of no size, corners that are no numbers, more cells than the
  // file holds) is refused: nothing could be placed, and reading could go on for ever
  QString impossible;
  mHasGeoTransform = GDALGetGeoTransform( mGdalBaseDataset, mGeoTransform ) == CE_None;
  // The result of textGridHoldsItsCells() can be ignored because it fills impossible exactly when
  // it returns false. Its pass over the rows is skipped when the georeferencing has already
  // failed.
  if ( mHasGeoTransform && !placesPixels( mGeoTransform ) )
    impossible = tr( "its georeferencing places no cells (a cell size of 0, or coordinates that are no finite numbers)" );
  else
    textGridHoldsItsCells( mGdalBaseDataset, impossible );
  if ( !impossible.isEmpty() )
  {
    setError( tr( "Invalid data source" ), tr( "%1 could not be opened as a raster: %2." ).arg( uri, impossible ) );
    close();
    return false;
  }
  if ( !mHasGeoTransform || mGeoTransform[1] == 0 || mGeoTransform[5] == 0 )
  {
    // No georeferencing: one map unit per pixel, the image above the origin's row.
    mHasGeoTransform = false;
    // With this transform an image of 100 x 50 pixels covers x from 0 to 100 and y from -50 to 0.
    mGeoTransform[0] = 0;
    mGeoTransform[1] = 1;
    mGeoTransform[2] = 0;
    mGeoTransform[3] = 0;
    mGeoTransform[4] = 0;
    mGeoTransform[5] = -1;
  }

  mGdalDataset = mGdalBaseDataset;
  // Extent, readBlock() and identify() use only the origin and the two cell sizes, so they need a
  // raster without rotation terms whose columns run east and rows run south. A positive gt[5], for
  // instance, means the rows run north.
  if ( mHasGeoTransform && ( mGeoTransform[2] != 0 || mGeoTransform[4] != 0 || mGeoTransform[1] < 0 || mGeoTransform[5] > 0 ) )
  {
    // rotated or flipped: read through a north-up warped view
    GDALDatasetH warped = GDALAutoCreateWarpedVRT( mGdalBaseDataset, nullptr, nullptr, GRA_NearestNeighbour, 0.0, nullptr );
    if ( warped )
    {
      mGdalDataset = warped;
      // The view has a grid of its own; from here on the transform is the view's and no longer the
      // source's.
      GDALGetGeoTransform( mGdalDataset, mGeoTransform );
    }
    else
    {
      setError( tr( "Raster not north-up" ), tr( "The raster's rotation could not be removed: %1" ).arg( errors.text() ) );
    }
  }

  // Taken from the dataset in use, since a warped view may have other dimensions than its source.
  mWidth = GDALGetRasterXSize( mGdalDataset );
  mHeight = GDALGetRasterYSize( mGdalDataset );
  mTransparencyBand = findTransparencyBand();

  // Origin 500000, 4000000 with cells of 30 by -30 and 100 x 200 pixels gives x from 500000 to
  // 503000 and y from 3994000 to 4000000.
  const double x0 = mGeoTransform[0];
  const double x1 = mGeoTransform[0] + mWidth * mGeoTransform[1];
  const double y0 = mGeoTransform[3] + mHeight * mGeoTransform[5];
  const double y1 = mGeoTransform[3];
  mExtent = SkrRectangle( std::min( x0, x1 ), std::min( y0, y1 ), std::max( x0, x1 ), std::max( y0, y1 ) );

  mCrs = SkrCoordinateReferenceSystem();
  const char *wkt = GDALGetProjectionRef( mGdalDataset );
  if ( wkt && *wkt )
    mCrs.createFromWkt( QString::fromUtf8( wkt ) );
  else
  {
    // A raster placed by ground control points may name its reference system only with them. If
    // neither place has one, the empty reference system set above stays.
    const char *gcpWkt = GDALGetGCPProjection( mGdalDataset );
    if ( gcpWkt && *gcpWkt )
      mCrs.createFromWkt( QString::fromUtf8( gcpWkt ) );
  }

  // A notice and not a failure: the raster becomes valid all the same. An error noted earlier in
  // this opening is kept.
  if ( !mHasGeoTransform && mErrorTitle.isEmpty() )
  {
    mErrorTitle = tr( "No georeferencing" );
    mError = tr( "%1 has no georeferencing: it is placed with one map unit per pixel." ).arg( SkrDataSourceURI::removePassword( uri ) );
  }

  // Running out of time this late is recorded, but the raster stays valid; each later read opens a
  // new ReadScope.
  reportOutOfTime();
  mValid = true;
  return true;
}

// Tells whether the read budget has run out, and sets and logs the error only the first time after
// an opening. Draws read many blocks, and each would otherwise log the same message again. Callers
// must drop the pixels when it returns true.
bool SkrGdalProvider::reportOutOfTime()
{
  if ( !mReadBudget.exhausted() )
    return false;
  if ( !mOutOfTimeReported )
  {
    setError( tr( "Read stopped" ), mReadBudget.exhaustedMessage( SkrDataSourceURI::removePassword( dataSourceUri() ), false ) );
    SkrMessageLog::logMessage( mError, QStringLiteral( "GDAL" ), SkrMessageLog::WARNING );
  }
  mOutOfTimeReported = true;
  return true;
}

QStringList SkrGdalProvider::collectSubLayers() const
{
  QStringList list;
  // the PostGIS raster driver names its sublayers by the connection it got: without the
  // statement time limit it was given (SkrPostgresConnections::forRasterDriver()), which
  // each opening of a sublayer adds again
  const QString limit = SkrPostgresConnections::statementLimitOption();
  const QString added = QStringLiteral( "PG:options=%1 " ).arg( limit );
  // The list belongs to the dataset and is not freed here; each entry has the form KEY=value.
  char **md = GDALGetMetadata( mGdalBaseDataset, "SUBDATASETS" );
  for ( int i = 0; md && md[i]; ++i )
  {
    const QString entry = QString::fromUtf8( md[i] );
    const int eq = entry.indexOf( QLatin1Char( '=' ) );
    // Sublayers come in pairs such as SUBDATASET_1_NAME and SUBDATASET_1_DESC; only the name can
    // be opened.
    if ( eq > 0 && entry.left( eq ).endsWith( QLatin1String( "_NAME" ) ) )
    {
      QString name = entry.mid( eq + 1 );
      // Cuts what follows "PG:" up to the end of the added option. With a limit of X,
      // "PG:options=X host=h" loses 10 characters from position 3 and becomes "PG:host=h".
      if ( !limit.isEmpty() && name.startsWith( added ) )
        name.remove( 3, added.size() - 3 );
      list << name;
    }
  }
  return list;
}

SkrCoordinateReferenceSystem SkrGdalProvider::crs()
{
  return mCrs;
}

SkrRectangle SkrGdalProvider::extent()
{
  return mExtent;
}

bool SkrGdalProvider::isValid()
{
  return mValid;
}

QString SkrGdalProvider::name()
{
  return GDAL_KEY;
}

QString SkrGdalProvider::description()
{
  return GDAL_DESCRIPTION;
}

QStringList SkrGdalProvider::subLayers() const
{
  return mSubLayers;
}

QString SkrGdalProvider::fileRasterFilters() const
{
  QString filters;
  SkrRasterLayer::buildSupportedRasterFileFilter( filters );
  return filters;
}

void SkrGdalProvider::addLayers( const QStringList &, const QStringList & )
{
}

QStringList SkrGdalProvider::supportedImageEncodings()
{
  return QStringList() << QStringLiteral( "image/png" );
}

QString SkrGdalProvider::imageEncoding() const
{
  return mImageEncoding;
}

void SkrGdalProvider::setImageEncoding( const QString &mimeType )
{
  mImageEncoding = mimeType;
}

// Ignored: draw() and readBlock() take their extents in the raster's own coordinates.
void SkrGdalProvider::setImageCrs( const QString & )
{
}

// Copies the transform of the dataset in use, which for a rotated source is the north-up view's.
// The array must have room for six numbers.
void SkrGdalProvider::geoTransform( double gt[6] ) const
{
  std::copy( mGeoTransform, mGeoTransform + 6, gt );
}

// Bands count from 1; any other number, or a closed dataset, gives null. The handle belongs to the
// dataset, so it must not be kept across close() or reload().
GDALRasterBandH SkrGdalProvider::band( int bandNo ) const
{
  if ( !mGdalDataset || bandNo < 1 || bandNo > GDALGetRasterCount( mGdalDataset ) )
    return nullptr;
  return GDALGetRasterBand( mGdalDataset, bandNo );
}

int SkrGdalProvider::capabilities() const
{
  int c = Identify | ExactMinimumMaximum | ExactResolution | EstimatedMinimumMaximum | Histogram | Size;
  if ( mGdalBaseDataset )
  {
    GDALDriverH drv = GDALGetDatasetDriver( mGdalBaseDataset );
    const QString shortName = drv ? QString::fromUtf8( GDALGetDriverShortName( drv ) ) : QString();
    // Pyramids need a source whose name is a file on disk. A database connection or a dataset in
    // memory has no place to put them.
    if ( shortName != QLatin1String( "MEM" ) && QFileInfo::exists( dataSourceUri() ) )
      c |= BuildPyramids;
  }
  return c;
}

GDALDataType SkrGdalProvider::gdalType( int type )
{
  switch ( type )
  {
    case SkrContrastEnhancement::SKR_Byte:
      return GDT_Byte;
    case SkrContrastEnhancement::SKR_UInt16:
      return GDT_UInt16;
    case SkrContrastEnhancement::SKR_Int16:
      return GDT_Int16;
    case SkrContrastEnhancement::SKR_UInt32:
      return GDT_UInt32;
    case SkrContrastEnhancement::SKR_Int32:
      return GDT_Int32;
    case SkrContrastEnhancement::SKR_Float32:
      return GDT_Float32;
    case SkrContrastEnhancement::SKR_Float64:
      return GDT_Float64;
    case SkrContrastEnhancement::SKR_CInt16:
      return GDT_CInt16;
    case SkrContrastEnhancement::SKR_CInt32:
      return GDT_CInt32;
    case SkrContrastEnhancement::SKR_CFloat32:
      return GDT_CFloat32;
    case SkrContrastEnhancement::SKR_CFloat64:
      return GDT_CFloat64;
    default:
      break;
  }
  return GDT_Unknown;
}

// The reverse of gdalType(), except that types it does not list become doubles. For a 64-bit
// integer band readBlock() then asks GDAL for doubles, which are exact up to 2^53:
// 9007199254740993 comes out as 9007199254740992.
int SkrGdalProvider::skrType( GDALDataType type )
{
  switch ( type )
  {
    case GDT_Byte:
      return SkrContrastEnhancement::SKR_Byte;
    case GDT_UInt16:
      return SkrContrastEnhancement::SKR_UInt16;
    case GDT_Int16:
      return SkrContrastEnhancement::SKR_Int16;
    case GDT_UInt32:
      return SkrContrastEnhancement::SKR_UInt32;
    case GDT_Int32:
      return SkrContrastEnhancement::SKR_Int32;
    case GDT_Float32:
      return SkrContrastEnhancement::SKR_Float32;
    case GDT_Float64:
      return SkrContrastEnhancement::SKR_Float64;
    case GDT_CInt16:
      return SkrContrastEnhancement::SKR_CInt16;
    case GDT_CInt32:
      return SkrContrastEnhancement::SKR_CInt32;
    case GDT_CFloat32:
      return SkrContrastEnhancement::SKR_CFloat32;
    case GDT_CFloat64:
      return SkrContrastEnhancement::SKR_CFloat64;
    default:
      break;
  }
  // 64-bit integers and anything newer are handed out as doubles
  return SkrContrastEnhancement::SKR_Float64;
}

int SkrGdalProvider::srcDataType( int bandNo ) const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  GDALRasterBandH b = band( bandNo );
  // A missing band is SKR_Unknown, which gdalType() turns into GDT_Unknown.
  if ( !b )
    return SkrContrastEnhancement::SKR_Unknown;
  return skrType( GDALGetRasterDataType( b ) );
}

// The type in which readBlock() delivers values, so buffers are sized by it and not by
// srcDataType(). A complex band of 32-bit floats takes 8 bytes a value in the source but is
// delivered in 4; GDAL drops the imaginary part when it converts.
int SkrGdalProvider::dataType( int bandNo ) const
{
  const int t = srcDataType( bandNo );
  // complex values are handed out as their real part
  switch ( t )
  {
    case SkrContrastEnhancement::SKR_CInt16:
      return SkrContrastEnhancement::SKR_Int16;
    case SkrContrastEnhancement::SKR_CInt32:
      return SkrContrastEnhancement::SKR_Int32;
    case SkrContrastEnhancement::SKR_CFloat32:
      return SkrContrastEnhancement::SKR_Float32;
    case SkrContrastEnhancement::SKR_CFloat64:
      return SkrContrastEnhancement::SKR_Float64;
    default:
      break;
  }
  return t;
}

int SkrGdalProvider::bandCount() const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  return mGdalDataset ? GDALGetRasterCount( mGdalDataset ) : 0;
}

int SkrGdalProvider::colorInterpretation( int bandNo ) const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  GDALRasterBandH b = band( bandNo );
  if ( !b )
    return UndefinedColorInterpretation;
  const int ci = GDALGetRasterColorInterpretation( b );
  // Interpretations beyond the last one this class lists are reported as undefined, so callers
  // never get a number they have no name for.
  return ci <= ColorInterpretationMax ? ci : UndefinedColorInterpretation;
}

// Returns the number of the band that holds transparency, or 0 without one. A band marked as alpha
// wins; otherwise the mask of band 1 counts, if it is itself a band of the dataset. open() stores
// the answer.
int SkrGdalProvider::findTransparencyBand() const
{
  const int count = mGdalDataset ? GDALGetRasterCount( mGdalDataset ) : 0;
  for ( int b = 1; b <= count; ++b )
  {
    if ( GDALGetRasterColorInterpretation( GDALGetRasterBand( mGdalDataset, b ) ) == GCI_AlphaBand )
      return b;
  }
  // An alpha mask every band shares (GDAL's own for a band marked as alpha by the format,
  // an extra sample of a TIFF): taken when it is one of the bands.
  GDALRasterBandH first = band( 1 );
  if ( !first )
    return 0;
  const int flags = GDALGetMaskFlags( first );
  // Both flags together say that one alpha band masks the whole dataset. A mask made from a
  // no-data value lacks them, and so gives 0.
  if ( ( flags & ( GMF_PER_DATASET | GMF_ALPHA ) ) != ( GMF_PER_DATASET | GMF_ALPHA ) )
    return 0;
  GDALRasterBandH mask = GDALGetMaskBand( first );
  // Starts at 2 because band 1 is the one being masked. Comparing handles works since GDAL returns
  // the same handle for the same band.
  for ( int b = 2; mask && b <= count; ++b )
  {
    if ( GDALGetRasterBand( mGdalDataset, b ) == mask )
      return b;
  }
  return 0;
}

int SkrGdalProvider::transparencyBand() const
{
  QMutexLocker locker( &mMutex );
  return mTransparencyBand;
}

bool SkrGdalProvider::reload()
{
  return open();
}

// The block width of band 1 stands for the whole raster; 0 means that there is no band to ask.
int SkrGdalProvider::xBlockSize() const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  GDALRasterBandH b = band( 1 );
  if ( !b )
    return 0;
  int bx = 0, by = 0;
  GDALGetBlockSize( b, &bx, &by );
  return bx;
}

int SkrGdalProvider::yBlockSize() const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  GDALRasterBandH b = band( 1 );
  if ( !b )
    return 0;
  int bx = 0, by = 0;
  GDALGetBlockSize( b, &bx, &by );
  return by;
}

int SkrGdalProvider::xSize() const
{
  return mWidth;
}

int SkrGdalProvider::ySize() const
{
  return mHeight;
}

// Reads one natural block of a band in the type dataType() names. The buffer must hold a full
// block, also at the edges of the raster. Returns false for a block outside the raster, a failed
// read or one that ran out of time.
bool SkrGdalProvider::readBlock( int bandNo, int xBlock, int yBlock, void *data )
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  GDALRasterBandH b = band( bandNo );
  if ( !b || !data )
    return false;
  int bx = 0, by = 0;
  GDALGetBlockSize( b, &bx, &by );
  if ( bx <= 0 || by <= 0 || xBlock < 0 || yBlock < 0 || xBlock * bx >= mWidth || yBlock * by >= mHeight )
    return false;
  // Read the block's window so partial edge blocks come out in the requested type.
  const int xOff = xBlock * bx;
  const int yOff = yBlock * by;
  // Blocks at the right and bottom edges are cut to the raster. With a width of 1000 and blocks of
  // 256, block 3 starts at 768 and has 232 columns. Its rows still lie 256 values apart in the
  // buffer, and the last 24 values of each are not written.
  const int w = std::min( bx, mWidth - xOff );
  const int h = std::min( by, mHeight - yOff );
  const int type = dataType( bandNo );
  const int size = dataTypeSize( type );
  GdalErrorCollector errors;
  const CPLErr err = GDALRasterIO( b, GF_Read, xOff, yOff, w, h, data, w, h, gdalType( type ), size, static_cast<GSpacing>( bx ) * size );
  // pixels of a read that ran out of time are not all there
  if ( reportOutOfTime() )
    return false;
  if ( err != CE_None )
  {
    setError( tr( "Read error" ), tr( "Band %1 could not be read: %2" ).arg( bandNo ).arg( errors.text() ) );
    return false;
  }
  return true;
}

// False both for a band without a no-data value and for a band that does not exist.
bool SkrGdalProvider::bandHasNoData( int bandNo, double &noData ) const
{
  GDALRasterBandH b = band( bandNo );
  if ( !b )
    return false;
  int has = 0;
  noData = GDALGetRasterNoDataValue( b, &has );
  return has != 0;
}

namespace
{
  /**
   * The formats GDAL reads a block of without decoding the blocks before it: tiled or
   * striped files, raw grids, databases of tiles, services. Every other format (PNG, JPEG,
   * GIF, WebP, BMP, the text grids...) is taken to decode from its first row to the last one
   * a read asks for.
   */
  const char *const RANDOM_ACCESS_DRIVERS[] =
  {
    "GTiff", "COG", "HFA", "VRT", "GPKG", "MBTiles", "Rasterlite", "EHdr", "ENVI", "SAGA", "GSBG", "GS7BG", "DTED", "SRTMHGT",
    "AIG", "JP2OpenJPEG", "netCDF", "HDF5", "HDF5Image", "HDF4", "HDF4Image", "BAG", "KEA", "PCIDSK", "NITF", "ERS", "ISIS2",
    "ISIS3", "PDS", "PDS4", "FITS", "MEM", "Zarr", "RMF", "RST", "BT", "ISCE", "GenBin", "LAN", "NTv2", "CTable2", "GTX", "KRO",
    "BYN", "ROI_PAC", "RRASTER", "PostGISRaster", "WMS", "WMTS", "WCS", nullptr
  };

  bool readsBlocksAnywhere( GDALDriverH driver )
  {
    const char *name = driver ? GDALGetDriverShortName( driver ) : "";
    // The loop ends at the null entry, which must stay last when drivers are added. Names are
    // compared exactly. A driver that is null or not listed counts as decoding from the start,
    // which leads to the higher estimate.
    for ( const char *const *listed = RANDOM_ACCESS_DRIVERS; *listed; ++listed )
    {
      if ( qstrcmp( name, *listed ) == 0 )
        return true;
    }
    return false;
  }
}

// Estimates how many bytes GDAL has to decode for a window drawn at outWidth x outHeight, without
// reading a pixel. readBlock() compares the result with its limit. The output sizes must be above
// 0, since they are divided by.
qint64 SkrGdalProvider::decodedBytesEstimate( GDALRasterBandH band, int windowY, int windowWidth, int windowHeight, int outWidth, int outHeight,
                                              int valueSize )
{
  // the level GDAL reads from: the coarsest overview still at least as fine as the output
  const double factor = std::max( 1.0, std::min( static_cast<double>( windowWidth ) / outWidth, static_cast<double>( windowHeight ) / outHeight ) );
  const int fullWidth = GDALGetRasterBandXSize( band );
  GDALRasterBandH level = band;
  double levelFactor = 1.0;
  const int overviews = GDALGetOverviewCount( band );
  for ( int i = 0; i < overviews; ++i )
  {
    GDALRasterBandH overview = GDALGetOverview( band, i );
    if ( !overview || GDALGetRasterBandXSize( overview ) <= 0 )
      continue;
    const double f = static_cast<double>( fullWidth ) / GDALGetRasterBandXSize( overview );
    // An overview may be up to a fifth coarser than the output asks. A window of 40000 drawn at
    // 1000 has factor 40 and limit 48: the overview reduced by 32 is taken, the one by 64 is not.
    if ( f <= factor * 1.2 && f > levelFactor )
    {
      level = overview;
      levelFactor = f;
    }
  }
  int blockWidth = 0, blockHeight = 0;
  GDALGetBlockSize( level, &blockWidth, &blockHeight );
  blockWidth = std::max( 1, blockWidth );
  blockHeight = std::max( 1, blockHeight );
  // each output row and column samples at most one block row and column of the window
  const qint64 blockColumns = std::min<qint64>( outWidth, static_cast<qint64>( std::ceil( windowWidth / levelFactor / blockWidth ) ) + 1 );
  // One more block is added because a window seldom starts on a block edge. In that example the
  // window is 1250 pixels wide at the overview: ceil(1250 / 256) + 1 = 6 blocks each way, about
  // 2.4 MB for bytes. Without overviews it would be 158 each way, or about 1.6 GB.
  const qint64 blockRows = std::min<qint64>( outHeight, static_cast<qint64>( std::ceil( windowHeight / levelFactor / blockHeight ) ) + 1 );
  const qint64 blocks = blockColumns * blockRows * blockWidth * blockHeight * valueSize;

  // a format that decodes from its start decodes every row above the window too, with all
  // the bands of its pixels (the overviews GDAL makes of such a file itself are of its format)
  GDALDatasetH levelDataset = GDALGetBandDataset( level );
  GDALDriverH driver = levelDataset ? GDALGetDatasetDriver( levelDataset ) : nullptr;
  // An overview may have no dataset or driver of its own to ask; the driver of the full band is
  // used then.
  if ( !driver && GDALGetBandDataset( band ) )
    driver = GDALGetDatasetDriver( GDALGetBandDataset( band ) );
  if ( readsBlocksAnywhere( driver ) )
    return blocks;
  // Counts from the first row to the bottom of the window. In a PNG of 40000 pixels square with
  // three byte bands, a window ending at row 39000 costs 39000 * 40000 * 3 bytes, about 4.7 GB,
  // however few rows it has.
  const qint64 rows = std::min<qint64>( GDALGetRasterBandYSize( level ), static_cast<qint64>( std::ceil( ( static_cast<double>( windowY ) + windowHeight ) / levelFactor ) ) );
  const qint64 bands = std::max( 1, levelDataset ? GDALGetRasterCount( levelDataset ) : 1 );
  const qint64 sample = std::max( 1, GDALGetDataTypeSizeBytes( GDALGetRasterDataType( level ) ) );
  return std::max( blocks, rows * GDALGetRasterBandXSize( level ) * bands * sample );
}

// Fills a buffer of width x height values, top row first, with the source pixel under the centre
// of each buffer cell. Cells off the raster get a fill value, so a view that misses the raster
// entirely is a success. Returns false for unusable arguments, a read estimated as too large, a
// failed read or one that ran out of time.
bool SkrGdalProvider::readBlock( int bandNo, const SkrRectangle &viewExtent, int width, int height, void *data )
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  GDALRasterBandH b = band( bandNo );
  if ( !b || !data || width <= 0 || height <= 0 || viewExtent.isEmpty() || !viewExtent.isFinite() )
    return false;

  const int type = dataType( bandNo );
  const int size = dataTypeSize( type );
  const GDALDataType gt = gdalType( type );
  if ( size == 0 || gt == GDT_Unknown )
    return false;

  const double resX = viewExtent.width() / width;
  const double resY = viewExtent.height() / height;

  // buffer columns and rows whose centres fall inside the raster
  const double rx0 = mGeoTransform[0];
  const double rx1 = mGeoTransform[0] + mWidth * mGeoTransform[1];
  const double ry1 = mGeoTransform[3];
  const double ry0 = mGeoTransform[3] + mHeight * mGeoTransform[5];
  // Column i has its centre at (i + 0.5) * resX from the left of the view. With cells of 10 and a
  // raster from 25 to 75, bx0 is 2 (centre 25) and bx1 is 7 (centre 75, no longer inside), so
  // columns 2 to 6 are read. Rows work the same way, counted down from the top.
  const int bx0 = std::max( 0, static_cast<int>( std::ceil( ( rx0 - viewExtent.xMinimum() ) / resX - 0.5 ) ) );
  const int bx1 = std::min( width, static_cast<int>( std::ceil( ( rx1 - viewExtent.xMinimum() ) / resX - 0.5 ) ) );
  const int by0 = std::max( 0, static_cast<int>( std::ceil( ( viewExtent.yMaximum() - ry1 ) / resY - 0.5 ) ) );
  const int by1 = std::min( height, static_cast<int>( std::ceil( ( viewExtent.yMaximum() - ry0 ) / resY - 0.5 ) ) );
  if ( bx0 > 0 || by0 > 0 || bx1 < width || by1 < height )
  {
    // values off the raster: the no-data value (0 without one)
    double fill = 0.0;
    bandHasNoData( bandNo, fill );
    // A source step of 0 repeats the one value over the whole buffer and converts it to the output
    // type. The part the raster covers is overwritten below.
    GDALCopyWords64( &fill, GDT_Float64, 0, data, gt, size, static_cast<GPtrDiff_t>( width ) * height );
  }
  if ( bx1 <= bx0 || by1 <= by0 )
    return true;

  // The covered part of the buffer in source pixels, with fractions. Six columns of 10 units over
  // cells of 30, both starting at 0, give 0 to 2. For rows both numerator and cell height are
  // negative, so the numbers grow downwards.
  double dfXOff = ( viewExtent.xMinimum() + bx0 * resX - mGeoTransform[0] ) / mGeoTransform[1];
  double dfXEnd = ( viewExtent.xMinimum() + bx1 * resX - mGeoTransform[0] ) / mGeoTransform[1];
  double dfYOff = ( viewExtent.yMaximum() - by0 * resY - mGeoTransform[3] ) / mGeoTransform[5];
  double dfYEnd = ( viewExtent.yMaximum() - by1 * resY - mGeoTransform[3] ) / mGeoTransform[5];
  // coordinates that are pixel edges up to rounding are taken as the edges
  auto snap = []( double v ) { const double r = std::round( v ); return std::fabs( v - r ) < 1e-6 ? r : v; };
  // Rounding can turn the edge 3 into 2.9999999, and floor() would then pull in pixel 2, which the
  // view does not touch.
  dfXOff = std::max( 0.0, snap( dfXOff ) );
  dfYOff = std::max( 0.0, snap( dfYOff ) );
  dfXEnd = snap( dfXEnd );
  dfYEnd = snap( dfYEnd );
  dfXEnd = std::min( static_cast<double>( mWidth ), dfXEnd );
  dfYEnd = std::min( static_cast<double>( mHeight ), dfYEnd );
  if ( dfXEnd <= dfXOff || dfYEnd <= dfYOff )
    return true;

  int nXOff = static_cast<int>( std::floor( dfXOff ) );
  int nYOff = static_cast<int>( std::floor( dfYOff ) );
  // The smallest whole-pixel window around the floating one: 1.4 to 3.2 becomes offset 1 and size
  // 3. The limits here and below keep at least one pixel and stay inside the raster, as GDAL
  // rejects a window that reaches beyond it.
  int nXSize = std::max( 1, std::min( mWidth, static_cast<int>( std::ceil( dfXEnd ) ) ) - nXOff );
  int nYSize = std::max( 1, std::min( mHeight, static_cast<int>( std::ceil( dfYEnd ) ) ) - nYOff );
  nXOff = std::min( nXOff, mWidth - 1 );
  nYOff = std::min( nYOff, mHeight - 1 );
  nXSize = std::min( nXSize, mWidth - nXOff );
  nYSize = std::min( nYSize, mHeight - nYOff );

  const int outW = bx1 - bx0;
  const int outH = by1 - by0;
  // The first covered cell in the buffer. Rows are width values apart although only outW of them
  // are written in each. The cast keeps the product from overflowing an int.
  char *dst = static_cast<char *>( data ) + ( static_cast<size_t>( by0 ) * width + bx0 ) * size;
  // What a read costs grows with the blocks it decodes, not with the output: a huge raster
  // without fitting overviews (a sparse file of a million pixels square) would keep a draw
  // busy for minutes, and so would the rows above the window in a format that decodes from
  // its start (a PNG of 40000 pixels square): a read that would decode far more than the
  // output needs is refused.
  const qint64 decoded = decodedBytesEstimate( b, nYOff, nXSize, nYSize, outW, outH, size );
  if ( decoded > MAX_DECODED_BYTES_PER_READ )
  {
    setError( tr( "Read error" ), tr( "Band %1 is too large to draw at this scale without overviews (about %2 MB would be decoded "
                                      "for %3 x %4 pixels); build overviews (pyramids) for it." )
              .arg( bandNo ).arg( decoded / ( 1024 * 1024 ) ).arg( outW ).arg( outH ) );
    return false;
  }
  GdalErrorCollector errors;
  CPLErr err = CE_None;
  if ( outW >= nXSize && outH >= nYSize )
  {
    // As many output values as source pixels or more (zoomed in, identify): read the window
    // at full resolution and pick the pixel under each output centre here, exactly.
    const double stepX = ( dfXEnd - dfXOff ) / outW;
    // Source pixels per output row, at most 1 in this branch apart from fractions at the window's
    // edges.
    const double stepY = ( dfYEnd - dfYOff ) / outH;
    std::vector<int> cols( static_cast<size_t>( outW ) );
    bool identity = outW == nXSize && outH == nYSize;
    for ( int i = 0; i < outW; ++i )
    {
      // Six columns over source pixels 0 and 1 have steps of 1/3: column 2 looks at 0.83 and takes
      // pixel 0, column 3 looks at 1.17 and takes pixel 1. The limits catch rounding at the ends.
      cols[static_cast<size_t>( i )] = std::min( nXSize - 1, std::max( 0, static_cast<int>( std::floor( dfXOff + ( i + 0.5 ) * stepX ) ) - nXOff ) );
      identity = identity && cols[static_cast<size_t>( i )] == i;
    }
    std::vector<int> rows( static_cast<size_t>( outH ) );
    for ( int j = 0; j < outH; ++j )
    {
      rows[static_cast<size_t>( j )] = std::min( nYSize - 1, std::max( 0, static_cast<int>( std::floor( dfYOff + ( j + 0.5 ) * stepY ) ) - nYOff ) );
      identity = identity && rows[static_cast<size_t>( j )] == j;
    }
    // Equal counts alone do not prove this, so each column and row had to map to itself. It saves
    // the extra buffer and the copying.
    if ( identity )
    {
      // one output value per source pixel: straight into the output
      err = GDALRasterIO( b, GF_Read, nXOff, nYOff, nXSize, nYSize, dst, nXSize, nYSize, gt, size,
                          static_cast<GSpacing>( width ) * size );
    }
    else
    {
      std::vector<char> window( static_cast<size_t>( nXSize ) * nYSize * size );
      err = GDALRasterIO( b, GF_Read, nXOff, nYOff, nXSize, nYSize, window.data(), nXSize, nYSize, gt, size,
                          static_cast<GSpacing>( nXSize ) * size );
      // The argument only carries a type of the right width. Values are moved as bits without
      // conversion, so a 32-bit float can travel as uint32_t, NaN included.
      auto expand = [&]( auto typed ) {
        typedef decltype( typed ) T;
        const T *src = reinterpret_cast<const T *>( window.data() );
        for ( int j = 0; j < outH; ++j )
        {
          T *dstRow = reinterpret_cast<T *>( dst + static_cast<size_t>( j ) * width * size );
          // When zoomed in, many output rows show the same source row, and copying the finished
          // one is cheaper than picking each value again. This needs the rows to be filled from
          // the top down.
          if ( j > 0 && rows[static_cast<size_t>( j )] == rows[static_cast<size_t>( j - 1 )] )
          {
            // the same source row as the output row above
            std::memcpy( dstRow, dst + static_cast<size_t>( j - 1 ) * width * size, static_cast<size_t>( outW ) * size );
            continue;
          }
          const T *srcRow = src + static_cast<size_t>( rows[static_cast<size_t>( j )] ) * nXSize;
          for ( int i = 0; i < outW; ++i )
            dstRow[i] = srcRow[cols[static_cast<size_t>( i )]];
        }
      };
      // After a failed read the window holds nothing worth spreading; the error is reported below.
      if ( err == CE_None )
      {
        switch ( size )
        {
          case 1:
            expand( uint8_t() );
            break;
          case 2:
            expand( uint16_t() );
            break;
          case 4:
            expand( uint32_t() );
            break;
          case 8:
            expand( uint64_t() );
            break;
          default:
            for ( int j = 0; j < outH; ++j )
            {
              const char *srcRow = window.data() + static_cast<size_t>( rows[static_cast<size_t>( j )] ) * nXSize * size;
              char *dstRow = dst + static_cast<size_t>( j ) * width * size;
              for ( int i = 0; i < outW; ++i )
                std::memcpy( dstRow + static_cast<size_t>( i ) * size, srcRow + static_cast<size_t>( cols[static_cast<size_t>( i )] ) * size, size );
            }
            break;
        }
      }
    }
  }
  else
  {
    // Fewer output values than source pixels: GDAL samples the floating window and takes
    // the values from an overview when one is close enough (measured above).
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG( extra );
    // Nearest neighbour returns only values that occur in the source. Averaging would blend
    // no-data values into real ones and make up classes between palette entries.
    extra.eResampleAlg = GRIORA_NearestNeighbour;
    // Lets GDAL sample from the exact fractional window. With whole pixels only, the image would
    // shift by up to a pixel against the view.
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = dfXOff;
    extra.dfYOff = dfYOff;
    extra.dfXSize = dfXEnd - dfXOff;
    extra.dfYSize = dfYEnd - dfYOff;
    // the integer window must contain the floating one
    if ( extra.dfXOff < nXOff || extra.dfXOff + extra.dfXSize > nXOff + nXSize
         || extra.dfYOff < nYOff || extra.dfYOff + extra.dfYSize > nYOff + nYSize )
      extra.bFloatingPointWindowValidity = FALSE;
    err = GDALRasterIOEx( b, GF_Read, nXOff, nYOff, nXSize, nYSize, dst, outW, outH, gt,
                          size, static_cast<GSpacing>( width ) * size, &extra );
  }
  // pixels of a read that ran out of time are not all there
  if ( reportOutOfTime() )
    return false;
  if ( err != CE_None )
  {
    setError( tr( "Read error" ), tr( "Band %1 could not be read: %2" ).arg( bandNo ).arg( errors.text() ) );
    return false;
  }
  return true;
}

double SkrGdalProvider::noDataValue( int bandNo, bool *isValid ) const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  double nd = std::numeric_limits<double>::quiet_NaN();
  const bool has = bandHasNoData( bandNo, nd );
  if ( isValid )
    *isValid = has;
  // What GDAL returns for a band without a no-data value means nothing, so NaN replaces it.
  return has ? nd : std::numeric_limits<double>::quiet_NaN();
}

double SkrGdalProvider::minimumValue( int bandNo ) const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  GDALRasterBandH b = band( bandNo );
  if ( !b )
    return 0.0;
  double mm[2] = { 0.0, 0.0 };
  GdalErrorCollector errors;
  // FALSE asks for the exact range, which may read the whole band; maximumValue() does the same
  // scan again. NaN marks a failed scan, 0 a band that does not exist.
  if ( GDALComputeRasterMinMax( b, FALSE, mm ) != CE_None )
    return std::numeric_limits<double>::quiet_NaN();
  return mm[0];
}

double SkrGdalProvider::maximumValue( int bandNo ) const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  GDALRasterBandH b = band( bandNo );
  if ( !b )
    return 0.0;
  double mm[2] = { 0.0, 0.0 };
  GdalErrorCollector errors;
  if ( GDALComputeRasterMinMax( b, FALSE, mm ) != CE_None )
    return std::numeric_limits<double>::quiet_NaN();
  return mm[1];
}

QList<SkrColorRampShader::ColorRampItem> SkrGdalProvider::colorTable( int bandNo ) const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  QList<SkrColorRampShader::ColorRampItem> list;
  GDALRasterBandH b = band( bandNo );
  if ( !b )
    return list;
  GDALColorTableH table = GDALGetRasterColorTable( b );
  if ( !table )
    return list;
  const GDALPaletteInterp interp = GDALGetPaletteInterpretation( table );
  const int count = GDALGetColorEntryCount( table );
  for ( int i = 0; i < count; ++i )
  {
    const GDALColorEntry *e = GDALGetColorEntry( table, i );
    if ( !e )
      continue;
    QColor color;
    switch ( interp )
    {
      case GPI_Gray:
        color = QColor( e->c1, e->c1, e->c1 );
        break;
      case GPI_HLS:
        // GDAL orders the entry hue, lightness, saturation, while fromHsl() takes saturation
        // before lightness, so c3 comes before c2. The remainder brings a hue of 360 to 0, as
        // QColor ends at 359.
        color = QColor::fromHsl( e->c1 % 360, e->c3, e->c2 );
        break;
      case GPI_CMYK:
        color = QColor::fromCmyk( e->c1, e->c2, e->c3, e->c4 );
        break;
      case GPI_RGB:
        color = QColor( e->c1, e->c2, e->c3, e->c4 );
        break;
    }
    list.append( SkrColorRampShader::ColorRampItem( i, color, QString::number( i ) ) );
  }
  return list;
}

// Opens the source a second time for statistics and histograms, or returns null. The caller must
// create a PamOff before the call and keep it until it has closed the handle, which is the
// caller's to close. The handle is on the source itself and not on the warped view, so each source
// cell counts once.
GDALDatasetH SkrGdalProvider::openForStatistics() const
{
  // GDAL keeps the statistics and histograms it computes in a ".aux.xml" file beside the
  // source; a handle of its own, used while a PamOff lives, leaves the source's folder alone.
  const QString uri = dataSourceUri();
  if ( uri.isEmpty() )
    return nullptr;
  const QString forDriver = SkrPostgresConnections::forRasterDriver( uri, !mNamingFile.isEmpty(), nullptr );
  if ( forDriver.isEmpty() )
    return nullptr;
  GDALDatasetH ds = GDALOpenEx( forDriver.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  // The file may have been replaced since open(). Figures from a raster of another shape would not
  // belong to the one shown, so the handle is refused.
  if ( ds && ( GDALGetRasterXSize( ds ) != GDALGetRasterXSize( mGdalBaseDataset ) || GDALGetRasterYSize( ds ) != GDALGetRasterYSize( mGdalBaseDataset )
               || GDALGetRasterCount( ds ) != GDALGetRasterCount( mGdalBaseDataset ) ) )
  {
    GDALClose( ds );
    ds = nullptr;
  }
  return ds;
}

// Computes exact statistics over all cells of a band. The result has statsGathered set only on
// success, so callers must test it before they use the numbers.
SkrRasterBandStats SkrGdalProvider::bandStatistics( int bandNo )
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  SkrRasterBandStats stats;
  stats.bandNumber = bandNo;
  stats.bandName = tr( "Band %1" ).arg( bandNo );
  if ( !band( bandNo ) || !mGdalBaseDataset )
    return stats;

  // Declared before the handle is opened and destroyed after it is closed, as PamOff requires.
  PamOff pamOff;
  GDALDatasetH own = openForStatistics();
  if ( !own )
  {
    setError( tr( "Read error" ), tr( "Statistics of band %1 could not be computed: the source cannot be opened again" ).arg( bandNo ) );
    return stats;
  }
  GDALRasterBandH b = GDALGetRasterBand( own, bandNo );
  const double cells = static_cast<double>( GDALGetRasterXSize( own ) ) * GDALGetRasterYSize( own );

  double mn = 0, mx = 0, mean = 0, stdDev = 0;
  CPLErr err = CE_None;
  QString message;
  {
    // The inner block ends the collector before the handle is closed, so messages from closing do
    // not mix with those of the computation.
    GdalErrorCollector errors;
    err = GDALComputeRasterStatistics( b, FALSE, &mn, &mx, &mean, &stdDev, progressCallback, this );
    message = errors.text();
  }
  // Must be read before GDALClose(), which frees the string. A missing entry counts as 100
  // percent.
  const char *validPercent = GDALGetMetadataItem( b, "STATISTICS_VALID_PERCENT", nullptr );
  const double valid = validPercent ? CPLAtof( validPercent ) : 100.0;
  GDALClose( own );
  if ( err != CE_None )
  {
    // a band without a single value is a result, not a failure
    if ( message.contains( QLatin1String( "no valid pixels" ), Qt::CaseInsensitive ) )
    {
      stats.statsGathered = true;
      return stats;
    }
    setError( tr( "Read error" ), tr( "Statistics of band %1 could not be computed: %2" ).arg( bandNo ).arg( message ) );
    return stats;
  }

  // A raster of 1000 x 1000 cells with 75 percent valid counts 750000.
  const double count = valid >= 100.0 ? cells : std::round( cells * valid / 100.0 );
  // A raster of 50000 x 50000 has 2.5 billion cells, more than an int holds, so elementCount stops
  // at the largest int. The sums below use the full count.
  stats.elementCount = static_cast<int>( std::min<double>( count, std::numeric_limits<int>::max() ) );
  stats.minimumValue = mn;
  stats.maximumValue = mx;
  stats.range = mx - mn;
  stats.mean = mean;
  stats.stdDev = stdDev;
  stats.sum = mean * count;
  // Worked back from the mean and deviation, as GDAL gives no sums. For the values 1 and 3 the
  // mean is 2 and the deviation 1: 2 * (1 + 4) = 10, which is 1 + 9.
  stats.sumOfSquares = count * ( stdDev * stdDev + mean * mean );
  stats.statsGathered = true;
  return stats;
}

// Counts the values of a band into binCount bins. It needs the minimum and maximum from
// bandStatistics() in stats. After a refusal or failure the histogram has binCount zeros, and the
// flags are already set.
void SkrGdalProvider::populateHistogram( int bandNo, SkrRasterBandStats &stats, int binCount, bool ignoreOutOfRange, bool thoroughBandScan )
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  binCount = std::max( 1, binCount );
  stats.histogramVector->fill( 0, binCount );
  stats.isHistogramEstimated = !thoroughBandScan;
  // Both flags are stored the other way round from the parameters, and GDAL's arguments below are
  // inverted likewise: it asks whether to include outliers and whether to approximate.
  stats.isHistogramOutOfRange = !ignoreOutOfRange;
  if ( !band( bandNo ) || !stats.statsGathered || mWidth <= 0 || mHeight <= 0 )
    return;

  // bins centred on the minimum and the maximum
  const double interval = ( stats.maximumValue - stats.minimumValue ) / binCount;
  // Widens the range by half an interval on each side, so the extremes lie within the outer bins
  // and not on their edges: 0 to 100 in 10 bins becomes -5 to 105. A band that holds only 7 gets
  // 6.5 to 7.5 instead of an empty range.
  const double lo = stats.minimumValue - 0.5 * ( interval > 0 ? interval : 1.0 );
  const double hi = stats.maximumValue + 0.5 * ( interval > 0 ? interval : 1.0 );

  PamOff pamOff;
  GDALDatasetH own = openForStatistics();
  if ( !own )
  {
    setError( tr( "Read error" ), tr( "The histogram of band %1 could not be computed: the source cannot be opened again" ).arg( bandNo ) );
    return;
  }
  std::vector<GUIntBig> counts( static_cast<size_t>( binCount ), 0 );
  CPLErr err = CE_None;
  QString message;
  {
    GdalErrorCollector errors;
    // without a thorough scan GDAL may take the counts from overviews or a sample of blocks
    err = GDALGetRasterHistogramEx( GDALGetRasterBand( own, bandNo ), lo, hi, binCount, counts.data(), ignoreOutOfRange ? FALSE : TRUE,
                                    thoroughBandScan ? FALSE : TRUE, progressCallback, this );
    message = errors.text();
  }
  GDALClose( own );
  if ( err != CE_None )
  {
    setError( tr( "Read error" ), tr( "The histogram of band %1 could not be computed: %2" ).arg( bandNo ).arg( message ) );
    return;
  }
  // GDAL counts in 64 bits and the histogram in ints, so larger counts stop at the largest int.
  for ( int i = 0; i < binCount; ++i )
    ( *stats.histogramVector )[i] = static_cast<int>( std::min<GUIntBig>( counts[static_cast<size_t>( i )], std::numeric_limits<int>::max() ) );
}

QList<SkrRasterPyramid> SkrGdalProvider::buildPyramidList()
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  QList<SkrRasterPyramid> list;
  // Taken from the base dataset, since pyramids belong to the source and not to a warped view over
  // it.
  GDALRasterBandH b = mGdalBaseDataset && GDALGetRasterCount( mGdalBaseDataset ) > 0 ? GDALGetRasterBand( mGdalBaseDataset, 1 ) : nullptr;
  if ( !b )
    return list;
  const int w = GDALGetRasterXSize( mGdalBaseDataset );
  const int h = GDALGetRasterYSize( mGdalBaseDataset );
  const int overviews = GDALGetOverviewCount( b );
  // Halves until one side would be 32 pixels or less. 1000 x 500 gives the levels 2, 4 and 8; at
  // 16 the height would be 31. Sizes are rounded up, so level 8 is 125 x 63.
  for ( int level = 2; w / level > 32 && h / level > 32; level *= 2 )
  {
    SkrRasterPyramid p;
    p.level = level;
    p.xDim = ( w + level - 1 ) / level;
    p.yDim = ( h + level - 1 ) / level;
    for ( int i = 0; i < overviews; ++i )
    {
      GDALRasterBandH ov = GDALGetOverview( b, i );
      // One pixel of difference is allowed, because other programs may round overview sizes down.
      if ( ov && std::abs( GDALGetRasterBandXSize( ov ) - p.xDim ) <= 1 && std::abs( GDALGetRasterBandYSize( ov ) - p.yDim ) <= 1 )
      {
        p.exists = true;
        break;
      }
    }
    list.append( p );
  }
  return list;
}

// Builds the levels marked in the list, into the file itself or into an ".ovr" file beside it.
// Returns an empty string on success, also when no level is marked, and otherwise a code naming
// the obstacle. The provider reopens its dataset afterwards, so band handles from before the call
// are no longer valid.
QString SkrGdalProvider::buildPyramids( const QList<SkrRasterPyramid> &pyramidList, const QString &resamplingMethod, bool tryInternal )
{
  QMutexLocker locker( &mMutex );
  // pyramids are written beside the source (or into it): the one call of the provider that writes
  const SkrSourceAccess::ConfinementScope confined( mConfinement, true );
  if ( !mGdalBaseDataset )
    return QStringLiteral( "FAILED_NOT_SUPPORTED" );

  QVector<int> levels;
  for ( const SkrRasterPyramid &p : pyramidList )
  {
    // A level of 1 is the raster itself, and a level listed twice is built once.
    if ( p.build && p.level > 1 && !levels.contains( p.level ) )
      levels << p.level;
  }
  if ( levels.isEmpty() )
    return QString();

  const QString path = dataSourceUri();
  const QFileInfo fi( path );
  GDALDriverH drv = GDALGetDatasetDriver( mGdalBaseDataset );
  const QString driverName = drv ? QString::fromUtf8( GDALGetDriverShortName( drv ) ) : QString();
  // The source must be a plain file: the paths below are made from its name.
  if ( !fi.exists() || !fi.isFile() || driverName == QLatin1String( "MEM" ) )
    return QStringLiteral( "FAILED_NOT_SUPPORTED" );

  const QByteArray method = gdalResampling( resamplingMethod ).toLatin1();
  GdalErrorCollector errors;
  CPLErr err = CE_Failure;

  if ( tryInternal )
  {
    if ( driverName == QLatin1String( "VRT" ) )
      return QStringLiteral( "ERROR_VIRTUAL" );
    const char *compression = GDALGetMetadataItem( mGdalBaseDataset, "COMPRESSION", "IMAGE_STRUCTURE" );
    // Matches any compression whose name contains JPEG, such as "YCbCr JPEG".
    if ( compression && QString::fromLatin1( compression ).contains( QLatin1String( "JPEG" ), Qt::CaseInsensitive ) )
      return QStringLiteral( "ERROR_JPEG_COMPRESSION" );
    if ( !permitsWriting( fi ) )
      return QStringLiteral( "ERROR_WRITE_ACCESS" );

    // The provider's own handle is closed before the file is opened for writing, so no reader
    // keeps old blocks or headers of it. From here on every way out must call open() again.
    close();
    GDALDatasetH update = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
    if ( !update )
    {
      open();
      return QStringLiteral( "ERROR_WRITE_ACCESS" );
    }
    err = GDALBuildOverviews( update, method.constData(), levels.size(), levels.data(), 0, nullptr, progressCallback, this );
    // Closing writes what is still pending, so it must come before the reopening below.
    GDALClose( update );
  }
  else
  {
    const QFileInfo dir( fi.absolutePath() );
    // The folder must be writable for a new ".ovr" file, and an existing one must be writable
    // itself.
    const QFileInfo ovr( path + QStringLiteral( ".ovr" ) );
    if ( !permitsWriting( dir ) || ( ovr.exists() && !permitsWriting( ovr ) ) )
      return QStringLiteral( "ERROR_WRITE_ACCESS" );

    // A read-only handle makes GDAL write the levels into a ".ovr" file beside the source.
    GDALDatasetH readOnly = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
    if ( !readOnly )
      return QStringLiteral( "FAILED_NOT_SUPPORTED" );
    // With USE_RRD set elsewhere GDAL would write another overview format than ".ovr". The setting
    // holds for this thread only and is removed right after the build.
    CPLSetThreadLocalConfigOption( "USE_RRD", "NO" );
    err = GDALBuildOverviews( readOnly, method.constData(), levels.size(), levels.data(), 0, nullptr, progressCallback, this );
    CPLSetThreadLocalConfigOption( "USE_RRD", nullptr );
    GDALClose( readOnly );
    close();
  }

  // Reopened after success and failure alike; this is also what makes new levels visible to later
  // reads.
  open();
  if ( err != CE_None )
  {
    // Set after open(), which clears the error texts. open() collects its errors in a collector of
    // its own, so those here are still the ones from building.
    setError( tr( "Building pyramids failed" ), errors.text() );
    return QStringLiteral( "ERROR_WRITE_FORMAT" );
  }
  emit progress( 0, 100.0, QString() );
  return QString();
}

// Formats one value for identify(). The no-data value is rounded as the band stores it before the
// comparison. Fifteen digits hide the rounding of doubles, so 0.1 shows as 0.1.
QString SkrGdalProvider::pixelText( int bandNo, double value ) const
{
  double nd = 0.0;
  if ( std::isnan( value ) || ( bandHasNoData( bandNo, nd ) && value == storedNoData( band( bandNo ), nd ) ) )
    return tr( "null (no data)" );
  return QString::number( value, 'g', 15 );
}

// Puts one text per band into results, read at full resolution. A point outside the raster is a
// success with "out of extent" for each band. False means that the provider is invalid or at least
// one band could not be read.
bool SkrGdalProvider::identify( const SkrPoint &point, QMap<QString, QString> &results )
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  results.clear();
  if ( !mValid )
    return false;
  const int count = GDALGetRasterCount( mGdalDataset );
  if ( !mExtent.contains( point ) )
  {
    for ( int i = 1; i <= count; ++i )
      results.insert( tr( "Band %1" ).arg( i ), tr( "out of extent" ) );
    return true;
  }
  // A point on the right edge belongs to the extent but computes to one column too many: with 100
  // columns of 30 units, x = 3000 gives 100 and is brought back to 99. The row is limited
  // likewise.
  const int col = std::min( mWidth - 1, std::max( 0, static_cast<int>( std::floor( ( point.x() - mGeoTransform[0] ) / mGeoTransform[1] ) ) ) );
  const int row = std::min( mHeight - 1, std::max( 0, static_cast<int>( std::floor( ( point.y() - mGeoTransform[3] ) / mGeoTransform[5] ) ) ) );
  bool ok = true;
  GdalErrorCollector errors;
  for ( int i = 1; i <= count; ++i )
  {
    double v = 0.0;
    if ( GDALRasterIO( GDALGetRasterBand( mGdalDataset, i ), GF_Read, col, row, 1, 1, &v, 1, 1, GDT_Float64, 0, 0 ) != CE_None )
    {
      ok = false;
      results.insert( tr( "Band %1" ).arg( i ), tr( "read error" ) );
      // One unreadable band does not stop the others; their failures are reported together after
      // the loop.
      continue;
    }
    results.insert( tr( "Band %1" ).arg( i ), pixelText( i, v ) );
  }
  if ( !ok )
    setError( tr( "Read error" ), errors.text() );
  return ok;
}

QString SkrGdalProvider::identifyAsText( const SkrPoint &point )
{
  QMap<QString, QString> results;
  identify( point, results );
  QStringList lines;
  // The map sorts its keys as text, so "Band 10" comes before "Band 2".
  for ( auto it = results.constBegin(); it != results.constEnd(); ++it )
    lines << QStringLiteral( "%1: %2" ).arg( it.key(), it.value() );
  return lines.join( QLatin1Char( '\n' ) );
}

QString SkrGdalProvider::identifyAsHtml( const SkrPoint &point )
{
  QMap<QString, QString> results;
  identify( point, results );
  QString html = QStringLiteral( "<table>" );
  for ( auto it = results.constBegin(); it != results.constEnd(); ++it )
    html += QStringLiteral( "<tr><td>%1</td><td>%2</td></tr>" ).arg( it.key().toHtmlEscaped(), it.value().toHtmlEscaped() );
  html += QLatin1String( "</table>" );
  return html;
}

QString SkrGdalProvider::lastErrorTitle()
{
  return mErrorTitle;
}

QString SkrGdalProvider::lastError()
{
  return mError;
}

// The newest change among all files GDAL counts to the dataset, not just the main one. Without a
// file on disk the result is an invalid QDateTime.
QDateTime SkrGdalProvider::dataTimestamp() const
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  if ( !mGdalBaseDataset )
    return QDateTime();
  QDateTime stamp;
  char **files = GDALGetFileList( mGdalBaseDataset );
  for ( char **f = files; f && *f; ++f )
  {
    const QFileInfo info( QString::fromUtf8( *f ) );
    if ( info.exists() && ( !stamp.isValid() || info.lastModified() > stamp ) )
      stamp = info.lastModified();
  }
  CSLDestroy( files );
  return stamp;
}

QString SkrGdalProvider::metadata()
{
  QMutexLocker locker( &mMutex );
  const SkrSourceAccess::ConfinementScope confined( mConfinement );
  const ReadScope read( mReadBudget, ReadScope::NewRead );
  QString html;
  if ( !mGdalBaseDataset )
    return html;
  auto row = []( const QString &label, const QString &value ) {
    // Only the label is escaped here. The value may contain markup such as <br>, so callers must
    // escape any text from the source before they pass it.
    return QStringLiteral( "<tr><td><b>%1</b></td></tr><tr><td>%2</td></tr>" ).arg( label.toHtmlEscaped(), value );
  };
  GDALDriverH drv = GDALGetDatasetDriver( mGdalBaseDataset );
  html += row( tr( "Driver" ), QStringLiteral( "%1<br>%2" ).arg( QString::fromUtf8( GDALGetDriverShortName( drv ) ).toHtmlEscaped(),
               QString::fromUtf8( GDALGetDriverLongName( drv ) ).toHtmlEscaped() ) );
  html += row( tr( "Dataset Description" ), QString::fromUtf8( GDALGetDescription( mGdalBaseDataset ) ).toHtmlEscaped() );
  char **md = GDALGetMetadata( mGdalBaseDataset, nullptr );
  for ( int i = 0; md && md[i]; ++i )
    html += QStringLiteral( "<tr><td>%1</td></tr>" ).arg( QString::fromUtf8( md[i] ).toHtmlEscaped() );
  char **structure = GDALGetMetadata( mGdalBaseDataset, "IMAGE_STRUCTURE" );
  for ( int i = 0; structure && structure[i]; ++i )
    html += QStringLiteral( "<tr><td>%1</td></tr>" ).arg( QString::fromUtf8( structure[i] ).toHtmlEscaped() );
  // Dimensions, origin and bands describe the dataset in use, while driver and metadata above come
  // from the source; for a warped raster the two can differ.
  html += row( tr( "Dimensions" ), tr( "X: %1 Y: %2 Bands: %3" ).arg( mWidth ).arg( mHeight ).arg( GDALGetRasterCount( mGdalDataset ) ) );
  if ( mHasGeoTransform )
  {
    html += row( tr( "Origin" ), QStringLiteral( "%1, %2" ).arg( mGeoTransform[0], 0, 'g', 15 ).arg( mGeoTransform[3], 0, 'g', 15 ) );
    html += row( tr( "Pixel Size" ), QStringLiteral( "%1, %2" ).arg( mGeoTransform[1], 0, 'g', 15 ).arg( mGeoTransform[5], 0, 'g', 15 ) );
  }
  else
  {
    html += row( tr( "Georeferencing" ), tr( "None: one map unit per pixel" ) );
  }
  for ( int i = 1; i <= GDALGetRasterCount( mGdalDataset ); ++i )
  {
    GDALRasterBandH b = GDALGetRasterBand( mGdalDataset, i );
    QString text = tr( "Data type: %1" ).arg( QString::fromUtf8( GDALGetDataTypeName( GDALGetRasterDataType( b ) ) ) );
    double nd = 0.0;
    if ( bandHasNoData( i, nd ) )
      text += QStringLiteral( "<br>" ) + tr( "No-data value: %1" ).arg( nd, 0, 'g', 15 );
    text += QStringLiteral( "<br>" ) + tr( "Colour interpretation: %1" ).arg( QString::fromUtf8( GDALGetColorInterpretationName( GDALGetRasterColorInterpretation( b ) ) ) );
    text += QStringLiteral( "<br>" ) + tr( "Overviews: %1" ).arg( GDALGetOverviewCount( b ) );
    html += row( tr( "Band %1" ).arg( i ), text );
  }
  if ( !mSubLayers.isEmpty() )
  {
    // the names come from the file: text, never markup
    QStringList names;
    for ( const QString &name : qAsConst( mSubLayers ) )
      names << name.toHtmlEscaped();
    html += row( tr( "Subdatasets" ), names.join( QStringLiteral( "<br>" ) ) );
  }
  return html;
}

// The image belongs to the provider and is replaced by the next call, so callers must not delete
// it and should copy what they want to keep. Null means an unusable size, no bands or a failed
// read.
QImage *SkrGdalProvider::draw( const SkrRectangle &viewExtent, int pixelWidth, int pixelHeight )
{
  // A plain rendering of the source by its colour interpretation: RGB(A) bands, a palette,
  // or the first band stretched over its estimated range.
  mImage = QImage();
  if ( !mValid || pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > 16384 || pixelHeight > 16384 )
    return nullptr;
  const int count = bandCount();
  if ( count == 0 )
    return nullptr;
  // Fits an int because of the size limit above: 16384 * 16384 is 268435456.
  const int n = pixelWidth * pixelHeight;
  // Reads a band over the view and turns its values into doubles, whatever their type. readBlock()
  // takes the mutex itself, so none is held here.
  auto readBand = [&]( int bandNo, std::vector<double> &values ) {
    values.assign( static_cast<size_t>( n ), 0.0 );
    std::vector<char> raw( static_cast<size_t>( n ) * dataTypeSize( dataType( bandNo ) ) );
    if ( !readBlock( bandNo, viewExtent, pixelWidth, pixelHeight, raw.data() ) )
      return false;
    const int type = dataType( bandNo );
    for ( int i = 0; i < n; ++i )
      values[static_cast<size_t>( i )] = readValue( raw.data(), type, i );
    return true;
  };

  mImage = QImage( pixelWidth, pixelHeight, QImage::Format_ARGB32 );
  // Pixels skipped below, such as no-data ones, stay transparent.
  mImage.fill( Qt::transparent );
  // ARGB32 takes 4 bytes a pixel, so the rows have no padding and the image can be indexed as one
  // array.
  QRgb *px = reinterpret_cast<QRgb *>( mImage.bits() );
  if ( count >= 3 )
  {
    // Values are cut to 0 to 255 and not stretched: 300 shows as 255.
    std::vector<double> r, g, b;
    if ( !readBand( 1, r ) || !readBand( 2, g ) || !readBand( 3, b ) )
      return nullptr;
    for ( int i = 0; i < n; ++i )
      px[i] = qRgb( std::min( 255, std::max( 0, static_cast<int>( r[i] ) ) ), std::min( 255, std::max( 0, static_cast<int>( g[i] ) ) ),
                    std::min( 255, std::max( 0, static_cast<int>( b[i] ) ) ) );
    return &mImage;
  }
  std::vector<double> v;
  if ( !readBand( 1, v ) )
    return nullptr;
  bool hasNd = false;
  // Rounded as the band stores it, because the values compared with it were read from the band.
  const double nd = storedNoData( band( 1 ), noDataValue( 1, &hasNd ) );
  const QList<SkrColorRampShader::ColorRampItem> table = colorTable( 1 );
  double mm[2] = { 0, 255 };
  // The range is only needed without a palette. It is an estimate, so some values may lie outside
  // it; they are limited to black or white below.
  if ( table.isEmpty() )
  {
    QMutexLocker locker( &mMutex );
    const SkrSourceAccess::ConfinementScope confined( mConfinement );
    const ReadScope read( mReadBudget, ReadScope::NewRead );
    GDALComputeRasterMinMax( band( 1 ), TRUE, mm );
  }
  for ( int i = 0; i < n; ++i )
  {
    const double value = v[static_cast<size_t>( i )];
    if ( std::isnan( value ) || ( hasNd && value == nd ) )
      continue;
    if ( !table.isEmpty() )
    {
      // The value is the index into the palette, and one beyond its end stays transparent.
      const int idx = static_cast<int>( value );
      if ( idx >= 0 && idx < table.size() )
        px[i] = table.at( idx ).color.rgba();
    }
    else
    {
      // With a range of 100 to 300 the value 150 gives 0.25 and gray 64. A band with a single
      // value has no range to divide by, so it is drawn black.
      const double t = mm[1] > mm[0] ? ( value - mm[0] ) / ( mm[1] - mm[0] ) : 0.0;
      const int gray = static_cast<int>( std::lround( 255.0 * std::min( 1.0, std::max( 0.0, t ) ) ) );
      px[i] = qRgb( gray, gray, gray );
    }
  }
  return &mImage;
}

extern "C"
{
  // C linkage keeps these names unmangled, so they can be looked up in the loaded library. The new
  // provider belongs to the caller. A null uri becomes an empty one, which open() refuses: the
  // result is then an invalid provider and not null.
  Q_DECL_EXPORT SkrDataProvider *classFactory( const QString *uri )
  {
    return new SkrGdalProvider( uri ? *uri : QString() );
  }

  Q_DECL_EXPORT QString providerKey()
  {
    return GDAL_KEY;
  }

  Q_DECL_EXPORT QString description()
  {
    return GDAL_DESCRIPTION;
  }

  Q_DECL_EXPORT bool isProvider()
  {
    return true;
  }

  Q_DECL_EXPORT QString fileRasterFilters()
  {
    QString filters;
    SkrRasterLayer::buildSupportedRasterFileFilter( filters );
    return filters;
  }
}
