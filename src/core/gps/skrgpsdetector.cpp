/*
 * Searches for a GPS receiver by trying a queue of candidates one after another. The constructors
 * only fill the queue, from a port text or from a daemon's address, and nothing is opened until
 * advance() runs. advance() takes the next candidate, connects it and starts a timer; a timeout, a
 * socket error or the loss of the connection leads back to it. The first connection that reports a
 * state, or the end of the queue, leads to finish(), which emits one result and then has the
 * detector deleted.
 */
#include "skrbusyobjects.h"
#include "skrgpsdetector.h"

#include "skrgpsdconnection.h"
#include "skrgpsinformation.h"
#include "skrlogger.h"
#include "skrnmeaconnection.h"

#include <QPointer>
#include <QSerialPort>
#include <QSerialPortInfo>

namespace
{
  const char *const INTERNAL_GPS = "internalGPS";
  const quint16 GPSD_PORT = 2947;
}

SkrGPSDetector::SkrGPSDetector( const QString &portName )
{
  // Each try gets one wait of its own; advance() starts the timer again for the next candidate.
  mTimer.setSingleShot( true );
  QObject::connect( &mTimer, &QTimer::timeout, this, &SkrGPSDetector::advance );

  QString host;
  quint16 port = 0;
  QString device;
  if ( portName.isEmpty() )
  {
    addGpsdCandidate( QStringLiteral( "localhost" ), GPSD_PORT, QString() );
    const QList<QPair<QString, QString> > ports = availablePorts();
    for ( const QPair<QString, QString> &p : ports )
    {
      // availablePorts() lists the local daemon too, as "localhost:2947:". That entry parses as a
      // gpsd name and is skipped, because the daemon was queued above.
      if ( !parseGpsdPortName( p.first, host, port, device ) )
        addSerialCandidates( p.first );
    }
  }
  else if ( portName == QLatin1String( INTERNAL_GPS ) )
  {
    // no receiver built into the machine is supported: nothing to try
  }
  else if ( parseGpsdPortName( portName, host, port, device ) )
  {
    addGpsdCandidate( host, port, device );
  }
  else
  {
    addSerialCandidates( portName );
  }
}

SkrGPSDetector::SkrGPSDetector( const QString &host, quint16 port, const QString &device )
{
  mTimer.setSingleShot( true );
  QObject::connect( &mTimer, &QTimer::timeout, this, &SkrGPSDetector::advance );
  addGpsdCandidate( host, port, device );
}

SkrGPSDetector::~SkrGPSDetector()
{
  // A connection already handed out is not touched: detected() clears mConn before it passes the
  // connection on.
  dropConnection();
}

QList<QPair<QString, QString> > SkrGPSDetector::availablePorts()
{
  QList<QPair<QString, QString> > ports;
  ports << qMakePair( gpsdPortName( QStringLiteral( "localhost" ), GPSD_PORT, QString() ), tr( "local gpsd" ) );
  const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
  for ( const QSerialPortInfo &info : infos )
  {
    const QString label = info.description().isEmpty() ? info.portName()
                          : QStringLiteral( "%1: %2" ).arg( info.portName(), info.description() );
    ports << qMakePair( info.systemLocation(), label );
  }
  return ports;
}

QList<qint32> SkrGPSDetector::baudRates()
{
  // NMEA's own rate first, then what receivers commonly use
  return { 4800, 9600, 38400, 57600, 115200 };
}

int SkrGPSDetector::timeout( bool gpsd )
{
  // a receiver reports about once a second; a daemon first has to open its device
  return gpsd ? 5000 : 2500;
}

QString SkrGPSDetector::gpsdPortName( const QString &host, quint16 port, const QString &device )
{
  QString h = host;
  // Without brackets the colons of an address such as "::1" would read as separators; a host that
  // already has them is left alone.
  if ( h.contains( QLatin1Char( ':' ) ) && !h.startsWith( QLatin1Char( '[' ) ) )
    h = QStringLiteral( "[%1]" ).arg( h );
  return QStringLiteral( "%1:%2:%3" ).arg( h ).arg( port ).arg( device );
}

// The port and the device are written only on success, but the host may be changed even when the
// result is false.
bool SkrGPSDetector::parseGpsdPortName( const QString &portName, QString &host, quint16 &port, QString &device )
{
  QString rest;
  if ( portName.startsWith( QLatin1Char( '[' ) ) )
  {
    const int close = portName.indexOf( QLatin1Char( ']' ) );
    // The port's colon must follow the bracket directly: "[::1]:2947:/dev/ttyUSB0" gives the host
    // "::1" and leaves "2947:/dev/ttyUSB0".
    if ( close < 0 || portName.mid( close + 1, 1 ) != QLatin1String( ":" ) )
      return false;
    host = portName.mid( 1, close - 1 );
    rest = portName.mid( close + 2 );
  }
  else
  {
    const int colon = portName.indexOf( QLatin1Char( ':' ) );
    if ( colon <= 0 )
      return false;
    host = portName.left( colon );
    rest = portName.mid( colon + 1 );
  }
  // the port, then a colon and the device (which may hold colons itself)
  const int colon = rest.indexOf( QLatin1Char( ':' ) );
  // The second colon is required even without a device, so "localhost:2947:" is a daemon and
  // "localhost:2947" is not.
  if ( colon <= 0 || host.isEmpty() )
    return false;
  bool ok = false;
  const uint p = rest.left( colon ).toUInt( &ok );
  // The range is checked before the cast, which would turn 65536 into 0.
  if ( !ok || p == 0 || p > 65535 )
    return false;
  port = static_cast<quint16>( p );
  device = rest.mid( colon + 1 );
  return true;
}

void SkrGPSDetector::addSerialCandidates( const QString &portName )
{
  // One candidate for each rate: a silent port takes five tries of 2.5 seconds before the search
  // goes past it.
  const QList<qint32> rates = baudRates();
  for ( const qint32 rate : rates )
  {
    Candidate c;
    c.device = portName;
    c.baudRate = rate;
    mCandidates << c;
  }
}

void SkrGPSDetector::addGpsdCandidate( const QString &host, quint16 port, const QString &device )
{
  Candidate c;
  c.gpsd = true;
  c.host = host;
  c.port = port;
  c.device = device;
  mCandidates << c;
}

void SkrGPSDetector::dropConnection()
{
  mTimer.stop();
  if ( !mConn )
    return;
  SkrGPSConnection *conn = mConn;
  mConn = nullptr;
  // Cut before the delete, so that destroyed() does not reach connDestroyed() and start another
  // try.
  QObject::disconnect( conn, nullptr, this, nullptr );
  conn->close();
  delete conn;
}

void SkrGPSDetector::advance()
{
  dropConnection();
  if ( mFinished )
    return;

  while ( mNext < mCandidates.size() )
  {
    // The index moves on before the try, so a candidate that fails is never taken again.
    const Candidate c = mCandidates.at( mNext++ );
    SkrGPSConnection *conn = nullptr;
    if ( c.gpsd )
    {
      SkrGpsdConnection *gpsd = new SkrGpsdConnection( c.host, c.port, c.device );
      // a refused or failed connection moves on at once (after this call has returned)
      if ( QAbstractSocket *socket = qobject_cast<QAbstractSocket *>( gpsd->source() ) )
      {
        // The queued call may arrive when the search has moved on. The guarded pointer and the
        // comparison with mConn keep a late error from ending a newer try.
        QPointer<SkrGPSConnection> attempt( gpsd );
        QObject::connect( socket, &QAbstractSocket::errorOccurred, this, [this, attempt]
        {
          if ( attempt && attempt.data() == mConn )
            advance();
        }, Qt::QueuedConnection );
      }
      conn = gpsd;
    }
    else
    {
      // The port has no parent until its connection exists, so the path where it does not open
      // must delete it.
      QSerialPort *port = new QSerialPort( c.device );
      port->setBaudRate( c.baudRate );
      port->setDataBits( QSerialPort::Data8 );
      port->setParity( QSerialPort::NoParity );
      port->setStopBits( QSerialPort::OneStop );
      port->setFlowControl( QSerialPort::NoFlowControl );
      if ( !port->open( QIODevice::ReadOnly ) )
      {
        SkrDebug( QStringLiteral( "GPS detection: %1 does not open: %2" ).arg( c.device, port->errorString() ) );
        delete port;
        continue;
      }
      conn = new SkrNMEAConnection( port );
      // the port goes with the connection
      port->setParent( conn );
    }

    mConn = conn;
    // detected() is both a slot and a signal here, so the overload has to be named.
    QObject::connect( conn, &SkrGPSConnection::stateChanged, this, qOverload<const SkrGPSInformation &>( &SkrGPSDetector::detected ) );
    QObject::connect( conn, &QObject::destroyed, this, &SkrGPSDetector::connDestroyed );
    if ( !conn->connect() )
    {
      dropConnection();
      continue;
    }
    mTimer.start( timeout( c.gpsd ) );
    return;
  }

  finish( nullptr );
}

void SkrGPSDetector::detected( const SkrGPSInformation &info )
{
  Q_UNUSED( info )
  if ( !mConn || mFinished )
    return;
  // That a report was understood is enough; it need not hold a fix.
  mTimer.stop();
  SkrGPSConnection *found = mConn;
  mConn = nullptr;
  QObject::disconnect( found, nullptr, this, nullptr );
  if ( QAbstractSocket *socket = qobject_cast<QAbstractSocket *>( found->source() ) )
    QObject::disconnect( socket, nullptr, this, nullptr );
  finish( found );
}

void SkrGPSDetector::connDestroyed( QObject *obj )
{
  // Only the address is compared, as the object is already being destroyed.
  if ( !obj || obj != mConn )
    return;
  // someone else deleted the connection being tried
  mConn = nullptr;
  mTimer.stop();
  // The next try waits for the event loop, since this slot runs inside the old connection's
  // destructor.
  QTimer::singleShot( 0, this, &SkrGPSDetector::advance );
}

void SkrGPSDetector::finish( SkrGPSConnection *found )
{
  if ( mFinished )
    return;
  // Set before the signals, so that a slot calling advance() cannot start another try or a second
  // result.
  mFinished = true;
  {
    // a receiver may delete the detector (deleteLater() and the deferred deletes sent)
    const SkrBusyObjects::Hold busy( this );
    if ( found )
      emit detected( found );
    else
      emit detectionFailed();
    if ( SkrBusyObjects::isDeletionPending( this ) )
      return; // deleted when the Hold ends
  }
  deleteLater();
}

bool SkrGPSDetector::event( QEvent *event )
{
  // An event taken here must not go on to QObject::event(), which would delete the detector at
  // once.
  if ( SkrBusyObjects::takeDeferredDelete( this, event ) )
    return true;
  return QObject::event( event );
}
