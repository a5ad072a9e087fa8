#ifndef SKRVECTORLAYEREDITBUFFER_H
#define SKRVECTORLAYEREDITBUFFER_H

#include <QList>
#include <QMap>
#include <QSet>

#include "skerry.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrgeometry.h"
#include "skerry_core_export.h"

/**
 * The changes made to a vector layer while it is edited, not yet written to its data
 * provider: added features (with temporary negative ids), deleted features, changed
 * attribute values and geometries of the provider's features, added and deleted
 * attributes.
 *
 * Changes to an added feature are made on the added feature itself; the maps of changed
 * values and geometries hold only features of the provider. Attribute values are keyed by
 * the layer's field indexes: the provider's indexes for its fields, indexes above them for
 * added attributes.
 *
 * The buffer only stores; the layer's undo commands decide what goes in and out.
 */
class SKERRY_CORE_EXPORT SkrVectorLayerEditBuffer
{
  public:
    //! Whether the buffer holds no change at all.
    bool isEmpty() const;
    //! Forgets every change.
    void clear();

    //! Added features keyed by their temporary id.
    const QMap<SkrFeatureId, SkrFeature> &addedFeatures() const { return mAddedFeatures; }
    //! Temporary ids of the added features, in the order they were added.
    QList<SkrFeatureId> addedFeatureIds() const;
    bool isAdded( SkrFeatureId fid ) const { return mAddedFeatures.contains( fid ); }
    //! The added feature \a fid, or null.
    SkrFeature *addedFeature( SkrFeatureId fid );
    const SkrFeature *addedFeature( SkrFeatureId fid ) const;
    void insertAddedFeature( const SkrFeature &feature );
    //! Removes the added feature \a fid and returns it (an invalid feature when there is none).
    SkrFeature takeAddedFeature( SkrFeatureId fid );

    //! Ids of the provider's features that were deleted.
    const SkrFeatureIds &deletedFeatureIds() const { return mDeletedFeatureIds; }
    bool isDeleted( SkrFeatureId fid ) const { return mDeletedFeatureIds.contains( fid ); }
    void insertDeletedFeature( SkrFeatureId fid ) { mDeletedFeatureIds.insert( fid ); }
    void removeDeletedFeature( SkrFeatureId fid ) { mDeletedFeatureIds.remove( fid ); }

    //! Changed attribute values of the provider's features.
    const SkrChangedAttributesMap &changedAttributeValues() const { return mChangedAttributeValues; }
    //! Whether a change of field \a field of feature \a fid is buffered; its value goes to \a value.
    bool changedAttributeValue( SkrFeatureId fid, int field, QVariant *value = nullptr ) const;
    void setChangedAttributeValue( SkrFeatureId fid, int field, const QVariant &value );
    void removeChangedAttributeValue( SkrFeatureId fid, int field );

    //! Changed geometries of the provider's features.
    const SkrGeometryMap &changedGeometries() const { return mChangedGeometries; }
    //! The changed geometry of feature \a fid, or null.
    const SkrGeometry *changedGeometry( SkrFeatureId fid ) const;
    void setChangedGeometry( SkrFeatureId fid, const SkrGeometry &geometry );
    void removeChangedGeometry( SkrFeatureId fid ) { mChangedGeometries.remove( fid ); }

    //! Added attributes keyed by their field index.
    const SkrFieldMap &addedAttributes() const { return mAddedAttributes; }
    void insertAddedAttribute( int index, const SkrField &field ) { mAddedAttributes.insert( index, field ); }
    void removeAddedAttribute( int index ) { mAddedAttributes.remove( index ); }

    //! Indexes of the provider's attributes that were deleted.
    const SkrAttributeIds &deletedAttributeIds() const { return mDeletedAttributeIds; }
    void insertDeletedAttribute( int index ) { mDeletedAttributeIds.insert( index ); }
    void removeDeletedAttribute( int index ) { mDeletedAttributeIds.remove( index ); }

    /**
     * Renumbers attribute values: each key of \a indexMap becomes its value, in the changed
     * values and in the added features, all at once (a new index may be an old one of
     * another field). Indexes not in the map stay.
     */
    void remapAttributeIndexes( const QMap<int, int> &indexMap );

    //! \a attributes with each key found in \a indexMap replaced by its value.
    static SkrAttributeMap remapAttributes( const SkrAttributeMap &attributes, const QMap<int, int> &indexMap );

    //! Forgets the added features (they were written to the provider).
    void clearAddedFeatures() { mAddedFeatures.clear(); }
    //! Forgets the deleted feature ids.
    void clearDeletedFeatures() { mDeletedFeatureIds.clear(); }
    //! Forgets the changed attribute values.
    void clearChangedAttributeValues() { mChangedAttributeValues.clear(); }
    //! Forgets the changed geometries.
    void clearChangedGeometries() { mChangedGeometries.clear(); }
    //! Forgets the added attributes.
    void clearAddedAttributes() { mAddedAttributes.clear(); }
    //! Forgets the deleted attributes.
    void clearDeletedAttributes() { mDeletedAttributeIds.clear(); }

  private:
    QMap<SkrFeatureId, SkrFeature> mAddedFeatures;
    SkrFeatureIds mDeletedFeatureIds;
    SkrChangedAttributesMap mChangedAttributeValues;
    SkrGeometryMap mChangedGeometries;
    SkrFieldMap mAddedAttributes;
    SkrAttributeIds mDeletedAttributeIds;
};

#endif // SKRVECTORLAYEREDITBUFFER_H
