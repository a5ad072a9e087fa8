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
    // driver           coordinates           NULL and empty text  dates, times, texts read     derived column          order   geometries not kept                                                       read straight
    { "GPKG",           Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "SQLite",         Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "SpatiaLite",     Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "PostgreSQL",     Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "Memory",         Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "MEM",            Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "Parquet",        Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "Arrow",          Coordinates::Doubles, NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "ESRI Shapefile", Coordinates::Doubles, EmptyTextAsNull,     Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::Shapefile },
    { "FlatGeobuf",     Coordinates::Doubles, NullKept,            Reading::DateAsDateTime,     Derived::None,          true , SkrWriteVerifier::NoGeometryLeftOut | SkrWriteVerifier::EmptyNotKept,      StraightReading::None },
    { "OpenFileGDB",    Coordinates::Doubles, NullKept,            Reading::DateAsDateTime,     Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "FileGDB",        Coordinates::Doubles, NullKept,            Reading::DateAsDateTime,     Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "MapInfo File",   Coordinates::Grid,    NullAsZeroOrEmpty,   Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::EmptyNotKept | SkrWriteVerifier::PointsAndCollectionsSplit, StraightReading::None },
    { "CSV",            Coordinates::Text,    NullAsEmptyCell,     Reading::AsWritten,          Derived::GeometryText,  false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::Csv },
    { "GeoJSON",        Coordinates::Text,    NullKept,            Reading::DatesAsStrings,     Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::GeoJson },
    { "GeoJSONSeq",     Coordinates::Text,    NullKept,            Reading::TextsTyped,         Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "GML",            Coordinates::Text,    EmptyTextRefused,    Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "LIBKML",         Coordinates::Text,    EmptyTextRefused,    Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "ODS",            Coordinates::Text,    EmptyTextRefused,    Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::GeometriesKept,                                          StraightReading::None },
    { "GMT",            Coordinates::Text,    NullKept,            Reading::AsWritten,          Derived::None,          false, SkrWriteVerifier::EmptyNotKept | SkrWriteVerifier::CollectionsSplit,       StraightReading::None },
  };
  // clang-format on

  const FormatForms &formsOf( const QString &driver )
  {
    static const FormatForms sGiven { "", Coordinates::Doubles, NullKept, Reading::AsWritten, Derived::None, false, SkrWriteVerifier::GeometriesKept, StraightReading::None };
    static const FormatForms sText { "", Coordinates::Text, NullKept, Reading::AsWritten, Derived::None, false, SkrWriteVerifier::GeometriesKept, StraightReading::None };
    if ( driver.isEmpty() )
      return sGiven;
    for ( const FormatForms &forms : FORMAT_FORMS )
    {
      if ( driver == QLatin1String( forms.driver ) )
        return forms;
    }
    return sText;
  }
}
