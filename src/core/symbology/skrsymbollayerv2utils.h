#ifndef SKRSYMBOLLAYERV2UTILS_H
#define SKRSYMBOLLAYERV2UTILS_H

#include <QColor>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPair>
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
class QDomNode;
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

    // SLD (Styled Layer Descriptor 1.1 with Symbology Encoding and Filter Encoding).
    // Elements are written with the prefixes "se:" and "ogc:", and found by their local
    // name, so documents read with or without namespace processing both work. Lengths in
    // SLD are pixels of 0.28 mm.

    //! Millimetres to SLD pixels.
    static double mmToSldPixels( double mm ) { return mm / 0.28; }
    //! SLD pixels to millimetres.
    static double sldPixelsToMm( double pixels ) { return pixels * 0.28; }

    //! The local name of \a element (the part after a prefix when read without namespaces).
    static QString sldLocalName( const QDomElement &element );
    //! The first child element of \a parent with the local name \a localName, or a null element.
    static QDomElement sldChild( const QDomNode &parent, const QString &localName );
    //! Every child element of \a parent with the local name \a localName.
    static QList<QDomElement> sldChildren( const QDomNode &parent, const QString &localName );
    //! The trimmed text of the child \a localName of \a parent; empty when there is none.
    static QString sldChildText( const QDomNode &parent, const QString &localName );
    /**
     * The number in the child \a localName of \a parent. False, leaving \a value as it
     * is, when there is no such child; false with a logged message when its text is not
     * a finite number.
     */
    static bool sldChildNumber( const QDomNode &parent, const QString &localName, double &value );
    //! Appends an element \a qualifiedName holding \a text to \a parent and returns it.
    static QDomElement appendSldTextElement( QDomDocument &doc, QDomElement &parent, const QString &qualifiedName, const QString &text );
    /**
     * Appends a "se:Rule" to \a parent named \a name, with a description titled \a title
     * unless that is empty, and returns it.
     */
    static QDomElement appendSldRule( QDomDocument &doc, QDomElement &parent, const QString &name, const QString &title = QString() );
    //! The kind of symbol that draws geometries of \a geomType (markers for points and unknown).
    static SkrSymbolV2::SymbolType symbolTypeForGeometry( Skerry::GeometryType geomType );
    //! The title of the SLD \a rule's description, or its name when it has no title.
    static QString sldRuleLabel( const QDomElement &rule );
    //! The SLD unit of measure of symbolizers whose lengths are in (metric) map units.
    static QString sldMetreUom();
    /**
     * Multiplies every length under the SLD \a symbolizer (sizes, gaps, offsets,
     * displacements, stroke widths and dash patterns) by \a factor.
     */
    static void scaleSldLengths( QDomElement &symbolizer, double factor );

    //! A "se:SvgParameter" element with the attribute "name" and the text \a value.
    static QDomElement createSvgParameterElement( QDomDocument &doc, const QString &name, const QString &value );
    //! The "SvgParameter" (or "CssParameter") children of \a element by name.
    static QMap<QString, QString> getSvgParameterList( const QDomElement &element );

    //! "#rrggbb"; the colour's opacity goes into the separate opacity parameters.
    static QString sldColor( const QColor &color );

    /**
     * Appends "se:Fill" for the brush \a brushStyle of \a color to \a element: solid fills
     * as the "fill" and "fill-opacity" parameters, hatches as a "se:GraphicFill" with a
     * well-known mark ("horline", "line", "cross", "slash", "backslash", "x"). Nothing for
     * no brush.
     */
    static void fillToSld( QDomDocument &doc, QDomElement &element, Qt::BrushStyle brushStyle, const QColor &color );
    //! Reads the "Fill" child of \a element; false (no brush) when there is none.
    static bool fillFromSld( const QDomElement &element, Qt::BrushStyle &brushStyle, QColor &color );

    /**
     * Appends "se:Stroke" to \a element: colour, opacity, width \a widthMm (written in pixels;
     * 0, a hairline, is not written), and where given the join, cap and dash pattern. Qt's
     * dashed pen styles are written as their patterns in pen widths; \a customDashPattern
     * (millimetres), when given and not empty, replaces them. No stroke for Qt::NoPen.
     */
    static void lineToSld( QDomDocument &doc, QDomElement &element, Qt::PenStyle penStyle, const QColor &color, double widthMm,
                           const Qt::PenJoinStyle *penJoinStyle = nullptr, const Qt::PenCapStyle *penCapStyle = nullptr,
                           const QVector<qreal> *customDashPattern = nullptr );
    /**
     * Reads the "Stroke" child of \a element: false (Qt::NoPen) when there is none. A dash
     * pattern that is one of Qt's pen styles gives that style, any other one (when
     * \a customDashPattern is given) a custom pattern in millimetres.
     */
    static bool lineFromSld( const QDomElement &element, Qt::PenStyle &penStyle, QColor &color, double &widthMm,
                             Qt::PenJoinStyle *penJoinStyle = nullptr, Qt::PenCapStyle *penCapStyle = nullptr,
                             QVector<qreal> *customDashPattern = nullptr );

    /**
     * Appends to \a element a "se:Mark" with the well-known name \a name, fill and stroke,
     * then "se:Size" (\a sizeMm in pixels).
     */
    static void wellKnownMarkerToSld( QDomDocument &doc, QDomElement &element, const QString &name, const QColor &color,
                                      Qt::BrushStyle brushStyle, const QColor &borderColor, Qt::PenStyle borderStyle,
                                      double borderWidthMm, double sizeMm );
    //! Reads the "Mark" and "Size" children of the Graphic \a element; false without a Mark.
    static bool wellKnownMarkerFromSld( const QDomElement &element, QString &name, QColor &color, Qt::BrushStyle &brushStyle,
                                        QColor &borderColor, Qt::PenStyle &borderStyle, double &borderWidthMm, double &sizeMm );

    //! Appends "se:ExternalGraphic" (an xlink to \a path of \a format) and "se:Size" to \a element.
    static void externalGraphicToSld( QDomDocument &doc, QDomElement &element, const QString &path, const QString &format,
                                      double sizeMm );
    //! Reads the "ExternalGraphic" and "Size" children of the Graphic \a element; false without a link.
    static bool externalGraphicFromSld( const QDomElement &element, QString &path, QString &format, double &sizeMm );

    /**
     * Appends "se:Rotation" (degrees clockwise) unless \a angle is 0; with \a fieldName the
     * rotation is that attribute's value ("ogc:PropertyName") instead.
     */
    static void createRotationElement( QDomDocument &doc, QDomElement &element, double angle, const QString &fieldName = QString() );
    /**
     * Reads the "Rotation" child; false (leaving \a angle) when there is none, when it is
     * no number, or when it names an attribute (given in \a fieldName when not null).
     */
    static bool rotationFromSldElement( const QDomElement &element, double &angle, QString *fieldName = nullptr );

    //! Appends "se:Displacement" (\a offsetMm in pixels, y upwards as SLD has it) unless it is null.
    static void createDisplacementElement( QDomDocument &doc, QDomElement &element, QPointF offsetMm );
    //! Reads the "Displacement" child into \a offsetMm; false when there is none.
    static bool displacementFromSldElement( const QDomElement &element, QPointF &offsetMm );

    //! An "ogc:Filter" comparing the attribute \a attribute with \a literal by \a op ("PropertyIsEqualTo" ...).
    static QDomElement createPropertyFilterElement( QDomDocument &doc, const QString &op, const QString &attribute, const QString &literal );
    //! An "ogc:And" of a comparison per entry of \a comparisons (operator, literal) on \a attribute, in an "ogc:Filter".
    static QDomElement createAndFilterElement( QDomDocument &doc, const QString &attribute,
        const QList<QPair<QString, QString>> &comparisons );
    /**
     * Reads a comparison of a property with a literal (\a element is the comparison
     * operator's element): its operator's local name, the property name and the literal.
     * False when either is missing.
     */
    /**
     * The symbol-layer type of the marker in the "Graphic" child of \a element: "SvgMarker"
     * for an SVG external graphic, "FontMarker" for a "ttf://" mark, "SimpleMarker" for
     * other marks; empty when there is none.
     */
    static QString markerLayerTypeFromSld( const QDomElement &element );
    /**
     * The symbol-layer type for the SLD \a symbolizer and the kind of symbol it draws in
     * \a kind: "SimpleFill" or "SVGFill" for polygons, "SimpleLine" or "MarkerLine" for
     * lines, a marker type for points. Empty for unknown symbolizers.
     */
    static QString symbolLayerTypeFromSld( const QDomElement &symbolizer, SkrSymbolV2::SymbolType &kind );
    static bool propertyComparisonFromSld( const QDomElement &element, QString &op, QString &attribute, QString &literal );
};

#endif // SKRSYMBOLLAYERV2UTILS_H
