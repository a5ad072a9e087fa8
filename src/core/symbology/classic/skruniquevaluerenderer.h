#ifndef SKRUNIQUEVALUERENDERER_H
#define SKRUNIQUEVALUERENDERER_H

#include <QMap>

#include "skrrenderer.h"

/**
 * The classic renderer that draws each value of a classification field with its own
 * symbol. A feature's value is compared as text (a NULL value is the empty text); a value
 * without a symbol of its own is drawn with the symbol of the empty value (the default
 * class) when there is one, else not at all.
 *
 * Written as the element "uniquevalue" with the field ("classificationfield", its name,
 * and its index) and a "symbol" per value, the value being the symbol's lower value.
 */
class SKERRY_CORE_EXPORT SkrUniqueValueRenderer : public SkrRenderer
{
  public:
    explicit SkrUniqueValueRenderer( Skerry::GeometryType type );
    SkrUniqueValueRenderer( const SkrUniqueValueRenderer &other );
    SkrUniqueValueRenderer &operator=( const SkrUniqueValueRenderer &other );
    ~SkrUniqueValueRenderer() override;

    //! Gives \a value the symbol \a symbol, which the renderer takes over (replacing the value's previous one).
    void insertValue( QString name, SkrSymbol *symbol );
    //! Removes every value and deletes the symbols.
    void clearValues();
    //! Index of the classification field; -1 for none.
    void setClassificationField( int field );
    int classificationField() const { return mClassificationField; }
    //! Values and their symbols (the renderer keeps them).
    QMap<QString, SkrSymbol *> &symbolMap() { return mSymbols; }
    //! Takes note of the fields the symbols read.
    void updateSymbolAttributes();

    bool willRenderFeature( SkrFeature *f ) override;
    using SkrRenderer::renderFeature;
    void renderFeature( SkrRenderContext &renderContext, SkrFeature &f, QImage *img, bool selected, double opacity = 1.0 ) override;
    int readXML( const QDomNode &rnode, SkrVectorLayer &vl ) override;
    bool writeXML( QDomNode &layer_node, QDomDocument &document, const SkrVectorLayer &vl ) const override;
    bool needsAttributes() const override { return true; }
    SkrAttributeList classificationAttributes() const override;
    QString name() const override;
    const QList<SkrSymbol *> symbols() const override;
    SkrRenderer *clone() const override;
    SkrSymbol *symbolForFeature( const SkrFeature *f ) override;

  private:
    Skerry::GeometryType mGeometryType;
    int mClassificationField = 0;
    QMap<QString, SkrSymbol *> mSymbols;
    SkrAttributeList mSymbolAttributes;
};

#endif // SKRUNIQUEVALUERENDERER_H
