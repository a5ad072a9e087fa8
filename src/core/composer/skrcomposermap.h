#ifndef SKRCOMPOSERMAP_H
#define SKRCOMPOSERMAP_H

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QStringList>

#include "skerry.h"
#include "skrcomposeritem.h"
#include "skrrectangle.h"
#include "skerry_core_export.h"

#include <QGraphicsView>
class SkrMapRenderer;

/**
 * A map of a composition: the layers of the composition's map renderer (or a kept layer
 * set), drawn for an extent at a scale that follows from the extent and the item's width.
 *
 * On screen the map shows a cached image (preview mode Cache: rendered once per change;
 * Render: rendered again at each zoom of the view) or a grey rectangle (Rectangle). For
 * output it is drawn directly onto the output painter at the output's resolution, so a PDF
 * or SVG keeps the map's vectors.
 *
 * The item's rotation turns the map inside its frame. A grid of map coordinates with
 * annotations can be drawn over the map; with annotations outside the frame the item's
 * bounding rectangle grows to hold them. Items of the map canvas that mark themselves as
 * annotations (data(0) == "AnnotationItem") can be drawn over the map too.
 *
 * Every map of a composition has a number, id(), by which other items (scale bars, legends,
 * pictures, tables) refer to it.
 */
class SKERRY_CORE_EXPORT SkrComposerMap : public SkrComposerItem
{
    Q_OBJECT

  public:
    //! Map at \a x, \a y with the size \a width x \a height (millimetres).
    SkrComposerMap( SkrComposition *composition, int x, int y, int width, int height );
    explicit SkrComposerMap( SkrComposition *composition );
    ~SkrComposerMap() override;

    //! What the map shows on screen.
    enum PreviewMode
    {
      Cache = 0,
      Render,
      Rectangle
    };

    enum GridStyle
    {
      Solid = 0,
      Cross
    };

    enum GridAnnotationPosition
    {
      InsideMapFrame = 0,
      OutsideMapFrame
    };

    enum GridAnnotationDirection
    {
      Horizontal = 0,
      Vertical,
      HorizontalAndVertical,
      BoundaryDirection
    };

    int type() const override { return ComposerMap; }

    //! Draws \a extent onto \a painter filling \a size (pixels at \a dpi dots per inch).
    void draw( QPainter *painter, const SkrRectangle &extent, const QSize &size, int dpi );
    /**
     * Draws \a extent onto \a painter filling \a size (millimetres in the painter's units) at
     * \a dpi dots per inch; \a forceWidthScale, when given, replaces the pixels per
     * millimetre of line widths and symbols.
     */
    void draw( QPainter *painter, const SkrRectangle &extent, const QSizeF &size, double dpi, double *forceWidthScale = nullptr );

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;

    //! Renders the preview image (Cache and Render modes).
    void cache();

    //! The map extent shown (map units); never empty.
    SkrRectangle extent() const { return mExtent; }
    /**
     * Shows \a extent; the item keeps its width and takes the extent's aspect ratio.
     * Empty or not finite extents are refused.
     */
    void setNewExtent( const SkrRectangle &extent );

    //! Scale denominator of the map: the extent's width on the ground over the item's width on paper.
    double scale() const;
    //! Zooms about the centre to the scale denominator \a scaleDenominator (refused when not above 0).
    void setNewScale( double scaleDenominator );

    PreviewMode previewMode() const { return mPreviewMode; }
    void setPreviewMode( PreviewMode m );

    //! The layer set drawn while keepLayerSet() is on (ids, top-most first).
    QStringList layerSet() const { return mLayerSet; }
    void setLayerSet( const QStringList &layerSet ) { mLayerSet = layerSet; }
    //! Whether the map draws its own layer set instead of the renderer's.
    bool keepLayerSet() const { return mKeepLayerSet; }
    void setKeepLayerSet( bool enabled ) { mKeepLayerSet = enabled; }
    //! Takes the renderer's current layer set as the map's own.
    void storeCurrentLayerSet();

    //! The renderer whose layers and CRS the map draws (the canvas's), or null.
    //! The renderer whose layers and settings the map draws; null once it was deleted.
    const SkrMapRenderer *mapRenderer() const;

    //! The map's number within its composition.
    int id() const { return mMapId; }

    //! Whether one of the drawn layers comes from a WMS server.
    bool containsWMSLayer() const;

    //! Whether the preview image is being rendered.
    bool isDrawing() const { return mDrawing; }

    //! Grows the item by \a dx, \a dy millimetres.
    void resize( double dx, double dy );
    //! Shifts the drawn map by \a xOffset, \a yOffset millimetres (while its content is dragged).
    void setOffset( double xOffset, double yOffset );

    //! Turns the map inside the frame by \a r degrees; emits rotationChanged().
    void setMapRotation( double r );

    //! Recomputes the bounding rectangle (annotations outside the frame widen it).
    void updateBoundingRect();
    //! Renders the preview image again and repaints.
    void updateCachedImage();
    //! Renders the preview image again when the preview mode is Render.
    void renderModeUpdateCachedImage();
    //! Marks the preview image as up to date (or not, the default).
    void setCacheUpdated( bool u = false ) { mCacheUpdated = u; }

    QRectF boundingRect() const override;

    //! Moves the extent so the map follows a drag of \a dx, \a dy millimetres.
    void moveContent( double dx, double dy ) override;
    //! Zooms in (delta > 0) or out by the canvas's zoom factor, centred on the item point \a x, \a y.
    void zoomContent( int delta, double x, double y ) override;
    //! Resizes the item; the extent keeps its width and takes the new aspect ratio.
    void setSceneRect( const QRectF &rectangle ) override;
    //! Renders the preview again (Cache and Render) and repaints.
    void updateItem() override;

    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;

    // grid

    void setGridEnabled( bool enabled ) { mGridEnabled = enabled; }
    bool gridEnabled() const { return mGridEnabled; }
    void setGridStyle( GridStyle style ) { mGridStyle = style; }
    GridStyle gridStyle() const { return mGridStyle; }
    //! Spacing of grid lines in map units (values not above 0 draw no lines in that direction).
    void setGridIntervalX( double interval ) { mGridIntervalX = interval; }
    double gridIntervalX() const { return mGridIntervalX; }
    void setGridIntervalY( double interval ) { mGridIntervalY = interval; }
    double gridIntervalY() const { return mGridIntervalY; }
    void setGridOffsetX( double offset ) { mGridOffsetX = offset; }
    double gridOffsetX() const { return mGridOffsetX; }
    void setGridOffsetY( double offset ) { mGridOffsetY = offset; }
    double gridOffsetY() const { return mGridOffsetY; }
    //! Sets a copy of \a p as the grid's pen.
    void setGridPen( const QPen &p ) { mGridPen = p; }
    QPen gridPen() const { return mGridPen; }
    //! Changes the width of the grid's pen (its colour and style stay).
    void setGridPenWidth( double w );
    //! Changes the colour of the grid's pen (its width and style stay).
    void setGridPenColor( const QColor &c );
    //! Length of the arms of a grid cross, in millimetres.
    void setCrossLength( double l ) { mCrossLength = l; }
    double crossLength() { return mCrossLength; }

    void setShowGridAnnotation( bool show ) { mShowGridAnnotation = show; }
    bool showGridAnnotation() const { return mShowGridAnnotation; }
    void setGridAnnotationFont( const QFont &f ) { mGridAnnotationFont = f; }
    QFont gridAnnotationFont() const { return mGridAnnotationFont; }
    //! Decimals of the annotated coordinates.
    //! Decimals of the annotations: from 0 to MAXIMUM_DECIMALS.
    void setGridAnnotationPrecision( int p ) { mGridAnnotationPrecision = std::max( 0, skrBoundedDecimals( p ) ); }
    int gridAnnotationPrecision() const { return mGridAnnotationPrecision; }
    void setGridAnnotationPosition( GridAnnotationPosition p ) { mGridAnnotationPosition = p; }
    GridAnnotationPosition gridAnnotationPosition() const { return mGridAnnotationPosition; }
    //! Distance between the frame and the annotations, in millimetres.
    void setAnnotationFrameDistance( double d ) { mAnnotationFrameDistance = d; }
    double annotationFrameDistance() const { return mAnnotationFrameDistance; }
    void setGridAnnotationDirection( GridAnnotationDirection d ) { mGridAnnotationDirection = d; }
    GridAnnotationDirection gridAnnotationDirection() const { return mGridAnnotationDirection; }

    // canvas items

    //! The map canvas (a graphics view) whose annotation items the map draws; not owned.
    void setMapCanvas( QGraphicsView *canvas ) { mMapCanvas = canvas; }
    /**
     * What marks an item of the canvas as an annotation the map draws (drawCanvasItems()):
     * the item's data 0 holds this text. Annotation items set it as they are made.
     */
    static QString annotationItemMark() { return QStringLiteral( "AnnotationItem" ); }
    void setDrawCanvasItems( bool b ) { mDrawCanvasItems = b; }
    bool drawCanvasItems() const { return mDrawCanvasItems; }

    //! Map units per millimetre of the item (of the unrotated extent's width).
    double mapUnitsPerMillimetre() const;

  signals:
    void extentChanged();

  private:
    friend class SkrComposition;

    void init();
    //! Sets the map number (the composition keeps them unique).
    void setMapId( int id ) { mMapId = id; }
    //! The extent to draw: the shown extent's bounding box once turned by the rotation.
    SkrRectangle rotatedRenderExtent() const;
    //! Draws the map for \a extent into the item's rectangle, turned by the rotation.
    void drawMapContent( QPainter *painter, double dpi );
    //! Draws the grid and, inside the frame, its annotations.
    void drawGrid( QPainter *p );
    //! Draws the annotations of the grid lines \a hLines (y values) and \a vLines (x values).
    void drawGridAnnotations( QPainter *p, const QList<QPair<double, QLineF>> &hLines, const QList<QPair<double, QLineF>> &vLines );
    //! Draws one annotation \a text at the end \a pos of a line on border \a border (0 left, 1 right, 2 top, 3 bottom).
    void drawAnnotation( QPainter *p, const QPointF &pos, int border, const QString &text );
    //! Lines of the grid in item coordinates: (coordinate, line) for constant y and constant x.
    void gridLines( QList<QPair<double, QLineF>> &hLines, QList<QPair<double, QLineF>> &vLines ) const;
    //! The item point of the map point \a x, \a y (unrotated).
    QPointF mapToItemCoords( double x, double y ) const;
    //! Draws the canvas's annotation items.
    void drawCanvasItemsOnto( QPainter *painter );
    //! Extra room the outside annotations take beyond the frame.
    double maxGridExtension() const;
    //! The layers to draw: the kept set or the renderer's.
    QStringList layersToRender() const;

    QPointer<SkrMapRenderer> mMapRenderer;
    int mMapId = -1;
    SkrRectangle mExtent;
    PreviewMode mPreviewMode = Rectangle;
    QImage mCacheImage;
    //! The extent and size the preview image was rendered for.
    SkrRectangle mCachedExtent;
    QSizeF mCachedSize;
    bool mCacheUpdated = false;
    bool mDrawing = false;
    double mXOffset = 0.0;
    double mYOffset = 0.0;

    QStringList mLayerSet;
    bool mKeepLayerSet = false;

    bool mGridEnabled = false;
    GridStyle mGridStyle = Solid;
    double mGridIntervalX = 0.0;
    double mGridIntervalY = 0.0;
    double mGridOffsetX = 0.0;
    double mGridOffsetY = 0.0;
    QPen mGridPen;
    double mCrossLength = 3.0;
    bool mShowGridAnnotation = false;
    QFont mGridAnnotationFont;
    int mGridAnnotationPrecision = 3;
    GridAnnotationPosition mGridAnnotationPosition = OutsideMapFrame;
    double mAnnotationFrameDistance = 1.0;
    GridAnnotationDirection mGridAnnotationDirection = Horizontal;

    QPointer<QGraphicsView> mMapCanvas;
    bool mDrawCanvasItems = true;

    //! Bounding rectangle, annotations included.
    QRectF mCurrentRectangle;
};

#endif // SKRCOMPOSERMAP_H
