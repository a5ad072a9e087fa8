/*
 * Copies, assigns and ends a rendering context, and ties the labelling engine to its lifetime
 * token. A copy borrows the same painter, transform and engine but has its own stop and budget
 * flags, so stopping one context later does not stop the other.
 */
#include "skrrendercontext.h"

#include "skrdeletionwatch.h"
#include "skrlabelingengineinterface.h"

SkrRenderContext::SkrRenderContext() = default;

// Written out because std::atomic members cannot be copied. A new field must be added here and in
// operator=, or copies silently get its default.
SkrRenderContext::SkrRenderContext( const SkrRenderContext &other )
  : mPainter( other.mPainter )
  , mCoordTransform( other.mCoordTransform )
  , mExtent( other.mExtent )
  , mMapToPixel( other.mMapToPixel )
  , mScaleFactor( other.mScaleFactor )
  , mRasterScaleFactor( other.mRasterScaleFactor )
  , mRendererScale( other.mRendererScale )
  , mRenderingStopped( other.renderingStopped() )
  , mBudgetSpent( other.budgetSpent() )
  , mForceVectorOutput( other.mForceVectorOutput )
  , mDrawEditingInformation( other.mDrawEditingInformation )
  , mLabelingEngine( other.mLabelingEngine )
  , mLabelingEngineLifetime( other.mLabelingEngineLifetime )
{
}

SkrRenderContext &SkrRenderContext::operator=( const SkrRenderContext &other )
{
  if ( this == &other )
    return *this;
  mPainter = other.mPainter;
  mCoordTransform = other.mCoordTransform;
  mExtent = other.mExtent;
  mMapToPixel = other.mMapToPixel;
  mScaleFactor = other.mScaleFactor;
  mRasterScaleFactor = other.mRasterScaleFactor;
  mRendererScale = other.mRendererScale;
  setRenderingStopped( other.renderingStopped() );
  setBudgetSpent( other.budgetSpent() );
  mForceVectorOutput = other.mForceVectorOutput;
  mDrawEditingInformation = other.mDrawEditingInformation;
  mLabelingEngine = other.mLabelingEngine;
  mLabelingEngineLifetime = other.mLabelingEngineLifetime;
  return *this;
}

SkrRenderContext::~SkrRenderContext()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::RenderContext, this );
}

void SkrRenderContext::setLabelingEngine( SkrLabelingEngineInterface *engine )
{
  mLabelingEngine = engine;
  // The token must change together with the pointer: labelingEngine() answers null once it has
  // expired, and an empty weak_ptr counts as expired.
  mLabelingEngineLifetime = engine ? engine->lifetime() : std::weak_ptr<const void>();
}
