/*
 * Turns features into symbol drawing calls and holds helpers for renderers that have a symbol per
 * class. renderFeature() asks the subclass for a symbol; renderFeatureWithSymbol() then reads the
 * geometry's WKB part by part, converts it to pixels, drops or clips what lies far outside the
 * view and hands the points to the symbol. View rectangles and buffers live in a DrawCache kept
 * between features. Another group of functions starts, adjusts and stops class symbols around a
 * render pass, and the last one saves and loads renderers as XML and SLD, choosing the subclass
 * through the registry.
 */
#include "skrbusyobjects.h"
#include "skrfeaturerendererv2.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPaintDevice>
#include <QPainter>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrdeletionwatch.h"
#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrlinesymbolv2.h"
#include "skrlogger.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrrendererv2registry.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsymbollayerv2registry.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorcolorrampv2.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerrenderer.h"
#include "skrwkbpixelreader.h"

/**
 * What renderFeature() keeps from one feature to the next: the view rectangles worked out
 * for the painter (recomputed when the painter, its device or its transform change) and
 * scratch buffers, so that drawing a feature allocates nothing in the usual case.
 */
struct SkrFeatureRendererV2::DrawCache
{
  // The fields from here to world are the key of the cache: drawCache() compares them with the
  // current painter. The two pointers are compared by address and not followed, so they may
  // outlive what they point to.
  const QPainter *painter = nullptr;
  const QPaintDevice *device = nullptr;
  int deviceWidth = -1;
  int deviceHeight = -1;
  QTransform world;
  //! Anything touching this is drawn.
  QRectF cull;
  //! The edges of cull, for points.
  double cullLeft = 0;
  double cullTop = 0;
  double cullRight = 0;
  double cullBottom = 0;
  //! Anything beyond this is cut away before it reaches the painter.
  QRectF clip;

  // Shared by the points, lines and exterior rings of successive parts, so its content lasts until
  // the next part is read.
  QPolygonF ring;
  QVector<double> x;
  QVector<double> y;

  //! A symbol that draws the parts of another kind than its renderer symbol's (mixed layers).
  struct StandIn
  {
    // Together with type this identifies the entry. It is compared by address; the look is read
    // from the reference passed to standIn().
    const SkrSymbolV2 *source = nullptr;
    SkrSymbolV2::SymbolType type = SkrSymbolV2::Marker;
    QColor color;
    qreal alpha = 1.0;
    std::unique_ptr<SkrSymbolV2> symbol;
  };
  std::vector<StandIn> standIns;

  //! The stand-in of \a type for \a source, made again when \a source's look changed.
  SkrSymbolV2 *standIn( const SkrSymbolV2 &source, SkrSymbolV2::SymbolType type )
  {
    const QColor color = source.color();
    for ( StandIn &s : standIns )
    {
      if ( s.source != &source || s.type != type )
        continue;
      if ( s.color != color || s.alpha != source.alpha() )
        s.symbol.reset( SkrSymbolV2::standInSymbol( type, source ) );
      s.color = color;
      s.alpha = source.alpha();
      return s.symbol.get();
    }
    StandIn s;
    s.source = &source;
    s.type = type;
    s.color = color;
    s.alpha = source.alpha();
    s.symbol.reset( SkrSymbolV2::standInSymbol( type, source ) );
    // The entry owns its symbol through a unique_ptr, so it must be moved. When the vector grows,
    // the entries move but the symbols stay where they are, and pointers returned earlier remain
    // valid.
    standIns.push_back( std::move( s ) );
    return standIns.back().symbol.get();
  }
};

namespace
{
  //! Draws with a stand-in symbol while it lives: started on construction, stopped on destruction.
  class StandInScope
  {
    public:
      StandInScope( SkrSymbolV2 *symbol, SkrRenderContext &context )
        : mSymbol( symbol )
        , mContext( context )
      {
        // Starting here and stopping in the destructor keeps the two calls paired on whichever
        // path the drawing function returns.
        mSymbol->startRender( mContext );
      }
      ~StandInScope() { mSymbol->stopRender( mContext ); }
      // A copy would stop the same symbol a second time.
      StandInScope( const StandInScope & ) = delete;
      StandInScope &operator=( const StandInScope & ) = delete;
      const SkrSymbolV2 *symbol() const { return mSymbol; }

    private:
      SkrSymbolV2 *mSymbol;
      SkrRenderContext &mContext;
  };

  //! A square of a pixel's side centred on \a c: what a feature smaller than a pixel is drawn as.
  void pixelSquare( QPolygonF &out, const QPointF &c )
  {
    // Four corners and the first one again to close the ring. For a centre of (10, 20) they run
    // from (9.5, 19.5) over (10.5, 19.5) and (10.5, 20.5) to (9.5, 20.5).
    out.resize( 5 );
    out[0] = c + QPointF( -0.5, -0.5 );
    out[1] = c + QPointF( 0.5, -0.5 );
    out[2] = c + QPointF( 0.5, 0.5 );
    out[3] = c + QPointF( -0.5, 0.5 );
    out[4] = out[0];
  }
}

SkrFeatureRendererV2::SkrFeatureRendererV2( const QString &type )
  : mType( type )
{
}

// The draw cache is left out: it belongs to one renderer's drawing, and drawCache() makes a new
// one when the copy first draws.
SkrFeatureRendererV2::SkrFeatureRendererV2( const SkrFeatureRendererV2 &other )
  : mType( other.mType )
  , mUsingSymbolLevels( other.mUsingSymbolLevels )
  , mCurrentVertexMarkerType( other.mCurrentVertexMarkerType )
  , mCurrentVertexMarkerSize( other.mCurrentVertexMarkerSize )
{
}

SkrFeatureRendererV2 &SkrFeatureRendererV2::operator=( const SkrFeatureRendererV2 &other )
{
  mType = other.mType;
  mUsingSymbolLevels = other.mUsingSymbolLevels;
  mCurrentVertexMarkerType = other.mCurrentVertexMarkerType;
  mCurrentVertexMarkerSize = other.mCurrentVertexMarkerSize;
  return *this;
}

SkrFeatureRendererV2::~SkrFeatureRendererV2()
{
  // The subclass part is already destroyed when a base destructor runs, so the pointer reported
  // here serves as an identity and no longer as a usable renderer.
  SkrDeletionWatch::deleted( SkrDeletionWatch::FeatureRenderer, this );
}

SkrFeatureRendererV2 *SkrFeatureRendererV2::defaultRenderer( Skerry::GeometryType geomType )
{
  // A layer of mixed or unknown geometry gets a marker, as its symbol editors offer; lines
  // and polygons are drawn with stand-ins of its colour.
  SkrSymbolV2 *symbol = SkrSymbolV2::defaultSymbol( geomType == Skerry::UnknownGeometry ? Skerry::Point : geomType );
  if ( !symbol )
    return nullptr;
  return new SkrSingleSymbolRendererV2( symbol );
}

QString SkrFeatureRendererV2::dump()
{
  return QStringLiteral( "UNKNOWN RENDERER\n" );
}

// Wraps the single symbol of symbolForFeature(); the list is empty, and holds no null entry, when
// the feature is not drawn.
SkrSymbolV2List SkrFeatureRendererV2::symbolsForFeature( SkrFeature &feat )
{
  SkrSymbolV2List list;
  if ( SkrSymbolV2 *s = symbolForFeature( feat ) )
    list << s;
  return list;
}

// Writes the two attributes that load() reads back: the type that selects the factory in the
// registry, and the symbol level switch.
void SkrFeatureRendererV2::saveBase( QDomElement &element ) const
{
  element.setAttribute( QStringLiteral( "type" ), mType );
  element.setAttribute( QStringLiteral( "symbollevels" ), mUsingSymbolLevels ? QStringLiteral( "1" ) : QStringLiteral( "0" ) );
}

QDomElement SkrFeatureRendererV2::save( QDomDocument &doc )
{
  QDomElement element = doc.createElement( QStringLiteral( RENDERER_TAG_NAME ) );
  saveBase( element );
  return element;
}

// Returns null for a null element, an unknown type or a factory that fails. The type attribute
// selects the metadata, which builds the subclass from the same element. The symbol level switch
// is applied here afterwards, so subclasses need not read it; an absent or non-numeric value
// counts as off.
SkrFeatureRendererV2 *SkrFeatureRendererV2::load( QDomElement &element )
{
  if ( element.isNull() )
    return nullptr;
  const QString rendererType = element.attribute( QStringLiteral( "type" ) );
  SkrRendererV2AbstractMetadata *m = SkrRendererV2Registry::instance()->rendererMetadata( rendererType );
  if ( !m )
  {
    SkrLogger::warningOnce( QStringLiteral( "Unknown renderer type \"%1\"" ).arg( rendererType ) );
    return nullptr;
  }
  SkrFeatureRendererV2 *r = m->createRenderer( element );
  if ( r )
    r->setUsingSymbolLevels( element.attribute( QStringLiteral( "symbollevels" ), QStringLiteral( "0" ) ).toInt() != 0 );
  return r;
}

SkrLegendSymbologyList SkrFeatureRendererV2::legendSymbologyItems( QSize iconSize )
{
  SkrLegendSymbologyList list;
  // The items carry plain pointers to symbols, so the hold has to be in place before the list is
  // fetched and last until the final preview is made.
  const SkrBusyObjects::Hold busy;
  const SkrLegendSymbolList items = legendSymbolItems();
  for ( const auto &item : items )
    list << qMakePair( item.first, SkrSymbolLayerV2Utils::symbolPreviewPixmap( item.second, iconSize ) );
  return list;
}

SkrLegendSymbolList SkrFeatureRendererV2::legendSymbolItems()
{
  return SkrLegendSymbolList();
}

void SkrFeatureRendererV2::setVertexMarkerAppearance( int type, int size )
{
  mCurrentVertexMarkerType = type;
  mCurrentVertexMarkerSize = size;
}

// The caller keeps cachedIndex between features: -2 means not looked up yet, another negative
// value means the field does not exist, and 0 or more is the field's index. The name is thus
// resolved once per pass and not per feature. The caller must set it back to -2 when the field
// name or the layer changes.
QVariant SkrFeatureRendererV2::featureAttribute( const SkrFeature &feature, const QString &name, const SkrVectorLayer *layer, int &cachedIndex )
{
  if ( name.isEmpty() )
    return QVariant();
  if ( cachedIndex == -2 )
  {
    // The layer's fields are preferred, then the feature's own. With neither there is no index to
    // remember, so the value is fetched by name and cachedIndex stays at -2 for the next feature
    // to try again.
    if ( layer )
      cachedIndex = layer->fieldNameIndex( name );
    else if ( !feature.fields().isEmpty() )
      cachedIndex = feature.fieldNameIndex( name );
    else
      return feature.attribute( name );
    if ( cachedIndex < 0 )
      SkrLogger::warningOnce( QStringLiteral( "Attribute \"%1\" used by a renderer does not exist" ).arg( name ) );
  }
  return cachedIndex >= 0 ? feature.attribute( cachedIndex ) : QVariant();
}

// Sets the look of temp from orig and the two attribute values. It starts from orig each time, so
// nothing builds up from feature to feature: with an original size of 4, a scale of 1.5 gives 6,
// and a following feature without a usable scale gets 4 again. Fill symbols are left as they are.
void SkrFeatureRendererV2::applyDataDefined( SkrSymbolV2 *temp, const SkrSymbolV2 *orig, const QVariant &rotation, const QVariant &scale )
{
  // The casts below are static, so both symbols must really be of the class that their type
  // promises, and of the same one.
  if ( !temp || !orig || temp->type() != orig->type() || !SkrSymbolV2::isSymbolOfKind( temp, temp->type() )
       || !SkrSymbolV2::isSymbolOfKind( orig, orig->type() ) )
    return;
  bool ok = false;
  if ( temp->type() == SkrSymbolV2::Marker )
  {
    const SkrMarkerSymbolV2 *o = static_cast<const SkrMarkerSymbolV2 *>( orig );
    SkrMarkerSymbolV2 *m = static_cast<SkrMarkerSymbolV2 *>( temp );
    const double angle = rotation.toDouble( &ok );
    // The attribute replaces the symbol's angle and is not added to it: 90 on a symbol set to 30
    // gives 90. Null, non-numeric and infinite values fall back to the symbol's own angle.
    m->setAngle( ok && std::isfinite( angle ) ? angle : o->angle() );
    const double s = scale.toDouble( &ok );
    // A scale of 0 is accepted and gives size 0, while a negative one is ignored.
    m->setSize( ok && std::isfinite( s ) && s >= 0 ? o->size() * s : o->size() );
  }
  else if ( temp->type() == SkrSymbolV2::Line )
  {
    const SkrLineSymbolV2 *o = static_cast<const SkrLineSymbolV2 *>( orig );
    const double s = scale.toDouble( &ok );
    static_cast<SkrLineSymbolV2 *>( temp )->setWidth( ok && std::isfinite( s ) && s >= 0 ? o->width() * s : o->width() );
  }
}

void SkrFeatureRendererV2::renderVertexMarker( QPointF &pt, SkrRenderContext &context )
{
  if ( QPainter *p = context.painter() )
    SkrVectorLayerRenderer::drawVertexMarker( pt.x(), pt.y(), *p, static_cast<SkrVectorLayer::VertexMarkerType>( mCurrentVertexMarkerType ),
        mCurrentVertexMarkerSize );
}

void SkrFeatureRendererV2::renderVertexMarkerPolyline( QPolygonF &pts, SkrRenderContext &context )
{
  for ( QPointF &pt : pts )
    renderVertexMarker( pt, context );
}

void SkrFeatureRendererV2::renderVertexMarkerPolygon( QPolygonF &pts, QList<QPolygonF> *rings, SkrRenderContext &context )
{
  renderVertexMarkerPolyline( pts, context );
  if ( rings )
  {
    for ( QPolygonF &ring : *rings )
      renderVertexMarkerPolyline( ring, context );
  }
}

// Returns the cache for the painter, working the rectangles out again if the painter, its device,
// the device's size or the transform differ from last time. For an untransformed 800 by 600
// device, size is 800: cull runs from (-800, -800) to (1600, 1400) and clip from (-6400, -6400) to
// (7200, 7000).
SkrFeatureRendererV2::DrawCache &SkrFeatureRendererV2::drawCache( QPainter *p )
{
  if ( !mDrawCache )
    mDrawCache.reset( new DrawCache );
  DrawCache &c = *mDrawCache;
  const QPaintDevice *device = p->device();
  const int width = device ? device->width() : 0;
  const int height = device ? device->height() : 0;
  const QTransform &world = p->worldTransform();
  if ( c.painter == p && c.device == device && c.deviceWidth == width && c.deviceHeight == height && c.world == world )
    return c;

  c.painter = p;
  c.device = device;
  c.deviceWidth = width;
  c.deviceHeight = height;
  c.world = world;
  QRectF view( 0, 0, width, height );
  if ( !world.isIdentity() )
  {
    // Symbols draw in the painter's logical coordinates, so the device rectangle is mapped back
    // through the inverse transform. With a scale of 2, a device of 800 by 600 shows 400 by 300
    // logical units.
    bool invertible = false;
    const QTransform inv = world.inverted( &invertible );
    if ( invertible )
      view = inv.mapRect( view );
  }
  if ( view.isEmpty() )
    view = QRectF( 0, 0, 1024, 1024 );
  const double size = std::max( view.width(), view.height() );
  c.cull = view.adjusted( -size, -size, size, size );
  c.cullLeft = c.cull.left();
  c.cullTop = c.cull.top();
  c.cullRight = c.cull.right();
  c.cullBottom = c.cull.bottom();
  c.clip = view.adjusted( -8 * size, -8 * size, 8 * size, 8 * size );
  return c;
}

bool SkrFeatureRendererV2::renderFeature( SkrFeature &feature, SkrRenderContext &context, int layer, bool selected, bool drawVertexMarker )
{
  SkrSymbolV2 *symbol = symbolForFeature( feature );
  if ( !symbol )
    return false;
  return renderFeatureWithSymbol( feature, symbol, context, layer, selected, drawVertexMarker );
}

// Returns true if at least one part of the geometry was drawn, and false for a missing symbol,
// painter or geometry, unreadable WKB, or parts that all fall outside. The three lambdas below
// each handle one part, and readParts() calls the one that fits as it walks through the data.
bool SkrFeatureRendererV2::renderFeatureWithSymbol( SkrFeature &feature, SkrSymbolV2 *symbol, SkrRenderContext &context, int layer,
    bool selected, bool drawVertexMarker )
{
  if ( !symbol )
    return false;
  const SkrGeometry *geom = feature.geometry();
  if ( !geom || geom->isNull() || !geom->asWkb() || geom->wkbSize() == 0 )
    return false;
  QPainter *painter = context.painter();
  if ( !painter )
    return false;

  SkrWkbPixelReader reader( geom->asWkb(), geom->wkbSize() );
  int flatType = 0;
  int dims = 2;
  if ( !reader.readHeader( flatType, dims ) )
    return false;
  // The range test relies on the order of the standard WKB codes, where 1 to 6 run from Point to
  // MultiPolygon; a geometry collection, 7, is not drawn. It also lets the choice below treat
  // whatever is neither point nor line as a polygon.
  if ( flatType < Skerry::WKBPoint || flatType > Skerry::WKBMultiPolygon )
    return false;
  const SkrSymbolV2::SymbolType needed = flatType == Skerry::WKBPoint || flatType == Skerry::WKBMultiPoint ? SkrSymbolV2::Marker
                                         : flatType == Skerry::WKBLineString || flatType == Skerry::WKBMultiLineString ? SkrSymbolV2::Line
                                         : SkrSymbolV2::Fill;

  DrawCache &cache = drawCache( painter );
  // A geometry is drawn with a symbol of its own kind: the feature's symbol where it fits,
  // else a stand-in in its colour (a layer that mixes points, lines and polygons). A
  // stand-in is drawn whole (all its layers) with the first layer of the feature's symbol.
  std::unique_ptr<StandInScope> standIn;
  if ( !SkrSymbolV2::isSymbolOfKind( symbol, needed ) )
  {
    if ( layer > 0 )
      return false;
    SkrSymbolV2 *s = cache.standIn( *symbol, needed );
    if ( !s )
      return false;
    standIn.reset( new StandInScope( s, context ) );
    symbol = s;
    layer = -1;
  }
  // the parts of a multi-part geometry, and the pieces of a clipped line, are drawn with the
  // symbol, which the drawing of one may replace (a point or a polygon is drawn by one call
  // of the symbol, which holds it itself)
  std::optional<SkrSymbolV2::InUse> drawing;
  if ( flatType != Skerry::WKBPoint && flatType != Skerry::WKBPolygon )
    drawing.emplace( *symbol );
  const SkrCoordinateTransform *ct = context.coordinateTransform();
  // A transform that changes nothing is treated as none, which opens the shorter path in
  // drawPoint().
  if ( ct && ct->isShortCircuited() )
    ct = nullptr;
  const SkrMapToPixel &mtp = context.mapToPixel();
  QPolygonF &pts = cache.ring;
  bool drawn = false;

  auto drawPoint = [&]( int pointDims )
  {
    QPointF pt;
    if ( !ct )
    {
      // Straight from the WKB to the pixel.
      double xy[2];
      if ( !reader.readPoint( pointDims, xy[0], xy[1] ) )
        return;
      mtp.transformInPlace( xy[0], xy[1] );
      // An empty point is commonly stored in WKB as NaN coordinates; it ends here, as do
      // overflowing results.
      if ( !std::isfinite( xy[0] ) || !std::isfinite( xy[1] ) )
        return;
      pt = QPointF( xy[0], xy[1] );
    }
    else
    {
      SkrWkbPixelReader::PixelBounds bounds;
      if ( reader.readPixels( 1, pointDims, ct, mtp, pts, bounds, cache.x, cache.y ) != SkrWkbPixelReader::Result::Ok || pts.isEmpty() )
        return;
      pt = pts.first();
    }
    // Written as a negated "inside" test on purpose: comparisons with NaN are false, so a NaN
    // coordinate from the transformed path counts as outside. Four "outside" tests would let it
    // through.
    if ( !( pt.x() >= cache.cullLeft && pt.x() <= cache.cullRight && pt.y() >= cache.cullTop && pt.y() <= cache.cullBottom ) )
      return;
    static_cast<SkrMarkerSymbolV2 *>( symbol )->renderPoint( pt, &feature, context, layer, selected );
    if ( drawVertexMarker )
      renderVertexMarker( pt, context );
    drawn = true;
  };

  auto drawLine = [&]( int lineDims )
  {
    const quint32 n = reader.readUInt();
    SkrWkbPixelReader::PixelBounds bounds;
    if ( reader.readPixels( n, lineDims, ct, mtp, pts, bounds, cache.x, cache.y ) != SkrWkbPixelReader::Result::Ok || pts.size() < 2 )
      return;
    const QRectF rect = bounds.rect();
    if ( !rect.intersects( cache.cull ) )
      return;
    SkrLineSymbolV2 *lineSymbol = static_cast<SkrLineSymbolV2 *>( symbol );
    // With vertex markers on, a tiny line is drawn in full, because the markers need its real
    // vertices. The same holds for tiny polygons below.
    if ( bounds.isTiny() && !drawVertexMarker )
    {
      // All of it falls within a pixel: a short stroke through the middle shows it.
      const QPointF c = bounds.center();
      pts.resize( 2 );
      pts[0] = c - QPointF( 0.5, 0 );
      pts[1] = c + QPointF( 0.5, 0 );
      lineSymbol->renderPolyline( pts, &feature, context, layer, selected );
    }
    else if ( !cache.clip.contains( rect ) )
    {
      // The clipping may cut one line into several pieces, each drawn as a polyline of its own.
      // pts itself stays whole, so the vertex markers after it use the original points.
      const QList<QPolygonF> parts = SkrWkbPixelReader::clipLine( pts, cache.clip );
      for ( const QPolygonF &part : parts )
        lineSymbol->renderPolyline( part, &feature, context, layer, selected );
    }
    else
      lineSymbol->renderPolyline( pts, &feature, context, layer, selected );
    if ( drawVertexMarker )
      renderVertexMarkerPolyline( pts, context );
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
        const SkrWkbPixelReader::Result res = reader.readPixels( n, polyDims, ct, mtp, pts, bounds, cache.x, cache.y );
        if ( res == SkrWkbPixelReader::Result::ShortData )
          return;
        // A failed transform does not end the loop: the remaining rings are still read, so that
        // the reader is not left in the middle of this polygon when the next part begins. Data
        // that is too short leaves nothing to continue with and returns at once.
        transformOk = res == SkrWkbPixelReader::Result::Ok;
        continue;
      }
      // Holes only count for drawing once the exterior shows; their bounds do not matter.
      SkrWkbPixelReader::PixelBounds holeBounds;
      QPolygonF hole;
      const SkrWkbPixelReader::Result res = reader.readPixels( n, polyDims, ct, mtp, hole, holeBounds, cache.x, cache.y );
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
    if ( !rect.intersects( cache.cull ) )
      return;
    SkrFillSymbolV2 *fillSymbol = static_cast<SkrFillSymbolV2 *>( symbol );
    if ( bounds.isTiny() && !drawVertexMarker )
    {
      // Smaller than a pixel: drawn as the pixel-sized square at its centre, holes and all
      // vertices aside.
      pixelSquare( pts, bounds.center() );
      fillSymbol->renderPolygon( pts, nullptr, &feature, context, layer, selected );
      drawn = true;
      return;
    }
    if ( !cache.clip.contains( rect ) )
    {
      // The clipped ring replaces the exterior in the shared buffer. Fewer than three points means
      // that no area is left to fill.
      pts = SkrWkbPixelReader::clipRing( pts, cache.clip );
      if ( pts.size() < 3 )
        return;
      for ( QPolygonF &hole : holes )
        hole = SkrWkbPixelReader::clipRing( hole, cache.clip );
    }
    fillSymbol->renderPolygon( pts, holes.isEmpty() ? nullptr : &holes, &feature, context, layer, selected );
    if ( drawVertexMarker )
      renderVertexMarkerPolygon( pts, &holes, context );
    drawn = true;
  };

  // The last argument lets a cancelled rendering end between the parts of a large geometry. Parts
  // drawn before that still make the result true.
  reader.readParts( flatType, dims, drawPoint, drawLine, drawPolygon, [&] { return context.renderingStopped(); } );
  return drawn;
}


// Starts one class symbol for a pass. Without data-defined fields, or for a fill, the symbol
// itself is started and null is returned; otherwise a copy is started and returned, and the
// original is left unstarted. The caller stores the result at the index of the class, because
// stopRenderClassSymbols() uses the same null or non-null distinction to stop the right one.
SkrSymbolV2 *SkrFeatureRendererV2::startRenderClassSymbol( SkrSymbolV2 *symbol, SkrRenderContext &context, const SkrVectorLayer *vlayer,
    const QString &rotationField, const QString &sizeScaleField )
{
  if ( !symbol )
    return nullptr;
  const bool dataDefined = !rotationField.isEmpty() || !sizeScaleField.isEmpty();
  if ( !dataDefined || symbol->type() == SkrSymbolV2::Fill )
  {
    symbol->startRender( context, vlayer );
    return nullptr;
  }
  SkrSymbolV2 *temp = symbol->clone();
  int hints = 0;
  // Rotation applies to markers. A line with just a rotation field still gets its copy, with no
  // hints set.
  if ( !rotationField.isEmpty() && symbol->type() == SkrSymbolV2::Marker )
    hints |= SkrSymbolV2::DataDefinedRotation;
  if ( !sizeScaleField.isEmpty() )
    hints |= SkrSymbolV2::DataDefinedSizeScale;
  // The hints go in before the start, so that the copy starts with them in place.
  temp->setRenderHints( hints );
  temp->startRender( context, vlayer );
  return temp;
}

void SkrFeatureRendererV2::stopRenderClassSymbols( const SkrSymbolV2List &classSymbols, QList<SkrSymbolV2 *> &tempSymbols, SkrRenderContext &context )
{
  for ( int i = 0; i < classSymbols.count(); ++i )
  {
    // value() yields null past the end of the list, so a class without a copy, or a shorter list
    // of copies, leads to the class symbol itself being stopped.
    if ( SkrSymbolV2 *temp = tempSymbols.value( i ) )
      temp->stopRender( context );
    else if ( SkrSymbolV2 *symbol = classSymbols.at( i ) )
      symbol->stopRender( context );
  }
  // a copy may be drawing (its stop asked for by its own layer)
  SkrBusyObjects::deleteAllWhenIdle( tempSymbols );
  tempSymbols.clear();
}

// Gives the symbol to draw one feature with: the class symbol if it has no copy, else the copy
// adjusted to the feature's values. One copy serves all features of its class, so the result keeps
// its look until the next call for that class.
SkrSymbolV2 *SkrFeatureRendererV2::dataDefinedClassSymbol( SkrSymbolV2 *symbol, SkrSymbolV2 *temp, const SkrFeature &feature,
    const SkrVectorLayer *layer, const QString &rotationField, int &rotationIndex,
    const QString &sizeScaleField, int &sizeScaleIndex )
{
  if ( !symbol || !temp )
    return symbol;
  applyDataDefined( temp, symbol, featureAttribute( feature, rotationField, layer, rotationIndex ),
                    featureAttribute( feature, sizeScaleField, layer, sizeScaleIndex ) );
  return temp;
}

QList<QString> SkrFeatureRendererV2::classUsedAttributes( const QString &attrName, const QString &rotationField, const QString &sizeScaleField,
    const SkrSymbolV2List &classSymbols )
{
  // A set, so an attribute used for both the class and the size scale is listed once. Its order is
  // unspecified, hence the sort at the end.
  QSet<QString> attributes;
  if ( !attrName.isEmpty() )
    attributes.insert( attrName );
  if ( !rotationField.isEmpty() )
    attributes.insert( rotationField );
  if ( !sizeScaleField.isEmpty() )
    attributes.insert( sizeScaleField );
  const SkrBusyObjects::Hold busy; // the symbols' layers may change the classes: their symbols live to the end
  for ( SkrSymbolV2 *symbol : classSymbols )
  {
    if ( symbol )
      attributes.unite( symbol->usedAttributes() );
  }
  QList<QString> list = attributes.values();
  std::sort( list.begin(), list.end() );
  return list;
}

SkrLegendSymbologyList SkrFeatureRendererV2::legendPixmaps( const SkrLegendSymbolList &items, QSize iconSize )
{
  SkrLegendSymbologyList list;
  const SkrBusyObjects::Hold busy; // the symbols of items live to the end, whatever the previews do
  for ( const QPair<QString, SkrSymbolV2 *> &item : items )
    list << qMakePair( item.first, SkrSymbolLayerV2Utils::symbolPreviewPixmap( item.second, iconSize ) );
  return list;
}

// Adds what loadSourceSymbol() and loadSourceColorRamp() look for: a symbol stored under the name
// 0 in a source-symbol element, and a ramp named [source]. Either may be null and is then left
// out.
void SkrFeatureRendererV2::saveSourceSymbolAndRamp( QDomElement &rendererElem, QDomDocument &doc, SkrSymbolV2 *sourceSymbol,
    SkrVectorColorRampV2 *sourceColorRamp )
{
  if ( sourceSymbol )
  {
    SkrSymbolV2Map sourceSymbols;
    sourceSymbols.insert( QStringLiteral( "0" ), sourceSymbol );
    rendererElem.appendChild( SkrSymbolLayerV2Utils::saveSymbols( sourceSymbols, QStringLiteral( "source-symbol" ), doc ) );
  }
  if ( sourceColorRamp )
    rendererElem.appendChild( SkrSymbolLayerV2Utils::saveColorRamp( QStringLiteral( "[source]" ), sourceColorRamp, doc ) );
}

SkrSymbolV2 *SkrFeatureRendererV2::loadSourceSymbol( const QDomElement &element )
{
  QDomElement sourceSymbolElem = element.firstChildElement( QStringLiteral( "source-symbol" ) );
  if ( sourceSymbolElem.isNull() )
    return nullptr;
  SkrSymbolV2Map sourceSymbolMap = SkrSymbolLayerV2Utils::loadSymbols( sourceSymbolElem );
  // take() removes the symbol from the map before the rest is cleared, so it survives and passes
  // to the caller. It is null if the element has no symbol of that name.
  SkrSymbolV2 *symbol = sourceSymbolMap.take( QStringLiteral( "0" ) );
  SkrSymbolLayerV2Utils::clearSymbolMap( sourceSymbolMap );
  return symbol;
}

SkrVectorColorRampV2 *SkrFeatureRendererV2::loadSourceColorRamp( const QDomElement &element )
{
  QDomElement rampElem = element.firstChildElement( QStringLiteral( "colorramp" ) );
  // Just the first colorramp child is looked at, and its name must mark it as the source ramp.
  if ( rampElem.isNull() || rampElem.attribute( QStringLiteral( "name" ) ) != QLatin1String( "[source]" ) )
    return nullptr;
  return SkrSymbolLayerV2Utils::loadColorRamp( rampElem );
}

// Both elements are written even when a field is unset; the attribute is then an empty string.
void SkrFeatureRendererV2::saveDataDefinedFields( QDomElement &rendererElem, QDomDocument &doc, const QString &rotationField,
    const QString &sizeScaleField )
{
  QDomElement rotationElem = doc.createElement( QStringLiteral( "rotation" ) );
  rotationElem.setAttribute( QStringLiteral( "field" ), rotationField );
  rendererElem.appendChild( rotationElem );
  QDomElement sizeScaleElem = doc.createElement( QStringLiteral( "sizescale" ) );
  sizeScaleElem.setAttribute( QStringLiteral( "field" ), sizeScaleField );
  rendererElem.appendChild( sizeScaleElem );
}

// Builds the nesting that loadSld() walks down again: UserStyle, then FeatureTypeStyle, which the
// subclass fills through toSld(). The returned element is not yet attached to the document; that
// is left to the caller.
QDomElement SkrFeatureRendererV2::writeSld( QDomDocument &doc, const SkrVectorLayer &layer ) const
{
  QDomElement namedLayer = doc.createElement( QStringLiteral( "NamedLayer" ) );
  SkrSymbolLayerV2Utils::appendSldTextElement( doc, namedLayer, QStringLiteral( "se:Name" ), layer.name() );

  QDomElement userStyle = doc.createElement( QStringLiteral( "UserStyle" ) );
  namedLayer.appendChild( userStyle );
  SkrSymbolLayerV2Utils::appendSldTextElement( doc, userStyle, QStringLiteral( "se:Name" ), layer.name() );

  QDomElement featureTypeStyle = doc.createElement( QStringLiteral( "se:FeatureTypeStyle" ) );
  userStyle.appendChild( featureTypeStyle );
  toSld( doc, featureTypeStyle );
  return namedLayer;
}

// The fallback for renderers without an override leaves a comment and no Rule, so loadSld()
// rejects such a style with its message about missing rules.
void SkrFeatureRendererV2::toSld( QDomDocument &doc, QDomElement &element ) const
{
  element.appendChild( doc.createComment( QStringLiteral( "The renderer %1 has no SLD form" ).arg( mType ) ) );
}

// Builds one symbol from a rule, with a layer for each symbolizer that is supported and fits kind;
// the others are skipped with a warning. Returns null when no layer remains, and otherwise a
// symbol that the caller owns.
SkrSymbolV2 *SkrFeatureRendererV2::symbolFromSldRule( const QDomElement &rule, SkrSymbolV2::SymbolType kind )
{
  SkrSymbolLayerV2List layers;
  bool inMapUnits = false;
  for ( QDomElement symbolizer = rule.firstChildElement(); !symbolizer.isNull(); symbolizer = symbolizer.nextSiblingElement() )
  {
    const QString name = SkrSymbolLayerV2Utils::sldLocalName( symbolizer );
    if ( !name.endsWith( QLatin1String( "Symbolizer" ) ) )
      continue;
    // lengths in metres are map units: read them past the layers' pixel conversion
    QDomElement child = symbolizer;
    if ( symbolizer.attribute( QStringLiteral( "uom" ) ) == SkrSymbolLayerV2Utils::sldMetreUom() )
    {
      // The scaling works on a deep copy, so the document being read stays unchanged. It divides
      // by the factor that the layers multiply with later: with a factor of 0.25, a length of 10
      // becomes 40 here and 10 again in the layer.
      child = symbolizer.cloneNode( true ).toElement();
      SkrSymbolLayerV2Utils::scaleSldLengths( child, 1.0 / SkrSymbolLayerV2Utils::sldPixelsToMm( 1.0 ) );
      inMapUnits = true;
    }
    SkrSymbolV2::SymbolType layerKind = kind;
    const QString layerType = SkrSymbolLayerV2Utils::symbolLayerTypeFromSld( child, layerKind );
    if ( layerType.isEmpty() )
    {
      SkrLogger::warning( QStringLiteral( "SLD: the %1 is not supported; skipped" ).arg( name.left( 64 ) ) );
      continue;
    }
    if ( layerKind != kind )
    {
      SkrLogger::warning( QStringLiteral( "SLD: the %1 does not fit the layer's geometry; skipped" ).arg( name ) );
      continue;
    }
    if ( SkrSymbolLayerV2 *layer = SkrSymbolLayerV2Registry::instance()->createSymbolLayerFromSld( layerType, child ) )
      layers << layer;
  }
  if ( layers.isEmpty() )
    return nullptr;

  SkrSymbolV2 *symbol = nullptr;
  switch ( kind )
  {
    case SkrSymbolV2::Marker: symbol = new SkrMarkerSymbolV2( layers ); break;
    case SkrSymbolV2::Line: symbol = new SkrLineSymbolV2( layers ); break;
    case SkrSymbolV2::Fill: symbol = new SkrFillSymbolV2( layers ); break;
  }
  if ( !symbol )
  {
    // No symbol took the layers over, so they are freed here.
    qDeleteAll( layers );
    return nullptr;
  }
  if ( inMapUnits )
    symbol->setOutputUnit( SkrSymbolV2::MapUnit );
  return symbol;
}

// Works in three steps: find the rules, derive the geometry kind and the renderer type from them,
// then let that type's factory read them. Each null return sets errorMessage; on success it is
// left untouched.
SkrFeatureRendererV2 *SkrFeatureRendererV2::loadSld( const QDomNode &node, QString &errorMessage )
{
  const QDomElement userStyle = SkrSymbolLayerV2Utils::sldChild( node, QStringLiteral( "UserStyle" ) );
  if ( userStyle.isNull() )
  {
    errorMessage = QCoreApplication::translate( "SkrFeatureRendererV2", "The SLD has no UserStyle element." );
    return nullptr;
  }
  QDomElement featureTypeStyle = SkrSymbolLayerV2Utils::sldChild( userStyle, QStringLiteral( "FeatureTypeStyle" ) );
  if ( featureTypeStyle.isNull() )
  {
    errorMessage = QCoreApplication::translate( "SkrFeatureRendererV2", "The SLD style has no FeatureTypeStyle element." );
    return nullptr;
  }
  const QList<QDomElement> rules = SkrSymbolLayerV2Utils::sldChildren( featureTypeStyle, QStringLiteral( "Rule" ) );
  if ( rules.isEmpty() )
  {
    errorMessage = QCoreApplication::translate( "SkrFeatureRendererV2", "The SLD FeatureTypeStyle has no Rule." );
    return nullptr;
  }

  // The geometry the style is for: the kind of the first supported symbolizer.
  bool found = false;
  SkrSymbolV2::SymbolType kind = SkrSymbolV2::Marker;
  for ( const QDomElement &rule : rules )
  {
    // The first supported symbolizer in document order decides for the whole style; symbolizers of
    // another kind are later skipped by symbolFromSldRule().
    for ( QDomElement child = rule.firstChildElement(); !child.isNull() && !found; child = child.nextSiblingElement() )
    {
      SkrSymbolV2::SymbolType childKind = SkrSymbolV2::Marker;
      if ( !SkrSymbolLayerV2Utils::symbolLayerTypeFromSld( child, childKind ).isEmpty() )
      {
        kind = childKind;
        found = true;
      }
    }
    if ( found )
      break;
  }
  if ( !found )
  {
    errorMessage = QCoreApplication::translate( "SkrFeatureRendererV2", "The SLD rules have no supported symbolizer." );
    return nullptr;
  }
  const Skerry::GeometryType geomType = kind == SkrSymbolV2::Fill ? Skerry::Polygon
                                        : kind == SkrSymbolV2::Line ? Skerry::Line : Skerry::Point;

  // Pick the renderer type from the filters.
  QString rendererType;
  if ( rules.size() == 1 && SkrSymbolLayerV2Utils::sldChild( rules.first(), QStringLiteral( "Filter" ) ).isNull()
       && SkrSymbolLayerV2Utils::sldChild( rules.first(), QStringLiteral( "ElseFilter" ) ).isNull() )
  {
    rendererType = QStringLiteral( "singleSymbol" );
  }
  else
  {
    QString attribute;
    bool allEqual = true;
    for ( const QDomElement &rule : rules )
    {
      const QDomElement filter = SkrSymbolLayerV2Utils::sldChild( rule, QStringLiteral( "Filter" ) );
      const QDomElement comparison = filter.firstChildElement();
      QString op, attr, literal;
      // The rules make a categorized renderer if each has an equality filter on the same
      // attribute. Rules for type = a and type = b qualify; type = a with name = b does not, and
      // neither does a rule with an ElseFilter, which has no Filter child.
      if ( comparison.isNull() || !SkrSymbolLayerV2Utils::propertyComparisonFromSld( comparison, op, attr, literal )
           || op != QLatin1String( "PropertyIsEqualTo" ) || ( !attribute.isEmpty() && attr != attribute ) )
      {
        allEqual = false;
        break;
      }
      attribute = attr;
    }
    if ( allEqual )
      rendererType = QStringLiteral( "categorizedSymbol" );
  }

  SkrRendererV2Registry *registry = SkrRendererV2Registry::instance();
  SkrFeatureRendererV2 *renderer = nullptr;
  if ( !rendererType.isEmpty() )
  {
    if ( SkrRendererV2AbstractMetadata *md = registry->rendererMetadata( rendererType ) )
      renderer = md->createRendererFromSld( featureTypeStyle, geomType );
  }
  else
  {
    const QStringList types = registry->renderersList();
    for ( const QString &type : types )
    {
      // These two types were ruled out by the tests above. The rest are tried in the registry's
      // order, and the first that can read the rules wins.
      if ( type == QLatin1String( "singleSymbol" ) || type == QLatin1String( "categorizedSymbol" ) )
        continue;
      if ( SkrRendererV2AbstractMetadata *md = registry->rendererMetadata( type ) )
        renderer = md->createRendererFromSld( featureTypeStyle, geomType );
      if ( renderer )
        break;
    }
  }
  if ( !renderer )
  {
    errorMessage = QCoreApplication::translate( "SkrFeatureRendererV2", "No renderer could be read from the SLD rules." );
    return nullptr;
  }

  // A marker rotation read from an attribute becomes the renderer's rotation field.
  if ( renderer->capabilities() & RotationField )
  {
    // A std::function, because the lambda has to call itself by name. It searches depth first in
    // document order and stops at the first Graphic whose rotation is given by an attribute and
    // not by a fixed angle.
    std::function<bool( const QDomElement & )> findRotation = [&]( const QDomElement &parent ) -> bool
    {
      for ( QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
      {
        QString field;
        double angle = 0;
        if ( SkrSymbolLayerV2Utils::sldLocalName( child ) == QLatin1String( "Graphic" )
             && !SkrSymbolLayerV2Utils::rotationFromSldElement( child, angle, &field ) && !field.isEmpty() )
        {
          renderer->setRotationField( field );
          return true;
        }
        if ( findRotation( child ) )
          return true;
      }
      return false;
    };
    findRotation( featureTypeStyle );
  }
  return renderer;
}

// The properties handed to the symbols when they are written as SLD. The angle entry holds the
// name of the rotation field, not a number, and the map is empty when no field is set.
SkrStringMap SkrFeatureRendererV2::sldSymbolProperties() const
{
  // markers turn by the rotation attribute
  SkrStringMap props;
  const QString field = rotationField();
  if ( !field.isEmpty() )
    props[QStringLiteral( "angle" )] = field;
  return props;
}
