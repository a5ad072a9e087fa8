#include "skrwfsprovider.h"
#include "skrowsrootitem.h"
#include "skrwfscapabilities.h"
#include "skrwfsconnectionitem.h"
#include "skrwfssourceselect.h"

#include "skrgeometry.h"
#include "skrowsconnections.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cpl_conv.h>
#include <cpl_http.h>

#include <algorithm>
#include <cstring>

namespace
{
  const QString WFS_KEY = QStringLiteral( "WFS" );
  const QString WFS_DESCRIPTION = QStringLiteral( "OGC Web Feature Service data provider" );

  /**
   * An answer counted as it arrives, kept (or handed to the caller's writer) up to the limit:
   * in a buffer of GDAL's allocator that the driver takes over as it is, so that the answer
   * is held once, not copied.
   */
  struct CappedAnswer
  {
    GByte *data = nullptr;
    size_t size = 0;
    size_t allocated = 0;
    qint64 received = 0;
    bool exceeded = false;
    bool failed = false;
    CPLHTTPFetchWriteFunc write = nullptr;
    void *writeArg = nullptr;
    ~CappedAnswer() { CPLFree( data ); }
  };

  size_t writeCapped( void *buffer, size_t size, size_t count, void *target )
  {
    CappedAnswer *answer = static_cast<CappedAnswer *>( target );
    const size_t bytes = size * count;
    answer->received += static_cast<qint64>( bytes );
    if ( answer->received > SkrOwsConnections::maxAnswerSize() )
    {
      // a short count ends the transfer
      answer->exceeded = true;
      return 0;
    }
    if ( answer->write )
      return answer->write( buffer, size, count, answer->writeArg );
    // room for the bytes and the terminating zero the driver expects, growing by halves
    if ( answer->size + bytes + 1 > answer->allocated )
    {
      const size_t wanted = std::max( answer->size + bytes + 1, answer->allocated + answer->allocated / 2 + 4096 );
      GByte *grown = static_cast<GByte *>( VSIRealloc( answer->data, wanted ) );
      if ( !grown )
      {
        answer->failed = true;
        return 0;
      }
      answer->data = grown;
      answer->allocated = wanted;
    }
    std::memcpy( answer->data + answer->size, buffer, bytes );
    answer->size += bytes;
    answer->data[answer->size] = 0;
    return bytes;
  }

  thread_local bool tFetching = false;

  /**
   * Every request the WFS driver sends while this is installed (the GetCapabilities on
   * opening, DescribeFeatureType, GetFeature that is not streamed): the answer is read as it
   * arrives and no further than an answer from the network may be.
   */
  CPLHTTPResult *cappedFetch( const char *url, CSLConstList options, GDALProgressFunc progress, void *progressArg,
                              CPLHTTPFetchWriteFunc write, void *writeArg, void * )
  {
    // the request itself goes to the next handler (the network guard, else the network)
    if ( tFetching )
      return nullptr;
    tFetching = true;
    CappedAnswer answer;
    answer.write = write;
    answer.writeArg = writeArg;
    CPLHTTPResult *result = CPLHTTPFetchEx( url, options, progress, progressArg, writeCapped, &answer );
    tFetching = false;
    QString error;
    if ( !result )
    {
      result = static_cast<CPLHTTPResult *>( CPLCalloc( 1, sizeof( CPLHTTPResult ) ) );
      error = QCoreApplication::translate( "SkrWfsProvider", "%1 could not be fetched." ).arg( QString::fromUtf8( url ) );
    }
    if ( answer.exceeded )
      error = QCoreApplication::translate( "SkrWfsProvider", "The answer of %1 is too large to be read (more than %2 MB)." )
              .arg( QString::fromUtf8( url ) ).arg( SkrOwsConnections::maxAnswerSize() / ( 1024 * 1024 ) );
    else if ( answer.failed )
      error = QCoreApplication::translate( "SkrWfsProvider", "The answer of %1 does not fit into the memory available." ).arg( QString::fromUtf8( url ) );
    if ( !error.isEmpty() )
    {
      CPLFree( result->pszErrBuf );
      result->pszErrBuf = CPLStrdup( error.toUtf8().constData() );
      result->nStatus = 1;
    }
    else if ( !write && answer.data )
    {
      // as the driver expects the answer: a buffer of its allocator, with a terminating zero, taken over
      CPLFree( result->pabyData );
      result->pabyData = answer.data;
      result->nDataLen = static_cast<int>( answer.size );
      result->nDataAlloc = static_cast<int>( answer.allocated );
      answer.data = nullptr;
    }
    return result;
  }

  //! The fetches of the WFS driver on this thread capped while it lives.
  class CappedFetches
  {
    public:
      CappedFetches() { CPLHTTPPushFetchCallback( cappedFetch, nullptr ); }
      ~CappedFetches() { CPLHTTPPopFetchCallback(); }
      CappedFetches( const CappedFetches & ) = delete;
      CappedFetches &operator=( const CappedFetches & ) = delete;
  };

  //! The OGR source of \a uri, with the paging of the driver set up for the opening that follows (on this thread).
  QString preparedSource( const QString &uri )
  {
    const SkrDataSourceURI parsed( uri );
    bool ok = false;
    int pageSize = parsed.param( QStringLiteral( "pagesize" ) ).toInt( &ok );
    if ( !ok || pageSize <= 0 )
      pageSize = 1000;
    // the driver reads these when it opens the source
    CPLSetThreadLocalConfigOption( "OGR_WFS_PAGING_ALLOWED", "ON" );
    CPLSetThreadLocalConfigOption( "OGR_WFS_PAGE_SIZE", QByteArray::number( pageSize ).constData() );
    CPLSetThreadLocalConfigOption( "OGR_WFS_LOAD_MULTIPLE_LAYER_DEFN", "NO" );
    // the extent the capabilities give: no download of every feature to learn it
    CPLSetThreadLocalConfigOption( "OGR_WFS_TRUST_CAPABILITIES_BOUNDS", "YES" );
    // the answers to the opening's requests are capped (until the constructor's body)
    CPLHTTPPushFetchCallback( cappedFetch, nullptr );
    return SkrWfsProvider::ogrSource( parsed );
  }
}

SkrWfsProvider::SkrWfsProvider( const QString &uri )
// The driver counts the features of a type the service cannot count by reading them all,
// twice (a first feature, then all of them), before the layer reads them again: a type of
// 300 MB came three times. The opening does not count; a service that counts is asked below.
  : SkrOgrProvider( preparedSource( uri ), true, false )
  , mUri( uri )
{
  CPLHTTPPopFetchCallback();
  CPLSetThreadLocalConfigOption( "OGR_WFS_PAGING_ALLOWED", nullptr );
  CPLSetThreadLocalConfigOption( "OGR_WFS_PAGE_SIZE", nullptr );
  CPLSetThreadLocalConfigOption( "OGR_WFS_LOAD_MULTIPLE_LAYER_DEFN", nullptr );
  CPLSetThreadLocalConfigOption( "OGR_WFS_TRUST_CAPABILITIES_BOUNDS", nullptr );

  // what the service said of itself at the opening: whether it counts without sending features
  if ( isValid() && dataset() )
  {
    char **capabilities = GDALGetMetadata( dataset(), "xml:capabilities" );
    SkrWfsCapabilities parsed;
    QString error;
    mServiceCounts = capabilities && capabilities[0] && parsed.parse( QByteArray( capabilities[0] ), error ) && parsed.supportsHits;
    setCountOnOpen( mServiceCounts );
    if ( mServiceCounts )
    {
      const CappedFetches capped;
      SkrOgrProvider::updateFeatureCount();
    }
  }
  // the layer's source is the WFS data source, not OGR's form of it
  mUri.setSql( QString() );
  setDataSourceUri( mUri.uri() );

  const QStringList box = mUri.param( QStringLiteral( "bbox" ) ).split( ',' );
  if ( box.size() == 4 )
  {
    bool ok[4] = { false, false, false, false };
    const SkrRectangle r( box.at( 0 ).toDouble( &ok[0] ), box.at( 1 ).toDouble( &ok[1] ), box.at( 2 ).toDouble( &ok[2] ), box.at( 3 ).toDouble( &ok[3] ) );
    if ( ok[0] && ok[1] && ok[2] && ok[3] && !r.isEmpty() )
      mRequestBox = r;
  }
  const QString sql = SkrDataSourceURI( uri ).sql();
  if ( isValid() && !sql.trimmed().isEmpty() )
    setSubsetString( sql, mServiceCounts );
}

SkrWfsProvider::~SkrWfsProvider() = default;

QString SkrWfsProvider::ogrSource( const SkrDataSourceURI &uri )
{
  QList<QPair<QString, QString> > items;
  items << qMakePair( QStringLiteral( "SERVICE" ), QStringLiteral( "WFS" ) );
  const QString typeName = uri.param( QStringLiteral( "typename" ) );
  if ( !typeName.isEmpty() )
    items << qMakePair( QStringLiteral( "TYPENAME" ), typeName );
  const QString version = uri.param( QStringLiteral( "version" ) );
  QString srsName = uri.param( QStringLiteral( "srsname" ) );
  // "EPSG:<code>" is read with either axis order by the services of versions 1.1 and 2.0;
  // the URN form has one meaning for them and for the driver
  static const QRegularExpression epsg( QStringLiteral( "^EPSG:(\\d+)$" ), QRegularExpression::CaseInsensitiveOption );
  const QRegularExpressionMatch m = epsg.match( srsName );
  if ( m.hasMatch() && version != QLatin1String( "1.0.0" ) )
    srsName = QStringLiteral( "urn:ogc:def:crs:EPSG::" ) + m.captured( 1 );
  if ( !srsName.isEmpty() )
    items << qMakePair( QStringLiteral( "SRSNAME" ), srsName );
  if ( !version.isEmpty() && version != QLatin1String( "auto" ) )
    items << qMakePair( QStringLiteral( "VERSION" ), version );
  QString source = QStringLiteral( "WFS:" ) + SkrOwsConnections::requestUrl( uri.param( QStringLiteral( "url" ) ), items );
  if ( !typeName.isEmpty() )
    source += QStringLiteral( "|layername=" ) + typeName;
  return source;
}

QString SkrWfsProvider::name()
{
  return WFS_KEY;
}

QString SkrWfsProvider::description()
{
  return WFS_DESCRIPTION;
}

QString SkrWfsProvider::storageType() const
{
  return QStringLiteral( "OGC WFS (Web Feature Service)" );
}

long SkrWfsProvider::updateFeatureCount()
{
  const CappedFetches capped;
  return SkrOgrProvider::updateFeatureCount();
}

bool SkrWfsProvider::setSubsetString( QString subset, bool updateFeatureCount )
{
  const CappedFetches capped;
  if ( !SkrOgrProvider::setSubsetString( subset, updateFeatureCount ) )
    return false;
  mUri.setSql( subsetString() );
  setDataSourceUri( mUri.uri() );
  return true;
}

void SkrWfsProvider::select( SkrAttributeList fetchAttributes, SkrRectangle rect, bool fetchGeometry, bool useIntersect )
{
  selectionStarted();
  const CappedFetches capped;
  mEmptySelection = false;
  if ( !mRequestBox.isEmpty() )
  {
    if ( rect.isEmpty() )
      rect = mRequestBox;
    else if ( rect.intersects( mRequestBox ) )
      rect = rect.intersect( &mRequestBox );
    else
      mEmptySelection = true;
  }
  SkrOgrProvider::select( fetchAttributes, rect, fetchGeometry, useIntersect );
}

bool SkrWfsProvider::nextFeature( SkrFeature &feature )
{
  const CappedFetches capped;
  if ( mEmptySelection )
  {
    feature.setValid( false );
    return false;
  }
  return SkrOgrProvider::nextFeature( feature );
}

Skerry::WkbType SkrWfsProvider::geometryType()
{
  const Skerry::WkbType declared = SkrOgrProvider::geometryType();
  if ( declared != Skerry::WKBUnknown || !isValid() )
    return declared;
  if ( !mDataTypeRead )
  {
    // a service that declares no type: its first feature tells
    const CappedFetches capped;
    mDataTypeRead = true;
    SkrOgrProvider::select( SkrAttributeList(), SkrRectangle(), true, false );
    SkrFeature feature;
    while ( SkrOgrProvider::nextFeature( feature ) )
    {
      if ( const SkrGeometry *g = feature.geometry() )
      {
        mDataType = g->wkbType();
        break;
      }
    }
    SkrOgrProvider::select( SkrAttributeList(), SkrRectangle(), false, false );
  }
  return mDataType;
}

// Functions the provider registry resolves in this library.

extern "C"
{
  Q_DECL_EXPORT QString providerKey()
  {
    return WFS_KEY;
  }

  Q_DECL_EXPORT QString description()
  {
    return WFS_DESCRIPTION;
  }

  Q_DECL_EXPORT bool isProvider()
  {
    return true;
  }

  Q_DECL_EXPORT SkrDataProvider *classFactory( const QString *uri )
  {
    return new SkrWfsProvider( uri ? *uri : QString() );
  }

  //! The dialog in which the user picks feature types of stored servers.
  Q_DECL_EXPORT QWidget *selectWidget( QWidget *parent, Qt::WindowFlags fl )
  {
    return new SkrWfsSourceSelect( parent, fl );
  }

  //! The stored servers in the browser.
  Q_DECL_EXPORT SkrDataItem *dataItem()
  {
    return new SkrOwsRootItem( nullptr, QObject::tr( "WFS" ), QStringLiteral( "WFS" ), []( const QString & name, const QString & path ) -> SkrDataItem *
    {
      return new SkrWfsConnectionItem( nullptr, name, path );
    } );
  }
}
