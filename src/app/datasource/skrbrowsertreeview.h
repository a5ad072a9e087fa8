#ifndef SKRBROWSERTREEVIEW_H
#define SKRBROWSERTREEVIEW_H

#include <QTreeView>

/**
 * The tree of the browser dock: items are dragged out of it (as layer lists) and layer
 * lists may be dropped onto it; other drags are not accepted as drops.
 */
class SkrBrowserTreeView : public QTreeView
{
    Q_OBJECT

  public:
    explicit SkrBrowserTreeView( QWidget *parent = nullptr );
    ~SkrBrowserTreeView() override;

  protected:
    void dragEnterEvent( QDragEnterEvent *e ) override;
    void dragMoveEvent( QDragMoveEvent *e ) override;
};

#endif // SKRBROWSERTREEVIEW_H
