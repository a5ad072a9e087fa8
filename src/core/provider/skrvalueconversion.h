#ifndef SKRVALUECONVERSION_H
#define SKRVALUECONVERSION_H

#include <QString>
#include <QVariant>

#include <limits>

#include "skerry.h"
#include "skrfield.h"
#include "skerry_core_export.h"

class QTextCodec;

/**
 * The one rule by which an attribute value becomes the value a field stores. Every provider
 * and the vector file writer convert through it, so a value is either stored exactly or
 * refused with the reason, never altered:
 *
 * - NULL (an invalid or null variant) is a null of the field's type.
 * - Whole-number fields take whole numbers within their range, and decimal numbers or texts
 *   only when they hold such a whole number exactly ("12", 12.0); 12.7, NaN and 2^63 for
 *   a 64-bit field are refused.
 * - Decimal fields take numbers a double holds exactly (2^53 + 1 is refused) and texts that
 *   read as a number; NaN and infinities only where the storage keeps them.
 * - Text fields take texts, and numbers, dates and times as their text (a decimal number
 *   as the shortest text that reads back as it); binary data is refused.
 * - Dates, times and date-times take their own kind and their ISO text; a date-time goes
 *   into a date field only at midnight. A date of a year the storage does not keep is refused. A date-time without zone is a local time; one with
 *   a zone (or at UTC) goes only where the zone is kept.
 * - Booleans take true and false, 0 and 1 and their texts.
 * - A value of a kind no field holds (a Python object the bindings could not convert) is
 *   refused.
 *
 * The storage adds what the data source itself imposes: widths and precisions the format
 * writes values in, non-finite numbers and the sign of zero it loses, the years of the dates
 * it keeps, and the encoding its texts are written in.
 * A decimal number written with a field's decimals is kept when what is written reads back
 * agreeing in its first fifteen significant digits (all a double surely holds): 1/3 fits a
 * field of fifteen decimals, 12.345 does not fit one of two.
 */
class SKERRY_CORE_EXPORT SkrValueConversion
{
  public:
    //! What the data source imposes on values beyond the field's type.
    struct SKERRY_CORE_EXPORT Storage
    {
      //! How the field's length bounds texts.
      enum TextWidth
      {
        TextUnbounded,          //!< the length is descriptive only (or grows, as a dBase field does)
        TextDeclaredCharacters, //!< at most length characters
        TextDeclaredBytes,      //!< at most length bytes of the encoded text (MapInfo)
      };

      //! How the field's length and precision bound decimal numbers.
      enum RealWidth
      {
        RealUnbounded, //!< length and precision are descriptive only
        RealDecimals,  //!< a field with a length is written with precision decimals (OGR's text of a real)
        RealCut,       //!< written with precision decimals and cut after length characters (dBase)
        RealBounded,   //!< written with precision decimals in at most length characters (MapInfo)
        RealDigits,    //!< at most length digits, precision of them after the point (SQL numeric)
      };

      //! Whether NaN can be stored (SQLite turns it into NULL, most file formats lose it).
      bool nan = true;
      //! Whether infinities can be stored.
      bool infinities = true;
      TextWidth textWidth = TextUnbounded;
      //! A bound of the format on the encoded bytes of every text, whatever the field's length (dBase: 254); 0 for none.
      int maxTextBytes = 0;
      RealWidth realWidth = RealUnbounded;
      //! The characters (sign included) of the widest whole number the format reads back as one (dBase, as GDAL reads it: 18); 0 for no bound.
      int maxWholeWidth = 0;
      //! Whether the column of a whole-number field holds 16 bits only (SQL smallint, OGR's Int16).
      bool wholeOf16Bits = false;
      //! The encoding (as iconv names it) GDAL recodes texts into on writing; empty when it does not.
      QString recoding;
      //! The codec the program writes texts through itself; null for UTF-8.
      QTextCodec *codec = nullptr;
      //! The format needs plain ASCII written as single bytes (dBase, MapInfo: no UTF-16).
      bool asciiBytes = false;
      //! Whether texts may hold NUL characters (C strings end at the first).
      bool nulCharacters = true;
      /**
       * The significant digits the format writes a real with when the field has no width
       * (GDAL's PostgreSQL driver: 15, as text); 0 when it keeps every double. A real those
       * digits do not hold is refused: it would be stored as another number.
       */
      int realDigits = 0;
      /**
       * Whether a date-time keeps its time zone. A format that keeps the time of day only
       * (MapInfo) would make 08:30+02:00 and 08:30Z one value: an instant with a zone (or at
       * UTC) is refused; a local time is kept as it is.
       */
      bool timeZones = true;
      /**
       * Whether a date-time without zone is written with the offset it has here, so that a
       * database that takes an instant without zone in a zone of its own (GDAL's PostgreSQL
       * driver: the server's) stores the instant it is here, and a column without zone its
       * time of day.
       */
      bool localTimesWithOffset = false;
      /**
       * The years of the dates the data source keeps: a date, or a date and time, of a year
       * before firstYear or after lastYear is refused. (GDAL keeps a year in 16 bits and
       * numbers the years before 1 as ISO 8601 does, with a year 0 the program's calendar
       * does not have; the texts of most formats have four digits for it.)
       */
      int firstYear = std::numeric_limits<int>::min();
      int lastYear = std::numeric_limits<int>::max();
      //! Whether a zero keeps its sign (SQLite, and SQL's numeric, keep -0 as 0): -0 is refused where it does not.
      bool negativeZero = true;
    };

    /**
     * Converts \a value to what a field of \a field's definition stores, kept by \a storage,
     * into \a converted: a variant of the field's type (a null one for NULL). False, with
     * \a converted left alone and the reason in \a reason, when the field cannot hold the
     * value exactly.
     */
    static bool convert( const QVariant &value, const SkrField &field, QVariant &converted, QString &reason,
                         const Storage &storage );
    //! As above, for a storage that imposes nothing (a memory layer).
    static bool convert( const QVariant &value, const SkrField &field, QVariant &converted, QString &reason );

    /**
     * Whether convert() keeps \a value as it is for a field of \a field's definition kept by
     * \a storage: a whole number, decimal number or date of the field's own kind that nothing
     * of the field or the storage bounds (what convert() gives for it is the value itself).
     * False where convert() is to decide.
     */
    static bool keptAsIs( const QVariant &value, const SkrField &field, const Storage &storage );

    /**
     * Whether \a text comes back unchanged from being written in the encoding of \a storage
     * (for values and for field names); false with the reason otherwise. \a bytes receives
     * the length of the encoded text when given.
     */
    static bool textSurvives( const QString &text, const Storage &storage, QString *reason = nullptr, int *bytes = nullptr );

    /**
     * Whether the encoding of \a storage can write texts at all: plain letters and digits
     * must come back unchanged and, where the storage asks for ASCII bytes, be written as
     * the same bytes (a dBase file cannot be written in UTF-16). False with the reason
     * otherwise. textSurvives() checks this first.
     */
    static bool encodingWrites( const Storage &storage, QString *reason = nullptr );

    /**
     * Whether \a stored, a value read back from a data source, is \a written, a value
     * convert() made: the same kind and value, decimal numbers agreeing in the fifteen
     * significant digits every double holds (a zero with its sign).
     */
    static bool sameValue( const QVariant &written, const QVariant &stored );

    //! The message of a refused value: the feature, the field and the reason.
    static QString refusal( SkrFeatureId fid, const QString &fieldName, const QString &reason );

    //! \a value as the text a text field stores (numbers in their shortest exact form); false for none (a date of a year past 9999 or before 1).
    static bool toText( const QVariant &value, QString &text );
};

#endif // SKRVALUECONVERSION_H
