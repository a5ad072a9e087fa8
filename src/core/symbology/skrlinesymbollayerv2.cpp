/*
 * Builds outline and preview drawing on the subclass's renderPolyline(): a polygon outline is one
 * line per ring, and a preview is a single horizontal stroke inside its own startRender() and
 * stopRender().
 */
#include "skrlinesymbollayerv2.h"

SkrLineSymbolLayerV2::SkrLineSymbolLayerV2( bool locked )
  : SkrSymbolLayerV2( SkrSymbolV2::Line, locked )
{
}

void SkrLineSymbolLayerV2::renderPolygonOutline( const QPolygonF &points, QList<QPolygonF> *rings, SkrSymbolV2RenderContext &context )
{
  renderPolyline( points, context );
  if ( rings )
  {
    for ( const QPolygonF &ring : qAsConst( *rings ) )
      renderPolyline( ring, context );
  }
}

void SkrLineSymbolLayerV2::drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size )
{
  // A height of 15 puts the stroke at 7.5.
  QPolygonF points;
  points << QPointF( 0, size.height() / 2.0 ) << QPointF( size.width(), size.height() / 2.0 );
  startRender( context );
  renderPolyline( points, context );
  stopRender( context );
}
