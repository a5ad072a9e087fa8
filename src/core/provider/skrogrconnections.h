#ifndef SKROGRCONNECTIONS_H
#define SKROGRCONNECTIONS_H

#include <QString>
#include <QStringList>

#include "skerry_core_export.h"

/**
 * The stored OGR database connections. Each lives in the settings group
 * "/<type>/connections/<name>" with the values "host", "database", "port", "username",
 * "password" and "save"; "/<type>/connections/selected" remembers the last one used.
 *
 * Passwords go to the settings no more: a password is kept only when the user asks for
 * it, in the desktop's secret store; "save" is "true" exactly when it went there. Settings
 * written before that hold the password in "password" with "save" "true": read() uses it,
 * moves it to the secret store when one takes it (and empties "password"), and leaves it
 * where it is where none does; write() leaves such a password there too while no store
 * takes it. Any other password is written empty.
 */
class SKERRY_CORE_EXPORT SkrOgrConnections
{
  public:
    struct Connection
    {
      QString host;
      QString database;
      QString port;
      QString user;
      QString password;
      //! Whether the password is (to be) kept in the secret store.
      bool savePassword = false;
    };

    //! The names of the stored connections of \a type, as the settings list them.
    static QStringList connectionNames( const QString &type );
    //! Whether the connection exists: its "host" value is there, whatever it holds.
    static bool exists( const QString &type, const QString &name );
    /**
     * The stored connection; with \a withPassword, its kept password: from the settings
     * when they still hold it (then moved to the secret store), else from the secret store.
     */
    static Connection read( const QString &type, const QString &name, bool withPassword = true );
    /**
     * Stores the connection. With savePassword its password goes to the secret store; when
     * that cannot be reached, it is not stored, "save" is "false" and \a message says so.
     * Returns whether the password was stored as asked (always true without savePassword).
     */
    static bool write( const QString &type, const QString &name, const Connection &connection, QString *message = nullptr );
    //! Removes the connection, its values, its group and its kept password (nothing for an empty name).
    static void remove( const QString &type, const QString &name );

    static QString selected( const QString &type );
    static void setSelected( const QString &type, const QString &name );

    //! The secret store's key of a connection's password.
    static QString secretKey( const QString &type, const QString &name );
    //! The service name of the passwords in the secret store.
    static QString secretService();

    /**
     * Stores \a password under \a key in the secret store; false with the reason in
     * \a error when the store cannot be reached or refuses.
     */
    static bool storeSecret( const QString &key, const QString &password, QString &error );
    //! The password under \a key; a null text when there is none or no store is reachable.
    static QString readSecret( const QString &key );
    static void deleteSecret( const QString &key );

  protected:
    //! The settings group of the connection \a name of \a type.
    static QString group( const QString &type, const QString &name );
};

#endif // SKROGRCONNECTIONS_H
