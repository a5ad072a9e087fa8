#ifndef SKRCREDENTIALS_H
#define SKRCREDENTIALS_H

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>

#include "skerry_core_export.h"

/**
 * Asks the user for a user name and password (for a web server, a proxy, a database).
 * The GUI installs a dialog with setInstance(); without one a console prompt is used,
 * which answers false when standard input is not a terminal.
 *
 * Credentials stored with put() are handed out once by the next get() for the same
 * realm without asking, so that credentials known to work are reused but a second
 * request for the same realm (they were refused) asks the user again.
 * Passwords are never logged.
 */
class SKERRY_CORE_EXPORT SkrCredentials
{
  public:
    virtual ~SkrCredentials();

    //! Makes \a instance the prompt (not owned). Null returns to the console prompt.
    static void setInstance( SkrCredentials *instance );
    //! The prompt in use.
    static SkrCredentials *instance();

    /**
     * Credentials for \a realm. \a username and \a password come in pre-filled and return
     * what the user entered. Returns true when the user confirmed (or credentials for the
     * realm were stored with put()).
     */
    bool get( const QString &realm, QString &username, QString &password, const QString &message = QString() );

    //! Stores credentials for \a realm for the next get().
    void put( const QString &realm, const QString &username, const QString &password );

  protected:
    SkrCredentials() = default;

    //! Asks the user; true when confirmed.
    virtual bool request( const QString &realm, QString &username, QString &password, const QString &message = QString() ) = 0;

  private:
    SkrCredentials( const SkrCredentials & ) = delete;
    SkrCredentials &operator=( const SkrCredentials & ) = delete;

    QMutex mMutex;
    QMap<QString, QPair<QString, QString> > mCredentialCache;
};

/**
 * The console prompt: asks on the terminal, reading the password without echo.
 * Answers false at once when standard input is not a terminal.
 */
class SKERRY_CORE_EXPORT SkrCredentialsConsole : public QObject, public SkrCredentials
{
    Q_OBJECT

  public:
    explicit SkrCredentialsConsole( QObject *parent = nullptr );

  protected:
    bool request( const QString &realm, QString &username, QString &password, const QString &message = QString() ) override;
};

#endif
