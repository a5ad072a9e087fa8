/*
 * Gives marker layers a centred preview icon and an offset converted through the render context.
 */
#include "skrmarkersymbollayerv2.h"

#include "skrrendercontext.h"

SkrMarkerSymbolLayerV2::SkrMarkerSymbolLayerV2( bool locked )
  : SkrSymbolLayerV2( SkrSymbolV2::Marker, locked )
{
}

void SkrMarkerSymbolLayerV2::drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size )
{
  startRender( context );
  // Dividing by 2.0 keeps the half pixel: a width of 15 gives 7.5, not 7.
  renderPoint( QPointF( size.width() / 2.0, size.height() / 2.0 ), context );
  stopRender( context );
}

void SkrMarkerSymbolLayerV2::markerOffset( SkrSymbolV2RenderContext &context, double &offsetX, double &offsetY ) const
{
  offsetX = context.outputLineWidth( mOffset.x() );
  offsetY = context.outputLineWidth( mOffset.y() );
}
