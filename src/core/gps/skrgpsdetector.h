#ifndef SKRGPSDETECTOR_H
#define SKRGPSDETECTOR_H

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include "skrgpsinformation.h"
#include "skerry_core_export.h"

class SkrGPSConnection;

/**
 * Looks for a GPS receiver and hands out a connection to the first one found.
 *
 * The port to look at is given as text: empty to try everything (the gpsd daemon on
 * localhost:2947 first, then every serial port at each of the usual rates, see baudRates()),
 * "internalGPS" for a receiver built into the machine (none is supported, so that fails), a
 * gpsd daemon as host, port and device joined by colons ("localhost:2947:", an IPv6 host in
 * brackets: "[::1]:2947:/dev/ttyUSB0"), or a serial port name ("/dev/ttyUSB0"). The
 * constructor that takes host, port and device apart needs no such text.
 *
 * advance() starts the search. Each try opens a connection and waits for it to read a
 * sentence or report it understands (timeout() milliseconds, less when the port cannot be
 * opened or the daemon refuses the connection). The first that does is handed out with
 * detected(SkrGPSConnection*): the receiver of the signal takes it over and deletes it.
 * When every try failed, detectionFailed() is emitted. Either way the detector deletes
 * itself afterwards (deleteLater()), so it must be made with new; deleting it before that
 * cancels the search and closes the connection being tried.
 */
class SKERRY_CORE_EXPORT SkrGPSDetector : public QObject
{
    Q_OBJECT

  public:
    //! A detector for the port \a portName (see the class description).
    explicit SkrGPSDetector( const QString &portName );
    //! A detector for the gpsd daemon on \a host and \a port, watching \a device (empty: all).
    SkrGPSDetector( const QString &host, quint16 port, const QString &device );
    ~SkrGPSDetector() override;

    /**
     * The ports a user can choose from, as (port name, label) pairs: first the local gpsd
     * daemon ("localhost:2947:"), then the machine's serial ports.
     */
    static QList<QPair<QString, QString> > availablePorts();

    //! The rates at which serial ports are tried, in the order tried.
    static QList<qint32> baudRates();

    /**
     * The port text of a gpsd daemon: host, port and device joined by colons, an IPv6
     * address in brackets.
     */
    static QString gpsdPortName( const QString &host, quint16 port, const QString &device );
    /**
     * Reads a gpsd port text made by gpsdPortName(). False when \a portName names no gpsd
     * daemon (a serial port name, say).
     */
    static bool parseGpsdPortName( const QString &portName, QString &host, quint16 &port, QString &device );

    //! How long one try waits for data (milliseconds).
    static int timeout( bool gpsd );

  public slots:
    //! Moves on to the next try (the first one on the first call).
    void advance();
    //! The connection being tried read \a info: it is handed out.
    void detected( const SkrGPSInformation &info );
    //! The connection \a obj went away: the next try follows.
    void connDestroyed( QObject *obj );

  signals:
    //! A receiver was found; the receiver of the signal owns \a connection.
    void detected( SkrGPSConnection *connection );
    //! No receiver was found.
    void detectionFailed();

  protected:
    //! A deletion asked for (deleteLater()) while the detector reports its result waits for the report's end.
    bool event( QEvent *event ) override;

  private:
    struct Candidate
    {
      bool gpsd = false;
      QString host;
      quint16 port = 0;
      QString device;
      qint32 baudRate = 0;
    };

    void addSerialCandidates( const QString &portName );
    void addGpsdCandidate( const QString &host, quint16 port, const QString &device );
    //! Closes and deletes the connection being tried.
    void dropConnection();
    //! Ends the search: emits \a found or detectionFailed(), then deletes the detector.
    void finish( SkrGPSConnection *found );

    QList<Candidate> mCandidates;
    int mNext = 0;
    SkrGPSConnection *mConn = nullptr;
    QTimer mTimer;
    bool mFinished = false;
};

#endif // SKRGPSDETECTOR_H
