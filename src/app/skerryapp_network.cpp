// Network access of the main window (proxy, disk cache, credential and SSL prompts) and the
// check for a newer release.

#include "skerryapp.h"

#include "skerry.h"
#include "skrapplication.h"
#include "skrcredentials.h"
#include "skrlogger.h"
#include "skrmessageviewer.h"
#include "skrnetworkaccessmanager.h"
#include "skroptions.h"
#include "skrshowntext.h"

#include <QApplication>
#include <QAuthenticator>
#include <QCryptographicHash>
#include <QMessageBox>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSettings>
#include <QSslCertificate>
#include <QSslError>

#include <memory>

namespace
{
  // Sets up the network access manager for the main window, answers its credential and SSL
  // questions, and asks a server for the current release number. namInitialize() only registers a
  // set-up function; when that runs, it applies the stored proxy and cache settings and connects
  // the handlers. namUpdate() applies the settings again to a manager that exists already. The
  // handlers must give their answer before they return, because Qt reads it straight after the
  // signal. The version check is split in two: checkSkerryVersion() sends the request, and
  // versionReplyFinished() evaluates it and ends the wait cursor.
  const char VERSION_MARKER[] = "#SKERRY Version";

  /**
   * The SSL errors the user agreed to ignore while the program runs. Each entry names the
   * host, the certificate (SHA-256 of its DER form) and the kind of error, so agreeing for
   * one server's certificate lets no other server or certificate through.
   */
  QSet<QString> &acceptedSslErrors()
  {
    // Made on first use and handed out by reference, so what namSslErrors() inserts is found again
    // at the next error. It is not written to the settings.
    static QSet<QString> accepted;
    return accepted;
  }

  // Builds the text under which an accepted error is remembered. Host names do not depend on case,
  // so the host is lowered first and "Maps" and "maps" share their entries.
  QString sslErrorKey( const QString &host, const QSslError &error )
  {
    // Some SSL errors come without a certificate. Their digest stays empty, and the key then
    // consists of the host and the kind of error.
    const QByteArray digest = error.certificate().isNull()
                              ? QByteArray()
                              : QCryptographicHash::hash( error.certificate().toDer(), QCryptographicHash::Sha256 ).toHex();
    return QStringLiteral( "%1|%2|%3" ).arg( host.toLower(), QString::fromLatin1( digest ) ).arg( static_cast<int>( error.error() ) );
  }
}

// Reads the proxy settings and fills excludes with the addresses to be reached without it. While
// the proxy is switched off, the result is a default-constructed QNetworkProxy and excludes is
// empty, whatever else is stored.
QNetworkProxy SkerryApp::proxyFromSettings( QStringList &excludes )
{
  QSettings settings;
  QNetworkProxy proxy;
  // Cleared before the early return, so no entries from a previous call remain when the proxy is
  // disabled.
  excludes.clear();
  if ( !settings.value( QStringLiteral( "proxy/proxyEnabled" ), false ).toBool() )
    return proxy;

  // The addresses are stored as one text: "localhost|intranet" gives two entries, and empty parts
  // are dropped.
  excludes = settings.value( QStringLiteral( "proxy/proxyExcludedUrls" ), QString() ).toString()
             .split( QLatin1Char( '|' ), Qt::SkipEmptyParts );
  const QString host = settings.value( QStringLiteral( "proxy/proxyHost" ), QString() ).toString();
  // The port is stored as text. If it is missing or not a number, toInt() gives 0.
  const int port = settings.value( QStringLiteral( "proxy/proxyPort" ), QString() ).toString().toInt();
  const QString user = settings.value( QStringLiteral( "proxy/proxyUser" ), QString() ).toString();
  // the password is kept in the desktop's secret store (asked only when there is a user)
  const QString password = user.isEmpty() ? QString() : SkrOptions::proxyPassword();
  const QString typeText = settings.value( QStringLiteral( "proxy/proxyType" ), QString() ).toString();

  // Stays in force when the stored type matches none of the names below, so an unknown type means
  // a direct connection.
  QNetworkProxy::ProxyType type = QNetworkProxy::NoProxy;
  if ( typeText == QLatin1String( "DefaultProxy" ) )
    type = QNetworkProxy::DefaultProxy;
  else if ( typeText == QLatin1String( "Socks5Proxy" ) )
    type = QNetworkProxy::Socks5Proxy;
  else if ( typeText == QLatin1String( "HttpProxy" ) )
    type = QNetworkProxy::HttpProxy;
  else if ( typeText == QLatin1String( "HttpCachingProxy" ) )
    type = QNetworkProxy::HttpCachingProxy;
  else if ( typeText == QLatin1String( "FtpCachingProxy" ) )
    type = QNetworkProxy::FtpCachingProxy;

  // the password never goes to the log
  SkrDebug( QStringLiteral( "setting proxy %1 %2:%3 %4/%5" ).arg( type ).arg( host ).arg( port )
            .arg( user, password.isEmpty() ? QString() : QStringLiteral( "********" ) ) );
  proxy = QNetworkProxy( type, host, static_cast<quint16>( port & 0xffff ), user, password );
  return proxy;
}

void SkerryApp::namInitialize()
{
  // The manager is made when something first needs the network; the window sets it up then.
  SkrNetworkAccessManager::setSetUpFunction( &SkerryApp::setUpNetworkAccessManager );
}

// Runs for a newly made manager. The settings are applied before the handlers are connected, and
// without a main window the manager is left as it is.
void SkerryApp::setUpNetworkAccessManager( SkrNetworkAccessManager *nam )
{
  SkerryApp *app = instance();
  if ( !app )
    return;
  app->namUpdate( nam );
  // The unique connection keeps a second run on the same manager from connecting the handler
  // twice, which would ask the user two times for each request.
  connect( nam, &QNetworkAccessManager::authenticationRequired, app, &SkerryApp::namAuthenticationRequired, Qt::UniqueConnection );
  connect( nam, &QNetworkAccessManager::proxyAuthenticationRequired, app, &SkerryApp::namProxyAuthenticationRequired, Qt::UniqueConnection );
  connect( nam, &QNetworkAccessManager::sslErrors, app, &SkerryApp::namSslErrors, Qt::UniqueConnection );
}

// Called without a manager, for instance after the settings changed. Asking for instance()
// unconditionally would create the manager just to configure it.
void SkerryApp::namUpdate()
{
  // a manager not made yet takes the settings when it is made
  if ( SkrNetworkAccessManager::hasInstance() )
    namUpdate( SkrNetworkAccessManager::instance() );
}

// Applies proxy, excludes and disk cache to the manager it is given. It can be repeated at will:
// an existing disk cache is adjusted and not replaced.
void SkerryApp::namUpdate( SkrNetworkAccessManager *nam )
{
  QStringList excludes;
  const QNetworkProxy proxy = proxyFromSettings( excludes );
  nam->setFallbackProxyAndExcludes( proxy, excludes );

  QNetworkDiskCache *cache = qobject_cast<QNetworkDiskCache *>( nam->cache() );
  if ( !cache )
    cache = new QNetworkDiskCache( this );

  QSettings settings;
  // The default directory is joined without a separator, so the settings path has to end with one.
  const QString directory = settings.value( QStringLiteral( "cache/directory" ),
                            SkrApplication::skerrySettingsDirPath() + QStringLiteral( "cache" ) ).toString();
  // The size is in bytes; the default of 50 * 1024 * 1024 is 52428800, or 50 MiB.
  const qint64 size = settings.value( QStringLiteral( "cache/size" ), 50 * 1024 * 1024 ).toLongLong();
  SkrDebug( QStringLiteral( "setCacheDirectory: %1" ).arg( directory ) );
  SkrDebug( QStringLiteral( "setMaximumCacheSize: %1" ).arg( size ) );
  cache->setCacheDirectory( directory );
  cache->setMaximumCacheSize( size );
  SkrDebug( QStringLiteral( "cacheDirectory: %1" ).arg( cache->cacheDirectory() ) );
  SkrDebug( QStringLiteral( "maximumCacheSize: %1" ).arg( cache->maximumCacheSize() ) );

  // setCache() makes the manager the owner of the cache and deletes the one it had, so it is
  // called only for a cache made above.
  if ( nam->cache() != cache )
    nam->setCache( cache );
}

// Qt waits in this signal for the answer. If auth is filled in, the request is repeated with it;
// if it is left alone because the user cancelled, the request ends with an authentication error.
void SkerryApp::namAuthenticationRequired( QNetworkReply *reply, QAuthenticator *auth )
{
  QString username = auth->user();
  QString password = auth->password();
  // The realm is the text under which the credentials are asked for. It includes the host, so that
  // equal realm names on two servers stay apart, as in "Maps at localhost".
  const QString realm = QStringLiteral( "%1 at %2" ).arg( auth->realm(), reply ? reply->url().host() : QString() );
  if ( SkrCredentials::instance() && SkrCredentials::instance()->get( realm, username, password, tr( "Authentication required" ) ) )
  {
    auth->setUser( username );
    auth->setPassword( password );
  }
}

// Works like namAuthenticationRequired(), but for the proxy. Its realm carries host, port and the
// proxy's own realm, such as "proxy localhost:8080 [Maps]", which keeps it distinct from that of a
// web server.
void SkerryApp::namProxyAuthenticationRequired( const QNetworkProxy &proxy, QAuthenticator *auth )
{
  QString username = auth->user();
  QString password = auth->password();
  const QString realm = QStringLiteral( "proxy %1:%2 [%3]" ).arg( proxy.hostName() ).arg( proxy.port() ).arg( auth->realm() );
  if ( SkrCredentials::instance() && SkrCredentials::instance()->get( realm, username, password, tr( "Proxy authentication required" ) ) )
  {
    auth->setUser( username );
    auth->setPassword( password );
  }
}

// Decides whether a request goes on in spite of SSL errors. Returning without ignoreSslErrors()
// makes Qt abort the request, so that is the outcome when the user cancels.
void SkerryApp::namSslErrors( QNetworkReply *reply, const QList<QSslError> &errors )
{
  if ( !reply )
    return;
  const QString host = reply->url().host();
  QString msg = tr( "SSL errors occured accessing URL %1:" ).arg( reply->request().url().toString() );
  bool otherError = false;
  for ( const QSslError &error : errors )
  {
    SkrDebug( QStringLiteral( "SSL error %1: %2" ).arg( static_cast<int>( error.error() ) ).arg( error.errorString() ) );
    // A single error not agreed to before is enough to ask again. The message then lists all
    // errors of the reply, the accepted ones too.
    if ( !acceptedSslErrors().contains( sslErrorKey( host, error ) ) )
      otherError = true;
    msg += QLatin1Char( '\n' ) + error.errorString();
  }
  msg += tr( "\n\nAlways ignore these errors?" );

  if ( otherError )
  {
    // The box is owned by the unique_ptr, so it is deleted on the early return as well.
    std::unique_ptr<QMessageBox> box( SkrShownText::messageBox( QMessageBox::Warning, tr( "%n SSL errors occured", "number of errors", errors.size() ), msg,
                                      QMessageBox::Ok | QMessageBox::Cancel, this ) );
    box->setDefaultButton( QMessageBox::NoButton );
    if ( box->exec() != QMessageBox::Ok )
      return;
  }
  // Reached either after Ok or when each error had been accepted earlier. Inserting a key that is
  // already in the set changes nothing.
  for ( const QSslError &error : errors )
    acceptedSslErrors().insert( sslErrorKey( host, error ) );
  reply->ignoreSslErrors();
}

// ---- version check

QString SkerryApp::versionCheckUrl()
{
  return QSettings().value( QStringLiteral( "/skerry/versionCheckUrl" ), QStringLiteral( "https://skerry.org/version.txt" ) ).toString();
}

// Looks for the marker and splits what follows at the bars. "#SKERRY Version 10900|News|Details"
// gives version 10900 and three fields, of which the first is the number itself. False means that
// the marker is missing or nothing follows it.
bool SkerryApp::parseVersionReply( const QByteArray &body, int &version, QStringList &fields )
{
  // Both results are reset first, so after a false return the caller finds 0 and an empty list.
  version = 0;
  fields.clear();
  const QString text = QString::fromLatin1( body );
  const int pos = text.indexOf( QLatin1String( VERSION_MARKER ) );
  if ( pos < 0 )
    return false;
  // qstrlen() leaves out the terminating zero. The marker has 15 characters, so with the marker at
  // the very start the fields begin at index 15.
  const int after = pos + static_cast<int>( qstrlen( VERSION_MARKER ) );
  SkrDebug( QStringLiteral( "Pos is %1" ).arg( after ) );
  fields = text.mid( after ).split( QLatin1Char( '|' ), Qt::SkipEmptyParts );
  if ( fields.isEmpty() )
    return false;
  // The blank between marker and number belongs to the first field, hence the trim.
  version = fields.at( 0 ).trimmed().toInt();
  return true;
}

// Compares the server's number with the one built into the program, both as plain integers: with
// 10900 built in, 10901 from the server announces a new version.
QString SkerryApp::versionComparisonText( int version )
{
  if ( version > Skerry::SKERRY_VERSION_INT )
    return tr( "There is a new version of SKERRY available" );
  if ( version < Skerry::SKERRY_VERSION_INT )
    return tr( "You are running a development version of SKERRY" );
  return tr( "You are running the current version of SKERRY" );
}

void SkerryApp::checkSkerryVersion()
{
  // The wait cursor outlasts this method. versionReplyFinished() takes it off, as it runs for
  // failed requests too.
  QApplication::setOverrideCursor( Qt::WaitCursor );
  QNetworkReply *reply = SkrNetworkAccessManager::instance()->get( QNetworkRequest( QUrl( versionCheckUrl() ) ) );
  connect( reply, &QNetworkReply::finished, this, &SkerryApp::versionReplyFinished );
}

// Handles the reply of the version check. It finds the reply through sender(), so it works only as
// a slot called by the signal.
void SkerryApp::versionReplyFinished()
{
  // Done before anything can return or open a message box, because Qt stacks override cursors and
  // each one set needs one restore.
  QApplication::restoreOverrideCursor();
  QNetworkReply *reply = qobject_cast<QNetworkReply *>( sender() );
  if ( !reply )
    return;

  const QString title = tr( "SKERRY Version Information" );
  if ( reply->error() != QNetworkReply::NoError )
  {
    QString detail;
    if ( reply->error() == QNetworkReply::ConnectionRefusedError )
      detail = tr( "Connection refused - server may be down" );
    else if ( reply->error() == QNetworkReply::HostNotFoundError )
      detail = tr( "SKERRY server was not found" );
    else
      detail = tr( "Unknown network socket error: %1" ).arg( static_cast<int>( reply->error() ) );
    SkrShownText::critical( this, title, tr( "Unable to communicate with SKERRY Version server\n%1" ).arg( detail ) );
    // The reply is emitting its signal at this moment, so it must not be deleted directly;
    // deleteLater() waits for the event loop. The same holds for the other exits.
    reply->deleteLater();
    return;
  }

  const QByteArray body = reply->readAll();
  SkrDebug( QStringLiteral( "version message: %1" ).arg( QString::fromLatin1( body ) ) );
  int version = 0;
  QStringList fields;
  if ( !parseVersionReply( body, version, fields ) )
  {
    SkrShownText::warning( this, title, tr( "Unable to get current version information from server" ) );
    reply->deleteLater();
    return;
  }

  QString info = versionComparisonText( version ) + QLatin1Char( '\n' );
  // With the number alone there is no text from the server to show, and the comparison is the
  // whole message.
  if ( fields.size() < 2 )
  {
    SkrShownText::information( this, title, info );
  }
  else
  {
    info += fields.at( 1 ) + QStringLiteral( "\n\n" ) + tr( "Would you like more information?" );
    // the server's texts are shown as they are, never interpreted as markup
    std::unique_ptr<QMessageBox> box( SkrShownText::messageBox( QMessageBox::Information, title, info, QMessageBox::Ok | QMessageBox::Cancel, this ) );
    box->setDefaultButton( QMessageBox::NoButton );
    // The details are the third field. If the server sent only two, Ok simply closes the box.
    if ( box->exec() == QMessageBox::Ok && fields.size() > 2 )
    {
      SkrMessageViewer *viewer = new SkrMessageViewer( this );
      viewer->setWindowTitle( tr( "SKERRY - Changes since last release" ) );
      viewer->setMessageAsPlainText( fields.at( 2 ) );
      viewer->exec();
    }
  }
  reply->deleteLater();
}
