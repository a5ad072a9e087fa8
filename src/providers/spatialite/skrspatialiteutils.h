#ifndef SKRSPATIALITEUTILS_H
#define SKRSPATIALITEUTILS_H

#include "skrsqliteguard.h"
#include "skrsqlitereadbudget.h"

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

/**
 * Helpers shared by the SpatiaLite provider and the application: opening a database with
 * SpatiaLite's SQL functions, quoting names and values for SQL, and creating a new
 * database with its spatial metadata tables.
 */
namespace SkrSpatiaLiteUtils
{
  /**
   * A database connection with SpatiaLite's SQL functions registered on it alone (no
   * process-wide state). Closed, with its SpatiaLite state released, when destroyed.
   */
  class Connection
  {
    public:
      //! How long a statement waits for another connection's lock (as the connection opens).
      static constexpr int BUSY_WAIT_MS = 5000;

      Connection() = default;
      ~Connection();
      Connection( const Connection & ) = delete;
      Connection &operator=( const Connection & ) = delete;

      /**
       * Opens the database at \a path: read-only with \a readOnly, read-write otherwise;
       * created when missing only with \a create. False with the reason in \a error.
       */
      bool open( const QString &path, bool readOnly, bool create, QString &error );
      void close();
      sqlite3 *handle() const { return mDb; }
      bool isOpen() const { return mDb; }

      //! Runs \a sql (one or more statements); false with SQLite's message in \a error.
      bool exec( const QString &sql, QString &error );
      //! The first column of the first row of \a sql as text; a null text when there is none or it fails.
      QString scalar( const QString &sql );
      //! SQLite's message about the last failure on this connection.
      QString lastError() const;

      /**
       * sqlite3_step() on \a stmt, a statement of this connection. Inside a scope of budget()
       * it is interrupted (SQLITE_INTERRUPT) when the read runs longer than timeLimit(): a
       * statement that holds text from outside (a recursive query in a layer's subset
       * condition, say) could otherwise run for ever.
       */
      int step( sqlite3_stmt *stmt );
      //! How long one read may run, in milliseconds; 0 or less for no limit (the default).
      int timeLimit() const { return mBudget.limit(); }
      void setTimeLimit( int milliseconds ) { mBudget.setLimit( milliseconds ); }
      //! The time budget of the reads on this connection: a read begins with a scope of it.
      SkrSqliteReadBudget &budget() { return mBudget; }

    private:
      sqlite3 *mDb = nullptr;
      void *mCache = nullptr;
      SkrSqliteReadBudget mBudget;
  };

  /**
   * While it lives, statements prepared on a connection may only read, and call only
   * functions known to only compute (see SkrSqliteGuard::ReadOnlyScope). Statements that
   * hold text from outside, such as a layer's subset condition, are prepared inside one.
   */
  typedef SkrSqliteGuard::ReadOnlyScope ReadOnlyScope;

  //! \a name as an SQL identifier: in double quotes, each double quote doubled.
  QString quotedIdentifier( const QString &name );
  //! \a value as an SQL text literal: in single quotes, each single quote doubled.
  QString quotedLiteral( const QString &value );

  /**
   * Creates a new SpatiaLite database at \a path with its spatial metadata (reference
   * systems, geometry columns and the tables behind spatial indexes). An existing file is
   * never touched. False with the reason in \a error; a failed creation leaves no file.
   */
  bool createDb( const QString &path, QString &error );
}

#endif // SKRSPATIALITEUTILS_H
