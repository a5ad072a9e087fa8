// Opening and saving the project the application holds.

#include "skerryapp.h"
#include "skrpictureplace.h"
#include "skrprojecttrustbar.h"
#include "skrshowntext.h"
#include "skrsourceaccess.h"

#include "skerry.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrsymbolv2rendercontext.h"
#include "skrcoordinatereferencesystem.h"
#include "skrmaptool.h"
#include "skrprojecttrust.h"
#include "skrpythonbridge.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>

void SkerryApp::openProject( const QString &fileName )
{
  if ( promptToSaveChanges() )
    addProject( fileName );
}

void SkerryApp::openProject( QAction *action )
{
  if ( !action )
    return;
  const QString path = action->text();
  if ( promptToSaveChanges() )
    addProject( path );

  // whether or not the project was replaced, the renderer follows the project's setting
  const int enabled = SkrProject::instance()->readNumEntry( QStringLiteral( "SpatialRefSys" ), QStringLiteral( "/ProjectionsEnabled" ), 0 );
  mMapCanvas->mapRenderer()->setProjectionsEnabled( enabled != 0 );
}

void SkerryApp::openFile( const QString &fileName )
{
  if ( QFileInfo( fileName ).completeSuffix() == QLatin1String( "skr" ) )
    openProject( fileName );
  else
    openLayer( fileName, true );
}

bool SkerryApp::addProject( const QString &projectFile )
{
  mMapCanvas->freeze();
  QApplication::setOverrideCursor( Qt::WaitCursor );

  removeAllComposers();
  clearAnnotationItems();
  clearMapToolDrawings();
  unregisterAllLayers();

  SkrProject *project = SkrProject::instance();
  if ( !readProjectOfferingTrust( projectFile ) )
  {
    // The layers are gone: the project must not keep a file name that a later Save
    // would overwrite with the emptied project, nor the layers of the last project that
    // did not load.
    project->setFileName( QString() );
    for ( const QString &id : project->badLayerIds() )
      project->removeBadLayer( id );
    updateWindowTitle();
    QApplication::restoreOverrideCursor();
    criticalMessage( tr( "Unable to open project" ), project->error() );
    // what the project holds now, not what the decorations held before
    reloadDecorations();
    mMapCanvas->freeze( false );
    mMapCanvas->refresh();
    return false;
  }

  updateWindowTitle();

  const QString gui = QStringLiteral( "Gui" );
  const int red = project->readNumEntry( gui, QStringLiteral( "/CanvasColorRedPart" ), 255 );
  const int green = project->readNumEntry( gui, QStringLiteral( "/CanvasColorGreenPart" ), 255 );
  const int blue = project->readNumEntry( gui, QStringLiteral( "/CanvasColorBluePart" ), 255 );
  mMapCanvas->setCanvasColor( QColor( red, green, blue, 255 ) );

  QSettings settings;
  const int selRed = settings.value( QStringLiteral( "/skerry/default_selection_color_red" ), 255 ).toInt();
  const int selGreen = settings.value( QStringLiteral( "/skerry/default_selection_color_green" ), 255 ).toInt();
  const int selBlue = settings.value( QStringLiteral( "/skerry/default_selection_color_blue" ), 0 ).toInt();
  const int selAlpha = settings.value( QStringLiteral( "/skerry/default_selection_color_alpha" ), 255 ).toInt();
  SkrSymbolV2RenderContext::setSelectionColor( QColor( project->readNumEntry( gui, QStringLiteral( "/SelectionColorRedPart" ), selRed ),
                                                       project->readNumEntry( gui, QStringLiteral( "/SelectionColorGreenPart" ), selGreen ),
                                                       project->readNumEntry( gui, QStringLiteral( "/SelectionColorBluePart" ), selBlue ),
                                                       project->readNumEntry( gui, QStringLiteral( "/SelectionColorAlphaPart" ), selAlpha ) ) );

  mMapCanvas->updateScale();

  emit projectRead();
  rememberRecentProject( projectFile, settings );

  QApplication::restoreOverrideCursor();
  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
  return true;
}

bool SkerryApp::readProjectOfferingTrust( const QString &projectFile )
{
  SkrSourceAccess::takeFilesNeedingTrust();
  SkrSourceAccess::takePlacesNeedingTrust();
  SkrPicturePlace::takeFilesNeedingTrust();
  mReadingProject = true;
  const bool read = SkrProject::instance()->read( QFileInfo( projectFile ) );
  mReadingProject = false;
  const QStringList layerFiles = SkrSourceAccess::takeFilesNeedingTrust();
  offerTrustForLeftOutLayers( layerFiles, SkrPicturePlace::takeFilesNeedingTrust(), SkrSourceAccess::takePlacesNeedingTrust() );
  return read;
}

void SkerryApp::offerTrustForLeftOutLayers( const QStringList &files, const QStringList &pictureFiles, const QStringList &databases )
{
  if ( !mMapCanvas )
    return;
  // the file to trust is a project (the one read, or one it embeds layers from)
  const bool layers = !files.isEmpty() && SkrProjectTrustBar::isProjectFile( files.first() );
  const bool pictures = !pictureFiles.isEmpty() && SkrProjectTrustBar::isProjectFile( pictureFiles.first() );
  if ( !layers && !pictures )
    return;
  SkrProjectTrustBar *bar = SkrProjectTrustBar::showFor( mMapCanvas, layers ? files.first() : pictureFiles.first() );
  if ( !bar )
    return;
  if ( layers )
    bar->setLayersLeftOut( databases );
  else
    bar->setPicturesLeftOut();
  // once trusted, the project the user has open is read again, its layers with it
  disconnect( mTrustReloadConnection );
  mTrustReloadConnection = connect( bar, &SkrProjectTrustBar::projectTrusted, this, [this]
  {
    disconnect( mTrustReloadConnection );
    SkrProject *project = SkrProject::instance();
    const QString open = project->fileName();
    if ( open.isEmpty() )
      return;
    // what the user changed since is not lost: asked about as before any other project
    const bool goOn = project->isDirty() ? promptToSaveChanges()
                      : ( mBatchMode || promptUnsavedEdits( SkrMapLayerRegistry::instance()->mapLayers().keys(), true ) );
    if ( goOn )
      addProject( open );
  } );
}

bool SkerryApp::promptToSaveChanges()
{
  // The layers go with the project: their unsaved edits are settled first, with Cancel on
  // offer, so that a commit that fails keeps the edits and the project instead of losing
  // them when the layers are removed.
  if ( !mBatchMode && !promptUnsavedEdits( SkrMapLayerRegistry::instance()->mapLayers().keys(), true ) )
    return false;

  QMessageBox::StandardButton answer = QMessageBox::Discard;
  mMapCanvas->freeze();

  SkrProject *project = SkrProject::instance();
  QSettings settings;
  if ( !mBatchMode
       && settings.value( QStringLiteral( "skerry/askToSaveProjectChanges" ), true ).toBool()
       && project->isDirty() // the canvas's own flag only says it has yet to draw
       && SkrMapLayerRegistry::instance()->count() > 0 )
  {
    project->dirty( true );
    answer = SkrShownText::information( this, tr( "Save?" ), tr( "Do you want to save the current project?" ),
                                        QMessageBox::Save | QMessageBox::Cancel | QMessageBox::Discard, QMessageBox::NoButton );
    if ( answer == QMessageBox::Save && !fileSave() )
      answer = QMessageBox::Cancel;
  }

  mMapCanvas->freeze( false );
  return answer != QMessageBox::Cancel;
}

bool SkerryApp::fileSave()
{
  // the layers are not read by a rendering pass while the project is written
  mMapCanvas->stopRendering( true );

  SkrProject *project = SkrProject::instance();
  // trust goes with the content: a trusted project stays trusted once the user rewrote it
  const bool trusted = SkrProjectTrust::isTrusted( project->fileName() );
  bool nameChosen = false;
  if ( project->fileName().isNull() )
  {
    QSettings settings;
    const QString lastDir = settings.value( QStringLiteral( "/UI/lastProjectDir" ), QStringLiteral( "." ) ).toString();
    QString path = QFileDialog::getSaveFileName( this, tr( "Choose a Skerry project file" ),
                                                 lastDir + '/' + project->title(),
                                                 tr( "Skerry files" ) + QStringLiteral( " (*.skr *.SKR)" ) );
    // Cancelling saves nothing: report that, so that a caller about to discard the
    // project (the save question) keeps it.
    if ( path.isEmpty() )
      return false;
    if ( QFileInfo( path ).suffix().toLower() != QLatin1String( "skr" ) )
      path += QLatin1String( ".skr" );
    project->setFileName( path );
    nameChosen = true;
  }

  if ( !project->write() )
  {
    criticalMessage( tr( "Unable to save project %1" ).arg( project->fileName() ), project->error() );
    return false;
  }
  if ( trusted )
    SkrProjectTrust::setTrusted( project->fileName(), true );

  updateWindowTitle();
  // saved, but for what a project does not keep (a memory layer's features): said with it
  statusBar()->showMessage( project->error().isEmpty() ? tr( "Saved project to: %1" ).arg( project->fileName() ) : project->error() );
  if ( nameChosen )
  {
    QSettings settings;
    rememberRecentProject( project->fileName(), settings );
  }
  return true;
}

void SkerryApp::updateWindowTitle()
{
  QString caption = tr( "Skerry " );
  const QString version = QString::fromUtf8( Skerry::SKERRY_VERSION );
  caption += version.endsWith( QLatin1String( "Alpha" ) ) ? QString::fromUtf8( Skerry::SKERRY_DEV_VERSION ) : version;

  const SkrProject *project = SkrProject::instance();
  if ( project->title().isEmpty() )
  {
    if ( !project->fileName().isEmpty() )
      caption += QLatin1String( " - " ) + QFileInfo( project->fileName() ).completeBaseName();
  }
  else
  {
    caption += QLatin1String( " - " ) + project->title();
  }
  setWindowTitle( caption );
}

namespace
{
  //! The project directory last put on the Python search path; null until then.
  QString sProjectDirOnPythonPath;

  QString projectFileFilter()
  {
    return SkerryApp::tr( "Skerry files" ) + QStringLiteral( " (*.skr *.SKR)" );
  }

  //! A Python expression that yields \a text, carried as base64 so that no character of it is read as code.
  QString pythonStringFromData( const QString &text )
  {
    return QStringLiteral( "base64.b64decode('%1').decode('utf-8')" ).arg( QString::fromLatin1( text.toUtf8().toBase64() ) );
  }
}

QString SkerryApp::projectDirOnPythonPath()
{
  return sProjectDirOnPythonPath;
}

void SkerryApp::fileNew()
{
  fileNew( true );
}

void SkerryApp::fileNew( bool promptToSave )
{
  stopCanvasDrawing();
  if ( promptToSave && !promptToSaveChanges() )
    return;

  removeAllComposers();
  clearAnnotationItems();
  clearMapToolDrawings();
  mMapCanvas->freeze();
  unregisterAllLayers();
  mMapCanvas->clear();

  // an empty project: also without the layers of the last one that did not load
  SkrProject *project = SkrProject::instance();
  project->clear();

  QSettings settings;
  const QString gui = QStringLiteral( "Gui" );
  const int selRed = settings.value( QStringLiteral( "/skerry/default_selection_color_red" ), 255 ).toInt();
  const int selGreen = settings.value( QStringLiteral( "/skerry/default_selection_color_green" ), 255 ).toInt();
  const int selBlue = settings.value( QStringLiteral( "/skerry/default_selection_color_blue" ), 0 ).toInt();
  const int selAlpha = settings.value( QStringLiteral( "/skerry/default_selection_color_alpha" ), 255 ).toInt();
  project->writeEntry( gui, QStringLiteral( "/SelectionColorRedPart" ), selRed );
  project->writeEntry( gui, QStringLiteral( "/SelectionColorGreenPart" ), selGreen );
  project->writeEntry( gui, QStringLiteral( "/SelectionColorBluePart" ), selBlue );
  project->writeEntry( gui, QStringLiteral( "/SelectionColorAlphaPart" ), selAlpha );
  SkrSymbolV2RenderContext::setSelectionColor( QColor( selRed, selGreen, selBlue, selAlpha ) );

  const int red = settings.value( QStringLiteral( "/skerry/default_canvas_color_red" ), 255 ).toInt();
  const int green = settings.value( QStringLiteral( "/skerry/default_canvas_color_green" ), 255 ).toInt();
  const int blue = settings.value( QStringLiteral( "/skerry/default_canvas_color_blue" ), 255 ).toInt();
  project->writeEntry( gui, QStringLiteral( "/CanvasColorRedPart" ), red );
  project->writeEntry( gui, QStringLiteral( "/CanvasColorGreenPart" ), green );
  project->writeEntry( gui, QStringLiteral( "/CanvasColorBluePart" ), blue );
  mMapCanvas->setCanvasColor( QColor( red, green, blue, 255 ) );

  project->dirty( false );
  updateWindowTitle();
  emit newProject();

  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
  mMapCanvas->clearExtentHistory();

  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  const QString defaultCrs = projectDefaultCrs();
  SkrCoordinateReferenceSystem crs;
  crs.createFromOgcWmsCrs( defaultCrs );
  renderer->setDestinationCrs( crs );
  project->writeEntry( QStringLiteral( "SpatialRefSys" ), QStringLiteral( "/ProjectCrs" ), defaultCrs );
  project->dirty( false );
  if ( crs.mapUnits() != Skerry::UnknownUnit )
    renderer->setMapUnits( crs.mapUnits() );
  renderer->setProjectionsEnabled( settings.value( QStringLiteral( "/Projections/otfTransformEnabled" ), false ).toBool() );
  // the view of the last project is nowhere in the new one (its extent would be read in the
  // new CRS's units): it shows nothing, as at start, and the status bar says nothing of it
  mMapCanvas->clearExtent();
  if ( !mToggleExtentsViewButton->isChecked() )
    mCoordsEdit->clear();

  updateCrsStatus();

  if ( mMapTools.mPan )
  {
    mMapCanvas->setMapTool( mMapTools.mPan );
    mNonEditMapTool = mMapTools.mPan;
  }
}

QString SkerryApp::projectDefaultCrs()
{
  return QSettings().value( QStringLiteral( "/Projections/projectDefaultCrs" ), QStringLiteral( "EPSG:4326" ) ).toString();
}

void SkerryApp::fileOpen()
{
  stopCanvasDrawing();
  if ( !promptToSaveChanges() )
    return;

  QSettings settings;
  const QString lastDir = settings.value( QStringLiteral( "/UI/lastProjectDir" ), QStringLiteral( "." ) ).toString();
  const QString fullPath = QFileDialog::getOpenFileName( this, tr( "Choose a Skerry project file to open" ), lastDir, projectFileFilter() );
  if ( fullPath.isNull() )
    return;
  settings.setValue( QStringLiteral( "/UI/lastProjectDir" ), QFileInfo( fullPath ).path() );

  removeAllComposers();
  clearAnnotationItems();
  clearMapToolDrawings();
  mMapCanvas->freeze();
  unregisterAllLayers();

  SkrProject *project = SkrProject::instance();
  if ( !readProjectOfferingTrust( fullPath ) )
  {
    // The file that failed does not become the project's file, and the emptied project
    // keeps no file name that a later Save could overwrite (nor the layers of the last
    // project that did not load).
    project->setFileName( QString() );
    for ( const QString &id : project->badLayerIds() )
      project->removeBadLayer( id );
    updateWindowTitle();
    criticalMessage( tr( "Skerry Project Read Error" ), project->error() );
    reloadDecorations();
    mMapCanvas->freeze( false );
    mMapCanvas->refresh();
    return;
  }

  updateWindowTitle();
  emit projectRead();
  rememberRecentProject( fullPath, settings );
  mMapCanvas->freeze( false );
  mMapCanvas->refresh();
}

QString SkerryApp::askProjectSaveFileName( const QString &caption )
{
  QSettings settings;
  const QString lastDir = settings.value( QStringLiteral( "/UI/lastProjectDir" ), QStringLiteral( "." ) ).toString();
  QString path = QFileDialog::getSaveFileName( this, caption, lastDir + '/' + SkrProject::instance()->title(), projectFileFilter() );
  if ( path.isEmpty() )
    return QString();
  if ( QFileInfo( path ).suffix().toLower() != QLatin1String( "skr" ) )
    path += QLatin1String( ".skr" );
  return path;
}

void SkerryApp::fileSaveAs()
{
  stopCanvasDrawing();

  const QString path = askProjectSaveFileName( tr( "Choose a file name to save the Skerry project file as" ) );
  if ( path.isEmpty() )
    return;

  QSettings settings;
  settings.setValue( QStringLiteral( "/UI/lastProjectDir" ), QFileInfo( path ).path() );

  SkrProject *project = SkrProject::instance();
  const bool trusted = SkrProjectTrust::isTrusted( project->fileName() );
  project->setFileName( path );
  if ( !project->write() )
  {
    criticalMessage( tr( "Unable to save project %1" ).arg( project->fileName() ), project->error() );
    return;
  }
  if ( trusted )
    SkrProjectTrust::setTrusted( project->fileName(), true );
  updateWindowTitle();
  statusBar()->showMessage( tr( "Saved project to: %1" ).arg( project->fileName() ) );
  rememberRecentProject( project->fileName(), settings );
}

void SkerryApp::oldProjectVersionWarning( const QString &oldVersion )
{
  QSettings settings;
  if ( !settings.value( QStringLiteral( "/skerry/warnOldProjectVersion" ), true ).toBool() || mBatchMode )
    return;

  const QString tracker = QStringLiteral( "https://issues.skerry.example/" );
  QApplication::setOverrideCursor( Qt::ArrowCursor );
  // the version comes from the file: escaped into the program's own rich text
  SkrShownText::warning( nullptr, tr( "Project file is older" ),
                         SkrShownText::Html( tr( "<p>This project file was saved by an older version of Skerry. When saving this project file, Skerry will update it to the latest version, possibly rendering it useless for older versions of Skerry.<p>Even though Skerry developers try to maintain backwards compatibility, some of the information from the old project file might be lost. To improve the quality of Skerry, we appreciate if you file a bug report at %3. Be sure to include the old project file, and state the version of Skerry you used to discover the error.<p>To remove this warning when opening an older project file, uncheck the box '%5' in the %4 menu.<p>Version of the project file: %1<br>Current version of Skerry: %2" ) )
                         .arg( oldVersion, QString::fromUtf8( Skerry::SKERRY_VERSION ),
                               SkrShownText::Html( QStringLiteral( "<a href=\"%1\">%1</a> " ).arg( tracker ) ),
                               SkrShownText::Html( tr( "<tt>Settings:Options:General</tt>", "Menu path to setting options" ) ),
                               tr( "Warn me when opening a project file saved with an older version of Skerry" ) ),
                         QMessageBox::Ok );
  QApplication::restoreOverrideCursor();
}

void SkerryApp::updateProjectDirOnPythonPath()
{
  if ( sender() != SkrProject::instance() )
    return;
  syncProjectDirOnPythonPath();
}

void SkerryApp::syncProjectDirOnPythonPath()
{
  // The project's folder is searched for the project's own form scripts, so only once the
  // user trusts the project; it goes to the end of the search path, behind the standard
  // library, so no module of the project can stand in for one of the library.
  // A project without a file (yet), or one not trusted, takes the previous folder off.
  // nothing to keep while Python is not running: the start itself calls again
  if ( !mPythonBridge || !mPythonBridge->pythonEnabled() )
    return;
  const QString fileName = SkrProject::instance()->fileName();
  const QFileInfo info( fileName );
  QString dir;
  if ( !fileName.isEmpty() && info.exists() && SkrProjectTrust::isTrusted( fileName ) )
    dir = info.canonicalPath();
  if ( dir == sProjectDirOnPythonPath || ( dir.isEmpty() && sProjectDirOnPythonPath.isEmpty() ) )
    return;

  // The directories travel as data: a quote or any other character in a directory name
  // cannot become part of the statement.
  QString statement = QStringLiteral( "import sys, base64\n" );
  if ( !sProjectDirOnPythonPath.isEmpty() )
  {
    statement += QStringLiteral( "_skr_old = %1\nif _skr_old in sys.path: sys.path.remove(_skr_old)\n" )
                 .arg( pythonStringFromData( sProjectDirOnPythonPath ) );
  }
  sProjectDirOnPythonPath = dir;
  if ( !dir.isEmpty() )
    statement += QStringLiteral( "sys.path.append(%1)\n" ).arg( pythonStringFromData( dir ) );
  // the application's own statement: it goes to the interpreter directly, not through the
  // runner that guards the project's code
  mPythonBridge->runCode( statement, QString(), false );
}
