// Helper processes that the browser forks before it confines itself (the file broker,
// the profiler's helper): each serves the browser over a socket pair and ends with it.
#pragma once

#include <sys/types.h>

#include <glib.h>

G_BEGIN_DECLS

// Forks a helper: `serve` runs in the child with its end of a SOCK_SEQPACKET pair and
// must not return; the child ends when the browser does. The browser's end goes to
// *browser_end. The child's process id, or -1 when it could not be made.
pid_t qb_helper_fork(int *browser_end, void (*serve)(int socket, void *data), void *data);

G_END_DECLS
