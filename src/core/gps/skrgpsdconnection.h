#ifndef SKRGPSDCONNECTION_H
#define SKRGPSDCONNECTION_H

#include <QAbstractSocket>

#include "skrnmeaconnection.h"

class QJsonObject;

/**
 * A GPS receiver served by a gpsd daemon, reached over TCP.
 *
 * The connection connects to the daemon as soon as it is made and, once connected, asks it
 * to watch its devices (or the one device named) in its JSON protocol:
 * ?WATCH={"enable":true,"json":true,"nmea":true[,"device":...]}. The daemon's TPV reports
 * (time, position, motion, accuracy) and SKY reports (precision, satellites) update the GPS
 * information, each followed by stateChanged(); the NMEA sentences the daemon passes on
 * only go to nmeaSentenceReceived(), so that a log holds them, and change nothing.
 *
 * The daemon's reports are untrusted like any received data: a line longer than
 * MaxReportLength is thrown away, numbers outside their ranges are ignored, and no list
 * grows with what a report announces.
 */
class SKERRY_CORE_EXPORT SkrGpsdConnection : public SkrNMEAConnection
{
    Q_OBJECT

  public:
    //! The longest line of the daemon's taken.
    static const int MaxReportLength = 65536;

    /**
     * A connection to the daemon on \a host (a name or an address, IPv6 addresses with or
     * without brackets) and \a port, watching \a device (empty: every device it has).
     */
    SkrGpsdConnection( const QString &host, quint16 port, const QString &device );
    ~SkrGpsdConnection() override;

    QString host() const { return mHost; }
    quint16 port() const { return mPort; }
    QString device() const { return mDevice; }

  protected:
    void parseData() override;

  private slots:
    void connected();
    void error( QAbstractSocket::SocketError socketError );

  private:
    //! Handles one line of the daemon's (a JSON report or a passed-on NMEA sentence).
    void processLine( const QByteArray &line );
    void processTpv( const QJsonObject &report );
    void processSky( const QJsonObject &report );

    QString mHost;
    quint16 mPort = 0;
    QString mDevice;
};

#endif // SKRGPSDCONNECTION_H
