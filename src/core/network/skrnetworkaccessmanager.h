#ifndef SKRNETWORKACCESSMANAGER_H
#define SKRNETWORKACCESSMANAGER_H

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QStringList>

#include "skerry_core_export.h"

class QNetworkProxyFactory;
class QNetworkDiskCache;

/**
 * The process-wide network access manager through which the application and the core
 * library make their HTTP requests.
 *
 * Proxies are chosen per request: the proxy factories inserted with
 * insertProxyFactory() are asked first, newest first, and the first non-empty answer
 * wins; otherwise a request whose URL starts with one of the exclude prefixes goes
 * without a proxy, and every other request uses the fallback proxy. A fallback of the
 * toolkit's default kind defers to the application-wide proxy settings.
 *
 * The manager starts with a disk cache in the settings directory ("cache/directory",
 * default the settings directory with "cache" appended; "cache/size", default 50 MiB).
 *
 * The manager lives in the GUI thread; it is deleted with the application object, and a
 * later instance() makes a new one.
 */
class SKERRY_CORE_EXPORT SkrNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

  public:
    /**
     * The process-wide manager (needs the application object), made on first use: a
     * session that never reaches the network makes none (nor loads what the toolkit's
     * manager loads when it is made).
     */
    static SkrNetworkAccessManager *instance();
    //! Whether the process-wide manager has been made.
    static bool hasInstance();

    //! What the application does with a new process-wide manager (its settings, its prompts).
    typedef void SetUpFunction( SkrNetworkAccessManager *manager );
    /**
     * Has \a function called with each process-wide manager made from now on, right after
     * it is made, and at once with the existing one; null stops the calls.
     */
    static void setSetUpFunction( SetUpFunction *function );

    ~SkrNetworkAccessManager() override;

    //! Puts \a factory first among the proxy factories; the manager takes ownership.
    void insertProxyFactory( QNetworkProxyFactory *factory );
    //! Takes \a factory out of the list; the caller owns it again.
    void removeProxyFactory( QNetworkProxyFactory *factory );
    //! The proxy factories, in the order they are asked.
    const QList<QNetworkProxyFactory *> proxyFactories() const { return mProxyFactories; }

    //! The URL prefixes that bypass the fallback proxy.
    const QStringList &excludeList() const { return mExcludedURLs; }
    //! The proxy used for requests no factory answers.
    const QNetworkProxy &fallbackProxy() const { return mFallbackProxy; }

    /**
     * Replaces the fallback proxy and the exclude list. Empty and blank prefixes are
     * dropped; the others are matched, trimmed and ignoring case, against the start of a
     * request's URL.
     */
    void setFallbackProxyAndExcludes( const QNetworkProxy &proxy, const QStringList &excludes );

    //! Whether \a url starts with one of the exclude prefixes.
    bool isExcluded( const QUrl &url ) const;

    //! The proxies for \a query by the rules above.
    QList<QNetworkProxy> proxiesForQuery( const QNetworkProxyQuery &query ) const;

    //! Directory and maximum size of the disk cache from the settings (see the class notes).
    static QString defaultCacheDirectory();
    static qint64 defaultCacheSize();

  protected:
    QNetworkReply *createRequest( QNetworkAccessManager::Operation op, const QNetworkRequest &request, QIODevice *outgoingData = nullptr ) override;

  private:
    explicit SkrNetworkAccessManager( QObject *parent = nullptr );

    QList<QNetworkProxyFactory *> mProxyFactories;
    QNetworkProxy mFallbackProxy;
    QStringList mExcludedURLs;
};

#endif
