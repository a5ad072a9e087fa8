#ifndef SKRTOLERANCE_H
#define SKRTOLERANCE_H

#include "skerry_core_export.h"

class SkrMapLayer;
class SkrMapRenderer;

//! Search tolerances (snapping, vertex search) converted to a layer's map units.
class SKERRY_CORE_EXPORT SkrTolerance
{
  public:
    enum UnitType
    {
      MapUnits,
      Pixels
    };

    /**
     * Radius for searching vertices to edit, in the layer's units: from the settings
     * "/skerry/digitizing/search_radius_vertex_edit" (default 10) and its unit
     * "/skerry/digitizing/search_radius_vertex_edit_unit" (default pixels).
     */
    static double vertexSearchRadius( SkrMapLayer *layer, SkrMapRenderer *renderer );

    /**
     * The search radius for vertex edits as the user set it, in its own unit (\a units: map
     * units for a stored 0, pixels otherwise).
     */
    static double vertexSearchRadiusSetting( UnitType &units );

    /**
     * Default snapping tolerance in the layer's units: from
     * "/skerry/digitizing/default_snapping_tolerance" (default 0) and its unit
     * "/skerry/digitizing/default_snapping_tolerance_unit" (default map units).
     */
    static double defaultTolerance( SkrMapLayer *layer, SkrMapRenderer *renderer );

    /**
     * \a tolerance in the layer's units: map units pass unchanged; pixels are converted
     * with the renderer's map units per pixel, measured in the layer's CRS at the
     * centre of the renderer's extent. Without a renderer, pixels convert to 0.
     */
    static double toleranceInMapUnits( double tolerance, SkrMapLayer *layer, SkrMapRenderer *renderer, UnitType units = MapUnits );
};

#endif
