#ifndef SKRMAPTOOLVERTEXEDIT_H
#define SKRMAPTOOLVERTEXEDIT_H

#include <QList>
#include <QPointer>

#include "skrfeature.h"
#include "skrmaptooledit.h"
#include "skrsnapper.h"

class SkrGeometry;
class SkrVertexMarker;

/**
 * Base of the tools that work on single vertices of the current vector layer: the node
 * tool and the tools that delete rings and parts. It keeps the snapping results of the
 * last press and shows the snap-tolerance warning when a click finds nothing to snap to.
 */
class SkrMapToolVertexEdit : public SkrMapToolEdit
{
    Q_OBJECT

  public:
    explicit SkrMapToolVertexEdit( SkrMapCanvas *canvas );
    ~SkrMapToolVertexEdit() override;

    void deactivate() override;
    //! Removes the marker of the picked vertex.
    void clearDrawings() override;

  protected:
    /**
     * A press of the tools that pick one vertex: snaps \a pos to the vertices of the
     * current layer, keeps the results and the layer, and marks the vertex with a cross
     * while the button is held; warns when nothing is in reach.
     */
    void pickVertex( const QPoint &pos );

    /**
     * On release after pickVertex(): removes the cross and gives the layer the picked
     * vertices belong to, or null when nothing was picked or the current layer is no longer
     * the one pressed on. Stops the canvas drawing when there is a layer to change.
     */
    SkrVectorLayer *pickedVertexLayer();

    /**
     * Writes \a geometry to feature \a fId of \a vlayer as one edit command named
     * \a commandName (none when the layer refuses it) and redraws.
     */
    void changeGeometry( SkrVectorLayer *vlayer, SkrFeatureId fId, SkrGeometry &geometry, const QString &commandName );

    /**
     * Tells the user that nothing could be snapped to and where the tolerance is set,
     * unless "/UI/displaySnapWarning" (default true) was switched off in the message.
     */
    void showSnapToleranceWarning();

    //! Snapping results of the last press (map coordinates).
    QList<SkrSnappingResult> mRecentSnappingResults;
    //! The current layer at the last press: a release changes nothing on another.
    QPointer<SkrVectorLayer> mPressLayer;

  private:
    void deletePickMarker();

    //! Marks the vertex picked by the press.
    SkrVertexMarker *mPickMarker = nullptr;
};

#endif // SKRMAPTOOLVERTEXEDIT_H
