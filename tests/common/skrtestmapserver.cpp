/*
 * Serves a MapServer mapfile over HTTP on a free loopback port, from a thread of its own, by
 * running the mapserv program once per GET request. start() launches the thread, waits for its
 * port, writes the mapfile and configuration that depend on it, and tries mapserv once. Each
 * request then goes from the socket into CGI variables, and the program's output is turned into an
 * HTTP response. The listening state and the recorded queries are shared between the threads under
 * mMutex.
 */
#include "skrtestmapserver.h"

#include "skrtestutils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace
{
  // Returns the first of the two paths that is executable, or an empty string, on which start()
  // gives up.
  QString mapservProgram()
  {
    for ( const char *path : { "/usr/lib/cgi-bin/mapserv", "/usr/bin/mapserv" } )
    {
      if ( QFileInfo( QString::fromLatin1( path ) ).isExecutable() )
        return QString::fromLatin1( path );
    }
    return QString();
  }
}

SkrTestMapServer::SkrTestMapServer() = default;

SkrTestMapServer::~SkrTestMapServer()
{
  // A QThread must not be destroyed while it runs, so the thread is ended first.
  stop();
}

// Returns false with the reason in error, which may be null. If a step after the thread's start
// fails, the thread runs on until stop() or the destructor.
bool SkrTestMapServer::start( const QString &mapfile, QString *error )
{
  auto fail = [error]( const QString & message )
  {
    if ( error )
      *error = message;
    return false;
  };
  if ( mapservProgram().isEmpty() )
    return fail( QStringLiteral( "MapServer's mapserv is not installed (cgi-mapserver): run scripts/install-deps" ) );
  mDir.reset( new QTemporaryDir( QDir::tempPath() + QStringLiteral( "/skerry-ms-XXXXXX" ) ) );
  if ( !mDir->isValid() )
    return fail( QStringLiteral( "No temporary folder: %1" ).arg( mDir->errorString() ) );

  // the server listens before the mapfile is written: the mapfile names its address
  QThread::start();
  // Polls every 10 ms, for 10 seconds at most, until run() reports either a port or an error.
  QElapsedTimer timer;
  timer.start();
  while ( timer.elapsed() < 10000 )
  {
    {
      // The lock is held for the check alone. Held during the sleep as well, it would keep run()
      // from reporting.
      QMutexLocker locker( &mMutex );
      if ( mListening || !mListenError.isEmpty() )
        break;
    }
    QThread::msleep( 10 );
  }
  {
    QMutexLocker locker( &mMutex );
    if ( !mListening )
      return fail( QStringLiteral( "The HTTP server does not listen: %1" ).arg( mListenError ) );
  }

  QFile source( SkrTestUtils::testDataDir() + '/' + mapfile );
  if ( !source.open( QIODevice::ReadOnly ) )
    return fail( QStringLiteral( "The mapfile %1 cannot be read" ).arg( source.fileName() ) );
  QString text = QString::fromUtf8( source.readAll() );
  text.replace( QLatin1String( "@DATA@" ), SkrTestUtils::testDataDir() );
  // url() contains the port, which is known only after the wait above.
  text.replace( QLatin1String( "@URL@" ), url() );
  const QString mapPath = mDir->filePath( QStringLiteral( "test.map" ) );
  QFile map( mapPath );
  if ( !map.open( QIODevice::WriteOnly ) || map.write( text.toUtf8() ) < 0 )
    return fail( QStringLiteral( "The mapfile cannot be written" ) );
  // Closing flushes the text to disk, where the mapserv processes will read it.
  map.close();
  mConfigFile = mDir->filePath( QStringLiteral( "mapserver.conf" ) );
  QFile config( mConfigFile );
  if ( !config.open( QIODevice::WriteOnly ) )
    return fail( QStringLiteral( "The MapServer configuration cannot be written" ) );
  // The mapfile is set through the configuration, so requests need not name one.
  config.write( QStringLiteral( "CONFIG\n  ENV\n    MS_MAPFILE \"%1\"\n  END\nEND\n" ).arg( mapPath ).toUtf8() );
  config.close();

  // it answers a capabilities request, or it is no use
  QProcess probe;
  // The probe runs mapserv directly, not through the HTTP server, so it leaves no entry in
  // requests().
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert( QStringLiteral( "MAPSERVER_CONFIG_FILE" ), mConfigFile );
  env.insert( QStringLiteral( "REQUEST_METHOD" ), QStringLiteral( "GET" ) );
  env.insert( QStringLiteral( "QUERY_STRING" ), QStringLiteral( "SERVICE=WMS&REQUEST=GetCapabilities" ) );
  probe.setProcessEnvironment( env );
  probe.start( mapservProgram(), QStringList() );
  if ( !probe.waitForFinished( 30000 ) || !probe.readAllStandardOutput().contains( "Capabilities" ) )
    return fail( QStringLiteral( "mapserv does not serve the mapfile: %1" ).arg( QString::fromLocal8Bit( probe.readAllStandardError() ) ) );
  return true;
}

// quit() ends the event loop in run(), and wait() gives a request in progress up to 30 seconds to
// finish. Does nothing when the thread is not running, so it can be called again.
void SkrTestMapServer::stop()
{
  if ( isRunning() )
  {
    quit();
    wait( 30000 );
  }
}

QString SkrTestMapServer::url() const
{
  // Ends in a question mark, so that parameters can be appended directly.
  return QStringLiteral( "http://127.0.0.1:%1/ows?" ).arg( mPort );
}

// Returns a copy taken under the lock, since the server thread may add a query at any moment.
QStringList SkrTestMapServer::requests() const
{
  QMutexLocker locker( &mMutex );
  return mRequests;
}

void SkrTestMapServer::clearRequests()
{
  QMutexLocker locker( &mMutex );
  mRequests.clear();
}

void SkrTestMapServer::recordRequest( const QString &query )
{
  QMutexLocker locker( &mMutex );
  mRequests << query;
}

void SkrTestMapServer::run()
{
  // Created here, not as a member, so that it belongs to this thread and its signals are handled
  // by exec() below.
  QTcpServer server;
  if ( !server.listen( QHostAddress::LocalHost, 0 ) )
  {
    // mListening stays false, and the error text is what ends the wait in start().
    QMutexLocker locker( &mMutex );
    mListenError = server.errorString();
    return;
  }
  // The server as context object makes the handler run on this thread, and not on the one that
  // owns the SkrTestMapServer object.
  connect( &server, &QTcpServer::newConnection, &server, [this, &server]
  {
    while ( QTcpSocket *socket = server.nextPendingConnection() )
    {
      // served at once, on this thread: one request at a time
      socket->setParent( nullptr );
      // Without a parent the socket is no longer deleted with the server, so the handler deletes
      // it at its end. The loop below reads up to the blank line that ends the headers, for 30
      // seconds at most.
      QByteArray head;
      QElapsedTimer timer;
      timer.start();
      while ( !head.contains( "\r\n\r\n" ) && timer.elapsed() < 30000 && socket->state() == QAbstractSocket::ConnectedState )
      {
        if ( socket->bytesAvailable() || socket->waitForReadyRead( 1000 ) )
          head += socket->readAll();
      }
      // "GET /ows?A=1 HTTP/1.0" splits into three parts; the second is the target, whose query is
      // A=1.
      const QList<QByteArray> requestLine = head.left( head.indexOf( "\r\n" ) ).split( ' ' );
      QByteArray response;
      if ( requestLine.size() < 2 || requestLine.at( 0 ) != "GET" )
      {
        response = "HTTP/1.0 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      }
      else
      {
        const QByteArray target = requestLine.at( 1 );
        const int question = target.indexOf( '?' );
        const QString query = question < 0 ? QString() : QString::fromLatin1( target.mid( question + 1 ) );
        // The record is decoded for easy comparison, while mapserv gets the query as it was sent:
        // BBOX=1%2C2 is recorded as BBOX=1,2.
        recordRequest( QUrl::fromPercentEncoding( query.toLatin1() ) );
        QProcess mapserv;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert( QStringLiteral( "MAPSERVER_CONFIG_FILE" ), mConfigFile );
        env.insert( QStringLiteral( "REQUEST_METHOD" ), QStringLiteral( "GET" ) );
        env.insert( QStringLiteral( "QUERY_STRING" ), query );
        env.insert( QStringLiteral( "SERVER_NAME" ), QStringLiteral( "127.0.0.1" ) );
        env.insert( QStringLiteral( "SERVER_PORT" ), QString::number( mPort ) );
        env.insert( QStringLiteral( "SCRIPT_NAME" ), QStringLiteral( "/ows" ) );
        mapserv.setProcessEnvironment( env );
        mapserv.start( mapservProgram(), QStringList() );
        QByteArray output;
        // A program that does not start or takes over 60 seconds leaves the output empty, which
        // leads to the 500 response below.
        if ( mapserv.waitForFinished( 60000 ) )
          output = mapserv.readAllStandardOutput();
        else
          mapserv.kill();
        // the program writes CGI headers: a status line is made of them
        int split = output.indexOf( "\r\n\r\n" );
        // Length of the blank line between headers and body: 4 bytes with CRLF line ends, 2 with
        // plain LF.
        int separator = 4;
        if ( split < 0 )
        {
          split = output.indexOf( "\n\n" );
          separator = 2;
        }
        if ( split < 0 )
        {
          response = "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        else
        {
          QByteArray status = "200 OK";
          QByteArray headers;
          const QList<QByteArray> lines = output.left( split ).split( '\n' );
          for ( QByteArray line : lines )
          {
            line = line.trimmed();
            // CGI passes the status as a header: "Status: 404 Not Found" loses its first 7
            // characters and becomes the status line. Without one, 200 OK stands.
            if ( line.toLower().startsWith( "status:" ) )
              status = line.mid( 7 ).trimmed();
            else if ( !line.isEmpty() )
              headers += line + "\r\n";
          }
          const QByteArray body = output.mid( split + separator );
          response = "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number( body.size() )
                     + "\r\nConnection: close\r\n\r\n" + body;
        }
      }
      socket->write( response );
      socket->flush();
      // write() only queues the data, and the event loop does not run while this handler does, so
      // the sending has to be waited for.
      while ( socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState )
        socket->waitForBytesWritten( 1000 );
      socket->disconnectFromHost();
      if ( socket->state() != QAbstractSocket::UnconnectedState )
        socket->waitForDisconnected( 1000 );
      delete socket;
    }
  } );
  {
    // Port and flag are set under one lock, so once start() sees mListening the port is valid.
    QMutexLocker locker( &mMutex );
    mPort = server.serverPort();
    mListening = true;
  }
  exec();
}
