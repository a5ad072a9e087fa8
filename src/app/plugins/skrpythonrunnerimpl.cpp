#include "skrpythonrunnerimpl.h"

#include "skerryapp.h"
#include "skrmapcanvas.h"
#include "skrmessagelog.h"
#include "skrproject.h"
#include "skrprojecttrust.h"
#include "skrprojecttrustbar.h"
#include "skrpythonbridge.h"

#include <QObject>

bool SkrPythonRunnerImpl::runCommand( QString command, QString messageOnError )
{
  return runCommandFrom( QStringList(), command, messageOnError );
}

bool SkrPythonRunnerImpl::runCommandFrom( const QStringList &codeSources, const QString &command, const QString &messageOnError )
{
  // the support library is loaded with the first code that may run
  SkerryApp *app = SkerryApp::instance();
  if ( !app || !app->loadPythonSupport() )
    return false;

  // code that came with a file (a layer's style file) runs as far as that file is trusted,
  // whatever the project is, and as far as the files it came from before are; the
  // project's own code as far as the project is
  const QString projectFile = SkrProject::instance()->fileName();
  const QStringList sources = codeSources.isEmpty() ? QStringList( QString() ) : codeSources;
  for ( const QString &codeSource : sources )
  {
    const QString source = codeSource.isEmpty() ? projectFile : codeSource;
    if ( !SkrProjectTrust::isTrusted( source ) )
    {
      reportUntrusted( source );
      return false;
    }
  }
  // and the interpreter starts with it
  if ( !app->ensurePythonSupport() )
    return false;
  return app->pythonBridge()->runCode( command, messageOnError, false );
}

void SkrPythonRunnerImpl::reportUntrusted( const QString &projectFile )
{
  if ( !mReported.contains( projectFile ) )
  {
    mReported.insert( projectFile );
    SkrMessageLog::logMessage( SkrProjectTrustBar::isProjectFile( projectFile )
                               ? QObject::tr( "The Python code of the project %1 was skipped: the project is not trusted." ).arg( projectFile )
                               : QObject::tr( "The Python code of the style file %1 was skipped: the file is not trusted." ).arg( projectFile ),
                               QObject::tr( "Python" ), SkrMessageLog::WARNING );
  }
  offerTrust( projectFile );
}

void SkrPythonRunnerImpl::offerTrust( const QString &file )
{
  const QString projectFile = file.isEmpty() ? SkrProject::instance()->fileName() : file;
  if ( projectFile.isEmpty() )
    return;
  SkerryApp *app = SkerryApp::instance();
  if ( !app || !app->mapCanvas() )
    return;
  SkrProjectTrustBar *bar = SkrProjectTrustBar::barOf( app->mapCanvas() );
  const bool fresh = !bar;
  bar = SkrProjectTrustBar::showFor( app->mapCanvas(), projectFile );
  if ( fresh && bar )
  {
    // once trusted, the project's folder is searched for its form scripts
    QObject::connect( bar, &SkrProjectTrustBar::projectTrusted, app, [app]( const QString & ) { app->syncProjectDirOnPythonPath(); } );
    // a bar about another project has nothing to say
    auto hideForOtherProject = [bar]
    {
      if ( bar->projectFile() != SkrProject::instance()->fileName() && SkrProjectTrustBar::isProjectFile( bar->projectFile() ) )
        bar->hide();
    };
    QObject::connect( app, &SkerryApp::newProject, bar, hideForOtherProject );
    QObject::connect( app, &SkerryApp::projectRead, bar, hideForOtherProject );
  }
}
