// The broker: a process forked before the browser confines itself. It reads
// length-prefixed URLs from its end of a socket pair (a 4-byte native-order length,
// 1 to 65536, then the bytes) and starts a player for each one it accepts. It ends
// when the browser closes its end, on a read error or a bad length.
#include "broker_internal.h"
#include "qb_media.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint32_t kMaxMessage = 65536;

int broker_socket = -1;

// Moves all `length` bytes with `io` (a read or a send of what is left), continuing
// after short transfers and interrupted calls; false at end of file or an error.
template <typename Io> bool transfer_all(size_t length, Io io)
{
  size_t done = 0;
  while (done < length) {
    ssize_t n = io(done, length - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return false;
  }
  return true;
}

bool read_all(int fd, void *buffer, size_t length)
{
  auto *at = static_cast<char *>(buffer);
  return transfer_all(length, [&](size_t done, size_t left) { return read(fd, at + done, left); });
}

bool send_all(int fd, const void *buffer, size_t length)
{
  auto *at = static_cast<const char *>(buffer);
  return transfer_all(length, [&](size_t done, size_t left) { return send(fd, at + done, left, MSG_NOSIGNAL); });
}

// NB: the broker ends when the browser's end of the socket closes (its exit or crash),
// after the URLs sent before it; it ends without the browser's exit handlers, which
// belong to the browser.
[[noreturn]] void serve(int fd)
{
  signal(SIGCHLD, SIG_IGN); // players are reaped by the kernel
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  for (;;) {
    uint32_t length = 0;
    if (!read_all(fd, &length, sizeof length) || length == 0 || length > kMaxMessage)
      _exit(0);
    char *url = static_cast<char *>(g_malloc(length + 1));
    if (!read_all(fd, url, length))
      _exit(0);
    url[length] = '\0';
    if (qb_media_url_ok(url, 1))
      qb_media_spawn_player(url);
    g_free(url);
  }
}

} // namespace

void qb_media_broker_start(void)
{
  if (broker_socket >= 0)
    return;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
    return;
  pid_t pid = fork();
  if (pid == 0) {
    close(pair[0]);
    serve(pair[1]);
  }
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return;
  }
  fcntl(pair[0], F_SETFD, FD_CLOEXEC);
  broker_socket = pair[0];
}

// Sends one URL to the broker; false (and the broker forgotten) when it is gone.
bool qb_media_broker_send(const char *url)
{
  if (broker_socket < 0)
    return false;
  uint32_t length = static_cast<uint32_t>(strlen(url));
  if (send_all(broker_socket, &length, sizeof length) && send_all(broker_socket, url, length))
    return true;
  close(broker_socket);
  broker_socket = -1;
  return false;
}
