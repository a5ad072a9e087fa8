#ifndef SKRSELECTEDFEATURE_H
#define SKRSELECTEDFEATURE_H

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVector>

#include "skerry.h"
#include "skrgeometry.h"

class SkrFeatureVertex;
class SkrGeometryValidator;
class SkrMapCanvas;
class SkrMapLayer;
class SkrVector;
class SkrVectorLayer;
class SkrVertexMarker;

/**
 * The feature the node tool edits: a copy of its geometry (layer coordinates), one
 * SkrFeatureVertex per vertex in the geometry's vertex numbering (so that a list index is
 * the vertex number of the layer's vertex operations), and the results of a geometry check
 * run on a worker thread ("/skerry/digitizing/validate_geometries", default 1).
 *
 * It performs the node tool's two multi-vertex edits, each in one edit command of the
 * layer; with topological editing the coincident vertices of other features of the layer
 * follow. An edit the layer refuses in part is taken back whole.
 *
 * It follows the layer: a changed geometry rebuilds the vertices; when the feature is
 * deleted, the layer goes, or another layer becomes current in the layer tree, the object
 * deletes itself (through the event loop). A new extent or map CRS re-places the markers.
 */
class SkrSelectedFeature : public QObject
{
    Q_OBJECT

  public:
    SkrSelectedFeature( SkrFeatureId featureId, SkrVectorLayer *layer, SkrMapCanvas *canvas );
    ~SkrSelectedFeature() override;

    //! Points the object at feature \a featureId of \a layer (also to switch features).
    void loadFeature( SkrFeatureId featureId, SkrVectorLayer *layer, SkrMapCanvas *canvas );

    SkrFeatureId fid() const { return mFeatureId; }
    //! The copy of the feature's geometry (layer coordinates); never null, null geometry when the feature could not be read.
    SkrGeometry *featureGeometry() { return mGeometry; }
    //! The layer of the feature (null once it is gone).
    SkrVectorLayer *layer() const;
    const QList<SkrFeatureVertex *> &vertices() const { return mVertexMap; }

    bool isVertexSelected( int vertexNr ) const;
    //! Selects or deselects vertex \a vertexNr and its twin.
    void setVertexSelected( int vertexNr, bool selected );
    void clearSelection();
    //! Inverts the selection of \a vertexNr; with \a withTwin its twin takes the same new state.
    void toggleVertex( int vertexNr, bool withTwin );
    //! Number of selected vertices.
    int selectedVertexCount() const;
    /**
     * The vertices before and after \a vertexNr along its line or ring, -1 where there is
     * none; a ring's first and closing point count as one vertex (as SkrGeometry's
     * adjacentVertices(), without decoding the geometry again).
     */
    void adjacentVertices( int vertexNr, int &beforeVertex, int &afterVertex ) const;

    /**
     * Moves every selected vertex by \a offset (layer units) in the edit command "Moved
     * vertices"; with topological editing the vertices of other features at the same place
     * move along. False when the layer refused a move and the command was taken back.
     */
    bool translateSelectedVertexes( const SkrVector &offset );
    /**
     * Deletes every selected vertex (a ring's shared start once) in the edit command
     * "Deleted vertices"; with topological editing the vertices of other features at the
     * same place go too. A vertex the layer refuses to delete takes the whole command back.
     */
    void deleteSelectedVertexes();
    //! Takes every vertex out of the moving rubber bands.
    void clearBandAssignments();

    //! Errors of the current geometry check, as received so far.
    QList<SkrGeometry::Error> validationErrors() const { return mGeomErrors; }
    //! The errors' texts, one per line.
    QString validationTip() const { return mTip; }
    //! Number of error markers on the canvas.
    int errorMarkerCount() const { return mGeomErrorMarkers.size(); }
    //! Whether a geometry check has been started and has not reported its end yet.
    bool isValidating() const { return mValidating; }

  public slots:
    void addError( SkrGeometry::Error error );
    void validationFinished();
    //! Places every marker again (extent or map CRS changed).
    void updateVertexMarkersPosition();
    void featureDeleted( SkrFeatureId featureId );
    void geometryChanged( SkrFeatureId featureId, const SkrGeometry &geometry );
    //! Another layer made current drops the edited feature.
    void currentLayerChanged( SkrMapLayer *layer );
    void canvasLayersChanged();

  private:
    //! Takes a copy of \a geometry, or reads the feature's geometry from the layer when null.
    void updateGeometry( const SkrGeometry *geometry );
    void createVertexMap();
    //! Starts a check of \a geometry (null: the object's copy).
    void validateGeometry( const SkrGeometry *geometry = nullptr );
    void clearVertices();
    void rebuildVertices();
    void suspendGeometryTracking();
    void resumeGeometryTracking();
    //! Stops the running check, waits for it and releases it.
    void releaseValidator();
    void clearErrorMarkers();
    //! Appends a vertex entry.
    void addVertex( const SkrPoint &position, const QString &tooltip );
    //! Records the neighbours of the \a count vertices from \a first, a line or (\a polygon) a ring.
    void addSequenceAdjacency( int first, int count, bool polygon );
    //! Takes back the edit command begun by a multi-vertex edit and follows the layer again.
    void resetEdit( bool trackingSuspended );

    SkrFeatureId mFeatureId = 0;
    SkrGeometry *mGeometry = nullptr;
    QPointer<SkrVectorLayer> mLayer;
    QList<SkrFeatureVertex *> mVertexMap;
    //! Before and after neighbour of each vertex.
    QVector<QPair<int, int> > mAdjacency;
    QPointer<SkrMapCanvas> mCanvas;
    SkrGeometryValidator *mValidator = nullptr;
    int mValidationGeneration = 0;
    bool mValidating = false;
    QString mTip;
    QList<SkrGeometry::Error> mGeomErrors;
    QList<SkrVertexMarker *> mGeomErrorMarkers;
    bool mTracking = false;
};

#endif // SKRSELECTEDFEATURE_H
