#ifndef SKERRYAPPINTERFACE_H
#define SKERRYAPPINTERFACE_H

#include "skerryinterface.h"
#include "skrapplegendinterface.h"

class SkerryApp;

/**
 * The plugin interface of the running application: native and Python plugins reach the
 * main window only through this object. Almost every operation forwards to the main
 * window; see SkerryInterface for what each one does.
 *
 * The main window creates it (after the feature clipboard, before Python support and the
 * plugins) and deletes it; plugins only get the pointer.
 */
class SkerryAppInterface : public SkerryInterface
{
    Q_OBJECT

  public:
    //! The interface of \a app (not owned); relays the layer tree's and the window's signals.
    explicit SkerryAppInterface( SkerryApp *app );
    ~SkerryAppInterface() override;

    SkrLegendInterface *legendInterface() override;

    void zoomFull() override;
    void zoomToPrevious() override;
    void zoomToNext() override;
    void zoomToLayerExtent() override;

    SkrVectorLayer *addVectorLayer( const QString &vectorLayerPath, const QString &baseName, const QString &providerKey ) override;
    SkrRasterLayer *addRasterLayer( const QString &url, const QString &baseName, const QString &providerKey,
                                    const QStringList &layers, const QStringList &styles,
                                    const QString &format, const QString &crs ) override;
    SkrRasterLayer *addRasterLayer( const QString &rasterLayerPath, const QString &baseName = QString() ) override;
    bool addProject( const QString &project ) override;
    void fileNew( bool promptToSaveFlag = false ) override;

    SkrMapLayer *activeLayer() override;
    bool setActiveLayer( SkrMapLayer *layer ) override;

    int addPluginToolBarIcon( QAction *action ) override;
    void removePluginToolBarIcon( QAction *action ) override;
    int addRasterToolBarIcon( QAction *action ) override;
    void removeRasterToolBarIcon( QAction *action ) override;
    int addVectorToolBarIcon( QAction *action ) override;
    void removeVectorToolBarIcon( QAction *action ) override;
    int addDatabaseToolBarIcon( QAction *action ) override;
    void removeDatabaseToolBarIcon( QAction *action ) override;
    int addWebToolBarIcon( QAction *action ) override;
    void removeWebToolBarIcon( QAction *action ) override;

    QToolBar *addToolBar( const QString &name ) override;

    SkrMapCanvas *mapCanvas() override;
    QWidget *mainWindow() override;
    //! Empty: this build has no print composer.
    QList<SkrComposerView *> composerViews() override;

    void addPluginToMenu( const QString &name, QAction *action ) override;
    void removePluginMenu( const QString &name, QAction *action ) override;
    void insertAddLayerAction( QAction *action ) override;
    void removeAddLayerAction( QAction *action ) override;
    void addPluginToDatabaseMenu( const QString &name, QAction *action ) override;
    void removePluginDatabaseMenu( const QString &name, QAction *action ) override;
    void addPluginToRasterMenu( const QString &name, QAction *action ) override;
    void removePluginRasterMenu( const QString &name, QAction *action ) override;
    void addPluginToVectorMenu( const QString &name, QAction *action ) override;
    void removePluginVectorMenu( const QString &name, QAction *action ) override;
    void addPluginToWebMenu( const QString &name, QAction *action ) override;
    void removePluginWebMenu( const QString &name, QAction *action ) override;

    void addDockWidget( Qt::DockWidgetArea area, QDockWidget *dockwidget ) override;
    void removeDockWidget( QDockWidget *dockwidget ) override;

    void refreshLayerSymbology( SkrMapLayer *layer ) override;
    //! Opens the layer's properties dialog through the main window's openLayerProperties slot, when it has one.
    void openLayerProperties( SkrMapLayer *layer ) override;
    //! Does nothing: this build has no attribute table window.
    void openAttributeTable( SkrMapLayer *layer ) override;

    //! Does nothing: there is no window menu on this platform.
    void addWindowMenuEntry( QAction *action ) override;
    //! Does nothing: there is no window menu on this platform.
    void removeWindowMenuEntry( QAction *action ) override;

    //! Lets the user change the shortcut of \a action (the shortcuts store); true.
    bool registerShortcutAction( QAction *action, const QString &defaultShortcut ) override;
    //! The shortcut of \a action is no longer offered for change; true.
    bool unregisterShortcutAction( QAction *action ) override;

    void openURL( const QString &url, bool useSkerryDocDirectory = true ) override;

    QMenu *fileMenu() override;
    QMenu *editMenu() override;
    QMenu *viewMenu() override;
    QMenu *layerMenu() override;
    QMenu *settingsMenu() override;
    QMenu *pluginMenu() override;
    QMenu *rasterMenu() override;
    QMenu *databaseMenu() override;
    QMenu *vectorMenu() override;
    QMenu *webMenu() override;
    QMenu *rightAnchorMenu() override;
    //! Null: there is no window menu on this platform.
    QMenu *windowMenu() override;
    QMenu *helpMenu() override;

    QToolBar *fileToolBar() override;
    QToolBar *layerToolBar() override;
    QToolBar *mapNavToolBar() override;
    QToolBar *digitizeToolBar() override;
    QToolBar *advancedDigitizeToolBar() override;
    QToolBar *attributesToolBar() override;
    QToolBar *pluginToolBar() override;
    QToolBar *helpToolBar() override;
    QToolBar *rasterToolBar() override;
    QToolBar *vectorToolBar() override;
    QToolBar *databaseToolBar() override;
    QToolBar *webToolBar() override;

    QAction *actionNewProject() override;
    QAction *actionOpenProject() override;
    QAction *actionFileSeparator1() override;
    QAction *actionSaveProject() override;
    QAction *actionSaveProjectAs() override;
    QAction *actionSaveMapAsImage() override;
    QAction *actionFileSeparator2() override;
    QAction *actionProjectProperties() override;
    QAction *actionFileSeparator3() override;
    QAction *actionNewPrintComposer() override;
    QAction *actionFileSeparator4() override;
    QAction *actionExit() override;
    QAction *actionCutFeatures() override;
    QAction *actionCopyFeatures() override;
    QAction *actionPasteFeatures() override;
    QAction *actionEditSeparator1() override;
    QAction *actionAddFeature() override;
    QAction *actionCapturePoint() override;
    QAction *actionCaptureLine() override;
    QAction *actionCapturePolygon() override;
    QAction *actionDeleteSelected() override;
    QAction *actionMoveFeature() override;
    QAction *actionSplitFeatures() override;
    QAction *actionAddVertex() override;
    QAction *actionMoveVertex() override;
    QAction *actionDeleteVertex() override;
    QAction *actionAddRing() override;
    QAction *actionAddPart() override;
    QAction *actionAddIsland() override;
    QAction *actionSimplifyFeature() override;
    QAction *actionDeleteRing() override;
    QAction *actionDeletePart() override;
    QAction *actionNodeTool() override;
    QAction *actionEditSeparator2() override;
    QAction *actionPan() override;
    QAction *actionPanToSelected() override;
    QAction *actionZoomIn() override;
    QAction *actionZoomOut() override;
    QAction *actionSelect() override;
    QAction *actionSelectRectangle() override;
    QAction *actionSelectPolygon() override;
    QAction *actionSelectFreehand() override;
    QAction *actionSelectRadius() override;
    QAction *actionIdentify() override;
    QAction *actionMeasure() override;
    QAction *actionMeasureArea() override;
    QAction *actionViewSeparator1() override;
    QAction *actionZoomFullExtent() override;
    QAction *actionZoomToLayer() override;
    QAction *actionZoomToSelected() override;
    QAction *actionZoomLast() override;
    QAction *actionZoomActualSize() override;
    QAction *actionViewSeparator2() override;
    QAction *actionMapTips() override;
    QAction *actionNewBookmark() override;
    QAction *actionShowBookmarks() override;
    QAction *actionDraw() override;
    QAction *actionViewSeparator3() override;
    QAction *actionNewVectorLayer() override;
    QAction *actionAddOgrLayer() override;
    QAction *actionAddRasterLayer() override;
    QAction *actionAddPgLayer() override;
    QAction *actionAddWmsLayer() override;
    QAction *actionLayerSeparator1() override;
    QAction *actionOpenTable() override;
    QAction *actionToggleEditing() override;
    QAction *actionLayerSaveAs() override;
    QAction *actionLayerSelectionSaveAs() override;
    QAction *actionRemoveLayer() override;
    QAction *actionLayerProperties() override;
    QAction *actionLayerSeparator2() override;
    QAction *actionAddToOverview() override;
    QAction *actionAddAllToOverview() override;
    QAction *actionRemoveAllFromOverview() override;
    QAction *actionLayerSeparator3() override;
    QAction *actionHideAllLayers() override;
    QAction *actionShowAllLayers() override;
    QAction *actionManagePlugins() override;
    QAction *actionPluginSeparator1() override;
    QAction *actionPluginsStartSeparator() override;
    QAction *actionPluginSeparator2() override;
    QAction *actionPluginsEndSeparator() override;
    QAction *actionShowPythonDialog() override;
    QAction *actionToggleFullScreen() override;
    QAction *actionSettingsSeparator1() override;
    QAction *actionOptions() override;
    QAction *actionCustomProjection() override;
    QAction *actionHelpContents() override;
    QAction *actionHelpSeparator1() override;
    QAction *actionSkerryHomePage() override;
    QAction *actionCheckSkerryVersion() override;
    QAction *actionHelpSeparator2() override;
    QAction *actionAbout() override;

    //! False for a null layer; also false while this build has no feature form to show.
    bool showFeatureForm( SkrVectorLayer *l, SkrFeature &f, bool updateFeatureOnly = false ) override;

    QAction *actionFeatureAction() override;
    QAction *actionZoomNext() override;

  signals:
    //! The icon theme changed to \a theme.
    void currentThemeChanged( QString theme );

  private:
    SkerryApp *mApp = nullptr;
    SkrAppLegendInterface mLegendInterface;
};

#endif
