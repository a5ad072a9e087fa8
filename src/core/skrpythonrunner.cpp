#include "skrpythonrunner.h"

#include "skrlogger.h"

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

void SkrPythonRunner::setInstance( SkrPythonRunner *runner )
{
  Holder &h = holder();
  if ( h.runner == runner )
    return;
  SkrPythonRunner *previous = h.runner;
  h.runner = runner;
  delete previous;
}
