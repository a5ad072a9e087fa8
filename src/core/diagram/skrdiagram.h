#ifndef SKRDIAGRAM_H
#define SKRDIAGRAM_H

#include <QPointF>
#include <QSizeF>
#include <QString>

#include "skrfeature.h"
#include "skerry_core_export.h"

class QPainter;
class QPen;
class SkrDiagramSettings;
class SkrRenderContext;

/**
 * A kind of diagram: a small chart of some attribute values of a feature, drawn into a
 * box of a given size. The renderer (SkrDiagramRendererV2) decides where and how large;
 * the diagram only draws.
 */
class SKERRY_CORE_EXPORT SkrDiagram
{
  public:
    virtual ~SkrDiagram();

    //! Name of the kind ("Pie", "Text"); the key of create().
    virtual QString diagramName() const = 0;
    //! A copy; the caller owns it.
    virtual SkrDiagram *clone() const = 0;

    /**
     * Draws the diagram of the feature values \a attributes (the categories of
     * \a settings) centred on \a center into a box of \a size, both in output pixels.
     */
    virtual void renderDiagram( const SkrAttributeMap &attributes, SkrRenderContext &context, const SkrDiagramSettings &settings,
                                const QPointF &center, const QSizeF &size ) = 0;

    //! A new diagram of the kind \a name ("Pie" or "Text"); null for other names. The caller owns it.
    static SkrDiagram *create( const QString &name );

    //! The value of field \a index in \a attributes as a number; 0 when missing, null or not a number.
    static double categoryValue( const SkrAttributeMap &attributes, int index );

    //! \a length given in the unit of \a settings, in output pixels of \a context.
    static double toPixels( double length, const SkrDiagramSettings &settings, const SkrRenderContext &context );

  protected:
    SkrDiagram() = default;
    SkrDiagram( const SkrDiagram & ) = default;
    SkrDiagram &operator=( const SkrDiagram & ) = default;

    //! The outline pen of \a settings for \a context (no pen when the colour is transparent).
    static QPen outlinePen( const SkrDiagramSettings &settings, const SkrRenderContext &context );
};

#endif // SKRDIAGRAM_H
