#ifndef SKRPOSTGRESFILTER_H
#define SKRPOSTGRESFILTER_H

#include <QString>
#include <QStringList>

#include "skerry_core_export.h"

/**
 * The check of a filter (an SQL condition) that goes to a PostgreSQL server inside a
 * statement of the program: the subset of a PostGIS layer, and the "where=" of a PostGIS
 * raster source, which GDAL puts into its own statements.
 *
 * A filter is read token by token as the server's lexer reads it, and may hold only what a
 * condition over the rows needs:
 * - literals (texts, dollar-quoted texts, numbers), operators, parentheses and brackets in
 *   balance, commas;
 * - names of the layer's columns (quoted or not, qualified by the layer's table and schema
 *   at most);
 * - the SQL words of expressions: AND, OR, NOT, IS, IN, BETWEEN, LIKE, CASE ... END,
 *   CAST ... AS, IS DISTINCT FROM, AT TIME ZONE, ARRAY[...], ANY/ALL, the fields of
 *   extract() and the like;
 * - calls of the functions on the list of functions that only compute a value (see the
 *   source: comparison, text, numbers, dates and times, the read-only geometry functions
 *   of PostGIS), unqualified or in "pg_catalog";
 * - casts ("::type", CAST(x AS type), "type 'literal'", "type(x)") to the built-in types
 *   on the list.
 * Everything else is refused, with a message that names it: another function, a cast to
 * another type (a domain's check, a type's input function run code), a subquery or any
 * other SQL word, a statement end, a comment, a parameter, a name spelled with escapes.
 *
 * Anything a filter calls runs inside a read of the program (a read-only transaction for
 * the PostGIS layers): the check keeps out what acts outside it, such as a second
 * connection, the server's files and processes, or a query given as text.
 */
class SKERRY_CORE_EXPORT SkrPostgresFilter
{
  public:
    //! What the names of a filter may stand for.
    struct Columns
    {
      //! The columns of the layer, as the server names them.
      QStringList names;
      /**
       * Columns not known in advance (a raster table read by GDAL): every name that is no
       * SQL keyword counts as a column.
       */
      bool any = false;
      //! The layer's schema and table, which may qualify a column.
      QString schema;
      QString table;
      /**
       * Whether a backslash may stand in an ordinary literal ('...'): only on a connection
       * whose literals are read the standard way (standard_conforming_strings on), where it
       * is a plain character; elsewhere it could end the literal for the server and not
       * for this check.
       */
      bool plainBackslashes = true;
    };

    /**
     * Whether \a filter may go to the server as a condition over the rows of a layer with
     * the columns \a columns. False with the reason (which names what is refused) in
     * \a reason.
     */
    static bool check( const QString &filter, const Columns &columns, QString *reason = nullptr );

    //! Whether \a name (unquoted) is a function on the list of those a filter may call.
    static bool isAllowedFunction( const QString &name );
    //! Whether \a name (unquoted, one word or several) is a type on the list of those a filter may cast to.
    static bool isAllowedType( const QString &name );
    //! Whether the server reads \a word (unquoted) as an SQL keyword that cannot be a column name.
    static bool isSqlKeyword( const QString &word );

    /**
     * Checks \a source as GDAL gets it, when it is a PostgreSQL connection ("PG:..."): the
     * files the connection names for libpq to read (as checkConnectionFiles() does), as
     * the string reads and as GDAL's PostGIS raster driver hands it to libpq
     * (SkrOgrConnectionString::rasterDriverConnection()); and what that driver puts into
     * its own statements: the condition "where=" (as check() does, with columns not known
     * in advance) and the schema, table and column names (no quote, backslash or control
     * character). Other sources are accepted as they are. False with the reason in \a error.
     */
    static bool checkGdalSource( const QString &source, QString *error = nullptr );

    /**
     * Checks the files the PostgreSQL connection \a source ("PG:..." or libpq's URI) names
     * for libpq to read (sslrootcert=, sslcert=, sslkey=, sslcrl=, passfile=; sslcrldir= a
     * folder), and, when it names a service, the service files: each must be a regular file
     * or not exist. A pipe or a device there would block the program for ever. Other
     * sources are accepted. False with the reason in \a error.
     */
    static bool checkConnectionFiles( const QString &source, QString *error = nullptr );
};

#endif // SKRPOSTGRESFILTER_H
