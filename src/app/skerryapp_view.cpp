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
#include "skrsponsors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>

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
  SkrMapLayerRegistry::instance()->clearAllLayerCaches();
  SkrMapLayerRegistry::instance()->reloadAllLayers();
  mMapCanvas->refresh();
}

void SkerryApp::stopRendering()
{
  if ( mMapCanvas && mMapCanvas->mapRenderer() && mMapCanvas->mapRenderer()->rendererContext() )
    mMapCanvas->mapRenderer()->rendererContext()->setRenderingStopped( true );
}

void SkerryApp::mapToolChanged( SkrMapTool *tool )
{
  if ( tool && !tool->isEditTool() )
    mNonEditMapTool = tool;
}

bool SkerryApp::saveMapAsImage()
{
  const QPair<QString, QString> choice =
    SkerryGui::getSaveAsImageName( this, tr( "Choose a file name to save the map image as" ) );
  if ( choice.first.isEmpty() )
    return false;

  // a canvas that could not write the file (unknown format, unwritable place) is reported
  if ( !mMapCanvas->saveAsImage( choice.first, nullptr, choice.second ) || !QFileInfo::exists( choice.first ) )
  {
    QMessageBox::warning( this, tr( "Save map image" ), tr( "Could not save the map image to %1" ).arg( choice.first ) );
    return false;
  }
  statusBar()->showMessage( tr( "Saved map image to %1" ).arg( choice.first ) );
  return true;
}

void SkerryApp::toggleFullScreen()
{
  if ( mFullScreenMode )
  {
    if ( mPrevScreenModeMaximized )
    {
      const bool renderFlag = mMapCanvas->renderFlag();
      if ( renderFlag )
        mMapCanvas->setRenderFlag( false );
      showNormal();
      showMaximized();
      if ( renderFlag )
        mMapCanvas->setRenderFlag( true );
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
    if ( isMaximized() )
      mPrevScreenModeMaximized = true;
    showFullScreen();
    mFullScreenMode = true;
  }
}

void SkerryApp::showActiveWindowMinimized()
{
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
  setWindowState( windowState() & ~Qt::WindowMinimized );
  activateWindow();
}

void SkerryApp::openURL( QString url, bool useDocDirectory )
{
  if ( useDocDirectory )
    url = QUrl::fromLocalFile( SkrApplication::pkgDataPath() + QStringLiteral( "/doc/" ) + url ).toString();
  QDesktopServices::openUrl( QUrl( url ) );
}

void SkerryApp::helpSkerryHomePage()
{
  openURL( QSettings().value( QStringLiteral( "/skerry/homePageUrl" ), QStringLiteral( "https://skerry.org" ) ).toString(), false );
}

void SkerryApp::about()
{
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
  stopCanvasDrawing();
  QMenu *menu = SkrLegendMenu::build( mMapLegend, item, clipboard() );
  menu->exec( globalPos );
  delete menu;
}

void SkerryApp::legendDoubleClicked()
{
  const int action = QSettings().value( QStringLiteral( "/skerry/legendDoubleClickAction" ), 0 ).toInt();
  // the properties dialogs and the attribute table answer through their actions
  QAction *target = action == 0 ? mActionLayerProperties : action == 1 ? mActionOpenTable : nullptr;
  if ( target && target->isEnabled() )
    target->trigger();
}
