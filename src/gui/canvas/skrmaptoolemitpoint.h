#ifndef SKRMAPTOOLEMITPOINT_H
#define SKRMAPTOOLEMITPOINT_H

#include "skrmaptool.h"
#include "skerry_gui_export.h"

/**
 * Reports the map point of each click on the canvas (canvasClicked()), for dialogs and
 * plugins that ask the user for a position.
 */
class SKERRY_GUI_EXPORT SkrMapToolEmitPoint : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolEmitPoint( SkrMapCanvas *canvas );

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;

  signals:
    //! The user clicked at the map point \a point with \a button.
    void canvasClicked( const SkrPoint &point, Qt::MouseButton button );
};

#endif // SKRMAPTOOLEMITPOINT_H
