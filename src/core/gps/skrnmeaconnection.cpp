/*
 * Turns the bytes of a device into GPS information, line by line. parseData() fills the buffer,
 * processStringBuffer() takes complete lines out of it, and processSentence() checks, announces
 * and sorts them by type. The methods for the single types let the parser update the shared
 * mLastGPSInformation, and sentenceProcessed() announces the result.
 */
#include "skrnmeaconnection.h"

SkrNMEAConnection::SkrNMEAConnection( QIODevice *dev )
  : SkrGPSConnection( dev )
{
}

SkrNMEAConnection::~SkrNMEAConnection() = default;

// The two extra bytes leave room for a carriage return and line feed, which the sentence limit
// does not count.
void SkrNMEAConnection::parseData()
{
  // a chunk at a time, so that a device that delivers a lot at once never fills the buffer
  while ( readIntoBuffer( SkrNmeaParser::MaxSentenceLength + 2 ) > 0 )
    processStringBuffer();
}

void SkrNMEAConnection::processStringBuffer()
{
  QByteArray line;
  while ( takeLine( line ) )
    processSentence( line );
}

void SkrNMEAConnection::processSentence( const QByteArray &line )
{
  QList<QByteArray> fields;
  if ( SkrNmeaParser::split( line.constData(), line.size(), fields ) != SkrNmeaParser::Parsed )
    return;
  // Announced before the type is looked at, so listeners also get sound sentences that are not
  // read further.
  emit nmeaSentenceReceived( QString::fromLatin1( line ) );

  const QByteArray type = SkrNmeaParser::sentenceType( fields.value( 0 ) );
  if ( type == "GGA" )
    processGGASentence( line.constData(), line.size() );
  else if ( type == "RMC" )
    processRMCSentence( line.constData(), line.size() );
  else if ( type == "GSV" )
    processGSVSentence( line.constData(), line.size() );
  else if ( type == "VTG" )
    processVTGSentence( line.constData(), line.size() );
  else if ( type == "GSA" )
    processGSASentence( line.constData(), line.size() );
}

void SkrNMEAConnection::sentenceProcessed( SkrNmeaParser::Result result )
{
  // A refused sentence causes no signal and leaves the status as it was.
  if ( result != SkrNmeaParser::Parsed )
    return;
  // Set before the signal, so that its receivers already see the new status.
  mStatus = GPSDataReceived;
  emit stateChanged( mLastGPSInformation );
}

void SkrNMEAConnection::processGGASentence( const char *data, int len )
{
  sentenceProcessed( mParser.parseGGA( data, len, mLastGPSInformation ) );
}

void SkrNMEAConnection::processRMCSentence( const char *data, int len )
{
  sentenceProcessed( mParser.parseRMC( data, len, mLastGPSInformation ) );
}

void SkrNMEAConnection::processGSVSentence( const char *data, int len )
{
  sentenceProcessed( mParser.parseGSV( data, len, mLastGPSInformation ) );
}

void SkrNMEAConnection::processVTGSentence( const char *data, int len )
{
  sentenceProcessed( mParser.parseVTG( data, len, mLastGPSInformation ) );
}

void SkrNMEAConnection::processGSASentence( const char *data, int len )
{
  sentenceProcessed( mParser.parseGSA( data, len, mLastGPSInformation ) );
}
