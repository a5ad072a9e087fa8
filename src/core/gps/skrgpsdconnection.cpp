/*
 * Talks to a gpsd server over TCP and turns its JSON reports into the current GPS information. The
 * constructor starts connecting, connected() then asks for reports, and parseData() cuts the
 * stream into lines for processLine(), which sends TPV reports to processTpv() and SKY reports to
 * processSky(). Both update the shared mLastGPSInformation in place, so a value that a report
 * lacks or gives out of range keeps its earlier state, and both then emit stateChanged().
 */
#include "skrgpsdconnection.h"

#include "skrlogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <cmath>

namespace
{
  //! The number \a key of \a object when it is one and lies in [minimum, maximum].
  bool reportNumber( const QJsonObject &object, const char *key, double minimum, double maximum, double &out )
  {
    // The output is written only on success, which lets callers chain alternatives and keep
    // earlier values. A number sent as a JSON string is rejected, not converted.
    const QJsonValue v = object.value( QLatin1String( key ) );
    if ( !v.isDouble() )
      return false;
    const double d = v.toDouble();
    if ( !std::isfinite( d ) || d < minimum || d > maximum )
      return false;
    out = d;
    return true;
  }

  const double MPS_TO_KMH = 3.6;
  //! Error estimates, metres.
  const double MAX_ERROR = 1.0e7;
}

SkrGpsdConnection::SkrGpsdConnection( const QString &host, quint16 port, const QString &device )
  : SkrNMEAConnection( new QTcpSocket() )
  , mHost( host )
  , mPort( port )
  , mDevice( device )
{
  QTcpSocket *socket = qobject_cast<QTcpSocket *>( mSource.data() );
  // The socket is created before this object can be its parent, so ownership is settled here; the
  // base class does not delete its device.
  socket->setParent( this );
  QObject::connect( socket, &QTcpSocket::connected, this, &SkrGpsdConnection::connected );
  QObject::connect( socket, &QAbstractSocket::errorOccurred, this, &SkrGpsdConnection::error );

  // an IPv6 address may come in the brackets of a URL
  QString address = host.trimmed();
  // The length drops by two for the brackets: "[abc]" has 5 characters, so mid( 1, 3 ) gives
  // "abc".
  if ( address.startsWith( QLatin1Char( '[' ) ) && address.endsWith( QLatin1Char( ']' ) ) )
    address = address.mid( 1, address.size() - 2 );
  socket->connectToHost( address, port );
}

SkrGpsdConnection::~SkrGpsdConnection() = default;

void SkrGpsdConnection::connected()
{
  QJsonObject watch;
  watch.insert( QStringLiteral( "enable" ), true );
  watch.insert( QStringLiteral( "json" ), true );
  watch.insert( QStringLiteral( "nmea" ), true );
  if ( !mDevice.isEmpty() )
    watch.insert( QStringLiteral( "device" ), mDevice );
  // Building the request as JSON escapes quotes or backslashes in the device name. The newline
  // ends the command.
  const QByteArray command = "?WATCH=" + QJsonDocument( watch ).toJson( QJsonDocument::Compact ) + "\n";
  if ( mSource )
    mSource->write( command );
  mStatus = Connected;
}

void SkrGpsdConnection::error( QAbstractSocket::SocketError socketError )
{
  Q_UNUSED( socketError )
  SkrDebug( QStringLiteral( "gpsd at %1:%2: %3" ).arg( mHost ).arg( mPort ).arg( mSource ? mSource->errorString() : QString() ) );
  mStatus = NotConnected;
}

void SkrGpsdConnection::parseData()
{
  // Lines are taken out after each chunk, so the buffer stays small even when much data is
  // waiting. An incomplete last line stays there for the next call.
  while ( readIntoBuffer( MaxReportLength ) > 0 )
  {
    QByteArray line;
    while ( takeLine( line ) )
      processLine( line );
  }
}

void SkrGpsdConnection::processLine( const QByteArray &line )
{
  if ( line.startsWith( '$' ) )
  {
    // passed on for logs only: the JSON reports carry the same fix
    QList<QByteArray> fields;
    // split() serves as the validity check here; the fields themselves are not used.
    if ( SkrNmeaParser::split( line.constData(), line.size(), fields ) == SkrNmeaParser::Parsed )
      emit nmeaSentenceReceived( QString::fromLatin1( line ) );
    return;
  }
  if ( !line.startsWith( '{' ) )
    return;

  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson( line, &parseError );
  if ( parseError.error != QJsonParseError::NoError || !document.isObject() )
    return;
  const QJsonObject report = document.object();
  const QString type = report.value( QLatin1String( "class" ) ).toString();
  if ( type == QLatin1String( "TPV" ) )
    processTpv( report );
  else if ( type == QLatin1String( "SKY" ) )
    processSky( report );
  else if ( type == QLatin1String( "ERROR" ) )
    SkrDebug( QStringLiteral( "gpsd: %1" ).arg( report.value( QLatin1String( "message" ) ).toString().left( 200 ) ) );
}

void SkrGpsdConnection::processTpv( const QJsonObject &report )
{
  SkrGPSInformation &info = mLastGPSInformation;

  double mode = 0;
  if ( reportNumber( report, "mode", 0, 3, mode ) )
  {
    const int m = static_cast<int>( mode );
    // Mode 0 leaves the earlier fix type but still gives status V and quality 0. Mode 3 with a
    // report status of 2 gives fix type 3, status A and quality 2.
    if ( m >= 1 )
      info.fixType = m;
    info.status = QLatin1Char( m >= 2 ? 'A' : 'V' );
    // gpsd's status 2 is a differential fix
    double status = 0;
    const bool differential = reportNumber( report, "status", 0, 10, status ) && static_cast<int>( status ) == 2;
    info.quality = m >= 2 ? ( differential ? 2 : 1 ) : 0;
  }

  const QString time = report.value( QLatin1String( "time" ) ).toString();
  if ( !time.isEmpty() && time.size() <= 64 )
  {
    QDateTime t = QDateTime::fromString( time, Qt::ISODateWithMs );
    if ( t.isValid() )
      info.utcDateTime = t.toUTC();
  }

  double lat = 0, lon = 0;
  // Latitude and longitude are stored as a pair, so a report with one bad value cannot mix a new
  // latitude with an old longitude.
  if ( reportNumber( report, "lat", -90, 90, lat ) && reportNumber( report, "lon", -180, 180, lon ) )
  {
    info.latitude = lat;
    info.longitude = lon;
  }

  double value = 0;
  // altMSL takes precedence; alt is tried only when altMSL is absent or out of range.
  if ( reportNumber( report, "altMSL", SkrNmeaParser::MinElevation, SkrNmeaParser::MaxElevation, value ) || reportNumber( report, "alt", SkrNmeaParser::MinElevation, SkrNmeaParser::MaxElevation, value ) )
    info.elevation = value;
  // Reports carry metres per second, so the km/h limit is divided before the check and the
  // accepted value multiplied after it: 10 becomes 36.
  if ( reportNumber( report, "speed", 0, SkrNmeaParser::MaxSpeedKmh / MPS_TO_KMH, value ) )
    info.speed = value * MPS_TO_KMH;
  if ( reportNumber( report, "track", 0, 360, value ) )
    info.direction = value;

  double epx = 0, epy = 0;
  // Without a usable eph, the two axis errors are combined as a hypotenuse: 3 and 4 metres give 5.
  if ( reportNumber( report, "eph", 0, MAX_ERROR, value ) )
    info.hacc = value;
  else if ( reportNumber( report, "epx", 0, MAX_ERROR, epx ) && reportNumber( report, "epy", 0, MAX_ERROR, epy ) )
    info.hacc = std::sqrt( epx * epx + epy * epy );
  if ( reportNumber( report, "epv", 0, MAX_ERROR, value ) )
    info.vacc = value;

  // The status is set before the signal, so slots that ask for it already see the new one.
  mStatus = GPSDataReceived;
  emit stateChanged( info );
}

void SkrGpsdConnection::processSky( const QJsonObject &report )
{
  SkrGPSInformation &info = mLastGPSInformation;

  double value = 0;
  if ( reportNumber( report, "hdop", 0, SkrNmeaParser::MaxDop, value ) )
    info.hdop = value;
  if ( reportNumber( report, "vdop", 0, SkrNmeaParser::MaxDop, value ) )
    info.vdop = value;
  if ( reportNumber( report, "pdop", 0, SkrNmeaParser::MaxDop, value ) )
    info.pdop = value;

  const QJsonValue list = report.value( QLatin1String( "satellites" ) );
  // A report without a satellite array keeps the previous list, whereas an empty array clears it.
  if ( list.isArray() )
  {
    QList<SkrSatelliteInfo> satellites;
    QList<int> used;
    const QJsonArray array = list.toArray();
    for ( const QJsonValue &entry : array )
    {
      // Entries skipped for a bad PRN do not count towards this limit.
      if ( satellites.size() >= SkrNmeaParser::MaxSatellites )
        break;
      const QJsonObject s = entry.toObject();
      double prn = 0;
      if ( !reportNumber( s, "PRN", 1, SkrNmeaParser::MaxPrn, prn ) )
        continue;
      SkrSatelliteInfo sat;
      sat.id = static_cast<int>( prn );
      if ( reportNumber( s, "el", 0, 90, value ) )
        sat.elevation = static_cast<int>( std::lround( value ) );
      // Rounding can reach 360: 359.6 becomes 360, which the remainder turns into 0.
      if ( reportNumber( s, "az", 0, 360, value ) )
        sat.azimuth = static_cast<int>( std::lround( value ) ) % 360;
      if ( reportNumber( s, "ss", 0, 100, value ) )
        sat.signal = static_cast<int>( std::lround( value ) );
      sat.inUse = s.value( QLatin1String( "used" ) ).toBool();
      if ( sat.inUse )
        used << sat.id;
      satellites << sat;
    }
    // The lists are built aside and replaced together, so the view, the used ids and their count
    // describe the same report.
    info.satellitesInView = satellites;
    info.satPrn = used;
    info.satellitesUsed = used.size();
    info.satInfoComplete = true;
  }

  mStatus = GPSDataReceived;
  emit stateChanged( info );
}
