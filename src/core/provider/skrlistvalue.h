#ifndef SKRLISTVALUE_H
#define SKRLISTVALUE_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include "skrfield.h"
#include "skerry_core_export.h"

/**
 * List values: a field that holds several texts or numbers in one value (a GML file's
 * multi-valued name, OGR's StringList, IntegerList, Integer64List and RealList fields), as the
 * program carries them and as each database keeps them.
 *
 * A field is a list by the name of its type: OGR's ("StringList"), a PostgreSQL array of
 * texts or numbers as the server names it ("text[]", "integer[]", "bigint[]", "double
 * precision[]"), or a SQLite column of a JSON array as GDAL declares it ("JSONSTRINGLIST").
 * Its value is a text in one of the forms lists are read in: OGR's ("(3:a,b,c)", which a text
 * holding a comma does not survive), a JSON array ("[ "a", "b" ]") or PostgreSQL's array
 * ("{a,b,"c d"}"); or, from Python, a list. A PostgreSQL table keeps it as an array of the
 * items' type (postgresArray(), as the server writes it), a SQLite database as the text of a
 * JSON array in a column GDAL reads back as a list (jsonArray(), as GDAL writes it). Every item
 * goes by the value rule of its kind: 12.7 is no item of a list of whole numbers.
 */
class SKERRY_CORE_EXPORT SkrListValue
{
  public:
    //! What a list holds.
    enum Kind
    {
      NoList = 0,
      Texts,
      Integers,   //!< 32-bit whole numbers
      Integers64, //!< 64-bit whole numbers
      Reals,
    };

    //! The kind of list a field of the type named \a typeName holds; NoList for any other type.
    static Kind kindOfTypeName( const QString &typeName );

    //! The kind of list \a field holds (by its type name); NoList for a field of single values.
    static Kind kindOf( const SkrField &field ) { return kindOfTypeName( field.typeName() ); }

    //! OGR's name of a field of lists of \a kind ("StringList"); empty for NoList.
    static QString ogrTypeName( Kind kind );

    //! The PostgreSQL column type of lists of \a kind ("text[]"); empty for NoList.
    static QString postgresTypeName( Kind kind );

    //! The SQLite column type GDAL gives lists of \a kind ("JSONSTRINGLIST"); empty for NoList.
    static QString sqliteTypeName( Kind kind );

    /**
     * The items of \a value as a list of \a kind, each a QString, int, qlonglong or double
     * (see the class for the forms read). False, with the reason in \a reason, for a value
     * that is no such list (a text in none of the forms, an item its kind does not hold
     * exactly, an empty or NULL item).
     */
    static bool items( const QVariant &value, Kind kind, QVariantList &items, QString &reason );

    /**
     * The items of \a text, a list in one of the text forms the class names, as texts (numbers
     * as they are written). False for a text in none of them.
     */
    static bool textItems( const QString &text, QStringList &items );

    /**
     * The items of \a text, OGR's text of a list ("(3:a,b,c)"), into \a items. False when it is
     * none, or does not read back as its count of items (an item holding a comma).
     */
    static bool ogrTextItems( const QString &text, QStringList &items );

    //! The form a column keeps lists in.
    enum Column
    {
      PostgresArray, //!< an array of the items' type (postgresArray())
      JsonArray,     //!< the text of a JSON array (jsonArray())
    };

    /**
     * \a value as a column of lists of \a kind in the form \a column keeps it, into
     * \a converted. False, with the reason in \a reason, for a value that is no such list (items()).
     */
    static bool toColumn( const QVariant &value, Kind kind, Column column, QVariant &converted, QString &reason );

    //! \a items of a list of \a kind as PostgreSQL writes the array (the literal it reads as them).
    static QString postgresArray( const QVariantList &items, Kind kind );

    //! \a items of a list of \a kind as the JSON array GDAL writes for them in a SQLite column.
    static QString jsonArray( const QVariantList &items, Kind kind );
};

#endif // SKRLISTVALUE_H
