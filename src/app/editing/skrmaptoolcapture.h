#ifndef SKRMAPTOOLCAPTURE_H
#define SKRMAPTOOLCAPTURE_H

#include <QList>
#include <QPointer>
#include <QString>

#include "skrgeometry.h"
#include "skrmaptooledit.h"
#include "skrpoint.h"

class SkrGeometryValidator;
class SkrMapLayer;
class SkrRubberBand;
class SkrVectorLayer;
class SkrVertexMarker;

/**
 * Base of the tools that digitize a point, a line or a polygon by clicks on the canvas:
 * add feature, add part, add ring, and the tools that draw a line to reshape or split.
 *
 * It keeps the vertices clicked so far (in the coordinates of the layer they were captured
 * for), draws them as a rubber band whose last point follows the mouse (map coordinates),
 * snaps each click to the project's snapping layers, marks the snapping candidates under
 * the mouse, removes the last vertex on Backspace or Delete, and checks the shape under
 * construction on a worker thread after every change, marking the errors on the canvas and
 * in the main window's status bar ("/skerry/digitizing/validate_geometries", default 1).
 *
 * What a click and the finished shape do is the derived tools' (canvasReleaseEvent());
 * they use addVertex(), beginCapture(), endCapture() and the other operations below.
 *
 * A capture belongs to the layer its first vertex was captured for. A vertex clicked while
 * another layer is current discards that capture first, so a shape is never written to a
 * layer whose coordinates it was not captured in.
 */
class SkrMapToolCapture : public SkrMapToolEdit
{
    Q_OBJECT

  public:
    enum CaptureMode
    {
      //! Nothing is captured; given to the constructor, the mode follows the current layer.
      CaptureNone,
      CapturePoint,
      CaptureLine,
      CapturePolygon
    };

    SkrMapToolCapture( SkrMapCanvas *canvas, CaptureMode mode );
    ~SkrMapToolCapture() override;

    //! Snapping feedback and the band's moving last point.
    void canvasMoveEvent( QMouseEvent *e ) override;
    //! Nothing: the derived tools act on release.
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override = 0;
    //! Backspace and Delete remove the last vertex.
    void keyPressEvent( QKeyEvent *e ) override;
    void renderComplete() override;
    //! Removes the snapping markers; a capture under way stays.
    void deactivate() override;
    //! Drops the capture under way with its band and every marker.
    void clearDrawings() override;

    CaptureMode captureMode() const { return mCaptureMode; }
    //! Number of captured vertices.
    int captureSize() const { return mCapturePoints.size(); }
    //! The captured vertices, in the coordinates of the capture's layer.
    QList<SkrPoint> capturedPoints() const { return mCapturePoints; }
    //! Whether a capture is in progress (begun by a left click, not yet ended).
    bool isCapturing() const { return mCaptureInProgress; }
    //! The capture's rubber band (map coordinates), or null.
    const SkrRubberBand *captureRubberBand() const { return mCaptureRubberBand; }

    //! Errors of the current geometry check, as received so far.
    QList<SkrGeometry::Error> validationErrors() const { return mValidationErrors; }
    //! Whether a geometry check has been started and has not reported its end yet.
    bool isValidating() const { return mValidating; }

  public slots:
    //! The mode follows \a layer's geometry type when the tool was made with CaptureNone.
    void currentLayerChanged( SkrMapLayer *layer );
    //! One error of the running check.
    void addError( SkrGeometry::Error error );
    //! The running check has ended.
    void validationFinished();

  protected:
    /**
     * The snapped position of a click at \a p in the current layer's coordinates
     * (\a layerPoint) and in map coordinates (\a mapPoint). 0 success, 1 the current layer is
     * not a vector layer, 2 the point cannot be transformed to the layer's coordinates.
     */
    int nextPoint( const QPoint &p, SkrPoint &layerPoint, SkrPoint &mapPoint );

    /**
     * Appends the click at \a p as a vertex. 0 success, 2 in mode CaptureNone, otherwise
     * the code of nextPoint().
     */
    int addVertex( const QPoint &p );

    /**
     * A click of the tools that draw a line or ring and act on it with the right button:
     * appends the clicked vertex, a left click starting or continuing the capture. True when
     * the right button ended the shape; false while it goes on and when the vertex was
     * refused (a failed transform is reported).
     */
    bool addClickedVertex( QMouseEvent *e );

    //! Removes the last vertex and checks the shape again.
    void undoLastVertex();
    //! Marks the capture as in progress.
    void beginCapture();
    //! Removes the capture and everything drawn for it, and refreshes the canvas.
    void endCapture();
    //! Appends a copy of the first captured vertex (at least one must be captured).
    void closeCapturedRing();
    //! Replaces the captured vertices (layer coordinates); the band and markers stay.
    void replaceCapturedPoints( const QList<SkrPoint> &points );
    //! Checks the current shape on a worker thread.
    void startValidation();

    //! The layer the captured vertices belong to (null once it is gone or without a capture).
    SkrVectorLayer *captureLayer() const;

  private:
    //! Removes the capture and everything drawn for it.
    void dropCapture();
    //! Deletes the snapping markers.
    void clearSnapMarkers();
    //! Deletes the error markers and forgets the errors.
    void clearValidationMarkers();
    //! Stops the running check, waits for it and releases it.
    void releaseValidator();

    CaptureMode mCaptureMode;
    bool mCaptureInProgress = false;
    SkrRubberBand *mCaptureRubberBand = nullptr;
    QList<SkrPoint> mCapturePoints;
    QPointer<SkrVectorLayer> mCaptureLayer;
    QString mValidationTip;
    SkrGeometryValidator *mGeometryValidator = nullptr;
    //! Number of the current check; results of a superseded check are dropped.
    int mValidationGeneration = 0;
    bool mValidating = false;
    QList<SkrGeometry::Error> mValidationErrors;
    QList<SkrVertexMarker *> mErrorMarkers;
    bool mModeFollowsLayer;
    QList<SkrVertexMarker *> mSnapMarkers;
};

#endif // SKRMAPTOOLCAPTURE_H
