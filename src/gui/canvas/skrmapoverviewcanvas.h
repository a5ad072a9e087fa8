#ifndef SKRMAPOVERVIEWCANVAS_H
#define SKRMAPOVERVIEWCANVAS_H

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "skrmapcanvas.h"
#include "skrrectangle.h"
#include "skerry_gui_export.h"

class SkrMapRenderer;

/**
 * A locator map: draws its layers (those of the main canvas marked for the overview) at
 * their full extent, with the main canvas's current extent as a red rectangle. Dragging
 * the rectangle, or clicking, moves the main canvas's view there.
 *
 * The overview renders on the canvases' rendering thread, like the main canvas.
 */
class SKERRY_GUI_EXPORT SkrMapOverviewCanvas : public QWidget
{
    Q_OBJECT

  public:
    SkrMapOverviewCanvas( QWidget *parent = nullptr, SkrMapCanvas *mapCanvas = nullptr );
    ~SkrMapOverviewCanvas() override;

    //! Renders the overview anew.
    void refresh();

    void setBackgroundColor( const QColor &color );
    QColor backgroundColor() const { return mBgColor; }

    //! Sets the layers to draw (ids, top-most first).
    void setLayerSet( const QStringList &layerSet );
    QStringList layerSet() const;

    //! Recomputes the full extent of its layers, which the overview shows.
    void updateFullExtent();

    void enableAntiAliasing( bool flag ) { mAntiAliasing = flag; }

    //! Cancels a running rendering pass and waits until it and those cancelled before have stopped.
    void stopRendering();
    //! Processes a scheduled or running pass to its end.
    void waitWhileRendering();
    bool isDrawing() const { return static_cast<bool>( mJob ); }
    /**
     * Whether any of the layers \a layerIds is in the layer set or in a pass that has not
     * stopped yet (running, or cancelled and still winding down).
     */
    bool usesAnyLayer( const QStringList &layerIds ) const;

    //! The renderer holding the overview's view.
    SkrMapRenderer *mapRenderer() { return mMapRenderer; }

    //! The main canvas's extent as drawn on the overview (pixels); empty when outside or unknown.
    QRect extentRect() const { return mExtentRect; }

    //! The last rendered image.
    const QImage &image() const { return mImage; }

  public slots:
    //! Places the red rectangle at the main canvas's extent.
    void drawExtentRect();

  protected:
    void paintEvent( QPaintEvent *e ) override;
    void mousePressEvent( QMouseEvent *e ) override;
    void mouseMoveEvent( QMouseEvent *e ) override;
    void mouseReleaseEvent( QMouseEvent *e ) override;
    void resizeEvent( QResizeEvent *e ) override;

  private:
    //! Moves the rectangle so that it is centred on \a pos.
    void updatePanningWidget( const QPoint &pos );
    //! Copies the main canvas's CRS settings and sets the overview's extent to the full extent.
    void syncView();
    void renderJobFinished( const std::shared_ptr<SkrMapCanvas::RenderJob> &job );
    //! Cancels the current pass and keeps it among the passes still to wind down.
    void retireJob();
    //! Waits until the passes cancelled so far have stopped.
    void waitForCancelledRendering();

    QPointer<SkrMapCanvas> mMapCanvas;
    SkrMapRenderer *mMapRenderer = nullptr;
    QColor mBgColor = Qt::white;
    bool mAntiAliasing = false;
    QImage mImage;
    QRect mExtentRect;
    bool mDragging = false;
    std::shared_ptr<SkrMapCanvas::RenderJob> mJob;
    //! Cancelled passes that may still be drawing.
    QList<std::shared_ptr<SkrMapCanvas::RenderJob>> mRetiredJobs;
};

#endif // SKRMAPOVERVIEWCANVAS_H
