#ifndef SKRSCALECALCULATOR_H
#define SKRSCALECALCULATOR_H

#include "skerry.h"
#include "skrrectangle.h"
#include "skerry_core_export.h"

/**
 * Computes the scale denominator of a map extent drawn on a device of a given width and
 * resolution: the real-world width of the extent divided by the device's physical width.
 *
 * Map units in meters or feet are taken as they are. For degrees (decimal, DMS or DM) the
 * width is measured along the parallel at the middle latitude of the extent on the WGS 84
 * ellipsoid (calculateGeographicDistance()). Unknown units are taken as meters.
 */
class SKERRY_CORE_EXPORT SkrScaleCalculator
{
  public:
    /**
     * \param dpi resolution of the output device in dots per inch
     * \param mapUnits units of the map coordinates
     */
    SkrScaleCalculator( double dpi = 0, Skerry::UnitType mapUnits = Skerry::Meters );

    void setDpi( double dpi ) { mDpi = dpi; }
    double dpi() const { return mDpi; }

    void setMapUnits( Skerry::UnitType mapUnits ) { mMapUnits = mapUnits; }
    Skerry::UnitType mapUnits() const { return mMapUnits; }

    /**
     * Scale denominator (e.g. 25000 for 1:25000) of \a mapExtent drawn across \a canvasWidth
     * pixels. 0 when the width, the resolution or the extent's width is not positive or
     * the extent is not finite.
     */
    double calculate( const SkrRectangle &mapExtent, int canvasWidth ) const;

    /**
     * East-west length in meters of an extent in degrees: the length of the arc of the
     * parallel through the extent's middle latitude between its west and east edges, on the
     * WGS 84 ellipsoid (radius of the parallel N(phi) * cos(phi)). Latitudes beyond the poles
     * are clamped to +-90 degrees; an extent without positive width gives 0.
     */
    double calculateGeographicDistance( const SkrRectangle &mapExtent ) const;

  private:
    double mDpi;
    Skerry::UnitType mMapUnits;
};

#endif // SKRSCALECALCULATOR_H
