// The desktop application's entry: command line, settings, language, splash screen, the
// main window, and then either a snapshot of the map or the event loop.

#include "skerryapp.h"
#include "skrcustomization.h"
#include "skrapplication.h"
#include "skrcommandline.h"
#include "skrcoordinatereferencesystem.h"
#include "skrdrawbudget.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrogrconnectionstring.h"
#include "skrshowntext.h"
#include "skrsourceaccess.h"
#include "skrpluginregistry.h"
#include "skrproject.h"
#include "skrprojecttrust.h"
#include "skrrectangle.h"
#include "skrresources.h"
#include "skrsnapshotmap.h"
#include "skrunattendedstyle.h"

#include <QBitmap>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSet>
#include <QSplashScreen>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
  /**
   * Writes "program: text" to the standard error stream. Lines after the first are
   * indented and control characters (which a file name may hold) are escaped, so that no
   * text from a file can pass for a line of its own.
   */
  void printError( const QString &program, const QString &text )
  {
    QString shown;
    shown.reserve( text.size() );
    for ( const QChar c : text )
    {
      if ( c == QLatin1Char( '\n' ) )
        shown += QStringLiteral( "\n    " );
      else if ( c == QLatin1Char( '\t' ) )
        shown += c;
      else if ( c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph )
        shown += QStringLiteral( "\\x%1" ).arg( c.unicode(), 2, 16, QLatin1Char( '0' ) );
      else
        shown += c;
    }
    std::fputs( QStringLiteral( "%1: %2\n" ).arg( program, shown ).toLocal8Bit().constData(), stderr );
  }

  //! A file name or data source as messages show it: without a password, one line.
  QString shownSource( const QString &source )
  {
    QString text = SkrOgrConnectionString::maskPassword( source, source );
    text.replace( QLatin1Char( '\n' ), QLatin1String( "\\n" ) );
    text.replace( QLatin1Char( '\r' ), QLatin1String( "\\r" ) );
    return text;
  }

  /**
   * Asks once per host whether the window may read data from it (a remote layer or a
   * source that a file names); the answer holds until the program ends.
   */
  bool askForHost( const QString &host, const QString &source )
  {
    const QMessageBox::StandardButton answer = SkrShownText::question(
          QApplication::activeWindow(), QObject::tr( "Read data from the network?" ),
          QObject::tr( "A data source asks to read from %1:\n%2\n\nAllow reading from %1 in this session?" )
          .arg( host, shownSource( source ) ), QMessageBox::Yes | QMessageBox::No, QMessageBox::No );
    return answer == QMessageBox::Yes;
  }

  QtMessageHandler sPreviousMessageHandler = nullptr;

  /**
   * The toolkit's messages in batch mode: the window-system plugin's notes that it cannot
   * do what a window on a screen could (a line each time a window is laid out) say nothing
   * about the snapshot and are dropped; everything else goes on as before.
   */
  void batchMessageHandler( QtMsgType type, const QMessageLogContext &context, const QString &message )
  {
    if ( message.contains( QLatin1String( "propagateSizeHints" ) ) )
      return;
    if ( sPreviousMessageHandler )
      sPreviousMessageHandler( type, context, message );
    else
      std::fputs( ( message + QLatin1Char( '\n' ) ).toLocal8Bit().constData(), stderr );
  }
}

namespace
{
  //! That the window has no display to be shown on (\a why), and how to draw the map without one.
  QString noDisplayMessage( const QString &program, const QString &why )
  {
    return QObject::tr( "There is no display to show the window on: %1.\nWithout one, draw the map into an image: "
                        "%2 --snapshot out.png FILES (or --project my.skr); %2 --help says more." ).arg( why, program );
  }

  /**
   * Whether a translation file that QTranslator::load( prefix + locale, directory ) would
   * take exists: the locale's name and its shorter forms ("de_DE", "de"), with ".qm".
   */
  bool translationFileExists( const QString &prefix, const QString &locale, const QString &directory )
  {
    QString name = locale;
    const QDir dir( directory );
    while ( !name.isEmpty() )
    {
      if ( QFileInfo::exists( dir.filePath( prefix + name + QStringLiteral( ".qm" ) ) ) )
        return true;
      const int cut = std::max( name.lastIndexOf( QLatin1Char( '_' ) ), name.lastIndexOf( QLatin1Char( '.' ) ) );
      if ( cut < 0 )
        break;
      name.truncate( cut );
    }
    return false;
  }
}

int main( int argc, char *argv[] )
{
  SkrDebug( QStringLiteral( "Starting skerry main" ) );

  QStringList arguments;
  for ( int i = 0; i < argc; ++i )
    arguments << QString::fromLocal8Bit( argv[i] );

  const QString program = argc > 0 ? QString::fromLocal8Bit( argv[0] ) : QStringLiteral( "skerry" );
  const SkrCommandLine cl = SkrCommandLine::parse( arguments );
  if ( cl.helpRequested )
  {
    std::fputs( SkrCommandLine::usage( program ).toLocal8Bit().constData(), stderr );
    return SkrCommandLine::ExitUsage;
  }
  if ( !cl.error.isEmpty() )
  {
    printError( program, cl.error + QStringLiteral( "\n" ) + QObject::tr( "Try %1 --help." ).arg( program ) );
    return SkrCommandLine::ExitBadCommandLine;
  }

  // A snapshot needs no display: unless the toolkit's platform is chosen, it draws offscreen
  // (a window system's platform would end the program where there is no display). A window
  // without a display would be shown nowhere and run for ever: the run ends, saying how to
  // draw the map without one.
  if ( !cl.snapshotFileName.isEmpty() && qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  else if ( cl.snapshotFileName.isEmpty() && SkrCommandLine::lacksDisplay( QProcessEnvironment::systemEnvironment() ) )
  {
    printError( program, noDisplayMessage( program, QObject::tr( "neither DISPLAY nor WAYLAND_DISPLAY is set" ) ) );
    return SkrCommandLine::ExitNoDisplay;
  }

  // the seconds a draw may take, for this run
  if ( cl.drawTimeLimit >= 0 )
    SkrDrawBudget::setLimitOverride( cl.drawTimeLimit );

  // settings in INI files in the given directory; the configuration directory wins
  for ( const QString &path : { cl.optionsPath, cl.configPath } )
  {
    if ( path.isEmpty() )
      continue;
    QSettings::setDefaultFormat( QSettings::IniFormat );
    QSettings::setPath( QSettings::IniFormat, QSettings::UserScope, path );
  }

  // "--nocustomization" leaves the window and every dialog complete
  SkrCustomization::instance()->setEnabled( cl.customization );

  // A snapshot is an image file: drawn at the usual 96 dpi of images (the resolution its
  // pixmap then has), whatever display the program happens to run on, or none, so that
  // symbols sized in millimetres come out the same everywhere.
  if ( !cl.snapshotFileName.isEmpty() )
    QCoreApplication::setAttribute( Qt::AA_Use96Dpi, true );

  SkrApplication app( argc, argv, true, cl.configPath );
  const QString platform = QGuiApplication::platformName();
  if ( cl.snapshotFileName.isEmpty() && ( platform == QLatin1String( "offscreen" ) || platform == QLatin1String( "minimal" ) ) )
  {
    printError( program, noDisplayMessage( program, QObject::tr( "the toolkit runs without one (QT_QPA_PLATFORM=%1)" ).arg( platform ) ) );
    return SkrCommandLine::ExitNoDisplay;
  }
  QCoreApplication::setOrganizationName( QStringLiteral( "Skerry" ) );
  QCoreApplication::setOrganizationDomain( QStringLiteral( "skerry.org" ) );
  QCoreApplication::setApplicationName( QStringLiteral( "SKERRY" ) );
  // GDAL's drivers, PROJ's database and the first project's CRS, which take a while to
  // load, are made ready on helper threads while the window is built (from here on: the
  // application's set-up above may still change the environment they read).
  SkrApplication::registerOgrDriversInBackground();
  SkrCoordinateReferenceSystem::prepareDatabaseInBackground( QStringList { SkerryApp::projectDefaultCrs() } );
  QCoreApplication::setAttribute( Qt::AA_DontShowIconsInMenus, false );
  skerryInitResources();

  // the customization's default switches, copied once on the first start
  SkrCustomization::instance()->loadDefault();

  // A snapshot runs unattended from the first step of the window's construction on:
  // nothing may wait for an answer (the window knows before it could open a message box),
  // nothing is shown, and what goes wrong is told on the standard error stream.
  const bool snapshotMode = !cl.snapshotFileName.isEmpty();

  // Data from the network: an unattended run reads none unless the command line allows it
  // (a project or a file could make it fetch from anywhere); the window asks once per host.
  if ( snapshotMode )
    SkrSourceAccess::setRemotePolicy( cl.allowNetwork ? SkrSourceAccess::RemoteAllowed : SkrSourceAccess::RemoteRefused );
  else
  {
    SkrSourceAccess::setAsker( askForHost );
    SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteAsk );
  }

  QSettings settings;
  const QString styleName = settings.value( QStringLiteral( "/skerry/style" ) ).toString();
  QStyle *style = QStyleFactory::create( styleName.isEmpty() ? QStringLiteral( "Fusion" ) : styleName );
  // unattended, the style reads none of its icons
  if ( style && snapshotMode )
    style = new SkrUnattendedStyle( style );
  if ( style )
    QApplication::setStyle( style );

  const QString i18nPath = SkrApplication::i18nPath();
  const QString userLocale = settings.value( QStringLiteral( "locale/userLocale" ), QString() ).toString();
  const bool overrideLocale = settings.value( QStringLiteral( "locale/overrideFlag" ), false ).toBool();
  QString locale;
  if ( !cl.language.isEmpty() )
    locale = cl.language;
  else if ( !overrideLocale || userLocale.isEmpty() )
    locale = QLocale::system().name();
  else
    locale = userLocale;
  // stored back, only when it changed: an unchanged setting costs no rewrite of the file
  if ( locale != userLocale )
    settings.setValue( QStringLiteral( "locale/userLocale" ), locale );

  // a locale without a translation (the C locale, English, a language not translated) is
  // no fault; only a translation file that is there but cannot be read is reported
  QTranslator skerryTranslator;
  if ( skerryTranslator.load( QStringLiteral( "skerry_" ) + locale, i18nPath ) )
    app.installTranslator( &skerryTranslator );
  else if ( translationFileExists( QStringLiteral( "skerry_" ), locale, i18nPath ) )
    qWarning( "loading of skerry translation failed [%s]", qPrintable( QDir( i18nPath ).filePath( QStringLiteral( "skerry_" ) + locale ) ) );

  const QString qtTranslationsPath = QLibraryInfo::location( QLibraryInfo::TranslationsPath );
  QTranslator qtTranslator;
  if ( qtTranslator.load( QStringLiteral( "qt_" ) + locale, qtTranslationsPath ) )
    app.installTranslator( &qtTranslator );
  else if ( translationFileExists( QStringLiteral( "qt_" ), locale, qtTranslationsPath ) )
    qWarning( "loading of qt translation failed [%s]", qPrintable( QDir( qtTranslationsPath ).filePath( QStringLiteral( "qt_" ) + locale ) ) );

  // no splash screen without a display or without an image
  // (the image is read only where it can be shown)
  QSplashScreen *splash = nullptr;
  if ( QGuiApplication::platformName() != QLatin1String( "offscreen" ) )
  {
    const QPixmap splashImage( SkrApplication::splashPath() + QStringLiteral( "splash.png" ) );
    if ( !splashImage.isNull() )
    {
      splash = new QSplashScreen( splashImage );
      if ( !settings.value( QStringLiteral( "/skerry/hideSplash" ), false ).toBool() && !cl.hideSplash )
      {
        splash->setMask( splashImage.mask() );
        splash->show();
      }
    }
  }

  QCoreApplication::addLibraryPath( QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral( "qtplugins" ) );

  // the warnings of the log printed while a snapshot is made
  QSet<QString> loggedWarnings;
  if ( snapshotMode )
  {
    sPreviousMessageHandler = qInstallMessageHandler( batchMessageHandler );
    QObject::connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, &app,
                      [program, &loggedWarnings]( const QString &message, const QString &, int level )
    {
      if ( level < SkrMessageLog::WARNING )
        return;
      printError( program, message );
      loggedWarnings.insert( message );
    } );
  }

  SkerryApp *skerry = new SkerryApp( splash, cl.restorePlugins, nullptr, Qt::Window, snapshotMode );
  skerry->setObjectName( QStringLiteral( "SkerryApp" ) );

  // dialogs are trimmed as they are shown; the customization window's catch mode sees the clicks
  QObject::connect( &app, &SkrApplication::preNotify, SkrCustomization::instance(), &SkrCustomization::preNotify );

  if ( snapshotMode && skerry->mapCanvas() )
  {
    // The canvas takes the snapshot's size before the project sets its view, so that the
    // view is fitted once, to the image, and not first to the window and then again.
    skerry->mapCanvas()->setFixedSize( cl.snapshotWidth, cl.snapshotHeight );
    QCoreApplication::processEvents();
  }

  bool inputRead = true;
  QStringList layersNotLoaded;
  // the pictures the project names outside its folder, left out until it is trusted
  QStringList picturesWaiting;
  // the project: given with "--project", or else the first file named *.skr
  QString projectFile = cl.projectFileName;
  if ( projectFile.isEmpty() )
    projectFile = SkrCommandLine::projectFileFromArguments( cl.files );
  // "--trust": the user trusts the project, as the trust bar records it, before it is read
  if ( cl.trustProject && !projectFile.isEmpty() && !SkrProjectTrust::setTrusted( projectFile, true ) )
    printError( program, QObject::tr( "The project %1 could not be trusted: it is no file that can be read." ).arg( shownSource( projectFile ) ) );
  if ( !projectFile.isEmpty() && skerry->promptToSaveChanges() )
  {
    // a project that cannot be read is reported by addProject()
    if ( !skerry->addProject( projectFile ) )
    {
      inputRead = false;
    }
    else
    {
      // read in part: each layer that did not load was reported as it failed
      const SkrProject *project = SkrProject::instance();
      for ( const QString &id : project->badLayerIds() )
        layersNotLoaded << project->badLayerName( id );
      // those that wait for the project's trust: how to give it without a window
      QStringList waiting;
      for ( const QString &id : project->layersAwaitingTrust() )
        waiting << project->badLayerName( id );
      picturesWaiting = project->picturesAwaitingTrust();
      for ( const QString &picture : qAsConst( picturesWaiting ) )
        waiting << QObject::tr( "the picture %1" ).arg( shownSource( picture ) );
      if ( snapshotMode && !waiting.isEmpty() )
        printError( program, QObject::tr( "Left out until the project %1 is trusted: %2 (--trust trusts it)." )
                    .arg( shownSource( projectFile ), waiting.join( QStringLiteral( ", " ) ) ) );
    }
  }

  SkrDebug( QStringLiteral( "Number of files in myFileList: %1" ).arg( cl.files.size() ) );
  // the layers each file brought, in the order they were added
  SkrSnapshotMap::FileLayers fileLayers;
  QList<QPointer<SkrMapLayer>> added;
  const QMetaObject::Connection collecting = QObject::connect( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layersAdded, &app,
                                             [&added]( const QList<SkrMapLayer *> &layers )
  {
    for ( SkrMapLayer *layer : layers )
      added << layer;
  } );
  for ( const QString &file : cl.files )
  {
    added.clear();
    SkrDebug( QStringLiteral( "Trying to load file : %1" ).arg( shownSource( file ) ) );
    if ( SkrCommandLine::isProjectFile( file ) )
    {
      // one project at a time: a second one is not read as a layer
      if ( file != projectFile && snapshotMode )
        printError( program, QObject::tr( "Only one project is read: %1 is left out." ).arg( shownSource( file ) ) );
      continue;
    }
    if ( !skerry->openLayer( file, false ) )
    {
      inputRead = false;
      if ( snapshotMode )
        printError( program, QObject::tr( "Unable to load %1" ).arg( shownSource( file ) ) );
    }
    fileLayers << added;
  }
  QObject::disconnect( collecting );

  // The snapshot's map: in the project's CRS or the first file's, the files in other CRSs
  // reprojected into it, showing the first file (see SkrSnapshotMap).
  if ( snapshotMode && inputRead )
    SkrSnapshotMap::apply( skerry->mapCanvas(), !projectFile.isEmpty(), fileLayers );

  if ( !cl.initialExtent.isEmpty() )
  {
    // the command line checked the extent already
    SkrRectangle extent;
    if ( SkrCommandLine::parseExtent( cl.initialExtent, extent ) )
    {
      skerry->setExtent( extent );
      if ( skerry->mapCanvas() )
        skerry->mapCanvas()->refresh();
    }
    else
    {
      SkrDebug( QStringLiteral( "Error while parsing initial extent!" ) );
    }
  }

  if ( snapshotMode )
  {
    int status = SkrCommandLine::ExitSnapshotWritten;
    SkrRectangle layersExtent;
    if ( !inputRead )
    {
      // a map that lacks what was asked for is no snapshot of it
      printError( program, QObject::tr( "No snapshot written: the project or a file to open could not be read." ) );
      status = SkrCommandLine::ExitInputNotRead;
    }
    else if ( !SkrSnapshotMap::hasLayerToDraw() )
    {
      // nothing to draw: a blank image would pass for a map
      printError( program, SkrSnapshotMap::nothingToDrawMessage( layersNotLoaded ) );
      status = SkrCommandLine::ExitInputNotRead;
    }
    else if ( SkrSnapshotMap::showsNoLayer( skerry->mapCanvas(), &layersExtent ) )
    {
      // a view beside every layer would draw a blank image that passes for a map
      printError( program, SkrSnapshotMap::emptyViewMessage( skerry->mapCanvas(), cl.initialExtent, layersExtent ) );
      status = SkrCommandLine::ExitInputNotRead;
    }
    else
    {
      QCoreApplication::processEvents();
      // only its size counts: the map is drawn into an image of its own, handed back in it
      QPixmap pixmap( cl.snapshotWidth, cl.snapshotHeight );
      // in the format the name's suffix names (the command line checked it)
      QString writeError;
      if ( !skerry->saveMapAsImage( cl.snapshotFileName, &pixmap, QString::fromLatin1( SkrCommandLine::snapshotFormat( cl.snapshotFileName ) ), &writeError ) )
      {
        // (the reason names the file)
        printError( program, writeError.isEmpty() ? QObject::tr( "The snapshot could not be written to %1." ).arg( shownSource( cl.snapshotFileName ) )
                    : QObject::tr( "The snapshot could not be written: %1" ).arg( writeError ) );
        status = SkrCommandLine::ExitSnapshotNotWritten;
      }
      else if ( !layersNotLoaded.isEmpty() )
      {
        // the project's other layers are worth a picture, but not one that passes for the whole project
        printError( program, QObject::tr( "The snapshot %1 was written without the layers of the project that could not be loaded: %2." )
                    .arg( shownSource( cl.snapshotFileName ), layersNotLoaded.join( QStringLiteral( ", " ) ) ) );
        status = SkrCommandLine::ExitProjectReadInPart;
      }
      else if ( !picturesWaiting.isEmpty() )
      {
        // drawn without what waits for the trust: no picture of the whole project either
        printError( program, QObject::tr( "The snapshot %1 was written without the pictures that wait for the project's trust (--trust trusts it)." )
                    .arg( shownSource( cl.snapshotFileName ) ) );
        status = SkrCommandLine::ExitProjectReadInPart;
      }
      else if ( skerry->mapCanvas() && !skerry->mapCanvas()->imageProblems().isEmpty() )
      {
        // the problems the log printed as they came are not told again
        QStringList untold;
        const QStringList problems = skerry->mapCanvas()->imageProblems();
        for ( const QString &problem : problems )
        {
          if ( !loggedWarnings.contains( problem ) )
            untold << problem;
        }
        printError( program, untold.isEmpty()
                    ? QObject::tr( "The snapshot %1 was written, but it is incomplete (see above)." ).arg( shownSource( cl.snapshotFileName ) )
                    : QObject::tr( "The snapshot %1 was written, but it is incomplete: %2" )
                    .arg( shownSource( cl.snapshotFileName ), untold.join( QStringLiteral( "; " ) ) ) );
        status = SkrCommandLine::ExitSnapshotIncomplete;
      }
      QCoreApplication::processEvents();
    }
    skerry->hide();
    SkrPluginRegistry::instance()->unloadAll();
    // an orderly shutdown: no rendering pass outlives the layers and their providers
    delete skerry;
    delete splash;
    // The image is written and the window, its layers and plugins are gone: what is left is
    // handing memory and libraries back one by one, which the system does at once for a
    // process that ends here. The settings are written first, and what the run made that is
    // to go with it (its temporary folders) goes at quick_exit().
    settings.sync();
    std::fflush( stdout );
    std::fflush( stderr );
    std::quick_exit( status );
  }

  skerry->show();
  QObject::connect( &app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit );
  if ( splash )
  {
    splash->finish( skerry );
    delete splash;
  }
  emit skerry->initializationCompleted();

  const int result = app.exec();
  delete skerry;
  return result;
}
