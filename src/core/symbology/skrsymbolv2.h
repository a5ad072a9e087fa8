#ifndef SKRSYMBOLV2_H
#define SKRSYMBOLV2_H

#include <QColor>
#include <QDomDocument>
#include <QDomElement>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include "skerry.h"
#include "skerry_core_export.h"

class QPainter;
class SkrFeature;
class SkrRenderContext;
class SkrSymbolLayerV2;
class SkrVectorLayer;

//! The ordered layers of a symbol.
typedef QList<SkrSymbolLayerV2 *> SkrSymbolLayerV2List;

/**
 * A symbol of the new symbology: an ordered list of symbol layers of one kind (marker,
 * line or fill), drawn first to last, plus an output unit for the layers' sizes, an
 * opacity and render hints.
 *
 * The symbol owns its layers. Every operation that hands a layer to the symbol takes it
 * over, also when it refuses it (a layer of the wrong kind, an index out of range): a
 * refused layer is deleted at once. A layer fits a symbol when it is of the symbol's kind
 * by its class, not only by what type() says (see isLayerOfKind()).
 *
 * Drawing goes startRender(), then any number of renderPoint(), renderPolyline() or
 * renderPolygon() calls of the kind's class, then stopRender().
 */
class SKERRY_CORE_EXPORT SkrSymbolV2
{
  public:
    //! Unit of sizes and widths of the symbol's layers.
    enum OutputUnit
    {
      MM,
      MapUnit
    };

    enum SymbolType
    {
      Marker,
      Line,
      Fill
    };

    //! Hints the renderer gives its symbols when it drives them from attributes.
    enum RenderHint
    {
      DataDefinedSizeScale = 1,
      DataDefinedRotation = 2
    };

    virtual ~SkrSymbolV2();

    //! A new symbol for features of \a geomType with a random colour; null for other types.
    static SkrSymbolV2 *defaultSymbol( Skerry::GeometryType geomType );

    /**
     * A new symbol of \a type with a simple layer (marker, line or fill) in the colour and
     * opacity of \a like, the symbol of another kind it stands in for: what draws the parts
     * of a feature that \a like cannot draw (a point of a layer drawn with fills). A marker
     * gets an outline, a line a casing under it (a second layer, the first), that stands
     * out from that colour: they stay visible on polygons filled with it. The caller owns it.
     */
    static SkrSymbolV2 *standInSymbol( SymbolType type, const SkrSymbolV2 &like );

    SymbolType type() const { return mType; }

    /**
     * Whether \a layer is a layer of \a kind: it says so (type()) and is of the class of that
     * kind's layers (SkrMarkerSymbolLayerV2, SkrLineSymbolLayerV2, SkrFillSymbolLayerV2), whose
     * drawing methods a symbol of the kind calls. A layer made on the bare base class (by a
     * language binding) that names a kind is none, and neither is null.
     */
    static bool isLayerOfKind( const SkrSymbolLayerV2 *layer, SymbolType kind );
    /**
     * Whether \a symbol is a symbol of \a kind: it says so and is of the class of that kind's
     * symbols (SkrMarkerSymbolV2, SkrLineSymbolV2, SkrFillSymbolV2), as renderers and the layers
     * holding sub-symbols use it.
     */
    static bool isSymbolOfKind( const SkrSymbolV2 *symbol, SymbolType kind );

    //! The layer at \a layer, or null; the symbol keeps it.
    SkrSymbolLayerV2 *symbolLayer( int layer );
    const SkrSymbolLayerV2 *symbolLayer( int layer ) const;
    int symbolLayerCount() const { return mLayers.count(); }

    //! Inserts \a layer before \a index (0 ... count); takes it over in every case.
    bool insertSymbolLayer( int index, SkrSymbolLayerV2 *layer );
    //! Appends \a layer; takes it over in every case.
    bool appendSymbolLayer( SkrSymbolLayerV2 *layer );
    //! Removes and deletes the layer at \a index.
    bool deleteSymbolLayer( int index );
    //! Removes the layer at \a index and hands it to the caller; null when there is none.
    SkrSymbolLayerV2 *takeSymbolLayer( int index );
    //! Replaces (and deletes) the layer at \a index by \a layer; takes \a layer over in every case.
    bool changeSymbolLayer( int index, SkrSymbolLayerV2 *layer );

    //! Prepares every layer for drawing into \a context (for features of \a layer, if given).
    void startRender( SkrRenderContext &context, const SkrVectorLayer *layer = nullptr );
    void stopRender( SkrRenderContext &context );

    //! Sets the colour of every unlocked layer.
    void setColor( const QColor &color );
    //! The colour of the first layer (invalid for a symbol without layers).
    QColor color() const;

    //! Draws the symbol into \a size of \a painter (null: nothing).
    void drawPreviewIcon( QPainter *painter, QSize size );
    //! A 100 x 100 preview on white.
    QImage bigSymbolPreviewImage();

    //! A text description of the symbol.
    QString dump() const;

    //! Appends the SLD symbolizers of the layers, in drawing order, to the SLD Rule \a element.
    void toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const;

    //! A deep copy; the caller owns it.
    virtual SkrSymbolV2 *clone() const = 0;

    OutputUnit outputUnit() const { return mOutputUnit; }
    void setOutputUnit( OutputUnit u ) { mOutputUnit = u; }

    //! Opacity of the whole symbol, 0 (transparent) to 1 (opaque).
    qreal alpha() const { return mAlpha; }
    void setAlpha( qreal alpha );

    int renderHints() const { return mRenderHints; }
    void setRenderHints( int hints ) { mRenderHints = hints; }

    //! Names of the attributes the layers read while drawing.
    QSet<QString> usedAttributes() const;

  protected:
    //! A symbol of \a type with \a layers, which it takes over; layers of another kind are deleted.
    SkrSymbolV2( SymbolType type, const SkrSymbolLayerV2List &layers );
    SkrSymbolV2( const SkrSymbolV2 &other );
    SkrSymbolV2 &operator=( const SkrSymbolV2 &other );

    //! Whether a layer of kind \a t fits this symbol.
    bool isSymbolLayerCompatible( SymbolType t ) const;
    //! Whether \a layer fits this symbol: isLayerOfKind() of the symbol's kind.
    bool fits( const SkrSymbolLayerV2 *layer ) const { return isLayerOfKind( layer, mType ); }

    //! Copies the settings and a deep copy of the layers of \a other.
    void copyFrom( const SkrSymbolV2 &other );
    void clearLayers();

    /**
     * The layers as they are now, for a loop that calls them: a layer may delete another
     * (or itself) from the symbol meanwhile, and the loop goes on with the layers it
     * started with (which a SkrBusyObjects::Hold of the loop keeps alive).
     */
    const SkrSymbolLayerV2List layersInUse() const { return mLayers; }

    SymbolType mType;
    SkrSymbolLayerV2List mLayers;
    OutputUnit mOutputUnit = MM;
    qreal mAlpha = 1.0;
    int mRenderHints = 0;
    //! Layer of the features being drawn (between startRender() and stopRender()); null once deleted.
    QPointer<const SkrVectorLayer> mLayer;
};

//! Symbols of a renderer (the renderer keeps them).
typedef QList<SkrSymbolV2 *> SkrSymbolV2List;
//! Named symbols.
typedef QMap<QString, SkrSymbolV2 *> SkrSymbolV2Map;

#endif // SKRSYMBOLV2_H
