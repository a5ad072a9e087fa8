#ifndef SKRWRITEVERIFIER_H
#define SKRWRITEVERIFIER_H

#include "skerry_core_export.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>

class QTextCodec;
class SkrGeometry;

/**
 * Checks that a written layer holds what was meant to be written: every path that reports a
 * write (static writes, the window's Save As, imports, new layers, a provider's commit) hands
 * it the features as they went to the driver, and reports success only when the layer read
 * back agrees.
 *
 * The features are given as they were handed to the driver (addFeature()): the values by the
 * index of the written layer's fields, and the geometry. verify() then reads the layer back
 * once, and compares:
 *
 * - the count: the layer holds exactly the features given (or, with setOtherFeaturesAllowed(),
 *   at least them: a commit that wrote some of the features of a layer);
 * - every value by the one value rule (SkrValueConversion::sameValue()): NULL as NULL, whole
 *   numbers exactly, decimal numbers in the fifteen significant digits a text format writes
 *   (0.1 + 0.2 reads back as 0.3 from GeoJSON, CSV, KML and GML, as GDAL writes them; a real
 *   GDAL would send to PostgreSQL cut so is refused before it is written), texts,
 *   dates and times as their kind; a value a text format (CSV) reads back as text is read as
 *   the kind it was written as. A field that does not read back is a difference unless every
 *   value given for it was NULL; fields the format adds (KML's name and description) are not
 *   looked at. Whole numbers written into a column of decimal numbers (64-bit integers of a
 *   format that has none, see setWholeNumbers()) must come back exactly;
 * - the geometry: its kind (a single part may come back as a collection of one), every
 *   coordinate with the format's precision (exact in binary formats, fifteen significant
 *   digits in text formats, the coordinate grid of a MapInfo table), rings in either
 *   direction (a shapefile turns them), and the z and m values where the format holds them:
 *   given z or m values must come back, and a format may only add them as 0. A missing or
 *   empty geometry reads back as either.
 *
 * Features are paired in the order they were given, by their feature id (setPairing()), or,
 * for formats that sort what they write (FlatGeobuf's spatial index), by their geometry.
 * A layer that reads back in another reference system than the one the geometries were given
 * in (KML: WGS 84) is compared after transforming them as GDAL does; two that differ only in
 * the order of their axes (EPSG:4326 and OGC's CRS84) are one, both read in GIS order.
 *
 * A data source read through a connection of its own (a database a provider reads with libpq
 * or SQLite) is read back through a ReadBack, which hands over each feature as the provider
 * reads it; the comparisons are the same. A feature of which only some fields were written (a
 * change of its attribute values, of its geometry alone) is given with unwritten() for the
 * others, or without a geometry (addValues()): what it was not given is not compared.
 *
 * It costs one read of the layer, compared as it is read. A GeoJSON file, which GDAL parses
 * twice (its fields as it opens, then its features), is read straight from the file
 * (SkrGeoJsonReader) where it holds only what that reading knows GDAL reads the same; where it
 * holds anything else, or anything that differs from what was given, GDAL reads it back and
 * its reading decides. The features given are kept as
 * compact records of what was handed to the driver (the raw values, the geometry as WKB): in
 * memory up to a few megabytes, beyond that in a temporary file of the verifier's own that
 * has no name and goes with it. What it holds in memory besides does not grow with the
 * layer, but for an index of 16 bytes a feature where features are paired by their id (some
 * 20 where by their geometry). A value read back as the very value given is the same without
 * more ado; only the others are compared by the value rule.
 */
class SKERRY_CORE_EXPORT SkrWriteVerifier
{
  public:
    //! How the features read back are paired with those given.
    enum Pairing
    {
      InOrder,     //!< the n-th read back is the n-th given (by geometry where the format sorts them)
      ByFeatureId, //!< by the feature id given and the one read back
    };

    /**
     * The features of a written layer as a provider's own connection reads them back (a
     * database read through libpq or SQLite rather than through OGR), for verify(): each
     * feature as the provider reads it, with the values it gives its users.
     */
    class SKERRY_CORE_EXPORT ReadBack
    {
      public:
        virtual ~ReadBack() = default;
        //! The names of the fields read back: the values of next() are by their index.
        virtual QStringList fieldNames() const = 0;
        /**
         * The next feature read back: its id \a fid, its values \a values (by index of
         * fieldNames()) and its geometry as \a wkb (OGR's WKB, ISO or with the z bit; empty for
         * none). False at the end, or when the reading failed (error() says why then).
         */
        virtual bool next( qint64 &fid, QVector<QVariant> &values, QByteArray &wkb ) = 0;
        //! Why the reading failed; empty when it did not.
        virtual QString error() const { return QString(); }
    };

    /**
     * What a database provider's commit wrote, kept while it runs so that it can be read back
     * within the transaction before it commits: each feature's values by field name and its
     * geometry (when written), by id; the ids deleted; the fields added and dropped.
     */
    struct CommitRecord
    {
      struct Written
      {
        QHash<QString, QVariant> values;
        bool geometry = false;
        QByteArray wkb;
      };
      QHash<qint64, Written> written;
      QSet<qint64> deleted;
      QStringList addedColumns;
      QStringList droppedColumns;
      //! Forgets what the commit wrote.
      void clear()
      {
        written.clear();
        deleted.clear();
        addedColumns.clear();
        droppedColumns.clear();
      }
    };

    //! A ReadBack of features a provider read beforehand through its connection, handed over in the order added.
    class SKERRY_CORE_EXPORT ReadBackList : public ReadBack
    {
      public:
        explicit ReadBackList( const QStringList &names ) : mNames( names ) {}
        //! Adds the feature \a fid read back with the values \a values (by index of the names) and the geometry \a wkb.
        void add( qint64 fid, const QVector<QVariant> &values, const QByteArray &wkb );
        //! The reading failed for \a error: verify() reports it.
        void setError( const QString &error ) { mError = error; }
        QStringList fieldNames() const override { return mNames; }
        bool next( qint64 &fid, QVector<QVariant> &values, QByteArray &wkb ) override;
        QString error() const override { return mError; }

      private:
        QStringList mNames;
        QVector<qint64> mFids;
        QVector<QVector<QVariant>> mValues;
        QVector<QByteArray> mWkb;
        int mNext = 0;
        QString mError;
    };

    /**
     * A verifier for a layer written with the OGR driver \a driverName (its short name),
     * which decides the precision coordinates are compared with and whether features are
     * paired by geometry.
     */
    explicit SkrWriteVerifier( const QString &driverName = QString() );
    ~SkrWriteVerifier();
    SkrWriteVerifier( const SkrWriteVerifier & ) = delete;
    SkrWriteVerifier &operator=( const SkrWriteVerifier & ) = delete;

    QString driverName() const { return mDriverName; }

    void setPairing( Pairing pairing ) { mPairing = pairing; }
    Pairing pairing() const { return mPairing; }

    //! Whether the layer may hold features that were not given (by default it may not).
    void setOtherFeaturesAllowed( bool allowed ) { mOtherFeaturesAllowed = allowed; }

    //! The codec texts were written through, and are read back through (null: UTF-8).
    void setCodec( QTextCodec *codec ) { mCodec = codec; }

    /**
     * The names of the written layer's fields, by index, for features given as values
     * (addFeature() with values). Features given as OGR features name their fields themselves.
     */
    void setFieldNames( const QStringList &names );
    QStringList fieldNames() const { return mFieldNames; }

    /**
     * The fields of the written layer (by index) the writer sets: only they are compared. By
     * default every field is; a format may have fields of its own (KML: name, description)
     * that it fills from others.
     */
    void setFieldsWritten( const QList<int> &indexes );

    //! The field \a index holds whole numbers in a column of decimal numbers: they must read back exactly.
    void setWholeNumbers( int index );

    /**
     * Texts of the field \a index that read as numbers are kept as those numbers (a column of
     * SQLite's numeric affinity keeps "1.0" as the whole number 1): such a text and what reads
     * back are compared as numbers, by the value rule. Other texts are compared as texts.
     */
    void setNumericTexts( int index );

    /**
     * The value of a field of a feature that was not written (a change of its other fields,
     * a value the data source fills in itself): it is not compared.
     */
    static QVariant unwritten();

    /**
     * The reference system (as WKT) the geometries are given in; empty for none. A layer that
     * reads back in another is compared after transforming the geometries given into it.
     */
    void setSpatialReference( const QString &wkt ) { mSrsWkt = wkt; }

    //! Whether the format may leave out z values (a MapInfo table holds none), as it may leave out m values it does not hold.
    void setZMayBeDropped( bool dropped ) { mZMayBeDropped = dropped; }
    //! Whether the format may leave out m values (the writer gave them where the format holds none).
    void setMMayBeDropped( bool dropped ) { mMMayBeDropped = dropped; }

    /**
     * Adds \a feature as it is handed to the driver: its feature id, the values of its fields
     * (texts read through the codec) and its geometry. The first feature names the fields.
     */
    void addFeature( OGRFeatureH feature );

    /**
     * Adds a feature of id \a fid with the values \a values (by field index of the written
     * layer, see setFieldNames()) and the geometry \a wkb (OGR's WKB, ISO or with the z bit;
     * empty for none).
     */
    void addFeature( qint64 fid, const QVector<QVariant> &values, const QByteArray &wkb );

    //! As above, with the geometry \a geometry (null or empty for none).
    void addFeature( qint64 fid, const QVector<QVariant> &values, const SkrGeometry *geometry );

    /**
     * Adds a feature of id \a fid of which only the values \a values were written (unwritten()
     * for those that were not): its geometry is not compared.
     */
    void addValues( qint64 fid, const QVector<QVariant> &values );

    /**
     * Why the format of the OGR driver \a driverName cannot hold \a value as it is handed to
     * the driver: it would read back as another value (an empty text, which a GML file reads
     * back as NULL). Empty when it can. A writer refuses such a value as it is given, so that
     * what it accepts is what reads back.
     */
    static QString cannotHold( const QString &driverName, const QVariant &value );

    /**
     * Whether \a stored, a value read back from a layer the OGR driver \a driverName wrote, is
     * \a given as the format keeps it (a shapefile reads an empty text back as NULL), by the
     * comparison verify() makes.
     */
    static bool sameByFormat( const QString &driverName, const QVariant &given, const QVariant &stored );

    //! What a format does not keep of the geometries of the features it is given as one feature each.
    enum GeometryRule
    {
      GeometriesKept = 0,
      //! A feature without a geometry is left out (FlatGeobuf).
      NoGeometryLeftOut = 1,
      //! An empty geometry is left out with its feature, or written as another (a MapInfo table's point 0 0).
      EmptyNotKept = 2,
      //! A collection of points or of any geometries is written as a feature per part (a MapInfo table).
      PointsAndCollectionsSplit = 4,
      //! Every collection is written as a feature per part (GMT).
      CollectionsSplit = 8,
      //! Coordinates are written as degrees of WGS 84: a longitude past 180 is wrapped, a latitude past 90 refused or cut (KML).
      DegreesBounded = 16,
    };

    //! The GeometryRule flags of the format of the OGR driver \a driverName (found once for a layer, see geometryRefusal()).
    static int geometryRules( const QString &driverName );

    /**
     * Why a format of the GeometryRule flags \a rules (geometryRules()) cannot hold \a geometry
     * (null: a feature without one) as the one feature it is given with: it would leave the
     * feature out, write another geometry or several features. Empty when it can. A writer
     * refuses such a feature as it is given, so that the file keeps every feature it accepted.
     * \a toDegrees transforms the geometry as a format of degrees (DegreesBounded) does before
     * it writes it (null: it is in degrees of WGS 84).
     */
    static QString geometryRefusal( int rules, OGRGeometryH geometry, const QString &driverName, OGRCoordinateTransformationH toDegrees = nullptr );

    //! Whether the format of the OGR driver \a driverName keeps a missing m value (NaN) as such.
    static bool keepsMissingMeasures( const QString &driverName );

    /**
     * Whether the geometries \a given and \a stored (OGR's WKB, ISO or with the z bit; empty for
     * none) are one, compared as verify() compares a geometry given with one read back from a
     * layer of the OGR driver \a driverName (its precision, the forms it writes).
     */
    static bool sameGeometry( const QString &driverName, const QByteArray &given, const std::string &stored );

    //! The features given so far.
    qint64 featureCount() const;

    //! A verifier of the same driver, fields, codec, reference system and rules, given no feature yet.
    std::unique_ptr<SkrWriteVerifier> emptyCopy() const;

    /**
     * Hands the features given as OGR features (addFeature( OGRFeatureH )) back to \a write, in
     * the order given but for those of the numbers \a leftOut (ascending, from 0): each an OGR
     * feature of the definition \a defn (of the fields they were given with, by index) with the
     * values and the geometry handed to the driver, as it was given. False where a feature was
     * given otherwise, what was kept of it cannot be read, or \a write returned false.
     */
    bool replay( OGRFeatureDefnH defn, const std::vector<qint64> &leftOut, const std::function<bool( OGRFeatureH )> &write ) const;

    //! Forgets the features given.
    void clear();

    /**
     * Reads the layer \a layerName (empty, or a name the format does not keep: the only one, or
     * the one that holds features) of the data set \a path back as GDAL reads it for anyone
     * (with the driver it picks), within the data set's folder, and compares it with the
     * features given. False, with the first difference in \a difference (when given), when it does
     * not agree or cannot be read.
     */
    bool verify( const QString &path, const QString &layerName, QString *difference = nullptr ) const;

    /**
     * As above; where every feature given reads back, in the order given (a format that does not
     * sort them), those that read back otherwise do not end the comparison: their numbers in the
     * order given (from 0) go into \a differing, and \a difference says what differs of the first
     * few. \a differing stays empty where the features cannot be told so (one missing, one more).
     */
    bool verify( const QString &path, const QString &layerName, QString *difference, std::vector<qint64> *differing ) const;

    //! As above, on the open layer \a layer (read from its start; its reading is reset afterwards).
    bool verify( OGRLayerH layer, QString *difference = nullptr ) const;

    /**
     * As above, on the open layer \a layer holding features read from the data set \a path
     * (some of them, by id): what the format's files say of its coordinates (the grid of a
     * MapInfo table) is read from \a path; the features that differ into \a differing where it
     * is given.
     */
    bool verify( OGRLayerH layer, const QString &path, QString *difference, std::vector<qint64> *differing = nullptr ) const;

    /**
     * As above, on the features \a readBack hands over (each once; the features given are
     * paired with them as setPairing() says). The geometries read back are in the reference
     * system they were given in.
     */
    bool verify( ReadBack &readBack, QString *difference = nullptr ) const;

    /**
     * Whether \a features, read back by id from the file \a path (of a layer whose fields
     * are \a defn), hold what was given, paired by feature id; their coordinates are compared
     * as the file holds them (on a MapInfo table's grid). They stay the caller's.
     */
    bool verifyFeatures( OGRFeatureDefnH defn, const QVector<OGRFeatureH> &features, const QString &path, QString *difference = nullptr ) const;

  private:
    struct Comparison;
    struct Stored;
    class Reader;
    class OgrReader;
    class HandedReader;
    class FeatureListReader;
    class Kept;
    class KeptInOrder;
    struct Given;

    /**
     * Whether the GeoJSON file \a path, read straight from the file (SkrGeoJsonReader), holds
     * what was given as GDAL reads it: false where it does not, or where that reading cannot
     * tell (the file is then read back by GDAL).
     */
    bool agreesAsJson( const QString &path ) const;

    /**
     * Whether the CSV file \a path, read straight from the file (SkrCsvReader), holds what
     * was given as GDAL reads it: false where it does not, or where that reading cannot tell
     * (the file is then read back by GDAL).
     */
    bool agreesAsCsv( const QString &path ) const;

    /**
     * Whether the shapefile \a path, read straight from its files (SkrShapefileReader), holds
     * what was given as GDAL reads it: false where it does not, or where that reading cannot
     * tell (the file is then read back by GDAL).
     */
    bool agreesAsShapefile( const QString &path ) const;

    /**
     * Whether what was given is what a reading of the file straight knows of: the features
     * in the order given, texts in UTF-8 and kept as texts, each field found alone by its
     * name among names GDAL does not tell apart by case.
     */
    bool readsStraight() const;

    //! Whether the geometry of \a given is \a wkb (ISO WKB read back), within the precision of \a comparison.
    static bool sameWkb( const Given &given, const std::string &wkb, const Comparison &comparison );

    /**
     * verify() on an open layer whose coordinates lie on a grid of the steps \a gridX and \a gridY
     * (0: none known); the features that differ into \a differing where it is given (see verify()).
     */
    bool compare( OGRLayerH layer, QString *difference, double gridX, double gridY, std::vector<qint64> *differing = nullptr ) const;

    /**
     * As compare() on a layer, for the features \a reader reads of a layer whose fields are
     * \a defn, whose reference system is \a storedSrs (none: the coordinates are compared as
     * they are).
     */
    bool compare( OGRFeatureDefnH defn, OGRSpatialReferenceH storedSrs, Reader &reader, QString *difference, double gridX, double gridY, std::vector<qint64> *differing = nullptr ) const;

    //! The steps of the grid the coordinates of the file \a path lie on (a MapInfo table's); left as they are for none.
    void gridOf( const QString &path, double &gridX, double &gridY ) const;

    //! Compares the features \a reader reads back with those given, in \a comparison made for them.
    bool compare( Reader &reader, Comparison &comparison, QString *difference ) const;

    //! As compare(), for a format that sorts what it writes: each feature read back paired with one given of its geometry.
    bool compareByGeometry( Reader &reader, Comparison &comparison, QString *difference ) const;

    //! Whether the feature \a given agrees with \a stored read back (its values only with \a valuesOnly); false with the difference.
    bool sameFeature( const Given &given, const Stored &stored, Comparison &comparison, QString &difference, bool valuesOnly = false ) const;
    //! The values of sameFeature(): those written, each as the format keeps it.
    bool sameValues( const Given &given, const Stored &stored, Comparison &comparison, QString &difference ) const;
    //! The geometry of sameFeature(): as the very bytes given, else as the points, lines and rings of its shape.
    bool sameGeometryOf( const Given &given, const Stored &stored, Comparison &comparison, QString &difference ) const;
    //! Whether the shapes read into \a comparison (given and read back) are of one kind, dimensions and number of parts.
    bool sameShapes( const Given &given, const Comparison &comparison, QString &difference ) const;
    //! Whether each part of the shape given reads back, in place or elsewhere, a ring in either direction.
    bool samePaths( const Given &given, const Comparison &comparison, QString &difference ) const;
    QString describe( const Given &given ) const;
    //! What is said of the feature \a missing given that did not arrive, of \a given, \a readBack read back (\a readError: why the reading ended).
    QString notArrived( const Given &missing, qint64 readBack, qint64 given, const QString &readError ) const;
    //! The value of field \a index of the feature \a given, as it was handed to the driver.
    QVariant givenValue( const Given &given, int index, Comparison &comparison ) const;

    QString mDriverName;
    Pairing mPairing = InOrder;
    bool mOtherFeaturesAllowed = false;
    QTextCodec *mCodec = nullptr;
    QStringList mFieldNames;
    QVector<bool> mWholeNumbers;
    QVector<bool> mNumericTexts;
    QSet<int> mFieldsWritten;
    //! mFieldsWritten by index, for the features given.
    QVector<bool> mFieldWritten;
    bool mFieldsChosen = false;
    QString mSrsWkt;
    bool mZMayBeDropped = false;
    bool mMMayBeDropped = false;

    //! What was given, feature by feature, in the order given.
    std::unique_ptr<Kept> mKept;
};

#endif // SKRWRITEVERIFIER_H
