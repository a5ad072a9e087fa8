#ifndef SKROGRCONVERSIONS_H
#define SKROGRCONVERSIONS_H

#include <QString>
#include <QVariant>

#include <ogr_core.h>

#include "skerry_core_export.h"

class QTextCodec;

/**
 * Conversions between the system's values and OGR's: field types of attribute values
 * and the names GDAL's recoding knows text encodings by.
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
};

#endif // SKROGRCONVERSIONS_H
