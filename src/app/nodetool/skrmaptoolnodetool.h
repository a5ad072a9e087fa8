#ifndef SKRMAPTOOLNODETOOL_H
#define SKRMAPTOOLNODETOOL_H

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QVector>

#include "skrfeature.h"
#include "skrmaptoolvertexedit.h"
#include "skrpoint.h"

class QRubberBand;
class SkrFeatureVertex;
class SkrGeometry;
class SkrRubberBand;
class SkrSelectedFeature;
class SkrVectorLayer;

/**
 * The vertex editor of the current vector layer.
 *
 * The first click picks a feature of the current layer; a SkrSelectedFeature then shows its
 * vertices and keeps their selection. A click on a vertex selects it (Ctrl toggles), a
 * click on a segment selects both its ends, a drag from elsewhere selects the vertices in a
 * rectangle. A drag from a vertex or segment of the feature moves the selected vertices
 * (snapped to other features when the release snaps; with topological editing the
 * coincident vertices of other features of the layer move along), shown while dragging by
 * rubber bands that cover only the runs of vertices that move. A double click on a segment
 * inserts a vertex ("Inserted vertex"), Delete deletes the selected vertices, and a click
 * on another feature without moving the mouse makes that feature the edited one.
 *
 * A press remembers the current layer; a release on another current layer writes nothing.
 */
class SkrMapToolNodeTool : public SkrMapToolVertexEdit
{
    Q_OBJECT

  public:
    explicit SkrMapToolNodeTool( SkrMapCanvas *canvas );
    ~SkrMapToolNodeTool() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasDoubleClickEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    //! Control is held.
    void keyPressEvent( QKeyEvent *e ) override;
    //! Control is let go; Delete deletes the selected vertices.
    void keyReleaseEvent( QKeyEvent *e ) override;
    void deactivate() override;
    //! Lets go of the feature being edited with its markers and bands.
    void clearDrawings() override;

    //! The feature being edited, or null.
    SkrSelectedFeature *selectedFeature() const;
    //! Number of rubber bands showing the vertices that move (while dragging).
    int movingBandCount() const { return mMovingBands.size(); }
    //! Number of rubber bands showing other features' vertices that move along (while dragging).
    int topologyBandCount() const { return mTopologyBands.size(); }
    //! Number of points of all moving bands (while dragging).
    int movingBandPointCount() const;

  public slots:
    //! The selected feature deleted itself: forget it.
    void selectedFeatureDestroyed();

  private:
    void handlePress( QMouseEvent *e );
    void handleMove( QMouseEvent *e );
    void handleRelease( QMouseEvent *e );
    void handleDoubleClick( QMouseEvent *e );

    //! One band per run of consecutive selected vertices, with the fixed neighbours at its ends.
    void buildMovingBands();
    //! Bands of the other features whose vertices coincide with the selected run through \a vertexIndex.
    void buildTopologyBands( SkrVectorLayer *layer, int vertexIndex );
    void clearBands();
    //! A square band of 4 pixels half side around \a point (layer coordinates), for point layers.
    SkrRubberBand *createPointBand( const SkrPoint &point, SkrVectorLayer *layer );
    //! Closes the selection rectangle widget.
    void removeSelectionRectangle();
    //! The edited vertex nearest to \a point (layer coordinates), within the topology tolerance; -1 when none.
    int coincidentEditedVertex( const SkrPoint &point );

    //! A selected vertex's place in a moving band and its map position when the drag began.
    struct MovingVertex
    {
      int band;
      int index;
      SkrPoint mapPosition;
    };

    QList<SkrRubberBand *> mMovingBands;
    QList<SkrRubberBand *> mTopologyBands;
    //! Per other feature, its vertices that already move in a topology band.
    QMap<SkrFeatureId, QList<int> > mTopologyMovingVertexes;
    //! Per topology band, the indexes of its points that move with the drag.
    QMap<qint64, QList<int> > mTopologyBandPoints;
    //! The selected vertices in the moving bands, set up on the first move of a drag.
    QVector<MovingVertex> mMovingVertices;
    //! Edited vertices by grid cell, for finding the vertices other features share with it.
    QHash<QPair<qint64, qint64>, QList<int> > mVertexGrid;

    QPointer<SkrSelectedFeature> mSelectedFeature;
    bool mSelectionRectangle = false;
    //! A press on the edited feature: the drag moves vertices; otherwise it selects.
    bool mMoving = true;
    bool mClicked = false;
    bool mCtrl = false;
    bool mSelectAnother = false;
    SkrFeatureId mAnother = 0;
    QPoint mPressCoordinates;
    //! The edited feature's vertex nearest to the press (map coordinates).
    SkrPoint mClosestMapVertex;
    //! The mouse at the previous move of a drag (map coordinates).
    SkrPoint mPosMapCoordBackup;
    QRubberBand *mRubberBand = nullptr;
    QRect mRect;
    bool mIsPoint = false;
    //! A vertex pressed while already selected: its selection is settled on release.
    int mDeselectOnRelease = -1;
};

#endif // SKRMAPTOOLNODETOOL_H
