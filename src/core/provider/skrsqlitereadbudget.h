#ifndef SKRSQLITEREADBUDGET_H
#define SKRSQLITEREADBUDGET_H

#include "skerry_core_export.h"

#include <QString>
#include <QtGlobal>

#include <atomic>

struct sqlite3;
struct sqlite3_api_routines;

/**
 * The time a read from an SQLite database may take, for statements that hold text from
 * outside: a layer's filter, a view stored in the file. A recursive query without end would
 * otherwise run for ever, and a time limit per statement only multiplies with the statements
 * of a read (the count, the extent, the features...).
 *
 * The statements of one read share the budget: a Scope that begins a read starts it afresh,
 * one that continues a read (the next feature of a selection) goes on spending it. Only the
 * time inside the scopes counts, not the time the caller takes between features. A statement
 * that runs past the budget is interrupted (SQLITE_INTERRUPT, through the database's progress
 * handler); the budget then stays spent, and every later read is interrupted at once, until
 * setExhausted( false ) (the filter changed): what ran away once would run away again.
 *
 * Statements run outside any scope (the edits of a layer) are not limited.
 *
 * The handle watch()ed is not the only one a read may run statements on: a driver may open
 * databases of its own for it (a virtual file whose layers are those of a GeoPackage, the
 * SQL of another dialect). Every database opened in the process once a read began is
 * therefore watched as well, by the budget whose outermost scope is open on the thread that
 * runs the statement: SQLite's list of what it runs on opening a database gets the watch
 * as each scope begins. That list is not the program's alone: SpatiaLite and GDAL's SQLite
 * driver empty it as they close a database, and GDAL's SQLite dialect (the SQL of a virtual
 * file's layer, over any file) makes and closes a database of its own the first time it
 * runs, just before it opens the one it runs the statement in; prepareSqliteDialect() makes
 * that first time happen before the reads of a source that may run the dialect.
 */
class SKERRY_CORE_EXPORT SkrSqliteReadBudget
{
  public:
    //! The time of one read set by the user ("/SpatiaLite/readTimeLimit", 60 seconds by default), in milliseconds; 0 for none.
    static int configuredLimit();

    /**
     * Lets GDAL's SQLite dialect do, once in the process and outside any read, what would
     * stop the watch in the middle of one (see above): call before the reads of a source that
     * may run SQL of that dialect (a virtual file's layers) begin. Nothing before GDAL's
     * drivers are registered.
     */
    static void prepareSqliteDialect();

    SkrSqliteReadBudget() = default;
    SkrSqliteReadBudget( const SkrSqliteReadBudget & ) = delete;
    SkrSqliteReadBudget &operator=( const SkrSqliteReadBudget & ) = delete;

    //! The time one read may take in milliseconds; 0 or less for no limit (the default).
    void setLimit( int milliseconds ) { mLimit = milliseconds; }
    int limit() const { return mLimit; }

    //! Interrupts the statements of \a db that run past the budget (the budget must outlive the handle's use).
    void watch( sqlite3 *db );
    //! The handle watched; null when none.
    sqlite3 *watched() const { return mDb; }

    //! Whether a read ran out of time (and the next ones stop at once).
    bool exhausted() const { return mExhausted.load(); }
    //! Forgets that a read ran out of time (false), or makes the next reads stop at once (true).
    void setExhausted( bool exhausted ) { mExhausted.store( exhausted ); }

    /**
     * The message that the read of \a source was stopped by this budget; \a filtered: the
     * source is read again once its filter changes, else once it is opened anew.
     */
    QString exhaustedMessage( const QString &source, bool filtered = true ) const;

    //! Measures the time of the statements run while it lives; scopes nest, the outermost counts.
    class SKERRY_CORE_EXPORT Scope
    {
      public:
        enum Kind
        {
          NewRead,      //!< begins a read: the whole budget is available
          ContinueRead, //!< goes on with the current read
        };
        Scope( SkrSqliteReadBudget &budget, Kind kind );
        ~Scope();
        Scope( const Scope & ) = delete;
        Scope &operator=( const Scope & ) = delete;

      private:
        SkrSqliteReadBudget &mBudget;
        //! Whether it measures (the outermost scope of a budget with a limit).
        bool mActivated = false;
        qint64 mStart = 0;
        //! The budget of the read this one runs in, on the same thread (restored at the end).
        SkrSqliteReadBudget *mOuterActive = nullptr;
    };

  private:
    static int progress( void *budget );
    //! The progress handler of the databases opened in the process: the active budget's.
    static int activeProgress( void * );
    static int watchOpened( sqlite3 *db, char **, const sqlite3_api_routines * );
    static void watchOpenedDatabases();
    static qint64 now();

    sqlite3 *mDb = nullptr;
    int mLimit = 0;
    int mDepth = 0;
    //! Time spent by the current read, in milliseconds.
    qint64 mSpent = 0;
    //! When the running statement is interrupted (steady clock, milliseconds); 0 while no scope is open.
    std::atomic<qint64> mDeadline { 0 };
    std::atomic<bool> mExhausted { false };
};

#endif // SKRSQLITEREADBUDGET_H
