#include "skrsourceaccess.h"

#include "skrcommitcopy.h"
#include "skrtrustrequests.h"

#include "skrapplication.h"
#include "skrgdalguard.h"
#include "skrlocalfile.h"
#include "skrcredentials.h"
#include "skrogrconnectionstring.h"
#include "skrprojnetwork.h"
#include "skrpythonrunner.h"
#include "skrsqliteguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
  std::atomic<int> sPolicy( SkrSourceAccess::RemoteAllowed );

  struct AskState
  {
    QMutex mutex;
    SkrSourceAccess::Asker asker;
    QHash<QString, bool> answers;
  };

  AskState &askState()
  {
    static AskState sState;
    return sState;
  }

  //! Nested virtual rasters followed at most this deep.
  const int MAX_VRT_DEPTH = 8;
  //! A virtual raster larger than this is not read to be checked (and so not opened).
  const qint64 MAX_VRT_SIZE = 256 * 1024 * 1024;

  QString sourceTr( const char *text )
  {
    return QCoreApplication::translate( "SkrSourceAccess", text );
  }

  //! What the sources opened and read on one thread may do.
  struct ThreadAccess
  {
    //! The outermost file not trusted that names the sources opened now (NamedByFile).
    QString untrustedNamingFile;
    //! The outermost file that names the sources opened now, trusted or not.
    QString namingFile;
    //! The confinement in force; null when none.
    const SkrSourceAccess::Confinement *confinement = nullptr;
    bool writes = true;
    //! Where the scope in force reads whether GDAL may write; null: writes says.
    const bool *writesFlag = nullptr;
    int scopes = 0;
    QStringList refusals;
    //! Sources refused on this thread for drivers their naming file is not trusted with.
    int trustRefusals = 0;
  };

  thread_local ThreadAccess tAccess;

  //! The files not trusted whose sources were refused for their drivers (any thread).
  SkrTrustRequests &trustNeeded()
  {
    static SkrTrustRequests sNeeded;
    return sNeeded;
  }

  //! What the sources refused until a trust would have reached (servers and databases).
  SkrTrustRequests &placesNeeded()
  {
    static SkrTrustRequests sNeeded;
    return sNeeded;
  }

  //! The most refusals kept for a message.
  const int MAX_REFUSALS = 8;

  //! The schemes the program fetches over: the web's.
  bool isWebScheme( const QString &scheme )
  {
    return scheme.compare( QLatin1String( "http" ), Qt::CaseInsensitive ) == 0 || scheme.compare( QLatin1String( "https" ), Qt::CaseInsensitive ) == 0;
  }

  //! A failed answer to one of GDAL's requests, saying \a why; it was never sent.
  CPLHTTPResult *refusedFetch( const QString &why )
  {
    CPLHTTPResult *result = static_cast<CPLHTTPResult *>( CPLCalloc( 1, sizeof( CPLHTTPResult ) ) );
    result->nStatus = 1;
    result->pszErrBuf = CPLStrdup( why.toUtf8().constData() );
    return result;
  }

  /**
   * Sees each of GDAL's requests through its HTTP layer before it is sent: none while the
   * network is off, and never one over another scheme than http or https (curl would read
   * "file://" addresses from the disk). Null lets the request go.
   */
  CPLHTTPResult *guardFetch( const char *url, CSLConstList, GDALProgressFunc, void *, CPLHTTPFetchWriteFunc, void *, void * )
  {
    const QString address = QString::fromUtf8( url ? url : "" );
    if ( SkrSourceAccess::remotePolicy() == SkrSourceAccess::RemoteRefused )
      return refusedFetch( QStringLiteral( "network access is turned off (%1; --allownetwork lets a snapshot read from the network)" ).arg( SkrSourceAccess::maskAddressPasswords( address ) ) );
    // the address's own scheme (what it carries in its query is not fetched)
    const QString scheme = address.trimmed().section( QLatin1Char( ':' ), 0, 0 );
    if ( !isWebScheme( scheme ) )
      return refusedFetch( QStringLiteral( "%1 is not fetched: data is fetched over http and https only" ).arg( SkrSourceAccess::maskAddressPasswords( address.left( 256 ) ) ) );
    return nullptr;
  }

  /**
   * Whether PROJ may fetch \a address (a grid from its endpoint) under the remote policy. It
   * fetches while it works out or runs a transformation, often on a thread that draws: the
   * window's question is not asked there, and a host the user has not let the window read
   * from in this session is refused.
   */
  bool projMayFetch( const QString &address, QString *error )
  {
    if ( !SkrSourceAccess::checkAddressSchemes( address, error ) )
      return false;
    const QString host = SkrSourceAccess::remoteHost( address );
    if ( SkrSourceAccess::remotePolicy() != SkrSourceAccess::RemoteAsk )
      return SkrSourceAccess::checkRemote( address, host, error );
    AskState &state = askState();
    QMutexLocker locker( &state.mutex );
    if ( state.answers.value( host, false ) )
      return true;
    if ( error )
      *error = sourceTr( "reading from %1 was not allowed in this session (PROJ's grids are fetched from a host only once the window may read from it)." ).arg( host );
    return false;
  }

  //! Whether \a name (an element's or attribute's) is that of an address in a service description.
  bool namesAddress( const char *name )
  {
    const size_t length = name ? std::strlen( name ) : 0;
    return ( length >= 3 && EQUAL( name + length - 3, "url" ) ) || ( name && EQUAL( name, "href" ) );
  }

  /**
   * Whether the text \a value names an address over another scheme than http or https (GDAL's
   * own "vrt://" syntax aside), that scheme in \a scheme: "scheme://" anywhere, the address
   * after "/vsicurl/" and, when \a isAddress (the value of an element of a service
   * description that holds an address), the value's own beginning.
   */
  bool namesOtherScheme( const QString &value, bool isAddress, QString *scheme )
  {
    static const QRegularExpression sAnywhere( QStringLiteral( "([A-Za-z][A-Za-z0-9+.-]*)://" ) );
    static const QRegularExpression sLeading( QStringLiteral( "^\\s*([A-Za-z][A-Za-z0-9+.-]*):" ) );
    static const QRegularExpression sCurl( QStringLiteral( "/vsicurl(_streaming)?/(?!https?://)([^/]*)" ), QRegularExpression::CaseInsensitiveOption );
    if ( isAddress )
    {
      const QRegularExpressionMatch match = sLeading.match( value );
      if ( match.hasMatch() && !isWebScheme( match.captured( 1 ) ) )
      {
        *scheme = match.captured( 1 );
        return true;
      }
    }
    const QRegularExpressionMatch curl = sCurl.match( value );
    if ( curl.hasMatch() )
    {
      *scheme = curl.captured( 2 ).section( QLatin1Char( ':' ), 0, 0 );
      return true;
    }
    QRegularExpressionMatchIterator it = sAnywhere.globalMatch( value );
    while ( it.hasNext() )
    {
      const QRegularExpressionMatch match = it.next();
      if ( !isWebScheme( match.captured( 1 ) ) && match.captured( 1 ).compare( QLatin1String( "vrt" ), Qt::CaseInsensitive ) != 0 )
      {
        *scheme = match.captured( 1 );
        return true;
      }
    }
    return false;
  }

  bool otherSchemeIn( const CPLXMLNode *node, QString *scheme )
  {
    for ( ; node; node = node->psNext )
    {
      if ( node->eType == CXT_Element || node->eType == CXT_Attribute )
      {
        const bool address = namesAddress( node->pszValue );
        for ( const CPLXMLNode *child = node->psChild; child; child = child->psNext )
        {
          if ( child->eType == CXT_Text && namesOtherScheme( QString::fromUtf8( child->pszValue ), address, scheme ) )
            return true;
        }
        if ( otherSchemeIn( node->psChild, scheme ) )
          return true;
      }
    }
    return false;
  }

  //! The path part of an OGR/GDAL source: what stands before options given after "|".
  QString pathOf( const QString &source )
  {
    const int bar = SkrOgrConnectionString::optionsStart( source );
    return bar < 0 ? source : source.left( bar );
  }

  //! Where the user part of a web address lies in a text.
  struct AddressUser
  {
    int userStart = 0; //!< after "://"
    int colon = -1;    //!< the colon before the password; -1 without one
    int at = 0;        //!< the "@" that ends the user part
  };

  //! The user parts of the web addresses in \a text ("scheme://user[:password]@host"), first to last.
  QList<AddressUser> addressUsers( const QString &text )
  {
    QList<AddressUser> users;
    int from = 0;
    while ( true )
    {
      const int scheme = text.indexOf( QLatin1String( "://" ), from );
      if ( scheme < 0 )
        break;
      from = scheme + 3;
      if ( scheme == 0 || !text.at( scheme - 1 ).isLetterOrNumber() )
        continue;
      // the authority runs to the path, query or fragment; the user part to its last "@"
      int end = from;
      while ( end < text.size() )
      {
        const QChar c = text.at( end );
        if ( c == '/' || c == '?' || c == '#' || c == '\\' || c == '"' || c == '<' || c == '>' || c.isSpace() )
          break;
        ++end;
      }
      const int at = text.lastIndexOf( '@', end - 1 );
      if ( at < from )
        continue;
      AddressUser user;
      user.userStart = from;
      user.at = at;
      const int colon = text.indexOf( ':', from );
      user.colon = colon >= 0 && colon < at ? colon : -1;
      users << user;
      from = end;
    }
    return users;
  }
}

bool SkrSourceAccess::checkPostgresService( const QString &service, bool namesServer, QString *error )
{
  if ( service.trimmed().isEmpty() || !namesServer )
    return true;
  if ( error )
    *error = sourceTr( "The connection names the service %1 and a server of its own: the service's user and database "
                       "would be sent to that server. Name either the service or the server." ).arg( service );
  return false;
}

QString SkrSourceAccess::removeAddressPasswords( const QString &text )
{
  QString result = text;
  const QList<AddressUser> users = addressUsers( text );
  // from the back, so that earlier positions stay valid
  for ( int i = users.size() - 1; i >= 0; --i )
  {
    if ( users.at( i ).colon >= 0 )
      result.remove( users.at( i ).colon, users.at( i ).at - users.at( i ).colon );
  }
  return result;
}

bool SkrSourceAccess::hasAddressPassword( const QString &text )
{
  for ( const AddressUser &user : addressUsers( text ) )
  {
    if ( user.colon >= 0 )
      return true;
  }
  return false;
}

bool SkrSourceAccess::lacksAddressPassword( const QString &text )
{
  for ( const AddressUser &user : addressUsers( text ) )
  {
    if ( user.colon < 0 )
      return true;
  }
  return false;
}

QString SkrSourceAccess::maskAddressPasswords( const QString &text, const QString &source )
{
  // where a password stands: in the user part of each address of the text, from the back
  // so that earlier positions stay valid
  QString result = text;
  const QList<AddressUser> users = addressUsers( text );
  for ( int i = users.size() - 1; i >= 0; --i )
  {
    const AddressUser &user = users.at( i );
    if ( user.colon >= 0 && user.at > user.colon + 1 )
      result.replace( user.colon + 1, user.at - user.colon - 1, QStringLiteral( "*****" ) );
  }
  // and those of the source's addresses (as written and decoded) where they stand alone:
  // a server's message may quote the password it got
  QStringList passwords;
  QStringList others;
  for ( const AddressUser &user : addressUsers( source ) )
  {
    const int userEnd = user.colon >= 0 ? user.colon : user.at;
    others << QUrl::fromPercentEncoding( source.mid( user.userStart, userEnd - user.userStart ).toUtf8() );
    if ( user.colon < 0 || user.at == user.colon + 1 )
      continue;
    const QString written = source.mid( user.colon + 1, user.at - user.colon - 1 );
    passwords << written << QUrl::fromPercentEncoding( written.toUtf8() );
  }
  return SkrOgrConnectionString::maskStandalone( result, passwords, others );
}

bool SkrSourceAccess::restoreAddressPasswords( QString &source, QString *error )
{
  if ( error )
    error->clear();
  const QList<AddressUser> users = addressUsers( source );
  for ( int i = users.size() - 1; i >= 0; --i )
  {
    const AddressUser &user = users.at( i );
    if ( user.colon >= 0 )
      continue;
    QString name = QUrl::fromPercentEncoding( source.mid( user.userStart, user.at - user.userStart ).toUtf8() );
    // the address as far as its host, without the user part's password: what the question shows
    int end = user.at + 1;
    while ( end < source.size() && source.at( end ) != '/' && source.at( end ) != '?' && source.at( end ) != '#' && !source.at( end ).isSpace() )
      ++end;
    int schemeStart = user.userStart - 3;
    while ( schemeStart > 0 && source.at( schemeStart - 1 ).isLetterOrNumber() )
      --schemeStart;
    const QString realm = source.mid( schemeStart, end - schemeStart );
    QString password;
    const bool given = SkrOgrConnectionString::promptAllowed() && SkrCredentials::instance()
                       && SkrCredentials::instance()->get( realm, name, password,
                           sourceTr( "The project does not keep passwords. Enter the password of %1 for %2:" ).arg( name, realm ) )
                       && !password.isEmpty();
    if ( !given )
    {
      if ( error )
        *error = sourceTr( "the project does not keep the password of %1, and none was given" ).arg( realm );
      return false;
    }
    const QByteArray safe = "-._~!$&'()*+,;=";
    source.replace( user.userStart, user.at - user.userStart,
                    QString::fromUtf8( QUrl::toPercentEncoding( name, safe ) + ':' + QUrl::toPercentEncoding( password, safe ) ) );
  }
  return true;
}

void SkrSourceAccess::setRemotePolicy( RemotePolicy policy )
{
  sPolicy.store( policy );
  applyGdalGuard();
}

SkrSourceAccess::RemotePolicy SkrSourceAccess::remotePolicy()
{
  return static_cast<RemotePolicy>( sPolicy.load() );
}

void SkrSourceAccess::setAsker( const Asker &asker )
{
  AskState &state = askState();
  QMutexLocker locker( &state.mutex );
  state.asker = asker;
}

void SkrSourceAccess::forgetAnswers()
{
  AskState &state = askState();
  QMutexLocker locker( &state.mutex );
  state.answers.clear();
}

void SkrSourceAccess::applyGdalGuard()
{
  // no file name matches while the network is off: every /vsicurl/ path (and the cloud file
  // systems built on it) is refused
  CPLSetConfigOption( "CPL_VSIL_CURL_ALLOWED_FILENAME", remotePolicy() == RemoteRefused ? "/vsicurl/network-access-is-turned-off" : nullptr );
  CPLHTTPSetFetchCallback( guardFetch, nullptr );
  SkrProjNetwork::setGate( projMayFetch );
}

bool SkrSourceAccess::checkAddressSchemes( const QString &text, QString *error, const QString &source )
{
  QString scheme;
  bool other = false;
  if ( text.trimmed().startsWith( QLatin1Char( '<' ) ) )
  {
    // a description: the values as the driver reads them (entities decoded)
    CPLPushErrorHandler( CPLQuietErrorHandler );
    CPLXMLNode *tree = CPLParseXMLString( text.toUtf8().constData() );
    CPLPopErrorHandler();
    other = tree ? otherSchemeIn( tree, &scheme ) : namesOtherScheme( text, false, &scheme );
    CPLDestroyXMLNode( tree );
  }
  else
  {
    other = namesOtherScheme( text, false, &scheme );
  }
  if ( !other )
    return true;
  if ( error )
    *error = sourceTr( "%1 names an address of the scheme \"%2\": data is fetched over http and https only." ).arg( maskAddressPasswords( ( source.isEmpty() ? text : source ).left( 256 ) ), scheme );
  return false;
}

bool SkrSourceAccess::isRemote( const QString &source )
{
  const QString text = source.trimmed().toLower();
  static const char *const sSchemes[] = { "http://", "https://", "ftp://", "ftps://" };
  for ( const char *scheme : sSchemes )
  {
    if ( text.startsWith( QLatin1String( scheme ) ) )
      return true;
  }
  // the network file systems, also inside others ("/vsizip//vsicurl/...")
  static const char *const sFileSystems[] = { "/vsicurl", "/vsis3", "/vsigs", "/vsiaz", "/vsiadls", "/vsioss", "/vsiswift",
                                              "/vsiwebhdfs", "/vsihdfs"
                                            };
  for ( const char *fs : sFileSystems )
  {
    if ( text.contains( QLatin1String( fs ) ) )
      return true;
  }
  // drivers that are network clients
  static const char *const sPrefixes[] = { "wms:", "wfs:", "ogcapi:", "eedai:", "eeda:", "daas:", "ngw:", "carto:", "amigocloud:",
                                           "couchdb:", "es:", "plscenes:", "<gdal_wms", "<gdal_wmts", "wmts:", "<wfs"
                                         };
  for ( const char *prefix : sPrefixes )
  {
    if ( text.startsWith( QLatin1String( prefix ) ) )
      return true;
  }
  return false;
}

QString SkrSourceAccess::remoteHost( const QString &source )
{
  const QString text = source.trimmed();
  // a network file system, also beneath others ("/vsizip//vsicurl/...", "/vsicurl?url=..."):
  // the host it fetches from, not the first file system named
  static const QRegularExpression sNetworkFileSystem( QStringLiteral( "/vsi(curl|s3|gs|az|adls|oss|swift|webhdfs|hdfs)(_streaming)?(?=[/?]|$)" ),
      QRegularExpression::CaseInsensitiveOption );
  const QRegularExpressionMatch fileSystem = sNetworkFileSystem.match( text );
  if ( fileSystem.hasMatch() )
  {
    const QString name = fileSystem.captured( 1 ).toLower();
    if ( name != QLatin1String( "curl" ) )
      return name; // a cloud's: its name stands for the host
    const QString rest = text.mid( fileSystem.capturedEnd() );
    // "/vsicurl?url=http%3A%2F%2Fhost%2F...&...": the address its options name, decoded
    const QString address = rest.startsWith( QLatin1Char( '?' ) ) ? QUrlQuery( rest.mid( 1 ) ).queryItemValue( QStringLiteral( "url" ), QUrl::FullyDecoded )
                            : rest.mid( 1 );
    const QString host = QUrl( address ).host().toLower();
    return host.isEmpty() ? name : host;
  }
  const int scheme = text.indexOf( QLatin1String( "://" ) );
  if ( scheme > 0 )
  {
    int start = scheme - 1;
    while ( start > 0 && text.at( start - 1 ).isLetter() )
      --start;
    const QUrl url( text.mid( start ) );
    if ( !url.host().isEmpty() )
      return url.host().toLower();
  }
  return text.toLower().section( QLatin1Char( ':' ), 0, 0 );
}

bool SkrSourceAccess::check( const QString &source, QString *error )
{
  if ( isRemote( source ) )
    return checkAddressSchemes( source, error ) && checkRemote( source, remoteHost( source ), error );
  if ( isMemoryDataset( source ) )
    return refuseMemoryDataset( source, error );
  if ( SkrOgrConnectionString::isConnectionString( source ) )
  {
    const QString service = SkrOgrConnectionString::serviceSentElsewhere( source );
    return checkPostgresService( service, !service.isNull(), error );
  }
  // What the checks below look into (the header of a file, the sources a virtual file names,
  // the archive a name leads into) is read as the source will be: only in its place. A name
  // outside it is not opened here, and its open is refused later with the reason.
  const QString path = pathOf( source );
  if ( confinement() )
    return checkPath( path, 0, error );
  const Confinement place( path.toUtf8(), untrustedNamingFile() );
  const ConfinementScope confined( place );
  return checkPath( path, 0, error );
}

bool SkrSourceAccess::checkRemote( const QString &source, const QString &host, QString *error )
{
  switch ( remotePolicy() )
  {
    case RemoteAllowed:
      return true;
    case RemoteRefused:
      if ( error )
        *error = sourceTr( "Network access is turned off: %1 is not read, since it would be fetched from %2 over the network "
                           "(--allownetwork lets a snapshot read from the network)." ).arg( maskAddressPasswords( source ), host );
      return false;
    case RemoteAsk:
    {
      AskState &state = askState();
      Asker asker;
      {
        QMutexLocker locker( &state.mutex );
        auto it = state.answers.constFind( host );
        if ( it != state.answers.constEnd() )
        {
          if ( !it.value() && error )
            *error = sourceTr( "%1 is not read: reading from %2 over the network was refused." ).arg( maskAddressPasswords( source ), host );
          return it.value();
        }
        asker = state.asker;
      }
      // the question can be asked only on the GUI thread
      const bool canAsk = asker && QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
      const bool allowed = canAsk && asker( host, source );
      if ( canAsk )
      {
        QMutexLocker locker( &state.mutex );
        state.answers.insert( host, allowed );
      }
      if ( !allowed && error )
        *error = sourceTr( "%1 is not read: reading from %2 over the network was refused." ).arg( maskAddressPasswords( source ), host );
      return allowed;
    }
  }
  return false;
}

bool SkrSourceAccess::isMemoryDataset( const QString &source )
{
  return source.trimmed().startsWith( QLatin1String( "MEM:::" ), Qt::CaseInsensitive );
}

bool SkrSourceAccess::refuseMemoryDataset( const QString &source, QString *error )
{
  if ( error )
    *error = sourceTr( "%1 names raster data in the program's memory by its address, which a data source may not do." ).arg( source.left( 64 ) );
  return false;
}

QString SkrSourceAccess::networkDriver( const QString &path )
{
  // the drivers that are clients of a server: a file they identify describes where to fetch from
  SkrApplication::registerOgrDrivers();
  CPLPushErrorHandler( CPLQuietErrorHandler );
  GDALDriverH driver = GDALIdentifyDriverEx( path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_VECTOR, SkrGdalGuard::networkDrivers(), nullptr );
  CPLPopErrorHandler();
  return driver ? QString::fromUtf8( GDALGetDriverShortName( driver ) ) : QString();
}

QString SkrSourceAccess::describedHost( const QString &text, const QString &fallback )
{
  static const QRegularExpression sAddress( QStringLiteral( "[a-zA-Z][a-zA-Z0-9+.-]*://[^\\s<>\"'&]+" ) );
  const QRegularExpressionMatch match = sAddress.match( text );
  const QString host = match.hasMatch() ? remoteHost( match.captured( 0 ) ) : QString();
  return host.isEmpty() ? fallback.toLower() : host;
}

QString SkrSourceAccess::localFile( const QString &path )
{
  QString rest = path;
  while ( rest.startsWith( QLatin1String( "/vsi" ) ) )
  {
    if ( rest.startsWith( QLatin1String( "/vsimem/" ) ) )
      return QString();
    const int slash = rest.indexOf( QLatin1Char( '/' ), 4 );
    if ( slash < 0 )
      return QString();
    const QString fileSystem = rest.mid( 4, slash - 4 );
    // "/vsizip//abs/a.zip" and "/vsizip/rel/a.zip" as GDAL reads them; chained ones without the second slash
    rest = rest.mid( slash + 1 );
    if ( rest.startsWith( QLatin1String( "vsi" ) ) )
      rest.prepend( QLatin1Char( '/' ) );
    if ( fileSystem == QLatin1String( "subfile" ) )
    {
      // "/vsisubfile/offset_size,file"
      const int comma = rest.indexOf( QLatin1Char( ',' ) );
      if ( comma < 0 )
        return QString();
      rest = rest.mid( comma + 1 );
    }
    else if ( fileSystem == QLatin1String( "crypt" ) )
    {
      // "/vsicrypt/key=...,file=file"
      const int file = rest.indexOf( QLatin1String( "file=" ) );
      if ( file < 0 )
        return QString();
      rest = rest.mid( file + 5 );
    }
    else if ( rest.startsWith( QLatin1Char( '{' ) ) )
    {
      // "/vsizip/{archive}/file"
      const int close = rest.indexOf( QLatin1Char( '}' ) );
      rest = close > 1 ? rest.mid( 1, close - 1 ) : rest.mid( 1 );
    }
  }
  while ( !rest.isEmpty() && !QFileInfo::exists( rest ) )
  {
    const int slash = rest.lastIndexOf( QLatin1Char( '/' ) );
    if ( slash <= 0 )
      return QString();
    rest.truncate( slash );
  }
  return rest;
}

bool SkrSourceAccess::checkPath( const QString &path, int depth, QString *error )
{
  if ( isMemoryDataset( path ) )
    return refuseMemoryDataset( path, error );
  if ( path.startsWith( QLatin1String( "/vsimem/" ) ) )
    return true;
  if ( path.contains( QLatin1String( "/vsistdin" ) ) )
  {
    if ( error )
      *error = sourceTr( "%1 reads standard input, which is not read as data." ).arg( path );
    return false;
  }
  // "vrt://path?options": the path inside
  if ( path.startsWith( QLatin1String( "vrt://" ), Qt::CaseInsensitive ) )
  {
    const QString inner = path.mid( 6 ).section( QLatin1Char( '?' ), 0, 0 );
    return isRemote( inner ) ? check( inner, error ) : checkPath( inner, depth + 1, error );
  }
  const QString file = path.startsWith( QLatin1String( "/vsi" ) ) ? localFile( path ) : path;
  if ( !file.isEmpty() && !SkrGdalGuard::isDataFile( file, error ) )
    return false;

  // A source a network client driver reads (a GDAL_WMS description file, say, or its open
  // syntax "WCS:...") is a remote source whatever its name: those drivers fetch in ways the
  // guard on GDAL's requests does not see.
  const QString driver = networkDriver( path );
  if ( !driver.isEmpty() )
  {
    QString text = path;
    QByteArray head;
    if ( !path.contains( QLatin1String( "://" ) ) && file == path && QFileInfo( file ).isFile() && SkrLocalFile::readHead( file, 1024 * 1024, head ) )
      text = QString::fromUtf8( head );
    return checkAddressSchemes( text, error, path ) && checkRemote( path, describedHost( text, driver ), error );
  }

  // a virtual raster by what GDAL finds in it, whatever its name
  static const char *const sVrt[] = { "VRT", nullptr };
  CPLPushErrorHandler( CPLQuietErrorHandler );
  const bool vrt = GDALIdentifyDriverEx( path.toUtf8().constData(), GDAL_OF_RASTER, sVrt, nullptr );
  CPLPopErrorHandler();
  if ( vrt )
    return checkVrt( path, depth, error );
  return true;
}

namespace
{
  //! The data sets a virtual raster names: what each says, whether it is relative to the raster's folder.
  void collectVrtSources( CPLXMLNode *node, bool inRawBand, QList<QPair<QString, bool>> &sources )
  {
    for ( ; node; node = node->psNext )
    {
      if ( node->eType != CXT_Element )
        continue;
      const char *name = node->pszValue;
      if ( EQUAL( name, "SourceFilename" ) || EQUAL( name, "SrcDataSource" ) || EQUAL( name, "SourceDataset" ) )
      {
        // GDAL takes the name as it stands, blanks included; the file of a raw band is relative by default
        const char *relative = CPLGetXMLValue( node, "relativeToVRT", inRawBand && EQUAL( name, "SourceFilename" ) ? "1" : "0" );
        sources << qMakePair( QString::fromUtf8( CPLGetXMLValue( node, nullptr, "" ) ), CPLTestBool( relative ) != FALSE );
        continue;
      }
      const bool rawBand = EQUAL( name, "VRTRasterBand" ) && EQUAL( CPLGetXMLValue( node, "subclass", "" ), "VRTRawRasterBand" );
      collectVrtSources( node->psChild, rawBand, sources );
    }
  }
}

bool SkrSourceAccess::checkVrt( const QString &path, int depth, QString *error )
{
  if ( depth >= MAX_VRT_DEPTH )
  {
    if ( error )
      *error = sourceTr( "%1 nests virtual data sets more than %2 deep." ).arg( path ).arg( MAX_VRT_DEPTH );
    return false;
  }
  const QByteArray utf8 = path.toUtf8();
  QByteArray xml;
  VSIStatBufL info;
  const bool isInline = VSIStatL( utf8.constData(), &info ) != 0;
  if ( isInline )
  {
    // no file: the document written inline (as the driver takes it), or nothing the driver opens
    if ( !path.contains( QLatin1String( "<VRTDataset" ) ) )
      return true;
    xml = utf8;
  }
  else
  {
    if ( static_cast<qint64>( info.st_size ) > MAX_VRT_SIZE )
    {
      if ( error )
        *error = sourceTr( "The virtual data set %1 is too large to be checked (%2 bytes)." ).arg( path ).arg( static_cast<qint64>( info.st_size ) );
      return false;
    }
    GByte *data = nullptr;
    vsi_l_offset size = 0;
    CPLPushErrorHandler( CPLQuietErrorHandler );
    const bool read = VSIIngestFile( nullptr, utf8.constData(), &data, &size, MAX_VRT_SIZE );
    CPLPopErrorHandler();
    if ( !read )
      return true; // the driver reports it
    xml = QByteArray( reinterpret_cast<const char *>( data ), static_cast<int>( size ) );
    VSIFree( data );
  }

  // raw bands by the rule the guard at GDAL's open keeps
  if ( !SkrGdalGuard::checkRawBands( xml, isInline ? QString() : path, QString(), error ) )
    return false;

  // the data sets it names, checked as sources of their own (asking for their hosts now)
  CPLPushErrorHandler( CPLQuietErrorHandler );
  CPLXMLNode *tree = CPLParseXMLString( xml.constData() );
  CPLPopErrorHandler();
  if ( !tree )
    return true; // the driver reads it the same way and fails
  QList<QPair<QString, bool>> sources;
  collectVrtSources( tree, false, sources );
  CPLDestroyXMLNode( tree );
  // (an inline document takes relative names as they stand)
  const QByteArray folder = isInline ? QByteArray() : QByteArray( CPLGetPath( utf8.constData() ) );
  for ( const QPair<QString, bool> &source : qAsConst( sources ) )
  {
    const QString &text = source.first;
    if ( text.trimmed().isEmpty() )
      continue;
    if ( isMemoryDataset( text ) )
      return refuseMemoryDataset( text, error );
    if ( isRemote( text ) || SkrOgrConnectionString::isConnectionString( text.trimmed() ) )
    {
      if ( !check( text.trimmed(), error ) )
        return false;
      continue;
    }
    const QString resolved = source.second && !folder.isEmpty() ? QString::fromUtf8( CPLProjectRelativeFilename( folder.constData(), text.toUtf8().constData() ) ) : text;
    if ( !checkPath( pathOf( resolved ), depth + 1, error ) )
      return false;
  }
  return true;
}

SkrSourceAccess::NamedByFile::NamedByFile( const QString &file )
  : mPreviousUntrusted( tAccess.untrustedNamingFile )
  , mPreviousNaming( tAccess.namingFile )
{
  // the outermost file not trusted is the one to name (and the one the user would trust)
  if ( tAccess.untrustedNamingFile.isEmpty() && !file.isEmpty() && !SkrPythonRunner::isTrusted( file ) )
    tAccess.untrustedNamingFile = file;
  if ( tAccess.namingFile.isEmpty() )
    tAccess.namingFile = file;
}

SkrSourceAccess::NamedByFile::~NamedByFile()
{
  tAccess.untrustedNamingFile = mPreviousUntrusted;
  tAccess.namingFile = mPreviousNaming;
}

QString SkrSourceAccess::namingFile()
{
  return tAccess.namingFile;
}

SkrSourceAccess::DriverChoice SkrSourceAccess::driverChoice()
{
  return tAccess.untrustedNamingFile.isEmpty() ? AnyDriver : ListedDrivers;
}

QString SkrSourceAccess::untrustedNamingFile()
{
  return tAccess.untrustedNamingFile;
}

SkrPicturePlace SkrSourceAccess::picturePlace()
{
  return SkrPicturePlace::namedBy( tAccess.untrustedNamingFile );
}

SkrPicturePlace SkrSourceAccess::picturePlace( const QString &name, const QString &previousName, const SkrPicturePlace &previousPlace )
{
  const SkrPicturePlace now = picturePlace();
  return !now.isConfined() && name == previousName ? previousPlace : now;
}

SkrSourceAccess::Confinement::Confinement( const QByteArray &gdalName, const QString &untrustedNamingFile )
  : mName( gdalName )
  , mNamingFile( untrustedNamingFile )
  , mLedger( std::make_shared<SkrWriteLedger>() )
  , mNull( false )
{
  // the data sets its wrappers name ("vrt://vrt://x.h5" names "vrt://x.h5", which names "x.h5")
  QString wrapped = QString::fromUtf8( gdalName );
  for ( int depth = 0; depth < 16; ++depth )
  {
    const QString inner = SkrGdalGuard::wrappedName( wrapped );
    if ( inner.isEmpty() || inner.size() >= wrapped.size() )
      break;
    mWrapped << inner.toUtf8();
    wrapped = inner;
  }
  // the place: the folder of the file the source reads (the archive it is in), or the folder it is
  const QString local = SkrGdalGuard::localFileOf( QString::fromUtf8( gdalName ) );
  if ( local.isEmpty() )
    return;
  if ( !local.startsWith( QLatin1String( "/vsi" ) ) )
    mNamedFile = SkrCommitCopy::pathKey( local );
  const QFileInfo info( local );
  const QString canonical = info.canonicalFilePath();
  if ( canonical.isEmpty() )
    return;
  if ( info.isDir() )
  {
    mFolders << canonical;
    return;
  }
  mFiles << canonical;
  // the folder of the name as given (where a driver looks for sidecars) and of the file a link leads to
  for ( const QString &folder : { info.absoluteDir().canonicalPath(), QFileInfo( canonical ).absolutePath() } )
  {
    if ( !folder.isEmpty() && !mFolders.contains( folder ) )
      mFolders << folder;
  }
}

void SkrSourceAccess::Confinement::permitDriver( const QString &driver )
{
  if ( !mPermittedDrivers.contains( driver ) )
    mPermittedDrivers << driver;
}

bool SkrSourceAccess::Confinement::mayOpenWith( const char *driver, const char *name, bool nested ) const
{
  if ( SkrGdalGuard::isListedDriver( driver ) )
    return true;
  // the source itself, as its provider hands it to GDAL (or inside its wrappers): not a data set it names
  if ( !namesSource( name, nested ) )
    return false;
  return driverChoice() == AnyDriver || mPermittedDrivers.contains( QString::fromLatin1( driver ) );
}

bool SkrSourceAccess::Confinement::namesSource( const char *name, bool nested ) const
{
  if ( !name )
    return false;
  if ( !nested && qstrcmp( name, mName.constData() ) == 0 )
    return true;
  // a wrapper opens what it names while it opens, or as it reads (a virtual raster's source)
  for ( const QByteArray &wrapped : mWrapped )
  {
    if ( qstrcmp( name, wrapped.constData() ) == 0 )
      return true;
  }
  return false;
}

bool SkrSourceAccess::Confinement::inPlace( const QString &path ) const
{
  if ( path.isEmpty() )
    return false;
  if ( mFiles.contains( path ) )
    return true;
  for ( const QString &folder : mFolders )
  {
    if ( path == folder || path.startsWith( folder.endsWith( QLatin1Char( '/' ) ) ? folder : folder + QLatin1Char( '/' ) ) )
      return true;
  }
  return false;
}

namespace
{
  /**
   * The rule of the sidecars the program reads itself (SkrLocalFile::readSidecar()): the
   * file \a path reaches lies in the place of the source whose confinement is in force on
   * this thread, as GDAL's reads for it must.
   */
  bool sidecarInPlace( const QString &path, QString *file, QString *error )
  {
    const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
    if ( !confinement )
    {
      *error = sourceTr( "%1 is read only for a data source, and no data source is being read." ).arg( path.left( 256 ) );
      return false;
    }
    const QString canonical = QFileInfo( path ).canonicalFilePath();
    if ( canonical.isEmpty() )
    {
      *error = sourceTr( "%1 does not exist." ).arg( path.left( 256 ) );
      return false;
    }
    if ( !confinement->inPlace( canonical ) )
    {
      *error = sourceTr( "%1 lies outside the place of the data source %2 (%3) and is not read." )
               .arg( path.left( 256 ), QString::fromUtf8( confinement->gdalName() ).left( 256 ),
                     confinement->folders().isEmpty() ? sourceTr( "it reads no local folder" ) : confinement->folders().join( QStringLiteral( ", " ) ) );
      return false;
    }
    *file = canonical;
    return true;
  }
}

SkrSourceAccess::ConfinementScope::ConfinementScope( const Confinement &confinement, bool writes )
  : ConfinementScope( confinement, static_cast<const bool *>( nullptr ) )
{
  tAccess.writes = writes;
}

SkrSourceAccess::ConfinementScope::ConfinementScope( const Confinement &confinement, const bool *writes )
  : mPrevious( tAccess.confinement )
  , mPreviousWrites( tAccess.writes )
  , mPreviousWritesFlag( tAccess.writesFlag )
  , mOutermost( tAccess.scopes == 0 )
{
  // the databases GDAL's drivers open meanwhile hold what they may make the program run
  SkrSqliteGuard::install();
  // and the program's own reads of the source's sidecars keep to its place
  static const bool sSidecarRule = ( SkrLocalFile::setSidecarRule( sidecarInPlace ), true );
  Q_UNUSED( sSidecarRule )
  if ( mOutermost )
    tAccess.refusals.clear();
  ++tAccess.scopes;
  tAccess.confinement = &confinement;
  tAccess.writes = false;
  tAccess.writesFlag = writes;
}

SkrSourceAccess::ConfinementScope::~ConfinementScope()
{
  tAccess.confinement = mPrevious;
  tAccess.writes = mPreviousWrites;
  tAccess.writesFlag = mPreviousWritesFlag;
  --tAccess.scopes;
}

const SkrSourceAccess::Confinement *SkrSourceAccess::confinement()
{
  return tAccess.confinement && !tAccess.confinement->isNull() ? tAccess.confinement : nullptr;
}

bool SkrSourceAccess::writesAllowed()
{
  return !confinement() || ( tAccess.writesFlag ? *tAccess.writesFlag : tAccess.writes );
}

void SkrSourceAccess::noteRefusal( const QString &reason )
{
  if ( tAccess.scopes > 0 && tAccess.refusals.size() < MAX_REFUSALS && !tAccess.refusals.contains( reason ) )
    tAccess.refusals << reason;
}

QStringList SkrSourceAccess::refusals()
{
  return tAccess.refusals;
}

QStringList SkrSourceAccess::openFailureReasons( const QString &captured, const Confinement &confinement, unsigned int openFlags )
{
  QStringList reasons;
  if ( !captured.isEmpty() )
    reasons << captured;
  reasons << refusals();
  const QString unlisted = unlistedDriverReason( confinement, openFlags );
  if ( !unlisted.isEmpty() )
    reasons << unlisted;
  reasons.removeDuplicates();
  return reasons;
}

QString SkrSourceAccess::unlistedDriverReason( const Confinement &confinement, unsigned int openFlags )
{
  if ( confinement.isNull() || confinement.driverChoice() == AnyDriver )
    return QString();
  SkrApplication::registerOgrDrivers();
  // the source itself, and what its wrappers name ("vrt://x.h5" waits for the trust x.h5 waits for)
  GDALDriverH driver = nullptr;
  const QList<QByteArray> names = QList<QByteArray> { confinement.gdalName() } + confinement.wrappedNames();
  for ( int i = 0; i < names.size() && !driver; ++i )
  {
    CPLPushErrorHandler( CPLQuietErrorHandler );
    GDALDriverH identified = GDALIdentifyDriverEx( names.at( i ).constData(), openFlags, nullptr, nullptr );
    CPLPopErrorHandler();
    if ( identified && !confinement.mayOpenWith( GDALGetDriverShortName( identified ), names.at( i ).constData(), i > 0 ) )
      driver = identified;
  }
  if ( !driver )
    return QString();
  trustNeeded().note( confinement.namingFile() );
  ++tAccess.trustRefusals;
  return sourceTr( "its format (%1) is not one a project opens by itself: it opens once the project %2 is trusted" )
         .arg( QString::fromUtf8( GDALGetDriverLongName( driver ) ), confinement.namingFile() );
}

int SkrSourceAccess::trustRefusalCount()
{
  return tAccess.trustRefusals;
}

QStringList SkrSourceAccess::takeFilesNeedingTrust()
{
  return trustNeeded().take();
}

QString SkrSourceAccess::refuseUntilTrusted( const QString &what, const QString &file )
{
  trustNeeded().note( file );
  placesNeeded().note( what );
  ++tAccess.trustRefusals;
  return sourceTr( "%1 is reached from a project only once the project %2 is trusted" ).arg( what, file );
}

QStringList SkrSourceAccess::takePlacesNeedingTrust()
{
  return placesNeeded().take();
}
