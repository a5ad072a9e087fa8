/*
 * Manages a feature's contents, above all the lifetime of the geometry held by raw pointer:
 * setters free or reuse the old object, and handing it out clears the pointer so the destructor
 * cannot free it. Values and field definitions sit in two separate maps sharing the field index as
 * key. A lookup by name finds the index in the definitions, then reads the values, so it finds
 * nothing until the field map is set.
 */
#include "skrfeature.h"
#include "skrdeletionwatch.h"
#include "skrgeometry.h"

SkrFeature::SkrFeature()
  : mFid( 0 )
{
}

SkrFeature::SkrFeature( SkrFeatureId id, const QString &typeName )
  : mFid( id )
  , mTypeName( typeName )
{
}

SkrFeature::SkrFeature( const SkrFeature &other )
  : mFid( other.mFid )
  , mTypeName( other.mTypeName )
  , mAttributes( other.mAttributes )
  , mFields( other.mFields )
  , mGeometry( other.mGeometry ? new SkrGeometry( *other.mGeometry ) : nullptr )
  , mValid( other.mValid )
  , mDirty( other.mDirty )
{
}

SkrFeature &SkrFeature::operator=( const SkrFeature &other )
{
  // Saves a needless geometry copy; the copy-first order below would survive self-assignment
  // anyway.
  if ( &other == this )
    return *this;

  // copy first, so a failing copy leaves this feature as it was
  SkrGeometry *geom = other.mGeometry ? new SkrGeometry( *other.mGeometry ) : nullptr;
  delete mGeometry;
  mGeometry = geom;

  mFid = other.mFid;
  mTypeName = other.mTypeName;
  mAttributes = other.mAttributes;
  mFields = other.mFields;
  mValid = other.mValid;
  mDirty = other.mDirty;
  return *this;
}

SkrFeature::~SkrFeature()
{
  // Reported first, while the geometry and the other members still exist.
  SkrDeletionWatch::deleted( SkrDeletionWatch::Feature, this );
  delete mGeometry;
}

void SkrFeature::setAttributeMap( const SkrAttributeMap &attributes )
{
  mAttributes = attributes;
}

void SkrFeature::clearAttributeMap()
{
  mAttributes.clear();
}

void SkrFeature::addAttribute( int field, const QVariant &attr )
{
  mAttributes.insert( field, attr );
}

void SkrFeature::addAttribute( int field, QVariant &&attr )
{
  auto it = mAttributes.find( field );
  if ( it != mAttributes.end() )
    it.value() = std::move( attr );
  else
    mAttributes.insert( field, attr );
}

void SkrFeature::deleteAttribute( int field )
{
  // remove() returns how many entries went, so deleting an absent value does not mark the feature
  // as edited.
  if ( mAttributes.remove( field ) > 0 )
    mDirty = true;
}

void SkrFeature::changeAttribute( int field, const QVariant &attr )
{
  mAttributes.insert( field, attr );
  mDirty = true;
}

QVariant SkrFeature::attribute( int field ) const
{
  return mAttributes.value( field );
}

int SkrFeature::fieldNameIndex( const QString &name ) const
{
  // Two passes let an exact match beat an earlier inexact one: with 0 "NAME" and 1 "name", "name"
  // gives 1, while "Name" falls to the second pass and gives 0.
  for ( auto it = mFields.constBegin(); it != mFields.constEnd(); ++it )
  {
    if ( it.value().name() == name )
      return it.key();
  }
  for ( auto it = mFields.constBegin(); it != mFields.constEnd(); ++it )
  {
    if ( it.value().name().compare( name, Qt::CaseInsensitive ) == 0 )
      return it.key();
  }
  return -1;
}

QVariant SkrFeature::attribute( const QString &name ) const
{
  const int idx = fieldNameIndex( name );
  if ( idx < 0 )
    return QVariant();
  return mAttributes.value( idx );
}

SkrGeometry *SkrFeature::geometryAndOwnership()
{
  SkrGeometry *geom = mGeometry;
  mGeometry = nullptr;
  return geom;
}

void SkrFeature::setGeometry( const SkrGeometry &geom )
{
  // copy before deleting: \a geom may be this feature's own geometry
  SkrGeometry *copy = new SkrGeometry( geom );
  delete mGeometry;
  mGeometry = copy;
  mDirty = true;
}

void SkrFeature::setGeometry( SkrGeometry *geom )
{
  // Passing the pointer already held must not delete it, yet still counts as an edit, since the
  // caller may have changed the geometry through geometry().
  if ( geom != mGeometry )
  {
    delete mGeometry;
    mGeometry = geom;
  }
  mDirty = true;
}

void SkrFeature::setGeometryAndOwnership( unsigned char *geom, size_t length )
{
  if ( !geom || length == 0 )
  {
    // Even a zero-length buffer belongs to the feature by now, and delete[] on null does nothing.
    delete[] geom;
    delete mGeometry;
    mGeometry = nullptr;
    return;
  }

  if ( !mGeometry )
    mGeometry = new SkrGeometry();
  if ( !mGeometry->fromWkb( geom, length ) ) // takes the buffer over, also when it fails
  {
    delete mGeometry;
    mGeometry = nullptr;
  }
}

bool SkrFeature::setGeometryFromWkb( const unsigned char *wkb, size_t length )
{
  if ( !wkb || length == 0 )
  {
    delete mGeometry;
    mGeometry = nullptr;
    return false;
  }

  if ( !mGeometry )
    mGeometry = new SkrGeometry();
  if ( !mGeometry->fromWkbCopy( wkb, length ) )
  {
    // Drops the object after a failed read, so the previous feature's shape cannot pass for this
    // one's.
    delete mGeometry;
    mGeometry = nullptr;
    return false;
  }
  return true;
}
