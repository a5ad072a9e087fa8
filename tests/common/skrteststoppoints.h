#ifndef SKRTESTSTOPPOINTS_H
#define SKRTESTSTOPPOINTS_H

#include <functional>
#include <string>

/**
 * Runs work in a child process that is stopped at a chosen point: as it is about to change a
 * name in a folder (rename, remove, link or make a file, make or remove a folder), that change
 * not made yet. There the system kills it (SIGKILL: the change is never made), or it is held
 * while the test does something else (another process writes the same file), then let go.
 * A loop over the changes from the first kills a commit at every step of its moves of files,
 * until the work runs to its end.
 *
 * The child is a fork of the test process, traced by it (ptrace, with a seccomp filter that
 * stops it at those calls alone, in each of its threads).
 */
namespace SkrTestStopPoints
{
  //! A change of a name the child is about to make.
  struct Change
  {
    //! Its place among the changes the child made so far (the first is 1).
    int number = 0;
    //! The name it changes (the first it names, as given: a rename's source).
    std::string path;
  };

  //! What became of a run.
  struct Outcome
  {
    //! Killed at the change chosen.
    bool killed = false;
    //! Held at the change chosen while the test did something else.
    bool held = false;
    //! The changes of names the child was about to make (the one it was stopped at included).
    int changes = 0;
    //! The work's result (the child's exit status) when it ran to its end; -1 when it ended otherwise.
    int status = -1;
    //! Why the child could not be run or traced; null when it could.
    const char *error = nullptr;
  };

  /**
   * Runs \a work in a child process (its result, the child's exit status), stopped at the
   * first change of a name \a stopAt chooses (a null \a stopAt: never). Without \a meanwhile
   * the child is killed there; with it, \a meanwhile runs while the child is held there, and
   * the child goes on afterwards.
   */
  Outcome run( const std::function<int()> &work, const std::function<bool( const Change & )> &stopAt,
               const std::function<void()> &meanwhile = std::function<void()>() );

  //! As above, killed as it is about to make its \a n-th change of a name (0: never).
  Outcome killAt( int n, const std::function<int()> &work );
}

#endif // SKRTESTSTOPPOINTS_H
