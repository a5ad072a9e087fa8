/*
 * Supplies what fill layers share: a preview icon drawn through the subclass's own renderPolygon,
 * and a helper that paints a polygon with its holes.
 */
#include "skrfillsymbollayerv2.h"

#include <QPainter>
#include <QPainterPath>

SkrFillSymbolLayerV2::SkrFillSymbolLayerV2( bool locked )
  : SkrSymbolLayerV2( SkrSymbolV2::Fill, locked )
{
}

void SkrFillSymbolLayerV2::drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size )
{
  // A 16 by 16 icon gets the square from (1, 1) to (15, 15).
  const QPolygonF poly = QRectF( QPointF( 1, 1 ), QPointF( size.width() - 1, size.height() - 1 ) );
  startRender( context );
  renderPolygon( poly, nullptr, context );
  stopRender( context );
}

void SkrFillSymbolLayerV2::drawPolygon( QPainter *p, const QPolygonF &points, const QList<QPolygonF> *rings )
{
  if ( !p || points.size() < 3 )
    return;
  if ( !rings || rings->isEmpty() )
  {
    p->drawPolygon( points );
    return;
  }
  QPainterPath path;
  // Odd-even filling makes an interior ring a hole whichever way its points run.
  path.setFillRule( Qt::OddEvenFill );
  path.addPolygon( points );
  path.closeSubpath();
  for ( const QPolygonF &ring : *rings )
  {
    if ( ring.size() < 3 )
      continue;
    path.addPolygon( ring );
    path.closeSubpath();
  }
  p->drawPath( path );
}
