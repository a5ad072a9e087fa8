#ifndef SKRTESTPOSTGRES_H
#define SKRTESTPOSTGRES_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/**
 * A PostgreSQL server with PostGIS of a test's own: a new cluster in a temporary folder,
 * listening on a free loopback port, stopped when the object goes (and killed with the
 * test process should that die first).
 *
 * The cluster has the superuser "skerry" (password password()) and the database "skerry"
 * with PostGIS. A test that runs as root starts the server as the system's "postgres"
 * user, since the server refuses to run as root.
 *
 * start() fails with the reason when the server cannot be started or does not answer; a
 * test then fails (it never skips).
 */
class SkrTestPostgres
{
  public:
    SkrTestPostgres();
    ~SkrTestPostgres();

    //! Makes the cluster and starts the server; false with the reason in \a error.
    bool start( QString *error );
    //! Stops the server (fast shutdown, then killed after a while).
    void stop();

    bool isRunning() const;
    QString host() const { return QStringLiteral( "127.0.0.1" ); }
    int port() const { return mPort; }
    QString user() const { return QStringLiteral( "skerry" ); }
    QString password() const { return QStringLiteral( "skerry-secret" ); }
    QString database() const { return QStringLiteral( "skerry" ); }

    /**
     * The connection as a data-source text (SkrDataSourceURI), with the password unless
     * \a withPassword is false, and sslmode=disable.
     */
    QString connectionInfo( bool withPassword = true ) const;

    //! Runs \a sql (several statements may follow each other) as the superuser; false with the message in \a error.
    bool exec( const QString &sql, QString *error = nullptr ) const;
    //! The first value of the first row \a sql returns; a null text on failure.
    QString scalar( const QString &sql ) const;

  private:
    //! The directory of the server's programs (initdb, postgres).
    static QString binDirectory();
    //! Arguments that run \a program as the server's user (root runs it as "postgres"), killed with this process.
    QStringList asServerUser( const QString &program, bool dieWithParent ) const;
    bool startOnPort( int port, QString *error );

    std::unique_ptr<QTemporaryDir> mDir;
    std::unique_ptr<QProcess> mServer;
    int mPort = 0;
    unsigned int mUid = 0;
    unsigned int mGid = 0;
    bool mSwitchUser = false;
};

#endif // SKRTESTPOSTGRES_H
