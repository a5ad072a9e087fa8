#ifndef SKRDIAGRAMRENDERERV2_H
#define SKRDIAGRAMRENDERERV2_H

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>

#include "skrdiagram.h"
#include "skrdiagramsettings.h"
#include "skrfeature.h"
#include "skerry_core_export.h"

class SkrDiagramLayerSettings;
class SkrGeometry;
class SkrRenderContext;
class SkrVectorLayer;

/**
 * Draws a diagram (SkrDiagram) for each feature of a vector layer: the renderer picks the
 * settings and the size of each feature's diagram, the layer's SkrDiagramLayerSettings
 * say where it goes. The renderer owns its diagram.
 *
 * The map renderer draws a layer's diagrams right after the layer's features
 * (renderDiagrams()). In the layer's XML the renderer is an element named after the
 * renderer, with the attribute "diagramType" and its settings as "DiagramCategory"
 * children.
 */
class SKERRY_CORE_EXPORT SkrDiagramRendererV2
{
  public:
    virtual ~SkrDiagramRendererV2();

    //! Name of the renderer kind ("SingleCategory", "LinearlyInterpolated").
    virtual QString rendererName() const = 0;
    //! A deep copy; the caller owns it.
    virtual SkrDiagramRendererV2 *clone() const = 0;

    //! Replaces the diagram by \a d, which the renderer takes over.
    void setDiagram( SkrDiagram *d );
    SkrDiagram *diagram() const { return mDiagram.get(); }

    //! Every settings record of the renderer.
    virtual QList<SkrDiagramSettings> diagramSettings() const = 0;

    //! Field indexes the diagrams read (categories, and the classification field).
    virtual QList<int> diagramAttributes() const;

    /**
     * The settings of the diagram of a feature with \a attributes; false when the feature
     * gets none.
     */
    virtual bool diagramSettings( const SkrAttributeMap &attributes, const SkrRenderContext &context, SkrDiagramSettings &s ) const = 0;

    //! Size of the diagram of a feature with \a attributes, in the unit of its settings.
    virtual QSizeF diagramSize( const SkrAttributeMap &attributes, const SkrRenderContext &context ) const = 0;

    //! Size of the diagram of a feature with \a attributes in output pixels (empty when it gets none).
    QSizeF sizePixels( const SkrAttributeMap &attributes, const SkrRenderContext &context ) const;

    //! Draws the diagram of a feature with \a attributes centred on \a center (output pixels).
    void renderDiagram( const SkrAttributeMap &attributes, SkrRenderContext &context, const QPointF &center ) const;

    /**
     * Draws the diagrams of the features of \a layer that meet the context's extent,
     * placed by \a layerSettings (defaults when null). Features whose position cannot be
     * found or transformed get no diagram. Returns the number of diagrams drawn.
     */
    int renderDiagrams( SkrVectorLayer *layer, const SkrDiagramLayerSettings *layerSettings, SkrRenderContext &context ) const;

    /**
     * Where the diagram of a feature of \a geometry (layer CRS) with \a attributes goes,
     * in output pixels of \a context, for a diagram of \a size pixels; false when there is
     * no position (no geometry, a failed transform).
     */
    static bool diagramPosition( const SkrGeometry *geometry, const SkrAttributeMap &attributes, const SkrDiagramLayerSettings &layerSettings,
                                 const QSizeF &size, const SkrRenderContext &context, QPointF &center );

    //! Reads the renderer's settings from its element \a elem.
    virtual void readXML( const QDomElement &elem ) = 0;
    //! Appends the renderer's element to \a layerElem.
    virtual void writeXML( QDomElement &layerElem, QDomDocument &doc ) const = 0;

    /**
     * The renderer stored under \a layerElem (its first renderer element of a known kind),
     * or null when there is none or its diagram is of an unknown kind. The caller owns it.
     */
    static SkrDiagramRendererV2 *load( const QDomElement &layerElem );

  protected:
    SkrDiagramRendererV2() = default;
    SkrDiagramRendererV2( const SkrDiagramRendererV2 &other );
    SkrDiagramRendererV2 &operator=( const SkrDiagramRendererV2 &other );

    //! Reads the diagram kind of \a elem ("diagramType"); false when it is unknown.
    bool readDiagramType( const QDomElement &elem );
    //! Writes the diagram kind to \a elem.
    void writeDiagramType( QDomElement &elem ) const;

    std::unique_ptr<SkrDiagram> mDiagram;
};

#endif // SKRDIAGRAMRENDERERV2_H
