#ifndef SKRMAPTOPIXEL_H
#define SKRMAPTOPIXEL_H

#include <QPoint>
#include <QString>
#include <QVector>

#include <vector>

#include "skrpoint.h"
#include "skerry_core_export.h"

/**
 * Transform between map coordinates and device (pixel) coordinates of a rendered map.
 *
 * Pixel (0,0) is the top-left corner of the device, at map coordinates (xMinimum, yMaximum);
 * pixel x grows with map x, pixel y grows downwards while map y grows upwards:
 *
 *   px = ( x - xMinimum ) / mapUnitsPerPixel
 *   py = ( yMaximum - y ) / mapUnitsPerPixel
 *
 * yMinimum records the bottom edge of the map extent (so the transform knows the extent it
 * was made for); the transform itself only needs the top-left corner and the resolution.
 * A transform whose mapUnitsPerPixel is 0 is not usable: transforms to pixels then give
 * 0,0 rather than dividing by zero.
 */
class SKERRY_CORE_EXPORT SkrMapToPixel
{
  public:
    SkrMapToPixel( double mapUnitsPerPixel = 0, double ymax = 0, double ymin = 0, double xmin = 0 );

    //! Map point \a p in pixel coordinates.
    SkrPoint transform( const SkrPoint &p ) const;
    //! Transforms \a p to pixel coordinates in place; nothing happens for null.
    void transform( SkrPoint *p ) const;
    //! Map point (x,y) in pixel coordinates.
    SkrPoint transform( double x, double y ) const;
    //! Transforms map coordinates \a x and \a y to pixel coordinates in place.
    void transformInPlace( double &x, double &y ) const
    {
      if ( mMapUnitsPerPixel == 0.0 )
      {
        x = 0.0;
        y = 0.0;
        return;
      }
      x = ( x - mXMin ) / mMapUnitsPerPixel;
      y = ( mYMax - y ) / mMapUnitsPerPixel;
    }
    //! Transforms coordinate arrays in place; pairs beyond the shorter array stay untouched.
    void transformInPlace( std::vector<double> &x, std::vector<double> &y ) const;
    void transformInPlace( QVector<double> &x, QVector<double> &y ) const;

    //! Map point of pixel (x,y).
    SkrPoint toMapCoordinates( int x, int y ) const;
    SkrPoint toMapCoordinates( QPoint p ) const;
    //! Map point of the fractional pixel position (x,y).
    SkrPoint toMapCoordinatesF( double x, double y ) const;
    //! Map point of the pixel position (x,y).
    SkrPoint toMapPoint( double x, double y ) const;

    void setMapUnitsPerPixel( double mapUnitsPerPixel ) { mMapUnitsPerPixel = mapUnitsPerPixel; }
    double mapUnitsPerPixel() const { return mMapUnitsPerPixel; }

    void setYMaximum( double yMax ) { mYMax = yMax; }
    void setYMinimum( double yMin ) { mYMin = yMin; }
    void setXMinimum( double xMin ) { mXMin = xMin; }
    double yMaximum() const { return mYMax; }
    double yMinimum() const { return mYMin; }
    double xMinimum() const { return mXMin; }

    //! Sets all parameters at once.
    void setParameters( double mapUnitsPerPixel, double xmin, double ymin, double ymax );

    //! The parameters as text, for debugging.
    QString showParameters() const;

  private:
    double mMapUnitsPerPixel;
    double mYMax;
    double mYMin;
    double mXMin;
};

#endif // SKRMAPTOPIXEL_H
