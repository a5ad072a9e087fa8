/*
 * Chooses the CRS and view of a map made from files and a project, and words the reason when
 * nothing would be drawn. apply() first sorts the files' layers with countingFileLayers(), then
 * settles the CRS, and only then measures extents, because extentOf() converts them through the
 * renderer as it is set at that moment. hasLayerToDraw() and showsNoLayer() are the two tests,
 * each with a message function for its outcome. No state is kept between calls: the registry,
 * canvas and renderer are read afresh.
 */
#include "skrsnapshotmap.h"

#include "skrcoordinatereferencesystem.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrrectangle.h"

#include <QObject>
#include <QStringList>

void SkrSnapshotMap::apply( SkrMapCanvas *canvas, bool projectRead, const FileLayers &fileLayers )
{
  if ( !canvas || !canvas->mapRenderer() )
    return;
  SkrMapRenderer *renderer = canvas->mapRenderer();

  // the layers of the files that have a place on the map, and those of the file that counts
  QList<SkrMapLayer *> placed;
  // This call also fills placed, which both loops below read, so it has to come first.
  const QList<SkrMapLayer *> counting = countingFileLayers( fileLayers, placed );

  // a project that has something to draw keeps its view
  bool projectPlaced = false;
  if ( projectRead )
  {
    const QList<SkrMapLayer *> all = SkrMapLayerRegistry::instance()->mapLayers().values();
    // Layers in placed do not count as the project's. Without that test a file's layer found in
    // the registry would pass for one and keep the map from moving to the file.
    for ( SkrMapLayer *layer : all )
      projectPlaced = projectPlaced || ( SkrMapRenderer::hasPlaceOnMap( layer ) && !placed.contains( layer ) );
  }

  // A project holding only tables does not set projectPlaced, so the file's CRS wins over the
  // project's in that case. counting is tested for emptiness before first() is called on it.
  const SkrCoordinateReferenceSystem mapCrs = projectPlaced || counting.isEmpty() ? renderer->destinationCrs() : counting.first()->crs();
  if ( mapCrs.isValid() )
  {
    if ( !( renderer->destinationCrs() == mapCrs ) )
      renderer->setDestinationCrs( mapCrs );
    bool reproject = false;
    // A layer without a valid CRS cannot ask for reprojection. Reprojection is only ever switched
    // on here; if it was on already it stays on.
    for ( SkrMapLayer *layer : qAsConst( placed ) )
      reproject = reproject || ( layer->crs().isValid() && !( layer->crs() == mapCrs ) );
    if ( reproject && !renderer->hasCrsTransformEnabled() )
      renderer->setProjectionsEnabled( true );
  }

  // Leaving only now means that the files are still reprojected into the project's CRS, although
  // the project's view stays.
  if ( projectPlaced )
    return;
  SkrRectangle extent;
  if ( extentOf( canvas, counting, extent ) )
  {
    // The margin keeps features off the edge of the map. An empty extent is set as it is.
    if ( !extent.isEmpty() )
      extent.scale( 1.05 );
    canvas->setExtent( extent );
    canvas->clearExtentHistory();
  }
  else
  {
    // Reached when no counting layer has a usable extent, for example when the files hold only
    // layers without features.
    canvas->zoomToFullExtent();
  }
}

// Both candidates are gathered in one pass. If file A has only an empty layer and file B has
// features, firstPlaced holds A's layers and firstWithExtent B's: B's are returned and placed gets
// both. placed is appended to and not cleared, so the caller passes an empty list.
QList<SkrMapLayer *> SkrSnapshotMap::countingFileLayers( const FileLayers &fileLayers, QList<SkrMapLayer *> &placed )
{
  QList<SkrMapLayer *> firstPlaced;
  QList<SkrMapLayer *> firstWithExtent;
  for ( const QList<QPointer<SkrMapLayer>> &layers : fileLayers )
  {
    QList<SkrMapLayer *> ofFile;
    bool withExtent = false;
    for ( const QPointer<SkrMapLayer> &layer : layers )
    {
      // A QPointer turns null when its layer is deleted, so a layer removed since its file was
      // added is skipped.
      if ( !layer || !SkrMapRenderer::hasPlaceOnMap( layer ) )
        continue;
      ofFile << layer;
      // One layer with an extent qualifies the whole file. Its empty layers stay in the list in
      // their order, so the first one, whose CRS apply() takes, may itself be without features.
      withExtent = withExtent || hasExtent( layer );
    }
    // A file without placed layers assigns an empty list, which leaves the choice open for the
    // next file.
    if ( firstPlaced.isEmpty() )
      firstPlaced = ofFile;
    if ( firstWithExtent.isEmpty() && withExtent )
      firstWithExtent = ofFile;
    placed << ofFile;
  }
  return firstWithExtent.isEmpty() ? firstPlaced : firstWithExtent;
}

// Zero width and height pass, as for a single point; a negative size means that there is no
// extent.
bool SkrSnapshotMap::hasExtent( SkrMapLayer *layer )
{
  if ( !SkrMapRenderer::hasFeaturesOnMap( layer ) )
    return false;
  const SkrRectangle extent = layer->extent();
  return extent.isFinite() && extent.width() >= 0 && extent.height() >= 0;
}

bool SkrSnapshotMap::extentOf( SkrMapCanvas *canvas, const QList<SkrMapLayer *> &layers, SkrRectangle &extent )
{
  // a layer without features has none: it shows nothing anywhere
  bool found = false;
  for ( SkrMapLayer *layer : layers )
  {
    if ( !hasExtent( layer ) )
      continue;
    // The conversion uses the renderer's CRS, so apply() sets that beforehand.
    const SkrRectangle ext = canvas->mapRenderer()->layerExtentToOutputExtent( layer, layer->extent() );
    // A layer whose extent cannot be expressed on the map is left out, so that it does not spoil
    // the union of the others.
    if ( !ext.isFinite() )
      continue;
    // The first extent replaces whatever the caller passed in, so those old corners never join the
    // union. When nothing is found, extent is left untouched.
    if ( found )
      extent.combineExtentWith( &ext );
    else
      extent = ext;
    found = true;
  }
  return found;
}

bool SkrSnapshotMap::hasLayerToDraw()
{
  const QList<SkrMapLayer *> all = SkrMapLayerRegistry::instance()->mapLayers().values();
  for ( SkrMapLayer *layer : all )
  {
    if ( SkrMapRenderer::hasFeaturesOnMap( layer ) )
      return true;
  }
  return false;
}

QStringList SkrSnapshotMap::layersWithoutPlace()
{
  QStringList names;
  const QList<SkrMapLayer *> all = SkrMapLayerRegistry::instance()->mapLayers().values();
  for ( SkrMapLayer *layer : all )
  {
    if ( !SkrMapRenderer::hasPlaceOnMap( layer ) )
      names << layer->name();
  }
  names.sort();
  return names;
}

QStringList SkrSnapshotMap::layersWithoutFeatures()
{
  QStringList names;
  const QList<SkrMapLayer *> all = SkrMapLayerRegistry::instance()->mapLayers().values();
  for ( SkrMapLayer *layer : all )
  {
    // Tables are excluded here, so a layer is named in only one of the two lists.
    if ( SkrMapRenderer::hasPlaceOnMap( layer ) && !SkrMapRenderer::hasFeaturesOnMap( layer ) )
      names << layer->name();
  }
  names.sort();
  return names;
}

// Any doubt gives false, and one layer that meets the view settles it. The comparisons include the
// edges: with a view of x 0 to 10, a layer of x 10 to 20 at the same height counts as shown.
bool SkrSnapshotMap::showsNoLayer( SkrMapCanvas *canvas, SkrRectangle *layersExtent )
{
  if ( !canvas || !canvas->mapRenderer() )
    return false;
  const SkrRectangle view = canvas->extent();
  if ( !view.isFinite() )
    return false;
  QList<SkrMapLayer *> placed;
  const QList<SkrMapLayer *> all = SkrMapLayerRegistry::instance()->mapLayers().values();
  for ( SkrMapLayer *layer : all )
  {
    if ( SkrMapRenderer::hasPlaceOnMap( layer ) )
      placed << layer;
  }
  bool compared = false;
  SkrRectangle together;
  for ( SkrMapLayer *layer : qAsConst( placed ) )
  {
    // a layer without features draws nothing anywhere
    if ( !SkrMapRenderer::hasFeaturesOnMap( layer ) )
      continue;
    SkrRectangle extent = layer->extent();
    // An unknown extent ends the whole comparison, whereas a negative size only skips the layer.
    if ( !extent.isFinite() )
      return false;
    if ( extent.width() < 0 || extent.height() < 0 )
      continue; // none: nothing to show
    extent = canvas->mapRenderer()->layerExtentToOutputExtent( layer, extent );
    if ( !extent.isFinite() )
      return false;
    // a point (or a layer of one point) has no area but shows
    if ( extent.xMaximum() >= view.xMinimum() && extent.xMinimum() <= view.xMaximum()
         && extent.yMaximum() >= view.yMinimum() && extent.yMinimum() <= view.yMaximum() )
      return false;
    if ( compared )
      together.combineExtentWith( &extent );
    else
      together = extent;
    compared = true;
  }
  // Written only when the result is true; the caller may pass null.
  if ( compared && layersExtent )
    *layersExtent = together;
  return compared;
}

QString SkrSnapshotMap::nothingToDrawMessage( const QStringList &layersNotLoaded )
{
  // no layer given, none of the project's layers loaded, or only tables without geometry
  // and layers without features
  QStringList kept;
  const QStringList tables = layersWithoutPlace();
  if ( !tables.isEmpty() )
    kept << QObject::tr( "without geometry: %1" ).arg( tables.join( QStringLiteral( ", " ) ) );
  const QStringList empty = layersWithoutFeatures();
  if ( !empty.isEmpty() )
    kept << QObject::tr( "without features: %1" ).arg( empty.join( QStringLiteral( ", " ) ) );
  // Registered layers that cannot be drawn take precedence over those that failed to load, which
  // are named only when kept is empty.
  if ( !kept.isEmpty() )
    return QObject::tr( "No snapshot written: there is no layer to draw (%1)." ).arg( kept.join( QStringLiteral( "; " ) ) );
  if ( !layersNotLoaded.isEmpty() )
    return QObject::tr( "No snapshot written: none of the project's layers could be loaded: %1." ).arg( layersNotLoaded.join( QStringLiteral( ", " ) ) );
  return QObject::tr( "No snapshot written: there is no layer to draw." );
}

// The canvas must have a renderer, which is not checked here; a true result from showsNoLayer()
// guarantees it.
QString SkrSnapshotMap::emptyViewMessage( SkrMapCanvas *canvas, const QString &extentGiven, const SkrRectangle &layersExtent )
{
  const SkrCoordinateReferenceSystem &crs = canvas->mapRenderer()->destinationCrs();
  const QString crsName = crs.authid().isEmpty() ? crs.description() : crs.authid();
  const QString shownCrs = crsName.isEmpty() ? QObject::tr( "unknown" ) : crsName;
  // extents as --extent takes them
  const auto corners = []( const SkrRectangle & r )
  {
    // Ten significant digits: 500000.123456 is shown as 500000.1235.
    QStringList values;
    for ( const double value : { r.xMinimum(), r.yMinimum(), r.xMaximum(), r.yMaximum() } )
      values << QString::number( value, 'g', 10 );
    return values.join( QLatin1Char( ',' ) );
  };
  // degrees given to a map in metres, say
  if ( !extentGiven.isEmpty() )
    return QObject::tr( "No snapshot written: the extent %1 holds none of the layers, which lie within %2 in the map's CRS (%3)." )
           .arg( extentGiven, corners( layersExtent ), shownCrs );
  // a project's view away from its layers
  return QObject::tr( "No snapshot written: the project's view %1 holds none of the layers, which lie within %2 in the map's CRS (%3); "
                      "--extent gives the area to show." )
         .arg( corners( canvas->extent() ), corners( layersExtent ), shownCrs );
}
