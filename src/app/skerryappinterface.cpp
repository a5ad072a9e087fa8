/*
 * Carries plugin calls to the running main window and carries the window's signals back to
 * plugins. Most methods hand their arguments straight to SkerryApp and return its answer; a few
 * first fill in a layer name, drop a null layer or collect a list. The constructor wires the
 * return path, after which each relayed signal is emitted again from this object. Menus, tool bars
 * and actions are looked up in the main window on every call, so no copy is kept here. Shortcut
 * registration goes to the global shortcuts manager instead of the window.
 */
#include "skerryappinterface.h"

#include "skrshortcutsmanager.h"
#include "skrcomposer.h"
#include "skrfeatureaction.h"

#include "skerryapp.h"
#include "skrlegend.h"
#include "skrlogger.h"
#include "skrmaplayer.h"
#include "skrrasterlayer.h"
#include "skrvectorlayer.h"

#include <QFileInfo>
#include <QMetaObject>

// The application pointer must not be null, because it is dereferenced while the members are being
// initialised, before the body runs. The legend has to exist by then as well: it is asked for here
// only, so a legend created later would have no layer-change relay. Every connection joins a
// signal to a signal, so no slot is needed to pass the arguments on.
SkerryAppInterface::SkerryAppInterface( SkerryApp *app )
  : mApp( app )
  , mLegendInterface( app->legend() )
{
  // The legend, not the window, is the source of layer changes. The relayed signal belongs to the
  // base class, so plugins can connect to it knowing only SkerryInterface.
  if ( SkrLegend *legend = app->legend() )
    connect( legend, &SkrLegend::currentLayerChanged, this, &SkerryInterface::currentLayerChanged );
  // This signal is declared in SkerryAppInterface itself, unlike the relays below, which name
  // inherited signals.
  connect( app, &SkerryApp::currentThemeChanged, this, &SkerryAppInterface::currentThemeChanged );
  // by name: the composer view is a type the application does not know whole yet
  connect( app, SIGNAL( composerAdded( SkrComposerView * ) ), this, SIGNAL( composerAdded( SkrComposerView * ) ) );
  // Connections by name are matched at run time, so a misspelled signature still compiles and
  // merely fails to connect with a Qt warning. With both objects in one thread the relay is
  // synchronous: directly connected plugin slots finish before the window's emit returns. A queued
  // connection would lose that ordering, which matters for a signal announcing a removal.
  connect( app, SIGNAL( composerWillBeRemoved( SkrComposerView * ) ), this, SIGNAL( composerWillBeRemoved( SkrComposerView * ) ) );
  // Signals are not replayed, so this one reaches plugins only if the interface was constructed,
  // and the plugin connected, before the window emitted it.
  connect( app, &SkerryApp::initializationCompleted, this, &SkerryInterface::initializationCompleted );
  connect( app, &SkerryApp::newProject, this, &SkerryInterface::newProjectCreated );
  connect( app, &SkerryApp::projectRead, this, &SkerryInterface::projectRead );
}

// The main window is not deleted here, since the pointer is only borrowed. The legend interface
// goes with this object as a plain member, and QObject drops the relay connections by itself.
SkerryAppInterface::~SkerryAppInterface() = default;

// Hands out the address of a member, so the pointer stays the same for the life of this object and
// becomes invalid with it. Callers must not delete it.
SkrLegendInterface *SkerryAppInterface::legendInterface()
{
  return &mLegendInterface;
}

void SkerryAppInterface::zoomFull()
{
  mApp->zoomFull();
}

void SkerryAppInterface::zoomToPrevious()
{
  mApp->zoomToPrevious();
}

void SkerryAppInterface::zoomToNext()
{
  mApp->zoomToNext();
}

void SkerryAppInterface::zoomToLayerExtent()
{
  mApp->zoomToLayerExtent();
}

// The fallback name is worked out from the text of the path alone, so the file need not exist. For
// example, an empty name with "/data/roads.north.shp" gives "roads.north", while a given name is
// passed on untouched.
SkrVectorLayer *SkerryAppInterface::addVectorLayer( const QString &vectorLayerPath, const QString &baseName, const QString &providerKey )
{
  // without a name the layer is called after its file, without the last extension only
  const QString name = baseName.isEmpty() ? QFileInfo( vectorLayerPath ).completeBaseName() : baseName;
  return mApp->addVectorLayer( vectorLayerPath, name, providerKey );
}

// Unlike the two-argument form, this one passes the name on as it is, even when empty: a service
// URL is no file path to take a name from.
SkrRasterLayer *SkerryAppInterface::addRasterLayer( const QString &url, const QString &baseName, const QString &providerKey,
    const QStringList &layers, const QStringList &styles, const QString &format, const QString &crs )
{
  return mApp->addRasterLayer( url, baseName, providerKey, layers, styles, format, crs );
}

// Uses the same naming rule as addVectorLayer: "/data/dem.tif" with an empty name becomes "dem".
SkrRasterLayer *SkerryAppInterface::addRasterLayer( const QString &rasterLayerPath, const QString &baseName )
{
  const QString name = baseName.isEmpty() ? QFileInfo( rasterLayerPath ).completeBaseName() : baseName;
  // The three arguments pick a different overload of the main window's method from the one the
  // seven-argument form calls, so changing their number or types may change which is chosen.
  return mApp->addRasterLayer( rasterLayerPath, name, true );
}

bool SkerryAppInterface::addProject( const QString &project )
{
  return mApp->addProject( project );
}

// Default arguments follow the static type of the caller's pointer, not the override that runs. A
// plugin calling through SkerryInterface gets the default declared there, so the defaults in the
// two classes have to be kept in step.
void SkerryAppInterface::fileNew( bool promptToSaveFlag )
{
  mApp->fileNew( promptToSaveFlag );
}

SkrMapLayer *SkerryAppInterface::activeLayer()
{
  return mApp->activeLayer();
}

bool SkerryAppInterface::setActiveLayer( SkrMapLayer *layer )
{
  return mApp->setActiveLayer( layer );
}

// The result is a constant 0, here and in the raster, vector, database and web variants, so
// callers can read neither a position nor a status from it. Each add method has a matching remove
// method that calls its own counterpart in the window, so an action should leave by the same pair
// it came in through.
int SkerryAppInterface::addPluginToolBarIcon( QAction *action )
{
  mApp->addPluginToolBarIcon( action );
  return 0;
}

void SkerryAppInterface::removePluginToolBarIcon( QAction *action )
{
  mApp->removePluginToolBarIcon( action );
}

int SkerryAppInterface::addRasterToolBarIcon( QAction *action )
{
  mApp->addRasterToolBarIcon( action );
  return 0;
}

void SkerryAppInterface::removeRasterToolBarIcon( QAction *action )
{
  mApp->removeRasterToolBarIcon( action );
}

int SkerryAppInterface::addVectorToolBarIcon( QAction *action )
{
  mApp->addVectorToolBarIcon( action );
  return 0;
}

void SkerryAppInterface::removeVectorToolBarIcon( QAction *action )
{
  mApp->removeVectorToolBarIcon( action );
}

int SkerryAppInterface::addDatabaseToolBarIcon( QAction *action )
{
  mApp->addDatabaseToolBarIcon( action );
  return 0;
}

void SkerryAppInterface::removeDatabaseToolBarIcon( QAction *action )
{
  mApp->removeDatabaseToolBarIcon( action );
}

int SkerryAppInterface::addWebToolBarIcon( QAction *action )
{
  mApp->addWebToolBarIcon( action );
  return 0;
}

void SkerryAppInterface::removeWebToolBarIcon( QAction *action )
{
  mApp->removeWebToolBarIcon( action );
}

QToolBar *SkerryAppInterface::addToolBar( const QString &name )
{
  return mApp->addToolBar( name );
}

SkrMapCanvas *SkerryAppInterface::mapCanvas()
{
  return mApp->mapCanvas();
}

// The window itself is returned as a plain QWidget, which lets plugins use it as a dialog parent
// without knowing SkerryApp. The conversion needs the full class definition, hence the include of
// skerryapp.h.
QWidget *SkerryAppInterface::mainWindow()
{
  return mApp;
}

// Builds a fresh list on each call, so a caller may change it without affecting the application.
// The composers come from a QSet, whose iteration order is unspecified, so the position of a view
// in the list means nothing.
QList<SkrComposerView *> SkerryAppInterface::composerViews()
{
  QList<SkrComposerView *> views;
  // The const local keeps the range loop from detaching the implicitly shared set, which would
  // copy it.
  const QSet<SkrComposer *> composers = mApp->composerWindows();
  for ( SkrComposer *composer : composers )
  {
    // A composer without a view is left out, so three windows of which one has no view give a list
    // of two, and callers get no null entries.
    if ( composer->composerView() )
      views << composer->composerView();
  }
  return views;
}

// The order of arguments, menu name and then action, is the same in all the plugin menu methods
// below. They differ only in which method of the main window they reach.
void SkerryAppInterface::addPluginToMenu( const QString &name, QAction *action )
{
  mApp->addPluginToMenu( name, action );
}

void SkerryAppInterface::removePluginMenu( const QString &name, QAction *action )
{
  mApp->removePluginMenu( name, action );
}

void SkerryAppInterface::insertAddLayerAction( QAction *action )
{
  mApp->insertAddLayerAction( action );
}

void SkerryAppInterface::removeAddLayerAction( QAction *action )
{
  mApp->removeAddLayerAction( action );
}

void SkerryAppInterface::addPluginToDatabaseMenu( const QString &name, QAction *action )
{
  mApp->addPluginToDatabaseMenu( name, action );
}

void SkerryAppInterface::removePluginDatabaseMenu( const QString &name, QAction *action )
{
  mApp->removePluginDatabaseMenu( name, action );
}

void SkerryAppInterface::addPluginToRasterMenu( const QString &name, QAction *action )
{
  mApp->addPluginToRasterMenu( name, action );
}

void SkerryAppInterface::removePluginRasterMenu( const QString &name, QAction *action )
{
  mApp->removePluginRasterMenu( name, action );
}

void SkerryAppInterface::addPluginToVectorMenu( const QString &name, QAction *action )
{
  mApp->addPluginToVectorMenu( name, action );
}

void SkerryAppInterface::removePluginVectorMenu( const QString &name, QAction *action )
{
  mApp->removePluginVectorMenu( name, action );
}

void SkerryAppInterface::addPluginToWebMenu( const QString &name, QAction *action )
{
  mApp->addPluginToWebMenu( name, action );
}

void SkerryAppInterface::removePluginWebMenu( const QString &name, QAction *action )
{
  mApp->removePluginWebMenu( name, action );
}

void SkerryAppInterface::addDockWidget( Qt::DockWidgetArea area, QDockWidget *dockwidget )
{
  mApp->addDockWidget( area, dockwidget );
}

// Qt takes the dock widget out of the layout and hides it but does not delete it, so it still has
// to be disposed of by whoever is responsible for it.
void SkerryAppInterface::removeDockWidget( QDockWidget *dockwidget )
{
  // The qualified call goes straight to Qt's implementation and bypasses any method of the same
  // name in SkerryApp.
  mApp->QMainWindow::removeDockWidget( dockwidget );
}

// Asks the main window for its legend at the time of the call and gives up silently if there is
// none. The layer is passed by its id, not by pointer.
void SkerryAppInterface::refreshLayerSymbology( SkrMapLayer *layer )
{
  if ( !layer || !mApp || !mApp->legend() )
    return;
  mApp->legend()->refreshLayerSymbology( layer->id(), true );
}

// Reaches the dialog by method name through Qt's meta-object system, so this compiles whether or
// not the window has such a slot. The price is that renaming the slot or changing its parameter
// type gives no compile error, only the debug message below.
void SkerryAppInterface::openLayerProperties( SkrMapLayer *layer )
{
  // The lookup string has to be in Qt's normalised form, without a space before the asterisk.
  // Looking up first avoids the warning invokeMethod prints for an unknown method, and the short
  // circuit then skips the call. A direct connection runs the slot before this method returns. The
  // layer's id is read only when no slot was run, so a dialog that has been open cannot affect it.
  if ( !layer || !mApp )
    return;
  // the properties dialogs are the main window's; without them there is nothing to open
  if ( mApp->metaObject()->indexOfMethod( "openLayerProperties(SkrMapLayer*)" ) < 0
       || !QMetaObject::invokeMethod( mApp, "openLayerProperties", Qt::DirectConnection, Q_ARG( SkrMapLayer *, layer ) ) )
    SkrDebug( QStringLiteral( "no layer properties dialog for %1" ).arg( layer->id() ) );
}

// A null layer is dropped here, so the main window's method receives only non-null layers.
void SkerryAppInterface::openAttributeTable( SkrMapLayer *layer )
{
  if ( !layer )
    return;
  mApp->openAttributeTable( layer );
}

void SkerryAppInterface::addWindowMenuEntry( QAction *action )
{
  // Marks the parameter as deliberately unused, which keeps the compiler from warning about it.
  Q_UNUSED( action )
}

void SkerryAppInterface::removeWindowMenuEntry( QAction *action )
{
  Q_UNUSED( action )
}

// Does not involve the main window: the manager is shared by the whole application, and its result
// is returned unchanged. The call is undone with unregisterShortcutAction, passing the same
// action.
bool SkerryAppInterface::registerShortcutAction( QAction *action, const QString &defaultShortcut )
{
  return SkrShortcutsManager::globalManager()->trackAction( action, defaultShortcut );
}

bool SkerryAppInterface::unregisterShortcutAction( QAction *action )
{
  return SkrShortcutsManager::globalManager()->untrackAction( action );
}

void SkerryAppInterface::openURL( const QString &url, bool useSkerryDocDirectory )
{
  mApp->openURL( url, useSkerryDocDirectory );
}

// Menus and tool bars are handed out as the window's own objects, not copies, so what a plugin
// changes in them shows up in the application.
QMenu *SkerryAppInterface::fileMenu() { return mApp->mFileMenu; }
QMenu *SkerryAppInterface::editMenu() { return mApp->mEditMenu; }
QMenu *SkerryAppInterface::viewMenu() { return mApp->mViewMenu; }
QMenu *SkerryAppInterface::layerMenu() { return mApp->mLayerMenu; }
QMenu *SkerryAppInterface::settingsMenu() { return mApp->mSettingsMenu; }
QMenu *SkerryAppInterface::pluginMenu() { return mApp->mPluginMenu; }
QMenu *SkerryAppInterface::rasterMenu() { return mApp->mRasterMenu; }
QMenu *SkerryAppInterface::databaseMenu() { return mApp->databaseMenu(); }
QMenu *SkerryAppInterface::vectorMenu() { return mApp->vectorMenu(); }
QMenu *SkerryAppInterface::webMenu() { return mApp->webMenu(); }
QMenu *SkerryAppInterface::rightAnchorMenu() { return mApp->rightAnchorMenu(); }
// Callers have to test this result before using it. It fits the two window menu entry methods
// above, which likewise have no menu to work on.
QMenu *SkerryAppInterface::windowMenu() { return nullptr; }
QMenu *SkerryAppInterface::helpMenu() { return mApp->mHelpMenu; }

QToolBar *SkerryAppInterface::fileToolBar() { return mApp->mFileToolBar; }
QToolBar *SkerryAppInterface::layerToolBar() { return mApp->mLayerToolBar; }
QToolBar *SkerryAppInterface::mapNavToolBar() { return mApp->mMapNavToolBar; }
QToolBar *SkerryAppInterface::digitizeToolBar() { return mApp->mDigitizeToolBar; }
QToolBar *SkerryAppInterface::advancedDigitizeToolBar() { return mApp->mAdvancedDigitizeToolBar; }
QToolBar *SkerryAppInterface::attributesToolBar() { return mApp->mAttributesToolBar; }
QToolBar *SkerryAppInterface::pluginToolBar() { return mApp->mPluginToolBar; }
QToolBar *SkerryAppInterface::helpToolBar() { return mApp->mHelpToolBar; }
QToolBar *SkerryAppInterface::rasterToolBar() { return mApp->mRasterToolBar; }
QToolBar *SkerryAppInterface::vectorToolBar() { return mApp->mVectorToolBar; }
QToolBar *SkerryAppInterface::databaseToolBar() { return mApp->mDatabaseToolBar; }
QToolBar *SkerryAppInterface::webToolBar() { return mApp->mWebToolBar; }

// Reserved accessors keep the positions of actions that no longer exist and return null.
QAction *SkerryAppInterface::actionNewProject() { return mApp->mActionNewProject; }
QAction *SkerryAppInterface::actionOpenProject() { return mApp->mActionOpenProject; }
// The separator accessors return null, with actionPluginsStartSeparator as the one exception, so
// code that inserts before a separator has to check the pointer first.
QAction *SkerryAppInterface::actionFileSeparator1() { return nullptr; }
QAction *SkerryAppInterface::actionSaveProject() { return mApp->mActionSaveProject; }
QAction *SkerryAppInterface::actionSaveProjectAs() { return mApp->mActionSaveProjectAs; }
QAction *SkerryAppInterface::actionSaveMapAsImage() { return mApp->mActionSaveMapAsImage; }
QAction *SkerryAppInterface::actionFileSeparator2() { return nullptr; }
QAction *SkerryAppInterface::actionProjectProperties() { return mApp->mActionProjectProperties; }
QAction *SkerryAppInterface::actionFileSeparator3() { return nullptr; }
QAction *SkerryAppInterface::actionNewPrintComposer() { return mApp->mActionNewPrintComposer; }
QAction *SkerryAppInterface::actionFileSeparator4() { return nullptr; }
QAction *SkerryAppInterface::actionExit() { return mApp->mActionExit; }
QAction *SkerryAppInterface::actionCutFeatures() { return mApp->mActionCutFeatures; }
QAction *SkerryAppInterface::actionCopyFeatures() { return mApp->mActionCopyFeatures; }
QAction *SkerryAppInterface::actionPasteFeatures() { return mApp->mActionPasteFeatures; }
QAction *SkerryAppInterface::actionEditSeparator1() { return nullptr; }
QAction *SkerryAppInterface::actionAddFeature() { return mApp->mActionAddFeature; }
// Point, line and polygon capture share the one add-feature action. A plugin that connects a slot
// to all three accessors makes three connections to the same object, and a single trigger then
// runs the slot three times.
QAction *SkerryAppInterface::actionCapturePoint() { return mApp->mActionAddFeature; }
QAction *SkerryAppInterface::actionCaptureLine() { return mApp->mActionAddFeature; }
QAction *SkerryAppInterface::actionCapturePolygon() { return mApp->mActionAddFeature; }
QAction *SkerryAppInterface::actionDeleteSelected() { return mApp->mActionDeleteSelected; }
QAction *SkerryAppInterface::actionMoveFeature() { return mApp->mActionMoveFeature; }
QAction *SkerryAppInterface::actionSplitFeatures() { return mApp->mActionSplitFeatures; }
// The three vertex accessors are reserved ones and return null, whereas actionNodeTool returns a
// real action.
QAction *SkerryAppInterface::actionAddVertex() { return nullptr; }
QAction *SkerryAppInterface::actionMoveVertex() { return nullptr; }
QAction *SkerryAppInterface::actionDeleteVertex() { return nullptr; }
QAction *SkerryAppInterface::actionAddRing() { return mApp->mActionAddRing; }
QAction *SkerryAppInterface::actionAddPart() { return mApp->mActionAddPart; }
// Yields the same action as actionAddPart, so disabling or hiding one affects the other.
QAction *SkerryAppInterface::actionAddIsland() { return mApp->mActionAddPart; }
QAction *SkerryAppInterface::actionSimplifyFeature() { return mApp->mActionSimplifyFeature; }
QAction *SkerryAppInterface::actionDeleteRing() { return mApp->mActionDeleteRing; }
QAction *SkerryAppInterface::actionDeletePart() { return mApp->mActionDeletePart; }
QAction *SkerryAppInterface::actionNodeTool() { return mApp->mActionNodeTool; }
QAction *SkerryAppInterface::actionEditSeparator2() { return nullptr; }
QAction *SkerryAppInterface::actionPan() { return mApp->mActionPan; }
QAction *SkerryAppInterface::actionPanToSelected() { return mApp->mActionPanToSelected; }
QAction *SkerryAppInterface::actionZoomIn() { return mApp->mActionZoomIn; }
QAction *SkerryAppInterface::actionZoomOut() { return mApp->mActionZoomOut; }
QAction *SkerryAppInterface::actionSelect() { return mApp->mActionSelect; }
QAction *SkerryAppInterface::actionSelectRectangle() { return mApp->mActionSelectRectangle; }
QAction *SkerryAppInterface::actionSelectPolygon() { return mApp->mActionSelectPolygon; }
QAction *SkerryAppInterface::actionSelectFreehand() { return mApp->mActionSelectFreehand; }
QAction *SkerryAppInterface::actionSelectRadius() { return mApp->mActionSelectRadius; }
QAction *SkerryAppInterface::actionIdentify() { return mApp->mActionIdentify; }
QAction *SkerryAppInterface::actionMeasure() { return mApp->mActionMeasure; }
QAction *SkerryAppInterface::actionMeasureArea() { return mApp->mActionMeasureArea; }
QAction *SkerryAppInterface::actionViewSeparator1() { return nullptr; }
QAction *SkerryAppInterface::actionZoomFullExtent() { return mApp->mActionZoomFullExtent; }
QAction *SkerryAppInterface::actionZoomToLayer() { return mApp->mActionZoomToLayer; }
QAction *SkerryAppInterface::actionZoomToSelected() { return mApp->mActionZoomToSelected; }
QAction *SkerryAppInterface::actionZoomLast() { return mApp->mActionZoomLast; }
QAction *SkerryAppInterface::actionZoomActualSize() { return mApp->mActionZoomActualSize; }
QAction *SkerryAppInterface::actionViewSeparator2() { return nullptr; }
QAction *SkerryAppInterface::actionMapTips() { return mApp->mActionMapTips; }
QAction *SkerryAppInterface::actionNewBookmark() { return mApp->mActionNewBookmark; }
QAction *SkerryAppInterface::actionShowBookmarks() { return mApp->mActionShowBookmarks; }
QAction *SkerryAppInterface::actionDraw() { return mApp->mActionDraw; }
QAction *SkerryAppInterface::actionViewSeparator3() { return nullptr; }
QAction *SkerryAppInterface::actionNewVectorLayer() { return mApp->mActionNewVectorLayer; }
QAction *SkerryAppInterface::actionAddOgrLayer() { return mApp->mActionAddOgrLayer; }
QAction *SkerryAppInterface::actionAddRasterLayer() { return mApp->mActionAddRasterLayer; }
QAction *SkerryAppInterface::actionAddPgLayer() { return mApp->mActionAddPgLayer; }
QAction *SkerryAppInterface::actionAddWmsLayer() { return mApp->mActionAddWmsLayer; }
QAction *SkerryAppInterface::actionLayerSeparator1() { return nullptr; }
QAction *SkerryAppInterface::actionOpenTable() { return mApp->mActionOpenTable; }
QAction *SkerryAppInterface::actionToggleEditing() { return mApp->mActionToggleEditing; }
QAction *SkerryAppInterface::actionLayerSaveAs() { return mApp->mActionLayerSaveAs; }
QAction *SkerryAppInterface::actionLayerSelectionSaveAs() { return mApp->mActionLayerSelectionSaveAs; }
QAction *SkerryAppInterface::actionRemoveLayer() { return mApp->mActionRemoveLayer; }
QAction *SkerryAppInterface::actionLayerProperties() { return mApp->mActionLayerProperties; }
QAction *SkerryAppInterface::actionLayerSeparator2() { return nullptr; }
QAction *SkerryAppInterface::actionAddToOverview() { return mApp->mActionAddToOverview; }
QAction *SkerryAppInterface::actionAddAllToOverview() { return mApp->mActionAddAllToOverview; }
QAction *SkerryAppInterface::actionRemoveAllFromOverview() { return mApp->mActionRemoveAllFromOverview; }
QAction *SkerryAppInterface::actionLayerSeparator3() { return nullptr; }
QAction *SkerryAppInterface::actionHideAllLayers() { return mApp->mActionHideAllLayers; }
QAction *SkerryAppInterface::actionShowAllLayers() { return mApp->mActionShowAllLayers; }
QAction *SkerryAppInterface::actionManagePlugins() { return mApp->mActionManagePlugins; }
QAction *SkerryAppInterface::actionPluginSeparator1() { return nullptr; }
// Asked from the window through a method, and the only separator accessor not fixed to null. Its
// counterpart for the end of the plugin list returns null, so the two cannot be used as a pair of
// bounds.
QAction *SkerryAppInterface::actionPluginsStartSeparator() { return mApp->pluginsStartSeparator(); }
QAction *SkerryAppInterface::actionPluginSeparator2() { return nullptr; }
QAction *SkerryAppInterface::actionPluginsEndSeparator() { return nullptr; }
QAction *SkerryAppInterface::actionShowPythonDialog() { return mApp->mActionShowPythonDialog; }
QAction *SkerryAppInterface::actionToggleFullScreen() { return mApp->mActionToggleFullScreen; }
QAction *SkerryAppInterface::actionSettingsSeparator1() { return nullptr; }
QAction *SkerryAppInterface::actionOptions() { return mApp->mActionOptions; }
QAction *SkerryAppInterface::actionCustomProjection() { return mApp->mActionCustomProjection; }
QAction *SkerryAppInterface::actionHelpContents() { return mApp->mActionHelpContents; }
QAction *SkerryAppInterface::actionHelpSeparator1() { return nullptr; }
QAction *SkerryAppInterface::actionSkerryHomePage() { return mApp->mActionSkerryHomePage; }
QAction *SkerryAppInterface::actionCheckSkerryVersion() { return mApp->mActionCheckSkerryVersion; }
QAction *SkerryAppInterface::actionHelpSeparator2() { return nullptr; }
QAction *SkerryAppInterface::actionAbout() { return mApp->mActionAbout; }
QAction *SkerryAppInterface::actionFeatureAction() { return mApp->mActionFeatureAction; }
QAction *SkerryAppInterface::actionZoomNext() { return mApp->mActionZoomNext; }

// Returns false for a null layer before anything is built; otherwise the result is that of
// editFeature. The feature is taken by non-const reference and handed on to the action.
bool SkerryAppInterface::showFeatureForm( SkrVectorLayer *l, SkrFeature &f, bool updateFeatureOnly )
{
  Q_UNUSED( updateFeatureOnly )
  if ( !l )
    return false;
  // the form of the feature action, with its entries that run the layer's actions
  SkrFeatureAction action( tr( "Attributes changed" ), f, l, -1, -1, SkerryApp::instance() );
  // The action is a local object, destroyed as soon as this returns, so nothing may keep a pointer
  // to it beyond the call.
  return action.editFeature();
}
