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
 * With setWhole(), it reads instead the texts of any CSV file GDAL reads with its default
 * options, as the file holds them, for a comparison with what GDAL read of them
 * (SkrRewriteCheck): a .csvt beside it, a byte order mark, lines ended by a carriage return
 * and a line feed, names quoted, a semicolon or a tab between the values (as GDAL picks it from
 * the first line), blank lines passed over as GDAL passes them over, records of fewer values
 * (the others missing: present()) or more (extraValues()); no geometry is read.
 *
 * The file is read front to back through a window that moves on with the reading
 * (SkrSequentialMap), as long as its records need (a long record has it grow), so that what
 * it holds in memory does not grow with the file; a file another process cuts short meanwhile
 * reads as what it is then, which differs.
 */
class SKERRY_CORE_EXPORT SkrCsvReader
{
  public:
    //! A reader of the file \a path (a local file). Nothing is read before start().
    explicit SkrCsvReader( const QString &path );
    ~SkrCsvReader();
    SkrCsvReader( const SkrCsvReader & ) = delete;
    SkrCsvReader &operator=( const SkrCsvReader & ) = delete;

    //! Reads the texts of any CSV file GDAL reads (see above). Before start().
    void setWhole( bool whole ) { mWhole = whole; }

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

    //! How many of the values of the record read by next() it holds (setWhole(): a record may hold fewer than there are names).
    size_t present() const { return mPresent; }

    //! How many values the record read by next() holds past those of the names (setWhole() only).
    size_t extraValues() const { return mExtra; }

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
    //! start() and next() where the file is read whole (setWhole()).
    bool startWhole();
    bool nextWhole();
    //! Splits the text from \a at to \a end at the file's separator into mValues, \a count the values it holds.
    bool splitWhole( const char *at, const char *end, size_t &count );
    //! As split(), for any record: texts followed through, quotes left out (copied into mUnquoted).
    bool splitQuoted( const char *end );
    bool geometry( std::string_view text );
    /**
     * Has the window hold the record at mAt whole: up to its line feed (one outside a text,
     * where \a texts), or the file's end (as far as the window may grow).
     */
    void holdRecord( bool texts );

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
    bool mWhole = false;
    char mSeparator = ',';
    size_t mPresent = 0;
    size_t mExtra = 0;
};

#endif // SKRCSVREADER_H
