#ifndef SKRMAPTIP_H
#define SKRMAPTIP_H

#include <QPoint>
#include <QString>

#include "skrpoint.h"
#include "skerry_gui_export.h"

class SkrMapCanvas;
class SkrMapLayer;

/**
 * Shows, in a tool tip on the canvas, the display field of the feature of a vector layer
 * under the mouse. Features are searched within "/Map/identifyRadius" percent of the
 * extent's width around the map position.
 */
class SKERRY_GUI_EXPORT SkrMapTip
{
  public:
    SkrMapTip();
    ~SkrMapTip();

    /**
     * Shows the tip of the feature of \a layer at \a mapPosition (map coordinates), at
     * the canvas pixel \a pixelPosition of \a mapCanvas. Nothing is shown when no feature
     * is there or the layer has no display field, and the tip shown before is hidden.
     * The value is shown as plain text.
     */
    void showMapTip( SkrMapLayer *layer, SkrPoint &mapPosition, QPoint &pixelPosition, SkrMapCanvas *mapCanvas );

    //! Hides the tip shown on \a mapCanvas.
    void clear( SkrMapCanvas *mapCanvas );

    //! The text of the tip shown last (empty when none is shown).
    QString tipText() const { return mVisible ? mTipText : QString(); }

    /**
     * The display-field value of the first feature of \a layer within the search radius
     * of \a mapPosition; empty when there is none.
     */
    static QString fetchFeature( SkrMapLayer *layer, const SkrPoint &mapPosition, SkrMapCanvas *mapCanvas );

  private:
    bool mVisible = false;
    QString mTipText;
    QPoint mLastPosition;
};

#endif // SKRMAPTIP_H
