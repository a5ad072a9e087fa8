#ifndef SKRMAPTOOLANNOTATION_H
#define SKRMAPTOOLANNOTATION_H

#include <QList>
#include <QPointF>

#include "skrannotationitem.h"
#include "skrmaptool.h"

class QDialog;

/**
 * Selects, moves, resizes, deletes and edits the annotation items of the canvas; the
 * main window's "Move Annotation" tool. Kinds of it create their own item where the user
 * clicks on an empty part of the map (buildItem()).
 *
 * A click with any button on an item selects it (on the empty map, a kind of the tool
 * creates its item there); a press on a part of the selected item (its anchor, its frame, an
 * edge or a corner) grabs that part and dragging with the left button moves or resizes it,
 * the frame keeping the item's minimum size. A double click opens the item's editor.
 * Control+T shows or hides all text annotations, Delete removes the selected item; the tool
 * does nothing with other keys.
 */
class SkrMapToolAnnotation : public SkrMapTool
{
  public:
    explicit SkrMapToolAnnotation( SkrMapCanvas *canvas );
    ~SkrMapToolAnnotation() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasDoubleClickEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    void keyPressEvent( QKeyEvent *e ) override;

    //! The annotation item at the canvas pixel \a pos (the topmost), or null.
    SkrAnnotationItem *annotationItemAt( const QPointF &pos );
    //! The first selected annotation item of the canvas, or null.
    SkrAnnotationItem *firstSelectedAnnotationItem();
    //! Every annotation item of the canvas's scene.
    QList<SkrAnnotationItem *> allAnnotationItems();
    //! Shows every hidden text annotation and hides every shown one.
    void toggleTextAnnotationVisibility();
    //! The editor of \a item (owned by the caller): text or form dialog; null for other kinds.
    QDialog *makeEditorDialog( SkrAnnotationItem *item );

  protected:
    //! Creates the tool's kind of item at the event's position; the base creates none.
    virtual SkrAnnotationItem *buildItem( QMouseEvent *e );

  private:
    //! Moves or resizes \a item by the grabbed action and the mouse step \a dx, \a dy.
    void dragItem( SkrAnnotationItem *item, const QPointF &eventPos, double dx, double dy );

    SkrAnnotationItem::MouseMoveAction mCurrentMoveAction = SkrAnnotationItem::NoAction;
    QPointF mLastMousePosition;
    //! Where the grabbing press was, and the frame then (a resize follows the mouse from there).
    QPointF mPressPosition;
    QPointF mPressOffset;
    QSizeF mPressFrameSize;
};

#endif // SKRMAPTOOLANNOTATION_H
