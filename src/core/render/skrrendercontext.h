#ifndef SKRRENDERCONTEXT_H
#define SKRRENDERCONTEXT_H

#include <QPainter>
#include <QPointer>

#include <atomic>
#include <memory>

#include "skrcoordinatetransform.h"
#include "skrmaptopixel.h"
#include "skrrectangle.h"
#include "skerry_core_export.h"

class QPainter;
class SkrLabelingEngineInterface;

/**
 * The state of one rendering pass, handed to layers, renderers, symbols and labelling
 * engines: the painter to draw with, the transform from the layer's CRS to the map's (or
 * none), the extent to draw (in the layer's CRS while a layer draws), the map-to-pixel
 * transform, the scale factors, the scale denominator of the map and a few flags.
 *
 * scaleFactor() is the number of output pixels per millimetre (the output resolution
 * divided by 25.4): sizes given in millimetres are multiplied by it. rasterScaleFactor()
 * is an extra factor for pixel-based items when the painter itself is scaled (printing);
 * it is 1 on screen.
 *
 * The painter, the coordinate transform and the labelling engine are borrowed: the
 * context never deletes them. It notices when the transform or the engine is deleted by
 * its owner and answers null for it from then on.
 *
 * renderingStopped() may be set from another thread (a canvas cancelling a render, the
 * draw's time budget running out); the drawing code polls it and stops as soon as it sees it.
 */
class SKERRY_CORE_EXPORT SkrRenderContext
{
  public:
    SkrRenderContext();
    SkrRenderContext( const SkrRenderContext &other );
    SkrRenderContext &operator=( const SkrRenderContext &other );
    ~SkrRenderContext();

    /**
     * The painter to draw with, or null. A painter that has ended (QPainter::end()) is
     * none: its device may be gone since, and a context kept past its draw draws nothing.
     */
    QPainter *painter() { return mPainter && mPainter->isActive() ? mPainter : nullptr; }
    const QPainter *constPainter() const { return mPainter && mPainter->isActive() ? mPainter : nullptr; }
    void setPainter( QPainter *p ) { mPainter = p; }

    //! Transform from the drawing layer's CRS to the map's, or null when none is needed.
    const SkrCoordinateTransform *coordinateTransform() const { return mCoordTransform.data(); }
    void setCoordinateTransform( SkrCoordinateTransform *t ) { mCoordTransform = t; }

    //! The extent being drawn; in the layer's CRS while a layer draws.
    const SkrRectangle &extent() const { return mExtent; }
    void setExtent( const SkrRectangle &extent ) { mExtent = extent; }

    const SkrMapToPixel &mapToPixel() const { return mMapToPixel; }
    void setMapToPixel( const SkrMapToPixel &mtp ) { mMapToPixel = mtp; }

    //! Output pixels per millimetre.
    double scaleFactor() const { return mScaleFactor; }
    void setScaleFactor( double factor ) { mScaleFactor = factor; }

    //! Extra factor for pixel-sized items drawn through a scaled painter (1 on screen).
    double rasterScaleFactor() const { return mRasterScaleFactor; }
    void setRasterScaleFactor( double factor ) { mRasterScaleFactor = factor; }

    //! Scale denominator of the map being drawn.
    double rendererScale() const { return mRendererScale; }
    void setRendererScale( double scale ) { mRendererScale = scale; }

    //! Whether the current rendering should stop as soon as possible.
    bool renderingStopped() const { return mRenderingStopped.load( std::memory_order_relaxed ); }
    void setRenderingStopped( bool stopped ) { mRenderingStopped.store( stopped, std::memory_order_relaxed ); }
    //! The flag behind renderingStopped(), for what looks at it from within an operation (SkrEvaluationBudget).
    const std::atomic<bool> &renderingStoppedFlag() const { return mRenderingStopped; }

    /**
     * Whether the rendering was stopped because its time budget ran out (SkrDrawBudget): the
     * layer being drawn then is cut short, and says so, as are what was left to draw.
     */
    bool budgetSpent() const { return mBudgetSpent.load( std::memory_order_relaxed ); }
    void setBudgetSpent( bool spent ) { mBudgetSpent.store( spent, std::memory_order_relaxed ); }

    //! Whether vector output is required (printing to vector devices): no raster caches.
    bool forceVectorOutput() const { return mForceVectorOutput; }
    void setForceVectorOutput( bool force ) { mForceVectorOutput = force; }

    //! Whether layers being edited draw their vertex markers.
    bool drawEditingInformation() const { return mDrawEditingInformation; }
    void setDrawEditingInformation( bool b ) { mDrawEditingInformation = b; }

    //! The labelling engine that collects labels during this pass, or null.
    SkrLabelingEngineInterface *labelingEngine() const { return mLabelingEngineLifetime.expired() ? nullptr : mLabelingEngine; }
    void setLabelingEngine( SkrLabelingEngineInterface *engine );

  private:
    QPainter *mPainter = nullptr;
    QPointer<SkrCoordinateTransform> mCoordTransform;
    SkrRectangle mExtent;
    SkrMapToPixel mMapToPixel;
    double mScaleFactor = 1.0;
    double mRasterScaleFactor = 1.0;
    double mRendererScale = 1.0;
    std::atomic<bool> mRenderingStopped { false };
    std::atomic<bool> mBudgetSpent { false };
    bool mForceVectorOutput = false;
    bool mDrawEditingInformation = false;
    SkrLabelingEngineInterface *mLabelingEngine = nullptr;
    std::weak_ptr<const void> mLabelingEngineLifetime;
};

#endif // SKRRENDERCONTEXT_H
