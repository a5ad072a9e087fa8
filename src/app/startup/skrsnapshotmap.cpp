#include "skrsnapshotmap.h"

#include "skrcoordinatereferencesystem.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrrectangle.h"
#include "skrvectorlayer.h"

#include <QStringList>

void SkrSnapshotMap::apply( SkrMapCanvas *canvas, bool projectRead, const FileLayers &fileLayers )
{
  if ( !canvas || !canvas->mapRenderer() )
    return;
  SkrMapRenderer *renderer = canvas->mapRenderer();

  // the layers of the files that have a place on the map, and those of the first file with any
  QList<SkrMapLayer *> placed;
  QList<SkrMapLayer *> firstFile;
  for ( const QList<QPointer<SkrMapLayer>> &layers : fileLayers )
  {
    QList<SkrMapLayer *> ofFile;
    for ( const QPointer<SkrMapLayer> &layer : layers )
    {
      if ( layer && SkrMapRenderer::hasPlaceOnMap( layer ) )
        ofFile << layer;
    }
    if ( firstFile.isEmpty() )
      firstFile = ofFile;
    placed << ofFile;
  }

  // a project that has something to draw keeps its view
  bool projectPlaced = false;
  if ( projectRead )
  {
    const QList<SkrMapLayer *> all = SkrMapLayerRegistry::instance()->mapLayers().values();
    for ( SkrMapLayer *layer : all )
      projectPlaced = projectPlaced || ( SkrMapRenderer::hasPlaceOnMap( layer ) && !placed.contains( layer ) );
  }

  const SkrCoordinateReferenceSystem mapCrs = projectPlaced || firstFile.isEmpty() ? renderer->destinationCrs() : firstFile.first()->crs();
  if ( mapCrs.isValid() )
  {
    if ( !( renderer->destinationCrs() == mapCrs ) )
      renderer->setDestinationCrs( mapCrs );
    bool reproject = false;
    for ( SkrMapLayer *layer : qAsConst( placed ) )
      reproject = reproject || ( layer->crs().isValid() && !( layer->crs() == mapCrs ) );
    if ( reproject && !renderer->hasCrsTransformEnabled() )
      renderer->setProjectionsEnabled( true );
  }

  if ( projectPlaced )
    return;
  SkrRectangle extent;
  if ( extentOf( canvas, firstFile, extent ) )
  {
    if ( !extent.isEmpty() )
      extent.scale( 1.05 );
    canvas->setExtent( extent );
    canvas->clearExtentHistory();
  }
  else
  {
    canvas->zoomToFullExtent();
  }
}

bool SkrSnapshotMap::extentOf( SkrMapCanvas *canvas, const QList<SkrMapLayer *> &layers, SkrRectangle &extent )
{
  // a layer without features has a place only when no other layer has (as the full extent)
  QList<SkrMapLayer *> withFeatures;
  for ( SkrMapLayer *layer : layers )
  {
    SkrVectorLayer *vector = qobject_cast<SkrVectorLayer *>( layer );
    if ( !vector || vector->pendingFeatureCount() != 0 )
      withFeatures << layer;
  }
  bool found = false;
  for ( SkrMapLayer *layer : withFeatures.isEmpty() ? layers : withFeatures )
  {
    SkrRectangle ext = layer->extent();
    if ( !ext.isFinite() || ext.width() < 0 || ext.height() < 0 )
      continue;
    ext = canvas->mapRenderer()->layerExtentToOutputExtent( layer, ext );
    if ( !ext.isFinite() )
      continue;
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
    if ( SkrMapRenderer::hasPlaceOnMap( layer ) )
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
    SkrVectorLayer *vector = qobject_cast<SkrVectorLayer *>( layer );
    if ( vector && vector->pendingFeatureCount() == 0 )
      continue;
    SkrRectangle extent = layer->extent();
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
  if ( compared && layersExtent )
    *layersExtent = together;
  return compared;
}
