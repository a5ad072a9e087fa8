#ifndef SKRMAPTOOLSPLITFEATURES_H
#define SKRMAPTOOLSPLITFEATURES_H

#include "skrmaptoolcapture.h"

/**
 * Splits the features of the current layer (only the selected ones when there is a
 * selection) along a line the user draws, in one edit command "Features split". A left click
 * adds a vertex, a right click adds its own position and finishes the line; a split that
 * fails says why.
 */

class SkrMapToolSplitFeatures : public SkrMapToolCapture
{
    Q_OBJECT

  public:
    explicit SkrMapToolSplitFeatures( SkrMapCanvas *canvas );
    ~SkrMapToolSplitFeatures() override;

    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    void handleRelease( QMouseEvent *e );
    //! Acts on the finished line (right click).
    void finishCapture( SkrVectorLayer *vlayer );
};

#endif // SKRMAPTOOLSPLITFEATURES_H
