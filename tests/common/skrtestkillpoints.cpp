/*
 * Forks a child that runs the work under a seccomp filter, which stops it at each system call that
 * would change a name in a folder. The parent traces the child with ptrace, counts these stops
 * over all its threads, and either lets the call go on or kills the child before it is made. The
 * filter is built first, the child installs it and stops itself, and the parent sets its options
 * before the work begins.
 */
#include "skrtestkillpoints.h"

#include <vector>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
#if defined( __x86_64__ )
  constexpr unsigned int KILL_ARCH = AUDIT_ARCH_X86_64;
#elif defined( __aarch64__ )
  constexpr unsigned int KILL_ARCH = AUDIT_ARCH_AARCH64;
#else
  // Zero makes run() return an error before it forks.
  constexpr unsigned int KILL_ARCH = 0;
#endif

  //! The calls that change a name in a folder.
  std::vector<unsigned int> nameChanges()
  {
    // These exist on both machines above. The older calls without "at" are missing on aarch64,
    // hence the #ifdefs; a call left out of the list would pass uncounted.
    std::vector<unsigned int> calls { SYS_renameat, SYS_unlinkat, SYS_linkat, SYS_mkdirat };
#ifdef SYS_rename
    calls.push_back( SYS_rename );
#endif
#ifdef SYS_renameat2
    calls.push_back( SYS_renameat2 );
#endif
#ifdef SYS_unlink
    calls.push_back( SYS_unlink );
#endif
#ifdef SYS_link
    calls.push_back( SYS_link );
#endif
#ifdef SYS_mkdir
    calls.push_back( SYS_mkdir );
#endif
#ifdef SYS_rmdir
    calls.push_back( SYS_rmdir );
#endif
    return calls;
  }

  //! A filter that hands the calls changing names to the tracer (opening with O_CREAT among them), and lets every other call through.
  std::vector<sock_filter> traceNameChanges()
  {
    const std::vector<unsigned int> calls = nameChanges();
    // the calls that open a file, and the argument that holds their flags
    std::vector<std::pair<unsigned int, int>> opens { { SYS_openat, 2 } };
#ifdef SYS_open
    opens.push_back( { SYS_open, 1 } );
#endif
    // where the program's parts begin: every jump goes forward
    const size_t checks = 4 + calls.size() + opens.size() + 1;
    // With ten calls and two ways to open, the checks start at instruction 17, allow is 21 and
    // trace is 22. These sums must follow any change to the instructions pushed below.
    const size_t allow = checks + 2 * opens.size();
    const size_t trace = allow + 1;
    // A jump counts from the instruction after it: from 4 to 22 is 17. The offset has to fit in
    // eight bits, so the program must stay short.
    const auto to = []( size_t from, size_t target ) { return static_cast<unsigned char>( target - from - 1 ); };
    std::vector<sock_filter> filter;
    filter.push_back( BPF_STMT( BPF_LD | BPF_W | BPF_ABS, offsetof( struct seccomp_data, arch ) ) );
    // System call numbers mean something only for their own architecture, so calls of another one
    // skip the comparisons and are allowed.
    filter.push_back( BPF_JUMP( BPF_JMP | BPF_JEQ | BPF_K, KILL_ARCH, 1, 0 ) );
    filter.push_back( BPF_STMT( BPF_RET | BPF_K, SECCOMP_RET_ALLOW ) );
    filter.push_back( BPF_STMT( BPF_LD | BPF_W | BPF_ABS, offsetof( struct seccomp_data, nr ) ) );
    // filter.size() is read before the push, so it is the index of the jump being added.
    for ( unsigned int call : calls )
      filter.push_back( BPF_JUMP( BPF_JMP | BPF_JEQ | BPF_K, call, to( filter.size(), trace ), 0 ) );
    for ( size_t i = 0; i < opens.size(); ++i )
      filter.push_back( BPF_JUMP( BPF_JMP | BPF_JEQ | BPF_K, opens[i].first, to( filter.size(), checks + 2 * i ), 0 ) );
    filter.push_back( BPF_STMT( BPF_RET | BPF_K, SECCOMP_RET_ALLOW ) );
    for ( const auto &open : opens )
    {
      // the low half of the flags (the machines above keep it first)
      filter.push_back( BPF_STMT( BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned int>( offsetof( struct seccomp_data, args ) + 8 * open.second ) ) );
      // JSET tests for the O_CREAT bit: an open that may make a file goes to trace, any other to
      // allow.
      filter.push_back( BPF_JUMP( BPF_JMP | BPF_JSET | BPF_K, O_CREAT, to( filter.size(), trace ), to( filter.size(), allow ) ) );
    }
    filter.push_back( BPF_STMT( BPF_RET | BPF_K, SECCOMP_RET_ALLOW ) );
    filter.push_back( BPF_STMT( BPF_RET | BPF_K, SECCOMP_RET_TRACE ) );
    return filter;
  }
}

SkrTestKillPoints::Outcome SkrTestKillPoints::run( int n, const std::function<int()> &work )
{
  Outcome outcome;
  if ( KILL_ARCH == 0 )
  {
    outcome.error = "no filter of system calls for this machine";
    return outcome;
  }
  // Built before the fork, so the child merely points to its own copy.
  std::vector<sock_filter> filter = traceNameChanges();
  const pid_t child = ::fork();
  if ( child < 0 )
  {
    outcome.error = "fork failed";
    return outcome;
  }
  if ( child == 0 )
  {
    sock_fprog program;
    program.len = static_cast<unsigned short>( filter.size() );
    program.filter = filter.data();
    // Tracing comes before the filter: with no tracer, the kernel fails the filtered calls with
    // ENOSYS.
    if ( ::ptrace( PTRACE_TRACEME, 0, nullptr, nullptr ) != 0 )
      ::_exit( 120 );
    // Without the no-new-privileges flag, an unprivileged process may not install a filter.
    if ( ::prctl( PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0 ) != 0 || ::prctl( PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program ) != 0 )
      ::_exit( 121 );
    // the tracer sets its options, and lets it go on
    ::raise( SIGSTOP );
    ::_exit( work() );
  }

  int status = 0;
  if ( ::waitpid( child, &status, 0 ) != child || !WIFSTOPPED( status ) )
  {
    outcome.error = "the child did not stop to be traced";
    ::kill( child, SIGKILL );
    ::waitpid( child, nullptr, 0 );
    return outcome;
  }
  // TRACESECCOMP reports the filter's stops, TRACECLONE attaches new threads too, and EXITKILL
  // ends the child if the test process dies.
  if ( ::ptrace( PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>( PTRACE_O_TRACESECCOMP | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL ) ) != 0
       || ::ptrace( PTRACE_CONT, child, nullptr, nullptr ) != 0 )
  {
    outcome.error = "the child cannot be traced";
    ::kill( child, SIGKILL );
    ::waitpid( child, nullptr, 0 );
    return outcome;
  }
  for ( ;; )
  {
    // the child and its threads
    const pid_t who = ::waitpid( -1, &status, __WALL );
    if ( who < 0 )
    {
      if ( errno == EINTR )
        continue;
      outcome.error = "the child was lost";
      return outcome;
    }
    if ( WIFEXITED( status ) || WIFSIGNALED( status ) )
    {
      // The end of a thread is not the end of the run.
      if ( who != child )
        continue;
      // After a kill, or a death by signal, the status stays -1.
      if ( WIFEXITED( status ) && !outcome.killed )
        outcome.status = WEXITSTATUS( status );
      return outcome;
    }
    if ( !WIFSTOPPED( status ) )
      continue;
    const int event = status >> 16;
    // An ordinary signal is handed on with the last PTRACE_CONT; otherwise the child would never
    // get it.
    const int signal = WSTOPSIG( status );
    if ( event == PTRACE_EVENT_SECCOMP )
    {
      ++outcome.changes;
      // With n = 3, two changes go through and the third is killed, leaving changes at 3. With n =
      // 0 this never holds.
      if ( n > 0 && outcome.changes == n )
      {
        // stopped before the call is made: it never is
        outcome.killed = true;
        ::kill( child, SIGKILL );
        // Back to waiting, so that the killed child is reaped before the outcome is returned.
        continue;
      }
      ::ptrace( PTRACE_CONT, who, nullptr, nullptr );
      continue;
    }
    // a thread's first stop, the tracer's own events: nothing to hand on
    if ( event != 0 || signal == SIGTRAP || signal == SIGSTOP )
    {
      ::ptrace( PTRACE_CONT, who, nullptr, nullptr );
      continue;
    }
    ::ptrace( PTRACE_CONT, who, nullptr, reinterpret_cast<void *>( static_cast<long>( signal ) ) );
  }
}
