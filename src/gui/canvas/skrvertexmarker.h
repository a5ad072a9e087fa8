#ifndef SKRVERTEXMARKER_H
#define SKRVERTEXMARKER_H

#include <QColor>

#include "skrmapcanvasitem.h"
#include "skrpoint.h"
#include "skerry_gui_export.h"

/**
 * A small symbol of a fixed pixel size at a map point: a cross, an X or a box. Used for
 * snapped vertices, located errors and vertices being edited.
 */
class SKERRY_GUI_EXPORT SkrVertexMarker : public SkrMapCanvasItem
{
  public:
    //! The symbol drawn.
    enum IconType
    {
      ICON_NONE,
      ICON_CROSS,
      ICON_X,
      ICON_BOX
    };

    explicit SkrVertexMarker( SkrMapCanvas *mapCanvas );

    //! Places the marker at the map point \a point.
    void setCenter( const SkrPoint &point );
    SkrPoint center() const { return mCenter; }

    //! Sets the symbol (an IconType value).
    void setIconType( int iconType );
    int iconType() const { return mIconType; }

    //! Sets the symbol's size in pixels.
    void setIconSize( int iconSize );
    int iconSize() const { return mIconSize; }

    void setColor( const QColor &color );
    QColor color() const { return mColor; }

    void setPenWidth( int width );
    int penWidth() const { return mPenWidth; }

    QRectF boundingRect() const override;
    void updatePosition() override;

  protected:
    void paint( QPainter *p ) override;

  private:
    int mIconSize = 10;
    int mIconType = ICON_X;
    SkrPoint mCenter;
    QColor mColor = QColor( 255, 0, 0 );
    int mPenWidth = 1;
};

#endif // SKRVERTEXMARKER_H
