// The profiler's helper: a process forked before the browser confines itself, so that
// it may start programs. For each request of the browser (a sample count and an
// interval, with the write end of a pipe attached) it starts the sampling script,
// which runs gdb against the browser, its parent, and writes gdb's output into the
// pipe. The browser lets only this helper and its children trace it, and only while a
// run is in progress. The helper ends with the browser.
#include "profile_helper.h"

#include "qb_helper.h"
#include "qb_profiler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int helper_socket = -1;
pid_t helper_pid = 0;

// The script of one run. gdb attaches, prints at most 16 frames of every thread and
// detaches; the markers tell the reader where a sample ends and why a run failed.
// NB: a sample is passed on only after gdb has let the browser go: the browser reads
// the pipe, and a sample larger than the pipe would otherwise wait for a reader that
// gdb keeps stopped.
char *sampling_script(pid_t pid, uint32_t samples, uint32_t interval_ms)
{
  return g_strdup_printf(
      "set -e\n"
      "PID=%d\nSAMPLES=%u\nINTERVAL_MS=%u\n"
      "command -v gdb >/dev/null 2>&1 || { echo '===PROFILER-ERROR=== gdb not found in PATH'; exit 1; }\n"
      "SLEEP_S=$(awk -v ms=$INTERVAL_MS 'BEGIN{printf \"%%.3f\", ms/1000.0}')\n"
      "for i in $(seq 1 $SAMPLES); do\n"
      "  if ! SAMPLE=$(gdb -batch -p $PID \\\n"
      "      -ex 'set pagination off' \\\n"
      "      -ex 'set print frame-arguments none' \\\n"
      "      -ex 'thread apply all -- bt 16' 2>/dev/null); then\n"
      "    echo '===PROFILER-ERROR=== gdb attach failed (ptrace blocked?)'\n"
      "    exit 1\n"
      "  fi\n"
      "  printf '%%s\\n===SAMPLE-END===\\n' \"$SAMPLE\"\n"
      "  sleep $SLEEP_S\n"
      "done\n",
      static_cast<int>(pid), samples, interval_ms);
}

// In the helper: the run's own process, its output into the pipe.
[[noreturn]] void exec_script(pid_t browser, uint32_t samples, uint32_t interval_ms, int out)
{
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0)
    _exit(127);
  char *script = sampling_script(browser, samples, interval_ms);
  execlp("bash", "bash", "-c", script, static_cast<char *>(nullptr));
  static const char failed[] = "===PROFILER-ERROR=== bash could not be started\n";
  ssize_t ignored = write(1, failed, sizeof failed - 1);
  (void)ignored;
  _exit(127);
}

// The browser is the helper's parent, and the only process its runs look at.
void serve(int fd, void *)
{
  pid_t browser = getppid();
  signal(SIGCHLD, SIG_IGN); // runs are reaped by the kernel
  for (;;) {
    uint32_t request[2] = {0, 0};
    int out = -1;
    ssize_t got = qb_profile_helper_receive(fd, request, sizeof request, &out);
    if (got == 0 || (got < 0 && errno != EINTR))
      _exit(0);
    if (got != static_cast<ssize_t>(sizeof request) || out < 0) {
      if (out >= 0)
        close(out);
      continue;
    }
    // The browser's numbers are checked again here: the helper trusts nobody's.
    uint32_t samples = CLAMP(request[0], 1u, 500u), interval = MAX(request[1], 5u);
    pid_t run = fork();
    if (run == 0) {
      close(fd);
      exec_script(browser, samples, interval, out);
    }
    close(out);
  }
}

} // namespace

ssize_t qb_profile_helper_receive(int fd, void *bytes, size_t length, int *received_fd)
{
  *received_fd = -1;
  char control[CMSG_SPACE(sizeof(int))] = {};
  struct iovec vector = {bytes, length};
  struct msghdr message = {};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  for (struct cmsghdr *header = CMSG_FIRSTHDR(&message); got >= 0 && header; header = CMSG_NXTHDR(&message, header))
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
      memcpy(received_fd, CMSG_DATA(header), sizeof(int));
  return got;
}

int qb_profiler_helper_start(void)
{
  if (helper_socket >= 0)
    return 1;
  pid_t child = qb_helper_fork(&helper_socket, serve, nullptr);
  if (child < 0)
    return 0;
  helper_pid = child;
  return 1;
}

int qb_profile_helper_spawn(uint32_t samples, uint32_t interval_ms, pid_t *pid)
{
  int pipe_ends[2];
  if (helper_socket < 0 || pipe2(pipe_ends, O_CLOEXEC) != 0)
    return -1;
  uint32_t request[2] = {samples, interval_ms};
  char control[CMSG_SPACE(sizeof(int))] = {};
  struct iovec vector = {request, sizeof request};
  struct msghdr message = {};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr *header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(header), &pipe_ends[1], sizeof(int));
  ssize_t sent;
  do
    sent = sendmsg(helper_socket, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  close(pipe_ends[1]);
  if (sent != static_cast<ssize_t>(sizeof request)) {
    close(pipe_ends[0]);
    close(helper_socket);
    helper_socket = -1; // the helper is gone
    return -1;
  }
  *pid = helper_pid;
  return pipe_ends[0];
}
