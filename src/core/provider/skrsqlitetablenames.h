#ifndef SKRSQLITETABLENAMES_H
#define SKRSQLITETABLENAMES_H

#include "skerry_core_export.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

/**
 * The names a table of a SpatiaLite database or a GeoPackage brings with it, and whether a
 * write that makes (or replaces) a table reaches another table through them.
 *
 * Both formats name what keeps a geometry column by the table's and the column's names
 * joined with "_": SpatiaLite its spatial index "idx_<t>_<g>" (an R*Tree, with the tables
 * "_node", "_parent" and "_rowid" behind it), its cache "cache_<t>_<g>" and the triggers
 * "ggi_<t>_<g>", "gii_<t>_<g>"... on the table; a GeoPackage its index "rtree_<t>_<g>" and
 * the triggers "rtree_<t>_<g>_insert"... So the table "a" with the column "b_c" and the
 * table "a_b" with the column "c" would have one index and one set of triggers, and the
 * libraries make them by dropping what has the name: the one made last takes the other's.
 *
 * refusal() judges a write against what the database holds (Catalogue, read within the
 * write's own transaction through a Reader): it refuses a target that is a name derived for
 * another table (its index or a part of it), that is no plain table (a virtual table or one
 * behind it, a view), whose derived names belong to another table or are held by an object
 * of another, and, for one it replaces, one whose own derived names are another's too.
 * Names are compared as SQLite compares them: letters A to Z in either case alike, every
 * other character as it is.
 */
class SKERRY_CORE_EXPORT SkrSqliteTableNames
{
  public:
    //! Whose names: SpatiaLite's, or those GDAL gives the tables of a GeoPackage.
    enum Layout
    {
      SpatiaLite,
      GeoPackage,
    };

    //! An object of the database's schema.
    struct Object
    {
      //! "table", "index", "trigger", "view"; for a table, the kind SQLite gives it ("table", "virtual", "shadow").
      QString type;
      QString name;
      //! The table an index or trigger is on (a table's own name for a table).
      QString table;
    };

    //! What the database holds that names derive from.
    struct Catalogue
    {
      QList<Object> objects;
      //! The geometry columns the database registers: (table, column).
      QList<QPair<QString, QString> > geometryColumns;
    };

    /**
     * Runs \a sql, a statement that only reads (a text of this class's own), and gives its rows
     * as texts in \a rows (a NULL as an empty text); false when it failed.
     */
    using Reader = std::function<bool( const QString &sql, QList<QStringList> &rows )>;

    //! Reads the catalogue of a database of \a layout through \a reader; false with the reason in \a error.
    static bool read( Layout layout, const Reader &reader, Catalogue &catalogue, QString &error );

    //! The names \a layout derives from \a table and its geometry column \a column: the index, what is behind it, the triggers.
    static QStringList derivedNames( Layout layout, const QString &table, const QString &column );

    /**
     * Why a write may not make the table \a table with the geometry column \a column (empty for
     * none) in a database holding \a catalogue or, with \a replaces, replace the table of that
     * name; empty when it may. Call it after nothing of the write was done yet.
     */
    static QString refusal( Layout layout, const Catalogue &catalogue, const QString &table, const QString &column, bool replaces );

    //! \a name as SQLite compares names: A to Z as a to z, every other character kept.
    static QString folded( const QString &name );
};

#endif // SKRSQLITETABLENAMES_H
