/*
 * Declares a renderer in which a single settings record decides both the look and the size of
 * every diagram, so the attributes and the context passed in have no influence.
 */
#ifndef SKRSINGLECATEGORYDIAGRAMRENDERER_H
#define SKRSINGLECATEGORYDIAGRAMRENDERER_H

#include "skrdiagramrendererv2.h"
#include "skerry_core_export.h"

//! Draws every feature's diagram with the same settings and at the same size.
class SKERRY_CORE_EXPORT SkrSingleCategoryDiagramRenderer : public SkrDiagramRendererV2
{
  public:
    SkrSingleCategoryDiagramRenderer() = default;

    QString rendererName() const override { return QStringLiteral( "SingleCategory" ); }
    SkrDiagramRendererV2 *clone() const override;

    void setDiagramSettings( const SkrDiagramSettings &s ) { mSettings = s; }
    QList<SkrDiagramSettings> diagramSettings() const override;
    // Leaves no feature out: the result is always true.
    bool diagramSettings( const SkrAttributeMap &attributes, const SkrRenderContext &context, SkrDiagramSettings &s ) const override;
    QSizeF diagramSize( const SkrAttributeMap &attributes, const SkrRenderContext &context ) const override;

    void readXML( const QDomElement &elem ) override;
    void writeXML( QDomElement &layerElem, QDomDocument &doc ) const override;

  private:
    // Also holds the diagram size, so there is no separate size member to keep in step.
    SkrDiagramSettings mSettings;
};

#endif // SKRSINGLECATEGORYDIAGRAMRENDERER_H
