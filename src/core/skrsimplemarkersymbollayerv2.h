#ifndef SKRSIMPLEMARKERSYMBOLLAYERV2_H
#define SKRSIMPLEMARKERSYMBOLLAYERV2_H

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include "skrmarkersymbollayerv2.h"
#include "skerry_core_export.h"

/**
 * A marker drawn as a simple shape: "square", "rectangle", "diamond", "pentagon",
 * "triangle", "equilateral_triangle", "star", "regular_star", "arrow",
 * "filled_arrowhead", "circle" (filled shapes), "cross", "x", "line", "arrowhead"
 * (outlines only). The size is the shape's width.
 *
 * Properties: "name", "color" (fill), "color_border", "outline_width" (0: a hairline),
 * "size", "angle", "offset".
 */
class SKERRY_CORE_EXPORT SkrSimpleMarkerSymbolLayerV2 : public SkrMarkerSymbolLayerV2
{
  public:
    SkrSimpleMarkerSymbolLayerV2( const QString &name = QStringLiteral( "circle" ), const QColor &color = QColor( 255, 0, 0 ),
                                  const QColor &borderColor = QColor( 0, 0, 0 ), double size = DEFAULT_POINT_SIZE, double angle = 0 );

    static SkrSymbolLayerV2 *create( const SkrStringMap &properties = SkrStringMap() );
    //! Names of the shapes.
    static QStringList availableNames();

    QString layerType() const override { return QStringLiteral( "SimpleMarker" ); }
    void startRender( SkrSymbolV2RenderContext &context ) override;
    void stopRender( SkrSymbolV2RenderContext &context ) override;
    void renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context ) override;
    SkrStringMap properties() const override;
    SkrSymbolLayerV2 *clone() const override;

    QString name() const { return mName; }
    //! Sets the shape; unknown names draw a circle.
    void setName( const QString &name ) { mName = name; }
    QColor borderColor() const { return mBorderColor; }
    void setBorderColor( const QColor &color ) { mBorderColor = color; }
    double outlineWidth() const { return mOutlineWidth; }
    void setOutlineWidth( double width ) { mOutlineWidth = width; }

  protected:
    //! Builds the shape of mName in a square of side 2 centred on the origin.
    void prepareShape();

    QString mName;
    QColor mBorderColor;
    double mOutlineWidth = 0;

    //! The shape: a filled polygon, or a path of lines (or neither for a circle).
    QPolygonF mPolygon;
    QPainterPath mPath;
    bool mFilled = true;
    bool mCircle = false;
    bool mPrepared = false;

  private:
    //! Everything the look of a drawn marker depends on.
    struct Look
    {
      double half = 0;
      double angle = 0;
      double outlineWidth = 0;
      QColor fill;
      QColor border;
      bool antialiased = false;
      bool operator==( const Look &other ) const;
    };

    //! The look of the marker for \a context, \a half the size in pixels.
    Look look( SkrSymbolV2RenderContext &context, double half ) const;
    //! Draws the shape with \a look centred on \a center.
    void drawShape( QPainter *p, const QPointF &center, const Look &look ) const;
    /**
     * Whether drawing with \a p may use an image of the marker; \a target is set to the
     * image whose pixels may be written directly (with the painter's offset \a dx, \a dy),
     * or null when the image is drawn through the painter.
     */
    bool canUseImage( SkrSymbolV2RenderContext &context, QPainter *p, double &dx, double &dy, QImage *&target ) const;

    /**
     * An image of the marker made once per look and stamped at every point: a plain and a
     * selected one. Its top left pixel is at ( left, top ) from the pixel holding the
     * marker's centre; the image is null when the marker covers no pixel.
     */
    struct Stamp
    {
      bool valid = false;
      Look look;
      QImage image;
      int left = 0;
      int top = 0;
    };
    const Stamp &stamp( const Look &look, bool selected );
    //! Blends \a stamp over the pixels of \a target with its top left corner at \a left, \a top.
    static void blendStamp( QImage &target, const QImage &stamp, int left, int top );
    Stamp mStamps[2];
};

#endif // SKRSIMPLEMARKERSYMBOLLAYERV2_H
