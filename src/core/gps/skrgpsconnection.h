#ifndef SKRGPSCONNECTION_H
#define SKRGPSCONNECTION_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "skrgpsinformation.h"
#include "skerry_core_export.h"

class QIODevice;

/**
 * A GPS receiver read through a toolkit I/O device (a serial port, a socket, any QIODevice).
 *
 * connect() starts reading: whenever the device has data, parseData() reads it and turns it
 * into the current GPS information, announced with stateChanged(); subclasses say how
 * (SkrNMEAConnection for NMEA 0183, SkrGpsdConnection for a gpsd server). close() stops.
 *
 * The connection does not own a device handed to its constructor or to setSource(): the
 * caller keeps it (a device whose parent is the connection goes with the connection, as the
 * detector arranges for the ports it opens). A device deleted while the connection still
 * holds it is let go of: the connection then reads nothing.
 */
class SKERRY_CORE_EXPORT SkrGPSConnection : public QObject
{
    Q_OBJECT

  public:
    enum Status
    {
      NotConnected,
      Connected,
      DataReceived,
      GPSDataReceived
    };

    //! A connection reading \a dev (may be null: set one with setSource()).
    explicit SkrGPSConnection( QIODevice *dev );
    ~SkrGPSConnection() override;

    /**
     * Starts reading: opens the device for reading unless it is open (a socket opens by
     * connecting) and reads whatever it delivers from then on. False without a device or
     * when the device cannot be opened.
     */
    bool connect();
    //! Stops reading and closes the device. False without a device.
    bool close();

    //! Reads \a source from now on (stops reading the previous device, which is not closed).
    void setSource( QIODevice *source );
    QIODevice *source() const { return mSource; }

    Status status() const { return mStatus; }
    //! A copy of the latest GPS information.
    SkrGPSInformation currentGPSInformation() const { return mLastGPSInformation; }

  signals:
    //! One sentence as the receiver sent it (without its line end).
    void nmeaSentenceReceived( const QString &substring );
    //! The GPS information changed.
    void stateChanged( const SkrGPSInformation &info );

  protected:
    //! Reads what the device has and updates the GPS information.
    virtual void parseData() = 0;

    /**
     * Moves the next few kilobytes the device has into mStringBuffer, at most
     * \a maxLineLength bytes of a line kept: the rest of a longer line is thrown away up to
     * its end, so a stream without line ends never fills the memory. Returns the number of
     * bytes read (0 when the device has nothing).
     */
    qint64 readIntoBuffer( int maxLineLength );
    /**
     * Takes the next complete line (without its line end) from mStringBuffer; false when
     * there is none.
     */
    bool takeLine( QByteArray &line );

    //! The device read (null once deleted).
    QPointer<QIODevice> mSource;
    SkrGPSInformation mLastGPSInformation;
    Status mStatus = NotConnected;
    //! Received bytes of lines not yet complete.
    QByteArray mStringBuffer;

  private:
    void listen();
    void stopListening();

    //! Lines to drop once their ends arrive (they grew beyond the limit).
    bool mDiscardingLine = false;
    //! Bytes of the line being received that are in mStringBuffer.
    int mLineLength = 0;
    QMetaObject::Connection mReadConnection;
};

#endif // SKRGPSCONNECTION_H
