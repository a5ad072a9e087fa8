#ifndef SKRVECTORLAYERRENDERER_H
#define SKRVECTORLAYERRENDERER_H

#include <functional>

#include "skrfeature.h"
#include "skrvectorlayer.h"
#include "skerry_core_export.h"

class QPainter;
class SkrFeatureRendererV2;
class SkrRenderContext;

/**
 * Draws the features of a vector layer into a render context with a renderer of the new
 * symbology: selected features in the selection colour, vertex markers while the layer
 * is edited (and the context asks for editing information), every feature offered to
 * the context's labelling engine when it labels the layer, and, when the renderer uses
 * symbol levels, symbol layer by symbol layer in the order of their rendering passes. In a
 * layer that mixes points, lines and polygons, polygons are drawn first, then lines, then
 * points.
 * Drawing stops as soon as the context's renderingStopped() is set.
 *
 * drawLayer() is what a vector layer's draw() does; the features can also come from any
 * source (render()).
 */
class SKERRY_CORE_EXPORT SkrVectorLayerRenderer
{
  public:
    //! Fills the feature with the next one; false at the end.
    typedef std::function<bool( SkrFeature & )> FeatureSource;

    SkrVectorLayerRenderer( SkrFeatureRendererV2 *renderer, SkrRenderContext &context );

    //! The layer whose features are drawn (for the renderer, the labelling engine); may be null.
    void setLayer( SkrVectorLayer *layer ) { mLayer = layer; }
    void setSelectedFeatureIds( const SkrFeatureIds &ids ) { mSelected = ids; }
    void setDrawVertexMarkers( bool draw ) { mDrawVertexMarkers = draw; }
    //! Whether features are offered to the context's labelling engine.
    void setLabeling( bool labeling ) { mLabeling = labeling; }

    /**
     * Draws the features of \a source: startRender(), one pass or symbol levels as the
     * renderer says, stopRender(). False without a renderer or painter.
     */
    bool render( const FeatureSource &source );

    //! Draws the features of \a source one after the other (the renderer must be started).
    void renderSinglePass( const FeatureSource &source );
    //! Draws the features of \a source by symbol levels (the renderer must be started).
    void renderLevels( const FeatureSource &source );

    //! Number of features drawn by the last render.
    int featuresDrawn() const { return mDrawn; }

    /**
     * Draws \a layer with \a renderer: requests the features meeting the context's
     * extent with the attributes the renderer and the labelling engine need, then
     * render(). False when there is nothing to draw with.
     */
    static bool drawLayer( SkrVectorLayer *layer, SkrFeatureRendererV2 *renderer, SkrRenderContext &context, QString *cutShort = nullptr );
    //! Draws the features of \a layer's current request in one pass.
    //! \a reads (when given) counts the features the draw read.
    static void drawRendererV2( SkrVectorLayer *layer, SkrFeatureRendererV2 *renderer, SkrRenderContext &context, bool labeling, unsigned *reads = nullptr );
    //! Draws the features of \a layer's current request by symbol levels.
    static void drawRendererV2Levels( SkrVectorLayer *layer, SkrFeatureRendererV2 *renderer, SkrRenderContext &context, bool labeling, unsigned *reads = nullptr );

    //! Draws a vertex marker of \a type and half-size \a vertexSize (pixels) at \a x, \a y.
    static void drawVertexMarker( double x, double y, QPainter &p, SkrVectorLayer::VertexMarkerType type, int vertexSize );

    //! The vertex marker chosen in the settings ("/skerry/digitizing/marker_style", "/skerry/digitizing/marker_size").
    static SkrVectorLayer::VertexMarkerType currentVertexMarkerType();
    static int currentVertexMarkerSize();

    //! Whether \a layer (may be null) mixes points, lines and polygons: its geometry type is unknown.
    static bool mixedGeometry( const SkrVectorLayer *layer );
    //! When \a feature of a layer of mixed geometry is drawn: 0 polygons (and what has no geometry), 1 lines, 2 points.
    static int drawingRank( const SkrFeature &feature );

  private:
    //! Common set-up of the two static drawing functions for \a layer.
    void prepareForLayer( SkrVectorLayer *layer, bool labeling );
    void registerForLabeling( SkrFeature &feature );

    SkrFeatureRendererV2 *mRenderer;
    SkrRenderContext &mContext;
    SkrVectorLayer *mLayer = nullptr;
    SkrFeatureIds mSelected;
    bool mDrawVertexMarkers = false;
    bool mLabeling = false;
    int mDrawn = 0;
};

#endif // SKRVECTORLAYERRENDERER_H
