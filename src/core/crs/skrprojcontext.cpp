#include "skrprojcontext.h"

#include "skrlogger.h"

namespace
{
  thread_local QString tLastError;

  void logProjMessage( void *, int level, const char *message )
  {
    if ( level <= PJ_LOG_ERROR )
      tLastError = QString::fromUtf8( message );
    // PROJ reports every failed parse and out-of-domain point; callers turn these into
    // results or exceptions of their own, so they only reach the debug log here.
    SkrLogger::debug( QStringLiteral( "PROJ: %1" ).arg( QString::fromUtf8( message ) ), level <= PJ_LOG_ERROR ? 2 : 4 );
  }

  struct ThreadContext
  {
    PJ_CONTEXT *ctx = nullptr;
    ~ThreadContext()
    {
      if ( ctx )
        proj_context_destroy( ctx );
    }
  };
}

PJ_CONTEXT *SkrProjContext::create()
{
  PJ_CONTEXT *ctx = proj_context_create();
  proj_log_func( ctx, nullptr, logProjMessage );
  return ctx;
}

PJ_CONTEXT *SkrProjContext::get()
{
  thread_local ThreadContext threadContext;
  if ( !threadContext.ctx )
    threadContext.ctx = create();
  return threadContext.ctx;
}

QString SkrProjContext::lastErrorMessage()
{
  return tLastError;
}

QString SkrProjContext::errorString( PJ_CONTEXT *ctx, int error )
{
  if ( error == 0 )
    error = proj_context_errno( ctx );
  if ( error == 0 )
    return QString();
  const char *text = proj_context_errno_string( ctx, error );
  return text ? QString::fromUtf8( text ) : QStringLiteral( "PROJ error %1" ).arg( error );
}
