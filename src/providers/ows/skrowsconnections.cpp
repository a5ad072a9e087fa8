/*
 * Keeps the connections of the web services in QSettings and sends requests to them. The settings
 * functions share no object: each builds its key from owsGroup(), so service and name alone decide
 * which entry is meant. getCapabilities() joins the rest: requestUrl() builds the query, get()
 * fetches it through GDAL into a buffer with a limit, and the caller's SkrOwsCapabilities parses
 * the body.
 */
#include "skrowsconnections.h"
#include "skrowscapabilities.h"

#include <QCoreApplication>
#include <QSettings>
#include <QUrl>

#include <cpl_http.h>
#include <cpl_string.h>

namespace
{
  QString owsGroup( const QString &service )
  {
    return QStringLiteral( "/%1/connections" ).arg( service );
  }
}

QStringList SkrOwsConnections::connectionNames( const QString &service )
{
  QSettings settings;
  settings.beginGroup( owsGroup( service ) );
  // Only groups are listed, so "selected", a plain key beside them, is not taken for a connection.
  return settings.childGroups();
}

bool SkrOwsConnections::exists( const QString &service, const QString &name )
{
  return !name.isEmpty() && connectionNames( service ).contains( name );
}

QString SkrOwsConnections::url( const QString &service, const QString &name )
{
  return QSettings().value( owsGroup( service ) + '/' + name + QStringLiteral( "/url" ), QString() ).toString();
}

void SkrOwsConnections::write( const QString &service, const QString &name, const QString &url )
{
  QSettings().setValue( owsGroup( service ) + '/' + name + QStringLiteral( "/url" ), url );
}

void SkrOwsConnections::remove( const QString &service, const QString &name )
{
  // An empty name would leave the key of the whole group below, and remove() would take every
  // connection of the service with it.
  if ( name.isEmpty() )
    return;
  QSettings settings;
  settings.remove( owsGroup( service ) + '/' + name );
  // The selection is cleared only when it names the removed connection, so that it does not point
  // to one that is gone.
  if ( selected( service ) == name )
    settings.remove( owsGroup( service ) + QStringLiteral( "/selected" ) );
}

QString SkrOwsConnections::selected( const QString &service )
{
  return QSettings().value( owsGroup( service ) + QStringLiteral( "/selected" ), QString() ).toString();
}

void SkrOwsConnections::setSelected( const QString &service, const QString &name )
{
  QSettings().setValue( owsGroup( service ) + QStringLiteral( "/selected" ), name );
}

QString SkrOwsConnections::requestUrl( const QString &url, const QList<QPair<QString, QString> > &items )
{
  QString base = url.trimmed();
  QString fragment;
  // The fragment is cut off before the '?' is looked for, since a '?' behind the '#' belongs to
  // the fragment and starts no query.
  const int hash = base.indexOf( '#' );
  if ( hash >= 0 )
  {
    fragment = base.mid( hash );
    base.truncate( hash );
  }
  const int question = base.indexOf( '?' );
  const QString path = question < 0 ? base : base.left( question );
  QStringList kept;
  if ( question >= 0 )
  {
    const QStringList present = base.mid( question + 1 ).split( '&', Qt::SkipEmptyParts );
    for ( const QString &item : present )
    {
      // The name is decoded for the comparison only; a kept item goes back as it was written, so
      // its escapes are not encoded twice. An item without '=' counts as a name as a whole.
      const QString key = QUrl::fromPercentEncoding( item.section( '=', 0, 0 ).toUtf8() );
      bool replaced = false;
      for ( const auto &p : items )
        replaced = replaced || key.compare( p.first, Qt::CaseInsensitive ) == 0;
      if ( !replaced )
        kept << item;
    }
  }
  // New items follow the kept ones in the order given, also where they replace one. The ':', '/'
  // and ',' of a value stay readable: "EPSG:4326" is unchanged, while "a&b" becomes "a%26b".
  for ( const auto &item : items )
  {
    // the values are data: characters with a meaning in a query are encoded
    kept << QString::fromLatin1( QUrl::toPercentEncoding( item.first ) ) + '='
         + QString::fromLatin1( QUrl::toPercentEncoding( item.second, QByteArrayLiteral( ":/," ) ) );
  }
  return path + '?' + kept.join( '&' ) + fragment;
}

namespace
{
  //! An answer read as it arrives, up to a limit.
  struct CappedBody
  {
    QByteArray data;
    qint64 limit = 0;
    bool exceeded = false;
  };

  // The write function for CPLHTTPFetchEx(), called for each piece that arrives; target is the
  // CappedBody that get() passes along.
  size_t appendCapped( void *buffer, size_t size, size_t count, void *target )
  {
    CappedBody *body = static_cast<CappedBody *>( target );
    const size_t bytes = size * count;
    // Tested before the piece is added, so data never grows beyond the limit. With the limit of
    // 33554432 bytes and 33554000 held, a piece of 432 is still taken and one of 433 ends the
    // transfer. This also keeps the cast to int below in range.
    if ( body->data.size() + static_cast<qint64>( bytes ) > body->limit )
    {
      // a short count ends the transfer
      body->exceeded = true;
      return 0;
    }
    body->data.append( static_cast<const char *>( buffer ), static_cast<int>( bytes ) );
    return bytes;
  }
}

bool SkrOwsConnections::get( const QString &url, QByteArray &body, QString &contentType, QString &error, int timeoutSeconds )
{
  // Cleared first, so that an early return leaves nothing of an earlier request in the caller's
  // variables.
  body.clear();
  contentType.clear();
  error.clear();
  const QUrl u( url );
  if ( !u.isValid() || ( u.scheme() != QLatin1String( "http" ) && u.scheme() != QLatin1String( "https" ) ) )
  {
    error = QCoreApplication::translate( "SkrOwsConnections", "%1 is no web address." ).arg( url );
    return false;
  }
  char **options = nullptr;
  // The list may be moved when it grows, so the returned pointer has to be kept; it is ours to
  // free after the fetch.
  options = CSLSetNameValue( options, "TIMEOUT", QByteArray::number( timeoutSeconds ).constData() );
  // the answer is read as it arrives and no further than an answer from the network may be
  CappedBody capped;
  capped.limit = maxAnswerSize();
  CPLHTTPResult *result = CPLHTTPFetchEx( url.toUtf8().constData(), options, nullptr, nullptr, appendCapped, &capped );
  CSLDestroy( options );
  if ( !result )
  {
    error = QCoreApplication::translate( "SkrOwsConnections", "%1 could not be fetched." ).arg( url );
    return false;
  }
  bool ok = true;
  // Asked first, because a transfer ended by appendCapped() also counts as a failed one and would
  // be reported with a less helpful message.
  if ( capped.exceeded )
  {
    error = QCoreApplication::translate( "SkrOwsConnections", "The answer of %1 is too large to be read (more than %2 MB)." )
            .arg( url ).arg( maxAnswerSize() / ( 1024 * 1024 ) );
    ok = false;
  }
  else if ( result->pszErrBuf && *result->pszErrBuf )
  {
    error = QString::fromUtf8( result->pszErrBuf );
    ok = false;
  }
  else if ( result->nStatus != 0 )
  {
    error = QCoreApplication::translate( "SkrOwsConnections", "The request failed (status %1)." ).arg( result->nStatus );
    ok = false;
  }
  // The body is handed over after other failures too, so a caller can look at what came with an
  // error; after too large an answer it stays empty.
  if ( !capped.exceeded )
    body = capped.data;
  if ( result->pszContentType )
    contentType = QString::fromUtf8( result->pszContentType );
  // The error text and content type belong to the result, so it is freed only after both have been
  // copied.
  CPLHTTPDestroyResult( result );
  return ok;
}

bool SkrOwsConnections::getCapabilities( const QString &service, const QString &url, SkrOwsCapabilities &capabilities, QString &error )
{
  // A SERVICE or REQUEST that the stored address holds already is replaced; its other items, such
  // as a map file, are sent along.
  const QString request = requestUrl( url, { { QStringLiteral( "SERVICE" ), service }, { QStringLiteral( "REQUEST" ), QStringLiteral( "GetCapabilities" ) } } );
  QByteArray body;
  QString contentType;
  // The answer is parsed only when it was fetched, so error keeps the reason of the step that
  // failed.
  return get( request, body, contentType, error ) && capabilities.parse( body, error );
}
