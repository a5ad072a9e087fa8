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

namespace
{
  //! Bounds-checked reader of little-endian WKB.
  struct ClassicWkbReader
  {
    const unsigned char *p;
    const unsigned char *end;
    bool ok = true;

    bool has( size_t n ) const { return ok && static_cast<size_t>( end - p ) >= n; }

    quint32 readUInt()
    {
      if ( !has( 4 ) )
      {
        ok = false;
        return 0;
      }
      quint32 v;
      std::memcpy( &v, p, 4 );
      p += 4;
      return v;
    }

    //! Reads the byte order and type of a geometry; false for big-endian or short data.
    bool readHeader( int &flatType, int &dims )
    {
      if ( !has( 5 ) || *p != 1 )
      {
        ok = false;
        return false;
      }
      ++p;
      const quint32 t = readUInt();
      quint32 flat = t & 0x7fffffffu;
      dims = ( t & 0x80000000u ) ? 3 : 2;
      if ( flat > 1000 )
      {
        // ISO codes: 1000 z, 2000 m, 3000 zm
        const quint32 kind = flat / 1000;
        flat %= 1000;
        dims = 2 + ( kind == 1 || kind == 2 ? 1 : kind == 3 ? 2 : 0 );
      }
      flatType = static_cast<int>( flat );
      return ok;
    }

    bool hasPoints( quint32 n, int dims )
    {
      const size_t stride = static_cast<size_t>( dims ) * 8;
      if ( !ok || ( n > 0 && ( static_cast<size_t>( end - p ) / stride ) < n ) )
      {
        ok = false;
        return false;
      }
      return true;
    }
  };

  struct ClassicPixelBounds
  {
    double xmin = std::numeric_limits<double>::max();
    double ymin = std::numeric_limits<double>::max();
    double xmax = -std::numeric_limits<double>::max();
    double ymax = -std::numeric_limits<double>::max();

    bool isTiny() const { return xmax - xmin < 1.0 && ymax - ymin < 1.0; }
    QPointF center() const { return QPointF( ( xmin + xmax ) / 2, ( ymin + ymax ) / 2 ); }
    QRectF rect() const
    {
      return QRectF( QPointF( xmin, ymin ), QPointF( std::max( xmax, xmin + 1e-9 ), std::max( ymax, ymin + 1e-9 ) ) );
    }
  };

  enum class ClassicReadResult
  {
    Ok,
    ShortData,
    TransformFailed
  };

  /**
   * Reads \a n points of \a dims doubles and writes them as output pixels into \a out,
   * growing \a bounds: the layer-to-map transform \a ct (null: none), then \a mtp. Points
   * that are not finite are dropped.
   */
  ClassicReadResult classicReadPixels( ClassicWkbReader &reader, quint32 n, int dims, const SkrCoordinateTransform *ct,
                                       const SkrMapToPixel &mtp, QPolygonF &out, ClassicPixelBounds &bounds,
                                       QVector<double> &x, QVector<double> &y )
  {
    if ( !reader.hasPoints( n, dims ) )
      return ClassicReadResult::ShortData;
    const size_t stride = static_cast<size_t>( dims ) * 8;
    const int count = static_cast<int>( n );
    const unsigned char *src = reader.p;
    reader.p += stride * n;

    out.resize( count );
    QPointF *o = out.data();
    int kept = 0;
    auto keep = [&]( double px, double py )
    {
      if ( !std::isfinite( px ) || !std::isfinite( py ) )
        return;
      o[kept++] = QPointF( px, py );
      bounds.xmin = std::min( bounds.xmin, px );
      bounds.xmax = std::max( bounds.xmax, px );
      bounds.ymin = std::min( bounds.ymin, py );
      bounds.ymax = std::max( bounds.ymax, py );
    };

    if ( !ct )
    {
      for ( int i = 0; i < count; ++i, src += stride )
      {
        double xy[2];
        std::memcpy( xy, src, 16 );
        mtp.transformInPlace( xy[0], xy[1] );
        keep( xy[0], xy[1] );
      }
    }
    else
    {
      x.resize( count );
      y.resize( count );
      double *xd = x.data();
      double *yd = y.data();
      for ( int i = 0; i < count; ++i, src += stride )
      {
        std::memcpy( xd + i, src, 8 );
        std::memcpy( yd + i, src + 8, 8 );
      }
      try
      {
        ct->transformCoords( count, xd, yd, nullptr );
      }
      catch ( SkrCsException &e )
      {
        SkrLogger::warningOnce( QStringLiteral( "Features not drawn: coordinates could not be transformed (%1)" ).arg( e.what() ) );
        out.resize( 0 );
        return ClassicReadResult::TransformFailed;
      }
      for ( int i = 0; i < count; ++i )
      {
        double px = xd[i];
        double py = yd[i];
        mtp.transformInPlace( px, py );
        keep( px, py );
      }
    }
    out.resize( kept );
    return ClassicReadResult::Ok;
  }

  //! Sutherland-Hodgman clipping of a ring against \a r.
  QPolygonF classicClipRing( const QPolygonF &ring, const QRectF &r )
  {
    QPolygonF out = ring;
    for ( int edge = 0; edge < 4 && !out.isEmpty(); ++edge )
    {
      auto inside = [&]( const QPointF &p )
      {
        switch ( edge )
        {
          case 0: return p.x() >= r.left();
          case 1: return p.x() <= r.right();
          case 2: return p.y() >= r.top();
          default: return p.y() <= r.bottom();
        }
      };
      auto cut = [&]( const QPointF &a, const QPointF &b )
      {
        double t;
        switch ( edge )
        {
          case 0: t = ( r.left() - a.x() ) / ( b.x() - a.x() ); break;
          case 1: t = ( r.right() - a.x() ) / ( b.x() - a.x() ); break;
          case 2: t = ( r.top() - a.y() ) / ( b.y() - a.y() ); break;
          default: t = ( r.bottom() - a.y() ) / ( b.y() - a.y() ); break;
        }
        return a + ( b - a ) * t;
      };
      const QPolygonF in = out;
      out.clear();
      for ( int i = 0; i < in.size(); ++i )
      {
        const QPointF cur = in.at( i );
        const QPointF prev = in.at( ( i + in.size() - 1 ) % in.size() );
        const bool curIn = inside( cur );
        const bool prevIn = inside( prev );
        if ( curIn )
        {
          if ( !prevIn )
            out << cut( prev, cur );
          out << cur;
        }
        else if ( prevIn )
          out << cut( prev, cur );
      }
    }
    return out;
  }

  //! Liang-Barsky clipping of a line against \a r: the visible runs.
  QList<QPolygonF> classicClipLine( const QPolygonF &line, const QRectF &r )
  {
    QList<QPolygonF> parts;
    QPolygonF current;
    for ( int i = 1; i < line.size(); ++i )
    {
      const QPointF a = line.at( i - 1 );
      const QPointF b = line.at( i );
      double t0 = 0, t1 = 1;
      const double dx = b.x() - a.x();
      const double dy = b.y() - a.y();
      const double pv[4] = { -dx, dx, -dy, dy };
      const double qv[4] = { a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y() };
      bool visible = true;
      for ( int k = 0; k < 4 && visible; ++k )
      {
        if ( pv[k] == 0 )
        {
          if ( qv[k] < 0 )
            visible = false;
        }
        else
        {
          const double t = qv[k] / pv[k];
          if ( pv[k] < 0 )
            t0 = std::max( t0, t );
          else
            t1 = std::min( t1, t );
          if ( t0 > t1 )
            visible = false;
        }
      }
      if ( !visible )
      {
        if ( current.size() > 1 )
          parts << current;
        current.clear();
        continue;
      }
      const QPointF ca = a + QPointF( dx, dy ) * t0;
      const QPointF cb = a + QPointF( dx, dy ) * t1;
      if ( current.isEmpty() || current.last() != ca )
      {
        if ( current.size() > 1 )
          parts << current;
        current.clear();
        current << ca;
      }
      current << cb;
      if ( t1 < 1 )
      {
        if ( current.size() > 1 )
          parts << current;
        current.clear();
      }
    }
    if ( current.size() > 1 )
      parts << current;
    return parts;
  }
}

SkrClassicLayerRenderer::SkrClassicLayerRenderer( SkrRenderer *renderer, SkrRenderContext &context )
  : mRenderer( renderer )
  , mContext( context )
{
}

SkrClassicLayerRenderer::~SkrClassicLayerRenderer() = default;

void SkrClassicLayerRenderer::fillPolygon( QPainter *p, const QPolygonF &ring, QList<QPolygonF> *holes )
{
  const QPen &pen = p->pen();
  const QBrush &brush = p->brush();
  const bool plainBrush = ( brush.style() == Qt::SolidPattern || brush.style() == Qt::NoBrush ) && brush.transform().isIdentity();
  const bool plainPen = pen.style() == Qt::NoPen || pen.style() == Qt::SolidLine || pen.style() == Qt::DashLine
                        || pen.style() == Qt::DotLine || pen.style() == Qt::DashDotLine || pen.style() == Qt::DashDotDotLine;
  const double scale = mContext.scaleFactor();
  if ( !plainBrush || !plainPen || !( scale > 0 ) )
  {
    if ( !holes || holes->isEmpty() )
    {
      p->drawPolygon( ring, Qt::OddEvenFill );
      return;
    }
    QPainterPath path;
    path.setFillRule( Qt::OddEvenFill );
    path.addPolygon( ring );
    path.closeSubpath();
    for ( const QPolygonF &hole : qAsConst( *holes ) )
    {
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
  if ( !world.isIdentity() )
  {
    bool invertible = false;
    const QTransform inv = world.inverted( &invertible );
    if ( invertible )
      view = inv.mapRect( view );
  }
  if ( view.isEmpty() )
    view = QRectF( 0, 0, 1024, 1024 );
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

bool SkrClassicLayerRenderer::drawFeature( SkrFeature &feature, bool selected )
{
  QPainter *p = mContext.painter();
  const SkrGeometry *geom = feature.geometry();
  if ( !p || !mRenderer || !geom || geom->isNull() || !geom->asWkb() || geom->wkbSize() == 0 )
    return false;

  ClassicWkbReader reader { geom->asWkb(), geom->asWkb() + geom->wkbSize() };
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
  if ( ct && ct->isShortCircuited() )
    ct = nullptr;
  const SkrMapToPixel &mtp = mContext.mapToPixel();
  const double raster = mContext.rasterScaleFactor() > 0 ? mContext.rasterScaleFactor() : 1.0;
  QPolygonF &pts = mRing;
  bool drawn = false;

  auto drawPoint = [&]( int pointDims )
  {
    ClassicPixelBounds bounds;
    if ( classicReadPixels( reader, 1, pointDims, ct, mtp, pts, bounds, mX, mY ) != ClassicReadResult::Ok || pts.isEmpty() )
      return;
    const QPointF pt = pts.first();
    if ( !mCull.contains( pt ) )
      return;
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
    ClassicPixelBounds bounds;
    if ( classicReadPixels( reader, n, lineDims, ct, mtp, pts, bounds, mX, mY ) != ClassicReadResult::Ok || pts.size() < 2 )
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
      const QList<QPolygonF> parts = classicClipLine( pts, mClip );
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
    if ( !reader.ok || numRings == 0 )
      return;
    ClassicPixelBounds bounds;
    QList<QPolygonF> holes;
    bool transformOk = true;
    for ( quint32 r = 0; r < numRings && reader.ok; ++r )
    {
      const quint32 n = reader.readUInt();
      if ( r == 0 )
      {
        const ClassicReadResult res = classicReadPixels( reader, n, polyDims, ct, mtp, pts, bounds, mX, mY );
        if ( res == ClassicReadResult::ShortData )
          return;
        transformOk = res == ClassicReadResult::Ok;
        continue;
      }
      ClassicPixelBounds holeBounds;
      QPolygonF hole;
      const ClassicReadResult res = classicReadPixels( reader, n, polyDims, ct, mtp, hole, holeBounds, mX, mY );
      if ( res == ClassicReadResult::ShortData )
        return;
      if ( res == ClassicReadResult::TransformFailed )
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
      pts = classicClipRing( pts, mClip );
      if ( pts.size() < 3 )
        return;
      for ( QPolygonF &hole : holes )
        hole = classicClipRing( hole, mClip );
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

  switch ( flatType )
  {
    case Skerry::WKBPoint:
      drawPoint( dims );
      break;
    case Skerry::WKBLineString:
      drawLine( dims );
      break;
    case Skerry::WKBPolygon:
      drawPolygon( dims );
      break;
    case Skerry::WKBMultiPoint:
    case Skerry::WKBMultiLineString:
    case Skerry::WKBMultiPolygon:
    {
      const quint32 parts = reader.readUInt();
      for ( quint32 i = 0; i < parts && reader.ok; ++i )
      {
        int partType = 0;
        int partDims = 2;
        if ( !reader.readHeader( partType, partDims ) )
          break;
        if ( partType == Skerry::WKBPoint && flatType == Skerry::WKBMultiPoint )
          drawPoint( partDims );
        else if ( partType == Skerry::WKBLineString && flatType == Skerry::WKBMultiLineString )
          drawLine( partDims );
        else if ( partType == Skerry::WKBPolygon && flatType == Skerry::WKBMultiPolygon )
          drawPolygon( partDims );
        else
          break;
        if ( mContext.renderingStopped() )
          break;
      }
      break;
    }
    default:
      break;
  }
  return drawn;
}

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
  p->save();
  SkrLabelingEngineInterface *engine = mLabeling && mLayer ? mContext.labelingEngine() : nullptr;
  SkrFeature f;
  while ( !mContext.renderingStopped() && source( f ) )
  {
    const bool selected = !mSelected.isEmpty() && mSelected.contains( f.id() );
    if ( drawFeature( f, selected ) )
      ++mDrawn;
    if ( engine )
      engine->registerFeature( mLayer, f, mContext );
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
    if ( fields.contains( idx ) )
      attributes.insert( idx );
  }
  bool labeling = false;
  SkrLabelingEngineInterface *engine = context.labelingEngine();
  if ( engine && engine->willUseLayer( layer ) )
  {
    engine->prepareLayer( layer, attributes, context );
    labeling = true;
  }
  SkrAttributeList attributeList = attributes.values();
  std::sort( attributeList.begin(), attributeList.end() );
  SkrRectangle extent = context.extent();
  layer->select( attributeList, extent, true, false );

  SkrClassicLayerRenderer r( renderer, context );
  r.setLayer( layer );
  r.setLabeling( labeling );
  r.setSelectedFeatureIds( layer->selectedFeaturesIds() );
  r.setDrawVertexMarkers( context.drawEditingInformation() && layer->isEditable() );
  r.setOpacity( layer->getTransparency() / 255.0 );
  return r.render( [layer]( SkrFeature & f ) { return layer->nextFeature( f ); } );
}
