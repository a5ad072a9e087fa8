#ifndef SKRSHAPEFILEREADER_H
#define SKRSHAPEFILEREADER_H

#include "skerry_core_export.h"
#include "skrsequentialmap.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

/**
 * Reads a shapefile record by record, straight from its .shp, .shx and .dbf, for
 * SkrWriteVerifier to compare a shapefile it wrote without GDAL making an OGR feature of every
 * record (a geometry, a value parsed for each field).
 *
 * It reads only what it can tell GDAL reads the same: a .shp of points, lines or polygons
 * (without z or m values), each polygon of one ring, whose records follow each other as its
 * .shx says; a .dbf of as many records, none marked deleted, of fields of texts ('C'), numbers
 * ('N', 'F') and dates ('D'), whose texts are UTF-8 as its .cpg says. GDAL reads a text
 * without the spaces about it, an empty one as NULL, a number or date of blanks (a number of
 * asterisks) as NULL: so does values() (isNull()). A line of several parts reads as a
 * collection of lines, as GDAL reads it. Anything else (another kind of shape, a polygon of
 * several rings, a record marked deleted, a logical field, another encoding, records apart)
 * makes it unsupported(): the caller then reads the file with GDAL, whose reading decides.
 *
 * The files are read front to back through windows that move on with the reading
 * (SkrSequentialMap), so that what it holds in memory does not grow with them.
 */
class SKERRY_CORE_EXPORT SkrShapefileReader
{
  public:
    //! A reader of the shapefile whose .shp is \a path (a local file). Nothing is read before start().
    explicit SkrShapefileReader( const QString &path );
    ~SkrShapefileReader();
    SkrShapefileReader( const SkrShapefileReader & ) = delete;
    SkrShapefileReader &operator=( const SkrShapefileReader & ) = delete;

    //! Opens the files and reads their headers: false where they cannot be read so (unsupported()).
    bool start();

    //! The names of the fields of the .dbf, in their order.
    const std::vector<std::string> &fields() const { return mNames; }

    //! The type of the field \a index as the .dbf names it ('C', 'N', 'F', 'D').
    char fieldType( size_t index ) const { return mTypes[index]; }

    /**
     * Reads the next record: false at the end of the files, or where they cannot be read so
     * (unsupported() tells, else atEnd()).
     */
    bool next();

    //! Whether every record was read, to the files' ends, and was what this reader reads.
    bool atEnd() const { return mState == State::Done; }

    //! Whether the files hold something this reader does not read as GDAL does.
    bool unsupported() const { return mState == State::Unsupported; }

    //! The geometry of the record read by next() as ISO WKB (little-endian); empty for none. Valid until next().
    const std::string &wkb() const { return mWkb; }

    /**
     * The geometry of the record read by next() with its ring in the other direction (a
     * polygon: a shapefile turns rings as it writes them); empty for another shape.
     */
    const std::string &turnedWkb() const { return mTurned; }

    //! The texts of the record read by next(), by field, as GDAL reads them (spaces about them left out). Valid until next().
    const std::vector<std::string_view> &values() const { return mValues; }

    //! Whether the field \a index of the record read by next() reads as NULL.
    bool isNull( size_t index ) const { return mNull[index]; }

  private:
    enum class State
    {
      Closed,
      Records,
      Done,
      Unsupported,
    };

    bool fail();
    //! Reads the shape of the record at the .shp's place into mWkb (and mTurned).
    bool shape( const char *at, const char *end );
    //! Reads the values of the .dbf record at \a at.
    bool record( const char *at );

    QString mPath;
    SkrSequentialMap mShp;
    SkrSequentialMap mShx;
    SkrSequentialMap mDbf;
    const char *mShpAt = nullptr;
    const char *mShpEnd = nullptr;
    const char *mShxAt = nullptr;
    const char *mShxEnd = nullptr;
    const char *mDbfAt = nullptr;
    const char *mDbfEnd = nullptr;
    State mState = State::Closed;
    int mShapeType = 0;
    qint64 mRecords = 0;
    qint64 mRead = 0;
    //! Where the .shp is, in bytes from its start.
    qint64 mShpPlace = 0;
    size_t mRecordLength = 0;
    std::vector<std::string> mNames;
    std::vector<char> mTypes;
    std::vector<size_t> mWidths;
    std::vector<std::string_view> mValues;
    std::vector<bool> mNull;
    std::string mWkb;
    std::string mTurned;
};

#endif // SKRSHAPEFILEREADER_H
