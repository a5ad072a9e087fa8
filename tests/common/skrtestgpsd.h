#ifndef SKRTESTGPSD_H
#define SKRTESTGPSD_H

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

#include <signal.h>
#include <sys/types.h>

/**
 * A real gpsd daemon for a test: Debian's gpsfake replays an NMEA log through a
 * pseudo-terminal into a gpsd of its own, listening on a free loopback port.
 *
 * start() waits (bounded) until the daemon accepts connections; the daemon and its replayer
 * run in a process group of their own, which stop() (and the destructor) ends in every case.
 * The log is replayed in a loop, one sentence every \a cycle seconds.
 */
class SkrTestGpsd
{
  public:
    ~SkrTestGpsd() { stop(); }

    //! Starts the daemon on \a log; false with the reason in \a error.
    bool start( const QString &log, double cycle, QString *error )
    {
      const QString gpsfake = QStandardPaths::findExecutable( QStringLiteral( "gpsfake" ) );
      const QString gpsd = QStandardPaths::findExecutable( QStringLiteral( "gpsd" ), { QStringLiteral( "/usr/sbin" ), QStringLiteral( "/sbin" ) } );
      if ( gpsfake.isEmpty() || gpsd.isEmpty() )
      {
        *error = QStringLiteral( "gpsfake or gpsd is not installed (scripts/install-deps installs gpsd and gpsd-clients)" );
        return false;
      }
      if ( !QFileInfo::exists( log ) )
      {
        *error = QStringLiteral( "no NMEA log %1" ).arg( log );
        return false;
      }
      // a port free a moment ago; another test taking it in between makes the start fail,
      // and the next attempt takes another
      for ( int attempt = 0; attempt < 3; ++attempt )
      {
        QTcpServer probe;
        if ( !probe.listen( QHostAddress::LocalHost, 0 ) )
        {
          *error = QStringLiteral( "no free loopback port" );
          return false;
        }
        mPort = probe.serverPort();
        probe.close();

        mProcess.reset( new QProcess() );
        mProcess->setProcessChannelMode( QProcess::MergedChannels );
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // gpsfake finds gpsd on the PATH
        env.insert( QStringLiteral( "PATH" ), QFileInfo( gpsd ).absolutePath() + QLatin1Char( ':' ) + env.value( QStringLiteral( "PATH" ) ) );
        mProcess->setProcessEnvironment( env );
        mProcess->start( QStringLiteral( "setsid" ), { gpsfake, QStringLiteral( "-q" ), QStringLiteral( "-c" ), QString::number( cycle ),
                                                       QStringLiteral( "-P" ), QString::number( mPort ), log } );
        if ( !mProcess->waitForStarted( 5000 ) )
        {
          *error = QStringLiteral( "gpsfake does not start: %1" ).arg( mProcess->errorString() );
          mProcess.reset();
          return false;
        }
        if ( waitForDaemon( 20000 ) )
          return true;
        *error = QStringLiteral( "gpsd did not answer on port %1: %2" ).arg( mPort ).arg( QString::fromLocal8Bit( mProcess->readAll() ) );
        stop();
      }
      return false;
    }

    quint16 port() const { return mPort; }

    //! Ends the replayer and its daemon (the whole process group).
    void stop()
    {
      if ( !mProcess )
        return;
      const qint64 pid = mProcess->processId();
      if ( pid > 0 && mProcess->state() != QProcess::NotRunning )
      {
        ::kill( static_cast<pid_t>( -pid ), SIGTERM );
        if ( !mProcess->waitForFinished( 5000 ) )
        {
          ::kill( static_cast<pid_t>( -pid ), SIGKILL );
          mProcess->waitForFinished( 5000 );
        }
      }
      if ( pid > 0 )
        ::kill( static_cast<pid_t>( -pid ), SIGKILL ); // the daemon, should it outlive its replayer
      mProcess.reset();
    }

  private:
    bool waitForDaemon( int ms )
    {
      QElapsedTimer timer;
      timer.start();
      while ( timer.elapsed() < ms )
      {
        if ( mProcess->state() == QProcess::NotRunning )
          return false;
        QTcpSocket socket;
        socket.connectToHost( QHostAddress::LocalHost, mPort );
        if ( socket.waitForConnected( 500 ) && socket.waitForReadyRead( 2000 ) && socket.readLine().contains( "\"VERSION\"" ) )
          return true;
        QCoreApplication::processEvents();
        QThread::msleep( 100 );
      }
      return false;
    }

    std::unique_ptr<QProcess> mProcess;
    quint16 mPort = 0;
};

#endif // SKRTESTGPSD_H
