/*
 * Sets up a headerless tree with extended selection and filters drops in two steps: a drag is let
 * in on entry, then judged on each move by its mime data.
 */
#include "skrbrowsertreeview.h"

#include "skrmimedatautils.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QMimeData>

SkrBrowserTreeView::SkrBrowserTreeView( QWidget *parent )
  : QTreeView( parent )
{
  setDragDropMode( QTreeView::DragDrop );
  setSelectionMode( QAbstractItemView::ExtendedSelection );
  setContextMenuPolicy( Qt::CustomContextMenu );
  setHeaderHidden( true );
  setDropIndicatorShown( true );
}

SkrBrowserTreeView::~SkrBrowserTreeView() = default;

void SkrBrowserTreeView::dragEnterEvent( QDragEnterEvent *e )
{
  // whether it may be dropped is decided while it moves over the items
  e->accept();
}

void SkrBrowserTreeView::dragMoveEvent( QDragMoveEvent *e )
{
  // The base class sets the event's acceptance itself, so the refusal must follow it.
  QTreeView::dragMoveEvent( e );
  if ( !SkrMimeDataUtils::isUriList( e->mimeData() ) )
    e->ignore();
}
