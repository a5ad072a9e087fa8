#ifndef SKROGRPROVIDER_H
#define SKROGRPROVIDER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>

#include "skrcoordinatereferencesystem.h"
#include "skrheldfiles.h"
#include "skrogrutils.h"
#include "skrsourceaccess.h"
#include "skrsqliteguard.h"
#include "skrsqlitereadbudget.h"
#include "skrvectordataprovider.h"

class SkrCommitCopy;
class SkrWriteTurn;
class SkrWriteVerifier;

/**
 * Vector data provider on GDAL/OGR: reads and edits every vector format GDAL offers.
 *
 * The data source text is a path or OGR connection string, optionally followed by
 * "|layerid=N" or "|layername=NAME" to choose one layer of a multi-layer source (the
 * first layer otherwise). The source is opened for update when the driver and the file
 * allow it, read-only otherwise; a read-only source reports no editing capability.
 *
 * Texts: GDAL delivers UTF-8 for most drivers. Shapefiles are decoded by GDAL from the
 * encoding their .cpg or header declares, or from the one set with setEncoding(); other
 * drivers that do not deliver UTF-8 are decoded with the encoding set here.
 *
 * Shapefiles: deleted records are kept (marked deleted) while any provider of the program has
 * the file open, so that a feature id names the same feature for every layer of the file
 * (reloading included); the file is packed when the last of them goes.
 *
 * A commit of the layer (beginCommit(), endCommit()) lands whole or not at all: a data source
 * with transactions writes it in one, and reads back what it wrote before it commits (the
 * features added and changed, by id, through SkrWriteVerifier; the deleted ones gone; the
 * fields added and deleted): a difference rolls it back and is the commit's error. A file without them (a shapefile, GeoJSON, MapInfo...)
 * keeps a copy of what the commit writes into its files (SkrCommitCopy) that is put back when a
 * write, the flush to the disk or reading the file back fails; a copy left by a commit the
 * program did not finish (it was stopped) puts the files back as the file is next opened.
 * A commit, and any write, lands only on the records the layer read: the files must still be
 * those the provider read (SkrHeldFiles), or what the program's own writes made of them;
 * files another replaced or rewrote since (an export over them, another program that packed
 * a shapefile) are not written, and the commit says why. Reading the source anew
 * (reloadData()) reads the files as they are then.
 * Nothing is written while a read's state is on the OGR layer (the fields it skips, its
 * filters): a driver that writes the whole file anew would write only what they let through. A file another provider of the program wrote to since
 * this one opened it is opened anew before it is written, so that no write lands on what the
 * other wrote. GeoJSON keeps a field only through the values of its features: a field added
 * to a file gets an explicit null in every feature.
 *
 * Files that are SQLite databases (GeoPackage, SQLite/SpatiaLite), or whose layers come from
 * one (a virtual file), hold SQL of their own (a view) and take a filter in SQL: each read
 * (the opening, a count, an extent, a selection with its features...) has a time budget, as
 * a SpatiaLite layer's (see SkrSqliteReadBudget).
 *
 * Every call that reaches OGR keeps to the source's confinement (SkrSourceAccess::Confinement):
 * GDAL reads files only in the source's place and writes none unless the source is open for
 * update, and a source named by a project the user has not trusted opens only with a listed
 * driver.
 */
class SkrOgrProvider : public SkrVectorDataProvider
{
    Q_OBJECT

  public:
    explicit SkrOgrProvider( const QString &uri = QString() );
    ~SkrOgrProvider() override;

    // SkrDataProvider
    SkrCoordinateReferenceSystem crs() override;
    SkrRectangle extent() override;
    bool isValid() override;
    void updateExtents() override;
    bool setSubsetString( QString subset, bool updateFeatureCount = true ) override;
    //! Passes the filter to OGR with the subset string; SQL databases test it by reading once.
    bool setAttributeFilter( const QString &filter ) override;
    bool supportsSubsetString() override;
    QString subsetString() override;
    QStringList subLayers() const override;
    QString name() override;
    QString description() override;
    QString fileVectorFilters() const override;
    void reloadData() override;
    QDateTime dataTimestamp() const override;

    // SkrVectorDataProvider
    QString storageType() const override;
    void select( SkrAttributeList fetchAttributes = SkrAttributeList(),
                 SkrRectangle rect = SkrRectangle(),
                 bool fetchGeometry = true,
                 bool useIntersect = false ) override;
    long updateFeatureCount() override;
    bool featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry = true,
                      SkrAttributeList fetchAttributes = SkrAttributeList() ) override;
    bool nextFeature( SkrFeature &feature ) override;
    Skerry::WkbType geometryType() override;
    //! A shapefile's lines and polygons (declared single, handed as multi where they have several parts): the multi type.
    Skerry::WkbType featureGeometryType() override;
    bool hasM() override;
    long featureCount() override;
    uint fieldCount() override;
    const SkrFieldMap &fields() override;
    QString dataComment() const override;
    void rewind() override;
    QVariant minimumValue( int index ) override;
    QVariant maximumValue( int index ) override;
    void uniqueValues( int index, QList<QVariant> &uniqueValues, int limit = -1 ) override;
    //! The codes of the coded-value domain of a field (GeoPackage, FileGDB...); none without a domain.
    void enumValues( int index, QStringList &enumList ) override;
    //! The field's literal default; an invalid variant when it has none or the data source computes it.
    QVariant defaultValue( int fieldId ) override;
    //! False: OGR layers take single-part geometries into multi-part layers (and the reverse for shapefiles).
    bool doesStrictFeatureTypeCheck() const override;
    QStringList geometryFormsChanged() const override;
    QString readRefusal() const override { return mReadRefused; }
    bool addFeatures( SkrFeatureList &flist ) override;
    bool deleteFeatures( const SkrFeatureIds &id ) override;
    using SkrVectorDataProvider::addAttributes;
    bool addAttributes( const QList<SkrField> &attributes ) override;
    bool deleteAttributes( const SkrAttributeIds &attributes ) override;
    bool changeAttributeValues( const SkrChangedAttributesMap &attr_map ) override;
    bool changeGeometryValues( SkrGeometryMap &geometry_map ) override;
    /**
     * As the base converts, and a CSV column that holds the text of a geometry takes only
     * the text of a geometry as the file writes it (see SkrCsvGeometryColumns), or NULL.
     */
    bool convertToField( int index, const QVariant &value, QVariant &converted, QString &reason ) override;
    bool createSpatialIndex() override;
    bool createAttributeIndex( int field ) override;
    int capabilities() const override;
    bool makeWritable() override;
    void setEncoding( const QString &e ) override;
    bool beginCommit() override;
    bool endCommit( bool success ) override;

    //! The description of the "ogr" provider, with the GDAL versions.
    static QString providerDescription();

    //! The path or connection string (the data source text before any "|").
    QString filePath() const { return mFilePath; }
    //! Name of the OGR layer the provider reads.
    QString layerName() const;
    //! Short name of the OGR driver of the data source.
    QString driverName() const;

    /**
     * Splits a data source text into the path and the layer choice: "|layerid=N" sets
     * \a layerIndex (else -1), "|layername=NAME" sets \a layerName (else empty).
     */
    static void parseUri( const QString &uri, QString &path, int &layerIndex, QString &layerName );

    /**
     * The table GDAL's open syntax \a path names for the driver \a driver: "table" of
     * "GPKG:file:table" read by the GeoPackage driver (which selects it among rasters only,
     * and gives every vector layer); empty for other sources.
     */
    static QString tableOfSyntax( const QString &path, GDALDriverH driver );

  protected:
    /**
     * A provider for \a uri that opens its source read-only when \a readOnly is set. Without
     * \a countOnOpen the opening leaves the count unknown (-1) instead of counting, and reads
     * no features (a geometry type OGR does not know stays unknown): for a source where
     * counting reads every feature (over the network), which is then read again.
     */
    SkrOgrProvider( const QString &uri, bool readOnly, bool countOnOpen = true );
    //! Whether an opening (also a reload) counts the features.
    void setCountOnOpen( bool count ) { mCountOnOpen = count; }
    //! The data set opened; null when none.
    GDALDatasetH dataset() const { return mDataset; }
    SkrValueConversion::Storage valueStorage( int index ) override;

  private:
    //! Opens the data source and the layer; false with the reason in the errors.
    bool open();
    //! Whether the source may be opened at all (see open()); false with the reason reported.
    bool sourceAllowed();
    /**
     * Opens the data set \a path names with \a driver, or with one of \a candidates when
     * none was identified: for update where \a database or makeWritable() asks for it and it
     * is not \a writeProtected (mUpdateMode), read-only otherwise; null when it does not open,
     * with GDAL's reasons in \a capture.
     */
    GDALDatasetH openDataset( const QByteArray &path, GDALDriverH driver, const char *const *candidates, bool database,
                              bool writeProtected, SkrOgrUtils::ErrorCapture &capture );
    /**
     * Takes the layer the data source text names (or the first); false, with the source
     * closed and the reason reported (what \a openingRefusals holds among it), when it has none.
     */
    bool chooseLayer( const SkrSqliteGuard::Refusals &openingRefusals );
    /**
     * Reads the layer's information (loadLayerInfo()); false, with the source closed and the
     * reason reported, when what the layer made GDAL open or a database run was refused, or
     * the layer of a virtual file could not be read (the failures in \a capture past
     * \a failuresBefore, the refusals past \a refusedBefore).
     */
    bool loadLayerUnlessRefused( const SkrOgrUtils::ErrorCapture &capture, int refusedBefore, int failuresBefore,
                                 const SkrSqliteGuard::Refusals &openingRefusals );
    //! Counts the provider among those that have its local file open (once), and notes how often that was written.
    void noteFileUse( bool database );
    //! Closes the data source.
    void close();
    //! Closes and opens the data source again (in the same mode), keeping the type of its features.
    bool reopen();
    //! Whether records of the shapefile are marked deleted (by this provider or another of the file).
    bool shapesDeleted() const;
    //! The files of the open data source (local files only), for the commit's copy.
    QStringList dataSourceFiles() const;
    //! The file that names the data source for the commit's copy (a shapefile's .shp, whichever of its files names it).
    QString commitMainFile() const;
    /**
     * Puts back the files of the data source a commit the program did not finish left (the
     * journal of its copy is there, and no commit holds it), and says so; the file named may
     * not be there (the commit had moved it aside).
     */
    void recoverInterruptedCommit();

    /**
     * The files whose state tells the records the provider read: a shapefile's .shp, .shx and
     * .dbf, a MapInfo table's .tab, .dat, .map and .id, the file (or the folder's files) of
     * other formats; none for a source that is no local data set the provider may write.
     */
    QStringList heldFiles() const;
    //! Holds the files of the data source as they are now: what the provider read (an opening, a reload).
    void holdFiles();
    /**
     * Opens the data source and holds its files (an opening, a reload). Files another wrote
     * while they were read are read again; should they keep changing, the hold keeps the
     * state they were in before, so that no write lands on what may not be the records read.
     */
    void openAndHold();
    //! The files whose state a reading about to start looks at first (those held, or those a data set of the path may have).
    QStringList filesToGlance() const;
    /**
     * Whether the files are still those the provider read, or what the program's own writes
     * made of them; false, with the reason nothing may be written in \a refusal, when another
     * replaced or rewrote them since.
     */
    bool filesAsRead( QString &refusal );
    /**
     * A write of the provider landed in its files: the state they are in now counts as read
     * (for the other layers of the data set too, unless it moved their records or fields:
     * mIdsMoved).
     */
    void filesWritten();
    //! Lets go of OGR's reading in the middle of the layer (its statement), to go on where it was at the next batch (see SkrHeldFiles::letGoOfReads()).
    void letGoOfReading();
    //! How the hold tells the files' state: by their content, and a database's by its header's counters too.
    SkrHeldFiles::Identity heldIdentity() const;
    //! Whether the writes of the source take turns with the program's other writes of it (SkrWriteTurn): files without transactions.
    bool takesWriteTurns() const;
    /**
     * Waits for the write's turn at the data set into \a turn (see takesWriteTurns(); true
     * at once for other sources); false with why nothing may be written in \a refusal when it
     * was not had within the time limit of a read.
     */
    bool takeWriteTurn( SkrWriteTurn &turn, QString &refusal );
    /**
     * Before a read: the files written since the provider last read them (by another provider
     * of the program, or anybody) are read anew. False, with the reason kept
     * (mFieldsChangedUnder, said at each read until the layer is read anew), when their fields
     * or geometry type are no longer those the layer has: a read would give values under
     * other names. \a readAnew, when given, tells whether they were read anew.
     */
    bool followFiles( bool *readAnew = nullptr );
    //! Whether the layer has the fields \a fields and the geometry type \a type (the same names and types at the same places).
    bool sameLayout( const SkrFieldMap &fields, Skerry::WkbType type ) const;
    //! What changed of the fields \a fields and the type \a type, as words.
    QString layoutChange( const SkrFieldMap &fields, Skerry::WkbType type ) const;
    /**
     * Whether a write as \a capability says lands on the records the layer read: the files
     * are those read (or what the program's own writes made of them), or the write only adds
     * features to the files as the provider read them anew (the fields and geometry type
     * being those read). False with why in \a refusal otherwise; \a refusal is set whenever
     * the files are not those read, even to additions let through.
     */
    bool writeLandsOnRecordsRead( int capability, QString &refusal );

    /**
     * What a read leaves on the OGR layer and a write would honour: the fields OGR skips and
     * the attribute and spatial filters (a driver that writes the whole file anew, CSV's or a
     * spreadsheet's, writes only the features and fields they let through). A scope clears
     * them for the writes within it and puts the filters back as it ends; the sequential
     * reading goes on where it was. The fields skipped come back with the next read.
     */
    class WriteScope
    {
      public:
        explicit WriteScope( SkrOgrProvider *provider );
        ~WriteScope();
        WriteScope( const WriteScope & ) = delete;
        WriteScope &operator=( const WriteScope & ) = delete;

      private:
        SkrOgrProvider *mProvider = nullptr;
        bool mFiltersCleared = false;
    };
    //! A write outside a commit lets go of its turn (taken by mayWrite()) as it ends.
    class TurnEnds
    {
      public:
        explicit TurnEnds( SkrOgrProvider *provider ) : mProvider( provider ) {}
        ~TurnEnds();
        TurnEnds( const TurnEnds & ) = delete;
        TurnEnds &operator=( const TurnEnds & ) = delete;

      private:
        SkrOgrProvider *mProvider = nullptr;
    };
    //! Clears what reads left on the OGR layer (see WriteScope); true when a filter was cleared.
    bool clearReadState();
    //! Notes that the data source was written: other providers of the file open it anew before they write.
    void noteWritten();
    //! Reads the layer's fields, geometry type, native types and capabilities.
    void loadLayerInfo();
    void loadFields();
    /**
     * The geometry type of the layer's features, for a layer whose type OGR does not know
     * (MapInfo tables, GeoJSON mixing single and multi-part geometries, CSV with WKT...): the
     * geometries of its first features (at most a bounded number) all being points, all
     * lines or all polygons, the layer is of that kind (multi-part where one of them is, with
     * z where one has it, and \a measured where one has m); of mixed kinds, or without
     * geometries, it stays unknown.
     */
    Skerry::WkbType typeOfFeatures( bool &measured );
    //! Makes the codec match what GDAL decodes with (shapefiles) or UTF-8 where GDAL decodes.
    void syncEncoding();
    void loadNativeTypes();
    void computeCapabilities();
    void computeExtent();
    void readCrs();
    //! Open options for the driver \a driver (shapefile packing and encoding).
    QStringList openOptions( GDALDriverH driver ) const;
    //! Whether the data source must be opened read-only (write-protected files).
    bool fileIsWriteProtected() const;
    //! Whether the source is open for update, reopening it so when it may be; reports why not.
    bool ensureWritable();
    //! Whether the layer opened anew has the fields and the geometry type the layer read (or this provider last wrote).
    bool sameLayoutAsRead() const;
    //! Notes the fields and the geometry type the layer reads now (as it reads the files anew, or wrote them).
    void noteLayoutRead();
    /**
     * Opens the source again where an opening since it was first read failed (another program
     * held it locked); whether it is open.
     */
    bool reopenLost();
    //! Why a commit that rewrote the file lost the fields \a lost, as the format at hand does.
    QString lostFieldsReason( const QStringList &lost ) const;
    /**
     * Whether the source may be changed as \a capability says (ensureWritable() first);
     * otherwise reports \a driverCannot (%1 the driver, %2 the file) when the source is open
     * for update, else \a readOnly (%1 the file).
     */
    bool mayWrite( int capability, const QString &driverCannot, const QString &readOnly );
    //! Whether \a driver changes files in place once they are opened for update.
    static bool driverUpdatesFiles( GDALDriverH driver );

    //! Applies the subset, the attribute filter, the selection's spatial filter and rewinds.
    void restoreLayerState();
    //! The OGR attribute filter: the subset string, and the attribute filter with \a withRequestFilter.
    QString ogrFilter( bool withRequestFilter ) const;
    //! Hands ogrFilter( \a withRequestFilter ) to the layer; false when OGR refuses it.
    bool applyOgrFilter( bool withRequestFilter );
    //! Restarts the layer's sequential reading (dropping what was read ahead).
    void resetReading();
    //! Whether the driver reads features by id without moving the layer's sequential reading.
    bool randomReadKeepsReading() const;
    /**
     * The feature \a id read from OGR (null when there is none), the sequential reading
     * going on where it was, whatever the driver's read by id does to it.
     */
    OGRFeatureH readById( GIntBig id );
    //! Puts OGR's sequential reading back where the provider's was (mReadPosition).
    void resumeReading();

    /**
     * Has OGR skip geometries (\a ignore) or read them. A selection without geometries and
     * without a rectangle reads none: OGR then leaves the geometry column alone. Some
     * drivers restart their reading when this changes.
     */
    void ignoreGeometry( bool ignore );
    //! Whether OGR skips the layer's geometries.
    bool geometryIgnored() const;
    /**
     * Makes OGR read geometries again, for whatever needs whole features (writes read a
     * feature and write it back), the sequential reading going on where it was.
     */
    void readGeometries();

    /**
     * Reads the next batch of features that pass the selection into the read-ahead list;
     * false when the layer has none left. Batches amortise OGR's per-call overhead (the
     * error capture, the read's time budget) and keep its reading code warm. Resetting the reading or closing the
     * source drops the batch; edits of the data reset the reading; a change of the fields
     * that leaves the reading where it was reads the batch again by id, in the new layout.
     */
    bool readAhead();
    //! Destroys the features read ahead and not yet handed out.
    void dropReadAhead();
    //! Destroys the features read ahead, returning their ids (before the field layout changes).
    QVector<GIntBig> takeReadAhead();
    //! Reads the features \a ids by id as the new read-ahead list, leaving out those gone.
    void rereadAhead( const QVector<GIntBig> &ids );
    void applySpatialFilter();

    //! How one field is read: its index and types, looked up once for a whole selection.
    struct FieldReader
    {
      int index = -1;
      OGRFieldType type = OFTString;
      OGRFieldSubType subType = OFSTNone;
      QVariant::Type variantType = QVariant::String;
    };
    //! The readers of a choice of fields, for the feature definition they were made from.
    struct FieldReaders
    {
      OGRFeatureDefnH defn = nullptr;
      int fieldCount = 0;
      QVector<FieldReader> fields;
    };

    //! Readers of the fields of \a defn among \a attributes: existing indexes only, ascending, each once.
    static FieldReaders fieldReaders( OGRFeatureDefnH defn, const SkrAttributeList &attributes );
    //! The reader of field \a index as \a ogrFeature defines it.
    static FieldReader fieldReader( OGRFeatureH ogrFeature, int index );

    /**
     * Fills \a feature from \a ogrFeature: its geometry when \a fetchGeometry, and the fields
     * of \a attributes through \a readers (made afresh should the feature's definition differ).
     */
    void convertFeature( OGRFeatureH ogrFeature, SkrFeature &feature, bool fetchGeometry,
                         const FieldReaders &readers, const SkrAttributeList &attributes );
    //! Warns, naming the file and the feature, that feature \a id is read without its geometry of mixed kinds.
    void reportMixedCollection( SkrFeatureId id );
    //! Counts what reading \a geometry as a feature's geometry changes of it (see geometryFormsChanged()).
    void noteGeometryForm( OGRGeometryH geometry, bool mixedKinds );
    //! Value of the field \a reader describes, which must be the type \a ogrFeature gives it.
    QVariant readField( OGRFeatureH ogrFeature, const FieldReader &reader ) const;
    //! Value of field \a index of \a ogrFeature.
    QVariant fieldValue( OGRFeatureH ogrFeature, int index ) const;
    /**
     * The values of \a attributes converted for the fields they go to (convertToField()),
     * before anything is written; false, with the refusal naming feature \a fid and the field
     * reported after \a failure, when a field cannot hold its value.
     */
    bool convertValues( SkrFeatureId fid, const SkrAttributeMap &attributes, SkrAttributeMap &converted, const QString &failure );
    /**
     * Stores \a value, converted for the field by convertValues(), in field \a index of
     * \a ogrFeature (of the feature \a fid); false, reported, where OGR cannot hold it.
     */
    bool setFieldValue( OGRFeatureH ogrFeature, int index, SkrFeatureId fid, const QVariant &value );
    /**
     * Whether the feature \a written, just written to the layer, reads back with the same
     * values (after the driver warned while writing it); false with the first difference.
     */
    bool writtenAsGiven( OGRFeatureH written, QString &difference );
    //! Whether the encoding texts are written in can write the format; false, reporting "\a what of the source: the reason", when not.
    bool encodingWrites( const QString &what );
    //! The encoding GDAL writes the texts of a shapefile in (its recoding); empty when it does not recode.
    QString shapeWriteEncoding() const;
    //! An OGR geometry for the layer from \a geometry (null for a null geometry); \a ok false for unreadable WKB.
    OGRGeometryH toOgrGeometry( const SkrGeometry *geometry, bool &ok ) const;

    // The columns of a CSV file that hold the text of a geometry (SkrCsvGeometryColumns)

    //! Such text fields of the layer, each with its geometry field; none for another driver.
    QHash<int, int> geometryTextFields() const;
    /**
     * Whether the changes \a changes empty such a text, which only a change of the geometry
     * does; reported, naming the feature, before anything is written.
     */
    bool geometryTextEmptied( const SkrChangedAttributesMap &changes );
    /**
     * Writes into \a feature (of id \a fid) the geometries that the texts of its fields
     * \a given name (SkrCsvGeometryColumns::writeGeometriesOfTexts()); false, reported, where
     * a text cannot land.
     */
    bool writeGeometriesOfTexts( OGRFeatureH feature, SkrFeatureId fid, const QList<int> &given, bool added );
    /**
     * Whether \a geometry, the new geometry of \a feature in a commit, disagrees with the
     * text of its column that the same commit changed (the file would keep the geometry's
     * text, not the one given); reported.
     */
    bool geometryDisagreesWithText( OGRFeatureH feature, OGRGeometryH geometry );

    //! Text of the data source to a QString, through the encoding where GDAL does not decode.
    QString decoded( const char *text ) const;
    //! A QString to the data source's bytes, through the encoding where GDAL does not encode.
    QByteArray encoded( const QString &text ) const;

    //! Starts a transaction when the data source supports them; true when one was started.
    bool beginTransaction();
    /**
     * Ends the transaction of an edit: commits when \a ok, rolls back otherwise. Without a
     * transaction, reports how many of \a total changes were written before a failure.
     * Returns the final success.
     */
    bool endTransaction( bool inTransaction, bool ok, int done, int total, const QString &what );
    /**
     * The look at the files a commit begins with, under its turn: a commit the program did
     * not finish is put back, files written since they were read are read anew, and the
     * commit may write (true; additions only when another wrote the files since the layer
     * read them: mCommitAddsOnly), or nothing (false, with why in mCommitRefused).
     */
    bool lookAtFilesForCommit();
    /**
     * Takes the write lock of the SQLite database a commit writes in (its transaction
     * begun), waiting for it within the time limit of a read, and looks at the database again
     * under it; refuses the commit (mCommitRefused) when the lock was not had, or the
     * database is no longer the one looked at: then true (the commit may look again, as
     * nothing is written yet).
     */
    bool lockDatabaseForCommit();
    //! Ends a commit in a transaction of the data source (endCommit()): read back within it, then committed or rolled back.
    bool endTransactionCommit( bool success );
    //! Ends a commit of a file without transactions (endCommit()): written, read back, and put back when anything fails.
    bool endFileCommit( bool success );
    /**
     * What the commit of a file without transactions handed to the driver, checked before it
     * reaches the disk: the edited features as given and, for a driver that writes the file
     * anew (\a wholeFile), every feature it holds, kept in \a every for the read-back; the
     * count of features (when \a counted). Why the commit fails, or empty.
     */
    QString checkCommitHeld( bool wholeFile, bool counted, SkrWriteVerifier &every );
    /**
     * The file written (the driver lets go of it) and read back: the fields, the count and
     * the features written (\a every for a file written anew). Why the commit fails, or empty.
     */
    QString readCommitBack( bool wholeFile, SkrWriteVerifier &every );
    /**
     * Whether the commit of a file without transactions is read back in place: the driver
     * writes the records into their places in the files (a shapefile, a MapInfo table), and
     * the layer counts its features without reading them.
     */
    bool readsBackInPlace();
    /**
     * The read-back of a commit read back in place (readsBackInPlace()): the driver lets go
     * of the files, which are opened again as they were (reopenAsWritten()) and read back (the
     * fields, the count of records, the features written, by id): the read costs what the
     * commit changed, not the file. Why the commit fails, or empty.
     */
    QString readCommitBackInPlace();
    /**
     * Opens the data set its commit just wrote again, with \a driver, for update, and takes
     * its layer \a table: what the opening of the source found of it (the source allowed, its
     * reference system, geometry type, count and extent) stays; false when it does not open.
     */
    bool reopenAsWritten( GDALDriverH driver, const QByteArray &table );
    /**
     * Writes to disk and refreshes count and extent after an edit (within the commit of a
     * file without transactions, only notes the edit: endCommit() writes and counts once);
     * false when the disk refused what was written.
     */
    bool afterEdit();
    //! Writes what the driver holds to disk and counts the features (mFeatureCountWritten); false when the disk refused it.
    bool flushEdits();
    /**
     * Puts the files back as they were before the commit (mCommitCopy) and opens them
     * again; \a why is reported.
     */
    void restoreCommitCopy( const QString &why );
    /**
     * Opens the source anew after a rollback, setting what the driver counted while the rows
     * were written from the rows first (a GeoPackage layer's count of features in the
     * contents table, a SpatiaLite table's statistics).
     */
    void reopenAfterRollback();
    //! Whether \a driver writes the whole file anew as it flushes (CSV, GeoJSON, spreadsheets...).
    static bool rewritesWholeFile( const QString &driver );
    //! Keeps \a feature as the commit handed it to the driver, to check it reads back.
    void noteGiven( OGRFeatureH feature );
    //! The feature \a fid was deleted within the commit: it is not looked for (in a transaction: it must be gone).
    void forgetGiven( GIntBig fid );
    /**
     * Whether what the commit's transaction wrote reads back within it, before it commits:
     * the features added and changed (verifyGiven()), the deleted ones gone, the fields added
     * there and the deleted ones gone. False with the first difference.
     */
    bool verifyTransaction( QString &difference );
    //! The fields changed within the commit: the features given are taken as the driver holds them now.
    void refreshGiven();
    void dropGiven();
    /**
     * Whether the features the commit gave read back from the layer as they were given (by
     * id; every value, the geometry with the format's precision); false with the first
     * difference.
     */
    bool verifyGiven( QString &difference );
    //! Hands \a every each feature the driver holds, before it writes them (a file written anew whole).
    void holdEveryFeature( SkrWriteVerifier &every );
    //! Makes \a every ready to be handed the features the driver writes, in its order (mHeld counts them).
    void startHolding( SkrWriteVerifier &every );
    //! Hands \a every \a feature as the driver holds it, counted and measured into mHeld.
    void holdFeature( SkrWriteVerifier &every, OGRFeatureH feature );
    /**
     * Whether the disk refused a write since errno was cleared (a full disk, a file size limit),
     * or the file system layer a change since the last look (SkrLocalWrites); the reason goes
     * into mStorageFailure.
     */
    bool storageRefused();
    /**
     * Notes \a files, and the indexes a shapefile's driver makes anew, as the data set's in the
     * ledger of its writes (SkrLocalWrites): the files its writes may change.
     */
    void noteDataSetFiles( const QStringList &files ) const;
    /**
     * Adds an explicit null of the fields \a fields to every feature that has no value for
     * them (GeoJSON keeps a field only through its values); false when that fails.
     */
    bool writeNullsOf( const QList<int> &fields );

    //! Records an OGR failure in the errors and the message log.
    void reportError( const QString &message );
    //! Whether the read budget is spent; says so once (until the filter changes).
    bool reportOutOfTime();
    /**
     * Measures what a read of the source would make where a driver may make more than the
     * source holds (a DXF drawing's inserts); when too much, the layer read becomes an empty
     * one with \a layer's fields and the reason is kept (mReadCutShort).
     */
    void boundReads( const QByteArray &path );

    typedef SkrSqliteReadBudget::Scope ReadScope;

    //! Puts the source's confinement in force for one call that reaches OGR; GDAL may write while the source is open for update.
    SkrSourceAccess::ConfinementScope confine() const { return SkrSourceAccess::ConfinementScope( mConfinement, &mUpdateMode ); }

    //! Runs a statement on the data source; false with the error reported.
    bool executeSql( const QString &sql, const char *dialect = nullptr );

    //! Values of \a index from an SQL query over the layer; false when OGR cannot run it.
    bool queryValues( int index, const QString &selectExpression, bool distinct, int limit, QList<QVariant> &values );
    //! MIN or MAX (\a function) of field \a index, by SQL where the driver can, else by reading every feature.
    QVariant aggregateValue( int index, const QString &function );

    QString mFilePath;
    //! The file not trusted that named the source when the provider was made; empty for the user's own choice.
    QString mNamingFile;
    //! Whether a file (a project, a style...) named the source, trusted or not: its open is bounded (SkrOpenBudget).
    bool mNamedByFile = false;
    //! What the source may make GDAL read (see confine()).
    SkrSourceAccess::Confinement mConfinement;
    int mRequestedLayerIndex = -1;
    QString mRequestedLayerName;

    GDALDatasetH mDataset = nullptr;
    OGRLayerH mLayer = nullptr;
    /**
     * Why the source's features are not read (a read of them would make more than one read
     * may: the inserts of a drawing's blocks), said at each read; empty when they are read.
     * The layer read meanwhile is an empty one with the source's fields (mCutShortDataset).
     */
    QString mReadCutShort;
    GDALDatasetH mCutShortDataset = nullptr;
    //! The time budget of the reads of a data source that is an SQLite database (no limit for others).
    mutable SkrSqliteReadBudget mReadBudget;
    bool mOutOfTimeReported = false;
    //! Whether the read begun by the last select() was said to be cut short (each such read says so, for its draw).
    bool mCutShortTold = false;
    GDALDriverH mDriver = nullptr;
    bool mValid = false;
    //! Opened read-only whatever the source allows.
    bool mReadOnly = false;
    bool mUpdateMode = false;
    //! The source may be written (a writable file of a driver that updates): see makeWritable().
    bool mCanUpdate = false;
    //! The next open() opens a file for update (asked for by makeWritable()).
    bool mOpenForUpdate = false;
    bool mShapefile = false;
    bool mStringsAsUtf8 = true;
    //! Encoding name handed to GDAL for a shapefile; empty to let the file decide.
    QString mShapeEncoding;
    //! The key of the file among the files providers have open (its canonical path); empty for no local file.
    QString mFileKey;
    //! How often the file was written by providers of the program when this one opened it (see noteWritten()).
    quint64 mFileGeneration = 0;
    //! The driver keeps what it read of the file (no transactions): it opens it anew when another provider wrote to it.
    bool mKeepsFileState = false;
    //! Whether the source was opened once (an opening that fails later leaves it to reopenLost()).
    bool mOpened = false;
    //! When a read last tried to open the source again (see reopenLost()), and how long it waits to try again.
    QElapsedTimer mLostRetry;
    static constexpr qint64 LOST_RETRY_MS = 5000;
    //! The fields and the geometry type the layer read (see sameLayoutAsRead()), once known.
    bool mLayoutRead = false;
    SkrFieldMap mFieldsRead;
    Skerry::WkbType mTypeRead = Skerry::WKBUnknown;
    //! A commit of the layer is under way: its writes are one (beginCommit()).
    bool mInCommit = false;
    //! The commit runs in a transaction of the data source.
    bool mCommitTransaction = false;
    //! The features a commit of a file without transactions handed to the driver, by id (clones), to be read back.
    QMap<GIntBig, OGRFeatureH> mCommitGiven;
    //! The features the commit deleted, and the fields it added and deleted (by name).
    QSet<GIntBig> mCommitDeleted;
    QStringList mCommitAddedFields;
    QStringList mCommitDeletedFields;
    //! What the commit writes into the files, kept to put them back, for a source without transactions.
    std::unique_ptr<SkrCommitCopy> mCommitCopy;
    //! Why the commit writes nothing (its copy could not be kept, the files are no longer those read); empty when it may write.
    QString mCommitRefused;
    /**
     * The ids of the features of a file the driver writes anew, in the file's order, as the
     * commit began (see SkrRewriteCheck); checked only when mRewriteChecked.
     */
    QVector<qint64> mFileOrderIds;
    bool mRewriteChecked = false;
    //! What the commit changed of the features it did not add or delete.
    QHash<GIntBig, QSet<QString>> mCommitChangedValues;
    QSet<GIntBig> mCommitChangedGeometries;
    QSet<GIntBig> mCommitAdded;
    //! The provider's hold on the files it read (see heldFiles()); null for a source that is no local data set it may write.
    std::unique_ptr<SkrHeldFiles::Hold> mHold;
    //! Records or fields were deleted since the last write noted (filesWritten()) where that gives the others other ids or places.
    bool mIdsMoved = false;
    //! Why the features are not read: the files read anew have other fields than the layer's (see followFiles()); empty when they are read.
    QString mFieldsChangedUnder;
    //! Why the last selection read nothing, or was cut short (see readRefusal()); empty when it read its features.
    QString mReadRefused;
    //! Why a commit writes nothing but additions (the files are not those read, another wrote them since); empty when it may write anything.
    QString mCommitAddsOnly;
    //! The SQLite connection a commit took the write lock of (lockDatabaseForCommit()); null otherwise.
    struct sqlite3 *mCommitDatabase = nullptr;
    //! The write's turn at the data set a commit, or a write outside one, holds (see takesWriteTurns()).
    std::unique_ptr<SkrWriteTurn> mWriteTurn;
    //! What the disk refused during the commit; empty when nothing.
    QString mStorageFailure;
    //! The features the layer had after the last write, to compare with what the file reads back.
    long mFeatureCountWritten = -1;
    //! The files of the data source as dataSourceFiles() found them for the opening; empty until it is asked.
    mutable QStringList mDataSourceFiles;
    /**
     * The features a commit of a file written anew held as it wrote them (holdEveryFeature()):
     * how many, and how far their geometries reach; for the opening that reads the file back
     * (forOpening), which takes them as its count and extent.
     */
    struct HeldFeatures
    {
      bool valid = false;
      bool forOpening = false;
      long count = 0;
      bool measured = false;
      OGREnvelope extent;
    };
    HeldFeatures mHeld;
    //! The extent was found by the commit that just ended: the next updateExtents() keeps it.
    bool mExtentKept = false;
    //! The records the driver held as the commit began (marked deleted among them), for a commit read back in place.
    GIntBig mRecordsAtBegin = -1;

    SkrFieldMap mAttributeFields;
    Skerry::WkbType mGeomType = Skerry::WKBUnknown;
    //! Whether the geometries carry m values: as OGR declares the layer, or as its features have them (mSampledM).
    bool mHasM = false;
    SkrCoordinateReferenceSystem mCrs;
    int mCapabilities = 0;

    QString mSubsetString;
    //! Attribute filter of the selections (setAttributeFilter()).
    QString mAttributeFilter;
    long mFeatureCount = 0;
    bool mCountOnOpen = true;
    //! Whether an opening reads features for a geometry type OGR does not know (typeOfFeatures()).
    bool mTypeFromFeatures = true;
    //! The type typeOfFeatures() found, kept across reopenings of the source (mTypeSampled).
    Skerry::WkbType mSampledType = Skerry::WKBUnknown;
    bool mSampledM = false;
    bool mTypeSampled = false;
    SkrRectangle mExtent;
    bool mExtentValid = false;

    // current selection
    SkrAttributeList mFetchAttributes;
    FieldReaders mFetchReaders;
    //! WKB of the feature being read, kept from one feature to the next.
    std::vector<unsigned char> mWkbBuffer;
    //! Geometries read since the last select() as straight segments, as none (empty), as none (mixed kinds).
    qint64 mCurvesLinearized = 0;
    qint64 mEmptiesRead = 0;
    qint64 mMixedRead = 0;
    //! Features whose collection of mixed kinds was reported (the first few).
    QSet<SkrFeatureId> mMixedCollections;
    //! Features read ahead, handed out from mReadAheadPos on.
    std::vector<OGRFeatureH> mReadAhead;
    size_t mReadAheadPos = 0;
    //! Batch size: 1 for layers without fast random reads.
    size_t mReadAheadSize = 1;
    //! Times the sequential reading was restarted.
    quint64 mResets = 0;
    //! Features OGR handed out since the reading was restarted.
    GIntBig mReadPosition = 0;
    /**
     * OGR said the reading is at its end (or failed): nothing more is asked of it until the
     * reading restarts. Some drivers start over when asked again (MapInfo's, reading through
     * its spatial index), which would hand out the same features for ever.
     */
    bool mReadEnded = false;
    /**
     * OGR's cursor may have moved since the last batch (a read by id of a driver that reads
     * by id through its sequential cursor, a change of the fields OGR skips): the next
     * batch first puts it back at mReadPosition.
     */
    bool mReadMoved = false;
    //! See randomReadKeepsReading().
    bool mRandomReadKeepsReading = false;
    SkrRectangle mSelectRect;
    bool mHasRectFilter = false;
    bool mFetchGeom = true;
    //! Whether the provider asked OGR to skip the layer's geometries (see geometryIgnored()).
    bool mGeometrySkipped = false;
    bool mUseIntersect = false;
    OGRGeometryH mSelectGeometry = nullptr;
};

#endif // SKROGRPROVIDER_H
