#ifndef SKRMARKERSYMBOLLAYERV2_H
#define SKRMARKERSYMBOLLAYERV2_H

#include <QPointF>

#include "skrsymbollayerv2.h"
#include "skerry_core_export.h"

/**
 * Base of the layers of marker symbols: a shape drawn centred on a point, with a size
 * and an offset in the symbol's output unit and an angle in degrees clockwise.
 */
class SKERRY_CORE_EXPORT SkrMarkerSymbolLayerV2 : public SkrSymbolLayerV2
{
  public:
    //! Draws the marker centred on \a point (output pixels).
    virtual void renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context ) = 0;

    //! Appends a "se:PointSymbolizer" with the marker's graphic (writeSldMarker()) to the Rule \a element.
    void toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const override;

    /**
     * Appends the marker's "se:Graphic" to \a element (a PointSymbolizer, GraphicStroke or
     * GraphicFill). Markers without an SLD form write a comment.
     */
    virtual void writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const;

    void drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size ) override;

    //! Rotation in degrees, clockwise.
    void setAngle( double angle ) { mAngle = angle; }
    double angle() const { return mAngle; }

    //! Size in the symbol's output unit.
    void setSize( double size ) { mSize = size; }
    double size() const { return mSize; }

    //! Offset of the marker from the point, in the symbol's output unit (y grows downwards).
    void setOffset( const QPointF &offset ) { mOffset = offset; }
    QPointF offset() const { return mOffset; }

  protected:
    //! Takes the rotation and displacement of the SLD element \a graphic, where it has them.
    void setPlacementFromSld( const QDomElement &graphic );
    explicit SkrMarkerSymbolLayerV2( bool locked = false );

    //! The offset in output pixels.
    void markerOffset( SkrSymbolV2RenderContext &context, double &offsetX, double &offsetY ) const;

    double mAngle = 0;
    double mSize = DEFAULT_POINT_SIZE;
    QPointF mOffset;
};

#endif // SKRMARKERSYMBOLLAYERV2_H
