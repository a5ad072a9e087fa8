#ifndef SKRUNDOWIDGET_H
#define SKRUNDOWIDGET_H

#include <QDockWidget>
#include <QPointer>

#include "ui_skrundowidgetbase.h"

class QUndoStack;
class QUndoView;
class SkrMapCanvas;
class SkrMapLayer;

/**
 * The "Undo/Redo" panel: the undo history of the layer that is current in the layer tree,
 * with an Undo and a Redo button. The history belongs to the layer (SkrMapLayer::undoStack());
 * the panel shows it and drives it, also for the main window's Undo and Redo commands.
 *
 * The panel keeps no stack alive: a layer that goes takes its history with it, and the panel
 * then shows none. Making no layer current only hides the history; the layer keeps it.
 */
class SkrUndoWidget : public QDockWidget, private Ui::UndoWidget
{
    Q_OBJECT

  public:
    SkrUndoWidget( QWidget *parent, SkrMapCanvas *mapCanvas );
    ~SkrUndoWidget() override;

    //! The stack shown, or null.
    QUndoStack *undoStack() const;
    //! The history view, or null while no stack is shown.
    QUndoView *undoView() const;

  signals:
    //! The shown stack, or its ability to undo or redo, changed.
    void undoStackChanged();

  public slots:
    //! Shows the history of \a layer, or none for null.
    void layerChanged( SkrMapLayer *layer );
    void undoChanged( bool value );
    void redoChanged( bool value );
    //! The shown stack moved: the map is drawn again.
    void indexChanged( int value );
    //! Undoes one step of the shown stack.
    void undo();
    //! Redoes one step of the shown stack.
    void redo();

  protected:
    //! A click or key in the history view moves the stack: the canvas stops drawing first.
    bool eventFilter( QObject *watched, QEvent *event ) override;

  private:
    void showUndoStack( QUndoStack *undoStack );
    void discardUndoStack();
    //! The layers are about to change on this thread: the canvas must not be drawing them.
    void stopCanvasRendering();

    //! Takes the view away (its event filters first) and deletes it.
    void releaseView();

    QPointer<QUndoView> mUndoView;
    QPointer<QUndoStack> mUndoStack;
    QPointer<SkrMapCanvas> mMapCanvas;
};

#endif // SKRUNDOWIDGET_H
