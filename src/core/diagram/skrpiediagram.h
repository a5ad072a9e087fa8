#ifndef SKRPIEDIAGRAM_H
#define SKRPIEDIAGRAM_H

#include "skrdiagram.h"
#include "skerry_core_export.h"

/**
 * A pie chart: one wedge per category, its angle in proportion to the category's share of
 * the sum of the values, starting at twelve o'clock and going clockwise in category order.
 * Missing, null and negative values take no share; when nothing is left, nothing is drawn.
 */
class SKERRY_CORE_EXPORT SkrPieDiagram : public SkrDiagram
{
  public:
    SkrPieDiagram() = default;

    QString diagramName() const override { return QStringLiteral( "Pie" ); }
    SkrDiagram *clone() const override;
    void renderDiagram( const SkrAttributeMap &attributes, SkrRenderContext &context, const SkrDiagramSettings &settings,
                        const QPointF &center, const QSizeF &size ) override;
};

#endif // SKRPIEDIAGRAM_H
