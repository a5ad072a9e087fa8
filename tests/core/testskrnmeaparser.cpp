/*
 * Feeds NMEA sentences to the parser and checks both the returned result and the record it fills.
 * A table of single sentences starts every row from the same filled record, so that a field left
 * alone can be told from one that was written. The other parser tests keep one parser over several
 * sentences, because the date, the satellites in use and unfinished satellite series carry over
 * from one to the next. Bodies without framing pass through sentence(), while rows about framing
 * or checksums spell out the raw bytes. A last table checks how the record itself decides whether
 * it has a fix.
 */
#include "skrtestutils.h"

#include "skrgpsinformation.h"
#include "skrnmeaparser.h"

#include <cmath>

// Lets the enum be a column of a test table. It has to stand at namespace scope, ahead of the
// first use of the type in addColumn() or QFETCH.
Q_DECLARE_METATYPE( SkrNmeaParser::Result )

// The NMEA 0183 reader: what a sentence changes, and that a sentence failing any check
// (framing, checksum, length, fields, ranges) changes nothing.
class TestSkrNmeaParser : public QObject
{
    Q_OBJECT

  private:
    // Adds the dollar sign and a matching checksum to a bare body, so that a row built with it
    // fails for the reason it names and not for its checksum. The body ends at its first zero
    // byte.
    static QByteArray sentence( const char *body )
    {
      return SkrNmeaParser::withChecksum( QByteArray( body ) );
    }

    //! A record with values a sentence that fails must leave as they are.
    static SkrGPSInformation known()
    {
      // Fields not set here keep the defaults of the record; same() compares most of those as
      // well.
      SkrGPSInformation info;
      info.latitude = 10;
      info.longitude = 20;
      info.elevation = 5;
      info.speed = 1;
      info.direction = 2;
      info.hdop = 3;
      info.quality = 1;
      info.satellitesUsed = 4;
      info.status = QLatin1Char( 'A' );
      return info;
    }

    static bool same( const SkrGPSInformation &a, const SkrGPSInformation &b )
    {
      // Exact comparison of doubles is right here, because the values must be untouched, not
      // computed again. Satellites in view are compared by number, not by content.
      return a.latitude == b.latitude && a.longitude == b.longitude && a.elevation == b.elevation && a.speed == b.speed
             && a.direction == b.direction && a.hdop == b.hdop && a.pdop == b.pdop && a.vdop == b.vdop
             && a.quality == b.quality && a.satellitesUsed == b.satellitesUsed && a.status == b.status
             && a.fixType == b.fixType && a.fixMode == b.fixMode && a.utcDateTime == b.utcDateTime
             && a.satPrn == b.satPrn && a.satellitesInView.size() == b.satellitesInView.size();
    }

    //! The value of \a name in \a info, as the table names it.
    static QVariant member( const SkrGPSInformation &info, const QString &name )
    {
      if ( name == QLatin1String( "latitude" ) ) return info.latitude;
      if ( name == QLatin1String( "longitude" ) ) return info.longitude;
      if ( name == QLatin1String( "elevation" ) ) return info.elevation;
      if ( name == QLatin1String( "speed" ) ) return info.speed;
      if ( name == QLatin1String( "direction" ) ) return info.direction;
      if ( name == QLatin1String( "hdop" ) ) return info.hdop;
      if ( name == QLatin1String( "pdop" ) ) return info.pdop;
      if ( name == QLatin1String( "vdop" ) ) return info.vdop;
      if ( name == QLatin1String( "quality" ) ) return info.quality;
      if ( name == QLatin1String( "satellitesUsed" ) ) return info.satellitesUsed;
      if ( name == QLatin1String( "fixType" ) ) return info.fixType;
      if ( name == QLatin1String( "status" ) ) return QString( info.status );
      if ( name == QLatin1String( "fixMode" ) ) return QString( info.fixMode );
      // The text ends in "Z" only for a UTC time, so comparing it checks the time zone along with
      // date and time.
      if ( name == QLatin1String( "utc" ) ) return info.utcDateTime.toString( Qt::ISODateWithMs );
      if ( name == QLatin1String( "satPrn" ) )
      {
        QStringList list;
        for ( int prn : info.satPrn )
          list << QString::number( prn );
        return list.join( ',' );
      }
      // An invalid value converts to 0.0 or to empty text, so a mistyped name in the table fails
      // unless the expected value is one of these.
      return QVariant();
    }

  private slots:
    // Positions come as degrees and minutes run together: 4807.038 is 48 degrees and 7.038
    // minutes, and 48 + 7.038 / 60 = 48.1173. The map lists only the fields a row cares about. For
    // rows that are refused it stays empty, since the whole record is compared instead.
    void sentences_data()
    {
      QTest::addColumn<QByteArray>( "text" );
      QTest::addColumn<SkrNmeaParser::Result>( "result" );
      QTest::addColumn<QVariantMap>( "expected" );

      // textbook sentences with their own checksums
      QTest::newRow( "GGA" ) << QByteArray( "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47" ) << SkrNmeaParser::Parsed
                             << QVariantMap { { "latitude", 48.1173 }, { "longitude", 11.0 + 31.0 / 60.0 }, { "quality", 1 },
        { "satellitesUsed", 8 }, { "hdop", 0.9 }, { "elevation", 545.4 } };
      // The speed arrives in knots and is kept in km/h: 22.4 * 1.852 = 41.4848. The date is day,
      // month and two-digit year, so 230394 is 23 March 1994. The line ending after the checksum
      // must be accepted too.
      QTest::newRow( "RMC" ) << QByteArray( "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n" ) << SkrNmeaParser::Parsed
                             << QVariantMap { { "status", "A" }, { "latitude", 48.1173 }, { "speed", 22.4 * 1.852 }, { "direction", 84.4 },
        { "utc", "1994-03-23T12:35:19.000Z" } };
      // The sentence gives the speed twice, as 5.5 knots and 10.2 km/h. Expecting exactly 10.2
      // shows that the km/h field is read, as converting the knots would give 10.186.
      QTest::newRow( "VTG" ) << QByteArray( "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48" ) << SkrNmeaParser::Parsed
                             << QVariantMap { { "direction", 54.7 }, { "speed", 10.2 } };
      // There are twelve places for satellite numbers, and empty ones are skipped wherever they
      // occur. The three values after them are pdop, hdop and vdop, in that order.
      QTest::newRow( "GSA" ) << QByteArray( "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39" ) << SkrNmeaParser::Parsed
                             << QVariantMap { { "fixMode", "A" }, { "fixType", 3 }, { "pdop", 2.5 }, { "hdop", 1.3 }, { "vdop", 2.1 },
        { "satPrn", "4,5,9,12,24" } };

      // other talkers, the southern and western hemispheres, a lower-case checksum
      QTest::newRow( "lower-case checksum" ) << QByteArray( "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a" )
                                             << SkrNmeaParser::Parsed << QVariantMap { { "direction", 84.4 } };
      // The sign applies to the whole value, not just to the degrees: 3351.600 S is -(33 + 0.86) =
      // -33.86. A negative altitude is valid as well.
      QTest::newRow( "south west" ) << sentence( "GNGGA,000001.5,3351.600,S,15112.600,W,2,12,1.1,-12.5,M,,M,," ) << SkrNmeaParser::Parsed
                                    << QVariantMap { { "latitude", -( 33 + 51.6 / 60 ) }, { "longitude", -( 151 + 12.6 / 60 ) }, { "quality", 2 },
        { "elevation", -12.5 } };
      // The limits are inclusive: 90 and 180 degrees pass here, while 91 and 181 are refused
      // further down.
      QTest::newRow( "the poles and the date line are places" ) << sentence( "GPGGA,235959.99,9000.000,N,18000.000,E,1,04,1.0,0.0,M,,M,," )
          << SkrNmeaParser::Parsed << QVariantMap { { "latitude", 90.0 }, { "longitude", 180.0 } };
      // QTime has no second 60, so the time is held at the last millisecond of that minute and
      // stays on 31 December instead of moving into the next year.
      QTest::newRow( "leap second" ) << sentence( "GPRMC,235960,A,4807.038,N,01131.000,E,0,0,311216,,,A" ) << SkrNmeaParser::Parsed
                                     << QVariantMap { { "utc", "2016-12-31T23:59:59.999Z" } };
      // no fix yet: the empty fields leave the position alone
      QTest::newRow( "GGA without fix" ) << sentence( "GPGGA,120000.00,,,,,0,00,99.9,,M,,M,," ) << SkrNmeaParser::Parsed
                                         << QVariantMap { { "latitude", 10.0 }, { "longitude", 20.0 }, { "quality", 0 }, { "elevation", 5.0 } };
      // The status changes from the "A" of the starting record to "V", while the empty latitude
      // leaves 10 in place.
      QTest::newRow( "RMC void" ) << sentence( "GPRMC,120000.00,V,,,,,,,140324,,,N" ) << SkrNmeaParser::Parsed
                                  << QVariantMap { { "status", "V" }, { "latitude", 10.0 } };

      // sentences that change nothing
      QTest::newRow( "bad checksum" ) << QByteArray( "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48" ) << SkrNmeaParser::BadChecksum << QVariantMap();
      QTest::newRow( "no checksum" ) << QByteArray( "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," ) << SkrNmeaParser::BadChecksum << QVariantMap();
      // A sentence cut in the middle of a field has lost its checksum too, so it gets the same
      // result as one sent without any.
      QTest::newRow( "cut off" ) << QByteArray( "$GPGGA,123519,4807.038,N,0113" ) << SkrNmeaParser::BadChecksum << QVariantMap();
      // The checksum is valid here, so it is the field count that has to be noticed.
      QTest::newRow( "too few fields" ) << sentence( "GPGGA,123519,4807.038,N,01131.000,E,1,08" ) << SkrNmeaParser::Malformed << QVariantMap();
      QTest::newRow( "checksum not at the end" ) << QByteArray( "$GPVTG,054.7,T*48,M,005.5,N,010.2,K" ) << SkrNmeaParser::Malformed << QVariantMap();
      QTest::newRow( "no dollar" ) << QByteArray( "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48" ) << SkrNmeaParser::Malformed << QVariantMap();
      QTest::newRow( "empty" ) << QByteArray() << SkrNmeaParser::Malformed << QVariantMap();
      // The comma ends the hex escape, which would otherwise swallow any hex digits that follow.
      // The checksum covers the control character and matches, so the character itself must be
      // refused.
      QTest::newRow( "control character" ) << sentence( "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545\x01,M,46.9,M,," ) << SkrNmeaParser::Malformed << QVariantMap();
      // The body alone has 306 characters. The temporary array lives until the end of the full
      // statement, so the pointer passed to sentence() stays valid during the call.
      QTest::newRow( "huge" ) << sentence( ( "GPGGA," + QByteArray( 300, '1' ) ).constData() ) << SkrNmeaParser::TooLong << QVariantMap();
      QTest::newRow( "letters in a number" ) << sentence( "GPGGA,123519,4807.0x8,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," ) << SkrNmeaParser::Malformed << QVariantMap();
      // A general number conversion would read 5e4 as 50000, so the form of a field has to be
      // checked as well as its value.
      QTest::newRow( "exponent" ) << sentence( "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,5e4,M,46.9,M,," ) << SkrNmeaParser::Malformed << QVariantMap();
      // Common conversions such as strtod() accept "nan", and a NaN compares false with both ends
      // of a range. A check for "too small or too large" would let it through, so it must be
      // refused as text.
      QTest::newRow( "nan" ) << sentence( "GPVTG,nan,T,,M,5.5,N,10.2,K" ) << SkrNmeaParser::Malformed << QVariantMap();
      QTest::newRow( "unknown hemisphere" ) << sentence( "GPGGA,123519,4807.038,X,01131.000,E,1,08,0.9,545.4,M,46.9,M,," ) << SkrNmeaParser::Malformed << QVariantMap();
      // Half a position is an error, unlike a wholly empty one, which leaves the old position
      // alone.
      QTest::newRow( "latitude without longitude" ) << sentence( "GPGGA,123519,4807.038,N,,,1,08,0.9,545.4,M,46.9,M,," ) << SkrNmeaParser::Malformed << QVariantMap();
      QTest::newRow( "latitude 91" ) << sentence( "GPGGA,123519,9100.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," ) << SkrNmeaParser::OutOfRange << QVariantMap();
      // Added up, 48 degrees and 60 minutes give 49, a valid latitude. The minutes therefore need
      // a range check of their own.
      QTest::newRow( "minute 60" ) << sentence( "GPGGA,123519,4860.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," ) << SkrNmeaParser::OutOfRange << QVariantMap();
      QTest::newRow( "longitude 181" ) << sentence( "GPRMC,123519,A,4807.038,N,18100.000,E,022.4,084.4,230394,003.1,W" ) << SkrNmeaParser::OutOfRange << QVariantMap();
      QTest::newRow( "hour 25" ) << sentence( "GPGGA,253519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," ) << SkrNmeaParser::OutOfRange << QVariantMap();
      QTest::newRow( "32 March" ) << sentence( "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,320394,003.1,W" ) << SkrNmeaParser::OutOfRange << QVariantMap();
      QTest::newRow( "course 361" ) << sentence( "GPVTG,361.0,T,,M,5.5,N,10.2,K" ) << SkrNmeaParser::OutOfRange << QVariantMap();
      // The bound lies above the 99.9 that the row without a fix sends and that has to be
      // accepted.
      QTest::newRow( "hdop 150" ) << sentence( "GPGGA,123519,4807.038,N,01131.000,E,1,08,150,545.4,M,46.9,M,," ) << SkrNmeaParser::OutOfRange << QVariantMap();
      QTest::newRow( "quality 12" ) << sentence( "GPGGA,123519,4807.038,N,01131.000,E,12,08,0.9,545.4,M,46.9,M,," ) << SkrNmeaParser::OutOfRange << QVariantMap();
      QTest::newRow( "negative speed" ) << sentence( "GPVTG,054.7,T,,M,-5.5,N,-10.2,K" ) << SkrNmeaParser::OutOfRange << QVariantMap();
      QTest::newRow( "altitude beyond space" ) << sentence( "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,99999999,M,46.9,M,," ) << SkrNmeaParser::OutOfRange << QVariantMap();
      // Larger than a 32-bit integer can hold, so it must be reported as out of range and not wrap
      // round to some small count.
      QTest::newRow( "huge integer" ) << sentence( "GPGGA,123519,4807.038,N,01131.000,E,1,99999999999,0.9,545.4,M,46.9,M,," ) << SkrNmeaParser::OutOfRange << QVariantMap();
      QTest::newRow( "fix type 4" ) << sentence( "GPGSA,A,4,04,,,,,,,,,,,,2.5,1.3,2.1" ) << SkrNmeaParser::OutOfRange << QVariantMap();
      // The sentence is well formed with a valid checksum, which keeps a type the parser does not
      // read apart from damaged input.
      QTest::newRow( "unknown type" ) << sentence( "GPZDA,201530.00,04,07,2002,00,00" ) << SkrNmeaParser::Unsupported << QVariantMap();
      QTest::newRow( "proprietary" ) << sentence( "PGRME,15.0,M,45.0,M,25.0,M" ) << SkrNmeaParser::Unsupported << QVariantMap();
    }

    void sentences()
    {
      QFETCH( QByteArray, text );
      QFETCH( SkrNmeaParser::Result, result );
      QFETCH( QVariantMap, expected );

      SkrNmeaParser parser;
      SkrGPSInformation info = known();
      QCOMPARE( parser.parse( text.constData(), text.size(), info ), result );
      // Any result but Parsed must leave the record exactly as it was, even if the fields before
      // the bad one were good.
      if ( result != SkrNmeaParser::Parsed )
      {
        QVERIFY( same( info, known() ) );
        return;
      }
      for ( auto it = expected.constBegin(); it != expected.constEnd(); ++it )
      {
        const QVariant actual = member( info, it.key() );
        // Doubles get a tolerance, because degrees plus minutes / 60 may round differently in
        // parser and table. Other values are compared as text, so a whole number expected of a
        // double field should be written as 5.0 to come this way.
        if ( it.value().type() == QVariant::Double )
          QVERIFY2( std::fabs( actual.toDouble() - it.value().toDouble() ) < 1e-9,
                    qPrintable( QStringLiteral( "%1: %2 != %3" ).arg( it.key() ).arg( actual.toDouble(), 0, 'g', 12 ).arg( it.value().toDouble(), 0, 'g', 12 ) ) );
        else
          QCOMPARE( actual.toString(), it.value().toString() );
      }
    }

    void typedEntries()
    {
      // the sentence methods of one type refuse other types
      SkrNmeaParser parser;
      SkrGPSInformation info = known();
      const QByteArray vtg( "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48" );
      QCOMPARE( parser.parseGGA( vtg.constData(), vtg.size(), info ), SkrNmeaParser::Unsupported );
      QVERIFY( same( info, known() ) );
      // The same bytes pass through the matching method, so the refusal above was due to the type
      // alone.
      QCOMPARE( parser.parseVTG( vtg.constData(), vtg.size(), info ), SkrNmeaParser::Parsed );
      // The length claims ten bytes, but a null pointer must be refused before anything is read.
      QCOMPARE( parser.parseVTG( nullptr, 10, info ), SkrNmeaParser::Malformed );
      // a length that stops short of the checksum
      QCOMPARE( parser.parseVTG( vtg.constData(), vtg.size() - 3, info ), SkrNmeaParser::BadChecksum );
    }

    void timeOfDayTakesTheDateOfTheLastRmc()
    {
      // One parser for both sentences: a GGA carries a time but no date, so the parser has to
      // remember the date of the RMC.
      SkrNmeaParser parser;
      SkrGPSInformation info;
      const QByteArray rmc = sentence( "GPRMC,235959,A,4807.038,N,01131.000,E,0,0,140324,,,A" );
      const QByteArray gga = sentence( "GPGGA,000001,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," );
      QCOMPARE( parser.parse( rmc.constData(), rmc.size(), info ), SkrNmeaParser::Parsed );
      QCOMPARE( parser.parse( gga.constData(), gga.size(), info ), SkrNmeaParser::Parsed );
      // The date is taken over as it stands. After 23:59:59 on 14 March, a GGA of 00:00:01 is
      // still dated 14 March until another RMC brings a new date.
      QCOMPARE( info.utcDateTime, QDateTime( QDate( 2024, 3, 14 ), QTime( 0, 0, 1 ), Qt::UTC ) );
      // Checked separately, because QDateTime compares points in time, and a local time for the
      // same instant would count as equal.
      QCOMPARE( info.utcDateTime.timeSpec(), Qt::UTC );
    }

    void satelliteSeries()
    {
      SkrNmeaParser parser;
      SkrGPSInformation info;
      auto feed = [&]( const char *body ) -> SkrNmeaParser::Result
      {
        const QByteArray s = sentence( body );
        return parser.parse( s.constData(), s.size(), info );
      };

      // the satellites used come before the series: they mark the satellites in view
      QCOMPARE( feed( "GPGSA,A,3,04,09,,,,,,,,,,,1.8,0.9,1.5" ), SkrNmeaParser::Parsed );
      // A GSV starts with the number of sentences, its own number and the total of satellites,
      // followed by up to four groups of number, elevation, azimuth and signal. Ten satellites
      // therefore take three sentences: 4 + 4 + 2.
      QCOMPARE( feed( "GPGSV,3,1,10,04,40,080,42,05,15,200,28,09,60,300,45,12,25,020,35" ), SkrNmeaParser::Parsed );
      QVERIFY( !info.satInfoComplete );
      // Satellites of an unfinished series are held back in the parser, so a reader of the record
      // does not see a partial list.
      QVERIFY( info.satellitesInView.isEmpty() );
      QCOMPARE( feed( "GPGSV,3,2,10,24,70,120,47,25,10,250,22,29,35,170,38,31,05,330," ), SkrNmeaParser::Parsed );
      // the last sentence of a series padded with empty groups; an azimuth of 360 is north
      QCOMPARE( feed( "GPGSV,3,3,10,32,90,360,50,33,00,000,,,,,,,,," ), SkrNmeaParser::Parsed );
      QVERIFY( info.satInfoComplete );
      QCOMPARE( info.satellitesInView.size(), 10 );
      const SkrSatelliteInfo first = info.satellitesInView.at( 0 );
      QCOMPARE( first.id, 4 );
      QCOMPARE( first.elevation, 40 );
      QCOMPARE( first.azimuth, 80 );
      QCOMPARE( first.signal, 42 );
      // Satellite 4 was named in the GSA above and satellite 5 was not, so only the first of the
      // two is marked.
      QVERIFY( first.inUse );
      QVERIFY( !info.satellitesInView.at( 1 ).inUse );
      QCOMPARE( info.satellitesInView.at( 7 ).signal, 0 );  // no signal field: not tracked
      // Satellite 32 was sent with an azimuth of 360, which is stored as 0.
      QCOMPARE( info.satellitesInView.at( 8 ).azimuth, 0 );

      // a second system reports its own series: both are in view
      QCOMPARE( feed( "GLGSV,1,1,02,65,30,100,33,66,20,200,31" ), SkrNmeaParser::Parsed );
      // The 10 GPS satellites stay and 2 from the other talker join them.
      QCOMPARE( info.satellitesInView.size(), 12 );
      // a new GPS series replaces the GPS satellites only
      QCOMPARE( feed( "GPGSV,1,1,01,07,10,010,20" ), SkrNmeaParser::Parsed );
      // The 10 GPS satellites give way to 1, and the 2 of the other talker remain: 1 + 2 = 3.
      QCOMPARE( info.satellitesInView.size(), 3 );

      // a sentence missing from a series drops the series: the last complete one stays
      QCOMPARE( feed( "GPGSV,3,1,10,04,40,080,42,05,15,200,28,09,60,300,45,12,25,020,35" ), SkrNmeaParser::Parsed );
      // Number 3 directly after number 1 shows that number 2 was lost.
      QCOMPARE( feed( "GPGSV,3,3,10,32,90,360,50,33,00,000,,,,,,,,," ), SkrNmeaParser::Malformed );
      // The first sentence of the new series already cleared the flag. The older list can still be
      // read, but is marked as not current.
      QVERIFY( !info.satInfoComplete );
      QCOMPARE( info.satellitesInView.size(), 3 );
      // and so does a number beyond the count, or a bad satellite
      QCOMPARE( feed( "GPGSV,2,3,10,04,40,080,42" ), SkrNmeaParser::OutOfRange );
      // An elevation of 95 degrees lies beyond the zenith. One bad satellite rejects its whole
      // sentence, and the list keeps its 3 entries.
      QCOMPARE( feed( "GPGSV,1,1,01,04,95,080,42" ), SkrNmeaParser::OutOfRange );
      QCOMPARE( info.satellitesInView.size(), 3 );
    }

    void satellitesAreBounded()
    {
      // a receiver announcing more satellites than there are: the list stays bounded
      SkrNmeaParser parser;
      SkrGPSInformation info;
      const int sentences = 30;
      for ( int n = 1; n <= sentences; ++n )
      {
        // Announces 255 satellites, but the 30 sentences carry 30 * 4 = 120.
        QByteArray body = "GPGSV," + QByteArray::number( sentences ) + ',' + QByteArray::number( n ) + ",255";
        // The numbers run on without repeats: sentence 1 carries 1 to 4, sentence 30 carries 117
        // to 120. The bound is thus met by distinct satellites, not by merged duplicates.
        for ( int s = 0; s < 4; ++s )
          body += ',' + QByteArray::number( ( n - 1 ) * 4 + s + 1 ) + ",45,100,40";
        const QByteArray text = sentence( body.constData() );
        // Sentences past the bound still count as parsed. The surplus satellites are dropped
        // without an error, so the series can reach its end.
        QCOMPARE( parser.parse( text.constData(), text.size(), info ), SkrNmeaParser::Parsed );
      }
      QVERIFY( info.satInfoComplete );
      // The cast gives both sides the same type, which QCOMPARE requires.
      QCOMPARE( info.satellitesInView.size(), static_cast<int>( SkrNmeaParser::MaxSatellites ) );

      // talkers beyond the bound are refused, the known ones still read
      for ( const char *talker : { "GA", "GB", "GQ", "GI", "BD", "QZ", "GL", "XX" } )
      {
        const QByteArray text = sentence( ( QByteArray( talker ) + "GSV,1,1,01,01,45,100,40" ).constData() );
        // The result is left unchecked, because the test does not fix at which of these talkers
        // the bound is reached. What counts is that one more is refused afterwards.
        parser.parse( text.constData(), text.size(), info );
      }
      const QByteArray another = sentence( "YYGSV,1,1,01,01,45,100,40" );
      QCOMPARE( parser.parse( another.constData(), another.size(), info ), SkrNmeaParser::OutOfRange );
      // GP was seen first and must keep its place; a full table refuses newcomers and does not
      // push out older talkers. The variable hides the helper known() within this function.
      const QByteArray known = sentence( "GPGSV,1,1,01,01,45,100,40" );
      QCOMPARE( parser.parse( known.constData(), known.size(), info ), SkrNmeaParser::Parsed );
      QVERIFY( info.satellitesInView.size() <= SkrNmeaParser::MaxSatellites );
    }

    // The rows show which values decide. Status "A", a fix type of 3 or a quality of 1 is enough
    // alone, but status "V", quality 0 or an impossible latitude overrules the others. A quality
    // of -1 does not count against a fix.
    void fixOfTheRecord_data()
    {
      QTest::addColumn<QString>( "status" );
      QTest::addColumn<int>( "fixType" );
      QTest::addColumn<int>( "quality" );
      QTest::addColumn<double>( "latitude" );
      QTest::addColumn<bool>( "hasFix" );

      QTest::newRow( "nothing known" ) << QString() << 0 << -1 << 0.0 << false;
      // Latitude 0 is a real place, so a position of zeros must not be taken for a missing one.
      QTest::newRow( "3D fix at 0, 0" ) << QString() << 3 << -1 << 0.0 << true;
      QTest::newRow( "valid status" ) << "A" << 0 << -1 << 45.0 << true;
      QTest::newRow( "quality only" ) << QString() << 0 << 1 << 45.0 << true;
      QTest::newRow( "void wins over 3D" ) << "V" << 3 << 1 << 45.0 << false;
      // Quality 0 outweighs both the valid status and the 2D fix type.
      QTest::newRow( "no position" ) << "A" << 2 << 0 << 45.0 << false;
      QTest::newRow( "latitude 91" ) << "A" << 3 << 1 << 91.0 << false;
    }

    void fixOfTheRecord()
    {
      QFETCH( QString, status );
      QFETCH( int, fixType );
      QFETCH( int, quality );
      QFETCH( double, latitude );
      QFETCH( bool, hasFix );
      SkrGPSInformation info;
      // An empty text leaves the default status of the record in place; it has no first character
      // to read.
      if ( !status.isEmpty() )
        info.status = status.at( 0 );
      info.fixType = fixType;
      info.quality = quality;
      info.latitude = latitude;
      QCOMPARE( info.hasFix(), hasFix );
    }
};

SKERRY_TEST_MAIN( TestSkrNmeaParser )
#include "testskrnmeaparser.moc"
