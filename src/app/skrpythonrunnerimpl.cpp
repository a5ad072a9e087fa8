/*
 * Runs Python commands through the bridge, but only while the current project is trusted.
 * runCommand() tests the bridge, the trust and the Python support in that order, and the first
 * that fails ends the call with false. For an untrusted project, reportUntrusted() logs the skip
 * and brings up the trust bar; the skipped command is not kept for later.
 */
#include "skrpythonrunnerimpl.h"

#include "skerryapp.h"
#include "skrmapcanvas.h"
#include "skrmessagelog.h"
#include "skrproject.h"
#include "skrprojecttrust.h"
#include "skrprojecttrustbar.h"
#include "skrpythonbridge.h"

#include <QObject>

SkrPythonRunnerImpl::SkrPythonRunnerImpl( SkrPythonBridge *bridge )
  : mBridge( bridge )
{
}

bool SkrPythonRunnerImpl::runCommand( QString command, QString messageOnError )
{
  if ( !mBridge )
    return false;

  const QString projectFile = SkrProject::instance()->fileName();
  if ( !SkrProjectTrust::isTrusted( projectFile ) )
  {
    reportUntrusted( projectFile );
    return false;
  }
  // the interpreter starts with the first code that may run
  if ( !mBridge->pythonEnabled() && !( SkerryApp::instance() && SkerryApp::instance()->ensurePythonSupport() ) )
    return false;
  return mBridge->runCode( command, messageOnError, false );
}

void SkrPythonRunnerImpl::reportUntrusted( const QString &projectFile )
{
  // One log entry per project path, however many commands are skipped.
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
  // Looked up before showFor(), so that the connections below are made once per bar and their
  // handlers do not run several times.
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
    // With the bar as context object, Qt drops these connections when it is destroyed, before the
    // captured pointer goes stale.
    QObject::connect( app, &SkerryApp::newProject, bar, hideForOtherProject );
    QObject::connect( app, &SkerryApp::projectRead, bar, hideForOtherProject );
  }
}
