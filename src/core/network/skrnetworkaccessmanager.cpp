/*
 * Provides the process-wide network manager, made on first use with a disk cache and a proxy
 * factory of its own. That factory passes each proxy query back to the manager, which asks the
 * inserted factories, then the exclude prefixes, then the fallback proxy. Requests pass through
 * createRequest(), which adds a user agent where the caller set none.
 */
#include "skrnetworkaccessmanager.h"

#include "skerry.h"
#include "skrapplication.h"
#include "skrlogger.h"

#include <QCoreApplication>
#include <QNetworkDiskCache>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>

namespace
{
  // A QPointer turns null by itself when the application object deletes the manager, which is how
  // instance() knows that it has to make a new one.
  QPointer<SkrNetworkAccessManager> sNetworkManagerInstance;
  SkrNetworkAccessManager::SetUpFunction *sSetUpFunction = nullptr;

  //! The factory installed on the manager; it applies the manager's proxy rules.
  class SkrNetworkProxyFactory : public QNetworkProxyFactory
  {
    public:
      explicit SkrNetworkProxyFactory( const SkrNetworkAccessManager *manager )
        : mManager( manager )
      {
      }

      QList<QNetworkProxy> queryProxy( const QNetworkProxyQuery &query ) override
      {
        // The back pointer stays valid because the network manager owns this factory and deletes
        // it with itself.
        return mManager->proxiesForQuery( query );
      }

    private:
      const SkrNetworkAccessManager *mManager;
  };

  QString proxyTypeName( QNetworkProxy::ProxyType type )
  {
    switch ( type )
    {
      case QNetworkProxy::DefaultProxy:
        return QStringLiteral( "DefaultProxy" );
      case QNetworkProxy::Socks5Proxy:
        return QStringLiteral( "Socks5Proxy" );
      case QNetworkProxy::NoProxy:
        return QStringLiteral( "NoProxy" );
      case QNetworkProxy::HttpProxy:
        return QStringLiteral( "HttpProxy" );
      case QNetworkProxy::HttpCachingProxy:
        return QStringLiteral( "HttpCachingProxy" );
      case QNetworkProxy::FtpCachingProxy:
        return QStringLiteral( "FtpCachingProxy" );
    }
    // Reached for a value outside the enumeration; the log then shows its number.
    return QString::number( static_cast<int>( type ) );
  }
}

SkrNetworkAccessManager *SkrNetworkAccessManager::instance()
{
  if ( !sNetworkManagerInstance )
  {
    // Owned by the application object, so it goes before the toolkit shuts down.
    sNetworkManagerInstance = new SkrNetworkAccessManager( QCoreApplication::instance() );
    // The static pointer is set before the call, so a set-up function that calls instance() gets
    // this same manager and does not start a second one.
    if ( sSetUpFunction )
      sSetUpFunction( sNetworkManagerInstance );
  }
  return sNetworkManagerInstance;
}

bool SkrNetworkAccessManager::hasInstance()
{
  return !sNetworkManagerInstance.isNull();
}

void SkrNetworkAccessManager::setSetUpFunction( SetUpFunction *function )
{
  sSetUpFunction = function;
  if ( sSetUpFunction && sNetworkManagerInstance )
    sSetUpFunction( sNetworkManagerInstance );
}

SkrNetworkAccessManager::SkrNetworkAccessManager( QObject *parent )
  : QNetworkAccessManager( parent )
{
  setProxyFactory( new SkrNetworkProxyFactory( this ) );

  QNetworkDiskCache *cache = new QNetworkDiskCache( this );
  cache->setCacheDirectory( defaultCacheDirectory() );
  cache->setMaximumCacheSize( defaultCacheSize() );
  setCache( cache );
}

SkrNetworkAccessManager::~SkrNetworkAccessManager()
{
  // The inserted factories are deleted here. One taken out with removeProxyFactory() is no longer
  // in the list and is left to its new owner.
  qDeleteAll( mProxyFactories );
  mProxyFactories.clear();
}

QString SkrNetworkAccessManager::defaultCacheDirectory()
{
  const QSettings settings;
  return settings.value( QStringLiteral( "cache/directory" ), SkrApplication::skerrySettingsDirPath() + QStringLiteral( "cache" ) ).toString();
}

qint64 SkrNetworkAccessManager::defaultCacheSize()
{
  const QSettings settings;
  bool ok = false;
  const qint64 size = settings.value( QStringLiteral( "cache/size" ), 50 * 1024 * 1024 ).toLongLong( &ok );
  // A value that is no number, or a negative one, falls back to 50 MiB (52428800 bytes): "abc" and
  // -1 do so, while 0 is kept as given.
  return ok && size >= 0 ? size : 50 * 1024 * 1024;
}

void SkrNetworkAccessManager::insertProxyFactory( QNetworkProxyFactory *factory )
{
  // A factory may be in the list once: the destructor would delete a second entry again.
  if ( !factory || mProxyFactories.contains( factory ) )
    return;
  // Index 0 makes the newest factory the first one asked.
  mProxyFactories.insert( 0, factory );
}

void SkrNetworkAccessManager::removeProxyFactory( QNetworkProxyFactory *factory )
{
  mProxyFactories.removeAll( factory );
}

void SkrNetworkAccessManager::setFallbackProxyAndExcludes( const QNetworkProxy &proxy, const QStringList &excludes )
{
  mFallbackProxy = proxy;
  mExcludedURLs.clear();
  for ( const QString &exclude : excludes )
  {
    const QString prefix = exclude.trimmed();
    if ( !prefix.isEmpty() )
      mExcludedURLs << prefix;
  }

  // The password stays out of the log.
  SkrDebugLevel( QStringLiteral( "fallback proxy: %1 %2:%3 user %4, %5 excluded prefixes" )
                 .arg( proxyTypeName( proxy.type() ), proxy.hostName() )
                 .arg( proxy.port() )
                 .arg( proxy.user().isEmpty() ? QStringLiteral( "(none)" ) : proxy.user() )
                 .arg( mExcludedURLs.size() ), 2 );
}

bool SkrNetworkAccessManager::isExcluded( const QUrl &url ) const
{
  // The whole URL text is compared, scheme included, so a prefix that starts with the bare host
  // name does not match.
  const QString text = url.toString();
  if ( text.isEmpty() )
    return false;
  for ( const QString &prefix : mExcludedURLs )
  {
    if ( text.startsWith( prefix, Qt::CaseInsensitive ) )
      return true;
  }
  return false;
}

QList<QNetworkProxy> SkrNetworkAccessManager::proxiesForQuery( const QNetworkProxyQuery &query ) const
{
  for ( QNetworkProxyFactory *factory : mProxyFactories )
  {
    // An empty answer means that the factory has no opinion, and the next one is asked. A factory
    // that wants a direct connection has to answer with a NoProxy entry, which ends the search.
    const QList<QNetworkProxy> proxies = factory->queryProxy( query );
    if ( !proxies.isEmpty() )
      return proxies;
  }

  if ( isExcluded( query.url() ) )
    return QList<QNetworkProxy>() << QNetworkProxy( QNetworkProxy::NoProxy );

  // A default-constructed QNetworkProxy has this type, so a manager whose fallback was not set
  // takes this branch.
  if ( mFallbackProxy.type() == QNetworkProxy::DefaultProxy )
  {
    // the application-wide proxy settings
    QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery( query );
    // The result is kept from being empty, so that the caller gets a usable entry: a direct
    // connection.
    if ( proxies.isEmpty() )
      proxies << QNetworkProxy( QNetworkProxy::NoProxy );
    return proxies;
  }

  return QList<QNetworkProxy>() << mFallbackProxy;
}

QNetworkReply *SkrNetworkAccessManager::createRequest( QNetworkAccessManager::Operation op, const QNetworkRequest &request, QIODevice *outgoingData )
{
  // The request is const, so the header goes into a copy. A user agent set by the caller is kept.
  QNetworkRequest req( request );
  if ( !req.hasRawHeader( "User-Agent" ) )
    req.setRawHeader( "User-Agent", QByteArray( "Skerry/" ) + QByteArray( Skerry::SKERRY_VERSION ) );
  return QNetworkAccessManager::createRequest( op, req, outgoingData );
}
