// The seccomp system-call filter: an allow-list, everything else fails with EPERM.
#include "qb_sandbox.h"

#include <cerrno>
#include <cstdint>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>

namespace {

// What a browser process needs once it runs: memory, threads, files, sockets, polling,
// timers, signals. Starting programs (execve, execveat, fork, vfork), ptrace, mount and
// chroot are absent. Names of other architectures' variants are listed too and skipped
// where the architecture has no such call.
constexpr const char *kAllowed[] = {
    "accept",
    "accept4",
    "access",
    "arch_prctl",
    "bind",
    "brk",
    "capget",
    "chdir",
    "chmod",
    "clock_getres",
    "clock_getres_time64",
    "clock_gettime",
    "clock_gettime64",
    "clock_nanosleep",
    "clock_nanosleep_time64",
    "clone",
    "clone3",
    "close",
    "close_range",
    "connect",
    "copy_file_range",
    "creat",
    "dup",
    "dup2",
    "dup3",
    "epoll_create",
    "epoll_create1",
    "epoll_ctl",
    "epoll_pwait",
    "epoll_pwait2",
    "epoll_wait",
    "eventfd",
    "eventfd2",
    "exit",
    "exit_group",
    "faccessat",
    "faccessat2",
    "fadvise64",
    "fadvise64_64",
    "fallocate",
    "fchdir",
    "fchmod",
    "fchmodat",
    "fcntl",
    "fcntl64",
    "fdatasync",
    "flock",
    "fstat",
    "fstat64",
    "fstatat64",
    "fstatfs",
    "fstatfs64",
    "fsync",
    "ftruncate",
    "ftruncate64",
    "futex",
    "futex_time64",
    "futex_waitv",
    "futimesat",
    "getcpu",
    "getcwd",
    "getdents",
    "getdents64",
    "getegid",
    "getegid32",
    "geteuid",
    "geteuid32",
    "getgid",
    "getgid32",
    "getgroups",
    "getgroups32",
    "getitimer",
    "getpeername",
    "getpgid",
    "getpgrp",
    "getpid",
    "getppid",
    "getpriority",
    "getrandom",
    "getresgid",
    "getresgid32",
    "getresuid",
    "getresuid32",
    "getrlimit",
    "get_robust_list",
    "getrusage",
    "getsid",
    "getsockname",
    "getsockopt",
    "gettid",
    "gettimeofday",
    "getuid",
    "getuid32",
    "getxattr",
    "inotify_add_watch",
    "inotify_init",
    "inotify_init1",
    "inotify_rm_watch",
    "kill",
    "lgetxattr",
    "link",
    "linkat",
    "listen",
    "listxattr",
    "_llseek",
    "llistxattr",
    "lseek",
    "lstat",
    "lstat64",
    "madvise",
    "mbind",
    "membarrier",
    "memfd_create",
    "memfd_secret",
    "mincore",
    "mkdir",
    "mkdirat",
    "mlock",
    "mlock2",
    "mlockall",
    "mmap",
    "mmap2",
    "mprotect",
    "mremap",
    "msync",
    "munlock",
    "munlockall",
    "munmap",
    "nanosleep",
    "newfstatat",
    "open",
    "openat",
    "openat2",
    "pause",
    "pidfd_open",
    "pidfd_send_signal",
    "pipe",
    "pipe2",
    "pkey_alloc",
    "pkey_free",
    "pkey_mprotect",
    "poll",
    "ppoll",
    "ppoll_time64",
    "prctl",
    "pread64",
    "preadv",
    "preadv2",
    "prlimit64",
    "pselect6",
    "pselect6_time64",
    "pwrite64",
    "pwritev",
    "pwritev2",
    "read",
    "readahead",
    "readlink",
    "readlinkat",
    "readv",
    "recv",
    "recvfrom",
    "recvmmsg",
    "recvmmsg_time64",
    "recvmsg",
    "remap_file_pages",
    "rename",
    "renameat",
    "renameat2",
    "restart_syscall",
    "rmdir",
    "rseq",
    "rt_sigaction",
    "rt_sigpending",
    "rt_sigprocmask",
    "rt_sigqueueinfo",
    "rt_sigreturn",
    "rt_sigsuspend",
    "rt_sigtimedwait",
    "rt_sigtimedwait_time64",
    "rt_tgsigqueueinfo",
    "sched_getaffinity",
    "sched_getattr",
    "sched_getparam",
    "sched_get_priority_max",
    "sched_get_priority_min",
    "sched_getscheduler",
    "sched_rr_get_interval",
    "sched_setaffinity",
    "sched_setattr",
    "sched_setparam",
    "sched_setscheduler",
    "sched_yield",
    "select",
    "semctl",
    "semget",
    "semop",
    "semtimedop",
    "send",
    "sendfile",
    "sendfile64",
    "sendmmsg",
    "sendmsg",
    "sendto",
    "setitimer",
    "setpgid",
    "setpriority",
    "setrlimit",
    "set_robust_list",
    "setsid",
    "setsockopt",
    "set_tid_address",
    "shmat",
    "shmctl",
    "shmdt",
    "shmget",
    "shutdown",
    "sigaltstack",
    "signalfd",
    "signalfd4",
    "socket",
    "socketpair",
    "splice",
    "stat",
    "stat64",
    "statfs",
    "statfs64",
    "statx",
    "symlink",
    "symlinkat",
    "sync",
    "sync_file_range",
    "syncfs",
    "sysinfo",
    "tee",
    "tgkill",
    "time",
    "timer_create",
    "timer_delete",
    "timer_getoverrun",
    "timer_gettime",
    "timer_gettime64",
    "timer_settime",
    "timer_settime64",
    "timerfd_create",
    "timerfd_gettime",
    "timerfd_gettime64",
    "timerfd_settime",
    "timerfd_settime64",
    "times",
    "tkill",
    "truncate",
    "truncate64",
    "umask",
    "uname",
    "unlink",
    "unlinkat",
    "utime",
    "utimensat",
    "utimensat_time64",
    "utimes",
    "wait4",
    "waitid",
    "waitpid",
    "write",
    "writev",
};

// ioctl is allowed except TIOCSTI, which pushes bytes into the input of the terminal
// the browser was started from, where a shell would run them. The kernel reads the
// request as 32 bits, so a request whose upper half is set must not get past either.
// libseccomp compares all 64 bits and refuses a rule whose action is the default one,
// so the allowed requests are spelled out: those whose low 32 bits differ from TIOCSTI
// in at least one bit, one rule per bit.
bool add_ioctl_rules(scmp_filter_ctx filter)
{
  for (int bit = 0; bit < 32; bit++) {
    uint64_t mask = uint64_t{1} << bit;
    uint64_t other_value = ~uint64_t{TIOCSTI} & mask;
    if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, mask, other_value)) !=
        0)
      return false;
  }
  return true;
}

void allow_by_name(scmp_filter_ctx filter, const char *name)
{
  int call = seccomp_syscall_resolve_name(name);
  if (call != __NR_SCMP_ERROR)
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
}

void add_allowed_calls(scmp_filter_ctx filter)
{
  for (const char *name : kAllowed)
    allow_by_name(filter, name);
#ifdef __SANITIZE_ADDRESS__
  // NB: sanitizer builds only. The leak checker stops the process's threads with
  // ptrace at exit and would otherwise fail every run with a fatal error.
  allow_by_name(filter, "ptrace");
#endif
  if (!add_ioctl_rules(filter))
    g_info("seccomp: the ioctl rules could not be added");
}

} // namespace

void qb_security_seccomp_init(void)
{
  if (g_getenv("QB_NO_SANDBOX") || g_getenv("QB_NO_SECCOMP"))
    return;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    g_info("seccomp: PR_SET_NO_NEW_PRIVS failed: %s", g_strerror(errno));
    return;
  }
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (!filter) {
    g_info("seccomp: seccomp_init failed");
    return;
  }
  seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
  add_allowed_calls(filter);
  int rc = seccomp_load(filter);
  if (rc != 0)
    g_warning("seccomp: load failed, process is NOT syscall-sandboxed: %s", g_strerror(-rc));
  seccomp_release(filter);
}
