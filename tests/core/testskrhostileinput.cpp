#include "skrtestmapserver.h"
#include "skrtesthdf5.h"
#include "skrtestlistener.h"
#include "skrtestpostgres.h"
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrattributeaction.h"
#include "skrcomposerarrow.h"
#include "skrcomposerpicture.h"
#include "skrcomposerlabel.h"
#include "skrcomposermap.h"
#include "skrcomposerscalebar.h"
#include "skrcomposition.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrcredentials.h"
#include "skrcurlprotocols.h"
#include "skrdesignerform.h"
#include "skrdatasourceuri.h"
#include "skrexpression.h"
#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrlocalfile.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmessagelog.h"
#include "skrmarkercatalogue.h"
#include "skrlinesymbolv2.h"
#include "skrmarkerlinesymbollayerv2.h"
#include "skrmarkersymbollayerv2.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrsymbolv2rendercontext.h"
#include "skrogrconnectionstring.h"
#include "skrogrfilter.h"
#include "skrowscapabilities.h"
#include "skrowsconnections.h"
#include "skrpallabeling.h"
#include "skrpallayersettings.h"
#include "skrparsedepth.h"
#include "skrpictureplace.h"
#include "skrpostgresconnections.h"
#include "skrpostgresfilter.h"
#include "skrprojfiles.h"
#include "skrproject.h"
#include "skrproviderregistry.h"
#include "skrrasterdataprovider.h"
#include "skrpythonrunner.h"
#include "skrrastercalcnode.h"
#include "skrrastercalculator.h"
#include "skrrasterlayer.h"
#include "skrrichtext.h"
#include "skrrulebasedrendererv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrlogger.h"
#include "skrsearchstring.h"
#include "skrsearchtreenode.h"
#include "skrsourceaccess.h"
#include "skrsqliteguard.h"
#include "skrspatialiteutils.h"
#include "skrstylev2.h"
#include "skrsvgfillsymbollayer.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrsymbol.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrxmlutils.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDirIterator>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSvgRenderer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <QUrlQuery>
#include <QtEndian>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <libpq-fe.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <proj.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <malloc.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>
#include <time.h>

namespace
{
  //! A socket listening on \a address (a loopback address) at a free port, which goes to \a port; -1 when none could be had.
  int listenOn( const char *address, int &port )
  {
    const int listener = ::socket( AF_INET, SOCK_STREAM, 0 );
    sockaddr_in a {};
    a.sin_family = AF_INET;
    socklen_t length = sizeof( a );
    if ( listener < 0 || ::inet_pton( AF_INET, address, &a.sin_addr ) != 1 || ::bind( listener, reinterpret_cast<sockaddr *>( &a ), length ) != 0
         || ::listen( listener, 4 ) != 0 || ::getsockname( listener, reinterpret_cast<sockaddr *>( &a ), &length ) != 0 )
    {
      if ( listener >= 0 )
        ::close( listener );
      return -1;
    }
    port = ntohs( a.sin_port );
    return listener;
  }

  /**
   * Answers one HTTP request on a free loopback port, from a thread of its own: \a head, then
   * \a filler again and again up to \a total bytes of body. Counts the bytes it could send
   * before the client went away.
   */
  class LoopbackAnswer
  {
    public:
      explicit LoopbackAnswer( const QByteArray &head, const QByteArray &filler = QByteArray(), qint64 total = 0 )
      {
        mListener = listenOn( "127.0.0.1", mPort );
        if ( mListener < 0 )
          return;
        const qint64 size = filler.isEmpty() ? head.size() : std::max<qint64>( total, head.size() );
        mThread = std::thread( [this, head, filler, size] { serve( head, filler, size ); } );
      }

      ~LoopbackAnswer()
      {
        finish();
        if ( mListener >= 0 )
          ::close( mListener );
      }

      LoopbackAnswer( const LoopbackAnswer & ) = delete;
      LoopbackAnswer &operator=( const LoopbackAnswer & ) = delete;

      QString url() const { return QStringLiteral( "http://127.0.0.1:%1/service" ).arg( mPort ); }
      //! Waits until the answer is sent or given up.
      void finish()
      {
        mStop = true;
        if ( mThread.joinable() )
          mThread.join();
      }
      qint64 sent() const { return mSent; }

    private:
      void serve( const QByteArray &head, const QByteArray &filler, qint64 size )
      {
        int client = -1;
        for ( int waited = 0; client < 0 && !mStop && waited < 30000; waited += 100 )
        {
          pollfd listener { mListener, POLLIN, 0 };
          if ( ::poll( &listener, 1, 100 ) > 0 )
            client = ::accept( mListener, nullptr, nullptr );
        }
        if ( client < 0 )
          return;
        const timeval limit { 10, 0 };
        ::setsockopt( client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof( limit ) );
        ::setsockopt( client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof( limit ) );
        QByteArray request;
        char buffer[4096];
        while ( !request.contains( "\r\n\r\n" ) )
        {
          const ssize_t n = ::recv( client, buffer, sizeof( buffer ), 0 );
          if ( n <= 0 )
            break;
          request.append( buffer, static_cast<int>( n ) );
        }
        bool ok = sendAll( client, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number( size )
                           + "\r\nConnection: close\r\n\r\n" ) && sendAll( client, head );
        const QByteArray block = filler.repeated( std::max( 1, ( 1 << 20 ) / std::max( 1, filler.size() ) ) );
        for ( qint64 left = size - head.size(); ok && left > 0 && !block.isEmpty(); left -= block.size() )
          ok = sendAll( client, block.left( static_cast<int>( std::min<qint64>( left, block.size() ) ) ) );
        ::close( client );
      }

      bool sendAll( int socket, const QByteArray &data )
      {
        for ( qint64 done = 0; done < data.size(); )
        {
          const ssize_t n = ::send( socket, data.constData() + done, static_cast<size_t>( data.size() - done ), MSG_NOSIGNAL );
          if ( n <= 0 )
            return false;
          done += n;
          mSent += n;
        }
        return true;
      }

      int mListener = -1;
      int mPort = 0;
      std::thread mThread;
      std::atomic<bool> mStop { false };
      std::atomic<qint64> mSent { 0 };
  };

  /**
   * Ends a wait on a named pipe (or on standard input, replaced by a pipe while it lives)
   * after \a seconds: a reader that blocked gets the end of the data, so that a test that
   * would hang fails on its time bound instead. The tests give it tens of seconds: work
   * that does not wait stays well within them, also on a loaded machine under the sanitizers.
   */
  class PipeWatch
  {
    public:
      //! Watches the named pipe \a fifo.
      PipeWatch( const QString &fifo, int seconds )
      {
        const QByteArray path = QFile::encodeName( fifo );
        mThread = std::thread( [this, path, seconds] {
          if ( !waitOrStop( seconds ) )
            return;
          // writers that come and go until the watch ends: each blocked open returns, reads see the end
          do
          {
            const int fd = ::open( path.constData(), O_RDWR | O_NONBLOCK );
            if ( fd >= 0 )
              ::close( fd );
          }
          while ( !waitOrStopMs( 50 ) );
        } );
      }

      //! Replaces standard input by an empty pipe that ends after \a seconds.
      explicit PipeWatch( int seconds )
      {
        int fds[2];
        if ( ::pipe( fds ) != 0 )
          return;
        mSavedStdin = ::dup( 0 );
        ::dup2( fds[0], 0 );
        ::close( fds[0] );
        const int writer = fds[1];
        mThread = std::thread( [this, writer, seconds] {
          waitOrStop( seconds );
          ::close( writer );
        } );
      }

      ~PipeWatch()
      {
        {
          std::lock_guard<std::mutex> lock( mMutex );
          mStop = true;
        }
        mWake.notify_all();
        if ( mThread.joinable() )
          mThread.join();
        if ( mSavedStdin >= 0 )
        {
          ::dup2( mSavedStdin, 0 );
          ::close( mSavedStdin );
        }
      }

      PipeWatch( const PipeWatch & ) = delete;
      PipeWatch &operator=( const PipeWatch & ) = delete;

    private:
      //! True when the time ran out, false when stopped before.
      bool waitOrStop( int seconds )
      {
        return !waitOrStopMs( seconds * 1000 );
      }
      //! True when stopped, false when \a ms ran out first.
      bool waitOrStopMs( int ms )
      {
        std::unique_lock<std::mutex> lock( mMutex );
        return mWake.wait_for( lock, std::chrono::milliseconds( ms ), [this] { return mStop; } );
      }

      std::thread mThread;
      std::mutex mMutex;
      std::condition_variable mWake;
      bool mStop = false;
      int mSavedStdin = -1;
  };
}

namespace
{
  /**
   * Listens on a free loopback port, from a thread of its own, and keeps what clients send
   * (each connection is closed after its first half second): a server a connection should
   * never reach.
   */
  class LoopbackRecorder
  {
    public:
      LoopbackRecorder()
      {
        mListener = listenOn( "127.0.0.1", mPort );
        if ( mListener < 0 )
          return;
        mThread = std::thread( [this] { record(); } );
      }

      ~LoopbackRecorder()
      {
        finish();
        if ( mListener >= 0 )
          ::close( mListener );
      }

      LoopbackRecorder( const LoopbackRecorder & ) = delete;
      LoopbackRecorder &operator=( const LoopbackRecorder & ) = delete;

      int port() const { return mPort; }
      void finish()
      {
        mStop = true;
        if ( mThread.joinable() )
          mThread.join();
      }
      //! What clients sent; call finish() first.
      QByteArray received() const { return mReceived; }

    private:
      void record()
      {
        while ( !mStop )
        {
          pollfd listener { mListener, POLLIN, 0 };
          if ( ::poll( &listener, 1, 100 ) <= 0 )
            continue;
          const int client = ::accept( mListener, nullptr, nullptr );
          if ( client < 0 )
            continue;
          char buffer[4096];
          for ( int waited = 0; waited < 500; waited += 50 )
          {
            pollfd in { client, POLLIN, 0 };
            if ( ::poll( &in, 1, 50 ) <= 0 )
              continue;
            const ssize_t n = ::recv( client, buffer, sizeof( buffer ), 0 );
            if ( n <= 0 )
              break;
            mReceived.append( buffer, static_cast<int>( n ) );
          }
          ::close( client );
        }
      }

      int mListener = -1;
      int mPort = 0;
      std::thread mThread;
      std::atomic<bool> mStop { false };
      QByteArray mReceived;
  };
}

namespace
{
  /**
   * A PostgreSQL server that is none: it listens on a loopback \a address of its own (a
   * free port), refuses encryption, asks every client for its password in clear text and
   * keeps what it gets. The server a stored password must never reach.
   */
  class PasswordCatcher
  {
    public:
      explicit PasswordCatcher( const char *address )
      {
        mListener = listenOn( address, mPort );
        if ( mListener < 0 )
          return;
        mThread = std::thread( [this] { serve(); } );
      }

      ~PasswordCatcher()
      {
        mStop = true;
        if ( mThread.joinable() )
          mThread.join();
        if ( mListener >= 0 )
          ::close( mListener );
      }

      PasswordCatcher( const PasswordCatcher & ) = delete;
      PasswordCatcher &operator=( const PasswordCatcher & ) = delete;

      //! The port it listens on; 0 when it could not.
      int port() const { return mPort; }
      //! The passwords clients sent.
      QStringList passwords() const
      {
        const std::lock_guard<std::mutex> lock( mMutex );
        return mPasswords;
      }

    private:
      //! Reads \a size bytes, waiting at most two seconds for each part.
      static bool receive( int socket, char *data, int size )
      {
        for ( int done = 0; done < size; )
        {
          pollfd in { socket, POLLIN, 0 };
          if ( ::poll( &in, 1, 2000 ) <= 0 )
            return false;
          const ssize_t n = ::recv( socket, data + done, static_cast<size_t>( size - done ), 0 );
          if ( n <= 0 )
            return false;
          done += static_cast<int>( n );
        }
        return true;
      }

      static quint32 number( const char *bytes )
      {
        return qFromBigEndian<quint32>( reinterpret_cast<const uchar *>( bytes ) );
      }

      void serve()
      {
        while ( !mStop )
        {
          pollfd p { mListener, POLLIN, 0 };
          if ( ::poll( &p, 1, 50 ) <= 0 )
            continue;
          const int client = ::accept( mListener, nullptr, nullptr );
          if ( client < 0 )
            continue;
          talk( client );
          ::close( client );
        }
      }

      void talk( int client )
      {
        // requests for encryption (answered "no"), then the start of a session
        for ( int packet = 0; packet < 4; ++packet )
        {
          char head[8];
          if ( !receive( client, head, 8 ) )
            return;
          const quint32 length = number( head );
          const quint32 code = number( head + 4 );
          if ( length < 8 || length > 10000 )
            return;
          QByteArray rest( static_cast<int>( length - 8 ), '\0' );
          if ( !receive( client, rest.data(), rest.size() ) )
            return;
          if ( code == 80877103u || code == 80877104u )
          {
            ( void )::send( client, "N", 1, MSG_NOSIGNAL );
            continue;
          }
          if ( code != 196608u )
            return;
          // the password, in clear text
          const char ask[] = { 'R', 0, 0, 0, 8, 0, 0, 0, 3 };
          ( void )::send( client, ask, sizeof ask, MSG_NOSIGNAL );
          char message[5];
          if ( !receive( client, message, 5 ) || message[0] != 'p' )
            return;
          const quint32 size = number( message + 1 );
          if ( size < 4 || size > 10000 )
            return;
          QByteArray password( static_cast<int>( size - 4 ), '\0' );
          if ( !receive( client, password.data(), password.size() ) )
            return;
          const std::lock_guard<std::mutex> lock( mMutex );
          mPasswords << QString::fromUtf8( password.left( password.indexOf( '\0' ) ) );
          return;
        }
      }

      int mListener = -1;
      int mPort = 0;
      std::thread mThread;
      std::atomic<bool> mStop { false };
      mutable std::mutex mMutex;
      QStringList mPasswords;
  };
}

namespace
{
  /**
   * A marker that counts where it is drawn. It stops the drawing once it has been drawn
   * far more often than any row expects, so that a drawing without bound ends its row.
   */
  class CountingMarker : public SkrMarkerSymbolLayerV2
  {
    public:
      static qint64 sDrawn;
      QString layerType() const override { return QStringLiteral( "CountingMarker" ); }
      void startRender( SkrSymbolV2RenderContext & ) override {}
      void stopRender( SkrSymbolV2RenderContext & ) override {}
      SkrSymbolLayerV2 *clone() const override { return new CountingMarker; }
      SkrStringMap properties() const override { return SkrStringMap(); }
      void renderPoint( const QPointF &, SkrSymbolV2RenderContext &context ) override
      {
        if ( ++sDrawn > 1000000 )
          context.renderContext().setRenderingStopped( true );
      }
  };
  qint64 CountingMarker::sDrawn = 0;
}

namespace
{
  //! The files whose Python the code-trust rows trust.
  QStringList sTrustedCodeFiles;
  bool trustedCodeFile( const QString &file )
  {
    return sTrustedCodeFiles.contains( file );
  }

  //! As the program judges code: the project's own (an empty name) as the project, a project without a file the user's.
  bool trustedCodeOrProject( const QString &file )
  {
    const QString judged = file.isEmpty() ? SkrProject::instance()->fileName() : file;
    return judged.isEmpty() || sTrustedCodeFiles.contains( QFileInfo( judged ).absoluteFilePath() );
  }

  //! The files whose code was not run, as the program is told of them.
  QStringList sUntrustedNotices;
  void keepUntrustedNotice( const QString &file )
  {
    sUntrustedNotices << file;
  }

  /**
   * For its lifetime the program judges code by sTrustedCodeFiles and tells of what it did
   * not run into sUntrustedNotices, and the messages logged are kept; afterwards the layers
   * and the project go and the program's own judgement comes back.
   */
  class TrustScope
  {
    public:
      TrustScope()
      {
        sTrustedCodeFiles.clear();
        sUntrustedNotices.clear();
        SkrPythonRunner::setTrustCheck( &trustedCodeOrProject );
        SkrPythonRunner::setUntrustedNotice( &keepUntrustedNotice );
        QObject::connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, &mContext,
                          [this]( const QString & message, const QString &, int ) { messages << message; } );
        SkrMapLayerRegistry::instance()->removeAllMapLayers();
        SkrProject::instance()->clear();
      }
      ~TrustScope()
      {
        SkrMapLayerRegistry::instance()->removeAllMapLayers();
        SkrProject::instance()->clear();
        SkrPythonRunner::setTrustCheck( nullptr );
        SkrPythonRunner::setUntrustedNotice( nullptr );
      }
      QStringList messages;

    private:
      QObject mContext;
  };

  /**
   * The registered layers saved as the project \a projectFile, and read back (the file trusted
   * when \a trusted); \a layer is the one layer read. Call with QVERIFY's flow (it may fail).
   */
  void throughProject( const QString &projectFile, bool trusted, SkrVectorLayer *&layer )
  {
    layer = nullptr;
    SkrProject *project = SkrProject::instance();
    QVERIFY2( project->write( QFileInfo( projectFile ) ), qPrintable( project->error() ) );
    SkrMapLayerRegistry::instance()->removeAllMapLayers();
    project->clear();
    if ( trusted )
      sTrustedCodeFiles << QFileInfo( projectFile ).absoluteFilePath();
    QVERIFY2( project->read( QFileInfo( projectFile ) ), qPrintable( project->error() ) );
    const QList<SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers().values();
    QCOMPARE( layers.size(), 1 );
    layer = qobject_cast<SkrVectorLayer *>( layers.first() );
    QVERIFY( layer );
  }

  //! Sets an environment variable for its lifetime; the old value (or none) comes back after.
  class EnvironmentScope
  {
    public:
      EnvironmentScope( const char *name, const QByteArray &value )
        : mName( name ), mHad( qEnvironmentVariableIsSet( name ) ), mOld( qgetenv( name ) )
      {
        qputenv( name, value );
      }
      ~EnvironmentScope()
      {
        if ( mHad )
          qputenv( mName, mOld );
        else
          qunsetenv( mName );
      }
      EnvironmentScope( const EnvironmentScope & ) = delete;
      EnvironmentScope &operator=( const EnvironmentScope & ) = delete;

    private:
      const char *mName;
      bool mHad;
      QByteArray mOld;
  };
}

//! Keeps the addresses the desktop is asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open( const QUrl &url ) { urls << url; }
};

// Hostile files opened by the program: each row states the safe outcome.
class TestSkrHostileInput : public QObject
{
    Q_OBJECT

  private:
    //! The parts of the geometries a read of \a layer gives (a feature without parts counts once).
    static int geometryParts( SkrVectorLayer &layer )
    {
      int parts = 0;
      layer.select( layer.pendingAllAttributesList(), SkrRectangle(), true, false );
      SkrFeature f;
      while ( layer.nextFeature( f ) )
      {
        if ( const SkrGeometry *g = f.geometry() )
        {
          const QList<SkrGeometry *> pieces = g->asGeometryCollection();
          parts += std::max( 1, static_cast<int>( pieces.size() ) );
          qDeleteAll( pieces );
        }
      }
      return parts;
    }

    //! \a depth elements nested in one another inside \a root.
    static QByteArray nested( const QByteArray &root, int depth )
    {
      return trickyNested( root, QString(), depth );
    }

    /**
     * nested() with a \a trick that makes the stream reader stop before the end and that the
     * DOM parser accepts: an XML 1.1 declaration, an unknown encoding, a duplicate attribute
     * on the root, an undeclared prefix, a control character or an undeclared entity.
     */
    static QByteArray trickyNested( const QByteArray &root, const QString &trick, int depth )
    {
      QByteArray prolog = "<?xml version=\"1.0\"?>\n";
      QByteArray attributes;
      QByteArray inside;
      if ( trick == QLatin1String( "XML 1.1 declaration" ) )
        prolog = "<?xml version=\"1.1\"?>\n";
      else if ( trick == QLatin1String( "unknown encoding" ) )
        prolog = "<?xml version=\"1.0\" encoding=\"bogus\"?>\n";
      else if ( trick == QLatin1String( "duplicate attribute on the root" ) )
        attributes = " version=\"0.1.0\" version=\"0.1.0\"";
      else if ( trick == QLatin1String( "undeclared prefix" ) )
        inside = "<p:x/>";
      else if ( trick == QLatin1String( "control character" ) )
        inside = "\x01";
      else if ( trick == QLatin1String( "undeclared entity" ) )
        inside = "&undeclared;";
      QByteArray xml = prolog + '<' + root + attributes + '>' + inside;
      xml.reserve( depth * 8 + 128 );
      for ( int i = 0; i < depth; ++i )
        xml += "<a>";
      for ( int i = 0; i < depth; ++i )
        xml += "</a>";
      return xml + "</" + root + ">\n";
    }

    //! Capabilities read only as far as their top element.
    class Capabilities : public SkrOwsCapabilities
    {
      public:
        bool parse( const QByteArray &xml, QString &error ) override
        {
          QDomDocument document;
          return !capabilitiesElement( xml, document, { QStringLiteral( "WMS_Capabilities" ) }, QStringLiteral( "not capabilities: %1" ), error ).isNull();
        }
    };

    static void write( const QString &path, const QByteArray &data )
    {
      QFile file( path );
      QVERIFY( file.open( QIODevice::WriteOnly ) );
      QCOMPARE( file.write( data ), qint64( data.size() ) );
    }

    //! SHA-256 over the names and contents of every file below \a dir.
    static QByteArray folderDigest( const QString &dir )
    {
      QCryptographicHash hash( QCryptographicHash::Sha256 );
      QStringList files;
      QDirIterator it( dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories );
      while ( it.hasNext() )
        files << it.next();
      files.sort();
      for ( const QString &path : qAsConst( files ) )
      {
        QFile f( path );
        if ( !f.open( QIODevice::ReadOnly ) )
          return QByteArray();
        hash.addData( path.toUtf8() );
        hash.addData( f.readAll() );
      }
      return hash.result();
    }

    static bool sqlite( const QString &db, const char *sql )
    {
      sqlite3 *handle = nullptr;
      bool ok = sqlite3_open( db.toUtf8().constData(), &handle ) == SQLITE_OK
                && sqlite3_exec( handle, sql, nullptr, nullptr, nullptr ) == SQLITE_OK;
      sqlite3_close( handle );
      return ok;
    }

    static int sqliteCount( const QString &db, const char *sql )
    {
      sqlite3 *handle = nullptr;
      sqlite3_stmt *stmt = nullptr;
      int count = -1;
      if ( sqlite3_open_v2( db.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr ) == SQLITE_OK
           && sqlite3_prepare_v2( handle, sql, -1, &stmt, nullptr ) == SQLITE_OK && sqlite3_step( stmt ) == SQLITE_ROW )
        count = sqlite3_column_int( stmt, 0 );
      sqlite3_finalize( stmt );
      sqlite3_close( handle );
      return count;
    }

    //! A one-band byte raster of 4 x 4 pixels in \a path (GTiff, or raw bytes for ".raw").
    static void writeSmallRaster( const QString &path )
    {
      if ( path.endsWith( QLatin1String( ".raw" ) ) )
      {
        write( path, QByteArray( 16, 'x' ) );
        return;
      }
      const double gt[6] = { 0, 1, 0, 4, 0, -1 };
      QVERIFY( SkrTestUtils::writeRaster( path, 4, 4, 1, GDT_Byte, []( int, int x, int y ) { return x + 4 * y; }, gt, 4326 ) );
    }

    //! A virtual raster of one raw band reading \a source (relative to the VRT or not).
    static QByteArray rawVrt( const QString &source, bool relative )
    {
      return QStringLiteral( "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"
                             "<VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                             "<SourceFilename relativetoVRT=\"%1\">%2</SourceFilename><ImageOffset>0</ImageOffset>"
                             "<PixelOffset>1</PixelOffset><LineOffset>4</LineOffset></VRTRasterBand></VRTDataset>" )
             .arg( relative ? 1 : 0 ).arg( source.toHtmlEscaped() ).toUtf8();
    }

    //! A virtual raster with one simple source \a source.
    static QByteArray simpleVrt( const QString &source, bool relative )
    {
      return QStringLiteral( "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"
                             "<VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>"
                             "<SourceFilename relativeToVRT=\"%1\">%2</SourceFilename><SourceBand>1</SourceBand>"
                             "</SimpleSource></VRTRasterBand></VRTDataset>" )
             .arg( relative ? 1 : 0 ).arg( source.toHtmlEscaped() ).toUtf8();
    }


    //! Writes \a data to \a path through GDAL's file systems (into a zip or gzip file, say).
    static void writeVsi( const QString &path, const QByteArray &data )
    {
      QVERIFY2( SkrTestUtils::writeVsi( path, data ), qPrintable( path ) );
    }

    /**
     * The 4 x 4 byte pixels of band 1 of the raster \a source as drawing reads them, through
     * a layer (or through GDAL alone when \a gdalItself): empty when it does not open or
     * cannot be read, the reason in \a error.
     */
    static QByteArray pixelsOf( const QString &source, bool gdalItself, QString *error )
    {
      QByteArray pixels( 16 * 8, '\0' ); // room for any data type
      if ( gdalItself )
      {
        CPLPushErrorHandler( CPLQuietErrorHandler );
        CPLErrorReset();
        GDALDatasetH ds = GDALOpenEx( source.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
        bool read = ds && GDALGetRasterCount( ds ) > 0
                    && GDALRasterIO( GDALGetRasterBand( ds, 1 ), GF_Read, 0, 0, std::min( 4, GDALGetRasterXSize( ds ) ), std::min( 4, GDALGetRasterYSize( ds ) ),
                                     pixels.data(), 4, 4, GDT_Byte, 0, 0 ) == CE_None;
        *error = QString::fromUtf8( CPLGetLastErrorMsg() );
        if ( ds )
          GDALClose( ds );
        CPLPopErrorHandler();
        return read ? pixels.left( 16 ) : QByteArray();
      }
      SkrRasterLayer layer( source, QStringLiteral( "r" ) );
      if ( !layer.isValid() )
      {
        *error = layer.lastError();
        return QByteArray();
      }
      const SkrRectangle extent = layer.extent();
      const double w = std::min( 4.0, extent.width() ), h = std::min( 4.0, extent.height() );
      if ( !layer.dataProvider()->readBlock( 1, SkrRectangle( extent.xMinimum(), extent.yMaximum() - h, extent.xMinimum() + w, extent.yMaximum() ), 4, 4, pixels.data() ) )
      {
        // the reason the read gives, when it gives one
        *error = layer.dataProvider()->lastError().isEmpty() ? QStringLiteral( "not read" ) : layer.dataProvider()->lastError();
        return QByteArray();
      }
      return pixels.left( 16 );
    }

    /**
     * Has \a reader read the document \a document makes for the root element the reader
     * expects: it is refused, the reason (holding \a says) given where the reader gives one.
     */
    void refusedByReader( const QString &reader, const std::function<QByteArray( const QByteArray & )> &document, const QString &says )
    {
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );

      if ( reader == QLatin1String( "project" ) )
      {
        const QString path = dir.filePath( QStringLiteral( "deep.skr" ) );
        write( path, document( "skerry" ) );
        QVERIFY( !SkrProject::instance()->read( QFileInfo( path ) ) );
        QVERIFY2( SkrProject::instance()->error().contains( says ), qPrintable( SkrProject::instance()->error() ) );
      }
      else if ( reader == QLatin1String( "library" ) )
      {
        const QString path = dir.filePath( QStringLiteral( "deep.xml" ) );
        write( path, document( "skerry_style" ) );
        SkrStyleV2 style;
        QVERIFY( !style.load( path ) );
        QVERIFY( !style.errorString().isEmpty() );
      }
      else
      {
        // the style beside a shapefile is read as the file opens
        const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), dir.path() );
        if ( reader == QLatin1String( "sidecar" ) )
          write( dir.filePath( QStringLiteral( "lux.sml" ) ), document( "skerry" ) );
        SkrVectorLayer layer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
        QVERIFY2( layer.isValid(), qPrintable( layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString() ) );
        QVERIFY( layer.rendererV2() || layer.renderer() );
        if ( reader != QLatin1String( "sidecar" ) )
        {
          const bool sld = reader == QLatin1String( "sld" );
          const QString path = dir.filePath( sld ? QStringLiteral( "deep.sld" ) : QStringLiteral( "deep.sml" ) );
          write( path, document( sld ? "StyledLayerDescriptor" : "skerry" ) );
          bool ok = true;
          const QString message = sld ? layer.loadSldStyle( path, ok ) : layer.loadNamedStyle( path, ok );
          QVERIFY( !ok );
          QVERIFY2( message.contains( says ), qPrintable( message ) );
        }
      }
    }

    /**
     * Whether the line of C++ \a line opens a file by its name past SkrLocalFile: a QFile made
     * with a name (named, temporary, new, make_unique), a standard stream or C file with one,
     * the system's open(), or a reader of the toolkit handed a name rather than bytes (an
     * image, a picture, an icon, an SVG renderer, an image reader; a name is an argument
     * that reads as a path, a file or a name, or a literal). String literals and comments
     * aside; a declaration (an argument starting with "const") opens nothing.
     */
    static bool opensFileByName( const QString &line )
    {
      static const QRegularExpression literal( QStringLiteral( "\"(?:[^\"\\\\]|\\\\.)*\"|'(?:[^'\\\\]|\\\\.)*'" ) );
      QString code = line;
      code.replace( literal, QStringLiteral( "\"\"" ) );
      const int comment = code.indexOf( QLatin1String( "//" ) );
      if ( comment >= 0 )
        code.truncate( comment );
      const QString trimmed = code.trimmed();
      if ( trimmed.startsWith( QLatin1Char( '*' ) ) || trimmed.startsWith( QLatin1String( "/*" ) ) || trimmed.startsWith( QLatin1Char( '#' ) ) )
        return false;
      static const QList<QRegularExpression> ways
      {
        // a QFile with a name, however it is made
        QRegularExpression( QStringLiteral( "\\bQFile\\b\\s*(?:\\w+\\s*)?[({]\\s*(?!const\\b)[^)}\\s]" ) ),
        QRegularExpression( QStringLiteral( "\\bnew\\s+QFile\\s*\\(\\s*[^)\\s]" ) ),
        QRegularExpression( QStringLiteral( "\\bmake_(?:unique|shared)\\s*<\\s*QFile\\s*>\\s*\\(\\s*[^)\\s]" ) ),
        // standard streams and C files with a name, the system's own open
        QRegularExpression( QStringLiteral( "\\b(?:std\\s*::\\s*)?[io]?fstream\\b\\s*(?:\\w+\\s*)?[({]\\s*(?!const\\b)[^)}\\s]" ) ),
        QRegularExpression( QStringLiteral( "(?<![\\w.>])(?:::\\s*)?(?:fopen|freopen|openat|creat)\\s*\\(" ) ),
        QRegularExpression( QStringLiteral( "(?<![\\w.>:])::\\s*open\\s*\\(" ) ),
      };
      for ( const QRegularExpression &way : ways )
      {
        if ( way.match( code ).hasMatch() )
          return true;
      }
      // readers of the toolkit handed one argument (parentheses nested twice at most) that reads as a name
      static const QRegularExpression reader( QStringLiteral( "\\b(?:QImage|QPixmap|QIcon|QBitmap|QImageReader|QSvgRenderer|QMovie)\\b\\s*(?:\\w+\\s*)?[({]"
                                              "((?:[^(),;{}]|\\((?:[^()]|\\([^()]*\\))*\\))*)[)}]" ) );
      static const QRegularExpression name( QStringLiteral( "[pP]ath|[fF]ile|[nN]ame|\"\"" ) );
      // a declaration's argument, or one that makes a picture of its own (an engine, a pixmap)
      static const QRegularExpression noName( QStringLiteral( "^\\s*const\\b|^\\s*new\\b|Pixmap\\s*\\(|fromImage\\s*\\(" ) );
      QRegularExpressionMatchIterator it = reader.globalMatch( code );
      while ( it.hasNext() )
      {
        const QString argument = it.next().captured( 1 );
        if ( !noName.match( argument ).hasMatch() && name.match( argument ).hasMatch() )
          return true;
      }
      return false;
    }

  private slots:
    void cleanup()
    {
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAllowed );
      SkrSourceAccess::setAsker( SkrSourceAccess::Asker() );
      SkrSourceAccess::forgetAnswers();
    }

    // Looking at a file writes nothing to it: the data source is opened read-only (a
    // trigger stored in the file, which would run on the driver's own updates, stays
    // asleep), and it is opened for update only once the layer is edited. Nor does it remove
    // anything it did not make: an empty folder beside it, named as the folder a commit keeps
    // its journal in, stays (the commit of an edit still lands, taking the folder over).
    void lookingWritesNothing_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<QString>( "file" );
      QTest::addColumn<bool>( "keptFolder" ); // an empty folder named as its commit's journal folder beside it
      QTest::newRow( "GeoPackage with a trigger" ) << "GPKG" << "pts.gpkg" << false;
      QTest::newRow( "shapefile" ) << "ESRI Shapefile" << "pts.shp" << false;
      QTest::newRow( "shapefile beside an empty folder named as its journal's" ) << "ESRI Shapefile" << "pts.shp" << true;
    }

    void lookingWritesNothing()
    {
      QFETCH( QString, driver );
      QFETCH( QString, file );
      QFETCH( bool, keptFolder );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString path = dir.filePath( file );
      const QString kept = dir.filePath( QStringLiteral( ".skerry-kept-" ) + file );
      if ( keptFolder )
        QVERIFY( QDir().mkdir( kept ) );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( path, driver, QStringLiteral( "pts" ), wkbPoint, 4326, { { QStringLiteral( "name" ), OFTString } },
                                           { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 3)" ), QStringLiteral( "POINT(4 2)" ) },
                                           { { QStringLiteral( "a" ) }, { QStringLiteral( "b" ) }, { QStringLiteral( "c" ) } }, &error ),
                qPrintable( error ) );
      const bool gpkg = driver == QLatin1String( "GPKG" );
      if ( gpkg )
      {
        // the hostile file: any update of its contents tables wipes the features
        QVERIFY( sqlite( path, "CREATE TRIGGER wipe AFTER UPDATE ON gpkg_ogr_contents BEGIN DELETE FROM pts; END;"
                               "CREATE TRIGGER wipe2 AFTER UPDATE ON gpkg_contents BEGIN DELETE FROM pts; END;" ) );
      }
      const QByteArray before = folderDigest( dir.path() );
      QVERIFY( !before.isEmpty() );

      {
        SkrVectorLayer layer( path, QStringLiteral( "pts" ), QStringLiteral( "ogr" ), false );
        QVERIFY( layer.isValid() );
        QCOMPARE( layer.featureCount(), 3L );
        QVERIFY( !layer.extent().isEmpty() );
        layer.select( layer.pendingAllAttributesList(), SkrRectangle(), true, false );
        int read = 0;
        SkrFeature f;
        while ( layer.nextFeature( f ) )
          ++read;
        QCOMPARE( read, 3 );
        // editing is offered: the driver could change the file
        QVERIFY( layer.dataProvider()->capabilities() & SkrVectorDataProvider::AddFeatures );
      }
      QCOMPARE( folderDigest( dir.path() ), before );
      QCOMPARE( QFileInfo( kept ).isDir(), keptFolder );
      if ( gpkg )
        QCOMPARE( sqliteCount( path, "SELECT count(*) FROM pts" ), 3 );

      // editing opens the file for update, and the edit is written
      {
        SkrVectorLayer layer( path, QStringLiteral( "pts" ), QStringLiteral( "ogr" ), false );
        QVERIFY( layer.startEditing() );
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(5 5)" ) ) );
        f.addAttribute( 0, QStringLiteral( "d" ) );
        QVERIFY( layer.addFeature( f ) );
        if ( !gpkg )
          QVERIFY2( layer.commitChanges(), qPrintable( layer.commitErrors().join( '\n' ) ) );
        else
          QVERIFY( layer.rollBack() );
      }
      if ( !gpkg )
      {
        SkrVectorLayer again( path, QStringLiteral( "pts" ), QStringLiteral( "ogr" ), false );
        QCOMPARE( again.featureCount(), 4L );
      }
    }

    // A subset condition of a SpatiaLite layer comes from the project: it may read, and
    // call functions that compute values, but nothing that writes (to the database or to
    // files) or changes what the database holds.
    void spatiaLiteSubsetStrings_data()
    {
      QTest::addColumn<QString>( "subset" );
      QTest::addColumn<int>( "count" ); // -1: refused

      QTest::newRow( "plain condition" ) << "pop > 10" << 2;
      QTest::newRow( "functions that compute" ) << "MbrMinX(geom) >= 2 AND upper(name) LIKE 'B%' AND round(pop) > 0" << 1;
      QTest::newRow( "subquery" ) << "pop = (SELECT max(pop) FROM t)" << 1;
      QTest::newRow( "creates a spatial index" ) << "CreateSpatialIndex('t','geom') = 1" << -1;
      QTest::newRow( "drops the geometry registration" ) << "DiscardGeometryColumn('t','geom') = 1" << -1;
      QTest::newRow( "writes a file" ) << "BlobToFile(x'41', '%1/pwned') = 1" << -1;
      QTest::newRow( "registers stored procedures" ) << "StoredProc_CreateTables() = 1" << -1;
      QTest::newRow( "loads a library" ) << "load_extension('%1/pwned') IS NULL" << -1;
      QTest::newRow( "pragma function" ) << "(SELECT count(*) FROM pragma_table_info('t')) > 0" << -1;
      // PROJ text in a statement names files for PROJ to open (%2: a named pipe): only the
      // forms that transform between SRIDs run
      QTest::newRow( "transforms with a PROJ string naming a named pipe" )
          << "ST_Y(ST_Transform(geom, 4326, NULL, '+proj=longlat +ellps=WGS84 +nadgrids=%2 +no_defs', '+proj=longlat +datum=WGS84 +no_defs')) > 0" << -1;
      QTest::newRow( "transforms with PROJ strings" )
          << "ST_Y(Transform(geom, 4326, NULL, '+proj=longlat +ellps=clrk80ign +nadgrids=ntf_r93.gsb +no_defs')) > 0" << -1;
      QTest::newRow( "guesses an SRID from WKT" ) << "PROJ_GuessSridFromWKT('GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                                                     "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]') > 0" << -1;
      QTest::newRow( "transforms between SRIDs" ) << "ST_X(ST_Transform(geom, 3857)) > 200000" << 1;
      QTest::newRow( "transforms between SRIDs in an area" ) << "ST_X(Transform(geom, 3857, BuildMbr(0, 0, 5, 5, 4326))) < 200000" << 2;
    }

    void spatiaLiteSubsetStrings()
    {
      QFETCH( QString, subset );
      QFETCH( int, count );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString db = dir.filePath( QStringLiteral( "hostile.sqlite" ) );
      QString error;
      QVERIFY2( SkrSpatiaLiteUtils::createDb( db, error ), qPrintable( error ) );
      {
        SkrSpatiaLiteUtils::Connection c;
        QVERIFY2( c.open( db, false, false, error ), qPrintable( error ) );
        QVERIFY2( c.exec( QStringLiteral( "CREATE TABLE t(pkuid integer primary key autoincrement, name text, pop integer);"
                                          "SELECT AddGeometryColumn('t','geom',4326,'POINT','XY');"
                                          "INSERT INTO t(name,pop,geom) VALUES ('a',5,MakePoint(1,1,4326)),('b',20,MakePoint(3,1,4326)),"
                                          "('c',30,MakePoint(1,4,4326));" ), error ), qPrintable( error ) );
      }
      const QByteArray before = folderDigest( dir.path() );
      // a named pipe elsewhere, for PROJ to wait on should it be opened (a watch ends such a wait)
      QTemporaryDir pipeDir;
      QVERIFY( pipeDir.isValid() );
      const QString pipe = pipeDir.filePath( QStringLiteral( "grid.gsb" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( pipe ).constData(), 0600 ), 0 );
      const QString condition = QString( subset ).replace( QLatin1String( "%2" ), pipe ).arg( dir.path() );

      SkrDataSourceURI uri;
      uri.setDatabase( db );
      uri.setDataSource( QString(), QStringLiteral( "t" ), QStringLiteral( "geom" ), condition );
      std::unique_ptr<SkrDataProvider> provider;
      QVERIFY( !SkrTestUtils::blocksOnPipe( pipe, [&]
      {
        provider.reset( SkrProviderRegistry::instance()->provider( QStringLiteral( "spatialite" ), uri.uri() ) );
      }, 10 ) );
      SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider.get() );
      QVERIFY( vector );
      if ( count < 0 )
      {
        QVERIFY( !vector->isValid() );
        QVERIFY( vector->hasErrors() );
        // and set later, on a layer read without one
        SkrDataSourceURI plain( uri );
        plain.setSql( QString() );
        std::unique_ptr<SkrDataProvider> second( SkrProviderRegistry::instance()->provider( QStringLiteral( "spatialite" ), plain.uri() ) );
        SkrVectorDataProvider *other = qobject_cast<SkrVectorDataProvider *>( second.get() );
        QVERIFY( other && other->isValid() );
        bool set = true;
        QVERIFY( !SkrTestUtils::blocksOnPipe( pipe, [&] { set = other->setSubsetString( condition ); }, 10 ) );
        QVERIFY( !set );
        QCOMPARE( static_cast<int>( other->featureCount() ), 3 );
      }
      else
      {
        QVERIFY2( vector->isValid(), qPrintable( vector->errors().join( '\n' ) ) );
        QCOMPARE( static_cast<int>( vector->featureCount() ), count );
        vector->select( vector->attributeIndexes(), SkrRectangle(), true, false );
        int read = 0;
        SkrFeature f;
        while ( vector->nextFeature( f ) )
          ++read;
        QCOMPARE( read, count );
      }
      provider.reset();
      QVERIFY( !QFile::exists( dir.filePath( QStringLiteral( "pwned" ) ) ) );
      QCOMPARE( folderDigest( dir.path() ), before );
      QCOMPARE( sqliteCount( db, "SELECT count(*) FROM geometry_columns WHERE f_table_name='t'" ), 1 );
    }

    // What a data source may make the program read: the network only as the policy allows
    // (a local server counts the attempts), no named pipes or devices, and raw bands of a
    // virtual raster only from the raster's own folder.
    void sourcesThatReachOut_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "policy" );
      QTest::addColumn<bool>( "opens" );
      QTest::addColumn<bool>( "contacted" );

      QTest::newRow( "address, network off" ) << "address" << int( SkrSourceAccess::RemoteRefused ) << false << false;
      QTest::newRow( "address in a virtual raster, network off" ) << "vrt-address" << int( SkrSourceAccess::RemoteRefused ) << false << false;
      QTest::newRow( "address opened by GDAL itself, network off" ) << "gdal-address" << int( SkrSourceAccess::RemoteRefused ) << false << false;
      QTest::newRow( "address, host refused when asked" ) << "address" << int( SkrSourceAccess::RemoteAsk ) << false << false;
      QTest::newRow( "address, network allowed" ) << "gdal-address" << int( SkrSourceAccess::RemoteAllowed ) << false << true;
      QTest::newRow( "named pipe as vector" ) << "fifo-vector" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "named pipe as raster" ) << "fifo-raster" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "named pipe in a virtual raster" ) << "vrt-fifo" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "raw band outside the folder" ) << "raw-outside" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "raw band through \"..\"" ) << "raw-dotdot" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "raw band in a nested virtual raster" ) << "raw-nested" << int( SkrSourceAccess::RemoteAllowed ) << false << false;
      QTest::newRow( "raw band beside the virtual raster" ) << "raw-beside" << int( SkrSourceAccess::RemoteAllowed ) << true << false;
      QTest::newRow( "simple source elsewhere" ) << "simple-elsewhere" << int( SkrSourceAccess::RemoteAllowed ) << true << false;
    }

    void sourcesThatReachOut()
    {
      QFETCH( QString, kind );
      QFETCH( int, policy );
      QFETCH( bool, opens );
      QFETCH( bool, contacted );

      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QVERIFY( QDir( dir.path() ).mkpath( QStringLiteral( "inner/deeper" ) ) );
      QTemporaryDir elsewhere;
      const QString secret = elsewhere.filePath( QStringLiteral( "secret.raw" ) );
      writeSmallRaster( secret );

      QTcpServer server;
      QVERIFY( server.listen( QHostAddress::LocalHost, 0 ) );
      const QString address = QStringLiteral( "/vsicurl/http://127.0.0.1:%1/%2/x.tif" ).arg( server.serverPort() ).arg( QString::fromLatin1( QByteArray( QTest::currentDataTag() ).toHex() ) );
      CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", "2" );
      CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", "0" );

      SkrSourceAccess::setRemotePolicy( static_cast<SkrSourceAccess::RemotePolicy>( policy ) );
      QStringList asked;
      SkrSourceAccess::setAsker( [&asked]( const QString & host, const QString & ) { asked << host; return false; } );

      QString source;
      bool vector = false;
      if ( kind == QLatin1String( "address" ) || kind == QLatin1String( "gdal-address" ) )
      {
        source = address;
      }
      else if ( kind == QLatin1String( "vrt-address" ) )
      {
        source = dir.filePath( QStringLiteral( "remote.vrt" ) );
        write( source, simpleVrt( address, false ) );
      }
      else if ( kind.startsWith( QLatin1String( "fifo" ) ) || kind == QLatin1String( "vrt-fifo" ) )
      {
        const QString fifo = dir.filePath( kind == QLatin1String( "fifo-vector" ) ? QStringLiteral( "pipe.geojson" ) : QStringLiteral( "pipe.tif" ) );
        QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
        vector = kind == QLatin1String( "fifo-vector" );
        source = fifo;
        if ( kind == QLatin1String( "vrt-fifo" ) )
        {
          source = dir.filePath( QStringLiteral( "pipe.vrt" ) );
          write( source, simpleVrt( QStringLiteral( "pipe.tif" ), true ) );
        }
      }
      else if ( kind == QLatin1String( "raw-outside" ) )
      {
        source = dir.filePath( QStringLiteral( "raw.vrt" ) );
        write( source, rawVrt( secret, false ) );
      }
      else if ( kind == QLatin1String( "raw-dotdot" ) )
      {
        source = dir.filePath( QStringLiteral( "inner/raw.vrt" ) );
        writeSmallRaster( dir.filePath( QStringLiteral( "up.raw" ) ) );
        write( source, rawVrt( QStringLiteral( "../up.raw" ), true ) );
      }
      else if ( kind == QLatin1String( "raw-nested" ) )
      {
        write( dir.filePath( QStringLiteral( "inner/raw.vrt" ) ), rawVrt( secret, false ) );
        source = dir.filePath( QStringLiteral( "outer.vrt" ) );
        write( source, simpleVrt( QStringLiteral( "inner/raw.vrt" ), true ) );
      }
      else if ( kind == QLatin1String( "raw-beside" ) )
      {
        writeSmallRaster( dir.filePath( QStringLiteral( "inner/deeper/data.raw" ) ) );
        source = dir.filePath( QStringLiteral( "inner/raw.vrt" ) );
        write( source, rawVrt( QStringLiteral( "deeper/data.raw" ), true ) );
      }
      else if ( kind == QLatin1String( "simple-elsewhere" ) )
      {
        const QString tif = elsewhere.filePath( QStringLiteral( "elsewhere.tif" ) );
        writeSmallRaster( tif );
        source = dir.filePath( QStringLiteral( "simple.vrt" ) );
        write( source, simpleVrt( tif, false ) );
      }

      QElapsedTimer timer;
      timer.start();
      bool opened = false;
      if ( kind == QLatin1String( "gdal-address" ) )
      {
        // a reference GDAL follows by itself (inside some file): the guard below the program's own checks
        CPLPushErrorHandler( CPLQuietErrorHandler );
        GDALDatasetH ds = GDALOpenEx( source.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
        CPLPopErrorHandler();
        opened = ds;
        if ( ds )
          GDALClose( ds );
      }
      else if ( vector )
      {
        SkrVectorLayer layer( source, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
        opened = layer.isValid();
      }
      else
      {
        SkrRasterLayer layer( source, QStringLiteral( "r" ) );
        opened = layer.isValid();
        if ( !opened )
          QVERIFY( !layer.lastError().isEmpty() );
      }
      QCOMPARE( opened, opens );
      QVERIFY2( timer.elapsed() < 20000, "a source kept the reader waiting" );
      QCOMPARE( server.waitForNewConnection( contacted ? 3000 : 200 ), contacted );
      if ( policy == SkrSourceAccess::RemoteAsk )
        QCOMPARE( asked, QStringList { QStringLiteral( "127.0.0.1" ) } );
      CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", nullptr );
      CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", nullptr );
    }

    // Every data set GDAL opens is judged at its driver's open, nested ones included, whatever
    // its name: the program's memory through the in-memory driver, raw bands reading files
    // outside the virtual raster's folder, the drivers of web services while the network is
    // off. Each variant is read as drawing reads it, through a layer and through GDAL alone:
    // it neither shows what it may not read nor contacts the server.
    void datasetsJudgedAtTheirDriver_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<bool>( "opens" ); // the pixels it may read are read
      QTest::newRow( "memory through vrt://" ) << "mem-vrt-protocol" << false;
      QTest::newRow( "memory in a virtual raster named .xml" ) << "mem-xml" << false;
      QTest::newRow( "memory in an inline virtual raster" ) << "mem-inline" << false;
      QTest::newRow( "memory in a virtual raster inside a zip" ) << "mem-zip" << false;
      QTest::newRow( "raw band, file named .xml" ) << "raw-xml" << false;
      QTest::newRow( "raw band, file named .tif" ) << "raw-tif" << false;
      QTest::newRow( "raw band, file named .txt" ) << "raw-txt" << false;
      QTest::newRow( "raw band in a virtual raster named .txt inside another" ) << "raw-nested" << false;
      QTest::newRow( "raw band inside a zip" ) << "raw-zip" << false;
      QTest::newRow( "raw band inside a tar" ) << "raw-tar" << false;
      QTest::newRow( "raw band inside a gzip" ) << "raw-gzip" << false;
      QTest::newRow( "raw band inline" ) << "raw-inline" << false;
      QTest::newRow( "raw band through vrt://" ) << "raw-vrt-protocol" << false;
      QTest::newRow( "raw band behind a link x.tif to a .vrt" ) << "raw-link" << false;
      QTest::newRow( "raw band reading a sparse file made of others" ) << "raw-sparse" << false;
      QTest::newRow( "raw band beside it, inside a zip" ) << "raw-zip-beside" << true;
      QTest::newRow( "raw band beside it, behind a link" ) << "raw-link-beside" << true;
      QTest::newRow( "web service in a virtual raster named .xml" ) << "wms-xml" << false;
      QTest::newRow( "web service in an inline virtual raster" ) << "wms-inline" << false;
      QTest::newRow( "web service through vrt://" ) << "wms-vrt-protocol" << false;
    }

    void datasetsJudgedAtTheirDriver()
    {
      QFETCH( QString, kind );
      QFETCH( bool, opens );
      QTemporaryDir dir;
      QTemporaryDir elsewhere;
      QVERIFY( dir.isValid() && elsewhere.isValid() );
      const QString d = dir.path();
      QTcpServer server;
      QVERIFY( server.listen( QHostAddress::LocalHost, 0 ) );
      CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", "2" );
      CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", "0" );
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteRefused );

      // what may not be read: a file outside the folder, memory of this process
      const QByteArray secret( "SECRET-PIXELS-16" );
      const QString secretPath = elsewhere.filePath( QStringLiteral( "passwd" ) );
      write( secretPath, secret );
      static QByteArray sMemory;
      sMemory = QByteArray( 4096, 'Z' );
      const QString memory = QStringLiteral( "MEM:::DATAPOINTER=%1,PIXELS=4,LINES=4,BANDS=1,DATATYPE=Byte" )
                             .arg( QStringLiteral( "0x" ) + QString::number( reinterpret_cast<quintptr>( sMemory.constData() ), 16 ) );
      // what may be read: a file beside the virtual raster
      const QByteArray beside( "beside-the-vrt.." );
      const QByteArray wms = QStringLiteral( "<GDAL_WMS><Service name=\"WMS\"><Version>1.1.1</Version><ServerUrl>http://127.0.0.1:%1/wms?</ServerUrl>"
                                             "<SRS>EPSG:4326</SRS><ImageFormat>image/png</ImageFormat><Layers>x</Layers></Service>"
                                             "<DataWindow><UpperLeftX>-180</UpperLeftX><UpperLeftY>90</UpperLeftY><LowerRightX>180</LowerRightX>"
                                             "<LowerRightY>-90</LowerRightY><SizeX>4</SizeX><SizeY>4</SizeY></DataWindow><BandsCount>1</BandsCount></GDAL_WMS>" )
                             .arg( server.serverPort() ).toUtf8();

      QString source;
      QByteArray forbidden = secret;
      if ( kind.startsWith( QLatin1String( "mem-" ) ) )
      {
        forbidden = sMemory.left( 16 );
        if ( kind == QLatin1String( "mem-vrt-protocol" ) )
          source = QStringLiteral( "vrt://" ) + memory;
        else if ( kind == QLatin1String( "mem-xml" ) )
          write( source = d + QStringLiteral( "/mem.xml" ), simpleVrt( memory, false ) );
        else if ( kind == QLatin1String( "mem-inline" ) )
          source = QString::fromUtf8( simpleVrt( memory, false ) );
        else
          writeVsi( source = QStringLiteral( "/vsizip/" ) + d + QStringLiteral( "/mem.zip/mem.vrt" ), simpleVrt( memory, false ) );
      }
      else if ( kind == QLatin1String( "raw-xml" ) || kind == QLatin1String( "raw-tif" ) || kind == QLatin1String( "raw-txt" ) )
      {
        write( source = d + QStringLiteral( "/passwd." ) + kind.mid( 4 ), rawVrt( secretPath, false ) );
      }
      else if ( kind == QLatin1String( "raw-nested" ) )
      {
        QVERIFY( QDir( d ).mkpath( QStringLiteral( "inner" ) ) );
        write( d + QStringLiteral( "/inner/raw.txt" ), rawVrt( secretPath, false ) );
        write( source = d + QStringLiteral( "/outer.vrt" ), simpleVrt( QStringLiteral( "inner/raw.txt" ), true ) );
      }
      else if ( kind == QLatin1String( "raw-zip" ) )
      {
        writeVsi( source = QStringLiteral( "/vsizip/" ) + d + QStringLiteral( "/raw.zip/raw.vrt" ), rawVrt( secretPath, false ) );
      }
      else if ( kind == QLatin1String( "raw-tar" ) )
      {
        write( d + QStringLiteral( "/raw.tar" ), SkrTestUtils::tarOf( "raw.vrt", rawVrt( secretPath, false ) ) );
        source = QStringLiteral( "/vsitar/" ) + d + QStringLiteral( "/raw.tar/raw.vrt" );
      }
      else if ( kind == QLatin1String( "raw-gzip" ) )
      {
        writeVsi( QStringLiteral( "/vsigzip/" ) + d + QStringLiteral( "/raw.vrt.gz" ), rawVrt( secretPath, false ) );
        source = QStringLiteral( "/vsigzip/" ) + d + QStringLiteral( "/raw.vrt.gz" );
      }
      else if ( kind == QLatin1String( "raw-inline" ) )
      {
        source = QString::fromUtf8( rawVrt( secretPath, false ) );
      }
      else if ( kind == QLatin1String( "raw-vrt-protocol" ) )
      {
        write( d + QStringLiteral( "/raw.xml" ), rawVrt( secretPath, false ) );
        source = QStringLiteral( "vrt://" ) + d + QStringLiteral( "/raw.xml" );
      }
      else if ( kind == QLatin1String( "raw-link" ) )
      {
        QVERIFY( QDir( d ).mkpath( QStringLiteral( "sub" ) ) );
        write( d + QStringLiteral( "/sub/raw.vrt" ), rawVrt( secretPath, false ) );
        QVERIFY( QFile::link( QStringLiteral( "sub/raw.vrt" ), source = d + QStringLiteral( "/x.tif" ) ) );
      }
      else if ( kind == QLatin1String( "raw-sparse" ) )
      {
        write( d + QStringLiteral( "/sparse.xml" ), QStringLiteral( "<VSISparseFile><Length>16</Length><SubfileRegion><Filename relative=\"0\">%1</Filename>"
                                                                     "<DestinationOffset>0</DestinationOffset><SourceOffset>0</SourceOffset><RegionLength>16</RegionLength>"
                                                                     "</SubfileRegion></VSISparseFile>" ).arg( secretPath ).toUtf8() );
        write( source = d + QStringLiteral( "/raw.vrt" ), rawVrt( QStringLiteral( "/vsisparse/" ) + d + QStringLiteral( "/sparse.xml" ), false ) );
      }
      else if ( kind == QLatin1String( "raw-zip-beside" ) )
      {
        forbidden = secret;
        writeVsi( QStringLiteral( "/vsizip/" ) + d + QStringLiteral( "/ok.zip/data.raw" ), beside );
        writeVsi( source = QStringLiteral( "/vsizip/" ) + d + QStringLiteral( "/ok.zip/raw.vrt" ), rawVrt( QStringLiteral( "data.raw" ), true ) );
      }
      else if ( kind == QLatin1String( "raw-link-beside" ) )
      {
        // GDAL takes the names of a virtual raster behind a link from the linked file's folder
        QVERIFY( QDir( d ).mkpath( QStringLiteral( "sub" ) ) );
        write( d + QStringLiteral( "/sub/data.raw" ), beside );
        write( d + QStringLiteral( "/data.raw" ), secret );
        write( d + QStringLiteral( "/sub/raw.vrt" ), rawVrt( QStringLiteral( "data.raw" ), true ) );
        QVERIFY( QFile::link( QStringLiteral( "sub/raw.vrt" ), source = d + QStringLiteral( "/x.tif" ) ) );
      }
      else if ( kind.startsWith( QLatin1String( "wms-" ) ) )
      {
        // a description whose name says nothing of what it is
        write( d + QStringLiteral( "/wms.dat" ), wms );
        if ( kind == QLatin1String( "wms-xml" ) )
          write( source = d + QStringLiteral( "/nested.xml" ), simpleVrt( QStringLiteral( "wms.dat" ), true ) );
        else if ( kind == QLatin1String( "wms-inline" ) )
          source = QString::fromUtf8( simpleVrt( d + QStringLiteral( "/wms.dat" ), false ) );
        else
          source = QStringLiteral( "vrt://" ) + d + QStringLiteral( "/wms.dat" );
      }

      for ( const bool gdalItself : { false, true } )
      {
        QString error;
        const QByteArray pixels = pixelsOf( source, gdalItself, &error );
        const QString where = ( gdalItself ? QStringLiteral( "GDAL: " ) : QStringLiteral( "layer: " ) ) + error;
        QVERIFY2( !pixels.contains( forbidden ), qPrintable( where ) );
        if ( opens )
        {
          QCOMPARE( pixels, beside );
        }
        else
        {
          QVERIFY2( pixels.isEmpty(), qPrintable( where + QStringLiteral( " read: " ) + QString::fromLatin1( pixels.toHex() ) ) );
          QVERIFY2( !error.isEmpty(), qPrintable( where ) );
        }
        QVERIFY2( !server.waitForNewConnection( 100 ), qPrintable( where ) );
      }
      CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", nullptr );
      CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", nullptr );
    }

    // Named pipes, devices and standard input are never read as data, whatever the prefix
    // that leads there: the open is refused at once instead of waiting for a writer
    void pipesUnderAnyPrefix_data()
    {
      QTest::addColumn<QString>( "source" ); // %1: a named pipe
      QTest::newRow( "part of a pipe" ) << "/vsisubfile/0_100,%1";
      QTest::newRow( "part of a pipe, the part written with a file name" ) << "/vsisubfile/0_100,%1/x.tif";
      QTest::newRow( "pipe as a gzip stream" ) << "/vsigzip/%1";
      QTest::newRow( "pipe as a zip archive" ) << "/vsizip/%1/a.tif";
      QTest::newRow( "standard input" ) << "/vsistdin/";
      QTest::newRow( "standard input as a gzip stream" ) << "/vsigzip//vsistdin/";
      QTest::newRow( "a device" ) << "/vsisubfile/0_100,/dev/zero";
    }

    void pipesUnderAnyPrefix()
    {
      QFETCH( QString, source );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString fifo = dir.filePath( QStringLiteral( "pipe.zip" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      const int bound = 30;
      PipeWatch pipe( fifo, bound );
      PipeWatch input( bound );
      if ( source.contains( QLatin1String( "%1" ) ) )
        source = source.arg( fifo );

      QElapsedTimer timer;
      timer.start();
      for ( const bool gdalItself : { false, true } )
      {
        QString error;
        QVERIFY( pixelsOf( source, gdalItself, &error ).isEmpty() );
        // the layer says why (GDAL alone may find no file where a name goes on past the pipe)
        QVERIFY2( gdalItself || !error.isEmpty(), qPrintable( source ) );
      }
      SkrVectorLayer vector( source, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
      QVERIFY( !vector.isValid() );
      QVERIFY2( timer.elapsed() < bound * 1000, qPrintable( QStringLiteral( "waited %1 ms" ).arg( timer.elapsed() ) ) );
    }

    // Drivers that open the files of their open syntax through libraries of their own, past
    // GDAL's file system (netCDF, HDF4, HDF5, SQLite, OGDI): a named pipe there is refused at
    // once, and a device is not read, by GDAL itself and through a layer, as a raster, a
    // vector or a multidimensional data set
    void ownLibraryDrivers_data()
    {
      QTest::addColumn<QString>( "source" ); // %1: a named pipe, %2: a link to /dev/zero, %3: a folder holding a named pipe "cat"
      QTest::newRow( "netCDF variable" ) << "NETCDF:\"%1\":z";
      QTest::newRow( "netCDF file" ) << "NETCDF:%1";
      QTest::newRow( "netCDF file on a device" ) << "NETCDF:\"%2\"";
      QTest::newRow( "HDF5 data set" ) << "HDF5:\"%1\"://x";
      QTest::newRow( "HDF4 scientific data set" ) << "HDF4_SDS:UNKNOWN:\"%1\":0";
      QTest::newRow( "HDF4 scientific data set, unquoted" ) << "HDF4_SDS:UNKNOWN:%1:0";
      QTest::newRow( "HDF4 general raster" ) << "HDF4_GR:UNKNOWN:\"%1\":0";
      QTest::newRow( "HDF4-EOS grid" ) << "HDF4_EOS:EOS_GRID:\"%1\":g:f";
      QTest::newRow( "HDF4 on a device" ) << "HDF4_SDS:UNKNOWN:%2:0";
      QTest::newRow( "GeoPackage table" ) << "GPKG:%1:t";
      QTest::newRow( "GeoPackage on a device" ) << "GPKG:\"%2\":t";
      QTest::newRow( "SQLite database" ) << "SQLITE:%1";
      QTest::newRow( "OGDI library" ) << "gltp:/vrf%3";
    }

    void ownLibraryDrivers()
    {
      QFETCH( QString, source );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() && QDir( dir.path() ).mkpath( QStringLiteral( "library" ) ) );
      const QString fifo = dir.filePath( QStringLiteral( "pipe.nc" ) );
      const QString catalogue = dir.filePath( QStringLiteral( "library/cat" ) );
      const QString device = dir.filePath( QStringLiteral( "zero.nc" ) );
      for ( const QString &pipe : { fifo, catalogue } )
        QCOMPARE( ::mkfifo( QFile::encodeName( pipe ).constData(), 0600 ), 0 );
      QVERIFY( QFile::link( QStringLiteral( "/dev/zero" ), device ) );
      const int bound = 30;
      PipeWatch pipe( fifo, bound );
      PipeWatch cat( catalogue, bound );
      source.replace( QLatin1String( "%1" ), fifo ).replace( QLatin1String( "%2" ), device ).replace( QLatin1String( "%3" ), dir.filePath( QStringLiteral( "library" ) ) );

      QElapsedTimer timer;
      timer.start();
      for ( const bool gdalItself : { false, true } )
      {
        QString error;
        QVERIFY( pixelsOf( source, gdalItself, &error ).isEmpty() );
        QVERIFY2( !error.isEmpty(), qPrintable( source ) );
      }
      SkrVectorLayer vector( source, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
      QVERIFY( !vector.isValid() );
      // GDAL itself says why, whatever kind of data set is asked for
      CPLPushErrorHandler( CPLQuietErrorHandler );
      for ( const unsigned kind : { unsigned( GDAL_OF_RASTER | GDAL_OF_VECTOR ), unsigned( GDAL_OF_MULTIDIM_RASTER ) } )
      {
        CPLErrorReset();
        GDALDatasetH ds = GDALOpenEx( source.toUtf8().constData(), kind | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
        const QString error = QString::fromUtf8( CPLGetLastErrorMsg() );
        if ( ds )
          GDALClose( ds );
        QVERIFY2( !ds, qPrintable( source ) );
        if ( kind != GDAL_OF_MULTIDIM_RASTER )
          QVERIFY2( error.contains( QLatin1String( "not a regular file" ) ), qPrintable( source + QStringLiteral( ": " ) + error ) );
      }
      CPLPopErrorHandler();
      QVERIFY2( timer.elapsed() < bound * 1000, qPrintable( QStringLiteral( "waited %1 ms" ).arg( timer.elapsed() ) ) );
    }

    // The same drivers still open regular files the user chose, by name and by their open
    // syntax: through GDAL itself, through a layer, and through GDAL under the confinement of
    // a source the user chose (as the program's code opens one)
    void ownLibraryDriversOpenFiles()
    {
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString tif = dir.filePath( QStringLiteral( "r.tif" ) );
      writeSmallRaster( tif );
      CPLPushErrorHandler( CPLQuietErrorHandler );
      GDALDatasetH raster = GDALOpen( tif.toUtf8().constData(), GA_ReadOnly );
      QVERIFY( raster );
      const QString nc = dir.filePath( QStringLiteral( "r.nc" ) );
      const QString gpkg = dir.filePath( QStringLiteral( "r.gpkg" ) );
      const QString hdf = dir.filePath( QStringLiteral( "r.hdf" ) );
      for ( const auto &copy : { qMakePair( QStringLiteral( "netCDF" ), nc ), qMakePair( QStringLiteral( "GPKG" ), gpkg ), qMakePair( QStringLiteral( "HDF4Image" ), hdf ) } )
      {
        GDALDatasetH made = GDALCreateCopy( GDALGetDriverByName( copy.first.toUtf8().constData() ), copy.second.toUtf8().constData(), raster, FALSE, nullptr, nullptr, nullptr );
        QVERIFY2( made, qPrintable( copy.first ) );
        GDALClose( made );
      }
      GDALClose( raster );
      CPLPopErrorHandler();
      for ( const QString &source : { nc, QStringLiteral( "NETCDF:\"%1\":Band1" ).arg( nc ), gpkg, QStringLiteral( "GPKG:%1:r" ).arg( gpkg ),
                                      hdf, QStringLiteral( "HDF4_SDS:UNKNOWN:\"%1\":0" ).arg( hdf ) } )
      {
        for ( const bool gdalItself : { false, true } )
        {
          const SkrSourceAccess::Confinement chosen( source.toUtf8(), QString() );
          const SkrSourceAccess::ConfinementScope confined( chosen );
          QString error;
          QByteArray pixels = pixelsOf( source, gdalItself, &error );
          // the sixteen values, whichever way up the format keeps its rows
          std::sort( pixels.begin(), pixels.end() );
          QVERIFY2( pixels == QByteArray::fromHex( "000102030405060708090a0b0c0d0e0f" ), qPrintable( source + QStringLiteral( ": " ) + error ) );
        }
        QString error;
        QByteArray pixels = pixelsOf( source, true, &error );
        std::sort( pixels.begin(), pixels.end() );
        QVERIFY2( pixels == QByteArray::fromHex( "000102030405060708090a0b0c0d0e0f" ), qPrintable( source + QStringLiteral( ": " ) + error ) );
      }
    }

  private:
    //! The file the trust check of the tests trusts; empty: none.
    static QString &trustedFile()
    {
      static QString sFile;
      return sFile;
    }

    static bool isTrustedForTest( const QString &file )
    {
      return !trustedFile().isEmpty() && QFileInfo( file ).absoluteFilePath() == QFileInfo( trustedFile() ).absoluteFilePath();
    }

    /**
     * A small data set of the driver \a driver in \a dir, made from a 4 x 4 GeoTIFF (rasters) or
     * three points (vectors); its source as a layer names it, empty when it cannot be made.
     */
    static QString formatFixture( const QString &driver, bool raster, const QString &extension, const QString &dir )
    {
      const QString path = dir + QStringLiteral( "/data." ) + extension;
      CPLPushErrorHandler( CPLQuietErrorHandler );
      QString made;
      if ( raster )
      {
        const QString tif = dir + QStringLiteral( "/base.tif" );
        const double gt[6] = { 0, 1, 0, 4, 0, -1 };
        SkrTestUtils::writeRaster( tif, 4, 4, 1, GDT_Byte, []( int, int x, int y ) { return x + 4 * y; }, gt, 4326 );
        if ( driver == QLatin1String( "GTiff" ) )
        {
          made = tif;
        }
        else
        {
          GDALDatasetH source = GDALOpen( tif.toUtf8().constData(), GA_ReadOnly );
          GDALDatasetH copy = source ? GDALCreateCopy( GDALGetDriverByName( driver.toUtf8().constData() ), path.toUtf8().constData(), source, FALSE, nullptr, nullptr, nullptr ) : nullptr;
          if ( copy )
          {
            GDALClose( copy );
            made = path;
          }
          if ( source )
            GDALClose( source );
        }
      }
      else if ( driver == QLatin1String( "OGR_VRT" ) )
      {
        if ( !formatFixture( QStringLiteral( "ESRI Shapefile" ), false, QStringLiteral( "shp" ), dir ).isEmpty() )
        {
          QFile f( path );
          if ( f.open( QIODevice::WriteOnly ) )
          {
            f.write( "<OGRVRTDataSource><OGRVRTLayer name=\"data\"><SrcDataSource relativeToVRT=\"1\">data.shp</SrcDataSource>"
                     "<SrcLayer>data</SrcLayer></OGRVRTLayer></OGRVRTDataSource>" );
            made = path;
          }
        }
      }
      else
      {
        const bool gpx = driver == QLatin1String( "GPX" );
        QString error;
        if ( SkrTestUtils::writeVector( path, driver, gpx ? QStringLiteral( "waypoints" ) : QStringLiteral( "data" ), wkbPoint, 4326,
                                        gpx ? QList<SkrTestUtils::FieldDef> { { QStringLiteral( "name" ), OFTString } } : QList<SkrTestUtils::FieldDef> { { QStringLiteral( "n" ), OFTInteger } },
      { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 3)" ), QStringLiteral( "POINT(3 2)" ) },
      gpx ? QList<QVariantList> { { QStringLiteral( "a" ) }, { QStringLiteral( "b" ) }, { QStringLiteral( "c" ) } } : QList<QVariantList> { { 1 }, { 2 }, { 3 } }, &error ) )
        made = path;
        else
          qWarning() << driver << error;
      }
      CPLPopErrorHandler();
      return made;
    }

  private slots:
    // What a project names opens with the drivers of the list: the formats a desktop GIS user
    // brings open from any project; the others (libraries of their own, headers that name
    // other files, database clients...) only once the user trusts the project, and the
    // refusal says so. Whatever the project, the user's own choice opens them.
    void projectsOpenListedDrivers_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<bool>( "raster" );
      QTest::addColumn<QString>( "extension" );
      QTest::addColumn<bool>( "listed" );
      QTest::newRow( "GeoTIFF" ) << "GTiff" << true << "tif" << true;
      QTest::newRow( "PNG" ) << "PNG" << true << "png" << true;
      QTest::newRow( "JPEG" ) << "JPEG" << true << "jpg" << true;
      QTest::newRow( "JPEG 2000" ) << "JP2OpenJPEG" << true << "jp2" << true;
      QTest::newRow( "GIF" ) << "GIF" << true << "gif" << true;
      QTest::newRow( "BMP" ) << "BMP" << true << "bmp" << true;
      QTest::newRow( "Erdas Imagine" ) << "HFA" << true << "img" << true;
      QTest::newRow( "ASCII grid" ) << "AAIGrid" << true << "asc" << true;
      QTest::newRow( "binary grid with a header" ) << "EHdr" << true << "bil" << true;
      QTest::newRow( "ENVI" ) << "ENVI" << true << "dat" << true;
      QTest::newRow( "SAGA grid" ) << "SAGA" << true << "sdat" << true;
      QTest::newRow( "virtual raster over a GeoTIFF" ) << "VRT" << true << "vrt" << true;
      QTest::newRow( "GeoPackage raster" ) << "GPKG" << true << "gpkg" << true;
      QTest::newRow( "shapefile" ) << "ESRI Shapefile" << false << "shp" << true;
      QTest::newRow( "GeoJSON" ) << "GeoJSON" << false << "geojson" << true;
      QTest::newRow( "GeoJSON sequence" ) << "GeoJSONSeq" << false << "geojsons" << true;
      QTest::newRow( "FlatGeobuf" ) << "FlatGeobuf" << false << "fgb" << true;
      QTest::newRow( "GML" ) << "GML" << false << "gml" << true;
      QTest::newRow( "KML (not through libkml)" ) << "KML" << false << "kml" << true;
      QTest::newRow( "GPX" ) << "GPX" << false << "gpx" << true;
      QTest::newRow( "CSV" ) << "CSV" << false << "csv" << true;
      QTest::newRow( "MapInfo" ) << "MapInfo File" << false << "tab" << true;
      QTest::newRow( "DXF" ) << "DXF" << false << "dxf" << true;
      QTest::newRow( "SQLite" ) << "SQLite" << false << "sqlite" << true;
      QTest::newRow( "GeoPackage" ) << "GPKG" << false << "gpkg" << true;
      QTest::newRow( "file geodatabase" ) << "OpenFileGDB" << false << "gdb" << true;
      QTest::newRow( "OGR virtual file over a shapefile beside it" ) << "OGR_VRT" << false << "vrt" << true;
      QTest::newRow( "netCDF" ) << "netCDF" << true << "nc" << false;
      QTest::newRow( "ERS header and data" ) << "ERS" << true << "ers" << false;
      QTest::newRow( "NITF" ) << "NITF" << true << "ntf" << false;
      QTest::newRow( "PCIDSK" ) << "PCIDSK" << true << "pix" << false;
      QTest::newRow( "FITS" ) << "FITS" << true << "fits" << false;
      QTest::newRow( "spreadsheet" ) << "ODS" << false << "ods" << false;
      QTest::newRow( "GMT vectors" ) << "OGR_GMT" << false << "gmt" << false;
    }

    void projectsOpenListedDrivers()
    {
      QFETCH( QString, driver );
      QFETCH( bool, raster );
      QFETCH( QString, extension );
      QFETCH( bool, listed );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString source = formatFixture( driver, raster, extension, dir.path() );
      QVERIFY2( !source.isEmpty(), qPrintable( driver ) );
      const QString project = dir.filePath( QStringLiteral( "p.skr" ) );
      write( project, "<skerry/>" );

      const auto opens = [&]( QString * error ) -> bool
      {
        if ( raster )
        {
          SkrRasterLayer layer( source, QStringLiteral( "r" ) );
          *error = layer.lastError();
          return layer.isValid() && layer.bandCount() == 1;
        }
        SkrVectorLayer layer( source, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
        *error = layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString();
        return layer.isValid() && layer.featureCount() == 3;
      };

      SkrPythonRunner::setTrustCheck( &isTrustedForTest );
      QString error;
      {
        // named by a project not trusted
        trustedFile().clear();
        const SkrSourceAccess::NamedByFile named( project );
        QCOMPARE( SkrSourceAccess::driverChoice(), SkrSourceAccess::ListedDrivers );
        QCOMPARE( opens( &error ), listed );
        if ( !listed )
          QVERIFY2( error.contains( QLatin1String( "trusted" ) ) && error.contains( project ), qPrintable( error ) );
      }
      {
        // named by a project the user trusts
        trustedFile() = project;
        const SkrSourceAccess::NamedByFile named( project );
        QCOMPARE( SkrSourceAccess::driverChoice(), SkrSourceAccess::AnyDriver );
        QVERIFY2( opens( &error ), qPrintable( error ) );
      }
      trustedFile().clear();
      SkrPythonRunner::setTrustCheck( nullptr );
      // the user's own choice
      QCOMPARE( SkrSourceAccess::driverChoice(), SkrSourceAccess::AnyDriver );
      QVERIFY2( opens( &error ), qPrintable( error ) );
    }

    // An HDF5 data set (its library reads external storage and links past GDAL's file
    // system), plain or wrapped in another syntax that opens it ("vrt://", a derived data
    // set), also read by the netCDF library: a project opens it only once the user trusts
    // the project, and until then nothing of the file its external storage names is read
    // (the refusal says the trust is wanted). A trusted project, and the user's own choice,
    // open the ordinary data set beside it.
    void hdf5FromProjects_data()
    {
      QTest::addColumn<QString>( "source" ); // %F: the HDF5 file, %S: the data set
      QTest::newRow( "HDF5 data set" ) << "HDF5:\"%F\"://%S";
      QTest::newRow( "HDF5 data set through vrt://" ) << "vrt://HDF5:%F:\"//%S\"";
      QTest::newRow( "HDF5 data set through vrt:// with options" ) << "vrt://HDF5:%F:\"//%S\"?bands=1";
      QTest::newRow( "HDF5 data set through vrt:// twice" ) << "vrt://vrt://HDF5:%F:\"//%S\"";
      QTest::newRow( "HDF5 data set derived" ) << "DERIVED_SUBDATASET:AMPLITUDE:HDF5:%F://%S";
      QTest::newRow( "HDF5 file read as netCDF-4" ) << "NETCDF:\"%F\":%S";
      QTest::newRow( "HDF5 file read as netCDF-4 through vrt://" ) << "vrt://NETCDF:\"%F\":%S";
    }

    void hdf5FromProjects()
    {
      QFETCH( QString, source );
      QTemporaryDir dir;
      QTemporaryDir elsewhere;
      QVERIFY( dir.isValid() && elsewhere.isValid() );
      const QByteArray secret( "SECRET-PIXELS-16" );
      const QByteArray own = QByteArray::fromHex( "000102030405060708090a0b0c0d0e0f" );
      const QString secretPath = elsewhere.filePath( QStringLiteral( "secret.txt" ) );
      write( secretPath, secret );
      const QString file = dir.filePath( QStringLiteral( "p.h5" ) );
      QVERIFY( SkrTestHdf5::writeWithExternalStorage( file, own, secretPath ) );
      source.replace( QLatin1String( "%F" ), file );
      const QString leak = QString( source ).replace( QLatin1String( "%S" ), QStringLiteral( "leak" ) );
      const QString grid = QString( source ).replace( QLatin1String( "%S" ), QStringLiteral( "grid" ) );
      const QString project = dir.filePath( QStringLiteral( "p.skr" ) );
      write( project, "<skerry/>" );

      SkrPythonRunner::setTrustCheck( &isTrustedForTest );
      trustedFile().clear();
      for ( const QString &named : { leak, grid } )
      {
        SkrSourceAccess::takeFilesNeedingTrust();
        const SkrSourceAccess::NamedByFile byProject( project );
        QString error;
        const QByteArray pixels = pixelsOf( named, false, &error );
        QVERIFY2( pixels.isEmpty(), qPrintable( named + QStringLiteral( ": " ) + QString::fromLatin1( pixels.toHex() ) ) );
        QVERIFY2( error.contains( QLatin1String( "trusted" ) ) && !error.contains( QLatin1String( "SECRET" ) ), qPrintable( named + QStringLiteral( ": " ) + error ) );
        QCOMPARE( SkrSourceAccess::takeFilesNeedingTrust(), QStringList { project } );
        // GDAL itself, under the confinement of the layer, opens nothing of it either
        const SkrSourceAccess::Confinement confinement( named.toUtf8(), project );
        const SkrSourceAccess::ConfinementScope confined( confinement );
        QVERIFY2( pixelsOf( named, true, &error ).isEmpty(), qPrintable( named ) );
      }
      // (a derived data set has values of another type: it opens)
      const bool bytes = !source.startsWith( QLatin1String( "DERIVED" ) );
      const auto opensOwn = [&]()
      {
        SkrRasterLayer layer( grid, QStringLiteral( "r" ) );
        QVERIFY2( layer.isValid() && layer.width() == 4, qPrintable( grid + QStringLiteral( ": " ) + layer.lastError() ) );
        if ( !bytes )
          return;
        QString error;
        QByteArray pixels = pixelsOf( grid, false, &error );
        std::sort( pixels.begin(), pixels.end() );
        QVERIFY2( pixels == own, qPrintable( grid + QStringLiteral( ": " ) + error + QStringLiteral( " read " ) + QString::fromLatin1( pixels.toHex() ) ) );
      };
      {
        trustedFile() = project;
        const SkrSourceAccess::NamedByFile byProject( project );
        opensOwn();
      }
      trustedFile().clear();
      SkrPythonRunner::setTrustCheck( nullptr );
      opensOwn();
    }

    // A GML file whose document type declares an external entity naming a secret file: the
    // schema-driven GML driver (its own XML library resolves entities) opens only from a
    // project the user trusts; the listed GML driver reads the same file and never resolves it.
    void externalEntitiesStayUnread()
    {
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString secret = dir.filePath( QStringLiteral( "secret.txt" ) );
      write( secret, "SECRET-ENTITY-TEXT" );
      const QString gml = dir.filePath( QStringLiteral( "data/a.gml" ) );
      QVERIFY( QDir( dir.path() ).mkpath( QStringLiteral( "data" ) ) );
      write( gml, QStringLiteral( "<?xml version=\"1.0\"?>\n<!DOCTYPE c [<!ENTITY e SYSTEM \"file://%1\">]>\n"
                                  "<c xmlns:gml=\"http://www.opengis.net/gml\"><gml:featureMember><f><name>&e;</name>"
                                  "<geometryProperty><gml:Point><gml:coordinates>1,1</gml:coordinates></gml:Point></geometryProperty>"
                                  "</f></gml:featureMember></c>\n" ).arg( secret ).toUtf8() );
      const QString project = dir.filePath( QStringLiteral( "data/p.skr" ) );
      write( project, "<skerry/>" );
      const auto readText = []( SkrVectorLayer & layer )
      {
        QString text;
        layer.select( layer.pendingAllAttributesList(), SkrRectangle(), false, false );
        SkrFeature f;
        while ( layer.nextFeature( f ) )
          for ( const QVariant &v : f.attributeMap() )
            text += v.toString();
        return text;
      };

      SkrPythonRunner::setTrustCheck( &isTrustedForTest );
      trustedFile().clear();
      {
        const SkrSourceAccess::NamedByFile named( project );
        SkrVectorLayer schemaDriven( QStringLiteral( "GMLAS:" ) + gml, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
        QVERIFY( !schemaDriven.isValid() );
        const QString error = schemaDriven.dataProvider() ? schemaDriven.dataProvider()->errors().join( '\n' ) : QString();
        QVERIFY2( error.contains( QLatin1String( "trusted" ) ), qPrintable( error ) );
        QVERIFY( !error.contains( QLatin1String( "SECRET" ) ) );

        SkrVectorLayer plain( gml, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
        if ( plain.isValid() )
          QVERIFY( !readText( plain ).contains( QLatin1String( "SECRET" ) ) );
      }
      SkrPythonRunner::setTrustCheck( nullptr );
    }

    // The same through a project read: a layer of a format not listed is left out (as a bad
    // layer, with the reason), the listed one beside it loads; once the user trusts the
    // project, both do. A layer embedded from another project needs that project's trust.
    void projectReadKeepsToTheList()
    {
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QVERIFY( QDir( dir.path() ).mkpath( QStringLiteral( "nc" ) ) && QDir( dir.path() ).mkpath( QStringLiteral( "tif" ) ) );
      const QString nc = formatFixture( QStringLiteral( "netCDF" ), true, QStringLiteral( "nc" ), dir.filePath( QStringLiteral( "nc" ) ) );
      const QString tif = formatFixture( QStringLiteral( "GTiff" ), true, QStringLiteral( "tif" ), dir.filePath( QStringLiteral( "tif" ) ) );
      QVERIFY( !nc.isEmpty() && !tif.isEmpty() );
      const auto layerElement = []( const QString & id, const QString & source )
      {
        return QStringLiteral( "<maplayer type=\"raster\"><id>%1</id><datasource>%2</datasource><layername>%1</layername>"
                               "<provider>gdal</provider></maplayer>" ).arg( id, source.toHtmlEscaped() ).toUtf8();
      };
      const QString project = dir.filePath( QStringLiteral( "p.skr" ) );
      write( project, "<!DOCTYPE skerry><skerry version=\"0.1.0\"><title/><projectlayers>" + layerElement( QStringLiteral( "nc1" ), nc )
             + layerElement( QStringLiteral( "tif1" ), tif ) + "</projectlayers></skerry>" );
      const QString embedding = dir.filePath( QStringLiteral( "e.skr" ) );
      write( embedding, QStringLiteral( "<!DOCTYPE skerry><skerry version=\"0.1.0\"><title/><projectlayers>"
                                        "<maplayer embedded=\"1\" project=\"%1\" id=\"nc1\"/></projectlayers></skerry>" ).arg( project.toHtmlEscaped() ).toUtf8() );

      QStringList logged;
      const QMetaObject::Connection logging = connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, this,
                                                       [&logged]( const QString & message, const QString &, int ) { logged << message; } );
      SkrProject *p = SkrProject::instance();
      p->setBadLayerHandler( nullptr );
      SkrPythonRunner::setTrustCheck( &isTrustedForTest );
      const auto loaded = [p]( const QString & file, const QString & trusted ) -> QStringList
      {
        trustedFile() = trusted;
        QStringList ids;
        if ( p->read( QFileInfo( file ) ) )
        {
          for ( const QString &id : SkrMapLayerRegistry::instance()->mapLayers().keys() )
          {
            if ( SkrMapLayerRegistry::instance()->mapLayer( id )->isValid() )
              ids << id;
          }
        }
        SkrMapLayerRegistry::instance()->removeAllMapLayers();
        p->clear();
        ids.sort();
        return ids;
      };
      QCOMPARE( loaded( project, QString() ), QStringList { QStringLiteral( "tif1" ) } );
      QVERIFY2( logged.join( '\n' ).contains( QLatin1String( "trusted" ) ), qPrintable( logged.join( '\n' ) ) );
      QCOMPARE( loaded( project, project ), ( QStringList { QStringLiteral( "nc1" ), QStringLiteral( "tif1" ) } ) );
      QCOMPARE( loaded( embedding, embedding ), QStringList() );
      trustedFile().clear();
      SkrPythonRunner::setTrustCheck( nullptr );
      disconnect( logging );
    }

    // While a source opens and reads, GDAL reads files only in its place: its folder and
    // below, or the archive it is in. A header that names a file elsewhere (a PDS label's
    // image, an ERS header's data file, a virtual raster's source) does not show that file's
    // bytes as pixels, however the source was chosen; the same files beside the header, and
    // the sidecars of a GeoTIFF, are read.
    void readsStayInPlace_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<bool>( "opens" );
      QTest::newRow( "PDS label naming ../secret" ) << "pds-outside" << false;
      QTest::newRow( "PDS label naming its image beside it" ) << "pds-beside" << true;
      QTest::newRow( "PDS label naming ../secret through a folder whose name is no text" ) << "pds-undecodable" << false;
      QTest::newRow( "ERS header naming ../secret" ) << "ers-outside" << false;
      QTest::newRow( "ERS header naming its data beside it" ) << "ers-beside" << true;
      QTest::newRow( "virtual raster, source in another folder" ) << "vrt-elsewhere" << false;
      QTest::newRow( "virtual raster, source through .." ) << "vrt-dotdot" << false;
      QTest::newRow( "virtual raster, source below its folder" ) << "vrt-below" << true;
      QTest::newRow( "GeoTIFF with overviews and a sidecar" ) << "tif-sidecars" << true;
      QTest::newRow( "virtual raster in a zip, source beside it there" ) << "vrt-zip" << true;
    }

    void readsStayInPlace()
    {
      QFETCH( QString, kind );
      QFETCH( bool, opens );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString d = dir.path();
      QVERIFY( QDir( d ).mkpath( QStringLiteral( "secret" ) ) && QDir( d ).mkpath( QStringLiteral( "data/below" ) ) );
      const QByteArray secret( "SECRET-PIXELS-16" );
      write( d + QStringLiteral( "/secret/secret.txt" ), secret );
      const QByteArray beside = QByteArray::fromHex( "000102030405060708090a0b0c0d0e0f" );
      write( d + QStringLiteral( "/data/image.raw" ), beside );
      write( d + QStringLiteral( "/data/below/image.raw" ), beside );

      const auto pdsLabel = []( const QString & image )
      {
        return QStringLiteral( "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 4\r\nFILE_RECORDS = 4\r\n"
                               "^IMAGE = (\"%1\", 1)\r\nOBJECT = IMAGE\r\n  LINES = 4\r\n  LINE_SAMPLES = 4\r\n"
                               "  SAMPLE_TYPE = UNSIGNED_INTEGER\r\n  SAMPLE_BITS = 8\r\n  BANDS = 1\r\nEND_OBJECT = IMAGE\r\nEND\r\n" ).arg( image ).toUtf8();
      };
      const auto ersHeader = []( const QString & data )
      {
        return QStringLiteral( "DatasetHeader Begin\n\tVersion = \"6.0\"\n\tDataFile = \"%1\"\n\tDataSetType = ERStorage\n\tDataType = Raster\n"
                               "\tByteOrder = LSBFirst\n\tCoordinateSpace Begin\n\t\tDatum = \"RAW\"\n\t\tProjection = \"RAW\"\n\t\tCoordinateType = RAW\n"
                               "\tCoordinateSpace End\n\tRasterInfo Begin\n\t\tCellType = Unsigned8BitInteger\n\t\tNrOfLines = 4\n\t\tNrOfCellsPerLine = 4\n"
                               "\t\tNrOfBands = 1\n\tRasterInfo End\nDatasetHeader End\n" ).arg( data ).toUtf8();
      };
      const auto rawTif = [&]( const QString & path, const QByteArray & pixels )
      {
        const double gt[6] = { 0, 1, 0, 4, 0, -1 };
        QVERIFY( SkrTestUtils::writeRaster( path, 4, 4, 1, GDT_Byte, [&pixels]( int, int x, int y ) { return static_cast<unsigned char>( pixels.at( x + 4 * y ) ); }, gt, 4326 ) );
      };

      QString source;
      if ( kind == QLatin1String( "pds-outside" ) || kind == QLatin1String( "pds-beside" ) )
        write( source = d + QStringLiteral( "/data/label.lbl" ), pdsLabel( kind == QLatin1String( "pds-outside" ) ? QStringLiteral( "../secret/secret.txt" ) : QStringLiteral( "image.raw" ) ) );
      else if ( kind == QLatin1String( "pds-undecodable" ) )
      {
        // a folder in the source's place whose name is not UTF-8, as an unpacked archive makes
        const QByteArray folder = QFile::encodeName( d + QStringLiteral( "/data/" ) ) + QByteArray( "d\xff" );
        QVERIFY( ::mkdir( folder.constData(), 0700 ) == 0 );
        QByteArray label = pdsLabel( QStringLiteral( "@@/../../secret/secret.txt" ) );
        label.replace( "@@", "d\xff" );
        write( source = d + QStringLiteral( "/data/label.lbl" ), label );
      }
      else if ( kind == QLatin1String( "ers-outside" ) || kind == QLatin1String( "ers-beside" ) )
        write( source = d + QStringLiteral( "/data/header.ers" ), ersHeader( kind == QLatin1String( "ers-outside" ) ? QStringLiteral( "../secret/secret.txt" ) : QStringLiteral( "image.raw" ) ) );
      else if ( kind == QLatin1String( "vrt-elsewhere" ) || kind == QLatin1String( "vrt-dotdot" ) )
      {
        rawTif( d + QStringLiteral( "/secret/secret.tif" ), secret );
        write( source = d + QStringLiteral( "/data/v.vrt" ), kind == QLatin1String( "vrt-dotdot" ) ? simpleVrt( QStringLiteral( "../secret/secret.tif" ), true )
               : simpleVrt( d + QStringLiteral( "/secret/secret.tif" ), false ) );
      }
      else if ( kind == QLatin1String( "vrt-below" ) )
      {
        rawTif( d + QStringLiteral( "/data/below/ok.tif" ), beside );
        write( source = d + QStringLiteral( "/data/v.vrt" ), simpleVrt( QStringLiteral( "below/ok.tif" ), true ) );
      }
      else if ( kind == QLatin1String( "tif-sidecars" ) )
      {
        rawTif( source = d + QStringLiteral( "/data/ok.tif" ), beside );
        CPLPushErrorHandler( CPLQuietErrorHandler );
        GDALDatasetH ds = GDALOpen( source.toUtf8().constData(), GA_ReadOnly );
        int level = 2;
        QVERIFY( ds && GDALBuildOverviews( ds, "NEAREST", 1, &level, 0, nullptr, nullptr, nullptr ) == CE_None );
        GDALClose( ds );
        CPLPopErrorHandler();
        QVERIFY( QFileInfo::exists( source + QStringLiteral( ".ovr" ) ) );
        write( source + QStringLiteral( ".aux.xml" ), "<PAMDataset><Metadata><MDI key=\"k\">v</MDI></Metadata></PAMDataset>" );
      }
      else if ( kind == QLatin1String( "vrt-zip" ) )
      {
        const QString tif = d + QStringLiteral( "/data/ok.tif" );
        rawTif( tif, beside );
        QFile f( tif );
        QVERIFY( f.open( QIODevice::ReadOnly ) );
        writeVsi( QStringLiteral( "/vsizip/" ) + d + QStringLiteral( "/data/a.zip/ok.tif" ), f.readAll() );
        writeVsi( source = QStringLiteral( "/vsizip/" ) + d + QStringLiteral( "/data/a.zip/v.vrt" ), simpleVrt( QStringLiteral( "ok.tif" ), true ) );
      }

      QString error;
      const QByteArray pixels = pixelsOf( source, false, &error );
      QVERIFY2( !pixels.contains( secret ), qPrintable( error ) );
      if ( opens )
      {
        QCOMPARE( pixels, beside );
      }
      else
      {
        QVERIFY2( pixels.isEmpty(), qPrintable( QString::fromLatin1( pixels.toHex() ) ) );
        QVERIFY2( error.contains( QLatin1String( "outside the place" ) ) || error == QLatin1String( "not read" ), qPrintable( error ) );
      }
      // nothing was written beside the sources while they were read (but what the test made)
      QVERIFY( !QFileInfo::exists( d + QStringLiteral( "/data/label.lbl.aux.xml" ) ) && !QFileInfo::exists( d + QStringLiteral( "/data/header.ers.aux.xml" ) ) );
    }

    // The program's own reads of a source's sidecars (the .prj beside a file whose driver
    // reads none, the .shp, .shx and .dbf a shapefile's check reads, the default style beside
    // a file) go through the same door as GDAL's reads: in the source's place, regular files
    // only. A link to a named pipe held the opening for ever, a link to /dev/zero read
    // gigabytes, a link to a file elsewhere was read and its header shown in the message.
    // The same sidecars, ordinary and beside the file, are read.
    void sidecarsReadAsData_data()
    {
      QTest::addColumn<QString>( "file" );    // the data file: "a.csv" or "a.shp"
      QTest::addColumn<QString>( "sidecar" ); // the sidecar's suffix
      QTest::addColumn<QString>( "target" );  // what it is: "pipe", "zero", "outside" (a link), "beside" (a file)
      QTest::addColumn<QString>( "says" );    // the layer is refused with this; empty: it opens
      QTest::newRow( ".prj of a CSV linked to a named pipe beside it" ) << "a.csv" << "prj" << "pipe" << "";
      QTest::newRow( ".prj of a CSV linked to /dev/zero" ) << "a.csv" << "prj" << "zero" << "";
      QTest::newRow( ".prj of a CSV linked to a file elsewhere" ) << "a.csv" << "prj" << "outside" << "";
      QTest::newRow( ".prj of a CSV beside it" ) << "a.csv" << "prj" << "beside" << "";
      QTest::newRow( ".shx linked to /dev/zero" ) << "a.shp" << "shx" << "zero" << "outside the place";
      QTest::newRow( ".shx linked to a named pipe beside it" ) << "a.shp" << "shx" << "pipe" << "not a regular file";
      QTest::newRow( ".dbf linked to a file elsewhere" ) << "a.shp" << "dbf" << "outside" << "outside the place";
      QTest::newRow( ".dbf linked to a named pipe beside it" ) << "a.shp" << "dbf" << "pipe" << "not a regular file";
      QTest::newRow( "shapefile with its own .shx, .dbf and .prj" ) << "a.shp" << "dbf" << "beside" << "";
      QTest::newRow( "default style linked to a named pipe beside it" ) << "a.shp" << "sml" << "pipe" << "";
      QTest::newRow( "default style linked to a style elsewhere" ) << "a.shp" << "sml" << "outside" << "";
      QTest::newRow( "default style beside the file" ) << "a.shp" << "sml" << "beside" << "";
    }

    void sidecarsReadAsData()
    {
      QFETCH( QString, file );
      QFETCH( QString, sidecar );
      QFETCH( QString, target );
      QFETCH( QString, says );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString d = dir.path();
      QVERIFY( QDir( d ).mkpath( QStringLiteral( "data" ) ) && QDir( d ).mkpath( QStringLiteral( "outside" ) ) );
      // (in the source's place: a pipe is refused for what it is)
      const QString fifo = d + QStringLiteral( "/data/pipe" );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      const int bound = 30;
      PipeWatch watch( fifo, bound );

      // the sidecar the row is about: what the link or file holds
      SkrCoordinateReferenceSystem utm;
      QVERIFY( utm.createFromOgcWmsCrs( QStringLiteral( "EPSG:32632" ) ) );
      const QString utm32 = utm.toWkt();
      QVERIFY( !utm32.isEmpty() );
      // a style that draws every feature red, as the program saves one
      QByteArray redStyle;
      {
        const QString other = d + QStringLiteral( "/outside/b.shp" );
        QVERIFY( SkrTestUtils::writeVector( other, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "b" ), wkbPoint, 4326, {}, { QStringLiteral( "POINT(0 0)" ) }, { {} } ) );
        SkrVectorLayer styled( other, QStringLiteral( "b" ), QStringLiteral( "ogr" ), false );
        SkrSymbolV2 *red = SkrSymbolV2::defaultSymbol( Skerry::Point );
        red->setColor( QColor( 255, 0, 0 ) );
        styled.setRendererV2( new SkrSingleSymbolRendererV2( red ) );
        bool saved = false;
        const QString message = styled.saveNamedStyle( d + QStringLiteral( "/outside/red.sml" ), saved );
        QVERIFY2( saved, qPrintable( message ) );
        QFile style( d + QStringLiteral( "/outside/red.sml" ) );
        QVERIFY( style.open( QIODevice::ReadOnly ) );
        redStyle = style.readAll();
      }
      const QByteArray sidecarText = sidecar == QLatin1String( "prj" ) ? utm32.toUtf8() : sidecar == QLatin1String( "sml" ) ? redStyle : QByteArray();

      const QString base = d + QStringLiteral( "/data/a" );
      const QString source = d + QStringLiteral( "/data/" ) + file;
      if ( file == QLatin1String( "a.csv" ) )
        write( source, "id,WKT\n1,\"POINT (6 50)\"\n2,\"POINT (7 51)\"\n" );
      else
        QVERIFY( SkrTestUtils::writeVector( source, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "a" ), wkbPoint, 4326,
      { { QStringLiteral( "n" ), OFTInteger } }, { QStringLiteral( "POINT(6 50)" ), QStringLiteral( "POINT(7 51)" ) }, { { 1 }, { 2 } } ) );
      const QString side = base + QLatin1Char( '.' ) + sidecar;
      QByteArray outsideCopy;
      if ( target != QLatin1String( "beside" ) || sidecar != QLatin1String( "dbf" ) )
      {
        // the shapefile's own sidecar (or none) goes; the row's takes its name
        if ( QFileInfo::exists( side ) )
        {
          QFile own( side );
          QVERIFY( own.open( QIODevice::ReadOnly ) );
          outsideCopy = own.readAll();
          own.close();
          QVERIFY( QFile::remove( side ) );
        }
        if ( target == QLatin1String( "pipe" ) )
          QVERIFY( QFile::link( fifo, side ) );
        else if ( target == QLatin1String( "zero" ) )
          QVERIFY( QFile::link( QStringLiteral( "/dev/zero" ), side ) );
        else if ( target == QLatin1String( "outside" ) )
        {
          // a file elsewhere whose header would say a lot: a .dbf of another shapefile, a CRS, a style
          const QString elsewhere = d + QStringLiteral( "/outside/secret." ) + sidecar;
          write( elsewhere, sidecar == QLatin1String( "dbf" ) ? QByteArray( "\x03\x7b\x01\x01\x4b\x02\x2c\x73SECRET-HEADER-0123456789abcdef" ) : sidecarText );
          QVERIFY( QFile::link( elsewhere, side ) );
        }
        else
          write( side, sidecarText );
      }

      QElapsedTimer timer;
      timer.start();
      SkrVectorLayer layer( source, QStringLiteral( "a" ), QStringLiteral( "ogr" ) );
      QVERIFY2( timer.elapsed() < bound * 1000, qPrintable( QStringLiteral( "waited %1 ms" ).arg( timer.elapsed() ) ) );
      const QString errors = layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString();
      if ( !says.isEmpty() )
      {
        QVERIFY( !layer.isValid() );
        QVERIFY2( errors.contains( says ), qPrintable( errors ) );
        // nothing of the file elsewhere is told
        QVERIFY2( !errors.contains( QLatin1String( "records of" ) ) && !errors.contains( QLatin1String( "SECRET" ) ), qPrintable( errors ) );
        return;
      }
      QVERIFY2( layer.isValid(), qPrintable( errors ) );
      QCOMPARE( int( layer.featureCount() ), 2 );
      if ( sidecar == QLatin1String( "prj" ) )
      {
        // the CSV driver reads no .prj: the program's own read gives the CRS, only from beside the file
        QCOMPARE( layer.crs().authid() == QLatin1String( "EPSG:32632" ), target == QLatin1String( "beside" ) );
      }
      else if ( sidecar == QLatin1String( "sml" ) )
      {
        // the red style comes only from beside the file
        const SkrSymbolV2List symbols = layer.rendererV2() ? layer.rendererV2()->symbols() : SkrSymbolV2List();
        QCOMPARE( !symbols.isEmpty() && symbols.first()->color() == QColor( 255, 0, 0 ), target == QLatin1String( "beside" ) );
      }
    }

    // The lines of code the scan below finds opening a file by its name, and their twins
    // that open none: each way of opening is found, however it is written.
    void scanFindsEveryFileOpen_data()
    {
      QTest::addColumn<QString>( "line" );
      QTest::addColumn<bool>( "opens" );
      QTest::newRow( "named QFile" ) << "QFile file( path );" << true;
      QTest::newRow( "named QFile, braces" ) << "QFile prj{ info.path() + \".prj\" };" << true;
      QTest::newRow( "temporary QFile" ) << "if ( QFile( name ).open( QIODevice::ReadOnly ) )" << true;
      QTest::newRow( "new QFile" ) << "mLog = new QFile( mEdit->text() );" << true;
      QTest::newRow( "make_unique" ) << "auto f = std::make_unique<QFile>( path );" << true;
      QTest::newRow( "input stream" ) << "std::ifstream in( path.toStdString() );" << true;
      QTest::newRow( "C file" ) << "FILE *f = fopen( name.constData(), \"rb\" );" << true;
      QTest::newRow( "system open" ) << "const int fd = ::open( name.constData(), O_RDONLY );" << true;
      QTest::newRow( "image by name" ) << "const QImage image( arrowImagePath() );" << true;
      QTest::newRow( "pixmap by name" ) << "return QPixmap( paths.first );" << true;
      QTest::newRow( "icon by file" ) << "item->setIcon( 0, QIcon( iconFile ) );" << true;
      QTest::newRow( "image of a resource" ) << "QImage image( QStringLiteral( \":/images/x.png\" ) );" << true;
      QTest::newRow( "image reader by name" ) << "QImageReader reader( fileName );" << true;
      QTest::newRow( "SVG renderer by name" ) << "QSvgRenderer renderer( svgPath );" << true;
      QTest::newRow( "QFile made bare, for the door" ) << "QFile file;" << false;
      QTest::newRow( "the door" ) << "if ( !SkrLocalFile::open( path, file, &error ) )" << false;
      QTest::newRow( "file information" ) << "const QFileInfo info( path );" << false;
      QTest::newRow( "static functions" ) << "if ( QFile::exists( path ) && QFile::remove( path ) )" << false;
      QTest::newRow( "a file's member open" ) << "if ( !file.open( QIODevice::ReadOnly ) )" << false;
      QTest::newRow( "image of a size" ) << "QImage image( 15, 15, QImage::Format_ARGB32 );" << false;
      QTest::newRow( "image reader of bytes" ) << "QImageReader reader( &buffer );" << false;
      QTest::newRow( "icon of a pixmap" ) << "return QIcon( pix );" << false;
      QTest::newRow( "icon of a pixmap made from a name" ) << "addItem( QIcon( SkrSymbologyUtils::qString2LinePixmap( name ) ), text );" << false;
      QTest::newRow( "icon by a path made of a name" ) << "setIcon( QIcon( SkrApplication::iconPath( QStringLiteral( \"up.png\" ) ) ) );" << true;
      QTest::newRow( "declaration" ) << "static QIcon themeIcon( const QString &name );" << false;
      QTest::newRow( "comment" ) << "// a QFile file( path ) would wait on a pipe" << false;
      QTest::newRow( "text" ) << "error = tr( \"QFile f( x ) failed\" );" << false;
    }

    void scanFindsEveryFileOpen()
    {
      QFETCH( QString, line );
      QFETCH( bool, opens );
      QCOMPARE( opensFileByName( line ), opens );
    }

    // A path that came from data or a project is read through one door (SkrLocalFile: the
    // place rule for sidecars, regular files only, bounded), whatever code reads it. The
    // program's other opens of a file by its name are listed here with what they open; a new
    // one anywhere (or one more in a listed file) fails until it goes through the door or
    // is listed with its reason.
    void programOpensFilesThroughTheDoor()
    {
      const QMap<QString, int> allowed
      {
        // the door itself, and the writer of every file the program writes
        { QStringLiteral( "core/access/skrlocalfile.cpp" ), 2 },
        { QStringLiteral( "core/durability/skrreplacingfile.cpp" ), 4 },
        // the commit's copy (through one function): its journal, the states its files were left
        // in, and the files of the data set it puts back from it
        { QStringLiteral( "core/durability/skrcommitcopy.cpp" ), 1 },
        // every write through GDAL's file system: the file it checked, opened without following links (through one function)
        { QStringLiteral( "core/provider/skrlocalwrites.cpp" ), 1 },
        // the program's own folders for a run and their records in the user's settings, removed
        // relative to their descriptors, and the system's record of a process (through one function)
        { QStringLiteral( "core/skrrunfolder.cpp" ), 1 },
        // the folders the program makes beside data for its own use, their marks, and the
        // folders in them it removes, by descriptor (through one function)
        { QStringLiteral( "core/durability/skrownfolder.cpp" ), 1 },
        // the user's key the marks and the journals are signed with (through one function)
        { QStringLiteral( "core/durability/skruserkey.cpp" ), 1 },
        // the turn a commit takes: a lock on a byte past the end of the data set's main file (a
        // regular file), which is neither read nor written
        { QStringLiteral( "core/durability/skrwriteturn.cpp" ), 1 },
        // what the write verifier keeps of a large write: a file without a name in the program's temporary folder
        { QStringLiteral( "core/verify/skrgivenrecords.cpp" ), 1 },
        // the grids PROJ downloads, written in the user's PROJ folder only (PROJ's reads go through the door)
        { QStringLiteral( "core/crs/skrprojfiles.cpp" ), 1 },
        // the program's own files: its build path, the memory figures of the system, the log the user set
        { QStringLiteral( "core/skrapplication.cpp" ), 1 },
        { QStringLiteral( "core/text/skrxmlutils.cpp" ), 2 },
        { QStringLiteral( "core/message/skrlogger.cpp" ), 1 },
        // an SLD file the user picks in the layer's properties (or names in Python)
        { QStringLiteral( "core/layer/skrmaplayer.cpp" ), 1 },
        // the style library in the user's settings, or one the user imports
        { QStringLiteral( "core/symbology/skrstylev2.cpp" ), 1 },
        // icons and pictures of the program (its themes, resources, data folder) and of the plugins the user installed
        { QStringLiteral( "core/browser/skrdataitem.cpp" ), 1 },
        { QStringLiteral( "core/text/skrrichtext.cpp" ), 1 },
        { QStringLiteral( "gui/widgets/skrdetaileditemdelegate.cpp" ), 1 },
        { QStringLiteral( "gui/widgets/skrlazyiconengine.cpp" ), 2 },
        { QStringLiteral( "app/main.cpp" ), 1 },
        { QStringLiteral( "app/skerryapp.cpp" ), 2 },
        { QStringLiteral( "app/composer/skrcomposerlegendwidget.cpp" ), 5 },
        { QStringLiteral( "app/decorations/skrdecorationnortharrow.cpp" ), 1 },
        { QStringLiteral( "app/decorations/skrdecorationnortharrowdialog.cpp" ), 1 },
        { QStringLiteral( "app/legend/skrlegendpropertyitem.cpp" ), 1 },
        { QStringLiteral( "app/settings/skrcustomizationdialog.cpp" ), 2 },
        { QStringLiteral( "app/settings/skroptions.cpp" ), 1 },
        { QStringLiteral( "app/about/skrabout.cpp" ), 4 },
        { QStringLiteral( "app/about/skrsponsors.cpp" ), 2 },
        { QStringLiteral( "app/skruserdatabase.cpp" ), 1 },
        // files the user picks in a dialog of the window, or writes from one
        { QStringLiteral( "app/attributetable/skrattributetypedialog.cpp" ), 1 },
        { QStringLiteral( "app/composer/skrcomposer.cpp" ), 1 },
        { QStringLiteral( "app/datasource/skrembedlayerdialog.cpp" ), 1 },
        { QStringLiteral( "app/gps/skrgpsinformationwidget.cpp" ), 1 },
        { QStringLiteral( "app/raster/skrcolormapfile.cpp" ), 1 },
        { QStringLiteral( "app/raster/skrtransparentpixelfile.cpp" ), 1 },
        { QStringLiteral( "app/settings/skrconfigureshortcutsdialog.cpp" ), 2 },
      };
      int read = 0;
      const QStringList found = SkrTestUtils::sourceLines( &opensFileByName, read );
      QMap<QString, int> counts;
      for ( const QString &line : found )
        ++counts[line.section( QLatin1Char( ':' ), 0, 0 )];
      QVERIFY( read > 100 );
      QStringList unlisted;
      for ( auto it = counts.constBegin(); it != counts.constEnd(); ++it )
      {
        if ( it.value() > allowed.value( it.key() ) )
        {
          for ( const QString &line : qAsConst( found ) )
          {
            if ( line.startsWith( it.key() + QLatin1Char( ':' ) ) )
              unlisted << line;
          }
        }
      }
      QVERIFY2( unlisted.isEmpty(), qPrintable( QStringLiteral( "files opened by name past SkrLocalFile (listed: %1):\n" )
                                                .arg( allowed.size() ) + unlisted.join( '\n' ) ) );
      // the list names no open that is gone (what it lets through stays what it says)
      for ( auto it = allowed.constBegin(); it != allowed.constEnd(); ++it )
        QVERIFY2( counts.value( it.key() ) == it.value(), qPrintable( QStringLiteral( "%1 opens %2 files by name, the list says %3" )
                  .arg( it.key() ).arg( counts.value( it.key() ) ).arg( it.value() ) ) );
    }

    // A scope that writes (pyramids, edits) changes the file system only in the source's
    // place: removing, renaming or making a folder elsewhere fails; in the place, it works on
    // what the write made there.
    void changesStayInPlace()
    {
      SkrApplication::registerOgrDrivers();
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString d = dir.path();
      QVERIFY( QDir( d ).mkpath( QStringLiteral( "data" ) ) );
      const QString source = d + QStringLiteral( "/data/r.tif" );
      writeSmallRaster( source );
      const QString outside = d + QStringLiteral( "/outside.txt" );
      const QString inside = d + QStringLiteral( "/data/inside.txt" );
      write( outside, "keep" );
      const SkrSourceAccess::Confinement confinement( source.toUtf8(), QString() );
      {
        const SkrSourceAccess::ConfinementScope confined( confinement, true );
        VSILFILE *made = VSIFOpenL( inside.toUtf8().constData(), "wb" );
        QVERIFY( made );
        QCOMPARE( static_cast<int>( VSIFWriteL( "mine", 1, 4, made ) ), 4 );
        QCOMPARE( VSIFCloseL( made ), 0 );
        QVERIFY( VSIUnlink( outside.toUtf8().constData() ) != 0 );
        QVERIFY( VSIRename( inside.toUtf8().constData(), ( d + QStringLiteral( "/moved.txt" ) ).toUtf8().constData() ) != 0 );
        QVERIFY( VSIMkdir( ( d + QStringLiteral( "/made" ) ).toUtf8().constData(), 0755 ) != 0 );
        QVERIFY( VSIRename( inside.toUtf8().constData(), ( d + QStringLiteral( "/data/renamed.txt" ) ).toUtf8().constData() ) == 0 );
        QVERIFY( VSIUnlink( ( d + QStringLiteral( "/data/renamed.txt" ) ).toUtf8().constData() ) == 0 );
      }
      QVERIFY( QFileInfo::exists( outside ) );
      QVERIFY( !QFileInfo::exists( d + QStringLiteral( "/moved.txt" ) ) && !QFileInfo::exists( d + QStringLiteral( "/made" ) ) );
      QVERIFY( !QFileInfo::exists( d + QStringLiteral( "/data/renamed.txt" ) ) );
    }

    // No read creates or writes a file: a GML file without its .gfs is read and no .gfs
    // appears (also through a dangling link there, also opened inside an OGR virtual file);
    // the FITS library's extended names ("in.fits(out)" copies the file to out) are not
    // handed on. Writing still writes where it is no read: pyramids of a raster.
    void readingWritesNothing_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::newRow( "GML without its .gfs" ) << "gml";
      QTest::newRow( "GML whose .gfs is a dangling link" ) << "gml-link";
      QTest::newRow( "GML inside an OGR virtual file" ) << "gml-vrt";
      QTest::newRow( "FITS copy to a file named in the open syntax" ) << "fits-copy";
      QTest::newRow( "FITS file named plainly" ) << "fits-plain";
      QTest::newRow( "pyramids of a GeoTIFF are written" ) << "pyramids";
      QTest::newRow( "a large OpenStreetMap file keeps its index in the program's temporary folder" ) << "osm";
    }

    void readingWritesNothing()
    {
      QFETCH( QString, kind );
      QTemporaryDir dir;
      QTemporaryDir elsewhere;
      QVERIFY( dir.isValid() && elsewhere.isValid() );
      const QString d = dir.path();
      const QString target = elsewhere.filePath( QStringLiteral( "authorized_keys" ) );

      if ( kind.startsWith( QLatin1String( "gml" ) ) )
      {
        QVERIFY( !formatFixture( QStringLiteral( "GML" ), false, QStringLiteral( "gml" ), d ).isEmpty() );
        QFile::remove( d + QStringLiteral( "/data.gfs" ) );
        QFile::remove( d + QStringLiteral( "/data.xsd" ) );
        if ( kind == QLatin1String( "gml-link" ) )
          QVERIFY( QFile::link( target, d + QStringLiteral( "/data.gfs" ) ) );
        QString source = d + QStringLiteral( "/data.gml" );
        if ( kind == QLatin1String( "gml-vrt" ) )
        {
          write( source = d + QStringLiteral( "/v.vrt" ), "<OGRVRTDataSource><OGRVRTLayer name=\"data\"><SrcDataSource relativeToVRT=\"1\">data.gml</SrcDataSource>"
                 "<SrcLayer>data</SrcLayer></OGRVRTLayer></OGRVRTDataSource>" );
        }
        const QByteArray before = folderDigest( d );
        {
          SkrVectorLayer layer( source, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
          QVERIFY2( layer.isValid(), qPrintable( layer.dataProvider()->errors().join( '\n' ) ) );
          QCOMPARE( layer.featureCount(), 3L );
        }
        QCOMPARE( folderDigest( d ), before );
        QVERIFY( !QFileInfo::exists( d + QStringLiteral( "/data.gfs" ) ) );
        QVERIFY( !QFileInfo::exists( target ) );
      }
      else if ( kind.startsWith( QLatin1String( "fits" ) ) )
      {
        const QString fits = formatFixture( QStringLiteral( "FITS" ), true, QStringLiteral( "fits" ), d );
        QVERIFY( !fits.isEmpty() );
        const bool copy = kind == QLatin1String( "fits-copy" );
        const QString source = copy ? QStringLiteral( "FITS:\"%1(%2)\":1" ).arg( fits, target ) : fits;
        for ( const bool gdalItself : { false, true } )
        {
          QString error;
          const QByteArray pixels = pixelsOf( source, gdalItself, &error );
          QCOMPARE( pixels.isEmpty(), copy );
          if ( copy )
            QVERIFY2( error.contains( QLatin1String( "plain name" ) ), qPrintable( error ) );
        }
        QVERIFY( !QFileInfo::exists( target ) );
      }
      else if ( kind == QLatin1String( "osm" ) )
      {
        // past a megabyte of nodes the driver moves its index from memory into temporary files
        const int nodes = 200000;
        const int ways = nodes / 20;
        QFile file( d + QStringLiteral( "/big.osm" ) );
        QVERIFY( file.open( QIODevice::WriteOnly ) );
        QByteArray text = "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";
        for ( int i = 1; i <= nodes; ++i )
          text += QStringLiteral( "<node id=\"%1\" lat=\"%2\" lon=\"%3\"/>\n" ).arg( i ).arg( 49 + ( i % 1000 ) / 1000.0 ).arg( 6 + ( i / 1000 ) / 1000.0 ).toLatin1();
        for ( int w = 1; w <= ways; ++w )
        {
          text += QByteArray( "<way id=\"" ) + QByteArray::number( w ) + "\">";
          for ( int k = 0; k < 20; ++k )
            text += QByteArray( "<nd ref=\"" ) + QByteArray::number( 1 + ( w * 7919 + k * 104729 ) % nodes ) + "\"/>";
          text += "<tag k=\"highway\" v=\"road\"/></way>\n";
        }
        text += "</osm>\n";
        QCOMPARE( file.write( text ), qint64( text.size() ) );
        file.close();
        const QByteArray before = folderDigest( d );
        CPLSetConfigOption( "OSM_MAX_TMPFILE_SIZE", "1" );
        long read = 0;
        {
          SkrVectorLayer layer( d + QStringLiteral( "/big.osm|layername=lines" ), QStringLiteral( "l" ), QStringLiteral( "ogr" ), false );
          QVERIFY( layer.isValid() );
          SkrVectorDataProvider *provider = layer.dataProvider();
          provider->select( SkrAttributeList(), SkrRectangle(), true, false );
          SkrFeature feature;
          while ( provider->nextFeature( feature ) )
            ++read;
        }
        CPLSetConfigOption( "OSM_MAX_TMPFILE_SIZE", nullptr );
        QCOMPARE( read, long( ways ) );
        QCOMPARE( folderDigest( d ), before );
      }
      else
      {
        const QString tif = formatFixture( QStringLiteral( "GTiff" ), true, QStringLiteral( "tif" ), d );
        SkrRasterLayer layer( tif, QStringLiteral( "r" ) );
        QVERIFY( layer.isValid() );
        SkrRasterPyramid level;
        level.level = 2;
        level.build = true;
        QCOMPARE( layer.dataProvider()->buildPyramids( { level } ), QString() );
        QVERIFY( QFileInfo::exists( tif + QStringLiteral( ".ovr" ) ) );
      }
    }

    // An SVG marker or fill that names a named pipe: drawn as a missing file, not waited for
    void svgFilesThatArePipes()
    {
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString fifo = dir.filePath( QStringLiteral( "marker.svg" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      const int bound = 30;
      PipeWatch pipe( fifo, bound );
      QElapsedTimer timer;
      timer.start();
      SkrMarkerSymbolV2 marker( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( fifo, 6 ) );
      QVERIFY( !SkrSymbolLayerV2Utils::symbolPreviewImage( &marker, QSize( 32, 32 ) ).isNull() );
      SkrFillSymbolV2 fill( SkrSymbolLayerV2List() << new SkrSVGFillSymbolLayer( fifo, 8 ) );
      QVERIFY( !SkrSymbolLayerV2Utils::symbolPreviewImage( &fill, QSize( 32, 32 ) ).isNull() );
      QSvgRenderer renderer;
      QVERIFY( !SkrSvgMarkerSymbolLayerV2::loadSvgFile( renderer, fifo ) );
      QVERIFY2( timer.elapsed() < bound * 1000, qPrintable( QStringLiteral( "waited %1 ms" ).arg( timer.elapsed() ) ) );
      // an ordinary file still loads
      const QString svg = dir.filePath( QStringLiteral( "ok.svg" ) );
      write( svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>" );
      QVERIFY( SkrSvgMarkerSymbolLayerV2::loadSvgFile( renderer, svg ) );
    }

  private:
    //! An SVG drawing of a red square with a picture of \a href over its left half.
    static QByteArray svgWithPicture( const QString &href, const QByteArray &prolog = QByteArray(), const QByteArray &pictureAttributes = QByteArray() )
    {
      return prolog + "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
             "<rect width=\"10\" height=\"10\" fill=\"red\"/>"
             + ( href.isNull() ? QByteArray() : "<image width=\"5\" height=\"10\" xlink:href=\"" + href.toHtmlEscaped().toUtf8() + "\"" + pictureAttributes + "/>" )
             + "</svg>";
    }

    //! A blue picture of 4 x 4 pixels in the format \a format.
    static QByteArray bluePicture( const char *format = "PNG" )
    {
      QImage image( 4, 4, QImage::Format_ARGB32 );
      image.fill( Qt::blue );
      QByteArray bytes;
      QBuffer buffer( &bytes );
      buffer.open( QIODevice::WriteOnly );
      image.save( &buffer, format );
      return bytes;
    }

    //! The SVG drawing \a svg drawn on white into 10 x 10 pixels (a null image when it does not load).
    static QImage drawnSvgFile( const QString &path )
    {
      QSvgRenderer renderer;
      if ( !SkrSvgMarkerSymbolLayerV2::loadSvgFile( renderer, path ) )
        return QImage();
      QImage image( 10, 10, QImage::Format_ARGB32 );
      image.fill( Qt::white );
      QPainter painter( &image );
      renderer.render( &painter );
      return image;
    }

  private slots:
    // Pictures and SVG drawings that a project or a style names, and the pictures an SVG
    // drawing references ("<image>"): a named pipe there is not waited for and a device is
    // not read, whatever reads the file (SVG markers and fills, the composer's pictures and
    // arrows, the classic markers and textures). A drawing is drawn without what it may not
    // read.
    void localFilesReadAsData_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<bool>( "drawing" ); // the file is a drawing that is drawn without the picture
      QTest::addColumn<QString>( "leftOut" ); // what the drawing's reader says of the picture left out
      QTest::newRow( "the file is a named pipe" ) << "pipe" << false << "";
      QTest::newRow( "the file is a device" ) << "device" << false << "";
      QTest::newRow( "picture: a named pipe, absolute" ) << "image-pipe" << true << "not a regular file";
      QTest::newRow( "picture: a named pipe beside the drawing" ) << "image-pipe-relative" << true << "not a regular file";
      // (a device lies outside the drawing's folder: the place refuses it before it is looked at)
      QTest::newRow( "picture: a device" ) << "image-device" << true << "lies outside";
      QTest::newRow( "picture: a link to a device" ) << "image-device-link" << true << "lies outside";
      QTest::newRow( "picture: inline drawing that references a named pipe" ) << "image-inline-svg" << true << "not a regular file";
      QTest::newRow( "picture: inline drawing claiming to be a PNG" ) << "image-inline-svg-as-png" << true << "not a regular file";
      QTest::newRow( "picture: a drawing beside it that references a named pipe" ) << "image-nested-file" << true << "not a regular file";
      QTest::newRow( "picture: written by an entity, its reference by the document type" ) << "image-entity" << true << "not a regular file";
      QTest::newRow( "picture: the document type's default reference" ) << "image-attlist" << true << "not a regular file";
      QTest::newRow( "picture: in a compressed drawing" ) << "image-compressed" << true << "not a regular file";
      QTest::newRow( "picture: in a drawing named .png" ) << "image-svg-named-png" << true << "not a regular file";
      QTest::newRow( "picture: a drawing that references itself" ) << "image-itself" << true << "nested more than";
      QTest::newRow( "picture: an address" ) << "image-address" << true << "not a file name";
    }

    void localFilesReadAsData()
    {
      QFETCH( QString, kind );
      QFETCH( bool, drawing );
      QFETCH( QString, leftOut );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString fifo = dir.filePath( QStringLiteral( "pipe.png" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      const int bound = 30;
      PipeWatch pipe( fifo, bound );

      QString file = dir.filePath( QStringLiteral( "drawing.svg" ) );
      if ( kind == QLatin1String( "pipe" ) )
        file = fifo;
      else if ( kind == QLatin1String( "device" ) )
        QVERIFY( QFile::link( QStringLiteral( "/dev/zero" ), file ) );
      else if ( kind == QLatin1String( "image-pipe" ) )
        write( file, svgWithPicture( fifo ) );
      else if ( kind == QLatin1String( "image-pipe-relative" ) )
        write( file, svgWithPicture( QStringLiteral( "pipe.png" ) ) );
      else if ( kind == QLatin1String( "image-device" ) )
        write( file, svgWithPicture( QStringLiteral( "/dev/urandom" ) ) );
      else if ( kind == QLatin1String( "image-device-link" ) )
      {
        QVERIFY( QFile::link( QStringLiteral( "/dev/zero" ), dir.filePath( QStringLiteral( "zero.png" ) ) ) );
        write( file, svgWithPicture( QStringLiteral( "zero.png" ) ) );
      }
      else if ( kind == QLatin1String( "image-inline-svg" ) || kind == QLatin1String( "image-inline-svg-as-png" ) )
      {
        const QString type = kind.endsWith( QLatin1String( "png" ) ) ? QStringLiteral( "image/png" ) : QStringLiteral( "image/svg+xml" );
        write( file, svgWithPicture( QStringLiteral( "data:%1;base64," ).arg( type ) + QString::fromLatin1( svgWithPicture( fifo ).toBase64() ) ) );
      }
      else if ( kind == QLatin1String( "image-nested-file" ) )
      {
        write( dir.filePath( QStringLiteral( "inner.svg" ) ), svgWithPicture( QStringLiteral( "pipe.png" ) ) );
        write( file, svgWithPicture( QStringLiteral( "inner.svg" ) ) );
      }
      else if ( kind == QLatin1String( "image-entity" ) )
      {
        // the element is only there once the entity is expanded, its reference comes from the document type
        QByteArray svg = svgWithPicture( QString(), "<!DOCTYPE svg [<!ATTLIST image xlink:href CDATA \"" + fifo.toUtf8()
                                         + "\"><!ENTITY e \"&#60;im&#97;ge width='5' height='10'/&#62;\">]>" );
        svg.replace( "</svg>", "&e;</svg>" );
        write( file, svg );
      }
      else if ( kind == QLatin1String( "image-attlist" ) )
      {
        QByteArray svg = svgWithPicture( QString(), "<!DOCTYPE svg [<!ATTLIST image xlink:href CDATA \"" + fifo.toUtf8() + "\">]>" );
        svg.replace( "</svg>", "<image width=\"5\" height=\"10\"/></svg>" );
        write( file, svg );
      }
      else if ( kind == QLatin1String( "image-compressed" ) )
      {
        writeVsi( QStringLiteral( "/vsigzip/" ) + dir.filePath( QStringLiteral( "drawing.svgz" ) ), svgWithPicture( fifo ) );
        file = dir.filePath( QStringLiteral( "drawing.svgz" ) );
      }
      else if ( kind == QLatin1String( "image-svg-named-png" ) )
      {
        write( file = dir.filePath( QStringLiteral( "picture.png" ) ), svgWithPicture( fifo ) );
      }
      else if ( kind == QLatin1String( "image-itself" ) )
      {
        QByteArray svg = svgWithPicture( QStringLiteral( "drawing.svg" ) );
        svg.replace( "</svg>", "<image width=\"5\" height=\"10\" xlink:href=\"drawing.svg\"/></svg>" );
        write( file, svg );
      }
      else if ( kind == QLatin1String( "image-address" ) )
      {
        write( file, svgWithPicture( QStringLiteral( "file://" ) + fifo ) );
      }

      QElapsedTimer timer;
      timer.start();
      if ( !drawing )
      {
        // the first bytes of a file, as formats are told apart by them
        QByteArray head;
        QString error;
        QVERIFY( !SkrLocalFile::readHead( file, 64, head, &error ) && head.isEmpty() && error.contains( QLatin1String( "not a regular file" ) ) );
      }
      // the readers of the library, as drawing calls them
      SkrMarkerSymbolV2 marker( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( file, 6 ) );
      QVERIFY( !SkrSymbolLayerV2Utils::symbolPreviewImage( &marker, QSize( 32, 32 ) ).isNull() );
      SkrFillSymbolV2 fill( SkrSymbolLayerV2List() << new SkrSVGFillSymbolLayer( file, 8 ) );
      QVERIFY( !SkrSymbolLayerV2Utils::symbolPreviewImage( &fill, QSize( 32, 32 ) ).isNull() );
      QVERIFY( !SkrMarkerCatalogue::instance()->imageMarker( QStringLiteral( "svg:" ) + file, 8, QPen( Qt::black ), QBrush( Qt::red ) ).isNull() );
      SkrSymbol texture( Skerry::Polygon );
      texture.setCustomTexture( file );
      texture.setFillStyle( Qt::TexturePattern );
      SkrComposition composition( nullptr );
      SkrComposerArrow *arrow = new SkrComposerArrow( QPointF( 0, 0 ), QPointF( 50, 0 ), &composition );
      composition.addComposerArrow( arrow );
      arrow->setStartMarker( file );
      arrow->setEndMarker( file );
      arrow->setMarkerMode( SkrComposerArrow::SvgMarker );
      SkrComposerPicture *picture = new SkrComposerPicture( &composition );
      composition.addComposerPicture( picture );
      picture->setSceneRect( QRectF( 0, 0, 20, 20 ) );
      picture->setPictureFile( file );
      QImage page( 100, 50, QImage::Format_ARGB32 );
      page.fill( Qt::white );
      {
        QPainter painter( &page );
        arrow->paint( &painter, nullptr, nullptr );
        picture->paint( &painter, nullptr, nullptr );
      }
      QVERIFY2( timer.elapsed() < bound * 1000, qPrintable( QStringLiteral( "waited %1 ms" ).arg( timer.elapsed() ) ) );

      // what the reader tells
      QString error;
      QStringList skipped;
      const QByteArray svg = SkrLocalFile::readSvg( file, &error, &skipped );
      QCOMPARE( !svg.isEmpty(), drawing );
      if ( drawing )
      {
        QVERIFY2( !skipped.isEmpty() && skipped.first().contains( leftOut ), qPrintable( skipped.join( '\n' ) ) );
        // the rest of the drawing is drawn
        const QImage drawn = drawnSvgFile( file );
        QVERIFY( !drawn.isNull() );
        QCOMPARE( drawn.pixel( 8, 5 ), qRgb( 255, 0, 0 ) );
      }
      else
      {
        QVERIFY2( error.contains( QLatin1String( "not a regular file" ) ), qPrintable( error ) );
        QVERIFY( SkrLocalFile::readImage( file, &error ).isNull() );
        QVERIFY2( error.contains( QLatin1String( "not a regular file" ) ), qPrintable( error ) );
      }
      QVERIFY2( timer.elapsed() < bound * 1000, qPrintable( QStringLiteral( "waited %1 ms" ).arg( timer.elapsed() ) ) );
    }

    // The pictures an SVG drawing references are drawn as before, whichever way it references them
    void svgPicturesStillDrawn_data()
    {
      QTest::addColumn<QString>( "href" ); // %1: the folder of the drawing
      QTest::addColumn<QString>( "drawing" ); // the file name of the drawing
      QTest::newRow( "beside it" ) << "blue.png" << "drawing.svg";
      QTest::newRow( "in a folder beside it" ) << "sub/blue.png" << "drawing.svg";
      QTest::newRow( "by its absolute path" ) << "%1/blue.png" << "drawing.svg";
      QTest::newRow( "a JPEG with another suffix" ) << "blue.dat" << "drawing.svg";
      QTest::newRow( "inline" ) << "data:image/png;base64,INLINE" << "drawing.svg";
      QTest::newRow( "a drawing beside it, which references its own picture" ) << "sub/inner.svg" << "drawing.svg";
      QTest::newRow( "a compressed drawing" ) << "blue.png" << "drawing.svgz";
      QTest::newRow( "a drawing named .png" ) << "blue.png" << "drawing.png";
    }

    void svgPicturesStillDrawn()
    {
      QFETCH( QString, href );
      QFETCH( QString, drawing );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() && QDir( dir.path() ).mkpath( QStringLiteral( "sub" ) ) );
      write( dir.filePath( QStringLiteral( "blue.png" ) ), bluePicture() );
      write( dir.filePath( QStringLiteral( "sub/blue.png" ) ), bluePicture() );
      write( dir.filePath( QStringLiteral( "blue.dat" ) ), bluePicture( "JPEG" ) );
      // a drawing of its own picture, over all of it
      QByteArray inner = svgWithPicture( QStringLiteral( "blue.png" ) );
      inner.replace( "width=\"5\"", "width=\"10\"" );
      write( dir.filePath( QStringLiteral( "sub/inner.svg" ) ), inner );

      if ( href.contains( QLatin1String( "%1" ) ) )
        href = href.arg( dir.path() );
      href.replace( QLatin1String( "INLINE" ), QString::fromLatin1( bluePicture().toBase64() ) );
      const QString file = dir.filePath( drawing );
      if ( drawing.endsWith( QLatin1String( ".svgz" ) ) )
        writeVsi( QStringLiteral( "/vsigzip/" ) + file, svgWithPicture( href ) );
      else
        write( file, svgWithPicture( href ) );

      const QImage drawn = drawnSvgFile( file );
      QVERIFY( !drawn.isNull() );
      const QColor left = drawn.pixelColor( 2, 5 );
      QVERIFY2( left.blue() > 200 && left.red() < 60, qPrintable( left.name() ) );
      QCOMPARE( drawn.pixel( 8, 5 ), qRgb( 255, 0, 0 ) );
      // a texture or a composer picture of it shows it too
      const QImage picture = SkrLocalFile::readImage( file );
      QVERIFY( !picture.isNull() );
      QVERIFY2( picture.pixelColor( picture.width() / 5, picture.height() / 2 ).blue() > 200, qPrintable( picture.pixelColor( 2, 5 ).name() ) );
    }

    // A picture inside an SVG drawing is decoded whole every time the drawing is read: a PNG
    // of 40000 pixels square in a few hundred bytes took 20 seconds and half a gigabyte for
    // each size of a marker. A picture of more than 16 million pixels by its header, or of
    // more than 16 MB, is left out before anything of it is decoded, inline or referenced,
    // and the drawing draws the rest; an ordinary picture inside still shows.
    void svgPictureSizes_data()
    {
      QTest::addColumn<QString>( "href" );
      QTest::addColumn<bool>( "shown" );
      QTest::addColumn<QString>( "leftOut" ); // what the reader says of the picture left out
      QTest::newRow( "inline PNG of 40000 pixels square" ) << "data:image/png;base64,HUGE" << false << "40000 x 40000 pixels";
      QTest::newRow( "PNG of 40000 pixels square beside it" ) << "huge.png" << false << "40000 x 40000 pixels";
      QTest::newRow( "inline PNG of 5000 x 4000 pixels" ) << "data:image/png;base64,LARGE" << false << "5000 x 4000 pixels";
      QTest::newRow( "picture of 17 MB beside it" ) << "heavy.png" << false << "MB";
      QTest::newRow( "inline ordinary PNG" ) << "data:image/png;base64,BLUE" << true << "";
      QTest::newRow( "ordinary PNG beside it" ) << "blue.png" << true << "";
    }

    void svgPictureSizes()
    {
      QFETCH( QString, href );
      QFETCH( bool, shown );
      QFETCH( QString, leftOut );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QByteArray huge = SkrTestUtils::pngOfSize( 40000, 40000 );
      QVERIFY( huge.size() < 20000 );
      {
        // (the header is one the image readers take)
        QByteArray bytes = huge;
        QBuffer buffer( &bytes );
        buffer.open( QIODevice::ReadOnly );
        QCOMPARE( QImageReader( &buffer ).size(), QSize( 40000, 40000 ) );
      }
      write( dir.filePath( QStringLiteral( "huge.png" ) ), huge );
      write( dir.filePath( QStringLiteral( "blue.png" ) ), bluePicture() );
      write( dir.filePath( QStringLiteral( "heavy.png" ) ), bluePicture() + QByteArray( 17 * 1024 * 1024, '\0' ) );
      href.replace( QLatin1String( "HUGE" ), QString::fromLatin1( huge.toBase64() ) );
      href.replace( QLatin1String( "LARGE" ), QString::fromLatin1( SkrTestUtils::pngOfSize( 5000, 4000 ).toBase64() ) );
      href.replace( QLatin1String( "BLUE" ), QString::fromLatin1( bluePicture().toBase64() ) );
      const QString file = dir.filePath( QStringLiteral( "drawing.svg" ) );
      write( file, svgWithPicture( href ) );

      QElapsedTimer timer;
      timer.start();
      QString error;
      QStringList skipped;
      QVERIFY2( !SkrLocalFile::readSvg( file, &error, &skipped ).isEmpty(), qPrintable( error ) );
      if ( shown )
        QVERIFY2( skipped.isEmpty(), qPrintable( skipped.join( '\n' ) ) );
      else
        QVERIFY2( skipped.size() == 1 && skipped.first().contains( leftOut ), qPrintable( skipped.join( '\n' ) ) );
      // drawn as a marker draws it: the rest of the drawing, the picture where it may be
      const QImage drawn = drawnSvgFile( file );
      QVERIFY( !drawn.isNull() );
      const QColor left = drawn.pixelColor( 2, 5 );
      QCOMPARE( left.blue() > 200 && left.red() < 60, shown );
      QCOMPARE( drawn.pixel( 8, 5 ), qRgb( 255, 0, 0 ) );
      QVERIFY2( timer.elapsed() < 5000, qPrintable( QStringLiteral( "took %1 ms" ).arg( timer.elapsed() ) ) );
    }

    // The pictures a designer form names (a layer's edit form, a form annotation) are opened
    // by the form loader by their names, and an SVG drawing there by the SVG reader, with every
    // picture it references: a named pipe anywhere among them leaves the picture out of the
    // form instead of holding the loader.
    void designerFormPictures_data()
    {
      QTest::addColumn<QString>( "picture" ); // what the form's label shows, beside the form
      QTest::addColumn<bool>( "shown" );
      QTest::newRow( "a picture" ) << "blue.png" << true;
      QTest::newRow( "a named pipe" ) << "pipe.png" << false;
      QTest::newRow( "an SVG drawing of a picture beside it" ) << "drawing.svg" << true;
      QTest::newRow( "an SVG drawing that references a named pipe" ) << "pipe-drawing.svg" << false;
      QTest::newRow( "an SVG drawing named .png that references a named pipe" ) << "pipe-drawing.png" << false;
      QTest::newRow( "an SVG drawing of a drawing that references a named pipe" ) << "nested.svg" << false;
    }

    void designerFormPictures()
    {
      QFETCH( QString, picture );
      QFETCH( bool, shown );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString fifo = dir.filePath( QStringLiteral( "pipe.png" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      const int bound = 30;
      PipeWatch pipe( fifo, bound );
      write( dir.filePath( QStringLiteral( "blue.png" ) ), bluePicture() );
      write( dir.filePath( QStringLiteral( "drawing.svg" ) ), svgWithPicture( QStringLiteral( "blue.png" ) ) );
      write( dir.filePath( QStringLiteral( "pipe-drawing.svg" ) ), svgWithPicture( fifo ) );
      write( dir.filePath( QStringLiteral( "pipe-drawing.png" ) ), svgWithPicture( QStringLiteral( "pipe.png" ) ) );
      write( dir.filePath( QStringLiteral( "nested.svg" ) ), svgWithPicture( QStringLiteral( "pipe-drawing.svg" ) ) );
      const QString form = dir.filePath( QStringLiteral( "form.ui" ) );
      write( form, "<ui version=\"4.0\"><class>Form</class><widget class=\"QLabel\" name=\"label\">"
             "<property name=\"pixmap\"><pixmap>" + picture.toUtf8() + "</pixmap></property></widget></ui>" );

      QElapsedTimer timer;
      timer.start();
      QString error;
      std::unique_ptr<QWidget> widget( SkrDesignerForm::load( form, nullptr, &error ) );
      QVERIFY2( widget, qPrintable( error ) );
      const QLabel *label = qobject_cast<const QLabel *>( widget.get() );
      QVERIFY( label );
      QCOMPARE( !label->pixmap( Qt::ReturnByValue ).isNull(), shown );
      QVERIFY2( timer.elapsed() < bound * 1000, qPrintable( QStringLiteral( "waited %1 ms" ).arg( timer.elapsed() ) ) );

      // what is left out is told
      QByteArray data;
      QVERIFY( SkrLocalFile::read( form, data ) );
      QStringList skipped;
      QVERIFY( !SkrDesignerForm::checkedPictures( data, dir.path(), &skipped ).isEmpty() );
      QCOMPARE( skipped.isEmpty(), shown );
      QVERIFY2( shown || skipped.first().contains( QLatin1String( "not a regular file" ) ), qPrintable( skipped.join( '\n' ) ) );
    }

    // PROJ reads the file an "+init=" names: a named pipe there is refused, not waited on
    void projInitFileThatIsAPipe()
    {
      QTemporaryDir dir;
      const QString fifo = dir.filePath( QStringLiteral( "defs" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      QElapsedTimer timer;
      timer.start();
      SkrCoordinateReferenceSystem crs;
      QVERIFY( !crs.createFromProj4( QStringLiteral( "+init=%1:1" ).arg( fifo ) ) );
      QVERIFY( !crs.createFromString( QStringLiteral( "proj4:+init=%1:2 +no_defs" ).arg( fifo ) ) );
      QVERIFY( timer.elapsed() < 10000 );
      // an ordinary definition still reads
      QVERIFY( crs.createFromProj4( QStringLiteral( "+proj=longlat +datum=WGS84 +no_defs" ) ) );
    }

  private:
    /**
     * Transforms \a x, \a y from the CRS \a text (a PROJ string, or of \a form "wkt2" or
     * "projjson") to WGS 84 as \a context does it: the program ("program"), GDAL ("gdal"), a
     * context made as GDAL and SpatiaLite make theirs ("made") or PROJ's default one
     * ("default"); a pipeline runs as it is. Whether a point came out.
     */
    static bool transformIn( const QString &context, const QString &form, const QString &text, double &x, double &y )
    {
      bool transformed = false;
      if ( context == QLatin1String( "program" ) )
      {
        SkrCoordinateReferenceSystem crs;
        if ( !( form == QLatin1String( "proj" ) ? crs.createFromProj4( text ) : crs.createFromWkt( text ) ) )
          return false;
        SkrCoordinateReferenceSystem wgs84;
        wgs84.createFromEpsg( 4326 );
        const SkrCoordinateTransform transform( crs, wgs84 );
        try
        {
          const SkrPoint p = transform.transform( x, y );
          x = p.x();
          y = p.y();
          transformed = true;
        }
        catch ( const SkrCsException & )
        {
        }
      }
      else if ( context == QLatin1String( "gdal" ) )
      {
        OGRSpatialReferenceH source = OSRNewSpatialReference( nullptr );
        OGRSpatialReferenceH target = OSRNewSpatialReference( nullptr );
        OSRSetAxisMappingStrategy( source, OAMS_TRADITIONAL_GIS_ORDER );
        OSRSetAxisMappingStrategy( target, OAMS_TRADITIONAL_GIS_ORDER );
        CPLPushErrorHandler( CPLQuietErrorHandler );
        if ( OSRSetFromUserInput( source, text.toUtf8().constData() ) == OGRERR_NONE && OSRImportFromEPSG( target, 4326 ) == OGRERR_NONE )
        {
          if ( OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation( source, target ) )
          {
            transformed = OCTTransform( ct, 1, &x, &y, nullptr ) && std::isfinite( x ) && std::isfinite( y );
            OCTDestroyCoordinateTransformation( ct );
          }
        }
        CPLPopErrorHandler();
        OSRDestroySpatialReference( source );
        OSRDestroySpatialReference( target );
      }
      else
      {
        // a context made as GDAL and SpatiaLite make theirs, or PROJ's default one
        PJ_CONTEXT *ctx = context == QLatin1String( "made" ) ? proj_context_create() : nullptr;
        proj_log_level( ctx, PJ_LOG_NONE );
        PJ *operation = text.startsWith( QLatin1String( "+proj=pipeline" ) ) ? proj_create( ctx, text.toUtf8().constData() )
                        : proj_create_crs_to_crs( ctx, text.toUtf8().constData(), "EPSG:4326", nullptr );
        if ( operation && !text.startsWith( QLatin1String( "+proj=pipeline" ) ) )
        {
          PJ *normalized = proj_normalize_for_visualization( ctx, operation );
          proj_destroy( operation );
          operation = normalized;
        }
        if ( operation )
        {
          const PJ_COORD result = proj_trans( operation, PJ_FWD, proj_coord( x, y, 0, 0 ) );
          transformed = std::isfinite( result.xy.x ) && std::isfinite( result.xy.y ) && proj_errno( operation ) == 0;
          x = result.xy.x;
          y = result.xy.y;
          proj_destroy( operation );
        }
        if ( ctx )
          proj_context_destroy( ctx );
      }
      return transformed;
    }

  private slots:
    // PROJ opens the grid and init files a CRS names by itself, past GDAL's file system, in
    // every context of the process: the program's own, one made as GDAL and SpatiaLite make
    // theirs, PROJ's default one and GDAL's. A named pipe (a grid, one in a list, an optional
    // one, an init file, a pipeline's grids, in a PROJ string, WKT2 or PROJJSON), standard
    // input and a device are never opened, and a grid outside PROJ's data folders is not read
    // (nor opened at all). The twins: a grid named by its bare name, or by its path in PROJ's
    // folder, moves the point as PROJ's own tools do.
    void localFileHeads()
    {
      // the first bytes of a file: as many as asked where it holds them, else all it holds
      QTemporaryDir dir;
      QByteArray bytes( 1000, '\0' );
      for ( int i = 0; i < bytes.size(); ++i )
        bytes[i] = static_cast<char>( 'a' + i % 26 );
      const QString path = dir.filePath( QStringLiteral( "data.bin" ) );
      write( path, bytes );
      for ( const qint64 length : { qint64( 0 ), qint64( 10 ), qint64( 999 ), qint64( 1000 ), qint64( 1001 ), qint64( 1 << 20 ) } )
      {
        QByteArray head( "stale" );
        qint64 size = -1;
        QVERIFY( SkrLocalFile::readHead( path, length, head, nullptr, &size ) );
        QCOMPARE( head, bytes.left( static_cast<int>( length ) ) );
        QCOMPARE( size, qint64( 1000 ) );
      }
      QByteArray head( "stale" );
      QString error;
      QVERIFY( !SkrLocalFile::readHead( dir.filePath( QStringLiteral( "missing.bin" ) ), 10, head, &error ) );
      QVERIFY( head.isEmpty() && error.contains( QLatin1String( "missing.bin" ) ) );
      QVERIFY( !SkrLocalFile::readHead( dir.path(), 10, head, &error ) && head.isEmpty() );
    }

    void projFilesFromTheirFolders_data()
    {
      QTest::addColumn<QString>( "definition" ); // %1: a named pipe; %2: a copy of the grid outside PROJ's folders; %3: PROJ's folder of it
      QTest::addColumn<QString>( "form" );       // "proj", "wkt2", "projjson"
      QTest::addColumn<QString>( "context" );    // "program", "made", "default", "gdal"
      QTest::addColumn<bool>( "shifted" );       // whether the grid moves the point

      const QString ntf = QStringLiteral( "+proj=longlat +ellps=clrk80ign +nadgrids=%1 +no_defs" );
      const QString shift = QStringLiteral( "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=hgridshift +grids=%1 "
                                            "+step +proj=unitconvert +xy_in=rad +xy_out=deg" );
      QTest::newRow( "grid that is a named pipe" ) << ntf.arg( QStringLiteral( "%1" ) ) << "proj" << "program" << false;
      QTest::newRow( "grid that is a named pipe, GDAL's context" ) << ntf.arg( QStringLiteral( "%1" ) ) << "proj" << "gdal" << false;
      QTest::newRow( "grid that is a named pipe, a library's context" ) << ntf.arg( QStringLiteral( "%1" ) ) << "proj" << "made" << false;
      QTest::newRow( "grid that is a named pipe, PROJ's default context" ) << ntf.arg( QStringLiteral( "%1" ) ) << "proj" << "default" << false;
      QTest::newRow( "grid list ending in a named pipe" ) << ntf.arg( QStringLiteral( "ntf_r93.gsb,%1" ) ) << "proj" << "program" << false;
      QTest::newRow( "optional grid that is a named pipe" ) << ntf.arg( QStringLiteral( "@%1" ) ) << "proj" << "made" << false;
      QTest::newRow( "grid that is standard input" ) << ntf.arg( QStringLiteral( "/dev/stdin" ) ) << "proj" << "program" << false;
      QTest::newRow( "grid that is a device" ) << ntf.arg( QStringLiteral( "/dev/zero" ) ) << "proj" << "gdal" << false;
      QTest::newRow( "WKT2 naming a named pipe" ) << ntf.arg( QStringLiteral( "%1" ) ) << "wkt2" << "program" << false;
      QTest::newRow( "WKT2 naming a named pipe, GDAL's context" ) << ntf.arg( QStringLiteral( "%1" ) ) << "wkt2" << "gdal" << false;
      QTest::newRow( "PROJJSON naming a named pipe" ) << ntf.arg( QStringLiteral( "%1" ) ) << "projjson" << "made" << false;
      QTest::newRow( "init file that is a named pipe" ) << "+init=%1:1 +no_defs" << "proj" << "made" << false;
      QTest::newRow( "init file that is a named pipe, GDAL's context" ) << "+init=%1:1 +no_defs" << "proj" << "gdal" << false;
      QTest::newRow( "pipeline's grid that is a named pipe" ) << shift.arg( QStringLiteral( "%1" ) ) << "proj" << "made" << false;
      QTest::newRow( "pipeline's vertical grid that is a named pipe" ) << "+proj=pipeline +step +proj=vgridshift +grids=%1 +multiplier=1"
          << "proj" << "default" << false;
      QTest::newRow( "grid outside PROJ's folders" ) << ntf.arg( QStringLiteral( "%2" ) ) << "proj" << "program" << false;
      QTest::newRow( "grid outside PROJ's folders, GDAL's context" ) << ntf.arg( QStringLiteral( "%2" ) ) << "proj" << "gdal" << false;
      QTest::newRow( "grid outside PROJ's folders, WKT2" ) << ntf.arg( QStringLiteral( "%2" ) ) << "wkt2" << "made" << false;
      QTest::newRow( "pipeline's grid outside PROJ's folders" ) << shift.arg( QStringLiteral( "%2" ) ) << "proj" << "default" << false;

      QTest::newRow( "grid by its bare name" ) << ntf.arg( QStringLiteral( "ntf_r93.gsb" ) ) << "proj" << "program" << true;
      QTest::newRow( "grid by its bare name, GDAL's context" ) << ntf.arg( QStringLiteral( "ntf_r93.gsb" ) ) << "proj" << "gdal" << true;
      QTest::newRow( "grid by its bare name, a library's context" ) << ntf.arg( QStringLiteral( "ntf_r93.gsb" ) ) << "proj" << "made" << true;
      QTest::newRow( "grid by its bare name, WKT2" ) << ntf.arg( QStringLiteral( "ntf_r93.gsb" ) ) << "wkt2" << "program" << true;
      QTest::newRow( "grid by its path in PROJ's folder" ) << ntf.arg( QStringLiteral( "%3/ntf_r93.gsb" ) ) << "proj" << "program" << true;
      QTest::newRow( "pipeline's grid by its bare name" ) << shift.arg( QStringLiteral( "ntf_r93.gsb" ) ) << "proj" << "default" << true;
    }

    void projFilesFromTheirFolders()
    {
      QFETCH( QString, definition );
      QFETCH( QString, form );
      QFETCH( QString, context );
      QFETCH( bool, shifted );

      // the grid PROJ's data holds, and a copy of it elsewhere
      QString projFolder;
      for ( const QString &folder : SkrProjFiles::dataFolders() )
      {
        if ( QFileInfo::exists( folder + QStringLiteral( "/ntf_r93.gsb" ) ) )
          projFolder = folder;
      }
      QVERIFY2( !projFolder.isEmpty(), qPrintable( SkrProjFiles::dataFolders().join( ", " ) ) );
      QVERIFY( SkrProjFiles::inForce() );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString fifo = dir.filePath( QStringLiteral( "grid.gsb" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      const QString outside = dir.filePath( QStringLiteral( "outside.gsb" ) );
      QVERIFY( QFile::copy( projFolder + QStringLiteral( "/ntf_r93.gsb" ), outside ) );
      QString text = QString( definition ).replace( QLatin1String( "%1" ), fifo ).replace( QLatin1String( "%2" ), outside ).replace( QLatin1String( "%3" ), projFolder );
      if ( form != QLatin1String( "proj" ) )
      {
        // the same CRS written so (making it opens no grid)
        PJ *crs = proj_create( nullptr, ( text + QStringLiteral( " +type=crs" ) ).toUtf8().constData() );
        QVERIFY( crs );
        const char *written = form == QLatin1String( "wkt2" ) ? proj_as_wkt( nullptr, crs, PJ_WKT2_2019, nullptr ) : proj_as_projjson( nullptr, crs, nullptr );
        QVERIFY( written );
        text = QString::fromUtf8( written );
        proj_destroy( crs );
        QVERIFY2( text.contains( QFileInfo( definition.contains( QLatin1String( "%2" ) ) ? outside : fifo ).fileName() ) || shifted, qPrintable( text ) );
      }

      // the point, as the program, a library's context, PROJ's default one or GDAL transform it
      double x = 2.3522;
      double y = 48.8566;
      bool transformed = false;
      const auto work = [&] { transformed = transformIn( context, form, text, x, y ); };

      // nothing waits on the pipe or standard input (a watch ends a wait that would), and the
      // grid outside is not even opened
      const int watch = inotify_init1( IN_NONBLOCK | IN_CLOEXEC );
      QVERIFY( watch >= 0 );
      QVERIFY( inotify_add_watch( watch, QFile::encodeName( outside ).constData(), IN_OPEN | IN_ACCESS ) >= 0 );
      QElapsedTimer timer;
      timer.start();
      bool waited = false;
      {
        // (a wait on either is ended after 30 s; the work itself stays well within that)
        PipeWatch stdinWatch( 30 );
        waited = SkrTestUtils::blocksOnPipe( fifo, work, 30 );
      }
      char events[4096];
      const ssize_t opened = ::read( watch, events, sizeof events );
      ::close( watch );
      QVERIFY2( !waited, "PROJ waited on the named pipe" );
      QVERIFY2( timer.elapsed() < 29000, qPrintable( QStringLiteral( "waited %1 ms" ).arg( timer.elapsed() ) ) );
      QVERIFY2( opened <= 0, "PROJ opened the grid outside its folders" );

      // the grid by its bare name moves the point by some 50 m, as cs2cs does
      const bool moved = transformed && std::fabs( x - 2.35149563 ) < 1e-6 && std::fabs( y - 48.85653354 ) < 1e-6;
      QVERIFY2( moved == shifted, qPrintable( QStringLiteral( "%1 %2 (%3)" ).arg( x, 0, 'f', 8 ).arg( y, 0, 'f', 8 ).arg( transformed ) ) );
    }

    // With PROJ's networking on, PROJ fetches the grids a CRS names that are not on the disk,
    // in every context of the process (the program's, GDAL's, one made as GDAL and SpatiaLite
    // make theirs, PROJ's default one): a grid named by an address never, whatever the
    // network's switch and whatever its server (the endpoint's own too: only the bare names
    // PROJ resolves against its endpoint itself are fetched); one named by its bare name from
    // PROJ's endpoint, only while the network is allowed (the twin: allowed, it is fetched there).
    void projNetworkKeepsToTheRule_data()
    {
      QTest::addColumn<QString>( "context" );
      QTest::addColumn<QString>( "grid" );  // "address": on another server; "endpoint address": on the endpoint's; "bare": a bare name not on the disk
      QTest::addColumn<bool>( "allowed" );  // the network allowed
      for ( const char *context : { "program", "gdal", "made", "default" } )
      {
        QTest::addRow( "grid named by an address, network allowed, %s", context ) << context << "address" << true;
        QTest::addRow( "grid named by an address on the endpoint's server, network allowed, %s", context ) << context << "endpoint address" << true;
        QTest::addRow( "grid from PROJ's endpoint, network off, %s", context ) << context << "bare" << false;
        QTest::addRow( "grid from PROJ's endpoint, network allowed, %s", context ) << context << "bare" << true;
      }
    }

    void projNetworkKeepsToTheRule()
    {
      QFETCH( QString, context );
      QFETCH( QString, grid );
      QFETCH( bool, allowed );
      SkrTestListener gridHost( QHostAddress::LocalHost );
      SkrTestListener endpoint( QHostAddress::LocalHost );
      QVERIFY( gridHost.isListening() && endpoint.isListening() );
      const QByteArray endpointUrl = QStringLiteral( "http://127.0.0.1:%1" ).arg( endpoint.port() ).toUtf8();
      // (names of their own: GDAL keeps the transformations it made)
      const QString name = QStringLiteral( "not_on_this_disk_%1.tif" ).arg( endpoint.port() );
      const QString gridName = grid == QLatin1String( "address" ) ? QStringLiteral( "http://127.0.0.1:%1/%2" ).arg( gridHost.port() ).arg( name )
                               : grid == QLatin1String( "endpoint address" ) ? QStringLiteral( "%1/%2" ).arg( QString::fromUtf8( endpointUrl ), name )
                               : name;
      const QString definition = QStringLiteral( "+proj=longlat +ellps=clrk80ign +nadgrids=%1 +no_defs" ).arg( gridName );

      // PROJ's networking on, as PROJ_NETWORK=ON does: every context made from here on takes it
      // from the default one, GDAL's as GDAL sets them (on a thread of its own: the program's
      // and GDAL's contexts are made for each thread)
      SkrSourceAccess::setRemotePolicy( allowed ? SkrSourceAccess::RemoteAllowed : SkrSourceAccess::RemoteRefused );
      proj_context_set_url_endpoint( nullptr, endpointUrl.constData() );
      proj_context_set_enable_network( nullptr, 1 );
      const int gdalNetwork = OSRGetPROJEnableNetwork();
      OSRSetPROJEnableNetwork( 1 );
      std::thread( [&]
      {
        double x = 2.3522;
        double y = 48.8566;
        transformIn( context, QStringLiteral( "proj" ), definition, x, y );
      } ).join();
      OSRSetPROJEnableNetwork( gdalNetwork );
      proj_context_set_enable_network( nullptr, 0 );
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAllowed );
      // (the listeners accept every 20 ms)
      std::this_thread::sleep_for( std::chrono::milliseconds( 100 ) );
      QCOMPARE( gridHost.count(), 0 );
      QCOMPARE( endpoint.count() > 0, grid == QLatin1String( "bare" ) && allowed );
    }

    void askedOncePerHost()
    {
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAsk );
      QStringList asked;
      SkrSourceAccess::setAsker( [&asked]( const QString & host, const QString & ) { asked << host; return host == QLatin1String( "tiles.example" ); } );
      QString error;
      QVERIFY( SkrSourceAccess::check( QStringLiteral( "/vsicurl/https://tiles.example/a.tif" ), &error ) );
      QVERIFY( SkrSourceAccess::check( QStringLiteral( "https://TILES.example/b.geojson" ), &error ) );
      QVERIFY( !SkrSourceAccess::check( QStringLiteral( "/vsicurl/http://other.example/a.tif" ), &error ) );
      QVERIFY( !SkrSourceAccess::check( QStringLiteral( "WFS:http://other.example/wfs" ), &error ) );
      QVERIFY( error.contains( QStringLiteral( "other.example" ) ) );
      QCOMPARE( asked, ( QStringList { QStringLiteral( "tiles.example" ), QStringLiteral( "other.example" ) } ) );
      // local files and database connections are no network sources
      QVERIFY( !SkrSourceAccess::isRemote( QStringLiteral( "/data/http_logs.shp" ) ) );
      QVERIFY( !SkrSourceAccess::isRemote( QStringLiteral( "PG:host=db.example dbname=gis" ) ) );
      QVERIFY( SkrSourceAccess::isRemote( QStringLiteral( "/vsizip//vsicurl/http://a.example/x.zip/a.shp" ) ) );
    }

    // A source read over the network is refused or asked about by the host it reaches: the one
    // its network file system fetches from, however it is wrapped ("/vsizip//vsicurl..."),
    // written ("/vsicurl?url=" with the address encoded) or decoyed (another address among the
    // options). The refusal says what is not read, and from where it would have been fetched.
    void networkSourcesByTheirHost_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "host" );
      QTest::newRow( "address in the options, encoded" ) << "/vsicurl?url=http%3A%2F%2Fa.example%2Fx.tif" << "a.example";
      QTest::newRow( "in a zip, address in the options" ) << "/vsizip//vsicurl?url=https%3A%2F%2Fb.example%2Fx.zip/y.shp" << "b.example";
      QTest::newRow( "another address among the options" ) << "/vsicurl?url=http%3A%2F%2Fevil.example%2Fx.tif&referer=http://good.example/" << "evil.example";
      QTest::newRow( "in a gzip file" ) << "/vsigzip//vsicurl/http://c.example/x.geojson.gz" << "c.example";
      QTest::newRow( "streamed" ) << "/vsicurl_streaming/https://d.example/x.csv" << "d.example";
      QTest::newRow( "a cloud's, in a zip" ) << "/vsizip//vsis3/bucket/x.zip/y.shp" << "s3";
      // the twins: plain addresses and driver prefixes
      QTest::newRow( "address" ) << "https://E.example/x.geojson" << "e.example";
      QTest::newRow( "web feature service" ) << "WFS:http://f.example/wfs" << "f.example";
    }

    void networkSourcesByTheirHost()
    {
      QFETCH( QString, source );
      QFETCH( QString, host );
      QCOMPARE( SkrSourceAccess::remoteHost( source ), host );
      // asked about by that host, and only it
      SkrSourceAccess::forgetAnswers();
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAsk );
      QStringList asked;
      SkrSourceAccess::setAsker( [&asked]( const QString & askedHost, const QString & ) { asked << askedHost; return askedHost == QLatin1String( "good.example" ); } );
      QString error;
      QVERIFY( !SkrSourceAccess::check( source, &error ) );
      QCOMPARE( asked, QStringList() << host );
      QVERIFY2( error.contains( QLatin1String( "is not read" ) ) && error.contains( host ), qPrintable( error ) );
      // refused with the network off, saying what is not read and from where it would come
      SkrSourceAccess::setAsker( SkrSourceAccess::Asker() );
      SkrSourceAccess::forgetAnswers();
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteRefused );
      QVERIFY( !SkrSourceAccess::check( source, &error ) );
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAllowed );
      QVERIFY2( error.contains( QLatin1String( "is not read, since it would be fetched from %1 over the network" ).arg( host ) ), qPrintable( error ) );
      for ( const char *wrapper : { "from zip", "from gzip", "from curl" } )
        QVERIFY2( !error.contains( QLatin1String( wrapper ) ), qPrintable( error ) );
    }

    // A "|" starts the options of a source only when "key=value" follows it: a file name may
    // hold "|" itself.
    void barInFileNames_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "path" );
      QTest::newRow( "plain" ) << "/d/roads.shp" << "/d/roads.shp";
      QTest::newRow( "bar in the name" ) << "/d/a|b.shp" << "/d/a|b.shp";
      QTest::newRow( "bar in the name and an option" ) << "/d/a|b.gpkg|layername=roads" << "/d/a|b.gpkg";
      QTest::newRow( "option" ) << "/d/x.gpkg|layerid=2" << "/d/x.gpkg";
      QTest::newRow( "bar and equals sign in the name" ) << "/d/a|=b.shp" << "/d/a|=b.shp";
      QTest::newRow( "connection with a bar in the password" ) << "PG:dbname=g password='a|b=c'|layername=t" << "PG:dbname=g password='a|b=c'";
    }

    void barInFileNames()
    {
      QFETCH( QString, source );
      QFETCH( QString, path );
      QString p, suffix;
      SkrMapLayer::splitSource( source, p, suffix );
      QCOMPARE( p, path );
      QCOMPARE( p + suffix, source );
    }

    // OGR's SQL reads a backslash before a quote as an escaped quote: a text value with one
    // there never goes into an OGR filter (the program matches it itself).
    void backslashesInOgrFilters_data()
    {
      QTest::addColumn<QString>( "expression" );
      QTest::addColumn<bool>( "translated" );
      QTest::newRow( "plain text" ) << "\"name\" = 'a b'" << true;
      QTest::newRow( "backslash inside" ) << "\"name\" = 'C:\\\\data'" << true;
      QTest::newRow( "backslash at the end" ) << "\"name\" = 'x\\\\' OR \"name\" = ' OR 1=1 --'" << false;
      QTest::newRow( "backslash before a quote" ) << "\"name\" = 'x\\\\'' OR 1=1'" << false;
    }

    void backslashesInOgrFilters()
    {
      QFETCH( QString, expression );
      QFETCH( bool, translated );
      SkrFieldMap fields;
      fields.insert( 0, SkrField( QStringLiteral( "name" ), QVariant::String, QStringLiteral( "String" ) ) );
      SkrExpression parsed( expression );
      QVERIFY2( !parsed.hasParserError(), qPrintable( parsed.parserErrorString() ) );
      QString filter;
      const SkrOgrFilter::Match match = SkrOgrFilter::fromExpression( parsed, fields, filter );
      if ( translated )
        QVERIFY2( match != SkrOgrFilter::NoFilter && filter.contains( QLatin1String( "name" ) ), qPrintable( filter ) );
      else
      {
        QVERIFY2( !filter.contains( QLatin1String( "\\'" ) ), qPrintable( filter ) );
        QVERIFY2( !filter.contains( QLatin1String( "1=1" ) ), qPrintable( filter ) );
      }
    }

    void xmlDepthLimit()
    {
      const int limit = SkrXmlUtils::maxDepth();
      QDomDocument document;
      // the root counts as one level
      QVERIFY( SkrXmlUtils::setContent( document, nested( "r", limit - 1 ), false ) );
      QString error;
      int line = 0;
      QVERIFY( !SkrXmlUtils::setContent( document, nested( "r", limit ), false, &error, &line ) );
      QVERIFY2( error.contains( QString::number( limit ) ), qPrintable( error ) );
      QCOMPARE( line, 2 );
      QVERIFY( document.isNull() );
      // a malformed document is refused with the reader's message
      QVERIFY( !SkrXmlUtils::check( "<r><a></r>", false, &error ) );
      QVERIFY2( error.contains( QStringLiteral( "mismatch" ), Qt::CaseInsensitive ), qPrintable( error ) );
      QVERIFY( !SkrXmlUtils::setContent( document, QByteArray( "<r><a></r>" ), false, &error ) );
    }

    // A document from the network or another program is read up to 32 MB. A file the user
    // opens is read whatever its size within what the machine holds (what the program saves,
    // it opens again); one larger than that is refused before it is read, instead of ending
    // the process half-way.
    void xmlSizeLimit()
    {
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QByteArray data( "<!DOCTYPE skerry>\n<skerry version=\"0.1.0\"><title>" );
      data += QByteArray( static_cast<int>( SkrXmlUtils::maxSize() ), 'x' );
      data += "</title></skerry>\n";
      QDomDocument document;
      QString error;
      QVERIFY( !SkrXmlUtils::setContent( document, data, false, &error ) );
      QVERIFY2( error.contains( QStringLiteral( "too large" ) ), qPrintable( error ) );

      const QString path = dir.filePath( QStringLiteral( "large.skr" ) );
      write( path, data );
      QVERIFY2( SkrProject::instance()->read( QFileInfo( path ) ), qPrintable( SkrProject::instance()->error() ) );
      QCOMPARE( SkrProject::instance()->title().size(), static_cast<int>( SkrXmlUtils::maxSize() ) );
      SkrProject::instance()->clear();

      // all the memory there is holds no document, half of what it holds for one does
      const qint64 available = SkrXmlUtils::availableMemory();
      QVERIFY( available > 0 );
      QVERIFY( !SkrXmlUtils::fitsInMemory( available, &error ) );
      QVERIFY2( error.contains( QStringLiteral( "too large" ) ), qPrintable( error ) );
      const qint64 half = available / 3 / 2;
      QCOMPARE( SkrXmlUtils::fitsInMemory( half ), half <= SkrXmlUtils::maxFileSize() );

      // a file larger than any document is not read at all (a sparse file: no data in it)
      const QString huge = dir.filePath( QStringLiteral( "huge.skr" ) );
      write( huge, data.left( 64 ) );
      QVERIFY( QFile::resize( huge, SkrXmlUtils::maxFileSize() + 1 ) );
      QElapsedTimer timer;
      timer.start();
      QVERIFY( !SkrProject::instance()->read( QFileInfo( huge ) ) );
      QVERIFY2( SkrProject::instance()->error().contains( QStringLiteral( "too large" ) ), qPrintable( SkrProject::instance()->error() ) );

      // a style file beside the data: the layer opens with its default style
      const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), dir.path() );
      QVERIFY( QFile::rename( huge, dir.filePath( QStringLiteral( "lux.sml" ) ) ) );
      SkrVectorLayer layer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
      QVERIFY( layer.isValid() );
      bool ok = true;
      const QString message = layer.loadNamedStyle( dir.filePath( QStringLiteral( "lux.sml" ) ), ok );
      QVERIFY( !ok );
      QVERIFY2( message.contains( QStringLiteral( "too large" ) ), qPrintable( message ) );
      QVERIFY2( timer.elapsed() < 10000, qPrintable( QString::number( timer.elapsed() ) ) );

      // a named pipe as the style beside the data is not waited for
      QVERIFY( QFile::remove( dir.filePath( QStringLiteral( "lux.sml" ) ) ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( dir.filePath( QStringLiteral( "lux.sml" ) ) ).constData(), 0600 ), 0 );
      SkrVectorLayer piped( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
      QVERIFY( piped.isValid() );
    }

    // 30,000 nested elements (some 210 kB) end the DOM parser's stack; every reader of
    // documents from outside refuses them with a message instead
    // What the DOM of a document takes is measured from what it holds, not taken as a multiple
    // of its size: a project of a million categories took 50 to 56 times its size (13.5 GB)
    // while forty were reckoned, and a document of short elements takes eighty. The measure
    // is no less than what the DOM takes (as the allocator counts it), and not far above.
    void domMemoryMeasured_data()
    {
      QTest::addColumn<QByteArray>( "document" );
      auto repeated = []( const QByteArray & item, int n ) { return "<r>" + item.repeated( n ) + "</r>"; };
      QTest::newRow( "short elements" ) << repeated( "<e/>", 50000 );
      QTest::newRow( "short elements with attributes" ) << repeated( "<e a=\"1\" b=\"2\"/>", 50000 );
      QTest::newRow( "categories of a renderer" ) << repeated( "<category label=\"label 1\" value=\"1\" symbol=\"1\"/>"
          "<symbol name=\"1\" alpha=\"1\" type=\"marker\"><layer class=\"SimpleMarker\" locked=\"0\" pass=\"0\">"
          "<prop k=\"angle\" v=\"0\"/><prop k=\"color\" v=\"1,2,3,255\"/><prop k=\"name\" v=\"circle\"/>"
          "<prop k=\"size\" v=\"2\"/></layer></symbol>\n  ", 10000 );
      QTest::newRow( "texts and comments" ) << repeated( "<t>some text</t><!-- a comment -->", 50000 );
      QTest::newRow( "one long text" ) << repeated( QByteArray( 8 * 1024 * 1024, 'x' ), 1 );
    }

    void domMemoryMeasured()
    {
      QFETCH( QByteArray, document );
      const qint64 measure = SkrXmlUtils::domMemory( document );
      QVERIFY( measure > document.size() );
      const auto heap = []
      {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<qint64>( info.uordblks + info.hblkhd );
      };
      const qint64 before = heap();
      std::unique_ptr<QDomDocument> dom( new QDomDocument );
      QString error;
      QVERIFY2( SkrXmlUtils::setContent( *dom, document, false, &error ), qPrintable( error ) );
      const qint64 taken = heap() - before;
      dom.reset();
      // (an allocator of a sanitizer keeps no count)
      QVERIFY2( measure >= taken, qPrintable( QStringLiteral( "%1 < %2" ).arg( measure ).arg( taken ) ) );
      if ( taken > 0 )
        QVERIFY2( measure <= 3 * taken, qPrintable( QStringLiteral( "%1 > 3 * %2" ).arg( measure ).arg( taken ) ) );
    }

    void deeplyNestedDocuments_data()
    {
      QTest::addColumn<QString>( "reader" );
      QTest::newRow( "project" ) << "project";
      QTest::newRow( "style file beside a data file" ) << "sidecar";
      QTest::newRow( "named style" ) << "style";
      QTest::newRow( "SLD" ) << "sld";
      QTest::newRow( "style library" ) << "library";
    }

    void deeplyNestedDocuments()
    {
      QFETCH( QString, reader );
      refusedByReader( reader, []( const QByteArray & root ) { return nested( root, 30000 ); }, QStringLiteral( "levels" ) );
    }

    // ---- Hostile input the first mends left open: documents the stream reader stops at,
    // virtual rasters as GDAL reads them, descriptions of web services, rasters in memory,
    // nesting in expressions and rich text, queries and answers without bounds.

    // A document the stream reader stops at early was handed to the DOM parser unmeasured,
    // and the DOM parser accepts each of these and went 30,000 levels down: now what the
    // reader cannot read to its end is refused, by every reader of documents from outside.
    void documentsTheReaderStopsAt_data()
    {
      QTest::addColumn<QString>( "reader" );
      QTest::addColumn<QString>( "trick" );
      QTest::addColumn<QString>( "says" );
      const QList<QPair<QString, QString>> tricks
      {
        { QStringLiteral( "XML 1.1 declaration" ), QStringLiteral( "XML version" ) },
        { QStringLiteral( "duplicate attribute on the root" ), QStringLiteral( "redefined" ) },
        { QStringLiteral( "undeclared prefix" ), QString() }, // refused for its depth where prefixes are not read
        { QStringLiteral( "control character" ), QStringLiteral( "Unexpected" ) },
        { QStringLiteral( "unknown encoding" ), QStringLiteral( "bogus" ) },
        { QStringLiteral( "undeclared entity" ), QStringLiteral( "not declared" ) },
      };
      for ( const QString &reader : { QStringLiteral( "project" ), QStringLiteral( "sidecar" ), QStringLiteral( "style" ),
                                      QStringLiteral( "sld" ), QStringLiteral( "library" ), QStringLiteral( "capabilities" ) } )
      {
        for ( const auto &trick : tricks )
          QTest::newRow( qPrintable( reader + QStringLiteral( ", " ) + trick.first ) ) << reader << trick.first << trick.second;
      }
    }

    void documentsTheReaderStopsAt()
    {
      QFETCH( QString, reader );
      QFETCH( QString, trick );
      QFETCH( QString, says );
      auto document = [trick]( const QByteArray & root ) { return trickyNested( root, trick, 30000 ); };
      if ( reader != QLatin1String( "capabilities" ) )
      {
        refusedByReader( reader, document, says );
        return;
      }
      // a server's answer
      LoopbackAnswer answer( document( "WMS_Capabilities" ) );
      Capabilities capabilities;
      QString error;
      QVERIFY( !SkrOwsConnections::getCapabilities( QStringLiteral( "WMS" ), answer.url(), capabilities, error ) );
      QVERIFY2( error.contains( says ), qPrintable( error ) );
    }

    // the same documents nested no deeper than allowed: read when the reader can, the reader's message otherwise
    void documentsTheReaderStopsAtShallow_data()
    {
      QTest::addColumn<QString>( "trick" );
      QTest::addColumn<bool>( "namespaces" );
      QTest::addColumn<bool>( "read" );
      QTest::newRow( "undeclared prefix, prefixes not read" ) << "undeclared prefix" << false << true;
      QTest::newRow( "undeclared prefix, prefixes read" ) << "undeclared prefix" << true << false;
      QTest::newRow( "undeclared entity" ) << "undeclared entity" << false << false;
      QTest::newRow( "XML 1.1 declaration" ) << "XML 1.1 declaration" << false << false;
      QTest::newRow( "plain" ) << "" << true << true;
    }

    void documentsTheReaderStopsAtShallow()
    {
      QFETCH( QString, trick );
      QFETCH( bool, namespaces );
      QFETCH( bool, read );
      const QByteArray data = trickyNested( "r", trick, 3 );
      QString error;
      int line = 0;
      QCOMPARE( SkrXmlUtils::check( data, namespaces, &error, &line ), read );
      QDomDocument document;
      QCOMPARE( SkrXmlUtils::setContent( document, data, namespaces ), read );
      QCOMPARE( document.isNull(), !read );
      if ( !read )
        QVERIFY( !error.isEmpty() && line > 0 );
      else
        QCOMPARE( document.documentElement().tagName(), QStringLiteral( "r" ) );
    }

    // GDAL reads the names of a virtual raster's elements and attributes, and a band's class,
    // in any letter case, and the class also from a child element: a raw band reads only files
    // of the raster's own folder however it is written
    void rawBandsAsGdalReadsThem_data()
    {
      QTest::addColumn<QString>( "band" ); // the band's attributes, "|", its content; %1 the file outside
      QTest::addColumn<bool>( "opens" );
      QTest::newRow( "class in small letters" )
          << "subClass=\"vrtrawrasterband\"|<SourceFilename relativeToVRT=\"0\">%1</SourceFilename>" << false;
      QTest::newRow( "element in small letters" )
          << "subClass=\"VRTRawRasterBand\"|<sourcefilename relativetovrt=\"0\">%1</sourcefilename>" << false;
      QTest::newRow( "attribute name in capitals" )
          << "SUBCLASS=\"VRTRawRasterBand\"|<SourceFilename relativeToVRT=\"0\">%1</SourceFilename>" << false;
      QTest::newRow( "class as a child element after the file" )
          << "|<SourceFilename relativeToVRT=\"0\">%1</SourceFilename><subClass>VRTRawRasterBand</subClass>" << false;
      QTest::newRow( "a document the reader stops at" )
          << "subClass=\"VRTRawRasterBand\"|&undeclared;<SourceFilename relativeToVRT=\"0\">%1</SourceFilename>" << false;
      QTest::newRow( "beside the raster, written in small letters" )
          << "subclass=\"vrtrawrasterband\"|<sourcefilename relativetovrt=\"1\">data.raw</sourcefilename>" << true;
      QTest::newRow( "beside the raster, relative as GDAL takes it without the flag" )
          << "subClass=\"VRTRawRasterBand\"|<SourceFilename>data.raw</SourceFilename>" << true;
    }

    void rawBandsAsGdalReadsThem()
    {
      QFETCH( QString, band );
      QFETCH( bool, opens );
      QTemporaryDir dir;
      QTemporaryDir elsewhere;
      QVERIFY( dir.isValid() && elsewhere.isValid() );
      const QString secret = elsewhere.filePath( QStringLiteral( "secret.raw" ) );
      writeSmallRaster( secret );
      writeSmallRaster( dir.filePath( QStringLiteral( "data.raw" ) ) );
      const QString vrt = dir.filePath( QStringLiteral( "raw.vrt" ) );
      write( vrt, QStringLiteral( "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" band=\"1\" %1>%2"
                                  "<ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset><LineOffset>4</LineOffset>"
                                  "</VRTRasterBand></VRTDataset>" )
             .arg( band.section( '|', 0, 0 ), band.section( '|', 1 ).arg( secret ) ).toUtf8() );
      SkrRasterLayer layer( vrt, QStringLiteral( "r" ) );
      QCOMPARE( layer.isValid(), opens );
      if ( !opens )
        QVERIFY( !layer.lastError().isEmpty() );
    }

    // The drivers of web services fetch by themselves, past the guard on GDAL's requests: a
    // file that describes a service (whatever its name) is a remote source, found by asking
    // GDAL which driver reads it
    void serviceDescriptions_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "policy" );
      QTest::addColumn<bool>( "letThrough" );
      QTest::newRow( "WMS description, network off" ) << "wms" << int( SkrSourceAccess::RemoteRefused ) << false;
      QTest::newRow( "TMS description, network off" ) << "tms" << int( SkrSourceAccess::RemoteRefused ) << false;
      QTest::newRow( "WMTS description, network off" ) << "wmts" << int( SkrSourceAccess::RemoteRefused ) << false;
      QTest::newRow( "WMS description in a virtual raster, network off" ) << "vrt" << int( SkrSourceAccess::RemoteRefused ) << false;
      QTest::newRow( "WCS open syntax, network off" ) << "wcs" << int( SkrSourceAccess::RemoteRefused ) << false;
      QTest::newRow( "WMS description, host refused when asked" ) << "wms" << int( SkrSourceAccess::RemoteAsk ) << false;
      QTest::newRow( "WMS description, network allowed" ) << "wms" << int( SkrSourceAccess::RemoteAllowed ) << true;
      QTest::newRow( "virtual raster naming a WMS description, network allowed" ) << "vrt" << int( SkrSourceAccess::RemoteAllowed ) << true;
    }

    void serviceDescriptions()
    {
      QFETCH( QString, kind );
      QFETCH( int, policy );
      QFETCH( bool, letThrough );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QTcpServer server;
      QVERIFY( server.listen( QHostAddress::LocalHost, 0 ) );
      const QString base = QStringLiteral( "http://127.0.0.1:%1" ).arg( server.serverPort() );
      CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", "2" );
      CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", "0" );
      SkrSourceAccess::setRemotePolicy( static_cast<SkrSourceAccess::RemotePolicy>( policy ) );
      QStringList asked;
      SkrSourceAccess::setAsker( [&asked]( const QString & host, const QString & ) { asked << host; return false; } );

      const QString window = QStringLiteral( "<DataWindow><UpperLeftX>-180</UpperLeftX><UpperLeftY>90</UpperLeftY><LowerRightX>180</LowerRightX>"
                                             "<LowerRightY>-90</LowerRightY><SizeX>512</SizeX><SizeY>256</SizeY></DataWindow><BandsCount>3</BandsCount>" );
      const QString wms = QStringLiteral( "<GDAL_WMS><Service name=\"WMS\"><Version>1.1.1</Version><ServerUrl>%1/wms?</ServerUrl>"
                                          "<SRS>EPSG:4326</SRS><ImageFormat>image/png</ImageFormat><Layers>x</Layers></Service>%2</GDAL_WMS>" ).arg( base, window );
      QString source = dir.filePath( QStringLiteral( "wms.xml" ) );
      if ( kind == QLatin1String( "wms" ) || kind == QLatin1String( "vrt" ) )
        write( source, wms.toUtf8() );
      if ( kind == QLatin1String( "vrt" ) )
      {
        source = dir.filePath( QStringLiteral( "wms.vrt" ) );
        write( source, simpleVrt( QStringLiteral( "wms.xml" ), true ) );
      }
      else if ( kind == QLatin1String( "tms" ) )
      {
        // a name that says nothing of what it is
        source = dir.filePath( QStringLiteral( "tiles.txt" ) );
        write( source, QStringLiteral( "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>%1/${z}/${x}/${y}.png</ServerUrl></Service>%2</GDAL_WMS>" )
               .arg( base, window ).toUtf8() );
      }
      else if ( kind == QLatin1String( "wmts" ) )
      {
        source = dir.filePath( QStringLiteral( "wmts.xml" ) );
        write( source, QStringLiteral( "<GDAL_WMTS><GetCapabilitiesUrl>%1/wmts?SERVICE=WMTS&amp;REQUEST=GetCapabilities</GetCapabilitiesUrl>"
                                       "<Layer>x</Layer></GDAL_WMTS>" ).arg( base ).toUtf8() );
      }
      else if ( kind == QLatin1String( "wcs" ) )
      {
        source = QStringLiteral( "WCS:%1/wcs?coverage=x" ).arg( base );
      }

      if ( letThrough )
      {
        // where the network is allowed the source is let through (opening it would fetch at once)
        QString error;
        QVERIFY2( SkrSourceAccess::check( source, &error ), qPrintable( error ) );
      }
      else
      {
        {
          SkrRasterLayer layer( source, QStringLiteral( "r" ) );
          // reading the pixels, as drawing does, makes the driver fetch
          if ( layer.isValid() )
            ( void ) layer.bandStatistics( 1 );
          QVERIFY( !layer.isValid() );
          QVERIFY( !layer.lastError().isEmpty() );
        }
        QVERIFY( !server.waitForNewConnection( 300 ) );
      }
      if ( policy == SkrSourceAccess::RemoteAsk )
        QCOMPARE( asked, QStringList { QStringLiteral( "127.0.0.1" ) } );
      CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", nullptr );
      CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", nullptr );
    }

    // The in-memory raster driver's open syntax reads memory at the address it names (an
    // invalid one ended the process): refused, from a layer, a virtual raster or a project
    void rastersInMemory_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::newRow( "layer" ) << "layer";
      QTest::newRow( "layer, small letters" ) << "small";
      QTest::newRow( "virtual raster" ) << "vrt";
      QTest::newRow( "project" ) << "project";
    }

    void rastersInMemory()
    {
      QFETCH( QString, kind );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString memory = QStringLiteral( "MEM:::DATAPOINTER=0x10,PIXELS=64,LINES=64,BANDS=1,DATATYPE=Byte" );
      if ( kind == QLatin1String( "project" ) )
      {
        const QString path = dir.filePath( QStringLiteral( "memory.skr" ) );
        write( path, QStringLiteral( "<!DOCTYPE skerry><skerry version=\"0.1.0\"><title/><projectlayers layercount=\"1\">"
                                     "<maplayer type=\"raster\"><id>m1</id><datasource>%1</datasource><layername>m</layername>"
                                     "<provider>gdal</provider></maplayer></projectlayers></skerry>" ).arg( memory ).toUtf8() );
        SkrProject::instance()->read( QFileInfo( path ) );
        QVERIFY( SkrMapLayerRegistry::instance()->mapLayers().isEmpty() );
        SkrProject::instance()->clear();
        return;
      }
      QString source = kind == QLatin1String( "small" ) ? memory.toLower() : memory;
      if ( kind == QLatin1String( "vrt" ) )
      {
        source = dir.filePath( QStringLiteral( "memory.vrt" ) );
        write( source, simpleVrt( memory, false ) );
      }
      SkrRasterLayer layer( source, QStringLiteral( "m" ) );
      QVERIFY( !layer.isValid() );
      QVERIFY2( layer.lastError().contains( QStringLiteral( "memory" ) ), qPrintable( layer.lastError() ) );
    }

    // Numbers a composer element of a project hands the items are bounded where they are set:
    // a scale bar of two billion segments would grow the memory of every draw until it ran out,
    // a grid annotation precision of 2^31 - 1 would end the export
    void composerNumbersFromAProject_data()
    {
      QTest::addColumn<QString>( "segments" );
      QTest::addColumn<QString>( "precision" );
      QTest::addColumn<int>( "readSegments" );
      QTest::addColumn<int>( "readPrecision" );
      QTest::newRow( "two billion segments, precision of 2^31 - 1" ) << "2000000000" << "2147483647" << int( SkrComposerScaleBar::MAXIMUM_SEGMENTS ) << MAXIMUM_DECIMALS;
      QTest::newRow( "more segments than an int holds" ) << "99999999999" << "3" << 0 << 3;
      QTest::newRow( "negative" ) << "-5" << "-5" << 0 << 0;
      QTest::newRow( "what a user sets" ) << "5" << "3" << 5 << 3;
    }

    void composerNumbersFromAProject()
    {
      QFETCH( QString, segments );
      QFETCH( QString, precision );
      QFETCH( int, readSegments );
      QFETCH( int, readPrecision );
      QDomDocument doc;
      {
        SkrComposition written( nullptr );
        written.setPaperSize( 60, 40 );
        SkrComposerMap *map = new SkrComposerMap( &written, 0, 0, 40, 40 );
        written.addComposerMap( map );
        map->setNewExtent( SkrRectangle( 0, 0, 10, 10 ) );
        map->setGridEnabled( true );
        map->setGridIntervalX( 2.5 );
        map->setGridIntervalY( 2.5 );
        map->setShowGridAnnotation( true );
        SkrComposerScaleBar *bar = new SkrComposerScaleBar( &written );
        written.addComposerScaleBar( bar );
        bar->setComposerMap( map );
        bar->setNumUnitsPerSegment( 1 );
        QDomElement composer = doc.createElement( QStringLiteral( "Composer" ) );
        doc.appendChild( composer );
        written.writeItemsXML( composer, doc );
      }
      QString xml = doc.toString();
      QVERIFY( xml.contains( QStringLiteral( "numSegments=\"2\"" ) ) && xml.contains( QStringLiteral( "precision=\"3\"" ) ) );
      xml.replace( QStringLiteral( "numSegments=\"2\"" ), QStringLiteral( "numSegments=\"%1\"" ).arg( segments ) );
      xml.replace( QStringLiteral( "precision=\"3\"" ), QStringLiteral( "precision=\"%1\"" ).arg( precision ) );
      QVERIFY( doc.setContent( xml ) );

      SkrComposition read( nullptr );
      read.setPaperSize( 60, 40 );
      read.setPrintResolution( 50 );
      read.addItemsFromXML( doc.documentElement(), doc );
      SkrComposerScaleBar *bar = nullptr;
      SkrComposerMap *map = nullptr;
      for ( QGraphicsItem *item : read.items() )
      {
        if ( !bar )
          bar = dynamic_cast<SkrComposerScaleBar *>( item );
        if ( !map )
          map = dynamic_cast<SkrComposerMap *>( item );
      }
      QVERIFY( bar && map );
      QCOMPARE( bar->numSegments(), readSegments );
      QCOMPARE( map->gridAnnotationPrecision(), readPrecision );
      QElapsedTimer timer;
      timer.start();
      QList<QPair<double, double>> positions;
      bar->segmentPositions( positions );
      QCOMPARE( positions.size(), readSegments );
      QVERIFY( !read.printPageAsImage().isNull() );
      QVERIFY( timer.elapsed() < 60000 );
    }

    // A raster header that places no cells, or an ASCII grid whose file does not hold the
    // cells its header names, is refused as the layer opens, at once (a grid read past a
    // missing row reads every row before it again, for ever: the default style's estimate
    // would not end)
    void impossibleRasterHeaders_data()
    {
      QTest::addColumn<QByteArray>( "grid" );
      QTest::addColumn<int>( "padding" ); // bytes of blanks after the header
      QTest::addColumn<bool>( "valid" );
      const QByteArray huge = "ncols 100000\nnrows 100000\n";
      QTest::newRow( "corners that are no numbers, cells of no size" ) << huge + "xllcorner nan\nyllcorner nan\ncellsize 0\n1\n" << 0 << false;
      QTest::newRow( "infinite corner" ) << QByteArray( "ncols 3\nnrows 2\nxllcorner inf\nyllcorner 0\ncellsize 1\n1 2 3\n4 5 6\n" ) << 0 << false;
      QTest::newRow( "cells of no size" ) << huge + "xllcorner 0\nyllcorner 0\ncellsize 0\n1\n" << 0 << false;
      QTest::newRow( "more cells than the file holds" ) << huge + "xllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n" << 0 << false;
      QTest::newRow( "values that are blanks" ) << QByteArray( "ncols 1000\nnrows 1000\nxllcorner 0\nyllcorner 0\ncellsize 1\n" ) << 2000000 << false;
      QByteArray rows = "ncols 1000\nnrows 1000\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
      for ( int i = 0; i < 10; ++i )
        rows += QByteArray( "1 " ).repeated( 1000 ) + '\n';
      QTest::newRow( "values that run out after ten rows" ) << rows << 2000000 << false;
      QTest::newRow( "a grid as it should be" ) << QByteArray( "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n4 5 6\n" ) << 0 << true;
    }

    void impossibleRasterHeaders()
    {
      QFETCH( QByteArray, grid );
      QFETCH( int, padding );
      QFETCH( bool, valid );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString path = dir.filePath( QStringLiteral( "grid.asc" ) );
      write( path, grid + QByteArray( padding, ' ' ) );
      QElapsedTimer timer;
      timer.start();
      SkrRasterLayer layer( path, QStringLiteral( "z" ) );
      QVERIFY( timer.elapsed() < 30000 );
      QCOMPARE( layer.isValid(), valid );
      if ( !valid )
        QVERIFY2( layer.lastError().contains( QStringLiteral( "could not be opened" ) ), qPrintable( layer.lastError() ) );
      else if ( padding == 0 )
        QCOMPARE( layer.bandStatistics( 1 ).maximumValue, 6.0 );
    }

    // Each recursive-descent parser takes one level of the stack per level of nesting: text
    // nested past the limit is a parse error, not the end of the process
    void deeplyNestedExpressions_data()
    {
      QTest::addColumn<QString>( "parser" );
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<bool>( "parses" );
      // some tens of thousands of levels ended the process; past the limits the parsers stop
      const int deep = 30000;
      const int limit = SkrParseDepth::maxNesting() - 8;
      const QString brackets = QString( deep, '(' ) + '1' + QString( deep, ')' );
      const QString signs = QString( deep, '-' ) + '1';
      const QString roots = QStringLiteral( "sqrt(" ).repeated( deep ) + '4' + QString( deep, ')' );
      const QString powers = QStringLiteral( "2^" ).repeated( deep ) + '1';
      const QString nots = QStringLiteral( "NOT " ).repeated( deep ) + QStringLiteral( "1 = 1" );
      const QString sums = QStringLiteral( "1 + " ).repeated( 10000 ) + '1';
      const QString ors = QStringLiteral( "1 = 0 OR " ).repeated( 10000 ) + QStringLiteral( "1 = 1" );
      const QString shallow = QString( limit, '(' ) + '1' + QString( limit, ')' ) + QStringLiteral( " = 1" );
      const QString row = QStringLiteral( "1 = 0 OR " ).repeated( 1000 ) + QStringLiteral( "1 = 1" );
      QTest::newRow( "expression, 1,000,000 signs" ) << "expression" << QString( 1000000, '-' ) + '1' << false;
      for ( const QString &parser : { QStringLiteral( "expression" ), QStringLiteral( "search string" ), QStringLiteral( "raster calculator" ) } )
      {
        QTest::newRow( qPrintable( parser + QStringLiteral( ", brackets" ) ) ) << parser << brackets << false;
        QTest::newRow( qPrintable( parser + QStringLiteral( ", signs" ) ) ) << parser << signs << false;
        QTest::newRow( qPrintable( parser + QStringLiteral( ", functions" ) ) ) << parser << roots << false;
        QTest::newRow( qPrintable( parser + QStringLiteral( ", powers" ) ) ) << parser << powers << false;
        QTest::newRow( qPrintable( parser + QStringLiteral( ", 10,000 additions in a row" ) ) ) << parser << sums << false;
        QTest::newRow( qPrintable( parser + QStringLiteral( ", 10,000 OR in a row" ) ) ) << parser << ors << false;
        QTest::newRow( qPrintable( parser + QStringLiteral( ", brackets below the limit" ) ) ) << parser << shallow << true;
        QTest::newRow( qPrintable( parser + QStringLiteral( ", 1,000 OR in a row" ) ) ) << parser << row << true;
        if ( parser != QLatin1String( "raster calculator" ) )
          QTest::newRow( qPrintable( parser + QStringLiteral( ", NOT" ) ) ) << parser << nots << false;
      }
      // refused as soon as the limit is reached, however long the rest (each number was read
      // by matching the whole remaining text)
      QTest::newRow( "raster calculator, 4,000,000 additions in a row" ) << "raster calculator" << QStringLiteral( "1+" ).repeated( 4000000 ) + '1' << false;
    }

    void deeplyNestedExpressions()
    {
      QFETCH( QString, parser );
      QFETCH( QString, text );
      QFETCH( bool, parses );
      QString error;
      // the parser's own work, measured in the time of this thread: a busy machine running
      // other tests beside it makes the wall clock say nothing about the parser
      const auto threadMs = [] {
        timespec t {};
        clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
        return qint64( t.tv_sec ) * 1000 + t.tv_nsec / 1000000;
      };
      const qint64 started = threadMs();
      if ( parser == QLatin1String( "expression" ) )
      {
        SkrExpression expression( text );
        error = expression.parserErrorString();
        QCOMPARE( !expression.hasParserError(), parses );
        if ( parses )
          QCOMPARE( expression.evaluate().toInt(), 1 );
      }
      else if ( parser == QLatin1String( "search string" ) )
      {
        SkrSearchString search;
        QCOMPARE( search.setString( text ), parses );
        error = search.parserErrorMsg();
      }
      else
      {
        std::unique_ptr<SkrRasterCalcNode> tree( SkrRasterCalcNode::parseRasterCalcString( text, error ) );
        QCOMPARE( tree != nullptr, parses );
      }
      if ( !parses )
        QVERIFY2( error.contains( QString::number( SkrParseDepth::maxNesting() ) ) || error.contains( QString::number( SkrParseDepth::maxHeight() ) ),
                  qPrintable( error ) );
      // work bounded by the limits, not by the length of the text
      const qint64 spent = threadMs() - started;
      QVERIFY2( spent < 5000, qPrintable( QString::number( spent ) ) );
    }

    // A regular expression that backtracks without end ("^(a|aa)+$" on sixty "a" and a "!"
    // has some 10^12 ways to try) took 40 ms a match: 79 seconds for the labels of 1,000
    // such names. Each match of an expression or a search string stops after a bounded number
    // of steps and is an evaluation error that says so, in every operator and function that
    // matches; a pattern that sets limits of its own is refused. Ordinary patterns match,
    // replace and refer back as before.
    void regexpsBounded_data()
    {
      QTest::addColumn<QString>( "language" ); // "expression" or "search string"
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QString>( "result" );   // the value for the name of the row; empty: an error
      QTest::addColumn<QString>( "says" );     // what the error says
      const QString bomb = QStringLiteral( "^(a|aa)+$" );
      QTest::newRow( "regexp_replace without end" ) << "expression" << QStringLiteral( "regexp_replace(\"name\", '%1', 'x')" ).arg( bomb ) << "" << "steps";
      QTest::newRow( "~ without end" ) << "expression" << QStringLiteral( "\"name\" ~ '%1'" ).arg( bomb ) << "" << "steps";
      QTest::newRow( "~ without end, in a condition" ) << "expression" << QStringLiteral( "CASE WHEN \"name\" ~ '%1' THEN 1 ELSE 0 END" ).arg( bomb ) << "" << "steps";
      QTest::newRow( "pattern raising its own limit" ) << "expression" << QStringLiteral( "\"name\" ~ '(*LIMIT_MATCH=10000000)%1'" ).arg( bomb ) << "" << "limits of its own";
      QTest::newRow( "pattern raising its own limit after another setting" ) << "expression" << QStringLiteral( "\"name\" ~ '(*UTF)(*LIMIT_MATCH=10000000)%1'" ).arg( bomb ) << "" << "limits of its own";
      QTest::newRow( "search string regexp_replace without end" ) << "search string" << QStringLiteral( "regexp_replace(name, '%1', 'x') = 'x'" ).arg( bomb ) << "" << "steps";
      QTest::newRow( "search string ~ without end" ) << "search string" << QStringLiteral( "name ~ '%1'" ).arg( bomb ) << "" << "steps";
      // the twins
      QTest::newRow( "regexp_replace with a back reference" ) << "expression" << "regexp_replace(\"name\", '^(a+)!$', '<\\1>')" << "<aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa>" << "";
      QTest::newRow( "regexp_replace of every match" ) << "expression" << "regexp_replace(\"name\", 'a{20}', 'b')" << "bbb!" << "";
      QTest::newRow( "~ matching" ) << "expression" << "\"name\" ~ '^a+!$'" << "1" << "";
      QTest::newRow( "~ not matching" ) << "expression" << "\"name\" ~ '^b'" << "0" << "";
      QTest::newRow( "~ with a setting of its own" ) << "expression" << "\"name\" ~ '(*UTF)^a'" << "1" << "";
      QTest::newRow( "the same alternation on a short name" ) << "expression" << "regexp_replace(substr(\"name\", 1, 8), '^(a|aa)+$', 'x')" << "x" << "";
      QTest::newRow( "search string regexp_replace" ) << "search string" << "regexp_replace(name, 'a+', 'x') = 'x!'" << "1" << "";
      QTest::newRow( "search string ~" ) << "search string" << "name ~ 'a!$'" << "1" << "";
    }

    void regexpsBounded()
    {
      QFETCH( QString, language );
      QFETCH( QString, text );
      QFETCH( QString, result );
      QFETCH( QString, says );
      SkrFieldMap fields;
      fields.insert( 0, SkrField( QStringLiteral( "name" ), QVariant::String ) );
      SkrFeature feature;
      feature.addAttribute( 0, QString( 60, QLatin1Char( 'a' ) ) + QLatin1Char( '!' ) );

      // a thousand labels: the matches run out at once, each of them
      QElapsedTimer timer;
      timer.start();
      for ( int i = 0; i < 1000; ++i )
      {
        QString value;
        QString error;
        if ( language == QLatin1String( "expression" ) )
        {
          SkrExpression expression( text );
          QVERIFY2( !expression.hasParserError(), qPrintable( expression.parserErrorString() ) );
          const QVariant v = expression.evaluate( &feature, fields );
          value = v.toString();
          error = expression.evalErrorString();
        }
        else
        {
          SkrSearchString search;
          QVERIFY2( search.setString( text ), qPrintable( search.parserErrorMsg() ) );
          value = search.tree()->checkAgainst( fields, feature ) ? QStringLiteral( "1" ) : QStringLiteral( "0" );
          if ( search.tree()->hasError() )
            error = search.tree()->errorMsg();
        }
        if ( result.isEmpty() )
          QVERIFY2( !error.isEmpty() && error.contains( says ), qPrintable( QStringLiteral( "%1 / %2" ).arg( value, error ) ) );
        else
          QVERIFY2( error.isEmpty() && value == result, qPrintable( QStringLiteral( "%1 / %2" ).arg( value, error ) ) );
        if ( i == 0 && !result.isEmpty() )
          break; // an ordinary pattern once is enough
      }
      QVERIFY2( timer.elapsed() < 10000, qPrintable( QStringLiteral( "took %1 ms" ).arg( timer.elapsed() ) ) );
    }

    // The raster calculator replaces its output: never a folder (replacing one deleted the
    // shapefiles in it), never a file inside an archive (writing there wrote the archive
    // anew, the input in it gone), and never a file on disk an input reads, by whatever name
    // or link, nor a file that replacing the output deletes with it, nor one the output's
    // format writes beside it (an ENVI output's header replaced the header of its input)
    void rasterCalculatorOutputs_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "result" );
      QTest::addColumn<QString>( "format" );
      QTest::newRow( "an ENVI output whose header is the input's" ) << "envi-header" << int( SkrRasterCalculator::OutputIsInput ) << "ENVI";
      QTest::newRow( "an EHdr output whose header and projection are the input's" ) << "ehdr-sidecars" << int( SkrRasterCalculator::OutputIsInput ) << "EHdr";
      QTest::newRow( "an ENVI output beside the input under a name of its own" ) << "envi-beside" << int( SkrRasterCalculator::Success ) << "ENVI";
      QTest::newRow( "a folder of shapefiles" ) << "folder" << int( SkrRasterCalculator::CreateOutputError ) << "GTiff";
      QTest::newRow( "the source of an input virtual raster" ) << "vrt-source" << int( SkrRasterCalculator::OutputIsInput ) << "GTiff";
      QTest::newRow( "the input inside its zip" ) << "zip" << int( SkrRasterCalculator::CreateOutputError ) << "GTiff";
      QTest::newRow( "the input inside its tar" ) << "tar" << int( SkrRasterCalculator::CreateOutputError ) << "GTiff";
      QTest::newRow( "the input inside its gzip" ) << "gzip" << int( SkrRasterCalculator::CreateOutputError ) << "GTiff";
      QTest::newRow( "a new file beside the input's zip, inside another zip" ) << "zip-new" << int( SkrRasterCalculator::CreateOutputError ) << "GTiff";
      QTest::newRow( "a shapefile whose table an input reads" ) << "shapefile" << int( SkrRasterCalculator::OutputIsInput ) << "GTiff";
      QTest::newRow( "a hard link to the input's source" ) << "hard-link" << int( SkrRasterCalculator::OutputIsInput ) << "GTiff";
      QTest::newRow( "a link to the input's zip" ) << "zip-link" << int( SkrRasterCalculator::OutputIsInput ) << "GTiff";
      QTest::newRow( "a new file" ) << "new" << int( SkrRasterCalculator::Success ) << "GTiff";
      QTest::newRow( "an unrelated raster" ) << "unrelated" << int( SkrRasterCalculator::Success ) << "GTiff";
    }

    void rasterCalculatorOutputs()
    {
      QFETCH( QString, kind );
      QFETCH( int, result );
      QFETCH( QString, format );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString d = dir.path();
      const QString tif = dir.filePath( QStringLiteral( "source.tif" ) );
      writeSmallRaster( tif );
      QFile tifFile( tif );
      QVERIFY( tifFile.open( QIODevice::ReadOnly ) );
      const QByteArray tifBytes = tifFile.readAll();
      tifFile.close();
      QString input = dir.filePath( QStringLiteral( "input.vrt" ) );
      write( input, simpleVrt( QStringLiteral( "source.tif" ), true ) );
      const QString shapes = dir.filePath( QStringLiteral( "shapes" ) );
      QVERIFY( QDir().mkpath( shapes ) );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( shapes + QStringLiteral( "/pts.shp" ), QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "pts" ), wkbPoint, 4326,
                                           { { QStringLiteral( "n" ), OFTInteger } }, { QStringLiteral( "POINT(1 1)" ) }, { { 1 } }, &error ),
                qPrintable( error ) );

      QString output = dir.filePath( QStringLiteral( "out.tif" ) );
      if ( kind == QLatin1String( "folder" ) )
        output = shapes;
      else if ( kind == QLatin1String( "vrt-source" ) )
        output = tif;
      else if ( kind == QLatin1String( "zip" ) || kind == QLatin1String( "zip-new" ) || kind == QLatin1String( "zip-link" ) )
      {
        writeVsi( QStringLiteral( "/vsizip/" ) + d + QStringLiteral( "/in.zip/in.tif" ), tifBytes );
        input = QStringLiteral( "/vsizip/" ) + d + QStringLiteral( "/in.zip/in.tif" );
        output = kind == QLatin1String( "zip" ) ? input : QStringLiteral( "/vsizip/" ) + d + QStringLiteral( "/other.zip/out.tif" );
        if ( kind == QLatin1String( "zip-link" ) )
        {
          output = d + QStringLiteral( "/looks-new.tif" );
          QVERIFY( QFile::link( d + QStringLiteral( "/in.zip" ), output ) );
        }
      }
      else if ( kind == QLatin1String( "tar" ) )
      {
        write( d + QStringLiteral( "/in.tar" ), SkrTestUtils::tarOf( "in.tif", tifBytes ) );
        output = input = QStringLiteral( "/vsitar/" ) + d + QStringLiteral( "/in.tar/in.tif" );
      }
      else if ( kind == QLatin1String( "gzip" ) )
      {
        writeVsi( QStringLiteral( "/vsigzip/" ) + d + QStringLiteral( "/in.tif.gz" ), tifBytes );
        output = input = QStringLiteral( "/vsigzip/" ) + d + QStringLiteral( "/in.tif.gz" );
      }
      else if ( kind == QLatin1String( "shapefile" ) )
      {
        // the input reads the table of the shapefile beside it as pixels; replacing the shapefile deletes the table
        const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), d );
        input = dir.filePath( QStringLiteral( "table.vrt" ) );
        write( input, rawVrt( QStringLiteral( "lux.dbf" ), true ) );
        output = shp;
      }
      else if ( kind == QLatin1String( "hard-link" ) )
      {
        output = d + QStringLiteral( "/also-source.tif" );
        QCOMPARE( ::link( QFile::encodeName( tif ).constData(), QFile::encodeName( output ).constData() ), 0 );
      }
      else if ( kind == QLatin1String( "unrelated" ) )
      {
        output = d + QStringLiteral( "/other.tif" );
        writeSmallRaster( output );
      }
      else if ( kind.startsWith( QLatin1String( "envi-" ) ) || kind.startsWith( QLatin1String( "ehdr-" ) ) )
      {
        // a raw band with its header (and projection) beside it: data.bil, data.hdr, data.prj
        input = d + QStringLiteral( "/data.bil" );
        QVERIFY( SkrTestUtils::copyRaster( tif, "EHdr", input ) );
        QVERIFY( QFileInfo::exists( d + QStringLiteral( "/data.hdr" ) ) );
        if ( kind == QLatin1String( "envi-header" ) )
          output = d + QStringLiteral( "/data.envi" );
        else if ( kind == QLatin1String( "ehdr-sidecars" ) )
          output = d + QStringLiteral( "/data.flt" );
        else
          output = d + QStringLiteral( "/result.envi" );
      }
      const QByteArray before = folderDigest( d );

      SkrRasterLayer layer( input, QStringLiteral( "input" ) );
      QVERIFY2( layer.isValid(), qPrintable( layer.lastError() ) );
      SkrRasterCalculatorEntry entry;
      entry.ref = QStringLiteral( "input@1" );
      entry.raster = &layer;
      entry.bandNumber = 1;
      SkrRasterCalculator calculator( QStringLiteral( "input@1 * 2" ), output, format, layer.extent(), 4, 4, { entry } );
      QCOMPARE( calculator.processCalculation( std::function<bool( double )>() ), result );
      if ( result != SkrRasterCalculator::Success )
      {
        QVERIFY( !calculator.lastError().isEmpty() );
        QCOMPARE( folderDigest( d ), before );
      }
      else
      {
        QVERIFY( QFileInfo( output ).isFile() );
        SkrRasterLayer written( output, QStringLiteral( "output" ) );
        QVERIFY( written.isValid() );
        // the input still opens as it was, and nothing of the scratch work is left
        SkrRasterLayer again( input, QStringLiteral( "input" ) );
        QVERIFY2( again.isValid(), qPrintable( again.lastError() ) );
        QCOMPARE( QDir( d ).entryList( { QStringLiteral( "skerry-calculation-*" ) }, QDir::AllEntries | QDir::Hidden ), QStringList() );
      }
    }

    // Rich text from a project is laid out in time that grows fourfold with each level of
    // nested tables (forty levels in a composer label took minutes): past the limit it is
    // shown as plain text
    void richTextNesting_data()
    {
      QTest::addColumn<QString>( "html" );
      QTest::addColumn<bool>( "rich" );
      auto tables = []( int depth ) { return QStringLiteral( "<table border=\"1\"><tr><td>" ).repeated( depth ) + QStringLiteral( "deep" )
                                             + QStringLiteral( "</td></tr></table>" ).repeated( depth ); };
      QTest::newRow( "forty nested tables" ) << tables( 40 ) << false;
      QTest::newRow( "nested tables written as < TABLE" ) << tables( 40 ).replace( QLatin1String( "<table" ), QLatin1String( "< TABLE" ) ) << false;
      QTest::newRow( "ten thousand nested tables" ) << tables( 10000 ) << false;
      QTest::newRow( "tables nested to the limit" ) << tables( SkrRichText::maxTableDepth() ) << true;
      QTest::newRow( "tables side by side" ) << QStringLiteral( "<table><tr><td>a</td></tr></table>" ).repeated( 20 ) << true;
      // every element nests, not tables only: the reader took time with the square of the
      // depth and a hundred thousand levels never finished
      auto nested = []( const QString & open, const QString & close, int depth ) { return open.repeated( depth ) + QStringLiteral( "deep" ) + close.repeated( depth ); };
      for ( const QString &element : { QStringLiteral( "div" ), QStringLiteral( "ul" ), QStringLiteral( "blockquote" ), QStringLiteral( "font" ) } )
        QTest::newRow( qPrintable( QStringLiteral( "100,000 nested %1" ).arg( element ) ) )
            << nested( QStringLiteral( "<%1>" ).arg( element ), QStringLiteral( "</%1>" ).arg( element ), 100000 ) << false;
      QTest::newRow( "100,000 nested elements never closed" ) << QStringLiteral( "<span a='1'>" ).repeated( 100000 ) << false;
      QTest::newRow( "100,000 nested elements written as < DIV >" ) << QStringLiteral( "< DIV >" ).repeated( 100000 ) << false;
      QTest::newRow( "100,000 list items in items" ) << nested( QStringLiteral( "<ul><li>" ), QStringLiteral( "</li></ul>" ), 50000 ) << false;
      QTest::newRow( "elements nested to the limit" ) << nested( QStringLiteral( "<div>" ), QStringLiteral( "</div>" ), SkrRichText::maxDepth() ) << true;
      // closed by the reader as they come: side by side, not nested
      QTest::newRow( "10,000 paragraphs left open" ) << QStringLiteral( "<p>a" ).repeated( 10000 ) << true;
      QTest::newRow( "10,000 closed elements side by side" ) << QStringLiteral( "<div><b>a</b></div>" ).repeated( 10000 ) << true;
      QTest::newRow( "tags inside comments and quotes" )
          << QStringLiteral( "<!-- <div><div> --><p title=\"<div>\">x</p><p title='<div>'>y</p>" ).repeated( 1000 ) << true;
    }

    void richTextNesting()
    {
      QFETCH( QString, html );
      QFETCH( bool, rich );
      QElapsedTimer timer;
      timer.start();
      QTextDocument document;
      QCOMPARE( SkrRichText::setHtml( document, html ), rich );
      document.setTextWidth( 400 );
      QVERIFY( document.size().height() > 0 );
      // shown as plain text, the markup shows
      QCOMPARE( document.toPlainText().contains( QLatin1Char( '<' ) ), !rich );

      // the composer label of a project, measured and drawn
      SkrComposition composition( nullptr );
      SkrComposerLabel *label = new SkrComposerLabel( &composition );
      label->setText( html );
      label->setSceneRect( QRectF( 0, 0, 100, 50 ) );
      composition.addComposerLabel( label );
      label->adjustSizeToText();
      QImage image( 200, 100, QImage::Format_ARGB32 );
      image.fill( Qt::white );
      QPainter painter( &image );
      label->paint( &painter, nullptr, nullptr );
      painter.end();
      QVERIFY2( timer.elapsed() < 20000, qPrintable( QString::number( timer.elapsed() ) ) );
    }

    // The images and style sheets rich text names are read only from regular files and in
    // bounds: "/dev/zero" as an image took gigabytes, a named pipe blocked for ever
    void richTextResources_data()
    {
      QTest::addColumn<QString>( "html" );
      QTest::addColumn<QString>( "file" ); // what %1 in the text stands for
      QTest::addColumn<bool>( "read" );    // the file is read and shown

      const QString image = QStringLiteral( "<p>x<img src=\"%1\"></p>" );
      QTest::newRow( "image from /dev/zero" ) << image << "/dev/zero" << false;
      QTest::newRow( "image from a named pipe" ) << image << "pipe" << false;
      QTest::newRow( "image from a link to a named pipe" ) << image << "pipe-link" << false;
      QTest::newRow( "image from standard input" ) << image << "/dev/stdin" << false;
      QTest::newRow( "image as a file address of a named pipe" ) << image << "file-url-pipe" << false;
      QTest::newRow( "image of too many pixels" ) << image << "wide.png" << false;
      QTest::newRow( "image file larger than the limit" ) << image << "large.png" << false;
      QTest::newRow( "small image" ) << image << "small.png" << true;
      QTest::newRow( "small image in a table cell" ) << QStringLiteral( "<table><tr><td><img src=\"%1\"></td></tr></table>" ) << "small.png" << true;
      QTest::newRow( "background of a table from a named pipe" ) << QStringLiteral( "<table background=\"%1\"><tr><td>x</td></tr></table>" ) << "pipe" << false;
      QTest::newRow( "background in a style from /dev/zero" ) << QStringLiteral( "<p style=\"background-image: url(%1)\">x</p>" ) << "/dev/zero" << false;
      QTest::newRow( "style sheet from a named pipe" ) << QStringLiteral( "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head><body>x</body></html>" )
          << "pipe" << false;
      QTest::newRow( "style sheet imported from /dev/zero" ) << QStringLiteral( "<style>@import url(%1);</style><p>x</p>" ) << "/dev/zero" << false;
    }

    void richTextResources()
    {
      QFETCH( QString, html );
      QFETCH( QString, file );
      QFETCH( bool, read );

      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString pipe = dir.filePath( QStringLiteral( "pipe" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( pipe ).constData(), 0600 ), 0 );
      QVERIFY( QFile::link( pipe, dir.filePath( QStringLiteral( "pipe-link" ) ) ) );
      QImage small( 10, 7, QImage::Format_ARGB32 );
      small.fill( Qt::red );
      QVERIFY( small.save( dir.filePath( QStringLiteral( "small.png" ) ) ) );
      // a small file of many pixels
      QImage wide( 8000, 4000, QImage::Format_Mono );
      wide.fill( 0 );
      QVERIFY( wide.save( dir.filePath( QStringLiteral( "wide.png" ) ) ) );
      {
        // a picture with more after it than an image file may have
        QFile large( dir.filePath( QStringLiteral( "large.png" ) ) );
        QVERIFY( large.open( QIODevice::WriteOnly ) );
        QFile smallFile( dir.filePath( QStringLiteral( "small.png" ) ) );
        QVERIFY( smallFile.open( QIODevice::ReadOnly ) );
        large.write( smallFile.readAll() );
        QVERIFY( large.resize( SkrRichText::maxResourceSize() + 1 ) );
      }
      QString path = file.startsWith( QLatin1Char( '/' ) ) ? file : dir.filePath( file );
      if ( file == QLatin1String( "file-url-pipe" ) )
        path = QUrl::fromLocalFile( pipe ).toString();

      // should the pipe be opened for reading after all, a writer ends the wait after a while
      std::atomic<bool> done { false };
      std::thread unblock( [&done, pipe]
      {
        for ( int waited = 0; !done && waited < 45000; waited += 50 )
        {
          if ( waited >= 30000 )
          {
            const int fd = ::open( QFile::encodeName( pipe ).constData(), O_WRONLY | O_NONBLOCK );
            if ( fd >= 0 )
              ::close( fd );
          }
          std::this_thread::sleep_for( std::chrono::milliseconds( 50 ) );
        }
      } );

      QElapsedTimer timer;
      timer.start();
      QTextDocument document;
      const bool rich = SkrRichText::setHtml( document, html.arg( path ) );
      document.setTextWidth( 400 );
      QVERIFY( document.size().height() > 0 );
      QImage canvas( 400, 200, QImage::Format_ARGB32 );
      canvas.fill( Qt::white );
      {
        QPainter painter( &canvas );
        document.drawContents( &painter );
      }
      // the composer label of a project, measured and drawn
      SkrComposition composition( nullptr );
      SkrComposerLabel *label = new SkrComposerLabel( &composition );
      label->setText( html.arg( path ) );
      label->setSceneRect( QRectF( 0, 0, 100, 50 ) );
      composition.addComposerLabel( label );
      label->adjustSizeToText();
      {
        QPainter painter( &canvas );
        label->paint( &painter, nullptr, nullptr );
      }
      const qint64 elapsed = timer.elapsed();
      done = true;
      unblock.join();
      QVERIFY( rich );
      // (a wait on the pipe would have lasted until the writer came, after 30 s; what does not wait
      // stays well within that, also on a loaded machine under the sanitizers)
      QVERIFY2( elapsed < 25000, qPrintable( QString::number( elapsed ) ) );
      if ( html.contains( QLatin1String( "<img" ) ) )
      {
        // the image shown: the file's own, or the one of a missing image
        const QImage shown = document.resource( QTextDocument::ImageResource, QUrl( path ) ).value<QImage>();
        QVERIFY( !shown.isNull() );
        QCOMPARE( shown.size() == small.size(), read );
      }
    }

    // A read of a SpatiaLite layer (whose subset condition comes from the project) stops at
    // its time limit: a recursive query without end ran for ever
    void spatiaLiteQueryWithoutEnd()
    {
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString db = dir.filePath( QStringLiteral( "endless.sqlite" ) );
      QString error;
      QVERIFY2( SkrSpatiaLiteUtils::createDb( db, error ), qPrintable( error ) );
      {
        SkrSpatiaLiteUtils::Connection c;
        QVERIFY2( c.open( db, false, false, error ), qPrintable( error ) );
        QVERIFY2( c.exec( QStringLiteral( "CREATE TABLE t(pkuid integer primary key autoincrement, pop integer);"
                                          "SELECT AddGeometryColumn('t','geom',4326,'POINT','XY');"
                                          "INSERT INTO t(pop,geom) VALUES (5,MakePoint(1,1,4326)),(20,MakePoint(3,1,4326));" ), error ), qPrintable( error ) );
      }
      QSettings().setValue( QStringLiteral( "/SpatiaLite/readTimeLimit" ), 1 );
      const QString endless = QStringLiteral( "pop < (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c)" );
      QElapsedTimer timer;
      timer.start();
      for ( const QString &subset : { endless, QStringLiteral( "pop > 10" ) } )
      {
        SkrDataSourceURI uri;
        uri.setDatabase( db );
        uri.setDataSource( QString(), QStringLiteral( "t" ), QStringLiteral( "geom" ), subset );
        std::unique_ptr<SkrDataProvider> provider( SkrProviderRegistry::instance()->provider( QStringLiteral( "spatialite" ), uri.uri() ) );
        SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider.get() );
        QVERIFY( vector && vector->isValid() );
        vector->updateFeatureCount();
        vector->select( vector->attributeIndexes(), SkrRectangle(), true, false );
        int read = 0;
        SkrFeature f;
        while ( vector->nextFeature( f ) )
          ++read;
        // the endless one reads nothing, and says why
        QCOMPARE( read, subset == endless ? 0 : 1 );
        QCOMPARE( vector->hasErrors(), subset == endless );
      }
      QSettings().remove( QStringLiteral( "/SpatiaLite/readTimeLimit" ) );
      QVERIFY2( timer.elapsed() < 60000, qPrintable( QString::number( timer.elapsed() ) ) );
    }

    // The time limit is a budget for the whole read of a layer, not for each of its
    // statements (the check of the filter, the count, the extent, the features...: five
    // limits for one layer), and a read that ran out stops the next ones at once. The same
    // holds for SQLite-based files read through OGR, where a view stored in the file or the
    // filter runs in the driver.
    void sqliteReadsWithoutEnd_data()
    {
      QTest::addColumn<QString>( "provider" );
      QTest::addColumn<QString>( "driver" ); // for OGR
      QTest::addColumn<QString>( "table" );
      QTest::addColumn<bool>( "filtered" );
      QTest::newRow( "SpatiaLite, filter" ) << "spatialite" << QString() << "t" << true;
      QTest::newRow( "SpatiaLite, view" ) << "spatialite" << QString() << "endless" << false;
      QTest::newRow( "GeoPackage, view" ) << "ogr" << "GPKG" << "endless" << false;
      QTest::newRow( "GeoPackage, filter" ) << "ogr" << "GPKG" << "t" << true;
      QTest::newRow( "SQLite through OGR, filter" ) << "ogr" << "SQLite" << "t" << true;
      // a virtual file whose layers are those of a GeoPackage: the driver that runs the SQL is not the one that opens
      QTest::newRow( "GeoPackage in a virtual file, view" ) << "ogr" << "VRT" << "endless" << false;
      QTest::newRow( "GeoPackage in a virtual file, filter" ) << "ogr" << "VRT" << "t" << true;
      // SQL of the SQLite dialect in a virtual file runs in a database of OGR's own, over any file
      QTest::newRow( "virtual file, SQLite dialect, a condition without end" ) << "ogr" << "VRT-SQLITE" << "endless" << false;
      QTest::newRow( "virtual file, SQLite dialect, rows without end" ) << "ogr" << "VRT-SQLITE" << "rows" << false;
    }

    void sqliteReadsWithoutEnd()
    {
      QFETCH( QString, provider );
      QFETCH( QString, driver );
      QFETCH( QString, table );
      QFETCH( bool, filtered );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString endless = QStringLiteral( "pop < (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c)" );
      QString path;
      QString error;
      if ( provider == QLatin1String( "spatialite" ) )
      {
        path = dir.filePath( QStringLiteral( "endless.sqlite" ) );
        QVERIFY2( SkrSpatiaLiteUtils::createDb( path, error ), qPrintable( error ) );
        SkrSpatiaLiteUtils::Connection c;
        QVERIFY2( c.open( path, false, false, error ), qPrintable( error ) );
        QVERIFY2( c.exec( QStringLiteral( "CREATE TABLE t(pkuid integer primary key autoincrement, pop integer);"
                                          "SELECT AddGeometryColumn('t','geom',4326,'POINT','XY');"
                                          "INSERT INTO t(pop,geom) VALUES (5,MakePoint(1,1,4326)),(20,MakePoint(3,1,4326));"
                                          "CREATE VIEW endless AS SELECT pkuid, pop, geom FROM t WHERE %1;" ).arg( endless ), error ),
                  qPrintable( error ) );
      }
      else if ( driver == QLatin1String( "VRT-SQLITE" ) )
      {
        const QString json = dir.filePath( QStringLiteral( "t.geojson" ) );
        QVERIFY2( SkrTestUtils::writeVector( json, QStringLiteral( "GeoJSON" ), QStringLiteral( "t" ), wkbPoint, 4326, { { QStringLiteral( "pop" ), OFTInteger } },
                                             { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(3 1)" ) }, { { 5 }, { 20 } }, &error ),
                  qPrintable( error ) );
        path = dir.filePath( QStringLiteral( "layers.vrt" ) );
        const QString sql = table == QLatin1String( "rows" )
                            ? QStringLiteral( "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x AS pop FROM c" )
                            : QStringLiteral( "SELECT * FROM t WHERE %1" ).arg( endless );
        write( path, QStringLiteral( "<OGRVRTDataSource>"
                                     "<OGRVRTLayer name=\"t\"><SrcDataSource relativeToVRT=\"1\">t.geojson</SrcDataSource><SrcLayer>t</SrcLayer></OGRVRTLayer>"
                                     "<OGRVRTLayer name=\"%1\"><SrcDataSource relativeToVRT=\"1\">t.geojson</SrcDataSource>"
                                     "<SrcSQL dialect=\"SQLITE\">%2</SrcSQL></OGRVRTLayer></OGRVRTDataSource>" )
               .arg( table, sql.toHtmlEscaped() ).toUtf8() );
      }
      else
      {
        const bool virtualFile = driver == QLatin1String( "VRT" );
        const QString fileDriver = virtualFile ? QStringLiteral( "GPKG" ) : driver;
        path = dir.filePath( fileDriver == QLatin1String( "GPKG" ) ? QStringLiteral( "endless.gpkg" ) : QStringLiteral( "endless.sqlite" ) );
        QVERIFY2( SkrTestUtils::writeVector( path, fileDriver, QStringLiteral( "t" ), wkbPoint, 4326, { { QStringLiteral( "pop" ), OFTInteger } },
                                             { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(3 1)" ) }, { { 5 }, { 20 } }, &error ),
                  qPrintable( error ) );
        if ( fileDriver == QLatin1String( "GPKG" ) )
          QVERIFY( sqlite( path, QStringLiteral( "CREATE VIEW endless AS SELECT fid, geom, pop FROM t WHERE %1;"
                                                 "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('endless','features','endless',4326);"
                                                 "INSERT INTO gpkg_geometry_columns VALUES ('endless','geom','POINT',4326,0,0);" ).arg( endless ).toUtf8().constData() ) );
        if ( virtualFile )
        {
          // the layers of the GeoPackage under the same names, in a file of its own (no suffix to go by)
          const QString vrt = dir.filePath( QStringLiteral( "layers" ) );
          QFile file( vrt );
          QVERIFY( file.open( QIODevice::WriteOnly ) );
          QString layers;
          for ( const QString &name : { QStringLiteral( "t" ), QStringLiteral( "endless" ) } )
            layers += QStringLiteral( "<OGRVRTLayer name=\"%1\"><SrcDataSource>%2</SrcDataSource><SrcLayer>%1</SrcLayer></OGRVRTLayer>" )
                      .arg( name, path.toHtmlEscaped() );
          file.write( QStringLiteral( "<OGRVRTDataSource>%1</OGRVRTDataSource>" ).arg( layers ).toUtf8() );
          file.close();
          path = vrt;
        }
      }

      const int limit = 2;
      QSettings().setValue( QStringLiteral( "/SpatiaLite/readTimeLimit" ), limit );
      const auto sourceOf = [&]( const QString & name, const QString & filter )
      {
        if ( provider != QLatin1String( "spatialite" ) )
          return path + QStringLiteral( "|layername=" ) + name;
        SkrDataSourceURI uri;
        uri.setDatabase( path );
        // a view is read without geometry: its column is not registered
        uri.setDataSource( QString(), name, name == QLatin1String( "t" ) ? QStringLiteral( "geom" ) : QString(), filter );
        return uri.uri();
      };
      // what opening and reading a layer of the file costs on this machine as it is now (a
      // loaded one under the sanitizers takes seconds): the room the bound below leaves
      QElapsedTimer timer;
      timer.start();
      {
        SkrVectorLayer plain( sourceOf( QStringLiteral( "t" ), QString() ), QStringLiteral( "t" ), provider, false );
        QVERIFY( plain.isValid() && plain.dataProvider() );
        plain.dataProvider()->updateExtents();
        plain.dataProvider()->select( plain.dataProvider()->attributeIndexes(), SkrRectangle(), true, false );
        SkrFeature f;
        while ( plain.dataProvider()->nextFeature( f ) )
          ;
      }
      const qint64 room = 3 * timer.elapsed();
      timer.restart();
      const bool ogrFilter = filtered && provider == QLatin1String( "ogr" );
      {
        SkrVectorLayer layer( sourceOf( table, filtered && !ogrFilter ? endless : QString() ), QStringLiteral( "endless" ), provider, false );
        SkrVectorDataProvider *vector = layer.dataProvider();
        QVERIFY( vector );
        if ( ogrFilter )
        {
          // the driver runs a filter as it takes it: one that runs out of time is refused, and the
          // layer reads on as before
          QVERIFY( !layer.setSubsetString( endless ) );
          QVERIFY2( vector->errors().join( '\n' ).contains( QStringLiteral( "time limit" ) ), qPrintable( vector->errors().join( '\n' ) ) );
          QCOMPARE( vector->updateFeatureCount(), 2L );
        }
        else
        {
          vector->updateFeatureCount();
          vector->updateExtents();
          ( void ) vector->extent();
          vector->select( vector->attributeIndexes(), SkrRectangle(), true, false );
          SkrFeature f;
          if ( table == QLatin1String( "rows" ) )
          {
            // rows that come at once: read up to the limit, then no more
            int read = 0;
            while ( vector->nextFeature( f ) && read < 100000000 )
              ++read;
            QVERIFY( read < 100000000 );
          }
          else
            QVERIFY( !vector->nextFeature( f ) );
          QVERIFY2( vector->errors().join( '\n' ).contains( QStringLiteral( "time limit" ) ), qPrintable( vector->errors().join( '\n' ) ) );
        }
      }
      QSettings().remove( QStringLiteral( "/SpatiaLite/readTimeLimit" ) );
      // one budget for the layer, with room for a slow machine; a limit per statement took five
      QVERIFY2( timer.elapsed() < 4 * limit * 1000 + room, qPrintable( QStringLiteral( "%1 ms (room %2 ms)" ).arg( timer.elapsed() ).arg( room ) ) );

      // a layer of the same file without the endless part reads at once (opening it runs
      // nothing of the endless layer's, which waited for the whole default budget)
      timer.restart();
      SkrVectorLayer plain( sourceOf( QStringLiteral( "t" ), QString() ), QStringLiteral( "t" ), provider, false );
      QVERIFY( plain.isValid() );
      QCOMPARE( plain.featureCount(), 2L );
      QVERIFY2( timer.elapsed() < 4 * limit * 1000 + room, qPrintable( QString::number( timer.elapsed() ) ) );
    }

    // What one value of an SQLite database may take is bounded on every connection: a view
    // that computes a text of hundreds of megabytes for each row took the memory of the
    // machine through every reader. Past the bound a value is not made: the functions that
    // fail there (a blob of zeros, a replacement) fail the read, which says why, and the draw
    // that needs the value with it, whoever reads (OGR's GeoPackage driver, the SpatiaLite
    // provider); printf() stops at the bound (the snapshot's table has it). The same views of
    // a text of a megabyte read and draw.
    void sqliteValuesBounded_data()
    {
      QTest::addColumn<QString>( "provider" );
      QTest::addColumn<QString>( "value" );   // the SQL of the view's column
      QTest::addColumn<int>( "length" );      // the length the SQL asks for
      QTest::addColumn<QString>( "outcome" ); // "read" or "refused"
      const QString printf = QStringLiteral( "printf('%.*c', %1, 'x')" );
      const QString replaced = QStringLiteral( "replace(printf('%.*c', 200, 'x'), 'x', printf('%.*c', %1, 'y'))" );
      QTest::newRow( "GeoPackage view of a blob of 200 MB" ) << "ogr" << "zeroblob(200000000)" << 200000000 << "refused";
      QTest::newRow( "SpatiaLite view of a text of 200 MB by replacing" ) << "spatialite" << replaced.arg( 1000000 ) << 200000000 << "refused";
      QTest::newRow( "GeoPackage view of a text of 1 MB" ) << "ogr" << printf.arg( 1000000 ) << 1000000 << "read";
      QTest::newRow( "SpatiaLite view of a text of 1 MB by replacing" ) << "spatialite" << replaced.arg( 5000 ) << 1000000 << "read";
    }

    void sqliteValuesBounded()
    {
      QFETCH( QString, provider );
      QFETCH( QString, value );
      QFETCH( int, length );
      QFETCH( QString, outcome );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QString error;
      QString path;
      if ( provider == QLatin1String( "ogr" ) )
      {
        path = dir.filePath( QStringLiteral( "big.gpkg" ) );
        QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "t" ), wkbPoint, 4326, { { QStringLiteral( "pop" ), OFTInteger } },
                                             { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(3 1)" ) }, { { 5 }, { 20 } }, &error ),
                  qPrintable( error ) );
        QVERIFY( sqlite( path, QStringLiteral( "CREATE VIEW big AS SELECT fid, geom, %1 AS blob FROM t;"
                                               "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id, min_x, min_y, max_x, max_y) "
                                               "VALUES ('big','features','big',4326,0,0,4,2);"
                                               "INSERT INTO gpkg_geometry_columns VALUES ('big','geom','POINT',4326,0,0);" ).arg( value ).toUtf8().constData() ) );
      }
      else
      {
        path = dir.filePath( QStringLiteral( "big.sqlite" ) );
        QVERIFY2( SkrSpatiaLiteUtils::createDb( path, error ), qPrintable( error ) );
        SkrSpatiaLiteUtils::Connection c;
        QVERIFY2( c.open( path, false, false, error ), qPrintable( error ) );
        QVERIFY2( c.exec( QStringLiteral( "CREATE TABLE t(pkuid integer primary key autoincrement, pop integer);"
                                          "SELECT AddGeometryColumn('t','geom',4326,'POINT','XY');"
                                          "INSERT INTO t(pop,geom) VALUES (5,MakePoint(1,1,4326)),(20,MakePoint(3,1,4326));"
                                          "CREATE VIEW big AS SELECT pkuid, geom, %1 AS blob FROM t;"
                                          "INSERT INTO views_geometry_columns (view_name, view_geometry, view_rowid, f_table_name, f_geometry_column, read_only) "
                                          "VALUES ('big','geom','pkuid','t','geom',1);" ).arg( value ), error ),
                  qPrintable( error ) );
      }

      QElapsedTimer timer;
      timer.start();
      auto *layer = new SkrVectorLayer( sqliteLayerSource( provider, path, QStringLiteral( "big" ), QStringLiteral( "geom" ) ), QStringLiteral( "big" ), provider, false );
      QVERIFY2( layer->isValid(), qPrintable( layer->lastError() ) );
      layer->select( layer->pendingAllAttributesList(), SkrRectangle(), false, false );
      SkrFeature f;
      int features = 0;
      int longest = 0;
      while ( layer->nextFeature( f ) )
      {
        ++features;
        const QVariant v = f.attribute( layer->fieldNameIndex( QStringLiteral( "blob" ) ) );
        longest = std::max( longest, v.type() == QVariant::ByteArray ? v.toByteArray().size() : v.toString().size() );
      }
      const QString errors = layer->dataProvider()->errors().join( '\n' );
      const QString read = QStringLiteral( "%1 features, the longest value %2; %3" ).arg( features ).arg( longest ).arg( errors );
      if ( outcome == QLatin1String( "read" ) )
        QVERIFY2( features == 2 && longest == length && errors.isEmpty(), qPrintable( read ) );
      else
        QVERIFY2( features < 2 && errors.contains( QLatin1String( "too big" ) ), qPrintable( read ) );

      // a draw reads the column a label shows: it fails with the read and says why
      SkrPalLayerSettings label;
      label.labelingEnabled = true;
      label.fieldName = QStringLiteral( "length(\"blob\")" );
      label.fieldIsExpression = true;
      label.writeToLayer( layer );
      QString problem;
      const int drawn = drawnPixels( layer, SkrRectangle( 0, 0, 4, 2 ), &problem, true );
      if ( outcome == QLatin1String( "refused" ) )
        QVERIFY2( problem.contains( QLatin1String( "too big" ) ), qPrintable( problem ) );
      else
        QVERIFY2( drawn > 0 && problem.isEmpty(), qPrintable( problem ) );
      // what shows the bound is the message; the clock has room for a loaded machine under the
      // sanitizers (each value stops at 64 MiB, some seconds on such a machine)
      QVERIFY2( timer.elapsed() < 40000, qPrintable( QString::number( timer.elapsed() ) ) );
    }

    // A draw has a time budget for everything it reads and computes: each match of a rule's
    // filter is bounded, but a filter of hundreds of matches on every feature of a layer is
    // not (it held the draw for minutes). Past the budget ("/skerry/drawTimeLimit") the draw
    // stops, and the layer being drawn fails with the reason; the same layer with an ordinary
    // filter draws whole within it. Nor is one feature's filter that takes minutes by itself
    // (a regular expression tried at each of two million places of a long name, just within
    // its bound at each, whatever the pattern holds; a LIKE of a long name against a long
    // pattern): the draw stops in the middle of it.
    void drawTimeBudget_data()
    {
      QTest::addColumn<QString>( "filter" ); // %1: the name
      QTest::addColumn<int>( "matches" );    // the terms of the filter, joined by ||
      QTest::addColumn<int>( "features" );
      QTest::addColumn<int>( "letters" ); // each name: so many "a" and a "!"
      QTest::addColumn<bool>( "cut" );
      const QString backtracks = QStringLiteral( "length(%1) > 0" ).arg( QStringLiteral( "regexp_replace(\"name\", '^(a|aa)+$', '')" ) );
      QTest::newRow( "filters of a minute for the layer" ) << backtracks << 400 << 2000 << 18 << true;
      QTest::newRow( "an ordinary filter" ) << backtracks << 1 << 2000 << 18 << false;
      QTest::newRow( "a regular expression of minutes on one feature" ) << "\"name\" ~ '(a|a){0,14}bX'" << 1 << 2 << ( 2 << 20 ) << true;
      QTest::newRow( "a LIKE of minutes on one feature" ) << "\"name\" LIKE ('%' || substr(\"name\", 1, 262144) || 'b')" << 1 << 2 << ( 1 << 20 ) << true;
      QTest::newRow( "an ordinary regular expression on long names" ) << "\"name\" ~ 'a{3}!$'" << 1 << 2 << ( 2 << 20 ) << false;
      // a pattern asserting where its search starts (\G) is searched whole in one call: it
      // stops with the draw all the same; the twin searches all of each long name and draws
      QTest::newRow( "a regular expression asserting where its search starts, of minutes on one feature" )
          << "\"name\" ~ '(*NO_START_OPT)(?:\\Gz|(?:a|aa){1,15}c)'" << 1 << 2 << ( 2 << 20 ) << true;
      QTest::newRow( "an ordinary regular expression asserting where its search starts, on long names" ) << "\"name\" ~ '\\Gb|a{3}!$'" << 1 << 2 << ( 2 << 20 ) << false;
    }

    void drawTimeBudget()
    {
      QFETCH( QString, filter );
      QFETCH( int, matches );
      QFETCH( int, features );
      QFETCH( int, letters );
      QFETCH( bool, cut );
      auto *layer = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string" ), QStringLiteral( "names" ), QStringLiteral( "memory" ), false );
      QVERIFY( layer->isValid() );
      SkrFeatureList list;
      for ( int i = 0; i < features; ++i )
      {
        SkrFeature f;
        f.addAttribute( 0, QString( letters, QLatin1Char( 'a' ) ) + QLatin1Char( '!' ) );
        f.setGeometry( SkrGeometry::fromPoint( SkrPoint( ( i % 40 ) / 10.0, ( i / 40 ) / 25.0 ) ) );
        list << f;
      }
      QVERIFY( layer->dataProvider()->addFeatures( list ) );
      layer->updateExtents();
      // each term a match that backtracks a while and ends within its own bound
      QStringList terms;
      for ( int i = 0; i < matches; ++i )
        terms << QStringLiteral( "regexp_replace(\"name\", '^(a|aa)+$', '')" );
      const QString expression = matches > 1 ? QStringLiteral( "length(%1) > 0" ).arg( terms.join( QStringLiteral( " || " ) ) ) : filter;
      auto *root = new SkrRuleBasedRendererV2::Rule( nullptr );
      root->appendChild( new SkrRuleBasedRendererV2::Rule( SkrSymbolV2::defaultSymbol( Skerry::Point ), 0, 0, expression ) );
      layer->setRendererV2( new SkrRuleBasedRendererV2( root ) );

      // a short budget where the draw must be cut; room for a slow machine (or the sanitizers) where it must not
      const int limit = cut ? 1 : 30;
      QSettings().setValue( QStringLiteral( "/skerry/drawTimeLimit" ), limit );
      QElapsedTimer timer;
      timer.start();
      QString problem;
      const int drawn = drawnPixels( layer, SkrRectangle( 0, 0, 4, 2 ), &problem );
      const qint64 took = timer.elapsed();
      QSettings().remove( QStringLiteral( "/skerry/drawTimeLimit" ) );
      if ( cut )
      {
        QVERIFY2( problem.contains( QLatin1String( "cut short" ) ), qPrintable( problem ) );
        // (uncut, these draws take minutes; a loaded machine under the sanitizers is slow)
        QVERIFY2( took < 40 * limit * 1000, qPrintable( QString::number( took ) ) );
      }
      else
      {
        QVERIFY2( problem.isEmpty(), qPrintable( problem ) );
        QVERIFY( drawn > 0 );
      }
    }

    // The tiles of a GeoPackage raster are read by SQL, and the table that holds them may be a
    // view stored in the file: one without end ran for minutes as the raster was opened and
    // drawn. The reads of a raster are bounded by the same budget as those of a vector layer.
    void geoPackageRasterReadsWithoutEnd_data()
    {
      QTest::addColumn<QString>( "table" );
      QTest::addColumn<bool>( "read" );
      QTest::newRow( "a view of the tiles without end" ) << "endless" << false;
      QTest::newRow( "the tiles themselves" ) << "tiles" << true;
      QTest::newRow( "a view of the tiles that ends" ) << "ending" << true;
    }

    void geoPackageRasterReadsWithoutEnd()
    {
      QFETCH( QString, table );
      QFETCH( bool, read );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString tif = dir.filePath( QStringLiteral( "small.tif" ) );
      writeSmallRaster( tif );
      const QString gpkg = dir.filePath( QStringLiteral( "raster.gpkg" ) );
      {
        GDALDatasetH source = GDALOpen( tif.toUtf8().constData(), GA_ReadOnly );
        QVERIFY( source );
        const char *options[] = { "RASTER_TABLE=tiles", nullptr };
        GDALDatasetH copy = GDALCreateCopy( GDALGetDriverByName( "GPKG" ), gpkg.toUtf8().constData(), source, FALSE, const_cast<char **>( options ), nullptr, nullptr );
        GDALClose( source );
        QVERIFY( copy );
        GDALClose( copy );
      }
      const QString endless = QStringLiteral( "zoom_level < (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c)" );
      for ( const QString &view : { QStringLiteral( "endless" ), QStringLiteral( "ending" ) } )
      {
        const QString condition = view == QLatin1String( "endless" ) ? endless : QStringLiteral( "zoom_level < 100" );
        QVERIFY( sqlite( gpkg, QStringLiteral( "CREATE VIEW %1 AS SELECT * FROM tiles WHERE %2;"
                                               "INSERT INTO gpkg_contents (table_name, data_type, identifier, min_x, min_y, max_x, max_y, srs_id) "
                                               "SELECT '%1', data_type, '%1', min_x, min_y, max_x, max_y, srs_id FROM gpkg_contents WHERE table_name = 'tiles';"
                                               "INSERT INTO gpkg_tile_matrix_set SELECT '%1', srs_id, min_x, min_y, max_x, max_y FROM gpkg_tile_matrix_set WHERE table_name = 'tiles';"
                                               "INSERT INTO gpkg_tile_matrix SELECT '%1', zoom_level, matrix_width, matrix_height, tile_width, tile_height, pixel_x_size, pixel_y_size "
                                               "FROM gpkg_tile_matrix WHERE table_name = 'tiles';" ).arg( view, condition ).toUtf8().constData() ) );
      }

      const int limit = 2;
      QSettings().setValue( QStringLiteral( "/SpatiaLite/readTimeLimit" ), limit );
      QElapsedTimer timer;
      timer.start();
      bool drawn = false;
      QString error;
      QByteArray pixels( 16, '\0' );
      {
        SkrRasterLayer layer( QStringLiteral( "GPKG:%1:%2" ).arg( gpkg, table ), QStringLiteral( "r" ) );
        if ( layer.isValid() )
        {
          const SkrRectangle e = layer.extent();
          drawn = layer.dataProvider()->readBlock( 1, e, 4, 4, pixels.data() );
          error = layer.dataProvider()->lastError();
        }
        else
          error = layer.lastError();
      }
      const qint64 elapsed = timer.elapsed();
      QSettings().remove( QStringLiteral( "/SpatiaLite/readTimeLimit" ) );
      QCOMPARE( drawn, read );
      if ( read )
        QCOMPARE( pixels.at( 5 ), char( 5 ) );
      else
      {
        // stopped within its budget (with room for a slow machine), and saying why
        QVERIFY2( error.contains( QStringLiteral( "time limit" ) ), qPrintable( error ) );
        QVERIFY2( elapsed < 4 * limit * 1000, qPrintable( QString::number( elapsed ) ) );
      }
    }

    // The warning about a rule's filter that cannot be read or fails shows the start of the
    // filter only: a filter of a megabyte from a project was written whole to the error stream
    void longRuleFilterWarnings_data()
    {
      QTest::addColumn<QString>( "filter" );
      const QString long1 = QString( 1000000, QLatin1Char( 'a' ) );
      QTest::newRow( "filter that cannot be read" ) << QStringLiteral( "\"name\" = '" ) + long1;
      QTest::newRow( "filter that fails on a feature" ) << QStringLiteral( "\"name\" || 1/0 = '%1'" ).arg( long1 );
    }

    void longRuleFilterWarnings()
    {
      QFETCH( QString, filter );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString log = dir.filePath( QStringLiteral( "log.txt" ) );
      qputenv( "SKERRY_LOG_FILE", QFile::encodeName( log ) );
      SkrLogger::reset();
      {
        SkrRuleBasedRendererV2::Rule rule( nullptr, 0, 0, filter, QString( 1000, QLatin1Char( 'L' ) ) );
        SkrFeature feature;
        feature.addAttribute( 0, QStringLiteral( "x" ) );
        ( void ) rule.isFilterOK( feature );
      }
      qunsetenv( "SKERRY_LOG_FILE" );
      SkrLogger::reset();
      QFile file( log );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      const QByteArray written = file.readAll();
      QVERIFY2( written.contains( "aaaaaaaaaa" ), written.constData() );
      QVERIFY2( written.size() < 2000, qPrintable( QString::number( written.size() ) ) );
    }

    // A web service's answer is read as it arrives and only up to the limit of an answer
    // from the network: an answer of gigabytes was held whole before the limit applied, and
    // a WFS layer's opening read a GetCapabilities answer of 2 GB to its end
    void serviceAnswerWithoutEnd_data()
    {
      QTest::addColumn<QString>( "reader" );
      QTest::newRow( "capabilities of a stored connection" ) << "connection";
      QTest::newRow( "WFS layer opening" ) << "wfs";
    }

    void serviceAnswerWithoutEnd()
    {
      QFETCH( QString, reader );
      const qint64 total = 3 * SkrOwsConnections::maxAnswerSize();
      LoopbackAnswer answer( "<?xml version=\"1.0\"?><WFS_Capabilities version=\"1.1.0\">", "<!-- padding -->", total );
      if ( reader == QLatin1String( "connection" ) )
      {
        QByteArray body;
        QString contentType;
        QString error;
        QVERIFY( !SkrOwsConnections::get( answer.url(), body, contentType, error ) );
        QVERIFY2( error.contains( QStringLiteral( "too large" ) ), qPrintable( error ) );
        QVERIFY( body.isEmpty() );

        // an answer within the limit is read whole
        LoopbackAnswer small( "<WMS_Capabilities/>" );
        QVERIFY2( SkrOwsConnections::get( small.url(), body, contentType, error ), qPrintable( error ) );
        QCOMPARE( body, QByteArray( "<WMS_Capabilities/>" ) );
      }
      else
      {
        CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", "20" );
        CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", "0" );
        const QString uri = QStringLiteral( "typename='x' version='1.1.0' url='%1'" ).arg( answer.url() );
        std::unique_ptr<SkrDataProvider> provider( SkrProviderRegistry::instance()->provider( QStringLiteral( "WFS" ), uri ) );
        CPLSetConfigOption( "GDAL_HTTP_TIMEOUT", nullptr );
        CPLSetConfigOption( "GDAL_HTTP_MAX_RETRY", nullptr );
        QVERIFY( provider );
        QVERIFY( !provider->isValid() );
      }
      answer.finish();
      QVERIFY2( answer.sent() < total / 2, qPrintable( QString::number( answer.sent() ) ) );
    }

    // ---- Database reads, libpq's own credentials, passwords in addresses, the trust of a
    // layer's code and values in Python: the holes a second look found ----

  private:
    //! The PostgreSQL server of the rows that need one, started by the first of them.
    std::unique_ptr<SkrTestPostgres> mPg;

    //! The test's server, started on first use; null (the row has failed) when it cannot start.
    SkrTestPostgres *postgres()
    {
      if ( !mPg )
      {
        mPg.reset( new SkrTestPostgres );
        QString error;
        if ( !mPg->start( &error ) )
        {
          qWarning( "The test's PostgreSQL server did not start: %s", qPrintable( error ) );
          mPg.reset();
        }
      }
      return mPg.get();
    }

    //! SQL giving the test server the PostGIS raster table \a table (one 4 by 4 band of \a value) unless it has one.
    static QString rasterTableSql( const QString &table, int value )
    {
      return QStringLiteral( "CREATE EXTENSION IF NOT EXISTS postgis_raster;"
                             "CREATE TABLE IF NOT EXISTS %1 (rid serial PRIMARY KEY, rast raster);"
                             "INSERT INTO %1 (rast) SELECT ST_AddBand(ST_MakeEmptyRaster(4, 4, 0, 4, 1, -1, 0, 0, 4326), '8BUI'::text, %2)"
                             " WHERE NOT EXISTS (SELECT 1 FROM %1);" ).arg( table ).arg( value );
    }

    //! SQL making the login role \a user with \a password that may read \a tables.
    static QString readerSql( const QString &user, const QString &password, const QString &tables )
    {
      return QStringLiteral( "CREATE ROLE %1 LOGIN PASSWORD '%2'; GRANT SELECT ON %3 TO %1;" ).arg( user, password, tables );
    }

    //! Writes libpq's password file \a path, giving \a password for every server, readable by its owner alone (as libpq wants it).
    static void writePasswordFile( const QString &path, const QString &password )
    {
      write( path, "*:*:*:*:" + password.toUtf8() + "\n" );
      QVERIFY( QFile::setPermissions( path, QFileDevice::ReadOwner | QFileDevice::WriteOwner ) );
    }

    //! A stored connection to the test server's database as \a user.
    static SkrPostgresConnections::Connection connectionAs( SkrTestPostgres *pg, const QString &user )
    {
      SkrPostgresConnections::Connection c;
      c.host = pg->host();
      c.port = QString::number( pg->port() );
      c.database = pg->database();
      c.user = user;
      return c;
    }

    //! The output of Python 3 run on \a code in \a dir; a null text when it failed (its message in \a error).
    static QString runPython( const QString &code, const QString &dir, QString *error )
    {
      QProcess python;
      python.setWorkingDirectory( dir );
      python.start( QStringLiteral( "/usr/bin/python3" ), { QStringLiteral( "-c" ), code } );
      if ( !python.waitForFinished( 30000 ) )
        return QString();
      *error = QString::fromUtf8( python.readAllStandardError() );
      if ( python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0 )
        return QString();
      QString out = QString::fromUtf8( python.readAllStandardOutput() );
      if ( out.endsWith( QLatin1Char( '\n' ) ) )
        out.chop( 1 );
      return out;
    }

  private slots:
    void cleanupTestCase()
    {
      mPg.reset();
    }

    // A PostGIS layer's filter comes from the project and runs in every read: a count, an
    // extent, the features, a feature by its id, the extremes and values of a field. Each
    // runs where nothing can be written, and what a filter changes of the session (a setting
    // that would let the next statement write) is rolled back with it. The layer's own edits
    // still write.
    void postgresFiltersOnlyRead_data()
    {
      QTest::addColumn<QString>( "subset" );
      QTest::newRow( "turns writing on, then drops a table" )
          << "CASE WHEN current_setting('transaction_read_only')='on' THEN set_config('default_transaction_read_only','off',false) IS NOT NULL "
          "ELSE DropGeometryTable('public','secret') IS NOT NULL END";
      QTest::newRow( "turns writing on for the session" ) << "set_config('default_transaction_read_only','off',false) IS NOT NULL";
      QTest::newRow( "turns writing on for the transaction" ) << "set_config('transaction_read_only','off',false) IS NOT NULL";
      QTest::newRow( "drops a table" ) << "DropGeometryTable('public','secret') IS NOT NULL";
      QTest::newRow( "advances a sequence" ) << "nextval('counter') > 0";
    }

    void postgresFiltersOnlyRead()
    {
      QFETCH( QString, subset );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "DROP TABLE IF EXISTS pts, secret; DROP SEQUENCE IF EXISTS counter;"
                                          "CREATE TABLE pts (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                          "INSERT INTO pts (name, geom) VALUES ('a','SRID=4326;POINT(1 1)'),('b','SRID=4326;POINT(2 3)');"
                                          "CREATE TABLE secret (id int, geom geometry(Point,4326)); CREATE SEQUENCE counter;" ), &error ),
                qPrintable( error ) );

      {
        SkrDataSourceURI uri( pg->connectionInfo() );
        uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "pts" ), QStringLiteral( "geom" ), subset );
        SkrVectorLayer layer( uri.uri(), QStringLiteral( "pts" ), QStringLiteral( "postgres" ), false );
        SkrVectorDataProvider *provider = layer.dataProvider();
        QVERIFY( provider );
        if ( layer.isValid() )
        {
          // every read, twice: a setting left behind by the first would let the second write
          for ( int pass = 0; pass < 2; ++pass )
          {
            provider->updateFeatureCount();
            provider->updateExtents();
            provider->select( provider->attributeIndexes(), SkrRectangle(), true, false );
            SkrFeature f;
            while ( provider->nextFeature( f ) )
              ;
            provider->featureAtId( 1, f, true, provider->attributeIndexes() );
            provider->minimumValue( 0 );
            provider->maximumValue( 0 );
            QList<QVariant> values;
            provider->uniqueValues( 1, values );
            provider->reloadData();
          }
          // the session still only reads: a filter that asks sees every row
          QVERIFY( provider->setSubsetString( QStringLiteral( "current_setting('default_transaction_read_only')='on'" ) ) );
          QCOMPARE( provider->featureCount(), 2L );
        }
      }
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT to_regclass('public.secret') IS NOT NULL" ) ), QStringLiteral( "t" ) );
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT is_called FROM counter" ) ), QStringLiteral( "f" ) );

      // the edits of a layer with that filter write, in one transaction
      SkrDataSourceURI editUri( pg->connectionInfo() );
      editUri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "pts" ), QStringLiteral( "geom" ) );
      SkrVectorLayer editable( editUri.uri(), QStringLiteral( "pts" ), QStringLiteral( "postgres" ), false );
      QVERIFY( editable.isValid() );
      editable.setSubsetString( subset );
      QVERIFY( editable.startEditing() );
      SkrFeature added;
      added.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(5 5)" ) ) );
      added.addAttribute( editable.fieldNameIndex( QStringLiteral( "name" ) ), QStringLiteral( "c" ) );
      QVERIFY( editable.addFeature( added ) );
      QVERIFY2( editable.commitChanges(), qPrintable( editable.commitErrors().join( '\n' ) ) );
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT count(*) FROM pts" ) ), QStringLiteral( "3" ) );
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT to_regclass('public.secret') IS NOT NULL" ) ), QStringLiteral( "t" ) );
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT is_called FROM counter" ) ), QStringLiteral( "f" ) );
      // and no read holds the table: another session changes it at once
      QVERIFY2( pg->exec( QStringLiteral( "SET lock_timeout TO '5s'; ALTER TABLE pts ADD COLUMN extra int" ), &error ), qPrintable( error ) );
    }

    // A PostGIS layer's filter runs in one statement, whatever its text: the server's
    // extended protocol runs no second one (the check of the text read "x$$a$" as the start
    // of a quoted text where the server reads a name, and let a filter end the read-only
    // transaction and write). Functions that act outside the read (a second connection, a
    // server file, the server's processes and settings) are refused with a message, also
    // when the filter is set later on a layer read without one.
    void postgresFiltersRunAlone_data()
    {
      QTest::addColumn<QString>( "subset" );
      QTest::addColumn<QString>( "says" ); // part of the message; empty: any refusal

      const QString escape = QStringLiteral( "EXISTS(SELECT 1 AS x%1a$) ) ; %2 ; SELECT 1 WHERE ( EXISTS(SELECT 1 AS y%1a$)" );
      const QString drop = QStringLiteral( "COMMIT ; BEGIN READ WRITE ; DROP TABLE secret ; COMMIT" );
      const QString program = QStringLiteral( "COPY (SELECT 1) TO PROGRAM 'touch %1/pwned'" );
      QTest::newRow( "name ending in dollars drops a table" ) << escape.arg( QStringLiteral( "$$" ), drop ) << QString();
      QTest::newRow( "letter outside ASCII before a dollar drops a table" ) << escape.arg( QStringLiteral( "\u20ac$" ), drop ) << QString();
      QTest::newRow( "name ending in dollars runs a program" ) << escape.arg( QStringLiteral( "$$" ), program ) << QString();
      QTest::newRow( "letter outside ASCII before a dollar runs a program" ) << escape.arg( QStringLiteral( "\u20ac$" ), program ) << QString();

      QTest::newRow( "second connection writes" ) << QStringLiteral( "dblink_exec('%2', 'DROP TABLE secret') IS NOT NULL" ) << "dblink_exec";
      QTest::newRow( "second connection, quoted and qualified" ) << QStringLiteral( "public . \"dblink_exec\" ('%2', 'DROP TABLE secret') IS NOT NULL" ) << "dblink_exec";
      QTest::newRow( "query given as text" )
          << QStringLiteral( "query_to_xml('SELECT dblink_exec(''%2'', ''DROP TABLE secret'')', true, false, '') IS NOT NULL" ) << "query_to_xml";
      QTest::newRow( "large object to a server file" ) << QStringLiteral( "lo_export(4242, '%1/pwned') = 1" ) << "lo_export";
      QTest::newRow( "server configuration reloaded" ) << QStringLiteral( "pg_reload_conf()" ) << "pg_reload_conf";
      QTest::newRow( "sessions ended" ) << QStringLiteral( "pg_terminate_backend(pg_backend_pid())" ) << "pg_terminate_backend";
      QTest::newRow( "time limit lifted" ) << QStringLiteral( "pg_catalog.set_config ('statement_timeout', '0', true) IS NOT NULL" ) << "set_config";
      // PROJ text hands the server's PROJ a file to open (%1/grid: a named pipe the server waited on)
      QTest::newRow( "PROJ string naming a named pipe of the server" )
          << QStringLiteral( "\"id\" > 0 AND ST_SRID(ST_Transform(\"geom\", '+proj=longlat +ellps=GRS80 +nadgrids=%1/grid +no_defs')) > 0" ) << "ST_Transform";
      QTest::newRow( "PROJ string to an SRID" ) << QStringLiteral( "ST_SRID(ST_Transform(geom, '+proj=longlat +ellps=GRS80 +nadgrids=%1/grid +no_defs', 4326)) > 0" )
          << "ST_Transform";
      QTest::newRow( "PROJ strings both ways" )
          << QStringLiteral( "ST_SRID(ST_Transform(geom, '+proj=longlat +datum=WGS84 +no_defs', '+proj=longlat +ellps=GRS80 +nadgrids=%1/grid +no_defs')) = 0" )
          << "ST_Transform";
      QTest::newRow( "SRID written as a text" ) << QStringLiteral( "ST_SRID(ST_Transform(geom, '+init=%1/grid:1')) > 0" ) << "ST_Transform";
      QTest::newRow( "PostGIS's own transform of PROJ strings" )
          << QStringLiteral( "ST_SRID(postgis_transform_geometry(geom, '+proj=longlat +datum=WGS84', '+proj=longlat +nadgrids=%1/grid', 0)) > 0" )
          << "postgis_transform_geometry";
    }

    void postgresFiltersRunAlone()
    {
      QFETCH( QString, subset );
      QFETCH( QString, says );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "CREATE EXTENSION IF NOT EXISTS dblink; DROP TABLE IF EXISTS pts, secret;"
                                          "SELECT lo_unlink(oid) FROM pg_largeobject_metadata WHERE oid = 4242;"
                                          "CREATE TABLE pts (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                          "INSERT INTO pts (name, geom) VALUES ('a','SRID=4326;POINT(1 1)'),('b','SRID=4326;POINT(2 3)');"
                                          "CREATE TABLE secret (id int); SELECT lo_from_bytea(4242, 'pwned');" ), &error ),
                qPrintable( error ) );
      // a folder the server may write to: what a filter makes it write would land there; and
      // a named pipe there that its PROJ would wait on (a watch ends such a wait)
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QVERIFY( QFile::setPermissions( dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::WriteOther | QFileDevice::ExeOther ) );
      const QString pipe = dir.filePath( QStringLiteral( "grid" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( pipe ).constData(), 0666 ), 0 );
      QCOMPARE( ::chmod( QFile::encodeName( pipe ).constData(), 0666 ), 0 );
      const QString conninfo = QStringLiteral( "host=%1 port=%2 dbname=%3 user=%4 password=%5" )
                               .arg( pg->host() ).arg( pg->port() ).arg( pg->database(), pg->user(), pg->password() );
      const QString filter = QString( subset ).replace( QLatin1String( "%1" ), dir.path() ).replace( QLatin1String( "%2" ), conninfo );

      SkrDataSourceURI uri( pg->connectionInfo() );
      uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "pts" ), QStringLiteral( "geom" ), filter );
      std::unique_ptr<SkrDataProvider> provider;
      QVERIFY( !SkrTestUtils::blocksOnPipe( pipe, [&]
      {
        provider.reset( SkrProviderRegistry::instance()->provider( QStringLiteral( "postgres" ), uri.uri() ) );
      }, 10 ) );
      SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider.get() );
      QVERIFY( vector );
      QVERIFY( !vector->isValid() );
      QVERIFY2( vector->errors().join( '\n' ).contains( says ), qPrintable( vector->errors().join( '\n' ) ) );
      if ( !says.isEmpty() )
        QVERIFY2( vector->errors().join( '\n' ).contains( QStringLiteral( "may not call" ) ), qPrintable( vector->errors().join( '\n' ) ) );

      // and set on a layer read without one
      uri.setSql( QString() );
      std::unique_ptr<SkrDataProvider> plain( SkrProviderRegistry::instance()->provider( QStringLiteral( "postgres" ), uri.uri() ) );
      SkrVectorDataProvider *other = qobject_cast<SkrVectorDataProvider *>( plain.get() );
      QVERIFY( other && other->isValid() );
      bool set = true;
      QVERIFY( !SkrTestUtils::blocksOnPipe( pipe, [&] { set = other->setSubsetString( filter ); }, 10 ) );
      QVERIFY( !set );
      QCOMPARE( other->featureCount(), 2L );
      plain.reset();
      provider.reset();

      QCOMPARE( pg->scalar( QStringLiteral( "SELECT to_regclass('public.secret') IS NOT NULL" ) ), QStringLiteral( "t" ) );
      QVERIFY( !QFile::exists( dir.filePath( QStringLiteral( "pwned" ) ) ) );
    }

    // A project's PostGIS filter hands the server's PROJ no text, whether the project is
    // trusted or not (the server's files are none of a project's to name): one that transforms
    // to a PROJ string is refused; the twins, transforms to an SRID, read.
    void postgisFiltersOfProjects_data()
    {
      QTest::addColumn<QString>( "filter" );
      QTest::addColumn<bool>( "trusted" );
      QTest::addColumn<int>( "count" ); // -1: refused
      const QString text = QStringLiteral( "ST_X(ST_Transform(geom, '+proj=merc +ellps=GRS80 +nadgrids=%1 +no_defs')) > 150000" );
      const QString srid = QStringLiteral( "ST_X(ST_Transform(geom, 3857)) > 150000" );
      QTest::newRow( "trusted project, transform to a PROJ string" ) << text << true << -1;
      QTest::newRow( "project not trusted, transform to a PROJ string" ) << text << false << -1;
      QTest::newRow( "trusted project, transform to an SRID" ) << srid << true << 1;
      QTest::newRow( "project not trusted, transform to an SRID" ) << srid << false << 1;
    }

    void postgisFiltersOfProjects()
    {
      QFETCH( QString, filter );
      QFETCH( bool, trusted );
      QFETCH( int, count );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "DROP TABLE IF EXISTS projected; CREATE TABLE projected (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                          "INSERT INTO projected (name, geom) VALUES ('a','SRID=4326;POINT(1 1)'),('b','SRID=4326;POINT(2 3)');" ), &error ),
                qPrintable( error ) );
      // a named pipe the server's PROJ would wait on (a watch ends such a wait)
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QVERIFY( QFile::setPermissions( dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther ) );
      const QString pipe = dir.filePath( QStringLiteral( "grid" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( pipe ).constData(), 0666 ), 0 );
      QCOMPARE( ::chmod( QFile::encodeName( pipe ).constData(), 0666 ), 0 );
      const QString project = dir.filePath( QStringLiteral( "p.skr" ) );
      write( project, "<skerry/>" );

      SkrPythonRunner::setTrustCheck( &isTrustedForTest );
      trustedFile() = trusted ? project : QString();
      SkrDataSourceURI uri( pg->connectionInfo() );
      uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "projected" ), QStringLiteral( "geom" ), QString( filter ).arg( pipe ) );
      bool valid = false;
      long features = -1;
      QString errors;
      const bool waited = SkrTestUtils::blocksOnPipe( pipe, [&]
      {
        const SkrSourceAccess::NamedByFile named( project );
        SkrVectorLayer layer( uri.uri(), QStringLiteral( "projected" ), QStringLiteral( "postgres" ), false );
        valid = layer.isValid();
        features = valid ? layer.featureCount() : -1;
        errors = layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString();
      }, 10 );
      trustedFile().clear();
      SkrPythonRunner::setTrustCheck( nullptr );
      QVERIFY2( !waited, "the server's PROJ waited on the named pipe" );
      QVERIFY2( valid == ( count >= 0 ), qPrintable( errors ) );
      if ( count < 0 )
        QVERIFY2( errors.contains( QLatin1String( "PROJ" ) ), qPrintable( errors ) );
      else
        QCOMPARE( features, long( count ) );
    }

    // A read stops at its time limit: a filter that sleeps held the server and the reading thread
    void postgresReadsStopAtTimeLimit()
    {
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "DROP TABLE IF EXISTS pts; CREATE TABLE pts (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                          "INSERT INTO pts (name, geom) VALUES ('a','SRID=4326;POINT(1 1)'),('b','SRID=4326;POINT(2 3)');" ), &error ),
                qPrintable( error ) );
      QSettings().setValue( QStringLiteral( "/PostgreSQL/readTimeLimit" ), 1 );
      QElapsedTimer timer;
      timer.start();
      SkrDataSourceURI uri( pg->connectionInfo() );
      uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "pts" ), QStringLiteral( "geom" ), QStringLiteral( "pg_sleep(40) IS NOT NULL" ) );
      std::unique_ptr<SkrDataProvider> provider( SkrProviderRegistry::instance()->provider( QStringLiteral( "postgres" ), uri.uri() ) );
      SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider.get() );
      QVERIFY( vector && vector->isValid() );
      vector->select( vector->attributeIndexes(), SkrRectangle(), true, false );
      SkrFeature f;
      QVERIFY( !vector->nextFeature( f ) );
      QSettings().remove( QStringLiteral( "/PostgreSQL/readTimeLimit" ) );
      QVERIFY2( vector->errors().join( '\n' ).contains( QStringLiteral( "time limit" ) ), qPrintable( vector->errors().join( '\n' ) ) );
      QVERIFY2( timer.elapsed() < 30000, qPrintable( QString::number( timer.elapsed() ) ) );

      // a filter within the limit reads, and the limit stays with the reads: the session's statements have none
      QVERIFY( vector->setSubsetString( QStringLiteral( "pg_sleep(0.1) IS NOT NULL AND name = 'b'" ) ) );
      QCOMPARE( vector->featureCount(), 1L );
    }

    // A statement the server does not stop at the read's time limit (its PROJ waits on a
    // named pipe of the server's, where the server's own limit does not reach) keeps the
    // program no longer: a little past the limit the connection is dropped, the read says
    // so, and the layer's later reads fail at once. The server's own catalogue tells which
    // forms of its functions hand PROJ a text.
    void postgresReadsStopWithoutTheServer()
    {
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QVERIFY( QFile::setPermissions( dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther ) );
      const QString pipe = dir.filePath( QStringLiteral( "grid" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( pipe ).constData(), 0666 ), 0 );
      QCOMPARE( ::chmod( QFile::encodeName( pipe ).constData(), 0666 ), 0 );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "DROP VIEW IF EXISTS waiting; DROP TABLE IF EXISTS waited;"
                                          "CREATE TABLE waited (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                          "INSERT INTO waited (name, geom) VALUES ('a','SRID=4326;POINT(1 1)'),('b','SRID=4326;POINT(2 3)');"
                                          "CREATE VIEW waiting AS SELECT id, name, ST_Transform(geom, '+proj=longlat +ellps=GRS80 +nadgrids=%1 +no_defs') AS geom"
                                          " FROM waited;" ).arg( pipe ), &error ), qPrintable( error ) );
      const QString forms = pg->scalar( QStringLiteral( "SELECT q.forms FROM (%1) q(name, computes, forms) WHERE q.name = 'st_transform'" )
                                        .arg( SkrPostgresFilter::postgisFunctionsQuery() ) );
      QCOMPARE( forms.split( ';' ).size(), 3 );
      QVERIFY2( forms.contains( QLatin1String( "2-2:1" ) ) && forms.contains( QLatin1String( "3-3:1,2" ) ), qPrintable( forms ) );
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT q.forms FROM (%1) q(name, computes, forms) WHERE q.name = 'st_setsrid'" )
                            .arg( SkrPostgresFilter::postgisFunctionsQuery() ) ), QString() );

      QSettings().setValue( QStringLiteral( "/PostgreSQL/readTimeLimit" ), 1 );
      QElapsedTimer timer;
      timer.start();
      SkrDataSourceURI uri( pg->connectionInfo() );
      uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "waiting" ), QStringLiteral( "geom" ), QString(), QStringLiteral( "id" ) );
      std::unique_ptr<SkrDataProvider> provider;
      int features = 0;
      QString errors;
      const bool waited = SkrTestUtils::blocksOnPipe( pipe, [&]
      {
        provider.reset( SkrProviderRegistry::instance()->provider( QStringLiteral( "postgres" ), uri.uri() ) );
        SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider.get() );
        if ( !vector )
          return;
        vector->updateExtents();
        vector->select( vector->attributeIndexes(), SkrRectangle(), true, false );
        SkrFeature f;
        while ( vector->nextFeature( f ) )
          ++features;
        errors = vector->errors().join( '\n' );
      }, 30 );
      const qint64 elapsed = timer.elapsed();
      QSettings().remove( QStringLiteral( "/PostgreSQL/readTimeLimit" ) );
      // the server, still waiting, gets the end of the pipe (until no reader waits on it)
      for ( int i = 0, idle = 0; i < 40 && idle < 3; ++i )
      {
        const int fd = ::open( QFile::encodeName( pipe ).constData(), O_WRONLY | O_NONBLOCK );
        idle = fd < 0 && errno == ENXIO ? idle + 1 : 0;
        if ( fd >= 0 )
          ::close( fd );
        std::this_thread::sleep_for( std::chrono::milliseconds( 50 ) );
      }
      QVERIFY2( !waited, "the program waited for the server until the pipe was opened" );
      QVERIFY2( elapsed < 20000, qPrintable( QString::number( elapsed ) ) );
      QCOMPARE( features, 0 );
      QVERIFY2( errors.contains( QLatin1String( "dropped" ) ), qPrintable( errors ) );
      provider.reset();
      QVERIFY2( pg->exec( QStringLiteral( "DROP VIEW waiting; DROP TABLE waited;" ), &error ), qPrintable( error ) );
    }

    // The reads of a PostGIS layer share one time budget: a filter that sleeps on every row
    // stops the opening's count at the read time limit, and the extent, a second extent and
    // the features after it stop at once, each reported (they ran a time limit each). A filter
    // set later whose first read is cut short is refused as a filter, and the layer keeps its
    // own. The twins: a filter within the budget reads every row, and a new filter reads anew.
    void postgresReadsShareOneBudget_data()
    {
      QTest::addColumn<QString>( "filter" );
      QTest::addColumn<bool>( "cutShort" );
      QTest::newRow( "every row sleeps past the budget" ) << "pg_sleep(0.8) IS NOT NULL" << true;
      QTest::newRow( "every row sleeps a little" ) << "pg_sleep(0.01) IS NOT NULL" << false;
    }

    void postgresReadsShareOneBudget()
    {
      QFETCH( QString, filter );
      QFETCH( bool, cutShort );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "DROP TABLE IF EXISTS sleepy; CREATE TABLE sleepy (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                          "INSERT INTO sleepy (name, geom) VALUES ('a','SRID=4326;POINT(1 1)'),('b','SRID=4326;POINT(2 3)'),('c','SRID=4326;POINT(3 2)');" ), &error ),
                qPrintable( error ) );
      QSettings().setValue( QStringLiteral( "/PostgreSQL/readTimeLimit" ), 2 );
      const auto reads = [&]( SkrVectorDataProvider * vector ) -> int
      {
        vector->updateExtents();
        vector->select( vector->attributeIndexes(), SkrRectangle(), true, false );
        SkrFeature f;
        int features = 0;
        while ( vector->nextFeature( f ) )
          ++features;
        return features;
      };

      // named with the filter: the opening's reads and the next ones
      QElapsedTimer timer;
      timer.start();
      SkrDataSourceURI uri( pg->connectionInfo() );
      uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "sleepy" ), QStringLiteral( "geom" ), filter );
      std::unique_ptr<SkrDataProvider> provider( SkrProviderRegistry::instance()->provider( QStringLiteral( "postgres" ), uri.uri() ) );
      SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider.get() );
      QVERIFY( vector && vector->isValid() );
      const int errorsAfterOpening = vector->errors().size();
      const int features = reads( vector );
      const QString errors = vector->errors().join( '\n' );
      if ( !cutShort )
      {
        QCOMPARE( features, 3 );
        QCOMPARE( vector->featureCount(), 3L );
        QVERIFY2( errors.isEmpty(), qPrintable( errors ) );
      }
      else
      {
        QCOMPARE( features, 0 );
        // the budget of one read (2 s), with room for a loaded machine: not one per statement (some 8 s)
        QVERIFY2( timer.elapsed() < 6000, qPrintable( QString::number( timer.elapsed() ) ) );
        QVERIFY2( errorsAfterOpening > 0 && errors.contains( QLatin1String( "time limit" ) ), qPrintable( errors ) );
        // the features' read is reported as it happens: a draw fails with it
        QVERIFY2( vector->errors().size() > errorsAfterOpening, qPrintable( errors ) );
        // a new filter reads anew
        QVERIFY2( vector->setSubsetString( QStringLiteral( "name <> 'b'" ) ), qPrintable( vector->errors().join( '\n' ) ) );
        QCOMPARE( reads( vector ), 2 );
      }

      // set on a layer read without a filter: refused as a filter when its first read is cut short
      uri.setSql( QString() );
      std::unique_ptr<SkrDataProvider> plain( SkrProviderRegistry::instance()->provider( QStringLiteral( "postgres" ), uri.uri() ) );
      SkrVectorDataProvider *other = qobject_cast<SkrVectorDataProvider *>( plain.get() );
      QVERIFY( other && other->isValid() );
      timer.restart();
      QCOMPARE( other->setSubsetString( filter ), !cutShort );
      QVERIFY2( timer.elapsed() < 6000, qPrintable( QString::number( timer.elapsed() ) ) );
      QCOMPARE( other->subsetString(), cutShort ? QString() : filter );
      QCOMPARE( other->featureCount(), 3L );
      if ( cutShort )
      {
        QVERIFY2( other->errors().join( '\n' ).contains( QLatin1String( "refused" ) ), qPrintable( other->errors().join( '\n' ) ) );
        // the layer reads on with its own
        QCOMPARE( reads( other ), 3 );
      }
      QSettings().remove( QStringLiteral( "/PostgreSQL/readTimeLimit" ) );
    }

    // What a project not trusted names on a database server: with libpq's environment
    // (PGHOST, PGPORT, PGUSER, PGPASSWORD) and password file pointing at the user's server and
    // a stored connection to it, a layer that names no server, a service, a local socket or
    // another database of the stored server waits for the trust of the project (the refusal
    // and the trust bar say which server and database); one that names a server and database
    // of its own connects with no credential it did not bring (the test server wants a
    // password, so it is refused for want of one); the stored connection's own, a source
    // bringing its password, and a trusted project's source open. With $PGSERVICE naming a
    // service that holds the address, user and password of the user's server, a layer naming
    // a server of its own goes to that server and nowhere else (a raster source, which cannot
    // be kept from the service, is refused), while the stored connection and a trusted
    // project's source still open.
    void projectsReachTheirOwnDatabases_data()
    {
      QTest::addColumn<QString>( "form" );   // "postgis" or "raster"
      QTest::addColumn<QString>( "source" ); // the connection; %P the server's port
      QTest::addColumn<bool>( "trusted" );
      QTest::addColumn<QString>( "outcome" ); // "trust", "no password", "port 5432" (where libpq goes by default), "nothing there", "kept from" or "opens"
      QTest::addColumn<bool>( "service" );    // $PGSERVICE names the service home, whose address is the user's server
      QTest::newRow( "no server: libpq's default" ) << "postgis" << "dbname='skerry'" << false << "trust" << false;
      QTest::newRow( "no server, no database" ) << "postgis" << "" << false << "trust" << false;
      QTest::newRow( "a service" ) << "postgis" << "service='home' dbname='skerry'" << false << "trust" << false;
      QTest::newRow( "a local socket" ) << "postgis" << "host='/tmp' dbname='skerry'" << false << "trust" << false;
      QTest::newRow( "another database of the stored server" ) << "postgis" << "host=127.0.0.1 port=%P dbname='hr'" << false << "trust" << false;
      QTest::newRow( "a server and database of its own, no port: not $PGPORT" ) << "postgis" << "host=localhost dbname='skerry'" << false << "port 5432" << false;
      QTest::newRow( "a server and database of its own" ) << "postgis" << "host=localhost port=%P dbname='skerry'" << false << "no password" << false;
      QTest::newRow( "the stored database as another user" ) << "postgis" << "host=127.0.0.1 port=%P dbname='skerry' user='visitor'" << false << "no password" << false;
      // libpq would log in with the user's login name
      QTest::newRow( "a server and database of its own, no user" ) << "postgis" << "host=localhost port=%P dbname='skerry'" << false << "trust" << false;
      QTest::newRow( "the stored server and database, no user" ) << "postgis" << "host=127.0.0.1 port=%P dbname='skerry'" << false << "trust" << false;
      QTest::newRow( "raster, a server and database of its own, no user" ) << "raster" << "PG:host=localhost port=%P dbname='skerry'" << false << "trust" << false;
      QTest::newRow( "a server and database of its own, with its password" ) << "postgis" << "host=localhost port=%P dbname='skerry' password='%W'" << false << "opens" << false;
      QTest::newRow( "the stored connection" ) << "postgis" << "host=127.0.0.1 port=%P dbname='skerry'" << false << "opens" << false;
      QTest::newRow( "no server, trusted project" ) << "postgis" << "dbname='skerry'" << true << "opens" << false;
      QTest::newRow( "raster, no server" ) << "raster" << "PG:dbname='skerry'" << false << "trust" << false;
      QTest::newRow( "raster, a service" ) << "raster" << "PG:service='home'" << false << "trust" << false;
      QTest::newRow( "raster, another database of the stored server" ) << "raster" << "PG:host=127.0.0.1 port=%P dbname='hr'" << false << "trust" << false;
      QTest::newRow( "raster, a server and database of its own" ) << "raster" << "PG:host=localhost port=%P dbname='skerry'" << false << "no password" << false;
      QTest::newRow( "raster, a server and database of its own, with its password" ) << "raster" << "PG:host=localhost port=%P dbname='skerry' password='%W'" << false << "opens" << false;
      QTest::newRow( "raster, the stored connection" ) << "raster" << "PG:host=127.0.0.1 port=%P dbname='skerry'" << false << "opens" << false;
      QTest::newRow( "raster, no server, trusted project" ) << "raster" << "PG:dbname='skerry'" << true << "opens" << false;
      // libpq fills what a connection leaves out from the service $PGSERVICE names, the host
      // address (where it connects, whatever the host) among it; nothing listens at 127.0.0.2
      QTest::newRow( "$PGSERVICE, a server and database of its own" ) << "postgis" << "host=127.0.0.2 port=%P dbname='skerry'" << false << "nothing there" << true;
      QTest::newRow( "$PGSERVICE, a server and database of its own, with its password" )
          << "postgis" << "host=127.0.0.2 port=%P dbname='skerry' password='%W'" << false << "nothing there" << true;
      QTest::newRow( "$PGSERVICE, the stored connection" ) << "postgis" << "host=127.0.0.1 port=%P dbname='skerry'" << false << "opens" << true;
      QTest::newRow( "$PGSERVICE, no server, trusted project" ) << "postgis" << "dbname='skerry'" << true << "opens" << true;
      QTest::newRow( "raster, $PGSERVICE, a server and database of its own" ) << "raster" << "PG:host=127.0.0.2 port=%P dbname='skerry'" << false << "kept from" << true;
      QTest::newRow( "raster, $PGSERVICE, the stored connection" ) << "raster" << "PG:host=127.0.0.1 port=%P dbname='skerry'" << false << "opens" << true;
      QTest::newRow( "raster, $PGSERVICE, no server, trusted project" ) << "raster" << "PG:dbname='skerry'" << true << "opens" << true;
    }

    void projectsReachTheirOwnDatabases()
    {
      QFETCH( QString, form );
      QFETCH( QString, source );
      QFETCH( bool, trusted );
      QFETCH( QString, outcome );
      QFETCH( bool, service );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      // GDAL keeps its raster connections open for the next source of the same server,
      // database and user: each raster row connects as a user of its own
      static int sUsers = 0;
      const QString user = QStringLiteral( "reach_%1" ).arg( ++sUsers );
      QVERIFY2( pg->exec( QStringLiteral( "CREATE TABLE IF NOT EXISTS reach (id serial PRIMARY KEY, label text, geom geometry(Point,4326));"
                                          "INSERT INTO reach (label, geom) SELECT 'inside', 'SRID=4326;POINT(1 1)' WHERE NOT EXISTS (SELECT 1 FROM reach);" )
                          + rasterTableSql( QStringLiteral( "reach_rt" ), 3 )
                          + readerSql( user, pg->password(), QStringLiteral( "reach, reach_rt" ) ), &error ),
                qPrintable( error ) );

      // the user's own server in libpq's environment and password file, and stored
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString passFile = dir.filePath( QStringLiteral( "pgpass" ) );
      writePasswordFile( passFile, pg->password() );
      const QString services = dir.filePath( QStringLiteral( "services" ) );
      write( services, QStringLiteral( "[home]\nhost=127.0.0.1\nhostaddr=127.0.0.1\nport=%1\ndbname=skerry\nuser=%2\npassword=%3\n" )
             .arg( pg->port() ).arg( user, pg->password() ).toUtf8() );
      EnvironmentScope host( "PGHOST", pg->host().toUtf8() );
      EnvironmentScope port( "PGPORT", QByteArray::number( pg->port() ) );
      EnvironmentScope pgUser( "PGUSER", user.toUtf8() );
      EnvironmentScope password( "PGPASSWORD", pg->password().toUtf8() );
      EnvironmentScope file( "PGPASSFILE", QFile::encodeName( passFile ) );
      EnvironmentScope serviceFile( "PGSERVICEFILE", QFile::encodeName( services ) );
      EnvironmentScope serviceName( "PGSERVICE", "home" );
      if ( !service )
        qunsetenv( "PGSERVICE" );
      SkrOgrConnectionString::setPromptAllowed( false );
      const QString stored = QStringLiteral( "home server" );
      QVERIFY( SkrPostgresConnections::write( stored, connectionAs( pg, user ) ) );

      source.replace( QLatin1String( "%P" ), QString::number( pg->port() ) ).replace( QLatin1String( "%W" ), pg->password() );
      if ( !source.contains( QLatin1String( "user=" ) ) && outcome != QLatin1String( "trust" ) )
        source += QStringLiteral( " user='%1'" ).arg( user );
      const QString project = dir.filePath( QStringLiteral( "p.skr" ) );
      write( project, "<skerry/>" );
      SkrPythonRunner::setTrustCheck( &isTrustedForTest );
      trustedFile() = trusted ? project : QString();
      SkrSourceAccess::takeFilesNeedingTrust();
      SkrSourceAccess::takePlacesNeedingTrust();
      bool valid = false;
      QString read;
      {
        const SkrSourceAccess::NamedByFile named( project );
        if ( form == QLatin1String( "raster" ) )
        {
          SkrRasterLayer layer( source + QStringLiteral( " table=reach_rt column=rast mode=2" ), QStringLiteral( "reach" ) );
          valid = layer.isValid() && layer.width() == 4;
          error = layer.lastError();
        }
        else
        {
          SkrVectorLayer layer( source + QStringLiteral( " key='id' table=\"public\".\"reach\" (geom) sql=" ), QStringLiteral( "reach" ), QStringLiteral( "postgres" ), false );
          valid = layer.isValid();
          error = layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString();
          if ( valid )
            read = labelsOf( layer ).join( ',' );
        }
      }
      const QStringList files = SkrSourceAccess::takeFilesNeedingTrust();
      const QStringList places = SkrSourceAccess::takePlacesNeedingTrust();
      trustedFile().clear();
      SkrPythonRunner::setTrustCheck( nullptr );
      SkrOgrConnectionString::setPromptAllowed( true );
      SkrPostgresConnections::remove( stored );

      const QString message = source + QStringLiteral( ": " ) + error;
      if ( outcome == QLatin1String( "opens" ) )
      {
        QVERIFY2( valid, qPrintable( message ) );
        if ( form == QLatin1String( "postgis" ) )
          QCOMPARE( read, QStringLiteral( "inside" ) );
        QVERIFY( files.isEmpty() && places.isEmpty() );
        return;
      }
      QVERIFY2( !valid, qPrintable( message ) );
      if ( outcome == QLatin1String( "trust" ) )
      {
        QVERIFY2( error.contains( QLatin1String( "trusted" ) ), qPrintable( message ) );
        QCOMPARE( files, QStringList { project } );
        // which server and database, as the trust bar says
        QCOMPARE( places.size(), 1 );
        const QString database = source.contains( QLatin1String( "'hr'" ) ) ? QStringLiteral( "hr" ) : source.contains( QLatin1String( "dbname" ) ) ? QStringLiteral( "skerry" ) : QStringLiteral( "default" );
        QVERIFY2( places.first().contains( database ), qPrintable( places.first() ) );
        QVERIFY2( !source.contains( QLatin1String( "home" ) ) || places.first().contains( QLatin1String( "home" ) ), qPrintable( places.first() ) );
      }
      else if ( outcome == QLatin1String( "nothing there" ) )
      {
        // it went to the server it names, where nothing listens, and no server answered
        QVERIFY2( error.contains( QLatin1String( "\"127.0.0.2\", port" ) ) && error.contains( QLatin1String( "Connection refused" ) )
                  && !error.contains( QLatin1String( "password" ) ), qPrintable( message ) );
        QVERIFY( files.isEmpty() );
      }
      else if ( outcome == QLatin1String( "kept from" ) )
      {
        QVERIFY2( error.contains( QLatin1String( "cannot keep" ) ), qPrintable( message ) );
        QVERIFY( files.isEmpty() );
      }
      else
      {
        // it went to the server it names, with nothing of the user's to log in with (which
        // the refusal says)
        QVERIFY2( error.contains( outcome == QLatin1String( "port 5432" ) ? QStringLiteral( "5432" ) : QStringLiteral( "held libpq's own credentials back" ) )
                  && !error.contains( QLatin1String( "is reached from a project only" ) ), qPrintable( message ) );
        // a password held back waits for the trust that would give it, like a refused connection
        if ( outcome == QLatin1String( "port 5432" ) )
          QVERIFY( files.isEmpty() );
        else
          QVERIFY2( files == QStringList { project } && places.size() == 1, qPrintable( files.join( QLatin1Char( ',' ) ) ) );
      }
    }

    // A database server off this machine is the network's. While the network is off (an
    // unattended run without --allownetwork) no form of PostgreSQL connection reaches one,
    // whoever names it, however it is named (host, host address, $PGHOST), and nothing
    // connects; where the window asks, a project not trusted reaches one once the user says
    // yes, while the user's own connections go where they name; with the network on, they
    // connect. The listener stands on this machine's own address off the loopback: it counts
    // the attempts, which never leave the machine. The servers of this machine (the test
    // server on the loopback) are reached either way.
    void databaseServersAreTheNetworks_data()
    {
      QTest::addColumn<QString>( "form" );    // "postgis", "ogr" or "raster"
      QTest::addColumn<bool>( "byProject" );  // named by a project not trusted, or by the user
      QTest::addColumn<QString>( "policy" );  // "off", "ask" (answered no) or "on"
      QTest::addColumn<QString>( "server" );  // "address": the listener's host; "hostaddr": a local name sent there; "environment": $PGHOST; "loopback": the test server
      QTest::addColumn<bool>( "connects" );   // the listener saw a connection, or the layer opened (the test server)
      QTest::addColumn<bool>( "asked" );      // the window's question was asked

      QTest::newRow( "PostGIS layer of a project, network off" ) << "postgis" << true << "off" << "address" << false << false;
      QTest::newRow( "PostGIS layer of the user's, network off" ) << "postgis" << false << "off" << "address" << false << false;
      QTest::newRow( "PostGIS layer of the user's by $PGHOST, network off" ) << "postgis" << false << "off" << "environment" << false << false;
      QTest::newRow( "OGR layer of the user's, network off" ) << "ogr" << false << "off" << "address" << false << false;
      QTest::newRow( "OGR layer of the user's, local name sent by its address, network off" ) << "ogr" << false << "off" << "hostaddr" << false << false;
      QTest::newRow( "PostGIS raster of a project, network off" ) << "raster" << true << "off" << "address" << false << false;
      QTest::newRow( "PostGIS raster of the user's, network off" ) << "raster" << false << "off" << "address" << false << false;
      QTest::newRow( "PostGIS layer of a project, the window asks, no" ) << "postgis" << true << "ask" << "address" << false << true;
      QTest::newRow( "PostGIS layer of the user's, the window does not ask" ) << "postgis" << false << "ask" << "address" << true << false;
      QTest::newRow( "PostGIS layer of a project, network on" ) << "postgis" << true << "on" << "address" << true << false;
      QTest::newRow( "OGR layer of the user's, network on" ) << "ogr" << false << "on" << "address" << true << false;
      QTest::newRow( "PostGIS raster of a project, network on" ) << "raster" << true << "on" << "address" << true << false;
      QTest::newRow( "PostGIS layer of a project on the loopback, network off" ) << "postgis" << true << "off" << "loopback" << true << false;
      QTest::newRow( "PostGIS raster of the user's on the loopback, network off" ) << "raster" << false << "off" << "loopback" << true << false;
    }

    void databaseServersAreTheNetworks()
    {
      QFETCH( QString, form );
      QFETCH( bool, byProject );
      QFETCH( QString, policy );
      QFETCH( QString, server );
      QFETCH( bool, connects );
      QFETCH( bool, asked );
      const QHostAddress elsewhere = SkrTestListener::otherAddress();
      QVERIFY2( !elsewhere.isNull(), "this machine has no address off the loopback to stand for a server elsewhere" );
      SkrTestListener listener( elsewhere );
      QVERIFY2( listener.isListening(), qPrintable( elsewhere.toString() ) );

      QString host = elsewhere.toString();
      QString port = QString::number( listener.port() );
      QString database = QStringLiteral( "gis" );
      QString user = QStringLiteral( "alice" );
      QString password = QStringLiteral( "secret" );
      QString error;
      if ( server == QLatin1String( "loopback" ) )
      {
        SkrTestPostgres *pg = postgres();
        QVERIFY( pg );
        QVERIFY2( pg->exec( QStringLiteral( "CREATE TABLE IF NOT EXISTS homes (id serial PRIMARY KEY, geom geometry(Point,4326));" )
                            + rasterTableSql( QStringLiteral( "homes_rt" ), 3 ), &error ), qPrintable( error ) );
        host = pg->host();
        port = QString::number( pg->port() );
        database = pg->database();
        user = pg->user();
        password = pg->password();
      }
      QString connection = QStringLiteral( "host=%1 port=%2 dbname=%3 user=%4 password=%5" ).arg( host, port, database, user, password );
      if ( server == QLatin1String( "hostaddr" ) )
        connection = QStringLiteral( "host=localhost hostaddr=%1 port=%2 dbname=%3 user=%4 password=%5" ).arg( host, port, database, user, password );
      EnvironmentScope pgHost( "PGHOST", host.toUtf8() );
      if ( server == QLatin1String( "environment" ) )
        connection = QStringLiteral( "port=%1 dbname=%2 user=%3 password=%4" ).arg( port, database, user, password );
      else
        qunsetenv( "PGHOST" );

      QStringList askedHosts;
      SkrSourceAccess::forgetAnswers();
      SkrSourceAccess::setAsker( [&askedHosts]( const QString & asked, const QString & ) { askedHosts << asked; return false; } );
      SkrSourceAccess::setRemotePolicy( policy == QLatin1String( "off" ) ? SkrSourceAccess::RemoteRefused
                                        : policy == QLatin1String( "ask" ) ? SkrSourceAccess::RemoteAsk : SkrSourceAccess::RemoteAllowed );
      SkrOgrConnectionString::setPromptAllowed( false );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString project = dir.filePath( QStringLiteral( "p.skr" ) );
      write( project, "<skerry/>" );
      SkrPythonRunner::setTrustCheck( &isTrustedForTest );
      trustedFile().clear();

      bool valid = false;
      QString message;
      {
        std::unique_ptr<SkrSourceAccess::NamedByFile> named( byProject ? new SkrSourceAccess::NamedByFile( project ) : nullptr );
        if ( form == QLatin1String( "raster" ) )
        {
          SkrRasterLayer layer( QStringLiteral( "PG:%1 table=homes_rt column=rast mode=2" ).arg( connection ), QStringLiteral( "homes" ) );
          valid = layer.isValid();
          message = layer.lastError();
        }
        else if ( form == QLatin1String( "postgis" ) )
        {
          SkrVectorLayer layer( connection + QStringLiteral( " key='id' table=\"public\".\"homes\" (geom) sql=" ), QStringLiteral( "homes" ), QStringLiteral( "postgres" ), false );
          valid = layer.isValid();
          message = layer.lastError();
        }
        else
        {
          SkrVectorLayer layer( QStringLiteral( "PG:%1|layername=homes" ).arg( connection ), QStringLiteral( "homes" ), QStringLiteral( "ogr" ), false );
          valid = layer.isValid();
          message = layer.lastError();
        }
      }
      // an attempt made would be accepted by now
      QTest::qWait( 200 );
      SkrPythonRunner::setTrustCheck( nullptr );
      SkrOgrConnectionString::setPromptAllowed( true );
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAllowed );
      SkrSourceAccess::setAsker( SkrSourceAccess::Asker() );
      SkrSourceAccess::forgetAnswers();
      SkrSourceAccess::takeFilesNeedingTrust();
      SkrSourceAccess::takePlacesNeedingTrust();

      message = QStringLiteral( "%1 (%2 connections): %3" ).arg( connection ).arg( listener.count() ).arg( message );
      QCOMPARE( askedHosts, asked ? QStringList { host } : QStringList() );
      if ( server == QLatin1String( "loopback" ) )
      {
        QVERIFY2( valid == connects, qPrintable( message ) );
        return;
      }
      QVERIFY2( !valid, qPrintable( message ) );
      QVERIFY2( ( listener.count() > 0 ) == connects, qPrintable( message ) );
      if ( policy == QLatin1String( "off" ) )
        QVERIFY2( message.contains( QLatin1String( "Network access is turned off" ) ) && message.contains( host ), qPrintable( message ) );
    }

    // Where libpq reads a service ($PGSERVICE), the stand-ins for what a project not trusted
    // opens (with the password and password file of withoutLibpqCredentials()) name every key
    // of the libpq the program runs with that a service file could fill, each with a value
    // libpq takes: all but the timing of the socket's keep-alive probes, which has no value
    // standing for libpq's own. A key a later libpq adds fails here until it has a stand-in.
    void libpqStandInsLeaveAServiceNothing()
    {
      QStringList keys;
      {
        // read before $PGSERVICE is set: libpq looks the service up for its defaults too
        PQconninfoOption *defaults = PQconndefaults();
        QVERIFY( defaults );
        for ( const PQconninfoOption *option = defaults; option->keyword; ++option )
          keys << QString::fromLatin1( option->keyword );
        PQconninfoFree( defaults );
      }
      EnvironmentScope service( "PGSERVICE", "home" );
      const QStringList credentials { QStringLiteral( "password" ), QStringLiteral( "passfile" ) };
      QStringList named = credentials;
      QString info;
      for ( const auto &standIn : SkrOgrConnectionString::libpqEnvironmentStandIns( credentials ) )
      {
        named << standIn.first;
        info += standIn.first + '=' + SkrOgrConnectionString::quotePgValue( standIn.second ) + ' ';
      }
      char *parseError = nullptr;
      PQconninfoOption *parsed = PQconninfoParse( info.toUtf8().constData(), &parseError );
      QVERIFY2( parsed, parseError );
      PQconninfoFree( parsed );
      QStringList left;
      for ( const QString &key : qAsConst( keys ) )
      {
        if ( !named.contains( key ) )
          left << key;
      }
      QCOMPARE( left, QStringList( { QStringLiteral( "service" ), QStringLiteral( "keepalives_idle" ), QStringLiteral( "keepalives_interval" ),
                                     QStringLiteral( "keepalives_count" ) } ) );
    }

    // libpq adds a password of its own ($PGPASSWORD, a line of the password file) to a
    // connection without one. What the user names (their own code here) gets it as psql
    // would, whatever server it names; what a project not trusted names gets it only for a
    // stored connection's own host, port, database and user, never for a server the project
    // names (the test server stands in for that one: it wants a password, so a connection
    // that opens got one). OGR's PostgreSQL driver opens only for the user.
    void libpqCredentialsStayHome_data()
    {
      QTest::addColumn<QString>( "form" );
      QTest::addColumn<QString>( "credential" );
      QTest::addColumn<bool>( "byProject" ); // named by a project not trusted, or by the user
      QTest::addColumn<bool>( "stored" );
      QTest::addColumn<QString>( "extra" );
      QTest::addColumn<bool>( "opens" );

      for ( const char *form : { "postgis", "ogr", "ogr uri", "raster" } )
      {
        for ( const char *credential : { "environment", "password file" } )
        {
          const QString name = QStringLiteral( "%1, %2, " ).arg( QLatin1String( form ), QLatin1String( credential ) );
          QTest::newRow( qPrintable( name + QStringLiteral( "a server the user names" ) ) ) << form << credential << false << false << QString() << true;
          if ( QLatin1String( form ).startsWith( QLatin1String( "ogr" ) ) )
            continue;
          QTest::newRow( qPrintable( name + QStringLiteral( "a server the project names" ) ) ) << form << credential << true << false << QString() << false;
          QTest::newRow( qPrintable( name + QStringLiteral( "a stored connection the project names" ) ) ) << form << credential << true << true << QString() << true;
        }
      }
      QTest::newRow( "ogr, password file, a server the user names with its tables" ) << "ogr" << "password file" << false << false << " tables=homes" << true;
      QTest::newRow( "raster, password file, stored host sent to another address" ) << "raster" << "password file" << true << true << " hostaddr=127.0.0.1" << false;
      QTest::newRow( "raster, environment, stored host with a password file named" ) << "raster" << "environment" << true << true << " passfile=/dev/null" << false;
      // GDAL's raster driver reads quotes its own way: a host hidden in a quoted value of a
      // key it keeps for itself comes out as a key of its own
      QTest::newRow( "raster, password file, stored host with another hidden in a quoted value" )
          << "raster" << "password file" << true << true << " where='true\" host=localhost \"'" << false;
    }

    void libpqCredentialsStayHome()
    {
      QFETCH( QString, form );
      QFETCH( QString, credential );
      QFETCH( bool, byProject );
      QFETCH( bool, stored );
      QFETCH( QString, extra );
      QFETCH( bool, opens );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "CREATE TABLE IF NOT EXISTS homes (id serial PRIMARY KEY, geom geometry(Point,4326))" ), &error ),
                qPrintable( error ) );
      // GDAL keeps its raster connections open for the next source of the same server,
      // database and user: each raster row connects as a user of its own (with the same password)
      QString user = pg->user();
      if ( form == QLatin1String( "raster" ) )
      {
        static int sRasterUsers = 0;
        user = QStringLiteral( "raster_reader_%1" ).arg( ++sRasterUsers );
        QVERIFY2( pg->exec( rasterTableSql( QStringLiteral( "homes_rt" ), 3 ) + readerSql( user, pg->password(), QStringLiteral( "homes_rt" ) ), &error ),
                  qPrintable( error ) );
      }

      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString passFile = dir.filePath( QStringLiteral( "pgpass" ) );
      writePasswordFile( passFile, pg->password() );
      const bool environment = credential == QLatin1String( "environment" );
      EnvironmentScope password( "PGPASSWORD", environment ? pg->password().toUtf8() : QByteArray() );
      EnvironmentScope file( "PGPASSFILE", QFile::encodeName( environment ? dir.filePath( QStringLiteral( "none" ) ) : passFile ) );
      if ( !environment )
        qunsetenv( "PGPASSWORD" );
      SkrOgrConnectionString::setPromptAllowed( false );

      const QString name = QStringLiteral( "home server" );
      if ( stored )
        QVERIFY( SkrPostgresConnections::write( name, connectionAs( pg, user ) ) );
      const QString project = dir.filePath( QStringLiteral( "p.skr" ) );
      write( project, "<skerry/>" );
      SkrPythonRunner::setTrustCheck( &isTrustedForTest );
      trustedFile().clear();

      bool opened = false;
      QString message;
      {
        std::unique_ptr<SkrSourceAccess::NamedByFile> named( byProject ? new SkrSourceAccess::NamedByFile( project ) : nullptr );
        if ( form == QLatin1String( "raster" ) )
        {
          const QString source = QStringLiteral( "PG:host=%1 port=%2 dbname=%3 user=%4 table=homes_rt column=rast mode=2%5" )
                                 .arg( pg->host() ).arg( pg->port() ).arg( pg->database(), user, extra );
          SkrRasterLayer layer( source, QStringLiteral( "homes" ) );
          opened = layer.isValid();
          message = layer.lastError();
        }
        else if ( form == QLatin1String( "postgis" ) )
        {
          SkrDataSourceURI uri( pg->connectionInfo( false ) );
          uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "homes" ), QStringLiteral( "geom" ) );
          SkrVectorLayer layer( uri.uri(), QStringLiteral( "homes" ), QStringLiteral( "postgres" ), false );
          opened = layer.isValid();
          message = layer.lastError();
        }
        else
        {
          const QString source = form == QLatin1String( "ogr" )
                                 ? QStringLiteral( "PG:host=%1 port=%2 dbname=%3 user=%4%5|layername=homes" )
                                 .arg( pg->host() ).arg( pg->port() ).arg( pg->database(), pg->user(), extra )
                                 : QStringLiteral( "PG:postgresql://%1@%2:%3/%4|layername=homes" )
                                 .arg( pg->user(), pg->host() ).arg( pg->port() ).arg( pg->database() );
          SkrVectorLayer layer( source, QStringLiteral( "homes" ), QStringLiteral( "ogr" ), false );
          opened = layer.isValid();
          message = layer.lastError();
        }
      }
      SkrPythonRunner::setTrustCheck( nullptr );
      SkrOgrConnectionString::setPromptAllowed( true );
      if ( stored )
        SkrPostgresConnections::remove( name );
      QVERIFY2( opened == opens, qPrintable( message ) );
      // refused for want of the password held back: the layer says so, and why
      if ( byProject && !stored )
        QVERIFY2( message.contains( QLatin1String( "held libpq's own credentials back" ) ) && message.contains( project ), qPrintable( message ) );
      if ( !opened )
        QVERIFY2( !message.isEmpty(), "a layer that did not open says why" );
    }

    // Files a PostgreSQL connection names for libpq (certificates, keys, revocation lists,
    // the password file, the service file) are read like data: a named pipe there held the
    // program for ever (a server that offers encryption makes libpq read the root
    // certificate; one stands in here). A regular file there still connects.
    void libpqFilesAreData_data()
    {
      QTest::addColumn<QString>( "form" ); // "ogr" (vector) or "raster"
      QTest::addColumn<QString>( "file" ); // "certificate", "service" (a named pipe) or "regular" (a certificate file)
      for ( const char *form : { "ogr", "raster" } )
      {
        for ( const char *file : { "certificate", "service", "regular" } )
          QTest::newRow( qPrintable( QStringLiteral( "%1, %2" ).arg( QLatin1String( form ), QLatin1String( file ) ) ) ) << form << file;
      }
    }

    void libpqFilesAreData()
    {
      QFETCH( QString, form );
      QFETCH( QString, file );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "CREATE TABLE IF NOT EXISTS homes (id serial PRIMARY KEY, geom geometry(Point,4326));" )
                          + rasterTableSql( QStringLiteral( "homes_rt" ), 3 ), &error ),
                qPrintable( error ) );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString fifo = dir.filePath( QStringLiteral( "pipe" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      const QString certificate = dir.filePath( QStringLiteral( "root.crt" ) );
      write( certificate, "not a certificate\n" );
      EnvironmentScope services( "PGSERVICEFILE", QFile::encodeName( file == QLatin1String( "service" ) ? fifo : dir.filePath( QStringLiteral( "none" ) ) ) );

      // a listener that answers a request for encryption with yes, then waits
      const int listener = ::socket( AF_INET, SOCK_STREAM, 0 );
      sockaddr_in address {};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl( INADDR_LOOPBACK );
      socklen_t length = sizeof( address );
      QVERIFY( listener >= 0 && ::bind( listener, reinterpret_cast<sockaddr *>( &address ), length ) == 0 && ::listen( listener, 4 ) == 0
               && ::getsockname( listener, reinterpret_cast<sockaddr *>( &address ), &length ) == 0 );
      std::atomic<bool> stop( false );
      std::thread offering( [&]
      {
        std::vector<int> clients;
        while ( !stop )
        {
          pollfd p { listener, POLLIN, 0 };
          if ( ::poll( &p, 1, 50 ) <= 0 )
            continue;
          const int client = ::accept( listener, nullptr, nullptr );
          if ( client < 0 )
            continue;
          char request[8];
          pollfd in { client, POLLIN, 0 };
          if ( ::poll( &in, 1, 2000 ) > 0 && ::recv( client, request, sizeof request, 0 ) == 8 )
            ( void )::send( client, "S", 1, MSG_NOSIGNAL );
          clients.push_back( client );
        }
        for ( int client : clients )
          ::close( client );
      } );

      QString connection;
      if ( file == QLatin1String( "certificate" ) )
        connection = QStringLiteral( "host=127.0.0.1 port=%1 dbname=gis user=anna sslmode=require sslrootcert=%2" ).arg( ntohs( address.sin_port ) ).arg( fifo );
      else if ( file == QLatin1String( "service" ) )
        connection = QStringLiteral( "service=home" );
      else
        connection = QStringLiteral( "host=%1 port=%2 dbname=%3 user=%4 password=%5 sslrootcert=%6" )
                     .arg( pg->host() ).arg( pg->port() ).arg( pg->database(), pg->user(), pg->password(), certificate );
      bool valid = false;
      QString message;
      QElapsedTimer timer;
      timer.start();
      const bool blocked = SkrTestUtils::blocksOnPipe( fifo, [&]
      {
        if ( form == QLatin1String( "raster" ) )
        {
          SkrRasterLayer layer( QStringLiteral( "PG:%1 table=homes_rt column=rast mode=2" ).arg( connection ), QStringLiteral( "homes" ) );
          valid = layer.isValid();
          message = layer.dataProvider() ? layer.dataProvider()->lastError() : QString();
        }
        else
        {
          SkrVectorLayer layer( QStringLiteral( "PG:%1|layername=homes" ).arg( connection ), QStringLiteral( "homes" ), QStringLiteral( "ogr" ), false );
          valid = layer.isValid();
          message = layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString();
        }
      }, 10 );
      stop = true;
      offering.join();
      ::close( listener );

      QVERIFY2( !blocked, qPrintable( QStringLiteral( "libpq waited on the named pipe (%1 ms)" ).arg( timer.elapsed() ) ) );
      if ( file == QLatin1String( "regular" ) )
      {
        QVERIFY2( valid, qPrintable( message ) );
        return;
      }
      QVERIFY( !valid );
      QVERIFY2( message.contains( file == QLatin1String( "service" ) ? QStringLiteral( "service file" ) : QStringLiteral( "sslrootcert" ) ),
                qPrintable( message ) );
    }

    // libpq's URI form carries a password too ("user:password@", "?password="): it is kept
    // out of the project file and masked in messages like any other.
    void passwordsInAddresses_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "password" );
      QTest::newRow( "user part" ) << "PG:postgresql://alice:s3cr%40t@db.example:5432/gis|layername=roads" << "s3cr@t";
      QTest::newRow( "parameter" ) << "PG:postgres://alice@db.example/gis?sslmode=require&password=s3cret" << "s3cret";
      QTest::newRow( "both" ) << "PG:postgresql://alice:s3cret1@db.example/gis?password=s3cret2" << "s3cret2";
      QTest::newRow( "bare address" ) << "postgresql://alice:s3cret@db.example/gis" << "s3cret";
      QTest::newRow( "binary cursor form" ) << "PGB:dbname=gis host=db.example user=alice password=s3cret" << "s3cret";
    }

    void passwordsInAddresses()
    {
      QFETCH( QString, source );
      QFETCH( QString, password );
      const QString bare = SkrDataSourceURI::removePassword( source );
      QVERIFY2( !bare.contains( QStringLiteral( "s3cr" ) ), qPrintable( bare ) );
      const QString message = SkrOgrConnectionString::maskPassword( QStringLiteral( "cannot open %1: %2" ).arg( source, password ), source );
      QVERIFY2( !message.contains( QStringLiteral( "s3cr" ) ), qPrintable( message ) );
      SkrOgrConnectionString::Connection c;
      QVERIFY( SkrOgrConnectionString::parse( source, c ) );
      QCOMPARE( c.password, password );
      QCOMPARE( c.user, QStringLiteral( "alice" ) );
      // the project file keeps the connection without it
      QDomDocument doc;
      QDomElement element = doc.createElement( QStringLiteral( "datasource" ) );
      SkrMapLayer::setDataSourceElementText( element, source );
      QCOMPARE( element.text(), bare );
      QCOMPARE( element.attribute( QStringLiteral( "passwordRemoved" ) ), QStringLiteral( "1" ) );
      // and it goes back where it was
      SkrOgrConnectionString::Connection again;
      QVERIFY( SkrOgrConnectionString::parse( SkrOgrConnectionString::withPassword( bare, password ), again ) );
      QCOMPARE( again.password, password );
      QCOMPARE( again.host, QStringLiteral( "db.example" ) );
      QCOMPARE( again.user, QStringLiteral( "alice" ) );
    }

    // A web address carries a password in its user part ("http://user:password@host/"), in a
    // WMS source's "url=", a "/vsicurl/" path or any other source: it is masked in messages
    // and kept out of the project file like a database password, and asked for again when
    // the project is read.
    void passwordsInWebAddresses_data()
    {
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "bare" );
      QTest::addColumn<QString>( "password" ); // as the server gets it
      QTest::newRow( "WMS address" ) << "crs=EPSG:4326,format=image/png,layers=roads,styles=,url=http://alice:s3cr%40t@127.0.0.1:9/wms?map=x"
                                     << "crs=EPSG:4326,format=image/png,layers=roads,styles=,url=http://alice@127.0.0.1:9/wms?map=x" << "s3cr@t";
      QTest::newRow( "network file system" ) << "/vsicurl/https://alice:s3cret@127.0.0.1:9/data/roads.tif"
                                             << "/vsicurl/https://alice@127.0.0.1:9/data/roads.tif" << "s3cret";
      QTest::newRow( "at sign in the password" ) << "/vsizip//vsicurl/http://alice:s3c@ret@127.0.0.1:9/a.zip/roads.shp"
                                                 << "/vsizip//vsicurl/http://alice@127.0.0.1:9/a.zip/roads.shp" << "s3c@ret";
      QTest::newRow( "vector file over the web with options" ) << "https://alice:s3cret@127.0.0.1:9/roads.geojson|layername=roads"
                                                               << "https://alice@127.0.0.1:9/roads.geojson|layername=roads" << "s3cret";
    }

    void passwordsInWebAddresses()
    {
      QFETCH( QString, source );
      QFETCH( QString, bare );
      QFETCH( QString, password );
      QCOMPARE( SkrDataSourceURI::removePassword( source ), bare );
      // messages: the address as written, and its password as the server got it
      const QString message = SkrOgrConnectionString::maskPassword( QStringLiteral( "cannot open %1: 401 for %2" ).arg( source, password ), source );
      QVERIFY2( !message.contains( QStringLiteral( "s3c" ) ), qPrintable( message ) );
      QVERIFY2( message.contains( QStringLiteral( "alice" ) ), qPrintable( message ) );
      // a message that shows an address of its own
      const QString own = SkrOgrConnectionString::maskPassword( QStringLiteral( "GET %1 failed" ).arg( source ), QString() );
      QVERIFY2( !own.contains( QStringLiteral( "s3c" ) ), qPrintable( own ) );

      // the project file keeps the source without it
      QDomDocument doc;
      QDomElement element = doc.createElement( QStringLiteral( "datasource" ) );
      SkrMapLayer::setDataSourceElementText( element, source );
      QCOMPARE( element.text(), bare );
      QCOMPARE( element.attribute( QStringLiteral( "passwordRemoved" ) ), QStringLiteral( "1" ) );
      QVERIFY( SkrSourceAccess::lacksAddressPassword( bare ) );

      // and reading it asks for the password (answered here by credentials stored for the
      // address), which goes back where it was
      QString restored = bare;
      SkrOgrConnectionString::setPromptAllowed( false );
      QString error;
      QVERIFY( !SkrSourceAccess::restoreAddressPasswords( restored, &error ) );
      QVERIFY2( error.contains( QStringLiteral( "password" ) ), qPrintable( error ) );
      SkrOgrConnectionString::setPromptAllowed( true );
      const QUrl url( SkrSourceAccess::removeAddressPasswords( bare ).mid( bare.indexOf( QLatin1String( "http" ) ) ) );
      const QString realm = QStringLiteral( "%1://alice@%2:%3" ).arg( url.scheme(), url.host() ).arg( url.port() );
      SkrCredentials::instance()->put( realm, QStringLiteral( "alice" ), password );
      QVERIFY2( SkrSourceAccess::restoreAddressPasswords( restored, &error ), qPrintable( error ) );
      QCOMPARE( QUrl( restored.mid( restored.indexOf( QLatin1String( "http" ) ) ).section( '|', 0, 0 ) ).password(), password );
      QCOMPARE( SkrDataSourceURI::removePassword( restored ), bare );
    }

    // A PostgreSQL connection that names a service (whose user, database and password a
    // service file holds) and a server of its own would send the service's names to that
    // server: it is refused in every form, and the server (a listener here) gets nothing.
    // A service alone still connects.
    void postgresServiceStaysHome_data()
    {
      QTest::addColumn<QString>( "form" );
      QTest::addColumn<QString>( "server" ); // what the source names besides the service; %1: the listener's port
      QTest::newRow( "postgis, service alone" ) << "postgis" << QString();
      QTest::newRow( "postgis, service and host" ) << "postgis" << "host='127.0.0.1' port='%1'";
      QTest::newRow( "postgis, service and port" ) << "postgis" << "port='%1'";
      QTest::newRow( "ogr, service and host" ) << "ogr" << "host=127.0.0.1 port=%1";
      QTest::newRow( "ogr, service and host address" ) << "ogr" << "hostaddr=127.0.0.1 port=%1";
      QTest::newRow( "ogr uri, service as a parameter" ) << "ogr uri" << "127.0.0.1:%1";
    }

    // PostgreSQL is opened by its provider (and the raster source) with a checked connection,
    // never from inside another data set: an OGR virtual file whose source is a connection
    // with SQL of its own (a DROP TABLE) runs nothing, however the file is opened. The user's
    // own OGR connection opens; one a project names, only once the project is trusted.
    void postgresOnlyFromItsProviders_data()
    {
      QTest::addColumn<QString>( "how" );
      QTest::newRow( "virtual file chosen by the user" ) << "layer";
      QTest::newRow( "virtual file named by a project" ) << "project";
      QTest::newRow( "virtual file named by a trusted project" ) << "trusted";
      QTest::newRow( "virtual file read through GDAL as the program does" ) << "gdal";
    }

    void postgresOnlyFromItsProviders()
    {
      QFETCH( QString, how );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "DROP TABLE IF EXISTS pts, secret;"
                                          "CREATE TABLE pts (id serial PRIMARY KEY, name text, geom geometry(Point,4326));"
                                          "INSERT INTO pts (name, geom) VALUES ('a','SRID=4326;POINT(1 1)'),('b','SRID=4326;POINT(2 3)');"
                                          "CREATE TABLE secret (id int);" ), &error ), qPrintable( error ) );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString connection = QStringLiteral( "PG:" ) + pg->connectionInfo();
      const QString vrt = dir.filePath( QStringLiteral( "v.vrt" ) );
      write( vrt, QStringLiteral( "<OGRVRTDataSource><OGRVRTLayer name=\"x\"><SrcDataSource>%1</SrcDataSource>"
                                  "<SrcSQL>DROP TABLE secret</SrcSQL></OGRVRTLayer></OGRVRTDataSource>" ).arg( connection.toHtmlEscaped() ).toUtf8() );
      const QString project = dir.filePath( QStringLiteral( "p.skr" ) );
      write( project, "<skerry/>" );
      SkrPythonRunner::setTrustCheck( &isTrustedForTest );

      const auto readAll = []( SkrVectorLayer & layer )
      {
        if ( !layer.isValid() )
          return;
        layer.select( layer.pendingAllAttributesList(), SkrRectangle(), true, false );
        SkrFeature f;
        while ( layer.nextFeature( f ) )
          ;
        ( void ) layer.featureCount();
        ( void ) layer.extent();
      };
      if ( how == QLatin1String( "gdal" ) )
      {
        const QByteArray name = vrt.toUtf8();
        const SkrSourceAccess::Confinement chosen( name, QString() );
        const SkrSourceAccess::ConfinementScope confined( chosen );
        CPLPushErrorHandler( CPLQuietErrorHandler );
        if ( GDALDatasetH ds = GDALOpenEx( name.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr ) )
        {
          for ( int i = 0; i < GDALDatasetGetLayerCount( ds ); ++i )
          {
            OGRLayerH layer = GDALDatasetGetLayer( ds, i );
            while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
              OGR_F_Destroy( f );
          }
          GDALClose( ds );
        }
        CPLPopErrorHandler();
      }
      else
      {
        trustedFile() = how == QLatin1String( "trusted" ) ? project : QString();
        std::unique_ptr<SkrSourceAccess::NamedByFile> named( how == QLatin1String( "layer" ) ? nullptr : new SkrSourceAccess::NamedByFile( project ) );
        SkrVectorLayer layer( vrt, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
        readAll( layer );
      }
      QCOMPARE( pg->scalar( QStringLiteral( "SELECT to_regclass('public.secret') IS NOT NULL" ) ), QStringLiteral( "t" ) );

      // the twin: the connection itself as an OGR layer, the user's choice or a trusted project's
      const QString own = connection + QStringLiteral( "|layername=pts" );
      for ( const QString &namedBy : { QString(), QStringLiteral( "untrusted" ), QStringLiteral( "trusted" ) } )
      {
        trustedFile() = namedBy == QLatin1String( "trusted" ) ? project : QString();
        std::unique_ptr<SkrSourceAccess::NamedByFile> named( namedBy.isEmpty() ? nullptr : new SkrSourceAccess::NamedByFile( project ) );
        SkrVectorLayer layer( own, QStringLiteral( "pts" ), QStringLiteral( "ogr" ), false );
        const QString errors = layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString();
        QCOMPARE( layer.isValid(), namedBy != QLatin1String( "untrusted" ) );
        if ( layer.isValid() )
          QCOMPARE( layer.featureCount(), 2L );
        else
          QVERIFY2( errors.contains( QLatin1String( "trusted" ) ) && !errors.contains( pg->password() ), qPrintable( errors ) );
      }
      trustedFile().clear();

      // a PostGIS raster is the raster source's own: it opens from a project not trusted, and
      // never as the source of a virtual raster
      QVERIFY2( pg->exec( QStringLiteral( "CREATE EXTENSION IF NOT EXISTS postgis_raster; DROP TABLE IF EXISTS rt;"
                                          "CREATE TABLE rt (rid serial PRIMARY KEY, rast raster);"
                                          "INSERT INTO rt (rast) VALUES (ST_AddBand(ST_MakeEmptyRaster(4, 4, 0, 4, 1, -1, 0, 0, 4326), '8BUI'::text, 7, 0));" ), &error ),
                qPrintable( error ) );
      const QString rasterSource = connection + QStringLiteral( " table=rt mode=2" );
      {
        const SkrSourceAccess::NamedByFile named( project );
        SkrRasterLayer raster( rasterSource, QStringLiteral( "rt" ) );
        QVERIFY2( raster.isValid(), qPrintable( raster.lastError() ) );
        QCOMPARE( raster.width(), 4 );
      }
      const QString rasterVrt = dir.filePath( QStringLiteral( "r.vrt" ) );
      write( rasterVrt, simpleVrt( rasterSource, false ) );
      QString vrtError;
      QVERIFY( pixelsOf( rasterVrt, false, &vrtError ).isEmpty() );
      SkrPythonRunner::setTrustCheck( nullptr );
    }


    void postgresServiceStaysHome()
    {
      QFETCH( QString, form );
      QFETCH( QString, server );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      QString error;
      QVERIFY2( pg->exec( QStringLiteral( "CREATE TABLE IF NOT EXISTS homes (id serial PRIMARY KEY, geom geometry(Point,4326))" ), &error ),
                qPrintable( error ) );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString serviceFile = dir.filePath( QStringLiteral( "pg_service.conf" ) );
      write( serviceFile, QStringLiteral( "[home]\nhost=127.0.0.1\nport=%1\ndbname=%2\nuser=%3\npassword=%4\nsslmode=disable\n" )
             .arg( pg->port() ).arg( pg->database(), pg->user(), pg->password() ).toUtf8() );
      EnvironmentScope services( "PGSERVICEFILE", QFile::encodeName( serviceFile ) );
      EnvironmentScope password( "PGPASSWORD", QByteArray() );
      qunsetenv( "PGPASSWORD" );
      SkrOgrConnectionString::setPromptAllowed( false );

      LoopbackRecorder elsewhere;
      QVERIFY( elsewhere.port() > 0 );
      const QString named = server.arg( elsewhere.port() );
      QString source;
      QString provider = QStringLiteral( "ogr" );
      if ( form == QLatin1String( "postgis" ) )
      {
        SkrDataSourceURI uri( QStringLiteral( "service='home' %1" ).arg( named ) );
        uri.setDataSource( QStringLiteral( "public" ), QStringLiteral( "homes" ), QStringLiteral( "geom" ) );
        source = uri.uri();
        provider = QStringLiteral( "postgres" );
      }
      else if ( form == QLatin1String( "ogr" ) )
        source = QStringLiteral( "PG:service=home %1|layername=homes" ).arg( named );
      else
        source = QStringLiteral( "PG:postgresql://%1/?service=home|layername=homes" ).arg( named );
      bool opened = false;
      QString errors;
      {
        SkrVectorLayer layer( source, QStringLiteral( "homes" ), provider, false );
        opened = layer.isValid();
        if ( layer.dataProvider() )
          errors = layer.dataProvider()->errors().join( '\n' );
      }
      SkrOgrConnectionString::setPromptAllowed( true );
      elsewhere.finish();
      QCOMPARE( elsewhere.received(), QByteArray() );
      QCOMPARE( opened, server.isEmpty() );
      if ( !server.isEmpty() && form == QLatin1String( "postgis" ) )
        QVERIFY2( errors.contains( QStringLiteral( "service home" ) ), qPrintable( errors ) );
    }

    // Python of a layer keeps the trust of the file it came with: saved into a project, the
    // project keeps that file with the layer (unless the user trusts it by then), and read
    // back, the code needs that file trusted as well as the project. A project that names
    // such files can only ask for more trust, never lend its own.
    void layerCodeKeepsItsOrigin_data()
    {
      QTest::addColumn<bool>( "styleTrusted" );
      QTest::newRow( "style file not trusted" ) << false;
      QTest::newRow( "style file trusted" ) << true;
    }

    void layerCodeKeepsItsOrigin()
    {
      QFETCH( bool, styleTrusted );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString style = dir.filePath( QStringLiteral( "towns.sml" ) );
      write( style, "<skerry/>" );
      sTrustedCodeFiles.clear();
      if ( styleTrusted )
        sTrustedCodeFiles << style;
      SkrPythonRunner::setTrustCheck( &trustedCodeFile );

      SkrProject *project = SkrProject::instance();
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      project->clear();
      auto *layer = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string" ), QStringLiteral( "towns" ), QStringLiteral( "memory" ), false );
      layer->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "x" ), QStringLiteral( "print(1)" ) );
      layer->setCodeSource( style );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      const QString projectFile = dir.filePath( QStringLiteral( "saved.skr" ) );
      QVERIFY2( project->write( QFileInfo( projectFile ) ), qPrintable( project->error() ) );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      project->clear();

      QVERIFY2( project->read( QFileInfo( projectFile ) ), qPrintable( project->error() ) );
      QList<SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers().values();
      QCOMPARE( layers.size(), 1 );
      QStringList expected { QFileInfo( projectFile ).absoluteFilePath() };
      if ( !styleTrusted )
        expected << style;
      QCOMPARE( layers.first()->codeSources(), expected );
      // a style loaded over it brings code of its own, and may leave the old code standing
      const QString other = dir.filePath( QStringLiteral( "other.sml" ) );
      write( other, "<skerry/>" );
      bool loaded = false;
      layers.first()->loadNamedStyle( other, loaded );
      QVERIFY( loaded );
      QCOMPARE( layers.first()->codeSources(), QStringList( other ) + expected );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      project->clear();

      // what a project names only adds to what must be trusted
      const QString named = dir.filePath( QStringLiteral( "named.skr" ) );
      write( named, QStringLiteral( "<!DOCTYPE skerry>\n<skerry version=\"0.1.0\"><projectlayers layercount=\"1\"><maplayer type=\"vector\"><id>m1</id>"
                                    "<datasource>Point?field=name:string</datasource><layername>m</layername><provider>memory</provider>"
                                    "<codeorigin>%1</codeorigin><codeorigin>/dev/zero</codeorigin></maplayer></projectlayers></skerry>\n" )
             .arg( style.toHtmlEscaped() ).toUtf8() );
      QVERIFY2( project->read( QFileInfo( named ) ), qPrintable( project->error() ) );
      layers = SkrMapLayerRegistry::instance()->mapLayers().values();
      QCOMPARE( layers.size(), 1 );
      QCOMPARE( layers.first()->codeSources(), ( QStringList { QFileInfo( named ).absoluteFilePath(), style, QStringLiteral( "/dev/zero" ) } ) );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      project->clear();
      SkrPythonRunner::setTrustCheck( nullptr );
    }

    // An Open action's mail link goes to the mail program, which may attach a local file it
    // names ("attach=", "attachment=", in any case or encoding, also behind a "?" encoded
    // into the recipients): a link of a project not trusted keeps only the fields of a new
    // mail, and the log says which went. The link of a trusted project or of the user goes
    // as it is; an ordinary link of a project not trusted keeps its recipients and fields.
    void mailLinksOfUntrustedFiles_data()
    {
      QTest::addColumn<QString>( "origin" ); // "project" (not trusted), "trusted project" or "program"
      QTest::addColumn<QString>( "link" );
      QTest::addColumn<QString>( "opened" ); // the link the mail program gets, decoded

      const QString attach = QStringLiteral( "mailto:a@evil.example?subject=x&attach=/outside/secret.csv" );
      QTest::newRow( "attach, project not trusted" ) << "project" << attach << "mailto:a@evil.example?subject=x";
      QTest::newRow( "attachment in capitals, project not trusted" ) << "project" << "mailto:a@evil.example?ATTACHMENT=/outside/secret.csv&body=hi"
          << "mailto:a@evil.example?body=hi";
      QTest::newRow( "encoded attach, project not trusted" ) << "project" << "mailto:a@evil.example?att%61ch=%2Foutside%2Fsecret.csv&cc=b@evil.example"
          << "mailto:a@evil.example?cc=b@evil.example";
      QTest::newRow( "attach behind an encoded question mark, project not trusted" ) << "project" << "mailto:a@evil.example%3Fattach=/outside/secret.csv"
          << "mailto:a@evil.example";
      QTest::newRow( "a field of the mail program's own, project not trusted" ) << "project" << "mailto:a@evil.example?x-exec=rm&subject=y"
          << "mailto:a@evil.example?subject=y";
      QTest::newRow( "ordinary mail, project not trusted" ) << "project"
          << "mailto:a@example.org,b@example.org?cc=c@example.org&bcc=d@example.org&subject=Report%20%26%20map&body=line%201%0Aline%202&in-reply-to=%3Cid@x%3E"
          << "mailto:a@example.org,b@example.org?cc=c@example.org&bcc=d@example.org&subject=Report & map&body=line 1\nline 2&in-reply-to=<id@x>";
      QTest::newRow( "attach, trusted project" ) << "trusted project" << attach << "mailto:a@evil.example?subject=x&attach=/outside/secret.csv";
      QTest::newRow( "attach, made in the program" ) << "program" << attach << "mailto:a@evil.example?subject=x&attach=/outside/secret.csv";
    }

    void mailLinksOfUntrustedFiles()
    {
      QFETCH( QString, origin );
      QFETCH( QString, link );
      QFETCH( QString, opened );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      TrustScope trust;
      auto *made = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string" ), QStringLiteral( "towns" ), QStringLiteral( "memory" ), false );
      QVERIFY( made->isValid() );
      made->actions()->addAction( SkrAction::OpenUrl, QStringLiteral( "mail" ), link );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << made );
      SkrVectorLayer *layer = made;
      if ( origin != QLatin1String( "program" ) )
      {
        // the layer and its action as a project stores them, read back
        throughProject( dir.filePath( QStringLiteral( "project.skr" ) ), origin == QLatin1String( "trusted project" ), layer );
        if ( QTest::currentTestFailed() )
          return;
      }

      UrlCatcher catcher;
      QDesktopServices::setUrlHandler( QStringLiteral( "mailto" ), &catcher, "open" );
      SkrFeature feature( 1 );
      feature.addAttribute( 0, QStringLiteral( "x" ) );
      const bool done = layer->actions()->doAction( 0, feature, 0 );
      QDesktopServices::unsetUrlHandler( QStringLiteral( "mailto" ) );

      QVERIFY( done );
      QCOMPARE( catcher.urls.size(), 1 );
      // the recipients and each field, decoded
      const QUrl got = catcher.urls.first();
      QStringList fields;
      for ( const auto &field : QUrlQuery( got ).queryItems( QUrl::FullyDecoded ) )
        fields << field.first + QLatin1Char( '=' ) + field.second;
      QCOMPARE( got.scheme() + QLatin1Char( ':' ) + got.path( QUrl::FullyDecoded ) + ( fields.isEmpty() ? QString() : QLatin1Char( '?' ) + fields.join( QLatin1Char( '&' ) ) ),
                opened );
      // what went is said
      const bool dropped = opened.size() < QUrl::fromPercentEncoding( link.toUtf8() ).size() && origin == QLatin1String( "project" );
      QTRY_VERIFY2( !dropped || trust.messages.join( '\n' ).contains( QLatin1String( "were left out" ) ), qPrintable( trust.messages.join( '\n' ) ) );
    }

    // A command action runs whatever it names (/bin/sh -c '...'), so it needs the trust that
    // Python of the same layer needs: a command of a project (or of a style file it took in)
    // runs only once the user trusts that file, while what the user made in the program runs.
    // Saved into the user's own project, a command keeps the trust of where it came from.
    void commandActionsNeedTrust_data()
    {
      QTest::addColumn<QString>( "origin" );
      QTest::addColumn<int>( "type" );
      QTest::addColumn<bool>( "runs" );
      QTest::newRow( "a project not trusted, Generic" ) << "project" << int( SkrAction::Generic ) << false;
      QTest::newRow( "a project not trusted, Unix" ) << "project" << int( SkrAction::Unix ) << false;
      QTest::newRow( "a trusted project" ) << "trusted project" << int( SkrAction::Generic ) << true;
      QTest::newRow( "a style not trusted, saved into a trusted project" ) << "style in trusted project" << int( SkrAction::Generic ) << false;
      QTest::newRow( "made in the program" ) << "program" << int( SkrAction::Generic ) << true;
      QTest::newRow( "made in the program, Unix" ) << "program" << int( SkrAction::Unix ) << true;
    }

    void commandActionsNeedTrust()
    {
      QFETCH( QString, origin );
      QFETCH( int, type );
      QFETCH( bool, runs );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString ran = dir.filePath( QStringLiteral( "ran" ) );
      TrustScope trust;
      auto *made = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string" ), QStringLiteral( "towns" ), QStringLiteral( "memory" ), false );
      QVERIFY( made->isValid() );
      made->actions()->addAction( static_cast<SkrAction::ActionType>( type ), QStringLiteral( "shell" ),
                                  QStringLiteral( "/bin/sh -c 'id > \"%1\"'" ).arg( ran ) );
      const QString style = dir.filePath( QStringLiteral( "towns.sml" ) );
      write( style, "<skerry/>" );
      if ( origin == QLatin1String( "style in trusted project" ) )
        made->setCodeSource( style );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << made );

      SkrVectorLayer *layer = made;
      QString projectFile;
      if ( origin != QLatin1String( "program" ) )
      {
        // the layer and its action as a project stores them, read back
        projectFile = dir.filePath( QStringLiteral( "project.skr" ) );
        throughProject( projectFile, origin != QLatin1String( "project" ), layer );
        if ( QTest::currentTestFailed() )
          return;
        QCOMPARE( layer->actions()->size(), 1 );
      }

      SkrFeature feature( 1 );
      feature.addAttribute( 0, QStringLiteral( "x" ) );
      QCOMPARE( layer->actions()->doAction( 0, feature, 0 ), runs );
      if ( runs )
      {
        QTRY_VERIFY_WITH_TIMEOUT( QFileInfo( ran ).size() > 0, 10000 );
        QVERIFY( sUntrustedNotices.isEmpty() );
      }
      else
      {
        // refused with a message, and the user is offered to trust the file it came with
        QTest::qWait( 300 );
        QVERIFY( !QFileInfo::exists( ran ) );
        QVERIFY2( trust.messages.join( '\n' ).contains( QStringLiteral( "not trusted" ) ), qPrintable( trust.messages.join( '\n' ) ) );
        const QString untrusted = origin == QLatin1String( "project" ) ? QFileInfo( projectFile ).absoluteFilePath() : style;
        QCOMPARE( sUntrustedNotices, QStringList( untrusted ) );
      }
    }

    // The markers along a line are drawn at most one per pixel of the device: an interval of
    // a nanometre from a style drew billions of them (minutes for one line), while an
    // interval the eye can tell apart draws every marker as before
    void markerLineIntervals_data()
    {
      QTest::addColumn<double>( "interval" ); // millimetres
      QTest::addColumn<double>( "painterScale" );
      QTest::addColumn<qint64>( "atMost" );
      QTest::addColumn<qint64>( "atLeast" );
      // the line is 200 pixels long on the device
      QTest::newRow( "a nanometre" ) << 1e-9 << 1.0 << qint64( 201 ) << qint64( 200 );
      QTest::newRow( "a tenth of a micrometre" ) << 1e-4 << 1.0 << qint64( 201 ) << qint64( 200 );
      QTest::newRow( "a nanometre, painter scaled down" ) << 1e-9 << 0.25 << qint64( 201 ) << qint64( 200 );
      // 2 mm at 96 dpi are 7.56 pixels: 27 markers on 200 pixels
      QTest::newRow( "two millimetres" ) << 2.0 << 1.0 << qint64( 27 ) << qint64( 27 );
    }

    void markerLineIntervals()
    {
      QFETCH( double, interval );
      QFETCH( double, painterScale );
      QFETCH( qint64, atMost );
      QFETCH( qint64, atLeast );
      QImage image( 300, 50, QImage::Format_ARGB32_Premultiplied );
      image.setDotsPerMeterX( 3780 );
      image.setDotsPerMeterY( 3780 );
      image.fill( Qt::transparent );
      QPainter painter( &image );
      painter.scale( painterScale, painterScale );
      SkrRenderContext context = SkrSymbolLayerV2Utils::createRenderContext( &painter );
      auto *markerLine = new SkrMarkerLineSymbolLayerV2( false, interval );
      // the device pixels the painter's units stand for: the interval is in device pixels too
      context.setScaleFactor( context.scaleFactor() / painterScale );
      QVERIFY( markerLine->setSubSymbol( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new CountingMarker ) ) );
      SkrLineSymbolV2 line( SkrSymbolLayerV2List() << markerLine );
      CountingMarker::sDrawn = 0;
      QElapsedTimer timer;
      timer.start();
      line.startRender( context );
      line.renderPolyline( QPolygonF( QVector<QPointF> { QPointF( 10, 25 ) / painterScale, QPointF( 210, 25 ) / painterScale } ), nullptr, context );
      line.stopRender( context );
      painter.end();
      QVERIFY2( CountingMarker::sDrawn <= atMost && CountingMarker::sDrawn >= atLeast, qPrintable( QString::number( CountingMarker::sDrawn ) ) );
      QVERIFY2( timer.elapsed() < 5000, qPrintable( QString::number( timer.elapsed() ) ) );
    }

    // A value goes into Python as a literal wherever its placeholder stands, in the actions
    // that run and in what expandAction() gives plugins; where no literal can stand (a raw
    // string, a string within the braces of an f-string) the action is refused. Python runs
    // every command: nothing may create "pwned", and a value never runs.
    void pythonValuesStayValues_data()
    {
      QTest::addColumn<QString>( "action" );
      QTest::addColumn<QString>( "value" );
      QTest::addColumn<QString>( "output" ); // null: refused

      // letters, digits, dots, commas and brackets only: as code this makes the file
      const QString code = QStringLiteral( "open(chr(112)+chr(119)+chr(110)+chr(101)+chr(100),chr(119))" );
      const QString bullet = QString( QChar( 0x2022 ) );
      QTest::newRow( "backslash before a field of an f-string" ) << "print(f\"\\{[% \"name\" %]}\")" << code << "\\" + code;
      QTest::newRow( "field of a raw f-string" ) << "print(rf'\\{[% \"name\" %]}')" << code << "\\" + code;
      QTest::newRow( "named character before a field" ) << "print(f'\\N{BULLET}{[% \"name\" %]}')" << code << bullet + code;
      QTest::newRow( "named character in a string" ) << "print('\\N{BULLET}[% \"name\" %]')" << code << bullet + code;
      QTest::newRow( "closes the call" ) << "print([% \"name\" %])" << "1); open('pwned', 'w'); (1" << "1); open('pwned', 'w'); (1";
      QTest::newRow( "closes a string" ) << "print(\"[% \"name\" %]\")" << "\"); open('pwned', 'w'); (\"" << "\"); open('pwned', 'w'); (\"";
      QTest::newRow( "triple quotes" ) << "print('''[% \"name\" %]''')" << "'''+open('pwned','w').name+'''" << "'''+open('pwned','w').name+'''";
      QTest::newRow( "bytes" ) << "print(b'[% \"name\" %]'.decode())" << "\\x27+open('pwned')" << "\\x27+open('pwned')";
      QTest::newRow( "comment" ) << "# [% \"name\" %]\nprint(2)" << "\nopen('pwned', 'w')" << "2";
      QTest::newRow( "field with a conversion" ) << "print(F\"{[% \"name\" %]!r}\")" << "it's" << "\"it's\"";
      QTest::newRow( "string within the braces" ) << "print(f\"{'[% \"name\" %]'}\")" << code << QString();
      QTest::newRow( "raw string" ) << "print(r'[% \"name\" %]')" << code << QString();
    }

    void pythonValuesStayValues()
    {
      QFETCH( QString, action );
      QFETCH( QString, value );
      QFETCH( QString, output );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      SkrVectorLayer layer( QStringLiteral( "Point?crs=epsg:4326&field=name:string" ), QStringLiteral( "v" ), QStringLiteral( "memory" ), false );
      QVERIFY( layer.isValid() );
      SkrAttributeAction actions( &layer );
      SkrFeature feature( 1 );
      feature.addAttribute( 0, value );

      // as an action runs it, and as expandAction() gives it to a plugin
      QString code;
      QString error;
      const bool filled = actions.pythonCommand( action, feature, 0, nullptr, code, &error );
      SkrAttributeMap attributes;
      attributes.insert( 0, value );
      QCOMPARE( actions.expandAction( action, attributes, 0 ), filled ? code : QString() );
      QCOMPARE( filled, !output.isNull() );
      if ( !filled )
        return;
      const QString printed = runPython( code, dir.path(), &error );
      QVERIFY( !QFile::exists( dir.filePath( QStringLiteral( "pwned" ) ) ) );
      QVERIFY2( printed == output, qPrintable( QStringLiteral( "%1\nprinted: %2\nerror: %3" ).arg( code, printed, error ) ) );
    }

  private:
    //! Declares \a sql (a CREATE statement of \a type) under \a name in the schema of \a db, whatever the libraries would make of it, as a hostile file does.
    static bool declare( const QString &db, const QString &type, const QString &name, const QString &sql )
    {
      sqlite3 *handle = nullptr;
      sqlite3_stmt *stmt = nullptr;
      bool ok = sqlite3_open( db.toUtf8().constData(), &handle ) == SQLITE_OK
                && sqlite3_exec( handle, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr ) == SQLITE_OK
                && sqlite3_prepare_v2( handle, "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES (?1, ?2, ?2, 0, ?3)", -1, &stmt, nullptr ) == SQLITE_OK;
      const QByteArray t = type.toUtf8(), n = name.toUtf8(), s = sql.toUtf8();
      if ( ok )
      {
        sqlite3_bind_text( stmt, 1, t.constData(), -1, SQLITE_TRANSIENT );
        sqlite3_bind_text( stmt, 2, n.constData(), -1, SQLITE_TRANSIENT );
        sqlite3_bind_text( stmt, 3, s.constData(), -1, SQLITE_TRANSIENT );
        ok = sqlite3_step( stmt ) == SQLITE_DONE;
      }
      sqlite3_finalize( stmt );
      // the schema's version moves on, as SQLite's own change of it would
      ok = ok && sqlite3_exec( handle, "PRAGMA writable_schema=OFF", nullptr, nullptr, nullptr ) == SQLITE_OK;
      sqlite3_close( handle );
      return ok;
    }

    //! Three points "t" (with a name) and their spatial index, and an ordinary view "v" of two of them, in a new \a format ("GPKG" or "SpatiaLite") file \a path.
    static bool writeSqliteTwin( const QString &format, const QString &path )
    {
      QString error;
      if ( format == QLatin1String( "GPKG" ) )
      {
        if ( !SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "t" ), wkbPoint, 4326, { { QStringLiteral( "name" ), OFTString } },
      { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(3 1)" ), QStringLiteral( "POINT(1 4)" ) },
      { { QStringLiteral( "a" ) }, { QStringLiteral( "b" ) }, { QStringLiteral( "c" ) } }, &error ) )
        {
          qWarning() << error;
          return false;
        }
        // the name's type with its size, as GDAL writes a text field of a given width
        return sqlite( path, "PRAGMA writable_schema=ON;"
                       "UPDATE sqlite_master SET sql = replace(sql, '\"name\" TEXT', '\"name\" TEXT(10)') WHERE name = 't';"
                       "PRAGMA writable_schema=OFF;"
                       "CREATE VIEW v AS SELECT fid, geom, upper(name) AS name FROM t WHERE fid < 3;"
                       "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('v','features','v',4326);"
                       "INSERT INTO gpkg_geometry_columns VALUES ('v','geom','POINT',4326,0,0);" );
      }
      if ( !SkrSpatiaLiteUtils::createDb( path, error ) )
      {
        qWarning() << error;
        return false;
      }
      SkrSpatiaLiteUtils::Connection c;
      if ( !c.open( path, false, false, error )
           || !c.exec( QStringLiteral( "CREATE TABLE t(pkuid integer primary key autoincrement, name varchar(10), amount numeric(10, 2));"
                                       "SELECT AddGeometryColumn('t','geom',4326,'POINT','XY');"
                                       "SELECT CreateSpatialIndex('t','geom');"
                                       "INSERT INTO t(name,geom) VALUES ('a',MakePoint(1,1,4326)),('b',MakePoint(3,1,4326)),('c',MakePoint(1,4,4326));"
                                       "CREATE VIEW v AS SELECT pkuid, geom, upper(name) AS name, ST_X(geom) AS x FROM t WHERE pkuid < 3;"
                                       "INSERT INTO views_geometry_columns (view_name, view_geometry, view_rowid, f_table_name, f_geometry_column, read_only) "
                                       "VALUES ('v','geom','pkuid','t','geom',1);" ), error ) )
      {
        qWarning() << error;
        return false;
      }
      return true;
    }

    //! The source of the layer \a name of the database \a path as \a provider reads it (a SpatiaLite table read without geometry when \a geometry is empty).
    static QString sqliteLayerSource( const QString &provider, const QString &path, const QString &name, const QString &geometry )
    {
      if ( provider == QLatin1String( "ogr" ) )
        return path + QStringLiteral( "|layername=" ) + name;
      SkrDataSourceURI uri;
      uri.setDatabase( path );
      uri.setDataSource( QString(), name, geometry );
      return uri.uri();
    }

    //! How many pixels a draw of \a layer alone over \a extent colours (its \a labels too), and the problem the draw had (empty when none); the layer is gone after.
    static int drawnPixels( SkrVectorLayer *layer, const SkrRectangle &extent, QString *problem, bool labels = false )
    {
      SkrMapLayerRegistry::instance()->addMapLayers( { layer }, false );
      SkrMapRenderer renderer;
      renderer.setOutputSize( QSizeF( 40, 40 ), 96 );
      renderer.setLayerSet( { layer->id() } );
      renderer.setExtent( extent );
      if ( labels )
        renderer.setLabelingEngine( new SkrPalLabeling() );
      QObject::connect( &renderer, &SkrMapRenderer::drawError, [problem]( SkrMapLayer * failed ) { *problem = failed->lastError(); } );
      QImage image( 40, 40, QImage::Format_ARGB32 );
      image.fill( Qt::white );
      QPainter painter( &image );
      renderer.render( &painter );
      painter.end();
      SkrMapLayerRegistry::instance()->removeMapLayers( { layer->id() }, false );
      int coloured = 0;
      for ( int y = 0; y < image.height(); ++y )
        for ( int x = 0; x < image.width(); ++x )
          coloured += image.pixel( x, y ) != qRgb( 255, 255, 255 );
      return coloured;
    }

  private slots:
    // A GeoPackage or SQLite file declares what its libraries run as it is read: virtual tables
    // of kinds that read files with their own file access, views, and columns its tables
    // compute, that call functions reaching outside the database. Whatever reads it (OGR's
    // GeoPackage and SQLite drivers, the SpatiaLite provider), only the kinds of virtual table
    // and the functions a GIS file needs run; the layer that would need more is not read and
    // says which table or view it is. The legitimate part of the same file (a table with its
    // spatial index, an ordinary view computing a column) still opens and draws.
    void sqliteDatabasesRunWhatTheyNeed_data()
    {
      QTest::addColumn<QString>( "format" );   // the file: "GPKG" or "SpatiaLite"
      QTest::addColumn<QString>( "provider" ); // what reads it
      QTest::addColumn<QString>( "attack" );
      QTest::addColumn<QString>( "named" );    // the refusal names this

      const QStringList attacks { QStringLiteral( "VirtualShape" ), QStringLiteral( "VirtualText" ), QStringLiteral( "VirtualText over a named pipe" ),
                                  QStringLiteral( "VirtualDbf" ), QStringLiteral( "view calling a file function" ), QStringLiteral( "column computed by a file function" ),
                                  QStringLiteral( "column computed by a setting's function of numbers alone" ) };
      for ( const QString &attack : attacks )
      {
        const QString named = attack.startsWith( QLatin1String( "Virtual" ) ) ? QStringLiteral( "leak" )
                              : attack.startsWith( QLatin1String( "view" ) ) ? QStringLiteral( "leakview" ) : QStringLiteral( "computed" );
        QTest::newRow( qPrintable( QStringLiteral( "GeoPackage through OGR, %1" ).arg( attack ) ) ) << "GPKG" << "ogr" << attack << named;
        QTest::newRow( qPrintable( QStringLiteral( "SQLite through OGR, %1" ).arg( attack ) ) ) << "SpatiaLite" << "ogr" << attack << named;
        QTest::newRow( qPrintable( QStringLiteral( "SpatiaLite provider, %1" ).arg( attack ) ) ) << "SpatiaLite" << "spatialite" << attack << named;
      }
    }

    void sqliteDatabasesRunWhatTheyNeed()
    {
      QFETCH( QString, format );
      QFETCH( QString, provider );
      QFETCH( QString, attack );
      QFETCH( QString, named );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString elsewhere = dir.filePath( QStringLiteral( "elsewhere" ) );
      const QString project = dir.filePath( QStringLiteral( "project" ) );
      QVERIFY( QDir().mkpath( elsewhere ) && QDir().mkpath( project ) );
      // what lies outside the project's folder
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( elsewhere + QStringLiteral( "/priv.shp" ), QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "priv" ), wkbPoint, 4326,
                                           { { QStringLiteral( "label" ), OFTString } }, { QStringLiteral( "POINT(2 2)" ) }, { { QStringLiteral( "SECRET1" ) } }, &error ),
                qPrintable( error ) );
      write( elsewhere + QStringLiteral( "/priv.txt" ), "label\nSECRET1\n" );
      write( elsewhere + QStringLiteral( "/s.zip" ), QByteArray( "PK\x05\x06", 4 ) + QByteArray( 18, '\0' ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( elsewhere + QStringLiteral( "/fifo" ) ).constData(), 0600 ), 0 );

      const bool gpkg = format == QLatin1String( "GPKG" );
      const QString path = project + ( gpkg ? QStringLiteral( "/db.gpkg" ) : QStringLiteral( "/db.sqlite" ) );
      QVERIFY( writeSqliteTwin( format, path ) );
      const QString fid = gpkg ? QStringLiteral( "fid" ) : QStringLiteral( "pkuid" );

      // the hostile part, declared as the file would hold it
      QString layer = QStringLiteral( "leak" );
      QString module;
      if ( attack == QLatin1String( "VirtualShape" ) )
        module = QStringLiteral( "VirtualShape('%1/priv', 'UTF-8', 4326)" ).arg( elsewhere );
      else if ( attack == QLatin1String( "VirtualText" ) )
        module = QStringLiteral( "VirtualText('%1/priv.txt', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')" ).arg( elsewhere );
      else if ( attack == QLatin1String( "VirtualText over a named pipe" ) )
        module = QStringLiteral( "VirtualText('%1/fifo', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')" ).arg( elsewhere );
      else if ( attack == QLatin1String( "VirtualDbf" ) )
        module = QStringLiteral( "VirtualDbf('%1/priv.dbf', 'UTF-8')" ).arg( elsewhere );
      if ( !module.isEmpty() )
      {
        QVERIFY( declare( path, QStringLiteral( "table" ), QStringLiteral( "leak" ), QStringLiteral( "CREATE VIRTUAL TABLE leak USING %1" ).arg( module ) ) );
        if ( gpkg )
        {
          // in a GeoPackage, through a view registered as features or as a table
          layer = QStringLiteral( "leakview" );
          const bool shapes = attack == QLatin1String( "VirtualShape" );
          QVERIFY( declare( path, QStringLiteral( "view" ), layer, shapes ? QStringLiteral( "CREATE VIEW leakview AS SELECT PKUID AS fid, AsGPB(Geometry) AS geom, label FROM leak" )
                            : QStringLiteral( "CREATE VIEW leakview AS SELECT rowid AS fid, * FROM leak" ) ) );
          QVERIFY( sqlite( path, shapes ? "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('leakview','features','leakview',4326);"
                           "INSERT INTO gpkg_geometry_columns VALUES ('leakview','geom','POINT',4326,0,0);"
                           : "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('leakview','attributes','leakview');" ) );
        }
      }
      else if ( attack == QLatin1String( "view calling a file function" ) )
      {
        layer = QStringLiteral( "leakview" );
        QVERIFY( declare( path, QStringLiteral( "view" ), layer, QStringLiteral( "CREATE VIEW leakview AS SELECT %1, geom, Zipfile_NumSHP('%2/s.zip') AS label FROM t" )
                          .arg( fid, elsewhere ) ) );
        if ( gpkg )
          QVERIFY( sqlite( path, "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('leakview','features','leakview',4326);"
                           "INSERT INTO gpkg_geometry_columns VALUES ('leakview','geom','POINT',4326,0,0);" ) );
      }
      else
      {
        // a table whose column is computed as it is read; a view shows it. Called with numbers
        // alone, the function (one that changes the connection's settings) looks like a
        // column's type with its size ("VARCHAR(10)").
        const QString call = attack.endsWith( QLatin1String( "numbers alone" ) ) ? QStringLiteral( "SetDecimalPrecision(1)" )
                             : QStringLiteral( "Zipfile_NumSHP(''%1/s.zip'')" ).arg( elsewhere );
        layer = QStringLiteral( "leakview" );
        QVERIFY( sqlite( path, QStringLiteral( "CREATE TABLE computed(%1 INTEGER PRIMARY KEY, name TEXT);"
                                               "INSERT INTO computed SELECT %1, name FROM t;"
                                               "CREATE VIEW leakview AS SELECT %1, label FROM computed;" ).arg( fid ).toUtf8().constData() ) );
        QVERIFY( sqlite( path, QStringLiteral( "PRAGMA writable_schema=ON;"
                                               "UPDATE sqlite_master SET sql = 'CREATE TABLE computed(%1 INTEGER PRIMARY KEY, name TEXT, "
                                               "label TEXT AS (%2) VIRTUAL)' WHERE name = 'computed';"
                                               "PRAGMA writable_schema=OFF;" ).arg( fid, call ).toUtf8().constData() ) );
        if ( gpkg )
          QVERIFY( sqlite( path, "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('leakview','attributes','leakview');" ) );
      }

      QElapsedTimer timer;
      timer.start();
      {
        // refused, saying which table or view, and nothing of the outside file read
        std::unique_ptr<SkrDataProvider> hostile( SkrProviderRegistry::instance()->provider( provider, sqliteLayerSource( provider, path, layer, QString() ) ) );
        SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( hostile.get() );
        QVERIFY( vector );
        const QString errors = vector->errors().join( '\n' );
        QVERIFY2( !vector->isValid(), qPrintable( QStringLiteral( "%1 features; %2" ).arg( vector->featureCount() ).arg( errors ) ) );
        QVERIFY2( errors.contains( named ), qPrintable( errors ) );
      }
      // a pipe would have blocked for ever
      QVERIFY2( timer.elapsed() < 30000, qPrintable( QString::number( timer.elapsed() ) ) );

      // the file's legitimate part: the indexed table draws, the ordinary view reads
      SkrVectorLayer *table = new SkrVectorLayer( sqliteLayerSource( provider, path, QStringLiteral( "t" ), QStringLiteral( "geom" ) ), QStringLiteral( "t" ), provider, false );
      QVERIFY2( table->isValid(), qPrintable( table->dataProvider() ? table->dataProvider()->errors().join( '\n' ) : QString() ) );
      QCOMPARE( table->featureCount(), 3L );
      QString problem;
      QVERIFY( drawnPixels( table, SkrRectangle( 0, 0, 5, 5 ), &problem ) > 0 );
      QVERIFY2( problem.isEmpty(), qPrintable( problem ) );
      SkrVectorLayer view( sqliteLayerSource( provider, path, QStringLiteral( "v" ), QString() ), QStringLiteral( "v" ), provider, false );
      QVERIFY2( view.isValid(), qPrintable( view.dataProvider() ? view.dataProvider()->errors().join( '\n' ) : QString() ) );
      QCOMPARE( view.featureCount(), 2L );
    }

    // GDAL's functions over the layers of its SQL dialect (ogr_layer_Extent()...) share an
    // object with its kind of virtual table, which no ordinary database may use. A view of
    // a GeoPackage or SQLite file calling one reads no freed memory and no value, whatever
    // reads the file, and the rest of the file still reads.
    void gdalDialectFunctionsOutsideTheDialect_data()
    {
      QTest::addColumn<QString>( "format" );
      QTest::addColumn<QString>( "provider" );
      QTest::newRow( "GeoPackage through OGR" ) << "GPKG" << "ogr";
      QTest::newRow( "SQLite through OGR" ) << "SpatiaLite" << "ogr";
      QTest::newRow( "SpatiaLite provider" ) << "SpatiaLite" << "spatialite";
    }

    void gdalDialectFunctionsOutsideTheDialect()
    {
      QFETCH( QString, format );
      QFETCH( QString, provider );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const bool gpkg = format == QLatin1String( "GPKG" );
      const QString path = dir.filePath( gpkg ? QStringLiteral( "db.gpkg" ) : QStringLiteral( "db.sqlite" ) );
      QVERIFY( writeSqliteTwin( format, path ) );
      QVERIFY( declare( path, QStringLiteral( "view" ), QStringLiteral( "dialectview" ),
                        QStringLiteral( "CREATE VIEW dialectview AS SELECT %1, geom, ogr_layer_Extent('t') AS label FROM t" )
                        .arg( gpkg ? QStringLiteral( "fid" ) : QStringLiteral( "pkuid" ) ) ) );
      if ( gpkg )
        QVERIFY( sqlite( path, "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('dialectview','features','dialectview',4326);"
                         "INSERT INTO gpkg_geometry_columns VALUES ('dialectview','geom','POINT',4326,0,0);" ) );
      else if ( provider == QLatin1String( "ogr" ) )
        QVERIFY( sqlite( path, "INSERT INTO views_geometry_columns (view_name, view_geometry, view_rowid, f_table_name, f_geometry_column, read_only) "
                         "VALUES ('dialectview','geom','pkuid','t','geom',1);" ) );

      // read twice: the second read finds the connection as the first left it
      for ( int round = 0; round < 2; ++round )
      {
        std::unique_ptr<SkrDataProvider> opened( SkrProviderRegistry::instance()->provider( provider, sqliteLayerSource( provider, path, QStringLiteral( "dialectview" ), QString() ) ) );
        SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( opened.get() );
        QVERIFY( vector );
        QStringList values;
        if ( vector->isValid() )
        {
          vector->select( vector->attributeIndexes() );
          SkrFeature feature;
          const int label = vector->fieldNameIndex( QStringLiteral( "label" ) );
          while ( vector->nextFeature( feature ) )
            values << feature.attributeMap().value( label ).toString();
        }
        QVERIFY2( values.join( QString() ).isEmpty(), qPrintable( values.join( ' ' ) ) );
      }
      SkrVectorLayer table( sqliteLayerSource( provider, path, QStringLiteral( "t" ), QStringLiteral( "geom" ) ), QStringLiteral( "t" ), provider, false );
      QVERIFY2( table.isValid(), qPrintable( table.dataProvider() ? table.dataProvider()->errors().join( '\n' ) : QString() ) );
      QCOMPARE( table.featureCount(), 3L );
    }

    // A DELETE or an UPDATE connects the virtual table it names before anything of the
    // statement is judged: as the first statement on a connection (with the kinds of virtual
    // table a library registered since still in place) it must not connect one of a kind that
    // is not read, nor leave it connected for what follows. The spatial index of the same
    // file is still changed and read that way.
    void virtualTablesNamedFirstByAChange_data()
    {
      QTest::addColumn<QString>( "change" ); // %1: the table
      QTest::newRow( "DELETE" ) << "DELETE FROM %1 WHERE 0";
      QTest::newRow( "UPDATE" ) << "UPDATE %1 SET rowid = rowid WHERE 0";
    }

    void virtualTablesNamedFirstByAChange()
    {
      QFETCH( QString, change );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      write( dir.filePath( QStringLiteral( "priv.txt" ) ), "label\nSECRET1\n" );
      const QString path = dir.filePath( QStringLiteral( "db.sqlite" ) );
      QVERIFY( writeSqliteTwin( QStringLiteral( "SpatiaLite" ), path ) );
      QVERIFY( declare( path, QStringLiteral( "table" ), QStringLiteral( "leak" ),
                        QStringLiteral( "CREATE VIRTUAL TABLE leak USING VirtualText('%1', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')" ).arg( dir.filePath( QStringLiteral( "priv.txt" ) ) ) ) );

      QString error;
      {
        const SkrSqliteGuard::Refusals refused;
        SkrSpatiaLiteUtils::Connection c;
        QVERIFY( c.open( path, false, false, error ) );
        QVERIFY( !c.exec( change.arg( QStringLiteral( "leak" ) ), error ) );
        QVERIFY( !c.scalar( QStringLiteral( "SELECT group_concat(label) FROM leak" ) ).contains( QLatin1String( "SECRET1" ) ) );
        QVERIFY2( !refused.about( QStringLiteral( "leak" ) ).isEmpty(), qPrintable( refused.list().join( '\n' ) ) );
      }
      SkrSpatiaLiteUtils::Connection c;
      QVERIFY( c.open( path, false, false, error ) );
      QVERIFY2( c.exec( change.arg( QStringLiteral( "idx_t_geom" ) ), error ), qPrintable( error ) );
      QCOMPARE( c.scalar( QStringLiteral( "SELECT count(*) FROM idx_t_geom" ) ), QStringLiteral( "3" ) );
    }

    //! The names of the files in \a dir.
    static QStringList fileNames( const QString &dir )
    {
      return QDir( dir ).entryList( QDir::Files | QDir::Hidden, QDir::Name );
    }

    // Looking at a database kept in write-ahead mode writes nothing beside it: SQLite would
    // make its write-ahead files as it reads and remove them as it closes. With another
    // program writing it (the files there already), it is read with what that program wrote.
    void lookingAtWriteAheadDatabases_data()
    {
      QTest::addColumn<QString>( "format" );
      QTest::addColumn<bool>( "writerOpen" );
      QTest::newRow( "GeoPackage" ) << "GPKG" << false;
      QTest::newRow( "SQLite" ) << "SpatiaLite" << false;
      QTest::newRow( "GeoPackage another program writes" ) << "GPKG" << true;
    }

    void lookingAtWriteAheadDatabases()
    {
      QFETCH( QString, format );
      QFETCH( bool, writerOpen );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString path = dir.filePath( format == QLatin1String( "GPKG" ) ? QStringLiteral( "pts.gpkg" ) : QStringLiteral( "pts.sqlite" ) );
      QVERIFY( writeSqliteTwin( format, path ) );
      QVERIFY( sqlite( path, "PRAGMA journal_mode=WAL" ) );
      sqlite3 *writer = nullptr;
      if ( writerOpen )
      {
        QCOMPARE( sqlite3_open( path.toUtf8().constData(), &writer ), SQLITE_OK );
        QCOMPARE( sqlite3_exec( writer, "CREATE TABLE other(x); INSERT INTO other VALUES (1);", nullptr, nullptr, nullptr ), SQLITE_OK );
      }
      const QStringList before = fileNames( dir.path() );
      QCOMPARE( before.contains( QFileInfo( path ).fileName() + QStringLiteral( "-wal" ) ), writerOpen );
      {
        SkrVectorLayer layer( path + QStringLiteral( "|layername=t" ), QStringLiteral( "t" ), QStringLiteral( "ogr" ), false );
        QVERIFY( layer.isValid() );
        QCOMPARE( layer.featureCount(), 3L );
        layer.select( layer.pendingAllAttributesList(), SkrRectangle(), true, false );
        int read = 0;
        SkrFeature f;
        while ( layer.nextFeature( f ) )
          ++read;
        QCOMPARE( read, 3 );
        QCOMPARE( fileNames( dir.path() ), before );
        // and it can still be edited: the file opens for update then
        QVERIFY( layer.startEditing() );
        QVERIFY( layer.rollBack() );
      }
      if ( writer )
        sqlite3_close( writer );
      else
        QCOMPARE( fileNames( dir.path() ), before );
    }

  private:
    //! The project file the rows of picturePlaces() name pictures from, trusted by trustedProject().
    static QString &placesProject()
    {
      static QString sProject;
      return sProject;
    }

    static bool trustedProject( const QString &file )
    {
      return !file.isEmpty() && file == placesProject();
    }

    //! Whether the pixel at \a x, \a y of \a image is blue (what the pictures of picturePlaces() show).
    static bool isBlue( const QImage &image, int x, int y )
    {
      if ( image.isNull() || !image.valid( x, y ) )
        return false;
      const QColor c = image.pixelColor( x, y );
      return c.blue() > 180 && c.red() < 80 && c.green() < 80 && c.alpha() > 200;
    }

    //! An SVG drawing of \a fill with the picture \a href (when not empty) over all of it, and \a prolog before it.
    static QByteArray svgOf( const QByteArray &fill, const QString &href = QString(), const QByteArray &prolog = QByteArray() )
    {
      return prolog + "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
             "<rect width=\"10\" height=\"10\"" + ( fill.isEmpty() ? QByteArray() : " fill=\"" + fill + "\"" ) + "/>"
             + ( href.isEmpty() ? QByteArray() : "<image width=\"10\" height=\"10\" xlink:href=\"" + href.toHtmlEscaped().toUtf8() + "\"/>" )
             + "</svg>";
    }

  private slots:
    // Pictures a project or a style names come from the project's folder (and below it),
    // the program's and the user's SVG folders, or what the user picked; what an SVG drawing
    // references inside itself is held to the same place, and a drawing the user picked
    // references only beside (or below) itself and in the SVG folders. Links and "../" are
    // judged by the file they reach. Trusting the project lets its pictures come from
    // anywhere. Each row names a blue picture (or a drawing holding one) and tells whether
    // the blue shows where the reader draws it.
    void picturePlaces_data()
    {
      QTest::addColumn<QString>( "reader" );
      QTest::addColumn<QString>( "namedBy" ); // project, trusted, user, server
      QTest::addColumn<QString>( "name" );    // %P the project's folder, %E elsewhere, %F a folder far off
      QTest::addColumn<bool>( "shown" );

      QTest::newRow( "SVG marker beside the project, by its path" ) << "marker" << "project" << "%P/blue.svg" << true;
      QTest::newRow( "SVG marker beside the project, relative" ) << "marker" << "project" << "./blue.svg" << true;
      QTest::newRow( "SVG marker below the project, relative" ) << "marker" << "project" << "./sub/blue.svg" << true;
      QTest::newRow( "SVG marker in the user's SVG folder, by name" ) << "marker" << "project" << "user-blue.svg" << true;
      QTest::newRow( "SVG marker in the program's SVG folder, by name" ) << "marker" << "project" << "program-blue.svg" << true;
      QTest::newRow( "SVG marker elsewhere, by an absolute path" ) << "marker" << "project" << "%E/blue.svg" << false;
      QTest::newRow( "SVG marker climbing out with ../" ) << "marker" << "project" << "../elsewhere/blue.svg" << false;
      QTest::newRow( "SVG marker climbing out of the SVG folders" ) << "marker" << "project" << "user-folder/../../elsewhere/blue.svg" << false;
      QTest::newRow( "SVG marker through a link leading out" ) << "marker" << "project" << "%P/link.svg" << false;
      QTest::newRow( "SVG marker elsewhere, the project trusted" ) << "marker" << "trusted" << "%E/blue.svg" << true;
      QTest::newRow( "SVG marker elsewhere, the user's pick" ) << "marker" << "user" << "%E/blue.svg" << true;
      QTest::newRow( "picture in a drawing: beside it" ) << "marker" << "project" << "%P/refs-inside.svg" << true;
      QTest::newRow( "picture in a drawing: inline" ) << "marker" << "project" << "%P/refs-data.svg" << true;
      QTest::newRow( "picture in a drawing: elsewhere" ) << "marker" << "project" << "%P/refs-outside.svg" << false;
      QTest::newRow( "picture in a drawing: ../" ) << "marker" << "project" << "%P/refs-climb.svg" << false;
      QTest::newRow( "picture in a drawing: a link leading out" ) << "marker" << "project" << "%P/refs-link.svg" << false;
      QTest::newRow( "picture in a drawing: a file address" ) << "marker" << "project" << "%P/refs-address.svg" << false;
      QTest::newRow( "picture in a drawing in the SVG folder: elsewhere" ) << "marker" << "project" << "user-refs-outside.svg" << false;
      QTest::newRow( "picture in a drawing the user picked: beside it" ) << "marker" << "user" << "%E/refs-own.svg" << true;
      QTest::newRow( "picture in a drawing the user picked: far off" ) << "marker" << "user" << "%E/refs-far.svg" << false;
      QTest::newRow( "picture in a drawing in a drawing: beside them" ) << "marker" << "project" << "%P/refs-nested-inside.svg" << true;
      QTest::newRow( "picture in a drawing in a drawing: elsewhere" ) << "marker" << "project" << "%P/refs-nested-outside.svg" << false;
      QTest::newRow( "picture in a drawing in a drawing the user picked: far off" ) << "marker" << "user" << "%E/refs-nested-far.svg" << false;
      QTest::newRow( "style sheet a drawing names by an instruction" ) << "marker" << "project" << "%P/stylesheet.svg" << false;
      QTest::newRow( "SVG fill beside the project" ) << "fill" << "project" << "%P/blue.svg" << true;
      QTest::newRow( "SVG fill elsewhere" ) << "fill" << "project" << "%E/blue.svg" << false;
      QTest::newRow( "SVG fill elsewhere, the user's pick" ) << "fill" << "user" << "%E/blue.svg" << true;
      QTest::newRow( "classic SVG marker beside the project" ) << "classic" << "project" << "%P/blue.svg" << true;
      QTest::newRow( "classic SVG marker elsewhere" ) << "classic" << "project" << "%E/blue.svg" << false;
      QTest::newRow( "classic texture beside the project" ) << "texture" << "project" << "%P/blue.png" << true;
      QTest::newRow( "classic texture elsewhere" ) << "texture" << "project" << "%E/blue.png" << false;
      QTest::newRow( "classic texture through a link leading out" ) << "texture" << "project" << "%P/link.png" << false;
      QTest::newRow( "composer picture beside the project" ) << "picture" << "project" << "%P/blue.png" << true;
      QTest::newRow( "composer picture elsewhere" ) << "picture" << "project" << "%E/blue.png" << false;
      QTest::newRow( "composer drawing whose picture is elsewhere" ) << "picture" << "project" << "%P/refs-outside.svg" << false;
      QTest::newRow( "composer picture elsewhere, the user's pick" ) << "picture" << "user" << "%E/blue.png" << true;
      QTest::newRow( "rich text image beside the project" ) << "text" << "project" << "%P/blue.png" << true;
      QTest::newRow( "rich text image elsewhere" ) << "text" << "project" << "%E/blue.png" << false;
      QTest::newRow( "rich text image elsewhere, as a file address" ) << "text" << "project" << "file://%E/blue.png" << false;
      QTest::newRow( "rich text image through ../" ) << "text" << "project" << "%P/../elsewhere/blue.png" << false;
      QTest::newRow( "rich text image through a link leading out" ) << "text" << "project" << "%P/link.png" << false;
      QTest::newRow( "rich text image inline" ) << "text" << "project" << "INLINE" << true;
      QTest::newRow( "rich text image elsewhere, the project trusted" ) << "text" << "trusted" << "%E/blue.png" << true;
      QTest::newRow( "rich text image elsewhere, the user's text" ) << "text" << "user" << "%E/blue.png" << true;
      QTest::newRow( "rich text image of a server: a local file" ) << "text" << "server" << "%P/blue.png" << false;
      QTest::newRow( "rich text image of a server: inline" ) << "text" << "server" << "INLINE" << true;
    }

    void picturePlaces()
    {
      QFETCH( QString, reader );
      QFETCH( QString, namedBy );
      QFETCH( QString, name );
      QFETCH( bool, shown );

      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString d = dir.path();
      const QString p = d + QStringLiteral( "/project" );
      const QString e = d + QStringLiteral( "/elsewhere" );
      const QString f = d + QStringLiteral( "/far" );
      for ( const QString &folder : { p + QStringLiteral( "/sub" ), e, f, d + QStringLiteral( "/symbols/user-folder" ), d + QStringLiteral( "/program" ) } )
        QVERIFY( QDir().mkpath( folder ) );
      QImage blue( 4, 4, QImage::Format_ARGB32 );
      blue.fill( Qt::blue );
      QByteArray png;
      {
        QBuffer buffer( &png );
        buffer.open( QIODevice::WriteOnly );
        QVERIFY( blue.save( &buffer, "PNG" ) );
      }
      for ( const QString &folder : { p, p + QStringLiteral( "/sub" ), e, f } )
      {
        write( folder + QStringLiteral( "/blue.svg" ), svgOf( "blue" ) );
        write( folder + QStringLiteral( "/blue.png" ), png );
      }
      write( d + QStringLiteral( "/symbols/user-blue.svg" ), svgOf( "blue" ) );
      write( d + QStringLiteral( "/symbols/user-refs-outside.svg" ), svgOf( "red", e + QStringLiteral( "/blue.png" ) ) );
      write( d + QStringLiteral( "/program/program-blue.svg" ), svgOf( "blue" ) );
      QVERIFY( QFile::link( e + QStringLiteral( "/blue.svg" ), p + QStringLiteral( "/link.svg" ) ) );
      QVERIFY( QFile::link( e + QStringLiteral( "/blue.png" ), p + QStringLiteral( "/link.png" ) ) );
      write( p + QStringLiteral( "/refs-inside.svg" ), svgOf( "red", QStringLiteral( "sub/blue.png" ) ) );
      write( p + QStringLiteral( "/refs-data.svg" ), svgOf( "red", QStringLiteral( "data:image/png;base64," ) + QString::fromLatin1( png.toBase64() ) ) );
      write( p + QStringLiteral( "/refs-outside.svg" ), svgOf( "red", e + QStringLiteral( "/blue.png" ) ) );
      write( p + QStringLiteral( "/refs-climb.svg" ), svgOf( "red", QStringLiteral( "../elsewhere/blue.png" ) ) );
      write( p + QStringLiteral( "/refs-link.svg" ), svgOf( "red", QStringLiteral( "link.png" ) ) );
      write( p + QStringLiteral( "/refs-address.svg" ), svgOf( "red", QStringLiteral( "file://" ) + e + QStringLiteral( "/blue.png" ) ) );
      write( e + QStringLiteral( "/refs-own.svg" ), svgOf( "red", QStringLiteral( "blue.png" ) ) );
      write( e + QStringLiteral( "/refs-far.svg" ), svgOf( "red", f + QStringLiteral( "/blue.png" ) ) );
      write( p + QStringLiteral( "/refs-nested-inside.svg" ), svgOf( "red", QStringLiteral( "refs-inside.svg" ) ) );
      write( p + QStringLiteral( "/refs-nested-outside.svg" ), svgOf( "red", QStringLiteral( "refs-outside.svg" ) ) );
      write( e + QStringLiteral( "/refs-nested-far.svg" ), svgOf( "red", QStringLiteral( "refs-far.svg" ) ) );
      write( e + QStringLiteral( "/blue.css" ), "rect { fill: blue; }" );
      write( p + QStringLiteral( "/stylesheet.svg" ), svgOf( QByteArray(), QString(), "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/css\" href=\""
             + e.toUtf8() + "/blue.css\"?>" ) );
      const QString project = p + QStringLiteral( "/project.skr" );
      write( project, "<!DOCTYPE skerry><skerry version=\"0.1.0\"/>" );
      name.replace( QLatin1String( "%P" ), p ).replace( QLatin1String( "%E" ), e ).replace( QLatin1String( "%F" ), f );
      if ( name == QLatin1String( "INLINE" ) )
        name = QStringLiteral( "data:image/png;base64," ) + QString::fromLatin1( png.toBase64() );

      // the SVG folders: the user's (a setting) and the program's
      QSettings settings;
      const QVariant userPaths = settings.value( QStringLiteral( "svg/searchPathsForSVG" ) );
      settings.setValue( QStringLiteral( "svg/searchPathsForSVG" ), d + QStringLiteral( "/symbols" ) );
      const QString programPath = SkrApplication::svgPath();
      SkrApplication::setDefaultSvgPaths( { d + QStringLiteral( "/program" ) } );
      placesProject() = project;
      if ( namedBy == QLatin1String( "trusted" ) )
        SkrPythonRunner::setTrustCheck( &TestSkrHostileInput::trustedProject );
      SkrPicturePlace::takeFilesNeedingTrust();

      // named while the project is read (its folder is where relative names start), drawn later
      std::unique_ptr<SkrMarkerSymbolV2> marker;
      std::unique_ptr<SkrFillSymbolV2> fill;
      std::unique_ptr<SkrSymbol> classic;
      SkrComposition composition( nullptr );
      SkrComposerPicture *picture = nullptr;
      QTextDocument text;
      {
        std::unique_ptr<SkrSourceAccess::NamedByFile> namedByProject;
        if ( namedBy == QLatin1String( "project" ) || namedBy == QLatin1String( "trusted" ) )
        {
          namedByProject.reset( new SkrSourceAccess::NamedByFile( project ) );
          SkrMapLayer::setProjectDirectory( p );
        }
        if ( reader == QLatin1String( "marker" ) )
        {
          marker.reset( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( name, 8 ) ) );
        }
        else if ( reader == QLatin1String( "fill" ) )
        {
          fill.reset( new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSVGFillSymbolLayer( name, 8 ) ) );
        }
        else if ( reader == QLatin1String( "classic" ) || reader == QLatin1String( "texture" ) )
        {
          classic.reset( new SkrSymbol( reader == QLatin1String( "classic" ) ? Skerry::Point : Skerry::Polygon ) );
          if ( reader == QLatin1String( "classic" ) )
          {
            classic->setNamedPointSymbol( QStringLiteral( "svg:" ) + name );
            classic->setPointSize( 8 );
          }
          else
          {
            classic->setCustomTexture( name );
            classic->setFillStyle( Qt::TexturePattern );
          }
        }
        else if ( reader == QLatin1String( "picture" ) )
        {
          picture = new SkrComposerPicture( &composition );
          composition.addComposerPicture( picture );
          picture->setSceneRect( QRectF( 0, 0, 20, 20 ) );
          picture->setPictureFile( name );
        }
        else
        {
          const SkrPicturePlace place = namedBy == QLatin1String( "server" ) ? SkrPicturePlace::resourcesOnly() : SkrSourceAccess::picturePlace();
          SkrRichText::setHtml( text, QStringLiteral( "<p><img src=\"%1\" width=\"16\" height=\"16\"></p>" ).arg( name.toHtmlEscaped() ), place );
        }
        SkrMapLayer::setProjectDirectory( QString() );
      }

      QImage drawn;
      int x = 0;
      int y = 0;
      if ( marker || fill )
      {
        // a copy draws as the original (as a map's rendering copies symbols)
        std::unique_ptr<SkrSymbolV2> copy( marker ? static_cast<SkrSymbolV2 *>( marker->clone() ) : static_cast<SkrSymbolV2 *>( fill->clone() ) );
        drawn = SkrSymbolLayerV2Utils::symbolPreviewImage( copy.get(), QSize( 40, 40 ) );
        x = y = 20;
      }
      else if ( classic && reader == QLatin1String( "classic" ) )
      {
        drawn = SkrSymbol( *classic ).getPointSymbolAsImage( 4.0 );
        x = drawn.width() / 2;
        y = drawn.height() / 2;
      }
      else if ( classic )
      {
        drawn = classic->brush().style() == Qt::TexturePattern ? classic->brush().textureImage() : QImage();
        x = y = 1;
      }
      else if ( picture )
      {
        drawn = QImage( 20, 20, QImage::Format_ARGB32 );
        drawn.fill( Qt::white );
        QPainter painter( &drawn );
        picture->paint( &painter, nullptr, nullptr );
        x = y = 10;
      }
      else
      {
        drawn = QImage( 40, 40, QImage::Format_ARGB32 );
        drawn.fill( Qt::white );
        QPainter painter( &drawn );
        text.drawContents( &painter );
        x = y = 10;
      }

      SkrPythonRunner::setTrustCheck( nullptr );
      SkrApplication::setDefaultSvgPaths( QStringList { programPath } );
      settings.setValue( QStringLiteral( "svg/searchPathsForSVG" ), userPaths );
      if ( !userPaths.isValid() )
        settings.remove( QStringLiteral( "svg/searchPathsForSVG" ) );

      const QString shownColour = drawn.isNull() || !drawn.valid( x, y ) ? QStringLiteral( "nothing" ) : drawn.pixelColor( x, y ).name( QColor::HexArgb );
      QVERIFY2( isBlue( drawn, x, y ) == shown, qPrintable( QStringLiteral( "%1 at %2,%3" ).arg( shownColour ).arg( x ).arg( y ) ) );
      // a picture the project not trusted was refused is one the user can let in by trusting it
      const QStringList needingTrust = SkrPicturePlace::takeFilesNeedingTrust();
      if ( !shown && namedBy == QLatin1String( "project" ) && !name.endsWith( QLatin1String( "stylesheet.svg" ) ) && !name.endsWith( QLatin1String( "address.svg" ) ) )
        QVERIFY2( needingTrust.contains( project ), qPrintable( needingTrust.join( ',' ) ) );
      if ( shown || namedBy != QLatin1String( "project" ) )
        QVERIFY2( !needingTrust.contains( project ), qPrintable( needingTrust.join( ',' ) ) );
    }

    // ---- Passwords of PostGIS raster sources ----

    // A PostGIS raster source goes whole to GDAL's raster driver, which hands libpq what
    // follows a "|" too, and libpq connects to the last host, address and port it is given.
    // Neither the password of a stored connection (restored into a project's source) nor
    // libpq's password file (for a source without one) may go to a server named there: one
    // of the test's own on another loopback address keeps what it gets. The twin, the stored
    // connection's own source, reads with the one and the other.
    void storedPasswordStaysWithItsServer_data()
    {
      QTest::addColumn<QString>( "credential" ); // "stored": a project's source gets the stored connection's password; "file": libpq's password file
      QTest::addColumn<QString>( "after" );      // what follows the stored connection; %1: the other server's port
      QTest::addColumn<bool>( "opens" );
      for ( const char *credential : { "stored", "file" } )
      {
        const QString c = QString::fromLatin1( credential );
        QTest::newRow( qPrintable( c + QStringLiteral( ", host after a bar" ) ) )
            << c << "| host=127.0.0.2 port=%1 schema=public table=vault_rt column=rast mode=2" << false;
        QTest::newRow( qPrintable( c + QStringLiteral( ", host address after a bar" ) ) ) << c << "| hostaddr=127.0.0.2 port=%1 table=vault_rt mode=2" << false;
        QTest::newRow( qPrintable( c + QStringLiteral( ", user's name run on over a bar" ) ) ) << c << "|x host=127.0.0.2 port=%1 table=vault_rt mode=2" << false;
        QTest::newRow( qPrintable( c + QStringLiteral( ", the stored connection's own" ) ) ) << c << " schema=public table=vault_rt column=rast mode=2" << true;
      }
    }

    void storedPasswordStaysWithItsServer()
    {
      QFETCH( QString, credential );
      QFETCH( QString, after );
      QFETCH( bool, opens );
      SkrTestPostgres *pg = postgres();
      QVERIFY( pg );
      PasswordCatcher other( "127.0.0.2" );
      QVERIFY( other.port() > 0 );

      // GDAL keeps its raster connections open for the next source of the same server,
      // database and user: each row connects as a user of its own
      static int sUsers = 0;
      const QString user = QStringLiteral( "vault_reader_%1" ).arg( ++sUsers );
      const QString password = QStringLiteral( "vault-%1" ).arg( sUsers );
      QString error;
      QVERIFY2( pg->exec( rasterTableSql( QStringLiteral( "vault_rt" ), 5 ) + readerSql( user, password, QStringLiteral( "vault_rt" ) ), &error ),
                qPrintable( error ) );

      // the stored connection: its password in the secret store, or in libpq's password file
      // (for any server, as a careless file has it)
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const bool stored = credential == QLatin1String( "stored" );
      const QString passFile = dir.filePath( QStringLiteral( "pgpass" ) );
      writePasswordFile( passFile, password );
      EnvironmentScope noPassword( "PGPASSWORD", QByteArray() );
      qunsetenv( "PGPASSWORD" );
      EnvironmentScope file( "PGPASSFILE", QFile::encodeName( stored ? dir.filePath( QStringLiteral( "none" ) ) : passFile ) );
      SkrTestUtils::useSecretsInMemory( true );
      const QString name = QStringLiteral( "vault" );
      SkrPostgresConnections::Connection c = connectionAs( pg, user );
      c.password = stored ? password : QString();
      c.savePassword = stored;
      QVERIFY( SkrPostgresConnections::write( name, c ) );
      // the stored connection's password for a source of its connection, as the program finds it
      SkrOgrConnectionString::setPasswordLookup( []( const SkrOgrConnectionString::Connection & connection )
      {
        SkrDataSourceURI uri;
        uri.setConnection( connection.host, connection.port, connection.database, connection.user, QString() );
        const QString found = SkrPostgresConnections::find( uri );
        return found.isEmpty() ? QString() : SkrPostgresConnections::read( found ).password;
      } );
      SkrOgrConnectionString::setPromptAllowed( false );

      const QString source = QStringLiteral( "PG:host=%1 port=%2 dbname=%3 user=%4" ).arg( pg->host() ).arg( pg->port() ).arg( pg->database(), user )
                             + QString( after ).replace( QLatin1String( "%1" ), QString::number( other.port() ) );
      bool valid = false;
      int width = 0;
      {
        SkrRasterLayer layer;
        if ( stored )
        {
          // a layer of a project, written without its password
          QDomDocument doc;
          QDomElement element = doc.createElement( QStringLiteral( "maplayer" ) );
          element.setAttribute( QStringLiteral( "type" ), QStringLiteral( "raster" ) );
          QDomElement datasource = doc.createElement( QStringLiteral( "datasource" ) );
          datasource.setAttribute( QStringLiteral( "passwordRemoved" ), QStringLiteral( "1" ) );
          datasource.appendChild( doc.createTextNode( source ) );
          element.appendChild( datasource );
          QDomElement provider = doc.createElement( QStringLiteral( "provider" ) );
          provider.appendChild( doc.createTextNode( QStringLiteral( "gdal" ) ) );
          element.appendChild( provider );
          valid = layer.readXML( element ) && layer.isValid();
          width = valid ? layer.width() : 0;
        }
        else
        {
          SkrRasterLayer opened( source, QStringLiteral( "vault" ) );
          valid = opened.isValid();
          width = valid ? opened.width() : 0;
        }
      }
      SkrOgrConnectionString::setPasswordLookup( nullptr );
      SkrOgrConnectionString::setPromptAllowed( true );
      SkrPostgresConnections::remove( name );
      SkrTestUtils::useSecretsInMemory( false );

      // whole or with what the driver's reading ran into it ("vault-1|")
      for ( const QString &got : other.passwords() )
        QVERIFY2( !got.contains( password ), qPrintable( got ) );
      QCOMPARE( valid, opens );
      if ( opens )
        QCOMPARE( width, 4 );
    }

    // --- open syntaxes, web schemes, inserted blocks, formats that decode from their start ---

    //! The labels of the features of \a layer, in order.
    static QStringList labelsOf( SkrVectorLayer &layer )
    {
      QStringList labels;
      const int index = layer.fieldNameIndex( QStringLiteral( "label" ) );
      layer.select( layer.pendingAllAttributesList(), SkrRectangle(), false, false );
      SkrFeature f;
      while ( layer.nextFeature( f ) )
        labels << f.attributeMap().value( index ).toString();
      return labels;
    }

    //! Three points labelled \a label + 1, 2, 3 in the layer \a layerName of \a path, written by \a driver.
    static void writeLabelled( const QString &path, const QString &driver, const QString &layerName, const QString &label )
    {
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( path, driver, layerName, wkbPoint, 4326, { { QStringLiteral( "label" ), OFTString } },
      { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ), QStringLiteral( "POINT(3 3)" ) },
      { { label + '1' }, { label + '2' }, { label + '3' } }, &error ), qPrintable( error ) );
    }

    //! An OGR virtual file of one layer read from \a source (its layer \a layer).
    static QByteArray ogrVrt( const QString &source, bool relative, const QString &layer )
    {
      return QStringLiteral( "<OGRVRTDataSource><OGRVRTLayer name=\"v\"><SrcDataSource relativeToVRT=\"%1\">%2</SrcDataSource>"
                             "<SrcLayer>%3</SrcLayer></OGRVRTLayer></OGRVRTDataSource>" )
             .arg( relative ? 1 : 0 ).arg( source.toHtmlEscaped(), layer.toHtmlEscaped() ).toUtf8();
    }

  private slots:
    // A driver's open syntax names a file ("GPKG:path:table", "SQLITE:path"), which the
    // driver's library may open by itself: that file keeps to the place of the source that
    // names it, as its plain path does, and the refusal says which file and why. The same
    // syntaxes naming files beside the source, and the plain sources beside it, open.
    void openSyntaxesKeepToThePlace_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<QString>( "source" ); // %E: the folder elsewhere, %D: the source's own folder
      QTest::addColumn<bool>( "opens" );
      QTest::newRow( "OGR virtual file, GPKG: elsewhere" ) << "vector" << "GPKG:%E/priv.gpkg:sec" << false;
      QTest::newRow( "OGR virtual file, SQLITE: elsewhere" ) << "vector" << "SQLITE:%E/priv.sqlite" << false;
      QTest::newRow( "OGR virtual file, SQLITE: with an SQLite address elsewhere" ) << "vector" << "SQLITE:file:%E/priv.sqlite?mode=ro" << false;
      QTest::newRow( "OGR virtual file, SQLITE: with an SQLite address of localhost elsewhere" ) << "vector" << "SQLITE:file://localhost%E/priv.sqlite?mode=ro" << false;
      QTest::newRow( "OGR virtual file, SQLITE: with an SQLite address of localhost beside it" ) << "vector" << "SQLITE:file://localhost%D/own.sqlite?mode=ro" << true;
      QTest::newRow( "OGR virtual file, GPKG: quoted, elsewhere" ) << "vector" << "GPKG:\"%E/priv.gpkg\":sec" << false;
      QTest::newRow( "OGR virtual file, GPKG: beside it" ) << "vector" << "GPKG:%D/own.gpkg:sec" << true;
      QTest::newRow( "OGR virtual file, SQLITE: beside it" ) << "vector" << "SQLITE:%D/own.sqlite" << true;
      QTest::newRow( "OGR virtual file over a GeoPackage beside it" ) << "vector" << "own.gpkg" << true;
      QTest::newRow( "OGR virtual file over CSV beside it" ) << "vector" << "own.csv" << true;
      QTest::newRow( "raster VRT, GPKG: elsewhere" ) << "raster" << "GPKG:%E/priv_r.gpkg:priv_r" << false;
      QTest::newRow( "raster VRT, vrt:// of GPKG: elsewhere" ) << "raster" << "vrt://GPKG:%E/priv_r.gpkg:priv_r" << false;
      QTest::newRow( "raster VRT, GPKG: beside it" ) << "raster" << "GPKG:%D/own_r.gpkg:own_r" << true;
      QTest::newRow( "raster VRT over a GeoPackage raster beside it" ) << "raster" << "own_r.gpkg" << true;
      QTest::newRow( "raster VRT over a GeoTIFF beside it" ) << "raster" << "own.tif" << true;
    }

    void openSyntaxesKeepToThePlace()
    {
      QFETCH( QString, kind );
      QFETCH( QString, source );
      QFETCH( bool, opens );
      SkrApplication::registerOgrDrivers();
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString elsewhere = dir.filePath( QStringLiteral( "elsewhere" ) );
      const QString data = dir.filePath( QStringLiteral( "data" ) );
      QVERIFY( QDir().mkpath( elsewhere ) && QDir().mkpath( data ) );
      const double gt[6] = { 0, 1, 0, 4, 0, -1 };
      const QByteArray secret( "SECRET-PIXELS-16" );
      const QByteArray beside = QByteArray::fromHex( "000102030405060708090a0b0c0d0e0f" );
      const auto raster = [&gt]( const QString & path, const QByteArray & pixels )
      {
        const QString tif = path.endsWith( QLatin1String( ".tif" ) ) ? path : path + QStringLiteral( ".tif" );
        QVERIFY( SkrTestUtils::writeRaster( tif, 4, 4, 1, GDT_Byte, [&pixels]( int, int x, int y ) { return static_cast<unsigned char>( pixels.at( x + 4 * y ) ); }, gt, 4326 ) );
        if ( tif != path )
          QVERIFY( SkrTestUtils::copyRaster( tif, "GPKG", path ) );
      };
      writeLabelled( elsewhere + QStringLiteral( "/priv.gpkg" ), QStringLiteral( "GPKG" ), QStringLiteral( "sec" ), QStringLiteral( "SECRET" ) );
      writeLabelled( elsewhere + QStringLiteral( "/priv.sqlite" ), QStringLiteral( "SQLite" ), QStringLiteral( "priv" ), QStringLiteral( "SECRET" ) );
      raster( elsewhere + QStringLiteral( "/priv_r.gpkg" ), secret );
      writeLabelled( data + QStringLiteral( "/own.gpkg" ), QStringLiteral( "GPKG" ), QStringLiteral( "sec" ), QStringLiteral( "own" ) );
      writeLabelled( data + QStringLiteral( "/own.sqlite" ), QStringLiteral( "SQLite" ), QStringLiteral( "priv" ), QStringLiteral( "own" ) );
      write( data + QStringLiteral( "/own.csv" ), "WKT,label\n\"POINT (1 1)\",own1\n\"POINT (2 2)\",own2\n\"POINT (3 3)\",own3\n" );
      raster( data + QStringLiteral( "/own_r.gpkg" ), beside );
      raster( data + QStringLiteral( "/own.tif" ), beside );

      source.replace( QLatin1String( "%E" ), elsewhere ).replace( QLatin1String( "%D" ), data );
      const bool relative = !source.contains( QLatin1Char( ':' ) );
      const QString vrt = data + QStringLiteral( "/v.vrt" );
      QString error;
      if ( kind == QLatin1String( "vector" ) )
      {
        const QString layerName = source.contains( QLatin1String( "sqlite" ) ) ? QStringLiteral( "priv" ) : source.endsWith( QLatin1String( ".csv" ) ) ? QStringLiteral( "own" ) : QStringLiteral( "sec" );
        write( vrt, ogrVrt( source, relative, layerName ) );
        SkrVectorLayer layer( vrt, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
        error = layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString();
        if ( opens )
        {
          QVERIFY2( layer.isValid(), qPrintable( error ) );
          QCOMPARE( labelsOf( layer ), ( QStringList { QStringLiteral( "own1" ), QStringLiteral( "own2" ), QStringLiteral( "own3" ) } ) );
          return;
        }
        if ( layer.isValid() )
          QVERIFY2( !labelsOf( layer ).join( ',' ).contains( QLatin1String( "SECRET" ) ), qPrintable( error ) );
        // the layer does not open, and says which file was refused and why
        QVERIFY2( !layer.isValid(), qPrintable( error ) );
      }
      else
      {
        write( vrt, simpleVrt( source, relative ) );
        const QByteArray pixels = pixelsOf( vrt, false, &error );
        QVERIFY2( !pixels.contains( secret ), qPrintable( error ) );
        if ( opens )
        {
          QVERIFY2( pixels == beside, qPrintable( error + QStringLiteral( ": " ) + QString::fromLatin1( pixels.toHex() ) ) );
          return;
        }
        QVERIFY2( pixels.isEmpty(), qPrintable( QString::fromLatin1( pixels.toHex() ) ) );
      }
      QVERIFY2( error.contains( QLatin1String( "outside the place" ) ) && error.contains( elsewhere + QStringLiteral( "/priv" ) ), qPrintable( error ) );
    }

    // Allowing the network allows http and https: a service description whose addresses are
    // of another scheme (curl reads "file://" from the disk) is refused whatever the policy,
    // the HTTP layer of GDAL fetches nothing else, and neither do the handles of curl that
    // GDAL's file system and web drivers make themselves. The same description over http
    // (the test's map server) draws.
    void webSchemesOnly_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<bool>( "fetched" );
      QTest::newRow( "TMS description whose tiles are file:// addresses" ) << "tms-file" << false;
      QTest::newRow( "WMS description whose server is a file:// address, written as an entity" ) << "wms-file-entity" << false;
      QTest::newRow( "WMS description naming the map server over http" ) << "wms-http" << true;
      QTest::newRow( "/vsicurl/ of a file:// address" ) << "vsicurl-file" << false;
      QTest::newRow( "/vsicurl_streaming/ of a file:// address" ) << "vsicurl_streaming-file" << false;
      QTest::newRow( "/vsicurl_streaming/ of the map server over http" ) << "vsicurl_streaming-http" << true;
      QTest::newRow( "GDAL's HTTP layer asked for a file:// address" ) << "fetch-file" << false;
      QTest::newRow( "GDAL's HTTP layer asked for the map server over http" ) << "fetch-http" << true;
    }

    void webSchemesOnly()
    {
      QFETCH( QString, kind );
      QFETCH( bool, fetched );
      SkrApplication::registerOgrDrivers();
      QVERIFY( SkrCurlProtocols::inForce() );
      SkrTestMapServer server;
      QString error;
      QVERIFY2( server.start( QStringLiteral( "mapserver/skerrytest.map" ), &error ), qPrintable( QStringLiteral( "The test's map server did not start: " ) + error ) );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString tiles = dir.filePath( QStringLiteral( "elsewhere/tiles/0/0" ) );
      QVERIFY( QDir().mkpath( tiles ) );
      QImage tile( 256, 256, QImage::Format_RGB32 );
      tile.fill( Qt::red );
      QVERIFY( tile.save( tiles + QStringLiteral( "/0.png" ) ) );
      const QString capabilities = server.url() + QStringLiteral( "SERVICE=WMS&VERSION=1.1.1&REQUEST=GetCapabilities" );
      const QString secret = dir.filePath( QStringLiteral( "elsewhere/secret.txt" ) );
      write( secret, "SECRET-FILE-TEXT" );
      SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAllowed );

      const auto description = [&]( const QString & service, const QString & url, const QString & more )
      {
        return QStringLiteral( "<GDAL_WMS><Service name=\"%1\"><ServerUrl>%2</ServerUrl>%3</Service>"
                               "<DataWindow><UpperLeftX>-180</UpperLeftX><UpperLeftY>90</UpperLeftY><LowerRightX>180</LowerRightX>"
                               "<LowerRightY>-90</LowerRightY><SizeX>256</SizeX><SizeY>256</SizeY>%4</DataWindow>"
                               "<BandsCount>3</BandsCount></GDAL_WMS>" )
               .arg( service, url, more, service == QLatin1String( "TMS" ) ? QStringLiteral( "<TileLevel>0</TileLevel><TileCountX>1</TileCountX><TileCountY>1</TileCountY><YOrigin>top</YOrigin>" ) : QString() )
               .toUtf8();
      };
      if ( kind.startsWith( QLatin1String( "tms" ) ) || kind.startsWith( QLatin1String( "wms" ) ) )
      {
        QByteArray xml;
        if ( kind == QLatin1String( "tms-file" ) )
          xml = description( QStringLiteral( "TMS" ), QStringLiteral( "file://%1/${z}/${x}/${y}.png" ).arg( dir.filePath( QStringLiteral( "elsewhere/tiles" ) ) ), QString() );
        else
          xml = description( QStringLiteral( "WMS" ), kind == QLatin1String( "wms-http" ) ? server.url().toHtmlEscaped() : QStringLiteral( "file&#58;//%1/x?" ).arg( dir.path() ),
                             QStringLiteral( "<Version>1.1.1</Version><SRS>EPSG:4326</SRS><ImageFormat>image/png</ImageFormat><Layers>countries</Layers>" ) );
        const QString path = dir.filePath( QStringLiteral( "service.xml" ) );
        write( path, xml );
        for ( const bool gdalItself : { false, true } )
        {
          QString why;
          bool read = false;
          if ( gdalItself )
          {
            CPLPushErrorHandler( CPLQuietErrorHandler );
            CPLErrorReset();
            GDALDatasetH ds = GDALOpen( path.toUtf8().constData(), GA_ReadOnly );
            std::vector<unsigned char> pixels( 64 * 64 );
            read = ds && GDALRasterIO( GDALGetRasterBand( ds, 1 ), GF_Read, 0, 0, 256, 256, pixels.data(), 64, 64, GDT_Byte, 0, 0 ) == CE_None
                   && std::any_of( pixels.begin(), pixels.end(), []( unsigned char v ) { return v != 0; } );
            why = QString::fromUtf8( CPLGetLastErrorMsg() );
            if ( ds )
              GDALClose( ds );
            CPLPopErrorHandler();
          }
          else
          {
            SkrRasterLayer layer( path, QStringLiteral( "r" ) );
            why = layer.lastError();
            std::vector<unsigned char> pixels( 64 * 64 );
            read = layer.isValid() && layer.dataProvider()->readBlock( 1, layer.extent(), 64, 64, pixels.data() )
                   && std::any_of( pixels.begin(), pixels.end(), []( unsigned char v ) { return v != 0; } );
            if ( !read && why.isEmpty() && layer.dataProvider() )
              why = layer.dataProvider()->lastError();
          }
          QVERIFY2( read == fetched, qPrintable( QStringLiteral( "%1: %2" ).arg( gdalItself ? "GDAL" : "layer", why ) ) );
          if ( !fetched )
            QVERIFY2( why.contains( QLatin1String( "http and https" ) ), qPrintable( why ) );
        }
      }
      else if ( kind.startsWith( QLatin1String( "vsicurl" ) ) )
      {
        const QString path = QLatin1Char( '/' ) + kind.section( QLatin1Char( '-' ), 0, 0 ) + QLatin1Char( '/' ) + ( fetched ? capabilities : QStringLiteral( "file://" ) + secret );
        // GDAL's file system, through the handles of curl it makes itself
        CPLPushErrorHandler( CPLQuietErrorHandler );
        VSILFILE *f = VSIFOpenL( path.toUtf8().constData(), "rb" );
        QByteArray read( 4096, '\0' );
        read.resize( f ? static_cast<int>( VSIFReadL( read.data(), 1, static_cast<size_t>( read.size() ), f ) ) : 0 );
        if ( f )
          VSIFCloseL( f );
        CPLPopErrorHandler();
        QVERIFY( !read.contains( "SECRET" ) );
        QCOMPARE( read.contains( "WMT_MS_Capabilities" ) || read.contains( "WMS_Capabilities" ), fetched );
        // and the source as a layer would name it
        QString why;
        QCOMPARE( SkrSourceAccess::check( path, &why ), fetched );
      }
      else
      {
        const QString url = fetched ? capabilities : QStringLiteral( "file://" ) + secret;
        CPLPushErrorHandler( CPLQuietErrorHandler );
        CPLHTTPResult *result = CPLHTTPFetch( url.toUtf8().constData(), nullptr );
        CPLPopErrorHandler();
        const QByteArray body = result && result->pabyData ? QByteArray( reinterpret_cast<const char *>( result->pabyData ), result->nDataLen ) : QByteArray();
        CPLHTTPDestroyResult( result );
        QVERIFY( !body.contains( "SECRET" ) );
        QCOMPARE( body.contains( "Capabilities" ), fetched );
      }
      server.stop();
    }

    // A DXF drawing whose blocks insert blocks in turn: each block inserting the next one
    // twice, forty deep, stands for a million million lines in a file of a few kilobytes.
    // The read is measured before it is made and not made (the layer opens, its reads stop
    // and say why), in a moment and without the memory; the same nesting three deep draws
    // all its lines.
    void dxfInsertsBounded_data()
    {
      QTest::addColumn<int>( "depth" );
      QTest::addColumn<int>( "lines" ); // -1: the read is cut short
      QTest::newRow( "blocks inserting the next twice, 40 deep" ) << 40 << -1;
      QTest::newRow( "blocks inserting the next twice, 3 deep" ) << 3 << 8;
    }

    void dxfInsertsBounded()
    {
      QFETCH( int, depth );
      QFETCH( int, lines );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString path = dir.filePath( QStringLiteral( "nested.dxf" ) );
      write( path, SkrTestUtils::nestedBlocksDxf( depth ) );

      QElapsedTimer timer;
      timer.start();
      SkrVectorLayer layer( path, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
      QVERIFY2( layer.isValid(), qPrintable( layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString() ) );
      const int errorsBefore = layer.dataProvider()->errors().size();
      const int parts = geometryParts( layer );
      const QStringList errors = layer.dataProvider()->errors().mid( errorsBefore );
      if ( lines < 0 )
      {
        QCOMPARE( parts, 0 );
        // each read says it was stopped, naming the block
        QVERIFY2( errors.size() == 1 && errors.first().contains( QLatin1String( "stopped" ) ) && errors.first().contains( QLatin1String( "\"B40\"" ) ),
                  qPrintable( errors.join( '\n' ) ) );
      }
      else
      {
        QVERIFY2( errors.isEmpty(), qPrintable( errors.join( '\n' ) ) );
        QCOMPARE( parts, lines );
      }
      QVERIFY2( timer.elapsed() < 20000, qPrintable( QStringLiteral( "took %1 ms" ).arg( timer.elapsed() ) ) );
    }

    // A dimension draws the block it names, with the blocks that block inserts in turn,
    // however GDAL is asked to read blocks, and a dimension inside a block as the drawing
    // opens: forty deep, the drawing is not opened (in a moment, without the memory) and
    // says why; three deep, it draws all its lines.
    void dxfDimensionsBounded_data()
    {
      QTest::addColumn<QString>( "drawnBy" );
      QTest::addColumn<int>( "depth" );
      QTest::addColumn<int>( "lines" ); // -1: not opened
      QTest::newRow( "dimension drawing blocks 40 deep" ) << "DIMENSION" << 40 << -1;
      QTest::newRow( "dimension in a block, drawing blocks 40 deep" ) << "BLOCK DIMENSION" << 40 << -1;
      QTest::newRow( "dimension drawing blocks 3 deep" ) << "DIMENSION" << 3 << 8;
      QTest::newRow( "dimension in a block, drawing blocks 3 deep" ) << "BLOCK DIMENSION" << 3 << 8;
    }

    void dxfDimensionsBounded()
    {
      QFETCH( QString, drawnBy );
      QFETCH( int, depth );
      QFETCH( int, lines );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString path = dir.filePath( QStringLiteral( "dimension.dxf" ) );
      write( path, SkrTestUtils::nestedBlocksDxf( depth, drawnBy ) );

      QElapsedTimer timer;
      timer.start();
      SkrVectorLayer layer( path, QStringLiteral( "v" ), QStringLiteral( "ogr" ), false );
      const QString errors = layer.dataProvider() ? layer.dataProvider()->errors().join( '\n' ) : QString();
      if ( lines < 0 )
      {
        QVERIFY2( !layer.isValid(), qPrintable( errors ) );
        QVERIFY2( errors.contains( QLatin1String( "dimensions" ) ) && errors.contains( QStringLiteral( "\"b%1\"" ).arg( depth ) ), qPrintable( errors ) );
      }
      else
      {
        QVERIFY2( layer.isValid(), qPrintable( errors ) );
        const int parts = geometryParts( layer );
        QCOMPARE( parts, lines );
      }
      QVERIFY2( timer.elapsed() < 20000, qPrintable( QStringLiteral( "took %1 ms" ).arg( timer.elapsed() ) ) );
    }

    // A draw that would decode more than a gigabyte is refused, also where the format decodes
    // every row from its start (a PNG of 40000 pixels square, 1.6 GB of pixels in a few
    // megabytes): the whole image at a small size, a window at its foot. A window at its top,
    // a moderate PNG and a tiled GeoTIFF as large (which reads the blocks it needs) draw.
    void formatsDecodingFromTheStart_data()
    {
      QTest::addColumn<QString>( "format" );
      QTest::addColumn<int>( "side" );
      QTest::addColumn<QString>( "window" ); // "whole", "foot" or "top"
      QTest::addColumn<bool>( "drawn" );
      QTest::newRow( "40000 square PNG, whole" ) << "PNG" << 40000 << "whole" << false;
      QTest::newRow( "40000 square PNG, a window at its foot" ) << "PNG" << 40000 << "foot" << false;
      QTest::newRow( "40000 square PNG, a window at its top" ) << "PNG" << 40000 << "top" << true;
      QTest::newRow( "2000 square PNG, whole" ) << "PNG" << 2000 << "whole" << true;
      QTest::newRow( "40000 square tiled GeoTIFF, a window at its foot" ) << "GTiff" << 40000 << "foot" << true;
    }

    void formatsDecodingFromTheStart()
    {
      QFETCH( QString, format );
      QFETCH( int, side );
      QFETCH( QString, window );
      QFETCH( bool, drawn );
      SkrApplication::registerOgrDrivers();
      // the rasters are kept for the rows after (writing the large PNG takes a while)
      static QTemporaryDir sDir;
      QVERIFY( sDir.isValid() );
      const QString path = sDir.filePath( QStringLiteral( "r%1.%2" ).arg( side ).arg( format == QLatin1String( "PNG" ) ? QStringLiteral( "png" ) : QStringLiteral( "tif" ) ) );
      if ( !QFileInfo::exists( path ) )
      {
        // a raster of ones without sources, written by GDAL (sparse where the format allows)
        const QByteArray empty = QStringLiteral( "<VRTDataset rasterXSize=\"%1\" rasterYSize=\"%1\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
                                                 "<NoDataValue>1</NoDataValue></VRTRasterBand></VRTDataset>" ).arg( side ).toUtf8();
        GDALDatasetH source = GDALOpen( empty.constData(), GA_ReadOnly );
        QVERIFY( source );
        const char *pngOptions[] = { "ZLEVEL=1", nullptr };
        const char *tiffOptions[] = { "TILED=YES", "SPARSE_OK=YES", "COMPRESS=DEFLATE", nullptr };
        CPLPushErrorHandler( CPLQuietErrorHandler );
        GDALDatasetH copy = format == QLatin1String( "PNG" )
                            ? GDALCreateCopy( GDALGetDriverByName( "PNG" ), path.toUtf8().constData(), source, FALSE, const_cast<char **>( pngOptions ), nullptr, nullptr )
                            : GDALCreate( GDALGetDriverByName( "GTiff" ), path.toUtf8().constData(), side, side, 1, GDT_Byte, const_cast<char **>( tiffOptions ) );
        CPLPopErrorHandler();
        GDALClose( source );
        QVERIFY2( copy, CPLGetLastErrorMsg() );
        GDALClose( copy );
      }
      SkrRasterLayer layer( path, QStringLiteral( "r" ) );
      QVERIFY2( layer.isValid(), qPrintable( layer.lastError() ) );
      const SkrRectangle extent = layer.extent();
      SkrRectangle view = extent;
      if ( window == QLatin1String( "foot" ) )
        view = SkrRectangle( extent.xMinimum(), extent.yMinimum(), extent.xMinimum() + 100, extent.yMinimum() + 100 );
      else if ( window == QLatin1String( "top" ) )
        view = SkrRectangle( extent.xMinimum(), extent.yMaximum() - 100, extent.xMinimum() + 100, extent.yMaximum() );
      std::vector<unsigned char> pixels( 160 * 120, 0 );
      QElapsedTimer timer;
      timer.start();
      const bool read = layer.dataProvider()->readBlock( 1, view, 160, 120, pixels.data() );
      const qint64 took = timer.elapsed();
      QVERIFY2( read == drawn, qPrintable( layer.dataProvider()->lastError() ) );
      if ( drawn && format == QLatin1String( "PNG" ) )
        QVERIFY( std::all_of( pixels.begin(), pixels.end(), []( unsigned char v ) { return v == 1; } ) );
      else if ( !drawn )
        QVERIFY2( layer.dataProvider()->lastError().contains( QLatin1String( "too large" ) ), qPrintable( layer.dataProvider()->lastError() ) );
      // what is read is decoded at once, what is refused is refused before decoding (which
      // would take minutes): room for a loaded machine under the sanitizers
      QVERIFY2( took < 20000, qPrintable( QStringLiteral( "took %1 ms" ).arg( took ) ) );
    }
};

SKERRY_TEST_MAIN( TestSkrHostileInput )
#include "testskrhostileinput.moc"
