/*
 * Carries a picked label or diagram along with the mouse and writes its new position into the
 * feature's two position attributes. A press picks the label and builds the bands; mLabelBand then
 * marks a running drag, so moves and releases without it do nothing. Moves only shift the bands,
 * and the layer is changed on release. Press point and anchor offset are in map coordinates, and
 * the target is turned into layer coordinates before it is stored.
 */
#include "skrmaptoolmovelabel.h"

#include <QMouseEvent>

#include "skrcsexception.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrrubberband.h"
#include "skrvectorlayer.h"

SkrMapToolMoveLabel::SkrMapToolMoveLabel( SkrMapCanvas *canvas )
  : SkrMapToolLabel( canvas )
{
}

void SkrMapToolMoveLabel::canvasPressEvent( QMouseEvent *e )
{
  removeRubberBands();
  if ( !pickLabel( e, mCurrentLabel ) )
    return;
  SkrMapLayer *layer = SkrMapLayerRegistry::instance()->mapLayer( mCurrentLabel.layerID );
  if ( !layer || !layer->isEditable() )
    return;
  int xCol = -1, yCol = -1;
  if ( !positionColumns( layer, xCol, yCol ) )
    return;

  mPressPoint = toMapCoordinates( e->pos() );
  SkrPoint anchor;
  if ( !labelAnchorPoint( anchor ) )
    anchor = SkrPoint( mCurrentLabel.labelRect.xMinimum(), mCurrentLabel.labelRect.yMinimum() );
  mAnchorOffsetX = mPressPoint.x() - anchor.x();
  mAnchorOffsetY = mPressPoint.y() - anchor.y();
  buildRubberBands();
}

void SkrMapToolMoveLabel::canvasMoveEvent( QMouseEvent *e )
{
  if ( !mLabelBand )
    return;
  const SkrPoint p = toMapCoordinates( e->pos() );
  const double dx = p.x() - mPressPoint.x();
  const double dy = p.y() - mPressPoint.y();
  // The shift counts from the press, not from the last move, so small errors cannot add up.
  mLabelBand->setTranslationOffset( dx, dy );
  mLabelBand->updatePosition();
  mLabelBand->update();
  if ( mFixPointBand )
  {
    mFixPointBand->setTranslationOffset( dx, dy );
    mFixPointBand->updatePosition();
    mFixPointBand->update();
  }
}

void SkrMapToolMoveLabel::canvasReleaseEvent( QMouseEvent *e )
{
  if ( !mLabelBand || !mCanvas )
    return;
  // The bands go first, so that no early return below leaves an outline behind.
  removeRubberBands();

  SkrVectorLayer *vlayer = labelLayer();
  if ( !vlayer || !vlayer->isEditable() )
    return;
  const SkrPoint release = toMapCoordinates( e->pos() );
  const double dx = release.x() - mPressPoint.x();
  const double dy = release.y() - mPressPoint.y();

  double x = 0, y = 0;
  bool xOk = false, yOk = false;
  int xCol = -1, yCol = -1;
  if ( !readDataDefinedPosition( vlayer, mCurrentLabel.featureId, x, xOk, y, yOk, xCol, yCol ) )
    return;

  SkrMapRenderer *renderer = mCanvas->mapRenderer();
  SkrPoint target;
  try
  {
    if ( xOk && yOk )
    {
      // The stored position is in layer coordinates and the mouse shift in map coordinates, so the
      // two are added only after the transform.
      SkrPoint stored( x, y );
      if ( renderer->hasCrsTransformEnabled() )
        stored = renderer->layerToMapCoordinates( vlayer, stored );
      target = SkrPoint( stored.x() + dx, stored.y() + dy );
    }
    else
    {
      // no position yet: the anchor at the press, moved as far as the mouse
      target = SkrPoint( release.x() - mAnchorOffsetX, release.y() - mAnchorOffsetY );
    }
    if ( renderer->hasCrsTransformEnabled() )
      target = renderer->mapToLayerCoordinates( vlayer, target );
  }
  catch ( SkrCsException & )
  {
    return;
  }

  vlayer->beginEditCommand( tr( "Label moved" ) );
  // Both columns change or neither: the first refusal ends the test and the whole command is
  // dropped.
  if ( !vlayer->changeAttributeValue( mCurrentLabel.featureId, xCol, target.x(), true ) ||
       !vlayer->changeAttributeValue( mCurrentLabel.featureId, yCol, target.y(), true ) )
  {
    vlayer->destroyEditCommand();
    return;
  }
  vlayer->endEditCommand();
  mCanvas->refresh();
}
