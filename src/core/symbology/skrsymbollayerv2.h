#ifndef SKRSYMBOLLAYERV2_H
#define SKRSYMBOLLAYERV2_H

#include <QColor>
#include <QDomDocument>
#include <QDomElement>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>

#include "skerry.h"
#include "skrsymbolv2.h"
#include "skrsymbolv2rendercontext.h"
#include "skerry_core_export.h"

class QPainter;

/**
 * One drawing step of a symbol. A layer has a kind (marker, line or fill, the kind of
 * the symbols it fits), a colour, a lock flag (locked layers keep their colour when the
 * symbol's colour changes) and a rendering pass (symbol levels draw the layers of all
 * symbols pass by pass).
 *
 * layerType() names the layer's class in the symbol-layer registry, and properties()
 * gives the string map from which the registry's metadata makes an equal layer.
 */
class SKERRY_CORE_EXPORT SkrSymbolLayerV2
{
  public:
    virtual ~SkrSymbolLayerV2();

    virtual void setColor( const QColor &color ) { mColor = color; }
    virtual QColor color() const { return mColor; }

    //! Name of the layer's type in the symbol-layer registry.
    virtual QString layerType() const = 0;

    //! Prepares the layer for drawing (pens, cached shapes).
    virtual void startRender( SkrSymbolV2RenderContext &context ) = 0;
    virtual void stopRender( SkrSymbolV2RenderContext &context ) = 0;

    //! A deep copy; the caller owns it.
    virtual SkrSymbolLayerV2 *clone() const = 0;

    /**
     * Appends the layer's SLD symbolizer to the SLD Rule \a element. \a props carries
     * settings of the renderer for the layers. Layers without an SLD form write a comment.
     */
    virtual void toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const;

    //! The layer's settings as a property map (see the registry's createSymbolLayer()).
    virtual SkrStringMap properties() const = 0;

    //! Draws the layer into \a size of the context's painter.
    virtual void drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size ) = 0;

    //! The layer's sub-symbol, or null; the layer keeps it.
    virtual SkrSymbolV2 *subSymbol() { return nullptr; }
    /**
     * Replaces the sub-symbol by \a symbol and takes it over. Layers without a
     * sub-symbol, or given a symbol of the wrong kind, delete \a symbol and return false.
     */
    virtual bool setSubSymbol( SkrSymbolV2 *symbol );

    //! Names of the attributes the layer reads while drawing.
    virtual QSet<QString> usedAttributes() const;

    SkrSymbolV2::SymbolType type() const { return mType; }

    void setLocked( bool locked ) { mLocked = locked; }
    bool isLocked() const { return mLocked; }

    void setRenderingPass( int renderingPass ) { mRenderingPass = renderingPass; }
    int renderingPass() const { return mRenderingPass; }

  protected:
    SkrSymbolLayerV2( SkrSymbolV2::SymbolType type, bool locked = false );
    SkrSymbolLayerV2( const SkrSymbolLayerV2 &other ) = default;
    SkrSymbolLayerV2 &operator=( const SkrSymbolLayerV2 &other ) = default;

    //! Copies the lock flag and rendering pass of this layer to \a destLayer.
    void copyCommonProperties( SkrSymbolLayerV2 *destLayer ) const;

    /**
     * The image \a p paints on, when writing its pixels directly gives what painting would:
     * an image of opaque or premultiplied 32-bit pixels at a device pixel ratio of 1, held
     * by nothing else, painted by the raster engine without clipping, at full opacity, in
     * source-over composition, through a transform that only moves by \a dx, \a dy (set).
     * Null otherwise: then draw through the painter.
     */
    static QImage *directTarget( QPainter *p, double &dx, double &dy );

    //! Blends the premultiplied colour \a src (alpha \a srcAlpha) over the pixel at \a dst.
    static inline void blendPixel( quint32 *dst, quint32 src, quint32 srcAlpha )
    {
      if ( srcAlpha == 255 )
      {
        *dst = src;
        return;
      }
      // Each colour channel times ( 255 - alpha ) / 255, rounded, two channels at a time.
      const quint32 a = 255 - srcAlpha;
      quint32 x = *dst;
      quint32 t = ( x & 0xff00ff ) * a;
      t = ( ( t + ( ( t >> 8 ) & 0xff00ff ) + 0x800080 ) >> 8 ) & 0xff00ff;
      x = ( ( x >> 8 ) & 0xff00ff ) * a;
      x = ( x + ( ( x >> 8 ) & 0xff00ff ) + 0x800080 ) & 0xff00ff00;
      *dst = src + ( x | t );
    }

    SkrSymbolV2::SymbolType mType;
    bool mLocked;
    QColor mColor;
    int mRenderingPass = 0;
};

#endif // SKRSYMBOLLAYERV2_H
