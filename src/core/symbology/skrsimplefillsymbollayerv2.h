#ifndef SKRSIMPLEFILLSYMBOLLAYERV2_H
#define SKRSIMPLEFILLSYMBOLLAYERV2_H

#include <QBrush>
#include <QPen>

#include "skrfillsymbollayerv2.h"
#include "skerry_core_export.h"

/**
 * A polygon filled with a brush (solid or one of Qt's patterns) and outlined with a pen;
 * the whole polygon may be shifted by an offset.
 *
 * Properties: "color", "style" (brush), "color_border", "style_border" (pen),
 * "width_border", "offset", "angle" (of the pattern).
 */
class SKERRY_CORE_EXPORT SkrSimpleFillSymbolLayerV2 : public SkrFillSymbolLayerV2
{
  public:
    SkrSimpleFillSymbolLayerV2( const QColor &color = QColor( 0, 0, 255 ), Qt::BrushStyle style = Qt::SolidPattern,
                                const QColor &borderColor = QColor( 0, 0, 0 ), Qt::PenStyle borderStyle = Qt::SolidLine,
                                double borderWidth = DEFAULT_LINE_WIDTH );

    static SkrSymbolLayerV2 *create( const SkrStringMap &properties = SkrStringMap() );
    //! A layer read from an SLD element holding the needed children; null (logged) when it cannot be read.
    static SkrSymbolLayerV2 *createFromSld( QDomElement &element );

    QString layerType() const override { return QStringLiteral( "SimpleFill" ); }
    void startRender( SkrSymbolV2RenderContext &context ) override;
    void stopRender( SkrSymbolV2RenderContext &context ) override;
    void renderPolygon( const QPolygonF &points, QList<QPolygonF> *rings, SkrSymbolV2RenderContext &context ) override;
    SkrStringMap properties() const override;
    SkrSymbolLayerV2 *clone() const override;
    void toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const override;

    Qt::BrushStyle brushStyle() const { return mBrushStyle; }
    void setBrushStyle( Qt::BrushStyle style ) { mBrushStyle = style; }
    QColor borderColor() const { return mBorderColor; }
    void setBorderColor( const QColor &color ) { mBorderColor = color; }
    Qt::PenStyle borderStyle() const { return mBorderStyle; }
    void setBorderStyle( Qt::PenStyle style ) { mBorderStyle = style; }
    double borderWidth() const { return mBorderWidth; }
    void setBorderWidth( double width ) { mBorderWidth = width; }
    //! Shift of the polygon in the symbol's output unit (y grows downwards).
    QPointF offset() const { return mOffset; }
    void setOffset( QPointF offset ) { mOffset = offset; }

  protected:
    Qt::BrushStyle mBrushStyle;
    QColor mBorderColor;
    Qt::PenStyle mBorderStyle;
    double mBorderWidth;
    QPointF mOffset;

  private:
    /**
     * Draws a small polygon without holes straight into the pixels of the painter's image,
     * as the painter would without antialiasing: pixels whose centre is inside filled
     * (even-odd), the outline a line of single pixels. An antialiasing painter gets this
     * only for polygons within two pixels each way. False (nothing drawn) where that does
     * not apply: the painter draws it then.
     */
    bool drawSmallPolygon( QPainter *p, const QPolygonF &points, bool selected ) const;

    //! Brings the pens and brushes up to date with the settings and \a context.
    void preparePaint( SkrSymbolV2RenderContext &context, double borderWidthPixels );

    /**
     * The pens and brushes of a render, plain and selected, and what they were made from:
     * the painter keeps a pen or brush it already has without any work, so features are
     * drawn without building new ones.
     */
    struct Paint
    {
      bool valid = false;
      QColor color;
      QColor borderColor;
      QColor selectionColor;
      Qt::BrushStyle brushStyle = Qt::NoBrush;
      Qt::PenStyle borderStyle = Qt::NoPen;
      double angle = 0;
      double alpha = 1;
      double borderWidthPixels = 0;
      QBrush brush;
      QPen pen;
      QBrush selectedBrush;
      QPen selectedPen;
      //! For drawSmallPolygon(): premultiplied colours (fill, outline) and whether each is drawn.
      quint32 pixel[2][2] = { { 0, 0 }, { 0, 0 } };
      bool drawFill[2] = { false, false };
      bool drawOutline[2] = { false, false };
      //! Whether the pens and brushes allow drawSmallPolygon(), plain and selected.
      bool direct[2] = { false, false };
    };
    Paint mPaint;
};

#endif // SKRSIMPLEFILLSYMBOLLAYERV2_H
