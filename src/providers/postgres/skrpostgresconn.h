#ifndef SKRPOSTGRESCONN_H
#define SKRPOSTGRESCONN_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

#include <libpq-fe.h>

#include "skerry.h"
#include "skrdatasourceuri.h"
#include "skrpostgresfilter.h"

/**
 * One connection to a PostgreSQL server through libpq, with the helpers the provider, its
 * dialog and its browser items share: running statements (with bound parameters), quoting,
 * and listing the layers a database offers.
 *
 * The connection's transactions are read-only unless opened with "BEGIN READ WRITE". Every
 * statement that reads (and may carry a layer's filter) runs in a read scope (beginRead(),
 * ReadScope): a read-only transaction, or a read-only savepoint inside a transaction that
 * writes, rolled back at its end, so that a filter can neither change data nor leave a
 * setting behind (say, one that lets the next statement write), and each of its statements
 * stops at a time limit. Every statement goes through the extended protocol, which runs one
 * statement whatever its text: a filter cannot end the statement it stands in and start others.
 *
 * Passwords: a connection that the server refuses for want of one asks the user through
 * SkrCredentials (on the GUI thread, when SkrOgrConnectionString::promptAllowed()), and
 * the password then lives only in this object. Messages never show a password.
 */
class SkrPostgresConn
{
  public:
    //! A statement's result, cleared when it goes.
    class Result
    {
      public:
        explicit Result( PGresult *result = nullptr ) : mResult( result ) {}
        ~Result() { PQclear( mResult ); }
        Result( Result &&other ) noexcept : mResult( other.mResult ) { other.mResult = nullptr; }
        Result &operator=( Result &&other ) noexcept;
        Result( const Result & ) = delete;
        Result &operator=( const Result & ) = delete;

        PGresult *get() const { return mResult; }
        //! Whether the statement succeeded (with or without rows).
        bool ok() const;
        int rows() const { return mResult ? PQntuples( mResult ) : 0; }
        int columns() const { return mResult ? PQnfields( mResult ) : 0; }
        bool isNull( int row, int column ) const { return PQgetisnull( mResult, row, column ); }
        //! Text of a value of a result in text format.
        QString text( int row, int column ) const;
        //! The status text ("COMMIT", "ROLLBACK", "INSERT 0 1"...).
        QString commandStatus() const;

      private:
        PGresult *mResult = nullptr;
    };

    //! A read scope (beginRead()) for the lifetime of the object.
    class ReadScope
    {
      public:
        explicit ReadScope( const SkrPostgresConn &conn, QString *error = nullptr ) : mConn( conn ), mLevel( conn.beginRead( error ) ) {}
        ~ReadScope() { mConn.endRead( mLevel ); }
        ReadScope( const ReadScope & ) = delete;
        ReadScope &operator=( const ReadScope & ) = delete;
        //! Whether the scope could be opened.
        bool ok() const { return mLevel >= 0; }

      private:
        const SkrPostgresConn &mConn;
        int mLevel;
    };

    //! What a table or view offers as a layer.
    struct LayerProperty
    {
      QString schema;
      QString table;
      //! The geometry or geography column; empty for a table without geometry.
      QString geometryColumn;
      bool isGeography = false;
      //! Geometry type name as geometry_columns lists it ("POINT", "MULTIPOLYGON", "GEOMETRY"...).
      QString type;
      int srid = 0;
      //! 'r' table, 'v' view, 'm' materialized view, 'p' partitioned table, 'f' foreign table.
      QChar relkind;
      //! The columns that can serve as key of a view (integer columns), the primary key first for a table.
      QStringList keyCandidates;
      QString comment;
    };

    ~SkrPostgresConn();

    /**
     * Connects to the database \a uri names (its connection part). Null with the reason in
     * \a error when it cannot. \a mayPrompt allows asking for a missing password.
     * A connection the user names (\a typedByUser, or named while no project not trusted
     * names it: SkrSourceAccess::untrustedNamingFile()) connects as psql would, with libpq's
     * environment, password file and services. One that a project not trusted names waits
     * for its trust or gets nothing of them but for a stored connection's own
     * (SkrPostgresConnections::awaitingTrust()); refused for want of a password so, the
     * error says what was held back and why. A server off this machine is reached as the
     * network rule allows (SkrPostgresConnections::checkNetwork()).
     */
    static std::unique_ptr<SkrPostgresConn> connect( const SkrDataSourceURI &uri, QString &error, bool mayPrompt = true, bool typedByUser = false );

    PGconn *handle() const { return mConn; }
    //! The connection's data source with the password it connected with.
    const SkrDataSourceURI &uri() const { return mUri; }

    /**
     * Runs the one statement \a sql (no parameters); results in text format. Statements go
     * through the extended protocol: a text that holds several statements fails whole
     * instead of running them one after the other.
     */
    Result exec( const QString &sql ) const;
    /**
     * Runs \a sql with the parameters \a params ($1, $2 ...), each given as text (a null
     * variant is SQL NULL) or, for a QByteArray, as binary data; results in binary format
     * when \a binaryResult.
     */
    Result execParams( const QString &sql, const QList<QVariant> &params, bool binaryResult = false ) const;
    /**
     * Sends \a sql with \a params (as execParams()) without waiting for it: the server runs
     * it while the program goes on. The next statement, or settle(), first takes its result
     * and hands it to \a take (which may run statements of its own). False when it could not
     * be sent.
     */
    bool sendParams( const QString &sql, const QList<QVariant> &params, bool binaryResult, const std::function<void( const Result & )> &take ) const;
    //! Takes the result of the statement sendParams() sent, when there is one, and hands it over.
    void settle() const;
    //! Runs a statement that returns no rows; false with the message in \a error.
    bool command( const QString &sql, QString *error = nullptr ) const;
    /**
     * Runs the statement \a sql, a COPY ... FROM STDIN, with \a data in the format it names;
     * false with the message in \a error.
     */
    bool copyIn( const QString &sql, const QByteArray &data, QString *error = nullptr ) const;
    /**
     * Starts the statement \a sql, a COPY ... FROM STDIN, whose data putCopyData() then
     * sends piece by piece (the server takes each as it comes) and endCopy() ends; false with
     * the message in \a error.
     */
    bool beginCopy( const QString &sql, QString *error = nullptr ) const;
    //! Sends the \a size bytes of \a data of the copy begun; false when they could not be sent.
    bool putCopyData( const char *data, int size ) const;
    /**
     * Ends the copy begun: taken, or with \a refusal (not empty) refused whole by the server.
     * False with the message in \a error when the server did not take it.
     */
    bool endCopy( const QString &refusal = QString(), QString *error = nullptr ) const;

    //! The last error of the connection, as one line.
    QString lastError() const;
    //! The message of a failed result, else of the connection.
    QString errorOf( const Result &result ) const;

    /**
     * Whether the last statement failed for a lock it waited for longer than the transaction's
     * lock_timeout lets it (another session holds the lock).
     */
    bool lastErrorWasLockWait() const { return mLockWaitFailed; }

    //! Whether the connection is inside a transaction block (idle or failed).
    bool inTransaction() const;

    /**
     * Opens a scope in which statements read and nothing can be changed: a read-only
     * transaction, or inside an open transaction a savepoint made read-only. Scopes nest.
     * Returns the scope's level for endRead(); -1, with the server's message in \a error,
     * when it cannot be opened.
     */
    int beginRead( QString *error = nullptr ) const;
    /**
     * Ends the read scope of \a level and those opened inside it, rolling back whatever
     * happened in them (a setting a function changed included). A negative level does nothing.
     */
    void endRead( int level ) const;

    /**
     * One read of a layer (an opening, a count, an extent, the features of a selection) for
     * the time budget a layer's reads share: while one lives, the statements of the read
     * scopes opened meanwhile share the read time limit (SkrPostgresConnections::readTimeLimit())
     * of the read the outermost one began (NewRead; ContinueRead goes on spending the budget
     * of the read before: the next rows of a selection). Each scope's statements stop at
     * what is left. A statement stopped by the limit, or a read with nothing left, cuts the
     * read short (readCutShort()): every later read scope then fails at once with
     * cutShortMessage(), until setReadCutShort( false ) (the filter changed): what ran away
     * once would run away again. Outside any Read, each statement stops at the whole limit.
     * The program waits for a statement of a read scope no longer than its limit and a
     * little, whether or not the server stops it: past that the connection is dropped.
     */
    class Read
    {
      public:
        enum Kind
        {
          NewRead,
          ContinueRead,
        };
        Read( const SkrPostgresConn &conn, Kind kind );
        ~Read();
        Read( const Read & ) = delete;
        Read &operator=( const Read & ) = delete;

      private:
        const SkrPostgresConn &mConn;
    };

    //! Whether a read was cut short by the read time limit (see Read).
    bool readCutShort() const { return mCutShort; }
    /**
     * Whether the connection was dropped: a statement of a read scope whose server did not
     * answer within the scope's time limit and a little (say, a statement waiting inside a
     * library of the server, where the server's own time limit does not reach). Every
     * statement after it fails at once.
     */
    bool dropped() const { return mDropped; }
    //! Forgets that a read was cut short (false: the filter changed), or stops the next reads at once (true).
    void setReadCutShort( bool cutShort ) const { mCutShort = cutShort; }
    //! Why the reads of a layer stop once one was cut short.
    static QString cutShortMessage();

    //! \a identifier as an SQL identifier in double quotes; empty when it holds a zero character.
    static QString quotedIdentifier( const QString &identifier );
    //! "schema"."table" (or "table" without a schema).
    static QString quotedTable( const QString &schema, const QString &table );
    //! \a value as an SQL string literal (quotes doubled, backslashes kept as the server reads them); "NULL" for a null text.
    QString quotedLiteral( const QString &value ) const;

    //! Whether PostGIS is installed in the database.
    bool hasPostgis() const { return mPostgis; }
    //! The PostGIS library version ("3.3"); empty without PostGIS.
    QString postgisVersion() const { return mPostgisVersion; }

    /**
     * The PostGIS functions a filter may call on this connection: what the database's
     * PostGIS declares (SkrPostgresFilter::postgisFunctionsQuery()), read on first use and
     * kept for the connection's life. Not declared (the program's own list serves) where the
     * database has no PostGIS extension or the catalogue could not be read.
     */
    const SkrPostgresFilter::PostgisFunctions &postgisFunctions() const;

    /**
     * The tables and views the database offers as layers: one entry per geometry or
     * geography column (and per table without geometry with \a allowGeometryless), from
     * PostGIS's registry and, unless \a geometryColumnsOnly, from the catalogue (columns of
     * type geometry that the registry does not know, in views for example). \a publicOnly
     * keeps the schema "public". False with the reason in \a error.
     */
    bool supportedLayers( QVector<LayerProperty> &layers, bool geometryColumnsOnly, bool publicOnly,
                          bool allowGeometryless, QString &error ) const;

    //! The geometry types (with their SRIDs) found in a column whose registered type is generic.
    QList<QPair<QString, int> > columnTypes( const LayerProperty &layer, int sampleSize = 1000 ) const;

    //! The layer type of a PostGIS geometry type name ("MULTIPOLYGON", "POINTZ" ...); WKBUnknown for others.
    static Skerry::WkbType wkbTypeFromPostgis( const QString &type, int coordDimension = 2 );

  private:
    SkrPostgresConn() = default;
    SkrPostgresConn( const SkrPostgresConn & ) = delete;
    SkrPostgresConn &operator=( const SkrPostgresConn & ) = delete;

    //! Rolls back to the read scope's savepoint of \a level and releases it.
    void rollBackToSavepoint( int level ) const;
    /**
     * Runs a statement (PQsendQueryParams()'s arguments) and waits for its result at most
     * \a limitMs and a little: the server stops a statement at its time limit, but not one
     * waiting inside a library (PROJ opening a named pipe of the server's): when it has not
     * answered by then, the connection is dropped (dropped()) and the result is null.
     */
    PGresult *execWithin( const char *sql, int count, const Oid *types, const char *const *values, const int *lengths,
                          const int *formats, int resultFormat, qint64 limitMs ) const;
    //! Settings of the session after connecting; false when the server is no use.
    bool setUpSession( QString &error );

    PGconn *mConn = nullptr;
    //! The open read scopes, outermost first: true for a savepoint, false for a transaction of its own.
    mutable QVector<bool> mReadScopes;
    //! The time limit of each open read scope's statements, in milliseconds (0: none).
    mutable QVector<qint64> mReadLimitsMs;
    //! Whether the connection was dropped for a server that did not answer within a read's time limit.
    mutable bool mDropped = false;
    //! A statement was sent whose result is for mSentTake.
    mutable bool mSent = false;
    mutable std::function<void( const Result & )> mSentTake;
    //! How many Read objects live (the time budget counts while one does).
    mutable int mReadDepth = 0;
    //! The statement time the current read spent, in milliseconds.
    mutable qint64 mSpentMs = 0;
    //! Whether a read was cut short by the time limit.
    mutable bool mCutShort = false;
    //! Whether the last statement gave up waiting for a lock (lastErrorWasLockWait()).
    mutable bool mLockWaitFailed = false;
    SkrDataSourceURI mUri;
    bool mPostgis = false;
    QString mPostgisVersion;
    mutable bool mPostgisFunctionsRead = false;
    mutable SkrPostgresFilter::PostgisFunctions mPostgisFunctions;
};

#endif // SKRPOSTGRESCONN_H
