#ifndef SKRMAPTOOLVERTEXEDIT_H
#define SKRMAPTOOLVERTEXEDIT_H

#include <QList>

#include "skrmaptooledit.h"
#include "skrsnapper.h"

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

  protected:
    /**
     * Tells the user that nothing could be snapped to and where the tolerance is set,
     * unless "/UI/displaySnapWarning" (default true) was switched off in the message.
     */
    void showSnapToleranceWarning();

    //! Snapping results of the last press (map coordinates).
    QList<SkrSnappingResult> mRecentSnappingResults;
};

#endif // SKRMAPTOOLVERTEXEDIT_H
