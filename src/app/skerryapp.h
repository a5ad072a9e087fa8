#ifndef SKERRYAPP_H
#define SKERRYAPP_H

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include "skrmimedatautils.h"
#include "ui_skerryappbase.h"

class QActionGroup;
class QDomDocument;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class SkrPoint;
class SkrScaleComboBox;
class SkrNetworkAccessManager;
class SkrPalLabeling;
class QDockWidget;
class QSettings;
class QSplashScreen;
class QTimer;
class QToolButton;

class SkrBrowserDockWidget;
class SkrGPSInformationWidget;
class SkrComposer;
class SkrComposerView;
class SkrCoordinateReferenceSystem;
class SkrLayerOrder;
class SkrLegend;
class SkrMapCanvas;
class SkrMapLayer;
class SkrMapOverviewCanvas;
class SkrMapTip;
class SkrMapTool;
class SkrMessageLogViewer;
class SkrMessageOutput;
class SkrRasterLayer;
class SkrUndoWidget;
class SkrAnnotationItem;
class SkrDecorationCopyright;
class SkrDecorationNorthArrow;
class SkrDecorationScaleBar;
class SkrSnappingDialog;
class SkrSourceLayers;
class SkrTileScaleWidget;
class SkrRectangle;
class SkrVectorLayer;
class QAuthenticator;
class QNetworkProxy;
class QNetworkReply;
class QSslError;
class SkrAbout;
class SkrClipboard;
class SkerryAppInterface;
class SkrPythonBridge;
class SkrGeometry;
class SkrFeature;
class QTreeWidgetItem;

/**
 * The application's single main window: the map canvas, the docks, every action, menu
 * and toolbar, the map tools, and the commands behind them.
 *
 * The window is created once by main(); every other part of the application reaches it
 * through instance(). The implementation is split by area: skerryapp.cpp (construction,
 * window state, window events, shutdown), skerryapp_actions.cpp (actions, menus,
 * toolbars, themes, sizes), skerryapp_layers.cpp (adding layers) and
 * skerryapp_project.cpp (opening and saving projects).
 */
class SkerryApp : public QMainWindow, public Ui::MainWindow
{
    Q_OBJECT

  public:
    /**
     * Builds the main window. \a splash (may be null) shows the progress of construction;
     * with \a restorePlugins false the plugins of the installation's plugin directory are
     * not restored. With \a batchMode the window runs unattended from its first step on
     * (see setBatchMode()). A second main window in one process aborts the process.
     */
    SkerryApp( QSplashScreen *splash, bool restorePlugins = true, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::Window,
               bool batchMode = false );
    ~SkerryApp() override;

    //! The main window, or null before it is built and after it is destroyed.
    static SkerryApp *instance() { return sInstance; }

    //! Icon of the active theme, falling back to the default theme; empty when neither has the image.
    static QIcon themeIcon( const QString &name );
    //! The CRS of a new project, as the settings name it (an authority id).
    static QString projectDefaultCrs();
    //! Pixmap of the active theme, falling back to the default theme (null when missing in both).
    static QPixmap themePixmap( const QString &name );

    //! The map canvas (the central widget).
    SkrMapCanvas *mapCanvas() { return mMapCanvas; }
    //! The layer tree.
    SkrLegend *legend() { return mMapLegend; }
    //! The layer-order panel.
    SkrLayerOrder *layerOrder() { return mMapLayerOrder; }
    //! The undo panel (its Undo and Redo act for the main window's commands).
    SkrUndoWidget *undoWidget() { return mUndoWidget; }
    //! The decorations (copyright label, north arrow, scale bar).
    SkrDecorationCopyright *decorationCopyright() { return mDecorationCopyright; }
    SkrDecorationNorthArrow *decorationNorthArrow() { return mDecorationNorthArrow; }
    SkrDecorationScaleBar *decorationScaleBar() { return mDecorationScaleBar; }
    //! The snapping options (a dialog, or a docked panel).
    SkrSnappingDialog *snappingDialog() { return mSnappingDialog; }
    //! The tile-scale panel; null until it is first shown.
    SkrTileScaleWidget *tileScaleWidget() { return mTileScaleWidget; }
    //! Every annotation item of the canvas's scene.
    QList<SkrAnnotationItem *> canvasAnnotationItems();
    //! Removes and deletes every annotation item of the canvas.
    void clearAnnotationItems();
    //! The data-source browser panel.
    SkrBrowserDockWidget *browserDock() { return mBrowserWidget; }
    //! The GPS panel.
    SkrGPSInformationWidget *gpsInformationWidget();

    // Print composers (skerryapp_composer.cpp)

    //! The open composer windows (in no particular order).
    QSet<SkrComposer *> composerWindows() const { return mPrintComposers; }
    /**
     * Creates, lists and shows a new composer window titled "Composer N"; marks the project
     * changed. Null when nothing was created.
     */
    SkrComposer *openNewComposer();
    //! Announces the removal of \a composer, takes it out of the menu and deletes it.
    void removeComposer( SkrComposer *composer );
    //! Creates one composer window per "Composer" element of \a doc; false for a null document.
    bool loadComposersFromProject( const QDomDocument &doc );
    //! Removes and deletes every composer window.
    void removeAllComposers();

    //! Docks \a dockwidget in \a area, lists it in the panels menu, shows it and redraws the map.
    void addDockWidget( Qt::DockWidgetArea area, QDockWidget *dockwidget );
    //! A new toolbar titled \a name, listed in the toolbars menu.
    QToolBar *addToolBar( const QString &name );

    //! Sets the canvas extent (no redraw).
    void setExtent( const SkrRectangle &rect );

    /**
     * The next context-menu event of the window shows nothing (a right click that ended a
     * capture). The suppression lasts until the event being handled is done, so that it
     * never swallows the menu of a later click.
     */
    void suppressNextContextMenu();

    /**
     * Puts \a projectPath (made absolute) at the head of the recent-projects list, without
     * duplicates and with at most eight entries, stores the list in \a settings and
     * refreshes the menu.
     */
    void rememberRecentProject( const QString &projectPath, QSettings &settings );
    //! The recent project paths, newest first.
    QStringList recentProjectPaths() const { return mRecentProjectPaths; }

    //! The panels menu (one toggle per dock).
    QMenu *panelMenu() { return mPanelMenu; }
    //! The toolbars menu (one toggle per toolbar).
    QMenu *toolBarMenu() { return mToolbarMenu; }

    //! The toggle-editing action (the layer tree's menu uses it).
    QAction *actionToggleEditing() { return mActionToggleEditing; }

    /**
     * Object names of the actions that wait for a part of the application not in this
     * build: shown, but disabled whatever the current layer allows.
     */
    QStringList waitingActionNames() const;

    /**
     * In batch mode (the command-line snapshot) nothing waits for the user: failures that
     * would show a message box go to the message log (main() passes its warnings on to the
     * standard error stream), a new layer without CRS takes the default layer CRS instead
     * of asking, and a raster with sublayers adds all of them.
     */
    void setBatchMode( bool batch ) { mBatchMode = batch; }
    bool isBatchMode() const { return mBatchMode; }

    //! The overview canvas.
    SkrMapOverviewCanvas *overviewCanvas() { return mOverviewCanvas; }
    //! The map tool that was set last and is not an edit tool (initially the pan tool).
    SkrMapTool *nonEditMapTool() { return mNonEditMapTool; }


    //! Whether the sublayers of \a layer are offered (or all loaded) instead of the layer itself.
    bool shouldPromptForRasterSublayers( SkrRasterLayer *layer ) const;
    //! Shows the CRS of the canvas and whether on-the-fly reprojection is on.
    void updateCrsStatus();
    //! The directory last put on the Python search path (null until then).
    static QString projectDirOnPythonPath();
    /**
     * Puts the directory of the current project on the end of the Python search path, and
     * takes the previous one off, when the user trusts the project; an untrusted project's
     * directory is not searched.
     */
    void syncProjectDirOnPythonPath();

    // Plugins and Python (skerryapp_plugins.cpp)

    //! The interface handed to plugins.
    SkerryAppInterface *pluginInterface() { return mPluginInterface; }
    /**
     * The Python support object; null until the support library is loaded (on first need,
     * see loadPythonSupport()) and when it could not be.
     */
    SkrPythonBridge *pythonBridge() { return mPythonBridge; }
    /**
     * Starts the Python interpreter on first need (a Python plugin to restore, the console,
     * the plugin manager, code of a trusted project): a session without Python plugins
     * starts and draws without it, and without even loading the support library and the
     * interpreter's. True when Python is usable; a failed start is reported once and not
     * tried again.
     */
    bool ensurePythonSupport();
    /**
     * Loads the Python support library, once (ensurePythonSupport() and the runner of a
     * project's code call it); the interpreter starts later. True when the support object
     * is there; a library that cannot be loaded is reported once.
     */
    bool loadPythonSupport();
    //! Whether the Python support library is installed (looked for, not loaded).
    static bool pythonSupportInstalled();
    /**
     * Drops the Python console action (Python support cannot run): menus lose the entry
     * and the plugin interface answers null for it.
     */
    void removePythonConsoleAction();
    //! The Database, Vector and Web menus: filled by plugins, in the menu bar only while not empty.
    QMenu *databaseMenu() { return mDatabaseMenu; }
    QMenu *vectorMenu() { return mVectorMenu; }
    QMenu *webMenu() { return mWebMenu; }
    //! The separator that opens the plugin submenus of the Plugins menu; null while there are none.
    QAction *pluginsStartSeparator() { return mActionPluginSeparator1; }


    // Projects (skerryapp_project.cpp)

    /**
     * Opens the project file \a fileName after asking whether to save the current
     * project's changes; does nothing when the user cancels.
     */
    void openProject( const QString &fileName );
    /**
     * Replaces the project by the one read from \a projectFile, restoring its canvas and
     * selection colours. False, after a message box, when the file cannot be read.
     */
    bool addProject( const QString &projectFile );
    //! Opens \a fileName as a project when its complete suffix is "skr", else as a layer.
    void openFile( const QString &fileName );
    /**
     * Before the project is given up: asks about the unsaved edits of every layer in
     * editing mode (save, discard or cancel), then whether to save the changes of the
     * project (only when it holds layers and has changes, and the question is not switched
     * off). False when the user cancelled, or chose to save and saving failed: the layers,
     * their edits and the project stay.
     */
    bool promptToSaveChanges();
    //! Sets the window title from the version and the project's title or file name.
    void updateWindowTitle();

    // Layers (skerryapp_layers.cpp)

    /**
     * Adds the file \a fileName as a raster layer when GDAL reads it as a raster, else as
     * a vector layer through OGR. With \a allowInteractive the user may be asked (for
     * example which sublayers to add). True when a layer was added.
     */
    bool openLayer( const QString &fileName, bool allowInteractive = false );
    /**
     * Adds one vector layer per source of \a layerQStringList (read through OGR with the
     * text encoding \a enc; \a dataSourceType is "file", "directory", "database" or
     * "protocol"), registered in one call; a source of several layers offers them (all are
     * taken in batch mode). True when at least one layer was registered.
     */
    bool addVectorLayers( const QStringList &layerQStringList, const QString &enc, const QString &dataSourceType );
    //! Adds one vector layer; the layer, or null (after a message box) when it is not valid.
    SkrVectorLayer *addVectorLayer( const QString &vectorLayerPath, const QString &baseName, const QString &providerKey );
    /**
     * Adds every layer of the data source \a source, rasters and vector layers (see
     * SkrSourceLayers), in one call, in the order they are drawn in; with \a allowInteractive
     * (and not in batch mode) a source of several layers offers them for the user to choose.
     * Vector layers are read with the text encoding \a encoding (empty: the provider's
     * default). True when a layer was added.
     */
    bool addSourceLayers( const QString &source, const QString &encoding, bool allowInteractive );
    //! Adds the raster files \a fileNameList; false when any of them is not a supported raster.
    bool addRasterLayers( const QStringList &fileNameList, bool guiWarning = true );
    //! Adds the raster file \a rasterFile named \a baseName; the layer, or null when it is not valid.
    SkrRasterLayer *addRasterLayer( const QString &rasterFile, const QString &baseName, bool guiWarning = true );
    //! Registers the ready raster layer \a rasterLayer; an invalid layer is deleted. True when registered.
    bool addRasterLayer( SkrRasterLayer *rasterLayer );
    //! Removes every layer from the layer registry.
    void unregisterAllLayers();
    /**
     * Resizes the canvas to the size of \a pixmap and renders the map into it and into the
     * image file \a fileName in \a format (as the toolkit's image writers name it), with a
     * world file beside it; false, with the reason in \a error when given, when nothing was written.
     */
    bool saveMapAsImage( const QString &fileName, QPixmap *pixmap, const QString &format = QStringLiteral( "PNG" ), QString *error = nullptr );

    //! The panels and toolbars menu, each part sorted by text.
    QMenu *createPopupMenu() override;

  public slots:
    //! Runs the plugin manager; on OK loads the ticked plugins (it unloads the cleared ones itself).
    void showPluginManager();
    //! Runs the composer manager.
    void showComposerManager();
    //! Opens the Python console.
    void showPythonDialog();
    //! Runs the style manager on the default style library.
    void showStyleManagerV2();

    /**
     * The submenu \a menuName of the Plugins menu, created when missing. Plugin submenus
     * follow a separator after the menu's own entries, sorted by title ("&" ignored).
     */
    QMenu *getPluginMenu( const QString &menuName );
    void addPluginToMenu( const QString &name, QAction *action );
    //! Takes \a action out of the submenu \a name; an emptied submenu goes, and the separator with the last one.
    void removePluginMenu( const QString &name, QAction *action );
    QMenu *getDatabaseMenu( const QString &menuName );
    QMenu *getRasterMenu( const QString &menuName );
    QMenu *getVectorMenu( const QString &menuName );
    QMenu *getWebMenu( const QString &menuName );
    //! The Database, Vector and Web menus enter the menu bar with their first entry and leave it with their last.
    void addPluginToDatabaseMenu( const QString &name, QAction *action );
    void addPluginToRasterMenu( const QString &name, QAction *action );
    void addPluginToVectorMenu( const QString &name, QAction *action );
    void addPluginToWebMenu( const QString &name, QAction *action );
    void removePluginDatabaseMenu( const QString &name, QAction *action );
    void removePluginRasterMenu( const QString &name, QAction *action );
    void removePluginVectorMenu( const QString &name, QAction *action );
    void removePluginWebMenu( const QString &name, QAction *action );
    //! Adds \a action to the add-layer entries of the Layer menu.
    void insertAddLayerAction( QAction *action );
    void removeAddLayerAction( QAction *action );
    //! Appends \a qAction to the Plugins toolbar; returns 0.
    int addPluginToolBarIcon( QAction *qAction );
    void removePluginToolBarIcon( QAction *qAction );
    int addRasterToolBarIcon( QAction *qAction );
    void removeRasterToolBarIcon( QAction *qAction );
    int addVectorToolBarIcon( QAction *qAction );
    void removeVectorToolBarIcon( QAction *qAction );
    int addDatabaseToolBarIcon( QAction *qAction );
    void removeDatabaseToolBarIcon( QAction *qAction );
    int addWebToolBarIcon( QAction *qAction );
    void removeWebToolBarIcon( QAction *qAction );
    //! The first standard menu to the right of the plugin menus (Help).
    QMenu *rightAnchorMenu();

    //! Makes \a themeName the active icon theme and gives every action its icon from it.
    void applyTheme( const QString &themeName );
    //! Gives the window and every toolbar in it (also those added later) the icon size \a size x \a size.
    void applyIconSize( int size );
    //! Sets the window's font size to \a fontSize points.
    void applyFontSize( int fontSize );

    // Settings commands (skerryapp_settings.cpp)

    //! Runs the options dialog; an accepted one is applied to the window and the canvas.
    void options();
    //! Runs the project properties dialog; the canvas follows what it applied.
    void projectProperties();
    //! Runs the project properties dialog on its CRS page.
    void projectPropertiesProjections();
    //! Opens the interface customization window.
    void customize();
    //! Runs the keyboard shortcut dialog.
    void configureShortcuts();
    //! Opens a new editor of user-defined CRSs (modeless; deleted when closed).
    void customProjection();

    //! Leaves the application (after the save question); the event loop ends with 0.
    void fileExit();
    //! Enters what's-this mode.
    void whatsThis();
    //! Stores the docks, toolbars and geometry of the window.
    void saveWindowState();
    //! Restores what saveWindowState() stored, or the built-in default layout.
    void restoreWindowState();

  public:
    /**
     * The window's place on first start on a screen whose free area is \a available: nine
     * tenths of it, at least 1024 x 768 as far as the area allows, centred.
     */
    static QRect defaultWindowGeometry( const QRect &available );

  public slots:

    //! Fills the CRS of a new layer that has none, as "/Projections/defaultBehaviour" says.
    void validateSrs( SkrCoordinateReferenceSystem *crs );

    //! Remembers the tool chosen from a drop-down tool button and makes it the button's default.
    void toolButtonActionTriggered( QAction *action );

    //! Opens the recent project of the menu entry \a action.
    void openProject( QAction *action );
    //! Saves the project (asking for a file name when it has none); false on failure.
    bool fileSave();

    //! Asks for vector files and adds them.
    void addVectorLayer();
    //! Asks for raster files and adds them.
    void addRasterLayer();
    //! Source dialogs of the data providers (disabled when the provider is absent).
    void addDatabaseLayer();
    void addSpatiaLiteLayer();
    void addMssqlLayer();
    void addWmsLayer();
    void addWfsLayer();
    //! Lets the user define a new shapefile or GeoPackage layer and adds it.
    void newVectorLayer();
    //! Lets the user create a table in a SpatiaLite database and adds it.
    void newSpatialiteLayer();
    //! Embeds groups and layers of another project file.
    void embedLayers();
    //! Adds the layers a provider dialog chose.
    void addDatabaseLayers( const QStringList &layerPathList, const QString &providerKey );
    void addWfsLayer( const QString &uri, const QString &typeName );
    //! A raster layer built by the provider \a providerKey; null when sublayers were offered instead.
    SkrRasterLayer *addRasterLayer( const QString &rasterLayerPath, const QString &baseName, const QString &providerKey,
                                    const QStringList &layers, const QStringList &styles, const QString &format, const QString &crs );
    //! Adds the raster sublayers \a list of the source \a uri, last entry first.
    void loadGDALSublayers( const QString &uri, const QStringList &list );
    //! Adds the dropped layers \a layers in order (vector and raster; other kinds are skipped).
    void addLayersFromUriList( const SkrMimeDataUtils::UriList &layers );

    void fileNew();
    //! Starts a new empty project; with \a promptToSave the user may first save the changes.
    void fileNew( bool promptToSave );
    void fileOpen();
    void fileSaveAs();
    void oldProjectVersionWarning( const QString &oldVersion );
    //! Keeps the project's directory on the Python search path (on project read and write).
    void updateProjectDirOnPythonPath();

    void showMouseCoordinate( const SkrPoint &p );
    void showExtents();
    void extentsViewToggled( bool on );
    void showScale( double scale );
    void updateMouseCoordinatePrecision();
    void userScale();
    void userCenter();
    void showProgress( int progress, int total );
    void showStatusMessage( const QString &text );
    void destinationSrsChanged();
    void hasCrsTransformEnabled( bool on );
    void layersWereAdded( const QList<SkrMapLayer *> &layers );
    /**
     * Says on the status bar which of the added \a layers are in another CRS than the map
     * while on-the-fly reprojection is off (they are drawn at their own coordinates). Not
     * while a project is read, nor in batch mode. The notice leaves the status bar once
     * reprojection is turned on.
     */
    void noteCrsMismatch( const QList<SkrMapLayer *> &layers );
    void toggleMapTips();
    void showMapTip();
    //! Marks the project changed.
    void markDirty();

    void activateDeactivateLayerRelatedActions( SkrMapLayer *layer );
    void selectionChanged( SkrMapLayer *layer );
    void legendLayerSelectionChanged();
    void updateUndoActions();

    // layer, view and network commands: skerryapp_layercommands.cpp,
    // skerryapp_view.cpp, skerryapp_network.cpp
  public:
    //! The layer tree's current layer, null without one.
    SkrMapLayer *activeLayer();
    /**
     * Interrupts the canvas's drawing (it draws on its own thread) so that a command may
     * read or change layers; the interrupted pass is drawn again afterwards.
     */
    void stopCanvasDrawing();
    //! Makes \a layer current in the layer tree; false for a null layer.
    bool setActiveLayer( SkrMapLayer *layer );
    //! The feature clipboard of the window (created on first use).
    SkrClipboard *clipboard();
    /**
     * Starts or stops editing \a layer; stopping a modified layer asks whether to save
     * (with Cancel when \a allowCancel). False when cancelled or something failed.
     */
    bool toggleEditing( SkrMapLayer *layer, bool allowCancel = true );
    //! Commits the edits of \a layer and keeps it in editing mode.
    void saveEdits( SkrMapLayer *layer );
    //! Deletes the selected features of \a layer (default: the current layer) after asking.
    void deleteSelected( SkrMapLayer *layer, QWidget *parent = nullptr );
    void editCut( SkrMapLayer *layer );
    void editCopy( SkrMapLayer *layer );
    void editPaste( SkrMapLayer *layer );
    void copyStyle( SkrMapLayer *layer );
    void pasteStyle( SkrMapLayer *layer );
    /**
     * The union of the geometries of \a features (owned by the caller), made multipart for
     * a multi-type layer; null on failure or when the user aborted (\a cancelled set).
     */
    SkrGeometry *combineFeatureGeometries( SkrVectorLayer *layer, const QList<SkrFeature> &features, bool &cancelled );
    /**
     * Asks about unsaved edits of every layer of \a layerIds in editing mode (save or
     * discard, and cancel when \a allowCancel). False when the user cancelled or a save failed.
     */
    bool promptUnsavedEdits( const QStringList &layerIds, bool allowCancel );
    //! Writes \a layer through OGR with the save-as dialog's choices; 0 on success, else the writer's error.
    int writeVectorLayer( SkrVectorLayer *layer, bool onlySelected, const QString &fileName, const QString &encoding,
                          QString format, QStringList datasourceOptions, const QStringList &layerOptions,
                          long crsChoice, bool skipAttributeCreation, QString &errorMessage, QString *newFileName = nullptr );
    //! The style document of \a layer, or empty with \a errorMessage set.
    static QString styleDocumentText( SkrMapLayer *layer, QString &errorMessage );
    //! Reads the style document \a data into \a layer; false with \a errorMessage set.
    static bool applyStyleDocument( SkrMapLayer *layer, const QByteArray &data, QString &errorMessage );

    /**
     * Sets up network access: the shared access manager, when it is made (on first need),
     * takes the settings and its prompts are connected to the window.
     */
    void namInitialize();
    //! Applies the proxy and cache settings to the shared access manager, if it has been made.
    void namUpdate();
    //! The proxy the settings describe; \a excludes gets the URLs that bypass it.
    static QNetworkProxy proxyFromSettings( QStringList &excludes );
    /**
     * Reads a version reply: true when the marker is there and at least one field follows;
     * \a version gets the first field as a number (0 when not one), \a fields every field.
     */
    static bool parseVersionReply( const QByteArray &body, int &version, QStringList &fields );
    //! The sentence that compares \a version with the running version.
    static QString versionComparisonText( int version );
    //! The address of the version file ("/skerry/versionCheckUrl", default the project's site).
    static QString versionCheckUrl();

  public slots:
    //! The labelling settings of the current layer (skerryapp_labeling.cpp).
    void labeling();
    //! Makes the move, rotate and change-properties label tools current.
    void moveLabel();
    void rotateLabel();
    void changeLabelProperties();
    //! Opens the properties of the current layer.
    void layerProperties();
    /**
     * Opens the properties dialog of \a layer (vector layers) modally; the layer tree
     * refreshes the layer's legend when the dialog asks.
     */
    void openLayerProperties( SkrMapLayer *layer );
    //! Runs the raster calculator dialog and, on OK, the calculation; adds the result when asked.
    void showRasterCalculator();
    void toggleEditing();
    void saveEdits();
    void deleteSelected();
    void editCut();
    void editCopy();
    void editPaste();
    void mergeAttributesOfSelectedFeatures();
    void mergeSelectedFeatures();
    void copyStyle();
    void pasteStyle();
    void layerSubsetString();
    void removeLayer();
    //! Opens the attribute table window of the active vector layer.
    void attributeTable();
    //! Opens the attribute table window of \a layer (nothing for a null or non-vector layer).
    void openAttributeTable( SkrMapLayer *layer );
    void removingLayers( const QStringList &layerIds );
    void setLayerCRS();
    void setProjectCRSFromLayer();
    void saveAsVectorFile();
    void saveSelectionAsVectorFile();
    void deselectAll();
    void hideAllLayers();
    void showAllLayers();
    void addAllToOverview();
    void removeAllFromOverview();
    void isInOverview();
    void fullHistogramStretch();
    void localHistogramStretch();

    void zoomIn();
    void zoomOut();
    void pan();
    // selection, identify and measuring tools (skerryapp_inspect.cpp)
    void identify();
    void doFeatureAction();
    void measure();
    void measureArea();
    void measureAngle();
    void select();
    void selectByRectangle();
    void selectByPolygon();
    void selectByFreehand();
    void selectByRadius();
    //! \a action of the feature-action menu becomes the current layer's default action and its tool is chosen.
    void updateDefaultFeatureAction( QAction *action );
    //! Fills the feature-action menu with the current layer's actions.
    void refreshFeatureActions();
    void zoomFull();
    void zoomToPrevious();
    void zoomToNext();
    void zoomToSelected();
    void panToSelected();
    void zoomToLayerExtent();
    void zoomActualSize();
    void refreshMapCanvas();
    // decorations, annotations, snapping options, tile scale (skerryapp_decorations.cpp)
    //! Chooses the text, form or plain (move) annotation tool.
    void addTextAnnotation();
    void addFormAnnotation();
    void modifyAnnotation();
    //! Shows the snapping options.
    void snappingOptions();
    //! Creates the tile-scale panel on first use; afterwards shows or hides its dock.
    void showTileScale();
    //! Each annotation item of the canvas writes itself into \a doc.
    void writeAnnotationItemsToProject( QDomDocument &doc );
    /**
     * Replaces the canvas's annotation items by those of \a doc ("TextAnnotationItem" and
     * "FormAnnotationItem" elements anywhere in it). False without a canvas or for a null document.
     */
    bool loadAnnotationItemsFromProject( const QDomDocument &doc );
    void stopRendering();
    void mapToolChanged( SkrMapTool *tool );
    //! Asks for a file name and saves the map there; false (after a message) when nothing was written.
    bool saveMapAsImage();
    void toggleFullScreen();
    void showActiveWindowMinimized();
    void toggleActiveWindowMaximized();
    void activate();
    void bringAllToFront() {}
    void helpContents();
    void apiDocumentation();
    void helpSkerryHomePage();
    void openURL( QString url, bool useDocDirectory = true );
    void about();
    void sponsors();
    void showBookmarks();
    void newBookmark();
    //! Opens the layer tree's context menu for \a item at \a globalPos.
    void showLegendContextMenu( QTreeWidgetItem *item, const QPoint &globalPos );
    //! A double click in the layer tree: properties or attribute table, as the setting says.
    void legendDoubleClicked();

    void namAuthenticationRequired( QNetworkReply *reply, QAuthenticator *auth );
    void namProxyAuthenticationRequired( const QNetworkProxy &proxy, QAuthenticator *auth );
    void namSslErrors( QNetworkReply *reply, const QList<QSslError> &errors );
    void checkSkerryVersion();
    void versionReplyFinished();

  private:
    //! Connects the layer, view, window, network and help actions (called once).
    void connectLayerViewNetworkActions();
    //! Sets up a new shared access manager: settings and prompts (see namInitialize()).
    static void setUpNetworkAccessManager( SkrNetworkAccessManager *nam );
    //! Applies the proxy and cache settings to \a nam.
    void namUpdate( SkrNetworkAccessManager *nam );
    //! The running union of merge features, checked against the layer type; null after a message.
    SkrGeometry *unionForMerge( SkrVectorLayer *layer, const QList<SkrFeature> &features, bool strictTypeCheck );
    void setCanvasMapTool( SkrMapTool *tool );

    /**
     * Shows the trust bar when layers of the project were left out because the project (the
     * first of \a files, those not trusted that named them) is not trusted, or else pictures
     * it names outside its folder and the SVG folders (the first of \a pictureFiles); trusting
     * it reads the open project again. \a databases: the servers and databases the layers
     * left out would have reached, which the bar names.
     */
    void offerTrustForLeftOutLayers( const QStringList &files, const QStringList &pictureFiles, const QStringList &databases = QStringList() );
    /**
     * Reads the project \a projectFile, and offers to trust it (or the project it embeds
     * layers from) when layers or pictures were left out for where they come from: what every
     * way of opening a project does. False when the project was not read.
     */
    bool readProjectOfferingTrust( const QString &projectFile );

    SkrClipboard *mInternalClipboard = nullptr;
    SkrAbout *mAboutDialog = nullptr;
    //! Reads the project again once the user trusts it (see offerTrustForLeftOutLayers()).
    QMetaObject::Connection mTrustReloadConnection;

  signals:
    //! A key was pressed in the main window.
    void keyPressed( QKeyEvent *e );
    //! A project was read.
    void projectRead();
    //! A new, empty project was set up.
    void newProject();
    //! The icon theme changed to \a theme.
    void currentThemeChanged( QString theme );
    void composerAdded( SkrComposerView *v );
    void composerWillBeRemoved( SkrComposerView *v );
    //! main() is done with start-up (not emitted in snapshot mode).
    void initializationCompleted();
    //! A new layer without a valid CRS: receivers fill \a crs.
    void customSrsValidation( SkrCoordinateReferenceSystem *crs );

  protected:
    bool event( QEvent *event ) override;
    void keyPressEvent( QKeyEvent *event ) override;
    void closeEvent( QCloseEvent *event ) override;
    void contextMenuEvent( QContextMenuEvent *event ) override;
    void dragEnterEvent( QDragEnterEvent *event ) override;
    void dropEvent( QDropEvent *event ) override;
    void changeEvent( QEvent *event ) override;

  private:
    SkerryApp( const SkerryApp & ) = delete;
    SkerryApp &operator=( const SkerryApp & ) = delete;

    // construction (skerryapp.cpp)
    void showProgress( const QString &message );
    // plugins (skerryapp_plugins.cpp)
    void connectPluginActions();
    //! Loads the plugins remembered from the last session (the installation's only with \a restoreInstalled).
    void restorePlugins( bool restoreInstalled );
    //! Drops Python support and the plugin interface (in the destructor).
    void releasePluginSupport();
    /**
     * The submenu \a name of \a topMenu; with \a create a missing one is made. \a separator
     * (null for the menus that hold plugin submenus only) opens the block of submenus.
     */
    QMenu *pluginSubmenu( QMenu *topMenu, QAction **separator, const QString &name, bool create );
    //! Takes \a action out of the submenu \a name of \a topMenu and tidies up (see removePluginMenu()).
    void removeFromPluginSubmenu( QMenu *topMenu, QAction **separator, const QString &name, QAction *action );
    //! Puts \a topMenu into the menu bar before the first of \a anchors shown there (at the end without one).
    void showPluginTopMenu( QMenu *topMenu, const QList<QMenu *> &anchors );
    void buildMapTools();
    /**
     * The map tools remove what they drew and drop what they were in the middle of (a
     * measurement, a capture): the map they drew on is replaced by a new or another project.
     */
    void clearMapToolDrawings();
    //! The undo panel and the capture, vertex and node tools, with their commands (skerryapp_editing.cpp).
    void buildEditingTools();
    //! Creates the selection, identify, feature-action and measuring tools and connects their actions (skerryapp_inspect.cpp).
    void buildInspectionTools();
    //! The labelling engine and the label tools, with their commands (skerryapp_labeling.cpp).
    void buildLabelingTools();
    void buildLayerDocks();
    void buildOverview();
    void buildMapTips();
    //! The decorations and the snapping options, with their commands (skerryapp_decorations.cpp).
    void buildDecorations();
    //! The annotation tools and their commands (skerryapp_decorations.cpp).
    void buildAnnotationTools();
    //! The decorations read their project entries again.
    void reloadDecorations();
    //! Runs the tip of the day unless "/skerry/showTips" is off (not in batch mode).
    void showTipsOfTheDay();
    void buildMessageLogDock();
    //! Creates the GPS panel and its dock (hidden).
    void buildGpsDock();
    //! Gives the shown GPS panel room for its page, when it has less.
    void fitGpsDock();
    //! Connects the print-composer commands and the composers' part of the project (skerryapp_composer.cpp).
    void buildComposerCommands();
    //! Registers \a composer: its menu entry, the relay of its signals (skerryapp_composer.cpp).
    void registerComposer( SkrComposer *composer );
    void readMainSettings();
    void refreshRecentProjectsMenu();
    void connectCoreSignals();
    //! The dock layout of a first start.
    void applyDefaultWindowState();

    // actions (skerryapp_actions.cpp)
    void connectActions();
    //! Connects the settings commands and the status bar's CRS button (skerryapp_settings.cpp).
    void connectSettingsActions();
    void groupMapToolActions();
    void buildMenus();
    void buildToolBars();
    //! A drop-down tool button of the attributes toolbar.
    QToolButton *createToolButton( QWidget *parent, const QList<QAction *> &entries, const QString &settingsKey );
    //! Remembers how many connections each action's triggered() has before the commands are wired.
    void beginCountingActionConnections();
    //! Disables for good the commands that no wiring connected to a slot.
    void markWaitingActions();

    // layers (skerryapp_layers.cpp)
    /**
     * Offers the sublayers of the multi-layer OGR source of \a layer (null: the current
     * layer) and adds the chosen ones.
     */
    void askUserForOGRSublayers( SkrVectorLayer *layer );
    /**
     * Adds the vector source \a source named \a baseName without asking: every layer of a
     * source of several (addSourceLayers()), else its one layer. True when a layer was added.
     */
    bool addEveryVectorLayer( const QString &source, const QString &baseName );
    //! addSourceLayers() of the layers \a layers of \a source, already listed.
    bool addLayersOf( const SkrSourceLayers &layers, const QString &source, bool allowInteractive );
    //! Adds one layer per name of \a list from the OGR source \a uri (storage type \a layertype).
    void loadOGRSublayers( const QString &layertype, const QString &uri, const QStringList &list );

    /**
     * What the last offer of sublayers came to (openLayer() reads it): layers added, and
     * whether the user turned the offer down. A source whose sublayers were added in its
     * place was opened; one whose offer was turned down was not, but it did not fail.
     */
    struct SublayerOutcome
    {
      int added = 0;
      bool declined = false;
    } mSublayerOutcome;
    //! Whether a project file is being read (its layers come with their project's CRS).
    bool mReadingProject = false;
    //! The status bar's notice of layers drawn at their own coordinates (noteCrsMismatch()), while it may show.
    QString mCrsMismatchNotice;

    //! A critical message box titled \a title, or a log entry in batch mode.
    void criticalMessage( const QString &title, const QString &text );

    void connectProjectAndLayerActions();
    void buildStatusBar();
    void connectStatusBarSignals();
    void askUserForGDALSublayers( SkrRasterLayer *layer );
    //! Runs the source dialog of provider \a providerKey; false when the provider gives none.
    bool runProviderSelectDialog( const QString &providerKey, const QString &title, const QString &text );
    //! Asks for a project file name to save to (".skr" appended when missing); empty when cancelled.
    QString askProjectSaveFileName( const QString &caption );

    QProgressBar *mProgressBar = nullptr;
    QToolButton *mToggleExtentsViewButton = nullptr;
    QLabel *mCoordsLabel = nullptr;
    QLineEdit *mCoordsEdit = nullptr;
    QLabel *mScaleLabel = nullptr;
    SkrScaleComboBox *mScaleEdit = nullptr;
    QToolButton *mStopRenderButton = nullptr;
    QCheckBox *mRenderSuppressionCBox = nullptr;
    QLabel *mOnTheFlyProjectionStatusLabel = nullptr;
    QToolButton *mOnTheFlyProjectionStatusButton = nullptr;
    int mMousePrecisionDecimalPlaces = 0;
    QString mPreviousScaleText;
    QPointF mLastMapPosition;

    // hooks installed in the core library
    static void forwardSrsValidation( SkrCoordinateReferenceSystem *crs );
    static SkrMessageOutput *createMessageOutput();
    //! Whether the user trusts the code of \a file; an empty name stands for the current project's own code.
    static bool isTrustedCodeSource( const QString &file );

    static SkerryApp *sInstance;

    //! The map tools, one per tool action; null where the tool is not part of this build.
    struct Tools
    {
      SkrMapTool *mZoomIn = nullptr;
      SkrMapTool *mZoomOut = nullptr;
      SkrMapTool *mPan = nullptr;
      SkrMapTool *mIdentify = nullptr;
      SkrMapTool *mFeatureAction = nullptr;
      SkrMapTool *mMeasureDist = nullptr;
      SkrMapTool *mMeasureArea = nullptr;
      SkrMapTool *mMeasureAngle = nullptr;
      SkrMapTool *mAddFeature = nullptr;
      SkrMapTool *mMoveFeature = nullptr;
      SkrMapTool *mOffsetCurve = nullptr;
      SkrMapTool *mReshapeFeatures = nullptr;
      SkrMapTool *mSplitFeatures = nullptr;
      SkrMapTool *mSelect = nullptr;
      SkrMapTool *mSelectRectangle = nullptr;
      SkrMapTool *mSelectPolygon = nullptr;
      SkrMapTool *mSelectFreehand = nullptr;
      SkrMapTool *mSelectRadius = nullptr;
      SkrMapTool *mAddRing = nullptr;
      SkrMapTool *mAddPart = nullptr;
      SkrMapTool *mSimplifyFeature = nullptr;
      SkrMapTool *mDeleteRing = nullptr;
      SkrMapTool *mDeletePart = nullptr;
      SkrMapTool *mNodeTool = nullptr;
      SkrMapTool *mRotatePointSymbolsTool = nullptr;
      SkrMapTool *mAnnotation = nullptr;
      SkrMapTool *mFormAnnotation = nullptr;
      SkrMapTool *mTextAnnotation = nullptr;
      SkrMapTool *mMoveLabel = nullptr;
      SkrMapTool *mRotateLabel = nullptr;
      SkrMapTool *mChangeLabelProperties = nullptr;
    } mMapTools;

    SkerryAppInterface *mPluginInterface = nullptr;
    SkrPythonBridge *mPythonBridge = nullptr;
    bool mPythonStartTried = false;
    bool mPythonLoadTried = false;
    QAction *mActionPluginSeparator1 = nullptr;
    QAction *mActionPluginSeparator2 = nullptr;
    QAction *mActionRasterSeparator = nullptr;
    QActionGroup *mMapToolGroup = nullptr;
    QMenu *mPanelMenu = nullptr;
    QMenu *mToolbarMenu = nullptr;
    QMenu *mDatabaseMenu = nullptr;
    QMenu *mVectorMenu = nullptr;
    QMenu *mWebMenu = nullptr;
    QMenu *mFeatureActionMenu = nullptr;
    //! The what's-this action of the Help menu and the Help toolbar (one action: one shortcut).
    QAction *mActionWhatsThis = nullptr;

    QDockWidget *mLegendDock = nullptr;
    QDockWidget *mLayerOrderDock = nullptr;
    QDockWidget *mOverviewDock = nullptr;
    QDockWidget *mLogDock = nullptr;
    SkrBrowserDockWidget *mBrowserWidget = nullptr;
    QDockWidget *mGpsDock = nullptr;
    SkrGPSInformationWidget *mGpsWidget = nullptr;

    SkrMapCanvas *mMapCanvas = nullptr;
    SkrLegend *mMapLegend = nullptr;
    SkrLayerOrder *mMapLayerOrder = nullptr;
    SkrUndoWidget *mUndoWidget = nullptr;
    //! The labelling engine; the canvas's renderer owns it.
    SkrPalLabeling *mLBL = nullptr;
    SkrDecorationCopyright *mDecorationCopyright = nullptr;
    SkrDecorationNorthArrow *mDecorationNorthArrow = nullptr;
    SkrDecorationScaleBar *mDecorationScaleBar = nullptr;
    SkrSnappingDialog *mSnappingDialog = nullptr;
    SkrTileScaleWidget *mTileScaleWidget = nullptr;
    QDockWidget *mTileScaleDock = nullptr;
    SkrMapOverviewCanvas *mOverviewCanvas = nullptr;
    QCursor *mOverviewMapCursor = nullptr;
    SkrMapTool *mNonEditMapTool = nullptr;
    QPointer<QSplashScreen> mSplash;
    QStringList mRecentProjectPaths;
    QString mRasterFileFilter;
    QTimer *mpMapTipsTimer = nullptr;
    SkrMapTip *mpMaptip = nullptr;
    bool mMapTipsVisible = false;
    bool mFullScreenMode = false;
    bool mPrevScreenModeMaximized = false;
    SkrMessageLogViewer *mLogViewer = nullptr;
    int mLastComposerId = 0;
    //! The open composer windows.
    QSet<SkrComposer *> mPrintComposers;
    int mContextMenusToSuppress = 0;
    bool mBatchMode = false;
    //! The next project properties dialog opens on its CRS page.
    bool mShowProjectionTab = false;
};

#endif // SKERRYAPP_H
