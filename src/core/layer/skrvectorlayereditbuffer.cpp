/*
 * Stores a layer's pending edits in separate containers and answers lookups from them without
 * touching a provider. Lookups by feature id return pointers into the maps, or null, so such a
 * pointer must not be kept once its entry is removed or the buffer is cleared. Changed values sit
 * in one inner map per feature. When field numbering shifts, every container that refers to field
 * indexes is renumbered in one call, so that they keep agreeing with each other.
 */
#include "skrvectorlayereditbuffer.h"

#include <algorithm>

bool SkrVectorLayerEditBuffer::isEmpty() const
{
  return mAddedFeatures.isEmpty() && mDeletedFeatureIds.isEmpty() && mChangedAttributeValues.isEmpty() &&
         mChangedGeometries.isEmpty() && mAddedAttributes.isEmpty() && mDeletedAttributeIds.isEmpty();
}

void SkrVectorLayerEditBuffer::clear()
{
  mAddedFeatures.clear();
  mDeletedFeatureIds.clear();
  mChangedAttributeValues.clear();
  mChangedGeometries.clear();
  mAddedAttributes.clear();
  mDeletedAttributeIds.clear();
}

QList<SkrFeatureId> SkrVectorLayerEditBuffer::addedFeatureIds() const
{
  // temporary ids count down from -1: the newest feature has the smallest id
  QList<SkrFeatureId> ids = mAddedFeatures.keys();
  // QMap returns its keys ascending, so ids -3, -2, -1 become -1, -2, -3, the order of adding.
  std::reverse( ids.begin(), ids.end() );
  return ids;
}

SkrFeature *SkrVectorLayerEditBuffer::addedFeature( SkrFeatureId fid )
{
  auto it = mAddedFeatures.find( fid );
  return it == mAddedFeatures.end() ? nullptr : &it.value();
}

const SkrFeature *SkrVectorLayerEditBuffer::addedFeature( SkrFeatureId fid ) const
{
  auto it = mAddedFeatures.constFind( fid );
  return it == mAddedFeatures.constEnd() ? nullptr : &it.value();
}

void SkrVectorLayerEditBuffer::insertAddedFeature( const SkrFeature &feature )
{
  // A feature already stored under the same id is replaced.
  mAddedFeatures.insert( feature.id(), feature );
}

SkrFeature SkrVectorLayerEditBuffer::takeAddedFeature( SkrFeatureId fid )
{
  auto it = mAddedFeatures.find( fid );
  if ( it == mAddedFeatures.end() )
    return SkrFeature();
  // Copied first, because erasing the entry destroys the feature the iterator refers to.
  SkrFeature f = it.value();
  mAddedFeatures.erase( it );
  return f;
}

bool SkrVectorLayerEditBuffer::changedAttributeValue( SkrFeatureId fid, int field, QVariant *value ) const
{
  auto feature = mChangedAttributeValues.constFind( fid );
  if ( feature == mChangedAttributeValues.constEnd() )
    return false;
  auto it = feature->constFind( field );
  if ( it == feature->constEnd() )
    return false;
  // When nothing is buffered, the function has returned before this point and the caller's
  // variable keeps its old content.
  if ( value )
    *value = it.value();
  return true;
}

void SkrVectorLayerEditBuffer::setChangedAttributeValue( SkrFeatureId fid, int field, const QVariant &value )
{
  // The first change of a feature creates its inner map here; a later change of the same field
  // overwrites the earlier value.
  mChangedAttributeValues[fid].insert( field, value );
}

void SkrVectorLayerEditBuffer::removeChangedAttributeValue( SkrFeatureId fid, int field )
{
  auto feature = mChangedAttributeValues.find( fid );
  if ( feature == mChangedAttributeValues.end() )
    return;
  feature->remove( field );
  // An inner map left empty would make isEmpty() report a change that no longer exists.
  if ( feature->isEmpty() )
    mChangedAttributeValues.erase( feature );
}

const SkrGeometry *SkrVectorLayerEditBuffer::changedGeometry( SkrFeatureId fid ) const
{
  auto it = mChangedGeometries.constFind( fid );
  return it == mChangedGeometries.constEnd() ? nullptr : &it.value();
}

void SkrVectorLayerEditBuffer::setChangedGeometry( SkrFeatureId fid, const SkrGeometry &geometry )
{
  mChangedGeometries.insert( fid, geometry );
}

SkrAttributeMap SkrVectorLayerEditBuffer::remapAttributes( const SkrAttributeMap &attributes, const QMap<int, int> &indexMap )
{
  // Filling a new map lets indexes swap: with 2→3 and 3→2, {2: a, 3: b} becomes {3: a, 2: b},
  // where renaming in place could overwrite b. If two keys end on one index, the higher old key
  // wins.
  SkrAttributeMap remapped;
  for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
    remapped.insert( indexMap.value( it.key(), it.key() ), it.value() );
  return remapped;
}

void SkrVectorLayerEditBuffer::remapAttributeIndexes( const QMap<int, int> &indexMap )
{
  if ( indexMap.isEmpty() )
    return;

  for ( auto it = mChangedAttributeValues.begin(); it != mChangedAttributeValues.end(); ++it )
    it.value() = remapAttributes( it.value(), indexMap );

  for ( auto it = mAddedFeatures.begin(); it != mAddedFeatures.end(); ++it )
    it->setAttributeMap( remapAttributes( it->attributeMap(), indexMap ) );

  // The added fields move by the same map, or their keys would no longer match the values
  // renumbered above.
  SkrFieldMap addedAttributes;
  for ( auto it = mAddedAttributes.constBegin(); it != mAddedAttributes.constEnd(); ++it )
    addedAttributes.insert( indexMap.value( it.key(), it.key() ), it.value() );
  mAddedAttributes = addedAttributes;

  SkrAttributeIds deleted;
  for ( int index : qAsConst( mDeletedAttributeIds ) )
    deleted.insert( indexMap.value( index, index ) );
  mDeletedAttributeIds = deleted;
}
