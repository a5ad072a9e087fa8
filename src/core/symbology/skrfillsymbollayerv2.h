#ifndef SKRFILLSYMBOLLAYERV2_H
#define SKRFILLSYMBOLLAYERV2_H

#include <QList>
#include <QPolygonF>

#include "skrsymbollayerv2.h"
#include "skerry_core_export.h"

class QPainter;

//! Base of the layers of fill symbols.
class SKERRY_CORE_EXPORT SkrFillSymbolLayerV2 : public SkrSymbolLayerV2
{
  public:
    //! Draws the polygon with exterior ring \a points and interior rings \a rings (may be null).
    virtual void renderPolygon( const QPolygonF &points, QList<QPolygonF> *rings, SkrSymbolV2RenderContext &context ) = 0;

    void drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size ) override;

    //! Rotation of the fill pattern in degrees.
    void setAngle( double angle ) { mAngle = angle; }
    double angle() const { return mAngle; }

  protected:
    explicit SkrFillSymbolLayerV2( bool locked = false );

    //! Draws the polygon with the painter's pen and brush; the interior rings are holes.
    static void drawPolygon( QPainter *p, const QPolygonF &points, const QList<QPolygonF> *rings );

    double mAngle = 0;
};

#endif // SKRFILLSYMBOLLAYERV2_H
