/*
 * Draws polygons by handing them to the symbol's fill layers, all in list order or just one chosen
 * by index. The layers are cast to the fill layer type without a check, so the list must hold no
 * other kind.
 */
#include "skrfillsymbolv2.h"

#include "skrfillsymbollayerv2.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrvectorlayer.h"

SkrFillSymbolV2 *SkrFillSymbolV2::createSimple( const SkrStringMap &properties )
{
  SkrSymbolLayerV2 *sl = SkrSimpleFillSymbolLayerV2::create( properties );
  // Without a layer there is no symbol, so callers must expect null.
  if ( !sl )
    return nullptr;
  return new SkrFillSymbolV2( SkrSymbolLayerV2List() << sl );
}

SkrFillSymbolV2::SkrFillSymbolV2( const SkrSymbolLayerV2List &layers )
  : SkrSymbolV2( Fill, layers )
{
}

SkrFillSymbolV2::SkrFillSymbolV2( const SkrFillSymbolV2 &other ) = default;

SkrFillSymbolV2 &SkrFillSymbolV2::operator=( const SkrFillSymbolV2 &other )
{
  // This class adds no fields of its own, so the base assignment covers everything.
  SkrSymbolV2::operator=( other );
  return *this;
}

void SkrFillSymbolV2::setAngle( double angle )
{
  for ( SkrSymbolLayerV2 *l : qAsConst( mLayers ) )
    static_cast<SkrFillSymbolLayerV2 *>( l )->setAngle( angle );
}

void SkrFillSymbolV2::renderPolygon( const QPolygonF &points, QList<QPolygonF> *rings, const SkrFeature *f, SkrRenderContext &context,
                                     int layer, bool selected )
{
  const Call call( *this );
  SkrSymbolV2RenderContext symbolContext( context, mOutputUnit, mAlpha, selected, mRenderHints, f, mLayer );
  if ( layer != -1 )
  {
    // An index past the end, such as 2 with two layers, draws nothing; only -1 means every layer.
    if ( layer >= 0 && layer < call.count() )
      static_cast<SkrFillSymbolLayerV2 *>( call.at( layer ) )->renderPolygon( points, rings, symbolContext );
    return;
  }
  for ( int i = 0; i < call.count(); ++i )
    static_cast<SkrFillSymbolLayerV2 *>( call.at( i ) )->renderPolygon( points, rings, symbolContext );
}

SkrSymbolV2 *SkrFillSymbolV2::clone() const
{
  return new SkrFillSymbolV2( *this );
}
