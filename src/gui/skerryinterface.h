#ifndef SKERRYINTERFACE_H
#define SKERRYINTERFACE_H

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <Qt>

#include "skerry_gui_export.h"

class QAction;
class QDockWidget;
class QMenu;
class QToolBar;
class QWidget;

class SkrComposerView;
class SkrFeature;
class SkrLegendInterface;
class SkrMapCanvas;
class SkrMapLayer;
class SkrRasterLayer;
class SkrVectorLayer;

/**
 * The plugin interface: the only way native and Python plugins reach the running
 * application (its layers, canvas, menus, toolbars and actions). The application
 * implements it; plugins receive a pointer and never own it.
 *
 * The order of the virtual functions is the plugin binary interface: a plugin built
 * against this declaration calls them by position. Never reorder, insert or remove one;
 * new operations go at the end.
 *
 * Accessors documented as reserved always return null: they keep the positions of
 * entries that no longer exist.
 */
class SKERRY_GUI_EXPORT SkerryInterface : public QObject
{
    Q_OBJECT

  public:
    explicit SkerryInterface( QObject *parent = nullptr );
    ~SkerryInterface() override;

    //! The legend (layer tree) interface.
    virtual SkrLegendInterface *legendInterface() = 0;

    virtual void zoomFull() = 0;
    virtual void zoomToPrevious() = 0;
    virtual void zoomToNext() = 0;
    //! Zooms to the extent of the active layer.
    virtual void zoomToLayerExtent() = 0;

    //! Adds a vector layer; an empty \a baseName is replaced by the file's base name. Null on failure.
    virtual SkrVectorLayer *addVectorLayer( const QString &vectorLayerPath, const QString &baseName, const QString &providerKey ) = 0;
    //! Adds a raster layer of a provider (e.g. WMS); null on failure.
    virtual SkrRasterLayer *addRasterLayer( const QString &url, const QString &baseName, const QString &providerKey,
                                            const QStringList &layers, const QStringList &styles,
                                            const QString &format, const QString &crs ) = 0;
    //! Adds a raster file; an empty \a baseName is replaced by the file's base name. Null on failure.
    virtual SkrRasterLayer *addRasterLayer( const QString &rasterLayerPath, const QString &baseName = QString() ) = 0;
    //! Opens a project file.
    virtual bool addProject( const QString &project ) = 0;
    //! Starts a new project, asking to save the current one when \a promptToSaveFlag.
    virtual void fileNew( bool promptToSaveFlag = false ) = 0;

    virtual SkrMapLayer *activeLayer() = 0;
    virtual bool setActiveLayer( SkrMapLayer *layer ) = 0;

    //! Adds \a action to the plugins toolbar; returns 0.
    virtual int addPluginToolBarIcon( QAction *action ) = 0;
    virtual void removePluginToolBarIcon( QAction *action ) = 0;
    virtual int addRasterToolBarIcon( QAction *action ) = 0;
    virtual void removeRasterToolBarIcon( QAction *action ) = 0;
    virtual int addVectorToolBarIcon( QAction *action ) = 0;
    virtual void removeVectorToolBarIcon( QAction *action ) = 0;
    virtual int addDatabaseToolBarIcon( QAction *action ) = 0;
    virtual void removeDatabaseToolBarIcon( QAction *action ) = 0;
    virtual int addWebToolBarIcon( QAction *action ) = 0;
    virtual void removeWebToolBarIcon( QAction *action ) = 0;

    //! Adds a toolbar titled \a name to the main window.
    virtual QToolBar *addToolBar( const QString &name ) = 0;

    virtual SkrMapCanvas *mapCanvas() = 0;
    virtual QWidget *mainWindow() = 0;
    //! Views of the open print composers.
    virtual QList<SkrComposerView *> composerViews() = 0;

    //! Adds \a action to the submenu \a name of the Plugins menu.
    virtual void addPluginToMenu( const QString &name, QAction *action ) = 0;
    virtual void removePluginMenu( const QString &name, QAction *action ) = 0;
    //! Adds \a action to the add-layer entries of the Layer menu.
    virtual void insertAddLayerAction( QAction *action ) = 0;
    virtual void removeAddLayerAction( QAction *action ) = 0;
    virtual void addPluginToDatabaseMenu( const QString &name, QAction *action ) = 0;
    virtual void removePluginDatabaseMenu( const QString &name, QAction *action ) = 0;
    virtual void addPluginToRasterMenu( const QString &name, QAction *action ) = 0;
    virtual void removePluginRasterMenu( const QString &name, QAction *action ) = 0;
    virtual void addPluginToVectorMenu( const QString &name, QAction *action ) = 0;
    virtual void removePluginVectorMenu( const QString &name, QAction *action ) = 0;
    virtual void addPluginToWebMenu( const QString &name, QAction *action ) = 0;
    virtual void removePluginWebMenu( const QString &name, QAction *action ) = 0;

    virtual void addDockWidget( Qt::DockWidgetArea area, QDockWidget *dockwidget ) = 0;
    virtual void removeDockWidget( QDockWidget *dockwidget ) = 0;

    //! Rebuilds the layer's symbology entries in the layer tree.
    virtual void refreshLayerSymbology( SkrMapLayer *layer ) = 0;
    virtual void openLayerProperties( SkrMapLayer *layer ) = 0;
    virtual void openAttributeTable( SkrMapLayer *layer ) = 0;

    virtual void addWindowMenuEntry( QAction *action ) = 0;
    virtual void removeWindowMenuEntry( QAction *action ) = 0;

    //! Lets the user change the shortcut of \a action (default \a defaultShortcut).
    virtual bool registerShortcutAction( QAction *action, const QString &defaultShortcut ) = 0;
    virtual bool unregisterShortcutAction( QAction *action ) = 0;

    //! Opens \a url in the browser; relative to the documentation directory with \a useSkerryDocDirectory.
    virtual void openURL( const QString &url, bool useSkerryDocDirectory = true ) = 0;

    // Menus of the main window

    virtual QMenu *fileMenu() = 0;
    virtual QMenu *editMenu() = 0;
    virtual QMenu *viewMenu() = 0;
    virtual QMenu *layerMenu() = 0;
    virtual QMenu *settingsMenu() = 0;
    virtual QMenu *pluginMenu() = 0;
    virtual QMenu *rasterMenu() = 0;
    virtual QMenu *databaseMenu() = 0;
    virtual QMenu *vectorMenu() = 0;
    virtual QMenu *webMenu() = 0;
    //! The first standard menu to the right of the plugin menus.
    virtual QMenu *rightAnchorMenu() = 0;
    virtual QMenu *windowMenu() = 0;
    virtual QMenu *helpMenu() = 0;

    // Toolbars of the main window

    virtual QToolBar *fileToolBar() = 0;
    virtual QToolBar *layerToolBar() = 0;
    virtual QToolBar *mapNavToolBar() = 0;
    virtual QToolBar *digitizeToolBar() = 0;
    virtual QToolBar *advancedDigitizeToolBar() = 0;
    virtual QToolBar *attributesToolBar() = 0;
    virtual QToolBar *pluginToolBar() = 0;
    virtual QToolBar *helpToolBar() = 0;
    virtual QToolBar *rasterToolBar() = 0;
    virtual QToolBar *vectorToolBar() = 0;
    virtual QToolBar *databaseToolBar() = 0;
    virtual QToolBar *webToolBar() = 0;

    // Actions of the main window

    // File
    virtual QAction *actionNewProject() = 0;
    virtual QAction *actionOpenProject() = 0;
    virtual QAction *actionFileSeparator1() = 0; //!< reserved
    virtual QAction *actionSaveProject() = 0;
    virtual QAction *actionSaveProjectAs() = 0;
    virtual QAction *actionSaveMapAsImage() = 0;
    virtual QAction *actionFileSeparator2() = 0; //!< reserved
    virtual QAction *actionProjectProperties() = 0;
    virtual QAction *actionFileSeparator3() = 0; //!< reserved
    virtual QAction *actionNewPrintComposer() = 0;
    virtual QAction *actionFileSeparator4() = 0; //!< reserved
    virtual QAction *actionExit() = 0;

    // Edit
    virtual QAction *actionCutFeatures() = 0;
    virtual QAction *actionCopyFeatures() = 0;
    virtual QAction *actionPasteFeatures() = 0;
    virtual QAction *actionEditSeparator1() = 0; //!< reserved
    virtual QAction *actionAddFeature() = 0;
    virtual QAction *actionCapturePoint() = 0;   //!< the same action as actionAddFeature()
    virtual QAction *actionCaptureLine() = 0;    //!< the same action as actionAddFeature()
    virtual QAction *actionCapturePolygon() = 0; //!< the same action as actionAddFeature()
    virtual QAction *actionDeleteSelected() = 0;
    virtual QAction *actionMoveFeature() = 0;
    virtual QAction *actionSplitFeatures() = 0;
    virtual QAction *actionAddVertex() = 0;    //!< reserved (the node tool edits vertices)
    virtual QAction *actionMoveVertex() = 0;   //!< reserved (the node tool edits vertices)
    virtual QAction *actionDeleteVertex() = 0; //!< reserved (the node tool edits vertices)
    virtual QAction *actionAddRing() = 0;
    virtual QAction *actionAddPart() = 0;
    virtual QAction *actionAddIsland() = 0; //!< the same action as actionAddPart()
    virtual QAction *actionSimplifyFeature() = 0;
    virtual QAction *actionDeleteRing() = 0;
    virtual QAction *actionDeletePart() = 0;
    virtual QAction *actionNodeTool() = 0;
    virtual QAction *actionEditSeparator2() = 0; //!< reserved

    // View
    virtual QAction *actionPan() = 0;
    virtual QAction *actionPanToSelected() = 0;
    virtual QAction *actionZoomIn() = 0;
    virtual QAction *actionZoomOut() = 0;
    virtual QAction *actionSelect() = 0;
    virtual QAction *actionSelectRectangle() = 0;
    virtual QAction *actionSelectPolygon() = 0;
    virtual QAction *actionSelectFreehand() = 0;
    virtual QAction *actionSelectRadius() = 0;
    virtual QAction *actionIdentify() = 0;
    virtual QAction *actionMeasure() = 0;
    virtual QAction *actionMeasureArea() = 0;
    virtual QAction *actionViewSeparator1() = 0; //!< reserved
    virtual QAction *actionZoomFullExtent() = 0;
    virtual QAction *actionZoomToLayer() = 0;
    virtual QAction *actionZoomToSelected() = 0;
    virtual QAction *actionZoomLast() = 0;
    virtual QAction *actionZoomActualSize() = 0;
    virtual QAction *actionViewSeparator2() = 0; //!< reserved
    virtual QAction *actionMapTips() = 0;
    virtual QAction *actionNewBookmark() = 0;
    virtual QAction *actionShowBookmarks() = 0;
    virtual QAction *actionDraw() = 0;
    virtual QAction *actionViewSeparator3() = 0; //!< reserved

    // Layer
    virtual QAction *actionNewVectorLayer() = 0;
    virtual QAction *actionAddOgrLayer() = 0;
    virtual QAction *actionAddRasterLayer() = 0;
    virtual QAction *actionAddPgLayer() = 0;
    virtual QAction *actionAddWmsLayer() = 0;
    virtual QAction *actionLayerSeparator1() = 0; //!< reserved
    virtual QAction *actionOpenTable() = 0;
    virtual QAction *actionToggleEditing() = 0;
    virtual QAction *actionLayerSaveAs() = 0;
    virtual QAction *actionLayerSelectionSaveAs() = 0;
    virtual QAction *actionRemoveLayer() = 0;
    virtual QAction *actionLayerProperties() = 0;
    virtual QAction *actionLayerSeparator2() = 0; //!< reserved
    virtual QAction *actionAddToOverview() = 0;
    virtual QAction *actionAddAllToOverview() = 0;
    virtual QAction *actionRemoveAllFromOverview() = 0;
    virtual QAction *actionLayerSeparator3() = 0; //!< reserved
    virtual QAction *actionHideAllLayers() = 0;
    virtual QAction *actionShowAllLayers() = 0;

    // Plugins
    virtual QAction *actionManagePlugins() = 0;
    virtual QAction *actionPluginSeparator1() = 0; //!< reserved
    //! The separator opening the block of plugin submenus in the Plugins menu; null while there is none.
    virtual QAction *actionPluginsStartSeparator() = 0;
    virtual QAction *actionPluginSeparator2() = 0; //!< reserved
    //! The separator closing the block of plugin submenus; null when the block runs to the menu's end.
    virtual QAction *actionPluginsEndSeparator() = 0;
    //! The Python console action; null without Python support.
    virtual QAction *actionShowPythonDialog() = 0;

    // Settings
    virtual QAction *actionToggleFullScreen() = 0;
    virtual QAction *actionSettingsSeparator1() = 0; //!< reserved
    virtual QAction *actionOptions() = 0;
    virtual QAction *actionCustomProjection() = 0;

    // Help
    virtual QAction *actionHelpContents() = 0;
    virtual QAction *actionHelpSeparator1() = 0; //!< reserved
    virtual QAction *actionSkerryHomePage() = 0;
    virtual QAction *actionCheckSkerryVersion() = 0;
    virtual QAction *actionHelpSeparator2() = 0; //!< reserved
    virtual QAction *actionAbout() = 0;

    /**
     * Shows the attribute form of feature \a f of layer \a l and writes the changed values
     * in one edit command. False for a null layer or when the form was cancelled.
     * \a updateFeatureOnly is not used.
     */
    virtual bool showFeatureForm( SkrVectorLayer *l, SkrFeature &f, bool updateFeatureOnly = false ) = 0;

    virtual QAction *actionFeatureAction() = 0;
    virtual QAction *actionZoomNext() = 0;

  signals:
    //! The active layer changed (null when there is none).
    void currentLayerChanged( SkrMapLayer *layer );
    //! A print composer was opened.
    void composerAdded( SkrComposerView *v );
    //! A print composer is about to close.
    void composerWillBeRemoved( SkrComposerView *v );
    //! The application finished starting (plugins loaded, project opened).
    void initializationCompleted();
    //! A new, empty project was started.
    void newProjectCreated();
    //! A project file was read.
    void projectRead();
};

#endif
