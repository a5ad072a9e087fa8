/*
 * Exercises the process-wide network access manager, credentials store, Python runner and
 * application object through their public calls, using small fakes that record what reaches them
 * or give scripted answers. The objects under test are shared, so a fallback proxy or exclude list
 * set by one test is still in force when the next begins, and tests that depend on them set them
 * first. Fakes on the stack have to be uninstalled before they go out of scope. main() isolates
 * the settings and names the application before any test runs, because the settings tests write
 * through a default QSettings.
 */
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrcredentials.h"
#include "skrlogger.h"
#include "skrnetworkaccessmanager.h"
#include "skrpythonrunner.h"

#include <QFile>
#include <QFileOpenEvent>
#include <QNetworkDiskCache>
#include <QNetworkProxyFactory>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

namespace
{
  //! Answers with a SOCKS proxy for one host and with nothing otherwise.
  class HostFactory : public QNetworkProxyFactory
  {
    public:
      explicit HostFactory( const QString &host ) : mHost( host ) {}
      QList<QNetworkProxy> queryProxy( const QNetworkProxyQuery &query ) override
      {
        // QUrl keeps host names in lower case, so this exact comparison needs a factory built with
        // a lower-case name.
        if ( query.url().host() == mHost )
          return QList<QNetworkProxy>() << QNetworkProxy( QNetworkProxy::Socks5Proxy, QStringLiteral( "socks.local" ), 1080 );
        // An empty list means "no opinion", unlike a list holding NoProxy. The manager is expected
        // to go on to its fallback then, as the other.org query in proxyFactoriesComeFirst()
        // checks.
        return QList<QNetworkProxy>();
      }

    private:
      QString mHost;
  };

  // Writes its commands and its own destruction to a list owned by the test. The list must outlive
  // the runner, since the destructor still writes through the pointer.
  class CountingRunner : public SkrPythonRunner
  {
    public:
      explicit CountingRunner( QStringList *log ) : mLog( log ) {}
      ~CountingRunner() override { *mLog << QStringLiteral( "deleted" ); }

    protected:
      bool runCommand( QString command, QString ) override
      {
        *mLog << command;
        // The word "fail" selects the failure path, so one fake covers both results of run().
        return command != QLatin1String( "fail" );
      }

    private:
      QStringList *mLog;
  };

  // Replaces the password prompt by a fixed answer and counts how often it is asked, which shows
  // whether get() used stored credentials or had to ask.
  class ScriptedCredentials : public SkrCredentials
  {
    public:
      int requests = 0;

    protected:
      bool request( const QString &realm, QString &username, QString &password, const QString & ) override
      {
        ++requests;
        // Built from the realm, so "r" gives "r-user". That differs from the stored "u2" and tells
        // the two sources apart.
        username = realm + QStringLiteral( "-user" );
        password = QStringLiteral( "pw" );
        return true;
      }
  };

  // Collects the files of the file-open events that reach it, in order of arrival.
  class FileOpenCatcher : public QObject
  {
    public:
      QStringList files;
      bool event( QEvent *e ) override
      {
        if ( e->type() == QEvent::FileOpen )
        {
          files << static_cast<QFileOpenEvent *>( e )->file();
          return true;
        }
        // Other events go to the base class, so that ordinary QObject handling such as deferred
        // deletion and timers keeps working.
        return QObject::event( e );
      }
  };
}

class TestSkrNetworkAccessManager : public QObject
{
    Q_OBJECT

  private slots:
    void singletonAndCache();
    // Qt Test calls the slot with the _data suffix first, then runs the slot of the same name once
    // for each row.
    void fallbackProxyAndExcludes_data();
    void fallbackProxyAndExcludes();
    void proxyFactoriesComeFirst();
    void passwordNotLogged();
    void credentialsCache();
    void pythonRunner();
    void preNotifyAndFileOpen();
};

void TestSkrNetworkAccessManager::singletonAndCache()
{
  SkrNetworkAccessManager *nam = SkrNetworkAccessManager::instance();
  QVERIFY( nam );
  QCOMPARE( SkrNetworkAccessManager::instance(), nam );
  // As a child of the application object the manager is deleted together with it, so no test may
  // delete it.
  QCOMPARE( nam->parent(), QCoreApplication::instance() );
  QVERIFY( nam->proxyFactories().isEmpty() );

  // The cast gives null when the cache is absent or of another kind, hence the check before it is
  // used.
  QNetworkDiskCache *cache = qobject_cast<QNetworkDiskCache *>( nam->cache() );
  QVERIFY( cache );
  // Both sides go through QDir, so a trailing separator makes no difference.
  QCOMPARE( QDir( cache->cacheDirectory() ).absolutePath(), QDir( SkrApplication::skerrySettingsDirPath() + QStringLiteral( "cache" ) ).absolutePath() );
  // 50 * 1024 * 1024 bytes.
  QCOMPARE( cache->maximumCacheSize(), qint64( 52428800 ) );

  // A default QSettings finds its store by the organization and application names set in main().
  QSettings settings;
  settings.setValue( QStringLiteral( "cache/directory" ), QStringLiteral( "/tmp/elsewhere" ) );
  settings.setValue( QStringLiteral( "cache/size" ), 1000 );
  QCOMPARE( SkrNetworkAccessManager::defaultCacheDirectory(), QStringLiteral( "/tmp/elsewhere" ) );
  QCOMPARE( SkrNetworkAccessManager::defaultCacheSize(), qint64( 1000 ) );
  // Removing the group removes both keys below it, so later reads get the built-in defaults again.
  settings.remove( QStringLiteral( "cache" ) );
}

void TestSkrNetworkAccessManager::fallbackProxyAndExcludes_data()
{
  QTest::addColumn<QStringList>( "excludes" );
  QTest::addColumn<QString>( "url" );
  QTest::addColumn<int>( "expectedType" );

  const int http = QNetworkProxy::HttpProxy;
  const int none = QNetworkProxy::NoProxy;
  // The empty entry is a trap: as a prefix it would match all URLs and turn the proxy off, which
  // the "unrelated" row would reveal. The padded entry can match only after trimming.
  const QStringList list { QStringLiteral( "http://intranet.local" ), QString(), QStringLiteral( "  https://maps.example.org/wms  " ) };
  QTest::newRow( "no excludes" ) << QStringList() << "http://intranet.local/x" << http;
  QTest::newRow( "prefix match" ) << list << "http://intranet.local/tiles/1" << none;
  QTest::newRow( "host case ignored" ) << list << "http://INTRANET.local/a" << none;
  QTest::newRow( "trimmed exclude" ) << list << "https://maps.example.org/wms?SERVICE=WMS" << none;
  // The prefix covers the whole URL, not just the host: ".../wfs" does not start with ".../wms",
  // so the proxy stays in use.
  QTest::newRow( "other path of excluded host" ) << list << "https://maps.example.org/wfs" << http;
  QTest::newRow( "other scheme" ) << list << "https://intranet.local/x" << http;
  QTest::newRow( "unrelated" ) << list << "http://example.com/" << http;
}

void TestSkrNetworkAccessManager::fallbackProxyAndExcludes()
{
  QFETCH( QStringList, excludes );
  QFETCH( QString, url );
  QFETCH( int, expectedType );

  SkrNetworkAccessManager *nam = SkrNetworkAccessManager::instance();
  const QNetworkProxy proxy( QNetworkProxy::HttpProxy, QStringLiteral( "proxy.local" ), 3128 );
  // Replaces the proxy and the list together, so nothing from the previous row leaks into this
  // one.
  nam->setFallbackProxyAndExcludes( proxy, excludes );
  for ( const QString &e : nam->excludeList() )
    QVERIFY( !e.trimmed().isEmpty() && e == e.trimmed() );

  const QList<QNetworkProxy> proxies = nam->proxiesForQuery( QNetworkProxyQuery( QUrl( url ) ) );
  QCOMPARE( proxies.size(), 1 );
  QCOMPARE( static_cast<int>( proxies.first().type() ), expectedType );
  // Only the proxy rows have a host name to compare; NoProxy carries none.
  if ( expectedType == QNetworkProxy::HttpProxy )
    QCOMPARE( proxies.first().hostName(), QStringLiteral( "proxy.local" ) );
  // the manager's own factory gives the same answer
  QCOMPARE( nam->proxyFactory()->queryProxy( QNetworkProxyQuery( QUrl( url ) ) ).first().type(), proxies.first().type() );
}

void TestSkrNetworkAccessManager::proxyFactoriesComeFirst()
{
  SkrNetworkAccessManager *nam = SkrNetworkAccessManager::instance();
  // Also clears the excludes left by the last table row.
  nam->setFallbackProxyAndExcludes( QNetworkProxy(), QStringList() );
  // a default-kind fallback defers to the application proxy (none here)
  QCOMPARE( nam->proxiesForQuery( QNetworkProxyQuery( QUrl( QStringLiteral( "http://a.org/" ) ) ) ).first().type(), QNetworkProxy::NoProxy );

  HostFactory *factory = new HostFactory( QStringLiteral( "special.org" ) );
  nam->insertProxyFactory( factory );
  QCOMPARE( nam->proxyFactories().size(), 1 );
  QCOMPARE( nam->proxiesForQuery( QNetworkProxyQuery( QUrl( QStringLiteral( "http://special.org/x" ) ) ) ).first().type(), QNetworkProxy::Socks5Proxy );
  QCOMPARE( nam->proxiesForQuery( QNetworkProxyQuery( QUrl( QStringLiteral( "http://other.org/x" ) ) ) ).first().type(), QNetworkProxy::NoProxy );

  // Removal must hand the factory back undeleted, otherwise the delete at the end would be a
  // second one.
  nam->removeProxyFactory( factory );
  QVERIFY( nam->proxyFactories().isEmpty() );
  // The same URL that got the SOCKS proxy now gets the fallback, so the removed factory is no
  // longer asked.
  QCOMPARE( nam->proxiesForQuery( QNetworkProxyQuery( QUrl( QStringLiteral( "http://special.org/x" ) ) ) ).first().type(), QNetworkProxy::NoProxy );
  delete factory; // ours again
}

void TestSkrNetworkAccessManager::passwordNotLogged()
{
  QTemporaryDir dir;
  const QString logPath = dir.filePath( QStringLiteral( "log.txt" ) );
  qputenv( "SKERRY_DEBUG", "5" );
  qputenv( "SKERRY_LOG_FILE", logPath.toLocal8Bit() );
  // The reset has to follow the variables, so that the logger starts afresh with the new level and
  // file.
  SkrLogger::reset();

  QNetworkProxy proxy( QNetworkProxy::HttpProxy, QStringLiteral( "proxy.local" ), 8080, QStringLiteral( "alice" ), QStringLiteral( "s3cr3t-pw" ) );
  SkrNetworkAccessManager::instance()->setFallbackProxyAndExcludes( proxy, QStringList() );
  // The manager must keep the real password for connecting; only the log has to leave it out.
  QCOMPARE( SkrNetworkAccessManager::instance()->fallbackProxy().password(), QStringLiteral( "s3cr3t-pw" ) );

  // Undone before the temporary directory disappears, so that later tests do not log to a file
  // inside it.
  qunsetenv( "SKERRY_DEBUG" );
  qunsetenv( "SKERRY_LOG_FILE" );
  SkrLogger::reset();

  QFile f( logPath );
  QVERIFY( f.open( QIODevice::ReadOnly ) );
  const QByteArray log = f.readAll();
  QVERIFY( log.contains( "proxy.local" ) ); // the trace was written
  // Means something only together with the check above, since an empty log would pass as well.
  QVERIFY( !log.contains( "s3cr3t-pw" ) );
}

void TestSkrNetworkAccessManager::credentialsCache()
{
  ScriptedCredentials credentials;
  SkrCredentials::setInstance( &credentials );
  QCOMPARE( SkrCredentials::instance(), &credentials );

  QString user, password;
  // Nothing is stored for the realm yet, so get() has to fall back to request().
  QVERIFY( SkrCredentials::instance()->get( QStringLiteral( "r" ), user, password ) );
  QCOMPARE( user, QStringLiteral( "r-user" ) );
  QCOMPARE( credentials.requests, 1 );

  // stored credentials are handed out once without asking, then the user is asked again
  SkrCredentials::instance()->put( QStringLiteral( "r" ), QStringLiteral( "u2" ), QStringLiteral( "p2" ) );
  QVERIFY( SkrCredentials::instance()->get( QStringLiteral( "r" ), user, password ) );
  QCOMPARE( user, QStringLiteral( "u2" ) );
  QCOMPARE( password, QStringLiteral( "p2" ) );
  // Still 1: the stored pair was returned without asking.
  QCOMPARE( credentials.requests, 1 );
  QVERIFY( SkrCredentials::instance()->get( QStringLiteral( "r" ), user, password ) );
  QCOMPARE( credentials.requests, 2 );

  // The fake lives on the stack and must be uninstalled before it is destroyed. Afterwards
  // instance() still has to return a usable object, because get() is called on it below.
  SkrCredentials::setInstance( nullptr );
  // the console prompt without a terminal answers false at once
  QVERIFY( SkrCredentials::instance() != &credentials );
  // Skipped on a terminal, where the prompt would wait for someone to type.
  if ( !isatty( STDIN_FILENO ) )
    QVERIFY( !SkrCredentials::instance()->get( QStringLiteral( "x" ), user, password ) );
}

void TestSkrNetworkAccessManager::pythonRunner()
{
  // With no runner installed, run() must report failure instead of using a null instance.
  QVERIFY( !SkrPythonRunner::isValid() );
  QVERIFY( !SkrPythonRunner::run( QStringLiteral( "print(1)" ) ) );

  QStringList log;
  // Ownership passes to setInstance(); the test keeps no pointer and does not delete the runner.
  SkrPythonRunner::setInstance( new CountingRunner( &log ) );
  QVERIFY( SkrPythonRunner::isValid() );
  QVERIFY( SkrPythonRunner::run( QStringLiteral( "ok" ) ) );
  QVERIFY( !SkrPythonRunner::run( QStringLiteral( "fail" ) ) );
  SkrPythonRunner::setInstance( nullptr );
  // The order matters: "deleted" comes last and once, which shows that setting null destroyed the
  // runner after both commands.
  QCOMPARE( log, QStringList( { QStringLiteral( "ok" ), QStringLiteral( "fail" ), QStringLiteral( "deleted" ) } ) );
}

void TestSkrNetworkAccessManager::preNotifyAndFileOpen()
{
  SkrApplication *app = qobject_cast<SkrApplication *>( QCoreApplication::instance() );
  QVERIFY( app );

  // an event marked done by a preNotify receiver is not delivered
  FileOpenCatcher target;
  // The lambda holds a reference to target, but the connection is bound to this, which lives
  // longer. It therefore has to be disconnected by hand before target goes.
  QMetaObject::Connection c = connect( app, &SkrApplication::preNotify, this, [&target]( QObject * receiver, QEvent * event, bool *done )
  {
    // The type is tested before the cast, because the signal also reports events of other classes.
    if ( receiver == &target && event->type() == QEvent::FileOpen && static_cast<QFileOpenEvent *>( event )->file() == QLatin1String( "swallowed" ) )
      *done = true;
  } );
  QFileOpenEvent swallowed( QStringLiteral( "swallowed" ) );
  // True although target saw nothing: an event marked done counts as handled.
  QVERIFY( QCoreApplication::sendEvent( &target, &swallowed ) );
  QFileOpenEvent delivered( QStringLiteral( "delivered" ) );
  QCoreApplication::sendEvent( &target, &delivered );
  disconnect( c );
  QCOMPARE( target.files, QStringList( { QStringLiteral( "delivered" ) } ) );

  // file-open events before there is a receiver are kept for it
  SkrApplication::setFileOpenEventReceiver( nullptr );
  QFileOpenEvent early( QStringLiteral( "/tmp/early.skr" ) );
  QVERIFY( QCoreApplication::sendEvent( app, &early ) );
  // On the heap, so that it can be deleted below while still installed.
  FileOpenCatcher *receiver = new FileOpenCatcher;
  SkrApplication::setFileOpenEventReceiver( receiver );
  // Lets the kept event arrive even if it is passed on through the event queue.
  QCoreApplication::processEvents();
  QCOMPARE( receiver->files, QStringList( { QStringLiteral( "/tmp/early.skr" ) } ) );

  QFileOpenEvent later( QStringLiteral( "/tmp/later.shp" ) );
  // With a receiver in place the event is passed on within sendEvent(), so no processEvents() is
  // needed.
  QCoreApplication::sendEvent( app, &later );
  QCOMPARE( receiver->files.size(), 2 );

  // a receiver that is gone is not used
  delete receiver;
  // The application was not told about the deletion. It must notice by itself and keep this file
  // for the next receiver.
  QFileOpenEvent orphan( QStringLiteral( "/tmp/orphan.skr" ) );
  QVERIFY( QCoreApplication::sendEvent( app, &orphan ) );
  FileOpenCatcher second;
  SkrApplication::setFileOpenEventReceiver( &second );
  QCoreApplication::processEvents();
  QCOMPARE( second.files, QStringList( { QStringLiteral( "/tmp/orphan.skr" ) } ) );
  // The receiver is a local object, so it is unset before the function ends.
  SkrApplication::setFileOpenEventReceiver( nullptr );

  // paths and settings
  QVERIFY( SkrApplication::showSettings().contains( SkrApplication::skerryUserDbFilePath() ) );
  QVERIFY( SkrApplication::skerryUserDbFilePath().startsWith( SkrApplication::skerrySettingsDirPath() ) );
}

// The application object is an SkrApplication here, so its event handling can be tested.
int main( int argc, char *argv[] )
{
  // Comes before the application object, so that settings read while it is being constructed are
  // already the isolated ones.
  SkrTestUtils::isolateSettings();
  SkrApplication app( argc, argv, true );
  QCoreApplication::setOrganizationName( QStringLiteral( "Skerry" ) );
  QCoreApplication::setApplicationName( QStringLiteral( "SKERRY" ) );
  TestSkrNetworkAccessManager tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec( &tc, argc, argv );
}

#include "testskrnetworkaccessmanager.moc"
