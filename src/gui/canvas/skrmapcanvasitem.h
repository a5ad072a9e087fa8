#ifndef SKRMAPCANVASITEM_H
#define SKRMAPCANVASITEM_H

#include <QGraphicsItem>
#include <QPoint>
#include <QPointer>
#include <QSizeF>

#include "skrpoint.h"
#include "skrrectangle.h"
#include "skerry_gui_export.h"

class QPainter;
class SkrMapCanvas;
class SkrRenderContext;

/**
 * Base of the items shown over the map of a canvas (rubber bands, vertex markers,
 * annotations, highlights).
 *
 * An item is placed in map coordinates: setRect() gives the area it covers, and the item's
 * position on the canvas follows from the canvas's current view. The canvas calls
 * updatePosition() on every item after each change of its extent; items whose content is
 * anchored to map points override it to recompute their pixel geometry.
 *
 * The item is added to the canvas's scene on construction and the scene owns it; deleting
 * the item removes it from the scene.
 */
class SKERRY_GUI_EXPORT SkrMapCanvasItem : public QGraphicsItem
{
  protected:
    //! An item on \a mapCanvas's scene.
    explicit SkrMapCanvasItem( SkrMapCanvas *mapCanvas );

  public:
    ~SkrMapCanvasItem() override;

  protected:
    //! Draws the item; the painter's origin is the item's position.
    virtual void paint( QPainter *painter ) = 0;

  public:
    //! Recomputes the item's position from its map rectangle and the canvas's view.
    virtual void updatePosition();

    //! The toolkit's drawing entry: sets anti-aliasing as the canvas does and calls paint().
    void paint( QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr ) override;

    QRectF boundingRect() const override;

    //! Offset in pixels added to every canvas position (while the map is dragged).
    void setPanningOffset( const QPoint &point );

    //! The area the item covers, in map coordinates.
    SkrRectangle rect() const;
    //! Sets the area the item covers (map coordinates) and places the item accordingly.
    void setRect( const SkrRectangle &r );

    //! The map point at the canvas pixel \a point.
    SkrPoint toMapCoordinates( const QPoint &point ) const;
    //! The canvas pixel position of the map point \a point (with the panning offset).
    QPointF toCanvasCoordinates( const SkrPoint &point ) const;

    //! The canvas the item belongs to (null once the canvas is gone).
    SkrMapCanvas *mapCanvas() const { return mMapCanvas; }

  protected:
    //! Schedules a repaint of the item and of the area it covers.
    void updateCanvas();

    /**
     * Fills \a context for drawing through \a p at the canvas's resolution: painter,
     * map-to-pixel transform, scale factors and renderer scale. False without a painter
     * or a canvas.
     */
    bool setRenderContextVariables( QPainter *p, SkrRenderContext &context ) const;

    QPointer<SkrMapCanvas> mMapCanvas;
    //! Area covered by the item, in map coordinates.
    SkrRectangle mRect;
    //! Offset added to canvas positions while the map is dragged.
    QPoint mPanningOffset;
    //! Size of the item in pixels, for items of a fixed pixel size.
    QSizeF mItemSize;

  private:
    QRectF mBoundingRect;
};

#endif // SKRMAPCANVASITEM_H
