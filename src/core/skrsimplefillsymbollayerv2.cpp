/*
 * Draws polygons with one brush and one border pen, and turns these settings into a string map and
 * back. Rendering works straight from the fields: startRender() and stopRender() prepare and
 * release nothing, so each renderPolygon() call builds its own brush and pen. create() reads the
 * same keys that properties() writes, and clone() copies the fields directly instead of going
 * through the map.
 */
#include "skrsimplefillsymbollayerv2.h"

#include <QLocale>
#include <QPainter>

#include <cmath>

#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"

SkrSimpleFillSymbolLayerV2::SkrSimpleFillSymbolLayerV2( const QColor &color, Qt::BrushStyle style, const QColor &borderColor,
    Qt::PenStyle borderStyle, double borderWidth )
  : mBrushStyle( style )
  , mBorderColor( borderColor )
  , mBorderStyle( borderStyle )
  , mBorderWidth( borderWidth )
{
  mColor = color;
}

// Starts from the default layer and overrides what the map gives. A colour that does not decode
// leaves the default, while styles and the offset are set as decoded, with no check here. The new
// layer is kept nowhere else, so it belongs to the caller.
SkrSymbolLayerV2 *SkrSimpleFillSymbolLayerV2::create( const SkrStringMap &props )
{
  SkrSimpleFillSymbolLayerV2 *l = new SkrSimpleFillSymbolLayerV2();
  if ( props.contains( QStringLiteral( "color" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color" ) ) );
    if ( c.isValid() )
      l->setColor( c );
  }
  if ( props.contains( QStringLiteral( "style" ) ) )
    l->setBrushStyle( SkrSymbolLayerV2Utils::decodeBrushStyle( props.value( QStringLiteral( "style" ) ) ) );
  if ( props.contains( QStringLiteral( "color_border" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color_border" ) ) );
    if ( c.isValid() )
      l->setBorderColor( c );
  }
  if ( props.contains( QStringLiteral( "style_border" ) ) )
    l->setBorderStyle( SkrSymbolLayerV2Utils::decodePenStyle( props.value( QStringLiteral( "style_border" ) ) ) );
  bool ok = false;
  const double w = props.value( QStringLiteral( "width_border" ) ).toDouble( &ok );
  if ( ok && std::isfinite( w ) && w >= 0 )
    l->setBorderWidth( w );
  if ( props.contains( QStringLiteral( "offset" ) ) )
    l->setOffset( SkrSymbolLayerV2Utils::decodePoint( props.value( QStringLiteral( "offset" ) ) ) );
  const double angle = props.value( QStringLiteral( "angle" ) ).toDouble( &ok );
  if ( ok && std::isfinite( angle ) )
    l->setAngle( angle );
  return l;
}

void SkrSimpleFillSymbolLayerV2::startRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
}

void SkrSimpleFillSymbolLayerV2::stopRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
}

void SkrSimpleFillSymbolLayerV2::renderPolygon( const QPolygonF &points, QList<QPolygonF> *rings, SkrSymbolV2RenderContext &context )
{
  QPainter *p = context.renderContext().painter();
  if ( !p || points.size() < 3 )
    return;

  // A selected polygon is filled solid even if its style is a hatch, but one without a fill stays
  // unfilled.
  QBrush brush( context.drawColor( mColor ), context.selected() && mBrushStyle != Qt::NoBrush ? Qt::SolidPattern : mBrushStyle );
  if ( mAngle != 0 && mBrushStyle != Qt::SolidPattern && mBrushStyle != Qt::NoBrush )
    brush.setTransform( QTransform().rotate( mAngle ) );
  QPen pen( context.selected() ? mBorderColor : context.drawColor( mBorderColor ) );
  pen.setStyle( mBorderStyle );
  const double w = context.outputLineWidth( mBorderWidth );
  // In Qt a pen of width 0 still draws a line one pixel wide; a border disappears through
  // Qt::NoPen, not through a width of 0.
  pen.setWidthF( std::isfinite( w ) && w > 0 ? w : 0 );
  pen.setJoinStyle( Qt::BevelJoin );

  p->setBrush( brush );
  p->setPen( pen );

  if ( mOffset.isNull() )
  {
    drawPolygon( p, points, rings );
    return;
  }
  const QPointF shift( context.outputLineWidth( mOffset.x() ), context.outputLineWidth( mOffset.y() ) );
  const QPolygonF moved = points.translated( shift );
  if ( !rings )
  {
    drawPolygon( p, moved, nullptr );
    return;
  }
  // The caller's rings are left untouched; shifted copies keep the holes in line with the moved
  // outline.
  QList<QPolygonF> movedRings;
  for ( const QPolygonF &ring : qAsConst( *rings ) )
    movedRings << ring.translated( shift );
  drawPolygon( p, moved, &movedRings );
}

SkrStringMap SkrSimpleFillSymbolLayerV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "color" )] = SkrSymbolLayerV2Utils::encodeColor( mColor );
  map[QStringLiteral( "style" )] = SkrSymbolLayerV2Utils::encodeBrushStyle( mBrushStyle );
  map[QStringLiteral( "color_border" )] = SkrSymbolLayerV2Utils::encodeColor( mBorderColor );
  map[QStringLiteral( "style_border" )] = SkrSymbolLayerV2Utils::encodePenStyle( mBorderStyle );
  // The shortest form that reads back as the same double; the default six digits would turn 1/3
  // into 0.333333.
  map[QStringLiteral( "width_border" )] = QString::number( mBorderWidth, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "offset" )] = SkrSymbolLayerV2Utils::encodePoint( mOffset );
  map[QStringLiteral( "angle" )] = QString::number( mAngle, 'g', QLocale::FloatingPointShortest );
  return map;
}

SkrSymbolLayerV2 *SkrSimpleFillSymbolLayerV2::clone() const
{
  SkrSimpleFillSymbolLayerV2 *l = new SkrSimpleFillSymbolLayerV2( mColor, mBrushStyle, mBorderColor, mBorderStyle, mBorderWidth );
  // The constructor does not take offset and angle, so they are set separately. A new setting has
  // to be added here as well as in create() and properties().
  l->setOffset( mOffset );
  l->setAngle( mAngle );
  copyCommonProperties( l );
  return l;
}
