#ifndef SKRSINGLESYMBOLRENDERERV2_H
#define SKRSINGLESYMBOLRENDERERV2_H

#include <QPointer>

#include <memory>

#include "skrbusyobjects.h"
#include "skrfeaturerendererv2.h"
#include "skerry_core_export.h"

/**
 * Draws every feature with one symbol. A rotation field turns markers by the feature's
 * attribute (degrees); a size-scale field multiplies the marker size or line width by
 * the attribute. Features whose attribute is missing or not a number keep the symbol's
 * own angle and size.
 *
 * XML: the symbol in a "symbols" element (named "0"), "rotation" and "sizescale"
 * elements with a "field" attribute.
 */
class SKERRY_CORE_EXPORT SkrSingleSymbolRendererV2 : public SkrFeatureRendererV2
{
  public:
    //! A renderer drawing with \a symbol, which it takes over (null: nothing is drawn).
    explicit SkrSingleSymbolRendererV2( SkrSymbolV2 *symbol );
    SkrSingleSymbolRendererV2( const SkrSingleSymbolRendererV2 &other );
    SkrSingleSymbolRendererV2 &operator=( const SkrSingleSymbolRendererV2 &other );
    ~SkrSingleSymbolRendererV2() override;

    //! Reads a renderer element of this type; the caller owns the renderer.
    static SkrFeatureRendererV2 *create( QDomElement &element );
    //! A renderer read from the rules of the SLD "FeatureTypeStyle" \a element; null when they do not fit.
    static SkrFeatureRendererV2 *createFromSld( QDomElement &element, Skerry::GeometryType geomType );

    SkrSymbolV2 *symbolForFeature( SkrFeature &feature ) override;
    void startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer ) override;
    void stopRender( SkrRenderContext &context ) override;
    QList<QString> usedAttributes() override;

    SkrSymbolV2 *symbol() const { return mSymbol.get(); }
    //! Replaces the symbol by \a s, which the renderer takes over.
    void setSymbol( SkrSymbolV2 *s );

    void setRotationField( QString fieldName ) override { mRotationField = fieldName; }
    QString rotationField() const override { return mRotationField; }
    void setSizeScaleField( QString fieldName ) { mSizeScaleField = fieldName; }
    QString sizeScaleField() const { return mSizeScaleField; }

    QString dump() override;
    SkrFeatureRendererV2 *clone() override;
    SkrSymbolV2List symbols() override;
    QDomElement save( QDomDocument &doc ) override;
    void toSld( QDomDocument &doc, QDomElement &element ) const override;
    SkrLegendSymbologyList legendSymbologyItems( QSize iconSize ) override;
    SkrLegendSymbolList legendSymbolItems() override;
    int capabilities() override { return SymbolLevels | RotationField; }

  protected:
    std::unique_ptr<SkrSymbolV2, SkrBusyObjects::WhenIdle> mSymbol;
    QString mRotationField;
    QString mSizeScaleField;

    // state of a render pass
    std::unique_ptr<SkrSymbolV2, SkrBusyObjects::WhenIdle> mTempSymbol;
    //! The layer of the render pass; null once deleted.
    QPointer<const SkrVectorLayer> mLayer;
    int mRotationIndex = -2;
    int mSizeScaleIndex = -2;
};

#endif // SKRSINGLESYMBOLRENDERERV2_H
