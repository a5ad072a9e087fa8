#include "skrtestutils.h"

#include "skrbackgroundtask.h"
#include "skrprojcontext.h"

#include <proj.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Helper threads and fork(): a fork anywhere in the process waits until the helpers have
// ended, so that no child inherits a library lock a helper held (PROJ's fork handler takes
// its database mutex in the child and waits for ever when a helper held it).
class TestSkrBackgroundTask : public QObject
{
    Q_OBJECT

  private:
    //! The exit status of \a pid, or -1 when it has not ended within \a ms (it is then killed).
    static int waitForChild( pid_t pid, int ms )
    {
      for ( int waited = 0; waited < ms; waited += 10 )
      {
        int status = 0;
        if ( waitpid( pid, &status, WNOHANG ) == pid )
          return WIFEXITED( status ) ? WEXITSTATUS( status ) : 128;
        std::this_thread::sleep_for( std::chrono::milliseconds( 10 ) );
      }
      kill( pid, SIGKILL );
      waitpid( pid, nullptr, 0 );
      return -1;
    }

  private slots:
    void forkWaitsForRunningHelpers()
    {
      static std::atomic<bool> finished { false };
      finished = false;
      SkrBackgroundTask::run( []
      {
        std::this_thread::sleep_for( std::chrono::milliseconds( 300 ) );
        finished = true;
      } );
      QCOMPARE( SkrBackgroundTask::pendingCount(), 1 );

      // the child sees what the helper did before the fork went ahead
      const pid_t pid = fork();
      if ( pid == 0 )
        _exit( finished ? 0 : 1 );
      QVERIFY( pid > 0 );
      QCOMPARE( waitForChild( pid, 10000 ), 0 );
      QCOMPARE( SkrBackgroundTask::pendingCount(), 0 );
    }

    void helperThatForksDoesNotWaitForItself()
    {
      static std::atomic<int> childStatus { -2 };
      childStatus = -2;
      SkrBackgroundTask::run( []
      {
        const pid_t pid = fork();
        if ( pid == 0 )
          _exit( SkrBackgroundTask::isBackgroundThread() ? 0 : 1 );
        childStatus = pid > 0 ? waitForChild( pid, 10000 ) : -3;
      } );
      SkrBackgroundTask::waitForAll();
      QCOMPARE( childStatus.load(), 0 );
      QVERIFY( !SkrBackgroundTask::isBackgroundThread() );
    }

    void forksDuringProjDatabaseWorkDoNotHang()
    {
      // what start-up does: a helper opens PROJ's database while the main thread builds
      // the window, and the window's menu bar may fork (the session bus's autolaunch)
      for ( int round = 0; round < 10; ++round )
      {
        SkrBackgroundTask::run( []
        {
          for ( int i = 0; i < 5; ++i )
          {
            PJ_CONTEXT *ctx = proj_context_create();
            if ( PROJ_STRING_LIST authorities = proj_get_authorities_from_database( ctx ) )
              proj_string_list_destroy( authorities );
            proj_context_destroy( ctx );
          }
        } );
        const pid_t pid = fork();
        if ( pid == 0 )
          _exit( 0 );
        QVERIFY( pid > 0 );
        QVERIFY2( waitForChild( pid, 20000 ) == 0, "the child of a fork hung" );
      }
      // the prepared context of the start-up helper is still handed over
      SkrProjContext::prepareInBackground();
      PJ *crs = proj_create( SkrProjContext::get(), "EPSG:4326" );
      QVERIFY( crs );
      proj_destroy( crs );
    }
};

SKERRY_TEST_MAIN( TestSkrBackgroundTask )
#include "testskrbackgroundtask.moc"
