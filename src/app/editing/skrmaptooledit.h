#ifndef SKRMAPTOOLEDIT_H
#define SKRMAPTOOLEDIT_H

#include <QList>
#include <QMessageBox>
#include <QPoint>
#include <QString>

// the snapper hands out its canvas: the canvas type must be complete
#include "skrmapcanvas.h"
#include "skrmapcanvassnapper.h"
#include "skrmaptool.h"
#include "skrpoint.h"

class SkrFeature;
class SkrRubberBand;
class SkrVectorLayer;
struct SkrSnappingResult;

/**
 * Base of the map tools that change the features of a vector layer: the capture tools,
 * the vertex tools and the node tool, and the tools that move, reshape, split, simplify
 * or rotate features.
 *
 * It declares itself an editing tool (the main window takes editing tools off the canvas
 * when the current layer stops being edited), owns a snapper bound to the tool's canvas and
 * offers the helpers the derived tools share. It shows no messages and reads no project
 * entries itself; the message helpers are for the derived tools.
 *
 * Before a tool reads or changes a layer on the GUI thread it stops the canvas's drawing
 * (stopCanvasRendering()): the canvas draws on a thread of its own.
 */
class SkrMapToolEdit : public SkrMapTool
{
  public:
    explicit SkrMapToolEdit( SkrMapCanvas *canvas );
    ~SkrMapToolEdit() override;

    //! Always true.
    bool isEditTool() override;

  protected:
    /**
     * A new rubber band on the tool's canvas in the digitizing colour and width of the
     * settings ("/skerry/digitizing/line_color_red", "_green", "_blue", "line_width"),
     * already shown; the caller owns it.
     */
    SkrRubberBand *createDigitizingRubberBand( bool isPolygon );

    //! Where a click at \a screenCoords lands (map coordinates): the first snapped vertex, else the click itself.
    SkrPoint mapPointFromSnapResults( const QList<SkrSnappingResult> &snapResults, const QPoint &screenCoords );

    /**
     * Gives the segments of \a editedLayer hit by \a snapResults (map coordinates) a vertex
     * at the snapped place. 1 when the layer is null or not being edited, otherwise the
     * layer's result. Throws SkrCsException when a snapped point cannot be transformed.
     */
    int insertSegmentVerticesForSnap( const QList<SkrSnappingResult> &snapResults, SkrVectorLayer *editedLayer );

    //! The canvas's current layer when it is a vector layer, else null.
    SkrVectorLayer *activeVectorLayer();

    /**
     * Adds each of \a points (layer coordinates) as a topological point to \a layer (null:
     * the current vector layer): other features get a vertex where their segments pass
     * through it. 0 success, 1 no canvas, 2 no vector layer, 3 a vertex could not be
     * inserted (the caller takes its edit command back).
     */
    int addTopologicalPoints( const QList<SkrPoint> &points, SkrVectorLayer *layer = nullptr );

    //! Stops the canvas's drawing so that layers may be read and changed on this thread.
    void stopCanvasRendering();

    //! Whether the project's topological editing is on ("Digitizing" "/TopologicalEditing").
    static bool topologicalEditing();

    /**
     * A modal message box without parent window and with the single button OK. The text
     * and title are translated by the caller, in the tool's own context.
     */
    static void showMessage( QMessageBox::Icon icon, const QString &title, const QString &text );

    /**
     * Reports a coordinate transform that failed while handling an event: a message box
     * for clicks and keys, the status bar for mouse moves (\a quiet), where a box would
     * come back with every move.
     */
    void reportTransformError( bool quiet = false );

    //! Shows \a text on the main window's status bar until replaced (nothing without a main window).
    static void showStatusMessage( const QString &text );

    /**
     * The feature of \a vlayer nearest to \a layerPoint (layer coordinates) within the
     * vertex search radius around it, read with its geometry into \a closest; false when
     * there is none. The canvas must not be drawing the layer.
     */
    bool closestFeature( SkrVectorLayer *vlayer, const SkrPoint &layerPoint, SkrFeature &closest );

    //! Whether \a vlayer is in editing; when it is not, the user is told to switch editing on.
    static bool checkEditable( SkrVectorLayer *vlayer );

    /**
     * The current layer when it is a vector layer in editing; otherwise null, after telling
     * the user why nothing can be edited.
     */
    SkrVectorLayer *editableVectorLayer();

    //! Snaps to the layers the project enables for snapping.
    SkrMapCanvasSnapper mCanvasSnapper;
};

#endif // SKRMAPTOOLEDIT_H
