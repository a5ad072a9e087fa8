#include "skrteststoppoints.h"

#include <algorithm>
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
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
#if defined( __x86_64__ )
  constexpr unsigned int KILL_ARCH = AUDIT_ARCH_X86_64;
#elif defined( __aarch64__ )
  constexpr unsigned int KILL_ARCH = AUDIT_ARCH_AARCH64;
#else
  constexpr unsigned int KILL_ARCH = 0;
#endif

  //! The calls that change a name in a folder.
  std::vector<unsigned int> nameChanges()
  {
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

  //! Which argument of the call \a number names the path it changes.
  int pathArgument( unsigned long long number )
  {
    switch ( number )
    {
#ifdef SYS_rename
      case SYS_rename:
#endif
#ifdef SYS_unlink
      case SYS_unlink:
#endif
#ifdef SYS_link
      case SYS_link:
#endif
#ifdef SYS_mkdir
      case SYS_mkdir:
#endif
#ifdef SYS_rmdir
      case SYS_rmdir:
#endif
#ifdef SYS_open
      case SYS_open:
#endif
        return 0;
      default:
        // the calls relative to a folder: the folder, then the path
        return 1;
    }
  }

  //! The text at \a address of the process \a pid (up to its NUL, at most a few pages).
  std::string readText( pid_t pid, unsigned long long address )
  {
    std::string text;
    const size_t page = static_cast<size_t>( ::sysconf( _SC_PAGESIZE ) );
    char buffer[4096];
    while ( text.size() < 4 * sizeof( buffer ) )
    {
      // up to the end of the page: the next one may not be there
      const size_t length = std::min( sizeof( buffer ), page - static_cast<size_t>( address % page ) );
      struct iovec local = { buffer, length };
      struct iovec remote = { reinterpret_cast<void *>( address ), length };
      const ssize_t read = ::process_vm_readv( pid, &local, 1, &remote, 1, 0 );
      if ( read <= 0 )
        break;
      for ( ssize_t i = 0; i < read; ++i )
      {
        if ( buffer[i] == '\0' )
          return text;
        text += buffer[i];
      }
      address += static_cast<unsigned long long>( read );
    }
    return text;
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
    const size_t allow = checks + 2 * opens.size();
    const size_t trace = allow + 1;
    const auto to = []( size_t from, size_t target ) { return static_cast<unsigned char>( target - from - 1 ); };
    std::vector<sock_filter> filter;
    filter.push_back( BPF_STMT( BPF_LD | BPF_W | BPF_ABS, offsetof( struct seccomp_data, arch ) ) );
    filter.push_back( BPF_JUMP( BPF_JMP | BPF_JEQ | BPF_K, KILL_ARCH, 1, 0 ) );
    filter.push_back( BPF_STMT( BPF_RET | BPF_K, SECCOMP_RET_ALLOW ) );
    filter.push_back( BPF_STMT( BPF_LD | BPF_W | BPF_ABS, offsetof( struct seccomp_data, nr ) ) );
    for ( unsigned int call : calls )
      filter.push_back( BPF_JUMP( BPF_JMP | BPF_JEQ | BPF_K, call, to( filter.size(), trace ), 0 ) );
    for ( size_t i = 0; i < opens.size(); ++i )
      filter.push_back( BPF_JUMP( BPF_JMP | BPF_JEQ | BPF_K, opens[i].first, to( filter.size(), checks + 2 * i ), 0 ) );
    filter.push_back( BPF_STMT( BPF_RET | BPF_K, SECCOMP_RET_ALLOW ) );
    for ( const auto &open : opens )
    {
      // the low half of the flags (the machines above keep it first)
      filter.push_back( BPF_STMT( BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned int>( offsetof( struct seccomp_data, args ) + 8 * open.second ) ) );
      filter.push_back( BPF_JUMP( BPF_JMP | BPF_JSET | BPF_K, O_CREAT, to( filter.size(), trace ), to( filter.size(), allow ) ) );
    }
    filter.push_back( BPF_STMT( BPF_RET | BPF_K, SECCOMP_RET_ALLOW ) );
    filter.push_back( BPF_STMT( BPF_RET | BPF_K, SECCOMP_RET_TRACE ) );
    return filter;
  }
}

SkrTestStopPoints::Outcome SkrTestStopPoints::killAt( int n, const std::function<int()> &work )
{
  return run( work, [n]( const Change &change ) { return change.number == n; } );
}

SkrTestStopPoints::Outcome SkrTestStopPoints::run( const std::function<int()> &work, const std::function<bool( const Change & )> &stopAt,
    const std::function<void()> &meanwhile )
{
  Outcome outcome;
  if ( KILL_ARCH == 0 )
  {
    outcome.error = "no filter of system calls for this machine";
    return outcome;
  }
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
    if ( ::ptrace( PTRACE_TRACEME, 0, nullptr, nullptr ) != 0 )
      ::_exit( 120 );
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
  if ( ::ptrace( PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>( PTRACE_O_TRACESECCOMP | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL ) ) != 0
       || ::ptrace( PTRACE_CONT, child, nullptr, nullptr ) != 0 )
  {
    outcome.error = "the child cannot be traced";
    ::kill( child, SIGKILL );
    ::waitpid( child, nullptr, 0 );
    return outcome;
  }
  bool stopped = false;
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
      if ( who != child )
        continue;
      if ( WIFEXITED( status ) && !outcome.killed )
        outcome.status = WEXITSTATUS( status );
      return outcome;
    }
    if ( !WIFSTOPPED( status ) )
      continue;
    const int event = status >> 16;
    const int signal = WSTOPSIG( status );
    if ( event == PTRACE_EVENT_SECCOMP )
    {
      Change change;
      change.number = ++outcome.changes;
      struct __ptrace_syscall_info info;
      if ( ::ptrace( PTRACE_GET_SYSCALL_INFO, who, reinterpret_cast<void *>( sizeof( info ) ), &info ) > 0 && info.op == PTRACE_SYSCALL_INFO_SECCOMP )
        change.path = readText( who, info.seccomp.args[pathArgument( info.seccomp.nr )] );
      if ( !stopped && stopAt && stopAt( change ) )
      {
        stopped = true;
        if ( !meanwhile )
        {
          // stopped before the call is made: it never is
          outcome.killed = true;
          ::kill( child, SIGKILL );
          continue;
        }
        outcome.held = true;
        meanwhile();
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
