#ifndef SKRPOINTROTATIONITEM_H
#define SKRPOINTROTATIONITEM_H

#include <QFont>
#include <QImage>
#include <QPixmap>

#include "skrmapcanvasitem.h"
#include "skrpoint.h"

/**
 * A canvas item that previews a point symbol turned to an angle: the symbol's image with a
 * red arrow pointing up, rotated about its centre, and the angle as a number beside it.
 *
 * Angles are whole degrees clockwise from the screen's up direction. In counter-clockwise
 * direction the image turns the other way; the number shown stays the angle given.
 */
class SkrPointRotationItem : public SkrMapCanvasItem
{
  public:
    explicit SkrPointRotationItem( SkrMapCanvas *canvas );
    ~SkrPointRotationItem() override;

    //! Takes \a symbolImage as the item's image and draws the arrow on it.
    void setSymbolWithArrow( const QImage &symbolImage );
    //! Centres the image on the map point \a point.
    void placeAtPoint( const SkrPoint &point );
    void setRotationDegrees( int rotation ) { mRotation = rotation; }
    int rotationDegrees() const { return mRotation; }
    //! 0: the image turns clockwise by the rotation; any other value: counter-clockwise.
    void setCounterClockwise( int direction ) { mDirection = direction; }
    //! The angle the image is turned by for \a degrees (clockwise degrees).
    int shownRotation( int degrees ) const;

    //! The image with the arrow.
    const QPixmap &pixmap() const { return mPixmap; }
    //! The item's size in pixels: the image and room for the number.
    QSizeF itemSize() const { return mItemSize; }

  protected:
    void paint( QPainter *painter ) override;

  private:
    int mDirection = 0;
    QFont mFont;
    QPixmap mPixmap;
    int mRotation = 0;
};

#endif // SKRPOINTROTATIONITEM_H
