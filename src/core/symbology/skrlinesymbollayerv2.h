#ifndef SKRLINESYMBOLLAYERV2_H
#define SKRLINESYMBOLLAYERV2_H

#include <QList>
#include <QPolygonF>

#include "skrsymbollayerv2.h"
#include "skerry_core_export.h"

//! Base of the layers of line symbols, with a width in the symbol's output unit.
class SKERRY_CORE_EXPORT SkrLineSymbolLayerV2 : public SkrSymbolLayerV2
{
  public:
    //! Draws the line through \a points (output pixels).
    virtual void renderPolyline( const QPolygonF &points, SkrSymbolV2RenderContext &context ) = 0;

    //! Draws the outline of a polygon: its exterior ring \a points and its rings \a rings (may be null).
    virtual void renderPolygonOutline( const QPolygonF &points, QList<QPolygonF> *rings, SkrSymbolV2RenderContext &context );

    virtual void setWidth( double width ) { mWidth = width; }
    virtual double width() const { return mWidth; }

    void drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size ) override;

  protected:
    explicit SkrLineSymbolLayerV2( bool locked = false );

    double mWidth = DEFAULT_LINE_WIDTH;
};

#endif // SKRLINESYMBOLLAYERV2_H
