#ifndef SKRLINESYMBOLV2_H
#define SKRLINESYMBOLV2_H

#include <QPolygonF>

#include "skrsymbolv2.h"
#include "skerry_core_export.h"

//! A symbol drawn along lines, made of line layers.
class SKERRY_CORE_EXPORT SkrLineSymbolV2 : public SkrSymbolV2
{
  public:
    //! A symbol with one simple line layer made from \a properties; the caller owns it.
    static SkrLineSymbolV2 *createSimple( const SkrStringMap &properties );

    //! A symbol with \a layers, which it takes over.
    SkrLineSymbolV2( const SkrSymbolLayerV2List &layers = SkrSymbolLayerV2List() );
    SkrLineSymbolV2( const SkrLineSymbolV2 &other );
    SkrLineSymbolV2 &operator=( const SkrLineSymbolV2 &other );

    //! Scales the layers' widths so that the widest one has \a width.
    void setWidth( double width );
    //! The width of the widest layer.
    double width() const;

    //! Draws the line \a points (output pixels): every layer, or only the layer at index \a layer.
    void renderPolyline( const QPolygonF &points, const SkrFeature *f, SkrRenderContext &context, int layer = -1, bool selected = false );

    SkrSymbolV2 *clone() const override;
};

#endif // SKRLINESYMBOLV2_H
