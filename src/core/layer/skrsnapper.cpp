/*
 * Collects snapping results from several layers and picks among them by distance in map units.
 * snapPoint() only converts the device point and hands over to snapMapPoint(), which takes the
 * point and tolerance into each layer's coordinates, lets the layer search, and brings the results
 * back to map coordinates. All survivors meet in one map sorted by distance, from which the
 * snapping mode selects. The renderer's settings are read anew on each call, with the snapper's
 * own as fallback, so changes to the map need no notice here.
 */
#include "skrsnapper.h"

#include <QMultiMap>

#include <algorithm>
#include <cmath>
#include <memory>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrlogger.h"
#include "skrmaprenderer.h"
#include "skrvectorlayer.h"

namespace
{
  //! Tolerance for telling positions apart, at the scale of the coordinates of \a p.
  double positionEpsilon( const SkrPoint &p )
  {
    // Relative, as doubles lose absolute precision when they grow: at x = 500000 the tolerance is
    // 0.0005, while near the origin the floor of 1.0 keeps it at 1e-9.
    return 1e-9 * std::max( { 1.0, std::fabs( p.x() ), std::fabs( p.y() ) } );
  }
}

SkrSnapper::SkrSnapper( SkrMapRenderer *mapRenderer )
  : mMapRenderer( mapRenderer )
  , mMapRendererGuard( mapRenderer )
{
}

SkrMapRenderer *SkrSnapper::mapRenderer() const
{
  // The raw pointer does not become null when the renderer is deleted, the guard does; read the
  // renderer through this method, not through mMapRenderer.
  return mMapRendererGuard ? mMapRenderer : nullptr;
}

SkrSnapper::~SkrSnapper() = default;

void SkrSnapper::setSnapLayers( const QList<SkrSnapper::SnapLayer> &snapLayers )
{
  mSnapLayers = snapLayers;
}

void SkrSnapper::setSnapMode( SkrSnapper::SnappingMode snapMode )
{
  mSnapMode = snapMode;
}

void SkrSnapper::setMapToPixel( const SkrMapToPixel &mapToPixel )
{
  mMapToPixel = mapToPixel;
}

void SkrSnapper::setDestinationCrs( const SkrCoordinateReferenceSystem &crs, bool projectionsEnabled )
{
  mDestinationCrs = crs;
  mProjectionsEnabled = projectionsEnabled;
}

bool SkrSnapper::isExcluded( const SkrPoint &point, const QList<SkrPoint> &excludePoints )
{
  const double eps = positionEpsilon( point );
  for ( const SkrPoint &excluded : excludePoints )
  {
    if ( std::fabs( excluded.x() - point.x() ) <= eps && std::fabs( excluded.y() - point.y() ) <= eps )
      return true;
  }
  return false;
}

const SkrMapToPixel &SkrSnapper::currentMapToPixel() const
{
  const SkrMapRenderer *renderer = mapRenderer();
  return renderer ? *renderer->coordinateTransform() : mMapToPixel;
}

int SkrSnapper::snapPoint( const QPoint &startPoint, QList<SkrSnappingResult> &snappingResult, const QList<SkrPoint> &excludePoints )
{
  snappingResult.clear();
  const SkrMapToPixel &mapToPixel = currentMapToPixel();
  // Written as a negation so that NaN is refused along with zero and negative values.
  if ( !( mapToPixel.mapUnitsPerPixel() > 0 ) )
    return 1;
  snapMapPoint( mapToPixel.toMapCoordinates( startPoint ), snappingResult, excludePoints );
  return 0;
}

int SkrSnapper::snapMapPoint( const SkrPoint &mapPoint, QList<SkrSnappingResult> &snappingResult, const QList<SkrPoint> &excludePoints )
{
  snappingResult.clear();

  const SkrMapToPixel &mapToPixel = currentMapToPixel();
  const SkrMapRenderer *renderer = mapRenderer();
  const bool projectionsEnabled = renderer ? renderer->hasCrsTransformEnabled() : mProjectionsEnabled;
  const SkrCoordinateReferenceSystem destinationCrs = renderer ? renderer->destinationCrs() : mDestinationCrs;

  // Keyed by distance in map units. Equal distances are all kept, the one inserted last coming
  // first, so a later layer wins an exact tie.
  QMultiMap<double, SkrSnappingResult> candidates;
  for ( int i = 0; i < mSnapLayers.size(); ++i )
  {
    const SnapLayer &snapLayer = mSnapLayers.at( i );
    SkrVectorLayer *layer = snapLayer.mLayer;
    if ( !layer || !layer->isValid() || !layer->hasGeometryType() )
      continue;

    // tolerance in map units
    double tolerance = snapLayer.mTolerance;
    if ( snapLayer.mUnitType == 1 )
    {
      if ( !( mapToPixel.mapUnitsPerPixel() > 0 ) )
        continue;
      // 10 pixels at 2.5 map units per pixel become 25 map units.
      tolerance *= mapToPixel.mapUnitsPerPixel();
    }
    // A tolerance of zero still passes.
    if ( !std::isfinite( tolerance ) || tolerance < 0 )
      continue;

    // Left null when layer and map coordinates are the same. Its forward direction is layer to
    // map, hence the reverse transforms of the point below.
    std::unique_ptr<SkrCoordinateTransform> transform;
    if ( projectionsEnabled && destinationCrs.isValid() && layer->crs().isValid() && layer->crs() != destinationCrs )
      transform.reset( new SkrCoordinateTransform( layer->crs(), destinationCrs ) );

    // Caught per layer, so a failed transform does not stop the other layers; results of this
    // layer already inserted stay.
    try
    {
      // the point and the tolerance in layer coordinates
      SkrPoint layerPoint = mapPoint;
      double layerTolerance = tolerance;
      if ( transform )
      {
        layerPoint = transform->transform( mapPoint, SkrCoordinateTransform::ReverseTransform );
        const SkrPoint alongX = transform->transform( SkrPoint( mapPoint.x() + tolerance, mapPoint.y() ), SkrCoordinateTransform::ReverseTransform );
        const SkrPoint alongY = transform->transform( SkrPoint( mapPoint.x(), mapPoint.y() + tolerance ), SkrCoordinateTransform::ReverseTransform );
        // A projection can stretch the axes differently. Offsets of 0.0003 along x and 0.0002
        // along y give 0.0003, so the search is not cut short on either axis.
        layerTolerance = std::max( std::sqrt( layerPoint.sqrDist( alongX ) ), std::sqrt( layerPoint.sqrDist( alongY ) ) );
      }

      QMultiMap<double, SkrSnappingResult> layerResults;
      layer->snapWithContext( layerPoint, layerTolerance, layerResults, snapLayer.mSnapTo );

      for ( SkrSnappingResult result : qAsConst( layerResults ) )
      {
        if ( transform )
        {
          result.snappedVertex = transform->transform( result.snappedVertex );
          // A number of -1 means there is no such vertex, and its position must not be
          // transformed.
          if ( result.beforeVertexNr >= 0 )
            result.beforeVertex = transform->transform( result.beforeVertex );
          if ( result.afterVertexNr >= 0 )
            result.afterVertex = transform->transform( result.afterVertex );
        }
        // Checked after the transform, as the excluded points are in map coordinates, and before
        // the insert, so that the next nearest result can win.
        if ( isExcluded( result.snappedVertex, excludePoints ) )
          continue;
        // Measured again in map units, since distances in the units of different layers could not
        // be compared.
        candidates.insert( std::sqrt( mapPoint.sqrDist( result.snappedVertex ) ), result );
      }
    }
    catch ( SkrCsException &e )
    {
      SkrDebugLevel( QStringLiteral( "Snapping to layer %1 failed: %2" ).arg( layer->name(), e.what() ), 2 );
      continue;
    }
  }

  // The modes below take the first candidate, which an empty map does not have.
  if ( candidates.isEmpty() )
    return 0;

  switch ( mSnapMode )
  {
    case SnapWithOneResult:
      snappingResult << candidates.first();
      break;

    case SnapWithResultsForSamePosition:
    {
      // Positions are compared, not distances: two vertices equally far away on opposite sides of
      // the point are not the same position.
      const SkrPoint nearest = candidates.first().snappedVertex;
      const double eps = positionEpsilon( nearest );
      for ( const SkrSnappingResult &result : qAsConst( candidates ) )
      {
        if ( std::fabs( result.snappedVertex.x() - nearest.x() ) <= eps &&
             std::fabs( result.snappedVertex.y() - nearest.y() ) <= eps )
          snappingResult << result;
      }
      break;
    }

    case SnapWithResultsWithinTolerances:
      snappingResult = candidates.values();
      break;
  }
  return 0;
}
