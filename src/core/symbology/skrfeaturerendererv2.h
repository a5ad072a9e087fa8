#ifndef SKRFEATURERENDERERV2_H
#define SKRFEATURERENDERERV2_H

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QPolygonF>
#include <QSize>
#include <QString>

#include <memory>

#include "skerry.h"
#include "skrsymbolv2.h"
#include "skerry_core_export.h"

class QPainter;
class SkrFeature;
class SkrRenderContext;
class SkrVectorLayer;
class SkrVectorColorRampV2;

//! Legend entries: label and icon.
typedef QList<QPair<QString, QPixmap>> SkrLegendSymbologyList;
//! Legend entries: label and symbol (the renderer keeps the symbols).
typedef QList<QPair<QString, SkrSymbolV2 *>> SkrLegendSymbolList;

//! Name of the renderer's XML element.
#define RENDERER_TAG_NAME "renderer-v2"

/**
 * Base of the renderers of the new symbology: for every feature of a layer the renderer
 * picks a symbol (symbolForFeature()), and renderFeature() draws the feature's geometry
 * with it.
 *
 * Drawing goes startRender(), renderFeature() for each feature, stopRender().
 * renderFeature() reads the geometry's WKB directly, transforms it with the render
 * context's coordinate transform and map-to-pixel transform, leaves out vertices that
 * are not finite, culls and clips what lies far outside the painter's view, and skips
 * (returning false) features without geometry, with unreadable or empty geometry, or whose
 * transformation fails. A geometry is drawn with a symbol of its kind: a point with a
 * marker, a line with a line symbol, a polygon with a fill. Where the feature's symbol is of another kind, a stand-in symbol of
 * its colour and opacity draws the part (SkrSymbolV2::standInSymbol()), so layers that mix
 * geometry types show every feature.
 *
 * A renderer is written as an element RENDERER_TAG_NAME with the attributes "type" and
 * "symbollevels" (save()); load() reads any registered type through the renderer
 * registry.
 */
class SKERRY_CORE_EXPORT SkrFeatureRendererV2
{
  public:
    enum Capabilities
    {
      SymbolLevels = 1,
      RotationField = 1 << 1,
      MoreSymbolsPerFeature = 1 << 2
    };

    /**
     * A single-symbol renderer for \a geomType with a default symbol (a marker for unknown or
     * mixed geometry); null for layers without geometry.
     */
    static SkrFeatureRendererV2 *defaultRenderer( Skerry::GeometryType geomType );

    //! Type name (the registry's key).
    QString type() const { return mType; }

    //! The symbol for \a feature, or null when the feature is not drawn. The renderer keeps it.
    virtual SkrSymbolV2 *symbolForFeature( SkrFeature &feature ) = 0;

    //! Prepares drawing into \a context for features of \a vlayer (may be null).
    virtual void startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer ) = 0;
    virtual void stopRender( SkrRenderContext &context ) = 0;

    //! Names of the attributes the renderer and its symbols read.
    virtual QList<QString> usedAttributes() = 0;

    virtual ~SkrFeatureRendererV2();

    //! A deep copy; the caller owns it.
    virtual SkrFeatureRendererV2 *clone() = 0;

    /**
     * Draws \a feature with its symbol: all symbol layers, or only the layer at index
     * \a layer (symbol levels); in the selection colour when \a selected; with vertex
     * markers when \a drawVertexMarker. False when nothing was drawn.
     */
    virtual bool renderFeature( SkrFeature &feature, SkrRenderContext &context, int layer = -1, bool selected = false,
                                bool drawVertexMarker = false );

    //! A text description of the renderer.
    virtual QString dump();

    //! Bit set of Capabilities.
    virtual int capabilities() { return 0; }

    //! Every symbol of the renderer (they stay the renderer's).
    virtual SkrSymbolV2List symbols() = 0;

    //! Whether features are drawn symbol layer by symbol layer, in rendering passes.
    bool usingSymbolLevels() const { return mUsingSymbolLevels; }
    void setUsingSymbolLevels( bool usingSymbolLevels ) { mUsingSymbolLevels = usingSymbolLevels; }

    /**
     * Reads a renderer element; null (logged) for a null element or an unknown type.
     * The caller owns the renderer.
     */
    static SkrFeatureRendererV2 *load( QDomElement &symbologyElem );

    //! Writes the renderer as an element RENDERER_TAG_NAME.
    virtual QDomElement save( QDomDocument &doc );

    /**
     * An SLD "NamedLayer" element for \a layer: its name and a "UserStyle" whose
     * "se:FeatureTypeStyle" holds the rules that toSld() writes.
     */
    virtual QDomElement writeSld( QDomDocument &doc, const SkrVectorLayer &layer ) const;
    //! Appends the renderer's SLD rules to the "se:FeatureTypeStyle" \a element.
    virtual void toSld( QDomDocument &doc, QDomElement &element ) const;

    /**
     * Reads a renderer from the first "FeatureTypeStyle" of the first "UserStyle" of the
     * SLD "NamedLayer" \a node: a single rule without a filter gives a single-symbol
     * renderer, rules with "PropertyIsEqualTo" filters on one attribute a categorized
     * one, anything else the first registered type that reads it. Null with
     * \a errorMessage when no renderer can be read. The caller owns the renderer.
     */
    static SkrFeatureRendererV2 *loadSld( const QDomNode &node, QString &errorMessage );

    /**
     * A symbol of the kind \a kind made of the symbolizers of the SLD \a rule that fit it;
     * unknown or unreadable symbolizers are skipped (logged). Null when none fits. The
     * caller owns the symbol.
     */
    static SkrSymbolV2 *symbolFromSldRule( const QDomElement &rule, SkrSymbolV2::SymbolType kind );

    //! Legend entries with icons of \a iconSize.
    virtual SkrLegendSymbologyList legendSymbologyItems( QSize iconSize );
    //! Legend entries with their symbols.
    virtual SkrLegendSymbolList legendSymbolItems();

    //! Sets the vertex marker drawn while editing: its type (the vector layer's VertexMarkerType) and size in pixels.
    void setVertexMarkerAppearance( int type, int size );

    //! Attribute giving a marker's rotation; empty: none.
    virtual QString rotationField() const { return QString(); }
    virtual void setRotationField( QString fieldName ) { Q_UNUSED( fieldName ) }

    //! Whether \a feat gets a symbol.
    virtual bool willRenderFeature( SkrFeature &feat ) { return symbolForFeature( feat ) != nullptr; }

    //! The symbols drawn for \a feat.
    virtual SkrSymbolV2List symbolsForFeature( SkrFeature &feat );

  protected:
    explicit SkrFeatureRendererV2( const QString &type );
    //! Copies the settings; the drawing state stays with \a other.
    SkrFeatureRendererV2( const SkrFeatureRendererV2 &other );
    SkrFeatureRendererV2 &operator=( const SkrFeatureRendererV2 &other );

  public:
    // Drawing of the vertex markers of an edited feature (output pixels).
    void renderVertexMarker( QPointF &pt, SkrRenderContext &context );
    void renderVertexMarkerPolyline( QPolygonF &pts, SkrRenderContext &context );
    void renderVertexMarkerPolygon( QPolygonF &pts, QList<QPolygonF> *rings, SkrRenderContext &context );

  protected:
    /**
     * Draws \a feature with \a symbol (all its layers, or only the layer at index \a layer);
     * what renderFeature() does once it has the symbol. False when nothing was drawn.
     */
    bool renderFeatureWithSymbol( SkrFeature &feature, SkrSymbolV2 *symbol, SkrRenderContext &context, int layer,
                                  bool selected, bool drawVertexMarker );

    //! Writes the base attributes ("type", "symbollevels") into \a element.
    void saveBase( QDomElement &element ) const;

    //! The properties the symbols' SLD export takes from the renderer (the rotation attribute).
    SkrStringMap sldSymbolProperties() const;

    /**
     * The value of attribute \a name of \a feature. \a cachedIndex (start with -2) keeps
     * the index found for the render pass; \a layer, when given, resolves it. A missing
     * attribute gives an invalid value (reported once per name).
     */
    static QVariant featureAttribute( const SkrFeature &feature, const QString &name, const SkrVectorLayer *layer, int &cachedIndex );

    /**
     * Gives \a temp (a copy of \a orig) the data-defined angle \a rotation (markers,
     * degrees) and size factor \a scale (marker size, line width); values that are not
     * numbers leave \a orig's angle and size.
     */
    static void applyDataDefined( SkrSymbolV2 *temp, const SkrSymbolV2 *orig, const QVariant &rotation, const QVariant &scale );

    /**
     * Starts drawing of the class symbol \a symbol (may be null). With a data-defined
     * \a rotationField or \a sizeScaleField, a line or marker symbol gets a started copy
     * carrying the render hints, which is returned (the caller owns it); otherwise null.
     */
    static SkrSymbolV2 *startRenderClassSymbol( SkrSymbolV2 *symbol, SkrRenderContext &context, const SkrVectorLayer *vlayer,
        const QString &rotationField, const QString &sizeScaleField );

    /**
     * Stops drawing of the class symbols \a classSymbols (entries may be null), or of their
     * copies in \a tempSymbols (by index) where there is one; deletes and clears the copies.
     */
    static void stopRenderClassSymbols( const SkrSymbolV2List &classSymbols, QList<SkrSymbolV2 *> &tempSymbols, SkrRenderContext &context );

    /**
     * The symbol to draw for class symbol \a symbol: \a temp (its data-defined copy, may be
     * null) given the feature's rotation and size values, or \a symbol when there is no copy.
     */
    static SkrSymbolV2 *dataDefinedClassSymbol( SkrSymbolV2 *symbol, SkrSymbolV2 *temp, const SkrFeature &feature,
        const SkrVectorLayer *layer, const QString &rotationField, int &rotationIndex,
        const QString &sizeScaleField, int &sizeScaleIndex );

    //! Sorted names of the classification, rotation and size attributes and those the class symbols read.
    static QList<QString> classUsedAttributes( const QString &attrName, const QString &rotationField, const QString &sizeScaleField,
        const SkrSymbolV2List &classSymbols );

    //! Legend entries with icons of \a iconSize for the entries \a items.
    static SkrLegendSymbologyList legendPixmaps( const SkrLegendSymbolList &items, QSize iconSize );

    //! Appends the elements "source-symbol" and "colorramp" (name "[source]") for those that are set.
    static void saveSourceSymbolAndRamp( QDomElement &rendererElem, QDomDocument &doc, SkrSymbolV2 *sourceSymbol,
                                         SkrVectorColorRampV2 *sourceColorRamp );
    //! Reads the source symbol ("source-symbol") of \a element; null when none. The caller owns it.
    static SkrSymbolV2 *loadSourceSymbol( const QDomElement &element );
    //! Reads the source colour ramp ("colorramp" named "[source]") of \a element; null when none. The caller owns it.
    static SkrVectorColorRampV2 *loadSourceColorRamp( const QDomElement &element );

    //! Appends the elements "rotation" and "sizescale" with their "field" attributes.
    static void saveDataDefinedFields( QDomElement &rendererElem, QDomDocument &doc, const QString &rotationField,
                                       const QString &sizeScaleField );

    QString mType;
    bool mUsingSymbolLevels = false;
    //! The vector layer's VertexMarkerType.
    int mCurrentVertexMarkerType = 1;
    int mCurrentVertexMarkerSize = 3;

  private:
    struct DrawCache;
    //! The drawing state for \a painter, brought up to date with its device and transform.
    DrawCache &drawCache( QPainter *painter );
    std::unique_ptr<DrawCache> mDrawCache;
};

#endif // SKRFEATURERENDERERV2_H
