#ifndef SKRFILLSYMBOLV2_H
#define SKRFILLSYMBOLV2_H

#include <QList>
#include <QPolygonF>

#include "skrsymbolv2.h"
#include "skerry_core_export.h"

//! A symbol that fills polygons, made of fill layers.
class SKERRY_CORE_EXPORT SkrFillSymbolV2 : public SkrSymbolV2
{
  public:
    //! A symbol with one simple fill layer made from \a properties; the caller owns it.
    static SkrFillSymbolV2 *createSimple( const SkrStringMap &properties );

    //! A symbol with \a layers, which it takes over.
    SkrFillSymbolV2( const SkrSymbolLayerV2List &layers = SkrSymbolLayerV2List() );
    SkrFillSymbolV2( const SkrFillSymbolV2 &other );
    SkrFillSymbolV2 &operator=( const SkrFillSymbolV2 &other );

    //! Sets the pattern angle of every layer.
    void setAngle( double angle );

    /**
     * Draws the polygon with exterior ring \a points and interior rings \a rings (null:
     * none), in output pixels: every layer, or only the layer at index \a layer.
     */
    void renderPolygon( const QPolygonF &points, QList<QPolygonF> *rings, const SkrFeature *f, SkrRenderContext &context,
                        int layer = -1, bool selected = false );

    SkrSymbolV2 *clone() const override;
};

#endif // SKRFILLSYMBOLV2_H
