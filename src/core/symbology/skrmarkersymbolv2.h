#ifndef SKRMARKERSYMBOLV2_H
#define SKRMARKERSYMBOLV2_H

#include <QPointF>

#include "skrsymbolv2.h"
#include "skerry_core_export.h"

//! A symbol drawn at points, made of marker layers.
class SKERRY_CORE_EXPORT SkrMarkerSymbolV2 : public SkrSymbolV2
{
  public:
    //! A symbol with one simple marker layer made from \a properties; the caller owns it.
    static SkrMarkerSymbolV2 *createSimple( const SkrStringMap &properties );

    //! A symbol with \a layers, which it takes over.
    SkrMarkerSymbolV2( const SkrSymbolLayerV2List &layers = SkrSymbolLayerV2List() );
    SkrMarkerSymbolV2( const SkrMarkerSymbolV2 &other );
    SkrMarkerSymbolV2 &operator=( const SkrMarkerSymbolV2 &other );

    //! Rotates the layers so that the first one has \a angle (degrees); the others keep their difference to it.
    void setAngle( double angle );
    //! The angle of the first layer.
    double angle() const;

    //! Scales the layers so that the largest one has \a size.
    void setSize( double size );
    //! The size of the largest layer.
    double size() const;

    /**
     * Draws the symbol at \a point (output pixels) for feature \a f (may be null): every
     * layer, or only the layer at index \a layer when it is not -1.
     */
    void renderPoint( const QPointF &point, const SkrFeature *f, SkrRenderContext &context, int layer = -1, bool selected = false );

    SkrSymbolV2 *clone() const override;
};

#endif // SKRMARKERSYMBOLV2_H
