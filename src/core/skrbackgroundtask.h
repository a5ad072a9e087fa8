#ifndef SKRBACKGROUNDTASK_H
#define SKRBACKGROUNDTASK_H

#include "skerry_core_export.h"

#include <functional>

/**
 * Work run on a helper thread of its own (the start-up helpers that register GDAL's
 * drivers and open PROJ's database while the window is built).
 *
 * A process that forks while another thread holds a library's lock hands the child a lock
 * nobody will release: PROJ's fork handler, for one, takes its database mutex in the
 * child and waits for ever when a helper held it at the fork (the session-bus autolaunch
 * of D-Bus forks while the window's menu bar is made). So a fork() anywhere in the
 * process waits until every helper thread has ended; helpers are short, and the wait is
 * paid only by a fork that overlaps them.
 */
class SKERRY_CORE_EXPORT SkrBackgroundTask
{
  public:
    //! Runs \a work on a new helper thread.
    static void run( std::function<void()> work );

    //! Waits until every helper thread started so far has ended (a helper itself returns at once).
    static void waitForAll();

    //! Whether the calling thread is a helper thread.
    static bool isBackgroundThread();

    //! The number of helper threads not yet waited for.
    static int pendingCount();
};

#endif // SKRBACKGROUNDTASK_H
