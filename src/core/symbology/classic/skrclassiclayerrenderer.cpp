/*
 * Draws the features of a vector layer: a renderer sets the painter's pen and brush, or supplies a
 * marker image, and the geometry is then painted straight from its WKB. drawLayer() selects the
 * features and starts render(), which passes them to drawFeature(); there the WKB is read part by
 * part into pixel coordinates, culled, clipped and drawn, polygons through fillPolygon(). The ring
 * buffer, marker image, fill layer and view rectangles are members carried over from one feature
 * to the next. updateView() has to run before a part is drawn, as culling and clipping depend on
 * its rectangles.
 */
#include "skrclassiclayerrenderer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrlabelingengineinterface.h"
#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrrenderer.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsymbolv2rendercontext.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerrenderer.h"
#include "skrwkbpixelreader.h"

SkrClassicLayerRenderer::SkrClassicLayerRenderer( SkrRenderer *renderer, SkrRenderContext &context )
  : mRenderer( renderer )
  , mContext( context )
{
}

SkrClassicLayerRenderer::~SkrClassicLayerRenderer() = default;

// Fills with the pen and brush the painter holds at the call. Solid or empty brushes with standard
// pen styles go through a shared simple fill layer; pattern or transformed brushes, custom dashes
// and a scale factor that is not positive go to QPainter directly.
void SkrClassicLayerRenderer::fillPolygon( QPainter *p, const QPolygonF &ring, QList<QPolygonF> *holes )
{
  const QPen &pen = p->pen();
  const QBrush &brush = p->brush();
  const bool plainBrush = ( brush.style() == Qt::SolidPattern || brush.style() == Qt::NoBrush ) && brush.transform().isIdentity();
  const bool plainPen = pen.style() == Qt::NoPen || pen.style() == Qt::SolidLine || pen.style() == Qt::DashLine
                        || pen.style() == Qt::DotLine || pen.style() == Qt::DashDotLine || pen.style() == Qt::DashDotDotLine;
  // Pen widths are divided by this for the fill layer, which works in millimetres: at 4, a pen 2
  // pixels wide becomes a border of 0.5.
  const double scale = mContext.scaleFactor();
  if ( !plainBrush || !plainPen || !( scale > 0 ) )
  {
    if ( !holes || holes->isEmpty() )
    {
      p->drawPolygon( ring, Qt::OddEvenFill );
      return;
    }
    QPainterPath path;
    // With the odd-even rule a hole stays empty whichever way its ring winds.
    path.setFillRule( Qt::OddEvenFill );
    path.addPolygon( ring );
    path.closeSubpath();
    for ( const QPolygonF &hole : qAsConst( *holes ) )
    {
      // Clipping can leave a hole with fewer than three points; it encloses nothing.
      if ( hole.size() < 3 )
        continue;
      path.addPolygon( hole );
      path.closeSubpath();
    }
    p->drawPath( path );
    return;
  }

  if ( !mFill )
  {
    mFill.reset( new SkrSimpleFillSymbolLayerV2() );
    mFillContext.reset( new SkrSymbolV2RenderContext( mContext, SkrSymbolV2::MM ) );
  }
  // The fill layer is set up again only when pen or brush differ from the last ones, so a run of
  // features with the same look costs one startRender().
  if ( !mFillReady || pen != mFillPen || brush != mFillBrush )
  {
    mFillPen = pen;
    mFillBrush = brush;
    mFill->setColor( brush.color() );
    mFill->setBrushStyle( brush.style() );
    mFill->setBorderColor( pen.color() );
    mFill->setBorderStyle( pen.style() );
    // the pen's width is in pixels already
    mFill->setBorderWidth( pen.widthF() / scale );
    mFill->startRender( *mFillContext );
    mFillReady = true;
  }
  mFill->renderPolygon( ring, holes, *mFillContext );
}

// Recomputes the cull and clip rectangles only when the painter, its device, the device's size or
// the world transform has changed, which makes the call cheap enough for every feature.
void SkrClassicLayerRenderer::updateView( QPainter *p )
{
  const QPaintDevice *device = p->device();
  const int width = device ? device->width() : 0;
  const int height = device ? device->height() : 0;
  const QTransform &world = p->worldTransform();
  if ( mViewPainter == p && mViewDevice == device && mViewWidth == width && mViewHeight == height && mViewWorld == world )
    return;
  mViewPainter = p;
  mViewDevice = device;
  mViewWidth = width;
  mViewHeight = height;
  mViewWorld = world;
  QRectF view( 0, 0, width, height );
  // Points are drawn through the world transform, so the device's rectangle is mapped back into
  // the coordinates they are given in.
  if ( !world.isIdentity() )
  {
    bool invertible = false;
    const QTransform inv = world.inverted( &invertible );
    if ( invertible )
      view = inv.mapRect( view );
  }
  if ( view.isEmpty() )
    view = QRectF( 0, 0, 1024, 1024 );
  // For a view of 800 x 600 the size is 800: mCull runs from (-800,-800) to (1600,1400), mClip
  // from (-6400,-6400) to (7200,7000). Parts outside mCull are skipped; parts reaching beyond
  // mClip are cut to it.
  const double size = std::max( view.width(), view.height() );
  mCull = view.adjusted( -size, -size, size, size );
  mClip = view.adjusted( -8 * size, -8 * size, 8 * size, 8 * size );
}

void SkrClassicLayerRenderer::drawVertexMarkers( const QPolygonF &pts )
{
  QPainter *p = mContext.painter();
  for ( const QPointF &pt : pts )
    SkrVectorLayerRenderer::drawVertexMarker( pt.x(), pt.y(), *p, static_cast<SkrVectorLayer::VertexMarkerType>( mVertexMarkerType ),
        mVertexMarkerSize );
}

// Returns true when at least one part was drawn. The geometry is checked before the renderer is
// asked, so an unusable one never changes the painter's state.
bool SkrClassicLayerRenderer::drawFeature( SkrFeature &feature, bool selected )
{
  QPainter *p = mContext.painter();
  const SkrGeometry *geom = feature.geometry();
  if ( !p || !mRenderer || !geom || geom->isNull() || !geom->asWkb() || geom->wkbSize() == 0 )
    return false;

  SkrWkbPixelReader reader( geom->asWkb(), geom->wkbSize() );
  int flatType = 0;
  int dims = 2;
  if ( !reader.readHeader( flatType, dims ) || flatType < Skerry::WKBPoint || flatType > Skerry::WKBMultiPolygon )
    return false;
  if ( !mRenderer->willRenderFeature( &feature ) )
    return false;

  updateView( p );
  const bool isPoint = flatType == Skerry::WKBPoint || flatType == Skerry::WKBMultiPoint;
  if ( isPoint )
  {
    // Emptied first, so that a renderer that sets no image draws nothing instead of repeating the
    // previous feature's marker.
    mMarker = QImage();
    mRenderer->renderFeature( mContext, feature, &mMarker, selected, mOpacity );
    if ( mMarker.isNull() )
      return false;
  }
  else
  {
    mRenderer->renderFeature( mContext, feature, nullptr, selected, mOpacity );
  }

  const SkrCoordinateTransform *ct = mContext.coordinateTransform();
  // A null transform makes readPixels() go straight from map to pixel coordinates.
  if ( ct && ct->isShortCircuited() )
    ct = nullptr;
  const SkrMapToPixel &mtp = mContext.mapToPixel();
  const double raster = mContext.rasterScaleFactor() > 0 ? mContext.rasterScaleFactor() : 1.0;
  // One buffer serves all parts of the feature; each part overwrites the one before.
  QPolygonF &pts = mRing;
  bool drawn = false;

  auto drawPoint = [&]( int pointDims )
  {
    SkrWkbPixelReader::PixelBounds bounds;
    if ( reader.readPixels( 1, pointDims, ct, mtp, pts, bounds, mX, mY ) != SkrWkbPixelReader::Result::Ok || pts.isEmpty() )
      return;
    const QPointF pt = pts.first();
    // Only the centre is tested; the wide margin of mCull keeps markers that reach into the view
    // from outside.
    if ( !mCull.contains( pt ) )
      return;
    // The image holds raster pixels: at a raster factor of 2, one 30 pixels wide covers 15 units
    // and starts 7.5 left of the point.
    const double w = mMarker.width() / raster;
    const double h = mMarker.height() / raster;
    if ( raster == 1.0 )
      p->drawImage( QPointF( pt.x() - w / 2, pt.y() - h / 2 ), mMarker );
    else
      p->drawImage( QRectF( pt.x() - w / 2, pt.y() - h / 2, w, h ), mMarker );
    if ( mDrawVertexMarkers )
      drawVertexMarkers( pts );
    drawn = true;
  };

  auto drawLine = [&]( int lineDims )
  {
    const quint32 n = reader.readUInt();
    SkrWkbPixelReader::PixelBounds bounds;
    if ( reader.readPixels( n, lineDims, ct, mtp, pts, bounds, mX, mY ) != SkrWkbPixelReader::Result::Ok || pts.size() < 2 )
      return;
    const QRectF rect = bounds.rect();
    if ( !rect.intersects( mCull ) )
      return;
    if ( bounds.isTiny() && !mDrawVertexMarkers )
    {
      // all of it within a pixel: a short stroke through the middle shows it
      const QPointF c = bounds.center();
      p->drawLine( c - QPointF( 0.5, 0 ), c + QPointF( 0.5, 0 ) );
    }
    else if ( !mClip.contains( rect ) )
    {
      // A line that leaves the rectangle and comes back yields several pieces, each stroked on its
      // own so that no false segment joins them.
      const QList<QPolygonF> parts = SkrWkbPixelReader::clipLine( pts, mClip );
      for ( const QPolygonF &part : parts )
        p->drawPolyline( part );
    }
    else
      p->drawPolyline( pts );
    if ( mDrawVertexMarkers )
      drawVertexMarkers( pts );
    drawn = true;
  };

  auto drawPolygon = [&]( int polyDims )
  {
    const quint32 numRings = reader.readUInt();
    if ( !reader.ok() || numRings == 0 )
      return;
    SkrWkbPixelReader::PixelBounds bounds;
    QList<QPolygonF> holes;
    bool transformOk = true;
    for ( quint32 r = 0; r < numRings && reader.ok(); ++r )
    {
      const quint32 n = reader.readUInt();
      if ( r == 0 )
      {
        const SkrWkbPixelReader::Result res = reader.readPixels( n, polyDims, ct, mtp, pts, bounds, mX, mY );
        if ( res == SkrWkbPixelReader::Result::ShortData )
          return;
        // A failed transform is only noted here: the remaining rings must still be read, or the
        // next polygon of a multipolygon would start at the wrong byte.
        transformOk = res == SkrWkbPixelReader::Result::Ok;
        continue;
      }
      SkrWkbPixelReader::PixelBounds holeBounds;
      QPolygonF hole;
      const SkrWkbPixelReader::Result res = reader.readPixels( n, polyDims, ct, mtp, hole, holeBounds, mX, mY );
      if ( res == SkrWkbPixelReader::Result::ShortData )
        return;
      if ( res == SkrWkbPixelReader::Result::TransformFailed )
        transformOk = false;
      else if ( hole.size() >= 3 )
        holes << hole;
    }
    if ( !transformOk || pts.size() < 3 )
      return;
    const QRectF rect = bounds.rect();
    if ( !rect.intersects( mCull ) )
      return;
    if ( bounds.isTiny() && !mDrawVertexMarkers )
    {
      // smaller than a pixel: drawn as the pixel-sized square at its centre
      const QPointF c = bounds.center();
      pts.resize( 5 );
      pts[0] = c + QPointF( -0.5, -0.5 );
      pts[1] = c + QPointF( 0.5, -0.5 );
      pts[2] = c + QPointF( 0.5, 0.5 );
      pts[3] = c + QPointF( -0.5, 0.5 );
      pts[4] = pts[0];
      fillPolygon( p, pts, nullptr );
      drawn = true;
      return;
    }
    if ( !mClip.contains( rect ) )
    {
      // From here on pts holds the clipped ring, so vertex markers show its corners too; lines, in
      // contrast, mark their unclipped points.
      pts = SkrWkbPixelReader::clipRing( pts, mClip );
      if ( pts.size() < 3 )
        return;
      for ( QPolygonF &hole : holes )
        hole = SkrWkbPixelReader::clipRing( hole, mClip );
    }
    fillPolygon( p, pts, holes.isEmpty() ? nullptr : &holes );
    if ( mDrawVertexMarkers )
    {
      drawVertexMarkers( pts );
      for ( const QPolygonF &hole : qAsConst( holes ) )
        drawVertexMarkers( hole );
    }
    drawn = true;
  };

  // The reader splits multi geometries into parts and calls the matching function for each; the
  // last argument lets it stop between them.
  reader.readParts( flatType, dims, drawPoint, drawLine, drawPolygon, [&] { return mContext.renderingStopped(); } );
  return drawn;
}

// Pulls features from the source until it returns false or rendering is stopped. A stopped run
// still returns true; false means there was no renderer or painter.
bool SkrClassicLayerRenderer::render( const FeatureSource &source )
{
  mDrawn = 0;
  QPainter *p = mContext.painter();
  if ( !mRenderer || !p )
    return false;
  if ( mDrawVertexMarkers )
  {
    mVertexMarkerType = SkrVectorLayerRenderer::currentVertexMarkerType();
    mVertexMarkerSize = SkrVectorLayerRenderer::currentVertexMarkerSize();
  }
  // Renderers change the pen and brush for each feature, so the painter's state is put back at the
  // end.
  p->save();
  SkrLabelingEngineInterface *engine = mLabeling && mLayer ? mContext.labelingEngine() : nullptr;
  auto draw = [this]( SkrFeature & feature )
  {
    const bool selected = !mSelected.isEmpty() && mSelected.contains( feature.id() );
    if ( drawFeature( feature, selected ) )
      ++mDrawn;
  };
  // a layer that mixes kinds: polygons as they come, then lines, then points
  const bool mixed = SkrVectorLayerRenderer::mixedGeometry( mLayer );
  // Indexed by rank minus one: rank 1 waits in the first list, rank 2 in the second. Ranks above 2
  // have no place here.
  QList<SkrFeature> later[2];
  SkrFeature f;
  while ( !mContext.renderingStopped() && source( f ) )
  {
    const int rank = mixed ? SkrVectorLayerRenderer::drawingRank( f ) : 0;
    if ( rank > 0 )
      later[rank - 1].append( f );
    else
      draw( f );
    // Labels are registered in source order, even for features whose drawing is put off.
    if ( engine )
      engine->registerFeature( mLayer, f, mContext );
  }
  for ( QList<SkrFeature> &features : later )
  {
    for ( SkrFeature &feature : features )
    {
      if ( mContext.renderingStopped() )
        break;
      draw( feature );
    }
  }
  p->restore();
  return true;
}

bool SkrClassicLayerRenderer::drawLayer( SkrVectorLayer *layer, SkrRenderer *renderer, SkrRenderContext &context )
{
  if ( !layer || !renderer || !context.painter() )
    return false;

  // the attributes the renderer reads, and those of the labels
  QSet<int> attributes;
  const SkrFieldMap &fields = layer->pendingFields();
  const SkrAttributeList wanted = renderer->classificationAttributes();
  for ( int idx : wanted )
  {
    // Indexes the layer has no field for are dropped before the selection.
    if ( fields.contains( idx ) )
      attributes.insert( idx );
  }
  bool labeling = false;
  SkrLabelingEngineInterface *engine = context.labelingEngine();
  if ( engine && engine->willUseLayer( layer ) )
  {
    // Must come before select(), so that attributes added for the labels are fetched too.
    engine->prepareLayer( layer, attributes, context );
    labeling = true;
  }
  SkrAttributeList attributeList = attributes.values();
  // A QSet has no fixed order; sorting gives select() ascending indexes.
  std::sort( attributeList.begin(), attributeList.end() );
  SkrRectangle extent = context.extent();
  layer->select( attributeList, extent, true, false );

  SkrClassicLayerRenderer r( renderer, context );
  r.setLayer( layer );
  r.setLabeling( labeling );
  r.setSelectedFeatureIds( layer->selectedFeaturesIds() );
  r.setDrawVertexMarkers( context.drawEditingInformation() && layer->isEditable() );
  // The layer's 0 to 255 value becomes 0 to 1: 255 is opaque, 51 gives 0.2.
  r.setOpacity( layer->getTransparency() / 255.0 );
  return r.render( [layer]( SkrFeature & f ) { return layer->nextFeature( f ); } );
}
