#ifndef SKRSOGRHELPERFUNCTIONS_H
#define SKRSOGRHELPERFUNCTIONS_H

#include <QString>

#include "skrogrconnectionstring.h"

/**
 * The OGR connection string of a database connection (SkrOgrConnectionString::createDatabaseUri),
 * with a trace of it that never shows the password.
 */
QString createDatabaseURI( const QString &connectionType, const QString &host, const QString &database,
                           QString port, const QString &user, const QString &password, QString *error = nullptr );

//! The OGR source of a protocol source: the URI for "GeoJSON", empty for every other type.
QString createProtocolURI( const QString &type, const QString &url );

/**
 * The password of the stored OGR connection a source names (\a connection, read from a
 * source without its password): same driver, host, port, database and user. Only a
 * password the user asked to keep in the secret store is found; otherwise a null text.
 */
QString storedOgrPassword( const SkrOgrConnectionString::Connection &connection );

#endif // SKRSOGRHELPERFUNCTIONS_H
