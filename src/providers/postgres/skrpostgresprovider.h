#ifndef SKRPOSTGRESPROVIDER_H
#define SKRPOSTGRESPROVIDER_H

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

#include "skrcoordinatereferencesystem.h"
#include "skrdatasourceuri.h"
#include "skrpostgresconn.h"
#include "skrpostgresfilter.h"
#include "skrtablechange.h"
#include "skrvectordataprovider.h"
#include "skrwriteverifier.h"

/**
 * Vector data provider on PostgreSQL and PostGIS, through libpq: reads and edits one table
 * or view, with or without a geometry (or geography) column.
 *
 * The data source is a SkrDataSourceURI text, for example
 *
 *   dbname='gis' host=db port=5432 user='anna' sslmode=disable key='gid' srid=4326 type=MULTIPOLYGON
 *   table="public"."parcels" (geom) sql="area" > 100
 *
 * Features are identified by the key column: the table's single-column integer primary key
 * (16, 32 or 64 bit), or the column "key" names, which a view needs. A table without such
 * a key is read through its row addresses and cannot be edited.
 *
 * Reading runs a binary cursor in a read-only transaction; a rectangle becomes a test
 * against the column's spatial index on the server. The filter ("sql", the subset string)
 * must be one condition over the layer's columns that calls only functions that compute
 * (SkrPostgresFilter): it is checked before the server sees it, which then parses it
 * once before it is taken, and it only ever runs where nothing can be changed: every read
 * (features, counts, extents, values, the columns) runs in a read scope of the connection
 * (a read-only transaction, or a read-only savepoint within a commit), rolled back at its
 * end. Only the changes of writeChange() and a layer's commit run read-write.
 *
 * Editing: each change runs in a transaction of its own; a layer's commit runs all its
 * changes in one (beginCommit(), endCommit()), rolled back as a whole when one fails. Before
 * it commits, what it wrote is read back within it (the rows added and changed, by key, in
 * one statement; the deleted rows gone; the columns added and dropped) and compared through
 * SkrWriteVerifier: a difference (a trigger or a rule that changed a value or a geometry, a
 * numeric column that rounded) rolls it back and is the commit's error. Values of the types
 * the server writes in a form of its own (arrays, json, uuid, char(n)...) are compared with
 * what the type makes of the value given.
 */
class SkrPostgresProvider : public SkrVectorDataProvider
{
    Q_OBJECT

  public:
    explicit SkrPostgresProvider( const QString &uri = QString() );
    ~SkrPostgresProvider() override;

    /**
     * The provider of the table \a uri names, read through \a conn, which is inside a
     * transaction that may write (one that made the table, say): the table is read as that
     * transaction has it, and the transaction is the provider's commit (beginCommit() begun),
     * which endCommit() ends: what it wrote is read back and committed, or it is all rolled
     * back, as it is when the provider goes before. Null, with the transaction rolled back and
     * the reason in \a error, when the table cannot be read as a layer that takes features.
     */
    static std::unique_ptr<SkrPostgresProvider> inTransaction( const QString &uri, std::unique_ptr<SkrPostgresConn> conn, QString &error );

    // SkrDataProvider
    SkrCoordinateReferenceSystem crs() override;
    SkrRectangle extent() override;
    bool isValid() override;
    void updateExtents() override;
    bool setSubsetString( QString subset, bool updateFeatureCount = true ) override;
    bool supportsSubsetString() override;
    QString subsetString() override;
    QString name() override;
    QString description() override;
    void reloadData() override;

    // SkrVectorDataProvider
    QString storageType() const override;
    QString dataComment() const override;
    void select( SkrAttributeList fetchAttributes = SkrAttributeList(),
                 SkrRectangle rect = SkrRectangle(),
                 bool fetchGeometry = true,
                 bool useIntersect = false ) override;
    long updateFeatureCount() override;
    bool featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry = true,
                      SkrAttributeList fetchAttributes = SkrAttributeList() ) override;
    bool nextFeature( SkrFeature &feature ) override;
    Skerry::WkbType geometryType() override;
    bool hasM() override;
    long featureCount() override;
    uint fieldCount() override;
    const SkrFieldMap &fields() override;
    void rewind() override;
    QVariant minimumValue( int index ) override;
    QVariant maximumValue( int index ) override;
    void uniqueValues( int index, QList<QVariant> &uniqueValues, int limit = -1 ) override;
    QVariant defaultValue( int fieldId ) override;
    //! The key column features are identified by (keyColumn()), a field of the layer.
    SkrAttributeList pkAttributeIndexes() override;
    /**
     * A list (SkrListValue) into an array column of texts or numbers as the array's literal,
     * as the server writes it; any other value by the value rule.
     */
    bool convertToField( int index, const QVariant &value, QVariant &converted, QString &reason ) override;

    bool addFeatures( SkrFeatureList &flist ) override;
    bool deleteFeatures( const SkrFeatureIds &id ) override;
    using SkrVectorDataProvider::addAttributes;
    bool addAttributes( const QList<SkrField> &attributes ) override;
    bool deleteAttributes( const SkrAttributeIds &attributes ) override;
    bool changeAttributeValues( const SkrChangedAttributesMap &attr_map ) override;
    bool changeGeometryValues( SkrGeometryMap &geometry_map ) override;
    bool createSpatialIndex() override;
    bool createAttributeIndex( int field ) override;
    int capabilities() const override;
    bool beginCommit() override;
    bool endCommit( bool success ) override;

    //! The key column features are identified by; empty when rows are read by their addresses.
    QString keyColumn() const { return mKeyColumn; }

  protected:
    //! Lengths of text columns and digits of numeric ones bound values; NUL ends no text.
    SkrValueConversion::Storage valueStorage( int index ) override;

  private:
    //! A provider of \a uri that reads through \a conn (see inTransaction()).
    SkrPostgresProvider( const QString &uri, std::unique_ptr<SkrPostgresConn> conn );

    enum KeyKind
    {
      KeyNone,    //!< no key: read only, rows identified by their address (tables)
      KeyInteger  //!< an integer column
    };

    bool open();
    bool loadRelation();
    bool loadGeometryColumn();
    bool loadFields();
    bool loadKey();
    void loadCrs();
    void loadPrivileges();
    void computeExtent();
    //! Reports once (until the filter changes) that a read of the layer was cut short by the time limit.
    void reportCutShort();
    //! What a filter of this layer may name (SkrPostgresFilter::check()).
    SkrPostgresFilter::Columns filterColumns() const;
    //! The filter that restricts rows to the layer: the subset and a geometry-type test.
    QString layerCondition() const;
    //! The expression of the feature id.
    QString idExpression() const;
    //! The geometry as the server sends it (EWKB, without measures).
    QString geometryExpression() const;
    //! The column list of \a attributes (existing fields only) and the kept indexes in \a used.
    QString columnList( const SkrAttributeList &attributes, QList<int> &used ) const;
    //! The condition of the row with id \a fid.
    QString idCondition( SkrFeatureId fid ) const;
    //! Fills \a feature from row \a row of the binary result \a result.
    void readRow( const SkrPostgresConn::Result &result, int row, SkrFeature &feature, bool withGeometry, const QList<int> &used );
    //! The value of the aggregate \a aggregate ("min", "max") of field \a index over the layer's rows; null when there is none.
    QVariant aggregateValue( int index, const QString &aggregate );
    //! The value of field \a index from its text.
    QVariant convertValue( int index, const char *data, int length ) const;
    //! \a value as the text a parameter of field \a index takes; a null variant for SQL NULL.
    QVariant parameterValue( int index, const QVariant &value ) const;
    //! The expression that makes parameter \a position (WKB) a value of the geometry column.
    QString geometryParameter( int position ) const;

    //! Closes the cursor and the transaction of a selection.
    void finalizeSelection();
    //! Declares the cursor of mSelectSql; false on failure.
    bool openCursor();
    //! Fetches the next rows of the cursor; false when there are none.
    bool fetchRows();

    //! Opens a transaction that may write; false with \a failure (the server's message for %1) reported.
    bool beginTransaction( const QString &failure );
    //! Takes the open transaction as the commit's: what it writes is noted for its read-back.
    void startCommit();
    /**
     * Commits the open transaction; false when it does not commit, with the server's message
     * in \a error (empty when the transaction had failed before and the server rolled it back).
     */
    bool commitTransaction( QString &error );
    //! Rolls the open transaction back, when there is one.
    void rollBack();
    //! Starts the transaction of a change (or joins the commit's); false with an error.
    bool beginWrite();
    //! Ends the transaction of a change; \a ok false rolls it back (or fails the commit's).
    bool endWrite( bool ok, const QString &what );
    /**
     * One change of the layer, named \a what: with the capability \a capability, and unless
     * there is \a nothingToDo, runs \a change (false with the server's message in its
     * argument) between beginWrite() and endWrite(). A failure is reported as \a failure
     * with \a subject for %1 and the message for %2.
     */
    bool writeChange( int capability, bool nothingToDo, const QString &what, const QString &failure, const QString &subject,
                      const std::function<bool( QString &error )> &change );
    //! Runs \a sql with \a params; false with the server's message in \a error.
    bool execChange( const QString &sql, const QList<QVariant> &params, QString &error );
    //! The column type a new field \a field gets: its own type name when that is a plain one the provider knows.
    QString columnType( const SkrField &field ) const;
    //! Notes in the commit's record that \a fid was given the geometry \a wkb (read back before it commits).
    void noteGeometryWritten( SkrFeatureId fid, const QVariant &wkb );
    //! \a geometry as a WKB parameter; a null variant (SQL NULL) for no or an empty geometry.
    static QVariant wkbParameter( const SkrGeometry *geometry );
    //! Records a failure of \a what with the server's message.
    void reportError( const QString &message );

    SkrDataSourceURI mUri;
    //! Serialises the use of the connection (a drawing thread and the window's may both read).
    mutable QRecursiveMutex mMutex;
    std::unique_ptr<SkrPostgresConn> mConn;
    bool mValid = false;

    QString mSchema;
    QString mTable;
    //! "schema"."table"
    QString mQuotedTable;
    QChar mRelKind;
    QString mComment;
    QString mGeometryColumn;
    bool mIsGeography = false;
    //! Registered type of the column is generic: the URI's type selects rows.
    bool mGenericColumn = false;
    //! The column has measures: they are dropped on reading.
    bool mHasM = false;
    int mSrid = 0;
    Skerry::WkbType mWkbType = Skerry::WKBUnknown;
    SkrCoordinateReferenceSystem mCrs;

    QString mKeyColumn;
    KeyKind mKeyKind = KeyNone;

    SkrFieldMap mFields;
    QStringList mColumns;
    //! Every column of the table or view, geometries included: what a filter may name.
    QStringList mAllColumns;
    //! The type id (OID) of each field.
    QVector<unsigned int> mColumnTypes;
    //! The default expression of each field; empty without one.
    QStringList mColumnDefaults;

    QString mSubset;
    bool mCanInsert = false;
    bool mCanUpdate = false;
    bool mCanDelete = false;
    bool mIsOwner = false;

    SkrRectangle mExtent;
    //! The table has no geometry to have an extent of (as far as mExtent was computed).
    bool mExtentNone = true;
    //! The extent follows the table: computed, and kept up to date by the provider's writes since.
    bool mExtentCurrent = false;
    //! What the writes since the last commit did to the count and the extent.
    SkrTableChange mChange;
    long mFeatureCount = -1;

    // the current selection
    QString mSelectSql;
    QList<int> mSelectColumns;
    bool mSelectGeometry = false;
    bool mCursorOpen = false;
    //! The read scope the cursor was declared in (SkrPostgresConn::beginRead()); -1 without one.
    int mCursorScope = -1;
    bool mCursorExhausted = false;
    SkrPostgresConn::Result mFetched;
    int mFetchedRow = 0;
    int mFetchSize = 500;
    int mCursorCount = 0;
    //! WKB of the row being read, in the form the geometry stores.
    std::vector<unsigned char> mWkbBuffer;

    //! The type of each field as the server names it, with its modifier (format_type()).
    QStringList mColumnTypeNames;
    //! The kind of list (SkrListValue::Kind) each column holds, by field index.
    QVector<int> mColumnLists;

    //! What the commit wrote, read back before it commits.
    SkrWriteVerifier::CommitRecord mCommit;
    /**
     * Whether what the commit wrote reads back within its transaction: the rows added and
     * changed (one statement by their keys), the deleted rows gone, the columns added there
     * and the dropped ones gone. False with the first difference.
     */
    bool verifyCommit( QString &difference );
    //! Whether the rows of the keys of \a written hold what they were given (read by their keys in one statement); false with the first difference.
    bool verifyWritten( const QHash<qint64, SkrWriteVerifier::CommitRecord::Written> &written, QString &difference );
    /**
     * Adds the features of \a flist of a commit from its feature \a from on in one copy (COPY
     * into the table, or into a staging table and then one insert into the table), as many
     * of them as have the columns of the first, and reads them back by their keys: values
     * given as texts that read back as the very values (exactText()) while the next features
     * are gathered, taken before the connection runs anything else (settleCopies()); any
     * other run at once. \a copied says how many; 0, with true returned, when the features
     * are for one-by-one inserts (few, no commit, no sequence for the keys); false with the
     * reason in \a error on failure.
     */
    bool copyFeatures( SkrFeatureList &flist, int from, QString &error, int &copied );
    /**
     * Appends to \a text the text of \a value for the column of field \a index when the server
     * writes the value it stores as that very text only when it stored \a value (a text
     * convertValue() reads back as \a value); false when there is no such text at hand (what
     * it appended is then to be left out).
     */
    bool exactText( int index, const QVariant &value, QByteArray &text ) const;
    //! What a copy wrote, for its read-back: the keys, the columns, the texts and the geometries given.
    struct CopiedRun
    {
      QVector<qint64> keys;
      //! Whether the keys follow one another (else featureOfKey finds the feature of a key).
      bool consecutive = true;
      QHash<qint64, int> featureOfKey;
      //! The columns copied, by field index.
      QList<int> used;
      //! The texts of the values, feature by feature from starts: each as its length (-1 for NULL) and its bytes.
      QByteArray texts;
      QVector<int> starts;
      //! The geometries as WKB one after the other, and where each ends (empty: none).
      QByteArray wkb;
      QVector<int> wkbEnds;
      //! The text of the value of \a column (by its place in used) of feature \a n; false for NULL.
      bool text( int n, int column, const char *&data, qint32 &size ) const;
    };
    //! The sequence that numbers the key (looked up once); empty for none.
    const QString &keySequence();
    //! Takes keys for \a available features from the key's sequence into mKeyReserve, as far as it holds fewer; false with the reason in \a error.
    bool reserveKeys( int available, QString &error );
    //! Makes the staging table of copies in the commit's transaction (with the table's columns as they are); false with the reason in \a error.
    bool makeStageTable( QString &error );
    //! Inserts what a copy put into the staging table into the table (the columns \a quoted and the geometry) and empties it; false with the reason in \a error.
    bool insertStaged( const QStringList &quoted, QString &error );
    //! Sends the read-back of \a run, taken by settleCopies() (checkRun()); false with the reason in \a error when it cannot be sent.
    bool readBackLater( const std::shared_ptr<CopiedRun> &run, QString &error );
    //! Whether the features of \a flist from \a from on, copied under \a keys with the columns \a used, read back as given (by the value rule); false with the difference in \a error.
    bool verifyCopied( const SkrFeatureList &flist, int from, const QVector<qint64> &keys, const QList<int> &used, QString &error );
    //! The statement that reads back the rows of a run (its parameters from readBackParameters()).
    QString readBackSql( const CopiedRun &run ) const;
    //! The parameters of readBackSql() for the features from \a first to \a last of \a run.
    static QList<QVariant> readBackParameters( const CopiedRun &run, int first, int last );
    /**
     * Whether the table holds what \a run wrote: \a firstRows read back for its first
     * features, the others read here. Rows of the very texts and WKB given are the same; any
     * other difference is compared by the value rule. False with the first difference.
     */
    bool checkRun( const CopiedRun &run, const SkrPostgresConn::Result &firstRows, QString &difference );
    //! Whether the rows \a r read back of the features from \a first to \a last of \a run hold their very texts and WKB, noting each in \a seen.
    bool sameTexts( const SkrPostgresConn::Result &r, const CopiedRun &run, int first, int last, std::vector<bool> &seen ) const;
    //! Takes the read-back of the last copy when it is still out; false with the difference it found in \a error.
    bool settleCopies( QString &error );
    //! The difference the read-back of a copy found, not yet reported.
    QString mCopyFailure;
    //! The expression that makes the value of the geometry column from the WKB expression \a wkb.
    QString geometryFromWkb( const QString &wkb ) const;
    //! Moves the key's sequence past the largest key, after a commit wrote keys as given; false with the reason in \a error.
    bool advanceKeySequence( QString &error );
    //! Brings the count and the extent up to date after writes that were committed (from what they did where it tells).
    void settleChange();
    //! Notes the bounds of a geometry written.
    void noteWritten( const SkrGeometry *geometry );
    //! The bounds of \a geometry in \a box; false for none (null or empty).
    static bool boundsOf( const SkrGeometry *geometry, SkrRectangle &box );
    //! Notes the bounds of the geometries of the rows of keys \a keys (an array literal) before they go; false with the reason in \a error.
    bool noteGoing( const QString &keys, QString &error );
    /**
     * The texts \a texts as the column type \a typeName writes them (its input and output
     * functions); false with the server's message in \a error.
     */
    bool normalTexts( const QString &typeName, QStringList &texts, QString &error ) const;

    // the commit's transaction
    bool mInCommit = false;
    //! Whether the read cut short by the time limit was reported (once, until the filter changes).
    bool mCutShortReported = false;
    bool mCommitFailed = false;
    //! The commit wrote keys of its own (not numbered by the server).
    bool mCommitGaveKeys = false;
    //! The columns of the staging table of copies in the commit's transaction (none made yet: empty).
    QStringList mStageColumns;
    //! The sequence that numbers the key (looked up once); empty for none.
    QString mKeySequence;
    bool mKeySequenceLooked = false;
    //! Keys taken from the sequence in the commit and not used yet.
    QVector<qint64> mKeyReserve;
    //! Keys the commit took from mKeyReserve so far.
    int mKeysTaken = 0;
};

#endif // SKRPOSTGRESPROVIDER_H
