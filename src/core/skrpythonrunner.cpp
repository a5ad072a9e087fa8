/*
 * Forwards Python statements to the one installed runner and answers whether code from given files
 * may run. run() and runFrom() look the runner up in the holder and return false without one;
 * runFrom() hands the sources on and leaves the decision about them to the runner. The check and
 * the notice are separate process-wide pointers, which replacing the runner does not touch.
 */
#include "skrpythonrunner.h"

#include "skrlogger.h"
#include "skrprojecttrust.h"

#include <QRegularExpression>

SkrPythonRunner::Holder::~Holder()
{
  delete runner;
  runner = nullptr;
}

SkrPythonRunner::Holder &SkrPythonRunner::holder()
{
  static Holder sHolder;
  return sHolder;
}

bool SkrPythonRunner::isValid()
{
  return holder().runner;
}

bool SkrPythonRunner::run( const QString &command, const QString &messageOnError )
{
  SkrPythonRunner *runner = holder().runner;
  if ( !runner )
  {
    SkrDebugLevel( QStringLiteral( "Python support is not available; not running: %1" ).arg( command ), 2 );
    return false;
  }
  return runner->runCommand( command, messageOnError );
}

namespace
{
  SkrPythonRunner::TrustCheck sTrustCheck = nullptr;
  SkrPythonRunner::UntrustedNotice sUntrustedNotice = nullptr;
}

void SkrPythonRunner::setTrustCheck( TrustCheck check )
{
  sTrustCheck = check;
}

bool SkrPythonRunner::isTrusted( const QString &file )
{
  // without a program's check (Python code using the library, say), the user's record of
  // trusted files, which the window and the snapshot mode keep too
  if ( !sTrustCheck )
    return !file.isEmpty() && SkrProjectTrust::isTrusted( file );
  return sTrustCheck( file );
}

bool SkrPythonRunner::isTrustedCode( const QStringList &codeSources, QString *untrusted )
{
  // An empty list becomes one empty name, so the loop judges it once instead of accepting it
  // unseen.
  const QStringList sources = codeSources.isEmpty() ? QStringList( QString() ) : codeSources;
  for ( const QString &source : sources )
  {
    // the user's own code where no program says what the project is
    if ( source.isEmpty() && !sTrustCheck )
      continue;
    // Without a check isTrusted() refuses an empty name, hence the skip above: { "a", "" } then
    // depends on "a" alone.
    if ( !isTrusted( source ) )
    {
      if ( untrusted )
        *untrusted = source;
      return false;
    }
  }
  return true;
}

void SkrPythonRunner::setUntrustedNotice( UntrustedNotice notice )
{
  sUntrustedNotice = notice;
}

void SkrPythonRunner::noticeUntrusted( const QString &file )
{
  if ( sUntrustedNotice )
    sUntrustedNotice( file );
}

bool SkrPythonRunner::runFrom( const QStringList &codeSources, const QString &command, const QString &messageOnError )
{
  SkrPythonRunner *runner = holder().runner;
  if ( !runner )
  {
    SkrDebugLevel( QStringLiteral( "Python support is not available; not running: %1" ).arg( command ), 2 );
    return false;
  }
  return runner->runCommandFrom( codeSources, command, messageOnError );
}

bool SkrPythonRunner::runCommandFrom( const QStringList &, const QString &command, const QString &messageOnError )
{
  return runCommand( command, messageOnError );
}

void SkrPythonRunner::setInstance( SkrPythonRunner *runner )
{
  Holder &h = holder();
  // Setting the same runner again must not reach the delete below, which would leave the holder
  // with a dangling pointer.
  if ( h.runner == runner )
    return;
  SkrPythonRunner *previous = h.runner;
  // The new runner is stored before the old one is deleted, so a lookup during that deletion finds
  // the new one.
  h.runner = runner;
  delete previous;
}

bool SkrPythonRunner::isDottedName( const QString &name )
{
  // anchored at the very end: "$" alone would let a trailing line break through
  static const QRegularExpression sDottedName( QRegularExpression::anchoredPattern( QStringLiteral( "[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*" ) ) );
  // The length test comes first, so longer names never reach the pattern; "a.b" matches, while
  // "a..b", "1a" and an empty name do not.
  return name.size() <= 1024 && sDottedName.match( name ).hasMatch();
}
