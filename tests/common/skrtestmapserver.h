#ifndef SKRTESTMAPSERVER_H
#define SKRTESTMAPSERVER_H

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

/**
 * A map server of a test's own: MapServer's CGI program serving a mapfile over WMS and WFS,
 * behind a small HTTP server on a free loopback port. The HTTP server runs on a thread of
 * its own, so that code under test may wait for its answers on the test's thread; each
 * request runs "mapserv" once.
 *
 * The mapfile is a file of the test data with two words replaced: "@DATA@" by the test data
 * directory and "@URL@" by the server's address. The requests the server answered are
 * kept (requests()), so that a test can check what was asked.
 */
class SkrTestMapServer : public QThread
{
    Q_OBJECT

  public:
    SkrTestMapServer();
    ~SkrTestMapServer() override;

    /**
     * Starts the server with the mapfile \a mapfile (a path below the test data directory);
     * false with the reason in \a error when mapserv is missing or the server does not answer.
     */
    bool start( const QString &mapfile, QString *error );
    void stop();

    //! The service's address (the same for WMS and WFS), ending in "?".
    QString url() const;
    int port() const { return mPort; }

    //! The query texts of the requests answered so far, oldest first.
    QStringList requests() const;
    void clearRequests();

  protected:
    void run() override;

  private:
    void recordRequest( const QString &query );

    std::unique_ptr<QTemporaryDir> mDir;
    QString mConfigFile;
    int mPort = 0;
    mutable QMutex mMutex;
    QStringList mRequests;
    bool mListening = false;
    QString mListenError;
};

#endif // SKRTESTMAPSERVER_H
