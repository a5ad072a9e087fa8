#ifndef SKRTEXTDIAGRAM_H
#define SKRTEXTDIAGRAM_H

#include "skrdiagram.h"
#include "skerry_core_export.h"

/**
 * A text diagram: an ellipse in the background colour holding the value of each
 * category on a line of its own, in the category's colour, separated by lines in the
 * pen colour. The font of the settings is scaled so that the lines fit the ellipse.
 */
class SKERRY_CORE_EXPORT SkrTextDiagram : public SkrDiagram
{
  public:
    SkrTextDiagram() = default;

    QString diagramName() const override { return QStringLiteral( "Text" ); }
    SkrDiagram *clone() const override;
    void renderDiagram( const SkrAttributeMap &attributes, SkrRenderContext &context, const SkrDiagramSettings &settings,
                        const QPointF &center, const QSizeF &size ) override;

    //! The text shown for \a value: numbers in a short form, null as an empty text.
    static QString valueText( const QVariant &value );
};

#endif // SKRTEXTDIAGRAM_H
