/*
 * Selects features of the canvas's current vector layer by a polygon given in map coordinates. The
 * polygon is brought into the layer's coordinate system, the layer supplies candidates by bounding
 * box, and an exact test picks the hits, which then replace or toggle the layer's selection. Two
 * helpers serve pixel rectangles: one builds a search box around a point, the other shows a
 * rectangle as a rubber band. Nothing is kept between calls; the selection itself lives in the
 * layer.
 */
#include "skrmaptoolselectutils.h"

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrrubberband.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>

#include <limits>
#include <memory>

SkrVectorLayer *SkrMapToolSelectUtils::vectorLayerForSelection( SkrMapCanvas *canvas )
{
  // The cast yields null for no layer and for a layer of another kind, and both lead to the same
  // warning. Without a canvas the result is null with no message.
  SkrVectorLayer *vlayer = canvas ? qobject_cast<SkrVectorLayer *>( canvas->currentLayer() ) : nullptr;
  if ( !vlayer && canvas )
  {
    QMessageBox::warning( canvas, QObject::tr( "No active vector layer" ),
                          QObject::tr( "To select features, you must choose a vector layer by clicking on its name in the legend" ) );
  }
  return vlayer;
}

void SkrMapToolSelectUtils::rectToRubberBand( SkrMapCanvas *canvas, const QRect &selectRect, SkrRubberBand *rubberBand )
{
  if ( !canvas || !rubberBand )
    return;
  const SkrMapToPixel *transform = canvas->getCoordinateTransform();
  // Pixel rows grow downwards, so the rectangle's bottom goes with its left side to form the lower
  // left corner.
  const SkrPoint ll = transform->toMapCoordinates( selectRect.left(), selectRect.bottom() );
  const SkrPoint ur = transform->toMapCoordinates( selectRect.right(), selectRect.top() );

  rubberBand->reset( true );
  // The corners must follow the outline: lower left, lower right, upper right, upper left.
  // Swapping two neighbours would make the sides cross.
  rubberBand->addPoint( ll, false );
  rubberBand->addPoint( SkrPoint( ur.x(), ll.y() ), false );
  rubberBand->addPoint( ur, false );
  rubberBand->addPoint( SkrPoint( ll.x(), ur.y() ), true );
}

void SkrMapToolSelectUtils::searchRectAround( QRect &selectRect, SkrVectorLayer *vlayer, const QPoint &point )
{
  // A polygon can be hit anywhere inside, so a small box will do; points and lines need more room.
  // Around (100, 50) a line layer gets 95 to 105 by 45 to 55. A null layer also gets the larger
  // box.
  const int boxSize = vlayer && vlayer->geometryType() == Skerry::Polygon ? 1 : 5;
  selectRect.setLeft( point.x() - boxSize );
  selectRect.setRight( point.x() + boxSize );
  selectRect.setTop( point.y() - boxSize );
  selectRect.setBottom( point.y() + boxSize );
}

void SkrMapToolSelectUtils::setSelectFeatures( SkrMapCanvas *canvas, SkrGeometry *selectGeometry, bool doContains,
                                               bool doDifference, bool singleFeature )
{
  if ( !canvas || !selectGeometry || selectGeometry->type() != Skerry::Polygon )
    return;

  // Shows its own warning when there is no vector layer, so the return below stays silent.
  SkrVectorLayer *vlayer = vectorLayerForSelection( canvas );
  if ( !vlayer )
    return;

  // the selection polygon in the layer's coordinates
  SkrGeometry selectGeomTrans( *selectGeometry );
  // Without on-the-fly transformation the polygon is used as it is.
  SkrMapRenderer *renderer = canvas->mapRenderer();
  if ( renderer && renderer->hasCrsTransformEnabled() )
  {
    try
    {
      const SkrCoordinateTransform ct( renderer->destinationCrs(), vlayer->crs() );
      // Failure can show as a nonzero result or as an exception; throwing here sends both through
      // the one handler.
      if ( selectGeomTrans.transform( ct ) != 0 )
        throw SkrCsException( QObject::tr( "The selection polygon could not be transformed" ) );
    }
    catch ( SkrCsException &cse )
    {
      SkrLogger::warning( QStringLiteral( "Caught CRS exception in %1 at line %2: %3" )
                          .arg( QLatin1String( __FILE__ ) ).arg( __LINE__ ).arg( cse.what() ) );
      QMessageBox::warning( canvas, QObject::tr( "CRS Exception" ),
                            QObject::tr( "Selection extends beyond layer's coordinate system." ) );
      // Leaves before the wait cursor is set and before the selection is touched, so the previous
      // selection stays.
      return;
    }
  }

  // Override cursors are stacked, so this needs the matching restore at the end. A return added in
  // between would leave the wait cursor on.
  QApplication::setOverrideCursor( Qt::WaitCursor );

  SkrDebug( QStringLiteral( "Selection layer: %1" ).arg( vlayer->name() ) );
  SkrDebug( QStringLiteral( "Selection polygon: %1" ).arg( selectGeomTrans.exportToWkt() ) );
  SkrDebug( QStringLiteral( "doContains: %1" ).arg( doContains ? QStringLiteral( "T" ) : QStringLiteral( "F" ) ) );
  SkrDebug( QStringLiteral( "doDifference: %1" ).arg( doDifference ? QStringLiteral( "T" ) : QStringLiteral( "F" ) ) );

  // the layer delivers the candidates meeting the polygon's bounding box (its spatial
  // filter or index does the coarse work); the exact test runs on those only
  vlayer->select( SkrAttributeList(), selectGeomTrans.boundingBox(), true, false );

  SkrFeatureIds newSelectedFeatures;
  SkrFeature f;
  SkrFeatureId closestFeatureId = 0;
  // Tells whether closestFeatureId was ever set, so that its starting 0 is not taken for a hit.
  bool foundSingleFeature = false;
  double closestFeatureDist = std::numeric_limits<double>::max();
  while ( vlayer->nextFeature( f ) )
  {
    const SkrGeometry *g = f.geometry();
    if ( !g )
      continue;
    // With doContains a feature must lie in the polygon as a whole; otherwise meeting it is
    // enough.
    if ( doContains )
    {
      if ( !selectGeomTrans.contains( g ) )
        continue;
    }
    else if ( !selectGeomTrans.intersects( g ) )
    {
      continue;
    }

    if ( singleFeature )
    {
      foundSingleFeature = true;
      const double distance = g->distance( selectGeomTrans );
      // The huge starting value lets the first hit in. Because of <=, the later feature wins a
      // tie: with distances 0 and 0 the second is kept.
      if ( distance <= closestFeatureDist )
      {
        closestFeatureDist = distance;
        closestFeatureId = f.id();
      }
    }
    else
    {
      newSelectedFeatures.insert( f.id() );
    }
  }
  if ( singleFeature && foundSingleFeature )
    newSelectedFeatures.insert( closestFeatureId );

  SkrDebug( QStringLiteral( "Number of new selected features: %1" ).arg( newSelectedFeatures.size() ) );

  SkrFeatureIds layerSelectedFeatures;
  if ( doDifference )
  {
    layerSelectedFeatures = vlayer->selectedFeaturesIds();
    // Toggles each hit: with 1 and 2 selected and 2 and 3 hit, 1 and 3 remain. Selected features
    // that were not hit keep their state.
    for ( SkrFeatureId id : qAsConst( newSelectedFeatures ) )
    {
      if ( layerSelectedFeatures.contains( id ) )
        layerSelectedFeatures.remove( id );
      else
        layerSelectedFeatures.insert( id );
    }
  }
  else
  {
    // The old selection is not merged in, so no hits means an empty set is passed on.
    layerSelectedFeatures = newSelectedFeatures;
  }
  vlayer->setSelectedFeatures( layerSelectedFeatures );

  QApplication::restoreOverrideCursor();
}

void SkrMapToolSelectUtils::setSelectFeatures( SkrMapCanvas *canvas, SkrGeometry *selectGeometry, QMouseEvent *e )
{
  // Shift asks for containment, Control for toggling, and both may be held together. A null event
  // counts as no key pressed.
  const bool doContains = e && ( e->modifiers() & Qt::ShiftModifier );
  const bool doDifference = e && ( e->modifiers() & Qt::ControlModifier );
  setSelectFeatures( canvas, selectGeometry, doContains, doDifference, false );
}
