#ifndef SKRPOSTGRESCONNECTIONS_H
#define SKRPOSTGRESCONNECTIONS_H

#include <QString>
#include <QStringList>

#include "skrdatasourceuri.h"
#include "skrogrconnections.h"
#include "skrogrconnectionstring.h"
#include "skerry_core_export.h"

/**
 * The stored PostgreSQL connections. Each lives in the settings group
 * "/PostgreSQL/connections/<name>", the group OGR's PostgreSQL connections use, so both
 * kinds of dialog see the same connections: "service", "host", "port", "database",
 * "username", "sslmode" (a SkrDataSourceURI::SSLmode), the listing choices
 * "publicOnly", "geometryColumnsOnly", "allowGeometrylessTables", "estimatedMetadata",
 * and "save". "/PostgreSQL/connections/selected" remembers the last one used. What both
 * kinds share is read and written by SkrOgrConnections (type "PostgreSQL").
 *
 * Passwords never lie in the settings: "password" is written empty. A password is kept
 * only when the user asks for it, in the desktop's secret store (SkrPasswordStore); "save"
 * is "true" exactly when it went there.
 *
 * Project files keep no passwords either. A layer read from a project gets its password
 * back through restorePassword(): only a stored connection with the same service, host,
 * port, database and user gives it, and the connection is then rebuilt from the stored
 * one, so that a project cannot send a kept password anywhere else.
 *
 * libpq has credentials of its own (the password file "~/.pgpass" or $PGPASSFILE,
 * $PGPASSWORD, the password of a service file) and adds them to any connection that has no
 * password. A connection the user names (a dialog, the command line, their own code, a
 * project they trust) gets them as psql would. One that a project not trusted names gets
 * them only where the user's own settings send them: to a stored connection's host, port,
 * database and user (mayUseLibpqCredentials(), confineLibpqCredentials()); every other is
 * kept from them and from libpq's environment (awaitingTrust()).
 */
class SKERRY_CORE_EXPORT SkrPostgresConnections : public SkrOgrConnections
{
  public:
    //! Host, port, database, user and password as OGR's connections keep them, and the rest.
    struct Connection : SkrOgrConnections::Connection
    {
      QString service;
      SkrDataSourceURI::SSLmode sslMode = SkrDataSourceURI::SSLprefer;
      //! List only the tables of the schema "public".
      bool publicOnly = false;
      //! List only the tables geometry_columns registers (no search of the catalogue).
      bool geometryColumnsOnly = false;
      //! List tables without geometry too.
      bool allowGeometrylessTables = false;
      //! Layers take their extent and counts from the table statistics.
      bool estimatedMetadata = false;
    };

    //! The names of the stored connections, as the settings list them.
    static QStringList connectionNames();
    static bool exists( const QString &name );
    //! The stored connection; its password comes from the secret store when one was kept and \a withPassword is set.
    static Connection read( const QString &name, bool withPassword = true );
    /**
     * Stores the connection. With savePassword its password goes to the secret store; when
     * that cannot be reached it is not kept, "save" is "false" and \a message says so.
     * Returns whether the password was kept as asked (always true without savePassword).
     */
    static bool write( const QString &name, const Connection &connection, QString *message = nullptr );
    //! Removes the connection, its values and its kept password.
    static void remove( const QString &name );

    static QString selected();
    static void setSelected( const QString &name );

    //! The secret store's key of a connection's password.
    static QString secretKey( const QString &name );

    //! A data source of the connection alone (no table), with its password when it has one.
    static SkrDataSourceURI uri( const Connection &connection );

    //! The name of the stored connection \a source connects as (same service, host, port, database and user); empty when none.
    static QString find( const SkrDataSourceURI &source );

    /**
     * Gives \a source (a data source read from a project, written there without its
     * password) its password again. A stored connection that matches it (find()) takes its
     * place: \a source becomes that connection, with its kept password when it has one,
     * and the layer of \a source (schema, table, columns, filter, SRID and type), every
     * other parameter dropped. Without a kept password, libpq's own credentials may serve
     * it, and the connection asks when the server wants a password they do not give.
     * For any other connection the user is asked, when SkrOgrConnectionString::promptAllowed().
     * A source that holds a password is left alone. False, with \a error set, when no
     * password was found; \a source is then left as it is.
     */
    static bool restorePassword( QString &source, QString *error = nullptr );

    /**
     * Whether libpq may add credentials of its own to the connection \a connection (see
     * above): it has a password of its own, names no host and no port, or is a stored
     * connection's own (find()).
     */
    static bool mayUseLibpqCredentials( const SkrDataSourceURI &connection );

    /**
     * What the connection \a connection (with the host address \a hostAddress, "hostaddr")
     * would reach that the project not trusted \a namingFile (the one that names it,
     * SkrSourceAccess::untrustedNamingFile() when it was named) may not reach by itself: the
     * server and database as the trust bar names them; empty when it may open it (or no file
     * not trusted names it). Such a project reaches a stored connection's server and database, and any
     * server and database it names itself by a host or address (not a local socket, where
     * the server knows the user by the login); then with no credential but the stored
     * connection's own (libpq's environment, password file and service files, the user's
     * client certificate play no part: SkrOgrConnectionString::withoutLibpqEnvironment()).
     * A connection naming no host, a service, a local socket or no database, or another
     * database of a stored connection's server, waits for the trust.
     */
    static QString awaitingTrust( const SkrDataSourceURI &connection, const QString &hostAddress, const QString &namingFile );
    /**
     * As above, for the PostgreSQL connection string \a source ("PG:..."), as the \a reader
     * that gets it hands it to libpq (the last of each key counts); empty for other sources.
     */
    static QString awaitingTrust( const QString &source, SkrOgrConnectionString::Reader reader, const QString &namingFile );

    /**
     * \a source, a data source handed to GDAL/OGR that a project not trusted names, as it
     * may go to libpq: a PostgreSQL connection string that may not use libpq's credentials
     * (one naming anything beyond a stored connection's keys counts as another connection)
     * is kept from them (SkrOgrConnectionString::withoutLibpqCredentials()); other sources
     * come back as they are. \a reader is the driver that gets \a source: GDAL's raster
     * driver hands libpq the whole string (what follows a "|" too), and it is judged and
     * confined over all of it. What the user names goes to libpq as it is.
     */
    static QString confineLibpqCredentials( const QString &source, SkrOgrConnectionString::Reader reader = SkrOgrConnectionString::OgrReader );

    /**
     * The servers off this machine that libpq connects to for the connection \a items
     * (libpq's keys in lower case and their values, as it reads them: the last of each
     * counts). A connection names its servers by host or host address (a list of several
     * too; the host address decides where a host has one); what it leaves out libpq takes
     * from the service it names or $PGSERVICE (its file), then from $PGHOST and
     * $PGHOSTADDR. This machine's are a local socket (a folder, an abstract socket),
     * "localhost", a loopback address and libpq's default (its local socket); every other
     * name or address counts as off this machine, also one that would resolve to it. Empty
     * when the connection stays on this machine.
     */
    static QStringList remoteServers( const QList<QPair<QString, QString> > &items );

    /**
     * Whether the connection \a items (as remoteServers() reads them) may reach the servers
     * it has off this machine, as the network rule of the sources (SkrSourceAccess's remote
     * policy) says: refused while the network is off (an unattended run without
     * "--allownetwork"); asked once per server where the policy asks (the window), for a
     * connection a project not trusted names (\a namingFile); allowed otherwise, and always
     * for one that stays on this machine. False, with the reason in \a error, which shows the
     * connection as \a shown.
     */
    static bool checkNetwork( const QList<QPair<QString, QString> > &items, const QString &shown, const QString &namingFile, QString *error );
    /**
     * As above, for the PostgreSQL connection string \a source ("PG:..."), as the \a reader
     * that gets it hands it to libpq; true for other sources.
     */
    static bool checkNetwork( const QString &source, SkrOgrConnectionString::Reader reader, const QString &namingFile, QString *error );

    /**
     * The reason for a failed connection \a message (libpq's) when the program held libpq's
     * own credentials back from it (a connection a project not trusted names, see
     * confineLibpqCredentials()) and the server asked for a password: \a message with what
     * was held back and why, naming \a namingFile. \a message as it is otherwise.
     */
    static QString heldBackMessage( const QString &message, const QString &namingFile );
    /**
     * As above, and when it applies the connection waits for the trust of \a namingFile like
     * one awaitingTrust() names: it is noted through SkrSourceAccess::refuseUntilTrusted()
     * with \a place (the server and database, as the trust bar names them), so that the
     * project reading it lists the layer as waiting.
     */
    static QString heldBackMessage( const QString &message, const QString &namingFile, const QString &place );
    //! The server and database of \a connection as the trust bar names them ("the database d on h:p").
    static QString placeName( const SkrDataSourceURI &connection );
    //! As above, for the PostgreSQL connection string \a source as the \a reader that gets it hands it to libpq.
    static QString placeName( const QString &source, SkrOgrConnectionString::Reader reader );

    /**
     * How long one statement of a read may run on a PostgreSQL server, in seconds
     * ("/PostgreSQL/readTimeLimit", 60 by default; 0 or less for no limit): a filter could
     * otherwise keep the server busy for ever.
     */
    static int readTimeLimit();

    //! What a read stopped at readTimeLimit() says, whichever route read (the PostgreSQL provider, OGR's driver).
    static QString readStoppedMessage();
    //! What a write stopped at the same time limit says (it waited that long for a lock another connection holds, or ran that long).
    static QString writeStoppedMessage();

    /**
     * What an import into PostgreSQL says of a name it gives or names that the server would
     * not keep as given, by whichever route it writes: \a said ("The table name %1") of the
     * name \a given, which the server would cut to \a kept, keeping \a limit bytes of a name
     * (its max_identifier_length); \a another names what to name anew ("table").
     */
    static QString cutNameMessage( const QString &said, const QString &given, const QString &kept, int limit, const QString &another );

    //! As cutNameMessage(), for the \a name of \a what ("table") that holds a zero character, which no name of the server can hold.
    static QString zeroNameMessage( const QString &what, const QString &name );

    /**
     * The server option that bounds each statement of a session by readTimeLimit(), as
     * libpq's "options" value ("-cstatement_timeout=60000"); empty without a limit.
     */
    static QString statementLimitOption();

    /**
     * \a source, a PostgreSQL connection as OGR's vector driver reads it ("PG:..."), with
     * every statement of its session bounded by readTimeLimit() (statementLimitOption()), as
     * the provider's reads are: an opening that waits on a lock another connection holds gives
     * up then. The limit comes first in the server options ("options", else $PGOPTIONS), so
     * that a limit the connection sets itself wins. Other sources, and all without a limit,
     * come back as they are.
     */
    static QString forVectorDriver( const QString &source );

    /**
     * \a source, a PostgreSQL connection OGR's vector driver writes through ("PG:..."), with
     * every wait for a lock of its session bounded by readTimeLimit() (lock_timeout, first in
     * the server options as forVectorDriver() puts its limit): a write blocked by another
     * session's lock on what it changes gives up then, saying "lock timeout". Other sources,
     * and all without a limit, come back as they are.
     */
    static QString forVectorWriter( const QString &source );

    /**
     * \a source as it goes to GDAL's raster drivers (checked before by
     * SkrPostgresFilter::checkGdalSource()), for a source the user named (a dialog, the
     * command line, their code, a trusted project): a PostGIS raster source ("PG:...") gets
     * the statement time limit (statementLimitOption()) as the first value of the
     * connection, and libpq adds what it adds for psql (its environment, password file and
     * services). Other sources come back as they are.
     *
     * Empty, with the reason in \a error, for a PostGIS raster source whose own "options"
     * would replace the limit (anything but a time limit no longer than it), or whose quotes
     * the raster driver finds not closed (what is added after it would be read into its
     * last value).
     */
    static QString forRasterDriver( const QString &source, QString *error = nullptr );

    /**
     * As forRasterDriver(), for a source a project not trusted names (\a untrusted): libpq's
     * own credentials go only as confineLibpqCredentials() lets them, judged over the whole
     * string, which the raster driver reads whole, and a connection that is not a stored
     * connection's own (find()) gets nothing of libpq's environment and files
     * (SkrOgrConnectionString::withoutLibpqEnvironment()). Empty, with the reason in
     * \a error, when that cannot be kept from it. Without \a untrusted, forRasterDriver().
     */
    static QString forRasterDriver( const QString &source, bool untrusted, QString *error );
};

#endif // SKRPOSTGRESCONNECTIONS_H
