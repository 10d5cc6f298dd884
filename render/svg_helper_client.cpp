// The browser's side of the SVG helper: starting the spawner, one renderer at a time,
// each image under a time limit, and the images that failed, so that a page that
// shows a failing SVG again (a relayout draws inline svg anew) does not wait again.
#include "svg_helper.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_set>

namespace qb::image::svg {
namespace {

constexpr int kDefaultTimeLimitMs = 3000;
constexpr size_t kMaxRememberedFailures = 4096;

struct Helper {
  std::mutex lock;
  bool started = false;
  int spawner = -1;
  int renderer = -1;
  pid_t renderer_pid = 0;
  int time_limit_ms = kDefaultTimeLimitMs;
  std::unordered_set<uint64_t> failures;
};

Helper &helper()
{
  static Helper *instance = new Helper; // lives as long as the process
  return *instance;
}

bool start_locked(Helper &h, const char *self_exe)
{
  if (h.started)
    return h.spawner >= 0;
  h.started = true;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return false;
  pid_t browser = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    close(pair[0]);
    run_spawner(pair[1], self_exe, browser);
  }
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return false;
  }
  h.spawner = pair[0];
  return true;
}

// Waits until fd is ready for events or the deadline (monotonic microseconds) passes.
bool wait_for(int fd, short events, gint64 deadline)
{
  for (;;) {
    gint64 left_ms = (deadline - g_get_monotonic_time() + 999) / 1000;
    if (left_ms <= 0)
      return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, int(std::min<gint64>(left_ms, G_MAXINT)));
    if (n > 0)
      return true;
    if (n < 0 && errno != EINTR)
      return false;
  }
}

bool send_all(int fd, const void *buffer, size_t length, gint64 deadline)
{
  auto *at = static_cast<const char *>(buffer);
  return move_all(
      length, [&](size_t done, size_t left) { return send(fd, at + done, left, MSG_NOSIGNAL | MSG_DONTWAIT); },
      [&] { return wait_for(fd, POLLOUT, deadline); });
}

bool receive_all(int fd, void *buffer, size_t length, gint64 deadline)
{
  auto *at = static_cast<char *>(buffer);
  return move_all(
      length, [&](size_t done, size_t left) { return recv(fd, at + done, left, MSG_DONTWAIT); },
      [&] { return wait_for(fd, POLLIN, deadline); });
}

// A new renderer from the spawner: its socket and process id.
bool receive_renderer(int spawner, int &fd, pid_t &pid, gint64 deadline)
{
  if (!wait_for(spawner, POLLIN, deadline))
    return false;
  int32_t id = 0;
  iovec data{&id, sizeof id};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(spawner, &message, MSG_CMSG_CLOEXEC) != ssize_t(sizeof id))
    return false;
  cmsghdr *header = CMSG_FIRSTHDR(&message);
  if (!header || header->cmsg_type != SCM_RIGHTS || id <= 0)
    return false;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  pid = pid_t(id);
  return true;
}

bool ensure_renderer(Helper &h, gint64 deadline)
{
  if (h.renderer >= 0)
    return true;
  if (h.spawner < 0)
    return false;
  char byte = 1;
  if (!send_all(h.spawner, &byte, 1, deadline) || !receive_renderer(h.spawner, h.renderer, h.renderer_pid, deadline)) {
    // A spawner that does not answer is not asked again.
    close(h.spawner);
    h.spawner = -1;
    return false;
  }
  return true;
}

void drop_renderer(Helper &h)
{
  if (h.renderer_pid > 0)
    kill(h.renderer_pid, SIGKILL);
  if (h.renderer >= 0)
    close(h.renderer);
  h.renderer = -1;
  h.renderer_pid = 0;
}

bool valid_reply(const Reply &reply)
{
  auto side = [](uint32_t v) { return v >= 1 && v <= 4096; };
  return reply.magic == kReplyMagic && side(reply.width) && side(reply.height) && side(reply.natural_width) &&
         side(reply.natural_height) && reply.width <= reply.natural_width && reply.height <= reply.natural_height;
}

enum class Outcome { drawn, refused, broken };

Outcome exchange(Helper &h, Bytes data, const Wanted &wanted, PixelBuffer &out, gint64 deadline)
{
  Request request{kRequestMagic, uint32_t(data.size()), wanted.width, wanted.height, wanted.max_bytes};
  Reply reply{};
  if (!send_all(h.renderer, &request, sizeof request, deadline) ||
      !send_all(h.renderer, data.data(), data.size(), deadline) ||
      !receive_all(h.renderer, &reply, sizeof reply, deadline))
    return Outcome::broken;
  if (reply.magic == kReplyMagic && !reply.ok)
    return Outcome::refused; // not an image librsvg could draw; the renderer is fine
  PixelBuffer pixels;
  if (!valid_reply(reply) || !pixels.allocate(reply.width, reply.height) ||
      !receive_all(h.renderer, pixels.data(), pixels.size(), deadline))
    return Outcome::broken;
  pixels.set_natural({reply.natural_width, reply.natural_height});
  out = std::move(pixels);
  return Outcome::drawn;
}

uint64_t key_of(Bytes data, const Wanted &wanted)
{
  std::string_view text(reinterpret_cast<const char *>(data.data()), data.size());
  uint64_t key = std::hash<std::string_view>{}(text);
  for (uint64_t part : {uint64_t(wanted.width), uint64_t(wanted.height), wanted.max_bytes})
    key = (key ^ part) * 0x100000001b3ull;
  return key;
}

} // namespace

bool render_in_helper(Bytes data, const Wanted &wanted, PixelBuffer &out)
{
  if (data.size() > kMaxInputBytes)
    return false;
  Helper &h = helper();
  std::lock_guard guard(h.lock);
  uint64_t key = key_of(data, wanted);
  if (h.failures.contains(key))
    return false;
  if (!h.started)
    start_locked(h, nullptr); // a program that did not start it before confining itself
  gint64 deadline = g_get_monotonic_time() + gint64(h.time_limit_ms) * 1000;
  Outcome outcome = ensure_renderer(h, deadline) ? exchange(h, data, wanted, out, deadline) : Outcome::broken;
  if (outcome == Outcome::drawn)
    return true;
  if (outcome == Outcome::broken)
    drop_renderer(h); // it crashed or overran its time: the next image gets a new one
  if (h.failures.size() >= kMaxRememberedFailures)
    h.failures.clear();
  h.failures.insert(key);
  return false;
}

} // namespace qb::image::svg

namespace qb::image {

qb_texture *decode_svg(Bytes data, uint32_t *width, uint32_t *height, const Wanted &wanted)
{
  PixelBuffer pixels;
  if (!svg::render_in_helper(data, wanted, pixels))
    return nullptr;
  return pixels.to_texture(width, height);
}

} // namespace qb::image

int qb_svg_helper_start(const char *self_exe)
{
  auto &h = qb::image::svg::helper();
  std::lock_guard guard(h.lock);
  return qb::image::svg::start_locked(h, self_exe);
}

void qb_svg_helper_set_time_limit(int ms)
{
  auto &h = qb::image::svg::helper();
  std::lock_guard guard(h.lock);
  h.time_limit_ms = ms > 0 ? ms : 1;
}
