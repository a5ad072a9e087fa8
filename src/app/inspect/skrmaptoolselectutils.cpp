/*
 * Selects features of the current vector layer by a polygon given in map coordinates. Pixel
 * rectangles first become such a polygon through a rubber band; the polygon is then copied,
 * brought into the layer's coordinates and compared with the candidates the layer returns for its
 * bounding box. For an upright rectangle a plain box comparison settles many candidates, and the
 * rest take the exact geometry test. The ids found replace the layer's selection or are toggled in
 * it.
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
#include "skrshowntext.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>

#include <limits>
#include <memory>

namespace
{
  //! Whether \a polygon is a rectangle with edges parallel to the axes (a dragged rectangle, untransformed).
  bool selectionIsAxisRectangle( const SkrGeometry &polygon )
  {
    if ( Skerry::flatType( polygon.wkbType() ) != Skerry::WKBPolygon )
      return false;
    const SkrPolygon rings = polygon.asPolygon();
    if ( rings.size() != 1 )
      return false;
    // Consecutive equal vertices are dropped so that a repeated point does not upset the count
    // below: four corners plus the closing point make five.
    SkrPolyline ring;
    for ( const SkrPoint &p : rings.first() )
    {
      if ( ring.isEmpty() || ring.last() != p )
        ring << p;
    }
    if ( ring.size() != 5 || ring.first() != ring.last() )
      return false;
    const SkrRectangle box = polygon.boundingBox();
    if ( !( box.width() > 0 ) || !( box.height() > 0 ) )
      return false;
    for ( int i = 0; i < 4; ++i )
    {
      // The vertex must sit on a corner of the box, and the edge must change exactly one
      // coordinate: (0,0) to (4,0) passes, while (0,0) to (4,3) changes both and fails.
      const SkrPoint &a = ring.at( i );
      const SkrPoint &b = ring.at( i + 1 );
      const bool onCorner = ( a.x() == box.xMinimum() || a.x() == box.xMaximum() ) && ( a.y() == box.yMinimum() || a.y() == box.yMaximum() );
      const bool axisEdge = ( a.x() == b.x() ) != ( a.y() == b.y() );
      if ( !onCorner || !axisEdge )
        return false;
    }
    return true;
  }
}

SkrVectorLayer *SkrMapToolSelectUtils::vectorLayerForSelection( SkrMapCanvas *canvas )
{
  // A null canvas gives null without a warning; a canvas with no current layer, or one of another
  // kind, gives null with it.
  SkrVectorLayer *vlayer = canvas ? qobject_cast<SkrVectorLayer *>( canvas->currentLayer() ) : nullptr;
  if ( !vlayer && canvas )
  {
    SkrShownText::warning( canvas, QObject::tr( "No active vector layer" ),
                           QObject::tr( "To select features, you must choose a vector layer by clicking on its name in the legend" ) );
  }
  return vlayer;
}

void SkrMapToolSelectUtils::rectToRubberBand( SkrMapCanvas *canvas, const QRect &selectRect, SkrRubberBand *rubberBand )
{
  if ( !canvas || !rubberBand )
    return;
  const SkrMapToPixel *transform = canvas->getCoordinateTransform();
  // Pixel y grows downwards, so the bottom edge gives the lower left corner. The corners are added
  // in order around the ring so that the outline does not cross itself.
  const SkrPoint ll = transform->toMapCoordinates( selectRect.left(), selectRect.bottom() );
  const SkrPoint ur = transform->toMapCoordinates( selectRect.right(), selectRect.top() );

  rubberBand->reset( true );
  rubberBand->addPoint( ll, false );
  rubberBand->addPoint( SkrPoint( ur.x(), ll.y() ), false );
  rubberBand->addPoint( ur, false );
  rubberBand->addPoint( SkrPoint( ll.x(), ur.y() ), true );
}

void SkrMapToolSelectUtils::searchRectAround( QRect &selectRect, SkrVectorLayer *vlayer, const QPoint &point )
{
  // A null layer counts as a non-polygon one. For pixel (100, 50) on a line layer the edges become
  // 95 to 105 and 45 to 55.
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

  SkrVectorLayer *vlayer = vectorLayerForSelection( canvas );
  if ( !vlayer )
    return;

  // the selection polygon in the layer's coordinates
  SkrGeometry selectGeomTrans( *selectGeometry );
  SkrMapRenderer *renderer = canvas->mapRenderer();
  if ( renderer && renderer->hasCrsTransformEnabled() )
  {
    try
    {
      const SkrCoordinateTransform ct( renderer->destinationCrs(), vlayer->crs() );
      // The transform changes the copy, so the caller's polygon keeps its map coordinates. A
      // non-zero result is thrown so that it shares the handler below.
      if ( selectGeomTrans.transform( ct ) != 0 )
        throw SkrCsException( QObject::tr( "The selection polygon could not be transformed" ) );
    }
    catch ( SkrCsException &cse )
    {
      SkrLogger::warning( QStringLiteral( "Caught CRS exception in %1 at line %2: %3" )
                          .arg( QLatin1String( __FILE__ ) ).arg( __LINE__ ).arg( cse.what() ) );
      SkrShownText::warning( canvas, QObject::tr( "CRS Exception" ),
                             QObject::tr( "Selection extends beyond layer's coordinate system." ) );
      return;
    }
  }

  // Qt keeps override cursors on a stack, so this comes after the last early return and is matched
  // by the restore at the end.
  QApplication::setOverrideCursor( Qt::WaitCursor );

  SkrDebug( QStringLiteral( "Selection layer: %1" ).arg( vlayer->name() ) );
  SkrDebug( QStringLiteral( "Selection polygon: %1" ).arg( selectGeomTrans.exportToWkt() ) );
  SkrDebug( QStringLiteral( "doContains: %1" ).arg( doContains ? QStringLiteral( "T" ) : QStringLiteral( "F" ) ) );
  SkrDebug( QStringLiteral( "doDifference: %1" ).arg( doDifference ? QStringLiteral( "T" ) : QStringLiteral( "F" ) ) );

  // the layer delivers the candidates meeting the polygon's bounding box (its spatial
  // filter or index does the coarse work); the exact test runs on those only
  vlayer->select( SkrAttributeList(), selectGeomTrans.boundingBox(), true, false );

  // inside a rectangle, a feature whose bounding box lies strictly within it is met and
  // contained without a closer look
  const bool rectangle = selectionIsAxisRectangle( selectGeomTrans );
  const SkrRectangle selectBox = selectGeomTrans.boundingBox();

  SkrFeatureIds newSelectedFeatures;
  SkrFeature f;
  SkrFeatureId closestFeatureId = 0;
  bool foundSingleFeature = false;
  double closestFeatureDist = std::numeric_limits<double>::max();
  while ( vlayer->nextFeature( f ) )
  {
    const SkrGeometry *g = f.geometry();
    if ( !g )
      continue;
    bool inside = false;
    if ( rectangle )
    {
      // an empty or unreadable geometry has the box 0 0 0 0: that one takes the exact test
      const SkrRectangle box = g->boundingBox();
      // The comparison is strict on all four sides. With a selection from 0 to 10 on both axes, a
      // box from 1 to 9 is accepted at once, while one from 0 to 9 touches the edge and takes the
      // exact test.
      inside = !( box == SkrRectangle( 0, 0, 0, 0 ) ) && box.xMinimum() > selectBox.xMinimum() && box.xMaximum() < selectBox.xMaximum() &&
               box.yMinimum() > selectBox.yMinimum() && box.yMaximum() < selectBox.yMaximum();
    }
    if ( inside )
    {
      // met and contained
    }
    else if ( doContains )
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
      const double distance = inside ? 0.0 : g->distance( selectGeomTrans );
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
  // The flag keeps the initial id 0 from being selected when no feature matched.
  if ( singleFeature && foundSingleFeature )
    newSelectedFeatures.insert( closestFeatureId );

  SkrDebug( QStringLiteral( "Number of new selected features: %1" ).arg( newSelectedFeatures.size() ) );

  SkrFeatureIds layerSelectedFeatures;
  if ( doDifference )
  {
    // Toggling works on a copy of the selection: with 1 and 2 selected and 2 and 3 found, 2 is
    // removed and 3 added, leaving 1 and 3.
    layerSelectedFeatures = vlayer->selectedFeaturesIds();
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
    // An empty result replaces the selection too, so selecting where nothing matches clears it.
    layerSelectedFeatures = newSelectedFeatures;
  }
  vlayer->setSelectedFeatures( layerSelectedFeatures );

  QApplication::restoreOverrideCursor();
}

// A null event counts as no modifier held. Both flags are passed explicitly because doContains
// defaults to true in the other overload, whereas here containment needs Shift.
void SkrMapToolSelectUtils::setSelectFeatures( SkrMapCanvas *canvas, SkrGeometry *selectGeometry, QMouseEvent *e )
{
  const bool doContains = e && ( e->modifiers() & Qt::ShiftModifier );
  const bool doDifference = e && ( e->modifiers() & Qt::ControlModifier );
  setSelectFeatures( canvas, selectGeometry, doContains, doDifference, false );
}
