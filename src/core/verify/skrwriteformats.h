#ifndef SKRWRITEFORMATS_H
#define SKRWRITEFORMATS_H

// The write verifier's own (SkrWriteVerifier): not exported, not installed, not in the Python module.

#include <QString>
#include <QtGlobal>

namespace SkrWriteVerifierDetail
{
  //! How closely the coordinates of a format come back.
  struct Precision
  {
    //! Relative to the larger of the two coordinates.
    double relative = 0;
    //! Whatever the size of the coordinates.
    double absolute = 0;
    //! A MapInfo table: coordinates on the table's integer grid (see gridOf()).
    bool grid = false;
  };

  //! How a format keeps coordinates.
  enum class Coordinates : quint8
  {
    Doubles, //!< the doubles given (binary formats, databases)
    Text,    //!< fifteen significant digits (GeoJSON: fifteen decimals), as GDAL writes them
    Grid,    //!< on the table's integer grid (MapInfo, see mapInfoGrid())
  };

  //! What a format without NULL or without empty texts keeps of them (GDAL's own rule).
  enum NullRule
  {
    NullKept,          //!< NULL is NULL, an empty text an empty text
    EmptyTextAsNull,   //!< a shapefile reads an empty text back as NULL
    NullAsEmptyCell,   //!< a CSV file writes both as an empty cell
    NullAsZeroOrEmpty, //!< a MapInfo table writes NULL as 0 or an empty text
    EmptyTextRefused,  //!< reads an empty text back as NULL: a writer refuses one as it is given (SkrWriteVerifier::cannotHold())
  };

  //! How a format reads back texts, dates and times.
  enum class Reading : quint8
  {
    AsWritten,      //!< as they were written (a CSV file: every value as text, read as the kind given)
    DatesAsStrings, //!< it types texts that read like dates when it reads: read back with DATE_AS_STRING=YES, as written
    TextsTyped,     //!< it types texts that read like dates and times, with no way to read them as written: a text agrees with the value it reads as
    DateAsDateTime, //!< it has no date type: a date reads back as that day's midnight
  };

  //! A column the driver writes from something else than the value given.
  enum class Derived : quint8
  {
    None,
    GeometryText, //!< the text of the geometry (a CSV file's WKT column, the column its .csvt types WKT), written from the geometry
  };

  //! A reading of a written file straight from the file, which decides where the file holds what it knows of (else GDAL reads it back).
  enum class StraightReading : quint8
  {
    None,
    GeoJson, //!< SkrGeoJsonReader
    Csv,     //!< SkrCsvReader
    Shapefile, //!< SkrShapefileReader
  };

  /**
   * The forms each format keeps what it was given in, beside the value given: a comparison
   * accepts the value in the format's own form, and only it (what is read back must still be
   * that value). A format not listed keeps coordinates as text and everything else as given.
   */
  struct FormatForms
  {
    const char *driver;
    Coordinates coordinates;
    NullRule nulls;
    Reading reading;
    Derived derived;
    //! Whether it orders the features itself (FlatGeobuf's spatial index): they are paired by their geometry.
    bool sorted;
    //! What it does not keep of the geometries of the features it is given (SkrWriteVerifier::GeometryRule flags).
    int geometries;
    //! The reading straight from its file that may spare GDAL's reading back.
    StraightReading straight;
    //! Whether a missing m value (NaN) is kept as such (elsewhere it is refused, or reads back as another).
    bool missingMeasures;
  };

  //! The forms of the format of the OGR driver \a driver; no driver: the values given, as they are.
  const FormatForms &formsOf( const QString &driver );

  inline Precision precisionOf( const FormatForms &forms )
  {
    Precision precision;
    switch ( forms.coordinates )
    {
      case Coordinates::Doubles:
        break;
      case Coordinates::Grid:
        precision.grid = true;
        break;
      case Coordinates::Text:
        // as GDAL writes them, rounding a run of nines or zeros at their end
        precision.relative = 1e-12;
        precision.absolute = 1e-15;
        break;
    }
    return precision;
  }
}

#endif // SKRWRITEFORMATS_H
