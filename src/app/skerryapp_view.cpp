// View, tool and window commands of the main window: navigation, map tools, the map image,
// full screen, the about, sponsors and bookmarks windows, and the layer tree's context menu.

#include "skerryapp.h"

#include "skerrygui.h"
#include "skrabout.h"
#include "skrapplication.h"
#include "skrbookmarks.h"
#include "skrclipboard.h"
#include "skrlegend.h"
#include "skrlegendlayer.h"
#include "skrlegendmenu.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptool.h"
#include "skrshowntext.h"
#include "skrsponsors.h"
#include "skrstylev2.h"
#include "skrstylev2managerdialog.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>

// Carries out the navigation, map tool, window and help commands, mostly by passing them on to the
// canvas, the legend or a dialog. Tool commands go through setCanvasMapTool(), and the canvas
// reports the new tool back to mapToolChanged(), which remembers the last one that does not edit.
// connectLayerViewNetworkActions() ties the actions to these methods and to layer commands, so the
// actions, the canvas and the legend must exist before it runs. Full screen state is held in two
// flags shared by successive calls of toggleFullScreen().
void SkerryApp::setCanvasMapTool( SkrMapTool *tool )
{
  // tools of subsystems that are not part of this build are null: nothing to select
  if ( tool && mMapCanvas )
    mMapCanvas->setMapTool( tool );
}

void SkerryApp::zoomIn()
{
  SkrDebug( QStringLiteral( "Setting map tool to zoomIn" ) );
  setCanvasMapTool( mMapTools.mZoomIn );
}

void SkerryApp::zoomOut()
{
  setCanvasMapTool( mMapTools.mZoomOut );
}

void SkerryApp::pan()
{
  setCanvasMapTool( mMapTools.mPan );
}

void SkerryApp::zoomFull()
{
  mMapCanvas->zoomToFullExtent();
}

void SkerryApp::zoomToPrevious()
{
  mMapCanvas->zoomToPreviousExtent();
}

void SkerryApp::zoomToNext()
{
  mMapCanvas->zoomToNextExtent();
}

void SkerryApp::zoomToSelected()
{
  mMapCanvas->zoomToSelected();
}

void SkerryApp::panToSelected()
{
  mMapCanvas->panToSelected();
}

void SkerryApp::zoomToLayerExtent()
{
  if ( mMapLegend )
    mMapLegend->legendLayerZoom();
}

void SkerryApp::zoomActualSize()
{
  if ( mMapLegend )
    mMapLegend->legendLayerZoomNative();
}

void SkerryApp::refreshMapCanvas()
{
  // The caches are cleared and the layers reloaded before the refresh, so that the redraw does not
  // reuse old images.
  SkrMapLayerRegistry::instance()->clearAllLayerCaches();
  SkrMapLayerRegistry::instance()->reloadAllLayers();
  mMapCanvas->refresh();
}

void SkerryApp::stopRendering()
{
  // This only sets a flag in the render context, so drawing may still be running when it returns.
  // The whole chain is tested because the button can be clicked when no context exists.
  if ( mMapCanvas && mMapCanvas->mapRenderer() && mMapCanvas->mapRenderer()->rendererContext() )
    mMapCanvas->mapRenderer()->rendererContext()->setRenderingStopped( true );
}

void SkerryApp::mapToolChanged( SkrMapTool *tool )
{
  // Edit tools and null are passed over, so mNonEditMapTool keeps the last tool that can be
  // returned to after editing.
  if ( tool && !tool->isEditTool() )
    mNonEditMapTool = tool;
}

// Returns false both for a cancelled choice and for a failed write; only the second shows a
// warning.
bool SkerryApp::saveMapAsImage()
{
  const QPair<QString, QString> choice =
    SkerryGui::getSaveAsImageName( this, tr( "Choose a file name to save the map image as" ) );
  if ( choice.first.isEmpty() )
    return false;

  // a canvas that could not write the file (unknown format, unwritable place) is reported
  QString error;
  // The second part of the choice is passed as the image format. The canvas reporting success is
  // not enough, the file must also be there afterwards.
  if ( !mMapCanvas->saveAsImage( choice.first, nullptr, choice.second, &error ) || !QFileInfo::exists( choice.first ) )
  {
    SkrShownText::warning( this, tr( "Save map image" ), error.isEmpty() ? tr( "Could not save the map image to %1" ).arg( choice.first ) : error );
    return false;
  }
  statusBar()->showMessage( tr( "Saved map image to %1" ).arg( choice.first ) );
  return true;
}

void SkerryApp::showStyleManagerV2()
{
  SkrStyleV2ManagerDialog dialog( SkrStyleV2::defaultStyle(), this );
  dialog.exec();
}

// Leaving full screen returns to the maximized or normal state that was noted on entry.
void SkerryApp::toggleFullScreen()
{
  if ( mFullScreenMode )
  {
    if ( mPrevScreenModeMaximized )
    {
      const bool renderFlag = mMapCanvas->renderFlag();
      // Going through the normal size resizes the window twice. Rendering is held back so the map
      // is not drawn for the size in between, and is switched on again only if it was on before.
      if ( renderFlag )
        mMapCanvas->setRenderFlag( false );
      showNormal();
      showMaximized();
      if ( renderFlag )
        mMapCanvas->setRenderFlag( true );
      // Entering full screen only ever sets this flag, so it must be cleared here; otherwise a
      // window that was normal next time would come back maximized.
      mPrevScreenModeMaximized = false;
    }
    else
    {
      showNormal();
    }
    mFullScreenMode = false;
  }
  else
  {
    // Noted before showFullScreen(), while the window still has its earlier state.
    if ( isMaximized() )
      mPrevScreenModeMaximized = true;
    showFullScreen();
    mFullScreenMode = true;
  }
}

void SkerryApp::showActiveWindowMinimized()
{
  // The active window can be a dialog instead of the main window, and is null when another
  // application has the focus.
  if ( QWidget *window = QApplication::activeWindow() )
    window->showMinimized();
}

void SkerryApp::toggleActiveWindowMaximized()
{
  if ( QWidget *window = QApplication::activeWindow() )
  {
    if ( window->isMaximized() )
      window->showNormal();
    else
      window->showMaximized();
  }
}

void SkerryApp::activate()
{
  raise();
  // Only the minimized bit is removed, so a window that was maximized before comes back maximized.
  setWindowState( windowState() & ~Qt::WindowMinimized );
  activateWindow();
}

// With useDocDirectory the text is a path below the installed doc directory, such as
// api/index.html, and becomes a file URL. Otherwise it must already be a complete URL.
void SkerryApp::openURL( QString url, bool useDocDirectory )
{
  if ( useDocDirectory )
    url = QUrl::fromLocalFile( SkrApplication::pkgDataPath() + QStringLiteral( "/doc/" ) + url ).toString();
  QDesktopServices::openUrl( QUrl( url ) );
}

void SkerryApp::helpContents()
{
  openURL( QStringLiteral( "index.html" ), true );
}

void SkerryApp::apiDocumentation()
{
  // An installed copy is preferred; the online address, which a setting can replace, is used only
  // without one.
  if ( QFileInfo::exists( SkrApplication::pkgDataPath() + QStringLiteral( "/doc/api/index.html" ) ) )
    openURL( QStringLiteral( "api/index.html" ), true );
  else
    openURL( QSettings().value( QStringLiteral( "/skerry/apiDocumentationUrl" ), QStringLiteral( "https://skerry.org/api/" ) ).toString(), false );
}

void SkerryApp::helpSkerryHomePage()
{
  openURL( QSettings().value( QStringLiteral( "/skerry/homePageUrl" ), QStringLiteral( "https://skerry.org" ) ).toString(), false );
}

void SkerryApp::about()
{
  // The window is built at the first call and then kept, so later calls just bring it to the front
  // and the wait cursor is needed only once.
  if ( !mAboutDialog )
  {
    QApplication::setOverrideCursor( Qt::WaitCursor );
    mAboutDialog = new SkrAbout( this );
    mAboutDialog->setVersionHtml( SkrAbout::versionHtml() );
    QApplication::restoreOverrideCursor();
  }
  mAboutDialog->show();
  mAboutDialog->raise();
  mAboutDialog->activateWindow();
}

void SkerryApp::sponsors()
{
  SkrSponsors *dialog = new SkrSponsors( this );
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void SkerryApp::showBookmarks()
{
  SkrBookmarks::showBookmarks( mMapCanvas, this );
}

void SkerryApp::newBookmark()
{
  SkrBookmarks::newBookmark( mMapCanvas, this );
}

void SkerryApp::showLegendContextMenu( QTreeWidgetItem *item, const QPoint &globalPos )
{
  if ( !mMapLegend || !mMapCanvas )
    return;
  // Drawing is stopped first because exec() runs an event loop of its own, and the chosen entry is
  // carried out before it returns.
  stopCanvasDrawing();
  QMenu *menu = SkrLegendMenu::build( mMapLegend, item, clipboard() );
  menu->exec( globalPos );
  // The built menu belongs to this method, and exec() has returned by now, so nothing is still
  // showing it.
  delete menu;
}

void SkerryApp::legendDoubleClicked()
{
  // 0, the default, opens the layer properties and 1 the attribute table; other values make a
  // double click do nothing.
  const int action = QSettings().value( QStringLiteral( "/skerry/legendDoubleClickAction" ), 0 ).toInt();
  // the properties dialogs and the attribute table answer through their actions
  QAction *target = action == 0 ? mActionLayerProperties : action == 1 ? mActionOpenTable : nullptr;
  if ( target && target->isEnabled() )
    target->trigger();
}

// ---- connecting the commands

void SkerryApp::connectLayerViewNetworkActions()
{
  // layer and feature commands: their enabled state follows the current layer
  connect( mActionCutFeatures, &QAction::triggered, this, qOverload<>( &SkerryApp::editCut ) );
  // Several of these slots have further overloads with parameters; the empty qOverload picks the
  // one without any.
  connect( mActionCopyFeatures, &QAction::triggered, this, qOverload<>( &SkerryApp::editCopy ) );
  connect( mActionPasteFeatures, &QAction::triggered, this, qOverload<>( &SkerryApp::editPaste ) );
  connect( mActionDeleteSelected, &QAction::triggered, this, qOverload<>( &SkerryApp::deleteSelected ) );
  connect( mActionMergeFeatures, &QAction::triggered, this, &SkerryApp::mergeSelectedFeatures );
  connect( mActionMergeFeatureAttributes, &QAction::triggered, this, &SkerryApp::mergeAttributesOfSelectedFeatures );
  connect( mActionCopyStyle, &QAction::triggered, this, qOverload<>( &SkerryApp::copyStyle ) );
  connect( mActionPasteStyle, &QAction::triggered, this, qOverload<>( &SkerryApp::pasteStyle ) );
  connect( mActionSaveEdits, &QAction::triggered, this, qOverload<>( &SkerryApp::saveEdits ) );
  connect( mActionToggleEditing, &QAction::triggered, this, qOverload<>( &SkerryApp::toggleEditing ) );
  connect( mActionLayerSaveAs, &QAction::triggered, this, &SkerryApp::saveAsVectorFile );
  connect( mActionLayerSelectionSaveAs, &QAction::triggered, this, &SkerryApp::saveSelectionAsVectorFile );
  connect( mActionRemoveLayer, &QAction::triggered, this, &SkerryApp::removeLayer );
  connect( mActionOpenTable, &QAction::triggered, this, &SkerryApp::attributeTable );
  connect( mActionSetLayerCRS, &QAction::triggered, this, &SkerryApp::setLayerCRS );
  connect( mActionSetProjectCRSFromLayer, &QAction::triggered, this, &SkerryApp::setProjectCRSFromLayer );
  connect( mActionLayerSubsetString, &QAction::triggered, this, &SkerryApp::layerSubsetString );
  connect( mActionLayerProperties, &QAction::triggered, this, &SkerryApp::layerProperties );
  connect( mActionAddToOverview, &QAction::triggered, this, &SkerryApp::isInOverview );
  connect( mActionFullHistogramStretch, &QAction::triggered, this, &SkerryApp::fullHistogramStretch );
  connect( mActionLocalHistogramStretch, &QAction::triggered, this, &SkerryApp::localHistogramStretch );

  // commands on every layer of the tree, whichever is current: no layer rule switches them
  // off, and with no layer they change nothing
  const QList<QPair<QAction *, void ( SkerryApp::* )()>> allLayers
  {
    { mActionAddAllToOverview, &SkerryApp::addAllToOverview }, { mActionRemoveAllFromOverview, &SkerryApp::removeAllFromOverview },
    { mActionShowAllLayers, &SkerryApp::showAllLayers }, { mActionHideAllLayers, &SkerryApp::hideAllLayers },
    { mActionDeselectAll, &SkerryApp::deselectAll },
  };
  // Connecting and enabling in one loop means an action added to the table gets both.
  for ( const auto &entry : allLayers )
  {
    connect( entry.first, &QAction::triggered, this, entry.second );
    entry.first->setEnabled( true );
  }
  // view, window, bookmark and help commands: always available
  const QList<QPair<QAction *, void ( SkerryApp::* )()>> always
  {
    { mActionPan, &SkerryApp::pan }, { mActionZoomIn, &SkerryApp::zoomIn }, { mActionZoomOut, &SkerryApp::zoomOut },
    { mActionZoomFullExtent, &SkerryApp::zoomFull }, { mActionZoomToLayer, &SkerryApp::zoomToLayerExtent },
    { mActionZoomToSelected, &SkerryApp::zoomToSelected }, { mActionPanToSelected, &SkerryApp::panToSelected },
    { mActionZoomLast, &SkerryApp::zoomToPrevious }, { mActionZoomNext, &SkerryApp::zoomToNext },
    { mActionZoomActualSize, &SkerryApp::zoomActualSize }, { mActionDraw, &SkerryApp::refreshMapCanvas },
    { mActionToggleFullScreen, &SkerryApp::toggleFullScreen }, { mActionNewBookmark, &SkerryApp::newBookmark },
    { mActionShowBookmarks, &SkerryApp::showBookmarks }, { mActionSkerryHomePage, &SkerryApp::helpSkerryHomePage },
    { mActionHelpContents, &SkerryApp::helpContents }, { mActionHelpAPI, &SkerryApp::apiDocumentation },
    { mActionCheckSkerryVersion, &SkerryApp::checkSkerryVersion }, { mActionAbout, &SkerryApp::about },
    { mActionSponsors, &SkerryApp::sponsors }, { mActionStyleManagerV2, &SkerryApp::showStyleManagerV2 },
  };
  // The help contents action is enabled here with the rest and then set again by its own test
  // below, so that test has to stay after this loop.
  for ( const auto &entry : always )
  {
    connect( entry.first, &QAction::triggered, this, entry.second );
    entry.first->setEnabled( true );
  }
  // The method returns a bool, so it does not fit the table of void methods above and is wrapped
  // here, with its result dropped.
  connect( mActionSaveMapAsImage, &QAction::triggered, this, [this] { saveMapAsImage(); } );
  mActionSaveMapAsImage->setEnabled( true );
  // the help is read from the installation: without its index there is nothing to show
  mActionHelpContents->setEnabled( QFileInfo::exists( SkrApplication::pkgDataPath() + QStringLiteral( "/doc/index.html" ) ) );

  connect( mMapCanvas, &SkrMapCanvas::mapToolSet, this, &SkerryApp::mapToolChanged );
  connect( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layersWillBeRemoved, this, &SkerryApp::removingLayers );
  connect( mMapLegend, &SkrLegend::contextMenuRequested, this, &SkerryApp::showLegendContextMenu );
  connect( mMapLegend, &SkrLegend::doubleClickActionRequested, this, &SkerryApp::legendDoubleClicked );

  // The layer commands at the top were connected but not enabled, so their first state is set here
  // from the current layer, once everything is connected.
  activateDeactivateLayerRelatedActions( activeLayer() );
}
