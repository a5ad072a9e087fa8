/*
 * Supplies the steps that editing tools share: finding the current layer and checking that it is
 * editable, turning snapping results into map points or new vertices, finding the feature nearest
 * to a point, and telling the user why an action failed. Helpers that change or add vertices stop
 * the canvas's drawing before they call the layer. Failures come back as codes, null or false,
 * except that a failed coordinate transform can leave as an exception.
 */
#include "skrmaptooledit.h"

#include <limits>
#include <memory>

#include "skerryapp.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrrubberband.h"
#include "skrshowntext.h"
#include "skrsnapper.h"
#include "skrtolerance.h"
#include "skrvectorlayer.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStatusBar>

SkrMapToolEdit::SkrMapToolEdit( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  // The snapper works on a canvas, so it is bound here before a derived tool can use it.
  mCanvasSnapper.setMapCanvas( canvas );
}

SkrMapToolEdit::~SkrMapToolEdit() = default;

bool SkrMapToolEdit::isEditTool()
{
  return true;
}

// Without stored settings the band is opaque red and 1 wide. Callers may still change colour and
// width after it is returned.
SkrRubberBand *SkrMapToolEdit::createDigitizingRubberBand( bool isPolygon )
{
  SkrRubberBand *band = new SkrRubberBand( mCanvas, isPolygon );
  QSettings settings;
  const int blue = settings.value( QStringLiteral( "/skerry/digitizing/line_color_blue" ), 0 ).toInt();
  const int green = settings.value( QStringLiteral( "/skerry/digitizing/line_color_green" ), 0 ).toInt();
  const int red = settings.value( QStringLiteral( "/skerry/digitizing/line_color_red" ), 255 ).toInt();
  band->setColor( QColor( red, green, blue, 255 ) );
  band->setWidth( settings.value( QStringLiteral( "/skerry/digitizing/line_width" ), 1 ).toInt() );
  band->show();
  return band;
}

// Only the first result counts, even when several were snapped. The snapped vertex is returned
// untransformed, so the results must be in map coordinates.
SkrPoint SkrMapToolEdit::mapPointFromSnapResults( const QList<SkrSnappingResult> &snapResults, const QPoint &screenCoords )
{
  if ( !snapResults.isEmpty() )
    return snapResults.constFirst().snappedVertex;
  return toMapCoordinates( screenCoords );
}

int SkrMapToolEdit::insertSegmentVerticesForSnap( const QList<SkrSnappingResult> &snapResults, SkrVectorLayer *editedLayer )
{
  if ( !editedLayer || !editedLayer->isEditable() )
    return 1;

  // The transform works on a copy, so the caller's results stay in map coordinates. All points are
  // converted before the layer is called: an exception on a later point leaves the layer
  // unchanged.
  QList<SkrSnappingResult> layerResults = snapResults;
  for ( SkrSnappingResult &r : layerResults )
    r.snappedVertex = toLayerCoordinates( editedLayer, r.snappedVertex );
  stopCanvasRendering();
  return editedLayer->insertSegmentVerticesForSnap( layerResults );
}

SkrVectorLayer *SkrMapToolEdit::activeVectorLayer()
{
  return mCanvas ? qobject_cast<SkrVectorLayer *>( mCanvas->currentLayer() ) : nullptr;
}

// A failed point does not end the loop: the remaining points are still tried and the result stays
// 3. Vertices inserted before or after the failure remain until the caller takes its edit command
// back.
int SkrMapToolEdit::addTopologicalPoints( const QList<SkrPoint> &points, SkrVectorLayer *layer )
{
  if ( !mCanvas )
    return 1;
  if ( !layer )
    layer = activeVectorLayer();
  if ( !layer )
    return 2;

  stopCanvasRendering();
  int result = 0;
  for ( const SkrPoint &p : points )
  {
    // a partner that cannot take its vertex makes the whole edit go back
    if ( layer->addTopologicalPoints( p ) != 0 )
      result = 3;
  }
  return result;
}

void SkrMapToolEdit::stopCanvasRendering()
{
  if ( mCanvas )
    mCanvas->stopRendering( true );
}

bool SkrMapToolEdit::topologicalEditing()
{
  return SkrProject::instance()->readNumEntry( QStringLiteral( "Digitizing" ), QStringLiteral( "/TopologicalEditing" ), 0 ) != 0;
}

void SkrMapToolEdit::showMessage( QMessageBox::Icon icon, const QString &title, const QString &text )
{
  // exec() blocks until the box is closed; the pointer then deletes the box, which has no parent
  // to do so.
  std::unique_ptr<QMessageBox> box( SkrShownText::messageBox( icon, title, text, QMessageBox::Ok ) );
  box->exec();
}

void SkrMapToolEdit::reportTransformError( bool quiet )
{
  const QString title = QCoreApplication::translate( "SkrMapToolEdit", "Coordinate transform error" );
  if ( quiet )
  {
    showStatusMessage( title );
    return;
  }
  showMessage( QMessageBox::Information, title,
               QCoreApplication::translate( "SkrMapToolEdit", "Cannot transform the point to the layers coordinate system" ) );
}

// Distances are measured in layer units from the point to each candidate's whole geometry, not
// just its vertices. When nothing is found, the closest argument keeps its former value.
bool SkrMapToolEdit::closestFeature( SkrVectorLayer *vlayer, const SkrPoint &layerPoint, SkrFeature &closest )
{
  std::unique_ptr<SkrGeometry> pointGeometry( SkrGeometry::fromPoint( layerPoint ) );
  if ( !pointGeometry )
    return false;
  const double r = SkrTolerance::vertexSearchRadius( vlayer, mCanvas->mapRenderer() );
  // The radius becomes a square around the point: with r = 2 at (10, 10), x and y both run from 8
  // to 12. Geometries are fetched because the loop needs them for the distance.
  vlayer->select( SkrAttributeList(), SkrRectangle( layerPoint.x() - r, layerPoint.y() - r, layerPoint.x() + r, layerPoint.y() + r ), true, false );

  double minDistance = std::numeric_limits<double>::max();
  bool found = false;
  SkrFeature f;
  while ( vlayer->nextFeature( f ) )
  {
    if ( !f.geometry() )
      continue;
    const double d = pointGeometry->distance( *f.geometry() );
    // Negative distances are skipped, as they would otherwise beat every real one. The strict
    // comparison keeps the first of several equally near features.
    if ( d >= 0 && d < minDistance )
    {
      minDistance = d;
      closest = f;
      found = true;
    }
  }
  return found;
}

bool SkrMapToolEdit::checkEditable( SkrVectorLayer *vlayer )
{
  if ( vlayer->isEditable() )
    return true;
  showMessage( QMessageBox::Information, QCoreApplication::translate( "SkrMapToolEdit", "Layer not editable" ),
               QCoreApplication::translate( "SkrMapToolEdit", "Cannot edit the vector layer. Use 'Toggle Editing' to make it editable." ) );
  return false;
}

// The two checks give different messages, so the user learns whether to choose another layer or to
// switch editing on. Callers can simply return on null.
SkrVectorLayer *SkrMapToolEdit::editableVectorLayer()
{
  SkrVectorLayer *vlayer = activeVectorLayer();
  if ( !vlayer )
  {
    showMessage( QMessageBox::Information, QCoreApplication::translate( "SkrMapToolEdit", "Not a vector layer" ),
                 QCoreApplication::translate( "SkrMapToolEdit", "The current layer is not a vector layer" ) );
    return nullptr;
  }
  return checkEditable( vlayer ) ? vlayer : nullptr;
}

void SkrMapToolEdit::showStatusMessage( const QString &text )
{
  // The application object may be absent, in which case the text is dropped.
  if ( SkerryApp *app = SkerryApp::instance() )
    app->statusBar()->showMessage( text );
}
