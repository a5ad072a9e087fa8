#ifndef SKRMARKERLINESYMBOLLAYERV2_H
#define SKRMARKERLINESYMBOLLAYERV2_H

#include <memory>

#include "skrbusyobjects.h"
#include "skrlinesymbollayerv2.h"
#include "skerry_core_export.h"

class SkrMarkerSymbolV2;

/**
 * A line drawn as markers (a marker sub-symbol) placed along it: at a regular interval,
 * on every vertex, on the first or last vertex, or at the middle of its length; rotated
 * along the line's direction when "rotate" is on. The width of the layer is the
 * marker's size.
 *
 * Properties: "rotate", "interval", "offset", "placement" ("interval", "vertex",
 * "lastvertex", "firstvertex", "centralpoint"); the marker is the sub-symbol.
 */
class SKERRY_CORE_EXPORT SkrMarkerLineSymbolLayerV2 : public SkrLineSymbolLayerV2
{
  public:
    enum Placement
    {
      Interval,
      Vertex,
      LastVertex,
      FirstVertex,
      CentralPoint
    };

    SkrMarkerLineSymbolLayerV2( bool rotateMarker = true, double interval = 3.0 );
    SkrMarkerLineSymbolLayerV2( const SkrMarkerLineSymbolLayerV2 &other );
    ~SkrMarkerLineSymbolLayerV2() override;

    static SkrSymbolLayerV2 *create( const SkrStringMap &properties = SkrStringMap() );
    //! A layer read from an SLD element holding the needed children; null (logged) when it cannot be read.
    static SkrSymbolLayerV2 *createFromSld( QDomElement &element );

    QString layerType() const override { return QStringLiteral( "MarkerLine" ); }
    void startRender( SkrSymbolV2RenderContext &context ) override;
    void stopRender( SkrSymbolV2RenderContext &context ) override;
    void renderPolyline( const QPolygonF &points, SkrSymbolV2RenderContext &context ) override;
    SkrStringMap properties() const override;
    SkrSymbolLayerV2 *clone() const override;
    void toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const override;

    void setColor( const QColor &color ) override;
    QColor color() const override;

    SkrSymbolV2 *subSymbol() override;
    //! Takes \a symbol over; only marker symbols are accepted.
    bool setSubSymbol( SkrSymbolV2 *symbol ) override;

    void setWidth( double width ) override;
    double width() const override;

    QSet<QString> usedAttributes() const override;

    bool rotateMarker() const { return mRotateMarker; }
    void setRotateMarker( bool rotate ) { mRotateMarker = rotate; }
    //! Distance between markers in the symbol's output unit.
    double interval() const { return mInterval; }
    void setInterval( double interval ) { mInterval = interval; }
    double offset() const { return mOffset; }
    void setOffset( double offset ) { mOffset = offset; }
    Placement placement() const { return mPlacement; }
    void setPlacement( Placement p ) { mPlacement = p; }

  protected:
    void renderAt( const QPointF &pt, double angleDeg, SkrSymbolV2RenderContext &context );

    bool mRotateMarker;
    double mInterval;
    double mOffset = 0;
    Placement mPlacement = Interval;
    std::unique_ptr<SkrMarkerSymbolV2, SkrBusyObjects::WhenIdle> mMarker;
};

#endif // SKRMARKERLINESYMBOLLAYERV2_H
