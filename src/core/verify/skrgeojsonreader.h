#ifndef SKRGEOJSONREADER_H
#define SKRGEOJSONREADER_H

#include "skerry_core_export.h"
#include "skrsequentialmap.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

/**
 * Reads a GeoJSON file of one FeatureCollection feature by feature, straight from the file,
 * for SkrWriteVerifier to compare a GeoJSON file it wrote without GDAL parsing it twice (once
 * for its fields as it opens, once for its features).
 *
 * It reads only what it can tell GDAL reads the same: strict JSON, a FeatureCollection of
 * features without ids, whose properties are texts, numbers, booleans or null and whose
 * geometries are points, lines, polygons, their collections, each position of two or three
 * numbers (all of a geometry alike), and a reference system given by one of the names GDAL
 * and this reader read alike. Anything else (an "id", a list or an object as a value, a
 * property named as a field in another case or twice, a member it does not know, JSON GDAL
 * reads though it is not JSON, an empty geometry) makes it unsupported(): the caller then
 * reads the file with GDAL, whose reading decides. A file that is not JSON is unsupported()
 * too, never an error of its own.
 *
 * With setWhole(), it reads instead every feature of any GeoJSON file as the file holds it,
 * for a comparison with what GDAL read of them (SkrRewriteCheck): the members it does not know
 * are passed over (an "id" kept as featureId()), every property is read (those of no field
 * given are named by unknownProperties()), and so are values GDAL's reading cannot keep: a
 * whole number beyond 64 bits (LargeInteger, its digits), a number beyond a double's range
 * (OutOfRange, as written), a text holding a NUL, a list or an object (Json, in the canonical
 * form of canonicalJson()). A geometry it cannot read as WKB is passed over (geometryRead()).
 *
 * The file is read front to back through a window that moves on with the reading
 * (SkrSequentialMap), so that what it holds in memory does not grow with the file; a file
 * another process cuts short meanwhile reads as what it is then, which differs.
 */
class SKERRY_CORE_EXPORT SkrGeoJsonReader
{
  public:
    //! A property's value, as the JSON says it.
    struct Value
    {
      enum Kind
      {
        Missing, //!< the feature does not have the property
        Null,
        False,
        True,
        Integer, //!< a number without fraction or exponent, in 64 bits (in real too)
        Real,    //!< any other number
        String,
        LargeInteger, //!< a number without fraction or exponent beyond 64 bits: its digits in text (setWhole() only)
        OutOfRange,   //!< a number beyond a double's range, as written in text (setWhole() only)
        Json,         //!< a list or an object, in text in canonical form (setWhole() only)
      };
      Kind kind = Missing;
      qint64 integer = 0;
      double real = 0;
      //! The text, valid until next().
      std::string_view text;
    };

    /**
     * \a text (one JSON value) in a canonical form, into \a canonical: no space, members and
     * items in their order, texts escaped only where JSON must, whole numbers in 64 bits in
     * decimal digits, other numbers in the shortest form that reads back as the same double,
     * those beyond a double's range as written. False where \a text is no JSON value.
     */
    static bool canonicalJson( std::string_view text, std::string &canonical );

    /**
     * A reader of the file \a path (a local file), with the properties \a fields (their names,
     * exactly; values() are by their index). Nothing is read before start().
     */
    SkrGeoJsonReader( const QString &path, const QStringList &fields );
    ~SkrGeoJsonReader();
    SkrGeoJsonReader( const SkrGeoJsonReader & ) = delete;
    SkrGeoJsonReader &operator=( const SkrGeoJsonReader & ) = delete;

    /**
     * Reads every feature of any GeoJSON file as it holds it (see above), rather than only
     * files it knows GDAL reads the same. Before start().
     */
    void setWhole( bool whole ) { mWhole = whole; }

    /**
     * Opens the file and reads up to its first feature: false where it cannot be read so
     * (unsupported()).
     */
    bool start();

    //! The name of the reference system the file gives ("crs"); empty when it gives none.
    QString crsName() const { return mCrsName; }

    /**
     * Reads the next feature: false at the end of the features, or where the file cannot be
     * read so (unsupported() tells, else atEnd()).
     */
    bool next();

    //! Whether the whole file was read, to its last byte, and was what this reader reads.
    bool atEnd() const { return mState == State::Done; }

    //! Whether the file holds something this reader does not read as GDAL does.
    bool unsupported() const { return mState == State::Unsupported; }

    //! The values of the feature read by next(), by the index of the fields given.
    const std::vector<Value> &values() const { return mValues; }

    //! Its geometry as ISO WKB (little-endian); empty for none. Valid until next().
    const std::string &wkb() const { return mWkb; }

    //! Whether its geometry was read into wkb() (setWhole(): one it cannot read is passed over).
    bool geometryRead() const { return mGeometryRead; }

    //! Its "id" (Missing for none; setWhole() only). Valid until next().
    const Value &featureId() const { return mFeatureId; }

    //! Its properties of no field given, and those it names twice (setWhole() only). Valid until next().
    const std::vector<std::string> &unknownProperties() const { return mUnknown; }

  private:
    enum class State
    {
      Closed,
      Features,
      Done,
      Unsupported,
    };

    bool fail();
    void skipSpace();
    bool take( char c );
    //! Reads the key of an object's member and the colon after it, into \a key.
    bool member( std::string_view &key );
    //! Reads a text that must be \a expected.
    bool literal( std::string_view expected );
    bool string( std::string_view &out, std::string &buffer );
    bool number( Value &value );
    bool skipValue( int depth );
    //! Reads a value into \a out in the form canonicalJson() gives.
    bool canonical( int depth, std::string &out );
    //! Reads a property's value into \a value (\a text keeps its text).
    bool propertyValue( Value &value, std::string &text );
    bool crs();
    bool feature();
    bool properties();
    bool geometry( int depth, int &dimension );
    void header( int type );
    template <typename Item> bool list( Item item );
    bool coordinates( int type, int &dimension, int depth );
    bool position( int &dimension );
    bool afterFeatures();

    QString mPath;
    std::vector<std::string> mFields;
    SkrSequentialMap mFile;
    const char *mAt = nullptr;
    const char *mEnd = nullptr;
    State mState = State::Closed;
    QString mCrsName;
    std::vector<Value> mValues;
    std::vector<std::string> mTexts;
    std::string mKeyBuffer;
    std::string mWkb;
    //! Where the types of the geometries in mWkb lie (marked as having z values at its end where they do).
    std::vector<size_t> mTypeAt;
    bool mWhole = false;
    bool mGeometryRead = false;
    Value mFeatureId;
    std::string mFeatureIdText;
    std::vector<std::string> mUnknown;
};

#endif // SKRGEOJSONREADER_H
