#ifndef SKRSPATIALITEPROVIDER_H
#define SKRSPATIALITEPROVIDER_H

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "skrcoordinatereferencesystem.h"
#include "skrheldfiles.h"
#include "skrspatialiteutils.h"
#include "skrtablechange.h"
#include "skrvectordataprovider.h"
#include "skrwriteverifier.h"

struct sqlite3_stmt;

/**
 * Vector data provider on SpatiaLite databases: reads and edits one table of a database
 * whose geometry column is registered in geometry_columns, or reads a spatial view
 * registered in views_geometry_columns.
 *
 * The data source is a SkrDataSourceURI text: the database file as dbname, the table with
 * its geometry column, and an optional subset filter as sql, for example
 *
 *   dbname='/data/towns.sqlite' table="towns" (geom) sql="population" > 1000
 *
 * Features are identified by the table's ROWID, those of a view by its row id column (which
 * holds the ROWID of the table it reads). Rectangle selections use the column's R*Tree
 * spatial index when it has one. Every edit runs in one transaction: a failure leaves the
 * table as it was. A commit of the layer runs in one, and reads back what it wrote before it
 * commits (the rows added and changed, by row id, through SkrWriteVerifier with SQLite's
 * rule for values: a text a column of numeric affinity keeps as a number is that number; the
 * deleted rows gone; the columns added and dropped): a difference (a trigger that changed a
 * value or a geometry) rolls it back and is the commit's error. A view is read only unless SpatiaLite marks it writable (read_only 0),
 * and then takes the edits its INSTEAD OF triggers carry out.
 */
class SkrSpatiaLiteProvider : public SkrVectorDataProvider
{
    Q_OBJECT

  public:
    explicit SkrSpatiaLiteProvider( const QString &uri = QString() );
    ~SkrSpatiaLiteProvider() override;

    /**
     * What makes a table in a transaction of a connection (see inTransaction()): false with
     * the reason in its second argument.
     */
    typedef std::function<bool( SkrSpatiaLiteUtils::Connection &, QString & )> TableMaker;

    /**
     * The provider of the table \a uri names, made by \a make in a transaction of the
     * provider's own connection: the table is read as that transaction has it, and the
     * transaction is the provider's commit (beginCommit() begun), which endCommit() ends: what
     * it wrote is read back and committed, or it is all rolled back, as it is when the
     * provider goes before. Null, with the transaction rolled back and the reason in \a error,
     * when the table cannot be made or read as a layer that takes features.
     */
    static std::unique_ptr<SkrSpatiaLiteProvider> inTransaction( const QString &uri, const TableMaker &make, QString &error );

    // SkrDataProvider
    SkrCoordinateReferenceSystem crs() override;
    SkrRectangle extent() override;
    bool isValid() override;
    void updateExtents() override;
    //! Reads the count and the extent from the table again (after changes made by others).
    void reloadData() override;
    //! An SQL condition on the table's columns; refused (and the old one kept) when SQLite cannot run it.
    bool setSubsetString( QString subset, bool updateFeatureCount = true ) override;
    bool supportsSubsetString() override;
    QString subsetString() override;
    QString name() override;
    QString description() override;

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
    bool hasM() override;
    long featureCount() override;
    uint fieldCount() override;
    const SkrFieldMap &fields() override;
    void rewind() override;

    bool addFeatures( SkrFeatureList &flist ) override;
    bool deleteFeatures( const SkrFeatureIds &id ) override;
    using SkrVectorDataProvider::addAttributes;
    bool addAttributes( const QList<SkrField> &attributes ) override;
    bool deleteAttributes( const SkrAttributeIds &attributes ) override;
    bool changeAttributeValues( const SkrChangedAttributesMap &attr_map ) override;
    bool changeGeometryValues( SkrGeometryMap &geometry_map ) override;
    //! A commit of the layer is one transaction: it lands whole, or is rolled back whole.
    bool beginCommit() override;
    bool endCommit( bool success ) override;
    bool createSpatialIndex() override;
    int capabilities() const override;
    /**
     * The table's INTEGER PRIMARY KEY column (the row id under a name of its own) where it
     * is a field, or a view's row id column: a new row without a value there gets a new one.
     */
    SkrAttributeList pkAttributeIndexes() override;
    /**
     * A list (SkrListValue) into a column of lists (one GDAL declares, "JSONSTRINGLIST") as the
     * text of its JSON array, as GDAL writes it; any other value by the value rule.
     */
    bool convertToField( int index, const QVariant &value, QVariant &converted, QString &reason ) override;

    /**
     * Whether \a text is one SQL condition that cannot reach out of the parentheses it is
     * put in: balanced parentheses, closed literals and quoted names, no statement end and
     * no comment.
     */
    static bool isSingleCondition( const QString &text );

    //! Whether the geometry column has an R*Tree spatial index.
    bool hasSpatialIndex() const { return mSpatialIndex; }

  protected:
    //! SQLite turns NaN into NULL.
    SkrValueConversion::Storage valueStorage( int index ) override;

  private:
    //! A provider of \a uri whose table \a make (may be null) makes first (see inTransaction()).
    SkrSpatiaLiteProvider( const QString &uri, const TableMaker *make );

    bool open( const TableMaker *make );
    //! Takes the open transaction as the commit's: what it writes is noted for its read-back.
    void startCommit();
    bool loadGeometryColumn();
    //! Whether \a column of \a table is registered in geometry_columns.
    bool isGeometryColumn( const QString &table, const QString &column ) const;
    /**
     * Reads the registration of the layer's table as a spatial view (views_geometry_columns):
     * the table and geometry column it reads into \a baseTable and \a baseColumn, its row id
     * column and what its triggers let be edited. False when it is not a registered view
     * (\a registered false) or cannot be read as one (\a registered true, the reason pushed).
     */
    bool loadViewColumn( QString &baseTable, QString &baseColumn, bool &registered );
    //! The largest row id of the view, or \a fallback when it has no rows.
    qint64 largestViewRowId( qint64 fallback );
    void loadFields();
    void loadCrs();
    void computeExtent();
    void finalizeSelection();
    /**
     * Prepares \a sql into \a stmt inside a SkrSpatiaLiteUtils::ReadOnlyScope (it may hold
     * the subset condition). False when it cannot be prepared or, with \a single, when more
     * than one statement is written.
     */
    bool prepareReadOnly( const QString &sql, sqlite3_stmt **stmt, bool single = false ) const;
    //! The WHERE condition of the subset string, empty without one.
    QString subsetCondition() const;
    //! "col1","col2"... of \a attributes (existing fields only) and the kept indexes in \a used.
    QString columnList( const SkrAttributeList &attributes, QList<int> &used ) const;
    //! Fills \a feature from the current row of \a stmt (ROWID, geometry when \a withGeometry, then \a used).
    void readRow( sqlite3_stmt *stmt, SkrFeature &feature, bool withGeometry, const QList<int> &used ) const;
    //! A value as it is bound to a statement: SQLite's type of it and its content.
    struct BoundValue
    {
      //! SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB; -1 for a value not written (not compared).
      int type = 0;
      qint64 whole = 0;
      double real = 0;
      //! A text's UTF-8, a blob's bytes.
      QByteArray bytes;
    };
    //! \a value, converted for field \a index by convertValues(), as it is bound (the one rule of bindValue()).
    void boundValue( int index, const QVariant &value, BoundValue &bound ) const;
    //! Binds \a bound at \a position; it is taken as it is, and must live until the statement ran.
    static void bindBound( sqlite3_stmt *stmt, int position, const BoundValue &bound );
    //! Whether column \a column of the current row of \a stmt holds \a bound, as the very value bound.
    static bool holdsBound( sqlite3_stmt *stmt, int column, const BoundValue &bound );
    //! Binds \a value, converted for field \a index by convertValues(), at \a position.
    void bindValue( sqlite3_stmt *stmt, int position, int index, const QVariant &value ) const;
    //! Binds \a geometry (null: SQL NULL) at \a position.
    void bindGeometry( sqlite3_stmt *stmt, int position, const SkrGeometry *geometry ) const;
    //! Starts an edit (of the kind \a capability names): its own transaction, or a part of the commit's (beginCommit()).
    bool begin( int capability );
    /**
     * Begins a write transaction with the database's write lock, waited for within the time
     * limit of a read; false with why in \a error (the file locked by another says so).
     */
    bool beginWriting( QString &error );
    //! Ends the write transaction: committed (the hold notes the state the write left), or rolled back.
    void endWriting( bool committed );
    /**
     * Whether a write lands on the rows the layer read: the database is the one read, or what
     * the program's own writes made of it (true). Written by another since: additions land on
     * the table as it is when its columns are those read (true, with why nothing else may in
     * \a addsOnly), nothing else (false, with why in \a refusal).
     */
    bool tableAsRead( QString &refusal, QString &addsOnly );
    /**
     * Before a read: a database written since the layer read it is read as it is, unless its
     * columns are no longer those the layer has (false, the reason kept in mFieldsChangedUnder
     * until the layer reads it anew).
     */
    bool followDatabase();
    //! Holds the database file as it is now: what the layer read (an opening, a reload).
    void holdDatabase();
    //! Opens the database anew (a connection of its own, its table read as it is now).
    void reopenDatabase();
    /**
     * The SQL that turns the WKB of parameter \a position into a value the geometry column
     * takes: of its type and dimensions, z and m 0 where the geometry has none.
     */
    QString geometryExpression( int position ) const;
    /**
     * The class of geometries (the ISO code of their type) the geometry column takes as the
     * blobs the provider makes (SkrSpatiaLiteBlob): its own type and dimensions; 0 for a
     * column of any type.
     */
    quint32 blobColumnType() const;
    //! What a row added in a commit was given, as it was bound (skrspatialiteprovider_adding.cpp).
    struct AddedRow;
    /**
     * Whether the rows of \a added (of consecutive row ids, each given the columns \a bound)
     * hold the very values and the very geometry blobs bound: read in one statement, each
     * compared byte for byte. False where any differs, is missing or was written in another
     * form (a geometry converted by SpatiaLite's SQL): those are compared by the value rule.
     */
    bool addedAsBound( const QVector<AddedRow> &added, const QList<int> &bound );
    //! Ends an edit begun by begin(); inside a commit a failure fails the whole commit.
    bool finish( bool ok, const QString &what );
    void afterEdit();
    //! Notes the bounds of a geometry written.
    void noteWritten( const SkrGeometry *geometry );
    //! Notes the bounds of the geometry of row \a id before it goes or is replaced; false when they cannot be read.
    bool noteGoing( qint64 id );
    void finalizeGoing();
    //! A commit's transaction is open (beginCommit()), and whether an edit in it failed.
    bool mInCommit = false;
    bool mCommitFailed = false;
    //! The table was made in the commit's transaction (inTransaction()): the commit records its statistics.
    bool mRecordsStatistics = false;
    /**
     * Records the row count and the extent the table has once the commit's writes are in,
     * known from what they did, in geometry_columns_statistics, verified now: readers of the
     * database take them from there rather than from the spatial index, whose bounds are
     * rounded to single precision. Nothing where the database keeps no such table, or the
     * writes do not tell them. False with SQLite's message in \a error.
     */
    bool recordStatistics( QString &error );

    //! What the commit wrote, read back before it commits.
    SkrWriteVerifier::CommitRecord mCommit;
    /**
     * Whether what the commit wrote reads back within its transaction: the rows added and
     * changed (read by row id, a few hundred a statement), the deleted rows gone, the columns
     * added there and the dropped ones gone. False with the first difference.
     */
    bool verifyCommit( QString &difference );
    /**
     * Whether the rows of \a written (by row id) hold what they were given and the rows of
     * \a deleted are gone: read by row id (one statement for a run of consecutive ids, a
     * few hundred a statement otherwise). False with the first difference.
     */
    bool verifyRows( const QHash<qint64, SkrWriteVerifier::CommitRecord::Written> &written, const QSet<qint64> &deleted, QString &difference );
    //! Whether the read budget is spent; says so once (until the filter changes).
    bool reportOutOfTime();

    typedef SkrSqliteReadBudget::Scope ReadScope;

    SkrSpatiaLiteUtils::Connection mDb;
    //! The hold on the database file as the layer read it (SkrHeldFiles); null for a database the provider may not write.
    std::unique_ptr<SkrHeldFiles::Hold> mHold;
    //! Why the rows are not read: the table's columns are no longer the layer's (see followDatabase()); empty when they are read.
    QString mFieldsChangedUnder;
    //! Why a commit writes nothing but additions (another wrote the table since it was read); empty when it may write anything.
    QString mCommitAddsOnly;
    //! Columns were dropped since the last write noted: the other layers' fields moved.
    bool mColumnsMoved = false;
    bool mOutOfTimeReported = false;
    //! Whether the read begun by the last select() was said to be cut short (each such read says so, for its draw).
    bool mCutShortTold = false;
    //! Whether the last count failed (not for its time: a filter that fails as it runs, a table that is not read).
    bool mCountFailed = false;
    QString mDatabasePath;
    QString mTable;
    QString mGeometryColumn;
    QString mSubset;
    bool mValid = false;
    bool mReadOnly = false;
    bool mSpatialIndex = false;
    //! Whether the layer's table is a spatial view.
    bool mIsView = false;
    //! The column the features are identified by, for SQL: ROWID, or a view's row id column.
    QString mRowId = QStringLiteral( "ROWID" );
    //! The name of a view's row id column as the view names it; empty for a table.
    QString mViewRowIdColumn;
    //! The fields of the key new rows get from the database (pkAttributeIndexes()).
    SkrAttributeList mKeyFields;
    //! The R*Tree table of the geometry column's spatial index (that of the table a view reads).
    QString mIndexTable;
    //! The edits the triggers of a writable view take (Capability flags).
    int mViewEdits = 0;
    int mSrid = -1;
    Skerry::WkbType mWkbType = Skerry::WKBUnknown;
    //! Whether the geometry column holds m values.
    bool mHasM = false;
    SkrCoordinateReferenceSystem mCrs;
    SkrFieldMap mFields;
    //! Column names of the fields, by field index.
    QStringList mColumns;
    //! The kind of list (SkrListValue::Kind) each column holds, by field index.
    QVector<int> mColumnLists;
    SkrRectangle mExtent;
    //! The table has no geometry to have an extent of (as far as mExtent was computed).
    bool mExtentNone = true;
    //! The extent follows the table: computed, and kept up to date by the provider's writes since.
    bool mExtentCurrent = false;
    //! What the writes since the last commit did to the count and the extent.
    SkrTableChange mChange;
    //! The statement that reads the bounds of a geometry before a write removes or replaces it.
    sqlite3_stmt *mGoingStmt = nullptr;
    long mFeatureCount = 0;

    // the current selection
    sqlite3_stmt *mSelect = nullptr;
    bool mSelectGeometry = true;
    bool mSelectKeepGeometry = true;
    bool mSelectUseIntersect = false;
    SkrRectangle mSelectRect;
    QList<int> mSelectColumns;
};

#endif // SKRSPATIALITEPROVIDER_H
