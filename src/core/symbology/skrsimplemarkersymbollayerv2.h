#ifndef SKRSIMPLEMARKERSYMBOLLAYERV2_H
#define SKRSIMPLEMARKERSYMBOLLAYERV2_H

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QVector>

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
    //! A layer read from an SLD element holding the needed children; null (logged) when it cannot be read.
    static SkrSymbolLayerV2 *createFromSld( QDomElement &element );
    //! Names of the shapes.
    static QStringList availableNames();

    QString layerType() const override { return QStringLiteral( "SimpleMarker" ); }
    void startRender( SkrSymbolV2RenderContext &context ) override;
    void stopRender( SkrSymbolV2RenderContext &context ) override;
    void renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context ) override;
    SkrStringMap properties() const override;
    SkrSymbolLayerV2 *clone() const override;
    void writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const override;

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
      //! A stretch of drawn pixels in a row of the image: copied when opaque, else blended.
      struct Run
      {
        int y = 0;
        int x = 0;
        int length = 0;
        bool opaque = false;
      };
      //! The drawn pixels of the image, row by row.
      QVector<Run> runs;
    };
    const Stamp &stamp( const Look &look, bool selected );
    //! Blends \a stamp over the pixels of \a target with its top left corner at \a left, \a top.
    static void blendStamp( QImage &target, const QImage &stamp, int left, int top );
    //! As blendStamp(), for a stamp lying wholly within the pixels of \a target.
    static void blendStampRuns( QImage &target, const Stamp &stamp, int left, int top );
    //! As blendStampRuns(), into the pixels \a bits with \a stride bytes a row; \a opaque is or-ed into blended pixels.
    static void blendStampRuns( uchar *bits, qsizetype stride, quint32 opaque, const Stamp &stamp, int left, int top );
    Stamp mStamps[2];

    /**
     * What stamping a marker straight into an image needed at the last point, and what it
     * was worked out from: while none of that changes, the next point goes to the image
     * without asking again. The painter's own state is still checked at every point.
     */
    struct Direct
    {
      bool valid = false;
      const QPainter *painter = nullptr;
      const SkrRenderContext *renderContext = nullptr;
      QImage *target = nullptr;
      QImage::Format targetFormat = QImage::Format_Invalid;
      // The target's pixels as they were.
      uchar *bits = nullptr;
      qsizetype stride = 0;
      int width = 0;
      int height = 0;
      quint32 opaque = 0;
      QPointF translation;
      int painterHints = 0;
      // The symbol's drawing context.
      int outputUnit = 0;
      qreal alpha = 1;
      bool selected = false;
      int renderHints = 0;
      // The render context's scales.
      double scaleFactor = 0;
      double rasterScaleFactor = 0;
      double mapUnitsPerPixel = 0;
      // The layer's own settings.
      double size = 0;
      double angle = 0;
      double outlineWidth = 0;
      QPointF offset;
      QColor color;
      QColor borderColor;
      // The results: the marker's offset in pixels and its stamp (in mStamps).
      double offsetX = 0;
      double offsetY = 0;
      int stamp = 0;
    };
    //! Whether \a p draws \a context as the last point did (mDirect).
    bool directStillFits( SkrSymbolV2RenderContext &context, QPainter *p ) const;
    //! Keeps in mDirect what stamping into \a target for \a context with \a p needed.
    void rememberDirect( SkrSymbolV2RenderContext &context, QPainter *p, QImage *target, double dx, double dy, double offsetX,
                         double offsetY, const Stamp &stamp );
    Direct mDirect;
};

#endif // SKRSIMPLEMARKERSYMBOLLAYERV2_H
