#include "skrprojcontext.h"
#include "skrbackgroundtask.h"

#include "skrlogger.h"

#include <future>
#include <memory>
#include <mutex>
#include <thread>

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
    //! whether a context prepared for the thread was looked for
    bool asked = false;
    ~ThreadContext()
    {
      if ( ctx )
        proj_context_destroy( ctx );
    }
  };

  //! A context being made on a helper thread for the thread that asked for it.
  struct PreparedContext
  {
    std::mutex mutex;
    std::thread::id owner;
    std::future<PJ_CONTEXT *> context;

    // the program ends without having used it
    ~PreparedContext() { discard(); }

    //! Destroys a context made and never taken.
    void discard()
    {
      if ( context.valid() )
      {
        if ( PJ_CONTEXT *ctx = context.get() )
          proj_context_destroy( ctx );
      }
    }

    //! The context made for the calling thread, or null.
    PJ_CONTEXT *take()
    {
      std::lock_guard<std::mutex> lock( mutex );
      if ( !context.valid() || owner != std::this_thread::get_id() )
        return nullptr;
      return context.get();
    }
  };

  PreparedContext &preparedContext()
  {
    static PreparedContext prepared;
    return prepared;
  }

  thread_local ThreadContext tThreadContext;
}

PJ_CONTEXT *SkrProjContext::create()
{
  PJ_CONTEXT *ctx = proj_context_create();
  proj_log_func( ctx, nullptr, logProjMessage );
  return ctx;
}

PJ_CONTEXT *SkrProjContext::get()
{
  ThreadContext &threadContext = tThreadContext;
  if ( !threadContext.ctx )
  {
    if ( !threadContext.asked )
    {
      threadContext.asked = true;
      threadContext.ctx = preparedContext().take();
    }
    if ( !threadContext.ctx )
      threadContext.ctx = create();
  }
  return threadContext.ctx;
}

void SkrProjContext::prepareInBackground( const std::function<void()> &warmUp )
{
  if ( tThreadContext.ctx )
    return;
  tThreadContext.asked = false;
  PreparedContext &prepared = preparedContext();
  std::lock_guard<std::mutex> lock( prepared.mutex );
  if ( prepared.context.valid() && prepared.owner == std::this_thread::get_id() )
    return;
  // a context left by a thread that never took it
  prepared.discard();
  prepared.owner = std::this_thread::get_id();
  auto made = std::make_shared<std::promise<PJ_CONTEXT *>>();
  prepared.context = made->get_future();
  SkrBackgroundTask::run( [warmUp, made]
  {
    PJ_CONTEXT *ctx = create();
    // any query opens the database and reads its schema
    if ( PROJ_STRING_LIST authorities = proj_get_authorities_from_database( ctx ) )
      proj_string_list_destroy( authorities );
    if ( warmUp )
    {
      // lent to this thread for the work, then handed on: not destroyed with the thread
      tThreadContext.ctx = ctx;
      tThreadContext.asked = true;
      warmUp();
      tThreadContext.ctx = nullptr;
    }
    made->set_value( ctx );
  } );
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
