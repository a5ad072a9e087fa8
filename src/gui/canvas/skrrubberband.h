#ifndef SKRRUBBERBAND_H
#define SKRRUBBERBAND_H

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPen>
#include <QRect>

#include "skrmapcanvasitem.h"
#include "skrpoint.h"
#include "skerry_gui_export.h"

class SkrGeometry;
class SkrMapLayer;

/**
 * A line or polygon drawn over the map while the user digitizes, selects or measures.
 *
 * The band holds one or more parts (geometry indexes from 0), each a list of points in
 * map coordinates. The points of a part are numbered from 0 in the order addPoint() added
 * them; movePoint() and getPoint() use the same numbering. The last point of a part is the
 * trailing point that follows the mouse: the first addPoint() of a part adds the point
 * twice, and each later addPoint() puts the new point in place of the trailing one and
 * adds a fresh trailing copy. numberOfVertices() counts the trailing point.
 *
 * A translation offset (map units) moves the whole band without changing its points.
 */
class SKERRY_GUI_EXPORT SkrRubberBand : public SkrMapCanvasItem
{
  public:
    //! A line band, or a polygon band with \a isPolygon, on \a mapCanvas.
    SkrRubberBand( SkrMapCanvas *mapCanvas, bool isPolygon = false );
    ~SkrRubberBand() override;

    //! Sets the outline colour; polygons are filled with it at a quarter opacity.
    void setColor( const QColor &color );
    QColor color() const { return mPen.color(); }
    //! Sets the outline width in pixels.
    void setWidth( int width );
    int width() const { return mPen.width(); }

    //! Removes every point; the band becomes a polygon band with \a isPolygon.
    void reset( bool isPolygon = false );
    bool isPolygon() const { return mIsPolygon; }

    /**
     * Adds \a p (map coordinates) to part \a geometryIndex; a new part is started when the
     * index is the number of parts. With \a doUpdate the band is redrawn at once.
     */
    void addPoint( const SkrPoint &p, bool doUpdate = true, int geometryIndex = 0 );
    //! Removes the last point of part \a geometryIndex.
    void removeLastPoint( int geometryIndex = 0 );
    //! Moves the last point of part \a geometryIndex to \a p.
    void movePoint( const SkrPoint &p, int geometryIndex = 0 );
    /**
     * Moves point \a index of part \a geometryIndex to \a p. Without \a doUpdate the band
     * is redrawn only by the next change made with an update (many points moved at once).
     */
    void movePoint( int index, const SkrPoint &p, int geometryIndex = 0, bool doUpdate = true );

    /**
     * Shows \a geom instead of the band's points. With \a layer, the geometry is in the
     * layer's coordinates and reprojected to the map's when the canvas reprojects on the
     * fly; without, it is taken as map coordinates. Points become small squares, polygons
     * show their exterior rings.
     */
    void setToGeometry( SkrGeometry *geom, SkrMapLayer *layer );
    //! Adds \a geom as further parts (see setToGeometry()). False when it could not be transformed.
    bool addGeometry( SkrGeometry *geom, SkrMapLayer *layer );
    //! Shows the canvas pixel rectangle \a rect as a polygon.
    void setToCanvasRectangle( const QRect &rect );

    //! Moves the whole band by (\a dx, \a dy) map units.
    void setTranslationOffset( double dx, double dy );

    //! Number of parts.
    int size() const { return mPoints.size(); }
    //! Number of points of all parts (trailing points included).
    int numberOfVertices() const;
    //! Point \a j of part \a i (map coordinates, without the offset), or null when there is none.
    const SkrPoint *getPoint( int i, int j = 0 ) const;

    /**
     * The band's outline as a new geometry (the caller owns it), the offset applied: a
     * polygon (multi-polygon for several parts) for a polygon band, a line (multi-line)
     * otherwise; a point for a line band of one point. Null without points.
     */
    SkrGeometry *asGeometry();

    void updatePosition() override;

  protected:
    void paint( QPainter *p ) override;

    //! Fits the item's rectangle to the points.
    void updateRect();

  private:
    QBrush mBrush;
    QPen mPen;
    bool mIsPolygon = false;
    QList<QList<SkrPoint>> mPoints;
    double mTranslationOffsetX = 0.0;
    double mTranslationOffsetY = 0.0;
};

#endif // SKRRUBBERBAND_H
