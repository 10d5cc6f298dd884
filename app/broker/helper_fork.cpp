/*
 * Forks a helper process joined to the caller by a socket pair: the child runs the given function
 * on its end and then exits, while the parent gets the other end and the child's pid.
 */
#include "qb_helper.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

pid_t qb_helper_fork(int *browser_end, void (*serve)(int socket, void *data), void *data)
{
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    return -1;
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  if (child == 0) {
    close(ends[0]);
    // Set before the parent check, so that a parent ending between the two calls is still noticed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) // the browser ended before the helper could hear it
      _exit(0);
    serve(ends[1], data);
    _exit(0);
  }
  close(ends[1]);
  *browser_end = ends[0];
  return child;
}
