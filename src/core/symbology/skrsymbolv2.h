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

#include <atomic>
#include <optional>

#include "skerry.h"
#include "skrbusyobjects.h"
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
 * renderPolygon() calls of the kind's class, then stopRender(). A draw works with the layers
 * its startRender() started, to its stopRender(): a layer that is removed from the symbol
 * meanwhile (by a layer's own drawing, say) draws to the end of the draw and goes then, and
 * one added meanwhile is drawn from the next draw on. The symbol is held while any of its
 * drawing calls runs, at no cost per feature: it may be deleted (SkrBusyObjects) between
 * two calls of a draw, but not during one.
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
    static bool isSymbolOfKind( const SkrSymbolV2 *symbol, SymbolType kind )
    {
      if ( !symbol || symbol->mType != kind )
        return false;
      // the class of an object does not change: looked up once (renderers ask for every feature)
      const signed char known = symbol->mOfItsKind.load( std::memory_order_relaxed );
      return known >= 0 ? known > 0 : symbol->isOfItsKindClass();
    }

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

    /**
     * Prepares every layer for drawing into \a context (for features of \a layer, if
     * given). Draws may nest: the first start takes the layers the draw works with, the
     * stop of the last one lets them go.
     */
    void startRender( SkrRenderContext &context, const SkrVectorLayer *layer = nullptr );
    //! Ends the drawing of the layers startRender() started (outside a draw: of the layers as they are).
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

  private:
    //! What a draw works with from its first startRender() to its last stopRender().
    struct Drawing
    {
      //! The layers started; held until the draw is over and no call uses them any more.
      SkrSymbolLayerV2List layers;
      SkrBusyObjects::Hold held { SkrBusyObjects::Hold::Lasting };
      //! startRender() calls not stopped yet.
      int starts = 0;
      //! The symbol's reference while the draw runs, and one for each Call using it.
      int uses = 1;
    };

    //! Ends the draw: the layers go once no Call uses them any more.
    void endDrawing();

    //! Whether the symbol is of the class of its kind: looked up, and kept for isSymbolOfKind().
    bool isOfItsKindClass() const;

  public:
    /**
     * One drawing call of the symbol (startRender(), stopRender(), renderPoint() and the
     * like), for its whole length: it holds the symbol, and gives the layers the call
     * works with. Within a draw (startRender() ... stopRender()), those are the layers the
     * draw started, which the draw holds, and the call costs two counts; outside a draw,
     * the layers as they are now, held with the symbol by a SkrBusyObjects::Hold of the
     * call.
     */
    class SKERRY_CORE_EXPORT Call
    {
      public:
        explicit Call( SkrSymbolV2 &symbol )
          : mUse( symbol.mUses, static_cast<const SkrSymbolV2 *>( &symbol ) )
          , mDrawing( symbol.mDrawing )
        {
          if ( mDrawing )
          {
            ++mDrawing->uses;
            mLayers = &mDrawing->layers;
          }
          else
            copyLayers( symbol );
        }

        ~Call()
        {
          // the draw ended during the call: its layers go now (the symbol with mUse, if asked)
          if ( mDrawing && --mDrawing->uses == 0 )
            endDrawing();
        }

        Call( const Call & ) = delete;
        Call &operator=( const Call & ) = delete;

        int count() const { return mLayers->count(); }
        SkrSymbolLayerV2 *at( int index ) const { return mLayers->at( index ); }

      private:
        //! Outside a draw: the layers as they are now.
        void copyLayers( const SkrSymbolV2 &symbol );
        //! The end of the draw this call was the last one of.
        void endDrawing();

        SkrBusyObjects::Use mUse;
        Drawing *mDrawing;
        //! The layers outside a draw.
        std::optional<SkrSymbolLayerV2List> mCopy;
        const SkrSymbolLayerV2List *mLayers = nullptr;
    };

    /**
     * Holds the symbol while it lives, for code that draws with it several times in one go
     * (a renderer drawing the parts of a feature): a symbol replaced or deleted meanwhile
     * goes once they are done. Within a draw it costs a count.
     */
    class InUse
    {
      public:
        explicit InUse( SkrSymbolV2 &symbol )
          : mUse( symbol.mUses, static_cast<const SkrSymbolV2 *>( &symbol ) )
        {}

      private:
        SkrBusyObjects::Use mUse;
    };

  protected:
    SymbolType mType;
    SkrSymbolLayerV2List mLayers;
    OutputUnit mOutputUnit = MM;
    qreal mAlpha = 1.0;
    int mRenderHints = 0;
    //! Layer of the features being drawn (between startRender() and stopRender()); null once deleted.
    QPointer<const SkrVectorLayer> mLayer;

  private:
    //! Whether the symbol is of the class of its kind (isSymbolOfKind()): -1 until looked up once.
    mutable std::atomic<signed char> mOfItsKind { -1 };
    //! The draw in progress (null outside one); a copy of the symbol starts without.
    Drawing *mDrawing = nullptr;
    //! The symbol's drawing calls in progress (in service during a draw).
    SkrBusyObjects::Uses mUses;
};

//! Symbols of a renderer (the renderer keeps them).
typedef QList<SkrSymbolV2 *> SkrSymbolV2List;
//! Named symbols.
typedef QMap<QString, SkrSymbolV2 *> SkrSymbolV2Map;

#endif // SKRSYMBOLV2_H
