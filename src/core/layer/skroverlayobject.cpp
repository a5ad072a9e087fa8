/*
 * Holds an overlay item's size, rotation, map positions and a privately owned geometry. Both
 * constructors and the assignment pass the geometry through setGeometry(), which clones it, so two
 * objects never share one.
 */
#include "skroverlayobject.h"

#include "skrgeometry.h"
#include "skrrectangle.h"

SkrOverlayObject::SkrOverlayObject( int width, int height, double rotation, const SkrGeometry *geometry )
  : mWidth( width )
  , mHeight( height )
  , mRotation( rotation )
{
  setGeometry( geometry );
}

SkrOverlayObject::SkrOverlayObject( const SkrOverlayObject &other )
  : mWidth( other.mWidth )
  , mHeight( other.mHeight )
  , mRotation( other.mRotation )
  , mPositions( other.mPositions )
{
  // A unique_ptr cannot be copied, so the geometry is cloned instead.
  setGeometry( other.mGeometry.get() );
}

SkrOverlayObject &SkrOverlayObject::operator=( const SkrOverlayObject &other )
{
  if ( this != &other )
  {
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mRotation = other.mRotation;
    mPositions = other.mPositions;
    setGeometry( other.mGeometry.get() );
  }
  return *this;
}

SkrOverlayObject::~SkrOverlayObject() = default;

void SkrOverlayObject::setGeometry( const SkrGeometry *geometry )
{
  // Handing back the object's own geometry(), or null when it has none, changes nothing and saves
  // a copy.
  if ( geometry == mGeometry.get() )
    return;
  mGeometry.reset( geometry ? new SkrGeometry( *geometry ) : nullptr );
}

SkrPoint SkrOverlayObject::position() const
{
  if ( !mPositions.isEmpty() )
    return mPositions.first();
  if ( mGeometry )
    return mGeometry->boundingBox().center();
  return SkrPoint();
}
