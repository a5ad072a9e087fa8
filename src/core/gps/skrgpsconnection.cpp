/*
 * Moves bytes from a device into a line buffer for subclasses to interpret. Once connect() has
 * hooked up readyRead, the device's signal runs the subclass's parseData(), which can call
 * readIntoBuffer() and then takeLine() until no complete line is left. mLineLength and
 * mDiscardingLine carry an unfinished line from one read to the next.
 */
#include "skrgpsconnection.h"

#include <QAbstractSocket>
#include <QIODevice>

SkrGPSConnection::SkrGPSConnection( QIODevice *dev )
  : mSource( dev )
{
  qRegisterMetaType<SkrGPSInformation>( "SkrGPSInformation" );
}

SkrGPSConnection::~SkrGPSConnection()
{
  stopListening();
}

bool SkrGPSConnection::connect()
{
  if ( !mSource )
    return false;
  // a socket opens when it connects; anything else is opened here
  if ( !mSource->isOpen() && !qobject_cast<QAbstractSocket *>( mSource ) )
  {
    if ( !mSource->open( QIODevice::ReadOnly ) )
      return false;
  }
  listen();
  mStatus = Connected;
  return true;
}

bool SkrGPSConnection::close()
{
  if ( !mSource )
    return false;
  stopListening();
  mSource->close();
  mStatus = NotConnected;
  return true;
}

void SkrGPSConnection::setSource( QIODevice *source )
{
  const bool listening = static_cast<bool>( mReadConnection );
  stopListening();
  mSource = source;
  // A half-received line from the old device must not run into the new one's first line.
  mStringBuffer.clear();
  mLineLength = 0;
  mDiscardingLine = false;
  if ( listening && mSource )
    listen();
}

void SkrGPSConnection::listen()
{
  // Dropping the old hook first keeps a repeated connect() from running parseData() twice per
  // signal.
  stopListening();
  if ( mSource )
    mReadConnection = QObject::connect( mSource.data(), &QIODevice::readyRead, this, &SkrGPSConnection::parseData );
}

void SkrGPSConnection::stopListening()
{
  if ( mReadConnection )
    QObject::disconnect( mReadConnection );
  mReadConnection = QMetaObject::Connection();
}

qint64 SkrGPSConnection::readIntoBuffer( int maxLineLength )
{
  if ( !mSource )
    return 0;
  char chunk[4096];
  const qint64 n = mSource->read( chunk, sizeof( chunk ) );
  if ( n <= 0 )
    return 0;
  for ( qint64 i = 0; i < n; ++i )
  {
    const char c = chunk[i];
    if ( mDiscardingLine )
    {
      if ( c == '\n' )
        mDiscardingLine = false;
      continue;
    }
    mStringBuffer.append( c );
    if ( c == '\n' )
    {
      mLineLength = 0;
    }
    else if ( ++mLineLength > maxLineLength )
    {
      // The count already includes this byte, so exactly the unfinished tail goes and complete
      // lines before it stay.
      mStringBuffer.chop( mLineLength );
      mLineLength = 0;
      mDiscardingLine = true;
    }
  }
  if ( mStatus == Connected )
    mStatus = DataReceived;
  return n;
}

bool SkrGPSConnection::takeLine( QByteArray &line )
{
  const int end = mStringBuffer.indexOf( '\n' );
  if ( end < 0 )
    return false;
  line = mStringBuffer.left( end );
  mStringBuffer.remove( 0, end + 1 );
  while ( line.endsWith( '\r' ) )
    line.chop( 1 );
  return true;
}
