#ifndef SKRNMEAPARSER_H
#define SKRNMEAPARSER_H

#include <QByteArray>
#include <QDate>
#include <QList>

#include "skrgpsinformation.h"
#include "skerry_core_export.h"

/**
 * Reads NMEA 0183 sentences (GGA, RMC, GSV, GSA, VTG of any talker) into a SkrGPSInformation.
 *
 * Everything a receiver sends is taken as untrusted: a sentence is used only when it is
 * framed right ("$", printable ASCII, at most MaxSentenceLength characters), carries a
 * checksum ("*HH") that matches, has the fields its type needs and every number in it is
 * within its range. A sentence that fails any check changes nothing; one that passes
 * changes the fields it carries and leaves the others. Empty fields (a receiver without a
 * fix sends them) leave their values as they were.
 *
 * The parser keeps what spans sentences: the satellites of a GSV series (one series per
 * talker, so that receivers of several systems report all of them), the date of the last
 * RMC (GGA carries only the time of day) and the satellites used by the last GSA. Lists are
 * bounded (MaxSatellites), whatever counts a sentence announces.
 */
class SKERRY_CORE_EXPORT SkrNmeaParser
{
  public:
    //! What became of a sentence.
    enum Result
    {
      Parsed,      //!< a known sentence, used
      Unsupported, //!< a valid sentence of a type not read here (nothing changed)
      Malformed,   //!< bad framing, too few fields or a field that is not a number
      BadChecksum, //!< the checksum is missing or does not match
      TooLong,     //!< longer than MaxSentenceLength
      OutOfRange,  //!< a value outside its range (a latitude of 91, a minute of 60 ...)
    };

    /**
     * The longest sentence taken, line end excluded. NMEA allows 82 characters with the
     * line end; receivers with extra decimals send a little more.
     */
    static const int MaxSentenceLength = 120;
    //! The most satellites kept in view, over all talkers.
    static const int MaxSatellites = 64;

    // The ranges received values must lie in (shared with the gpsd reports).
    //! Dilutions of precision run to 99.99 ("unknown" with many receivers).
    static constexpr double MaxDop = 100.0;
    //! Elevations, metres: from the deepest trench to well above any aircraft.
    static constexpr double MinElevation = -11000.0;
    static constexpr double MaxElevation = 1000000.0;
    static constexpr double MaxSpeedKmh = 100000.0;
    //! Satellite identifiers.
    static const int MaxPrn = 999;

    /**
     * Checks the framing and checksum of \a length bytes at \a data (line end already
     * removed or not). On success \a fields gets the comma-separated fields between "$" and
     * "*", the address field ("GPGGA") first.
     */
    static Result split( const char *data, int length, QList<QByteArray> &fields );

    //! The sentence type of an address field ("GPGGA" -> "GGA"); empty when malformed.
    static QByteArray sentenceType( const QByteArray &address );

    //! Reads one sentence of any supported type into \a info.
    Result parse( const char *data, int length, SkrGPSInformation &info );

    //! Reads one sentence, which must be of the type the name says, into \a info.
    Result parseGGA( const char *data, int length, SkrGPSInformation &info );
    Result parseRMC( const char *data, int length, SkrGPSInformation &info );
    Result parseGSV( const char *data, int length, SkrGPSInformation &info );
    Result parseGSA( const char *data, int length, SkrGPSInformation &info );
    Result parseVTG( const char *data, int length, SkrGPSInformation &info );

    //! Forgets the state kept between sentences.
    void reset();

    //! A sentence with its checksum and "$" added to \a body ("GPGGA,..." -> "$GPGGA,...*HH").
    static QByteArray withChecksum( const QByteArray &body );

  private:
    Result parseKnown( const QList<QByteArray> &fields, SkrGPSInformation &info );
    Result readGGA( const QList<QByteArray> &f, SkrGPSInformation &info );
    Result readRMC( const QList<QByteArray> &f, SkrGPSInformation &info );
    Result readGSV( const QList<QByteArray> &f, SkrGPSInformation &info );
    Result readGSA( const QList<QByteArray> &f, SkrGPSInformation &info );
    Result readVTG( const QList<QByteArray> &f, SkrGPSInformation &info );
    Result parseTyped( const char *data, int length, const char *type, SkrGPSInformation &info );

    //! Rebuilds the satellites in view from the complete series of every talker.
    void publishSatellites( SkrGPSInformation &info ) const;

    //! One talker's GSV series: the one being received and the last complete one.
    struct SatelliteSeries
    {
      QByteArray talker;
      int total = 0;
      int next = 0;
      QList<SkrSatelliteInfo> receiving;
      QList<SkrSatelliteInfo> complete;
    };
    static const int MaxTalkers = 8;
    QList<SatelliteSeries> mSeries;
    QDate mDate;
};

#endif // SKRNMEAPARSER_H
