/*
 * Implements the ownership of the overlay objects: copying clones each one, destruction and
 * explicit removal delete them.
 */
#include "skrvectoroverlay.h"

#include "skrdeletionwatch.h"
#include "skroverlayobject.h"

SkrVectorOverlay::SkrVectorOverlay( SkrVectorLayer *vl )
  : mVectorLayer( vl )
{
}

SkrVectorOverlay::SkrVectorOverlay( const SkrVectorOverlay &other )
  : mVectorLayer( other.mVectorLayer )
  , mAttributes( other.mAttributes )
  , mDisplayFlag( other.mDisplayFlag )
{
  // Shared pointers to the same objects would be deleted twice, once by each overlay.
  for ( auto it = other.mOverlayObjects.constBegin(); it != other.mOverlayObjects.constEnd(); ++it )
    mOverlayObjects.insert( it.key(), new SkrOverlayObject( *it.value() ) );
}

SkrVectorOverlay::~SkrVectorOverlay()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::VectorOverlay, this );
  removeOverlayObjects();
}

void SkrVectorOverlay::removeOverlayObjects()
{
  qDeleteAll( mOverlayObjects );
  // qDeleteAll() leaves the deleted pointers in the map.
  mOverlayObjects.clear();
}
