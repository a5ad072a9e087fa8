#ifndef SKRRENDERER_H
#define SKRRENDERER_H

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPen>
#include <QString>

#include "skerry.h"
#include "skrfeature.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomNode;
class QImage;
class QPainter;
class SkrRenderContext;
class SkrSymbol;
class SkrVectorLayer;

/**
 * Base of the renderers of the classic symbology. For every feature the layer draws, the
 * renderer says whether it draws it (willRenderFeature()) and prepares the drawing
 * (renderFeature()): for a point it gives the marker image to draw at the point, for a line
 * or a polygon it sets the pen and the brush of the context's painter, with which the layer
 * then draws the geometry.
 *
 * A renderer reads and writes its settings as an element of the layer's node (readXML(),
 * writeXML()), names the attributes it reads (classificationAttributes()) and its kind
 * (name()), and lists its symbols, which it owns.
 */
class SKERRY_CORE_EXPORT SkrRenderer
{
  public:
    SkrRenderer();
    SkrRenderer( const SkrRenderer &other );
    virtual ~SkrRenderer();

    //! Whether \a f is drawn (true by default; a null feature counts as drawn).
    virtual bool willRenderFeature( SkrFeature *f );

    /**
     * renderFeature() for a painter whose pixels are \a widthScale per millimetre, without
     * further context; opacity 1.
     */
    void renderFeature( QPainter *p, SkrFeature &f, QImage *pic, bool selected, double widthScale = 1.0, double rasterScaleFactor = 1.0 );
    //! renderFeature() with opacity 1.
    void renderFeature( SkrRenderContext &renderContext, SkrFeature &f, QImage *pic, bool selected );

    /**
     * Prepares drawing \a f into \a renderContext: with \a pic (a point) fills it with the
     * marker, else sets the pen and brush of the context's painter. \a selected draws in the
     * selection colour; \a opacity runs from 0 (transparent) to 1.
     */
    virtual void renderFeature( SkrRenderContext &renderContext, SkrFeature &f, QImage *pic, bool selected, double opacity ) = 0;

    //! Reads the renderer's element \a rnode for layer \a vl; 1 when it was read, 0 when not.
    virtual int readXML( const QDomNode &rnode, SkrVectorLayer &vl ) = 0;
    //! Appends the renderer's element to \a layer_node.
    virtual bool writeXML( QDomNode &layer_node, QDomDocument &document, const SkrVectorLayer &vl ) const = 0;
    //! Whether the renderer reads attributes of the features.
    virtual bool needsAttributes() const = 0;
    //! Indexes of the fields the renderer reads.
    virtual SkrAttributeList classificationAttributes() const = 0;
    //! Kind of the renderer ("Single Symbol", "Unique Value", "Graduated Symbol", "Continuous Color").
    virtual QString name() const = 0;
    //! The renderer's symbols, which it keeps.
    virtual const QList<SkrSymbol *> symbols() const = 0;
    //! A deep copy; the caller owns it.
    virtual SkrRenderer *clone() const = 0;
    //! Whether a symbol draws an image (a texture or an SVG marker).
    virtual bool containsPixmap() const;
    //! Whether a symbol has a colour that is not opaque.
    virtual bool usesTransparency() const;

    //! The symbol that draws \a f, or null; the renderer keeps it.
    virtual SkrSymbol *symbolForFeature( const SkrFeature *f );

    //! Scales the pattern of \a b by \a rasterScaleFactor (printing through a scaled painter).
    static void scaleBrush( QBrush &b, double rasterScaleFactor );
    //! The colour of selected features.
    static QColor selectionColor();
    static void setSelectionColor( QColor color );

    //! Element names of the four classic renderers in a layer's node.
    static QStringList rendererElementNames();

  protected:
    /**
     * Sets \a context's painter to draw with \a symbol: its pen (width in pixels) and brush,
     * in the selection colour when \a selected (the fill for polygons, the line otherwise),
     * at \a opacity. \a polygon says whether the fill counts.
     */
    void setPainterFromSymbol( SkrRenderContext &context, const SkrSymbol *symbol, bool selected, double opacity, bool polygon );

    /**
     * The marker of \a symbol for feature \a f: turned by the rotation field, its area scaled
     * by the scale field, the marker named by the symbol field when the catalogue has it.
     */
    static QImage markerImage( SkrSymbol *symbol, const SkrRenderContext &context, const SkrFeature &f, bool selected, double opacity );

    //! The fields \a symbol reads (rotation, scale, marker), added to \a list once each.
    static void addSymbolFields( const SkrSymbol *symbol, SkrAttributeList &list );

    //! \a c with its alpha multiplied by \a opacity.
    static QColor withOpacity( const QColor &c, double opacity );

  private:
    //! Pen and brush of a symbol for one output, kept while the symbol's own stay the same.
    struct PreparedSymbol
    {
      QPen sourcePen;
      QBrush sourceBrush;
      double scale = -1;
      double opacity = -1;
      QColor selection;
      bool polygon = false;
      QPen pen;
      QBrush brush;
      QPen selectedPen;
      QBrush selectedBrush;
    };
    QHash<const SkrSymbol *, PreparedSymbol> mPrepared;
};

#endif // SKRRENDERER_H
