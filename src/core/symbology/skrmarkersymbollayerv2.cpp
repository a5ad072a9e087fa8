/*
 * Supplies what marker layers share, namely the centred preview, the offset in output pixels and
 * the SLD symbolizer, around the renderPoint() and writeSldMarker() that subclasses define or
 * replace.
 */
#include "skrmarkersymbollayerv2.h"

#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"

SkrMarkerSymbolLayerV2::SkrMarkerSymbolLayerV2( bool locked )
  : SkrSymbolLayerV2( SkrSymbolV2::Marker, locked )
{
}

void SkrMarkerSymbolLayerV2::drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size )
{
  // renderPoint() has to run between startRender() and stopRender(), as in a real rendering; a 15
  // x 16 icon puts the centre at (7.5, 8).
  startRender( context );
  renderPoint( QPointF( size.width() / 2.0, size.height() / 2.0 ), context );
  stopRender( context );
}

void SkrMarkerSymbolLayerV2::markerOffset( SkrSymbolV2RenderContext &context, double &offsetX, double &offsetY ) const
{
  offsetX = context.outputLineWidth( mOffset.x() );
  offsetY = context.outputLineWidth( mOffset.y() );
}

void SkrMarkerSymbolLayerV2::toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  QDomElement symbolizer = doc.createElement( QStringLiteral( "se:PointSymbolizer" ) );
  element.appendChild( symbolizer );
  writeSldMarker( doc, symbolizer, props );
}

void SkrMarkerSymbolLayerV2::writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  Q_UNUSED( props )
  element.appendChild( doc.createComment( QStringLiteral( "SymbolLayerV2 %1 has no SLD form" ).arg( layerType() ) ) );
}

void SkrMarkerSymbolLayerV2::setPlacementFromSld( const QDomElement &graphic )
{
  // Each value is read into a local first, so a missing rotation or displacement leaves the
  // current mAngle or mOffset as it is.
  double angle = 0;
  if ( SkrSymbolLayerV2Utils::rotationFromSldElement( graphic, angle ) )
    mAngle = angle;
  QPointF offset;
  if ( SkrSymbolLayerV2Utils::displacementFromSldElement( graphic, offset ) )
    mOffset = offset;
}
