#ifndef SKRVECTORFIELDSYMBOLLAYER_H
#define SKRVECTORFIELDSYMBOLLAYER_H

#include <memory>

#include "skrbusyobjects.h"
#include "skrmarkersymbollayerv2.h"
#include "skerry_core_export.h"

class SkrLineSymbolV2;

/**
 * A marker that draws a vector from the point, read from two attributes of the feature,
 * as a line (a line sub-symbol). The vector is:
 * - Cartesian: x and y components;
 * - Polar: a length (x attribute) and an angle (y attribute) in the angle units, measured
 *   clockwise from north or counter-clockwise from east;
 * - Height: a vertical length (y attribute).
 * Lengths are in the symbol's output unit and multiplied by the scale. Features whose
 * attributes are missing or not numbers draw nothing.
 *
 * Properties: "x_attribute", "y_attribute", "scale", "vector_field_type",
 * "angle_orientation", "angle_units" (the enum values as numbers); the line is the
 * sub-symbol.
 */
class SKERRY_CORE_EXPORT SkrVectorFieldSymbolLayer : public SkrMarkerSymbolLayerV2
{
  public:
    enum VectorFieldType
    {
      Cartesian = 0,
      Polar,
      Height
    };

    enum AngleOrientation
    {
      ClockwiseFromNorth = 0,
      CounterclockwiseFromEast
    };

    enum AngleUnits
    {
      Degrees = 0,
      Radians
    };

    SkrVectorFieldSymbolLayer();
    SkrVectorFieldSymbolLayer( const SkrVectorFieldSymbolLayer &other );
    SkrVectorFieldSymbolLayer &operator=( const SkrVectorFieldSymbolLayer &other );
    ~SkrVectorFieldSymbolLayer() override;

    static SkrSymbolLayerV2 *create( const SkrStringMap &properties = SkrStringMap() );

    QString layerType() const override { return QStringLiteral( "VectorField" ); }
    //! Takes \a symbol over as the line; only line symbols are accepted.
    bool setSubSymbol( SkrSymbolV2 *symbol ) override;
    SkrSymbolV2 *subSymbol() override;
    void renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context ) override;
    void startRender( SkrSymbolV2RenderContext &context ) override;
    void stopRender( SkrSymbolV2RenderContext &context ) override;
    SkrSymbolLayerV2 *clone() const override;
    //! Vector fields have no SLD form: writes a comment.
    void writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const override;
    SkrStringMap properties() const override;
    void drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size ) override;
    QSet<QString> usedAttributes() const override;

    void setColor( const QColor &color ) override;
    QColor color() const override;

    void setXAttribute( const QString &attribute ) { mXAttribute = attribute; }
    QString xAttribute() const { return mXAttribute; }
    void setYAttribute( const QString &attribute ) { mYAttribute = attribute; }
    QString yAttribute() const { return mYAttribute; }
    void setScale( double scale ) { mScale = scale; }
    double scale() const { return mScale; }
    void setVectorFieldType( VectorFieldType type ) { mVectorFieldType = type; }
    VectorFieldType vectorFieldType() const { return mVectorFieldType; }
    void setAngleOrientation( AngleOrientation orientation ) { mAngleOrientation = orientation; }
    AngleOrientation angleOrientation() const { return mAngleOrientation; }
    void setAngleUnits( AngleUnits units ) { mAngleUnits = units; }
    AngleUnits angleUnits() const { return mAngleUnits; }

    /**
     * The vector of \a xValue and \a yValue in the layer's field type, as components
     * (x east, y north) in the output unit, before scaling.
     */
    void vectorComponents( double xValue, double yValue, double &dx, double &dy ) const;

  private:
    QString mXAttribute;
    QString mYAttribute;
    double mScale = 1.0;
    VectorFieldType mVectorFieldType = Cartesian;
    AngleOrientation mAngleOrientation = ClockwiseFromNorth;
    AngleUnits mAngleUnits = Degrees;
    std::unique_ptr<SkrLineSymbolV2, SkrBusyObjects::WhenIdle> mLineSymbol;
};

#endif // SKRVECTORFIELDSYMBOLLAYER_H
