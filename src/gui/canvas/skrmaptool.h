#ifndef SKRMAPTOOL_H
#define SKRMAPTOOL_H

#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

#include "skrfeature.h"
#include "skrpoint.h"
#include "skrrectangle.h"
#include "skerry_gui_export.h"

class QAction;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class SkrCoordinateTransform;
class SkrMapCanvas;
class SkrMapLayer;
class SkrVectorLayer;

/**
 * Base of the tools that act on the mouse and key events of a map canvas.
 *
 * The canvas hands its events to the active tool (SkrMapCanvas::setMapTool()). A tool may
 * be bound to a checkable action: activating the tool checks the action, deactivating it
 * unchecks it. While active, the tool's cursor is the canvas's.
 *
 * The coordinate conversions between canvas pixels, map coordinates and a layer's
 * coordinates throw SkrCsException when a coordinate transform fails; the handlers catch
 * it (the canvas also catches what escapes a handler).
 */
class SKERRY_GUI_EXPORT SkrMapTool : public QObject
{
    Q_OBJECT

  public:
    ~SkrMapTool() override;

    //! Mouse moved over the canvas.
    virtual void canvasMoveEvent( QMouseEvent *e );
    //! Double click on the canvas.
    virtual void canvasDoubleClickEvent( QMouseEvent *e );
    //! Mouse button pressed on the canvas.
    virtual void canvasPressEvent( QMouseEvent *e );
    //! Mouse button released on the canvas.
    virtual void canvasReleaseEvent( QMouseEvent *e );
    //! Key pressed while the canvas has the focus.
    virtual void keyPressEvent( QKeyEvent *e );
    //! Key released.
    virtual void keyReleaseEvent( QKeyEvent *e );
    //! The canvas finished drawing.
    virtual void renderComplete();
    //! Whether the tool is used for a moment only (zoom, pan): a right click returns to the tool used before.
    virtual bool isTransient();
    //! Whether the tool edits features.
    virtual bool isEditTool();
    //! The tool becomes active: checks the bound action and sets the cursor.
    virtual void activate();
    //! The tool stops being active: unchecks the bound action.
    virtual void deactivate();
    /**
     * Removes what the tool drew on the canvas and drops what it was in the middle of (a
     * measurement, a shape being captured, a band being dragged), as when a new or another
     * project replaces the map. The tool stays active or inactive as it was. The base draws
     * nothing and does nothing.
     */
    virtual void clearDrawings();
    /**
     * Mouse wheel over the canvas. The canvas calls it with the event ignored; a tool that
     * accepts the event takes the wheel over, otherwise the canvas zooms as set up.
     */
    virtual void wheelEvent( QWheelEvent *e );

    //! Binds the tool to \a action (not owned; may be null).
    void setAction( QAction *action );
    QAction *action();

    //! The canvas the tool works on (null once the canvas is gone).
    SkrMapCanvas *canvas();

    //! Sets the cursor shown while the tool is active.
    void setCursor( const QCursor &cursor );
    QCursor cursor() const { return mCursor; }

    //! The tool's name, for the user interface.
    QString toolName() const { return mToolName; }

  protected:
    //! A tool for \a canvas.
    explicit SkrMapTool( SkrMapCanvas *canvas );

    //! The map point at the canvas pixel \a point.
    SkrPoint toMapCoordinates( const QPoint &point );
    //! The point of \a layer's coordinates at the canvas pixel \a point; throws SkrCsException.
    SkrPoint toLayerCoordinates( SkrMapLayer *layer, const QPoint &point );
    //! The map point \a point in \a layer's coordinates; throws SkrCsException.
    SkrPoint toLayerCoordinates( SkrMapLayer *layer, const SkrPoint &point );
    //! The point \a point of \a layer's coordinates in map coordinates; throws SkrCsException.
    SkrPoint toMapCoordinates( SkrMapLayer *layer, const SkrPoint &point );
    //! The map rectangle \a rect in \a layer's coordinates (its transformed bounding box); throws SkrCsException.
    SkrRectangle toLayerCoordinates( SkrMapLayer *layer, const SkrRectangle &rect );

    /**
     * The features of \a layer, with all attributes and geometry, within the identify radius
     * ("/Map/identifyRadius", percent of the map's width) around \a mapPoint. Throws
     * SkrCsException when the search area cannot be transformed to the layer's CRS.
     */
    QList<SkrFeature> featuresAround( SkrVectorLayer *layer, const SkrPoint &mapPoint );
    //! The canvas pixel of the map point \a point.
    QPoint toCanvasCoordinates( const SkrPoint &point );

    QPointer<SkrMapCanvas> mCanvas;
    QCursor mCursor;
    QPointer<QAction> mAction;
    QString mToolName;

  private:
    /**
     * The transform from \a layer's CRS to the map's, or null when the two are the same
     * (or on-the-fly reprojection is off).
     */
    const SkrCoordinateTransform *layerTransform( SkrMapLayer *layer );

    std::unique_ptr<SkrCoordinateTransform> mTransform;
    bool mActive = false;
};

#endif // SKRMAPTOOL_H
