#ifndef SKRVECTORLAYERIMPORT_H
#define SKRVECTORLAYERIMPORT_H

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>

#include "skerry.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skerry_core_export.h"

class SkrCoordinateReferenceSystem;
class SkrVectorDataProvider;
class SkrVectorLayer;

/**
 * Writes features into a new layer of a data provider: a file, a database table... named
 * by a provider key and a data source URI.
 *
 * A local file of the "ogr" provider is written by SkrVectorFileWriter, as Save As writes it:
 * the fields, the geometry (a CSV file's as WKT), z and m where the format holds them, in
 * every format the writer writes, in one transaction. It is written beside its name and takes
 * it once the import ended well (every feature written, the file read back whole by
 * SkrWriteVerifier; see SkrReplacingFile::Group): "file" makes a new data set (replacing an
 * existing one only with overwrite), and "file|layername=x" adds the layer x to a copy of an
 * existing file (or, with overwrite, replaces its layer x), every other layer of it staying as
 * it was. A database file (a GeoPackage, SQLite) takes the layer x in place instead, in one
 * transaction of its own that commits only once the layer reads back as written (as a
 * database named by its connection does, below): its other layers stay as they are, and so
 * do the layers of the program that read them; a layer x one of them reads is not replaced
 * (SkrHeldFiles), and neither is the file as a whole. The OGR driver is the option "driverName", else the one of the file's extension
 * (a shapefile when none has it); "fileEncoding" names the encoding (UTF-8 by default). A
 * failed import leaves no new file behind and an existing file as it was. The import object
 * does this when the last copy of it goes; importLayer() reports how it went.
 *
 * A database the "ogr" provider names by its connection string ("PG:dbname=... |layername=x",
 * OGR's forms of connection strings) is written by SkrVectorFileWriter as well, in ONE
 * transaction of the database: the layer x is made (with overwrite, an existing one is
 * replaced within it), the features are written, and the layer is read back within the
 * transaction (SkrWriteVerifier) before it commits. A refused feature, or a layer that does not
 * read back as written (a trigger that changed a value), rolls it all back: the database is as
 * it was, an earlier layer of the name included. The import names a layer; the driver is the
 * option "driverName", else the one of the connection's form.
 *
 * A table of a database provider ("postgres", "spatialite") is made through the function
 * "createImportLayer" its library exports (see SkrCreateImportLayerFunction): in ONE
 * transaction of the database, which the provider it returns then writes the features into
 * in batches, reading each batch back as it is written (bounded memory), builds the spatial
 * index the database's own tools build (after the rows: PostGIS's GiST index, SpatiaLite's
 * R*Tree) and commits only when every batch was taken and read back as written. The reference
 * systems the table needs registered, an earlier table of the name an overwriting import
 * replaces, the new table and its rows all go in that transaction: a refused feature, a
 * difference read back or a failure anywhere (the program stopped included) rolls it back,
 * and the database is exactly as it was. A field goes to the column the database stores
 * it under (PostgreSQL keeps the first 63 bytes of a name): two fields of one column are
 * refused naming them. The names of the schema, the table and its key and geometry columns
 * are kept as given, or the import is refused naming the name the server would cut (by the
 * "ogr" provider's route too, with the name its driver gives the spatial index): the cut one
 * may be another table's. In a SpatiaLite database or a GeoPackage, by either route, a table
 * whose spatial index or triggers would have the names of another table's (they are named
 * after the table and the geometry column joined by "_"), a target that is such an index or
 * a table behind it, or a table of the format's own, is refused naming them (see
 * SkrSqliteTableNames); a SpatiaLite table made records its count and extent in
 * geometry_columns_statistics as it commits. A field that becomes the table's key keeps its values; features
 * without a value there are numbered by the database, but a layer that gives some features
 * a key and leaves it out of others is refused naming the first feature that breaks the
 * rule (the database would number it with a key another feature may be given).
 *
 * A layer of another provider is made through the function "createEmptyLayer" its library
 * exports (see SkrCreateEmptyLayerFunction), opened with the provider and written by it in
 * batches in one commit of the provider where it has them (SkrVectorDataProvider::beginCommit()).
 *
 * Copies of an import object share the new layer and the features waiting to be written.
 */
class SKERRY_CORE_EXPORT SkrVectorLayerImport
{
  public:
    enum ImportError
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
      ErrInvalidProvider,
      ErrProviderUnsupportedFeature,
      ErrConnectionFailed,
    };

    /**
     * Copies the features of \a layer into a new layer \a uri of the provider \a providerKey.
     *
     * \param layer the layer to copy (null or invalid: ErrInvalidLayer)
     * \param uri data source of the new layer, as the provider reads it
     * \param providerKey key of the provider to write with
     * \param destCRS reference system of the new layer; each geometry is transformed into it.
     *        Null keeps the layer's reference system; an invalid one is an error (ErrProjection).
     * \param onlySelected copy only the layer's selected features
     * \param errorMessage receives the reason of a failure (may be null)
     * \param skipAttributeCreation copy the geometries only, without fields
     * \param options provider options for the new layer; the key "overwrite" (bool) replaces
     *        an existing layer of that name, and "hasM" (bool) asks for a layer with m values,
     *        which the layer's own has when its provider says so (SkrVectorDataProvider::hasM()).
     *        The map is not changed.
     *
     * All or nothing: the first feature that cannot be transformed (ErrProjection) or written
     * (ErrFeatureWriteFailed) ends the import, \a errorMessage says which and why, and a local
     * file is not written at all (a database's transaction is rolled back: the database is as
     * it was). The new layer's geometry type is the one Save As gives the format
     * (SkrVectorFileWriter::copyGeometryType(): a shapefile's polygons of one or several parts
     * go into a table of one type as multi-polygons, each single part a multi-part of one),
     * and a geometry of another kind is refused naming both types. A format that holds no m values is written without them, as Save As writes it,
     * and \a errorMessage says so; it says as well the spatial index an import into a database
     * table built, and a key given that leaves the database no number for features added later.
     */
    static ImportError importLayer( SkrVectorLayer *layer,
                                    const QString &uri,
                                    const QString &providerKey,
                                    const SkrCoordinateReferenceSystem *destCRS,
                                    bool onlySelected = false,
                                    QString *errorMessage = nullptr,
                                    bool skipAttributeCreation = false,
                                    QMap<QString, QVariant> *options = nullptr );

    /**
     * Creates the empty layer \a uri of provider \a provider with the fields \a fields, the
     * geometry type \a geometryType and the reference system \a crs (may be null), and opens
     * it for writing. \a overwrite replaces an existing layer. Check hasError() afterwards.
     */
    SkrVectorLayerImport( const QString &uri,
                          const QString &provider,
                          const SkrFieldMap &fields,
                          Skerry::WkbType geometryType,
                          const SkrCoordinateReferenceSystem *crs,
                          bool overwrite = false,
                          const QMap<QString, QVariant> *options = nullptr );

    //! An import object on the same new layer as \a other.
    SkrVectorLayerImport( const SkrVectorLayerImport &other );
    SkrVectorLayerImport &operator=( const SkrVectorLayerImport &other );

    //! Writes the features still waiting when no copy shares them.
    ~SkrVectorLayerImport();

    //! The error state.
    ImportError hasError();

    //! The reason of the last error.
    QString errorMessage();

    /**
     * Writes \a feature (a local file), or queues it for its provider; its attributes are
     * written to the new layer's fields (attributes of fields the layer did not get are
     * dropped). False (ErrFeatureWriteFailed) when it is refused (a provider's: when the batch
     * it completes is refused): then a local file is not written at all, and a database's
     * transaction is rolled back as the import ends. Only the end commits.
     */
    bool addFeature( SkrFeature &feature );

    //! Writes the queued features now; false (ErrFeatureWriteFailed) when the provider refuses them.
    bool flushBuffer();

    /**
     * Features queued per batch at most (5,000 unless set): a provider writes and reads
     * back a batch at once. A batch is written earlier when its geometries and values come
     * to FEATURE_BUFFER_BYTES, which bounds the memory it holds.
     */
    static int featureBufferSize();

    /**
     * Sets the features queued per batch to \a size (at least 1; 0 or less sets the default
     * again) for the import objects made from then on. Internal: tests set it small to see
     * imports of several batches.
     */
    static void setFeatureBufferSize( int size );

    //! Bytes of geometries and values (as estimated) at which a batch is written.
    static const int FEATURE_BUFFER_BYTES = 16 * 1024 * 1024;

  private:
    struct Target;

    void setError( ImportError error, const QString &message );

    std::shared_ptr<Target> mTarget;
    ImportError mError = NoError;
    QString mErrorMessage;
};

extern "C"
{
  /**
   * The function "createEmptyLayer" a provider library exports to take part in imports:
   * creates the empty layer \a uri with the fields \a fields, of geometry type
   * \a geometryType in the reference system \a destCRS (may be null). \a overwrite replaces
   * an existing layer. Fills \a oldToNewAttrIdxMap (may be null) with the index of each of
   * \a fields in the new layer (a field that was not created is left out) and, on failure,
   * \a errorMessage (may be null). \a options are the provider's own (may be null); with
   * "hasM" true the layer holds m values where its format can.
   */
  typedef SkrVectorLayerImport::ImportError SkrCreateEmptyLayerFunction( const QString &uri,
      const SkrFieldMap &fields,
      Skerry::WkbType geometryType,
      const SkrCoordinateReferenceSystem *destCRS,
      bool overwrite,
      QMap<int, int> *oldToNewAttrIdxMap,
      QString *errorMessage,
      const QMap<QString, QVariant> *options );

  /**
   * The function "createImportLayer" a provider library of a database exports to take part
   * in imports as one transaction: begins a transaction of the database, registers there what
   * \a destCRS (may be null) needs, drops an existing layer \a uri with \a overwrite (else
   * it is an error), makes the empty layer \a uri with the fields \a fields and the geometry
   * type \a geometryType, and returns the provider of the new layer with the transaction as
   * its commit (SkrVectorDataProvider::beginCommit() begun): what it is given goes into the
   * same transaction, endCommit( true ) commits it all, and endCommit( false ), or deleting
   * the provider (the caller owns it), rolls it all back. Fills \a oldToNewAttrIdxMap (may be
   * null) with the index of each of \a fields in the new layer, and \a replaced (may be null)
   * with whether an existing layer is replaced. Null on failure, with the reason in \a error
   * and \a errorMessage (either may be null): nothing was changed. \a options are the
   * provider's own (may be null); with "hasM" true the layer holds m values.
   */
  typedef SkrVectorDataProvider *SkrCreateImportLayerFunction( const QString &uri,
      const SkrFieldMap &fields,
      Skerry::WkbType geometryType,
      const SkrCoordinateReferenceSystem *destCRS,
      bool overwrite,
      QMap<int, int> *oldToNewAttrIdxMap,
      bool *replaced,
      SkrVectorLayerImport::ImportError *error,
      QString *errorMessage,
      const QMap<QString, QVariant> *options );
}

/**
 * What createEmptyLayer (SkrCreateEmptyLayerFunction) does for a provider library of a database
 * whose \a createImportLayer makes the table: the table it makes, committed at once without rows.
 */
SKERRY_CORE_EXPORT SkrVectorLayerImport::ImportError skrCreateEmptyLayerThroughImport( SkrCreateImportLayerFunction *createImportLayer,
    const QString &uri,
    const SkrFieldMap &fields,
    Skerry::WkbType geometryType,
    const SkrCoordinateReferenceSystem *destCRS,
    bool overwrite,
    QMap<int, int> *oldToNewAttrIdxMap,
    QString *errorMessage,
    const QMap<QString, QVariant> *options );

#endif // SKRVECTORLAYERIMPORT_H
