#ifndef SKRMAPCANVAS_H
#define SKRMAPCANVAS_H

#include <QColor>
#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

#include "skerry.h"
#include "skrcoordinatereferencesystem.h"
#include "skrmapcanvaslayer.h"
#include "skrpoint.h"
#include "skrrectangle.h"
#include "skerry_gui_export.h"

class QDomDocument;
class QGraphicsScene;
class QPixmap;
class SkrLabelingEngineInterface;
class SkrMapCanvasMap;
class SkrMapLayer;
class SkrMapOverviewCanvas;
class SkrMapRenderer;
class SkrMapTool;
class SkrMapToPixel;
class SkrVectorLayer;

/**
 * The map widget: a graphics view whose scene shows the rendered map (SkrMapCanvasMap)
 * under the canvas items (rubber bands, markers, annotations).
 *
 * The view (extent, output size, destination CRS, layer set) is held by the canvas's map
 * renderer (mapRenderer()). Drawing does not happen on the GUI thread: refresh() schedules
 * a rendering pass, which copies the view's settings into a job that renders into an image
 * of its own on the canvases' rendering thread. Starting a new pass cancels the one
 * running (through the render context's stop flag). When a pass is done, renderComplete()
 * is emitted with a painter on the new image (decorations draw into it) and the image is
 * shown. Until then the last image stays on screen, moved and scaled to the current view.
 *
 * All rendering passes of all canvases run one after the other on one thread, so a layer
 * is never drawn by two passes at once. Code that reads a layer's features on the GUI
 * thread while a pass may be drawing it calls stopRendering() first. The canvas does so
 * itself before layers are removed from the layer registry.
 *
 * A layer that fails while it draws (an error result or an exception) is reported once in
 * the message log and left out of that pass; the other layers still draw.
 */
class SKERRY_GUI_EXPORT SkrMapCanvas : public QGraphicsView
{
    Q_OBJECT

  public:
    //! What the mouse wheel does.
    enum WheelAction
    {
      WheelZoom,
      WheelZoomAndRecenter,
      WheelZoomToMouseCursor,
      WheelNothing
    };

    /**
     * One rendering pass: the view's settings, copied on the GUI thread, and the image it
     * renders into. run() may be called on any thread; cancel() from any thread.
     */
    class SKERRY_GUI_EXPORT RenderJob
    {
      public:
        RenderJob();
        ~RenderJob();

        // settings
        QStringList layerIds;
        SkrRectangle extent;
        QSize size;
        double dpi = 96.0;
        bool projectionsEnabled = false;
        SkrCoordinateReferenceSystem destinationCrs;
        Skerry::UnitType mapUnits = Skerry::Meters;
        QColor background = Qt::white;
        bool antiAliasing = false;
        bool overview = false;
        //! A copy of the labelling engine to use (owned), or null.
        std::unique_ptr<SkrLabelingEngineInterface> labelingEngine;
        //! Called on the rendering thread after each layer (current, total).
        std::function<void( int, int )> progress;

        // results
        QImage image;
        //! The extent drawn (the settings' extent fitted to the image's aspect ratio).
        SkrRectangle renderedExtent;
        //! Ids of the layers whose draw() reported a failure.
        QStringList failedLayerIds;
        //! Layers left out because they raised an error while drawing: id and message.
        QList<QPair<QString, QString>> layerErrors;

        //! Renders (any thread). Nothing is drawn when the job was cancelled before.
        void run();
        //! Asks the pass to stop as soon as possible.
        void cancel();
        bool isCancelled() const { return mCancelled.load(); }
        bool isFinished() const;
        //! Blocks until run() has returned.
        void waitForFinished();
        //! Marks the job done without running it (a job never started).
        void markFinished();

      private:
        std::atomic<bool> mCancelled { false };
        mutable QMutex mMutex;
        QWaitCondition mDone;
        bool mFinished = false;
        SkrMapRenderer *mRenderer = nullptr;
    };

    /**
     * Runs \a job on the canvases' rendering thread; \a onFinished is then called on
     * \a receiver's thread, unless \a receiver was deleted. A receiver that owns jobs must
     * cancel and wait for them in its destructor.
     */
    static void submitRenderJob( const std::shared_ptr<RenderJob> &job, QObject *receiver,
                                 const std::function<void( std::shared_ptr<RenderJob> )> &onFinished );

    //! A canvas with the object name \a name.
    explicit SkrMapCanvas( QWidget *parent = nullptr, const char *name = nullptr );
    ~SkrMapCanvas() override;

    //! Replaces the layer set; the records are in drawing order, the top-most layer first.
    void setLayerSet( QList<SkrMapCanvasLayer> &layers );

    //! Makes \a layer the current layer (the one tools act on); null for none.
    void setCurrentLayer( SkrMapLayer *layer );
    SkrMapLayer *currentLayer();

    //! Redraws the overview map, if the canvas drives one.
    void updateOverview();
    //! Makes the canvas drive \a overview (null: none): its layer set, extent rectangle and colours.
    void enableOverviewMode( SkrMapOverviewCanvas *overview );

    //! The item showing the rendered map.
    SkrMapCanvasMap *map();
    //! The renderer holding the canvas's view settings.
    SkrMapRenderer *mapRenderer();
    //! The device the map is drawn into (the image shown).
    QPaintDevice &canvasPaintDevice();

    double mapUnitsPerPixel() const;
    //! The extent shown (map coordinates).
    SkrRectangle extent() const;
    //! The extent of all layers of the set (map coordinates).
    SkrRectangle fullExtent() const;

    /**
     * Shows \a r (widened to the canvas's aspect ratio) and records it in the extent
     * history. A rectangle of no width and height centres the view on its point. Does
     * not redraw: call refresh().
     */
    void setExtent( const SkrRectangle &r );
    //! Centres the view on \a center without changing the scale.
    void setCenter( const SkrPoint &center );
    SkrPoint center() const;

    //! Shows the full extent (5 % margin) and redraws.
    void zoomToFullExtent();
    //! Goes back in the extent history and redraws.
    void zoomToPreviousExtent();
    //! Goes forward in the extent history and redraws.
    void zoomToNextExtent();
    //! Forgets the extent history but the current extent.
    void clearExtentHistory();
    //! Forgets the extent and its history, as a new canvas has none (a new project shows nothing yet).
    void clearExtent();

    //! Zooms to the selected features of \a layer (null: the current layer).
    void zoomToSelected( SkrVectorLayer *layer = nullptr );
    //! Centres the view on the selected features of \a layer (null: the current layer).
    void panToSelected( SkrVectorLayer *layer = nullptr );

    //! Makes \a mapTool the active tool (deactivating the previous one).
    void setMapTool( SkrMapTool *mapTool );
    //! Deactivates \a mapTool when it is the active tool and forgets it.
    void unsetMapTool( SkrMapTool *mapTool );
    SkrMapTool *mapTool();

    void setCanvasColor( const QColor &color );
    QColor canvasColor() const;

    //! Emits scaleChanged() with the current scale.
    void updateScale();
    //! Recomputes the full extent of the layer set.
    void updateFullExtent();

    //! Suspends (true) or allows (false) drawing.
    void freeze( bool frz = true );
    bool isFrozen();

    /**
     * Whether the extent changes because the canvas takes a new size: the same area at
     * another size of window is no change the user made to the view.
     */
    bool isResizing() const { return mResizing; }

    //! Whether the map needs drawing again.
    void setDirty( bool dirty );
    bool isDirty() const;

    void setMapUnits( Skerry::UnitType mapUnits );
    Skerry::UnitType mapUnits() const;

    //! The transform between map coordinates and canvas pixels of the current view.
    const SkrMapToPixel *getCoordinateTransform();

    //! Whether a rendering pass is scheduled or running.
    bool isDrawing();

    //! Sets what the wheel does and the zoom factor of wheel and keyboard zooms.
    void setWheelAction( WheelAction action, double factor = 2 );
    WheelAction wheelAction() const { return mWheelAction; }
    double wheelZoomFactor() const { return mWheelZoomFactor; }

    void zoomIn();
    void zoomOut();
    //! Zooms to the scale denominator \a scale.
    void zoomScale( double scale );
    //! Multiplies the extent by \a scaleFactor (above 1 zooms out) and redraws.
    void zoomByFactor( double scaleFactor );
    //! Zooms in or out by the wheel factor, centred on the pixel (x, y).
    void zoomWithCenter( int x, int y, bool zoomIn );

    void enableAntiAliasing( bool flag );
    bool antiAliasingEnabled() const { return mAntiAliasing; }
    //! Kept for compatibility: the canvas always renders into an image.
    void useImageToRender( bool flag );

    //! The layer at \a index of the drawn set, or null.
    SkrMapLayer *layer( int index );
    //! Number of layers drawn.
    int layerCount() const;
    //! The layers drawn, top-most first.
    QList<SkrMapLayer *> layers() const;

    //! Whether drawing is enabled.
    bool renderFlag() { return mRenderFlag; }

    //! The last mouse position over the canvas (pixels).
    QPoint mouseLastXY();

    //! Current scale denominator.
    double scale();

    //! Fills the map with the canvas colour; the next refresh draws again.
    void clear();

    /**
     * Cancels the running rendering pass, and the overview's, and waits until they and
     * any pass cancelled before have stopped, so that layers may be read or changed on
     * this thread. With \a resumeLater an interrupted pass is scheduled again.
     */
    void stopRendering( bool resumeLater = false );

    //! Processes a scheduled or running pass to its end (shows its image).
    void waitWhileRendering();

    //! Moves the canvas contents while dragging; \a reset puts them back.
    void moveCanvasContents( bool reset = false );
    //! Ends a pan at \a releasePoint: the view moves by the drag since the press.
    void panActionEnd( QPoint releasePoint );
    //! Follows a pan drag (the contents move with the mouse).
    void panAction( QMouseEvent *event );

  public slots:
    //! Schedules a redraw of the map.
    void refresh();

    //! A vector layer's selection changed.
    void selectionChangedSlot();

    /**
     * Saves the map as an image (format \a format) with a world file beside it
     * (extension from the image's: ".pgw" for ".png", ".jgw" for ".jpg"). With \a pixmap
     * the map is rendered into it, at the pixmap's resolution; otherwise the image shown is
     * saved. False on failure, with the reason in \a error when given.
     */
    bool saveAsImage( QString fileName, QPixmap *pixmap = nullptr, QString format = QStringLiteral( "PNG" ), QString *error = nullptr );

    /**
     * What keeps the image saved last by saveAsImage() from being the whole map: one text
     * per layer that could not be drawn, or not whole (unreadable data, a failed
     * transform); each is also in the message log. Empty when the image is complete.
     */
    QStringList imageProblems() const { return mImageProblems; }

    //! A layer's state changed: redraw.
    void layerStateChange();
    //! A layer's CRS changed: recompute the full extent and redraw.
    void layerCrsChange();

    //! Enables or disables drawing; enabling redraws.
    void setRenderFlag( bool flag );

    //! Reports in the message log that \a mapLayer could not be drawn.
    void showError( SkrMapLayer *mapLayer );

    //! Reads the view from the project's "mapcanvas" element.
    void readProject( const QDomDocument &doc );
    //! Writes the view as a "mapcanvas" element of the project.
    void writeProject( QDomDocument &doc );

    //! The map units changed (through the renderer).
    void mapUnitsChanged();

  signals:
    //! Drawing progress (current, total).
    void setProgress( int current, int total );
    //! The mouse moved to the map point \a p.
    void xyCoordinates( const SkrPoint &p );
    void scaleChanged( double scale );
    void extentsChanged();
    //! A pass finished; \a painter is open on its image, which is shown afterwards.
    void renderComplete( QPainter *painter );
    //! The new map is shown.
    void mapCanvasRefreshed();
    //! A rendering pass starts.
    void renderStarting();
    void layersChanged();
    void keyPressed( QKeyEvent *e );
    void keyReleased( QKeyEvent *e );
    void mapToolSet( SkrMapTool *tool );
    void selectionChanged( SkrMapLayer *layer );
    //! Whether there is a previous extent to go back to.
    void zoomLastStatusChanged( bool available );
    //! Whether there is a next extent to go forward to.
    void zoomNextStatusChanged( bool available );

  protected:
    void keyPressEvent( QKeyEvent *e ) override;
    void keyReleaseEvent( QKeyEvent *e ) override;
    void mouseDoubleClickEvent( QMouseEvent *e ) override;
    void mouseMoveEvent( QMouseEvent *e ) override;
    void mousePressEvent( QMouseEvent *e ) override;
    void mouseReleaseEvent( QMouseEvent *e ) override;
    void wheelEvent( QWheelEvent *e ) override;
    void resizeEvent( QResizeEvent *e ) override;

    //! Places every canvas item anew for the current view.
    void updateCanvasItemPositions();

  private slots:
    void startRender();
    void layersWillBeRemoved( const QStringList &layerIds );

  private:
    SkrMapCanvas( const SkrMapCanvas & ) = delete;
    SkrMapCanvas &operator=( const SkrMapCanvas & ) = delete;

    //! Shows \a r without touching the history; false when the renderer refused it.
    bool applyExtent( const SkrRectangle &r );
    //! Emits the history's availability signals.
    void emitHistoryStatus();
    //! The view changed: signals, scale, items, overview rectangle.
    void viewChanged();
    //! A pass ended on the GUI thread.
    void renderJobFinished( const std::shared_ptr<RenderJob> &job );
    //! Writes \a message to the message log (as a warning) once per \a key; whoever shows the log shows it.
    void logOnce( const QString &key, const QString &message );
    //! Writes \a image (drawn on the canvas's background) to \a fileName in \a format; false with the reason in \a error.
    bool writeImage( const QImage &image, const QString &fileName, const QString &format, QString *error );
    //! The problems of the finished pass \a job, one text per layer, each logged once.
    QStringList reportProblems( const RenderJob &job );
    //! What is told when \a layer (id \a id, null when it is gone) could not be drawn: always with a reason.
    static QString drawFailure( SkrMapLayer *layer, const QString &id );
    //! Output extent of the selection of a layer (the current layer when null); false when there is none.
    bool selectionExtent( SkrVectorLayer *layer, const QString &what, SkrRectangle &rect );
    //! Makes a job with the current view settings and image size \a size.
    std::shared_ptr<RenderJob> createJob( QSize size ) const;
    //! Runs \a callback, catching coordinate-transform errors of map tools.
    void callTool( const char *what, const std::function<void()> &callback );
    //! Connects the signals of the layers of the current set.
    void connectLayers();
    //! Cancels the current pass and keeps it among the passes still to wind down.
    void retireJob();
    //! Waits until every cancelled pass has returned.
    void waitForRetiredJobs();

    QGraphicsScene *mScene = nullptr;
    SkrMapCanvasMap *mMap = nullptr;
    SkrMapRenderer *mMapRenderer = nullptr;
    QPointer<SkrMapOverviewCanvas> mMapOverview;
    QPointer<SkrMapLayer> mCurrentLayer;
    QPointer<SkrMapTool> mMapTool;
    QPointer<SkrMapTool> mLastNonZoomMapTool;

    bool mFrozen = false;
    bool mResizing = false;
    bool mDirty = true;
    bool mRenderFlag = true;
    bool mAntiAliasing = false;
    bool mUseImageToRender = true;
    QColor mCanvasColor = Qt::white;

    WheelAction mWheelAction = WheelZoomToMouseCursor;
    double mWheelZoomFactor = 2.0;
    int mWheelAccumulated = 0;

    QList<SkrRectangle> mLastExtent;
    int mLastExtentIndex = -1;

    // mouse state
    bool mMouseButtonDown = false;
    bool mPanSelectorDown = false;
    //! The middle button is held: a drag from mMiddlePressPoint pans.
    bool mMiddleDown = false;
    QPoint mMiddlePressPoint;
    bool mPanning = false;
    QPoint mMouseLastXY;
    QPoint mRubberStartPoint;

    // rendering
    QTimer mRefreshTimer;
    std::shared_ptr<RenderJob> mJob;
    //! Cancelled passes that may still be drawing: waited for before layers go or the canvas does.
    QList<std::shared_ptr<RenderJob>> mRetiredJobs;
    QList<QMetaObject::Connection> mLayerConnections;
    QSet<QString> mLoggedErrors;
    //! See imageProblems(); mPassProblems: those of the pass shown.
    QStringList mImageProblems;
    QStringList mPassProblems;
    double mLastScale = -1;
};

#endif // SKRMAPCANVAS_H
