/*
 * Looks up, by OGR driver name, the one row that says in which form a format gives back
 * coordinates, NULLs, dates and geometries. The rows are constant data, and the lookup hands out
 * references to them without building anything per call. A Comparison keeps such a reference for
 * its whole life and derives its coordinate tolerance from it through precisionOf(), so a row
 * decides how strictly values are compared. Two further rows stand outside the table: one for no
 * driver at all, one for a driver the table does not list.
 */
#include "skrwriteformats.h"

#include "skrwriteverifier.h"

namespace SkrWriteVerifierDetail
{
  /*
   * The formats, a row each. What a row says of the geometries was found by writing each kind
   * of geometry alone and reading it back: a format that keeps a feature whole or refuses it
   * as it is written keeps them.
   */
  // clang-format off
  const FormatForms FORMAT_FORMS[] =
  {
    // driver           coordinates           NULL and empty text  dates, times, texts read     derived column          order   geometries not kept                                                       read straight             missing m
    { "GPKG",           Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    true  },
    { "SQLite",         Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    true  },
    { "SpatiaLite",     Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    true  },
    { "PostgreSQL",     Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    true  },
    { "Memory",         Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    true  },
    { "MEM",            Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    true  },
    { "Parquet",        Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    false },
    { "Arrow",          Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    false },
    { "ESRI Shapefile", Coordinates::Doubles, EmptyTextAsNull,     Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::Shapefile, false },
    { "FlatGeobuf",     Coordinates::Doubles, NullKept,            Reading::DateAsDateTime,     Derived::None,          true , SkrWriteVerifier::NoGeometryLeftOut | SkrWriteVerifier::EmptyNotKept,      StraightReading::None,    true  },
    { "OpenFileGDB",    Coordinates::Doubles, NullKept,            Reading::DateAsDateTime,     Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    false },
    { "FileGDB",        Coordinates::Doubles, NullKept,            Reading::DateAsDateTime,     Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    false },
    { "MapInfo File",   Coordinates::Grid,    NullAsZeroOrEmpty,   Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::EmptyNotKept | SkrWriteVerifier::PointsAndCollectionsSplit, StraightReading::None,    false },
    { "CSV",            Coordinates::Text,    NullAsEmptyCell,     Reading::AsWritten,          Derived::GeometryText,  false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::Csv,     false },
    { "GeoJSON",        Coordinates::Text,    NullKept,            Reading::DatesAsStrings,     Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::GeoJson, false },
    { "GeoJSONSeq",     Coordinates::Text,    NullKept,            Reading::TextsTyped,         Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    false },
    { "GML",            Coordinates::Text,    EmptyTextRefused,    Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    false },
    { "KML",            Coordinates::Text,    NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::DegreesBounded,                                          StraightReading::None,    false },
    { "LIBKML",         Coordinates::Text,    EmptyTextRefused,    Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::DegreesBounded,                                          StraightReading::None,    false },
    { "ODS",            Coordinates::Text,    EmptyTextRefused,    Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None,    false },
    { "GMT",            Coordinates::Text,    NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::EmptyNotKept | SkrWriteVerifier::CollectionsSplit,       StraightReading::None,    false },
  };
  // clang-format on

  const FormatForms &formsOf( const QString &driver )
  {
    // Doubles leaves both tolerances of precisionOf() at 0, so sameCoordinate() takes only equal
    // numbers, or NaN against NaN: 0.1 + 0.2 does not pass for 0.3. Static, as the reference
    // returned must outlive the call.
    static const FormatForms sGiven { "", Coordinates::Doubles, NullKept, Reading::AsWritten, Derived::None, false, SkrWriteVerifier::GeometriesKept, StraightReading::None,    true };
    // Text gives a relative tolerance of 1e-12 plus 1e-15. Around 500000 that is about 5e-7: a
    // coordinate off by 1e-7 agrees, one off by 1e-6 does not. A missing m value does not count as
    // kept here, unlike in the row above.
    static const FormatForms sText { "", Coordinates::Text, NullKept, Reading::AsWritten, Derived::None, false, SkrWriteVerifier::GeometriesKept, StraightReading::None,    false };
    // Must come before the fallback: no row of the table has an empty name, so an empty driver
    // would otherwise end at sText and be compared with a tolerance. A null QString is empty too.
    if ( driver.isEmpty() )
      return sGiven;
    // By reference, since the row itself is returned: a copy in the loop would be gone once the
    // function returns. The names in the table are distinct, so the order of the rows does not
    // affect the result.
    for ( const FormatForms &forms : FORMAT_FORMS )
    {
      // The whole name has to match, case included. "GeoJSONSeq" therefore does not stop at the
      // "GeoJSON" row, while "geojson" matches none and loses both DatesAsStrings and the straight
      // reading.
      if ( driver == QLatin1String( forms.driver ) )
        return forms;
    }
    // An unlisted or misspelt name raises no error, and the caller cannot tell it from a listed
    // text format. A binary format without a row is thus compared with the text tolerance, which
    // lets small changes of its doubles pass.
    return sText;
  }
}
