/*
 * Keeps a process-wide list of guarded pointers to connections, which become null when a
 * connection is deleted; connectionList() skips those and unregisterConnection() purges them.
 */
#include "skrgpsconnectionregistry.h"

#include "skrgpsconnection.h"

SkrGPSConnectionRegistry::SkrGPSConnectionRegistry() = default;

SkrGPSConnectionRegistry::~SkrGPSConnectionRegistry() = default;

SkrGPSConnectionRegistry *SkrGPSConnectionRegistry::instance()
{
  static SkrGPSConnectionRegistry sInstance;
  return &sInstance;
}

void SkrGPSConnectionRegistry::registerConnection( SkrGPSConnection *c )
{
  if ( !c || connectionList().contains( c ) )
    return;
  mConnections << c;
}

void SkrGPSConnectionRegistry::unregisterConnection( SkrGPSConnection *c )
{
  // Walking backwards keeps the indexes still to be visited valid after a removal. Passing null
  // therefore still purges deleted connections.
  for ( int i = mConnections.size() - 1; i >= 0; --i )
  {
    // deleted connections go as well
    if ( !mConnections.at( i ) || ( c && mConnections.at( i ) == c ) )
      mConnections.removeAt( i );
  }
}

QList<SkrGPSConnection *> SkrGPSConnectionRegistry::connectionList() const
{
  QList<SkrGPSConnection *> list;
  for ( const QPointer<SkrGPSConnection> &c : mConnections )
  {
    if ( c )
      list << c.data();
  }
  return list;
}
