#ifndef SKRMAPCANVASMAP_H
#define SKRMAPCANVASMAP_H

#include <QColor>
#include <QGraphicsRectItem>
#include <QImage>
#include <QPointer>

#include "skrrectangle.h"
#include "skerry_gui_export.h"

class SkrMapCanvas;

/**
 * The graphics item of a map canvas that shows the rendered map: an image together with
 * the extent it was rendered for.
 *
 * While a new image is being rendered the last one stays on screen, drawn where its
 * extent falls in the canvas's current view (moved after a pan, scaled after a zoom), so
 * the map follows the user's gestures at once.
 */
class SKERRY_GUI_EXPORT SkrMapCanvasMap : public QGraphicsRectItem
{
  public:
    explicit SkrMapCanvasMap( SkrMapCanvas *canvas );

    /**
     * A new map image (premultiplied ARGB) of \a size at \a dpi, filled with \a background.
     * A large one lies in memory the system may back with huge pages: the first write to
     * fresh memory costs a page fault per page, and a map image of a common screen size
     * spans hundreds of small pages but only a couple of huge ones.
     */
    static QImage newImage( const QSize &size, int dpi, const QColor &background );

    //! Sets the size of the item (the canvas's viewport); a rendered image stays until replaced.
    void resize( QSize size );

    //! Shows \a image, rendered for \a extent (map coordinates).
    void setContent( const QImage &image, const SkrRectangle &extent );

    //! Drops the image; the item shows the background colour only.
    void clearContent();

    //! The image shown (may be of another extent than the canvas's current one).
    const QImage &contentImage() const;
    //! The extent the image shown was rendered for.
    SkrRectangle contentExtent() const { return mImageExtent; }

    /**
     * The device the map is drawn into: the image shown. Its logical resolution is the
     * canvas's (used to turn millimetres into screen pixels).
     */
    QPaintDevice &paintDevice();

    void setBackgroundColor( const QColor &color );
    QColor backgroundColor() const { return mBgColor; }

    void enableAntiAliasing( bool flag ) { mAntiAliasing = flag; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr ) override;
    QRectF boundingRect() const override;

  private:
    //! Without content: makes the background image at the item's size, unless it has it.
    void ensureBlankImage() const;

    QPointer<SkrMapCanvas> mCanvas;
    //! The image shown; without content made when first asked for (ensureBlankImage()).
    mutable QImage mImage;
    SkrRectangle mImageExtent;
    bool mHasContent = false;
    QColor mBgColor = Qt::white;
    bool mAntiAliasing = false;
};

#endif // SKRMAPCANVASMAP_H
