/*
 * Assembles the legend's context menu from three sources: the clicked node, the current selection
 * and a fixed set of tree commands. A layer node adds its own entries through
 * SkrLegendLayer::addLayerMenuEntries(), while entries for groups and missing layers are made
 * here. Actions go to the legend or to the main window, and without a main window its commands are
 * disabled or left out.
 */
#include "skrlegendmenu.h"

#include "skerryapp.h"
#include "skrclipboard.h"
#include "skrlegend.h"
#include "skrlegenditem.h"
#include "skrlegendlayer.h"

#include <QMenu>

QMenu *SkrLegendMenu::build( SkrLegend *legend, QTreeWidgetItem *item, SkrClipboard *clipboard )
{
  QMenu *menu = new QMenu( SkrLegend::tr( "Legend context" ), legend );
  SkerryApp *app = SkerryApp::instance();

  // The cast gives null for empty space as well as for foreign items, so both skip straight to the
  // selection and tree entries.
  if ( SkrLegendItem *node = dynamic_cast<SkrLegendItem *>( item ) )
  {
    const SkrLegendItem::Kind kind = node->legendItemKind();
    if ( kind == SkrLegendItem::KindLayer )
    {
      // The static cast relies on the kind: SkrLegendLayer sets KindLayer in its constructor, and
      // a node of another class must not use that value.
      static_cast<SkrLegendLayer *>( node )->addLayerMenuEntries( menu );
      // Offered just for a nested layer, and not inside an embedded group.
      if ( node->parent() && !legend->insideEmbeddedGroup( node ) )
        QObject::connect( menu->addAction( SkrLegend::tr( "&Make to Toplevel Item" ) ), &QAction::triggered,
                          legend, &SkrLegend::makeToTopLevelItem );
    }
    else if ( kind == SkrLegendItem::KindMissingLayer )
    {
      // a layer that did not load can only be given up (or repaired with its data)
      QAction *remove = menu->addAction( SkerryApp::themeIcon( QStringLiteral( "/mActionRemoveLayer.png" ) ), SkrLegend::tr( "&Remove" ) );
      if ( app )
        QObject::connect( remove, &QAction::triggered, app, qOverload<>( &SkerryApp::removeLayer ) );
      else
        remove->setEnabled( false );
    }
    else if ( kind == SkrLegendItem::KindGroup )
    {
      QObject::connect( menu->addAction( SkerryApp::themeIcon( QStringLiteral( "/mActionZoomToLayer.png" ) ), SkrLegend::tr( "Zoom to Group" ) ),
                        &QAction::triggered, legend, &SkrLegend::legendLayerZoom );
      QAction *remove = menu->addAction( SkerryApp::themeIcon( QStringLiteral( "/mActionRemoveLayer.png" ) ), SkrLegend::tr( "&Remove" ) );
      if ( app )
        QObject::connect( remove, &QAction::triggered, app, qOverload<>( &SkerryApp::removeLayer ) );
      else
        remove->setEnabled( false );
      QObject::connect( menu->addAction( SkerryApp::themeIcon( QStringLiteral( "/mActionSetCRS.png" ) ), SkrLegend::tr( "&Set Group CRS" ) ),
                        &QAction::triggered, legend, &SkrLegend::legendGroupSetCRS );
    }

    // Neither an embedded group nor anything inside one can be renamed here, and a missing layer
    // gets no rename entry either.
    if ( ( kind == SkrLegendItem::KindLayer || kind == SkrLegendItem::KindGroup )
         && !legend->isEmbeddedGroup( node ) && !legend->insideEmbeddedGroup( node ) )
      QObject::connect( menu->addAction( SkrLegend::tr( "Re&name" ) ), &QAction::triggered, legend, &SkrLegend::openEditor );

    // Depends on the selection rather than on the clicked node: grouping needs at least two
    // layers.
    if ( legend->selectedMapLayers().size() > 1 )
      QObject::connect( menu->addAction( SkrLegend::tr( "&Group Selected" ) ), &QAction::triggered,
                        legend, &SkrLegend::groupSelectedLayers );
  }

  // Style commands also follow the selection, so they can appear for a click on empty space while
  // one layer is selected. Pasting is offered only while the clipboard holds a style in the
  // application's own format.
  if ( legend->selectedMapLayers().size() == 1 && app )
  {
    QObject::connect( menu->addAction( SkrLegend::tr( "Copy Style" ) ), &QAction::triggered, app, qOverload<>( &SkerryApp::copyStyle ) );
    if ( clipboard && clipboard->systemClipboardHasFormat( QStringLiteral( "application/skerry.style" ) ) )
      QObject::connect( menu->addAction( SkrLegend::tr( "Paste Style" ) ), &QAction::triggered, app, qOverload<>( &SkerryApp::pasteStyle ) );
  }

  QObject::connect( menu->addAction( SkerryApp::themeIcon( QStringLiteral( "/folder_new.png" ) ), SkrLegend::tr( "&Add New Group" ) ),
                    &QAction::triggered, legend, [legend] { legend->addGroupToCurrentItem( QString() ); } );
  // Expand and collapse act on the whole tree, whatever node was clicked.
  QObject::connect( menu->addAction( SkerryApp::themeIcon( QStringLiteral( "/mActionExpandTree.png" ) ), SkrLegend::tr( "&Expand All" ) ),
                    &QAction::triggered, legend, &SkrLegend::expandAll );
  QObject::connect( menu->addAction( SkerryApp::themeIcon( QStringLiteral( "/mActionCollapseTree.png" ) ), SkrLegend::tr( "&Collapse All" ) ),
                    &QAction::triggered, legend, &SkrLegend::collapseAll );
  QAction *order = menu->addAction( SkerryApp::themeIcon( QStringLiteral( "/mUpdateDrawingOrder.png" ) ), SkrLegend::tr( "&Update Drawing Order" ) );
  order->setCheckable( true );
  // The check mark is read from the legend each time, as the menu is built anew for every call.
  order->setChecked( legend->updateDrawingOrder() );
  QObject::connect( order, &QAction::triggered, legend, &SkrLegend::toggleDrawingOrderUpdate );
  return menu;
}
