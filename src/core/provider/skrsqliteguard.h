#ifndef SKRSQLITEGUARD_H
#define SKRSQLITEGUARD_H

#include "skerry_core_export.h"

#include <QString>
#include <QStringList>

struct sqlite3;

/**
 * What an SQLite database may make the program run. A GeoPackage, an SQLite or SpatiaLite
 * file, an MBTiles file holds SQL of its own (views, triggers, the columns and indexes its
 * tables compute) and names the virtual tables it declares; the libraries that read it
 * (SQLite, SpatiaLite, GDAL's drivers) can read files, reach the network and change the
 * process with what they register. Every connection the process opens (GDAL's drivers, GDAL's
 * SQL dialect, the SpatiaLite provider, the program's own) gets this guard as SQLite opens it,
 * through SQLite's list of what runs on opening a database, whoever opens it:
 *
 * - Virtual tables: only the kinds a GIS file needs or that compute from what the database
 *   holds (modules(): R*Trees, SpatiaLite's spatial index, elementary geometries and nearest
 *   neighbours, the JSON table functions, SQLite's pragma tables). Every other kind that
 *   SQLite, SpatiaLite or GDAL registers on the connection (VirtualShape, VirtualText,
 *   VirtualDbf, VirtualXL and VirtualGeoJSON read files with their own file access) is
 *   replaced before a statement runs by one that refuses, naming the table; a kind the
 *   program does not know is dropped. The database GDAL's SQL dialect works in keeps
 *   VirtualOGR too: its tables are layers GDAL opened, under the place rule of the source.
 * - SQL stored in the database: views and triggers call only functions known to only
 *   compute a value (isComputingFunction()); a table whose generated columns, defaults,
 *   checks or indexes call any other function is not read or written.
 * - Any statement: only the computing functions and those that keep the database's own
 *   tables (isDatabaseFunction(): spatial metadata, indexes, GeoPackage tables). No
 *   function that reads or writes files, reaches the network, runs stored SQL, blocks or
 *   changes the process is run, whoever asks; nor one that hands PROJ a text of the
 *   statement (a CRS definition may name files for PROJ to open): SpatiaLite's
 *   transformations run only in their forms with SRIDs, the others are taken off the
 *   connection before its statements run.
 * - Another database is attached (a file SQLite opens) only outside a confinement of a
 *   data source (SkrSourceAccess::ConfinementScope), or in the source's place while the
 *   scope lets GDAL write; a memory database always.
 *
 * - Values: no text, blob or row a statement makes or reads is longer than maxValueLength()
 *   (SQLite's length limit, set on every connection); a longer one fails its statement
 *   ("string or blob too big") instead of taking the memory of the machine.
 *
 * What is refused fails its statement with a message that names the table, view or
 * function, and is noted on the thread (Refusals). The databases of the libraries' own data
 * (PROJ's) are left as they are.
 *
 * SpatiaLite empties SQLite's list of what runs on opening as it closes a connection:
 * install() puts the guard back; it is called wherever a database may be opened (every
 * GDAL driver's open, every confinement, every read's time budget, the SpatiaLite
 * provider), and guards() tells whether a connection has it.
 */
class SKERRY_CORE_EXPORT SkrSqliteGuard
{
  public:
    //! Guards every connection opened from now on; cheap when it is in place.
    static void install();

    /**
     * The longest text, blob or row (in bytes) a guarded connection makes or reads: 64 MiB, a
     * geometry of four million points. (SQLite's printf() builds its text up to the bound
     * before it gives up, a character at a time: the bound is also what one call may take.)
     */
    static int maxValueLength() { return 64 * 1024 * 1024; }

    //! Whether \a db was opened with the guard in place (or is a database of a library's own data).
    static bool guards( sqlite3 *db );
    /**
     * Puts the guard on \a db, an open connection whose opening missed it (SQLite's list was
     * emptied meanwhile); true when it is guarded. What ran as it opened ran unguarded: a
     * connection that a library opens and reads at once is opened anew instead.
     */
    static bool guard( sqlite3 *db );

    //! The kinds of virtual table any database may use.
    static QStringList modules();

    //! Whether the SQL function \a name (any case) is known to only compute a value from its arguments and the database.
    static bool isComputingFunction( const QString &name );
    //! Whether the SQL function \a name (any case) changes only the database's own tables or the connection's settings.
    static bool isDatabaseFunction( const QString &name );

    /**
     * Whether the SQLite file \a path, opened only to be looked at, should be opened as
     * immutable so that looking writes nothing beside it: a database in write-ahead mode
     * whose write-ahead files are not there (SQLite would create them as it reads, and
     * remove them as it closes). With them there, another program writes it: it is read
     * with them, and \a note says why the files stay as they are.
     */
    static bool opensImmutable( const QString &path, QString *note = nullptr );

    /**
     * While it lives, statements prepared on \a db may only read: every write, schema
     * change, pragma, attached database and transaction is refused when the statement is
     * prepared, and so is every function not known to only compute. A statement holding
     * text from outside (a layer's subset condition) is prepared inside one; what the
     * functions it calls prepare as they run is not (SpatiaLite's own statements).
     */
    class SKERRY_CORE_EXPORT ReadOnlyScope
    {
      public:
        explicit ReadOnlyScope( sqlite3 *db );
        ~ReadOnlyScope();
        ReadOnlyScope( const ReadOnlyScope & ) = delete;
        ReadOnlyScope &operator=( const ReadOnlyScope & ) = delete;

      private:
        sqlite3 *mDb = nullptr;
    };

    /**
     * The refusals noted on this thread while it lives (nested ones see theirs; the
     * outermost keeps them until it ends), each once.
     */
    class SKERRY_CORE_EXPORT Refusals
    {
      public:
        Refusals();
        ~Refusals();
        Refusals( const Refusals & ) = delete;
        Refusals &operator=( const Refusals & ) = delete;

        //! What was refused since this began.
        QStringList list() const;
        bool isEmpty() const { return list().isEmpty(); }
        //! What was refused of the table, view or function \a object (any case) since this began.
        QStringList about( const QString &object ) const;

      private:
        int mStart = 0;
    };
};

#endif // SKRSQLITEGUARD_H
