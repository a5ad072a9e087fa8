#ifndef SKRMAPRENDERER_H
#define SKRMAPRENDERER_H

#include <QHash>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QStringList>

#include <memory>
#include <vector>

#include "skerry.h"
#include "skrcoordinatereferencesystem.h"
#include "skrrectangle.h"
#include "skrrendercontext.h"
#include "skrscalecalculator.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomNode;
class QPainter;
class SkrCoordinateTransform;
class SkrDistanceArea;
class SkrLabelingEngineInterface;
class SkrMapLayer;
class SkrMapToPixel;

/**
 * Renders a set of map layers, named by their ids in the layer registry, into a painter.
 *
 * The view is an extent in map units, an output size and an output resolution. The
 * extent given to setExtent() is widened in one direction so that its aspect ratio
 * matches the output size (adjustExtentToSize()); mapUnitsPerPixel() and the scale
 * denominator (through SkrScaleCalculator) follow from it.
 *
 * With projections enabled every layer is drawn in the destination CRS: layer
 * coordinates are transformed on the fly, and the extent handed to a layer is the view's
 * extent transformed into the layer's CRS. A view crossing the antimeridian of a
 * geographic layer is handed to the layer as two extents, one on each side, and the
 * layer is drawn twice (splitLayersExtent()).
 *
 * The layer set lists the ids in legend order: the first id is the top-most layer, so
 * render() draws from the last id to the first.
 */
class SKERRY_CORE_EXPORT SkrMapRenderer : public QObject
{
    Q_OBJECT

  public:
    //! Units of the output size.
    enum OutputUnits
    {
      Millimeters,
      Pixels
    };

    SkrMapRenderer();
    ~SkrMapRenderer() override;

    /**
     * Draws the layer set into \a painter: each layer within its scale range, bottom to
     * top, then the labels. Emits drawingProgress() after each layer and drawError() for
     * a layer whose draw() failed. Returns at once when the render context's
     * renderingStopped() is set (also from another thread); a null painter, an empty
     * layer set or an unusable view draws nothing.
     *
     * \a forceWidthScale, when given, replaces the pixels-per-millimetre factor (for
     * output devices whose painter is scaled).
     */
    void render( QPainter *painter, double *forceWidthScale = nullptr );

    /**
     * Sets the extent to show (in map units); widened to the output's aspect ratio.
     * Refused (false) when it is not finite, or too small to be told apart from its
     * position in double precision.
     */
    bool setExtent( const SkrRectangle &extent );
    /**
     * Forgets the extent shown, as a new renderer has none: a map that shows nothing yet (a
     * new project), whose scale is then 0 and whose extent is empty.
     */
    void clearExtent();
    //! The extent shown, after adjustment to the output size.
    SkrRectangle extent() const;

    //! The map-to-pixel transform of the current view.
    const SkrMapToPixel *coordinateTransform() const { return &( mRenderContext.mapToPixel() ); }

    double scale() const { return mScale; }
    //! Sets the scale denominator used for scale-dependent visibility (the extent is unchanged).
    void setScale( double scale ) { mScale = scale; }
    double mapUnitsPerPixel() const { return mMapUnitsPerPixel; }

    int width() const { return static_cast<int>( mSize.width() ); }
    int height() const { return static_cast<int>( mSize.height() ); }

    //! Recomputes the scale denominator of the current extent.
    void updateScale();

    //! Deprecated: the renderer's distance calculator, set to the destination CRS.
    SkrDistanceArea *distanceArea();

    Skerry::UnitType mapUnits() const;
    void setMapUnits( Skerry::UnitType u );

    //! Marks the renderer as drawing an overview map: no labels, no editing information.
    void enableOverviewMode( bool isOverview = true ) { mOverview = isOverview; }

    /**
     * Whether the map shows the marks of editing (the vertex markers of layers in editing
     * mode): a canvas does; an output (a print composition's map) is drawn without them.
     * True by default; an overview never shows them.
     */
    void setDrawEditingInformation( bool draw ) { mDrawEditingInformation = draw; }
    bool drawEditingInformation() const { return mDrawEditingInformation; }

    //! Sets the output size in pixels and the resolution in dots per inch.
    void setOutputSize( QSize size, int dpi );
    void setOutputSize( QSizeF size, double dpi );

    double outputDpi() const { return mDpi; }
    QSize outputSize() const { return mSize.toSize(); }
    QSizeF outputSizeF() const { return mSize; }

    //! \a layer's extent \a extent (layer CRS) in map coordinates.
    SkrRectangle layerExtentToOutputExtent( SkrMapLayer *theLayer, SkrRectangle extent );
    //! \a extent (map CRS) in \a layer's coordinates.
    SkrRectangle outputExtentToLayerExtent( SkrMapLayer *theLayer, SkrRectangle extent );

    //! \a point of \a layer in map coordinates; the point unchanged when it cannot be transformed.
    SkrPoint layerToMapCoordinates( SkrMapLayer *theLayer, SkrPoint point );
    //! \a rect of \a layer in map coordinates (its transformed bounding box).
    SkrRectangle layerToMapCoordinates( SkrMapLayer *theLayer, SkrRectangle rect );
    //! \a point in \a layer's coordinates.
    SkrPoint mapToLayerCoordinates( SkrMapLayer *theLayer, SkrPoint point );
    //! \a rect in \a layer's coordinates (its transformed bounding box).
    SkrRectangle mapToLayerCoordinates( SkrMapLayer *theLayer, SkrRectangle rect );

    //! Turns on-the-fly transformation into the destination CRS on or off.
    void setProjectionsEnabled( bool enabled );
    bool hasCrsTransformEnabled() const { return mProjectionsEnabled; }

    //! Sets the destination CRS; the map units follow it.
    void setDestinationCrs( const SkrCoordinateReferenceSystem &crs );
    const SkrCoordinateReferenceSystem &destinationCrs() const;
    //! Deprecated: use setDestinationCrs().
    void setDestinationSrs( const SkrCoordinateReferenceSystem &srs ) { setDestinationCrs( srs ); }
    //! Deprecated: use destinationCrs().
    const SkrCoordinateReferenceSystem &destinationSrs() const { return destinationCrs(); }

    void setOutputUnits( OutputUnits u ) { mOutputUnits = u; }
    OutputUnits outputUnits() const { return mOutputUnits; }

    //! Extent of all layers of the layer set, in map coordinates (as of updateFullExtent()).
    SkrRectangle fullExtent();

    //! Ids of the layers to draw, top-most first.
    QStringList &layerSet() { return mLayerSet; }
    void setLayerSet( const QStringList &layers );

    //! Recomputes the full extent of the layer set.
    void updateFullExtent();

    /**
     * Whether \a layer has a place on the map: a raster or plugin layer, or a vector layer
     * with geometry. A table without geometry has none: it draws nothing and adds nothing
     * to the full extent.
     */
    static bool hasPlaceOnMap( SkrMapLayer *layer );

    /**
     * Whether \a layer has a place on the map and something there to show: a vector layer
     * without features (an empty table, a filter that matches none) has a place but no
     * extent, and what the map shows is chosen by the layers that have one. A layer whose
     * count is not known, or whose provider's reads failed (a count of none then says
     * nothing), counts as having features.
     */
    static bool hasFeaturesOnMap( SkrMapLayer *layer );

    /**
     * Reads the view from a project's "mapcanvas" element \a theNode: its "units",
     * "extent", "projections" and "destinationsrs" children. Missing children keep the
     * current values.
     */
    bool readXML( QDomNode &theNode );
    //! Writes "units", "extent", "projections" and "destinationsrs" elements under \a theNode.
    bool writeXML( QDomNode &theNode, QDomDocument &theDoc );

    //! The render context of the current (or last) rendering pass.
    SkrRenderContext *rendererContext() { return &mRenderContext; }

    //! The labelling engine, or null.
    SkrLabelingEngineInterface *labelingEngine() { return mLabelingEngine; }
    //! Takes ownership of \a iface and deletes the engine set before (at the end of a draw in progress, which labels with it); null removes it.
    void setLabelingEngine( SkrLabelingEngineInterface *iface );

    /**
     * Widens the extent in one direction so its aspect ratio matches the output size and
     * recomputes map units per pixel, the map-to-pixel transform and the scale.
     */
    void adjustExtentToSize();

    /**
     * The map extent in \a extent (map CRS) converted to \a layer's CRS; when the map
     * extent crosses the antimeridian of a geographic layer, \a extent gets the part east
     * of it ... 180 and \a r2 the part -180 ... west of it, and the result is true. When
     * the extent cannot be transformed, \a extent becomes the layer's whole extent.
     */
    bool splitLayersExtent( SkrMapLayer *layer, SkrRectangle &extent, SkrRectangle &r2 );

  signals:
    //! \a current of \a total layers are drawn.
    void drawingProgress( int current, int total );
    void hasCrsTransformEnabled( bool flag );
    void destinationSrsChanged();
    void updateMap();
    void mapUnitsChanged();
    //! \a layer could not be drawn.
    void drawError( SkrMapLayer *layer );

  public slots:
    //! Reports drawing progress (emits drawingProgress()).
    void onDrawingProgress( int current, int total );

  protected:
    //! A deletion asked for (deleteLater()) while the renderer draws waits for the end of the draw.
    bool event( QEvent *event ) override;

  private:
    //! The transform from \a layer's CRS to the destination CRS, or null when none is needed.
    SkrCoordinateTransform *transformForLayer( SkrMapLayer *layer );
    //! Drops cached transforms whose layer or CRS changed.
    void clearTransformCache();

    SkrRectangle mExtent;
    SkrRectangle mLastExtent;
    QSizeF mSize;
    double mDpi = 96.0;
    double mScale = 1.0;
    double mMapUnitsPerPixel = 1.0;
    SkrScaleCalculator mScaleCalculator;
    OutputUnits mOutputUnits = Millimeters;
    bool mOverview = false;
    bool mDrawEditingInformation = true;
    bool mProjectionsEnabled = false;
    bool mDrawing = false;
    SkrCoordinateReferenceSystem mDestCRS;
    QStringList mLayerSet;
    SkrRectangle mFullExtent;
    SkrRenderContext mRenderContext;
    SkrLabelingEngineInterface *mLabelingEngine = nullptr;
    //! Engines replaced during a draw: the draw labels with the one it started with, deleted when it ends.
    std::vector<std::unique_ptr<SkrLabelingEngineInterface>> mReplacedLabelingEngines;
    std::unique_ptr<SkrDistanceArea> mDistArea;
    //! Layer id -> transform from that layer's CRS to mDestCRS.
    QHash<QString, SkrCoordinateTransform *> mTransforms;
};

#endif // SKRMAPRENDERER_H
