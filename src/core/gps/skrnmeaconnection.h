#ifndef SKRNMEACONNECTION_H
#define SKRNMEACONNECTION_H

#include "skrgpsconnection.h"
#include "skrnmeaparser.h"

/**
 * A GPS receiver that speaks NMEA 0183 over a device (a serial port, a pseudo-terminal, a
 * socket).
 *
 * Lines are cut at their line ends; a line longer than an NMEA sentence may be is thrown
 * away whole. Each sentence whose framing and checksum are right is announced with
 * nmeaSentenceReceived(); the GGA, RMC, GSV, GSA and VTG sentences among them update the
 * GPS information (see SkrNmeaParser for the checks), each followed by stateChanged().
 */
class SKERRY_CORE_EXPORT SkrNMEAConnection : public SkrGPSConnection
{
    Q_OBJECT

  public:
    explicit SkrNMEAConnection( QIODevice *dev );
    ~SkrNMEAConnection() override;

  protected:
    //! Reads what the device has and processes every complete line.
    void parseData() override;

    //! Processes the complete lines in the string buffer (the rest waits for its line end).
    void processStringBuffer();

    /**
     * Reads one sentence of \a len bytes at \a data (with "$" and checksum) of the type the
     * name says into the GPS information; a sentence of another type or one that fails its
     * checks changes nothing.
     */
    void processGGASentence( const char *data, int len );
    void processRMCSentence( const char *data, int len );
    void processGSVSentence( const char *data, int len );
    void processVTGSentence( const char *data, int len );
    void processGSASentence( const char *data, int len );

    //! Handles one line of NMEA: announces a sound sentence and reads the known types.
    void processSentence( const QByteArray &line );

    //! Announces stateChanged() after a sentence read with \a result.
    void sentenceProcessed( SkrNmeaParser::Result result );

    SkrNmeaParser mParser;
};

#endif // SKRNMEACONNECTION_H
