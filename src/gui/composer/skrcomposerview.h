#ifndef SKRCOMPOSERVIEW_H
#define SKRCOMPOSERVIEW_H

#include <QGraphicsView>
#include <QPointer>

#include "skerry_gui_export.h"

class QGraphicsLineItem;
class QGraphicsRectItem;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class SkrComposerItem;
class SkrComposerMap;
class SkrComposition;

/**
 * The view of a print composition, turning mouse and keyboard input into the work of the
 * current tool: selecting and moving items, adding each kind of item (by a click for
 * labels, legends and scale bars, by dragging a rectangle or a line for the others) and
 * moving or zooming the content of an item (a map's extent). Added items and removals
 * go onto the composition's undo stack.
 *
 * Delete removes the selected items, the arrow keys move them by a millimetre; the wheel
 * zooms the view (the item's content with the move-content tool); the middle button pans.
 */
class SKERRY_GUI_EXPORT SkrComposerView : public QGraphicsView
{
    Q_OBJECT

  public:
    //! The tools; the numbers are stable.
    enum Tool
    {
      Select = 0,
      AddArrow,
      AddMap,
      AddLegend,
      AddLabel,
      AddScalebar,
      AddPicture,
      AddRectangle,
      AddEllipse,
      AddTriangle,
      AddTable,
      MoveItemContent
    };

    SkrComposerView( QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrComposerView() override;

    //! Groups the selected items (two or more) into one group item.
    void groupItems();
    //! Dissolves the selected groups; their members stay, selected.
    void ungroupItems();

    Tool currentTool() const { return mCurrentTool; }
    void setCurrentTool( Tool t );

    //! Shows \a c (not owned).
    void setComposition( SkrComposition *c );
    SkrComposition *composition();

    //! Stops and resumes the view's own painting (while the composition paints for output).
    void setPaintingEnabled( bool enabled ) { mPaintingEnabled = enabled; }
    bool paintingEnabled() const { return mPaintingEnabled; }

  protected:
    void mousePressEvent( QMouseEvent *e ) override;
    void mouseReleaseEvent( QMouseEvent *e ) override;
    void mouseMoveEvent( QMouseEvent *e ) override;
    void mouseDoubleClickEvent( QMouseEvent *e ) override;
    void keyPressEvent( QKeyEvent *e ) override;
    void wheelEvent( QWheelEvent *event ) override;
    void paintEvent( QPaintEvent *event ) override;

  signals:
    //! The selection changed to \a selected (null: nothing).
    void selectedItemChanged( SkrComposerItem *selected );
    //! \a item was removed from the composition.
    void itemRemoved( SkrComposerItem *item );
    //! An adding tool finished its item.
    void actionFinished();

  private:
    //! Selects \a item alone and announces it.
    void selectOnly( SkrComposerItem *item );
    //! Puts \a item on the undo stack as added, selects it and finishes the action.
    void finishAddedItem( SkrComposerItem *item, const QString &undoText );
    //! The rectangle of the current rubber band (scene millimetres).
    QRectF rubberBandRect() const;
    void removeRubberBand();

    Tool mCurrentTool = Select;
    QPointer<SkrComposition> mComposition;
    bool mPaintingEnabled = true;

    //! Where the current drag started (scene coordinates).
    QPointF mRubberBandStartPos;
    QGraphicsRectItem *mRubberBandItem = nullptr;
    QGraphicsLineItem *mRubberBandLineItem = nullptr;
    //! Item whose content the move-content tool drags.
    QPointer<SkrComposerItem> mMoveContentItem;
    QPointF mMoveContentStartPos;
    //! Middle-button panning.
    bool mPanning = false;
    QPoint mLastPanPos;
};

#endif // SKRCOMPOSERVIEW_H
