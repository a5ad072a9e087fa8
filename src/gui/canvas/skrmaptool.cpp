/*
 * Gives map tools their default behaviour: mostly empty event handlers, an activation state tied
 * to an action and a cursor, and conversions between pixels, map and layer coordinates. Pixel
 * positions go through the canvas's map-to-pixel transform; layer coordinates also need
 * layerTransform(), which returns null when points can pass unchanged. featuresAround() builds on
 * these to query a layer. A subclass that overrides activate() or deactivate() must call the base
 * version, or mActive, the action and the cursor get out of step.
 */
#include "skrmaptool.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QWheelEvent>

#include <cmath>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrvectorlayer.h"

// The canvas is also the QObject parent, so it deletes the tool unless that was deleted earlier.
SkrMapTool::SkrMapTool( SkrMapCanvas *canvas )
  : QObject( canvas )
  , mCanvas( canvas )
  , mCursor( Qt::CrossCursor )
{
}

SkrMapTool::~SkrMapTool()
{
  // Derived parts are already destroyed here, so a virtual call back into this tool reaches only
  // the versions of this class.
  if ( mCanvas )
    mCanvas->unsetMapTool( this );
}

void SkrMapTool::canvasMoveEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapTool::canvasDoubleClickEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapTool::canvasPressEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapTool::canvasReleaseEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapTool::keyPressEvent( QKeyEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapTool::keyReleaseEvent( QKeyEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapTool::renderComplete()
{
}

void SkrMapTool::clearDrawings()
{
}

bool SkrMapTool::isTransient()
{
  return false;
}

bool SkrMapTool::isEditTool()
{
  return false;
}

void SkrMapTool::activate()
{
  mActive = true;
  if ( mAction )
    mAction->setChecked( true );
  if ( mCanvas )
    mCanvas->viewport()->setCursor( mCursor );
}

void SkrMapTool::deactivate()
{
  mActive = false;
  if ( mAction )
    mAction->setChecked( false );
}

void SkrMapTool::wheelEvent( QWheelEvent *e )
{
  // leave the wheel to the canvas
  e->ignore();
}

void SkrMapTool::setAction( QAction *action )
{
  mAction = action;
}

QAction *SkrMapTool::action()
{
  return mAction;
}

SkrMapCanvas *SkrMapTool::canvas()
{
  return mCanvas;
}

void SkrMapTool::setCursor( const QCursor &cursor )
{
  mCursor = cursor;
  // An inactive tool only stores the cursor; activate() applies it later.
  if ( mActive && mCanvas && mCanvas->mapTool() == this )
    mCanvas->viewport()->setCursor( mCursor );
}

SkrPoint SkrMapTool::toMapCoordinates( const QPoint &point )
{
  if ( !mCanvas )
    return SkrPoint();
  return mCanvas->getCoordinateTransform()->toMapCoordinates( point );
}

const SkrCoordinateTransform *SkrMapTool::layerTransform( SkrMapLayer *layer )
{
  if ( !mCanvas || !layer )
    return nullptr;
  SkrMapRenderer *renderer = mCanvas->mapRenderer();
  if ( !renderer->hasCrsTransformEnabled() )
    return nullptr;
  const SkrCoordinateReferenceSystem &source = layer->crs();
  const SkrCoordinateReferenceSystem &dest = renderer->destinationCrs();
  // Without two valid, different systems there is nothing to convert, and the callers use the
  // coordinates unchanged.
  if ( !source.isValid() || !dest.isValid() || source == dest )
    return nullptr;
  // One transform is cached and rebuilt when either CRS differs. The returned pointer belongs to
  // mTransform, so a later call for a layer with another CRS can invalidate it.
  if ( !mTransform || mTransform->sourceCrs() != source || mTransform->destCRS() != dest )
    mTransform.reset( new SkrCoordinateTransform( source, dest ) );
  return mTransform.get();
}

SkrPoint SkrMapTool::toLayerCoordinates( SkrMapLayer *layer, const QPoint &point )
{
  return toLayerCoordinates( layer, toMapCoordinates( point ) );
}

SkrPoint SkrMapTool::toLayerCoordinates( SkrMapLayer *layer, const SkrPoint &point )
{
  const SkrCoordinateTransform *ct = layerTransform( layer );
  if ( !ct )
    return point;
  // The transform runs from layer to map, so map to layer is the reverse direction.
  return ct->transform( point, SkrCoordinateTransform::ReverseTransform );
}

SkrPoint SkrMapTool::toMapCoordinates( SkrMapLayer *layer, const SkrPoint &point )
{
  const SkrCoordinateTransform *ct = layerTransform( layer );
  if ( !ct )
    return point;
  return ct->transform( point, SkrCoordinateTransform::ForwardTransform );
}

SkrRectangle SkrMapTool::toLayerCoordinates( SkrMapLayer *layer, const SkrRectangle &rect )
{
  const SkrCoordinateTransform *ct = layerTransform( layer );
  if ( !ct )
    return rect;
  return ct->transformBoundingBox( rect, SkrCoordinateTransform::ReverseTransform );
}

QPoint SkrMapTool::toCanvasCoordinates( const SkrPoint &point )
{
  if ( !mCanvas )
    return QPoint();
  double x = point.x();
  double y = point.y();
  mCanvas->getCoordinateTransform()->transformInPlace( x, y );
  // Rounding a non-finite value to int is undefined, so the result is then (0, 0), the same as for
  // the top-left pixel.
  if ( !std::isfinite( x ) || !std::isfinite( y ) )
    return QPoint();
  return QPoint( qRound( x ), qRound( y ) );
}

QList<SkrFeature> SkrMapTool::featuresAround( SkrVectorLayer *layer, const SkrPoint &mapPoint )
{
  double identifyValue = QSettings().value( QStringLiteral( "/Map/identifyRadius" ), Skerry::DEFAULT_IDENTIFY_RADIUS ).toDouble();
  if ( !( identifyValue > 0.0 ) )
    identifyValue = Skerry::DEFAULT_IDENTIFY_RADIUS;
  // A value of 0.5 on a map 1000 wide gives 5, so the search square spans 10 map units.
  const double searchRadius = mCanvas->extent().width() * ( identifyValue / 100.0 );
  const SkrRectangle r = toLayerCoordinates( layer, SkrRectangle( mapPoint.x() - searchRadius, mapPoint.y() - searchRadius,
                         mapPoint.x() + searchRadius, mapPoint.y() + searchRadius ) );
  QList<SkrFeature> features;
  layer->select( layer->pendingAllAttributesList(), r, true, true );
  SkrFeature f;
  while ( layer->nextFeature( f ) )
    features << f;
  return features;
}
