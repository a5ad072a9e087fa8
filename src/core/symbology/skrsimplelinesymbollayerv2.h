#ifndef SKRSIMPLELINESYMBOLLAYERV2_H
#define SKRSIMPLELINESYMBOLLAYERV2_H

#include <QPen>
#include <QVector>

#include "skrlinesymbollayerv2.h"
#include "skerry_core_export.h"

/**
 * A line drawn with a pen: colour, width, dash style (or a custom dash pattern of dash
 * and gap lengths in the symbol's output unit), join and cap styles, and a sideways
 * offset (positive: right of the line's direction on screen).
 *
 * Properties: "color", "width", "penstyle", "joinstyle", "capstyle", "offset",
 * "use_custom_dash", "customdash".
 */
class SKERRY_CORE_EXPORT SkrSimpleLineSymbolLayerV2 : public SkrLineSymbolLayerV2
{
  public:
    SkrSimpleLineSymbolLayerV2( const QColor &color = QColor( 0, 0, 0 ), double width = DEFAULT_LINE_WIDTH,
                                Qt::PenStyle penStyle = Qt::SolidLine );

    static SkrSymbolLayerV2 *create( const SkrStringMap &properties = SkrStringMap() );
    //! A layer read from an SLD element holding the needed children; null (logged) when it cannot be read.
    static SkrSymbolLayerV2 *createFromSld( QDomElement &element );

    QString layerType() const override { return QStringLiteral( "SimpleLine" ); }
    void startRender( SkrSymbolV2RenderContext &context ) override;
    void stopRender( SkrSymbolV2RenderContext &context ) override;
    void renderPolyline( const QPolygonF &points, SkrSymbolV2RenderContext &context ) override;
    SkrStringMap properties() const override;
    SkrSymbolLayerV2 *clone() const override;
    void toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const override;

    Qt::PenStyle penStyle() const { return mPenStyle; }
    void setPenStyle( Qt::PenStyle style ) { mPenStyle = style; }
    Qt::PenJoinStyle penJoinStyle() const { return mPenJoinStyle; }
    void setPenJoinStyle( Qt::PenJoinStyle style ) { mPenJoinStyle = style; }
    Qt::PenCapStyle penCapStyle() const { return mPenCapStyle; }
    void setPenCapStyle( Qt::PenCapStyle style ) { mPenCapStyle = style; }
    double offset() const { return mOffset; }
    void setOffset( double offset ) { mOffset = offset; }
    bool useCustomDashPattern() const { return mUseCustomDashPattern; }
    void setUseCustomDashPattern( bool b ) { mUseCustomDashPattern = b; }
    QVector<qreal> customDashVector() const { return mCustomDashVector; }
    void setCustomDashVector( const QVector<qreal> &vector ) { mCustomDashVector = vector; }

  protected:
    //! The pen for \a context (colour, width, styles).
    QPen makePen( SkrSymbolV2RenderContext &context ) const;

    Qt::PenStyle mPenStyle;
    Qt::PenJoinStyle mPenJoinStyle = Qt::BevelJoin;
    Qt::PenCapStyle mPenCapStyle = Qt::SquareCap;
    double mOffset = 0;
    bool mUseCustomDashPattern = false;
    QVector<qreal> mCustomDashVector;
};

#endif // SKRSIMPLELINESYMBOLLAYERV2_H
