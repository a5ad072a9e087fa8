#ifndef SKRTESTLISTENER_H
#define SKRTESTLISTENER_H

#include <QHostAddress>
#include <QNetworkInterface>
#include <QString>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

/**
 * A TCP listener of a test on an address of this machine (a free port) that counts the
 * connections made to it and closes each at once: the test sees whether the program tried
 * to connect there, and a client that did fails at once (no server answers it). Stopped when
 * the object goes.
 *
 * otherAddress() gives an address of this machine that is not a loopback address: a
 * connection to it is delivered by this machine's own kernel and leaves it not, yet it is
 * no loopback connection, so it stands for a server elsewhere.
 */
class SkrTestListener
{
  public:
    //! Listens on \a address (IPv4), port chosen by the system; isListening() says whether it could.
    explicit SkrTestListener( const QHostAddress &address )
    {
      mSocket = ::socket( AF_INET, SOCK_STREAM, 0 );
      sockaddr_in in {};
      in.sin_family = AF_INET;
      in.sin_addr.s_addr = htonl( address.toIPv4Address() );
      socklen_t length = sizeof( in );
      if ( mSocket < 0 || ::bind( mSocket, reinterpret_cast<sockaddr *>( &in ), length ) != 0 || ::listen( mSocket, 16 ) != 0
           || ::getsockname( mSocket, reinterpret_cast<sockaddr *>( &in ), &length ) != 0 )
        return;
      mPort = ntohs( in.sin_port );
      mThread = std::thread( [this]
      {
        while ( !mStop )
        {
          pollfd p { mSocket, POLLIN, 0 };
          if ( ::poll( &p, 1, 20 ) <= 0 )
            continue;
          const int client = ::accept( mSocket, nullptr, nullptr );
          if ( client < 0 )
            continue;
          ++mCount;
          ::close( client );
        }
      } );
    }

    ~SkrTestListener()
    {
      mStop = true;
      if ( mThread.joinable() )
        mThread.join();
      if ( mSocket >= 0 )
        ::close( mSocket );
    }

    SkrTestListener( const SkrTestListener & ) = delete;
    SkrTestListener &operator=( const SkrTestListener & ) = delete;

    bool isListening() const { return mPort != 0; }
    quint16 port() const { return mPort; }
    //! The connections made so far (wait a moment after the client's attempt: they are accepted every 20 ms).
    int count() const { return mCount; }

    //! An IPv4 address of this machine's interfaces that is no loopback address; null when it has none.
    static QHostAddress otherAddress()
    {
      for ( const QHostAddress &address : QNetworkInterface::allAddresses() )
      {
        if ( address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() )
          return address;
      }
      return QHostAddress();
    }

  private:
    int mSocket = -1;
    quint16 mPort = 0;
    std::atomic<bool> mStop { false };
    std::atomic<int> mCount { 0 };
    std::thread mThread;
};

#endif // SKRTESTLISTENER_H
