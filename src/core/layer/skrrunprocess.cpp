/*
 * Runs a program and ties together the lifetimes of the QProcess, the output showing its text, and
 * the SkrRunProcess itself. The create() functions hand the object out only when its constructor
 * managed to start the program. With capture, signals drive it from then on: the two read slots
 * pass text to mOutput, or to the message log while mOutput is null. The object ends itself
 * through deleteLater(), in dialogGone() when the output is destroyed, or in processExit() when
 * mOutputGone is already set.
 */
#include "skrrunprocess.h"

#include "skrattributeaction.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrmessageoutput.h"

#include <QRegularExpression>

SkrRunProcess *SkrRunProcess::create( const QString &action, bool capture )
{
  QString program;
  QStringList arguments;
  QString error;
  if ( !SkrAttributeAction::splitCommand( action, program, arguments, &error ) )
  {
    SkrMessageLog::logMessage( tr( "Cannot run %1: %2" ).arg( action, error ), QStringLiteral( "Actions" ), SkrMessageLog::WARNING );
    return nullptr;
  }
  return create( program, arguments, capture );
}

SkrRunProcess *SkrRunProcess::create( const QString &program, const QStringList &arguments, bool capture )
{
  // A constructor cannot return a failure, so started() is asked afterwards. Without capture,
  // deleteLater() is already pending on success: the pointer returned is good only until control
  // is back in the event loop.
  SkrRunProcess *process = new SkrRunProcess( program, arguments, capture );
  if ( !process->started() )
  {
    delete process;
    return nullptr;
  }
  return process;
}

SkrRunProcess::SkrRunProcess( const QString &program, const QStringList &arguments, bool capture )
{
  QStringList words;
  words << program;
  for ( const QString &argument : arguments )
  {
    // quoted as a shell would need it, so that the user reads the words the program got
    words << ( argument.isEmpty() || argument.contains( QRegularExpression( QStringLiteral( "[\\s'\"\\\\$`]" ) ) )
               ? QStringLiteral( "'" ) + QString( argument ).replace( QLatin1String( "'" ), QLatin1String( "'\\''" ) ) + QStringLiteral( "'" )
               : argument );
  }
  // For display and logging only; the program gets the unquoted list. The arguments "it's" and ""
  // read here as 'it'\''s' and ''.
  mCommandText = words.join( QLatin1Char( ' ' ) );
  SkrDebug( QStringLiteral( "Running %1" ).arg( mCommandText ) );

  if ( !capture )
  {
    // No QProcess is kept for a detached program, so mProcess stays null and the slots must allow
    // for that.
    mStarted = QProcess::startDetached( program, arguments );
    if ( !mStarted )
      SkrMessageLog::logMessage( tr( "Unable to run command %1" ).arg( mCommandText ), QStringLiteral( "Actions" ), SkrMessageLog::WARNING );
    else
      deleteLater();
    return;
  }

  mProcess = new QProcess( this );
  connect( mProcess, &QProcess::readyReadStandardOutput, this, &SkrRunProcess::stdoutAvailable );
  connect( mProcess, &QProcess::readyReadStandardError, this, &SkrRunProcess::stderrAvailable );
  connect( mProcess, &QProcess::errorOccurred, this, &SkrRunProcess::processError );
  connect( mProcess, qOverload<int, QProcess::ExitStatus>( &QProcess::finished ), this, &SkrRunProcess::processExit );
  mProcess->start( program, arguments );
  // Blocks until the program runs or fails to start. The output is made only after this, so a
  // failed start leaves no empty window behind.
  mStarted = mProcess->waitForStarted();
  if ( !mStarted )
  {
    SkrMessageLog::logMessage( tr( "Unable to run command %1" ).arg( mCommandText ), QStringLiteral( "Actions" ), SkrMessageLog::WARNING );
    return;
  }

  mOutput = SkrMessageOutput::createMessageOutput();
  mOutput->setTitle( mCommandText );
  mOutput->setMessage( tr( "Output of %1:" ).arg( mCommandText ), SkrMessageOutput::MessageText );
  if ( QObject *object = dynamic_cast<QObject *>( mOutput ) )
  {
    // Without this connection mOutput would dangle once the user closes the window.
    connect( object, &QObject::destroyed, this, &SkrRunProcess::dialogGone );
    // a console output writes what it holds once, when shown: it is shown when the program ends
    if ( !qobject_cast<SkrMessageOutputConsole *>( object ) )
      mOutput->showMessage( false );
  }
  else
  {
    // An output that is no QObject cannot tell when it goes. It is shown once and forgotten: later
    // text goes to the log, and processExit() deletes this object.
    mOutput->showMessage( false );
    mOutput = nullptr;
    mOutputGone = true;
  }
}

SkrRunProcess::~SkrRunProcess()
{
  if ( mProcess )
  {
    // Disconnected first, because waitForFinished() can emit signals, which would call slots of an
    // object being destroyed.
    mProcess->disconnect( this );
    if ( mProcess->state() != QProcess::NotRunning )
    {
      mProcess->kill();
      mProcess->waitForFinished( 1000 );
    }
  }
}

void SkrRunProcess::stdoutAvailable()
{
  if ( !mProcess )
    return; // a program started without capture has no output here
  const QString text = QString::fromLocal8Bit( mProcess->readAllStandardOutput() );
  if ( mOutput )
    mOutput->appendMessage( text );
  else
    SkrMessageLog::logMessage( text, mCommandText );
}

void SkrRunProcess::stderrAvailable()
{
  if ( !mProcess )
    return; // a program started without capture has no output here
  const QString text = QString::fromLocal8Bit( mProcess->readAllStandardError() );
  if ( mOutput )
    mOutput->appendMessage( text );
  else
    SkrMessageLog::logMessage( text, mCommandText, SkrMessageLog::WARNING );
}

void SkrRunProcess::processError( QProcess::ProcessError error )
{
  if ( error == QProcess::FailedToStart )
    return; // reported by the constructor
  const QString text = tr( "The program stopped with an error: %1" ).arg( mProcess ? mProcess->errorString() : QString() );
  if ( mOutput )
    mOutput->appendMessage( text );
  else
    SkrMessageLog::logMessage( text, mCommandText, SkrMessageLog::WARNING );
}

void SkrRunProcess::processExit( int exitCode, QProcess::ExitStatus exitStatus )
{
  Q_UNUSED( exitStatus )
  SkrDebug( QStringLiteral( "%1 ended with %2" ).arg( mCommandText ).arg( exitCode ) );
  // With a window still open the object stays, and dialogGone() deletes it later.
  mProcessGone = true;
  if ( mOutput )
  {
    if ( QObject *object = dynamic_cast<QObject *>( mOutput ) )
    {
      if ( qobject_cast<SkrMessageOutputConsole *>( object ) )
      {
        // shown now; the console output removes itself afterwards
        mOutput->showMessage( false );
        mOutput = nullptr;
        mOutputGone = true;
      }
    }
  }
  if ( mOutputGone )
    deleteLater();
}

void SkrRunProcess::dialogGone()
{
  // the user closed the output: a program still running is stopped with the object
  mOutput = nullptr;
  mOutputGone = true;
  // Deferred, since this runs inside the output's destroyed() signal; the destructor then kills a
  // program still running.
  deleteLater();
}
