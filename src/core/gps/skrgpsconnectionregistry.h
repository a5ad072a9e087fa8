#ifndef SKRGPSCONNECTIONREGISTRY_H
#define SKRGPSCONNECTIONREGISTRY_H

#include <QList>
#include <QPointer>

#include "skerry_core_export.h"

class SkrGPSConnection;

/**
 * The open GPS connections of the application, so that scripts and plugins reach the
 * receiver the GPS panel is connected to.
 *
 * The registry holds no connection: registering changes no ownership, and a connection
 * deleted while registered simply drops out of the list.
 */
class SKERRY_CORE_EXPORT SkrGPSConnectionRegistry
{
  public:
    //! The process-wide registry.
    static SkrGPSConnectionRegistry *instance();

    SkrGPSConnectionRegistry( const SkrGPSConnectionRegistry &other ) = default;
    SkrGPSConnectionRegistry &operator=( const SkrGPSConnectionRegistry &other ) = default;
    ~SkrGPSConnectionRegistry();

    //! Adds \a c (once; null is ignored).
    void registerConnection( SkrGPSConnection *c );
    //! Removes \a c (null, or a connection not registered, is ignored).
    void unregisterConnection( SkrGPSConnection *c );
    //! The registered connections that still exist, in the order they were registered.
    QList<SkrGPSConnection *> connectionList() const;

  protected:
    SkrGPSConnectionRegistry();

  private:
    QList<QPointer<SkrGPSConnection> > mConnections;
};

#endif // SKRGPSCONNECTIONREGISTRY_H
