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
  // the support library is loaded with the first code that may run
  SkerryApp *app = SkerryApp::instance();
  if ( !app || !app->loadPythonSupport() )
    return false;

  const QString projectFile = SkrProject::instance()->fileName();
  if ( !SkrProjectTrust::isTrusted( projectFile ) )
  {
    reportUntrusted( projectFile );
    return false;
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
    SkrMessageLog::logMessage( QObject::tr( "The Python code of the project %1 was skipped: the project is not trusted." ).arg( projectFile ),
                               QObject::tr( "Python" ), SkrMessageLog::WARNING );
  }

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
      if ( bar->projectFile() != SkrProject::instance()->fileName() )
        bar->hide();
    };
    QObject::connect( app, &SkerryApp::newProject, bar, hideForOtherProject );
    QObject::connect( app, &SkerryApp::projectRead, bar, hideForOtherProject );
  }
}
