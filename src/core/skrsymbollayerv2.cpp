/*
 * Gives symbol layers their base behaviour: black colour, no sub-symbol, no attributes read.
 */
#include "skrsymbollayerv2.h"

SkrSymbolLayerV2::SkrSymbolLayerV2( SkrSymbolV2::SymbolType type, bool locked )
  : mType( type )
  , mLocked( locked )
  , mColor( Qt::black )
{
}

SkrSymbolLayerV2::~SkrSymbolLayerV2() = default;

bool SkrSymbolLayerV2::setSubSymbol( SkrSymbolV2 *symbol )
{
  // The symbol is owned here even when refused, so callers must not touch it afterwards.
  delete symbol;
  return false;
}

QSet<QString> SkrSymbolLayerV2::usedAttributes() const
{
  return QSet<QString>();
}

void SkrSymbolLayerV2::copyCommonProperties( SkrSymbolLayerV2 *destLayer ) const
{
  if ( !destLayer )
    return;
  destLayer->setLocked( mLocked );
  destLayer->setRenderingPass( mRenderingPass );
}
