#include "skrlinesymbolv2.h"

#include "skrlinesymbollayerv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrvectorlayer.h"

SkrLineSymbolV2 *SkrLineSymbolV2::createSimple( const SkrStringMap &properties )
{
  SkrSymbolLayerV2 *sl = SkrSimpleLineSymbolLayerV2::create( properties );
  if ( !sl )
    return nullptr;
  return new SkrLineSymbolV2( SkrSymbolLayerV2List() << sl );
}

SkrLineSymbolV2::SkrLineSymbolV2( const SkrSymbolLayerV2List &layers )
  : SkrSymbolV2( Line, layers )
{
}

SkrLineSymbolV2::SkrLineSymbolV2( const SkrLineSymbolV2 &other ) = default;

SkrLineSymbolV2 &SkrLineSymbolV2::operator=( const SkrLineSymbolV2 &other )
{
  SkrSymbolV2::operator=( other );
  return *this;
}

void SkrLineSymbolV2::setWidth( double width )
{
  // A layer's code may delete layers of the symbol, or the symbol: they go once it is done.
  // The layers are taken by index, not from a copy of the list: a renderer sets the width of
  // its copy of a symbol for every feature of a size-scale field.
  const SkrBusyObjects::Hold busy;
  const double origWidth = this->width();
  for ( int i = 0; i < mLayers.count(); ++i )
  {
    SkrLineSymbolLayerV2 *ll = static_cast<SkrLineSymbolLayerV2 *>( mLayers.at( i ) );
    if ( origWidth > 0 )
      ll->setWidth( ll->width() * width / origWidth );
    else
      ll->setWidth( width );
  }
}

double SkrLineSymbolV2::width() const
{
  double maxWidth = 0;
  const SkrBusyObjects::Hold busy; // as in setWidth()
  for ( int i = 0; i < mLayers.count(); ++i )
    maxWidth = std::max( maxWidth, static_cast<const SkrLineSymbolLayerV2 *>( mLayers.at( i ) )->width() );
  return maxWidth;
}

void SkrLineSymbolV2::renderPolyline( const QPolygonF &points, const SkrFeature *f, SkrRenderContext &context, int layer, bool selected )
{
  const Call call( *this );
  SkrSymbolV2RenderContext symbolContext( context, mOutputUnit, mAlpha, selected, mRenderHints, f, mLayer );
  if ( layer != -1 )
  {
    if ( layer >= 0 && layer < call.count() )
      static_cast<SkrLineSymbolLayerV2 *>( call.at( layer ) )->renderPolyline( points, symbolContext );
    return;
  }
  for ( int i = 0; i < call.count(); ++i )
    static_cast<SkrLineSymbolLayerV2 *>( call.at( i ) )->renderPolyline( points, symbolContext );
}

SkrSymbolV2 *SkrLineSymbolV2::clone() const
{
  return new SkrLineSymbolV2( *this );
}
