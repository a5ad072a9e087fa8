#ifndef SKRSYMBOLLAYERV2UTILS_H
#define SKRSYMBOLLAYERV2UTILS_H

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QSize>
#include <QString>
#include <QVector>

#include "skerry.h"
#include "skrsymbolv2.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomElement;
class QImage;
class QPainter;
class SkrRenderContext;
class SkrSymbolLayerV2;
class SkrVectorColorRampV2;

/**
 * Helpers of the new symbology: text forms of colours, pen and brush styles, points and
 * units; previews of symbols, layers and colour ramps; the XML of symbols, symbol layers
 * and colour ramps; scale factors for drawing.
 *
 * XML layout. A symbol is a "symbol" element with the attributes "type" ("marker",
 * "line", "fill"), "name", "alpha" and "outputUnit", holding one "layer" element per
 * layer. A layer element has "class" (the registry's type name), "locked" and "pass",
 * one "prop" element (attributes "k" and "v") per property, and its sub-symbol as a
 * nested "symbol" element. A colour ramp is a "colorramp" element with "type" and
 * "name" and "prop" children.
 */
class SKERRY_CORE_EXPORT SkrSymbolLayerV2Utils
{
  public:
    //! "r,g,b,a"; an empty string for an invalid colour.
    static QString encodeColor( const QColor &color );
    //! Reads "r,g,b" or "r,g,b,a" (components clamped to 0 ... 255) or a colour name; invalid otherwise.
    static QColor decodeColor( const QString &str );

    static QString encodePenStyle( Qt::PenStyle style );
    //! Solid for unknown text.
    static Qt::PenStyle decodePenStyle( const QString &str );
    static QString encodePenJoinStyle( Qt::PenJoinStyle style );
    //! Bevel for unknown text.
    static Qt::PenJoinStyle decodePenJoinStyle( const QString &str );
    static QString encodePenCapStyle( Qt::PenCapStyle style );
    //! Square for unknown text.
    static Qt::PenCapStyle decodePenCapStyle( const QString &str );
    static QString encodeBrushStyle( Qt::BrushStyle style );
    //! Solid for unknown text.
    static Qt::BrushStyle decodeBrushStyle( const QString &str );

    //! "x,y".
    static QString encodePoint( QPointF point );
    //! (0,0) for text that is not two numbers.
    static QPointF decodePoint( const QString &str );

    //! Numbers separated by ';'.
    static QString encodeRealVector( const QVector<qreal> &v );
    //! Numbers separated by ';'; parts that are not numbers are left out.
    static QVector<qreal> decodeRealVector( const QString &s );

    //! "MM" or "MapUnit".
    static QString encodeOutputUnit( SkrSymbolV2::OutputUnit unit );
    //! MM for unknown text.
    static SkrSymbolV2::OutputUnit decodeOutputUnit( const QString &str );

    static QIcon symbolPreviewIcon( SkrSymbolV2 *symbol, QSize size );
    static QIcon symbolLayerPreviewIcon( SkrSymbolLayerV2 *layer, SkrSymbolV2::OutputUnit u, QSize size );
    static QIcon colorRampPreviewIcon( SkrVectorColorRampV2 *ramp, QSize size );
    //! A transparent pixmap of \a size with \a symbol drawn in it; null without a GUI application.
    static QPixmap symbolPreviewPixmap( SkrSymbolV2 *symbol, QSize size );
    static QPixmap colorRampPreviewPixmap( SkrVectorColorRampV2 *ramp, QSize size );
    //! The image versions of the previews (no GUI application needed).
    static QImage symbolPreviewImage( SkrSymbolV2 *symbol, QSize size );
    static QImage colorRampPreviewImage( SkrVectorColorRampV2 *ramp, QSize size );

    /**
     * Reads a symbol element; null for an unknown type. Layers of unknown classes are
     * left out (logged); a symbol left without any layer gets the default layer of its
     * kind. The caller owns the symbol.
     */
    static SkrSymbolV2 *loadSymbol( QDomElement &element );
    //! Reads a layer element; null for an unknown class. The caller owns the layer.
    static SkrSymbolLayerV2 *loadSymbolLayer( QDomElement &element );
    /**
     * Writes \a symbol as a symbol element named \a name. Sub-symbols are nested in their
     * layer's element, or, when \a subSymbols is given, added to it under the names
     * "@name@layerindex" for the caller to write (loadSymbols() puts them back).
     */
    static QDomElement saveSymbol( const QString &name, SkrSymbolV2 *symbol, QDomDocument &doc, SkrSymbolV2Map *subSymbols = nullptr );

    //! The "prop" children of \a element.
    static SkrStringMap parseProperties( QDomElement &element );
    //! Appends a "prop" element per entry of \a props to \a element.
    static void saveProperties( SkrStringMap props, QDomDocument &doc, QDomElement &element );

    //! The symbol children of \a element by name, sub-symbols put back into their layers. The caller owns them.
    static SkrSymbolV2Map loadSymbols( QDomElement &element );
    //! An element \a tagName with a symbol element per entry of \a symbols.
    static QDomElement saveSymbols( SkrSymbolV2Map &symbols, const QString &tagName, QDomDocument &doc );
    //! Deletes the symbols of \a symbols and empties it.
    static void clearSymbolMap( SkrSymbolV2Map &symbols );

    //! Reads a colorramp element; null for an unknown type. The caller owns the ramp.
    static SkrVectorColorRampV2 *loadColorRamp( QDomElement &element );
    static QDomElement saveColorRamp( const QString &name, SkrVectorColorRampV2 *ramp, QDomDocument &doc );

    //! Output pixels of a pen width of 1 in unit \a u.
    static double lineWidthScaleFactor( const SkrRenderContext &c, SkrSymbolV2::OutputUnit u );
    //! Output pixels of a size of 1 in unit \a u.
    static double pixelSizeScaleFactor( const SkrRenderContext &c, SkrSymbolV2::OutputUnit u );

    //! A render context for drawing with \a p at its device's resolution; one map unit is one pixel.
    static SkrRenderContext createRenderContext( QPainter *p );

    /**
     * \a polyline moved sideways by \a dist pixels: to the right of its direction as seen
     * on screen for a positive distance, to the left for a negative one. Corners are
     * mitred (limited to four times the distance).
     */
    static QPolygonF offsetLine( const QPolygonF &polyline, double dist );

    //! Multiplies the opacity of every pixel of \a image by \a alpha (0 ... 1).
    static void multiplyImageOpacity( QImage *image, qreal alpha );
};

#endif // SKRSYMBOLLAYERV2UTILS_H
