#ifndef SKRSPATIALINDEX_H
#define SKRSPATIALINDEX_H

#include <QExplicitlySharedDataPointer>
#include <QList>

#include "skerry.h"
#include "skrpoint.h"
#include "skrrectangle.h"
#include "skerry_core_export.h"

class SkrFeature;
class SkrSpatialIndexData;

/**
 * In-memory R-tree of feature bounding boxes, keyed by 64-bit feature id.
 *
 * Copies share one tree: an insertion or deletion through one copy is seen by every other,
 * and the last copy to go frees the tree. The tree is not guarded against concurrent use
 * from several threads.
 */
class SKERRY_CORE_EXPORT SkrSpatialIndex
{
  public:
    SkrSpatialIndex();
    SkrSpatialIndex( const SkrSpatialIndex &other );
    SkrSpatialIndex &operator=( const SkrSpatialIndex &other );
    ~SkrSpatialIndex();

    /**
     * Adds the bounding box of the feature's geometry under the feature's id. False when
     * the feature has no geometry, a null or empty one, or its bounding box is not finite.
     */
    bool insertFeature( SkrFeature &f );

    /**
     * Removes the entry of the feature's id with the bounding box of the feature's current
     * geometry. False when there is no such entry (e.g. the geometry changed since the
     * feature was inserted) or the feature has no geometry.
     */
    bool deleteFeature( SkrFeature &f );

    //! Ids of the features whose bounding boxes meet \a rect.
    QList<SkrFeatureId> intersects( SkrRectangle rect ) const;

    /**
     * Ids of the \a neighbors features whose bounding boxes lie nearest to \a point, nearest
     * first. Features as near as the last one found are included too, so the list may be
     * longer than \a neighbors; it is shorter when the index holds fewer features.
     */
    QList<SkrFeatureId> nearestNeighbor( SkrPoint point, int neighbors ) const;

  private:
    QExplicitlySharedDataPointer<SkrSpatialIndexData> d;
};

#endif // SKRSPATIALINDEX_H
