/*
 * Qt Test cases that replay a recorded drive over a pseudo-terminal and through gpsd, then check
 * what the connections make of it. In the detection tests an Outcome watches a SkrGPSDetector
 * before advance() starts it, waitFor() runs the event loop until the detector reports, and the
 * test takes over the connection found. checkDrive() holds the expected values for both routes, so
 * serial and gpsd input must lead to the same position, satellites, date and speed. Other tests
 * bypass the detector and feed malformed input straight to a connection, or check port names and
 * the connection registry.
 */
#include "skrtestutils.h"
#include "skrtestgpsd.h"
#include "skrtestpty.h"

#include "skrgpsconnectionregistry.h"
#include "skrgpsdconnection.h"
#include "skrgpsdetector.h"
#include "skrgpsinformation.h"
#include "skrnmeaconnection.h"
#include "skrnmeaparser.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace
{
  //! The sentences of the replayed drive.
  QList<QByteArray> driveLines()
  {
    // Returns an empty list when the file can't be opened; initTestCase() turns that into a
    // failure. Blank lines are dropped and line ends trimmed, so each entry is a bare sentence.
    QFile file( SkrTestUtils::testDataDir() + QStringLiteral( "/gps_drive.nmea" ) );
    QList<QByteArray> lines;
    if ( !file.open( QIODevice::ReadOnly ) )
      return lines;
    for ( const QByteArray &line : file.readAll().split( '\n' ) )
    {
      if ( !line.trimmed().isEmpty() )
        lines << line.trimmed();
    }
    return lines;
  }

  //! An NMEA connection that shows how much it buffers.
  class BufferProbe : public SkrNMEAConnection
  {
    public:
      using SkrNMEAConnection::SkrNMEAConnection;
      // The base class buffer is not public, so noiseOnTheLine() uses this subclass to watch its
      // size.
      int buffered() const { return mStringBuffer.size(); }
  };

  //! Runs the event loop until \a done or \a ms have passed.
  bool waitFor( const std::function<bool()> &done, int ms )
  {
    // The condition is polled about every 20 ms and evaluated once more at the end, so it must be
    // free of side effects. QTest::qWait() processes events between polls, which lets sockets,
    // timers and deferred deletions proceed. The last poll may overrun the limit slightly.
    QElapsedTimer timer;
    timer.start();
    while ( !done() && timer.elapsed() < ms )
      QTest::qWait( 20 );
    return done();
  }

  //! Takes the outcome of a detector: the connection found, or null.
  struct Outcome : public QObject
  {
    // A raw pointer that Outcome never deletes: the test has to take ownership, as
    // serialReceiver() and daemon() do with a unique_ptr.
    SkrGPSConnection *connection = nullptr;
    bool failed = false;
    bool done() const { return connection || failed; }
    void watch( SkrGPSDetector *detector )
    {
      // With this object as context, Qt drops both connections when the Outcome is destroyed, so a
      // detector outliving it can't call into a dead object. qOverload selects the signature that
      // carries the connection.
      QObject::connect( detector, qOverload<SkrGPSConnection *>( &SkrGPSDetector::detected ), this, [this]( SkrGPSConnection * c ) { connection = c; } );
      QObject::connect( detector, &SkrGPSDetector::detectionFailed, this, [this] { failed = true; } );
    }
  };
}

// Connections to receivers over a serial line (a pseudo-terminal) and through a real gpsd,
// the detector that finds them, and the registry of open connections.
class TestSkrGpsConnection : public QObject
{
    Q_OBJECT

  private:
    //! Checks what a connection made of the replayed drive.
    void checkDrive( const SkrGPSInformation &info )
    {
      // A failing QVERIFY here returns from this helper only. The test is marked as failed, but
      // the calling test function runs on.
      QVERIFY( info.hasFix() );
      QVERIFY2( info.latitude > 48.37 && info.latitude < 48.39, qPrintable( QString::number( info.latitude, 'f', 6 ) ) );
      QVERIFY2( info.longitude > -4.50 && info.longitude < -4.49, qPrintable( QString::number( info.longitude, 'f', 6 ) ) );
      QCOMPARE( info.satellitesInView.size(), 8 );
      QVERIFY( info.satInfoComplete );
      // Not every satellite in view has to be used: seven of the eight are enough.
      int inUse = 0;
      for ( const SkrSatelliteInfo &sat : info.satellitesInView )
        inUse += sat.inUse ? 1 : 0;
      QVERIFY( inUse >= 7 );
      QCOMPARE( info.utcDateTime.date(), QDate( 2024, 3, 14 ) );
      // In km/h, the unit that hostileDaemon() also shows; anything strictly between 23.05 and
      // 23.25 passes.
      QVERIFY( std::fabs( info.speed - 23.15 ) < 0.1 );
    }

  private slots:
    void initTestCase()
    {
      // When this fails, Qt Test runs none of the test functions, so a missing recording doesn't
      // show up as a series of time-outs.
      QVERIFY( !driveLines().isEmpty() );
    }

    void portNames_data()
    {
      QTest::addColumn<QString>( "portName" );
      QTest::addColumn<bool>( "gpsd" );
      QTest::addColumn<QString>( "host" );
      QTest::addColumn<int>( "port" );
      QTest::addColumn<QString>( "device" );

      // A gpsd name reads host:port:device, and the final colon stays even when the device is
      // empty. Rows with gpsd false leave the other columns blank, since portNames() returns
      // before comparing them.
      QTest::newRow( "local, every device" ) << "localhost:2947:" << true << "localhost" << 2947 << "";
      QTest::newRow( "device" ) << "gps.example:40000:/dev/ttyUSB0" << true << "gps.example" << 40000 << "/dev/ttyUSB0";
      // Brackets keep the colons of an IPv6 address apart from the separators; the parsed host
      // comes without them.
      QTest::newRow( "IPv6" ) << "[::1]:2947:" << true << "::1" << 2947 << "";
      QTest::newRow( "IPv6 with device" ) << "[fe80::1%eth0]:2948:/dev/gps0" << true << "fe80::1%eth0" << 2948 << "/dev/gps0";
      QTest::newRow( "serial port" ) << "/dev/ttyUSB0" << false << "" << 0 << "";
      QTest::newRow( "no port number" ) << "localhost::" << false << "" << 0 << "";
      // 70000 doesn't fit the quint16 port. Truncated it would become 4464, so the name has to be
      // refused rather than wrapped.
      QTest::newRow( "port beyond 65535" ) << "localhost:70000:" << false << "" << 0 << "";
      QTest::newRow( "unclosed bracket" ) << "[::1:2947:" << false << "" << 0 << "";
    }

    void portNames()
    {
      QFETCH( QString, portName );
      QFETCH( bool, gpsd );
      QFETCH( QString, host );
      QFETCH( int, port );
      QFETCH( QString, device );

      QString h, d;
      quint16 p = 0;
      // The parser's result tells whether the text names a gpsd, and h, p and d are filled by
      // reference. Only accepted names go through the round trip below, which must restore
      // brackets and the trailing colon exactly.
      QCOMPARE( SkrGPSDetector::parseGpsdPortName( portName, h, p, d ), gpsd );
      if ( !gpsd )
        return;
      QCOMPARE( h, host );
      QCOMPARE( int( p ), port );
      QCOMPARE( d, device );
      // and back
      QCOMPARE( SkrGPSDetector::gpsdPortName( h, p, d ), portName );
    }

    void availablePortsStartWithTheLocalDaemon()
    {
      // Holds on a machine without any serial port too, as the daemon entry doesn't depend on the
      // hardware.
      const QList<QPair<QString, QString> > ports = SkrGPSDetector::availablePorts();
      QVERIFY( !ports.isEmpty() );
      QCOMPARE( ports.first().first, QStringLiteral( "localhost:2947:" ) );
    }

    void serialReceiver()
    {
      // Declared first and therefore destroyed last, after the connection that reads from it.
      SkrTestPty pty;
      QVERIFY( pty.isOpen() );
      pty.feed( driveLines(), 5 );

      Outcome outcome;
      SkrGPSDetector *detector = new SkrGPSDetector( pty.slaveName() );
      // Turns null when the detector is deleted. The test never deletes it, so the check further
      // down proves that it removes itself.
      QPointer<SkrGPSDetector> guard( detector );
      outcome.watch( detector );
      // Called after watch(), because a signal emitted during this call would otherwise be missed.
      detector->advance();
      QVERIFY( waitFor( [&] { return outcome.done(); }, 15000 ) );
      QVERIFY( !outcome.failed );
      // done() with failed unset means the pointer is set, so ownership can be taken here without
      // a null check.
      std::unique_ptr<SkrGPSConnection> connection( outcome.connection );
      QVERIFY( qobject_cast<SkrNMEAConnection *>( connection.get() ) );
      // the detector goes once it is done
      QVERIFY( waitFor( [&] { return guard.isNull(); }, 2000 ) );

      // The spies start after detection, so sentences read while probing the port are not counted.
      QSignalSpy sentences( connection.get(), &SkrGPSConnection::nmeaSentenceReceived );
      QSignalSpy states( connection.get(), &SkrGPSConnection::stateChanged );
      // a whole drive's worth, so that every kind of sentence came by
      QVERIFY( waitFor( [&] { const SkrGPSInformation i = connection->currentGPSInformation(); return sentences.count() > 300 && i.hasFix() && i.satInfoComplete; }, 15000 ) );
      // The threshold lies well below the 300 sentences, as a state change is not demanded for
      // each one.
      QVERIFY( states.count() > 100 );
      QCOMPARE( connection->status(), SkrGPSConnection::GPSDataReceived );
      checkDrive( connection->currentGPSInformation() );
      for ( const QList<QVariant> &args : qAsConst( sentences ) )
        QVERIFY( args.at( 0 ).toString().startsWith( QLatin1String( "$GP" ) ) );

      QVERIFY( connection->close() );
      QCOMPARE( connection->status(), SkrGPSConnection::NotConnected );
    }

    void noiseOnTheLine()
    {
      // garbage without line ends, a huge line and a corrupted sentence: none grows the
      // buffer beyond a line, and the sentences after them still read
      SkrTestPty pty;
      QVERIFY( pty.isOpen() );
      QSerialPort *port = new QSerialPort( pty.slaveName() );
      QVERIFY( port->open( QIODevice::ReadOnly ) );
      BufferProbe connection( port );
      // The port is on the heap; as a child of the stack-allocated connection it is deleted along
      // with it.
      port->setParent( &connection );
      QVERIFY( connection.connect() );
      QSignalSpy states( &connection, &SkrGPSConnection::stateChanged );
      QSignalSpy sentences( &connection, &SkrGPSConnection::nmeaSentenceReceived );

      // Ten rounds of 10000 bytes without a line end make 100000 bytes, while the buffer may hold
      // at most a sentence plus two bytes, as many as \r\n takes.
      const QByteArray garbage( 10000, 'x' );
      for ( int i = 0; i < 10; ++i )
      {
        QVERIFY( pty.writeAll( garbage ) );
        QVERIFY2( connection.buffered() <= SkrNmeaParser::MaxSentenceLength + 2, qPrintable( QString::number( connection.buffered() ) ) );
      }
      // The leading \r\n ends the garbage, so this sentence stands on a line of its own. Its
      // checksum is wrong: the same text with the right one, 47, follows.
      QVERIFY( pty.write( "\r\n$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48\r\n" ) );
      QVERIFY( pty.write( "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n" ) );
      // Exactly one state change and one announced sentence: neither the garbage nor the sentence
      // with the wrong checksum may count.
      QVERIFY( waitFor( [&] { return states.count() == 1; }, 5000 ) );
      QCOMPARE( sentences.count(), 1 );
      // NMEA packs degrees and minutes together: 4807.038 is 48 degrees and 7.038 minutes, and 48
      // + 7.038 / 60 = 48.1173.
      QVERIFY( std::fabs( connection.currentGPSInformation().latitude - 48.1173 ) < 1e-9 );
      QCOMPARE( connection.buffered(), 0 );
    }

    void daemon()
    {
      SkrTestGpsd gpsd;
      QString error;
      QVERIFY2( gpsd.start( SkrTestUtils::testDataDir() + QStringLiteral( "/gps_drive.nmea" ), 0.01, &error ), qPrintable( error ) );

      // by IPv4 through the port text, and by IPv6 with the fields apart
      const QList<std::function<SkrGPSDetector*()>> detectors
      {
        [&] { return new SkrGPSDetector( SkrGPSDetector::gpsdPortName( QStringLiteral( "127.0.0.1" ), gpsd.port(), QString() ) ); },
        [&] { return new SkrGPSDetector( QStringLiteral( "::1" ), gpsd.port(), QString() ); },
      };
      // The list holds factories, so each detector is created only in its own pass, after the
      // previous pass has released its connection.
      for ( const auto &make : detectors )
      {
        Outcome outcome;
        SkrGPSDetector *detector = make();
        outcome.watch( detector );
        detector->advance();
        QVERIFY( waitFor( [&] { return outcome.done(); }, 15000 ) );
        QVERIFY( !outcome.failed );
        std::unique_ptr<SkrGPSConnection> connection( outcome.connection );
        QVERIFY( qobject_cast<SkrGpsdConnection *>( connection.get() ) );

        // the reports fill the record; the sentences gpsd passes on are only announced
        QSignalSpy sentences( connection.get(), &SkrGPSConnection::nmeaSentenceReceived );
        // Fix, satellites and passed-on sentences arrive independently, so all three are awaited
        // together before checking.
        QVERIFY( waitFor( [&] { const SkrGPSInformation i = connection->currentGPSInformation(); return i.hasFix() && i.satInfoComplete && sentences.count() > 10; }, 20000 ) );
        checkDrive( connection->currentGPSInformation() );
        QCOMPARE( connection->currentGPSInformation().fixType, 3 );
        QVERIFY( connection->currentGPSInformation().hacc > 0 );
        QVERIFY( sentences.at( 0 ).at( 0 ).toString().startsWith( QLatin1String( "$GP" ) ) );
      }
    }

    void hostileDaemon()
    {
      // what a daemon sends is untrusted: a peer on loopback sends what no gpsd would
      QTcpServer server;
      // Port 0 lets the system pick a free port, which serverPort() then reports.
      QVERIFY( server.listen( QHostAddress::LocalHost, 0 ) );
      // a device name that tries to smuggle a key into the watch command
      const QString device = QStringLiteral( "/dev/gps\",\"raw\":2,\"x\":\"" );
      SkrGpsdConnection connection( QStringLiteral( "127.0.0.1" ), server.serverPort(), device );
      QVERIFY( connection.connect() );
      QVERIFY( server.waitForNewConnection( 5000 ) );
      // The socket belongs to the server, which deletes it.
      QTcpSocket *peer = server.nextPendingConnection();
      QVERIFY( waitFor( [&] { return peer->canReadLine(); }, 5000 ) );
      const QByteArray watch = peer->readLine().trimmed();
      QVERIFY( watch.startsWith( "?WATCH=" ) );
      // "?WATCH=" is 7 characters long, and the rest must be pure JSON. Trailing characters would
      // make the parse fail, leaving an empty object and failing the device comparison.
      const QJsonObject command = QJsonDocument::fromJson( watch.mid( 7 ) ).object();
      QCOMPARE( command.value( QStringLiteral( "device" ) ).toString(), device );
      QVERIFY( command.value( QStringLiteral( "enable" ) ).toBool() && command.value( QStringLiteral( "json" ) ).toBool() );
      // Pasted in unescaped, the quotes in the device name would end the string and add "raw" as a
      // key of its own. Properly escaped, the whole text comes back as the device value.
      QVERIFY( !command.contains( QStringLiteral( "raw" ) ) );

      QSignalSpy states( &connection, &SkrGPSConnection::stateChanged );
      QByteArray reports;
      // The run of digits alone exceeds MaxReportLength, before the rest of the line is counted.
      reports += "{\"class\":\"TPV\",\"mode\":3,\"lat\":" + QByteArray( SkrGpsdConnection::MaxReportLength + 10, '1' ) + "}\n";
      // Valid JSON with impossible values: latitude beyond 90, negative speed and a track beyond
      // 360.
      reports += "{\"class\":\"TPV\",\"mode\":3,\"lat\":95.0,\"lon\":10.0,\"speed\":-3,\"track\":400}\n";
      reports += "{\"class\":\"TPV\",\"mode\":3,\"lat\":\"north\",\"lon\":10.0}\n";
      reports += QByteArray( 5000, '[' ) + "\n";
      reports += "not json at all\n";
      QByteArray sky = "{\"class\":\"SKY\",\"hdop\":1e300,\"satellites\":[";
      // PRNs run from 1 to 200 and then repeat: entry 200 gives 200 % 200 + 1 = 1 again.
      for ( int i = 0; i < 500; ++i )
        sky += QByteArray( i ? "," : "" ) + "{\"PRN\":" + QByteArray::number( i % 200 + 1 ) + ",\"el\":45,\"az\":90,\"ss\":40,\"used\":true}";
      sky += "]}\n";
      reports += sky;
      reports += "{\"class\":\"TPV\",\"mode\":2,\"lat\":-33.5,\"lon\":151.25,\"alt\":12.5,\"speed\":10,\"time\":\"2024-03-14T12:00:05.000Z\"}\n";
      QCOMPARE( peer->write( reports ), qint64( reports.size() ) );
      // Seven lines are sent. One is too long and two are not valid JSON, which leaves four usable
      // reports, the good one last; waiting for four changes ensures that it has been handled.
      QVERIFY( waitFor( [&] { return states.count() >= 4; }, 10000 ) );

      const SkrGPSInformation info = connection.currentGPSInformation();
      // the last report only placed the receiver; the ones before it changed no value out of range
      QCOMPARE( info.latitude, -33.5 );
      QCOMPARE( info.longitude, 151.25 );
      QCOMPARE( info.fixType, 2 );
      // gpsd reports metres per second and the record holds km/h: 10 * 3.6 = 36.
      QCOMPARE( info.speed, 36.0 );
      // The last report has no track, so a stored 400 would still show here. The same goes for
      // hdop, which only the SKY report carried.
      QCOMPARE( info.direction, 0.0 );
      QCOMPARE( info.hdop, 0.0 );
      QCOMPARE( info.utcDateTime, QDateTime( QDate( 2024, 3, 14 ), QTime( 12, 0, 5 ), Qt::UTC ) );
      // 500 satellites were sent, and the list stops at the cap. The cast gives QCOMPARE two
      // operands of the same type.
      QCOMPARE( info.satellitesInView.size(), static_cast<int>( SkrNmeaParser::MaxSatellites ) );
      QVERIFY( info.satInfoComplete );
    }

    void nothingToFind()
    {
      // a port nobody listens on fails at once, not after the time-out
      QTcpServer probe;
      // Listening briefly yields a port number that was free a moment ago; after close() this
      // server no longer answers on it.
      QVERIFY( probe.listen( QHostAddress::LocalHost, 0 ) );
      const quint16 closed = probe.serverPort();
      probe.close();

      const QStringList ports { SkrGPSDetector::gpsdPortName( QStringLiteral( "127.0.0.1" ), closed, QString() ),
                                QStringLiteral( "/dev/no-such-gps-port" ), QStringLiteral( "internalGPS" ) };
      for ( const QString &port : ports )
      {
        QElapsedTimer timer;
        timer.start();
        Outcome outcome;
        SkrGPSDetector *detector = new SkrGPSDetector( port );
        outcome.watch( detector );
        detector->advance();
        QVERIFY2( waitFor( [&] { return outcome.done(); }, 10000 ), qPrintable( port ) );
        QVERIFY2( outcome.failed, qPrintable( port ) );
        // Failure has to come from the refused or missing port itself; waiting out the detector's
        // own time-out would exceed this limit.
        QVERIFY2( timer.elapsed() < SkrGPSDetector::timeout( false ), qPrintable( port ) );
      }
    }

    void cancelledDetection()
    {
      // a detector deleted while it tries a port closes what it opened and says nothing
      SkrTestPty pty;
      QVERIFY( pty.isOpen() );
      Outcome outcome;
      SkrGPSDetector *detector = new SkrGPSDetector( pty.slaveName() );
      outcome.watch( detector );
      detector->advance();
      delete detector;
      // Data starts flowing only after the deletion, so any detection reported in the 300 ms of
      // event processing would come from something left behind.
      pty.feed( driveLines(), 5 );
      QTest::qWait( 300 );
      QVERIFY( !outcome.done() );
      // the port is free again
      QSerialPort port( pty.slaveName() );
      // QSerialPort opens a port exclusively, so this would fail if the deleted detector still
      // held it.
      QVERIFY( port.open( QIODevice::ReadOnly ) );
    }

    void registry()
    {
      SkrGPSConnectionRegistry *registry = SkrGPSConnectionRegistry::instance();
      QCOMPARE( SkrGPSConnectionRegistry::instance(), registry );
      QVERIFY( registry->connectionList().isEmpty() );

      // On the heap so that it can be deleted in mid-test while still registered; b lives on the
      // stack until the end.
      SkrNMEAConnection *a = new SkrNMEAConnection( nullptr );
      SkrNMEAConnection b( nullptr );
      registry->registerConnection( a );
      registry->registerConnection( &b );
      registry->registerConnection( a );
      registry->registerConnection( nullptr );
      // Registering a twice leaves one entry, null is ignored, and the order of registration is
      // kept.
      QCOMPARE( registry->connectionList(), ( QList<SkrGPSConnection *> { a, &b } ) );

      // a copy is a registry of its own
      SkrGPSConnectionRegistry copy( *registry );
      // Removing null must be harmless, and removing b must not reach the copy, which still lists
      // both.
      registry->unregisterConnection( nullptr );
      registry->unregisterConnection( &b );
      QCOMPARE( registry->connectionList(), ( QList<SkrGPSConnection *> { a } ) );
      QCOMPARE( copy.connectionList().size(), 2 );

      // a connection deleted while registered drops out
      delete a;
      // The deletion has to reach the copy as well: it tracks its connections itself and doesn't
      // rely on the original.
      QVERIFY( registry->connectionList().isEmpty() );
      QCOMPARE( copy.connectionList(), ( QList<SkrGPSConnection *> { &b } ) );

      // a connection without a device neither connects nor closes
      QVERIFY( !b.connect() );
      QVERIFY( !b.close() );
      QCOMPARE( b.status(), SkrGPSConnection::NotConnected );
    }
};

// The Q_OBJECT class is defined in this source file instead of a header, so the moc output is
// included after it.
SKERRY_TEST_MAIN( TestSkrGpsConnection )
#include "testskrgpsconnection.moc"
