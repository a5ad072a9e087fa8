#ifndef SKRCLASSICLAYERRENDERER_H
#define SKRCLASSICLAYERRENDERER_H

#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>
#include <QVector>

#include <QBrush>
#include <QPen>

#include <functional>
#include <memory>

#include "skrfeature.h"
#include "skerry_core_export.h"

class QPaintDevice;
class QPainter;
class SkrRenderContext;
class SkrRenderer;
class SkrSimpleFillSymbolLayerV2;
class SkrSymbolV2RenderContext;
class SkrVectorLayer;

/**
 * Draws the features of a vector layer into a render context with a renderer of the
 * classic symbology: for each feature the renderer decides whether it is drawn and sets
 * the painter's pen and brush (lines, polygons) or gives the marker image (points); the
 * geometry is then drawn here. The geometry's WKB is read directly, transformed with the
 * context's coordinate transform and map-to-pixel transform, vertices that are not finite
 * are left out, and what lies far outside the painter's view is culled and clipped.
 * Selected features are drawn in the selection colour, vertex markers while the layer is
 * edited (when the context asks for editing information), and every feature is offered to
 * the context's labelling engine when it labels the layer. Drawing stops as soon as the
 * context's renderingStopped() is set.
 */
class SKERRY_CORE_EXPORT SkrClassicLayerRenderer
{
  public:
    //! Fills the feature with the next one; false at the end.
    typedef std::function<bool( SkrFeature & )> FeatureSource;

    SkrClassicLayerRenderer( SkrRenderer *renderer, SkrRenderContext &context );
    ~SkrClassicLayerRenderer();

    //! The layer whose features are drawn (for the labelling engine); may be null.
    void setLayer( SkrVectorLayer *layer ) { mLayer = layer; }
    void setSelectedFeatureIds( const SkrFeatureIds &ids ) { mSelected = ids; }
    void setDrawVertexMarkers( bool draw ) { mDrawVertexMarkers = draw; }
    void setLabeling( bool labeling ) { mLabeling = labeling; }
    //! Opacity of the features, 0 (transparent) to 1.
    void setOpacity( double opacity ) { mOpacity = opacity; }

    //! Draws the features of \a source; false without a renderer or painter.
    bool render( const FeatureSource &source );

    //! Draws one feature; false when nothing of it was drawn.
    bool drawFeature( SkrFeature &feature, bool selected );

    //! Number of features drawn by the last render().
    int featuresDrawn() const { return mDrawn; }

    /**
     * Draws \a layer with \a renderer: requests the features meeting the context's extent
     * with the attributes the renderer and the labelling engine need, then draws them with
     * the layer's transparency. False when there is nothing to draw with.
     */
    static bool drawLayer( SkrVectorLayer *layer, SkrRenderer *renderer, SkrRenderContext &context );

  private:
    SkrClassicLayerRenderer( const SkrClassicLayerRenderer & ) = delete;
    SkrClassicLayerRenderer &operator=( const SkrClassicLayerRenderer & ) = delete;

    //! Brings the view rectangles up to date with the painter.
    void updateView( QPainter *p );
    void drawVertexMarkers( const QPolygonF &pts );
    /**
     * Fills and outlines a polygon with the painter's brush and pen. Plain fills and outlines
     * go through the simple fill of the new symbology, which draws small polygons straight
     * into an image, so both symbologies draw the same pixels at the same speed.
     */
    void fillPolygon( QPainter *p, const QPolygonF &ring, QList<QPolygonF> *holes );

    SkrRenderer *mRenderer;
    SkrRenderContext &mContext;
    SkrVectorLayer *mLayer = nullptr;
    SkrFeatureIds mSelected;
    bool mDrawVertexMarkers = false;
    bool mLabeling = false;
    double mOpacity = 1.0;
    int mDrawn = 0;
    int mVertexMarkerType = 1;
    int mVertexMarkerSize = 3;

    // the view of the painter: what touches mCull is drawn, what lies beyond mClip is cut away
    const QPainter *mViewPainter = nullptr;
    const QPaintDevice *mViewDevice = nullptr;
    int mViewWidth = -1;
    int mViewHeight = -1;
    QTransform mViewWorld;
    QRectF mCull;
    QRectF mClip;

    // scratch space reused from feature to feature
    QPolygonF mRing;
    QVector<double> mX;
    QVector<double> mY;
    QImage mMarker;

    // the simple fill that draws plain polygons, set up for the pen and brush it was last given
    std::unique_ptr<SkrSimpleFillSymbolLayerV2> mFill;
    std::unique_ptr<SkrSymbolV2RenderContext> mFillContext;
    QPen mFillPen;
    QBrush mFillBrush;
    bool mFillReady = false;
};

#endif // SKRCLASSICLAYERRENDERER_H
