#ifndef SKRSINGLESYMBOLRENDERER_H
#define SKRSINGLESYMBOLRENDERER_H

#include "skrrenderer.h"

/**
 * The classic renderer that draws every feature with one symbol. Written as the element
 * "singlesymbol" holding the symbol.
 */
class SKERRY_CORE_EXPORT SkrSingleSymbolRenderer : public SkrRenderer
{
  public:
    //! A renderer for features of \a type with a default symbol.
    explicit SkrSingleSymbolRenderer( Skerry::GeometryType type );
    SkrSingleSymbolRenderer( const SkrSingleSymbolRenderer &other );
    SkrSingleSymbolRenderer &operator=( const SkrSingleSymbolRenderer &other );
    ~SkrSingleSymbolRenderer() override;

    //! Replaces the symbol by \a sy, which the renderer takes over (null is refused).
    void addSymbol( SkrSymbol *sy );
    //! The symbol; the renderer keeps it.
    const SkrSymbol *symbol() const { return mSymbol; }
    //! Takes note of the fields the symbol reads.
    void updateSymbolAttributes();

    using SkrRenderer::renderFeature;
    void renderFeature( SkrRenderContext &renderContext, SkrFeature &f, QImage *img, bool selected, double opacity = 1.0 ) override;
    int readXML( const QDomNode &rnode, SkrVectorLayer &vl ) override;
    bool writeXML( QDomNode &layer_node, QDomDocument &document, const SkrVectorLayer &vl ) const override;
    bool needsAttributes() const override;
    SkrAttributeList classificationAttributes() const override;
    QString name() const override;
    const QList<SkrSymbol *> symbols() const override;
    SkrRenderer *clone() const override;
    SkrSymbol *symbolForFeature( const SkrFeature *f ) override;

  private:
    Skerry::GeometryType mGeometryType;
    SkrSymbol *mSymbol = nullptr;
    SkrAttributeList mSymbolAttributes;
};

#endif // SKRSINGLESYMBOLRENDERER_H
