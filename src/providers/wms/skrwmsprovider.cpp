/*
 * Draws the layers of a web map service as raster images by handing GDAL a description of the
 * request, and fetches the service's feature information for a pixel. The data source text is
 * parsed into mSource; the setters change mSource and write the text again. ensureReady() reads
 * the capabilities when first needed, fills in missing settings and works out reference system and
 * extent; draw() and featureInfo() pass through it while holding the recursive mutex. A successful
 * draw() records its extent and size, from which featureInfo() builds its request. The C functions
 * at the end are the library's entry points.
 */
#include "skrwmsprovider.h"
#include "skrowsrootitem.h"
#include "skrwmsconnectionitem.h"
#include "skrwmssourceselect.h"

#include "skrapplication.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrlogger.h"
#include "skrowsconnections.h"
#include "skrrichtext.h"
#include "skrsourceaccess.h"

#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <cmath>

namespace
{
  const QString WMS_KEY = QStringLiteral( "wms" );
  const QString WMS_DESCRIPTION = QStringLiteral( "OGC Web Map Service data provider" );

  //! A parameter value with the separators of the data source encoded.
  QString encodedValue( const QString &value )
  {
    // The percent sign has to go first: done second, it would also encode the one in a fresh
    // "%2C". The value "a,b%" becomes "a%2Cb%25".
    QString v = value;
    v.replace( '%', QLatin1String( "%25" ) );
    v.replace( ',', QLatin1String( "%2C" ) );
    return v;
  }

  QString decodedValue( const QString &value )
  {
    // Undoes encodedValue() in the opposite order, the percent sign last. A value that held the
    // text "%2C" was stored as "%252C"; decoding "%25" first would make it "%2C" and then a comma.
    QString v = value;
    v.replace( QLatin1String( "%2C" ), QLatin1String( "," ), Qt::CaseInsensitive );
    v.replace( QLatin1String( "%25" ), QLatin1String( "%" ) );
    return v;
  }

  //! Text of the XML description of a data set: the special characters escaped.
  QByteArray xmlText( const QString &text )
  {
    return text.toHtmlEscaped().toUtf8();
  }

  // Seventeen significant digits bring a finite double back unchanged when the text is read, so
  // extents and resolutions do not drift. The decimal separator is a point whatever the locale, as
  // both the XML and the request need.
  QString number( double v )
  {
    return QString::number( v, 'g', 17 );
  }

  //! Captures GDAL's errors while it lives.
  class GdalErrors
  {
    public:
      GdalErrors()
      {
        // GDAL keeps its handler stack and last error per thread, so an object of this class must
        // be created and destroyed on the thread that makes the GDAL calls. The reset drops an
        // older error, which message() would otherwise report.
        CPLPushErrorHandler( CPLQuietErrorHandler );
        CPLErrorReset();
      }
      // The pop happens on early returns too; without it the quiet handler would stay in place for
      // later GDAL calls on this thread.
      ~GdalErrors() { CPLPopErrorHandler(); }
      QString message() const
      {
        // Warnings give an empty text, so fetch() can take a non-empty one as a failure.
        return CPLGetLastErrorType() >= CE_Failure ? QString::fromUtf8( CPLGetLastErrorMsg() ) : QString();
      }
  };
}

// Parses the text but does not contact the service; that waits for ensureReady().
SkrWmsProvider::SkrWmsProvider( const QString &uri )
  : SkrRasterDataProvider( uri )
  , mSource( parseUri( uri ) )
{
  SkrApplication::registerOgrDrivers();
}

SkrWmsProvider::~SkrWmsProvider() = default;

SkrWmsProvider::Source SkrWmsProvider::parseUri( const QString &uri )
{
  Source source;
  int pos = 0;
  const int n = uri.size();
  while ( pos < n )
  {
    // the address is the last parameter and runs to the end
    if ( uri.midRef( pos ).startsWith( QLatin1String( "url=" ) ) )
    {
      source.url = uri.mid( pos + 4 );
      break;
    }
    int comma = uri.indexOf( ',', pos );
    if ( comma < 0 )
      comma = n;
    const QString item = uri.mid( pos, comma - pos );
    pos = comma + 1;
    const int eq = item.indexOf( '=' );
    if ( eq < 0 )
      continue;
    const QString key = item.left( eq );
    // Decoded after the split, so an encoded comma does not end the value. Empty values count:
    // "styles=" adds an empty style, which holds the place of its layer's style.
    const QString value = decodedValue( item.mid( eq + 1 ) );
    if ( key == QLatin1String( "layers" ) )
      source.layers << value;
    else if ( key == QLatin1String( "styles" ) )
      source.styles << value;
    else if ( key == QLatin1String( "format" ) )
      source.format = value;
    else if ( key == QLatin1String( "crs" ) )
      source.crs = value;
    else if ( key == QLatin1String( "tiled" ) )
    {
      const QStringList fields = value.split( ';' );
      if ( fields.size() >= 3 )
      {
        // A size that is no number becomes 0; isTiled() is then false and views are drawn with
        // plain requests.
        source.tileWidth = fields.at( 0 ).toInt();
        source.tileHeight = fields.at( 1 ).toInt();
        for ( int i = 2; i < fields.size(); ++i )
        {
          bool ok = false;
          const double r = fields.at( i ).toDouble( &ok );
          // drawTiled() divides by the resolution and takes its logarithm, so zero, negative and
          // infinite values must not get in.
          if ( ok && r > 0 && std::isfinite( r ) )
            source.resolutions << r;
        }
        // Finest first: "256;256;0.5;0.25" gives 0.25, 0.5. drawTiled() starts its search from the
        // first entry.
        std::sort( source.resolutions.begin(), source.resolutions.end() );
      }
    }
  }
  return source;
}

// The counterpart of parseUri(). The address goes last and unencoded because parseUri() reads it
// to the end of the text; a parameter placed after it would become part of the address. Empty
// styles are written as well, since layers and styles are matched by position.
QString SkrWmsProvider::buildUri( const Source &source )
{
  QStringList parts;
  if ( !source.crs.isEmpty() )
    parts << QStringLiteral( "crs=" ) + encodedValue( source.crs );
  if ( !source.format.isEmpty() )
    parts << QStringLiteral( "format=" ) + encodedValue( source.format );
  for ( const QString &layer : source.layers )
    parts << QStringLiteral( "layers=" ) + encodedValue( layer );
  for ( const QString &style : source.styles )
    parts << QStringLiteral( "styles=" ) + encodedValue( style );
  if ( source.isTiled() )
  {
    QStringList fields { QString::number( source.tileWidth ), QString::number( source.tileHeight ) };
    for ( double r : source.resolutions )
      fields << number( r );
    // before the address, where the tile-scale panel looks for it
    parts << QStringLiteral( "tiled=" ) + fields.join( ';' );
  }
  parts << QStringLiteral( "url=" ) + source.url;
  return parts.join( ',' );
}

// Brings the stored data source text in line with mSource. Code that changes mSource has to call
// this afterwards, or the text would still describe the old settings.
void SkrWmsProvider::updateUri()
{
  setDataSourceUri( buildUri( mSource ) );
}

// Keeps title and message for lastErrorTitle() and lastError(). Two empty strings clear the error,
// and an empty message is not logged.
void SkrWmsProvider::setError( const QString &title, const QString &message )
{
  mErrorTitle = title;
  // the address may carry a password in its user part
  mError = SkrSourceAccess::maskAddressPasswords( message, mSource.url );
  if ( !message.isEmpty() )
    SkrDebugLevel( QStringLiteral( "WMS: %1: %2" ).arg( title, mError ), 1 );
}

// Appends to the layers already in the data source instead of replacing them. Where the style list
// is shorter, value() yields an empty style, so both lists grow by the same number.
void SkrWmsProvider::addLayers( const QStringList &layers, const QStringList &styles )
{
  for ( int i = 0; i < layers.size(); ++i )
  {
    mSource.layers << layers.at( i );
    mSource.styles << styles.value( i );
  }
  // The new layers must be looked up in the capabilities and may widen the extent, so the next
  // ensureReady() has to run again.
  mChecked = false;
  updateUri();
}

QStringList SkrWmsProvider::subLayerStyles() const
{
  return mSource.styles;
}

QStringList SkrWmsProvider::supportedImageEncodings()
{
  // The formats come from the capabilities, which may not have been read yet.
  ensureReady();
  return mCapabilities.getMapFormats;
}

QString SkrWmsProvider::imageEncoding() const
{
  return mSource.format;
}

void SkrWmsProvider::setImageEncoding( const QString &mimeType )
{
  // The encoding affects neither the layer check nor the extent, so mChecked stays as it is and
  // the next request simply uses the new format.
  mSource.format = mimeType;
  updateUri();
}

void SkrWmsProvider::setImageCrs( const QString &crs )
{
  mSource.crs = crs;
  // The extent is expressed in this reference system and has to be worked out anew.
  mChecked = false;
  updateUri();
}

// Checks address, layers and reference system in turn and stops at the first failure with the
// error set. Callers such as draw() already hold the mutex, which works because it is recursive.
bool SkrWmsProvider::ensureReady()
{
  QMutexLocker locker( &mMutex );
  if ( mChecked )
    return mValid;
  // Set before the checks, so a failure is remembered too: later calls return false without asking
  // the service again until addLayers() or setImageCrs() clears the flag.
  mChecked = true;
  mValid = false;
  setError( QString(), QString() );

  const QUrl url( mSource.url );
  if ( mSource.url.isEmpty() || !url.isValid() || ( url.scheme() != QLatin1String( "http" ) && url.scheme() != QLatin1String( "https" ) ) )
  {
    setError( tr( "Invalid address" ), tr( "The data source names no web address of a map service: %1" ).arg( mSource.url ) );
    return false;
  }
  if ( mSource.layers.isEmpty() )
  {
    setError( tr( "No layer" ), tr( "The data source names no layer of the service." ) );
    return false;
  }

  QString error;
  if ( !SkrOwsConnections::getCapabilities( QStringLiteral( "WMS" ), mSource.url, mCapabilities, error ) )
  {
    setError( tr( "Capabilities not read" ), tr( "The capabilities of %1 cannot be read: %2" ).arg( mSource.url, error ) );
    return false;
  }

  // the layers must be there; their reference systems and extents follow
  QList<const SkrWmsCapabilities::Layer *> layers;
  for ( const QString &name : qAsConst( mSource.layers ) )
  {
    const SkrWmsCapabilities::Layer *layer = mCapabilities.layer( name );
    if ( !layer )
    {
      setError( tr( "Unknown layer" ), tr( "The service has no layer %1." ).arg( name ) );
      return false;
    }
    layers << layer;
  }
  // Pads the styles so that there is one for every layer; an empty one asks for the layer's
  // default style.
  while ( mSource.styles.size() < mSource.layers.size() )
    mSource.styles << QString();
  if ( mSource.crs.isEmpty() )
    mSource.crs = SkrWmsCapabilities::defaultCrs( layers.first()->crs );
  if ( mSource.format.isEmpty() )
    mSource.format = mCapabilities.defaultFormat();
  // The defaults just chosen become part of the data source text, so a provider made from that
  // text uses the same settings.
  updateUri();

  mCrs = SkrCoordinateReferenceSystem();
  if ( !mCrs.createFromOgcWmsCrs( mSource.crs ) )
  {
    setError( tr( "Unknown reference system" ), tr( "The reference system %1 is not known." ).arg( mSource.crs ) );
    return false;
  }

  // The extent is the union of the layers' boxes. A box the service gives in the chosen reference
  // system is preferred; otherwise the geographic box is transformed.
  mExtent = SkrRectangle();
  SkrCoordinateReferenceSystem geographic;
  geographic.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) );
  for ( const SkrWmsCapabilities::Layer *layer : qAsConst( layers ) )
  {
    SkrRectangle box = layer->boundingBoxes.value( mSource.crs );
    if ( box.isEmpty() && !layer->geographicBox.isEmpty() )
    {
      try
      {
        const SkrCoordinateTransform transform( geographic, mCrs );
        box = transform.transformBoundingBox( layer->geographicBox );
      }
      catch ( SkrCsException & )
      {
        // A box that cannot be transformed leaves its layer out of the extent but does not make
        // the provider invalid.
        box = SkrRectangle();
      }
    }
    if ( box.isEmpty() )
      continue;
    if ( mExtent.isEmpty() )
      mExtent = box;
    else
      mExtent.combineExtentWith( &box );
  }
  // Valid even if no layer had a usable box. The extent is then empty, and draw() uses a plain
  // request instead of tiles.
  mValid = true;
  return true;
}

SkrCoordinateReferenceSystem SkrWmsProvider::crs()
{
  ensureReady();
  return mCrs;
}

SkrRectangle SkrWmsProvider::extent()
{
  ensureReady();
  return mExtent;
}

bool SkrWmsProvider::isValid()
{
  return ensureReady();
}

QString SkrWmsProvider::name()
{
  return WMS_KEY;
}

QString SkrWmsProvider::description()
{
  return WMS_DESCRIPTION;
}

// Builds the XML that GDAL's WMS driver opens in place of a file name. The data window spans the
// extent with width x height pixels, and the block size decides how GDAL divides the picture into
// requests.
QByteArray SkrWmsProvider::datasetDescription( const SkrRectangle &extent, int width, int height, int blockWidth, int blockHeight ) const
{
  // Requests use one of two versions: a service reporting 1.3.x is asked with 1.3.0, any other,
  // such as 1.1.0, with 1.1.1. The version also decides between the CRS and SRS elements.
  const bool v13 = mCapabilities.version.startsWith( QLatin1String( "1.3" ) );
  // styles: one per layer, GDAL wants them as the request writes them
  QStringList layers;
  QStringList styles;
  for ( int i = 0; i < mSource.layers.size(); ++i )
  {
    // Encoding each name before joining keeps a comma within a name apart from the commas between
    // names: "a,b" and "c" become "a%2Cb,c". The colon stays readable, as in "topp:roads".
    layers << QString::fromLatin1( QUrl::toPercentEncoding( mSource.layers.at( i ), ":" ) );
    styles << QString::fromLatin1( QUrl::toPercentEncoding( mSource.styles.value( i ), ":" ) );
  }
  // JPEG has no alpha channel, so transparency is not requested for it.
  const bool transparent = !mSource.format.contains( QLatin1String( "jpeg" ), Qt::CaseInsensitive );
  QByteArray xml;
  xml += "<GDAL_WMS><Service name=\"WMS\">";
  xml += "<Version>" + xmlText( v13 ? QStringLiteral( "1.3.0" ) : QStringLiteral( "1.1.1" ) ) + "</Version>";
  xml += "<ServerUrl>" + xmlText( mSource.url ) + "</ServerUrl>";
  xml += ( v13 ? "<CRS>" : "<SRS>" ) + xmlText( mSource.crs ) + ( v13 ? "</CRS>" : "</SRS>" );
  xml += "<ImageFormat>" + xmlText( mSource.format ) + "</ImageFormat>";
  xml += QByteArray( "<Transparent>" ) + ( transparent ? "TRUE" : "FALSE" ) + "</Transparent>";
  xml += "<Layers>" + xmlText( layers.join( ',' ) ) + "</Layers>";
  xml += "<Styles>" + xmlText( styles.join( ',' ) ) + "</Styles>";
  // version 1.3.0 writes the corners in the axis order of the reference system
  if ( SkrWmsCapabilities::invertedAxis( mCapabilities.version, mSource.crs ) )
    xml += "<BBoxOrder>yxYX</BBoxOrder>";
  xml += "</Service><DataWindow>";
  // The upper left corner takes the largest y, because rows run downwards while map coordinates
  // grow upwards.
  xml += "<UpperLeftX>" + number( extent.xMinimum() ).toLatin1() + "</UpperLeftX>";
  xml += "<UpperLeftY>" + number( extent.yMaximum() ).toLatin1() + "</UpperLeftY>";
  xml += "<LowerRightX>" + number( extent.xMaximum() ).toLatin1() + "</LowerRightX>";
  xml += "<LowerRightY>" + number( extent.yMinimum() ).toLatin1() + "</LowerRightY>";
  xml += "<SizeX>" + QByteArray::number( width ) + "</SizeX><SizeY>" + QByteArray::number( height ) + "</SizeY>";
  xml += "</DataWindow>";
  // fetch() reads bands 1 to 4: red, green, blue and alpha.
  xml += "<BandsCount>4</BandsCount>";
  xml += "<BlockSizeX>" + QByteArray::number( blockWidth ) + "</BlockSizeX><BlockSizeY>" + QByteArray::number( blockHeight ) + "</BlockSizeY>";
  xml += "<OverviewCount>0</OverviewCount><Timeout>60</Timeout><MaxConnections>4</MaxConnections>";
  xml += "</GDAL_WMS>";
  return xml;
}

// Opens a data set of width x height pixels over the extent and reads one window of it, by default
// the whole. drawTiled() describes the complete tile grid and reads just the visible window, so
// the blocks keep to the service's tile borders.
QImage SkrWmsProvider::fetch( const SkrRectangle &extent, int width, int height, int blockWidth, int blockHeight,
                              int windowX, int windowY, int windowWidth, int windowHeight, QImage *reuse )
{
  if ( windowWidth < 0 )
    windowWidth = width;
  if ( windowHeight < 0 )
    windowHeight = height;
  // Must exist before GDALOpen(), so that its errors are caught as well.
  GdalErrors errors;
  const QByteArray description = datasetDescription( extent, width, height, blockWidth, blockHeight );
  GDALDatasetH dataset = GDALOpen( description.constData(), GA_ReadOnly );
  if ( !dataset )
  {
    setError( tr( "Map request failed" ), tr( "The map of %1 cannot be requested: %2" ).arg( mSource.url, errors.message() ) );
    return QImage();
  }
  // the bands go straight to the bytes of a 32-bit ARGB pixel (which the painter draws as
  // it is), into the memory of the last image when it has the size: no conversion pass, and
  // no fresh pages for every view
  QImage image;
  // Size and format both have to match, as the bands are written directly into the pixel memory.
  // The swap takes the image out of reuse, leaving a null image there.
  if ( reuse && reuse->size() == QSize( windowWidth, windowHeight ) && reuse->format() == QImage::Format_ARGB32 )
    std::swap( image, *reuse );
  else
    image = QImage( windowWidth, windowHeight, QImage::Format_ARGB32 );
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  // A 32-bit ARGB pixel lies in memory as blue, green, red, alpha on a little-endian machine,
  // hence bands 3, 2, 1, 4; on a big-endian one alpha comes first.
  int bands[4] = { 3, 2, 1, 4 };
#else
  int bands[4] = { 4, 1, 2, 3 };
#endif
  // Pixels are 4 bytes apart, bands 1 byte, and lines bytesPerLine(), which gives interleaved
  // pixels. A null image, for instance when memory runs out, counts as a failure before its bits
  // are touched.
  const CPLErr result = image.isNull() ? CE_Failure
                        : GDALDatasetRasterIO( dataset, GF_Read, windowX, windowY, windowWidth, windowHeight, image.bits(), windowWidth, windowHeight,
                            GDT_Byte, 4, bands, 4, image.bytesPerLine(), 1 );
  const QString message = errors.message();
  GDALClose( dataset );
  // An error reported by GDAL counts even if the read returned CE_None.
  if ( result != CE_None || !message.isEmpty() )
  {
    setError( tr( "Map request failed" ), tr( "The service %1 did not draw the map: %2" ).arg( mSource.url, message.isEmpty() ? tr( "no image came back" ) : message ) );
    return QImage();
  }
  return image;
}

// Picks a native resolution, reads the visible part of the tile grid at that resolution and scales
// it onto the view. Falls back to one plain request when the grid or the window would be too
// large. The caller makes sure that mExtent is not empty and that there is at least one
// resolution.
QImage SkrWmsProvider::drawTiled( const SkrRectangle &viewExtent, int width, int height )
{
  const double viewResolution = viewExtent.width() / width;
  // the native resolution nearest to the view's
  double resolution = mSource.resolutions.first();
  for ( double r : qAsConst( mSource.resolutions ) )
  {
    // Compares ratios, not differences: for a view at 0.72 with 0.5 and 1 on offer, 1 is nearer
    // (factor 1.39 against 1.44), although 0.5 differs by less. On a tie the finer one, found
    // first, stays.
    if ( std::fabs( std::log( r / viewResolution ) ) < std::fabs( std::log( resolution / viewResolution ) ) )
      resolution = r;
  }
  // the tile grid starts at the lower left corner of the layer's extent
  const SkrRectangle &e = mExtent;
  const double tileSpanX = mSource.tileWidth * resolution;
  const double tileSpanY = mSource.tileHeight * resolution;
  // Rounded up to whole tiles. An extent 1000 wide with 256-pixel tiles at 0.5 has a span of 128
  // per tile, so 8 columns and a grid of 2048 pixels.
  const qint64 columns = qint64( std::ceil( e.width() / tileSpanX ) );
  const qint64 rows = qint64( std::ceil( e.height() / tileSpanY ) );
  // GDAL takes sizes as int; the products are formed in 64 bits so that they can be compared
  // before the conversion below.
  if ( columns <= 0 || rows <= 0 || columns * mSource.tileWidth > INT_MAX / 2 || rows * mSource.tileHeight > INT_MAX / 2 )
    return fetch( viewExtent, width, height, std::min( width, 4096 ), std::min( height, 4096 ) );
  const int gridWidth = int( columns * mSource.tileWidth );
  const int gridHeight = int( rows * mSource.tileHeight );
  const double left = e.xMinimum();
  // Counted up from the lower edge in whole tiles, so the top usually lies above the extent's own.
  // Using the extent's top would shift the tiles off the service's grid.
  const double top = e.yMinimum() + rows * tileSpanY;
  const SkrRectangle grid( left, e.yMinimum(), left + columns * tileSpanX, top );

  // the part of the grid the view shows, in native pixels
  const int x0 = std::max( 0, int( std::floor( ( viewExtent.xMinimum() - left ) / resolution ) ) );
  const int y0 = std::max( 0, int( std::floor( ( top - viewExtent.yMaximum() ) / resolution ) ) );
  const int x1 = std::min( gridWidth, int( std::ceil( ( viewExtent.xMaximum() - left ) / resolution ) ) );
  const int y1 = std::min( gridHeight, int( std::ceil( ( top - viewExtent.yMinimum() ) / resolution ) ) );
  QImage result( width, height, QImage::Format_ARGB32_Premultiplied );
  result.fill( Qt::transparent );
  // The view lies beside the grid: a transparent image, not an error.
  if ( x1 <= x0 || y1 <= y0 )
    return result;
  // More than 67,108,864 native pixels, 256 MiB of ARGB, would be read for one view. This happens
  // when the view is far coarser than the coarsest resolution on offer.
  if ( qint64( x1 - x0 ) * ( y1 - y0 ) > 64LL * 1024 * 1024 )
    return fetch( viewExtent, width, height, std::min( width, 4096 ), std::min( height, 4096 ) );

  const QImage tiles = fetch( grid, gridWidth, gridHeight, mSource.tileWidth, mSource.tileHeight, x0, y0, x1 - x0, y1 - y0 );
  if ( tiles.isNull() )
    return QImage();
  const double scale = resolution / viewResolution;
  // Places the window in view pixels. With a view resolution of 1 and a native one of 0.5, a
  // window of 600 pixels covers 300. Because of the outward rounding the rectangle can start
  // slightly below zero; the painter clips it.
  const QRectF target( ( left + x0 * resolution - viewExtent.xMinimum() ) / viewResolution,
                       ( viewExtent.yMaximum() - ( top - y0 * resolution ) ) / viewResolution,
                       ( x1 - x0 ) * scale, ( y1 - y0 ) * scale );
  QPainter painter( &result );
  painter.setRenderHint( QPainter::SmoothPixmapTransform, true );
  painter.drawImage( target, tiles );
  painter.end();
  return result;
}

// The provider owns the returned image, which is replaced by the next call, so callers must not
// delete it or keep the pointer. Null means failure or an empty view.
QImage *SkrWmsProvider::draw( const SkrRectangle &viewExtent, int pixelWidth, int pixelHeight )
{
  QMutexLocker locker( &mMutex );
  // the memory of the last image serves the next one (once nothing else holds it)
  QImage last = mImage ? std::move( *mImage ) : QImage();
  mImage.reset();
  if ( !ensureReady() || pixelWidth <= 0 || pixelHeight <= 0 || viewExtent.isEmpty() )
    return nullptr;
  setError( QString(), QString() );
  // Blocks are capped at 4096 pixels a side: a view 5000 pixels wide is split into two columns.
  // The last image is offered for reuse to the plain request; the tiled path paints into an image
  // of its own.
  QImage image = mSource.isTiled() && !mExtent.isEmpty()
                 ? drawTiled( viewExtent, pixelWidth, pixelHeight )
                 : fetch( viewExtent, pixelWidth, pixelHeight, std::min( pixelWidth, 4096 ), std::min( pixelHeight, 4096 ), 0, 0, -1, -1, &last );
  if ( image.isNull() )
    return nullptr;
  // Dots per inch to dots per metre: 96 dpi gives 3780.
  image.setDotsPerMeterX( qRound( dpi() / 0.0254 ) );
  image.setDotsPerMeterY( qRound( dpi() / 0.0254 ) );
  mImage.reset( new QImage( std::move( image ) ) );
  // Recorded after success, so that featureInfo() refers to a picture that was really made.
  mLastExtent = viewExtent;
  mLastWidth = pixelWidth;
  mLastHeight = pixelHeight;
  return mImage.get();
}

// One queryable layer is enough. Looks at the capabilities as they are in memory and does not
// start reading them.
int SkrWmsProvider::capabilities() const
{
  for ( const QString &name : mSource.layers )
  {
    const SkrWmsCapabilities::Layer *layer = mCapabilities.layer( name );
    if ( layer && layer->queryable )
      return Identify;
  }
  return NoCapabilities;
}

// Repeats the parameters of the last map in a GetFeatureInfo request, because the service finds
// the feature from a pixel position within that map. Extent, width and height must therefore be
// those draw() recorded.
bool SkrWmsProvider::featureInfo( const SkrPoint &point, QString &format, QByteArray &body )
{
  QMutexLocker locker( &mMutex );
  if ( !ensureReady() || mLastWidth <= 0 || mLastHeight <= 0 )
  {
    setError( tr( "No feature information" ), tr( "The layer has not been drawn yet." ) );
    return false;
  }
  // All layers go into LAYERS, but just the queryable ones into QUERY_LAYERS, since a service may
  // refuse a request that queries others.
  QStringList queryable;
  for ( const QString &name : qAsConst( mSource.layers ) )
  {
    const SkrWmsCapabilities::Layer *layer = mCapabilities.layer( name );
    if ( layer && layer->queryable )
      queryable << name;
  }
  if ( queryable.isEmpty() )
  {
    setError( tr( "No feature information" ), tr( "None of the layers can be queried." ) );
    return false;
  }
  const QStringList formats = mCapabilities.featureInfoFormats;
  // HTML is preferred, then plain text, then the first format on offer; with none listed, plain
  // text is tried.
  format = formats.contains( QStringLiteral( "text/html" ) ) ? QStringLiteral( "text/html" )
           : formats.contains( QStringLiteral( "text/plain" ) ) ? QStringLiteral( "text/plain" )
           : formats.value( 0, QStringLiteral( "text/plain" ) );

  const bool v13 = mCapabilities.version.startsWith( QLatin1String( "1.3" ) );
  SkrRectangle box = mLastExtent;
  // With version 1.3.0 and EPSG:4326 latitude comes first: a view from 5 to 10 east and 45 to 50
  // north is sent as 45,5,50,10.
  if ( SkrWmsCapabilities::invertedAxis( mCapabilities.version, mSource.crs ) )
    box = SkrRectangle( box.yMinimum(), box.xMinimum(), box.yMaximum(), box.xMaximum() );
  // A position inside a pixel belongs to that pixel: 10.7 becomes column 10.
  const int column = int( std::floor( point.x() ) );
  const int row = int( std::floor( point.y() ) );
  QStringList styles;
  for ( int i = 0; i < mSource.layers.size(); ++i )
    styles << mSource.styles.value( i );
  // always to the address of the data source, whatever the capabilities name
  const QString request = SkrOwsConnections::requestUrl( mSource.url,
  {
    { QStringLiteral( "SERVICE" ), QStringLiteral( "WMS" ) },
    { QStringLiteral( "VERSION" ), v13 ? QStringLiteral( "1.3.0" ) : QStringLiteral( "1.1.1" ) },
    { QStringLiteral( "REQUEST" ), QStringLiteral( "GetFeatureInfo" ) },
    { QStringLiteral( "LAYERS" ), mSource.layers.join( ',' ) },
    { QStringLiteral( "STYLES" ), styles.join( ',' ) },
    { QStringLiteral( "QUERY_LAYERS" ), queryable.join( ',' ) },
    { v13 ? QStringLiteral( "CRS" ) : QStringLiteral( "SRS" ), mSource.crs },
    { QStringLiteral( "BBOX" ), QStringLiteral( "%1,%2,%3,%4" ).arg( number( box.xMinimum() ), number( box.yMinimum() ), number( box.xMaximum() ), number( box.yMaximum() ) ) },
    { QStringLiteral( "WIDTH" ), QString::number( mLastWidth ) },
    { QStringLiteral( "HEIGHT" ), QString::number( mLastHeight ) },
    { QStringLiteral( "FORMAT" ), mSource.format },
    { QStringLiteral( "INFO_FORMAT" ), format },
    { QStringLiteral( "FEATURE_COUNT" ), QStringLiteral( "10" ) },
    { v13 ? QStringLiteral( "I" ) : QStringLiteral( "X" ), QString::number( column ) },
    { v13 ? QStringLiteral( "J" ) : QStringLiteral( "Y" ), QString::number( row ) },
  } );
  QString contentType;
  QString error;
  if ( !SkrOwsConnections::get( request, body, contentType, error ) )
  {
    setError( tr( "No feature information" ), tr( "The feature information cannot be read: %1" ).arg( error ) );
    return false;
  }
  // Services can report an error as an XML document in an otherwise successful answer, so the body
  // has to be searched for it.
  if ( body.contains( "ServiceException" ) )
  {
    setError( tr( "No feature information" ), tr( "The service refused: %1" ).arg( QString::fromUtf8( body ).simplified() ) );
    return false;
  }
  return true;
}

// HTML from the service is passed on as it is; other formats are escaped and shown preformatted,
// so that their line breaks survive. Errors come back as a paragraph.
QString SkrWmsProvider::identifyAsHtml( const SkrPoint &point )
{
  QString format;
  QByteArray body;
  if ( !featureInfo( point, format, body ) )
    return QStringLiteral( "<p>%1</p>" ).arg( mError.toHtmlEscaped() );
  const QString text = QString::fromUtf8( body );
  if ( format == QLatin1String( "text/html" ) )
    return text;
  return QStringLiteral( "<pre>%1</pre>" ).arg( text.toHtmlEscaped() );
}

// An HTML answer is laid out in a document to get its plain text; other answers are returned
// unchanged.
QString SkrWmsProvider::identifyAsText( const SkrPoint &point )
{
  QString format;
  QByteArray body;
  if ( !featureInfo( point, format, body ) )
    return mError;
  const QString text = QString::fromUtf8( body );
  if ( format == QLatin1String( "text/html" ) )
  {
    QTextDocument document;
    // a server names no local file
    SkrRichText::setHtml( document, text, SkrPicturePlace::resourcesOnly() );
    return document.toPlainText();
  }
  return text;
}

QString SkrWmsProvider::metadata()
{
  ensureReady();
  QString html = QStringLiteral( "<table width=\"100%\">" );
  auto row = [&html]( const QString & label, const QString & value )
  {
    // Both texts are filled in by a single arg() call, so a "%2" within a label or value is not
    // taken for a placeholder.
    html += QStringLiteral( "<tr><td class=\"glossy\">%1</td></tr><tr><td>%2</td></tr>" ).arg( label.toHtmlEscaped(), value.toHtmlEscaped() );
  };
  row( tr( "Server" ), SkrSourceAccess::maskAddressPasswords( mSource.url ) );
  row( tr( "Title" ), mCapabilities.title );
  row( tr( "Abstract" ), mCapabilities.abstract );
  row( tr( "WMS version" ), mCapabilities.version );
  row( tr( "Image format" ), mSource.format );
  row( tr( "Coordinate reference system" ), mSource.crs );
  row( tr( "Tiled" ), mSource.isTiled() ? tr( "Yes" ) : tr( "No" ) );
  for ( int i = 0; i < mSource.layers.size(); ++i )
  {
    const SkrWmsCapabilities::Layer *layer = mCapabilities.layer( mSource.layers.at( i ) );
    row( tr( "Layer" ), layer && !layer->title.isEmpty() ? QStringLiteral( "%1 (%2)" ).arg( mSource.layers.at( i ), layer->title ) : mSource.layers.at( i ) );
  }
  html += QLatin1String( "</table>" );
  return html;
}

QString SkrWmsProvider::lastErrorTitle()
{
  return mErrorTitle;
}

QString SkrWmsProvider::lastError()
{
  return mError;
}

// Functions the provider registry resolves in this library.

extern "C"
{
  // C linkage keeps the names of these functions unmangled, so they can be found by name; renaming
  // one breaks the lookup.
  Q_DECL_EXPORT QString providerKey()
  {
    return WMS_KEY;
  }

  Q_DECL_EXPORT QString description()
  {
    return WMS_DESCRIPTION;
  }

  Q_DECL_EXPORT bool isProvider()
  {
    return true;
  }

  Q_DECL_EXPORT SkrDataProvider *classFactory( const QString *uri )
  {
    // A null pointer gives a provider with an empty data source, which ensureReady() reports as
    // invalid.
    return new SkrWmsProvider( uri ? *uri : QString() );
  }

  //! The dialog in which the user picks layers of stored servers.
  Q_DECL_EXPORT QWidget *selectWidget( QWidget *parent, Qt::WindowFlags fl )
  {
    return new SkrWmsSourceSelect( parent, fl );
  }

  //! The stored servers in the browser.
  Q_DECL_EXPORT SkrDataItem *dataItem()
  {
    return new SkrOwsRootItem( nullptr, QObject::tr( "WMS" ), QStringLiteral( "WMS" ), []( const QString & name, const QString & path ) -> SkrDataItem *
    {
      return new SkrWmsConnectionItem( nullptr, name, path );
    } );
  }
}
