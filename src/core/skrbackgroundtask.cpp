#include "skrbackgroundtask.h"

#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace
{
  thread_local bool tIsBackground = false;

  struct Helpers
  {
    //! held while threads are started and while they are joined, so that a second
    //! fork waits for the joins of the first
    std::mutex mutex;
    std::vector<std::thread> threads;

    // the program ends: nothing may stay running behind the libraries' own clean-up
    ~Helpers() { joinAll(); }

    void joinAll()
    {
      std::lock_guard<std::mutex> lock( mutex );
      for ( std::thread &thread : threads )
      {
        if ( thread.joinable() )
          thread.join();
      }
      threads.clear();
    }
  };

  Helpers &helpers()
  {
    static Helpers h;
    return h;
  }

  void beforeFork()
  {
    // A helper that forks cannot wait for itself; its siblings hold what they hold.
    if ( !tIsBackground )
      helpers().joinAll();
  }
}

void SkrBackgroundTask::run( std::function<void()> work )
{
  static std::once_flag registered;
  std::call_once( registered, [] { pthread_atfork( beforeFork, nullptr, nullptr ); } );

  Helpers &h = helpers();
  std::lock_guard<std::mutex> lock( h.mutex );
  h.threads.emplace_back( [work = std::move( work )]
  {
    tIsBackground = true;
    work();
  } );
}

void SkrBackgroundTask::waitForAll()
{
  if ( !tIsBackground )
    helpers().joinAll();
}

bool SkrBackgroundTask::isBackgroundThread()
{
  return tIsBackground;
}

int SkrBackgroundTask::pendingCount()
{
  Helpers &h = helpers();
  std::lock_guard<std::mutex> lock( h.mutex );
  return static_cast<int>( h.threads.size() );
}
