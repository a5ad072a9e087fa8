#ifndef SKRPASSWORDSTORE_H
#define SKRPASSWORDSTORE_H

#include <QString>

#include "skerry_core_export.h"

/**
 * Keeps passwords of stored connections in the desktop's secret store, never in the
 * settings or a plain file. The store's support lives in a module of its own (library
 * "skerrysecretstore" in the library directory, see src/secretstore), loaded when a password
 * is first kept, read or removed: its bus and crypto libraries stay out of every other run.
 *
 * Each call runs one job of the store to its end (at most 15 s).
 */
class SKERRY_CORE_EXPORT SkrPasswordStore
{
  public:
    typedef bool ( *WriteFunction )( const QString &service, const QString &key, const QString &password, QString &error );
    typedef bool ( *ReadFunction )( const QString &service, const QString &key, QString &password, QString &error );
    typedef bool ( *DeleteFunction )( const QString &service, const QString &key, QString &error );

    /**
     * The service under which connection passwords are kept. Its name predates the other
     * kinds of stored connections and stays, so that passwords kept before are found.
     */
    static QString connectionService();

    //! Keeps \a password under \a key; false with the reason in \a error when the store cannot be reached or refuses.
    static bool store( const QString &service, const QString &key, const QString &password, QString &error );
    //! The password under \a key; a null text when there is none or no store is reachable.
    static QString read( const QString &service, const QString &key );
    //! Removes the password under \a key; false with the reason in \a error (when given) on failure.
    static bool remove( const QString &service, const QString &key, QString *error = nullptr );

    /**
     * Makes the three functions the store (for example a store of a test, or of a session
     * that has no desktop store); all null returns to the desktop's store.
     */
    static void setFunctions( WriteFunction write, ReadFunction read, DeleteFunction remove );
};

#endif // SKRPASSWORDSTORE_H
