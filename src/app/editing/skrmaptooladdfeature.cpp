/*
 * Turns mouse releases into new features of the current vector layer. A release is checked against
 * the layer, its provider and the capture mode. On a point layer it builds the geometry at once;
 * otherwise it adds a vertex to the capture kept by the base class, and a right click lets
 * finishShape build the geometry from the collected vertices. Both paths hand the feature to
 * commitFeature, which wraps the insertion in one edit command and discards that command when a
 * step fails.
 */
#include "skrmaptooladdfeature.h"

#include "skrcsexception.h"
#include "skrfeature.h"
#include "skrfeatureaction.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrsnapper.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>

#include <memory>

SkrMapToolAddFeature::SkrMapToolAddFeature( SkrMapCanvas *canvas )
  : SkrMapToolCapture( canvas, CaptureNone )
{
  mToolName = tr( "Add feature" );
}

SkrMapToolAddFeature::~SkrMapToolAddFeature() = default;

bool SkrMapToolAddFeature::addFeatureWithForm( SkrVectorLayer *layer, SkrFeature *feature )
{
  if ( !layer || !feature )
    return false;
  // default or last used values, the feature's form unless the user switched it off, and
  // the feature into the layer's edit buffer
  SkrFeatureAction action( tr( "add feature" ), *feature, layer, -1, -1, this );
  return action.addFeature();
}

// Catches the transform failures that handleRelease() does not deal with itself, since an
// exception must not leave a Qt event handler.
void SkrMapToolAddFeature::canvasReleaseEvent( QMouseEvent *e )
{
  try
  {
    handleRelease( e );
  }
  catch ( SkrCsException & )
  {
    reportTransformError();
  }
}

void SkrMapToolAddFeature::handleRelease( QMouseEvent *e )
{
  SkrDebug( QStringLiteral( "entered." ) );

  SkrVectorLayer *vlayer = activeVectorLayer();
  if ( !vlayer )
  {
    showMessage( QMessageBox::Information, tr( "Not a vector layer" ), tr( "The current layer is not a vector layer" ) );
    return;
  }

  const Skerry::WkbType layerWkbType = vlayer->wkbType();
  SkrVectorDataProvider *provider = vlayer->dataProvider();
  // Tested before a vertex is taken, so that the user does not draw a shape which the provider
  // cannot store.
  if ( !provider || !( provider->capabilities() & SkrVectorDataProvider::AddFeatures ) )
  {
    showMessage( QMessageBox::Information, tr( "Layer cannot be added to" ),
                 tr( "The data provider for this layer does not support the addition of features." ) );
    return;
  }

  if ( !checkEditable( vlayer ) )
    return;

  if ( captureMode() == CapturePoint )
  {
    if ( vlayer->geometryType() != Skerry::Point )
    {
      showMessage( QMessageBox::Information, tr( "Wrong editing tool" ),
                   tr( "Cannot apply the 'capture point' tool on this vector layer" ) );
      return;
    }

    // snapping reads the layers: the canvas must not draw them meanwhile
    stopCanvasRendering();
    SkrPoint savePoint;
    QList<SkrSnappingResult> results;
    try
    {
      // Only a result of 0 lets the snap results choose the point; otherwise the click is used as
      // it is. Either way savePoint ends up in the layer's coordinates.
      if ( mCanvasSnapper.snapToBackgroundLayers( e->pos(), results ) == 0 )
        savePoint = toLayerCoordinates( vlayer, mapPointFromSnapResults( results, e->pos() ) );
      else
        savePoint = toLayerCoordinates( vlayer, e->pos() );
    }
    catch ( SkrCsException & )
    {
      reportTransformError();
      return;
    }
    SkrDebug( QStringLiteral( "savePoint = %1" ).arg( savePoint.toString() ) );

    std::unique_ptr<SkrGeometry> g;
    switch ( Skerry::flatType( layerWkbType ) )
    {
      case Skerry::WKBPoint:
        g.reset( SkrGeometry::fromPoint( savePoint ) );
        break;
      case Skerry::WKBMultiPoint:
        // A multipoint layer gets a multipoint with a single member, so that the geometry has the
        // layer's own type.
        g.reset( SkrGeometry::fromMultiPoint( SkrMultiPoint() << savePoint ) );
        break;
      default:
        showMessage( QMessageBox::Critical, tr( "Error" ), tr( "Cannot add feature. Unknown WKB type" ) );
        return;
    }

    SkrFeature f( 0, QStringLiteral( "WKBPoint" ) );
    // release() leaves g null, so g must not be used after this line.
    f.setGeometry( g.release() );
    commitFeature( vlayer, f, false );
    // Lines and polygons get their refresh from endCapture(); a point has no capture to end and
    // asks for it here.
    if ( mCanvas )
      mCanvas->refresh();
    return;
  }

  if ( captureMode() != CaptureLine && captureMode() != CapturePolygon )
    return;

  if ( captureMode() == CaptureLine && vlayer->geometryType() != Skerry::Line )
  {
    showMessage( QMessageBox::Information, tr( "Wrong editing tool" ),
                 tr( "Cannot apply the 'capture line' tool on this vector layer" ) );
    return;
  }
  if ( captureMode() == CapturePolygon && vlayer->geometryType() != Skerry::Polygon )
  {
    showMessage( QMessageBox::Information, tr( "Wrong editing tool" ),
                 tr( "Cannot apply the 'capture polygon' tool on this vector layer" ) );
    return;
  }

  // The vertex is stored when the code is 0. With 1 there was no vector layer to take it, with 2 a
  // transform failed, and only 2 is reported.
  const int code = addVertex( e->pos() );
  if ( code == 1 )
    return;
  if ( code == 2 )
  {
    reportTransformError();
    return;
  }

  if ( e->button() == Qt::LeftButton )
  {
    // From here on the mouse move handler stretches the rubber band to the pointer, until the
    // capture is dropped.
    beginCapture();
    return;
  }
  if ( e->button() != Qt::RightButton )
    return;

  finishShape( vlayer );
}

void SkrMapToolAddFeature::finishShape( SkrVectorLayer *vlayer )
{
  const bool polygon = captureMode() == CapturePolygon;
  // The vertex of the finishing right click is already counted: one left and one right click make
  // a line, while a polygon needs three clicks in all. A shorter shape is dropped without a
  // message.
  if ( captureSize() < ( polygon ? 3 : 2 ) )
  {
    endCapture();
    return;
  }

  stopCanvasRendering();
  const SkrPolyline points = capturedPoints().toVector();
  std::unique_ptr<SkrGeometry> g;
  const Skerry::WkbType flat = Skerry::flatType( vlayer->wkbType() );
  if ( !polygon && flat == Skerry::WKBLineString )
    g.reset( SkrGeometry::fromPolyline( points ) );
  else if ( !polygon && flat == Skerry::WKBMultiLineString )
    g.reset( SkrGeometry::fromMultiPolyline( SkrMultiPolyline() << points ) );
  else if ( polygon && flat == Skerry::WKBPolygon )
    g.reset( SkrGeometry::fromPolygon( SkrPolygon() << points ) );
  else if ( polygon && flat == Skerry::WKBMultiPolygon )
    g.reset( SkrGeometry::fromMultiPolygon( SkrMultiPolygon() << ( SkrPolygon() << points ) ) );
  else
  {
    showMessage( QMessageBox::Critical, tr( "Error" ), tr( "Cannot add feature. Unknown WKB type" ) );
    endCapture();
    return;
  }

  if ( !g || g->isNull() )
  {
    endCapture();
    return;
  }

  // The cut works on g in place, so the test for emptiness asks g for its type again instead of
  // relying on flat.
  if ( polygon )
  {
    if ( g->avoidIntersections( vlayer->crs() ) == 3 )
      showMessage( QMessageBox::Critical, tr( "Error" ), tr( "An error was reported during intersection removal" ) );
    // a polygon that lies wholly within the polygons it keeps clear of leaves nothing to add
    const bool empty = Skerry::flatType( g->wkbType() ) == Skerry::WKBPolygon ? g->asPolygon().isEmpty()
                       : g->asMultiPolygon().isEmpty();
    if ( empty )
    {
      endCapture();
      return;
    }
  }

  SkrFeature f( 0, QStringLiteral( "WKBLineString" ) );
  f.setGeometry( g.release() );
  commitFeature( vlayer, f, topologicalEditing() );
  endCapture();
}

// All changes between beginEditCommand() and the end belong to one undo step. Each path must
// therefore close the command exactly once, with endEditCommand() to keep the changes or
// destroyEditCommand() to take them back. A false from addFeatureWithForm() gets no message here,
// because cancelling the form gives false too.
void SkrMapToolAddFeature::commitFeature( SkrVectorLayer *layer, SkrFeature &feature, bool topological )
{
  layer->beginEditCommand( tr( "Feature added" ) );
  if ( !addFeatureWithForm( layer, &feature ) )
  {
    layer->destroyEditCommand();
    return;
  }
  // other features get vertices where they pass through the new ones, in the same step
  if ( topological && layer->addTopologicalPoints( feature.geometry() ) != 0 )
  {
    layer->destroyEditCommand();
    showMessage( QMessageBox::Critical, tr( "Error" ),
                 tr( "The feature was not added: other features could not take its vertices." ) );
    return;
  }
  layer->endEditCommand();
}
