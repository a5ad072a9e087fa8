#ifndef SKRLINEARLYINTERPOLATEDDIAGRAMRENDERER_H
#define SKRLINEARLYINTERPOLATEDDIAGRAMRENDERER_H

#include "skrdiagramrendererv2.h"
#include "skerry_core_export.h"

/**
 * Draws every feature's diagram with the same settings, sized by the feature's value of
 * the classification field: lowerSize() at lowerValue(), upperSize() at upperValue() and
 * on the straight line through both for other values (never below zero). Equal lower and
 * upper values give every feature the upper size; a missing or non-numeric value counts
 * as 0.
 */
class SKERRY_CORE_EXPORT SkrLinearlyInterpolatedDiagramRenderer : public SkrDiagramRendererV2
{
  public:
    SkrLinearlyInterpolatedDiagramRenderer() = default;

    QString rendererName() const override { return QStringLiteral( "LinearlyInterpolated" ); }
    SkrDiagramRendererV2 *clone() const override;

    void setDiagramSettings( const SkrDiagramSettings &s ) { mSettings = s; }
    QList<SkrDiagramSettings> diagramSettings() const override;
    QList<int> diagramAttributes() const override;
    bool diagramSettings( const SkrAttributeMap &attributes, const SkrRenderContext &context, SkrDiagramSettings &s ) const override;
    QSizeF diagramSize( const SkrAttributeMap &attributes, const SkrRenderContext &context ) const override;

    void setLowerValue( double val ) { mLowerValue = val; }
    double lowerValue() const { return mLowerValue; }
    void setUpperValue( double val ) { mUpperValue = val; }
    double upperValue() const { return mUpperValue; }
    void setLowerSize( const QSizeF &s ) { mLowerSize = s; }
    QSizeF lowerSize() const { return mLowerSize; }
    void setUpperSize( const QSizeF &s ) { mUpperSize = s; }
    QSizeF upperSize() const { return mUpperSize; }

    //! Field index whose value sizes the diagrams.
    int classificationAttribute() const { return mClassificationAttribute; }
    void setClassificationAttribute( int index ) { mClassificationAttribute = index; }

    void readXML( const QDomElement &elem ) override;
    void writeXML( QDomElement &layerElem, QDomDocument &doc ) const override;

  private:
    SkrDiagramSettings mSettings;
    double mLowerValue = 0.0;
    double mUpperValue = 0.0;
    QSizeF mLowerSize = QSizeF( 0, 0 );
    QSizeF mUpperSize = QSizeF( 0, 0 );
    int mClassificationAttribute = 0;
};

#endif // SKRLINEARLYINTERPOLATEDDIAGRAMRENDERER_H
