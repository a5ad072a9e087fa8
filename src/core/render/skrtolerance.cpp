/*
 * Turns search tolerances into a layer's units. vertexSearchRadius() and defaultTolerance() read a
 * number and its unit from the settings at each call, so a changed setting counts from the next
 * call on, and pass both to toleranceInMapUnits(). vertexSearchRadiusSetting() returns the stored
 * number unconverted.
 */
#include "skrtolerance.h"

#include "skrcsexception.h"
#include "skrmaplayer.h"
#include "skrmaprenderer.h"
#include "skrpoint.h"
#include "skrrectangle.h"

#include <QSettings>

#include <cmath>

double SkrTolerance::toleranceInMapUnits( double tolerance, SkrMapLayer *layer, SkrMapRenderer *renderer, UnitType units )
{
  // Tested before the renderer, so map units work without one.
  if ( units == MapUnits )
    return tolerance;
  if ( !renderer )
    return 0.0;

  const double mapUnitsPerPixel = renderer->mapUnitsPerPixel();
  if ( !layer || !renderer->hasCrsTransformEnabled() )
    return tolerance * mapUnitsPerPixel;

  // One pixel at the middle of the view, taken into the layer's CRS.
  const SkrPoint center = renderer->extent().center();
  try
  {
    const SkrPoint p1 = renderer->mapToLayerCoordinates( layer, center );
    // The second point lies one pixel further along map x, so the distance between the two is the
    // size of a pixel in layer units. If they end up 0.0001 apart, a tolerance of 5 pixels becomes
    // 0.0005.
    const SkrPoint p2 = renderer->mapToLayerCoordinates( layer, SkrPoint( center.x() + mapUnitsPerPixel, center.y() ) );
    const double layerUnitsPerPixel = std::sqrt( p1.sqrDist( p2 ) );
    return tolerance * layerUnitsPerPixel;
  }
  catch ( const SkrCsException & )
  {
    // When the centre cannot be transformed, the scale is the one used without a CRS transform.
    return tolerance * mapUnitsPerPixel;
  }
}

double SkrTolerance::vertexSearchRadius( SkrMapLayer *layer, SkrMapRenderer *renderer )
{
  const QSettings settings;
  const double tolerance = settings.value( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit" ), 10 ).toDouble();
  const UnitType units = static_cast<UnitType>( settings.value( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit_unit" ), Pixels ).toInt() );
  return toleranceInMapUnits( tolerance, layer, renderer, units );
}

double SkrTolerance::vertexSearchRadiusSetting( UnitType &units )
{
  const QSettings settings;
  // A stored value other than 0 counts as pixels, which matches toleranceInMapUnits(), where
  // whatever is not MapUnits takes the pixel path.
  units = settings.value( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit_unit" ), Pixels ).toInt() == 0 ? MapUnits : Pixels;
  return settings.value( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit" ), 10 ).toDouble();
}

double SkrTolerance::defaultTolerance( SkrMapLayer *layer, SkrMapRenderer *renderer )
{
  const QSettings settings;
  const double tolerance = settings.value( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance" ), 0 ).toDouble();
  const UnitType units = static_cast<UnitType>( settings.value( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance_unit" ), MapUnits ).toInt() );
  return toleranceInMapUnits( tolerance, layer, renderer, units );
}
