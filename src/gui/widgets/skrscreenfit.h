#ifndef SKRSCREENFIT_H
#define SKRSCREENFIT_H

#include <QMargins>
#include <QRect>

#include "skerry_gui_export.h"

class QWidget;

/**
 * Places top-level windows where they can be seen whole: within the available geometry
 * of a screen (the screen without its panels and docks), title bar included.
 */
class SKERRY_GUI_EXPORT SkrScreenFit
{
  public:
    /**
     * The geometry of a window at \a geometry (its own area, as QWidget::geometry() gives
     * it) with a frame of \a frame around it (title bar and borders), moved and, where it
     * is larger, made smaller so that window and frame lie within \a available. It is not
     * made smaller than \a minimum; a window that cannot fit keeps its top-left corner (and
     * its title bar) within \a available. A window that already lies within stays as it is.
     */
    static QRect fitted( const QRect &geometry, const QMargins &frame, const QRect &available,
                         const QSize &minimum = QSize() );

    /**
     * Fits the top-level window \a window into the available geometry of its screen (the
     * screen its centre lies on, else that of its parent, else the primary screen) by
     * fitted(), not smaller than its minimum size (or its layout's). Before the window is
     * first shown its frame is not known yet: the frame of a window shown (its parent's,
     * else another top-level window of the program's) stands for it.
     */
    static void fitToScreen( QWidget *window );
};

#endif // SKRSCREENFIT_H
