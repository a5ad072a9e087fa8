/*
 * Shows a map extent inside a rectangular item of a composition, as a preview on screen or at
 * print resolution. paint() takes the preview from an image that cache() fills, while output goes
 * directly to the painter; both reach drawMapContent(), which handles the rotation, and then
 * draw(), which sets up a renderer of its own. The extent, the item's rectangle and the rotation
 * together define the mapping that the grid, its annotations and the canvas items use too. Methods
 * that change the extent clear mCacheUpdated, so the next paint renders a new image, and emit
 * their signals last.
 */
#include "skrcomposermap.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QSettings>
#include <QStyleOptionGraphicsItem>

#include <cmath>

#include "skrcomposition.h"
#include "skrlabelingengineinterface.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrrasterlayer.h"
#include "skrscalecalculator.h"

namespace
{
  //! Largest side of a preview image, in pixels.
  constexpr int MAX_PREVIEW_PIXELS = 5000;

  // These names go into the saved XML and must match the ones mapPreviewModeFromName() compares
  // with, or a saved mode comes back as Rectangle.
  QString mapPreviewModeName( SkrComposerMap::PreviewMode m )
  {
    switch ( m )
    {
      case SkrComposerMap::Cache: return QStringLiteral( "Cache" );
      case SkrComposerMap::Render: return QStringLiteral( "Render" );
      // Rectangle leaves the switch and shares the final return with values outside the enum, so
      // the function returns a name in either case.
      case SkrComposerMap::Rectangle: break;
    }
    return QStringLiteral( "Rectangle" );
  }

  // Any name other than the two tested, including an empty one, gives Rectangle, the mode that
  // renders no layers in the preview.
  SkrComposerMap::PreviewMode mapPreviewModeFromName( const QString &name )
  {
    if ( name == QLatin1String( "Cache" ) )
      return SkrComposerMap::Cache;
    if ( name == QLatin1String( "Render" ) )
      return SkrComposerMap::Render;
    return SkrComposerMap::Rectangle;
  }

  // Without an element the fallback is returned unchanged. Otherwise a missing red, green or blue
  // comes from the fallback, but a missing alpha means opaque.
  QColor mapColorFromElement( const QDomElement &e, const QColor &fallback )
  {
    if ( e.isNull() )
      return fallback;
    // QColor becomes invalid when a component is out of range, so each one is clamped: "300" gives
    // 255 and "-5" gives 0. Text that isn't a number gives 0, because toInt() returns 0 when it
    // fails.
    return QColor( qBound( 0, e.attribute( QStringLiteral( "red" ), QString::number( fallback.red() ) ).toInt(), 255 ),
                   qBound( 0, e.attribute( QStringLiteral( "green" ), QString::number( fallback.green() ) ).toInt(), 255 ),
                   qBound( 0, e.attribute( QStringLiteral( "blue" ), QString::number( fallback.blue() ) ).toInt(), 255 ),
                   qBound( 0, e.attribute( QStringLiteral( "alpha" ), QStringLiteral( "255" ) ).toInt(), 255 ) );
  }
}

SkrComposerMap::SkrComposerMap( SkrComposition *composition, int x, int y, int width, int height )
  : SkrComposerItem( x, y, width, height, composition )
{
  init();
}

// The 10 by 10 frame gives init() a usable aspect ratio until a real rectangle is set.
SkrComposerMap::SkrComposerMap( SkrComposition *composition )
  : SkrComposerItem( 0, 0, 10, 10, composition )
{
  init();
}

SkrComposerMap::~SkrComposerMap() = default;

const SkrMapRenderer *SkrComposerMap::mapRenderer() const
{
  return mMapRenderer.data();
}

// Runs from both constructors after the base class has set the rectangle, which the aspect ratio
// below depends on. Without a composition there is no renderer and the id is 0, so the other
// methods test mMapRenderer before using it.
void SkrComposerMap::init()
{
  mMapRenderer = mComposition ? mComposition->mapRenderer() : nullptr;
  mMapId = mComposition ? mComposition->nextMapId() : 0;
  mGridPen = QPen( QColor( 0, 0, 0 ) );
  // Width 0 makes a cosmetic pen in Qt: the grid lines are one device pixel wide at every scale.
  mGridPen.setWidthF( 0.0 );

  // An empty or infinite extent would lead to divisions by zero or meaningless scales later, so a
  // unit square stands in for it.
  if ( mMapRenderer && !mMapRenderer->extent().isEmpty() && mMapRenderer->extent().isFinite() )
    mExtent = mMapRenderer->extent();
  else
    mExtent = SkrRectangle( 0, 0, 1, 1 );

  // the extent takes the item's aspect ratio
  if ( rect().width() > 0 && rect().height() > 0 )
  {
    // The width is kept and the height is rebuilt around the centre. An extent of 0 to 100 on both
    // axes in an item of 200 by 100 gets the height 100 * 100 / 200 = 50, so y runs from 25 to 75.
    const double newHeight = mExtent.width() * rect().height() / rect().width();
    if ( newHeight > 0 && std::isfinite( newHeight ) )
    {
      const double yCentre = ( mExtent.yMinimum() + mExtent.yMaximum() ) / 2.0;
      mExtent = SkrRectangle( mExtent.xMinimum(), yCentre - newHeight / 2.0, mExtent.xMaximum(), yCentre + newHeight / 2.0 );
    }
  }
  mCurrentRectangle = rect();
}

// With mKeepLayerSet the stored list is used even if it is empty, so the map then shows no layers
// instead of falling back to those of the renderer.
QStringList SkrComposerMap::layersToRender() const
{
  if ( mKeepLayerSet )
    return mLayerSet;
  return mMapRenderer ? mMapRenderer.data()->layerSet() : QStringList();
}

// Takes the size in pixels and converts it to millimetres for the other overload, which turns it
// back into pixels: 960 pixels at 96 dpi become 254 mm and then 960 again.
void SkrComposerMap::draw( QPainter *painter, const SkrRectangle &extent, const QSize &size, int dpi )
{
  if ( dpi <= 0 )
    return;
  draw( painter, extent, QSizeF( size.width() * 25.4 / dpi, size.height() * 25.4 / dpi ), static_cast<double>( dpi ) );
}

// Expects a painter whose units are millimetres with the origin at the map's upper-left corner.
// Rotation and position are left to the caller, and unusable input draws nothing.
void SkrComposerMap::draw( QPainter *painter, const SkrRectangle &extent, const QSizeF &size, double dpi, double *forceWidthScale )
{
  const Busy busy( this );
  // The negated comparison also rejects NaN, which a test for dpi <= 0 would let through.
  if ( !painter || !mMapRenderer || !( dpi > 0 ) || !std::isfinite( dpi ) )
    return;
  if ( !( size.width() > 0 ) || !( size.height() > 0 ) || extent.isEmpty() || !extent.isFinite() )
    return;

  // A separate renderer takes over the settings of the shared one, so the output size and extent
  // set here don't disturb the shared one's own view.
  SkrMapRenderer renderer;
  SkrMapRenderer *source = mMapRenderer.data();
  renderer.setDestinationCrs( source->destinationCrs() );
  renderer.setProjectionsEnabled( source->hasCrsTransformEnabled() );
  renderer.setMapUnits( source->mapUnits() );
  renderer.setLayerSet( layersToRender() );
  // what is printed is the map, not the marks of its editing
  renderer.setDrawEditingInformation( false );
  // The clone gives this drawing its own labeling engine instead of working with the one the
  // shared renderer uses.
  if ( source->labelingEngine() )
    renderer.setLabelingEngine( source->labelingEngine()->clone() );
  renderer.setOutputSize( QSizeF( size.width() * dpi / 25.4, size.height() * dpi / 25.4 ), dpi );
  // The renderer can refuse an extent; returning here, before save(), leaves the painter
  // untouched.
  if ( !renderer.setExtent( extent ) )
    return;
  // vector devices (PDF, SVG, printers) get vectors: no per-layer images
  renderer.rendererContext()->setForceVectorOutput( painter->device() && painter->device()->devType() != QInternal::Image );

  painter->save();
  // The renderer draws in pixels while the painter counts millimetres. At 254 dpi the scale is
  // 0.1, so a map 100 mm wide is rendered 1000 units wide and lands on 100 mm again.
  painter->scale( 25.4 / dpi, 25.4 / dpi );
  painter->setRenderHint( QPainter::Antialiasing, true );
  renderer.render( painter, forceWidthScale );
  painter->restore();
}

// Returns 0 for an item without an area, and the drawing and moving code tests for that before
// dividing by the result.
double SkrComposerMap::mapUnitsPerMillimetre() const
{
  const double w = rect().width();
  const double h = rect().height();
  if ( !( w > 0 ) || !( h > 0 ) )
    return 0.0;
  // The larger ratio makes the whole extent fit when the aspect ratios differ: 200 by 100 map
  // units in an item of 100 by 100 mm give 2 units per millimetre, not 1.
  return std::max( mExtent.width() / w, mExtent.height() / h );
}

// Returns the upright box around the extent turned about its centre. Rendering this larger area
// leaves no empty corners in the frame once the painter is rotated.
SkrRectangle SkrComposerMap::rotatedRenderExtent() const
{
  if ( mRotation == 0.0 )
    return mExtent;
  const double rad = mRotation * M_PI / 180.0;
  const double c = std::fabs( std::cos( rad ) );
  const double s = std::fabs( std::sin( rad ) );
  const double w = mExtent.width();
  const double h = mExtent.height();
  // The absolute sine and cosine project both sides onto each axis. For 100 by 50 at 90 degrees
  // the box is 50 wide and 100 high; at 45 degrees both sides are about 106.
  const double newW = w * c + h * s;
  const double newH = w * s + h * c;
  const SkrPoint centre = mExtent.center();
  return SkrRectangle( centre.x() - newW / 2.0, centre.y() - newH / 2.0, centre.x() + newW / 2.0, centre.y() + newH / 2.0 );
}

void SkrComposerMap::drawMapContent( QPainter *painter, double dpi )
{
  const double mupmm = mapUnitsPerMillimetre();
  if ( !( mupmm > 0 ) )
    return;
  const SkrRectangle renderExtent = rotatedRenderExtent();
  // The enlarged extent is converted with the unrotated scale, so turning the map doesn't change
  // its scale. The result can be larger than the item; paint() clips it and the preview image cuts
  // it at its edges.
  const QSizeF renderSize( renderExtent.width() / mupmm, renderExtent.height() / mupmm );

  painter->save();
  painter->translate( rect().width() / 2.0 + mXOffset, rect().height() / 2.0 + mYOffset );
  painter->rotate( mRotation );
  // Applied after the rotation, this puts the centre of the rendered area on the pivot, so the map
  // turns about its middle and not about a corner.
  painter->translate( -renderSize.width() / 2.0, -renderSize.height() / 2.0 );
  draw( painter, renderExtent, renderSize, dpi );
  painter->restore();
}

void SkrComposerMap::cache()
{
  const Busy busy( this ); // the layers drawn (renderers, symbols, plugins) may remove the map for good
  // While the layers are being drawn, a nested call returns here, so rendering can't start a
  // second rendering of the same map.
  if ( mPreviewMode == Rectangle || mDrawing )
    return;
  const double w = rect().width();
  const double h = rect().height();
  if ( !( w > 0 ) || !( h > 0 ) )
    return;

  // screen pixels per millimetre of the view showing the composition
  double pixelsPerMM = horizontalViewScaleFactor();
  if ( !( pixelsPerMM > 0 ) )
    pixelsPerMM = 1.0;
  int widthPixels = static_cast<int>( w * pixelsPerMM );
  int heightPixels = static_cast<int>( h * pixelsPerMM );
  if ( widthPixels > MAX_PREVIEW_PIXELS || heightPixels > MAX_PREVIEW_PIXELS )
  {
    // One factor for both sides keeps the proportions: 10000 by 4000 pixels shrink by 0.5 to 5000
    // by 2000. Painting stretches the image back to the item's size.
    const double shrink = static_cast<double>( MAX_PREVIEW_PIXELS ) / std::max( widthPixels, heightPixels );
    widthPixels = static_cast<int>( widthPixels * shrink );
    heightPixels = static_cast<int>( heightPixels * shrink );
  }
  // A very small item or view scale truncates to 0 pixels, which would give a null image.
  widthPixels = std::max( 1, widthPixels );
  heightPixels = std::max( 1, heightPixels );

  QImage image( widthPixels, heightPixels, QImage::Format_ARGB32_Premultiplied );
  if ( image.isNull() )
    return;
  mDrawing = true;
  // The pixels of a new QImage are uninitialised. A transparent fill also lets the background
  // drawn by paint() show through where the map has no content.
  image.fill( Qt::transparent );
  QPainter p( &image );
  // The factors come from the truncated pixel counts and not from pixelsPerMM, so the millimetre
  // frame covers the image exactly.
  p.scale( widthPixels / w, heightPixels / h );
  // This is the image's real resolution: 400 pixels for 100 mm are 4 pixels per millimetre, or
  // 101.6 dpi.
  drawMapContent( &p, widthPixels / w * 25.4 );
  // The painter has to be ended before the image is copied below; an image still being painted on
  // would be deep-copied.
  p.end();
  mDrawing = false;

  mCacheImage = image;
  // paint() compares the extent and size kept here with the current ones, so it can detect an
  // outdated image even when mCacheUpdated is still set.
  mCachedExtent = mExtent;
  mCachedSize = QSizeF( w, h );
  mCacheUpdated = true;
}

// The order of the layers matters: background, map, canvas items and grid, with the frame and
// selection boxes last. The part from save() to restore() is clipped to the item; what follows may
// reach beyond it.
void SkrComposerMap::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  Q_UNUSED( itemStyle )
  Q_UNUSED( pWidget )
  if ( !painter )
    return;
  const Busy busy( this );

  drawBackground( painter );
  const QRectF thisPaintRect( 0, 0, rect().width(), rect().height() );
  painter->save();
  const QTransform worldTransform = painter->worldTransform();
  // Under translation and scaling the mapped rectangle is still exactly the item's outline. Under
  // rotation mapRect() would return a larger bounding box, so the other branch clips in item
  // coordinates.
  if ( worldTransform.type() <= QTransform::TxScale )
  {
    // a clip on whole device pixels keeps the raster engine on its fast path
    painter->resetTransform();
    painter->setClipRect( worldTransform.mapRect( thisPaintRect ).toAlignedRect() );
    // The clip was set in device coordinates and remains in force when the transform is put back.
    painter->setWorldTransform( worldTransform );
  }
  else
  {
    painter->setClipRect( thisPaintRect );
  }

  // A map without a composition counts as a preview, so the branch for output can rely on
  // mComposition.
  const bool preview = !mComposition || mComposition->plotStyle() == SkrComposition::Preview;
  // The grey box replaces the map only in the preview; output in Rectangle mode still renders the
  // layers.
  if ( preview && mPreviewMode == Rectangle )
  {
    painter->setBrush( QColor( 200, 200, 200 ) );
    painter->setPen( Qt::NoPen );
    painter->drawRect( thisPaintRect );
    painter->setPen( QColor( 80, 80, 80 ) );
    QFont messageFont;
    messageFont.setPointSizeF( 12 );
    drawText( painter, thisPaintRect, tr( "Map will be printed here" ), messageFont, Qt::AlignHCenter, Qt::AlignVCenter );
  }
  else if ( preview )
  {
    if ( !mCacheUpdated || mCacheImage.isNull() || mCachedSize != QSizeF( rect().width(), rect().height() ) || mCachedExtent != mExtent )
      cache();
    // cache() can return without an image, for example when called while a rendering is in
    // progress; then nothing is drawn here.
    if ( !mCacheImage.isNull() )
    {
      painter->save();
      painter->translate( mXOffset, mYOffset );
      painter->drawImage( thisPaintRect, mCacheImage, QRectF( 0, 0, mCacheImage.width(), mCacheImage.height() ) );
      painter->restore();
    }
  }
  else
  {
    // output: straight onto the output painter at the output resolution
    const double dpi = mComposition ? mComposition->printResolution() : 300.0;
    drawMapContent( painter, dpi );
  }

  // Both overlays are drawn in item coordinates over the finished map, so they are not part of the
  // cached image.
  if ( mDrawCanvasItems )
    drawCanvasItemsOnto( painter );
  if ( mGridEnabled )
    drawGrid( painter );
  painter->restore();

  // annotations outside the frame are not clipped
  if ( mGridEnabled && mShowGridAnnotation && mGridAnnotationPosition == OutsideMapFrame && mRotation == 0.0 )
  {
    QList<QPair<double, QLineF>> hLines, vLines;
    gridLines( hLines, vLines );
    drawGridAnnotations( painter, hLines, vLines );
  }

  drawFrame( painter );
  drawSelectionBoxes( painter );
}

// Converts map coordinates to millimetres in the item, with y flipped because map y grows upwards
// and item y downwards. With an extent of 0 to 200 by 0 to 100 in an item of 100 by 50, the point
// (50, 75) lands on (25, 12.5).
QPointF SkrComposerMap::mapToItemCoords( double x, double y ) const
{
  const double w = rect().width();
  const double h = rect().height();
  if ( !( mExtent.width() > 0 ) || !( mExtent.height() > 0 ) )
    return QPointF( 0, 0 );
  const double ix = ( x - mExtent.xMinimum() ) / mExtent.width() * w;
  const double iy = ( mExtent.yMaximum() - y ) / mExtent.height() * h;
  if ( mRotation == 0.0 )
    return QPointF( ix, iy );
  // The point is turned about the item's centre, the pivot that drawMapContent() uses for the map.
  double dx = ix - w / 2.0;
  double dy = iy - h / 2.0;
  rotate( mRotation, dx, dy );
  return QPointF( w / 2.0 + dx, h / 2.0 + dy );
}

// Each line is stored with its map coordinate, which the annotations print later. The lines span
// the enlarged extent of a rotated map, so their ends can lie outside the item. An interval of 0
// or less gives no lines on that axis.
void SkrComposerMap::gridLines( QList<QPair<double, QLineF>> &hLines, QList<QPair<double, QLineF>> &vLines ) const
{
  const SkrRectangle area = rotatedRenderExtent();
  // guard against intervals that would make millions of lines
  constexpr int maxLines = 1000;
  if ( mGridIntervalY > 0 && area.height() / mGridIntervalY < maxLines )
  {
    // Finds the first line at or above the lower edge: for a minimum of 12, an offset of 0 and an
    // interval of 10, ceil(1.2) * 10 gives 20. Offsets outside the extent work too, since only
    // whole intervals are added.
    double y = mGridOffsetY + std::ceil( ( area.yMinimum() - mGridOffsetY ) / mGridIntervalY ) * mGridIntervalY;
    for ( ; y <= area.yMaximum(); y += mGridIntervalY )
      hLines << qMakePair( y, QLineF( mapToItemCoords( area.xMinimum(), y ), mapToItemCoords( area.xMaximum(), y ) ) );
  }
  if ( mGridIntervalX > 0 && area.width() / mGridIntervalX < maxLines )
  {
    double x = mGridOffsetX + std::ceil( ( area.xMinimum() - mGridOffsetX ) / mGridIntervalX ) * mGridIntervalX;
    for ( ; x <= area.xMaximum(); x += mGridIntervalX )
      vLines << qMakePair( x, QLineF( mapToItemCoords( x, area.yMinimum() ), mapToItemCoords( x, area.yMaximum() ) ) );
  }
}

// Expects the clip that paint() has set, since lines and crosses can extend past the frame.
// Annotations inside the frame are drawn from here, those outside it from paint() once the clip is
// gone.
void SkrComposerMap::drawGrid( QPainter *p )
{
  QList<QPair<double, QLineF>> hLines, vLines;
  gridLines( hLines, vLines );

  p->save();
  p->setPen( mGridPen );
  p->setRenderHint( QPainter::Antialiasing, true );
  if ( mGridStyle == Solid )
  {
    for ( const auto &l : qAsConst( hLines ) )
      p->drawLine( l.second );
    for ( const auto &l : qAsConst( vLines ) )
      p->drawLine( l.second );
  }
  else
  {
    // crosses at the intersections
    for ( const auto &h : qAsConst( hLines ) )
    {
      for ( const auto &v : qAsConst( vLines ) )
      {
        QPointF intersection;
        // Only parallel lines are skipped. An intersection beyond the end of a line still counts,
        // and the clip hides it if it is outside the item.
        if ( h.second.intersects( v.second, &intersection ) == QLineF::NoIntersection )
          continue;
        QLineF hArm = h.second.unitVector();
        QLineF vArm = v.second.unitVector();
        // A unit vector times mCrossLength is the arm on one side, so a full cross stroke is twice
        // mCrossLength long.
        const QPointF hd = ( hArm.p2() - hArm.p1() ) * mCrossLength;
        const QPointF vd = ( vArm.p2() - vArm.p1() ) * mCrossLength;
        p->drawLine( intersection - hd, intersection + hd );
        p->drawLine( intersection - vd, intersection + vd );
      }
    }
  }
  p->restore();

  if ( mShowGridAnnotation && mGridAnnotationPosition == InsideMapFrame && mRotation == 0.0 )
    drawGridAnnotations( p, hLines, vLines );
}

// Works only for an unrotated map, which both callers check: a horizontal line then has one y
// along its whole length, so its first point is enough to place the text at both borders.
void SkrComposerMap::drawGridAnnotations( QPainter *p, const QList<QPair<double, QLineF>> &hLines, const QList<QPair<double, QLineF>> &vLines )
{
  const double w = rect().width();
  const double h = rect().height();
  p->save();
  p->setPen( QColor( 0, 0, 0 ) );
  for ( const auto &l : hLines )
  {
    const QString text = QString::number( l.first, 'f', mGridAnnotationPrecision );
    const double y = l.second.p1().y();
    // A line that misses the frame is not drawn inside it, so it gets no label either.
    if ( y < 0 || y > h )
      continue;
    drawAnnotation( p, QPointF( 0, y ), 0, text );
    drawAnnotation( p, QPointF( w, y ), 1, text );
  }
  for ( const auto &l : vLines )
  {
    const QString text = QString::number( l.first, 'f', mGridAnnotationPrecision );
    const double x = l.second.p1().x();
    if ( x < 0 || x > w )
      continue;
    drawAnnotation( p, QPointF( x, 0 ), 2, text );
    drawAnnotation( p, QPointF( x, h ), 3, text );
  }
  p->restore();
}

// The border numbers are 0 left, 1 right, 2 top and 3 bottom. The code first finds the upper-left
// corner of the text's box, then sets the baseline inside it, turned by 90 degrees for vertical
// text.
void SkrComposerMap::drawAnnotation( QPainter *p, const QPointF &pos, int border, const QString &text )
{
  const double textWidth = textWidthMillimeters( mGridAnnotationFont, text );
  const double textHeight = fontAscentMillimeters( mGridAnnotationFont );
  const bool sideBorder = border <= 1;
  bool vertical = false;
  switch ( mGridAnnotationDirection )
  {
    case Horizontal: vertical = false; break;
    case Vertical: vertical = true; break;
    case HorizontalAndVertical: vertical = !sideBorder; break; // across the border
    case BoundaryDirection: vertical = sideBorder; break;     // along the border
  }
  const bool outside = mGridAnnotationPosition == OutsideMapFrame;
  const double d = mAnnotationFrameDistance;

  // x, y of the text's baseline start in the unrotated text frame
  double x = 0, y = 0;
  // the box's extent away from a side border, and along it
  const double along = vertical ? textHeight : textWidth;
  const double across = vertical ? textWidth : textHeight;
  switch ( border )
  {
    case 0: // left
      // Example for text 8 wide and 2 high, horizontal, outside, at a distance of 1 from (0, 40):
      // x = 0 - 1 - 8 = -9 and y = 40 - 1 = 39, which centres the box on the grid line.
      x = outside ? pos.x() - d - along : pos.x() + d;
      y = pos.y() - across / 2.0;
      break;
    case 1: // right
      x = outside ? pos.x() + d : pos.x() - d - along;
      y = pos.y() - across / 2.0;
      break;
    case 2: // top
      x = pos.x() - ( vertical ? textHeight : textWidth ) / 2.0;
      y = outside ? pos.y() - d - ( vertical ? textWidth : textHeight ) : pos.y() + d;
      break;
    default: // bottom
      x = pos.x() - ( vertical ? textHeight : textWidth ) / 2.0;
      y = outside ? pos.y() + d : pos.y() - d - ( vertical ? textWidth : textHeight );
      break;
  }
  // (x, y) is the upper-left corner of the annotation's box
  p->save();
  if ( vertical )
  {
    // The origin moves to the box's lower-left corner, and after the turn by -90 degrees the text
    // runs upwards from there. Its baseline lies textHeight to the right, on the right edge of the
    // box.
    p->translate( x, y + textWidth );
    p->rotate( -90 );
    drawText( p, 0, textHeight, text, mGridAnnotationFont );
  }
  else
  {
    drawText( p, x, y + textHeight, text, mGridAnnotationFont );
  }
  p->restore();
}

// Returns how far annotations can reach beyond the frame, as one value for all four sides. Taking
// the larger of text width and height covers both text directions, and one more text height is
// added as a margin.
double SkrComposerMap::maxGridExtension() const
{
  if ( !mGridEnabled || !mShowGridAnnotation || mGridAnnotationPosition != OutsideMapFrame || mRotation != 0.0 )
    return 0.0;
  QList<QPair<double, QLineF>> hLines, vLines;
  gridLines( hLines, vLines );
  double maxExtension = 0.0;
  const double textHeight = fontAscentMillimeters( mGridAnnotationFont );
  for ( const auto &l : qAsConst( hLines ) )
    maxExtension = std::max( maxExtension, std::max( textWidthMillimeters( mGridAnnotationFont, QString::number( l.first, 'f', mGridAnnotationPrecision ) ), textHeight ) );
  for ( const auto &l : qAsConst( vLines ) )
    maxExtension = std::max( maxExtension, std::max( textWidthMillimeters( mGridAnnotationFont, QString::number( l.first, 'f', mGridAnnotationPrecision ) ), textHeight ) );
  // No grid lines means no annotations, so the distance and margin aren't added either.
  if ( maxExtension <= 0 )
    return 0.0;
  return maxExtension + mAnnotationFrameDistance + textHeight;
}

// Has to run after a change that affects the annotations or the rectangle, because boundingRect()
// only returns what was stored here, joined with the current rectangle.
void SkrComposerMap::updateBoundingRect()
{
  const double extension = maxGridExtension();
  const QRectF newRect = rect().adjusted( -extension, -extension, extension, extension );
  if ( newRect != mCurrentRectangle )
  {
    // Qt requires this call before the bounding rectangle changes, so that the scene can update
    // its index and repaint the old area.
    prepareGeometryChange();
    mCurrentRectangle = newRect;
  }
  update();
}

QRectF SkrComposerMap::boundingRect() const
{
  // the frame's pen is drawn half outside the rectangle
  const double penMargin = pen().widthF() / 2.0;
  // Uniting with rect() keeps the item itself covered when mCurrentRectangle is older than the
  // latest size.
  return mCurrentRectangle.united( rect() ).adjusted( -penMargin, -penMargin, penMargin, penMargin );
}

// Carries the marked annotation items of the map canvas over to this map by way of map
// coordinates, so each one stays on its place on the ground although the two extents differ.
void SkrComposerMap::drawCanvasItemsOnto( QPainter *painter )
{
  if ( !mMapCanvas || !mMapRenderer || !mMapCanvas->scene() )
    return;
  const SkrRectangle canvasExtent = mMapRenderer->extent();
  const double canvasMupp = mMapRenderer->mapUnitsPerPixel();
  const double mupmm = mapUnitsPerMillimetre();
  if ( !( canvasMupp > 0 ) || !( mupmm > 0 ) )
    return;
  // millimetres of this item per canvas pixel
  const double scaleFactor = canvasMupp / mupmm;

  // Ascending order returns the lowest items first, so overlapping annotations are stacked as on
  // the canvas.
  const QList<QGraphicsItem *> items = mMapCanvas->scene()->items( Qt::AscendingOrder );
  for ( QGraphicsItem *item : items )
  {
    if ( !item || !item->isVisible() || item->data( 0 ).toString() != annotationItemMark() )
      continue;
    const QPointF canvasPos = item->scenePos();
    // Scene positions are read as canvas pixels counted from the upper-left corner, hence the
    // addition for x and the subtraction for y.
    const double mapX = canvasExtent.xMinimum() + canvasPos.x() * canvasMupp;
    const double mapY = canvasExtent.yMaximum() - canvasPos.y() * canvasMupp;
    const QPointF itemPos = mapToItemCoords( mapX, mapY );
    painter->save();
    // paint() of a graphics item draws around its own origin, so the painter is moved to the
    // item's position first and scaled there.
    painter->translate( itemPos );
    painter->scale( scaleFactor, scaleFactor );
    QStyleOptionGraphicsItem option;
    item->paint( painter, &option, nullptr );
    painter->restore();
  }
}

// Unusable extents are ignored. An equal one returns early, so listeners that set the same extent
// again don't cause an endless exchange of signals.
void SkrComposerMap::setNewExtent( const SkrRectangle &extent )
{
  const Busy busy( this );
  SkrRectangle e = extent;
  e.normalize();
  if ( e.isEmpty() || !e.isFinite() || !( e.width() > 0 ) || !( e.height() > 0 ) )
    return;
  if ( e == mExtent )
    return;
  mExtent = e;
  // the item keeps its width and takes the extent's aspect ratio
  const double w = rect().width();
  if ( w > 0 )
    SkrComposerItem::setSceneRect( QRectF( transform().dx(), transform().dy(), w, w * e.height() / e.width() ) );
  mCacheUpdated = false;
  updateBoundingRect();
  update();
  emit itemChanged();
  emit extentChanged();
}

double SkrComposerMap::scale() const
{
  const double w = rect().width();
  if ( !( w > 0 ) )
    return 0.0;
  // micrometres as "pixels" of a 25400 dpi device: the calculator's width is an integer
  SkrScaleCalculator calculator( 25400.0, mMapRenderer ? mMapRenderer->mapUnits() : Skerry::Meters );
  return calculator.calculate( mExtent, static_cast<int>( std::lround( w * 1000.0 ) ) );
}

// Scales the extent about its centre and leaves the item's size alone. Going from 1:1000 to 1:2000
// gives the ratio 2, so the extent becomes twice as wide and high.
void SkrComposerMap::setNewScale( double scaleDenominator )
{
  const Busy busy( this );
  if ( !( scaleDenominator > 0 ) || !std::isfinite( scaleDenominator ) )
    return;
  const double current = scale();
  if ( !( current > 0 ) )
    return;
  const double ratio = scaleDenominator / current;
  const SkrPoint centre = mExtent.center();
  const double w = mExtent.width() * ratio / 2.0;
  const double h = mExtent.height() * ratio / 2.0;
  const SkrRectangle e( centre.x() - w, centre.y() - h, centre.x() + w, centre.y() + h );
  if ( e.isEmpty() || !e.isFinite() )
    return;
  mExtent = e;
  mCacheUpdated = false;
  updateBoundingRect();
  update();
  emit itemChanged();
  emit extentChanged();
}

void SkrComposerMap::setPreviewMode( PreviewMode m )
{
  mPreviewMode = m;
  mCacheUpdated = false;
  update();
}

// Takes a copy of the renderer's present layers; layersToRender() uses it only while mKeepLayerSet
// is set. Without a renderer the earlier list stays.
void SkrComposerMap::storeCurrentLayerSet()
{
  if ( mMapRenderer )
    mLayerSet = mMapRenderer.data()->layerSet();
}

bool SkrComposerMap::containsWMSLayer() const
{
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  const QStringList layers = layersToRender();
  for ( const QString &id : layers )
  {
    // qobject_cast gives null for a null pointer as well as for a layer of another class, so both
    // are passed over.
    const SkrRasterLayer *raster = qobject_cast<const SkrRasterLayer *>( registry->mapLayer( id ) );
    if ( raster && raster->providerType() == QLatin1String( "wms" ) )
      return true;
  }
  return false;
}

// A reduction beyond the current size gives a negative width or height, which setSceneRect()
// normalises: 10 wide with dx = -15 becomes 5 wide, lying to the left of the old position.
void SkrComposerMap::resize( double dx, double dy )
{
  setSceneRect( QRectF( transform().dx(), transform().dy(), rect().width() + dx, rect().height() + dy ) );
}

void SkrComposerMap::setOffset( double xOffset, double yOffset )
{
  mXOffset = xOffset;
  mYOffset = yOffset;
  update();
}

void SkrComposerMap::setMapRotation( double r )
{
  const Busy busy( this );
  setRotation( r );
  mCacheUpdated = false;
  updateBoundingRect();
  emit itemChanged();
}

// The flag is cleared before cache(), so if that returns early the image still counts as outdated
// and the next paint tries again.
void SkrComposerMap::updateCachedImage()
{
  const Busy busy( this );
  mCacheUpdated = false;
  cache();
  update();
}

// Meant for changes that only the Render mode follows at once; the other modes are left as they
// are.
void SkrComposerMap::renderModeUpdateCachedImage()
{
  if ( mPreviewMode == Render )
    updateCachedImage();
}

void SkrComposerMap::moveContent( double dx, double dy )
{
  const Busy busy( this );
  const double mupmm = mapUnitsPerMillimetre();
  if ( !( mupmm > 0 ) )
    return;
  // the map follows the mouse: the extent moves the other way, in the map's own axes
  double vx = dx;
  double vy = dy;
  // The mouse movement is given in the item's axes. Turning it back by the map's rotation makes
  // the content follow the pointer on a rotated map as well.
  rotate( -mRotation, vx, vy );
  // At 10 map units per millimetre, a drag of 5 mm to the right and 5 mm down shifts the extent by
  // -50 in x and +50 in y; the signs differ because item y points downwards.
  const double mx = -vx * mupmm;
  const double my = vy * mupmm;
  mExtent.set( mExtent.xMinimum() + mx, mExtent.yMinimum() + my, mExtent.xMaximum() + mx, mExtent.yMaximum() + my );
  mCacheUpdated = false;
  update();
  emit itemChanged();
  emit extentChanged();
}

void SkrComposerMap::zoomContent( int delta, double x, double y )
{
  const Busy busy( this );
  if ( delta == 0 )
    return;
  const QSettings settings;
  double zoomFactor = settings.value( QStringLiteral( "/skerry/zoom_factor" ), 2.0 ).toDouble();
  // A factor of 1 or less would do nothing or reverse the direction, and a setting that isn't a
  // number reads as 0; both are replaced by 2.
  if ( !( zoomFactor > 1.0 ) )
    zoomFactor = 2.0;
  const double factor = delta > 0 ? 1.0 / zoomFactor : zoomFactor;
  const double w = rect().width();
  const double h = rect().height();
  if ( !( w > 0 ) || !( h > 0 ) )
    return;
  // the map point under the item point x, y stays where it is
  const double mapX = mExtent.xMinimum() + x / w * mExtent.width();
  const double mapY = mExtent.yMaximum() - y / h * mExtent.height();
  // Each edge's distance from the fixed point is multiplied by the factor. With x from 0 to 100,
  // the point 25 and the factor 0.5, the new range is 12.5 to 62.5, and 25 still lies a quarter of
  // the way in.
  const SkrRectangle e( mapX - ( mapX - mExtent.xMinimum() ) * factor, mapY - ( mapY - mExtent.yMinimum() ) * factor,
                        mapX + ( mExtent.xMaximum() - mapX ) * factor, mapY + ( mExtent.yMaximum() - mapY ) * factor );
  if ( e.isEmpty() || !e.isFinite() )
    return;
  mExtent = e;
  mCacheUpdated = false;
  update();
  emit itemChanged();
  emit extentChanged();
}

// Here the extent follows the item, the reverse of setNewExtent(), where the item follows the
// extent. A rectangle without an area is still set but leaves the extent alone.
void SkrComposerMap::setSceneRect( const QRectF &rectangle )
{
  const Busy busy( this );
  const QRectF r = rectangle.normalized();
  SkrComposerItem::setSceneRect( r );
  if ( r.width() > 0 && r.height() > 0 )
  {
    // the extent keeps its width (and so the scale follows the width) and its upper edge
    const double newHeight = mExtent.width() * r.height() / r.width();
    if ( newHeight > 0 && std::isfinite( newHeight ) )
      mExtent = SkrRectangle( mExtent.xMinimum(), mExtent.yMaximum() - newHeight, mExtent.xMaximum(), mExtent.yMaximum() );
  }
  mCacheUpdated = false;
  updateBoundingRect();
  update();
  emit itemChanged();
  emit extentChanged();
}

void SkrComposerMap::updateItem()
{
  const Busy busy( this );
  // Renews an outdated image before the base class updates the item. Rectangle mode is left out
  // because it has no image.
  if ( mPreviewMode != Rectangle && !mCacheUpdated )
    cache();
  SkrComposerItem::updateItem();
}

void SkrComposerMap::setGridPenWidth( double w )
{
  mGridPen.setWidthF( w );
}

void SkrComposerMap::setGridPenColor( const QColor &c )
{
  mGridPen.setColor( c );
}

// The element's names and defaults must stay in step with readXML(). The result is that of the
// common part, and false is returned for a null parent element without writing anything.
bool SkrComposerMap::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  if ( elem.isNull() )
    return false;
  QDomElement composerMapElem = doc.createElement( QStringLiteral( "ComposerMap" ) );
  composerMapElem.setAttribute( QStringLiteral( "id" ), mMapId );
  composerMapElem.setAttribute( QStringLiteral( "previewMode" ), mapPreviewModeName( mPreviewMode ) );
  composerMapElem.setAttribute( QStringLiteral( "keepLayerSet" ), mKeepLayerSet ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );
  composerMapElem.setAttribute( QStringLiteral( "drawCanvasItems" ), mDrawCanvasItems ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );

  QDomElement extentElem = doc.createElement( QStringLiteral( "Extent" ) );
  extentElem.setAttribute( QStringLiteral( "xmin" ), numberToXml( mExtent.xMinimum() ) );
  extentElem.setAttribute( QStringLiteral( "ymin" ), numberToXml( mExtent.yMinimum() ) );
  extentElem.setAttribute( QStringLiteral( "xmax" ), numberToXml( mExtent.xMaximum() ) );
  extentElem.setAttribute( QStringLiteral( "ymax" ), numberToXml( mExtent.yMaximum() ) );
  composerMapElem.appendChild( extentElem );

  QDomElement layerSetElem = doc.createElement( QStringLiteral( "LayerSet" ) );
  // The stored list is written even when mKeepLayerSet is off, so a set kept earlier survives
  // saving and loading.
  for ( const QString &layerId : mLayerSet )
  {
    QDomElement layerElem = doc.createElement( QStringLiteral( "Layer" ) );
    layerElem.appendChild( doc.createTextNode( layerId ) );
    layerSetElem.appendChild( layerElem );
  }
  composerMapElem.appendChild( layerSetElem );

  QDomElement gridElem = doc.createElement( QStringLiteral( "Grid" ) );
  gridElem.setAttribute( QStringLiteral( "show" ), mGridEnabled ? 1 : 0 );
  gridElem.setAttribute( QStringLiteral( "gridStyle" ), mGridStyle == Cross ? QStringLiteral( "Cross" ) : QStringLiteral( "Solid" ) );
  gridElem.setAttribute( QStringLiteral( "intervalX" ), numberToXml( mGridIntervalX ) );
  gridElem.setAttribute( QStringLiteral( "intervalY" ), numberToXml( mGridIntervalY ) );
  gridElem.setAttribute( QStringLiteral( "offsetX" ), numberToXml( mGridOffsetX ) );
  gridElem.setAttribute( QStringLiteral( "offsetY" ), numberToXml( mGridOffsetY ) );
  gridElem.setAttribute( QStringLiteral( "penWidth" ), numberToXml( mGridPen.widthF() ) );
  gridElem.setAttribute( QStringLiteral( "crossLength" ), numberToXml( mCrossLength ) );
  gridElem.appendChild( colorToXml( doc, QStringLiteral( "PenColor" ), mGridPen.color() ) );

  QDomElement annotationElem = doc.createElement( QStringLiteral( "Annotation" ) );
  annotationElem.setAttribute( QStringLiteral( "show" ), mShowGridAnnotation ? 1 : 0 );
  // Position and direction are saved as enum numbers, so reordering those enums would change the
  // meaning of files already saved.
  annotationElem.setAttribute( QStringLiteral( "position" ), static_cast<int>( mGridAnnotationPosition ) );
  annotationElem.setAttribute( QStringLiteral( "frameDistance" ), numberToXml( mAnnotationFrameDistance ) );
  annotationElem.setAttribute( QStringLiteral( "direction" ), static_cast<int>( mGridAnnotationDirection ) );
  annotationElem.setAttribute( QStringLiteral( "precision" ), mGridAnnotationPrecision );
  annotationElem.setAttribute( QStringLiteral( "font" ), mGridAnnotationFont.toString() );
  gridElem.appendChild( annotationElem );
  composerMapElem.appendChild( gridElem );

  elem.appendChild( composerMapElem );
  // The element is already in the document at this point; a QDomElement refers to its node, so
  // what the common part adds still ends up there.
  return _writeXML( composerMapElem, doc );
}

bool SkrComposerMap::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const Busy busy( this );
  if ( itemElem.isNull() || itemElem.tagName() != QLatin1String( "ComposerMap" ) )
    return false;

  bool idOk = false;
  const int id = itemElem.attribute( QStringLiteral( "id" ) ).toInt( &idOk );
  // An id already used by another map of the composition is not taken over, and the one from
  // init() stays. This keeps ids distinct when a saved map is read a second time.
  if ( idOk && id >= 0 )
  {
    const SkrComposerMap *other = mComposition ? mComposition->getComposerMapById( id ) : nullptr;
    if ( !other || other == this )
      mMapId = id;
  }

  mPreviewMode = mapPreviewModeFromName( itemElem.attribute( QStringLiteral( "previewMode" ), QStringLiteral( "Rectangle" ) ) );
  mKeepLayerSet = itemElem.attribute( QStringLiteral( "keepLayerSet" ) ) == QLatin1String( "true" );
  mDrawCanvasItems = itemElem.attribute( QStringLiteral( "drawCanvasItems" ), QStringLiteral( "true" ) ) != QLatin1String( "false" );

  // the common part first: it sets the frame, which the extent must not be fitted to
  const bool commonOk = _readXML( itemElem, doc );

  const QDomElement extentElem = itemElem.firstChildElement( QStringLiteral( "Extent" ) );
  if ( !extentElem.isNull() )
  {
    SkrRectangle e( numberFromXml( extentElem, QStringLiteral( "xmin" ), mExtent.xMinimum() ),
                    numberFromXml( extentElem, QStringLiteral( "ymin" ), mExtent.yMinimum() ),
                    numberFromXml( extentElem, QStringLiteral( "xmax" ), mExtent.xMaximum() ),
                    numberFromXml( extentElem, QStringLiteral( "ymax" ), mExtent.yMaximum() ) );
    e.normalize();
    // An extent that is empty or infinite is dropped and the one in use stays, since scales and
    // grid positions are computed by dividing by its sides.
    if ( !e.isEmpty() && e.isFinite() && e.width() > 0 && e.height() > 0 )
      mExtent = e;
  }

  // The old list is dropped even if the element has no LayerSet: firstChildElement() on a null
  // element is null again, so the loop doesn't run.
  mLayerSet.clear();
  const QDomElement layerSetElem = itemElem.firstChildElement( QStringLiteral( "LayerSet" ) );
  for ( QDomElement layerElem = layerSetElem.firstChildElement( QStringLiteral( "Layer" ) ); !layerElem.isNull();
        layerElem = layerElem.nextSiblingElement( QStringLiteral( "Layer" ) ) )
    mLayerSet << layerElem.text();

  const QDomElement gridElem = itemElem.firstChildElement( QStringLiteral( "Grid" ) );
  if ( !gridElem.isNull() )
  {
    mGridEnabled = gridElem.attribute( QStringLiteral( "show" ), QStringLiteral( "0" ) ).toInt() != 0;
    mGridStyle = gridElem.attribute( QStringLiteral( "gridStyle" ) ) == QLatin1String( "Cross" ) ? Cross : Solid;
    mGridIntervalX = numberFromXml( gridElem, QStringLiteral( "intervalX" ), mGridIntervalX );
    mGridIntervalY = numberFromXml( gridElem, QStringLiteral( "intervalY" ), mGridIntervalY );
    mGridOffsetX = numberFromXml( gridElem, QStringLiteral( "offsetX" ), mGridOffsetX );
    mGridOffsetY = numberFromXml( gridElem, QStringLiteral( "offsetY" ), mGridOffsetY );
    // QPen doesn't accept negative widths, so they become 0, the one-pixel cosmetic pen.
    mGridPen.setWidthF( std::max( 0.0, numberFromXml( gridElem, QStringLiteral( "penWidth" ), mGridPen.widthF() ) ) );
    mGridPen.setColor( mapColorFromElement( gridElem.firstChildElement( QStringLiteral( "PenColor" ) ), mGridPen.color() ) );
    mCrossLength = numberFromXml( gridElem, QStringLiteral( "crossLength" ), mCrossLength );

    const QDomElement annotationElem = gridElem.firstChildElement( QStringLiteral( "Annotation" ) );
    if ( !annotationElem.isNull() )
    {
      mShowGridAnnotation = annotationElem.attribute( QStringLiteral( "show" ), QStringLiteral( "0" ) ).toInt() != 0;
      // Only 0 means inside; a missing position defaults to 1 and other numbers count as outside
      // too.
      mGridAnnotationPosition = annotationElem.attribute( QStringLiteral( "position" ), QStringLiteral( "1" ) ).toInt() == 0 ? InsideMapFrame : OutsideMapFrame;
      mAnnotationFrameDistance = numberFromXml( annotationElem, QStringLiteral( "frameDistance" ), mAnnotationFrameDistance );
      const int direction = annotationElem.attribute( QStringLiteral( "direction" ), QStringLiteral( "0" ) ).toInt();
      // The range is checked before the cast, so an unknown number such as 9 becomes Horizontal
      // instead of an invalid enum value.
      mGridAnnotationDirection = direction >= Horizontal && direction <= BoundaryDirection ? static_cast<GridAnnotationDirection>( direction ) : Horizontal;
      setGridAnnotationPrecision( annotationElem.attribute( QStringLiteral( "precision" ), QStringLiteral( "3" ) ).toInt() );
      if ( annotationElem.hasAttribute( QStringLiteral( "font" ) ) )
        mGridAnnotationFont.fromString( annotationElem.attribute( QStringLiteral( "font" ) ) );
    }
  }

  mCacheUpdated = false;
  // Runs after the grid and annotation settings are read, because the space needed around the
  // frame depends on them. The signals come last, so listeners see the fully loaded map.
  updateBoundingRect();
  emit itemChanged();
  emit extentChanged();
  return commonOk;
}
