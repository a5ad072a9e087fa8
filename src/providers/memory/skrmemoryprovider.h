#ifndef SKRMEMORYPROVIDER_H
#define SKRMEMORYPROVIDER_H

#include <QMap>
#include <QString>

#include <memory>

#include "skrcoordinatereferencesystem.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrvectordataprovider.h"

class SkrSpatialIndex;

/**
 * A vector data provider that keeps its features in memory: scratch layers and tests.
 *
 * The data source names the geometry type and, after a "?", parameters joined by "&":
 *
 *   Point?crs=epsg:4326&field=name:string(20)&field=pop:integer&field=area:double(10,2)&index=yes
 *
 * - geometry type: Point, LineString, Polygon, MultiPoint, MultiLineString, MultiPolygon or
 *   None (any case; a "Z" or "25D" suffix for 2.5-D types; empty means None);
 * - crs: any definition SkrCoordinateReferenceSystem::createFromString() or
 *   createFromUserInput() reads ("epsg:4326", "proj4:+proj=…", WKT …);
 * - field: name:type(length,precision), type one of integer, long, double, string, date,
 *   time, datetime (length and precision optional); repeated for each field;
 * - index: yes to keep a spatial index for rectangle selections;
 * - startid: the id the first added feature gets (1 by default).
 *
 * Names and values may be percent-encoded. A data source that cannot be read makes an
 * invalid provider whose errors() say why.
 */
class SkrMemoryProvider : public SkrVectorDataProvider
{
    Q_OBJECT

  public:
    explicit SkrMemoryProvider( QString uri = QString() );
    ~SkrMemoryProvider() override;

    SkrCoordinateReferenceSystem crs() override;
    SkrRectangle extent() override;
    bool isValid() override;
    void updateExtents() override;
    QString name() override;
    QString description() override;

    QString storageType() const override;
    void select( SkrAttributeList fetchAttributes = SkrAttributeList(),
                 SkrRectangle rect = SkrRectangle(),
                 bool fetchGeometry = true,
                 bool useIntersect = false ) override;
    bool featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry = true,
                      SkrAttributeList fetchAttributes = SkrAttributeList() ) override;
    bool nextFeature( SkrFeature &feature ) override;
    Skerry::WkbType geometryType() override;
    //! The multi type where a layer of single parts holds features of several (the layer takes both): looked up in its features.
    Skerry::WkbType featureGeometryType() override;
    //! Whether a feature of the layer carries m values (its geometry type says nothing of them).
    bool hasM() override;
    long featureCount() override;
    uint fieldCount() override;
    const SkrFieldMap &fields() override;
    void rewind() override;

    using SkrVectorDataProvider::addAttributes;
    bool addFeatures( SkrFeatureList &flist ) override;
    bool deleteFeatures( const SkrFeatureIds &id ) override;
    bool addAttributes( const QList<SkrField> &attributes ) override;
    bool deleteAttributes( const SkrAttributeIds &attributes ) override;
    bool changeAttributeValues( const SkrChangedAttributesMap &attr_map ) override;
    bool changeGeometryValues( SkrGeometryMap &geometry_map ) override;
    bool createSpatialIndex() override;
    int capabilities() const override;

  private:
    void parseUri( const QString &uri );
    //! A field from "type(length,precision)"; false for an unknown type.
    bool fieldFromDefinition( const QString &name, const QString &typeText, SkrField &field ) const;
    //! Whether a geometry may be stored in this layer.
    bool acceptsGeometry( const SkrGeometry *geometry, QString &error ) const;
    //! Fills \a out with the stored feature \a in as the selection asks.
    void fillFeature( const SkrFeature &in, SkrFeature &out, const SkrAttributeList &attributes, bool fetchGeometry ) const;
    //! Computes the candidate ids of the current selection.
    void prepareSelection();

    bool mValid = false;
    Skerry::WkbType mWkbType = Skerry::WKBNoGeometry;
    SkrCoordinateReferenceSystem mCrs;
    SkrFieldMap mFields;
    QMap<SkrFeatureId, SkrFeature> mFeatures;
    SkrFeatureId mNextFeatureId = 1;
    //! The features whose geometry carries m values (see hasM()).
    qint64 mMeasured = 0;
    //! Counts a stored geometry of m values in (\a sign 1) or out (-1) of mMeasured.
    void countMeasured( const SkrGeometry *geometry, int sign );

    std::unique_ptr<SkrSpatialIndex> mSpatialIndex;

    SkrRectangle mExtent;
    bool mExtentDirty = true;

    // the current selection
    SkrAttributeList mSelectAttributes;
    SkrRectangle mSelectRect;
    bool mSelectGeometry = true;
    bool mSelectUseIntersect = false;
    QList<SkrFeatureId> mSelectIds;
    int mSelectPosition = 0;
};

#endif // SKRMEMORYPROVIDER_H
