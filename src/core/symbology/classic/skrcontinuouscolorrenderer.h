#ifndef SKRCONTINUOUSCOLORRENDERER_H
#define SKRCONTINUOUSCOLORRENDERER_H

#include "skrrenderer.h"

/**
 * The classic renderer that colours features along a line between two colours by a
 * numeric classification field. The minimum symbol's lower value is the value that gets
 * its colours, the maximum symbol's lower value the value that gets the maximum's; values
 * in between mix the two, values beyond take the nearer end. Polygons are filled with the
 * mixed fill colour and outlined, when drawPolygonOutline() is set, with the mixed outline
 * colour; lines and markers take the mixed outline colour. Features whose value is not a
 * number (NULL included) are not drawn.
 *
 * Written as the element "continuoussymbol" with the field, the outline flag and the two
 * symbols ("lowestsymbol", "highestsymbol").
 */
class SKERRY_CORE_EXPORT SkrContinuousColorRenderer : public SkrRenderer
{
  public:
    explicit SkrContinuousColorRenderer( Skerry::GeometryType type );
    SkrContinuousColorRenderer( const SkrContinuousColorRenderer &other );
    SkrContinuousColorRenderer &operator=( const SkrContinuousColorRenderer &other );
    ~SkrContinuousColorRenderer() override;

    //! Index of the classification field; -1 for none.
    int classificationField() const { return mClassificationField; }
    void setClassificationField( int id ) { mClassificationField = id; }
    //! The symbol of the minimum, or null; the renderer keeps it.
    const SkrSymbol *minimumSymbol() const { return mMinimumSymbol; }
    const SkrSymbol *maximumSymbol() const { return mMaximumSymbol; }
    //! Replaces the symbol of the minimum by \a sy, which the renderer takes over (null: none).
    void setMinimumSymbol( SkrSymbol *sy );
    void setMaximumSymbol( SkrSymbol *sy );
    bool drawPolygonOutline() const { return mDrawPolygonOutline; }
    void setDrawPolygonOutline( bool draw ) { mDrawPolygonOutline = draw; }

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
    //! The minimum symbol (colours differ per feature: see colorsForValue()).
    SkrSymbol *symbolForFeature( const SkrFeature *f ) override;

    /**
     * The outline and fill colours for \a value; false when the renderer lacks a symbol.
     * Values between the symbols' lower values mix their colours in proportion.
     */
    bool colorsForValue( double value, QColor &outline, QColor &fill ) const;

    //! \a a and \a b mixed: \a fraction 0 gives \a a, 1 gives \a b.
    static QColor mixColors( const QColor &a, const QColor &b, double fraction );

  private:
    //! The feature's value; false when it is not a number.
    bool featureValue( const SkrFeature *f, double &value ) const;

    Skerry::GeometryType mGeometryType;
    int mClassificationField = 0;
    SkrSymbol *mMinimumSymbol = nullptr;
    SkrSymbol *mMaximumSymbol = nullptr;
    bool mDrawPolygonOutline = true;
};

#endif // SKRCONTINUOUSCOLORRENDERER_H
