#ifndef SKRSYMBOLOGYV2CONVERSION_H
#define SKRSYMBOLOGYV2CONVERSION_H

#include "skerry_core_export.h"

class SkrSymbol;
class SkrSymbolV2;
class SkrVectorLayer;

/**
 * Converts symbols and layer renderers between the classic symbology and the new one.
 *
 * Symbols: a classic point symbol becomes a marker symbol with a simple marker of the same
 * shape (or an SVG marker), a line symbol a simple line, a polygon symbol a simple fill;
 * colours, widths, sizes and styles carry over. A texture fill has no counterpart and
 * becomes a plain fill in the fill colour. The other way, the first layer of the symbol
 * decides.
 *
 * Renderers: single symbol to single symbol, unique value to categorized (values of the
 * layer without a class of their own get the default class's symbol, as the classic
 * renderer draws them), graduated to graduated; a continuous colour renderer becomes a
 * graduated renderer with one class per value of the layer (at most 256 of them, else 256
 * equal intervals), each in the colour the continuous renderer gives it. A layer converted
 * uses the symbology it was converted to.
 */
class SKERRY_CORE_EXPORT SkrSymbologyV2Conversion
{
  public:
    //! A new symbol of the new symbology drawing like \a s; null for null or a symbol of no drawable type. The caller owns it.
    static SkrSymbolV2 *symbolV1toV2( const SkrSymbol *s );
    //! A new classic symbol drawing like \a s; null for null. The caller owns it.
    static SkrSymbol *symbolV2toV1( SkrSymbolV2 *s );

    //! Gives \a layer a renderer of the new symbology made from its classic one, and uses it.
    static void rendererV1toV2( SkrVectorLayer *layer );
    //! Gives \a layer a classic renderer made from its renderer of the new symbology, and uses it.
    static void rendererV2toV1( SkrVectorLayer *layer );
};

#endif // SKRSYMBOLOGYV2CONVERSION_H
