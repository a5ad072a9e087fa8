#ifndef SKRCSVREADER_H
#define SKRCSVREADER_H

#include "skerry_core_export.h"
#include "skrsequentialmap.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

/**
 * Reads a CSV file record by record, straight from the file, for SkrWriteVerifier to compare
 * a CSV file it wrote without GDAL making an OGR feature of every record and parsing every
 * geometry as it reads.
 *
 * It reads only what it can tell GDAL reads the same, with its default options: a file
 * named .csv with no .csvt beside it, a first line of at least two names (none that reads
 * as a number, none with spaces about it, none twice), separated by commas, quoted whole
 * or not at all, a geometry column only as the first one, named "WKT", holding the WKT
 * GDAL writes (points, lines, polygons, their collections, with z or m values or both), and
 * records of as many values as there are names, each line ended by a line feed. GDAL reads
 * every value of such a file as a text, the empty cell as an empty text. Anything else (a
 * byte order mark, a carriage return, a NUL, a tab or a semicolon in the first line, a blank
 * line, a quote left open, an empty geometry, a WKT written otherwise) makes it
 * unsupported(): the caller then reads the file with GDAL, whose reading decides.
 *
 * The file is read through a map, front to back; pages already read are given back as it
 * goes, so that what it holds in memory does not grow with the file.
 */
class SKERRY_CORE_EXPORT SkrCsvReader
{
  public:
    //! A reader of the file \a path (a local file). Nothing is read before start().
    explicit SkrCsvReader( const QString &path );
    ~SkrCsvReader();
    SkrCsvReader( const SkrCsvReader & ) = delete;
    SkrCsvReader &operator=( const SkrCsvReader & ) = delete;

    //! Opens the file and reads its names: false where it cannot be read so (unsupported()).
    bool start();

    //! The names of the columns, in their order (the geometry's "WKT" first, where there is one).
    const std::vector<std::string> &columns() const { return mColumns; }

    //! Whether the first column is the geometry, as WKT.
    bool hasGeometry() const { return mGeometry; }

    /**
     * Reads the next record: false at the end of the file, or where the file cannot be read
     * so (unsupported() tells, else atEnd()).
     */
    bool next();

    //! Whether the whole file was read, to its last byte, and was what this reader reads.
    bool atEnd() const { return mState == State::Done; }

    //! Whether the file holds something this reader does not read as GDAL does.
    bool unsupported() const { return mState == State::Unsupported; }

    //! The texts of the record read by next(), by column. Valid until next().
    const std::vector<std::string_view> &values() const { return mValues; }

    //! Its geometry as ISO WKB (little-endian); empty for an empty cell. Valid until next().
    const std::string &wkb() const { return mWkb; }

  private:
    enum class State
    {
      Closed,
      Records,
      Done,
      Unsupported,
    };

    bool fail();
    //! Splits the record from mAt to \a end (its line feed or the end of the file) into mValues.
    bool split( const char *end );
    //! As split(), for any record: texts followed through, quotes left out (copied into mUnquoted).
    bool splitQuoted( const char *end );
    bool geometry( std::string_view text );

    QString mPath;
    SkrSequentialMap mFile;
    const char *mAt = nullptr;
    const char *mEnd = nullptr;
    State mState = State::Closed;
    bool mGeometry = false;
    std::vector<std::string> mColumns;
    std::vector<std::string_view> mValues;
    //! The values that held quotes, unquoted.
    std::vector<std::string> mUnquoted;
    std::string mWkb;
};

#endif // SKRCSVREADER_H
