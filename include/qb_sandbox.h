// Confinement of the browser process: refusing root, Landlock file-system rules and a
// seccomp system-call filter. Start-up calls these on the main thread, in this order:
// refuse root, register the paths named on the command line, Landlock, seccomp.
// Both confinements are one-way and best effort: where the kernel lacks support the
// process runs on unconfined.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// 1 to continue; 0 when running as root (real or effective user id 0) without
// QB_ALLOW_ROOT in the environment, after explaining why on standard error; the
// caller then exits with status 77.
int qb_security_refuse_root(void);

// Paths that stay reachable inside the Landlock sandbox. Each call keeps a copy (NULL
// or "" is ignored) and must come before qb_security_sandbox_init; later ones have no
// effect.
// A directory that becomes readable and writable (output folders).
void qb_security_add_writable_dir(const char *path);
// One existing file that becomes readable and writable (an output file whose folder
// must stay closed).
void qb_security_add_writable_file(const char *path);
// One file or directory that becomes readable (a page the user named).
void qb_security_add_readable_path(const char *path);

// Applies the Landlock rules (self_exe, the program's own executable, may be NULL).
// Does nothing when QB_NO_SANDBOX is set.
void qb_security_sandbox_init(const char *self_exe);
// Loads the seccomp filter: only an allow-list of system calls remains; starting
// programs, tracing and mounting fail with EPERM, as does ioctl(TIOCSTI). Does nothing
// when QB_NO_SANDBOX or QB_NO_SECCOMP is set.
void qb_security_seccomp_init(void);
// Confinement of a helper process the browser forks before its own sandbox (the SVG
// renderer): Landlock rules under which every path the browser may read stays
// readable and nothing is writable, then the browser's system-call filter. Nothing
// when QB_NO_SANDBOX is set (and no filter with QB_NO_SECCOMP).
void qb_security_helper_confine(const char *self_exe);
// A further filter for a helper that runs untrusted input through a library: it may
// start threads but no processes, open no sockets, and signal no process but itself.
// Nothing when QB_NO_SANDBOX or QB_NO_SECCOMP is set.
void qb_security_helper_narrow(void);
// Process mitigations of other platforms; nothing to do on Linux.
void qb_security_win32_mitigations_init(void);

G_END_DECLS
