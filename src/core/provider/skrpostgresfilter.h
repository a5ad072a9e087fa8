#ifndef SKRPOSTGRESFILTER_H
#define SKRPOSTGRESFILTER_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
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
 *   source: comparison, text, numbers, dates and times), unqualified or in "pg_catalog",
 *   and of the functions the server's PostGIS declares as only computing
 *   (PostgisFunctions);
 * - casts ("::type", CAST(x AS type), "type 'literal'", "type(x)") to the built-in types
 *   on the list;
 * - a field of a composite value in parentheses ("(ST_IsValidDetail(geom)).valid").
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
    /**
     * The functions of PostGIS a filter may call, as the server's PostGIS declares them
     * (postgisFunctionsQuery(), postgisFunctions()): those that only compute a value from
     * their arguments.
     */
    struct PostgisFunctions
    {
      //! Whether the lists come from the server; without them the program's own short list of PostGIS geometry functions serves.
      bool declared = false;
      //! The names (in lower case) a filter may call.
      QSet<QString> allowed;
      //! The names PostGIS declares that a filter may not call: they do more than compute.
      QSet<QString> refused;

      /**
       * A form (an overload) of a function that hands PROJ a text from its arguments: a CRS
       * definition or a pipeline (ST_Transform( geom, 'proj string' ) and the like), which
       * may name files of the server for PROJ to open. A call of such a function passes only
       * where none of these forms can be the one the server takes: by the number of its
       * arguments, or by a number written alone where the form takes the text.
       */
      struct ProjTextForm
      {
        int minArguments = 0;
        //! -1: any number more (a variadic argument)
        int maxArguments = 0;
        //! The arguments (0 the first) of a type of text.
        QList<int> textArguments;
      };
      /**
       * The forms that hand PROJ a text, by the name (in lower case) of the function; where
       * the lists do not come from the server, the program's own forms of ST_Transform.
       */
      QHash<QString, QList<ProjTextForm> > projTextForms;
    };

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
      //! The PostGIS functions of the server the filter goes to, where it could be asked.
      PostgisFunctions postgis;
    };

    /**
     * Whether \a filter may go to the server as a condition over the rows of a layer with
     * the columns \a columns. False with the reason (which names what is refused) in
     * \a reason.
     */
    static bool check( const QString &filter, const Columns &columns, QString *reason = nullptr );

    /**
     * Whether \a name (unquoted) is a function on the list of those a filter may call: the
     * functions of the server that only compute, and the functions of PostGIS that
     * \a postgis allows (without its lists, the program's own short list of them).
     */
    static bool isAllowedFunction( const QString &name, const PostgisFunctions &postgis );
    //! Whether \a name is a function a filter may call where the server's PostGIS cannot be asked.
    static bool isAllowedFunction( const QString &name );

    /**
     * The statement that lists the functions the PostGIS of the database it runs in declares
     * (the extension "postgis"): one row per name, in lower case, and whether each function
     * of that name that a condition can call only computes ("t" or "f"). A function only
     * computes when it is immutable or stable, not a security definer, written in C or SQL
     * (never in a procedural language, which can run any statement), takes no argument of
     * the server's internal type, and returns a value of a type of its own or a row
     * (never one of the server's internal types). Aggregates and set-returning functions
     * count for nothing, as the server takes none in a condition: a name of nothing else is
     * "f". The third column describes the forms of that name that hand PROJ a text
     * (ProjTextForm), empty when there are none: those that take an argument of a type of
     * text and either name one of their arguments for PROJ ("to_proj", "from_proj",
     * "pipeline") or, written in SQL, hand their arguments to one of PostGIS's functions that
     * transform ("postgis_transform_geometry()"). Each form reads "least-most:arguments", the
     * most empty for a variadic form, the arguments of a type of text counted from 0 and
     * separated by commas; forms are separated by ";".
     */
    static QString postgisFunctionsQuery();

    /**
     * The PostGIS functions a filter may call from the rows of postgisFunctionsQuery() (each
     * a name and whether it only computes). Of those that only compute, the program refuses
     * its own few: the internal and administrative ones (names starting with "_" or
     * "postgis_", which read tables, statistics, indexes or the library's settings) and the
     * parsers of XML (GML, KML, MARC21), which leave the value to a library of their own.
     */
    static PostgisFunctions postgisFunctions( const QList<QPair<QString, bool> > &declared );
    /**
     * As above, with the forms of the functions that hand PROJ a text, as the third column
     * of postgisFunctionsQuery() describes them, by name (ProjTextForm).
     */
    static PostgisFunctions postgisFunctions( const QList<QPair<QString, bool> > &declared, const QHash<QString, QString> &projTextForms );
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
