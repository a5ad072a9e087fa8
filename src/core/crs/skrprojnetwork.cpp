#include "skrprojnetwork.h"

#include "skrlogger.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <cpl_http.h>
#include <cpl_string.h>
#include <proj.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
  QString projNetworkTr( const char *text )
  {
    return QCoreApplication::translate( "SkrProjNetwork", text );
  }

  struct GateHolder
  {
    QMutex mutex;
    SkrProjNetwork::Gate gate;
  };

  GateHolder &gateHolder()
  {
    // kept to the end of the process: contexts close after static objects go
    static GateHolder *sHolder = new GateHolder;
    return *sHolder;
  }

  //! A file PROJ reads over the network: its address and the headers of the last answer.
  struct NetworkFile
  {
    QByteArray address;
    CPLStringList headers;
  };

  NetworkFile *networkFile( PROJ_NETWORK_HANDLE *handle )
  {
    return reinterpret_cast<NetworkFile *>( handle );
  }

  void putError( const QString &error, size_t size, char *out )
  {
    if ( !out || size == 0 )
      return;
    const QByteArray text = error.toUtf8();
    const size_t length = std::min( size - 1, static_cast<size_t>( text.size() ) );
    std::memcpy( out, text.constData(), length );
    out[length] = '\0';
  }

  /**
   * Reads \a size bytes at \a offset of \a file into \a buffer through GDAL's HTTP layer; the
   * bytes read, or -1 with the reason in \a error.
   */
  qint64 fetchRange( NetworkFile &file, unsigned long long offset, size_t size, void *buffer, QString *error )
  {
    if ( size == 0 )
      return 0;
    const QByteArray range = QByteArrayLiteral( "HEADERS=Range: bytes=" ) + QByteArray::number( offset ) + '-'
                             + QByteArray::number( offset + size - 1 );
    const char *const options[] = { range.constData(), nullptr };
    std::unique_ptr<CPLHTTPResult, void ( * )( CPLHTTPResult * )> result( CPLHTTPFetch( file.address.constData(), options ), CPLHTTPDestroyResult );
    if ( !result || result->nStatus != 0 || result->pszErrBuf )
    {
      *error = result && result->pszErrBuf ? QString::fromUtf8( result->pszErrBuf ) : projNetworkTr( "the request failed" );
      return -1;
    }
    file.headers.Assign( CSLDuplicate( result->papszHeaders ), TRUE );
    // a server that does not serve ranges answers with the whole file
    const size_t length = static_cast<size_t>( std::max( 0, result->nDataLen ) );
    const size_t start = file.headers.FetchNameValue( "Content-Range" ) ? 0 : std::min<size_t>( offset, length );
    const size_t got = std::min( size, length - start );
    if ( got > 0 )
      std::memcpy( buffer, result->pabyData + start, got );
    return static_cast<qint64>( got );
  }

  //! Why PROJ did not fetch \a address, said once: the log, and PROJ's own error.
  void reportRefusal( const QString &address, const QString &why, size_t errorSize, char *errorOut )
  {
    const QString message = projNetworkTr( "PROJ does not fetch %1: %2" ).arg( address.left( 256 ), why );
    SkrLogger::warningOnce( message );
    putError( message, errorSize, errorOut );
  }

  // --- the names PROJ resolves against its endpoint ------------------------------------------

  /**
   * A name PROJ looked for in its folders (a grid by its bare name, and the older name PROJ
   * knows it by): PROJ asks its file finder for such names only, never for an address, and
   * fetches a grid it does not find there from its endpoint right after it looked, on the
   * same thread.
   */
  struct BareName
  {
    PJ_CONTEXT *ctx = nullptr;
    QByteArray name;
  };

  //! The bare names PROJ looked for on this thread since it last opened a file over the network.
  thread_local std::vector<BareName> tBareNames;

  const char *noteBareName( PJ_CONTEXT *ctx, const char *name, void * )
  {
    // (a few: PROJ looks for a grid by its name and by the older name it had)
    if ( tBareNames.size() >= 8 )
      tBareNames.erase( tBareNames.begin() );
    if ( name && *name )
      tBareNames.push_back( { ctx, QByteArray( name ) } );
    // and PROJ goes on through its folders
    return nullptr;
  }

  /**
   * Whether \a url is the address PROJ made of \a endpoint and a bare name it just looked
   * for on \a ctx (as PROJ makes it: the endpoint, a slash, the name). The names are
   * forgotten: each lets one open through.
   */
  bool resolvedFromBareName( PJ_CONTEXT *ctx, const QByteArray &endpoint, const QByteArray &url )
  {
    std::vector<BareName> names;
    names.swap( tBareNames );
    if ( endpoint.isEmpty() )
      return false;
    const QByteArray base = endpoint.endsWith( '/' ) ? endpoint : endpoint + '/';
    return std::any_of( names.cbegin(), names.cend(), [&]( const BareName & bare ) { return bare.ctx == ctx && base + bare.name == url; } );
  }

  // --- PROJ's network callbacks ----------------------------------------------------------

  PROJ_NETWORK_HANDLE *openNetworkFile( PJ_CONTEXT *ctx, const char *url, unsigned long long offset, size_t size, void *buffer,
                                        size_t *sizeRead, size_t errorSize, char *errorOut, void * )
  {
    const QByteArray rawAddress( url ? url : "" );
    const QString address = QString::fromUtf8( rawAddress );
    const char *rawEndpoint = proj_context_get_url_endpoint( ctx );
    const QString endpoint = QString::fromUtf8( rawEndpoint ? rawEndpoint : "" );
    QString why;
    if ( !resolvedFromBareName( ctx, QByteArray( rawEndpoint ? rawEndpoint : "" ), rawAddress ) )
    {
      // a grid named by an address, even one on the endpoint's server
      why = projNetworkTr( "PROJ fetches grids only by their bare names, from its endpoint (%1); a grid named by an address is not "
                           "fetched, whatever its server. Put a grid of your own into your PROJ folder and name it by its bare name." )
            .arg( endpoint.isEmpty() ? projNetworkTr( "none is set" ) : endpoint );
      reportRefusal( address, why, errorSize, errorOut );
      return nullptr;
    }
    if ( !SkrProjNetwork::mayFetch( endpoint, address, &why ) )
    {
      reportRefusal( address, why, errorSize, errorOut );
      return nullptr;
    }
    std::unique_ptr<NetworkFile> file( new NetworkFile );
    file->address = address.toUtf8();
    const qint64 got = fetchRange( *file, offset, size, buffer, &why );
    if ( got < 0 )
    {
      putError( why, errorSize, errorOut );
      return nullptr;
    }
    if ( sizeRead )
      *sizeRead = static_cast<size_t>( got );
    return reinterpret_cast<PROJ_NETWORK_HANDLE *>( file.release() );
  }

  void closeNetworkFile( PJ_CONTEXT *, PROJ_NETWORK_HANDLE *handle, void * )
  {
    delete networkFile( handle );
  }

  const char *networkFileHeader( PJ_CONTEXT *, PROJ_NETWORK_HANDLE *handle, const char *name, void * )
  {
    return name ? networkFile( handle )->headers.FetchNameValue( name ) : nullptr;
  }

  size_t readNetworkFile( PJ_CONTEXT *, PROJ_NETWORK_HANDLE *handle, unsigned long long offset, size_t size, void *buffer,
                          size_t errorSize, char *errorOut, void * )
  {
    // (the address was judged as the file opened)
    QString why;
    const qint64 got = fetchRange( *networkFile( handle ), offset, size, buffer, &why );
    if ( got < 0 )
    {
      putError( why, errorSize, errorOut );
      return 0;
    }
    return static_cast<size_t>( got );
  }

  //! The scheme, host and port of \a url, as addresses are compared.
  QString serverOf( const QUrl &url )
  {
    const QString scheme = url.scheme().toLower();
    const int port = url.port( scheme == QLatin1String( "https" ) ? 443 : scheme == QLatin1String( "http" ) ? 80 : -1 );
    return QStringLiteral( "%1://%2:%3" ).arg( scheme, url.host().toLower() ).arg( port );
  }
}

void SkrProjNetwork::setGate( const Gate &gate )
{
  GateHolder &holder = gateHolder();
  QMutexLocker locker( &holder.mutex );
  holder.gate = gate;
}

bool SkrProjNetwork::mayFetch( const QString &endpoint, const QString &address, QString *error )
{
  // a grid by its bare name is fetched from the endpoint; an address names its own server
  const QUrl url( address, QUrl::StrictMode );
  const QUrl base( endpoint, QUrl::StrictMode );
  if ( !url.isValid() || url.host().isEmpty() || !base.isValid() || base.host().isEmpty() || serverOf( url ) != serverOf( base ) )
  {
    if ( error )
      *error = projNetworkTr( "PROJ fetches grids only from its endpoint (%1), by their bare names; a grid named by an address "
                              "elsewhere is not fetched. Put a grid of your own into your PROJ folder and name it by its bare name." )
               .arg( endpoint.isEmpty() ? projNetworkTr( "none is set" ) : endpoint );
    return false;
  }
  Gate gate;
  {
    GateHolder &holder = gateHolder();
    QMutexLocker locker( &holder.mutex );
    gate = holder.gate;
  }
  return !gate || gate( address, error );
}

void SkrProjNetwork::putOn( pj_ctx *ctx )
{
  proj_context_set_network_callbacks( ctx, openNetworkFile, closeNetworkFile, networkFileHeader, readNetworkFile, nullptr );
  // the bare names PROJ looks for: the only ones it may fetch from its endpoint
  proj_context_set_file_finder( ctx, noteBareName, nullptr );
}
