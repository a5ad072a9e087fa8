#ifndef SKRGPSMARKER_H
#define SKRGPSMARKER_H

#include <QSvgRenderer>

#include "skrcoordinatereferencesystem.h"
#include "skrmapcanvasitem.h"
#include "skrpoint.h"

class SkrMapCanvas;

/**
 * The current GPS position on the map: an arrow image of a chosen pixel size, centred on the
 * position. Positions are given in longitude and latitude (WGS 84) and shown in the map's
 * coordinates; the arrow is not turned.
 */
class SkrGpsMarker : public SkrMapCanvasItem
{
  public:
    //! A marker on \a mapCanvas, 16 pixels, drawn from the GPS arrow of the resources.
    explicit SkrGpsMarker( SkrMapCanvas *mapCanvas );
    ~SkrGpsMarker() override;

    //! Width and height of the arrow in pixels (applies from the next placement or drawing).
    void setMarkerSize( int size );
    int markerSize() const { return mMarkerSize; }

    /**
     * Places the marker at \a point (x longitude, y latitude). A position the map's CRS
     * cannot take leaves the marker where it was.
     */
    void setMarkerPosition( const SkrPoint &point );
    //! The position in map coordinates.
    SkrPoint mapPosition() const { return mMapPosition; }

    //! Whether the arrow image was found (without it the marker draws nothing).
    bool hasImage() const { return mArrowRenderer.isValid(); }

    QRectF boundingRect() const override;
    void updatePosition() override;

  protected:
    void paint( QPainter *p ) override;

  private:
    SkrPoint mMapPosition;
    int mMarkerSize = 16;
    SkrCoordinateReferenceSystem mMarkerCrs;
    QSvgRenderer mArrowRenderer;
};

#endif // SKRGPSMARKER_H
