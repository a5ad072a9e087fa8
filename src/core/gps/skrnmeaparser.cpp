/*
 * Checks NMEA 0183 sentences and copies their values into a GPS record. split() verifies framing
 * and checksum and cuts the fields, parseKnown() picks the reader for the type, and the public
 * parse methods differ only in the types they accept. Each reader checks its fields in local
 * variables before it writes to the record. Two things outlive a sentence: the date of the last
 * RMC, which GGA needs for its time, and the satellite series of each talker, which GSV collects
 * over several sentences. One parser should therefore see a receiver's sentences in their order.
 */
#include "skrnmeaparser.h"

#include <QTime>

#include <cmath>

namespace
{
  //! How a field read.
  enum class Read
  {
    Absent, //!< the field is empty (or missing)
    Ok,
    Bad,   //!< not a number of the kind asked for
    Range, //!< a number outside its range
  };

  // A field past the end reads like an empty one, so optional trailing fields need no size check.
  // The static array keeps the returned reference valid.
  const QByteArray &field( const QList<QByteArray> &f, int i )
  {
    static const QByteArray empty;
    return i < f.size() ? f.at( i ) : empty;
  }

  // \a out is written only when the result is Ok; both limits are themselves allowed.
  Read readDouble( const QByteArray &text, double &out, double minimum, double maximum )
  {
    if ( text.isEmpty() )
      return Read::Absent;
    // a plain decimal number: no exponents, names (inf, nan) or spaces
    for ( const char c : text )
    {
      if ( !( ( c >= '0' && c <= '9' ) || c == '.' || c == '-' || c == '+' ) )
        return Read::Bad;
    }
    bool ok = false;
    const double v = text.toDouble( &ok );
    if ( !ok || !std::isfinite( v ) )
      return Read::Bad;
    if ( v < minimum || v > maximum )
      return Read::Range;
    out = v;
    return Read::Ok;
  }

  Read readInt( const QByteArray &text, int &out, int minimum, int maximum )
  {
    if ( text.isEmpty() )
      return Read::Absent;
    // Nine characters cannot overflow an int: 999999999 is below 2147483647. Longer text counts as
    // out of range before its characters are looked at.
    if ( text.size() > 9 )
      return Read::Range;
    for ( int i = 0; i < text.size(); ++i )
    {
      const char c = text.at( i );
      if ( !( ( c >= '0' && c <= '9' ) || ( i == 0 && c == '-' ) ) )
        return Read::Bad;
    }
    bool ok = false;
    const int v = text.toInt( &ok );
    if ( !ok )
      return Read::Bad;
    if ( v < minimum || v > maximum )
      return Read::Range;
    out = v;
    return Read::Ok;
  }

  /**
   * An NMEA angle "dddmm.mmmm" with its hemisphere letter: degrees, negative for
   * \a negative. Both fields empty: absent; one without the other: bad.
   */
  Read readAngle( const QByteArray &value, const QByteArray &hemisphere, int maxDegrees, char positive, char negative, double &out )
  {
    if ( value.isEmpty() && hemisphere.isEmpty() )
      return Read::Absent;
    // From here on an empty field is an error, because its partner is present.
    if ( value.isEmpty() || hemisphere.size() != 1 )
      return Read::Bad;
    const char h = hemisphere.at( 0 );
    if ( h != positive && h != negative )
      return Read::Bad;
    double v = 0;
    // The sign comes from the hemisphere letter alone, so a negative number is refused. The upper
    // limit is loose; the real one is checked on the finished angle.
    const Read r = readDouble( value, v, 0, 1e9 );
    if ( r != Read::Ok )
      return r == Read::Absent ? Read::Bad : r;
    // "4807.038" with 'N' gives 48 degrees and 7.038 minutes, so 48 + 7.038 / 60 = 48.1173; with
    // 'S' it gives -48.1173.
    const double degrees = std::floor( v / 100.0 );
    const double minutes = v - degrees * 100.0;
    // Without this check "4875.0" would pass as 48 + 75 / 60 = 49.25 degrees.
    if ( minutes >= 60.0 )
      return Read::Range;
    const double angle = degrees + minutes / 60.0;
    // Compared with the minutes included: "9000.0" is a valid latitude, "9000.6" is 90.01 degrees
    // and is not.
    if ( angle > maxDegrees )
      return Read::Range;
    out = h == negative ? -angle : angle;
    return Read::Ok;
  }

  //! "hhmmss" with optional decimals.
  Read readTime( const QByteArray &text, QTime &out )
  {
    if ( text.isEmpty() )
      return Read::Absent;
    if ( text.size() < 6 )
      return Read::Bad;
    for ( int i = 0; i < 6; ++i )
    {
      if ( text.at( i ) < '0' || text.at( i ) > '9' )
        return Read::Bad;
    }
    const int h = text.mid( 0, 2 ).toInt();
    const int m = text.mid( 2, 2 ).toInt();
    double s = 0;
    // The text from the fifth character on holds the seconds with their decimals. Values from 60
    // up to, but not including, 61 are let through for a leap second.
    const Read r = readDouble( text.mid( 4 ), s, 0, 61 );
    if ( r != Read::Ok )
      return r == Read::Absent ? Read::Bad : r;
    if ( h > 23 || m > 59 || s >= 61 )
      return Read::Range;
    // a leap second shows as the last moment of the minute before
    const int ms = std::min( 59999, static_cast<int>( std::floor( s * 1000.0 + 0.5 ) ) );
    // "123519.25" gives 19250 ms and so 12:35:19.250; 60.5 seconds are held at 59999 ms and show
    // as 59.999.
    out = QTime( h, m, ms / 1000, ms % 1000 );
    return out.isValid() ? Read::Ok : Read::Range;
  }

  //! "ddmmyy"; years 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
  Read readDate( const QByteArray &text, QDate &out )
  {
    if ( text.isEmpty() )
      return Read::Absent;
    if ( text.size() != 6 )
      return Read::Bad;
    for ( const char c : text )
    {
      if ( c < '0' || c > '9' )
        return Read::Bad;
    }
    const int d = text.mid( 0, 2 ).toInt();
    const int m = text.mid( 2, 2 ).toInt();
    const int y = text.mid( 4, 2 ).toInt();
    const QDate date( y < 80 ? 2000 + y : 1900 + y, m, d );
    // Catches days the month does not have, such as "310294", the 31st of February.
    if ( !date.isValid() )
      return Read::Range;
    out = date;
    return Read::Ok;
  }

  //! The result for a field that did not read: bad fields are malformed, the others out of range.
  SkrNmeaParser::Result failure( Read r )
  {
    return r == Read::Range ? SkrNmeaParser::OutOfRange : SkrNmeaParser::Malformed;
  }

  // An absent field is no failure: receivers leave fields empty while they have no value.
  bool failed( Read r )
  {
    return r == Read::Bad || r == Read::Range;
  }

  const double KNOTS_TO_KMH = 1.852;
  // The same ceiling in knots, so that a speed passes or fails alike in either unit.
  const double MAX_SPEED_KNOTS = SkrNmeaParser::MaxSpeedKmh / KNOTS_TO_KMH;
  // a GSV series of 4 satellites a sentence
  const int MAX_GSV_SENTENCES = 32;
}

// \a fields is filled only when the result is Parsed; otherwise it is left empty.
SkrNmeaParser::Result SkrNmeaParser::split( const char *data, int length, QList<QByteArray> &fields )
{
  fields.clear();
  if ( !data || length <= 0 )
    return Malformed;
  // Line ends go first, so they count neither towards the length limit nor for the place of the
  // checksum.
  while ( length > 0 && ( data[length - 1] == '\n' || data[length - 1] == '\r' ) )
    --length;
  if ( length > MaxSentenceLength )
    return TooLong;
  if ( length < 1 || data[0] != '$' )
    return Malformed;
  int star = -1;
  for ( int i = 0; i < length; ++i )
  {
    const unsigned char c = static_cast<unsigned char>( data[i] );
    // Only printable ASCII is taken; control characters and bytes above 0x7e refuse the whole
    // sentence.
    if ( c < 0x20 || c > 0x7e )
      return Malformed;
    if ( c == '*' && star < 0 )
      star = i;
  }
  // The checksum is required here: a sentence without one is refused, not taken unchecked.
  if ( star < 0 )
    return BadChecksum;
  // The star must be third from the end, which also keeps the two reads after it within the data.
  if ( star != length - 3 )
    return Malformed;

  auto hexValue = []( char c ) -> int
  {
    if ( c >= '0' && c <= '9' )
      return c - '0';
    if ( c >= 'A' && c <= 'F' )
      return c - 'A' + 10;
    if ( c >= 'a' && c <= 'f' )
      return c - 'a' + 10;
    return -1;
  };
  const int high = hexValue( data[star + 1] );
  const int low = hexValue( data[star + 2] );
  if ( high < 0 || low < 0 )
    return Malformed;
  // The sum is the XOR of the bytes between '$' and '*', without these two.
  unsigned char sum = 0;
  for ( int i = 1; i < star; ++i )
    sum ^= static_cast<unsigned char>( data[i] );
  // The digits "47" give 4 << 4 | 7 = 71, which the sum must equal.
  if ( sum != ( high << 4 | low ) )
    return BadChecksum;

  // Empty fields are kept, so each value stays at its fixed index: "GPGGA,1,,2" gives four fields,
  // the third one empty.
  fields = QByteArray( data + 1, star - 1 ).split( ',' );
  return Parsed;
}

// "GPGGA" and "GNGGA" both give "GGA", so the talker does not matter for choosing a reader. An
// empty result matches no known type.
QByteArray SkrNmeaParser::sentenceType( const QByteArray &address )
{
  // a talker of two letters and a type of three; proprietary sentences ("P...") have neither
  if ( address.size() != 5 || address.startsWith( 'P' ) )
    return QByteArray();
  for ( const char c : address )
  {
    if ( !( ( c >= 'A' && c <= 'Z' ) || ( c >= '0' && c <= '9' ) ) )
      return QByteArray();
  }
  return address.mid( 2 );
}

// The counterpart of split(): \a body comes without '$' and '*'. The sum is padded to the two
// digits split() asks for, so 7 becomes "07".
QByteArray SkrNmeaParser::withChecksum( const QByteArray &body )
{
  unsigned char sum = 0;
  for ( const char c : body )
    sum ^= static_cast<unsigned char>( c );
  return '$' + body + '*' + QByteArray::number( sum, 16 ).rightJustified( 2, '0' ).toUpper();
}

void SkrNmeaParser::reset()
{
  // Half-received series go as well, so a GSV series must then start again with its first
  // sentence.
  mSeries.clear();
  mDate = QDate();
}

SkrNmeaParser::Result SkrNmeaParser::parse( const char *data, int length, SkrGPSInformation &info )
{
  QList<QByteArray> fields;
  const Result r = split( data, length, fields );
  if ( r != Parsed )
    return r;
  return parseKnown( fields, info );
}

// Expects fields from split(), as the checksum is not looked at again.
SkrNmeaParser::Result SkrNmeaParser::parseKnown( const QList<QByteArray> &fields, SkrGPSInformation &info )
{
  const QByteArray type = sentenceType( fields.value( 0 ) );
  if ( type == "GGA" )
    return readGGA( fields, info );
  if ( type == "RMC" )
    return readRMC( fields, info );
  if ( type == "GSV" )
    return readGSV( fields, info );
  if ( type == "GSA" )
    return readGSA( fields, info );
  if ( type == "VTG" )
    return readVTG( fields, info );
  return Unsupported;
}

SkrNmeaParser::Result SkrNmeaParser::parseTyped( const char *data, int length, const char *type, SkrGPSInformation &info )
{
  QList<QByteArray> fields;
  const Result r = split( data, length, fields );
  if ( r != Parsed )
    return r;
  // Tested before any reader runs, so a sentence of another type changes neither the record nor
  // the parser.
  if ( sentenceType( fields.value( 0 ) ) != type )
    return Unsupported;
  return parseKnown( fields, info );
}

SkrNmeaParser::Result SkrNmeaParser::parseGGA( const char *data, int length, SkrGPSInformation &info )
{
  return parseTyped( data, length, "GGA", info );
}

SkrNmeaParser::Result SkrNmeaParser::parseRMC( const char *data, int length, SkrGPSInformation &info )
{
  return parseTyped( data, length, "RMC", info );
}

SkrNmeaParser::Result SkrNmeaParser::parseGSV( const char *data, int length, SkrGPSInformation &info )
{
  return parseTyped( data, length, "GSV", info );
}

SkrNmeaParser::Result SkrNmeaParser::parseGSA( const char *data, int length, SkrGPSInformation &info )
{
  return parseTyped( data, length, "GSA", info );
}

SkrNmeaParser::Result SkrNmeaParser::parseVTG( const char *data, int length, SkrGPSInformation &info )
{
  return parseTyped( data, length, "VTG", info );
}

SkrNmeaParser::Result SkrNmeaParser::readGGA( const QList<QByteArray> &f, SkrGPSInformation &info )
{
  // GGA,time,lat,N/S,lon,E/W,quality,satellites,hdop,altitude,M,geoid separation,M,age,station
  if ( f.size() < 10 )
    return Malformed;
  // Ten fields reach up to the altitude at index 9; what follows is optional.
  QTime time;
  double latitude = 0, longitude = 0, hdop = 0, elevation = 0;
  int quality = 0, satellites = 0;
  const Read rTime = readTime( field( f, 1 ), time );
  const Read rLat = readAngle( field( f, 2 ), field( f, 3 ), 90, 'N', 'S', latitude );
  const Read rLon = readAngle( field( f, 4 ), field( f, 5 ), 180, 'E', 'W', longitude );
  const Read rQuality = readInt( field( f, 6 ), quality, 0, 9 );
  const Read rSatellites = readInt( field( f, 7 ), satellites, 0, 99 );
  const Read rHdop = readDouble( field( f, 8 ), hdop, 0, SkrNmeaParser::MaxDop );
  const Read rElevation = readDouble( field( f, 9 ), elevation, SkrNmeaParser::MinElevation, SkrNmeaParser::MaxElevation );
  for ( const Read r : { rTime, rLat, rLon, rQuality, rSatellites, rHdop, rElevation } )
  {
    if ( failed( r ) )
      return failure( r );
  }
  // A latitude without a longitude, or the reverse, would mix an old and a new coordinate in the
  // record.
  if ( ( rLat == Read::Ok ) != ( rLon == Read::Ok ) )
    return Malformed;
  // The altitude is stored as metres, so another unit is refused; a missing unit is accepted.
  if ( !field( f, 10 ).isEmpty() && field( f, 10 ) != "M" )
    return Malformed;

  if ( rTime == Read::Ok )
  {
    // the time of day on the date of the last RMC, else on the date the record has, else today
    QDate date = mDate;
    if ( !date.isValid() )
      date = info.utcDateTime.isValid() ? info.utcDateTime.date() : QDateTime::currentDateTimeUtc().date();
    info.utcDateTime = QDateTime( date, time, Qt::UTC );
  }
  // The longitude was read too, as the check above lets the two through only together.
  if ( rLat == Read::Ok )
  {
    info.latitude = latitude;
    info.longitude = longitude;
  }
  // An empty field leaves the earlier value in the record, here and below.
  if ( rQuality == Read::Ok )
    info.quality = quality;
  if ( rSatellites == Read::Ok )
    info.satellitesUsed = satellites;
  if ( rHdop == Read::Ok )
    info.hdop = hdop;
  if ( rElevation == Read::Ok )
    info.elevation = elevation;
  return Parsed;
}

SkrNmeaParser::Result SkrNmeaParser::readRMC( const QList<QByteArray> &f, SkrGPSInformation &info )
{
  // RMC,time,status,lat,N/S,lon,E/W,speed (knots),course,date,variation,E/W[,mode]
  if ( f.size() < 10 )
    return Malformed;
  QTime time;
  QDate date;
  double latitude = 0, longitude = 0, knots = 0, course = 0;
  const QByteArray &status = field( f, 2 );
  // Anything but 'A', 'V' or an empty field is refused before the record is touched.
  if ( !status.isEmpty() && status != "A" && status != "V" )
    return Malformed;
  const Read rTime = readTime( field( f, 1 ), time );
  const Read rLat = readAngle( field( f, 3 ), field( f, 4 ), 90, 'N', 'S', latitude );
  const Read rLon = readAngle( field( f, 5 ), field( f, 6 ), 180, 'E', 'W', longitude );
  const Read rSpeed = readDouble( field( f, 7 ), knots, 0, MAX_SPEED_KNOTS );
  const Read rCourse = readDouble( field( f, 8 ), course, 0, 360 );
  const Read rDate = readDate( field( f, 9 ), date );
  for ( const Read r : { rTime, rLat, rLon, rSpeed, rCourse, rDate } )
  {
    if ( failed( r ) )
      return failure( r );
  }
  if ( ( rLat == Read::Ok ) != ( rLon == Read::Ok ) )
    return Malformed;

  if ( !status.isEmpty() )
    info.status = QLatin1Char( status.at( 0 ) );
  // Kept even when the time is missing, because a later GGA combines its time with this date.
  if ( rDate == Read::Ok )
    mDate = date;
  // The record's time changes only when both parts came in this sentence.
  if ( rTime == Read::Ok && rDate == Read::Ok )
    info.utcDateTime = QDateTime( date, time, Qt::UTC );
  if ( rLat == Read::Ok )
  {
    info.latitude = latitude;
    info.longitude = longitude;
  }
  // 10 knots become 18.52 km/h.
  if ( rSpeed == Read::Ok )
    info.speed = knots * KNOTS_TO_KMH;
  if ( rCourse == Read::Ok )
    info.direction = course;
  return Parsed;
}

SkrNmeaParser::Result SkrNmeaParser::readGSV( const QList<QByteArray> &f, SkrGPSInformation &info )
{
  // GSV,sentences,number,satellites in view,{prn,elevation,azimuth,snr} up to four times[,signal]
  if ( f.size() < 4 )
    return Malformed;
  int total = 0, number = 0, inView = 0;
  const Read rTotal = readInt( field( f, 1 ), total, 1, MAX_GSV_SENTENCES );
  const Read rNumber = readInt( field( f, 2 ), number, 1, MAX_GSV_SENTENCES );
  const Read rInView = readInt( field( f, 3 ), inView, 0, 255 );
  for ( const Read r : { rTotal, rNumber, rInView } )
  {
    // Without all three numbers the sentence has no place in a series, so here an empty field is
    // an error.
    if ( r == Read::Absent )
      return Malformed;
    if ( failed( r ) )
      return failure( r );
  }
  if ( number > total )
    return OutOfRange;

  QList<SkrSatelliteInfo> satellites;
  // The division drops a trailing signal field: 21 fields give (21 - 4) / 4 = 4 groups, and 9
  // fields give 1.
  const int groups = std::min( 4, ( f.size() - 4 ) / 4 );
  for ( int g = 0; g < groups; ++g )
  {
    const int i = 4 + 4 * g;
    SkrSatelliteInfo sat;
    const Read rPrn = readInt( field( f, i ), sat.id, 1, SkrNmeaParser::MaxPrn );
    const Read rElevation = readInt( field( f, i + 1 ), sat.elevation, 0, 90 );
    const Read rAzimuth = readInt( field( f, i + 2 ), sat.azimuth, 0, 360 );
    const Read rSignal = readInt( field( f, i + 3 ), sat.signal, 0, 99 );
    for ( const Read r : { rPrn, rElevation, rAzimuth, rSignal } )
    {
      if ( failed( r ) )
        return failure( r );
    }
    // receivers pad the last sentence of a series with empty groups
    if ( rPrn == Read::Absent )
      continue;
    // North may come as 0 or as 360; the record holds it as 0.
    if ( sat.azimuth == 360 )
      sat.azimuth = 0;
    satellites << sat;
  }

  const QByteArray talker = field( f, 0 ).left( 2 );
  int s = 0;
  // Series are kept apart by talker, so those of "GP" and "GL" may arrive interleaved.
  while ( s < mSeries.size() && mSeries.at( s ).talker != talker )
    ++s;
  if ( s == mSeries.size() )
  {
    // The limit keeps the list from growing with every new talker a device sends.
    if ( mSeries.size() >= MaxTalkers )
      return OutOfRange;
    SatelliteSeries added;
    added.talker = talker;
    mSeries << added;
  }
  SatelliteSeries &series = mSeries[s];

  // The first sentence starts afresh, even when the series before it never ended.
  if ( number == 1 )
  {
    series.total = total;
    series.next = 1;
    series.receiving.clear();
    info.satInfoComplete = false;
  }
  // After 1 of 3 the next number is 2, so 3 of 3 is refused. As numbers start at 1, a next of 0
  // matches none, and the rest of a broken series is refused too.
  if ( number != series.next || total != series.total )
  {
    // a sentence of the series went missing: wait for the next series
    series.next = 0;
    series.receiving.clear();
    return Malformed;
  }
  // Satellites beyond the limit are dropped, but the sentence still counts as part of the series.
  for ( const SkrSatelliteInfo &sat : satellites )
  {
    if ( series.receiving.size() < MaxSatellites )
      series.receiving << sat;
  }
  ++series.next;
  if ( number == total )
  {
    // The finished list is replaced only now, so the record keeps the previous satellites while a
    // new series comes in.
    series.complete = series.receiving;
    series.receiving.clear();
    series.next = 0;
    publishSatellites( info );
    info.satInfoComplete = true;
  }
  return Parsed;
}

// Rebuilds the list from the finished series of all talkers, so that a new series of one does not
// remove the satellites of another.
void SkrNmeaParser::publishSatellites( SkrGPSInformation &info ) const
{
  info.satellitesInView.clear();
  for ( const SatelliteSeries &series : mSeries )
  {
    // A copy, so that the mark set below stays out of the stored series.
    for ( SkrSatelliteInfo sat : series.complete )
    {
      if ( info.satellitesInView.size() >= MaxSatellites )
        return;
      // The satellites used come from the last GSA; until one is read, none is marked.
      sat.inUse = info.satPrn.contains( sat.id );
      info.satellitesInView << sat;
    }
  }
}

SkrNmeaParser::Result SkrNmeaParser::readGSA( const QList<QByteArray> &f, SkrGPSInformation &info )
{
  // GSA,mode,fix type,12 satellite ids,pdop,hdop,vdop[,system]
  if ( f.size() < 18 )
    return Malformed;
  // Eighteen fields reach up to the vertical precision at index 17.
  const QByteArray &mode = field( f, 1 );
  if ( !mode.isEmpty() && mode != "A" && mode != "M" )
    return Malformed;
  int fixType = 0;
  double pdop = 0, hdop = 0, vdop = 0;
  const Read rFix = readInt( field( f, 2 ), fixType, 1, 3 );
  const Read rPdop = readDouble( field( f, 15 ), pdop, 0, SkrNmeaParser::MaxDop );
  const Read rHdop = readDouble( field( f, 16 ), hdop, 0, SkrNmeaParser::MaxDop );
  const Read rVdop = readDouble( field( f, 17 ), vdop, 0, SkrNmeaParser::MaxDop );
  for ( const Read r : { rFix, rPdop, rHdop, rVdop } )
  {
    if ( failed( r ) )
      return failure( r );
  }
  QList<int> used;
  // Twelve slots for satellite ids, the unused ones empty: a fix from five satellites leaves seven
  // of them blank.
  for ( int i = 3; i <= 14; ++i )
  {
    int prn = 0;
    const Read r = readInt( field( f, i ), prn, 1, SkrNmeaParser::MaxPrn );
    if ( failed( r ) )
      return failure( r );
    if ( r == Read::Ok )
      used << prn;
  }

  if ( !mode.isEmpty() )
    info.fixMode = QLatin1Char( mode.at( 0 ) );
  if ( rFix == Read::Ok )
    info.fixType = fixType;
  if ( rPdop == Read::Ok )
    info.pdop = pdop;
  if ( rHdop == Read::Ok )
    info.hdop = hdop;
  if ( rVdop == Read::Ok )
    info.vdop = vdop;
  // Replaced even by an empty list, unlike the values above: no ids means that no satellite is
  // used.
  info.satPrn = used;
  // Satellites already listed are marked again, so GSA and GSV may come in either order.
  for ( SkrSatelliteInfo &sat : info.satellitesInView )
    sat.inUse = used.contains( sat.id );
  return Parsed;
}

SkrNmeaParser::Result SkrNmeaParser::readVTG( const QList<QByteArray> &f, SkrGPSInformation &info )
{
  // VTG,course,T,magnetic course,M,speed,N,speed,K[,mode]
  if ( f.size() < 9 )
    return Malformed;
  // Nine fields reach up to the unit of the second speed at index 8. The magnetic course and the
  // unit letters are not looked at.
  double course = 0, knots = 0, kmh = 0;
  const Read rCourse = readDouble( field( f, 1 ), course, 0, 360 );
  const Read rKnots = readDouble( field( f, 5 ), knots, 0, MAX_SPEED_KNOTS );
  const Read rKmh = readDouble( field( f, 7 ), kmh, 0, SkrNmeaParser::MaxSpeedKmh );
  for ( const Read r : { rCourse, rKnots, rKmh } )
  {
    if ( failed( r ) )
      return failure( r );
  }
  if ( rCourse == Read::Ok )
    info.direction = course;
  // The km/h value needs no conversion and is preferred; the knots serve only when it is empty.
  // With neither, the old speed stays.
  if ( rKmh == Read::Ok )
    info.speed = kmh;
  else if ( rKnots == Read::Ok )
    info.speed = knots * KNOTS_TO_KMH;
  return Parsed;
}
