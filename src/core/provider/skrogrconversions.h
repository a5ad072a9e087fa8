#ifndef SKROGRCONVERSIONS_H
#define SKROGRCONVERSIONS_H

#include <QString>
#include <QVariant>

#include <ogr_api.h>
#include <ogr_core.h>

#include "skrvalueconversion.h"
#include "skerry_core_export.h"

class QTextCodec;

/**
 * Conversions between the system's values and OGR's: field types of attribute values,
 * the names GDAL's recoding knows text encodings by, and field values of OGR features.
 */
class SKERRY_CORE_EXPORT SkrOgrConversions
{
  public:
    /**
     * The OGR field type (and subtype) for values of variant type \a type; false, with
     * \a ogrType left as it was, when OGR has none. \a subType is reset in every case.
     */
    static bool ogrTypeFromVariant( QVariant::Type type, OGRFieldType &ogrType, OGRFieldSubType &subType );

    //! The name of \a codec that iconv (and so GDAL's recoding) knows; empty when none.
    static QString iconvName( QTextCodec *codec );

    //! Whether \a encoding names the system's encoding (empty or "System").
    static bool isSystemEncoding( const QString &encoding );

    /**
     * Stores \a value in field \a index of \a feature. The value must already be of the
     * field's type (SkrValueConversion made it so); a null value sets the field to NULL.
     * Texts go as UTF-8, or through \a codec where it is given. False, with the field set to
     * NULL (never left as it was), for a value OGR cannot hold: a date of a year beyond its
     * 16 bits.
     */
    static bool setFieldValue( OGRFeatureH feature, int index, const QVariant &value, QTextCodec *codec );
    //! As above, for a field of the OGR type \a type (the field's own, looked up by the caller).
    static bool setFieldValue( OGRFeatureH feature, int index, OGRFieldType type, const QVariant &value, QTextCodec *codec );

    /**
     * What the OGR driver \a driverName keeps of values (SkrValueConversion): no NaN, no
     * infinities, no NUL in texts, dates of the years 1 to 9999, no -0 in a SQLite database
     * or a spreadsheet; a dBase text field grows up to 254 bytes and its reals
     * are cut after the field's width; MapInfo bounds texts and reals by the field's width;
     * drivers that write reals as text write them with the field's decimals. The encoding
     * is left to the caller.
     */
    static SkrValueConversion::Storage storageForDriver( const QString &driverName );

    //! The variant type of the values of an OGR field of \a type and \a subType (lists: their text).
    static QVariant::Type variantTypeFromOgr( OGRFieldType type, OGRFieldSubType subType );

    /**
     * The value of field \a index of \a feature as a variant of the field's variant type, a
     * null one for NULL; texts are read as UTF-8, or through \a codec where it is given.
     */
    static QVariant fieldValue( OGRFeatureH feature, int index, QTextCodec *codec );

    /**
     * The value of field \a index of \a feature, a set field of \a type OFTDate, OFTTime or
     * OFTDateTime: a date, a time, or a date and time in UTC, at its offset or in local time
     * as OGR keeps it; a null variant of \a variantType when OGR cannot read it.
     */
    static QVariant dateTimeValue( OGRFeatureH feature, int index, OGRFieldType type, QVariant::Type variantType );
};

#endif // SKROGRCONVERSIONS_H
