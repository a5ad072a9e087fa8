/*
 * Edits the vertices of one feature of the current vector layer: selecting, dragging, inserting
 * and deleting them. A press decides what was hit and prepares a move, a selection or a switch to
 * another feature; mouse moves only draw a preview; the release writes the move to the layer as
 * one undo step. The rubber bands, the lists that index them and the vertex grid belong to one
 * drag and are dropped together by clearBands(). The canvas event methods wrap the handle methods
 * to catch failed coordinate transforms.
 */
#include "skrmaptoolnodetool.h"

#include "skrcsexception.h"
#include "skrfeaturevertex.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrrubberband.h"
#include "skrselectedfeature.h"
#include "skrsnapper.h"
#include "skrtolerance.h"
#include "skrvector.h"
#include "skrvectorlayer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QMultiMap>
#include <QRubberBand>

#include <algorithm>
#include <cmath>

namespace
{
  //! Vertices of other features closer than this (squared, layer units) to an edited vertex move with it.
  const double NODE_TOOL_TOPOLOGY_SQR_TOLERANCE = 1e-9;
  //! Tolerance of the layer's snapping for the vertices and segments of other features.
  const double NODE_TOOL_TOPOLOGY_TOLERANCE = 1e-9;
  //! Side of the grid cells of the edited vertices (layer units): larger than the tolerance's root.
  const double NODE_TOOL_GRID_CELL = 1e-4;

  //! Whether a segment snapping result lies on one of the segment's ends.
  bool nodeToolAtSegmentEnd( const SkrSnappingResult &r )
  {
    const SkrPoint &p = r.snappedVertex;
    // The tolerance grows with the coordinates, as their rounding error does. Near the origin the
    // scale is 1 and points up to 1e-12 apart count as one; at x = 500000 epsilon is 2.5e-13, a
    // distance of 5e-7.
    const double scale = std::max( { 1.0, std::fabs( p.x() ), std::fabs( p.y() ) } );
    const double epsilon = 1e-24 * scale * scale;
    return ( r.beforeVertexNr >= 0 && p.sqrDist( r.beforeVertex ) <= epsilon )
           || ( r.afterVertexNr >= 0 && p.sqrDist( r.afterVertex ) <= epsilon );
  }

  QPair<qint64, qint64> nodeToolGridCell( const SkrPoint &p )
  {
    // Rounds down rather than towards zero, so that cells on both sides of the origin have the
    // same size: x = 0.00025 gives cell 2 and x = -0.00005 gives cell -1, where a plain cast would
    // put it into cell 0.
    return qMakePair( static_cast<qint64>( std::floor( p.x() / NODE_TOOL_GRID_CELL ) ),
                      static_cast<qint64>( std::floor( p.y() / NODE_TOOL_GRID_CELL ) ) );
  }
}

SkrMapToolNodeTool::SkrMapToolNodeTool( SkrMapCanvas *canvas )
  : SkrMapToolVertexEdit( canvas )
{
  mToolName = tr( "Node tool" );
}

SkrMapToolNodeTool::~SkrMapToolNodeTool()
{
  clearBands();
  removeSelectionRectangle();
  delete mSelectedFeature.data();
}

SkrSelectedFeature *SkrMapToolNodeTool::selectedFeature() const
{
  return mSelectedFeature;
}

int SkrMapToolNodeTool::movingBandPointCount() const
{
  int n = 0;
  for ( const SkrRubberBand *band : mMovingBands )
    n += band->numberOfVertices();
  return n;
}

// Runs whenever the edited feature's object is deleted, also when this class deletes it. The bands
// preview that feature, so they go with it.
void SkrMapToolNodeTool::selectedFeatureDestroyed()
{
  SkrDebug( QStringLiteral( "Entered." ) );
  clearBands();
  mSelectedFeature = nullptr;
}

void SkrMapToolNodeTool::canvasPressEvent( QMouseEvent *e )
{
  try
  {
    handlePress( e );
  }
  catch ( SkrCsException & )
  {
    reportTransformError();
  }
}

void SkrMapToolNodeTool::canvasMoveEvent( QMouseEvent *e )
{
  try
  {
    handleMove( e );
  }
  catch ( SkrCsException & )
  {
    // Bands may be half built or half moved here. Dropping them also resets the band assignments,
    // so the next move of the drag can build them anew.
    clearBands();
    reportTransformError( true );
  }
}

void SkrMapToolNodeTool::canvasReleaseEvent( QMouseEvent *e )
{
  try
  {
    handleRelease( e );
  }
  catch ( SkrCsException & )
  {
    // The drag is over although it failed. A leftover mMoving would turn the next drag into a
    // move, and a leftover mDeselectOnRelease would change the selection at the next release.
    mMoving = false;
    mDeselectOnRelease = -1;
    mRecentSnappingResults.clear();
    reportTransformError();
  }
}

void SkrMapToolNodeTool::canvasDoubleClickEvent( QMouseEvent *e )
{
  try
  {
    handleDoubleClick( e );
  }
  catch ( SkrCsException & )
  {
    reportTransformError();
  }
}

// Without an edited feature the press only picks one. Otherwise it looks for a vertex of the
// edited feature first, then for a segment of it, and last for another feature, which is only
// remembered in mAnother: the switch waits for a release at the same place.
void SkrMapToolNodeTool::handlePress( QMouseEvent *e )
{
  SkrDebug( QStringLiteral( "Entering." ) );
  SkrVectorLayer *vlayer = activeVectorLayer();
  mClicked = true;
  // Used until the release: it tells a click from a drag, is the origin of an unsnapped move and
  // the fixed corner of the selection rectangle.
  mPressCoordinates = e->pos();
  mPressLayer = vlayer;
  if ( !vlayer )
    return;

  // a feature of a layer that is no longer current is not edited any more
  if ( mSelectedFeature && mSelectedFeature->layer() != vlayer )
  {
    // The bands go first, while the feature is there to have its band assignments reset. Deleting
    // it runs selectedFeatureDestroyed(), which clears the pointer, so this same press goes on to
    // pick a feature of the current layer.
    clearBands();
    delete mSelectedFeature.data();
  }

  stopCanvasRendering();
  if ( !mSelectedFeature )
  {
    mSelectAnother = false;
    QList<SkrSnappingResult> snapResults;
    mCanvasSnapper.snapToCurrentLayer( e->pos(), snapResults, SkrSnapper::SnapToVertexAndSegment, -1.0 );
    if ( snapResults.isEmpty() )
    {
      showSnapToleranceWarning();
      return;
    }
    mSelectedFeature = new SkrSelectedFeature( snapResults.constFirst().snappedAtGeometry, vlayer, mCanvas );
    connect( mSelectedFeature, &QObject::destroyed, this, &SkrMapToolNodeTool::selectedFeatureDestroyed );
    mIsPoint = vlayer->geometryType() == Skerry::Point;
  }
  else
  {
    const SkrPoint layerCoordPoint = toLayerCoordinates( vlayer, e->pos() );
    const double tolerance = SkrTolerance::vertexSearchRadius( vlayer, mCanvas->mapRenderer() );

    int atVertex = -1;
    int beforeVertex = -1;
    int afterVertex = -1;
    double sqrDist = -1;
    const SkrPoint closestLayerVertex = mSelectedFeature->featureGeometry()->closestVertex( layerCoordPoint, atVertex, beforeVertex, afterVertex, sqrDist );
    // The distance stays -1 when no vertex was found. That would pass the comparison with the
    // tolerance, so the test below needs atVertex >= 0 as well.
    const double dist = sqrDist >= 0 ? std::sqrt( sqrDist ) : -1;

    QList<SkrSnappingResult> snapResults;
    mCanvasSnapper.snapToCurrentLayer( e->pos(), snapResults, SkrSnapper::SnapToVertex, tolerance );

    if ( atVertex >= 0 && dist <= tolerance )
    {
      // a vertex of the edited feature
      mMoving = true;
      // The anchor of the drag: when the move snaps to something, offsets are measured from this
      // vertex and not from the cursor.
      mClosestMapVertex = toMapCoordinates( vlayer, closestLayerVertex );
      if ( mSelectedFeature->isVertexSelected( atVertex ) )
      {
        // the drag moves the whole selection; a click settles the selection on release
        mDeselectOnRelease = atVertex;
      }
      else if ( mCtrl )
      {
        mSelectedFeature->toggleVertex( atVertex, true );
      }
      else
      {
        mSelectedFeature->clearSelection();
        mSelectedFeature->setVertexSelected( atVertex, true );
      }
    }
    else
    {
      if ( !mIsPoint )
        mCanvasSnapper.snapToCurrentLayer( e->pos(), snapResults, SkrSnapper::SnapToSegment, tolerance );

      if ( snapResults.isEmpty() )
      {
        if ( !mCtrl )
          mSelectedFeature->clearSelection();
      }
      else
      {
        // another feature, unless the edited one is among the hits
        mAnother = snapResults.constFirst().snappedAtGeometry;
        mSelectAnother = true;
        SkrSnappingResult hit;
        for ( const SkrSnappingResult &r : qAsConst( snapResults ) )
        {
          if ( r.snappedAtGeometry == mSelectedFeature->fid() )
          {
            hit = r;
            mSelectAnother = false;
            mAnother = 0;
            break;
          }
        }

        if ( !mSelectAnother )
        {
          mMoving = true;
          // A grabbed segment is anchored at a vertex too: the nearest one of the edited feature,
          // although it did not pass the test for being grabbed itself.
          mClosestMapVertex = toMapCoordinates( vlayer, closestLayerVertex );
          if ( mIsPoint )
          {
            if ( !mCtrl )
            {
              mSelectedFeature->clearSelection();
              mSelectedFeature->setVertexSelected( hit.snappedVertexNr, true );
            }
            else
            {
              mSelectedFeature->toggleVertex( hit.snappedVertexNr, true );
            }
          }
          else if ( !mCtrl )
          {
            // both ends of the segment
            mSelectedFeature->clearSelection();
            mSelectedFeature->setVertexSelected( hit.afterVertexNr, true );
            mSelectedFeature->setVertexSelected( hit.beforeVertexNr, true );
          }
          else
          {
            mSelectedFeature->toggleVertex( hit.afterVertexNr, true );
            mSelectedFeature->toggleVertex( hit.beforeVertexNr, true );
          }
        }
      }
    }
  }
  SkrDebug( QStringLiteral( "Leaving." ) );
}

// The first move of a drag builds the preview bands and later ones shift them. When nothing was
// grabbed, the drag spans a selection rectangle instead. The layer is not changed here.
void SkrMapToolNodeTool::handleMove( QMouseEvent *e )
{
  SkrVectorLayer *vlayer = activeVectorLayer();
  // Moves without a pressed button end here, because the release resets mClicked.
  if ( !mSelectedFeature || !mClicked || !vlayer || mSelectedFeature->layer() != vlayer )
    return;

  // any movement cancels a switch to another feature
  mSelectAnother = false;

  if ( mMoving )
  {
    if ( mMovingBands.isEmpty() )
    {
      stopCanvasRendering();
      if ( mIsPoint )
      {
        const QList<SkrFeatureVertex *> &vertexMap = mSelectedFeature->vertices();
        for ( const SkrFeatureVertex *v : vertexMap )
        {
          if ( v->selected() )
            mMovingBands << createPointBand( v->position(), vlayer );
        }
      }
      buildMovingBands();
      // The topology bands are moved in steps from the previous mouse position, and this is the
      // first of these positions. The edited feature's own bands use the whole offset since the
      // press, so they lose nothing by the return below.
      mPosMapCoordBackup = mapPointFromSnapResults( QList<SkrSnappingResult>(), e->pos() );
      return;
    }

    QList<SkrSnappingResult> snapResults;
    mCanvasSnapper.snapToBackgroundLayers( e->pos(), snapResults, QList<SkrPoint>() << mClosestMapVertex );
    const SkrPoint posMapCoord = mapPointFromSnapResults( snapResults, e->pos() );
    // With a snap, the anchor itself must land on the target. Press at (100, 50), anchor at (102,
    // 50), target (110, 60): the offset is (8, 10), which takes the anchor to (110, 60). Measured
    // from the press it would be (10, 10), 2 units too far in x.
    const SkrPoint pressMapCoords = snapResults.isEmpty() ? toMapCoordinates( mPressCoordinates ) : mClosestMapVertex;
    const SkrVector offset( pressMapCoords, posMapCoord );

    if ( mIsPoint )
    {
      for ( SkrRubberBand *band : qAsConst( mMovingBands ) )
        band->setTranslationOffset( offset.x(), offset.y() );
      return;
    }

    // only the runs that move have bands: the work per move follows the selection, not the feature
    for ( int i = 0; i < mMovingVertices.size(); ++i )
    {
      // The stored position is the one from before the drag and the offset is the total one, so
      // rounding errors do not add up over many moves.
      const MovingVertex &mv = mMovingVertices.at( i );
      // Relies on the entries of a band following each other, as buildMovingBands() appends them:
      // for the bands 0, 0, 1 the flag is false, true, true.
      const bool lastOfBand = i + 1 == mMovingVertices.size() || mMovingVertices.at( i + 1 ).band != mv.band;
      mMovingBands.at( mv.band )->movePoint( mv.index, SkrPoint( mv.mapPosition.x() + offset.x(), mv.mapPosition.y() + offset.y() ), 0, lastOfBand );
    }

    // Here the bands hold the current positions, so only the way since the last move is added:
    // from (110, 60) to (113, 60) the step is (3, 0). This is why mPosMapCoordBackup must be
    // updated after the loop.
    const SkrVector step( mPosMapCoordBackup, posMapCoord );
    for ( int t = 0; t < mTopologyBands.size(); ++t )
    {
      SkrRubberBand *band = mTopologyBands.at( t );
      const QList<int> points = mTopologyBandPoints.value( t );
      const int n = band->numberOfVertices() - 1;
      for ( int j : points )
      {
        if ( j >= n )
          break;
        const SkrPoint *p = band->getPoint( 0, j );
        if ( !p )
          break;
        band->movePoint( j, SkrPoint( p->x() + step.x(), p->y() + step.y() ) );
      }
    }
    mPosMapCoordBackup = posMapCoord;
    return;
  }

  // a drag from outside the edited feature selects vertices in a rectangle
  if ( !mSelectionRectangle )
  {
    mSelectionRectangle = true;
    mRubberBand = new QRubberBand( QRubberBand::Rectangle, mCanvas );
    mRect = QRect();
    mRect.setTopLeft( mPressCoordinates );
  }
  mRect.setBottomRight( e->pos() );
  // A drag to the left or upwards gives mRect a negative width or height. It stays so, to keep the
  // press as its fixed corner; only the copy handed to the rubber band is normalized.
  mRubberBand->setGeometry( mRect.normalized() );
  mRubberBand->show();
}

// Ends the press. A release at the same place may switch to the feature remembered in mAnother;
// after a drag the selected vertices are moved or those in the rectangle selected. The press state
// is reset at the end, also when the layer check leaves everything as it was.
void SkrMapToolNodeTool::handleRelease( QMouseEvent *e )
{
  mClicked = false;
  if ( !mSelectedFeature )
    return;

  // The bands were only a preview: the move below is worked out again from the press and release
  // positions.
  clearBands();
  SkrVectorLayer *vlayer = activeVectorLayer();
  mSelectionRectangle = false;
  removeSelectionRectangle();

  // the layer remembered at the press is the only one written; another current layer gets nothing
  if ( vlayer && vlayer == mPressLayer && mSelectedFeature->layer() == vlayer )
  {
    // The comparison is exact, so a shift of a single pixel already makes a drag.
    if ( mPressCoordinates == e->pos() )
    {
      if ( mSelectAnother )
      {
        stopCanvasRendering();
        // The object is reused for the other feature, so the connection to
        // selectedFeatureDestroyed() made at the first pick still holds.
        mSelectedFeature->loadFeature( mAnother, vlayer, mCanvas );
        mIsPoint = vlayer->geometryType() == Skerry::Point;
        mSelectAnother = false;
      }
    }
    else if ( mMoving )
    {
      mMoving = false;
      stopCanvasRendering();
      QList<SkrSnappingResult> snapResults;
      // The same snapping and the same anchor as in handleMove(), so that the vertices end up
      // where the preview showed them.
      mCanvasSnapper.snapToBackgroundLayers( e->pos(), snapResults, QList<SkrPoint>() << mClosestMapVertex );
      const SkrPoint releaseLayerCoords = toLayerCoordinates( vlayer, mapPointFromSnapResults( snapResults, e->pos() ) );

      // one undo step for the vertices given to the snapped-to segments and the move
      vlayer->beginEditCommand( QObject::tr( "Moved vertices" ) );
      bool ok = true;
      SkrPoint pressLayerCoords;
      if ( snapResults.isEmpty() )
      {
        pressLayerCoords = toLayerCoordinates( vlayer, mPressCoordinates );
      }
      else
      {
        pressLayerCoords = toLayerCoordinates( vlayer, mClosestMapVertex );
        if ( topologicalEditing() )
        {
          // the edited feature's own segments keep their numbering for the move
          QList<SkrSnappingResult> others;
          for ( const SkrSnappingResult &r : qAsConst( snapResults ) )
          {
            if ( !( r.layer == vlayer && r.snappedAtGeometry == mSelectedFeature->fid() ) )
              others << r;
          }
          // Any result but 0 is a failure: the move is then skipped, and destroying the edit
          // command takes back the vertices inserted so far.
          ok = insertSegmentVerticesForSnap( others, vlayer ) == 0;
        }
      }
      if ( ok )
        ok = mSelectedFeature && mSelectedFeature->translateSelectedVertexes( SkrVector( pressLayerCoords, releaseLayerCoords ) );
      if ( ok )
        vlayer->endEditCommand();
      else
        vlayer->destroyEditCommand();
      mCanvas->refresh();
    }
    else
    {
      // Compared in layer coordinates, in which the vertices keep their positions. Without Ctrl
      // the selection is emptied first, so toggling selects whatever lies inside; with Ctrl,
      // vertices selected before are switched off.
      const SkrRectangle rect( toLayerCoordinates( vlayer, mPressCoordinates ), toLayerCoordinates( vlayer, e->pos() ) );
      if ( !mCtrl )
        mSelectedFeature->clearSelection();
      const QList<SkrFeatureVertex *> &vertexMap = mSelectedFeature->vertices();
      for ( int i = 0; i < vertexMap.size(); ++i )
      {
        if ( rect.contains( vertexMap.at( i )->position() ) )
          mSelectedFeature->toggleVertex( i, false );
      }
    }
  }

  mMoving = false;
  // The press left the selection alone because its vertex was already selected and the whole
  // selection might have been dragged. Now the selection shrinks to that vertex or, with Ctrl, the
  // vertex is toggled.
  if ( mDeselectOnRelease != -1 && mSelectedFeature )
  {
    if ( mCtrl )
    {
      mSelectedFeature->toggleVertex( mDeselectOnRelease, true );
    }
    else
    {
      mSelectedFeature->clearSelection();
      mSelectedFeature->setVertexSelected( mDeselectOnRelease, true );
    }
  }
  mDeselectOnRelease = -1;
  mRecentSnappingResults.clear();
}

// Inserts a vertex into the segment of the edited feature under the cursor. With topological
// editing, other features whose segments pass through the same point get a vertex there as well,
// so that shared borders stay shared; all of it is one undo step.
void SkrMapToolNodeTool::handleDoubleClick( QMouseEvent *e )
{
  SkrVectorLayer *vlayer = activeVectorLayer();
  if ( !vlayer || !mSelectedFeature || mSelectedFeature->layer() != vlayer )
    return;

  const bool topological = topologicalEditing();
  // Qt sends the second press of a double click as this event and not as a press, so handlePress()
  // does not run for it; the release that follows must not be taken for the end of a move.
  mMoving = false;

  stopCanvasRendering();
  QList<SkrSnappingResult> snapResults;
  const double tolerance = SkrTolerance::vertexSearchRadius( vlayer, mCanvas->mapRenderer() );
  mCanvasSnapper.snapToCurrentLayer( e->pos(), snapResults, SkrSnapper::SnapToSegment, tolerance );
  // the edited feature's segment, also where another feature's segment lies on it as near
  const SkrFeatureId fid = mSelectedFeature->fid();
  // Points into snapResults, so that list must stay unchanged for as long as hit is used.
  const SkrSnappingResult *hit = nullptr;
  for ( const SkrSnappingResult &r : qAsConst( snapResults ) )
  {
    if ( r.snappedAtGeometry == fid )
    {
      hit = &r;
      break;
    }
  }
  // inside a segment only: a vertex where one is already would be a duplicate
  if ( !hit || hit->snappedVertexNr != -1 || nodeToolAtSegmentEnd( *hit ) )
    return;

  const SkrPoint layerCoords = toLayerCoordinates( vlayer, hit->snappedVertex );
  QMultiMap<double, SkrSnappingResult> partners;
  if ( topological )
    vlayer->snapWithContext( layerCoords, NODE_TOOL_TOPOLOGY_TOLERANCE, partners, SkrSnapper::SnapToSegment );

  vlayer->beginEditCommand( tr( "Inserted vertex" ) );
  bool ok = vlayer->insertVertex( layerCoords.x(), layerCoords.y(), fid, hit->afterVertexNr );
  if ( ok && topological )
  {
    for ( const SkrSnappingResult &r : qAsConst( partners ) )
    {
      // A partner whose segment ends at this point already has a vertex there, and another one
      // would be a duplicate.
      if ( r.snappedAtGeometry == fid || nodeToolAtSegmentEnd( r ) )
        continue;
      if ( !vlayer->insertVertex( layerCoords.x(), layerCoords.y(), r.snappedAtGeometry, r.afterVertexNr ) )
      {
        ok = false;
        break;
      }
    }
  }
  // a partner that refuses its vertex takes the whole insertion back
  if ( ok )
    vlayer->endEditCommand();
  else
    vlayer->destroyEditCommand();
  mCanvas->refresh();
}

void SkrMapToolNodeTool::keyPressEvent( QKeyEvent *e )
{
  if ( e->key() == Qt::Key_Control )
    mCtrl = true;
}

void SkrMapToolNodeTool::keyReleaseEvent( QKeyEvent *e )
{
  if ( e->key() == Qt::Key_Control )
  {
    mCtrl = false;
    return;
  }
  if ( mSelectedFeature && e->key() == Qt::Key_Delete )
  {
    // The feature may belong to a layer that is no longer current; Delete then does nothing.
    if ( mSelectedFeature->layer() != activeVectorLayer() )
      return;
    stopCanvasRendering();
    mSelectedFeature->deleteSelectedVertexes();
    if ( mCanvas )
      mCanvas->refresh();
  }
}

void SkrMapToolNodeTool::deactivate()
{
  SkrMapToolNodeTool::clearDrawings();
  SkrMapToolVertexEdit::deactivate();
}

// Returns the tool to a state without an edited feature. The bands are cleared before the feature
// is deleted, since clearBands() resets the assignments kept in its vertices.
void SkrMapToolNodeTool::clearDrawings()
{
  clearBands();
  delete mSelectedFeature.data();
  mSelectedFeature = nullptr;
  removeSelectionRectangle();
  mSelectionRectangle = false;
  mSelectAnother = false;
  // The release of the key may go to another widget once the tool is left, and Ctrl would then
  // seem to be held for good.
  mCtrl = false;
  mMoving = true;
  mClicked = false;
  SkrMapToolVertexEdit::clearDrawings();
}

void SkrMapToolNodeTool::removeSelectionRectangle()
{
  if ( mRubberBand )
  {
    mRubberBand->close();
    delete mRubberBand;
    mRubberBand = nullptr;
  }
}

// Ends the preview and can be called at any time, also with nothing to clear. The lists hold
// indexes into the two band lists and must be emptied with them. The grid holds vertex positions
// that an edit outdates, and vertices still marked as in a band would be skipped by the next
// buildMovingBands().
void SkrMapToolNodeTool::clearBands()
{
  qDeleteAll( mMovingBands );
  mMovingBands.clear();
  qDeleteAll( mTopologyBands );
  mTopologyBands.clear();
  mTopologyMovingVertexes.clear();
  mTopologyBandPoints.clear();
  mMovingVertices.clear();
  mVertexGrid.clear();
  if ( mSelectedFeature )
    mSelectedFeature->clearBandAssignments();
}

// Returns the list index of the edited vertex nearest to the point, or -1 when none is within the
// tolerance. The grid is filled at the first call of a drag and spares a search through all
// vertices for each point of a neighbouring feature.
int SkrMapToolNodeTool::coincidentEditedVertex( const SkrPoint &point )
{
  const QList<SkrFeatureVertex *> &vertexMap = mSelectedFeature->vertices();
  if ( mVertexGrid.isEmpty() )
  {
    for ( int i = 0; i < vertexMap.size(); ++i )
      mVertexGrid[nodeToolGridCell( vertexMap.at( i )->position() )] << i;
  }

  const QPair<qint64, qint64> cell = nodeToolGridCell( point );
  int best = -1;
  double bestSqrDist = 0;
  // A match may lie just across a cell border, so the adjoining cells are searched too. One cell
  // each way is enough: the tolerance is about 3.2e-5 and a cell measures 1e-4.
  for ( qint64 dx = -1; dx <= 1; ++dx )
  {
    for ( qint64 dy = -1; dy <= 1; ++dy )
    {
      const auto it = mVertexGrid.constFind( qMakePair( cell.first + dx, cell.second + dy ) );
      if ( it == mVertexGrid.constEnd() )
        continue;
      for ( int i : it.value() )
      {
        const double d = point.sqrDist( vertexMap.at( i )->position() );
        // the nearest vertex, the first of equally near ones (a ring's start before its end)
        if ( best < 0 || d < bestSqrDist || ( d == bestSqrDist && i < best ) )
        {
          best = i;
          bestSqrDist = d;
        }
      }
    }
  }
  // Both sides are squared distances: vertices 3e-5 apart give 9e-10 and coincide, at 4e-5 it is
  // 1.6e-9 and they do not.
  return best >= 0 && bestSqrDist <= NODE_TOOL_TOPOLOGY_SQR_TOLERANCE ? best : -1;
}

// Makes one band for each run of adjacent selected vertices, with the unselected neighbours at
// both ends as fixed points. In an open line of vertices 0 to 5 with 2 and 3 selected, the band
// holds 1, 2, 3, 4 and its points 1 and 2 are recorded as moving. Vertex 3 is then skipped by the
// outer loop, being in a band already.
void SkrMapToolNodeTool::buildMovingBands()
{
  SkrVectorLayer *vlayer = mSelectedFeature->layer();
  if ( !vlayer )
    return;
  const bool topological = topologicalEditing();
  const QList<SkrFeatureVertex *> &vertexMap = mSelectedFeature->vertices();

  int bandNumber = 0;
  for ( int i = 0; i < vertexMap.size(); ++i )
  {
    if ( !vertexMap.at( i )->selected() || vertexMap.at( i )->inBand() )
      continue;

    // back to the start of the run of selected vertices through i
    int before = -1;
    int after = -1;
    mSelectedFeature->adjacentVertices( i, before, after );
    int start = i;
    while ( before != -1 && vertexMap.at( before )->selected() )
    {
      if ( before == i )
        break; // the whole ring is selected
      start = before;
      mSelectedFeature->adjacentVertices( before, before, after );
    }

    SkrRubberBand *band = new SkrRubberBand( mCanvas, false );
    band->setWidth( 2 );
    band->setColor( Qt::blue );
    // Not the same as bandNumber: for a point layer handleMove() has already put its square
    // markers into the list. With two selected points, the first run has list index 2 but band
    // number 0.
    const int listIndex = mMovingBands.size();
    mMovingBands << band;

    int index = 0;
    SkrPoint lastPoint;
    auto addToBand = [&]( int vertex, bool doUpdate )
    {
      SkrFeatureVertex *v = vertexMap.at( vertex );
      lastPoint = toMapCoordinates( vlayer, v->position() );
      band->addPoint( lastPoint, doUpdate );
      v->assignBand( true, bandNumber, index );
      // The fixed neighbours are left out, so handleMove() never shifts them and the lines to them
      // stretch.
      if ( v->selected() )
        mMovingVertices << MovingVertex { listIndex, index, lastPoint };
      ++index;
    };

    // the fixed neighbour before the run (for a fully selected ring: vertex i itself)
    if ( before != -1 )
      addToBand( before, false );

    while ( start != -1 && vertexMap.at( start )->selected() && !vertexMap.at( start )->inBand() )
    {
      if ( topological )
        buildTopologyBands( vlayer, start );
      addToBand( start, false );
      int next = -1;
      mSelectedFeature->adjacentVertices( start, before, next );
      start = next;
    }

    // the fixed neighbour after the run
    if ( start != -1 && !vertexMap.at( start )->selected() )
      addToBand( start, true );
    else if ( index > 0 )
      band->movePoint( index - 1, lastPoint );

    ++bandNumber;
  }
}

// Previews how other features follow the selected vertex. Each feature with a vertex at the same
// place gets a band along its run of coinciding vertices. If its vertices 4, 5 and 6 move along
// and the hit is 5, the walk back stops at 3; the band then holds 3 to 7, with points 1, 2 and 3
// moving.
void SkrMapToolNodeTool::buildTopologyBands( SkrVectorLayer *layer, int vertexIndex )
{
  const QList<SkrFeatureVertex *> &vertexMap = mSelectedFeature->vertices();
  const SkrFeatureId fid = mSelectedFeature->fid();

  QMultiMap<double, SkrSnappingResult> partners;
  layer->snapWithContext( vertexMap.at( vertexIndex )->position(), NODE_TOOL_TOPOLOGY_TOLERANCE, partners, SkrSnapper::SnapToVertex );

  auto movesWithEdited = [&]( const SkrPoint &p )
  {
    const int edited = coincidentEditedVertex( p );
    return edited >= 0 && vertexMap.at( edited )->selected();
  };

  for ( const SkrSnappingResult &r : qAsConst( partners ) )
  {
    // A band covers a whole run, so later vertices of the same run meet features they have already
    // been given a band for; without this test each would add the band again.
    if ( r.snappedAtGeometry == fid || mTopologyMovingVertexes.value( r.snappedAtGeometry ).contains( r.snappedVertexNr ) )
      continue;

    SkrFeature f;
    if ( !layer->featureAtId( r.snappedAtGeometry, f, true, false ) || !f.geometry() || f.geometry()->isNull() )
      continue;
    const SkrGeometry &g = *f.geometry();

    SkrRubberBand *band = new SkrRubberBand( mCanvas, false );
    band->setWidth( 1 );
    band->setColor( Qt::red );
    mTopologyBands << band;
    const qint64 bandNumber = mTopologyBands.size() - 1;

    // back along the other feature while its vertices coincide with selected edited ones
    const int start = r.snappedVertexNr;
    int v = start;
    int previous = -1;
    int before = -1;
    int after = -1;
    while ( v != -1 )
    {
      previous = v;
      g.adjacentVertices( v, before, after );
      v = before;
      if ( v == -1 || v == start )
        break;
      if ( !movesWithEdited( g.vertexAt( v ) ) )
        break;
    }

    QList<int> movingPoints;
    QList<int> &featureVertices = mTopologyMovingVertexes[r.snappedAtGeometry];
    int k = 0;
    // The walk ran off the start of an open line: its first vertex moves too, there is no fixed
    // point before it, and the moving points count from 0.
    if ( v == -1 )
    {
      v = previous;
    }
    else
    {
      // the fixed neighbour before the run, or the start of a ring that moves all round
      band->addPoint( toMapCoordinates( layer, g.vertexAt( v ) ) );
      // In a ring that moves all round, the start vertex opens the band and must move as well. It
      // is not yet in featureVertices, so the loop below can take it once more and close the
      // outline.
      if ( v == start )
        movingPoints << 0;
      k = 1;
      g.adjacentVertices( v, before, after );
      v = after;
    }

    while ( v != -1 )
    {
      const SkrPoint p = g.vertexAt( v );
      if ( !movesWithEdited( p ) )
      {
        band->addPoint( toMapCoordinates( layer, p ) );
        break;
      }
      // Ends the walk round a ring, which has no last vertex to stop at.
      if ( featureVertices.contains( v ) )
        break;
      band->addPoint( toMapCoordinates( layer, p ) );
      movingPoints << k;
      ++k;
      featureVertices << v;
      g.adjacentVertices( v, before, after );
      v = after;
    }
    // The key is the band's place in mTopologyBands, by which handleMove() looks up the points to
    // shift.
    mTopologyBandPoints.insert( bandNumber, movingPoints );
  }
}

// Draws a square around the point, 4 pixels to each side at the current scale. The first corner is
// repeated to close it: for a centre of (10, 20) and s = 2 the corners are (8, 18), (12, 18), (12,
// 22), (8, 22) and (8, 18) again. The caller puts the band into mMovingBands, and clearBands()
// deletes it.
SkrRubberBand *SkrMapToolNodeTool::createPointBand( const SkrPoint &point, SkrVectorLayer *layer )
{
  SkrRubberBand *band = new SkrRubberBand( mCanvas, true );
  band->setColor( Qt::red );
  band->setWidth( 2 );
  const double s = SkrTolerance::toleranceInMapUnits( 4.0, layer, mCanvas->mapRenderer(), SkrTolerance::Pixels );
  const SkrPoint c = toMapCoordinates( layer, point );
  band->addPoint( SkrPoint( c.x() - s, c.y() - s ) );
  band->addPoint( SkrPoint( c.x() + s, c.y() - s ) );
  band->addPoint( SkrPoint( c.x() + s, c.y() + s ) );
  band->addPoint( SkrPoint( c.x() - s, c.y() + s ) );
  band->addPoint( SkrPoint( c.x() - s, c.y() - s ) );
  return band;
}
