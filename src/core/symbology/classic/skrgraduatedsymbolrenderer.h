#ifndef SKRGRADUATEDSYMBOLRENDERER_H
#define SKRGRADUATEDSYMBOLRENDERER_H

#include <QVector>

#include "skrrenderer.h"

/**
 * The classic renderer that draws the features whose classification value lies in a
 * class's range with that class's symbol. A class is a symbol whose lower and upper values
 * are numbers; a value belongs to the first class with lower <= value <= upper. Values
 * that are not numbers (NULL included), classes whose bounds are not numbers and values
 * outside every class are not drawn.
 *
 * Written as the element "graduatedsymbol" with the mode, the field ("classificationfield",
 * its name, and its index) and a "symbol" per class.
 */
class SKERRY_CORE_EXPORT SkrGraduatedSymbolRenderer : public SkrRenderer
{
  public:
    //! How the classes were made.
    enum Mode
    {
      EqualInterval,
      Quantile,
      Empty
    };

    SkrGraduatedSymbolRenderer( Skerry::GeometryType type, Mode theMode = EqualInterval );
    SkrGraduatedSymbolRenderer( const SkrGraduatedSymbolRenderer &other );
    SkrGraduatedSymbolRenderer &operator=( const SkrGraduatedSymbolRenderer &other );
    ~SkrGraduatedSymbolRenderer() override;

    Mode mode() const { return mMode; }
    void setMode( Mode theMode ) { mMode = theMode; }
    //! Appends a class, whose symbol the renderer takes over.
    void addSymbol( SkrSymbol *sy );
    //! Removes every class and deletes the symbols.
    void removeSymbols();
    //! Index of the classification field; -1 for none.
    void setClassificationField( int field );
    int classificationField() const { return mClassificationField; }
    //! Takes note of the fields the symbols read and of their bounds.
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

    //! The mode's name in the XML ("equal interval", "quantile", "empty").
    static QString modeName( Mode mode );

  private:
    //! The parsed bounds of a class; parsed again when the symbol's texts change.
    struct Bounds
    {
      QString lowerText;
      QString upperText;
      double lower = 0;
      double upper = 0;
      bool valid = false;
    };
    //! The bounds of class \a i, brought up to date with its symbol.
    const Bounds &bounds( int i );

    Skerry::GeometryType mGeometryType;
    Mode mMode;
    int mClassificationField = 0;
    QList<SkrSymbol *> mSymbols;
    QVector<Bounds> mBounds;
    SkrAttributeList mSymbolAttributes;
};

#endif // SKRGRADUATEDSYMBOLRENDERER_H
