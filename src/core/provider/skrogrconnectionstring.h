#ifndef SKROGRCONNECTIONSTRING_H
#define SKROGRCONNECTIONSTRING_H

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "skerry_core_export.h"

/**
 * The database connection strings of OGR (and GDAL) that can carry a password:
 *
 *   PG:dbname='gis' host='srv' port='5432' user='anna' password='secret'
 *   PG:postgresql://anna:secret@srv:5432/gis?sslmode=require   (also "PGB:", or the bare URI)
 *   MySQL:gis,host=srv,port=3306,user=anna,password=secret
 *   @driver=ingres,dbname=gis,userid=anna,password=secret
 *   IDB:dbname=gis server=srv user=anna pass=secret
 *   MSSQL:;server=srv,1433;uid=anna;pwd=secret;database=gis
 *   OCI:anna/secret@srv:1521/gis
 *   ODBC:anna/secret@dsn
 *   SDE:srv,PORT:5151,gis,anna,secret
 *
 * Each form is read the way its driver reads it, quoting included (single quotes with
 * backslash escapes for PostgreSQL, percent-encoding in libpq's URIs, double quotes for the
 * comma- and blank-separated forms, braces for MSSQL), so that a quoted or escaped password
 * is found and removed whole.
 * Options of a layer ("|layername=...") that follow the connection are kept as they are.
 *
 * Sources are written to project files without their password; reading a project finds the
 * password again (restorePassword()): from a stored connection, else by asking the user.
 */
class SKERRY_CORE_EXPORT SkrOgrConnectionString
{
  public:
    /**
     * Which driver a connection string goes to, and so how much of it libpq gets: OGR's
     * drivers get the connection up to the layer's options ("|layername=..."); GDAL's
     * PostGIS raster driver gets the whole string, a "|" in it a character like any other.
     */
    enum Reader
    {
      OgrReader,
      RasterReader,
    };

    //! The connection a string names.
    struct Connection
    {
      //! The form: "PG", "MySQL", "Ingres", "IDB", "MSSQL", "OCI", "ODBC" or "SDE".
      QString form;
      QString host;
      QString port;
      QString database;
      QString user;
      //! The password; the last one where a string names several, as the drivers read it.
      QString password;
    };

    /**
     * Reads \a source; false when it is none of the forms above (a file, a URL, a form
     * without passwords).
     */
    static bool parse( const QString &source, Connection &connection );

    /**
     * The OGR connection string of a database connection of \a connectionType (the display
     * name of an OGR database driver) from its fields; empty texts are fields not given.
     *
     * Every value is carried so that it cannot change what the string means: PostgreSQL
     * values are quoted and escaped; driver forms that have no quoting refuse a value holding
     * one of their separators (the result is then empty and \a error, when given, says which
     * field). A port must be a number. An unknown type gives the empty text.
     */
    static QString createDatabaseUri( const QString &connectionType, const QString &host, const QString &database,
                                      QString port, const QString &user, const QString &password, QString *error = nullptr );

    //! A PostgreSQL connection value: in single quotes, backslash and quote escaped by a backslash.
    static QString quotePgValue( const QString &value );

    /**
     * The keys (in lower case) and values of the PostgreSQL connection \a source ("PG" form,
     * also libpq's URI form) as libpq reads them, in their order; empty for other sources.
     */
    static QList<QPair<QString, QString> > postgresItems( const QString &source );

    /**
     * How GDAL's PostGIS raster driver reads \a source ("PG:..."): the text after the first
     * ":" with every single quote taken for a double quote, split at spaces outside double
     * quotes (which are dropped; inside them a backslash escapes a quote or a backslash).
     * Of these parts the driver keeps its own ("key=value" or "key:value" of schema, table,
     * column, where, mode, outdb_resolution; to \a rasterItems, keys in lower case) and hands
     * libpq the others, joined by spaces: that connection is the result, as a "PG:" string.
     * Empty for other sources. libpq may so read a connection other than the one the string
     * names when read as libpq reads it. \a quotesClosed, when given, tells whether the
     * string ends outside the driver's double quotes (what follows it would else be read
     * into the last value).
     */
    static QString rasterDriverConnection( const QString &source, QList<QPair<QString, QString> > *rasterItems = nullptr, bool *quotesClosed = nullptr );

    /**
     * The keys (in lower case) and values libpq reads from what GDAL's PostGIS raster driver
     * hands it for \a source (rasterDriverConnection()), in their order: libpq gets that text
     * whole, a "|" in it no separator. Empty for other sources.
     */
    static QList<QPair<QString, QString> > rasterDriverItems( const QString &source );

    //! Whether \a source is one of the forms above.
    static bool isConnectionString( const QString &source );

    /**
     * Whether the connection of \a source names nothing but what a stored connection of its
     * form holds (host, port, database, user), each once: the test restorePassword() makes
     * before a stored password goes into a string. A PostgreSQL connection may also name
     * what GDAL's PostGIS raster driver keeps for itself (table, where...), as long as the
     * driver's reading of the string (rasterDriverConnection()) names the same connection:
     * of the connection up to the layer's options for the \a reader OgrReader, of the whole
     * string for RasterReader.
     */
    static bool namesOnlyStoredKeys( const QString &source, Reader reader = OgrReader );

    /**
     * The service a PostgreSQL connection of \a source names when it also names a server (a
     * host, host address or port): libpq would send the service's user and database names
     * (and what else the service file holds) there. Empty for any other source.
     */
    static QString serviceSentElsewhere( const QString &source );

    /**
     * \a source, a PostgreSQL connection ("PG" form), with libpq kept from adding credentials
     * of its own: the password file ("~/.pgpass", $PGPASSFILE) is one that cannot exist, and
     * an explicit empty password stands in for $PGPASSWORD and a service file's password.
     * Both are added last, so that they win over the string's own: after the connection for
     * the \a reader OgrReader, after the whole string for RasterReader. Other sources come
     * back as they are.
     */
    static QString withoutLibpqCredentials( const QString &source, Reader reader = OgrReader );

    /**
     * As withoutLibpqCredentials() (unless the connection brings its own password), and libpq
     * reads nothing of the user's environment and files either (libpqEnvironmentStandIns()
     * added for the keys \a source does not name, as libpq reads it): what a project not
     * trusted names. Empty, for the \a reader RasterReader, when a stand-in would have to be
     * empty, which GDAL's raster driver cannot hand on (it drops the quotes of values): with
     * $PGSERVICE set, for one, where the host address's stand-in is empty.
     */
    static QString withoutLibpqEnvironment( const QString &source, Reader reader = OgrReader );

    /**
     * The values that keep libpq from adding what the user's environment and files hold to a
     * connection that names the keys \a named (libpq's, in lower case), each key the
     * connection does not name with the value libpq takes when nothing names it: the key of
     * each of libpq's environment variables that is set (PGHOST, PGPORT, PGUSER, PGOPTIONS,
     * PGSSLCERT...); and where libpq reads a service (the connection names one, or $PGSERVICE
     * is set), every key of libpq 15 that a service file could fill. libpq fills each key a
     * connection leaves out from the service's file ($PGSERVICEFILE, "~/.pg_service.conf",
     * $PGSYSCONFDIR's), before the environment: the host address among them, which decides
     * where libpq connects whatever host the connection names. Only the timing of the
     * socket's keep-alive probes (keepalives_idle, keepalives_interval, keepalives_count),
     * which has no value standing for libpq's own, may still come from a service. Always
     * added: a client certificate and key that cannot exist (libpq would else send those in
     * "~/.postgresql"), and no encryption by GSSAPI; the user's Kerberos tickets still answer
     * a server that asks for Kerberos authentication (libpq 15 cannot refuse a method).
     * Values may be empty. The password and password file are withoutLibpqCredentials()'s.
     */
    static QList<QPair<QString, QString> > libpqEnvironmentStandIns( const QStringList &named );

    //! The password file handed to libpq where it may read none: a path below a device, which nothing can create.
    static QString noPasswordFile();

    //! \a source without its password; any other text comes back unchanged.
    static QString removePassword( const QString &source );

    /**
     * \a source (without a password) with \a password added, written the way its form
     * carries values. Empty, with \a error set, when the form cannot carry the password
     * (a separator of an unquoted form) or \a source is none of the forms above.
     */
    static QString withPassword( const QString &source, const QString &password, QString *error = nullptr );

    /**
     * \a text (a message of a driver) with the password of \a source replaced by asterisks
     * where it stands as a password: as the value of a password key ("password=...",
     * "pwd=..."), in the connection string where the message repeats it, and in the user part
     * of a web address ("https://user:password@host/..."; those of \a source too). A password
     * of four characters or more that is no other value of the connection is masked also
     * where it stands alone (between blanks, quotes or the ends of the text). Letters of the
     * password elsewhere (a one-letter password, one that is part of a word) stay.
     */
    static QString maskPassword( const QString &text, const QString &source );

    /**
     * \a text with the \a passwords replaced by asterisks where they stand alone: between
     * blanks, quotes, brackets or the ends of the text (a colon may come before, a
     * punctuation mark after). Passwords shorter than four characters, and those that are
     * also one of the \a others (a user or database of the same connection), are left alone.
     */
    static QString maskStandalone( const QString &text, const QStringList &passwords, const QStringList &others );

    /**
     * Where the options of the layer ("|layername=...") begin in \a source: the first "|"
     * outside a quoted value of the connection, or in a file name the first "|" that a
     * "key=value" follows (a file name may hold "|" itself); -1 without one.
     */
    static int optionsStart( const QString &source );

    /**
     * Finds the password of the connection a source names (given without its password), for
     * example among stored connections. Returns a null text when none is known.
     */
    typedef QString ( *PasswordLookup )( const Connection &connection );

    //! Installs \a lookup (null removes it), asked first by restorePassword().
    static void setPasswordLookup( PasswordLookup lookup );

    /**
     * Whether restorePassword() may ask the user (through SkrCredentials); off in unattended
     * runs, where nothing may wait for an answer. On by default.
     */
    static void setPromptAllowed( bool allowed );
    static bool promptAllowed();

    /**
     * Gives \a source (read from a project, written there without its password) its password
     * again: from the installed lookup, else by asking the user when that is allowed.
     * Returns false, with \a error set, when no password was found; \a source is then left
     * as it is. A source that holds a password or is no connection string is left alone, and
     * so is a PostgreSQL connection that gets no password where libpq's own credentials may
     * serve it: one of a stored connection's own server (SkrPostgresConnections::find()), and
     * one the user's trust lets them go to (the user asked first only where they have no
     * password to give: SkrPostgresConnections::libpqOffersCredentials()).
     *
     * A stored password goes only into a string that names nothing but the stored
     * connection (namesOnlyStoredKeys()) as the \a reader that gets it reads the string: a
     * raster layer's source goes whole to GDAL's raster driver (RasterReader), whose libpq
     * connects to the last host it is given, one after a "|" included.
     */
    static bool restorePassword( QString &source, QString *error = nullptr, Reader reader = OgrReader );
};

#endif // SKROGRCONNECTIONSTRING_H
