#ifndef SKRTESTKILLPOINTS_H
#define SKRTESTKILLPOINTS_H

#include <functional>

/**
 * Runs work in a child process that the system stops (SIGKILL) at a chosen point: as it is
 * about to change a name in a folder (rename, remove, link or make a file, make or remove a
 * folder) for the n-th time, that change not made. A loop over n from 1 stops a commit at every step
 * of its moves of files, until the work runs to its end.
 *
 * The child is a fork of the test process, traced by it (ptrace, with a seccomp filter that
 * stops it at those calls alone, in each of its threads).
 */
namespace SkrTestKillPoints
{
  //! What became of a run.
  struct Outcome
  {
    //! Stopped at the change asked for.
    bool killed = false;
    //! The changes of names the child was about to make (the one it was stopped at included).
    int changes = 0;
    //! The work's result (the child's exit status) when it ran to its end; -1 when it ended otherwise.
    int status = -1;
    //! Why the child could not be run or traced; empty when it could.
    const char *error = nullptr;
  };

  /**
   * Runs \a work in a child process stopped as it is about to make its \a n-th change of a
   * name (0: never stopped). \a work returns the child's exit status.
   */
  Outcome run( int n, const std::function<int()> &work );
}

#endif // SKRTESTKILLPOINTS_H
