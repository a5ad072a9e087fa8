/*
 * Holds one feature's geometry while it is edited: a marker object per vertex with its selection
 * state, each vertex's neighbours, and the errors found by a background validity check. Edits go
 * to the layer, not to the local copy; the layer's geometryChanged signal brings the result back,
 * and the vertex list is then rebuilt and checked again. During an edit of several vertices that
 * signal is disconnected until the last selected vertex, so the list stays stable while it is
 * walked. An index in the list is also the vertex number passed to the layer, so list order must
 * match the geometry. The object schedules its own deletion when its feature or layer goes away or
 * another layer becomes current, so holders need a guarded pointer.
 */
#include "skrselectedfeature.h"

#include "skerryapp.h"
#include "skrcsexception.h"
#include "skrfeature.h"
#include "skrfeaturevertex.h"
#include "skrgeometryvalidator.h"
#include "skrlegend.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrsnapper.h"
#include "skrvector.h"
#include "skrvectorlayer.h"
#include "skrvertexmarker.h"

#include <QMultiMap>
#include <QSettings>
#include <QStatusBar>

namespace
{
  //! Vertices of other features closer than this to a moved or deleted vertex follow it.
  const double SELECTED_FEATURE_TOPOLOGY_TOLERANCE = 1e-9;

  // Read from the project on each call, so a changed setting applies from the next edit; a missing
  // entry counts as off.
  bool selectedFeatureTopologicalEditing()
  {
    return SkrProject::instance()->readNumEntry( QStringLiteral( "Digitizing" ), QStringLiteral( "/TopologicalEditing" ), 0 ) != 0;
  }

  // Without an application instance the message is dropped. A null tip leaves the status bar's
  // tooltip as it was.
  void selectedFeatureStatus( const QString &text, const QString *tip = nullptr )
  {
    SkerryApp *app = SkerryApp::instance();
    if ( !app )
      return;
    app->statusBar()->showMessage( text );
    if ( tip )
      app->statusBar()->setToolTip( *tip );
  }
}

// The empty geometry lasts only until loadFeature() deletes it and reads the real one from the
// layer.
SkrSelectedFeature::SkrSelectedFeature( SkrFeatureId featureId, SkrVectorLayer *layer, SkrMapCanvas *canvas )
  : mGeometry( new SkrGeometry() )
{
  SkrDebug( QStringLiteral( "Entering." ) );
  loadFeature( featureId, layer, canvas );
}

SkrSelectedFeature::~SkrSelectedFeature()
{
  SkrDebug( QStringLiteral( "Entering." ) );
  clearVertices();
  clearErrorMarkers();
  releaseValidator();
  delete mGeometry;
}

// Can be called again to switch to another feature. Unique connections keep repeated calls on the
// same layer or canvas from running a slot twice per signal.
void SkrSelectedFeature::loadFeature( SkrFeatureId featureId, SkrVectorLayer *layer, SkrMapCanvas *canvas )
{
  if ( mLayer && mLayer != layer )
  {
    // the previous layer's changes are no longer this object's business
    disconnect( mLayer, nullptr, this, nullptr );
    // The disconnect above also cut geometryChanged, so the flag must follow; otherwise
    // resumeGeometryTracking() would take the new layer as already connected.
    mTracking = false;
  }

  mFeatureId = featureId;
  mLayer = layer;
  mCanvas = canvas;

  // The null geometry left here makes createVertexMap(), reached through rebuildVertices() below,
  // fetch the feature from the layer.
  releaseValidator();
  delete mGeometry;
  mGeometry = nullptr;

  if ( SkerryApp *app = SkerryApp::instance() )
  {
    if ( app->legend() )
      connect( app->legend(), &SkrLegend::currentLayerChanged, this, &SkrSelectedFeature::currentLayerChanged, Qt::UniqueConnection );
  }
  if ( mLayer )
  {
    connect( mLayer, &SkrVectorLayer::featureDeleted, this, &SkrSelectedFeature::featureDeleted, Qt::UniqueConnection );
    connect( mLayer, &QObject::destroyed, this, &QObject::deleteLater, Qt::UniqueConnection );
  }
  if ( mCanvas )
  {
    connect( mCanvas->mapRenderer(), &SkrMapRenderer::destinationSrsChanged, this, &SkrSelectedFeature::updateVertexMarkersPosition, Qt::UniqueConnection );
    connect( mCanvas, &SkrMapCanvas::extentsChanged, this, &SkrSelectedFeature::updateVertexMarkersPosition, Qt::UniqueConnection );
  }
  resumeGeometryTracking();

  rebuildVertices();
}

SkrVectorLayer *SkrSelectedFeature::layer() const
{
  return mLayer;
}

bool SkrSelectedFeature::isVertexSelected( int vertexNr ) const
{
  return vertexNr >= 0 && vertexNr < mVertexMap.size() && mVertexMap.at( vertexNr )->selected();
}

// A ring's first and closing entries are one point to the user, so both take the state. An index
// out of range is ignored.
void SkrSelectedFeature::setVertexSelected( int vertexNr, bool selected )
{
  if ( vertexNr < 0 || vertexNr >= mVertexMap.size() )
    return;
  SkrFeatureVertex *v = mVertexMap.at( vertexNr );
  v->markSelected( selected );
  v->refreshMarker();
  const int twin = v->twin();
  if ( twin >= 0 && twin < mVertexMap.size() )
  {
    mVertexMap.at( twin )->markSelected( selected );
    mVertexMap.at( twin )->refreshMarker();
  }
}

void SkrSelectedFeature::clearSelection()
{
  for ( SkrFeatureVertex *v : qAsConst( mVertexMap ) )
  {
    v->markSelected( false );
    v->refreshMarker();
  }
}

// With withTwin false only this entry changes, so a ring's first and closing entries can end up in
// different states.
void SkrSelectedFeature::toggleVertex( int vertexNr, bool withTwin )
{
  if ( vertexNr < 0 || vertexNr >= mVertexMap.size() )
    return;
  SkrFeatureVertex *v = mVertexMap.at( vertexNr );
  const bool selected = !v->selected();
  v->markSelected( selected );
  v->refreshMarker();
  const int twin = v->twin();
  if ( withTwin && twin >= 0 && twin < mVertexMap.size() )
  {
    // the twin takes the same new state, not the opposite of its own
    mVertexMap.at( twin )->markSelected( selected );
    mVertexMap.at( twin )->refreshMarker();
  }
}

// Counts list entries, not distinct points: a fully selected closed ring of four corners gives 5.
// The move and delete loops count down from this number to recognise their last change.
int SkrSelectedFeature::selectedVertexCount() const
{
  int n = 0;
  for ( const SkrFeatureVertex *v : mVertexMap )
  {
    if ( v->selected() )
      ++n;
  }
  return n;
}

// Gives -1 for a side without a neighbour, and for both sides when the index is out of range.
void SkrSelectedFeature::adjacentVertices( int vertexNr, int &beforeVertex, int &afterVertex ) const
{
  beforeVertex = afterVertex = -1;
  if ( vertexNr < 0 || vertexNr >= mAdjacency.size() )
    return;
  beforeVertex = mAdjacency.at( vertexNr ).first;
  afterVertex = mAdjacency.at( vertexNr ).second;
}

// Must be called right after the sequence's vertices are appended, since it grows the adjacency
// list to the size of the vertex list and fills just these entries.
void SkrSelectedFeature::addSequenceAdjacency( int first, int count, bool polygon )
{
  mAdjacency.resize( mVertexMap.size() );
  // A closed ring needs at least four entries, a triangle plus its closing point. Anything shorter
  // or unclosed is linked like an open line, with -1 at its ends. The count test comes first, so
  // an empty sequence is never indexed.
  const bool wraps = polygon && count >= 4 && mVertexMap.at( first )->position() == mVertexMap.at( first + count - 1 )->position();
  for ( int v = 0; v < count; ++v )
  {
    QPair<int, int> &n = mAdjacency[first + v];
    if ( wraps && ( v == 0 || v == count - 1 ) )
    {
      // Both ends skip over each other to the real neighbours. For a ring at first = 5 with count
      // = 5, entries 5 and 9 both get 8 before and 6 after.
      n.first = first + count - 2;
      n.second = first + 1;
      continue;
    }
    n.first = v > 0 ? first + v - 1 : -1;
    n.second = v < count - 1 ? first + v + 1 : -1;
  }
}

void SkrSelectedFeature::clearBandAssignments()
{
  for ( SkrFeatureVertex *v : qAsConst( mVertexMap ) )
    v->assignBand( false, 0, 0 );
}

// Moves the selected vertices by an offset in layer coordinates, as one edit command. Returns true
// when there is nothing to move, and false after a failure, when the whole command has been taken
// back.
bool SkrSelectedFeature::translateSelectedVertexes( const SkrVector &offset )
{
  int remaining = selectedVertexCount();
  if ( remaining == 0 || !mLayer )
    return true;

  if ( mCanvas )
    mCanvas->stopRendering( true );
  mLayer->beginEditCommand( QObject::tr( "Moved vertices" ) );
  const bool topological = selectedFeatureTopologicalEditing();
  // A rebuild in mid-loop would delete the vertex objects and with them the selection still to be
  // worked through.
  suspendGeometryTracking();

  bool ok = true;
  bool tracking = false;
  for ( int i = mVertexMap.size() - 1; i >= 0 && remaining > 0; --i )
  {
    SkrFeatureVertex *v = mVertexMap.at( i );
    if ( !v->selected() )
      continue;

    QMultiMap<double, SkrSnappingResult> partners;
    // Partners are searched at the old position, so this has to come before the move.
    if ( topological )
      mLayer->snapWithContext( v->position(), SELECTED_FEATURE_TOPOLOGY_TOLERANCE, partners, SkrSnapper::SnapToVertex );

    // the last change rebuilds the vertex list
    if ( --remaining == 0 )
    {
      resumeGeometryTracking();
      tracking = true;
    }

    // Computed before the move because on the last vertex the layer's signal may rebuild the list
    // and leave v dangling; from here on only local values are used.
    const SkrPoint target( v->position().x() + offset.x(), v->position().y() + offset.y() );
    if ( !mLayer->moveVertex( target.x(), target.y(), mFeatureId, i ) )
    {
      ok = false;
      break;
    }
    for ( const SkrSnappingResult &r : qAsConst( partners ) )
    {
      // Vertices of the edited feature move only by being selected, even where they coincide.
      if ( r.snappedAtGeometry == mFeatureId )
        continue;
      if ( !mLayer->moveVertex( target.x(), target.y(), r.snappedAtGeometry, r.snappedVertexNr ) )
      {
        ok = false;
        break;
      }
    }
    if ( !ok )
      break;
  }

  if ( !ok )
  {
    SkrDebug( QStringLiteral( "Moving vertices failed - resetting" ) );
    // If tracking was already resumed for the last vertex, resetEdit() has to suspend it again
    // before rolling back.
    resetEdit( !tracking );
    return false;
  }
  mLayer->endEditCommand();
  return true;
}

// Deletes the selection as one edit command, or takes all of it back when a deletion fails.
void SkrSelectedFeature::deleteSelectedVertexes()
{
  int remaining = selectedVertexCount();
  if ( remaining == 0 || !mLayer )
    return;

  if ( mCanvas )
    mCanvas->stopRendering( true );
  const bool topological = selectedFeatureTopologicalEditing();
  mLayer->beginEditCommand( QObject::tr( "Deleted vertices" ) );
  suspendGeometryTracking();

  bool tracking = false;
  int deleted = 0;
  bool failed = false;
  // Runs from the highest index down: deleting vertex 7 renumbers those after it, while a selected
  // vertex 3 keeps its number.
  for ( int i = mVertexMap.size() - 1; i >= 0 && remaining > 0; --i )
  {
    SkrFeatureVertex *v = mVertexMap.at( i );
    if ( !v->selected() )
      continue;

    // a ring's first and closing point are one vertex: it goes once
    const int twin = v->twin();
    // For a ring of entries 0 to 4 with 0 and 4 selected, remaining starts at 2. At i = 4 entry 0
    // is unselected and remaining drops to 1, then to 0 below, so tracking resumes and one
    // deletion is made.
    if ( twin >= 0 && twin < mVertexMap.size() && mVertexMap.at( twin )->selected() )
    {
      mVertexMap.at( twin )->markSelected( false );
      --remaining;
    }

    QMultiMap<double, SkrSnappingResult> partners;
    if ( topological )
      mLayer->snapWithContext( v->position(), SELECTED_FEATURE_TOPOLOGY_TOLERANCE, partners, SkrSnapper::SnapToVertex );

    if ( --remaining <= 0 )
    {
      // Resumed before the deletion so that this last change triggers the rebuild. The loop then
      // ends on remaining without touching the new list.
      resumeGeometryTracking();
      tracking = true;
    }

    if ( !mLayer->deleteVertex( mFeatureId, i ) )
    {
      SkrDebug( QStringLiteral( "Deleting vertex %1 failed - resetting" ).arg( i ) );
      failed = true;
      break;
    }
    ++deleted;

    for ( const SkrSnappingResult &r : qAsConst( partners ) )
    {
      if ( r.snappedAtGeometry == mFeatureId )
        continue;
      if ( !mLayer->deleteVertex( r.snappedAtGeometry, r.snappedVertexNr ) )
      {
        SkrDebug( QStringLiteral( "Deleting vertex %1 of feature %2 failed - resetting" ).arg( r.snappedVertexNr ).arg( r.snappedAtGeometry ) );
        failed = true;
        break;
      }
    }
    if ( failed )
      break;
  }

  if ( failed || deleted == 0 )
  {
    resetEdit( !tracking );
    return;
  }
  mLayer->endEditCommand();
}

// Pass true when geometry tracking is off at the call. Tracking has to be off during the rollback,
// or each change undone could rebuild the vertices and restart validation.
void SkrSelectedFeature::resetEdit( bool trackingSuspended )
{
  // the layer goes back to where it was before the command, then the vertices follow it once
  if ( !trackingSuspended )
    suspendGeometryTracking();
  mLayer->destroyEditCommand();
  resumeGeometryTracking();
  updateGeometry( nullptr );
  rebuildVertices();
}

// Replaces the local copy with the given geometry or, for null, with the layer's present one. The
// argument must not be mGeometry itself, which is deleted before the copy is made. The vertex list
// is not touched; callers rebuild it afterwards.
void SkrSelectedFeature::updateGeometry( const SkrGeometry *geometry )
{
  SkrDebug( QStringLiteral( "Entering." ) );
  // the check reads the copy's contents of its own, but it belongs to the old geometry
  releaseValidator();
  delete mGeometry;
  mGeometry = nullptr;

  if ( geometry )
  {
    mGeometry = new SkrGeometry( *geometry );
    return;
  }

  SkrFeature f;
  if ( mLayer && mLayer->featureAtId( mFeatureId, f, true, true ) && f.geometry() )
  {
    mGeometry = new SkrGeometry( *f.geometry() );
    return;
  }
  // the feature is gone (deleted by someone else): nothing is left to edit
  mGeometry = new SkrGeometry();
  // Deletion waits for the event loop, so callers still running can go on with the empty geometry.
  deleteLater();
}

// The new vertex's number is its place in the list, so calls must follow the geometry's own vertex
// order.
void SkrSelectedFeature::addVertex( const SkrPoint &position, const QString &tooltip )
{
  mVertexMap << new SkrFeatureVertex( mCanvas, mLayer, position, tooltip, SkrVertexMarker::ICON_BOX, 2 );
}

// Appends to the lists, so they must be empty at the call; rebuildVertices() sees to that. Numbers
// run on across parts and rings: after a first ring of 5 entries, the second starts at 5.
void SkrSelectedFeature::createVertexMap()
{
  SkrDebug( QStringLiteral( "Entering." ) );
  if ( !mGeometry )
  {
    SkrDebug( QStringLiteral( "Loading feature" ) );
    if ( mCanvas )
      mCanvas->stopRendering( true );
    updateGeometry( nullptr );
  }
  if ( !mGeometry || mGeometry->isNull() )
    return;

  // a ring's first and last entries are twins of each other
  auto ringTwins = [this]( int first, int count )
  {
    // A lone point would become its own twin, and an empty ring has no entry to mark. With first =
    // 5 and count = 4, entries 5 and 8 are paired.
    if ( count < 2 )
      return;
    mVertexMap.at( first )->setTwin( first + count - 1 );
    mVertexMap.at( first + count - 1 )->setTwin( first );
  };

  switch ( mGeometry->type() )
  {
    case Skerry::Point:
    {
      if ( mGeometry->isMultipart() )
      {
        const SkrMultiPoint points = mGeometry->asMultiPoint();
        for ( int i = 0; i < points.size(); ++i )
          addVertex( points[i], tr( "point %1" ).arg( i ) );
        // Points have no neighbours, but the adjacency list still needs one entry per vertex.
        mAdjacency.fill( qMakePair( -1, -1 ), mVertexMap.size() );
      }
      else
      {
        addVertex( mGeometry->asPoint(), tr( "single point" ) );
        mAdjacency.fill( qMakePair( -1, -1 ), mVertexMap.size() );
      }
      break;
    }

    case Skerry::Line:
    {
      if ( mGeometry->isMultipart() )
      {
        const SkrMultiPolyline lines = mGeometry->asMultiPolyline();
        for ( int i = 0; i < lines.size(); ++i )
        {
          const int first = mVertexMap.size();
          for ( int j = 0; j < lines[i].size(); ++j )
            addVertex( lines[i][j], tr( "polyline %1, vertex %2" ).arg( i ).arg( j ) );
          addSequenceAdjacency( first, lines[i].size(), false );
        }
      }
      else
      {
        const SkrPolyline line = mGeometry->asPolyline();
        for ( int i = 0; i < line.size(); ++i )
          addVertex( line[i], tr( "vertex %1" ).arg( i ) );
        addSequenceAdjacency( 0, line.size(), false );
      }
      break;
    }

    case Skerry::Polygon:
    {
      const SkrPolygon polygon = mGeometry->asPolygon();
      // An empty result is taken to mean a multipart geometry, which is read in the other branch.
      if ( !polygon.isEmpty() )
      {
        for ( int i = 0; i < polygon.size(); ++i )
        {
          const int first = mVertexMap.size();
          for ( int j = 0; j < polygon[i].size(); ++j )
            addVertex( polygon[i][j], tr( "ring %1, vertex %2" ).arg( i ).arg( j ) );
          ringTwins( first, polygon[i].size() );
          addSequenceAdjacency( first, polygon[i].size(), true );
        }
      }
      else
      {
        const SkrMultiPolygon polygons = mGeometry->asMultiPolygon();
        for ( int k = 0; k < polygons.size(); ++k )
        {
          for ( int l = 0; l < polygons[k].size(); ++l )
          {
            const int first = mVertexMap.size();
            for ( int m = 0; m < polygons[k][l].size(); ++m )
              addVertex( polygons[k][l][m], tr( "polygon %1, ring %2, vertex %3" ).arg( k ).arg( l ).arg( m ) );
            ringTwins( first, polygons[k][l].size() );
            addSequenceAdjacency( first, polygons[k][l].size(), true );
          }
        }
      }
      break;
    }

    default:
      break;
  }
}

void SkrSelectedFeature::clearVertices()
{
  qDeleteAll( mVertexMap );
  mVertexMap.clear();
  mAdjacency.clear();
}

// The selection lives in the vertex objects, so it is lost here, as are pointers to them held
// elsewhere.
void SkrSelectedFeature::rebuildVertices()
{
  clearVertices();
  createVertexMap();
  validateGeometry();
}

// Starts a check in the background and returns at once; errors arrive later through addError().
// Null means the current geometry. With the setting at 0 it returns before touching earlier
// results.
void SkrSelectedFeature::validateGeometry( const SkrGeometry *geometry )
{
  QSettings settings;
  if ( settings.value( QStringLiteral( "/skerry/digitizing/validate_geometries" ), 1 ).toInt() == 0 )
    return;

  if ( !geometry )
    geometry = mGeometry;

  mTip.clear();
  releaseValidator();
  clearErrorMarkers();
  if ( !geometry || geometry->isNull() )
    return;

  // the validator checks a copy of its own; results of a check superseded since are dropped
  mValidator = new SkrGeometryValidator( geometry );
  // Each check carries its own number. If check 1 is replaced, releaseValidator() raises the
  // counter to 2 and the new check gets 3, so a late result still carrying 1 is ignored.
  const int generation = ++mValidationGeneration;
  connect( mValidator, &SkrGeometryValidator::errorFound, this, [this, generation]( const SkrGeometry::Error &error )
  {
    if ( generation == mValidationGeneration )
      addError( error );
  } );
  connect( mValidator, &QThread::finished, this, [this, generation]
  {
    if ( generation == mValidationGeneration )
      validationFinished();
  } );
  mValidating = true;
  mValidator->start();
  selectedFeatureStatus( tr( "Validation started." ) );
}

// The tooltip collects all messages of this check, one per line, while the status bar shows just
// the latest.
void SkrSelectedFeature::addError( SkrGeometry::Error error )
{
  mGeomErrors << error;
  if ( !mTip.isEmpty() )
    mTip += QLatin1Char( '\n' );
  mTip += error.what();

  if ( error.hasWhere() && mCanvas && mLayer )
  {
    try
    {
      // Errors are located in layer coordinates but markers in map coordinates. The conversion can
      // throw, so it comes before the marker is created.
      const SkrPoint where = mCanvas->mapRenderer()->layerToMapCoordinates( mLayer, error.where() );
      SkrVertexMarker *marker = new SkrVertexMarker( mCanvas );
      marker->setCenter( where );
      marker->setIconType( SkrVertexMarker::ICON_X );
      marker->setColor( Qt::green );
      marker->setZValue( marker->zValue() + 1 );
      marker->setPenWidth( 2 );
      marker->setToolTip( error.what() );
      mGeomErrorMarkers << marker;
    }
    catch ( SkrCsException & )
    {
      // listed without a marker
    }
  }

  selectedFeatureStatus( error.what(), &mTip );
}

void SkrSelectedFeature::validationFinished()
{
  mValidating = false;
  selectedFeatureStatus( tr( "Validation finished (%n error(s) found).", "number of geometry errors", mGeomErrors.size() ) );
}

// Vertex positions are kept in layer coordinates and do not change here; a new extent or map
// projection only changes where their markers belong.
void SkrSelectedFeature::updateVertexMarkersPosition()
{
  for ( SkrFeatureVertex *v : qAsConst( mVertexMap ) )
  {
    v->placeAt( v->position() );
    v->refreshMarker();
  }
}

// Deletion is deferred because the signal can arrive while one of this object's own methods is
// still calling the layer.
void SkrSelectedFeature::featureDeleted( SkrFeatureId featureId )
{
  if ( featureId == mFeatureId )
    deleteLater();
}

// The layer reports changes to any of its features; only the edited one matters here. The copy is
// replaced first, since the rebuild reads it.
void SkrSelectedFeature::geometryChanged( SkrFeatureId featureId, const SkrGeometry &geometry )
{
  SkrDebug( QStringLiteral( "Entering." ) );
  if ( !mLayer || featureId != mFeatureId )
    return;
  updateGeometry( &geometry );
  rebuildVertices();
}

void SkrSelectedFeature::currentLayerChanged( SkrMapLayer *layer )
{
  SkrDebug( QStringLiteral( "Entering." ) );
  // the node tool acts on the current layer: a feature of another layer is no longer edited
  if ( layer != mLayer )
    deleteLater();
}

// Without a canvas the current layer counts as null, so an object that still has a layer lets go
// of its feature.
void SkrSelectedFeature::canvasLayersChanged()
{
  currentLayerChanged( mCanvas ? mCanvas->currentLayer() : nullptr );
}

// mTracking mirrors whether geometryChanged is connected, so repeated calls do no harm.
void SkrSelectedFeature::suspendGeometryTracking()
{
  if ( mLayer && mTracking )
    disconnect( mLayer, &SkrVectorLayer::geometryChanged, this, &SkrSelectedFeature::geometryChanged );
  mTracking = false;
}

void SkrSelectedFeature::resumeGeometryTracking()
{
  if ( mLayer && !mTracking )
    connect( mLayer, &SkrVectorLayer::geometryChanged, this, &SkrSelectedFeature::geometryChanged, Qt::UniqueConnection );
  // Stays false without a layer, so a later call with a layer set still connects.
  mTracking = !mLayer.isNull();
}

// Stops the check and blocks until its thread has ended. Raising the generation first makes
// results already queued for delivery count as outdated.
void SkrSelectedFeature::releaseValidator()
{
  if ( !mValidator )
    return;
  // never released while its thread runs
  ++mValidationGeneration;
  mValidator->stop();
  mValidator->wait();
  delete mValidator;
  mValidator = nullptr;
  mValidating = false;
}

void SkrSelectedFeature::clearErrorMarkers()
{
  for ( SkrVertexMarker *marker : qAsConst( mGeomErrorMarkers ) )
  {
    SkrDebug( QStringLiteral( "deleting %1" ).arg( marker->toolTip() ) );
    if ( mCanvas )
      delete marker;
  }
  // The collected tooltip text is not reset here; validateGeometry() clears it separately before a
  // new check.
  mGeomErrorMarkers.clear();
  mGeomErrors.clear();
}
