#ifndef SKRHIGHLIGHT_H
#define SKRHIGHLIGHT_H

#include <QBrush>
#include <QColor>
#include <QPen>

#include <memory>

#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmapcanvasitem.h"

class QPainter;
class SkrMapCanvas;
class SkrVectorLayer;

/**
 * Outlines and translucently fills one feature's geometry on a map canvas, so that the
 * user sees which feature a window talks about.
 *
 * The item keeps its own copy of the geometry, brought into the canvas's CRS when the
 * canvas reprojects on the fly; both are fixed at construction. Points are drawn as
 * squares a hundredth of the visible map wide, lines as polylines, polygons as outlined
 * rings over a fill that leaves holes open. Whoever holds the item deletes it to take it
 * off the canvas.
 */
class SkrHighlight : public SkrMapCanvasItem
{
  public:
    /**
     * A highlight of \a geom (may be null: the item draws nothing) of \a layer on
     * \a mapCanvas, light grey until setOutlineAndFillColor(). A geometry that cannot be
     * brought into the canvas's CRS is dropped.
     */
    SkrHighlight( SkrMapCanvas *mapCanvas, SkrGeometry *geom, SkrVectorLayer *layer );
    ~SkrHighlight() override;

    //! Outline in \a color, solid fill in the same colour at alpha 63.
    void setOutlineAndFillColor( const QColor &color );
    //! Outline width in pixels.
    void setOutlineWidth( int width );

    //! The item's copy of the geometry in map coordinates (null when it has none).
    const SkrGeometry *geometry() const { return mGeometry.get(); }
    QPen outlinePen() const { return mPen; }
    QBrush fillBrush() const { return mBrush; }

  protected:
    void paint( QPainter *p ) override;

  private:
    //! Sets the item's rectangle to the geometry's bounding box (grown around a point).
    void fitRectToGeometry();
    //! The canvas pixel of \a point relative to the item.
    QPointF itemPoint( const SkrPoint &point ) const;
    void drawPointSquare( QPainter *p, const SkrPoint &point );
    void drawLineString( QPainter *p, const SkrPolyline &line );
    void drawPolygonRings( QPainter *p, const SkrPolygon &polygon );

    QBrush mBrush;
    QPen mPen;
    std::unique_ptr<SkrGeometry> mGeometry;
    SkrVectorLayer *mLayer = nullptr;
};

#endif // SKRHIGHLIGHT_H
