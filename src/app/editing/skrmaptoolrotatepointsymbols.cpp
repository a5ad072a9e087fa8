/*
 * Runs a press, move and release cycle that turns a point symbol on the canvas and then stores its
 * angle. The press finds the feature, the fields to write and the pixel to turn around, and sets
 * mRotating only once it has them; the move and the release check that flag before they act. The
 * moves add up the angle swept by the mouse in mCurrentRotationFeature, and the release writes
 * that sum. The tool owns the preview item and deletes it on release, on a new press, on clearing,
 * on deactivation and in the destructor.
 */
#include "skrmaptoolrotatepointsymbols.h"

#include "skerry.h"
#include "skrcsexception.h"
#include "skrfeaturerendererv2.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrpointrotationitem.h"
#include "skrrendercontext.h"
#include "skrrenderer.h"
#include "skrsymbol.h"
#include "skrsymbolv2.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>

#include <cmath>
#include <memory>

SkrMapToolRotatePointSymbols::SkrMapToolRotatePointSymbols( SkrMapCanvas *canvas )
  : SkrMapToolEdit( canvas )
{
}

SkrMapToolRotatePointSymbols::~SkrMapToolRotatePointSymbols()
{
  deleteRotationItem();
}

void SkrMapToolRotatePointSymbols::clearDrawings()
{
  mRotating = false;
  deleteRotationItem();
}

void SkrMapToolRotatePointSymbols::deleteRotationItem()
{
  delete mRotationItem;
  mRotationItem = nullptr;
}

bool SkrMapToolRotatePointSymbols::layerHasRotationField( SkrMapLayer *ml )
{
  SkrVectorLayer *vl = qobject_cast<SkrVectorLayer *>( ml );
  // The cast gives null both for a null pointer and for a layer that is not a vector layer, so
  // either ends here as false.
  if ( !vl || vl->geometryType() != Skerry::Point )
    return false;
  QList<int> fields;
  collectRotationFields( vl, fields );
  return !fields.isEmpty();
}

int SkrMapToolRotatePointSymbols::collectRotationFields( SkrVectorLayer *vl, QList<int> &rotationFields )
{
  rotationFields.clear();
  if ( !vl )
    return 1;

  // the renderer the layer draws with decides; the other one is only kept with the layer
  const SkrRenderer *classic = vl->renderer();
  SkrFeatureRendererV2 *renderer = vl->rendererV2();
  // The classic renderer also wins when the layer is set to use the other one but has none.
  // createRotationItem() makes the same choice, so the two conditions must stay alike for the
  // preview to show the symbols whose fields are written.
  if ( classic && ( !vl->isUsingRendererV2() || !renderer ) )
  {
    // every classic symbol may rotate by a field of its own
    const QList<SkrSymbol *> symbols = classic->symbols();
    for ( const SkrSymbol *symbol : symbols )
    {
      // A negative index means the symbol does not rotate by a field. Symbols that share a field
      // add its index more than once.
      if ( symbol && symbol->rotationClassificationField() >= 0 )
        rotationFields << symbol->rotationClassificationField();
    }
    return 0;
  }
  if ( !renderer )
    return 2;
  const QString field = renderer->rotationField();
  if ( !field.isEmpty() )
    rotationFields << vl->fieldNameIndex( field );
  return 0;
}

int SkrMapToolRotatePointSymbols::roundToFifteen( double value )
{
  // The cast cuts off the fraction, so adding 0.5 rounds to the nearest step: 52 gives 3.97, hence
  // 3 and 45, while 52.5 gives 4, hence 60.
  return static_cast<int>( value / 15 + 0.5 ) * 15;
}

double SkrMapToolRotatePointSymbols::azimuth( const QPoint &centre, const QPoint &pos )
{
  const int dx = pos.x() - centre.x();
  const int dy = pos.y() - centre.y();
  // Pixel y grows downward and atan2 gets dx first, so it measures from straight down; taking it
  // from 180 makes that clockwise from up. With dx -10 and dy 0, atan2 is -90 degrees and the
  // result 270. A position equal to the centre gives 180.
  return 180 - std::atan2( double( dx ), double( dy ) ) * 180.0 / 3.141592653589793;
}

void SkrMapToolRotatePointSymbols::canvasPressEvent( QMouseEvent *e )
{
  if ( !mCanvas )
    return;

  // a press while a drag is under way (another button) starts over
  deleteRotationItem();
  mRotating = false;

  mActiveLayer = activeVectorLayer();
  if ( !mActiveLayer || mActiveLayer->geometryType() != Skerry::Point || !mActiveLayer->isEditable() )
    return;

  QList<SkrSnappingResult> results;
  int snapCode = 0;
  try
  {
    snapCode = mCanvasSnapper.snapToCurrentLayer( e->pos(), results, SkrSnapper::SnapToVertex, -1 );
  }
  catch ( SkrCsException & )
  {
    reportTransformError();
    return;
  }
  if ( snapCode != 0 || results.isEmpty() )
  {
    showMessage( QMessageBox::Critical, tr( "No point feature" ),
                 tr( "No point feature was detected at the clicked position. Please click closer to the feature or enhance the search tolerance under Settings->Options->Digitizing->Serch radius for vertex edits" ) );
    return;
  }

  const SkrSnappingResult &first = results.constFirst();
  mFeatureNumber = first.snappedAtGeometry;

  if ( collectRotationFields( mActiveLayer, mCurrentRotationAttributes ) != 0 )
    return;
  if ( mCurrentRotationAttributes.isEmpty() )
  {
    showMessage( QMessageBox::Critical, tr( "No rotation Attributes" ),
                 tr( "The active point layer does not have a rotation attribute" ) );
    return;
  }

  // The pivot is kept in canvas pixels for the whole drag, so the moves can measure against it
  // without snapping again.
  mSnappedPoint = toCanvasCoordinates( first.snappedVertex );

  stopCanvasRendering();
  SkrFeature pointFeature;
  if ( !mActiveLayer->featureAtId( mFeatureNumber, pointFeature, false, true ) )
    return;

  const SkrAttributeMap attributes = pointFeature.attributeMap();
  // Only the first field supplies the starting angle, though the release writes all of them. An
  // index that the feature's attributes lack, as with a missing field, ends the press without a
  // drag.
  auto it = attributes.constFind( mCurrentRotationAttributes.at( 0 ) );
  if ( it == attributes.constEnd() )
    return;
  mCurrentRotationFeature = it->toDouble();

  createRotationItem( pointFeature );
  if ( mRotationItem )
    mRotationItem->placeAtPoint( first.snappedVertex );

  mCurrentMouseAzimut = azimuthFromSnappedPoint( e->pos() );
  mCtrlPressed = false;
  showItemRotation( static_cast<int>( mCurrentMouseAzimut ) );
  // Set last, so that each early return above leaves the following moves and the release without
  // effect on the feature.
  mRotating = true;
}

void SkrMapToolRotatePointSymbols::canvasMoveEvent( QMouseEvent *e )
{
  if ( !mRotating )
    return;

  double azimuth = azimuthFromSnappedPoint( e->pos() );
  // Only the change since the last move is added. Crossing the top makes it jump by 360, which the
  // wrap below undoes: from 350 to 10 with a stored angle of 100 gives 100 - 340 = -240, then 120,
  // which is the 20 degrees swept.
  mCurrentRotationFeature += azimuth - mCurrentMouseAzimut;
  if ( mCurrentRotationFeature < 0 )
    mCurrentRotationFeature += 360;
  else if ( mCurrentRotationFeature >= 360 )
    mCurrentRotationFeature -= 360;

  if ( azimuth < 0 )
    azimuth += 360;
  else if ( azimuth >= 360 )
    azimuth -= 360;
  mCurrentMouseAzimut = azimuth;

  int displayValue;
  if ( e->modifiers() & Qt::ControlModifier )
  {
    // Only the shown value is rounded. The running sum keeps its fraction, so small moves still
    // add up and letting go of Ctrl returns to the free angle.
    displayValue = roundToFifteen( mCurrentRotationFeature );
    mCtrlPressed = true;
  }
  else
  {
    displayValue = static_cast<int>( mCurrentRotationFeature );
    mCtrlPressed = false;
  }
  showItemRotation( displayValue );
}

void SkrMapToolRotatePointSymbols::canvasReleaseEvent( QMouseEvent *e )
{
  Q_UNUSED( e )

  SkrVectorLayer *vlayer = mActiveLayer.data();
  // The layer pointer is a QPointer and turns null if the layer is deleted during the drag;
  // nothing is written then.
  if ( mRotating && vlayer && vlayer->isEditable() )
  {
    stopCanvasRendering();
    vlayer->beginEditCommand( tr( "Rotate symbol" ) );
    // The Ctrl state is the one seen by the last move, not by the release, so the number written
    // matches the one last shown.
    const int rotation = mCtrlPressed ? roundToFifteen( mCurrentRotationFeature )
                         : static_cast<int>( mCurrentRotationFeature );
    bool ok = true;
    for ( int index : qAsConst( mCurrentRotationAttributes ) )
    {
      if ( !vlayer->changeAttributeValue( mFeatureNumber, index, QVariant( rotation ), true ) )
        ok = false;
    }
    // One refused field drops the whole command, so the fields cannot end up with different
    // angles.
    if ( ok )
      vlayer->endEditCommand();
    else
      vlayer->destroyEditCommand();
  }

  mRotating = false;
  deleteRotationItem();
  if ( mCanvas )
    mCanvas->refresh();
}

// Switching tools in the middle of a drag discards the angle without writing it.
void SkrMapToolRotatePointSymbols::deactivate()
{
  mRotating = false;
  deleteRotationItem();
  SkrMapToolEdit::deactivate();
}

void SkrMapToolRotatePointSymbols::createRotationItem( SkrFeature &f )
{
  deleteRotationItem();
  if ( !mCanvas || !mActiveLayer )
    return;
  SkrMapRenderer *renderer = mCanvas->mapRenderer();
  if ( !renderer || !renderer->rendererContext() )
    return;
  SkrRenderContext *context = renderer->rendererContext();

  QImage pointImage;
  SkrRenderer *classic = mActiveLayer->renderer();
  // Both branches change a clone, so the layer's own renderer keeps its rotation fields and goes
  // on drawing as before.
  if ( classic && ( !mActiveLayer->isUsingRendererV2() || !mActiveLayer->rendererV2() ) )
  {
    // the classic symbol drawn unrotated: the item turns it
    std::unique_ptr<SkrRenderer> clone( classic->clone() );
    if ( clone )
    {
      const QList<SkrSymbol *> symbols = clone->symbols();
      for ( SkrSymbol *symbol : symbols )
      {
        if ( symbol )
          symbol->setRotationClassificationField( -1 );
      }
      clone->renderFeature( *context, f, &pointImage, false );
    }
  }
  else if ( SkrFeatureRendererV2 *layerRenderer = mActiveLayer->rendererV2() )
  {
    // the preview shows the symbol unrotated by the attribute: the item turns it
    std::unique_ptr<SkrFeatureRendererV2> clone( layerRenderer->clone() );
    if ( clone )
    {
      clone->setRotationField( QString() );
      // The symbol is looked up and its image taken between startRender() and stopRender(), while
      // the clone is set up for this context and layer.
      clone->startRender( *context, mActiveLayer );
      if ( SkrSymbolV2 *symbol = clone->symbolForFeature( f ) )
        pointImage = symbol->bigSymbolPreviewImage();
      clone->stopRender( *context );
    }
  }

  mRotationItem = new SkrPointRotationItem( mCanvas );
  mRotationItem->setSymbolWithArrow( pointImage );
}

void SkrMapToolRotatePointSymbols::showItemRotation( double degrees )
{
  // There is no item when createRotationItem() found no canvas, layer or render context; the drag
  // then works without a preview.
  if ( !mRotationItem )
    return;
  mRotationItem->setRotationDegrees( static_cast<int>( degrees ) );
  mRotationItem->update();
}
