/*
 * Collects clicked vertices for the digitizing tools built on it. A vertex is kept twice, in map
 * coordinates in the rubber band and in layer coordinates in mCapturePoints, and addVertex and
 * undoLastVertex change both together. After such a change the shape can be checked in a
 * background thread, whose findings return through signals and appear as markers, tooltip and
 * status text. dropCapture clears the shape and its check; endCapture does so too, then holds back
 * the context menu and refreshes the canvas.
 */
#include "skrmaptoolcapture.h"

#include "skerryapp.h"
#include "skrcsexception.h"
#include "skrcursors.h"
#include "skrgeometryvalidator.h"
#include "skrlegend.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrrubberband.h"
#include "skrsnapper.h"
#include "skrvectorlayer.h"
#include "skrvertexmarker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QSettings>
#include <QStatusBar>

#include <memory>

// Starting with CaptureNone means that the tool has no fixed shape, and currentLayerChanged()
// picks the mode from the layer. A tool that starts with another mode keeps it.
SkrMapToolCapture::SkrMapToolCapture( SkrMapCanvas *canvas, CaptureMode mode )
  : SkrMapToolEdit( canvas )
  , mCaptureMode( mode )
  , mModeFollowsLayer( mode == CaptureNone )
{
  setCursor( QCursor( QPixmap( const_cast<const char **>( capture_point_cursor ) ), 8, 8 ) );

  if ( SkerryApp *app = SkerryApp::instance() )
  {
    if ( app->legend() )
      connect( app->legend(), &SkrLegend::currentLayerChanged, this, &SkrMapToolCapture::currentLayerChanged );
  }
}

SkrMapToolCapture::~SkrMapToolCapture()
{
  clearSnapMarkers();
  endCapture();
  releaseValidator();
}

void SkrMapToolCapture::canvasMoveEvent( QMouseEvent *e )
{
  // There is nothing to stretch for single points, nor before a left click has begun the capture.
  if ( mCaptureMode == CapturePoint || !mCaptureRubberBand || !mCaptureInProgress )
    return;

  try
  {
    QList<SkrSnappingResult> results;
    if ( mCanvasSnapper.snapToBackgroundLayers( e->pos(), results ) != 0 )
      return;

    // The markers of the previous move go first, so that only the present snap is shown.
    clearSnapMarkers();
    for ( const SkrSnappingResult &r : qAsConst( results ) )
    {
      SkrVertexMarker *marker = new SkrVertexMarker( mCanvas );
      marker->setIconType( SkrVertexMarker::ICON_CROSS );
      marker->setColor( Qt::green );
      marker->setPenWidth( 1 );
      marker->setCenter( r.snappedVertex );
      mSnapMarkers << marker;
    }
    mCaptureRubberBand->movePoint( mapPointFromSnapResults( results, e->pos() ) );
  }
  catch ( SkrCsException & )
  {
    reportTransformError( true );
  }
}

void SkrMapToolCapture::canvasPressEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapToolCapture::keyPressEvent( QKeyEvent *e )
{
  if ( e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete )
    undoLastVertex();
}

void SkrMapToolCapture::renderComplete()
{
}

void SkrMapToolCapture::deactivate()
{
  // The capture itself is not dropped here, so the vertices drawn so far survive a switch to
  // another tool.
  clearSnapMarkers();
  SkrMapToolEdit::deactivate();
}

void SkrMapToolCapture::clearDrawings()
{
  clearSnapMarkers();
  // Leaves out the context menu and the canvas refresh that endCapture() would add.
  dropCapture();
}

// Gives the click in layer and in map coordinates. Returns 0 on success, 1 without a vector layer
// and 2 when the transform to the layer fails; both outputs are complete only after 0.
int SkrMapToolCapture::nextPoint( const QPoint &p, SkrPoint &layerPoint, SkrPoint &mapPoint )
{
  SkrVectorLayer *vlayer = activeVectorLayer();
  if ( !vlayer )
  {
    SkrDebug( QStringLiteral( "no vector layer" ) );
    return 1;
  }

  try
  {
    // The raw click is transformed first. It remains the answer when snapping does not return 0,
    // and is overwritten by the snapped point when it does.
    layerPoint = toLayerCoordinates( vlayer, p );
  }
  catch ( SkrCsException & )
  {
    SkrDebug( QStringLiteral( "transformation to layer coordinate failed" ) );
    return 2;
  }

  QList<SkrSnappingResult> results;
  if ( mCanvasSnapper.snapToBackgroundLayers( p, results ) == 0 )
  {
    mapPoint = mapPointFromSnapResults( results, p );
    try
    {
      layerPoint = toLayerCoordinates( vlayer, mapPoint );
    }
    catch ( SkrCsException & )
    {
      SkrDebug( QStringLiteral( "transformation to layer coordinate failed" ) );
      return 2;
    }
  }
  else
  {
    // the click is taken as it is
    mapPoint = toMapCoordinates( p );
  }
  return 0;
}

int SkrMapToolCapture::addVertex( const QPoint &p )
{
  if ( mCaptureMode == CaptureNone )
  {
    SkrDebug( QStringLiteral( "invalid capture mode" ) );
    return 2;
  }

  SkrPoint layerPoint;
  SkrPoint mapPoint;
  const int code = nextPoint( p, layerPoint, mapPoint );
  if ( code != 0 )
  {
    SkrDebug( QStringLiteral( "nextPoint failed: %1" ).arg( code ) );
    return code;
  }

  // vertices captured for another layer are in that layer's coordinates: start afresh
  SkrVectorLayer *layer = activeVectorLayer();
  if ( ( mCaptureRubberBand || !mCapturePoints.isEmpty() ) && mCaptureLayer != layer )
    endCapture();

  // The band is made with the first vertex, so each capture gets one that suits the mode at that
  // moment.
  if ( !mCaptureRubberBand )
    mCaptureRubberBand = createDigitizingRubberBand( mCaptureMode == CapturePolygon );
  mCaptureRubberBand->addPoint( mapPoint );
  mCapturePoints << layerPoint;
  mCaptureLayer = layer;

  startValidation();
  return 0;
}

// Returns true only for a right click whose vertex was stored, which tells the caller to finish
// the shape. Codes 1 and 2 both give false, but only 2 is reported to the user.
bool SkrMapToolCapture::addClickedVertex( QMouseEvent *e )
{
  const int vertexCode = addVertex( e->pos() );
  if ( vertexCode == 2 )
    reportTransformError();
  if ( vertexCode != 0 )
    return false;
  if ( e->button() == Qt::LeftButton )
    beginCapture();
  return e->button() == Qt::RightButton;
}

void SkrMapToolCapture::undoLastVertex()
{
  if ( !mCaptureRubberBand || mCaptureRubberBand->numberOfVertices() == 0 || mCapturePoints.isEmpty() )
    return;

  // The band and the list must lose a vertex together, or the drawing would no longer show what
  // will be stored.
  mCaptureRubberBand->removeLastPoint();
  mCapturePoints.removeLast();
  startValidation();
}

SkrVectorLayer *SkrMapToolCapture::captureLayer() const
{
  return mCaptureLayer;
}

void SkrMapToolCapture::beginCapture()
{
  mCaptureInProgress = true;
}

void SkrMapToolCapture::endCapture()
{
  dropCapture();

  // the right-button release that usually ends a capture must not open the window's menu
  if ( SkerryApp *app = SkerryApp::instance() )
    app->suppressNextContextMenu();

  if ( mCanvas )
    mCanvas->refresh();
}

void SkrMapToolCapture::dropCapture()
{
  delete mCaptureRubberBand;
  // addVertex() and canvasMoveEvent() test this pointer, so it must not keep the address of the
  // deleted band.
  mCaptureRubberBand = nullptr;

  // a check of the shape that is gone reports nothing more
  releaseValidator();
  // Follows the release of the validator, since a late error could otherwise put a marker back.
  clearValidationMarkers();

  mCaptureInProgress = false;
  mCapturePoints.clear();
  mCaptureLayer = nullptr;
}

// Appends a copy of the first vertex without testing whether the ring is closed already, so it
// belongs once at the end of a capture. The rubber band is not changed.
void SkrMapToolCapture::closeCapturedRing()
{
  if ( !mCapturePoints.isEmpty() )
    mCapturePoints << mCapturePoints.constFirst();
}

void SkrMapToolCapture::replaceCapturedPoints( const QList<SkrPoint> &points )
{
  // Only the stored vertices change. The rubber band keeps showing the drawn shape, so this suits
  // the moment just before the capture ends.
  mCapturePoints = points;
}

void SkrMapToolCapture::startValidation()
{
  QSettings settings;
  // Read at every start, so a changed setting takes effect with the next vertex. A missing entry
  // counts as 1, which means on.
  if ( settings.value( QStringLiteral( "/skerry/digitizing/validate_geometries" ), 1 ).toInt() == 0 )
    return;

  releaseValidator();
  mValidationTip.clear();
  clearValidationMarkers();

  std::unique_ptr<SkrGeometry> g;
  switch ( mCaptureMode )
  {
    case CaptureLine:
      if ( mCapturePoints.size() >= 2 )
        g.reset( SkrGeometry::fromPolyline( mCapturePoints.toVector() ) );
      break;
    case CapturePolygon:
      if ( mCapturePoints.size() >= 3 )
      {
        SkrPolyline ring = mCapturePoints.toVector();
        // The ring is closed on a copy, because more clicks may follow and the captured list has
        // to stay open for them.
        ring << mCapturePoints.constFirst();
        g.reset( SkrGeometry::fromPolygon( SkrPolygon() << ring ) );
      }
      break;
    case CaptureNone:
    case CapturePoint:
      break;
  }
  if ( !g || g->isNull() )
    return;

  // the validator checks a copy of its own; results of a check superseded since are dropped
  mGeometryValidator = new SkrGeometryValidator( g.get() );
  // If the running check has number 5, releaseValidator() raises the counter to 6 and the new
  // check takes 7. A result of check 5 that is still queued then no longer matches.
  const int generation = ++mValidationGeneration;
  // The signal can come from the validator's thread. With this object as context, Qt runs the
  // lambda in the object's own thread, where canvas markers may be created.
  connect( mGeometryValidator, &SkrGeometryValidator::errorFound, this, [this, generation]( const SkrGeometry::Error &error )
  {
    if ( generation == mValidationGeneration )
      addError( error );
  } );
  connect( mGeometryValidator, &QThread::finished, this, [this, generation]
  {
    if ( generation == mValidationGeneration )
      validationFinished();
  } );
  mValidating = true;
  mGeometryValidator->start();
  showStatusMessage( tr( "Validation started." ) );
}

void SkrMapToolCapture::addError( SkrGeometry::Error error )
{
  mValidationErrors << error;

  // The error's position is in the coordinates of the layer the vertices were captured for, which
  // need not be the current layer any more.
  SkrVectorLayer *vlayer = mCaptureLayer ? mCaptureLayer.data() : activeVectorLayer();
  if ( !vlayer || !mCanvas )
    return;

  if ( !mValidationTip.isEmpty() )
    mValidationTip += QLatin1Char( '\n' );
  mValidationTip += error.what();

  if ( error.hasWhere() )
  {
    try
    {
      const SkrPoint where = mCanvas->mapRenderer()->layerToMapCoordinates( vlayer, error.where() );
      SkrVertexMarker *marker = new SkrVertexMarker( mCanvas );
      marker->setCenter( where );
      marker->setIconType( SkrVertexMarker::ICON_X );
      marker->setPenWidth( 2 );
      marker->setToolTip( error.what() );
      marker->setColor( Qt::green );
      marker->setZValue( marker->zValue() + 1.0 );
      mErrorMarkers << marker;
    }
    catch ( SkrCsException & )
    {
      // the error stays listed, without a marker
    }
  }

  showStatusMessage( error.what() );
  if ( !mValidationTip.isEmpty() )
  {
    if ( SkerryApp *app = SkerryApp::instance() )
      app->statusBar()->setToolTip( mValidationTip );
  }
}

void SkrMapToolCapture::validationFinished()
{
  mValidating = false;
  showStatusMessage( tr( "Validation finished." ) );
}

void SkrMapToolCapture::currentLayerChanged( SkrMapLayer *layer )
{
  if ( !mModeFollowsLayer )
    return;

  // The reset comes first, so that a null layer, a layer of another kind or an unlisted geometry
  // type leaves no mode behind. A capture under way is not touched here; addVertex() notices the
  // change of layer at the next click.
  mCaptureMode = CaptureNone;
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  if ( !vlayer )
    return;
  switch ( vlayer->geometryType() )
  {
    case Skerry::Point:
      mCaptureMode = CapturePoint;
      break;
    case Skerry::Line:
      mCaptureMode = CaptureLine;
      break;
    case Skerry::Polygon:
      mCaptureMode = CapturePolygon;
      break;
    default:
      break;
  }
}

void SkrMapToolCapture::clearSnapMarkers()
{
  qDeleteAll( mSnapMarkers );
  mSnapMarkers.clear();
}

void SkrMapToolCapture::clearValidationMarkers()
{
  qDeleteAll( mErrorMarkers );
  mErrorMarkers.clear();
  mValidationErrors.clear();
}

void SkrMapToolCapture::releaseValidator()
{
  // A validator that has finished is kept until the next check starts or the capture is dropped,
  // and is freed here.
  if ( !mGeometryValidator )
    return;
  // never released while its thread runs
  ++mValidationGeneration;
  mGeometryValidator->stop();
  // Blocks until the thread has ended, because destroying a QThread that still runs aborts the
  // program.
  mGeometryValidator->wait();
  delete mGeometryValidator;
  mGeometryValidator = nullptr;
  mValidating = false;
}
