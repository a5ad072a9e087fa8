/*
 * Turns a canvas pixel into snapping results by describing the layers to search as SnapLayer
 * entries and running one SkrSnapper member over them. The current-layer path and the path for
 * project or caller settings both end in snap(), which stops the canvas's rendering, hands the
 * current view to the snapper and runs it. The canvas is held by a QPointer and may be gone, so
 * the public snap methods test it first and the private helpers rely on that test. Results are
 * cleared at the start, so an error found before the snapper runs leaves an empty list.
 */
#include "skrmapcanvassnapper.h"

#include <QSettings>

#include <cmath>
#include <memory>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrproject.h"
#include "skrtolerance.h"
#include "skrvectorlayer.h"

SkrMapCanvasSnapper::SkrMapCanvasSnapper( SkrMapCanvas *canvas )
{
  setMapCanvas( canvas );
}

SkrMapCanvasSnapper::SkrMapCanvasSnapper() = default;

SkrMapCanvasSnapper::~SkrMapCanvasSnapper() = default;

// Replaces the snapper along with the canvas, because it is built on that canvas's renderer. The
// mode and layers set on the old snapper go with it; snap() sets them again before each run. A
// null canvas gives a null renderer, and the snap methods then return 5 before using it.
void SkrMapCanvasSnapper::setMapCanvas( SkrMapCanvas *canvas )
{
  mMapCanvas = canvas;
  mSnapper = SkrSnapper( canvas ? canvas->mapRenderer() : nullptr );
}

// Has to run before each snapPoint(), since the view or the CRS may have changed since the last
// call. It uses mMapCanvas without a null test: the callers of snap() have already made it.
void SkrMapCanvasSnapper::prepareSnapper()
{
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  mSnapper.setMapToPixel( *mMapCanvas->getCoordinateTransform() );
  mSnapper.setDestinationCrs( renderer->destinationCrs(), renderer->hasCrsTransformEnabled() );
}

// Measures the tolerance rather than scaling it: the map point goes back to the layer's CRS, is
// shifted there by the tolerance along x and along y, and both shifted points return to map
// coordinates. The longer distance from the map point is taken, so distances of 3 and 5 give 5.
// The number comes back unchanged when no transformation applies, when one fails or when the
// distance is not finite.
double SkrMapCanvasSnapper::layerToMapTolerance( SkrVectorLayer *layer, const SkrPoint &mapPoint, double tolerance ) const
{
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  if ( !renderer->hasCrsTransformEnabled() || !layer->crs().isValid() || !renderer->destinationCrs().isValid()
       || layer->crs() == renderer->destinationCrs() )
    return tolerance;
  try
  {
    SkrCoordinateTransform ct( layer->crs(), renderer->destinationCrs() );
    const SkrPoint layerPoint = ct.transform( mapPoint, SkrCoordinateTransform::ReverseTransform );
    const SkrPoint alongX = ct.transform( SkrPoint( layerPoint.x() + tolerance, layerPoint.y() ) );
    const SkrPoint alongY = ct.transform( SkrPoint( layerPoint.x(), layerPoint.y() + tolerance ) );
    const double d = std::max( std::sqrt( mapPoint.sqrDist( alongX ) ), std::sqrt( mapPoint.sqrDist( alongY ) ) );
    return std::isfinite( d ) ? d : tolerance;
  }
  catch ( SkrCsException & )
  {
    return tolerance;
  }
}

int SkrMapCanvasSnapper::snap( const QPoint &p, const QList<SkrSnapper::SnapLayer> &layers, bool topologicalEditing,
                               QList<SkrSnappingResult> &results, const QList<SkrPoint> &excludePoints )
{
  results.clear();
  // No layers counts as success without results. Returning here also leaves a running map
  // rendering alone, for example when every layer in the settings is disabled.
  if ( layers.isEmpty() )
    return 0;

  // the layers are read here: the rendering thread must not draw them meanwhile
  mMapCanvas->stopRendering( true );

  prepareSnapper();
  mSnapper.setSnapMode( topologicalEditing ? SkrSnapper::SnapWithResultsForSamePosition : SkrSnapper::SnapWithOneResult );
  mSnapper.setSnapLayers( layers );
  if ( mSnapper.snapPoint( p, results, excludePoints ) != 0 )
    return 4;
  return 0;
}

int SkrMapCanvasSnapper::snapToCurrentLayer( const QPoint &p, QList<SkrSnappingResult> &results, SkrSnapper::SnappingType snapTo,
    double snappingTol, const QList<SkrPoint> &excludePoints )
{
  results.clear();
  if ( !mMapCanvas )
    return 5;

  SkrMapLayer *currentLayer = mMapCanvas->currentLayer();
  if ( !currentLayer )
    return 2;
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( currentLayer );
  if ( !vlayer )
    return 3;

  SkrSnapper::SnapLayer snapLayer;
  snapLayer.mLayer = vlayer;
  snapLayer.mSnapTo = snapTo;
  // NaN and infinity take this branch too, not only negative values. A tolerance of 0 is a real
  // one and goes to the other branch.
  if ( snappingTol < 0 || !std::isfinite( snappingTol ) )
  {
    // the search radius for vertex editing
    SkrTolerance::UnitType units;
    // The call fills in units, so it must come before the line that reads it.
    snapLayer.mTolerance = SkrTolerance::vertexSearchRadiusSetting( units );
    snapLayer.mUnitType = units == SkrTolerance::MapUnits ? 0 : 1;
  }
  else
  {
    const SkrMapToPixel *m2p = mMapCanvas->getCoordinateTransform();
    const SkrPoint mapPoint = m2p->toMapCoordinates( p );
    // The tolerance is now in map units, hence unit type 0 below. The conversion is made at the
    // snapped pixel because the ratio between layer and map units can vary across the map.
    snapLayer.mTolerance = layerToMapTolerance( vlayer, mapPoint, snappingTol );
    snapLayer.mUnitType = 0;
  }

  const bool topological = SkrProject::instance()->readNumEntry( QStringLiteral( "Digitizing" ), QStringLiteral( "/TopologicalEditing" ), 0 ) != 0;
  return snap( p, QList<SkrSnapper::SnapLayer>() << snapLayer, topological, results, excludePoints );
}

// The return value and consistent answer different questions: false means the project defines no
// layer list, while lists of unequal length give true with consistent set to false and settings
// left empty. A caller that passes no consistent cannot tell that case from a list that is defined
// but empty.
bool SkrMapCanvasSnapper::projectSettings( QList<LayerSettings> &settings, bool *consistent )
{
  settings.clear();
  if ( consistent )
    *consistent = true;

  SkrProject *project = SkrProject::instance();
  const QString scope = QStringLiteral( "Digitizing" );
  bool defined = false;
  const QStringList layerIdList = project->readListEntry( scope, QStringLiteral( "/LayerSnappingList" ), &defined );
  if ( !defined )
    return false;
  const QStringList enabledList = project->readListEntry( scope, QStringLiteral( "/LayerSnappingEnabledList" ) );
  const QStringList toleranceList = project->readListEntry( scope, QStringLiteral( "/LayerSnappingToleranceList" ) );
  const QStringList toleranceUnitList = project->readListEntry( scope, QStringLiteral( "/LayerSnappingToleranceUnitList" ) );
  const QStringList snapToList = project->readListEntry( scope, QStringLiteral( "/LayerSnapToList" ) );

  const int n = layerIdList.size();
  // Entries belong together by index alone, so a shorter list would be read past its end. With
  // three layer ids and two tolerances no layer is taken over at all.
  if ( enabledList.size() != n || toleranceList.size() != n || toleranceUnitList.size() != n || snapToList.size() != n )
  {
    if ( consistent )
      *consistent = false;
    return true;
  }

  for ( int i = 0; i < n; ++i )
  {
    LayerSettings s;
    s.layerId = layerIdList.at( i );
    // Only the exact word "disabled" switches a layer off; any other text leaves it on.
    s.enabled = enabledList.at( i ) != QLatin1String( "disabled" );
    bool ok = false;
    s.tolerance = toleranceList.at( i ).toDouble( &ok );
    // Text that is not a number, a negative value such as "-5" and a non-finite one all become 0,
    // so the snapper gets a usable number.
    if ( !ok || !std::isfinite( s.tolerance ) || s.tolerance < 0 )
      s.tolerance = 0;
    // Anything but 1 means map units, including text that is not a number, which toInt() turns
    // into 0.
    s.unit = toleranceUnitList.at( i ).toInt() == 1 ? 1 : 0;
    const QString &snapTo = snapToList.at( i );
    if ( snapTo == QLatin1String( "to_vertex" ) )
      s.snapTo = SkrSnapper::SnapToVertex;
    else if ( snapTo == QLatin1String( "to_segment" ) )
      s.snapTo = SkrSnapper::SnapToSegment;
    else
      s.snapTo = SkrSnapper::SnapToVertexAndSegment;
    settings << s;
  }
  return true;
}

int SkrMapCanvasSnapper::snapToBackgroundLayers( const QPoint &p, QList<SkrSnappingResult> &results, const QList<SkrPoint> &excludePoints )
{
  results.clear();
  if ( !mMapCanvas )
    return 5;

  QList<LayerSettings> settings;
  bool consistent = true;
  // The return value is not needed: a project without a layer list leaves settings empty and
  // consistent true, and snapToLayers() then falls back to the current layer.
  projectSettings( settings, &consistent );
  if ( !consistent )
    return 1;
  const bool topological = SkrProject::instance()->readNumEntry( QStringLiteral( "Digitizing" ), QStringLiteral( "/TopologicalEditing" ), 0 ) != 0;
  return snapToLayers( p, results, settings, topological, excludePoints );
}

int SkrMapCanvasSnapper::snapToLayers( const QPoint &p, QList<SkrSnappingResult> &results, const QList<LayerSettings> &settings,
                                       bool topologicalEditing, const QList<SkrPoint> &excludePoints )
{
  results.clear();
  if ( !mMapCanvas )
    return 5;

  QList<SkrSnapper::SnapLayer> snapLayers;
  if ( !settings.isEmpty() )
  {
    // Entries are skipped silently, so one stale or disabled entry does not stop the others. If
    // none is left, snap() returns 0 without results; the fallback to the current layer depends on
    // settings being empty, not on snapLayers.
    for ( const LayerSettings &s : settings )
    {
      if ( !s.enabled )
        continue;
      // The cast gives null both for an id the registry does not know and for a layer of another
      // kind.
      SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( s.layerId ) );
      if ( !vlayer || !vlayer->hasGeometryType() )
        continue;
      SkrSnapper::SnapLayer snapLayer;
      snapLayer.mLayer = vlayer;
      snapLayer.mSnapTo = s.snapTo;
      snapLayer.mTolerance = s.tolerance;
      snapLayer.mUnitType = s.unit;
      snapLayers << snapLayer;
    }
  }
  else
  {
    // nothing set up: the current layer with the default settings
    SkrMapLayer *currentLayer = mMapCanvas->currentLayer();
    if ( !currentLayer )
      return 2;
    SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( currentLayer );
    if ( !vlayer )
      return 3;

    QSettings qs;
    const QString mode = qs.value( QStringLiteral( "/skerry/digitizing/default_snap_mode" ), QStringLiteral( "to vertex" ) ).toString();
    SkrSnapper::SnapLayer snapLayer;
    snapLayer.mLayer = vlayer;
    // These stored words use spaces, unlike the project's "to_vertex" and "to_segment". An unknown
    // word turns snapping off here, whereas projectSettings() reads it as vertex and segment.
    if ( mode == QLatin1String( "to segment" ) )
      snapLayer.mSnapTo = SkrSnapper::SnapToSegment;
    else if ( mode == QLatin1String( "to vertex and segment" ) )
      snapLayer.mSnapTo = SkrSnapper::SnapToVertexAndSegment;
    else if ( mode == QLatin1String( "to vertex" ) )
      snapLayer.mSnapTo = SkrSnapper::SnapToVertex;
    else
      return 0; // snapping is off
    snapLayer.mTolerance = qs.value( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance" ), 0 ).toDouble();
    snapLayer.mUnitType = qs.value( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance_unit" ), 0 ).toInt() == 1 ? 1 : 0;
    snapLayers << snapLayer;
  }

  return snap( p, snapLayers, topologicalEditing, results, excludePoints );
}
