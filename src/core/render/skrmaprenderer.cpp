/*
 * Turns an extent, an output size and a resolution into a scale and a pixel transform, and draws
 * the layers of the layer set with them. A new extent or size goes through adjustExtentToSize(),
 * which also fills the shared mRenderContext. Conversions between a layer's CRS and the map's go
 * through transformForLayer() and its cache, and a change of CRS, projection flag or layer set
 * ends by recomputing the full extent. render() needs a layer set, a size and an extent set
 * beforehand; while it runs, mDrawing bars a nested draw and makes setLabelingEngine() keep the
 * replaced engine alive.
 */
#include "skrbusyobjects.h"
#include "skrmaprenderer.h"

#include "skrevaluationbudget.h"

#include <QLocale>
#include <QDomDocument>
#include <QDomElement>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <vector>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrdistancearea.h"
#include "skrdrawbudget.h"
#include "skrlabelingengineinterface.h"
#include "skrlogger.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaptopixel.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

namespace
{
  //! Smallest ratio of an extent's size to its distance from the origin that doubles still resolve.
  constexpr double MIN_EXTENT_PROPORTION = 1e-12;

  // The words written here are the ones unitsFromText() recognises. A type without a case becomes
  // "unknown" and so reads back as UnknownUnit, not as the type it was.
  QString unitsToText( Skerry::UnitType u )
  {
    switch ( u )
    {
      case Skerry::Meters: return QStringLiteral( "meters" );
      case Skerry::Feet: return QStringLiteral( "feet" );
      case Skerry::Degrees: return QStringLiteral( "degrees" );
      default: return QStringLiteral( "unknown" );
    }
  }

  // Case and surrounding blanks do not matter, so " Meters " gives Meters. Text that matches none
  // of the three words, the empty text included, gives UnknownUnit.
  Skerry::UnitType unitsFromText( const QString &text )
  {
    const QString t = text.trimmed().toLower();
    if ( t == QLatin1String( "meters" ) )
      return Skerry::Meters;
    if ( t == QLatin1String( "feet" ) )
      return Skerry::Feet;
    if ( t == QLatin1String( "degrees" ) )
      return Skerry::Degrees;
    return Skerry::UnknownUnit;
  }

  // The text goes in as a text node, so characters such as < are escaped when the document is
  // saved.
  void appendTextElement( QDomDocument &doc, QDomNode &parent, const QString &name, const QString &text )
  {
    QDomElement e = doc.createElement( name );
    e.appendChild( doc.createTextNode( text ) );
    parent.appendChild( e );
  }

  // Compares one side of an extent with the larger absolute value of its two bounds. A width of 1
  // near x = 5e6 has a ratio of 2e-7 and passes; the same width near 1e13 has 1e-13 and fails.
  // Bounds that are both 0 pass without the division.
  bool resolvable( double size, double a, double b )
  {
    const double magnitude = std::max( std::fabs( a ), std::fabs( b ) );
    return magnitude == 0 || size / magnitude >= MIN_EXTENT_PROPORTION;
  }
}

// The calculator starts with the same 96 dpi as mDpi, so the two agree before the first
// setOutputSize(). The size starts at 0 x 0, with which render() draws nothing.
SkrMapRenderer::SkrMapRenderer()
  : mScaleCalculator( 96.0, Skerry::Meters )
{
  mSize = QSizeF( 0, 0 );
  // drawError() may cross threads (queued connections) and is watched by tests.
  qRegisterMetaType<SkrMapLayer *>( "SkrMapLayer*" );
}

// The cached transforms and the current labelling engine are held by raw pointers and owned here,
// so they are deleted by hand. The other owned objects sit in smart pointers.
SkrMapRenderer::~SkrMapRenderer()
{
  clearTransformCache();
  delete mLabelingEngine;
}

void SkrMapRenderer::clearTransformCache()
{
  qDeleteAll( mTransforms );
  mTransforms.clear();
}

SkrRectangle SkrMapRenderer::extent() const
{
  return mExtent;
}

// A refused extent leaves the current view untouched, since both checks come before the first
// assignment. Swapped bounds are accepted, because the copy is normalized first. The extent shown
// afterwards may be larger than the one passed in.
bool SkrMapRenderer::setExtent( const SkrRectangle &extent )
{
  SkrRectangle r = extent;
  r.normalize();
  if ( !r.isFinite() || r.isEmpty() )
    return false;
  if ( !resolvable( r.width(), r.xMinimum(), r.xMaximum() ) || !resolvable( r.height(), r.yMinimum(), r.yMaximum() ) )
    return false;

  mLastExtent = mExtent;
  mExtent = r;
  adjustExtentToSize();
  return true;
}

// With an empty extent adjustExtentToSize() takes its early return and leaves the resolution and
// scale alone, so both are set here around that call.
void SkrMapRenderer::clearExtent()
{
  mLastExtent = mExtent;
  mExtent = SkrRectangle();
  mMapUnitsPerPixel = 1.0;
  adjustExtentToSize();
  updateScale();
}

// The coarser of the two resolutions wins, so the requested extent stays wholly visible. An extent
// of 100 x 100 on 200 x 100 pixels has 0.5 and 1 units per pixel; 1 is taken, the margin is (200 *
// 1 - 100) * 0.5 = 50, and the extent becomes 200 x 100. Running it again with the same size adds
// no margin, apart from rounding.
void SkrMapRenderer::adjustExtentToSize()
{
  const double myWidth = mSize.width();
  const double myHeight = mSize.height();
  // The negated comparisons also catch a NaN size, which a test for <= 0 would let through to the
  // divisions below.
  if ( mExtent.isEmpty() || !( myWidth > 0 ) || !( myHeight > 0 ) )
  {
    // No usable output yet: keep the extent, no pixel transform.
    mRenderContext.setMapToPixel( SkrMapToPixel( 0, mExtent.yMaximum(), mExtent.yMinimum(), mExtent.xMinimum() ) );
    mRenderContext.setExtent( mExtent );
    return;
  }

  const double muppX = mExtent.width() / myWidth;
  const double muppY = mExtent.height() / myHeight;
  mMapUnitsPerPixel = std::max( muppX, muppY );

  double xmin = mExtent.xMinimum();
  double xmax = mExtent.xMaximum();
  double ymin = mExtent.yMinimum();
  double ymax = mExtent.yMaximum();
  if ( muppY > muppX )
  {
    // The height decides: widen the extent east and west.
    const double margin = ( myWidth * mMapUnitsPerPixel - mExtent.width() ) * 0.5;
    xmin -= margin;
    xmax += margin;
  }
  else
  {
    const double margin = ( myHeight * mMapUnitsPerPixel - mExtent.height() ) * 0.5;
    ymin -= margin;
    ymax += margin;
  }
  // The extent is stored before updateScale(), which computes from mExtent.
  mExtent.set( xmin, ymin, xmax, ymax );

  mRenderContext.setMapToPixel( SkrMapToPixel( mMapUnitsPerPixel, ymax, ymin, xmin ) );
  mRenderContext.setExtent( mExtent );
  updateScale();
}

// Uses the integer width(), so a fractional output width is cut off: 99.6 pixels count as 99. The
// scale is also copied into the render context, to keep both in step.
void SkrMapRenderer::updateScale()
{
  mScale = mScaleCalculator.calculate( mExtent, width() );
  mRenderContext.setRendererScale( mScale );
}

// The CRS and the projection flag are applied on each call, so a calculator made earlier follows
// later changes. The renderer keeps ownership of the returned object.
SkrDistanceArea *SkrMapRenderer::distanceArea()
{
  // made when first measured with: setting up its CRS and ellipsoid costs a start-up
  // that may never measure anything
  if ( !mDistArea )
    mDistArea.reset( new SkrDistanceArea() );
  if ( mDestCRS.isValid() )
  {
    // A CRS without a positive srsid is identified by its authority id instead.
    if ( mDestCRS.srsid() > 0 )
      mDistArea->setSourceCrs( mDestCRS.srsid() );
    else
      mDistArea->setSourceAuthId( mDestCRS.authid() );
  }
  mDistArea->setProjectionsEnabled( mProjectionsEnabled );
  return mDistArea.get();
}

Skerry::UnitType SkrMapRenderer::mapUnits() const
{
  return mScaleCalculator.mapUnits();
}

// The scale depends on the units and is refreshed before the signal, so receivers read the new
// value. The signal is sent only on a real change, while the scale is recomputed in either case.
void SkrMapRenderer::setMapUnits( Skerry::UnitType u )
{
  const bool changed = u != mScaleCalculator.mapUnits();
  mScaleCalculator.setMapUnits( u );
  updateScale();
  if ( changed )
    emit mapUnitsChanged();
}

void SkrMapRenderer::setOutputSize( QSize size, int dpi )
{
  setOutputSize( QSizeF( size ), static_cast<double>( dpi ) );
}

// The size is taken as it is, but a zero, negative or non-finite resolution keeps the previous
// one. The calculator gets the resolution before adjustExtentToSize() recomputes the scale with
// it.
void SkrMapRenderer::setOutputSize( QSizeF size, double dpi )
{
  mSize = size;
  if ( dpi > 0 && std::isfinite( dpi ) )
    mDpi = dpi;
  mScaleCalculator.setDpi( mDpi );
  adjustExtentToSize();
}

// Null means that coordinates are used as they are: projections are off, a CRS is missing or
// invalid, or the layer is already in the destination CRS. The cache owns the returned transform,
// so callers must not delete it.
SkrCoordinateTransform *SkrMapRenderer::transformForLayer( SkrMapLayer *layer )
{
  if ( !mProjectionsEnabled || !layer || !mDestCRS.isValid() || !layer->crs().isValid() )
    return nullptr;
  if ( layer->crs() == mDestCRS )
    return nullptr;

  // The layer id alone does not prove an entry current, because a layer can be given another CRS
  // under the same id. Both ends are compared, and an outdated entry is replaced.
  SkrCoordinateTransform *ct = mTransforms.value( layer->id() );
  if ( ct && ct->sourceCrs() == layer->crs() && ct->destCRS() == mDestCRS )
    return ct;
  if ( ct )
    SkrBusyObjects::deleteQObjectWhenIdle( ct ); // a draw in progress may still use it
  ct = new SkrCoordinateTransform( layer->crs(), mDestCRS );
  mTransforms.insert( layer->id(), ct );
  return ct;
}

// When the transformation fails the extent comes back unchanged, still in the layer's coordinates.
// The failure shows only in the debug log, so callers cannot tell the two cases apart.
SkrRectangle SkrMapRenderer::layerExtentToOutputExtent( SkrMapLayer *theLayer, SkrRectangle extent )
{
  SkrCoordinateTransform *ct = transformForLayer( theLayer );
  if ( !ct )
    return extent;
  try
  {
    return ct->transformBoundingBox( extent );
  }
  catch ( SkrCsException &e )
  {
    SkrDebug( QStringLiteral( "Extent of layer %1 not transformed: %2" ).arg( theLayer->id(), e.what() ) );
  }
  return extent;
}

// The cached transform runs from layer to map, so this direction asks for the reverse. A failure
// returns the extent unchanged, in map coordinates.
SkrRectangle SkrMapRenderer::outputExtentToLayerExtent( SkrMapLayer *theLayer, SkrRectangle extent )
{
  SkrCoordinateTransform *ct = transformForLayer( theLayer );
  if ( !ct )
    return extent;
  try
  {
    return ct->transformBoundingBox( extent, SkrCoordinateTransform::ReverseTransform );
  }
  catch ( SkrCsException &e )
  {
    SkrDebug( QStringLiteral( "Extent not transformed to layer %1: %2" ).arg( theLayer->id(), e.what() ) );
  }
  return extent;
}

SkrPoint SkrMapRenderer::layerToMapCoordinates( SkrMapLayer *theLayer, SkrPoint point )
{
  SkrCoordinateTransform *ct = transformForLayer( theLayer );
  if ( !ct )
    return point;
  try
  {
    return ct->transform( point );
  }
  catch ( SkrCsException &e )
  {
    SkrDebug( QStringLiteral( "Point not transformed: %1" ).arg( e.what() ) );
  }
  return point;
}

SkrRectangle SkrMapRenderer::layerToMapCoordinates( SkrMapLayer *theLayer, SkrRectangle rect )
{
  return layerExtentToOutputExtent( theLayer, rect );
}

SkrPoint SkrMapRenderer::mapToLayerCoordinates( SkrMapLayer *theLayer, SkrPoint point )
{
  SkrCoordinateTransform *ct = transformForLayer( theLayer );
  if ( !ct )
    return point;
  try
  {
    return ct->transform( point, SkrCoordinateTransform::ReverseTransform );
  }
  catch ( SkrCsException &e )
  {
    SkrDebug( QStringLiteral( "Point not transformed: %1" ).arg( e.what() ) );
  }
  return point;
}

SkrRectangle SkrMapRenderer::mapToLayerCoordinates( SkrMapLayer *theLayer, SkrRectangle rect )
{
  return outputExtentToLayerExtent( theLayer, rect );
}

// On return, extent is in the layer's CRS unless no transform is needed. A result of false means
// one pass with extent alone, and r2 is then empty.
bool SkrMapRenderer::splitLayersExtent( SkrMapLayer *layer, SkrRectangle &extent, SkrRectangle &r2 )
{
  r2 = SkrRectangle();
  SkrCoordinateTransform *ct = transformForLayer( layer );
  if ( !ct )
    return false;

  try
  {
    const SkrRectangle box = ct->transformBoundingBox( extent, SkrCoordinateTransform::ReverseTransform );
    if ( layer->crs().geographicFlag() )
    {
      // Longitudes come back within -180..180: a view across the antimeridian has its
      // western corners east of its eastern ones.
      const SkrPoint ll = ct->transform( extent.xMinimum(), extent.yMinimum(), SkrCoordinateTransform::ReverseTransform );
      const SkrPoint ul = ct->transform( extent.xMinimum(), extent.yMaximum(), SkrCoordinateTransform::ReverseTransform );
      const SkrPoint lr = ct->transform( extent.xMaximum(), extent.yMinimum(), SkrCoordinateTransform::ReverseTransform );
      const SkrPoint ur = ct->transform( extent.xMaximum(), extent.yMaximum(), SkrCoordinateTransform::ReverseTransform );
      // The outermost corner on each side is taken, since the sides of the view may be slanted or
      // curved in the layer's CRS. With west = 170 and east = -170 the view becomes 170..180 and
      // -180..-170, both with the latitudes of the bounding box.
      const double west = std::min( ll.x(), ul.x() );
      const double east = std::max( lr.x(), ur.x() );
      if ( west > east )
      {
        extent.set( west, box.yMinimum(), 180.0, box.yMaximum() );
        r2.set( -180.0, box.yMinimum(), east, box.yMaximum() );
        return true;
      }
    }
    // Throwing here sends an unusable box to the same fallback as a failed transformation.
    if ( !box.isFinite() )
      throw SkrCsException( QStringLiteral( "extent not finite" ) );
    extent = box;
  }
  catch ( SkrCsException &e )
  {
    SkrDebug( QStringLiteral( "View not transformed to layer %1 (%2); drawing its whole extent" ).arg( layer->id(), e.what() ) );
    extent = layer->extent();
  }
  return false;
}

// The flag changes before the rest because transformForLayer() reads it while the full extent is
// recomputed. Turning projections on takes over the units of the destination CRS; turning them off
// leaves the units as they are.
void SkrMapRenderer::setProjectionsEnabled( bool enabled )
{
  if ( enabled == mProjectionsEnabled )
    return;
  const SkrBusyObjects::Hold busy( this ); // the receivers of mapUnitsChanged() may delete the renderer
  mProjectionsEnabled = enabled;
  clearTransformCache();
  if ( enabled && mDestCRS.isValid() )
    setMapUnits( mDestCRS.mapUnits() );
  updateFullExtent();
  emit hasCrsTransformEnabled( enabled );
}

// With projections on, the current view is carried over into the new CRS. If that transformation
// fails or the result is refused, the old extent numbers stay. The map units follow a valid CRS
// even with projections off.
void SkrMapRenderer::setDestinationCrs( const SkrCoordinateReferenceSystem &crs )
{
  if ( mDestCRS.isValid() && crs == mDestCRS )
    return;
  const SkrBusyObjects::Hold busy( this ); // the receivers of mapUnitsChanged() may delete the renderer

  if ( mProjectionsEnabled && mDestCRS.isValid() && crs.isValid() && !mExtent.isEmpty() )
  {
    // Keep showing the same place in the new CRS.
    try
    {
      SkrCoordinateTransform ct( mDestCRS, crs );
      const SkrRectangle r = ct.transformBoundingBox( mExtent );
      // Assigned before setExtent(), so that the new extent and the CRS it is expressed in belong
      // together.
      mDestCRS = crs;
      setExtent( r );
    }
    catch ( SkrCsException &e )
    {
      SkrDebug( QStringLiteral( "View not transformed to the new CRS: %1" ).arg( e.what() ) );
    }
  }
  // Covers the cases where the block above was skipped or its transformation threw.
  mDestCRS = crs;
  clearTransformCache();
  if ( crs.isValid() )
    setMapUnits( crs.mapUnits() );
  updateFullExtent();
  emit destinationSrsChanged();
}

const SkrCoordinateReferenceSystem &SkrMapRenderer::destinationCrs() const
{
  return mDestCRS;
}

SkrRectangle SkrMapRenderer::fullExtent()
{
  return mFullExtent;
}

// Editing the list through the reference from layerSet() skips both the clean-up and the new full
// extent; call updateFullExtent() after doing so.
void SkrMapRenderer::setLayerSet( const QStringList &layers )
{
  mLayerSet = layers;
  // Drop the transforms of layers that are gone.
  for ( auto it = mTransforms.begin(); it != mTransforms.end(); )
  {
    if ( !layers.contains( it.key() ) )
    {
      SkrBusyObjects::deleteQObjectWhenIdle( it.value() ); // a draw in progress may still use it
      // erase() returns the next entry, so the iterator is not advanced again on this branch.
      it = mTransforms.erase( it );
    }
    else
      ++it;
  }
  updateFullExtent();
}

bool SkrMapRenderer::hasPlaceOnMap( SkrMapLayer *layer )
{
  if ( !layer )
    return false;
  // The cast gives null for other kinds of layer, which then count as having a place.
  SkrVectorLayer *vectorLayer = qobject_cast<SkrVectorLayer *>( layer );
  return !vectorLayer || vectorLayer->hasGeometryType();
}

bool SkrMapRenderer::hasFeaturesOnMap( SkrMapLayer *layer )
{
  if ( !hasPlaceOnMap( layer ) )
    return false;
  SkrVectorLayer *vectorLayer = qobject_cast<SkrVectorLayer *>( layer );
  // Any count other than 0 is accepted, a negative one included.
  if ( !vectorLayer || vectorLayer->pendingFeatureCount() != 0 )
    return true;
  // a count of none that a read which failed or was stopped gave says nothing of the features
  return vectorLayer->dataProvider() && vectorLayer->dataProvider()->hasErrors();
}

// Extents are moved into map coordinates before they are merged, so this depends on the current
// CRS and projection flag. If no layer gives a usable extent, mFullExtent becomes a default
// rectangle.
void SkrMapRenderer::updateFullExtent()
{
  SkrRectangle full;
  bool first = true;
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  // a table without geometry has no place on the map; a layer without features (or none
  // that could be read) has one only when no other layer has
  QList<SkrMapLayer *> placed;
  QList<SkrMapLayer *> empty;
  for ( const QString &id : qAsConst( mLayerSet ) )
  {
    SkrMapLayer *layer = registry->mapLayer( id );
    if ( !layer )
      continue;
    if ( !hasPlaceOnMap( layer ) )
      continue;
    if ( hasFeaturesOnMap( layer ) )
      placed << layer;
    else
      empty << layer;
  }
  for ( SkrMapLayer *layer : placed.isEmpty() ? empty : placed )
  {
    SkrRectangle ext = layer->extent();
    // A width or height of 0 is kept, since a single point has such an extent; it gets its room
    // after the merge.
    if ( !ext.isFinite() || ext.width() < 0 || ext.height() < 0 )
      continue;
    ext = layerExtentToOutputExtent( layer, ext );
    if ( !ext.isFinite() )
      continue;
    // The first extent is copied, not merged, so the default rectangle has no influence on the
    // result.
    if ( first )
    {
      full = ext;
      first = false;
    }
    else
      full.combineExtentWith( &ext );
  }

  if ( !first && ( full.width() == 0 || full.height() == 0 ) )
  {
    // Points only, or a line along an axis: give the extent some room.
    const double pad = std::max( full.width(), full.height() ) > 0 ? std::max( full.width(), full.height() ) * 0.5 : 1.0;
    if ( full.width() == 0 )
    {
      full.setXMinimum( full.xMinimum() - pad );
      full.setXMaximum( full.xMaximum() + pad );
    }
    if ( full.height() == 0 )
    {
      full.setYMinimum( full.yMinimum() - pad );
      full.setYMaximum( full.yMaximum() + pad );
    }
  }
  mFullExtent = full;
}

// Releasing the engine from the replaced list matters when a draw switches from A to B and back to
// A: otherwise A would be current and also deleted when the draw ends.
void SkrMapRenderer::setLabelingEngine( SkrLabelingEngineInterface *iface )
{
  if ( iface == mLabelingEngine )
    return;
  // an engine set again while a draw runs is no longer one to delete when it ends
  for ( auto it = mReplacedLabelingEngines.begin(); it != mReplacedLabelingEngines.end(); ++it )
  {
    if ( it->get() == iface )
    {
      it->release();
      mReplacedLabelingEngines.erase( it );
      break;
    }
  }
  // the draw in progress (a receiver or a Python engine replaces it) labels to its end with it
  if ( mDrawing && mLabelingEngine )
    mReplacedLabelingEngines.emplace_back( mLabelingEngine );
  else
    delete mLabelingEngine;
  mLabelingEngine = iface;
}

// Returning true ends the handling here, so QObject does not carry out a deletion that has been
// taken over.
bool SkrMapRenderer::event( QEvent *event )
{
  if ( SkrBusyObjects::takeDeferredDelete( this, event ) )
    return true;
  return QObject::event( event );
}

void SkrMapRenderer::onDrawingProgress( int current, int total )
{
  emit drawingProgress( current, total );
}

// Works in two passes: features and diagrams of the layers, then labels, so that no layer's
// features cover the labels of another. Code called on the way can change the renderer, hence the
// holds and the local copies of the layer set and the engine.
void SkrMapRenderer::render( QPainter *painter, double *forceWidthScale )
{
  // A receiver of a signal may call render() again during a draw; that call returns without
  // touching the shared context.
  if ( !painter || mDrawing )
    return;
  if ( mLayerSet.isEmpty() || mExtent.isEmpty() || !( mSize.width() > 0 ) || !( mSize.height() > 0 ) || !( mMapUnitsPerPixel > 0 ) )
    return;

  mDrawing = true;
  // the renderer itself, and what its draw replaces or drops (the layer set, transforms,
  // layers), live to the end of the draw whatever the code it calls does
  const SkrBusyObjects::Hold holdRenderer( this );
  // A copy, because setLayerSet() called during the draw would otherwise change the list under the
  // loop indices.
  const QStringList layerSet = mLayerSet;
  SkrRenderContext &ctx = mRenderContext;
  ctx.setRenderingStopped( false );
  ctx.setBudgetSpent( false );
  // the whole draw, what its layers read and compute included, within its time budget
  const SkrDrawBudget budget( ctx, SkrDrawBudget::configuredLimit() );
  // and what one feature computes stops with the draw, not only the loop over the features
  const SkrEvaluationBudget::Scope evaluations( ctx.renderingStoppedFlag() );
  ctx.setPainter( painter );
  ctx.setCoordinateTransform( nullptr );
  ctx.setExtent( mExtent );
  ctx.setMapToPixel( SkrMapToPixel( mMapUnitsPerPixel, mExtent.yMaximum(), mExtent.yMinimum(), mExtent.xMinimum() ) );
  ctx.setRendererScale( mScale );
  ctx.setDrawEditingInformation( mDrawEditingInformation && !mOverview );
  // Pixels per millimetre: 96 dpi gives 96 / 25.4, about 3.78. A forced factor of 0 or less is
  // ignored.
  ctx.setScaleFactor( forceWidthScale && *forceWidthScale > 0 ? *forceWidthScale : mDpi / 25.4 );
  ctx.setRasterScaleFactor( 1.0 );
  // Kept in a local variable so that init(), drawLabeling() and exit() reach the same engine even
  // if another is set meanwhile.
  SkrLabelingEngineInterface *engine = mOverview ? nullptr : mLabelingEngine;
  ctx.setLabelingEngine( engine );
  if ( engine )
    engine->init( this );

  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  const int total = layerSet.size();
  int done = 0;

  // Whatever the draw calls (renderers, labelling engines, plugin layers, receivers of the
  // signals) may remove layers: they leave the registry (and are not drawn from then on)
  // and stay alive until the map is done, since the labelling engine may hold them.
  std::vector<SkrMapLayer::BusyScope> busy;
  busy.reserve( static_cast<size_t>( total ) );
  for ( const QString &id : qAsConst( layerSet ) )
    busy.emplace_back( registry->mapLayer( id ) );

  // Runs from the last id to the first, so the top-most layer is painted last. The stop flag is
  // tested before each layer and between its passes.
  for ( int i = total - 1; i >= 0 && !ctx.renderingStopped(); --i )
  {
    // Looked up afresh for every layer, since one removed during the draw has left the registry
    // and must not be drawn.
    SkrMapLayer *layer = registry->mapLayer( layerSet.at( i ) );
    if ( !layer )
    {
      SkrDebug( QStringLiteral( "Layer %1 of the layer set is not registered" ).arg( layerSet.at( i ) ) );
    }
    else if ( layer->isInScaleRange( mScale ) )
    {
      // splitLayersExtent() overwrites r1 with the extent in the layer's CRS, so each layer starts
      // from a new copy of the map extent.
      SkrRectangle r1 = mExtent;
      SkrRectangle r2;
      const bool split = mProjectionsEnabled && splitLayersExtent( layer, r1, r2 );
      ctx.setCoordinateTransform( transformForLayer( layer ) );

      // Vector layers with transparency are drawn into an image first and composed with
      // the layer's opacity; other layers apply their transparency themselves.
      const bool translucent = layer->type() == SkrMapLayer::VectorLayer && layer->getTransparency() < 255 && !ctx.forceVectorOutput()
                               && painter->device() && painter->device()->width() > 0 && painter->device()->height() > 0;
      // Declared in this order so that the painter is destroyed before the image it paints on.
      QImage layerImage;
      QPainter layerPainter;
      if ( translucent )
      {
        layerImage = QImage( painter->device()->width(), painter->device()->height(), QImage::Format_ARGB32_Premultiplied );
        layerImage.fill( Qt::transparent );
        layerPainter.begin( &layerImage );
        // Hints and transform are copied so that the layer falls on the same pixels as if it were
        // painted directly.
        layerPainter.setRenderHints( painter->renderHints() );
        layerPainter.setWorldTransform( painter->worldTransform() );
        ctx.setPainter( &layerPainter );
      }

      ctx.setExtent( r1 );
      if ( !layer->draw( ctx ) )
        emit drawError( layer );
      // The second part of a view across the antimeridian. Each failing part reports its own
      // error, so drawError() can come twice for one layer.
      if ( split && !ctx.renderingStopped() )
      {
        ctx.setExtent( r2 );
        if ( !layer->draw( ctx ) )
          emit drawError( layer );
      }

      // a vector layer's diagrams go over its features
      SkrVectorLayer *vlayer = mOverview ? nullptr : qobject_cast<SkrVectorLayer *>( layer );
      if ( vlayer && vlayer->diagramRenderer() && !ctx.renderingStopped() )
      {
        ctx.setExtent( r1 );
        vlayer->drawDiagrams( ctx );
        if ( split && !ctx.renderingStopped() )
        {
          ctx.setExtent( r2 );
          vlayer->drawDiagrams( ctx );
        }
      }

      if ( translucent )
      {
        // Painting on the image has to end before the image is drawn, and the context must get the
        // caller's painter back for the next layer.
        layerPainter.end();
        ctx.setPainter( painter );
        painter->save();
        // The image is already in device pixels with the world transform applied; without this
        // reset the transform would apply twice.
        painter->resetTransform();
        // Opacity applies to the finished layer as a whole, so its overlapping features do not
        // show through one another. A value of 128 gives about 0.5.
        painter->setOpacity( layer->getTransparency() / 255.0 );
        painter->drawImage( 0, 0, layerImage );
        painter->restore();
      }
      if ( !mOverview )
        emit updateMap();
    }
    // Layers that are unregistered or out of scale range count too, so a draw that is not stopped
    // ends with done equal to total.
    onDrawingProgress( ++done, total );
  }

  if ( !ctx.renderingStopped() && !mOverview )
  {
    // Labels go on top of every layer.
    for ( int i = total - 1; i >= 0 && !ctx.renderingStopped(); --i )
    {
      SkrMapLayer *layer = registry->mapLayer( layerSet.at( i ) );
      if ( !layer || !layer->isInScaleRange( mScale ) )
        continue;
      SkrRectangle r1 = mExtent;
      SkrRectangle r2;
      const bool split = mProjectionsEnabled && splitLayersExtent( layer, r1, r2 );
      ctx.setCoordinateTransform( transformForLayer( layer ) );
      ctx.setExtent( r1 );
      layer->drawLabels( ctx );
      if ( split )
      {
        ctx.setExtent( r2 );
        layer->drawLabels( ctx );
      }
    }
    if ( engine && !ctx.renderingStopped() )
    {
      // The engine places the labels for the map as a whole, so the last layer's transform and
      // extent are replaced by those of the map.
      ctx.setCoordinateTransform( nullptr );
      ctx.setExtent( mExtent );
      engine->drawLabeling( ctx );
    }
  }
  // Also reached when the draw was stopped, so that each init() is matched by an exit().
  if ( engine )
    engine->exit();

  // The context outlives the draw, while the painter belongs to the caller and may be gone soon
  // after, so no pointer to it is kept.
  ctx.setCoordinateTransform( nullptr );
  ctx.setExtent( mExtent );
  ctx.setPainter( nullptr );
  mDrawing = false;
  // Deletes the engines replaced during the draw. This has to follow exit(), since the local
  // engine may be one of them.
  mReplacedLabelingEngines.clear();
}

// Stores the extent as adjusted to the output size, not as it was requested.
bool SkrMapRenderer::writeXML( QDomNode &theNode, QDomDocument &theDoc )
{
  appendTextElement( theDoc, theNode, QStringLiteral( "units" ), unitsToText( mapUnits() ) );

  QDomElement extentNode = theDoc.createElement( QStringLiteral( "extent" ) );
  const SkrRectangle r = extent();
  // The shortest form that reads back as the same double, so saving and loading does not shift the
  // view.
  appendTextElement( theDoc, extentNode, QStringLiteral( "xmin" ), QString::number( r.xMinimum(), 'g', QLocale::FloatingPointShortest ) );
  appendTextElement( theDoc, extentNode, QStringLiteral( "ymin" ), QString::number( r.yMinimum(), 'g', QLocale::FloatingPointShortest ) );
  appendTextElement( theDoc, extentNode, QStringLiteral( "xmax" ), QString::number( r.xMaximum(), 'g', QLocale::FloatingPointShortest ) );
  appendTextElement( theDoc, extentNode, QStringLiteral( "ymax" ), QString::number( r.yMaximum(), 'g', QLocale::FloatingPointShortest ) );
  theNode.appendChild( extentNode );

  appendTextElement( theDoc, theNode, QStringLiteral( "projections" ), mProjectionsEnabled ? QStringLiteral( "1" ) : QStringLiteral( "0" ) );

  QDomElement srsNode = theDoc.createElement( QStringLiteral( "destinationsrs" ) );
  theNode.appendChild( srsNode );
  if ( mDestCRS.isValid() )
    mDestCRS.writeXML( srsNode, theDoc );
  return true;
}

// The order matters. Setting the CRS or turning projections on may change the units, so the stored
// units come after both, and the extent comes last so that the scale is computed with the final
// units. Only a null node gives false.
bool SkrMapRenderer::readXML( QDomNode &theNode )
{
  if ( theNode.isNull() )
    return false;

  QDomNode srsNode = theNode.namedItem( QStringLiteral( "destinationsrs" ) );
  if ( !srsNode.isNull() )
  {
    SkrCoordinateReferenceSystem crs;
    if ( crs.readXML( srsNode ) )
    {
      // The stored extent is already in this CRS: do not carry the current view over.
      const bool projections = mProjectionsEnabled;
      // With the flag off, setDestinationCrs() skips carrying the view over; the previous value is
      // restored right after.
      mProjectionsEnabled = false;
      setDestinationCrs( crs );
      mProjectionsEnabled = projections;
    }
  }

  const QDomElement projElem = theNode.namedItem( QStringLiteral( "projections" ) ).toElement();
  if ( !projElem.isNull() )
    setProjectionsEnabled( projElem.text().trimmed() == QLatin1String( "1" ) );

  const QDomElement unitsElem = theNode.namedItem( QStringLiteral( "units" ) ).toElement();
  if ( !unitsElem.isNull() )
    setMapUnits( unitsFromText( unitsElem.text() ) );

  const QDomNode extentNode = theNode.namedItem( QStringLiteral( "extent" ) );
  if ( !extentNode.isNull() )
  {
    bool ok[4];
    // A missing element gives an empty text, which does not convert. One bad bound is enough to
    // keep the current extent, so a view is not put together from old and new bounds.
    const double xmin = extentNode.namedItem( QStringLiteral( "xmin" ) ).toElement().text().toDouble( &ok[0] );
    const double ymin = extentNode.namedItem( QStringLiteral( "ymin" ) ).toElement().text().toDouble( &ok[1] );
    const double xmax = extentNode.namedItem( QStringLiteral( "xmax" ) ).toElement().text().toDouble( &ok[2] );
    const double ymax = extentNode.namedItem( QStringLiteral( "ymax" ) ).toElement().text().toDouble( &ok[3] );
    if ( ok[0] && ok[1] && ok[2] && ok[3] )
      setExtent( SkrRectangle( xmin, ymin, xmax, ymax ) );
  }
  return true;
}
