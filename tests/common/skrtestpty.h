#ifndef SKRTESTPTY_H
#define SKRTESTPTY_H

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

/**
 * A pseudo-terminal pair standing in for a serial GPS receiver: what is written to the
 * master comes out of the slave, whose name a serial port opens.
 *
 * The slave starts in raw mode (no echo, no line editing), as a serial port is; the test
 * keeps a slave descriptor open (and never reads it) so the pair lives while the port under
 * test opens and closes. feed() writes lines one at a time from a timer, in a loop.
 */
class SkrTestPty : public QObject
{
  public:
    SkrTestPty()
    {
      char name[256] = { 0 };
      if ( openpty( &mMaster, &mSlave, name, nullptr, nullptr ) != 0 )
        return;
      mSlaveName = QString::fromLocal8Bit( name );
      termios t;
      if ( tcgetattr( mSlave, &t ) == 0 )
      {
        cfmakeraw( &t );
        tcsetattr( mSlave, TCSANOW, &t );
      }
      fcntl( mMaster, F_SETFL, fcntl( mMaster, F_GETFL ) | O_NONBLOCK );
      QObject::connect( &mTimer, &QTimer::timeout, this, [this] { writeNext(); } );
    }

    ~SkrTestPty() override
    {
      mTimer.stop();
      if ( mMaster >= 0 )
        ::close( mMaster );
      if ( mSlave >= 0 )
        ::close( mSlave );
    }

    bool isOpen() const { return mMaster >= 0 && !mSlaveName.isEmpty(); }
    QString slaveName() const { return mSlaveName; }

    //! Writes \a data to the master at once; false when not all of it went.
    bool write( const QByteArray &data )
    {
      return mMaster >= 0 && ::write( mMaster, data.constData(), data.size() ) == data.size();
    }

    /**
     * Writes all of \a data, a piece at a time as the reader makes room, running the event
     * loop meanwhile; false when it did not all go within \a ms.
     */
    bool writeAll( const QByteArray &data, int ms = 10000 )
    {
      QElapsedTimer timer;
      timer.start();
      int done = 0;
      while ( done < data.size() && timer.elapsed() < ms )
      {
        const ssize_t n = mMaster >= 0 ? ::write( mMaster, data.constData() + done, data.size() - done ) : -1;
        if ( n > 0 )
          done += static_cast<int>( n );
        QCoreApplication::processEvents();
        if ( n <= 0 )
          QThread::msleep( 2 );
      }
      return done == data.size();
    }

    //! Writes \a lines (each ended by CR LF), one every \a intervalMs, over and over.
    void feed( const QList<QByteArray> &lines, int intervalMs )
    {
      mLines = lines;
      mNext = 0;
      mTimer.start( intervalMs );
    }

    void stopFeeding() { mTimer.stop(); }

    //! Lines written by feed() so far.
    int written() const { return mWritten; }

  private:
    void writeNext()
    {
      if ( mLines.isEmpty() )
        return;
      if ( write( mLines.at( mNext ) + "\r\n" ) )
        ++mWritten;
      mNext = ( mNext + 1 ) % mLines.size();
    }

    int mMaster = -1;
    int mSlave = -1;
    QString mSlaveName;
    QTimer mTimer;
    QList<QByteArray> mLines;
    int mNext = 0;
    int mWritten = 0;
};

#endif // SKRTESTPTY_H
