#ifndef SKRVECTORJOININFO_H
#define SKRVECTORJOININFO_H

#include <QHash>
#include <QString>

#include "skrfeature.h"
#include "skerry_core_export.h"

/**
 * Describes one join of a vector layer: the features of the layer (the target) get the
 * attributes of the feature of another layer whose join field equals the target field.
 *
 * A plain value record: copy and assign freely.
 */
struct SKERRY_CORE_EXPORT SkrVectorJoinInfo
{
  SkrVectorJoinInfo()
    : targetField( -1 )
    , joinField( -1 )
    , memoryCache( false )
  {}

  //! Index of the join field in the layer that receives the join.
  int targetField;
  //! Id of the joined layer in the layer registry.
  QString joinLayerId;
  //! Index of the join field in the joined layer.
  int joinField;
  //! Whether the joined layer's attributes are cached in memory.
  bool memoryCache;

  /**
   * Cache of the joined layer's attributes, keyed by the join field's value as a string.
   * Filled by the layer when memoryCache is on; not part of the join's description.
   */
  QHash<QString, SkrAttributeMap> cachedAttributes;

  //! Two joins are the same when their description matches (the cache is not compared).
  bool operator==( const SkrVectorJoinInfo &other ) const
  {
    return targetField == other.targetField && joinLayerId == other.joinLayerId
           && joinField == other.joinField && memoryCache == other.memoryCache;
  }
  bool operator!=( const SkrVectorJoinInfo &other ) const { return !( *this == other ); }
};

#endif // SKRVECTORJOININFO_H
