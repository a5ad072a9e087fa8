#ifndef SKRVECTORFILEWRITER_H
#define SKRVECTORFILEWRITER_H

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include "skerry.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrreplacingfile.h"
#include "skrvalueconversion.h"
#include "skerry_core_export.h"

class QTextCodec;
class SkrCoordinateReferenceSystem;
class SkrVectorLayer;

/**
 * Writes features into a new vector data set through an OGR driver.
 *
 * A writer is made for one new data set: the constructor creates the data set with one
 * layer of the given fields, geometry type and reference system; addFeature() then writes
 * the features one by one, and the data set is closed by close() or when the last writer
 * referring to it goes. A failure while creating leaves no output behind and is reported by
 * hasError() and errorMessage().
 *
 * A data set that is a local file is written beside its name (in a folder of its own, see
 * SkrReplacingFile::Group) and takes the name once it is whole: closed without error and read
 * back with every feature written, every value and every geometry as they were written
 * (SkrWriteVerifier). All files of a format of several (a shapefile's .shp, .shx, .dbf,
 * .prj, .cpg; a MapInfo table's .tab, .dat, .map, .id) take their names together, and files
 * of an earlier data set of that name the new one does not have (an index) go with it. Each
 * name is replaced in its folder: a symbolic link standing under it is replaced, never written
 * through. The data of a layer of the program that may write it (SkrHeldFiles) is not
 * replaced: its edits name the records of those files. Until
 * then, and whenever a write, the commit of a transaction, the closing or the read-back fails
 * (a full disk), an earlier data set of that name stays as it was. A feature the writer
 * refuses (addFeature() false: a value its field cannot hold, a geometry the driver refuses or
 * the format would not keep as that one feature, see SkrWriteVerifier::geometryRefusal()) is
 * left out, and the others are written: the file keeps every feature accepted; a feature the disk refused leaves the data set
 * less than whole, and it is not written at all. Each value is judged against what the format
 * keeps of it (SkrValueConversion, SkrWriteVerifier::cannotHold()) as its feature is given, so
 * that a feature accepted reads back as it was given. Should a feature still read back
 * otherwise when the data set is read back as it closes, the data set is written anew from
 * what was kept of the features given, without those that read back otherwise: it takes its
 * name with every feature that reads back exactly, and close() says which were left out.
 *
 * Field names the driver shortens or changes are followed: attributes are written by field
 * index through the mapping attrIdxToOgrIdx(). Texts reach the driver as UTF-8 (a shapefile
 * and a MapInfo table recode them to the encoding they name). Another encoding is for those
 * formats only: any other names no encoding and is read as UTF-8, and is refused another when
 * the writer is made (the encoding of a format that takes UTF-8 itself is of no matter). An
 * encoding that cannot write the format (UTF-16 for a shapefile) or in which a field name does
 * not survive is refused when the writer is made.
 *
 * The driver name "SpatiaLite" writes a SQLite data set with the option "SPATIALITE=YES".
 *
 * Copies of a writer share the data set they write to.
 */
class SKERRY_CORE_EXPORT SkrVectorFileWriter
{
  public:
    enum WriterError
    {
      NoError = 0,
      ErrDriverNotFound,
      ErrCreateDataSource,
      ErrCreateLayer,
      ErrAttributeTypeUnsupported,
      ErrAttributeCreationFailed,
      ErrProjection,
      ErrFeatureWriteFailed,
      ErrInvalidLayer,
    };

    /**
     * Writes \a layer as a shapefile.
     * \deprecated use writeAsVectorFormat()
     */
    Q_DECL_DEPRECATED static WriterError writeAsShapefile( SkrVectorLayer *layer,
        const QString &shapefileName,
        const QString &fileEncoding,
        const SkrCoordinateReferenceSystem *destCRS,
        bool onlySelected = false,
        QString *errorMessage = nullptr,
        const QStringList &datasourceOptions = QStringList(),
        const QStringList &layerOptions = QStringList() );

    /**
     * Writes the features of \a layer into the new data set \a fileName with the OGR driver
     * \a driverName.
     *
     * \param layer the layer to write (null: ErrInvalidLayer)
     * \param fileName path of the new data set; the driver's extension is added when missing
     * \param fileEncoding encoding of the texts ("System" for the locale's)
     * \param destCRS reference system to write in; each geometry is transformed into it.
     *        Null writes in the layer's reference system; an invalid one is an error (ErrProjection)
     *        unless the layer has none either.
     * \param driverName OGR driver name, or "SpatiaLite"
     * \param onlySelected write only the layer's selected features
     * \param errorMessage receives the reason of a failure (may be null)
     * \param datasourceOptions driver options of the data set, as "KEY=VALUE"
     * \param layerOptions driver options of the layer, as "KEY=VALUE"
     * \param skipAttributeCreation write the geometries only, without fields
     * \param newFilename receives the path that was written (may be null)
     *
     * The new layer has the layer's geometry type, or where the layer's features may have
     * several parts of its single type (a shapefile's polygons) and the format's layers hold
     * geometries of their one type, the multi type (copyGeometryType()); a geometry of another
     * kind than the type written is refused naming both. It has the dimensions of the layer's
     * geometries: z as its type tells, m
     * values where its provider has them (SkrVectorDataProvider::hasM()). A format that
     * holds no m values (GeoJSON, GML...) is written without them, as GDAL's own translation
     * does: the result is then NoError, and \a errorMessage says that they were left out.
     *
     * A format that holds no z values (a MapInfo table) is written without them alike.
     * Geometries the layer's provider read in another form than they are stored in (curves as
     * straight segments, empty ones as none: SkrVectorDataProvider::geometryFormsChanged())
     * are written as read, and \a errorMessage says so. A field whose name the format does not
     * hold as it is (the name of a GeoPackage's feature id column, more than a shapefile's ten
     * characters) is written under the name the format gives it, and \a errorMessage says so.
     * A layer without geometries needs no \a destCRS (KML asks for WGS 84): it is not looked
     * at. GeoJSON names WGS 84 and the reference systems of an EPSG code only: another is
     * refused (ErrProjection), saying to give EPSG:4326. GML names only a reference system of
     * an EPSG code: another is written without its name, and \a errorMessage says so. Z values
     * features carry that the layer's geometry type does not have (a memory layer's) are left
     * out, and \a errorMessage says so.
     *
     * The write is all or nothing: the first feature that cannot be transformed
     * (ErrProjection) or written exactly (ErrFeatureWriteFailed: a value the field cannot
     * hold, a geometry the driver refuses) ends it, \a errorMessage says which and why, and
     * nothing is written: an earlier file of that name stays as it was and no new file is
     * left. So it is when the disk refuses a write, the closing fails, or the file does not
     * read back as it was written (SkrWriteVerifier).
     */
    static WriterError writeAsVectorFormat( SkrVectorLayer *layer,
                                            const QString &fileName,
                                            const QString &fileEncoding,
                                            const SkrCoordinateReferenceSystem *destCRS,
                                            const QString &driverName = QStringLiteral( "ESRI Shapefile" ),
                                            bool onlySelected = false,
                                            QString *errorMessage = nullptr,
                                            const QStringList &datasourceOptions = QStringList(),
                                            const QStringList &layerOptions = QStringList(),
                                            bool skipAttributeCreation = false,
                                            QString *newFilename = nullptr );

    /**
     * Creates the data set \a vectorFileName with the OGR driver \a driverName and in it one
     * layer with the fields \a fields, of geometry type \a geometryType (Skerry::WKBNoGeometry
     * for a table) in the reference system \a srs (null or invalid: none), with m values when
     * \a hasM and the format holds them.
     * \a newFilename receives the path that was written (the driver's extension added).
     * Check hasError() afterwards.
     *
     * The geometries written take the layer's dimensions. A geometry with z or m values the
     * layer has not is refused (addFeature() false), but for m values when \a hasM asked for
     * them and the format holds none: errorMessage() says so as the writer is made (hasError()
     * NoError), and they are left out. A layer of no one geometry type keeps the z and m values
     * of its geometries. A missing z becomes 0; a missing m is NaN where the format keeps it
     * (a GeoPackage, SQLite, FlatGeobuf), else 0, and errorMessage() says so.
     */
    SkrVectorFileWriter( const QString &vectorFileName,
                         const QString &fileEncoding,
                         const SkrFieldMap &fields,
                         Skerry::WkbType geometryType,
                         const SkrCoordinateReferenceSystem *srs,
                         const QString &driverName = QStringLiteral( "ESRI Shapefile" ),
                         const QStringList &datasourceOptions = QStringList(),
                         const QStringList &layerOptions = QStringList(),
                         QString *newFilename = nullptr,
                         bool hasM = false );

    //! A writer on the same data set as \a other (the data set closes when the last one goes).
    SkrVectorFileWriter( const SkrVectorFileWriter &other );
    SkrVectorFileWriter &operator=( const SkrVectorFileWriter &other );

    //! Closes the data set (see close()) when no other writer shares it; a failure is logged.
    ~SkrVectorFileWriter();

    /**
     * Closes the data set for this writer and its copies and gives it its name. False when
     * the data set could not be written whole (see the class): then the reason is in
     * errorMessage() (ErrFeatureWriteFailed), no new file is left and an earlier data set of
     * that name is as it was; but where features read back otherwise than given, the data set
     * takes its name with every other, and errorMessage() names those left out. Features
     * cannot be added afterwards.
     */
    bool close();

    /**
     * The geometry type a copy of \a layer declares in a new layer of the OGR driver
     * \a driverName (empty: a table of a database provider, which holds geometries of its one
     * type): the type that holds every feature's geometry (SkrVectorDataProvider::featureGeometryType():
     * a shapefile's polygons, declared Polygon, as MultiPolygon), as GDAL's own translation
     * does with "-nlt PROMOTE_TO_MULTI"; the features of single parts are then written as
     * multi-parts of one. A format that takes single and multi parts alike in a layer of either
     * type (a shapefile, GeoJSON, CSV, KML, a MapInfo table) keeps the layer's own type.
     */
    static Skerry::WkbType copyGeometryType( SkrVectorLayer *layer, const QString &driverName );

    /**
     * Why a feature whose geometry is of the type \a geometryType cannot go into a layer of
     * the geometry type \a layerType: a text that names both types and the way out (the layer
     * mixes kinds of geometry: each kind written apart). Empty when it can: the same kind and
     * number of parts, a single part into the multi type (written as a multi-part of one), or
     * any geometry into a layer of no one type; with \a multiIntoSingle, a multi-part also into
     * the single type (a shapefile's polygons hold several parts).
     */
    static QString geometryKindRefusal( Skerry::WkbType geometryType, Skerry::WkbType layerType, bool multiIntoSingle );

    /**
     * File-dialog filters of the formats that can be written, each mapped to its OGR
     * driver name: "Display name (*.ext *.EXT)".
     */
    static QMap<QString, QString> supportedFiltersAndFormats();

    /**
     * The formats that can be written: display name mapped to the OGR driver name. Only
     * drivers that create vector data sets are listed.
     */
    static QMap<QString, QString> ogrDriverList();

    //! The file-dialog filters of all formats that can be written, separated by ";;".
    static QString fileFilterString();

    //! The file-dialog filter of driver \a driverName; empty when it has no file extension.
    static QString filterForDriver( const QString &driverName );

    /**
     * Metadata of driver \a driverName: its display name, the glob of its files ("*.shp")
     * and its extensions ("shp"). False for an unknown driver or one that cannot create
     * vector data sets.
     */
    static bool driverMetadata( const QString &driverName, QString &longName, QString &glob, QStringList &extensions );

    //! The error state of the writer.
    WriterError hasError();

    /**
     * The reason of the last error. Without an error, what the writer leaves out or writes
     * otherwise than given, as it is made and as it writes (m values the format does not hold,
     * missing m values written as 0); empty when there is nothing to say.
     */
    QString errorMessage();

    /**
     * Writes \a feature; false (ErrFeatureWriteFailed, errorMessage() says why) when the driver
     * refuses it, a field cannot hold its value exactly (SkrValueConversion: the range and kind
     * of the field, its width and precision, the encoding) or the format would not keep its
     * geometry as that one feature (FlatGeobuf leaves out a feature without geometry, a MapInfo
     * table writes each point of a multipoint as a feature, KML wraps a longitude past 180),
     * or its geometry has z or m values the layer has not (see the constructor), which is then
     * not written. A warning of the driver while writing is a failure unless the feature reads
     * back as the format's rules keep what was given. The next feature written clears such an
     * error.
     */
    bool addFeature( SkrFeature &feature );

    //! Field index of the fields passed to the constructor mapped to the OGR field index.
    const QMap<int, int> &attrIdxToOgrIdx() const { return mAttrIdxToOgrIdx; }

    //! The path the writer writes to.
    QString fileName() const { return mFileName; }

    /**
     * Deletes the shapefile \a fileName (a .shp path) with its sidecar files of the same base
     * name (.shx, .dbf, .prj, .qpj, .cpg, .sbn, .sbx, .idx, .qix...). No other file is touched.
     * True when every file of it that existed is gone.
     */
    static bool deleteShapeFile( const QString &fileName );

    /**
     * The files beside the data set \a path (not \a path itself) that belong to it, by name:
     * those that go with an earlier data set of that name when a new one takes it. Which they
     * are, the extension of \a path says: a shapefile's sidecars (.shx, .dbf, .prj, an
     * index...), a MapInfo table's .dat, .map, .id and .ind, a MapInfo interchange file's
     * .mid, a GML file's .xsd and .gfs, a CSV file's .csvt and .prj; and for any file, the journal SQLite keeps beside it.
     * A file of another data set of the same base name (the shapefile beside a GeoPackage,
     * the table beside an interchange file) is never one of them.
     */
    static QStringList filesBeside( const QString &path );

  private:
    struct Output;
    friend class SkrVectorLayerImport;

    //! Where a writer made for an import writes: a data set the import stages.
    struct Placement
    {
      //! The folder the data set is written in; the writer takes it over.
      std::unique_ptr<SkrReplacingFile::Group> group;
      //! The layer written; empty: named after the file.
      QString layerName;
      //! Whether the staged data set is a copy of the file, to which the layer is added.
      bool existing = false;
      //! Whether a layer of that name in it is replaced (else refused).
      bool overwrite = false;
      //! Files of the target folder that go once the data set takes its place.
      QStringList obsolete;
      /**
       * The data set is a database the connection string names, or a database file that
       * takes a layer in place (addsLayersInPlace()) (no group): it is opened, and the layer
       * replaced, made, written and read back within one transaction that commits only when
       * it read back as written; anything else rolls it back, leaving the database as it was.
       * A table of a file a layer of the program reads (SkrHeldFiles) is not replaced; its
       * other tables, and the layers that read them, stay as they are.
       */
      bool database = false;
    };

    /**
     * Whether a file of the driver \a driverName (a GeoPackage, SQLite) takes a new layer in
     * place, in one transaction of its own, as a database does.
     */
    static bool addsLayersInPlace( const QString &driverName );

    //! A writer into the data set \a placement stages (see the public constructor).
    SkrVectorFileWriter( const QString &vectorFileName, const QString &fileEncoding, const SkrFieldMap &fields,
                         Skerry::WkbType geometryType, const SkrCoordinateReferenceSystem *srs, const QString &driverName,
                         bool hasM, Placement &placement );
    //! Creates the data set and its layer (the constructors' work): its steps follow, in their order.
    void create( const QString &vectorFileName, const QString &fileEncoding, const SkrFieldMap &fields, Skerry::WkbType geometryType,
                 const SkrCoordinateReferenceSystem *srs, const QString &driverName, const QStringList &datasourceOptions,
                 const QStringList &layerOptions, QString *newFilename, bool hasM, Placement *placement );

    //! What the steps of create() pass on (skrvectorfilewriter_create.cpp).
    struct Creation;
    /*
     * The steps of create(), each in skrvectorfilewriter_create.cpp. One that returns false has
     * set the error, and discarded what was made.
     */
    bool chooseDriver( Creation &c, const QStringList &datasourceOptions, const QStringList &layerOptions );
    bool chooseEncoding( Creation &c );
    bool specifyFields( Creation &c );
    bool checkDestination( Creation &c );
    bool stageDataSet( Creation &c );
    bool openDataSet( Creation &c );
    bool makePlaceForLayer( Creation &c );
    bool checkTableNames( Creation &c );
    bool checkServerNames( Creation &c );
    bool lockReplacedTable( Creation &c, const QString &table );
    bool describeReference( Creation &c );
    bool createLayer( Creation &c );
    void setUpVerifier( Creation &c );
    void renameFieldsNamedLikeFid( Creation &c );
    bool createFields( Creation &c );
    void mapFieldWrites();
    bool chooseTextWrites( Creation &c );

    void setError( WriterError error, const QString &message );
    /**
     * Makes the writer one of a whole layer, written all or nothing (Save As, an import): a
     * feature that reads back otherwise as it closes fails the whole, and z and m values the
     * layer's type has not are left out and counted (see dimensionsLeftOut()) rather than refused.
     */
    void writeWholeLayer();
    //! What is said of the z and m values written otherwise than given, of the layer \a layerName (a sentence each).
    QStringList dimensionsLeftOut( const QString &layerName ) const;
    //! Discards what the constructor created after a failure.
    void discardOutput();

    std::shared_ptr<Output> mOutput;
    QMap<int, int> mAttrIdxToOgrIdx;
    //! What addFeature() needs of each field written, found once as the fields are made.
    struct FieldWrite
    {
      //! The index of the field given, and of the one the driver made.
      int attribute = -1;
      int ogrIndex = -1;
      //! The OGR type (OGRFieldType) of the field made.
      int ogrType = 0;
      //! Whether it is one of OGR's lists.
      bool list = false;
      //! See mWholeAsText.
      bool wholeAsText = false;
      //! The field given and the one the driver made (see mFields, mOutputFields).
      SkrField given;
      SkrField made;
    };
    //! The fields written, in the order of the fields given.
    QVector<FieldWrite> mFieldWrites;
    //! Attribute types of the fields, by field index, for the value conversions.
    SkrFieldMap mFields;
    //! The fields the driver made (type, width, precision), by the index of the field given.
    SkrFieldMap mOutputFields;
    //! Fields (by the index of the field given) of 64-bit whole numbers the format writes as decimal text of fifteen digits.
    QSet<int> mWholeAsText;
    //! What the format keeps of values (widths, encoding), for the value conversions.
    SkrValueConversion::Storage mStorage;
    WriterError mError = NoError;
    QString mErrorMessage;
    QString mFileName;
    QString mDriverName;
    QTextCodec *mCodec = nullptr;
    //! Whether the driver takes texts as UTF-8.
    bool mUtf8 = true;
    Skerry::WkbType mWkbType = Skerry::WKBUnknown;
    //! The OGR type (OGRwkbGeometryType) the layer was created with.
    unsigned int mCreatedType = 0;
    //! Whether the layer holds m values.
    bool mMeasured = false;
    //! Whether the format holds m values.
    bool mFormatHoldsM = false;
    //! Whether m values were asked for that the format does not hold.
    bool mMeasuresLeftOut = false;
    //! What the format does not keep of geometries (SkrWriteVerifier::geometryRules()).
    int mGeometryRules = 0;
    //! Whether the reference system is written without a name the format keeps (GML: one without an EPSG code).
    bool mReferenceNotNamed = false;
    //! What is said of the fields written under other names than they have (one sentence each).
    QStringList mRenamedFields;
    //! Whether the format keeps a missing m value as such (SkrWriteVerifier::keepsMissingMeasures()).
    bool mKeepsMissingM = false;
    //! See writeWholeLayer().
    bool mWholeLayer = false;
    //! What errorMessage() says without an error (a sentence each).
    QStringList mNotes;
};

#endif // SKRVECTORFILEWRITER_H
