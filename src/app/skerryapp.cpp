#include "skerryapp.h"

#include "skerry.h"
#include "skerryappinterface.h"
#include "skrbrowserdockwidget.h"
#include "skrapplication.h"
#include "skrcontexthelp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcredentialdialog.h"
#include "skrcursors.h"
#include "skrcustomization.h"
#include "skrgenericprojectionselector.h"
#include "skrgpsinformationwidget.h"
#include "skrhelpviewer.h"
#include "skrlayerorder.h"
#include "skrlazyiconengine.h"
#include "skrlegend.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmapoverviewcanvas.h"
#include "skrmaptip.h"
#include "skrmaptoolpan.h"
#include "skrmaptoolzoom.h"
#include "skrmessagelog.h"
#include "skrmessagelogviewer.h"
#include "skrmessageoutput.h"
#include "skrmessageviewer.h"
#include "skrnetworkaccessmanager.h"
#include "skrogrconnectionstring.h"
#include "skrogrhelperfunctions.h"
#include "skrpluginregistry.h"
#include "skrproject.h"
#include "skrprojecttrust.h"
#include "skrpythonrunnerimpl.h"
#include "skrrasterlayer.h"
#include "skrrectangle.h"
#include "skrshortcutsmanager.h"
#include "skrshowntext.h"
#include "skruserdatabase.h"

#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <cstdlib>

SkerryApp *SkerryApp::sInstance = nullptr;

namespace
{
  //! Authority id of the CRS chosen last for a layer without one (shared by all layers of the process).
  QString sLastValidatedAuthId;
}

SkerryApp::SkerryApp( QSplashScreen *splash, bool restorePlugins, QWidget *parent, Qt::WindowFlags fl, bool batchMode )
  : QMainWindow( parent, fl )
  , mSplash( splash )
  , mBatchMode( batchMode )
{
  if ( sInstance )
  {
    SkrShownText::critical( this, tr( "Multiple Instances of SkerryApp" ),
                            tr( "Multiple instances of Skerry application object detected.\nPlease contact the developers.\n" ) );
    std::abort();
  }
  sInstance = this;

  setupUi( this );

  showProgress( tr( "Checking database" ) );
  QString userDbError;
  if ( !SkrUserDatabase::prepare( &userDbError ) && !userDbError.isEmpty() )
    criticalMessage( tr( "Private skerry.db" ), userDbError );

  showProgress( tr( "Reading settings" ) );
  showProgress( tr( "Setting up the GUI" ) );

  QSettings settings;
  // unattended, nothing is shown: the interface's font size is left as built
  if ( !mBatchMode )
    applyFontSize( settings.value( QStringLiteral( "/fontPointSize" ), QApplication::font().pointSize() ).toInt() );

  mMapCanvas = new SkrMapCanvas( this, "theMapCanvas" );
  mMapCanvas->setWhatsThis( tr( "Map canvas. This is where raster and vector layers are displayed when added to the map" ) );
  setCentralWidget( mMapCanvas );
  mMapCanvas->setFocus();

  mMapLegend = new SkrLegend( mMapCanvas, this, "theMapLegend" );
  mMapLayerOrder = new SkrLayerOrder( mMapLegend, this, "theMapLayerOrder" );

  connectActions();
  groupMapToolActions();
  buildMenus();
  buildToolBars();
  // every command connected from here on is offered; the rest wait (markWaitingActions())
  beginCountingActionConnections();
  connectProjectAndLayerActions();
  buildStatusBar();
  connectStatusBarSignals();
  buildMapTools();
  // network access settings (proxy, cache) for the core library's access manager, once made
  namInitialize();
  connectLayerViewNetworkActions();
  connectPluginActions();
  connectSettingsActions();
  // the copyright label, north arrow and scale bar, and the snapping options
  buildDecorations();
  buildComposerCommands();
  markWaitingActions();
  // the layer-related actions as for no current layer
  activateDeactivateLayerRelatedActions( nullptr );

  mMapCanvas->freeze();

  buildLayerDocks();
  buildOverview();
  buildMapTips();
  readMainSettings(); // also fills the recent projects menu

  // The undo, snapping-options and GPS panels are created and docked here.
  // the browser builds its model when it is first shown
  mBrowserWidget = new SkrBrowserDockWidget( this );
  mBrowserWidget->setObjectName( QStringLiteral( "Browser" ) );
  addDockWidget( Qt::LeftDockWidgetArea, mBrowserWidget );
  mBrowserWidget->hide();
  connect( mMapLegend, &SkrLegend::layerUrisDropped, this, &SkerryApp::addLayersFromUriList );
  buildGpsDock();
  buildMessageLogDock();

  // The feature clipboard is created here.
  mPluginInterface = new SkerryAppInterface( this );

  setWindowTitle( tr( "Skerry - %1 ('%2')" ).arg( QString::fromUtf8( Skerry::SKERRY_VERSION ),
                                                   QString::fromUtf8( Skerry::SKERRY_RELEASE_NAME ) ) );

  SkrMessageLog::logMessage( tr( "SKERRY starting..." ), QString(), 0 );

  connect( this, &SkerryApp::customSrsValidation, this, &SkerryApp::validateSrs );
  SkrCoordinateReferenceSystem::setCustomSrsValidation( &SkerryApp::forwardSrsValidation );
  SkrMessageOutput::setMessageOutputCreator( &SkerryApp::createMessageOutput );
  // help pages show in the program's own window
  SkrContextHelp::setViewer( &SkrHelpViewer::showPage );

  // serves the core library's credential requests; owned by the window
  new SkrCredentialDialog( this );
  // connection strings read from projects get their passwords from stored connections,
  // else from the user; unattended runs never wait for an answer
  SkrOgrConnectionString::setPasswordLookup( &storedOgrPassword );
  SkrOgrConnectionString::setPromptAllowed( !mBatchMode );
  // which files' code the user trusts (Python, the commands of actions): what a project takes
  // in from the others keeps their trust; the project's own code is as trusted as the project
  SkrPythonRunner::setTrustCheck( &SkerryApp::isTrustedCodeSource );
  SkrPythonRunner::setUntrustedNotice( &SkrPythonRunnerImpl::offerTrust );

  fileNew( false );
  QCoreApplication::processEvents();

  showProgress( tr( "Checking provider plugins" ) );
  SkrApplication::initSkerry();

  // The Python support library, and with it the interpreter's, is loaded on first need
  // (ensurePythonSupport()); the road of a project's own code to it is there from the start.
  if ( pythonSupportInstalled() )
    SkrPythonRunner::setInstance( new SkrPythonRunnerImpl() );
  showProgress( tr( "Restoring loaded plugins" ) );
  // those of the installation's plugin directory only when restorePlugins is set, those
  // of "plugins/searchPathsForPlugins" always
  this->restorePlugins( restorePlugins );

  // the raster file filter is built when the raster dialog first offers it

  connectCoreSignals();

  showProgress( tr( "Restoring window state" ) );
  restoreWindowState();
  // a GPS panel the last session left open gets its contents now
  if ( mGpsDock && !mGpsDock->isHidden() )
    gpsInformationWidget();

  // the main window's object name is the root of the customization's widget paths
  if ( objectName().isEmpty() )
    setObjectName( QStringLiteral( "SkerryApp" ) );
  SkrCustomization::instance()->applyToMainWindow( this, mToolbarMenu );

  if ( mSplash )
    mSplash->showMessage( tr( "SKERRY Ready!" ), Qt::AlignHCenter | Qt::AlignBottom, Qt::black );
  SkrMessageLog::logMessage( SkrApplication::showSettings(), QString(), 0 );
  SkrMessageLog::logMessage( tr( "SKERRY Ready!" ), QString(), 0 );

  mMapTipsVisible = false;
  setAcceptDrops( true );
  mFullScreenMode = false;
  mPrevScreenModeMaximized = false;
  if ( mBatchMode )
  {
    // Unattended, nobody looks at the window: it is laid out but never painted, and the
    // canvas draws only the images asked of it (saveMapAsImage()), no passes for a screen.
    setAttribute( Qt::WA_DontShowOnScreen );
    setUpdatesEnabled( false );
    mMapCanvas->setRenderFlag( false );
  }
  show();
  QCoreApplication::processEvents();
  mMapCanvas->freeze( false );
  mMapCanvas->clearExtentHistory();
  mLastComposerId = 0;

  // The labelling engine went to the canvas's renderer with the label tools (buildLabelingTools()).

  showTipsOfTheDay();

  // touch navigation is not offered
  delete mActionTouch;
  mActionTouch = nullptr;

  // the user's shortcuts apply to the window's actions from here on
  SkrShortcutsManager::globalManager()->trackChildActions( this );

  SkrApplication::setFileOpenEventReceiver( this );
  QCoreApplication::processEvents();
}

SkerryApp::~SkerryApp()
{
  // composer windows draw the canvas's layers: they go first
  qDeleteAll( mPrintComposers );
  mPrintComposers.clear();
  releasePluginSupport();
  SkrOgrConnectionString::setPasswordLookup( nullptr );
  SkrOgrConnectionString::setPromptAllowed( true );
  SkrPythonRunner::setTrustCheck( nullptr );
  SkrPythonRunner::setUntrustedNotice( nullptr );

  // the map tools go before the canvas they work on
  SkrMapTool **tools = reinterpret_cast<SkrMapTool **>( &mMapTools );
  for ( size_t i = 0; i < sizeof( mMapTools ) / sizeof( SkrMapTool * ); ++i )
  {
    delete tools[i];
    tools[i] = nullptr;
  }
  mNonEditMapTool = nullptr;

  // the GPS panel writes its settings and takes its items off the canvas while the canvas stands
  delete mGpsWidget;
  mGpsWidget = nullptr;

  delete mpMaptip;
  mpMaptip = nullptr;
  clearAnnotationItems();
  delete mOverviewMapCursor;
  mOverviewMapCursor = nullptr;

  SkrApplication::setFileOpenEventReceiver( nullptr );
  // a manager made from now on is no longer the window's to set up
  SkrNetworkAccessManager::setSetUpFunction( nullptr );
  SkrApplication::exitSkerry();

  if ( sInstance == this )
    sInstance = nullptr;
}

void SkerryApp::showProgress( const QString &message )
{
  if ( mSplash )
    mSplash->showMessage( message, Qt::AlignHCenter | Qt::AlignBottom, Qt::black );
  QCoreApplication::processEvents();
}

void SkerryApp::addDockWidget( Qt::DockWidgetArea area, QDockWidget *dockwidget )
{
  QMainWindow::addDockWidget( area, dockwidget );
  // side docks run the full height of the window
  setCorner( Qt::TopLeftCorner, Qt::LeftDockWidgetArea );
  setCorner( Qt::BottomLeftCorner, Qt::LeftDockWidgetArea );
  setCorner( Qt::TopRightCorner, Qt::RightDockWidgetArea );
  setCorner( Qt::BottomRightCorner, Qt::RightDockWidgetArea );
  if ( mPanelMenu )
    mPanelMenu->addAction( dockwidget->toggleViewAction() );
  dockwidget->show();
  if ( mMapCanvas )
    mMapCanvas->refresh();
}

QToolBar *SkerryApp::addToolBar( const QString &name )
{
  QToolBar *toolBar = QMainWindow::addToolBar( name );
  if ( mToolbarMenu )
    mToolbarMenu->addAction( toolBar->toggleViewAction() );
  return toolBar;
}

void SkerryApp::setExtent( const SkrRectangle &rect )
{
  mMapCanvas->setExtent( rect );
}

void SkerryApp::buildMapTools()
{
  mMapTools.mZoomIn = new SkrMapToolZoom( mMapCanvas, false );
  mMapTools.mZoomIn->setAction( mActionZoomIn );
  mMapTools.mZoomOut = new SkrMapToolZoom( mMapCanvas, true );
  mMapTools.mZoomOut->setAction( mActionZoomOut );
  mMapTools.mPan = new SkrMapToolPan( mMapCanvas );
  mMapTools.mPan->setAction( mActionPan );

  buildInspectionTools();

  // text, form and move annotation; the add and move feature tools come with the editing tools
  buildAnnotationTools();

  // the offset-curve tool is not offered
  mAdvancedDigitizeToolBar->removeAction( mActionOffsetCurve );
  mEditMenu->removeAction( mActionOffsetCurve );
  mMapTools.mOffsetCurve = nullptr;

  // ... then reshape, split, add ring, add part, simplify, delete ring, delete part, node
  // tool, rotate point symbols and the three label tools.
  buildEditingTools();
  buildLabelingTools();

  mNonEditMapTool = mMapTools.mPan;
}

void SkerryApp::clearMapToolDrawings()
{
  QSet<SkrMapTool *> tools;
  SkrMapTool *const *own = reinterpret_cast<SkrMapTool *const *>( &mMapTools );
  for ( size_t i = 0; i < sizeof( mMapTools ) / sizeof( SkrMapTool * ); ++i )
    tools.insert( own[i] );
  // a plugin's tool too, when it is the current one
  tools.insert( mMapCanvas ? mMapCanvas->mapTool() : nullptr );
  tools.remove( nullptr );
  for ( SkrMapTool *tool : qAsConst( tools ) )
    tool->clearDrawings();
}

void SkerryApp::buildLayerDocks()
{
  mMapLegend->setWhatsThis( tr( "Map legend that displays all the layers currently on the map canvas. Click on the check box to turn a layer on or off. Double click on a layer in the legend to customize its appearance and set other properties." ) );

  mLegendDock = new QDockWidget( tr( "Layers" ), this );
  mLegendDock->setObjectName( QStringLiteral( "Legend" ) );
  mLegendDock->setAllowedAreas( Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea );

  // the two boxes show the two sides of one flag: checked in the layer-tree dock means
  // the drawing order follows the tree
  QCheckBox *legendOrderBox = new QCheckBox( tr( "Control rendering order" ) );
  legendOrderBox->setObjectName( QStringLiteral( "mLegendRenderingOrderCheckBox" ) );
  legendOrderBox->setChecked( true );
  QCheckBox *layerOrderBox = new QCheckBox( tr( "Control rendering order" ) );
  layerOrderBox->setObjectName( QStringLiteral( "mLayerOrderRenderingOrderCheckBox" ) );
  layerOrderBox->setChecked( false );
  connect( legendOrderBox, &QCheckBox::toggled, mMapLegend, &SkrLegend::setUpdateDrawingOrder );
  connect( layerOrderBox, &QCheckBox::toggled, mMapLegend, &SkrLegend::unsetUpdateDrawingOrder );
  connect( mMapLegend, &SkrLegend::updateDrawingOrderChecked, legendOrderBox, &QCheckBox::setChecked );
  connect( mMapLegend, &SkrLegend::updateDrawingOrderUnchecked, layerOrderBox, &QCheckBox::setChecked );

  QWidget *legendWidget = new QWidget( mLegendDock );
  QVBoxLayout *legendLayout = new QVBoxLayout( legendWidget );
  legendLayout->setContentsMargins( 0, 0, 0, 0 );
  legendLayout->addWidget( mMapLegend );
  legendLayout->addWidget( legendOrderBox );
  mLegendDock->setWidget( legendWidget );
  addDockWidget( Qt::LeftDockWidgetArea, mLegendDock );

  mMapLayerOrder->setWhatsThis( tr( "Map layer list that displays all layers in drawing order." ) );
  // not "Legend" like the layer-tree dock: the saved window state tells docks apart by name
  mLayerOrderDock = new QDockWidget( tr( "Layer order" ), this );
  mLayerOrderDock->setObjectName( QStringLiteral( "LayerOrder" ) );
  mLayerOrderDock->setAllowedAreas( Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea );

  QWidget *orderWidget = new QWidget( mLayerOrderDock );
  QVBoxLayout *orderLayout = new QVBoxLayout( orderWidget );
  orderLayout->setContentsMargins( 0, 0, 0, 0 );
  orderLayout->addWidget( mMapLayerOrder );
  orderLayout->addWidget( layerOrderBox );
  mLayerOrderDock->setWidget( orderWidget );
  addDockWidget( Qt::LeftDockWidgetArea, mLayerOrderDock );
  mLayerOrderDock->hide();
}

void SkerryApp::buildOverview()
{
  mOverviewCanvas = new SkrMapOverviewCanvas( nullptr, mMapCanvas );
  mOverviewCanvas->setWhatsThis( tr( "Map overview canvas. This canvas can be used to display a locator map that shows the current extent of the map canvas. The current extent is shown as a red rectangle. Any layer on the map can be added to the overview canvas." ) );

  const QBitmap panBitmap = QBitmap::fromData( QSize( 16, 16 ), pan_bits, QImage::Format_MonoLSB );
  const QBitmap panMask = QBitmap::fromData( QSize( 16, 16 ), pan_mask_bits, QImage::Format_MonoLSB );
  mOverviewMapCursor = new QCursor( panBitmap, panMask, 0, 0 );
  mOverviewCanvas->setCursor( *mOverviewMapCursor );

  mOverviewDock = new QDockWidget( tr( "Overview" ), this );
  mOverviewDock->setObjectName( QStringLiteral( "Overview" ) );
  mOverviewDock->setAllowedAreas( Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea );
  mOverviewDock->setWidget( mOverviewCanvas );
  addDockWidget( Qt::LeftDockWidgetArea, mOverviewDock );

  mMapCanvas->enableOverviewMode( mOverviewCanvas );

  QSettings settings;
  mMapCanvas->enableAntiAliasing( settings.value( QStringLiteral( "/skerry/enable_anti_aliasing" ), true ).toBool() );
  mMapCanvas->useImageToRender( settings.value( QStringLiteral( "/skerry/use_qimage_to_render" ), true ).toBool() );
  const int action = settings.value( QStringLiteral( "/skerry/wheel_action" ), 2 ).toInt();
  const double zoomFactor = settings.value( QStringLiteral( "/skerry/zoom_factor" ), 2 ).toDouble();
  mMapCanvas->setWheelAction( static_cast<SkrMapCanvas::WheelAction>( qBound( 0, action, 3 ) ), zoomFactor );
}

void SkerryApp::buildMapTips()
{
  mpMapTipsTimer = new QTimer( mMapCanvas );
  // a tip shows once the mouse has rested over the canvas for the interval
  connect( mpMapTipsTimer, &QTimer::timeout, this, &SkerryApp::showMapTip, Qt::UniqueConnection );
  mpMapTipsTimer->setInterval( 850 );
  mpMapTipsTimer->setSingleShot( true );
  mpMaptip = new SkrMapTip();
}

void SkerryApp::buildMessageLogDock()
{
  mLogViewer = new SkrMessageLogViewer( statusBar(), this );
  mLogDock = new QDockWidget( tr( "Log Messages" ), this );
  mLogDock->setObjectName( QStringLiteral( "MessageLog" ) );
  mLogDock->setAllowedAreas( Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea );
  addDockWidget( Qt::BottomDockWidgetArea, mLogDock );
  mLogDock->setWidget( mLogViewer );
  mLogDock->hide();
}

void SkerryApp::readMainSettings()
{
  QSettings settings;
  const QString theme = settings.value( QStringLiteral( "/Themes" ), QStringLiteral( "default" ) ).toString();
  // unattended, nothing is shown: the themed actions stay without icons
  if ( mBatchMode )
    SkrApplication::setThemeName( theme );
  else
    applyTheme( theme );
  mRecentProjectPaths = settings.value( QStringLiteral( "/UI/recentProjectsList" ) ).toStringList();
  if ( settings.value( QStringLiteral( "/UI/tileScaleEnabled" ), false ).toBool() )
    showTileScale();
}

void SkerryApp::rememberRecentProject( const QString &projectPath, QSettings &settings )
{
  const QString path = QFileInfo( projectPath ).absoluteFilePath();
  mRecentProjectPaths.removeAll( path );
  mRecentProjectPaths.prepend( path );
  while ( mRecentProjectPaths.size() > 8 )
    mRecentProjectPaths.removeLast();
  settings.setValue( QStringLiteral( "/UI/recentProjectsList" ), mRecentProjectPaths );
  refreshRecentProjectsMenu();
}

void SkerryApp::refreshRecentProjectsMenu()
{
  while ( mRecentProjectsMenu->actions().size() < mRecentProjectPaths.size() )
    mRecentProjectsMenu->addAction( QStringLiteral( "Dummy text" ) );

  const QList<QAction *> entries = mRecentProjectsMenu->actions();
  for ( int i = 0; i < mRecentProjectPaths.size(); ++i )
  {
    entries.at( i )->setText( mRecentProjectPaths.at( i ) );
    entries.at( i )->setEnabled( QFile::exists( mRecentProjectPaths.at( i ) ) );
  }
}

void SkerryApp::connectCoreSignals()
{
  connect( qApp, &QCoreApplication::aboutToQuit, this, &SkerryApp::saveWindowState );

  // The status bar's slots (coordinates, extents, scale, progress, CRS), the selection
  // slot, the project's signals and the layer tree's current layer and selection are
  // connected where those parts of the window are built.

  // a new view, another layer set or another drawing order is a change of the project
  // a new size of the window is no change to the project's view
  connect( mMapCanvas, &SkrMapCanvas::extentsChanged, this, [this] {
    if ( !mMapCanvas->isResizing() )
      markDirty();
  } );
  connect( mMapCanvas, &SkrMapCanvas::layersChanged, this, &SkerryApp::markDirty );
  connect( mMapLegend, &SkrLegend::zOrderChanged, this, &SkerryApp::markDirty );

  // the zoom history commands are offered while there is a view to go back or forth to
  connect( mMapCanvas, &SkrMapCanvas::zoomLastStatusChanged, mActionZoomLast, &QAction::setEnabled );
  connect( mMapCanvas, &SkrMapCanvas::zoomNextStatusChanged, mActionZoomNext, &QAction::setEnabled );
}

void SkerryApp::applyDefaultWindowState()
{
  // first start: layer tree shown and overview hidden on the left; toolbars as the form
  // places them
  if ( mLegendDock )
    mLegendDock->show();
  if ( mOverviewDock )
    mOverviewDock->hide();
}

void SkerryApp::saveWindowState()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/UI/state" ), saveState( 0 ) );
  settings.setValue( QStringLiteral( "/UI/geometry" ), saveGeometry() );
  // the panel comes back at the next start once it was opened, shown or not
  settings.setValue( QStringLiteral( "/UI/tileScaleEnabled" ), mTileScaleWidget != nullptr );
  SkrPluginRegistry::instance()->unloadAll();
}

void SkerryApp::restoreWindowState()
{
  QSettings settings;
  const QVariant state = settings.value( QStringLiteral( "/UI/state" ) );
  if ( !state.isValid() )
    applyDefaultWindowState();
  else if ( !restoreState( state.toByteArray(), 0 ) )
    SkrDebug( QStringLiteral( "restore of UI state failed" ) );

  const QVariant geometry = settings.value( QStringLiteral( "/UI/geometry" ) );
  if ( !geometry.isValid() )
  {
    // First start: a window that uses the screen, whether or not the window system
    // honours a request to maximize it; saveWindowState() remembers it from then on.
    const QScreen *screen = QGuiApplication::primaryScreen();
    setGeometry( defaultWindowGeometry( screen ? screen->availableGeometry() : QRect() ) );
  }
  else if ( !restoreGeometry( geometry.toByteArray() ) )
  {
    SkrDebug( QStringLiteral( "restore of UI geometry failed" ) );
  }
}

QRect SkerryApp::defaultWindowGeometry( const QRect &available )
{
  const QSize minimum( 1024, 768 );
  if ( !available.isValid() )
    return QRect( QPoint( 0, 0 ), minimum );
  // nine tenths of the screen, at least 1024 x 768 while the screen has room for it
  QSize size( available.width() * 9 / 10, available.height() * 9 / 10 );
  size = size.expandedTo( minimum ).boundedTo( available.size() );
  QRect rect( QPoint( 0, 0 ), size );
  rect.moveCenter( available.center() );
  return rect;
}

void SkerryApp::fileExit()
{
  // Rendering runs in the background: a pass in progress is stopped rather than keeping
  // the user from leaving.
  mMapCanvas->stopRendering( true );
  if ( !promptToSaveChanges() )
    return;

  removeAllComposers();
  clearAnnotationItems();
  mMapCanvas->freeze();
  unregisterAllLayers();
  qApp->exit( 0 );
}

void SkerryApp::whatsThis()
{
  QWhatsThis::enterWhatsThisMode();
}

void SkerryApp::forwardSrsValidation( SkrCoordinateReferenceSystem *crs )
{
  if ( sInstance )
    emit sInstance->customSrsValidation( crs );
}

bool SkerryApp::isTrustedCodeSource( const QString &file )
{
  return SkrProjectTrust::isTrusted( file.isEmpty() ? SkrProject::instance()->fileName() : file );
}

void SkerryApp::validateSrs( SkrCoordinateReferenceSystem *crs )
{
  if ( !crs )
    return;

  QSettings settings;
  const QString behaviour = settings.value( QStringLiteral( "/Projections/defaultBehaviour" ), QStringLiteral( "prompt" ) ).toString();
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();

  if ( behaviour == QLatin1String( "prompt" ) && !mBatchMode )
  {
    SkrGenericProjectionSelector *selector = new SkrGenericProjectionSelector();
    selector->setMessage( crs->validationHint() );
    if ( sLastValidatedAuthId.isNull() )
      sLastValidatedAuthId = renderer->destinationCrs().authid();

    SkrCoordinateReferenceSystem preset;
    if ( preset.createFromOgcWmsCrs( sLastValidatedAuthId ) && preset.isValid() )
      selector->setSelectedCrsId( preset.srsid() );

    if ( selector->exec() == QDialog::Accepted )
    {
      sLastValidatedAuthId = selector->selectedAuthId();
      crs->createFromOgcWmsCrs( sLastValidatedAuthId );
      SkrDebug( QStringLiteral( "Layer srs set from dialog: %1" ).arg( selector->selectedCrsId() ) );
    }
    delete selector;
  }
  else if ( behaviour == QLatin1String( "useProject" ) )
  {
    sLastValidatedAuthId = renderer->destinationCrs().authid();
    SkrDebug( QStringLiteral( "Layer srs set from project: %1" ).arg( sLastValidatedAuthId ) );
    statusBar()->showMessage( tr( "CRS undefined - defaulting to project CRS" ) );
    crs->createFromOgcWmsCrs( sLastValidatedAuthId );
  }
  else
  {
    sLastValidatedAuthId = settings.value( QStringLiteral( "/Projections/layerDefaultCrs" ), QStringLiteral( "EPSG:4326" ) ).toString();
    crs->createFromOgcWmsCrs( sLastValidatedAuthId );
    statusBar()->showMessage( tr( "CRS undefined - defaulting to default CRS: %1" ).arg( sLastValidatedAuthId ) );
  }
}

SkrMessageOutput *SkerryApp::createMessageOutput()
{
  // a dialog on the GUI thread; console output on any other, and in batch mode
  if ( sInstance && !sInstance->mBatchMode && QCoreApplication::instance()
       && QThread::currentThread() == QCoreApplication::instance()->thread() )
    return new SkrMessageViewer( sInstance );
  return new SkrMessageOutputConsole();
}

void SkerryApp::criticalMessage( const QString &title, const QString &text )
{
  if ( mBatchMode )
  {
    // main() passes the log's warnings on to the standard error stream
    SkrMessageLog::logMessage( QStringLiteral( "%1: %2" ).arg( title, text ), QString(), SkrMessageLog::CRITICAL );
    return;
  }
  SkrShownText::critical( this, title, text );
}

bool SkerryApp::event( QEvent *event )
{
  if ( event->type() == QEvent::FileOpen )
  {
    openFile( static_cast<QFileOpenEvent *>( event )->file() );
    return true;
  }
  return QMainWindow::event( event );
}

void SkerryApp::keyPressEvent( QKeyEvent *e )
{
  emit keyPressed( e );
  if ( e->key() == Qt::Key_Escape )
  {
    if ( mMapCanvas )
      mMapCanvas->stopRendering();
  }
  else
  {
    e->ignore();
  }
}

void SkerryApp::closeEvent( QCloseEvent *event )
{
  // the window never closes by itself: leaving ends the event loop
  event->ignore();
  fileExit();
}

void SkerryApp::suppressNextContextMenu()
{
  // A context-menu event follows the mouse event that caused it within the same dispatch.
  if ( mContextMenusToSuppress++ == 0 )
    QTimer::singleShot( 0, this, [this] { mContextMenusToSuppress = 0; } );
}

void SkerryApp::contextMenuEvent( QContextMenuEvent *event )
{
  if ( mContextMenusToSuppress > 0 )
  {
    --mContextMenusToSuppress;
    event->ignore();
    return;
  }
  QMainWindow::contextMenuEvent( event );
}

void SkerryApp::dragEnterEvent( QDragEnterEvent *event )
{
  if ( event->mimeData()->hasUrls() || SkrMimeDataUtils::isUriList( event->mimeData() ) )
    event->acceptProposedAction();
}

void SkerryApp::dropEvent( QDropEvent *event )
{
  const QList<QUrl> urls = event->mimeData()->urls();
  for ( const QUrl &url : urls )
  {
    const QString fileName = url.toLocalFile();
    if ( !fileName.isEmpty() )
      openFile( fileName );
  }
  if ( SkrMimeDataUtils::isUriList( event->mimeData() ) )
    addLayersFromUriList( SkrMimeDataUtils::decodeUriList( event->mimeData() ) );
  event->acceptProposedAction();
}

void SkerryApp::addLayersFromUriList( const SkrMimeDataUtils::UriList &layers )
{
  for ( const SkrMimeDataUtils::Uri &layer : layers )
  {
    if ( layer.layerType == QLatin1String( "vector" ) )
      addVectorLayer( layer.uri, layer.name, layer.providerKey );
    else if ( layer.layerType == QLatin1String( "raster" ) )
      addRasterLayer( layer.uri, layer.name, layer.providerKey, QStringList(), QStringList(), QString(), QString() );
  }
}

void SkerryApp::changeEvent( QEvent *event )
{
  QMainWindow::changeEvent( event );
}

namespace
{
  //! The two candidate paths of a theme image: the active theme's, then the default theme's.
  QPair<QString, QString> themePaths( const QString &name )
  {
    const QString sep = QDir::separator();
    return qMakePair( QDir::cleanPath( SkrApplication::activeThemePath() + sep + name ),
                      QDir::cleanPath( SkrApplication::defaultThemePath() + sep + name ) );
  }
}

QIcon SkerryApp::themeIcon( const QString &name )
{
  const QPair<QString, QString> paths = themePaths( name );
  // read when first drawn: many of these are never shown, or only later
  if ( QFile::exists( paths.first ) )
    return SkrLazyIconEngine::icon( paths.first );
  if ( QFile::exists( paths.second ) )
    return SkrLazyIconEngine::icon( paths.second );
  return QIcon();
}

QPixmap SkerryApp::themePixmap( const QString &name )
{
  const QPair<QString, QString> paths = themePaths( name );
  if ( QFile::exists( paths.first ) )
    return QPixmap( paths.first );
  return QPixmap( paths.second );
}

void SkerryApp::stopCanvasDrawing()
{
  if ( mMapCanvas )
    mMapCanvas->stopRendering( true );
}
