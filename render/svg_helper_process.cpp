// The helper's own side: the spawner, which confines itself and forks renderers, and
// the renderer loop, which reads SVG documents from its socket and answers with
// pixels. Both leave by _exit: nothing of the browser's they inherited is theirs to
// tear down.
#include "svg_helper.h"
#include "svg_library.h"
#include "qb_sandbox.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qb::image::svg {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true; // its shadow memory needs terabytes of address space
#else
constexpr bool kAddressSanitizer = false;
#endif

// One renderer's address space, and its processor time over all the images it draws
// (the browser's time limit for one image is far shorter; this stops a renderer whose
// browser no longer watches it).
constexpr rlim_t kAddressSpaceBytes = rlim_t(1) << 30;
constexpr rlim_t kProcessorSeconds = 600;

// The helper's sockets block: there is nothing else for it to do meanwhile.
bool read_all(int fd, void *buffer, size_t length)
{
  auto *at = static_cast<char *>(buffer);
  return move_all(
      length, [&](size_t done, size_t left) { return read(fd, at + done, left); }, [] { return false; });
}

bool write_all(int fd, const void *buffer, size_t length)
{
  auto *at = static_cast<const char *>(buffer);
  return move_all(
      length, [&](size_t done, size_t left) { return send(fd, at + done, left, MSG_NOSIGNAL); }, [] { return false; });
}

// Ends with the given parent, and at once when it is gone already.
void die_with(pid_t parent)
{
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent)
    _exit(0);
}

// The sanitizer build cannot take the address-space limit, so there a watcher ends the
// renderer once its resident size passes the same bound.
void watch_resident_size()
{
  int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (statm < 0)
    _exit(1);
  std::thread([statm] {
    const auto page = rlim_t(sysconf(_SC_PAGESIZE));
    for (;;) {
      char text[96];
      ssize_t n = pread(statm, text, sizeof text - 1, 0);
      unsigned long size = 0, resident = 0;
      text[n > 0 ? n : 0] = '\0';
      if (n <= 0 || sscanf(text, "%lu %lu", &size, &resident) != 2 || rlim_t(resident) * page > kAddressSpaceBytes)
        _exit(1);
      usleep(10000);
    }
  }).detach();
}

void limit_resources()
{
  if (kAddressSanitizer) {
    watch_resident_size();
  } else {
    rlimit space{kAddressSpaceBytes, kAddressSpaceBytes};
    setrlimit(RLIMIT_AS, &space);
  }
  rlimit cpu{kProcessorSeconds, kProcessorSeconds};
  setrlimit(RLIMIT_CPU, &cpu);
}

[[noreturn]] void serve(int channel)
{
  for (;;) {
    Request request{};
    if (!read_all(channel, &request, sizeof request) || request.magic != kRequestMagic ||
        request.length > kMaxInputBytes)
      _exit(0);
    std::vector<guint8> data(request.length);
    if (!read_all(channel, data.data(), data.size()))
      _exit(0);
    PixelBuffer pixels;
    bool ok = render(Bytes(data), {request.want_width, request.want_height, request.max_bytes}, pixels);
    Reply reply{kReplyMagic, ok, pixels.natural().width, pixels.natural().height, pixels.width(), pixels.height()};
    if (!write_all(channel, &reply, sizeof reply) || (ok && !write_all(channel, pixels.data(), pixels.size())))
      _exit(0);
  }
}

[[noreturn]] void run_renderer(int channel, pid_t spawner)
{
  die_with(spawner);
  limit_resources();
  qb_security_helper_narrow();
  serve(channel);
}

// Hands a renderer's socket and process id to the browser (-1 and 0 when none).
bool send_renderer(int channel, int fd, pid_t pid)
{
  int32_t id = int32_t(pid);
  iovec data{&id, sizeof id};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  ssize_t n;
  do
    n = sendmsg(channel, &message, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == ssize_t(sizeof id);
}

} // namespace

void run_spawner(int channel, const char *self_exe, pid_t browser)
{
  die_with(browser);
  // Nothing the browser had open stays open here but the standard streams.
  if (channel > 3)
    close_range(3, unsigned(channel) - 1, 0);
  close_range(unsigned(channel) + 1, ~0u, 0);
  signal(SIGCHLD, SIG_IGN); // renderers are reaped by the kernel
  qb_security_helper_confine(self_exe);
  for (bool first = true;; first = false) {
    char byte = 0;
    if (!read_all(channel, &byte, 1))
      _exit(0);
    // librsvg is opened here once, when the first SVG document comes, so that every
    // renderer forked from now on starts with it.
    if (first)
      rsvg();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      if (!send_renderer(channel, -1, 0))
        _exit(0);
      continue;
    }
    pid_t spawner = getpid();
    pid_t pid = fork();
    if (pid == 0) {
      close(channel);
      close(pair[0]);
      run_renderer(pair[1], spawner);
    }
    close(pair[1]);
    bool sent = send_renderer(channel, pid > 0 ? pair[0] : -1, pid > 0 ? pid : 0);
    close(pair[0]);
    if (!sent)
      _exit(0);
  }
}

} // namespace qb::image::svg
