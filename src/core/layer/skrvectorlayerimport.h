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
 * The constructor asks the provider library to create the empty layer through the function
 * "createEmptyLayer" it exports (see SkrCreateEmptyLayerFunction), then opens the new layer
 * with the provider. addFeature() collects features and hands them to the provider in
 * batches; the last batch is written by flushBuffer() or when the import object goes.
 *
 * importLayer() copies a whole vector layer in one call.
 *
 * A local file of the "ogr" provider is written beside its name and takes it once the import
 * ended well (every feature written, the file read back whole; see SkrReplacingFile::Group):
 * "file" makes a new data set (replacing an existing one only with overwrite), and
 * "file|layername=x" adds the layer x to a copy of an existing file (or, with overwrite,
 * replaces its layer x), every other layer of it staying as it was. A failed import leaves no
 * new file behind and an existing file as it was. The import object does this when the last
 * copy of it goes; importLayer() reports how it went.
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
     * Features that cannot be transformed or written are counted and skipped; the result is
     * then ErrProjection (only transformations failed) or ErrFeatureWriteFailed.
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
     * Queues \a feature for writing; its attributes are written to the new layer's fields
     * (attributes of fields the layer did not get are dropped). Every few hundred features
     * the queue is written; false (ErrFeatureWriteFailed) when that fails.
     */
    bool addFeature( SkrFeature &feature );

    //! Writes the queued features now; false (ErrFeatureWriteFailed) when the provider refuses them.
    bool flushBuffer();

    //! Features queued per batch.
    static const int FEATURE_BUFFER_SIZE = 200;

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
}

#endif // SKRVECTORLAYERIMPORT_H
